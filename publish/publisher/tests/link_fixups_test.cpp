// Link fixups: references matched to targets without regard to ASCII case,
// unresolved links reported once a run, placeholders patched with ten- and
// five-digit numbers (frame-stream places behind the body), image records
// that five digits cannot hold refused, sections kept because a link leads
// into them, and the external anchor index.
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace {

String wide(const std::u16string& s)
{
    return String(s.c_str());
}

// The whole stream's bytes, its position kept.
std::string whole_stream(Win32File& f)
{
    // The position is put back at the end because put() writes at it and at_end() reports it; left
    // elsewhere, the next write would land inside the text.
    int64_t here = f.seek(0, 1);
    int64_t end = f.seek(0, 2);
    std::string out(size_t(end), '\0');
    EXPECT_EQ(f.seek(0, 0), 0);
    if (end > 0) {
        EXPECT_EQ(f.read(out.data(), uint32_t(end)), uint32_t(end));
    }
    f.seek(here, 0);
    return out;
}

void put(Win32File& f, const std::string& s)
{
    ASSERT_EQ(f.write(s.data(), uint32_t(s.size())), s.size());
}

// Returns the current position, which is the end as long as the test has done nothing but append.
int32_t at_end(Win32File& f)
{
    return int32_t(f.seek(0, 1));
}

// Serves for targets and references alike. The position counts from the start of the stream named
// by in_text, so a frame position is not yet a place in the finished book.
LinkFixup fixup(
    const std::u16string& url, const std::u16string& anchor, int32_t position, bool in_text = true)
{
    LinkFixup t;
    t.url = wide(url);
    t.anchor = wide(anchor);
    t.position = position;
    t.in_text_stream = in_text ? 1 : 0;
    return t;
}

// A book text with targets and placeholders written by the test, as the
// source compiler would write them.
struct LinkedText {
    Publisher p;
    struct Link {
        const char* what;
        // Counted in the link's own stream. For a frame link the length of the body has to be
        // added once the frame stream has been appended.
        int32_t placeholder; // first "X"
        bool in_text;
        std::string target_text; // what the patched position leads to; "" unresolved
    };
    std::vector<Link> links;

    LinkedText() { p.reset(); }
    // The position is taken before the text is written, so the target points at the first byte of
    // that text. This is what lets a test find the text again from the patched number.
    int32_t target(const std::u16string& url, const std::u16string& anchor, const std::string& text,
        bool in_frame = false)
    {
        Win32File& f = in_frame ? p.frame_stream() : p.text_stream();
        int32_t at = at_end(f);
        p.add_link_target(fixup(url, anchor, at, !in_frame));
        put(f, text);
        return at;
    }
    void link(const char* what, const std::u16string& url, const std::u16string& anchor,
        const std::string& leads_to, bool in_frame = false)
    {
        Win32File& f = in_frame ? p.frame_stream() : p.text_stream();
        put(f, "<a");
        // " filepos=" is nine characters long, so the first X lies nine bytes past the end of
        // "<a". If the stream ends at 102 after "<a", the placeholder begins at 111.
        int32_t at = at_end(f) + 9;
        put(f, " filepos=XXXXXXXXXX >go</a>");
        LinkReference r;
        static_cast<LinkFixup&>(r) = fixup(url, anchor, at, !in_frame);
        // References are numbered in the order added, which keeps them in step with the links
        // list.
        ASSERT_EQ(p.add_link_reference(r), int32_t(links.size()));
        links.push_back({what, at, !in_frame, leads_to});
    }
    // Body end, frame stream appended, links resolved, marked and patched.
    std::string finish()
    {
        // Taken before the frame stream is appended, since the end of the body is also where that
        // stream will begin. The order below matters: resolving marks the targets that are used,
        // marking sections relies on those marks, and patching writes the positions that resolving
        // found.
        int32_t body = at_end(p.text_stream());
        p.parts()[0].end = body;
        EXPECT_TRUE(p.append_frame_stream());
        p.resolve_links();
        p.mark_target_sections();
        EXPECT_TRUE(p.patch_links(p.text_stream()));
        return whole_stream(p.text_stream());
    }
    uint32_t count(int32_t code) const
    {
        uint32_t n = 0;
        for (const PublisherNotice& notice : p.notices())
            n += notice.code == code;
        return n;
    }
};

// Each patched number is followed into the finished text and the words found there are compared,
// so the test depends on no fixed offsets. Links run both ways between the body and the frame
// stream, which shows that the shift is applied to the placeholder and to the target
// independently.
TEST(PublisherLinks, ResolutionAndPatching)
{
    LinkedText t;
    ASSERT_TRUE(t.p.begin_body(true));
    t.target(u"/book/ch1.html", u"", "<p>Chapter one starts. ");
    t.target(u"/book/Ch1.HTML", u"Intro", "<h2>Introduction</h2>");
    t.target(u"/book/ch1.html", u"twice", "first twice ");
    t.target(u"/book/ch1.html", u"TWICE", "second twice ");
    t.target(u"", u"everywhere", "global name ");
    t.target(u"/book/side.html", u"note", "side note text ", true);
    t.link("case differs", u"/BOOK/CH1.html", u"intro", "<h2>Introduction");
    t.link("document start", u"/book/ch1.html", u"", "<p>Chapter one");
    t.link("defined twice: the first", u"/book/ch1.html", u"Twice", "first twice");
    t.link("global", u"", u"EVERYWHERE", "global name");
    t.link("missing 1", u"", u"nowhere", "");
    t.link("missing 2", u"", u"nowhere", "");
    t.link("missing 3", u"", u"nowhere", "");
    t.link("missing document", u"/book/gone.html", u"", "");
    t.link("missing anchor", u"/book/ch1.html", u"lost", "");
    t.link(
        "from a frame into the main text", u"/book/ch1.html", u"intro", "<h2>Introduction", true);
    t.link("into a frame", u"/book/side.html", u"note", "side note text");
    t.link("from a frame into a frame", u"/book/side.html", u"note", "side note text", true);
    // Measured here because finish() appends the frame stream, after which the end of the text is
    // no longer the end of the body.
    uint32_t body = uint32_t(at_end(t.p.text_stream()));
    std::string text = t.finish();

    for (const LinkedText::Link& link : t.links) {
        SCOPED_TRACE(link.what);
        // With a body of 500 bytes, a placeholder at 20 in the frame stream is found at 520.
        size_t at = size_t(link.placeholder) + (link.in_text ? 0 : body);
        ASSERT_LE(at + 10, text.size());
        std::string digits = text.substr(at, 10);
        if (link.target_text.empty()) {
            // An unresolved link keeps its placeholder whole; no zero or partial number may be
            // written.
            EXPECT_EQ(digits, "XXXXXXXXXX");
            continue;
        }
        ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
        size_t position = std::stoul(digits);
        EXPECT_EQ(text.substr(position, link.target_text.size()), link.target_text);
    }
    // One notice for the run of three, with "global" for the empty URL.
    std::vector<std::string> unresolved;
    for (const PublisherNotice& n : t.p.notices())
        if (n.code == PUB_COND_UNRESOLVED_LINK)
            unresolved.push_back(n.argument);
    // Sorted so that the order in which the notices are raised does not matter.
    std::sort(unresolved.begin(), unresolved.end());
    EXPECT_EQ(unresolved,
        std::vector<std::string>({"/book/ch1.html#lost", "/book/gone.html", "global#nowhere"}));
    EXPECT_EQ(t.p.status().condition(), PUB_COND_UNRESOLVED_LINK);
    // Targets 2 and 3 are "twice" and "TWICE", the same anchor but for case. The link must mark
    // the first and leave the second unused.
    EXPECT_EQ(t.p.link_targets()[2].referenced, 1u);
    EXPECT_EQ(t.p.link_targets()[3].referenced, 0u);
}

// The position is read from the stored target and formatted anew, as begin_body() may have written
// before it. The last check makes sure that the number is short enough to need padding at all.
TEST(PublisherLinks, PositionsAreTenZeroPaddedDigits)
{
    LinkedText t;
    ASSERT_TRUE(t.p.begin_body(false));
    t.target(u"/a.html", u"x", "X marks");
    t.link("near the start", u"/a.html", u"x", "X marks");
    std::string text = t.finish();
    // Room for ten digits and the closing NUL.
    char expected[11];
    std::snprintf(expected, sizeof expected, "%010d", 0 + int(t.p.link_targets()[0].position));
    EXPECT_EQ(text.substr(size_t(t.links[0].placeholder), 10), expected);
    EXPECT_EQ(expected[0], '0');
}

// The references follow one another with the same URL and anchor, so they form a single run and
// may raise a single notice however long it is.
TEST(PublisherLinks, OneHundredThousandReferencesToOneMissingTargetAreOneNotice)
{
    Publisher p;
    p.reset();
    p.add_main_part();
    std::string placeholder = " filepos=XXXXXXXXXX ";
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += placeholder;
    put(p.text_stream(), text);
    p.add_link_target(fixup(u"/a.html", u"here", 0));
    for (int i = 0; i < 100000; ++i) {
        LinkReference r;
        // One placeholder with its blanks is 20 bytes, the first X at 9 within it, so reference 1
        // points at 29 and reference 2 at 49.
        static_cast<LinkFixup&>(r) = fixup(u"/a.html", u"gone", int32_t(i * 20 + 9));
        ASSERT_GE(p.add_link_reference(r), 0);
    }
    p.parts()[0].end = int32_t(text.size());
    ASSERT_TRUE(p.append_frame_stream());
    p.resolve_links();
    ASSERT_TRUE(p.patch_links(p.text_stream()));
    ASSERT_EQ(p.notices().size(), 1u);
    EXPECT_EQ(p.notices()[0].argument, "/a.html#gone");
    // Compared outside the macro so that a failure does not print two texts of two million bytes.
    EXPECT_TRUE(whole_stream(p.text_stream()) == text); // nothing patched
}

// Owns the folder of the media files and removes it at the end of the test; the publisher is given
// paths into it, so it is declared first.
struct MediaFiles {
    std::filesystem::path folder = test::scratch_path("link-media");
    MediaFiles() { std::filesystem::create_directories(folder); }
    ~MediaFiles() { std::filesystem::remove_all(folder); }
    String file(const std::string& name, uintmax_t size)
    {
        std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary) << "x";
        // Sparse: the size is what counts, not the bytes.
        std::filesystem::resize_file(path, size);
        return path_from_utf8(path.string());
    }
};

