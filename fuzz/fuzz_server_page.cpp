// Translates arbitrary text as a server page, compiles it and runs it with
// a tight step budget and output bound, then reads what it wrote through
// the page's document source window by window: no input may crash or hang
// it, and every window must lie inside the text the source reports.
// The first line of the input is the link (its query is the page's query
// text); bytes become UTF-16 units, a 0xC0-0xFF byte pair one unit above
// U+007F.
#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/server_page_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size > 1 << 16)
        return 0;
    std::u16string link;
    std::u16string text;
    bool in_link = true;
    for (size_t i = 0; i < size; ++i) {
        char16_t c = data[i];
        if (data[i] >= 0xC0 && i + 1 < size) {
            c = char16_t((data[i] & 0x3F) << 8 | data[i + 1]);
            ++i;
        }
        if (in_link && c == u'\n') {
            in_link = false;
            continue;
        }
        (in_link ? link : text) += c;
    }
    if (in_link)
        std::swap(link, text);
    ServerPageCache cache;
    cache.engine().limits().max_steps = 200000;
    cache.engine().limits().max_depth = 100;
    cache.heap().set_pool_limit(1 << 16);
    // Twice over the same cache: the second run sees the first one's Session.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<ServerPageHost> host;
        const SharedWString link_text(link.data(), uint32_t(link.size()));
        if (cache.open_page_text(link_text, nullptr, text.data(), uint32_t(text.size()), host))
            continue;
        host->set_output_limit(1 << 20);
        host->run();
        SharedWString redirect;
        if (host->redirect_target(redirect) && host->restart_run(redirect) == 0)
            host->run();
        ServerPageDocument source;
        source.bind_run(std::move(host), nullptr, false);
        uint32_t offset = 0;
        TextBlock block;
        while (source.get_block(offset, &block, 0, false)) {
            if (block.start > offset || block.length == 0 || offset - block.start >= block.length)
                __builtin_trap();
            offset = block.start + block.length;
            source.release_block(block.id);
        }
        if (!source.run_finished() || source.text_length() != offset)
            __builtin_trap();
    }
    return 0;
}
