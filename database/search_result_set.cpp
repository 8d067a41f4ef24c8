// Query plans over a book table: building nodes, negation by De Morgan, and
// the lazy walk (OR keeps the pending result of the operand that did not
// deliver; AND lets a cheap right operand jump ahead while a costly left
// operand examines few entries per call).
#include "database/search_result_set.h"

#include "core/util/random_source.h"
#include "database/book_record_set.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace quil {

namespace {

// Holds a query as a list of nodes in postfix order and finds the entries that meet it, working on
// entry numbers. The add methods append conditions, and an operator comes after its operands, so
// the last node is the root. eval goes down from there, and each leaf answers with the nearest
// matching entry at or beyond a start number. In results -2 means nothing further forwards and -1
// nothing further backwards; the public methods turn positions into numbers and back. Nodes that
// wait for a choice form the levels before the set's own table. The add methods return true on
// failure, and changes to plan or filters must clear the remembered results.
int32_t arity(int32_t kind)
{
    switch (kind) {
    case PLAN_OR:
    case PLAN_AND:
    case PLAN_LEFT:
        return 2;
    case PLAN_ALL_LAST:
        return 1;
    default:
        return 0;
    }
}

// The kind that means the opposite condition.
int32_t negated_kind(int32_t kind)
{
    switch (kind) {
    case PLAN_OR:
        return PLAN_AND;
    case PLAN_AND:
        return PLAN_OR;
    case PLAN_EVERY:
        return PLAN_NONE;
    case PLAN_NONE:
        return PLAN_EVERY;
    default:
        // The leaf kinds in this range stand in pairs, the positive one at an even offset from
        // PLAN_IN_TABLE and its opposite right after it: offset 2 becomes 3 and 3 becomes 2. A
        // kind added to the range has to keep this pairing, which is_negative relies on as well.
        if (kind >= PLAN_IN_TABLE && kind <= PLAN_NOT_EQUAL)
            return (kind - PLAN_IN_TABLE) % 2 == 0 ? kind + 1 : kind - 1;
        return kind;
    }
}

bool is_negative(int32_t kind)
{
    return kind >= PLAN_IN_TABLE && kind <= PLAN_NOT_EQUAL && (kind - PLAN_IN_TABLE) % 2 == 1;
}

// The code that stands for a wildcard in a compiled pattern: the usual one
// unless a literal of the pattern has it (a table of codes may give "_" or
// "%" another meaning), else a code no literal of the pattern has.
uint32_t wildcard_code(
    const std::vector<uint32_t>& units, uint32_t preferred, uint32_t width, uint32_t taken)
{
    auto used = [&](uint32_t c) {
        return c == taken || std::find(units.begin(), units.end(), c) != units.end();
    };
    if (!used(preferred))
        return preferred;
    // The search runs down from the highest code of the width and stops before 0, so 0 is not
    // chosen. With one-byte codes and a preferred code that a literal uses, 0xFF is tried first,
    // then 0xFE. If every code is in use, the preferred one is returned.
    uint32_t top = width == 2 ? 0xFFFF : 0xFF;
    for (uint32_t c = top; c > 0; --c)
        if (!used(c))
            return c;
    return preferred;
}

// A position of an entry: a record from 1 and an entry in it.
bool valid_position(const IndexPosition& p)
{
    return p.record >= 1 && p.entry >= 0;
}

// How many entries a limited forward search may find not matching before it hands control back to
// the AND above it. Tag checks are given ten entries a call, LIKE checks one.
constexpr uint32_t LIKE_LIMITED_EXAMINES = 1;
constexpr uint32_t TAG_LIMITED_EXAMINES = 10;

} // namespace

SearchResultSet::SearchResultSet(BookDatabase* table)
{
    m_seed = RandomSource().next();
    set_table(table);
}

SearchResultSet::~SearchResultSet()
{
    // The plan's tables go first, then the character index, then the table.
    m_plan.clear();
    m_char_index.reset();
    m_table.reset();
}

void SearchResultSet::set_table(BookDatabase* table)
{
    m_table = Ref<BookDatabase>(table);
}

int32_t SearchResultSet::total() const
{
    return m_table && m_table->is_open() ? int32_t(m_table->header().total_entries) : 0;
}

IndexPosition SearchResultSet::entry_position(int32_t number)
{
    // Scans step one entry at a time: a step from the last position found
    // stays inside its record instead of counting from the first record.
    IndexPosition p = m_cursor_position;
    int32_t delta = number - m_cursor_number;
    // The step is tried for the same number or a direct neighbour. After entry 41, entry 42 is one
    // move, while 50 is looked up afresh. A failed move may leave p unusable, so it falls back to
    // the lookup as well. Number and position are stored together because the next call steps from
    // that pair.
    if (m_cursor_number < 0 || delta < -1 || delta > 1
        || (delta && m_table->move_position(p, delta) != 0))
        p = m_table->number_to_position(number);
    m_cursor_number = number;
    m_cursor_position = p;
    return p;
}

IndexPosition SearchResultSet::to_position(int32_t number)
{
    // Of the numbers outside the table, -1 stands for the place before the first entry; all others
    // count as past the end. ordinal() translates the same two marks back to -1 and -2.
    if (number < 0 || number >= total())
        return number == -1 ? POSITION_NONE : POSITION_INVALID;
    return m_table->number_to_position(number);
}

// ------------------------------------------------------------------ building

bool SearchResultSet::append(PlanNode&& node)
{
    // Remembered operand results belong to nodes by index and to the plan as it was, so they are
    // cleared before it changes.
    reset_navigation();
    if (m_plan.size() >= MAX_PLAN_NODES) {
        node.other.reset();
        return true;
    }
    int32_t need = arity(node.kind);
    if (need) {
        // An operator needs whole operands before it.
        int32_t depth = 0;
        // Each node leaves one result and takes as many as its arity: a leaf adds 1, a one-operand
        // node 0, a two-operand node -1. After A, B, OR the depth is 1, so a further AND, which
        // needs 2, is refused.
        for (const PlanNode& n : m_plan)
            depth += 1 - arity(n.kind);
        if (depth < need)
            return true;
        // The right operand ends at the last node, so the left one ends just before the right one
        // begins. In A, B, C, AND the last operand starts at index 1, and an OR added next gets
        // left = 0. The right operand needs no field, being the node before the operator.
        if (need == 2)
            node.left = subtree_start(int32_t(m_plan.size()) - 1) - 1;
    }
    if (node.kind == PLAN_LEFT || node.kind == PLAN_ALL_LAST)
        m_has_left_or_all = true;
    m_plan.push_back(std::move(node));
    return false;
}

