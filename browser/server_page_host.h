// ServerPageHost: the script host of one run of a server page. It is the
// run's global object (a WindowHostObject, so the window's members stay
// there) and answers the page objects `Response`, `Server`, `Request`,
// `Session` and `Frameset` itself; what the page writes is kept as a list
// of output chunks that the page's document source reads as they come.
// The run goes in steps: it yields at `Response.Flush` and, once it has
// yielded, after every ten chunks more.
//
// ServerPageCache: the page states of one document manager (one `Session`
// object per page name, kept while the cache lives) and the engine that
// runs the pages; it opens the runs.
//
// User-interface thread only.
#pragma once

#include "browser/window_host_object.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "script/script_engine.h"
#include "script/server_page_translator.h"

#include <cstdint>
#include <memory>

namespace quil {

class PageDocument;

// The names of the page objects and their members.
enum ServerPageAtom : int32_t {
    A_SP_CLEAR = 113,
    A_SP_RESPONSE = 288,
    A_SP_SERVER = 289,
    A_SP_REQUEST = 290,
    A_SP_SESSION = 291,
    A_SP_FRAMESET = 292,
    A_SP_CONTENTS = 295,
    A_SP_QUERY_STRING = 296,
    A_SP_WRITE = 297,
    A_SP_HTML_ENCODE = 298,
    A_SP_URL_ENCODE = 299,
    A_SP_END = 300,
    A_SP_REDIRECT = 301,
    A_SP_USE = 302,
    A_SP_FLUSH = 303,
    A_SP_SERVER_VARIABLES = 304,
    A_SP_APPEND_TO_LOG = 306,
    A_SP_ADD_HEADER = 307,
    A_SP_TIMEOUT = 308,
    A_SP_SESSION_ID = 309,
    A_SP_BUFFER = 310,
    A_SP_CONTENT_TYPE = 311,
    A_SP_STATUS = 312,
    A_SP_SCRIPT_TIMEOUT = 313,
    A_SP_CODE_PAGE = 314,
    A_SP_LCID = 315,
};

enum class ResponseState : int32_t {
    running = 0,
    ended = 1, // Response.End
    redirected = 2, // Response.Redirect
    out_of_memory = 3, // output lost for lack of memory
};

// The output is announced in marks of this many characters.
constexpr uint32_t SERVER_PAGE_FLUSH_CHARS = 2048;
// After a first yield, a run yields again once more chunks than this were written.
constexpr uint32_t SERVER_PAGE_YIELD_CHUNKS = 10;
// Most characters one run may write: a page that writes more loses its
// output as if memory had run out.
constexpr uint64_t SERVER_PAGE_MAX_OUTPUT = uint64_t(1) << 26;

// The engine and value heap that server pages run in. The cache and every
// host it opened share them, so that a page whose document outlives the
// cache still has what its run and its values stand on.
class ServerPageEngine : public Counted {
public:
    ScriptHeap heap;
    ScriptEngine engine;
};

namespace server_page_detail {
// A base before the script object, so that the engine goes after it.
struct EngineHold {
    Ref<ServerPageEngine> shared;
};
} // namespace server_page_detail

class ServerPageHost : private server_page_detail::EngineHold,
                       public WindowHostObject,
                       private WindowHostFrame,
                       private QueryLinkOpener {
public:
    ServerPageHost(Ref<ServerPageEngine> engine, uint32_t message_context);
    // Finishes a pending run first (its errors go to an output that is
    // dropped).
    ~ServerPageHost() override;
    ServerPageHost(const ServerPageHost&) = delete;
    ServerPageHost& operator=(const ServerPageHost&) = delete;

    void set_program(ScriptProgramRef program) { m_program = std::move(program); }
    // The page's Session object (a new reference is taken), global object
    // and scope chain, query text and link text, the document; the first
    // failing status.
    int32_t bind_page(ScriptValue session, const SharedWString& link_text, PageDocument* document);

    // Starts the run and takes its first step.
    int32_t run();
    // Continues the run until it ends or yields; finished tells which.
    int32_t step(bool& finished);
    // A new run of the same program with the same Session object and
    // document, for another link of the same page.
    int32_t restart_run(const SharedWString& link_text);
    // True when the page redirected; out is the target.
    bool redirect_target(SharedWString& out) const;
    bool has_ended() const { return m_state != ResponseState::running; }
    ResponseState response_state() const { return m_state; }
    bool run_in_progress() const { return m_run != nullptr; }

    const ChunkArray<SharedWString>& output() const { return m_output; }
    uint32_t flush_mark() const { return m_flush_mark; }
    const SharedWString& frameset_name() const { return m_frameset; }
    const SharedWString& link_text() const { return m_link_text; }
    PageDocument* document() const { return m_document.get(); }
    // The error of the last run (status 0 when it ended well).
    const ScriptError& last_error() const { return m_error; }
    // Tests: fewer output characters than the bound.
    void set_output_limit(uint64_t characters) { m_output_limit = characters; }

    // The engine's yield callback: the run pauses after a Flush, and after
    // a first pause whenever more than ten chunks came since the last.
    static bool flush_due(void* host);

    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;

private:
    // WindowHostFrame: queries of the page read the page's own document.
    PageDocument* current_document() override { return m_document.get(); }
    // Server pages open no object databases of their own.
    Ref<ObjectDatabase> open_object_database(const OebLink& link) override;
    // The books that the page's queries quote open through the page
    // document's manager, as a frame's pages' do.
    QueryServices query_services() override { return {this, nullptr}; }
    Ref<DataSource> open_link(const SharedWString& link, const OebLink& base) override;

    int32_t finish_run();
    void reset_run();
    // Appends a chunk of output; false (and the out-of-memory state) when
    // it cannot be kept.
    bool write_output(const SharedWString& chunk);
    bool write_error_block();
    ScriptStatus& call_response(
        ScriptStatus& st, int32_t atom, int32_t argc, ScriptRunStack& stack, ScriptValue& result);
    ScriptStatus& call_request(
        ScriptStatus& st, int32_t atom, int32_t argc, ScriptRunStack& stack, ScriptValue& result);
    ScriptStatus& call_session(
        ScriptStatus& st, int32_t argc, ScriptRunStack& stack, ScriptValue& result);
    ScriptStatus& query_value(
        ScriptStatus& st, int32_t argc, ScriptRunStack& stack, ScriptValue& result);

    ScriptEngine& m_engine;
    ScriptHeap& m_heap;
    ScriptValue m_global = SCRIPT_NONE;
    ScriptStack m_scope;
    std::unique_ptr<ScriptRun> m_run;
    uint32_t m_message_context;
    ScriptValue m_session = SCRIPT_NONE;
    Ref<PageDocument> m_document;
    ScriptProgramRef m_program;
    ResponseState m_state = ResponseState::running;
    SharedWString m_redirect;
    SharedWString m_frameset;
    SharedWString m_link_text;
    SharedWString m_query; // "&" and the link's query part
    uint32_t m_flush_mark = 0;
    uint32_t m_since_mark = 0;
    uint64_t m_output_length = 0;
    uint64_t m_output_limit = SERVER_PAGE_MAX_OUTPUT;
    ChunkArray<SharedWString> m_output {uint8_t(4)};
    bool m_flush_requested = false;
    int32_t m_yield_count = -1;
    ScriptError m_error;
};

class ServerPageCache {
public:
    ServerPageCache(uint32_t message_context = 0);
    // The page states go; the engine stays while hosts of its pages live.
    ~ServerPageCache();
    ServerPageCache(const ServerPageCache&) = delete;
    ServerPageCache& operator=(const ServerPageCache&) = delete;

