// The markup serialiser: writes a document's nodes back out as markup
// through a MarkupTextWriter. Node texts are written as stored (they are
// kept escaped); only brackets, slashes, blanks, '=' and quotes are added.
// The walk keeps its own stack, so deep documents never recurse.
#include "markup/markup_writer.h"

#include <cstring>
#include <vector>

#include "markup/markup_document.h"
#include "markup/markup_support.h"

namespace quil {

namespace {
// Both collapse loops emit as soon as the piece is full, so a text of 2500 non-blank units goes
// out as 1024, 1024 and 452.
constexpr uint32_t COLLAPSE_PIECE = 1024; // units collapsed before each emit
}

// ---------------------------------------------------------------------------
// MarkupTextWriter

MarkupTextWriter::MarkupTextWriter(
    ErrorState* status, const String& path, int32_t code_page, uint32_t options)
    : m_status(status)
    , m_is_file(true)
    , m_file(new MarkupFileSink)
    , m_path(path)
    , m_code_page(code_page)
    , m_options(options)
{
}

// A code page of -1 means undecided: the first tagged text then settles it in adopt_code_page.
MarkupTextWriter::MarkupTextWriter(
    ErrorState* status, String* target, int32_t code_page, uint32_t options)
    : m_status(status)
    , m_target(target)
    , m_code_page(code_page)
    , m_options(options)
{
    // An untagged target takes the chosen page before anything is written, while a target that
    // already has a tag keeps it.
    if (target && code_page != -1 && target->code_page() == CODEPAGE_UNKNOWN)
        target->set_code_page(code_page);
}

// With no target, stream or file, emit only adds up byte counts; measure relies on this.
MarkupTextWriter::MarkupTextWriter(ErrorState* status, int32_t code_page, uint32_t options)
    : m_status(status)
    , m_code_page(code_page)
    , m_options(options)
{
}

// The stream stays the caller's: bytes go straight to it, and neither close_file nor the
// destructor closes it.
MarkupTextWriter::MarkupTextWriter(
    ErrorState* status, Win32File* stream, int32_t code_page, uint32_t options)
    : m_status(status)
    , m_stream(stream)
    , m_code_page(code_page)
    , m_options(options)
{
}

MarkupTextWriter::~MarkupTextWriter()
{
    // Held-back bytes still have to reach the target string, so the target must outlive the
    // writer.
    flush();
    close_file();
}

bool MarkupTextWriter::file_open() const
{
    return m_file && m_file->is_open();
}

// Null for string and counting writers, and for a file writer whose file is not open. write_node
// hands the result to the accept and end tag hooks.
Win32File* MarkupTextWriter::file() const
{
    if (m_stream)
        return m_stream;
    return m_file ? m_file->win32() : nullptr;
}

// Takes over the filter on every path: it is destroyed here when there is no sink, and otherwise
// passed to open_write, which destroys it on failure.
bool MarkupTextWriter::open_file(ByteFilter* filter)
{
    if (!m_file) {
        destroy_byte_filter(filter);
        return false;
    }
    close_file(); // a file still open is finished; its failure is the writer's
    if (!m_file->open_write(m_path, filter)) {
        fail(MARKUP_ERR_WRITE);
        return false;
    }
    return true;
}

void MarkupTextWriter::close_file()
{
    // Does nothing once the file is closed, so an explicit close followed by the destructor
    // completes the file only once.
    if (m_file && m_file->is_open() && !m_file->close())
        fail(MARKUP_ERR_WRITE);
}

bool MarkupTextWriter::reopen(ByteFilter* filter)
{
    if (!m_is_file) {
        destroy_byte_filter(filter);
        return false;
    }
    close_file();
    // The path is unchanged, so the new file replaces the one just completed when it is closed in
    // turn.
    return open_file(filter);
}

// Returns true on success, whereas write_bytes, write_units, write_view, write_name and write_text
// return true on failure; hence the negations where they call it. n counts bytes, also for UTF-16.
// For a string target, true may only mean that the bytes are held back.
bool MarkupTextWriter::emit(const void* bytes, uint32_t n, int32_t tag)
{
    if (n == 0)
        return true;
    if (m_stream) {
        // A short write counts as a failure.
        if (m_stream->write(bytes, n) != n) {
            fail(MARKUP_ERR_WRITE);
            return false;
        }
        return true;
    }
    if (m_is_file) {
        // A file writer whose file was never opened, or failed to open, ends up here and records a
        // write error for each non-empty piece.
        if (!m_file || !m_file->is_open() || !m_file->write(bytes, n)) {
            fail(MARKUP_ERR_WRITE);
            return false;
        }
        return true;
    }
    if (m_target) {
        // Small pieces of one tag are gathered so that the target string is not grown for each
        // bracket and quote. A piece with another tag cannot join them, because the whole buffer
        // is appended under a single tag.
        if (m_pending_count + n <= PENDING_ROOM && (m_pending_count == 0 || tag == m_pending_tag)) {
            // The tag an empty target would adopt is settled as emit always
            // settled it, before the bytes are held back.
            if (m_pending_count == 0 && m_target->byte_length() == 0
                && m_target->code_page() != CODEPAGE_UNKNOWN && tag == CODEPAGE_UNKNOWN)
                tag = m_target->code_page();
            if (m_pending_count == 0)
                m_pending_tag = tag;
            if (tag == m_pending_tag) {
                std::memcpy(m_pending + m_pending_count, bytes, n);
                m_pending_count += n;
                return true;
            }
        }
        // The piece does not fit or has another tag, so the held bytes go first to keep the output
        // in order.
        flush();
        // The buffer is empty now, so the repeated call is sure to hold the piece back and
        // recurses no further. Larger pieces skip the extra copy and go straight to the target.
        if (n <= PENDING_ROOM / 2)
            return emit(bytes, n, tag);
        return append_to_target(bytes, n, tag);
    }
    // Counted in bytes, so a UTF-16 unit adds two.
    m_byte_count += n;
    return true;
}

bool MarkupTextWriter::append_to_target(const void* bytes, uint32_t n, int32_t tag)
{
    // Pieces that bypass the buffer need the same rule as in emit: untagged bytes put into an
    // empty but tagged target take the target's tag.
    if (m_target->byte_length() == 0 && m_target->code_page() != CODEPAGE_UNKNOWN
        && tag == CODEPAGE_UNKNOWN)
        tag = m_target->code_page();
    m_target->append_bytes(bytes, n, tag);
    if (!m_target->ok()) {
        fail(MARKUP_ERR_NODE_OP);
        return false;
    }
    return true;
}

void MarkupTextWriter::flush()
{
    if (!m_pending_count || !m_target)
        return;
    uint32_t n = m_pending_count;
    // Cleared whatever the append gives, so a failed append is not repeated by the next flush or
    // the destructor. The failure itself is recorded by append_to_target.
    m_pending_count = 0;
    (void)append_to_target(m_pending, n, m_pending_tag);
}

// Writes exactly one unit and converts nothing: c is cut to 16 bits for UTF-16 and to 8 bits
// otherwise. Outside UTF-16 it therefore suits only characters that are a single byte in the page,
// such as the markup's punctuation.
void MarkupTextWriter::write_char(uint32_t c, int32_t code_page)
{
    if (code_page == CODEPAGE_UTF16) {
        char16_t u = char16_t(c);
        emit(&u, 2, code_page);
    } else {
        uint8_t b = uint8_t(c);
        emit(&b, 1, code_page);
    }
    // Remembered for collapsing: after a '>' the first blank of the next text is kept.
    m_last = uint16_t(c);
}

// Returns true on failure. The bytes must already be in the writer's code page. When collapsing,
// each run of blanks becomes one space, so "a", tab, line feed, "b" comes out as "a b".
bool MarkupTextWriter::write_bytes(const uint8_t* bytes, uint32_t length, bool collapse)
{
    int32_t tag = m_code_page;
    if (!collapse) {
        // Stands for any non-blank character: after an uncollapsed text, a leading blank in the
        // next collapsed text is kept even if this one ended in a blank.
        m_last = 'A';
        return !emit(bytes, length, tag);
    }
    // Collapsed through a piece on the stack: this runs for every text of a
    // page, so no copy is allocated.
    uint8_t piece[COLLAPSE_PIECE];
    uint32_t used = 0;
    bool failed = false;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        if (is_blank_char(c)) {
            // m_last outlives the call, so a run of blanks spanning two texts still gives one
            // space: "a " followed directly by " b" is written as "a b".
            if (!is_blank_char(m_last))
                piece[used++] = ' ';
        } else {
            piece[used++] = c;
        }
        m_last = c;
        if (used == COLLAPSE_PIECE) {
            // After the first failure nothing more is emitted, but the loop runs on and keeps
            // m_last up to date.
            failed = failed || !emit(piece, used, tag);
            used = 0;
        }
    }
    // The remainder may be empty; emit accepts zero bytes as a success.
    failed = failed || !emit(piece, used, tag);
    return failed;
}

