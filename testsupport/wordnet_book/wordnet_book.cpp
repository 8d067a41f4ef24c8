// The WordNet books of the book assembly's outside check and benchmark.
#include "testsupport/wordnet_book/wordnet_book.h"

#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/files/path_text.h"
#include "core/text/string.h"
#include "publish/compiler/ebook_builder.h"
#include "publish/compiler/index_builder.h"
#include "publish/compiler/subbook_merge.h"
#include "publish/publisher/publisher.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quil::testing_wordnet {

namespace {

const uint8_t* bytes_of(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

String text(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), 1252);
    return t;
}

// Lemmas the book's code page holds whole and the index takes as keys.
bool plain_word(const std::string& w)
{
    if (w.empty() || w.size() > 254)
        return false;
    for (unsigned char c : w)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

const std::pair<const char*, char> POS_FILES[]
    = {{"noun", 'n'}, {"verb", 'v'}, {"adj", 'a'}, {"adv", 'r'}};

const char* form_name(char pos)
{
    switch (pos) {
    case 'n':
        return "plural";
    case 'v':
        return "verb form";
    default:
        return "comparison";
    }
}

// A data file's bytes, read in one call; false when it cannot be opened.
bool read_whole(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    out.assign(size_t(size > 0 ? size : 0), '\0');
    in.seekg(0);
    in.read(out.data(), std::streamsize(out.size()));
    out.resize(size_t(in.gcount()));
    return true;
}

// Calls each(line) for every line of text, without its line end.
template <class Each> void each_line(const std::string& text, Each each)
{
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        each(std::string_view(text).substr(at, end - at));
        at = end + 1;
    }
}

// The fields of a line separated by white space, as a stream reads them
// with >>: a string stream per line costs more than the rest of the reading.
struct Fields {
    std::string_view line;
    size_t at = 0;

    static bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    // The next field; empty at the line's end.
    std::string_view next()
    {
        while (at < line.size() && space(line[at]))
            ++at;
        const size_t from = at;
        while (at < line.size() && !space(line[at]))
            ++at;
        return line.substr(from, at - from);
    }
    // The next field as a number; false (and nothing read after it) when it
    // is none, as a stream fails.
    template <class T> bool number(T& value, int base = 10)
    {
        if (failed)
            return false;
        const std::string_view f = next();
        const auto [end, error] = std::from_chars(f.data(), f.data() + f.size(), value, base);
        failed = f.empty() || error != std::errc() || end != f.data() + f.size();
        return !failed;
    }
    bool failed = false;
};

// Where " | " (the gloss's start) first stands in a data line: found by its
// bar, since a search for the whole text stops at every space.
size_t gloss_bar(std::string_view line)
{
    for (size_t bar = line.find('|', 1); bar != std::string::npos; bar = line.find('|', bar + 1))
        if (line[bar - 1] == ' ' && bar + 1 < line.size() && line[bar + 1] == ' ')
            return bar - 1;
    return std::string::npos;
}

// The text stream's bytes from its start.
bool read_stream(Win32File& f, std::string& out)
{
    int64_t end = f.seek(0, 2);
    if (end < 0 || f.seek(0, 0) != 0)
        return false;
    out.assign(size_t(end), '\0');
    return end == 0 || f.read(out.data(), uint32_t(end)) == uint32_t(end);
}

