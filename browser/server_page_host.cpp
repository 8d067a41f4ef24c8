// The script host of a server page's run and the cache of page states.
#include "browser/server_page_host.h"

#include "bookfile/document_source.h"
#include "browser/document_manager.h"
#include "browser/frame_queries.h"
#include "core/text/string.h"
#include "core/text/text_utils.h"
#include "database/object_database.h"
#include "database/page_document.h"

#include <new>

namespace quil {

namespace {

// Sets the code and hands st back, so a caller can report and return in one statement. Zero codes
// pass through it too: the status of a heap call is given to it directly, whether it worked or
// not.
ScriptStatus& answer(ScriptStatus& st, int32_t code)
{
    st.set(code);
    return st;
}

bool page_object(int32_t atom)
{
    // This range test needs the atoms of the page objects to stand in one unbroken row from
    // A_SP_RESPONSE to A_SP_FRAMESET. An atom of another sort placed between them would be taken
    // for a page object by each method that dispatches on it.
    return atom >= A_SP_RESPONSE && atom <= A_SP_FRAMESET;
}

// The members each page object answers itself (methods and values); every
// other name goes to the window object.
bool member_of(int32_t object, int32_t atom)
{
    switch (object) {
    case A_SP_RESPONSE:
        switch (atom) {
        case A_SP_WRITE:
        case A_SP_END:
        case A_SP_REDIRECT:
        case A_SP_FLUSH:
        case A_SP_APPEND_TO_LOG:
        case A_SP_ADD_HEADER:
        case A_SP_CLEAR:
        case A_SP_BUFFER:
        case A_SP_CONTENT_TYPE:
        case A_SP_STATUS:
            return true;
        default:
            return false;
        }
    case A_SP_SERVER:
        return atom == A_SP_HTML_ENCODE || atom == A_SP_URL_ENCODE || atom == A_SP_SCRIPT_TIMEOUT;
    case A_SP_REQUEST:
        return atom == A_SP_QUERY_STRING || atom == A_SP_SERVER_VARIABLES;
    case A_SP_SESSION:
        return atom == A_SP_CONTENTS || atom == A_SP_TIMEOUT || atom == A_SP_SESSION_ID
            || atom == A_SP_CODE_PAGE || atom == A_SP_LCID;
    case A_SP_FRAMESET:
        return atom == A_SP_USE;
    default:
        return false;
    }
}

// The property values of the page objects; false for members that are
// methods.
bool property_of(int32_t object, int32_t atom)
{
    // A name counts as a property only on its own object: A_SP_TIMEOUT is one on the Session
    // object but not on Response. get_value and set_value both ask here, so a property added here
    // is at once accepted by set_value, and get_value answers 0 for it unless it gets a case
    // there.
    switch (atom) {
    case A_SP_BUFFER:
    case A_SP_CONTENT_TYPE:
    case A_SP_STATUS:
        return object == A_SP_RESPONSE;
    case A_SP_SCRIPT_TIMEOUT:
        return object == A_SP_SERVER;
    case A_SP_TIMEOUT:
    case A_SP_SESSION_ID:
    case A_SP_CODE_PAGE:
    case A_SP_LCID:
        return object == A_SP_SESSION;
    default:
        return false;
    }
}

// Gives argument i of a call as text. On failure out keeps what it held, so a caller may pass a
// member such as m_redirect directly without losing its old value.
int32_t argument_text(ScriptRunStack& stack, int32_t argc, int32_t i, SharedWString& out)
{
    ScriptText text;
    int32_t status = stack.heap().to_text(stack.argument(argc, i), text);
    if (!status)
        out = text;
    return status;
}

// The text with "&", "<", ">" and '"' written as references; false when
// memory runs out.
bool html_escaped(const SharedWString& text, SharedWString& out)
{
    if (text.is_empty()) {
        out = SharedWString();
        return true;
    }
    String plain;
    String escaped;
    // The escaping works on a String, so the wide text is converted there and back. If either of
    // these two steps fails, out has not been touched.
    if (!text.to_string(plain) || !xml_escape(plain, escaped, true))
        return false;
    if (escaped.is_empty()) {
        out = SharedWString();
        return true;
    }
    return out.assign_string(escaped);
}

// Builds the form that query_value searches: "page?a=1&b=2" gives "&a=1&b=2", so that each entry,
// the first included, begins with "&". A link without "?" gives just "&". An empty result
// therefore means only that the text could not be built, and bind_page reports it as SS_NO_MEMORY.
SharedWString query_of(const SharedWString& link_text)
{
    SharedWString query(u"&", 1);
    uint32_t at = 0;
    if (link_text.find_char(u'?', at)
        && !query.append_part(link_text, at + 1, link_text.length() - at - 1))
        return SharedWString();
    return query;
}

} // namespace

// The host shares the engine with the cache through its EngineHold base. Bases are built before
// members and destroyed after them, so the engine and heap references taken here stay good for the
// members' whole life, the destructor's releases included.
ServerPageHost::ServerPageHost(Ref<ServerPageEngine> engine, uint32_t message_context)
    : EngineHold {std::move(engine)}
    , WindowHostObject(nullptr)
    , m_engine(shared->engine)
    , m_heap(shared->heap)
    , m_scope(shared->heap)
    , m_message_context(message_context)
{
    // The host serves as its own frame. It can't be passed to the base constructor as a finished
    // object, so the base gets null first and the frame is set here, once all bases and members
    // are built.
    set_frame(this);
}

Ref<ObjectDatabase> ServerPageHost::open_object_database(const OebLink& link)
{
    return nullptr;
}

Ref<DataSource> ServerPageHost::open_link(const SharedWString& link, const OebLink& base)
{
    // The manager is null when no page is bound or when the page's manager is of another type; the
    // call below is made with that null all the same.
    auto* documents = dynamic_cast<DocumentManager*>(m_document ? m_document->manager() : nullptr);
    return open_quoted_source(documents, link, base);
}

ServerPageHost::~ServerPageHost()
{
    // The run goes first, while the Session object its script may be using is still held; the
    // host's own reference to that object is given back after it.
    reset_run();
    if (m_session != SCRIPT_NONE)
        m_heap.release(m_session);
}

// Brings the host back to the state before bind_page, except for what outlives a run: the Session
// reference, the program, the link text and the document stay. The run is ended before the scope
// and the global object are released, because it was started on both. The error of a run dropped
// this way goes into a local and is lost.
void ServerPageHost::reset_run()
{
    if (m_run) {
        ScriptError dropped;
        m_engine.finish_run(*m_run, dropped, nullptr);
        m_run.reset();
    }
    m_scope.release_all();
    if (m_global != SCRIPT_NONE)
        m_heap.release(m_global);
    m_state = ResponseState::running;
    m_redirect = SharedWString();
    m_frameset = SharedWString();
    m_output.clear();
    m_output_length = 0;
    m_flush_mark = 0;
    m_since_mark = 0;
    m_flush_requested = false;
    // -1 turns off the yield by chunk count in flush_due until the script has asked for a flush.
    m_yield_count = -1;
    m_error = ScriptError();
}

// Prepares everything run() needs except the program: the Session object, the global object with
// its scope, and the query. The host takes its own reference to session; the caller keeps its own
// and must still release it. The query, link and document are set even when an earlier step
// failed, and the first failure is the status returned.
int32_t ServerPageHost::bind_page(
    ScriptValue session, const SharedWString& link_text, PageDocument* document)
{
    int32_t status = 0;
    if (session != m_session) {
        // The new reference is taken before the old one is given up, and an unchanged session is
        // left alone, so the object never loses its last reference in between.
        ScriptValue held = SCRIPT_NONE;
        if (session != SCRIPT_NONE)
            m_heap.add_reference(session, held);
        if (m_session != SCRIPT_NONE)
            m_heap.release(m_session);
        m_session = held;
    }
    status = m_engine.init_globals(m_heap, m_global, this);
    if (!status)
        status = m_scope.push(m_global, true);
    m_query = query_of(link_text);
    if (!status && m_query.is_empty())
        status = SS_NO_MEMORY;
    m_link_text = link_text;
    m_document = Ref<PageDocument>(document);
    m_flush_requested = false;
    return status;
}

// Starts the program and steps it once. It needs set_program and a successful bind_page before it.
// SS_OK means either that the script ended well or that it paused at a flush with more to do; the
// finished flag of this first step isn't passed on.
int32_t ServerPageHost::run()
{
    if (!m_program)
        return SS_NO_MEMORY;
    if (m_run)
        reset_run();
    m_run.reset(new (std::nothrow) ScriptRun(m_heap));
    if (!m_run)
        return SS_NO_MEMORY;
    if (int32_t status = m_engine.start(*m_run, m_scope, *m_program, m_global, nullptr)) {
        m_run.reset();
        return status;
    }
    bool finished = false;
    return step(finished);
}

// Runs the script until it ends or flush_due says to pause. A pause gives SS_OK with finished
// false and keeps the run for the next call. At the end finish_run drops the run, so a caller must
// stop stepping once finished is true: a further call finds no run and gives SS_NO_MEMORY.
int32_t ServerPageHost::step(bool& finished)
{
    finished = false;
    if (!m_run)
        return SS_NO_MEMORY;
    m_engine.execute(*m_run, finished, &ServerPageHost::flush_due, this);
    if (!finished)
        return SS_OK;
    return finish_run();
}

// The engine asks this while it executes, and true makes step return. The first pause comes from
// Response.Flush; from then on a pause is also due when more than SERVER_PAGE_YIELD_CHUNKS chunks
// were added since the last one. After a pause at 10 chunks, the next comes at 11 +
// SERVER_PAGE_YIELD_CHUNKS, or sooner on another Flush. A true answer resets both conditions, so
// asking changes the state.
bool ServerPageHost::flush_due(void* argument)
{
    auto* host = static_cast<ServerPageHost*>(argument);
    const uint32_t count = host->m_output.count();
    const bool due = host->m_flush_requested
        || (host->m_yield_count >= 0
            && count > uint32_t(host->m_yield_count) + SERVER_PAGE_YIELD_CHUNKS);
    if (due) {
        host->m_yield_count = int32_t(count);
        host->m_flush_requested = false;
    }
    return due;
}

// Turns the engine's error and the response state into one status. The order of the tests matters:
// lost output outranks everything, and End and Redirect must be recognised by m_state, since they
// stop the script with an error code and m_error alone would look like a failure.
int32_t ServerPageHost::finish_run()
{
    m_engine.finish_run(*m_run, m_error, nullptr);
    m_run.reset();
    // Output that could not be kept is reported as such, with what was kept.
    if (m_state == ResponseState::out_of_memory)
        return SS_NO_MEMORY;
    // A script that stopped itself (End, Redirect) ended well.
    if (m_error.status == 0 || m_state != ResponseState::running) {
        // The mark moves to the end of the output, so no chunk of a run that ended well is left
        // behind it.
        m_flush_mark = m_output.count();
        m_since_mark = 0;
        return SS_OK;
    }
    // The result isn't looked at: the script's own error is the status returned even if its
    // message could not be written.
    write_error_block();
    return m_error.status;
}

bool ServerPageHost::write_error_block()
{
    // The message and the link are the page's and the user's text, not
    // markup: they are written escaped.
    SharedWString message;
    SharedWString link;
    if (!html_escaped(ScriptError::format(m_error), message) || !html_escaped(m_link_text, link))
        return false;
    // The leading ">" ends a tag that the script may have left half written, and "</table>" closes
    // a table it may have been in, so the message isn't swallowed by either.
    static const char16_t OPEN[] = u"><html><body></table>";
    static const char16_t SCRIPT[] = u"<br/><b>Script</b>: ";
    return write_output(SharedWString(OPEN, uint32_t(std::size(OPEN) - 1))) && write_output(message)
        && write_output(SharedWString(SCRIPT, uint32_t(std::size(SCRIPT) - 1)))
        && write_output(link);
}

// Prepares the same program for another link of the page, keeping its Session object; run() must
// follow. link_text must not be the host's own m_redirect, because reset_run empties that before
// bind_page reads it. redirect_target gives a copy that can be used.
int32_t ServerPageHost::restart_run(const SharedWString& link_text)
{
    ScriptValue session = SCRIPT_NONE;
    // The reference is moved out of m_session, bind_page takes a new one for the host, and the
    // local one is released at the end, so the count comes out even whether or not binding worked.
    if (m_session != SCRIPT_NONE)
        m_heap.move_value(m_session, session);
    Ref<PageDocument> document = m_document;
    reset_run();
    int32_t status = bind_page(session, link_text, document.get());
    if (session != SCRIPT_NONE)
        m_heap.release(session);
    return status;
}

bool ServerPageHost::redirect_target(SharedWString& out) const
{
    if (m_state != ResponseState::redirected)
        return false;
    out = m_redirect;
    return true;
}

// Keeps each text as a chunk of its own. Once a write has failed, for memory or for the length
// limit, the state stays out_of_memory and every later write is refused until reset_run, so the
// kept output is an unbroken beginning of what the script wrote.
bool ServerPageHost::write_output(const SharedWString& chunk)
{
    if (m_state == ResponseState::out_of_memory)
        return false;
    const uint32_t length = chunk.length();
    if (m_output_length + length > m_output_limit) {
        m_state = ResponseState::out_of_memory;
        return false;
    }
    // The mark is set before the chunk is appended, so the chunk that would pass the limit opens
    // the next group. With 10 characters left and a chunk of 20, the mark lands in front of that
    // chunk and m_since_mark becomes 20. The sum is made in 64 bits so it can't wrap.
    if (uint64_t(m_since_mark) + length > SERVER_PAGE_FLUSH_CHARS) {
        m_flush_mark = m_output.count();
        m_since_mark = 0;
    }
    if (m_output.append(chunk) < 0) {
        m_state = ResponseState::out_of_memory;
        return false;
    }
    m_since_mark += length;
    m_output_length += length;
    return true;
}

// A name such as Response.Write is resolved in two calls. The first finds the page object among
// the globals and gives a reference whose index is the object's atom and whose own atom is 0; the
// second fills in the member's atom. get_value, set_value and call_method rely on this layout.
// Page objects are tried before the window, so they hide window members of the same name.
ScriptStatus& ServerPageHost::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    st.clear();
    const int32_t atom = name.is_index() ? 0 : name.atom_number();
    if (ref.index == WINDOW_SCOPE_GLOBAL && ref.atom == 0 && page_object(atom)) {
        ref = MemberRef {this, atom, 0, 0};
        return st;
    }
    if (ref.object == this && ref.atom == 0 && page_object(ref.index)
        && member_of(ref.index, atom)) {
        ref.atom = uint32_t(atom);
        ref.value_member = 0;
        return st;
    }
    return WindowHostObject::resolve_member(st, name, ref, create);
}

