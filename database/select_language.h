// The select language of pages and scripts over book tables, such as
//   SELECT * FROM 'book' AS tab WHERE tab LIKE 'ab%' AND orth <> 'abc'
// A query is rewritten into the script language's expression syntax,
// compiled by the script compiler (never run), and the compiled code of the
// condition is walked to build the plan of a SearchResultSet.
#pragma once

#include "database/search_result_set.h"
#include "script/script_program.h"
#include "script/token_scanner.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quil {

// Statuses of execute_query (the script engine's numbers and texts).
constexpr int32_t QUERY_OK = 0;
constexpr int32_t QUERY_NO_MEMORY = 1;
constexpr int32_t QUERY_SYNTAX = 19;
constexpr int32_t QUERY_UNKNOWN = 20;

// Most tables one query may name; a longer list is a syntax error.
constexpr uint32_t MAX_QUERY_SOURCES = 32;

// The owner's document manager: opens the data source that a link,
// relative to the owner's link, names. A hold on it; none when the link
// opens nothing.
class QueryLinkOpener {
public:
    virtual ~QueryLinkOpener() = default;
    virtual Ref<DataSource> open_link(const SharedWString& link, const OebLink& base) = 0;
};

// The tag of a field name of the main table for null tests; -1 or 255 when
// the name is no field. Without one, query_field_tag answers.
class QueryFieldResolver {
public:
    virtual ~QueryFieldResolver() = default;
    virtual int32_t field_tag(
        BookDatabase& main, BookDatabase& naming, const char16_t* name, uint32_t length)
        = 0;
};

// The tag of a field of the main table for null tests, through the book's
// naming table (the directory of its tables): the name's own field entry
// for the main table, else the tag the main table's directory entry links
// to the key table of that name (its number of kind 2); 255 when neither.
uint32_t query_field_tag(
    BookDatabase& main, BookDatabase& naming, const char16_t* name, uint32_t length);

struct QueryServices {
    QueryLinkOpener* links = nullptr;
    QueryFieldResolver* fields = nullptr;
};

class QueryCompiler {
public:
    QueryCompiler(PageDocument* owner, const QueryServices& services);
    ~QueryCompiler();
    QueryCompiler(const QueryCompiler&) = delete;
    QueryCompiler& operator=(const QueryCompiler&) = delete;

    // Runs a query into an empty result set; a status (QUERY_NO_MEMORY when
    // memory runs out on the way).
    int32_t run(const char16_t* text, uint32_t length, SearchResultSet& result);

    // Steps, public for tests: the quote escaping and the rewriting (false
    // on a syntax error) with the condition text it produced.
    static std::u16string escape_quotes(const char16_t* text, uint32_t length);
    bool rewrite(const std::u16string& text);
    const std::u16string& condition() const { return m_condition; }
    const std::vector<std::pair<std::u16string, std::u16string>>& sources() const
    {
        return m_sources;
    }

private:
    struct Operand {
        bool set = false;
        bool literal = false;
        std::u16string text;
    };
    int32_t run_statement(const char16_t* text, uint32_t length, SearchResultSet& result);
    Ref<BookDatabase> open_source(const std::u16string& source);
    Ref<BookDatabase> resolve_table(const std::u16string& name);
    int32_t walk(const ScriptProgram& program, SearchResultSet& result);
    int32_t build_condition(
        int32_t kind, const Operand& left, const Operand& right, SearchResultSet& result);

    TokenScanner m_scanner;
    PageDocument* m_owner;
    QueryServices m_services;
    Ref<BookDatabase> m_main;
    Ref<BookDatabase> m_naming; // fetched on the first null test
    bool m_naming_fetched = false;
    std::vector<std::pair<std::u16string, std::u16string>> m_sources; // (source, alias)
    std::u16string m_condition;
};

// Makes a new result set for the query; the hold that result had before is
// dropped. On a non-zero status result is none.
int32_t execute_query(const char16_t* text, uint32_t length, PageDocument* owner,
    Ref<SearchResultSet>& result, const QueryServices& services = QueryServices());

} // namespace quil
