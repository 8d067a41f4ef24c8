// A compiled script: code words for the stack machine, a string pool,
// declarations and function bodies. Filled by one compile or one load, then
// read-only and shared: it lives while a ScriptProgramRef holds it (whoever
// compiled or loaded it, the frames that run it, the functions it declares).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "script/script_text.h"

namespace quil {

class ByteSink;
class ScriptProgramRef;
struct ScriptLoopCache;

// Opcodes of the code words (bits 0-23; bits 24-31 count the operand words).
namespace script_op {
enum : uint32_t {
    INVALID = 0,
    RETURN = 1,
    OPERATOR = 2,
    RESOLVE = 3,
    KEEP = 4,
    PUSH_BOOL = 5,
    PUSH_NUMBER = 6,
    PUSH_INT = 7,
    PUSH_STRING = 8, // a string literal
    PUSH_STRING_NAME = 9, // an identifier, the same instruction for names
    PUSH_ATOM = 10,
    JUMP = 11,
    JUMP_IF_FALSE = 12,
    JUMP_IF_TRUE = 13,
    LINE = 14,
};
} // namespace script_op

inline uint32_t code_word(uint32_t opcode, uint32_t operands)
{
    return (opcode & 0xFFFFFF) | (operands << 24);
}
inline uint32_t word_opcode(uint32_t w)
{
    return w & 0xFFFFFF;
}
inline uint32_t word_operands(uint32_t w)
{
    return w >> 24;
}

struct ScriptFunctionRange {
    int32_t start;
    int32_t end;
};

enum ScriptDeclarationKind : int32_t { DECL_PARAMETER = 0, DECL_VARIABLE = 1, DECL_FUNCTION = 2 };

struct ScriptDeclaration {
    int32_t key; // function whose body declares it, -1 for the top level
    int32_t kind;
    int32_t name; // string pool index
    int32_t function; // function table index for kind 2, else -1
};

class ScriptProgram {
public:
    ScriptProgram(const ScriptProgram&) = delete;
    ScriptProgram& operator=(const ScriptProgram&) = delete;

    // A new empty program, held by the result.
    static ScriptProgramRef make();

    // Look-back interning: unless search is set, the last three pool entries
    // are compared with the text and an equal one reused.
    int32_t intern_string(const ScriptText& text, bool search = false, bool buffer = true);

    int32_t new_label(bool bind_here);
    void bind_label(int32_t label);
    // Replaces label numbers by positions in the jump operands.
    void resolve_labels();

    void emit(uint32_t opcode, std::initializer_list<uint32_t> operands);
    int32_t code_length() const { return int32_t(code.size()); }
    bool empty() const
    {
        return code.empty() && strings.empty() && declarations.empty() && functions.empty();
    }

    // Writes the stored form (big-endian words, varint counts); a failed
    // program writes nothing and gives false. Code page 65002 keeps UTF-16;
    // other pages go through the conversion hook of script_codepage.h.
    [[nodiscard]] bool write_stored(std::vector<uint8_t>& out, int32_t code_page) const;

    std::vector<int32_t> labels;
    std::vector<ScriptFunctionRange> functions;
    std::vector<ScriptDeclaration> declarations;
    std::vector<uint32_t> code;
    std::vector<ScriptText> strings;
    bool failed = false;

    // Equal pool strings from index `from` on take the buffer of the first
    // one (contents unchanged): names then compare by their buffer.
    void share_equal_strings(size_t from = 0);
    // The atom of pool string i (0 when none), looked up once.
    int32_t string_atom(uint32_t i) const;
    // One guess per code word of where a name or member was found last (the
    // interpreter's look-up cache; in memory only, never stored).
    uint32_t* site_hints() const
    {
        if (m_hints.size() != code.size())
            m_hints.assign(code.size(), UINT32_MAX);
        return m_hints.data();
    }
    // The declarations of one function body (key), in order; computed once.
    const std::vector<uint32_t>& declarations_of(int32_t key) const
    {
        if (m_declarations_seen == declarations.size() && key >= -1
            && size_t(key + 1) < m_declarations_by_key.size()
            && m_declarations_by_key.size() == functions.size() + 1)
            return m_declarations_by_key[size_t(key + 1)];
        return declarations_of_slow(key);
    }

