// The publisher's side tables and streams.
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/files/file_utils.h"
#include "core/text/text_utils.h"
#include "platform/sys/file_posix.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>

namespace quil {

namespace {

// Works on a copy because convert_to changes the string it is called on, and the caller's text
// must keep its own code page. A text already in UTF-8 skips the conversion.
std::string utf8_of(const String& text)
{
    String copy(text);
    if (copy.code_page() != CODEPAGE_UTF8)
        copy.convert_to(CODEPAGE_UTF8);
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.byte_length());
}

// The cast keeps bytes from 0x80 up from reaching tolower as negative numbers, which it does not
// accept. The result is as long as the input, so a position found in the lowered text also fits
// the original; open_first_document relies on this.
std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Outside texts reach the head as element text and attribute values:
// escaped, so that a title cannot add markup to the book.
std::string escaped(const String& text)
{
    String out;
    // A text that cannot be escaped comes out empty, so raw markup never takes its place.
    if (!xml_escape(text, out, true))
        return std::string();
    return utf8_of(out);
}

// Element names of the metadata: letters, digits and the name punctuation.
bool is_element_name(const std::string& name)
{
    if (name.empty())
        return false;
    // The bytes of a multi-byte UTF-8 letter are all 0x80 or higher, so names with such letters
    // pass without being decoded. The loop variable is unsigned for that comparison and for
    // isalnum.
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == ':' || c == '_' || c == '-' || c == '.' || c >= 0x80))
            return false;
    return !std::isdigit(static_cast<unsigned char>(name[0]));
}

// Expects UTF-8 input. A code page of 0 or below, or UTF-8 itself, leaves the text in UTF-8; any
// other is converted to.
String text_in(const std::string& utf8, int32_t code_page)
{
    String s;
    s.assign(utf8.data(), uint32_t(utf8.size()), CODEPAGE_UTF8);
    if (code_page > 0 && code_page != CODEPAGE_UTF8)
        s.convert_to(code_page);
    return s;
}

String u8_text(const std::string& utf8)
{
    return text_in(utf8, CODEPAGE_UTF8);
}

// A short write counts as a failure. A length of 0 succeeds without touching the stream, so empty
// metadata or an empty guide does not stop write_head.
bool write_all(Win32File& stream, const void* bytes, uint32_t length)
{
    return length == 0 || stream.write(bytes, length) == length;
}

bool write_literal(Win32File& stream, const char* text)
{
    return write_all(stream, text, uint32_t(std::char_traits<char>::length(text)));
}

// Writes the bytes as they are, in whatever code page the text has. Conversion must have happened
// before, as add_metadata and add_guide_reference do it.
bool write_text(Win32File& stream, const String& text)
{
    return write_all(stream, text.data(), text.byte_length());
}

} // namespace

// The media type decides first, in either case of letters, and the file's extension only when the
// type is none of those known here. A path "a.png" given as "audio/midi" is therefore MIDI, while
// with an empty type it is an image.
int32_t media_kind(const String& path, const String& media_type)
{
    std::string type = lower(utf8_of(media_type));
    if (type.rfind("image/", 0) == 0)
        return MEDIA_KIND_IMAGE;
    if (type == "audio/wma")
        return MEDIA_KIND_WMA;
    if (type == "audio/mpeg")
        return MEDIA_KIND_MPEG;
    if (type == "audio/midi")
        return MEDIA_KIND_MIDI;
    if (type == "audio/x-ogg")
        return MEDIA_KIND_OGG;
    std::string name = utf8_of(path);
    // The last dot counts, so "cover.old.JPG" gives "jpg". A name without a dot has an empty
    // extension and ends as MEDIA_KIND_OTHER.
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : lower(name.substr(dot + 1));
    if (ext == "gif" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "png")
        return MEDIA_KIND_IMAGE;
    if (ext == "wma")
        return MEDIA_KIND_WMA;
    if (ext == "mid")
        return MEDIA_KIND_MIDI;
    if (ext == "ogg")
        return MEDIA_KIND_OGG;
    return MEDIA_KIND_OTHER;
}

