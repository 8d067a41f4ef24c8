// Sections, framesets and scripts of a compile: the section records whose
// frameset trees go to the record packer, the frame element the frameset
// tree places, and the two tree helpers the source compiler uses when a
// section starts a frameset (frames.cpp; the publisher's operations on them
// run on its thread). The form records are in forms.h.
#pragma once

#include "core/text/string.h"
#include "publish/compiler/record_packer.h"
#include "publish/publisher/forms.h"
#include "publish/publisher/link_fixups.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

class MarkupDocument;
class SourceCompiler;

constexpr int32_t PUB_ERR_SCRIPT_VALUES = 14;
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

// A frame as the frameset tree places it, with its content: the file the
// frame shows, or inline content after body_start_tag.
struct FrameElement {
    String source; // resolved path; empty for an inline frame
    String name;
    int32_t kind = 0; // the breadth's unit
    int32_t side = 0; // the breadth
    int32_t depth = 0; // 1 beside the main text, 0 above or below it
    int32_t split = 0; // 0 and 1: the frame before the main text, else after it
    uint32_t flags = 0;
    // A frame file is converted to this code page (-1: as it stands) and
    // its references kept inside source_tree (empty: its own folder).
    int32_t code_page = -1;
    String source_tree;
    // An inline frame's content: the element's children in the compiler
    // that holds it (its own references then land in the frame stream) or
    // in a plain document.
    SourceCompiler* compiler = nullptr;
    MarkupDocument* document = nullptr;
    uint32_t node = 0;
    String body_start_tag;
};

// True when a frame's src names another scheme than a local file.
bool has_url_scheme(const std::string& path);

// node emptied into a container with the one child that shows the main
// text; no current node.
void reset_frameset_root(FrameTreeNode& node, FrameTreeNode*& current, int32_t& position);
// destination = a deep copy of source; out_current = the copy of current
// (none when current is none or not on the path of first children that
// have children of their own).
void copy_frameset_tree(const FrameTreeNode& source, const FrameTreeNode* current, int32_t position,
    FrameTreeNode& destination, FrameTreeNode*& out_current, int32_t& out_position);

} // namespace quil
