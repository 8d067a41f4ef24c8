// Item types of a project package: the editing type, field walks between
// data documents and a caller's source or sink, new items and the generated
// table-of-contents item.
#include "publish/package/item_type_document.h"

#include <string>

#include "core/files/file_utils.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"

namespace quil {

namespace {

// compile_paths compiles entry i into m_paths[i], and the code picks paths by the PATH_ constants.
// The order and the number of texts must therefore agree with those constants; a text inserted in
// the middle would shift every later path.
constexpr const char16_t* PATH_TEXTS[] = {
    u"package/metadata/x-metadata/document-editing-type",
    u"item-type",
    u"@type",
    u"@name",
    u"@value",
    u"@ui-plugin-id",
    u"@plugin-id",
    u".//item-field[@role='title']/@name",
    u".//item-field[@role='thumbnail']/@name",
    u".//item-field[@role='icon']/@name",
    u".//item-field[@role='date']/@name",
    u"./drag-drop-info/@drop-to",
};

// Given to the manifest items that create_item and generate_toc_process add.
constexpr const char16_t* TYPED_ITEM_MEDIA = u"text/x-qst-manifest-item";

// The transform that turns the table-of-contents XML into the contents
// page; the title goes between the two parts, escaped as XML text.
constexpr const char* TOC_TRANSFORM_HEAD
    = "<process plugin-id=\"apply-xsl\" href=\"xmm:prev\">\n"
      "\t<add-to-xsl xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
      "\t\t<xsl:template match=\"toc\">\n"
      "\t\t\t<html>\n"
      "\t\t\t\t<head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=utf-16\"/></head>\n"
      "\t\t\t\t<body>\n"
      "\t\t\t\t\t<h1 align=\"center\">";
// Closes the heading the first part left open, so the two parts are well-formed only when joined
// around the title. The template named "item" calls itself for nested items, which gives one
// nested list per level. The output name must stay the same as the href generate_toc_process
// passes to set_reference.
constexpr const char* TOC_TRANSFORM_TAIL
    = "</h1>\n"
      "\t\t\t\t\t<ul><xsl:for-each select=\"item\"><xsl:call-template "
      "name=\"item\"/></xsl:for-each></ul>\n"
      "\t\t\t\t</body>\n"
      "\t\t\t</html>\n"
      "\t\t</xsl:template>\n"
      "\t\t<xsl:template name=\"item\">\n"
      "\t\t\t<li><a href=\"{@href}\"><xsl:value-of select=\"@title\"/></a></li>\n"
      "\t\t\t<xsl:if test=\"item\">\n"
      "\t\t\t\t<ul><xsl:for-each select=\"item\"><xsl:call-template "
      "name=\"item\"/></xsl:for-each></ul>\n"
      "\t\t\t</xsl:if>\n"
      "\t\t</xsl:template>\n"
      "\t</add-to-xsl>\n"
      "\t<output href=\"qst_toc.html\"/>\n"
      "</process>";

// Works on a copy, so the caller's text keeps its code page. Element names and imported values
// pass through here before they go into a data document.
String utf8_of(const String& text)
{
    String copy(text);
    copy.convert_to(CODEPAGE_UTF8);
    return copy;
}

String utf16_text(const String& text)
{
    String copy(text);
    copy.to_utf16();
    return copy;
}

// A new element appended to parent in doc, written with an end tag.
uint32_t append_closed(MarkupDocument& doc, uint32_t parent, const String& name)
{
    return doc.add_closed_element(parent, name);
}

// Checks the index before the unchecked read, so a child index that is no longer valid simply does
// not match.
bool named(const MarkupDocument& doc, uint32_t node, const char16_t* name)
{
    if (!doc.valid(node))
        return false;
    const MarkupNode& n = doc.node_unchecked(node);
    return n.kind == NODE_ELEMENT && doc.value_equals(n, String(name));
}

// The first element child of node in doc named name (case folded).
uint32_t first_named(const MarkupDocument& doc, uint32_t node, const String& name)
{
    if (!doc.valid(node))
        return NO_NODE;
    return doc.nth_child_element(doc.node_unchecked(node), name, 0);
}

// Builds the prefix for the fields inside one group instance. An empty prefix, the group
// "jsf_Photo" and instance 2 give "jsf_Photo__2__", and a field in it is then asked for as
// "jsf_Photo__2__jsf_Caption". Nested groups pass their own prefix in, so the names grow from the
// outside inwards. Export and import share this form, so changing it changes both.
String instance_prefix(const String& prefix, const String& group, uint32_t instance)
{
    std::u16string p = utf16_of(prefix) + utf16_of(group) + u"__";
    for (char c : std::to_string(instance))
        p.push_back(char16_t(c));
    p += u"__";
    return string_of(p);
}

// Counts what a group instance asks of the caller's source.
struct CountingSource : ItemFieldSource {
    // Holds a reference and owns nothing; the wrapped source must outlive it. For nested groups
    // one counter wraps another, so a question from an inner group is counted by the outer ones
    // too.
    explicit CountingSource(ItemFieldSource& wrapped)
        : inner(wrapped)
    {
    }
    bool get_field(const String& identifier, String& value, const String& type) override
    {
        // Counted before the call, so a question the source refuses counts as well.
        ++calls;
        return inner.get_field(identifier, value, type);
    }
    ItemFieldSource& inner;
    uint32_t calls = 0;
};

String joined(const String& a, const String& b)
{
    return string_of(utf16_of(a) + utf16_of(b));
}

} // namespace

// Replaces every character outside ASCII letters and digits by an underscore: "Photo 1" becomes
// "jsf_Photo_1". The name cannot be recovered from the result, and two names may share one
// identifier, as "a b" and "a_b" do, so field names in a definition should differ in more than
// such characters.
String make_field_identifier(const String& name)
{
    std::u16string id = u"jsf_";
    for (char16_t c : utf16_of(name)) {
        bool plain
            = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        id.push_back(plain ? c : u'_');
    }
    return string_of(id);
}

// Fills levels from the level elements of a step, entry 0 holding depth 1. The result is true on
// every path, also when there is no node, so callers learn what was found from the list. The list
// is not cleared here: entries already in it stay unless a level of the same depth is read.
bool read_toc_levels(const MarkupDocument& doc, int32_t node, ChunkArray<TocLevel>& levels)
{
    if (node < 0 || !doc.valid(uint32_t(node)))
        return true;
    const MarkupNode& step = doc.node_unchecked(uint32_t(node));
    // A level's depth may not reach past the number of levels the step
    // has: a depth taken from the file never sizes the list on its own.
    uint32_t level_count = 0;
    for (uint32_t i = 0; i < step.child_count(); ++i)
        if (named(doc, step.child(i), u"level"))
            ++level_count;
    for (uint32_t i = 0; i < step.child_count(); ++i) {
        uint32_t level = step.child(i);
        if (!named(doc, level, u"level"))
            continue;
        String text;
        if (!doc.get_attribute(level, String(u"depth"), text, false))
            continue;
        int32_t depth = text.parse_int(10);
        // With three level elements, depths 1 to 3 are taken and a depth of 4 or 0 is skipped. The
        // sign is tested first, because a negative depth would turn into a huge unsigned number.
        if (depth <= 0 || uint32_t(depth) > level_count)
            continue;
        // Grows the list up to the wanted depth, so levels may come in any order: depth 3 read
        // first makes three entries, and depths 1 and 2 fill theirs later. A depth that no element
        // names stays an empty entry below a deeper one.
        while (levels.count() < uint32_t(depth))
            if (!levels.append_new())
                return true;
        TocLevel& entry = levels[uint32_t(depth) - 1];
        (void)doc.get_attribute(level, String(u"tag"), entry.tag, false);
        (void)doc.get_attribute(level, String(u"attribute"), entry.attribute, false);
        (void)doc.get_attribute(level, String(u"value"), entry.value, false);
    }
    return true;
}

ItemTypeDocument::ItemTypeDocument()
{
    // The paths are compiled once here, since each lookup of the editing type, an item type or a
    // field uses them.
    compile_paths();
}

ItemTypeDocument::~ItemTypeDocument() = default;

void ItemTypeDocument::compile_paths()
{
    for (int32_t i = 0; i < PATH_COUNT; ++i)
        m_paths[i] = compile_path(String(PATH_TEXTS[i]), false);
}

bool ItemTypeDocument::load(const String& path)
{
    // The code page has to be chosen before the base class loads, so that the load already works
    // with it.
    set_target_code_page(CODEPAGE_UTF8);
    return PackageDocument::load(path);
}

// ---- paths ------------------------------------------------------------------------

int32_t ItemTypeDocument::compile_path(const String& text, bool refuse_empty)
{
    // An empty text is refused without recording an error, unlike a text that fails to compile.
    // Both give -1, which select_nodes answers with false.
    if (refuse_empty && text.is_empty())
        return -1;
    int32_t root = m_query.compile(-1, text, NO_NODE);
    if (root < 0) {
        set_error(MARKUP_ERR_NODE_OP);
        return -1;
    }
    return root;
}

// Evaluates a compiled path from context, in this document or in other when one is given; context
// must be a node of the document that is searched. True with an empty list means that the path ran
// and matched nothing.
bool ItemTypeDocument::select_nodes(
    int32_t root, int32_t context, GrowArray<uint32_t>& nodes, const MarkupDocument* other)
{
    // Emptied before the checks, so a false from them never leaves nodes of an earlier query in
    // the list.
    nodes.reset(5);
    if (root < 0 || context < 0)
        return false;
    const MarkupDocument& doc = other ? *other : *this;
    // A local state keeps a failed query from putting the whole document into error.
    ErrorState status;
    m_query.evaluate(status, doc, root, uint32_t(context), nodes, -1, AXIS_CHILDREN);
    return status.ok();
}

// Several matches fail just as none does. The caller's node is written only on success, so it must
// not be read after false.
bool ItemTypeDocument::select_single_node(
    int32_t root, int32_t context, int32_t& node, const MarkupDocument* other)
{
    GrowArray<uint32_t> nodes;
    if (!select_nodes(root, context, nodes, other) || nodes.count() != 1)
        return false;
    node = int32_t(nodes.at(0));
    return true;
}

bool ItemTypeDocument::path_exists(int32_t root, int32_t context, const MarkupDocument* other)
{
    GrowArray<uint32_t> nodes;
    return select_nodes(root, context, nodes, other) && nodes.count() > 0;
}

// Reads the text of the one node a path selects. False means that there is not exactly one such
// node or that its value could not be converted; an element without text gives true and an empty
// string, so callers can tell a missing value from an empty one.
bool ItemTypeDocument::select_single_text(
    int32_t root, int32_t context, String& text, const MarkupDocument* other)
{
    // Emptied first, because callers such as read_item_type ignore the result for optional values
    // and keep whatever is in text.
    text = String(u"");
    int32_t node;
    if (!select_single_node(root, context, node, other))
        return false;
    const MarkupDocument& doc = other ? *other : *this;
    const MarkupNode& n = doc.node_unchecked(uint32_t(node));
    if (n.kind == NODE_ATTRIBUTE) {
        // Converted into a separate string, so a failed conversion leaves the caller with the
        // empty text and not with part of a value.
        String out;
        if (!xml_escape(doc.value_of(n), out, false))
            return false;
        text = out;
        return true;
    }
    if (!doc.inner_text(uint32_t(node), text, -1, true))
        text = String(u"");
    return true;
}

// ---- items --------------------------------------------------------------------------

bool ItemTypeDocument::add_item(
    const String& id, const String& href, const String& media_type, String* out_id)
{
    int32_t node = add_manifest_item(id, href, media_type);
    if (node < 0)
        return false;
    // The id is read back from the new item and not copied from the argument, so the caller gets
    // the id the manifest really holds.
    if (out_id)
        (void)item_id(node, *out_id);
    return true;
}

// Typed items are refused, so this call cannot change the properties of an item that is bound to
// an item type.
bool ItemTypeDocument::set_plain_item_properties(
    const String& id, const String& href, const String& media_type)
{
    int32_t node = find_item_node(id);
    if (node < 0 || is_typed_item(node))
        return false;
    return set_item_properties(node, href, media_type, String(), String(), String(), String());
}

// Reads the attribute that create_item writes, and gives false for an unknown id or an item that
// is not typed.
bool ItemTypeDocument::get_item_type_name(const String& id, String& name) const
{
    int32_t node = find_item_node(id);
    return node >= 0 && is_typed_item(node) && raw_attribute(node, u"ui-item-type", name);
}

// Copies the children of the other document's root and not the root itself. The other document
// must not be this one, since its child list is read while this one grows. Nothing is returned, so
// a failed copy shows only in the document's state.
void ItemTypeDocument::append_document(int32_t node, const MarkupDocument& other)
{
    if (node < 0 || !valid(uint32_t(node)))
        return;
    const MarkupNode& root = other.node_unchecked(0);
    for (uint32_t i = 0; i < root.child_count(); ++i)
        (void)copy_subtree_into(uint32_t(node), root.child(i), other, false, -1);
}

// Moves the content of a node under the root of another document, or just drops it when other is
// null. All copies are made before anything is removed, so a failed copy leaves this document as
// it was, though other may already hold some of the children.
bool ItemTypeDocument::detach_children(int32_t node, MarkupDocument* other)
{
    if (node < 0 || !valid(uint32_t(node)))
        return false;
    if (other) {
        const MarkupNode& n = node_unchecked(uint32_t(node));
        for (uint32_t i = 0; i < n.child_count(); ++i) {
            uint32_t child = n.child(i);
            // Attributes are child nodes in this tree, and they are left out because only the
            // content is handed over.
            if (!valid(child) || node_unchecked(child).kind == NODE_ATTRIBUTE)
                continue;
            if (other->copy_subtree_into(0, child, *this, false, -1) == NO_NODE)
                return false;
        }
    }
    remove_children(uint32_t(node));
    return status().ok();
}

// ---- editing type and item types -------------------------------------------------------

bool ItemTypeDocument::editing_type_element(int32_t& node)
{
    // A package with two editing types is treated like one with none, because the path must select
    // exactly one element.
    return select_single_node(m_paths[PATH_EDITING_TYPE], 0, node);
}

// The ui-plugin-id is optional; name, label, icon and description must all be there. The fields
// are filled before the icon path is resolved, so info may be partly written when the result is
// false.
bool ItemTypeDocument::read_editing_type(EditingTypeInfo& info)
{
    int32_t node;
    if (!editing_type_element(node))
        return false;
    (void)decoded_attribute(node, u"ui-plugin-id", info.ui_plugin_id);
    String name, label, icon, description;
    if (!decoded_attribute(node, u"name", name) || !decoded_attribute(node, u"label", label)
        || !decoded_attribute(node, u"icon", icon)
        || !decoded_attribute(node, u"description", description))
        return false;
    info.name = name;
    info.label = label;
    info.description = description;
    info.document_path = package_path();
    // The icon is brought to the code page of the package path before the two are combined.
    icon.convert_to(package_path().code_page());
    // resolve_relative_path returns true when it fails, so the test reads the other way round from
    // its neighbours.
    if (resolve_relative_path(icon, package_path(), true))
        return false;
    info.icon = icon;
    return true;
}

// Leaves the editing type element in place with nothing but its name.
bool ItemTypeDocument::strip_editing_type()
{
    int32_t node;
    if (!editing_type_element(node))
        return false;
    String name;
    // The name must be read before the loop below, which removes the attributes together with the
    // other children.
    bool has_name = raw_attribute(node, u"name", name);
    // Everything below it goes, its attributes too.
    while (node_unchecked(uint32_t(node)).child_count())
        remove_node(node_unchecked(uint32_t(node)).child(0), false);
    if (has_name && !set_attribute(uint32_t(node), String(u"name"), name, false))
        return false;
    return true;
}

// Reads one record for each item-type element below the editing type. A type that cannot be read
// fails the whole load, and the records read up to then stay in the list.
bool ItemTypeDocument::load_item_types(ChunkArray<ItemTypeRecord>& records)
{
    int32_t node;
    if (!editing_type_element(node))
        return false;
    // Cleared only after the editing type was found, so a document without one leaves the caller's
    // list untouched.
    records.clear();
    GrowArray<uint32_t> types;
    (void)select_nodes(m_paths[PATH_ITEM_TYPE], node, types);
    for (uint32_t i = 0; i < types.count(); ++i) {
        ItemTypeRecord* record = records.append_new();
        if (!record)
            return false;
        *record = ItemTypeRecord();
        if (!read_item_type(int32_t(types.at(i)), *record))
            return false;
    }
    return true;
}

// Only the name and the label are required; the other texts may be missing. The record refers back
// to this document by node index, so it must be used with the document that read it.
bool ItemTypeDocument::read_item_type(int32_t node, ItemTypeRecord& record)
{
    if (!is_element(node))
        return false;
    (void)select_single_text(m_paths[PATH_UI_PLUGIN], node, record.ui_plugin_id);
    // A type that names no plugin is built by the transform plugin.
    if (!select_single_text(m_paths[PATH_PLUGIN], node, record.plugin_id))
        record.plugin_id = String(u"apply-xsl");
    String label;
    if (!select_single_text(m_paths[PATH_NAME], node, record.name)
        || !decoded_attribute(node, u"label", label))
        return false;
    record.label = label;
    record.second_label = label;
    String icon;
    if (decoded_attribute(node, u"icon", icon) && !icon.is_empty()) {
        icon.to_utf16();
        // An icon that cannot be resolved leaves both icon fields unset and does not fail the
        // record; as elsewhere, true from this call means failure.
        if (!resolve_relative_path(icon, package_path(), true)) {
            record.icon = icon;
            record.second_icon = icon;
        }
    }
    String value;
    if (decoded_attribute(node, u"value", value))
        record.value = utf16_text(value);
    // export_item and import_item start from this index to find the type's fields.
    record.definition_node = node;
    record.spare = -1;
    record.definitions_file = package_path();
    (void)select_single_text(m_paths[PATH_TITLE_FIELD], node, record.title_field);
    (void)select_single_text(m_paths[PATH_THUMBNAIL_FIELD], node, record.thumbnail_field);
    (void)select_single_text(m_paths[PATH_ICON_FIELD], node, record.icon_field);
    (void)select_single_text(m_paths[PATH_DATE_FIELD], node, record.date_field);
    (void)select_single_text(m_paths[PATH_DROP_TARGET], node, record.drop_target);
    return true;
}

// Searches the package that is passed in, not this document, and looks only at direct children of
// its editing type. The answer is false as well when that package has no single editing type
// element.
bool ItemTypeDocument::defines_item_type(const String& type_name, ItemTypeDocument& package)
{
    int32_t node;
    if (!package.editing_type_element(node))
        return false;
    const MarkupNode& editing = package.node_unchecked(uint32_t(node));
    for (uint32_t i = 0; i < editing.child_count(); ++i) {
        int32_t type = int32_t(editing.child(i));
        String name;
        if (package.element_named(type, u"item-type")
            && package.decoded_attribute(type, u"name", name)
            && name.equals(type_name, false, true))
            return true;
    }
    return false;
}

// ---- field values -------------------------------------------------------------------------

bool ItemTypeDocument::read_field(int32_t field, String& name, String& type)
{
    // A field must have both a name and a type. One that lacks either makes walk_fields stop with
    // false, so a faulty definition ends an export or import at that point.
    return select_single_text(m_paths[PATH_NAME], field, name)
        && select_single_text(m_paths[PATH_TYPE], field, type);
}

// The definition comes from this document and the values from data, and data_node must be a node
// of data. The walk starts with an empty prefix, so fields outside groups go by their plain
// identifiers.
bool ItemTypeDocument::export_item(
    const ItemTypeRecord& record, int32_t data_node, MarkupDocument& data, ItemFieldSink& sink)
{
    if (record.definition_node < 0)
        return false;
    return export_fields(record.definition_node, data_node, data, sink, String(u""));
}

bool ItemTypeDocument::import_item(
    const ItemTypeRecord& record, int32_t data_node, MarkupDocument& data, ItemFieldSource* source)
{
    if (record.definition_node < 0)
        return false;
    return import_fields(record.definition_node, data_node, data, source, String(u""));
}

// With a null source each field takes the value its definition gives, or an empty one, and
// repeatable groups get no instances.
bool ItemTypeDocument::create_item_data(
    const ItemTypeRecord& record, int32_t data_node, MarkupDocument& data)
{
    return import_item(record, data_node, data, nullptr);
}

// Visits the direct children of a definition in document order. Sets go to on_set, which returns
// nothing, so a caller has to keep a set's failure itself. A false from on_field stops the walk at
// once. Children of other kinds, attributes among them, are passed over.
template <class OnSet, class OnField>
bool ItemTypeDocument::walk_fields(int32_t definition, OnSet&& on_set, OnField&& on_field)
{
    const MarkupNode& def = node_unchecked(uint32_t(definition));
    for (uint32_t i = 0; i < def.child_count(); ++i) {
        int32_t child = int32_t(def.child(i));
        if (element_named(child, u"item-set")) {
            on_set(child);
            continue;
        }
        if (!element_named(child, u"item-field"))
            continue;
        String name, type;
        if (!read_field(child, name, type) || !on_field(child, name, type))
            return false;
    }
    return true;
}

namespace {

// The unchecked reads in the helpers below rely on this test, so the recursive walks make it
// before they touch the data node.
bool walkable(const MarkupDocument& data, int32_t data_node)
{
    return data_node >= 0 && data.valid(uint32_t(data_node));
}

// The elements of the data node named like a field, in document order.
template <class Fn>
void for_each_named(MarkupDocument& data, int32_t data_node, const String& element, Fn&& fn)
{
    // The child list is read while fn runs, so fn must not add or remove children of this data
    // node; the export and size walks that use it only read.
    const MarkupNode& d = data.node_unchecked(uint32_t(data_node));
    for (uint32_t k = 0; k < d.child_count(); ++k) {
        uint32_t e = d.child(k);
        if (data.valid(e) && data.node_unchecked(e).kind == NODE_ELEMENT
            && data.value_equals(data.node_unchecked(e), element))
            fn(e);
    }
}

// The decoded text of the first element named like a field; false when
// the data node has none.
bool field_text(MarkupDocument& data, int32_t data_node, const String& element, String& value)
{
    // Only the first element of the name counts; later ones matter for repeatable groups alone.
    uint32_t e = first_named(data, uint32_t(data_node), element);
    if (e == NO_NODE)
        return false;
    // An element that is there but empty still gives true, so export_fields sends an empty value
    // and does not fall back to the definition's default.
    if (!data.element_text(data.node_unchecked(e), value, true))
        value = String(u"");
    return true;
}

} // namespace

// Hands the fields of a definition to the sink in definition order. A set is a mere grouping and
// passes the prefix on unchanged, while a repeatable group extends it for each instance. A set
// that fails is remembered in result and the walk goes on; a field that fails ends it.
bool ItemTypeDocument::export_fields(int32_t definition, int32_t data_node, MarkupDocument& data,
    ItemFieldSink& sink, const String& prefix)
{
    if (!is_element(definition) || !walkable(data, data_node))
        return false;
    bool result = true;
    bool walked = walk_fields(
        definition,
        [&](int32_t set) { result = export_fields(set, data_node, data, sink, prefix) && result; },
        [&](int32_t field, const String& name, const String& type) {
            // The data document is searched by the UTF-8 form of the name, the form import_fields
            // uses when it creates the element.
            String element = utf8_of(name);
            String id = make_field_identifier(name);
            if (type.equals_text_nocase(u"repeatable-group")) {
                // Two "Photo" elements announce "jsf_Photo" twice, and their fields follow under
                // "jsf_Photo__0__" and "jsf_Photo__1__".
                uint32_t instance = 0;
                bool stopped = false;
                for_each_named(data, data_node, element, [&](uint32_t e) {
                    // for_each_named cannot be left early, so the flag makes the remaining
                    // elements pass without effect. A refusal by the sink ends the whole export
                    // with false, whereas the result of the fields inside an instance is dropped.
                    if (stopped || !sink.begin_group_instance(joined(prefix, id))) {
                        stopped = true;
                        return;
                    }
                    (void)export_fields(
                        field, int32_t(e), data, sink, instance_prefix(prefix, id, instance++));
                });
                return !stopped;
            }
            // A label only shows text, so it has no element in the data and nothing is sent for
            // it.
            if (type.equals_text_nocase(u"label"))
                return true;
            String value;
            // The value comes from the data element if there is one, then from the definition's
            // value attribute, and is empty when both are missing.
            if (!field_text(data, data_node, element, value)
                && !select_single_text(m_paths[PATH_VALUE], field, value))
                value = String(u"");
            value.to_utf16();
            // File references are kept percent-coded in the data and reach the sink decoded:
            // "my%20photo.jpg" is sent as "my photo.jpg". import_fields does the reverse.
            if (type.equals_text_nocase(u"file")) {
                String plain;
                if (!percent_code_string(value, plain, false))
                    return false;
                value = plain;
            }
            return sink.put_field(joined(prefix, id), value, type);
        });
    return walked && result;
}

// The counterpart of export_fields: it walks the same definition and asks for the same
// identifiers, so what one sends the other can read back. Elements are appended and existing ones
// are not replaced, so the data node should be fresh; field_text would otherwise go on finding the
// older element first.
bool ItemTypeDocument::import_fields(int32_t definition, int32_t data_node, MarkupDocument& data,
    ItemFieldSource* source, const String& prefix)
{
    if (!is_element(definition) || !walkable(data, data_node))
        return false;
    bool result = true;
    bool walked = walk_fields(
        definition,
        [&](int32_t set) {
            result = import_fields(set, data_node, data, source, prefix) && result;
        },
        [&](int32_t field, const String& name, const String& type) {
            String element = utf8_of(name);
            String id = make_field_identifier(name);
            if (type.equals_text_nocase(u"repeatable-group")) {
                // Without a source there is nobody to say how many instances there are, so a new
                // item starts with none.
                if (!source)
                    return true;
                // Instances are read until the source has no more; a group
                // that asks nothing of the source would never end, so it
                // ends at the first instance that took no value.
                for (uint32_t instance = 0;; ++instance) {
                    // The element is added before it is known whether the instance exists, because
                    // the nested import needs a node to write into. It is taken out again below
                    // when the instance turns out to be missing.
                    uint32_t e = append_closed(data, uint32_t(data_node), element);
                    if (e == NO_NODE)
                        break;
                    CountingSource counting(*source);
                    bool ok = import_fields(
                        field, int32_t(e), data, &counting, instance_prefix(prefix, id, instance));
                    // For a group with one plain field, a source that answers for instances 0 and
                    // 1 and refuses instance 2 leaves two elements: the third was added, its field
                    // failed, and it is removed whole. This refusal is the normal end of a group,
                    // so the group itself still succeeds.
                    if (!ok || counting.calls == 0) {
                        data.remove_node(e, false);
                        break;
                    }
                }
                return true;
            }
            if (type.equals_text_nocase(u"label"))
                return true;
            String value;
            if (source) {
                // Outside a group a refused field fails the import; inside one it tells the loop
                // above that the instances are used up.
                if (!source->get_field(joined(prefix, id), value, type))
                    return false;
                // Converted before the percent coding, so that the coding works on UTF-8 text.
                value = utf8_of(value);
                if (type.equals_text_nocase(u"file")) {
                    String coded;
                    if (!percent_code_string(value, coded, true))
                        return false;
                    value = coded;
                }
            } else {
                // The default is written as the definition spells it, without percent coding even
                // for a file field, so a default path has to be coded already.
                if (!select_single_text(m_paths[PATH_VALUE], field, value))
                    value = String(u"");
                value = utf8_of(value);
            }
            uint32_t e = append_closed(data, uint32_t(data_node), element);
            return e != NO_NODE && data.add_text(e, value, true) != NO_NODE;
        });
    return walked && result;
}

// Adds up the sizes of the files that the file fields of an item name, including those in sets and
// in every group instance. A reference that cannot be decoded, resolved or measured adds nothing
// and does not stop the count, and a file named twice is counted twice. Unlike export, it does not
// fall back to the definition's default.
uint32_t ItemTypeDocument::referenced_file_size(
    const String& base, int32_t definition, int32_t data_node, MarkupDocument& data)
{
    uint32_t sum = 0;
    if (!is_element(definition) || !walkable(data, data_node))
        return 0;
    (void)walk_fields(
        definition, [&](int32_t set) { sum += referenced_file_size(base, set, data_node, data); },
        [&](int32_t field, const String& name, const String& type) {
            String element = utf8_of(name);
            if (type.equals_text_nocase(u"repeatable-group")) {
                for_each_named(data, data_node, element, [&](uint32_t e) {
                    sum += referenced_file_size(base, field, int32_t(e), data);
                });
                return true;
            }
            if (!type.equals_text_nocase(u"file"))
                return true;
            String value;
            if (!field_text(data, data_node, element, value))
                value = String(u"");
            value.to_utf16();
            String path;
            if (!percent_code_string(value, path, false))
                return true;
            path.to_utf16();
            uint32_t size = 0;
            // The size is added only when the path resolves, which the call reports with false,
            // and the file can be measured.
            if (!resolve_relative_path(path, base, true) && get_file_size(path, size))
                sum += size;
            return true;
        });
    return sum;
}

// ---- generated items ----------------------------------------------------------------------

bool ItemTypeDocument::create_item(const String& id, const ItemTypeRecord& record,
    ItemTypeDocument& package, MarkupDocument& data, String& href, String& out_id)
{
    // Checked before anything is added, so a type the package does not define leaves its manifest
    // unchanged.
    if (!defines_item_type(record.name, package))
        return false;
    // Added without an href, because the file name is made from the id the item ends up with:
    // "page1" gives "page1.xml".
    int32_t item = package.add_manifest_item(id, String(u""), String(TYPED_ITEM_MEDIA));
    if (item < 0)
        return false;
    (void)package.item_id(item, out_id);
    href = joined(out_id, String(u".xml"));
    // The type's name also becomes the process-id. The build looks that up among the element ids
    // and accepts only a process-description, so the package needs one whose id is the type's
    // name. The outcome is kept in set so that one failure branch can undo the item.
    bool set = package.set_attribute(uint32_t(item), String(u"ui-item-type"), record.name, false)
        && package.set_attribute(uint32_t(item), String(u"process-id"), record.name, false)
        && package.set_attribute(uint32_t(item), String(u"href"), percent_encoded(href), false);
    uint32_t root = append_closed(data, 0, String(u"item"));
    // The record's definition node belongs to this document, so the import runs here and not on
    // package. On failure the manifest item is taken back, but href, out_id and data keep what was
    // written to them.
    if (root == NO_NODE || !set || !import_item(record, int32_t(root), data, nullptr)) {
        (void)package.remove_manifest_item(out_id);
        return false;
    }
    return true;
}

// Gives the item two processes: a first one that holds the levels and a second that turns its
// output into the contents page. Calling it again for the same item replaces the levels and keeps
// the rest.
bool ItemTypeDocument::generate_toc_process(
    const String& item_id, const String& title, const ChunkArray<TocLevel>& levels)
{
    int32_t item = find_item_node(item_id);
    if (item < 0) {
        item = add_manifest_item(item_id, String(u""), String(TYPED_ITEM_MEDIA));
        if (item < 0)
            return false;
        // A new item needs a spine entry as well; if that fails, the item is removed again so that
        // no half-made entry stays in the manifest.
        if (!add_spine_ref(item_id, 0)) {
            (void)remove_manifest_item(item_id);
            return false;
        }
    }
    // The first process of the item is taken to be the one with the levels, whatever its plugin.
    // read_item_toc_levels relies on the same position.
    int32_t toc = nth_child(item, u"process", 0);
    if (toc < 0) {
        // This process has to be added before the transform, whose href "xmm:prev" stands for the
        // output of the step before it.
        toc = add_child_element(item, String(u"process"), true);
        if (toc < 0 || !set_attribute(uint32_t(toc), String(u"plugin-id"), String(u"toc"), false)
            || !set_attribute(uint32_t(toc), String(u"id"), String(u"qst_toc_intermediary"), false))
            return false;
        // The title is text of the page heading, never markup of its own.
        String escaped;
        if (!xml_escape(utf8_of(title), escaped, true))
            return false;
        String text(TOC_TRANSFORM_HEAD, CODEPAGE_UTF8);
        text.append_converted(escaped);
        text.append_converted(String(TOC_TRANSFORM_TAIL, CODEPAGE_UTF8));
        text.set_cursor(NO_POSITION, 1);
        text.select_all();
        // The text is parsed in a document of its own, so markup that fails to parse never reaches
        // the item.
        MarkupDocument scratch;
        scratch.set_parse_mode(PARSE_XML);
        scratch.parse(text);
        if (!scratch.ok())
            return false;
        append_document(item, scratch);
    } else {
        // The transform made earlier stays, with the title it was given then; a new title reaches
        // only the guide reference below.
        remove_children(uint32_t(toc));
    }
    for (uint32_t i = 0; i < levels.count(); ++i) {
        const TocLevel& level = levels[i];
        int32_t e = add_child_element(toc, String(u"level"), true);
        if (e < 0)
            return false;
        // Depths are written from 1, so levels[0] becomes depth "1"; read_toc_levels subtracts the
        // 1 again. Since there are as many elements as the largest depth, all of them pass its
        // range check.
        String depth(std::to_string(i + 1).c_str(), CODEPAGE_UTF8);
        bool ok = set_attribute(uint32_t(e), String(u"depth"), depth, false);
        // Empty texts are left out, so the element carries only the attributes that say something.
        if (ok && !level.tag.is_empty())
            ok = set_attribute(uint32_t(e), String(u"tag"), level.tag, false);
        if (ok && !level.attribute.is_empty())
            ok = set_attribute(uint32_t(e), String(u"attribute"), level.attribute, false);
        if (ok && !level.value.is_empty())
            ok = set_attribute(uint32_t(e), String(u"value"), level.value, false);
        if (!ok)
            return false;
    }
    // A package without a guide simply gets no reference.
    (void)set_reference(String(u"toc"), title, String(u"qst_toc.html"), String(u""), 0);
    return true;
}

// Reads back what generate_toc_process wrote. False means that there is no such item or that it
// has no process; a process without levels gives true and adds nothing. The list is not cleared,
// so pass an empty one to get this item's levels alone.
bool ItemTypeDocument::read_item_toc_levels(const String& id, ChunkArray<TocLevel>& levels)
{
    int32_t item = find_item_node(id);
    if (item < 0)
        return false;
    int32_t process = nth_child(item, u"process", 0);
    if (process < 0)
        return false;
    return read_toc_levels(*this, process, levels);
}

} // namespace quil
