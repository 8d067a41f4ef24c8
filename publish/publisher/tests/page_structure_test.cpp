// Page breaks, sections and frames as the source compiler handles them: the
// marks of stretches that may not be crossed, the section stack, frame
// attributes read into frame parts, and frame bodies compiled once into the
// frame stream (from a file inside the source tree, or inline content).
#include "core/files/path_text.h"
#include "publish/publisher/page_structure.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"
#include "publish/publisher/tests/source_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quil {
namespace {

using test::SourceTree;
using test::written_bytes;

// The bytes go in with their exact size, so no terminator is needed, and the whole text is
// selected before it is handed on. The attribute tests pass their inputs through here; the plain
// u() helper of the publisher tests makes the same UTF-8 text without selecting it.
String utf8(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    t.select_all();
    return t;
}

// What one compile left behind. ok is true only when both loading and compiling succeeded; error
// and bytes are filled in either way, so a case can expect an error code together with the bytes
// written in spite of it.
struct BodyRun {
    bool ok = false;
    int32_t error = 0;
    std::string bytes;
};

// One source compiled straight into the text stream (or, main_text false,
// into the frame stream as a frame part's compiler does).
BodyRun compile_body(Publisher& p, const SourceTree& tree, const std::string& body, bool main_text)
{
    // The body is wrapped in html and body tags, but the expected bytes of the cases hold neither
    // of them: only what stands inside the body is written, followed by one space.
    std::string path = tree.write("page.html", "<html><body>" + body + "</body></html>");
    SourceCompiler c(p);
    c.set_main_text(main_text);
    String text;
    int32_t code_page = 0;
    // The stream has to agree with set_main_text above: the compiler is told which kind of text it
    // writes, and the result is read back from the same stream.
    Win32File& out = main_text ? p.text_stream() : p.frame_stream();
    BodyRun run;
    // The && keeps compile from running on a source that did not load. The error is read
    // afterwards in both outcomes, so it belongs to whichever step stopped.
    run.ok = c.load_source(path_from_utf8(path), text, code_page, CODEPAGE_UTF8)
        && c.compile(out, text, code_page, false, true, false);
    run.error = c.error();
    run.bytes = written_bytes(out);
    return run;
}

std::string section_starts(Publisher& p)
{
    // Gives the section list as one short string that a case can spell out. Sections starting at
    // 0, 1 and 29, the second with keep set, become "0 1k 29"; no space is put before the first.
    std::string out;
    for (const SectionRecord& s : p.sections())
        out += (out.empty() ? "" : " ") + std::to_string(s.start) + (s.keep ? "k" : "");
    return out;
}

using Marks = std::vector<std::pair<uint32_t, uint32_t>>;

Marks marks_of(Publisher& p)
{
    // Positions and flags are two parallel lists; they are joined by index here so that one
    // comparison covers both. The flag is 1 for a mark that starts a stretch and 0 for one that
    // ends it, as in {1, 1}, {43, 0}. The flags must be at least as many as the positions.
    Marks out;
    for (size_t i = 0; i < p.boundary_positions().size(); ++i)
        out.push_back({p.boundary_positions()[i], p.boundary_flags()[i]});
    return out;
}

// The field what names the case in a failure, and main_text picks the stream that bytes is
// compared with. The marks and sections are always those the publisher holds for the main text, so
// cases compiled as a frame part expect them untouched.
struct StructureCase {
    const char* what;
    bool main_text;
    std::string body;
    std::string bytes;
    int32_t error;
    Marks marks;
    const char* sections;
};

TEST(PageStructure, PageBreaksAndSectionsMarkTheirStretches)
{
    // End marks point at the last byte of a stretch, section starts at the first byte after it. In
    // "x<qst:section crossable="no">y</qst:section>z" the start tag takes bytes 1 to 28, y is 29
    // and the end tag 30 to 43: hence the marks {1, 1} and {43, 0}, and the next section at 44.
    // For the first page break the tag is 16 bytes long after the a, so its last byte is 16.
    const StructureCase cases[] = {
        {"a page break that may not be crossed: one end mark on its last byte", true,
            "a<qst:pagebreak crossable=\"no\"/> b", "a<qst:pagebreak/>b ", 0, {{16, 0}}, "0"},
        {"a page break without the attribute: no mark", true, "a<qst:pagebreak/> b",
            "a<qst:pagebreak/>b ", 0, {}, "0"},
        {"crossable in capitals, with an end tag", true,
            "a<qst:pagebreak crossable=\"NO\"></qst:pagebreak>b",
            "a<qst:pagebreak></qst:pagebreak>b ", 0, {{31, 0}}, "0"},
        {"crossable=yes is no mark and is not written either", true,
            "a<qst:pagebreak crossable=\"yes\"/>b", "a<qst:pagebreak/>b ", 0, {}, "0"},
        {"a section: begun at its tag, ended after its end tag", true,
            "x<qst:section>y</qst:section> z", "x<qst:section>y</qst:section>z ", 0, {}, "0 1k 29"},
        {"a section that may not be crossed: a start and an end mark", true,
            "x<qst:section crossable=\"no\">y</qst:section>z",
            "x<qst:section crossable=\"no\">y</qst:section>z ", 0, {{1, 1}, {43, 0}}, "0 1k 44"},
        {"a section ended in a later piece", true,
            "x<qst:section crossable=\"no\"><p>a</p><p>b</p></qst:section>y",
            "x<qst:section crossable=\"no\"><p>a</p><p>b</p></qst:section>y ", 0, {{1, 1}, {58, 0}},
            "0 1k 59"},
        {"a frameset in the main text is a section too", true, "x<qst:frameset>y</qst:frameset>z",
            "x<qst:frameset>y</qst:frameset>z ", 0, {}, "0 1k 31"},
        {"a self-closed section in the main text: 200 and no tag", true, "x<qst:section/>y", "xy ",
            SRC_ERR_EMPTY_SECTION, {}, "0"},
        {"a self-closed frameset in the main text: 200 and no tag", true,
            "x<qst:frameset crossable=\"no\"/>y", "xy ", SRC_ERR_EMPTY_SECTION, {}, "0"},
        {"a section in a frame part: written, nothing opened", false,
            "x<qst:section crossable=\"no\">y</qst:section>z",
            "x<qst:section crossable=\"no\">y</qst:section>z ", 0, {}, "0"},
        {"a frameset in a frame part: 220, still written", false,
            "x<qst:frameset>y</qst:frameset>z", "x<qst:frameset>y</qst:frameset>z ",
            SRC_ERR_FRAMESET_IN_FRAME, {}, "0"},
        {"a page break in a frame part marks nothing in the main text", false,
            "a<qst:pagebreak crossable=\"no\"/>b", "a<qst:pagebreak/>b ", 0, {}, "0"},
        {"an end tag without a section pops nothing", true, "x</qst:section>y", "x</qst:section>y ",
            0, {}, "0"},
    };
    // Each case gets its own tree and publisher, since marks and sections pile up in the publisher
    // and would otherwise carry over into the next case.
    for (const StructureCase& c : cases) {
        SCOPED_TRACE(c.what);
        SourceTree tree;
        Publisher p;
        p.reset();
        // The main part and a source part must exist before a compiler runs by itself. After these
        // calls the section list already holds a section at 0, which is why even the cases without
        // a section tag expect "0".
        p.add_main_part();
        p.begin_source_part(String(u""));
        BodyRun run = compile_body(p, tree, c.body, c.main_text);
        EXPECT_EQ(run.bytes, c.bytes);
        // Bytes and error are checked apart because an error does not always stop the output: the
        // frameset in a frame part reports its code and is still written, while the self-closed
        // section reports one and only its tag is missing.
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(marks_of(p), c.marks);
        EXPECT_EQ(section_starts(p), c.sections);
    }
}

TEST(PageStructure, AdditiveSectionsContinueTheFramesetAndOthersStartAfresh)
{
    SourceTree tree;
    // The menu has to be in the tree before the page is compiled, as the frame's src is resolved
    // while the page is being read.
    tree.write("menu.html", "<body>menu</body>");
    Publisher p;
    p.reset();
    p.add_main_part();
    p.begin_source_part(String(u""));
    BodyRun run = compile_body(p, tree,
        "<qst:slave-frame src=\"menu.html\" display=\"left\" breadth=\"20%\"/>a"
        "<qst:section additive=\"no\">b</qst:section>d<qst:section>c</qst:section>",
        true);
    ASSERT_TRUE(run.ok) << run.error;
    // The first section, the fresh one, the one after it (continuing the
    // first), the additive one and the one after that.
    const auto& sections = p.sections();
    // This has to be a fatal check, since the lines below index up to the fifth section. The
    // source has two section elements, and each begins a section at its start tag and another
    // after its end tag: with the first one that makes five.
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[0].has_frameset, 1);
    EXPECT_EQ(sections[0].root.child_count(), 2u);
    EXPECT_EQ(sections[1].has_frameset, 0);
    EXPECT_EQ(sections[1].root.child_count(), 1u); // the main text alone
    // The section after the fresh one takes its frames from the section before it on the stack and
    // not from the one just ended, so the menu is back as soon as additive="no" is closed.
    EXPECT_EQ(sections[2].has_frameset, 1);
    EXPECT_EQ(sections[3].has_frameset, 1);
    ASSERT_EQ(sections[3].root.child_count(), 2u);
    // The left frame comes before the main text among the children. The continued section refers
    // to the menu by its part number, 1; the main text is part 0.
    EXPECT_EQ(sections[3].root.child(0).part_index, 1);
    EXPECT_EQ(sections[4].has_frameset, 1);
}

