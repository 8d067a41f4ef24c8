// Fuzz target: arbitrary bytes as a reply of the store service, read as
// the sign-in, the book list and the book information read it: with and
// without the error convention, the token, the covers resolved against a
// request address. Nothing may crash, hang or allocate without bound.
#include <cstdint>
#include <cstdlib>

#include "core/files/path_text.h"
#include "fuzz/fuzz_memory_file.h"
#include "markup/markup_document.h"
#include "services/web_jobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    static fuzz::MemoryFile file("web_reply");
    const std::string path = file.hold(data, size);
    if (path.empty())
        return 0;
    const String name = path_from_utf8(path);
    for (bool check : {true, false}) {
        int32_t code = 0;
        String text;
        std::unique_ptr<MarkupDocument> reply = parse_service_reply(name, check, code, text);
        if (!reply)
            continue;
        (void)reply_token(*reply);
        std::vector<String> covers
            = reply_covers(*reply, String(u"https://store.example/webservices/ebooks/details.asp"));
        for (const String& cover : covers)
            (void)download_file_name(cover);
    }
    return 0;
}
