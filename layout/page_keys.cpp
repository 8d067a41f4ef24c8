// The page-turning keys: Page Down, Space and the arrows forward show the
// page that continues the shown one, the wheel steps by pages (three at a
// time from an edit field), Home and End the first and last page.
#include "layout/page_keys.h"

#include "widgets/widget.h"

namespace quil {

namespace {

struct PageKey {
    uint32_t code;
    PageTurn turn;
};

constexpr PageTurn move_by(int move, bool reading_key)
{
    return {PageTurnKind::MOVE, move, reading_key};
}

constexpr PageKey PAGE_KEYS[] = {
    {KEY_PAGE_DOWN, move_by(MOVE_NEXT_DISPLAYED, true)},
    {KEY_SPACE, move_by(MOVE_NEXT_DISPLAYED, true)},
    {KEY_DOWN, move_by(MOVE_NEXT_DISPLAYED, false)},
    {KEY_RIGHT, move_by(MOVE_NEXT_DISPLAYED, false)},
    {KEY_PAGE_UP, move_by(MOVE_PREVIOUS_ENDING, true)},
    {KEY_UP, move_by(MOVE_PREVIOUS_ENDING, false)},
    {KEY_LEFT, move_by(MOVE_PREVIOUS_ENDING, false)},
    {KEY_WHEEL_TOWARD, move_by(MOVE_NEXT, true)},
    {KEY_WHEEL_AWAY, move_by(MOVE_PREVIOUS, true)},
    {KEY_EDIT_WHEEL_TOWARD, move_by(MOVE_NEXT_THREE, false)},
    {KEY_EDIT_WHEEL_AWAY, move_by(MOVE_PREVIOUS_THREE, false)},
    {KEY_HOME, {PageTurnKind::FIRST, MOVE_NONE, true}},
    {KEY_END, {PageTurnKind::LAST, MOVE_NONE, true}},
};

} // namespace

PageTurn page_turn_for_key(uint32_t code)
{
    for (const PageKey& k : PAGE_KEYS)
        if (k.code == code)
            return k.turn;
    return {};
}

} // namespace quil
