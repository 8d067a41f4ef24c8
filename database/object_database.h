// The object database: the program's own small store of named tables with
// typed columns, held whole in memory and kept in one `.ebase` file (a Palm
// database of type DUMP whose record 0 carries a 12-byte header and the
// whole database as one stream of numbers and UTF-8 texts).
//
// Three faces: its own table interface (DatabaseInterface / TableInterface,
// below), the script object "[Object Database]" and a PageDocument of
// document kind 1 (record_set.h and object_database_script.cpp). A database
// lives while it is held (Ref<ObjectDatabase>): every record set on it, the
// document manager and a script value heap whose values show it hold it.
//
// Rows are never removed: deleting a row marks it, and table and column
// indexes stay fixed while the database lives. Texts are UTF-16
// (SharedWString); short ones are packed into the pool's shared blocks.
//
// Typical use (word lists, history): hold a database with a
// Ref<ObjectDatabase> (or the document manager's hold), find or create a
// table, add columns once, then add rows and set cells; save() writes the
// file at the stored path. To page through a table from code, hold a
// RecordSet on it (record_set.h) and let it go when done; while it lives
// the table cannot be dropped.
//
// Everything here belongs to the user-interface thread; nothing is locked.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "database/book_database.h"
#include "database/page_document.h"
#include "script/script_value.h"

#include <cstdint>
#include <memory>
#include <variant>

namespace quil {

class RecordDatabase;
class String;

// Column type codes; the values of the script constants of the same names.
constexpr uint32_t TYPE_STRING = 0;
constexpr uint32_t TYPE_UINT = 2;
constexpr uint32_t TYPE_UBYTE = 5;
constexpr uint32_t TYPE_POOLED_STRING = 6;

// The pooled-string id of a pooled cell that holds no string.
constexpr uint32_t POOL_NO_STRING = 0xFFFFFFFF;

// Load codes (also the results of open_from and load_file).
constexpr int32_t EBASE_LOADED = 0;
constexpr int32_t EBASE_DAMAGED = 8; // not "DUMP", or the stream is cut short or undecodable
constexpr int32_t EBASE_CANNOT_OPEN = 9; // load_file only
constexpr int32_t EBASE_CANNOT_CREATE
    = 10; // a table, column, row or the database could not be made
constexpr int32_t EBASE_NEWER_VERSION = 11;
constexpr int32_t EBASE_NO_RECORD = 12; // record 0 missing or short, or the database not empty

// Row flag bits: bit 0 marks a deleted row, bit c + 1 a value in column c.
// The file keeps null bits for the first 8 columns, so memory keeps a
// presence bit for columns 0 to 7 as well; later columns always count as
// having a value.
constexpr uint16_t ROW_DELETED = 0x0001;
constexpr uint32_t PRESENCE_COLUMNS = 8;

// ---------------------------------------------------------------- pool

// The pooled strings of one database, shared by all its tables. A string's
// id is its index; strings are never removed in memory (one whose count
// fell to 0 is simply not saved). Strings are unique.
class StringPool {
public:
    StringPool();
    ~StringPool();
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

    // Id of the string equal to text (unreferenced ones included), adding a
    // reference unless lookup_only; a missing text is appended with count 1
    // (0 with lookup_only). -1 when memory runs out.
    int32_t intern(const SharedWString& text, bool lookup_only);
    // Strings whose reference count is not 0.
    uint32_t live_count() const;
    // All strings, unreferenced ones included.
    uint32_t count() const { return m_strings.count(); }
    // The string of an id; the empty text for an id outside the pool.
    const SharedWString& string(uint32_t id) const;
    int32_t references(uint32_t id) const { return id < m_counts.count() ? m_counts[id] : 0; }
    void add_reference(uint32_t id);
    // Drops one reference of a valid id whose count is above 0.
    void drop_reference(uint32_t id);

    // A private copy of text packed into the pool's 256-character blocks
    // (its own buffer when longer); false when memory runs out, and out is
    // then unchanged.
    bool copy_text(const SharedWString& text, SharedWString& out);

private:
    bool grow_index();
    int32_t find(const SharedWString& text, uint32_t hash) const;

    SharedWStringPool m_blocks;
    ChunkArray<SharedWString> m_strings;
    ChunkArray<int32_t> m_counts;
    // Open-addressing index over the strings (id + 1, 0 empty), so interning
    // does not compare against every string; the search order is the ids'.
    uint32_t* m_index = nullptr;
    uint32_t m_index_size = 0;
};

// ---------------------------------------------------------------- tables

// One column: name, type code and the cells, one per row slot, in the one
// cell array its type has. A column without cells is a free slot.
struct DbColumn {
    using Texts = ChunkArray<SharedWString>; // TYPE_STRING
    using Words = ChunkArray<uint32_t>; // TYPE_UINT, TYPE_POOLED_STRING
    using Bytes = ChunkArray<uint8_t>; // TYPE_UBYTE