// ---- frame attributes ----

struct AttributeCase {
    // The five inputs are raw attribute values handed straight to the parsers. An empty display is
    // therefore an unknown value here and records a condition, whereas a frame element without the
    // attribute is compiled without any notice.
    const char* display;
    const char* breadth;
    const char* device;
    const char* scrolling;
    const char* selection;
    // Display comes out as 0 for top, 1 for left, 2 for right and 3 for bottom; an unknown value
    // leaves 0. The unit is 0 for a percentage and for a bare number, 1 for px and pt, 2 for em
    // and 3 for a star.
    int32_t want_display, want_breadth, want_unit;
    // Set only for frames above or below the text whose breadth is zero, empty or "auto". A side
    // frame has no such fallback and records a condition for a zero breadth.
    bool want_auto;
    int32_t want_device;
    // The sum of the single settings: the device value as it stands, 8 for an automatic breadth,
    // 256 for scrolling and 512 for user selection.
    uint32_t want_flags;
    int32_t condition; // the last the part recorded
    bool side;
};

TEST(FrameAttributes, AreReadIntoTheFramePart)
{
    // Blanks around a value and its letter case do not matter (" Right " is 2), a negative breadth
    // is kept as it is, and a number too large for 32 bits stops at 2147483647. In the last row
    // all settings meet: device 6, automatic breadth 8, scrolling 256 and selection 512 give flags
    // of 782.
    const AttributeCase cases[] = {
        {"left", "0", "", "", "", 1, 0, 0, false, 0, 0, FRAME_COND_SIDE_BREADTH, true},
        {"top", "0", "", "", "", 0, 0, 1, true, 0, 8, 0, false},
        {"bottom", "", "", "", "", 3, 0, 1, true, 0, 8, 0, false},
        {"left", "12px", "", "", "", 1, 12, 1, false, 0, 0, 0, true},
        {"right", "30%", "", "", "", 2, 30, 0, false, 0, 0, 0, true},
        {"left", "2em", "", "", "", 1, 2, 2, false, 0, 0, 0, true},
        {"left", "1*", "", "", "", 1, 1, 3, false, 0, 0, 0, true},
        {"left", "7pt", "", "", "", 1, 7, 1, false, 0, 0, 0, true},
        {"left", "-5", "", "", "", 1, -5, 0, false, 0, 0, 0, true},
        {"left", "40", "", "", "", 1, 40, 0, false, 0, 0, 0, true},
        {"left", "99999999999px", "", "", "", 1, 2147483647, 1, false, 0, 0, 0, true},
        {"top", "auto", "", "", "", 0, 0, 1, true, 0, 8, 0, false},
        {" Right ", "10", "", "", "", 2, 10, 0, false, 0, 0, 0, true},
        {"middle", "10", "", "", "", 0, 10, 0, false, 0, 0, FRAME_COND_DISPLAY, false},
        {"", "10", "", "", "", 0, 10, 0, false, 0, 0, FRAME_COND_DISPLAY, false},
        {"top", "10", "all", "", "", 0, 10, 0, false, 6, 6, 0, false},
        {"top", "10", "PDA", "", "", 0, 10, 0, false, 2, 2, 0, false},
        {"top", "10", "ua", "", "", 0, 10, 0, false, 20, 20, 0, false},
        {"top", "10", "pc", "", "", 0, 10, 0, false, 0, 0, 0, false},
        {"top", "10", "phone", "", "", 0, 10, 0, false, 0, 0, FRAME_COND_DEVICE, false},
        {"top", "10", "", "yes", "", 0, 10, 0, false, 0, 256, 0, false},
        {"top", "10", "", "auto", "", 0, 10, 0, false, 0, 256, 0, false},
        {"top", "10", "", "no", "", 0, 10, 0, false, 0, 0, 0, false},
        {"top", "10", "", "maybe", "", 0, 10, 0, false, 0, 0, FRAME_COND_SCROLLING, false},
        {"top", "10", "", "", "yes", 0, 10, 0, false, 0, 512, 0, false},
        {"top", "10", "", "", "sometimes", 0, 10, 0, false, 0, 0, FRAME_COND_USER_SELECTION, false},
        {"top", "auto", "all", "yes", "yes", 0, 0, 1, true, 6, 512 + 256 + 8 + 6, 0, false},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(std::string(c.display) + "|" + c.breadth + "|" + c.device + "|" + c.scrolling
            + "|" + c.selection);
        // A new part for every row, so that a value a parser refuses shows the part's default and
        // not what the row before left there.
        FramePart part;
        // The compiler's order: display, device, scrolling, breadth, user selection.
        part.parse_display(utf8(c.display));
        part.parse_device(utf8(c.device));
        part.parse_scrolling(utf8(c.scrolling));
        // The display must have been parsed by now, because the same text means different things
        // by position: "0" on a top frame gives an automatic breadth, on a left frame it is
        // refused and the call returns false.
        bool breadth_ok = part.parse_breadth(utf8(c.breadth));
        part.parse_user_selection(utf8(c.selection));
        EXPECT_EQ(part.display, c.want_display);
        EXPECT_EQ(part.breadth, c.want_breadth);
        EXPECT_EQ(part.breadth_unit, c.want_unit);
        EXPECT_EQ(part.auto_breadth != 0, c.want_auto);
        EXPECT_EQ(part.device, c.want_device);
        EXPECT_EQ(part.flags(), c.want_flags);
        // A row has at most one bad value, so the last condition recorded names it without doubt;
        // 0 means that no parser complained.
        EXPECT_EQ(part.status.condition(), c.condition);
        EXPECT_EQ(part.is_side_frame(), c.side);
        // Only a side frame without a usable breadth makes parse_breadth fail. The conditions for
        // display, device, scrolling and selection come from the other parsers and leave its
        // result true.
        EXPECT_EQ(breadth_ok, c.condition != FRAME_COND_SIDE_BREADTH);
    }
}

