// BuildProcess: the make system of one package. It reads the manifest items
// and process descriptions, creates the plugins they name, asks each plugin
// which files a step reads and writes, orders the steps so that each runs
// after the steps that make its inputs, runs only the steps whose products
// are older than their inputs or whose parameters changed, and remembers the
// parameters of every step that ran in the cache folder's
// build_parameters.xml. The generated files then join the manifest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/containers/chunk_array.h"
#include "core/text/error_state.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "markup/markup_document.h"
#include "markup/markup_query.h"
#include "publish/package/build_plugin.h"
#include "publish/package/xsl_plugin.h"

namespace quil {

class PackageDocument;
class ProgressTask;

enum BuildStatus : int32_t {
    BUILD_ERR_LIST_MEMORY = 14,
    BUILD_ERR_PATH = 24,
    BUILD_WARN_STEP_RAN = 75,
    BUILD_WARN_INFORMATION = 76,
    BUILD_COND_WARNING = 122,
    BUILD_ERR_NO_PLUGIN = 245,
    BUILD_ERR_SEVERAL_NODES = 246,
    BUILD_ERR_STEP_FAILED = 247,
    BUILD_ERR_CHECK_FAILED = 248,
    BUILD_ERR_ONLY_DEPENDENCIES = 249,
    BUILD_ERR_PRODUCED_TWICE = 252,
    BUILD_ERR_UNKNOWN_ID = 253,
    BUILD_ERR_BLOCKED = 254,
    BUILD_ERR_INIT_FAILED = 255,
    BUILD_ERR_ID_TWICE = 256,
    BUILD_ERR_BAD_REFERENCE = 258,
    BUILD_ERR_FILL_IN = 259,
    BUILD_ERR_PATTERN_STARS = 260,
    BUILD_ERR_NO_MATCH = 261,
    BUILD_ERR_PLUGIN_REPORTED = 262,
    // Condition: build_parameters.xml could not be saved, so the next build
    // runs its steps again.
    BUILD_COND_PARAMETERS_NOT_SAVED = 263,
};

enum BuildFileKind : uint32_t {
    BUILD_FILE_PRODUCT = 0,
    BUILD_FILE_PLAIN_ITEM = 1,
    BUILD_FILE_DEPENDENCY = 2,
};

struct BuildFileEntry {
    BuildFileKind kind = BUILD_FILE_PRODUCT;
    int32_t item_element = -1;
    int32_t step_element = -1; // -1 for a plain item
    String id;
    String path;
    String media_type;
};

// The path texts the build queries the package with.
struct PackagePathSet {
    String spine_item_references {u"/package/spine/itemref"};
    String manifest_items {u"/package/manifest/item"};
    String manifest {u"/package/manifest"};
    String href {u"@href"};
    String dependencies {u"dependency|input"};
    String plugin_id {u"@plugin-id"};
    String id {u"@id"};
    String type {u"@type"};
    String media_type {u"@media-type"};
    String idref {u"@idref"};
};

// One element select_items chose.
struct TocSource {
    String id;
    String value;
    int32_t position = -1; // in the spine, -1 when no spine entry names it
};

// The text the "*" of a process pattern captured for an attribute.
struct PatternCapture {
    String name;
    String text;
};

// A code the build recorded, with the texts it names.
struct BuildNotice {
    int32_t code = 0;
    std::u16string first;
    std::u16string second;
};

// The parameters of the steps that ran, kept in build_parameters.xml.
class BuildParameters {
public:
    // A missing or damaged file gives a fresh document.
    void load(const String& path);
    bool stored_step_text(const String& item_id, uint32_t position, String& text) const;
    void store_step(const String& item_id, uint32_t position, const MarkupDocument& source,
        int32_t source_element);
    // Written whole through the save helper; false when it could not be.
    [[nodiscard]] bool save();
    const String& path() const { return m_path; }

private:
    int32_t item_element(const String& item_id) const;

    String m_path;
    MarkupDocument m_document;
    int32_t m_root = -1;
    std::unordered_map<std::u16string, int32_t> m_items;
};

class BuildProcess : public BuildReporter {
public:
    BuildProcess();
    ~BuildProcess() override;
    BuildProcess(const BuildProcess&) = delete;
    BuildProcess& operator=(const BuildProcess&) = delete;

    ErrorState& status() { return m_status; }
    const ErrorState& status() const { return m_status; }
    // Every code recorded since load, with its texts, in order.
    const std::vector<BuildNotice>& notices() const { return m_notices; }

    [[nodiscard]] bool load(
        PackageDocument& package, const PackagePathSet& paths, const String& package_path);
    [[nodiscard]] bool collect_files();
    void clean();
    void set_progress(ProgressTask* task);
    [[nodiscard]] bool run();

    // ---- the generated files ----
    bool find_product(const String& id, String& path, String& media_type) const;
    bool product_at(uint32_t n, String& id, String& path, String& media_type) const;
    uint32_t product_count() const;
    // Every stylesheet file the transforms used carried a valid checksum
    // marker (and they used at least one).
    bool stylesheets_verified() const
    {
        return m_xsl_plugin && m_xsl_plugin->used_stylesheet_file()
            && m_xsl_plugin->all_stylesheets_verified();
    }

