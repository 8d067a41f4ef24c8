// The DOM over libxml2 trees. Nodes are linked and unlinked by hand rather
// than through xmlAddChild, which merges adjacent texts and frees the node a
// holder still refers to; nodes are freed only with their document state.
// This file holds the error capture, the document state, nodes and
// elements; building, loading and saving documents have files of their own.
#include <libxml/parser.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/xml/xml_internal.h"

namespace quil {
namespace detail {

namespace {

// Keeps a per-thread error record, owns the libxml2 trees of a document and carries out the node
// and element operations on them. A typical method clears the error record, checks its reference,
// works on the raw node and hands a result node out through give_node(), which ties it to the
// shared document state. Holders keep raw pointers, so nodes cut from a tree go to an orphan list
// and replaced documents to a retired list until the state dies or replace_doc() finds no counted
// references. Messages of libxml2 and libxslt go to the innermost LibxmlErrorCapture of the
// thread.
thread_local bool t_have_error_info = false;
// Meaningful only while t_have_error_info is true. Being per thread, an error must be fetched on
// the thread whose call failed.
thread_local XmlErrorInfo t_error_info;
// Top of a stack of captures linked through m_outer; null when no capture is active on this
// thread.
thread_local LibxmlErrorCapture* t_capture = nullptr;

// Strips line ends and blanks from the end only, since library messages usually close with a
// newline; breaks inside the text stay.
std::u16string trimmed(std::u16string s)
{
    while (!s.empty() && (s.back() == u'\n' || s.back() == u'\r' || s.back() == u' '))
        s.pop_back();
    return s;
}

} // namespace

void xml_library_init()
{
    static std::once_flag once;
    // libxslt keeps its error function in a process-wide variable, unlike the per-thread captures.
    // It is therefore set once, without a context, and route_xslt_text() finds the right capture
    // through t_capture.
    std::call_once(once, [] {
        xmlInitParser();
        xsltSetGenericErrorFunc(nullptr, route_xslt_text);
    });
}

void clear_error_info()
{
    t_have_error_info = false;
    t_error_info = XmlErrorInfo {};
}

// Returns the code it was given, so that a caller can record an error and return it in one
// statement.
XmlResult set_error_info(XmlResult code, std::u16string description, const char16_t* source)
{
    t_have_error_info = true;
    t_error_info.description = trimmed(std::move(description));
    t_error_info.source = source;
    return code;
}

// A null pointer, which libxml2 uses for an absent string, becomes an empty text.
std::u16string from_xml_chars(const xmlChar* text)
{
    return text ? xml_utf16_from_utf8(reinterpret_cast<const char*>(text)) : std::u16string();
}

std::string to_utf8(std::u16string_view text)
{
    return xml_utf8_from_utf16(text);
}

LibxmlErrorCapture* current_capture()
{
    return t_capture;
}

// Called by libxslt on the thread that runs the transform. With no capture active there, the
// message is dropped.
void route_xslt_text(void*, const char* format, ...)
{
    LibxmlErrorCapture* capture = t_capture;
    if (!capture)
        return;
    char buf[1024];
    va_list args;
    va_start(args, format);
    // Cuts a message at 1023 bytes and always ends it with a zero.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    capture->add_xslt_text(buf);
}

// Saves the handlers it finds before putting its own in place, so captures can nest. The library
// is initialised first, before its handler variables are touched.
LibxmlErrorCapture::LibxmlErrorCapture()
{
    xml_library_init();
    m_old_structured = xmlStructuredError;
    m_old_structured_context = xmlStructuredErrorContext;
    m_old_generic = xmlGenericError;
    m_old_generic_context = xmlGenericErrorContext;
    xmlSetStructuredErrorFunc(this, on_structured);
    // Without a replacement, libxml2's default generic handler would print to stderr.
    xmlSetGenericErrorFunc(this, on_generic);
    m_outer = t_capture;
    t_capture = this;
}

// Puts back exactly what the constructor found. Captures must therefore end in reverse order of
// their creation and on the thread that made them; otherwise t_capture and the handlers would
// point to a dead object.
LibxmlErrorCapture::~LibxmlErrorCapture()
{
    t_capture = m_outer;
    xmlSetStructuredErrorFunc(m_old_structured_context, m_old_structured);
    xmlSetGenericErrorFunc(m_old_generic_context, m_old_generic);
}

void LibxmlErrorCapture::add_xslt_text(const char* text)
{
    // The size is tested before the append, so the limit is a soft one: at 4095 bytes a further
    // piece of 1023 is still taken, which makes 5118.
    if (m_xslt.size() < 4096)
        m_xslt.append(text);
}

void LibxmlErrorCapture::on_generic(void* self, const char* format, ...)
{
    // Generic messages come in pieces; only structured errors are kept.
    (void)self;
    (void)format;
}

// Keeps the first error and, apart from it, the first warning; later errors are often mere
// consequences of the first. Once an error is held, further warnings are ignored as well.
void LibxmlErrorCapture::on_structured(void* self, xmlErrorPtr error)
{
    auto* capture = static_cast<LibxmlErrorCapture*>(self);
    if (!error || capture->m_have)
        return;
    const bool warning = error->level < XML_ERR_ERROR;
    if (warning && capture->m_have_warning)
        return;
    (warning ? capture->m_have_warning : capture->m_have) = true;
    ParseErrorData& e = warning ? capture->m_warning : capture->m_error;
    e.code = error->code;
    e.line = error->line;
    // For parser errors libxml2 puts the column in int2.
    e.linepos = error->int2;
    e.reason = trimmed(from_xml_chars(reinterpret_cast<const xmlChar*>(error->message)));
    e.url = from_xml_chars(reinterpret_cast<const xmlChar*>(error->file));
    // The context is a parser context for errors of these domains. Other parts of libxml2 may
    // store another kind of object in the same field, so the cast below depends on this test.
    if (error->ctxt && (error->domain == XML_FROM_PARSER || error->domain == XML_FROM_NAMESPACE)) {
        auto* parser = static_cast<xmlParserCtxtPtr>(error->ctxt);
        e.filepos = int32_t(xmlByteConsumed(parser));
        xmlParserInputPtr in = parser->input;
        if (in && in->base && in->cur && in->end && in->cur >= in->base && in->cur <= in->end) {
            // Takes the line around the error, at most 200 bytes to either side. In a document
            // that is one line of 1000 bytes, an error at offset 500 gives the bytes from 300 up
            // to 700.
            const xmlChar* start = in->cur;
            while (start > in->base && start[-1] != '\n' && in->cur - start < 200)
                --start;
            const xmlChar* end = in->cur;
            while (end < in->end && *end != '\n' && *end != '\r' && end - in->cur < 200)
                ++end;
            e.src_text = xml_utf16_from_utf8(
                std::string_view(reinterpret_cast<const char*>(start), size_t(end - start)));
        }
    }
}

// ---- the document state ----------------------------------------------------

namespace {

// Frees the orphans that head a subtree of their own; the others go with them.
void free_orphan_roots(const std::vector<xmlNodePtr>& orphans)
{
    // A set, since a node can be listed twice: cut out, linked in again by a holder and cut out
    // once more. The roots are all collected before the first is freed, because freeing one also
    // frees its descendants, whose parent fields could no longer be read.
    std::set<xmlNodePtr> roots;
    for (xmlNodePtr n : orphans)
        if (n->parent == nullptr)
            roots.insert(n);
    for (xmlNodePtr n : roots)
        xmlFreeNode(n);
}

} // namespace

XmlDocState::XmlDocState()
{
    xml_library_init();
    // Null when memory runs out; create_instance() checks for that.
    doc = xmlNewDoc(BAD_CAST "1.0");
}

XmlDocState::~XmlDocState()
{
    // Orphan roots first, while their documents (and dictionaries) live.
    free_orphan_roots(orphans);
    for (xmlDocPtr d : retired)
        xmlFreeDoc(d);
    if (doc)
        xmlFreeDoc(doc);
}

// Takes ownership of fresh; null stands for a new empty document. With no counted references left,
// everything old is freed at once, in the same order as in the destructor. Otherwise the old
// document is only retired, because a holder may still point into it. A later call that finds the
// count at zero frees it together with the orphans.
void XmlDocState::replace_doc(xmlDocPtr fresh)
{
    if (live_nodes == 0) {
        free_orphan_roots(orphans);
        orphans.clear();
        if (doc)
            xmlFreeDoc(doc);
        for (xmlDocPtr d : retired)
            xmlFreeDoc(d);
        retired.clear();
    } else if (doc) {
        retired.push_back(doc);
    }
    doc = fresh ? fresh : xmlNewDoc(BAD_CAST "1.0");
}

// Ignores case for the ASCII letters only, so "ASYNC" matches "async"; other characters must be
// equal.
bool names_equal(std::u16string_view a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t x = a[i];
        // Through uint8_t, so that a byte above 127 does not turn into a large value by sign
        // extension where char is signed.
        char16_t y = char16_t(uint8_t(b[i]));
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    // Both texts must have ended. "ur" against "url" leaves the loop with i at 2, the end of the
    // first but not of the second, and so does not match.
    return i == a.size() && b[i] == 0;
}

namespace {

// The ids that get_id_of_name() hands out and invoke() takes back.
enum DocProperty : int32_t {
    PROP_ASYNC = 1,
    PROP_VALIDATE_ON_PARSE,
    PROP_RESOLVE_EXTERNALS,
    PROP_PRESERVE_WHITE_SPACE,
    PROP_PARSE_ERROR,
    PROP_XML,
    PROP_URL,
    PROP_READY_STATE,
};

// Searches the table from the front; N is deduced from the array, so a table can grow without a
// separate count. An unknown name leaves dispid unchanged.
template <size_t N>
XmlResult look_up_name(
    const std::pair<const char*, int32_t> (&table)[N], std::u16string_view name, int32_t& dispid)
{
    for (const auto& [text, id] : table)
        if (names_equal(name, text)) {
            dispid = id;
            return XML_S_OK;
        }
    return XML_DISP_E_UNKNOWNNAME;
}

// Converts whatever the caller passed to a truth value. The field changes only after the
// conversion has succeeded.
XmlResult put_truth(bool& field, const XmlVariant* argument)
{
    if (!argument)
        return XML_DISP_E_PARAMNOTFOUND;
    XmlVariant v;
    const XmlResult r = xml_variant_change_type(v, *argument, VT_BOOL);
    if (xml_failed(r))
        return r;
    // Accepts 1 as well as the -1 that VARIANT_TRUE stands for.
    field = v.i4 != 0;
    return XML_S_OK;
}

// The parse-error object: a snapshot of the document's last parse.
class ParseErrorObject : public XmlDispatch {
public:
    explicit ParseErrorObject(const ParseErrorData& data)
        : m_data(data)
    {
    }

