// Book navigation: the guide read from the book's head, the title and
// names, target resolution through the book's indexes, the index entries
// and markers that the trailing entries of text records place at a
// position, and the navigation tree. Everything read from the book is
// bounded by its record; damaged data makes a look-up fail, never stray.
#include "bookfile/book_file_reader.h"

#include "bookfile/annotation_store.h"
#include "bookfile/book_index_access.h"
#include "bookfile/book_navigation.h"
#include "bookfile/content_tokens.h"
#include "bookfile/oeb_link.h"
#include "bookfile/text_convert.h"
#include "core/base/byte_order.h"
#include "core/containers/sorted_index.h"
#include "core/files/file_utils.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "core/text/text_utils.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quil {

namespace {

constexpr int32_t INDEX_KINDS = 11;
// Tree record views the reader keeps.
enum : int { VIEW_TREE_FIRST = 0, VIEW_NODE, VIEW_STRING, VIEW_NODE_TABLE, VIEW_COUNT };
// Entries a single index trailing entry may name for one position.
constexpr size_t MAX_CANDIDATES = 1024;
constexpr uint32_t MAX_SUB_RANGE_VALUES = 1u << 20;

BookIndexAccess* g_index_access = nullptr;

const char16_t TITLE_TYPE[] = u"title";
const char16_t INFO_TEXT[] = u"eBook Info";

uint32_t name_length(const char* name)
{
    uint32_t n = 0;
    while (n < 32 && name[n])
        ++n;
    return n;
}

} // namespace

struct BookNavigation {
    struct View {
        PdbRecord* view = nullptr;
        int32_t record = -1;
    };
    std::vector<LinkTarget> guide;
    bool guide_read = false;
    BookDatabase* tables[INDEX_KINDS] = {};
    bool tried[INDEX_KINDS] = {};
    View views[VIEW_COUNT];
    std::vector<uint8_t> entry;
};

void set_book_index_access(BookIndexAccess* access)
{
    g_index_access = access;
}
BookIndexAccess* book_index_access()
{
    return g_index_access;
}

OebLink LinkTarget::to_link() const
{
    OebLink result;
    if (position == USE_REDIRECT) {
        result.link_kind = LINK_REDIRECT;
        result.text = link;
    } else if (position == USE_LINK) {
        result.link_kind = LINK_RELATIVE;
        result.text = link;
    } else {
        result.link_kind = LINK_POSITION;
        result.number_after_command = position;
    }
    return result;
}

// ---- state ------------------------------------------------------------------------

BookNavigation* BookFileReader::navigation()
{
    if (!m_navigation)
        m_navigation = new (std::nothrow) BookNavigation();
    return m_navigation;
}

void BookFileReader::release_navigation()
{
    BookNavigation* n = m_navigation;
    if (!n)
        return;
    m_navigation = nullptr;
    for (BookDatabase*& t : n->tables) {
        if (t && g_index_access)
            g_index_access->release_table(t);
        t = nullptr;
    }
    for (BookNavigation::View& v : n->views) {
        if (v.view && m_db)
            m_db->release_record(v.view, false);
    }
    delete n;
}

// ---- names, kinds and the guide -------------------------------------------------------

int32_t BookFileReader::content_kind()
{
    if (m_content_kind == 0 && !m_kind_known && m_db) {
        m_kind_known = true;
        std::unique_ptr<ContentTokenizer> scanner(make_content_tokenizer());
        if (scanner) {
            scanner->attach(this);
            scanner->rewind();
            int32_t kind = 1;
            for (;;) {
                int32_t token = scanner->next_token();
                if (token == TOKEN_END)
                    break;
                if (token == TOKEN_ELEMENT) {
                    kind = scanner->element(nullptr) == ELEMENT_HTML ? 2 : 1;
                    break;
                }
            }
            m_content_kind = kind;
        }
    }
    return m_content_kind;
}

int32_t BookFileReader::locale()
{
    if ((m_locale & 0x3FF) == 0) {
        BookNavigation* n = navigation();
        if (n && !n->guide_read)
            read_guide();
    }
    return m_locale;
}

