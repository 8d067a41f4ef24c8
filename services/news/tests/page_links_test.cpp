// Anchors and the names made from them.
#include "services/news/page_links.h"

#include "core/text/text_boundary.h"

#include "services/news/tests/news_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::ascii;

TEST(GrabberNames, AnchorAndImageNamesAsOneTable)
{
    // Numbers in the names are upper-case hex without padding: page 10 and id 255 give A_FF, and
    // -1 gives FFFFFFFF. The image name keeps a known picture extension in its own case, taken
    // from the last path part before any query, so ".PNG?size=2" gives .PNG, while .php, .tiff and
    // the dot in "a.jpg/next" give none.
    LinkTable table;
    struct Case {
        int32_t page; // -2: no entry
        int32_t id; // -2: no anchor
        const char16_t* url;
        const char* anchor;
        const char* image;
    } cases[] = {
        {10, 255, u"http://h/p.html", "anchorA_FF", "imgA_FF"},
        {-2, 3, u"http://h/p.html", "anchor", "img"},
        {0, -2, u"http://h/p.html", "anchor", "img"},
        {-1, 0, u"http://h/x.gif", "anchorFFFFFFFF_0", "imgFFFFFFFF_0.gif"},
        {0, 3, u"http://h/pics/logo.PNG?size=2", "anchor0_3", "img0_3.PNG"},
        {0, 3, u"http://h/image.php?id=7", "anchor0_3", "img0_3"},
        {1, 16, u"http://h/a.b/c.JPeG", "anchor1_10", "img1_10.JPeG"},
        {2, 0, u"http://h/a.jpg/next", "anchor2_0", "img2_0"},
        {2, 0, u"c:\\pics\\me.bmp", "anchor2_0", "img2_0.bmp"},
        {2, 0, u"http://h/noext", "anchor2_0", "img2_0"},
        {2, 0, u"http://h/a.tiff", "anchor2_0", "img2_0"},
    };
    for (const Case& c : cases) {
        PageLinks entry(&table);
        entry.page_index = c.page;
        Anchor anchor;
        anchor.id = c.id;
        // -2 stands for a null pointer and -1 is a real page number. If either pointer is null,
        // the bare prefix comes back.
        const PageLinks* e = c.page == -2 ? nullptr : &entry;
        const Anchor* a = c.id == -2 ? nullptr : &anchor;
        EXPECT_EQ(ascii(anchor_name(e, a)), c.anchor) << ascii(String(c.url));
        EXPECT_EQ(ascii(image_name(String(c.url), e, a)), c.image) << ascii(String(c.url));
    }
}

TEST(GrabberNames, AFragmentInTwoCasesIsOneAnchorAndIdsStartAtZeroOnEachPage)
{
    LinkTable table;
    PageLinks* first = table.add(String(u"http://h/one.html"), 0);
    PageLinks* second = table.add(String(u"http://h/two.html"), 1);
    ASSERT_TRUE(first && second);
    auto add = [&](PageLinks* entry, const char16_t* name) {
        Anchor key;
        key.name = String(name);
        // The key carries no id, so a record that was just added is known by its negative id and
        // numbered once; a name found again keeps its number and uses up none.
        uint32_t i = find_or_add_anchor(entry->anchors, key);
        Anchor& a = entry->anchors.at(i);
        if (a.id < 0)
            a.id = next_anchor_id(table.anchor_counters, entry->page_index);
        return a.id;
    };
    EXPECT_EQ(add(first, u"Intro"), 0);
    EXPECT_EQ(add(first, u"intro"), 0);
    EXPECT_EQ(add(first, u"INTRO"), 0);
    EXPECT_EQ(add(first, u"part2"), 1);
    EXPECT_EQ(first->anchors.count(), 2u);
    EXPECT_EQ(add(second, u"part2"), 0);
    EXPECT_EQ(add(second, u""), 1);
    // An empty name is a name like others. It gets 2 here because the first page has given out 0
    // and 1, whatever the second page did.
    EXPECT_EQ(add(first, u""), 2);
    // Pages beyond the list get counters of 0.
    EXPECT_EQ(next_anchor_id(table.anchor_counters, 7), 0);
    EXPECT_EQ(next_anchor_id(table.anchor_counters, 7), 1);
    // Asking for page 7 extends the list to indexes 0 to 7.
    EXPECT_EQ(table.anchor_counters.count(), 8u);
    // A copy of the anchors is a copy of every record.
    AnchorArray copy = first->anchors;
    ASSERT_EQ(copy.count(), 3u);
    // The spelling that came first stays; later ones only find it.
    EXPECT_EQ(ascii(copy.at(0).name), "Intro");
    EXPECT_EQ(copy.at(1).id, 1);
    EXPECT_EQ(copy.at(1).hash, first->anchors.at(1).hash);
    // Clearing drops the counters with the entries, so numbering would begin at 0 again.
    table.clear();
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.anchor_counters.count(), 0u);
}

} // namespace
} // namespace quil
