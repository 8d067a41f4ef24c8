// OebLink: the value by which the page browser names everything it can show:
// a file on disk, a part inside a book file, an object database file, and
// the pages of the internal "oeb:" scheme. Frames resolve every link text
// against the link of the page that holds it, hand the result to the
// document manager, and compose links back to text for history, bookmarks
// and scripts. The book files make links too (a guide item's target), so
// the value lives here, below every layer that uses it.
//
// File paths are kept percent-encoded once the link code has encoded them
// (text_encoded), and composing decodes only such a text: a name that holds
// "+" or "%" is never mistaken for an encoded one. Links resolved against a
// book are outside input: they may name only files inside the book's own
// folder or the library folder.
//
// Links are plain values of the user-interface thread; copies share their
// texts' buffers. Every comparison counts UTF-16 code units exactly.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"

#include <cstdint>

namespace quil {

class String;

enum OebLinkKind : uint32_t {
    LINK_COMMAND_PAGE = 0, // an "oeb:" page other than the special ones
    LINK_FILE = 1, // a file path, absolute or relative to the page that holds it
    LINK_BOOK_PART = 2, // a part inside a book file (container_length marks the book)
    LINK_OBJECT_DATABASE = 3, // an object database file
    LINK_REDIRECT = 4, // "oeb:redirect", or "oeb:library" by title or name
    LINK_DATABASE_VIEW = 5, // "oeb:database"
    LINK_TEXT_ONLY = 6, // composes as its text
    LINK_NO_TEXT = 7, // has no text form
    LINK_SPECIAL_PAGE = 8, // library, bookmarks, about: no text form
    LINK_EMPTY = 9, // no link: what a frame that shows nothing holds
};
// A guide item that names a text position of its book comes as kind 3 with
// the position in extra.
constexpr uint32_t LINK_POSITION = LINK_OBJECT_DATABASE;

// Command codes of "oeb:" links.
enum OebCommandCode : int32_t {
    OEB_REDIRECT = 0,
    OEB_LIBRARY = 1,
    OEB_BOOKSTORE = 2,
    OEB_BOOKMARKS = 3,
    OEB_ABOUT = 4,
    OEB_CART = 5,
    OEB_ICON_LIBRARY = 6,
    OEB_WORD_LIST = 7, // the dictionary word-list database; no word of its own
    OEB_HISTORY = 8, // the reading-history database; no word of its own
};

// Codes of the query parameters; any other name has code 0.
enum OebParameterCode : int32_t {
    OEB_PARAMETER_OTHER = 0,
    OEB_PARAMETER_NAME = 1,
    OEB_PARAMETER_CAT = 2,
    OEB_PARAMETER_TITLE = 3,
    OEB_PARAMETER_ACTION = 4,
    OEB_PARAMETER_SUBPATH = 5,
    OEB_PARAMETER_PARAM = 6,
};

struct OebWord {
    const char16_t* word;
    int32_t code;
};

// The command words in table order: the first entry with a code gives the
// word that compose writes for it.
inline constexpr uint32_t OEB_COMMAND_COUNT = 8;
extern const OebWord OEB_COMMANDS[OEB_COMMAND_COUNT];
inline constexpr uint32_t OEB_PARAMETER_COUNT = 6;
extern const OebWord OEB_PARAMETERS[OEB_PARAMETER_COUNT];

class OebLink {
public:
    // For "oeb:" links the query from its "?" up to the fragment mark; for
    // the other kinds the path text.
    SharedWString text;
    // Kind 2: how many characters at the start of text name the book file.
    int32_t container_length = 0;
    uint32_t kind = LINK_COMMAND_PAGE;
    int32_t code = 0;
    // Carried by copies, given no meaning here.
    uint32_t extra = 0;
    // The fragment with its mark ("#name", "##-pos1520", "$12", "$eo=path").
    SharedWString fragment;
    // True when the link code percent-encoded text itself; compose decodes
    // the path only then.
    bool text_encoded = false;

    // Sets text, container_length, kind and code from a link text (its
    // fragment is ignored: see link_fragment_part). keep_as_is false
    // percent-encodes a file path. False for "http:" texts and for "oeb:"
    // words that the command table lacks.
    [[nodiscard]] bool parse(const SharedWString& link_text, bool keep_as_is);
    // A text in the link's own encoded form, as compose with query writes
    // it: parsed as is, and its path decoded when composed.
    [[nodiscard]] bool parse_link_form(const SharedWString& link_text);
    // A path the program built, converted to UTF-16 and encoded whole: a
    // "#" or "$" in it is part of a name, not a fragment.
    [[nodiscard]] bool parse_encoded(const String& path);
    // Parses as is, then makes the link kind 2 with the book's path in the
    // first split characters (both set whatever the parse gave).
    [[nodiscard]] bool parse_book_part(const SharedWString& link_text, int32_t split);

