// Small operations over String that many subsystems share: C, URL and XML
// escapes, character references, path helpers that are not String members,
// splitting and joining lists, the language tag table and a few byte helpers.
//
// The escape operations copy lazily: the output is started only at the first
// character that changes, so unchanged input passes through as one copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/grow_array.h"
#include "core/text/string.h"

namespace quil {

// ---- escapes ---------------------------------------------------------------

// Encode: tab, line feed, carriage return, both quotes and backslash get a
// backslash (wrapped in double quotes with quoted). Decode: the reverse
// (quoted drops the first and last character). False on an unknown escape,
// a quoted text shorter than 2, or out of memory; output then unchanged.
bool escape_c_string(const String& input, String& output, bool encode, bool quoted);
// %XX coding of everything up to 255 but A-Z a-z 0-9 - . / _; decoding also
// turns '+' into a space. True when the output holds no error.
bool percent_code_string(const String& input, String& output, bool encode);
// & < > " as entities and back (with CDATA sections passed through).
bool xml_escape(const String& input, String& output, bool encode);
// Numeric and named references to characters. True when the output holds
// no error and every reference was decoded exactly.
bool decode_char_references(const String& input, String& output, bool xml_only);
// One reference at the start of 8-bit bytes: the character (0 when none)
// and in length the bytes it takes.
uint32_t decode_entity(const uint8_t* bytes, uint32_t count, uint32_t& length);

// Named references are resolved through the program's entity table, which
// belongs to a higher layer; the program's start-up installs its lookup
// here. Without one, every name counts as unknown and its reference is kept.
using EntityResolver = bool (*)(const char16_t* name, uint32_t length, uint32_t& character);
void set_entity_resolver(EntityResolver resolver);
EntityResolver entity_resolver();

// ---- paths -------------------------------------------------------------------

// (is_absolute_path itself belongs to core/files; the functions below apply
// the same rule: two leading backslashes, ':' and '\' as second and third
// character, or a leading '/'.)
// Returns true when the result holds an error.
bool resolve_relative_path(String& path, const String& base, bool base_is_file);
// Rewrites an absolute path relative to the base folder. Result senses as
// the callers rely on them: true for a path that is not absolute (left as it
// is) and when the result holds an error; false when the path was made
// relative, and when it shares no first component with the base (left as
// it is).
bool make_relative_path(String& path, const String& base, bool base_is_file, bool exact_case);

// ---- lists ---------------------------------------------------------------------

void split_string(const String& text, const String& separator, StringArray& output);
// tag -1: the first element's tag.
void join_strings(const StringArray& array, const String& separator, String& output, int32_t tag);

// ---- language tags -------------------------------------------------------------

struct LanguageTag {
    const char16_t* tag;
    uint32_t length;
    uint16_t id;
};
inline constexpr uint32_t LANGUAGE_TAG_COUNT = 146;
// 146 entries (entry 0 "neutral") and an empty one.
using LanguageTagTable = const LanguageTag[LANGUAGE_TAG_COUNT + 1];
extern LanguageTagTable LANGUAGE_TAG_TABLE;

uint16_t language_id_from_tag(const char16_t* tag, uint32_t length);
const char16_t* language_tag_from_id(uint16_t id, uint32_t& length);
// First existing file among the template with the placeholder replaced by
// the language's tags; true and the path in out when one exists.
bool localized_file_path(const String& path_template, const String& placeholder, uint16_t language,
    uint16_t sub_language, String& out);

// ---- helpers -----------------------------------------------------------------------

// Fills four bytes at a time; the stores are not optimised away, so it also
// wipes sensitive buffers.
void fill_bytes(void* buffer, uint8_t byte, uint32_t count);
// '0'-'9', 'A'-'F' for 0-15; 0 for anything larger.
char hex_digit(uint32_t value);
// 0-15 for '0'-'9', 'a'-'f', 'A'-'F'; false otherwise.
[[nodiscard]] bool hex_digit_value(char16_t c, uint8_t& out);
uint8_t hex_pair_value(uint32_t high, uint32_t low);
const uint8_t* find_bytes(const void* buffer, uint32_t size, const void* pattern, uint32_t length);
// "yes" for 0, "no" for 1, "unknown" otherwise (UTF-16).
void yes_no_text(int32_t value, String& out);
// 0 "yes", 1 "no" (ASCII case ignored), 2 otherwise.
[[nodiscard]] int32_t parse_yes_no(const String& text);

// Entity names of the program's list (exact case), or '#' and at least two
// more characters.
extern const char ENTITY_NAMES[266][10];
extern const uint32_t ENTITY_NAME_COUNT;
bool is_known_entity_name(const char* name);
// Blanks every '&' of 8-bit text that does not start a known name closed by
// ';' within 9 characters, with the characters after it; stays inside length.
void blank_unknown_entities(char* text, uint32_t length);
void fill_spaces(char* buffer, uint32_t offset, uint32_t count);

} // namespace quil
