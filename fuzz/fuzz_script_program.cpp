// Loads a stored script program from arbitrary bytes, in two pieces split at
// the first byte's value, and runs it when it loads, with the engine's own
// bounds, then with tight ones on the interpreter's direct path and on its
// general step (both must end alike).
#include <cstddef>
#include <cstdint>

#include "core/text/string.h"
#include "fuzz/fuzz_script_common.h"
#include "script/script_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size < 1 || size > 1 << 16)
        return 0;
    size_t split = data[0] < size ? data[0] : size - 1;
    ++data;
    --size;
    if (split > size)
        split = size;
    ScriptProgramRef program = ScriptProgram::make();
    ScriptProgramLoader loader;
    int32_t st = loader.feed(*program, data, split, CODEPAGE_UTF16);
    if (!st)
        st = loader.feed(*program, data + split, size - split, CODEPAGE_UTF16);
    if (!st && loader.finished() && !program->failed) {
        fuzz::script_run_outcome(
            *program, fuzz::RunPath::direct, fuzz::RunBounds::engine_defaults());
        fuzz::check_every_path(*program, 100000, 100);
    }
    return 0;
}
