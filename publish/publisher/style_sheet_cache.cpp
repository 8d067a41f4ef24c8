// The publisher's style sheets read once per book (style_sheet_cache.h).
#include "publish/publisher/style_sheet_cache.h"

#include "core/files/path_text.h"
#include "platform/sys/dir_find.h"
#include "platform/sys/file_posix.h"

namespace quil {

const StyleSheet* StyleSheetCache::sheet(
    const std::string& path, int32_t default_code_page, int32_t target_code_page)
{
    platform::FileInfo info;
    if (!platform::file_info(path, info) || info.is_directory)
        return nullptr;
    Sheet& entry = m_sheets[{path, default_code_page, target_code_page}];
    if (entry.rules && entry.size == info.size && entry.write_time == info.write_time)
        return entry.rules.get();
    auto rules = std::make_unique<StyleSheet>();
    if (!rules->load_file(path_from_utf8(path), default_code_page, target_code_page)) {
        m_sheets.erase({path, default_code_page, target_code_page});
        return nullptr;
    }
    entry.size = info.size;
    entry.write_time = info.write_time;
    entry.rules = std::move(rules);
    return entry.rules.get();
}

std::string StyleSheetCache::only_style_sheet(const std::string& folder)
{
    platform::FileInfo info;
    bool known = platform::file_info(folder, info);
    auto found = m_folders.find(folder);
    if (known && found != m_folders.end() && found->second.write_time == info.write_time)
        return found->second.chosen;
    platform::DirSearch search;
    platform::DirEntry entry;
    std::string chosen;
    int count = 0;
    for (bool more = search.first(folder + "*.css", entry); more; more = search.next(entry))
        if (!entry.is_directory && ++count == 1)
            chosen = folder + entry.name;
    if (count != 1)
        chosen.clear();
    if (known)
        m_folders[folder] = {info.write_time, chosen};
    return chosen;
}

} // namespace quil
