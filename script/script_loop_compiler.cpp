// The loop compiler: a hot loop's code words into the register form of
// script_loop_code.h (see script_loops.h).
//
// Compiling walks the loop's words once with a symbolic operand stack: names
// become variable registers, members of a named object member registers,
// literals constant registers and every operator result a fresh temporary.
// The jumps and exits carry the number of code words run since the last one
// (nothing in between can end the loop), so the step count is exact wherever
// the loop hands back. Calls of functions of the same program whose bodies
// only read and write their parameters, without loops, are put inline. Every
// jump target is a statement boundary (an empty operand stack), so the
// interpreter can go on at any jump target or exit.
#include <cstring>
#include <memory>

#include "script/script_engine.h"
#include "script/script_loop_code.h"
#include "script/script_operators.h"

namespace quil::loop_code {

namespace {

// Also the limit for a function body (see function_names), so pc differences inside one region
// stay small. A longer loop is refused, which leaves it to the interpreter.
constexpr int32_t MAX_REGION = 4096; // code words of one loop
// Checked once in finish, after the whole loop is compiled, because inlining can add and take back
// registers on the way.
constexpr int32_t MAX_REGISTERS = 4096;

// The sequential decoding of a program's words: instruction starts.
struct Decoded {
    // Has one entry more than there are words, so the position just past the last instruction can
    // be tested as a boundary like the others.
    std::vector<uint8_t> start; // per word: 1 when an instruction starts there
    bool ok = true;
};

// Steps from instruction to instruction by one word plus its operand count: an instruction with 2
// operands at 4 makes 7 the next start. If the last one claims operands beyond end, pc oversteps
// end and ok becomes false. The callers then compile nothing.
Decoded decode(const ScriptProgram& p, int32_t end)
{
    Decoded d;
    d.start.assign(size_t(end) + 1, 0);
    int32_t pc = 0;
    while (pc < end) {
        d.start[size_t(pc)] = 1;
        pc += 1 + int32_t(word_operands(p.code[size_t(pc)]));
    }
    if (pc != end)
        d.ok = false;
    // The end counts as a start, so a range or jump that stops exactly there is accepted.
    d.start[size_t(end)] = 1;
    return d;
}

// The operand count is part of the test because callers read the word after a jump as its target.
// A jump word with no operand is not one here; it goes on to word(), which refuses it.
bool is_jump(uint32_t w)
{
    uint32_t o = word_opcode(w);
    return (o == script_op::JUMP || o == script_op::JUMP_IF_FALSE || o == script_op::JUMP_IF_TRUE)
        && word_operands(w) >= 1;
}

// One object compiles one loop or one function body, and any false result ends the whole
// compilation. The half-filled output must then be dropped, since nothing is rolled back on
// failure. It holds references to the entry, the output and the decoding, so these must outlive
// it.
class LoopCompiler {
public:
    LoopCompiler(const LoopEntry& entry, CompiledLoop& loop, const Decoded& decoded,
        CompiledFunction* function = nullptr)
        : m_entry(entry)
        , m_p(entry.program)
        , m_loop(loop)
        , m_decoded(decoded)
        , m_function(function)
    {
    }

    // Needs lo and hi on instruction starts, as loop_region delivers them.
    bool compile(int32_t lo, int32_t hi);
    // The whole body of the function m_function stands for.
    bool compile_function();

private:
    void accumulate();
    bool finish();
    // S_FUNC: a name a function body calls by (not one of its own).
    // S_MATH: a function of the Math object (x its atom).
    enum SymKind { S_NAME, S_VAR, S_MEMBER, S_LOCAL, S_VALUE, S_FUNC, S_MATH };
    // A symbol says where a value is, not what it is. x is an index into the loop's variables for
    // S_VAR, into its members for S_MEMBER, into the Inline names for S_LOCAL, and a register for
    // S_VALUE.
    struct Sym {
        SymKind kind;
        int32_t x;
        ScriptText name; // S_NAME
    };
    // A function body put inline: its parameters' and variables' registers.
    // A variable must be assigned on every way to a word that reads it (it
    // starts undefined, which is no number).
    struct Inline {
        // regs, written and assigned are indexed like this list, so an S_LOCAL's x serves for all
        // four.
        std::vector<ScriptText> names; // the parameters, then the variables
        size_t parameters = 0;
        int32_t this_base = -1; // a method's: the loop variable holding its object
        std::vector<int32_t> regs;
        // The first pass over an inlined body fills this; the second pass copies just the
        // parameters marked here.
        std::vector<bool> written;
        // The register all returns of an inlined body write; -1 for a function compiled on its
        // own, whose returns are L_RET instructions.
        int32_t result;
        // A return that needs no jump adds -1, so an empty list still means that the body has no
        // return at all.
        std::vector<int32_t> returns; // jumps to patch to the body's end
        std::vector<bool> assigned; // here, on every way
        bool reachable = true;
        std::vector<std::pair<int32_t, std::vector<bool>>> incoming; // at jump targets

        // Merges the ways that meet at a jump target: a variable counts as assigned there if it is
        // so on each of them. With {yes, yes} falling through and {yes, no} from a jump the result
        // is {yes, no}, and reading the second one is refused.
        void arrive(int32_t pc)
        {
            bool any = reachable;
            std::vector<bool> state = assigned; // all set when nothing falls through
            for (auto& in : incoming) {
                if (in.first != pc)
                    continue;
                any = true;
                for (size_t k = 0; k < state.size(); ++k)
                    state[k] = state[k] && in.second[k];
            }
            if (!any)
                state.assign(names.size(), true); // reached by no way: never runs
            assigned = state;
            reachable = true;
        }
        void leave(int32_t target, bool conditional)
        {
            // The state is copied at the jump, as assignments after it do not hold on the way the
            // jump takes.
            incoming.push_back({target, assigned});
            if (!conditional)
                stop();
        }
        // Nothing falls through to the next word: it is reached by jumps or never.
        void stop()
        {
            reachable = false;
            // All set is the neutral start for the merge in arrive: the states of the jumps then
            // decide alone.
            assigned.assign(names.size(), true);
        }
    };

    bool body(int32_t lo, int32_t hi, Inline* callee);
    bool word(int32_t pc, uint32_t w, const uint32_t* ops, int32_t lo, int32_t hi, Inline* callee,
        int32_t& next);
    bool call(int32_t argc);
    bool call_method(int32_t argc, int32_t member);
    bool inline_call(int32_t argc, int32_t function, int32_t this_base);
    bool call_function(int32_t argc, Inline* callee);
    // A function's range and its own names (parameters first), when its
    // declarations are ones a body in register form can have.
    bool function_names(int32_t function, ScriptFunctionRange& range, Inline& in);

