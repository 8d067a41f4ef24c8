// Small helpers shared by the markup sources: ASCII-folded name tests on
// String ranges, and the narrow bridges to the byte filter and the progress
// task that parsing and file loading use.
#pragma once

#include <cstdint>
#include <memory>

#include "core/text/string.h"

namespace quil {

class ByteFilter;
class ProgressTask;
class Win32File;

// Ranges equal unit by unit (ASCII case folded unless exact_case); works
// for texts of any unit kind, an undetermined one included.
bool markup_texts_equal(const String& a, const String& b, bool exact_case);
// The range holds only tab, line feed, carriage return and space.
bool markup_is_blank(const String& s);
// Names equal with ASCII case folded (ranges of either text).
bool markup_names_equal(const String& a, const String& b);
// The range equals an ASCII literal, case folded.
bool markup_name_is(const String& s, const char* lit);
// The range starts with an ASCII literal, case folded.
bool markup_name_starts(const String& s, const char* lit);
// The quote character to write an attribute value between: '"', or '\''
// when the value holds a '"' and no '\''. When it holds both, escaped
// receives the value with each '"' written as "&quot;" and true is returned.
uint32_t markup_value_quote(const String& value, String& escaped, bool& use_escaped);
// A String over an ASCII literal, its range the whole text.
String markup_ascii(const char* lit);

// Whether the parser takes its shortcuts for the common cases (on, unless
// a check turns them off to compare with what the general path builds).
void markup_set_parser_shortcuts(bool on);
bool markup_parser_shortcuts();

// Byte filters of documents.
void destroy_byte_filter(ByteFilter* filter);
ByteFilter* copy_byte_filter(const ByteFilter* filter);

// Progress of a parse. progress_report returns true when the task is cancelled.
void progress_set_total(ProgressTask* task, uint32_t total);
bool progress_cancelled(ProgressTask* task);
bool progress_report(ProgressTask* task, uint32_t done);
void progress_finish(ProgressTask* task);

// The file a document is saved to, saved whole: written beside its target
// and put over it on close, so that a failed save never leaves half a file.
class MarkupFileSink {
public:
    MarkupFileSink();
    ~MarkupFileSink();
    MarkupFileSink(const MarkupFileSink&) = delete;
    MarkupFileSink& operator=(const MarkupFileSink&) = delete;
    // True on success; takes over the filter.
    [[nodiscard]] bool open_write(const String& path, ByteFilter* filter);
    // True when all bytes were written.
    [[nodiscard]] bool write(const void* bytes, uint32_t n);
    // True when the file was completed and put in place.
    [[nodiscard]] bool close();
    bool is_open() const;
    Win32File* win32() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quil
