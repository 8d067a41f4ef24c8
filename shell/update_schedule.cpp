// The news schedule's record in the registry.
#include "shell/update_schedule.h"

#include "platform/loop/messages.h"
#include "platform/sys/registry_store.h"
#include "platform/ui/ipc.h"

namespace quil {

using namespace platform;

namespace {

// Keeps the news schedule as three 32-bit values under one registry key of the current user. The
// setters open the key for writing, store their values and then message the notifier's window,
// which must come last because the message carries no data. The getters open the key again on each
// call, so nothing is cached here, and turn a failed read into 0 or -1.
constexpr char VALUE_LAST_UPDATE[] = "LastUpdate";
constexpr char VALUE_UPDATE_DAYS[] = "UpdateDays";
constexpr char VALUE_UPDATE_TIME[] = "UpdateTime";
// What the notifier is sent when the schedule changed.
constexpr uint32_t NOTIFIER_SCHEDULE_CHANGED = WM_APP + 1;

void tell_notifier()
{
    // The answer is required by the call but not used; without a notifier window nothing is sent.
    intptr_t answer = 0;
    if (ipc_find_window(NOTIFIER_WINDOW_CLASS))
        (void)ipc_send_message(NOTIFIER_WINDOW_CLASS, NOTIFIER_SCHEDULE_CHANGED, 0, 0, answer);
}

// The key is the registration's: it is opened for writing only when it is there.
bool open_reader_key(RegistryKey& key)
{
    return registry_key_exists(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY)
        && registry_open_key(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY, true, key);
}

bool write_dword(const RegistryKey& key, const char* name, uint32_t value)
{
    // Lowest byte first, the order read_dword puts together again: 540 (09:00) is 0x21C and is
    // stored as 1C 02 00 00.
    uint8_t bytes[4]
        = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return registry_write_value(key, name, REG_TYPE_DWORD, bytes, 4);
}

// False when the key or value is missing or not a 32-bit number.
bool read_dword(const char* name, uint32_t& out)
{
    RegistryKey key;
    RegistryValue value;
    if (!registry_open_key(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY, false, key)
        || !registry_read_value(key, name, value) || value.type != REG_TYPE_DWORD
        || value.data.size() != 4)
        return false;
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    out = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 | uint32_t(value.data[2]) << 16
        | uint32_t(value.data[3]) << 24;
    return true;
}

} // namespace

bool set_update_schedule(uint32_t days, uint32_t minutes)
{
    RegistryKey key;
    if (!open_reader_key(key))
        return false;
    // The time goes first and a failure there skips the days. If only the days fail, the new time
    // stays stored, so the notifier is told whatever the result.
    const bool done
        = write_dword(key, VALUE_UPDATE_TIME, minutes) && write_dword(key, VALUE_UPDATE_DAYS, days);
    tell_notifier();
    return done;
}

uint32_t update_days()
{
    uint32_t days = 0;
    return read_dword(VALUE_UPDATE_DAYS, days) ? days : 0;
}

int32_t update_time()
{
    uint32_t minutes = 0;
    // 0 is a real time, midnight, so a missing value needs -1.
    return read_dword(VALUE_UPDATE_TIME, minutes) ? int32_t(minutes) : -1;
}

bool set_last_update(int32_t minutes)
{
    RegistryKey key;
    if (!open_reader_key(key))
        return false;
    // -1 is never stored as a number: with the value deleted, last_update finds nothing and gives
    // -1 by itself.
    const bool done = minutes == -1 ? registry_delete_value(key, VALUE_LAST_UPDATE)
                                    : write_dword(key, VALUE_LAST_UPDATE, uint32_t(minutes));
    tell_notifier();
    return done;
}

int32_t last_update()
{
    uint32_t minutes = 0;
    return read_dword(VALUE_LAST_UPDATE, minutes) ? int32_t(minutes) : -1;
}

} // namespace quil