// The UTF-16 counterpart of write_bytes: count is in units, so it is doubled for emit.
bool MarkupTextWriter::write_units(const char16_t* units, uint32_t count, bool collapse)
{
    if (!collapse) {
        m_last = 'A';
        return !emit(units, count * 2, CODEPAGE_UTF16);
    }
    char16_t piece[COLLAPSE_PIECE];
    uint32_t used = 0;
    bool failed = false;
    for (uint32_t i = 0; i < count; ++i) {
        char16_t c = units[i];
        if (is_blank_char(c)) {
            if (!is_blank_char(m_last))
                piece[used++] = u' ';
        } else {
            piece[used++] = c;
        }
        m_last = c;
        if (used == COLLAPSE_PIECE) {
            failed = failed || !emit(piece, used * 2, CODEPAGE_UTF16);
            used = 0;
        }
    }
    failed = failed || !emit(piece, used * 2, CODEPAGE_UTF16);
    return failed;
}

// Settles an undecided code page from the first tagged text; from then on texts in other pages are
// converted to it.
void MarkupTextWriter::adopt_code_page(int32_t tag)
{
    if (m_code_page == -1 && tag != CODEPAGE_UNKNOWN) {
        m_code_page = tag;
        // Bytes held back so far are appended before the target's own tag may change below.
        flush();
        if (m_target && m_target->code_page() == CODEPAGE_UNKNOWN)
            m_target->set_code_page(m_code_page);
    }
}

