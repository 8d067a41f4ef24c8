// HTML builds, and the two generated pages the builds of packages use: a
// page that shows one image, and a page compiled from HTML text.
#include "publish/publisher/html_build.h"

#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "core/thread/progress_task.h"
#include "platform/sys/file_posix.h"
#include "publish/publisher/source_compiler.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

constexpr uint32_t LANGUAGE_ENGLISH = 9;
constexpr int32_t PUB_WARN_BUILDING = 3;
constexpr int32_t PUB_ERR_READ_SOURCE = ERR_READ;
// The head that names the title stands at the start of the text.
constexpr uint32_t TITLE_PROBE_BYTES = 1 << 20;
// The path goes between these two pieces inside a quoted attribute. percent_coded leaves no quote
// or angle bracket in it, so it cannot end the attribute early.
constexpr char IMAGE_PAGE_HEAD[] = "<html><body><p align=\"center\"><img src=\"";
constexpr char IMAGE_PAGE_TAIL[] = "\"></p></body></html>";

String utf8_string(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    t.select_all();
    return t;
}

// Both numbers count as the same page, so text in either one leads to a 1252 book in the builds
// below.
bool is_1252(int32_t code_page)
{
    return code_page == CODEPAGE_WINDOWS_1252 || code_page == CODEPAGE_OWN_8BIT;
}