TEST(FrameAttributes, TheBodyStartTagCarriesTheMarginsThatAreSet)
{
    // The margins are written in the order top, left, right, bottom, and one that is empty leaves
    // no attribute. A blank stands before the closing bracket in every case, so a frame without
    // margins gives "<body >".
    struct Case {
        const char* top;
        const char* left;
        const char* right;
        const char* bottom;
        const char* tag;
    } cases[] = {
        {"5", "", "", "", "<body topmargin=\"5\" >"},
        {"", "", "", "", "<body >"},
        {"1", "2", "3", "4",
            "<body topmargin=\"1\" leftmargin=\"2\" rightmargin=\"3\" bottommargin=\"4\" >"},
        {"", "", "", "8px", "<body bottommargin=\"8px\" >"},
        // A quote in a value cannot end the attribute.
        {"1\" onload=\"x", "", "", "", "<body topmargin=\"1&quot; onload=&quot;x\" >"},
    };
    for (const Case& c : cases) {
        FramePart part;
        // Set before the tag is built and equal to the code page of the margin texts, so the
        // expected bytes are the input bytes apart from the escaped quotes.
        part.code_page = CODEPAGE_UTF8;
        part.top_margin = utf8(c.top);
        part.left_margin = utf8(c.left);
        part.right_margin = utf8(c.right);
        part.bottom_margin = utf8(c.bottom);
        String tag;
        part.body_start_tag(tag);
        // The string is cut from the tag by its byte length, so the comparison also catches extra
        // bytes at the end and does not depend on a terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag.data()), tag.byte_length()), c.tag);
    }
}

