// A document source over a UTF-16 text held by the test: windows of a
// chosen number of characters, and optionally two offsets for every
// character above U+007F (as a UTF-8 book counts them), so that offsets and
// character indexes part. It counts the windows handed out and not given
// back, so tests can see that readers return what they take.
#pragma once

#include "bookfile/document_source.h"
#include "core/text/string.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil::test {

class MemorySource : public DocumentSource {
public:
    explicit MemorySource(std::u16string text, uint32_t window = 4096, bool wide_offsets = false)
        : m_text(std::move(text))
        , m_window(window)
    {
        // Filled through plain pointers: books of a million characters are
        // made often, and test code is built unoptimised.
        m_offsets.resize(m_text.size() + 1);
        uint32_t* const offsets = m_offsets.data();
        const char16_t* const chars = m_text.data();
        uint32_t at = 0;
        for (size_t i = 0; i < m_text.size(); ++i) {
            offsets[i] = at;
            at += wide_offsets && chars[i] > 0x7F ? 2 : 1;
        }
        offsets[m_text.size()] = at;
        // The character at each offset, looked up rather than searched for:
        // readers ask for it at every window.
        m_char_at.resize(size_t(at) + 1);
        uint32_t* const char_at = m_char_at.data();
        for (size_t i = 0; i < m_text.size(); ++i)
            for (uint32_t o = offsets[i]; o < offsets[i + 1]; ++o)
                char_at[o] = uint32_t(i);
        char_at[at] = uint32_t(m_text.size());
    }

    // The offset of character i, and the character index at an offset.
    uint32_t offset_of(size_t i) const { return m_offsets[i]; }
    size_t char_at_offset(uint32_t offset) const
    {
        return offset < m_char_at.size() ? m_char_at[offset] : m_text.size();
    }
    const std::u16string& text() const { return m_text; }

    int32_t outstanding() const { return m_outstanding; }
    int32_t max_outstanding() const { return m_max_outstanding; }
    int32_t loads() const { return m_loads; }
    void set_target(int32_t target) { m_target = target; }
    // Windows that begin at or after the offset cannot be loaded (a read
    // error of the book file).
    void fail_from(uint32_t offset) { m_fail_from = offset; }

    void close() override { }
    // Readers ask for windows and conversions at every few characters (in
    // windows of one character, at every one): these read the tables
    // through plain pointers, as test code is built unoptimised.
    bool get_block(uint32_t offset, TextBlock* block, uint32_t section, bool raw) override
    {
        const uint32_t* const offsets = m_offsets.data();
        const size_t size = m_text.size();
        if (section != 0 || raw || offset >= offsets[size])
            return false;
        const size_t first = m_char_at.data()[offset] / m_window * m_window;
        if (offsets[first] >= m_fail_from)
            return false;
        const size_t last = first + m_window < size ? first + m_window : size;
        *block = TextBlock();
        block->start = offsets[first];
        block->absolute_start = block->start;
        block->data = reinterpret_cast<const uint8_t*>(m_text.data() + first);
        block->length = uint32_t(last - first);
        block->source_length = uint16_t(offsets[last] - offsets[first]);
        block->id = uint16_t(first / m_window + 1);
        ++m_outstanding;
        ++m_loads;
        if (m_outstanding > m_max_outstanding)
            m_max_outstanding = m_outstanding;
        return true;
    }
    void release_block(uint16_t) override { --m_outstanding; }
    uint32_t to_source_offset(const TextBlock& block, uint32_t index) override
    {
        const size_t first = size_t(block.id - 1) * m_window, size = m_text.size();
        return m_offsets.data()[first + index < size ? first + index : size] - block.start;
    }
    uint32_t to_target_offset(const TextBlock& block, uint32_t offset) override
    {
        const size_t first = size_t(block.id - 1) * m_window;
        const uint32_t at = block.start + offset;
        const size_t index = at < m_char_at.size() ? m_char_at.data()[at] : m_text.size();
        return uint32_t(index - first);
    }
    uint32_t text_length() override { return m_offsets.data()[m_text.size()]; }
    int32_t target_encoding() const override { return m_target; }
    int32_t content_kind() override { return 2; }
    int32_t locale() override { return 0; }

private:
    std::u16string m_text;
    uint32_t m_window;
    std::vector<uint32_t> m_offsets;
    std::vector<uint32_t> m_char_at; // by offset
    uint32_t m_fail_from = UINT32_MAX;
    int32_t m_target = CODEPAGE_UTF16;
    int32_t m_outstanding = 0;
    int32_t m_max_outstanding = 0;
    int32_t m_loads = 0;
};

inline std::u16string to_u16(const SharedWString& s)
{
    return s.chars() ? std::u16string(s.chars(), s.length()) : std::u16string();
}

} // namespace quil::test
