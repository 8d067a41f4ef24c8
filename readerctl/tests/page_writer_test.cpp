// The page writer: record 0 byte for byte, text records and their limits,
// link fixups of eight digits (also across a record's end), template
// failures, and the escape each placeholder's place gets.
#include "core/base/byte_order.h"
#include "readerctl/page_escapes.h"
#include "readerctl/page_writer.h"
#include "readerctl/tests/page_test_util.h"
#include "resources/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using Arg = TemplateArgument;
using test::page_text;
using test::record_bytes;

// The tests that need a page open the writer at this path. It must not be empty: opening with an
// empty String fails, as the end of FailuresStickAndFailThePage checks.
const String PATH(u"/generated/page.qsg");

// Arguments go to the placeholders by position; the names between the ### marks play no part in
// the matching. Nothing is returned, so a refused template shows only through failed() or the
// result of finish().
void fill(PageWriter& writer, const std::u16string& text, std::initializer_list<Arg> arguments)
{
    writer.fill_template(text.data(), uint32_t(text.size()), arguments);
}

// Widens char by char without decoding, so it is right for ASCII only. The digit strings it is
// used on meet that.
std::u16string utf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

TEST(PageWriter, RecordZeroByteForByte)
{
    PageWriter writer(string_table_text);
    // The writer's open and finish return true on failure, hence ASSERT_FALSE wherever a page is
    // expected to succeed.
    ASSERT_FALSE(writer.open(PATH, 2));
    writer.write(u"Hi", 2);
    // The identifier has four different bytes, so a wrong byte order in the header would show. The
    // title is passed with its length in characters, 2, while the header stores it in bytes, 4.
    ASSERT_FALSE(writer.finish(774, 65002, 0x01020304, u"Ab", 2));
    std::unique_ptr<RecordDatabase> db = writer.take_database();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->record_count(), 2u);

    // 248 bytes are 16 before the QUIL mark, 228 of header counted from that mark, and the title's
    // two characters at two bytes each.
    std::vector<uint8_t> expected(248, 0);
    const uint8_t head[] = {
        0x00, 0x01, 0x00, 0x00, // no compression
        0x00, 0x00, 0x00, 0x02, // two characters
        0x00, 0x01, 0x08, 0x00, // one text record of 2048 characters
        0x00, 0x00, 0x00, 0x00, // no encryption
        'Q', 'U', 'I', 'L', 0x00, 0x00, 0x00, 0xE4, // header length 228
        0x00, 0x00, 0x03, 0x06, // type 774
        0x00, 0x00, 0xFD, 0xEA, // 65002
        0x01, 0x02, 0x03, 0x04, // the identifier
        0x00, 0x00, 0x00, 0x03, // version 3
    };
    // The table above is 40 bytes long, which is why the run of 0xFF that follows begins at offset
    // 40.
    std::copy(std::begin(head), std::end(head), expected.begin());
    std::fill(expected.begin() + 40, expected.begin() + 80, 0xFF);
    // The title's offset and its length in bytes, both big-endian: 0xF4 is 244, or 16 + 228, the
    // first byte after the header.
    const uint8_t title[] = {0x00, 0x00, 0x00, 0xF4, 0x00, 0x00, 0x00, 0x04};
    std::copy(std::begin(title), std::end(title), expected.begin() + 84);
    expected[107] = 4; // minimum reader version
    const uint8_t name[] = {0x00, 'A', 0x00, 'b'};
    std::copy(std::begin(name), std::end(name), expected.begin() + 244);
    // Comparing the whole vector also fixes the record's size and requires the bytes not set above
    // to be zero.
    EXPECT_EQ(record_bytes(*db, 0), expected);
    EXPECT_EQ(record_bytes(*db, 1), (std::vector<uint8_t> {0x00, 'H', 0x00, 'i'}));
}

// Having no title is told by the offset 0xFFFFFFFF with length 0, not by an offset to an empty
// text, and the record then ends with its header at 244 bytes.
TEST(PageWriter, WithoutATitleTheTitleFieldsSayNone)
{
    PageWriter writer(string_table_text);
    ASSERT_FALSE(writer.open(PATH, 0));
    ASSERT_FALSE(writer.finish(775, 65002, -1, u"", 0));
    std::unique_ptr<RecordDatabase> db = writer.take_database();
    std::vector<uint8_t> r0 = record_bytes(*db, 0);
    // This has to be an ASSERT: record_bytes gives an empty vector when it cannot read the record,
    // and the reads at fixed offsets below would then run past its end.
    ASSERT_EQ(r0.size(), 244u);
    EXPECT_EQ(read_be32(&r0[84]), 0xFFFFFFFFu);
    EXPECT_EQ(read_be32(&r0[88]), 0u);
    EXPECT_EQ(read_be32(&r0[24]), 775u);
}

