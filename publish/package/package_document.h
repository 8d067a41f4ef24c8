// PackageDocument: an OEB 1.0 package (.opf) held as the program's own markup
// document, with the node indexes of its sections, an index from manifest
// ids to their item elements, and the reads and edits of the manifest, the
// spine, the metadata, the guide and the output settings that steer
// publishing. Every operation is an edit of, or a query on, the one node
// tree; nothing reaches the disk until save.
//
// Node arguments and results are node indexes (-1 none); a section index of
// 0 means the package has no such section. Item and reference hrefs are kept
// percent-encoded in the tree and handed out decoded; names of elements and
// attributes compare without case, manifest ids bytewise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/containers/chunk_array.h"
#include "core/containers/sorted_index.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "markup/markup_document.h"

namespace quil {

// Package status codes.
enum PackageStatus : int32_t {
    PACKAGE_COND_UNKNOWN_OUTPUT = 62, // condition: an output content type the table lacks
    PACKAGE_ERR_NO_MANIFEST = 169,
    PACKAGE_ERR_NO_SPINE = 170,
    PACKAGE_ERR_NO_DC_METADATA = 171,
    PACKAGE_ERR_SPINE_UNRESOLVED = 172,
    // A destdir, special child or item path that would leave the package's
    // folder (absolute, or with a ".." step).
    PACKAGE_ERR_PATH_OUTSIDE = 173,
};

// Output kinds read_output_settings derives from the output's content type.
enum PackageOutputKind : int32_t {
    OUTPUT_NONE = -1,
    OUTPUT_OEB_BOOK = 2,
    OUTPUT_AUDIO = 4,
    OUTPUT_VORAZOZA_GAME = 101,
    OUTPUT_GAME = 102,
    OUTPUT_SUBSCRIPTION = 257,
    OUTPUT_IMAGE = 513,
    OUTPUT_WORD = 514,
    OUTPUT_EXCEL = 515,
    OUTPUT_POWERPOINT = 516,
    OUTPUT_PLAIN_TEXT = 517,
    OUTPUT_HTML = 518,
};

struct AudioOutputSettings {
    uint8_t ogg_pass_through = 0;
    int32_t max_channels = 2;
    int32_t max_frequency = -1; // Hz, -1 = no limit
    int32_t max_bit_rate = -1; // -1 = no limit
};

// One entry of the lists the package hands to the publisher: the package
// fills the item path, the folder and the flag, the publisher the rest.
struct PackageItem {
    String item_path;
    String folder;
    String target_folder;
    String full_path;
    String relative_path; // relative to the package, "/" separators
    uint8_t independent = 0;
};

// Entry i in slot i + 1; error 14 and the scratch slot when it cannot grow.
class PackageItemList : public GrowArray<PackageItem> { };

struct AudioTrack {
    String path;
    String title;
};

class PackageDocument : public MarkupDocument {
public:
    PackageDocument();
    ~PackageDocument() override;

    // ---- lifecycle ----
    // Empties the document and the indexes; the package file path stays.
    void reset();
    [[nodiscard]] bool create_empty();
    [[nodiscard]] bool load(const String& path);
    // Serialised in the package code page; errors on the document.
    void save(const String& path);
    bool locate_sections();
    [[nodiscard]] bool index_manifest();

    // ---- manifest ----
    int32_t find_item_node(const String& id) const;
    bool item_id(int32_t node, String& id) const;
    bool item_idref(int32_t node, String& idref) const;
    int32_t add_manifest_item(const String& id, const String& href, const String& media_type);
    bool remove_manifest_item(const String& id);
    bool set_item_properties(int32_t node, const String& href, const String& media_type,
        const String& title, const String& plugin_id, const String& stylesheet,
        const String& output);
    int32_t find_item_by_type(const String& type, String& media_type, String& href) const;
    bool is_typed_item(int32_t node) const;
    void remove_element(int32_t node);
    virtual bool get_manifest_item(int32_t index, String& id, String& href, String& media_type);
    virtual bool find_manifest_item(const String& id, String& href, String& media_type);
    virtual uint32_t list_media_items();

    // ---- spine ----
    uint32_t spine_item_count() const;
    bool next_spine_item(int32_t& cursor, String& href, String& media_type, String* idref);
    bool add_spine_ref(const String& idref, int32_t position);
    bool add_spine_ref_for_item(int32_t node, int32_t position);
    bool remove_spine_ref(const String& idref);
    bool move_spine_ref(const String& idref, const String* other);
    bool move_into_spine(int32_t node, int32_t position);
    void add_missing_spine_refs();
    bool verify_spine();

