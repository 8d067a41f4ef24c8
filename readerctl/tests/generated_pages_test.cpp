// The generated pages: the cart page with and without items, the
// interactions page whose list links land on the detail blocks, and both
// pages as another reader sees them: the Palm database that Debian's
// Palm::PDB reads (header fields, record count, record bytes) and the text
// the project's own book reader and markup reader give.
#include "bookfile/book_file_reader.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "core/text/code_page.h"
#include "layout/html_content_document.h"
#include "readerctl/cart.h"
#include "readerctl/generated_pages.h"
#include "readerctl/interaction_checker.h"
#include "readerctl/tests/page_test_util.h"
#include "resources/string_table.h"
#include "testsupport/palm_pdb_dump.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::page_text;
using test::record_bytes;
using test::w;

const String FOLDER(u"/generated/");

std::u16string s(uint32_t id)
{
    return string_table_text(id);
}

// A template with its placeholders replaced in order.
std::u16string filled(uint32_t id, const std::vector<std::u16string>& values)
{
    // Works on a copy of the template. Placeholders beyond the number of values stay in the text
    // as they are.
    std::u16string text = s(id);
    for (const std::u16string& v : values) {
        // A placeholder runs from one ### to the next. In "a ###x### b" the marks are at 2 and 6,
        // so seven characters are replaced and the value 7 gives "a 7 b". The template needs a
        // placeholder for each value, and since each search starts from the front, a value must
        // not contain ### itself.
        size_t open = text.find(u"###");
        size_t close = text.find(u"###", open + 3);
        text.replace(open, close + 3 - open, v);
    }
    return text;
}

// Reads the title through record 0, which holds its offset at byte 84 and its length in bytes at
// 88, both big-endian. The offset 0xFFFFFFFF means no title and gives an empty string.
std::u16string title_of(RecordDatabase& db)
{
    std::vector<uint8_t> r0 = record_bytes(db, 0);
    std::u16string title;
    const uint32_t offset = read_be32(&r0[84]);
    const uint32_t length = read_be32(&r0[88]);
    // Two bytes make one character, high byte first: 00 4D is "M". The condition i + 1 < length
    // drops an odd last byte instead of reading past the title.
    for (uint32_t i = 0; offset != 0xFFFFFFFF && i + 1 < length; i += 2)
        title += char16_t(r0[offset + i] << 8 | r0[offset + i + 1]);
    return title;
}

TEST(CartPage, AnEmptyCartSaysSo)
{
    ReaderListStore store;
    GeneratedPages pages(store);
    std::unique_ptr<RecordDatabase> db = pages.cart_page(FOLDER, w(u"basket"), w(u"My cart"));
    ASSERT_NE(db, nullptr);
    // With no items, text 5380 takes the place of the item rows and of the cart's actions.
    EXPECT_EQ(page_text(*db), s(5261) + filled(5379, {u"0"}) + s(5380) + s(5377) + s(5378));
    std::vector<uint8_t> r0 = record_bytes(*db, 0);
    EXPECT_EQ(read_be32(&r0[24]), PageWriter::TYPE_CART_PAGE);
    EXPECT_EQ(title_of(*db), u"My cart");
    // The store started empty, so asking for the page is what created the cart, under the name
    // passed in.
    ASSERT_NE(store.cart(), nullptr);
    EXPECT_EQ(std::u16string(store.cart()->name().chars(), 6), u"basket");
}

