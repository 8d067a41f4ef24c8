// The publisher: one book while it is compiled. It owns the text and frame
// streams the book's HTML goes into, the head's metadata and guide, the part
// list, the media list with the image references patched into the text, the
// page-break boundaries and the index builder, from one reset to the next.
// Its operations run on the caller's thread and take no locks.
//
//   Publisher p;
//   p.reset();                       // lists cleared, streams opened
//   p.add_metadata(name, value);     // values escaped into the head
//   p.begin_body(true);              // part 0, the head, "<body>"
#pragma once

#include "core/files/win32_file.h"
#include "core/text/error_state.h"
#include "core/text/string.h"
#include "publish/compiler/ebook_builder.h"
#include "publish/compiler/image_records.h"
#include "publish/compiler/index_builder.h"
#include "publish/package/package_document.h"
#include "publish/publisher/frames.h"
#include "publish/publisher/link_fixups.h"
#include "publish/publisher/style_sheet_cache.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace quil {

struct FramePart;

constexpr int32_t PUB_ERR_CANCELLED = 1;
constexpr int32_t PUB_PROGRESS_LOADING = 4;
constexpr int32_t PUB_ERR_PART_LIST = 14;
constexpr int32_t PUB_COND_MEDIA_SIZE = 71;
constexpr int32_t PUB_COND_ITEM_MEDIA_SIZE = 72;
constexpr int32_t PUB_COND_NOT_IMAGE = 73;
constexpr int32_t PUB_COND_METADATA_NAME = 75;
constexpr int32_t PUB_COND_GUIDE_TITLE = 76;
constexpr int32_t PUB_COND_ITEM_OUTSIDE = 90;
constexpr int32_t PUB_COND_ITEM_KEY_TAKEN = 91;
constexpr int32_t PUB_ERR_MEDIA_FULL = 179;
constexpr int32_t PUB_ERR_STREAMS = 184;
constexpr int32_t PUB_ERR_INTERACTIONS = 209;
constexpr int32_t PUB_ERR_ITEM_FOLDER = 211;
constexpr int32_t PUB_ERR_SUB_BOOK_TAKEN = 213;

// Document index tag words of a sub-book: its file name and full title, each
// as (pool reference, length).
constexpr uint32_t DOC_TAG_FILE_NAME = 518;
constexpr uint32_t DOC_TAG_TITLE = 519;

constexpr uint32_t PUB_MEDIA_ITEM_LIMIT = 99999;

// Media kinds beside the image (MEDIA_KIND_IMAGE).
constexpr int32_t MEDIA_KIND_OTHER = 33;
constexpr int32_t MEDIA_KIND_WMA = 40;
constexpr int32_t MEDIA_KIND_MPEG = 41;
constexpr int32_t MEDIA_KIND_MIDI = 42;
constexpr int32_t MEDIA_KIND_OGG = 43;

// Item kinds of the item index below the media kinds.
constexpr int32_t ITEM_KIND_MARKUP = 0;
constexpr int32_t ITEM_KIND_DOCUMENT = 1;
constexpr int32_t ITEM_KIND_SERVER_PAGE = 2;
constexpr int32_t ITEM_KIND_SERVER_PAGE_BINARY = 3;

// Item index tag words.
constexpr uint32_t ITEM_TAG_KIND = 325;
constexpr uint32_t ITEM_TAG_RANGE = 613;
constexpr uint32_t ITEM_TAG_PASS_THROUGH = 326;
constexpr uint32_t ITEM_TAG_PART = 261;

// One compiled part: 0 is the main text, the others frame documents and
// server pages in the frame stream.
struct PartRecord {
    int32_t index = 0;
    String name;
    int32_t start = 0;
    int32_t end = 0;
};

