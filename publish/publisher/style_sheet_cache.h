// The style sheets the sources of one book link, read and parsed once per
// publisher: the pages of a book link the same few sheets, and a source
// compiler (one per source) would read each of them again. A sheet is read
// again when its file's size or write time has changed, and a folder's
// "*.css" choice when the folder's write time has; a file or folder written
// in the last seconds is read every time, as a change within its clock's
// step would not show. Owned by the publisher; used on its thread.
//
//   if (const StyleSheet* sheet = cache.sheet(path, code_page, target))
//       cascade.append_rules(*sheet);
#pragma once

#include "markup/style_sheet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace quil {

class StyleSheetCache {
public:
    // The sheet of the file read as StyleSheet::load_file reads it; null
    // when the file cannot be read (the caller reads it itself for the
    // error). The sheet stays valid until the next call.
    const StyleSheet* sheet(
        const std::string& path, int32_t default_code_page, int32_t target_code_page);
    // The one "*.css" file of a folder (its path), empty when the folder
    // holds none or more than one.
    std::string only_style_sheet(const std::string& folder);

private:
    // Written long enough ago that a change would show in its write time.
    static bool settled(uint64_t write_time);

    struct Sheet {
        uint64_t size = 0;
        uint64_t write_time = 0;
        std::unique_ptr<StyleSheet> rules;
    };
    struct Folder {
        uint64_t write_time = 0;
        std::string chosen;
    };
    std::map<std::tuple<std::string, int32_t, int32_t>, Sheet> m_sheets;
    std::map<std::string, Folder> m_folders;
    std::unique_ptr<StyleSheet> m_unsettled; // the last sheet read but not kept
};

} // namespace quil
