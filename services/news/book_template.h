// BookTemplate: the template of an eNews book, HTML text with the template
// language's "xsl:" instructions, parsed so that only those instructions
// are elements and everything else stays text, with its select paths
// compiled. This piece loads it; rendering belongs to the book builder.
//
// Owned by whoever builds the book; used on the update thread.
//
//   BookTemplate t;
//   t.load(path);
//   if (!t.ok()) ... error 55: the file could not be read ...
#pragma once

#include "core/text/string.h"
#include "markup/markup_query.h"

#include <cstdint>

namespace quil {

class GrabberChannel;

inline constexpr int32_t TEMPLATE_ERR_UNREADABLE = 55;

class BookTemplate : public MarkupQuery {
public:
    // Reads the file, settles its encoding (the stylesheet's declaration,
    // then a meta charset, else the system ANSI code page), parses it in
    // template mode and compiles its paths.
    void load(const String& path);

    // The channel that fetches the template's images (none: references
    // stay) and the base address of those images.
    GrabberChannel* image_channel = nullptr;
    String base;
};

} // namespace quil