ScriptStatus& ServerPageHost::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    st.clear();
    if (ref.object != this || !page_object(ref.index))
        return WindowHostObject::get_value(st, ref, heap, out, wanted);
    const int32_t atom = int32_t(ref.atom);
    // A page object has no value of its own (as the window has none): a
    // reference to itself would be asked for its value again without end.
    if (atom == 0)
        return answer(st, SS_CANNOT_GET);
    if (!property_of(ref.index, atom))
        return WindowHostObject::get_value(st, ref, heap, out, wanted);
    // These values are fixed and don't follow assignments: a script that sets Response.Buffer to
    // false still reads true. Timeout, SessionID and the other numbers all read 0 through the
    // default case.
    switch (atom) {
    case A_SP_BUFFER:
        return answer(st, heap.new_boolean(true, out));
    case A_SP_CONTENT_TYPE: {
        static const char16_t HTML[] = u"text/html";
        return answer(st, heap.new_string(ScriptText(HTML, 9), out));
    }
    case A_SP_STATUS:
        return answer(st, heap.new_integer(1, out));
    default:
        return answer(st, heap.new_integer(0, out));
    }
}

ScriptStatus& ServerPageHost::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    st.clear();
    if (ref.object == this && page_object(ref.index) && property_of(ref.index, int32_t(ref.atom)))
        return st; // accepted and changes nothing
    return WindowHostObject::set_value(st, ref, heap, value);
}

