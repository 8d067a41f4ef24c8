// Lists of String values on the typed paged array: the byte length and the
// text of element i, raising the count like at_extend.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/string.h"

namespace quil {

using StringList = ChunkArray<String>;

inline uint32_t string_length_at(StringList& list, uint32_t i)
{
    return list.at_extend(i)->byte_length();
}

inline const uint8_t* string_text_at(StringList& list, uint32_t i)
{
    return list.at_extend(i)->data();
}

} // namespace quil
