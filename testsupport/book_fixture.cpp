// Test-side writer of Palm databases and e-books: the container, books and
// PalmDoc documents.
#include "testsupport/book_fixture.h"

#include "core/base/byte_order.h"
#include "core/text/string.h"

#include <algorithm>
#include <cstring>

namespace quil::test {

// Turns a book's description and text into the bytes of a Palm database. BookBuilder::image puts
// record 0 first, then the text records, the Huffman records if there are any, and a closing
// record; build then lays out the header, the record table and the data. Each text record is cut,
// compressed and given its trailing entries separately. Record 0 and image both rely on
// text_records for the count, so the two must keep agreeing. palmdoc_document makes the simpler
// kind without BookBuilder.
Bytes PdbImage::build() const
{
    uint32_t n = uint32_t(records.size());
    // A 78-byte header, eight bytes a record and two spare bytes: with three records the data
    // starts at 104.
    Bytes out(78 + 8 * n + 2, 0);
    std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 32));
    std::memcpy(&out[60], type.data(), 4);
    std::memcpy(&out[64], creator.data(), 4);
    write_u32_be(&out[68], seed);
    write_u16_be(&out[76], uint16_t(n));
    uint32_t offset = uint32_t(out.size());
    for (uint32_t i = 0; i < n; ++i) {
        write_u32_be(&out[78 + 8 * i], offset);
        // Records without an id of their own are numbered from 1. Only the low 24 bits are stored,
        // and the byte before them stays zero.
        uint32_t id = i < ids.size() ? ids[i] : i + 1;
        out[78 + 8 * i + 5] = uint8_t(id >> 16);
        out[78 + 8 * i + 6] = uint8_t(id >> 8);
        out[78 + 8 * i + 7] = uint8_t(id);
        offset += uint32_t(records[i].size());
    }
    for (const Bytes& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

Bytes palmdoc_compress(const Bytes& in)
{
    // The longest back-reference (at most 10 bytes, the nearest of equal
    // length) within 2,047 bytes. Only a reference of three bytes or more is
    // written, so only earlier places that start with the same three bytes
    // (a chain per hash of them, nearest first) are compared.
    constexpr size_t WINDOW = 2047;
    constexpr size_t LONGEST = 10;
    constexpr uint32_t NONE = UINT32_MAX;
    const uint8_t* const data = in.data();
    const size_t size = in.size();
    std::vector<uint32_t> head(1u << 16, NONE);
    std::vector<uint32_t> earlier(size, NONE);
    // Reads three bytes, so callers must make sure that at + 2 is inside the input. Different
    // triples can share a hash, hence the byte comparison later.
    auto hash_at = [data](size_t at) {
        return (uint32_t(data[at]) << 8 ^ uint32_t(data[at + 1]) << 4 ^ data[at + 2]) & 0xFFFF;
    };
    size_t chained = 0; // places before this one are in the chains
    // Called with the current place as end, so a place never finds itself. Places skipped by a
    // reference are added on the next call.
    auto chain_up_to = [&](size_t end) {
        for (; chained < end && chained + 2 < size; ++chained) {
            const uint32_t h = hash_at(chained);
            earlier[chained] = head[h];
            head[h] = uint32_t(chained);
        }
    };
    Bytes out;
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        chain_up_to(i);
        size_t best_len = 0, best_dist = 0;
        if (i + 2 < size) {
            const size_t most = std::min(LONGEST, size - i);
            // Distances only grow along a chain, so the first place outside the window ends the
            // search.
            for (uint32_t at = head[hash_at(i)]; at != NONE && i - at <= WINDOW; at = earlier[at]) {
                size_t l = 0;
                while (l < most && data[at + l] == data[i + l])
                    ++l;
                // Strictly longer, so the nearest of equal matches stays.
                if (l > best_len) {
                    best_len = l;
                    best_dist = i - at;
                    if (l == most)
                        break;
                }
            }
        }
        if (best_len >= 3) {
            // Eleven bits of distance and three of length less 3: distance 5 and length 4 give
            // 0x8029. The first byte stays within 0x80 to 0xBF.
            uint32_t pair = 0x8000 | uint32_t(best_dist) << 3 | uint32_t(best_len - 3);
            out.push_back(uint8_t(pair >> 8));
            out.push_back(uint8_t(pair));
            i += best_len;
        } else if (data[i] == ' ' && i + 1 < size && data[i + 1] >= 0x40 && data[i + 1] < 0x80) {
            // A space and the character after it share one byte: a space and 'a' (0x61) become
            // 0xE1. These bytes start at 0xC0, clear of the references.
            out.push_back(uint8_t(data[i + 1] ^ 0x80));
            i += 2;
        } else if (data[i] == 0 || (data[i] >= 9 && data[i] < 0x80)) {
            out.push_back(data[i++]);
        } else {
            // Bytes 1 to 8 and those from 0x80 have other meanings in the output, so up to eight
            // of them follow a count. The branches above leave only such bytes, so n is at least 1
            // and the loop moves on.
            size_t n = 0;
            while (n < 8 && i + n < size
                && (data[i + n] >= 0x80 || (data[i + n] >= 1 && data[i + n] <= 8)))
                ++n;
            out.push_back(uint8_t(n));
            out.insert(out.end(), data + i, data + i + n);
            i += n;
        }
    }
    return out;
}