TEST(CartPage, ItemsComeWithTheirRemoveLinksAndTheCartsActions)
{
    ReaderListStore store;
    // The cart exists before the page is asked for. The page below is requested for "other", yet
    // the expected links carry "interactions": a cart already in the store is kept, and the name
    // is not applied to it.
    Cart* cart = store.get_cart(w(u"interactions"));
    cart->add(w(u"aspirin"), w(u""));
    // The angle brackets must come out escaped in the page, or the name would be read as a tag.
    cart->add(w(u"warfarin <5 mg>"), w(u"w"));
    GeneratedPages pages(store);
    std::unique_ptr<RecordDatabase> db = pages.cart_page(FOLDER, w(u"other"), w(u"Rx"));
    ASSERT_NE(db, nullptr);
    // Items are numbered from 0 in the order they were added, and that number goes into each
    // item's row. The second strings given to add do not appear in the page.
    const std::u16string expected = s(5261) + filled(5379, {u"2"})
        + filled(5382, {u"interactions", u"Rx", s(5381)})
        + filled(5383, {u"interactions", u"0", u"418", u"aspirin"})
        + filled(5383, {u"interactions", u"1", u"418", u"warfarin &lt;5 mg&gt;"})
        + filled(5385, {u"interactions", s(5384)}) + filled(5386, {u"418"}) + s(5377) + s(5378);
    EXPECT_EQ(page_text(*db), expected);
}

// Three interactions between four drugs, written by hand as a check gives
// them.
InteractionList three_interactions()
{
    InteractionList list;
    // The names run together without separators, and the records pick them out by start and
    // length: aspirin 0 and 7, warfarin 7 and 8, ibuprofen 15 and 9, <x> 24 and 3.
    list.drugs = u"aspirinwarfarinibuprofen<x>";
    list.classes = u"salicylatecoumarinNSAID";
    // The descriptions are cut the same way: 21, 12 and 14 characters, starting at 0, 21 and 33.
    // Changing any of these strings means recounting the numbers below.
    list.descriptions = u"<p>Bleeding risk.</p>Less effect.Kidney strain.";
    // The parameters are pairs of start and length: two drugs, their two classes, then the
    // description.
    auto add = [&](uint32_t d1, uint32_t n1, uint32_t d2, uint32_t n2, uint32_t c1, uint32_t m1,
                   uint32_t c2, uint32_t m2, uint32_t t, uint32_t k) {
        list.records.push_back({d1, n1, d2, n2, c1, m1, c2, m2, t, k});
    };
    add(0, 7, 7, 8, 0, 10, 10, 8, 0, 21);
    add(0, 7, 15, 9, 0, 10, 18, 5, 21, 12);
    // Both class pairs point at the same NSAID, so two drugs may share one piece of the class
    // text.
    add(15, 9, 24, 3, 18, 5, 18, 5, 33, 14);
    return list;
}

TEST(InteractionsPage, ListLinksLandOnTheirDetailBlocks)
{
    const InteractionList list = three_interactions();
    PageWriter writer(string_table_text);
    // The writer functions return something that tests true on failure, hence ASSERT_FALSE for
    // success.
    ASSERT_FALSE(write_interactions_page(
        writer, String(u"/generated/QuillstoneAutogenInteract.qsg"), list, w(u"Interactions")));
    std::unique_ptr<RecordDatabase> db = writer.take_database();
    ASSERT_NE(db, nullptr);
    const std::u16string text = page_text(*db);
    EXPECT_EQ(read_be32(&record_bytes(*db, 0)[24]), PageWriter::TYPE_INTERACTIONS_PAGE);

    // Each detail block as it must stand in the page. Drug names are escaped, as <x> shows, while
    // the description goes in as markup with its own tags.
    const std::u16string details[] = {
        filled(5391, {u"419", u"aspirin", u"salicylate", u"warfarin", u"coumarin"})
            + u"<p>Bleeding risk.</p>" + s(5262),
        filled(5391, {u"419", u"aspirin", u"salicylate", u"ibuprofen", u"NSAID"}) + u"Less effect."
            + s(5262),
        filled(5391, {u"419", u"ibuprofen", u"NSAID", u"&lt;x&gt;", u"NSAID"}) + u"Kidney strain."
            + s(5262),
    };
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        // The attribute's opening is 9 characters long and 8 digits follow, so the closing quote
        // must be at 17.
        const size_t link = text.find(u"filepos=\"", from);
        ASSERT_NE(link, std::u16string::npos) << i;
        const std::u16string digits = text.substr(link + 9, 8);
        ASSERT_EQ(text[link + 17], u'"');
        for (char16_t c : digits)
            ASSERT_TRUE(c >= u'0' && c <= u'9') << i;
        // The digits are a decimal position, leading zeros included, and are used directly as an
        // index into the page text.
        const size_t target = std::stoul(std::string(digits.begin(), digits.end()));
        // The block has to begin exactly at the target; a link that is off by a single character
        // fails here.
        EXPECT_EQ(text.substr(target, details[i].size()), details[i]) << i;
        from = link + 1;
    }
    // No link is left after the third, so there is one for each interaction.
    EXPECT_EQ(text.find(u"filepos=\"", from), std::u16string::npos);
    // Only the first 20 characters of this text are looked for; the rest of it is not compared.
    EXPECT_NE(text.find(s(5387).substr(0, 20)), std::u16string::npos);
    EXPECT_EQ(text.substr(text.size() - s(5378).size()), s(5378));
}

