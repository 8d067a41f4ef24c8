// The one table of the keys and wheel turns that turn the page: the page
// view answers it, and the window's root answers its reading keys when no
// widget took them, so a key means the same move wherever it lands.
#pragma once

#include "layout/page_formatter.h"

#include <cstdint>

namespace quil {

enum class PageTurnKind : uint8_t { NONE, MOVE, FIRST, LAST };

// What a key asks of the page: a move of the formatter (a MOVE_ kind), the
// first or the last page, or nothing.
struct PageTurn {
    PageTurnKind kind = PageTurnKind::NONE;
    int move = MOVE_NONE;
    // The root turns the page on it when no widget took the key; the
    // arrows and the edit field's wheel move within the content that has
    // the focus instead.
    bool reading_key = false;
};

// The turn of a key code (modifier bits included: Shift and Control
// variants turn nothing).
PageTurn page_turn_for_key(uint32_t code);

} // namespace quil