TEST(PublisherLinks, ImagePlaceholdersHoldTheRecordPlusOne)
{
    MediaFiles files;
    Publisher p;
    p.reset();
    ASSERT_TRUE(p.begin_body(false));
    Win32File& f = p.text_stream();
    // Records 0 and 1 go to an audio file split in two; the pictures follow.
    ASSERT_TRUE(p.add_item_media(files.file("song.ogg", 64513), String(u"")));
    // A record holds 64512 bytes, so the song of 64513 takes records 0 and 1. Then a.gif gets 2
    // and shows 00003, b.gif 3 and 00004, c.gif 4 and 00005. The second use of a.gif finds its
    // record again and takes no new one. The file that does not exist is accepted as a reference
    // but keeps its X characters.
    struct Image {
        const char* markup; // the placeholder is the last five characters
        const char* name;
        bool in_frame;
        const char* digits;
    } images[] = {
        {"<img src recindex=\"XXXXX", "a.gif", false, "00003"},
        {"<img lorecindex=\"XXXXX", "b.gif", false, "00004"},
        {"<img hirecindex=\"XXXXX", "a.gif", false, "00003"},
        {"<a href=\"$XXXXX", "c.gif", true, "00005"},
        {"<img src recindex=\"XXXXX", "missing.gif", false, "XXXXX"},
    };
    std::vector<int32_t> places;
    for (const Image& image : images) {
        Win32File& s = image.in_frame ? p.frame_stream() : f;
        put(s, image.markup);
        // The markup ends with the five X characters, so the placeholder begins five bytes back
        // from the end, whatever stands before it.
        places.push_back(at_end(s) - 5);
        put(s, "\">");
        String path = std::string(image.name) == "missing.gif"
            ? path_from_utf8((files.folder / "missing.gif").string())
            : files.file(image.name, 40);
        ASSERT_TRUE(p.add_image_reference(path, uint32_t(places.back()), !image.in_frame, 0, 0));
    }
    int32_t body = at_end(f);
    p.parts()[0].end = body;
    ASSERT_TRUE(p.append_frame_stream());
    ASSERT_TRUE(p.patch_links(f));
    std::string text = whole_stream(f);
    for (size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(images[i].markup);
        // The frame row needs the length of the body added, as for links; the others are already
        // places in the finished text.
        size_t at = size_t(places[i]) + (images[i].in_frame ? size_t(body) : 0);
        EXPECT_EQ(text.substr(at, 5), images[i].digits);
    }
}

