// Frames, scripts and forms: frame documents written once into the frame
// stream, inline frames' children kept out of the text, the frameset tree
// by split value and depth, the tree helpers, sections handed to the
// packer, script functions and forms in the script object index.
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "markup/markup_document.h"
#include "markup/markup_writer.h"
#include "publish/publisher/publisher.h"
#include "testsupport/dictionary/index_values.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace {

// Reads the stream from its start up to the current position, which is taken as its end. That
// holds right after a write, so the stream must not have been moved back before the call.
std::string frame_stream_text(Win32File& f)
{
    // Moving by 0 from the current place changes nothing and returns the position.
    int64_t end = f.seek(0, 1);
    std::string out(size_t(end), '\0');
    EXPECT_EQ(f.seek(0, 0), 0);
    if (end > 0) {
        EXPECT_EQ(f.read(out.data(), uint32_t(end)), uint32_t(end));
    }
    // Put back to the end, so the next frame document is written after the others and not over
    // them.
    f.seek(end, 0);
    return out;
}

// A scratch folder that lives as long as the test. The source files are on disk because frame
// documents are read by path.
struct FrameFiles {
    std::filesystem::path folder = test::scratch_path("frames");
    FrameFiles() { std::filesystem::create_directories(folder); }
    ~FrameFiles() { std::filesystem::remove_all(folder); }
    String file(const std::string& name, const std::string& text)
    {
        // Binary, so line ends are not changed and lengths stay exact. The stream is a temporary
        // that closes at the end of this statement, so the file is complete before its path is
        // returned. Using a name again overwrites the file.
        std::ofstream(folder / name, std::ios::binary) << text;
        return path_from_utf8((folder / name).string());
    }
};

// A frame that is read from the file at source. Split says on which side of the main text it goes
// and depth in which nested frameset; the other fields are the same for each test. An inline frame
// needs document and node set as well.
FrameElement frame_of(const String& source, const char* name, int32_t split = 0, int32_t depth = 1)
{
    FrameElement e;
    e.source = source;
    e.name = String(name, CODEPAGE_UTF8);
    e.kind = 1;
    e.side = 2;
    e.depth = depth;
    e.split = split;
    e.flags = 0x100;
    return e;
}

// A book with its main part, part 0, but no section and no index builder. Tests that write frames
// add a section first, because the frame is placed in the tree of the last one.
struct FramedBook {
    Publisher p;
    FramedBook()
    {
        p.reset();
        p.add_main_part();
    }
};

TEST(PublisherFrames, AFrameUsedByTwoFramesetsIsWrittenOnce)
{
    FrameFiles files;
    String menu = files.file("menu.html",
        "<html><head><title>m</title></head>"
        "<body bgcolor=\"#fff\"><p>Menu</p></body></html>");
    FramedBook b;
    b.p.add_section(0);
    ASSERT_TRUE(b.p.write_frame_document(frame_of(menu, "left")));
    b.p.add_section(100);
    // Same file under another frame name: the file decides whether the part is reused, not the
    // name.
    ASSERT_TRUE(b.p.write_frame_document(frame_of(menu, "left again")));
    // Part 0 is the main text and part 1 the menu, which both sections share.
    EXPECT_EQ(b.p.parts().size(), 2u);
    EXPECT_EQ(b.p.document_count(), 1u);
    // Compiled as the text stream is: the body tag with its attributes, the
    // content, the one closing blank, then the frame's end tag.
    EXPECT_EQ(frame_stream_text(b.p.frame_stream()), "<body bgcolor=\"#fff\"><p>Menu</p> </body>");
    EXPECT_EQ(b.p.parts()[1].start, 0);
    // 21 bytes of body tag, 11 of paragraph, 1 blank and 7 of end tag make 40. The head of the
    // page is not written.
    EXPECT_EQ(b.p.parts()[1].end, 40);
    for (const SectionRecord& s : b.p.sections()) {
        EXPECT_EQ(s.has_frameset, 1);
        ASSERT_EQ(s.root.child_count(), 2u);
        // With split 0 the frame comes before the main text, so the main text, part 0, is the
        // second child in both sections.
        EXPECT_EQ(s.root.child(0).part_index, 1);
        EXPECT_EQ(s.root.child(1).part_index, 0);
    }
    EXPECT_EQ(b.p.status().warning(), PUB_PROGRESS_LOADING);
}

