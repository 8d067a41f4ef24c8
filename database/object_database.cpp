// Object database in memory: the string pool, tables with their typed
// cells and row flags, the database's table list, names and references.
// Loading and saving the .ebase file live in object_database_file.cpp.
#include "database/object_database.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace quil {

namespace {

const SharedWString& empty_text()
{
    static const SharedWString empty;
    return empty;
}

uint32_t hash_units(const char16_t* units, uint32_t n)
{
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n; ++i) {
        h ^= units[i];
        h *= 16777619u;
    }
    return h;
}

bool same_text(const SharedWString& a, const SharedWString& b)
{
    return a.length() == b.length()
        && (a.length() == 0 || std::memcmp(a.chars(), b.chars(), size_t(a.length()) * 2) == 0);
}

} // namespace

// ---------------------------------------------------------------- pool

StringPool::StringPool()
{
    m_blocks.set_block_size(256);
}

StringPool::~StringPool()
{
    delete[] m_index;
}

const SharedWString& StringPool::string(uint32_t id) const
{
    return id < m_strings.count() ? m_strings[id] : empty_text();
}

void StringPool::add_reference(uint32_t id)
{
    if (id < m_counts.count())
        ++m_counts[id];
}

void StringPool::drop_reference(uint32_t id)
{
    if (id < m_counts.count() && m_counts[id] > 0)
        --m_counts[id];
}

uint32_t StringPool::live_count() const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_counts.count(); ++i)
        n += m_counts[i] != 0;
    return n;
}

bool StringPool::copy_text(const SharedWString& text, SharedWString& out)
{
    if (text.is_empty()) {
        out.release();
        return true;
    }
    SharedWString copy(text);
    m_blocks.pack(copy, true);
    // A forced pack that finds no memory leaves the value empty.
    if (copy.length() != text.length())
        return false;
    out = std::move(copy);
    return true;
}

int32_t StringPool::find(const SharedWString& text, uint32_t hash) const
{
    if (!m_index_size)
        return -1;
    uint32_t mask = m_index_size - 1;
    for (uint32_t at = hash & mask;; at = (at + 1) & mask) {
        uint32_t slot = m_index[at];
        if (!slot)
            return -1;
        if (same_text(m_strings[slot - 1], text))
            return int32_t(slot - 1);
    }
}

bool StringPool::grow_index()
{
    uint32_t size = m_index_size ? m_index_size * 2 : 64;
    if (size < m_index_size)
        return false;
    auto* index = new (std::nothrow) uint32_t[size];
    if (!index)
        return false;
    std::memset(index, 0, size_t(size) * 4);
    for (uint32_t id = 0; id < m_strings.count(); ++id) {
        const SharedWString& s = m_strings[id];
        uint32_t at = hash_units(s.chars(), s.length()) & (size - 1);
        while (index[at])
            at = (at + 1) & (size - 1);
        index[at] = id + 1;
    }
    delete[] m_index;
    m_index = index;
    m_index_size = size;
    return true;
}

int32_t StringPool::intern(const SharedWString& text, bool lookup_only)
{
    uint32_t hash = hash_units(text.chars(), text.length());
    int32_t found = find(text, hash);
    if (found >= 0) {
        if (!lookup_only)
            ++m_counts[uint32_t(found)];
        return found;
    }
    // Keep the index at most half full.
    if ((uint64_t(m_strings.count()) + 1) * 2 > m_index_size && !grow_index())
        return -1;
    if (m_strings.count() >= 0x7FFFFFFF || !m_strings.reserve_more(1) || !m_counts.reserve_more(1))
        return -1;
    SharedWString copy;
    if (!copy_text(text, copy))
        return -1;
    uint32_t id = m_strings.count();
    *m_strings.append_new() = std::move(copy);
    *m_counts.append_new() = lookup_only ? 0 : 1;
    uint32_t mask = m_index_size - 1;
    uint32_t at = hash & mask;
    while (m_index[at])
        at = (at + 1) & mask;
    m_index[at] = id + 1;
    return int32_t(id);
}

// ---------------------------------------------------------------- columns

uint32_t DbColumn::cell_count() const
{
    return std::visit(
        [](const auto& held) -> uint32_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>)
                return 0;
            else
                return held->count();
        },
        cells);
}