    // Makes this link the resolution of a link text against a base link. A
    // base that names a book (kind 2, or a file link whose path goes through
    // a ".prc", ".pdb", ".quil" or ".enews" file) resolves only to files
    // inside the book's folder or library_folder (when given); absolute
    // paths, ".." that leaves them and schemes other than "oeb:" and
    // "http(s):" fail like a text that does not parse. On failure this link
    // holds the base without fragment.
    [[nodiscard]] bool resolve(const SharedWString& link_text, const OebLink& base,
        const SharedWString& library_folder = SharedWString());

    // Sets the link from a text: with a base, the text resolved against it;
    // without one, the fragment is the text from its first "$" or "#" and
    // the text is parsed keeping its query. The answer of the resolving or
    // parsing.
    [[nodiscard]] bool assign(const SharedWString& link_text, const OebLink* base);

    // The link's text form; with the query a file path is in its encoded
    // form (what parse_link_form takes back), without it the path is cut
    // before its "?" and decoded. False for kinds 7, 8 and up and for codes
    // that have no word (the output is then unspecified).
    [[nodiscard]] bool compose(SharedWString& out, bool with_query) const;
    // Composed without query as a UTF-16 String; error 3 in out's status
    // when that fails.
    void to_string(String& out) const;
    // Composed with query, then the fragment.
    [[nodiscard]] bool compose_with_fragment(SharedWString& out) const;

    [[nodiscard]] bool set_position_marker(uint32_t n);
    [[nodiscard]] bool set_offset_marker(uint32_t n);
    // "$eo=" and the path up to its first "?".
    [[nodiscard]] bool set_entry_marker(const SharedWString& path);
    // A database view of the name made safe; false when the name is refused
    // or memory runs out (the link is then unchanged).
    [[nodiscard]] bool set_database_name(const SharedWString& name);

    // Orders by kind (3 counting as 1), then for kind 0 by code, then by text.
    int compare(const OebLink& other) const;
    int compare_with_fragment(const OebLink& other, const SharedWString& other_fragment) const;

    // An oeb: command page or a part of a book.
    bool is_command_page_or_book_part() const
    {
        return kind == LINK_COMMAND_PAGE || kind == LINK_BOOK_PART;
    }
    bool is_special_page() const { return kind == LINK_SPECIAL_PAGE; }
};

// The text from its first "?" (with_mark: the "?" included); false when it
// has none.
[[nodiscard]] bool link_query_part(const SharedWString& text, SharedWString& out, bool with_mark);
// From the first "$" or "#", mark included; true when not empty.
[[nodiscard]] bool link_fragment_part(const SharedWString& text, SharedWString& out);
// From the first "#"; true when not empty.
[[nodiscard]] bool link_hash_part(const SharedWString& text, SharedWString& out);
bool link_has_hash(const SharedWString& text);
// "#" followed at once by another "#".
bool link_has_offset_fragment(const SharedWString& text);
// The offset of a "##" fragment's first "pos<digits>" field, or -1.
int64_t link_offset_of_fragment(const SharedWString& fragment);
// False (number_out -1) without a "$"; else number_out is the decimal
// number after the first "$" (name_out emptied), or -1 with name_out the text
// after the "$".
[[nodiscard]] bool link_marker_value(
    const SharedWString& text, int64_t& number_out, SharedWString& name_out);
// Appends one code and one value per parameter of the text's query (values
// not decoded); true when a parameter was appended.
[[nodiscard]] bool parse_link_parameters(
    const SharedWString& text, ChunkArray<int32_t>& codes, ChunkArray<SharedWString>& values);

// Whether the HREF of an anchor whose FILEPOS is -1 names a link the frame
// opens itself: it parses as a command page or a part inside a book. The
// layout engine's anchors are handed this test.
bool oeb_anchor_link_test(const SharedWString& link_text);

// Percent coding of link paths: every character other than A-Z, a-z, 0-9,
// "!'()*-._~" and those above U+00FF as "%" and two upper-case hexadecimal
// digits; decoding turns "%" and two hexadecimal digits back (a "%" with
// fewer than two characters after it stays) and "+" into a space, and fails
// on a "%" followed by two characters that are not hexadecimal digits.
[[nodiscard]] bool link_percent_encode(const SharedWString& text, SharedWString& out);
[[nodiscard]] bool link_percent_decode(const SharedWString& text, SharedWString& out);

} // namespace quil