TEST(PublisherFrames, AnInlineFramesChildrenGoOnlyToTheFrameStream)
{
    MarkupDocument doc;
    String text("<body><p>main</p><qst:slave-frame name=\"note\"><p>inline <b>text</b></p>"
                "</qst:slave-frame><p>after</p></body>",
        CODEPAGE_UTF8);
    doc.parse(text);
    // Stays NO_NODE if the loop finds nothing, and the assertion after it then stops the test
    // before the node is used.
    uint32_t frame = NO_NODE;
    for (uint32_t i = 0; i < doc.node_count(); ++i)
        if (doc.node(i).kind == NODE_ELEMENT && doc.value_is(doc.node(i), "qst:slave-frame"))
            frame = i;
    ASSERT_NE(frame, NO_NODE);

    FramedBook b;
    b.p.add_section(0);
    // The source is empty: the content comes from the node in the parsed document instead of a
    // file.
    FrameElement e = frame_of(String(u""), "note");
    e.document = &doc;
    e.node = frame;
    // Written as it stands, with the blank before the bracket, because an inline frame has no body
    // tag of its own to copy.
    e.body_start_tag = String("<body topmargin=\"5\" >", CODEPAGE_UTF8);
    ASSERT_TRUE(b.p.write_frame_document(e));
    // There is no blank before the end tag here, unlike a frame that was compiled from a file.
    EXPECT_EQ(frame_stream_text(b.p.frame_stream()),
        "<body topmargin=\"5\" ><p>inline <b>text</b></p></body>");
    // The text, written skipping what is marked, no longer has them.
    String out;
    MarkupTextWriter writer(&doc.status(), &out, CODEPAGE_UTF8, 26);
    // This has to come after write_frame_document, which marks the children it took. Written
    // earlier, the text would still contain them.
    doc.write_node(writer, doc.first_element());
    std::string written(reinterpret_cast<const char*>(out.data()), out.byte_length());
    EXPECT_EQ(written.find("inline"), std::string::npos) << written;
    EXPECT_NE(written.find("after"), std::string::npos) << written;
    // An inline frame is always a part of its own.
    ASSERT_TRUE(b.p.write_frame_document(e));
    // The main text and two parts for the same node: the reuse that holds for files does not apply
    // here.
    EXPECT_EQ(b.p.parts().size(), 3u);
}

