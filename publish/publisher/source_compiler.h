// The source compiler: one source of a book (an HTML or XML file, a server
// page, a plain file or a page the publisher made) turned into the book's
// text stream. The source is read piece by piece in the streaming HTML mode;
// each piece is written through the markup writer, whose hooks drop, replace
// or add markup, write the placeholders the publisher fills in later and
// register links, anchors and pictures with it. One compiler serves one
// source on the caller's thread.
//
//   SourceCompiler c(publisher);
//   String text; int32_t code_page;
//   c.load_source(path, text, code_page, CODEPAGE_UTF8);
//   c.compile(publisher.text_stream(), text, code_page, false, true, false);
#pragma once

#include "core/text/string.h"
#include "markup/markup_document.h"
#include "markup/markup_writer.h"
#include "markup/style_sheet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quil {

class DictionaryMarkup;
class Publisher;
class MarkupTextWriter;
class Win32File;
struct FormControlRecord;

// What a source is, by its file extension.
constexpr int32_t SOURCE_KIND_MARKUP = 0; // .html, .htm, .xml
constexpr int32_t SOURCE_KIND_PLAIN = 1; // any other extension
constexpr int32_t SOURCE_KIND_SERVER_PAGE = 2; // .asp

constexpr int32_t SRC_ERR_CANCELLED = 1;
constexpr int32_t SRC_WARN_CHARACTER_REFERENCES = 5;
constexpr int32_t SRC_ERR_NO_BODY = 166;
constexpr int32_t SRC_ERR_CONVERSION = 189;
// A reference (picture, style sheet) that leads outside the source tree:
// not read into the book; a condition of the publisher, noticed with the
// path.
constexpr int32_t SRC_COND_OUTSIDE_TREE = 58;
// A held element (a script, a select and the like is read whole) that grows
// past this fails the source rather than filling memory.
constexpr uint32_t SRC_HELD_PIECE_LIMIT = 64u << 20;
constexpr int32_t SRC_ERR_PIECE_TOO_LARGE = ERR_NO_MEMORY;

// A source whose compile ends with no error or a recoverable markup fault
// (18 to 31) counts as compiled.
inline bool counts_as_compiled(int32_t error)
{
    return error == 0 || (error >= 18 && error <= 31);
}

// The writer's options for the text stream: skip marked nodes, lower-case
// names, collapse blanks.
constexpr uint32_t TEXT_STREAM_WRITE_OPTIONS
    = WRITE_SKIP_BLANK | WRITE_LOWER_NAMES | WRITE_COLLAPSE_SPACE;

// The placeholders of the text stream, byte for byte.
inline constexpr char LINK_PLACEHOLDER[] = " filepos=XXXXXXXXXX ";
inline constexpr char MEDIA_LINK_PLACEHOLDER[] = " href=\"$XXXXX\"";
inline constexpr char IMAGE_PLACEHOLDER[] = "recindex=\"XXXXX\"";

// Reads a comma-separated list of style words (case ignored, blanks around
// them removed); other words are ignored. The text's condition word is
// cleared.
void parse_style_flags(
    String& list, bool& bold, bool& italic, bool& underlined, bool& inactive, bool& numbered);

// The file extension of a path in lower case ("" when it has none).
std::string lower_case_extension(const std::string& path);
// An attribute value read as a keyword: blanks around it dropped, ASCII
// letters in lower case.
std::string keyword_of(const String& value);

// The element's children other than attributes written through the
// document's hooks into output (a writer of the text stream's options, its
// code page taken from the first text); false when the writer failed.
bool write_element_children(MarkupDocument& document, Win32File& output, uint32_t element);
// The same children marked as written, so that no writer takes them again.
void mark_element_children(MarkupDocument& document, uint32_t element);

class SourceCompiler : public MarkupDocument {
public:
    explicit SourceCompiler(Publisher& owner);
    ~SourceCompiler() override;

    // The path relative references resolve against, and the source kind.
    void set_base_path(const String& path, int32_t source_kind);
    const String& base_path() const { return m_base_path; }
    // The base path made absolute, ".." folded and its fragment cut off
    // (UTF-8): what links to the source and its anchors name.
    const std::string& base_url() const { return m_base; }
    int32_t source_kind() const { return m_source_kind; }
    // False when the compiler writes a frame part into the frame stream.
    void set_main_text(bool main_text) { m_main_text = main_text; }
    bool main_text() const { return m_main_text; }
    // The folder references must stay inside (".." and symbolic links
    // resolved); empty: the base path's folder.
    void set_source_tree(const String& folder) { m_source_tree = folder; }

