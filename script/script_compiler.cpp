// The script compiler: tokens from the table-driven scanner, statements and
// expressions compiled in one pass to stack-machine code. Operators of arity 2
// group from the left (assignment included); "&&" and "||" are ordinary
// operators whose operands are both evaluated.
#include "script/script_compiler.h"

#include <cstring>
#include <vector>

#include "script/script_atoms.h"
#include "script/script_tokens.h"
#include "script/script_value.h"
#include "script/token_scanner.h"

namespace quil {

namespace {

// ScriptCompileErrorTable: compile error texts by code.
const char* const ScriptCompileErrorTable[SCRIPT_COMPILE_ERROR_COUNT] = {
    "No Error",
    "Error: Not enough memory",
    "Error: Unexpected token found: ",
    "Error: Unexpected token, expected token was: ",
    "Error: New line encountered inside a string",
    "Error: Labelled statement not found",
    "Error: Cannot use 'return' out of a function",
    "Error: Declaration error",
    "Error: Premature end of text (current syntactic rule cannot end there)",
    "Error: Token does not correspond to any possible token in language",
    "Error: Number too large or precision problem",
    "Internal error: Bad rule specification",
    "Internal error: Bad rule step",
    "Internal error: Not yet implemented",
};

// The compiler's own token codes beside the language's.
constexpr int32_t T_END = -1;
// Codes above T_ATOM + ATOM_LAST_KEYWORD may still serve as variable and member names, while those
// from T_ATOM + 1 up to it are reserved keywords. Atom 0 means "no atom", so T_ATOM itself is
// never a token.
constexpr int32_t T_ATOM = 1000; // T_ATOM + n: a name that is atom n

// Jump targets of one enclosing loop, held as label numbers because the code positions may not be
// known yet when a jump to them is emitted.
struct LoopLabels {
    int32_t continue_label;
    int32_t break_label;
};

// Thrown by fail() once the error is stored and caught only in run(), so the parse methods need no
// error returns.
struct Abort { };

// ScriptCompiler: one compile, one pass over the tokens.
class ScriptCompiler {
public:
    // The text, program and error are kept by pointer or reference, so all three must outlive the
    // compile.
    ScriptCompiler(
        const char16_t* text, int32_t length, ScriptProgram& program, ScriptCompileError& error)
        : m_text(text)
        , m_length(length)
        , m_p(program)
        , m_error(error)
    {
        m_scanner.load_tables(SCRIPT_TOKENS);
    }

