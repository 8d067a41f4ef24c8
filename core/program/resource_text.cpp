// Texts of the string table, read by identifier.
#include "core/program/program_folders.h"

#include "core/text/text_boundary.h"
#include "resources/string_table.h"

namespace quil {

// Looks up a text by first checking that its block exists, which alone decides failure: a null
// entry inside an existing block succeeds with empty text.
bool load_resource_text(uint32_t id, String& out)
{
    if (!string_table_block_exists(id))
        return false;
    const char16_t* text = string_table_text(id);
    out.assign_utf16(text ? text : u"");
    return true;
}

// A missing block and an empty entry both come back as an empty string here.
std::u16string resource_text(uint32_t id)
{
    String text;
    return load_resource_text(id, text) ? utf16_of(text) : std::u16string();
}

} // namespace quil