// A page without text still has one text record, of no bytes, while a text that exactly fills its
// last record gets no empty one after it. For 5000 characters the records take 2048, 2048 and 904,
// and the last is 904 * 2 = 1808 bytes.
TEST(PageWriter, TextRecordsHold2048CharactersAndAreAddedOnlyForMoreText)
{
    struct Case {
        uint32_t characters;
        std::vector<uint32_t> record_sizes;
    };
    const Case cases[] = {
        {0, {0}},
        {1, {2}},
        {2048, {4096}},
        {2049, {4096, 2}},
        {4096, {4096, 4096}},
        {5000, {4096, 4096, 1808}},
    };
    for (const Case& c : cases) {
        PageWriter writer(string_table_text);
        ASSERT_FALSE(writer.open(PATH, 0));
        // The text is cut into pieces of 777, so for 2049 characters the third piece runs from
        // 1554 to the end and a single write has to be split at 2048.
        std::u16string text(c.characters, u'x');
        // In pieces that do not line up with the records.
        for (uint32_t at = 0; at < text.size(); at += 777)
            writer.write(text.data() + at, std::min<uint32_t>(777, uint32_t(text.size()) - at));
        // Positions count characters, not bytes; the link targets rely on the same unit.
        EXPECT_EQ(writer.position(), c.characters);
        ASSERT_FALSE(writer.finish(774, 65002, 7, u"", 0)) << c.characters;
        std::unique_ptr<RecordDatabase> db = writer.take_database();
        // One more than the text records, because record 0 is the header.
        ASSERT_EQ(db->record_count(), c.record_sizes.size() + 1) << c.characters;
        for (size_t i = 0; i < c.record_sizes.size(); ++i) {
            uint32_t size = 0;
            ASSERT_TRUE(db->record_size(uint16_t(i + 1), &size));
            EXPECT_EQ(size, c.record_sizes[i]) << c.characters << " record " << i + 1;
        }
        std::vector<uint8_t> r0 = record_bytes(*db, 0);
        EXPECT_EQ(read_be32(&r0[4]), c.characters);
        // The count in the header leaves out record 0, so it equals the number of sizes listed in
        // the case.
        EXPECT_EQ(read_be16(&r0[8]), c.record_sizes.size());
        EXPECT_EQ(page_text(*db), text);
    }
}

// A link reserves eight digits when it is written and gets its target's position once that is
// known, which may be after the link. A link whose target is never defined keeps its zeros and
// does not fail the page.
TEST(PageWriter, LinksGetTheirTargetsAsEightDigits)
{
    const std::u16string link = u"<a filepos=\"###HREF###\">go</a>";
    struct Case {
        const char* what;
        uint32_t filler; // characters before the link
        bool anchor_first;
        bool anchored;
    };
    const Case cases[] = {
        {"target after the link", 0, false, true},
        {"target before the link", 0, true, true},
        {"digits across a record's end", 2044, false, true},
        {"no target: zeros stay", 0, false, false},
    };
    for (const Case& c : cases) {
        PageWriter writer(string_table_text);
        ASSERT_FALSE(writer.open(PATH, 0));
        const std::u16string filler(c.filler, u'.');
        writer.write(filler.data(), uint32_t(filler.size()));
        uint32_t target = 0;
        // With the target first, the position is already known when the link is written; in the
        // other order the digits must be filled in later.
        if (c.anchor_first) {
            target = writer.position();
            writer.define_anchor(3);
        }
        // The 12 characters are the tag's opening up to and including the quote, so with no filler
        // the digits start at 12.
        const uint32_t placeholder = writer.position() + 12;
        // The 3 is the number of the anchor, not a position; it pairs this link with
        // define_anchor(3).
        fill(writer, link, {Arg::of_number(3)});
        writer.write(std::u16string(130, u'-').data(), 130);
        if (!c.anchor_first && c.anchored) {
            // With no filler the link takes 12 + 8 + 8 = 28 characters and the dashes 130, so the
            // target is 158 and the digits are 00000158.
            target = writer.position();
            writer.define_anchor(3);
        }
        writer.write(u"end", 3);
        ASSERT_FALSE(writer.finish(774, 65002, 1, u"", 0)) << c.what;
        std::unique_ptr<RecordDatabase> db = writer.take_database();
        // The text records are joined again here, so an index in this string is the same as a
        // writer position.
        const std::u16string text = page_text(*db);
        std::string digits = std::to_string(target);
        digits = c.anchored ? std::string(8 - digits.size(), '0') + digits : "00000000";
        EXPECT_EQ(text.substr(placeholder, 8), utf16(digits)) << c.what;
        // The checks on both sides of the digits show that filling them in neither shifts nor
        // overwrites the neighbouring text.
        EXPECT_EQ(text.substr(placeholder - 12, 12), u"<a filepos=\"") << c.what;
        EXPECT_EQ(text.substr(placeholder + 8, 8), u"\">go</a>") << c.what;
    }
}

