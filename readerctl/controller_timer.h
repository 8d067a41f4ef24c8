// ControllerTimer: the handler of one of a reader controller's window
// timers (the command queue's, the audio pump's, the flash message's). A
// window timer tells one handler; each of the controller's timers has one
// of these, which passes the tick to the controller operation it names.
//
// Held by ReaderController; user-interface thread only, as the timers are.
#pragma once

#include "core/thread/window_timers.h"

namespace quil {

class ReaderController;

class ControllerTimer final : public TimerHandler {
public:
    using Tick = void (ReaderController::*)(WindowTimers& timers, TimerId id);

    ControllerTimer(ReaderController& controller, Tick tick)
        : m_controller(controller)
        , m_tick(tick)
    {
    }
    ControllerTimer(const ControllerTimer&) = delete;
    ControllerTimer& operator=(const ControllerTimer&) = delete;

    void on_timer(WindowTimers& timers, TimerId id) override { (m_controller.*m_tick)(timers, id); }

private:
    ReaderController& m_controller;
    Tick m_tick;
};

} // namespace quil