// The end of the build: the body closed, part 0's end set, the frame stream
// appended, the indexes built and the book written in the e-book builder's
// order.
bool finish_book(Publisher& p, const std::string& path, const std::string& database_name,
    uint16_t compression, BookResult& r)
{
    Win32File& stream = p.text_stream();
    if (!p.write_document_end(stream)) {
        r.why = "the text stream could not be written";
        return false;
    }
    int64_t body = stream.seek(0, 1);
    p.parts()[0].end = int32_t(body);
    if (!p.append_frame_stream()) {
        r.why = "the frame stream could not be appended";
        return false;
    }
    std::string book_text;
    if (!read_stream(stream, book_text)) {
        r.why = "the text stream could not be read back";
        return false;
    }
    r.text_length = uint32_t(book_text.size());
    EbookBuilder b;
    if (!b.open_output(path_from_utf8(path), compression)) {
        r.why = "open_output failed: " + std::to_string(b.status().error());
        return false;
    }
    b.set_full_name(text(database_name + " (WordNet 3.0)"));
    b.set_database_name(text(database_name));
    b.set_text_length(uint32_t(book_text.size()));
    b.set_book_type(2, 1252, 9);
    b.close_image_part();
    if (p.build_indexes(b)) {
        r.why = "build_indexes failed: index builder error "
            + std::to_string(p.index_builder()->status().error());
        return false;
    }
    b.compress_text(bytes_of(book_text), uint32_t(book_text.size()));
    if (!b.write_book(true, bytes_of(book_text), uint32_t(book_text.size())) || !b.close_output()) {
        r.why = "the e-book builder failed: " + std::to_string(b.status().error());
        return false;
    }
    return true;
}

} // namespace

std::string markup_escaped(const std::string& s, bool attribute)
{
    // Runs without a special character are copied whole; the characters are
    // tested in a plain loop (find_first_of looks each one up in the set).
    std::string out;
    out.reserve(s.size());
    size_t from = 0;
    for (size_t at = 0; at < s.size(); ++at) {
        const char c = s[at];
        if (c != '&' && c != '<' && c != '>' && (c != '"' || !attribute))
            continue;
        out.append(s, from, at - from);
        from = at + 1;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += "&quot;";
        }
    }
    out.append(s, from, std::string::npos);
    return out;
}

std::unordered_map<uint64_t, Synset> read_synsets(const std::string& name, bool& ok)
{
    std::unordered_map<uint64_t, Synset> synsets;
    std::string data;
    ok = read_whole(std::string(wordnet_folder()) + "/data." + name, data);
    each_line(data, [&](std::string_view line) {
        if (line.empty() || line[0] == ' ')
            return;
        Fields in {line};
        uint64_t offset = 0;
        in.number(offset);
        in.next(); // the lexicographer file
        in.next(); // the synset type
        uint32_t n = 0;
        in.number(n, 16);
        Synset s;
        s.words.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            std::string_view word = in.next();
            in.next(); // the lexical id
            word = word.substr(0, word.find('('));
            std::string& lower = s.words.emplace_back(word);
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        size_t bar = gloss_bar(line);
        if (bar != std::string::npos) {
            std::string_view gloss = line.substr(bar + 3);
            while (!gloss.empty() && gloss.back() == ' ')
                gloss.remove_suffix(1);
            s.gloss = gloss;
        }
        synsets.emplace(offset, std::move(s));
    });
    return synsets;
}