int32_t SearchResultSet::subtree_start(int32_t node) const
{
    int32_t need = 1;
    for (int32_t j = node; j >= 0; --j) {
        // Going backwards, need is the number of operands still to be found: a leaf settles one, a
        // two-operand node settles one and asks for two. The operand starts where it reaches 0.
        // append's depth check makes sure that this happens inside the plan.
        need += arity(m_plan[size_t(j)].kind) - 1;
        if (need == 0)
            return j;
    }
    return 0;
}

void SearchResultSet::negate(int32_t i)
{
    // De Morgan down the tree; the depth is bounded by the plan's size.
    PlanNode& n = m_plan[size_t(i)];
    switch (n.kind) {
    case PLAN_OR:
    case PLAN_AND:
        n.kind = negated_kind(n.kind);
        // The operator is swapped and both operands are negated: NOT (A OR B) becomes NOT A AND
        // NOT B. Nodes keep their places, so the left indexes stay valid.
        negate(i - 1);
        negate(n.left);
        return;
    case PLAN_LEFT:
        // This kind takes its result from the left operand alone, so the negation goes there and
        // the right one keeps its meaning.
        negate(n.left);
        return;
    case PLAN_ALL_LAST:
        return;
    default:
        n.kind = negated_kind(n.kind);
    }
}

bool SearchResultSet::add_operator(int32_t kind)
{
    // A negation is not stored as a node. It rewrites the operand that ends the plan, so eval has
    // no case for it and leaves can still use their own jumps.
    if (kind == PLAN_NEGATE) {
        if (m_plan.empty())
            return true;
        reset_navigation();
        negate(int32_t(m_plan.size()) - 1);
        return false;
    }
    if (kind < PLAN_OR || kind > PLAN_ALL_LAST)
        return true;
    PlanNode n;
    n.kind = kind;
    return append(std::move(n));
}

bool SearchResultSet::add_in_table(BookDatabase* other, bool negated)
{
    if (!other)
        return true;
    PlanNode n;
    n.kind = negated ? PLAN_NOT_IN_TABLE : PLAN_IN_TABLE;
    n.other = Ref<BookDatabase>(other);
    return append(std::move(n));
}

// Fills the node's list from one tag of one entry, or leaves it empty when the position, tag or
// data cannot be used. Each path returns false, so the condition is still added: an empty list
// matches no entry as PLAN_IN_LIST and each entry as PLAN_NOT_IN_LIST.
bool SearchResultSet::fill_list(
    PlanNode& node, BookDatabase* other, const IndexPosition& position, int32_t tag)
{
    node.numbers.clear();
    if (!other || position == POSITION_NONE || position == POSITION_INVALID || tag < 0
        || tag >= TAG_END)
        return false;
    IndexEntryReader reader(*other);
    if (!reader.usable() || reader.seek(position))
        return false;
    uint32_t length = 0, per_group = 0;
    if (reader.find_tag(uint8_t(tag), length, per_group) || length == 0 || per_group == 0)
        return false;
    // Every number takes at least one byte, so the count is bounded by what is there.
    uint32_t count = reader.count_groups(length, per_group) * per_group;
    count = std::min(count, length);
    std::vector<uint32_t> values(count);
    if (count && reader.read_values(values.data(), count, true))
        return false;
    node.numbers.reserve(count);
    // Entry numbers are signed and negative ones serve as marks in the results, so a value above
    // 0x7FFFFFFF would turn into a mark when cast. Such values are left out.
    for (uint32_t v : values)
        if (v <= 0x7FFFFFFF)
            node.numbers.push_back(int32_t(v));
    // A damaged list must still be a sorted set for the binary searches.
    std::sort(node.numbers.begin(), node.numbers.end());
    node.numbers.erase(std::unique(node.numbers.begin(), node.numbers.end()), node.numbers.end());
    return false;
}

bool SearchResultSet::add_key_set(
    BookDatabase* other, const IndexPosition& position, int32_t tag, bool negated)
{
    if (!other)
        return true;
    PlanNode n;
    n.kind = negated ? PLAN_NOT_IN_LIST : PLAN_IN_LIST;
    fill_list(n, other, position, tag);
    n.other = Ref<BookDatabase>(other);
    return append(std::move(n));
}

bool SearchResultSet::add_entry_numbers(std::vector<int32_t> numbers, bool negated)
{
    // eval_list needs a rising list without repeats. Sorting also brings the smallest number to
    // the front, so one look there finds a negative one.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (!numbers.empty() && numbers.front() < 0)
        return true;
    PlanNode n;
    n.kind = negated ? PLAN_NOT_IN_LIST : PLAN_IN_LIST;
    n.numbers = std::move(numbers);
    return append(std::move(n));
}

bool SearchResultSet::add_filter(BookDatabase* other, bool negated)
{
    if (!other)
        return true;
    PlanNode n;
    n.kind = negated ? PLAN_NOT_IN_LIST : PLAN_IN_LIST;
    // The node starts with an empty list and counts as a level. set_filter fills it once an entry
    // of the other table is chosen; until then PLAN_IN_LIST finds nothing, except while is_match
    // holds the open filters free.
    n.needs_filling = true;
    n.other = Ref<BookDatabase>(other);
    return append(std::move(n));
}

bool SearchResultSet::add_has_tag(int32_t tag, bool negated)
{
    if (tag < 0 || tag >= TAG_END)
        return true;
    PlanNode n;
    n.kind = negated ? PLAN_LACKS_TAG : PLAN_HAS_TAG;
    n.tag = tag;
    return append(std::move(n));
}

bool SearchResultSet::add_all(bool every)
{
    PlanNode n;
    n.kind = every ? PLAN_EVERY : PLAN_NONE;
    return append(std::move(n));
}