// Dispatches on the page object in ref.index, then on the member in ref.atom. Atom 0 means the
// object itself was called, as in Request("a") or Session("a"). An unfit member gets the same
// status as a wrong number of arguments.
ScriptStatus& ServerPageHost::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    st.clear();
    if (ref.object != this || !page_object(ref.index))
        return WindowHostObject::call_method(st, ref, argc, stack, result);
    const int32_t atom = int32_t(ref.atom);
    switch (ref.index) {
    case A_SP_RESPONSE:
        return call_response(st, atom, argc, stack, result);
    case A_SP_SERVER: {
        if (argc != 1 || (atom != A_SP_HTML_ENCODE && atom != A_SP_URL_ENCODE))
            return answer(st, SS_BAD_PARAM_COUNT);
        SharedWString text;
        if (int32_t status = argument_text(stack, argc, 0, text))
            return answer(st, status);
        // The text is coded in a copy; for URL coding the copy is changed in place, so it has to
        // start out as the argument itself.
        SharedWString coded = text;
        const bool ok
            = atom == A_SP_HTML_ENCODE ? html_escaped(text, coded) : coded.url_code(true, true);
        if (!ok)
            return answer(st, SS_NO_MEMORY);
        return answer(st, stack.heap().new_string(ScriptText(coded), result));
    }
    case A_SP_REQUEST:
        return call_request(st, atom, argc, stack, result);
    case A_SP_SESSION:
        if (atom != 0 && atom != A_SP_CONTENTS)
            return answer(st, SS_BAD_PARAM_COUNT);
        return call_session(st, argc, stack, result);
    case A_SP_FRAMESET:
        if (atom != A_SP_USE || argc != 1)
            return answer(st, SS_BAD_PARAM_COUNT);
        // Only the name is stored here, and a later Use replaces it.
        return answer(st, argument_text(stack, argc, 0, m_frameset));
    default:
        return answer(st, SS_BAD_PARAM_COUNT);
    }
}

