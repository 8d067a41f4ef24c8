// ScaleRatio: the panes' small scaling rule, a value taken at a ratio (the
// caption bar's indicator position handed to a view). On its own so that
// callers that only scale need none of the widget tree's names.
#pragma once

#include <cstdint>

namespace quil {

// value x numerator / denominator; the numerator itself when the value is
// the denominator or the denominator is 0.
struct ScaleRatio {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    uint32_t apply(uint32_t value) const;
};

} // namespace quil
