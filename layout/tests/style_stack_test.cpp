// The open-element stack: record layout, push/pop, walking and look-ups,
// copies and the styles' counted links, the saved form read back as
// untrusted input, and styles computed again from restored records.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/containers/byte_stream.h"
#include "core/text/string.h"
#include "layout/style_stack.h"
#include "markup/attribute_value.h"

namespace quil {
namespace {

constexpr uint16_t TAG_DIV = 20, TAG_TABLE = 30, TAG_TD = 31, TAG_IMG = 50;

// An element whose tag, flags, position and attributes a test sets by hand. The two look-ups by id
// refuse whatever is asked, so an attribute that lands in a record can only have come through
// attribute_count and attribute_at.
struct FakeElement : ElementSource {
    uint16_t tag = TAG_DIV;
    bool end = false, ignore = false;
    uint32_t position = 0;
    std::vector<std::pair<uint16_t, std::u16string>> attributes;

    FakeElement(uint16_t t, uint32_t pos, std::vector<std::pair<uint16_t, std::u16string>> a = {})
        : tag(t)
        , position(pos)
        , attributes(std::move(a))
    {
    }
    bool position_word(uint32_t& w) override
    {
        w = position;
        return true;
    }
    uint16_t tag_id(bool& e, bool& i) override
    {
        e = end;
        i = ignore;
        return tag;
    }
    uint32_t attribute_count() override { return uint32_t(attributes.size()); }
    bool attribute_at(uint32_t index, uint16_t& id, SharedWString& text) override
    {
        // The index isn't checked: a caller must stay below attribute_count, or this reads past
        // the vector.
        id = attributes[index].first;
        text = SharedWString(
            attributes[index].second.data(), uint32_t(attributes[index].second.size()));
        return true;
    }
    bool find_text_attribute(uint16_t, SharedWString&) override { return false; }
    bool find_value_attribute(uint16_t, uint32_t&) override { return false; }
};

std::vector<uint32_t> words(const StyleStack& s)
{
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i < s.word_count(); ++i)
        w.push_back(s.word_at(i));
    return w;
}

std::u16string text(const SharedWString& s)
{
    // chars() may be null, and then the literal gives the constructor a real pointer. It has no
    // characters to copy, so a null has to come with length 0.
    return std::u16string(s.chars() ? s.chars() : u"", s.length());
}

// Builds the word that opens and closes a record: tag in the low 16 bits, length in words in the
// next 8, number of texts in the top 8. For example header(TAG_DIV, 3, 0) is 20 | 3 << 16 =
// 0x00030014. Nothing is masked, so a length above 255 would spill into the text count.
uint32_t header(uint16_t tag, uint32_t length, uint32_t strings)
{
    return tag | length << 16 | strings << 24;
}

std::vector<uint8_t> bytes_of(const ByteStream& s)
{
    std::vector<uint8_t> b(s.length());
    for (uint32_t i = 0; i < s.length(); ++i)
        b[i] = *s.bytes().at(i);
    return b;
}

ByteStream stream_of(const std::vector<uint8_t>& b)
{
    ByteStream s;
    if (!b.empty())
        s.write(b.data(), uint32_t(b.size()));
    return s;
}

// Overwrites four bytes in place, high byte first: 1252 (0x04E4) becomes 00 00 04 E4. The vector
// doesn't grow, so at + 4 must not pass its size.
void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = uint8_t(v >> (24 - 8 * k));
}

