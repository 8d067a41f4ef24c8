// The reader session as the shell's tests reach it (built alone: its names
// would meet the shell's in a group's unit).
#include "shell/tests/session_links.h"

#include "browser/reader_session.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "readerctl/reader_controller.h"
#include "testsupport/dictionary/lookup_dictionary_fixture.h"

namespace quil::test {

// The session helpers start from one pointer the session gives, its main entry or its document
// manager, and test each pointer they go through before using it. A session without a window or
// documents so answers false, an empty text, -1 or the name of what is absent, and a test fails on
// that answer instead of crashing. The dictionary helper needs no session: it builds a book in
// memory and changes its language fields.
bool open_session_link(ReaderSession& session, const std::u16string& link)
{
    SessionEntry* entry = session.main_entry();
    return entry && entry->open_link(link).opened();
}

bool session_holds_open(ReaderSession& session, const std::string& path)
{
    DocumentManager* documents = session.document_manager();
    return documents && documents->is_open(path_from_utf8(path), true);
}

std::vector<std::string> session_services_missing(ReaderSession& session)
{
    DocumentManager* documents = session.document_manager();
    // The other two services are asked of the document manager itself, so without one only its own
    // name can be told.
    if (!documents)
        return {"documents"};
    std::vector<std::string> missing;
    if (!documents->library())
        missing.push_back("library");
    if (!documents->reader_context())
        missing.push_back("book context");
    return missing;
}

bool look_up_in_session(ReaderSession& session, const std::u16string& word)
{
    SessionEntry* entry = session.main_entry();
    // The cast gives null for a controller of another type too, so that case ends as false, just
    // as a missing entry does.
    auto* controller = entry ? dynamic_cast<ReaderController*>(entry->controller()) : nullptr;
    DictionaryLookups* lookups = controller ? controller->lookups() : nullptr;
    // The language passed here is the number english_dictionary_book writes into both language
    // fields of its book.
    return lookups && lookups->lookup(RC_LOOKUP, SharedWString(word.c_str()), 0x409);
}

std::u16string session_shown_link(ReaderSession& session)
{
    SessionEntry* entry = session.main_entry();
    if (!entry || !entry->frame() || !entry->frame()->document())
        return {};
    return utf16_of(SharedWString(entry->frame()->document()->link().text));
}

int commands_waiting(ReaderSession& session)
{
    SessionEntry* entry = session.main_entry();
    auto* controller = entry ? dynamic_cast<ReaderController*>(entry->controller()) : nullptr;
    // Zero means a controller with nothing queued, so the absence of one needs a number of its
    // own.
    return controller ? int(controller->pending_count()) : -1;
}

std::vector<uint8_t> english_dictionary_book(const std::string& title)
{
    Bytes book = lookup_dictionary(title);
    // The first record's place in the record list, then its input and
    // output languages, both English.
    constexpr size_t FIRST_RECORD = 78, INPUT_LANGUAGE = 96, OUTPUT_LANGUAGE = 100;
    EXPECT_GT(book.size(), FIRST_RECORD + 4);
    // The record list holds the header's offset in the file, high byte first. With a header at 200
    // the input language lies at 296 and the output language at 300.
    const size_t header = read_be32(&book[FIRST_RECORD]);
    EXPECT_GT(book.size(), header + OUTPUT_LANGUAGE + 4);
    write_u32_be(&book[header + INPUT_LANGUAGE], 0x0409);
    write_u32_be(&book[header + OUTPUT_LANGUAGE], 0x0409);
    return book;
}

} // namespace quil::test