// The part list: element 0 is the main text. It grows by half its size and
// two slots at a time, from six; a failed growth leaves it as it was.
class PartList {
public:
    PartList() { reset(); }
    // Empty, with room for five parts beside the slot growth needs.
    void reset();
    // Appends a copy and returns its index; -1 when out of memory.
    int32_t append(const PartRecord& record);
    // The last part taken back (a frame that could not be written).
    void drop_last()
    {
        if (!m_parts.empty())
            m_parts.pop_back();
    }

    size_t size() const { return m_parts.size(); }
    bool empty() const { return m_parts.empty(); }
    PartRecord& operator[](size_t i) { return m_parts[i]; }
    const PartRecord& operator[](size_t i) const { return m_parts[i]; }
    std::vector<PartRecord>::const_iterator begin() const { return m_parts.begin(); }
    std::vector<PartRecord>::const_iterator end() const { return m_parts.end(); }

private:
    std::vector<PartRecord> m_parts;
};

struct ImageReference {
    int32_t first_record = -1;
    uint32_t position = 0;
    uint8_t in_text_stream = 1;
};

// What the item index records of one package item.
struct ItemRecord {
    int32_t kind = ITEM_KIND_MARKUP;
    int32_t part = 0;
    int32_t start = 0;
    int32_t end = -1;
    uint8_t pass_through = 0;
};

// A condition or error with the text of its message argument, kept in the
// order recorded (the status block keeps only the last condition).
struct PublisherNotice {
    int32_t code = 0;
    std::string argument; // UTF-8
};

// Bits of the book's header flag word the publisher sets.
constexpr uint32_t PUB_FLAG_INTERACTIONS = 0x2;

// The kind of a media file by its media type, else its extension.
int32_t media_kind(const String& path, const String& media_type);
// The one-image cover page; empty when all three sources are empty.
void make_cover_page(
    const String& hisrc, const String& src, const String& losrc, int32_t code_page, String& page);
// The full title of a book file; false (title empty) when it has none.
bool read_full_title(const String& path, String& title);
// True when the bytes hold only spaces and end tags.
bool is_blank_span(const uint8_t* bytes, uint32_t length);
// The document index entry of a book under its database name, with the
// name its parent stores for it (tag 518) and its full title (tag 519):
// 0, 213 for a name that is empty or already there, or 186.
int32_t add_book_entry(IndexBuilder& builder, const String& database_name,
    const String& stored_name, const String& title, int32_t& document);

class Publisher {
public:
    Publisher();
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    ErrorState& status() { return m_status; }

    // Lists cleared, the part list reset, both streams reopened.
    void reset();
    bool open_streams();
    bool create_index_builder(int32_t code_page, int32_t language, const String& default_index,
        const String& default_key);
    IndexBuilder* index_builder() const { return m_index.get(); }
    const String& default_index_name() const { return m_default_index; }
    const String& default_key_name() const { return m_default_key; }

    // ---- the head ----
    void add_metadata(const String& name, const String& value);
    void add_guide_reference(const String& title, const String& type, const String& href,
        const String& onclick, int32_t code_page);
    const String& metadata_text() const { return m_metadata; }
    const String& guide_text() const { return m_guide; }
    bool write_head(Win32File& stream);

    // ---- the text ----
    void add_main_part();
    bool begin_body(bool with_body_tag);
    // The first document's body start tag, with its attributes, into the
    // text stream (the head and part 0 first when asked); false when the
    // document cannot be read.
    bool open_first_document(const String& path, int32_t code_page, bool write_head_first);
    // A server page as a flow of its own in the frame stream, written by the
    // server-page pass (its program instead of its text when
    // server_pages_binary is set); true at once when the flow is there
    // already, false (the flow taken back) when the pass fails
    // (server_pages.cpp).
    bool add_server_page_flow(const String& name, const String& page);
    bool write_page_break(bool flag);
    bool write_document_end(Win32File& stream);
    bool append_frame_stream();
    Win32File& text_stream() { return m_text; }
    Win32File& frame_stream() { return m_frame; }

    // ---- parts ----
    // Index of the part of that name (created when new).
    int32_t find_or_add_part(const String& name, bool& created);
    const PartList& parts() const { return m_parts; }
    PartList& parts() { return m_parts; }