TEST(PublisherFrames, AFrameWithoutALocalFileFailsAndLeavesNothing)
{
    FrameFiles files;
    String good = files.file("good.html", "<body>good</body>");
    struct Case {
        const char* what;
        String source;
    } cases[] = {
        {"a URL", String("http://example.org/menu.html", CODEPAGE_UTF8)},
        {"a file URL", String("file:///etc/passwd", CODEPAGE_UTF8)},
        {"a missing file", path_from_utf8((files.folder / "none.html").string())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramedBook b;
        b.p.add_section(0);
        // One good frame goes in first, so there is a part, stream content and a leaf that the
        // failing call could disturb.
        ASSERT_TRUE(b.p.write_frame_document(frame_of(good, "ok")));
        // The end of the good frame. The failing call must leave the stream at the same place, or
        // the next frame would start after leftover bytes.
        int64_t before = b.p.frame_stream().seek(0, 1);
        EXPECT_FALSE(b.p.write_frame_document(frame_of(c.source, "bad")));
        // Unlike the conditions for forms, this is an error of the book, and its notice names the
        // source that could not be used. The file URL fails just as the web address does.
        EXPECT_EQ(b.p.status().error(), PUB_ERR_FRAME);
        ASSERT_FALSE(b.p.notices().empty());
        EXPECT_EQ(b.p.notices().back().argument, path_to_utf8(c.source));
        EXPECT_EQ(b.p.parts().size(), 2u);
        EXPECT_EQ(b.p.frame_stream().seek(0, 1), before);
        EXPECT_EQ(b.p.sections().back().root.child_count(), 2u); // no leaf for it
    }
}

// The part indexes of a tree's nodes, depth first, with "(" and ")" around
// children.
std::string shape(const FrameTreeNode& n)
{
    // A frameset that stands for no part prints as -1, so a frame before the main text reads "-1(1
    // 0)". Children are separated by one blank and nested framesets add their own brackets.
    std::string out = std::to_string(n.part_index);
    if (!n.has_children())
        return out;
    out += "(";
    for (uint32_t i = 0; i < n.child_count(); ++i)
        out += (i ? " " : "") + shape(n.child(i));
    return out + ")";
}

TEST(PublisherFrames, FramesetsGrowBySplitValueAndDepth)
{
    FrameFiles files;
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> frames; // split, depth
        const char* tree;
        // Where the main text stands among the children of the frameset being filled. For "-1(1 2
        // 0)" it is 2. In the nested case it is counted in the inner frameset, "-1(0 2)", and is
        // 0.
        int32_t position;
    } cases[] = {
        {"split 0: before the main text", {{0, 1}}, "-1(1 0)", 1},
        {"split 1: before the main text", {{1, 1}}, "-1(1 0)", 1},
        {"split 2: after the main text", {{2, 1}}, "-1(0 1)", 0},
        {"two before at one depth", {{0, 1}, {0, 1}}, "-1(1 2 0)", 2},
        {"before, then after", {{0, 1}, {2, 1}}, "-1(1 0 2)", 1},
        {"a deeper frame nests at the main text", {{0, 1}, {2, 2}}, "-1(1 -1(0 2))", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramedBook b;
        // The frames are handled in turn. For two frames before the text, the first gives "-1(1
        // 0)" with position 1; the second goes in at 1, giving "-1(1 2 0)", and the position moves
        // on to 2.
        b.p.add_section(40);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            // A file of its own for each frame. With one shared file the second frame would reuse
            // the first one's part, and both leaves would show the same number.
            String src = files.file("f" + std::to_string(i) + ".html", "<body>f</body>");
            ASSERT_TRUE(b.p.write_frame_document(
                frame_of(src, "f", c.frames[i].first, c.frames[i].second)));
        }
        const SectionRecord& s = b.p.sections().back();
        EXPECT_EQ(shape(s.root), c.tree);
        EXPECT_EQ(b.p.frameset_position(), c.position);
        EXPECT_EQ(s.root.kind, FRAMESET_KIND);
        EXPECT_EQ(s.root.flags, FRAMESET_FLAGS);
        EXPECT_EQ(s.has_frameset, 1);
    }
}

TEST(PublisherFrames, TheAutoBreadthFlagBecomesTheBooksFrameFlag)
{
    FrameFiles files;
    FramedBook b;
    b.p.add_section(0);
    FrameElement e = frame_of(files.file("a.html", "<body>a</body>"), "a");
    ASSERT_TRUE(b.p.write_frame_document(e));
    EXPECT_FALSE(b.p.frame_flag());
    // The second call names the same file, so no new document is needed, but its flag still has to
    // reach the book. The flag is added to the others and does not replace them.
    e.flags |= FRAME_FLAG_AUTO_BREADTH;
    ASSERT_TRUE(b.p.write_frame_document(e));
    EXPECT_TRUE(b.p.frame_flag());
}