TEST(InteractionsPage, WithoutInteractionsItSaysSo)
{
    PageWriter writer(string_table_text);
    ASSERT_FALSE(
        write_interactions_page(writer, String(u"/generated/i.qsg"), InteractionList(), w(u"")));
    std::unique_ptr<RecordDatabase> db = writer.take_database();
    EXPECT_EQ(page_text(*db), s(5261) + s(5263) + s(5377) + s(5378));
    // An empty title is stored as the offset 0xFFFFFFFF, the value that title_of takes for no
    // title.
    EXPECT_EQ(read_be32(&record_bytes(*db, 0)[84]), 0xFFFFFFFFu);
}

// ---- as other readers see the pages ----

using test::palm_pdb_lines;

// Compares the key together with its equals sign, so a longer key with the same beginning does not
// match. A missing key comes back as a text naming it, which then shows in the failed comparison.
std::string field(const std::vector<std::string>& lines, const std::string& key)
{
    for (const std::string& l : lines)
        if (l.compare(0, key.size() + 1, key + "=") == 0)
            return l.substr(key.size() + 1);
    return "<missing " + key + ">";
}

std::string record_hex(const std::vector<std::string>& lines, int i)
{
    // The space after the number keeps record 1 from matching record 10.
    const std::string prefix = "record " + std::to_string(i) + " ";
    for (const std::string& l : lines) {
        const size_t data = l.find(" data=");
        if (l.compare(0, prefix.size(), prefix) == 0 && data != std::string::npos)
            return l.substr(data + 6);
    }
    return "<missing record>";
}

// The page's words as the book reader and the markup reader give them:
// text tokens joined, a space for each space token.
std::u16string page_words(RecordDatabase& db)
{
    BookFileReader reader;
    EXPECT_EQ(reader.open(db, nullptr, 1252, CODEPAGE_UTF16), BOOK_OK);
    HtmlContentDocument content;
    content.attach(&reader, 0);
    EXPECT_TRUE(content.seek(0, false));
    std::u16string words;
    // The limit stops the loop if the end token never comes; a page with more tokens than that
    // would be cut short. Tokens other than spaces and text are skipped.
    for (int i = 0; i < 2000; ++i) {
        const int32_t kind = content.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind == CONTENT_SPACE)
            words += u' ';
        else if (kind == CONTENT_TEXT)
            words.append(content.token_text().chars(), content.token_text().length());
    }
    return words;
}

