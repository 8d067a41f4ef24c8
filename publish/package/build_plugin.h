// The contract between a package's build process and the plugins that carry
// out its steps: BuildPlugin (check, prepare and run one step), BuildReporter
// (messages, progress and the work of a step, the other way), BuildStep (what
// a plugin is handed for one step), the plugins' creation by plugin id, and
// the two trivial implementations NullPlugin and NullBuildSink.
#pragma once

#include <cstdint>
#include <memory>

#include "core/containers/chunk_array.h"
#include "core/text/string.h"

namespace quil {

class BuildProcess;
class MarkupDocument;
struct BuildFileEntry;

// Report kinds.
enum BuildReportKind : int32_t {
    REPORT_INFORMATION = 0,
    REPORT_WARNING = 1,
    REPORT_ERROR = 2,
};

struct BuildStep {
    MarkupDocument* step_document = nullptr;
    int32_t step_element = -1;
    String package_path; // relative paths of the step resolve against its folder
    String cache_folder;
    BuildProcess* owner = nullptr;
};

class BuildPlugin;

class BuildReporter {
public:
    virtual ~BuildReporter() = default;
    virtual void report(
        BuildPlugin* plugin, const BuildStep* step, int32_t kind, const String& message)
        = 0;
    // False asks the plugin to stop (the user cancelled).
    virtual bool progress(BuildPlugin* plugin, const BuildStep& step, uint32_t done) = 0;
    virtual void set_work(
        BuildPlugin* plugin, const BuildStep& step, uint32_t total, uint32_t weight)
        = 0;
};

class BuildPlugin {
public:
    virtual ~BuildPlugin() = default;
    virtual bool init() { return true; }
    virtual bool release() { return true; }
    // Appends a product for each file the step writes and a dependency for
    // each file it reads; false when the step cannot be built.
    virtual bool check(BuildStep& step, ChunkArray<BuildFileEntry>& files) = 0;
    virtual void prepare(BuildStep& step) { (void)step; }
    virtual bool run(BuildStep& step) = 0;
    virtual void set_reporter(BuildReporter* reporter) = 0;
};

// The plugin of the "cmd:" ids: its work always fails.
class NullPlugin : public BuildPlugin {
public:
    bool check(BuildStep&, ChunkArray<BuildFileEntry>&) override { return false; }
    bool run(BuildStep&) override { return false; }
    void set_reporter(BuildReporter*) override { }
};

// A reporter that ignores everything and never asks to stop.
class NullBuildSink : public BuildReporter {
public:
    void report(BuildPlugin*, const BuildStep*, int32_t, const String&) override { }
    bool progress(BuildPlugin*, const BuildStep&, uint32_t) override { return true; }
    void set_work(BuildPlugin*, const BuildStep&, uint32_t, uint32_t) override { }
};

// The text a plugin reports about a file: which 1 "Loading file: %1", 2
// "Saving file: %1", 3 "Saved file: %1", any other "Loaded file: %1".
String build_file_message(const String& path, int32_t which);

// The plugin for a plugin id (compared without case); null for an id no
// plugin carries out.
std::unique_ptr<BuildPlugin> create_build_plugin(const String& plugin_id);

// Tests only: plugins of their own, asked before the built-in table (null
// from the hook falls through to it). Null removes the hook.
using BuildPluginHook = std::unique_ptr<BuildPlugin> (*)(const String& plugin_id);
void set_build_plugin_hook(BuildPluginHook hook);

} // namespace quil