    XmlResult get_id_of_name(std::u16string_view name, int32_t& dispid) override
    {
        // These ids are the case labels of invoke() below; a change in one place needs the same
        // change in the other.
        static const std::pair<const char*, int32_t> names[] = {
            {"errorCode", 1},
            {"filepos", 2},
            {"line", 3},
            {"linepos", 4},
            {"reason", 5},
            {"srcText", 6},
            {"url", 7},
        };
        return look_up_name(names, name, dispid);
    }

    XmlResult invoke(int32_t dispid, uint16_t flags, const XmlVariant*, XmlVariant* result) override
    {
        // Compares the flags as a whole, so a put, or a get combined with another flag, is
        // refused: the object is read-only.
        if (flags != DISPATCH_PROPERTYGET || !result)
            return XML_DISP_E_MEMBERNOTFOUND;
        switch (dispid) {
        case 1:
            *result = XmlVariant::from_int(m_data.code);
            break;
        case 2:
            *result = XmlVariant::from_int(m_data.filepos);
            break;
        case 3:
            *result = XmlVariant::from_int(m_data.line);
            break;
        case 4:
            *result = XmlVariant::from_int(m_data.linepos);
            break;
        case 5:
            *result = XmlVariant::from_text(m_data.reason);
            break;
        case 6:
            *result = XmlVariant::from_text(m_data.src_text);
            break;
        case 7:
            *result = XmlVariant::from_text(m_data.url);
            break;
        default:
            return XML_DISP_E_MEMBERNOTFOUND;
        }
        return XML_S_OK;
    }

private:
    ParseErrorData m_data;
};

} // namespace

XmlResult XmlDocState::get_id_of_name(std::u16string_view name, int32_t& dispid)
{
    static const std::pair<const char*, int32_t> names[] = {
        {"async", PROP_ASYNC},
        {"validateOnParse", PROP_VALIDATE_ON_PARSE},
        {"resolveExternals", PROP_RESOLVE_EXTERNALS},
        {"preserveWhiteSpace", PROP_PRESERVE_WHITE_SPACE},
        {"parseError", PROP_PARSE_ERROR},
        {"xml", PROP_XML},
        {"url", PROP_URL},
        {"readyState", PROP_READY_STATE},
    };
    return look_up_name(names, name, dispid);
}

// Works in two stages. The first switch finds the field behind a truth property, which then shares
// one path for get and put; whatever is left is read-only and is answered by the second switch.
XmlResult XmlDocState::invoke(
    int32_t dispid, uint16_t flags, const XmlVariant* argument, XmlVariant* result)
{
    const bool get = flags == DISPATCH_PROPERTYGET;
    if (!get && flags != DISPATCH_PROPERTYPUT)
        return XML_DISP_E_MEMBERNOTFOUND;
    if (get && !result)
        return XML_E_POINTER;
    bool* truth = nullptr;
    switch (dispid) {
    case PROP_ASYNC:
        truth = &async;
        break;
    case PROP_VALIDATE_ON_PARSE:
        truth = &validate_on_parse;
        break;
    case PROP_RESOLVE_EXTERNALS:
        truth = &resolve_externals;
        break;
    case PROP_PRESERVE_WHITE_SPACE:
        truth = &preserve_white_space;
        break;
    default:
        break;
    }
    if (truth) {
        if (get) {
            *result = XmlVariant::from_bool(*truth);
            return XML_S_OK;
        }
        if (dispid == PROP_RESOLVE_EXTERNALS) {
            // External DTDs and entities are never loaded; only "off" is taken.
            bool wanted = false;
            // Converted into a local, so resolve_externals keeps its value even when the put
            // succeeds.
            const XmlResult r = put_truth(wanted, argument);
            if (xml_failed(r))
                return r;
            return wanted ? XML_E_NOTIMPL : XML_S_OK;
        }
        return put_truth(*truth, argument);
    }
    // From here on the properties can only be read.
    if (!get)
        return XML_DISP_E_MEMBERNOTFOUND;
    switch (dispid) {
    case PROP_PARSE_ERROR:
        *result = XmlVariant::from_object(std::make_shared<ParseErrorObject>(parse_error));
        return XML_S_OK;
    case PROP_URL:
        *result = XmlVariant::from_text(from_xml_chars(doc->URL));
        return XML_S_OK;
    // The same value at all times, whatever async is set to.
    case PROP_READY_STATE:
        *result = XmlVariant::from_int(4);
        return XML_S_OK;
    case PROP_XML:
        *result = XmlVariant::from_text(serialise(doc, nullptr));
        return XML_S_OK;
    default:
        return XML_DISP_E_MEMBERNOTFOUND;
    }
}

// live_nodes counts the references that have a node; replace_doc() frees old trees only when it is
// zero. The count goes through the member state, because the parameter s is empty after the move.
XmlNodeRef::XmlNodeRef(std::shared_ptr<XmlDocState> s, xmlNodePtr n)
    : state(std::move(s))
    , node(n)
{
    if (node)
        ++state->live_nodes;
}

// The member state is released only after this body, so the document state still exists while the
// count goes down.
XmlNodeRef::~XmlNodeRef()
{
    if (node)
        --state->live_nodes;
}

} // namespace detail

using namespace detail;

XmlResult detail::fail(XmlResult code, const char16_t* text)
{
    return set_error_info(code, text, SOURCE_LIBXML2);
}

XmlResult detail::null_node()
{
    return fail(XML_E_POINTER, u"The node is null.");
}

namespace {

// Kinds without a DOM number here, such as entity declarations, give 0.
int32_t type_of(xmlNodePtr n)
{
    switch (n->type) {
    case XML_ELEMENT_NODE:
        return DOM_NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE:
        return DOM_NODE_ATTRIBUTE;
    case XML_TEXT_NODE:
        return DOM_NODE_TEXT;
    case XML_CDATA_SECTION_NODE:
        return DOM_NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE:
        return DOM_NODE_ENTITY_REFERENCE;
    case XML_PI_NODE:
        return DOM_NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE:
        return DOM_NODE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return DOM_NODE_DOCUMENT;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
        return DOM_NODE_DOCUMENT_TYPE;
    default:
        return 0;
    }
}

// Kinds that keep their text in the content field. Attributes are not among them, as libxml2
// stores their text in child nodes: get_node_value() answers null for an attribute and
// put_node_value() fails.
bool has_value(xmlNodePtr n)
{
    return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE
        || n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
}

// Children the DOM lets a node of this kind have.
bool child_allowed(xmlNodePtr parent, xmlNodePtr child)
{
    // The kinds that both a document and an element may hold. Text is refused directly below a
    // document, and a parent of another kind takes no children at all.
    const bool markup = child->type == XML_ELEMENT_NODE || child->type == XML_COMMENT_NODE
        || child->type == XML_PI_NODE;
    if (parent->type == XML_DOCUMENT_NODE)
        return markup;
    if (parent->type == XML_ELEMENT_NODE)
        return markup || child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE
            || child->type == XML_ENTITY_REF_NODE;
    return false;
}

} // namespace

// Skips comments, instructions and a document type ahead of the element; null for a document
// without one.
xmlNodePtr detail::document_element(xmlDocPtr doc)
{
    for (xmlNodePtr c = doc->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

// Expects a child that is already unlinked, since its old links are simply overwritten, and a
// reference that is null or a child of parent. A null reference appends. With children a and b,
// putting x before b makes the chain a, x, b, and nothing is merged or freed.
void detail::link_before(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr reference)
{
    child->parent = parent;
    // Sets the document of this node alone, not of its descendants, so a subtree must already
    // belong to the parent's document. attach() sees to that by copying foreign nodes.
    child->doc = parent->doc;
    if (reference) {
        child->next = reference;
        child->prev = reference->prev;
        // Without a predecessor the child becomes the first one, and the parent's children pointer
        // has to follow.
        if (reference->prev)
            reference->prev->next = child;
        else
            parent->children = child;
        reference->prev = child;
    } else {
        child->next = nullptr;
        child->prev = parent->last;
        if (parent->last)
            parent->last->next = child;
        else
            parent->children = child;
        parent->last = child;
    }
}

namespace {

// Text of a value for storing in the tree.
XmlResult value_text(const XmlVariant& value, std::string& out)
{
    XmlVariant text;
    const XmlResult r = xml_variant_change_type(text, value, VT_BSTR);
    if (xml_failed(r))
        return fail(r, u"The value cannot be converted to text.");
    out = to_utf8(text.text);
    return XML_S_OK;
}

} // namespace

// A missing node is no failure: the holder is emptied and XML_S_FALSE comes back. The state's own
// document gets a document holder, as when parent_node() is asked of the root element.
XmlResult detail::give_node(
    const std::shared_ptr<XmlDocState>& state, xmlNodePtr node, XmlNode& out)
{
    if (!node) {
        out.reset();
        return XML_S_FALSE;
    }
    if (node == reinterpret_cast<xmlNodePtr>(state->doc))
        XmlAccess::set_document(out, state);
    else
        XmlAccess::set(out, state, node);
    return XML_S_OK;
}

namespace {

XmlResult attach(const XmlNode& parent_holder, const XmlNode& child_holder,
    const XmlNode& reference_holder, XmlNode& out)
{
    // Does the work of append_child() and insert_before(). All checks, and the copy of a foreign
    // node, come before the first change, so a failure leaves both trees as they were. out is
    // emptied before the other holders are read and must therefore not be one of them.
    clear_error_info();
    out.reset();
    const auto& p = XmlAccess::ref(parent_holder);
    const auto& c = XmlAccess::ref(child_holder);
    if (!p || !c)
        return null_node();
    xmlNodePtr parent = p->get();
    xmlNodePtr child = c->get();
    if (child->type == XML_DOCUMENT_NODE)
        return fail(XML_E_INVALIDARG, u"A document cannot be inserted.");
    bool imported = child->doc != parent->doc;
    if (!child_allowed(parent, child))
        return fail(XML_E_FAIL, u"This kind of node cannot be inserted here.");
    // The walk starts at the parent itself, so inserting a node into itself is refused too.
    // Without this check the tree could become a ring with no end.
    for (xmlNodePtr up = parent; up; up = up->parent)
        if (up == child)
            return fail(XML_E_FAIL, u"A node cannot be inserted below itself.");
    xmlNodePtr reference = nullptr;
    // An empty reference holder means appending at the end.
    if (const auto& r = XmlAccess::ref(reference_holder)) {
        reference = r->get();
        if (reference->parent != parent)
            return fail(XML_E_INVALIDARG, u"The reference node is not a child of this node.");
        // The node is already in its place. Going on would unlink it and then link it before
        // itself, with its next pointer leading back to it.
        if (reference == child)
            return give_node(p->state, child, out);
    }
    if (parent->type == XML_DOCUMENT_NODE && child->type == XML_ELEMENT_NODE) {
        xmlNodePtr root = document_element(parent->doc);
        // The existing root may itself be moved, for instance behind a comment; only a second
        // element is refused.
        if (root && root != child)
            return fail(XML_E_FAIL, u"Only one top level element is allowed in an XML document.");
    }
    if (imported) {
        // A node of another document moves as a copy made in this one; the
        // original leaves its tree and stays allocated for its holders.
        xmlNodePtr copy = xmlDocCopyNode(child, parent->doc, 1);
        if (!copy)
            return fail(XML_E_OUTOFMEMORY, u"Out of memory.");
        if (child->parent) {
            xmlUnlinkNode(child);
            c->state->orphans.push_back(child);
        }
        link_before(parent, copy, reference);
        // The copy may use namespaces that are not declared in its new place; this finds or adds
        // the declarations. It searches the ancestors, so it must come after the linking.
        xmlReconciliateNs(parent->doc, copy);
        return give_node(p->state, copy, out);
    }
    // Must come first: link_before() overwrites the links, and the old neighbours would go on
    // pointing at the node.
    xmlUnlinkNode(child);
    link_before(parent, child, reference);
    return give_node(p->state, child, out);
}

} // namespace

// ---- classes by name ----------------------------------------------------------

namespace {

struct KnownClass {
    const char* prog_id;
    // Becomes the value of XmlClassId. It must not be zero, which create_instance() refuses.
    uint32_t id;
    // The one field that changes at run time, under g_classes_lock.
    bool installed;
};

KnownClass g_classes[] = {
    {"Msxml2.DOMDocument.4.0", 4, true},
    {"Msxml2.DOMDocument.3.0", 3, true},
    {"Msxml2.DOMDocument", 3, true},
    {"Microsoft.XMLDOM", 3, true},
};
std::mutex g_classes_lock;

} // namespace

// A class that is switched off gives the same answer as a name that does not exist.
XmlResult xml_class_from_prog_id(std::u16string_view prog_id, XmlClassId& out)
{
    std::lock_guard<std::mutex> guard(g_classes_lock);
    for (const KnownClass& k : g_classes)
        if (k.installed && names_equal(prog_id, k.prog_id)) {
            out.value = k.id;
            return XML_S_OK;
        }
    return XML_CO_E_CLASSSTRING;
}

void xml_set_class_installed(std::u16string_view prog_id, bool installed)
{
    std::lock_guard<std::mutex> guard(g_classes_lock);
    for (KnownClass& k : g_classes)
        if (names_equal(prog_id, k.prog_id))
            k.installed = installed;
}

// Hands the error over once: a second call returns false until another failure is recorded. On
// false, out is left as it was.
bool xml_get_error_info(XmlErrorInfo& out)
{
    if (!t_have_error_info)
        return false;
    out = std::move(t_error_info);
    clear_error_info();
    return true;
}

// ---- nodes ---------------------------------------------------------------------

bool XmlNode::same_node(const XmlNode& other) const
{
    // Two empty holders count as the same node, an empty and a filled one do not.
    if (!m_ref || !other.m_ref)
        return !m_ref && !other.m_ref;
    return m_ref->get() == other.m_ref->get();
}

XmlResult XmlNode::node_type(int32_t& out) const
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    out = type_of(m_ref->get());
    return XML_S_OK;
}

XmlResult XmlNode::node_name(std::u16string& out) const
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    xmlNodePtr n = m_ref->get();
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
        out.clear();
        // The prefix sits in the namespace record, not in the name: title bound to the prefix x
        // comes out as x:title.
        if (n->ns && n->ns->prefix) {
            out = from_xml_chars(n->ns->prefix);
            out.push_back(u':');
        }
        out += from_xml_chars(n->name);
        break;
    case XML_TEXT_NODE:
        out = u"#text";
        break;
    case XML_CDATA_SECTION_NODE:
        out = u"#cdata-section";
        break;
    case XML_COMMENT_NODE:
        out = u"#comment";
        break;
    case XML_DOCUMENT_NODE:
        out = u"#document";
        break;
    default:
        out = from_xml_chars(n->name);
        break;
    }
    return XML_S_OK;
}