// ---- frames compiled ----

struct FramedSource {
    // The tree is declared before the publisher and so is destroyed after it; the publisher never
    // outlives the folder its sources were read from.
    SourceTree tree;
    Publisher p;
    // Only the main part is added here. The source part, which compile_body's callers begin by
    // hand, is not needed because these tests go through compile_source_file.
    FramedSource()
    {
        p.reset();
        p.add_main_part();
    }
    // The body is always stored as page.html at the root of the tree. Frame sources are given
    // relative to it, and a frame with src="page.html" names the very page being compiled.
    bool compile(const std::string& body, int32_t code_page = CODEPAGE_UTF8)
    {
        std::string path = tree.write("page.html", "<html><body>" + body + "</body></html>");
        return p.compile_source_file(path_from_utf8(path), code_page, false, true, false, nullptr);
    }
    std::string text() { return written_bytes(p.text_stream()); }
    std::string frames() { return written_bytes(p.frame_stream()); }
    const FrameTreeNode& leaf(uint32_t i) { return p.sections().back().root.child(i); }
    // Both the code and the argument have to match exactly; the argument is the value or path the
    // notice complains about, for example "middle" for an unknown display.
    bool noticed(int32_t code, const std::string& argument) const
    {
        for (const PublisherNotice& n : p.notices())
            if (n.code == code && n.argument == argument)
                return true;
        return false;
    }
};

