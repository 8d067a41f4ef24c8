// The package document: loading and its errors, the id index, hrefs, the
// spine, metadata, the guide, output settings and the publisher's lists.
#include "publish/package/package_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/package/tests/package_fixture.h"

namespace quil {
namespace {

using test::text;
using test::u8s;

// Exercises PackageDocument by loading small packages, changing them through its public calls and
// checking either the answers or the saved text. Most tests go through the fixture's load(), which
// writes the text to book.opf and parses it into m_doc; tests with a table of cases use a new
// document for each case instead, so that errors and conditions do not carry over. BOOK is the
// common input, and its details are counted on: five items, ids that end in 3 and 7, an item
// without a media type, one page missing from the spine, and padded, escaped or percent-encoded
// text.
constexpr const char* BOOK = R"OPF(<?xml version="1.0" encoding="utf-8"?>
<package unique-identifier="uid">
 <metadata>
  <dc-metadata xmlns:dc="http://purl.org/dc/elements/1.0/">
   <dc:Title>  A Book &amp; Its Title </dc:Title>
   <dc:Creator role="aut">Ann Author</dc:Creator>
   <dc:Language>en</dc:Language>
  </dc-metadata>
  <x-metadata>
   <DatabaseName>ABook</DatabaseName>
   <output content-type="text/x-oeb1-document" encoding="utf-8"/>
  </x-metadata>
 </metadata>
 <manifest>
  <item id="item3" href="one.html" media-type="text/html"/>
  <item id="Item7" href="two%20pages.html" media-type="text/x-oeb1-document"/>
  <item id="cover" href="pics/cover.gif" media-type="image/gif" title="Cover"/>
  <item id="db" href="data.pdb" media-type="application/x-pilot"/>
  <item id="nomedia" href="notes.txt"/>
 </manifest>
 <spine>
  <itemref idref="Item7"/>
 </spine>
 <guide>
  <reference type="toc" title="Contents" href="one.html#toc"/>
  <reference type="text" title="Start" href="two%20pages.html" onclick="go()"/>
 </guide>
</package>
)OPF";

// Holds the document under test and helpers to load it, list its spine and read back what it
// saves. Each test gets a new fixture object, so changes made in one are not seen by another.
class Package : public test::PackageFolder {
protected:
    // Returns m_doc itself, so the reference a test holds and the helpers below work on the same
    // document. The check is an EXPECT because a fatal assertion cannot be used in a function that
    // returns a value; after a mismatch the test goes on.
    PackageDocument& load(const std::string& bytes, bool expect = true)
    {
        m_path = write("book.opf", bytes);
        bool loaded = m_doc.load(test::path_string(m_path));
        EXPECT_EQ(loaded, expect) << "error " << m_doc.error();
        return m_doc;
    }
    // Lists the idrefs in spine order, read from the tree and not from the manifest. It needs a
    // loaded package, since the element number is used unchecked.
    std::vector<std::string> spine()
    {
        std::vector<std::string> ids;
        const MarkupNode& s = m_doc.node_unchecked(uint32_t(m_doc.spine_element()));
        for (uint32_t i = 0; i < s.child_count(); ++i) {
            String id;
            // Children that yield no idref are passed over, so the list holds just the entries
            // that name an item.
            if (m_doc.item_idref(int32_t(s.child(i)), id))
                ids.push_back(text(id));
        }
        return ids;
    }
    // Saves under a second name and returns the bytes, leaving book.opf as it was written. The
    // file stays in the folder, and the test of a new package loads it again from there.
    std::string saved()
    {
        std::filesystem::path out = folder() / "saved.opf";
        m_doc.save(test::path_string(out));
        EXPECT_TRUE(m_doc.ok()) << m_doc.error();
        return read(out);
    }

