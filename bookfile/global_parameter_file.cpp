// The global parameter file "QST_global_configuration.qst": opened or
// re-created around its GPAR record (old files kept aside first), older GPAR
// records grown, and the library's categories as CATE records.
#include "bookfile/annotation_store.h"

#include "bookfile/display_params.h"
#include "bookfile/open_record_database.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/program/program_folders.h"

namespace quil {

namespace {

// Parameters and categories share one record database, told apart by record tag. Opening tries the
// existing file, re-creates it if its first record is unusable, grows older parameter records and
// finally reopens the file if only reading was asked for. Opening, setting and deleting return
// true on failure, while upgrade returns true when a record grew. The category walk keeps its
// place in m_category_cursor, which first_category, next_category and count_categories all move.
constexpr FileOpen OPEN_RW_EXISTING = FILE_READ | FILE_WRITE | FILE_OPEN_EXISTING;
constexpr FileOpen OPEN_RW_CREATE_ALWAYS = OPEN_CREATE_READ_WRITE;
constexpr FileOpen OPEN_READ_AGAIN = OPEN_READ_SHARED;
// Fails the build if a change to the flag constants alters the combined value.
static_assert(bits_of(OPEN_RW_EXISTING) == 11);

} // namespace

GlobalParameterFile::~GlobalParameterFile()
{
    close();
}

bool GlobalParameterFile::open_default(const String* data_folder, bool read_only)
{
    String folder;
    if (data_folder)
        folder = *data_folder;
    else
        app_data_folder(folder);
    std::string path = path_to_utf8(folder);
    // A separator is added only where the folder lacks one, and an empty folder leaves the bare
    // file name.
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    String file = path_from_utf8(path + GLOBAL_PARAMETER_FILE_NAME);
    if (!folder.ok() || !file.ok())
        return true;
    return open(file, read_only);
}

bool GlobalParameterFile::open(const String& path, bool read_only)
{
    // The previous file is closed first, so it does not stay open even when the new path is
    // refused.
    close();
    m_read_only = false;
    if (!path.ok() || path.is_empty())
        return true;
    m_db = open_record_database(path, OPEN_RW_EXISTING, CREATOR_QUIL, TAG_GPAR, nullptr);
    uint32_t length = 0;
    // A database without a parameter record at index 0 is treated like one that did not open.
    // Pending changes are dropped before closing, and the re-creation below relies on close
    // leaving m_db null.
    if (m_db && !load_record(0, length, TAG_GPAR)) {
        m_db->discard_changes();
        close();
    }
    release_cursor();
    if (!m_db) {
        // Re-creating empties the file: whatever stands there is kept
        // beside it first, and without that copy nothing is touched.
        bool kept = keep_aside(path);
        if (kept)
            m_db = open_record_database(
                path, OPEN_RW_CREATE_ALWAYS, CREATOR_QUIL, TAG_GPAR, nullptr);
        if (m_db) {
            // Palm databases must carry a name; readers of the container
            // refuse an empty one.
            m_db->set_name(GLOBAL_PARAMETER_DATABASE_NAME);
            uint8_t payload[GPAR_PAYLOAD];
            gpar_creation_payload(payload);
            uint32_t id = ANNOTATION_FIRST_RECORD;
            if (write_record_bytes(id, payload, GPAR_PAYLOAD, TAG_GPAR, ANNOTATION_DEFAULT_INDEX)) {
                close();
                return true;
            }
        } else if (!read_only) {
            // Only a writable open fails here. A read-only one goes on and returns false without a
            // database; category scans then find nothing and add_category returns
            // ANNOTATION_NO_RECORD.
            return true;
        }
    }
    upgrade();
    // Set only now because creation and upgrade write to the file even when the caller asked for
    // reading only.
    m_read_only = read_only;
    if (read_only && m_db) {
        close();
        m_db = open_record_database(path, OPEN_READ_AGAIN, CREATOR_QUIL, TAG_GPAR, nullptr);
    }
    return false;
}

bool GlobalParameterFile::upgrade()
{
    if (!m_db)
        return false;
    bool grew = false;
    // The tests below compare the length from before the growth and are cumulative: each older
    // size also runs the steps of the newer ones. A record of 256 bytes gets 256 to 288, 288 to
    // 292 and 292 to 296, while one of 292 gets the last step alone.
    for (uint32_t i = 0; i < m_db->record_count(); ++i) {
        uint32_t length = 0, tag = 0;
        uint16_t index = uint16_t(i);
        if (!grow_record(index, GPAR_PAYLOAD, length, tag, TAG_GPAR))
            continue;
        grew = true;
        uint8_t fresh[GPAR_PAYLOAD];
        gpar_creation_payload(fresh);
        // Each step restores the creation values of the fields an older
        // record lacked (the reserved groups are zeros there).
        auto restore = [&](uint32_t from, uint32_t to) {
            // Patches go in words of four bytes, so the range 108 to 252 takes 36 of them.
            for (uint32_t at = from; at < to; at += 4)
                patch_record(index, at, fresh + at, to - at < 4 ? to - at : 4);
        };
        if (length <= 64)
            restore(64, 68);
        if (length <= 68)
            patch_u32(index, 68, 0);
        if (length <= 72)
            restore(72, 76);
        if (length <= 76)
            restore(76, 80);
        if (length <= 100) {
            // These words, like the one at 68, are zeroed directly instead of being taken from the
            // creation values.
            for (uint32_t offset : {80u, 84u, 88u, 92u})
                patch_u32(index, offset, 0);
            restore(96, 104);
        }
        if (length <= 104)
            restore(104, 108);
        if (length <= 108)
            restore(108, 252);
        if (length <= 252)
            restore(252, 256);
        if (length <= 256)
            restore(256, 288);
        if (length <= 288)
            restore(288, 292);
        if (length <= 292)
            restore(292, 296);
    }
    release_cursor();
    return grew;
}

uint32_t GlobalParameterFile::add_category(const char16_t* units, uint32_t count)
{
    // Record indexes are 16 bits wide, and the new record's index is the current count, so the
    // count must stay below 0xFFFF.
    if (!m_db || m_db->record_count() >= 0xFFFF)
        return ANNOTATION_NO_RECORD;
    uint32_t id = ANNOTATION_NO_RECORD;
    if (write_record_text(id, units, count, TAG_CATE, uint16_t(m_db->record_count())))
        return ANNOTATION_NO_RECORD;
    return id;
}

bool GlobalParameterFile::set_category(uint32_t id, const char16_t* units, uint32_t count)
{
    // This id must not reach write_record_text, since add_category passes it there to obtain a new
    // record.
    if (id == ANNOTATION_NO_RECORD)
        return true;
    return write_record_text(id, units, count, TAG_CATE, ANNOTATION_DEFAULT_INDEX);
}

bool GlobalParameterFile::delete_category(uint32_t id)
{
    if (id == ANNOTATION_NO_RECORD)
        return true;
    return delete_record_by_id(id, TAG_CATE);
}

uint32_t GlobalParameterFile::scan_categories(uint32_t from)
{
    for (uint32_t i = from; m_db && i < m_db->record_count(); ++i) {
        uint32_t length = 0;
        bool found = load_record(uint16_t(i), length, TAG_CATE) != nullptr;
        release_cursor();
        if (found) {
            // The cursor moves only on a hit; after a failed scan it still marks the last category
            // found.
            m_category_cursor = uint16_t(i);
            return record_id_at(uint16_t(i));
        }
    }
    return ANNOTATION_NO_RECORD;
}

uint32_t GlobalParameterFile::first_category()
{
    return scan_categories(0);
}

uint32_t GlobalParameterFile::next_category()
{
    // Widening before the addition lets index 65535 lead to 65536, which ends the scan, instead of
    // wrapping to 0 and starting over.
    return scan_categories(uint32_t(m_category_cursor) + 1);
}

uint32_t GlobalParameterFile::count_categories()
{
    uint32_t n = 0;
    // Counting moves the shared cursor to the last category, so calling this in the middle of a
    // walk ends that walk early.
    for (uint32_t id = first_category(); id != ANNOTATION_NO_RECORD; id = next_category())
        ++n;
    return n;
}

uint32_t GlobalParameterFile::find_category(const char16_t* units, uint32_t count)
{
    for (uint32_t i = 0; m_db && i < m_db->record_count(); ++i) {
        uint32_t length = 0;
        const uint8_t* p = load_record(uint16_t(i), length, TAG_CATE);
        // The record's length is in bytes and count in units: a name of 5 units needs 10 bytes. A
        // count of 0 matches an empty category.
        bool match = p && length / 2 == count;
        // Units are stored high byte first, so the bytes 0x00 0x41 compare as "A".
        for (uint32_t k = 0; match && k < count; ++k)
            match = char16_t(p[2 * k] << 8 | p[2 * k + 1]) == units[k];
        // Released only after the comparison, which reads straight from the loaded record.
        release_cursor();
        if (match)
            return record_id_at(uint16_t(i));
    }
    return ANNOTATION_NO_RECORD;
}

const char16_t* GlobalParameterFile::category_text(uint32_t id, uint32_t& count)
{
    return load_text(id, count, TAG_CATE);
}

} // namespace quil
