// The phrase trie: building, pruning, selection, parsing and trimming.
#include "publish/compiler/phrase_trie.h"

#include "core/thread/progress_task.h"
#include "platform/sys/thread_sys.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

namespace quil {

namespace {

// A pass node's byte before its first occurrence, kept in its mark field
// while the pass runs: the byte plus one, or this at text position 0.
constexpr int32_t BEFORE_START = 0xEFFF + 1;
constexpr int32_t BEFORE_DIVERSE = -1;

constexpr int64_t INVALID = std::numeric_limits<int64_t>::min();
constexpr int64_t TERM_MAX = std::numeric_limits<int32_t>::max();
constexpr int64_t TERM_MIN = std::numeric_limits<int32_t>::min();

constexpr uint32_t RING = 8192;
// The selection walks the paths of a block of positions at a time, a part
// of it on each thread, keeping at most PATH_STEPS nodes of a path; the
// blocks still in use are within a ring's length behind the newest, and the
// next one is walked meanwhile.
constexpr uint32_t PATH_BLOCK = 16384;
constexpr uint32_t PATH_PART = 4096;
constexpr uint32_t PATH_SLOTS = 3;
constexpr uint32_t PATH_STEPS = 64;
static_assert(PATH_BLOCK * (PATH_SLOTS - 2) >= RING);
constexpr uint32_t SELECT_PROGRESS = 65536;
constexpr uint32_t PARSE_PROGRESS = 8192;
constexpr uint32_t LONG_PHRASE = 10;
constexpr uint32_t STEPS_PER_BYTE = 256;
// Positions beyond the stored ones are walked from the root again in every
// pass, so a long text gets no more steps than one of 16 Mi bytes: its
// build ends in minutes, whatever it holds.
constexpr uint64_t STEP_LIMIT = uint64_t(1) << 32;
// Texts up to this long are grown by groups of positions (16 bytes each);
// longer ones store this many positions (8 bytes each) and walk the rest
// from the root again each pass.
constexpr size_t LIVE_LIMIT = size_t(1) << 24;
// Children a walk scans before it asks the child index instead.
constexpr uint32_t SCAN_LIMIT = 64;
// Paths walked side by side, and the positions one fill covers.
constexpr uint32_t LANES = 12;
constexpr uint32_t FILL = PhraseTrie::FILL_POSITIONS;
// The substring elimination's parts on threads: subtrees of at most this
// many nodes, or of this part of all nodes, and at most this many parts.
constexpr size_t SUBSTRING_PART = 4096;
constexpr size_t SUBSTRING_PARTS = 64;
constexpr size_t SUBSTRING_PARTS_MOST = 4096;
// Nodes one thread numbers at a time.
constexpr size_t RENUMBER_RUN = size_t(1) << 16;
// Sibling lists up to this long are sorted in place.
constexpr size_t SHORT_LIST = 32;
// Parents whose sibling lists one thread orders at a time.
constexpr uint32_t SIBLING_RUN = 1u << 16;
// Live positions ahead of the build whose memory is fetched early.
constexpr size_t BUILD_FAR = 64; // their text bytes, first
constexpr size_t BUILD_AHEAD = 24;
constexpr size_t BUILD_NEAR = 8;
// Texts longer than this are parsed without chains (4 bytes a position).
constexpr uint32_t CHAIN_TEXT_LIMIT = uint32_t(1) << 26;
// Positions ahead of the parse whose chains are fetched.
constexpr uint32_t CHAIN_AHEAD = 48;
// A phrase list's long phrases are parsed in this many parts on several
// threads once they hold this many bytes.
constexpr uint32_t LIST_PARTS = 8;
constexpr uint64_t LIST_PART_BYTES = 1u << 16;
// The walks of a phrase list and a trim over the trie's order go on in this
// many parts on several threads once the trie has this many nodes.
constexpr uint32_t VISIT_PARTS = 16;
constexpr uint32_t VISIT_PART_NODES = 1u << 16;
// Chain entries a run holds at least.
constexpr uint32_t CHAIN_RUN = 4096;
// Text positions whose chains one thread remaps at a time.
constexpr uint32_t REMAP_RUN = 1u << 20;

int64_t saturate(int64_t v)
{
    return std::clamp(v, TERM_MIN, TERM_MAX);
}

// The selection's score of a phrase of length bytes ending at node q, alone
// (the unweighted top-level term): inlined where it runs for every byte of a path.
inline int64_t selection_term(const PhraseTrie::Node& q, uint32_t length)
{
    if (length < 5)
        return 0;
    if (q.count <= 1 || q.mark == PhraseTrie::ELIMINATED)
        return INVALID;
    const int64_t count = q.count;
    const int64_t l = length;
    int64_t gain = count * l - 5 * count;
    if (q.mark == 0)
        gain -= l + 5;
    return saturate(gain);
}

bool is_reorder_depth(uint32_t d)
{
    return d == 3 || d == 5 || d == 8 || d == 15 || d == 30 || d == 100;
}

// Threads that share the work where parts of it are independent: each part
// writes only its own data, so results do not depend on which thread ran it.
constexpr uint32_t WORKERS = 4;

// Runs fn(part) for every part below parts on the calling thread and up to
// WORKERS - 1 more; the parts a worker could not start run here.
template <class Fn> void run_parts(uint32_t parts, Fn&& fn)
{
    struct Shared {
        std::atomic<uint32_t> next {0};
        uint32_t parts;
        Fn* fn;
        static uint32_t run(void* p)
        {
            Shared& s = *static_cast<Shared*>(p);
            for (uint32_t i; (i = s.next.fetch_add(1)) < s.parts;)
                (*s.fn)(i);
            return 0;
        }
    } shared;
    shared.parts = parts;
    shared.fn = &fn;
    platform::SysHandle threads[WORKERS - 1] = {};
    uint32_t started = 0;
    for (; started + 1 < std::min(WORKERS, parts); ++started) {
        threads[started] = platform::thread_create(Shared::run, &shared, "phrases", false, nullptr);
        if (!threads[started])
            break;
    }
    Shared::run(&shared);
    for (uint32_t i = 0; i < started; ++i) {
        platform::wait_one(threads[i], platform::INFINITE_WAIT);
        platform::close_handle(threads[i]);
    }
}

uint64_t hash_tokens(const uint32_t* tokens, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= tokens[i];
        h *= 1099511628211ull;
    }
    return h ^ n;
}

} // namespace

uint32_t PhraseTrie::NodeIndex::find(uint64_t key) const
{
    if (m_slots.empty())
        return NONE;
    size_t mask = m_slots.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.value == NONE)
            return NONE;
        if (s.key == key)
            return s.value;
    }
}

void PhraseTrie::NodeIndex::reserve(size_t count)
{
    size_t wanted = 1024;
    while (wanted < 2 * count)
        wanted *= 2;
    if (wanted <= m_slots.size())
        return;
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(wanted, Slot());
    m_count = 0;
    for (const Slot& s : old)
        if (s.value != NONE)
            assign(s.key, s.value);
}

void PhraseTrie::NodeIndex::assign(uint64_t key, uint32_t value)
{
    if (2 * (m_count + 1) > m_slots.size())
        reserve(std::max<size_t>(512, 2 * m_count));
    size_t mask = m_slots.size() - 1;
    size_t i = hash(key) & mask;
    while (m_slots[i].value != NONE && m_slots[i].key != key)
        i = (i + 1) & mask;
    if (m_slots[i].value == NONE)
        ++m_count;
    m_slots[i] = {key, value};
}

void PhraseTrie::NodeIndex::erase(uint64_t key)
{
    if (m_slots.empty())
        return;
    size_t mask = m_slots.size() - 1;
    size_t i = hash(key) & mask;
    while (m_slots[i].value != NONE && m_slots[i].key != key)
        i = (i + 1) & mask;
    if (m_slots[i].value == NONE)
        return;
    // Backward shift: later entries of the run move into the hole when
    // their home lies at or before it.
    for (size_t j = (i + 1) & mask; m_slots[j].value != NONE; j = (j + 1) & mask) {
        size_t home = hash(m_slots[j].key) & mask;
        if (((j - home) & mask) >= ((j - i) & mask)) {
            m_slots[i] = m_slots[j];
            i = j;
        }
    }
    m_slots[i] = Slot();
    --m_count;
}

void PhraseTrie::NodeIndex::clear()
{
    // Later passes hold far fewer nodes: the table shrinks with them.
    size_t wanted = 1024;
    while (wanted < 4 * m_count)
        wanted *= 2;
    if (m_slots.size() > 2 * wanted)
        m_slots.assign(wanted, Slot());
    else if (m_count > 0)
        std::fill(m_slots.begin(), m_slots.end(), Slot());
    m_count = 0;
}

void PhraseTrie::index_children()
{
    // Walks scan the children of the others.
    auto indexed = [&](uint32_t parent) {
        return m_nodes[parent].child != NONE && m_nodes[parent].count != 0
            && (!m_compact || m_walk[parent].kid_count > SCAN_LIMIT);
    };
    size_t count = 0;
    for (uint32_t parent = 1; parent < m_nodes.size(); ++parent)
        if (indexed(parent))
            count += m_compact ? m_walk[parent].kid_count : 1;
    m_child_index.clear();
    m_child_index.reserve(m_compact ? count : live_node_count());
    for (uint32_t parent = 1; parent < m_nodes.size(); ++parent) {
        uint32_t c = m_nodes[parent].child;
        if (!indexed(parent))
            continue;
        uint32_t start = c;
        do {
            m_child_index.assign(child_key(parent, first_byte(c)), c);
            c = m_nodes[c].next;
        } while (c != start);
    }
    m_indexed = true;
}

PhraseTrie::PhraseTrie(const uint8_t* text, uint32_t length, uint32_t node_limit)
    : m_text(text)
    , m_length(length)
    , m_node_limit(std::max<uint32_t>(node_limit, 1024))
    , m_live_limit(LIVE_LIMIT)
    , m_step_limit(STEP_LIMIT)
{
    std::fill(std::begin(m_root_table), std::end(m_root_table), NONE);
}

bool PhraseTrie::report(uint32_t done, uint32_t total)
{
    if (!m_progress)
        return true;
    if (total != m_progress_total) {
        m_progress->set_total(total);
        m_progress_total = total;
    }
    if (m_progress->set_done(done))
        m_cancelled = true;
    return !m_cancelled;
}

uint32_t PhraseTrie::new_node()
{
    ++m_shape;
    if (!m_free.empty()) {
        uint32_t i = m_free.back();
        m_free.pop_back();
        m_nodes[i] = Node();
        return i;
    }
    if (m_nodes.size() >= m_node_limit)
        return NONE;
    m_nodes.emplace_back();
    return uint32_t(m_nodes.size() - 1);
}

void PhraseTrie::free_node(uint32_t i)
{
    ++m_shape;
    m_nodes[i] = Node();
    m_free.push_back(i);
}

void PhraseTrie::link_after_first(uint32_t parent, uint32_t i)
{
    ++m_shape;
    m_compact = false;
    Node& p = m_nodes[parent];
    if (p.child == NONE) {
        p.child = i;
        m_nodes[i].next = i;
        return;
    }
    Node& first = m_nodes[p.child];
    m_nodes[i].next = first.next;
    first.next = i;
}

uint32_t PhraseTrie::find_child(uint32_t parent, uint32_t level, uint8_t byte) const
{
    if (parent == ROOT)
        return m_root_table[byte];
    if (m_compact) {
        const Step& s = m_walk[parent];
        if (level == 1 && s.length == 1 && !m_pair_table.empty())
            return m_pair_table[size_t(s.byte) << 8 | byte];
        if (s.kid_count <= SCAN_LIMIT) {
            for (uint32_t i = 0; i < s.kid_count; ++i)
                if (m_walk[s.kids + i].byte == byte)
                    return s.kids + i;
            return NONE;
        }
    }
    const Node& p = m_nodes[parent];
    if (level == 1 && p.length == 1 && !m_pair_table.empty())
        return m_pair_table[size_t(m_text[p.pos]) << 8 | byte];
    if (m_indexed)
        return m_child_index.find(child_key(parent, byte));
    uint32_t c = p.child;
    if (c == NONE)
        return NONE;
    uint32_t start = c;
    do {
        if (m_text[m_nodes[c].pos] == byte)
            return c;
        c = m_nodes[c].next;
    } while (c != start);
    return NONE;
}