    // m_writers, m_temp and register_count grow together and must stay the same length.
    // inline_call shrinks all three when it throws its first pass away.
    int32_t new_reg()
    {
        m_writers.push_back(0);
        m_temp.push_back(0);
        return m_loop.register_count++;
    }
    // A register for one operator's result, read once.
    int32_t new_temp()
    {
        int32_t r = new_reg();
        m_temp[size_t(r)] = 1;
        return r;
    }
    // Shares one register between equal constants. The bits are compared, not the values, so 0.0
    // and -0.0 stay apart, and the tag too, so the integer 1 and the number 1.0 get two registers.
    int32_t constant(int32_t tag, double d)
    {
        for (size_t k = 0; k < m_constant_regs.size(); ++k) {
            const Reg& r = m_loop.constants[size_t(m_constant_regs[k])];
            if (r.tag == tag && std::memcmp(&r.d, &d, sizeof d) == 0)
                return m_constant_regs[k];
        }
        // The constants list is indexed by register number. Registers in between that hold no
        // constant are filled with an integer 0.
        int32_t r = new_reg();
        if (m_loop.constants.size() <= size_t(r))
            m_loop.constants.resize(size_t(r) + 1, Reg {0, LOOP_INT, 0});
        m_loop.constants[size_t(r)] = Reg {d, tag, 0};
        m_constant_regs.push_back(r);
        m_writers[size_t(r)] = 2; // never a destination
        return r;
    }
    // Gives the variable's index, adding it at its first mention. Indexes stay valid while the
    // list grows; references into the list do not.
    int32_t variable(const ScriptText& name)
    {
        for (size_t k = 0; k < m_loop.variables.size(); ++k)
            if (PropertyObject::same_name(m_loop.variables[k].name, name))
                return int32_t(k);
        Variable v;
        v.name = name;
        m_loop.variables.push_back(v);
        return int32_t(m_loop.variables.size() - 1);
    }
    // A variable has one role for the whole loop: used both as a number and as a called function,
    // it makes the loop refused. The register comes with the first use as a number, so objects and
    // callees take none.
    bool take_role(int32_t var, int32_t role)
    {
        Variable& v = m_loop.variables[size_t(var)];
        if (v.role != ROLE_NONE && v.role != role)
            return false;
        v.role = role;
        if (role == ROLE_NUMBER && v.reg < 0)
            v.reg = new_reg();
        return true;
    }
    // A variable that holds the Math object now (checked at every entry),
    // named with a function of numbers.
    bool math_function(int32_t var, int32_t atom)
    {
        if (!m_entry.math || atom < 0 || script_math_arity(atom) < 0)
            return false;
        Variable& v = m_loop.variables[size_t(var)];
        // The lookup is done at the first use; afterwards the role itself is the proof. A false
        // result leaves the role as it was, so the caller can still try the variable as an
        // ordinary object.
        if (v.role != ROLE_MATH) {
            PropertyObject* scope;
            int32_t at;
            uint32_t hint = UINT32_MAX;
            if (v.role != ROLE_NONE
                || !find_in_direct_chain(m_entry.heap, m_entry.chain, v.name, hint, scope, at)
                || !scope)
                return false;
            ScriptValue m = scope->value_at(at);
            if (m == SCRIPT_NONE || value_kind(m) != SV_OBJECT
                || m_entry.heap.object_at(m).object != m_entry.math
                || !m_entry.heap.object_at(m).designates_object())
                return false;
        }
        return take_role(var, ROLE_MATH);
    }
    // Like take_role, but without a register to hand out: a member gets its register when TOK_DOT
    // creates it.
    bool member_role(int32_t member, int32_t role)
    {
        Member& m = m_loop.members[size_t(member)];
        if (m.role != ROLE_NONE && m.role != role)
            return false;
        m.role = role;
        return true;
    }
    // The register an operand's value is read from (references are read when the operator applies).
    bool operand(const Sym& s, Inline* callee, int32_t& reg)
    {
        switch (s.kind) {
        case S_VAR:
            if (!take_role(s.x, ROLE_NUMBER))
                return false;
            reg = m_loop.variables[size_t(s.x)].reg;
            return true;
        case S_MEMBER:
            if (!member_role(s.x, ROLE_NUMBER))
                return false;
            reg = m_loop.members[size_t(s.x)].reg;
            return true;
        case S_LOCAL:
            // A local not assigned on all ways here may still be undefined, which a number
            // register cannot hold.
            if (!callee->assigned[size_t(s.x)])
                return false;
            reg = callee->regs[size_t(s.x)];
            return true;
        case S_VALUE:
            reg = s.x;
            return true;
        default:
            return false;
        }
    }
    // The register a reference designates, noted as written.
    bool target(const Sym& s, Inline* callee, int32_t& reg)
    {
        switch (s.kind) {
        case S_VAR:
            if (!take_role(s.x, ROLE_NUMBER))
                return false;
            // Noted when the reference is resolved, even if the instruction that writes is one
            // emitted earlier and redirected by assign.
            m_loop.variables[size_t(s.x)].written = true;
            reg = m_loop.variables[size_t(s.x)].reg;
            return true;
        case S_MEMBER:
            if (!member_role(s.x, ROLE_NUMBER))
                return false;
            // call_method tests this mark: a member the loop has written cannot be called as a
            // fixed function.
            m_loop.members[size_t(s.x)].written = true;
            reg = m_loop.members[size_t(s.x)].reg;
            return true;
        case S_LOCAL:
            callee->written[size_t(s.x)] = true;
            reg = callee->regs[size_t(s.x)];
            return true;
        default:
            return false;
        }
    }
    // Words are counted by the jumps and exits (and NOP before a label): no
    // instruction between two of them can end the loop.
    void emit(uint16_t op, int32_t a, int32_t b = 0, int32_t c = 0)
    {
        // A waiting keep belongs before the instruction that follows it, or that instruction could
        // change the value first.
        flush_keep();
        bool counts = op == L_NOP || op >= L_JUMP;
        m_loop.code.push_back(make_ins(op, counts ? uint16_t(m_words) : 0, a, b, c, -1));
        if (counts)
            m_words = 0;
        // The operand a of L_LINE is a line and that of L_KEEP an index into the keeps, so neither
        // may be counted as a written register.
        if (op < L_JUMP && a >= 0 && op != L_LINE && op != L_KEEP && op != L_NOP)
            ++m_writers[size_t(a)];
    }
    // A keep is held back in m_keep rather than emitted at once, because a following unconditional
    // jump can take it along as L_JUMP_KEEP or L_LOOP_KEEP and save an instruction.
    void flush_keep()
    {
        if (m_keep < 0)
            return;
        int32_t k = m_keep;
        m_keep = -1;
        m_loop.code.push_back(make_ins(L_KEEP, 0, k, 0, 0, k));
    }
    // The destination of the last instruction, when it is a temporary written only there.
    bool last_writes(int32_t reg) const
    {
        if (m_loop.code.empty() || !m_temp[size_t(reg)] || m_writers[size_t(reg)] != 1)
            return false;
        // The size test rules out an instruction in front of the latest label: with the floor at 5
        // and 5 instructions, a jump to that label arrives without having run the last one.
        const Ins& i = m_loop.code.back();
        return i.op >= L_MOV && i.op <= L_STEP_NEW && i.a == reg
            && m_loop.code.size() > m_label_floor;
    }
    // Stores src into dst: the last instruction writes there at once when it can.
    void assign(int32_t dst, int32_t src)
    {
        if (last_writes(src)) {
            --m_writers[size_t(src)];
            ++m_writers[size_t(dst)];
            m_loop.code.back().a = dst;
            return;
        }
        emit(L_MOV, dst, src);
    }
    // The words run so far are owed by the code falling into the label, not by jumps to it. A NOP
    // in front of the label carries them: with 3 words waiting, falling through counts 3 and a
    // jump to the label skips the NOP.
    void bind_label(int32_t pc)
    {
        flush_keep();
        if (m_words > 0)
            emit(L_NOP, -1);
        m_label_floor = m_loop.code.size(); // nothing before a label is changed afterwards
        m_labels_here.push_back({pc, int32_t(m_loop.code.size())});
    }