DbTable::DbTable(StringPool& pool)
    : m_pool(&pool)
{
}

DbTable::~DbTable()
{
    for (uint32_t c = 0; c < m_columns.count(); ++c)
        free_column(m_columns[c]);
}

bool DbTable::set_name(const SharedWString& name)
{
    return m_pool->copy_text(name, m_name);
}

void DbTable::free_column(DbColumn& column)
{
    column.cells = std::monostate();
    column.name.release();
    column.type = 0;
}

namespace {

// Appends n cells of value (or sets them where a failed add_row left them).
template <typename T> bool fill_cells(ChunkArray<T>& cells, uint32_t n, const T& value)
{
    if (!cells.reserve(n))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        *cells.at(i) = value;
    if (cells.count() < n)
        cells.at_extend(n - 1);
    return true;
}

// Gives the column n cells of value; false (the column still free) when
// memory runs out.
template <typename T> bool new_cells(DbColumn& column, uint32_t n, const T& value)
{
    std::unique_ptr<ChunkArray<T>> cells(new (std::nothrow) ChunkArray<T>());
    if (!cells || !fill_cells(*cells, n, value))
        return false;
    column.cells = std::move(cells);
    return true;
}

template <typename T> bool put_cell(ChunkArray<T>& cells, uint32_t i, const T& value)
{
    if (i >= cells.count() && !cells.reserve(i + 1))
        return false;
    *cells.at_extend(i) = value;
    return true;
}

} // namespace

int32_t DbTable::add_column(const SharedWString& name, uint32_t type)
{
    if (type != TYPE_STRING && type != TYPE_UINT && type != TYPE_UBYTE
        && type != TYPE_POOLED_STRING)
        return -1;
    uint32_t slot = 0;
    while (slot < m_columns.count() && !m_columns[slot].is_free())
        ++slot;
    if (slot == m_columns.count() && (slot >= 0x7FFFFFFF || !m_columns.reserve_more(1)))
        return -1;
    DbColumn column;
    const uint32_t rows = m_flags.count();
    bool ok = m_pool->copy_text(name, column.name);
    // Cells without a presence bit (columns 8 and up) read these values.
    if (ok && type == TYPE_STRING)
        ok = new_cells(column, rows, SharedWString());
    else if (ok && type == TYPE_UBYTE)
        ok = new_cells(column, rows, uint8_t(0));
    else if (ok)
        ok = new_cells(column, rows, type == TYPE_POOLED_STRING ? POOL_NO_STRING : uint32_t(0));
    if (!ok) {
        free_column(column);
        return -1;
    }
    column.type = type;
    if (slot == m_columns.count())
        m_columns.append_new();
    m_columns[slot] = std::move(column);
    if (slot < PRESENCE_COLUMNS) {
        const uint16_t bit = uint16_t(1u << (slot + 1));
        for (uint32_t r = 0; r < rows; ++r)
            m_flags[r] &= uint16_t(~bit);
    }
    return int32_t(slot);
}

void DbTable::remove_column(int32_t c)
{
    if (c < 0 || uint32_t(c) >= m_columns.count() || m_columns[uint32_t(c)].is_free())
        return;
    DbColumn& column = m_columns[uint32_t(c)];
    if (column.type == TYPE_POOLED_STRING) {
        for (uint32_t r = 0; r < m_flags.count() && r < column.words()->count(); ++r)
            if (!(m_flags[r] & ROW_DELETED) && (*column.words())[r] != POOL_NO_STRING)
                m_pool->drop_reference((*column.words())[r]);
    }
    free_column(column);
    if (uint32_t(c) < PRESENCE_COLUMNS) {
        const uint16_t bit = uint16_t(1u << (c + 1));
        for (uint32_t r = 0; r < m_flags.count(); ++r)
            m_flags[r] &= uint16_t(~bit);
    }
}

bool DbTable::remove_column_by_name(const SharedWString& name)
{
    int32_t c = find_column(name);
    if (c < 0)
        return true;
    remove_column(c);
    return false;
}

int32_t DbTable::column_count() const
{
    int32_t n = 0;
    for (uint32_t c = 0; c < m_columns.count(); ++c)
        n += !m_columns[c].is_free();
    return n;
}

