// ItemTypeDocument: a project package whose items are made from item types
// (named kinds of content with their fields, defined under the package's
// document-editing-type). It reads the editing type and its item types,
// creates items with their data documents, moves field values between a
// data document and a caller's source or sink under generated identifiers,
// adds up the files that file fields name, and generates the
// table-of-contents item with its build processes.
#pragma once

#include <cstdint>

#include "core/containers/chunk_array.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "markup/markup_query.h"
#include "publish/package/package_document.h"

namespace quil {

struct ItemTypeRecord {
    String ui_plugin_id;
    String plugin_id; // "apply-xsl" when the type names none
    String name;
    String definitions_file; // the package that defines the type
    String label;
    String second_label;
    String icon; // absolute
    String second_icon;
    String value;
    int32_t definition_node = -1; // the item-type element
    int32_t spare = -1;
    String title_field;
    String icon_field;
    String thumbnail_field;
    String date_field;
    String drop_target;
};

struct EditingTypeInfo {
    String ui_plugin_id;
    String name;
    String document_path;
    String label;
    String icon; // absolute
    String description;
};

// One level of table-of-contents extraction.
struct TocLevel {
    String tag;
    String attribute;
    String value;
};

// Where export_fields sends field values; false stops the walk.
class ItemFieldSink {
public:
    virtual ~ItemFieldSink() = default;
    virtual bool put_field(const String& identifier, const String& value, const String& type) = 0;
    virtual bool begin_group_instance(const String& group_identifier) = 0;
};

// Where import_fields takes field values from; false when it has none.
class ItemFieldSource {
public:
    virtual ~ItemFieldSource() = default;
    virtual bool get_field(const String& identifier, String& value, const String& type) = 0;
};

// "jsf_" and the name with every character but a-z, A-Z and 0-9 as "_".
String make_field_identifier(const String& name);

// Reads the level elements of a step into levels (by their depth, from 1);
// always true.
bool read_toc_levels(const MarkupDocument& doc, int32_t node, ChunkArray<TocLevel>& levels);

class ItemTypeDocument : public PackageDocument {
public:
    ItemTypeDocument();
    ~ItemTypeDocument() override;

    [[nodiscard]] bool load(const String& path);
    void save(const String& path) { PackageDocument::save(path); }

    // ---- paths ----
    int32_t compile_path(const String& text, bool refuse_empty);
    bool select_single_node(
        int32_t root, int32_t context, int32_t& node, const MarkupDocument* other = nullptr);
    bool select_nodes(int32_t root, int32_t context, GrowArray<uint32_t>& nodes,
        const MarkupDocument* other = nullptr);
    bool path_exists(int32_t root, int32_t context, const MarkupDocument* other = nullptr);
    bool select_single_text(
        int32_t root, int32_t context, String& text, const MarkupDocument* other = nullptr);

    // ---- items ----
    bool add_item(const String& id, const String& href, const String& media_type, String* out_id);
    bool set_plain_item_properties(const String& id, const String& href, const String& media_type);
    bool get_item_type_name(const String& id, String& name) const;
    void append_document(int32_t node, const MarkupDocument& other);
    bool detach_children(int32_t node, MarkupDocument* other);

    // ---- editing type and item types ----
    bool read_editing_type(EditingTypeInfo& info);
    bool strip_editing_type();
    bool load_item_types(ChunkArray<ItemTypeRecord>& records);
    bool read_item_type(int32_t node, ItemTypeRecord& record);
    bool defines_item_type(const String& type_name, ItemTypeDocument& package);

    // ---- field values ----
    bool export_item(
        const ItemTypeRecord& record, int32_t data_node, MarkupDocument& data, ItemFieldSink& sink);
    bool import_item(const ItemTypeRecord& record, int32_t data_node, MarkupDocument& data,
        ItemFieldSource* source);
    bool create_item_data(const ItemTypeRecord& record, int32_t data_node, MarkupDocument& data);
    bool export_fields(int32_t definition, int32_t data_node, MarkupDocument& data,
        ItemFieldSink& sink, const String& prefix);
    bool import_fields(int32_t definition, int32_t data_node, MarkupDocument& data,
        ItemFieldSource* source, const String& prefix);
    uint32_t referenced_file_size(
        const String& base, int32_t definition, int32_t data_node, MarkupDocument& data);

    // ---- generated items ----
    bool create_item(const String& id, const ItemTypeRecord& record, ItemTypeDocument& package,
        MarkupDocument& data, String& href, String& out_id);
    bool generate_toc_process(
        const String& item_id, const String& title, const ChunkArray<TocLevel>& levels);
    bool read_item_toc_levels(const String& id, ChunkArray<TocLevel>& levels);

private:
    enum PathSlot {
        PATH_EDITING_TYPE,
        PATH_ITEM_TYPE,
        PATH_TYPE,
        PATH_NAME,
        PATH_VALUE,
        PATH_UI_PLUGIN,
        PATH_PLUGIN,
        PATH_TITLE_FIELD,
        PATH_THUMBNAIL_FIELD,
        PATH_ICON_FIELD,
        PATH_DATE_FIELD,
        PATH_DROP_TARGET,
        PATH_COUNT,
    };
    void compile_paths();
    // The editing-type element when the path selects exactly one.
    bool editing_type_element(int32_t& node);
    // A field's element name and identifier; false when its name or type
    // cannot be read.
    bool read_field(int32_t field, String& name, String& type);
    // Calls on_set with each item-set child of a definition and on_field
    // with each item-field, its name and type, in document order; false as
    // soon as a field's name or type cannot be read or on_field says false.
    template <class OnSet, class OnField>
    bool walk_fields(int32_t definition, OnSet&& on_set, OnField&& on_field);

    MarkupQuery m_query;
    int32_t m_paths[PATH_COUNT] = {};
};

} // namespace quil
