// Lists, language tags, sort and search, and the small helpers.
#include "core/text/text_utils.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include <string>
#include <vector>

using namespace quil;
using namespace quil::test;

namespace {

int compare_ints(const void* a, const void* b, void*)
{
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

struct Keyed {
    int key;
    int order;
};

int compare_keyed(const void* a, const void* b, void* calls)
{
    ++*static_cast<int*>(calls);
    int x = static_cast<const Keyed*>(a)->key, y = static_cast<const Keyed*>(b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

TEST(TextUtilsLists, SplitAndJoin)
{
    // clang-format off
    struct Case {
        std::u16string text, sep;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {u"a,b,", u",", {u"a", u"b", u""}},
        {u"abc", u",", {u"abc"}},
        {u",x", u",", {u"", u"x"}},
        {u"a::b::c", u"::", {u"a", u"b", u"c"}},
        {u"aXbxc", u"x", {u"aXb", u"c"}}, // exact case
        {u"", u",", {u""}},
    };
    // clang-format on
    for (const auto& c : cases) {
        StringArray parts;
        split_string(u16(c.text), u16(c.sep), parts);
        ASSERT_EQ(parts.count(), c.pieces.size()) << std::string(c.text.begin(), c.text.end());
        for (uint32_t i = 0; i < parts.count(); ++i)
            EXPECT_EQ(units_of(parts.at(i)), c.pieces[i]);
    }
    StringArray parts;
    split_string(u16(u"a,b,"), u16(u","), parts);
    String joined;
    join_strings(parts, u16(u";"), joined, -1);
    EXPECT_EQ(units_of(joined), u"a;b;");
    EXPECT_EQ(joined.code_page(), CODEPAGE_UTF16);

    // Elements of another page are converted to the output's tag.
    StringArray mixed;
    mixed.reset(2);
    mixed.append(String("\xE9", 1252));
    mixed.append(u16(u"\u20AC"));
    join_strings(mixed, String("+", 1252), joined, 1252);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(joined.data()), joined.byte_length()),
        "\xE9+\x80");

    StringArray none;
    none.reset(0);
    join_strings(none, u16(u","), joined, 65001);
    EXPECT_TRUE(joined.is_empty());
    EXPECT_EQ(joined.code_page(), 65001);
}

TEST(TextUtilsLists, SplitRespectsRangeStart)
{
    String text = u16(u"skip|a|b");
    text.set_range(10, 16); // "a|b"
    StringArray parts;
    split_string(text, u16(u"|"), parts);
    ASSERT_EQ(parts.count(), 2u);
    EXPECT_EQ(units_of(parts.at(0)), u"a");
    EXPECT_EQ(units_of(parts.at(1)), u"b");
}

TEST(TextUtilsLists, LanguageTags)
{
    // clang-format off
    struct Case {
        uint16_t id;
        const char16_t* tag;
    } cases[] = {
        {0x0409, u"en-us"}, {0x0C09, u"en-au"}, {0x2409, nullptr}, {0x0009, u"en"}, {0x0401, u"ar-sa"},
        {0x0000, u"neutral"}, {0x0C01, u"ar-eg"}, {0x0801, u"ar-eg"},
        {0x0411, u"ja"},   // sub-language 1 falls back to 0
        {0x0007, u"de"},   // sub-language 0 falls back to 1
        {0x0836, nullptr}, // sub-language 2: no second round
    };
    // clang-format on
    for (const auto& c : cases) {
        uint32_t length = 77;
        const char16_t* tag = language_tag_from_id(c.id, length);
        if (!c.tag) {
            EXPECT_EQ(tag, nullptr) << std::hex << c.id;
            continue;
        }
        ASSERT_NE(tag, nullptr) << std::hex << c.id;
        EXPECT_EQ(std::u16string(tag, length), c.tag) << std::hex << c.id;
    }
    EXPECT_EQ(language_id_from_tag(u"en-us", 5), 0x0409);
    EXPECT_EQ(language_id_from_tag(u"ar-lb", 5), 0x3001); // the first of two
    EXPECT_EQ(language_id_from_tag(u"az", 2), 0x082C);
    EXPECT_EQ(language_id_from_tag(u"EN-US", 5), 0); // exact case
    EXPECT_EQ(language_id_from_tag(u"en-us", 2), 0x0009); // only "en" is compared
    EXPECT_EQ(LANGUAGE_TAG_TABLE[LANGUAGE_TAG_COUNT].tag, nullptr);
}

TEST(TextUtilsLists, LocalizedFilePath)
{
    namespace fs = std::filesystem;
    fs::path dir;
    dir = fs::temp_directory_path()
        / ("quil_localized_" + std::to_string(reinterpret_cast<uintptr_t>(&dir)));
    fs::create_directories(dir);
    auto touch = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
    touch("help_de.html");
    touch("help_neutral.html");
    touch("help_pt.html");
    const std::string base = dir.string() + "/help_";
    auto templ = u16(std::u16string(base.begin(), base.end()) + u"%L.html");
    String placeholder = u16(u"%L");
    auto found = [&](uint16_t lang, uint16_t sub) {
        String out;
        if (!localized_file_path(templ, placeholder, lang, sub, out))
            return std::u16string(u"-");
        std::u16string s = units_of(out);
        return s.substr(s.rfind(u'/') + 1);
    };
    EXPECT_EQ(found(0x07, 1), u"help_de.html"); // de (0x0407)
    EXPECT_EQ(found(0x07, 2), u"help_de.html"); // de-ch missing, then de
    EXPECT_EQ(found(0x16, 2), u"help_pt.html"); // pt (0x0816)
    EXPECT_EQ(found(0x09, 1), u"help_neutral.html"); // no English file
    fs::remove(dir / "help_neutral.html");
    EXPECT_EQ(found(0x09, 1), u"-");
    fs::remove_all(dir);
}

TEST(TextUtilsLists, BinarySearch)
{
    const int a[] = {1, 3, 7};
    // clang-format off
    struct Case {
        int key;
        uint32_t index;
        bool found;
    } cases[] = {{5, 2, false}, {7, 2, true}, {9, 3, false}, {0, 0, false}, {1, 0, true}, {3, 1, true}, {2, 1, false}};
    for (const auto& c : cases) {
        uint32_t index = 99;
        EXPECT_EQ(binary_search(index, &c.key, a, 3, sizeof(int), compare_ints, nullptr), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    uint32_t index = 5;
    int key = 1;
    EXPECT_FALSE(binary_search(index, &key, a, 0, sizeof(int), compare_ints, nullptr));
    EXPECT_EQ(index, 0u);
    // Every insertion point of a longer array.
    std::vector<int> even;
    for (int i = 0; i < 40; i += 2)
        even.push_back(i);
    for (int k = -1; k <= 40; ++k) {
        binary_search(index, &k, even.data(), uint32_t(even.size()), sizeof(int), compare_ints, nullptr);
        EXPECT_EQ(index, uint32_t(std::max(0, (k + 1) / 2))) << k;
    }
}

TEST(TextUtilsLists, SortsOrderAndStability)
{
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // clang-format on
    for (uint32_t n : {0u, 1u, 2u, 3u, 17u, 300u}) {
        std::vector<Keyed> data(n);
        for (uint32_t i = 0; i < n; ++i)
            data[i] = {int(next() >> 16) % 10, int(i)};
        auto q = data;
        int calls = 0;
        EXPECT_TRUE(quick_sort(q.data(), n, sizeof(Keyed), compare_keyed, &calls));
        for (uint32_t i = 1; i < n; ++i)
            EXPECT_LE(q[i - 1].key, q[i].key);
        auto s = data;
        EXPECT_TRUE(insertion_sort(s.data(), n, sizeof(Keyed), compare_keyed, &calls));
        for (uint32_t i = 1; i < n; ++i) {
            EXPECT_LE(s[i - 1].key, s[i].key);
            if (s[i - 1].key == s[i].key) {
                EXPECT_LT(s[i - 1].order, s[i].order); // stable
            }
        }
    }
    // Sorted, reversed and all-equal inputs (the quick sort's bad cases).
    for (int pattern = 0; pattern < 3; ++pattern) {
        std::vector<int> v(1000);
        for (int i = 0; i < 1000; ++i)
            v[i] = pattern == 0 ? i : pattern == 1 ? 1000 - i : 5;
        EXPECT_TRUE(quick_sort(v.data(), 1000, sizeof(int), compare_ints, nullptr));
        for (int i = 1; i < 1000; ++i)
            EXPECT_LE(v[i - 1], v[i]);
    }
}

TEST(TextUtilsLists, Helpers)
{
    EXPECT_EQ(hex_digit(0), '0');
    EXPECT_EQ(hex_digit(9), '9');
    EXPECT_EQ(hex_digit(10), 'A');
    EXPECT_EQ(hex_digit(15), 'F');
    EXPECT_EQ(hex_digit(16), 0);
    EXPECT_EQ(hex_pair_value('4', '1'), 0x41);
    EXPECT_EQ(hex_pair_value('f', 'F'), 0xFF);
    EXPECT_EQ(hex_pair_value('g', '1'), 0x01);

    const char buf[] = "abcabd";
    EXPECT_EQ(find_bytes(buf, 6, "abd", 3), reinterpret_cast<const uint8_t*>(buf + 3));
    EXPECT_EQ(find_bytes(buf, 6, "abe", 3), nullptr);
    EXPECT_EQ(find_bytes(buf, 2, "abc", 3), nullptr);
    EXPECT_EQ(find_bytes(buf, 5, "abd", 3), nullptr); // stays inside size

    uint8_t fill[11];
    std::memset(fill, 0xEE, sizeof(fill));
    fill_bytes(fill + 1, 0x5A, 9);
    EXPECT_EQ(fill[0], 0xEE);
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(fill[i], 0x5A);
    EXPECT_EQ(fill[10], 0xEE);

    String t;
    yes_no_text(0, t);
    EXPECT_EQ(units_of(t), u"yes");
    yes_no_text(1, t);
    EXPECT_EQ(units_of(t), u"no");
    yes_no_text(7, t);
    EXPECT_EQ(units_of(t), u"unknown");
    EXPECT_EQ(parse_yes_no(u16(u"YES")), 0);
    EXPECT_EQ(parse_yes_no(String("No", 1252)), 1);
    EXPECT_EQ(parse_yes_no(u16(u"maybe")), 2);
    EXPECT_EQ(parse_yes_no(u16(u"")), 2);
}