WordNet read_wordnet()
{
    WordNet w;
    // Looked up by hash; the lemmas are sorted once at the end.
    std::unordered_map<std::string, std::vector<std::pair<char, uint64_t>>> senses;
    for (auto [name, pos] : POS_FILES) {
        std::string index;
        if (!read_whole(std::string(wordnet_folder()) + "/index." + name, index))
            return w;
        each_line(index, [&, pos = pos](std::string_view line) {
            if (line.empty() || line[0] == ' ')
                return;
            Fields in {line};
            const std::string_view lemma = in.next();
            in.next(); // the part of speech
            uint32_t synset_count = 0, pointer_count = 0;
            in.number(synset_count);
            in.number(pointer_count);
            // The pointer symbols, the sense count and the tagged sense count.
            for (uint32_t i = 0; i < pointer_count + 2 && !in.failed; ++i)
                in.next();
            const std::string word(lemma);
            if (!plain_word(word))
                return;
            auto& list = senses[word];
            for (uint32_t i = 0; i < synset_count; ++i) {
                uint64_t offset = 0;
                if (in.number(offset))
                    list.push_back({pos, offset});
            }
        });
    }
    // The synsets of each part of speech, in the order of POS_FILES.
    std::unordered_map<uint64_t, Synset> synsets[std::size(POS_FILES)];
    for (size_t k = 0; k < std::size(POS_FILES); ++k) {
        bool ok = false;
        synsets[k] = read_synsets(POS_FILES[k].first, ok);
        if (!ok)
            return w;
    }
    auto synsets_of = [&](char pos) -> const std::unordered_map<uint64_t, Synset>& {
        size_t k = 0;
        while (k + 1 < std::size(POS_FILES) && POS_FILES[k].second != pos)
            ++k;
        return synsets[k];
    };
    // Each synset keeps only the words that are headwords, asked once: a
    // synset of k words is read again for each of them.
    for (auto& of_pos : synsets)
        for (auto& [offset, synset] : of_pos)
            std::erase_if(synset.words, [&](const std::string& x) { return !senses.count(x); });
    // Sorted as pointers to the lemmas' entries, which move cheaper than
    // strings and need no lookup afterwards; compared by compare(), since <
    // goes through a three-way comparison.
    using Entry = std::pair<const std::string, std::vector<std::pair<char, uint64_t>>>;
    std::vector<const Entry*> sorted;
    sorted.reserve(senses.size());
    for (const Entry& entry : senses)
        sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
        [](const Entry* a, const Entry* b) { return a->first.compare(b->first) < 0; });
    w.headwords.reserve(sorted.size());
    w.glosses.resize(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
        const std::string& lemma = w.headwords.emplace_back(sorted[i]->first);
        std::vector<std::string>& glosses = w.glosses[i];
        std::set<std::string> others;
        for (auto [pos, offset] : sorted[i]->second) {
            const auto& of_pos = synsets_of(pos);
            auto found = of_pos.find(offset);
            if (found == of_pos.end())
                continue;
            glosses.push_back(std::string("(") + pos + ") " + found->second.gloss);
            for (const std::string& other : found->second.words)
                if (other != lemma)
                    others.insert(other);
        }
        // The lemmas come in order, so each map entry goes in at the end.
        if (!others.empty())
            w.synonyms.emplace_hint(w.synonyms.end(), lemma, std::move(others));
    }
    for (auto [name, pos] : POS_FILES) {
        bool read
            = read_exception_pairs(name, [&](const std::string& form, const std::string& base) {
                  if (!plain_word(form) || form == base)
                      return;
                  if (!senses.count(base)) {
                      ++w.forms_without_base;
                      return;
                  }
                  w.forms[base].push_back({form, form_name(pos)});
              });
        if (!read)
            return w;
    }
    w.ok = !w.headwords.empty() && !w.forms.empty() && !w.synonyms.empty();
    return w;
}

