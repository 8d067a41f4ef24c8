// Window records over a document source: found again by offset, loaded
// into free records first, given back when only their record refers to them.
#include "layout/buffered_source.h"

#include "core/text/code_page.h"
#include "core/text/string.h"

#include <cstring>
#include <new>

namespace quil {

bool holds_run_stop(const char16_t* chars, uint32_t count)
{
    // Every such character lies at U+1100 and above: one cheap pass, four
    // units at a time, finds whether a window holds any unit of U+1000 or
    // above at all.
    uint64_t any = 0;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t four = 0;
        std::memcpy(&four, chars + i, sizeof four);
        any |= four;
    }
    for (; i < count; ++i)
        any |= chars[i];
    if ((any & 0xF000F000F000F000u) == 0)
        return false;
    for (uint32_t k = 0; k < count; ++k)
        if (stops_a_run(chars[k]))
            return true;
    return false;
}

BufferedSource::BufferedSource()
    : m_pieces(2) // four records per page
{
}

BufferedSource::~BufferedSource()
{
    release_all();
}

void BufferedSource::attach(DocumentSource* source, uint32_t mode)
{
    if (source != m_source)
        release_all();
    m_source = source;
    m_mode = mode;
}

uint32_t BufferedSource::mapped_offset(const BufferPiece& piece, uint32_t character_index) const
{
    return piece.start_offset + m_source->to_source_offset(piece.block, character_index);
}

uint32_t BufferedSource::mapped_char(const BufferPiece& piece, uint32_t offset) const
{
    return m_source->to_target_offset(piece.block, offset - piece.start_offset);
}

namespace {

// The window's bytes in UTF-16, one character per byte; false when memory
// runs out or the code page cannot be read.
bool widen_window(const TextBlock& block, int32_t code_page, std::vector<char16_t>& out)
{
    try {
        out.resize(block.length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t size = block.length * 2;
    return !decode_to_wide(block.data, block.length, code_page, out.data(), size)
        && size == block.length * 2;
}

} // namespace

bool BufferedSource::load_piece(uint32_t offset, BufferPiece& piece)
{
    if (!m_source)
        return false;
    const int32_t code_page = m_source->target_encoding();
    const bool wide = code_page == CODEPAGE_UTF16;
    if (!wide && unit_kind_for_code_page(resolve_code_page(code_page)) != UNIT_BYTE)
        return false;
    TextBlock block;
    if (!m_source->get_block(offset, &block, m_mode, false))
        return false;
    // A window must hold characters and cover the offset asked for; any
    // other answer would leave a reader without progress.
    if (!block.data || block.length == 0 || offset < block.start
        || offset - block.start >= block.source_length
        || (!wide && !widen_window(block, code_page, piece.widened))) {
        m_source->release_block(block.id);
        piece.widened.clear();
        return false;
    }
    piece.start_offset = block.start;
    piece.characters = wide ? reinterpret_cast<const char16_t*>(block.data) : piece.widened.data();
    piece.character_count = block.length;
    piece.source_handle = block.id;
    piece.character_base = 0;
    piece.covered_length = block.source_length;
    piece.source_word = block.raw;
    piece.piece_id = block.id;
    piece.block = block;
    piece.identity = block.length == block.source_length
        && m_source->to_source_offset(block, block.length) == block.length;
    piece.narrow = !holds_run_stop(piece.characters, piece.character_count);
    return true;
}

void BufferedSource::release_piece(BufferPiece& piece)
{
    if (piece.is_free())
        return;
    piece.text.release();
    piece.characters = nullptr;
    piece.character_count = 0;
    piece.widened.clear();
    if (m_source)
        m_source->release_block(piece.piece_id);
    --m_loaded;
}

bool BufferedSource::load(uint32_t offset, BufferPiece*& piece, uint32_t& character_index)
{
    // Reading on asks for an offset past every window loaded so far, which
    // no record can hold: the records are searched only for offsets before
    // that, and the search stops once every loaded window has been seen and
    // a free record is at hand. A long token over many small windows holds
    // them all, and reading on must not pass over all of them each time.
    BufferPiece* free = nullptr;
    if (offset < m_loaded_end) {
        uint32_t seen = 0;
        for (uint32_t i = 0; i < m_pieces.count() && (seen < m_loaded || !free); ++i) {
            BufferPiece* p = m_pieces.at(i);
            if (p->is_free()) {
                if (!free)
                    free = p;
                continue;
            }
            ++seen;
            if (offset >= p->start_offset && offset - p->start_offset < p->covered_length) {
                piece = p;
                character_index = offset_to_char(*p, offset) - offset_to_char(*p, p->start_offset);
                return true;
            }
        }
    } else if (m_loaded < m_pieces.count()) {
        for (uint32_t i = 0; i < m_pieces.count() && !free; ++i)
            if (m_pieces.at(i)->is_free())
                free = m_pieces.at(i);
    }
    if (!free) {
        free = m_pieces.append_new();
        if (!free)
            return false;
    }
    if (!load_piece(offset, *free)) {
        free->characters = nullptr;
        return false;
    }
    ++m_loaded;
    if (free->end_offset() > m_loaded_end)
        m_loaded_end = free->end_offset();
    if (!free->text.attach_external(free->characters, free->character_count)) {
        release_piece(*free);
        return false;
    }
    piece = free;
    character_index = offset_to_char(*free, offset) - offset_to_char(*free, free->start_offset);
    return true;
}

void BufferedSource::release_idle_buffers(const BufferPiece* except)
{
    release_idle_buffers(except, [](const BufferPiece*) { return false; });
}

void BufferedSource::release_all()
{
    for (uint32_t i = 0; i < m_pieces.count(); ++i)
        release_piece(*m_pieces.at(i));
    m_pieces.clear();
    m_loaded_end = 0;
}

} // namespace quil