    // With a function_name the text is compiled as that function's body, which makes "return"
    // legal at its outermost level. Without one it is top-level code. A false result may come with
    // an error code of 0, which compile_source turns into SC_NO_MEMORY.
    bool run(const ScriptText* function_name)
    {
        try {
            // Loads the first token. From here on the parse methods rely on m_tok holding the next
            // unconsumed token, and each leaves it on the first token it did not use.
            next();
            if (function_name) {
                // The whole text is the body of one function, starting at word 0.
                int32_t index = int32_t(m_p.functions.size());
                m_p.functions.push_back({0, 0});
                // Key -1 files the function's name at top level, while everything declared in its
                // body is filed under index through m_function.
                m_p.declarations.push_back(
                    {-1, DECL_FUNCTION, m_p.intern_string(*function_name, true), index});
                m_function = index;
                // This loop cannot stall: a statement consumes at least one token or throws, and a
                // stray "}" is refused with an error.
                while (m_tok != T_END)
                    statement_in_list(false);
                m_p.functions[size_t(index)].end = m_p.code_length();
                m_function = -1;
            } else {
                while (m_tok != T_END)
                    statement_in_list(false);
            }
        } catch (const Abort&) {
            return false;
        }
        if (m_p.failed) {
            set_error(SC_NO_MEMORY);
            return false;
        }
        // Forward jumps were emitted before their labels had a position, so they can be resolved
        // only once all code is out. The step can itself mark the program as failed, hence the
        // second look at the flag.
        m_p.resolve_labels();
        return !m_p.failed;
    }

private:
    [[noreturn]] void fail(int32_t code, int32_t token_for_text = 0)
    {
        // set_error clears the text and token_text reads the new code, so the code has to be set
        // before the text is filled in.
        set_error(code);
        if ((code == SC_UNEXPECTED || code == SC_EXPECTED) && token_for_text)
            m_error.text = token_text(token_for_text);
        throw Abort();
    }
    void set_error(int32_t code)
    {
        m_error.code = code;
        m_error.line = m_line;
        // The column counts from 0: a token starting at offset 12 on a line that starts at offset
        // 10 is reported at column 2.
        m_error.column = m_token_start - m_line_start;
        m_error.text = ScriptText();
    }
    ScriptText token_text(int32_t tok)
    {
        if (tok > T_ATOM && tok <= T_ATOM + ATOM_LAST_KEYWORD)
            return script_atom_name(tok - T_ATOM); // a keyword's name
        // Names that are atoms but not keywords, and the end of the text, have no fixed spelling
        // to show.
        if (tok > T_ATOM || tok == T_END)
            return ScriptText();
        // An unexpected identifier gets no text, but when an identifier was expected the token's
        // name is still given.
        if (tok == TOK_IDENT && m_error.code == SC_UNEXPECTED)
            return ScriptText();
        const char* n = script_token_name(tok);
        return ScriptText::from_ascii(n);
    }
    // At the end of the text the error becomes SC_PREMATURE_END, for which fail() leaves the text
    // empty.
    void unexpected() { fail(m_tok == T_END ? SC_PREMATURE_END : SC_UNEXPECTED, m_tok); }
    // Consumes the token if it is the wanted one; otherwise throws, so callers may go on as if it
    // had been there.
    void expect(int32_t tok)
    {
        if (m_tok == tok) {
            next();
            return;
        }
        if (m_tok == T_END)
            fail(SC_PREMATURE_END);
        fail(SC_EXPECTED, tok);
    }

    // Bounds the recursion of the parser, so that deeply nested source ends in SC_NO_MEMORY and
    // not in an exhausted native stack. One source construct can cost several levels: a pair of
    // parentheses takes one in primary and one in expression. When the constructor throws, the
    // destructor does not run and the count stays raised, which no longer matters as the compile
    // is over.
    struct Depth {
        ScriptCompiler& c;
        explicit Depth(ScriptCompiler& compiler)
            : c(compiler)
        {
            if (++c.m_depth > SCRIPT_MAX_NESTING)
                c.fail(SC_NO_MEMORY);
        }
        ~Depth() { --c.m_depth; }
    };

    // ------------------------------------------------------------ tokens

    void next()
    {
        for (;;) {
            // Set before the end test, so that an error at the end of the text is reported there
            // and not at the last token.
            m_token_start = m_pos;
            if (m_pos >= m_length) {
                m_tok = T_END;
                return;
            }
            m_scanner.begin_token();
            int32_t limit = -1;
            int32_t start = m_pos;
            m_scanner.scan(m_text, m_pos, m_length - m_pos, limit);
            int32_t code = m_scanner.accept_code();
            const TokenInfo* info = m_scanner.info(code);
            // A match of no characters is refused too, since m_pos would not move and a skipped
            // token of that kind would loop for ever.
            if (code < 0 || !info || m_pos == start)
                fail(SC_BAD_TOKEN);
            if (info->skipped()) {
                char16_t c = m_text[start];
                if (c == '\r' || c == '\n') {
                    ++m_line;
                    m_line_start = m_pos;
                    // The marker enters the code when the break is read, one token ahead of the
                    // parsing. For "a +", a line break and "b", the order is a, LINE, b and then
                    // the operator, which was still pending.
                    m_p.emit(script_op::LINE, {uint32_t(m_line)});
                }
                continue;
            }
            // Points into the source without a copy, so whatever needs the spelling has to read it
            // before the following next().
            m_tok_text = m_text + start;
            m_tok_len = m_pos - start;
            m_tok = info->id;
            if (m_tok == TOK_IDENT) {
                int32_t atom = script_atom_of(m_tok_text, m_tok_len);
                if (atom)
                    m_tok = T_ATOM + atom;
            } else if (m_tok == TOK_REAL || m_tok == TOK_DECIMAL || m_tok == TOK_OCTAL
                || m_tok == TOK_HEX) {
                // Leaves only TOK_DECIMAL or TOK_REAL, so primary needs no cases for octal and
                // hex.
                convert_number();
            }
            return;
        }
    }