// Compiles a text condition into one leaf. The text becomes units of the table's own codes, then
// weight bytes, and those go into a LIKE pattern, a letter set or a plain key, so that the search
// can compare key bytes without converting each key to text.
bool SearchResultSet::add_text_condition(
    const char16_t* text, uint32_t length, int32_t kind, bool expand)
{
    if (!m_table || !m_table->is_open() || (length && !text))
        return true;
    if (kind != PLAN_LIKE && kind != PLAN_NOT_LIKE && kind != PLAN_LETTERS
        && kind != PLAN_NOT_LETTERS && kind != PLAN_EQUAL && kind != PLAN_NOT_EQUAL)
        return true;
    UnitWeights weights = UnitWeights::of(*m_table);
    PlanNode n;
    n.kind = kind;
    std::vector<char16_t> letters;
    int32_t leftover = -1;
    uint32_t wildcards = 0;
    const char16_t* body = text;
    uint32_t body_length = length;
    if (kind == PLAN_LETTERS || kind == PLAN_NOT_LETTERS) {
        // Splits a letter condition into its parts. "ca?t%2" gives the letters c, a and t, one
        // wildcard and a leftover limit of 2. Without a "%" the limit stays at -1 here and is
        // compiled as 0.
        uint32_t i = 0;
        for (; i < length && text[i] != u'%'; ++i) {
            if (text[i] == u'?')
                ++wildcards;
            else
                letters.push_back(text[i]);
        }
        if (i < length) {
            // "%" and a decimal leftover limit; anything else fails.
            uint32_t value = 0;
            uint32_t digits = 0;
            for (++i; i < length; ++i, ++digits) {
                // The size is tested before the next digit is added, so value reaches at most
                // 1000009 and cannot overflow. A "%" with no digit after it fails below.
                if (text[i] < u'0' || text[i] > u'9' || value > 100000)
                    return true;
                value = value * 10 + uint32_t(text[i] - u'0');
            }
            if (digits == 0)
                return true;
            leftover = int32_t(value);
        }
        body = letters.data();
        body_length = uint32_t(letters.size());
    }
    std::vector<uint32_t> units;
    bool wild = kind == PLAN_LIKE || kind == PLAN_NOT_LIKE;
    if (text_to_table_units(*m_table, body, body_length, wild, units)) {
        // No key can hold a character the table has no code for.
        return add_all(is_negative(kind));
    }
    PatternWeights pattern = pattern_weights(weights.collation);
    std::vector<uint8_t> bytes;
    switch (kind) {
    case PLAN_LIKE:
    case PLAN_NOT_LIKE: {
        // The code picked for one character is passed on as taken when the code for a run is
        // picked, so that both wildcards stay apart even if neither has its usual code.
        uint32_t one = wildcard_code(units, LIKE_ONE_CHAR, weights.width, 0);
        uint32_t any = wildcard_code(units, LIKE_ANY_RUN, weights.width, one);
        for (uint32_t u : units)
            weights.append_bytes(u == WILD_ONE ? one : u == WILD_ANY ? any : u, bytes);
        if (n.like.compile(bytes.data(), uint32_t(bytes.size()), one, any, pattern))
            return true;
        if (expand && kind == PLAN_LIKE && m_table->header().following_tables) {
            // append moves the node into the plan, so the prefix length has to be read before
            // that.
            uint32_t prefix = n.like.prefix_units();
            if (append(std::move(n)))
                return true;
            return narrow_like(units, pattern, prefix);
        }
        break;
    }
    case PLAN_LETTERS:
    case PLAN_NOT_LETTERS: {
        for (uint32_t u : units)
            weights.append_bytes(u, bytes);
        uint32_t limit = leftover < 0 ? 0 : uint32_t(leftover);
        if (n.letters.compile(bytes.data(), uint32_t(bytes.size()), limit, wildcards, pattern))
            return true;
        break;
    }
    default: {
        for (uint32_t u : units)
            weights.append_bytes(u, n.key);
        IndexPosition p;
        // Equal keys stand next to each other, so the matching entries are one run, found here
        // once. eval_equal then compares numbers and reads no keys. When the key is not in the
        // table run_first is left as it was, and a negative value there means no match.
        if (m_table->find_key(
                n.key.data(), uint32_t(n.key.size()), p, false, 0, true, true, false, 0)) {
            n.run_first = m_table->position_to_number(p);
            n.run_last = n.run_first;
            while (!m_table->step_if_equal(p, true))
                n.run_last = m_table->position_to_number(p);
        }
    }
    }
    return append(std::move(n));
}

// Joins the LIKE node just added with lists from the character index. It fails when the pattern is
// too open: a prefix of three units is enough alone, one or two units need at least one list, and
// no prefix needs two lists.
bool SearchResultSet::narrow_like(
    const std::vector<uint32_t>& units, const PatternWeights& weights, uint32_t prefix)
{
    if (!m_char_index && m_table->next_table(m_char_index))
        return true;
    // The character index: keys of one character, two adjacent characters,
    // and a character at a position from the start ("aaa") or the end
    // ("bbb"), each listing the entries that hold it (lists that would name
    // too many entries are left out by the writer).
    uint32_t width = UnitWeights::of(*m_table).width;
    // Characters without weight do not take part in key comparison, so they must not take up a
    // place when adjacent pairs and positions are worked out. Wildcards are kept, as they separate
    // literals.
    std::vector<uint32_t> text;
    for (uint32_t u : units)
        if (u >= WILD_ONE || weights.weight(u) != 0)
            text.push_back(u);
    auto literal = [&](size_t i) { return i < text.size() && text[i] < WILD_ONE; };
    std::vector<std::vector<uint32_t>> keys;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!literal(i))
            continue;
        // For "ab%c" this loop asks for a, ab, b and c. There is no key for b with c, since the
        // wildcard between them may stand for other characters.
        keys.push_back({text[i]});
        if (literal(i + 1))
            keys.push_back({text[i], text[i + 1]});
    }
    // A character has a known place from the start as long as no run wildcard comes before it.
    // Places inside the prefix are left out, because the prefix range covers them already. The
    // last unit of the key is 101 plus the place, so the third character, place 2, gives 103.
    size_t first_end = size_t(std::find(text.begin(), text.end(), WILD_ANY) - text.begin());
    for (size_t p = std::max<size_t>(prefix, 1); p < first_end && p < 15; ++p)
        if (literal(p))
            keys.push_back({text[p], 'a', 'a', 'a', uint32_t(101 + p)});
    // The same from the end: behind the last run wildcard each place is known, counted backwards
    // from 0. In "ab%c" that is the c alone, whose key ends in 101.
    size_t last_begin = text.size();
    while (last_begin > 0 && text[last_begin - 1] != WILD_ANY)
        --last_begin;
    for (size_t p = 0; p < 15 && p < text.size() - last_begin; ++p)
        if (literal(text.size() - 1 - p))
            keys.push_back({text[text.size() - 1 - p], 'b', 'b', 'b', uint32_t(101 + p)});
    // An index entry whose list may narrow the pattern: where it is, what its list costs in stored
    // bytes, and the tag that holds the list.
    struct Kept {
        IndexPosition position;
        uint32_t cost;
        uint8_t list;
    };
    std::vector<Kept> kept;
    for (const auto& key : keys) {
        std::vector<uint8_t> bytes;
        for (uint32_t u : key) {
            // Two-byte codes are written high byte first, so that comparing bytes gives the order
            // of the codes.
            if (width == 2)
                bytes.push_back(uint8_t(u >> 8));
            bytes.push_back(uint8_t(u));
        }
        IndexPosition p;
        // A key that is not found is passed over and not taken as proof that nothing matches,
        // since long lists are absent from the index.
        if (!m_char_index->find_key(
                bytes.data(), uint32_t(bytes.size()), p, false, 0, true, true, false, 0))
            continue;
        IndexEntryReader reader(*m_char_index);
        if (!reader.usable() || reader.seek(p))
            continue;
        // The last of tags 1, 2, 37 and 39 present decides cost and list.
        const uint8_t tags[4] = {1, 2, 37, 39};
        const uint8_t lists[4] = {37, 39, 37, 39};
        bool present = false;
        Kept k {p, 0, 0};
        for (int t = 0; t < 4; ++t) {
            uint32_t length = 0, per_group = 0;
            if (!reader.find_tag(tags[t], length, per_group) && length > 0) {
                present = true;
                k.cost = t < 2 ? 0 : length;
                k.list = lists[t];
            }
        }
        if (!present)
            continue;
        if (kept.size() < 2) {
            kept.push_back(k);
            continue;
        }
        for (Kept& old : kept) {
            if (old.cost > k.cost) {
                old = k;
                break;
            }
        }
    }
    // Each list goes in after the LIKE condition and is joined at once, giving ((LIKE AND first)
    // AND second). The list becomes the right operand, which eval asks first, so LIKE examines
    // entries that a list names and not the whole table.
    for (const Kept& k : kept)
        if (add_key_set(m_char_index.get(), k.position, k.list, false) || add_operator(PLAN_AND))
            return true;
    // A pattern that neither its prefix nor the index narrows would be a
    // scan of every entry.
    return !(prefix > 2 || (prefix >= 1 && !kept.empty()) || kept.size() == 2);
}

