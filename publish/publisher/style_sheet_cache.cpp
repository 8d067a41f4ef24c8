// The publisher's style sheets read once per book (style_sheet_cache.h).
#include "publish/publisher/style_sheet_cache.h"

#include "core/files/path_text.h"
#include "platform/sys/clock_sys.h"
#include "platform/sys/dir_find.h"
#include "platform/sys/file_posix.h"

namespace quil {

namespace {

// Write times are taken from a coarse clock: a file changed again within
// this long can keep its time.
constexpr uint64_t SETTLE_100NS = 2 * 10'000'000ull;

} // namespace

// Times count in steps of 100 ns, so the margin of 20,000,000 is two seconds. A file written at
// second 10 is settled once the clock is past 12; a write time in the future is not settled.
bool StyleSheetCache::settled(uint64_t write_time)
{
    uint64_t now = platform::system_time_100ns();
    return write_time + SETTLE_100NS < now;
}

const StyleSheet* StyleSheetCache::sheet(
    const std::string& path, int32_t default_code_page, int32_t target_code_page)
{
    // Looked at before the read: a change meanwhile shows at the next call.
    platform::FileInfo info;
    if (!platform::file_info(path, info) || info.is_directory)
        return nullptr;
    // The code pages belong to the key because the same file can parse to different rules under
    // other ones.
    const std::tuple<std::string, int32_t, int32_t> key {path, default_code_page, target_code_page};
    auto found = m_sheets.find(key);
    if (found != m_sheets.end() && found->second.size == info.size
        && found->second.write_time == info.write_time)
        return found->second.rules.get();
    auto rules = std::make_unique<StyleSheet>();
    // A file that no longer loads also loses its older entry, so outdated rules are not handed out
    // later.
    if (!rules->load_file(path_from_utf8(path), default_code_page, target_code_page)) {
        m_sheets.erase(key);
        return nullptr;
    }
    if (!settled(info.write_time)) {
        m_sheets.erase(key);
        // Takes the place of the previous unsettled sheet and frees it, which ends any pointer an
        // earlier call returned to that one.
        m_unsettled = std::move(rules);
        return m_unsettled.get();
    }
    Sheet& entry = m_sheets[key];
    entry = {info.size, info.write_time, std::move(rules)};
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
    // An empty choice is stored too, so a folder with no sheet or with several is not searched
    // again while its write time stands.
    if (known && settled(info.write_time))
        m_folders[folder] = {info.write_time, chosen};
    else
        m_folders.erase(folder);
    return chosen;
}

} // namespace quil
