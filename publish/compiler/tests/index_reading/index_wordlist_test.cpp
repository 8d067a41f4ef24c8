// Dictionaries built by the index writer from the system word lists, in
// 1252 and in UTF-8: every word is found, and prefix searches return the
// entries a reference sort of the same list gives, in order.
#include "bookfile/open_record_database.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/collation.h"
#include "publish/compiler/index_writer.h"
#include "testsupport/file_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quil {
namespace {

// The UTF-16 units of UTF-8 bytes; counts only, when out is null.
uint32_t utf16_units(const char* bytes, uint32_t length, char16_t* out)
{
    uint32_t units = 0;
    for (uint32_t at = 0; at < length;) {
        // An ASCII byte is its own unit, as the decoder and encoder give it.
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            if (out)
                out[units] = char16_t(static_cast<unsigned char>(bytes[at]));
            ++units;
            ++at;
            continue;
        }
        uint32_t cp = 0;
        at += utf8_decode(reinterpret_cast<const uint8_t*>(bytes) + at, length - at, cp);
        char16_t pair[2];
        uint32_t n = utf16_encode(cp, pair);
        if (out)
            std::copy(pair, pair + n, out + units);
        units += n;
    }
    return units;
}

std::vector<std::u16string> read_words(const char* path)
{
    // Each line's length is counted first; only the lines taken are
    // converted.
    const std::string text = test::file_text(path);
    std::vector<std::pair<uint32_t, uint32_t>> lines; // start and length of each word
    std::vector<uint32_t> units; // and its UTF-16 length
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const uint32_t n = utf16_units(text.data() + start, uint32_t(end - start), nullptr);
        if (n != 0 && n < 60) {
            lines.emplace_back(uint32_t(start), uint32_t(end - start));
            units.push_back(n);
        }
        start = end + 1;
    }
    // A fixed stride keeps every list near 110,000 words (accents and
    // ligatures spread through it), so the check stays quick.
    const size_t wanted = 110000;
    std::vector<size_t> taken;
    if (lines.size() > wanted * 3 / 2) {
        double step = double(lines.size()) / double(wanted);
        for (double at = 0; size_t(at) < lines.size(); at += step)
            taken.push_back(size_t(at));
    } else {
        for (size_t i = 0; i < lines.size(); ++i)
            taken.push_back(i);
    }
    std::vector<std::u16string> words(taken.size());
    for (size_t k = 0; k < taken.size(); ++k) {
        const auto [start, length] = lines[taken[k]];
        words[k].resize(units[taken[k]]);
        (void)utf16_units(text.data() + start, length, words[k].data());
    }
    return words;
}