    // ---- paths ----
    void cache_folder(String& path);
    void parameters_path(String& path);

    // ---- for plugins ----
    // The package being built (its settings); null before load.
    PackageDocument* package() const { return m_package; }
    bool select_items(const String& path, const String* value_path, ChunkArray<TocSource>& list);

    // ---- the reporter of every plugin ----
    void report(
        BuildPlugin* plugin, const BuildStep* step, int32_t kind, const String& message) override;
    bool progress(BuildPlugin* plugin, const BuildStep& step, uint32_t done) override;
    void set_work(
        BuildPlugin* plugin, const BuildStep& step, uint32_t total, uint32_t weight) override;

    // ---- step documents ----
    bool resolve_process_chain(int32_t element, std::vector<int32_t>& leaves, bool first_only);
    bool capture_pattern(int32_t item, const String& name, String& captured);
    bool build_step_document(int32_t item, MarkupDocument& document, bool resolve_idrefs);
    bool instantiate_step(int32_t item, int32_t leaf, MarkupDocument& document,
        const PatternCapture* captures, uint32_t capture_count);
    bool substitute_captures(
        const String& name, const String& text, MarkupDocument& document, int32_t step_element);
    bool resolve_previous_output(
        int32_t step_element, MarkupDocument& document, const BuildFileEntry* previous);

    // ---- what the build holds (for tests and the package document) ----
    const ChunkArray<BuildFileEntry>& files() const { return m_files; }
    struct StepRef {
        int32_t item_element;
        int32_t step_element;
    };
    const std::vector<StepRef>& steps() const { return m_steps; }
    bool is_out_of_date(int32_t item_element, int32_t step_element);

private:
    struct Paths {
        int32_t spine_item_references = -1, manifest_items = -1, manifest = -1, href = -1;
        int32_t dependencies = -1, plugin_id = -1, id = -1, type = -1, media_type = -1;
        int32_t idref = -1, process_description = -1, chain = -1, attributes = -1;
    };
    struct Plugin {
        std::unique_ptr<BuildPlugin> plugin;
        String id;
    };

    void record(int32_t code, const String& first = String(), const String& second = String());
    // The text of the one node a compiled path selects from node in doc;
    // false (246 when several) when it does not select exactly one.
    bool single_value(int32_t root, const MarkupDocument& doc, int32_t node, String& value);
    bool select(int32_t root, const MarkupDocument& doc, int32_t node, GrowArray<uint32_t>& out);
    bool register_id(const String& id, int32_t element);
    bool load_plugins(int32_t element);
    bool ensure_plugin(int32_t element);
    BuildPlugin* plugin_named(const String& id);
    bool check_item_steps(int32_t item, ChunkArray<BuildFileEntry>& list);
    // A product path resolved against the package, when it lies inside the
    // package's folder or its cache folder.
    bool product_path_inside(const String& path);
    bool order_steps();
    // The path of the entry's file (resolved against the package folder);
    // false when it has none.
    bool entry_file_path(const BuildFileEntry& entry, String& path) const;
    String resolved(const String& path) const;
    const BuildFileEntry* single_product(int32_t item_element, int32_t step_element) const;
    int32_t step_number(int32_t item_element, int32_t step_element) const;
    bool run_pass(BuildParameters& parameters, bool estimate);
    // A product written in the same clock tick as an input it read (file
    // times are as coarse as the kernel's tick) would count as out of date
    // on the next build: a step that ran leaves its products newer.
    void stamp_after_inputs(int32_t item_element, int32_t step_element);

    ErrorState m_status;
    std::vector<BuildNotice> m_notices;
    PackageDocument* m_package = nullptr;
    String m_package_path;
    String m_cache_folder;
    // The package's folder and its cache folder, where products may lie.
    std::vector<std::u16string> m_inside_folders;
    ChunkArray<BuildFileEntry> m_files;
    std::vector<StepRef> m_steps;
    std::vector<std::u16string> m_path_set;
    std::unordered_map<std::u16string, uint32_t> m_path_index;
    std::unordered_map<std::u16string, uint32_t> m_file_ids;
    std::unordered_map<std::u16string, int32_t> m_element_ids;
    std::unordered_map<uint64_t, uint32_t> m_step_keys;
    std::vector<std::pair<uint32_t, uint32_t>> m_step_ranges;
    std::vector<int32_t> m_entry_files; // path index of each entry, -1 none
    MarkupQuery m_query;
    Paths m_paths;
    PackagePathSet m_path_texts;
    std::vector<Plugin> m_plugins;
    XslPlugin* m_xsl_plugin = nullptr; // owned through the registry
    StylesheetIncludes m_includes;
    bool m_failed = false;
    ProgressTask* m_parent_task = nullptr;
    std::vector<ProgressTask*> m_step_tasks;
    ProgressTask* m_current_task = nullptr;
};

} // namespace quil