// Returns true on failure; an empty view is no failure and leaves m_last alone. Texts already in
// the writer's page avoid a String copy, except wide ones that must be collapsed.
bool MarkupTextWriter::write_view(const MarkupTextView& text, bool collapse)
{
    adopt_code_page(text.tag);
    if (!text.bytes || text.length == 0)
        return false;
    bool wide = text.kind == UNIT_UTF16 || m_code_page == CODEPAGE_UTF16;
    if ((text.tag == m_code_page || m_code_page == -1) && !collapse) {
        // As write_text writes it, without the copy into a String.
        m_last = 'A';
        // An odd trailing byte of a wide text is dropped: a length of 7 writes 6 bytes.
        return !emit(text.bytes, wide ? text.length / 2 * 2 : text.length,
            wide ? CODEPAGE_UTF16 : m_code_page);
    }
    if (!wide && (text.tag == m_code_page || m_code_page == -1))
        return write_bytes(text.bytes, text.length, collapse); // as write_text collapses it
    // What is left needs a conversion or wide collapsing, which write_text does on a String.
    String copy;
    copy.set_raw(text.bytes, text.length, text.kind, text.tag);
    // write_text writes only the range, so it has to cover the whole copy.
    copy.set_range(0, copy.byte_length());
    return write_text(copy, collapse);
}