TEST(StyleStack, RecordLayout)
{
    StyleStack stack;
    LayoutStyle state;
    FakeElement img(TAG_IMG, 0x1234,
        {{ATTR_SRC, u"a.gif"}, {ATTR_WIDTH, u"50%"}, {ATTR_HEIGHT, u"12px"}, {ATTR_CLASS, u"x"}});
    ASSERT_TRUE(stack.push_element(img, state));
    // Six words: header, position, one for SRC, two for WIDTH and the header again. A text's word
    // has its pool index in the upper half, here 0; a value has 0xFFFF there and the value itself
    // in the next word. HEIGHT and CLASS leave no word at all.
    uint32_t h = header(TAG_IMG, 6, 1);
    EXPECT_EQ(words(stack),
        (std::vector<uint32_t> {
            h, 0x1234, ATTR_SRC | 0u << 16, ATTR_WIDTH | 0xFFFFu << 16, 50 | VALUE_PERCENT, h}));
    ASSERT_EQ(stack.string_count(), 1u);
    EXPECT_EQ(text(stack.string_at(0)), u"a.gif");
    EXPECT_EQ(stack.record_count(), 1u);

    // No attributes: the smallest record.
    FakeElement div(TAG_DIV, 7);
    ASSERT_TRUE(stack.push_element(div, state));
    EXPECT_EQ(stack.word_count(), 9u);
    EXPECT_EQ(stack.word_at(6), header(TAG_DIV, 3, 0));
    EXPECT_FALSE(stack.has_attributes(6));
    EXPECT_EQ(stack.attribute_count(6), 0u);
}

TEST(StyleStack, IgnoredAndEndTags)
{
    StyleStack stack;
    LayoutStyle state;
    FakeElement a(TAG_DIV, 1), b(TAG_TD, 2);
    ASSERT_TRUE(stack.push_element(a, state));
    b.ignore = true;
    EXPECT_TRUE(stack.push_element(b, state));
    EXPECT_EQ(stack.record_count(), 1u);
    // An end tag closes the top record whatever its tag.
    b.ignore = false;
    b.end = true;
    EXPECT_TRUE(stack.push_element(b, state));
    EXPECT_EQ(stack.record_count(), 0u);
    EXPECT_TRUE(stack.push_element(b, state)); // on an empty stack: nothing
    EXPECT_EQ(stack.word_count(), 0u);
}

TEST(StyleStack, PopLeavesLowerRecordAndItsStrings)
{
    StyleStack stack;
    LayoutStyle state;
    FakeElement a(TAG_DIV, 1, {{ATTR_ID, u"outer"}});
    FakeElement b(TAG_TD, 2, {{ATTR_ID, u"inner"}, {ATTR_SRC, u"s"}, {ATTR_BORDER, u"2"}});
    ASSERT_TRUE(stack.push_element(a, state));
    std::vector<uint32_t> only_a = words(stack);
    ASSERT_TRUE(stack.push_element(b, state));
    // One text from the outer element and two from the inner, as BORDER is a value and takes no
    // place in the pool. Popping the inner record must take its two texts off the end and leave
    // "outer" at index 0, where the outer record's word still points.
    EXPECT_EQ(stack.string_count(), 3u);
    stack.pop_element();
    EXPECT_EQ(words(stack), only_a);
    ASSERT_EQ(stack.string_count(), 1u);
    EXPECT_EQ(text(stack.string_at(0)), u"outer");
    stack.pop_element();
    stack.pop_element(); // empty: nothing happens
    EXPECT_EQ(stack.record_count(), 0u);
    EXPECT_EQ(stack.string_count(), 0u);
}

TEST(StyleStack, AttributeLimit)
{
    StyleStack stack;
    LayoutStyle state;
    // Each BORDER takes two words, so 126 of them with header, position and trailer make 2 * 126 +
    // 3 = 255, the most an 8-bit length can hold. Repeats of one attribute are stored separately.
    std::vector<std::pair<uint16_t, std::u16string>> many(126, {ATTR_BORDER, u"1"});
    FakeElement ok(TAG_DIV, 1, many);
    ASSERT_TRUE(stack.push_element(ok, state));
    EXPECT_EQ(stack.record_length(0), 255u);
    many.push_back({ATTR_BORDER, u"1"});
    FakeElement too_many(TAG_DIV, 2, many);
    // One more attribute would need 257 words. The push has to fail without leaving part of a
    // record behind, hence the copy taken before it.
    std::vector<uint32_t> before = words(stack);
    EXPECT_FALSE(stack.push_element(too_many, state));
    EXPECT_EQ(words(stack), before);
    EXPECT_EQ(stack.record_count(), 1u);
}

