// The three drug-interaction indexes of a book: the description texts
// always stand alone, the speciality and class indexes may be a dictionary
// index of the book the entries merge into.
#include "publish/compiler/index_builder.h"

#include <memory>
#include <new>

namespace quil {

// Gives a book its interaction text, speciality and class indexes. The text index is always
// created new; for the other two merge_index looks a name up among the main (choice 1) or
// secondary (choice 2) dictionary indexes. A null result, whether from another choice, an empty
// name, a failed conversion or an unknown name, makes create_interaction_indexes build a new index
// instead.
IndexRecordWriter* IndexBuilder::merge_index(const String& name, int32_t choice)
{
    if ((choice != 1 && choice != 2) || name.is_empty())
        return nullptr;
    String key(name);
    if (m_code_page > 0 && key.code_page() != m_code_page && !key.convert_to(m_code_page))
        return nullptr;
    SortedIndex& names = choice == 1 ? m_main_names : m_secondary_names;
    int32_t found = names.find(key.data(), key.byte_length());
    if (found < 0)
        return nullptr;
    return choice == 1 ? main_writer(found) : secondary_writer(found);
}

bool IndexBuilder::create_interaction_indexes(const String& speciality_merge,
    int32_t speciality_choice, const String& class_merge, int32_t class_choice, int32_t code_page)
{
    // Running out of memory gives null here instead of an exception, and the method then returns
    // true before the other two indexes are touched.
    auto texts = std::unique_ptr<RawRecordIndexWriter>(
        new (std::nothrow) RawRecordIndexWriter(code_page, -1));
    if (!texts)
        return true;
    set_interaction_text_index(std::move(texts));
    // The member pointers choose the slot, so both indexes share one path: an existing index goes
    // in as a plain pointer, a new one hands over its ownership.
    auto make = [&](const String& merge, int32_t choice, int32_t reused_code, int32_t new_code,
                    void (IndexBuilder::*reuse)(IndexRecordWriter*),
                    void (IndexBuilder::*own)(std::unique_ptr<IndexRecordWriter>)) {
        if (IndexRecordWriter* existing = merge_index(merge, choice)) {
            (this->*reuse)(existing);
            m_status.set_warning(reused_code);
            notice(reused_code);
            return;
        }
        auto index = std::unique_ptr<IndexRecordWriter>(
            new (std::nothrow) IndexRecordWriter(code_page, m_language));
        (this->*own)(std::move(index));
        m_status.set_warning(new_code);
        notice(new_code);
    };
    make(speciality_merge, speciality_choice, IDXB_PROGRESS_REUSED_SPECIALITIES,
        IDXB_PROGRESS_NEW_SPECIALITIES, &IndexBuilder::reuse_speciality_index,
        &IndexBuilder::set_speciality_index);
    make(class_merge, class_choice, IDXB_PROGRESS_REUSED_CLASSES, IDXB_PROGRESS_NEW_CLASSES,
        &IndexBuilder::reuse_interaction_class_index, &IndexBuilder::set_interaction_class_index);
    return m_interaction_class == nullptr;
}

} // namespace quil
