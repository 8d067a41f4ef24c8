// The news schedule's record in the reader's own registry key (current
// user, "SOFTWARE\QuillStone\Quillstone Reader"): the days and time of
// the news update, which the options and the registration set, and the time
// of the last news update, which the start of "/updatenews" records; the
// tray notifier reads them to plan the next one. The notifier, when one runs, is told
// of every change. The key must exist already (the registration makes it).
#pragma once

#include <cstdint>

namespace quil {

inline constexpr char READER_REGISTRY_KEY[] = "SOFTWARE\\QuillStone\\Quillstone Reader";
inline constexpr char NOTIFIER_WINDOW_CLASS[] = "QuillstoneNotificationWindowClass";

// Days: bit 1 Sunday to bit 64 Saturday; minutes after midnight. Whether
// both values were written.
bool set_update_schedule(uint32_t days, uint32_t minutes);
// 0 when missing or not a 32-bit number.
uint32_t update_days();
// -1 when missing or not a 32-bit number.
int32_t update_time();

// Minutes since 1970-01-01 UTC; -1 deletes the record. Whether the write
// (or the deletion) succeeded.
bool set_last_update(int32_t minutes);
// The record; -1 when it is missing or not a 32-bit number.
int32_t last_update();

} // namespace quil