// 50000 and 49999 full records fill numbers 0 to 99998. The picture's record 99999 would be
// written as 100000, which has six digits and would run over the closing quote.
TEST(PublisherLinks, AnImageRecordOf99999FailsTheBookUntouched)
{
    MediaFiles files;
    Publisher p;
    p.reset();
    p.add_main_part();
    // 99,999 audio records come first: the picture's record is 99999.
    ASSERT_TRUE(p.add_item_media(files.file("one.ogg", uintmax_t(50000) * 64512), String(u"")));
    ASSERT_TRUE(p.add_item_media(files.file("two.ogg", uintmax_t(49999) * 64512), String(u"")));
    put(p.text_stream(), "<img src recindex=\"XXXXX\">");
    // The 19 is the length of the markup before the first X.
    ASSERT_TRUE(p.add_image_reference(files.file("late.gif", 40), 19, true, 0, 0));
    ASSERT_EQ(p.image_references().back().first_record, 99999);
    p.parts()[0].end = at_end(p.text_stream());
    ASSERT_TRUE(p.append_frame_stream());
    EXPECT_FALSE(p.patch_links(p.text_stream()));
    EXPECT_EQ(p.status().error(), PUB_ERR_MEDIA_FULL);
    ASSERT_FALSE(p.notices().empty());
    EXPECT_EQ(p.notices().back().argument, "99999");
    // The number has to be tested before anything is written, so the text is the same after the
    // failure as before it.
    EXPECT_EQ(whole_stream(p.text_stream()), "<img src recindex=\"XXXXX\">");
}

