// The start-up sequence: switches, the single instance and the hand-over.
#include "shell/reader_main.h"

#include "core/files/file_utils.h"
#include "core/files/temp_files.h"
#include "core/thread/locks.h"
#include "platform/loop/messages.h"
#include "resources/string_ids.h"
#include "shell/command_line.h"
#include "shell/main_window_protocol.h"

#include <chrono>

namespace quil {

namespace {

constexpr uint32_t CLAIMED_POLL_MS = 50;

// Runs the instance; true when its window was made.
bool run_first_instance(
    const StartCommand& command, const StartUp& start, platform::InstanceClaim& claim)
{
    if (start.shell)
        start.shell->register_shell_integration(true);
    // Leftovers of an earlier run, in the user's own temporary folder. Only
    // the first instance clears them, once: a later view, or a start that
    // hands over, may meet files the running reader still uses.
    (void)delete_temp_files(); // a file that stays is cleared at a later start
    if (!start.make_frame)
        return false;
    std::unique_ptr<ApplicationFrame> frame = start.make_frame();
    if (!frame)
        return false;
    frame->set_start_mode(command.mode, command.argument);
    bool created = frame->create_window();
    if (created) {
        // Without a claim (no runtime folder) the reader still runs, only
        // unreachable for later starts.
        if (claim.claimed())
            (void)claim.publish(frame->window(), accepts_remote_message);
        frame->run_message_loop();
    }
    // The claim outlives the frame: while the frame saves on its way out, a
    // "/kill" can still ask whether it is saving.
    frame.reset();
    return created;
}

} // namespace

platform::IpcResult hand_over_start(int32_t mode, const String& argument)
{
    String wide = argument;
    wide.select_all();
    if (wide.unit_kind() != UNIT_UTF16)
        (void)wide.to_utf16();
    wide.select_all();
    intptr_t result = 0;
    platform::IpcResult sent = platform::ipc_send_copy_data(
        MAIN_WINDOW_CLASS, uintptr_t(mode), wide.range_data(), wide.range_byte_length(), result);
    // A window on its way out answers as the default procedure does (0):
    // the start was not taken.
    return sent == platform::IpcResult::OK && result == 0 ? platform::IpcResult::REFUSED : sent;
}

void kill_running_instance(const char* class_name, const platform::KillTiming& timing)
{
    (void)platform::ipc_end_window_process(
        class_name, platform::WM_COMMAND, MENU_FILE_EXIT, 0, timing);
}

int reader_main(const std::u16string& command_line, const StartUp& start)
{
    StartCommand command = read_start_command(command_line_argument(command_line));
    switch (command.action) {
    case StartSwitch::KILL:
        kill_running_instance(MAIN_WINDOW_CLASS, start.kill_timing);
        return 0;
    case StartSwitch::REGISTER:
        if (start.shell)
            start.shell->register_shell_integration(false);
        return 0;
    case StartSwitch::UNREGISTER:
        if (start.shell)
            start.shell->unregister_shell_integration();
        return 0;
    case StartSwitch::NONE:
        break;
    }
    if (command.foreign_book) {
        if (start.shell)
            start.shell->redirect_to_previous_handler(command.argument);
        return 0;
    }
    // A sync start while a reader runs does nothing at all. The running
    // reader may sit in another folder: a file to open goes over in full.
    String argument = command.argument;
    if (command.mode == START_OPEN_FILE && !is_absolute_path(argument))
        (void)full_path(argument);
    // Until this start has become the reader or handed over: another start
    // may be making its window (its claim held), or a reader may be on its
    // way out (its window no longer takes starts, its claim not yet given
    // up). Either is waited for, as long as the claimed wait.
    const auto until
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(start.claimed_wait_ms);
    for (;;) {
        if (platform::ipc_find_window(MAIN_WINDOW_CLASS)) {
            if (command.mode == START_SYNC)
                return 0;
            const platform::IpcResult handed = hand_over_start(command.mode, argument);
            // Tried again only when no window took it (gone since it was
            // found, or closing): a reader that failed to answer may still
            // act on it.
            if (handed != platform::IpcResult::REFUSED && handed != platform::IpcResult::NO_WINDOW)
                return 0;
        } else {
            platform::InstanceClaim claim;
            platform::IpcResult claimed = claim.claim(MAIN_WINDOW_CLASS);
            if (claimed != platform::IpcResult::CLAIMED) {
                if (run_first_instance(command, start, claim))
                    return 0;
                claim.withdraw();
                sleep_ms(start.retry_wait_ms);
                if (command.mode != START_SYNC && platform::ipc_find_window(MAIN_WINDOW_CLASS))
                    (void)hand_over_start(command.mode, argument);
                return 0;
            }
        }
        if (std::chrono::steady_clock::now() >= until)
            return 0;
        sleep_ms(CLAIMED_POLL_MS);
    }
}

} // namespace quil