void PhraseTrie::renumber()
{
    ++m_shape;
    // Every node in order gets its number before it is read.
    std::unique_ptr<uint32_t[]> order(new uint32_t[m_nodes.size()]);
    std::unique_ptr<uint32_t[]> id(new uint32_t[m_nodes.size()]);
    std::vector<uint16_t> kid_count(m_nodes.size(), 0);
    order[0] = ROOT;
    id[ROOT] = ROOT;
    size_t size = 1;
    std::atomic<bool> failed {false};
    // Breadth first, a level at a time: the nodes of a wide level are taken
    // in runs on several threads, each run's children numbered after those
    // of the runs before it.
    const size_t per_run = m_part_nodes != 0 ? m_part_nodes : RENUMBER_RUN;
    std::vector<std::vector<uint32_t>> kids;
    for (size_t begin = 0, end = 1; begin < end; begin = end, end = size) {
        auto children = [&](size_t from, size_t to, auto&& take) {
            for (size_t i = from; i < to; ++i) {
                const uint32_t first = m_nodes[order[i]].child;
                if (first == NONE)
                    continue;
                uint32_t c = first;
                do {
                    take(c);
                    ++kid_count[order[i]];
                    c = m_nodes[c].next;
                } while (c != first);
            }
        };
        if (end - begin < 2 * per_run) {
            children(begin, end, [&](uint32_t c) {
                id[c] = uint32_t(size);
                order[size++] = c;
            });
            continue;
        }
        const uint32_t runs = uint32_t((end - begin + per_run - 1) / per_run);
        kids.resize(runs);
        run_parts(runs, [&](uint32_t run) {
            try {
                kids[run].clear();
                children(begin + size_t(run) * per_run,
                    std::min(end, begin + size_t(run + 1) * per_run),
                    [&](uint32_t c) { kids[run].push_back(c); });
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        });
        if (failed)
            throw std::bad_alloc();
        std::vector<size_t> base(runs);
        for (uint32_t run = 0; run < runs; ++run) {
            base[run] = size;
            size += kids[run].size();
        }
        run_parts(runs, [&](uint32_t run) {
            for (size_t k = 0; k < kids[run].size(); ++k) {
                order[base[run] + k] = kids[run][k];
                id[kids[run][k]] = uint32_t(base[run] + k);
            }
        });
    }
    kids = {};
    // The nodes go to their numbers in room of their own, first met on the
    // threads, and back into the trie's, which holds at least as many.
    std::unique_ptr<unsigned char[]> room(new unsigned char[size * sizeof(Node)]);
    m_walk.assign(size, Step());
    const uint32_t runs = uint32_t((size + per_run - 1) / per_run);
    run_parts(runs, [&](uint32_t run) {
        const size_t to = std::min(size, size_t(run + 1) * per_run);
        for (size_t i = size_t(run) * per_run; i < to; ++i) {
            Node n = m_nodes[order[i]];
            n.next = n.next == NONE ? NONE : id[n.next];
            n.child = n.child == NONE ? NONE : id[n.child];
            std::memcpy(room.get() + i * sizeof(Node), &n, sizeof(Node));
            // The first child in list order is the first of its siblings numbered.
            m_walk[i]
                = step_of(n, n.child, kid_count[order[i]], i == ROOT ? 0 : first_byte(order[i]));
        }
    });
    m_nodes.resize(size);
    run_parts(runs, [&](uint32_t run) {
        const size_t from = size_t(run) * per_run;
        const size_t to = std::min(size, from + per_run);
        std::memcpy(
            m_nodes.data() + from, room.get() + from * sizeof(Node), (to - from) * sizeof(Node));
    });
    m_free.clear();
    std::vector<uint8_t>().swap(m_first_bytes);
    m_compact = true;
}

void PhraseTrie::rebuild_tables()
{
    std::fill(std::begin(m_root_table), std::end(m_root_table), NONE);
    std::fill(m_pair_table.begin(), m_pair_table.end(), NONE);
    uint32_t c = m_nodes[ROOT].child;
    if (c == NONE)
        return;
    uint32_t start = c;
    do {
        const Node& n = m_nodes[c];
        uint8_t first = m_text[n.pos];
        m_root_table[first] = c;
        if (n.length == 1 && n.child != NONE) {
            uint32_t g = n.child;
            do {
                m_pair_table[size_t(first) << 8 | m_text[m_nodes[g].pos]] = g;
                g = m_nodes[g].next;
            } while (g != n.child);
        }
        c = n.next;
    } while (c != start);
}

uint32_t PhraseTrie::new_pass_node(uint32_t parent, uint32_t pos, uint32_t count, int32_t before)
{
    uint32_t x = new_node();
    if (x == NONE)
        throw std::bad_alloc();
    Node& n = m_nodes[x];
    n.pos = pos;
    n.length = 1;
    n.count = count;
    n.mark = before;
    n.child = parent; // the parent, while the node is a pass node
    link_after_first(parent, x);
    m_pass.push_back(x);
    return x;
}

uint32_t PhraseTrie::extend_at(
    uint32_t p, uint32_t d, uint32_t current, bool root_child, bool& touched_top)
{
    uint8_t byte = m_text[p + d - 1];
    // A node that ends at depth d - 1 has no children but this pass's.
    uint64_t key = child_key(current, byte);
    uint32_t child = m_pass_index.find(key);
    ++m_steps;
    int32_t before = p == 0 ? BEFORE_START : int32_t(m_text[p - 1]) + 1;
    if (child == NONE) {
        uint32_t x = new_pass_node(current, p + d - 1, 1, before);
        m_pass_index.assign(key, x);
        if (current == ROOT) {
            m_root_table[byte] = x;
            touched_top = true;
        } else if (root_child) {
            if (m_nodes[current].length == 1)
                m_pair_table[size_t(m_text[m_nodes[current].pos]) << 8 | byte] = x;
            touched_top = true;
        }
        return x;
    }
    Node& n = m_nodes[child];
    if (n.length != 1)
        return NONE; // the edge passes depth d
    ++n.count;
    if (n.mark != 0 && n.mark != before)
        n.mark = BEFORE_DIVERSE;
    return child;
}

uint32_t PhraseTrie::insert_position(uint32_t p, uint32_t d, bool& touched_top)
{
    uint32_t current = ROOT;
    uint32_t depth = 0;
    while (depth + 1 < d) {
        bool root_child = current != ROOT && m_nodes[current].length == depth;
        uint32_t child = find_child(current, root_child ? 1 : 2, m_text[p + depth]);
        ++m_steps;
        if (child == NONE)
            return NONE;
        const Node& n = m_nodes[child];
        if (depth + n.length > d)
            return NONE;
        if (depth + n.length == d) {
            m_nodes[child].count++;
            return child;
        }
        depth += n.length;
        current = child;
    }
    return extend_at(
        p, d, current, current != ROOT && m_nodes[current].length == depth, touched_top);
}

void PhraseTrie::commit_pass()
{
    // A pass node that goes leaves its fate behind until the positions that
    // reached it have moved on: count 0, and in child the parent it merged
    // into (NONE when dropped).
    // A parent of pass nodes ends at the pass's depth less one, so all its
    // children are pass nodes: their lists get back links for the pass,
    // and a node leaves its list without a walk round it.
    if (m_prev.size() < m_nodes.size())
        m_prev.resize(m_nodes.size());
    for (uint32_t x : m_pass)
        m_prev[m_nodes[x].next] = x;
    auto unlink_pass = [&](uint32_t parent, uint32_t i) {
        Node& p = m_nodes[parent];
        uint32_t previous = m_prev[i];
        uint32_t after = m_nodes[i].next;
        if (previous == i) {
            p.child = NONE;
        } else {
            m_nodes[previous].next = after;
            m_prev[after] = previous;
            if (p.child == i)
                p.child = after;
        }
        m_nodes[i].next = NONE;
    };
    auto link_pass = [&](uint32_t parent, uint32_t i) {
        link_after_first(parent, i);
        uint32_t after = m_nodes[i].next;
        m_prev[after] = i;
        m_prev[i] = after == i ? i : m_nodes[parent].child;
    };
    for (uint32_t x : m_pass) {
        uint32_t parent = m_nodes[x].child;
        unlink_pass(parent, x);
        Node& n = m_nodes[x];
        Node& p = m_nodes[parent];
        if (p.child == NONE && parent != ROOT && n.count == p.count) {
            p.length += n.length;
            n.count = 0;
            n.child = parent;
            m_gone.push_back(x);
        } else if (n.mark == BEFORE_DIVERSE) {
            n.mark = 0;
            n.child = NONE;
            link_pass(parent, x);
        } else {
            n.count = 0;
            n.child = NONE;
            m_gone.push_back(x);
        }
    }
    m_pass.clear();
    m_pass_index.clear();
}

void PhraseTrie::release_gone()
{
    for (uint32_t x : m_gone)
        free_node(x);
    m_gone.clear();
}

void PhraseTrie::add_byte_nodes()
{
    uint32_t frequency[256] = {};
    uint32_t first[256] = {};
    for (uint32_t i = m_length; i-- > 0;) {
        ++frequency[m_text[i]];
        first[m_text[i]] = i;
    }
    for (uint32_t b = 0; b < 256; ++b) {
        if (frequency[b] == 0)
            continue;
        uint32_t c = m_root_table[b];
        if (c == NONE) {
            uint32_t x = new_node();
            if (x == NONE)
                throw std::bad_alloc();
            m_nodes[x].pos = first[b];
            m_nodes[x].length = 1;
            m_nodes[x].count = frequency[b];
            keep_first_byte(x, uint8_t(b));
            link_after_first(ROOT, x);
            m_root_table[b] = x;
        } else if (m_nodes[c].length > 1) {
            uint32_t x = new_node();
            if (x == NONE)
                throw std::bad_alloc();
            Node& old = m_nodes[c];
            Node& rest = m_nodes[x];
            rest.pos = old.pos + 1;
            rest.length = old.length - 1;
            rest.count = old.count;
            rest.child = old.child;
            rest.mark = old.mark;
            rest.next = x;
            old.length = 1;
            old.count = frequency[b];
            old.child = x;
            keep_first_byte(x, m_text[rest.pos]);
        } else {
            m_nodes[c].count = frequency[b];
        }
    }
}

void PhraseTrie::depth_message(uint32_t d, uint32_t& reported)
{
    if ((d & (d - 1)) == 0 && m_messages) {
        m_messages(PHRASE_MESSAGE_DEPTH, d);
        reported = d;
    }
}

bool PhraseTrie::grow_grouped(uint32_t depth_limit, uint64_t budget, uint32_t& d,
    uint32_t& reported, uint64_t* at, uint64_t* spare)
{
    // A group: the positions whose phrase of the pass's depth less one ends
    // at one node, ascending. Its next bytes, in the order they first occur,
    // give the node's pass children in the order a walk over the positions
    // in text order makes them; the children of different nodes never meet,
    // so the groups may come in any order.
    struct Group {
        uint32_t start;
        uint32_t end;
        uint32_t node;
        uint32_t count; // the node's, which its pass nodes may merge into
    };
    // Each slot holds a position (24 bits), the byte before it (8 bits) and
    // above them the text's next four bytes from a depth 1 + 4k, so that the
    // text is read once every four passes.
    constexpr uint32_t POSITION = 0xFFFFFF;
    const uint8_t* text = m_text;
    const uint32_t n = m_length;
    uint64_t* slots = at;
    uint64_t* other = spare;
    m_first_bytes.assign(m_nodes.size(), 0);
    // The pages of both are first met here, a stretch of them on each thread.
    constexpr uint32_t STRETCH = 1u << 20;
    constexpr uint32_t PAGE = 4096 / sizeof(uint64_t);
    run_parts((n + STRETCH - 1) / STRETCH, [&](uint32_t part) {
        const uint32_t end = std::min(n, (part + 1) * STRETCH);
        for (uint32_t p = part * STRETCH; p < end; ++p)
            slots[p] = p == 0 ? 0 : uint32_t(text[p - 1]) << 24 | p;
        for (uint32_t p = part * STRETCH; p < end; p += PAGE)
            other[p] = 0;
    });
    auto before_of = [](uint64_t slot) {
        return (slot & POSITION) == 0 ? BEFORE_START : int32_t(uint32_t(slot) >> 24) + 1;
    };
    auto ahead = [&](uint32_t q) {
        uint32_t v = 0;
        if (uint64_t(q) + 4 <= n)
            std::memcpy(&v, text + q, 4);
        else
            for (uint32_t k = 0; q + k < n; ++k)
                v |= uint32_t(text[q + k]) << (8 * k);
        return v;
    };
    std::vector<Group> groups;
    std::vector<Group> next;
    if (n > 0)
        groups.push_back({0, n, ROOT, 0});
    // What a group gives: its next bytes in the order they first occur, each
    // with the number of positions that have it, the first of them and their
    // byte before (or BEFORE_DIVERSE). Committing the pass, a kind's node
    // goes, merges into its parent, or stays, and then next is the rank,
    // among the group's nodes that stay, of the one after it in its
    // parent's list.
    enum : uint8_t { GOES, MERGES, STAYS };
    struct Kind {
        uint32_t size;
        uint32_t first;
        int32_t before;
        uint8_t fate = GOES;
        uint8_t next = 0;
        uint8_t byte = 0; // the next byte of its positions
        uint32_t at = 0; // where its positions are in the next pass
    };
    // Groups are sorted apart and their pass nodes committed on several
    // threads, a run of groups each: only the nodes that stay are made,
    // numbered in group order.
    static constexpr uint16_t NO_CHILD = 0xFFFF;
    struct Run {
        uint32_t first_group;
        uint32_t end_group;
        uint64_t steps = 0;
        bool failed = false;
        std::vector<Kind> kinds;
        std::vector<uint32_t> counts; // kinds a group
        std::vector<uint16_t> first_child; // a group's first staying node, or NO_CHILD
        uint32_t kept = 0;
        uint32_t base = 0; // the number of its first node that stays
        uint32_t going_on = 0; // kinds whose positions go on
        uint32_t next = 0; // where their groups start in the next pass's
    };
    std::vector<Run> runs;
    constexpr uint32_t RUNS = 64;
    constexpr uint32_t REFRESH_AHEAD = 16;
    constexpr uint64_t RUN_POSITIONS = 1u << 16; // fewer stay on this thread
    bool extended = true;
    for (d = 1; d < depth_limit && extended && m_steps < budget; ++d) {
        depth_message(d, reported);
        extended = false;
        const uint32_t shift = 32 + 8 * ((d - 1) & 3);
        const bool refresh = ((d - 1) & 3) == 0;
        uint64_t positions = 0;
        for (const Group& g : groups)
            positions += g.end - g.start;
        const uint64_t per_run = std::max<uint64_t>(RUN_POSITIONS, positions / RUNS + 1);
        runs.clear();
        for (uint32_t i = 0; i < groups.size();) {
            Run r;
            r.first_group = i;
            uint64_t held = 0;
            while (i < groups.size() && held < per_run) {
                held += groups[i].end - groups[i].start;
                ++i;
            }
            r.end_group = i;
            runs.push_back(std::move(r));
        }
        // What commit_pass would make of a group's pass nodes, worked out on
        // the group alone: each is linked after its parent's first child as it
        // is made; then, in that order, each is taken out and merges into its
        // parent when it is the last and has the parent's count, is linked
        // back after the first when its byte before varies, and goes
        // otherwise. Gives the first node of the parent's list.
        auto commit_group = [&](const Group& g, Kind* kinds, uint32_t count) -> uint16_t {
            uint8_t after[256];
            uint8_t before[256];
            int first = -1;
            for (uint32_t k = 0; k < count; ++k) {
                if (first < 0) {
                    first = int(k);
                    after[k] = uint8_t(k);
                } else {
                    after[k] = after[first];
                    after[first] = uint8_t(k);
                }
            }
            for (uint32_t k = 0; k < count; ++k)
                before[after[k]] = uint8_t(k);
            const bool may_merge = g.node != ROOT;
            const uint32_t parent_count = g.count;
            for (uint32_t k = 0; k < count; ++k) {
                const uint8_t previous = before[k];
                const uint8_t following = after[k];
                if (previous == k) {
                    first = -1;
                } else {
                    after[previous] = following;
                    before[following] = previous;
                    if (first == int(k))
                        first = following;
                }
                Kind& kind = kinds[k];
                if (first < 0 && may_merge && kind.size == parent_count) {
                    kind.fate = MERGES;
                } else if (kind.before == BEFORE_DIVERSE) {
                    kind.fate = STAYS;
                    if (first < 0) {
                        first = int(k);
                        after[k] = uint8_t(k);
                        before[k] = uint8_t(k);
                    } else {
                        after[k] = after[first];
                        after[first] = uint8_t(k);
                        before[after[k]] = uint8_t(k);
                        before[k] = uint8_t(first);
                    }
                }
            }
            uint8_t rank[256];
            uint32_t staying = 0;
            for (uint32_t k = 0; k < count; ++k)
                if (kinds[k].fate == STAYS)
                    rank[k] = uint8_t(staying++);
            for (uint32_t k = 0; k < count; ++k)
                if (kinds[k].fate == STAYS)
                    kinds[k].next = rank[after[k]];
            return first < 0 ? NO_CHILD : rank[first];
        };
        // Runs fn(run) for each run, on several threads when there are
        // several; running out of memory in any of them ends the build.
        auto each_run = [&](auto&& fn) {
            auto one = [&](Run& r) {
                try {
                    fn(r);
                } catch (const std::bad_alloc&) {
                    r.failed = true;
                }
            };
            if (runs.size() > 1)
                run_parts(uint32_t(runs.size()), [&](uint32_t i) { one(runs[i]); });
            else if (!runs.empty())
                one(runs[0]);
            for (const Run& r : runs)
                if (r.failed)
                    throw std::bad_alloc();
        };
        each_run([&](Run& r) {
            uint32_t seen[256] = {};
            uint32_t count[256];
            uint32_t offset[256];
            uint32_t first[256];
            int32_t before[256];
            uint8_t order[256];
            uint32_t stamp = 0;
            r.counts.assign(r.end_group - r.first_group, 0);
            r.first_child.assign(r.end_group - r.first_group, NO_CHILD);
            // The positions that go on are packed into the other buffer from
            // the run's first group on, within the run's own stretch.
            uint32_t out = r.first_group < r.end_group ? groups[r.first_group].start : 0;
            for (uint32_t gi = r.first_group; gi < r.end_group; ++gi) {
                const Group& g = groups[gi];
                // Positions too near the end for this depth come last.
                uint32_t end = g.end;
                while (end > g.start && uint64_t(slots[end - 1] & POSITION) + d > n)
                    --end;
                if (end == g.start)
                    continue;
                r.steps += end - g.start;
                ++stamp;
                if (refresh)
                    for (uint32_t i = g.start; i < end; ++i) {
                        // The text bytes of the positions ahead are far apart.
                        if (i + REFRESH_AHEAD < end)
                            __builtin_prefetch(
                                text + (slots[i + REFRESH_AHEAD] & POSITION) + d - 1);
                        slots[i] = uint64_t(ahead(uint32_t(slots[i] & POSITION) + d - 1)) << 32
                            | uint32_t(slots[i]);
                    }
                uint32_t kinds = 0;
                for (uint32_t i = g.start; i < end; ++i) {
                    const uint64_t slot = slots[i];
                    const uint8_t b = uint8_t(slot >> shift);
                    if (seen[b] != stamp) {
                        seen[b] = stamp;
                        count[b] = 0;
                        order[kinds++] = b;
                        first[b] = uint32_t(slot & POSITION);
                        before[b] = before_of(slot);
                    } else if (before[b] != before_of(slot)) {
                        before[b] = BEFORE_DIVERSE;
                    }
                    ++count[b];
                }
                for (uint32_t k = 0; k < kinds; ++k) {
                    const uint8_t b = order[k];
                    r.kinds.push_back({count[b], first[b], before[b], GOES, 0, b});
                }
                Kind* made = r.kinds.data() + r.kinds.size() - kinds;
                r.counts[gi - r.first_group] = kinds;
                r.first_child[gi - r.first_group] = commit_group(g, made, kinds);
                // Only the positions of the nodes that stay or merge go on,
                // each kind's after the one before.
                uint32_t going_on = 0;
                for (uint32_t k = 0; k < kinds; ++k) {
                    Kind& kind = made[k];
                    if (kind.fate == STAYS)
                        ++r.kept;
                    if (kind.fate == GOES) {
                        offset[kind.byte] = NONE;
                        continue;
                    }
                    kind.at = out;
                    offset[kind.byte] = out;
                    out += kind.size;
                    ++going_on;
                }
                r.going_on += going_on;
                if (kinds == 1 && going_on == 1) {
                    std::copy(slots + g.start, slots + end, other + made[0].at);
                } else if (going_on > 0) {
                    for (uint32_t i = g.start; i < end; ++i) {
                        uint32_t& to = offset[uint8_t(slots[i] >> shift)];
                        if (to != NONE)
                            other[to++] = slots[i];
                    }
                }
            }
        });
        // As many pass nodes as the walk over each position makes must fit,
        // though only those that stay are made.
        uint64_t made = 0;
        uint32_t kept = 0;
        size_t going_on = 0;
        for (Run& r : runs) {
            m_steps += r.steps;
            made += r.kinds.size();
            r.base = uint32_t(m_nodes.size()) + kept;
            kept += r.kept;
            r.next = uint32_t(going_on);
            going_on += r.going_on;
            if (!r.kinds.empty())
                extended = true;
        }
        if (live_node_count() + made > m_node_limit)
            throw std::bad_alloc();
        ++m_shape;
        m_nodes.resize(m_nodes.size() + kept);
        m_first_bytes.resize(m_nodes.size());
        next.resize(going_on);
        // Positions whose node merged into its parent go on from the parent;
        // those whose node was dropped end here.
        each_run([&](Run& r) {
            Group* going = next.data() + r.next;
            uint32_t id = r.base;
            const Kind* kind = r.kinds.data();
            for (uint32_t gi = r.first_group; gi < r.end_group; ++gi) {
                const Group& g = groups[gi];
                const uint32_t kinds = r.counts[gi - r.first_group];
                const uint32_t base = id;
                Node& parent = m_nodes[g.node];
                for (uint32_t k = 0; k < kinds; ++k, ++kind) {
                    const uint32_t o = kind->at;
                    if (kind->fate == STAYS) {
                        Node& x = m_nodes[id];
                        x.next = base + kind->next;
                        x.count = kind->size;
                        x.pos = kind->first + d - 1;
                        x.length = 1;
                        m_first_bytes[id] = kind->byte;
                        *going++ = {o, o + kind->size, id++, kind->size};
                    } else if (kind->fate == MERGES) {
                        ++parent.length;
                        *going++ = {o, o + kind->size, g.node, g.count};
                    }
                }
                const uint16_t first = r.first_child[gi - r.first_group];
                if (first != NO_CHILD)
                    parent.child = base + first;
            }
        });
        groups.swap(next);
        std::swap(slots, other);
        if (d == 1 && m_progress && m_progress->is_cancelled()) {
            m_cancelled = true;
            return false;
        }
        if (is_reorder_depth(d))
            order_siblings();
        if (!report(d, depth_limit))
            return false;
    }
    return true;
}

bool PhraseTrie::grow_walked(uint32_t depth_limit, uint64_t budget, uint32_t& d, uint32_t& reported)
{
    // Positions still extending, each with the node its phrase of the
    // pass's depth ends at, so that the next pass goes on from there.
    std::vector<LivePosition> live;
    try {
        live.resize(std::min<size_t>(m_length, m_live_limit));
    } catch (const std::bad_alloc&) {
        live.clear();
    }
    const size_t capacity = live.size();
    size_t used = 0;
    bool has_stored = false;
    uint32_t last_stored = 0;
    bool overflowed = true; // the first pass takes every position
    bool extended = true;
    for (d = 1; d < depth_limit && extended && m_steps < budget; ++d) {
        depth_message(d, reported);
        extended = false;
        bool touched_top = false;
        size_t w = 0;
        bool full = false;
        bool stored_now = false;
        uint32_t last_now = 0;
        auto keep = [&](uint32_t p, uint32_t node) {
            if (node == NONE)
                return;
            extended = true;
            if (!full && w < capacity) {
                live[w++] = {p, node};
                stored_now = true;
                last_now = p;
            } else {
                full = true;
            }
        };
        for (size_t r = 0; r < used; ++r) {
            // The nodes and table slots of the positions ahead are
            // fetched while this one is worked on; then the child found.
            if (r + BUILD_FAR < used)
                __builtin_prefetch(m_text + live[r + BUILD_FAR].pos + d - 1);
            if (r + BUILD_AHEAD < used) {
                const LivePosition& ahead = live[r + BUILD_AHEAD];
                __builtin_prefetch(&m_nodes[ahead.node]);
                if (uint64_t(ahead.pos) + d <= m_length)
                    m_pass_index.prefetch(child_key(ahead.node, m_text[ahead.pos + d - 1]));
            }
            if (r + BUILD_NEAR < used) {
                const LivePosition& near = live[r + BUILD_NEAR];
                if (uint64_t(near.pos) + d <= m_length) {
                    uint32_t child
                        = m_pass_index.find(child_key(near.node, m_text[near.pos + d - 1]));
                    if (child != NONE)
                        __builtin_prefetch(&m_nodes[child]);
                }
            }
            LivePosition at = live[r];
            if (uint64_t(at.pos) + d > m_length)
                continue;
            const Node& n = m_nodes[at.node];
            bool root_child = n.length == d - 1;
            keep(at.pos, extend_at(at.pos, d, at.node, root_child, touched_top));
        }
        if (overflowed) {
            uint32_t from = has_stored ? last_stored + 1 : 0;
            for (uint32_t p = from; uint64_t(p) + d <= m_length; ++p) {
                keep(p, insert_position(p, d, touched_top));
                if ((p & 0xFFFF) == 0 && m_progress && m_progress->is_cancelled()) {
                    m_cancelled = true;
                    commit_pass();
                    release_gone();
                    return false;
                }
            }
        }
        commit_pass();
        // Positions whose node merged into its parent go on from the
        // parent; those whose node was dropped end here.
        size_t kept = 0;
        for (size_t i = 0; i < w; ++i) {
            if (i + BUILD_AHEAD < w)
                __builtin_prefetch(&m_nodes[live[i + BUILD_AHEAD].node]);
            uint32_t node = live[i].node;
            const Node& n = m_nodes[node];
            if (n.count == 0) {
                if (n.child == NONE)
                    continue;
                node = n.child;
            }
            live[kept++] = {live[i].pos, node};
        }
        release_gone();
        used = kept;
        has_stored = stored_now;
        last_stored = last_now;
        overflowed = full;
        if (is_reorder_depth(d))
            order_siblings();
        if (touched_top || is_reorder_depth(d))
            rebuild_tables();
        if (!report(d, depth_limit))
            return false;
    }
    return true;
}

bool PhraseTrie::build(uint32_t depth_limit)
{
    ++m_shape;
    try {
        m_nodes.clear();
        m_free.clear();
        m_first_bytes.clear();
        // The grouped build links no node through link_after_first, which
        // would say the numbered steps no longer hold.
        m_compact = false;
        m_nodes.reserve(std::min<size_t>(m_node_limit, size_t(m_length) / 4 + 1024));
        m_nodes.emplace_back(); // the root
        m_pair_table.assign(size_t(256) * 256, NONE);
        std::fill(std::begin(m_root_table), std::end(m_root_table), NONE);
        uint32_t reported = 0;
        uint32_t d = 1;
        // Runs of one byte and the like make chains of nodes one byte long
        // that positions beyond the stored ones walk again each pass; past
        // this many steps the trie stops growing deeper.
        m_steps = 0;
        const uint64_t budget
            = std::min(uint64_t(STEPS_PER_BYTE) * m_length + (uint64_t(1) << 20), m_step_limit);
        // Texts whose positions all fit the live buffer are grown by groups
        // of positions; the others walk each position's node again.
        // Their slots are written before they are read, and first on
        // several threads.
        std::unique_ptr<uint64_t[]> at;
        std::unique_ptr<uint64_t[]> spare;
        if (!m_walked && m_length <= LIVE_LIMIT) {
            at.reset(new (std::nothrow) uint64_t[std::max<uint32_t>(m_length, 1)]);
            spare.reset(new (std::nothrow) uint64_t[std::max<uint32_t>(m_length, 1)]);
        }
        const bool grouped = at && spare;
        if (grouped ? !grow_grouped(depth_limit, budget, d, reported, at.get(), spare.get())
                    : !grow_walked(depth_limit, budget, d, reported))
            return false;
        at.reset();
        spare.reset();
        rebuild_tables();
        uint32_t last = d - 1;
        if (last != reported && last > 0 && m_messages)
            m_messages(PHRASE_MESSAGE_DEPTH, last);
        m_prev = {};
        add_byte_nodes();
        order_siblings();
        renumber();
        rebuild_tables();
        index_children();
        return true;
    } catch (const std::bad_alloc&) {
        m_pass.clear();
        return false;
    }
}

void PhraseTrie::order_siblings()
{
    ++m_shape;
    uint32_t frequency[256] = {};
    uint32_t c = m_nodes[ROOT].child;
    if (c != NONE) {
        uint32_t start = c;
        do {
            frequency[m_text[m_nodes[c].pos]] = m_nodes[c].count;
            c = m_nodes[c].next;
        } while (c != start);
    }
    // Each list is ordered on its own, so the parents are taken in node
    // order (every node with children is in the trie between passes), runs
    // of them on several threads: a list touches only its parent and its
    // own nodes.
    const uint32_t count = uint32_t(m_nodes.size());
    const uint32_t runs = (count + SIBLING_RUN - 1) / SIBLING_RUN;
    std::atomic<bool> failed {false};
    run_parts(runs, [&](uint32_t run) {
        try {
            std::vector<uint32_t> list;
            const uint32_t end = std::min(count, (run + 1) * SIBLING_RUN);
            for (uint32_t parent = run * SIBLING_RUN; parent < end; ++parent)
                order_list(parent, frequency, list);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed)
        throw std::bad_alloc();
}

void PhraseTrie::order_list(uint32_t parent, const uint32_t* frequency, std::vector<uint32_t>& list)
{
    uint32_t first = m_nodes[parent].child;
    if (first == NONE)
        return;
    list.clear();
    uint32_t x = first;
    do {
        list.push_back(x);
        x = m_nodes[x].next;
    } while (x != first);
    std::reverse(list.begin(), list.end());
    if (list.size() <= SHORT_LIST) {
        // Most lists are short: a stable insertion sort on keys read once.
        uint32_t keys[SHORT_LIST];
        for (size_t i = 0; i < list.size(); ++i)
            keys[i] = frequency[first_byte(list[i])];
        for (size_t i = 1; i < list.size(); ++i) {
            uint32_t node = list[i];
            uint32_t key = keys[i];
            size_t j = i;
            for (; j > 0 && key > keys[j - 1]; --j) {
                list[j] = list[j - 1];
                keys[j] = keys[j - 1];
            }
            list[j] = node;
            keys[j] = key;
        }
    } else {
        std::stable_sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) {
            return frequency[first_byte(a)] > frequency[first_byte(b)];
        });
    }
    m_nodes[parent].child = list[0];
    for (size_t i = 0; i < list.size(); ++i)
        m_nodes[list[i]].next = list[(i + 1) % list.size()];
}

template <class Fn> void PhraseTrie::depth_first(Fn&& fn) const
{
    std::vector<PathFrame> stack;
    stack.push_back({ROOT, 0, m_nodes[ROOT].child});
    depth_first_down(stack, 0, fn);
}

template <class Fn> void PhraseTrie::depth_first_below(uint32_t child, Fn&& fn) const
{
    std::vector<PathFrame> stack;
    stack.push_back({ROOT, 0, NONE});
    stack.push_back({child, m_nodes[child].length, m_nodes[child].child});
    depth_first_down(stack, 1, fn);
}

template <class Fn>
void PhraseTrie::depth_first_down(std::vector<PathFrame>& stack, size_t bottom, Fn& fn) const
{
    while (stack.size() > bottom) {
        PathFrame& f = stack.back();
        if (f.next_child != NONE) {
            uint32_t c = f.next_child;
            uint32_t first = m_nodes[f.node].child;
            uint32_t after = m_nodes[c].next;
            f.next_child = after == first ? NONE : after;
            uint32_t depth = f.depth + m_nodes[c].length;
            stack.push_back({c, depth, m_nodes[c].child});
            continue;
        }
        fn(static_cast<const std::vector<PathFrame>&>(stack));
        stack.pop_back();
    }
}

bool PhraseTrie::keep_visits() const
{
    if (m_visits_shape == m_shape)
        return true;
    m_visits_shape = ~uint64_t(0);
    // The walk takes the root's children in their list's order, each one's
    // subtree whole: the subtrees are walked apart on several threads, the
    // largest first, and their visits put one after the other.
    std::vector<uint32_t> tops;
    std::vector<std::vector<Visit>> parts;
    std::atomic<bool> failed {false};
    try {
        const uint32_t head = m_nodes[ROOT].child;
        if (head != NONE) {
            uint32_t x = head;
            do {
                tops.push_back(x);
                x = m_nodes[x].next;
            } while (x != head);
        }
        parts.resize(tops.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<uint32_t> order(tops.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
        [&](uint32_t a, uint32_t b) { return m_nodes[tops[a]].count > m_nodes[tops[b]].count; });
    run_parts(uint32_t(tops.size()), [&](uint32_t i) {
        std::vector<Visit>& part = parts[order[i]];
        try {
            depth_first_below(tops[order[i]], [&](const std::vector<PathFrame>& path) {
                const PathFrame& done = path.back();
                part.push_back({done.node,
                    m_nodes[done.node].pos + m_nodes[done.node].length - done.depth, done.depth});
            });
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    try {
        if (failed)
            throw std::bad_alloc();
        m_visits.clear();
        m_visits.reserve(live_node_count());
        for (const std::vector<Visit>& part : parts)
            m_visits.insert(m_visits.end(), part.begin(), part.end());
        m_visits_shape = m_shape;
        return true;
    } catch (const std::bad_alloc&) {
        m_visits = {};
        return false;
    }
}

void PhraseTrie::for_each_node(const std::function<void(uint32_t, uint32_t, uint32_t)>& fn) const
{
    if (!keep_visits()) {
        // Without room for the order the walk goes on from the trie.
        depth_first([&](const std::vector<PathFrame>& path) {
            const PathFrame& done = path.back();
            if (done.node != ROOT)
                fn(done.node, m_nodes[done.node].pos + m_nodes[done.node].length - done.depth,
                    done.depth);
        });
        return;
    }
    for (const Visit& v : m_visits)
        fn(v.node, v.start, v.length);
}

template <class Out, class Fn> bool PhraseTrie::visit_in_parts(std::vector<Out>& out, Fn&& fn)
{
    const uint32_t parts = m_list_parts        ? m_list_parts
        : live_node_count() < VISIT_PART_NODES ? 1
                                               : VISIT_PARTS;
    if (parts == 1 || !keep_visits())
        return false;
    // Each part's items in its own list, put one after the other at the end.
    std::vector<std::vector<Out>> lists(parts);
    std::atomic<bool> failed {false};
    const size_t count = m_visits.size();
    run_parts(parts, [&](uint32_t k) {
        try {
            for (size_t i = count * k / parts; i < count * (k + 1) / parts; ++i)
                fn(m_visits[i].node, m_visits[i].start, m_visits[i].length, lists[k]);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed)
        throw std::bad_alloc();
    size_t total = 0;
    for (const std::vector<Out>& list : lists)
        total += list.size();
    out.clear();
    out.reserve(total);
    for (const std::vector<Out>& list : lists)
        out.insert(out.end(), list.begin(), list.end());
    return true;
}

uint32_t PhraseTrie::find(const uint8_t* bytes, uint32_t length) const
{
    uint32_t current = ROOT;
    uint32_t depth = 0;
    uint32_t level = 0;
    while (depth < length) {
        uint32_t c = find_child(current, level, bytes[depth]);
        if (c == NONE)
            return NONE;
        const Node& n = m_nodes[c];
        if (depth + n.length > length || std::memcmp(m_text + n.pos, bytes + depth, n.length) != 0)
            return NONE;
        depth += n.length;
        current = c;
        ++level;
    }
    return current == ROOT ? NONE : current;
}

void PhraseTrie::eliminate_substrings(uint32_t ratio)
{
    // Whether a node goes depends on whether the substrings that qualify
    // against it went before it, in the walk's order; which ones qualify does
    // not. So they are found below each child of the root on several threads,
    // and the nodes decided in the walk's order afterwards. A substring that
    // the walk meets after the node has not gone then, so the first such one
    // decides at once; the others are kept to be looked at.
    enum : uint8_t { STAYS, GOES, GOES_UNLESS_ALL_GONE };
    std::vector<uint32_t> order;
    order.reserve(live_node_count());
    for_each_node([&](uint32_t q, uint32_t, uint32_t) { order.push_back(q); });
    std::vector<uint32_t> rank(m_nodes.size(), NONE);
    for (uint32_t i = 0; i < order.size(); ++i)
        rank[order[i]] = i;
    // A part is the subtree below a node, given by its path from the root;
    // a node whose subtree is too big for one is a part of its own, and
    // each child's subtree another. A subtree's nodes come one after another
    // in the walk's order, its node last.
    struct Part {
        std::vector<PathFrame> path;
        bool below = true;
        std::vector<uint32_t> kept; // substrings met before their node
        bool failed = false;
    };
    std::vector<Part> parts;
    const size_t most = m_part_nodes != 0
        ? m_part_nodes
        : std::max<size_t>(SUBSTRING_PART, order.size() / SUBSTRING_PARTS);
    auto split = [&](std::vector<PathFrame> path, uint32_t from, auto& self) -> void {
        const uint32_t x = path.back().node;
        const uint32_t depth = path.back().depth;
        if (rank[x] - from + 1 <= most || m_nodes[x].child == NONE
            || parts.size() >= SUBSTRING_PARTS_MOST) {
            parts.emplace_back().path = std::move(path);
            return;
        }
        path.back().next_child = NONE;
        parts.emplace_back().path = path;
        parts.back().below = false;
        const uint32_t first = m_nodes[x].child;
        uint32_t c = first;
        do {
            std::vector<PathFrame> below = path;
            below.push_back({c, depth + m_nodes[c].length, m_nodes[c].child});
            self(std::move(below), from, self);
            from = rank[c] + 1;
            c = m_nodes[c].next;
        } while (c != first);
    };
    if (m_nodes[ROOT].child != NONE) {
        uint32_t from = 0;
        const uint32_t first = m_nodes[ROOT].child;
        uint32_t x = first;
        do {
            split({{ROOT, 0, NONE}, {x, m_nodes[x].length, m_nodes[x].child}}, from, split);
            from = rank[x] + 1;
            x = m_nodes[x].next;
        } while (x != first);
    }
    std::vector<uint8_t> verdict(m_nodes.size(), STAYS);
    std::vector<uint32_t> kept_at(m_nodes.size(), 0);
    std::vector<uint32_t> kept_count(m_nodes.size(), 0);
    std::vector<uint16_t> part_of(m_nodes.size(), 0);
    run_parts(uint32_t(parts.size()), [&](uint32_t part) {
        Part& p = parts[part];
        // The walk from the start of each edge of the path, kept from one
        // node to the next: it holds as far as the phrases of the nodes it
        // was made for agree, which is up to the deepest frame of the path
        // they share. Frames are told apart by when the path got them.
        struct Walk {
            std::vector<std::pair<uint32_t, uint32_t>> ends; // node ends: depth, node
            uint32_t reach = 0; // bytes walked from the start
            uint32_t stop = NONE; // where no child went on, when one did not
            uint64_t at = 0; // the clock when it was last brought up to date
        };
        std::vector<Walk> walks;
        std::vector<uint32_t> seen; // the path's nodes at the last node decided
        std::vector<uint64_t> came; // when the path got each of its frames
        uint64_t clock = 0;
        // Walk w from start, now of the phrase from the text at z, as far
        // as length bytes.
        auto walk_on = [&](Walk& w, const std::vector<PathFrame>& stack, uint32_t start, uint32_t z,
                           uint32_t length) {
            if (came[start] > w.at) {
                w.ends.clear();
                w.reach = 0;
                w.stop = NONE;
            } else {
                // From the first frame the path got since, the phrase may differ.
                auto changed = std::upper_bound(came.begin() + start + 1, came.end(), w.at);
                if (changed != came.end()) {
                    const uint32_t agreed
                        = stack[changed - came.begin() - 1].depth - stack[start].depth;
                    while (!w.ends.empty() && w.ends.back().first > agreed)
                        w.ends.pop_back();
                    if (w.stop != NONE && w.stop >= agreed)
                        w.stop = NONE;
                    w.reach = std::min(w.reach, agreed);
                }
            }
            w.at = clock;
            if (w.stop != NONE || w.reach >= length)
                return;
            uint32_t depth = w.ends.empty() ? 0 : w.ends.back().first;
            uint32_t current = w.ends.empty() ? ROOT : w.ends.back().second;
            uint32_t level = uint32_t(w.ends.size());
            w.reach = length;
            while (depth < length) {
                const uint32_t child = find_child(current, level, m_text[z + depth]);
                if (child == NONE) {
                    w.stop = depth;
                    return;
                }
                // The child's step was just read: its edge length is there.
                const uint32_t edge = m_compact ? edge_length(child) : m_nodes[child].length;
                if (edge > length - depth)
                    return;
                depth += edge;
                w.ends.push_back({depth, child});
                current = child;
                ++level;
            }
        };
        auto decide = [&](const std::vector<PathFrame>& stack) {
            const PathFrame& f = stack.back();
            const uint32_t q = f.node;
            const uint32_t c = f.depth;
            const uint32_t edges = uint32_t(stack.size() - 1);
            // Every frame the path got since the last node decided is still
            // on it: the nodes are decided after their children.
            size_t same = 0;
            while (same < seen.size() && same < stack.size() && seen[same] == stack[same].node)
                ++same;
            seen.resize(stack.size());
            came.resize(stack.size());
            ++clock;
            for (size_t l = same; l < stack.size(); ++l) {
                seen[l] = stack[l].node;
                came[l] = clock;
            }
            if (walks.size() < stack.size())
                walks.resize(stack.size());
            if (m_nodes[q].mark == ELIMINATED)
                return;
            const uint32_t start = m_nodes[q].pos + m_nodes[q].length - c;
            // Edge j is the node of frame j + 1 and starts at the phrase length of
            // frame j.
            auto prefix = [&](uint32_t j) { return stack[j].depth; };
            const uint32_t nq = m_nodes[q].count;
            if (c < 5)
                return; // no substring eliminates it
            // Substrings made of edges i..j; the length falls as j falls and as i grows,
            // so the loops stop at the first length the ratio refuses. The
            // substrings that start at the first edge are the nodes above; those
            // that start at edge i are found in one walk from the root.
            for (uint32_t i = 0; i < edges; ++i) {
                uint32_t longest = c - prefix(i);
                if (i > 0 && (longest <= 1 || c / (c - longest) <= ratio))
                    break;
                Walk& w = walks[i];
                if (i > 0)
                    walk_on(w, stack, i, start + prefix(i), c - prefix(i));
                for (uint32_t j = edges; j-- > i;) {
                    uint32_t length = prefix(j + 1) - prefix(i);
                    if (length >= c)
                        continue; // the phrase itself
                    if (length <= 1 || c / (c - length) <= ratio)
                        break;
                    uint32_t t = stack[j + 1].node;
                    if (i > 0) {
                        auto at = std::lower_bound(
                            w.ends.begin(), w.ends.end(), std::make_pair(length, 0u));
                        if (at == w.ends.end() || at->first != length)
                            continue;
                        t = at->second;
                    }
                    uint32_t g = m_nodes[t].count;
                    uint32_t denominator = (c - length) * g;
                    if (denominator == 0 || c * (g - nq) / denominator <= ratio)
                        continue;
                    // A substring met later in the walk counts when it is not
                    // eliminated yet.
                    const bool later = rank[t] > rank[q];
                    if (later && m_nodes[t].mark == ELIMINATED)
                        continue;
                    if (later) {
                        verdict[q] = GOES;
                        return;
                    }
                    verdict[q] = GOES_UNLESS_ALL_GONE;
                    if (kept_count[q] == 0) {
                        part_of[q] = uint16_t(part);
                        kept_at[q] = uint32_t(p.kept.size());
                    }
                    p.kept.push_back(t);
                    ++kept_count[q];
                }
            }
        };
        try {
            if (p.below) {
                std::vector<PathFrame> stack = p.path;
                depth_first_down(stack, stack.size() - 1, decide);
            } else {
                decide(p.path);
            }
        } catch (const std::bad_alloc&) {
            p.failed = true;
        }
    });
    for (const Part& p : parts)
        if (p.failed)
            throw std::bad_alloc();
    for (uint32_t q : order) {
        if (verdict[q] == GOES) {
            m_nodes[q].mark = ELIMINATED;
        } else if (verdict[q] == GOES_UNLESS_ALL_GONE) {
            const uint32_t* kept = parts[part_of[q]].kept.data() + kept_at[q];
            for (uint32_t k = 0; k < kept_count[q]; ++k)
                if (m_nodes[kept[k]].mark != ELIMINATED) {
                    m_nodes[q].mark = ELIMINATED;
                    break;
                }
        }
    }
}

void PhraseTrie::eliminate_covered()
{
    // Children come before their parents, so each child's status is final
    // when its parent is looked at. The subtrees below the root's children
    // share no node: they are looked at on several threads.
    auto cover = [&](const std::vector<PathFrame>& path) {
        const uint32_t q = path.back().node;
        Node& n = m_nodes[q];
        if (n.child == NONE || n.mark == ELIMINATED)
            return;
        uint64_t sum = 0;
        uint32_t x = n.child;
        do {
            if (m_nodes[x].mark != ELIMINATED)
                sum += m_nodes[x].count;
            x = m_nodes[x].next;
        } while (x != n.child);
        if (sum == n.count && path.back().depth > 4)
            n.mark = ELIMINATED;
    };
    std::vector<uint32_t> tops;
    if (m_nodes[ROOT].child != NONE)
        for (uint32_t x = m_nodes[ROOT].child;;) {
            tops.push_back(x);
            x = m_nodes[x].next;
            if (x == m_nodes[ROOT].child)
                break;
        }
    std::atomic<bool> failed {false};
    run_parts(uint32_t(tops.size()), [&](uint32_t part) {
        try {
            const uint32_t top = tops[part];
            std::vector<PathFrame> stack {
                {ROOT, 0, NONE}, {top, m_nodes[top].length, m_nodes[top].child}};
            depth_first_down(stack, 1, cover);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed)
        throw std::bad_alloc();
}

template <class Fn> void PhraseTrie::walk(uint32_t z, uint32_t end, Fn&& fn) const
{
    uint32_t current = ROOT;
    uint32_t depth = 0;
    uint32_t level = 0;
    while (z + depth < end) {
        uint32_t c = find_child(current, level, m_text[z + depth]);
        if (c == NONE)
            return;
        const Node& n = m_nodes[c];
        // Only an edge's first byte is compared: every position of the text
        // whose path reaches a node was counted in it when the node was made,
        // and a node's edge grew only while all those positions went on alike.
        uint32_t matched = std::min(n.length, end - z - depth);
        if (!fn(c, depth, matched) || matched < n.length)
            return;
        depth += n.length;
        current = c;
        ++level;
    }
}

int64_t PhraseTrie::term(
    uint32_t node, uint32_t length, bool weighted, bool short_ok, bool cost) const
{
    const Node& q = m_nodes[node];
    if (!weighted && !short_ok && !cost)
        return selection_term(q, length);
    const int64_t count = q.count;
    const int64_t l = length;
    int64_t gain;
    if (length >= 5) {
        if (count <= 1 || q.mark == ELIMINATED)
            return INVALID;
        if (cost) {
            if (q.mark == 0)
                return INVALID;
            gain = l - 1;
        } else {
            gain = weighted ? count * l * l - 25 * count : count * l - 5 * count;
            if (q.mark == 0)
                gain -= l + 5;
        }
    } else {
        if (!short_ok)
            return 0;
        if ((count <= 1 && length != 1) || q.mark == ELIMINATED)
            return INVALID;
        if (cost) {
            if (q.mark == 0 && length > 1)
                return INVALID;
            gain = l - 1;
        } else {
            gain = count * l - count;
            if (q.mark == 0 && length > 1)
                gain -= 5;
        }
    }
    return saturate(gain);
}

struct PhraseTrie::LiveShape {
    const PhraseTrie& trie;
    const Step& step(uint32_t x) const { return trie.m_walk[x]; }
    uint32_t length(uint32_t x) const { return trie.edge_length(x); }
    bool scans(uint32_t parent, uint32_t level) const { return trie.scans(parent, level); }
    uint32_t find(uint32_t parent, uint32_t level, uint8_t byte) const
    {
        return trie.find_child(parent, level, byte);
    }
};

// The shape of a compact, indexed trie as find_child() and scans() read it,
// copied: the root and pair tables stay as they are while the selection runs.
struct PhraseTrie::StillShape {
    explicit StillShape(const PhraseTrie& t)
        : trie(t)
        , steps(t.m_walk)
        , index(t.m_child_index)
    {
        for (uint32_t x = 0; x < steps.size(); ++x)
            if (steps[x].length == LONG_EDGE)
                long_edges.push_back({x, t.m_nodes[x].length});
    }
    const Step& step(uint32_t x) const { return steps[x]; }
    uint32_t length(uint32_t x) const
    {
        if (steps[x].length != LONG_EDGE)
            return steps[x].length;
        auto i = std::lower_bound(long_edges.begin(), long_edges.end(), x,
            [](const std::pair<uint32_t, uint32_t>& e, uint32_t node) { return e.first < node; });
        return i->second;
    }
    bool pair(const Step& s, uint32_t level) const
    {
        return level == 1 && s.length == 1 && !trie.m_pair_table.empty();
    }
    bool scans(uint32_t parent, uint32_t level) const
    {
        return parent != ROOT && !pair(steps[parent], level)
            && steps[parent].kid_count <= SCAN_LIMIT;
    }
    uint32_t find(uint32_t parent, uint32_t level, uint8_t byte) const
    {
        if (parent == ROOT)
            return trie.m_root_table[byte];
        const Step& s = steps[parent];
        if (pair(s, level))
            return trie.m_pair_table[size_t(s.byte) << 8 | byte];
        if (s.kid_count <= SCAN_LIMIT) {
            for (uint32_t i = 0; i < s.kid_count; ++i)
                if (steps[s.kids + i].byte == byte)
                    return s.kids + i;
            return NONE;
        }
        return index.find(child_key(parent, byte));
    }

    const PhraseTrie& trie;
    std::vector<Step> steps;
    NodeIndex index;
    std::vector<std::pair<uint32_t, uint32_t>> long_edges; // node, edge length
};

template <class Begin, class Take, class End>
void PhraseTrie::walk_lanes(
    uint32_t from, uint32_t last, uint32_t end, Begin&& begin, Take&& take, End&& ended) const
{
    walk_lanes_in(LiveShape {*this}, from, last, end, begin, take, ended);
}

template <class Shape, class Begin, class Take, class End>
void PhraseTrie::walk_lanes_in(const Shape& shape, uint32_t from, uint32_t last, uint32_t end,
    Begin&& begin, Take&& take, End&& ended) const
{
    // Each lane follows walk(): a node whose step was prefetched is taken
    // (stage 0), then its kid bytes, prefetched, are scanned (stage 1).
    struct Lane {
        uint32_t pos;
        uint32_t node; // stage 0: the node to take; stage 1: the parent
        uint32_t depth;
        uint32_t level;
        uint32_t stage;
        uint32_t slot; // the caller's room for this lane's path
    };
    Lane lanes[LANES];
    uint32_t active = 0;
    uint32_t next = from;
    auto start = [&](Lane& lane, uint32_t slot) {
        while (next < last) {
            uint32_t at = next++;
            if (!begin(at))
                continue;
            uint32_t first = m_root_table[m_text[at]];
            if (first == NONE) {
                ended(at, slot);
                continue;
            }
            __builtin_prefetch(&shape.step(first));
            lane = {at, first, 0, 0, 0, slot};
            return true;
        }
        return false;
    };
    while (active < LANES && start(lanes[active], active))
        ++active;
    while (active > 0) {
        for (uint32_t i = 0; i < active;) {
            Lane& lane = lanes[i];
            bool done = false;
            if (lane.stage == 0) {
                const uint32_t x = lane.node;
                const uint32_t length = shape.length(x);
                const uint32_t matched = std::min(length, end - lane.pos - lane.depth);
                if (!take(lane.slot, lane.pos, x, lane.depth, length, matched)
                    || matched < length) {
                    done = true;
                } else {
                    lane.depth += length;
                    ++lane.level;
                    if (lane.pos + lane.depth >= end) {
                        done = true;
                    } else if (shape.scans(x, lane.level)) {
                        __builtin_prefetch(&shape.step(shape.step(x).kids));
                        lane.stage = 1;
                        lane.node = x;
                    } else {
                        uint32_t child = shape.find(x, lane.level, m_text[lane.pos + lane.depth]);
                        if (child == NONE)
                            done = true;
                        else
                            __builtin_prefetch(&shape.step(child));
                        lane.node = child;
                    }
                }
            } else {
                uint32_t child = shape.find(lane.node, lane.level, m_text[lane.pos + lane.depth]);
                if (child == NONE) {
                    done = true;
                } else {
                    __builtin_prefetch(&shape.step(child));
                    lane.node = child;
                    lane.stage = 0;
                }
            }
            if (done) {
                ended(lane.pos, lane.slot);
                if (!start(lane, lane.slot)) {
                    lane = lanes[--active];
                    continue;
                }
            }
            ++i;
        }
    }
}

void PhraseTrie::walk_paths(
    PathBlock& b, uint32_t from, uint32_t count, const StillShape& shape) const
{
    // Each lane gathers its path apart; a whole path goes behind the part's
    // last one and is scored then, its nodes fetched by then.
    PathStep gathered[LANES][PATH_STEPS];
    uint32_t ends[LANES][PATH_STEPS]; // phrase length at each node's end
    uint32_t steps[LANES] = {};
    // Whether the path's last node is cut short by the end of the text.
    bool cut[LANES] = {};
    uint32_t packed = (from - b.start) * PATH_STEPS;
    const uint32_t end = m_length;
    auto begin = [&](uint32_t) { return true; };
    auto take = [&](uint32_t slot, uint32_t, uint32_t x, uint32_t depth, uint32_t length,
                    uint32_t matched) {
        if (steps[slot] < PATH_STEPS) {
            gathered[slot][steps[slot]] = {x, depth};
            ends[slot][steps[slot]] = depth + length;
            cut[slot] = matched < length;
            __builtin_prefetch(&m_end_terms[x]);
        }
        return ++steps[slot] <= PATH_STEPS;
    };
    auto ended = [&](uint32_t pos, uint32_t slot) {
        const uint32_t i = pos - b.start;
        const uint32_t n = steps[slot];
        steps[slot] = 0;
        b.lengths[i] = uint16_t(n);
        b.best_length[i] = 0;
        b.best_score[i] = 0;
        if (n > PATH_STEPS)
            return;
        b.offsets[i] = packed;
        PathStep* path = &b.steps[packed];
        std::copy(gathered[slot], gathered[slot] + n, path);
        packed += n;
        bool any = false;
        // Only the last node can be cut short: the walk ends there.
        const uint32_t whole = cut[slot] ? n - 1 : n;
        for (uint32_t k = 0; k < whole; ++k) {
            const int32_t s = m_end_terms[path[k].node].load(std::memory_order_relaxed);
            if (s != TERM_INVALID && (!any || s > b.best_score[i])) {
                b.best_length[i] = ends[slot][k];
                b.best_score[i] = s;
                any = true;
            }
        }
    };
    walk_lanes_in(shape, from, from + count, end, begin, take, ended);
}

const PhraseTrie::PathBlock* PhraseTrie::path_of(const PathBlock* blocks, uint32_t z) const
{
    const PathBlock& b = blocks[(z / PATH_BLOCK) % PATH_SLOTS];
    if (z < b.start || z - b.start >= b.count || b.lengths[z - b.start] > PATH_STEPS)
        return nullptr;
    return &b;
}

uint32_t PhraseTrie::path_changes(const PathBlock& b, uint32_t z, bool marks) const
{
    const uint32_t i = z - b.start;
    const PathStep* steps = &b.steps[b.offsets[i]];
    uint32_t changes = 0;
    for (uint32_t k = 0; k < b.lengths[i]; ++k) {
        const uint32_t x = steps[k].node;
        if (m_split_ever[x >> 6] >> (x & 63) & 1)
            return PATH_SPLIT;
        if (marks && has_bit(b.change_bits, x) && m_changed[x] > b.changes)
            changes = PATH_MARKS;
    }
    return changes;
}

bool PhraseTrie::current_path(
    const PathBlock& b, uint32_t z, const StillShape& still, std::vector<PathStep>& out) const
{
    out.clear();
    const uint32_t i = z - b.start;
    const PathStep* steps = &b.steps[b.offsets[i]];
    for (uint32_t k = 0; k < b.lengths[i]; ++k) {
        const uint32_t x = steps[k].node;
        if (!(m_split_ever[x >> 6] >> (x & 63) & 1)) {
            out.push_back(steps[k]);
            continue;
        }
        // A split node keeps the start of its edge, and its only child the
        // rest, maybe split again.
        const uint32_t whole = steps[k].depth + still.length(x);
        uint32_t c = x;
        uint32_t at = steps[k].depth;
        for (;;) {
            out.push_back({c, at});
            at += m_nodes[c].length;
            if (z + at >= m_length)
                return true;
            if (at >= whole)
                break;
            c = m_nodes[c].child;
            if (m_text[m_nodes[c].pos] != m_text[z + at])
                return false;
        }
    }
    return true;
}

void PhraseTrie::set_end_term(uint32_t node, uint32_t phrase_length)
{
    // The nodes a split makes are on no path the blocks walk.
    if (node >= m_end_terms.size())
        return;
    const int64_t s = selection_term(m_nodes[node], phrase_length);
    m_end_terms[node].store(s == INVALID ? TERM_INVALID : int32_t(s), std::memory_order_relaxed);
}

// Threads that walk the paths of one block after another while the
// selection goes on, and the selection's own thread when it needs a block
// they have not finished.
class PhraseTrie::PathWalkers {
public:
    PathWalkers(const PhraseTrie& trie, const StillShape& shape)
        : m_trie(trie)
        , m_shape(shape)
    {
        for (; m_started < WORKERS; ++m_started) {
            m_threads[m_started] = platform::thread_create(main, this, "paths", false, nullptr);
            if (!m_threads[m_started])
                break;
        }
    }
    ~PathWalkers()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_work.notify_all();
        for (uint32_t i = 0; i < m_started; ++i) {
            platform::wait_one(m_threads[i], platform::INFINITE_WAIT);
            platform::close_handle(m_threads[i]);
        }
    }
    // The block's start, count and changes are set; nothing else reads it
    // until finish().
    void start(PathBlock& b)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_block = &b;
            m_parts = (b.count + PATH_PART - 1) / PATH_PART;
            m_next = 0;
            m_done = 0;
        }
        m_work.notify_all();
    }
    void finish()
    {
        while (walk_part(false)) { }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [&] { return m_done == m_parts; });
        m_block = nullptr;
    }

private:
    static uint32_t main(void* p)
    {
        PathWalkers& w = *static_cast<PathWalkers*>(p);
        while (w.walk_part(true)) { }
        return 0;
    }
    // Walks a part of the block not taken yet; false when there is none
    // left, or (waiting for one) when the walkers are to end.
    bool walk_part(bool wait)
    {
        PathBlock* b;
        uint32_t part;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (wait)
                m_work.wait(lock, [&] { return m_quit || (m_block && m_next < m_parts); });
            if (m_quit || !m_block || m_next >= m_parts)
                return false;
            b = m_block;
            part = m_next++;
        }
        const uint32_t from = part * PATH_PART;
        m_trie.walk_paths(*b, b->start + from, std::min(PATH_PART, b->count - from), m_shape);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (++m_done == m_parts)
            m_finished.notify_all();
        return true;
    }

    const PhraseTrie& m_trie;
    const StillShape& m_shape;
    platform::SysHandle m_threads[WORKERS] = {};
    uint32_t m_started = 0;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    PathBlock* m_block = nullptr;
    uint32_t m_parts = 0;
    uint32_t m_next = 0;
    uint32_t m_done = 0;
    bool m_quit = false;
};

bool PhraseTrie::select(uint32_t threshold)
{
    // A split grows the node table and the walk records.
    bool ok = false;
    try {
        ok = select_phrases(threshold);
    } catch (const std::bad_alloc&) {
        m_out_of_memory = true;
    }
    m_changed = {};
    m_split_ever = {};
    std::vector<std::atomic<int32_t>>().swap(m_end_terms);
    return ok;
}

bool PhraseTrie::select_phrases(uint32_t threshold)
{
    struct RingEntry {
        uint32_t length = 0;
        int64_t score = 0;
    };
    std::vector<RingEntry> ring(RING);
    uint32_t filled = 0; // positions below this are in the ring
    const int64_t t = threshold;
    uint32_t next_report = SELECT_PROGRESS;
    // The paths of the positions ahead are walked a batch at a time and
    // scored when their turn comes; a split changes paths, so it starts a
    // new batch.
    ensure_memo(m_state);
    ParseContext ahead;
    ahead.end = m_length;
    ahead.call = ++m_state.calls;
    ahead.memo = &m_state.memo_top;
    ahead.slots = &m_state.slots_top;
    uint32_t splits = 0;
    uint32_t batch_splits = 0;
    // Without room for the blocks every path is walked where it is needed.
    // The walkers end before the blocks and the shape they walk go.
    PathBlock blocks[PATH_SLOTS];
    std::unique_ptr<StillShape> still;
    std::unique_ptr<PathWalkers> walkers;
    // A valid score is never TERM_INVALID while phrases are shorter than 2^31 - 5
    // bytes: it is at least -(length + 5).
    bool paths = m_compact && m_indexed && m_path_blocks && m_length < (1u << 31);
    m_changes = 0;
    try {
        if (paths) {
            m_end_terms = std::vector<std::atomic<int32_t>>(m_nodes.size());
            for_each_node([&](uint32_t q, uint32_t, uint32_t c) { set_end_term(q, c); });
            m_end_terms[ROOT].store(TERM_INVALID, std::memory_order_relaxed);
            const uint32_t size = std::min(PATH_BLOCK, m_length);
            for (PathBlock& b : blocks) {
                b.steps.resize(size_t(size) * PATH_STEPS);
                b.lengths.resize(size);
                b.offsets.resize(size);
                b.best_length.resize(size);
                b.best_score.resize(size);
                b.change_bits.resize(CHANGE_BITS / 64);
            }
            m_changed.assign(m_nodes.size(), 0);
            m_split_ever.assign((m_nodes.size() + 63) / 64, 0);
            still = std::make_unique<StillShape>(*this);
            walkers = std::make_unique<PathWalkers>(*this, *still);
        }
    } catch (const std::bad_alloc&) {
        paths = false;
        walkers.reset();
        still.reset();
        for (PathBlock& b : blocks)
            b = PathBlock();
        m_changed = {};
        m_split_ever = {};
        std::vector<std::atomic<int32_t>>().swap(m_end_terms);
    }
    // Walks the block from position start on the walkers.
    auto walk_block = [&](uint32_t start) {
        PathBlock& b = blocks[(start / PATH_BLOCK) % PATH_SLOTS];
        b.start = start;
        b.count = std::min(PATH_BLOCK, m_length - start);
        b.changes = m_changes;
        std::fill(b.change_bits.begin(), b.change_bits.end(), 0);
        walkers->start(b);
    };
    if (paths && m_length > 0)
        walk_block(0);
    std::vector<PathStep> current; // a path as the trie is now
    for (uint32_t e = 0; e < m_length;) {
        if (splits != batch_splits) {
            ahead.call = ++m_state.calls;
            batch_splits = splits;
        }
        while (filled < m_length && filled < e + RING) {
            if (paths && filled % PATH_BLOCK == 0) {
                // This block's walk ends, the next one's begins.
                walkers->finish();
                if (m_length - filled > PATH_BLOCK)
                    walk_block(filled + PATH_BLOCK);
            }
            RingEntry best;
            const PathBlock* b = paths ? path_of(blocks, filled) : nullptr;
            const uint32_t changes = b ? path_changes(*b, filled, true) : 0;
            if (b && changes == 0) {
                best.length = b->best_length[filled - b->start];
                best.score = b->best_score[filled - b->start];
            } else if (b && current_path(*b, filled, *still, current)) {
                // The best again from the nodes as they are now.
                bool any = false;
                for (const PathStep& k : current) {
                    const Node& q = m_nodes[k.node];
                    if (filled + k.depth + q.length > m_length)
                        break;
                    int64_t s = selection_term(q, k.depth + q.length);
                    if (s != INVALID && (!any || s > best.score)) {
                        best.length = k.depth + q.length;
                        best.score = s;
                        any = true;
                    }
                }
            } else {
                bool any = false;
                for (const Candidate& k : candidates_at(ahead, filled)) {
                    int64_t s = term(k.node, k.length, false, false, false);
                    if (s != INVALID && (!any || s > best.score)) {
                        best.length = k.length;
                        best.score = s;
                        any = true;
                    }
                }
            }
            ring[filled & (RING - 1)] = best;
            ++filled;
        }
        struct Choice {
            bool any = false;
            int64_t total = 0;
            uint32_t reach = 0;
            uint32_t node = NONE;
            uint32_t depth = 0;
            uint32_t length = 0;
        };
        Choice inside;
        Choice at_end;
        auto visit = [&](uint32_t node, uint32_t depth, uint32_t matched) {
            const Node& q = m_nodes[node];
            const uint32_t edge = q.length;
            for (uint32_t k = 1; k <= matched; ++k) {
                uint32_t h = depth + k;
                int64_t s = selection_term(q, h);
                if (s == INVALID)
                    continue;
                bool in_edge = k < edge;
                if (in_edge)
                    s -= t;
                uint32_t reach = h;
                if (e + h < m_length) {
                    const RingEntry& r = ring[(e + h) & (RING - 1)];
                    s += r.score;
                    reach = h + r.length;
                }
                Choice& c = in_edge ? inside : at_end;
                if (!c.any || s > c.total)
                    c = {true, s, reach, node, depth, h};
            }
            return true;
        };
        const PathBlock* walked = paths ? path_of(blocks, e) : nullptr;
        const PathStep* path = nullptr;
        uint32_t count = 0;
        bool held = false;
        if (walked && path_changes(*walked, e, false) == 0) {
            path = &walked->steps[walked->offsets[e - walked->start]];
            count = walked->lengths[e - walked->start];
            held = true;
        } else if (walked && current_path(*walked, e, *still, current)) {
            path = current.data();
            count = uint32_t(current.size());
            held = true;
        }
        if (held) {
            for (uint32_t k = 0; k < count; ++k)
                visit(path[k].node, path[k].depth,
                    std::min(m_nodes[path[k].node].length, m_length - e - path[k].depth));
        } else {
            walk(e, m_length, visit);
        }
        if (inside.any
            && (!at_end.any || (inside.total > at_end.total && inside.reach > at_end.reach))) {
            uint32_t x = new_node();
            if (x == NONE)
                return false;
            ++splits;
            Node& old = m_nodes[inside.node];
            Node& rest = m_nodes[x];
            uint32_t keep = inside.length - inside.depth;
            rest.pos = old.pos + keep;
            rest.length = old.length - keep;
            rest.count = old.count;
            rest.child = old.child;
            rest.mark = old.mark;
            rest.next = x;
            old.length = keep;
            old.child = x;
            old.mark = 1;
            if (paths && inside.node < m_changed.size()) {
                set_end_term(inside.node, inside.length);
                m_split_ever[inside.node >> 6] |= uint64_t(1) << (inside.node & 63);
            }
            if (m_compact) {
                m_walk.resize(m_nodes.size());
                m_walk[x] = step_of(rest, m_walk[inside.node].kids, m_walk[inside.node].kid_count,
                    m_text[rest.pos]);
                m_walk[inside.node] = step_of(old, x, 1, m_walk[inside.node].byte);
            }
            if (m_indexed) {
                uint32_t c = rest.child;
                if (c != NONE)
                    do {
                        uint8_t b = m_text[m_nodes[c].pos];
                        m_child_index.erase(child_key(inside.node, b));
                        m_child_index.assign(child_key(x, b), c);
                        c = m_nodes[c].next;
                    } while (c != rest.child);
                m_child_index.assign(child_key(inside.node, m_text[rest.pos]), x);
            }
            e += inside.length;
        } else {
            int32_t& mark = m_nodes[at_end.node].mark;
            if (paths && (mark == 0 || mark == ELIMINATED) && at_end.node < m_changed.size()) {
                m_changed[at_end.node] = ++m_changes;
                for (PathBlock& b : blocks)
                    set_bit(b.change_bits, at_end.node);
            }
            ++mark;
            if (paths)
                set_end_term(at_end.node, at_end.length);
            e += at_end.length;
        }
        // The nodes of the next position's path, fetched while the ring is
        // filled up to it.
        if (paths && e < m_length) {
            const PathBlock& b = blocks[(e / PATH_BLOCK) % PATH_SLOTS];
            if (e >= b.start && e - b.start < b.count && b.lengths[e - b.start] <= PATH_STEPS) {
                const PathStep* steps = &b.steps[b.offsets[e - b.start]];
                for (uint32_t k = 0; k < b.lengths[e - b.start]; ++k)
                    __builtin_prefetch(&m_nodes[steps[k].node]);
            }
        }
        if (e >= next_report) {
            next_report = e + SELECT_PROGRESS;
            if (!report(e, m_length))
                return false;
        }
    }
    return true;
}

void PhraseTrie::clear_short_marks()
{
    for_each_node([&](uint32_t q, uint32_t, uint32_t c) {
        if (c < 5 && m_nodes[q].mark > 0)
            m_nodes[q].mark = 0;
    });
}

void PhraseTrie::candidates(uint32_t z, const ParseContext& c, std::vector<Candidate>& out) const
{
    out.clear();
    walk(z, c.end, [&](uint32_t node, uint32_t depth, uint32_t matched) {
        if (matched < m_nodes[node].length)
            return false;
        uint32_t l = depth + matched;
        if (c.short_ok && l > 4)
            return false;
        if (node != c.excluded)
            out.push_back({node, l});
        return true;
    });
}

bool PhraseTrie::scans(uint32_t parent, uint32_t level) const
{
    if (parent == ROOT || !m_compact)
        return false;
    const Step& s = m_walk[parent];
    if (level == 1 && s.length == 1 && !m_pair_table.empty())
        return false;
    return s.kid_count <= SCAN_LIMIT;
}

void PhraseTrie::fill_candidates(
    const ParseContext& c, uint32_t z, uint32_t* deepest, uint32_t count)
{
    const uint32_t last = std::min<uint64_t>(uint64_t(z) + count, c.end);
    if (deepest) {
        // Only the deepest node of each path is kept.
        walk_lanes(
            z, last, c.end,
            [&](uint32_t at) {
                deepest[at] = NONE;
                return true;
            },
            [&](uint32_t, uint32_t at, uint32_t x, uint32_t depth, uint32_t length,
                uint32_t matched) {
                if (matched < length || (c.short_ok && depth + matched > 4))
                    return false;
                deepest[at] = x;
                return true;
            },
            [](uint32_t, uint32_t) {});
        return;
    }
    // Lists still filled for this call are kept; a lane's list is its slot's.
    std::vector<Candidate>* lists[LANES];
    walk_lanes(
        z, last, c.end,
        [&](uint32_t at) {
            CandidateSlot& slot = (*c.slots)[at & m_slot_mask];
            if (slot.call == c.call && slot.pos == at)
                return false;
            slot.call = c.call;
            slot.pos = at;
            slot.list.clear();
            return true;
        },
        [&](uint32_t lane, uint32_t at, uint32_t x, uint32_t depth, uint32_t length,
            uint32_t matched) {
            uint32_t l = depth + matched;
            if (matched < length || (c.short_ok && l > 4))
                return false;
            if (depth == 0)
                lists[lane] = &(*c.slots)[at & m_slot_mask].list;
            if (x != c.excluded) {
                lists[lane]->push_back({x, l});
                __builtin_prefetch(&m_nodes[x]); // its count and mark, for the scores
            }
            return true;
        },
        [](uint32_t, uint32_t) {});
}

const std::vector<PhraseTrie::Candidate>& PhraseTrie::candidates_at(
    const ParseContext& c, uint32_t z)
{
    CandidateSlot& slot = (*c.slots)[z & m_slot_mask];
    if (slot.call != c.call || slot.pos != z) {
        if (m_compact) {
            fill_candidates(c, z);
        } else {
            candidates(z, c, slot.list);
            slot.call = c.call;
            slot.pos = z;
        }
    }
    return slot.list;
}

PhraseTrie::MemoEntry& PhraseTrie::memo_at(ParseContext& c, uint32_t z)
{
    c.high = std::max(c.high, z);
    uint64_t epoch = uint64_t(c.call) << 32 | (c.short_ok ? m_short_uses : 0);
    MemoEntry& m = (*c.memo)[z & m_memo_mask];
    if (m.epoch != epoch || m.pos != z) {
        m.epoch = epoch;
        m.pos = z;
        m.has1 = false;
        m.has2 = false;
    }
    return m;
}

template <class Fn> void PhraseTrie::each_candidate(const ParseContext& c, uint32_t z, Fn&& fn)
{
    if (!c.chains) {
        for (const Candidate& k : candidates_at(c, z))
            fn(k);
        return;
    }
    // Deepest first; the chain of a position a few phrases ahead is fetched meanwhile.
    if (z + CHAIN_AHEAD < m_length)
        __builtin_prefetch(&m_chain[m_deepest[z + CHAIN_AHEAD]]);
    // A short run's phrases start at the first entry of at most 4 bytes.
    uint32_t first = m_deepest[z];
    if (c.short_ok && first != NONE)
        first = m_chain_short[first];
    for (uint32_t e = first; e != NONE; e = m_chain[e].up) {
        const ChainEntry& x = m_chain[e];
        if (uint64_t(z) + x.length > c.end || (c.short_ok && x.length > 4) || x.node == c.excluded)
            continue;
        fn(Candidate {x.node, x.length, e});
    }
}

int64_t PhraseTrie::best1(ParseContext& c, uint32_t z)
{
    if (z >= c.end)
        return 0;
    if (c.chains && !c.short_ok && !c.cost && c.excluded == NONE) {
        // The phrases at z are its chain from the deepest up, shorter and
        // shorter: the first that fits holds the best of them all, as it
        // stands now (no memo: the look-up costs what a memo's would). The
        // memo's reach still grows, so forget_uses clears the pairs before z.
        c.high = std::max(c.high, z);
        uint32_t e = m_deepest[z];
        while (e != NONE && uint64_t(z) + m_chain[e].length > c.end)
            e = m_chain[e].up;
        return e == NONE ? INVALID : m_chain[e].best;
    }
    if (c.chains && c.cost && !c.short_ok && !m_chain_marked.empty()) {
        // Cost mode scores a usable phrase of 5 bytes or more by its length
        // less one, a shorter one 0: the deepest usable one that fits wins.
        c.high = std::max(c.high, z);
        uint32_t e = m_deepest[z];
        while (
            e != NONE && (uint64_t(z) + m_chain[e].length > c.end || m_chain[e].node == c.excluded))
            e = m_chain[e].up;
        if (e == NONE)
            return INVALID;
        uint32_t m = m_chain_marked[e];
        if (m != NONE && m_chain[m].node == c.excluded)
            m = m_chain[m].up == NONE ? NONE : m_chain_marked[m_chain[m].up];
        if (m != NONE)
            return saturate(int64_t(m_chain[m].length) - 1);
        return m_chain_short[e] != NONE ? 0 : INVALID;
    }
    MemoEntry& m = memo_at(c, z);
    if (m.has1)
        return m.best1;
    int64_t best = INVALID;
    each_candidate(c, z, [&](const Candidate& k) { best = std::max(best, score(c, k)); });
    MemoEntry& again = memo_at(c, z);
    again.best1 = best;
    again.has1 = true;
    return best;
}

int64_t PhraseTrie::best2(ParseContext& c, uint32_t z)
{
    if (z >= c.end)
        return 0;
    if (c.top)
        return top_best2(c, z);
    {
        MemoEntry& m = memo_at(c, z);
        if (m.has2)
            return m.best2;
    }
    int64_t best = INVALID;
    each_candidate(c, z, [&](const Candidate& k) {
        int64_t a = score(c, k);
        if (a == INVALID)
            return;
        int64_t b = best1(c, z + k.length);
        if (b != INVALID)
            best = std::max(best, saturate(a + b));
    });
    MemoEntry& m = memo_at(c, z);
    m.best2 = best;
    m.has2 = true;
    return best;
}

bool PhraseTrie::start_top(uint32_t start, uint32_t end)
{
    try {
        m_top.resize(m_chain.size());
        m_top_info.resize(m_chain.size());
        m_top_memo.assign(size_t(m_memo_mask) + 1, TopMemo {NONE, 0});
        m_top_best1.assign(TOP_RING, 0);
    } catch (const std::bad_alloc&) {
        // The parse goes on over the chains themselves.
        m_top = {};
        m_top_info = {};
        m_top_memo = {};
        return false;
    }
    uint32_t longest = 0;
    for (size_t i = 0; i < m_chain.size(); ++i) {
        const ChainEntry& e = m_chain[i];
        m_top[i] = {e.up, e.length, e.term, e.best};
        // Only the top level changes the marks of phrases of 5 bytes or more.
        m_top_info[i] = {e.node, e.length >= 5 && m_nodes[e.node].mark == 0};
        longest = std::max(longest, e.length);
    }
    m_top_marks_count = 0;
    m_top_filled = start;
    m_top_far = end >= longest ? end - longest : 0;
    return true;
}

void PhraseTrie::fill_top(uint32_t to)
{
    // Each position's entry is a load of its own: a stretch of them overlap.
    to = std::min(to, m_top_far);
    for (uint32_t p = m_top_filled; p < to; ++p) {
        const uint32_t d = m_deepest[p];
        if (d == NONE) {
            m_top_best1[p & (TOP_RING - 1)] = TOP_NONE;
            continue;
        }
        const TopEntry& t = m_top[d];
        m_top_best1[p & (TOP_RING - 1)] = t.best;
        // The walk up from it comes soon after.
        if (t.up != NONE)
            __builtin_prefetch(&m_top[t.up]);
    }
    m_top_filled = std::max(m_top_filled, to);
}

inline int64_t PhraseTrie::top_best1(ParseContext& c, uint32_t p)
{
    if (p < m_top_filled) {
        const int32_t b = m_top_best1[p & (TOP_RING - 1)];
        return b == TOP_NONE ? INVALID : b;
    }
    if (p < m_top_far) {
        const uint32_t d = m_deepest[p];
        return d == NONE ? INVALID : m_top[d].best;
    }
    return best1(c, p);
}

int64_t PhraseTrie::top_best2(ParseContext& c, uint32_t z)
{
    TopMemo& memo = m_top_memo[z & m_memo_mask];
    if (memo.pos == z)
        return memo.best2 == TOP_NONE ? INVALID : memo.best2;
    c.high = std::max(c.high, z);
    int64_t best = INVALID;
    uint32_t e = m_deepest[z];
    // The pairs reach no farther than the deepest phrase at z, where
    // forget_uses then looks for the phrases used.
    if (e != NONE)
        c.high
            = std::max(c.high, uint32_t(std::min<uint64_t>(uint64_t(z) + m_top[e].length, c.end)));
    for (; e != NONE; e = m_top[e].up) {
        const TopEntry& t = m_top[e];
        if (uint64_t(z) + t.length > c.end)
            continue;
        const int64_t b = top_best1(c, z + t.length);
        if (b != INVALID)
            best = std::max(best, saturate(int64_t(t.term) + b));
    }
    // No pair scores TOP_NONE: a term is at least minus its length and 5.
    memo = {z, best == INVALID ? TOP_NONE : int32_t(best)};
    return best;
}

void PhraseTrie::top_first_use(uint32_t x, uint32_t entry)
{
    ChainEntry& changed = m_chain[entry];
    changed.term = int32_t(term(changed.node, changed.length, true, false, false));
    m_top[entry].term = changed.term;
    update_chain_best(entry);
    // The positions ahead whose deepest entry lies below the phrase's.
    const uint32_t end = changed.end;
    for (uint32_t p = x + 1; p < m_top_filled; ++p) {
        const uint32_t d = m_deepest[p];
        if (d >= entry && d < end)
            m_top_best1[p & (TOP_RING - 1)] = m_top[d].best;
    }
}

bool PhraseTrie::take_top(uint32_t entry, uint32_t length, PhraseSink* sink, bool& first_use)
{
    TopInfo& info = m_top_info[entry];
    first_use = info.unused;
    if (first_use) {
        // Its new term is worked out from the node now.
        info.unused = false;
        ++m_nodes[info.node].mark;
    } else {
        // A later use counts a few phrases on, its node fetched meanwhile.
        uint32_t& slot = m_top_marks[m_top_marks_count % TOP_MARKS];
        if (m_top_marks_count >= TOP_MARKS)
            ++m_nodes[slot].mark;
        slot = info.node;
        __builtin_prefetch(&m_nodes[slot], 1);
        ++m_top_marks_count;
    }
    if (sink && !sink->take(info.node, length)) {
        m_sink_failed = true;
        return false;
    }
    return true;
}

void PhraseTrie::count_top_marks()
{
    for (uint32_t i = 0; i < std::min(m_top_marks_count, TOP_MARKS); ++i)
        ++m_nodes[m_top_marks[i]].mark;
    m_top_marks_count = 0;
}

void PhraseTrie::forget_uses(ParseContext& c, uint32_t x, uint32_t length)
{
    const uint8_t* phrase = m_text + x;
    uint32_t last = 0;
    bool any = false;
    for (uint32_t z = x + 1; z <= c.high && z + length <= c.end; ++z) {
        if (m_text[z] != phrase[0] || std::memcmp(m_text + z, phrase, length) != 0)
            continue;
        MemoEntry& m = (*c.memo)[z & m_memo_mask];
        if (m.pos == z)
            m.has1 = false;
        last = z;
        any = true;
    }
    if (!any)
        return;
    if (c.top) {
        for (uint32_t y = x + 1; y <= last; ++y) {
            TopMemo& m = m_top_memo[y & m_memo_mask];
            if (m.pos == y)
                m.pos = NONE;
        }
        return;
    }
    for (uint32_t y = x + 1; y <= last; ++y) {
        MemoEntry& m = (*c.memo)[y & m_memo_mask];
        if (m.pos == y)
            m.has2 = false;
    }
}

bool PhraseTrie::take(ParseState& s, uint32_t node, uint32_t length, PhraseSink* sink,
    std::vector<uint32_t>* collected)
{
    if (s.marks) {
        Node& n = m_nodes[node];
        // A first use of a short phrase changes the scores in its short run;
        // a long one's is followed by forget_uses.
        if (n.mark == 0 && length > 1 && length < 5)
            ++m_short_uses;
        ++n.mark;
    }
    if (collected)
        collected->push_back(node);
    if (sink && !sink->take(node, length)) {
        m_sink_failed = true;
        return false;
    }
    return true;
}

// The short runs of the top-level parse, parsed in their order on a thread
// of their own while the top level goes on, and the phrase tokens handed to
// the sink in the text's order. The top level reads and changes the marks
// and chain terms of phrases of 5 bytes or more only, a short run those of
// shorter phrases only (and their count of first uses), so the one never
// sees what the other does.
class PhraseTrie::ShortRuns {
public:
    ShortRuns(PhraseTrie& trie, PhraseSink* sink)
        : m_trie(trie)
        , m_sink(sink)
    {
    }
    ~ShortRuns() { finish(); }
    // False when no thread could be made: the parse goes on without.
    bool start()
    {
        m_thread = platform::thread_create(main, this, "short runs", false, nullptr);
        return m_thread != nullptr;
    }
    // Both false once the thread failed: the top level stops then.
    bool run(uint32_t at, uint32_t length) { return add({at, length, NONE}); }
    bool take(uint32_t node, uint32_t length) { return add({0, length, node}); }
    // Waits for the thread; true when every run and token went through.
    bool finish()
    {
        if (!m_thread)
            return !m_failed;
        hand_over(true);
        platform::wait_one(m_thread, platform::INFINITE_WAIT);
        platform::close_handle(m_thread);
        m_thread = nullptr;
        return !m_failed;
    }

private:
    struct Event {
        uint32_t at;
        uint32_t length;
        uint32_t node; // NONE: a short run from at
    };
    using Batch = std::vector<Event>;
    static constexpr size_t BATCH = 4096;
    static constexpr size_t BATCHES_AHEAD = 64;

    bool add(const Event& e)
    {
        m_batch.push_back(e);
        if (m_batch.size() >= BATCH)
            hand_over(false);
        return !m_failed;
    }
    void hand_over(bool last)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [&] { return m_queue.size() < BATCHES_AHEAD || m_failed; });
        if (!m_batch.empty())
            m_queue.push_back(std::move(m_batch));
        m_batch = Batch();
        m_batch.reserve(BATCH);
        m_done = m_done || last;
        m_ready.notify_one();
    }
    static uint32_t main(void* p)
    {
        static_cast<ShortRuns*>(p)->work();
        return 0;
    }
    void work()
    {
        ParseState& s = m_trie.m_run_state;
        for (;;) {
            Batch batch;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_queue.empty() || m_done; });
                if (m_queue.empty())
                    return;
                batch = std::move(m_queue.front());
                m_queue.pop_front();
                m_room.notify_one();
            }
            bool ok = !m_failed;
            try {
                for (size_t i = 0; ok && i < batch.size(); ++i) {
                    const Event& e = batch[i];
                    if (e.node == NONE) {
                        ok = m_trie.parse_range(
                            s, e.at, e.length, NONE, true, false, m_sink, nullptr);
                    } else if (m_sink && !m_sink->take(e.node, e.length)) {
                        m_trie.m_sink_failed = true;
                        ok = false;
                    }
                }
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            if (!ok) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_failed = true;
                m_room.notify_one();
            }
        }
    }

    PhraseTrie& m_trie;
    PhraseSink* m_sink;
    platform::SysHandle m_thread = nullptr;
    Batch m_batch;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<Batch> m_queue;
    bool m_done = false;
    std::atomic<bool> m_failed {false};
};

