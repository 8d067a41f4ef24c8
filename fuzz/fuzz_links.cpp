// Fuzz target for link texts as books and pages carry them: parsed, resolved
// against a fixed book folder (a book file, a part inside it, a plain page,
// a command page) and composed back. A link resolved from the book must name
// a path inside the book's folder or the library folder, and the link's own
// text form must come back as the same link.
//
// The first byte picks the base; each further byte is one UTF-16 unit, except
// that 0xFF takes the next two bytes (low first) as one unit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bookfile/oeb_link.h"
#include "core/containers/chunk_array.h"

using quil::OebLink;
using quil::SharedWString;

namespace {

const char16_t LIBRARY[] = u"/books/lib/";
const char16_t BOOK[] = u"/books/lib/sub/a.prc";
const char16_t BOOK_PART[] = u"/books/lib/sub/a.prc/text/ch1.htm";
const char16_t PAGE[] = u"/data/pages/p.htm";

bool starts_with(const SharedWString& s, const char16_t* prefix)
{
    uint32_t n = 0;
    while (prefix[n])
        ++n;
    return s.length() >= n && s.compare_chars(prefix, n, true) == 0;
}

// The library folder itself or a path inside it, without "." or ".."
// components or empty ones.
bool confined(const SharedWString& path)
{
    if (path.compare_chars(LIBRARY, sizeof(LIBRARY) / 2 - 2, false) == 0)
        return true;
    if (!starts_with(path, LIBRARY))
        return false;
    const uint32_t n = path.length();
    for (uint32_t i = 1; i <= n;) {
        uint32_t end = i;
        while (end < n && path[end] != u'/' && path[end] != u'\\')
            ++end;
        const uint32_t len = end - i;
        if (len == 0 && end < n)
            return false;
        if ((len == 1 && path[i] == u'.') || (len == 2 && path[i] == u'.' && path[i + 1] == u'.'))
            return false;
        i = end + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    std::vector<char16_t> units;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            units.push_back(char16_t(data[i + 1] | data[i + 2] << 8));
            i += 2;
        } else {
            units.push_back(char16_t(data[i]));
        }
    }
    const SharedWString text(units.data(), uint32_t(units.size()));

    OebLink base;
    const uint32_t which = data[0] % 4;
    bool book = true;
    switch (which) {
    case 0:
        (void)base.parse(SharedWString(BOOK), false);
        break;
    case 1:
        (void)base.parse_book_part(SharedWString(BOOK_PART), 20);
        break;
    case 2:
        (void)base.parse(SharedWString(PAGE), false);
        book = false;
        break;
    default:
        (void)base.parse(SharedWString(u"oeb:cart"), true);
        book = false;
        break;
    }

    OebLink link;
    if (link.resolve(text, base, SharedWString(LIBRARY))) {
        SharedWString path;
        const bool composed = link.compose(path, false);
        const bool file = link.kind == quil::LINK_FILE || link.kind == quil::LINK_BOOK_PART
            || link.kind == quil::LINK_OBJECT_DATABASE;
        if (book && file && (!composed || !confined(path)))
            __builtin_trap();
        // The text form comes back as the same link.
        SharedWString form;
        if (file && composed && link.compose_with_fragment(form)) {
            OebLink again;
            SharedWString again_path;
            if (!again.parse_link_form(form) || !again.compose(again_path, false)
                || again_path.compare(path, false) != 0)
                __builtin_trap();
        }
    }

    OebLink parsed;
    for (bool keep : {false, true}) {
        if (parsed.parse(text, keep)) {
            SharedWString out;
            (void)parsed.compose(out, true);
            (void)parsed.compose(out, false);
        }
    }
    quil::ChunkArray<int32_t> codes;
    quil::ChunkArray<SharedWString> values;
    (void)quil::parse_link_parameters(text, codes, values);
    if (codes.count() != values.count())
        __builtin_trap();
    SharedWString fragment;
    if (quil::link_fragment_part(text, fragment))
        (void)quil::link_offset_of_fragment(fragment);
    int64_t number = 0;
    SharedWString name;
    (void)quil::link_marker_value(text, number, name);
    return 0;
}