TEST(FramesetTrees, ResetAndCopy)
{
    FrameTreeNode root;
    FrameTreeNode* current = &root;
    // Neither the position nor the pointer starts at its reset value, so the checks below show
    // that the call really clears both.
    int32_t position = 7;
    // With -1 the child goes in at the end.
    ASSERT_TRUE(root.insert_child(FrameTreeNode(), -1));
    reset_frameset_root(root, current, position);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(position, -1);
    // After the reset the tree is a frameset with a single leaf for the main text, part 0.
    EXPECT_EQ(shape(root), "-1(0)");
    EXPECT_EQ(root.kind, FRAMESET_KIND);
    EXPECT_EQ(root.child(0).side, 1);

    // root(leaf, frameset(leaf, frameset(main)))
    FrameTreeNode inner;
    inner.make_child_list();
    FrameTreeNode main;
    main.part_index = 0;
    ASSERT_TRUE(inner.insert_child(main, -1));
    FrameTreeNode middle;
    FrameTreeNode leaf;
    leaf.part_index = 3;
    ASSERT_TRUE(middle.insert_child(leaf, -1));
    ASSERT_TRUE(middle.insert_child(inner, -1));
    FrameTreeNode source;
    // The same variable serves for two leaves with different part numbers, which relies on
    // insert_child keeping a copy.
    leaf.part_index = 2;
    ASSERT_TRUE(source.insert_child(leaf, -1));
    ASSERT_TRUE(source.insert_child(middle, -1));
    // Taken from inside source and not from the local inner, because the copy looks for this very
    // node by its address.
    const FrameTreeNode* deep = &source.child(1).child(1);

    FrameTreeNode copy;
    FrameTreeNode* found = nullptr;
    int32_t found_position = -1;
    // Copies the whole tree and, on the way, finds the counterpart of deep. At each level the
    // search goes on into the first child that has children, which here leads through child 1
    // twice.
    copy_frameset_tree(source, deep, 5, copy, found, found_position);
    EXPECT_EQ(shape(copy), shape(source));
    // The result points into the copy and not into source, so later inserts would change the
    // copied tree only. The position 5 is handed over as given.
    ASSERT_EQ(found, &copy.child(1).child(1));
    EXPECT_EQ(found_position, 5);
    copy_frameset_tree(source, nullptr, 5, copy, found, found_position);
    EXPECT_EQ(found, nullptr);
    // Without a node to look for, the position becomes 0 and the 5 that was passed in is not used.
    EXPECT_EQ(found_position, 0);
    // A node off the walk of first children with children is not found.
    copy_frameset_tree(source, &source.child(0), 5, copy, found, found_position);
    EXPECT_EQ(found, nullptr);
}

TEST(PublisherFrames, BlankSectionsWithoutKeepOrFramesetStayOutOfThePacker)
{
    FrameFiles files;
    FramedBook b;
    Win32File& t = b.p.text_stream();
    // Returns nothing, as a fatal assertion inside a lambda needs. A failure leaves only the
    // lambda and not the test.
    auto put
        = [&](const std::string& s) { ASSERT_EQ(t.write(s.data(), uint32_t(s.size())), s.size()); };
    // The number given to add_section is the text offset where it starts, so each one must equal
    // the length written so far: 12, then 12 + 13 = 25, then 25 + 9 = 34.
    b.p.add_section(0);
    put("<p>words</p>"); // 0..12
    b.p.add_section(12);
    // Closing tags and blanks alone count as blank, since they show nothing to a reader.
    put("  </p></div> "); // blank: dropped
    b.p.add_section(25);
    put(" </div>  "); // blank but kept
    b.p.sections().back().keep = 1;
    b.p.add_section(34);
    put("</p>"); // blank with a frameset
    ASSERT_TRUE(b.p.write_frame_document(frame_of(files.file("s.html", "<body>s</body>"), "s")));
    // The main part ends where the text ends now, at 34 + 4 = 38. It is set before the frame
    // stream is appended, while the text stream holds nothing but the main text.
    b.p.parts()[0].end = int32_t(t.seek(0, 1));
    ASSERT_TRUE(b.p.append_frame_stream());
    RecordPacker packer;
    ASSERT_TRUE(b.p.fill_record_packer(packer));
    // Four sections were added and the one at 12 is left out. The positions of the others stay as
    // they were and do not close up.
    ASSERT_EQ(packer.section_count(), 3u);
    EXPECT_EQ(packer.section(0).position, 0u);
    EXPECT_EQ(packer.section(1).position, 25u);
    EXPECT_EQ(packer.section(2).position, 34u);
    // The main text and the one frame document.
    ASSERT_EQ(packer.part_count(), 2u);
    auto db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    PackerResult r;
    ASSERT_TRUE(packer.write(*db, 0, r));
    EXPECT_EQ(r.text_parts, 2u);
    EXPECT_EQ(r.fcis_count, 1);
}

// ---- scripts ----

struct ScriptBook : FramedBook {
    // The base constructor has already reset the publisher by the time this runs; a reset after it
    // could lose the builder. 65001 is the code page number of UTF-8.
    ScriptBook() { EXPECT_TRUE(p.create_index_builder(65001, 9, String(u""), String(u""))); }
    // The script object index written and read back.
    std::vector<uint32_t> values(const std::u16string& key, uint8_t tag)
    {
        // Written at the first lookup and kept, so functions and forms have to be added, and forms
        // ended, before the first values() call of a test.
        if (!db) {
            db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
            header = p.index_builder()->script_object_index().write(*db);
        }
        return test::index_tag_values(db.get(), header, key, tag);
    }
    std::unique_ptr<RecordDatabase> db;
    int32_t header = -1;
};