TEST(FramesCompiled, AnInlineFrameGoesOnlyIntoTheFrameStream)
{
    FramedSource s;
    ASSERT_TRUE(
        s.compile("a<qst:slave-frame name=\"note\" display=\"bottom\" topmargin=\"5\">"
                  "<p>inline <a href=\"#x\">to x</a></p></qst:slave-frame>b<p id=\"x\">x</p>"));
    // The frame leaves no trace in the text: a and b stand side by side. The id is taken off the
    // paragraph as well, since anchors are kept as link targets and not as attributes.
    EXPECT_EQ(s.text(), "ab<p>x</p> ");
    // The link becomes a filepos attribute with ten X as room for the position. An inline body
    // ends right at its last tag, without the blank that a frame compiled from a file has before
    // </body>.
    const std::string frame = "<body topmargin=\"5\" ><p>inline <a filepos=XXXXXXXXXX >to x</a></p>"
                              "</body>";
    EXPECT_EQ(s.frames(), frame);
    ASSERT_EQ(s.p.parts().size(), 2u);
    EXPECT_EQ(s.p.parts()[1].start, 0);
    // The end is the offset just past the last byte. This frame is 73 bytes long and the only one
    // in the stream, so it runs from 0 to 73.
    EXPECT_EQ(s.p.parts()[1].end, int32_t(frame.size()));
    // The link inside was registered where it stands in the frame stream.
    ASSERT_EQ(s.p.link_references().size(), 1u);
    const LinkReference& link = s.p.link_references()[0];
    EXPECT_EQ(link.in_text_stream, 0u);
    // The position is that of the first X, not of the tag: "<body topmargin="5" >" is 21 bytes,
    // "<p>inline " brings it to 31 and "<a filepos=" to 42. in_text_stream is 0, so the offset
    // counts in the frame stream.
    EXPECT_EQ(link.position, int32_t(frame.find("XXXXXXXXXX")));
    // Placed below the main text: a stacked set, the frame after the text.
    const FrameTreeNode& root = s.p.sections().back().root;
    ASSERT_EQ(root.child_count(), 2u);
    EXPECT_EQ(root.child(0).part_index, 0);
    EXPECT_EQ(root.child(1).part_index, 1);
    EXPECT_EQ(path_to_utf8(root.child(1).name), "note");
    EXPECT_EQ(root.child(1).depth, 0);
    // A bottom frame without a breadth attribute sizes itself. Its depth is 0, against 1 for the
    // side frame in the next test.
    EXPECT_EQ(root.child(1).flags, FRAME_FLAG_AUTO_BREADTH);
    EXPECT_TRUE(s.p.frame_flag());
}

