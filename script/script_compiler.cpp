// The script compiler: tokens from the table-driven scanner, statements and
// expressions compiled in one pass to stack-machine code. Operators of arity 2
// group from the left (assignment included); "&&" and "||" are ordinary
// operators whose operands are both evaluated.
#include "script/script_compiler.h"

#include <cstring>
#include <vector>

#include "script/script_atoms.h"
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

// ScriptTokenNames: token codes 19..79 as compile errors name them.
const char* const ScriptTokenNames[61] = {
    "}",
    "{",
    ";",
    ":",
    ",",
    ".",
    "]",
    "[",
    ")",
    "(",
    "?",
    "=",
    "-=",
    "+=",
    "%=",
    "/=",
    "*=",
    "&=",
    "|=",
    ">>>=",
    ">>=",
    "<<=",
    "^=",
    "%",
    "*",
    "/",
    "- (minus)",
    "-- (prefix)",
    "++ (prefix)",
    "+",
    "!=",
    "^",
    "~",
    "!",
    "===",
    "==",
    ">=",
    "<=",
    ">>>",
    ">>",
    ">",
    "<<",
    "<",
    "&&",
    "&",
    "||",
    "|",
    "!==",
    "-- (postfix)",
    "++ (postfix)",
    "typeof",
    "delete",
    "new",
    "__litteralstr",
    "- (neg)",
    "identifier",
    "real number",
    "decimal number",
    "string",
    "octal number",
    "hexadecimal number",
};

// Token codes (scanner ids, operator codes).
enum : int32_t {
    T_END = -1,
    T_RBRACE = 19,
    T_LBRACE = 20,
    T_SEMI = 21,
    T_COLON = 22,
    T_COMMA = 23,
    T_DOT = 24,
    T_RBRACKET = 25,
    T_LBRACKET = 26,
    T_RPAREN = 27,
    T_LPAREN = 28,
    T_QUESTION = 29,
    T_ASSIGN = 30,
    T_MINUS = 45,
    T_DEC = 46,
    T_INC = 47,
    T_PLUS = 48,
    T_TILDE = 51,
    T_NOT = 52,
    T_POSTDEC = 67,
    T_POSTINC = 68,
    T_TYPEOF = 69,
    T_DELETE = 70,
    T_NEW = 71,
    T_LITTERALSTR = 72,
    T_NEG = 73,
    T_IDENT = 74,
    T_REAL = 75,
    T_DECIMAL = 76,
    T_STRING = 77,
    T_OCTAL = 78,
    T_HEX = 79,
};
constexpr int32_t T_ATOM = 1000;

struct OpInfo {
    int8_t arity;
    int8_t precedence;
};

OpInfo op_info(int32_t op)
{
    switch (op) {
    case 23:
        return {0, 0};
    case 24:
    case 26:
    case 28:
        return {2, 16};
    case 25:
    case 27:
        return {0, 16};
    case 29:
        return {3, 2};
    case 42:
    case 43:
    case 44:
        return {2, 14};
    case 45:
    case 48:
        return {2, 13};
    case 46:
    case 47:
        return {1, 15};
    case 49:
    case 53:
    case 54:
    case 66:
        return {2, 10};
    case 50:
        return {2, 6};
    case 63:
        return {2, 7};
    case 65:
        return {2, 5};
    case 51:
    case 52:
    case 73:
        return {1, 16};
    case 55:
    case 56:
    case 59:
    case 61:
        return {2, 11};
    case 57:
    case 58:
    case 60:
        return {2, 12};
    case 62:
        return {2, 4};
    case 64:
        return {2, 3};
    case 67:
    case 68:
    case 69:
    case 70:
    case 72:
        return {1, 15};
    case 71:
        return {0, 15};
    default:
        if (op >= 30 && op <= 41)
            return {2, 1};
        return {0, 0};
    }
}

struct LoopLabels {
    int32_t continue_label;
    int32_t break_label;
};

struct Abort { };

// ScriptCompiler: one compile, one pass over the tokens.
class ScriptCompiler {
public:
    ScriptCompiler(
        const char16_t* text, int32_t length, ScriptProgram& program, ScriptCompileError& error)
        : m_text(text)
        , m_length(length)
        , m_p(program)
        , m_error(error)
    {
        m_scanner.load_tables(SCRIPT_TOKENS);
    }

