// Dictionary searches over 100,000 words of the system's American English
// word list, written with the similar-word index and English word rules:
// the 6 best similar words of one-edit misspellings, LIKE prefix patterns
// (jump to the range and walk every match) and infix patterns (a full scan);
// a brute-force edit-distance scan over the same words for comparison.
// Real misspellings (the spelling corrections that lintian and
// misspell-fixer ship, pairs whose correction is a headword and whose
// misspelling is none) measure the lookup's list beside GNU Aspell's and
// Hunspell's suggestions (their own American English dictionaries) on the
// same pairs: time a word, and how often the correction is first or among
// the first six, by the edit distance of the pair.
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/collation.h"
#include "database/near_words.h"
#include "database/pattern_match.h"
#include "database/similar_words.h"
#include "publish/compiler/index_writer.h"
#include "testsupport/word_list_line.h"

#include <aspell.h>
#include <benchmark/benchmark.h>
#include <hunspell/hunspell.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace quil;

// A benchmark over tables that did not build would measure nothing: stop.
[[noreturn]] void set_up_failed(const char* what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

constexpr size_t WORDS = 100000;

// The pointer is valid only while the string lives unchanged; the callers use it within a single
// call.
const uint8_t* u8(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Returns exactly WORDS entries. A missing file ends the first loop at once, and a short one is
// filled up with made-up words.
std::vector<std::string> load_words()
{
    std::vector<std::string> words;
    std::ifstream in("/usr/share/dict/american-english");
    std::string line;
    // The count is tested before reading, so the loop stops at the limit without taking another
    // line.
    while (words.size() < WORDS && std::getline(in, line)) {
        std::string bytes;
        if (test::cp1252_word(line, bytes))
            words.push_back(bytes);
    }
    // Without the word list: pronounceable made-up words.
    std::mt19937 random(3);
    while (words.size() < WORDS) {
        // Two to six pairs of a consonant and a vowel, so 4 to 12 letters. Nothing prevents the
        // same word from coming up twice.
        std::string w;
        for (uint32_t n = 2 + random() % 5; n; --n)
            w += std::string(1, "bcdfghklmnprstvz"[random() % 16]) + "aeiou"[random() % 5];
        words.push_back(w);
    }
    return words;
}

// The words, their index and the queries made from them, built once and shared by the benchmarks
// through setup().
struct Setup {
    std::vector<std::string> words = load_words();
    std::unique_ptr<RecordDatabase> db;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    std::vector<std::string> misspellings;
    std::vector<std::string> short_misspellings; // of 3- and 4-letter words
    std::vector<std::string> prefixes;
    Setup()
    {
        db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        // The code page matches the single-byte words that load_words() returns.
        IndexRecordWriter writer(1252, 0x409);
        writer.enable_similar_words(true, true);
        for (const std::string& w : words)
            writer.add_entry(u8(w), uint32_t(w.size()), false, nullptr, 0, nullptr);
        // The writer returns the header that open_index() needs to find the index; a nonzero
        // result from opening stops the program.
        int32_t header = writer.write(*db);
        if (table->open_index(db.get(), header))
            set_up_failed("index open");
        // A fixed seed, so that runs of the same build over the same words search for the same
        // misspellings.
        std::mt19937 random(99);
        while (misspellings.size() < 256) {
            std::string w = words[random() % words.size()];
            if (w.size() < 4)
                continue;
            // At most the last position but one, so that w[p + 1] in the swap below is always a
            // letter of the word.
            size_t p = random() % (w.size() - 1);
            // The kind of edit follows the number of misspellings made so far, which grows only
            // when one is kept, so each kind gets 64 of the 256. With p = 1, "table" becomes
            // "tble", "taable", "tbale" or, for a random x, "txble".
            switch (misspellings.size() % 4) {
            case 0:
                w.erase(p, 1);
                break;
            case 1:
                w.insert(p, 1, w[p]);
                break;
            case 2:
                std::swap(w[p], w[p + 1]);
                break;
            default:
                w[p] = char('a' + random() % 26);
            }
            misspellings.push_back(w);
            // Cut from a listed word drawn separately, so each prefix has at least one word behind
            // it. A word shorter than three letters is taken whole.
            prefixes.push_back(words[random() % words.size()].substr(0, 3));
        }
        while (short_misspellings.size() < 256) {
            std::string w = words[random() % words.size()];
            // Three or four letters only. Unlike the longer misspellings above, these always have
            // one letter replaced, and it may be the last.
            if (w.size() < 3 || w.size() > 4)
                continue;
            w[random() % w.size()] = char('a' + random() % 26);
            short_misspellings.push_back(w);
        }
    }
};

// The set-up is built at the first call. The benchmarks call this before their timed loops, so
// building the index is not measured.
Setup& setup()
{
    static Setup s;
    return s;
}

void BM_SimilarWords(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<SimilarCandidate> list;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        // Goes round the 256 misspellings, so the time is an average over all four kinds of edit.
        const std::string& w = s.misspellings[i++ % s.misspellings.size()];
        s.table->similar_words(u8(w), uint32_t(w.size()), list, 6, false);
        found += list.size();
        benchmark::DoNotOptimize(list.data());
    }
    // The average length of the list per query, which is at most 6 if the search keeps to the
    // limit passed to it.
    state.counters["candidates"]
        = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SimilarWords)->Unit(benchmark::kMicrosecond);

// Short words have many neighbours and share their sound keys with many.
void BM_SimilarShortWords(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<SimilarCandidate> list;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& w = s.short_misspellings[i++ % s.short_misspellings.size()];
        s.table->similar_words(u8(w), uint32_t(w.size()), list, 6, false);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_SimilarShortWords)->Unit(benchmark::kMicrosecond);

// Counts the words that match a LIKE pattern: compiles it, jumps to the range of its fixed prefix
// if it has one, then steps through the index until the matcher or the end of the table stops it.
// A pattern that does not compile, or a prefix that is not found, counts as 0.
uint32_t like_walk(BookDatabase& table, const std::string& text)
{
    LikePattern pattern;
    KeyCollation c = table.collation();
    if (pattern.compile(
            u8(text), uint32_t(text.size()), LIKE_ONE_CHAR, LIKE_ANY_RUN, pattern_weights(c)))
        return 0;
    // A pattern that begins with a wildcard has no prefix to look up and walks from this position.
    IndexPosition p {1, 0};
    if (pattern.prefix_length()
        && !table.find_key(pattern.prefix(), pattern.prefix_length(), p, false, 0, true, true,
            false, pattern.prefix_length()))
        return 0;
    uint32_t matches = 0;
    for (;;) {
        // Three outcomes: -1 ends the walk, 0 is a match, and anything else is a word to step
        // over.
        int r = table.match_like(pattern, p);
        if (r == -1)
            break;
        matches += r == 0;
        if (table.move_position(p, 1) != 0)
            break;
    }
    return matches;
}

void BM_LikePrefix(benchmark::State& state)
{
    Setup& s = setup();
    size_t i = 0, matches = 0;
    for (auto _ : state) {
        // A stored prefix such as "abc" becomes "abc%", so the walk covers just the words that
        // begin with it.
        matches += like_walk(*s.table, s.prefixes[i++ % s.prefixes.size()] + "%");
    }
    state.counters["matches"]
        = benchmark::Counter(double(matches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LikePrefix)->Unit(benchmark::kMicrosecond);

void BM_LikeInfix(benchmark::State& state)
{
    Setup& s = setup();
    // All four begin with a wildcard, so none can jump to a range, not even "%ness" with its fixed
    // ending. The matches counter averages over this mix.
    const char* patterns[] = {"%tion%", "%ab_e", "%ness", "%q%"};
    size_t i = 0, matches = 0;
    for (auto _ : state)
        matches += like_walk(*s.table, patterns[i++ % 4]);
    state.counters["matches"]
        = benchmark::Counter(double(matches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LikeInfix)->Unit(benchmark::kMicrosecond);

// For comparison: edit distance against every word (with a cut-off row
// minimum), keeping the 6 nearest.
void BM_BruteForceEditDistance(benchmark::State& state)
{
    Setup& s = setup();
    size_t i = 0;
    // Kept outside the loop so that their storage is reused from word to word.
    std::vector<uint32_t> row, previous;
    for (auto _ : state) {
        const std::string& q = s.misspellings[i++ % s.misspellings.size()];
        // Pairs of distance and word index, so sorting puts the nearest first and, among equals,
        // the earlier word.
        std::vector<std::pair<uint32_t, uint32_t>> best;
        for (uint32_t k = 0; k < s.words.size(); ++k) {
            const std::string& w = s.words[k];
            previous.resize(w.size() + 1);
            row.resize(w.size() + 1);
            // The row for an empty query: reaching the first j letters of the word takes j
            // insertions.
            for (uint32_t j = 0; j <= w.size(); ++j)
                previous[j] = j;
            uint32_t low = 0;
            for (uint32_t a = 1; a <= q.size(); ++a) {
                row[0] = a;
                low = a;
                for (uint32_t j = 1; j <= w.size(); ++j) {
                    uint32_t cost = q[a - 1] == w[j - 1] ? 0 : 1;
                    // The cheapest of dropping a query letter, adding a word letter, or matching
                    // or replacing one. A swap of neighbours has no case of its own and costs 2,
                    // as from "tbale" to "table".
                    row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
                    low = std::min(low, row[j]);
                }
                // After the swap the row just filled is in previous, which is why the result is
                // read from there below.
                std::swap(row, previous);
                // The minimum of a row never falls from one row to the next, so once it passes 2
                // the final distance must be above 2 as well.
                if (low > 2)
                    break;
            }
            // 99 stands for "too far" when the loop was cut off, since the rest of the table was
            // not computed.
            uint32_t d = low > 2 ? 99 : previous[w.size()];
            // The first six words enter whatever their distance. After that a word must be
            // strictly nearer than the worst one kept, so ties stay with the earlier word.
            if (best.size() < 6 || d < best.back().first) {
                best.push_back({d, k});
                std::sort(best.begin(), best.end());
                if (best.size() > 6)
                    best.pop_back();
            }
        }
        benchmark::DoNotOptimize(best.data());
    }
}
BENCHMARK(BM_BruteForceEditDistance)->Unit(benchmark::kMicrosecond);

// Misspelling lists of Debian packages: one "wrong||right" a line, or sed
// rules "s/\\bwrong\\b/right/g".
struct Pair {
    std::string wrong, right;
    uint32_t distance = 0;
};

// An empty string fails, as does one with a capital, space, comma, hyphen, apostrophe or accented
// letter. This also drops list entries that offer several corrections.
bool lower_letters(const std::string& w)
{
    if (w.empty())
        return false;
    for (char c : w)
        if (c < 'a' || c > 'z')
            return false;
    return true;
}

// A suggestion as the table compares it: its letters without case, so that
// "achievement's" stands for "achievements" (the dictionary's one key for both).
std::string letters_of(const std::string& w)
{
    std::string out;
    // The casts are needed because isalpha() and tolower() are undefined for negative values,
    // which a plain char may hold for bytes above 127.
    for (char c : w)
        if (std::isalpha(static_cast<unsigned char>(c)))
            out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Reads the files in order and keeps the pairs that make a fair test: plain lower-case words, a
// correction that is in the word list, and a misspelling that is not. A file that cannot be opened
// adds nothing, so an empty result means that no usable list was found.
std::vector<Pair> read_pairs(const std::vector<std::string>& files, bool sed_rules)
{
    std::vector<Pair> pairs;
    // Corrections must match a headword exactly, while misspellings are checked against the folded
    // forms, so "cant" is refused if "can't" is a headword.
    std::set<std::string> headwords, folded;
    for (const std::string& w : setup().words) {
        headwords.insert(w);
        folded.insert(letters_of(w));
    }
    std::set<std::string> seen;
    for (const std::string& file : files) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            std::string wrong, right;
            if (sed_rules) {
                const std::string open = "s/\\b", middle = "\\b/", close = "/g";
                size_t m = line.find(middle);
                // rfind() with position 0 tests only the start of the line, so this accepts just
                // lines with the opening, middle and closing parts of such a rule.
                if (line.rfind(open, 0) != 0 || m == std::string::npos || line.size() < close.size()
                    || line.compare(line.size() - close.size(), close.size(), close) != 0)
                    continue;
                // In a rule that turns "teh" into "the", the opening takes 4 characters, the
                // middle is found at 7 and the line has 15. The wrong word is then 3 characters
                // from 4, and the right one 15 - 2 - 7 - 3 = 3 characters from 10.
                wrong = line.substr(open.size(), m - open.size());
                right = line.substr(
                    m + middle.size(), line.size() - close.size() - m - middle.size());
            } else {
                size_t m = line.find("||");
                if (line.empty() || line[0] == '#' || m == std::string::npos)
                    continue;
                wrong = line.substr(0, m);
                right = line.substr(m + 2);
            }
            // The insertion into seen comes last, so a pair refused by an earlier test does not
            // block a later one for the same misspelling. Of several good pairs, the first across
            // all files is kept.
            if (!lower_letters(wrong) || !lower_letters(right) || !headwords.count(right)
                || folded.count(wrong) || !seen.insert(wrong).second)
                continue;
            uint32_t d = edit_distance(
                u8(wrong), uint32_t(wrong.size()), u8(right), uint32_t(right.size()), 9);
            pairs.push_back({wrong, right, d});
        }
    }
    return pairs;
}

// The first call reads both lists, whichever is asked for; measure_recall() makes it before its
// timed loop.
const std::vector<Pair>& pairs_of(int list)
{
    static std::vector<Pair> lintian
        = read_pairs({"/usr/share/lintian/data/spelling/corrections"}, false);
    static std::vector<Pair> fixer = read_pairs(
        {"/usr/share/misspell-fixer/rules/safe.0.sed", "/usr/share/misspell-fixer/rules/safe.1.sed",
            "/usr/share/misspell-fixer/rules/safe.2.sed",
            "/usr/share/misspell-fixer/rules/safe.3.sed"},
        true);
    return list == 0 ? lintian : fixer;
}

// Runs the suggester over every pair of the list once an iteration; the
// counters give the share of pairs (percent) whose correction came first
// (r1) or among the first six (r6), overall and by edit distance.
void measure_recall(benchmark::State& state,
    const std::function<void(const std::string&, std::vector<std::string>&)>& suggest)
{
    const std::vector<Pair>& pairs = pairs_of(int(state.range(0)));
    if (pairs.empty()) {
        state.SkipWithError("misspelling lists (lintian, misspell-fixer) missing");
        return;
    }
    // Slot 0 counts all pairs, slots 1 and 2 those at that edit distance, and slot 3 those at
    // three or more.
    uint32_t total[4] = {}, first[4] = {}, six[4] = {};
    std::vector<std::string> got;
    for (auto _ : state) {
        // The counts start again each iteration, so the percentages describe one pass however many
        // are run.
        for (uint32_t& v : total)
            v = 0;
        for (uint32_t& v : first)
            v = 0;
        for (uint32_t& v : six)
            v = 0;
        for (const Pair& p : pairs) {
            // The suggesters only append, so the previous word's suggestions must go first.
            got.clear();
            suggest(p.wrong, got);
            // 99 means not found. The loop looks at six suggestions at most and stops at the first
            // hit, so a found rank is 0 to 5.
            uint32_t at = 99;
            for (uint32_t i = 0; i < got.size() && i < 6 && at == 99; ++i)
                if (letters_of(got[i]) == p.right)
                    at = i;
            uint32_t d = std::min<uint32_t>(p.distance, 3);
            // Each pair counts once in the overall slot and once in its distance slot. The two
            // differ because a misspelling is never equal to its correction, so its distance is at
            // least 1.
            for (uint32_t k : {0u, d}) {
                ++total[k];
                first[k] += at == 0;
                six[k] += at < 6;
            }
        }
    }
    // A distance with no pairs reports 0 instead of dividing by zero.
    auto percent = [](uint32_t a, uint32_t b) { return b ? 100.0 * a / b : 0.0; };
    const char* names[] = {"", "_d1", "_d2", "_d3up"};
    for (uint32_t k = 0; k < 4; ++k) {
        state.counters[std::string("pairs") + names[k]] = total[k];
        state.counters[std::string("r1") + names[k]] = percent(first[k], total[k]);
        state.counters[std::string("r6") + names[k]] = percent(six[k], total[k]);
    }
    // The rate is words per second over all iterations, and inverting it gives seconds per word:
    // 4,000 words in 2 seconds show as 500 microseconds.
    state.counters["per_word"] = benchmark::Counter(double(pairs.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Appends the key of each candidate in list order. A candidate without a key still adds an empty
// string, so those after it keep their rank; an empty string never equals a correction.
void keys_of(
    BookDatabase& table, const std::vector<SimilarCandidate>& list, std::vector<std::string>& out)
{
    for (const SimilarCandidate& c : list) {
        uint32_t length = 0;
        // The call also sets the length, and the string is built from that rather than from a
        // terminating null.
        const uint8_t* key = table.entry_key_bytes(c.position.record, c.position.entry, length);
        out.push_back(key ? std::string(reinterpret_cast<const char*>(key), length) : "");
    }
}

// The lookup's list: the similar-word search, then the words within two
// edits it did not reach.
void BM_LookupRealMisspellings(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<SimilarCandidate> list;
    measure_recall(state, [&](const std::string& w, std::vector<std::string>& out) {
        // Widening byte by byte is exact here because read_pairs() lets through only the letters a
        // to z.
        std::u16string text(w.begin(), w.end());
        s.table->find_similar(text.data(), uint32_t(text.size()), list, 6, false);
        keys_of(*s.table, list, out);
    });
}
// The argument picks the lintian list (0) or the misspell-fixer list (1). One iteration is already
// a pass over the whole list.
BENCHMARK(BM_LookupRealMisspellings)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The similar-word search alone.
void BM_SimilarRealMisspellings(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<SimilarCandidate> list;
    measure_recall(state, [&](const std::string& w, std::vector<std::string>& out) {
        // Takes the same words and limit as the benchmark above, so the difference in recall and
        // time is what the extra step of find_similar() brings.
        s.table->similar_words(u8(w), uint32_t(w.size()), list, 6, false);
        keys_of(*s.table, list, out);
    });
}
BENCHMARK(BM_SimilarRealMisspellings)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AspellRealMisspellings(benchmark::State& state)
{
    AspellConfig* config = new_aspell_config();
    aspell_config_replace(config, "lang", "en_US");
    // Aspell returns one object that is either an error or a speller. On failure it is freed as an
    // error; on success it becomes the speller and is freed only as that.
    AspellCanHaveError* made = new_aspell_speller(config);
    delete_aspell_config(config);
    if (aspell_error_number(made) != 0) {
        // The message belongs to the error object, so it must be used before that object is
        // deleted.
        state.SkipWithError(aspell_error_message(made));
        delete_aspell_can_have_error(made);
        return;
    }
    AspellSpeller* speller = to_aspell_speller(made);
    measure_recall(state, [&](const std::string& w, std::vector<std::string>& out) {
        // The word list belongs to the speller and is not freed here; the enumeration over it is
        // the caller's to delete. The strings are copied into out before that.
        const AspellWordList* list = aspell_speller_suggest(speller, w.c_str(), int(w.size()));
        AspellStringEnumeration* e = aspell_word_list_elements(list);
        while (const char* s = aspell_string_enumeration_next(e))
            out.push_back(s);
        delete_aspell_string_enumeration(e);
    });
    delete_aspell_speller(speller);
}
BENCHMARK(BM_AspellRealMisspellings)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HunspellRealMisspellings(benchmark::State& state)
{
    Hunhandle* h
        = Hunspell_create("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
    if (!h) {
        state.SkipWithError("hunspell-en-us missing");
        return;
    }
    measure_recall(state, [&](const std::string& w, std::vector<std::string>& out) {
        char** list = nullptr;
        // Hunspell allocates the list anew for each word, so it is freed inside the loop, after
        // its strings have been copied.
        int n = Hunspell_suggest(h, &list, w.c_str());
        for (int i = 0; i < n; ++i)
            out.push_back(list[i]);
        Hunspell_free_list(h, &list, n);
    });
    Hunspell_destroy(h);
}
BENCHMARK(BM_HunspellRealMisspellings)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
