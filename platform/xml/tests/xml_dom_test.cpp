// The DOM of the XML layer: classes by name, building and moving nodes,
// attributes, values, loading with parse errors, saving, and holders that
// outlive the tree they came from.
#include <gtest/gtest.h>

#include "platform/xml/tests/xml_test_util.h"

namespace quil {
namespace {

using namespace xml_test;

// Drives the document model through its public calls: a document is created or parsed, changed
// through node holders, then judged by the returned code, the values written to out parameters and
// the serialized text. A refused or empty answer comes back as a code rather than an exception, so
// ASSERT guards the steps whose output later lines use. Details of a failure wait in a separate
// record that xml_get_error_info hands over once. Whether a class counts as installed is kept
// outside the documents, so the case that switches one off switches it on again before going on.
TEST(XmlClasses, KnownNamesAndInstalledOnes)
{
    XmlClassId cls;
    EXPECT_EQ(xml_class_from_prog_id(u"msxml2.domdocument.4.0", cls), XML_S_OK);
    EXPECT_EQ(xml_class_from_prog_id(u"Msxml2.DOMDocument.5.0", cls), XML_CO_E_CLASSSTRING);
    xml_set_class_installed(u"Msxml2.DOMDocument.4.0", false);
    EXPECT_EQ(xml_class_from_prog_id(u"Msxml2.DOMDocument.4.0", cls), XML_CO_E_CLASSSTRING);
    xml_set_class_installed(u"Msxml2.DOMDocument.4.0", true);
    EXPECT_EQ(xml_class_from_prog_id(u"Msxml2.DOMDocument.4.0", cls), XML_S_OK);
    XmlDocument doc;
    EXPECT_EQ(XmlDocument::create_instance(cls, CLSCTX_LOCAL_SERVER, doc), XML_REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(doc.is_null());
    EXPECT_EQ(XmlDocument::create_instance(XmlClassId {}, 23, doc), XML_REGDB_E_CLASSNOTREG);
}

// Runs a table of inputs through the conversion to VT_BSTR, covering both the accepted kinds and
// the two that have no text form.
TEST(XmlVariants, ConversionsToText)
{
    struct Case {
        XmlVariant in;
        XmlResult result;
        // Null stands for a conversion that must fail and leave the output as it was.
        const char* text;
    };
    // An empty variant converts to empty text, while null and missing are type mismatches, so the
    // three are not interchangeable. True is written as -1, and a large double such as 1e20 takes
    // the exponent form with a capital E and a signed exponent.
    const Case cases[] = {
        {XmlVariant(), XML_S_OK, ""},
        {XmlVariant::from_int(-42), XML_S_OK, "-42"},
        {XmlVariant::from_bool(true), XML_S_OK, "-1"},
        {XmlVariant::from_bool(false), XML_S_OK, "0"},
        {XmlVariant::from_double(1.5), XML_S_OK, "1.5"},
        {XmlVariant::from_double(0.1), XML_S_OK, "0.1"},
        {XmlVariant::from_double(1e20), XML_S_OK, "1E+20"},
        {XmlVariant::from_text(u"\u00e9t\u00e9"), XML_S_OK, "\xc3\xa9t\xc3\xa9"},
        {XmlVariant::null_value(), XML_DISP_E_TYPEMISMATCH, nullptr},
        {XmlVariant::missing(), XML_DISP_E_TYPEMISMATCH, nullptr},
    };
    for (const Case& c : cases) {
        // Seeded with a known text so that a failed conversion can be seen to leave the output
        // untouched.
        XmlVariant out = XmlVariant::from_text(u"unchanged");
        EXPECT_EQ(xml_variant_change_type(out, c.in, VT_BSTR), c.result);
        EXPECT_EQ(u8(out.text), c.text ? c.text : "unchanged");
    }
}

TEST(XmlVariants, ConversionsToNumbers)
{
    XmlVariant out;
    // Blanks around the number are accepted, so " 12 " gives 12.
    EXPECT_EQ(xml_variant_change_type(out, XmlVariant::from_text(u" 12 "), VT_I4), XML_S_OK);
    EXPECT_EQ(out.i4, 12);
    EXPECT_EQ(xml_variant_change_type(out, XmlVariant::from_text(u"2.5"), VT_I4), XML_S_OK);
    EXPECT_EQ(out.i4, 2); // half to even
    // The whole text has to be a number: the leading 12 of "12x" is not taken on its own.
    EXPECT_EQ(xml_variant_change_type(out, XmlVariant::from_text(u"12x"), VT_I4),
        XML_DISP_E_TYPEMISMATCH);
    // Empty text is a mismatch, not zero, unlike the empty variant that converts to text without
    // complaint.
    EXPECT_EQ(
        xml_variant_change_type(out, XmlVariant::from_text(u""), VT_I4), XML_DISP_E_TYPEMISMATCH);
    // 3000000000 is a well-formed number but exceeds 2147483647, the largest 32-bit signed value,
    // so the code is overflow rather than mismatch.
    EXPECT_EQ(xml_variant_change_type(out, XmlVariant::from_text(u"3000000000"), VT_I4),
        XML_DISP_E_OVERFLOW);
    // The largest finite double is about 1.8e308, so 1e999 overflows instead of becoming infinity.
    EXPECT_EQ(
        xml_variant_change_type(out, XmlVariant::from_text(u"1e999"), VT_R8), XML_DISP_E_OVERFLOW);
    // The word "false" is understood as a boolean. The result is read from i4, the same field that
    // integers use.
    EXPECT_EQ(xml_variant_change_type(out, XmlVariant::from_text(u"false"), VT_BOOL), XML_S_OK);
    EXPECT_EQ(out.vt, VT_BOOL);
    EXPECT_EQ(out.i4, 0);
    // Conversion to boolean normalizes: 7 becomes -1 and is not kept as 7.
    EXPECT_EQ(xml_variant_change_type(out, XmlVariant::from_int(7), VT_BOOL), XML_S_OK);
    EXPECT_EQ(out.i4, -1);
}

TEST(XmlVariants, Utf16RoundTripAndBadUtf8)
{
    // The four characters take one, two, three and four bytes in UTF-8, and the last is a
    // surrogate pair in UTF-16, so the round trip covers each encoded length.
    const std::u16string text = u"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(xml_utf16_from_utf8(xml_utf8_from_utf16(text)), text);
    // C3 announces a second byte that never comes; the cut-off sequence yields one replacement
    // character and the "a" before it survives.
    EXPECT_EQ(xml_utf16_from_utf8("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(xml_utf16_from_utf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD"); // encoded surrogate
    // A surrogate without its partner has no UTF-8 form, so U+D800 is written as EF BF BD, the
    // encoding of U+FFFD.
    EXPECT_EQ(xml_utf8_from_utf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// Builds one tree with every kind of content the case names, then compares the serialized form
// with the values read back, which must be free of escapes.
TEST(XmlDom, BuildsATreeWithTypedValuesAttributesAndCdata)
{
    XmlDocument doc = new_document();
    XmlElement root;
    ASSERT_EQ(doc.create_element(u"book", root), XML_S_OK);
    // A created element belongs to the document but is not in its tree until it is set as the top
    // element or appended.
    ASSERT_EQ(doc.putref_document_element(root), XML_S_OK);
    EXPECT_EQ(root.set_attribute(u"id", XmlVariant::from_int(7)), XML_S_OK);
    EXPECT_EQ(
        root.set_attribute(u"title", XmlVariant::from_text(u"A \"quoted\" <t> & more")), XML_S_OK);
    EXPECT_EQ(root.set_attribute(u"id", XmlVariant::from_text(u"8")), XML_S_OK); // replaces

    XmlNode pages, appended;
    // The node type is given as a number here; the namespace case below gives it as the word
    // "element".
    ASSERT_EQ(
        doc.create_node(XmlVariant::from_int(DOM_NODE_ELEMENT), u"pages", u"", pages), XML_S_OK);
    // The integer becomes the element's text, which is why the output shows <pages>120</pages>.
    EXPECT_EQ(pages.put_node_typed_value(XmlVariant::from_int(120)), XML_S_OK);
    ASSERT_EQ(root.append_child(pages, appended), XML_S_OK);
    // Within one document appending moves the node itself, so the returned holder names the same
    // node and not a copy.
    EXPECT_TRUE(appended.same_node(pages));

    XmlNode cdata;
    ASSERT_EQ(
        doc.create_node(XmlVariant::from_int(DOM_NODE_CDATA_SECTION), u"", u"", cdata), XML_S_OK);
    // "]]" ends a CDATA section only when ">" follows, so this value can be written raw.
    EXPECT_EQ(cdata.put_node_value(XmlVariant::from_text(u"a < b ]] c")), XML_S_OK);
    ASSERT_EQ(root.append_child(cdata, appended), XML_S_OK);

    // Two texts side by side stay two nodes (and both holders stay valid).
    XmlNode t1, t2;
    ASSERT_EQ(doc.create_text_node(u"one&", t1), XML_S_OK);
    ASSERT_EQ(doc.create_text_node(u"two", t2), XML_S_OK);
    ASSERT_EQ(root.append_child(t1, appended), XML_S_OK);
    ASSERT_EQ(root.append_child(t2, appended), XML_S_OK);
    // Written after t2 was appended: if the two texts had been merged into one node, this change
    // could not give "uno&" followed by an intact "two".
    EXPECT_EQ(t1.put_node_value(XmlVariant::from_text(u"uno&")), XML_S_OK);

    // The replaced id keeps its place before title. Markup characters are escaped in attributes
    // and texts but not inside CDATA, and a whole document ends with a newline where a single node
    // does not.
    EXPECT_EQ(xml_of(doc),
        "<book id=\"8\" title=\"A &quot;quoted&quot; &lt;t&gt; &amp; more\">"
        "<pages>120</pages><![CDATA[a < b ]] c]]>uno&amp;two</book>\n");
    XmlVariant value;
    EXPECT_EQ(root.get_attribute(u"title", value), XML_S_OK);
    EXPECT_EQ(u8(value.text), "A \"quoted\" <t> & more");
    // A missing attribute is not an error: the call answers XML_S_FALSE and overwrites the earlier
    // title value with a null variant.
    EXPECT_EQ(root.get_attribute(u"missing", value), XML_S_FALSE);
    EXPECT_EQ(value.vt, VT_NULL);
    std::u16string text;
    // The text of an element joins its descendants in document order without escapes: "120", "a <
    // b ]] c", "uno&", "two".
    EXPECT_EQ(root.get_text(text), XML_S_OK);
    EXPECT_EQ(u8(text), "120a < b ]] cuno&two");
}

// Creating a node with a prefixed name and a namespace address is enough: the xmlns declaration
// appears in the output without being set as an attribute.
TEST(XmlDom, NamespacedElementsDeclareTheirPrefix)
{
    XmlDocument doc = new_document();
    XmlNode node, out;
    ASSERT_EQ(doc.create_node(XmlVariant::from_text(u"element"), u"xsl:template",
                  u"http://www.w3.org/1999/XSL/Transform", node),
        XML_S_OK);
    ASSERT_EQ(doc.append_child(node, out), XML_S_OK);
    EXPECT_EQ(xml_of(node), "<xsl:template xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>");
    std::u16string name;
    EXPECT_EQ(node.node_name(name), XML_S_OK);
    EXPECT_EQ(u8(name), "xsl:template");
}

TEST(XmlDom, InsertBeforeAndMovesWithinTheTree)
{
    XmlDocument doc = parsed("<r><a/><b/><c/></r>");
    XmlElement root;
    ASSERT_EQ(doc.get_document_element(root), XML_S_OK);
    XmlNode a, b, c, out;
    ASSERT_EQ(root.first_child(a), XML_S_OK);
    ASSERT_EQ(a.next_sibling(b), XML_S_OK);
    ASSERT_EQ(b.next_sibling(c), XML_S_OK);
    // Inserting a node that is already in the tree first takes it from its old place, so a, b, c
    // becomes c, a, b with no duplicate.
    ASSERT_EQ(root.insert_before(c, a, out), XML_S_OK);
    EXPECT_EQ(xml_of(root), "<r><c/><a/><b/></r>");
    // The same holds across levels: a leaves root's list and becomes a child of b.
    ASSERT_EQ(b.append_child(a, out), XML_S_OK);
    EXPECT_EQ(xml_of(root), "<r><c/><b><a/></b></r>");
    XmlNode none;
    // c now stands first, so this finds b and leaves the holder filled; the failed lookup that
    // follows must therefore clear it.
    EXPECT_EQ(c.next_sibling(none), XML_S_OK);
    EXPECT_EQ(c.first_child(none), XML_S_FALSE);
    EXPECT_TRUE(none.is_null());
}

// Each refusal must return its code, leave no result node, record a description, and change
// nothing in the tree.
TEST(XmlDom, RefusedInsertionsLeaveTheTreeAndSayWhy)
{
    XmlDocument doc = parsed("<r><a><b/></a></r>");
    XmlDocument other = parsed("<x/>");
    XmlElement root, x;
    ASSERT_EQ(doc.get_document_element(root), XML_S_OK);
    ASSERT_EQ(other.get_document_element(x), XML_S_OK);
    XmlNode a, b, out, text;
    ASSERT_EQ(root.first_child(a), XML_S_OK);
    ASSERT_EQ(a.first_child(b), XML_S_OK);
    ASSERT_EQ(doc.create_text_node(u"t", text), XML_S_OK);

    struct Case {
        XmlNode parent, child, reference;
        XmlResult result;
    };
    XmlElement second;
    ASSERT_EQ(doc.create_element(u"second", second), XML_S_OK);
    // Nodes that would break the tree's shape give XML_E_FAIL, a reference that is not a child of
    // the parent gives XML_E_INVALIDARG, and a null child gives XML_E_POINTER. The reference is b
    // in the sixth row, which is a grandchild of root and not a child.
    const Case cases[] = {
        {b, a, XmlNode(), XML_E_FAIL}, // below itself
        {a, a, XmlNode(), XML_E_FAIL},
        {doc, second, XmlNode(), XML_E_FAIL}, // a second top element
        {doc, text, XmlNode(), XML_E_FAIL}, // text at the top
        {text, b, XmlNode(), XML_E_FAIL}, // children of a text
        {root, b, b, XML_E_INVALIDARG}, // reference not a child of root
        {root, XmlNode(), XmlNode(), XML_E_POINTER},
    };
    for (const Case& c : cases) {
        XmlNode parent = c.parent;
        EXPECT_EQ(parent.insert_before(c.child, c.reference, out), c.result);
        EXPECT_TRUE(out.is_null());
        XmlErrorInfo info;
        // Taking the record empties it, so the next row cannot pass on a description left over
        // from this one.
        EXPECT_TRUE(xml_get_error_info(info));
        EXPECT_FALSE(info.description.empty());
        EXPECT_FALSE(xml_get_error_info(info)); // taken
    }
    // Checked once after all the rows, so a partial change made by one of them would show here.
    EXPECT_EQ(xml_of(doc), "<r><a><b/></a></r>\n");
}

TEST(XmlDom, ANodeOfAnotherDocumentMovesOverAsACopy)
{
    XmlDocument doc = parsed("<r><a/></r>");
    XmlDocument other = parsed("<x xmlns:p=\"urn:p\"><p:y k=\"1\">t</p:y><z/></x>");
    XmlElement root, x;
    ASSERT_EQ(doc.get_document_element(root), XML_S_OK);
    ASSERT_EQ(other.get_document_element(x), XML_S_OK);
    XmlNode y, z, moved;
    ASSERT_EQ(x.first_child(y), XML_S_OK);
    ASSERT_EQ(y.next_sibling(z), XML_S_OK);
    // The node is removed from the other document, but what arrives in this one is a new node,
    // which is why the returned holder differs from y.
    ASSERT_EQ(root.append_child(y, moved), XML_S_OK);
    EXPECT_FALSE(moved.same_node(y));
    // The prefix p was declared on x, which stays behind, so the copy has to carry its own xmlns:p
    // declaration.
    EXPECT_EQ(xml_of(doc), "<r><a/><p:y xmlns:p=\"urn:p\" k=\"1\">t</p:y></r>\n");
    EXPECT_EQ(xml_of(other), "<x xmlns:p=\"urn:p\"><z/></x>\n");
    // The original stays readable through its holder.
    std::u16string text;
    EXPECT_EQ(y.get_text(text), XML_S_OK);
    EXPECT_EQ(text, u"t");
}

TEST(XmlDom, ElementInterfaceOnlyForElements)
{
    XmlDocument doc = parsed("<r>text<!--c--></r>");
    XmlElement root, as_element;
    ASSERT_EQ(doc.get_document_element(root), XML_S_OK);
    XmlNode text, comment;
    ASSERT_EQ(root.first_child(text), XML_S_OK);
    ASSERT_EQ(text.next_sibling(comment), XML_S_OK);
    // The element interface is refused for texts and for the document node itself, not only for
    // leaf nodes.
    EXPECT_EQ(text.query_element(as_element), XML_E_NOINTERFACE);
    EXPECT_EQ(doc.query_element(as_element), XML_E_NOINTERFACE);
    EXPECT_EQ(root.query_element(as_element), XML_S_OK);
    int32_t type = 0;
    EXPECT_EQ(comment.node_type(type), XML_S_OK);
    EXPECT_EQ(type, DOM_NODE_COMMENT);
    XmlVariant value;
    // An element has no value of its own: reading gives a null variant with XML_S_FALSE, while
    // writing is a real failure.
    EXPECT_EQ(root.get_node_value(value), XML_S_FALSE);
    EXPECT_EQ(value.vt, VT_NULL);
    EXPECT_EQ(root.put_node_value(XmlVariant::from_text(u"x")), XML_E_FAIL);
    EXPECT_EQ(comment.get_node_value(value), XML_S_OK);
    EXPECT_EQ(u8(value.text), "c");
}

// Holders have to keep their nodes usable through three losses: removal from the parent,
// replacement of the whole tree, and the end of the document's own holder.
TEST(XmlDom, NodesOutliveReplacedTreesAndTheirDocumentHolder)
{
    XmlNode kept, child;
    {
        XmlDocument doc = parsed("<r><a>old</a></r>");
        XmlElement root;
        ASSERT_EQ(doc.get_document_element(root), XML_S_OK);
        ASSERT_EQ(root.first_child(kept), XML_S_OK);
        ASSERT_EQ(kept.first_child(child), XML_S_OK);
        // A typed value drops the old text out of the tree, not out of memory.
        ASSERT_EQ(kept.put_node_typed_value(XmlVariant::from_text(u"new")), XML_S_OK);
        bool loaded = false;
        // Replaces the tree while kept and child still name nodes of the old one.
        ASSERT_EQ(doc.load_xml(u"<fresh/>", loaded), XML_S_OK);
        EXPECT_EQ(xml_of(doc), "<fresh/>\n");
        // The old element cannot join the new tree as a second top element.
        XmlNode out;
        EXPECT_EQ(doc.append_child(kept, out), XML_E_FAIL);
    }
    // Both doc and root are gone by now; the element still serializes with the value it was given
    // before the reload.
    EXPECT_EQ(xml_of(kept), "<a>new</a>");
    XmlVariant value;
    // This text was already out of its parent before the reload, so only its own holder keeps it
    // readable.
    EXPECT_EQ(child.get_node_value(value), XML_S_OK);
    EXPECT_EQ(u8(value.text), "old");
    XmlDocument owner;
    // The owner is the document and not the tree the node came from, so it shows the content
    // loaded later.
    EXPECT_EQ(kept.owner_document(owner), XML_S_OK);
    EXPECT_EQ(xml_of(owner), "<fresh/>\n");
}

TEST(XmlDom, ReplacingTheDocumentElement)
{
    XmlDocument doc = parsed("<?xml version=\"1.0\"?><!--before--><old/><!--after-->");
    XmlElement fresh, old;
    ASSERT_EQ(doc.get_document_element(old), XML_S_OK);
    ASSERT_EQ(doc.create_element(u"new", fresh), XML_S_OK);
    ASSERT_EQ(doc.putref_document_element(fresh), XML_S_OK);
    // The new element takes the old one's place between the comments instead of going to the end.
    // The XML declaration is not part of this text.
    EXPECT_EQ(xml_of(doc), "<!--before-->\n<new/>\n<!--after-->\n");
    EXPECT_EQ(xml_of(old), "<old/>");
    XmlNode parent;
    // The replaced element is detached but remains usable, and having no parent is reported as
    // XML_S_FALSE.
    EXPECT_EQ(old.parent_node(parent), XML_S_FALSE);
}

TEST(XmlDom, PropertiesByName)
{
    XmlDocument doc = new_document();
    auto d = doc.dispatch();
    int32_t id = 0;
    EXPECT_EQ(d->get_id_of_name(u"nope", id), XML_DISP_E_UNKNOWNNAME);
    ASSERT_EQ(d->get_id_of_name(u"ValidateOnParse", id), XML_S_OK); // any case
    XmlVariant value = XmlVariant::from_bool(false);
    // A put passes the value as the argument and has no result; a get passes no argument and has
    // the value written through the last parameter.
    EXPECT_EQ(d->invoke(id, DISPATCH_PROPERTYPUT, &value, nullptr), XML_S_OK);
    EXPECT_EQ(d->invoke(id, DISPATCH_PROPERTYGET, nullptr, &value), XML_S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.i4, 0);
    ASSERT_EQ(d->get_id_of_name(u"resolveExternals", id), XML_S_OK);
    value = XmlVariant::from_bool(true);
    // The property exists by name, yet switching it on is refused, in keeping with external
    // entities never being read.
    EXPECT_EQ(d->invoke(id, DISPATCH_PROPERTYPUT, &value, nullptr), XML_E_NOTIMPL);
    ASSERT_EQ(d->get_id_of_name(u"parseError", id), XML_S_OK);
    // parseError can be read only: its name resolves, but a put finds no such member.
    EXPECT_EQ(d->invoke(id, DISPATCH_PROPERTYPUT, &value, nullptr), XML_DISP_E_MEMBERNOTFOUND);
}

// Reads one field of the last parse error by name, in two steps: the document's parseError
// property gives an object, and the field is looked up on that object. Ids belong to the object
// that gave them, so id is fetched anew for the second step. For a numeric field pass number,
// which receives i4; the returned string is for text fields.
std::string parse_error_field(XmlDocument& doc, const char16_t* field, int32_t* number = nullptr)
{
    auto d = doc.dispatch();
    int32_t id = 0;
    XmlVariant error;
    EXPECT_EQ(d->get_id_of_name(u"parseError", id), XML_S_OK);
    EXPECT_EQ(d->invoke(id, DISPATCH_PROPERTYGET, nullptr, &error), XML_S_OK);
    EXPECT_EQ(error.vt, VT_DISPATCH);
    XmlVariant value;
    EXPECT_EQ(error.object->get_id_of_name(field, id), XML_S_OK);
    EXPECT_EQ(error.object->invoke(id, DISPATCH_PROPERTYGET, nullptr, &value), XML_S_OK);
    if (number)
        *number = value.i4;
    return u8(value.text);
}

TEST(XmlLoad, ParseErrorsCarryLibxml2Texts)
{
    XmlDocument doc = new_document();
    // Starts as true so that the false below must have been written by the failed load.
    bool loaded = true;
    // <b> is closed by </c>, so the text is not well formed; that is answered with XML_S_FALSE and
    // not with a failure code.
    EXPECT_EQ(doc.load_xml(u"<a>\n  <b></c>\n</a>", loaded), XML_S_FALSE);
    EXPECT_FALSE(loaded);
    int32_t line = 0, linepos = 0, code = 0, filepos = 0;
    EXPECT_NE(parse_error_field(doc, u"reason").find("Opening and ending tag mismatch: b"),
        std::string::npos);
    parse_error_field(doc, u"line", &line);
    parse_error_field(doc, u"linepos", &linepos);
    parse_error_field(doc, u"errorCode", &code);
    parse_error_field(doc, u"filepos", &filepos);
    // Lines count from 1, and the mismatch is on the second. Column, code and file position are
    // only required to be set, which leaves their exact values to libxml2.
    EXPECT_EQ(line, 2);
    EXPECT_GT(linepos, 0);
    EXPECT_NE(code, 0);
    EXPECT_GT(filepos, 0);
    // The source text is the whole offending line with its indentation and without the line break.
    EXPECT_EQ(parse_error_field(doc, u"srcText"), "  <b></c>");
    XmlErrorInfo info;
    // The same failure is also left in the error record, besides the document's parseError object.
    ASSERT_TRUE(xml_get_error_info(info));
    EXPECT_EQ(u8(info.source), "libxml2");
    // A good parse clears the error.
    ASSERT_EQ(doc.load_xml(u"<ok/>", loaded), XML_S_OK);
    parse_error_field(doc, u"errorCode", &code);
    EXPECT_EQ(code, 0);
}

TEST(XmlLoad, DeclaredEncodingOfATextIsIgnored)
{
    // The text is handed over already decoded, so the UTF-16 in its declaration no longer
    // describes it; following it would garble the euro sign.
    XmlDocument doc = parsed("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xE2\x82\xAC</a>");
    std::u16string text;
    EXPECT_EQ(doc.get_text(text), XML_S_OK);
    EXPECT_EQ(text, u"\u20ac");
}

TEST(XmlLoad, BlankTextsAreDroppedUnlessPreserved)
{
    // The line breaks and indentation around <b/> are texts of blanks only; they vanish by default
    // and survive when the second argument asks for them.
    EXPECT_EQ(xml_of(parsed("<a>\n  <b/>\n</a>")), "<a><b/></a>\n");
    EXPECT_EQ(xml_of(parsed("<a>\n  <b/>\n</a>", true)), "<a>\n  <b/>\n</a>\n");
}

TEST(XmlLoad, ExternalEntitiesAndDtdsAreNeverRead)
{
    ScratchFolder dir;
    const std::string secret = dir.write("secret.txt", "TOP-SECRET");
    // The entity points at a readable local file, so its content would turn up in the document if
    // the parser followed it.
    const std::string xml = "<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" + secret + "\">]><r>&s;</r>";
    XmlDocument doc = new_document();
    bool loaded = false;
    // The result is left unchecked because either outcome will do, a refused document or an
    // unexpanded entity, as long as the file's content appears neither in the markup nor in the
    // text.
    doc.load_xml(u16(xml), loaded);
    std::u16string text;
    doc.get_xml(text);
    EXPECT_EQ(u8(text).find("TOP-SECRET"), std::string::npos);
    doc.get_text(text);
    EXPECT_EQ(u8(text).find("TOP-SECRET"), std::string::npos);
}

TEST(XmlLoad, FilesLoadAndNetworkAddressesDoNot)
{
    ScratchFolder dir;
    // The byte E9 is é in ISO-8859-1 but not valid UTF-8 on its own, so a file's declared encoding
    // must be honoured, unlike that of a text given to load_xml.
    const std::string path
        = dir.write("a.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
    XmlDocument doc = new_document();
    bool loaded = false;
    EXPECT_EQ(doc.load(XmlVariant::from_text(u16(path)), loaded), XML_S_OK);
    EXPECT_TRUE(loaded);
    std::u16string text;
    EXPECT_EQ(doc.get_text(text), XML_S_OK);
    EXPECT_EQ(text, u"\u00e9");

    EXPECT_EQ(doc.load(XmlVariant::from_text(u16(dir.path("missing.xml"))), loaded), XML_S_FALSE);
    EXPECT_FALSE(loaded);
    XmlErrorInfo info;
    ASSERT_TRUE(xml_get_error_info(info));
    EXPECT_NE(u8(info.description).find("missing.xml"), std::string::npos) << u8(info.description);
    // A failed load does not keep the earlier tree: the document that held <a> is now empty.
    EXPECT_EQ(xml_of(doc), "");
    // A network address is refused by the loader, not merely found silent:
    // something listens there, and it is never reached.
    LoopbackListener listener;
    for (const char* scheme : {"http", "ftp"}) {
        SCOPED_TRACE(scheme);
        EXPECT_EQ(doc.load(XmlVariant::from_text(u16(listener.url(scheme, "a.xml"))), loaded),
            XML_S_FALSE);
        EXPECT_FALSE(loaded);
        ASSERT_TRUE(xml_get_error_info(info));
        EXPECT_NE(u8(info.description).find("network"), std::string::npos) << u8(info.description);
    }
    // Counted after both schemes were tried, so an attempt that connected and then failed would
    // still be caught.
    EXPECT_EQ(listener.connections(), 0);
    // Only a kind of source the loader accepts gets as far as loading; an integer is an invalid
    // argument and not a failed load.
    EXPECT_EQ(doc.load(XmlVariant::from_int(3), loaded), XML_E_INVALIDARG);
}

TEST(XmlSave, WritesBesideAndRenamesKeepingTheEncoding)
{
    ScratchFolder dir;
    const std::string target = dir.write("out.xml", "old content");
    const std::string source
        = dir.write("in.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
    XmlDocument doc = new_document();
    bool loaded = false;
    ASSERT_EQ(doc.load(XmlVariant::from_text(u16(source)), loaded), XML_S_OK);
    ASSERT_EQ(doc.save(XmlVariant::from_text(u16(target))), XML_S_OK);
    // The encoding of the loaded file is kept on saving: the declaration says ISO-8859-1 and é
    // goes out again as the single byte E9.
    EXPECT_EQ(read_file(target), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xE9</a>\n");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.root()))
        files += entry.is_regular_file() ? 1 : 0;
    // Just in.xml and out.xml, since the save replaces the target.
    EXPECT_EQ(files, 2u); // no temporary file left

    // The folder does not exist, so the save fails with a code, and the earlier output must be
    // unharmed.
    EXPECT_EQ(
        doc.save(XmlVariant::from_text(u16(dir.path("no/such/folder/x.xml")))), XML_E_ACCESSDENIED);
    EXPECT_EQ(read_file(target).substr(0, 5), "<?xml");

    // A document built from a text is saved in UTF-8.
    XmlDocument built = parsed("<b>\xC3\xA9</b>");
    ASSERT_EQ(built.save(XmlVariant::from_text(u16(target))), XML_S_OK);
    EXPECT_EQ(read_file(target), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<b>\xC3\xA9</b>\n");
}

} // namespace
} // namespace quil
