// The phrase dictionary of the Huffman/dictionary compression: a trie of
// the text's repeated substrings grown one depth level per pass, pruned of
// phrases that other phrases cover, a greedy selection with one phrase of
// look-ahead, and parses with three phrases of look-ahead that count how
// often each phrase is used and, when writing, emit the phrase tokens.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace quil {

class ProgressTask;

// Message 54: the trie's depth (a power of two, or the last depth).
inline constexpr int32_t PHRASE_MESSAGE_DEPTH = 54;

// Receives the phrase tokens of a writing parse: phrase is a trie node,
// length its phrase's length in text bytes.
class PhraseSink {
public:
    virtual ~PhraseSink() = default;
    virtual bool take(uint32_t node, uint32_t length) = 0;
};

class PhraseTrie {
public:
    static constexpr uint32_t NONE = 0xFFFFFFFF;
    static constexpr uint32_t FILL_POSITIONS = 32;
    static constexpr uint32_t ROOT = 0;
    static constexpr int32_t ELIMINATED = -1;

    struct Node {
        uint32_t next = NONE; // circular sibling list
        uint32_t child = NONE; // first child
        uint32_t count = 0;
        int32_t mark = 0;
        uint32_t pos = 0; // first byte of the edge in the text
        uint32_t length = 0; // edge length
    };

    struct Phrase {
        uint32_t node = NONE;
        uint32_t start = 0; // text position of the phrase
        uint32_t length = 0; // phrase bytes
        uint32_t tokens = NONE; // offset of its token list in token_pool()
        uint32_t token_count = 0;
    };

    using MessageFn = std::function<void(int32_t code, uint32_t value)>;

    // text must outlive the trie. node_limit bounds the nodes the trie may
    // hold at once (24 bytes each, and 8 more once built); the build fails beyond it.
    PhraseTrie(const uint8_t* text, uint32_t length, uint32_t node_limit);

    void set_progress(ProgressTask* progress) { m_progress = progress; }
    // The build walks each position's node again, as texts too long to keep
    // grouped do, keeping at most live_limit positions (for tests).
    void set_walked_build(uint32_t live_limit)
    {
        m_walked = true;
        m_live_limit = live_limit;
    }
    // The most node steps a build takes before it stops growing deeper (for
    // tests; texts longer than 16 Mi bytes meet the default).
    void set_step_limit(uint64_t steps) { m_step_limit = steps; }
    // The parts of the build's numbering and of the substring elimination
    // that run on threads hold this many nodes, where they can be split (for
    // tests; 0 leaves it to the trie's size).
    void set_part_nodes(uint32_t nodes) { m_part_nodes = nodes; }
    // The selection walks each position's path where it needs it, as it does
    // without room for its blocks of paths (for tests).
    void set_path_blocks(bool on) { m_path_blocks = on; }
    // The long phrases of a phrase list are parsed in this many parts, or
    // with 1 one after the other on this thread, each use counted as it is
    // taken; 0 leaves it to their length. The walks of the list and of a
    // trim over the trie go on in as many parts, or on this thread (for tests).
    void set_list_parts(uint32_t parts) { m_list_parts = parts; }
    // The top-level parse's short runs are parsed on a thread of their own
    // while it goes on, or with false where it meets them (for tests).
    void set_short_runs_apart(bool on) { m_runs_apart = on; }
    // The parses find each position's phrases by walking down the trie, as
    // they do for texts too long for chains (for tests).
    void set_walked_parse()
    {
        m_chains_tried = true;
        m_chains = false;
    }
    // The chains find each position's deepest phrase by walking its path,
    // as texts too long to group them do (for tests).
    void set_walked_chains() { m_walked_chains = true; }
    void set_messages(MessageFn messages) { m_messages = std::move(messages); }
    bool cancelled() const { return m_cancelled; }

    // Grows the trie to depth depth_limit at most; false when the node limit
    // or memory ran out or the progress task was cancelled.
    bool build(uint32_t depth_limit);
    // Sibling lists in decreasing frequency of their edges' first byte.
    void order_siblings();
    void eliminate_substrings(uint32_t ratio);
    void eliminate_covered();
    // The greedy selection with split threshold; false when cancelled, at
    // the node limit, or when memory ran out (out_of_memory()).
    bool select(uint32_t threshold);
    bool out_of_memory() const { return m_out_of_memory; }
    void clear_short_marks();
    // Parses the whole text with three phrases of look-ahead; with a sink
    // every phrase taken goes to it. False when cancelled or the sink failed.
    bool parse(PhraseSink* sink);
    // The marked and single-byte phrases, children before their parents;
    // phrases of 10 bytes or more are parsed in cost mode and, with collect,
    // keep their token lists.
    bool phrase_list(bool collect, std::vector<Phrase>& out);
    // Eliminates the least valuable percent of the used phrases and makes
    // this pass's uses the next pass's counts.
    void trim(uint32_t percent);

