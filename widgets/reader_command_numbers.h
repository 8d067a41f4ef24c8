// The reader command numbers, 0 to 116: the one vocabulary of the menus,
// keys, toolbar, context menu, page scripts, link actions, the audio player,
// the auto-scroller, the page view and its frame. Every layer that sends or
// answers a command names it from here; a number the table lacks still
// reaches the frame's command listener. Where each number goes is the
// reader controller's routing table.
#pragma once

#include <cstdint>

namespace quil {

enum ReaderCommand : int32_t {
    RC_LIBRARY = 0,
    RC_INDEX_SEARCH = 2,
    RC_HISTORY_BACK = 3, // the controller's back in the frame's history
    RC_SEARCH = 4,
    RC_HELP = 5,
    RC_SEND_TO_DEVICE = 8,
    RC_HANDHELD_PAGE = 9,
    RC_CLOSE = 10, // closes the view
    RC_TEXT_LARGER = 11, // the frame's text size, one step
    RC_TEXT_SMALLER = 12,
    RC_ZOOM_IN = 13, // the page view's font size or the image view's scale, one step
    RC_ZOOM_OUT = 14,
    RC_BOOKMARKS = 15,
    RC_TOGGLE_BOOKMARK = 16,
    RC_RECORDER = 17,
    RC_GO_TO_PAGE = 18, // the go-to-page dialog (the position bar's page number)
    RC_FIRST_PAGE = 19,
    RC_HISTORY_FORWARD = 20,
    RC_BACK = 21, // the page view's back (the Escape hot key)
    RC_CONTENTS = 22,
    RC_OPEN_FILE = 23,
    // The image view's own, 24 to 37 (a page view has none of them).
    RC_CLICK_ZOOM_IN = 24, // a click zooms in
    RC_CLICK_ZOOM_OUT = 25,
    RC_FIT_WHOLE = 26,
    RC_ACTUAL_SIZE = 27,
    RC_ZOOM_IN_STEP = 28,
    RC_FIT_WIDTH = 29,
    RC_ZOOM_OUT_STEP = 30,
    RC_PREPARE_COPY = 35, // a copy at the size shown, for fast dragging
    RC_IMAGE_COMMANDS_LAST = 37, // on while the picture does not fit the view
    RC_CARET_SELECTION = 38, // selection by the caret, on or off
    RC_DELETE_HIGHLIGHT = 39,
    RC_HIGHLIGHT = 40,
    RC_NOTE = 41,
    RC_CORRECTION = 42,
    // The dictionary lookups of the selection: in any dictionary of its
    // language, in translation dictionaries, in monolingual ones.
    RC_LOOKUP = 43,
    RC_LOOKUP_TRANSLATION = 44,
    RC_LOOKUP_MONOLINGUAL = 45,
    RC_IMAGE_MODE = 46,
    RC_COPY = 47,
    RC_EDIT_NOTE = 48,
    RC_EDIT_CORRECTION = 49,
    RC_LINK_LIST = 50,
    RC_ADD_LINK = 51,
    RC_SET_LINK_TARGET = 52,
    RC_NORMAL_DISPLAY = 53,
    RC_PEN_FIRST = 54, // 54 to 62 set the pen modes
    RC_PEN_LAST = 62,
    // Page moves, which a list content takes as its own moves.
    RC_NEXT_PAGE = 63,
    RC_PREVIOUS_PAGE = 64, // to the page that ends where the shown one starts
    RC_NEXT_NAVIGATION = 65,
    RC_PREVIOUS_NAVIGATION = 66,
    RC_NEXT_THREE = 67,
    RC_PREVIOUS_THREE = 68,
    RC_COMPANION_BOOK = 69,
    // The auto-scroller's: turning the view and automatic reading.
    RC_TURN_QUARTER = 71,
    RC_VIEW_UPRIGHT = 72, // orientation 0
    RC_VIEW_HALF_TURN = 73, // orientation 3
    RC_VIEW_QUARTER_BACK = 74, // orientation 2
    RC_VIEW_QUARTER = 75, // orientation 1
    RC_START_AUTOSCROLL = 76,
    RC_STOP_AUTOSCROLL = 77,
    RC_STOP_AUTOSCROLL_KEEP_PAGE = 78, // stops and keeps what is shown
    RC_TOGGLE_AUTOSCROLL = 79,
    RC_ACCOUNT_PAGE = 81,
    RC_READ_ALOUD = 82,
    RC_STOP_READING_ALOUD = 83,
    RC_MOUSE_SELECTION = 84, // selection by the mouse, on or off
    RC_FOCUS_NEXT_FRAME = 85,
    RC_FOCUS_FRAME = 87,
    // The list elements' own: the word list's add, markers, delete and
    // language, the history's clear, and the list's start and footer.
    RC_ADD_PENDING_WORD = 89,
    RC_SET_MARKER_0 = 90, // 90 to 92 set markers 0 to 2
    RC_SET_MARKER_2 = 92,
    RC_ADVANCE_MARKER = 93,
    RC_DELETE_WORD = 94,
    RC_ADD_LOOKUP_WORD = 95,
    RC_OTHER_LANGUAGE_LIST = 96,
    RC_WORD_LIST = 98,
    RC_SEARCH_HISTORY = 99,
    RC_CLEAR_HISTORY = 101,
    RC_LIST_START = 103,
    RC_SHOW_FOOTER = 104,
    RC_LAUNCH_COMPANION = 105,
    RC_AUDIO_TICK = 107,
    RC_AUDIO_TRACK_CHANGED = 108,
    RC_AUDIO_EVENT = 109,
    RC_DEFAULT_TEXT_SIZE = 111,
    RC_POSITION_BAR = 112,
    RC_NEXT_TRACK = 113,
    RC_PAUSE_AUDIO = 114,
    RC_PREVIOUS_TRACK = 115,
    RC_LAST = 116, // the last number; a hook
};

} // namespace quil
