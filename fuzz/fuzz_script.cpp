// Compiles arbitrary text as a script and runs it with the engine's bounds on
// (step budget, call depth, heap pool limit), its own and tight ones: no input
// may crash or hang it, and the interpreter's direct path must end every run
// as its general step does.
// Input bytes are taken as UTF-8-ish: each byte becomes one UTF-16 unit, and
// a 0xC0-0xFF byte pair combines into one unit above U+007F.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text/string.h"
#include "fuzz/fuzz_script_common.h"
#include "script/script_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size > 1 << 16)
        return 0;
    std::u16string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] >= 0xC0 && i + 1 < size) {
            text += char16_t((data[i] & 0x3F) << 8 | data[i + 1]);
            ++i;
        } else {
            text += char16_t(data[i]);
        }
    }
    // Each text runs on the interpreter's direct path and on its general step.
    ScriptProgramRef program = ScriptProgram::make();
    ScriptCompileError error;
    bool compiled = compile_script(ScriptText(text), *program, error);
    if (compiled) {
        // As a page runs it, with the engine's own bounds (long chains of
        // objects, big objects and long texts fit in them), then every path
        // against the others within tight bounds.
        fuzz::script_run_outcome(
            *program, fuzz::RunPath::direct, fuzz::RunBounds::engine_defaults());
        fuzz::check_every_path(*program, 200000, 200);
    }
    if (compiled) {
        // The stored form of every compiled program loads back.
        std::vector<uint8_t> bytes;
        if (program->write_stored(bytes, CODEPAGE_UTF16)) {
            ScriptProgramRef again = ScriptProgram::make();
            ScriptProgramLoader loader;
            if (loader.feed(*again, bytes.data(), bytes.size(), CODEPAGE_UTF16)
                || !loader.finished())
                __builtin_trap();
        }
    }
    return 0;
}