    const Node& node(uint32_t i) const { return m_nodes[i]; }
    uint32_t node_count() const { return uint32_t(m_nodes.size()); }
    // Node steps the last build walked.
    uint64_t build_steps() const { return m_steps; }
    uint32_t live_node_count() const { return uint32_t(m_nodes.size() - m_free.size()); }
    const std::vector<uint32_t>& token_pool() const { return m_token_pool; }
    // The node whose phrase is exactly bytes, or NONE.
    uint32_t find(const uint8_t* bytes, uint32_t length) const;
    // Visits every node but the root, children before their parent;
    // fn(node, phrase start, phrase length).
    void for_each_node(const std::function<void(uint32_t, uint32_t, uint32_t)>& fn) const;

private:
    struct Candidate {
        uint32_t node;
        uint32_t length;
        uint32_t chain = NONE; // its entry in m_chain, when the list came from there
    };
    struct MemoEntry {
        uint64_t epoch = 0;
        int64_t best1 = 0;
        int64_t best2 = 0;
        uint32_t pos = 0;
        bool has1 = false;
        bool has2 = false;
    };
    // The candidates of one position in one parse call: the trie does not
    // change while a parse runs, so the paths of the positions ahead are
    // walked side by side, their node loads overlapping.
    struct CandidateSlot {
        uint32_t call = 0;
        uint32_t pos = 0;
        std::vector<Candidate> list;
    };
    // A short run's phrases at each position, and what its parse worked out there.
    struct RunCandidate {
        uint32_t node;
        uint32_t length;
    };
    struct RunMemo {
        int64_t best1 = 0;
        int64_t best2 = 0;
        uint8_t count = 0; // phrases at the position
        bool has1 = false;
        bool has2 = false;
    };
    static constexpr uint8_t RUN_CANDIDATES = 4;
    // What the parses of one thread keep: the memos and candidate lists of
    // each nesting level, told apart by call number. Without marks, take()
    // leaves the nodes' marks alone: its caller counts the uses from the
    // tokens afterwards.
    struct ParseState {
        std::vector<RunCandidate> run_list;
        std::vector<RunMemo> run_memo;
        std::vector<MemoEntry> memo_top;
        std::vector<MemoEntry> memo_short;
        std::vector<CandidateSlot> slots_top;
        std::vector<CandidateSlot> slots_short;
        uint32_t calls = 0;
        uint32_t parsed = 0; // positions since the last look at the cancel
        bool marks = true;
        bool cancelled = false;
    };
    struct ParseContext {
        uint32_t end = 0;
        uint32_t excluded = NONE;
        bool short_ok = false;
        bool cost = false;
        uint32_t call = 0;
        bool chains = false; // the candidates come from the positions' chains
        bool top = false; // the top level over chains
        std::vector<MemoEntry>* memo = nullptr;
        std::vector<CandidateSlot>* slots = nullptr;
        uint32_t high = 0; // the farthest position with a memo entry
    };