    // ---- media ----
    bool add_media_item(const String& path, const String& media_type, int32_t* first_record,
        bool images_only, int32_t thumbnail_width, int32_t thumbnail_height);
    bool add_item_media(const String& path, const String& media_type);
    bool add_image_reference(const String& path, uint32_t position, bool in_text_stream,
        int32_t thumbnail_width, int32_t thumbnail_height);
    const std::vector<MediaItem>& media() const { return m_media; }
    const std::vector<ImageReference>& image_references() const { return m_image_refs; }

    // ---- boundaries and items ----
    bool add_boundary(uint32_t position, uint32_t flag);
    const std::vector<uint32_t>& boundary_positions() const { return m_boundaries; }
    const std::vector<uint32_t>& boundary_flags() const { return m_boundary_flags; }
    // Each item's folder made (once per run of equal folders) under the
    // destination, and its full path, target folder and relative path
    // filled; error 211 and false for a folder that cannot be made or that
    // would lie outside the destination.
    bool prepare_item_folders(PackageItemList& items, const String& destination);
    // The item index key of a path; condition 90 and false for a path
    // outside the base folder.
    bool make_item_key(const String& path, String& key);
    // Builds every index into the e-book builder's index part and hands it
    // the record numbers record 0 carries and the index spans; true on
    // failure (the index builder's codes in its status).
    bool build_indexes(EbookBuilder& book);
    // The document index entry of a sub-book, keyed by its database name;
    // document is the entry its merged index entries link to. Error 213 and
    // false for a name already there, false without an index builder.
    bool add_sub_book(const String& path, const String& database_name, int32_t& document);
    // The item index entry of a package item under key (condition 91 when
    // the key is taken).
    void register_item(const String& key, const String& path, const ItemRecord& item);

    // ---- links (link_fixups.cpp) ----
    // Index of the copy, -1 when memory runs out.
    int32_t add_link_target(const LinkFixup& target);
    int32_t add_link_reference(const LinkReference& reference);
    // The same, taking the record's texts over instead of copying them.
    int32_t add_link_target(LinkFixup&& target);
    int32_t add_link_reference(LinkReference&& reference);
    void resolve_links();
    void mark_target_sections();
    // False on a write failure or an image record the placeholder cannot
    // hold (error 179, nothing written for it).
    bool patch_links(Win32File& stream);
    int32_t find_target_position(const LinkFixup& target) const;
    bool add_external_anchor(const LinkFixup& target);
    const std::vector<LinkFixup>& link_targets() const { return m_targets; }
    const std::vector<LinkReference>& link_references() const { return m_references; }
    // The target, reference and image lists emptied.
    void clear_links();
    // The main text's length: the end of part 0.
    uint32_t body_length() const { return m_parts.empty() ? 0 : uint32_t(m_parts[0].end); }

    // ---- sections, frames, scripts and forms (frames.cpp) ----
    // A section starting at start (its frameset root showing the main text).
    int32_t add_section(uint32_t start);
    std::deque<SectionRecord>& sections() { return m_sections; }
    const FrameTreeNode* current_frameset() const { return m_frameset; }
    int32_t frameset_position() const { return m_frameset_position; }
    bool write_frame_document(const FrameElement& frame);
    // A frame read from a "qst:slave-frame" element: its flow (one per
    // file, a new one for inline content) compiled once into the frame
    // stream and the frame placed in the section's frameset; false when the
    // flow could not be compiled (nothing of it is left).
    bool compile_frame_part(FramePart& part);
    bool add_frame_node(const FrameElement& frame, int32_t part);
    void add_script_function(const String& name, uint32_t value, uint32_t start, uint32_t end,
        uint32_t script_start, uint32_t script_end, bool in_text_stream);
    void begin_form(FormRecord& form);
    int32_t add_form_control(const FormControlRecord& control);
    void end_form(int32_t end);
    const FormRecord& current_form() const { return m_form; }
    // The part table and the sections (blank ones without keep or frameset
    // dropped) handed to the packer; false when it refuses one.
    bool fill_record_packer(RecordPacker& packer);
    bool frame_flag() const { return m_frame_flag; }
    uint32_t document_count() const { return m_document_count; }
    uint32_t book_flags() const { return m_book_flags; }