    // False when the engine could not be made (then nothing opens).
    bool valid() const { return bool(m_shared); }
    ScriptEngine& engine() { return m_shared->engine; }
    // The code page of the strings of programs stored in books.
    void set_book_code_page(int32_t code_page) { m_book_code_page = code_page; }
    ScriptHeap& heap() { return m_shared->heap; }

    // Compiles the page that reference names in the page document and
    // binds a host to it (its program, the page's Session object, the link
    // and the document): status 0 and the host, else the first failing
    // status and no host.
    int32_t open_page_run(const SharedWString& link_text, PageDocument* page,
        const ScriptReference& reference, std::unique_ptr<ServerPageHost>& host,
        ScriptCompileError* error = nullptr);
    // The same for a page text held in memory (tests, tools).
    int32_t open_page_text(const SharedWString& link_text, PageDocument* page, const char16_t* text,
        uint32_t length, std::unique_ptr<ServerPageHost>& host,
        ScriptCompileError* error = nullptr);
    // A new reference to the Session object of a page name, made on first
    // ask; a status.
    int32_t page_state_for(const SharedWString& page_name, ScriptValue& out);
    uint32_t page_state_count() const { return m_states.count(); }

private:
    struct PageState {
        SharedWString name;
        ScriptValue value = SCRIPT_NONE;
    };
    int32_t bind_host(int32_t status, ScriptProgramRef program, const SharedWString& link_text,
        PageDocument* page, std::unique_ptr<ServerPageHost>& host);

    Ref<ServerPageEngine> m_shared;
    uint32_t m_message_context;
    int32_t m_book_code_page = 1252;
    ChunkArray<PageState> m_states {uint8_t(4)};
};

} // namespace quil