// Sections start at 0, 100, 200 and 300, so the referenced positions fall in section 1 and in the
// last one. The target at 210 shows that lying in a section is not enough to keep it.
TEST(PublisherLinks, SectionsALinkLeadsIntoAreKept)
{
    Publisher p;
    p.reset();
    ASSERT_TRUE(p.begin_body(false));
    for (uint32_t start : {0u, 100u, 200u, 300u})
        p.add_section(start);
    struct Target {
        int32_t position;
        bool referenced;
    } targets[] = {{150, true}, {120, true}, {210, false}, {350, true}, {360, true}};
    for (const Target& target : targets) {
        LinkFixup t = fixup(
            u"/a.html", u"t" + std::u16string(1, u'0' + target.position % 10), target.position);
        int32_t index = p.add_link_target(t);
        ASSERT_GE(index, 0);
        // resolve_links() is not run here, so the test sets the mark itself. It has to be set on
        // the publisher's stored target, which is handed out as const.
        LinkFixup& stored = const_cast<LinkFixup&>(p.link_targets()[size_t(index)]);
        stored.referenced = target.referenced;
    }
    // A frame-stream target lies in no section.
    LinkFixup frame = fixup(u"/f.html", u"", 10, false);
    frame.referenced = 1;
    p.add_link_target(frame);
    p.mark_target_sections();
    // 150 keeps section 1; 120 lies before the bound that follows (200) and
    // is passed over; 210 is not referenced; 350 keeps the last section.
    std::vector<int> keep;
    for (const SectionRecord& s : p.sections())
        keep.push_back(s.keep);
    EXPECT_EQ(keep, std::vector<int>({0, 1, 0, 1}));
}

TEST(PublisherLinks, TargetPositionsAndExternalAnchors)
{
    Publisher p;
    p.reset();
    p.add_link_target(fixup(u"/a.html", u"one", 11));
    p.add_link_target(fixup(u"/A.html", u"ONE", 22));
    // Both targets match when case is ignored, and the first one added wins: 11, not 22.
    EXPECT_EQ(p.find_target_position(fixup(u"/a.HTML", u"One", 0)), 11);
    // No match gives 0, which is also a valid position, so a caller cannot tell the two apart by
    // the number.
    EXPECT_EQ(p.find_target_position(fixup(u"/a.html", u"two", 0)), 0);

    p.add_section(0);
    // Without an index builder the call fails, but the section is already marked to be kept by
    // then.
    EXPECT_FALSE(p.add_external_anchor(fixup(u"/a.html", u"one", 11))); // no index builder
    EXPECT_EQ(p.sections().back().keep, 1);
    ASSERT_TRUE(p.create_index_builder(65001, 9, String(u""), String(u"")));
    EXPECT_TRUE(p.add_external_anchor(fixup(u"/a.html", u"one", 11)));
    EXPECT_TRUE(p.notices().empty());
    // The anchor name alone is the key: "one" from another document meets the entry already there.
    // The call still returns true, notes the clash and adds nothing, so the index stays at one
    // entry.
    EXPECT_TRUE(p.add_external_anchor(fixup(u"/b.html", u"one", 40)));
    ASSERT_EQ(p.notices().size(), 1u);
    EXPECT_EQ(p.notices()[0].code, PUB_COND_ANCHOR_TWICE);
    EXPECT_EQ(p.notices()[0].argument, "/b.html#one");
    IndexRecordWriter& anchors = p.index_builder()->external_anchor_index();
    EXPECT_EQ(anchors.entry_count(), 1u);
    // The single entry must carry a position, since a key without one would lead nowhere.
    EXPECT_TRUE(anchors.has_tag(0, ANCHOR_TAG_POSITION));
}

} // namespace
} // namespace quil
