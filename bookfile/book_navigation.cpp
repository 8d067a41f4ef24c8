// Book navigation: the reader's navigation state, the guide and title read
// from the book's head, the content kind and locale, the names and the text
// conversion the page engine asks the reader for. The index look-ups, the
// trailing entries at a position, the tree and the header helpers are
// pieces of their own beside this one.
#include "bookfile/book_file_reader.h"

#include "bookfile/book_index_access.h"
#include "bookfile/book_navigation_state.h"
#include "bookfile/book_summary.h"
#include "bookfile/content_tokens.h"
#include "bookfile/oeb_link.h"
#include "bookfile/text_convert.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "core/text/text_utils.h"

#include <memory>
#include <new>
#include <vector>

namespace quil {

namespace {

// Creates the navigation state on first use and fills it with one pass over the head of the
// markup. That pass, read_guide, serves list_count, list_item and locale alike: it leaves its
// findings in the guide list, m_full_name and m_locale, and guide_read keeps it from running
// twice. release_navigation has to run while the database and the index access are still present,
// since tables and record views are given back through them.
const char16_t TITLE_TYPE[] = u"title";
const char16_t INFO_TEXT[] = u"eBook Info";

} // namespace

OebLink LinkTarget::to_link() const
{
    // Two values of position are markers saying that the link text is the destination; any other
    // value is itself the destination and travels in extra.
    OebLink result;
    if (position == USE_REDIRECT) {
        result.kind = LINK_REDIRECT;
        result.text = link;
    } else if (position == USE_LINK) {
        result.kind = LINK_FILE;
        result.text = link;
    } else {
        result.kind = LINK_POSITION;
        result.extra = uint32_t(position);
    }
    return result;
}

// ---- state ------------------------------------------------------------------------

BookNavigation* BookFileReader::navigation()
{
    // A failed allocation gives null instead of throwing, and the next call tries again; callers
    // therefore test the result.
    if (!m_navigation)
        m_navigation = new (std::nothrow) BookNavigation();
    return m_navigation;
}

void BookFileReader::release_navigation()
{
    BookNavigation* n = m_navigation;
    if (!n)
        return;
    // Detached before anything is given back, so that a call to navigation() in the meantime would
    // build a new state and not meet a half-emptied one.
    m_navigation = nullptr;
    BookIndexAccess* access = book_index_access();
    // Deleting the state would not drop these holds: the tables are plain pointers that must go
    // back through the access.
    for (BookDatabase*& t : n->tables) {
        if (t && access)
            access->release_table(t);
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
    // A plain-text document is markup when its text begins as markup; one
    // that only mentions a tag further on is text, and the test reads no
    // more than the head of the book.
    if (m_content_kind == SOURCE_PLAIN_TEXT && !m_kind_known && m_db) {
        // Set before the test, which is handed this reader: a call back into content_kind then
        // returns at once and does not start the test again.
        m_kind_known = true;
        m_content_kind = text_begins_as_markup(*this) ? SOURCE_MARKUP : SOURCE_TEXT;
    }
    return m_content_kind;
}

int32_t BookFileReader::locale()
{
    // The low ten bits of a Windows language identifier are the primary language. 0x0409 gives 9,
    // so the head is not read; a value with region bits alone counts as no language.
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
    // Marked before the work begins, so a failed pass is not repeated and a nested request returns
    // at once.
    n->guide_read = true;
    if (!m_db || content_kind() != SOURCE_MARKUP)
        return;
    std::unique_ptr<ContentTokenizer> scanner(make_content_tokenizer());
    if (!scanner)
        return;
    scanner->attach(this);
    if (!scanner->rewind())
        return;
    // A name already known wins over the title in the head, whose text is then skipped; the guide
    // and language are still collected.
    bool want_title = m_full_name.is_empty();
    bool in_title = false;
    bool in_guide = false;
    bool language_next = false;
    SharedWString title;
    bool ok = true;
    // An allocation failure is turned into ok = false, which ends the loop and leads to the
    // clearing below.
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
            // The pass ends where the head closes or the body opens, so the text of the book is
            // not scanned for a guide.
            if ((code == ELEMENT_BODY && !end) || (code == ELEMENT_HEAD && end))
                break;
            // Any further element cancels the wait for a language, so that text from another
            // element is not taken for a language tag.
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
                // A file position is preferred to an href, and an href to an onclick. A position
                // above 0x7FFFFFFF does not fit the signed field and is treated as absent.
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
                // Both attributes are required: the position comes from filepos, while the href is
                // merely kept in link.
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
                // One text token is tried after the tag, whether or not it names a language.
                language_next = false;
                uint16_t id = language_id_from_tag(text.chars(), text.length());
                // A language the reader already has is not overridden by the head.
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
        // The collected title is dropped as well, but a language already stored stays. As
        // guide_read remains set, later calls see an empty guide.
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
        // The state can still be null here if its allocation failed; that counts as an empty
        // guide.
        return m_navigation ? int32_t(m_navigation->guide.size()) : 0;
    }
    if (kind == 3) {
        // Older books may find their title in the guide's head.
        if (m_file_version < 3)
            read_guide();
        return m_full_name.is_empty() ? 0 : 1;
    }
    // The -1 sets this kind apart from the kinds that simply have no items, which give 0.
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
        // A non-zero result means failure. On success the name is kept in m_full_name, so the next
        // request skips the read.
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
    // The bytes belong to the database and need not end in a zero, so they must be used together
    // with the length.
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
    // For a UTF-16 target the text is truly decoded. For other targets each unit of the result
    // carries one byte of the target encoding.
    if (m_target_encoding == CODEPAGE_UTF16)
        return decode_text(characters, count, text);
    std::vector<char16_t> units;
    try {
        // Allows the conversion to double the byte count, with a little to spare: 10 bytes get
        // room for 28.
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
        // The reported count is checked as well, because the loop below reads that many bytes from
        // out.
        if (!convert_text_block(m_text_encoding, m_target_encoding, true, characters, count,
                out.data(), uint32_t(out.size()), nullptr, &n)
            || n > out.size())
            return false;
        for (uint32_t i = 0; i < n; ++i)
            units[i] = out[i];
    }
    return text.append_chars(units.data(), n);
}

// Both limits are inclusive: with 100 and 200, position 99 gives 7, 100 and 200 give 0, and 201
// gives 6. An upper limit of 0 is a real limit, whereas a lower one of 0 or less is none.
int32_t BookFileReader::position_status(uint32_t position)
{
    // An upper limit of -1 means none.
    if (m_upper_limit >= 0 && position > uint32_t(m_upper_limit))
        return 6;
    if (m_lower_limit > 0 && position < uint32_t(m_lower_limit))
        return 7;
    return 0;
}

} // namespace quil