    // Reads the file whole, decides its code page and converts it to the
    // wanted one (-1: none); false when the text is in error (189 when it
    // cannot be converted).
    bool load_source(
        const String& path, String& text, int32_t& code_page, int32_t wanted_code_page);
    // Tags the text with its code page when it is still undetermined.
    void detect_encoding(String& text);
    // The markup pass: the body of the text into output. False when nothing
    // of the body was written (166 without a body, 1 when cancelled).
    bool compile(Win32File& output, String& text, int32_t code_page, bool write_body_tag,
        bool keep_scripts, bool keep_comments);
    // The element's "id" into the index builder's identifier table: 0, or
    // 186 / 187 (also recorded as the compiler's error).
    int32_t register_element_id(uint32_t element, int32_t value, int32_t target);

    // An inline frame's content into the frame stream, with the main-text
    // flag cleared meanwhile; false when the writer failed or a handler
    // recorded an error.
    bool write_part_children(Win32File& output, uint32_t element);
    void mark_part_children_written(uint32_t element);

    // ---- the writing hooks ----
    bool accept_node(Win32File* file, uint32_t node) override;
    void after_start_tag(MarkupTextWriter& writer, uint32_t node) override;
    void before_end_tag(Win32File* file, uint32_t node) override;
    void after_end_tag(MarkupTextWriter& writer, uint32_t node) override;

    // The dictionary handlers (dictionary_markup.cpp).
    DictionaryMarkup& dictionary() { return *m_dictionary; }

private:
    friend class DictionaryMarkup;

    bool keep_attribute(Win32File& file, uint32_t node);
    bool keep_element(Win32File& file, uint32_t node);
    bool link_attribute(Win32File& file, uint32_t node, uint32_t element);
    bool image_attribute(Win32File& file, uint32_t node, uint32_t element);
    bool anchor_element(Win32File& file, uint32_t node);
    bool name_attribute(uint32_t element);
    // A "script" element rewritten with its end offset, its functions
    // registered (scripts.cpp); false: the start tag is dropped.
    bool script_element(Win32File& file, uint32_t node);
    // Decoded, resolved against the base path; empty when it cannot be.
    std::string resolve(const std::string& reference, bool decode_references) const;
    // False (condition with the path) when the path leads outside the tree.
    bool inside_tree(const std::string& path);
    void find_style_sheet(const String& href, int32_t code_page, int32_t target_code_page);
    std::string attribute_text(uint32_t element, const char* name) const;
    // The element's attribute of the name holds "yes" (case ignored).
    bool attribute_is_yes(uint32_t element, const char* name) const;
    std::string element_name(uint32_t node) const;
    bool write_bytes(Win32File& file, const char* bytes, uint32_t length);
    // A picture placeholder no record will fill: "00000" once the book is
    // written.
    void leave_picture_empty(int64_t position);
    // The attribute's value as stored (empty when absent).
    String attribute_string(uint32_t element, const char* name, bool& present) const;
    // The folder references must stay inside.
    std::string tree_folder() const;
    // A condition of the compiler, noticed with its argument.
    void record_condition(int32_t code, const std::string& argument);

    // Page breaks, sections and frames (page_structure.cpp); an element
    // handler's false drops the start tag.
    bool structure_element(Win32File& file, uint32_t node);
    bool pagebreak_attribute(uint32_t node, uint32_t element);
    void page_break_end(MarkupTextWriter& writer, uint32_t node);
    bool section_element(Win32File& file, uint32_t node);
    void section_end(MarkupTextWriter& writer, uint32_t node);
    bool slave_frame_element(Win32File& file, uint32_t node);
    // Forms (forms.cpp).
    bool form_element(Win32File& file, uint32_t node);
    bool control_element(Win32File& file, uint32_t node);
    void select_options(uint32_t select, FormControlRecord& control);
    void form_end(Win32File& file);

    Publisher& m_owner;
    String m_base_path;
    std::string m_base; // UTF-8, fragment cut off
    String m_base_url16; // the same in UTF-16, as anchors name it
    String m_source_tree;
    std::string m_tree_real; // resolved, with a trailing slash
    int32_t m_source_kind = SOURCE_KIND_MARKUP;
    bool m_main_text = true;
    // The code page of the text being compiled.
    int32_t m_text_code_page = CODEPAGE_UNKNOWN;
    // An open page break (its end tag in a later piece) that may not be
    // crossed.
    bool m_open_pagebreak_uncrossable = false;
    StyleSheet m_styles;
    // Link targets as written, resolved (UTF-16) once per source; looked
    // up by the target's text without a copy of it.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view> {}(text);
        }
    };
    std::unordered_map<std::string, String, TextHash, std::equal_to<>> m_resolved_targets;
    std::unique_ptr<DictionaryMarkup> m_dictionary;
};

} // namespace quil
