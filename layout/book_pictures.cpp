// The pictures of a book's image records.
#include "layout/book_pictures.h"

#include "bookfile/book_file_reader.h"
#include "database/page_document.h"

#include <cstring>
#include <new>
#include <vector>

namespace quil {

namespace {

// The largest image record taken; larger records are not pictures a page
// shows (the record format keeps records far smaller).
constexpr uint32_t MAX_PICTURE_RECORD = 16u * 1024 * 1024;

// Bytes of one record, held by the source.
class RecordBytes : public DataSource {
public:
    // The constructor takes the vector by value and moves it in, so handing over a large record
    // costs no second copy of its bytes.
    explicit RecordBytes(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    // Hands out a pointer into the source's own vector, valid as long as the source lives; nothing
    // is copied.
    bool whole_data(const uint8_t** data, uint32_t* size) override
    {
        *data = m_bytes.data();
        *size = uint32_t(m_bytes.size());
        return true;
    }
    uint32_t raw_length() override { return uint32_t(m_bytes.size()); }
    bool raw_read(uint32_t offset, void* destination, uint32_t count) override
    {
        // The second test subtracts because offset + count could wrap around. With 10 bytes,
        // offset 8 and count 4, 4 exceeds the 2 bytes left and the read is refused.
        if (offset > m_bytes.size() || count > m_bytes.size() - offset)
            return false;
        std::memcpy(destination, m_bytes.data() + offset, count);
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace

// Both results are assigned after the last step that can fail, so a false return leaves data and
// link as the caller passed them.
bool BookPictureHost::record_picture(int32_t index, Ref<DataSource>& data, SharedWString& link)
{
    RecordDatabase* database = nullptr;
    uint16_t record = 0;
    if (!m_book.image_record(index, &database, &record) || !database)
        return false;
    uint32_t size = 0;
    // The size is checked before the allocation, so an empty or oversized record costs no memory.
    if (!database->record_size(record, &size) || size == 0 || size > MAX_PICTURE_RECORD)
        return false;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!database->read_bytes(record, 0, size, bytes.data()))
        return false;
    Ref<DataSource> source = make_counted<RecordBytes>(std::move(bytes));
    if (!source)
        return false;
    // The marker goes on a local string, so m_link stays ready for the next picture. Index 12
    // appends $12.
    SharedWString marked = m_link;
    static constexpr char16_t MARKER[] = u"$";
    if (!marked.append_chars(MARKER, 1) || !marked.append_unsigned(uint32_t(index)))
        return false;
    data = std::move(source);
    link = std::move(marked);
    return true;
}

} // namespace quil