// A failure cannot be undone: later writes are dropped, finish reports it and there is no database
// to take. A caller may therefore write a whole page and look at the result once, at the end.
TEST(PageWriter, FailuresStickAndFailThePage)
{
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing; one with a
        // capture would not convert to it.
        const char* what;
        void (*write)(PageWriter&);
    };
    const Case cases[] = {
        {"more arguments than placeholders",
            [](PageWriter& w) {
                // One placeholder but two arguments: the spare one carries a text, so it is an
                // error and not dropped silently.
                fill(w, u"<b>###n###</b>", {Arg::of_number(1), Arg::of_text(u"x", 1)});
            }},
        {"an empty template", [](PageWriter& w) { fill(w, u"", {}); }},
        {"an unknown string", [](PageWriter& w) { w.append_string(1); }},
        {"a text in script code",
            [](PageWriter& w) {
                // The placeholder stands in the onclick code outside any quotes, where no escape
                // could keep a text from being read as code. Numbers are accepted in such a place,
                // as the position argument of string 5383 shows.
                fill(w, u"<a onclick=\"f(###x###)\">", {Arg::of_text(u"alert(1)", 8)});
            }},
        {"a text in an unquoted attribute",
            [](PageWriter& w) {
                // Without quotes around the value a space would already end it and start a new
                // attribute, so the text is refused and not escaped.
                fill(w, u"<div align=###x###>", {Arg::of_text(u"a onload=x", 10)});
            }},
        {"a second target of one link",
            [](PageWriter& w) {
                // The first definition is valid; only the repeated number makes the page fail,
                // since a link could not tell which of the two positions is meant.
                w.define_anchor(1);
                w.define_anchor(1);
            }},
    };
    for (const Case& c : cases) {
        PageWriter writer(string_table_text);
        ASSERT_FALSE(writer.open(PATH, 0));
        // Valid text comes first, so the failure has to discard a page that was already begun.
        writer.write(u"a", 1);
        c.write(writer);
        EXPECT_TRUE(writer.failed()) << c.what;
        // The position is taken after the failure and must not move with the next write, which
        // shows that the write is ignored.
        const uint32_t at = writer.position();
        writer.write(u"more", 4);
        EXPECT_EQ(writer.position(), at) << c.what;
        EXPECT_TRUE(writer.finish(774, 65002, 1, u"", 0)) << c.what;
        EXPECT_EQ(writer.take_database(), nullptr) << c.what;
    }
    // A writer whose open failed may still be asked to finish; it answers with a failure again.
    PageWriter unopened(string_table_text);
    EXPECT_TRUE(unopened.open(String(), 0));
    EXPECT_TRUE(unopened.finish(774, 65002, 1, u"", 0));
}

TEST(PageWriter, NumbersAndMissingArgumentsFillPlaceholders)
{
    PageWriter writer(string_table_text);
    ASSERT_FALSE(writer.open(PATH, 0));
    // The spare "no text, 0" argument counts as unused.
    fill(writer, u"[###a###|###b###|###c###]",
        {Arg::of_number(42), Arg::of_number(-1), Arg::of_number(-7), Arg {nullptr, 0, 0}});
    ASSERT_FALSE(writer.finish(774, 65002, 1, u"", 0));
    std::unique_ptr<RecordDatabase> db = writer.take_database();
    // The argument -1 means no value and leaves its place empty, while -7 is written like other
    // numbers. The fourth argument has no placeholder, yet does not fail the page because it is
    // the unused form with no text and 0.
    EXPECT_EQ(page_text(*db), u"[42||-7]");
}

// Quotes stay as they are in HTML text but are replaced in attributes, both kinds, since either
// could end the value. Script strings use \xNN for quotes, angle brackets, ampersands and line
// ends, so the result can stand inside an HTML attribute as well; a backslash is doubled. XML text
// replaces the double quote but keeps the apostrophe.
TEST(PageEscapes, EachKindKeepsItsTextInItsPlace)
{
    struct Case {
        EscapeKind kind;
        std::u16string text;
        std::u16string escaped;
    };
    const Case cases[] = {
        {EscapeKind::HTML_TEXT, u"a<b>&\"'", u"a&lt;b&gt;&amp;\"'"},
        {EscapeKind::HTML_ATTRIBUTE, u"x\" onload='y'&<>",
            u"x&quot; onload=&#39;y&#39;&amp;&lt;&gt;"},
        {EscapeKind::SCRIPT_STRING, u"it's \"a\" \\ <\\/a>&\n",
            u"it\\x27s \\x22a\\x22 \\\\ \\x3C\\\\/a\\x3E\\x26\\x0A"},
        {EscapeKind::XML_TEXT, u"<&>\"'", u"&lt;&amp;&gt;&quot;'"},
        {EscapeKind::HTML_TEXT, u"plain \u00E9\u4E00", u"plain \u00E9\u4E00"},
    };
    for (const Case& c : cases) {
        std::u16string out;
        // The function appends to its output and does not replace it, so each case starts with an
        // empty string.
        append_escaped(out, c.text.data(), uint32_t(c.text.size()), c.kind);
        EXPECT_EQ(out, c.escaped) << int(c.kind);
    }
}