// div > table(border 1) > td(id c1) > table(border 2, src t) > td
struct Nested : ::testing::Test {
    StyleStack stack;
    LayoutStyle states[5];
    // The five records take 3, 5, 4, 8 and 3 words, so they start at words 0, 3, 8, 12 and 20 and
    // the stack is 23 words long. The pool holds "c1" and "t" in that order. Offsets in the damage
    // test rest on this, so a change to the elements shifts them.
    std::vector<FakeElement> elements {{TAG_DIV, 10}, {TAG_TABLE, 11, {{ATTR_BORDER, u"1"}}},
        {TAG_TD, 12, {{ATTR_ID, u"c1"}}},
        {TAG_TABLE, 13, {{ATTR_BORDER, u"2"}, {ATTR_SRC, u"t"}, {ATTR_WIDTH, u"3em"}}},
        {TAG_TD, 14}};
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i) {
            states[i].cell_background = Colour(uint32_t(100 + i));
            ASSERT_TRUE(stack.push_element(elements[size_t(i)], states[i]));
        }
    }
};

TEST_F(Nested, WalkingBothWays)
{
    ASSERT_EQ(stack.record_count(), 5u);
    std::vector<uint32_t> down, up;
    for (uint32_t n = 0; n < 5; ++n)
        down.push_back(uint32_t(stack.record_from_top(n)));
    EXPECT_EQ(stack.record_from_top(5), -1);
    EXPECT_EQ(stack.tag_id_at(down[0]), TAG_TD);
    EXPECT_EQ(stack.position_at(down[0]), 14u);
    EXPECT_EQ(down[4], 0u);
    uint32_t s = 0;
    up.push_back(s);
    while (stack.next_record(s, s))
        up.push_back(s);
    EXPECT_EQ(std::vector<uint32_t>(down.rbegin(), down.rend()), up);
    s = down[0];
    uint32_t steps = 0;
    // The same variable goes in and comes out, so the last, failing call has to leave it alone: s
    // is still 0 afterwards.
    while (stack.previous_record(s, s))
        ++steps;
    EXPECT_EQ(steps, 4u);
    EXPECT_EQ(s, 0u);
}

TEST_F(Nested, FindTag)
{
    // The flag picks the end from which the search starts: true gives the table nearest the top
    // (position 13), false the one nearest the bottom (position 11).
    int32_t inner = stack.find_tag(TAG_TABLE, true);
    int32_t outer = stack.find_tag(TAG_TABLE, false);
    ASSERT_GE(inner, 0);
    ASSERT_GE(outer, 0);
    EXPECT_EQ(stack.position_at(uint32_t(inner)), 13u);
    EXPECT_EQ(stack.position_at(uint32_t(outer)), 11u);
    // 0 is a hit, the bottom record, and -1 a miss, so a result has to be tested by its sign and
    // not as a truth value.
    EXPECT_EQ(stack.find_tag(TAG_DIV, true), 0);
    EXPECT_EQ(stack.find_tag(TAG_IMG, true), -1);
    EXPECT_EQ(stack.find_tag(TAG_IMG, false), -1);
    StyleStack empty;
    EXPECT_EQ(empty.find_tag(TAG_DIV, true), -1);
    EXPECT_EQ(empty.find_tag(TAG_DIV, false), -1);
}

