// Dictionaries built by the tests themselves: headwords in an index writer,
// their inflected forms in an inflection index (rule groups linked from the
// headwords), both written into a memory database and opened as a table.
#pragma once

#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/inflection_rules.h"
#include "testsupport/dictionary/table_writer.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quil {
class InflectionIndex;
}

namespace quil::testing_dictionary {

std::unique_ptr<RecordDatabase> memory_database();

inline const uint8_t* bytes_of(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

struct BuiltDictionary {
    std::unique_ptr<RecordDatabase> db = memory_database();
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    int32_t header = -1;
    int32_t inflection_header = -1;
    BuiltDictionary() = default;
    BuiltDictionary(const BuiltDictionary&) = delete;
    BuiltDictionary& operator=(const BuiltDictionary&) = delete;
    ~BuiltDictionary() { table.reset(); }
};

class DictionaryBuilder {
public:
    DictionaryBuilder(int32_t code_page, int32_t language);
    ~DictionaryBuilder();

    test::TableWriter& writer() { return m_writer; }

    int32_t add_headword(const std::string& key, bool always_new = false);
    // An inflected form of the headword entry, under an inflection name.
    void add_form(int32_t entry, const std::string& form, const std::string& name);
    // Plain numbers, also under tags of the reference ranges (grammar codes
    // of tag 40).
    void add_value(int32_t entry, uint32_t value, uint32_t tag_word);
    // A suffix key of the inflection index (the ending search's), as the
    // inflection writer takes it.
    bool add_suffix_key(const uint8_t* headword, uint32_t headword_length, const uint8_t* form,
        uint32_t form_length, bool& handled, int32_t number);

    // Writes both tables; false when a step failed.
    bool build(BuiltDictionary& out, bool with_inflections = true);

    uint32_t redirects() const { return m_redirects; }

private:
    // As the source compiler does: a form the rule search cannot meet gets
    // a key of its own that leads to its headword.
    static bool reachable(const std::string& head, const std::string& form);
    void add_redirect(const std::string& form, int32_t entry);

    uint32_t m_redirects = 0;
    test::TableWriter m_writer;
    std::unique_ptr<InflectionIndex> m_inflections;
    std::map<int32_t, std::string> m_keys;
    std::map<int32_t, std::vector<std::pair<std::string, std::string>>> m_forms;
};

// Whether the lookup of form (with its inflections) shows an entry of base,
// whatever spelling of the key the table kept: keys the index takes as equal
// share an entry or stand side by side.
bool lookup_leads_to(BookDatabase& table, const std::string& form, const std::string& base);

// The keys of the entries at the positions, in list order.
std::vector<std::u16string> keys_of(BookDatabase& table, const PositionList& list);

inline std::u16string wide(const std::string& s)
{
    // Each byte widened as the range constructor widens it, through
    // pointers: that constructor is a call per character in unoptimised
    // tests, which widen every word they look up.
    std::u16string out(s.size(), u'\0');
    const char* in = s.data();
    char16_t* to = out.data();
    for (size_t i = 0; i < s.size(); ++i)
        to[i] = char16_t(in[i]);
    return out;
}

} // namespace quil::testing_dictionary