// Seven bits a byte, highest group first, with 0x80 marking the first byte so that a reader coming
// from the end knows where to stop: 300 becomes 0x82 0x2C.
Bytes trailing_size(uint32_t value)
{
    Bytes groups;
    do {
        groups.insert(groups.begin(), uint8_t(value & 0x7F));
        value >>= 7;
    } while (value);
    groups[0] |= 0x80;
    return groups;
}

Bytes trailing_entry(const Bytes& payload)
{
    uint32_t size = uint32_t(payload.size()) + 1;
    // The size counts its own bytes, so it is corrected until it fits: a payload of 127 bytes
    // first tries 128, needs two size bytes and settles at 129.
    while (trailing_size(size).size() + payload.size() != size)
        size = uint32_t(payload.size() + trailing_size(size).size());
    Bytes e = payload;
    Bytes s = trailing_size(size);
    e.insert(e.end(), s.begin(), s.end());
    return e;
}

Bytes BookBuilder::record0() const
{
    uint32_t hl = spec.header_length;
    if (hl == 0)
        hl = spec.version >= 6 ? 232 : spec.version >= 4 ? 208 : 116;
    // At least 132 bytes, so that the fixed fields up to offset 128 fit however short the header
    // is.
    Bytes r(std::max<uint32_t>(16 + hl, 132), 0);
    write_u16_be(&r[0], uint16_t(spec.compression));
    write_u32_be(&r[4], uint32_t(text.size()));
    write_u16_be(&r[8], uint16_t(text_records()));
    write_u16_be(&r[10], uint16_t(spec.record_size));
    write_u16_be(&r[12], spec.word12);
    std::memcpy(&r[16], "QUIL", 4);
    write_u32_be(&r[20], hl);
    write_u32_be(&r[24], spec.book_type);
    write_u32_be(&r[28], spec.encoding);
    write_u32_be(&r[32], 0x01020304);
    write_u32_be(&r[36], spec.version);
    for (uint32_t off = 40; off <= 80; off += 4)
        write_u32_be(&r[off], 0xFFFFFFFF);
    write_u32_be(&r[108], 0xFFFFFFFF);
    if (huff) {
        // Record 0 comes before the text, so with three text records the Huffman record is number
        // 4. The count below adds that record to the dictionary records.
        write_u32_be(&r[112], text_records() + 1);
        write_u32_be(&r[116], 1 + uint32_t(huff->cdic_records().size()));
    }
    write_u32_be(&r[120], 0xFFFFFFFF);
    if (r.size() >= 244)
        write_u32_be(&r[240], spec.trailing_flags);
    if (r.size() >= 168)
        write_u32_be(&r[164], 0xFFFFFFFF);
    if (!spec.metadata.empty()) {
        write_u32_be(&r[128], 0x40);
        Bytes block(12, 0);
        std::memcpy(block.data(), "EXTH", 4);
        for (auto& [type, value] : spec.metadata) {
            uint8_t head[8];
            write_u32_be(head, type);
            // An item's length includes its eight-byte head: a value of 5 bytes is stored as 13.
            write_u32_be(head + 4, uint32_t(value.size() + 8));
            block.insert(block.end(), head, head + 8);
            block.insert(block.end(), value.begin(), value.end());
        }
        // Taken before the padding, which is therefore not part of the block's length.
        write_u32_be(&block[4], uint32_t(block.size()));
        write_u32_be(&block[8], uint32_t(spec.metadata.size()));
        r.insert(r.end(), block.begin(), block.end());
        while (r.size() % 4)
            r.push_back(0);
    }
    // The name goes wherever the record ends by now, so this must come after the metadata. The two
    // zero bytes behind the name are not counted in its length.
    write_u32_be(&r[84], uint32_t(r.size()));
    write_u32_be(&r[88], uint32_t(spec.full_name.size()));
    r.insert(r.end(), spec.full_name.begin(), spec.full_name.end());
    r.push_back(0);
    r.push_back(0);
    return r;
}