XmlResult XmlNode::get_node_value(XmlVariant& out) const
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    xmlNodePtr n = m_ref->get();
    if (!has_value(n)) {
        out = XmlVariant::null_value();
        return XML_S_FALSE;
    }
    out = XmlVariant::from_text(from_xml_chars(n->content));
    return XML_S_OK;
}

XmlResult XmlNode::put_node_value(const XmlVariant& value)
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    xmlNodePtr n = m_ref->get();
    if (!has_value(n))
        return fail(XML_E_FAIL, u"This operation cannot be performed on a node of this kind.");
    std::string text;
    const XmlResult r = value_text(value, text);
    if (xml_failed(r))
        return r;
    // Content of texts, comments and instructions is taken as it stands.
    xmlNodeSetContent(n, BAD_CAST text.c_str());
    return XML_S_OK;
}

// Gives an element the value as its whole content, in a single text node; other kinds go to
// put_node_value().
XmlResult XmlNode::put_node_typed_value(const XmlVariant& value)
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    xmlNodePtr n = m_ref->get();
    if (n->type != XML_ELEMENT_NODE)
        return put_node_value(value);
    std::string text;
    const XmlResult r = value_text(value, text);
    if (xml_failed(r))
        return r;
    // Takes the text literally, so an ampersand needs no escaping. It is made before the old
    // children are removed, so that running out of memory leaves the element unchanged.
    xmlNodePtr fresh = xmlNewDocTextLen(n->doc, BAD_CAST text.data(), int(text.size()));
    if (!fresh)
        return fail(XML_E_OUTOFMEMORY, u"Out of memory.");
    // Old children leave the tree but stay allocated: holders may refer to them.
    while (xmlNodePtr c = n->children) {
        // Unlinking moves n->children on to the next child, which is what ends the loop.
        xmlUnlinkNode(c);
        m_ref->state->orphans.push_back(c);
    }
    link_before(n, fresh, nullptr);
    return XML_S_OK;
}

