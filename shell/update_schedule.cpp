// The news schedule's record in the registry.
#include "shell/update_schedule.h"

#include "platform/loop/messages.h"
#include "platform/sys/registry_store.h"
#include "platform/ui/ipc.h"

namespace quil {

using namespace platform;

namespace {

constexpr char VALUE_LAST_UPDATE[] = "LastUpdate";
// What the notifier is sent when the schedule changed.
constexpr uint32_t NOTIFIER_SCHEDULE_CHANGED = WM_APP + 1;

void tell_notifier()
{
    intptr_t answer = 0;
    if (ipc_find_window(NOTIFIER_WINDOW_CLASS))
        (void)ipc_send_message(NOTIFIER_WINDOW_CLASS, NOTIFIER_SCHEDULE_CHANGED, 0, 0, answer);
}

} // namespace

bool set_last_update(int32_t minutes)
{
    RegistryKey key;
    // The key is the registration's: it is opened for writing only when it is there.
    if (!registry_key_exists(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY)
        || !registry_open_key(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY, true, key))
        return false;
    bool done;
    if (minutes == -1) {
        done = registry_delete_value(key, VALUE_LAST_UPDATE);
    } else {
        uint32_t value = uint32_t(minutes);
        uint8_t bytes[4]
            = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        done = registry_write_value(key, VALUE_LAST_UPDATE, REG_TYPE_DWORD, bytes, 4);
    }
    tell_notifier();
    return done;
}

int32_t last_update()
{
    RegistryKey key;
    RegistryValue value;
    if (!registry_open_key(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY, false, key)
        || !registry_read_value(key, VALUE_LAST_UPDATE, value) || value.type != REG_TYPE_DWORD
        || value.data.size() != 4)
        return -1;
    return int32_t(uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8
        | uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24);
}

} // namespace quil
