// Inflection tables: the rule interpreter, the ending search (kind 1), the
// rule search (kind 2), inflecting a headword by a rule, and base forms
// through linked entries with the stem search of ideographic words.
#include "database/inflection_rules.h"

#include "core/base/byte_order.h"
#include "core/containers/sorted_index.h"
#include "core/text/code_page.h"
#include "database/book_database.h"
#include "database/rule_index.h"

#include <algorithm>
#include <cstring>

namespace quil {

// Reads all numbers of one tag from the entry the reader stands on, in whole groups only.
// per_group is written only on success, so a default the caller put there survives an absent tag.
bool read_tag_numbers(
    IndexEntryReader& reader, uint8_t tag, std::vector<uint32_t>& out, uint32_t* per_group)
{
    out.clear();
    uint32_t length = 0, group = 0;
    if (reader.find_tag(tag, length, group) || length == 0 || group == 0)
        return false;
    uint32_t n = reader.count_groups(length, group) * group;
    out.resize(n);
    if (n && reader.read_values(out.data(), n, false))
        return false;
    if (per_group)
        *per_group = group;
    return n > 0;
}

bool list_contains(const PositionList& list, const IndexPosition& position)
{
    for (uint32_t i = 0; i < list.count(); ++i)
        if (list[i] == position)
            return true;
    return false;
}

// For a table not in UTF-8, each unit becomes one Windows-1252 byte, with '?' for characters that
// page lacks.
std::vector<uint8_t> text_to_key_bytes(const char16_t* text, uint32_t units, bool utf8)
{
    // Written through a pointer into the buffer sized for the longest
    // result (three bytes a unit; a pair of units takes four): an append per
    // byte costs a call each where lookups run unoptimised.
    std::vector<uint8_t> bytes(size_t(units) * (utf8 ? 3 : 1));
    uint8_t* out = bytes.data();
    for (uint32_t i = 0; i < units; ++i) {
        if (!utf8) {
            *out++ = unicode_to_cp1252(text[i], '?');
            continue;
        }
        uint32_t cp = text[i];
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. An unpaired surrogate is encoded as it stands.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00
            && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out += utf8_encode(cp, out);
    }
    bytes.resize(size_t(out - bytes.data()));
    return bytes;
}

namespace {

// find_tag succeeds for any tag the table describes, so the length decides whether this entry has
// it.
bool has_tag(IndexEntryReader& reader, uint8_t tag)
{
    uint32_t length = 0, group = 0;
    return !reader.find_tag(tag, length, group) && length > 0;
}

// Kana (0x3040 to 0x30FF) fall between the first two ranges and are not ideographs, which the stem
// search in find_base_forms relies on.
bool is_ideograph(char16_t c)
{
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3400 && c <= 0x9FAF)
        || (c >= 0xF900 && c <= 0xFAFF);
}

} // namespace