    void convert_number()
    {
        bool is_int = false;
        int32_t iv = 0;
        double dv = 0;
        bool ok;
        if (m_tok == TOK_REAL) {
            ok = parse_script_number(m_tok_text, m_tok_len, dv);
        } else {
            ok = parse_radix_digits(m_tok_text, m_tok_len, 0, is_int, iv, dv);
        }
        if (!ok)
            fail(SC_NUMBER);
        // The token kind follows the value and not the spelling: a hex literal that fits an
        // integer becomes TOK_DECIMAL with m_int, and an integer literal not reported as one
        // becomes TOK_REAL with m_real.
        if (is_int) {
            m_tok = TOK_DECIMAL;
            m_int = iv;
        } else {
            m_tok = TOK_REAL;
            m_real = dv;
        }
    }

    bool is_keyword(int32_t tok) const { return tok > T_ATOM && tok <= T_ATOM + ATOM_LAST_KEYWORD; }
    bool is_atom_name(int32_t tok) const { return tok > T_ATOM + ATOM_LAST_KEYWORD; }
    // Tests without consuming. Line breaks are skipped in next() and never end a statement, so
    // "return", a line break and "x" returns x.
    bool at_statement_end() const
    {
        return m_tok == TOK_SEMICOLON || m_tok == TOK_RBRACE || m_tok == T_END;
    }
    // Interns the current token's spelling, so it must be called before next() moves on.
    int32_t name_index() { return m_p.intern_string(ScriptText(m_tok_text, m_tok_len)); }
    // Whether the current token, an atom name, is spelled as its atom's text:
    // the atoms of two spellings (clear and Clear) keep their source spelling
    // as a name, which finds the atom again wherever members are answered by it.
    bool spelled_as_atom(int32_t tok) const
    {
        return is_atom_name(tok)
            && script_atom_name(tok - T_ATOM).view()
            == std::u16string_view(m_tok_text, size_t(m_tok_len));
    }
    // The current token as a name: by its atom or by its text.
    void emit_name()
    {
        if (spelled_as_atom(m_tok))
            m_p.emit(script_op::PUSH_ATOM, {uint32_t(m_tok - T_ATOM)});
        else
            m_p.emit(script_op::PUSH_STRING_NAME, {uint32_t(name_index())});
    }

    // ------------------------------------------------------------ statements

    // One statement of a list (top level or block). Returns after "}" for blocks.
    void statement_in_list(bool in_block)
    {
        if (m_tok == TOK_RBRACE) {
            if (!in_block)
                fail(SC_UNEXPECTED, TOK_RBRACE);
            return;
        }
        statement();
    }

    void block()
    {
        Depth d(*this);
        next(); // "{"
        while (m_tok != TOK_RBRACE) {
            // Without this test statement() would meet the end first and report a premature end in
            // place of the missing "}".
            if (m_tok == T_END)
                fail(SC_EXPECTED, TOK_RBRACE);
            statement();
        }
        next();
    }

    // Separators may be left out: "a = 1 b = 2" compiles as two statements, because the expression
    // stops at b, which is no binary operator.
    void optional_semicolon()
    {
        if (m_tok == TOK_SEMICOLON)
            next();
    }