// Writes before, name and after as one piece when the output is a stream and the name needs
// neither conversion nor collapsing; otherwise as separate writes with the same result. Returns
// true on failure.
bool MarkupTextWriter::write_name(
    const char* before, const MarkupTextView& name, bool collapse, const char* after)
{
    constexpr uint32_t ROOM = 256;
    const size_t nb = std::strlen(before), na = std::strlen(after);
    // Only streams gain from joining: emit gathers small pieces for a string itself, and the file
    // sink has its own write buffer.
    bool plain = m_stream && m_code_page != -1 && m_code_page != CODEPAGE_UTF16
        && name.kind != UNIT_UTF16 && name.tag == m_code_page && name.length <= ROOM;
    // Collapsing changes nothing in a text without blanks.
    for (uint32_t i = 0; plain && collapse && name.bytes && i < name.length; ++i)
        plain = !is_blank_char(name.bytes[i]);
    if (!plain) {
        for (size_t i = 0; i < nb; ++i)
            write_char(uint8_t(before[i]), code_page_for_tag(name.tag));
        bool failed = write_view(name, collapse);
        for (size_t i = 0; i < na; ++i)
            write_char(uint8_t(after[i]), code_page_for_tag(name.tag));
        return failed;
    }
    // The 8 spare bytes must hold before and after together, and nothing checks this. The longest
    // pair used here is "</" with ">", 3 bytes; longer literals need more room.
    uint8_t piece[ROOM + 8];
    uint32_t used = 0;
    std::memcpy(piece, before, nb);
    used += uint32_t(nb);
    uint32_t length = name.bytes ? name.length : 0;
    if (length)
        std::memcpy(piece + used, name.bytes, length);
    used += length;
    std::memcpy(piece + used, after, na);
    used += uint32_t(na);
    // The last character as the three writes would leave it.
    if (na)
        m_last = uint8_t(after[na - 1]);
    else if (length)
        m_last = collapse ? name.bytes[length - 1] : 'A';
    else if (nb)
        m_last = uint8_t(before[nb - 1]);
    return !emit(piece, used, m_code_page);
}

// Writes only the text's range, converted to the writer's page where the two differ. Returns true
// on failure; an empty range is none.
bool MarkupTextWriter::write_text(const String& text, bool collapse)
{
    adopt_code_page(text.code_page());
    uint32_t a = text.range_start();
    uint32_t e = text.range_end() < text.byte_length() ? text.range_end() : text.byte_length();
    if (!text.data() || a >= e)
        return false;
    const String* src = &text;
    String converted;
    if (text.code_page() != m_code_page && m_code_page != -1) {
        converted = text;
        if (!converted.convert_to(m_code_page)) {
            fail(MARKUP_ERR_NODE_OP);
            return true;
        }
        src = &converted;
        // The old offsets counted bytes of the former encoding and mean nothing in the converted
        // text.
        a = 0;
        e = converted.byte_length();
    }
    if (src->unit_kind() == UNIT_UTF16 || m_code_page == CODEPAGE_UTF16) {
        const char16_t* u = reinterpret_cast<const char16_t*>(src->data() + a);
        return write_units(u, (e - a) / 2, collapse);
    }
    return write_bytes(src->data() + a, e - a, collapse);
}

// ---------------------------------------------------------------------------
// Serialiser

void MarkupDocument::write_header(MarkupTextWriter& writer, const String& header)
{
    // The byte order mark comes before any text, so an undecided page has to be looked for in the
    // nodes now. Only the first node with a text or name is asked; if it is neither UTF-8 nor
    // UTF-16, the page stays open for adopt_code_page.
    if (writer.code_page() == -1) {
        for (uint32_t i = 0; i < m_nodes.count(); ++i) {
            const MarkupNode& n = *m_nodes.at(i);
            if (n.text.length == 0 && n.name().length == 0)
                continue;
            int32_t a = n.text.length ? value_code_page(n) : CODEPAGE_UNKNOWN;
            int32_t b = n.name().length ? name_of(n).code_page() : CODEPAGE_UNKNOWN;
            if (a == CODEPAGE_UTF8 || b == CODEPAGE_UTF8)
                writer.set_code_page(CODEPAGE_UTF8);
            else if (a == CODEPAGE_UTF16 || b == CODEPAGE_UTF16)
                writer.set_code_page(CODEPAGE_UTF16);
            break;
        }
    }
    // Opened before the first byte is written. The cloned filter belongs to open_file from here
    // on.
    if (writer.is_file())
        writer.open_file(clone_byte_filter());
    // A string target gets no byte order mark, but a counting writer does: measure includes 3
    // bytes for UTF-8 or 2 for UTF-16, which a saved string will not have.
    if (!writer.target()) {
        if (writer.code_page() == CODEPAGE_UTF16) {
            writer.write_char(0xFEFF, CODEPAGE_UTF16);
        } else if (writer.code_page() == CODEPAGE_UTF8) {
            static const uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
            writer.write_bytes(bom, 3, false);
        }
    }
    writer.write_text(header, false);
}