namespace {

// Compares raw bytes and ignores any collation, so it suits only plain byte keys.
uint32_t common_prefix(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb)
{
    uint32_t n = 0;
    while (n < la && n < lb && a[n] == b[n])
        ++n;
    return n;
}

// Lower bound of a key already in the table's form: the first entry not
// below it under the table's collation, and whether that entry is equal.
IndexPosition lower_bound_form(
    BookDatabase& table, const uint8_t* key, uint32_t length, bool& equal)
{
    equal = false;
    const IndexRecordView& header = table.header();
    const KeyCollation collation = table.collation();
    // Serves both levels: the header's keys, where entry d bounds data record d + 1 from above,
    // and the keys of one data record. An unreadable key counts as not below, which moves the
    // search toward the front.
    auto lower = [&](const IndexRecordView& view) {
        uint32_t lo = 0, hi = view.entry_count;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            uint32_t el = 0;
            const uint8_t* ek = view.entry_key(mid, el);
            if (ek && compare_keys(key, length, ek, el, collation, 0) > 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    // Candidates of one word lie close together: when the key falls inside
    // the data record already loaded (above its first key, not above its
    // last), the header search is skipped.
    const IndexRecordView& loaded = table.data_view();
    int32_t n = table.loaded_record();
    uint32_t d = header.entry_count;
    if (n >= 1 && uint32_t(n) <= header.entry_count && loaded.entry_count > 0) {
        uint32_t fl = 0, ll = 0;
        const uint8_t* first = loaded.entry_key(0, fl);
        const uint8_t* last = loaded.entry_key(loaded.entry_count - 1, ll);
        // The key must be strictly above the first one: if it equalled it, equal entries could
        // already stand at the end of the record before, and this would not be the lower bound.
        if (first && last && compare_keys(key, length, first, fl, collation, 0) > 0
            && compare_keys(key, length, last, ll, collation, 0) <= 0)
            d = uint32_t(n) - 1;
    }
    if (d >= header.entry_count) {
        d = lower(header);
        // A key above every header entry has no entry at or after it, which callers see as
        // POSITION_NONE.
        if (d >= header.entry_count || table.load_index_record(int32_t(d) + 1))
            return POSITION_NONE;
    }
    const IndexRecordView& data = table.data_view();
    uint32_t i = lower(data);
    uint32_t el = 0;
    // If every key in the record is below the searched one, i equals entry_count, entry_key gives
    // null and equal stays false.
    const uint8_t* ek = data.entry_key(i, el);
    equal = ek && compare_keys(key, length, ek, el, collation, 0) == 0;
    return IndexPosition {int32_t(d) + 1, int32_t(i)};
}

// First entry not below the key in a table of plain byte keys (the form the
// inflection index writes), without the conversions of find_key.
IndexPosition lower_bound_bytes(BookDatabase& table, const uint8_t* key, uint32_t length)
{
    const IndexRecordView& header = table.header();
    // Such tables need the key converted to their own form first, so find_key does the search.
    // Only the position is taken from it.
    if (header.collation_table || header.ordt_keys || header.ligatures) {
        IndexPosition p;
        table.find_key(key, length, p, false, 1252, true, true, false, 0);
        return p;
    }
    bool equal = false;
    return lower_bound_form(table, key, length, equal);
}

// The first entry whose key is collation-equal to the 8-bit text, as
// find_key gives it, without allocating when the text is its own table form.
bool find_first_equal(BookDatabase& table, const uint8_t* text, uint32_t length, int32_t code_page,
    IndexPosition& position)
{
    const IndexRecordView& header = table.header();
    bool plain = !header.ordt_keys;
    // Ligatures are stored as marker pairs: only texts holding one of the
    // ligature characters (all above 0x7F) need converting.
    for (uint32_t i = 0; plain && header.ligatures && i < length; ++i)
        plain = text[i] < 0x80;
    if (!plain)
        return table.find_key(text, length, position, false, code_page, true, false, false, 0);
    // 1 means found and 0 means surely absent, both final. -1 means that the table has no usable
    // hash, and the binary search below decides.
    int hashed = table.find_hashed_key(text, length, position);
    if (hashed >= 0) {
        if (hashed == 0)
            position = POSITION_NONE;
        return hashed == 1;
    }
    bool equal = false;
    position = lower_bound_form(table, text, length, equal);
    return equal;
}

// Hash of a key's significant weights: collation-equal keys hash alike. The
// steps are open so that keys sharing a beginning share its state.
constexpr uint64_t WEIGHT_HASH_START = 1469598103934665603ull;

// Bytes of weight 0 leave the state unchanged, so keys that differ only in them hash alike.
// Without a weight table every byte counts as itself.
uint64_t weight_hash_step(uint64_t h, const uint8_t* key, uint32_t length, const uint8_t* weights)
{
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t w = weights ? weights[key[i]] : key[i];
        if (weights && w == 0)
            continue;
        h = (h ^ w) * 1099511628211ull;
    }
    return h;
}

// Folds high bits into the low ones, which pick the slot and the filter bit. It is applied once at
// the very end: stepping on from a finished hash would not give the hash of the longer key.
uint64_t weight_hash_end(uint64_t h)
{
    return h ^ (h >> 29);
}

// Must agree with the split form in rule_search, where the steps run over a word's beginning and
// then over a tail before the end step.
uint64_t weight_hash(const uint8_t* key, uint32_t length, const uint8_t* weights)
{
    return weight_hash_end(weight_hash_step(WEIGHT_HASH_START, key, length, weights));
}

} // namespace

// Returns 1 with the first equal entry, 0 when the key is surely absent, and -1 when no hash could
// be built. The first call builds the hash by loading every data record, and a lookup may load one
// too, so a key pointer into this table's record must not be held across it.
int BookDatabase::find_hashed_key(const uint8_t* text, uint32_t length, IndexPosition& first)
{
    if (m_key_filter_state == 0) {
        // Every key is read once; a key that cannot be read leaves the
        // table unusable, since absence could not be told then. A slot holds
        // the upper half of a key's weight hash (never 0) and the position
        // of the first of the keys collation-equal to it; two bits of a
        // filter stand for each hash.
        m_key_filter_state = -1;
        uint64_t total = m_header.usable() && !m_header.ordt_keys ? m_header.total_entries : 0;
        // A slot keeps the record number in 16 bits, hence the limit of 0xFFFF records.
        if (total > 0 && total < (1u << 26) && m_header.entry_count <= 0xFFFF) {
            // Both sizes are powers of two so that a mask can replace a division. 1000 entries get
            // 2048 slots (the first size not below 1500) and 16384 filter bits. The spare slots
            // ensure that every probe meets an empty one.
            uint64_t size = 64, bits = 64;
            while (size < total + total / 2)
                size <<= 1;
            while (bits < total * 16)
                bits <<= 1;
            std::vector<uint64_t> slots(size, 0), filter(bits / 64, 0);
            const uint8_t* weights = m_header.collation_table;
            const KeyCollation c = collation();
            bool complete = true;
            uint64_t seen = 0;
            // The key before, and its hash: collation-equal keys hash alike,
            // so keys of other hashes need no comparing. Within a record the
            // key before is read in place; only a record's last is copied.
            std::vector<uint8_t> previous;
            const uint8_t* before = nullptr;
            uint32_t before_length = 0;
            uint64_t before_hash = 0;
            for (uint32_t r = 1; complete && r <= m_header.entry_count; ++r) {
                if (load_index_record(int32_t(r))) {
                    complete = false;
                    break;
                }
                // Points at the copy of the last key, because loading this record has replaced the
                // bytes that before pointed to.
                if (seen > 0) {
                    before = previous.data();
                    before_length = uint32_t(previous.size());
                }
                uint32_t el = 0;
                const uint8_t* ek = nullptr;
                // Entry numbers also have 16 bits in a slot. A record with more entries is cut
                // short here, seen then falls below total, and the hash is not used.
                for (uint32_t i = 0; i < m_data.entry_count && i <= 0xFFFF; ++i) {
                    ek = m_data.entry_key(i, el);
                    if (!ek) {
                        complete = false;
                        break;
                    }
                    ++seen;
                    uint64_t h = weight_hash(ek, el, weights);
                    // Equal keys stand together: only the first of them goes in.
                    bool repeat = seen > 1 && h == before_hash
                        && compare_keys(before, before_length, ek, el, c, 0) == 0;
                    before = ek;
                    before_length = el;
                    before_hash = h;
                    if (repeat)
                        continue;
                    // The masked hash is a bit number: 200 is word 3 (200 >> 6), bit 8 (200 & 63).
                    // The second bit is chosen the same way from the hash's upper half.
                    filter[(h & (bits - 1)) >> 6] |= 1ull << (h & 63);
                    uint64_t g = h >> 32;
                    filter[(g & (bits - 1)) >> 6] |= 1ull << (g & 63);
                    // Takes the next free slot from the hash's place on, wrapping at the end; the
                    // lookup below must probe in the same order.
                    uint64_t at = h & (size - 1);
                    while (slots[at])
                        at = (at + 1) & (size - 1);
                    // Record 3, entry 5 fill the low half as 0x00030005. Records count from 1, so
                    // a filled slot is never 0, the mark of an empty one.
                    slots[at] = (h | 1) >> 32 << 32 | uint64_t(r) << 16 | i;
                }
                // The next record replaces this one's bytes.
                if (complete && before == ek && ek)
                    previous.assign(ek, ek + el);
            }
            // The hash is accepted only when every entry the header counts was read; otherwise a
            // missing key would not prove absence.
            if (complete && seen == total) {
                m_key_slots.swap(slots);
                m_key_filter.swap(filter);
                m_key_filter_state = 1;
            }
        }
    }
    if (m_key_filter_state != 1)
        return -1;
    uint64_t h = weight_hash(text, length, m_header.collation_table);
    // A clear filter bit proves that no key has this hash, which settles most misses without
    // touching slots or records.
    if (!may_hold_hash(h))
        return 0;
    const uint64_t size = m_key_slots.size();
    const KeyCollation c = collation();
    const uint64_t check = (h | 1) >> 32;
    // The probe ends at the first empty slot, since insertion would have used that slot for this
    // key.
    for (uint64_t at = h & (size - 1); m_key_slots[at]; at = (at + 1) & (size - 1)) {
        uint64_t slot = m_key_slots[at];
        // Comparing the stored hash half first avoids fetching the keys of unrelated entries.
        if (slot >> 32 != check)
            continue;
        IndexPosition p {int32_t(slot >> 16 & 0xFFFF), int32_t(slot & 0xFFFF)};
        uint32_t el = 0;
        // Different keys can share the hash half, so the key itself is compared, and on a mismatch
        // the probe goes on.
        const uint8_t* ek = entry_key_bytes(p.record, p.entry, el);
        if (ek && compare_keys(text, length, ek, el, c, 0) == 0) {
            first = p;
            return 1;
        }
    }
    return 0;
}

// False proves absence; true may also mean only that the table has no hash to ask.
bool BookDatabase::may_hold_key(const uint8_t* text, uint32_t length)
{
    IndexPosition first;
    return find_hashed_key(text, length, first) != 0;
}

// Runs a rule's program against a word and records the edit without building the result: bytes
// gained and lost at the front, the count cut from the end, and the new tail. With check, every
// byte removed must match the word. The tail lies in this object's buffers, so it holds only until
// the next run.
bool RuleEdit::run(RuleDirection direction, const uint8_t* word, uint32_t length,
    const uint8_t* rule, uint32_t rule_length, bool check)
{
    gained_count = lost_count = cut = tail_count = 0;
    if ((!word && length) || (!rule && rule_length))
        return false;
    // The ending builds the tail from its end, backwards from the end of a
    // buffer: every program byte gives at most one byte, and the kept
    // characters at most the word's length.
    struct Steps {
        RuleEdit& edit;
        const uint8_t* word;
        uint32_t length;
        bool check;
        uint8_t* end = nullptr;
        uint8_t* at = nullptr;
        // Bytes taken so far from the word's end, whether kept or removed; it never exceeds
        // length, so length - p cannot wrap.
        uint32_t p = 0;

        bool gain(uint8_t b)
        {
            if (edit.gained_count == sizeof edit.gained)
                return false;
            edit.gained[edit.gained_count++] = b;
            return true;
        }
        bool lose(uint8_t b)
        {
            if (edit.lost_count == sizeof edit.lost)
                return false;
            edit.lost[edit.lost_count++] = b;
            return true;
        }
        // Must come before any keep or insert, which write downwards from at. Room for the
        // program's bytes plus the word's length means that they cannot run below the buffer's
        // start.
        bool ending(uint32_t program_bytes)
        {
            const size_t room = size_t(program_bytes) + size_t(length);
            if (room > sizeof edit.m_small)
                edit.m_large.resize(room);
            end = (room > sizeof edit.m_small ? edit.m_large.data() : edit.m_small) + room;
            at = end;
            return true;
        }
        // Moves bytes from the word's end to the tail so that an edit can reach further in. On
        // "abcd", keep(1), remove('c') and insert('x') leave cut 2 and tail "xd", which gives
        // "abxd".
        bool keep(uint32_t n)
        {
            if (n > length - p)
                return false;
            for (uint32_t i = 0; i < n; ++i)
                *--at = word[length - 1 - p++];
            return true;
        }
        bool insert(uint8_t b)
        {
            *--at = b;
            return true;
        }
        bool remove(uint8_t b)
        {
            // Without check any byte is dropped, whatever the program names; with check a
            // different byte means that the rule does not fit this word.
            if (p >= length || (check && word[length - 1 - p] != b))
                return false;
            ++p;
            return true;
        }
    } steps {*this, word, length, check};
    if (!read_program(direction, rule, rule_length, steps))
        return false;
    // The bytes lost at the front must not overlap those taken from the end: a word of 3 bytes
    // with 2 taken cannot lose 2 more.
    if (length - steps.p < lost_count)
        return false;
    if (check && lost_count && std::memcmp(word, lost, lost_count) != 0)
        return false;
    cut = steps.p;
    tail = steps.at;
    tail_count = uint32_t(steps.end - steps.at);
    return true;
}

// Needs the same word that run was given, and must be called before the edit runs again. Gained
// "un", word "happy", cut 1 and tail "ily" give "unhappily".
void RuleEdit::result(const uint8_t* word, uint32_t length, std::vector<uint8_t>& out) const
{
    out.assign(gained, gained + gained_count);
    out.insert(out.end(), word + lost_count, word + (length - cut));
    out.insert(out.end(), tail, tail + tail_count);
}

// The one-shot form of run and result. out is cleared first, so neither word nor rule may point
// into it, and it stays empty when the rule does not apply.
bool apply_rule(RuleDirection direction, const uint8_t* word, uint32_t length, const uint8_t* rule,
    uint32_t rule_length, std::vector<uint8_t>& out, bool check)
{
    out.clear();
    RuleEdit edit;
    if (!edit.run(direction, word, length, rule, rule_length, check))
        return false;
    edit.result(word, length, out);
    return true;
}

// The directory entry under the name holds pairs of number and value; the value paired with wanted
// is returned. Pairs 0 5, 1 9 with wanted 1 give 9. The answer 255 means none and equals TAG_END,
// so callers can reject it as a tag.
uint32_t directory_pair_value(
    const SharedWString& name, BookDatabase* directory, uint32_t wanted, bool use_tag_7)
{
    if (!directory || !directory->is_open() || name.is_empty())
        return 255;
    IndexPosition p;
    if (!directory->search_key(name.chars(), name.length(), p, false))
        return 255;
    IndexEntryReader reader(*directory);
    std::vector<uint32_t> values;
    if (reader.seek(p) || !read_tag_numbers(reader, use_tag_7 ? 7 : 6, values))
        return 255;
    for (size_t i = 0; i + 1 < values.size(); i += 2)
        if (values[i] == wanted)
            return values[i + 1];
    return 255;
}

// Tells how the inflection table is to be searched from the tags it describes: 1 for tag 11
// (endings), 2 for tag 27 (rules), 0 for neither. The answer is cached, and the book's own
// inflection index is opened here the first time it is needed.
int32_t BookDatabase::inflection_kind()
{
    if (m_inflection_kind >= 0)
        return m_inflection_kind;
    if (!inflection_source() && m_owner) {
        int32_t record = -1;
        // A table that is itself the book's inflection index does not hold itself.
        if (Ref<BookDatabase> table = m_owner->open_index(6, &record); table.get() != this)
            m_book_inflection = std::move(table);
    }
    int32_t kind = 0;
    BookDatabase* table = inflection_source();
    uint32_t length = 0;
    // Reading the first key shows that the table has a readable entry before its tags are trusted
    // to decide the kind.
    if (table && table->entry_key_bytes(1, 0, length)) {
        uint32_t count = 0, control = 0;
        const TagDescriptor* tags = table->tag_table(count, control);
        bool has_11 = false, has_27 = false;
        for (uint32_t i = 0; tags && i < count; ++i) {
            if (tags[i].end)
                continue;
            has_11 |= tags[i].tag == 11;
            has_27 |= tags[i].tag == 27;
        }
        // Tag 11 takes precedence when a table describes both.
        kind = has_11 ? 1 : has_27 ? 2 : 0;
    }
    // Without a document the answer may change once a table is opened.
    if (table || m_owner)
        m_inflection_kind = kind;
    return kind;
}

// Splits the word at every point from 2 bytes on, looks the rest up as an ending, and puts each
// replacement the ending lists in its place. "cities" split as "cit" + "ies" with replacement "y"
// gives "city", which counts if it is a headword. True only when results grew, so entries already
// listed do not count.
bool BookDatabase::ending_search(const uint8_t* word, uint32_t length, PositionList& results,
    IndexEntryReader& reader, int32_t code_page)
{
    BookDatabase* table = inflection_source();
    if (!table || !word || significant_length(word, length, code_page) <= 2)
        return false;
    const uint32_t n = std::min<uint32_t>(length, 256);
    const uint32_t before = results.count();
    IndexEntryReader endings(*table);
    std::vector<uint32_t> plain, coded, codes, grammar;
    std::vector<uint8_t> candidate;
    // The last round has stem equal to n, which looks up the empty ending: a word may take a
    // replacement without losing anything.
    for (uint32_t stem = 2; stem <= n; ++stem) {
        IndexPosition ending;
        if (!table->find_key(word + stem, n - stem, ending, false, code_page, true, true, false, 0))
            continue;
        if (endings.seek(ending))
            continue;
        // The defaults pass the size test below, so an ending with only one of the two tags is
        // still used. Groups too small would make the loops read beyond them.
        uint32_t plain_group = 3, coded_group = 3;
        read_tag_numbers(endings, 7, plain, &plain_group);
        read_tag_numbers(endings, 11, coded, &coded_group);
        bool have_codes = read_tag_numbers(endings, 24, codes);
        if (plain_group < 2 || coded_group < 3)
            continue;
        uint32_t code_at = 0;
        auto try_group = [&](uint32_t replacement_length, uint32_t offset, bool filtered,
                             uint32_t code_count) {
            uint32_t first_code = code_at;
            // Coded groups share one list of codes, each using the next code_count of them. The
            // count must advance before any early return, or later groups would be checked against
            // the wrong codes.
            if (filtered)
                code_at += code_count;
            // Candidates are limited to 255 bytes.
            if (uint64_t(stem) + replacement_length > 255)
                return;
            uint32_t available = 0;
            // A replacement of length 0 only drops the ending. text then points at word merely to
            // pass the null test, and nothing is copied from it.
            const uint8_t* text
                = replacement_length ? table->string_data_at(offset, &available) : word;
            if (!text || available < replacement_length)
                return;
            candidate.assign(word, word + stem);
            candidate.insert(candidate.end(), text, text + replacement_length);
            IndexPosition found;
            if (!find_first_equal(
                    *this, candidate.data(), uint32_t(candidate.size()), code_page, found))
                return;
            // A coded group needs its whole range of codes inside the list; otherwise it admits
            // nothing.
            if (filtered
                && (!have_codes || code_count == 0 || first_code + code_count > codes.size()))
                return;
            // Several headword entries can have the same key, so each of them is tested on its
            // own.
            for (IndexPosition q = found;;) {
                // Entries with tag 25 are redirects (see follow_redirect) and are not offered as
                // base forms.
                if (!reader.seek(q) && !has_tag(reader, 25)) {
                    bool accepted = !filtered;
                    // A filtered entry passes when at least one of its tag 40 numbers is among the
                    // codes of this group; an entry without tag 40 is refused.
                    if (filtered && read_tag_numbers(reader, 40, grammar))
                        for (uint32_t g : grammar)
                            accepted |= std::find(codes.begin() + first_code,
                                            codes.begin() + first_code + code_count, g)
                                != codes.begin() + first_code + code_count;
                    if (accepted && !list_contains(results, q))
                        results.append(q);
                }
                if (step_if_equal(q, true))
                    break;
            }
        };
        // Plain groups carry a replacement's length and string offset; the coded groups below add
        // a count of codes and must be taken in stored order, because code_at runs along with
        // them.
        for (size_t g = 0; g + plain_group <= plain.size(); g += plain_group)
            try_group(plain[g], plain[g + 1], false, 0);
        for (size_t g = 0; g + coded_group <= coded.size(); g += coded_group)
            try_group(coded[g], coded[g + 1], true, coded[g + 2]);
    }
    return results.count() > before;
}

namespace {

// One edit per thread, so that its large buffer is kept between words. Each run overwrites the
// last, so no result may be held in it across rules.
RuleEdit& rule_edit()
{
    static thread_local RuleEdit edit;
    return edit;
}

// The base form a rule made, when it is a headword whose groups meet the
// rule's (sorted) groups: every entry equal to it joins the results. Most
// results are no headword, so the groups are asked for only after that.
template <typename Groups>
bool admit_result(BookDatabase& headwords, const std::vector<uint8_t>& result, Groups read_groups,
    PositionList& results, IndexEntryReader& reader, int32_t code_page)
{
    // Reused between calls to spare allocations; groups from read_groups must therefore live in
    // other storage, since this list is refilled while they are searched.
    static thread_local std::vector<uint32_t> headword_groups;
    if (result.empty())
        return false;
    IndexPosition found;
    if (!find_first_equal(headwords, result.data(), uint32_t(result.size()), code_page, found))
        return false;
    const uint32_t* groups = nullptr;
    uint32_t count = 0;
    // Called only now that the result is known to be a headword.
    if (!read_groups(groups, count))
        return false;
    for (IndexPosition q = found;;) {
        if (!reader.seek(q) && read_tag_numbers(reader, 42, headword_groups)) {
            for (uint32_t g : headword_groups) {
                // The rule's groups must be sorted ascending, or the binary search would miss
                // matches.
                if (std::binary_search(groups, groups + count, g)) {
                    // One entry that shares a group with the rule admits all entries of the same
                    // key, counted from the first one, so the remaining ones need no test.
                    headwords.add_equal_entries(found, results, reader);
                    return true;
                }
            }
        }
        if (headwords.step_if_equal(q, true))
            break;
    }
    return false;
}

// A rule applied to the word in the reduce direction, its result admitted.
template <typename Groups>
bool apply_program(BookDatabase& headwords, const uint8_t* key, uint32_t rule_length,
    Groups read_groups, const uint8_t* word, uint32_t length, PositionList& results,
    IndexEntryReader& reader, int32_t code_page)
{
    static thread_local std::vector<uint8_t> result;
    // Programs are read up to 256 bytes; the result is made before any
    // record moves under the key.
    rule_length = std::min<uint32_t>(rule_length, 256);
    // Runs with check on: a rule that would take away bytes the word does not have is refused
    // here, before any lookup.
    if (!apply_rule(RuleDirection::reduce, word, length, key, rule_length, result, true))
        return false;
    return admit_result(headwords, result, read_groups, results, reader, code_page);
}

} // namespace

// The key of a rule entry is the program itself, and its tag 27 holds the groups the rule belongs
// to. True when the reduced word was a headword sharing a group.
bool BookDatabase::apply_rule_entry(const IndexPosition& rule, const uint8_t* word, uint32_t length,
    PositionList& results, IndexEntryReader& reader, int32_t code_page)
{
    BookDatabase* table = inflection_source();
    if (!table)
        return false;
    uint32_t rule_length = 0;
    const uint8_t* key = table->entry_key_bytes(rule.record, rule.entry, rule_length);
    if (!key)
        return false;
    static thread_local std::vector<uint32_t> groups;
    return apply_program(
        *this, key, rule_length,
        [&](const uint32_t*& out, uint32_t& count) {
            // A reader of its own, as the one passed in walks the headwords. Seeking here can load
            // a record of the rule table, which is harmless because the program has already been
            // applied.
            IndexEntryReader rules(*table);
            if (rules.seek(rule) || !read_tag_numbers(rules, 27, groups))
                return false;
            out = groups.data();
            count = uint32_t(groups.size());
            return true;
        },
        word, length, results, reader, code_page);
}

// Called on the inflection table, not the headwords. The index is built once; a failed build is
// remembered, and null then sends rule_search to the walk through the table.
const InflectionRuleIndex* BookDatabase::rule_index()
{
    if (m_rule_index_state == 0) {
        m_rule_index_state = -1;
        auto index = std::make_unique<InflectionRuleIndex>();
        if (index->build(*this)) {
            m_rule_index = std::move(index);
            m_rule_index_state = 1;
        }
    }
    return m_rule_index.get();
}

// Tells whether the table walk would meet this one rule for the word. Its cuts and its
// shortest-cut condition must stay the same as in rule_search_in_table, or the two would disagree.
bool rule_search_reaches(
    const uint8_t* word, uint32_t length, const uint8_t* rule, uint32_t rule_length)
{
    if (!word || length == 0 || !rule)
        return false;
    bool reached = false;
    for_each_rule_key(
        word, length, [&](const uint8_t* key, uint32_t key_length, uint32_t shortest, bool whole) {
            for (uint32_t n = key_length; !reached && n >= shortest && n > 0; --n) {
                reached = walk_meets(
                    key, n, (n == shortest || key_length <= 2) && !whole, rule, rule_length);
                // A key of one or two bytes is tried only whole, never shortened.
                if (key_length <= 2)
                    break;
            }
        });
    return reached;
}

// Reduces the word by every rule that can meet it and keeps the results that are headwords of a
// matching group. With the prepared index most misses are dropped by hash alone; without it the
// table is walked, which gives the answers more slowly.
bool BookDatabase::rule_search(const uint8_t* word, uint32_t length, PositionList& results,
    IndexEntryReader& reader, int32_t code_page)
{
    BookDatabase* table = inflection_source();
    if (!table || !word || length == 0)
        return false;
    bool found = false;
    if (const InflectionRuleIndex* index = table->rule_index()) {
        static thread_local std::vector<uint32_t> met;
        static thread_local std::vector<uint8_t> result;
        static thread_local std::vector<uint64_t> states;
        index->rules_met(word, length, met);
        // Most results are no headword. A result the key hash would take as
        // it stands (no ligature character in it) is first told by its hash,
        // made from the hash of the word's kept beginning and the tail,
        // before it is written out.
        if (!key_hash_ready()) {
            IndexPosition unused;
            (void)find_hashed_key(word, 0, unused); // builds the hash
        }
        const uint8_t* weights = m_header.collation_table;
        // Tables with ORDT keys are never hashed, and a word with a byte of 0x80 or above may hold
        // a ligature the table stores in another form, so for these every result takes the full
        // lookup.
        bool hashed = key_hash_ready() && !m_header.ordt_keys;
        for (uint32_t i = 0; hashed && m_header.ligatures && i < length; ++i)
            hashed = word[i] < 0x80;
        if (hashed) {
            // states[i] is the open hash of the word's first i bytes, so a rule that only changes
            // the ending can start from any kept length.
            states.resize(size_t(length) + 1);
            states[0] = WEIGHT_HASH_START;
            for (uint32_t i = 0; i < length; ++i)
                states[i + 1] = weight_hash_step(states[i], word + i, 1, weights);
        }
        RuleEdit& edit = rule_edit();
        InflectionRuleIndex::WordEnd end;
        // The word's end is read once here and shared by all the rules below.
        InflectionRuleIndex::read_end(word, length, end);
        InflectionRuleIndex::Reduced made;
        for (uint32_t rule : met) {
            if (!index->reduce(rule, word, length, end, edit, made))
                continue;
            // The saved states start at the word's first byte, so they fit only when nothing was
            // added or removed at the front.
            if (hashed && made.gained_count == 0 && made.lost_count == 0) {
                // With ligatures the word's bytes are below 0x80 here.
                if (!m_header.ligatures || made.plain) {
                    if (length - made.cut + made.tail_count == 0)
                        continue;
                    // With a word of 7 bytes, cut 3 and one tail byte, this starts from states[4]
                    // and hashes a single byte instead of five.
                    uint64_t h = weight_hash_end(weight_hash_step(
                        states[length - made.cut], made.tail, made.tail_count, weights));
                    // Only a filter miss is final; a hit may be chance, so the result is then
                    // written out and looked up.
                    if (!may_hold_hash(h))
                        continue;
                }
            }
            // The same composition as RuleEdit::result, made from the parts reduce returned.
            result.assign(made.gained, made.gained + made.gained_count);
            result.insert(result.end(), word + made.lost_count, word + (length - made.cut));
            result.insert(result.end(), made.tail, made.tail + made.tail_count);
            found |= admit_result(
                *this, result,
                [&](const uint32_t*& groups, uint32_t& count) {
                    // The index already holds the rule's groups, so the rule table is not read
                    // here.
                    groups = index->groups(rule, count);
                    return true;
                },
                results, reader, code_page);
        }
        return found;
    }
    return rule_search_in_table(word, length, results, reader, code_page);
}

// The search used when the table has no rule index. For each key made from the word it walks the
// table from the longest useful cut down to the shortest, applying each entry met. It goes by
// positions rather than key pointers, as applying a rule may load other records.
bool BookDatabase::rule_search_in_table(const uint8_t* word, uint32_t length, PositionList& results,
    IndexEntryReader& reader, int32_t code_page)
{
    BookDatabase* table = inflection_source();
    if (!table || !word || length == 0)
        return false;
    bool found = false;
    static thread_local std::vector<std::pair<IndexPosition, IndexPosition>> done;
    // Walks the rule entries under the key and its shortenings.
    for_each_rule_key(
        word, length, [&](const uint8_t* key, uint32_t key_length, uint32_t shortest, bool whole) {
            // Entries sharing n bytes with the key lie beside its place in the
            // table: the neighbours there tell the longest cut worth a search.
            uint32_t longest = key_length;
            if (key_length > 2) {
                IndexPosition at = lower_bound_bytes(*table, key, key_length);
                longest = 0;
                // The key lies between the entry at this place and the one before, and one of
                // these shares the most bytes with it. If the better neighbour shares 4 of 6, cuts
                // of 6 and 5 bytes can meet nothing and are skipped.
                if (!(at == POSITION_NONE)) {
                    uint32_t el = 0;
                    const uint8_t* ek = table->entry_key_bytes(at.record, at.entry, el);
                    if (ek)
                        longest = common_prefix(key, key_length, ek, el);
                    IndexPosition before = at;
                    if (table->move_position(before, -1) == 0
                        && (ek = table->entry_key_bytes(before.record, before.entry, el)))
                        longest = std::max(longest, common_prefix(key, key_length, ek, el));
                } else {
                    // The key sorts after the whole table, so the last entry is its only
                    // neighbour.
                    IndexPosition last
                        = table->number_to_position(int32_t(table->header().total_entries) - 1);
                    uint32_t el = 0;
                    const uint8_t* ek = last == POSITION_INVALID
                        ? nullptr
                        : table->entry_key_bytes(last.record, last.entry, el);
                    longest = ek ? common_prefix(key, key_length, ek, el) : 0;
                }
            }
            // The walk at the shortest cut meets again what the longer cuts met
            // (their runs lie inside its range): those entries are not applied twice.
            done.clear();
            // Table order: by record, then by entry within the record.
            auto before = [](const IndexPosition& a, const IndexPosition& b) {
                return a.record != b.record ? a.record < b.record : a.entry < b.entry;
            };
            for (uint32_t n = std::min(key_length, longest); n >= shortest && n > 0; --n) {
                IndexPosition p = lower_bound_bytes(*table, key, n);
                const IndexPosition start = p;
                bool at_shortest = (n == shortest || key_length <= 2) && !whole;
                // The bound of 0x100000 entries ends the walk even if stepping through the table
                // never reports an end.
                for (uint32_t guard = 0; !(p == POSITION_NONE) && guard < 0x100000; ++guard) {
                    uint32_t el = 0;
                    const uint8_t* ek = table->entry_key_bytes(p.record, p.entry, el);
                    // Entries that continue with a control byte sort before those
                    // that continue with a character, so the walk ends at the first
                    // entry it does not meet.
                    if (!ek || !walk_meets(key, n, at_shortest, ek, el))
                        break;
                    bool seen = false;
                    // Each range holds its first entry but not its last: from is where a walk
                    // began, to is the entry it stopped at unmet.
                    for (const auto& [from, to] : done)
                        seen |= !before(p, from) && before(p, to);
                    if (!seen)
                        found |= apply_rule_entry(p, word, length, results, reader, code_page);
                    if (table->move_position(p, 1) != 0) {
                        p = POSITION_NONE;
                        break;
                    }
                }
                // A walk that ran off the table has no stopping entry, so its range ends at a
                // record number above any real one. The shortest cut is the last walk for a key,
                // and nothing later needs its range.
                if (!at_shortest && !(start == POSITION_NONE))
                    done.push_back({start, p == POSITION_NONE ? IndexPosition {0x7FFFFFFF, 0} : p});
                if (key_length <= 2)
                    break;
            }
        });
    return found;
}

// Builds the form that a rule, given as an entry number of the inflection table, makes from the
// headword at base. out is emptied first, and a false result means that no form could be made.
bool BookDatabase::inflect(const IndexPosition& base, int32_t rule_number, SharedWString& out)
{
    out.set_empty();
    BookDatabase* table = inflection_source();
    if (!table || rule_number < 0)
        return false;
    uint32_t length = 0;
    const uint8_t* key = entry_key(base, length);
    if (!key)
        return false;
    std::vector<uint8_t> word;
    // Keys of these tables are 16-bit units, while rule programs work on bytes, so the headword is
    // turned into UTF-8 and the result is read back as UTF-8 below.
    if (m_header.ordt_keys) {
        const char16_t* units = reinterpret_cast<const char16_t*>(key);
        std::vector<char16_t> copy(units, units + length / 2);
        word = text_to_key_bytes(copy.data(), uint32_t(copy.size()), true);
    } else {
        word.assign(key, key + length);
    }
    IndexPosition rule = table->number_to_position(rule_number);
    if (rule == POSITION_INVALID || rule == POSITION_NONE)
        return false;
    uint32_t rule_length = 0;
    const uint8_t* program = table->entry_key_bytes(rule.record, rule.entry, rule_length);
    if (!program)
        return false;
    // A private copy of the program, independent of the table's loaded record.
    std::vector<uint8_t> copy(program, program + rule_length), result;
    // Here check is off: the bytes a rule removes are not compared with the headword.
    if (!apply_rule(RuleDirection::inflect, word.data(), uint32_t(word.size()), copy.data(),
            uint32_t(copy.size()), result, false))
        return false;
    int32_t page = m_header.code_page == CODEPAGE_UTF16 ? CODEPAGE_UTF8 : m_header.code_page;
    // bytes_to_text returns true on failure; an empty result counts as no form as well.
    return !bytes_to_text(result.data(), uint32_t(result.size()), out, page, true)
        && !result.empty();
}

// Tags 5 and 26 of the entry are parallel lists: the name of form i is a string reference in the
// first, its rule number stands at i in the second. Names must match byte for byte, and items
// without a partner in the other list are ignored. The answer is -1 when there is none.
int32_t BookDatabase::rule_number_for_form(
    int32_t entry_number, const uint8_t* text, uint32_t length)
{
    BookDatabase* table = inflection_source();
    if (!table || (!text && length))
        return -1;
    IndexPosition p = table->number_to_position(entry_number);
    if (p == POSITION_INVALID || p == POSITION_NONE)
        return -1;
    IndexEntryReader reader(*table);
    std::vector<uint32_t> forms, rules;
    if (reader.seek(p) || !read_tag_numbers(reader, 5, forms)
        || !read_tag_numbers(reader, 26, rules))
        return -1;
    for (size_t i = 0; i < forms.size() && i < rules.size(); ++i) {
        uint32_t n = 0;
        const uint8_t* s = table->string_at(forms[i], n);
        if (s && n == length && (n == 0 || std::memcmp(s, text, n) == 0))
            return int32_t(rules[i]);
    }
    return -1;
}

// Form names are compared as bytes, so the text must first take the table's encoding: UTF-8 for
// tables marked UTF-8 or UTF-16, Windows-1252 for the rest.
int32_t BookDatabase::rule_number_for_text(
    int32_t entry_number, const char16_t* text, uint32_t units)
{
    BookDatabase* table = inflection_source();
    if (!table)
        return -1;
    int32_t page = table->header().code_page;
    std::vector<uint8_t> bytes
        = text_to_key_bytes(text, units, page == CODEPAGE_UTF8 || page == CODEPAGE_UTF16);
    return rule_number_for_form(entry_number, bytes.data(), uint32_t(bytes.size()));
}

// The headword's tag 42 numbers are entry numbers in the inflection table. Each of those entries
// is asked for the named form, and when several give one, the last is kept.
bool BookDatabase::inflected_form(
    const IndexPosition& position, const char16_t* form_name, uint32_t units, SharedWString& out)
{
    out.set_empty();
    IndexEntryReader reader(*this);
    std::vector<uint32_t> groups;
    if (reader.seek(position) || !read_tag_numbers(reader, 42, groups))
        return false;
    bool found = false;
    for (uint32_t g : groups) {
        int32_t rule = rule_number_for_text(int32_t(g), form_name, units);
        if (rule < 0)
            continue;
        // A separate string, because inflect empties its output first: a later group that fails
        // would otherwise erase a form already found.
        SharedWString form;
        if (inflect(position, rule, form)) {
            out = form;
            found = true;
        }
    }
    return found;
}

// The reader and position belong to the inflection table, but the numbers read are entries of this
// table. Each append goes to both lists, so that positions and kinds keep the same length, and
// kind 0 marks an entry reached through a link.
void BookDatabase::collect_linked_entries(PositionList& positions, ChunkArray<int32_t>& kinds,
    IndexEntryReader& reader, const IndexPosition& position, uint8_t tag)
{
    std::vector<uint32_t> numbers;
    uint32_t per_group = 0;
    // Links are single numbers; a tag with larger groups holds something else and is ignored.
    if (reader.seek(position) || !read_tag_numbers(reader, tag, numbers, &per_group)
        || per_group != 1)
        return;
    for (uint32_t n : numbers) {
        IndexPosition p = number_to_position(int32_t(n));
        if (p == POSITION_INVALID || p == POSITION_NONE)
            continue;
        positions.append(p);
        kinds.append(0);
    }
}

// Tries three ways in order: the word itself as a headword (kind 1), the word as an entry of the
// inflection index, and the entries that share its ideographic stem. The first way that finds its
// key ends the search. New positions are appended, and earlier contents of the lists stay.
bool BookDatabase::find_base_forms(const char16_t* word, uint32_t units, PositionList& positions,
    ChunkArray<int32_t>& kinds, BookDatabase* inflection, BookDatabase* directory)
{
    if (!word || units == 0 || !is_open())
        return false;
    const uint32_t before = positions.count();
    IndexPosition p;
    if (search_key(word, units, p, false)) {
        for (;;) {
            positions.append(p);
            kinds.append(1);
            if (step_if_equal(p, true))
                break;
        }
        return true;
    }
    if (!inflection || !inflection->is_open())
        return false;
    // One inflection index can serve several indexes, so the directory tells which tag holds the
    // links into this one, chosen by this index's header record counted from the book's base
    // record.
    uint32_t tag = directory_pair_value(inflection->header().name, directory,
        uint32_t(m_header_number - std::max(m_base_record, 0)), false);
    // Also refuses numbers too large for a tag, which the casts to uint8_t below would cut to a
    // different one.
    if (tag >= TAG_END)
        return false;
    IndexEntryReader reader(*inflection);
    if (inflection->search_key(word, units, p, false)) {
        for (;;) {
            collect_linked_entries(positions, kinds, reader, p, uint8_t(tag));
            if (inflection->step_if_equal(p, true))
                break;
        }
        // An exact entry without usable links ends the search as well; the stem is not tried then.
        return positions.count() > before;
    }
    // The stem: the word up to its last ideograph; kana after it inflect.
    uint32_t stem = 0;
    // Later ideographs overwrite earlier ones: ideograph, kana, ideograph, kana, kana gives stem
    // 3. A word without ideographs has no stem and no result.
    for (uint32_t i = 0; i < units; ++i)
        if (is_ideograph(word[i]))
            stem = i + 1;
    if (stem == 0)
        return false;
    if (!inflection->search_prefix(word, stem, p))
        return false;
    // The stem must be in the same form as the stored keys to be compared with them: 16-bit units
    // for ORDT tables, otherwise Windows-1252 bytes.
    int32_t page = inflection->header().ordt_keys ? CODEPAGE_UTF16 : 1252;
    std::vector<uint8_t> bytes;
    if (page == CODEPAGE_UTF16) {
        bytes.resize(size_t(stem) * 2);
        std::memcpy(bytes.data(), word, bytes.size());
    } else {
        bytes = text_to_key_bytes(word, stem, false);
    }
    std::vector<uint8_t> form
        = inflection->to_table_form(bytes.data(), uint32_t(bytes.size()), page);
    // Limits the comparison to the stem's own characters, so that any key beginning with the stem
    // compares equal and the first one that does not ends the walk.
    uint32_t limit = inflection->significant_chars(form);
    KeyCollation c = inflection->collation();
    for (uint32_t guard = 0; guard < 0x100000; ++guard) {
        uint32_t el = 0;
        const uint8_t* ek = inflection->entry_key_bytes(p.record, p.entry, el);
        if (!ek || compare_keys(form.data(), uint32_t(form.size()), ek, el, c, limit) != 0)
            break;
        SharedWString text;
        if (!inflection->key_text(p, text)) {
            // An ideograph straight after the stem means that the entry is a different, longer
            // word; only entries that end there or go on with other characters can be forms of
            // this one.
            bool ideograph_after = text.length() > stem && is_ideograph(text[stem]);
            if (!ideograph_after)
                collect_linked_entries(positions, kinds, reader, p, uint8_t(tag));
        }
        if (inflection->move_position(p, 1) != 0)
            break;
    }
    return positions.count() > before;
}

} // namespace quil