    void statement()
    {
        Depth d(*this);
        switch (m_tok) {
        case TOK_LBRACE:
            block();
            return;
        case TOK_SEMICOLON:
            next();
            return;
        case T_ATOM + ATOM_VAR:
            var_statement();
            optional_semicolon();
            return;
        case T_ATOM + ATOM_FUNCTION:
            function_statement();
            return;
        case T_ATOM + ATOM_WHILE:
            while_statement();
            return;
        case T_ATOM + ATOM_DO:
            do_statement();
            return;
        case T_ATOM + ATOM_IF:
            if_statement();
            return;
        case T_ATOM + ATOM_FOR:
            for_statement();
            return;
        case T_ATOM + ATOM_RETURN:
            return_statement();
            return;
        case T_ATOM + ATOM_CONTINUE:
            jump_statement(true);
            return;
        case T_ATOM + ATOM_BREAK:
            jump_statement(false);
            return;
        case T_ATOM + ATOM_SWITCH:
        case T_ATOM + ATOM_CASE:
        case T_ATOM + ATOM_DEFAULT:
            // fail() does not return, so these cases never fall into the default.
            fail(SC_NOT_IMPLEMENTED);
        default:
            break;
        }
        expression();
        // KEEP follows each expression whose value no jump or return takes up: expression
        // statements, initializers, and the first and last parts of a for.
        m_p.emit(script_op::KEEP, {1});
        optional_semicolon();
    }

    // The key is the index of the function the name belongs to, or -1 at top level; function is an
    // index only for DECL_FUNCTION and -1 otherwise. Note that the record's field order differs
    // from the parameter order.
    void declare(int32_t kind, int32_t name, int32_t function, int32_t key)
    {
        m_p.declarations.push_back({key, kind, name, function});
    }

    // Leaves the closing ";" unread, since statement() treats it as optional but for_statement
    // requires it. A name without an initializer adds a declaration but no instruction of its own.
    void var_statement()
    {
        next();
        for (;;) {
            if (m_tok != TOK_IDENT && !is_atom_name(m_tok)) {
                if (m_tok == T_END)
                    fail(SC_PREMATURE_END);
                fail(SC_EXPECTED, TOK_IDENT);
            }
            int32_t name = name_index();
            declare(DECL_VARIABLE, name, -1, m_function);
            // Both the atom and the name index are taken now, because next() replaces the token
            // they come from.
            int32_t atom = spelled_as_atom(m_tok) ? m_tok - T_ATOM : 0;
            next();
            if (m_tok == TOK_ASSIGN) {
                push_name(atom, name);
                next();
                // The whole right side is compiled before this assignment is emitted, so "var a =
                // b = 1" assigns to b first, although a plain "a = b = 1" groups from the left.
                expression();
                m_p.emit(script_op::OPERATOR, {uint32_t(TOK_ASSIGN)});
                m_p.emit(script_op::KEEP, {1});
                // Stricter than an expression statement: "var a = 1 b" is an error, as an
                // initializer must be followed by a comma, ";", "}" or the end.
                if (m_tok != TOK_COMMA && !at_statement_end())
                    fail(SC_EXPECTED, TOK_SEMICOLON);
            }
            if (m_tok != TOK_COMMA)
                return;
            next();
        }
    }

    // A declared name (atom: its atom when spelled as one, else 0), resolved.
    void push_name(int32_t atom, int32_t name_index)
    {
        if (atom)
            m_p.emit(script_op::PUSH_ATOM, {uint32_t(atom)});
        else
            m_p.emit(script_op::PUSH_STRING_NAME, {uint32_t(name_index)});
        m_p.emit(script_op::RESOLVE, {});
    }

