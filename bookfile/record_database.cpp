// Shared behaviour of the record-database interface: reads that span
// records, range views and sizes, and the binary search over sorted records.
#include "bookfile/record_database.h"

#include <cstring>

namespace quil {

// Builds multi-record reads and the sorted search on get_record, release_record, record_size and
// record_info, which each concrete database supplies. Record indexes are 16 bits wide, so the
// range loops count in 32 bits and return false before an index could wrap to 0. Views taken here
// are released without commit, except those get_records hands to its caller. The bounds check
// subtracts rather than adds, so a huge length cannot overflow: at size 10, offset 8 leaves room
// for 2 bytes.
bool record_write_fits(uint32_t offset, uint32_t length, uint32_t size)
{
    return offset <= size && length <= size - offset;
}

bool MemoryRecord::write(uint32_t offset, const void* bytes, uint32_t length)
{
    if (!record_write_fits(offset, length, m_size))
        return false;
    if (length)
        std::memcpy(m_data + offset, bytes, length);
    return true;
}

// Treats the records from index on as one run of bytes. With records of 10 and 20 bytes, offset 8
// and length 5 take 2 bytes from the first and 3 from the second. A failure part way leaves the
// bytes copied so far in destination; length 0 succeeds without viewing a record.
bool RecordDatabase::read_bytes(uint16_t index, uint32_t offset, uint32_t length, void* destination)
{
    auto out = static_cast<uint8_t*>(destination);
    uint32_t copied = 0;
    uint32_t record = index;
    while (copied < length) {
        if (record > 0xFFFF)
            return false;
        PdbRecord* view = get_record(uint16_t(record), false);
        if (!view)
            return false;
        uint32_t size = view->size();
        if (offset < size) {
            uint32_t n = size - offset;
            if (n > length - copied)
                n = length - copied;
            std::memcpy(out + copied, view->data() + offset, n);
            copied += n;
            offset = 0;
        } else {
            // The wanted bytes start past this record, so its size comes off the offset; empty
            // records pass through here too.
            offset -= size;
        }
        release_record(view, false);
        ++record;
    }
    return true;
}

bool RecordDatabase::get_records(
    uint16_t first, uint16_t count, bool for_writing, PdbRecord** views)
{
    for (uint32_t i = 0; i < count; ++i) {
        PdbRecord* view = uint32_t(first) + i <= 0xFFFF
            ? get_record(uint16_t(first + i), for_writing)
            : nullptr;
        if (!view) {
            // Releases the views already taken, last first, so a failed call leaves the caller
            // nothing to release.
            while (i > 0) {
                --i;
                release_record(views[i], false);
                views[i] = nullptr;
            }
            return false;
        }
        views[i] = view;
    }
    return true;
}

bool RecordDatabase::record_sizes(uint16_t first, uint16_t count, uint32_t* sizes)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (uint32_t(first) + i > 0xFFFF || !record_size(uint16_t(first + i), &sizes[i]))
            return false;
    }
    return true;
}

bool RecordDatabase::total_size(uint16_t first, uint16_t count, uint32_t* sum)
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (uint32_t(first) + i > 0xFFFF || !record_size(uint16_t(first + i), &size))
            return false;
        total += size;
    }
    *sum = total;
    return true;
}

// On true, index is a matching record, not necessarily the first of several equal ones. On false,
// it is the place where the key would be inserted to keep the order.
bool RecordDatabase::search_records(RecordCompareFn compare, const uint8_t* key_data,
    uint32_t key_attribute_id, uint16_t* index, void* user)
{
    int count = record_count();
    // A record that cannot be viewed compares as sorting after the key, so a
    // damaged record never ends the search with a wrong "found".
    auto compare_at = [&](int i, int16_t* result) {
        PdbRecord* view = get_record(uint16_t(i), false);
        uint8_t attribute = 0;
        uint32_t id = 0;
        if (!view || !record_info(uint16_t(i), &attribute, &id)) {
            if (view)
                release_record(view, false);
            *result = 1;
            return false;
        }
        *result = compare(
            view->data(), key_data, make_attribute_id(attribute, id), key_attribute_id, user);
        release_record(view, false);
        return true;
    };
    if (count == 0) {
        *index = 0;
        return false;
    }
    int low = 0;
    int high = count - 1;
    int16_t result = 0;
    while (low < high) {
        int middle = (low + high) / 2;
        compare_at(middle, &result);
        if (result < 0) {
            low = middle + 1;
        } else if (result == 0) {
            *index = uint16_t(middle);
            return true;
        } else {
            high = middle - 1;
        }
    }
    // The loop can end with low never compared, so low is compared here to settle both the match
    // and the insert place.
    bool viewed = compare_at(low, &result);
    if (viewed && result == 0) {
        *index = uint16_t(low);
        return true;
    }
    *index = uint16_t(result < 0 ? low + 1 : low);
    return false;
}

} // namespace quil
