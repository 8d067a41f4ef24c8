// Fuzz target for the document manager and its factory: arbitrary link
// texts, as a book's page gives them, opened over a fixture library folder
// (a book, an HTML page, a text file, a sound, an object database, a
// folder), with the part each one names located and read. Nothing may
// crash or hang, and no document may stand for a file outside the folder.
//
// Input: texts separated by line feeds (at most eight). Each byte is one
// UTF-16 unit, except that 0xFF takes the next two bytes (low first) as one
// unit. Every text is resolved against the book's link; odd ones open as
// documents, even ones are located as parts.
#include "browser/document_manager.h"
#include "core/files/path_text.h"
#include "database/object_database.h"
#include "fuzz/fuzz_text_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quil;

namespace {

constexpr uint32_t MAX_TEXTS = 8;

// The library by title: one book.
class OneBook : public BookTitleLibrary {
public:
    std::string path;
    bool book_path_by_title(const SharedWString& title, String& out) override
    {
        if (title.length() != 4 || title.compare_chars(u"Book", 4, false) != 0)
            return false;
        out = path_from_utf8(path);
        return true;
    }
};

struct Library {
    std::string folder, book;
    OneBook titles;
    OebLink base;
    bool ok = false;

    Library()
    {
        namespace fs = std::filesystem;
        folder = (fs::temp_directory_path() / ("quil-fuzz-docs-" + std::to_string(::getpid())))
                     .string();
        book = folder + "/book.prc";
        std::error_code ec;
        fs::create_directories(folder + "/shelf", ec);
        fs::copy_file(QUIL_DOCUMENT_FUZZ_BOOK, book, fs::copy_options::overwrite_existing, ec);
        std::ofstream(folder + "/page.htm") << "<p>A page.</p>";
        std::ofstream(folder + "/notes.txt") << "Plain text.";
        std::ofstream(folder + "/song.ogg") << "OggS data";
        std::ofstream(folder + "/shelf/inner.htm") << "<p>Inside.</p>";
        Ref<ObjectDatabase> db = make_counted<ObjectDatabase>();
        const std::u16string path
            = u"" + std::u16string(folder.begin(), folder.end()) + u"/notes.ebase";
        if (db && db->create_table(SharedWString(u"t")) >= 0 && db->set_path(path.c_str()))
            (void)db->save();
        titles.path = book;
        ok = !ec && base.parse_encoded(path_from_utf8(book));
    }
};

std::string g_scratch;

void remove_scratch()
{
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
}

Library& library()
{
    static Library* made = [] {
        Library* l = new Library();
        g_scratch = l->folder;
        std::atexit(remove_scratch);
        return l;
    }();
    return *made;
}

std::vector<SharedWString> texts_of(const uint8_t* data, size_t size)
{
    return fuzz::texts_of_lines<SharedWString>(data, size, MAX_TEXTS);
}

// Every open document stands for a file of the library folder.
void check_inside(PageDocument* document, const std::string& folder)
{
    String path;
    if (!document || !document_file_path(document->link(), path))
        return;
    const std::string p = path_to_utf8(path);
    if (p.compare(0, folder.size() + 1, folder + "/") != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Library& l = library();
    if (!l.ok)
        return 0;
    DocumentManager manager;
    manager.attach_session(nullptr, path_from_utf8(l.folder), nullptr, nullptr, nullptr);
    manager.set_library(&l.titles);
    manager.set_databases_folder(path_from_utf8(l.folder + "/database"));
    std::vector<Ref<PageDocument>> held;
    const std::vector<SharedWString> texts = texts_of(data, size);
    for (size_t i = 0; i < texts.size(); ++i) {
        OebLink link;
        if (!link.assign(texts[i], &l.base))
            continue;
        if (i % 2 == 1) {
            Ref<PageDocument> document = manager.get_document(link, &l.base).document;
            check_inside(document.get(), l.folder);
            if (document)
                held.push_back(document);
            continue;
        }
        Ref<DataSource> part = manager.locate(link, 0);
        if (!part)
            continue;
        check_inside(part->owner(), l.folder);
        uint8_t buffer[64];
        uint32_t read = 0;
        (void)part->read_range(0, buffer, sizeof buffer, &read);
        uint32_t length = 0;
        if (part->length(&length) && length > 8)
            (void)part->read_range(length - 8, buffer, sizeof buffer, &read);
    }
    return 0;
}
