// ControllerPositionBar: the position bar of a reader window, held by the
// window's reader controller. It makes the bar while the window shows a
// paged book and no other content, lets it go otherwise, and answers what
// the bar asks: the frame's place and pages, the book's annotations and
// colour, and the moves and commands the bar's buttons start.
//
// Held by ReaderController (position_bar, update_position_bar); user-
// interface thread only.
//
// Typical use (inside the controller):
//     m_position_bar.update(false, 1, m_surface, m_position_bar_flag);
//     m_position_bar.refresh(m_position_bar_flag);
#pragma once

#include "widgets/position_bar.h"

#include <cstdint>
#include <memory>

namespace quil {

class DrawingContext;
class ReaderController;

class ControllerPositionBar final : private PositionBarHost {
public:
    explicit ControllerPositionBar(ReaderController& controller)
        : m_controller(controller)
    {
    }
    ControllerPositionBar(const ControllerPositionBar&) = delete;
    ControllerPositionBar& operator=(const ControllerPositionBar&) = delete;

    // Without laid-out content in paged mode (1) the bar over the surface,
    // shown as asked; else none.
    void update(bool has_content, int32_t mode, DrawingContext* surface, bool shown);
    // The bar, when there is one, shown as asked and drawn again.
    void refresh(bool shown);
    void reset() { m_bar.reset(); }
    PositionBar* bar() const { return m_bar.get(); }

private:
    // PositionBarHost: what the bar asks.
    uint32_t document_length() override;
    uint32_t current_position() override;
    int32_t current_page() override;
    uint32_t annotation_count() override;
    bool annotation(uint32_t index, PositionMark& out) override;
    Colour background_colour() override;
    int8_t page_number_measure_size() override { return 10; }
    int8_t page_number_size() override { return 10; }
    void run_reader_command(int32_t command) override;
    void previous_bookmark() override;
    void next_bookmark() override;
    void go_to_annotation(uint32_t id) override;
    void go_to_position_inside(uint32_t position) override;
    void refresh_controls() override;

    ReaderController& m_controller;
    std::unique_ptr<PositionBar> m_bar;
};

} // namespace quil