    SharedWString name;
    uint32_t type = 0;
    std::variant<std::monostate, std::unique_ptr<Texts>, std::unique_ptr<Words>,
        std::unique_ptr<Bytes>>
        cells;

    bool is_free() const { return std::holds_alternative<std::monostate>(cells); }
    // The cells when they are of that kind; null otherwise.
    Texts* texts() const { return cells_of<Texts>(); }
    Words* words() const { return cells_of<Words>(); }
    Bytes* bytes() const { return cells_of<Bytes>(); }
    uint32_t cell_count() const;

private:
    template <class Cells> Cells* cells_of() const
    {
        const auto* held = std::get_if<std::unique_ptr<Cells>>(&cells);
        return held ? held->get() : nullptr;
    }
};

// The 14 operations through which lists and pages read any table.
class TableInterface {
public:
    virtual ~TableInterface() = default;
    virtual int32_t first_column() const = 0;
    virtual int32_t next_column(int32_t c) const = 0;
    // Null for a free slot or an index outside the table.
    virtual const DbColumn* column(int32_t c) const = 0;
    virtual int32_t find_column(const SharedWString& name) const = 0;
    virtual int32_t first_row() const = 0;
    virtual int32_t last_row() const = 0;
    virtual int32_t next_row(int32_t r) const = 0;
    virtual int32_t previous_row(int32_t r) const = 0;
    virtual bool is_null(int32_t r, int32_t c) const = 0;
    virtual bool is_number_column(int32_t c) const = 0;
    virtual bool is_text_column(int32_t c) const = 0;
    virtual uint32_t get_int(int32_t r, int32_t c) const = 0;
    virtual const SharedWString& get_text(int32_t r, int32_t c) const = 0;
};

class DbTable : public TableInterface {
public:
    DbTable(StringPool& pool);
    ~DbTable() override;
    DbTable(const DbTable&) = delete;
    DbTable& operator=(const DbTable&) = delete;

    const SharedWString& name() const { return m_name; }
    // False when memory runs out.
    bool set_name(const SharedWString& name);

    // ---- columns ----
    // Reuses the first free slot or appends one; existing rows have no value
    // in the new column. The column index, or -1 for an unknown type code or
    // no memory. Does not look for a column of the same name.
    int32_t add_column(const SharedWString& name, uint32_t type);
    void remove_column(int32_t c);
    // True when no column has that name; else removes it and gives false.
    bool remove_column_by_name(const SharedWString& name);
    int32_t column_count() const;
    uint32_t column_slots() const { return m_columns.count(); }

    // ---- rows ----
    // The new row's index, or -1 when memory runs out (some columns may then
    // be one cell longer; the row count stays).
    int32_t add_row();
    void delete_row(int32_t r);
    // Row slots, deleted rows included.
    uint32_t row_count() const { return m_flags.count(); }
    bool is_live_row(int32_t r) const
    {
        return r >= 0 && uint32_t(r) < m_flags.count() && !(m_flags[uint32_t(r)] & ROW_DELETED);
    }
    uint32_t live_row_count() const;
    // Live rows at indexes up to and including r (-1 and -2 given back).
    int32_t row_ordinal(int32_t r) const;
    // The k-th live row from 1 (-1 and -2 given back; -2 beyond the last,
    // -1 below the first).
    int32_t row_at_ordinal(int32_t k) const;
    // The file's null byte of row r: bit k for the k-th used column.
    uint32_t null_bits(int32_t r) const;

    // ---- cells (true on failure, as every store here) ----
    // Pooled column: interns the text and drops the old reference; text
    // column: stores a pool-packed copy. Then sets the presence bit. When
    // memory runs out the cell keeps its old value and presence.
    bool set_text(int32_t r, int32_t c, const SharedWString& text);
    // TYPE_UINT keeps all 32 bits, TYPE_UBYTE the low 8.
    bool set_int(int32_t r, int32_t c, uint32_t value);
    // Loading: stores a pool id and adds a reference to it.
    bool set_pooled_id(int32_t r, int32_t c, uint32_t id);
    uint32_t pooled_id(int32_t r, int32_t c) const;

    // ---- TableInterface ----
    int32_t first_column() const override;
    int32_t next_column(int32_t c) const override;
    const DbColumn* column(int32_t c) const override;
    int32_t find_column(const SharedWString& name) const override;
    int32_t first_row() const override;
    int32_t last_row() const override;
    int32_t next_row(int32_t r) const override;
    int32_t previous_row(int32_t r) const override;
    bool is_null(int32_t r, int32_t c) const override;
    bool is_number_column(int32_t c) const override;
    bool is_text_column(int32_t c) const override;
    uint32_t get_int(int32_t r, int32_t c) const override;
    const SharedWString& get_text(int32_t r, int32_t c) const override;

    // ---- record-set lock ----
    bool is_locked() const { return m_record_sets != 0; }
    void lock() { ++m_record_sets; }
    void unlock()
    {
        if (m_record_sets)
            --m_record_sets;
    }

private:
    DbColumn* used_column(int32_t r, int32_t c);
    const DbColumn* used_column(int32_t r, int32_t c) const;
    void set_present(int32_t r, int32_t c);
    void free_column(DbColumn& column);

