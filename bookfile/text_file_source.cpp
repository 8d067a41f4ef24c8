// The plain-file document source: byte-order-mark detection, 4096-character
// blocks read from the file and converted through memory buffers, shared
// while in use.
#include "bookfile/text_file_source.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/text_convert.h"
#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

#include <cstring>
#include <new>

namespace quil {

namespace {

// Serves a file as blocks that start at multiples of 4096 characters, each read, converted if need
// be and kept in m_blocks while someone uses it. open must come first, since it settles the
// encoding, the text's range and the target on which get_block relies. Each successful get_block
// needs one release_block, and the last release frees the memory the TextBlock points to. The
// offset conversions look the block up by its id, so they belong between the two calls.
constexpr uint32_t CONVERTED_BUFFER = 8200;

// A short read counts as failure, so callers never work on a partly filled buffer.
bool read_at(Win32File& file, uint64_t offset, uint8_t* buffer, uint32_t n)
{
    return file.seek(int64_t(offset), 0) == int64_t(offset) && file.read(buffer, n) == n;
}

} // namespace

TextFileSource::TextFileSource() = default;

TextFileSource::~TextFileSource()
{
    // Within the destructor this virtual call runs this class's own close.
    close();
}

bool TextFileSource::open(std::unique_ptr<Win32File> file, int32_t default_encoding,
    int32_t target_encoding, uint32_t start, int64_t size, const SharedWString& name)
{
    close();
    m_file = std::move(file);
    m_name = name;
    if (!m_file || !m_file->is_open())
        return false;
    Win32File& source = *m_file;
    uint32_t file_size = source.file_size();
    // A start beyond the end gives an empty text, and the subtraction below cannot wrap.
    if (start > file_size)
        start = file_size;
    uint64_t available = file_size - start;
    // In a file of 100 bytes with start 20, both size -1 and size 200 give 80.
    m_text_size = uint32_t(size < 0 || uint64_t(size) > available ? available : uint64_t(size));
    m_text_start = start;
    m_encoding = default_encoding;
    m_big_endian = false;
    uint8_t mark[3] = {};
    // The third byte is read only after EF BB, so a text of just two bytes can still be checked
    // for a UTF-16 mark.
    if (m_text_size >= 2 && read_at(source, start, mark, 2)) {
        if (mark[0] == 0xEF && mark[1] == 0xBB && m_text_size >= 3
            && read_at(source, uint64_t(start) + 2, mark + 2, 1) && mark[2] == 0xBF) {
            m_encoding = CODEPAGE_UTF8;
            // The mark is taken out of the text, so offset 0 is the first character behind it.
            m_text_start += 3;
            m_text_size -= 3;
        } else if ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF)) {
            m_encoding = CODEPAGE_UTF16;
            m_big_endian = mark[0] == 0xFE;
            m_text_start += 2;
            m_text_size -= 2;
        }
    }
    // This has to follow the mark check, because the target depends on the encoding found there.
    m_target = BookFileReader::effective_target(target_encoding, m_encoding);
    return true;
}

// Frees blocks whatever their use count, so data pointers handed out earlier end here. m_counter
// goes on, so ids are not restarted for the next file.
void TextFileSource::close()
{
    for (Cached* c : m_blocks)
        delete c;
    m_blocks.clear();
    m_file.reset();
}

uint32_t TextFileSource::text_length()
{
    // For UTF-8 the length and all offsets count bytes, not characters; for UTF-16 an odd last
    // byte is left out, so 9 bytes give 4.
    return m_encoding == CODEPAGE_UTF16 ? m_text_size / 2 : m_text_size;
}

uint16_t TextFileSource::next_id()
{
    // Past 65,535 the ids begin again at 1, passing over those of blocks
    // still in use, so that an id names one block.
    do
        m_counter = m_counter == 0xFFFF ? 1 : uint16_t(m_counter + 1);
    while (find_block(m_counter));
    return m_counter;
}

TextFileSource::Cached* TextFileSource::find_block(uint16_t id)
{
    for (Cached* c : m_blocks) {
        if (c->block.id == id)
            return c;
    }
    return nullptr;
}