namespace {

// ASCII punctuation of the markup in the writer's code page, beside a text
// of tag.
void put(MarkupTextWriter& w, int32_t tag, uint32_t c)
{
    int32_t cp = w.code_page_for_tag(tag);
    w.write_char(c, cp == CODEPAGE_UTF16 ? CODEPAGE_UTF16 : cp);
}

// The quote a value is written in: '"' unless the value holds one and no
// '\'' (0 when it holds both: the value is written escaped).
uint32_t view_quote(const MarkupTextView& v)
{
    bool dq = false, sq = false;
    for (uint32_t i = 0, n = v.bytes ? v.unit_count() : 0; i < n; ++i) {
        uint32_t c = v.unit(i);
        dq = dq || c == '"';
        sq = sq || c == '\'';
    }
    // A missing or empty value gives '"', so such an attribute is written as name="".
    return !dq ? '"' : !sq ? '\'' : 0;
}

// Whether String::to_lower would change the text: most names are lower
// case already and need no copy and no store.
bool view_lowers(const MarkupTextView& v)
{
    if (!v.bytes)
        return false;
    for (uint32_t i = 0, n = v.unit_count(); i < n; ++i) {
        uint32_t c = v.unit(i);
        // In wide texts the accented capitals U+00C0 to U+00DE count too, except U+00D7, the
        // multiplication sign, which has no lower case. In narrow texts the meaning of such bytes
        // depends on the code page, so only A to Z are tested.
        if ((c >= 'A' && c <= 'Z') || (v.wide() && c >= 0xC0 && c <= 0xDE && c != 0xD7))
            return true;
    }
    return false;
}

} // namespace