    // The body is compiled in place, in the middle of the surrounding code, with a jump around it
    // so that the surrounding code never runs into it.
    void function_statement()
    {
        next();
        if (m_tok != TOK_IDENT && !is_atom_name(m_tok)) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, TOK_IDENT);
        }
        int32_t index = int32_t(m_p.functions.size());
        // Reserves the index before the body is compiled, because parameters and locals are filed
        // under it and nested functions append entries of their own.
        m_p.functions.push_back({0, 0});
        declare(DECL_FUNCTION, name_index(), index, m_function);
        int32_t after = m_p.new_label(false);
        m_p.emit(script_op::JUMP, {uint32_t(after)});
        // Taken after the jump, so the function's range begins at its first own word.
        int32_t start = m_p.code_length();
        next();
        expect(TOK_LPAREN);
        while (m_tok != TOK_RPAREN) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            if (m_tok == TOK_IDENT || is_atom_name(m_tok))
                declare(DECL_PARAMETER, name_index(), -1, index);
            // Any other token between parameter names is skipped.
            next();
        }
        next();
        if (m_tok != TOK_LBRACE) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, TOK_LBRACE);
        }
        int32_t saved_function = m_function;
        std::vector<LoopLabels> saved_loops;
        // The body starts with no loops, so a "break" in it cannot jump out of the function into a
        // loop around the declaration. The outer loops come back after the body.
        saved_loops.swap(m_loops);
        m_function = index;
        block();
        m_function = saved_function;
        m_loops.swap(saved_loops);
        // Written by index, since nested functions may have grown the vector and moved its
        // entries.
        m_p.functions[size_t(index)] = {start, m_p.code_length()};
        m_p.bind_label(after);
    }

    void condition_in_parens()
    {
        expect(TOK_LPAREN);
        expression();
        expect(TOK_RPAREN);
    }

    void while_statement()
    {
        next();
        if (m_tok != TOK_LPAREN) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, TOK_LPAREN);
        }
        // A label made with true stands at the current position; one made with false waits for
        // bind_label. The layout is c: condition, jump to b if false, body, jump to c, b.
        int32_t c = m_p.new_label(true);
        int32_t b = m_p.new_label(false);
        m_loops.push_back({c, b});
        condition_in_parens();
        m_p.emit(script_op::JUMP_IF_FALSE, {uint32_t(b)});
        statement();
        m_p.emit(script_op::JUMP, {uint32_t(c)});
        m_p.bind_label(b);
        m_loops.pop_back();
    }

    void do_statement()
    {
        next();
        int32_t t = m_p.new_label(true);
        // Here "continue" goes forward to the condition, which follows the body, so its label
        // differs from t at the top of the loop.
        int32_t c = m_p.new_label(false);
        int32_t b = m_p.new_label(false);
        m_loops.push_back({c, b});
        statement();
        if (m_tok != T_ATOM + ATOM_WHILE) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, T_ATOM + ATOM_WHILE);
        }
        next();
        if (m_tok != TOK_LPAREN) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, TOK_LPAREN);
        }
        m_p.bind_label(c);
        condition_in_parens();
        m_p.emit(script_op::JUMP_IF_TRUE, {uint32_t(t)});
        m_p.bind_label(b);
        m_loops.pop_back();
        optional_semicolon();
    }

    void if_statement()
    {
        next();
        condition_in_parens();
        int32_t f = m_p.new_label(false);
        m_p.emit(script_op::JUMP_IF_FALSE, {uint32_t(f)});
        statement();
        // The innermost open "if" sees the "else" first and takes it.
        if (m_tok == T_ATOM + ATOM_ELSE) {
            next();
            int32_t e = m_p.new_label(false);
            m_p.emit(script_op::JUMP, {uint32_t(e)});
            // Bound after the jump to e: a true condition runs the first branch and skips the
            // second, while a false one lands directly on the second.
            m_p.bind_label(f);
            statement();
            m_p.bind_label(e);
        } else {
            m_p.bind_label(f);
        }
    }

    // One pass forces the step to be laid out before the body it follows at run time. For "for (i
    // = 0; i < 3; i++)" the code is: init, c: test, jump to b if false, jump to s, step: i++, jump
    // to c, s: body, jump to step, b.
    void for_statement()
    {
        next();
        expect(TOK_LPAREN);
        if (m_tok == T_ATOM + ATOM_VAR) {
            var_statement();
        } else if (m_tok != TOK_SEMICOLON) {
            expression();
            m_p.emit(script_op::KEEP, {1});
        }
        expect(TOK_SEMICOLON);
        int32_t c = m_p.new_label(true);
        int32_t b = m_p.new_label(false);
        m_loops.push_back({c, b});
        // An empty condition emits no exit jump, so "for (;;)" ends only by a break or a return.
        if (m_tok != TOK_SEMICOLON) {
            expression();
            m_p.emit(script_op::JUMP_IF_FALSE, {uint32_t(b)});
        }
        expect(TOK_SEMICOLON);
        int32_t continue_label = c;
        if (m_tok != TOK_RPAREN) {
            int32_t s = m_p.new_label(false);
            m_p.emit(script_op::JUMP, {uint32_t(s)});
            continue_label = m_p.new_label(true);
            // The loop was pushed with the condition as its continue target; with a step present,
            // "continue" must run the step first. This has to be set before the body is compiled.
            m_loops.back().continue_label = continue_label;
            expression();
            m_p.emit(script_op::KEEP, {1});
            m_p.emit(script_op::JUMP, {uint32_t(c)});
            m_p.bind_label(s);
        }
        expect(TOK_RPAREN);
        statement();
        m_p.emit(script_op::JUMP, {uint32_t(continue_label)});
        m_p.bind_label(b);
        m_loops.pop_back();
    }

    void return_statement()
    {
        // Checked before next(), so the error points at the "return" itself.
        if (m_function < 0)
            fail(SC_RETURN_OUTSIDE);
        next();
        if (at_statement_end()) {
            // The operand tells whether a value was left for the return: 0 for none, 1 for the
            // expression just compiled.
            m_p.emit(script_op::RETURN, {0});
            optional_semicolon();
            return;
        }
        expression();
        if (!at_statement_end())
            fail(SC_EXPECTED, TOK_SEMICOLON);
        m_p.emit(script_op::RETURN, {1});
        optional_semicolon();
    }

    void jump_statement(bool is_continue)
    {
        next();
        if (!at_statement_end())
            fail(SC_EXPECTED, TOK_SEMICOLON);
        if (m_loops.empty())
            fail(SC_NO_LOOP);
        // The back of the list is the innermost loop. Labels in the source are not accepted:
        // "break outer" already failed above, as a statement end must follow.
        const LoopLabels& l = m_loops.back();
        m_p.emit(script_op::JUMP, {uint32_t(is_continue ? l.continue_label : l.break_label)});
        optional_semicolon();
    }

    // ------------------------------------------------------------ expressions

    void emit_operator(int32_t op) { m_p.emit(script_op::OPERATOR, {uint32_t(op)}); }

    // Dot, "[" and "(" are left to chain(). The range test comes first, so script_operator is
    // asked only about codes inside the token range.
    bool is_binary(int32_t tok) const
    {
        if (tok < SCRIPT_TOKEN_FIRST || tok > SCRIPT_TOKEN_LAST || tok == TOK_DOT
            || tok == TOK_LBRACKET || tok == TOK_LPAREN)
            return false;
        return script_operator(tok).arity == 2;
    }

    // Operands are emitted as they are read, while operators wait in pending until one of equal or
    // lower precedence, or the end, releases them. With "*" above "+" in the table, "a + b * c"
    // gives a, b, c, "*", "+". In "a - b - c" the second "-" releases the first, which groups from
    // the left.
    void expression()
    {
        Depth d(*this);
        std::vector<int32_t> pending;
        for (;;) {
            // Prefix position.
            for (;;) {
                int32_t op = 0;
                switch (m_tok) {
                case TOK_MINUS:
                    // The scanner gives one code for "-" in both places; only the position tells
                    // negation from subtraction.
                    op = TOK_NEG;
                    break;
                case TOK_PREDEC:
                    op = TOK_PREDEC;
                    break;
                case TOK_PREINC:
                    op = TOK_PREINC;
                    break;
                case TOK_BIT_NOT:
                    op = TOK_BIT_NOT;
                    break;
                case TOK_NOT:
                    op = TOK_NOT;
                    break;
                case T_ATOM + ATOM_TYPEOF:
                    op = TOK_TYPEOF;
                    break;
                case T_ATOM + ATOM_DELETE_KEYWORD:
                    op = TOK_DELETE;
                    break;
                case T_ATOM + ATOM_LITTERALSTR:
                    op = TOK_LITTERALSTR;
                    break;
                case TOK_PLUS:
                    // A leading "+" makes its operand a number: two negations,
                    // which keep every number as it is (-0 too).
                    op = TOK_NEG;
                    // The first of the two negations; the push shared by all prefix operators adds
                    // the second.
                    pending.push_back(op);
                    break;
                default:
                    break;
                }
                if (!op)
                    break;
                // Prefix operators are read in a loop and not by recursion, so Depth does not see
                // them; this bounds a long run such as "- - - - x".
                if (pending.size() > size_t(SCRIPT_MAX_NESTING))
                    fail(SC_NO_MEMORY);
                pending.push_back(op);
                next();
            }
            operand();
            if (m_tok == TOK_PREDEC || m_tok == TOK_PREINC) {
                // Emitted at once, ahead of anything pending, so the suffix binds tighter than a
                // prefix: "-a++" gives a, the increment, then the negation.
                emit_operator(m_tok == TOK_PREDEC ? TOK_POSTDEC : TOK_POSTINC);
                next();
            }
            if (m_tok == TOK_QUESTION)
                fail(SC_NOT_IMPLEMENTED);
            // Without this the expression would simply end here and, separators being optional, "a
            // !b" would pass as two statements.
            if (m_tok == TOK_NOT || m_tok == TOK_BIT_NOT)
                fail(SC_UNEXPECTED, m_tok);
            if (!is_binary(m_tok))
                break;
            int32_t op = m_tok;
            int32_t prec = script_operator(op).precedence;
            // The test with >= makes equal precedence group from the left. Prefix operators wait
            // in the same list and are released by the same rule.
            while (!pending.empty() && script_operator(pending.back()).precedence >= prec) {
                emit_operator(pending.back());
                pending.pop_back();
            }
            pending.push_back(op);
            next();
        }
        while (!pending.empty()) {
            emit_operator(pending.back());
            pending.pop_back();
        }
    }

    void primary()
    {
        Depth d(*this);
        int32_t tok = m_tok;
        if (tok == TOK_LPAREN) {
            next();
            expression();
            expect(TOK_RPAREN);
            return;
        }
        if (tok == TOK_IDENT || is_atom_name(tok)) {
            emit_name();
            m_p.emit(script_op::RESOLVE, {});
            next();
            return;
        }
        // "this" is a keyword and so fails is_atom_name, but it is pushed and resolved like any
        // name.
        if (tok == T_ATOM + ATOM_THIS) {
            m_p.emit(script_op::PUSH_ATOM, {uint32_t(ATOM_THIS)});
            m_p.emit(script_op::RESOLVE, {});
            next();
            return;
        }
        switch (tok) {
        case TOK_REAL: {
            // The number travels as its bit pattern in two words, low word first: 1.5 is
            // 0x3FF8000000000000 and gives 0 and then 0x3FF80000.
            uint64_t bits;
            std::memcpy(&bits, &m_real, 8);
            m_p.emit(script_op::PUSH_NUMBER, {uint32_t(bits), uint32_t(bits >> 32)});
            next();
            return;
        }
        case TOK_DECIMAL:
            m_p.emit(script_op::PUSH_INT, {uint32_t(m_int)});
            next();
            return;
        case T_ATOM + ATOM_TRUE:
        case T_ATOM + ATOM_FALSE:
            m_p.emit(script_op::PUSH_BOOL, {tok == T_ATOM + ATOM_TRUE ? 1u : 0u});
            next();
            return;
        case TOK_STRING: {
            // A string token can arrive without its closing quote. The length is tested first
            // because a lone quote would otherwise match itself as both first and last character.
            if (m_tok_len < 2 || m_tok_text[m_tok_len - 1] != m_tok_text[0])
                fail(SC_NEWLINE_IN_STRING);
            ScriptText s = unescape_script_string(m_tok_text + 1, m_tok_len - 2);
            m_p.emit(script_op::PUSH_STRING, {uint32_t(m_p.intern_string(s))});
            next();
            return;
        }
        case T_ATOM + ATOM_NEW:
            new_expression();
            return;
        default:
            unexpected();
        }
    }

    // For "new a.b(1)" the chain takes ".b" but stops at "(", so the arguments go to the
    // construction and not to a call of a.b. Anything after them, as in "new Date().getTime()", is
    // picked up by the chain in operand().
    void new_expression()
    {
        Depth d(*this);
        next();
        primary();
        chain(true);
        int32_t argc = 0;
        if (m_tok == TOK_LPAREN)
            argc = arguments();
        m_p.emit(script_op::OPERATOR, {uint32_t(TOK_NEW), uint32_t(argc)});
    }

    // Leaves the argument values in source order and returns their count, which the caller puts
    // into its operator. A trailing comma is an error, as in "f(a,)", because an expression must
    // follow each comma.
    int32_t arguments()
    {
        next(); // "("
        int32_t n = 0;
        if (m_tok == TOK_RPAREN) {
            next();
            return 0;
        }
        for (;;) {
            expression();
            ++n;
            if (m_tok == TOK_COMMA) {
                next();
                continue;
            }
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            if (m_tok != TOK_RPAREN)
                fail(SC_EXPECTED, TOK_RPAREN);
            next();
            return n;
        }
    }

    // Postfix chain: ".name", "[expr]", "(args)" (not for a pending `new`).
    void chain(bool for_new)
    {
        for (;;) {
            if (m_tok == TOK_DOT) {
                next();
                // Keywords are refused as member names after a dot, so "a.while" does not compile.
                if (m_tok != TOK_IDENT && !is_atom_name(m_tok))
                    unexpected();
                // No RESOLVE follows, unlike for a variable: the name is the right operand of the
                // dot operator emitted below.
                emit_name();
                next();
                emit_operator(TOK_DOT);
            } else if (m_tok == TOK_LBRACKET) {
                next();
                expression();
                if (m_tok != TOK_RBRACKET)
                    unexpected();
                next();
                emit_operator(TOK_LBRACKET);
            } else if (m_tok == TOK_LPAREN && !for_new) {
                int32_t n = arguments();
                // The count is the operator's second word, since the number of argument values
                // varies from call to call.
                m_p.emit(script_op::OPERATOR, {uint32_t(TOK_LPAREN), uint32_t(n)});
            } else {
                return;
            }
        }
    }

    void operand()
    {
        if (m_tok == T_ATOM + ATOM_FUNCTION)
            fail(SC_UNEXPECTED, m_tok);
        primary();
        chain(false);
    }

    const char16_t* m_text;
    int32_t m_length;
    ScriptProgram& m_p;
    ScriptCompileError& m_error;
    TokenScanner m_scanner;
    // First unread character. Between next() calls it stands just past the current token.
    int32_t m_pos = 0;
    int32_t m_line = 1;
    int32_t m_line_start = 0;
    int32_t m_token_start = 0;
    int32_t m_tok = T_END;
    const char16_t* m_tok_text = nullptr;
    int32_t m_tok_len = 0;
    // Meaningful only while m_tok is TOK_DECIMAL, just as m_real is only for TOK_REAL.
    int32_t m_int = 0;
    double m_real = 0;
    // Index into the program's functions of the one being compiled, or -1 at top level.
    int32_t m_function = -1;
    int32_t m_depth = 0;
    // Open loops of the current function, innermost last.
    std::vector<LoopLabels> m_loops;
};

} // namespace

