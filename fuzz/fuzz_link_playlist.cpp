// The audio link playlist from an untrusted text of "link|name;" items:
// parsing, links resolved against the asking page, names and links read
// back, and each item asked for (no stream opens). The input is the text as
// UTF-16 units, low byte first.
#include "database/link_playlist.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace quil;

// Resolves every link but those that start with '!', to itself after the base.
class Manager final : public PlaylistDocumentManager {
public:
    bool resolve_link(
        const SharedWString& link, const SharedWString& base, SharedWString& out) override
    {
        if (link.length() && link[0] == u'!')
            return false;
        out = base;
        out.append(link);
        return true;
    }
    Ref<AudioStream> open_audio_stream(const SharedWString&) override { return {}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    Manager manager;
    LinkPlaylist list(&manager);
    if (!list.set_from_text(
            SharedWString(units.data(), uint32_t(units.size())), SharedWString(u"book:/p/")))
        return 0;
    const uint32_t count = list.count();
    for (uint32_t i = 0; i <= count && i < 4096; ++i) {
        SharedWString name, link;
        list.name(i, name);
        list.link(i, link);
        list.item(i);
    }
    list.text();
    return 0;
}