using Values = std::vector<uint32_t>;

TEST(PublisherScripts, FunctionsAreFoundByNameRelativeToTheirFrame)
{
    FrameFiles files;
    ScriptBook b;
    b.p.add_section(0);
    // The function runs from 120 to 180 inside a block from 100 to 200. The last argument says
    // that the offsets belong to the main text.
    b.p.add_script_function(String(u"f_main"), 0, 120, 180, 100, 200, true);
    // This frame only fills the start of the frame stream, so that the next one does not begin at
    // 0 and a relative offset differs from an absolute one.
    ASSERT_TRUE(
        b.p.write_frame_document(frame_of(files.file("pad.html", "<body>0123456789</body>"), "p")));
    ASSERT_TRUE(b.p.write_frame_document(frame_of(files.file("fr.html", "<body>x</body>"), "q")));
    uint32_t frame_start = uint32_t(b.p.parts()[2].start);
    EXPECT_EQ(frame_start, 24u); // "<body>0123456789 </body>"
    // Offsets in a frame are passed as places in the frame stream: 34 to 54 in a block from 29 to
    // 64. Stored relative to the frame's start at 24 they become 10 and 5.
    b.p.add_script_function(String(u"f_side"), 0, frame_start + 10, frame_start + 30,
        frame_start + 5, frame_start + 40, false);
    EXPECT_TRUE(b.p.status().ok());
    // The key is the function name with a brace before it. Tag 8 holds the start and length of the
    // function, 120 and 180 - 120, and tag 9 those of its block.
    EXPECT_EQ(b.values(u"{f_main", 8), Values({120, 60}));
    EXPECT_EQ(b.values(u"{f_main", 9), Values({100, 100}));
    EXPECT_EQ(b.values(u"{f_main", 3), Values({0}));
    // Tag 4 names the part of the frame a function is in. For the main text it is left out, while
    // f_side has part 2.
    EXPECT_EQ(b.values(u"{f_main", 4), Values());
    EXPECT_EQ(b.values(u"{f_side", 8), Values({10, 20}));
    EXPECT_EQ(b.values(u"{f_side", 9), Values({5, 35}));
    EXPECT_EQ(b.values(u"{f_side", 4), Values({2}));
}

TEST(PublisherScripts, AFunctionDefinedTwiceFailsTheBook)
{
    ScriptBook b;
    b.p.add_script_function(String(u"f_go"), 0, 10, 20, 0, 30, true);
    EXPECT_TRUE(b.p.status().ok());
    b.p.add_script_function(String(u"f_go"), 0, 50, 60, 40, 70, true);
    // Unlike a reused form name, which gets a generated one, this is an error, and its notice
    // names the function.
    EXPECT_EQ(b.p.status().error(), PUB_ERR_SCRIPT_TWICE);
    ASSERT_FALSE(b.p.notices().empty());
    EXPECT_EQ(b.p.notices().back().argument, "f_go");
    // The second definition is recorded all the same: both pairs stand under the one key, each as
    // start and length.
    EXPECT_EQ(b.values(u"{f_go", 8), Values({10, 10, 50, 10}));
}

// ---- forms ----

FormRecord form_named(const char16_t* name, int32_t position)
{
    // Enctype is not set here. The form's entry still gets a text for it, so tests count three
    // texts and not two.
    FormRecord f;
    f.name = String(name);
    f.position = position;
    f.action = String(u"oeb:cart");
    f.method = String(u"post");
    return f;
}

FormControlRecord control_named(const char16_t* name, int32_t kind, int32_t position)
{
    FormControlRecord c;
    c.name = String(name);
    c.kind = kind;
    c.position = position;
    return c;
}