ScriptStatus& ServerPageHost::call_response(
    ScriptStatus& st, int32_t atom, int32_t argc, ScriptRunStack& stack, ScriptValue& result)
{
    switch (atom) {
    case A_SP_WRITE: {
        if (argc != 1)
            return answer(st, SS_BAD_PARAM_COUNT);
        SharedWString text;
        if (int32_t status = argument_text(stack, argc, 0, text))
            return answer(st, status);
        // Output that cannot be kept is reported as what it is.
        if (!write_output(text))
            return answer(st, SS_NO_MEMORY);
        return st;
    }
    case A_SP_END:
        if (argc != 0)
            return answer(st, SS_BAD_PARAM_COUNT);
        // The error code returned next is what stops the script; the state set here tells
        // finish_run that the stop was wanted and no error block is due.
        m_state = ResponseState::ended;
        return answer(st, SS_UNHANDLED);
    case A_SP_REDIRECT:
        if (argc != 1)
            return answer(st, SS_BAD_PARAM_COUNT);
        // The target is read before the state changes. If the argument can't be made into text,
        // the call is an ordinary error and the run doesn't count as redirected.
        if (int32_t status = argument_text(stack, argc, 0, m_redirect))
            return answer(st, status);
        m_state = ResponseState::redirected;
        return answer(st, SS_UNHANDLED);
    case A_SP_FLUSH:
        // Nothing is output here. The flag makes flush_due answer true the next time the engine
        // asks, and the run pauses there.
        m_flush_requested = true;
        return st;
    case A_SP_APPEND_TO_LOG:
        return answer(st, argc == 1 ? SS_OK : SS_BAD_PARAM_COUNT);
    case A_SP_ADD_HEADER: {
        if (argc != 2)
            return answer(st, SS_BAD_PARAM_COUNT);
        SharedWString ignored;
        // The header is dropped. Only the first argument is turned into text, so only that one can
        // make the call fail.
        return answer(st, argument_text(stack, argc, 0, ignored));
    }
    default:
        return answer(st, SS_BAD_PARAM_COUNT);
    }
}