XmlResult XmlNode::get_text(std::u16string& out) const
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    // Joins the text of all descendants in a newly allocated string that has to be freed here.
    xmlChar* text = xmlNodeGetContent(m_ref->get());
    out = from_xml_chars(text);
    xmlFree(text);
    return XML_S_OK;
}

XmlResult XmlNode::get_xml(std::u16string& out) const
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    xmlNodePtr n = m_ref->get();
    out = serialise(n->doc, n->type == XML_DOCUMENT_NODE ? nullptr : n);
    return XML_S_OK;
}

namespace {

// One step through the tree from a holder's node; a document has no
// siblings or parent here.
XmlResult step_from(
    const std::shared_ptr<XmlNodeRef>& ref, XmlNode& out, xmlNodePtr (*step)(xmlNodePtr))
{
    clear_error_info();
    if (!ref)
        return null_node();
    return give_node(ref->state, step(ref->get()), out);
}

} // namespace

XmlResult XmlNode::first_child(XmlNode& out) const
{
    // Attributes and entity references report no child, although libxml2 hangs their text or the
    // entity's declaration on the same field.
    return step_from(m_ref, out, [](xmlNodePtr n) {
        return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE ? n->children : nullptr;
    });
}

XmlResult XmlNode::next_sibling(XmlNode& out) const
{
    return step_from(
        m_ref, out, [](xmlNodePtr n) { return n->type == XML_DOCUMENT_NODE ? nullptr : n->next; });
}