// Builds a page of one centred image whose click moves on by one page. Only the sources that are
// set become attributes, in the order hisrc, src, losrc; with none set the page stays empty, which
// is how a caller sees that there is no cover.
void make_cover_page(
    const String& hisrc, const String& src, const String& losrc, int32_t code_page, String& page)
{
    page.make_empty();
    if (hisrc.is_empty() && src.is_empty() && losrc.is_empty())
        return;
    std::string text = "<body><p align=center><img onclick=\"document.goto_page_relative(1)\" ";
    const String* sources[] = {&hisrc, &src, &losrc};
    const char* names[] = {"hisrc=", "src=", "losrc="};
    for (int i = 0; i < 3; ++i) {
        if (sources[i]->is_empty())
            continue;
        text += ' ';
        text += names[i];
        // Paths are escaped like any outside text, since a double quote in one would end the
        // attribute early.
        text += '"' + escaped(*sources[i]) + '"';
    }
    text += "/></p></body>";
    // The page is put together in UTF-8 and converted once at the end, so sources in different
    // code pages can stand side by side.
    page = text_in(text, code_page);
}

// Reads the title out of record 0 of a finished book. The title is emptied first, so each failure
// leaves it empty, and add_sub_book can ignore the result and go on without a title.
bool read_full_title(const String& path, String& title)
{
    title.make_empty();
    int32_t code = 0;
    auto db = open_record_database(path, OPEN_READ_SHARED, four_cc("QUIL"), four_cc("BOOK"), &code);
    if (!db)
        return false;
    uint32_t type = 0, creator = 0, size = 0;
    // The type and creator are checked again on the opened database. The minimum of 132 bytes
    // keeps the fixed reads below inside the buffer, the last of which ends at byte 92.
    if (!db->info(nullptr, nullptr, nullptr, &type, &creator) || type != four_cc("BOOK")
        || creator != four_cc("QUIL") || !db->record_size(0, &size) || size < 132)
        return false;
    std::vector<uint8_t> head(size);
    if (!db->read_bytes(0, 0, size, head.data()))
        return false;
    uint32_t header_length = read_be32(head.data() + 20);
    uint32_t version = read_be32(head.data() + 36);
    uint32_t offset = read_be32(head.data() + 84);
    uint32_t length = read_be32(head.data() + 88);
    // The sum is taken in 64 bits: an offset of 0xFFFFFFFF with a length of 2 would wrap to 1 in
    // 32 bits and pass the check, and the title would be read far outside the record.
    if (header_length < 116 || version < 3 || offset == 0 || length == 0
        || uint64_t(offset) + length > size)
        return false;
    // The title's bytes are kept in the code page that the header names at offset 28; nothing is
    // converted here.
    title.assign(head.data() + offset, length, int32_t(read_be32(head.data() + 28)));
    return true;
}

// Tells whether a span holds nothing but spaces and end tags. A start tag or any other character,
// tabs and line breaks included, makes it not blank. An empty span is blank, and so is one that
// stops in the middle of an end tag.
bool is_blank_span(const uint8_t* bytes, uint32_t length)
{
    bool in_end_tag = false;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        if (in_end_tag) {
            if (c == '>')
                in_end_tag = false;
            continue;
        }
        if (c == '<') {
            // Only a following byte other than a slash shows a start tag. When the opening bracket
            // is the last byte of the span there is nothing to look at, and it is taken as the
            // beginning of an end tag.
            if (i + 1 < length && bytes[i + 1] != '/')
                return false;
            in_end_tag = true;
            continue;
        }
        if (c != ' ')
            return false;
    }
    return true;
}

// ---- the publisher ----

void PartList::reset()
{
    // clear alone would keep the memory of a large earlier book; shrink_to_fit asks for its
    // release before room for six parts is set aside.
    m_parts.clear();
    m_parts.shrink_to_fit();
    m_parts.reserve(6);
}

