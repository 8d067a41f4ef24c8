// Window messages between processes of one user: a window published under
// its class name can be found, sent WM_COPYDATA records and sent or posted
// messages by another process, as a window found by class would be.
//
// Each published class is a Unix socket in the user's runtime folder
// ($XDG_RUNTIME_DIR, else a folder of the user's own under /tmp), named
// after the class, mode 0600; both ends check that the other runs as the
// same user (SO_PEERCRED). Beside it a lock file is held by the process that
// claimed the class, for that process's life, so that of two starts at the
// same moment only one becomes the first: the other finds the class claimed
// and waits for the window to appear.
//
// Requests are small records in a fixed little-endian layout; a WM_COPYDATA
// record carries its byte count and is read exactly that far, and no longer
// than IPC_MAX_DATA. The receiving side delivers each request to the window
// on the window's own thread (send_message, or post_message for posted
// ones) and answers with the result.
//
// Typical use, the first instance:
//     InstanceClaim claim;
//     if (claim.claim("QuilDesktopReader") == IpcResult::OK) ... build the window
//     claim.publish(window);            // from now on others find it
// and a later start:
//     intptr_t result;
//     ipc_send_copy_data("QuilDesktopReader", mode, bytes, size, result);
#pragma once

#include "platform/loop/window.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quil::platform {

// The most data one WM_COPYDATA record may carry.
constexpr uint32_t IPC_MAX_DATA = 1u << 20;

enum class IpcResult {
    OK,
    NO_WINDOW, // nothing is published under the class
    CLAIMED, // another process holds the class
    REFUSED, // the other end runs as another user, or answered with a refusal
    MALFORMED, // a record that is cut short, too long or not of this protocol
    TOO_LONG, // data over IPC_MAX_DATA
    FAILED, // the runtime folder, socket or lock could not be made or used
};

// What a WM_COPYDATA message carries in lparam.
struct CopyDataStruct {
    uintptr_t dw_data = 0;
    uint32_t cb_data = 0;
    const void* lp_data = nullptr;
};

// A class claimed by this process and, once published, its window.
class InstanceClaim {
public:
    InstanceClaim();
    // Withdraws the window and gives up the claim.
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // OK when this process now holds the class; CLAIMED when another one
    // does (it may not have published its window yet).
    IpcResult claim(const char* class_name);
    // Which messages other processes may send or post to the window
    // (WM_COPYDATA has its own path and is always taken).
    using RemoteMessageFilter = bool (*)(uint32_t message, uintptr_t wparam);
    // Starts answering requests for the class with window (a window of this
    // process); the class must be claimed. Without a filter every message is
    // taken.
    IpcResult publish(WindowHandle window, RemoteMessageFilter filter = nullptr);
    // Stops answering and gives up the claim.
    void withdraw();
    bool claimed() const;

    // Process-wide: while a save is in progress here, another process that
    // ends this one waits instead of forcing it (see kill_running_instance).
    static void saving_started();
    static void saving_ended();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Marks a save in progress for its scope.
class SavingScope {
public:
    SavingScope() { InstanceClaim::saving_started(); }
    ~SavingScope() { InstanceClaim::saving_ended(); }
    SavingScope(const SavingScope&) = delete;
    SavingScope& operator=(const SavingScope&) = delete;
};

// Whether a window is published under the class (FindWindow by class).
bool ipc_find_window(const char* class_name);
// WM_COPYDATA with the record, answered synchronously; result is the
// window procedure's answer.
IpcResult ipc_send_copy_data(
    const char* class_name, uintptr_t dw_data, const void* data, uint32_t size, intptr_t& result);
// A message sent (answered when the window procedure returns) or posted
// (answered once queued). lparam travels as a number: messages whose lparam
// points at memory cannot cross processes (WM_COPYDATA has its own call).
IpcResult ipc_send_message(
    const char* class_name, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result);
IpcResult ipc_post_message(
    const char* class_name, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The process behind the published window: its id (0 when none answers)
// and whether it is saving.
struct IpcPeer {
    int32_t process_id = 0;
    bool saving = false;
};
IpcResult ipc_query_window(const char* class_name, IpcPeer& out);

// Asks the process behind the window to end with a posted message, then
// waits for it: when the window is still there after first_wait_ms and the
// process has not ended after grace_ms more, the process is ended by force,
// but never while it says it is saving (it is waited for instead, up to
// saving_wait_ms). True when no window of the class is left.
struct KillTiming {
    uint32_t first_wait_ms = 1000;
    uint32_t grace_ms = 5000;
    uint32_t saving_wait_ms = 60000;
};
bool ipc_end_window_process(const char* class_name, uint32_t message, uintptr_t wparam,
    intptr_t lparam, const KillTiming& timing);

// The socket path of a class ("" when the runtime folder cannot be used).
std::string ipc_socket_path(const char* class_name);

// Tests: the user id seen for a peer passes through this first (to forge a
// peer of another user); null restores the real one.
using PeerUidFilter = uint32_t (*)(uint32_t uid);
void set_ipc_peer_uid_filter(PeerUidFilter filter);

} // namespace quil::platform