XmlResult XmlNode::parent_node(XmlNode& out) const
{
    return step_from(m_ref, out,
        [](xmlNodePtr n) { return n->type == XML_DOCUMENT_NODE ? nullptr : n->parent; });
}

XmlResult XmlNode::owner_document(XmlDocument& out) const
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    XmlAccess::set_document(out, m_ref->state);
    return XML_S_OK;
}

XmlResult XmlNode::append_child(const XmlNode& child, XmlNode& out)
{
    return attach(*this, child, XmlNode(), out);
}

XmlResult XmlNode::insert_before(const XmlNode& child, const XmlNode& reference, XmlNode& out)
{
    return attach(*this, child, reference, out);
}

// A node of another kind is an ordinary answer here: XML_E_NOINTERFACE comes back without an error
// text.
XmlResult XmlNode::query_element(XmlElement& out) const
{
    clear_error_info();
    out.reset();
    if (!m_ref)
        return null_node();
    if (m_ref->get()->type != XML_ELEMENT_NODE)
        return XML_E_NOINTERFACE;
    XmlAccess::set(out, m_ref->state, m_ref->get());
    return XML_S_OK;
}

// ---- elements ------------------------------------------------------------------

namespace {

// The attribute whose qualified name is name.
xmlAttrPtr find_attribute(xmlNodePtr element, const std::string& name)
{
    // Compares names as written, prefix included, not by namespace address. Namespace declarations
    // are not found, as libxml2 keeps them apart from the properties. The caller must pass an
    // element.
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        std::string qualified;
        if (a->ns && a->ns->prefix) {
            qualified = reinterpret_cast<const char*>(a->ns->prefix);
            qualified.push_back(':');
        }
        qualified += reinterpret_cast<const char*>(a->name);
        if (qualified == name)
            return a;
    }
    return nullptr;
}

} // namespace

