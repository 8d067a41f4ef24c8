// The source compiler's dictionary handlers: the "idx:" elements (and their
// "tei-ms:" forms) of a dictionary source read into the publisher's index
// builder while the entry's text is written. An entry is held whole by the
// compiler, so its handler sees the headwords, grammar groups, inflected
// forms, keys, short forms, sub-entries and strings at once; the elements'
// tags never reach the text, their contents do. The compiler owns one and
// calls it from its writing hooks, on its own thread.
//
//   DictionaryMarkup dictionary(compiler, publisher);
//   bool keep;
//   if (dictionary.start_element(file, node, keep)) return keep;
#pragma once

#include "core/text/string.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quil {

class MarkupTextWriter;
class Publisher;
class SourceCompiler;
class Win32File;

// Codes the dictionary handlers record.
constexpr int32_t DICT_COND_EMPTY_KEY = 66;
constexpr int32_t DICT_COND_FORM_WITHOUT_VALUE = 67;
constexpr int32_t DICT_COND_NO_FORMS = 68;
constexpr int32_t DICT_COND_ENTRY_FAILED = 69;
constexpr int32_t DICT_COND_FORMAT_REMARK = 78;
constexpr int32_t DICT_ERR_NAME = 186;
constexpr int32_t DICT_ERR_SHORT_AND_NESTED = 192;
constexpr int32_t DICT_ERR_NO_NAME = 193;
constexpr int32_t DICT_ERR_NO_EXTENDS = 194;
constexpr int32_t DICT_ERR_STRING = 195;
constexpr int32_t DICT_ERR_RESERVED = 196;
constexpr int32_t DICT_ERR_FORMAT = 203;
constexpr int32_t DICT_ERR_EXACT_MIXED = 204;
// An entry whose written text is longer than the read-back limit: its short
// forms cannot be placed and the source fails.
constexpr int32_t DICT_ERR_ENTRY_TOO_LARGE = 3;

// The entry text the short-form step reads back from the output at most.
constexpr uint32_t DICT_ENTRY_READ_LIMIT = 16u << 20;

// Tag words the handlers store on index entries.
constexpr uint32_t DICT_TAG_POSITION = 257;
constexpr uint32_t DICT_TAG_SCRIPTABLE_LENGTH = 258;
constexpr uint32_t DICT_TAG_FORMAT = 261;
constexpr uint32_t DICT_TAG_MAIN_HEADWORD = 278;
constexpr uint32_t DICT_TAG_FORM_OF = 281;
constexpr uint32_t DICT_TAG_GRAMMAR_GROUP = 296;
constexpr uint32_t DICT_TAG_SHORT = 518;
constexpr uint32_t DICT_TAG_SHORT_WHOLE = 520;

// Whether a string, sub-entry or key-index name is one the lookups reserve.
bool is_reserved_dictionary_name(const std::string& name);

class DictionaryMarkup {
public:
    DictionaryMarkup(SourceCompiler& compiler, Publisher& owner);
    ~DictionaryMarkup();
    DictionaryMarkup(const DictionaryMarkup&) = delete;
    DictionaryMarkup& operator=(const DictionaryMarkup&) = delete;

    // At an element's start: true when it is a dictionary element, with
    // keep telling whether its start tag is written.
    bool start_element(Win32File& file, uint32_t node, bool& keep);
    // Before an element's end tag: a short form's end, an entry's end.
    void before_end(Win32File& file, uint32_t node);
    // After an element's end tag: an extended sub-entry's end.
    void after_end(MarkupTextWriter& writer, uint32_t node);

    // The read-back limit (tests use a small one).
    void set_entry_read_limit(uint32_t bytes) { m_read_limit = bytes; }

private:
    // One of the compiler's span lists: (element, entry, index, start,
    // end, tag); -1 marks what is not set.
    struct Span {
        uint32_t node = 0;
        int32_t entry = -1;
        int32_t index = -1;
        int64_t start = -1;
        int64_t end = -1;
        int32_t tag = -1;
    };
    // An entry whose end is still to come.
    struct OpenEntry {
        uint32_t node = 0;
        int32_t index = -1;
        int32_t slot = -1;
        int64_t start = 0;
        bool top_level = true;
    };
    // A headword or a grammar group of the entry being built.
    struct Headword {
        String text;
        int32_t id = -1; // key slot, or grammar-group id
        uint32_t node = 0;
        bool group = false;
    };
    // The elements that belong to an entry, in document order.
    struct EntryParts {
        std::vector<uint32_t> heads; // headwords and grammar groups
        std::vector<uint32_t> keys;
        std::vector<uint32_t> shorts;
        std::vector<uint32_t> subentries;
        std::vector<uint32_t> strings;
        bool nested = false;
    };

    bool entry_start(Win32File& file, uint32_t node);
    void word_list(uint32_t node, bool exclude);
    void ext_subentry_start(Win32File& file, uint32_t node);
    void inner_start(Win32File& file, uint32_t node);
    void entry_end(Win32File& file, uint32_t node);
    void clear_shorts();
    // The span of the element in the list, or null.
    static Span* span_of(
        std::vector<Span>& list, const std::unordered_map<uint32_t, size_t>& at, uint32_t node);

    void collect(uint32_t entry, EntryParts& parts) const;
    bool top_level(uint32_t entry) const;
    int32_t build_entry(const EntryParts& parts, int32_t index, int64_t position);
    void add_inflections(
        uint32_t headword, const String& text, int32_t index, int32_t slot, bool& failed);
    void add_listed_forms(
        const std::vector<Headword>& heads, int32_t index, int32_t main, bool& failed);
    bool add_keys(const EntryParts& parts, int32_t index, int32_t slot);
    bool insert_key(const String& text, int32_t index, int32_t key_index, int32_t link,
        bool scriptable, int32_t slot, int32_t& inserted);
    void add_subentries(const EntryParts& parts, int32_t index, int32_t slot, int64_t start);
    void add_strings(const EntryParts& parts, int32_t index, int32_t slot);
    void normalise_shorts(Win32File& file, int64_t start, int64_t end);

    // The element's value: "value", else the attribute of its role, else
    // its whole text; trimmed.
    String value(uint32_t node, const char* role) const;
    // An attribute's decoded value; false when absent.
    bool attribute(uint32_t node, const char* name, String& out) const;
    std::string attribute_utf8(uint32_t node, const char* name) const;
    bool yes(uint32_t node, const char* name) const;
    String text_of(const std::string& utf8) const;

    SourceCompiler& m_compiler;
    Publisher& m_owner;
    std::vector<Span> m_shorts;
    std::vector<Span> m_subentries;
    // Where each element's span lies in its list: an entry may hold
    // thousands, each found at its start and end.
    std::unordered_map<uint32_t, size_t> m_short_at;
    std::unordered_map<uint32_t, size_t> m_subentry_at;
    std::vector<Span> m_scriptable;
    std::vector<Span> m_extensions;
    std::vector<OpenEntry> m_open;
    uint32_t m_read_limit = DICT_ENTRY_READ_LIMIT;
};

} // namespace quil