// The place decides which escape a value gets or whether it is refused, so editing one of these
// templates can change how its arguments are treated. In string 5383 the name stands between
// quotes inside the onclick code, while the position stands in the same code without quotes.
TEST(PageEscapes, PlaceholdersOfTheTemplatesAreFoundInTheirPlaces)
{
    struct Case {
        uint32_t id;
        const char16_t* placeholder;
        PlaceholderPlace place;
    };
    const Case cases[] = {
        {5379, u"###nb_cart_elem###", PlaceholderPlace::TEXT},
        {5382, u"###cart_name###", PlaceholderPlace::SCRIPT_STRING},
        {5382, u"###cart_title###", PlaceholderPlace::SCRIPT_STRING},
        {5382, u"###text###", PlaceholderPlace::TEXT},
        {5383, u"###cart_name###", PlaceholderPlace::SCRIPT_STRING},
        {5383, u"###position###", PlaceholderPlace::SCRIPT_CODE},
        {5383, u"###iconref###", PlaceholderPlace::ATTRIBUTE},
        {5383, u"###cart_elem_text###", PlaceholderPlace::TEXT},
        {5385, u"###cart_name###", PlaceholderPlace::SCRIPT_STRING},
        {5389, u"###HREF###", PlaceholderPlace::ATTRIBUTE},
        {5389, u"###drug2_elem_text###", PlaceholderPlace::TEXT},
        {5391, u"###class1_elem_text###", PlaceholderPlace::TEXT},
    };
    for (const Case& c : cases) {
        const std::u16string text = string_table_text(c.id);
        const size_t at = text.find(c.placeholder);
        ASSERT_NE(at, std::u16string::npos) << c.id;
        // Only the text before the placeholder is handed over: its place follows from what has
        // been opened up to there, not from what comes after.
        EXPECT_EQ(placeholder_place(text.data(), uint32_t(at)), c.place) << c.id;
    }
}

TEST(PageWriter, TemplateValuesAreEscapedForWhereTheyGo)
{
    PageWriter writer(string_table_text);
    ASSERT_FALSE(writer.open(PATH, 0));
    // The apostrophe and bracket would end the script string and the call if they were copied
    // unchanged.
    const std::u16string name = u"x');alert('1";
    const std::u16string title = u"\"><script>bad()</script>";
    const std::u16string item = u"<b>A&B</b>";
    writer.fill_string(5382,
        {Arg::of_text(name.data(), uint32_t(name.size())),
            Arg::of_text(title.data(), uint32_t(title.size())), Arg::of_text(u"Go <now>", 8)});
    // Four places with four treatments: the name in a script string, 2 as bare script code, 418 in
    // the src attribute and the item as page text.
    writer.fill_string(5383,
        {Arg::of_text(name.data(), uint32_t(name.size())), Arg::of_number(2), Arg::of_number(418),
            Arg::of_text(item.data(), uint32_t(item.size()))});
    ASSERT_FALSE(writer.finish(774, 65002, 1, u"", 0));
    std::unique_ptr<RecordDatabase> db = writer.take_database();
    // In \x271 the escape takes exactly two hexadecimal digits, so it reads as an apostrophe
    // followed by the character 1. The name thus remains one string argument of cart.submit and
    // cart.remove.
    EXPECT_EQ(page_text(*db),
        u"<div align=center height=\"3 pt\"><a onclick=\"cart.submit('x\\x27);alert(\\x271',"
        u"'\\x22\\x3E\\x3Cscript\\x3Ebad()\\x3C/script\\x3E')\">Go &lt;now&gt;</a></div><br/>"
        u"<a onclick=\"cart.remove('x\\x27);alert(\\x271', 2)\"><img "
        u"src=\"oeb:qst_iconlib$418\" align=\"middle\" border=\"0\" /></a>&nbsp;"
        u"&lt;b&gt;A&amp;B&lt;/b&gt;<br/>");
}

} // namespace
} // namespace quil
