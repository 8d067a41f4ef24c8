// Frame parts: what the source compiler reads from a "qst:slave-frame"
// element before the publisher compiles the frame's body into the frame
// stream as a flow of its own (page_structure.cpp, which also holds the
// compiler's page-break, section and frame handlers). A part lives on the
// compiler's stack for one element; its status keeps its own conditions.
//
//   FramePart part;
//   part.parse_display(value);          // condition 81 when unknown
//   String tag; part.body_start_tag(tag);
//   publisher.compile_frame_part(part);
#pragma once

#include "core/text/error_state.h"
#include "core/text/string.h"
#include "publish/publisher/link_fixups.h"

#include <cstdint>

namespace quil {

class SourceCompiler;

// Conditions of a frame part: the attribute values that were not understood.
constexpr int32_t FRAME_COND_SIDE_BREADTH = 80;
constexpr int32_t FRAME_COND_DISPLAY = 81;
constexpr int32_t FRAME_COND_SCROLLING = 82;
constexpr int32_t FRAME_COND_USER_SELECTION = 83;
constexpr int32_t FRAME_COND_DEVICE = 88;
// Errors of the compiler (a frame that could not be compiled is
// PUB_ERR_FRAME, 175).
constexpr int32_t SRC_ERR_EMPTY_SECTION = 200;
constexpr int32_t SRC_ERR_FRAMESET_IN_FRAME = 220;

// Where a frame stands beside the main text.
constexpr int32_t FRAME_DISPLAY_TOP = 0;
constexpr int32_t FRAME_DISPLAY_LEFT = 1;
constexpr int32_t FRAME_DISPLAY_RIGHT = 2;
constexpr int32_t FRAME_DISPLAY_BOTTOM = 3;

// The device a frame is meant for; the number is part of the frame's flags.
constexpr int32_t FRAME_DEVICE_PC = 0;
constexpr int32_t FRAME_DEVICE_PDA = 2;
constexpr int32_t FRAME_DEVICE_ALL = 6;
constexpr int32_t FRAME_DEVICE_UA = 20;

// The unit of a frame's breadth.
constexpr int32_t FRAME_UNIT_PERCENT = 0;
constexpr int32_t FRAME_UNIT_PIXELS = 1;
constexpr int32_t FRAME_UNIT_EM = 2;
constexpr int32_t FRAME_UNIT_SHARE = 3;

// Bits of a frame's flags beside the device number (FRAME_FLAG_AUTO_BREADTH,
// 8, is declared with the frameset tree).
constexpr uint32_t FRAME_FLAG_SCROLLING = 256;
constexpr uint32_t FRAME_FLAG_USER_SELECTION = 512;

struct FramePart : LinkFixup {
    ErrorState status;
    int32_t code_page = -1;
    int32_t display = FRAME_DISPLAY_TOP;
    int32_t breadth = 0;
    uint8_t auto_breadth = 0;
    String name;
    int32_t device = FRAME_DEVICE_PC;
    String top_margin, left_margin, bottom_margin, right_margin;
    uint8_t scrolling = 0;
    uint8_t user_selection = 0;
    uint8_t from_file = 1;
    String source_path;
    // An inline frame's content: the element's children in the compiler
    // that holds it (not owned).
    SourceCompiler* inline_document = nullptr;
    uint32_t inline_element = 0;
    int32_t breadth_unit = FRAME_UNIT_PERCENT;
    // The folder the frame file's own references must stay inside (empty:
    // the frame file's folder).
    String source_tree;

    FramePart();
    ~FramePart();

    uint32_t flags() const;
    bool is_side_frame() const
    {
        return display == FRAME_DISPLAY_LEFT || display == FRAME_DISPLAY_RIGHT;
    }

    // Each reads one attribute value (blanks around it ignored, letters in
    // either case); an unknown value records the part's condition, keeps
    // the default and gives false. parse_breadth reads "display" first: a
    // breadth of 0 is refused (80) beside the text and automatic above or
    // below it.
    bool parse_display(const String& value);
    bool parse_device(const String& value);
    bool parse_scrolling(const String& value);
    bool parse_breadth(const String& value);
    bool parse_user_selection(const String& value);

    // "<body " with the margins that are set as attributes, then ">", in
    // the part's code page.
    void body_start_tag(String& out) const;
};

} // namespace quil