const char* script_compile_error_text(int32_t code)
{
    // An unknown code gives an empty string, never null.
    if (code < 0 || code >= SCRIPT_COMPILE_ERROR_COUNT)
        return "";
    return ScriptCompileErrorTable[code];
}

const char* script_token_name(int32_t token)
{
    // No range test here: token_text sorts out atoms and the end marker before it calls.
    return script_operator(token).name;
}

// Appends to a program that may already hold strings and functions. If the program had failed
// before, it returns false at once and leaves the error code at 0.
bool compile_source(const char16_t* text, int32_t length, ScriptProgram& program,
    ScriptCompileError& error, const ScriptText* function_name)
{
    error = ScriptCompileError();
    if (program.failed)
        return false;
    // Taken before compiling, to tell strings the program already had from those this compile
    // adds.
    size_t known = program.strings.size();
    ScriptCompiler c(text, length, program, error);
    bool ok = c.run(function_name);
    program.share_equal_strings(known);
    // A failure that set no code, such as one found while resolving labels, is reported as lack of
    // memory, so a compile that was attempted and failed always has a code.
    if (!ok && error.code == 0)
        error.code = SC_NO_MEMORY;
    return ok && error.code == 0;
}

bool compile_script(const ScriptText& text, ScriptProgram& program, ScriptCompileError& error,
    const ScriptText* function_name)
{
    return compile_source(text.data(), text.size(), program, error, function_name);
}

} // namespace quil