    bool report(uint32_t done, uint32_t total);
    uint32_t new_node();
    void free_node(uint32_t i);
    void link_after_first(uint32_t parent, uint32_t i);
    uint32_t find_child(uint32_t parent, uint32_t level, uint8_t byte) const;
    void rebuild_tables();
    // One parent's list in decreasing frequency of first bytes; list is room.
    void order_list(uint32_t parent, const uint32_t* frequency, std::vector<uint32_t>& list);
    // Numbers the nodes breadth first, dropping the free ones.
    void renumber();
    struct LivePosition {
        uint32_t pos;
        uint32_t node;
    };
    // The node a position's phrase of depth d ends at after this pass, or
    // NONE when the position stops extending; insert_position walks from the
    // root, extend_at goes on from the node of depth d - 1.
    uint32_t insert_position(uint32_t p, uint32_t d, bool& touched_top);
    uint32_t extend_at(uint32_t p, uint32_t d, uint32_t node, bool root_child, bool& touched_top);
    // A node of this pass's list, its edge the byte at pos; throws when the
    // node limit is reached.
    uint32_t new_pass_node(uint32_t parent, uint32_t pos, uint32_t count, int32_t before);
    void commit_pass();
    // The depth passes of build: over groups of positions that share a
    // node, or (when not all positions can be kept) over each position's
    // node, looked up. False when cancelled.
    bool grow_grouped(uint32_t depth_limit, uint64_t budget, uint32_t& d, uint32_t& reported,
        uint64_t* at, uint64_t* spare);
    bool grow_walked(uint32_t depth_limit, uint64_t budget, uint32_t& d, uint32_t& reported);
    // Message 54 at the depths that are powers of two.
    void depth_message(uint32_t d, uint32_t& reported);
    void release_gone();
    void add_byte_nodes();
    // Calls fn(node, depth before the node, matched bytes of its edge) for
    // each node on the text's path from position z, bounded by end.
    template <class Fn> void walk(uint32_t z, uint32_t end, Fn&& fn) const;
    struct PathFrame {
        uint32_t node;
        uint32_t depth; // phrase length at the node's end
        uint32_t next_child;
    };
    // Depth first, children before their parent: fn(path) as each node is
    // done, path[0] the root and path.back() the node (the root last).
    template <class Fn> void depth_first(Fn&& fn) const;
    // The same below one child of the root, which fn does not see.
    template <class Fn> void depth_first_below(uint32_t child, Fn&& fn) const;
    // Goes on with stack until only its bottom frames are left.
    template <class Fn>
    void depth_first_down(std::vector<PathFrame>& stack, size_t bottom, Fn& fn) const;
    int64_t term(uint32_t node, uint32_t length, bool weighted, bool short_ok, bool cost) const;
    void candidates(uint32_t z, const ParseContext& c, std::vector<Candidate>& out) const;
    const std::vector<Candidate>& candidates_at(const ParseContext& c, uint32_t z);
    // The candidates of the positions from z on into their slots, or with
    // deepest only each one's deepest node.
    void fill_candidates(const ParseContext& c, uint32_t z, uint32_t* deepest = nullptr,
        uint32_t count = FILL_POSITIONS);
    // Whether find_child scans the node's kid bytes.
    bool scans(uint32_t parent, uint32_t level) const;
    MemoEntry& memo_at(ParseContext& c, uint32_t z);
    // A phrase used for the first time at x changes the scores of the
    // sequences that hold it: the memo entries where it occurs again, and
    // the pairs before them, are worked out again.
    void forget_uses(ParseContext& c, uint32_t x, uint32_t length);
    int64_t best1(ParseContext& c, uint32_t z);
    int64_t best2(ParseContext& c, uint32_t z);
    class ShortRuns;
    // With runs, the short runs of the range and the phrase tokens go to it.
    bool parse_range(ParseState& s, uint32_t start, uint32_t length, uint32_t excluded,
        bool short_ok, bool cost, PhraseSink* sink, std::vector<uint32_t>* collected,
        ShortRuns* runs = nullptr);
    // A top-level short run over chains: its phrases of at most 4 bytes.
    bool parse_run(ParseState& s, uint32_t start, uint32_t length, PhraseSink* sink);
    bool take(ParseState& s, uint32_t node, uint32_t length, PhraseSink* sink,
        std::vector<uint32_t>* collected);
    // The memo sizes, and room in s.
    void ensure_memo(ParseState& s);
    // The cost-mode parses of the long phrases out[long_phrases[i]], on
    // several threads, each with a state of m_list_states (which counts the
    // uses as it goes only when m_list_parts is 1); their tokens in out's
    // order, ends[i] where those of phrase i end. False when cancelled or
    // out of memory.
    bool parse_long_phrases(const std::vector<Phrase>& out,
        const std::vector<uint32_t>& long_phrases, std::vector<uint32_t>& tokens,
        std::vector<size_t>& ends);
    bool select_phrases(uint32_t threshold);
    // The selection's paths of a block of positions, walked side by side on
    // other threads while the selection goes on before them, with each
    // position's best single phrase. They walk the trie as it was before the
    // selection (StillShape), so a path holds while no node on it has been
    // split (m_split_ever), and its best while none of those nodes changed
    // its kind of mark (eliminated, unused, used) since the walk began:
    // m_changes numbers those events, m_changed keeps each node's last.
    struct PathStep {
        uint32_t node;
        uint32_t depth; // phrase length before the node
    };
    struct PathBlock {
        uint32_t start = 0;
        uint32_t count = 0;
        uint32_t changes = 0; // m_changes when walked
        // Each part's paths one after the other in room for PATH_STEPS a position.
        std::vector<PathStep> steps;
        std::vector<uint32_t> offsets;
        std::vector<uint16_t> lengths; // steps a position, or more than PATH_STEPS
        std::vector<uint32_t> best_length;
        std::vector<int64_t> best_score;
        // Bits by node number of the nodes of another kind of mark since the
        // block's walk began: a path whose nodes have no bit holds without a
        // look at m_changed, which lies far apart in memory.
        std::vector<uint64_t> change_bits;
    };
    static constexpr uint32_t CHANGE_BITS = 1u << 16;
    static bool has_bit(const std::vector<uint64_t>& bits, uint32_t node)
    {
        const uint32_t b = node & (CHANGE_BITS - 1);
        return bits[b >> 6] >> (b & 63) & 1;
    }
    static void set_bit(std::vector<uint64_t>& bits, uint32_t node)
    {
        const uint32_t b = node & (CHANGE_BITS - 1);
        bits[b >> 6] |= uint64_t(1) << (b & 63);
    }
    // What a walk reads of the trie's shape: the trie's own steps and child
    // index, or a copy of them from before the selection, which its splits
    // leave alone while other threads walk it.
    struct LiveShape;
    struct StillShape;
    class PathWalkers;
    void walk_paths(PathBlock& block, uint32_t from, uint32_t count, const StillShape& shape) const;
    // Walks the paths of the positions from..last (bounded by end) side by
    // side, their node loads overlapping: begin(pos) false skips a position;
    // take(lane, pos, node, depth before, edge length, matched) for each
    // node as walk() meets it, false to end the path there; ended(pos, lane)
    // once a begun path is done.
    template <class Begin, class Take, class End>
    void walk_lanes(
        uint32_t from, uint32_t last, uint32_t end, Begin&& begin, Take&& take, End&& ended) const;
    template <class Shape, class Begin, class Take, class End>
    void walk_lanes_in(const Shape& shape, uint32_t from, uint32_t last, uint32_t end,
        Begin&& begin, Take&& take, End&& ended) const;
    // The block holding the path of position z, or null (not walked yet, or
    // more than PATH_STEPS nodes).
    const PathBlock* path_of(const PathBlock* blocks, uint32_t z) const;
    // PATH_SPLIT when a node on the path of z in b has been split, and (with
    // marks) PATH_MARKS when one changed its kind of mark since the walk.
    static constexpr uint32_t PATH_SPLIT = 1;
    static constexpr uint32_t PATH_MARKS = 2;
    uint32_t path_changes(const PathBlock& b, uint32_t z, bool marks) const;
    // The path of z in the trie as it is now, from its walk in b: the nodes
    // split since stand for the nodes they were split into. False when the
    // text leaves one of those (a walk then finds the path).
    bool current_path(
        const PathBlock& b, uint32_t z, const StillShape& still, std::vector<PathStep>& out) const;
    // The order of for_each_node kept while the trie's shape stays: after the
    // selection it serves every phrase list and trim of the writing passes.
    // m_shape counts the changes of nodes, lists and ids.
    struct Visit {
        uint32_t node;
        uint32_t start;
        uint32_t length;
    };
    uint64_t m_shape = 0;
    // m_visits holds the order, made where the shape changed; false without room.
    bool keep_visits() const;
    // Calls fn(node, phrase start, phrase length, list) for parts of the
    // order side by side, and puts their lists in out one after the other:
    // false with out untouched where the order could not be kept or the
    // trie is too small for parts. Throws bad_alloc when memory ran out.
    template <class Out, class Fn> bool visit_in_parts(std::vector<Out>& out, Fn&& fn);
    mutable uint64_t m_visits_shape = ~uint64_t(0);
    mutable std::vector<Visit> m_visits;
    bool m_path_blocks = true;
    uint32_t m_changes = 0;
    // By node from before the selection: the last change of kind of mark,
    // and a bit for each node split since the selection began.
    std::vector<uint32_t> m_changed;
    std::vector<uint64_t> m_split_ever;
    // While the selection runs, each node's score as a phrase ending at its
    // edge's end (TERM_INVALID when it cannot be one), for the nodes from
    // before it: the walks of the blocks score their paths from this array,
    // a sixth the size of the nodes, instead of reading each node, and read
    // it while the selection changes it.
    static constexpr int32_t TERM_INVALID = INT32_MIN;
    std::vector<std::atomic<int32_t>> m_end_terms;
    void set_end_term(uint32_t node, uint32_t phrase_length);
    // The chains of the parse, made once the trie is final and thinned at
    // each parse to the phrases it can use; false when memory ran out.
    bool build_chains();
    // The entries of m_chain, and into nearest each node's entry or the
    // nearest one above it; throws bad_alloc when memory ran out.
    void chain_entries(std::vector<uint32_t>& nearest);
    // Each position's deepest node into m_deepest, as nearest maps it, for
    // the positions grouped by the nodes they share; false when memory ran out.
    bool group_deepest(const std::vector<uint32_t>& nearest);
    void refresh_chains();
    void set_chain_terms();
    int64_t score(const ParseContext& c, const Candidate& k) const;
    // Calls fn(candidate) for each candidate of position z.
    template <class Fn> void each_candidate(const ParseContext& c, uint32_t z, Fn&& fn);

