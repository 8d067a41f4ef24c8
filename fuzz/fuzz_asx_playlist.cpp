// Fuzz target: an ASX playlist of arbitrary bytes read for its entries (the
// "href" of each "Ref"), as the desktop reads the playlist it plays. Any
// text gives a list of entries and never a read past its end; and the
// paths of the input's lines (less the characters the written form keeps
// no room for), written as the reader's own ASX playlist, read back as the
// same paths in the same order.
//
// Input: the playlist's bytes.
#include "readerctl/controller_dialogs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& entry : asx_entries(text))
        if (entry.empty())
            std::abort();

    std::vector<std::string> paths(1);
    for (char c : text) {
        if (c == '\n') {
            paths.emplace_back();
        } else if (c != '"' && c != '<' && c != '>' && c != '&' && c != '\0') {
            paths.back() += c;
        }
    }
    std::vector<std::string> kept;
    for (std::string& path : paths)
        if (!path.empty())
            kept.push_back(std::move(path));
    if (asx_entries(asx_playlist(kept)) != kept)
        std::abort();
    return 0;
}