void BookFileReader::read_guide()
{
    BookNavigation* n = navigation();
    if (!n || n->guide_read)
        return;
    n->guide_read = true;
    if (!m_db || content_kind() != 2)
        return;
    std::unique_ptr<ContentTokenizer> scanner(make_content_tokenizer());
    if (!scanner)
        return;
    scanner->attach(this);
    if (!scanner->rewind())
        return;
    bool want_title = m_full_name.is_empty();
    bool in_title = false;
    bool in_guide = false;
    bool language_next = false;
    SharedWString title;
    bool ok = true;
    auto add = [&](LinkTarget&& item) {
        try {
            n->guide.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    };
    while (ok) {
        int32_t token = scanner->next_token();
        if (token == TOKEN_END)
            break;
        if (token == TOKEN_ELEMENT) {
            bool end = false;
            uint16_t code = scanner->element(&end);
            if ((code == ELEMENT_BODY && !end) || (code == ELEMENT_HEAD && end))
                break;
            language_next = false;
            switch (code) {
            case ELEMENT_DC_TITLE:
                in_title = !end;
                break;
            case ELEMENT_DC_LANGUAGE:
                language_next = !end;
                break;
            case ELEMENT_GUIDE:
                in_guide = !end;
                break;
            case ELEMENT_REFERENCE: {
                if (end || !in_guide)
                    break;
                LinkTarget item;
                item.kind = 2;
                scanner->string_attribute(ATTRIBUTE_TITLE, item.title);
                scanner->string_attribute(ATTRIBUTE_TYPE, item.type);
                uint32_t position = 0;
                if (scanner->number_attribute(ATTRIBUTE_FILEPOS, position)
                    && position <= 0x7FFFFFFF)
                    item.position = int32_t(position);
                else if (scanner->string_attribute(ATTRIBUTE_HREF, item.link))
                    item.position = LinkTarget::USE_LINK;
                else if (scanner->string_attribute(ATTRIBUTE_ONCLICK, item.link))
                    item.position = LinkTarget::USE_REDIRECT;
                else
                    break; // nowhere to go
                add(std::move(item));
                break;
            }
            case ELEMENT_METADATA: {
                if (end)
                    break;
                LinkTarget item;
                uint32_t position = 0;
                if (!scanner->string_attribute(ATTRIBUTE_HREF, item.link)
                    || !scanner->number_attribute(ATTRIBUTE_FILEPOS, position)
                    || position > 0x7FFFFFFF)
                    break;
                item.kind = 2;
                item.type = SharedWString(INFO_TEXT);
                item.title = item.type;
                item.position = int32_t(position);
                add(std::move(item));
                break;
            }
            default:
                break;
            }
            continue;
        }
        if (token == TOKEN_TEXT || token == TOKEN_MORE_TEXT) {
            const SharedWString& text = scanner->token_text();
            if (language_next) {
                language_next = false;
                uint16_t id = language_id_from_tag(text.chars(), text.length());
                if (id && (m_locale & 0x3FF) == 0)
                    m_locale = id;
            }
            if (in_title && want_title && !title.append(text))
                ok = false;
        } else if (token == TOKEN_SPACE && in_title && want_title && !title.is_empty()) {
            if (!title.append_chars(u" ", 1))
                ok = false;
        }
    }
    if (!ok) {
        // A guide that cannot be held whole is not served in part.
        n->guide.clear();
        return;
    }
    if (want_title) {
        title.trim(false, true);
        if (!title.is_empty())
            m_full_name = title;
    }
}

int32_t BookFileReader::list_count(int32_t kind)
{
    if (kind == 2) {
        read_guide();
        return m_navigation ? int32_t(m_navigation->guide.size()) : 0;
    }
    if (kind == 3) {
        // Older books may find their title in the guide's head.
        if (m_file_version < 3)
            read_guide();
        return m_full_name.is_empty() ? 0 : 1;
    }
    if (kind == 4)
        return -1;
    return 0;
}

bool BookFileReader::list_item(uint32_t index, int32_t kind, LinkTarget& item)
{
    if (kind == 2) {
        read_guide();
        if (!m_navigation || index >= m_navigation->guide.size())
            return false;
        item = m_navigation->guide[index];
        return true;
    }
    if (kind != 3 || index != 0)
        return false;
    if (m_file_version < 3) {
        read_guide();
        if (m_full_name.is_empty())
            return false;
        item.kind = 3;
        item.type = SharedWString(TITLE_TYPE);
        item.title = m_full_name;
        return true;
    }
    if (m_full_name.is_empty()) {
        SharedWString database_name;
        SharedWString full;
        if (!m_db
            || read_book_title(m_db, nullptr, nullptr, nullptr, nullptr, &database_name, &full))
            return false;
        m_full_name = full;
    }
    item.title = m_full_name;
    return true;
}

bool BookFileReader::name(SharedWString& text)
{
    if (!m_db)
        return false;
    const char* bytes = m_db->name();
    return decode_with(
        reinterpret_cast<const uint8_t*>(bytes), name_length(bytes), CODEPAGE_WINDOWS_1252, text);
}

const char* BookFileReader::name_bytes(uint32_t* length)
{
    *length = 0;
    if (!m_db)
        return nullptr;
    const char* bytes = m_db->name();
    *length = name_length(bytes);
    return bytes;
}

bool BookFileReader::convert_text(SharedWString& text, const uint8_t* characters, uint32_t count)
{
    text.set_empty();
    if (count == 0)
        return true;
    if (!characters)
        return false;
    if (m_target_encoding == CODEPAGE_UTF16)
        return decode_text(characters, count, text);
    std::vector<char16_t> units;
    try {
        units.resize(size_t(count) * 2 + 8);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t n = 0;
    if (m_target_encoding == m_text_encoding) {
        // Same encoding: the bytes stand as they are, one unit each.
        for (uint32_t i = 0; i < count; ++i)
            units[n++] = characters[i];
    } else {
        std::vector<uint8_t> out;
        try {
            out.resize(units.size());
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!convert_text_block(m_text_encoding, m_target_encoding, true, characters, count,
                out.data(), uint32_t(out.size()), nullptr, &n)
            || n > out.size())
            return false;
        for (uint32_t i = 0; i < n; ++i)
            units[i] = out[i];
    }
    return text.append_chars(units.data(), n);
}

int32_t BookFileReader::position_status(uint32_t position)
{
    // An upper limit of -1 means none.
    if (m_upper_limit >= 0 && position > uint32_t(m_upper_limit))
        return 6;
    if (m_lower_limit > 0 && position < uint32_t(m_lower_limit))
        return 7;
    return 0;
}

// ---- indexes ------------------------------------------------------------------------

namespace {

int32_t record_base(uint16_t first_non_text)
{
    return first_non_text == NO_RECORD ? 0 : first_non_text;
}

} // namespace

BookDatabase* BookFileReader::lookup_table(int32_t kind)
{
    if (kind < 0 || kind >= INDEX_KINDS || !g_index_access || !m_db)
        return nullptr;
    BookNavigation* n = navigation();
    if (!n)
        return nullptr;
    if (!n->tried[kind]) {
        n->tried[kind] = true;
        uint16_t first = index_record(kind);
        if (first != NO_RECORD)
            n->tables[kind]
                = g_index_access->open_table(m_db, first, record_base(m_first_non_text));
    }
    return n->tables[kind];
}

int32_t BookFileReader::lookup_entry(
    int32_t kind, const char16_t* text, uint32_t length, BookDatabase** table)
{
    BookDatabase* t = lookup_table(kind);
    if (table)
        *table = t;
    if (!t || (!text && length))
        return -1;
    return g_index_access->find_entry(t, text, length);
}

BookDatabase* BookFileReader::open_index_by_kind(int32_t kind, int32_t* record)
{
    if (record)
        *record = NO_RECORD;
    uint16_t first = index_record(kind);
    if (first == NO_RECORD || !g_index_access || !m_db)
        return nullptr;
    BookDatabase* table = g_index_access->open_table(m_db, first, record_base(m_first_non_text));
    if (!table)
        return nullptr;
    if (kind == 0) {
        uint16_t second = index_record(6);
        if (second != NO_RECORD)
            g_index_access->attach_second(table, m_db, second);
    }
    if (record)
        *record = first;
    return table;
}

BookDatabase* BookFileReader::open_index_at(int32_t record)
{
    if (record < 0 || record >= NO_RECORD || !g_index_access || !m_db)
        return nullptr;
    return g_index_access->open_table(m_db, uint16_t(record), record_base(m_first_non_text));
}

BookDatabase* BookFileReader::open_entry_target(const SharedWString& text, int32_t mode)
{
    BookDatabase* directory = nullptr;
    int32_t entry = lookup_entry(7, text.chars(), text.length(), &directory);
    if (entry < 0)
        return nullptr;
    uint32_t value = 0;
    uint32_t found = g_index_access->tag_values(directory, entry, mode == 2 ? 2 : 1, &value, 1);
    if (found == 0 && mode == 0)
        found = g_index_access->tag_values(directory, entry, 2, &value, 1);
    if (found == 0)
        return nullptr;
    uint64_t record = uint64_t(value) + uint32_t(record_base(m_first_non_text));
    if (record >= NO_RECORD)
        return nullptr;
    BookDatabase* table = open_index_at(int32_t(record));
    if (!table || mode != 2)
        return table;
    uint32_t count = g_index_access->tag_values(directory, entry, 6, nullptr, 0);
    if (count >= 2 && count <= MAX_SUB_RANGE_VALUES) {
        std::vector<uint32_t> pairs;
        try {
            pairs.resize(count);
        } catch (const std::bad_alloc&) {
            return table;
        }
        count
            = std::min(count, g_index_access->tag_values(directory, entry, 6, pairs.data(), count));
        uint32_t base = uint32_t(record_base(m_first_non_text));
        for (uint32_t i = 0; i + 1 < count; i += 2)
            pairs[i] += base;
        g_index_access->set_sub_ranges(table, pairs.data(), count / 2);
    }
    return table;
}

bool BookFileReader::resolve_target(
    const char16_t* text, uint32_t length, int32_t kind, int32_t extra, LinkTarget& target)
{
    if (kind != 0 && kind != 4 && kind != 5 && kind != 7 && kind != 8)
        return DocumentSource::resolve_target(text, length, kind, extra, target);
    target.kind = kind;
    if (!text && length)
        return false;
    BookDatabase* table = nullptr;
    uint32_t v[2] = {0, 0};
    switch (kind) {
    case 0: {
        // An anchor name; "#name" names the same anchor.
        if (length && text[0] == u'#') {
            ++text;
            --length;
        }
        int32_t entry = lookup_entry(4, text, length, &table);
        if (entry < 0 || g_index_access->tag_values(table, entry, 1, v, 1) == 0)
            return false;
        target.position = int32_t(v[0]);
        return true;
    }
    case 4:
    case 5: {
        int32_t entry = lookup_entry(7, text, length, &table);
        if (!table)
            return false;
        if (entry < 0) {
            target.position = m_owner_value;
            return true;
        }
        if (g_index_access->tag_values(table, entry, kind == 4 ? 1 : 2, v, 1) == 0)
            return false;
        int32_t base = record_base(m_first_non_text);
        target.position = int32_t(v[0] + uint32_t(base));
        target.extra[0] = -1;
        if (extra != -1) {
            uint32_t count = g_index_access->tag_values(table, entry, 6, nullptr, 0);
            std::vector<uint32_t> pairs;
            if (count >= 2 && count <= MAX_SUB_RANGE_VALUES) {
                try {
                    pairs.resize(count);
                } catch (const std::bad_alloc&) {
                    return false;
                }
                count = std::min(
                    count, g_index_access->tag_values(table, entry, 6, pairs.data(), count));
                for (uint32_t i = 0; i + 1 < count; i += 2) {
                    if (int64_t(pairs[i]) == int64_t(extra) - base) {
                        target.extra[0] = int32_t(pairs[i + 1]);
                        break;
                    }
                }
            }
        }
        return true;
    }
    case 7: {
        // Keys of this index carry an opening brace.
        std::vector<char16_t> key;
        try {
            key.reserve(size_t(length) + 1);
            key.push_back(u'{');
            key.insert(key.end(), text, text + length);
        } catch (const std::bad_alloc&) {
            return false;
        }
        int32_t entry = lookup_entry(5, key.data(), uint32_t(key.size()), &table);
        if (entry < 0 || g_index_access->tag_values(table, entry, 8, v, 2) < 2)
            return false;
        target.position = int32_t(v[0]);
        target.extra[0] = int32_t(v[1]);
        uint32_t further = 0;
        target.extra[1]
            = g_index_access->tag_values(table, entry, 4, &further, 1) ? int32_t(further) : 0;
        return true;
    }
    default: { // 8
        int32_t entry = lookup_entry(8, text, length, &table);
        uint32_t section = 0;
        if (entry < 0 || g_index_access->tag_values(table, entry, 69, &section, 1) == 0)
            return false;
        uint32_t a = 0;
        uint32_t b = 0;
        target.extra[1] = int32_t(section);
        target.extra[2] = g_index_access->tag_values(table, entry, 5, &a, 1) ? int32_t(a) : 0;
        target.extra[3] = g_index_access->tag_values(table, entry, 70, &b, 1) ? int32_t(b) : 0;
        if (g_index_access->tag_values(table, entry, 101, v, 2) >= 2) {
            target.position = int32_t(v[0]);
            target.extra[0] = int32_t(v[1]);
            return true;
        }
        uint32_t start = 0;
        uint32_t end = 0;
        if (section >= 32 || !section_range(section, &start, &end) || end < start)
            return false;
        target.position = int32_t(start);
        target.extra[0] = int32_t(end - start);
        return true;
    }
    }
}

// ---- index entries at a position -----------------------------------------------------

const uint8_t* BookFileReader::trailing_entry(uint16_t record, uint32_t bit, uint32_t* length)
{
    *length = 0;
    BookNavigation* n = navigation();
    if (!n || !m_db || bit == 0 || bit >= 32 || !(m_trailing_flags & (1u << bit)))
        return nullptr;
    if (record == 0 || record > m_text_records)
        return nullptr;
    PdbRecord* view = m_db->get_record(record, false);
    if (!view)
        return nullptr;
    const uint8_t* data = view->data();
    uint32_t end = view->size();
    const uint8_t* result = nullptr;
    for (uint32_t b = 1; b < 32; ++b) {
        if (!(m_trailing_flags & (1u << b)))
            continue;
        // The entry's size integer, read backwards from its last byte.
        uint32_t size = 0;
        uint32_t used = 0;
        for (uint32_t shift = 0; used < 4 && used < end; shift += 7) {
            uint8_t byte = data[end - 1 - used];
            size |= uint32_t(byte & 0x7F) << shift;
            ++used;
            if (byte & 0x80)
                break;
        }
        if (size == 0 || size > end || size < used)
            break;
        if (b == bit) {
            try {
                n->entry.assign(data + end - size, data + end - used);
                result = n->entry.data();
                *length = size - used;
                if (!result)
                    result = reinterpret_cast<const uint8_t*>("");
            } catch (const std::bad_alloc&) {
                result = nullptr;
            }
            break;
        }
        end -= size;
    }
    m_db->release_record(view, false);
    return result;
}

int32_t BookFileReader::index_entry_at(uint32_t position, uint16_t header_record)
{
    if (!(m_trailing_flags & 0x02) || !g_index_access || header_record == NO_RECORD)
        return -1;
    uint16_t record = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    if (!map_position(position, &record, &start, &length))
        return -1;
    uint32_t size = 0;
    const uint8_t* p = trailing_entry(record, 1, &size);
    if (!p)
        return -1;
    const uint8_t* end = p + size;
    int64_t base = record_base(m_first_non_text);
    int64_t item_record = -1;
    int64_t entry = 0;
    std::vector<int32_t> candidates;
    while (p < end) {
        uint32_t f = 0;
        uint32_t used = read_varint_be(p, f, uint32_t(end - p));
        if (!used)
            break;
        p += used;
        if (f & 0x02) {
            uint32_t r = 0;
            used = read_varint_be(p, r, uint32_t(end - p));
            if (!used)
                break;
            p += used;
            item_record = int64_t(r) + base;
            entry = f >> 3;
        } else {
            int64_t step = f >> 4;
            entry += (f & 0x08) ? -step : step;
        }
        uint32_t count = 1;
        if (f & 0x04) {
            if (p >= end)
                break;
            count = *p++;
        }
        int64_t item_position = -1;
        if (f & 0x01) {
            uint32_t offset = 0;
            used = read_varint_be(p, offset, uint32_t(end - p));
            if (!used)
                break;
            p += used;
            item_position = int64_t(start) + offset;
        }
        // Items come in text order: one that starts past the position ends
        // the list.
        if (item_position > int64_t(position))
            break;
        if (item_record != header_record)
            continue;
        for (uint32_t k = 0; k < count && candidates.size() < MAX_CANDIDATES; ++k) {
            int64_t e = entry + k;
            if (e >= 0 && e <= 0x7FFFFFFF)
                candidates.push_back(int32_t(e));
        }
    }
    if (candidates.empty())
        return -1;
    // The table of that header record: a look-up table when one is open on
    // it, else a table of its own for this search.
    BookDatabase* table = nullptr;
    bool own = false;
    if (m_navigation) {
        for (int32_t kind = 0; kind < INDEX_KINDS && !table; ++kind) {
            if (m_navigation->tables[kind] && index_record(kind) == header_record)
                table = m_navigation->tables[kind];
        }
    }
    if (!table) {
        table = open_index_at(header_record);
        own = table != nullptr;
    }
    if (!table)
        return -1;
    int32_t answer = -1;
    for (int32_t e : candidates) {
        uint32_t v[2] = {0, 0};
        bool covers = false;
        if (g_index_access->tag_values(table, e, 1, v, 1)) {
            uint32_t span = 0;
            g_index_access->tag_values(table, e, 2, &span, 1);
            covers = position >= v[0] && uint64_t(position) < uint64_t(v[0]) + span;
        } else {
            for (uint8_t tag = 101; tag <= 108 && !covers; ++tag) {
                if (g_index_access->tag_values(table, e, tag, v, 2) >= 2)
                    covers = position >= v[0] && uint64_t(position) < uint64_t(v[0]) + v[1];
            }
        }
        if (covers) {
            answer = e;
            break;
        }
    }
    if (own)
        g_index_access->release_table(table);
    return answer;
}

SearchResultSet* BookFileReader::index_entries_at(uint32_t position, int32_t index)
{
    if (index < 0 || index >= NO_RECORD || !g_index_access)
        return nullptr;
    int32_t entry = index_entry_at(position, uint16_t(index));
    if (entry < 0)
        return nullptr;
    BookDatabase* table = open_index_at(index);
    if (!table)
        return nullptr;
    SearchResultSet* set = g_index_access->entry_set(table, entry);
    g_index_access->release_table(table);
    return set;
}

bool BookFileReader::index_entry_name_at(uint32_t position, SharedWString& name)
{
    uint16_t header = index_record(8);
    if (header == NO_RECORD)
        return false;
    int32_t entry = index_entry_at(position, header);
    BookDatabase* table = lookup_table(8);
    if (entry < 0 || !table)
        return false;
    return g_index_access->entry_key_text(table, entry, name);
}

// ---- markers ------------------------------------------------------------------------

namespace {

// Source units around positions, read through raw blocks of one section;
// holds at most one block at a time.
class UnitWindow {
public:
    UnitWindow(BookFileReader& reader, uint32_t section, uint32_t section_start, bool wide)
        : m_reader(reader)
        , m_section(section)
        , m_base(section_start)
        , m_wide(wide)
    {
    }
    ~UnitWindow() { drop(); }

    // -1 when the position has no text.
    int32_t at(int64_t position)
    {
        if (position < m_base)
            return -1;
        uint64_t offset = uint64_t(position) - m_base;
        if (!m_held || offset < m_block.start
            || offset >= uint64_t(m_block.start) + m_block.source_length) {
            drop();
            if (offset > 0xFFFFFFFFu
                || !m_reader.get_block(uint32_t(offset), &m_block, m_section, true))
                return -1;
            m_held = true;
        }
        uint32_t i = uint32_t(offset - m_block.start);
        if (i >= m_block.length)
            return -1;
        return m_wide ? read_be16(m_block.data + 2 * i) : m_block.data[i];
    }

private:
    void drop()
    {
        if (m_held)
            m_reader.release_block(m_block.id);
        m_held = false;
    }

    BookFileReader& m_reader;
    uint32_t m_section;
    uint32_t m_base;
    bool m_wide;
    TextBlock m_block;
    bool m_held = false;
};

// A marker moved onto the nearest element boundary.
uint32_t snap_to_element(UnitWindow& units, uint32_t position)
{
    if (units.at(position) == '<')
        return position;
    int64_t before = -1;
    for (int64_t i = 1; i <= 7 && int64_t(position) - i >= 0; ++i) {
        if (units.at(int64_t(position) - i) == '<') {
            before = int64_t(position) - i;
            break;
        }
    }
    int64_t after = -1;
    for (int64_t i = 0; i < 7; ++i) {
        int32_t c = units.at(int64_t(position) + i);
        if (c < 0)
            break;
        if (c == '>') {
            after = int64_t(position) + i;
            break;
        }
    }
    bool closing = (before >= 0 && units.at(before + 1) == '/')
        || (after >= 1 && units.at(after - 1) == '/');
    if (closing && after >= 0)
        return uint32_t(after + 1);
    if (before >= 0)
        return uint32_t(before);
    if (after >= 0)
        return uint32_t(after + 1);
    return position;
}

} // namespace

int32_t BookFileReader::find_marker(uint32_t from, uint32_t to, bool backwards)
{
    if (from >= to || !(m_trailing_flags & 0x04) || !m_db)
        return -1;
    // The section that holds the range's start.
    uint32_t section = 0;
    uint32_t s = 0;
    uint32_t e = 0;
    for (uint32_t k = 0;; ++k) {
        if (!section_range(k, &s, &e))
            return -1;
        if (from >= s && from < e) {
            section = k;
            break;
        }
        if (k + 1 >= m_section_count)
            return -1;
    }
    UnitWindow units(*this, section, s, m_text_encoding == CODEPAGE_UTF16);
    uint32_t position = backwards ? to - 1 : from;
    for (uint32_t visited = 0; visited <= m_text_records; ++visited) {
        uint16_t record = 0;
        uint32_t start = 0;
        uint32_t length = 0;
        if (!map_position(position, &record, &start, &length) || length == 0)
            return -1;
        uint32_t size = 0;
        const uint8_t* p = trailing_entry(record, 2, &size);
        int64_t best = -1;
        if (p) {
            std::vector<uint8_t> entry(p, p + size); // snapping reads blocks
            const uint8_t* q = entry.data();
            const uint8_t* end = q + entry.size();
            uint64_t at = start;
            while (q < end) {
                uint32_t distance = 0;
                uint32_t used = read_varint_be(q, distance, uint32_t(end - q));
                if (!used)
                    break;
                q += used;
                at += uint64_t(distance) * 8;
                if (at >= 0xFFFFFFFFu)
                    break;
                uint32_t marker = snap_to_element(units, uint32_t(at));
                if (marker < from || marker >= to)
                    continue;
                if (best < 0 || (backwards ? marker > best : marker < best))
                    best = marker;
            }
        }
        if (best >= 0)
            return int32_t(best);
        if (backwards) {
            if (start <= from || start == 0)
                return -1;
            position = start - 1;
        } else {
            uint64_t next = uint64_t(start) + length;
            if (next >= to || next > 0xFFFFFFFFu)
                return -1;
            position = uint32_t(next);
        }
    }
    return -1;
}

// ---- navigation tree --------------------------------------------------------------

namespace {

struct TreeView {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t u32(uint32_t at) const { return uint64_t(at) + 4 <= size ? read_be32(data + at) : 0; }
};

} // namespace

uint16_t BookTreeCursor::u16(uint32_t at) const
{
    return m_data && uint64_t(m_at) + at + 2 <= m_size ? read_be16(m_data + m_at + at) : 0;
}

uint32_t BookTreeCursor::u32(uint32_t at) const
{
    return m_data && uint64_t(m_at) + at + 4 <= m_size ? read_be32(m_data + m_at + at) : 0;
}

uint16_t BookTreeCursor::word() const
{
    return u16(0);
}

void BookTreeCursor::values(uint32_t* position, uint32_t* count, bool* flag) const
{
    if (position)
        *position = u32(4);
    if (count)
        *count = u16(2);
    if (flag)
        *flag = word() & TREE_FLAG;
}

uint32_t BookTreeCursor::offset() const
{
    return m_data ? u32(8) : TREE_NO_TEXT;
}

bool BookTreeCursor::text(SharedWString& text) const
{
    text.set_empty();
    if (!m_data || !m_reader)
        return false;
    uint32_t reference = u32(8);
    if (reference == TREE_NO_TEXT)
        return true;
    return m_reader->tree_text(reference, text);
}

bool BookTreeCursor::next()
{
    if (!m_data || m_remaining == 0)
        return false;
    uint32_t to = m_at + TREE_NODE_SIZE;
    if (has_children()) {
        // Past the children: the list must end after this node's head.
        uint32_t end = u16(14);
        if (end < to)
            return false;
        to = end;
    }
    if (uint64_t(to) + TREE_NODE_SIZE > m_size)
        return false;
    m_at = to;
    if (m_remaining > 0)
        --m_remaining;
    return true;
}

bool BookTreeCursor::enter()
{
    if (!m_data || !has_children())
        return false;
    uint32_t count = u16(12);
    uint32_t to = m_at + TREE_NODE_SIZE;
    if (count == 0 || uint64_t(to) + TREE_NODE_SIZE > m_size)
        return false;
    m_at = to;
    m_remaining = int32_t(count) - 1;
    return true;
}

bool BookFileReader::tree_text(uint32_t reference, SharedWString& text)
{
    BookNavigation* n = navigation();
    if (!n || !m_db)
        return false;
    TreeView first;
    {
        BookNavigation::View& v = n->views[VIEW_TREE_FIRST];
        if (!v.view)
            return false;
        first = {v.view->data(), v.view->size()};
    }
    uint32_t shift = first.u32(8);
    if (shift >= 32)
        return false;
    uint64_t record = uint64_t(m_tree[2]) + (reference >> shift);
    uint32_t at = shift ? reference & ((1u << shift) - 1) : 0;
    if (m_tree[2] == 0xFFFFFFFF || record >= m_db->record_count())
        return false;
    BookNavigation::View& v = n->views[VIEW_STRING];
    if (v.record != int32_t(record)) {
        if (v.view)
            m_db->release_record(v.view, false);
        v.view = m_db->get_record(uint16_t(record), false);
        v.record = v.view ? int32_t(record) : -1;
    }
    if (!v.view)
        return false;
    const uint8_t* data = v.view->data();
    uint32_t size = v.view->size();
    if (uint64_t(at) + 2 > size)
        return false;
    uint32_t length = read_be16(data + at);
    if (uint64_t(at) + 2 + length > size)
        return false;
    return convert_text(text, data + at + 2, length);
}

bool BookFileReader::tree_node_at(uint32_t position, BookTreeCursor* cursor, bool* changed,
    uint32_t previous_position, uint32_t* range)
{
    if (m_file_version < 4 || !m_db)
        return false;
    uint32_t first_record = m_tree[0];
    uint32_t records = m_tree[1];
    if (first_record == 0xFFFFFFFF || first_record == 0 || records == 0
        || uint64_t(first_record) + records > m_db->record_count())
        return false;
    BookNavigation* n = navigation();
    if (!n)
        return false;
    auto view_of = [&](int slot, uint32_t record) -> TreeView {
        BookNavigation::View& v = n->views[slot];
        if (v.record != int32_t(record)) {
            if (v.view)
                m_db->release_record(v.view, false);
            v.view = m_db->get_record(uint16_t(record), false);
            v.record = v.view ? int32_t(record) : -1;
        }
        return v.view ? TreeView {v.view->data(), v.view->size()} : TreeView {};
    };
    TreeView head = view_of(VIEW_TREE_FIRST, first_record);
    if (!head.data || head.size < 16)
        return false;
    uint32_t starts = head.u32(4);
    uint32_t shift = head.u32(8);
    if (shift >= 32 || uint64_t(starts) + 4ull * records > head.size)
        return false;
    // The tree record whose start is the last not above the position.
    auto record_start = [&](uint32_t i) { return read_be32(head.data + starts + 4 * i); };
    if (record_start(0) > position)
        return false;
    uint32_t lo = 0;
    uint32_t hi = records;
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (record_start(mid) <= position)
            lo = mid;
        else
            hi = mid;
    }
    TreeView table = lo == 0 ? head : view_of(VIEW_NODE_TABLE, first_record + lo);
    if (!table.data || table.size < 16)
        return false;
    uint64_t pairs_at = lo == 0 ? uint64_t(starts) + 4ull * records : table.u32(4);
    uint32_t pairs = table.u32(12);
    if (pairs == 0 || pairs_at + 8ull * pairs > table.size)
        return false;
    auto pair_start = [&](uint32_t i) { return read_be32(table.data + pairs_at + 8 * i); };
    if (pair_start(0) > position)
        return false;
    uint32_t a = 0;
    uint32_t b = pairs;
    while (b - a > 1) {
        uint32_t mid = a + (b - a) / 2;
        if (pair_start(mid) <= position)
            a = mid;
        else
            b = mid;
    }
    uint32_t node_start = pair_start(a);
    uint32_t node_end = 0;
    if (a + 1 < pairs)
        node_end = pair_start(a + 1);
    else if (lo + 1 < records)
        node_end = record_start(lo + 1);
    else
        node_end = text_length();
    uint32_t reference = read_be32(table.data + pairs_at + 8 * a + 4);
    uint64_t node_record = uint64_t(first_record) + (reference >> shift);
    uint32_t node_offset = shift ? reference & ((1u << shift) - 1) : 0;
    if (node_record >= uint64_t(first_record) + records)
        return false;
    // The node's record last: the table's view may be the one replaced.
    TreeView node = node_record == first_record ? head
        : node_record == first_record + lo      ? table
                                                : view_of(VIEW_NODE, uint32_t(node_record));
    if (!node.data || uint64_t(node_offset) + TREE_NODE_SIZE > node.size)
        return false;
    if (range) {
        range[0] = node_start;
        range[1] = node_end;
    }
    if (changed)
        *changed = previous_position < node_start || previous_position >= node_end;
    if (cursor)
        cursor->set(this, node.data, node.size, node_offset);
    return true;
}

// ---- header helpers -----------------------------------------------------------------

struct BookHeaderFields {
    int32_t version = 0;
    int32_t type = 0;
    int32_t encoding = CODEPAGE_WINDOWS_1252;
    uint16_t word12 = 0;
    int32_t language_pair = -1;
    SharedWString database_name;
    SharedWString full_name;
};

// Identifies record 0 as opening does and takes the fields the helpers
// hand out; true on failure.
struct BookHeaderReader {
    static bool read(RecordDatabase* database, BookHeaderFields& f)
    {
        if (!database)
            return true;
        PdbRecord* view = database->get_record(0, false);
        if (!view)
            return true;
        BookFileReader reader;
        uint32_t file_type = 0;
        uint32_t creator = 0;
        database->info(nullptr, nullptr, nullptr, &file_type, &creator);
        bool has_header = false;
        uint32_t header_length = 0;
        const uint8_t* d = view->data();
        uint32_t size = view->size();
        bool failed
            = reader.identify(d, size, file_type, creator, &has_header, &header_length) != BOOK_OK;
        if (!failed) {
            auto u32
                = [&](uint32_t at) { return uint64_t(at) + 4 <= size ? read_be32(d + at) : 0u; };
            auto low16 = [&](uint32_t at) {
                return uint64_t(at) + 4 <= size ? read_be16(d + at + 2) : uint16_t(NO_RECORD);
            };
            f.version = reader.m_file_version;
            f.type = reader.m_book_type;
            if (has_header)
                f.encoding = int32_t(u32(28));
            reader.m_text_encoding = f.encoding;
            f.word12 = size >= 14 ? read_be16(d + 12) : 0;
            if (f.version >= 3) {
                uint32_t offset = u32(84);
                uint32_t length = u32(88);
                if (offset != 0 && uint64_t(offset) + length <= size)
                    reader.decode_text(d + offset, length, f.full_name);
                if (low16(40) != NO_RECORD)
                    f.language_pair = (low16(96) & 0x3FF) << 8 | (low16(100) & 0x3FF);
            }
        }
        database->release_record(view, false);
        if (failed)
            return true;
        const char* bytes = database->name();
        BookFileReader::decode_with(reinterpret_cast<const uint8_t*>(bytes), name_length(bytes),
            CODEPAGE_WINDOWS_1252, f.database_name);
        if (f.full_name.is_empty())
            f.full_name = f.database_name;
        return false;
    }
};

bool read_book_summary(RecordDatabase* database, int32_t* version, int32_t* type, int32_t* encoding,
    SharedWString* name, uint16_t* word12)
{
    BookHeaderFields f;
    if (BookHeaderReader::read(database, f))
        return true;
    if (version)
        *version = f.version;
    if (type)
        *type = f.type;
    if (encoding)
        *encoding = f.encoding;
    if (name)
        *name = f.full_name;
    if (word12)
        *word12 = f.word12;
    return false;
}

bool read_book_title(RecordDatabase* database, int32_t* type, int32_t* encoding,
    int32_t* language_pair, uint16_t* word12, SharedWString* database_name,
    SharedWString* full_name)
{
    BookHeaderFields f;
    if (BookHeaderReader::read(database, f))
        return true;
    if (type)
        *type = f.type;
    if (encoding)
        *encoding = f.encoding;
    if (language_pair)
        *language_pair = f.language_pair;
    if (word12)
        *word12 = f.word12;
    if (database_name)
        *database_name = f.database_name;
    if (full_name)
        *full_name = f.full_name;
    return false;
}

bool delete_book_files(const String& path)
{
    if (path.is_empty() || !path_exists(path))
        return false;
    String annotation;
    bool has_annotation = !resolve_annotation_path(path, annotation);
    if (!delete_path(path))
        return false;
    if (has_annotation && path_exists(annotation))
        delete_path(annotation);
    return true;
}

} // namespace quil
