// The reader session as the shell's tests reach it (built alone: its names
// would meet the shell's in a group's unit).
#include "shell/tests/session_links.h"

#include "browser/reader_session.h"
#include "core/files/path_text.h"

namespace quil::test {

bool open_session_link(ReaderSession& session, const std::u16string& link)
{
    SessionEntry* entry = session.main_entry();
    return entry && entry->open_link(link);
}

bool session_holds_open(ReaderSession& session, const std::string& path)
{
    DocumentManager* documents = session.document_manager();
    return documents && documents->is_open(path_from_utf8(path), true);
}

std::vector<std::string> session_services_missing(ReaderSession& session)
{
    DocumentManager* documents = session.document_manager();
    if (!documents)
        return {"documents"};
    std::vector<std::string> missing;
    if (!documents->library())
        missing.push_back("library");
    if (!documents->reader_context())
        missing.push_back("book context");
    return missing;
}

} // namespace quil::test
