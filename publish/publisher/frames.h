// Sections, framesets, scripts and forms of a compile: the section records
// whose frameset trees go to the record packer, the frame element the source
// compiler fills from a frame tag, the form and control records of the form
// being read, and the two tree helpers the source compiler uses when a
// section starts a frameset (frames.cpp; the publisher's operations on them
// run on its thread).
#pragma once

#include "core/text/string.h"
#include "publish/compiler/record_packer.h"
#include "publish/publisher/link_fixups.h"

#include <cstdint>
#include <vector>

namespace quil {

class MarkupDocument;

constexpr int32_t PUB_ERR_SCRIPT_VALUES = 14;
constexpr int32_t PUB_COND_FORM_OPEN = 94;
constexpr int32_t PUB_COND_CONTROL_OUTSIDE = 97;
constexpr int32_t PUB_COND_FORM_END = 98;
constexpr int32_t PUB_COND_FORM_NAME_TAKEN = 100;
constexpr int32_t PUB_ERR_FRAME = 175;
constexpr int32_t PUB_ERR_SCRIPT_TWICE = 222;

// Frameset containers and the element flag that becomes a book flag.
constexpr int32_t FRAMESET_KIND = 3;
constexpr uint16_t FRAMESET_FLAGS = 6;
constexpr uint32_t FRAME_FLAG_AUTO_BREADTH = 8;

// Script object index tag words.
constexpr uint32_t SCRIPT_TAG_FUNCTION = 520;
constexpr uint32_t SCRIPT_TAG_SCRIPT = 521;
constexpr uint32_t SCRIPT_TAG_VALUE = 259;
constexpr uint32_t SCRIPT_TAG_PART = 260;
constexpr uint32_t FORM_TAG_RANGE = 518;
constexpr uint32_t FORM_TAG_KIND = 257;
constexpr uint32_t FORM_TAG_TEXT = 779;
constexpr uint32_t FORM_TAG_FLAG = 519;
constexpr uint32_t FORM_TAG_POSITION = 258;
constexpr uint32_t FORM_TAG_FORM = 277;
constexpr uint32_t FORM_TAG_CONTROL = 278;

struct SectionRecord {
    FrameTreeNode root;
    uint32_t start = 0;
    uint8_t has_frameset = 0;
    uint8_t keep = 0;
    uint8_t uncrossable = 0; // its end is marked for the reader
};

// A section a nested one interrupts, on the publisher's section stack.
struct SectionFrame {
    uint32_t section = 0;
    const FrameTreeNode* current = nullptr; // in that section's tree
    int32_t position = -1;
};

// What the source compiler reads from a frame element.
struct FrameElement {
    String source; // resolved path; empty for an inline frame
    String name;
    int32_t kind = 0;
    int32_t side = 0;
    int32_t depth = 0;
    int32_t split = 0; // 0 and 1: the frame before the main text, else after it
    uint32_t flags = 0;
    // An inline frame's content: the element's children in its document,
    // written after body_start_tag.
    MarkupDocument* document = nullptr;
    uint32_t node = 0;
    String body_start_tag;
};

struct FormControlRecord : LinkFixup {
    int32_t kind = 0;
    String name;
    String value;
    int32_t checked = 0;
    int32_t selected = 0;

    FormControlRecord()
        : name(u"")
        , value(u"")
    {
    }
};

struct FormRecord : LinkFixup {
    int32_t end = -1;
    uint8_t auto_submit = 0;
    uint8_t persistent = 0;
    String name, action, method, enctype, onsubmit;
    std::vector<FormControlRecord> controls;

    FormRecord() { reset(); }
    // Flags cleared, position and end -1, the texts emptied, no controls.
    void reset();
    // The fields of other; its controls move here.
    void take(FormRecord& other);
};

// node emptied into a container with the one child that shows the main
// text; no current node.
void reset_frameset_root(FrameTreeNode& node, FrameTreeNode*& current, int32_t& position);
// destination = a deep copy of source; out_current = the copy of current
// (none when current is none or not on the path of first children that
// have children of their own).
void copy_frameset_tree(const FrameTreeNode& source, const FrameTreeNode* current, int32_t position,
    FrameTreeNode& destination, FrameTreeNode*& out_current, int32_t& out_position);

} // namespace quil