XmlResult XmlElement::set_attribute(std::u16string_view name, const XmlVariant& value)
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    const std::string qname = to_utf8(name);
    // Zero means valid; the second argument forbids blanks around the name. One colon is allowed,
    // so x:a passes and a:b:c does not.
    if (xmlValidateQName(BAD_CAST qname.c_str(), 0) != 0)
        return fail(XML_E_INVALIDARG, u"The attribute name is not a valid name.");
    std::string text;
    const XmlResult r = value_text(value, text);
    if (xml_failed(r))
        return r;
    xmlNodePtr element = m_ref->get();
    // Setting the value through the existing name and namespace replaces it in place. A second
    // xmlNewProp would add another attribute of the same name.
    if (xmlAttrPtr existing = find_attribute(element, qname)) {
        if (!xmlSetNsProp(element, existing->ns, existing->name, BAD_CAST text.c_str()))
            return fail(XML_E_OUTOFMEMORY, u"Out of memory.");
        return XML_S_OK;
    }
    // xmlNewProp takes the name literally and the value as plain text.
    if (!xmlNewProp(element, BAD_CAST qname.c_str(), BAD_CAST text.c_str()))
        return fail(XML_E_OUTOFMEMORY, u"Out of memory.");
    return XML_S_OK;
}

// An absent attribute gives null and XML_S_FALSE, an empty one an empty text and XML_S_OK.
XmlResult XmlElement::get_attribute(std::u16string_view name, XmlVariant& out) const
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    xmlAttrPtr a = find_attribute(m_ref->get(), to_utf8(name));
    if (!a) {
        out = XmlVariant::null_value();
        return XML_S_FALSE;
    }
    xmlChar* text = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
    out = XmlVariant::from_text(from_xml_chars(text));
    xmlFree(text);
    return XML_S_OK;
}

// ---- documents -----------------------------------------------------------------

XmlResult XmlDocument::create_instance(const XmlClassId& cls, uint32_t context, XmlDocument& out)
{
    clear_error_info();
    out.reset();
    // At least one of the two in-process flags must be set; further flags do no harm.
    if (cls.value == 0 || (context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0)
        return XML_REGDB_E_CLASSNOTREG;
    auto state = std::make_shared<XmlDocState>();
    if (!state->doc)
        return XML_E_OUTOFMEMORY;
    XmlAccess::set_document(out, std::move(state));
    return XML_S_OK;
}

// The state is itself the dispatch object, so what is returned shares the document's properties
// and keeps them alive after the holder is gone. An empty holder gives null.
std::shared_ptr<XmlDispatch> XmlDocument::dispatch() const
{
    if (!m_ref)
        return nullptr;
    return m_ref->state;
}

} // namespace quil
