// The publisher's compile driver: sources compiled into the text stream one
// by one, and the whole book written through the e-book writer at the end.
#include "bookfile/exth_block.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/thread/progress_task.h"
#include "markup/markup_writer.h"
#include "publish/compiler/record_packer.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <algorithm>

namespace quil {

// Parses the document step by step until its first element is a body, then writes the tree read so
// far to the stream. The cursor is put back to the start on both ways out, so the caller can parse
// the document again. False means that no body was found or that the status holds an error.
bool Publisher::write_body_start(Win32File& stream, String& document)
{
    MarkupDocument scratch;
    scratch.lock_errors();
    scratch.set_parse_mode(PARSE_INCREMENTAL);
    document.reset_cursor();
    bool found = false;
    // The flag for the last step is tested only after that step's tree has been looked at, so a
    // body found in it still counts.
    for (bool end = false; !end;) {
        end = scratch.parse(document);
        const MarkupNode& root = scratch.node_unchecked(0);
        if (root.child_count()) {
            const MarkupNode& first = scratch.node_unchecked(root.child(0));
            if (first.kind == NODE_ELEMENT && scratch.value_is(first, "body")) {
                found = true;
                break;
            }
        }
        // What came before the body is dropped, so that a later step has the body as the root's
        // first child.
        scratch.clear();
    }
    document.reset_cursor();
    if (!found)
        return false;
    MarkupTextWriter writer(&m_status, &stream, document.code_page(),
        WRITE_SKIP_BLANK | WRITE_LOWER_NAMES | WRITE_COLLAPSE_SPACE);
    writer.set_after_space(false);
    scratch.write_node(writer, 0);
    return m_status.ok();
}

// Notes a picture that will get no record; fill_unfilled_placeholders later writes zeros at its
// position.
void Publisher::add_empty_picture(uint32_t position, bool in_text_stream)
{
    try {
        m_empty_pictures.push_back({-1, position, uint8_t(in_text_stream ? 1 : 0)});
    } catch (const std::bad_alloc&) {
        m_status.set_error(PUB_ERR_PART_LIST);
    }
}

namespace {

// The progress codes go out through m_status.set_warning, the same way as warnings.
constexpr int32_t PUB_PROGRESS_SOURCE = 4;
constexpr int32_t PUB_PROGRESS_IMAGE = 10;
constexpr int32_t PUB_PROGRESS_MEDIA = 11;
constexpr int32_t PUB_PROGRESS_WRITTEN = 25;
constexpr int32_t PUB_PROGRESS_FINISHED = 26;
constexpr int32_t PUB_PROGRESS_WARNINGS = 27;
constexpr int32_t PUB_PROGRESS_FAILED = 28;
constexpr int32_t PUB_ERR_NO_TITLE = 185;
constexpr int32_t PUB_ERR_TEXT_MEMORY = 228;
// compile_file writes no document end for a book of this content type.
constexpr uint32_t CONTENT_PLAIN_TEXT = 517;
// An array and not a pointer, so that sizeof gives its length: 17 with the closing zero, of which
// 16 bytes are written.
constexpr char PAGE_BREAK[] = "<qst:pagebreak/>";

// Writing nothing succeeds without a call to the file; a short write is a failure.
bool put(Win32File& f, const void* bytes, uint32_t length)
{
    return length == 0 || f.write(bytes, length) == length;
}

} // namespace

// Starts a section at the current text position and makes the source's path a link target there,
// so it must run before the source's text is written. An empty path still counts as a source and
// gets its section, but no notice and no target.
void Publisher::begin_source_part(const String& path)
{
    if (!path.is_empty())
        m_status.set_warning(PUB_PROGRESS_SOURCE);
    ++m_sources_begun;
    int64_t here = m_text.seek(0, 1);
    (void)add_section(uint32_t(std::max<int64_t>(here, 0)));
    if (path.is_empty())
        return;
    LinkFixup anchor;
    std::string url = path_to_utf8(path);
    // Without a '#', find gives the largest size_t and min keeps the whole text; "a.htm#x" is cut
    // to "a.htm".
    url.resize(std::min(url.find('#'), url.size()));
    anchor.url = path_from_utf8(url);
    anchor.url.convert_to(CODEPAGE_UTF16);
    anchor.position = int32_t(std::max<int64_t>(here, 0));
    if (add_link_target(anchor) < 0)
        m_status.set_error(PUB_ERR_PART_LIST);
}

// Loads one source and adds it by its kind: plain text as it is, markup through the compiler, a
// server page as a flow of its own. If that worked, a page break may follow and the source may be
// registered in the index.
bool Publisher::compile_source_file(const String& path, int32_t code_page, bool write_body_tag,
    bool keep_scripts, bool page_break_after, ProgressTask* progress)
{
    if (m_parts.empty())
        add_main_part();
    SourceCompiler compiler(*this);
    compiler.set_progress(progress);
    if (!base_folder.is_empty())
        compiler.set_source_tree(base_folder);
    // Taken before anything is written; the page break test and the registered range both measure
    // from here.
    int64_t start = m_text.seek(0, 1);
    String text;
    int32_t detected = 0;
    if (start < 0 || !compiler.load_source(path, text, detected, code_page))
        return false;
    bool ok = false;
    int32_t kind = compiler.source_kind();
    if (kind == SOURCE_KIND_PLAIN) {
        begin_source_part(path_from_utf8(compiler.base_url()));
        ok = put(m_text, text.data(), text.byte_length());
        if (!ok)
            m_status.set_error(ERR_READ);
    } else if (kind == SOURCE_KIND_SERVER_PAGE) {
        if (!add_server_page_flow(path, text))
            return false;
        ok = true;
    } else {
        begin_source_part(path_from_utf8(compiler.base_url()));
        bool written
            = compiler.compile(m_text, text, detected, write_body_tag, keep_scripts, false);
        int32_t error = compiler.error();
        // Some error codes still count as compiled, so the error is judged by counts_as_compiled
        // and not compared with 0.
        ok = written && counts_as_compiled(error);
    }
    // Measured before the page break, so the break stays outside the item's range: a source from
    // 1000 to 5000 is registered so, and its break takes up 5000 to 5015.
    int64_t end = m_text.seek(0, 1);
    // A source that wrote nothing gets no break, which would only add an empty page.
    if (ok && page_break_after && kind != SOURCE_KIND_SERVER_PAGE && end > start)
        ok = put(m_text, PAGE_BREAK, uint32_t(sizeof PAGE_BREAK - 1));
    if (ok && register_items && m_index) {
        String key;
        // A path that gives no key is left unregistered, and the source still counts as compiled.
        if (make_item_key(path, key)) {
            ItemRecord item;
            item.kind = kind == SOURCE_KIND_MARKUP ? ITEM_KIND_MARKUP
                : kind == SOURCE_KIND_PLAIN        ? ITEM_KIND_DOCUMENT
                : server_pages_binary              ? ITEM_KIND_SERVER_PAGE_BINARY
                                                   : ITEM_KIND_SERVER_PAGE;
            // A server page has no range in the main text, so it gets 0 and -1 in place of
            // positions.
            item.start = kind == SOURCE_KIND_SERVER_PAGE ? 0 : int32_t(start);
            item.end = kind == SOURCE_KIND_SERVER_PAGE ? -1 : int32_t(end);
            register_item(key, path, item);
        }
    }
    return ok;
}

// Opens a nested section and saves the state around it on m_section_stack, where pop_section finds
// it again.
void Publisher::push_section(uint32_t position, bool crossable, bool additive)
{
    if (!m_sections.empty() && m_sections.back().start == position) {
        // It would enclose nothing.
        m_sections.back().has_frameset = 0;
        m_sections.back().keep = 0;
    }
    // There must be a section to enclose the new one, even at the very start of the text.
    if (m_sections.empty())
        (void)add_section(position);
    // Holds the enclosing section by index, along with the frameset and position that were current
    // there.
    SectionFrame top {uint32_t(m_sections.size() - 1), m_frameset, m_frameset_position};
    try {
        m_section_stack.push_back(top);
    } catch (const std::bad_alloc&) {
        m_status.set_error(PUB_ERR_PART_LIST);
        return;
    }
    const SectionRecord& enclosing = m_sections[top.section];
    if (add_section(position) < 0)
        return;
    SectionRecord& section = m_sections.back();
    section.keep = 1;
    if (additive) {
        copy_frameset_tree(enclosing.root, top.current, top.position, section.root, m_frameset,
            m_frameset_position);
        section.has_frameset = enclosing.has_frameset;
    }
    // An uncrossable section is fenced by two boundaries, this one at its start and one that
    // pop_section adds. The second argument becomes the round-up flag that compile_file hands to
    // the book.
    if (!crossable) {
        (void)add_boundary(position, 1);
        section.uncrossable = 1;
    }
}

// Does nothing when no section is open. Closing a section does not reopen the old record: a
// further section starts at position, with the frameset state saved at the push.
void Publisher::pop_section(uint32_t position)
{
    if (m_section_stack.empty())
        return;
    // The closing boundary lies one before position, so a section from 300 to 500 gets boundaries
    // at 300 and 499. At position 0 it stays at 0.
    if (!m_sections.empty() && m_sections.back().uncrossable)
        (void)add_boundary(position == 0 ? 0 : position - 1, 0);
    SectionFrame top = m_section_stack.back();
    m_section_stack.pop_back();
    const SectionRecord& popped = m_sections[top.section];
    if (add_section(position) < 0)
        return;
    SectionRecord& section = m_sections.back();
    copy_frameset_tree(
        popped.root, top.current, top.position, section.root, m_frameset, m_frameset_position);
    section.has_frameset = popped.has_frameset;
}

// Links that found no target lose their placeholder (blanks: the element
// keeps no link) and pictures without a record get record 0 (none), so no
// run of X reaches the book.
bool Publisher::fill_unfilled_placeholders()
{
    const int64_t length = m_text.seek(0, 2);
    if (length < 0)
        return false;
    std::vector<StreamPatch> fills;
    // Positions outside the text stream count from the end of the body, where the frame stream was
    // appended: with a body of 10000 bytes, position 120 there is 10120 in the text.
    const int64_t base = body_length();
    auto fill = [&](int64_t at, char byte, uint32_t count) {
        // A placeholder the text does not hold is left alone.
        if (at < 0 || at + int64_t(count) > length)
            return;
        StreamPatch p;
        p.at = at;
        p.length = count;
        std::fill(p.bytes, p.bytes + count, byte);
        fills.push_back(p);
    };
    // A patch holds its bytes in a fixed array, so a longer placeholder must fail the build here
    // and not overrun it.
    static_assert(sizeof LINK_PLACEHOLDER - 1 <= sizeof StreamPatch::bytes);
    try {
        // Runs after resolve_links, so a target that is still negative was not found.
        for (const LinkReference& r : m_references)
            if (r.target < 0)
                fill(int64_t(r.position) - 9 + (r.in_text_stream ? 0 : base), ' ',
                    uint32_t(sizeof LINK_PLACEHOLDER - 1));
        for (const ImageReference& image : m_image_refs)
            if (image.first_record < 0)
                fill(int64_t(image.position) + (image.in_text_stream ? 0 : base), '0', 5);
        for (const ImageReference& image : m_empty_pictures)
            fill(int64_t(image.position) + (image.in_text_stream ? 0 : base), '0', 5);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Patches are written only once the whole list stands; running out of memory above leaves both
    // the text and this list untouched.
    m_empty_pictures.clear();
    const bool ok = write_stream_patches(m_text, fills);
    // The seek comes first in the test, so the stream is put back at its end even when patching
    // failed.
    return m_text.seek(0, 2) >= 0 && ok;
}

// Finishes the text, settles its links, then feeds media, indexes, text and frame records to the
// book writer. The order matters: links are patched into the text before its length is taken and
// before it is read for compression.
bool Publisher::compile_file(const String& output, uint16_t compression, uint32_t content_type,
    uint32_t language, int32_t code_page, bool split_media, bool lowest_version,
    ProgressTask* progress)
{
    if (m_title.is_empty()) {
        m_status.set_error(PUB_ERR_NO_TITLE);
        m_text.close();
        return false;
    }
    // Sends only the notice and sets no error code of its own.
    auto failed = [this]() {
        m_status.set_warning(PUB_PROGRESS_FAILED);
        return false;
    };
    if (m_parts.empty())
        add_main_part();
    if (content_type != CONTENT_PLAIN_TEXT && !write_document_end(m_text))
        m_status.set_error(PUB_ERR_STREAMS);
    // The main part ends here, after the document end and before the frame stream is added. Part
    // ends are 32-bit signed numbers, hence the upper limit.
    int64_t body_end = m_text.seek(0, 2);
    if (body_end < 0 || body_end > 0x7FFFFFFF)
        m_status.set_error(PUB_ERR_STREAMS);
    else
        m_parts[0].end = int32_t(body_end);
    if (m_status.ok() && !append_frame_stream())
        m_status.set_error(PUB_ERR_STREAMS);
    if (!m_status.ok() || (m_index && !m_index->status().ok()))
        return failed();

    resolve_links();
    mark_target_sections();
    // Links that have targets are patched first, and the placeholders left over are blanked after
    // them.
    if (!patch_links(m_text) || !fill_unfilled_placeholders()) {
        // An error that is already set says more than the general one, so it is kept.
        if (m_status.ok())
            m_status.set_error(PUB_ERR_STREAMS);
        return failed();
    }
    clear_links();

    EbookBuilder book;
    // The last two child tasks belong to the media loop and the book writer: of 5 children, number
    // 3 and number 4. With fewer than two, neither reports progress.
    const uint32_t children = progress ? progress->child_count() : 0;
    ProgressTask* media_task = children >= 2 ? progress->child_at(children - 2) : nullptr;
    book.set_progress_task(children >= 2 ? progress->child_at(children - 1) : nullptr);
    if (!book.open_output(output, compression))
        return failed();
    book.set_full_name(m_title);
    if (!m_database_name.is_empty())
        book.set_database_name(m_database_name);
    int64_t length = m_text.seek(0, 2);
    book.set_text_length(uint32_t(std::max<int64_t>(length, 0)));
    book.set_book_type(content_type, code_page, language);
    if (!m_metadata.is_empty())
        book.set_metadata_text(m_metadata);
    if (!m_short_name.is_empty() && !book.metadata().set_item(EXTH_SHORT_NAME, m_short_name))
        m_status.set_error(PUB_ERR_STREAMS);
    if (m_input_language || m_output_language)
        book.set_languages(m_input_language, m_output_language);

    if (!skip_media) {
        // One step per media file, weighted by its size, so that the bar
        // moves with the bytes the writer takes in.
        std::vector<ProgressTask*> steps;
        if (media_task) {
            media_task->reset(true);
            steps.reserve(m_media.size());
            for (const MediaItem& item : m_media) {
                uint32_t size = 0;
                (void)get_file_size(item.path, size);
                // A file that is empty or whose size cannot be read still weighs 1, so its step
                // counts.
                steps.push_back(media_task->add_child(1, double(std::max<uint32_t>(size, 1)), 0));
            }
        }
        uint32_t i = 0;
        for (MediaItem& item : m_media) {
            ++i;
            if (progress && progress->is_cancelled()) {
                m_status.set_error(PUB_ERR_CANCELLED);
                return failed();
            }
            // A media item without a record number is left out of the book, but its step is still
            // finished below.
            if (item.first_record >= 0) {
                m_status.set_warning(
                    item.kind == MEDIA_KIND_IMAGE ? PUB_PROGRESS_IMAGE : PUB_PROGRESS_MEDIA);
                book.add_image(item, split_media);
            }
            if (!steps.empty() && steps[i - 1])
                (void)steps[i - 1]->finish();
            // Asked again after the item, as adding a large file can take long enough for the user
            // to cancel meanwhile.
            if (progress && progress->is_cancelled()) {
                m_status.set_error(PUB_ERR_CANCELLED);
                return failed();
            }
        }
    }
    book.close_image_part();
    book.add_header_flags(m_book_flags | builder_options);
    // build_indexes gives true on failure.
    if (m_index && build_indexes(book))
        return failed();
    std::vector<uint8_t> round_up(m_boundary_flags.begin(), m_boundary_flags.end());
    if (book.set_boundaries(m_boundaries, round_up) == ListFailed::YES)
        m_status.set_error(224);
    // Kept for the closing notice, because the index is freed before the text is loaded into
    // memory.
    int32_t index_condition = m_index ? m_index->status().condition() : 0;
    m_index.reset();

    // The compiled text, read whole with its length checked.
    std::vector<uint8_t> text;
    try {
        text.resize(size_t(std::max<int64_t>(length, 0)));
    } catch (const std::bad_alloc&) {
        m_status.set_error(PUB_ERR_TEXT_MEMORY);
        return failed();
    }
    if (m_text.seek(0, 0) != 0
        || (length > 0 && m_text.read(text.data(), uint32_t(length)) != uint32_t(length))) {
        m_status.set_error(PUB_ERR_STREAMS);
        return failed();
    }
    book.compress_text(text.data(), uint32_t(text.size()));
    // After a failed compression the frame records are skipped, and the book's error is picked up
    // at the end.
    if (book.status().ok()) {
        // The first section always starts one.
        if (!m_sections.empty())
            m_sections[0].keep = 1;
        RecordPacker packer;
        if (fill_record_packer(packer))
            book.write_frame_records(packer);
        m_sections.clear();
        m_section_stack.clear();
    }
    // From here on the writer works from the copy in memory.
    m_text.close();
    // The notice goes out only after the output has been closed without error, not as soon as the
    // book is written.
    if (book.status().ok() && book.write_book(lowest_version, text.data(), uint32_t(text.size()))
        && book.close_output()) {
        m_status.set_warning(PUB_PROGRESS_WRITTEN);
    }
    if (!book.status().ok() || !m_status.ok()) {
        // The book has a status of its own; its error is passed on only if the publisher has none
        // yet.
        if (m_status.ok())
            m_status.set_error(book.status().error());
        return failed();
    }
    // Warnings from the index count as well, through the condition saved before it was freed.
    m_status.set_warning(
        m_status.condition() || index_condition ? PUB_PROGRESS_WARNINGS : PUB_PROGRESS_FINISHED);
    return true;
}

} // namespace quil