// Blanks trimmed and runs of them made one space: a title is one line.
std::string one_line(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
            // The space is only noted here and written before the next visible character. Leading
            // blanks are dropped because nothing has been written yet, and trailing ones because
            // no character follows: "  A \n B " becomes "A B".
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The text of the first "title" element that has one, as UTF-8; the head
// is read from a copy of the text's start, so the text stays as it is.
std::string document_title(const String& text)
{
    String start;
    // The cut is made in bytes, so at most 1048576 bytes are copied and parsed, however long the
    // text is.
    start.assign(
        text.data(), std::min<uint32_t>(text.byte_length(), TITLE_PROBE_BYTES), text.code_page());
    start.select_all();
    start.reset_cursor();
    MarkupDocument head;
    head.lock_errors();
    head.set_parse_mode(PARSE_HTML_HEAD);
    (void)head.parse(start);
    for (uint32_t i = 1; i < head.node_count(); ++i) {
        const MarkupNode& n = head.node_unchecked(i);
        if (n.kind != NODE_ELEMENT || !head.value_is(n, "title"))
            continue;
        String inner;
        if (!head.inner_text(i, inner, CODEPAGE_UTF8, true))
            continue;
        std::string title = one_line(path_to_utf8(inner));
        if (!title.empty())
            return title;
    }
    // An empty result makes begin_build use its fallback title.
    return {};
}

// The file's name without folders and without its last extension: "/a/book.v2.html" gives
// "book.v2". A name whose only dot comes first, such as ".html", is kept whole.
std::string file_title(const String& path)
{
    std::string p = path_to_utf8(path);
    size_t slash = p.find_last_of("/\\");
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Every byte but A-Z, a-z, 0-9, "-", ".", "/" and "_" as "%" and two
// hexadecimal digits.
std::string percent_coded(const std::string& bytes)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Three bytes for each input byte is the most the result can need, so it grows without another
    // allocation.
    out.reserve(bytes.size() * 3);
    // The bytes are read as unsigned so that the shift below gives a table index from 0 to 15 for
    // values above 127 too. The UTF-8 bytes C3 A9 become "%C3%A9", and a "%" in the path becomes
    // "%25".
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '/' || c == '_') {
            out += char(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// Text converted to code_page (1252 through the program's own table); false
// when it cannot be.
bool convert_page_text(String& text, int32_t code_page)
{
    // A code page of -1 asks for no conversion, so only the state of the text decides the result.
    if (code_page == -1 || code_page == text.code_page())
        return text.ok();
    if (is_1252(code_page)) {
        // The work is done on a wide copy, and text is replaced only at the end, so a failure in
        // this branch leaves it as it was.
        String wide = text;
        if (!wide.convert_to(CODEPAGE_UTF16))
            return false;
        String converted;
        (void)encode_cp1252_with_references(wide, converted);
        if (!converted.ok())
            return false;
        // The result carries the 1252 label even when the caller asked for the program's own 8-bit
        // page.
        converted.set_code_page(CODEPAGE_WINDOWS_1252);
        text = std::move(converted);
        return true;
    }
    return text.convert_to(code_page);
}

} // namespace

// ---- the generated pages ----

bool Publisher::compile_generated_page(const String& source_name, String& text, int32_t code_page)
{
    // The text stream needs its main part before anything is compiled into it; a later page finds
    // the part already there.
    if (m_parts.empty())
        add_main_part();
    SourceCompiler compiler(*this);
    if (!base_folder.is_empty())
        compiler.set_source_tree(base_folder);
    compiler.set_base_path(source_name, SOURCE_KIND_MARKUP);
    const bool written = compiler.compile(m_text, text, code_page, false, true, false);
    const int32_t error = compiler.error();
    // An error already in the publisher's status is kept. Otherwise the compiler's error is used,
    // or the stream error when the compiler names none.
    if (!written && m_status.ok())
        m_status.set_error(error ? error : PUB_ERR_STREAMS);
    return written && counts_as_compiled(error);
}

bool Publisher::add_image_page(
    const String& image_path, int32_t code_page, bool page_break_after, ProgressTask* progress)
{
    if (progress)
        (void)progress->set_done(0);
    // The src names the file's bytes (UTF-8), so the page text is ASCII.
    std::string path = path_to_utf8(image_path);
    std::string full;
    // A relative path is made absolute when the platform can do so, and is used as given when it
    // cannot.
    if (!path.empty() && path[0] != '/' && platform::path_full(path, full))
        path = full;
    String text = utf8_string(IMAGE_PAGE_HEAD + percent_coded(path) + IMAGE_PAGE_TAIL);
    if (!convert_page_text(text, code_page)) {
        m_status.set_error(SRC_ERR_CONVERSION);
        return false;
    }
    text.reset_cursor();
    String source = utf8_string(path);
    // This compiler compiles nothing. It only turns the image's path into the base URL under which
    // the source part begins.
    SourceCompiler anchor(*this);
    anchor.set_base_path(source, SOURCE_KIND_MARKUP);
    begin_source_part(path_from_utf8(anchor.base_url()));
    bool ok = compile_generated_page(source, text, text.code_page());
    // The break is written only after a page that compiled, and a failed break fails the whole
    // call.
    if (ok && page_break_after)
        ok = write_page_break(true);
    if (progress)
        (void)progress->finish();
    return ok;
}

bool Publisher::add_html_text(
    const String& source_name, const String& html, bool page_break_after, int32_t code_page)
{
    const int32_t noted = html.code_page();
    // The conversion works on a copy, so the caller's text is not changed.
    String text = html;
    if (!text.ok() || !convert_page_text(text, code_page)) {
        m_status.set_error(SRC_ERR_CONVERSION);
        return false;
    }
    text.reset_cursor();
    begin_source_part(String(u""));
    bool ok = compile_generated_page(source_name, text, noted);
    if (ok && page_break_after)
        ok = write_page_break(true);
    return ok;
}

// ---- the HTML build job ----

HtmlBuildJob::HtmlBuildJob()
    : title(u"")
{
}

HtmlBuildJob::~HtmlBuildJob() = default;

void HtmlBuildJob::set_import_option()
{
    // The bit is cleared first so that a job used again with importer_flag off does not keep it
    // from the build before.
    builder_options &= ~BUILDER_OPTION_IMPORT;
    if (importer_flag)
        builder_options |= BUILDER_OPTION_IMPORT;
}

// Both builds call reset and set_import_option before this. It leaves the job ready for content to
// be compiled, or returns false when the index builder or the title's conversion fails.
bool HtmlBuildJob::begin_build(String& text, int32_t code_page, const String& fallback)
{
    if (!create_index_builder(code_page, LANGUAGE_ENGLISH, String(u""), String(u"")))
        return false;
    // A title set on the job comes first, then the document's own, then the fallback. The document
    // is parsed for its title only when the job has none.
    std::string name = title.is_empty() ? document_title(text) : path_to_utf8(title);
    if (name.empty())
        name = path_to_utf8(fallback);
    String book_title = utf8_string(name);
    // The title is converted to the book's code page once, and the same string serves as the
    // book's title and as its metadata entry.
    if (!convert_page_text(book_title, code_page)) {
        status().set_error(SRC_ERR_CONVERSION);
        return false;
    }
    book_title.select_all();
    set_title(book_title);
    if (database_name && !database_name->is_empty())
        set_database_name(*database_name);
    skip_media = leave_media_out;
    add_metadata(String(u"dc:Title"), book_title);
    status().set_warning(PUB_WARN_BUILDING);
    return true;
}

// The source is read twice: here for its code page and title, which are needed before the index is
// created, and again by compile_source_file for its content.
bool HtmlBuildJob::build_html(const String& source, const String& output, ProgressTask* progress)
{
    reset();
    set_import_option();
    // Read whole, its code page from its marks and declarations (the system
    // page when it names none).
    String text;
    int32_t detected = 0;
    {
        SourceCompiler reader(*this);
        if (!reader.load_source(source, text, detected, -1)) {
            // A more exact error that the reader has already set is kept.
            if (status().ok())
                status().set_error(PUB_ERR_READ_SOURCE);
            return false;
        }
    }
    // The book is written in one of two pages only: a source in 1252 stays in it, and one in 1251,
    // for example, becomes a UTF-8 book.
    const int32_t book_code_page = is_1252(detected) ? CODEPAGE_WINDOWS_1252 : CODEPAGE_UTF8;
    if (!begin_build(text, book_code_page, utf8_string(file_title(source))))
        return false;
    // The text has done its work, and its memory is given back before the file is compiled from
    // its path.
    text.clear();
    if (progress) {
        // The children have to exist before child_at(0) is asked for below. The first follows the
        // compile of the source, while compile_file gets the parent task.
        for (int i = 0; i < 3; ++i)
            (void)progress->add_child(100, 1.0, 0);
        (void)progress->set_done(0);
    }
    if (!compile_source_file(
            source, book_code_page, true, true, false, progress ? progress->child_at(0) : nullptr))
        return false;
    const bool written = compile_file(output, uint16_t(compression), uint32_t(content_type),
        LANGUAGE_ENGLISH, book_code_page, split_media, lowest_version, progress);
    if (progress)
        (void)progress->finish();
    return written;
}

bool HtmlBuildJob::build_html_text(const String& html, const String& output)
{
    reset();
    set_import_option();
    String text = html;
    // A copy that is not ok is reported as a lack of memory before its code page is looked at.
    if (!text.ok()) {
        status().set_error(ERR_NO_MEMORY);
        return false;
    }
    // Only text without a known code page is examined; a page the caller has set is taken as it
    // is. There is no source file here, so the output path serves as the base path.
    if (text.code_page() == CODEPAGE_UNKNOWN) {
        SourceCompiler probe(*this);
        probe.set_base_path(output, SOURCE_KIND_MARKUP);
        probe.detect_encoding(text);
    }
    // Text in the program's own 8-bit page gets a 1252 book. The two numbers differ, so the call
    // below still converts it; UTF-8 text for a UTF-8 book is passed with -1 and stays as it is.
    const int32_t book_code_page
        = is_1252(text.code_page()) ? CODEPAGE_WINDOWS_1252 : CODEPAGE_UTF8;
    if (!begin_build(text, book_code_page, String(u"Book Title")))
        return false;
    // Text in another page than the book's is converted on the way in.
    if (!add_html_text(
            output, text, false, text.code_page() == book_code_page ? -1 : book_code_page))
        return false;
    return compile_file(output, uint16_t(compression), uint32_t(content_type), LANGUAGE_ENGLISH,
        book_code_page, split_media, lowest_version);
}

namespace {

void configure(HtmlBuildJob& job, int32_t compression, int32_t content_type, bool leave_media_out,
    bool split_media, bool lowest_version, const String* database_name, bool importer_flag)
{
    job.compression = compression;
    job.content_type = content_type;
    job.leave_media_out = leave_media_out;
    job.split_media = split_media;
    job.lowest_version = lowest_version;
    // Only the pointer is stored, so the string must live until the build is over. The job's title
    // is not set here, so these builds name the book after the document or the fallback.
    job.database_name = database_name;
    job.importer_flag = importer_flag;
}

} // namespace

// The job lives for this one call, so no state passes from one build to the next. No progress is
// reported.
bool build_html_file(const String& source, const String& output, int32_t compression,
    int32_t content_type, bool leave_media_out, bool split_media, bool lowest_version,
    const String* database_name, bool importer_flag)
{
    HtmlBuildJob job;
    configure(job, compression, content_type, leave_media_out, split_media, lowest_version,
        database_name, importer_flag);
    return job.build_html(source, output, nullptr);
}

bool build_html_text(const String& html, const String& output, int32_t compression,
    int32_t content_type, bool leave_media_out, bool split_media, bool lowest_version,
    const String* database_name, bool importer_flag)
{
    HtmlBuildJob job;
    configure(job, compression, content_type, leave_media_out, split_media, lowest_version,
        database_name, importer_flag);
    return job.build_html_text(html, output);
}

} // namespace quil