    // ---- metadata ----
    int32_t ensure_metadata_section(bool extension);
    uint32_t dc_field_count() const;
    bool get_dc_field(uint32_t index, String& name, String& value) const;
    bool get_metadata_value(const String& name, String& value, const String* selector = nullptr,
        const String& selector_value = String()) const;
    bool set_metadata_value(const String& name, const String& value,
        const String* selector = nullptr, const String& selector_value = String());
    bool remove_metadata(const String& name, const String* selector = nullptr,
        const String& selector_value = String());
    bool get_metadata_attribute(const String& name, const String& attribute, String& value) const;
    bool set_metadata_attribute(const String& name, const String& attribute, const String& value);
    bool remove_metadata_attribute(const String& name, const String& attribute);

    // ---- guide ----
    uint32_t reference_count() const;
    bool get_reference(
        uint32_t index, String& title, String& href, String& type, String& onclick) const;
    bool find_reference(
        const String& type, uint32_t n, String& title, String& href, String& onclick) const;
    bool add_reference(
        const String& title, const String& href, const String& type, const String& onclick);
    bool set_reference(const String& type, const String& title, const String& href,
        const String& onclick, uint32_t n);
    bool remove_reference(uint32_t index);
    bool remove_reference_by_type(const String& type, uint32_t n);

    // ---- output ----
    void read_output_settings(bool* asp_as_binary, bool* keep_item_folders, int32_t* output_kind,
        AudioOutputSettings* audio);
    int32_t output_code_page() const;

    // ---- lists for the publisher ----
    void collect_special_children(PackageItemList& items, bool keep_extension);
    void collect_asp_items(StringArray& list);
    uint32_t collect_resource_items(StringArray& paths, StringArray& media_types);
    bool collect_audio_tracks(ChunkArray<AudioTrack>& tracks);

    // ---- state ----
    const String& package_path() const { return m_package_path; }
    int32_t package_code_page() const { return m_code_page; }
    int32_t manifest_element() const { return m_manifest; }
    int32_t spine_element() const { return m_spine; }
    int32_t metadata_element() const { return m_metadata; }
    int32_t dc_metadata_element() const { return m_dc_metadata; }
    int32_t x_metadata_element() const { return m_x_metadata; }
    int32_t guide_element() const { return m_guide; }
    int32_t tours_element() const { return m_tours; }
    int32_t package_element() const { return m_package; }
    uint32_t live_item_count() const { return m_live_items; }
    uint32_t next_item_number() const { return m_next_item; }

protected:
    // A new element appended to parent, written with an end tag (or in
    // empty-element form); -1 when it cannot be added.
    int32_t add_child_element(int32_t parent, const String& name, bool end_tag);
    // The n-th element child of parent named name (case folded), -1 when none.
    int32_t nth_child(int32_t parent, const char16_t* name, uint32_t n) const;
    // The raw value of an attribute; false when absent.
    bool raw_attribute(int32_t node, const char16_t* name, String& out) const;
    bool decoded_attribute(int32_t node, const char16_t* name, String& out) const;
    bool is_element(int32_t node) const;
    bool element_named(int32_t node, const char16_t* name) const;

private:
    // The id as a key of the id index.
    std::string id_key(const String& id) const;
    // The id index holds key with node (-1: a free id).
    void enter_id(const std::string& key, int32_t node);
    int32_t indexed_node(const std::string& key) const;
    int32_t metadata_field(const String& name, const String* selector, const String& selector_value,
        bool decode_selector) const;
    int32_t reference_of_type(const String& type, uint32_t n) const;
    bool read_reference(
        int32_t node, String& title, String& href, String& type, String& onclick) const;
    // An item's href as the path of a file in the package's folder; false
    // (error 173 for one that leaves the folder) when it names none.
    bool item_file(const String& href, String& path);

    int32_t m_manifest = 0;
    int32_t m_spine = 0;
    String m_package_path;
    int32_t m_code_page = -1;
    int32_t m_metadata = 0;
    int32_t m_dc_metadata = 0;
    int32_t m_x_metadata = 0;
    int32_t m_guide = 0;
    int32_t m_tours = 0;
    int32_t m_package = 0;
    ByteStringMap m_ids;
    // The ids in the order they were entered, for reusing free ones.
    std::vector<std::string> m_id_order;
    uint32_t m_live_items = 0;
    uint32_t m_next_item = 1;
    int32_t m_media_cursor = -1;
    uint32_t m_media_position = 0;
    int32_t m_media_node = -1;
};

// Percent-encoded and decoded hrefs.
String percent_encoded(const String& href);
String percent_decoded(const String& href);

// True when a folder or item path named by a package stays inside the
// package's folder: not absolute and without a ".." step.
bool package_path_stays_inside(const String& path);

} // namespace quil