bool PhraseTrie::parse_run(ParseState& s, uint32_t start, uint32_t length, PhraseSink* sink)
{
    ++s.calls;
    const uint32_t end = start + length;
    // Each position's phrases first, from the deepest: every position's
    // walk stands apart from the others', so that their loads overlap.
    std::vector<RunCandidate>& list = s.run_list;
    std::vector<RunMemo>& memo = s.run_memo;
    list.resize(size_t(length) * RUN_CANDIDATES);
    memo.assign(length, RunMemo());
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t p = start + i;
        uint32_t e = m_deepest[p];
        if (e != NONE)
            e = m_chain_short[e];
        uint8_t n = 0;
        // At most one phrase of each length from 1 to 4.
        for (; e != NONE && n < RUN_CANDIDATES; e = m_chain[e].up) {
            const ChainEntry& x = m_chain[e];
            if (uint64_t(p) + x.length > end || x.length > 4)
                continue;
            list[size_t(i) * RUN_CANDIDATES + n++] = {x.node, x.length};
            __builtin_prefetch(&m_nodes[x.node]); // its count and mark, for the scores
        }
        memo[i].count = n;
    }
    auto score = [&](const RunCandidate& k) { return term(k.node, k.length, true, true, false); };
    uint32_t high = 0; // the farthest position with a memo entry, less start
    auto best1 = [&](uint32_t z) {
        if (z >= end)
            return int64_t(0);
        RunMemo& m = memo[z - start];
        if (!m.has1) {
            int64_t best = INVALID;
            const RunCandidate* k = &list[size_t(z - start) * RUN_CANDIDATES];
            for (uint8_t j = 0; j < m.count; ++j)
                best = std::max(best, score(k[j]));
            m.best1 = best;
            m.has1 = true;
            high = std::max(high, z - start);
        }
        return m.best1;
    };
    auto best2 = [&](uint32_t z) {
        if (z >= end)
            return int64_t(0);
        RunMemo& m = memo[z - start];
        if (!m.has2) {
            int64_t best = INVALID;
            const RunCandidate* k = &list[size_t(z - start) * RUN_CANDIDATES];
            for (uint8_t j = 0; j < m.count; ++j) {
                const int64_t a = score(k[j]);
                if (a == INVALID)
                    continue;
                const int64_t b = best1(z + k[j].length);
                if (b != INVALID)
                    best = std::max(best, saturate(a + b));
            }
            m.best2 = best;
            m.has2 = true;
            high = std::max(high, z - start);
        }
        return m.best2;
    };
    for (uint32_t x = start; x < end;) {
        // As parse_range: the first of the highest scores wins.
        int64_t best = INVALID;
        const RunCandidate* chosen = nullptr;
        const RunCandidate* k = &list[size_t(x - start) * RUN_CANDIDATES];
        for (uint8_t j = 0; j < memo[x - start].count; ++j) {
            const int64_t a = score(k[j]);
            int64_t total = INVALID;
            if (a != INVALID) {
                const int64_t b = best2(x + k[j].length);
                if (b != INVALID)
                    total = saturate(a + b);
            }
            if (!chosen || total > best) {
                best = total;
                chosen = &k[j];
            }
        }
        if (!chosen)
            return false;
        const uint32_t uses = m_short_uses;
        if (!take(s, chosen->node, chosen->length, sink, nullptr))
            return false;
        // A first use of a phrase of two to four bytes changes its score:
        // what was worked out ahead is worked out again.
        if (m_short_uses != uses)
            for (uint32_t i = x - start + 1; i <= high; ++i)
                memo[i].has1 = memo[i].has2 = false;
        x += chosen->length;
        s.parsed += chosen->length;
        if (s.parsed >= PARSE_PROGRESS) {
            s.parsed = 0;
            if (m_progress && m_progress->is_cancelled()) {
                s.cancelled = true;
                return false;
            }
        }
    }
    return true;
}