uint32_t BookBuilder::text_records() const
{
    // Rounded up: 10,000 bytes in records of 4,096 make 3, and an empty text makes none. The
    // record size must not be zero.
    return uint32_t((text.size() + spec.record_size - 1) / spec.record_size);
}

Bytes BookBuilder::compress(const Bytes& piece) const
{
    if (spec.compression == 2)
        return palmdoc_compress(piece);
    // This compression needs huff to be set; values other than this and 2 store the piece as it
    // is.
    if (spec.compression == 17480) {
        std::vector<uint32_t> symbols;
        // Entry numbers of the byte entries follow the four phrases.
        for (uint8_t c : piece)
            symbols.push_back(4 + c);
        return huff->encode(symbols);
    }
    return piece;
}

Bytes BookBuilder::text_record(uint32_t k) const
{
    size_t start = size_t(k) * spec.record_size;
    size_t end = std::min(text.size(), start + spec.record_size);
    Bytes piece(text.begin() + start, text.begin() + end);
    Bytes rec = compress(piece);
    // Pieces are cut at fixed byte offsets, so a character may straddle two records. Its remaining
    // bytes are added uncompressed with their count, and the next record still starts with them.
    if (spec.encoding == CODEPAGE_UTF8) {
        // The continuation bytes that complete the last character.
        size_t c = 0;
        while (end + c < text.size() && (uint8_t(text[end + c]) & 0xC0) == 0x80)
            ++c;
        rec.insert(rec.end(), text.begin() + end, text.begin() + end + c);
        rec.push_back(uint8_t(c));
    }
    // Entries stack from the end: the lowest flagged bit is last.
    for (uint32_t bit = 31; bit >= 1; --bit) {
        if (!(spec.trailing_flags & (1u << bit)))
            continue;
        Bytes payload;
        // The last payload given for a bit wins; a flagged bit without one gets an entry of the
        // single byte 0x81.
        for (auto& [b, p] : trailing_payloads)
            if (b == bit)
                payload = p;
        Bytes e = trailing_entry(payload);
        rec.insert(rec.end(), e.begin(), e.end());
    }
    return rec;
}

PdbImage BookBuilder::image() const
{
    PdbImage img;
    img.name = "Fixture_Book";
    img.records.push_back(record0());
    for (uint32_t k = 0; k < text_records(); ++k)
        img.records.push_back(text_record(k));
    if (huff) {
        img.records.push_back(huff->huff_record());
        for (auto& c : huff->cdic_records())
            img.records.push_back(c);
    }
    img.records.push_back(bytes("image-or-index"));
    return img;
}

PdbImage palmdoc_document(const std::string& text, bool compressed, uint32_t record_size)
{
    PdbImage img;
    img.name = "palmdoc";
    img.type = "TEXt";
    img.creator = "REAd";
    uint32_t n = uint32_t((text.size() + record_size - 1) / record_size);
    Bytes r0(16, 0);
    write_u16_be(&r0[0], compressed ? 2 : 1);
    write_u32_be(&r0[4], uint32_t(text.size()));
    write_u16_be(&r0[8], uint16_t(n));
    write_u16_be(&r0[10], uint16_t(record_size));
    img.records.push_back(r0);
    // Each piece is compressed alone, so no back-reference reaches into another record.
    for (uint32_t k = 0; k < n; ++k) {
        size_t start = size_t(k) * record_size;
        Bytes piece(
            text.begin() + start, text.begin() + std::min(text.size(), start + record_size));
        img.records.push_back(compressed ? palmdoc_compress(piece) : piece);
    }
    return img;
}

std::string long_book_markup(const std::string& word, size_t bytes)
{
    std::string text = "<html><body>";
    text.reserve(bytes + 256);
    // Whole paragraphs are added until the size is reached, so the result runs past it; the number
    // k makes each paragraph different.
    for (int k = 0; text.size() < bytes; ++k)
        text += "<p>" + word + " paragraph " + std::to_string(k)
            + " of the book runs over a few lines of <b>text</b> so that a page holds a "
              "dozen of them, with <i>some</i> inline styles along the way.</p>";
    return text + "</body></html>";
}

} // namespace quil::test