TEST_F(Nested, AttributeLookups)
{
    uint32_t t = uint32_t(stack.find_tag(TAG_TABLE, true));
    EXPECT_TRUE(stack.has_attributes(t));
    EXPECT_EQ(stack.attribute_count(t), 3u);
    uint32_t value = 0;
    EXPECT_TRUE(stack.find_value(t, ATTR_BORDER, value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(stack.find_value(t, ATTR_WIDTH, value));
    EXPECT_EQ(value, 3 | VALUE_EM);
    EXPECT_FALSE(stack.find_value(t, ATTR_SRC, value)); // a text, not a value
    SharedWString found;
    EXPECT_TRUE(stack.find_text(t, ATTR_SRC, found));
    EXPECT_EQ(text(found), u"t");
    EXPECT_FALSE(stack.find_text(t, ATTR_BORDER, found));
    uint32_t td = uint32_t(stack.find_tag(TAG_TD, false));
    EXPECT_TRUE(stack.find_text(td, ATTR_ID, found));
    EXPECT_EQ(text(found), u"c1");
    EXPECT_FALSE(stack.find_value(0, ATTR_BORDER, value)); // div: no attributes
    EXPECT_FALSE(stack.find_text(0, ATTR_ID, found));

    // Stepping: 2 words for a value, 1 for a text.
    uint32_t c = stack.first_attribute(t);
    EXPECT_TRUE(stack.advance_attribute(t, c));
    // The first attribute follows header and position at t + 2. BORDER moves c on to t + 4, SRC to
    // t + 5, and there WIDTH fills the last two words before the trailer at t + 7.
    EXPECT_EQ(c, t + 4);
    EXPECT_TRUE(stack.advance_attribute(t, c));
    EXPECT_EQ(c, t + 5);
    EXPECT_FALSE(stack.advance_attribute(t, c));
}

TEST_F(Nested, StatesFromTopAndCursor)
{
    for (uint32_t n = 0; n < 5; ++n) {
        ASSERT_NE(stack.from_top(n), nullptr);
        EXPECT_EQ(stack.from_top(n)->cell_background.value, 104 - n);
    }
    EXPECT_EQ(stack.from_top(5), nullptr);

    ElementCursor cursor(stack);
    cursor.set_record(stack.find_tag(TAG_TABLE, true));
    bool end = true, ignore = true;
    EXPECT_EQ(cursor.tag_id(end, ignore), TAG_TABLE);
    EXPECT_FALSE(end);
    EXPECT_FALSE(ignore);
    EXPECT_EQ(cursor.attribute_count(), 3u);
    uint16_t id;
    SharedWString t;
    EXPECT_FALSE(cursor.attribute_at(0, id, t));
    uint32_t v = 0;
    EXPECT_TRUE(cursor.find_value_attribute(ATTR_BORDER, v));
    EXPECT_EQ(v, 2u);
    EXPECT_TRUE(cursor.find_text_attribute(ATTR_SRC, t));
    EXPECT_EQ(text(t), u"t");
    EXPECT_TRUE(cursor.position_word(v));
    EXPECT_EQ(v, 13u);
    // -1 is what find_tag returns for a miss, so such a result can be handed over as it is; the
    // cursor then acts as an element with no attributes and no position.
    cursor.set_record(-1);
    EXPECT_EQ(cursor.attribute_count(), 0u);
    EXPECT_FALSE(cursor.find_value_attribute(ATTR_BORDER, v));
    EXPECT_FALSE(cursor.position_word(v));
}

TEST(StyleStack, CountedLinksCopyTakeClear)
{
    LinkActionRef action = make_counted<LinkAction>();
    ASSERT_TRUE(action);
    {
        LayoutStyle state;
        state.text.link = action; // the test's hold and the state's
        StyleStack stack;
        FakeElement a(TAG_DIV, 1, {{ATTR_ID, u"x"}});
        ASSERT_TRUE(stack.push_element(a, state));
        ASSERT_TRUE(stack.push_element(a, state));
        // One hold each for the test, the state and the two pushed records make 4. A pop gives one
        // back, and copying the remaining record adds one.
        EXPECT_EQ(action->references(), 4);
        stack.pop_element();
        EXPECT_EQ(action->references(), 3);

        StyleStack copy;
        ASSERT_TRUE(copy.copy_from(stack));
        EXPECT_EQ(action->references(), 4);
        EXPECT_EQ(words(copy), words(stack));
        EXPECT_TRUE(copy.string_at(0).same_buffer(stack.string_at(0)));

        StyleStack moved;
        // take moves the records over, so the count stays at 4 and the source ends up empty
        // instead of keeping a second hold.
        moved.take(copy);
        EXPECT_EQ(copy.record_count(), 0u);
        EXPECT_EQ(copy.word_count(), 0u);
        EXPECT_EQ(moved.record_count(), 1u);
        EXPECT_EQ(action->references(), 4);
        moved.clear();
        EXPECT_EQ(action->references(), 3);
        EXPECT_EQ(moved.string_count(), 0u);
    }
    // Every hold the stacks and the state took went back.
    EXPECT_EQ(action->references(), 1);
}

TEST(StyleStackSaved, EmptyStack)
{
    StyleStack stack;
    ByteStream out;
    ASSERT_TRUE(stack.serialize(out));
    // Four big-endian words: word count, text count, size of the texts in bytes and code page. The
    // page is written even when no texts follow.
    EXPECT_EQ(bytes_of(out),
        (std::vector<uint8_t> {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFD, 0xEA}));
    StyleStack back;
    StyleContext context;
    EXPECT_TRUE(back.deserialize(out, context));
    EXPECT_EQ(back.record_count(), 0u);
    EXPECT_EQ(back.word_count(), 0u);
}

// Rebuilt styles: the parent's marker word times 1000 plus the record's tag.
bool add_tag(
    ElementSource& element, const StyleContext&, const LayoutStyle& parent, LayoutStyle& out)
{
    out = parent;
    // Each marker is built on its parent's, so a wrong parent or order shows in the result: from 7
    // the div gets 7020 and the outer table 7020030. A third step would be 7020030031, more than
    // 32 bits hold; the test compares the first two.
    out.cell_background = Colour(parent.cell_background.value * 1000 + element.tag_code());
    return true;
}

TEST_F(Nested, SavedRoundTrip)
{
    ByteStream out;
    out.write_u8(0xAA); // the stack follows other fields of a saved view
    out.pad_to(4);
    ASSERT_TRUE(stack.serialize(out));
    std::vector<uint8_t> b = bytes_of(out);
    // Big-endian: the word count, then the first header.
    uint32_t n = stack.word_count();
    EXPECT_EQ(b[4], uint8_t(n >> 24));
    EXPECT_EQ(b[7], uint8_t(n));
    uint32_t h = stack.word_at(0);
    EXPECT_EQ(b[8], uint8_t(h >> 24));
    EXPECT_EQ(b[11], uint8_t(h));
    // Texts "c1", "t": 6 bytes, padded to 8, then two lengths.
    size_t counts = 8 + size_t(n) * 4;
    EXPECT_EQ(b[counts + 3], 2);
    EXPECT_EQ(b[counts + 7], 6);
    EXPECT_EQ(b[counts + 12], 0);
    EXPECT_EQ(b[counts + 13], u'c');
    EXPECT_EQ(b.size(), counts + 12 + 8 + 8);

    // Reading starts at byte 4, past the marker and its padding; from 0 the 0xAA would be taken as
    // the top byte of the word count.
    out.set_cursor(4);
    StyleStack back;
    StyleContext context;
    context.initial.cell_background = Colour(7);
    ASSERT_TRUE(back.deserialize(out, context, add_tag));
    EXPECT_EQ(words(back), words(stack));
    ASSERT_EQ(back.string_count(), 2u);
    EXPECT_EQ(text(back.string_at(0)), u"c1");
    EXPECT_EQ(text(back.string_at(1)), u"t");
    EXPECT_TRUE(back.string_at(0).same_buffer(back.string_at(1)));
    ASSERT_EQ(back.record_count(), 5u);
    EXPECT_EQ(back.from_top(4)->cell_background.value, 7u * 1000 + TAG_DIV);
    EXPECT_EQ(back.from_top(3)->cell_background.value, (7u * 1000 + TAG_DIV) * 1000 + TAG_TABLE);
    SharedWString t;
    EXPECT_TRUE(back.find_text(uint32_t(back.find_tag(TAG_TABLE, true)), ATTR_SRC, t));
    EXPECT_EQ(text(t), u"t");
    // The restored stack pops like a pushed one.
    back.pop_element();
    back.pop_element();
    // The first pop takes the top td, which has no texts, the second the inner table with "t";
    // "c1" belongs to a record that is still open.
    EXPECT_EQ(back.string_count(), 1u);
    EXPECT_EQ(back.record_count(), 3u);
}

TEST_F(Nested, DamagedSavedForms)
{
    ByteStream out;
    ASSERT_TRUE(stack.serialize(out));
    const std::vector<uint8_t> good = bytes_of(out);
    const size_t words_at = 4, n = stack.word_count();
    const size_t counts = 4 + n * 4;
    StyleContext context;

    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Each entry replaces one word of a good form. Word 2 is the div's trailer, which must equal
    // its header; word 10 is the td's ID, whose index must be 0 because no text comes before it;
    // the last four bytes are the length of "t". A record needs at least 3 words, which rules out
    // 2, and 200 passes the 23 there are.
    const Damage damages[] = {
        {"code page", counts + 8, CODEPAGE_UTF8},
        {"word count past the end", 0, 0x7FFFFFFF},
        {"word count one more", 0, uint32_t(n + 1)},
        {"record length 2", words_at, header(TAG_DIV, 2, 0)},
        {"record length past the words", words_at, header(TAG_DIV, 200, 0)},
        {"trailer differs", words_at + 8, header(TAG_DIV, 3, 1)},
        {"string count one more", counts, 3},
        {"string count one less", counts, 1},
        {"odd text size", counts + 4, 5},
        {"text size past the end", counts + 4, 0x7FFFFFF0},
        {"string length past the text", good.size() - 4, 100},
        {"pool index out of order", words_at + 10 * 4, ATTR_ID | 1u << 16},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> b = good;
        put_be32(b, d.at, d.value);
        ByteStream in = stream_of(b);
        StyleStack back;
        FakeElement a(TAG_DIV, 1);
        // The target isn't empty beforehand, so the checks below also prove that a failed read
        // drops the old contents and not only what it had begun to build.
        ASSERT_TRUE(back.push_element(a, context.initial));
        EXPECT_FALSE(back.deserialize(in, context)) << d.what;
        EXPECT_EQ(back.record_count(), 0u) << d.what;
        EXPECT_EQ(back.word_count(), 0u) << d.what;
        EXPECT_EQ(back.string_count(), 0u) << d.what;
    }
    // Every truncation fails cleanly.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        ByteStream in = stream_of(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
        StyleStack back;
        EXPECT_FALSE(back.deserialize(in, context)) << cut;
        EXPECT_EQ(back.record_count(), 0u);
    }
}

TEST(StyleStackSaved, CodePageMattersOnlyWithStrings)
{
    std::vector<uint8_t> b(16, 0);
    // Sixteen bytes: no words, no texts, a text size of 0, and the code page at offset 12. With no
    // texts to decode 1252 is accepted, while the damage test, whose stack has two texts, expects
    // a changed page to be refused.
    put_be32(b, 12, 1252);
    ByteStream in = stream_of(b);
    StyleStack back;
    StyleContext context;
    EXPECT_TRUE(back.deserialize(in, context));
}

} // namespace
} // namespace quil