BookResult write_wordnet_book(const WordNet& w, const std::set<std::string>* only,
    const std::string& path, const std::string& database_name, uint16_t compression)
{
    BookResult r;
    // Sets and maps of strings are looked up by hash: a test build compiles
    // this without optimisation, where each string comparison costs calls.
    std::unordered_set<std::string_view> only_words;
    if (only)
        only_words.insert(only->begin(), only->end());
    auto held = [&](const std::string& h) { return !only || only_words.count(h) != 0; };
    Publisher p;
    p.reset();
    if (!p.status().ok() || !p.create_index_builder(1252, 9, text("words"), text("synonyms"))) {
        r.why = "no publisher";
        return r;
    }
    IndexBuilder& ib = *p.index_builder();
    int32_t words = ib.main_index(bytes_of("words"), 5);
    int32_t link = -1;
    int32_t synonyms = ib.secondary_index(bytes_of("synonyms"), 8, words, &link);
    if (words < 0 || synonyms < 0 || !p.begin_body(true)) {
        r.why = "the indexes or the head could not be made";
        return r;
    }
    Win32File& stream = p.text_stream();
    IndexRecordWriter& main = *ib.main_writer(words);
    std::unordered_map<std::string_view, int32_t> entries; // of the headwords in w
    std::map<std::string, int32_t> names;
    for (size_t i = 0; i < w.headwords.size(); ++i) {
        const std::string& h = w.headwords[i];
        if (!held(h))
            continue;
        int64_t at = stream.seek(0, 1);
        std::string entry = "<p><b>" + markup_escaped(h, false) + "</b>";
        for (const std::string& gloss : w.glosses[i])
            entry += " " + markup_escaped(gloss, false) + ";";
        entry += "</p>";
        if (at < 0 || stream.write(entry.data(), uint32_t(entry.size())) != entry.size()) {
            r.why = "the text stream could not be written";
            return r;
        }
        uint32_t position = uint32_t(at);
        int32_t e = -1;
        if (main.add_entry(bytes_of(h), uint32_t(h.size()), false, &position, 257, &e) || e < 0) {
            r.why = "headword " + h + " refused";
            return r;
        }
        entries[h] = e;
        ++r.headwords;
    }
    // The exception lists as each headword's inflection group, and each form
    // as listed with it: a form the store does not cover gets a key of its
    // own that leads to the headword. After every headword is in, so that a
    // headword that is another's form ("won") keeps an entry of its own.
    // In headword order: w.forms is sorted as the headwords are.
    for (const auto& [h, forms] : w.forms) {
        auto held_entry = entries.find(h);
        if (held_entry == entries.end())
            continue;
        const int32_t e = held_entry->second;
        std::vector<int32_t> rules, form_names;
        for (const auto& [form, name] : forms) {
            auto n = names.find(name);
            if (n == names.end())
                n = names.emplace(name, ib.form_name_id(text(name))).first;
            int32_t rule = ib.rule_id(text(h), text(form));
            if (rule >= 0 && n->second >= 0) {
                rules.push_back(rule);
                form_names.push_back(n->second);
            }
            ++r.forms;
            bool known = false;
            if (ib.add_headword_form(text(h), text(form), known)) {
                r.why = "form " + form + " of " + h + " refused";
                return r;
            }
            if (!known) {
                uint32_t target = uint32_t(e);
                int32_t own = -1;
                if (main.add_entry(
                        bytes_of(form), uint32_t(form.size()), true, &target, 281, &own)) {
                    r.why = "form key " + form + " refused";
                    return r;
                }
                ++r.form_keys;
            }
        }
        if (!rules.empty() && !ib.add_inflection_group(rules, form_names, words, e)) {
            r.why = "inflection group of " + h + " refused";
            return r;
        }
    }
    IndexRecordWriter& keys = *ib.secondary_writer(synonyms);
    for (const auto& [key, heads] : w.synonyms) {
        if (!held(key))
            continue;
        int32_t k = -1;
        for (const std::string& h : heads) {
            auto e = entries.find(h);
            if (e == entries.end())
                continue;
            uint32_t target = uint32_t(e->second);
            bool failed = k < 0 ? keys.add_entry(bytes_of(key), uint32_t(key.size()), false,
                              &target, uint32_t(link), &k)
                                : keys.add_values(k, &target, uint32_t(link));
            if (failed) {
                r.why = "synonym " + key + " refused";
                return r;
            }
            ++r.synonym_links;
        }
    }
    r.ok = finish_book(p, path, database_name, compression, r);
    return r;
}

BookResult write_merged_book(const std::vector<std::pair<std::string, std::string>>& sub_books,
    const std::string& path, const std::string& database_name)
{
    BookResult r;
    Publisher p;
    p.reset();
    if (!p.status().ok() || !p.create_index_builder(1252, 9, text("words"), text("synonyms"))
        || !p.begin_body(true)) {
        r.why = "no publisher";
        return r;
    }
    const std::string intro = "<p>WordNet in two books.</p>";
    if (p.text_stream().write(intro.data(), uint32_t(intro.size())) != intro.size()) {
        r.why = "the text stream could not be written";
        return r;
    }
    for (const auto& [book_path, name] : sub_books) {
        int32_t document = -1;
        if (!p.add_sub_book(path_from_utf8(book_path), text(name), document)) {
            r.why = "document entry of " + name + " refused: " + std::to_string(p.status().error());
            return r;
        }
        int32_t code = 0;
        auto db = open_record_database(path_from_utf8(book_path), OPEN_READ_SHARED, 0, 0, &code);
        if (!db) {
            r.why = "sub-book " + book_path + " cannot be opened: " + std::to_string(code);
            return r;
        }
        if (merge_sub_book(*db, *p.index_builder(), document)) {
            r.why = "the merge of " + name + " failed";
            return r;
        }
    }
    r.ok = finish_book(p, path, database_name, COMPRESSION_NONE_KIND, r);
    return r;
}

} // namespace quil::testing_wordnet
