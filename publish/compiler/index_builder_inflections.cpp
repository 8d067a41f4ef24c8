// The index builder's inflection store: what a dictionary source says about
// grammar groups and inflected forms, taken in the builder's code page and
// handed to the inflection index, whose conditions become the builder's.
#include "publish/compiler/index_builder.h"

#include "database/inflection_rules.h"
#include "publish/compiler/index_keys.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quil {

namespace {

// Whether the reader's rule search, given the form, meets the rule that
// turns it into the headword: the suffix keys serve no lookup of their own,
// so a form whose change lies too deep inside needs a key of its own.
bool lookup_reaches(const String& headword, const String& form, int32_t code_page)
{
    uint8_t a[255], b[255];
    uint32_t m = sizeof a, n = sizeof b;
    if (decode_key_text(headword.data(), headword.byte_length(), a, m, code_page)
        || decode_key_text(form.data(), form.byte_length(), b, n, code_page))
        return false;
    if (m == n && std::equal(a, a + m, b))
        return true; // the headword itself
    std::string script;
    std::vector<uint8_t> rule;
    edit_script(a, m, b, n, script);
    return build_inflection_rule(a, m, b, n, script, rule)
        && rule_search_reaches(b, n, rule.data(), uint32_t(rule.size()));
}

} // namespace

bool IndexBuilder::inflection_text(const String& text, String& out)
{
    out = text;
    out.clear_condition();
    if (m_code_page > 0 && out.code_page() != m_code_page
        && (!out.convert_to(m_code_page) || out.condition() == COND_LOSSY)) {
        // A character the page cannot hold would make another word.
        condition(IDXB_COND_CONVERSION);
        return false;
    }
    if (out.byte_length() > IDXB_INFLECTION_TEXT_LIMIT) {
        condition(IDXB_COND_TEXT_TOO_LONG);
        return false;
    }
    return true;
}

void IndexBuilder::take_inflection_condition()
{
    int32_t code = m_inflection.status().condition();
    if (code != 0) {
        condition(code);
        m_inflection.status().clear_condition();
    }
}

int32_t IndexBuilder::store_inflection_name(const String& text, bool group)
{
    String name;
    if (!inflection_text(text, name))
        return -1;
    int32_t id = group ? m_inflection.add_key_text(name) : m_inflection.add_name(name);
    take_inflection_condition();
    return id;
}

int32_t IndexBuilder::grammar_group_id(const String& text)
{
    return store_inflection_name(text, true);
}

int32_t IndexBuilder::form_name_id(const String& text)
{
    return store_inflection_name(text, false);
}

int32_t IndexBuilder::rule_id(const String& headword, const String& form)
{
    String head, inflected;
    if (!inflection_text(headword, head) || !inflection_text(form, inflected))
        return -1;
    int32_t rule = m_inflection.add_inflection(
        head.data(), head.byte_length(), inflected.data(), inflected.byte_length());
    take_inflection_condition();
    return rule;
}

bool IndexBuilder::add_inflection_group(const std::vector<int32_t>& rules,
    const std::vector<int32_t>& form_names, int32_t main_index, int32_t entry)
{
    if (!main_writer(main_index) || entry < 0)
        return false;
    int32_t node = m_inflection.add_group(rules.data(), uint32_t(rules.size()), form_names.data(),
        uint32_t(form_names.size()), main_index, entry);
    take_inflection_condition();
    return node >= 0;
}

bool IndexBuilder::add_headword_form(const String& headword, const String& form, bool& known)
{
    known = false;
    String head, inflected;
    if (!inflection_text(headword, head) || !inflection_text(form, inflected))
        return true;
    bool failed = m_inflection.add_suffix_key_text(
        head.data(), head.byte_length(), inflected.data(), inflected.byte_length(), known);
    take_inflection_condition();
    known = known && !failed && lookup_reaches(head, inflected, m_code_page);
    return failed;
}

bool IndexBuilder::add_group_form(
    const std::vector<String>& headwords, const String& form, bool& known, int32_t group)
{
    known = false;
    String inflected;
    if (headwords.empty() || !inflection_text(form, inflected))
        return true;
    std::vector<String> heads(headwords.size());
    std::vector<const uint8_t*> variants;
    std::vector<uint32_t> lengths;
    for (size_t i = 0; i < headwords.size(); ++i) {
        if (!inflection_text(headwords[i], heads[i]))
            return true;
        variants.push_back(heads[i].data());
        lengths.push_back(heads[i].byte_length());
    }
    bool failed = m_inflection.add_suffix_key_best(variants.data(), lengths.data(),
        uint32_t(variants.size()), inflected.data(), inflected.byte_length(), known, group);
    take_inflection_condition();
    // The variant the suffix key took: the longest common start, the first
    // on a tie.
    size_t best = 0, best_shared = 0;
    for (size_t i = 0; i < heads.size(); ++i) {
        size_t shared = 0;
        while (shared < heads[i].byte_length() && shared < inflected.byte_length()
            && heads[i].data()[shared] == inflected.data()[shared])
            ++shared;
        if (i == 0 || shared > best_shared) {
            best = i;
            best_shared = shared;
        }
    }
    known = known && !failed && lookup_reaches(heads[best], inflected, m_code_page);
    return failed;
}

} // namespace quil