    const LoopEntry& m_entry;
    const ScriptProgram& m_p;
    CompiledLoop& m_loop;
    const Decoded& m_decoded;
    // Operands exist here at compile time only; an instruction names registers and knows no stack.
    std::vector<Sym> m_stack;
    // How many instructions write each register. A count of 1 on a temporary allows its
    // instruction to be redirected, fused with a jump or passed on in the accumulator.
    std::vector<int32_t> m_writers;
    std::vector<uint8_t> m_temp;
    // In the order they were made, so cutting the list back to an earlier length forgets the
    // constants made since.
    std::vector<int32_t> m_constant_regs;
    std::vector<std::pair<int32_t, int32_t>> m_labels_here; // of the body being compiled
    // Words run since the last instruction that carries a count. Whoever stores the number into an
    // instruction must set this back to 0, or words are counted twice.
    int32_t m_words = 0;
    // Index into the loop's keeps of the one not yet emitted, or -1.
    int32_t m_keep = -1;
    size_t m_label_floor = 0;
    CompiledFunction* m_function;
};

// An arithmetic result read only by the next instruction, itself arithmetic,
// goes there in the accumulator.
void LoopCompiler::accumulate()
{
    std::vector<Ins>& code = m_loop.code;
    std::vector<int32_t> reads(size_t(m_loop.register_count), 0);
    std::vector<uint8_t> label(code.size() + 1, 0);
    for (const Ins& i : code) {
        if (i.op == L_MOV || i.op == L_NOT || i.op == L_NEG || i.op == L_STEP_OLD
            || i.op == L_STEP_NEW || i.op == L_JF || i.op == L_JT) {
            ++reads[size_t(i.b)];
        } else if ((i.op >= L_ADD && i.op <= L_OR) || (i.op >= L_JNLT && i.op <= L_JGE)) {
            ++reads[size_t(i.b)];
            ++reads[size_t(i.c)];
        }
        if (i.op == L_RET)
            ++reads[size_t(i.b)];
        if (i.op == L_MATH) {
            ++reads[size_t(i.b)];
            ++reads[size_t(i.c)];
        }
        if (i.op >= L_JUMP && i.op <= L_JGE && i.a >= 0)
            label[size_t(i.a)] = 1;
    }
    // A called function's arguments are read through this list and do not show in the call
    // instruction's operands.
    if (m_function)
        for (int32_t r : m_function->arguments)
            ++reads[size_t(r)];
    // A kept register is read outside the arithmetic, so its value must really be stored. Adding 2
    // makes a read count of exactly 1 impossible.
    for (const Keep& k : m_loop.keeps)
        if (k.kind == 2)
            reads[size_t(k.which)] += 2;
    for (auto& l : m_loop.labels)
        label[size_t(l.second)] = 1;
    auto arith = [](const Ins& i) { return i.op >= L_ADD && i.op <= L_MOD; };
    int32_t held = -1; // the register the accumulator stands for after code[k - 1]
    for (size_t k = 0; k + 1 < code.size(); ++k) {
        Ins& p = code[k];
        Ins& c = code[k + 1];
        int32_t form_in = 0; // 0: registers, 1: the accumulator as b, 2: as c
        // The instruction before passed its result on, so this one must take it from the
        // accumulator; the register was never written.
        if (held >= 0)
            form_in = p.b == held ? 1 : 2;
        held = -1;
        bool base = p.op >= L_ADD && p.op <= L_MOD;
        if (!base)
            continue;
        int32_t t = p.a;
        // The result may skip its register if it is a temporary with one writer and one reader,
        // that reader is the next arithmetic instruction, and no jump lands between them. A jump
        // landing there would find a different accumulator.
        bool pass = m_temp[size_t(t)] && m_writers[size_t(t)] == 1 && reads[size_t(t)] == 1
            && arith(c) && !label[k + 1] && (c.b == t) != (c.c == t);
        int32_t form;
        if (form_in == 0) {
            if (!pass)
                continue;
            form = 0;
        } else {
            // Odd forms end in a register, even ones leave the result in the accumulator; 1 and 2
            // read it as the left operand, 3 and 4 as the right one.
            form = form_in == 1 ? (pass ? 2 : 1) : (pass ? 4 : 3);
        }
        // Five forms for each operator. For t = a + b followed by x = t + c, the first addition
        // becomes L_ACC + 0 and the second L_ACC + 1; if the second also passes its result on, it
        // becomes L_ACC + 2.
        p.op = uint16_t(L_ACC + 5 * (p.op - L_ADD) + form);
        if (pass)
            held = t;
    }
}

bool LoopCompiler::compile(int32_t lo, int32_t hi)
{
    return body(lo, hi, nullptr) && finish();
}

// Treats the body as one Inline with no outer code around it. Having m_function set changes what
// word() accepts: returns become L_RET, and other functions may be called by name.
bool LoopCompiler::compile_function()
{
    Inline in;
    if (!function_names(m_function->index, m_function->range, in))
        return false;
    // Parameters and variables are the frame's first registers.
    m_function->parameters = int32_t(in.parameters);
    // new_reg starts at 0 here, so parameter k sits in register k. Constants and temporaries come
    // after, as the body asks for them.
    in.written.assign(in.names.size(), false);
    in.assigned.assign(in.names.size(), false);
    for (size_t k = 0; k < in.names.size(); ++k) {
        in.regs.push_back(new_reg());
        in.assigned[k] = k < in.parameters;
    }
    in.result = -1;
    return body(m_function->range.start, m_function->range.end, &in) && finish();
}

// The order matters: accumulate needs plain register numbers and final positions, and the jump
// shortcut needs the final positions too, so scaling operands comes after both.
bool LoopCompiler::finish()
{
    if (m_loop.register_count > MAX_REGISTERS)
        return false;
    m_loop.constants.resize(size_t(m_loop.register_count), Reg {0, LOOP_INT, 0});
    accumulate();
    // A conditional jump not taken goes on where the unconditional jumps after it lead.
    for (size_t k = 0; k < m_loop.code.size(); ++k) {
        Ins& i = m_loop.code[k];
        if (i.op != L_JF && i.op != L_JT && !(i.op >= L_JNLT && i.op <= L_JGE))
            continue;
        // d is the index where the code goes on when the condition does not jump. With a
        // conditional jump at 10 and at 11 a jump to 20 that counts 2 words, d becomes 20 and
        // extra 2, so the skipped jump is still paid for.
        i.d = int32_t(k + 1);
        for (int hops = 0; hops < 8 && m_loop.code[size_t(i.d)].op == L_JUMP; ++hops) {
            const Ins& j = m_loop.code[size_t(i.d)];
            // Going on through forward jumps only means that d never leads back, and the sum must
            // fit the 16-bit extra. The plain L_JUMP test also leaves out jumps that carry a keep,
            // which has to run.
            if (j.a <= i.d || i.extra + j.words > 0xFFFF)
                break;
            i.extra = uint16_t(i.extra + j.words);
            i.d = j.a;
        }
    }
    // Register operands as byte offsets into the register file.
    const int32_t size = int32_t(sizeof(Reg));
    for (Ins& i : m_loop.code) {
        if (i.op == L_MOV || i.op == L_NOT || i.op == L_NEG || i.op == L_STEP_OLD
            || i.op == L_STEP_NEW) {
            i.a *= size;
            i.b *= size;
        } else if ((i.op >= L_ADD && i.op <= L_OR) || (i.op >= L_ACC && i.op < L_ACC_END)) {
            i.a *= size;
            i.b *= size;
            i.c *= size;
        } else if (i.op == L_JF || i.op == L_JT) {
            i.b *= size;
        } else if (i.op >= L_JNLT && i.op <= L_JGE) {
            i.b *= size;
            i.c *= size;
        } else if (i.op == L_MATH) {
            i.a *= size;
            i.b *= size;
            i.c *= size;
        } else if (i.op == L_CALL) {
            i.a *= size;
        } else if (i.op == L_RET) {
            i.b *= size;
        }
    }
    if (m_function)
        for (int32_t& r : m_function->arguments)
            r *= size;
    // Each instruction counted once. As just the loop instructions go back, no stretch between two
    // of them can count more than this, apart from what functions opened by L_CALL count for
    // themselves.
    uint64_t bound = 0;
    for (const Ins& i : m_loop.code)
        bound += i.words;
    m_loop.bound = bound;
    // A variable that was named but never used has no role, such as a surplus argument in f(a, b)
    // when f has one parameter. Nothing would say what to expect of it at entry, so the loop is
    // refused.
    for (const Variable& v : m_loop.variables)
        if (v.role == ROLE_NONE)
            return false;
    return true;
}

// Compiles the words lo..hi: the loop itself (callee none) or a function body put inline.
bool LoopCompiler::body(int32_t lo, int32_t hi, Inline* callee)
{
    // The jump targets inside, which get labels.
    std::vector<uint8_t> target(size_t(hi - lo) + 1, 0);
    for (int32_t pc = lo; pc < hi;) {
        uint32_t w = m_p.code[size_t(pc)];
        int32_t n = int32_t(word_operands(w));
        // An instruction may not reach over hi, as the walks read its operands without another
        // test.
        if (pc + 1 + n > hi)
            return false;
        if (is_jump(w)) {
            int32_t t = int32_t(m_p.code[size_t(pc) + 1]);
            // A target in the middle of an instruction would make words run that the decoding
            // never saw.
            if (t < 0 || t > m_entry.frame_end || !m_decoded.start[size_t(t)])
                return false;
            if (callee && (t <= pc || t >= hi))
                return false; // inline bodies jump forward, inside
            if (t >= lo && t < hi)
                target[size_t(t - lo)] = 1;
        }
        pc += 1 + n;
    }
    // The labels of the code around are put aside while this body collects its own. A function
    // inlined twice has the same word positions both times, and each copy must find its own
    // labels.
    std::vector<std::pair<int32_t, int32_t>> outer_labels;
    outer_labels.swap(m_labels_here);
    // Jumps to patch: instruction, code position.
    std::vector<std::pair<int32_t, int32_t>> fixups;
    // A pair's second number is the word to go on at outside, or -1 - t for a conditional jump
    // back to t: 7 is stored as -8 and 0 as -1, so the sign tells the two apart.
    std::vector<std::pair<int32_t, int32_t>> exits; // instruction, code position outside
    for (int32_t pc = lo; pc < hi;) {
        uint32_t w = m_p.code[size_t(pc)];
        int32_t n = int32_t(word_operands(w));
        const uint32_t* ops = m_p.code.data() + pc + 1;
        if (target[size_t(pc - lo)]) {
            // An operand waiting across a label would have to be the same on all ways to it, which
            // this compiler does not track.
            if (!m_stack.empty())
                return false;
            bind_label(pc);
            if (callee)
                callee->arrive(pc);
        }
        int32_t next = pc + 1 + n;
        uint32_t op = word_opcode(w);
        if (is_jump(w)) {
            int32_t t = int32_t(ops[0]);
            // word() counts the other instructions; jumps do not pass through it and are counted
            // here.
            ++m_words;
            bool conditional = op != script_op::JUMP;
            int32_t cond = -1;
            if (conditional) {
                // A reference as condition converts the value it designates.
                if (m_stack.empty() || !operand(m_stack.back(), callee, cond))
                    return false;
                m_stack.pop_back();
            }
            if (!m_stack.empty())
                return false;
            bool inside = t >= lo && t < hi;
            bool back = t <= pc;
            if (!conditional) {
                if (back && inside) {
                    int32_t k = m_keep;
                    m_keep = -1;
                    // b keeps the word position of the target beside the code index, for handing
                    // the loop back to the interpreter there.
                    m_loop.code.push_back(make_ins(
                        uint16_t(k >= 0 ? L_LOOP_KEEP : L_LOOP), uint16_t(m_words), -1, t, 0, k));
                    m_words = 0;
                } else {
                    int32_t k = m_keep;
                    m_keep = -1;
                    m_loop.code.push_back(make_ins(
                        uint16_t(k >= 0 ? L_JUMP_KEEP : L_JUMP), uint16_t(m_words), -1, 0, 0, k));
                    m_words = 0;
                }
            } else {
                bool on_true = op == script_op::JUMP_IF_TRUE;
                flush_keep();
                // A comparison that this condition alone reads becomes a compare-and-jump
                // instruction, which saves storing a boolean. It must be the last instruction with
                // no label after it, or another way could reach the jump without comparing.
                bool fused = !m_loop.code.empty() && m_loop.code.back().a == cond
                    && m_temp[size_t(cond)] && m_writers[size_t(cond)] == 1
                    && m_loop.code.back().op >= L_LT && m_loop.code.back().op <= L_GE
                    && m_loop.code.size() > m_label_floor;
                if (fused) {
                    // Both tables follow the order of L_LT to L_GE, as k is the distance from
                    // L_LT. The jumps on false are "not less" and so on, not the opposite
                    // comparison: with a NaN, a < b is false and so is a >= b, yet the jump must
                    // be taken.
                    static const uint16_t if_false[] = {L_JNLT, L_JNLE, L_JNGT, L_JNGE};
                    static const uint16_t if_true[] = {L_JLT, L_JLE, L_JGT, L_JGE};
                    Ins& last = m_loop.code.back();
                    int32_t k = last.op - L_LT;
                    last.op = on_true ? if_true[k] : if_false[k];
                    last.a = -1;
                    last.words = uint16_t(last.words + m_words);
                    m_words = 0;
                } else {
                    emit(on_true ? L_JT : L_JF, -1, cond);
                }
            }
            int32_t at = int32_t(m_loop.code.size()) - 1;
            if (callee) {
                callee->leave(t, conditional);
                fixups.push_back({at, t});
            } else if (!inside) {
                exits.push_back({at, t});
            } else if (back && conditional) {
                // The jump itself leads forward to an L_LOOP behind the code, so going round the
                // loop this way passes the same check as an unconditional jump back.
                exits.push_back({at, -1 - t}); // through a budget check
            } else {
                fixups.push_back({at, t});
            }
            pc = next;
            continue;
        }
        // next goes in as the following instruction and may come back one further, when word() has
        // taken a RESOLVE along.
        if (!word(pc, w, ops, lo, hi, callee, next))
            return false;
        pc = next;
    }
    if (!m_stack.empty())
        return false;
    if (callee) {
        // Falling off the end gives undefined: not a number.
        if (callee->returns.empty() || callee->reachable)
            return false;
        bool jumps = false;
        for (int32_t r : callee->returns)
            jumps = jumps || r >= 0;
        // An end label is needed only if a return jumps there. Without one the words still waiting
        // stay in m_words and are counted by the caller's next jump or exit.
        if (jumps)
            bind_label(hi);
    } else {
        flush_keep();
        bind_label(hi);
    }
    // Labels are few, so a linear search does. -1 means that the position has none.
    auto label_of = [&](int32_t pc) -> int32_t {
        for (auto& l : m_labels_here)
            if (l.first == pc)
                return l.second;
        return -1;
    };
    for (auto& f : fixups) {
        int32_t i = label_of(f.second);
        if (i < 0)
            return false;
        m_loop.code[size_t(f.first)].a = i;
    }
    if (callee) {
        int32_t end = label_of(hi);
        for (int32_t r : callee->returns)
            if (r >= 0)
                m_loop.code[size_t(r)].a = end;
    } else {
        // Exits, and conditional jumps back through a budget check.
        m_loop.code.push_back(make_ins(L_EXIT, uint16_t(m_words), hi, 0, 0, -1));
        m_words = 0;
        // Each jump out gets its own landing instruction behind the code. These count 0 words, as
        // the jump that led there has already carried them.
        for (auto& e : exits) {
            int32_t at = int32_t(m_loop.code.size());
            if (e.second >= 0) {
                m_loop.code.push_back(make_ins(L_EXIT, 0, e.second, 0, 0, -1));
            } else {
                int32_t t = -1 - e.second;
                int32_t i = label_of(t);
                if (i < 0)
                    return false;
                m_loop.code.push_back(make_ins(L_LOOP, 0, i, t, 0, -1));
            }
            m_loop.code[size_t(e.first)].a = at;
        }
        for (Ins& i : m_loop.code)
            if ((i.op == L_LOOP || i.op == L_LOOP_KEEP) && i.a < 0) {
                int32_t l = label_of(i.b);
                if (l < 0)
                    return false;
                i.a = l;
            }
        // Set for the loop itself alone. Labels of an inlined body are dropped, so the interpreter
        // can never enter in the middle of one.
        m_loop.labels = m_labels_here;
    }
    // Gives the code around its labels back. The failing ways out skip this, which does no harm as
    // they end the compilation.
    m_labels_here.swap(outer_labels);
    return true;
}

// Handles one instruction that is not a jump: pushes, resolves and operators change the symbolic
// stack, and code is emitted where something is computed or stored. Any form it does not know
// returns false, so a new opcode is refused until it is added here.
bool LoopCompiler::word(int32_t pc, uint32_t w, const uint32_t* ops, int32_t lo, int32_t hi,
    Inline* callee, int32_t& next)
{
    uint32_t n = word_operands(w);
    if (++m_words > 0xF000)
        return false; // one instruction counts at most 16 bits of words
    switch (word_opcode(w)) {
    case script_op::LINE:
        if (n < 1)
            return false;
        // Lines inside an inlined body are not reported, but their words still count.
        if (!callee)
            emit(L_LINE, int32_t(ops[0]));
        return true;
    case script_op::PUSH_INT:
        if (n < 1)
            return false;
        m_stack.push_back({S_VALUE, constant(LOOP_INT, double(int32_t(ops[0]))), {}});
        return true;
    case script_op::PUSH_NUMBER: {
        if (n < 2)
            return false;
        // The low half comes first. The bits are copied rather than converted, so NaN and -0.0
        // come through unchanged.
        uint64_t bits = uint64_t(ops[0]) | (uint64_t(ops[1]) << 32);
        double d;
        std::memcpy(&d, &bits, 8);
        m_stack.push_back({S_VALUE, constant(LOOP_NUMBER, d), {}});
        return true;
    }
    case script_op::PUSH_BOOL:
        if (n < 1)
            return false;
        m_stack.push_back({S_VALUE, constant(LOOP_BOOLEAN, ops[0] != 0 ? 1.0 : 0.0), {}});
        return true;
    case script_op::PUSH_STRING_NAME:
    case script_op::PUSH_ATOM: {
        if (n < 1)
            return false;
        ScriptText name;
        if (word_opcode(w) == script_op::PUSH_ATOM && ops[0] == uint32_t(ATOM_THIS)) {
            // In a method put inline: its object, a variable of the loop.
            if (!callee || callee->this_base < 0 || next >= hi
                || m_p.code[size_t(next)] != code_word(script_op::RESOLVE, 0))
                return false;
            // The RESOLVE is handled together with the name, so its word is counted and skipped
            // here.
            ++m_words;
            ++next;
            m_stack.push_back({S_VAR, callee->this_base, {}});
            return true;
        }
        if (word_opcode(w) == script_op::PUSH_ATOM) {
            if (ops[0] >= uint32_t(SCRIPT_ATOM_COUNT))
                return false;
            name = script_atom_name(int32_t(ops[0]));
        } else {
            if (ops[0] >= m_p.strings.size())
                return false;
            name = m_p.strings[ops[0]];
        }
        if (name.empty())
            return false;
        // A name followed by RESOLVE is a variable; left alone it stays an S_NAME, which is what
        // TOK_DOT expects for a member.
        if (next < hi && m_p.code[size_t(next)] == code_word(script_op::RESOLVE, 0)) {
            ++m_words;
            ++next;
            // The body's own names hide outer ones, so they are searched first.
            if (callee) {
                for (size_t k = 0; k < callee->names.size(); ++k)
                    if (PropertyObject::same_name(callee->names[k], name)) {
                        m_stack.push_back({S_LOCAL, int32_t(k), {}});
                        return true;
                    }
                if (!m_function)
                    return false; // anything but its own parameters
                m_stack.push_back({S_FUNC, 0, name}); // good only for a call
                return true;
            }
            m_stack.push_back({S_VAR, variable(name), {}});
            return true;
        }
        // x: the atom, or -1 for a name given as a text (long ones cost the budget their length).
        m_stack.push_back(
            {S_NAME, word_opcode(w) == script_op::PUSH_ATOM ? int32_t(ops[0]) : -1, name});
        return true;
    }
    case script_op::RESOLVE:
        if (m_stack.empty())
            return false;
        // These are references already, so resolving again changes nothing. A plain value or an
        // unresolved name is refused.
        return m_stack.back().kind == S_VAR || m_stack.back().kind == S_MEMBER
            || m_stack.back().kind == S_LOCAL;
    case script_op::KEEP: {
        if (n < 1 || ops[0] != 1 || m_stack.empty())
            return false;
        Sym s = m_stack.back();
        m_stack.pop_back();
        // An expression statement in a body has run by now; its value is just dropped.
        if (callee)
            return s.kind != S_NAME
                && s.kind != S_FUNC; // the body's result register: replaced by its return
        Keep k;
        if (s.kind == S_VAR) {
            // The variable must have a register, as that is where the kept value is read.
            if (!take_role(s.x, ROLE_NUMBER))
                return false;
            k = {0, s.x};
        } else if (s.kind == S_MEMBER) {
            k = {1, s.x};
        } else if (s.kind == S_VALUE) {
            k = {2, s.x};
        } else {
            return false;
        }
        m_loop.keeps.push_back(k);
        m_keep = int32_t(m_loop.keeps.size() - 1);
        return true;
    }
    case script_op::RETURN: {
        // Exactly one value may be left, or an unfinished expression would stay on the stack.
        if (!callee || n < 1 || ops[0] != 1 || m_stack.size() != 1)
            return false;
        int32_t r;
        if (!operand(m_stack.back(), callee, r))
            return false;
        m_stack.pop_back();
        if (m_function) {
            emit(L_RET, -1, r);
            callee->returns.push_back(-1);
            callee->stop();
            return true;
        }
        assign(callee->result, r);
        // The last return of a body falls through to the caller's code. Earlier ones jump to the
        // body's end, with a target that body() fills in.
        if (next < hi) {
            emit(L_JUMP, -1);
            callee->returns.push_back(int32_t(m_loop.code.size()) - 1);
        } else {
            callee->returns.push_back(-1);
        }
        callee->stop();
        // Words after a return are only reached through a jump: nothing of them runs here.
        return true;
    }
    case script_op::OPERATOR: {
        if (n < 1)
            return false;
        int32_t op = int32_t(ops[0]);
        if (op == TOK_LPAREN) {
            if (n < 2)
                return false;
            if (m_function)
                return call_function(int32_t(ops[1]), callee);
            // An inlined body may not call, so inlining is one level deep and recursion cannot
            // make it endless.
            if (callee)
                return false;
            return call(int32_t(ops[1]));
        }
        if (n != 1)
            return false;
        switch (op) {
        case TOK_DOT: {
            if (m_stack.size() < 2)
                return false;
            Sym name = m_stack.back();
            Sym base = m_stack[m_stack.size() - 2];
            // Math is tried first, since the ordinary way below would give the variable the object
            // role and so bar it from the Math one.
            if (name.kind == S_NAME && base.kind == S_VAR && !callee
                && math_function(base.x, name.x)) {
                m_stack.pop_back();
                m_stack.back() = {S_MATH, name.x, {}};
                return true;
            }
            if (name.kind != S_NAME || base.kind != S_VAR || !take_role(base.x, ROLE_OBJECT))
                return false;
            if (callee && base.x != callee->this_base)
                return false;
            if (name.x < 0 && name.name.length() > SCRIPT_TEXT_FREE)
                m_words += int32_t(name.name.length() / SCRIPT_TEXT_CHARS_PER_STEP);
            m_stack.pop_back();
            int32_t found = -1;
            // Two mentions of the same member through the same variable share one register, so a
            // write through one is seen by the other.
            for (size_t k = 0; k < m_loop.members.size(); ++k)
                if (m_loop.members[k].base == base.x
                    && PropertyObject::same_name(m_loop.members[k].name, name.name))
                    found = int32_t(k);
            if (found < 0) {
                Member m;
                m.base = base.x;
                m.name = name.name;
                m.reg = new_reg();
                m_loop.members.push_back(m);
                found = int32_t(m_loop.members.size() - 1);
            }
            m_stack.back() = {S_MEMBER, found, {}};
            return true;
        }
        case TOK_ASSIGN: {
            if (m_stack.size() < 2)
                return false;
            Sym rhs = m_stack.back();
            Sym lhs = m_stack[m_stack.size() - 2];
            int32_t src;
            // The right side is resolved before the left one is marked as assigned, so x = x with
            // an unassigned x is refused.
            if (!operand(rhs, callee, src))
                return false;
            int32_t dst;
            if (!target(lhs, callee, dst))
                return false;
            m_stack.pop_back();
            assign(dst, src);
            if (lhs.kind == S_LOCAL)
                callee->assigned[size_t(lhs.x)] = true;
            // In a = b = 3 the outer assignment therefore reads b's register, after b was written.
            return true; // the reference stays as the result
        }
        case TOK_PREDEC:
        case TOK_PREINC:
        case TOK_POSTDEC:
        case TOK_POSTINC: {
            if (m_stack.empty())
                return false;
            Sym s = m_stack.back();
            int32_t reg;
            // A step reads the old value before it writes, so unlike a plain assignment it needs
            // the local to be assigned already.
            if (s.kind == S_LOCAL && !callee->assigned[size_t(s.x)])
                return false;
            if (!target(s, callee, reg))
                return false;
            int32_t t = new_temp();
            // The step changes reg and puts its value into a temporary of its own. From i = 5, i++
            // gives a temporary of 5 and ++i one of 6, and i is 6 both times.
            emit(step_gives_new(op) ? L_STEP_NEW : L_STEP_OLD, t, reg, step_delta(op));
            m_stack.back() = {S_VALUE, t, {}};
            return true;
        }
        case TOK_NOT:
        case TOK_NEG: {
            if (m_stack.empty())
                return false;
            int32_t a;
            if (!operand(m_stack.back(), callee, a))
                return false;
            int32_t t = new_temp();
            emit(op == TOK_NOT ? L_NOT : L_NEG, t, a);
            m_stack.back() = {S_VALUE, t, {}};
            return true;
        }
        // The remaining operators take two values. AND and OR are plain ones here: both sides have
        // been computed when the operator word comes.
        default: {
            uint16_t lop;
            switch (op) {
            case TOK_MOD:
                lop = L_MOD;
                break;
            case TOK_MUL:
                lop = L_MUL;
                break;
            case TOK_DIV:
                lop = L_DIV;
                break;
            case TOK_MINUS:
                lop = L_SUB;
                break;
            case TOK_PLUS:
                lop = L_ADD;
                break;
            case TOK_NE:
                lop = L_NE;
                break;
            case TOK_STRICT_EQ:
                lop = L_SEQ;
                break;
            case TOK_EQ:
                lop = L_EQ;
                break;
            case TOK_GE:
                lop = L_GE;
                break;
            case TOK_LE:
                lop = L_LE;
                break;
            case TOK_GT:
                lop = L_GT;
                break;
            case TOK_LT:
                lop = L_LT;
                break;
            case TOK_AND:
                lop = L_AND;
                break;
            case TOK_OR:
                lop = L_OR;
                break;
            case TOK_STRICT_NE:
                lop = L_SNE;
                break;
            default:
                return false;
            }
            if (m_stack.size() < 2)
                return false;
            int32_t a, b;
            // The left operand was pushed first and so lies deeper. Swapping the two would turn a
            // - b into b - a.
            if (!operand(m_stack[m_stack.size() - 2], callee, a)
                || !operand(m_stack.back(), callee, b))
                return false;
            m_stack.pop_back();
            int32_t t = new_temp();
            emit(lop, t, a, b);
            m_stack.back() = {S_VALUE, t, {}};
            return true;
        }
        }
    }
    default:
        return false;
    }
}

// A call of a function of this program that only uses its parameters, put inline.
bool LoopCompiler::call(int32_t argc)
{
    // The stack holds the called symbol and above it argc arguments.
    if (argc < 0 || int32_t(m_stack.size()) < argc + 1)
        return false;
    const Sym& callee_sym = m_stack[m_stack.size() - size_t(argc) - 1];
    if (callee_sym.kind == S_MEMBER)
        return call_method(argc, callee_sym.x);
    if (callee_sym.kind == S_MATH) {
        // Computed at once, as the interpreter does it for numbers.
        int32_t atom = callee_sym.x;
        // Any other number of arguments is left to the interpreter.
        if (argc != script_math_arity(atom))
            return false;
        int32_t xy[2] = {0, 0};
        for (int32_t k = 0; k < argc; ++k)
            if (!operand(m_stack[m_stack.size() - size_t(argc - k)], nullptr, xy[k]))
                return false;
        m_stack.resize(m_stack.size() - size_t(argc) - 1);
        m_words += int32_t(SCRIPT_HOST_CALL_STEPS);
        if (m_words > 0xF000)
            return false;
        int32_t t = new_temp();
        // With one argument its register is given twice, so that c is a register in either case
        // and can be counted and scaled like b.
        emit(L_MATH, t, xy[0], argc > 1 ? xy[1] : xy[0]);
        m_loop.code.back().d = atom;
        m_stack.push_back({S_VALUE, t, {}});
        return true;
    }
    if (callee_sym.kind != S_VAR || !take_role(callee_sym.x, ROLE_CALLEE))
        return false;
    int32_t var = callee_sym.x;
    // The function the name holds now (checked again at every entry).
    int32_t function = -1;
    // All calls through one variable use the function found first.
    for (auto& c : m_loop.callees)
        if (c.first == var)
            function = c.second;
    if (function < 0) {
        const ScriptText& name = m_loop.variables[size_t(var)].name;
        ScriptHeap& heap = m_entry.heap;
        // Searches from the end of the chain towards its start, as the innermost scope hides the
        // others. The first object that has the name decides: if it holds anything but a function,
        // the loop is refused and not searched further.
        for (size_t k = m_entry.chain.size(); k-- > 0 && function < 0;) {
            ScriptValue v = m_entry.chain[k];
            if (v == SCRIPT_NONE || value_kind(v) != SV_OBJECT)
                continue;
            PropertyObject* po = direct_property(heap.object_at(v).object);
            // Without direct access it is unknown whether this scope has the name, so going on
            // outwards could find the wrong function.
            if (!po)
                return false;
            int32_t i = po->find(name);
            if (i < 0)
                continue;
            ScriptValue m = po->value_at(i);
            if (m == SCRIPT_NONE || value_kind(m) != SV_OBJECT)
                return false;
            const MemberRef& r = heap.object_at(m);
            if (!r.designates_object() || !r.object || r.object->object_kind() != SOK_FUNCTION)
                return false;
            auto* fn = static_cast<ScriptFunctionObject*>(r.object);
            // The body is read from this program's words through this program's decoding, so a
            // function of another program cannot be used.
            if (fn->program.get() != &m_p)
                return false;
            function = fn->index;
        }
        if (function < 0)
            return false;
        m_loop.callees.push_back({var, function});
    }
    return inline_call(argc, function, -1);
}

// A call of an object's member holding a function of this program, put
// inline with `this` the object.
bool LoopCompiler::call_method(int32_t argc, int32_t member)
{
    Member& m = m_loop.members[size_t(member)];
    // A member written earlier in the loop may no longer hold the function found at entry. The
    // callee role in turn makes a later numeric write to it fail in target.
    if (m.written || !member_role(member, ROLE_CALLEE))
        return false;
    if (m.function < 0) {
        // The function the member holds now (checked again at every entry).
        ScriptHeap& heap = m_entry.heap;
        const Variable& base = m_loop.variables[size_t(m.base)];
        PropertyObject* scope;
        int32_t at;
        uint32_t hint = UINT32_MAX;
        if (!find_in_direct_chain(heap, m_entry.chain, base.name, hint, scope, at) || !scope)
            return false;
        ScriptValue v = scope->value_at(at);
        if (v == SCRIPT_NONE || value_kind(v) != SV_OBJECT
            || !heap.object_at(v).designates_object())
            return false;
        PropertyObject* po = direct_property(heap.object_at(v).object);
        int32_t i = po ? po->find(m.name) : -1;
        ScriptValue f = i >= 0 ? po->value_at(i) : SCRIPT_NONE;
        if (f == SCRIPT_NONE || value_kind(f) != SV_OBJECT)
            return false;
        const MemberRef& r = heap.object_at(f);
        if (!r.designates_object() || !r.object || r.object->object_kind() != SOK_FUNCTION
            || static_cast<ScriptFunctionObject*>(r.object)->program.get() != &m_p)
            return false;
        m.function = static_cast<ScriptFunctionObject*>(r.object)->index;
    }
    m_loop.method_calls = true;
    // Passed as plain numbers: compiling the body can add members, which may move the list that m
    // refers to.
    return inline_call(argc, m.function, m.base);
}

// Puts a body in place of a call, in two passes over the same words. The first learns which
// parameters are written and is then thrown away; the second emits the code that stays.
bool LoopCompiler::inline_call(int32_t argc, int32_t function, int32_t this_base)
{
    ScriptFunctionRange range;
    Inline in;
    if (!function_names(function, range, in))
        return false;
    in.this_base = this_base;
    if (int32_t(in.parameters) > argc)
        return false; // a missing argument is undefined
    std::vector<int32_t> args;
    size_t first = m_stack.size() - size_t(argc);
    for (size_t k = 0; k < in.parameters; ++k) {
        int32_t r;
        if (!operand(m_stack[first + k], nullptr, r))
            return false;
        args.push_back(r);
    }
    // Surplus arguments have been computed already, so their effects remain, and their values are
    // dropped. A bare name is no value and is refused.
    for (size_t k = in.parameters; k < size_t(argc); ++k)
        if (m_stack[first + k].kind == S_NAME)
            return false;
    // Removes the arguments and the called symbol below them; args has the registers already.
    m_stack.resize(first - 1);
    // The call costs the budget what an interpreted call does.
    m_words += int32_t(script_call_charge(m_p, function));
    if (m_words > 0xF000)
        return false;
    // A first pass finds which parameters the body writes; the others read the argument's register.
    size_t code_mark = m_loop.code.size();
    int32_t regs_mark = m_loop.register_count;
    int32_t words_mark = m_words;
    int32_t keep_mark = m_keep;
    size_t floor_mark = m_label_floor;
    size_t constants_mark = m_constant_regs.size();
    size_t members_mark = m_loop.members.size(); // a method's members of `this` made in pass 0
    std::vector<bool> writes;
    for (int pass = 0; pass < 2; ++pass) {
        in.regs.clear();
        in.written.assign(in.names.size(), false);
        in.returns.clear();
        in.incoming.clear();
        in.reachable = true;
        in.assigned.assign(in.names.size(), false);
        for (size_t k = 0; k < in.names.size(); ++k) {
            if (k >= in.parameters) {
                in.regs.push_back(new_reg());
            } else if (pass == 0 || writes[k]) {
                int32_t p = new_reg();
                emit(L_MOV, p, args[k]);
                in.regs.push_back(p);
                in.assigned[k] = true;
            } else {
                in.regs.push_back(args[k]);
                in.assigned[k] = true;
            }
        }
        in.result = new_temp();
        // In 1 + f(i) the 1 is still waiting. body() demands an empty stack at labels and at its
        // end, so the caller's operands are put aside meanwhile.
        std::vector<Sym> saved;
        saved.swap(m_stack);
        bool ok = body(range.start, range.end, &in);
        m_stack.swap(saved);
        if (!ok)
            return false;
        if (pass == 0) {
            writes = in.written;
            m_loop.code.resize(code_mark);
            m_loop.register_count = regs_mark;
            m_writers.resize(size_t(regs_mark));
            m_temp.resize(size_t(regs_mark));
            m_constant_regs.resize(constants_mark);
            m_loop.members.resize(members_mark);
            m_words = words_mark;
            m_keep = keep_mark;
            m_label_floor = floor_mark;
        }
    }
    // The result is written once per return.
    m_writers[size_t(in.result)] = int32_t(in.returns.size());
    // The return took the result register: nothing is kept unless a KEEP follows.
    m_loop.keeps.push_back({3, 0});
    m_keep = int32_t(m_loop.keeps.size() - 1);
    m_stack.push_back({S_VALUE, in.result, {}});
    return true;
}

// Also checks that the body's range lies on instruction boundaries, so body() can walk it.
// Declared inner functions make it fail, as they would need an object at run time.
bool LoopCompiler::function_names(int32_t function, ScriptFunctionRange& range, Inline& in)
{
    if (function < 0 || size_t(function) >= m_p.functions.size())
        return false;
    range = m_p.functions[size_t(function)];
    if (range.start < 0 || range.end <= range.start || range.end - range.start > MAX_REGION
        || size_t(range.end) >= m_decoded.start.size() || !m_decoded.start[size_t(range.start)]
        || !m_decoded.start[size_t(range.end)])
        return false;
    std::vector<ScriptText> variables;
    for (uint32_t k : m_p.declarations_of(function)) {
        const ScriptDeclaration& d = m_p.declarations[k];
        if (d.kind == DECL_FUNCTION || d.name < 0 || size_t(d.name) >= m_p.strings.size())
            return false;
        const ScriptText& name = m_p.strings[size_t(d.name)];
        bool known = false;
        // Names are compared as the engine compares properties, so two spellings it treats as one
        // share a register.
        for (const ScriptText& other : in.names)
            known = known || PropertyObject::same_name(other, name);
        for (const ScriptText& other : variables)
            known = known || PropertyObject::same_name(other, name);
        if (d.kind == DECL_PARAMETER) {
            // Parameters come first; a repeated one is a second member of that name.
            if (known || !variables.empty())
                return false;
            in.names.push_back(name);
        } else if (!known) {
            variables.push_back(name); // a variable named like a parameter is the parameter
        }
    }
    in.parameters = in.names.size();
    in.names.insert(in.names.end(), variables.begin(), variables.end());
    return true;
}

// A call from a function body in register form: a register frame for the callee.
bool LoopCompiler::call_function(int32_t argc, Inline* callee)
{
    if (!callee || argc < 0 || int32_t(m_stack.size()) < argc + 1)
        return false;
    const Sym& callee_sym = m_stack[m_stack.size() - size_t(argc) - 1];
    if (callee_sym.kind != S_FUNC)
        return false;
    uint32_t hint = UINT32_MAX;
    // The function is fixed at compile time. The name and what it stood for are recorded below so
    // that the entry check can compare them again.
    int32_t function = chain_function(m_entry.heap, m_p, m_entry.chain, callee_sym.name, hint);
    ScriptFunctionRange range;
    Inline in;
    if (function < 0 || !function_names(function, range, in) || int32_t(in.parameters) > argc)
        return false;
    // Every argument is computed; the parameters take the first ones.
    std::vector<int32_t> args;
    size_t first = m_stack.size() - size_t(argc);
    for (size_t k = 0; k < size_t(argc); ++k) {
        int32_t r;
        if (!operand(m_stack[first + k], callee, r))
            return false;
        if (k < in.parameters)
            args.push_back(r);
    }
    bool known = false;
    for (auto& n : m_function->names)
        known = known || PropertyObject::same_name(n.first, callee_sym.name);
    if (!known)
        m_function->names.push_back({callee_sym.name, function});
    m_function->calls.push_back(function);
    m_stack.resize(first - 1);
    // The call costs the budget what an interpreted call does.
    m_words += int32_t(script_call_charge(m_p, function));
    if (m_words > 0xF000)
        return false;
    // All calls of the body share one flat argument list. The instruction stores where its own
    // part begins: after two calls with 1 and 2 parameters this is 3.
    int32_t at = int32_t(m_function->arguments.size());
    m_function->arguments.insert(m_function->arguments.end(), args.begin(), args.end());
    int32_t result = new_temp();
    emit(L_CALL, result, at, function);
    ++m_writers[size_t(result)];
    m_stack.push_back({S_VALUE, result, {}});
    return true;
}

// The smallest stretch of code around the backward jump that every backward
// jump crossing its bounds lies in.
bool loop_region(const ScriptProgram& p, const Decoded& d, int32_t jump_pc, int32_t target,
    int32_t end, int32_t& lo, int32_t& hi)
{
    // Starts with the given loop and grows it until nothing changes. With the region 20 to 32, a
    // jump from 25 back to 10 moves lo to 10, and one from 40 back to 22 moves hi past that jump.
    // A jump from 50 to 5 encloses the region without crossing it and changes nothing.
    lo = target;
    hi = jump_pc + 1 + int32_t(word_operands(p.code[size_t(jump_pc)]));
    // Growing one bound can bring in jumps already passed over, so the scan starts again from 0
    // after a change.
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t pc = 0; pc < end;) {
            uint32_t w = p.code[size_t(pc)];
            int32_t next = pc + 1 + int32_t(word_operands(w));
            if (is_jump(w)) {
                int32_t t = int32_t(p.code[size_t(pc) + 1]);
                if (t <= pc) {
                    if (pc >= lo && pc < hi && t < lo) {
                        lo = t;
                        changed = true;
                    } else if (pc >= hi && t >= lo && t < hi) {
                        hi = next;
                        changed = true;
                    }
                }
            }
            pc = next;
        }
        if (hi - lo > MAX_REGION)
            return false;
    }
    return lo >= 0 && hi <= end && d.start[size_t(lo)] && d.start[size_t(hi)];
}

} // namespace