// ------------------------------------------------------------------ filters

uint32_t SearchResultSet::filter_count() const
{
    uint32_t n = 0;
    for (const PlanNode& p : m_plan)
        n += p.needs_filling;
    return n;
}

Ref<BookDatabase> SearchResultSet::filter_table(uint32_t i)
{
    for (PlanNode& p : m_plan) {
        // The count goes down at filter nodes alone, because && skips the decrement for other
        // nodes. So i is the number of the filter in plan order, not a node index. The other
        // filter methods count in the same way.
        if (p.needs_filling && i-- == 0)
            return p.other;
    }
    return nullptr;
}

void SearchResultSet::set_filter(uint32_t i, const IndexPosition& position, int32_t flags)
{
    (void)flags;
    for (PlanNode& p : m_plan) {
        if (p.needs_filling && i-- == 0) {
            p.numbers.clear();
            p.filled = false;
            reset_navigation();
            if (!p.other || !m_table)
                return;
            // The filter's table says under which tag its entries list the entries of the searched
            // table. fill_list checks the tag's range. The node counts as filled even if the list
            // comes out empty, so a choice without entries matches nothing instead of leaving the
            // filter open.
            int32_t tag = p.other->pair_value(m_table->table_number());
            fill_list(p, p.other.get(), position, tag);
            p.filled = true;
            return;
        }
    }
}

void SearchResultSet::clear_filter(uint32_t i, int32_t flags)
{
    (void)flags;
    // The choice has to be forgotten before the loop, which counts i down.
    if (i < m_chosen.size())
        m_chosen[i] = POSITION_NONE;
    for (PlanNode& p : m_plan) {
        if (p.needs_filling && i-- == 0) {
            p.numbers.clear();
            p.filled = false;
            reset_navigation();
            return;
        }
    }
}

// ------------------------------------------------------------------ levels

Ref<BookDatabase> SearchResultSet::level_table(uint32_t level)
{
    // Levels 0 to marked - 1 are the filters in plan order, and level marked is the set's own
    // table. With two filters, level 2 lists the matching entries and level 3 does not exist.
    const uint32_t marked = marked_levels();
    if (level < marked)
        return filter_table(level);
    return level == marked ? m_table : nullptr;
}

bool SearchResultSet::allocate_navigation()
{
    try {
        // The new state is built completely before it replaces the old one. If memory runs out the
        // set goes on without it: walk then makes a fresh state for each call, which costs
        // repeated work but gives the same results.
        auto state = std::make_unique<WalkState>();
        state->left.resize(m_plan.size());
        state->right.resize(m_plan.size());
        m_chosen.assign(marked_levels(), POSITION_NONE);
        m_navigation = std::move(state);
    } catch (const std::bad_alloc&) {
        m_navigation.reset();
        m_chosen.clear();
        return false;
    }
    return true;
}

void SearchResultSet::reset_navigation()
{
    if (!m_navigation)
        return;
    for (Operand& o : m_navigation->left)
        o = Operand();
    for (Operand& o : m_navigation->right)
        o = Operand();
}

IndexPosition SearchResultSet::locate(uint32_t level, const IndexPosition& position)
{
    const uint32_t marked = marked_levels();
    if (level >= marked)
        return level == marked ? locate(position) : POSITION_INVALID;
    Ref<BookDatabase> table = filter_table(level);
    // A filter level shows every entry of its table, so no condition is evaluated here. Moving by
    // 0 tests whether the position exists, and the place before the start becomes the first entry
    // of record 1.
    IndexPosition p = position == POSITION_NONE ? IndexPosition {1, 0} : position;
    if (!table || p == POSITION_INVALID || table->move_position(p, 0) != 0)
        return POSITION_INVALID;
    return p;
}

IndexPosition SearchResultSet::next(uint32_t level, const IndexPosition& position)
{
    const uint32_t marked = marked_levels();
    if (level >= marked)
        return level == marked ? next(position) : POSITION_INVALID;
    Ref<BookDatabase> table = filter_table(level);
    if (!table || position == POSITION_INVALID)
        return POSITION_INVALID;
    if (position == POSITION_NONE)
        return locate(level, position);
    IndexPosition p = position;
    return table->move_position(p, 1) == 0 ? p : POSITION_INVALID;
}

IndexPosition SearchResultSet::previous(uint32_t level, const IndexPosition& position)
{
    const uint32_t marked = marked_levels();
    if (level >= marked)
        return level == marked ? previous(position) : POSITION_NONE;
    Ref<BookDatabase> table = filter_table(level);
    if (!table || position == POSITION_NONE)
        return POSITION_NONE;
    IndexPosition p = position;
    // The end mark is no entry to step back from, so the last one is looked up by its number. An
    // empty or closed table gives the start mark.
    if (position == POSITION_INVALID) {
        // From past the end: the table's last entry.
        const int32_t count = table->is_open() ? int32_t(table->header().total_entries) : 0;
        p = count > 0 ? table->number_to_position(count - 1) : POSITION_NONE;
        return valid_position(p) ? p : POSITION_NONE;
    }
    return table->move_position(p, -1) == 0 ? p : POSITION_NONE;
}

