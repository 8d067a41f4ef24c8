// Books from one HTML file or from HTML text in memory: the route of every
// import that is not a package. The job is a publisher with the settings of
// the build; the free operations make one for a single build. Everything
// runs on the caller's thread.
//
//   HtmlBuildJob job;
//   job.compression = 1;
//   bool written = job.build_html(source, output, progress);
//   build_html_file(source, output, 2, 2, false, true, false, nullptr, false);
#pragma once

#include "core/text/string.h"
#include "publish/publisher/publisher.h"

#include <cstdint>

namespace quil {

class ProgressTask;

// The builder option an importer's build sets.
constexpr uint32_t BUILDER_OPTION_IMPORT = 2;

class HtmlBuildJob : public Publisher {
public:
    HtmlBuildJob();
    ~HtmlBuildJob();

    // True when the e-book was written.
    bool build_html(const String& source, const String& output, ProgressTask* progress);
    bool build_html_text(const String& html, const String& output);

    String title; // empty: the document's own, else the file's name
    int32_t compression = 2;
    int32_t content_type = 2;
    bool leave_media_out = false;
    bool split_media = true;
    bool lowest_version = false;
    const String* database_name = nullptr;
    bool importer_flag = false;

private:
    void set_import_option();
    // Reset, options, index, title and metadata for a text in code page
    // code_page; fallback is the title when the document names none.
    bool begin_build(String& text, int32_t code_page, const String& fallback);
};

bool build_html_file(const String& source, const String& output, int32_t compression,
    int32_t content_type, bool leave_media_out, bool split_media, bool lowest_version,
    const String* database_name, bool importer_flag);
bool build_html_text(const String& html, const String& output, int32_t compression,
    int32_t content_type, bool leave_media_out, bool split_media, bool lowest_version,
    const String* database_name, bool importer_flag);

} // namespace quil
