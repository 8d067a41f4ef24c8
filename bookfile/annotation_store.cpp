// The record primitives both annotation files share: the one-record cursor,
// checked field reads and writes, record creation and growth, linked
// records, and keeping an old file aside before its data is dropped.
#include "bookfile/annotation_store.h"

#include "bookfile/palm_database_file.h"
#include "core/base/byte_order.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "platform/sys/file_error.h"

#include <cstring>
#include <new>

namespace quil {

namespace {

// Leaves room for the 8-byte head and up to 3 rounding bytes, so record_size_for stays below
// PDB_MAX_RECORD_SIZE for every accepted length.
constexpr uint32_t MAX_PAYLOAD = PDB_MAX_RECORD_SIZE - 12;

// The stored size is an 8-byte head (tag, then length) plus the payload rounded up to a multiple
// of four: a length of 5 gives 8 + 8 = 16, and so does a length of 8.
uint32_t record_size_for(uint32_t length)
{
    return 8 + ((length + 3) & ~3u);
}

// The first free "<path>.bak", "<path>.bak.2" ... ("" when all are taken).
std::string free_aside_name(const String& path)
{
    std::string base = path_to_utf8(path) + ".bak";
    for (int n = 1; n <= 999; ++n) {
        std::string candidate = n == 1 ? base : base + "." + std::to_string(n);
        // The test only picks a likely name. Another program may take it before the copy starts,
        // which is why both callers open or copy with create-new.
        if (!path_exists(path_from_utf8(candidate)))
            return candidate;
    }
    return std::string();
}

// The tag is compared as the raw bytes in memory, without the byte swap the length word gets;
// write_record stores it the same way. A view under 4 bytes gives 0xFFFFFFFF.
uint32_t tag_of(const PdbRecord& view)
{
    uint32_t tag = 0xFFFFFFFFu;
    if (view.size() >= 4)
        std::memcpy(&tag, view.data(), 4);
    return tag;
}

// Writes zeros over [from, to) in pieces of at most 64 bytes; 16 to 150 takes pieces of 64, 64 and
// 6. Nothing is written when from is not below to.
void zero_fill(PdbRecord& view, uint32_t from, uint32_t to)
{
    static const uint8_t zeros[64] = {};
    for (uint32_t at = from; at < to;) {
        uint32_t n = to - at < sizeof zeros ? to - at : uint32_t(sizeof zeros);
        view.write(at, zeros, n);
        at += n;
    }
}

// Resizes record index and takes a writable view of at least size bytes.
PdbRecord* resized_view(RecordDatabase& db, uint16_t index, uint32_t size)
{
    if (!db.resize_record(index, size))
        return nullptr;
    PdbRecord* view = db.get_record(index, true);
    // A view still shorter than asked is handed back unchanged, so a caller that gets a non-null
    // view may write size bytes and must release it.
    if (view && view->size() < size) {
        db.release_record(view, false);
        return nullptr;
    }
    return view;
}

} // namespace

bool keep_file_aside(const String& path, String* kept)
{
    uint32_t size = 0;
    // A size that cannot be read is treated like an empty file: success, with kept left untouched.
    // keep_aside relies on that to tell "nothing to copy" from a copy made.
    if (!get_file_size(path, size) || size == 0)
        return true;
    std::string target = free_aside_name(path);
    if (target.empty())
        return false;
    String target_text = path_from_utf8(target);
    Win32File source;
    if (!source.open(path, OPEN_READ_SHARED, 0))
        return false;
    // Create-new: an older copy is never replaced, even by a racing writer.
    bool ok = source.copy_to(target_text, FILE_CREATE_NEW, nullptr);
    uint32_t copied = 0;
    // A copy reported as done must also have the size measured before it began, so a short copy,
    // or a source that changed size meanwhile, counts as a failure.
    if (ok && (!get_file_size(target_text, copied) || copied != size))
        ok = false;
    if (!ok) {
        if (path_exists(target_text) && copied != size)
            delete_path(target_text);
        return false;
    }
    if (kept)
        *kept = target_text;
    return true;
}

AnnotationStore::~AnnotationStore()
{
    // In a destructor this call reaches AnnotationStore's own close, not an override, and its
    // result is dropped. After an earlier close there is no database left and it does nothing
    // more.
    close();
}

bool AnnotationStore::save()
{
    // With no database, or in a store opened read-only, nothing can be saved, and true reports
    // that as a failure.
    if (!m_db || m_read_only)
        return true;
    return !m_db->save();
}

bool AnnotationStore::close()
{
    // The cursor's view belongs to the database, so it has to go back before m_db is reset.
    release_cursor();
    auto* file = dynamic_cast<PalmDatabaseFile*>(m_db.get());
    // Only a PalmDatabaseFile is saved here; with no database, or one of another kind, close
    // reports no failure. The database is let go even when the save failed, so a second close
    // cannot retry it.
    bool failed = file && !file->save_before_close();
    m_db.reset();
    return failed;
}

bool AnnotationStore::keep_aside(const String& path)
{
    String kept;
    if (!keep_file_aside(path, &kept))
        return false;
    // An empty name means there was nothing to copy; m_kept then still names the copy made before,
    // if there was one.
    if (!kept.is_empty())
        m_kept = kept;
    return true;
}

// Unlike keep_aside, which copies the file on disk, this writes out the database held in memory,
// including changes not saved yet.
bool AnnotationStore::keep_image_aside(const String& path)
{
    auto* file = dynamic_cast<PalmDatabaseFile*>(m_db.get());
    std::string target = free_aside_name(path);
    if (!file || target.empty()) {
        // No file call has failed at this point, so the error the caller will read is set by hand.
        platform::set_file_last_error(platform::ERROR_FILE_EXISTS);
        return false;
    }
    String target_text = path_from_utf8(target);
    Win32File out;
    // Create-new makes the open fail if the name was taken since free_aside_name looked.
    if (!out.open(target_text, FILE_CREATE_NEW | FILE_WRITE, 0))
        return false;
    bool ok = file->save_to(out);
    out.close();
    if (!ok) {
        // The caller reports why the copy failed, not how the removal went.
        uint32_t error = platform::file_last_error();
        delete_path(target_text);
        platform::set_file_last_error(error);
        return false;
    }
    m_kept = target_text;
    return true;
}

bool AnnotationStore::database_writable() const
{
    // Asks the database itself and not m_read_only, so every write below depends on what the
    // database really allows.
    return m_db && !m_db->is_read_only();
}

// Ends the life of every pointer load_record and load_text gave out: the view goes back to the
// database and m_text is emptied. With commit the view is released as changed. Calling it with no
// view held is harmless.
void AnnotationStore::release_cursor(bool commit)
{
    if (m_cursor.view && m_db)
        m_db->release_record(m_cursor.view, commit);
    m_cursor = Cursor();
    m_text.clear();
    m_text.shrink_to_fit();
}

uint32_t AnnotationStore::record_id_at(uint16_t index)
{
    uint8_t attribute = 0;
    uint32_t id = 0;
    if (!m_db || !m_db->record_info(index, &attribute, &id))
        return ANNOTATION_NO_RECORD;
    return id;
}

bool AnnotationStore::record_index(uint32_t id, uint16_t& index)
{
    index = 0;
    // The reserved first id is place 0 without a look-up, even in an empty file, so true does not
    // prove that the record exists. Callers test m_db first, as it is used here unchecked.
    return id == ANNOTATION_FIRST_RECORD || m_db->find_record_by_id(id, &index);
}

bool AnnotationStore::release_tagged(PdbRecord* view, uint32_t tag)
{
    // The tag is read before the release, since the view must not be touched afterwards.
    uint32_t present = tag_of(*view);
    m_db->release_record(view, false);
    return present == tag;
}

void AnnotationStore::hold_view(PdbRecord* view, uint16_t index, bool read_only)
{
    m_cursor.view = view;
    m_cursor.data = view->data();
    m_cursor.index = index;
    m_cursor.view_read_only = read_only;
}

// Makes the cursor hold the record with this id and checks that the tag matches and the field lies
// inside both the record and its stated payload. The read and write helpers use m_cursor.data only
// after this returned false.
bool AnnotationStore::access_field(
    uint32_t id, uint32_t offset, uint32_t size, bool for_writing, uint32_t tag)
{
    if (!m_db)
        return true;
    // Summed in 64 bits so that a huge offset cannot wrap: 0xFFFFFFFE + 4 stays above any record
    // size instead of becoming 2.
    uint64_t need = uint64_t(offset) + size;
    // The view already held is reused only for the same id, tag and access mode, so a run of reads
    // from one record takes one view. A view taken for reading is never reused for writing, nor
    // the other way round.
    if (m_cursor.view && m_cursor.id == id && m_cursor.tag == tag
        && m_cursor.view_read_only == !for_writing && m_cursor.view->size() >= 8 + need
        && read_be32(m_cursor.data + 4) >= need)
        return false;
    release_cursor();
    uint16_t index = 0;
    if (!record_index(id, index))
        return true;
    uint32_t stored_size = 0;
    // The size in the record table is tested before a view is taken. The word at offset 88 needs
    // 92 payload bytes, so a record of at least 100.
    if (!m_db->record_size(index, &stored_size) || stored_size < 8 + need)
        return true;
    PdbRecord* view = m_db->get_record(index, for_writing);
    if (!view)
        return true;
    hold_view(view, index, !for_writing);
    // The cursor keeps the record's own id, not the one asked for; a request by
    // ANNOTATION_FIRST_RECORD therefore normally misses the reuse test above and takes the view
    // again.
    m_cursor.id = record_id_at(index);
    // A view shorter than the table said (a damaged file) is never read past.
    if (view->size() < 8 + need) {
        release_cursor();
        return true;
    }
    std::memcpy(&m_cursor.tag, m_cursor.data, 4);
    // The stated length counts as well as the record size, because rounding bytes are not payload.
    // A 5-byte payload sits in 16 bytes: a word at offset 4 would fit the record, but it needs 8
    // payload bytes and is refused.
    if (m_cursor.tag != tag || read_be32(m_cursor.data + 4) < need) {
        release_cursor();
        return true;
    }
    return false;
}

bool AnnotationStore::read_u32(uint32_t id, uint32_t offset, uint32_t& value, uint32_t tag)
{
    // On failure value is left as the caller set it; linked_id and set_linked start from
    // ANNOTATION_NO_RECORD.
    if (access_field(id, offset, 4, false, tag))
        return true;
    value = read_be32(m_cursor.data + 8 + offset);
    return false;
}

bool AnnotationStore::read_u16(uint32_t id, uint32_t offset, uint16_t& value, uint32_t tag)
{
    if (access_field(id, offset, 2, false, tag))
        return true;
    value = read_be16(m_cursor.data + 8 + offset);
    return false;
}

bool AnnotationStore::read_u8(uint32_t id, uint32_t offset, uint8_t& value, uint32_t tag)
{
    if (access_field(id, offset, 1, false, tag))
        return true;
    value = m_cursor.data[8 + offset];
    return false;
}

bool AnnotationStore::read_32_bytes(
    uint32_t id, uint32_t offset, uint8_t* destination, uint32_t tag)
{
    if (access_field(id, offset, 32, false, tag))
        return true;
    std::memcpy(destination, m_cursor.data + 8 + offset, 32);
    return false;
}

bool AnnotationStore::cursor_write(uint32_t offset, const void* bytes, uint32_t length)
{
    // The limit is the view's size, not the stated length, and the sum is 64-bit so it cannot
    // wrap.
    if (!m_cursor.view || m_cursor.view_read_only || !database_writable()
        || uint64_t(8) + offset + length > m_cursor.view->size())
        return false;
    if (length)
        m_cursor.view->write(8 + offset, bytes, length);
    return true;
}

bool AnnotationStore::write_field(
    uint32_t id, uint32_t offset, const void* bytes, uint32_t size, uint32_t tag)
{
    // A read-only database takes the bytes into a view and drops them; that
    // is reported as the failure it is.
    if (!database_writable() || access_field(id, offset, size, true, tag))
        return true;
    bool ok = cursor_write(offset, bytes, size);
    // The view is committed and given up at once, so the next access to this record takes a new
    // one.
    release_cursor(true);
    return !ok;
}

bool AnnotationStore::write_u32(uint32_t id, uint32_t offset, uint32_t value, uint32_t tag)
{
    uint8_t b[4];
    // Numbers in a payload are big-endian whatever the machine; read_u32 reverses this.
    write_u32_be(b, value);
    return write_field(id, offset, b, 4, tag);
}

bool AnnotationStore::write_u16(uint32_t id, uint32_t offset, uint16_t value, uint32_t tag)
{
    uint8_t b[2];
    write_u16_be(b, value);
    return write_field(id, offset, b, 2, tag);
}

bool AnnotationStore::write_u8(uint32_t id, uint32_t offset, uint8_t value, uint32_t tag)
{
    return write_field(id, offset, &value, 1, tag);
}

bool AnnotationStore::write_32_bytes(
    uint32_t id, uint32_t offset, const uint8_t* source, uint32_t tag)
{
    return write_field(id, offset, source, 32, tag);
}

const uint8_t* AnnotationStore::load_record(uint16_t index, uint32_t& length, uint32_t tag)
{
    length = 0;
    // Payload pointers handed out earlier end here, even if this load then fails.
    release_cursor();
    if (!m_db)
        return nullptr;
    PdbRecord* view = m_db->get_record(index, false);
    if (!view)
        return nullptr;
    hold_view(view, index, true);
    // Tested first because view->size() - 8 below would wrap round for a shorter view and let any
    // length pass.
    if (view->size() < 8) {
        release_cursor();
        return nullptr;
    }
    std::memcpy(&m_cursor.tag, m_cursor.data, 4);
    uint32_t stored = read_be32(m_cursor.data + 4);
    if (m_cursor.tag != tag || stored > view->size() - 8) {
        release_cursor();
        return nullptr;
    }
    // The view stays held after the return, since the pointer given back points into it.
    m_cursor.id = record_id_at(index);
    length = stored;
    return m_cursor.data + 8;
}

const uint8_t* AnnotationStore::load_record_by_id(uint32_t id, uint32_t& length, uint32_t tag)
{
    length = 0;
    // This exit leaves the cursor alone, while an id that is not found releases it; length is 0 in
    // both cases.
    if (!m_db || id == ANNOTATION_NO_RECORD)
        return nullptr;
    uint16_t index = 0;
    if (!record_index(id, index)) {
        release_cursor();
        return nullptr;
    }
    return load_record(index, length, tag);
}

// Copies the text into m_text in the machine's byte order, so the result lasts only until the
// cursor is released. Null means no such record or no memory, while a record too short for one
// unit gives a non-null empty text.
const char16_t* AnnotationStore::load_text(uint32_t id, uint32_t& count, uint32_t tag)
{
    static const char16_t empty[1] = {0};
    count = 0;
    uint32_t length = 0;
    const uint8_t* payload = load_record_by_id(id, length, tag);
    if (!payload)
        return nullptr;
    if (length < 2)
        return empty;
    // An odd last byte is ignored: a payload of 5 bytes gives 2 units.
    uint32_t n = length / 2;
    try {
        m_text.resize(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (uint32_t i = 0; i < n; ++i)
        m_text[i] = char16_t(read_be16(payload + 2 * i));
    count = n;
    return m_text.data();
}

bool AnnotationStore::read_text_into(
    const std::function<const char16_t*(uint32_t&)>& getter, String& out)
{
    uint32_t count = 0;
    const char16_t* units = getter(count);
    if (!units)
        return true;
    // The getter counts 16-bit units and assign takes bytes, hence the doubling.
    out.assign(units, count * 2, CODEPAGE_UTF16);
    return !out.ok();
}

bool AnnotationStore::general_text(uint32_t field, String& out)
{
    // The general parameters are the store's first record.
    return read_text_into(
        [&](uint32_t& count) {
            return get_linked_text(ANNOTATION_FIRST_RECORD, field, TAG_GPAR, TAG_DATA, count);
        },
        out);
}

bool AnnotationStore::reference_path(String& out)
{
    // Tried in this order, and the first text found ends the search. A payload that ends before
    // byte 256 cannot hold word 252, so the search goes on to word 40.
    constexpr uint32_t REFERENCE_FIELDS[] = {252, 40};
    for (uint32_t field : REFERENCE_FIELDS)
        if (!general_text(field, out))
            return false;
    return true;
}

bool AnnotationStore::preferred_dictionary(String& out)
{
    return general_text(GPAR_PREFERRED_DICTIONARY, out);
}

// Creates, resizes or deletes a record and writes its head. After success with a non-zero length
// the cursor holds a writable view not yet committed: the caller fills the payload with
// cursor_write and then calls release_cursor(true).
bool AnnotationStore::write_record(
    uint32_t& id, uint32_t length, uint32_t tag, uint16_t insert_index)
{
    if (!m_db)
        return true;
    release_cursor();
    // A length of zero means deletion. The id is cleared even if the deletion failed, so the
    // caller must look at the result.
    if (length == 0) {
        bool failed = delete_record_by_id(id, tag);
        id = ANNOTATION_NO_RECORD;
        return failed;
    }
    // Tested before anything is touched, so a refused write leaves the old record as it was.
    if (length > MAX_PAYLOAD || !database_writable())
        return true;
    uint32_t size = record_size_for(length);
    PdbRecord* view = nullptr;
    uint16_t index = 0;
    bool fresh = false;
    if (id == ANNOTATION_NO_RECORD) {
        index = insert_index;
        // Place 1 keeps the first record at place 0, where ANNOTATION_FIRST_RECORD finds it.
        if (index == ANNOTATION_DEFAULT_INDEX)
            index = m_db->record_count() > 0 ? 1 : 0;
        view = m_db->insert_record(index, size);
        if (!view)
            return true;
        // Place and id are read back from the inserted record, and the caller receives the new id
        // through the reference.
        index = view->index();
        id = record_id_at(index);
        fresh = true;
    } else {
        if (!record_index(id, index))
            return true;
        // An empty file still resolves the first record to place 0, so the place is checked
        // against the count before the view is asked for.
        if (index < m_db->record_count())
            view = m_db->get_record(index, true);
        // Writing the first record of an empty file creates it. The caller's id stays the reserved
        // value, which goes on naming place 0.
        if (!view && id == ANNOTATION_FIRST_RECORD) {
            view = m_db->insert_record(0, size);
            if (!view)
                return true;
            index = view->index();
            fresh = true;
        } else {
            // A record of another tag is never overwritten, so a stale or damaged link cannot
            // destroy it. The view is given back before the resize, and a new one is taken after
            // it.
            if (!view || !release_tagged(view, tag))
                return true;
            view = resized_view(*m_db, index, size);
            if (!view)
                return true;
        }
    }
    if (view->size() < size) {
        m_db->release_record(view, false);
        return true;
    }
    hold_view(view, index, false);
    m_cursor.id = record_id_at(index);
    m_cursor.tag = tag;
    uint8_t head[8];
    std::memcpy(head, &tag, 4);
    write_u32_be(head + 4, length);
    view->write(0, head, 8);
    // New records start zeroed and the rounding bytes are always zero, so
    // files are the same from run to run.
    zero_fill(*view, fresh ? 8 : 8 + length, size);
    // A rewritten record's payload was not cleared, so the caller has to write all length bytes of
    // it.
    return false;
}

bool AnnotationStore::write_record_bytes(
    uint32_t& id, const void* bytes, uint32_t length, uint32_t tag, uint16_t insert_index)
{
    // Checked before write_record, which would already have resized or replaced the record.
    if (length && !bytes)
        return true;
    if (write_record(id, length, tag, insert_index))
        return true;
    // write_record has deleted the record by now and holds no view to write into.
    if (length == 0)
        return false;
    bool ok = cursor_write(0, bytes, length);
    release_cursor(true);
    return !ok;
}

bool AnnotationStore::write_record_from_buffer(
    uint32_t& id, const GrowArray<uint8_t>& bytes, uint32_t tag, uint16_t insert_index)
{
    return write_record_bytes(id, bytes.data(), bytes.count(), tag, insert_index);
}

bool AnnotationStore::write_record_text(
    uint32_t& id, const char16_t* units, uint32_t count, uint32_t tag, uint16_t insert_index)
{
    if (count && !units)
        return true;
    // The count is limited before it is doubled: 0x80000001 units would otherwise wrap to a length
    // of 2.
    if (count > MAX_PAYLOAD / 2 || write_record(id, count * 2, tag, insert_index))
        return true;
    if (count == 0)
        return false;
    bool ok = true;
    uint8_t chunk[256];
    // Units are turned big-endian in a stack buffer, 128 at a time, so no second copy of the text
    // is allocated. 300 units go out as 128, 128 and 44, at payload offsets 0, 256 and 512.
    for (uint32_t i = 0; i < count && ok;) {
        uint32_t n = count - i < 128 ? count - i : 128;
        for (uint32_t k = 0; k < n; ++k)
            write_u16_be(chunk + 2 * k, uint16_t(units[i + k]));
        ok = cursor_write(2 * i, chunk, 2 * n);
        i += n;
    }
    release_cursor(true);
    return !ok;
}

bool AnnotationStore::delete_record_by_id(uint32_t id, uint32_t tag)
{
    if (!m_db)
        return true;
    // No record to delete counts as success, so clearing a link that was never set does not fail.
    if (id == ANNOTATION_NO_RECORD)
        return false;
    release_cursor();
    uint16_t index = 0;
    if (!record_index(id, index))
        return true;
    PdbRecord* view = m_db->get_record(index, false);
    // The tag must match before the deletion, so a wrong link cannot remove a record of another
    // kind.
    if (!view || !release_tagged(view, tag))
        return true;
    return !m_db->delete_record(index);
}

// Lengthens an old record in place, keeping its tag and payload, and zeroes the added part. False
// also covers a record that is already long enough; old_length and old_tag let the caller tell the
// cases apart.
bool AnnotationStore::grow_record(
    uint16_t index, uint32_t new_length, uint32_t& old_length, uint32_t& old_tag, uint32_t tag)
{
    old_length = 0;
    old_tag = 0xFFFFFFFFu;
    release_cursor();
    if (!m_db || new_length > MAX_PAYLOAD)
        return false;
    PdbRecord* view = m_db->get_record(index, false);
    if (!view)
        return false;
    uint32_t old_size = view->size();
    if (old_size >= 8) {
        old_tag = tag_of(*view);
        old_length = read_be32(view->data() + 4);
    }
    m_db->release_record(view, false);
    // Since old_length is now below new_length, and so below MAX_PAYLOAD, adding 8 to it further
    // down cannot overflow.
    if (old_size < 8 || old_tag != tag || old_length >= new_length || !database_writable())
        return false;
    uint32_t size = record_size_for(new_length);
    view = resized_view(*m_db, index, size);
    if (!view)
        return false;
    // Zero from where the old bytes really end (a damaged length may claim
    // more than the record held), so the caller's defaults land on zeros.
    zero_fill(*view, 8 + old_length < old_size ? 8 + old_length : old_size, size);
    // Only bytes 4 to 7, the length word, change here; the tag in front of them stays.
    uint8_t b[4];
    write_u32_be(b, new_length);
    view->write(4, b, 4);
    m_db->release_record(view, true);
    return true;
}

// Addresses the record by place and checks neither tag nor stated length, only the record's end,
// so the caller must already know what record stands there.
bool AnnotationStore::patch_record(
    uint16_t index, uint32_t offset, const void* bytes, uint32_t size)
{
    release_cursor();
    if (!database_writable())
        return true;
    PdbRecord* view = m_db->get_record(index, true);
    if (!view)
        return true;
    bool fits = uint64_t(8) + offset + size <= view->size();
    if (fits)
        view->write(8 + offset, bytes, size);
    m_db->release_record(view, true);
    return !fits;
}

bool AnnotationStore::patch_u32(uint16_t index, uint32_t offset, uint32_t value)
{
    uint8_t b[4];
    write_u32_be(b, value);
    return patch_record(index, offset, b, 4);
}

// The linked record is written first and the owner's link last, so a failed write leaves the link
// as it was. A link of ANNOTATION_NO_RECORD makes write_linked insert a record and return its id;
// a zero length deletes the record and stores ANNOTATION_NO_RECORD.
bool AnnotationStore::set_linked(uint32_t owner, uint32_t field, uint32_t owner_tag,
    const std::function<bool(uint32_t&)>& write_linked)
{
    uint32_t linked = ANNOTATION_NO_RECORD;
    if (read_u32(owner, field, linked, owner_tag) || write_linked(linked))
        return true;
    return write_u32(owner, field, linked, owner_tag);
}

bool AnnotationStore::set_linked_bytes(uint32_t owner, uint32_t field, const void* bytes,
    uint32_t length, uint32_t owner_tag, uint32_t linked_tag)
{
    return set_linked(owner, field, owner_tag, [&](uint32_t& linked) {
        return write_record_bytes(linked, bytes, length, linked_tag, ANNOTATION_DEFAULT_INDEX);
    });
}

bool AnnotationStore::set_linked_buffer(uint32_t owner, uint32_t field,
    const GrowArray<uint8_t>& bytes, uint32_t owner_tag, uint32_t linked_tag)
{
    return set_linked_bytes(owner, field, bytes.data(), bytes.count(), owner_tag, linked_tag);
}

bool AnnotationStore::set_linked_text(uint32_t owner, uint32_t field, const char16_t* units,
    uint32_t count, uint32_t owner_tag, uint32_t linked_tag)
{
    return set_linked(owner, field, owner_tag, [&](uint32_t& linked) {
        return write_record_text(linked, units, count, linked_tag, ANNOTATION_DEFAULT_INDEX);
    });
}

// An owner that cannot be read and an empty link give the same answer, which load_record_by_id
// turns into null with length 0.
uint32_t AnnotationStore::linked_id(uint32_t owner, uint32_t field, uint32_t owner_tag)
{
    uint32_t linked = ANNOTATION_NO_RECORD;
    return read_u32(owner, field, linked, owner_tag) ? ANNOTATION_NO_RECORD : linked;
}

const uint8_t* AnnotationStore::get_linked_bytes(
    uint32_t owner, uint32_t field, uint32_t owner_tag, uint32_t linked_tag, uint32_t& length)
{
    // Loading the linked record moves the cursor off the owner, so pointers into the owner's
    // payload are no longer valid.
    return load_record_by_id(linked_id(owner, field, owner_tag), length, linked_tag);
}

const char16_t* AnnotationStore::get_linked_text(
    uint32_t owner, uint32_t field, uint32_t owner_tag, uint32_t linked_tag, uint32_t& count)
{
    return load_text(linked_id(owner, field, owner_tag), count, linked_tag);
}

} // namespace quil
