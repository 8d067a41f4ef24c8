// The "toc" plugin: writes the package's table of contents as XML, one
// entry per project item and, with extraction levels, one per heading of
// each content document, nested by level. Headings get "qst_toc_" anchors
// written back into their documents; the transform that follows the step
// turns the file into the contents page.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "publish/package/build_plugin.h"
#include "publish/package/build_process.h"
#include "publish/package/item_type_document.h"

namespace quil {

// Source kinds in a TocSource's position field once gathered.
inline constexpr int32_t TOC_SOURCE_DOCUMENT = 0;
inline constexpr int32_t TOC_SOURCE_PROJECT_ITEM = 1;

class XmlMakeTocPlugin : public BuildPlugin {
public:
    bool check(BuildStep& step, ChunkArray<BuildFileEntry>& files) override;
    bool run(BuildStep& step) override;
    void set_reporter(BuildReporter* reporter) override
    {
        m_reporter = reporter ? reporter : &m_own_sink;
    }

    bool gather_sources(BuildStep& step, String& file_path, String& step_id,
        ChunkArray<TocSource>& sources, ChunkArray<TocLevel>& levels);
    bool item_entry(
        BuildStep& step, const TocSource& source, const String& path, MarkupDocument& scratch);
    bool heading_entries(BuildStep& step, const TocSource& source, const String& path,
        const ChunkArray<TocLevel>& levels, MarkupDocument& toc);

private:
    void log_file(BuildStep& step, const String& path, int32_t which);

    NullBuildSink m_own_sink;
    BuildReporter* m_reporter = &m_own_sink;
};

} // namespace quil