bool PhraseTrie::parse_range(ParseState& s, uint32_t start, uint32_t length, uint32_t excluded,
    bool short_ok, bool cost, PhraseSink* sink, std::vector<uint32_t>* collected, ShortRuns* runs)
{
    if (short_ok && m_chains && !cost && excluded == NONE && !collected)
        return parse_run(s, start, length, sink);
    ParseContext c;
    c.end = start + length;
    c.excluded = excluded;
    c.short_ok = short_ok;
    c.cost = cost;
    c.chains = m_chains;
    c.memo = short_ok ? &s.memo_short : &s.memo_top;
    c.slots = short_ok ? &s.slots_short : &s.slots_top;
    uint32_t pending = NONE;
    c.call = ++s.calls;
    // The top level over chains reads them through m_top.
    c.top = c.chains && !short_ok && !cost && excluded == NONE && start_top(start, c.end);
    const bool top = c.top;
    struct TopMarks {
        PhraseTrie& trie;
        bool top;
        ~TopMarks()
        {
            if (top)
                trie.count_top_marks();
        }
    } top_marks {*this, top};
    for (uint32_t x = start; x < c.end;) {
        // The last sequence with the highest score gives the phrase; only its
        // first phrase matters, so the rest of the sequence is the best pair
        // that can follow it. Chains give the longest first phrase first, so
        // there the first of the highest scores wins.
        int64_t best = INVALID;
        Candidate chosen {NONE, 0};
        if (top) {
            if (m_top_filled < x + TOP_AHEAD / 2)
                fill_top(x + TOP_AHEAD);
            for (uint32_t e = m_deepest[x]; e != NONE; e = m_top[e].up) {
                const TopEntry& t = m_top[e];
                if (uint64_t(x) + t.length > c.end)
                    continue;
                __builtin_prefetch(&m_top_info[e]);
                const int64_t b = best2(c, x + t.length);
                const int64_t total = b == INVALID ? INVALID : saturate(int64_t(t.term) + b);
                if (chosen.chain == NONE || total > best) {
                    best = total;
                    chosen = {0, t.length, e};
                }
            }
            if (chosen.chain != NONE)
                chosen.node = m_top_info[chosen.chain].node;
        } else
            each_candidate(c, x, [&](const Candidate& k) {
                int64_t a = score(c, k);
                int64_t total = INVALID;
                if (a != INVALID) {
                    int64_t b = best2(c, x + k.length);
                    if (b != INVALID)
                        total = saturate(a + b);
                }
                if (chosen.node == NONE || total > best || (total == best && !c.chains)) {
                    best = total;
                    chosen = k;
                }
            });
        if (chosen.node == NONE)
            return false;
        if (!short_ok && chosen.length <= 4) {
            if (pending == NONE)
                pending = x;
        } else {
            if (pending != NONE) {
                if (runs ? !runs->run(pending, x - pending)
                         : !parse_range(
                             s, pending, x - pending, excluded, true, cost, sink, collected))
                    return false;
                pending = NONE;
            }
            bool first_use;
            if (top) {
                if (!take_top(chosen.chain, chosen.length, runs ? nullptr : sink, first_use))
                    return false;
            } else {
                first_use = m_nodes[chosen.node].mark == 0;
                if (!take(s, chosen.node, chosen.length, runs ? nullptr : sink, collected))
                    return false;
            }
            if (runs && !runs->take(chosen.node, chosen.length))
                return false;
            // Below 5 bytes the top-level term stays 0.
            if (top && first_use && chosen.length >= 5) {
                top_first_use(x, chosen.chain);
            } else if (chosen.chain != NONE && first_use && chosen.length >= 5) {
                m_chain[chosen.chain].term
                    = int32_t(term(chosen.node, chosen.length, true, false, false));
                update_chain_best(chosen.chain);
            }
            if (first_use && chosen.length >= 5)
                forget_uses(c, x, chosen.length);
        }
        uint32_t before = x;
        x += chosen.length;
        s.parsed += x - before;
        if (s.parsed >= PARSE_PROGRESS) {
            s.parsed = 0;
            if (m_progress && m_progress->is_cancelled()) {
                s.cancelled = true;
                return false;
            }
        }
    }
    if (pending != NONE) {
        if (runs)
            return runs->run(pending, c.end - pending);
        return parse_range(s, pending, c.end - pending, excluded, true, cost, sink, collected);
    }
    return true;
}