TEST(FramesCompiled, TwoFramesOfOneFileShareOneFlow)
{
    FramedSource s;
    // The file's own body attributes are kept in the frame stream, so the compiled flow starts
    // with its bgcolor and not with a body tag made from margins.
    s.tree.write("menu.html", "<html><body bgcolor=\"#fff\"><p>Menu</p></body></html>");
    ASSERT_TRUE(s.compile("<qst:slave-frame src=\"menu.html\" name=\"left\" display=\"left\" "
                          "breadth=\"25%\" scrolling=\"yes\"/>a"
                          "<qst:section additive=\"no\">b<qst:slave-frame src=\"menu.html#top\" "
                          "name=\"again\" display=\"right\" breadth=\"12px\"/></qst:section>"));
    // The file is compiled once although two frames name it. The fragment in "menu.html#top" does
    // not make it another file, so one part and one document serve both.
    EXPECT_EQ(s.frames(), "<body bgcolor=\"#fff\"><p>Menu</p> </body>");
    EXPECT_EQ(s.p.parts().size(), 2u);
    EXPECT_EQ(s.p.document_count(), 1u);
    // What differs between the two frames is held in the tree nodes: name, unit, size and flags
    // are each frame's own, while part_index is 1 in both.
    const FrameTreeNode& first = s.p.sections()[0].root.child(0);
    EXPECT_EQ(first.part_index, 1);
    EXPECT_EQ(first.kind, FRAME_UNIT_PERCENT);
    EXPECT_EQ(first.side, 25);
    EXPECT_EQ(first.depth, 1);
    EXPECT_EQ(first.flags, FRAME_FLAG_SCROLLING);
    // Because of additive="no" this section starts without the first frame, so its two children
    // are the main text and the right frame, in that order.
    const FrameTreeNode& root = s.p.sections()[1].root;
    ASSERT_EQ(root.child_count(), 2u);
    EXPECT_EQ(root.child(1).part_index, 1);
    EXPECT_EQ(path_to_utf8(root.child(1).name), "again");
    EXPECT_EQ(root.child(1).kind, FRAME_UNIT_PIXELS);
    EXPECT_EQ(root.child(1).side, 12);
}

TEST(FramesCompiled, AFrameFileIsCompiledLikeASourceInTheFrameStream)
{
    FramedSource s;
    // The file is UTF-8 while the book is compiled in Windows-1252, so its meta declaration has to
    // be followed and the text converted: the two bytes C3 A9 must come out as the single byte E9.
    // The link is relative to the side folder, hence the "../".
    s.tree.write("side/menu.html",
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "</head><body><p id=\"m\">Caf\xC3\xA9</p>"
        "<a href=\"../page.html#end\">back</a><!-- gone --><qst:slave-frame src=\"menu.html\">"
        "nested</qst:slave-frame></body></html>");
    ASSERT_TRUE(s.compile("<qst:slave-frame src=\"side/menu.html\" display=\"left\" "
                          "breadth=\"10\"/>a<p id=\"end\">end</p>",
        CODEPAGE_WINDOWS_1252));
    // In the book's code page; the comment and the frame inside the frame
    // are left out; the link is a placeholder of the frame stream.
    EXPECT_EQ(s.frames(), "<body><p>Caf\xE9</p><a filepos=XXXXXXXXXX >back</a> </body>");
    EXPECT_EQ(s.p.parts().size(), 2u);
    bool anchor = false;
    // The list may also hold targets of the page itself, so one is looked for that matches in all
    // three values. Position 6 is the first byte after "<body>", where the paragraph with the id
    // begins.
    for (const LinkFixup& t : s.p.link_targets())
        anchor |= path_to_utf8(t.anchor) == "m" && t.in_text_stream == 0 && t.position == 6;
    EXPECT_TRUE(anchor);
    ASSERT_EQ(s.p.link_references().size(), 1u);
    EXPECT_EQ(s.p.link_references()[0].in_text_stream, 0u);
}

TEST(FramesCompiled, AFrameOutsideTheTreeIsLeftOutAndNoticed)
{
    for (const char* how : {"dotdot", "symlink", "absolute"}) {
        SCOPED_TRACE(how);
        FramedSource s;
        // Written beside the tree's folder, one level up. All three ways lead to this same file,
        // so the only difference is how the frame names it.
        std::string outside = s.tree.write("../outside.html", "<body>secret</body>");
        std::string src = "../outside.html", noticed = outside;
        if (std::string(how) == "symlink") {
            // By its name the link lies inside the tree; only its target is outside. Comparing the
            // written paths alone would let it through, so the link has to be followed. The notice
            // then names the link, not the target.
            std::filesystem::create_symlink(outside, s.tree.path("link.html"));
            src = "link.html";
            noticed = s.tree.path("link.html");
        } else if (std::string(how) == "absolute") {
            src = outside;
        }
        // A frame that leaves the tree is a condition and no error: the page still compiles, and
        // below the status stays ok while the notice tells what was left out.
        ASSERT_TRUE(s.compile("a<qst:slave-frame src=\"" + src
            + "\" display=\"left\" breadth=\"9\">kept</qst:slave-frame>"));
        EXPECT_EQ(s.frames(), "");
        EXPECT_EQ(s.p.parts().size(), 1u);
        // No part and no frameset may be left behind, or the section would point at a frame that
        // has no text.
        EXPECT_EQ(s.p.sections().back().has_frameset, 0);
        // The frame's own children stay in the text, as for any frame with a file.
        EXPECT_EQ(s.text(), "akept ");
        ASSERT_FALSE(s.p.notices().empty());
        EXPECT_EQ(s.p.notices().back().code, SRC_COND_OUTSIDE_TREE);
        EXPECT_EQ(s.p.notices().back().argument, noticed);
        EXPECT_TRUE(s.p.status().ok());
    }
}

