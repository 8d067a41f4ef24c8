// The dialog tables, sorted by resource number.
#include "resources/dialog_templates.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace quil {

namespace {

// Later dialogs of the shell list their tables here, in order of number.
constexpr std::array<const platform::DialogTemplate*, 0> TABLES {};

} // namespace

const platform::DialogTemplate* dialog_template(uint32_t id)
{
    auto it = std::lower_bound(TABLES.begin(), TABLES.end(), id,
        [](const platform::DialogTemplate* t, uint32_t key) { return t->id < key; });
    return it != TABLES.end() && (*it)->id == id ? *it : nullptr;
}

} // namespace quil
