// The element table and the category tables of the nesting rules, as data.
#include "layout/element_table.h"

namespace quil {

namespace {

constexpr uint16_t element(ElementCategory c)
{
    return uint16_t(ENTRY_ELEMENT | c);
}
constexpr uint16_t end_optional(ElementCategory c)
{
    return uint16_t(ENTRY_ELEMENT | ENTRY_END_OPTIONAL | c);
}
constexpr uint16_t empty_element(ElementCategory c)
{
    return uint16_t(ENTRY_ELEMENT | ENTRY_EMPTY | c);
}

} // namespace

const uint16_t ELEMENT_TABLE[MARKUP_NAME_COUNT + 1] = {
    0, // no name
    element(CATEGORY_ROOT), // 1 HTML
    element(CATEGORY_SECTION), // 2 BODY
    empty_element(CATEGORY_OBJECT), // 3 META
    empty_element(CATEGORY_OBJECT), // 4 LINK
    element(CATEGORY_SECTION) | ENTRY_TEXT_VALUE, // 5 TITLE
    element(CATEGORY_SECTION), // 6 HEAD
    element(CATEGORY_BLOCK), // 7 H1
    element(CATEGORY_BLOCK), // 8 H2
    element(CATEGORY_BLOCK), // 9 H3
    element(CATEGORY_BLOCK), // 10 H4
    element(CATEGORY_BLOCK), // 11 H5
    element(CATEGORY_BLOCK), // 12 H6
    element(CATEGORY_INLINE), // 13 BIG
    element(CATEGORY_INLINE), // 14 SMALL
    element(CATEGORY_INLINE), // 15 U
    element(CATEGORY_INLINE), // 16 I
    element(CATEGORY_INLINE), // 17 BOLD
    element(CATEGORY_INLINE), // 18 B
    element(CATEGORY_INLINE), // 19 STRONG
    element(CATEGORY_INLINE), // 20 S
    element(CATEGORY_INLINE), // 21 STRIKE
    element(CATEGORY_INLINE), // 22 CODE
    element(CATEGORY_INLINE), // 23 SAMP
    element(CATEGORY_INLINE), // 24 KBD
    element(CATEGORY_INLINE), // 25 Q
    element(CATEGORY_INLINE), // 26 CITE
    element(CATEGORY_INLINE), // 27 VAR
    element(CATEGORY_INLINE), // 28 EM
    element(CATEGORY_INLINE), // 29 DFN
    element(CATEGORY_INLINE), // 30 TT
    end_optional(CATEGORY_BLOCK), // 31 P
    empty_element(CATEGORY_INLINE), // 32 BR
    empty_element(CATEGORY_OBJECT), // 33 HR
    element(CATEGORY_BLOCK), // 34 BLOCKQUOTE
    end_optional(CATEGORY_BLOCK), // 35 CENTER
    element(CATEGORY_DIVISION), // 36 DIV
    element(CATEGORY_INLINE), // 37 SPAN
    element(CATEGORY_LIST), // 38 UL
    element(CATEGORY_LIST), // 39 OL
    end_optional(CATEGORY_LIST_ITEM), // 40 LI
    element(CATEGORY_DEFINITION_LIST), // 41 DL
    end_optional(CATEGORY_DEFINITION_ITEM), // 42 DT
    end_optional(CATEGORY_DEFINITION_ITEM), // 43 DD
    element(CATEGORY_TABLE), // 44 TABLE
    end_optional(CATEGORY_ROW), // 45 TR
    end_optional(CATEGORY_CELL), // 46 TD
    end_optional(CATEGORY_CELL), // 47 TH
    element(CATEGORY_INLINE), // 48 A
    element(CATEGORY_RAW_TEXT), // 49 SCRIPT
    empty_element(CATEGORY_OBJECT), // 50 IMG
    0, // 51 ALIGN
    0, // 52 COLOR
    0, // 53 BGCOLOR
    0, // 54 WIDTH
    0, // 55 HEIGHT
    ENTRY_TEXT_VALUE, // 56 SRC
    0, // 57 CLASS
    0, // 58 RECINDEX
    0, // 59 FILEPOS
    0, // 60 INLINE
    0, // 61 BORDER
    0, // 62 CELLSPACING
    0, // 63 CELLPADDING
    empty_element(CATEGORY_OBJECT), // 64 REFERENCE
    element(CATEGORY_OBJECT), // 65 METADATA
    ENTRY_TEXT_VALUE, // 66 TYPE
    element(CATEGORY_OBJECT), // 67 GUIDE
    empty_element(CATEGORY_OBJECT), // 68 LOGHOST
    ENTRY_TEXT_VALUE, // 69 URL
    0, // 70 ENCODING
    ENTRY_TEXT_VALUE, // 71 PREFIX
    ENTRY_TEXT_VALUE, // 72 LOGAS
    end_optional(CATEGORY_ROW_GROUP), // 73 THEAD
    end_optional(CATEGORY_ROW_GROUP), // 74 TFOOT
    end_optional(CATEGORY_ROW_GROUP), // 75 TBODY
    element(CATEGORY_OBJECT), // 76 MAP
    empty_element(CATEGORY_OBJECT), // 77 AREA
    element(CATEGORY_INLINE), // 78 SUB
    element(CATEGORY_INLINE), // 79 SUP
    element(CATEGORY_SECTION), // 80 CLEAN
    element(CATEGORY_FORM), // 81 FORM
    empty_element(CATEGORY_FORM_CONTROL), // 82 INPUT
    empty_element(CATEGORY_FORM_CONTROL), // 83 BUTTON
    element(CATEGORY_FORM_CONTROL), // 84 SELECT
    element(CATEGORY_OPTION), // 85 OPTGROUP
    end_optional(CATEGORY_OPTION), // 86 OPTION
    element(CATEGORY_FORM_CONTROL), // 87 TEXTAREA
    empty_element(CATEGORY_FORM_CONTROL) | ENTRY_TEXT_VALUE, // 88 LABEL
    0, // 89 COLSPAN
    0, // 90 ROWSPAN
    0, // 91 VALIGN
    ENTRY_TEXT_VALUE, // 92 ID
    ENTRY_TEXT_VALUE, // 93 BACKGROUND
    0, // 94 LANG
    0, // 95 SHAPE
    ENTRY_TEXT_VALUE, // 96 COORDS
    ENTRY_TEXT_VALUE, // 97 HREF
    ENTRY_TEXT_VALUE, // 98 NAME
    ENTRY_TEXT_VALUE, // 99 SUMMARY
    ENTRY_TEXT_VALUE, // 100 ACTION
    0, // 101 METHOD
    0, // 102 ENCTYPE
    ENTRY_TEXT_VALUE, // 103 FOR
    0, // 104 ACCESSKEY
    ENTRY_TEXT_VALUE, // 105 VALUE
    0, // 106 CHECKED
    0, // 107 DISABLED
    0, // 108 READONLY
    0, // 109 SIZE
    0, // 110 MAXLENGTH
    ENTRY_TEXT_VALUE, // 111 ALT
    ENTRY_TEXT_VALUE, // 112 USEMAP
    0, // 113 TABINDEX
    0, // 114 MULTIPLE
    element(CATEGORY_RAW_TEXT) | ENTRY_TEXT_VALUE, // 115 STYLE
    ENTRY_TEXT_VALUE, // 116 MEDIA
    ENTRY_TEXT_VALUE, // 117 ONCLICK
    element(CATEGORY_RAW_TEXT), // 118 DC:TITLE
    element(CATEGORY_RAW_TEXT), // 119 DC:LANGUAGE
    0, // 120 QST:IGNORE
    empty_element(CATEGORY_OBJECT), // 121 QST:PAGEBREAK
    end_optional(CATEGORY_SECTION), // 122 QST:SECTION
    0, // 123 QST:PAGE_ROLE
    0, // 124 TOPMARGIN
    0, // 125 LEFTMARGIN
    0, // 126 RIGHTMARGIN
    0, // 127 BOTTOMMARGIN
    0, // 128 HSPACE
    0, // 129 VSPACE
    0, // 130 LORECINDEX
    0, // 131 HIRECINDEX
    element(CATEGORY_INLINE), // 132 FONT
    ENTRY_TEXT_VALUE, // 133 FACE
    element(CATEGORY_INLINE), // 134 QST:NU
    0, // 135 DESCENT
    0, // 136 BORDERCOLOR
    end_optional(CATEGORY_SECTION), // 137 QST:FRAMESET
    ENTRY_TEXT_VALUE, // 138 ONCHANGE
    0, // 139 SELECTED
    element(CATEGORY_INLINE) | ENTRY_TEXT_VALUE, // 140 QST:TTS
    element(CATEGORY_INLINE) | ENTRY_TEXT_VALUE, // 141 PHON
    0, // 142 ENDFILEPOS
    empty_element(CATEGORY_OBJECT), // 143 QST:DEMOEND
    ENTRY_TEXT_VALUE, // 144 ONSUBMIT
    ENTRY_TEXT_VALUE, // 145 ONRESET
    0, // 146 QST:AUTO-SUBMIT
    ENTRY_TEXT_VALUE, // 147 ONLOAD
    0, // 148 QST:PERSISTENT
    0, // 149 INPUT_RESTRICT
    element(CATEGORY_BLOCK), // 150 PRE
};

const uint32_t CATEGORY_CHILDREN[CATEGORY_COUNT] = {
    0xFFFF6A8F, // inline
    0xFFFF6A8F, // block
    0x00020004, // object
    0xFFFF6A8F, // section
    0x0003FE87, // cell
    0x00000010, // row
    0x00000020, // row group
    0x00000060, // table
    0xFFFF6A8F, // root
    0x00000400, // definition list
    0xFFFF6A8F, // definition item
    0xFFFF7A8F, // list
    0xFFFF6A8F, // list item
    0xFFFF6A8F, // form
    0x00008000, // form control
    0x00008000, // option
    0xFFFF6A8F, // division
    0x00000000, // raw text
};

const uint32_t CATEGORY_START_SCOPE[CATEGORY_COUNT] = {
    0,
    0,
    0,
    0x0003FEF7,
    0x0003FE17,
    0x0003FE37,
    0x0003FE77,
    0,
    0,
    0,
    0x0003FE07,
    0,
    0,
    0,
    0,
    0,
    0x0000DE07,
    0,
};

const uint32_t CATEGORY_END_SCOPE[CATEGORY_COUNT] = {
    0x00000001,
    0x0000DE07,
    0x00000004,
    0x0003FEF7,
    0x0003FE17,
    0x0003FE37,
    0x0003FE77,
    0x0003FE77,
    0,
    0x0003FE07,
    0x0003FE07,
    0x0003FE07,
    0x00001007,
    0x0003FEF7,
    0x00008000,
    0x00008000,
    0x0000DE07,
    0x00020000,
};

uint16_t element_entry(uint32_t code)
{
    return code <= MARKUP_NAME_COUNT ? ELEMENT_TABLE[code] : 0;
}

uint32_t element_category(uint32_t code)
{
    return element_entry(code) & ENTRY_CATEGORY;
}

bool is_known_element(uint32_t code)
{
    return (element_entry(code) & ENTRY_ELEMENT) != 0;
}

bool end_tag_optional(uint32_t code)
{
    return (element_entry(code) & ENTRY_END_OPTIONAL) != 0;
}

bool is_empty_element(uint32_t code)
{
    return (element_entry(code) & ENTRY_EMPTY) != 0;
}

bool is_text_valued_attribute(uint32_t code)
{
    return (element_entry(code) & ENTRY_TEXT_VALUE) != 0;
}

namespace {

bool category_in(uint32_t code, uint32_t categories)
{
    return is_known_element(code) && (categories >> element_category(code) & 1) != 0;
}

constexpr uint32_t bit(ElementCategory c)
{
    return 1u << c;
}

} // namespace

bool is_object_element(uint32_t code)
{
    return category_in(code,
        bit(CATEGORY_OBJECT) | bit(CATEGORY_FORM) | bit(CATEGORY_FORM_CONTROL)
            | bit(CATEGORY_RAW_TEXT));
}

bool is_block_or_list_element(uint32_t code)
{
    return category_in(code,
        bit(CATEGORY_BLOCK) | bit(CATEGORY_DEFINITION_LIST) | bit(CATEGORY_DEFINITION_ITEM)
            | bit(CATEGORY_LIST) | bit(CATEGORY_LIST_ITEM));
}

bool is_table_part(uint32_t code)
{
    return category_in(code,
        bit(CATEGORY_CELL) | bit(CATEGORY_ROW) | bit(CATEGORY_ROW_GROUP) | bit(CATEGORY_TABLE));
}

bool separates_words(uint32_t code)
{
    return is_known_element(code)
        && !category_in(code,
            bit(CATEGORY_INLINE) | bit(CATEGORY_OBJECT) | bit(CATEGORY_ROOT)
                | bit(CATEGORY_FORM_CONTROL) | bit(CATEGORY_RAW_TEXT));
}

} // namespace quil