ScriptStatus& ServerPageHost::call_request(
    ScriptStatus& st, int32_t atom, int32_t argc, ScriptRunStack& stack, ScriptValue& result)
{
    // Request("a") and Request.QueryString("a") take the same path.
    if (atom == 0 || atom == A_SP_QUERY_STRING)
        return query_value(st, argc, stack, result);
    if (atom == A_SP_SERVER_VARIABLES) {
        if (argc != 1)
            return answer(st, SS_BAD_PARAM_COUNT);
        // Each server variable reads as an empty string; the name asked for isn't looked at.
        return answer(st, stack.heap().new_string(ScriptText(), result));
    }
    return answer(st, SS_BAD_PARAM_COUNT);
}

// Looks a name up in the "&"-led query made by query_of. With "&a=1&b=2" and the name "b", the key
// "&b=" is found at 4, the value starts at 7 and ends at the text's end, 8, giving "2". For a
// repeated name the first entry wins. A missing name gives undefined, while "a=" gives an empty
// string.
ScriptStatus& ServerPageHost::query_value(
    ScriptStatus& st, int32_t argc, ScriptRunStack& stack, ScriptValue& result)
{
    if (argc == 0) {
        SharedWString whole;
        whole.assign_tail(m_query, 1);
        return answer(st, stack.heap().new_string(ScriptText(whole), result));
    }
    if (argc != 1)
        return answer(st, SS_BAD_PARAM_COUNT);
    SharedWString name;
    if (int32_t status = argument_text(stack, argc, 0, name))
        return answer(st, status);
    // The "&" and "=" in the key make it match whole names only: "b" doesn't match inside "ab=1"
    // or "bc=1". The name is URL-coded first because the query is still in its coded form.
    SharedWString key(u"&", 1);
    if (!name.url_code(true, true) || !key.append(name) || !key.append_chars(u"=", 1))
        return answer(st, SS_NO_MEMORY);
    result = SCRIPT_UNDEFINED;
    const uint32_t at = m_query.find(key);
    if (at >= m_query.length())
        return st;
    const uint32_t from = at + key.length();
    uint32_t to = m_query.length();
    uint32_t amp = 0;
    if (m_query.find_char(u'&', amp, from))
        to = amp;
    SharedWString value;
    value.assign_between(m_query, from, to);
    // A broken escape is left as it stands; the rest is decoded.
    if (!value.make_unique() && !value.is_empty())
        return answer(st, SS_NO_MEMORY);
    value.url_code(false, true);
    return answer(st, stack.heap().new_string(ScriptText(value), result));
}