void SearchResultSet::choose(uint32_t level, const IndexPosition& position)
{
    const uint32_t marked = marked_levels();
    if (level >= marked)
        return;
    // The levels can be chosen before allocate_navigation has run, or after filters were added, so
    // the array is brought to size here. That forgets earlier choices.
    if (m_chosen.size() != marked)
        m_chosen.assign(marked, POSITION_NONE);
    set_filter(level, position, 0);
    m_chosen[level] = position;
    // The levels after it are chosen again on the way down.
    for (uint32_t i = level + 1; i < marked; ++i) {
        if (m_chosen[i] == POSITION_NONE)
            continue;
        clear_filter(i, 0);
        m_chosen[i] = POSITION_NONE;
    }
}

IndexPosition SearchResultSet::chosen(uint32_t level) const
{
    return level < m_chosen.size() ? m_chosen[level] : POSITION_NONE;
}

// The node whose matches are shown as marks, or -1 for an empty plan, which is_match takes as
// everything marked. In A, B, PLAN_LEFT the entries listed are those of A and the marks come from
// B, at index 1.
int32_t SearchResultSet::marking_node() const
{
    if (m_plan.empty())
        return -1;
    const int32_t last = int32_t(m_plan.size()) - 1;
    const int32_t kind = m_plan.back().kind;
    // Kind 2 lists its left operand and kind 3 every entry; the operand
    // just before the node is what the marks show.
    return kind == PLAN_LEFT || kind == PLAN_ALL_LAST ? last - 1 : last;
}

bool SearchResultSet::is_match(uint32_t level, const IndexPosition& position)
{
    const uint32_t marked = marked_levels();
    if (level > marked || !valid_position(position) || !total())
        return false;
    const int32_t node = marking_node();
    bool limited = false;
    if (level == marked) {
        if (!m_table)
            return false;
        const int32_t n = m_table->position_to_number(position);
        if (n < 0)
            return false;
        if (node < 0)
            return true;
        // Direction 0 searches from n itself, so the answer is n exactly when this entry matches.
        // A later number or a negative one means that it does not.
        return evaluate(node, 0, limited, n) == n;
    }
    if (node < 0)
        return true;
    // Tried with the entry chosen and the levels after it open; the
    // level's own choice is put back afterwards.
    PlanNode* filter = nullptr;
    uint32_t i = level;
    for (PlanNode& p : m_plan)
        if (p.needs_filling && i-- == 0) {
            filter = &p;
            break;
        }
    if (!filter || !filter->other || !m_table)
        return false;
    std::vector<int32_t> kept;
    // The level's own list is set aside during the trial and swapped back below. Between the two
    // swaps there is no return, and none should be added, or the trial's list would stay in the
    // plan.
    kept.swap(filter->numbers);
    const bool was_filled = filter->filled;
    const int32_t tag = filter->other->pair_value(m_table->table_number());
    (void)fill_list(*filter, filter->other.get(), position, tag);
    filter->filled = true;
    // While this is set, filters without a choice accept each entry, so the trial asks whether
    // some later choice could still lead to a match. Filters that are filled go on restricting.
    m_open_filters = true;
    bool any = false;
    if (m_plan.back().kind == PLAN_LEFT) {
        // Kind 2 lists its left operand: a listed entry must also be marked.
        const int32_t listed = m_plan.back().left;
        // Both sides leap over each other until they meet. With entries 3 and 8 listed and 5 and 8
        // marked, n goes 3, the mark 5, n 8, the mark 8, and the trial succeeds. When either side
        // runs out, n turns negative and the loop ends.
        int32_t n = evaluate(listed, 0, limited, -1);
        while (n >= 0 && !any) {
            const int32_t m = evaluate(node, 0, limited, n);
            any = m == n;
            n = m < 0 ? -2 : any ? n : evaluate(listed, 0, limited, m);
        }
    } else {
        any = evaluate(node, 0, limited, -1) >= 0;
    }
    m_open_filters = false;
    filter->numbers.swap(kept);
    filter->filled = was_filled;
    return any;
}

// ------------------------------------------------------------------ leaves

bool SearchResultSet::entry_has_tag(int32_t number, int32_t tag)
{
    IndexEntryReader reader(*m_table);
    IndexPosition p = entry_position(number);
    if (!reader.usable() || reader.seek(p))
        return false;
    // A redirecting entry is judged by the tags of the entry it leads to. p is a local copy, so
    // the remembered cursor stays at the entry asked for.
    if (reader.follow_redirect(p) && reader.seek(p))
        return false;
    uint32_t length = 0, per_group = 0;
    return !reader.find_tag(uint8_t(tag), length, per_group) && length > 0;
}

