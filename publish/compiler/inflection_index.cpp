// Inflection index: edit scripts between headword and form, the rule
// programs built from them, the pending group and suffix keys, and the two
// finish steps that turn them into entries of the inflection-rule writer.
#include "publish/compiler/inflection_index.h"

#include "core/text/string.h"
#include "publish/compiler/index_keys.h"

#include <algorithm>
#include <cstring>

namespace quil {

// Turns pairs of headword and inflected form into entries of one index, in two phases. While words
// are added, edit_script aligns the pair, build_inflection_rule turns the script into a byte
// program, and add_rule hands that to m_writer at once. Group and suffix keys instead collect in
// the inherited SortedIndex, told apart by a first byte of 1 or 0. finish_groups and
// finish_suffix_keys then each walk the sorted keys, take those with their own first byte and
// create the entries. write refuses until both have run. Conversion, key, script and rule buffers
// are members that later calls overwrite.
uint32_t edit_script(
    const uint8_t* a, uint32_t m, const uint8_t* b, uint32_t n, std::string& script)
{
    script.clear();
    // With both words capped at 255 a distance fits a byte, since it can't exceed the longer word.
    m = std::min<uint32_t>(m, 255);
    n = std::min<uint32_t>(n, 255);
    if (n == 0) {
        script.assign(m, '-');
        return m;
    }
    if (m == 0) {
        script.assign(n, '+');
        return n;
    }
    const uint32_t w = n + 1;
    // Cell (i, j) is the distance between the first i bytes of a and the first j of b. The walk
    // goes back from (m, n), so the script runs from the word ends to their starts.
    std::vector<uint8_t> d(size_t(m + 1) * w);
    auto at = [&](uint32_t i, uint32_t j) -> uint8_t& { return d[size_t(i) * w + j]; };
    auto sat = [](uint32_t v) { return uint8_t(std::min<uint32_t>(v, 255)); };
    for (uint32_t i = 0; i <= m; ++i)
        at(i, 0) = sat(i);
    for (uint32_t j = 0; j <= n; ++j)
        at(0, j) = sat(j);
    for (uint32_t i = 1; i <= m; ++i)
        for (uint32_t j = 1; j <= n; ++j)
            at(i, j) = sat(std::min({uint32_t(at(i - 1, j)) + 1, uint32_t(at(i, j - 1)) + 1,
                uint32_t(at(i - 1, j - 1)) + (a[i - 1] != b[j - 1])}));

    // The diagonal with the most equal characters decides which way the
    // walk leans when several steps cost the same.
    int32_t best = -1;
    uint32_t bs = 0, ds = 0;
    auto count_diagonal = [&](uint32_t i, uint32_t j) {
        int32_t c = 0;
        for (; i < m && j < n; ++i, ++j)
            c += a[i] == b[j];
        return c;
    };
    // On a tie >= lets the diagonal nearest the main one win; the headword loop below needs a
    // strictly better count.
    for (uint32_t j = n; j >= 1; --j) {
        int32_t c = count_diagonal(0, j - 1);
        if (c >= best) {
            best = c;
            bs = 0;
            ds = j - 1;
        }
    }
    for (uint32_t i = 1; i <= m; ++i) {
        int32_t c = count_diagonal(i - 1, 0);
        if (c > best) {
            best = c;
            bs = i - 1;
            ds = 0;
        }
    }
    // e - f tells how far the walk stands off the chosen diagonal. Both are signed because the
    // walk can pass the diagonal's start. For walk and walked the main diagonal wins with 4
    // matches, e is 4 and f is 6, so two '+' come first and the script is "++....".
    int32_t e = int32_t(m - bs), f = int32_t(n - ds);

    uint32_t i = m, j = n;
    while (j > 0) {
        if (i == 0) {
            script.append(j, '+');
            j = 0;
            break;
        }
        uint32_t up = uint32_t(at(i - 1, j)) + 1;
        uint32_t left = uint32_t(at(i, j - 1)) + 1;
        bool differ = a[i - 1] != b[j - 1];
        uint32_t diag = uint32_t(at(i - 1, j - 1)) + differ;
        char step;
        // The step taken is always one of the cheapest, so the changes add up to the returned
        // distance; e and f only decide between equals.
        if (e == f) {
            if (up >= diag && left >= diag)
                step = 'd';
            else if (left >= up && diag >= up)
                step = '-';
            else
                step = '+';
        } else if (e > f) {
            // A tie goes to '-' here, which brings e down to f; the last branch does the same for
            // f with '+'.
            if (left >= up) {
                if (diag >= up)
                    step = '-';
                else if (left >= diag)
                    step = 'd';
                else
                    step = '+';
            } else {
                step = up >= diag && left >= diag ? 'd' : '+';
            }
        } else {
            if (up < left || diag < left)
                step = up >= diag && left >= diag ? 'd' : '-';
            else
                step = '+';
        }
        if (step == 'd') {
            script.push_back(differ ? 'x' : '.');
            --i;
            --j;
            --e;
            --f;
        } else if (step == '-') {
            script.push_back('-');
            --i;
            --e;
        } else {
            script.push_back('+');
            --j;
            --f;
        }
    }
    script.append(i, '-');
    return at(m, n);
}

namespace {

bool has_form(char s)
{
    return s == '+' || s == '.' || s == 'x';
}
bool has_headword(char s)
{
    return s == '-' || s == '.' || s == 'x';
}

} // namespace

// The script starts at the word ends, so its head describes the endings and its tail the
// beginnings. The rule holds starts, then ends, then middle changes: 1 and 2 introduce form bytes,
// 4 and 3 headword bytes, 11 to 18 count matches. m and n must be the lengths the script was made
// from, as endings are read back from them. The rule stays filled when the result is false.
bool build_inflection_rule(const uint8_t* a, uint32_t m, const uint8_t* b, uint32_t n,
    const std::string& script, std::vector<uint8_t>& rule)
{
    rule.clear();
    const uint32_t length = uint32_t(script.size());
    size_t last_match = script.rfind('.');
    // Steps after the last match belong to the word starts. Without a match that is the whole
    // script: go and went give just 1 'went' 4 'go'.
    uint32_t tail = last_match == std::string::npos ? length : length - 1 - uint32_t(last_match);

    // The starts of the words.
    uint32_t front_form = 0, front_head = 0;
    for (uint32_t k = length - tail; k < length; ++k) {
        front_form += has_form(script[k]);
        front_head += has_headword(script[k]);
    }
    front_form = std::min(front_form, n);
    front_head = std::min(front_head, m);
    if (front_form) {
        rule.push_back(1);
        rule.insert(rule.end(), b, b + front_form);
    }
    if (front_head) {
        rule.push_back(4);
        rule.insert(rule.end(), a, a + front_head);
    }

    // The ends of the words, with a single change block after the first match.
    size_t first_match = script.find('.');
    uint32_t h = first_match == std::string::npos ? 0 : uint32_t(first_match);
    // A first match standing alone before a change joins the ending, which then reaches to the
    // next match. For man and men the script is ".x.", h becomes 2 and the rule is 2 n e 3 n a.
    if (first_match != std::string::npos) {
        uint32_t k = h + 1;
        while (k < length && script[k] != '.')
            ++k;
        if (k > h + 1 && k < length)
            h = k;
    }
    uint32_t end_form = 0, end_head = 0;
    for (uint32_t k = 0; k < h; ++k) {
        end_form += has_form(script[k]);
        end_head += has_headword(script[k]);
    }
    end_form = std::min(end_form, n);
    end_head = std::min(end_head, m);
    if (end_form) {
        rule.push_back(2);
        // Ending bytes go in last byte first, in the order of the script: walk and walked give 2 d
        // e.
        for (uint32_t k = 0; k < end_form; ++k)
            rule.push_back(b[n - 1 - k]);
    }
    if (end_head) {
        rule.push_back(3);
        for (uint32_t k = 0; k < end_head; ++k)
            rule.push_back(a[m - 1 - k]);
    }

    // The middle, from the ends towards the starts.
    uint32_t pa = end_head, pb = end_form; // characters taken from the ends
    std::vector<uint8_t> deletes, inserts;
    uint32_t matched = 0;
    uint32_t middle_end = length - tail; // exclusive
    auto flush = [&]() {
        if (deletes.empty() && inserts.empty())
            return;
        // One byte covers at most 8 matches, so a run of 11 becomes 18 and 13. Matches after the
        // last change are never written.
        while (matched > 0) {
            uint32_t s = std::min<uint32_t>(matched, 8);
            rule.push_back(uint8_t(10 + s));
            matched -= s;
        }
        if (!inserts.empty()) {
            rule.push_back(2);
            rule.insert(rule.end(), inserts.begin(), inserts.end());
        }
        if (!deletes.empty()) {
            rule.push_back(3);
            rule.insert(rule.end(), deletes.begin(), deletes.end());
        }
        inserts.clear();
        deletes.clear();
    };
    for (uint32_t k = h; k < middle_end; ++k) {
        char s = script[k];
        if (s == '.') {
            // Pending changes come before this match, so they must go out before it is counted;
            // otherwise the count in front of them would be one too high.
            flush();
            ++matched;
            ++pa;
            ++pb;
            continue;
        }
        if (has_headword(s) && pa < m)
            deletes.push_back(a[m - 1 - pa++]);
        if (has_form(s) && pb < n)
            inserts.push_back(b[n - 1 - pb++]);
        if (k + 1 == middle_end || deletes.size() >= 8 || inserts.size() >= 8)
            flush();
    }
    return rule.size() <= INFL_RULE_LIMIT;
}

InflectionIndex::InflectionIndex(int32_t code_page)
    : m_writer(code_page)
    , m_code_page(code_page)
{
    m_writer.configure(code_page, -1, 2);
    m_group_links.set_page_shift(4);
    m_rule_counts.set_page_shift(4);
    m_rule.reserve(20);
}

InflectionIndex::~InflectionIndex() = default;

bool InflectionIndex::convert(const uint8_t* text, uint32_t length, uint8_t* buffer, uint32_t& out)
{
    // out goes in as the capacity of the buffer and comes back as the converted length, which the
    // callers use.
    out = 255;
    if (decode_key_text(text, length, buffer, out, m_code_page)) {
        m_status.set_condition(IDX_COND_CONVERSION);
        return true;
    }
    return false;
}

// Both converted words are needed side by side, hence the two buffers. A word that can't be
// converted or a rule over the limit adds no entry and leaves its condition in status().
int32_t InflectionIndex::add_inflection(
    const uint8_t* headword, uint32_t headword_length, const uint8_t* form, uint32_t form_length)
{
    if (!headword || !form)
        return -1;
    uint32_t m = 0, n = 0;
    if (convert(headword, headword_length, m_convert_a, m)
        || convert(form, form_length, m_convert_b, n))
        return -1;
    edit_script(m_convert_a, m, m_convert_b, n, m_script);
    if (!build_inflection_rule(m_convert_a, m, m_convert_b, n, m_script, m_rule)) {
        m_status.set_condition(INFL_COND_TOO_LONG);
        return -1;
    }
    return add_rule(m_rule.data(), uint32_t(m_rule.size()));
}

int32_t InflectionIndex::add_rule(const uint8_t* rule, uint32_t length)
{
    if (length > INFL_RULE_LIMIT) {
        m_status.set_condition(INFL_COND_TOO_LONG);
        return -1;
    }
    if (!rule && length)
        return -1;
    int32_t entry = -1;
    if (m_writer.add_entry(rule, length, false, nullptr, 0, &entry) || entry < 0)
        return -1;
    // Counts are indexed by entry number, but the writer also holds entries that are not rules, so
    // gaps are filled with -1. If entry 3 comes first, four slots are added and the last goes from
    // -1 to 1; getting entry 3 again makes it 2.
    while (m_rule_counts.count() <= uint32_t(entry))
        if (m_rule_counts.append(-1) < 0)
            return -1;
    int32_t& uses = m_rule_counts[uint32_t(entry)];
    uses = uses < 0 ? 1 : uses + 1;
    return entry;
}

int32_t InflectionIndex::rule_uses(int32_t entry) const
{
    if (entry < 0 || uint32_t(entry) >= m_rule_counts.count())
        return -1;
    return m_rule_counts[uint32_t(entry)];
}

int32_t InflectionIndex::add_name(const String& text)
{
    String converted(text);
    // A code page of 0 or less turns conversion off. A failed conversion only sets the condition;
    // the name is still passed to the pool.
    if (m_code_page > 0 && converted.code_page() != m_code_page
        && !converted.convert_to(m_code_page))
        m_status.set_condition(IDX_COND_CONVERSION);
    return m_writer.add_pool_data(converted.data(), converted.byte_length());
}

// The key is a byte 1 and then a rule and a name varint per pair, so the same pairs in another
// order make another key. The group has no entry number yet, so the link keeps its node for
// finish_groups to resolve. The rules must be entry numbers of m_writer, because finish_groups
// adds values to those entries.
int32_t InflectionIndex::add_group(const int32_t* rules, uint32_t rule_count, const int32_t* names,
    uint32_t name_count, int32_t dictionary, int32_t headword_entry)
{
    uint32_t pairs = std::min(rule_count, name_count);
    if (pairs && (!rules || !names))
        return -1;
    uint32_t at = 0;
    m_key[at++] = 1;
    for (uint32_t k = 0; k < pairs; ++k) {
        for (int32_t v : {rules[k], names[k]}) {
            uint32_t used = write_varint_be(m_key + at, uint32_t(v), INFL_KEY_BUFFER - at);
            // A result of 0 means the varint was not stored; the half-built key is dropped and
            // neither node nor link is made.
            if (used == 0) {
                m_status.set_condition(INFL_COND_TOO_LONG);
                return -1;
            }
            at += used;
        }
    }
    int32_t node = insert(m_key, at);
    if (node < 0) {
        m_status.set_error(IDX_ERR_KEY);
        return -1;
    }
    if (m_group_links.append(GroupLink {dictionary, headword_entry, node}) < 0) {
        m_status.set_error(IDX_ERR_KEY);
        return -1;
    }
    return node;
}

// Stores only what follows the shared start: make and making share mak, so the key is 0 ing 0 e.
// For null or empty input it fails and leaves handled as it was.
bool InflectionIndex::add_suffix_key(const uint8_t* headword, uint32_t headword_length,
    const uint8_t* form, uint32_t form_length, bool& handled, int32_t number)
{
    if (!headword || !form || headword_length == 0 || form_length == 0)
        return true;
    if (headword_length > 254 || form_length > 254) {
        m_status.set_condition(IDX_COND_KEY_TOO_LONG);
        headword_length = std::min<uint32_t>(headword_length, 255);
        form_length = std::min<uint32_t>(form_length, 255);
    }
    handled = true;
    uint32_t i = 0;
    while (i < headword_length && i < form_length && headword[i] == form[i])
        ++i;
    // A headword that is wholly the start of the form gives back one byte, so that its ending
    // isn't empty: walk and walked go from 4 to 3 and store ked and k.
    if (i == headword_length) {
        if (i == form_length)
            return false; // the form is its headword
        if (i != 0)
            --i;
    }
    // Two shared bytes must remain after that step. go and going drop from 2 to 1, so no key is
    // made and handled tells the caller.
    if (i <= 1) {
        handled = false;
        return false;
    }
    // 0, form ending, 0, headword ending[, 0, number]; endings hold no 0 byte.
    uint32_t at = 0;
    m_key[at++] = 0;
    // finish_suffix_keys splits the key at 0 bytes, so a 0 inside a word becomes a space. With two
    // bytes shared, each ending has at most 253 bytes and both fit m_key.
    for (uint32_t k = i; k < form_length; ++k)
        m_key[at++] = form[k] ? form[k] : ' ';
    m_key[at++] = 0;
    for (uint32_t k = i; k < headword_length; ++k)
        m_key[at++] = headword[k] ? headword[k] : ' ';
    // The number is part of the key, so each number for the same endings makes its own key;
    // finish_suffix_keys gathers them again.
    if (number >= 0) {
        std::string digits = std::to_string(number);
        if (at + 1 + digits.size() <= INFL_KEY_BUFFER) {
            m_key[at++] = 0;
            std::memcpy(m_key + at, digits.data(), digits.size());
            at += uint32_t(digits.size());
        }
    }
    if (insert(m_key, at) < 0) {
        m_status.set_error(IDX_ERR_KEY);
        return true;
    }
    return false;
}

bool InflectionIndex::add_suffix_key_text(const uint8_t* headword, uint32_t headword_length,
    const uint8_t* form, uint32_t form_length, bool& handled)
{
    if (headword_length > 254 || form_length > 254)
        m_status.set_condition(IDX_COND_KEY_TOO_LONG);
    uint32_t m = 0, n = 0;
    if (!headword || !form || convert(headword, headword_length, m_convert_a, m)
        || convert(form, form_length, m_convert_b, n))
        return true;
    return add_suffix_key(m_convert_a, m, m_convert_b, n, handled, -1);
}

// Keeps the variant that shares the longest start with the form, the first one on a tie. Variants
// that are null or can't be converted are passed over, and only having none left counts as
// failure.
bool InflectionIndex::add_suffix_key_best(const uint8_t* const* variants, const uint32_t* lengths,
    uint32_t variant_count, const uint8_t* form, uint32_t form_length, bool& handled,
    int32_t number)
{
    if (!variants || !lengths || variant_count == 0 || !form)
        return true;
    uint32_t n = 0;
    if (convert(form, form_length, m_convert_b, n))
        return true;
    uint32_t best_shared = 0, best_length = 0;
    bool have = false;
    uint8_t chosen[255];
    for (uint32_t v = 0; v < variant_count; ++v) {
        uint32_t m = 0;
        if (!variants[v] || convert(variants[v], lengths[v], m_convert_a, m))
            continue;
        uint32_t shared = 0;
        while (shared < m && shared < n && m_convert_a[shared] == m_convert_b[shared])
            ++shared;
        if (!have || shared > best_shared) {
            have = true;
            best_shared = shared;
            best_length = m;
            // The next variant overwrites m_convert_a, so the best one so far needs a copy.
            std::memcpy(chosen, m_convert_a, m);
        }
    }
    if (!have)
        return true;
    return add_suffix_key(chosen, best_length, m_convert_b, n, handled, number);
}

int32_t InflectionIndex::add_key_text(const String& text)
{
    int32_t entry = -1;
    if (m_writer.add_entry_text(text, false, nullptr, 0, &entry))
        return -1;
    return entry;
}

// Keys come first and links second, because a link can be resolved only once its node has an
// entry. Failures are collected while the work goes on, so a true result can still leave entries
// in the writers.
bool InflectionIndex::finish_groups(IndexRecordWriter* const* dictionaries, uint32_t count)
{
    if (m_groups_done)
        return true;
    // Set before the work, so a second call fails at once; write tests this flag and not the
    // outcome.
    m_groups_done = true;
    bool failed = false;
    std::vector<int32_t> group_entry(node_count(), -1);
    uint32_t groups = 0;
    SortedIndexIterator it;
    it.begin(*this);
    for (int32_t node = it.next(); node >= 0; node = it.next()) {
        uint32_t length = 0;
        const uint8_t* key = key_at(node, length);
        if (length == 0 || key[0] != 1)
            continue;
        int32_t entry = -1;
        if (m_writer.add_entry(nullptr, 0, true, nullptr, 0, &entry) || entry < 0) {
            failed = true;
            continue;
        }
        group_entry[uint32_t(node)] = entry;
        ++groups;
        uint32_t at = 1;
        // Reads back the pairs of add_group; an unreadable varint ends the key. References go both
        // ways: the group gets rule and name, and rule entry r gets the group's number.
        while (at < length) {
            uint32_t r = 0, t = 0;
            uint32_t used = read_varint_be(key + at, r, length - at);
            if (used == 0)
                break;
            at += used;
            used = read_varint_be(key + at, t, length - at);
            if (used == 0)
                break;
            at += used;
            uint32_t back = uint32_t(entry);
            failed |= m_writer.add_values(entry, &r, INFL_TAG_GROUP_RULE);
            failed |= m_writer.add_values(entry, &t, INFL_TAG_GROUP_NAME);
            failed |= m_writer.add_values(int32_t(r), &back, INFL_TAG_RULE_GROUP);
        }
    }
    for (uint32_t k = 0; k < m_group_links.count(); ++k) {
        const GroupLink& link = m_group_links[k];
        if (link.dictionary < 0 || uint32_t(link.dictionary) >= count
            || !dictionaries[link.dictionary] || link.group_node < 0
            || uint32_t(link.group_node) >= group_entry.size()
            || group_entry[uint32_t(link.group_node)] < 0) {
            failed = true;
            continue;
        }
        uint32_t value = uint32_t(group_entry[uint32_t(link.group_node)]);
        failed |= dictionaries[link.dictionary]->add_values(
            link.headword_entry, &value, INFL_TAG_HEADWORD_GROUP);
    }
    m_rules_counted = 0;
    for (uint32_t k = 0; k < m_rule_counts.count(); ++k)
        m_rules_counted += m_rule_counts[k] > 0;
    if (m_rules_counted) {
        m_status.set_warning(INFL_WARN_RULES);
        m_status.set_warning(INFL_WARN_RULE_USES);
    }
    if (groups)
        m_status.set_warning(INFL_WARN_GROUPS);
    if (failed)
        m_status.set_error(IDX_ERR_KEY);
    return failed;
}

// Ends one headword ending of an entry with its length, pool reference and number of codes; a
// count of 0 selects the tag without codes.
bool InflectionIndex::close_suffix_group(
    int32_t entry, uint32_t length, int32_t reference, uint32_t codes)
{
    uint32_t values[3] = {length, uint32_t(reference), codes};
    return m_writer.add_values(entry, values, codes ? INFL_TAG_ENDING_CODES : INFL_TAG_ENDING);
}

// Relies on sorted order, which puts equal form endings together and, within them, equal headword
// endings. A form ending becomes an entry, a headword ending a group in it, and numbers its codes.
// Keys 0 ing 0 e 0 5 and 0 ing 0 e 0 7 give one entry ing with codes 5 and 7, closed with length 1
// and count 2.
bool InflectionIndex::finish_suffix_keys()
{
    if (m_suffixes_done)
        return true;
    m_suffixes_done = true;
    bool failed = false;
    std::vector<uint8_t> previous_form, previous_head;
    bool have_previous = false, group_open = false;
    int32_t entry = -1;
    uint32_t group_length = 0, group_codes = 0;
    int32_t group_reference = 0;
    uint32_t processed = 0;
    SortedIndexIterator it;
    it.begin(*this);
    for (int32_t node = it.next(); node >= 0; node = it.next()) {
        uint32_t length = 0;
        const uint8_t* key = key_at(node, length);
        if (length == 0 || key[0] != 0)
            continue;
        ++processed;
        const uint8_t* end = key + length;
        const uint8_t* form = key + 1;
        const uint8_t* form_end = std::find(form, end, uint8_t(0));
        const uint8_t* head = form_end < end ? form_end + 1 : end;
        const uint8_t* head_end = std::find(head, end, uint8_t(0));
        int32_t number = -1;
        if (head_end < end) {
            int64_t v = 0;
            // No digits, another character or a value above 0x7FFFFFFF leave number at -1.
            // Stopping at that limit also keeps v from overflowing.
            bool digits = head_end + 1 < end;
            for (const uint8_t* p = head_end + 1; p < end && digits; ++p) {
                digits = *p >= '0' && *p <= '9';
                v = v * 10 + (*p - '0');
                if (v > 0x7FFFFFFF)
                    digits = false;
            }
            if (digits)
                number = int32_t(v);
        }
        bool new_entry = !have_previous || previous_form.size() != size_t(form_end - form)
            || !std::equal(form, form_end, previous_form.begin());
        if (new_entry) {
            // entry still names the old entry here; after add_entry the group would be closed on
            // the wrong one.
            if (group_open)
                failed |= close_suffix_group(entry, group_length, group_reference, group_codes);
            group_open = false;
            entry = -1;
            if (m_writer.add_entry(form, uint32_t(form_end - form), false, nullptr, 0, &entry)
                || entry < 0) {
                // previous_form is left alone, so the next key with this ending tries again.
                failed = true;
                continue;
            }
            previous_form.assign(form, form_end);
        }
        bool new_group = new_entry || previous_head.size() != size_t(head_end - head)
            || !std::equal(head, head_end, previous_head.begin());
        if (new_group) {
            // After a new entry group_open is already false, so the old group isn't closed twice.
            if (group_open)
                failed |= close_suffix_group(entry, group_length, group_reference, group_codes);
            String text;
            text.assign(head, uint32_t(head_end - head), m_code_page);
            group_reference = m_writer.add_pool_text(text, nullptr);
            if (group_reference < 0) {
                failed = true;
                group_reference = 0;
            }
            group_length = uint32_t(head_end - head);
            group_codes = 0;
            group_open = true;
            previous_head.assign(head, head_end);
        }
        have_previous = true;
        if (number >= 0) {
            uint32_t v = uint32_t(number);
            // Grammar codes are numbers, not entries: never resolved as references.
            failed |= m_writer.add_number_values(entry, &v, INFL_TAG_CODE);
            ++group_codes;
        }
    }
    // A group is closed only when a later key differs, so the last one is closed here.
    if (group_open)
        failed |= close_suffix_group(entry, group_length, group_reference, group_codes);
    if (processed)
        m_status.set_warning(INFL_WARN_SUFFIXES);
    if (failed)
        m_status.set_error(IDX_ERR_KEY);
    return failed;
}

int32_t InflectionIndex::write(RecordDatabase& database)
{
    // Before the finish steps the collected keys have no entries and would be absent from the
    // table.
    if (!m_groups_done || !m_suffixes_done)
        return -1;
    return m_writer.write(database);
}

} // namespace quil