    bool run(const ScriptText* function_name)
    {
        try {
            next();
            if (function_name) {
                // The whole text is the body of one function, starting at word 0.
                int32_t index = int32_t(m_p.functions.size());
                m_p.functions.push_back({0, 0});
                m_p.declarations.push_back(
                    {-1, DECL_FUNCTION, m_p.intern_string(*function_name, true), index});
                m_function = index;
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
        m_p.resolve_labels();
        return !m_p.failed;
    }

private:
    [[noreturn]] void fail(int32_t code, int32_t token_for_text = 0)
    {
        set_error(code);
        if ((code == SC_UNEXPECTED || code == SC_EXPECTED) && token_for_text)
            m_error.text = token_text(token_for_text);
        throw Abort();
    }
    void set_error(int32_t code)
    {
        m_error.code = code;
        m_error.line = m_line;
        m_error.column = m_token_start - m_line_start;
        m_error.text = ScriptText();
    }
    ScriptText token_text(int32_t tok)
    {
        if (tok > T_ATOM && tok <= T_ATOM + 21)
            return script_atom_name(tok - T_ATOM); // a keyword's name
        if (tok > T_ATOM || tok == T_END)
            return ScriptText();
        if (tok == T_IDENT && m_error.code == SC_UNEXPECTED)
            return ScriptText();
        const char* n = script_token_name(tok);
        return ScriptText::from_ascii(n);
    }
    void unexpected() { fail(m_tok == T_END ? SC_PREMATURE_END : SC_UNEXPECTED, m_tok); }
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
            if (code < 0 || !info || m_pos == start)
                fail(SC_BAD_TOKEN);
            if (info->skipped()) {
                char16_t c = m_text[start];
                if (c == '\r' || c == '\n') {
                    ++m_line;
                    m_line_start = m_pos;
                    m_p.emit(script_op::LINE, {uint32_t(m_line)});
                }
                continue;
            }
            m_tok_text = m_text + start;
            m_tok_len = m_pos - start;
            m_tok = info->id;
            if (m_tok == T_IDENT) {
                int32_t atom = script_atom_of(m_tok_text, m_tok_len);
                if (atom)
                    m_tok = T_ATOM + atom;
            } else if (m_tok == T_REAL || m_tok == T_DECIMAL || m_tok == T_OCTAL
                || m_tok == T_HEX) {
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
        if (m_tok == T_REAL) {
            ok = parse_script_number(m_tok_text, m_tok_len, dv);
        } else {
            ok = parse_radix_digits(m_tok_text, m_tok_len, 0, is_int, iv, dv);
        }
        if (!ok)
            fail(SC_NUMBER);
        if (is_int) {
            m_tok = T_DECIMAL;
            m_int = iv;
        } else {
            m_tok = T_REAL;
            m_real = dv;
        }
    }

    bool is_keyword(int32_t tok) const { return tok > T_ATOM && tok <= T_ATOM + 21; }
    bool is_atom_name(int32_t tok) const { return tok > T_ATOM + 21; }
    bool at_statement_end() const { return m_tok == T_SEMI || m_tok == T_RBRACE || m_tok == T_END; }
    int32_t name_index() { return m_p.intern_string(ScriptText(m_tok_text, m_tok_len)); }

    // ------------------------------------------------------------ statements

    // One statement of a list (top level or block). Returns after "}" for blocks.
    void statement_in_list(bool in_block)
    {
        if (m_tok == T_RBRACE) {
            if (!in_block)
                fail(SC_UNEXPECTED, T_RBRACE);
            return;
        }
        statement();
    }

    void block()
    {
        Depth d(*this);
        next(); // "{"
        while (m_tok != T_RBRACE) {
            if (m_tok == T_END)
                fail(SC_EXPECTED, T_RBRACE);
            statement();
        }
        next();
    }

    void optional_semicolon()
    {
        if (m_tok == T_SEMI)
            next();
    }

    void statement()
    {
        Depth d(*this);
        switch (m_tok) {
        case T_LBRACE:
            block();
            return;
        case T_SEMI:
            next();
            return;
        case T_ATOM + 18:
            var_statement();
            optional_semicolon();
            return;
        case T_ATOM + 17:
            function_statement();
            return;
        case T_ATOM + 12:
            while_statement();
            return;
        case T_ATOM + 10:
            do_statement();
            return;
        case T_ATOM + 11:
            if_statement();
            return;
        case T_ATOM + 7:
            for_statement();
            return;
        case T_ATOM + 5:
            return_statement();
            return;
        case T_ATOM + 6:
            jump_statement(true);
            return;
        case T_ATOM + 1:
            jump_statement(false);
            return;
        case T_ATOM + 3:
        case T_ATOM + 4:
        case T_ATOM + 9:
            fail(SC_NOT_IMPLEMENTED);
        default:
            break;
        }
        expression();
        m_p.emit(script_op::KEEP, {1});
        optional_semicolon();
    }

    void declare(int32_t kind, int32_t name, int32_t function, int32_t key)
    {
        m_p.declarations.push_back({key, kind, name, function});
    }

    void var_statement()
    {
        next();
        for (;;) {
            if (m_tok != T_IDENT && !is_atom_name(m_tok)) {
                if (m_tok == T_END)
                    fail(SC_PREMATURE_END);
                fail(SC_EXPECTED, T_IDENT);
            }
            int32_t name = name_index();
            declare(DECL_VARIABLE, name, -1, m_function);
            int32_t tok = m_tok;
            next();
            if (m_tok == T_ASSIGN) {
                push_name(tok, name);
                next();
                expression();
                m_p.emit(script_op::OPERATOR, {uint32_t(T_ASSIGN)});
                m_p.emit(script_op::KEEP, {1});
                if (m_tok != T_COMMA && !at_statement_end())
                    fail(SC_EXPECTED, T_SEMI);
            }
            if (m_tok != T_COMMA)
                return;
            next();
        }
    }

    void push_name(int32_t tok, int32_t name_index)
    {
        if (is_atom_name(tok))
            m_p.emit(script_op::PUSH_ATOM, {uint32_t(tok - T_ATOM)});
        else
            m_p.emit(script_op::PUSH_STRING_NAME, {uint32_t(name_index)});
        m_p.emit(script_op::RESOLVE, {});
    }

    void function_statement()
    {
        next();
        if (m_tok != T_IDENT && !is_atom_name(m_tok)) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, T_IDENT);
        }
        int32_t index = int32_t(m_p.functions.size());
        m_p.functions.push_back({0, 0});
        declare(DECL_FUNCTION, name_index(), index, m_function);
        int32_t after = m_p.new_label(false);
        m_p.emit(script_op::JUMP, {uint32_t(after)});
        int32_t start = m_p.code_length();
        next();
        expect(T_LPAREN);
        while (m_tok != T_RPAREN) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            if (m_tok == T_IDENT || is_atom_name(m_tok))
                declare(DECL_PARAMETER, name_index(), -1, index);
            // Any other token between parameter names is skipped.
            next();
        }
        next();
        if (m_tok != T_LBRACE) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, T_LBRACE);
        }
        int32_t saved_function = m_function;
        std::vector<LoopLabels> saved_loops;
        saved_loops.swap(m_loops);
        m_function = index;
        block();
        m_function = saved_function;
        m_loops.swap(saved_loops);
        m_p.functions[size_t(index)] = {start, m_p.code_length()};
        m_p.bind_label(after);
    }

    void condition_in_parens()
    {
        expect(T_LPAREN);
        expression();
        expect(T_RPAREN);
    }

    void while_statement()
    {
        next();
        if (m_tok != T_LPAREN) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, T_LPAREN);
        }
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
        int32_t c = m_p.new_label(false);
        int32_t b = m_p.new_label(false);
        m_loops.push_back({c, b});
        statement();
        if (m_tok != T_ATOM + 12) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, T_ATOM + 12);
        }
        next();
        if (m_tok != T_LPAREN) {
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            fail(SC_EXPECTED, T_LPAREN);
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
        if (m_tok == T_ATOM + 2) {
            next();
            int32_t e = m_p.new_label(false);
            m_p.emit(script_op::JUMP, {uint32_t(e)});
            m_p.bind_label(f);
            statement();
            m_p.bind_label(e);
        } else {
            m_p.bind_label(f);
        }
    }

    void for_statement()
    {
        next();
        expect(T_LPAREN);
        if (m_tok == T_ATOM + 18) {
            var_statement();
        } else if (m_tok != T_SEMI) {
            expression();
            m_p.emit(script_op::KEEP, {1});
        }
        expect(T_SEMI);
        int32_t c = m_p.new_label(true);
        int32_t b = m_p.new_label(false);
        m_loops.push_back({c, b});
        if (m_tok != T_SEMI) {
            expression();
            m_p.emit(script_op::JUMP_IF_FALSE, {uint32_t(b)});
        }
        expect(T_SEMI);
        int32_t continue_label = c;
        if (m_tok != T_RPAREN) {
            int32_t s = m_p.new_label(false);
            m_p.emit(script_op::JUMP, {uint32_t(s)});
            continue_label = m_p.new_label(true);
            m_loops.back().continue_label = continue_label;
            expression();
            m_p.emit(script_op::KEEP, {1});
            m_p.emit(script_op::JUMP, {uint32_t(c)});
            m_p.bind_label(s);
        }
        expect(T_RPAREN);
        statement();
        m_p.emit(script_op::JUMP, {uint32_t(continue_label)});
        m_p.bind_label(b);
        m_loops.pop_back();
    }

    void return_statement()
    {
        if (m_function < 0)
            fail(SC_RETURN_OUTSIDE);
        next();
        if (at_statement_end()) {
            m_p.emit(script_op::RETURN, {0});
            optional_semicolon();
            return;
        }
        expression();
        if (!at_statement_end())
            fail(SC_EXPECTED, T_SEMI);
        m_p.emit(script_op::RETURN, {1});
        optional_semicolon();
    }

    void jump_statement(bool is_continue)
    {
        next();
        if (!at_statement_end())
            fail(SC_EXPECTED, T_SEMI);
        if (m_loops.empty())
            fail(SC_NO_LOOP);
        const LoopLabels& l = m_loops.back();
        m_p.emit(script_op::JUMP, {uint32_t(is_continue ? l.continue_label : l.break_label)});
        optional_semicolon();
    }

    // ------------------------------------------------------------ expressions

    void emit_operator(int32_t op) { m_p.emit(script_op::OPERATOR, {uint32_t(op)}); }

    bool is_binary(int32_t tok) const
    {
        if (tok < 19 || tok > 79 || tok == T_DOT || tok == T_LBRACKET || tok == T_LPAREN)
            return false;
        return op_info(tok).arity == 2;
    }

    void expression()
    {
        Depth d(*this);
        std::vector<int32_t> pending;
        for (;;) {
            // Prefix position.
            for (;;) {
                int32_t op = 0;
                switch (m_tok) {
                case T_MINUS:
                    op = T_NEG;
                    break;
                case T_DEC:
                    op = T_DEC;
                    break;
                case T_INC:
                    op = T_INC;
                    break;
                case T_TILDE:
                    op = T_TILDE;
                    break;
                case T_NOT:
                    op = T_NOT;
                    break;
                case T_ATOM + 16:
                    op = T_TYPEOF;
                    break;
                case T_ATOM + 15:
                    op = T_DELETE;
                    break;
                case T_ATOM + 21:
                    op = T_LITTERALSTR;
                    break;
                case T_PLUS:
                    next();
                    continue; // a leading "+" is dropped
                default:
                    break;
                }
                if (!op)
                    break;
                if (pending.size() > size_t(SCRIPT_MAX_NESTING))
                    fail(SC_NO_MEMORY);
                pending.push_back(op);
                next();
            }
            operand();
            if (m_tok == T_DEC || m_tok == T_INC) {
                emit_operator(m_tok == T_DEC ? T_POSTDEC : T_POSTINC);
                next();
            }
            if (m_tok == T_QUESTION)
                fail(SC_NOT_IMPLEMENTED);
            if (m_tok == T_NOT || m_tok == T_TILDE)
                fail(SC_UNEXPECTED, m_tok);
            if (!is_binary(m_tok))
                break;
            int32_t op = m_tok;
            int32_t prec = op_info(op).precedence;
            while (!pending.empty() && op_info(pending.back()).precedence >= prec) {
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
        if (tok == T_LPAREN) {
            next();
            expression();
            expect(T_RPAREN);
            return;
        }
        if (tok == T_IDENT) {
            m_p.emit(script_op::PUSH_STRING_NAME, {uint32_t(name_index())});
            m_p.emit(script_op::RESOLVE, {});
            next();
            return;
        }
        if (is_atom_name(tok) || tok == T_ATOM + ATOM_THIS) {
            m_p.emit(script_op::PUSH_ATOM, {uint32_t(tok - T_ATOM)});
            m_p.emit(script_op::RESOLVE, {});
            next();
            return;
        }
        switch (tok) {
        case T_REAL: {
            uint64_t bits;
            std::memcpy(&bits, &m_real, 8);
            m_p.emit(script_op::PUSH_NUMBER, {uint32_t(bits), uint32_t(bits >> 32)});
            next();
            return;
        }
        case T_DECIMAL:
            m_p.emit(script_op::PUSH_INT, {uint32_t(m_int)});
            next();
            return;
        case T_ATOM + ATOM_TRUE:
        case T_ATOM + ATOM_FALSE:
            m_p.emit(script_op::PUSH_BOOL, {tok == T_ATOM + ATOM_TRUE ? 1u : 0u});
            next();
            return;
        case T_STRING: {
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

    void new_expression()
    {
        Depth d(*this);
        next();
        primary();
        chain(true);
        int32_t argc = 0;
        if (m_tok == T_LPAREN)
            argc = arguments();
        m_p.emit(script_op::OPERATOR, {uint32_t(T_NEW), uint32_t(argc)});
    }

    int32_t arguments()
    {
        next(); // "("
        int32_t n = 0;
        if (m_tok == T_RPAREN) {
            next();
            return 0;
        }
        for (;;) {
            expression();
            ++n;
            if (m_tok == T_COMMA) {
                next();
                continue;
            }
            if (m_tok == T_END)
                fail(SC_PREMATURE_END);
            if (m_tok != T_RPAREN)
                fail(SC_EXPECTED, T_RPAREN);
            next();
            return n;
        }
    }

    // Postfix chain: ".name", "[expr]", "(args)" (not for a pending `new`).
    void chain(bool for_new)
    {
        for (;;) {
            if (m_tok == T_DOT) {
                next();
                if (m_tok == T_IDENT)
                    m_p.emit(script_op::PUSH_STRING_NAME, {uint32_t(name_index())});
                else if (is_atom_name(m_tok))
                    m_p.emit(script_op::PUSH_ATOM, {uint32_t(m_tok - T_ATOM)});
                else
                    unexpected();
                next();
                emit_operator(T_DOT);
            } else if (m_tok == T_LBRACKET) {
                next();
                expression();
                if (m_tok != T_RBRACKET)
                    unexpected();
                next();
                emit_operator(T_LBRACKET);
            } else if (m_tok == T_LPAREN && !for_new) {
                int32_t n = arguments();
                m_p.emit(script_op::OPERATOR, {uint32_t(T_LPAREN), uint32_t(n)});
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
    int32_t m_pos = 0;
    int32_t m_line = 1;
    int32_t m_line_start = 0;
    int32_t m_token_start = 0;
    int32_t m_tok = T_END;
    const char16_t* m_tok_text = nullptr;
    int32_t m_tok_len = 0;
    int32_t m_int = 0;
    double m_real = 0;
    int32_t m_function = -1;
    int32_t m_depth = 0;
    std::vector<LoopLabels> m_loops;
};

} // namespace

int32_t script_operator_arity(int32_t op)
{
    return op_info(op).arity;
}

const char* script_compile_error_text(int32_t code)
{
    if (code < 0 || code >= SCRIPT_COMPILE_ERROR_COUNT)
        return "";
    return ScriptCompileErrorTable[code];
}

const char* script_token_name(int32_t token)
{
    if (token < 19 || token > 79)
        return "";
    return ScriptTokenNames[token - 19];
}

bool compile_source(const char16_t* text, int32_t length, ScriptProgram& program,
    ScriptCompileError& error, const ScriptText* function_name)
{
    error = ScriptCompileError();
    if (program.failed)
        return false;
    size_t known = program.strings.size();
    ScriptCompiler c(text, length, program, error);
    bool ok = c.run(function_name);
    program.share_equal_strings(known);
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