    // ---- package builds (package_build.cpp, child_books.cpp) ----
    // The package compiled into the book at output; true when it was
    // written. content_type 0 or less: none (the package's or 2). On
    // failure the streams and the index builder are dropped, the status
    // and the notices tell why, and no book is left at output.
    bool build_package(const String& package_path, const String& output, uint16_t compression,
        int32_t content_type, bool leave_media_out, bool split_media, bool lowest_version,
        const String* database_name, bool importer, ProgressTask* progress);
    // A fresh index for independent child index from all its siblings,
    // written into its copy; false with 212, 213 or 218 (or the copy's).
    bool merge_child_index(PackageItemList& items, uint32_t index);
    // The child entered in the book's document index with its index merged;
    // a dependent child is copied and linked back to the parent.
    bool link_child_book(const String& item_path, const String& target_folder,
        const String& parent_title, const String& parent_link, const String& full_title,
        const String& relative_path, bool independent);
    // The book copied into the folder under its own name and rewritten
    // there; false with 214 to 217 (the copy removed) or 184.
    bool copy_book_with_index(const String& source, const String& target_folder,
        const String& title, const String& parent_link, IndexBuilder* index);
    // A path as the file index names it (UTF-8, "/" separators): relative
    // to the base folder, or its file name alone when item folders are
    // flattened; condition 90 and false for one outside the base folder.
    bool relative_index_path(const String& path, String& relative);
    // Each folder the items name made under destination, confined to it
    // or to also_inside (symbolic links resolved), with the items' full
    // paths taken from source_folder; error 211 with the path, and nothing
    // made, for a folder outside both.
    bool prepare_item_folders(PackageItemList& items, const String& source_folder,
        const String& destination, const String& also_inside);
    // The dictionary languages and short name handed to the writer.
    void set_dictionary(uint16_t input_language, uint16_t output_language, const String& short_name)
    {
        m_input_language = input_language;
        m_output_language = output_language;
        m_short_name = short_name;
    }
    uint16_t input_language() const { return m_input_language; }
    uint16_t output_language() const { return m_output_language; }
    // Palm databases of the package carried with the book (their paths).
    void add_embedded_database(const String& path) { m_embedded.push_back(path); }
    const std::vector<String>& embedded_databases() const { return m_embedded; }

    // ---- the interaction database (interaction_database.cpp) ----
    bool load_interaction_database(const String& definitions, const String& definitions_merge,
        int32_t definitions_choice, const String& interactions, const String& interactions_merge,
        int32_t interactions_choice);

    // The style sheets the book's sources link, each read once.
    StyleSheetCache& style_sheets() { return m_style_sheets; }
    // An absolute path with "." and ".." folded (platform::path_full),
    // worked out once per book: the sources name the same files again.
    bool full_path(const std::string& path, std::string& out);

    const std::vector<PublisherNotice>& notices() const { return m_notices; }
    // A condition with the text of its argument (a path, a name).
    void notice_condition(int32_t code, const std::string& argument) { notice(code, argument); }

