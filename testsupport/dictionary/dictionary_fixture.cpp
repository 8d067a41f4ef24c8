// Dictionaries built by the tests themselves.
#include "testsupport/dictionary/dictionary_fixture.h"

#include "core/text/code_page.h"
#include "publish/compiler/index_writer.h"
#include "publish/compiler/inflection_index.h"

namespace quil::testing_dictionary {

// Collects headwords and their inflected forms, then turns them into an index table and an
// inflection table in one memory database, opened for lookups. Headwords go straight into the
// index writer, while forms wait, keyed by entry number, until build makes rules of them.
// Headwords must therefore be added before their forms, and build comes last. The functions at the
// end query an opened table and compare or spell out the positions found.
std::unique_ptr<RecordDatabase> memory_database()
{
    return new_memory_database(four_cc("QUIL"), four_cc("DATA"));
}

// The inflection index is given UTF-8 when the table itself is UTF-16; other code pages are passed
// through unchanged.
DictionaryBuilder::DictionaryBuilder(int32_t code_page, int32_t language)
    : m_writer(code_page, language)
    , m_inflections(std::make_unique<InflectionIndex>(
          code_page == CODEPAGE_UTF16 ? CODEPAGE_UTF8 : code_page))
{
}

// Defined here because the header only forward-declares InflectionIndex, and unique_ptr needs the
// complete type to delete it.
DictionaryBuilder::~DictionaryBuilder() = default;

bool DictionaryBuilder::add_suffix_key(const uint8_t* headword, uint32_t headword_length,
    const uint8_t* form, uint32_t form_length, bool& handled, int32_t number)
{
    return m_inflections->add_suffix_key(
        headword, headword_length, form, form_length, handled, number);
}

int32_t DictionaryBuilder::add_headword(const std::string& key, bool always_new)
{
    // Every headword carries a tag, so the table has a tag table and
    // its entry reader is usable.
    int32_t entry = -1;
    uint32_t zero = 0;
    // The tag word 258 is 256 + 2: one value, the zero, under tag 2.
    m_writer.add_entry(bytes_of(key), uint32_t(key.size()), always_new, &zero, 258, &entry);
    if (entry >= 0)
        m_keys[entry] = key;
    return entry;
}

void DictionaryBuilder::add_form(int32_t entry, const std::string& form, const std::string& name)
{
    if (entry >= 0)
        m_forms[entry].push_back({form, name});
}

void DictionaryBuilder::add_value(int32_t entry, uint32_t value, uint32_t tag_word)
{
    // Only one number is passed, so tag_word must have the one-value form, 256 + tag.
    m_writer.add_number_values(entry, &value, tag_word);
}

// Meant to run once per builder, since each run adds the redirect entries to the writer again.
// Redirects are added even without inflections.
bool DictionaryBuilder::build(BuiltDictionary& out, bool with_inflections)
{
    std::map<std::string, int32_t> names;
    for (auto& [entry, forms] : m_forms) {
        std::vector<int32_t> rules, refs;
        const std::string& head = m_keys[entry];
        for (auto& [form, name] : forms) {
            int32_t rule = m_inflections->add_inflection(
                bytes_of(head), uint32_t(head.size()), bytes_of(form), uint32_t(form.size()));
            // A form that yields no rule is dropped whole: it joins no group and gets no redirect.
            if (rule < 0)
                continue;
            auto it = names.find(name);
            if (it == names.end())
                it = names.emplace(name, m_inflections->add_name(String(name.c_str(), 1252))).first;
            // rules and refs stay parallel: the name at an index belongs to the rule at that
            // index.
            rules.push_back(rule);
            refs.push_back(it->second);
            if (!reachable(head, form))
                add_redirect(form, entry);
        }
        if (!rules.empty()
            && m_inflections->add_group(rules.data(), uint32_t(rules.size()), refs.data(),
                   uint32_t(refs.size()), 0, entry)
                < 0)
            return false;
    }
    if (with_inflections) {
        IndexRecordWriter* dictionaries[] = {&m_writer.index()};
        if (m_inflections->finish_groups(dictionaries, 1) || m_inflections->finish_suffix_keys())
            return false;
        // Skipped when there are no rules, as the headwords then have no groups to link to.
        if (m_inflections->rule_writer().entry_count()
            && m_writer.index().resolve_cross_references(
                INFL_TAG_HEADWORD_GROUP, m_inflections->rule_writer(), false, false, false))
            return false;
    }
    out.header = m_writer.write(*out.db);
    if (out.header < 0 || out.table->open_index(out.db.get(), out.header))
        return false;
    // Success with inflection_header still at -1: there is no second table to open.
    if (!with_inflections || m_inflections->rule_writer().entry_count() == 0)
        return true;
    out.inflection_header = m_inflections->write(*out.db);
    return out.inflection_header >= 0
        && !out.table->open_inflection_table(out.db.get(), out.inflection_header);
}

bool DictionaryBuilder::reachable(const std::string& head, const std::string& form)
{
    std::string script;
    std::vector<uint8_t> rule;
    return test::inflection_rule(bytes_of(head), uint32_t(head.size()), bytes_of(form),
               uint32_t(form.size()), script, rule)
        && rule_search_reaches(
            bytes_of(form), uint32_t(form.size()), rule.data(), uint32_t(rule.size()));
}

void DictionaryBuilder::add_redirect(const std::string& form, int32_t entry)
{
    int32_t own = -1;
    uint32_t zero = 0, target = uint32_t(entry);
    // Always a new entry, so a form listed under two names gets two redirects, and both are
    // counted.
    m_writer.add_entry(bytes_of(form), uint32_t(form.size()), true, &zero, 258, &own);
    m_writer.add_values(own, &target, 256 + 25);
    ++m_redirects;
}

bool lookup_leads_to(BookDatabase& table, const std::string& form, const std::string& base)
{
    std::u16string word = wide(form), wanted = wide(base);
    PositionList list;
    table.lookup_word(word.data(), uint32_t(word.size()), list, false, false, true);
    IndexPosition p;
    if (!table.search_key(wanted.data(), uint32_t(wanted.size()), p, false))
        return false;
    // Equal keys may stand side by side, so each is compared with the list until the step reports
    // no further equal key.
    for (;;) {
        for (uint32_t i = 0; i < list.count(); ++i)
            if (list[i] == p)
                return true;
        if (table.step_if_equal(p, true))
            return false;
    }
}

std::vector<std::u16string> keys_of(BookDatabase& table, const PositionList& list)
{
    std::vector<std::u16string> keys;
    for (uint32_t i = 0; i < list.count(); ++i) {
        SharedWString text;
        table.key_text(list[i], text);
        keys.emplace_back(text.chars() ? text.chars() : u"", text.length());
    }
    return keys;
}

} // namespace quil::testing_dictionary
