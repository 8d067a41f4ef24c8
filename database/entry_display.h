// The display line of a dictionary entry: its headword (cut and marked as
// the entry asks) or a line built from the display template the entry names.
// Templates come from the book: parsing and rendering are bounded by the
// text's length and the 256-unit line.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "database/book_database.h"

#include <cstdint>
#include <string>

namespace quil {

constexpr uint32_t DISPLAY_CAPACITY = 256;
constexpr uint32_t FIELD_HEADWORD_CUT = 136;
constexpr uint32_t FIELD_HEADWORD_MARKED = 137;
// Field code parts: byte 1 the value kind, byte 2 where a text points.
constexpr uint32_t FIELD_TEXT = 0;
constexpr uint32_t FIELD_RELATIVE = 1;
constexpr uint32_t FIELD_NUMBER = 3;
constexpr uint32_t FIELD_PAIR = 4;
constexpr uint32_t FIELD_TEXT_STRING = 2;
constexpr uint32_t FIELD_TEXT_LINKED = 3;

extern const char16_t ENTRY_ERROR_TEXT[]; // "error:incorrect identifier"

struct FieldDescriptor {
    uint32_t tag = 0;
    int32_t linked_table = -1;
    uint32_t field_code = 0;
    uint32_t descriptor_kind = 0; // 1 headword, 2 naming-table field
    uint32_t special = 0; // 136 or 137 for the headword
    bool operator==(const FieldDescriptor&) const = default;
};

// The headword with its first characters cut and, when asked, its homonym
// mark (bits 5 to 8 of tag 4): ¹ ² ³, or " (n)" above 3.
void append_homonym_mark(std::u16string& text, uint32_t number);

// Tag and field code of a field name in the naming table for this table;
// the tag is 255 when the name is unknown.
uint32_t naming_field(const char16_t* name, uint32_t length, BookDatabase* naming,
    BookDatabase* table, uint32_t& field_code);

// Names the naming table does not know are resolved by the record-set
// field names (the book's key tables), which the record set that builds the
// line hands to the template. True with the field code when the name is known.
class TemplateFieldNames {
public:
    virtual ~TemplateFieldNames() = default;
    virtual bool resolve_field_name(
        BookDatabase* table, const char16_t* name, uint32_t length, uint32_t& field_code)
        = 0;
};
constexpr uint32_t FIELD_RECORD_SET = 3; // descriptor kind of record-set field names

class EntryFieldCursor {
public:
    EntryFieldCursor(BookDatabase* table, BookDatabase* naming);
    ~EntryFieldCursor();
    EntryFieldCursor(const EntryFieldCursor&) = delete;
    EntryFieldCursor& operator=(const EntryFieldCursor&) = delete;

    void move_to(const IndexPosition& position);
    void reset();
    // True on failure; end comes back true past the last value.
    bool field_text(const FieldDescriptor& field, uint32_t repetition, std::u16string& text,
        uint32_t& number, uint32_t& second, bool& end);
    BookDatabase* table() const { return m_table.get(); }
    BookDatabase* naming() const { return m_naming.get(); }
    IndexEntryReader& template_reader() { return m_template_reader; }

private:
    Ref<BookDatabase> m_table; // held for the cursor's life, as the naming table is
    IndexEntryReader m_reader;
    IndexEntryReader m_values;
    IndexPosition m_requested = POSITION_NONE;
    IndexPosition m_resolved = POSITION_NONE;
    uint32_t m_repetition = 0;
    uint32_t m_base = 0;
    uint32_t m_per_group = 0;
    uint32_t m_last_code = 0;
    Ref<BookDatabase> m_naming;
    IndexEntryReader m_template_reader;
};

class EntryTemplate {
public:
    enum ItemKind : uint32_t { LITERAL = 1, FIELD = 2, SEPARATOR = 3 };
    struct Item {
        uint32_t kind = 0;
        FieldDescriptor field;
        uint32_t text = 0; // offset into the text buffer
        uint32_t length = 0;
        int32_t separator = -1;
        int32_t link = -1; // the item rendered in this one's place
    };

    // Without field names only the naming table resolves names.
    explicit EntryTemplate(TemplateFieldNames* field_names = nullptr)
        : m_field_names(field_names)
    {
    }

    // 0 success, 1 syntax error or unresolved field, 2 a bar after a space.
    [[nodiscard]] int32_t parse(const char16_t* text, uint32_t length, BookDatabase* naming,
        BookDatabase* table, const char16_t* lead, uint32_t lead_length);
    void render(char16_t* out, uint32_t& length, uint32_t capacity, EntryFieldCursor& cursor) const;
    void clear();
    uint32_t item_count() const { return m_items.count(); }
    const Item& item(uint32_t i) const { return m_items[i]; }

private:
    bool resolve(const char16_t* name, uint32_t length, BookDatabase* naming, BookDatabase* table,
        FieldDescriptor& field) const;
    void render_field(const FieldDescriptor& field, int32_t separator, char16_t* out,
        uint32_t& length, uint32_t capacity, EntryFieldCursor& cursor) const;

    ChunkArray<Item> m_items {4};
    std::u16string m_buffer;
    TemplateFieldNames* m_field_names;
};

class DictionaryIndex {
public:
    DictionaryIndex(
        BookDatabase* table, BookDatabase* naming, TemplateFieldNames* field_names = nullptr);
    ~DictionaryIndex();

    // The display line of the entry, with the lead field (when the template
    // has it) in the place of the template's first field.
    void entry_text(SharedWString& out, const IndexPosition& position,
        const char16_t* lead = nullptr, uint32_t lead_length = 0);
    void reset();
    const SharedWString& index_name() const { return m_name; }

private:
    char16_t m_output[DISPLAY_CAPACITY];
    uint32_t m_length = 0;
    EntryFieldCursor m_cursor;
    EntryTemplate m_template;
    int64_t m_template_offset = -1;
    std::u16string m_template_lead;
    bool m_has_template = false;
    SharedWString m_name;
};

} // namespace quil