int32_t SearchResultSet::prefix_bound(const LikePattern& pattern, bool upper)
{
    // First entry in (lower) or after (upper) the prefix range.
    int32_t lo = 0, hi = total();
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int r = m_table->match_like(pattern, m_table->number_to_position(mid));
        // match_like gives 2 for a key before the prefix range and -1 for one after it, and the
        // keys are in order, so halving works. If entries 10 to 14 have the prefix, the lower
        // bound is 10 and the upper one 15.
        bool before = upper ? r != -1 : r == 2;
        if (before)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int32_t SearchResultSet::eval_like(const PlanNode& node, bool forward, int32_t start, bool& limited)
{
    bool negated = node.kind == PLAN_NOT_LIKE;
    int32_t count = total();
    uint32_t examined = 0;
    for (int32_t e = start; e >= 0 && e < count;) {
        int r = m_table->match_like(node.like, entry_position(e));
        ++m_examined;
        // A negated pattern takes no jump, since the entries outside the prefix range are among
        // its matches and are answered directly.
        if ((r == 2 || r == -1) && !negated) {
            // Outside the prefix range: jump into it, or stop past it.
            if (forward && r == -1)
                return -2;
            if (!forward && r == 2)
                return -1;
            int32_t to
                = forward ? prefix_bound(node.like, false) : prefix_bound(node.like, true) - 1;
            // The target is held at least one entry beyond e in the walking direction, so the loop
            // moves on even if the bound does not.
            e = forward ? std::max(to, e + 1) : std::min(to, e - 1);
            continue;
        }
        if ((r == 0) != negated)
            return e;
        // Clearing limited tells the caller that the entry returned does not match and the search
        // merely stopped there. A caller that passes true has to test it before using the result;
        // if it is still true, the result is a real answer.
        if (limited && forward && ++examined >= LIKE_LIMITED_EXAMINES) {
            limited = false;
            return e;
        }
        e += forward ? 1 : -1;
    }
    return forward ? -2 : -1;
}

int32_t SearchResultSet::eval_letters(const PlanNode& node, bool forward, int32_t start)
{
    bool negated = node.kind == PLAN_NOT_LETTERS;
    int32_t count = total();
    std::vector<uint8_t> next;
    for (int32_t e = start; e >= 0 && e < count;) {
        ++m_examined;
        IndexPosition p = entry_position(e);
        uint32_t length = 0;
        const uint8_t* key = m_table->entry_key_bytes(p.record, p.entry, length);
        // An entry whose key cannot be read does not fit, so it is a match for the negated
        // condition.
        bool fits = key && letters_fit(node.letters, key, length);
        if (fits != negated)
            return e;
        if (key && !negated && forward) {
            // No key below the smallest that could still fit can fit.
            bool end = false;
            if (next_possible_key(node.letters, key, length, next, end)) {
                IndexPosition q;
                m_table->find_key(
                    next.data(), uint32_t(next.size()), q, false, 0, true, true, false, 0);
                // The jump goes to the first entry at or after the smallest key that could fit. If
                // the table has none, count ends the loop. The jump works forwards; backwards and
                // negated searches go entry by entry.
                int32_t to = q == POSITION_NONE ? count : m_table->position_to_number(q);
                e = std::max(to, e + 1);
                continue;
            }
            // No later key can fit at all, so the rest of the table is not read.
            if (end)
                return -2;
        }
        e += forward ? 1 : -1;
    }
    return forward ? -2 : -1;
}

int32_t SearchResultSet::eval_list(const PlanNode& node, bool forward, int32_t start)
{
    const std::vector<int32_t>& v = node.numbers;
    int32_t count = total();
    size_t i = size_t(std::lower_bound(v.begin(), v.end(), start) - v.begin());
    if (node.kind == PLAN_IN_LIST) {
        if (forward)
            return i < v.size() && v[i] < count ? v[i] : -2;
        if (i < v.size() && v[i] == start)
            return start;
        // A list can hold numbers beyond the end of this table. They are stepped over backwards
        // and refused forwards, so that no number without an entry is returned.
        while (i > 0 && v[i - 1] >= count)
            --i;
        return i > 0 ? v[i - 1] : -1;
    }
    if (i >= v.size() || v[i] != start)
        return start;
    // Inside a run of consecutive numbers: number - index stays constant
    // along it, so its ends are found by binary search.
    int64_t key = int64_t(v[i]) - int64_t(i);
    if (forward) {
        // With 2, 5, 6, 7, 12 and start 5, number minus index is 4 at indexes 1 to 3 and 8 at
        // index 4. The run therefore ends at 7 and the answer is 8. The difference cannot fall in
        // a sorted list without repeats, which is what makes the halving correct.
        size_t lo = i, hi = v.size();
        while (hi - lo > 1) {
            size_t mid = lo + (hi - lo) / 2;
            if (int64_t(v[mid]) - int64_t(mid) == key)
                lo = mid;
            else
                hi = mid;
        }
        int32_t c = v[lo] + 1;
        return c < count ? c : -2;
    }
    // Backwards the first index of the run is wanted. In the same list with start 7 that is index
    // 1, holding 5, so the answer is 4. A run that begins at 0 has nothing before it and gives -1.
    size_t lo = 0, hi = i;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (int64_t(v[mid]) - int64_t(mid) == key)
            hi = mid;
        else
            lo = mid + 1;
    }
    return v[lo] - 1 >= 0 ? v[lo] - 1 : -1;
}

int32_t SearchResultSet::eval_in_table(const PlanNode& node, bool forward, int32_t start)
{
    int32_t count = total();
    BookDatabase* other = node.other.get();
    int32_t other_count = other->is_open() ? int32_t(other->header().total_entries) : 0;
    bool wanted = node.kind == PLAN_IN_TABLE;
    SharedWString text;
    for (int32_t e = start; e >= 0 && e < count;) {
        ++m_examined;
        IndexPosition p = entry_position(e);
        if (m_table->key_text(p, text))
            return forward ? -2 : -1;
        IndexPosition q;
        bool found = other_count > 0 && other->search_key(text.chars(), text.length(), q, false);
        if (found == wanted)
            return e;
        if (wanted && forward) {
            // Leapfrog: the other table's next key names the first entry
            // of this table that can still be equal.
            int32_t on = other->position_to_number(q);
            if (on < 0 || on >= other_count)
                return -2;
            SharedWString next_key;
            if (other->key_text(other->number_to_position(on), next_key))
                return -2;
            IndexPosition r;
            m_table->search_key(next_key.chars(), next_key.length(), r, false);
            // With keys b, d, h here and a, h in the other table, b is not found there, the other
            // table's next key is h, and the search for h lands on entry 2. Entry d is not
            // examined. The maximum below makes sure that e moves on.
            int32_t to = r == POSITION_NONE ? count : m_table->position_to_number(r);
            e = std::max(to, e + 1);
            continue;
        }
        e += forward ? 1 : -1;
    }
    return forward ? -2 : -1;
}

int32_t SearchResultSet::eval_equal(const PlanNode& node, bool forward, int32_t start)
{
    int32_t f = node.run_first, g = node.run_last;
    bool in_run = f >= 0 && start >= f && start <= g;
    if (node.kind == PLAN_EQUAL) {
        if (f < 0)
            return forward ? -2 : -1;
        // For a run of 4 to 6, start 2 gives 4, start 5 gives 5 and start 7 gives -2. Backwards,
        // start 9 gives 6, start 5 gives 5 and start 3 gives -1.
        if (forward)
            return start <= f ? f : start <= g ? start : -2;
        return start >= g ? g : start >= f ? start : -1;
    }
    if (!in_run)
        return start;
    if (forward)
        return g + 1 < total() ? g + 1 : -2;
    // A run that begins at entry 0 gives -1 here, which is already the mark for nothing further
    // back.
    return f - 1;
}