// Gives the index of the new part, or -1 when memory runs out, so that callers can report
// PUB_ERR_PART_LIST instead of handling an exception.
int32_t PartList::append(const PartRecord& record)
{
    try {
        // Grows by half plus two when full: from 6 parts to 6 + 3 + 2 = 11. The added two let it
        // grow even from a capacity of 0.
        if (m_parts.size() == m_parts.capacity())
            m_parts.reserve(m_parts.size() + m_parts.size() / 2 + 2);
        m_parts.push_back(record);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return int32_t(m_parts.size() - 1);
}

Publisher::Publisher() = default;
Publisher::~Publisher() = default;

void Publisher::reset()
{
    // Cleared before open_streams runs at the end, so an error from opening the streams is still
    // in the status after the reset.
    m_status.clear();
    m_metadata.make_empty();
    m_guide.make_empty();
    m_parts.reset();
    // m_media_keys holds positions in m_media, so both must be emptied together; a key left behind
    // would point at an item that is gone. The record counter starts again with them.
    m_media.clear();
    m_media_keys.clear();
    m_next_media_record = 0;
    m_image_refs.clear();
    m_boundaries.clear();
    m_boundary_flags.clear();
    reset_links_and_frames();
    (void)open_streams();
}

bool Publisher::open_streams()
{
    // Both streams are closed first so that a publisher used before starts on new temporary files
    // and not behind its old text.
    m_text.close();
    m_frame.close();
    if (!m_text.open_temporary() || !m_frame.open_temporary()) {
        m_status.set_error(PUB_ERR_STREAMS);
        return false;
    }
    return true;
}

// Replaces any earlier builder. The default index and key are only stored here; build_indexes
// passes them on when the records are written.
bool Publisher::create_index_builder(
    int32_t code_page, int32_t language, const String& default_index, const String& default_key)
{
    m_index.reset();
    m_default_index = default_index;
    m_default_key = default_key;
    m_index = std::make_unique<IndexBuilder>(code_page, language);
    return m_index != nullptr;
}

void Publisher::add_metadata(const String& name, const String& value)
{
    std::string n = utf8_of(name);
    // A name that is no element name would break the head's markup.
    if (!is_element_name(n)) {
        m_status.set_condition(PUB_COND_METADATA_NAME);
        return;
    }
    // The end tag repeats the checked name as it stands. The value is the only free text, and it
    // is escaped.
    std::string element = "<" + n + ">" + escaped(value) + "</" + n + ">";
    // The first element fixes the code page for all that follow, because append_raw joins bytes
    // without converting. UTF-16 is replaced by UTF-8, since write_head puts these bytes between
    // literals of single-byte characters.
    if (m_metadata.is_empty())
        m_metadata.set_code_page(
            name.code_page() == CODEPAGE_UTF16 ? CODEPAGE_UTF8 : name.code_page());
    String text = text_in(element, m_metadata.code_page());
    m_metadata.append_raw(text.data(), text.byte_length());
}

void Publisher::add_guide_reference(const String& title, const String& type, const String& href,
    const String& onclick, int32_t code_page)
{
    // The code page is taken from the first call that finds the guide empty, even one then refused
    // for its missing title. Later references are converted to the guide's code page, whatever
    // they pass themselves.
    if (m_guide.is_empty())
        m_guide.set_code_page(code_page);
    if (title.is_empty()) {
        m_status.set_condition(PUB_COND_GUIDE_TITLE);
        return;
    }
    std::string element
        = "<reference title=\"" + escaped(title) + "\" type=\"" + escaped(type) + "\"";
    // href and onclick are left out when empty, whereas type is written even as an empty
    // attribute.
    if (!href.is_empty())
        element += " href=\"" + escaped(href) + "\"";
    if (!onclick.is_empty())
        element += " onclick=\"" + escaped(onclick) + "\"";
    element += " />";
    String text = text_in(element, m_guide.code_page());
    m_guide.append_raw(text.data(), text.byte_length());
}

// Metadata and guide go out as collected so far. Anything added after this call does not reach the
// head already written.
bool Publisher::write_head(Win32File& stream)
{
    return write_literal(stream, "<html><head><metadata>") && write_text(stream, m_metadata)
        && write_literal(stream, "</metadata><guide>") && write_text(stream, m_guide)
        && write_literal(stream, "</guide></head>");
}

void Publisher::add_main_part()
{
    PartRecord part;
    // A part's index is its place in the list, so it is read before the append. After a reset the
    // first part added gets 0, the number that find_or_add_part passes over and register_item
    // treats as the main text.
    part.index = int32_t(m_parts.size());
    if (m_parts.append(part) < 0)
        m_status.set_error(PUB_ERR_PART_LIST);
}

bool Publisher::begin_body(bool with_body_tag)
{
    add_main_part();
    return write_head(m_text) && (!with_body_tag || write_literal(m_text, "<body>"));
}

// Starts the text stream with the body tag of the given source, attributes included. Only the tag
// is copied, not the document's content. With write_head_first the main part and the head come
// before it, as in begin_body.
bool Publisher::open_first_document(const String& path, int32_t code_page, bool write_head_first)
{
    // Read as every source is read: its code page found, converted to the
    // book's.
    SourceCompiler loader(*this);
    String loaded;
    int32_t detected = 0;
    if (!loader.load_source(path, loaded, detected, code_page))
        return false;
    std::string text(reinterpret_cast<const char*>(loaded.data()), loaded.byte_length());
    if (write_head_first) {
        add_main_part();
        if (!write_head(m_text))
            return false;
    }
    std::string low = lower(text);
    size_t start = low.find("<body");
    // If no body tag was found, or it has no closing bracket, a plain one is written instead. With
    // the tag at 40 and its bracket at 56, the 17 bytes from 40 to 56 are copied from the text in
    // its original case.
    size_t end = start == std::string::npos ? start : low.find('>', start);
    std::string tag = end == std::string::npos ? "<body>" : text.substr(start, end - start + 1);
    return write_all(m_text, tag.data(), uint32_t(tag.size()));
}

// Without the flag nothing is written, and that counts as success.
bool Publisher::write_page_break(bool flag)
{
    return !flag || write_literal(m_text, "<qst:pagebreak/>");
}

bool Publisher::write_document_end(Win32File& stream)
{
    return write_literal(stream, "</body></html>");
}

// Moves the frame stream behind the main text and closes it, so frames must all be compiled by
// then. The stream's present position is taken as its length, which holds as long as writing
// stopped at its end. The whole stream is held in memory once, and one over 0x7FFFFFFF bytes is
// refused.
bool Publisher::append_frame_stream()
{
    int64_t length = m_frame.seek(0, 1);
    if (length < 0 || length > 0x7FFFFFFF || m_frame.seek(0, 0) != 0)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    bool ok = length == 0 || m_frame.read(bytes.data(), uint32_t(length)) == uint32_t(length);
    ok = ok && m_text.seek(0, 2) >= 0 && write_all(m_text, bytes.data(), uint32_t(length));
    m_frame.close();
    return ok;
}

// Names are compared without regard to case. An empty name matches nothing and adds a new part on
// each call. On failure the result is -1 with created false, so the index must be tested before
// the flag is trusted.
int32_t Publisher::find_or_add_part(const String& name, bool& created)
{
    if (!name.is_empty()) {
        // Starts at 1 because entry 0 is the main part and is not to be found by name.
        for (size_t i = 1; i < m_parts.size(); ++i)
            if (m_parts[i].name.equals_nocase(name)) {
                created = false;
                return int32_t(i);
            }
    }
    PartRecord part;
    part.index = int32_t(m_parts.size());
    part.name = name;
    if (m_parts.append(part) < 0) {
        m_status.set_error(PUB_ERR_PART_LIST);
        created = false;
        return -1;
    }
    created = true;
    return part.index;
}

// Lists a media file once and reserves its record numbers, counted from 0 within the media. The
// key is the lowered path with the thumbnail size, so one picture wanted in two sizes becomes two
// items with records of their own.
bool Publisher::add_media_item(const String& path, const String& media_type, int32_t* first_record,
    bool images_only, int32_t thumbnail_width, int32_t thumbnail_height)
{
    MediaKey key {lower(utf8_of(path)), thumbnail_width, thumbnail_height};
    auto found = m_media_keys.find(key);
    if (found != m_media_keys.end()) {
        if (first_record)
            *first_record = m_media[found->second].first_record;
        return true;
    }
    uint32_t size = 0;
    if (!get_file_size(path, size)) {
        m_status.set_condition(PUB_COND_MEDIA_SIZE);
        // A file whose size cannot be read is still listed, with a condition set, but like an
        // empty file it is given no records. The item then keeps its default record numbers.
        size = 0;
    }
    if (m_media.size() >= PUB_MEDIA_ITEM_LIMIT) {
        m_status.set_error(PUB_ERR_MEDIA_FULL);
        return false;
    }
    MediaItem item;
    item.path = path;
    item.thumbnail_width = thumbnail_width;
    item.thumbnail_height = thumbnail_height;
    item.kind = media_kind(path, media_type);
    if (size != 0) {
        int32_t count = 1;
        // Only sound and other non-image files are split, and only with split_audio; an image
        // takes one record whatever its size. The count rounds up: a file one byte over
        // MEDIA_RECORD_LIMIT takes 2. The 64-bit sum keeps a size near 4 GB from wrapping.
        if (item.kind != MEDIA_KIND_IMAGE && split_audio)
            count = int32_t((uint64_t(size) + MEDIA_RECORD_LIMIT - 1) / MEDIA_RECORD_LIMIT);
        item.first_record = m_next_media_record;
        item.end_record = item.first_record + count;
        m_next_media_record += count;
    }
    if (first_record)
        *first_record = item.first_record;
    bool image = item.kind == MEDIA_KIND_IMAGE;
    // The size before the push is the position the item is about to get, so this line must come
    // before push_back.
    m_media_keys.emplace(std::move(key), m_media.size());
    m_media.push_back(std::move(item));
    if (images_only && !image) {
        m_status.set_condition(PUB_COND_NOT_IMAGE);
        return false;
    }
    return true;
}

bool Publisher::add_item_media(const String& path, const String& media_type)
{
    if (skip_media)
        return true;
    // Checked here as well because add_media_item would list a file of unknown size, while a
    // package item whose file cannot be read is to be refused.
    uint32_t size = 0;
    if (!get_file_size(path, size)) {
        m_status.set_condition(PUB_COND_ITEM_MEDIA_SIZE);
        return false;
    }
    return add_media_item(path, media_type, nullptr, false, 0, 0);
}

bool Publisher::add_image_reference(const String& path, uint32_t position, bool in_text_stream,
    int32_t thumbnail_width, int32_t thumbnail_height)
{
    if (skip_media)
        return true;
    // The media type is passed empty, so the extension alone decides whether the file is an image.
    int32_t first = -1;
    if (!add_media_item(
            path, String("", CODEPAGE_UTF8), &first, true, thumbnail_width, thumbnail_height))
        return false;
    m_image_refs.push_back({first, position, uint8_t(in_text_stream ? 1 : 0)});
    return true;
}

bool Publisher::add_boundary(uint32_t position, uint32_t flag)
{
    // Position and flag are kept in two lists that run in parallel: entry n of one belongs to
    // entry n of the other. Whatever adds, removes or sorts must treat both alike.
    m_boundaries.push_back(position);
    m_boundary_flags.push_back(flag);
    return false;
}

namespace {

std::string file_name_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string with_slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// An empty name still gets the slash: "/out" and "" give "/out/". An empty folder returns the name
// alone, without a leading slash.
std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

bool Publisher::prepare_item_folders(PackageItemList& items, const String& destination)
{
    return prepare_item_folders(items, destination, destination, destination);
}

namespace {

// The folder with every symbolic link of the part that exists resolved;
// the rest, which has no ".." step, appended as it stands.
std::string resolved_folder(const std::string& folder)
{
    // Cuts steps off the end until the rest can be resolved. For "/a/b/c" where only "/a" exists
    // and leads to "/x", the tail grows to "c", then "b/c", and the result is "/x/b/c". An empty
    // result means that nothing could be resolved.
    std::string head = folder, tail;
    while (!head.empty()) {
        std::string real;
        if (platform::path_real(head, real))
            return tail.empty() ? real : joined(real, tail);
        size_t slash = head.find_last_of('/');
        if (slash == std::string::npos)
            break;
        tail = tail.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + "/" + tail;
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
        // The root cannot be shortened any further, so without this test an unresolvable root
        // would keep the loop running for ever.
        if (head == "/" && !platform::path_real(head, real))
            break;
    }
    return std::string();
}

// The folder is resolved here, but the path must come already resolved, as prepare_item_folders
// passes it. If either cannot be resolved the answer is no.
bool lies_inside(const std::string& path, const std::string& folder)
{
    std::string root = resolved_folder(folder);
    if (root.empty() || path.empty())
        return false;
    // The closing slash keeps "/output" from counting as inside "/out". The folder itself is
    // matched separately, without its slash.
    if (root.back() != '/')
        root += '/';
    return path == root.substr(0, root.size() - 1) || path.compare(0, root.size(), root) == 0;
}

} // namespace

// Fills in each item's paths and creates its target folder. The first bad item stops the work with
// an error and a notice; items before it keep their new paths and folders, so a failed call is not
// undone.
bool Publisher::prepare_item_folders(PackageItemList& items, const String& source_folder,
    const String& destination, const String& also_inside)
{
    std::string base = with_slashes(utf8_of(destination));
    std::string source = with_slashes(utf8_of(source_folder));
    std::string other = with_slashes(utf8_of(also_inside));
    std::string previous;
    for (uint32_t i = 0; i < items.count(); ++i) {
        PackageItem& item = items.at(i);
        std::string folder = with_slashes(utf8_of(item.folder));
        std::string path = with_slashes(utf8_of(item.item_path));
        std::string target = joined(base, folder);
        // Tested on the texts before the disk is touched: resolved_folder appends the missing part
        // unchanged and so depends on there being no step upwards in it.
        if (!package_path_stays_inside(item.folder) || !package_path_stays_inside(item.item_path)) {
            m_status.set_error(PUB_ERR_ITEM_FOLDER);
            notice(PUB_ERR_ITEM_FOLDER, target);
            return false;
        }
        // Neighbouring items of one folder share a single check. The first item needs its own
        // test, because previous starts empty and an empty folder would look as if it had been
        // handled.
        if (i == 0 || lower(folder) != lower(previous)) {
            // A folder reached through a symbolic link may lie anywhere:
            // it counts where the link leads.
            std::string real = resolved_folder(target);
            if (!lies_inside(real, base) && !lies_inside(real, other)) {
                m_status.set_error(PUB_ERR_ITEM_FOLDER);
                notice(PUB_ERR_ITEM_FOLDER, target);
                return false;
            }
            String made = u8_text(target);
            if (!path_exists(made) && !create_directory_tree(made)) {
                m_status.set_error(PUB_ERR_ITEM_FOLDER);
                notice(PUB_ERR_ITEM_FOLDER, target);
                return false;
            }
        }
        previous = folder;
        // The source is found by the item's whole path, while the relative path joins the target
        // folder with the file name alone. Folders inside item_path therefore do not appear at the
        // destination.
        item.full_path = u8_text(joined(source, path));
        item.target_folder
            = u8_text(target.empty() || target.back() == '/' ? target : target + "/");
        item.relative_path = u8_text(joined(folder, file_name_of(path)));
    }
    return true;
}

bool Publisher::relative_index_path(const String& path, String& relative)
{
    std::string text;
    if (keep_item_folders) {
        // Only paths below the base folder have a key: anything else would
        // come out absolute or with a "../" step.
        std::string full = with_slashes(utf8_of(path));
        std::string base = with_slashes(utf8_of(base_folder));
        // Cuts the base after its last slash: "/book/src/main.xml" becomes "/book/src/", and
        // "/book/src/img/a.png" then gets the key "img/a.png". A base without a slash becomes
        // empty, and every path counts as outside.
        base = base.substr(0, base.rfind('/') + 1);
        bool inside = !base.empty() && base[0] == '/' && full.size() > base.size()
            && lower(full.substr(0, base.size())) == lower(base);
        text = inside ? full.substr(base.size()) : std::string();
        if (!inside || !package_path_stays_inside(u8_text(text))) {
            m_status.set_condition(PUB_COND_ITEM_OUTSIDE);
            return false;
        }
    } else {
        // Without item folders only the file name remains, so two files of the same name in
        // different folders get the same key; register_item reports the second one as taken.
        text = file_name_of(with_slashes(utf8_of(path)));
    }
    relative = u8_text(text);
    return true;
}

bool Publisher::make_item_key(const String& path, String& key)
{
    String relative;
    if (!relative_index_path(path, relative))
        return false;
    // The key takes the index's code page, because register_item hands its raw bytes to the index.
    key = text_in(utf8_of(relative), m_index ? m_index->code_page() : CODEPAGE_UTF8);
    return true;
}

// True means failure here, unlike in most of the stream writers above. That covers a missing index
// builder and a missing index part too, so a caller must not ask for indexes without
// create_index_builder.
bool Publisher::build_indexes(EbookBuilder& book)
{
    RecordDatabase* part = book.index_part();
    if (!m_index || !part)
        return true;
    IndexBuildRecords r;
    bool failed = m_index->build(*part, m_default_index, m_default_key, r);
    // Closed before the result is looked at, so that a failed build does not leave the part open.
    book.close_index_part();
    if (failed)
        return true;
    // A record that was not written has a negative number, which must become NO_INDEX_RECORD and
    // not be cast to a huge record number.
    auto slot = [](int32_t record) { return record < 0 ? NO_INDEX_RECORD : uint32_t(record); };
    book.set_index_records(slot(r.default_lookup), slot(r.inflection), slot(r.master),
        slot(r.first_secondary), slot(r.document));
    book.set_extra_index_records(slot(r.speciality), slot(r.interaction_class),
        slot(r.interaction_text), slot(r.external_anchor), slot(r.script_object), slot(r.item),
        slot(r.default_key));
    if (m_index->has_extra_indexes())
        book.set_unicode_index();
    std::vector<SpanEntry> spans;
    // Spans without a resolved index or entry are dropped, since their negative numbers would turn
    // into large unsigned ones.
    for (const IndexSpan& span : m_index->spans())
        if (span.index >= 0 && span.entry >= 0)
            spans.push_back({span.start, span.length, uint32_t(span.index), uint32_t(span.entry)});
    return book.set_index_spans(spans) == ListFailed::YES;
}

bool Publisher::add_sub_book(const String& path, const String& database_name, int32_t& document)
{
    document = -1;
    if (!m_index)
        return false;
    String title;
    (void)read_full_title(path, title);
    String name = u8_text(file_name_of(utf8_of(path)));
    // The book is entered even if its title could not be read; the title is then empty. The result
    // is an error code, with 0 for success.
    int32_t code = add_book_entry(*m_index, database_name, name, title, document);
    if (code != 0) {
        m_status.set_error(code);
        return false;
    }
    return true;
}

void Publisher::register_item(const String& key, const String& path, const ItemRecord& item)
{
    (void)path; // the message argument of condition 91
    if (!m_index)
        return;
    IndexRecordWriter& index = m_index->item_index();
    // The count before the add tells a new entry from an old one: an entry number below it was
    // there already. The values of the first registration then stand, and the second only sets a
    // condition.
    uint32_t before = index.entry_count();
    int32_t entry = -1;
    if (index.add_entry(key.data(), key.byte_length(), false, nullptr, 0, &entry) || entry < 0)
        return;
    if (uint32_t(entry) < before) {
        m_status.set_condition(PUB_COND_ITEM_KEY_TAKEN);
        return;
    }
    uint32_t kind = uint32_t(item.kind);
    (void)index.add_values(entry, &kind, ITEM_TAG_KIND);
    // Kinds above 31 always get their range, and the pass-through mark if set, but no part and no
    // span in the text.
    if (item.kind > 31) {
        uint32_t range[2] = {uint32_t(item.start), uint32_t(item.end - item.start)};
        (void)index.add_values(entry, range, ITEM_TAG_RANGE);
        if (item.pass_through) {
            uint32_t flag = item.pass_through;
            (void)index.add_values(entry, &flag, ITEM_TAG_PASS_THROUGH);
        }
        return;
    }
    // Start 0 with end -1 stands for an item without a range, so only its kind is stored.
    if (item.start == 0 && item.end == -1)
        return;
    // Stored as start and length: an item from 100 to 350 gives 100 and 250.
    uint32_t range[2] = {uint32_t(item.start), uint32_t(item.end - item.start)};
    (void)index.add_values(entry, range, ITEM_TAG_RANGE);
    // An item in another part names that part in its entry, while one in the main text is queued
    // as a span over the text.
    if (item.part != 0) {
        uint32_t part = uint32_t(item.part);
        (void)index.add_values(entry, &part, ITEM_TAG_PART);
    } else {
        m_index->queue_span(
            {uint32_t(item.start), uint32_t(item.end - item.start), SPAN_ITEM_INDEX, entry});
    }
}

bool Publisher::full_path(const std::string& path, std::string& out)
{
    // Only an absolute path folds the same whatever the current folder.
    if (path.empty() || path[0] != '/')
        return platform::path_full(path, out);
    // Only successful results are remembered, so a path that failed is tried again at the next
    // call.
    auto known = m_full_paths.find(path);
    if (known != m_full_paths.end()) {
        out = known->second;
        return true;
    }
    if (!platform::path_full(path, out))
        return false;
    m_full_paths.emplace(path, out);
    return true;
}

} // namespace quil
