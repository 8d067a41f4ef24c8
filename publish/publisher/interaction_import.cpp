// The definitions and interactions files read into the interaction indexes.
#include "publish/publisher/interaction_import.h"

#include "markup/markup_document.h"

namespace quil {

namespace {

// The first child that is not an attribute (attributes head the list).
uint32_t first_content(const MarkupDocument& doc, const MarkupNode& element)
{
    for (uint32_t i = 0; i < element.child_count(); ++i) {
        uint32_t c = element.child(i);
        if (doc.valid(c) && doc.node_unchecked(c).kind != NODE_ATTRIBUTE)
            return c;
    }
    return NO_NODE;
}

bool is_element(const MarkupDocument& doc, uint32_t node, const char* name)
{
    // Validity is tested before the unchecked read, so callers may pass a parent or child id just
    // as they find it.
    if (!doc.valid(node))
        return false;
    const MarkupNode& n = doc.node_unchecked(node);
    return n.kind == NODE_ELEMENT && doc.value_is(n, name);
}

// The text of a text node with its character references decoded.
String text_of(const MarkupDocument& doc, uint32_t node)
{
    String raw = doc.value_of(doc.node_unchecked(node));
    String decoded;
    return markup_escape(raw, decoded, false) ? decoded : raw;
}

// The text of an element whose first content is a text node; false when it
// has none.
bool element_text_of(const MarkupDocument& doc, const MarkupNode& element, String& text)
{
    if (element.child_count() == 0)
        return false;
    uint32_t first = first_content(doc, element);
    // Only the first content counts: an element with another element ahead of its text is treated
    // as having none. text is left alone on false.
    if (first == NO_NODE || doc.node_unchecked(first).kind != NODE_TEXT)
        return false;
    text = text_of(doc, first);
    return true;
}

// Enters the text's bytes as a key. The text is first converted, on a copy, to the index's code
// page; a page of 0 or less leaves the bytes as they are. insert_raw_key returns nonzero on
// failure, and success also needs an entry of 0 or more.
bool raw_key(RawRecordIndexWriter& index, const String& text, int32_t& entry)
{
    String converted(text);
    int32_t page = index.code_page();
    if (page > 0 && converted.code_page() != page && !converted.convert_to(page))
        return false;
    return !index.insert_raw_key(converted.data(), converted.byte_length(), false, entry)
        && entry >= 0;
}

} // namespace

// Scans the flat node list for Name elements directly under id_Specialite, then goes back through
// the parent to reach the ClassName siblings, whether they stand before or after the name.
bool InteractionImporter::import_definitions(const MarkupDocument& definitions,
    IndexRecordWriter& specialities, IndexRecordWriter& classes, bool warn_specialities,
    bool warn_classes)
{
    const MarkupDocument& doc = definitions;
    bool failed = false;
    for (uint32_t i = 0; i < doc.node_count(); ++i) {
        const MarkupNode& name = doc.node_unchecked(i);
        if (!is_element(doc, i, "Name") || name.child_count() == 0
            || !is_element(doc, name.parent, "id_Specialite"))
            continue;
        String text;
        if (!element_text_of(doc, name, text))
            continue;
        int32_t speciality = -1;
        bool is_new = specialities.find_key(text, false, speciality);
        if (is_new && warn_specialities)
            set_condition(INTERACTION_COND_NEW_SPECIALITY);
        // Without a speciality entry there is nothing to link classes to, so they are not entered
        // from this record either.
        if (speciality < 0) {
            failed = true;
            continue;
        }
        const MarkupNode& parent = doc.node_unchecked(name.parent);
        for (uint32_t k = 0; k < parent.child_count(); ++k) {
            uint32_t c = parent.child(k);
            String class_name;
            if (!is_element(doc, c, "ClassName")
                || !element_text_of(doc, doc.node_unchecked(c), class_name))
                continue;
            int32_t entry = -1;
            if (classes.find_key(class_name, false, entry) && warn_classes)
                set_condition(INTERACTION_COND_NEW_CLASS);
            uint32_t value = uint32_t(entry);
            // The test of entry comes first, so the -1 cast to 0xFFFFFFFF above is never written
            // as a link. add_values returns nonzero on failure.
            if (entry < 0 || specialities.add_values(speciality, &value, INTERACTION_TAG_CLASS))
                failed = true;
        }
    }
    return failed;
}

bool InteractionImporter::import_interactions(
    const MarkupDocument& interactions, IndexRecordWriter& classes, RawRecordIndexWriter& texts)
{
    const MarkupDocument& doc = interactions;
    bool failed = false;
    for (uint32_t i = 0; i < doc.node_count(); ++i) {
        if (!is_element(doc, i, "interaction"))
            continue;
        const MarkupNode& interaction = doc.node_unchecked(i);
        int32_t class1 = -1, class2 = -1, description = -1;
        for (uint32_t k = 0; k < interaction.child_count(); ++k) {
            uint32_t c = interaction.child(k);
            if (!doc.valid(c) || doc.node_unchecked(c).kind != NODE_ELEMENT)
                continue;
            const MarkupNode& child = doc.node_unchecked(c);
            bool first = is_element(doc, c, "class1");
            // The first class1 and the first class2 that get an entry win; later ones are ignored.
            // One without text is passed over and does not mark a failure.
            if ((first && class1 < 0) || (is_element(doc, c, "class2") && class2 < 0)) {
                String name;
                if (!element_text_of(doc, child, name))
                    continue;
                int32_t entry = -1;
                if (classes.find_key(name, false, entry))
                    set_condition(INTERACTION_COND_NEW_CLASS);
                if (entry < 0)
                    failed = true; // a later one may still name it
                else
                    (first ? class1 : class2) = entry;
            } else if (is_element(doc, c, "desc") && description < 0 && child.child_count() > 0) {
                // Every text child is entered; the last one describes.
                for (uint32_t t = 0; t < child.child_count(); ++t) {
                    // With two text children entered as 5 and 6, description ends as 6; a later
                    // desc element is then ignored because description is no longer negative.
                    uint32_t node = child.child(t);
                    if (!doc.valid(node) || doc.node_unchecked(node).kind != NODE_TEXT)
                        continue;
                    int32_t entry = -1;
                    if (raw_key(texts, text_of(doc, node), entry))
                        description = entry;
                    else
                        failed = true;
                }
            }
        }
        // A pair lacking either class is dropped without failing by itself, though its description
        // texts have already been entered.
        if (class1 < 0 || class2 < 0)
            continue;
        // A pair with no description entered still gets a text entry, so its class1 carries both
        // kinds of link.
        if (description < 0 && !raw_key(texts, String(u""), description)) {
            failed = true;
            continue;
        }
        uint32_t partner = uint32_t(class2);
        uint32_t text = uint32_t(description);
        // Both links go on class1 only. With entries 4, 7 and 12 for class1, class2 and
        // description, entry 4 gets 7 under tag 279 and 12 under tag 293. The text is tried even
        // when the partner failed.
        if (classes.add_values(class1, &partner, INTERACTION_TAG_PARTNER))
            failed = true;
        if (classes.add_values(class1, &text, INTERACTION_TAG_TEXT))
            failed = true;
    }
    return failed;
}

} // namespace quil
