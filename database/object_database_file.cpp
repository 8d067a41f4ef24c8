// The .ebase file: record 0 of a DUMP Palm database holds "DUMP", the stream
// offset (12) and the version (1), then one stream of most-significant-
// first variable-length numbers and UTF-8 texts: the name, the table
// definitions, the referenced pool strings (renumbered densely) and the
// live rows with their null bits. Every count read is bounded by the bytes
// that are left, so a damaged file can neither overrun nor make the loader
// build more than the file could describe.
#include "database/object_database.h"

#include "bookfile/open_record_database.h"
#include "bookfile/palm_database_file.h"
#include "core/base/byte_order.h"
#include "core/containers/sorted_index.h"
#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

#include <cstring>
#include <new>
#include <vector>

namespace quil {

namespace {

constexpr uint32_t DUMP_HEADER_BYTES = 12;
constexpr uint32_t DUMP_VERSION = 1;
constexpr uint32_t GROW_STEP = 1024;

// Reads the stream of record 0; any overrun or bad number clears ok.
struct StreamReader {
    const uint8_t* data;
    uint32_t end;
    uint32_t at;
    bool ok = true;

    uint32_t left() const { return at < end ? end - at : 0; }

    bool number(uint32_t& value)
    {
        value = 0;
        if (!ok || at >= end)
            return ok = false;
        uint32_t used = read_varint_be(data + at, value, end - at);
        // The closing byte (bit 7 set) must lie inside the record.
        if (!used || !(data[at + used - 1] & 0x80))
            return ok = false;
        at += used;
        return true;
    }
};

// Writes the stream into record 0, growing it as needed.
struct StreamWriter {
    RecordDatabase* database;
    PdbRecord* view;
    uint32_t at;
    bool ok = true;

    bool bytes(const void* source, uint32_t n)
    {
        if (!ok)
            return false;
        if (uint64_t(at) + n > view->size()) {
            // Grow by at least the step, and by half the record once it is
            // large, so that a big stream is not copied once per step.
            uint64_t want = uint64_t(at) + n + GROW_STEP;
            uint64_t half = uint64_t(view->size()) / 2;
            if (half > GROW_STEP)
                want += half - GROW_STEP;
            if (want > 0xFFFFFFFFu)
                return ok = false;
            database->release_record(view, true);
            view = nullptr;
            if (!database->resize_record(0, uint32_t(want))
                && !database->resize_record(0, uint32_t(uint64_t(at) + n)))
                return ok = false;
            view = database->get_record(0, true);
            if (!view || view->size() < uint64_t(at) + n)
                return ok = false;
        }
        if (n)
            view->write(at, source, n);
        at += n;
        return true;
    }

