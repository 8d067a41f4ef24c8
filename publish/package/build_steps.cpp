// Process descriptions and step documents: the chain of processes an item
// names, the "*" patterns its first leaf captures from the item, and the
// step elements made from the item merged with each leaf.
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "publish/package/build_process.h"
#include "publish/package/package_document.h"
#include "publish/package/package_text.h"

#include <algorithm>

namespace quil {

namespace {

// Chains nest no deeper than this: a description may refer to another, and
// that to a third, but a package cannot make the walk run away.
constexpr uint32_t MAX_CHAIN_DEPTH = 64;

// The index is checked first because node_unchecked reads without a check, so callers may pass
// NO_NODE or an index taken from a map. Nodes that are not elements never match, even when their
// name is the same.
bool element_named(const MarkupDocument& doc, uint32_t node, const char16_t* name)
{
    if (!doc.valid(node))
        return false;
    const MarkupNode& n = doc.node_unchecked(node);
    return n.kind == NODE_ELEMENT && doc.value_equals(n, String(name));
}

// These are the elements whose attributes may carry a "*" for substitute_captures to fill; a "*"
// in a child element of another name stays as written.
bool is_file_element(const MarkupDocument& doc, uint32_t node)
{
    return element_named(doc, node, u"input") || element_named(doc, node, u"product")
        || element_named(doc, node, u"dependency") || element_named(doc, node, u"output");
}

// Walks a chain with the descriptions it is inside, so that a reference
// back to one of them ends the walk instead of recursing for ever.
struct ChainWalk {
    std::vector<int32_t> inside;
};

} // namespace

// Collects in leaves the process nodes an item ends in, in document order, following references
// into process descriptions. For an item whose process-id names a description with two plain
// processes, the full walk gives both and first_only gives the first. An item without processes
// gives an empty list and true. On false the list may hold leaves found before the bad reference,
// so callers must drop it.
bool BuildProcess::resolve_process_chain(
    int32_t element, std::vector<int32_t>& leaves, bool first_only)
{
    leaves.clear();
    ChainWalk walk;
    // The reference of a chain node: the process-id attribute's value or a
    // process element's idref; the description it names, -1 when it names
    // none (258), 0 when the node has no reference.
    auto description_of = [&](uint32_t node, int32_t& description) {
        const MarkupNode& n = m_package->node_unchecked(node);
        String reference;
        bool has = false;
        if (n.kind == NODE_ATTRIBUTE) {
            reference = m_package->value_of(n);
            has = true;
        } else {
            has = m_package->get_attribute(node, String(u"idref"), reference, false);
        }
        if (!has) {
            description = 0;
            return true;
        }
        // One refusal covers four cases: an unknown id, an id that belongs to another kind of
        // element, a description the walk is already inside, and a walk at its depth limit.
        // Without the third test, two descriptions naming each other would recurse until the
        // limit.
        auto found = m_element_ids.find(utf16_of(reference));
        if (found == m_element_ids.end()
            || !element_named(*m_package, uint32_t(found->second), u"process-description")
            || std::find(walk.inside.begin(), walk.inside.end(), found->second) != walk.inside.end()
            || walk.inside.size() >= MAX_CHAIN_DEPTH) {
            record(BUILD_ERR_BAD_REFERENCE, reference);
            description = -1;
            return false;
        }
        description = found->second;
        return true;
    };
    auto resolve = [&](auto&& self, int32_t from, bool first) -> bool {
        GrowArray<uint32_t> chain;
        if (!select(m_paths.chain, *m_package, from, chain))
            return false;
        if (chain.count() == 0)
            return true;
        if (walk.inside.size() >= MAX_CHAIN_DEPTH) {
            record(BUILD_ERR_BAD_REFERENCE, String(u"(nested too deep)"));
            return false;
        }
        for (uint32_t i = 0; i < chain.count(); ++i) {
            uint32_t node = chain.at(i);
            int32_t description;
            if (!description_of(node, description))
                return false;
            // Each path here returns, so the loop never reaches a second node in this mode. When
            // the first reference leads to a description without processes, leaves stays empty and
            // the result is still true.
            if (first) {
                if (description == 0) {
                    leaves.push_back(int32_t(node));
                    return true;
                }
                walk.inside.push_back(description);
                bool ok = self(self, description, true);
                walk.inside.pop_back();
                return ok;
            }
            // A reference is walked through its description, a plain process through its own
            // children. The size of leaves before the descent tells afterwards whether anything
            // was found below.
            int32_t into = description ? description : int32_t(node);
            size_t before = leaves.size();
            if (description)
                walk.inside.push_back(description);
            // Processes nested directly in one another are pushed as well, so they count towards
            // MAX_CHAIN_DEPTH just as references do.
            walk.inside.push_back(into);
            bool ok = self(self, into, false);
            walk.inside.pop_back();
            if (description)
                walk.inside.pop_back();
            if (!ok)
                return false;
            // Nothing below added a leaf, so this node is the end of its branch. For a reference
            // that is the referring node, which may be an attribute, and not the description;
            // instantiate_step handles both kinds.
            if (leaves.size() == before)
                leaves.push_back(int32_t(node));
        }
        return true;
    };
    return resolve(resolve, element, first_only);
}

// Matches the item's attribute against the same attribute of the first leaf and returns the part
// the "*" stands for. With href "chapter1.xml" and the pattern "*.xml", the prefix is empty, the
// suffix takes 4 of the 12 characters, and the remaining 8, "chapter1", are captured. False means
// a broken chain, a pattern with several stars or a value that does not fit.
bool BuildProcess::capture_pattern(int32_t item, const String& name, String& captured)
{
    captured = String(u"");
    String stored;
    if (!m_package->get_attribute(uint32_t(item), name, stored, false))
        stored = String(u"");
    std::u16string value = utf16_of(stored);
    std::vector<int32_t> first;
    if (!resolve_process_chain(item, first, true))
        return false;
    if (first.empty())
        return true;
    String pattern_text;
    const MarkupNode& leaf = m_package->node_unchecked(uint32_t(first[0]));
    // A leaf that is an attribute, or an element without this attribute, sets no pattern, so the
    // item's whole value is captured.
    if (leaf.kind != NODE_ELEMENT
        || !m_package->get_attribute(uint32_t(first[0]), name, pattern_text, false)) {
        captured = string_of(value);
        return true;
    }
    std::u16string pattern = utf16_of(pattern_text);
    // This case is needed apart from the general match below, which refuses an empty value because
    // a prefix of length 0 is not shorter than it.
    if (pattern == u"*") {
        captured = string_of(value);
        return true;
    }
    size_t stars = std::count(pattern.begin(), pattern.end(), u'*');
    String item_id;
    (void)m_package->get_attribute(uint32_t(item), String(u"id"), item_id, false);
    if (stars > 1) {
        record(BUILD_ERR_PATTERN_STARS, item_id, pattern_text);
        return false;
    }
    // A fixed text captures nothing and is not compared with the item's value, so captured stays
    // empty.
    if (stars == 0)
        return true;
    size_t star = pattern.find(u'*');
    std::u16string_view prefix(pattern.data(), star);
    std::u16string_view suffix(pattern.data() + star + 1, pattern.size() - star - 1);
    // The test on the sum keeps prefix and suffix from overlapping: "ab*ba" does not match "aba",
    // since 4 is more than 3. Case is ignored in the comparison, but the captured text keeps the
    // case of the item's value.
    if (prefix.size() < value.size() && suffix.size() < value.size()
        && prefix.size() + suffix.size() <= value.size()
        && equal_nocase(std::u16string_view(value).substr(0, prefix.size()), prefix)
        && equal_nocase(std::u16string_view(value).substr(value.size() - suffix.size()), suffix)) {
        captured
            = string_of(value.substr(prefix.size(), value.size() - prefix.size() - suffix.size()));
        return true;
    }
    record(BUILD_ERR_NO_MATCH, item_id, pattern_text);
    return false;
}

// Writes one step element per leaf under the document's root, in chain order. The captures come
// from the first leaf alone and are used for every step, so a later step's "*" is filled with what
// the first step's pattern matched.
bool BuildProcess::build_step_document(int32_t item, MarkupDocument& document, bool resolve_idrefs)
{
    PatternCapture captures[3]
        = {{String(u"idref"), String()}, {String(u"id"), String()}, {String(u"href"), String()}};
    for (PatternCapture& capture : captures)
        if (!capture_pattern(item, capture.name, capture.text))
            return false;
    // A "*" in an idref is filled with the capture of the item's id, replacing whatever was
    // captured under idref itself.
    captures[0].text = captures[1].text;
    std::vector<int32_t> leaves;
    if (!resolve_process_chain(item, leaves, false))
        return false;
    // An item that names no process becomes a single step, copied as it stands.
    if (leaves.empty()) {
        if (document.copy_subtree_into(0, uint32_t(item), *m_package, false, -1) == NO_NODE) {
            record(BUILD_ERR_LIST_MEMORY);
            return false;
        }
    } else {
        for (int32_t leaf : leaves)
            if (!instantiate_step(item, leaf, document, captures, 3))
                return false;
    }
    if (resolve_idrefs) {
        // Runs after all steps are in the document, so one pass covers them; node 0 is the root.
        // An idref that m_file_ids does not know is left alone without an error, and a known one
        // replaces any href already there.
        for (uint32_t n = 1; n < document.node_count(); ++n) {
            if (!element_named(document, n, u"input") && !element_named(document, n, u"dependency"))
                continue;
            String idref;
            if (!document.get_attribute(n, String(u"idref"), idref, false))
                continue;
            auto found = m_file_ids.find(utf16_of(idref));
            if (found == m_file_ids.end())
                continue;
            if (!document.set_attribute(n, String(u"href"),
                    percent_encoded(string_of(m_path_set[found->second])), false)) {
                record(BUILD_ERR_LIST_MEMORY);
                return false;
            }
        }
    }
    return true;
}

// Starts from a copy of the item, takes out its process nodes, lays the leaf's attributes and
// content over it and then fills the stars. The filling must come last, because the patterns
// arrive with the leaf.
bool BuildProcess::instantiate_step(int32_t item, int32_t leaf, MarkupDocument& document,
    const PatternCapture* captures, uint32_t capture_count)
{
    uint32_t step = document.copy_subtree_into(0, uint32_t(item), *m_package, false, -1);
    if (step == NO_NODE) {
        record(BUILD_ERR_LIST_MEMORY);
        return false;
    }
    GrowArray<uint32_t> chain;
    (void)select(m_paths.chain, document, int32_t(step), chain);
    for (uint32_t i = 0; i < chain.count(); ++i)
        document.remove_node(chain.at(i), false);
    // A reference whose description has no processes is its own leaf and
    // brings nothing of its own.
    if (m_package->node_unchecked(uint32_t(leaf)).kind == NODE_ELEMENT) {
        // The step's attributes of the same names go before the leaf is merged, so the leaf's
        // values win over the item's.
        GrowArray<uint32_t> attributes;
        (void)select(m_paths.attributes, *m_package, leaf, attributes);
        for (uint32_t i = 0; i < attributes.count(); ++i)
            document.remove_attribute(
                step, m_package->name_of(m_package->node_unchecked(attributes.at(i))));
        (void)document.copy_subtree_into(step, uint32_t(leaf), *m_package, true, -1);
    }
    for (uint32_t i = 0; i < capture_count; ++i)
        if (!substitute_captures(captures[i].name, captures[i].text, document, int32_t(step))) {
            String item_id;
            (void)m_package->get_attribute(uint32_t(item), String(u"id"), item_id, false);
            record(BUILD_ERR_FILL_IN, item_id, captures[i].name);
            return false;
        }
    // The merge above drops its result, so a failure there has to be picked up from the document's
    // own state.
    return document.ok();
}

// Fills the "*" of one attribute on the step and on its file elements: "*.html" with the capture
// "chapter1" becomes "chapter1.html". A value without a star is untouched. A value with several
// makes the result false, but the other elements are still filled, so a failed document is partly
// changed.
bool BuildProcess::substitute_captures(
    const String& name, const String& text, MarkupDocument& document, int32_t step_element)
{
    std::u16string filled = utf16_of(text);
    bool ok = true;
    auto fill = [&](uint32_t node) {
        String value;
        if (!document.get_attribute(node, name, value, false))
            return;
        std::u16string v = utf16_of(value);
        size_t stars = std::count(v.begin(), v.end(), u'*');
        if (stars > 1) {
            ok = false;
            return;
        }
        if (stars == 1) {
            v.replace(v.find(u'*'), 1, filled);
            if (!document.set_attribute(node, name, string_of(v), false))
                ok = false;
        }
    };
    fill(uint32_t(step_element));
    MarkupChildIterator it;
    for (uint32_t n = document.first_child(it, true, uint32_t(step_element), NODE_ELEMENT);
         n != NO_NODE; n = it.next(true, NODE_ELEMENT))
        if (is_file_element(document, n))
            fill(n);
    return ok;
}

// Puts the previous step's product in place of each "xmm:prev" href on the step and its inputs and
// dependencies. A null previous is accepted as long as nothing asks for it.
bool BuildProcess::resolve_previous_output(
    int32_t step_element, MarkupDocument& document, const BuildFileEntry* previous)
{
    GrowArray<uint32_t> nodes;
    (void)select(m_paths.dependencies, document, step_element, nodes);
    std::vector<uint32_t> all {uint32_t(step_element)};
    for (uint32_t i = 0; i < nodes.count(); ++i)
        all.push_back(nodes.at(i));
    // The nodes are gathered before any is written, so a missing previous product leaves the
    // document unchanged.
    std::vector<uint32_t> marked;
    for (uint32_t node : all) {
        String href;
        if (document.get_attribute(node, String(u"href"), href, false)
            && href.equals_text_nocase(u"xmm:prev"))
            marked.push_back(node);
    }
    if (marked.empty())
        return true;
    if (!previous)
        return false;
    for (uint32_t node : marked)
        if (!document.set_attribute(node, String(u"href"), previous->path, false))
            return false;
    return true;
}

} // namespace quil