// Writes the subtree at start. visit writes a node up to the end of its start tag and pushes a
// frame; the loop then feeds it the children one by one and writes the end tag when the frame is
// popped. With WRITE_LOWER_NAMES the document itself is changed, including marked nodes that are
// then left out.
void MarkupDocument::write_node(MarkupTextWriter& writer, uint32_t start)
{
    uint32_t options = writer.options();
    bool collapse = options & WRITE_COLLAPSE_SPACE;
    bool lower = options & WRITE_LOWER_NAMES;
    Win32File* file = writer.file();

    // 0 write, 1 unwrap, 2 leave out.
    auto skip_level = [&](const MarkupNode& n) -> int {
        bool either = options & (WRITE_SKIP_BLANK | WRITE_UNWRAP);
        switch (n.kind) {
        case NODE_TEXT:
        case NODE_ATTRIBUTE:
        case NODE_DECLARATION:
            // For these kinds either option leaves out nodes with either mark; for the other kinds
            // each mark needs its own option.
            return either && (n.mark == MARK_UNWRAP || n.mark == MARK_SKIP) ? 2 : 0;
        case NODE_ELEMENT:
        case NODE_ROOT:
            if (n.mark == MARK_SKIP && (options & WRITE_SKIP_BLANK))
                return 2;
            if (n.mark == MARK_UNWRAP && (options & WRITE_UNWRAP))
                return n.kind == NODE_ELEMENT ? 1 : 0;
            return 0;
        default:
            if ((n.mark == MARK_SKIP && (options & WRITE_SKIP_BLANK))
                || (n.mark == MARK_UNWRAP && (options & WRITE_UNWRAP)))
                return 2;
            return 0;
        }
    };
    // Names are lowered in the document itself before they are written.
    auto lower_value = [&](MarkupNode& n) {
        if (!view_lowers(value_view(n)))
            return;
        String value = value_of(n);
        value.to_lower();
        (void)set_value_of(n, value);
    };
    auto write_attribute = [&](uint32_t index) {
        MarkupNode& a = *m_nodes.at(index);
        if (lower && view_lowers(name_view(a))) {
            String name = name_of(a);
            name.to_lower();
            (void)set_name_of(a, name);
        }
        if (skip_level(a) != 0 || !accept_node(file, index))
            return;
        // Fetched after the lowering above, so that it shows the name as now stored.
        MarkupTextView name = name_view(a);
        writer.write_name(" ", name, collapse, "=");
        // A value read from single quotes may hold '"': keep it well formed.
        MarkupTextView value = value_view(a);
        uint32_t q = view_quote(value);
        if (q) {
            // The quotes beside the value's own tag only where the name's
            // is the same, as they were written beside the name's.
            const char quote[2] = {char(q), 0};
            if (value.tag == name.tag) {
                writer.write_name(quote, value, false, quote);
                return;
            }
            put(writer, name.tag, q);
            writer.write_view(value, false);
            put(writer, name.tag, q);
            return;
        }
        // The value holds both quotes: a"b'c is written as "a&quot;b'c".
        String escaped, text = value_of(a);
        bool use_escaped;
        q = markup_value_quote(text, escaped, use_escaped);
        put(writer, name.tag, q);
        writer.write_text(use_escaped ? escaped : text, false);
        put(writer, name.tag, q);
    };
    auto write_end_tag
        = [&](const MarkupTextView& value) { writer.write_name("</", value, collapse, ">"); };

    // The member's storage is borrowed to reuse its capacity between calls. While it is away the
    // member is empty, so a nested write_node would work on a stack of its own.
    std::vector<WriteFrame> work = std::move(m_write_stack);
    work.clear();

    // Writes one node; an element or root pushes a frame for its children.
    auto visit = [&](uint32_t index) {
        if (index >= m_nodes.count()) {
            // A bad index is recorded as an error, and the walk goes on with the next sibling.
            set_error(MARKUP_ERR_NODE_OP);
            return;
        }
        MarkupNode& n = *m_nodes.at(index);
        if (lower && (n.kind == NODE_ELEMENT || n.kind == NODE_END_TAG))
            lower_value(n);
        int skip = skip_level(n);
        switch (n.kind) {
        case NODE_TEXT:
            if (skip == 0 && accept_node(file, index))
                writer.write_view(value_view(n), collapse);
            break;
        case NODE_ATTRIBUTE:
            // Reached only when start itself is an attribute, as the loop below passes over
            // attribute children.
            write_attribute(index);
            break;
        case NODE_DECLARATION:
            if (skip == 0 && accept_node(file, index)) {
                MarkupTextView value = value_view(n);
                put(writer, value.tag, '<');
                writer.write_view(value, collapse);
                put(writer, value.tag, '>');
            }
            break;
        case NODE_ELEMENT: {
            // No frame is pushed, so the whole subtree is left out.
            if (skip == 2)
                break;
            if (skip == 1) {
                // Kind 1 writes the children without tags or tag hooks; the attributes go with the
                // tag.
                work.push_back({index, 0, 1, false, false});
                break;
            }
            // A refusal drops only the element's own tags and attributes; its children are still
            // visited.
            bool accepted = accept_node(file, index);
            bool only_attributes = true;
            for (uint32_t i = 0; i < n.child_count(); ++i) {
                uint32_t c = n.child(i);
                if (!valid(c) || m_nodes.at(c)->kind != NODE_ATTRIBUTE) {
                    only_attributes = false;
                    break;
                }
            }
            bool slash = false, end_tag = false;
            // An unclosed element gets no end tag: "<br>", or "<br/>" with WRITE_CLOSE_EMPTY. A
            // self-closing one is written "<a/>", or "<a>" with WRITE_NO_EMPTY_SLASH, but once it
            // has gained a text child "x" it needs "<a>x</a>".
            if (!n.closed)
                slash = options & WRITE_CLOSE_EMPTY;
            else if (n.self_closing && only_attributes)
                slash = !(options & WRITE_NO_EMPTY_SLASH);
            else
                end_tag = true;
            if (accepted) {
                MarkupTextView value = value_view(n);
                writer.write_name("<", value, collapse, "");
                // Attributes may stand anywhere among the children, so all of them are gathered
                // into the start tag here.
                for (uint32_t i = 0; i < n.child_count(); ++i) {
                    uint32_t c = n.child(i);
                    if (valid(c) && m_nodes.at(c)->kind == NODE_ATTRIBUTE)
                        write_attribute(c);
                }
                if (slash)
                    put(writer, value.tag, '/');
                put(writer, value.tag, '>');
            }
            // Runs before the children are written, and also for an element that was not accepted.
            after_start_tag(writer, index);
            work.push_back({index, 0, 0, accepted, end_tag});
            break;
        }
        case NODE_END_TAG:
            if (skip == 0) {
                before_end_tag(file, index);
                write_end_tag(value_view(n));
                after_end_tag(writer, index);
            }
            break;
        case NODE_ROOT:
            if (skip != 2)
                work.push_back({index, 0, 1, false, false});
            break;
        default:
            set_error(MARKUP_ERR_NODE_OP);
            break;
        }
    };

    visit(start);
    while (!work.empty()) {
        WriteFrame& f = work.back();
        const MarkupNode& n = *m_nodes.at(f.node);
        if (f.pos < n.child_count()) {
            // The position moves on before the visit, since f may no longer be valid afterwards.
            uint32_t c = n.child(f.pos++);
            if (valid(c) && m_nodes.at(c)->kind == NODE_ATTRIBUTE)
                continue;
            visit(c); // may push and invalidate f
            continue;
        }
        // Copied because the pop destroys the frame that f refers to.
        WriteFrame done = f;
        work.pop_back();
        if (done.kind == 1)
            continue;
        MarkupNode& e = *m_nodes.at(done.node);
        if (e.closed && !e.self_closing)
            before_end_tag(file, done.node);
        // The name is read from the node again, so a name lowered for the start tag matches here.
        if (done.accepted && e.closed && done.end_tag)
            write_end_tag(value_view(e));
        if (e.closed)
            after_end_tag(writer, done.node);
    }
    // Hands the storage back for the next call.
    m_write_stack = std::move(work);
    // save_to_string works on the target while the writer still exists, so nothing may be left
    // held back.
    writer.flush();
}

