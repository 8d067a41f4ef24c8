// Select statements: quote escaping, the rewriting state machine that turns
// the statement's tokens into a script expression, the compile, and the walk
// of the compiled postfix code into plan nodes. The statement's text only
// ever reaches the script compiler as tokens of its own language, and the
// compiled code is read, never run.
#include "database/select_language.h"

#include "database/entry_display.h"
#include "database/index_records.h"
#include "database/inflection_rules.h"
#include "script/script_atoms.h"
#include "script/script_compiler.h"
#include "script/script_value.h"

#include <new>

namespace quil {

namespace {

// Token identities of the script language's scanner and compiler.
enum : int32_t {
    // rewrite compares the scanner's ids with the punctuation, name and text tokens here, and walk
    // compares operator operands with the rest. The numbers must stay equal to those of the
    // SCRIPT_TOKENS tables and of the compiler, or a statement is read as a different condition
    // without any error.
    TK_COMMA = 23,
    TK_QUESTION = 29,
    TK_ASSIGN = 30,
    TK_PLUS_ASSIGN = 32,
    TK_STAR = 43,
    TK_NOT_EQUAL = 49,
    TK_XOR = 50,
    TK_STRICT_EQUAL = 53,
    TK_EQUAL = 54,
    TK_SHIFT_RIGHT_UNSIGNED = 57,
    TK_SHIFT_RIGHT = 58,
    TK_GREATER = 59,
    TK_LESS = 61,
    TK_AND = 62,
    TK_OR = 64,
    TK_STRICT_NOT_EQUAL = 66,
    TK_NEG = 73,
    TK_IDENT = 74,
    TK_STRING = 77,
};

// Folds A to Z only, so that keywords match in either case. rewrite folds a copy for its
// comparisons and writes names and aliases out in their own spelling.
std::u16string lower_ascii(const char16_t* s, int32_t n)
{
    std::u16string out(s, size_t(n));
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return out;
}

} // namespace

QueryCompiler::QueryCompiler(PageDocument* owner, const QueryServices& services)
    : m_owner(owner)
    , m_services(services)
{
    // The statement is scanned with the script language's own token tables, so rewrite sees the
    // same token boundaries the compile will see in the text it copies through.
    m_scanner.load_tables(SCRIPT_TOKENS);
}

// The naming table goes before the main table (the members' order).
QueryCompiler::~QueryCompiler() = default;

// Copies the statement, changing only what stands between single quotes. For example 'it''s'
// becomes 'it\'s', and 'a\b' becomes 'a\\b'. rewrite must be given this form, since it scans
// quoted text by the script language's rules.
std::u16string QueryCompiler::escape_quotes(const char16_t* text, uint32_t length)
{
    // Inside a single-quoted text of the select language, '' is one quote;
    // as a string of the script language that quote needs a backslash, and
    // the text's own backslashes must stay backslashes.
    std::u16string out;
    out.reserve(length + 8);
    bool inside = false;
    for (uint32_t i = 0; i < length; ++i) {
        char16_t c = text[i];
        if (!inside) {
            out += c;
            inside = c == u'\'';
        } else if (c == u'\\') {
            out += u"\\\\";
        } else if (c == u'\'') {
            // A quote needs a look at the next character: a pair is one quote of the text and both
            // are consumed, while a lone one, or one at the end of the statement, closes the text.
            if (i + 1 < length && text[i + 1] == u'\'') {
                out += u"\\'";
                ++i;
            } else {
                out += c;
                inside = false;
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool QueryCompiler::rewrite(const std::u16string& text)
{
    enum State {
        START,
        AFTER_SELECT,
        AFTER_STAR,
        SOURCE,
        NEED_AS,
        ALIAS,
        AFTER_SOURCE,
        CONDITION_START,
        CONDITION
    };
    State state = START;
    m_sources.clear();
    m_condition.clear();
    bool where_seen = false;
    bool owe_paren = false;
    bool pending_not = false;
    bool pending_less = false;
    const char16_t* s = text.data();
    int32_t length = int32_t(text.size());
    int32_t pos = 0;
    // The space after each piece keeps neighbouring tokens from running together when the compile
    // scans the condition again.
    auto out = [&](const std::u16string& t) {
        m_condition += t;
        m_condition += u' ';
    };
    while (pos < length) {
        m_scanner.begin_token();
        int32_t limit = -1;
        int32_t start = pos;
        m_scanner.scan(s, pos, length - pos, limit);
        int32_t code = m_scanner.accept_code();
        const TokenInfo* info = m_scanner.info(code);
        // The test on pos also guarantees progress: a scan that consumed nothing would otherwise
        // repeat forever.
        if (code < 0 || !info || pos <= start)
            break; // a character that starts no token ends the statement
        if (info->skipped())
            continue;
        int32_t id = info->id;
        const char16_t* tok = s + start;
        int32_t n = pos - start;
        // Left empty for anything but a name, so a quoted 'and' or 'where' can't be taken for a
        // keyword.
        std::u16string word = id == TK_IDENT ? lower_ascii(tok, n) : std::u16string();
        bool reread;
        // Runs a second time when a state hands its token on: the word that ends the source list
        // must also be seen by CONDITION_START, which tells the two forms of condition apart by
        // it.
        do {
            reread = false;
            switch (state) {
            case START:
                if (word != u"select")
                    return false;
                state = AFTER_SELECT;
                break;
            case AFTER_SELECT:
                if (id != TK_STAR)
                    return false; // no column lists
                state = AFTER_STAR;
                break;
            case AFTER_STAR:
                if (word != u"from")
                    return false;
                state = SOURCE;
                break;
            case SOURCE:
                // Checked before either kind of source is added, so the list never grows past the
                // limit.
                if (m_sources.size() >= MAX_QUERY_SOURCES)
                    return false;
                if (id == TK_IDENT) {
                    // A bare name becomes a parameter text and is also its own alias: "from abc"
                    // stores "$table=abc" and "abc".
                    std::u16string name(tok, size_t(n));
                    m_sources.push_back({u"$table=" + name, name});
                    state = AFTER_SOURCE;
                } else if (id == TK_STRING) {
                    // The token includes its two quotes, so n - 2 characters are the text. An
                    // empty '' has n equal to 2: it adds no source and the state stays at SOURCE.
                    if (n >= 3) {
                        // Takes out the backslashes that escape_quotes put in, so the link is
                        // stored as the user meant it.
                        ScriptText inner = unescape_script_string(tok + 1, n - 2);
                        m_sources.push_back(
                            {std::u16string(inner.data(), size_t(inner.size())), u""});
                        state = NEED_AS;
                    }
                } else {
                    return false;
                }
                break;
            case NEED_AS:
                // A quoted source has no name of its own to serve as alias, so "as" is required
                // here, while after a bare name it is optional.
                if (word != u"as")
                    return false;
                state = ALIAS;
                break;
            case ALIAS:
                if (id != TK_IDENT)
                    return false;
                // Stored with its case unchanged; resolve_table compares it exactly.
                m_sources.back().second.assign(tok, size_t(n));
                state = AFTER_SOURCE;
                break;
            case AFTER_SOURCE:
                if (id == TK_COMMA) {
                    state = SOURCE;
                } else if (word == u"as") {
                    // The alias that follows replaces the default one. If the statement ends
                    // first, the alias stays empty and resolve_table passes over it.
                    m_sources.back().second.clear();
                    state = ALIAS;
                } else if (word == u"where" || word == u"__qst_bwhere") {
                    state = CONDITION_START;
                    reread = true;
                } else {
                    return false;
                }
                break;
            case CONDITION_START:
                if (word == u"where") {
                    where_seen = true;
                } else {
                    // Without a "where" the whole condition is wrapped as "-( ... )". The compile
                    // turns the minus into one negation after the condition, which walk reads as
                    // PLAN_ALL_LAST. The closing parenthesis is added once the tokens run out.
                    m_condition += u"-(";
                    owe_paren = true;
                }
                state = CONDITION;
                break;
            case CONDITION:
                // "<" and ">" arrive as two tokens and are joined into one "!=". Neither is
                // accepted alone, so there are no less-than or greater-than conditions.
                if (pending_less) {
                    if (id != TK_GREATER)
                        return false;
                    pending_less = false;
                    out(u"!=");
                    break;
                }
                // "not" is held back for one token because its meaning depends on the next: "not
                // like", "not anagram_of" and "not null" each become a single operator or marker.
                // Before anything else it becomes "1^", and the current token then goes on through
                // the tests below.
                if (pending_not) {
                    pending_not = false;
                    if (word == u"like") {
                        out(u">>");
                        break;
                    }
                    if (word == u"anagram_of") {
                        out(u"!==");
                        break;
                    }
                    if (word == u"null") {
                        out(u"__qst_notnull");
                        break;
                    }
                    out(u"1^");
                }
                // Each select word maps to a script operator that walk recognises. "=" and "is"
                // both become "==", and "?" and "null" become marker names, so they compile as
                // ordinary names and are picked out by their text later. A __qst_bwhere inside a
                // condition becomes "+=", which walk reads as PLAN_LEFT.
                if (id == TK_QUESTION)
                    out(u"__qst_question");
                else if (id == TK_ASSIGN)
                    out(u"==");
                else if (id == TK_LESS)
                    pending_less = true;
                else if (id == TK_GREATER)
                    return false;
                else if (word == u"and")
                    out(u"&&");
                else if (word == u"or")
                    out(u"||");
                else if (word == u"like")
                    out(u">>>");
                else if (word == u"anagram_of")
                    out(u"===");
                else if (word == u"is")
                    out(u"==");
                else if (word == u"null")
                    out(u"__qst_null");
                else if (word == u"__qst_bwhere")
                    out(u"+=");
                else if (word == u"not")
                    pending_not = true;
                else
                    out(std::u16string(tok, size_t(n)));
                break;
            }
        } while (reread);
    }
    if (pending_less)
        return false;
    // A "not" at the very end is written out rather than dropped, so the compile still gets to see
    // it.
    if (pending_not)
        out(u"1^");
    if (owe_paren)
        m_condition += u')';
    // After "where" there must be a condition, and it can't begin with the joining "+=", which
    // would have no left side. Without "where" an empty condition is allowed and run_statement
    // lists every entry.
    if (where_seen) {
        size_t first = m_condition.find_first_not_of(u' ');
        if (first == std::u16string::npos)
            return false;
        if (m_condition.compare(first, 2, u"+=") == 0 || m_condition.compare(first, 2, u"-(") == 0)
            return false;
    }
    return true;
}

// Returns the tag of a named field, 255 meaning none. naming_field is asked first; only when it
// has no answer, the naming table is open and the name isn't empty is the name looked up as a key
// there.
uint32_t query_field_tag(
    BookDatabase& main, BookDatabase& naming, const char16_t* name, uint32_t length)
{
    uint32_t code = 0;
    uint32_t tag = naming_field(name, length, &naming, &main, code);
    if (tag != 255 || !naming.is_open() || length == 0)
        return tag;
    // The directory entry of the name: its kind-2 number is the key table
    // of that name, relative to the book's base record.
    IndexPosition p;
    if (!naming.search_key(name, length, p, false))
        return 255;
    IndexEntryReader reader(naming);
    std::vector<uint32_t> key_table;
    // The two calls report in opposite ways: seek returns true on failure, read_tag_numbers true
    // on success.
    if (reader.seek(p) || !read_tag_numbers(reader, 2, key_table) || key_table.empty())
        return 255;
    return directory_pair_value(main.header().name, &naming, key_table[0], true);
}

// A source beginning with "$" is opened as a part of the owner document with the "$" removed, so
// "$table=abc" asks for "table=abc". Any other source is a link, passed to the link service along
// with the owner's own link. Without an owner neither way opens anything.
Ref<BookDatabase> QueryCompiler::open_source(const std::u16string& source)
{
    Ref<DataSource> opened;
    if (!source.empty() && source[0] == u'$') {
        if (m_owner)
            opened = m_owner->open_part(shared_of(source.substr(1)), 0);
    } else if (m_services.links && m_owner) {
        opened = m_services.links->open_link(shared_of(source), m_owner->link());
    }
    return as_book_table(std::move(opened));
}

// The order decides: "orth" means the main table even if an alias has that name, then the first
// matching alias wins, and last the name is tried as a table of the owner. Nothing is cached here;
// each call apart from "orth" opens its source again.
Ref<BookDatabase> QueryCompiler::resolve_table(const std::u16string& name)
{
    if (name == u"orth")
        return m_main;
    for (const auto& [source, alias] : m_sources)
        if (!alias.empty() && alias == name)
            return open_source(source);
    return open_source(u"$table=" + name);
}

// Turns one comparison into a call on the plan. The add functions return true on failure, so their
// results are inverted into a status here.
int32_t QueryCompiler::build_condition(
    int32_t kind, const Operand& left, const Operand& right, SearchResultSet& result)
{
    if (kind == PLAN_HAS_TAG || kind == PLAN_LACKS_TAG) {
        // The flag is separate from the reference so that a main table without a naming table is
        // asked only once, not for each null test.
        if (!m_naming_fetched) {
            m_naming_fetched = true;
            m_naming = m_main->naming_table();
        }
        if (!m_naming)
            return QUERY_UNKNOWN;
        int32_t tag = m_services.fields ? m_services.fields->field_tag(
                          *m_main, *m_naming, left.text.data(), uint32_t(left.text.size()))
                                        : int32_t(query_field_tag(*m_main, *m_naming,
                                            left.text.data(), uint32_t(left.text.size())));
        // 255 is the "no such field" answer; the plan uses -1 for a missing tag, as PlanNode does
        // by default.
        if (tag == 255)
            tag = -1;
        return result.add_has_tag(tag, kind == PLAN_LACKS_TAG) ? QUERY_UNKNOWN : QUERY_OK;
    }
    Ref<BookDatabase> t = resolve_table(left.text);
    if (!t)
        return QUERY_UNKNOWN;
    bool equality = kind == PLAN_EQUAL || kind == PLAN_NOT_EQUAL;
    bool negated = kind == PLAN_NOT_LIKE || kind == PLAN_NOT_LETTERS || kind == PLAN_LACKS_TAG
        || kind == PLAN_NOT_EQUAL;
    // Key pairs tie a key table to the main table: its entries list the
    // main table's entries in the tag that the pair names.
    bool keyed = t->pair_value(m_main->table_number()) >= 0;
    // Starts as a failure, so a pairing that no branch below accepts is refused, such as "like ?"
    // or a name on the right of a key table.
    bool failed = true;
    if (!right.literal && right.text == u"__qst_question") {
        if (equality && keyed)
            failed = result.add_filter(t.get(), negated);
    } else if (!right.literal) {
        // Two table names compared: the condition is that the entry is in the right-hand table.
        // The left table serves only to show that it isn't a key table.
        Ref<BookDatabase> u = resolve_table(right.text);
        if (u && equality && !keyed)
            failed = result.add_in_table(u.get(), negated);
    } else if (keyed) {
        // The text is looked up as a key of the key table, whichever comparison was written; only
        // the negation is kept from it. A text that isn't found is still passed on, with
        // POSITION_NONE and tag 0, since the search may have moved p.
        IndexPosition p = POSITION_NONE;
        int32_t tag = 0;
        if (t->search_key(right.text.data(), uint32_t(right.text.size()), p, false))
            tag = t->pair_value(m_main->table_number());
        else
            p = POSITION_NONE;
        failed = result.add_key_set(t.get(), p, tag, negated);
    } else {
        failed = result.add_text_condition(
            right.text.data(), uint32_t(right.text.size()), kind, false);
    }
    t.reset();
    return failed ? QUERY_UNKNOWN : QUERY_OK;
}

// Reads the postfix code from left to right, holding up to two operands until an operator uses
// them. For "a >>> 'x' && 1^ b == 'y'" the nodes come out as LIKE, EQUAL, NEGATE, AND, and depth
// goes 1, 2, 2, 1.
int32_t QueryCompiler::walk(const ScriptProgram& program, SearchResultSet& result)
{
    Operand left, right;
    const std::vector<uint32_t>& code = program.code;
    int32_t depth = 0; // whole conditions on the plan's operand stack
    for (size_t i = 0; i < code.size();) {
        uint32_t w = code[i];
        uint32_t op = word_opcode(w);
        size_t count = word_operands(w);
        // The last operand word is at i + count and must lie inside the code: with 3 words and i
        // at 1, one operand fits and two are refused.
        if (count && i + count >= code.size())
            return QUERY_SYNTAX;
        const uint32_t* operands = code.data() + i + 1;
        i += 1 + count;
        // The first name is the left operand and a later one the right, which relies on the
        // compile emitting them in written order.
        auto take_name = [&](const ScriptText& name) {
            Operand& o = left.set ? right : left;
            o.set = true;
            o.literal = false;
            o.text.assign(name.data(), size_t(name.size()));
        };
        switch (op) {
        case script_op::PUSH_STRING_NAME:
            if (!count || operands[0] >= program.strings.size())
                return QUERY_SYNTAX;
            take_name(program.strings[operands[0]]);
            break;
        // Some names arrive as atom numbers instead of entries of the string list; both forms are
        // plain names here.
        case script_op::PUSH_ATOM:
            if (!count)
                return QUERY_SYNTAX;
            take_name(script_atom_name(int32_t(operands[0])));
            break;
        case script_op::PUSH_STRING:
            // A quoted text can only be the right operand, so "'x' = a" is refused.
            if (!count || operands[0] >= program.strings.size() || !left.set)
                return QUERY_SYNTAX;
            right.set = true;
            right.literal = true;
            right.text.assign(
                program.strings[operands[0]].data(), size_t(program.strings[operands[0]].size()));
            break;
        case script_op::PUSH_INT:
            // The only number accepted is the 1 of the "1^" that stands for "not". It isn't
            // stored, because PLAN_NEGATE takes a single operand.
            if (!count || operands[0] != 1)
                return QUERY_SYNTAX;
            break;
        case script_op::OPERATOR: {
            if (!count)
                return QUERY_SYNTAX;
            int32_t token = int32_t(operands[0]);
            int32_t logical = -1, kind = -1;
            // Undoes the mapping made by rewrite: ">>>" is "like" again, ">>" is "not like", "==="
            // and "!==" are the anagram tests. Logical operators set logical and comparisons set
            // kind.
            switch (token) {
            case TK_OR:
                logical = PLAN_OR;
                break;
            case TK_AND:
                logical = PLAN_AND;
                break;
            case TK_PLUS_ASSIGN:
                logical = PLAN_LEFT;
                break;
            case TK_NEG:
                logical = PLAN_ALL_LAST;
                break;
            case TK_XOR:
                logical = PLAN_NEGATE;
                break;
            case TK_SHIFT_RIGHT_UNSIGNED:
                kind = PLAN_LIKE;
                break;
            case TK_SHIFT_RIGHT:
                kind = PLAN_NOT_LIKE;
                break;
            case TK_STRICT_EQUAL:
                kind = PLAN_LETTERS;
                break;
            case TK_STRICT_NOT_EQUAL:
                kind = PLAN_NOT_LETTERS;
                break;
            case TK_EQUAL:
            case TK_NOT_EQUAL: {
                // "x is null" and "x is not null" both arrive as "==", and the marker name tells
                // them apart. They become tag tests on field x. With "!=" a marker is refused, so
                // "x <> null" is a syntax error.
                bool null_test = right.set && !right.literal
                    && (right.text == u"__qst_null" || right.text == u"__qst_notnull");
                if (token == TK_NOT_EQUAL)
                    kind = null_test ? -1 : PLAN_NOT_EQUAL;
                else
                    kind = !null_test                 ? PLAN_EQUAL
                        : right.text == u"__qst_null" ? PLAN_HAS_TAG
                                                      : PLAN_LACKS_TAG;
                if (kind < 0)
                    return QUERY_SYNTAX;
                break;
            }
            default:
                return QUERY_SYNTAX;
            }
            if (logical >= 0) {
                // Logical nodes join whole conditions, never bare names.
                if (left.set || right.set)
                    return QUERY_SYNTAX;
                // An operator takes need conditions off the stack and puts one back, so a binary
                // one lowers depth by 1 and a unary one leaves it as it was.
                int32_t need = logical == PLAN_NEGATE || logical == PLAN_ALL_LAST ? 1 : 2;
                if (depth < need)
                    return QUERY_SYNTAX;
                depth -= need - 1;
                if (result.add_operator(logical))
                    return QUERY_UNKNOWN;
            } else {
                if (!left.set || !right.set)
                    return QUERY_SYNTAX;
                int32_t st = build_condition(kind, left, right, result);
                if (st)
                    return st;
                ++depth;
            }
            // The names are used up; leaving them set would make the next logical operator fail
            // and put the next comparison's names in the wrong place.
            left = Operand();
            right = Operand();
            break;
        }
        default:
            break; // resolving, keeping results, line marks
        }
    }
    // The condition must be one whole tree: no loose names or conditions.
    if (left.set || right.set || depth != (result.node_count() ? 1 : 0))
        return QUERY_SYNTAX;
    return QUERY_OK;
}

int32_t QueryCompiler::run(const char16_t* text, uint32_t length, SearchResultSet& result)
{
    // The rewriting and the compile build texts and lists as they go; memory
    // that runs out on the way is the out-of-memory status, never a throw.
    try {
        return run_statement(text, length, result);
    } catch (const std::bad_alloc&) {
        return QUERY_NO_MEMORY;
    }
}

// The order matters: rewrite must gather the sources before the main table can be chosen, and the
// table must be set while the plan is still empty and before walk, since build_condition tests
// every other table against m_main.
int32_t QueryCompiler::run_statement(const char16_t* text, uint32_t length, SearchResultSet& result)
{
    if (!text || length == 0)
        return QUERY_SYNTAX;
    std::u16string escaped = escape_quotes(text, length);
    if (!rewrite(escaped))
        return QUERY_SYNTAX;
    // The main table: the first table named by a parameter text, else the
    // first source as a link.
    const std::u16string* main_source = nullptr;
    for (const auto& pair : m_sources) {
        if (!pair.first.empty() && pair.first[0] == u'$') {
            main_source = &pair.first;
            break;
        }
    }
    // m_sources isn't changed after this point, so the pointer into it stays valid.
    if (!main_source && !m_sources.empty())
        main_source = &m_sources.front().first;
    if (!main_source)
        return QUERY_UNKNOWN;
    m_main = open_source(*main_source);
    if (!m_main)
        return QUERY_UNKNOWN;
    result.set_table(m_main.get());
    size_t first = m_condition.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return QUERY_OK; // no condition: every entry
    ScriptProgramRef program = ScriptProgram::make();
    ScriptCompileError error;
    // Stays a syntax error unless the compile succeeds; compile_source returns true on success,
    // unlike the plan's add functions.
    int32_t status = QUERY_SYNTAX;
    if (compile_source(m_condition.data(), int32_t(m_condition.size()), *program, error))
        status = walk(*program, result);
    return status;
}

int32_t execute_query(const char16_t* text, uint32_t length, PageDocument* owner,
    Ref<SearchResultSet>& result, const QueryServices& services)
{
    // The caller's reference is emptied first and filled only on success, so a failed query never
    // leaves an older result or a half-built plan behind.
    result.reset();
    Ref<SearchResultSet> set;
    int32_t status = QUERY_NO_MEMORY;
    // run catches its own memory failures; this block is for those of the compiler object and the
    // result set, which are made before run is entered.
    try {
        QueryCompiler compiler(owner, services);
        set = Ref<SearchResultSet>::adopt(new SearchResultSet(nullptr));
        status = compiler.run(text, length, *set);
    } catch (const std::bad_alloc&) {
        status = QUERY_NO_MEMORY;
    }
    if (status != QUERY_OK)
        return status;
    result = std::move(set);
    return QUERY_OK;
}

} // namespace quil
