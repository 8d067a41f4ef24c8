// Fuzz target: a server page of any bytes through the book build's pass into
// a temporary file. A page refused for its blocks or its directive writes
// nothing; a page kept as text keeps its lines; a stored program loads.
#include "core/files/win32_file.h"
#include "publish/publisher/server_pages.h"
#include "script/script_program.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace quil;

size_t page_pass_line_feeds(const std::string& s)
{
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

bool page_pass_lone_cr(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] == '\r' && (i + 1 >= n || p[i + 1] != '\n'))
            return true;
    return false;
}

std::string page_pass_file_bytes(Win32File& f)
{
    int64_t end = f.seek(0, 2);
    std::string out(size_t(end > 0 ? end : 0), '\0');
    if (end > 0 && (f.seek(0, 0) != 0 || f.read(out.data(), uint32_t(end)) != uint32_t(end)))
        std::abort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    const bool store = size && (data[0] & 1);
    String page;
    page.assign(data, uint32_t(size), CODEPAGE_UTF8);
    Win32File file;
    if (!file.open_temporary())
        return 0;
    ErrorState status;
    const bool written = publishing::compile_server_page(page, file, store, status);
    const std::string bytes = page_pass_file_bytes(file);
    if (!written
        && (status.error() == PUB_ERR_PAGE_BLOCK || status.error() == PUB_ERR_PAGE_DIRECTIVE)
        && !bytes.empty())
        std::abort();
    if (!written)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (store) {
        ScriptProgramRef program = ScriptProgram::make();
        ScriptProgramLoader loader;
        if (loader.feed(*program, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                CODEPAGE_UTF8)
                == 0
            && loader.finished())
            return 0;
    }
    // Kept as text (not asked to store, or the script engine refused it):
    // every line is still there.
    if (!page_pass_lone_cr(data, size)
        && page_pass_line_feeds(bytes) != page_pass_line_feeds(input))
        std::abort();
    return 0;
}