// Answers Session("x") with a reference to the member rather than its value, so the script can
// assign to it as well as read it.
ScriptStatus& ServerPageHost::call_session(
    ScriptStatus& st, int32_t argc, ScriptRunStack& stack, ScriptValue& result)
{
    if (argc != 1)
        return answer(st, SS_BAD_PARAM_COUNT);
    if (m_session == SCRIPT_NONE || value_kind(m_session) != SV_OBJECT)
        return answer(st, SS_OBJECT_UNKNOWN);
    ScriptText name;
    if (int32_t status = stack.heap().to_text(stack.argument(argc, 0), name))
        return answer(st, status);
    const MemberRef& session = m_heap.object_at(m_session);
    if (!session.object)
        return answer(st, SS_OBJECT_UNKNOWN);
    // Resolving rewrites the reference it is given, so it works on a copy and the heap's reference
    // to the Session object stays as it is. The last argument asks for the member to be created
    // when the name is new.
    MemberRef member = session;
    session.object->resolve_member(st, MemberName::from_text(name), member, true);
    if (!st.ok())
        return st;
    return answer(st, stack.heap().new_object_ref(member, result));
}

// ---- the cache ----

ServerPageCache::ServerPageCache(uint32_t message_context)
    : m_shared(make_counted<ServerPageEngine>())
    , m_message_context(message_context)
{
}

// The references of the table are given back while m_shared still holds the heap they belong to.
ServerPageCache::~ServerPageCache()
{
    for (uint32_t i = 0; i < m_states.count(); ++i)
        if (m_states[i].value != SCRIPT_NONE && m_shared)
            heap().release(m_states[i].value);
    m_states.clear();
}

// Finds the Session object of a page name or makes one. The table keeps one reference for the
// cache's whole life, which is how the state lasts from run to run; out gets a second one that the
// caller must release. On failure out is SCRIPT_NONE.
int32_t ServerPageCache::page_state_for(const SharedWString& page_name, ScriptValue& out)
{
    out = SCRIPT_NONE;
    if (!m_shared)
        return SS_NO_MEMORY;
    for (uint32_t i = 0; i < m_states.count(); ++i) {
        const PageState& state = m_states[i];
        if (state.name.length() == page_name.length()
            && state.name.compare(page_name, false) == 0) {
            heap().add_reference(state.value, out);
            return SS_OK;
        }
    }
    // The table entry is made before the object, so a failure of either is easily undone: with no
    // entry there is no object to release, and with no object the new entry is just dropped.
    const int32_t index = m_states.append(PageState {page_name, SCRIPT_NONE});
    if (index < 0)
        return SS_NO_MEMORY;
    ScriptValue value = SCRIPT_NONE;
    if (int32_t status = heap().new_property_object(value)) {
        m_states.drop_back(1);
        return status;
    }
    // A page's Session reads an unset name as undefined.
    if (PropertyObject* object = direct_property(heap().object_at(value).object))
        object->keep_undefined = true;
    m_states[uint32_t(index)].value = value;
    heap().add_reference(value, out);
    return SS_OK;
}