void PhraseTrie::ensure_memo(ParseState& s)
{
    if (m_memo_mask == 0) {
        // Three phrases ahead of a position, each at most the trie's depth.
        uint32_t longest = 1;
        for_each_node([&](uint32_t, uint32_t, uint32_t c) { longest = std::max(longest, c); });
        uint32_t size = 1;
        while (size < 3 * longest + 2)
            size <<= 1;
        m_memo_mask = size - 1;
        // Lists in use lie at most two phrases and a fill apart.
        while (size < 3 * longest + 2 + 2 * FILL)
            size <<= 1;
        m_slot_mask = size - 1;
    }
    if (s.memo_top.empty()) {
        s.memo_top.assign(size_t(m_memo_mask) + 1, MemoEntry());
        s.memo_short.assign(size_t(m_memo_mask) + 1, MemoEntry());
        s.slots_top.assign(size_t(m_slot_mask) + 1, CandidateSlot());
        s.slots_short.assign(size_t(m_slot_mask) + 1, CandidateSlot());
    }
}

namespace {

bool usable_at_top(const PhraseTrie::Node& n, uint32_t length)
{
    return length < 5 || (n.count > 1 && n.mark != PhraseTrie::ELIMINATED);
}

} // namespace

bool PhraseTrie::build_chains()
{
    m_chains_tried = true;
    if (m_length > CHAIN_TEXT_LIMIT)
        return false;
    try {
        // Each node's entry, or the nearest entry above it.
        std::vector<uint32_t> nearest(m_nodes.size(), NONE);
        chain_entries(nearest);
        m_deepest.assign(m_length, NONE);
        if (!m_walked_chains && m_compact && m_length <= LIVE_LIMIT && group_deepest(nearest)) {
            if (m_progress && m_progress->is_cancelled()) {
                m_cancelled = true;
                return false;
            }
            set_chain_terms();
            return true;
        }
        ParseContext c;
        c.end = m_length;
        c.call = ++m_state.calls;
        c.memo = &m_state.memo_top;
        c.slots = &m_state.slots_top;
        // The trie does not change meanwhile: the compact walk only reads it,
        // so stretches of positions go on side by side.
        constexpr uint32_t STRETCH = 65536;
        constexpr uint32_t ROUND = 32; // stretches between looks at the cancel
        const uint32_t stretches = (m_length + STRETCH - 1) / STRETCH;
        auto stretch = [&](uint32_t s) {
            const uint32_t z = s * STRETCH;
            const uint32_t n = std::min(STRETCH, m_length - z);
            if (m_compact) {
                fill_candidates(c, z, m_deepest.data(), n);
            } else {
                for (uint32_t p = z; p < z + n; ++p) {
                    const std::vector<Candidate>& list = candidates_at(c, p);
                    m_deepest[p] = list.empty() ? NONE : list.back().node;
                }
            }
            for (uint32_t p = z; p < z + n; ++p)
                if (m_deepest[p] != NONE)
                    m_deepest[p] = nearest[m_deepest[p]];
        };
        for (uint32_t s = 0; s < stretches; s += ROUND) {
            const uint32_t round = std::min(ROUND, stretches - s);
            if (m_compact) {
                run_parts(round, [&](uint32_t part) { stretch(s + part); });
            } else {
                for (uint32_t part = 0; part < round; ++part)
                    stretch(s + part);
            }
            if (m_progress && m_progress->is_cancelled()) {
                m_cancelled = true;
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        m_chain = {};
        m_deepest = {};
        return false;
    }
    set_chain_terms();
    return true;
}

void PhraseTrie::chain_entries(std::vector<uint32_t>& nearest)
{
    // A walk with a stack takes the root's children in the reverse of their
    // list, each one's subtree whole: the subtrees are walked apart on
    // several threads, the largest first, and their entries then put one
    // after the other in that order.
    struct Frame {
        uint32_t node;
        uint32_t depth; // phrase length above the node
        uint32_t up;
    };
    struct Part {
        uint32_t top;
        uint32_t offset = 0;
        std::vector<ChainEntry> chain; // up within the part
        std::vector<uint32_t> nodes; // the nodes whose nearest is in the part
    };
    std::vector<Part> parts;
    const uint32_t head = m_nodes[ROOT].child;
    if (head != NONE) {
        uint32_t x = head;
        do {
            parts.push_back({x, 0, {}, {}});
            x = m_nodes[x].next;
        } while (x != head);
    }
    std::reverse(parts.begin(), parts.end());
    std::vector<uint32_t> order(parts.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return m_nodes[parts[a].top].count > m_nodes[parts[b].top].count;
    });
    std::atomic<bool> failed {false};
    run_parts(uint32_t(parts.size()), [&](uint32_t i) {
        Part& part = parts[order[i]];
        try {
            std::vector<Frame> stack {{part.top, 0, NONE}};
            while (!stack.empty()) {
                Frame f = stack.back();
                stack.pop_back();
                const Node& n = m_nodes[f.node];
                uint32_t length = f.depth + n.length;
                uint32_t up = f.up;
                if (usable_at_top(n, length)) {
                    up = uint32_t(part.chain.size());
                    part.chain.push_back({f.node, f.up, length, 0, 0, 0});
                }
                nearest[f.node] = up;
                if (up != NONE)
                    part.nodes.push_back(f.node);
                uint32_t first = n.child;
                if (first == NONE)
                    continue;
                uint32_t x = first;
                do {
                    stack.push_back({x, length, up});
                    x = m_nodes[x].next;
                } while (x != first);
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed)
        throw std::bad_alloc();
    size_t total = 0;
    for (Part& part : parts) {
        part.offset = uint32_t(total);
        total += part.chain.size();
    }
    m_chain.resize(total);
    run_parts(uint32_t(parts.size()), [&](uint32_t i) {
        const Part& part = parts[order[i]];
        ChainEntry* out = m_chain.data() + part.offset;
        for (const ChainEntry& e : part.chain) {
            *out = e;
            if (e.up != NONE)
                out->up += part.offset;
            ++out;
        }
        for (uint32_t node : part.nodes)
            nearest[node] += part.offset;
    });
}

bool PhraseTrie::group_deepest(const std::vector<uint32_t>& nearest)
{
    // The positions whose paths share a node go on from it together, as in
    // a radix sort: the node's children are looked up once for all of them,
    // each position's next byte picks its child, and the positions are
    // handed to the children's groups by counting. A position stops at the
    // last node its text matches whole, as walk() does; at the root, which
    // has no entry, when no node's text matches whole.
    const uint32_t n = m_length;
    struct Group {
        uint32_t node;
        uint32_t depth; // phrase length at the node's end
        uint32_t begin;
        uint32_t end;
        uint32_t buffer; // of the two, the one that holds the positions
    };
    struct Kids {
        uint32_t count = 0;
        uint32_t node[256];
        uint32_t length[256];
        uint16_t table[256] = {}; // a child's index plus one, by its first byte
    };
    std::unique_ptr<uint32_t[]> buffers[2];
    std::unique_ptr<uint16_t[]> kid_of; // each position's child, as classify() finds it
    try {
        buffers[0].reset(new uint32_t[n]);
        buffers[1].reset(new uint32_t[n]);
        kid_of.reset(new uint16_t[n]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The children, in node order where the compact steps count them.
    auto gather = [&](uint32_t node, Kids& kids) {
        kids.count = 0;
        auto add = [&](uint32_t x) {
            kids.node[kids.count] = x;
            kids.length[kids.count] = edge_length(x);
            kids.table[m_walk[x].byte] = uint16_t(++kids.count);
        };
        const Step& step = m_walk[node];
        if (step.kids != NONE && step.kid_count < 255) {
            for (uint32_t i = 0; i < step.kid_count; ++i)
                add(step.kids + i);
        } else if (m_nodes[node].child != NONE) {
            const uint32_t head = m_nodes[node].child;
            uint32_t x = head;
            do {
                add(x);
                x = m_nodes[x].next;
            } while (x != head && kids.count < 256);
        }
    };
    // Each position's child (index plus one, 0 where it stops) from i on,
    // and how many go to each.
    auto classify = [&](const Group& g, const Kids& kids, uint32_t i, uint32_t end, uint16_t* kid,
                        uint32_t* count) {
        const uint32_t* from = buffers[g.buffer].get();
        constexpr uint32_t AHEAD = 48; // positions whose next byte is fetched meanwhile
        for (; i < end; ++i) {
            if (i + AHEAD < end)
                __builtin_prefetch(m_text + from[i + AHEAD] + g.depth);
            const uint32_t q = from[i] + g.depth;
            uint32_t k = q < n ? kids.table[m_text[q]] : 0;
            if (k != 0 && uint64_t(q) + kids.length[k - 1] > n)
                k = 0;
            kid[i] = uint16_t(k);
            ++count[k];
        }
    };
    // The stopped positions get their entry, the others go to their child's
    // group from place[child] on.
    auto hand_on
        = [&](const Group& g, uint32_t i, uint32_t end, const uint16_t* kid, uint32_t* place) {
              const uint32_t* from = buffers[g.buffer].get();
              uint32_t* to = buffers[g.buffer ^ 1].get();
              const uint32_t found = g.node == ROOT ? NONE : nearest[g.node];
              for (; i < end; ++i) {
                  if (kid[i] == 0)
                      m_deepest[from[i]] = found;
                  else
                      to[place[kid[i]]++] = from[i];
              }
          };
    // The children's groups, one after the other from the group's begin;
    // place[k] becomes where child k's positions go.
    auto make_groups
        = [&](const Group& g, const Kids& kids, uint32_t* place, std::vector<Group>& out) {
              uint32_t at = g.begin;
              for (uint32_t k = 1; k <= kids.count; ++k) {
                  const uint32_t c = place[k];
                  place[k] = at;
                  if (c != 0) {
                      const uint32_t x = kids.node[k - 1];
                      out.push_back({x, g.depth + kids.length[k - 1], at, at + c, g.buffer ^ 1});
                      if (m_walk[x].kids != NONE)
                          __builtin_prefetch(&m_walk[m_walk[x].kids]);
                      __builtin_prefetch(&nearest[x]);
                  }
                  at += c;
              }
          };
    // Groups too large for one thread's share take their step on several
    // threads, slices of positions each, until the threads can take the
    // groups whole, the largest first so that they end about together.
    std::atomic<bool> failed {false};
    std::vector<Group> groups;
    try {
        const uint32_t slices = n < SIBLING_RUN ? 1 : WORKERS;
        auto slice = [&](const Group& g, uint32_t k) {
            return g.begin + uint32_t(uint64_t(g.end - g.begin) * k / slices);
        };
        run_parts(slices, [&](uint32_t k) {
            const Group all {ROOT, 0, 0, n, 0};
            for (uint32_t p = slice(all, k); p < slice(all, k + 1); ++p)
                buffers[0][p] = p;
        });
        if (n > 0)
            groups.push_back({ROOT, 0, 0, n, 0});
        const uint32_t large = std::max<uint32_t>(n / (8 * WORKERS), SIBLING_RUN);
        std::vector<uint32_t> counts(size_t(slices) * 257);
        Kids kids;
        for (;;) {
            auto wide = std::find_if(groups.begin(), groups.end(),
                [&](const Group& g) { return g.end - g.begin > large; });
            if (wide == groups.end())
                break;
            const Group g = *wide;
            groups.erase(wide);
            gather(g.node, kids);
            std::fill(counts.begin(), counts.end(), 0);
            run_parts(slices, [&](uint32_t k) {
                classify(
                    g, kids, slice(g, k), slice(g, k + 1), kid_of.get(), &counts[size_t(k) * 257]);
            });
            // Each child's positions slice after slice, so they stay in text order.
            uint32_t total[257] = {};
            for (uint32_t c = 0; c <= kids.count; ++c)
                for (uint32_t k = 0; k < slices; ++k)
                    total[c] += counts[size_t(k) * 257 + c];
            make_groups(g, kids, total, groups);
            for (uint32_t c = 1; c <= kids.count; ++c)
                for (uint32_t k = 0; k < slices; ++k) {
                    const uint32_t m = counts[size_t(k) * 257 + c];
                    counts[size_t(k) * 257 + c] = total[c];
                    total[c] += m;
                }
            run_parts(slices, [&](uint32_t k) {
                hand_on(g, slice(g, k), slice(g, k + 1), kid_of.get(), &counts[size_t(k) * 257]);
            });
            for (uint32_t i = 0; i < kids.count; ++i)
                kids.table[m_walk[kids.node[i]].byte] = 0;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::stable_sort(groups.begin(), groups.end(),
        [](const Group& a, const Group& b) { return a.end - a.begin > b.end - b.begin; });
    run_parts(uint32_t(groups.size()), [&](uint32_t i) {
        try {
            Kids kids;
            // Each group's positions lie within the one it came from.
            uint16_t* kid = kid_of.get();
            std::vector<Group> stack {groups[i]};
            while (!stack.empty()) {
                const Group g = stack.back();
                stack.pop_back();
                gather(g.node, kids);
                uint32_t place[257] = {};
                classify(g, kids, g.begin, g.end, kid, place);
                make_groups(g, kids, place, stack);
                hand_on(g, g.begin, g.end, kid, place);
                for (uint32_t k = 0; k < kids.count; ++k)
                    kids.table[m_walk[kids.node[k]].byte] = 0;
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    return !failed;
}

std::vector<uint32_t> PhraseTrie::chain_runs() const
{
    const uint32_t n = uint32_t(m_chain.size());
    const uint32_t parts = std::clamp<uint32_t>(n / CHAIN_RUN, 1, 4 * WORKERS);
    std::vector<uint32_t> starts {0};
    for (uint32_t k = 1; k < parts; ++k) {
        uint32_t i = std::max<uint32_t>(uint32_t(uint64_t(n) * k / parts), starts.back() + 1);
        while (i < n && m_chain[i].up != NONE)
            ++i;
        if (i >= n)
            break;
        starts.push_back(i);
    }
    starts.push_back(n);
    return starts;
}

void PhraseTrie::refresh_chains()
{
    // An entry that is no longer usable hands its positions to the nearest
    // usable entry above it; parents come first, so that one is known. The
    // runs of the chain go on side by side, each into its place in the
    // spare chain, once their usable entries are counted.
    std::vector<uint32_t>& kept = m_chain_map;
    const std::vector<uint32_t> runs = chain_runs();
    const uint32_t count = uint32_t(runs.size() - 1);
    kept.resize(m_chain.size());
    m_chain_spare.resize(m_chain.size());
    std::vector<uint32_t> places(count + 1, 0);
    run_parts(count, [&](uint32_t r) {
        uint32_t usable = 0;
        for (uint32_t i = runs[r]; i < runs[r + 1]; ++i) {
            const ChainEntry& e = m_chain[i];
            kept[i] = usable_at_top(m_nodes[e.node], e.length);
            usable += kept[i];
        }
        places[r + 1] = usable;
    });
    for (uint32_t r = 0; r < count; ++r)
        places[r + 1] += places[r];
    run_parts(count, [&](uint32_t r) {
        uint32_t w = places[r];
        for (uint32_t i = runs[r]; i < runs[r + 1]; ++i) {
            const ChainEntry& e = m_chain[i];
            uint32_t up = e.up == NONE ? NONE : kept[e.up];
            if (kept[i]) {
                m_chain_spare[w] = {e.node, up, e.length, 0, 0, 0};
                kept[i] = w++;
            } else {
                kept[i] = up;
            }
        }
    });
    m_chain.swap(m_chain_spare);
    m_chain.resize(places[count]);
    const uint32_t slices = (m_length + REMAP_RUN - 1) / REMAP_RUN;
    run_parts(slices, [&](uint32_t k) {
        const uint32_t end = uint32_t(std::min<uint64_t>(m_length, uint64_t(k + 1) * REMAP_RUN));
        for (uint32_t p = k * REMAP_RUN; p < end; ++p)
            if (m_deepest[p] != NONE)
                m_deepest[p] = kept[m_deepest[p]];
    });
    set_chain_terms();
}

void PhraseTrie::set_chain_terms()
{
    // A run's entries refer to none of another run's, so the runs go on side by side.
    const std::vector<uint32_t> runs = chain_runs();
    m_chain_short.resize(m_chain.size());
    run_parts(uint32_t(runs.size() - 1), [&](uint32_t r) {
        for (uint32_t i = runs[r]; i < runs[r + 1]; ++i) {
            ChainEntry& e = m_chain[i];
            e.term = e.length < 5 ? 0 : int32_t(term(e.node, e.length, true, false, false));
        }
        set_chain_bests(runs[r], runs[r + 1]);
    });
}

void PhraseTrie::set_chain_bests(uint32_t begin, uint32_t end)
{
    // Entries still open, each an ancestor of the next: an entry's subtree
    // ends where an entry that is not below it comes.
    std::vector<uint32_t> open;
    for (uint32_t i = begin; i < end; ++i) {
        ChainEntry& e = m_chain[i];
        while (!open.empty() && open.back() != e.up) {
            m_chain[open.back()].end = i;
            open.pop_back();
        }
        e.best = e.up == NONE ? e.term : std::max(e.term, m_chain[e.up].best);
        m_chain_short[i] = e.length <= 4 ? i : e.up == NONE ? NONE : m_chain_short[e.up];
        open.push_back(i);
    }
    for (uint32_t i : open)
        m_chain[i].end = end;
}

void PhraseTrie::update_chain_best(uint32_t entry)
{
    const bool top = m_top.size() == m_chain.size();
    for (uint32_t i = entry; i < m_chain[entry].end; ++i) {
        ChainEntry& e = m_chain[i];
        e.best = e.up == NONE ? e.term : std::max(e.term, m_chain[e.up].best);
        if (top)
            m_top[i].best = e.best;
    }
}

int64_t PhraseTrie::score(const ParseContext& c, const Candidate& k) const
{
    if (k.chain != NONE && !c.short_ok && !c.cost)
        return m_chain[k.chain].term;
    return term(k.node, k.length, true, c.short_ok, c.cost);
}

bool PhraseTrie::parse(PhraseSink* sink)
{
    m_sink_failed = false;
    ensure_memo(m_state);
    if (!m_chains_tried) {
        m_chains = build_chains();
    } else if (m_chains)
        refresh_chains();
    if (m_cancelled)
        return false;
    bool ok;
    ensure_memo(m_run_state);
    ShortRuns runs(*this, sink);
    if (m_runs_apart && runs.start()) {
        ok = parse_range(m_state, 0, m_length, NONE, false, false, sink, nullptr, &runs);
        ok = runs.finish() && ok;
    } else {
        ok = parse_range(m_state, 0, m_length, NONE, false, false, sink, nullptr);
    }
    m_cancelled = m_cancelled || m_state.cancelled || m_run_state.cancelled;
    return ok;
}

bool PhraseTrie::parse_long_phrases(const std::vector<Phrase>& out,
    const std::vector<uint32_t>& long_phrases, std::vector<uint32_t>& tokens,
    std::vector<size_t>& ends)
{
    // A cost-mode parse takes phrases of two bytes or more only when they
    // were used already, and a use changes a single byte's score in no way:
    // the parses do not depend on one another, nor on their order. They run
    // on several threads, each part a run of phrases of about the same total
    // length, and leave the marks to the caller.
    struct Part {
        uint32_t first = 0;
        uint32_t end = 0;
        std::vector<uint32_t> tokens;
        std::vector<size_t> ends;
        bool ok = true;
    };
    uint64_t bytes = 0;
    for (uint32_t i : long_phrases)
        bytes += out[i].length;
    const uint32_t count = uint32_t(long_phrases.size());
    const uint32_t wanted = m_list_parts ? m_list_parts : bytes < LIST_PART_BYTES ? 1 : LIST_PARTS;
    std::vector<Part> parts;
    try {
        if (m_list_states.size() < wanted)
            m_list_states.resize(wanted);
        uint64_t held = 0;
        for (uint32_t i = 0; i < count;) {
            Part p;
            p.first = i;
            const uint64_t limit = bytes * (parts.size() + 1) / wanted;
            while (i < count && (held < limit || parts.size() + 1 == wanted))
                held += out[long_phrases[i++]].length;
            p.end = i;
            parts.push_back(std::move(p));
        }
        for (uint32_t k = 0; k < parts.size(); ++k) {
            ensure_memo(m_list_states[k]);
            m_list_states[k].marks = m_list_parts == 1;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    run_parts(uint32_t(parts.size()), [&](uint32_t k) {
        Part& p = parts[k];
        ParseState& s = m_list_states[k];
        try {
            for (uint32_t i = p.first; i < p.end && p.ok; ++i) {
                const Phrase& phrase = out[long_phrases[i]];
                p.ok = parse_range(
                    s, phrase.start, phrase.length, phrase.node, false, true, nullptr, &p.tokens);
                p.ends.push_back(p.tokens.size());
            }
        } catch (const std::bad_alloc&) {
            p.ok = false;
        }
    });
    bool ok = true;
    for (uint32_t k = 0; k < parts.size(); ++k) {
        ParseState& s = m_list_states[k];
        m_cancelled = m_cancelled || s.cancelled;
        s.cancelled = false;
        ok = ok && parts[k].ok;
    }
    if (!ok)
        return false;
    tokens.clear();
    ends.clear();
    for (const Part& p : parts) {
        const size_t base = tokens.size();
        tokens.insert(tokens.end(), p.tokens.begin(), p.tokens.end());
        for (size_t e : p.ends)
            ends.push_back(base + e);
    }
    return true;
}

bool PhraseTrie::phrase_list(bool collect, std::vector<Phrase>& out)
{
    out.clear();
    if (collect)
        m_token_pool.clear();
    ensure_memo(m_state);
    // Which long phrases cost mode may use does not change while the list is
    // made: its parses take a phrase of 5 bytes or more only when it was
    // used already.
    if (m_chains) {
        try {
            m_chain_marked.resize(m_chain.size());
            const std::vector<uint32_t> runs = chain_runs();
            run_parts(uint32_t(runs.size() - 1), [&](uint32_t r) {
                for (uint32_t i = runs[r]; i < runs[r + 1]; ++i) {
                    const ChainEntry& e = m_chain[i];
                    const Node& n = m_nodes[e.node];
                    bool usable = e.length >= 5 && n.mark > 0 && n.count > 1;
                    m_chain_marked[i] = usable ? i : e.up == NONE ? NONE : m_chain_marked[e.up];
                }
            });
        } catch (const std::bad_alloc&) {
            m_chain_marked = {};
        }
    }
    // The parses of the long phrases give uses only to phrases used already
    // and to single bytes, so the phrases listed are the ones marked now.
    auto listed = [&](uint32_t q, uint32_t start, uint32_t c, std::vector<Phrase>& to) {
        int32_t mark = m_nodes[q].mark;
        if (!((mark != 0 && mark != ELIMINATED) || c == 1))
            return;
        Phrase p;
        p.node = q;
        p.start = start;
        p.length = c;
        to.push_back(p);
    };
    // The visits only read the nodes: parts of their order go on side by side.
    bool parted = false;
    try {
        parted = visit_in_parts(out, listed);
    } catch (const std::bad_alloc&) {
        m_chain_marked.clear();
        return false;
    }
    if (!parted)
        for_each_node([&](uint32_t q, uint32_t start, uint32_t c) { listed(q, start, c, out); });
    std::vector<uint32_t> long_phrases;
    for (uint32_t i = 0; i < out.size(); ++i)
        if (out[i].length >= LONG_PHRASE)
            long_phrases.push_back(i);
    std::vector<uint32_t> tokens;
    std::vector<size_t> ends;
    const bool ok = parse_long_phrases(out, long_phrases, tokens, ends);
    m_chain_marked.clear();
    if (!ok)
        return false;
    // Equal token lists share the copy of the first: the lists in the pool
    // by hash, in open addressing.
    struct Pooled {
        uint64_t hash = 0;
        uint32_t at = 0;
        uint32_t count = NONE; // NONE: a free slot
    };
    std::vector<Pooled> pooled;
    if (collect) {
        try {
            size_t size = 16;
            while (size < 2 * long_phrases.size())
                size <<= 1;
            pooled.resize(size);
            m_token_pool.reserve(tokens.size());
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    const size_t mask = pooled.size() - 1;
    // The uses in the walk's order, as one parse after the other counts them.
    size_t from = 0;
    for (size_t i = 0; i < long_phrases.size(); ++i) {
        const uint32_t* list = tokens.data() + from;
        const size_t n = ends[i] - from;
        from = ends[i];
        if (m_list_parts != 1)
            for (size_t t = 0; t < n; ++t)
                ++m_nodes[list[t]].mark;
        if (!collect)
            continue;
        const uint64_t h = hash_tokens(list, n);
        uint32_t found = NONE;
        for (size_t slot = size_t(h ^ h >> 32) & mask;; slot = (slot + 1) & mask) {
            Pooled& k = pooled[slot];
            if (k.count == NONE) {
                found = uint32_t(m_token_pool.size());
                m_token_pool.insert(m_token_pool.end(), list, list + n);
                k = {h, found, uint32_t(n)};
                break;
            }
            if (k.hash == h && k.count == n
                && std::equal(list, list + n, m_token_pool.begin() + k.at)) {
                found = k.at;
                break;
            }
        }
        Phrase& p = out[long_phrases[i]];
        p.tokens = found;
        p.token_count = uint32_t(n);
    }
    return true;
}

void PhraseTrie::trim(uint32_t percent)
{
    struct Listed {
        uint32_t node;
        uint32_t order; // in the walk
        int64_t value;
    };
    auto list = [&](uint32_t q, uint32_t, uint32_t c, std::vector<Listed>& listed) {
        const int32_t u = m_nodes[q].mark;
        if (u <= 0 || c < 2)
            return;
        const int64_t value
            = c <= 4 ? (int64_t(c) - 1) * u - 5 : u * (int64_t(c) - 5) - int64_t(c) - 5;
        listed.push_back({q, 0, value});
    };
    auto reset = [](Node& n) {
        if (n.mark == ELIMINATED)
            return;
        n.count = uint32_t(n.mark);
        n.mark = 0;
    };
    // The listing only reads the nodes, so parts of the walk's order go on
    // side by side; then every node but the root is reset, runs of them on
    // several threads, as the walk meets each node once.
    std::vector<Listed> listed;
    bool parted = false;
    try {
        parted = visit_in_parts(listed, list);
    } catch (const std::bad_alloc&) {
        listed = {};
    }
    if (parted) {
        const uint32_t count = node_count();
        run_parts((count + SIBLING_RUN - 1) / SIBLING_RUN, [&](uint32_t run) {
            const uint32_t end = std::min(count, (run + 1) * SIBLING_RUN);
            for (uint32_t i = std::max(run * SIBLING_RUN, ROOT + 1); i < end; ++i)
                reset(m_nodes[i]);
        });
    } else {
        for_each_node([&](uint32_t q, uint32_t start, uint32_t c) {
            list(q, start, c, listed);
            reset(m_nodes[q]);
        });
    }
    // The least values go, of equal ones those the walk met first: only
    // which ones go matters, not their order.
    size_t drop = size_t(percent) * listed.size() / 100;
    if (!parted) {
        std::stable_sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.value < b.value; });
    } else if (drop < listed.size()) {
        for (uint32_t i = 0; i < listed.size(); ++i)
            listed[i].order = i;
        std::nth_element(listed.begin(), listed.begin() + drop, listed.end(),
            [](const Listed& a, const Listed& b) {
                return a.value < b.value || (a.value == b.value && a.order < b.order);
            });
    }
    for (size_t i = 0; i < drop; ++i)
        m_nodes[listed[i].node].mark = ELIMINATED;
}

} // namespace quil
