// The page browser's links are the book files' OebLink (bookfile/oeb_link.h),
// the lowest layer that makes them; this header keeps the browser's own
// include of it.
#pragma once

#include "bookfile/oeb_link.h"
