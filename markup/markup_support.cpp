// Helpers shared by the markup sources (see markup_support.h), and the
// escaping wrapper of the document's getters and setters.
#include "markup/markup_support.h"

#include <cstring>
#include <string>

#include "markup/markup_document.h"

#include "core/files/byte_filter.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/text_utils.h"
#include "platform/sys/save_file.h"

#include "core/thread/progress_task.h"

namespace quil {

namespace {

// Unit i of a range (bytes or UTF-16 units).
inline uint32_t unit_at(const String& s, uint32_t byte_pos)
{
    if (s.unit_kind() == UNIT_UTF16) {
        char16_t c;
        std::memcpy(&c, s.data() + byte_pos, 2);
        return c;
    }
    return s.data()[byte_pos];
}

inline uint32_t unit_size(const String& s)
{
    return s.unit_kind() == UNIT_UTF16 ? 2 : 1;
}

inline uint32_t clamp_end(const String& s)
{
    return s.range_end() < s.byte_length() ? s.range_end() : s.byte_length();
}

} // namespace

bool markup_texts_equal(const String& a, const String& b, bool exact_case)
{
    // Unit by unit: bytes (any 8-bit or multibyte tag, also an undetermined
    // one) or UTF-16 units; a byte meets a unit of the same value.
    uint32_t ua = unit_size(a), ub = unit_size(b);
    uint32_t as = a.range_start(), ae = clamp_end(a), bs = b.range_start(), be = clamp_end(b);
    uint32_t na = a.data() && ae > as ? (ae - as) / ua : 0;
    uint32_t nb = b.data() && be > bs ? (be - bs) / ub : 0;
    if (na != nb)
        return false;
    for (uint32_t i = 0; i < na; ++i) {
        uint32_t x = unit_at(a, as + i * ua), y = unit_at(b, bs + i * ub);
        if (!exact_case) {
            x = ascii_lower(x);
            y = ascii_lower(y);
        }
        if (x != y)
            return false;
    }
    return true;
}

bool markup_names_equal(const String& a, const String& b)
{
    return markup_texts_equal(a, b, false);
}

bool markup_is_blank(const String& s)
{
    uint32_t u = unit_size(s), a = s.range_start(), e = clamp_end(s);
    for (uint32_t p = a; s.data() && p + u <= e; p += u)
        if (!is_blank_char(unit_at(s, p)))
            return false;
    return true;
}

bool markup_name_is(const String& s, const char* lit)
{
    uint32_t a = s.range_start(), e = clamp_end(s);
    size_t n = std::strlen(lit);
    uint32_t u = unit_size(s);
    if (!s.data() || e < a || (e - a) != n * u)
        return !s.data() ? n == 0 : false;
    for (size_t i = 0; i < n; ++i)
        if (ascii_lower(unit_at(s, a + uint32_t(i) * u)) != ascii_lower(uint8_t(lit[i])))
            return false;
    return true;
}

bool markup_name_starts(const String& s, const char* lit)
{
    uint32_t a = s.range_start(), e = clamp_end(s);
    size_t n = std::strlen(lit);
    uint32_t u = unit_size(s);
    if (!s.data() || e < a || (e - a) < n * u)
        return n == 0;
    for (size_t i = 0; i < n; ++i)
        if (ascii_lower(unit_at(s, a + uint32_t(i) * u)) != ascii_lower(uint8_t(lit[i])))
            return false;
    return true;
}

uint32_t markup_value_quote(const String& value, String& escaped, bool& use_escaped)
{
    use_escaped = false;
    bool dq = false, sq = false;
    uint32_t u = unit_size(value), a = value.range_start(), e = clamp_end(value);
    for (uint32_t p = a; value.data() && p + u <= e; p += u) {
        uint32_t c = unit_at(value, p);
        dq = dq || c == '"';
        sq = sq || c == '\'';
    }
    if (!dq)
        return '"';
    if (!sq)
        return '\'';
    // Both quotes: the value's own encoding for the replacement texts.
    String quote, entity;
    if (value.unit_kind() == UNIT_UTF16) {
        quote.assign_utf16(u"\"");
        entity.assign_utf16(u"&quot;");
    } else {
        quote.assign("\"", 1, value.code_page());
        entity.assign("&quot;", 6, value.code_page());
    }
    quote.select_all();
    entity.select_all();
    escaped = value;
    escaped.select_all();
    escaped.replace_all(quote, entity, -1);
    escaped.select_all();
    use_escaped = true;
    return '"';
}

String markup_ascii(const char* lit)
{
    String t(lit, CODEPAGE_UTF8);
    t.select_all();
    return t;
}

bool markup_escape(const String& in, String& out, bool encode)
{
    if (!encode)
        return markup_decode(in, out);
    bool ok = xml_escape(in, out, encode);
    out.select_all(); // node texts keep their whole text as range
    return ok;
}

// ---------------------------------------------------------------------------
// Byte filters and progress: bridges to the core pieces.

void destroy_byte_filter(ByteFilter* filter)
{
    delete filter;
}
ByteFilter* copy_byte_filter(const ByteFilter* filter)
{
    return filter ? filter->clone() : nullptr;
}

void progress_set_total(ProgressTask* task, uint32_t total)
{
    task->set_total(total);
}
bool progress_cancelled(ProgressTask* task)
{
    return task->is_cancelled();
}
bool progress_report(ProgressTask* task, uint32_t done)
{
    return task->set_done(done);
}
void progress_finish(ProgressTask* task)
{
    task->finish();
}

// ---------------------------------------------------------------------------
// File sink

// The sink writes through Win32File (so that the document's filter and
// hooks see the file) into the temporary of a whole-file save, which puts it
// over the target when the file is complete.
struct MarkupFileSink::Impl {
    platform::SaveFile save;
    Win32File file;
    bool failed = false;
};

namespace {

constexpr uint32_t WRITE_BUFFER_BYTES = 64 * 1024;

std::string utf8_path(const String& path)
{
    String c = path;
    if (c.code_page() != CODEPAGE_UTF8)
        c.convert_to(CODEPAGE_UTF8);
    const char* p = c.c_str();
    return p ? std::string(p, c.byte_length()) : std::string();
}

} // namespace

MarkupFileSink::MarkupFileSink()
    : m_impl(std::make_unique<Impl>())
{
}

MarkupFileSink::~MarkupFileSink()
{
    m_impl->file.close();
    m_impl->save.abandon();
}

bool MarkupFileSink::open_write(const String& path, ByteFilter* filter)
{
    // A file still open is finished first; when it cannot be, that failure
    // is this call's.
    if (m_impl->file.is_open() && !close()) {
        destroy_byte_filter(filter);
        return false;
    }
    String target = path;
    target.select_all();
    m_impl->failed = false;
    if (target.byte_length() == 0 || !m_impl->save.begin(utf8_path(target))
        || !m_impl->file.open(
            path_from_utf8(m_impl->save.temporary()), OPEN_CREATE_READ_WRITE_SHARED, 0)) {
        m_impl->save.abandon();
        destroy_byte_filter(filter);
        return false;
    }
    if (filter)
        m_impl->file.set_filter(filter);
    // The serialiser writes a document in many small pieces.
    m_impl->file.set_write_buffer(WRITE_BUFFER_BYTES);
    return true;
}

bool MarkupFileSink::write(const void* bytes, uint32_t n)
{
    if (!m_impl->file.is_open())
        return false;
    if (n && m_impl->file.write(bytes, n) != n) {
        m_impl->failed = true;
        return false;
    }
    return true;
}

bool MarkupFileSink::close()
{
    if (!m_impl->file.is_open())
        return false;
    if (!m_impl->file.write_pending())
        m_impl->failed = true;
    m_impl->file.close();
    if (m_impl->failed) {
        m_impl->save.abandon();
        return false;
    }
    return m_impl->save.commit();
}

bool MarkupFileSink::is_open() const
{
    return m_impl->file.is_open();
}

Win32File* MarkupFileSink::win32() const
{
    return m_impl->file.is_open() ? &m_impl->file : nullptr;
}

} // namespace quil
