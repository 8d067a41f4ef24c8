// The program's own string table as the resource source of a test (the
// labels and messages the widgets read), with no bitmaps or icons; and a
// holder that installs it for the holder's life.
#pragma once

#include "resources/string_table.h"
#include "widgets/ui_resources.h"

#include <string>
#include <vector>

namespace quil::test {

struct TableResources : ResourceSource {
    bool string(uint32_t id, std::u16string& out) override
    {
        const char16_t* text = string_table_text(id);
        if (!text)
            return false;
        out = text;
        return true;
    }
    bool bitmap(uint32_t, const uint8_t*&, size_t&) override { return false; }
    bool icon_group(uint32_t, std::vector<IconEntry>&) override { return false; }
};

} // namespace quil::test