    // Loops of this program compiled to the register form (script_loops.cpp);
    // in memory only, derived from the code words, never stored.
    std::shared_ptr<ScriptLoopCache>& loop_cache() const { return m_loops; }

private:
    mutable std::shared_ptr<ScriptLoopCache> m_loops;
    mutable std::vector<int32_t> m_atoms;
    mutable std::vector<uint32_t> m_hints;
    const std::vector<uint32_t>& declarations_of_slow(int32_t key) const;
    mutable std::vector<std::vector<uint32_t>> m_declarations_by_key; // key + 1
    mutable size_t m_declarations_seen = SIZE_MAX;

    friend class ScriptProgramRef;
    ScriptProgram() = default;
    ~ScriptProgram() = default;
    int32_t m_holds = 0; // kept by ScriptProgramRef alone
};

// A counted hold on a program; the last hold to go ends it.
class ScriptProgramRef {
public:
    ScriptProgramRef() = default;
    // One more hold on a program (made by ScriptProgram::make).
    explicit ScriptProgramRef(ScriptProgram* program)
        : m_program(program)
    {
        if (m_program)
            ++m_program->m_holds;
    }
    ScriptProgramRef(const ScriptProgramRef& other)
        : ScriptProgramRef(other.m_program)
    {
    }
    ScriptProgramRef(ScriptProgramRef&& other) noexcept
        : m_program(other.m_program)
    {
        other.m_program = nullptr;
    }
    ScriptProgramRef& operator=(ScriptProgramRef other) noexcept
    {
        std::swap(m_program, other.m_program);
        return *this;
    }
    ~ScriptProgramRef() { reset(); }

    void reset()
    {
        ScriptProgram* p = m_program;
        m_program = nullptr;
        if (p && --p->m_holds == 0)
            delete p;
    }
    ScriptProgram* get() const { return m_program; }
    ScriptProgram& operator*() const { return *m_program; }
    ScriptProgram* operator->() const { return m_program; }
    explicit operator bool() const { return m_program != nullptr; }

private:
    ScriptProgram* m_program = nullptr;
};

inline ScriptProgramRef ScriptProgram::make()
{
    return ScriptProgramRef(new ScriptProgram());
}

// Resumable loader of the stored form: feed the pieces in order, then
// require finished().
class ScriptProgramLoader {
public:
    // Consumes all bytes; a status (0 ok, 28 program not empty, 17 newer
    // version, 18 corrupt, 1 memory). The loader must not be fed after a failure.
    [[nodiscard]] int32_t feed(
        ScriptProgram& program, const uint8_t* bytes, size_t count, int32_t book_code_page);
    bool finished() const { return m_phase == PHASE_FINISHED; }

private:
    enum Phase {
        PHASE_START,
        PHASE_VERSION,
        PHASE_HEADER,
        PHASE_DECLARATIONS,
        PHASE_FUNCTIONS,
        PHASE_CODE,
        PHASE_STRINGS,
        PHASE_FINISHED,
        PHASE_FAILED
    };
    int32_t fail(ScriptProgram& p, int32_t status);
    int32_t advance_phase(ScriptProgram& p);

    Phase m_phase = PHASE_START;
    uint32_t m_field = 0; // which header field / record field
    uint32_t m_record = 0; // which record of the phase
    uint32_t m_number = 0; // number being read
    uint32_t m_number_bytes = 0;
    uint32_t m_header[6] = {}; // declarations, functions, code words, strings, code page, total
    ScriptDeclaration m_decl = {};
    int32_t m_func_start = 0;
    std::vector<uint8_t> m_string_bytes;
    uint32_t m_string_missing = 0;
    bool m_in_string = false;
};

// Every code word of a loaded program: a known opcode with its operand count,
// string indexes inside the pool, jump targets inside the code.
[[nodiscard]] bool script_code_is_valid(const ScriptProgram& program);

// Converts UTF-16 to and from a code page for stored strings. Pages other
// than 65002 (UTF-16), 65001 (UTF-8), 1252 and 28591 (Latin-1) fail.
[[nodiscard]] bool script_text_to_code_page(
    const ScriptText& text, int32_t code_page, std::vector<uint8_t>& out);
[[nodiscard]] bool script_text_from_code_page(
    const uint8_t* bytes, size_t n, int32_t code_page, ScriptText& out);

} // namespace quil