TEST(GeneratedPagesOutside, TheCartPageIsAPalmDatabaseWithTheExpectedText)
{
    const std::filesystem::path folder = test::scratch_path("cart-page");
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "QuillstoneAutogenCart.qsg").string();
    Cart cart(w(u"basket"));
    cart.add(w(u"Tea & <cake>"), w(u""));
    cart.add(w(u"caf\u00E9 au lait"), w(u""));
    std::unique_ptr<RecordDatabase> db;
    {
        PageWriter writer(string_table_text, false);
        ASSERT_FALSE(write_cart_page(writer, path_from_utf8(path), cart, w(u"My cart")));
        // The database is taken out of the writer and outlives it. It must be saved before the
        // outside reader runs, because that one opens the file by its path.
        db = writer.take_database();
        ASSERT_NE(db, nullptr);
        ASSERT_TRUE(db->save());
    }
    int status = 0;
    const std::vector<std::string> lines = palm_pdb_lines(path, status);
    ASSERT_EQ(status, 0) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(field(lines, "type"), "BOOK");
    EXPECT_EQ(field(lines, "creator"), "QUIL");
    // The count has to agree before the records are compared byte for byte, as hex, with those
    // still in memory.
    ASSERT_EQ(field(lines, "records"), std::to_string(db->record_count()));
    for (uint16_t i = 0; i < db->record_count(); ++i)
        EXPECT_EQ(record_hex(lines, i), test::hex(record_bytes(*db, i))) << i;

    // The project's own readers get the database in memory, not the saved file; the comparison
    // above ties the two together.
    const std::u16string words = page_words(*db);
    EXPECT_NE(words.find(u"2\u00A0item(s)"), std::u16string::npos);
    EXPECT_NE(words.find(u"Compute interactions"), std::u16string::npos);
    // Escaped in the page, the characters must come back from the markup reader as they were
    // typed.
    EXPECT_NE(words.find(u"Tea & <cake>"), std::u16string::npos);
    EXPECT_NE(words.find(u"caf\u00E9 au lait"), std::u16string::npos);
    EXPECT_NE(words.find(u"Delete all"), std::u16string::npos);
    // Reached only if no ASSERT has failed, so after such a failure the scratch folder and its
    // file are left in place.
    std::filesystem::remove_all(folder);
}

TEST(GeneratedPagesOutside, TheInteractionsPageReadsBackWithItsDetails)
{
    const std::filesystem::path folder = test::scratch_path("interactions-page");
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "QuillstoneAutogenInteract.qsg").string();
    std::unique_ptr<RecordDatabase> db;
    {
        PageWriter writer(string_table_text, false);
        // Uses the same three interactions as the link test, so the words looked for below come
        // from the names and classes cut out there.
        ASSERT_FALSE(write_interactions_page(
            writer, path_from_utf8(path), three_interactions(), w(u"Prescription")));
        db = writer.take_database();
        ASSERT_TRUE(db->save());
    }
    int status = 0;
    const std::vector<std::string> lines = palm_pdb_lines(path, status);
    ASSERT_EQ(status, 0) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(field(lines, "type"), "BOOK");
    ASSERT_EQ(field(lines, "records"), std::to_string(db->record_count()));
    for (uint16_t i = 0; i < db->record_count(); ++i)
        EXPECT_EQ(record_hex(lines, i), test::hex(record_bytes(*db, i))) << i;

    const std::u16string words = page_words(*db);
    // The number and the word are joined by a no-break space, which a plain space would not match.
    // On failure up to 60 characters of the page are printed.
    EXPECT_NE(words.find(u"3\u00A0interaction(s)"), std::u16string::npos)
        << std::string(words.begin(), words.begin() + std::min<size_t>(words.size(), 60));
    EXPECT_NE(words.find(u"aspirin (salicylate) - warfarin (coumarin)"), std::u16string::npos);
    // The third pair checks both the shared class and the name <x>, which must read back as text
    // and not vanish as a tag.
    EXPECT_NE(words.find(u"ibuprofen (NSAID) - <x> (NSAID)"), std::u16string::npos);
    EXPECT_NE(words.find(u"Bleeding risk."), std::u16string::npos);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace quil