// Gives null when the loop cannot be compiled, and stores nothing about that attempt. A compiled
// loop belongs to the program's cache; the pointer stays good while the cache keeps it, as the
// list holds owning pointers and may grow.
CompiledLoop* compile_loop(const LoopEntry& e)
{
    const ScriptProgram& p = e.program;
    int32_t end = e.frame_end;
    if (end <= 0 || size_t(end) > p.code.size())
        return nullptr;
    // Decodes the whole program and not just the frame, because inlined functions can lie anywhere
    // in it.
    Decoded d = decode(p, int32_t(p.code.size()));
    if (!d.ok || !d.start[size_t(e.jump_pc)] || e.target < 0 || e.target > e.jump_pc)
        return nullptr;
    int32_t lo, hi;
    if (!loop_region(p, d, e.jump_pc, e.target, end, lo, hi))
        return nullptr;
    auto loop = std::make_unique<CompiledLoop>();
    loop->jump_pc = e.jump_pc;
    loop->frame_end = e.frame_end;
    LoopCompiler c(e, *loop, d);
    if (!c.compile(lo, hi))
        return nullptr;
    // The loop is entered at the target of its backward jump, so that word must have a label.
    bool entry_found = false;
    for (auto& l : loop->labels)
        if (l.first == e.target)
            entry_found = true;
    if (!entry_found)
        return nullptr;
    auto& cache = p.loop_cache();
    if (!cache)
        cache = std::make_shared<ScriptLoopCache>();
    cache->loops.push_back(std::move(loop));
    return cache->loops.back().get();
}

