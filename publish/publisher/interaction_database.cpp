// A package's drug-interaction database loaded into the book's three
// interaction indexes; a book is written with all of it or fails with 209.
#include "core/files/path_text.h"
#include "markup/markup_document.h"
#include "publish/publisher/interaction_import.h"
#include "publish/publisher/publisher.h"

namespace quil {

namespace {

constexpr int32_t PUB_PROGRESS_LOADED = 6;
constexpr int32_t PUB_PROGRESS_INTERACTIONS = 67;

// The file parsed as XML; false when it cannot be read, is no document or
// is damaged: a cut or broken file would give the book half a database.
bool load_xml(MarkupDocument& doc, const String& path, int32_t& code_page)
{
    code_page = doc.load_file(path, PARSE_XML);
    int32_t c = doc.status().condition();
    bool clean = c == 0 || c == MARKUP_COND_NO_ENCODING || c == MARKUP_COND_CASE_FOLDED_END;
    return doc.status().ok() && clean && !doc.is_empty();
}

} // namespace

bool Publisher::load_interaction_database(const String& definitions,
    const String& definitions_merge, int32_t definitions_choice, const String& interactions,
    const String& interactions_merge, int32_t interactions_choice)
{
    auto failed = [&](const String& path) {
        m_status.set_error(PUB_ERR_INTERACTIONS);
        notice(PUB_ERR_INTERACTIONS, path_to_utf8(path));
        return false;
    };
    m_status.set_warning(PUB_PROGRESS_LOADING);
    int32_t code_page = 0;
    {
        MarkupDocument doc;
        if (!load_xml(doc, definitions, code_page) || !m_index
            || m_index->create_interaction_indexes(definitions_merge, definitions_choice,
                interactions_merge, interactions_choice, code_page)
            || !m_index->speciality_index() || !m_index->interaction_text_index())
            return failed(definitions);
        m_status.set_warning(PUB_PROGRESS_LOADED);
        InteractionImporter importer;
        if (importer.import_definitions(doc, *m_index->speciality_index(),
                *m_index->interaction_class_index(), m_index->speciality_reused(),
                m_index->interaction_class_reused()))
            return failed(definitions);
    }
    m_status.set_warning(PUB_PROGRESS_LOADING);
    MarkupDocument doc;
    if (!load_xml(doc, interactions, code_page))
        return failed(interactions);
    m_status.set_warning(PUB_PROGRESS_LOADED);
    auto* texts = dynamic_cast<RawRecordIndexWriter*>(m_index->interaction_text_index());
    InteractionImporter importer;
    if (!texts || importer.import_interactions(doc, *m_index->interaction_class_index(), *texts))
        return failed(interactions);
    m_book_flags |= PUB_FLAG_INTERACTIONS;
    m_status.set_warning(PUB_PROGRESS_INTERACTIONS);
    return true;
}

} // namespace quil