void MarkupDocument::save_to_writer(MarkupTextWriter& writer)
{
    // Node 0 is where a whole document starts. No header or byte order mark is written and no file
    // is opened: that is up to the caller.
    write_node(writer, 0);
}

void MarkupDocument::save_to_file(
    const String& path, uint32_t options, int32_t code_page, const String& header)
{
    MarkupTextWriter writer(&status(), path, code_page, options);
    write_header(writer, header);
    // If the file could not be opened, the error is already recorded and the walk is skipped.
    if (writer.file_open()) {
        writer.set_after_space(false);
        write_node(writer, 0);
        // Completes the file and puts it over its target; a failure here goes to the status.
        writer.close_file();
    }
}

void MarkupDocument::save_to_string(
    String& target, uint32_t options, int32_t code_page, const String& header)
{
    MarkupTextWriter writer(&status(), &target, code_page, options);
    write_header(writer, header);
    writer.set_after_space(false);
    write_node(writer, 0);
    target.set_cursor(NO_POSITION, 1);
    // The range is set to the whole text, header included.
    target.select_all();
}

// Does the full walk of a save without storing output, so hooks run and WRITE_LOWER_NAMES changes
// the document here too. The result is in bytes, header included.
uint32_t MarkupDocument::measure(uint32_t options, int32_t code_page, const String& header)
{
    MarkupTextWriter writer(&status(), code_page, options);
    write_header(writer, header);
    writer.set_after_space(false);
    write_node(writer, 0);
    return writer.byte_count();
}

} // namespace quil
