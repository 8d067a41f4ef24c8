// The Unicode blocks a book's text uses, with a few sample characters of
// each: scanned while the text is compressed and kept as metadata item 300
// of the book (a 256-bit block bitmap, then the samples as variable-length
// integers, at most 452 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

struct UnicodeBlock {
    uint32_t bit;
    uint32_t first;
    uint32_t last;
    const char16_t* name;
};

inline constexpr uint32_t UNICODE_BLOCK_COUNT = 105;
extern const UnicodeBlock UNICODE_BLOCKS[UNICODE_BLOCK_COUNT];

// Messages the statistics record.
inline constexpr int32_t MESSAGE_SCANNING_BLOCKS = 35;
inline constexpr int32_t MESSAGE_BLOCK_USED = 36;

class UnicodeBlockStats {
public:
    struct Message {
        int32_t code;
        std::u16string text;
    };
    static constexpr uint32_t RECORD_LIMIT = 452;

    UnicodeBlockStats() { reset(); }
    void reset();
    // Code pages 1252 and 65001 are scanned; any other is not (true all
    // the same). Character references count as the characters they name.
    bool scan_text(const uint8_t* bytes, uint32_t length, int32_t code_page);
    void add_code_point(uint32_t c);
    // The record; the object keeps it until the next call or reset.
    const std::vector<uint8_t>& serialise();
    const std::vector<Message>& messages() const { return m_messages; }

private:
    // Counts the ASCII bytes from i on (up to an ampersand or a byte above
    // 0x7F); where they end.
    uint32_t scan_ascii_run(const uint8_t* bytes, uint32_t length, uint32_t i);

    uint8_t m_bitmap[32] = {};
    uint32_t m_samples[UNICODE_BLOCK_COUNT][4] = {};
    uint32_t m_cursors[UNICODE_BLOCK_COUNT] = {};
    uint32_t m_last_row = 0; // the block of the last code point counted
    std::vector<uint8_t> m_record;
    std::vector<Message> m_messages;
};

} // namespace quil
