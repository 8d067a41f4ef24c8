// The drug-interaction vocabularies of a package turned into index entries:
// the definitions file gives each speciality (a named product) its
// interaction classes, the interactions file pairs two classes with a
// description. One bad record marks the import failed and the rest goes
// on. The interaction database owns an importer for one load; publisher's
// thread.
//
//   InteractionImporter importer;
//   bool failed = importer.import_definitions(defs, specialities, classes, false, false)
//       || importer.import_interactions(pairs, classes, texts);
#pragma once

#include "core/text/error_state.h"
#include "publish/compiler/index_writer.h"

#include <cstdint>

namespace quil {

class MarkupDocument;

constexpr int32_t INTERACTION_COND_NEW_SPECIALITY = 118;
constexpr int32_t INTERACTION_COND_NEW_CLASS = 119;

// Links written between the entries.
constexpr uint32_t INTERACTION_TAG_CLASS = 296; // speciality -> class
constexpr uint32_t INTERACTION_TAG_PARTNER = 279; // class1 -> class2
constexpr uint32_t INTERACTION_TAG_TEXT = 293; // class1 -> description

class InteractionImporter : public ErrorState {
public:
    // True when making some entry failed; warn_*: the index already held
    // entries of the book, so a key it lacked is noted (118, 119).
    bool import_definitions(const MarkupDocument& definitions, IndexRecordWriter& specialities,
        IndexRecordWriter& classes, bool warn_specialities, bool warn_classes);
    // True when making some entry or link failed.
    bool import_interactions(const MarkupDocument& interactions, IndexRecordWriter& classes,
        RawRecordIndexWriter& texts);
};

} // namespace quil
