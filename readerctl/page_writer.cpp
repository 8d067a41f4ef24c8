// The page writer: text records filled in order, templates with their
// placeholders escaped for where they stand, link fixups resolved at the
// end, and the book header of record 0.
#include "readerctl/page_writer.h"

#include "bookfile/open_record_database.h"
#include "bookfile/pdb_format.h"
#include "core/base/byte_order.h"
#include "readerctl/page_escapes.h"

#include <cstring>
#include <new>
#include <string>

namespace quil {

namespace {

constexpr char16_t MARK[] = u"###";
constexpr uint32_t MARK_LENGTH = 3;
// Compared whole, marks included: a placeholder whose name only begins with HREF is filled as an
// ordinary value.
constexpr char16_t HREF[] = u"###HREF###";
constexpr uint32_t HREF_LENGTH = 10;
constexpr uint32_t NO_TITLE = 0xFFFFFFFF;
constexpr uint32_t FILE_VERSION = 3;
constexpr uint32_t MINIMUM_READER_VERSION = 4;

// The first "###" at or after from, or length when there is none.
uint32_t find_mark(const char16_t* text, uint32_t length, uint32_t from)
{
    // A text shorter than the mark never enters the loop and gives length, the same answer as no
    // mark.
    for (uint32_t i = from; i + MARK_LENGTH <= length; ++i)
        if (text[i] == u'#' && text[i + 1] == u'#' && text[i + 2] == u'#')
            return i;
    return length;
}

std::u16string decimal(uint32_t value)
{
    std::u16string digits;
    // The loop runs once even for 0, which gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

std::u16string signed_decimal(int32_t value)
{
    if (value >= 0)
        return decimal(uint32_t(value));
    // Widened to 64 bits before the sign is turned, as the lowest int32_t has no positive
    // counterpart in 32 bits.
    return u"-" + decimal(uint32_t(-(int64_t(value))));
}

} // namespace

PageWriter::PageWriter(PageStrings string_source, bool in_memory)
    : m_strings(string_source)
    , m_in_memory(in_memory)
{
}

PageWriter::~PageWriter()
{
    close();
}

// Only sets the flag. The database stays until finish or close drops it, and only open clears the
// flag again.
void PageWriter::fail()
{
    m_failed = true;
}

void PageWriter::close()
{
    // The record is released while its database still exists; after the reset below the pointer
    // would have no owner to go back to.
    if (m_record && m_database)
        m_database->release_record(m_record, false);
    m_record = nullptr;
    m_record_data = nullptr;
    m_record_used = 0;
    m_database.reset();
}

bool PageWriter::open(const String& path, uint32_t title_length)
{
    close();
    m_failed = false;
    m_records_full = 0;
    m_links.clear();
    // The limit is checked by dividing, so that 2 * title_length + HEADER_BYTES below can neither
    // overflow nor exceed the largest record.
    if (path.is_empty() || title_length > (PDB_MAX_RECORD_SIZE - HEADER_BYTES) / 2) {
        fail();
        return true;
    }
    const uint32_t creator = four_cc("QUIL");
    const uint32_t type = four_cc("BOOK");
    m_database = m_in_memory
        ? new_memory_database(creator, type)
        : open_record_database(path, OPEN_CREATE_READ_WRITE, creator, type, nullptr);
    // Record 0 is taken before any text record. write_at counts on it when it maps text positions
    // to records from 1 on.
    PdbRecord* header
        = m_database ? m_database->insert_record(0, 2 * title_length + HEADER_BYTES) : nullptr;
    if (!header) {
        close();
        fail();
        return true;
    }
    m_database->release_record(header, true);
    m_record = m_database->insert_record(1, RECORD_BYTES);
    if (!m_record) {
        close();
        fail();
        return true;
    }
    // A null pointer does not fail open; the first write finds it and fails there.
    m_record_data = m_record->writable_data(true);
    m_record_used = 0;
    return false;
}

// Moves on from a full record. position() is the same before and after: with one full record it is
// 0 * 2048 + 4096 / 2, then 1 * 2048 + 0. The count therefore rises only once the new record is
// usable.
bool PageWriter::new_text_record()
{
    m_database->release_record(m_record, true);
    m_record = m_database->insert_record(0xFFFF, RECORD_BYTES);
    m_record_data = m_record ? m_record->writable_data(true) : nullptr;
    m_record_used = 0;
    if (!m_record_data) {
        close();
        fail();
        return false;
    }
    ++m_records_full;
    return true;
}

void PageWriter::write(const char16_t* text, uint32_t count)
{
    if (m_failed)
        return;
    if (!m_database || !m_record_data) {
        fail();
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // A record is added only when more text follows a full one.
        if (m_record_used == RECORD_BYTES && !new_text_record())
            return;
        write_u16_be(m_record_data + m_record_used, text[i]);
        m_record_used += 2;
    }
}

void PageWriter::append_string(uint32_t id)
{
    const char16_t* text = m_strings ? m_strings(id) : nullptr;
    if (!text) {
        fail();
        return;
    }
    write(text, uint32_t(std::char_traits<char16_t>::length(text)));
}

void PageWriter::fill_string(uint32_t id, std::initializer_list<TemplateArgument> arguments)
{
    const char16_t* text = m_strings ? m_strings(id) : nullptr;
    if (!text) {
        fail();
        return;
    }
    fill_template(text, uint32_t(std::char_traits<char16_t>::length(text)), arguments);
}

// Placeholders are found as pairs of marks, and their names do not choose the argument, only their
// order does. In "Hello ###NAME###!" open is 6, close is 13 and the rest goes on at 16.
void PageWriter::fill_template(
    const char16_t* text, uint32_t length, std::initializer_list<TemplateArgument> arguments)
{
    if (!text || length == 0 || m_failed || arguments.size() > MAX_ARGUMENTS) {
        fail();
        return;
    }
    const TemplateArgument* next = arguments.begin();
    uint32_t rest = 0;
    for (;;) {
        const uint32_t open = find_mark(text, length, rest);
        const uint32_t close = open < length ? find_mark(text, length, open + MARK_LENGTH) : length;
        // No complete placeholder is left. The remaining text goes out as it is, a single unpaired
        // mark included. Left-over arguments then fail the page, except a number 0 without text,
        // which is_empty counts as used up.
        if (close >= length) {
            write(text + rest, length - rest);
            for (; next != arguments.end(); ++next)
                if (!next->is_empty())
                    fail();
            return;
        }
        write(text + rest, open - rest);
        // With too few arguments the placeholder gets the default one, no text and -1, so an
        // ordinary placeholder writes nothing and does not fail.
        const TemplateArgument argument = next != arguments.end() ? *next : TemplateArgument {};
        if (next != arguments.end())
            ++next;
        const uint32_t end = close + MARK_LENGTH;
        // The whole template goes along with the offset, since the place can only be told by
        // scanning from the template's start.
        write_placeholder(argument, text + open, end - open, text, open);
        if (m_failed)
            return;
        rest = end;
    }
}

void PageWriter::write_placeholder(const TemplateArgument& argument, const char16_t* name,
    uint32_t name_length, const char16_t* text, uint32_t at)
{
    if (name_length == HREF_LENGTH && std::memcmp(name, HREF, HREF_LENGTH * 2) == 0) {
        // The link is noted before the zeros are written, because position() must still be that of
        // the first digit.
        add_link(argument.number);
        static constexpr char16_t ZEROS[] = u"00000000";
        write(ZEROS, HREF_DIGITS);
        return;
    }
    const PlaceholderPlace place = placeholder_place(text, at);
    std::u16string value;
    if (argument.text) {
        switch (place) {
        case PlaceholderPlace::TEXT:
            append_escaped(value, argument.text, argument.length, EscapeKind::HTML_TEXT);
            break;
        case PlaceholderPlace::ATTRIBUTE:
            append_escaped(value, argument.text, argument.length, EscapeKind::HTML_ATTRIBUTE);
            break;
        case PlaceholderPlace::SCRIPT_STRING:
            // Its escape leaves no character that the attribute would take.
            append_escaped(value, argument.text, argument.length, EscapeKind::SCRIPT_STRING);
            break;
        // Only texts are refused here. A number takes the other branch and may stand in script
        // code or in a tag, being digits and at most a minus sign.
        case PlaceholderPlace::SCRIPT_CODE:
        case PlaceholderPlace::TAG:
            // A text there would become script code or markup: refused.
            fail();
            return;
        }
    } else if (argument.number != -1) {
        // -1 means no value, so the number -1 itself cannot be written through a placeholder.
        value = signed_decimal(argument.number);
    }
    write(value.data(), uint32_t(value.size()));
}

void PageWriter::add_link(int32_t id)
{
    const int32_t here = int32_t(position());
    // An anchor defined before its link waits in the list with a target and no placeholder. The
    // link completes that entry instead of adding one.
    for (uint32_t i = 0; i < m_links.count(); ++i) {
        LinkFixup& link = m_links[i];
        if (link.id == id && link.placeholder < 0 && link.target >= 0) {
            link.placeholder = here;
            return;
        }
    }
    if (m_links.append(LinkFixup {here, id, -1}) < 0)
        fail();
}

// Sets the target in every waiting link of this id, so several links may come before their one
// anchor. With no entry yet it leaves one for add_link to complete. A link 5 at 100 and its anchor
// at 3000 end as {100, 5, 3000}.
void PageWriter::define_anchor(int32_t id)
{
    if (m_failed)
        return;
    const int32_t here = int32_t(position());
    bool found = false;
    for (uint32_t i = 0; i < m_links.count(); ++i) {
        LinkFixup& link = m_links[i];
        if (link.id != id)
            continue;
        if (link.target >= 0) {
            fail(); // a second target for one link
            return;
        }
        link.target = here;
        found = true;
    }
    if (!found && m_links.append(LinkFixup {-1, id, here}) < 0)
        fail();
}

// Overwrites text already stored, one unit at a time, so the digits of a link may run across the
// border of two records. False when a unit lies outside the stored text.
bool PageWriter::write_at(uint32_t position, const char16_t* text, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = position + k;
        // Position 2050 is in record 2 at byte 4: 1 + 2050 / 2048 is 2, and the remainder 2 takes
        // two bytes a unit.
        const uint32_t index = 1 + at / RECORD_CHARS;
        const uint32_t offset = (at % RECORD_CHARS) * 2;
        uint32_t size = 0;
        // The index is tested before it is narrowed to 16 bits, where a larger one would wrap
        // round to another record.
        if (index > 0xFFFE || !m_database->record_size(uint16_t(index), &size) || offset + 2 > size)
            return false;
        PdbRecord* record = m_database->get_record(uint16_t(index), true);
        if (!record)
            return false;
        uint8_t unit[2];
        write_u16_be(unit, text[k]);
        record->write(offset, unit, 2);
        m_database->release_record(record, true);
    }
    return true;
}

bool PageWriter::finish(uint32_t type, int32_t encoding, int32_t unique_id, const char16_t* title,
    uint32_t title_length)
{
    if (!m_database || !m_record) {
        close();
        fail();
        return true;
    }
    // Asked before the release, after which the record must not be used. Clearing m_record below
    // keeps close from releasing it twice; m_record_used stays, as position() still gives the text
    // length for the header.
    const uint16_t last = m_record->index();
    m_database->release_record(m_record, true);
    m_record = nullptr;
    m_record_data = nullptr;
    // The last text record is cut to the bytes used.
    if (!m_database->resize_record(last, m_record_used))
        fail();
    for (uint32_t i = 0; i < m_links.count() && !m_failed; ++i) {
        const LinkFixup& link = m_links[i];
        // A link without a target keeps its eight zeros, and an anchor without a link has nothing
        // to fill in.
        if (link.placeholder < 0 || link.target < 0)
            continue;
        // Written against the right end of the zeros: target 4096 goes in four characters after
        // the placeholder's start and reads 00004096.
        const std::u16string digits = decimal(uint32_t(link.target));
        if (digits.size() > HREF_DIGITS
            || !write_at(uint32_t(link.placeholder) + HREF_DIGITS - uint32_t(digits.size()),
                digits.data(), uint32_t(digits.size())))
            fail();
    }
    if (!m_failed && !write_header(type, encoding, unique_id, title, title_length))
        fail();
    if (m_failed)
        close();
    return m_failed;
}

bool PageWriter::write_header(uint32_t type, int32_t encoding, int32_t unique_id,
    const char16_t* title, uint32_t title_length)
{
    const uint32_t text_length = position();
    // The last record, full or not, is not in m_records_full, hence the one added.
    const uint32_t text_records = m_records_full + 1;
    const uint32_t size = HEADER_BYTES + 2 * title_length;
    uint32_t reserved = 0;
    // The title may differ in length from the one open reserved for, so record 0 is resized to
    // fit. A title of 10 characters takes 244 + 20 bytes.
    if (text_records > 0xFFFF || !m_database->record_size(0, &reserved)
        || (reserved != size && !m_database->resize_record(0, size)))
        return false;
    // Zeroed on allocation, so header bytes not set below are written as 0.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]());
    if (!bytes)
        return false;
    uint8_t* h = bytes.get();
    write_u16_be(h + 0, 1); // no compression
    write_u32_be(h + 4, text_length);
    write_u16_be(h + 8, uint16_t(text_records));
    write_u16_be(h + 10, uint16_t(RECORD_CHARS));
    std::memcpy(h + 16, "QUIL", 4);
    write_u32_be(h + 20, HEADER_LENGTH);
    write_u32_be(h + 24, type);
    write_u32_be(h + 28, uint32_t(encoding));
    write_u32_be(h + 32, unique_id == -1 ? m_random.next() : uint32_t(unique_id));
    write_u32_be(h + 36, FILE_VERSION);
    std::memset(h + 40, 0xFF, 40);
    // The title follows directly after the header bytes, so its offset is HEADER_BYTES; its length
    // is given in bytes, not characters.
    write_u32_be(h + 84, title_length ? HEADER_BYTES : NO_TITLE);
    write_u32_be(h + 88, 2 * title_length);
    write_u32_be(h + 104, MINIMUM_READER_VERSION);
    for (uint32_t i = 0; i < title_length; ++i)
        write_u16_be(h + HEADER_BYTES + 2 * i, title[i]);
    PdbRecord* record = m_database->get_record(0, true);
    if (!record)
        return false;
    record->write(0, h, size);
    m_database->release_record(record, true);
    return true;
}

std::unique_ptr<RecordDatabase> PageWriter::take_database()
{
    // After a successful finish there is no current record. Taken earlier, the record is released
    // first. The writer is left without a database, so a later write fails until open is called
    // again.
    if (m_record && m_database)
        m_database->release_record(m_record, false);
    m_record = nullptr;
    m_record_data = nullptr;
    return std::move(m_database);
}

} // namespace quil
