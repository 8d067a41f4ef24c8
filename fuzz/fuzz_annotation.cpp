// Fuzz target: the input is taken as a book's ".qst" annotation file and as
// the global parameter file. Each is opened read-only and read field by
// field, then opened for writing, grown, edited and saved, the way the
// reader treats a file it finds beside a book.
#include "bookfile/annotation_store.h"
#include "bookfile/display_params.h"
#include "core/files/path_text.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quil;

// The files live in a memory file system where there is one, so that the
// many writes of each run cost no disk time.
std::filesystem::path scratch()
{
    static const std::filesystem::path dir
        = (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                     : std::filesystem::temp_directory_path())
        / ("quil-fuzz-annotation-" + std::to_string(getpid()));
    return dir;
}

void write_file(const std::filesystem::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void read_everything(BookAnnotationFile& f)
{
    uint32_t a = 0, b = 0, n = 0;
    const uint8_t* path = nullptr;
    f.first_position(a, b, path, n);
    f.second_position(a, b, path, n);
    f.second_position_valid();
    f.browser_list(n);
    f.book_category(n);
    f.content_stamp();
    f.library_rating();
    f.library_publishing_date();
    f.visit_counter();
    f.author(n), f.genre(n), f.publisher(n), f.abstract(n), f.isbn(n), f.cover(n), f.title(n);
    BookmarkCursor cursor;
    int steps = 0;
    for (int round = 0; round < 2; ++round) {
        uint32_t id = round == 0 ? f.find_bookmark_at(0, ANNOTATION_NO_RECORD, cursor)
                                 : f.first_bookmark_of_second_class(cursor);
        for (; id != ANNOTATION_NO_RECORD && steps < 4096; id = f.next_bookmark(cursor), ++steps) {
            uint32_t s, e, p, q, v;
            // Any answer will do: the target looks for crashes, hangs and leaks.
            (void)f.read_bookmark(id, s, e, p, q, v);
            f.bookmark_kind(id);
            f.bookmark_tag_value(id);
            f.bookmark_note(id, n);
            f.bookmark_label(id, n);
            f.bookmark_path(id, n);
            f.bookmark_bytes(id, n);
            String text;
            f.bookmark_text(id, text);
        }
    }
    f.find_bookmark_at(350, 1000, cursor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::filesystem::path dir = scratch();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path qst = dir / "book.qst";
    String book = path_from_utf8((dir / "book.prc").string());

    write_file(qst, data, size);
    {
        BookAnnotationFile f;
        if (!f.open(book, true))
            read_everything(f);
        if (!f.open(book, false)) {
            f.upgrade();
            read_everything(f);
            uint32_t id = f.add_bookmark(300, 400, 1, 2, 3, ANNOTATION_NONE);
            f.set_bookmark_note(id, u"note", 4);
            f.add_bookmark(10, 10, 0, 0, 0, ANNOTATION_AUDIO_PLACE);
            f.set_title(u"t", 1);
            f.check_content_stamp(0x12345678);
            f.delete_bookmark(id);
            (void)f.save();
        }
    }
    write_file(qst, data, size);
    {
        BookAnnotationFile f;
        if (!f.create(book, "book", 4, false)) {
            read_everything(f);
            f.clear_bookmarks();
        }
    }

    String global = path_from_utf8((dir / "global.qst").string());
    for (bool read_only : {true, false}) {
        write_file(dir / "global.qst", data, size);
        GlobalParameterFile g;
        (void)g.open(global, read_only);
        BookDisplayParams params;
        params.attach(&g);
        (void)params.load(false);
        uint32_t n = 0, count = 0;
        for (uint32_t id = g.first_category(); id != ANNOTATION_NO_RECORD && count < 4096;
             id = g.next_category(), ++count)
            g.category_text(id, n);
        g.find_category(u"x", 1);
        if (!read_only) {
            g.add_category(u"new", 3);
            params.set_text_size(20);
            (void)params.save();
        }
    }
    std::filesystem::remove_all(dir, ec);
    return 0;
}
