// MarkupTextWriter: the sink of the markup serialiser. It writes into a
// file, into a String, or only counts bytes, in UTF-16 or an 8-bit (or
// UTF-8) code page, can collapse white space, and reports failures into the
// document's status.
#pragma once

#include <cstdint>
#include <memory>

#include "core/text/error_state.h"
#include "core/text/string.h"

namespace quil {

class Win32File;
class ByteFilter;
class MarkupFileSink;
struct MarkupTextView;

// Option bits of the serialiser.
inline constexpr uint32_t WRITE_CLOSE_EMPTY = 1u << 0;
inline constexpr uint32_t WRITE_SKIP_BLANK = 1u << 1;
inline constexpr uint32_t WRITE_UNWRAP = 1u << 2;
inline constexpr uint32_t WRITE_LOWER_NAMES = 1u << 3;
inline constexpr uint32_t WRITE_COLLAPSE_SPACE = 1u << 4;
inline constexpr uint32_t WRITE_NO_EMPTY_SLASH = 1u << 5;

class MarkupTextWriter {
public:
    // File writer; the file is opened by MarkupDocument::write_header.
    MarkupTextWriter(ErrorState* status, const String& path, int32_t code_page, uint32_t options);
    // Text writer.
    MarkupTextWriter(ErrorState* status, String* target, int32_t code_page, uint32_t options);
    // Counting writer.
    MarkupTextWriter(ErrorState* status, int32_t code_page, uint32_t options);
    // Writer into a file already open (not owned), at its current position.
    MarkupTextWriter(ErrorState* status, Win32File* stream, int32_t code_page, uint32_t options);
    ~MarkupTextWriter(); // flushes
    MarkupTextWriter(const MarkupTextWriter&) = delete;
    MarkupTextWriter& operator=(const MarkupTextWriter&) = delete;

    void write_char(uint32_t c, int32_t code_page);
    // Both return true on FAILURE, which is recorded in the status too: the
    // save operations write on and callers test the status once.
    bool write_bytes(const uint8_t* bytes, uint32_t length, bool collapse);
    bool write_units(const char16_t* units, uint32_t count, bool collapse);
    // True on FAILURE.
    bool write_text(const String& text, bool collapse);
    // write_text of a text read in place from a document's store.
    bool write_view(const MarkupTextView& text, bool collapse);
    // The ASCII punctuation before, the name, and the punctuation after, as
    // write_char beside the name's tag, write_view and write_char write
    // them, in one write where the three are plain bytes of the writer's
    // code page. True on FAILURE.
    bool write_name(
        const char* before, const MarkupTextView& name, bool collapse, const char* after);
    // The code page write_char takes for punctuation beside a text of tag.
    int32_t code_page_for_tag(int32_t tag) const { return m_code_page != -1 ? m_code_page : tag; }
    // Bytes a text writer holds back are appended to its target; the
    // serialiser does this at the end of every node it writes.
    void flush();
    void set_after_space(bool flag) { m_last = flag ? ' ' : 'A'; }
    int32_t code_page_for(const String& text) const
    {
        return m_code_page != -1 ? m_code_page : text.code_page();
    }
    // Closes the file and opens its path again with the filter; false on failure.
    [[nodiscard]] bool reopen(ByteFilter* filter);

    // Opens the file for writing (the header step); false on failure.
    bool open_file(ByteFilter* filter);
    void close_file();
    bool is_file() const { return m_is_file; }
    bool file_open() const;
    Win32File* file() const;
    String* target()
    {
        flush();
        return m_target;
    }
    int32_t code_page() const { return m_code_page; }
    void set_code_page(int32_t cp) { m_code_page = cp; }
    uint32_t options() const { return m_options; }
    uint32_t byte_count() const { return m_byte_count; }
    uint16_t last_char() const { return m_last; }
    ErrorState* status() const { return m_status; }

private:
    bool emit(const void* bytes, uint32_t n, int32_t tag);
    bool append_to_target(const void* bytes, uint32_t n, int32_t tag);
    void adopt_code_page(int32_t tag);
    void fail(int32_t code)
    {
        if (m_status)
            m_status->set_error(code);
    }

    ErrorState* m_status;
    bool m_is_file = false;
    std::unique_ptr<MarkupFileSink> m_file;
    Win32File* m_stream = nullptr;
    String m_path;
    String* m_target = nullptr;
    int32_t m_code_page;
    uint16_t m_last = 'A';
    uint32_t m_byte_count = 0;
    uint32_t m_options;
    // A text writer collects small pieces of one tag here and appends them
    // to the target in one go.
    static constexpr uint32_t PENDING_ROOM = 8192;
    uint32_t m_pending_count = 0;
    int32_t m_pending_tag = 0;
    uint8_t m_pending[PENDING_ROOM];
};

} // namespace quil