namespace {

// The records of a stored program, read through the data sources of the
// document that holds the page.
class DocumentRecords : public ScriptRecordReader {
public:
    // Only a reference is kept, so the document must outlive the reader. open_page_run keeps the
    // reader on its stack just for the compilation.
    explicit DocumentRecords(PageDocument& document)
        : m_document(document)
    {
    }
    bool read_record(uint32_t index, std::vector<uint8_t>& bytes) override
    {
        Ref<DataSource> source = m_document.record_source(int32_t(index), 0);
        uint32_t length = 0;
        if (!source || index > INT32_MAX || !source->length(&length))
            return false;
        // A failed allocation becomes false here, so no exception passes through the compiler that
        // asked for the record.
        try {
            bytes.resize(length);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // An empty record is a success and needs no read.
        return length == 0 || source->raw_read(0, bytes.data(), length);
    }

private:
    PageDocument& m_document;
};

} // namespace

// The host is emptied first, so on any failure the caller is left without one. A page that is null
// or has no source gives SS_NO_MEMORY. The compile status isn't tested here but handed to
// bind_host, which returns it.
int32_t ServerPageCache::open_page_run(const SharedWString& link_text, PageDocument* page,
    const ScriptReference& reference, std::unique_ptr<ServerPageHost>& host,
    ScriptCompileError* error)
{
    host.reset();
    ScriptProgramRef program = ScriptProgram::make();
    if (!program)
        return SS_NO_MEMORY;
    DocumentSource* source = page ? page->source() : nullptr;
    int32_t status = SS_NO_MEMORY;
    if (source) {
        DocumentRecords records(*page);
        status = compile_server_page(
            *source, reference, *program, nullptr, 0, &records, m_book_code_page, error);
    }
    return bind_host(status, std::move(program), link_text, page, host);
}

int32_t ServerPageCache::open_page_text(const SharedWString& link_text, PageDocument* page,
    const char16_t* text, uint32_t length, std::unique_ptr<ServerPageHost>& host,
    ScriptCompileError* error)
{
    host.reset();
    ScriptProgramRef program = ScriptProgram::make();
    if (!program)
        return SS_NO_MEMORY;
    int32_t status = compile_server_page_text(text, length, *program, nullptr, error);
    return bind_host(status, std::move(program), link_text, page, host);
}

// Makes a host for a compiled program and binds it to the page's Session object. It also accepts a
// failed compile status: the page state is then still looked up or made, but nothing is bound and
// that status is returned. host is set only on success; otherwise the half-made host is destroyed
// on return.
int32_t ServerPageCache::bind_host(int32_t status, ScriptProgramRef program,
    const SharedWString& link_text, PageDocument* page, std::unique_ptr<ServerPageHost>& host)
{
    if (!m_shared)
        return SS_NO_MEMORY;
    std::unique_ptr<ServerPageHost> made(
        new (std::nothrow) ServerPageHost(m_shared, m_message_context));
    if (!made)
        return SS_NO_MEMORY;
    // One Session object per page: the page's link, or the link without
    // its query when the page has none.
    SharedWString name = page ? page->link().text : SharedWString();
    if (name.is_empty()) {
        uint32_t at = 0;
        // For the link "page?x=1" the name is "page", so the same page asked with different
        // queries shares one Session object.
        name = link_text;
        if (link_text.find_char(u'?', at))
            name.assign_left(link_text, at);
    }
    ScriptValue session = SCRIPT_NONE;
    int32_t state_status = page_state_for(name, session);
    if (!status && !state_status)
        status = made->bind_page(session, link_text, page);
    if (!status)
        status = state_status;
    // page_state_for gave a reference of our own. bind_page has taken another for the host, so
    // this one is released on success and failure alike.
    if (session != SCRIPT_NONE)
        heap().release(session);
    if (status)
        return status;
    // The program is handed over last, and run() refuses to start without it.
    made->set_program(std::move(program));
    host = std::move(made);
    return SS_OK;
}

} // namespace quil
