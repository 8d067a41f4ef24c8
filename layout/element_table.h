// The element table of the content document: one 16-bit entry per code of
// the markup name trie (elements and attributes share one code space), and
// the two tables per element category that drive the nesting rules. Constant
// data, shared by every thread.
#pragma once

#include <cstdint>

namespace quil {

// Codes of the markup name trie that the content document names itself;
// the others are looked up by their text.
constexpr uint32_t MARKUP_NAME_COUNT = 150;
constexpr uint8_t ELEMENT_TITLE_CODE = 5;
constexpr uint8_t ELEMENT_HEAD_CODE = 6;
constexpr uint8_t ELEMENT_DIV_CODE = 36;
constexpr uint8_t ELEMENT_TABLE_CODE = 44;
constexpr uint8_t ELEMENT_SCRIPT_CODE = 49;
constexpr uint8_t ELEMENT_PRE_CODE = 150;
constexpr uint16_t ATTR_IGNORE = 120; // QST:IGNORE

// Element categories (low five bits of an entry).
enum ElementCategory : uint8_t {
    CATEGORY_INLINE = 0,
    CATEGORY_BLOCK = 1,
    CATEGORY_OBJECT = 2,
    CATEGORY_SECTION = 3,
    CATEGORY_CELL = 4,
    CATEGORY_ROW = 5,
    CATEGORY_ROW_GROUP = 6,
    CATEGORY_TABLE = 7,
    CATEGORY_ROOT = 8,
    CATEGORY_DEFINITION_LIST = 9,
    CATEGORY_DEFINITION_ITEM = 10,
    CATEGORY_LIST = 11,
    CATEGORY_LIST_ITEM = 12,
    CATEGORY_FORM = 13,
    CATEGORY_FORM_CONTROL = 14,
    CATEGORY_OPTION = 15,
    CATEGORY_DIVISION = 16,
    CATEGORY_RAW_TEXT = 17,
};
constexpr uint32_t CATEGORY_COUNT = 18;

// Bits of an entry.
constexpr uint16_t ENTRY_CATEGORY = 0x1F;
constexpr uint16_t ENTRY_ELEMENT = 0x20;
constexpr uint16_t ENTRY_END_OPTIONAL = 0x40;
constexpr uint16_t ENTRY_EMPTY = 0x80;
constexpr uint16_t ENTRY_TEXT_VALUE = 0x100;

// Entry 0 stands for no name.
extern const uint16_t ELEMENT_TABLE[MARKUP_NAME_COUNT + 1];
// Bit n stands for category n: the categories an element may hold directly,
// and those a search for a matching open element may pass through (for
// start tags of elements whose end tag is required; for end tags and for
// start tags of end-optional elements).
extern const uint32_t CATEGORY_CHILDREN[CATEGORY_COUNT];
extern const uint32_t CATEGORY_START_SCOPE[CATEGORY_COUNT];
extern const uint32_t CATEGORY_END_SCOPE[CATEGORY_COUNT];

// Codes outside the table answer as names that are no element.
uint16_t element_entry(uint32_t code);
uint32_t element_category(uint32_t code);
bool is_known_element(uint32_t code);
bool end_tag_optional(uint32_t code);
bool is_empty_element(uint32_t code);
bool is_text_valued_attribute(uint32_t code);
// Categories 2, 13, 14 and 17.
bool is_object_element(uint32_t code);
// Categories 1, 9, 10, 11 and 12.
bool is_block_or_list_element(uint32_t code);
// Categories 4 to 7.
bool is_table_part(uint32_t code);
// Categories other than 0, 2, 8, 14 and 17: the element stands between the
// words around it (a block, a list item, a cell, a form).
bool separates_words(uint32_t code);

} // namespace quil