    // ---- the compile driver (compile_driver.cpp) ----
    // The document's first body start tag, with its attributes, into the
    // stream; false when the document has none.
    bool write_body_start(Win32File& stream, String& document);
    // A picture placeholder no record fills: "00000" in the finished text.
    void add_empty_picture(uint32_t position, bool in_text_stream);
    // Unresolved link placeholders blanked, pictures without a record
    // given none ("00000"); false on a write failure.
    bool fill_unfilled_placeholders();
    // A source part begins at the end of the text: its section and the
    // anchor that links naming the file without a fragment lead to.
    void begin_source_part(const String& path);
    // One source into the text stream (or, a server page, into the frame
    // stream as a part of its own); true when it was compiled.
    bool compile_source_file(const String& path, int32_t code_page, bool write_body_tag,
        bool keep_scripts, bool page_break_after, ProgressTask* progress);
    // A page showing one image, its file anchored at the page's start, into
    // the text (html_build.cpp); error 189 and nothing written when the
    // page text cannot take the code page. True when it was compiled.
    bool add_image_page(
        const String& image_path, int32_t code_page, bool page_break_after, ProgressTask* progress);
    // HTML text compiled into the text as a part without an anchor,
    // converted to code_page first unless it is -1 (189 when it cannot be).
    bool add_html_text(
        const String& source_name, const String& html, bool page_break_after, int32_t code_page);
    // The book written through the e-book writer; true when it was. The
    // last word is warning 26, 27 or 28 (error 185 alone without a title).
    // The progress task's last two children report media and writing.
    bool compile_file(const String& output, uint16_t compression, uint32_t content_type,
        uint32_t language, int32_t code_page, bool split_media, bool lowest_version,
        ProgressTask* progress = nullptr);
    // A "qst:section" or "qst:frameset" begins or ends at position.
    void push_section(uint32_t position, bool crossable, bool additive);
    void pop_section(uint32_t position);
    void set_title(const String& title) { m_title = title; }
    void set_database_name(const String& name) { m_database_name = name; }
    uint32_t sources_begun() const { return m_sources_begun; }
    // Added to the book header's flag word when the book is written.
    uint32_t builder_options = 0;

    // Flags of the build.
    bool split_audio = true;
    bool skip_media = false;
    bool keep_item_folders = true;
    bool register_items = false;
    bool server_pages_binary = false;
    String base_folder;

private:
    // A generated page's text through a source compiler into the text.
    bool compile_generated_page(const String& source_name, String& text, int32_t code_page);
    void reset_links_and_frames();
    void notice(int32_t code, const std::string& argument);
    // After a failed build: the streams closed and the index builder gone.
    void discard_build();
    // A frame file compiled into the frame stream by a compiler of its own.
    bool compile_frame_file(const FrameElement& frame);

    ErrorState m_status;
    Win32File m_text;
    Win32File m_frame;
    String m_metadata;
    String m_guide;
    PartList m_parts;
    std::vector<MediaItem> m_media;
    // Path (lower case) and thumbnail size of each item: one item each.
    using MediaKey = std::tuple<std::string, int32_t, int32_t>;
    std::map<MediaKey, size_t> m_media_keys;
    int32_t m_next_media_record = 0;
    std::vector<ImageReference> m_image_refs;
    std::vector<uint32_t> m_boundaries;
    std::vector<uint32_t> m_boundary_flags;
    std::unique_ptr<IndexBuilder> m_index;
    String m_default_index;
    String m_default_key;
    std::vector<LinkFixup> m_targets;
    std::vector<LinkReference> m_references;
    // Section records keep their places while sections are added.
    std::deque<SectionRecord> m_sections;
    FrameTreeNode* m_frameset = nullptr; // in the last section's tree
    int32_t m_frameset_position = -1;
    FormRecord m_form;
    uint32_t m_form_counter = 0;
    bool m_frame_flag = false;
    uint32_t m_document_count = 0;
    uint32_t m_book_flags = 0;
    std::vector<PublisherNotice> m_notices;
    std::vector<ImageReference> m_empty_pictures;
    String m_title;
    String m_database_name;
    uint32_t m_sources_begun = 0;
    std::vector<SectionFrame> m_section_stack;
    uint16_t m_input_language = 0;
    uint16_t m_output_language = 0;
    String m_short_name;
    std::vector<String> m_embedded;
    StyleSheetCache m_style_sheets;
    std::unordered_map<std::string, std::string> m_full_paths;
};

} // namespace quil
