// Fuzz target: the input is the text of a ".enews" file. It is read as a
// subscription (its name, database name, title and items), and then it is
// the script of a news book build over a fixed day's data, its embedded
// stylesheet the book template. Both must end without a crash; a file that
// reads gives a database name of the long-name rule, and a build that ends
// without error has written its book source.
#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "fuzz/fuzz_scratch.h"
#include "services/news/news_book_builder.h"
#include "services/news/news_manager.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quil;

const std::filesystem::path& news_subscription_scratch()
{
    static const fuzz::ScratchFolder folder("quil-fuzz-news-subscription");
    return folder.path();
}

const char NEWS_DAY_DATA[]
    = "<enews><title>Day</title><enewsitem><article><title>One</title>"
      "<content content=\"raw-text\"><p>Text</p></content></article></enewsitem>"
      "<enewsitem><website><page><title>P</title><body>b</body></page></website>"
      "</enewsitem></enews>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = news_subscription_scratch() / "paper.enews";
    const std::filesystem::path folder = news_subscription_scratch() / "paper_data";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    {
        std::ofstream(folder / "data.xml", std::ios::binary | std::ios::trunc) << NEWS_DAY_DATA;
    }
    std::error_code ignored;
    std::filesystem::remove(folder / "paper.html", ignored);
    const String path = path_from_utf8(file.string());
    {
        NewsSubscription s;
        if (s.load(path)) {
            SharedWString key;
            if (!s.entry.key(key) || key.length() > 31)
                std::abort();
            for (uint32_t i = 0; i < key.length(); ++i)
                if (key.chars()[i] == u' ' || key.chars()[i] > 0xFF)
                    std::abort();
        }
    }
    NewsBookBuilder builder;
    builder.add_data_file(path_from_utf8((folder / "data.xml").string()));
    builder.set_script_path(path);
    builder.set_html_path(path_from_utf8((folder / "paper.html").string()));
    GrowArray<uint8_t> empty;
    builder.build(empty);
    if (empty.count() != 2)
        std::abort();
    if (builder.ok() && !std::filesystem::exists(folder / "paper.html"))
        std::abort();
    return 0;
}
