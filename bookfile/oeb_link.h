// The link value of the page browser as far as the book files make one: a
// link text, the number before the kind, the kind, the command code with the
// number after it, and the fragment. A book's guide items turn into links
// through LinkTarget::to_link.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>

namespace quil {

constexpr int32_t LINK_COMMAND = 0;
constexpr int32_t LINK_RELATIVE = 1;
constexpr int32_t LINK_POSITION = 3;
constexpr int32_t LINK_REDIRECT = 4;

struct OebLink {
    OebLink() = default;
    OebLink(const OebLink& other) = default;
    // Copies everything but the fragment, which keeps its old value.
    OebLink& operator=(const OebLink& other)
    {
        if (this != &other) {
            text = other.text;
            number_before_kind = other.number_before_kind;
            link_kind = other.link_kind;
            command = other.command;
            number_after_command = other.number_after_command;
        }
        return *this;
    }

    int32_t kind() const { return link_kind; }
    bool is_file_link() const { return link_kind >= 1 && link_kind <= 3; }
    bool is_command_link() const { return link_kind == LINK_COMMAND; }

    SharedWString text;
    int32_t number_before_kind = 0;
    int32_t link_kind = 0;
    int32_t command = 0;
    // For a position link, the text position.
    int32_t number_after_command = 0;
    SharedWString fragment;
};

} // namespace quil
