// Loads a stored script program from arbitrary bytes, in two pieces split at
// the first byte's value, and runs it when it loads, with the engine's bounds on.
#include <cstddef>
#include <cstdint>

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
    ScriptProgram* program = new ScriptProgram();
    ScriptProgramLoader loader;
    int32_t st = loader.feed(*program, data, split, 65002);
    if (!st)
        st = loader.feed(*program, data + split, size - split, 65002);
    if (!st && loader.finished() && !program->failed) {
        ScriptHeap heap;
        heap.set_pool_limit(1 << 16);
        ScriptEngine engine;
        engine.limits().max_steps = 100000;
        engine.limits().max_depth = 100;
        ScriptValue global = SCRIPT_NONE;
        if (!engine.init_globals(heap, global, nullptr)) {
            ScriptStack scope(heap);
            scope.push(global, true);
            ScriptError error;
            engine.run(heap, *program, scope, global, nullptr, nullptr, error);
            scope.release_all();
        }
        heap.release(global);
    }
    program->release();
    return 0;
}