    PackageDocument m_doc;
    std::filesystem::path m_path;
};

// Loads BOOK and checks what loading itself adds or works out: the completed spine, the number of
// items and the next free item number.
TEST_F(Package, LoadsSectionsCompletesTheSpineAndIndexesIds)
{
    PackageDocument& doc = load(BOOK);
    EXPECT_EQ(doc.package_code_page(), CODEPAGE_UTF8);
    // A found element has a number above 0; 0 stands for an absent section, as the x-metadata test
    // shows.
    EXPECT_GT(doc.manifest_element(), 0);
    EXPECT_GT(doc.guide_element(), 0);
    // The HTML item without a spine entry gets one at the end; the picture
    // gets none.
    EXPECT_EQ(spine(), (std::vector<std::string> {"Item7", "item3"}));
    // The item without a media type counts here, though list_media_items() leaves it out.
    EXPECT_EQ(doc.live_item_count(), 5u);
    // The numbers come from item3 and Item7, so the prefix is matched without regard to case: the
    // highest is 7 and the next is 8.
    EXPECT_EQ(doc.next_item_number(), 8u);
    EXPECT_GE(doc.find_item_node(u8s("cover")), 0);
    EXPECT_EQ(doc.find_item_node(u8s("COVER")), -1) << "ids compare bytewise";
    EXPECT_TRUE(doc.verify_spine());
}

// Each missing section has its own error code. The last row lacks both the spine and dc-metadata
// and expects the spine's code, which fixes the order of precedence between the two.
TEST_F(Package, MissingSectionsFailWithTheirOwnCodes)
{
    struct Case {
        const char* package;
        int32_t error;
    } cases[] = {
        {"<package><metadata><dc-metadata/></metadata><spine/></package>", PACKAGE_ERR_NO_MANIFEST},
        {"<package><metadata><dc-metadata/></metadata><manifest/></package>", PACKAGE_ERR_NO_SPINE},
        {"<package><manifest/><spine/></package>", PACKAGE_ERR_NO_DC_METADATA},
        {"<package><manifest/></package>", PACKAGE_ERR_NO_SPINE},
    };
    for (const Case& c : cases) {
        PackageDocument doc;
        std::filesystem::path p = write("case.opf", c.package);
        EXPECT_FALSE(doc.load(test::path_string(p))) << c.package;
        EXPECT_EQ(doc.error(), c.error) << c.package;
    }
    // A file that cannot be read reports the markup layer's error, not one about a missing
    // section.
    PackageDocument missing;
    EXPECT_FALSE(missing.load(test::path_string(folder() / "absent.opf")));
    EXPECT_EQ(missing.error(), MARKUP_ERR_FILE_READ);
}

// Covers both sources of a generated id: a freed id is used before the counter, and using one does
// not advance the counter.
TEST_F(Package, GeneratedIdsFollowTheHighestItemNumberAndReuseFreedIds)
{
    PackageDocument& doc = load(BOOK);
    // An empty id asks for a generated one. The highest number in BOOK is 7, so this item becomes
    // item8.
    int32_t a = doc.add_manifest_item(u8s(""), u8s("a.html"), u8s("text/html"));
    ASSERT_GE(a, 0);
    String id;
    ASSERT_TRUE(doc.item_id(a, id));
    EXPECT_EQ(text(id), "item8");
    // A duplicate id is refused and changes nothing.
    uint32_t before = doc.live_item_count();
    EXPECT_EQ(doc.add_manifest_item(u8s("cover"), u8s("x.gif"), u8s("image/gif")), -1);
    EXPECT_EQ(doc.live_item_count(), before);
    // A freed id is the next one given out.
    ASSERT_TRUE(doc.remove_manifest_item(u8s("cover")));
    // The second removal finds nothing and returns false.
    EXPECT_FALSE(doc.remove_manifest_item(u8s("cover")));
    int32_t b = doc.add_manifest_item(u8s(""), u8s("b.gif"), u8s("image/gif"));
    ASSERT_TRUE(doc.item_id(b, id));
    EXPECT_EQ(text(id), "cover");
    // The freed id is used up, so the counter goes on from item8 to item9.
    int32_t c = doc.add_manifest_item(u8s(""), u8s("c.gif"), u8s("image/gif"));
    ASSERT_TRUE(doc.item_id(c, id));
    EXPECT_EQ(text(id), "item9");
}

// An id without digits after the prefix does not count as a number.
TEST_F(Package, IdsThatOnlyLookLikeItemNumbersLeaveTheCounter)
{
    PackageDocument& doc = load("<package><metadata><dc-metadata/></metadata><manifest>"
                                "<item id='item'/><item id='itemx'/><item id='item 4'/>"
                                "<item id='ITEM2b'/></manifest><spine/></package>");
    // The 5 comes from 'item 4', so a space before the digits is accepted. 'item' and 'itemx' hold
    // no number, and 'ITEM2b' could give no more than 2, which would not change the result.
    EXPECT_EQ(doc.next_item_number(), 5u);
}

// Checks both directions of the encoding: a space goes into the tree as %20, and the lookup gives
// it back as a space.
TEST_F(Package, HrefsArePercentEncodedInTheTreeAndDecodedOut)
{
    PackageDocument& doc = load(BOOK);
    int32_t node = doc.add_manifest_item(u8s("spaced"), u8s("my file.html"), u8s("text/html"));
    ASSERT_GE(node, 0);
    String raw, href, media;
    // Reads the attribute as it stands in the tree, where the href must already be encoded; the
    // lookup two lines down decodes the same value.
    ASSERT_TRUE(doc.get_attribute(uint32_t(node), u8s("href"), raw, false));
    EXPECT_EQ(text(raw), "my%20file.html");
    ASSERT_TRUE(doc.find_manifest_item(u8s("spaced"), href, media));
    EXPECT_EQ(text(href), "my file.html");
    EXPECT_EQ(text(media), "text/html");
    ASSERT_TRUE(doc.find_manifest_item(u8s("Item7"), href, media));
    EXPECT_EQ(text(href), "two pages.html");
    // A plus sign in an href is also decoded to a space, so a+b.html comes out as a b.html.
    PackageDocument plus;
    std::filesystem::path p = write("plus.opf",
        "<package><metadata><dc-metadata/></metadata><manifest>"
        "<item id='p' href='a+b.html' media-type='text/html'/></manifest><spine/></package>");
    ASSERT_TRUE(plus.load(test::path_string(p)));
    ASSERT_TRUE(plus.find_manifest_item(u8s("p"), href, media));
    EXPECT_EQ(text(href), "a b.html");
    // A failed lookup leaves the caller's string alone. The preset value would show it if the
    // string were cleared or overwritten.
    href = u8s("kept");
    EXPECT_FALSE(plus.find_manifest_item(u8s("none"), href, media));
    EXPECT_EQ(text(href), "kept");
}

// Walks the items by index in manifest order. BOOK has five items, but the one with id nomedia
// takes no index, so the valid range is 0 to 3.
TEST_F(Package, MediaItemsCountOnlyItemsWithAMediaType)
{
    PackageDocument& doc = load(BOOK);
    EXPECT_EQ(doc.list_media_items(), 4u);
    String id, href, media;
    std::vector<std::string> ids;
    for (int32_t i = 0; doc.get_manifest_item(i, id, href, media); ++i)
        ids.push_back(text(id));
    EXPECT_EQ(ids, (std::vector<std::string> {"item3", "Item7", "cover", "db"}));
    // An index past the end and a negative one both return false; the loop above relies on the
    // first to stop.
    EXPECT_FALSE(doc.get_manifest_item(4, id, href, media));
    EXPECT_FALSE(doc.get_manifest_item(-1, id, href, media));
    // Going back restarts the walk.
    ASSERT_TRUE(doc.get_manifest_item(1, id, href, media));
    EXPECT_EQ(text(id), "Item7");
    ASSERT_TRUE(doc.get_manifest_item(0, id, href, media));
    EXPECT_EQ(text(id), "item3");
}

// A chain of moves, an insertion and a removal on one spine. Each step starts from the result of
// the one before, so the expected lists hold just in this order.
TEST_F(Package, SpineRefsMoveAndAreRemoved)
{
    PackageDocument& doc = load("<package><metadata><dc-metadata/></metadata><manifest>"
                                "<item id='a' href='a.html' media-type='text/html'/>"
                                "<item id='b' href='b.html' media-type='text/html'/>"
                                "<item id='c' href='c.html' media-type='text/html'/>"
                                "</manifest><spine><itemref idref='a'/><itemref idref='b'/>"
                                "<itemref idref='c'/></spine></package>");
    // The capital B is deliberate: spine references are matched without regard to case, unlike the
    // ids in find_item_node().
    String a = u8s("a"), b = u8s("B");
    // The pointer names the entry to move in front of, so a b c becomes b a c.
    ASSERT_TRUE(doc.move_spine_ref(u8s("b"), &a));
    EXPECT_EQ(spine(), (std::vector<std::string> {"b", "a", "c"}));
    // A null pointer moves the entry to the end: b a c becomes b c a.
    ASSERT_TRUE(doc.move_spine_ref(u8s("a"), nullptr));
    EXPECT_EQ(spine(), (std::vector<std::string> {"b", "c", "a"}));
    ASSERT_TRUE(doc.move_spine_ref(u8s("a"), &b));
    EXPECT_EQ(spine(), (std::vector<std::string> {"a", "b", "c"}));
    String none = u8s("zz");
    // An unknown target makes the move fail. The next list shows that the order was left as it
    // was, since it still has a, b, c after the new entry.
    EXPECT_FALSE(doc.move_spine_ref(u8s("a"), &none));
    // Inserts at index 0. The spine may hold an item twice, so the list is now c a b c.
    ASSERT_TRUE(doc.add_spine_ref(u8s("c"), 0));
    EXPECT_EQ(spine(), (std::vector<std::string> {"c", "a", "b", "c"}));
    // Removes just the first match, the c at the front; the one at the end remains.
    ASSERT_TRUE(doc.remove_spine_ref(u8s("C")));
    EXPECT_EQ(spine(), (std::vector<std::string> {"a", "b", "c"}));
    EXPECT_EQ(doc.spine_item_count(), 3u);

    // The cursor starts at 0 and is moved on by each call, so it must be kept between calls. Each
    // step also looks up the item's href in the manifest.
    int32_t cursor = 0;
    String href, media, idref;
    std::vector<std::string> walked;
    while (doc.next_spine_item(cursor, href, media, &idref))
        walked.push_back(text(idref) + "=" + text(href));
    EXPECT_EQ(walked, (std::vector<std::string> {"a=a.html", "b=b.html", "c=c.html"}));
}

// A spine entry without an item does not stop the package from loading. The fault is found later,
// by verify_spine() or by walking the spine.
TEST_F(Package, ASpineEntryTheManifestLacksFailsVerification)
{
    PackageDocument& doc = load("<package><metadata><dc-metadata/></metadata><manifest>"
                                "<item id='a' href='a.html' media-type='text/html'/></manifest>"
                                "<spine><itemref idref='a'/><itemref idref='ghost'/></spine>"
                                "</package>");
    EXPECT_FALSE(doc.verify_spine());
    EXPECT_EQ(doc.error(), PACKAGE_ERR_SPINE_UNRESOLVED);
    int32_t cursor = 0;
    // The walk gives the entry for a and then returns false at ghost, so false can mean an
    // unresolved entry as well as the end. The idref argument may be null when the caller does not
    // want it.
    String href, media;
    EXPECT_TRUE(doc.next_spine_item(cursor, href, media, nullptr));
    EXPECT_FALSE(doc.next_spine_item(cursor, href, media, nullptr));
}

// A name with the dc: prefix is looked up in dc-metadata, and one without it in x-metadata. Names
// are matched without regard to case.
TEST_F(Package, MetadataLivesInItsSectionByPrefix)
{
    PackageDocument& doc = load(BOOK);
    String value;
    // The value comes back trimmed and with its entities decoded, although the source has spaces
    // around it and an &amp; inside.
    ASSERT_TRUE(doc.get_metadata_value(u8s("DC:TITLE"), value));
    EXPECT_EQ(text(value), "A Book & Its Title");
    EXPECT_FALSE(doc.get_metadata_value(u8s("Title"), value)) << "no prefix: x-metadata";
    ASSERT_TRUE(doc.get_metadata_value(u8s("databasename"), value));
    EXPECT_EQ(text(value), "ABook");
    // The attribute name and value narrow the search to one kind of creator. The value is compared
    // without regard to case, so AUT finds aut, while edt matches nothing.
    String role = u8s("role");
    ASSERT_TRUE(doc.get_metadata_value(u8s("dc:Creator"), value, &role, u8s("AUT")));
    EXPECT_EQ(text(value), "Ann Author");
    EXPECT_FALSE(doc.get_metadata_value(u8s("dc:Creator"), value, &role, u8s("edt")));

    EXPECT_EQ(doc.dc_field_count(), 3u);
    String name;
    // Fields are numbered from 0 in document order. This call also trims the text but leaves
    // entities as they are written, so a caller that shows it has to decode it.
    ASSERT_TRUE(doc.get_dc_field(0, name, value));
    EXPECT_EQ(text(name), "dc:Title");
    EXPECT_EQ(text(value), "A Book &amp; Its Title") << "the raw text";

    // Values are given as plain text. They are escaped for the file, as the saved text checked at
    // the end shows, and read back unescaped.
    ASSERT_TRUE(doc.set_metadata_value(u8s("dc:Title"), u8s("Fish & <Chips>")));
    ASSERT_TRUE(doc.get_metadata_value(u8s("dc:title"), value));
    EXPECT_EQ(text(value), "Fish & <Chips>");
    ASSERT_TRUE(doc.set_metadata_value(u8s("Publisher"), u8s("Q Press")));
    // Changes the output element that BOOK already has. The code page is read from this attribute,
    // so the new encoding must show in output_code_page() at once.
    ASSERT_TRUE(doc.set_metadata_attribute(u8s("output"), u8s("encoding"), u8s("windows-1252")));
    ASSERT_TRUE(doc.get_metadata_attribute(u8s("output"), u8s("encoding"), value));
    EXPECT_EQ(text(value), "windows-1252");
    EXPECT_EQ(doc.output_code_page(), CODEPAGE_WINDOWS_1252);
    // BOOK has a single creator, so after this removal even a search without a role finds none.
    ASSERT_TRUE(doc.remove_metadata(u8s("dc:Creator"), &role, u8s("aut")));
    EXPECT_FALSE(doc.get_metadata_value(u8s("dc:Creator"), value));
    std::string out = saved();
    EXPECT_NE(out.find("<Publisher>Q Press</Publisher>"), std::string::npos) << out;
    EXPECT_NE(out.find("Fish &amp; &lt;Chips&gt;"), std::string::npos) << out;
}

// A setter makes x-metadata when it is absent, but it needs a metadata element to put it in.
TEST_F(Package, MetadataSettersMakeTheirSectionOnlyUnderMetadata)
{
    PackageDocument& doc = load("<package><metadata><dc-metadata/></metadata><manifest/>"
                                "<spine/></package>");
    EXPECT_EQ(doc.x_metadata_element(), 0);
    ASSERT_TRUE(doc.set_metadata_value(u8s("Made"), u8s("yes")));
    EXPECT_GT(doc.x_metadata_element(), 0);
    PackageDocument bare;
    ASSERT_TRUE(bare.create_empty());
    bare.remove_element(bare.metadata_element());
    // This package loads because its dc-metadata stands directly under the package element. With
    // no metadata element there is no place for x-metadata, so the setter returns false.
    PackageDocument none;
    std::filesystem::path p
        = write("nometa.opf", "<package><dc-metadata/><manifest/><spine/></package>");
    ASSERT_TRUE(none.load(test::path_string(p)));
    EXPECT_FALSE(none.set_metadata_value(u8s("Made"), u8s("yes")));
}

// References can be reached by index over the whole guide, or by type with a count among those of
// that type. Both counts start at 0.
TEST_F(Package, GuideReferencesAreReadAddedAndReplaced)
{
    PackageDocument& doc = load(BOOK);
    EXPECT_EQ(doc.reference_count(), 2u);
    String title, href, type, onclick;
    ASSERT_TRUE(doc.get_reference(1, title, href, type, onclick));
    EXPECT_EQ(text(title) + "|" + text(href) + "|" + text(type) + "|" + text(onclick),
        "Start|two pages.html|text|go()");
    // The type is matched without regard to case. BOOK has a single toc, so asking for number 1 of
    // that type fails below, and its missing onclick reads as an empty string.
    ASSERT_TRUE(doc.find_reference(u8s("TOC"), 0, title, href, onclick));
    EXPECT_EQ(text(href), "one.html#toc");
    EXPECT_EQ(text(onclick), "");
    EXPECT_FALSE(doc.find_reference(u8s("toc"), 1, title, href, onclick));
    // Replaces the existing toc reference, while the cover call below finds none to replace and
    // adds one. That is why the count rises by one, from 2 to 3.
    ASSERT_TRUE(doc.set_reference(u8s("toc"), u8s("All & more"), u8s("t o c.html"), u8s(""), 0));
    ASSERT_TRUE(doc.set_reference(u8s("cover"), u8s("Cover"), u8s(""), u8s("show()"), 0));
    EXPECT_EQ(doc.reference_count(), 3u);
    ASSERT_TRUE(doc.find_reference(u8s("toc"), 0, title, href, onclick));
    EXPECT_EQ(text(title) + "|" + text(href), "All & more|t o c.html");
    // The arguments are in another order than in set_reference(): title, href, type here, but
    // type, title, href there. As they are all strings, the compiler cannot catch a mix-up.
    ASSERT_TRUE(doc.add_reference(u8s("Index"), u8s("ix.html"), u8s("index"), u8s("")));
    // The guide now holds toc, text, cover and index. Removing text leaves three, and removing
    // index 0 takes the toc, so cover and index remain.
    ASSERT_TRUE(doc.remove_reference_by_type(u8s("text"), 0));
    ASSERT_TRUE(doc.remove_reference(0));
    EXPECT_EQ(doc.reference_count(), 2u);
    std::string out = saved();
    EXPECT_NE(out.find("href=\"ix.html\""), std::string::npos) << out;
    EXPECT_EQ(out.find("t%20o%20c.html"), std::string::npos) << "the toc went with index 0";
}

// Maps the content type of the output element to a kind, without regard to case. An unknown type
// and an empty one both give OUTPUT_NONE, but just the unknown one sets a condition.
TEST_F(Package, OutputKindsComeFromOneTable)
{
    struct Case {
        const char* content_type;
        int32_t kind;
        bool condition;
    } cases[] = {
        {"text/x-oeb1-document", OUTPUT_OEB_BOOK, false},
        {"image/png", OUTPUT_IMAGE, false},
        {"IMAGE/PNG", OUTPUT_IMAGE, false},
        {"audio/x-wav", OUTPUT_AUDIO, false},
        {"text/plain", OUTPUT_PLAIN_TEXT, false},
        {"application/vnd.quillstone-vorazoza-ua-game", OUTPUT_VORAZOZA_GAME, false},
        {"application/x-quillstone-subscription", OUTPUT_SUBSCRIPTION, false},
        {"text/rtf", OUTPUT_NONE, true},
        {"", OUTPUT_NONE, false},
    };
    for (const Case& c : cases) {
        PackageDocument doc;
        std::string opf
            = std::string("<package><metadata><dc-metadata/><x-metadata><output content-type='")
            + c.content_type + "'/></x-metadata></metadata><manifest/><spine/></package>";
        std::filesystem::path p = write("kind.opf", opf);
        ASSERT_TRUE(doc.load(test::path_string(p)));
        int32_t kind = 0;
        // A null pointer leaves out a setting the caller does not want.
        doc.read_output_settings(nullptr, nullptr, &kind, nullptr);
        EXPECT_EQ(kind, c.kind) << c.content_type;
        EXPECT_EQ(doc.condition() == PACKAGE_COND_UNKNOWN_OUTPUT, c.condition) << c.content_type;
    }
    // A new package has no output element at all. That counts as no kind chosen and raises no
    // condition.
    PackageDocument none;
    ASSERT_TRUE(none.create_empty());
    int32_t kind = 0;
    none.read_output_settings(nullptr, nullptr, &kind, nullptr);
    EXPECT_EQ(kind, OUTPUT_NONE);
    EXPECT_EQ(none.condition(), 0);
}

// Here -1 means that no limit applies. A frequency of 8000 gives none while 8001 is kept, and
// 96000 is dropped, not lowered to a smaller rate. A bit rate of 0 also gives -1. Channels are
// treated differently: 6 is lowered to 2, and 2 holds when the attribute is absent.
TEST_F(Package, AudioAndFolderSettings)
{
    struct Case {
        const char* attributes;
        int32_t bit_rate, frequency, channels;
        bool pass_through;
    } cases[] = {
        {"max-frequency='8000'", -1, -1, 2, true},
        {"max-frequency='8001' max-channels='1'", -1, 8001, 1, true},
        {"max-frequency='48000' max-channels='6'", -1, 48000, 2, true},
        {"max-frequency='96000' max-bit-rate='0' ogg-pass-through='No'", -1, -1, 2, false},
        {"max-bit-rate='64000' ogg-pass-through='maybe'", 64000, -1, 2, true},
    };
    for (const Case& c : cases) {
        PackageDocument doc;
        std::string opf = std::string("<package><metadata><dc-metadata/><x-metadata>"
                                      "<output asp-as-binary='yes' flatten-dynamic-dir='yes'/>"
                                      "<audio-output ")
            + c.attributes + "/></x-metadata></metadata><manifest/><spine/></package>";
        std::filesystem::path p = write("audio.opf", opf);
        ASSERT_TRUE(doc.load(test::path_string(p)));
        AudioOutputSettings audio;
        // Set before the call, so the pass-through column shows what each attribute leads to from
        // a value of 1: No turns it off, while a missing or unknown word ends with it on.
        audio.ogg_pass_through = 1;
        // Both start at the opposite of what is expected, so the checks pass only if the call
        // writes them. The second is the inverse of its attribute: flatten-dynamic-dir='yes' gives
        // false.
        bool binary = false, keep = true;
        doc.read_output_settings(&binary, &keep, nullptr, &audio);
        EXPECT_EQ(audio.max_bit_rate, c.bit_rate) << c.attributes;
        EXPECT_EQ(audio.max_frequency, c.frequency) << c.attributes;
        EXPECT_EQ(audio.max_channels, c.channels) << c.attributes;
        EXPECT_EQ(audio.ogg_pass_through != 0, c.pass_through) << c.attributes;
        EXPECT_TRUE(binary);
        EXPECT_FALSE(keep);
    }
}

// Of six candidates two are collected. s3 has an absolute folder, s4 climbs out because a/../../up
// ends one level above the start, s5 does so through its href, and s6 has no href at all.
TEST_F(Package, SpecialChildrenGetBookNamesAndStayInsideThePackage)
{
    PackageDocument& doc
        = load("<package><metadata><dc-metadata/></metadata><manifest>"
               "<item id='s1' type='qst-special-indep-child' href='sub/book.opf'/>"
               "<item id='s2' type='QST-SPECIAL-CHILD' href='other/plain' destdir='out\\'/>"
               "<item id='s3' type='qst-special-child' href='x.opf' destdir='/etc'/>"
               "<item id='s4' type='qst-special-child' href='x.opf' destdir='a/../../up'/>"
               "<item id='s5' type='qst-special-child' href='../x.opf'/>"
               "<item id='s6' type='qst-special-child'/>"
               "</manifest><spine/></package>");
    PackageItemList items;
    // With false the list gives the name of the built book, so sub/book.opf becomes sub/book.prc.
    // An item without destdir gets the folder subdocs, and the separator at the end of s2's
    // destdir is dropped.
    doc.collect_special_children(items, false);
    ASSERT_EQ(items.count(), 2u);
    EXPECT_EQ(text(items.at(0).item_path), "sub/book.prc");
    EXPECT_EQ(text(items.at(0).folder), "subdocs");
    EXPECT_EQ(items.at(0).independent, 1);
    EXPECT_EQ(text(items.at(1).item_path), "other/plainprc");
    EXPECT_EQ(text(items.at(1).folder), "out");
    EXPECT_EQ(items.at(1).independent, 0);
    // The error is set even though the list holds usable entries, so a caller must check both.
    EXPECT_EQ(doc.error(), PACKAGE_ERR_PATH_OUTSIDE) << "the three that leave are refused";
    PackageItemList kept;
    // With true the names stay as the manifest gives them.
    doc.collect_special_children(kept, true);
    EXPECT_EQ(text(kept.at(0).item_path), "sub/book.opf");
}

// One manifest feeds three lists: resources, ASP pages and audio tracks.
TEST_F(Package, ResourceAspAndAudioListsForThePublisher)
{
    PackageDocument& doc = load(
        "<package><metadata><dc-metadata/></metadata><manifest>"
        "<item id='img' href=' pics/a.gif ' media-type='image/gif'/>"
        "<item id='page' href='p.html' media-type='text/html'/>"
        "<item id='db' href='d.pdb' media-type='application/vnd.palm'/>"
        "<item id='asp' href='s.asp' media-type='TEXT/ASP'/>"
        "<item id='t1' href='audio/track01.mp3' media-type='audio/mpeg'/>"
        "<item id='t2' href='audio/t2.ogg' media-type='audio/ogg' title='Second &amp; last'/>"
        "</manifest><spine><itemref idref='t1'/><itemref idref='page'/><itemref idref='t2'/>"
        "</spine></package>");
    StringArray paths, types;
    // The return value is the number of items in the manifest, not the length of the lists: it is
    // 6, while three paths are collected. The two arrays run in parallel, with a type for each
    // path.
    EXPECT_EQ(doc.collect_resource_items(paths, types), 6u);
    ASSERT_EQ(paths.count(), 3u);
    std::string base = folder().string() + "/";
    // The path is made absolute from the package's folder, and the spaces around the href are
    // trimmed.
    EXPECT_EQ(text(paths.at(0)), base + "pics/a.gif");
    EXPECT_EQ(text(types.at(0)), "image/gif");
    EXPECT_EQ(text(paths.at(1)), base + "audio/track01.mp3");
    StringArray asp;
    doc.collect_asp_items(asp);
    // The media type is matched without regard to case, as TEXT/ASP shows.
    ASSERT_EQ(asp.count(), 1u);
    EXPECT_EQ(text(asp.at(0)), base + "s.asp");
    ChunkArray<AudioTrack> tracks;
    ASSERT_TRUE(doc.collect_audio_tracks(tracks));
    ASSERT_EQ(tracks.count(), 2u);
    // Without a title attribute the track is named after its file, less the folder and the
    // extension: audio/track01.mp3 gives track01. The track's path stays relative to the package,
    // unlike those in the lists above.
    EXPECT_EQ(text(tracks[0].title), "track01");
    EXPECT_EQ(text(tracks[0].path), "audio/track01.mp3");
    EXPECT_EQ(text(tracks[1].title), "Second & last");
}

// Sets an item's properties in one call. Some are attributes and some are child elements, and an
// empty value removes what was there.
TEST_F(Package, ItemPropertiesGoOnTheirElements)
{
    PackageDocument& doc = load("<package><metadata><dc-metadata/></metadata><manifest>"
                                "<item id='x' href='old.xml' media-type='text/xml' title='T'>"
                                "<input href='old.xml'/><stylesheet href='s.xsl'/></item>"
                                "</manifest><spine/></package>");
    int32_t node = doc.find_item_node(u8s("x"));
    // The two empty strings remove the old title and the stylesheet element. The input element is
    // changed in place, and the output element, which the item lacked, is created.
    ASSERT_TRUE(doc.set_item_properties(node, u8s("new in.xml"), u8s("text/html"), u8s(""),
        u8s("apply-xsl"), u8s(""), u8s("out put.html")));
    // Checked in the saved text, because that shows both the escaping of the hrefs and that the
    // removed parts are really gone.
    std::string out = saved();
    EXPECT_NE(out.find("<input href=\"new%20in.xml\"/>"), std::string::npos) << out;
    EXPECT_EQ(out.find("title="), std::string::npos) << out;
    EXPECT_EQ(out.find("stylesheet"), std::string::npos) << out;
    EXPECT_NE(out.find("<output href=\"out%20put.html\"/>"), std::string::npos) << out;
    EXPECT_NE(out.find("plugin-id=\"apply-xsl\""), std::string::npos) << out;
    String media, href;
    // A type that no item has gives -1, the same answer as a failed search by id.
    EXPECT_EQ(doc.find_item_by_type(u8s("nothing"), media, href), -1);
}

// Pins the template of a new package byte for byte at both ends and then checks that the loader
// accepts it.
TEST_F(Package, ANewPackageSavesItsTemplateAndLoadsAgain)
{
    ASSERT_TRUE(m_doc.create_empty());
    EXPECT_EQ(m_doc.package_code_page(), CODEPAGE_UTF8);
    std::string out = saved();
    // The serialiser starts a UTF-8 file with its byte-order mark.
    EXPECT_EQ(out.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                        "<package unique-identifier=\"uid\"><metadata><dc-metadata",
                  0),
        0u)
        << out;
    // Sections are written in this order, and an empty one keeps separate start and end tags, so a
    // change to either in the serialiser shows up here.
    EXPECT_NE(out.find("</dc-metadata><x-metadata></x-metadata></metadata><manifest></manifest>"
                       "<spine></spine><tours></tours><guide></guide></package>"),
        std::string::npos)
        << out;
    // Reads the file that saved() left behind into a second document, so nothing held in the first
    // can help it.
    PackageDocument again;
    EXPECT_TRUE(again.load(test::path_string(folder() / "saved.opf"))) << again.error();
    EXPECT_GT(again.tours_element(), 0);
}

} // namespace
} // namespace quil