const DbColumn* DbTable::column(int32_t c) const
{
    if (c < 0 || uint32_t(c) >= m_columns.count() || m_columns[uint32_t(c)].is_free())
        return nullptr;
    return &m_columns[uint32_t(c)];
}

int32_t DbTable::first_column() const
{
    return next_column(-1);
}

int32_t DbTable::next_column(int32_t c) const
{
    for (uint32_t i = c < 0 ? 0 : uint32_t(c) + 1; i < m_columns.count(); ++i)
        if (!m_columns[i].is_free())
            return int32_t(i);
    return -1;
}

int32_t DbTable::find_column(const SharedWString& name) const
{
    for (uint32_t c = 0; c < m_columns.count(); ++c)
        if (!m_columns[c].is_free() && same_text(m_columns[c].name, name))
            return int32_t(c);
    return -1;
}

bool DbTable::is_number_column(int32_t c) const
{
    const DbColumn* column = this->column(c);
    return column && (column->type == TYPE_UINT || column->type == TYPE_UBYTE);
}

bool DbTable::is_text_column(int32_t c) const
{
    const DbColumn* column = this->column(c);
    return column && (column->type == TYPE_STRING || column->type == TYPE_POOLED_STRING);
}

// ---------------------------------------------------------------- rows

int32_t DbTable::add_row()
{
    const uint32_t n = m_flags.count();
    if (n >= 0x7FFFFFFF || !m_flags.reserve_more(1))
        return -1;
    for (uint32_t c = 0; c < m_columns.count(); ++c) {
        DbColumn& column = m_columns[c];
        bool ok = true;
        if (column.texts())
            ok = put_cell(*column.texts(), n, SharedWString());
        else if (column.bytes())
            ok = put_cell(*column.bytes(), n, uint8_t(0));
        else if (column.words())
            ok = put_cell(*column.words(), n,
                column.type == TYPE_POOLED_STRING ? POOL_NO_STRING : uint32_t(0));
        if (!ok)
            return -1;
    }
    *m_flags.append_new() = 0;
    return int32_t(n);
}

void DbTable::delete_row(int32_t r)
{
    if (r < 0 || uint32_t(r) >= m_flags.count())
        return;
    for (uint32_t c = 0; c < m_columns.count(); ++c) {
        DbColumn& column = m_columns[c];
        if (column.texts())
            (*column.texts())[uint32_t(r)].release();
        if (column.words() && column.type == TYPE_POOLED_STRING) {
            uint32_t& id = (*column.words())[uint32_t(r)];
            if (id != POOL_NO_STRING)
                m_pool->drop_reference(id);
            id = POOL_NO_STRING;
        }
    }
    m_flags[uint32_t(r)] |= ROW_DELETED;
}

int32_t DbTable::first_row() const
{
    return next_row(-1);
}

int32_t DbTable::last_row() const
{
    return previous_row(int32_t(m_flags.count()));
}

int32_t DbTable::next_row(int32_t r) const
{
    for (uint32_t i = r < 0 ? 0 : uint32_t(r) + 1; i < m_flags.count(); ++i)
        if (!(m_flags[i] & ROW_DELETED))
            return int32_t(i);
    return -1;
}

int32_t DbTable::previous_row(int32_t r) const
{
    uint32_t i = r < 0 ? 0 : uint32_t(r) > m_flags.count() ? m_flags.count() : uint32_t(r);
    while (i > 0) {
        --i;
        if (!(m_flags[i] & ROW_DELETED))
            return int32_t(i);
    }
    return -1;
}

uint32_t DbTable::live_row_count() const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_flags.count(); ++i)
        n += !(m_flags[i] & ROW_DELETED);
    return n;
}

int32_t DbTable::row_ordinal(int32_t r) const
{
    if (r == -1 || r == -2)
        return r;
    if (r < 0)
        return -1;
    int32_t n = 0;
    for (uint32_t i = 0; i <= uint32_t(r) && i < m_flags.count(); ++i)
        n += !(m_flags[i] & ROW_DELETED);
    return n;
}

int32_t DbTable::row_at_ordinal(int32_t k) const
{
    if (k == -1 || k == -2)
        return k;
    if (k <= 0)
        return -1;
    int32_t n = 0;
    for (uint32_t i = 0; i < m_flags.count(); ++i)
        if (!(m_flags[i] & ROW_DELETED) && ++n == k)
            return int32_t(i);
    return -2;
}