TEST(FramesCompiled, AFrameThatCannotBeCompiledFailsWith175AndLeavesNothing)
{
    struct Case {
        const char* what;
        // Unlike a path that leads out of the tree, each of these makes the whole compile fail. A
        // body tag is required: nobody.html exists and has text, but gives no frame.
        const char* src;
    } cases[] = {
        {"a missing file", "none.html"},
        {"a file without a body", "nobody.html"},
        {"a folder", "side"},
        {"another scheme", "http://example.org/menu.html"},
        {"a file URL", "file:///etc/passwd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramedSource s;
        s.tree.write("nobody.html", "<html><p>no body here</p></html>");
        s.tree.write("side/x.html", "<body>x</body>");
        s.tree.write("good.html", "<body>good</body>");
        // The good frame comes first so that the failure strikes when the stream and the part list
        // already hold something. What the failed frame had begun must be taken back without
        // touching that.
        EXPECT_FALSE(s.compile("<qst:slave-frame src=\"good.html\" display=\"top\"/>a"
                               "<qst:slave-frame src=\""
            + std::string(c.src) + "\" display=\"left\" breadth=\"5\"/>b"));
        // The good frame stays; nothing of the failed one.
        EXPECT_EQ(s.frames(), "<body>good </body>");
        EXPECT_EQ(s.p.parts().size(), 2u);
        EXPECT_EQ(s.p.status().error(), PUB_ERR_FRAME);
        // The two children are the good frame and the main text; the failed frame must not have
        // got a node.
        EXPECT_EQ(s.p.sections().back().root.child_count(), 2u);
    }
}

TEST(FramesCompiled, AFrameNamingItsOwnPageIsCompiledOnce)
{
    FramedSource s;
    // The src is the name under which compile() stores this body, so the page is read twice: once
    // as the main text and once as the frame's file.
    std::string page = "<qst:slave-frame src=\"page.html\" name=\"self\" display=\"top\"/>me";
    ASSERT_TRUE(s.compile(page));
    EXPECT_EQ(s.text(), "me ");
    // Inside the frame part the frame element is left out: no recursion.
    EXPECT_EQ(s.frames(), "<body>me </body>");
    EXPECT_EQ(s.p.parts().size(), 2u);
}

TEST(FramesCompiled, AFrameInsideAFrameIsLeftOut)
{
    FramedSource s;
    ASSERT_TRUE(
        s.compile("<qst:slave-frame display=\"top\">outer<qst:slave-frame "
                  "display=\"left\" breadth=\"3\">inner</qst:slave-frame></qst:slave-frame>t"));
    // The inner frame goes with its content, so "inner" turns up in neither stream. Only one frame
    // can be open at a time, which is also what ends the recursion for a page that frames itself.
    EXPECT_EQ(s.frames(), "<body >outer</body>");
    EXPECT_EQ(s.text(), "t ");
    EXPECT_EQ(s.p.parts().size(), 2u);
}

TEST(FramesCompiled, ConditionsOfUnknownValuesAreNoticedAndTheFrameStillCompiled)
{
    FramedSource s;
    // The first frame has four unknown values and the second a side frame's zero breadth. Each
    // gives a notice of its own, though the frame part's status keeps only the last condition.
    ASSERT_TRUE(
        s.compile("<qst:slave-frame display=\"middle\" device=\"phone\" scrolling=\"maybe\" "
                  "user-selection=\"sometimes\">x</qst:slave-frame>"
                  "<qst:slave-frame display=\"left\" breadth=\"0\">y</qst:slave-frame>t"));
    EXPECT_TRUE(s.noticed(FRAME_COND_DISPLAY, "middle"));
    EXPECT_TRUE(s.noticed(FRAME_COND_DEVICE, "phone"));
    EXPECT_TRUE(s.noticed(FRAME_COND_SCROLLING, "maybe"));
    EXPECT_TRUE(s.noticed(FRAME_COND_USER_SELECTION, "sometimes"));
    EXPECT_TRUE(s.noticed(FRAME_COND_SIDE_BREADTH, "0"));
    EXPECT_EQ(s.p.parts().size(), 3u);
    // Each frame is a part of its own, and their bodies follow each other directly in the one
    // frame stream.
    EXPECT_EQ(s.frames(), "<body >x</body><body >y</body>");
    // Absent attributes are the defaults: only a side frame without a
    // breadth is worth telling.
    FramedSource quiet;
    // The first frame has no attributes and must stay quiet. The second is a side frame without a
    // breadth, which accounts for the single notice.
    ASSERT_TRUE(quiet.compile("<qst:slave-frame>x</qst:slave-frame>"
                              "<qst:slave-frame display=\"right\">y</qst:slave-frame>t"));
    ASSERT_EQ(quiet.p.notices().size(), 1u);
    EXPECT_EQ(quiet.p.notices()[0].code, FRAME_COND_SIDE_BREADTH);
    EXPECT_EQ(quiet.p.parts().size(), 3u);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// Hostile frames and sections give their codes and never loop, crash or
// read outside the tree.
TEST(StructureBadInput, FramesAndSectionsOfAnyShape)
{
    // compiles is the expected result of both steps, reading the page and then writing the book.
    // The body is a string because some of the bodies are built by loops.
    struct Case {
        const char* what;
        std::string body;
        bool compiles;
    };
    // deep_frame begins with its start tag here, so the 3,000 div elements below land inside the
    // inline frame; they are never closed before the frame ends.
    std::string deep_sections, many_frames, deep_frame = "<qst:slave-frame display=\"top\">";
    for (int i = 0; i < 5000; ++i)
        deep_sections += "<qst:section crossable=\"no\">";
    deep_sections += "x";
    for (int i = 0; i < 5000; ++i)
        deep_sections += "</qst:section>";
    // Every one of these frames names the page itself, so all 2,000 must share a single frame
    // part; the limit of two parts below would show a second compile.
    for (int i = 0; i < 2000; ++i)
        many_frames += "<qst:slave-frame src=\"page.html\" display=\"left\" breadth=\"1\"/>";
    for (int i = 0; i < 3000; ++i)
        deep_frame += "<div>";
    deep_frame += "deep</qst:slave-frame>";
    const Case cases[] = {
        {"5,000 nested sections", deep_sections, true},
        {"unbalanced section ends", "</qst:section></qst:frameset>x</qst:section>", true},
        {"2,000 frames of the page itself", many_frames, true},
        {"an inline frame 3,000 elements deep", deep_frame, true},
        {"references in the attributes that cannot be decoded",
            "<qst:slave-frame src=\"&#xFFFFFFFF;&#0;.html\" display=\"&bogus;\" breadth=\"&#;\"/>",
            false},
        {"a src of nothing but a fragment",
            "<qst:slave-frame src=\"#x\" display=\"top\">i</qst:slave-frame>", true},
        // The folder itself is no file inside it: left out, noticed.
        {"a src of the tree's folder", "<qst:slave-frame src=\".\" display=\"top\"/>", true},
        {"an unclosed frame", "a<qst:slave-frame src=\"page.html\" display=\"top\">", true},
        {"a section never closed", "<qst:section crossable=\"no\">x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramedSource s;
        EXPECT_EQ(s.compile(c.body), c.compiles) << s.p.status().error();
        // The main part and at most one frame part: no body here has two different frames.
        EXPECT_LE(s.p.parts().size(), 2u);
        // The book is written or refused, never with a run of X left.
        s.p.set_title(String(u"Bad"));
        const std::string book = s.tree.path("bad.prc");
        bool written = s.p.compile_file(
            path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true);
        // A refused book must leave no file behind, and a written one must be there, so the return
        // value and the folder have to agree.
        EXPECT_EQ(written, std::filesystem::exists(book));
        // An error met while reading the page must still count when the book is written: the case
        // that did not compile may not yield a book from the parts read so far.
        EXPECT_EQ(written, c.compiles);
    }
}

} // namespace
} // namespace quil
