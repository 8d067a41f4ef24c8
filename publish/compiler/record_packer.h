// The record packer: a compiled book's text parts (the main text and the
// frame documents behind it) and its sections with their frame trees,
// turned into the FDST table of parts, the FLIS frame trees (each distinct
// tree once) and the FCIS list of sections the e-book builder places in the
// book. The publisher fills one at the end of a compile; the builder sets
// the text encoding and calls write. Caller's thread only.
//
//   RecordPacker packer;
//   packer.set_body_length(body);  packer.set_text_length(total);
//   packer.set_part(0, 0, body);   packer.set_part(1, body, total);
//   packer.add_section_moved(tree, 0);
//   builder.write_frame_records(packer);
#pragma once

#include "core/text/string.h"
#include "publish/compiler/ebook_builder.h"

#include <cstdint>
#include <vector>

namespace quil {

class RecordDatabase;

constexpr uint32_t PACKER_RECORD_LIMIT = 62000;

// One node of a section's frame tree; a node owns its children. A node
// counts as having children when it has a child list, even an empty one.
class FrameTreeNode {
public:
    int32_t kind = 0;
    int32_t side = 0;
    int32_t depth = 0;
    String name;
    uint16_t flags = 0;
    int32_t part_index = -1; // -1 for a frameset
    int32_t start_position = 0;

    FrameTreeNode() = default;
    FrameTreeNode(const FrameTreeNode&) = default; // deep: children copied
    FrameTreeNode(FrameTreeNode&&) noexcept = default;
    FrameTreeNode& operator=(const FrameTreeNode&) = default;
    FrameTreeNode& operator=(FrameTreeNode&&) noexcept = default;

    bool has_children() const { return m_has_list; }
    uint32_t child_count() const { return uint32_t(m_children.size()); }
    FrameTreeNode& child(uint32_t i) { return m_children[i]; }
    const FrameTreeNode& child(uint32_t i) const { return m_children[i]; }
    // Inserts a copy at index (appends for -1 or an index at or past the
    // end), making the child list when there is none; false when memory
    // runs out.
    bool insert_child(const FrameTreeNode& node, int32_t index);
    // The child at index replaced by node (moved in).
    void replace_child(uint32_t index, FrameTreeNode&& node)
    {
        m_children[index] = std::move(node);
    }
    // An empty child list (the node then counts as having children).
    void make_child_list() { m_has_list = true; }
    // No child list at all.
    void clear_children()
    {
        m_children.clear();
        m_has_list = false;
    }
    // The children taken over from other, which is left without any.
    void take_children(FrameTreeNode& other);

private:
    std::vector<FrameTreeNode> m_children;
    bool m_has_list = false;
};

struct SectionItem {
    uint32_t position = 0;
    FrameTreeNode root;
};

class RecordPacker : public FramePacker {
public:
    RecordPacker();
    ~RecordPacker() override;
    RecordPacker(const RecordPacker&) = delete;
    RecordPacker& operator=(const RecordPacker&) = delete;

    void set_code_page(int32_t code_page) override { m_code_page = code_page; }
    void set_body_length(uint32_t length) { m_body_length = length; }
    void set_text_length(uint32_t length) { m_text_length = length; }
    // Tests and benchmarks narrow the limit to reach the record splits.
    void set_record_limit(uint32_t limit) { m_limit = limit; }

    // Part index gets (start, end); parts missing before it become
    // (-1, -1). False for index -1 or when memory runs out.
    bool set_part(int32_t index, int32_t start, int32_t end);
    // A section at position (not below the last one), taking the tree's
    // children over; false, and nothing added, for a lower position.
    bool add_section_moved(FrameTreeNode& tree, uint32_t position);

    // FDST records at first_record, the FLIS and the FCIS records behind
    // them; true on success. Records written before a failure stay.
    [[nodiscard]] bool write(
        RecordDatabase& database, uint16_t first_record, PackerResult& result) override;

    uint32_t section_count() const { return uint32_t(m_sections.size()); }
    uint32_t part_count() const { return uint32_t(m_parts.size()); }
    const SectionItem& section(uint32_t i) const { return m_sections[i]; }

private:
    struct Figures {
        int32_t mark = -1;
        uint32_t flis_size = 0;
        uint32_t name_bytes = 0;
        uint32_t fcis_size = 0;
        uint32_t flis_record = 0;
        uint32_t root_offset = 0;
    };

    bool part_is_set(int32_t index) const;
    bool check_tree(FrameTreeNode& node);
    bool write_fdst(RecordDatabase& database, uint32_t first, PackerResult& result);
    bool write_flis(RecordDatabase& database, uint32_t first, uint32_t& count);
    bool write_fcis(RecordDatabase& database, uint32_t first, uint32_t& count);
    bool put_record(RecordDatabase& database, uint32_t index, const std::vector<uint8_t>& bytes);
    void item_bytes(const SectionItem& section, const Figures& figures, uint32_t shift,
        std::vector<uint8_t>& out) const;

    int32_t m_code_page = CODEPAGE_UTF8;
    uint32_t m_limit = PACKER_RECORD_LIMIT;
    uint32_t m_body_length = 0;
    uint32_t m_text_length = 0;
    bool m_start_flag = false;
    std::vector<SectionItem> m_sections;
    std::vector<uint32_t> m_equal_tree; // first section with the same tree bytes
    std::vector<Figures> m_figures;
    std::vector<std::pair<int32_t, int32_t>> m_parts;
};

} // namespace quil