uint32_t DbTable::null_bits(int32_t r) const
{
    uint32_t bits = 0;
    uint32_t k = 0;
    for (int32_t c = first_column(); c >= 0 && k < PRESENCE_COLUMNS; c = next_column(c), ++k)
        if (is_null(r, c))
            bits |= 1u << k;
    return bits;
}

// ---------------------------------------------------------------- cells

DbColumn* DbTable::used_column(int32_t r, int32_t c)
{
    if (r < 0 || uint32_t(r) >= m_flags.count() || c < 0 || uint32_t(c) >= m_columns.count())
        return nullptr;
    DbColumn& column = m_columns[uint32_t(c)];
    if (column.is_free() || column.cell_count() <= uint32_t(r))
        return nullptr;
    return &column;
}

const DbColumn* DbTable::used_column(int32_t r, int32_t c) const
{
    return const_cast<DbTable*>(this)->used_column(r, c);
}

void DbTable::set_present(int32_t r, int32_t c)
{
    if (uint32_t(c) < PRESENCE_COLUMNS)
        m_flags[uint32_t(r)] |= uint16_t(1u << (c + 1));
}

bool DbTable::set_text(int32_t r, int32_t c, const SharedWString& text)
{
    DbColumn* column = used_column(r, c);
    if (!column)
        return true;
    if (column->type == TYPE_POOLED_STRING) {
        // Intern first: when the pool cannot take the text the cell keeps
        // its old string and reference.
        int32_t id = m_pool->intern(text, false);
        if (id < 0)
            return true;
        uint32_t& cell = (*column->words())[uint32_t(r)];
        if (cell != POOL_NO_STRING)
            m_pool->drop_reference(cell);
        cell = uint32_t(id);
    } else if (column->type == TYPE_STRING) {
        SharedWString copy;
        if (!m_pool->copy_text(text, copy))
            return true;
        (*column->texts())[uint32_t(r)] = std::move(copy);
    } else {
        return true;
    }
    set_present(r, c);
    return false;
}

bool DbTable::set_int(int32_t r, int32_t c, uint32_t value)
{
    DbColumn* column = used_column(r, c);
    if (!column)
        return true;
    if (column->type == TYPE_UINT)
        (*column->words())[uint32_t(r)] = value;
    else if (column->type == TYPE_UBYTE)
        (*column->bytes())[uint32_t(r)] = uint8_t(value);
    else
        return true;
    set_present(r, c);
    return false;
}

bool DbTable::set_pooled_id(int32_t r, int32_t c, uint32_t id)
{
    DbColumn* column = used_column(r, c);
    if (!column || column->type != TYPE_POOLED_STRING || id >= m_pool->count())
        return true;
    uint32_t& cell = (*column->words())[uint32_t(r)];
    if (cell != POOL_NO_STRING)
        m_pool->drop_reference(cell);
    cell = id;
    m_pool->add_reference(id);
    set_present(r, c);
    return false;
}

uint32_t DbTable::pooled_id(int32_t r, int32_t c) const
{
    const DbColumn* column = used_column(r, c);
    if (!column || column->type != TYPE_POOLED_STRING)
        return POOL_NO_STRING;
    return (*column->words())[uint32_t(r)];
}

bool DbTable::is_null(int32_t r, int32_t c) const
{
    if (r < 0 || uint32_t(r) >= m_flags.count() || uint32_t(c) >= PRESENCE_COLUMNS || c < 0)
        return false;
    return !(m_flags[uint32_t(r)] & (1u << (c + 1)));
}

uint32_t DbTable::get_int(int32_t r, int32_t c) const
{
    const DbColumn* column = used_column(r, c);
    if (!column)
        return 0;
    if (column->type == TYPE_UINT)
        return (*column->words())[uint32_t(r)];
    if (column->type == TYPE_UBYTE)
        return (*column->bytes())[uint32_t(r)];
    return 0;
}

const SharedWString& DbTable::get_text(int32_t r, int32_t c) const
{
    const DbColumn* column = used_column(r, c);
    if (!column)
        return empty_text();
    if (column->type == TYPE_STRING)
        return (*column->texts())[uint32_t(r)];
    if (column->type == TYPE_POOLED_STRING)
        return m_pool->string((*column->words())[uint32_t(r)]);
    return empty_text();
}