int32_t SearchResultSet::eval_leaf(const PlanNode& node, bool forward, int32_t start, bool& limited)
{
    int32_t count = total();
    switch (node.kind) {
    case PLAN_IN_TABLE:
    case PLAN_NOT_IN_TABLE:
        return node.other ? eval_in_table(node, forward, start) : (forward ? -2 : -1);
    case PLAN_IN_LIST:
    case PLAN_NOT_IN_LIST:
        ++m_examined;
        // An open filter answers with the start itself, the same as a condition that each entry
        // meets.
        if (m_open_filters && node.needs_filling && !node.filled)
            return start;
        return eval_list(node, forward, start);
    case PLAN_LIKE:
    case PLAN_NOT_LIKE:
        return eval_like(node, forward, start, limited);
    case PLAN_LETTERS:
    case PLAN_NOT_LETTERS:
        return eval_letters(node, forward, start);
    case PLAN_HAS_TAG:
    case PLAN_LACKS_TAG: {
        bool wanted = node.kind == PLAN_HAS_TAG;
        uint32_t examined = 0;
        for (int32_t e = start; e >= 0 && e < count; e += forward ? 1 : -1) {
            ++m_examined;
            if (entry_has_tag(e, node.tag) == wanted)
                return e;
            // The same agreement as in eval_like, with more entries allowed per call. The other
            // leaves do not touch limited, so their results count as real answers.
            if (limited && forward && ++examined >= TAG_LIMITED_EXAMINES) {
                limited = false;
                return e;
            }
        }
        return forward ? -2 : -1;
    }
    case PLAN_EQUAL:
    case PLAN_NOT_EQUAL:
        return eval_equal(node, forward, start);
    case PLAN_EVERY:
        return start;
    default:
        return forward ? -2 : -1;
    }
}

// ------------------------------------------------------------------ operators

int32_t SearchResultSet::eval_operand(
    int32_t node, bool forward, int32_t start, Operand& memo, WalkState& state)
{
    // A pending result still answers when it lies ahead of the new start
    // and was sought from no later place.
    if (memo.valid && memo.forward == forward) {
        // Say a forward search from 10 found 40. A start of 25 can reuse it, since nothing matches
        // between 10 and 39. A start of 41 lies beyond the result, and a start of 5 might have a
        // match before 10, so both search again.
        bool usable = forward ? memo.start <= start && (memo.result == -2 || memo.result >= start)
                              : memo.start >= start && (memo.result == -1 || memo.result <= start);
        if (usable)
            return memo.result;
    }
    // The operand must deliver a real match or none. A search that stopped early would put an
    // entry that does not match into the memo, and OR would return it.
    bool limited = false;
    int32_t r = eval(node, forward, start, limited, state);
    memo = {true, forward, start, r};
    return r;
}

int32_t SearchResultSet::eval(
    int32_t i, bool forward, int32_t start, bool& limited, WalkState& state)
{
    int32_t count = total();
    // A start beyond the table in the walking direction finds nothing. A start outside the other
    // end is moved to the nearest entry below, so leaves receive a number that exists.
    if (forward ? start >= count : start < 0)
        return forward ? -2 : -1;
    if (start < 0)
        start = 0;
    if (start >= count)
        start = count - 1;
    const PlanNode& n = m_plan[size_t(i)];
    switch (n.kind) {
    case PLAN_OR: {
        int32_t a = eval_operand(n.left, forward, start, state.left[size_t(i)], state);
        int32_t b = eval_operand(i - 1, forward, start, state.right[size_t(i)], state);
        if (forward) {
            // Forwards the end mark has to be sorted out first: with 7 and -2 the minimum would be
            // -2 and the match at 7 would be lost. Backwards the mark -1 is lower than any entry,
            // so the maximum is right without a test.
            if (a == -2)
                return b;
            if (b == -2)
                return a;
            return std::min(a, b);
        }
        return std::max(a, b);
    }
    case PLAN_AND: {
        bool plain = false;
        if (!forward) {
            int32_t a = eval(n.left, false, start, plain, state);
            int32_t b = eval(i - 1, false, start, plain, state);
            for (;;) {
                if (a < 0 || b < 0)
                    return -1;
                if (a == b)
                    return a;
                // The side with the higher number moves down to the other's until both agree. With
                // matches 3 and 9 on the left and 3 and 7 on the right, a start of 10 gives 9 and
                // 7, then 3 and 7, then 3 and 3.
                if (a > b)
                    a = eval(n.left, false, b, plain, state);
                else
                    b = eval(i - 1, false, a, plain, state);
            }
        }
        // The right operand proposes an entry and the left one checks it. If the right one names 5
        // and 20 and a LIKE on the left matches just 20, LIKE may stop after missing 5, the right
        // one continues from 6 and gives 20, and LIKE confirms it without looking at the entries
        // between.
        int32_t r = eval(i - 1, true, start, plain, state);
        for (;;) {
            if (r < 0)
                return r;
            bool lim = true;
            int32_t l = eval(n.left, true, r, lim, state);
            if (l < 0)
                return l;
            if (!lim) {
                // The left operand stopped at an entry that does not match.
                if (l + 1 >= count)
                    return -2;
                r = eval(i - 1, true, l + 1, plain, state);
                continue;
            }
            if (l == r)
                return l;
            // The left operand found a real match further on. If the right one accepts that number
            // it is the answer; otherwise its next proposal starts another round.
            r = eval(i - 1, true, l, plain, state);
            if (r == l)
                return l;
        }
    }
    case PLAN_LEFT:
    case PLAN_ALL_LAST:
        return eval(n.kind == PLAN_LEFT ? n.left : i - 1, forward, start, limited, state);
    default:
        return eval_leaf(n, forward, start, limited);
    }
}

int32_t SearchResultSet::evaluate(int32_t node, int32_t direction, bool& limited, int32_t n)
{
    if (node < 0 || size_t(node) >= m_plan.size())
        return direction == 2 ? -1 : -2;
    bool forward = direction != 2;
    // Direction 0 looks from n on, 1 after n, and 2 before n. As n, -1 is the place before the
    // first entry. With n = 4 the three starts are 4, 5 and 3, and a forward search from past the
    // end starts at total() and so finds nothing.
    int32_t start = direction == 0 ? (n < 0 ? (n == -1 ? 0 : total()) : n)
        : direction == 1           ? (n == -1 ? 0
                            : n < 0           ? total()
                                              : n + 1)
                                   : (n == -2 ? total() - 1 : n - 1);
    // The state is made for this call alone. is_match evaluates with a trial list and open
    // filters, and results found that way must not get into the memory of the ordinary walk.
    WalkState state;
    state.left.resize(m_plan.size());
    state.right.resize(m_plan.size());
    return eval(node, forward, start, limited, state);
}

