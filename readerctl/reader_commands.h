// The reader command set: every reading action is a number from 0 to 116,
// the common vocabulary of the menus, keys, toolbar, the context menu (menu
// identifier = command + 50000), page scripts, link actions and the audio
// player. This table says where each number goes: to the frame's command
// handler, to the auto-scroller, to the controller's own action, or nowhere
// (the frame's listener still hears of it). ReaderController::execute runs
// them; ReaderController::is_command_available tells the menus and the
// toolbar whether one can do anything now.
#pragma once

#include "widgets/reader_command_numbers.h"

#include <cstdint>

namespace quil {

enum class CommandRoute : uint8_t {
    nothing, // only the frame's listener hears of it
    hook, // an empty operation of the controller
    frame, // the frame's command handler
    scroller, // the auto-scroller of the reader's surface
    controller, // the controller's own action
};

// The route of a command; nothing for numbers outside 0 to 116.
CommandRoute command_route(int32_t command);
// The commands that skip the table and go to the frame at once.
bool goes_straight_to_frame(int32_t command);
bool goes_to_scroller(int32_t command);

// What a pen mode (1 to 8) runs when a selection ends; 0 for mode 0.
int32_t pen_mode_command(int32_t mode);
// The pen mode a command 54 to 62 sets; -1 for other commands.
int32_t pen_mode_of_command(int32_t command);

} // namespace quil
