// The mapped-file side of PdbReader: taking a mapping, re-mapping a file that
// someone else grew or rewrote, and closing.
#include "bookfile/pdb_reader.h"

#include "core/base/byte_order.h"
#include "core/files/mapped_file.h"

namespace quil {

bool PdbReader::open_mapped(std::unique_ptr<MappedFile> file)
{
    close_file();
    m_file = std::move(file);
    if (!m_file || !m_file->is_open())
        return false;
    return attach(static_cast<const uint8_t*>(m_file->data()), m_file->size());
}

bool PdbReader::refresh()
{
    if (!m_file || !m_file->reopen()) {
        m_data = nullptr;
        m_size = 0;
        return false;
    }
    // The header copy and the count stay; the new image must still hold the
    // table and every offset, or no record is served any more.
    auto data = static_cast<const uint8_t*>(m_file->data());
    uint64_t size = m_file->size();
    m_data = nullptr;
    m_size = 0;
    if (!data || size < PDB_TABLE_OFFSET + uint64_t(PDB_ENTRY_BYTES) * m_count)
        return false;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (read_be32(data + PDB_TABLE_OFFSET + PDB_ENTRY_BYTES * i) > size)
            return false;
    }
    m_data = data;
    m_size = size;
    return true;
}

void PdbReader::close_file()
{
    m_file.reset();
    m_data = nullptr;
    m_size = 0;
}

} // namespace quil