int32_t SearchResultSet::walk(bool forward, int32_t start)
{
    int32_t count = total();
    // Without a condition, or with the kind that lists everything, each entry is a result, so the
    // start itself is the answer once it is brought inside the table.
    if (m_plan.empty() || m_plan.back().kind == PLAN_ALL_LAST) {
        if (forward)
            return start >= 0 && start < count ? start : start < 0 && count ? 0 : -2;
        return start >= count ? count - 1 : start;
    }
    // The caller takes the result as a match, so the root is not allowed to stop early.
    bool limited = false;
    if (m_navigation) {
        // The pending results of the last step still answer this one.
        m_navigation->left.resize(m_plan.size());
        // The plan can have grown since the state was allocated, and eval indexes both arrays by
        // node.
        m_navigation->right.resize(m_plan.size());
        return eval(int32_t(m_plan.size()) - 1, forward, start, limited, *m_navigation);
    }
    WalkState state;
    state.left.resize(m_plan.size());
    state.right.resize(m_plan.size());
    return eval(int32_t(m_plan.size()) - 1, forward, start, limited, state);
}

// ------------------------------------------------------------------ walking

IndexPosition SearchResultSet::locate(const IndexPosition& position)
{
    if (!total())
        return POSITION_INVALID;
    int32_t n = position == POSITION_NONE ? 0 : m_table->position_to_number(position);
    if (n < 0)
        return POSITION_INVALID;
    // The search includes the position itself, so an entry that matches is its own answer. next()
    // starts one entry later and previous() one earlier.
    int32_t r = walk(true, n);
    m_current_match = r < 0 ? POSITION_INVALID : to_position(r);
    return m_current_match;
}

IndexPosition SearchResultSet::next(const IndexPosition& position)
{
    if (position == POSITION_INVALID || !total())
        return POSITION_INVALID;
    int32_t n = position == POSITION_NONE ? -1 : m_table->position_to_number(position);
    int32_t r = walk(true, n + 1);
    m_current_match = r < 0 ? POSITION_INVALID : to_position(r);
    return m_current_match;
}

IndexPosition SearchResultSet::previous(const IndexPosition& position)
{
    if (position == POSITION_NONE || !total())
        return POSITION_NONE;
    int32_t n = position == POSITION_INVALID ? total() : m_table->position_to_number(position);
    // At the first entry, or at a position the table does not know, there is nothing before it.
    if (n <= 0)
        return POSITION_NONE;
    int32_t r = walk(false, n - 1);
    m_current_match = r < 0 ? POSITION_NONE : to_position(r);
    return m_current_match;
}

bool SearchResultSet::key_text(const IndexPosition& position, SharedWString& text)
{
    text.set_empty();
    if (!m_table || position == POSITION_NONE || position == POSITION_INVALID)
        return false;
    // The table's key_text returns true on failure, this one on success.
    return !m_table->key_text(position, text);
}

int32_t SearchResultSet::ordinal(const IndexPosition& position) const
{
    if (position == POSITION_INVALID)
        return -2;
    if (position == POSITION_NONE || !m_table)
        return -1;
    return m_table->position_to_number(position);
}

bool SearchResultSet::find_text(
    const char16_t* text, uint32_t length, bool restart, IndexPosition& position)
{
    if (!total()) {
        position = POSITION_INVALID;
        return false;
    }
    SharedWString wanted(text, length);
    IndexPosition at = POSITION_INVALID;
    bool searched = true;
    // With a position given the search continues from it, so repeated calls go through all matches
    // that have the same text. A current key before the wanted one falls through to a fresh
    // search.
    if (!restart && !(position == POSITION_NONE) && !(position == POSITION_INVALID)) {
        SharedWString current;
        key_text(position, current);
        int c = current.compare(wanted, false);
        // Keys are in order, so once the current one is beyond the wanted text no later entry can
        // equal it.
        if (c > 0) {
            position = POSITION_INVALID;
            return false;
        }
        if (c == 0) {
            at = next(position);
            searched = false;
        }
    }
    if (searched) {
        IndexPosition p;
        m_table->search_key(text, length, p, false);
        at = p == POSITION_NONE ? POSITION_INVALID : locate(p);
    }
    SharedWString found;
    // Both ways of searching can end at an entry with another key, because next and locate go on
    // to the following match. The text is therefore compared before the position is given out.
    if (at == POSITION_INVALID || !key_text(at, found) || found.compare(wanted, false) != 0) {
        position = POSITION_INVALID;
        return false;
    }
    position = at;
    return true;
}

// ------------------------------------------------------------------ entry list

EntryPosition SearchResultSet::previous(EntryPosition position)
{
    if (!position.has_row())
        return position;
    IndexPosition p = previous(to_position(position.as_row()));
    return EntryPosition::at_row(p == POSITION_NONE ? -1 : ordinal(p));
}

EntryPosition SearchResultSet::next(EntryPosition position)
{
    if (position.at_end)
        return position;
    // The start has no entry to step from, so the first match is asked for directly.
    IndexPosition p = position.at_start ? first() : next(to_position(position.as_row()));
    return EntryPosition::at_row(p == POSITION_INVALID ? -2 : ordinal(p));
}

void SearchResultSet::key_text(EntryPosition position, SharedWString& out)
{
    out.set_empty();
    if (position.has_row())
        key_text(to_position(position.as_row()), out);
}

int32_t SearchResultSet::ordinal(EntryPosition position)
{
    return position.as_row();
}

int32_t SearchResultSet::entry_object(EntryPosition position, ScriptHeap& heap, ScriptValue& out)
{
    out = SCRIPT_NONE;
    // The two ends of the list become the matching position marks, so an object made at an end
    // stands before the first or past the last entry.
    IndexPosition p = position.at_end ? POSITION_INVALID
        : position.at_start           ? POSITION_NONE
                                      : to_position(position.as_row());
    return heap.new_owned_object(std::make_unique<BookRecordSet>(this, p), out);
}

IndexPosition SearchResultSet::random()
{
    int32_t count = total();
    if (!count)
        return POSITION_INVALID;
    // The set's own generator, so that other users of the run-time one
    // do not change its sequence.
    m_seed = m_seed * 1103515245u + 12345u;
    // The lowest bits of such a generator repeat after few steps, so the shifts bring higher bits
    // into the draw before the remainder is taken. The remainder keeps the number below count.
    uint32_t draw = (m_seed >> 1) ^ (m_seed << 13);
    IndexPosition p = locate(to_position(int32_t(draw % uint32_t(count))));
    // The drawn entry need not match, so the next match after it is taken, and the first one if
    // there is none. In 100 entries with matches at 10 and 90, a draw of 95 gives 10.
    return p == POSITION_INVALID ? first() : p;
}

} // namespace quil
