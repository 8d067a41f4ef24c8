// Atom names over the generated table, and name-to-atom through the script name trie.
#include "script/script_atoms.h"

#include "script/keyword_trie.h"

namespace quil {

const char16_t* ScriptAtomTable::chars()
{
    return script_atom_chars();
}
const uint16_t* ScriptAtomTable::offsets()
{
    return script_atom_offsets();
}

ScriptText script_atom_name(int32_t atom)
{
    if (atom <= 0 || atom >= SCRIPT_ATOM_COUNT)
        return ScriptText();
    // One window per atom and thread, made on first use: names are asked for
    // on every member access by atom. Texts belong to one thread, so each
    // thread keeps its own.
    thread_local ScriptText windows[SCRIPT_ATOM_COUNT];
    ScriptText& w = windows[atom];
    if (w.empty()) {
        const uint16_t* off = script_atom_offsets();
        w = ScriptText::external(
            script_atom_chars() + off[atom], int32_t(off[atom + 1] - off[atom]));
    }
    return w;
}

int32_t script_atom_of(const char16_t* text, int32_t length)
{
    uint16_t v = 0;
    if (!lookup_script_name(text, length, v))
        return 0;
    return v;
}

} // namespace quil