bool TextFileSource::get_block(uint32_t offset, TextBlock* block, uint32_t section, bool raw)
{
    if (!m_file || section != 0 || raw || offset >= text_length())
        return false;
    // The mask needs BLOCK_CHARS to be a power of two: offset 5000 gives 4096.
    uint32_t aligned = offset & ~(BLOCK_CHARS - 1);
    for (Cached* c : m_blocks) {
        if (c->use_count && c->block.start == aligned) {
            ++c->use_count;
            *block = c->block;
            return true;
        }
    }
    bool utf16 = m_encoding == CODEPAGE_UTF16;
    bool utf8 = m_encoding == CODEPAGE_UTF8;
    uint64_t byte_start = uint64_t(aligned) * (utf16 ? 2 : 1);
    // UTF-8 reads 3 bytes more, as a sequence of four bytes may begin on the block's last byte.
    uint32_t want = utf16 ? 2 * BLOCK_CHARS : utf8 ? BLOCK_CHARS + 3 : BLOCK_CHARS;
    uint32_t left = uint32_t(m_text_size - byte_start);
    uint32_t count = want < left ? want : left;
    // Big-endian UTF-16 needs its bytes swapped even when the target is UTF-16 too.
    bool convert = m_target != m_encoding || m_big_endian;

    auto* c = new (std::nothrow) Cached();
    if (!c)
        return false;
    std::vector<uint8_t> scratch;
    try {
        if (convert) {
            scratch.resize(count ? count : 1);
            uint32_t map_bytes = utf8 ? Utf8OffsetMap::size_for(2 * BLOCK_CHARS) : 0;
            // The position map lies behind the text in the same buffer, so it lives and dies with
            // the block.
            c->buffer.resize(CONVERTED_BUFFER + map_bytes);
        } else {
            // The bytes as they are; never more than the 8192 of a block.
            c->buffer.resize(count ? count : 1);
        }
    } catch (const std::bad_alloc&) {
        delete c;
        return false;
    }
    uint8_t* in = convert ? scratch.data() : c->buffer.data();
    if (!read_at(*m_file, uint64_t(m_text_start) + byte_start, in, count)) {
        delete c;
        return false;
    }
    // Stop at the first byte from the block's end on that starts a new
    // character, so the last character is whole.
    uint32_t source_chars = count;
    if (utf8) {
        uint32_t cut = count;
        // If a three-byte character begins at 4095, bytes 4096 and 4097 continue it and the cut
        // falls at 4098.
        for (uint32_t i = BLOCK_CHARS; i < count; ++i) {
            if ((in[i] & 0xC0) != 0x80) {
                cut = i;
                break;
            }
        }
        count = cut;
        // The source length stays at 4096 even when up to 3 more bytes were taken, as the next
        // block starts at the next multiple.
        source_chars = count < BLOCK_CHARS ? count : BLOCK_CHARS;
    } else if (utf16) {
        source_chars = count / 2;
    }
    uint32_t units = 0;
    if (convert) {
        // The room covers the longest case: 4095 ASCII bytes and a four-byte character make 4097
        // UTF-16 units, or 8194 bytes of the 8200.
        MemoryRecord target(c->buffer.data(), CONVERTED_BUFFER);
        Utf8OffsetMap* map = nullptr;
        if (utf8) {
            map = reinterpret_cast<Utf8OffsetMap*>(c->buffer.data() + CONVERTED_BUFFER);
            std::memset(map, 0, sizeof(Utf8OffsetMap));
            map->shift = 6; // 4099 bytes >> 6 stays within the map's 65 checkpoints
            c->map = map;
        }
        if (!convert_text_block(m_encoding, m_target, m_big_endian, in, count,
                target.writable_data(true), target.size(), map, &units)) {
            delete c;
            return false;
        }
    } else {
        units = utf16 ? count / 2 : count;
    }
    c->block.start = aligned;
    c->block.absolute_start = aligned;
    c->block.data = c->buffer.data();
    c->block.length = units;
    c->block.source_length = uint16_t(source_chars);
    c->block.raw = 0;
    c->block.id = next_id();
    c->use_count = 1;
    try {
        m_blocks.push_back(c);
    } catch (const std::bad_alloc&) {
        delete c;
        return false;
    }
    *block = c->block;
    return true;
}

void TextFileSource::release_block(uint16_t block_id)
{
    // A block goes as soon as nothing uses it: the list holds only the
    // blocks in use, and the searches through it stay short however many
    // blocks a reader has gone through.
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
        Cached* c = *it;
        if (c->block.id != block_id)
            continue;
        // The vector holds plain pointers, so the object is deleted separately. The loop must end
        // here because erase invalidates the iterator.
        if (--c->use_count == 0) {
            delete c;
            m_blocks.erase(it);
        }
        return;
    }
}

uint32_t TextFileSource::to_source_offset(const TextBlock& block, uint32_t offset)
{
    Cached* c = find_block(block.id);
    // Only converted UTF-8 blocks have a map. For others, and for blocks already released, the
    // offset comes back unchanged.
    if (!c || !c->map)
        return offset;
    uint32_t out = 0;
    utf8_map_position(offset, out, true, c->map);
    return out;
}

uint32_t TextFileSource::to_target_offset(const TextBlock& block, uint32_t offset)
{
    Cached* c = find_block(block.id);
    if (!c || !c->map)
        return offset;
    uint32_t out = 0;
    // The same map is used the other way round, with false for source to target.
    utf8_map_position(offset, out, false, c->map);
    return out;
}

bool TextFileSource::list_item(uint32_t index, int32_t kind, LinkTarget& item)
{
    if (index != 0 || kind != 3)
        return false;
    static const char16_t TITLE[] = u"title";
    item.kind = 3;
    item.type = SharedWString(TITLE);
    item.title = m_name;
    item.position = 0;
    return true;
}

} // namespace quil