TEST(PublisherForms, OneFormAtATimeWithItsControls)
{
    ScriptBook b;
    std::vector<int32_t> codes;
    // Looks at the latest notice only, so it has to be called right after the step it checks; 0
    // means there has been none.
    auto last_code = [&]() { return b.p.notices().empty() ? 0 : b.p.notices().back().code; };

    // A control outside a form is not kept, and -1 is returned instead of its place in the form.
    EXPECT_EQ(b.p.add_form_control(control_named(u"stray", 2, 5)), -1);
    EXPECT_EQ(last_code(), PUB_COND_CONTROL_OUTSIDE);
    b.p.end_form(6);
    EXPECT_EQ(last_code(), PUB_COND_FORM_END);

    FormRecord outer = form_named(u"order", 10);
    b.p.begin_form(outer);
    EXPECT_EQ(b.p.add_form_control(control_named(u"qty", 2, 20)), 0);
    FormRecord inner = form_named(u"inner", 30);
    // Refused because "order" is still open. The open form goes on unchanged and the next control
    // is added to it.
    b.p.begin_form(inner);
    EXPECT_EQ(last_code(), PUB_COND_FORM_OPEN);
    FormControlRecord box = control_named(u"gift", 4, 40);
    box.checked = 1;
    EXPECT_EQ(b.p.add_form_control(box), 1); // still the outer form's
    EXPECT_EQ(b.p.current_form().controls.size(), 2u);
    b.p.end_form(90);
    // A position of -1 means that no form is open.
    EXPECT_EQ(b.p.current_form().position, -1);

    FormRecord nameless = form_named(u"", 100);
    b.p.begin_form(nameless);
    EXPECT_EQ(path_to_utf8(b.p.current_form().name), "1__form");
    b.p.end_form(110);
    // Closing a form does not free its name: the names stay taken for the whole book.
    FormRecord again = form_named(u"order", 120);
    b.p.begin_form(again);
    EXPECT_EQ(last_code(), PUB_COND_FORM_NAME_TAKEN);
    EXPECT_EQ(b.p.notices().back().argument, "order");
    // It shares its count with the nameless form before it, which had 1.
    EXPECT_EQ(path_to_utf8(b.p.current_form().name), "2__form");
    b.p.end_form(130);

    // From the begin at 10 to the end at 90; the refused form at 30 has no part in it.
    EXPECT_EQ(b.values(u"order", 6), Values({10, 90}));
    EXPECT_EQ(b.values(u"order", 1), Values({1}));
    Values texts = b.values(u"order", 11);
    ASSERT_EQ(texts.size(), 9u); // action, method, enctype
    // The codes for action, method and enctype are 0, 2 and 1: the entries follow the table's
    // order and not the size of their codes.
    EXPECT_EQ(texts[0], 0u);
    EXPECT_EQ(texts[2], 8u); // "oeb:cart"
    EXPECT_EQ(texts[3], 2u);
    EXPECT_EQ(texts[6], 1u);
    EXPECT_EQ(b.values(u"order.qty", 2), Values({20}));
    EXPECT_EQ(b.values(u"order.qty", 1), Values({2}));
    EXPECT_EQ(b.values(u"order.gift", 7), Values({5, 1}));
    EXPECT_EQ(b.values(u"order.gift", 1), Values({4}));
    // The position of "gift" as a decimal key, leading to the form under tag 21 and to the control
    // under tag 22.
    EXPECT_EQ(b.values(u"40", 21).size(), 1u);
    EXPECT_EQ(b.values(u"40", 22).size(), 1u);
    EXPECT_EQ(b.values(u"1__form", 6), Values({100, 110}));
    EXPECT_EQ(b.values(u"2__form", 6), Values({120, 130}));
    EXPECT_EQ(b.values(u"inner", 1), Values());
}

TEST(PublisherForms, WithoutAnIndexBuilderFormsCloseAndWriteNothing)
{
    FramedBook b;
    FormRecord first = form_named(u"one", 0);
    b.p.begin_form(first);
    // Even with nothing to write, ending the form has to clear the open one, or the next begin
    // would be refused.
    b.p.end_form(10);
    FormRecord second = form_named(u"two", 20);
    b.p.begin_form(second);
    EXPECT_TRUE(b.p.notices().empty()); // no condition 94: the first one closed
    // The given name is kept as it is, since there is no table to check it against.
    EXPECT_EQ(path_to_utf8(b.p.current_form().name), "two");
}

} // namespace
} // namespace quil