    bool number(uint32_t value)
    {
        uint8_t buffer[5];
        uint32_t n = write_varint_be(buffer, value, 5);
        return bytes(buffer, n);
    }
};

bool encode_text(ObjectDatabase& db, StreamWriter& out, const SharedWString& text)
{
    if (text.is_empty())
        return out.number(0);
    uint32_t size = 0;
    const uint32_t units = text.length();
    if (uint64_t(units) * 6 > 0xFFFFFFF0u)
        return out.ok = false;
    // Measure first would walk the text twice; a UTF-16 unit never needs more
    // than 3 bytes (a pair takes 4 for two units).
    uint32_t room = units * 3;
    uint8_t* buffer = db.scratch(room);
    if (!buffer)
        return out.ok = false;
    size = room;
    if (encode_utf8_text(text.chars(), units * 2, CODEPAGE_UTF16, buffer, size))
        return out.ok = false;
    return out.number(size) && out.bytes(buffer, size);
}

// A text of the stream as a view of the scratch buffer.
bool read_text(ObjectDatabase& db, StreamReader& in, SharedWString& text)
{
    uint32_t n = 0;
    if (!in.number(n))
        return false;
    text.release();
    if (n == 0)
        return true;
    if (n > in.left())
        return in.ok = false;
    if (uint64_t(n) * 2 > 0xFFFFFF00u)
        return in.ok = false;
    uint8_t* buffer = db.scratch(n * 2);
    if (!buffer)
        return in.ok = false;
    uint32_t size = n * 2;
    if (decode_utf8_text(in.data + in.at, n, CODEPAGE_UTF16, buffer, size, nullptr))
        return in.ok = false;
    in.at += n;
    if (!text.attach_external(reinterpret_cast<const char16_t*>(buffer), size / 2))
        return in.ok = false;
    return true;
}

// The record database at a stored path, DUMP by QUIL when it is created.
std::unique_ptr<RecordDatabase> open_path_database(const char16_t* path, FileOpen flags)
{
    if (!path)
        return nullptr;
    return open_record_database(String(path), flags, four_cc("QUIL"), four_cc("DUMP"), nullptr);
}

} // namespace

// ---------------------------------------------------------------- load

int32_t ObjectDatabase::load(RecordDatabase* database)
{
    if (table_slots() != 0)
        return EBASE_NO_RECORD;
    if (!database || database->record_count() == 0)
        return EBASE_NO_RECORD;
    PdbRecord* view = database->get_record(0, false);
    if (!view)
        return EBASE_NO_RECORD;
    uint32_t record_bytes = view->size();
    if (record_bytes < 13 || !view->data()) {
        database->release_record(view, false);
        return EBASE_NO_RECORD;
    }
    const uint8_t* data = view->data();
    int32_t code = EBASE_LOADED;
    if (std::memcmp(data, "DUMP", 4) != 0)
        code = EBASE_DAMAGED;
    else if (read_be32(data + 8) > DUMP_VERSION)
        code = EBASE_NEWER_VERSION;
    if (code) {
        database->release_record(view, false);
        return code;
    }
    uint32_t end = record_bytes;
    uint32_t size_now = 0;
    if (database->record_size(0, &size_now) && size_now < end)
        end = size_now;
    StreamReader in {data, end, read_be32(data + 4)};
    if (in.at > end)
        in.ok = false;

    SharedWString text;
    std::vector<int32_t> first_row_of; // per table: the first row index added
    std::vector<uint32_t> file_ids; // file string id -> pool id
    uint32_t tables = 0;
    uint64_t row_bytes_needed = 0;
    auto fail = [&](int32_t c) {
        if (!code)
            code = c;
        in.ok = false;
    };
    try {
        if (read_text(*this, in, text) && !set_name(text))
            fail(EBASE_CANNOT_CREATE);
        // Each table definition takes at least 3 bytes (name, C and R).
        if (in.ok && in.number(tables) && tables > in.left() / 3)
            fail(EBASE_DAMAGED);
        for (uint32_t t = 0; in.ok && t < tables; ++t) {
            if (!read_text(*this, in, text))
                break;
            int32_t index = create_table(text);
            if (index < 0) {
                fail(EBASE_CANNOT_CREATE);
                break;
            }
            DbTable* table = this->table(index);
            uint32_t columns = 0;
            uint32_t rows = 0;
            if (!in.number(columns) || !in.number(rows))
                break;
            // A column definition takes at least 2 bytes; a row at least its
            // null byte and one byte per column beyond the first 8.
            if (columns > in.left() / 2) {
                fail(EBASE_DAMAGED);
                break;
            }
            uint64_t per_row = 1 + (columns > PRESENCE_COLUMNS ? columns - PRESENCE_COLUMNS : 0);
            row_bytes_needed += per_row * rows;
            if (row_bytes_needed > in.left()) {
                fail(EBASE_DAMAGED);
                break;
            }
            for (uint32_t c = 0; in.ok && c < columns; ++c) {
                uint32_t type = 0;
                if (!read_text(*this, in, text) || !in.number(type))
                    break;
                if (table->add_column(text, type) < 0)
                    fail(EBASE_CANNOT_CREATE);
            }
            for (uint32_t r = 0; in.ok && r < rows; ++r)
                if (table->add_row() < 0)
                    fail(EBASE_CANNOT_CREATE);
        }
        uint32_t strings = 0;
        if (in.ok && in.number(strings) && strings > in.left())
            fail(EBASE_DAMAGED);
        if (in.ok)
            file_ids.reserve(strings);
        for (uint32_t s = 0; in.ok && s < strings; ++s) {
            if (!read_text(*this, in, text))
                break;
            // A damaged file may repeat a string: both file ids then name
            // the one pool string.
            int32_t id = m_pool.intern(text, true);
            if (id < 0)
                fail(EBASE_CANNOT_CREATE);
            else
                file_ids.push_back(uint32_t(id));
        }
        for (int32_t t = first_table(); in.ok && t >= 0; t = next_table(t)) {
            DbTable* table = this->table(t);
            const int32_t columns = table->column_count();
            for (int32_t r = 0; in.ok && uint32_t(r) < table->row_count(); ++r) {
                uint32_t nulls = 0;
                if (!in.number(nulls))
                    break;
                if (nulls > 0xFF) {
                    fail(EBASE_DAMAGED);
                    break;
                }
                for (int32_t c = 0; in.ok && c < columns; ++c) {
                    if (c < int32_t(PRESENCE_COLUMNS) && (nulls >> c) & 1)
                        continue;
                    uint32_t type = table->column(c)->type;
                    bool failed = false;
                    if (type == TYPE_STRING) {
                        if (!read_text(*this, in, text))
                            break;
                        failed = table->set_text(r, c, text);
                    } else {
                        uint32_t value = 0;
                        if (!in.number(value))
                            break;
                        if (type == TYPE_POOLED_STRING) {
                            if (value >= file_ids.size()) {
                                fail(EBASE_DAMAGED);
                                break;
                            }
                            failed = table->set_pooled_id(r, c, file_ids[value]);
                        } else {
                            failed = table->set_int(r, c, value);
                        }
                    }
                    if (failed)
                        fail(EBASE_CANNOT_CREATE);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        fail(EBASE_CANNOT_CREATE);
    }
    if (!in.ok && !code)
        code = EBASE_DAMAGED;
    text.release();
    database->release_record(view, false);
    free_scratch();
    return code;
}

int32_t ObjectDatabase::open_from(RecordDatabase* database, Ref<ObjectDatabase>& out)
{
    out = nullptr;
    Ref<ObjectDatabase> db = make_counted<ObjectDatabase>();
    if (!db)
        return EBASE_CANNOT_CREATE;
    if (int32_t code = db->load(database))
        return code;
    out = std::move(db);
    return EBASE_LOADED;
}

int32_t ObjectDatabase::load_file()
{
    std::unique_ptr<RecordDatabase> file = open_path_database(m_path, OPEN_READ_EXCLUSIVE);
    if (!file)
        return EBASE_CANNOT_OPEN;
    return load(file.get());
}

Ref<ObjectDatabase> ObjectDatabase::open_path(const char16_t* path, int32_t* code)
{
    int32_t dummy = 0;
    int32_t& result = code ? *code : dummy;
    Ref<ObjectDatabase> db = make_counted<ObjectDatabase>();
    if (!db || !db->set_path(path)) {
        result = EBASE_CANNOT_CREATE;
        return nullptr;
    }
    result = db->load_file();
    if (result)
        return nullptr;
    return db;
}

// ---------------------------------------------------------------- save

bool ObjectDatabase::write_to(RecordDatabase* file)
{
    // File ids: referenced strings numbered densely in pool order. A pooled
    // cell that counts as present without holding a string (a column past
    // the null bits, in a row made before it) saves as the empty text.
    int32_t empty_id = -1;
    for (int32_t t = first_table(); empty_id < 0 && t >= 0; t = next_table(t)) {
        const DbTable* table = this->table(t);
        for (int32_t c = table->first_column(); empty_id < 0 && c >= 0; c = table->next_column(c)) {
            if (table->column(c)->type != TYPE_POOLED_STRING || uint32_t(c) < PRESENCE_COLUMNS)
                continue;
            for (int32_t r = table->first_row(); r >= 0; r = table->next_row(r)) {
                if (table->pooled_id(r, c) == POOL_NO_STRING) {
                    empty_id = m_pool.intern(SharedWString(), true);
                    if (empty_id < 0)
                        return false;
                    break;
                }
            }
        }
    }
    std::vector<uint32_t> ids;
    try {
        ids.resize(m_pool.count());
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t string_count = 0;
    for (uint32_t id = 0; id < m_pool.count(); ++id)
        ids[id] = m_pool.references(id) != 0 || int32_t(id) == empty_id ? string_count++
                                                                        : POOL_NO_STRING;
    bool ok = true;
    while (ok && file->record_count() != 0)
        ok = file->delete_record(uint16_t(file->record_count() - 1));
    PdbRecord* view = ok ? file->insert_record(0, DUMP_HEADER_BYTES) : nullptr;
    StreamWriter out {file, view, DUMP_HEADER_BYTES};
    if (!view) {
        out.ok = false;
    } else {
        uint8_t header[DUMP_HEADER_BYTES];
        std::memcpy(header, "DUMP", 4);
        write_u32_be(header + 4, DUMP_HEADER_BYTES);
        write_u32_be(header + 8, DUMP_VERSION);
        view->write(0, header, DUMP_HEADER_BYTES);

        encode_text(*this, out, m_name);
        out.number(table_count());
        for (int32_t t = first_table(); out.ok && t >= 0; t = next_table(t)) {
            const DbTable* table = this->table(t);
            encode_text(*this, out, table->name());
            out.number(uint32_t(table->column_count()));
            out.number(table->live_row_count());
            for (int32_t c = table->first_column(); out.ok && c >= 0; c = table->next_column(c)) {
                encode_text(*this, out, table->column(c)->name);
                out.number(table->column(c)->type);
            }
        }
        out.number(string_count);
        for (uint32_t id = 0; out.ok && id < m_pool.count(); ++id)
            if (ids[id] != POOL_NO_STRING)
                encode_text(*this, out, m_pool.string(id));
        for (int32_t t = first_table(); out.ok && t >= 0; t = next_table(t)) {
            const DbTable* table = this->table(t);
            for (int32_t r = table->first_row(); out.ok && r >= 0; r = table->next_row(r)) {
                uint32_t nulls = table->null_bits(r);
                out.number(nulls);
                uint32_t k = 0;
                for (int32_t c = table->first_column(); out.ok && c >= 0;
                     c = table->next_column(c), ++k) {
                    if (k < PRESENCE_COLUMNS && (nulls >> k) & 1)
                        continue;
                    switch (table->column(c)->type) {
                    case TYPE_STRING:
                        encode_text(*this, out, table->get_text(r, c));
                        break;
                    case TYPE_POOLED_STRING: {
                        uint32_t id = table->pooled_id(r, c);
                        if (id == POOL_NO_STRING && empty_id >= 0)
                            id = uint32_t(empty_id);
                        if (id >= ids.size() || ids[id] == POOL_NO_STRING)
                            out.ok = false;
                        else
                            out.number(ids[id]);
                        break;
                    }
                    default:
                        out.number(table->get_int(r, c));
                        break;
                    }
                }
            }
        }
    }
    if (out.view)
        file->release_record(out.view, true);
    if (out.ok)
        ok = file->resize_record(0, out.at);
    free_scratch();
    return ok && out.ok;
}

bool ObjectDatabase::save()
{
    std::unique_ptr<RecordDatabase> file = open_path_database(m_path, OPEN_READ_WRITE_ALWAYS);
    if (!file)
        return true;
    // A file at the path that is not a readable Palm database is somebody's
    // data: it is never written over.
    auto* palm = dynamic_cast<PalmDatabaseFile*>(file.get());
    bool ok = !(palm && palm->damaged()) && write_to(file.get());
    if (ok)
        ok = file->save();
    // Never written a second time, and after a failure the file on disk
    // stays as it was.
    file->discard_changes();
    return !ok;
}

} // namespace quil