// Compiles a function together with all it calls, since an L_CALL needs its callee in the same
// form. Gives null when any of them is refused.
CompiledFunction* compile_function(const LoopEntry& e, int32_t function)
{
    const ScriptProgram& p = e.program;
    auto& cache = p.loop_cache();
    if (!cache)
        cache = std::make_shared<ScriptLoopCache>();
    size_t count = p.functions.size();
    if (size_t(function) >= count)
        return nullptr;
    // The lists are indexed by function number, so a changed number of functions starts them
    // afresh and drops what was compiled.
    if (cache->functions.size() != count) {
        cache->functions.clear();
        cache->functions.resize(count);
        cache->function_tried.assign(count, 0);
    }
    if (cache->function_tried[size_t(function)])
        return cache->functions[size_t(function)].get();
    // Marked before the attempt, so each return below counts as a refusal and later requests get
    // null at once from the cache.
    cache->function_tried[size_t(function)] = 1;
    Decoded d = decode(p, int32_t(p.code.size()));
    if (!d.ok)
        return nullptr;
    // The function and every one it calls, all or none.
    std::vector<std::unique_ptr<CompiledFunction>> group;
    std::vector<int32_t> work {function};
    auto in_group = [&](int32_t f) {
        if (cache->functions[size_t(f)])
            return true;
        for (auto& g : group)
            if (g->index == f)
                return true;
        return false;
    };
    // A list of work instead of recursion. Functions calling themselves or each other end here
    // because a member already in the group is skipped.
    while (!work.empty()) {
        int32_t f = work.back();
        work.pop_back();
        if (f < 0 || size_t(f) >= count)
            return nullptr;
        if (in_group(f))
            continue;
        // The requested function is marked as tried from the start, hence the exception for it.
        if (f != function && cache->function_tried[size_t(f)])
            return nullptr; // tried and refused
        auto fn = std::make_unique<CompiledFunction>();
        fn->index = f;
        // Its jumps stay inside its body.
        LoopEntry fe {e.heap, p, e.chain, -1, 0, p.functions[size_t(f)].end, 0, 0, 0, false};
        LoopCompiler c(fe, fn->body, d, fn.get());
        if (!c.compile_function()) {
            // Marks the function that failed. Others compiled in this group are dropped unmarked,
            // except the requested one, and can still be tried on their own.
            cache->function_tried[size_t(f)] = 1;
            return nullptr;
        }
        for (int32_t g : fn->calls)
            work.push_back(g);
        group.push_back(std::move(fn));
    }
    // Each checks at entry every name by which the group calls (also through
    // functions compiled before).
    std::vector<std::pair<ScriptText, int32_t>> all;
    for (auto& g : group) {
        all.insert(all.end(), g->names.begin(), g->names.end());
        // A callee compiled earlier brings its own list, which already covers what it calls in
        // turn.
        for (int32_t h : g->calls)
            if (cache->functions[size_t(h)])
                all.insert(all.end(), cache->functions[size_t(h)]->names.begin(),
                    cache->functions[size_t(h)]->names.end());
    }
    std::vector<std::pair<ScriptText, int32_t>> names;
    for (auto& n : all) {
        bool known = false;
        // The same name with two different functions is kept twice, so the entry check sees both.
        for (auto& m : names)
            known = known || (m.second == n.second && PropertyObject::same_name(m.first, n.first));
        if (!known)
            names.push_back(n);
    }
    for (auto& g : group) {
        g->names = names;
        // Read before the move, which leaves g empty.
        size_t at = size_t(g->index);
        cache->function_tried[at] = 1;
        cache->functions[at] = std::move(g);
    }
    return cache->functions[size_t(function)].get();
}

} // namespace quil::loop_code