    SharedWString m_name;
    ChunkArray<DbColumn> m_columns;
    ChunkArray<uint16_t> m_flags;
    StringPool* m_pool;
    uint32_t m_record_sets = 0;
};

// ---------------------------------------------------------------- database

// The seven operations of the database's own interface.
class DatabaseInterface {
public:
    virtual ~DatabaseInterface() = default;
    virtual const SharedWString& name() const = 0;
    virtual int32_t first_table() const = 0;
    virtual int32_t next_table(int32_t i) const = 0;
    virtual int32_t find_table(const SharedWString& name) const = 0;
    // The empty text for a null slot.
    virtual const SharedWString& table_name(int32_t i) const = 0;
    // Null for a null slot or an index outside the database.
    virtual TableInterface* table(int32_t i) const = 0;
};

class ObjectDatabase : public PageDocument, public ScriptObject, public DatabaseInterface {
public:
    // An empty database: no tables, empty name and title, no path, an empty
    // pool; the maker holds it.
    ObjectDatabase();
    ~ObjectDatabase() override;

    // Creates a database loaded from an open record database, which the
    // caller keeps and closes. 0 and the database in out, else the load code
    // (10 when the database cannot be made) and no database.
    [[nodiscard]] static int32_t open_from(RecordDatabase* database, Ref<ObjectDatabase>& out);
    // Creates a database with that path and loads it; none when loading
    // failed (code, when given, receives the load code).
    static Ref<ObjectDatabase> open_path(const char16_t* path, int32_t* code = nullptr);
    // Opens the stored path read-only and loads it: 9 when the file cannot
    // be opened, else the load code.
    [[nodiscard]] int32_t load_file();
    // Fills an empty database from record 0 of a record database.
    [[nodiscard]] int32_t load(RecordDatabase* database);
    // Writes the database to its path (temporary file and rename); false on
    // success, true on failure (no path, cannot open, a write failed).
    [[nodiscard]] bool save();
    // The step of save that replaces every record of an open, writable
    // record database by record 0 of this database; true on success (the
    // record database is not saved).
    [[nodiscard]] bool write_to(RecordDatabase* file);

    // ---- names (each stores its own copy; false when memory runs out) ----
    bool set_name(const SharedWString& name);
    bool set_title(const SharedWString& title);
    bool set_path(const char16_t* path);
    const SharedWString& title_text() const { return m_title; }
    // NUL-terminated; null until a link or a path supplies one.
    const char16_t* path() const { return m_path; }

    // ---- tables ----
    // Index of a new empty table; -1 when the name is empty, a table of that
    // name exists (exact, case-sensitive) or memory runs out.
    int32_t create_table(const SharedWString& name);
    // True (refused) when the table is locked by a record set or missing;
    // else destroys it, nulls its slot, trims trailing null slots; false.
    bool drop_table(int32_t i);
    uint32_t table_count() const;
    uint32_t table_slots() const { return m_tables.count(); }
    StringPool& pool() { return m_pool; }
    const StringPool& pool() const { return m_pool; }

    // ---- DatabaseInterface ----
    const SharedWString& name() const override { return m_name; }
    int32_t first_table() const override;
    int32_t next_table(int32_t i) const override;
    int32_t find_table(const SharedWString& name) const override;
    const SharedWString& table_name(int32_t i) const override;
    DbTable* table(int32_t i) const override;

    // ---- PageDocument face (object_database_script.cpp) ----
    // A file link (kinds 1 to 3) also sets the path and, for a database
    // without a name, the name: the file name without folder and without a
    // final ".ebase" (case-sensitive).
    void set_link(const OebLink& link) override;
    bool title(SharedWString& text) override;
    DocumentScanner* make_scanner() override { return nullptr; }
    int32_t document_kind() override { return 1; }

    // ---- ScriptObject face "[Object Database]" (object_database_script.cpp) ----
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    // A value heap holds the database while its values show it.
    Counted* counted_host() override { return this; }

    // Scratch buffer of loads and saves: at least n bytes (needed + 40 when
    // it must grow); null when memory runs out.
    uint8_t* scratch(uint32_t n);
    void free_scratch();

private:
    ChunkArray<DbTable*> m_tables;
    StringPool m_pool;
    SharedWString m_name;
    SharedWString m_title;
    char16_t* m_path = nullptr;
    uint8_t* m_scratch = nullptr;
    uint32_t m_scratch_size = 0;
};

// The name part of a database link: at most the first 32 characters, each
// that is not an ASCII letter or digit replaced by "_". False on success;
// true with an empty out when no ASCII letter or digit was found.
bool make_link_name(const SharedWString& text, SharedWString& out);

// The UTF-16 text of a script text and back (shared helpers of the faces).
SharedWString shared_text(const ScriptText& text);
ScriptText script_text(const SharedWString& text);

} // namespace quil