    const uint8_t* m_text;
    uint32_t m_length;
    uint32_t m_node_limit;
    bool m_walked = false;
    uint32_t m_part_nodes = 0;
    uint32_t m_live_limit;
    uint64_t m_step_limit;
    std::vector<Node> m_nodes;
    std::vector<uint32_t> m_free;
    // The pass nodes by parent and first byte, for the positions of a pass.
    // Nodes by parent and first byte, in open addressing.
    class NodeIndex {
    public:
        uint32_t find(uint64_t key) const;
        void prefetch(uint64_t key) const
        {
            if (!m_slots.empty())
                __builtin_prefetch(&m_slots[hash(key) & (m_slots.size() - 1)]);
        }
        void assign(uint64_t key, uint32_t value);
        void erase(uint64_t key);
        void reserve(size_t count);
        void clear();

    private:
        struct Slot {
            uint64_t key = 0;
            uint32_t value = NONE;
        };
        static size_t hash(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 20); }
        std::vector<Slot> m_slots;
        size_t m_count = 0;
    };

    std::vector<uint32_t> m_pass;
    std::vector<uint32_t> m_prev; // while a pass commits, the node before each in its list
    std::vector<uint32_t> m_gone;
    NodeIndex m_pass_index;
    // Every node's children once the trie is built.
    NodeIndex m_child_index;
    bool m_indexed = false;
    // Once the trie is built a node's children are the consecutive nodes
    // from kids on: a walk scans their first bytes, which lie beside what it
    // reads next, instead of probing a table.
    struct Step {
        uint32_t kids = NONE;
        uint16_t length = 0; // the edge length, or LONG_EDGE when longer
        uint8_t kid_count = 0; // at most 255
        uint8_t byte = 0; // the edge's first byte
    };
    static constexpr uint16_t LONG_EDGE = 0xFFFF;
    static Step step_of(const Node& n, uint32_t kids, uint32_t kid_count, uint8_t byte)
    {
        return {kids, uint16_t(std::min<uint32_t>(n.length, LONG_EDGE)),
            uint8_t(std::min<uint32_t>(kid_count, 255)), byte};
    }
    uint32_t edge_length(uint32_t node) const
    {
        uint16_t l = m_walk[node].length;
        return l == LONG_EDGE ? m_nodes[node].length : l;
    }
    bool m_compact = false; // m_walk holds
    std::vector<Step> m_walk;
    // While the grouped build makes the nodes, their first bytes by number,
    // so that ordering the lists does not read the text far apart.
    std::vector<uint8_t> m_first_bytes;
    uint8_t first_byte(uint32_t node) const
    {
        if (m_compact)
            return m_walk[node].byte;
        if (m_first_bytes.size() == m_nodes.size())
            return m_first_bytes[node];
        return m_text[m_nodes[node].pos];
    }
    void keep_first_byte(uint32_t node, uint8_t byte)
    {
        if (m_first_bytes.size() == node && node + 1 == m_nodes.size())
            m_first_bytes.push_back(byte);
    }
    static uint64_t child_key(uint32_t parent, uint8_t byte)
    {
        return uint64_t(parent) << 8 | byte;
    }
    void index_children();
    uint32_t m_root_table[256];
    std::vector<uint32_t> m_pair_table; // 256 x 256
    ProgressTask* m_progress = nullptr;
    MessageFn m_messages;
    bool m_cancelled = false;
    bool m_out_of_memory = false;
    bool m_sink_failed = false;
    // Memo of the look-ahead parse, one per nesting level. An entry holds for
    // one parse call; in short runs until a phrase of two to four bytes is
    // used for the first time, at the top level until forget_uses.
    uint32_t m_memo_mask = 0;
    uint32_t m_short_uses = 0;
    uint32_t m_slot_mask = 0;
    ParseState m_state; // the builder's thread
    std::vector<ParseState> m_list_states;
    uint32_t m_list_parts = 0;
    ParseState m_run_state; // the short runs' thread
    bool m_runs_apart = true;
    uint32_t m_progress_total = 0;
    uint64_t m_steps = 0;
    // A top-level parse can use a phrase of 5 bytes or more only when it
    // occurs more than once and was not eliminated, and the set of such
    // phrases only shrinks from one parse to the next. Each position keeps
    // the deepest usable node on its path, and each usable node the nearest
    // usable one above it, so a position's candidates are found without
    // walking down the trie again. Parents come before their children.
    struct ChainEntry {
        uint32_t node;
        uint32_t up; // the entry above, or NONE
        uint32_t length; // phrase length
        int32_t term; // the top-level score of the phrase alone
        // The highest term of this entry and those above it, which is a
        // position's best single phrase at the top level; the entries below
        // it are the ones up to end (parents come first, each subtree whole).
        int32_t best = 0;
        uint32_t end = 0;
    };
    // The best and end fields from the terms, for the entries of one run of
    // chain_runs(); after one entry's term changed, update_chain_best(entry)
    // mends the best of its subtree.
    void set_chain_bests(uint32_t begin, uint32_t end);
    // Where runs of m_chain of about equal length begin, and its size last:
    // each run begins at an entry with none above it, so no entry refers to
    // another run's.
    std::vector<uint32_t> chain_runs() const;
    void update_chain_best(uint32_t entry);
    std::vector<ChainEntry> m_chain;
    // The top-level parse's copy of the chains: an entry's way up, length,
    // term and best side by side; and the best single phrase of each
    // position a little ahead, worked out a stretch at a time so that the
    // loads of their entries overlap.
    struct TopEntry {
        uint32_t up;
        uint32_t length;
        int32_t term;
        int32_t best;
    };
    static constexpr uint32_t TOP_RING = 512;
    static constexpr uint32_t TOP_AHEAD = 128;
    static constexpr int32_t TOP_NONE = std::numeric_limits<int32_t>::min();
    std::vector<TopEntry> m_top;
    std::vector<int32_t> m_top_best1; // by position, modulo TOP_RING
    uint32_t m_top_filled = 0; // the positions below hold theirs
    uint32_t m_top_far = 0; // every phrase from a position below ends before the end
    // False when there is no room for the copy.
    bool start_top(uint32_t start, uint32_t end);
    void fill_top(uint32_t to);
    int64_t top_best1(ParseContext& c, uint32_t p);
    // best2 of the top level, through m_top and a memo of its own by
    // position (the top level is one call); forget_uses clears its entries.
    struct TopMemo {
        uint32_t pos;
        int32_t best2;
    };
    std::vector<TopMemo> m_top_memo;
    int64_t top_best2(ParseContext& c, uint32_t z);
    // A first use at x of the phrase of an entry: its term, the bests below it.
    void top_first_use(uint32_t x, uint32_t entry);
    // Each entry's node, and whether its phrase of 5 bytes or more is unused.
    struct TopInfo {
        uint32_t node;
        bool unused;
    };
    std::vector<TopInfo> m_top_info;
    static constexpr uint32_t TOP_MARKS = 16;
    uint32_t m_top_marks[TOP_MARKS];
    uint32_t m_top_marks_count = 0;
    bool take_top(uint32_t entry, uint32_t length, PhraseSink* sink, bool& first_use);
    // The uses take_top has not counted yet.
    void count_top_marks();
    // Per entry, the nearest entry at or above it of at most 4 bytes (a
    // short run's first phrase), and while a phrase list is made the nearest
    // of 5 bytes or more that cost mode may use; NONE where there is none.
    std::vector<uint32_t> m_chain_short;
    std::vector<uint32_t> m_chain_marked;
    std::vector<uint32_t> m_deepest; // per text position, an entry of m_chain
    std::vector<uint32_t> m_chain_map;
    std::vector<ChainEntry> m_chain_spare; // room for the next refresh's entries
    bool m_walked_chains = false;
    bool m_chains_tried = false;
    bool m_chains = false;
    std::vector<uint32_t> m_token_pool;
};

} // namespace quil
