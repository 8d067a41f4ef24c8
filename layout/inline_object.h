// InlineObject: the counted object behind an embedded item of a line (a
// picture, a rule, a form control). The content flow holds its items'
// objects by count; what an object draws and measures belongs to the
// embedded items. User-interface thread.
#pragma once

#include "core/base/counted.h"

namespace quil {

class InlineObject : public Counted {
public:
    ~InlineObject() override = default;
};

} // namespace quil