// ---------------------------------------------------------------- database

ObjectDatabase::ObjectDatabase() = default;

ObjectDatabase::~ObjectDatabase()
{
    delete[] m_path;
    free_scratch();
    for (uint32_t i = 0; i < m_tables.count(); ++i)
        delete m_tables[i];
}

bool ObjectDatabase::set_name(const SharedWString& name)
{
    return m_pool.copy_text(name, m_name);
}

bool ObjectDatabase::set_title(const SharedWString& title)
{
    return m_pool.copy_text(title, m_title);
}

bool ObjectDatabase::set_path(const char16_t* path)
{
    char16_t* copy = nullptr;
    if (path) {
        size_t n = 0;
        while (path[n])
            ++n;
        copy = new (std::nothrow) char16_t[n + 1];
        if (!copy)
            return false;
        std::memcpy(copy, path, (n + 1) * 2);
    }
    delete[] m_path;
    m_path = copy;
    return true;
}

uint8_t* ObjectDatabase::scratch(uint32_t n)
{
    if (n <= m_scratch_size && m_scratch)
        return m_scratch;
    if (n > 0xFFFFFFFFu - 40)
        return nullptr;
    auto* buffer = new (std::nothrow) uint8_t[n + 40];
    if (!buffer)
        return nullptr;
    delete[] m_scratch;
    m_scratch = buffer;
    m_scratch_size = n + 40;
    return m_scratch;
}

void ObjectDatabase::free_scratch()
{
    delete[] m_scratch;
    m_scratch = nullptr;
    m_scratch_size = 0;
}

int32_t ObjectDatabase::find_table(const SharedWString& name) const
{
    for (uint32_t i = 0; i < m_tables.count(); ++i)
        if (m_tables[i] && same_text(m_tables[i]->name(), name))
            return int32_t(i);
    return -1;
}

int32_t ObjectDatabase::create_table(const SharedWString& name)
{
    if (name.is_empty() || find_table(name) >= 0 || m_tables.count() >= 0x7FFFFFFF)
        return -1;
    if (!m_tables.reserve_more(1))
        return -1;
    auto* table = new (std::nothrow) DbTable(m_pool);
    if (!table)
        return -1;
    if (!table->set_name(name)) {
        delete table;
        return -1;
    }
    return m_tables.append(table);
}

bool ObjectDatabase::drop_table(int32_t i)
{
    DbTable* t = table(i);
    if (!t || t->is_locked())
        return true;
    delete t;
    m_tables[uint32_t(i)] = nullptr;
    while (m_tables.count() && !m_tables[m_tables.count() - 1])
        m_tables.drop_back(1);
    return false;
}

uint32_t ObjectDatabase::table_count() const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_tables.count(); ++i)
        n += m_tables[i] != nullptr;
    return n;
}

DbTable* ObjectDatabase::table(int32_t i) const
{
    if (i < 0 || uint32_t(i) >= m_tables.count())
        return nullptr;
    return m_tables[uint32_t(i)];
}

const SharedWString& ObjectDatabase::table_name(int32_t i) const
{
    DbTable* t = table(i);
    return t ? t->name() : empty_text();
}

int32_t ObjectDatabase::first_table() const
{
    return next_table(-1);
}

int32_t ObjectDatabase::next_table(int32_t i) const
{
    for (uint32_t k = i < 0 ? 0 : uint32_t(i) + 1; k < m_tables.count(); ++k)
        if (m_tables[k])
            return int32_t(k);
    return -1;
}

// ---------------------------------------------------------------- helpers

bool make_link_name(const SharedWString& text, SharedWString& out)
{
    const uint32_t n = text.length() < 32 ? text.length() : 32;
    char16_t units[32];
    bool found = false;
    for (uint32_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        bool alnum
            = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        found |= alnum;
        units[i] = alnum ? c : u'_';
    }
    if (!found) {
        out.release();
        return true;
    }
    SharedWString result(units, n);
    if (result.length() != n) {
        out.release();
        return true;
    }
    out = std::move(result);
    return false;
}

SharedWString shared_text(const ScriptText& text)
{
    return SharedWString(text);
}

ScriptText script_text(const SharedWString& text)
{
    return ScriptText(text);
}

} // namespace quil