// Unit by unit, so a surrogate is encoded on its own. Written through a
// pointer into room for three bytes a unit; ASCII units are their own bytes.
std::string utf8_of(const std::u16string& w)
{
    std::string out(w.size() * 3, '\0');
    auto* at = reinterpret_cast<uint8_t*>(out.data());
    for (char16_t c : w)
        if (c < 0x80)
            *at++ = uint8_t(c);
        else
            at += utf8_encode(c, at);
    out.resize(size_t(at - reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

struct Built {
    std::unique_ptr<RecordDatabase> db;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ~Built() { table.reset(); }
};

void check_list(const char* path, bool utf8)
{
    std::vector<std::u16string> words = read_words(path);
    if (words.size() < 1000)
        GTEST_FAIL() << path << " is missing (Debian word-list packages; scripts/install-deps.sh)";
    Built b;
    b.db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    IndexRecordWriter writer(utf8 ? CODEPAGE_UTF8 : 1252, 0x409);
    std::vector<std::u16string> kept;
    for (const std::u16string& w : words) {
        std::string bytes;
        if (utf8) {
            bytes = utf8_of(w);
        } else {
            bool ok = true;
            for (char16_t c : w) {
                uint8_t x = unicode_to_cp1252_strict(c, 0);
                ok = ok && x != 0;
                bytes.push_back(char(x));
            }
            if (!ok)
                continue;
        }
        kept.push_back(w);
        ASSERT_FALSE(writer.add_entry(reinterpret_cast<const uint8_t*>(bytes.data()),
            uint32_t(bytes.size()), false, nullptr, 0, nullptr));
    }
    ASSERT_GE(kept.size(), 50000u);
    ASSERT_GE(writer.write(*b.db), 0) << writer.status().error();
    ASSERT_FALSE(b.table->open_index(b.db.get(), 0));

    // Every word is found by exact search.
    for (const std::u16string& w : kept) {
        IndexPosition p;
        ASSERT_TRUE(b.table->search_key(w.data(), uint32_t(w.size()), p, true)) << utf8_of(w);
    }

    // Reference: the table form of each word, first of each collation class
    // kept (the writer merges equal keys), sorted by the same collation.
    KeyCollation c = b.table->collation();
    struct Ref {
        std::vector<uint8_t> form;
        std::u16string word;
    };
    std::vector<Ref> refs;
    for (const std::u16string& w : kept) {
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(w.data()),
            reinterpret_cast<const uint8_t*>(w.data()) + 2 * w.size());
        if (!utf8) {
            bytes.clear();
            for (char16_t ch : w)
                bytes.push_back(unicode_to_cp1252_strict(ch, 0));
        }
        refs.push_back({b.table->to_table_form(
                            bytes.data(), uint32_t(bytes.size()), utf8 ? CODEPAGE_UTF16 : 1252),
            w});
    }
    auto less = [&](const Ref& x, const Ref& y) {
        return compare_keys(x.form.data(), uint32_t(x.form.size()), y.form.data(),
                   uint32_t(y.form.size()), c, 0)
            < 0;
    };
    // Sorted through their numbers, so that the sort moves no entries.
    std::vector<uint32_t> order(refs.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(
        order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return less(refs[x], refs[y]); });
    order.erase(std::unique(order.begin(), order.end(),
                    [&](uint32_t x, uint32_t y) {
                        return !less(refs[x], refs[y]) && !less(refs[y], refs[x]);
                    }),
        order.end());
    std::vector<Ref> sorted;
    sorted.reserve(order.size());
    for (uint32_t i : order)
        sorted.push_back(std::move(refs[i]));
    refs.swap(sorted);
    EXPECT_EQ(refs.size(), b.table->header().total_entries);

    for (size_t i = 0; i < kept.size(); i += kept.size() / 12) {
        for (size_t len : {size_t(1), size_t(3)}) {
            std::u16string prefix = kept[i].substr(0, len);
            IndexPosition p;
            bool found = b.table->search_prefix(prefix.data(), uint32_t(prefix.size()), p);
            // Expected run: reference entries equal to the prefix within its length.
            std::vector<uint8_t> pbytes;
            if (utf8) {
                pbytes.assign(reinterpret_cast<const uint8_t*>(prefix.data()),
                    reinterpret_cast<const uint8_t*>(prefix.data()) + 2 * prefix.size());
            } else {
                for (char16_t ch : prefix)
                    pbytes.push_back(unicode_to_cp1252_strict(ch, 0));
            }
            std::vector<uint8_t> pform = b.table->to_table_form(
                pbytes.data(), uint32_t(pbytes.size()), utf8 ? CODEPAGE_UTF16 : 1252);
            uint32_t limit = 0;
            uint32_t width = c.ordt_keys && !c.ordt_one_byte ? 2 : 1;
            for (size_t k = 0; k + width <= pform.size(); k += width) {
                uint32_t code = width == 1 ? pform[k] : uint32_t(pform[k] << 8 | pform[k + 1]);
                uint32_t weight = c.ordt_keys
                    ? (code < c.ordt_count
                            ? (c.ordt_one_byte ? c.ordt_weights[code]
                                               : uint32_t(c.ordt_weights[2 * code] << 8
                                                   | c.ordt_weights[2 * code + 1]))
                            : code)
                    : (c.collation_table ? c.collation_table[code] : code);
                limit += weight != 0;
            }
            limit *= width;
            std::vector<std::u16string> expected;
            for (const Ref& r : refs)
                if (limit
                    && compare_keys(pform.data(), uint32_t(pform.size()), r.form.data(),
                           uint32_t(r.form.size()), c, limit)
                        == 0)
                    expected.push_back(r.word);
            std::vector<std::u16string> got;
            if (found) {
                for (;;) {
                    uint32_t el = 0;
                    const uint8_t* ek = b.table->entry_key_bytes(p.record, p.entry, el);
                    if (!ek
                        || compare_keys(pform.data(), uint32_t(pform.size()), ek, el, c, limit)
                            != 0)
                        break;
                    SharedWString text;
                    b.table->key_text(p, text);
                    got.emplace_back(text.chars(), text.length());
                    if (b.table->move_position(p, 1) != 0)
                        break;
                }
            }
            ASSERT_EQ(got, expected) << utf8_of(prefix);
        }
    }
}

class WordList : public ::testing::TestWithParam<std::pair<const char*, bool>> { };

TEST_P(WordList, ExactAndPrefixSearches)
{
    check_list(GetParam().first, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Dictionaries, WordList,
    ::testing::Values(std::make_pair("/usr/share/dict/american-english", false),
        std::make_pair("/usr/share/dict/american-english", true),
        std::make_pair("/usr/share/dict/british-english", false),
        std::make_pair("/usr/share/dict/french", false),
        std::make_pair("/usr/share/dict/french", true),
        std::make_pair("/usr/share/dict/ngerman", false),
        std::make_pair("/usr/share/dict/ngerman", true),
        std::make_pair("/usr/share/dict/spanish", false),
        std::make_pair("/usr/share/dict/spanish", true)));

} // namespace
} // namespace quil
