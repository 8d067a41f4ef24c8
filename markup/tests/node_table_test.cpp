// The node table: kinds, attributes as children, escaped texts, removal
// that never renumbers, moves, subtree copy and import, text getters.
#include <gtest/gtest.h>

#include <vector>

#include "core/time/date_time.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::dump;
using test::parse_dump;
using test::str;
using test::u8;

// A fresh table holds one slot, the root at index 0, which has no parent. The checked getter
// node() answers an index outside the table by recording MARKUP_ERR_BAD_INDEX and handing back
// node 0, so its caller gets a usable reference and has to look at the error to notice.
TEST(NodeTable, NewDocumentHoldsOnlyTheRoot)
{
    MarkupDocument doc;
    EXPECT_EQ(doc.node_count(), 1u);
    EXPECT_TRUE(doc.is_empty());
    EXPECT_EQ(doc.node_unchecked(0).kind, NODE_ROOT);
    EXPECT_EQ(doc.node_unchecked(0).parent, NO_NODE);
    MarkupNode& n = doc.node(1);
    EXPECT_EQ(&n, &doc.node_unchecked(0));
    EXPECT_EQ(doc.error(), MARKUP_ERR_BAD_INDEX);
}

TEST(NodeTable, TextsAndChildListsOfEverySize)
{
    // Texts shorter and longer than a store block, and child lists that
    // outgrow the pooled sizes, read back whole after later growth.
    for (size_t length : {size_t(0), size_t(1), size_t(70000), size_t(300000)}) {
        // Each length gets its own document, so e is node 1 and t node 2 in every round.
        MarkupDocument doc;
        std::string big(length, 'q');
        uint32_t e = doc.add_element(0, u8("e"), NO_POSITION, NO_POSITION, false);
        uint32_t t = doc.add_text(e, u8(big), false);
        // The elements are added after the text, so its bytes have to survive the growth of both
        // the node table and the child list of e.
        for (uint32_t i = 0; i < 5000; ++i)
            ASSERT_NE(doc.add_element(e, u8("c"), NO_POSITION, NO_POSITION, false), NO_NODE);
        EXPECT_EQ(str(doc.value_of(doc.node_unchecked(t))), big) << length;
        EXPECT_EQ(doc.node_unchecked(e).child_count(), 5001u);
        EXPECT_EQ(doc.node_unchecked(e).child(0), t);
        // The children sit in the order of their indices: t is node 2 at position 0 and the c
        // elements are nodes 3 to 5002, so position 5000 holds node 5002, which is t + 5000.
        EXPECT_EQ(doc.node_unchecked(e).child(5000), t + 5000);
        EXPECT_EQ(str(doc.value_of(doc.node_unchecked(e))), "e");
    }
}

// Replacing a text with a shorter or a longer one must leave its neighbours alone. The dumps
// therefore show the whole tree after each round, not just the value that was set.
TEST(NodeTable, TextsReplacedShorterAndLonger)
{
    MarkupDocument doc;
    parse_dump(doc, "<r a='12345'>t</r>", PARSE_XML);
    // A value of five characters shrinks to one, and the next call grows it past its first length;
    // the second dump would show remains of an old value or a damaged neighbour.
    ASSERT_TRUE(doc.set_attribute(1, u8("a"), u8("9"), false));
    EXPECT_EQ(dump(doc), "[r[@a=9,'t']]");
    ASSERT_TRUE(doc.set_attribute(1, u8("a"), u8("long value"), false));
    ASSERT_TRUE(doc.set_text(1, u8("a much longer text"), false));
    EXPECT_EQ(dump(doc), "[r[@a=long value,'a much longer text']]");
    // A wide text keeps its code page beside narrow ones.
    String wide(u"w");
    wide.select_all();
    ASSERT_TRUE(doc.set_attribute(1, u8("b"), wide, false));
    // attribute_index gives the index in the node table, not a position in the element's child
    // list. NO_NODE has to be ruled out first because node_unchecked checks nothing.
    uint32_t b = doc.attribute_index(1, u8("b"));
    ASSERT_NE(b, NO_NODE);
    EXPECT_EQ(doc.value_code_page(doc.node_unchecked(b)), CODEPAGE_UTF16);
    // The element's name was stored as UTF-8 and stays so: the code page belongs to each text, not
    // to the document.
    EXPECT_EQ(doc.value_code_page(doc.node_unchecked(1)), CODEPAGE_UTF8);
}

// Indices are handed out in the order of the calls, whatever the kind of node, and attributes
// share one child list with texts and declarations. In the dump '@' marks an attribute, quotes a
// text, a leading '!' a declaration, and '~' an element that has had no end tag.
TEST(NodeTable, AddingAppendsInIndexOrderWithAttributesAsChildren)
{
    MarkupDocument doc;
    uint32_t a = doc.add_element(0, u8("a"), NO_POSITION, NO_POSITION, false);
    uint32_t x = doc.add_attribute_node(a, u8("x"));
    uint32_t t = doc.add_text(a, u8("t"), false);
    uint32_t d = doc.add_declaration(a, u8("!-- c --"));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(x, 2u);
    EXPECT_EQ(t, 3u);
    EXPECT_EQ(d, 4u);
    EXPECT_EQ(dump(doc), "[a~[@x=,'t',!!-- c --]]");
    EXPECT_EQ(doc.node_unchecked(x).parent, a);
    // Bad parents record error 30; an end tag takes no attributes, silently.
    EXPECT_EQ(doc.add_text(99, u8("z"), false), NO_NODE);
    EXPECT_EQ(doc.error(), MARKUP_ERR_NO_PARENT);
    // The error from the bad parent would otherwise still be set, and the ok() check below could
    // not show that the refused attribute records nothing.
    doc.status().clear();
    // The last argument turns the new node into an end tag instead of an element.
    uint32_t end = doc.add_element(0, u8("e"), NO_POSITION, NO_POSITION, true);
    EXPECT_EQ(doc.node_unchecked(end).kind, NODE_END_TAG);
    EXPECT_EQ(doc.add_attribute_node(end, u8("y")), NO_NODE);
    EXPECT_TRUE(doc.ok());
}

// The last argument of the setters asks for escaping on the way in, that of the getters for
// decoding on the way out. What is stored is the escaped form, so an undecoded read shows the
// entities.
TEST(NodeTable, TextsAreStoredEscapedAndDecodedOnRequest)
{
    MarkupDocument doc;
    uint32_t a = doc.add_element(0, u8("a"), NO_POSITION, NO_POSITION, false);
    ASSERT_TRUE(doc.set_attribute(a, u8("v"), u8("a & b"), true));
    String out;
    // The attribute was set as v and is found as V: names are looked up without regard to case.
    ASSERT_TRUE(doc.get_attribute(a, u8("V"), out, false));
    EXPECT_EQ(str(out), "a &amp; b");
    // The same for an attribute that already exists.
    ASSERT_TRUE(doc.set_attribute(a, u8("v"), u8("<c & d>"), true));
    ASSERT_TRUE(doc.get_attribute(a, u8("v"), out, false));
    EXPECT_EQ(str(out), "&lt;c &amp; d&gt;");
    // The same stored value is read twice, first raw and then decoded; decoding works on the copy
    // in out, as the dump further down still shows the entities.
    ASSERT_TRUE(doc.get_attribute(a, u8("v"), out, true));
    EXPECT_EQ(str(out), "<c & d>");
    ASSERT_TRUE(doc.set_text(a, u8("x<y"), true));
    ASSERT_TRUE(doc.element_text(doc.node_unchecked(a), out, false));
    EXPECT_EQ(str(out), "x&lt;y");
    ASSERT_TRUE(doc.set_text(a, u8("z"), false)); // replaces the first text child
    EXPECT_EQ(dump(doc), "[a~[@v=&lt;c &amp; d&gt;,'z']]");
    // An absent attribute is reported by the return value.
    EXPECT_FALSE(doc.get_attribute(a, u8("none"), out, false));
}

// The nodes are r=1, e=2, c=3, 't'=4 and f=5. Removing e marks slots 2 to 4 as deleted and takes e
// out of the list of r, while f keeps index 5, so indices held by callers stay valid.
TEST(NodeTable, RemovalMarksDeletedAndNeverRenumbers)
{
    MarkupDocument doc;
    parse_dump(doc, "<r><e><c/>t</e><f/></r>", PARSE_XML);
    uint32_t count = doc.node_count();
    uint32_t e = 2;
    ASSERT_EQ(str(doc.value_of(doc.node_unchecked(e))), "e");
    doc.remove_node(e, false);
    EXPECT_EQ(doc.node_count(), count);
    EXPECT_EQ(doc.node_unchecked(2).kind, NODE_DELETED);
    EXPECT_EQ(doc.node_unchecked(3).kind, NODE_DELETED);
    EXPECT_EQ(doc.node_unchecked(4).kind, NODE_DELETED);
    EXPECT_EQ(dump(doc), "[r[f]]");
    // Deleted slots are not handed out again: the new text gets the next index at the end of the
    // table, equal to the old node count.
    EXPECT_EQ(doc.add_text(1, u8("n"), false), count);
    // Children only keeps the node.
    doc.remove_node(1, true);
    EXPECT_EQ(dump(doc), "[r]");
    // Node 0 clears the document with either operation.
    doc.remove_node(0, false);
    // Clearing through node 0 is the exception to the rule above: the table really shrinks to the
    // root, so indices taken before it no longer hold.
    EXPECT_EQ(doc.node_count(), 1u);
    parse_dump(doc, "<r/>", PARSE_XML);
    doc.remove_children(0);
    EXPECT_EQ(doc.node_count(), 1u);
}

// Attributes live in the same child list as the content, so remove_children has to pick by kind:
// 't', x and 'u' go, @a and @b stay.
TEST(NodeTable, RemoveChildrenKeepsAttributes)
{
    MarkupDocument doc;
    parse_dump(doc, "<r a='1' b='2'>t<x/>u</r>", PARSE_XML);
    doc.remove_children(1);
    EXPECT_EQ(dump(doc), "[r[@a=1,@b=2]]");
    // Found in spite of the different case; the second call returns false because the attribute is
    // gone by then.
    EXPECT_TRUE(doc.remove_attribute(1, u8("A")));
    EXPECT_FALSE(doc.remove_attribute(1, u8("a")));
    EXPECT_EQ(dump(doc), "[r[@b=2]]");
}

// remove_child_index returns true when there was nothing to remove and false when the child was
// taken out, the reverse of remove_attribute. An absent parent, given as NO_NODE, counts as
// nothing to remove.
TEST(NodeTable, RemoveChildIndexAndLastNode)
{
    MarkupDocument doc;
    parse_dump(doc, "<r><a/><b/></r>", PARSE_XML);
    EXPECT_TRUE(doc.remove_child_index(1, 42)); // not found
    EXPECT_TRUE(doc.remove_child_index(NO_NODE, 2));
    EXPECT_FALSE(doc.remove_child_index(1, 2));
    EXPECT_EQ(dump(doc), "[r[b]]");
    uint32_t count = doc.node_count();
    // Unlike remove_node this shrinks the table. The last slot is b, node 3, so the count drops by
    // one and b also leaves the list of r.
    doc.remove_last_node();
    EXPECT_EQ(doc.node_count(), count - 1);
    EXPECT_EQ(dump(doc), "[r]");
    doc.remove_last_node(); // r has no children left
    doc.remove_last_node(); // a has none either (removed from r before)
    // The table held nodes 0 to 3, so the fourth call in a row meets the root alone, which cannot
    // be taken away, and records the error.
    doc.remove_last_node(); // only the root is left
    EXPECT_EQ(doc.error(), MARKUP_ERR_NODE_OP);
}

struct MoveCase {
    uint32_t node;
    uint32_t parent;
    // The position counts in the parent's list as it stood before the move; -1 appends.
    int32_t position;
    // The expected dump after the move; for a refused move it is the starting tree.
    const char* tree;
    int32_t error;
};

// Carries one move per test, so a failure names the case.
class MoveNode : public ::testing::TestWithParam<MoveCase> { };

// Every case starts from a freshly parsed tree, so positions and indices can be read off the
// markup. Tree and error are both compared, because a refused move must leave the tree as it was.
TEST_P(MoveNode, MovesWithinTheTable)
{
    const MoveCase& c = GetParam();
    MarkupDocument doc;
    // r=1, a=2, b=3, c=4, d=5 (d inside c)
    parse_dump(doc, "<r><a/><b/><c><d/></c></r>", PARSE_XML);
    doc.move_node(c.node, c.parent, c.position);
    EXPECT_EQ(dump(doc), c.tree);
    EXPECT_EQ(doc.error(), c.error);
}

// In the first case a (node 2) goes to position 2 of [a,b,c], where c stands. It lands before c
// and gives [b,a,c]; taking a out first and then counting would give [b,c,a]. The root cannot be
// moved, and 77 lies outside the table of six nodes.
INSTANTIATE_TEST_SUITE_P(Cases, MoveNode,
    ::testing::Values(
        // To a later position of its own list: before the node that stood there.
        MoveCase {2, 1, 2, "[r[b,a,c[d]]]", 0}, MoveCase {2, 1, -1, "[r[b,c[d],a]]", 0},
        MoveCase {4, 1, 0, "[r[c[d],a,b]]", 0}, MoveCase {5, 2, -1, "[r[a[d],b,c]]", 0},
        MoveCase {0, 1, -1, "[r[a,b,c[d]]]", MARKUP_ERR_BAD_INDEX},
        MoveCase {2, 77, -1, "[r[a,b,c[d]]]", MARKUP_ERR_BAD_INDEX},
        // Below itself would make a cycle.
        MoveCase {4, 5, -1, "[r[a,b,c[d]]]", MARKUP_ERR_NODE_OP}));

// Copying from node 0 copies the root's children, here x and y, and not the root. No single node
// is the top of such a copy, so the result is NO_NODE although it worked. Callers have to tell
// success from failure by the error, as the last call shows, where NO_NODE comes with
// MARKUP_ERR_BAD_INDEX.
TEST(NodeTable, CopySubtreeFromRootAtFront)
{
    MarkupDocument src, dst;
    parse_dump(src, "<x>1</x><y/>", PARSE_XML);
    parse_dump(dst, "<r><k/></r>", PARSE_XML);
    EXPECT_EQ(dst.copy_subtree_into(1, 0, src, false, 0), NO_NODE);
    EXPECT_EQ(dump(dst), "[r[x['1'],y,k]]");
    uint32_t copy = dst.copy_subtree_into(1, 1, src, false, -1);
    EXPECT_NE(copy, NO_NODE);
    EXPECT_EQ(dump(dst), "[r[x['1'],y,k,x['1']]]");
    // The list of r has four children by now, so position 9 lies past its end.
    EXPECT_EQ(dst.copy_subtree_into(1, 1, src, false, 9), NO_NODE);
    EXPECT_EQ(dst.error(), MARKUP_ERR_BAD_INDEX);
}

// Source and target are the same table, and the new nodes land inside the subtree being copied.
// The copy holds r as it was before the call, a with its 't', and does not go on to copy its own
// output.
TEST(NodeTable, CopyIntoItselfStops)
{
    MarkupDocument doc;
    parse_dump(doc, "<r><a>t</a></r>", PARSE_XML);
    doc.copy_subtree_into(2, 1, doc, false, -1); // r copied into its own child a
    EXPECT_EQ(dump(doc), "[r[a['t',r[a['t']]]]]");
}

TEST(NodeTable, ReplaceAndImportSubtree)
{
    MarkupDocument src, dst;
    parse_dump(src, "<n><m>z</m></n>", PARSE_XML);
    parse_dump(dst, "<r><a/><b/></r>", PARSE_XML);
    // The copy of n takes the place of a in the list of r. Node 3 is still b afterwards, which the
    // next call relies on.
    dst.replace_subtree(2, 1, src, false);
    EXPECT_EQ(dump(dst), "[r[n[m['z']],b]]");
    dst.replace_subtree(3, 1, src, true); // b gets n's children
    EXPECT_EQ(dump(dst), "[r[n[m['z']],b[m['z']]]]");
    uint32_t top = dst.import_subtree(src, 1);
    ASSERT_NE(top, NO_NODE);
    // The imported top is linked by the caller.
    EXPECT_EQ(dst.child_position(1, top), NO_NODE);
    // Linking takes both steps: the node's parent index and the entry in the parent's child list
    // are set separately.
    dst.node_unchecked(top).parent = 1;
    ASSERT_TRUE(dst.append_child(1, top));
    EXPECT_EQ(dump(dst), "[r[n[m['z']],b[m['z']],n[m['z']]]]");
}

// The budget runs across all texts in document order: 'abcdef' uses 6 of the 8, 'ghij' is cut to
// 'gh', and 'klm' finds nothing left and gets no node at all. The amount taken comes back in used.
TEST(NodeTable, ImportLimitedCutsTextsToTheBudget)
{
    MarkupDocument src, dst;
    parse_dump(src, "<p>abcdef<b>ghij</b>klm</p>", PARSE_XML);
    int32_t used = 0;
    uint32_t top = dst.import_subtree_limited(src, 1, 8, used);
    dst.node_unchecked(top).parent = 0;
    ASSERT_TRUE(dst.append_child(0, top));
    EXPECT_EQ(used, 8);
    EXPECT_EQ(dump(dst), "[p['abcdef',b['gh']]]");
}

// The nodes are r=1, item=2 with 'one'=3, item=4 with '2'=5, x=6 and '3'=7, then k=8, item=9 and
// 'deep'=10. The indices below follow from this numbering.
TEST(NodeTable, NavigationAndTextGetters)
{
    MarkupDocument doc;
    parse_dump(
        doc, "<r><item>one</item><item>2<x/>3</item><k><item>deep</item></k></r>", PARSE_XML);
    const MarkupNode& r = doc.node_unchecked(1);
    EXPECT_EQ(doc.nth_child_element(r, u8("ITEM"), 1), 4u);
    // The count starts at 0 and covers direct children, so the item inside k is not a third one.
    EXPECT_EQ(doc.nth_child_element(r, u8("item"), 2), NO_NODE);
    EXPECT_EQ(doc.first_element(), 1u);
    uint32_t seven;
    // The number is read from the element's first text, '2'; the '3' after x is not joined to it.
    EXPECT_TRUE(doc.element_int(doc.node_unchecked(4), seven));
    EXPECT_EQ(seven, 2u);
    String out;
    MarkupDocument dated;
    parse_dump(dated, "<d>Wed, 5 Jan 2005 11:30:00 UTC</d><e/>", PARSE_XML);
    DateTime when;
    EXPECT_TRUE(dated.element_date(dated.node_unchecked(1), when));
    // Milliseconds since 1 January 1970 UTC.
    EXPECT_DOUBLE_EQ(when.value(), 1104924600000.0);
    // Node 3 is the empty element e, which has no text to read a date from.
    EXPECT_FALSE(dated.element_date(dated.node_unchecked(3), when));
    // Texts of all depths are joined in document order with nothing between them, unlike the
    // getters above that read one text.
    EXPECT_TRUE(doc.inner_text(1, out, -1, false));
    EXPECT_EQ(str(out), "one23deep");
    // Item 9 lies in r by way of k, so the test follows the whole chain of parents.
    EXPECT_TRUE(doc.is_inside(9, 1));
    EXPECT_FALSE(doc.is_inside(1, 9));
    // find_text_in_element reads the named child's only text.
    EXPECT_TRUE(doc.find_text_in_element(1, u8("item"), out, false));
    EXPECT_EQ(str(out), "one");
    // Node 3 is the text 'one', not an element, and so has no named child to look in.
    EXPECT_FALSE(doc.find_text_in_element(3, u8("nosuch"), out, false));
    EXPECT_FALSE(doc.find_text_in_element(3 - 1 + 0, u8("x"), out, false)); // index 2 is a text
    EXPECT_EQ(doc.error(), MARKUP_ERR_NOT_ELEMENT);
}

// With the first flag set the walk goes depth first, so y comes between x and 't'; without it the
// walk stays in the list of r. The kind filter decides what is returned: NODE_ANY includes the
// attribute, NODE_ELEMENT leaves x and z. next() is given the same flag and kind as first_child.
TEST(NodeTable, ChildIterationDescendsIntoElementsOnly)
{
    MarkupDocument doc;
    parse_dump(doc, "<r a='1'><x><y/></x>t<z/></r>", PARSE_XML);
    MarkupChildIterator it;
    std::string seen;
    for (uint32_t n = doc.first_child(it, true, 1, NODE_ANY); n != NO_NODE;
         n = it.next(true, NODE_ANY))
        seen += test::dump(doc, n).substr(0, 2) + " ";
    EXPECT_EQ(seen, "@a x[ y 't z ");
    seen.clear();
    for (uint32_t n = doc.first_child(it, false, 1, NODE_ELEMENT); n != NO_NODE;
         n = it.next(false, NODE_ELEMENT))
        seen += test::str(doc.value_of(doc.node_unchecked(n)));
    EXPECT_EQ(seen, "xz");
}

TEST(NodeTable, ElementPathIdAndMarkup)
{
    MarkupDocument doc;
    // Filler so that table is node 4, tr 25 (0x19) and td 26 (0x1A).
    uint32_t table = 0;
    // Four sibling tables take indices 1 to 4; the last one becomes the parent of the rows.
    for (int i = 0; i < 4; ++i)
        table = doc.add_element(0, u8("table"), NO_POSITION, NO_POSITION, false);
    uint32_t tr = 0;
    // Nodes 5 to 25 are rows, and tr ends as the last of them, the parent of td.
    while (doc.node_count() < 26)
        tr = doc.add_element(table, u8("tr"), NO_POSITION, NO_POSITION, false);
    uint32_t td = doc.add_element(tr, u8("td"), NO_POSITION, NO_POSITION, false);
    ASSERT_EQ(td, 26u);
    String id;
    // The id runs from the element outwards and gives each one's name and its table index in
    // hexadecimal, so it is unique within the document even among elements of the same name. The
    // root adds nothing.
    doc.element_path_id(td, id);
    EXPECT_EQ(str(id), "td_1A_tr_19_table_4_");

    MarkupDocument m;
    parse_dump(m, "<a x=\"1\"><b/>t<!--c--></a>", PARSE_XML);
    String out;
    // The flag asks for the element's own tags. The comment in the source is left out of the text
    // with either setting.
    m.node_text_in_code_page(1, out, true, CODEPAGE_UTF8);
    EXPECT_EQ(str(out), "<a x=\"1\"><b/>t</a>");
    // Without its own tags the element's content keeps the tags of the
    // elements inside it.
    m.node_text_in_code_page(1, out, false, CODEPAGE_UTF8);
    EXPECT_EQ(str(out), "<b/>t");
}

TEST(NodeTable, HeadLookups)
{
    MarkupDocument doc;
    parse_dump(doc,
        "<head><base href=' http://x/y/ z'><meta http-equiv='Refresh' content='5; "
        "url=next.html'></head>",
        PARSE_XML);
    String href;
    ASSERT_TRUE(doc.base_href(href));
    // The markup was UTF-8, but the address comes back as UTF-16. The blank before it is skipped
    // and it ends at the next blank, so the z is dropped.
    EXPECT_EQ(href.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(str(href), "http://x/y/");
    uint32_t seconds = 0;
    String url;
    // The content value is split at the semicolon: 5 becomes the delay and what follows url= the
    // target.
    ASSERT_TRUE(doc.meta_refresh(seconds, url));
    EXPECT_EQ(seconds, 5u);
    EXPECT_EQ(str(url), "next.html");
    // An empty document has neither element, and both lookups say so by returning false.
    MarkupDocument none;
    EXPECT_FALSE(none.base_href(href));
    EXPECT_FALSE(none.meta_refresh(seconds, url));
}

// The nodes are r=1, e=2, its blank text=3, f=4, @a=5 and g=6. An element is blank when its whole
// subtree holds nothing but white space and blank elements, so g counts in spite of h. An
// attribute or a visible text makes its element and those around it count: f and r stay unmarked,
// and the call returns false for r.
TEST(NodeTable, MarkBlankSubtreeAndStructureCheck)
{
    MarkupDocument doc;
    parse_dump(doc, "<r><e> \n </e><f a='1'/><g> <h/></g>x</r>", PARSE_XML);
    EXPECT_FALSE(doc.mark_blank_subtree(1));
    EXPECT_EQ(doc.node_unchecked(2).mark, MARK_SKIP); // e
    EXPECT_EQ(doc.node_unchecked(4).mark, 0); // f has an attribute
    EXPECT_EQ(doc.node_unchecked(6).mark, MARK_SKIP); // g
    EXPECT_EQ(doc.node_unchecked(1).mark, 0);
    doc.check_structure();
    EXPECT_TRUE(doc.ok());
    // append_child does not look at the kind of the parent and succeeds, which is how the tree
    // gets the damage that check_structure has to find.
    ASSERT_TRUE(doc.append_child(3, 1)); // a text with a child
    doc.check_structure();
    EXPECT_EQ(doc.error(), MARKUP_ERR_STRUCTURE);
}

TEST(NodeTable, RemovedAttributesKeepTheStructureSound)
{
    // A removed attribute keeps its name in its slot; that breaks nothing
    // (the style rewrite removes class and style attributes this way).
    MarkupDocument doc;
    parse_dump(doc, "<p class='a' style='x'>t</p>", PARSE_XML);
    EXPECT_TRUE(doc.remove_attribute(1, u8("style")));
    EXPECT_EQ(dump(doc), "[p[@class=a,'t']]");
    doc.check_structure();
    EXPECT_TRUE(doc.ok());
}

// clear() drops the nodes but keeps the recorded error, so a caller that clears between pieces can
// still see at the end what went wrong. reset() drops both.
TEST(NodeTable, ClearKeepsStatusResetClearsIt)
{
    MarkupDocument doc;
    doc.node(5);
    doc.clear();
    EXPECT_EQ(doc.error(), MARKUP_ERR_BAD_INDEX);
    // The table has to grow first, so that reset() has more than the root to drop; numbering then
    // starts again at 1.
    for (int i = 0; i < 300; ++i)
        doc.add_text(0, u8("x"), false);
    doc.reset();
    EXPECT_TRUE(doc.ok());
    EXPECT_EQ(doc.node_count(), 1u);
    EXPECT_EQ(doc.add_text(0, u8("y"), false), 1u);
    EXPECT_EQ(dump(doc), "['y']");
}

// A document cleared between pieces (as a streaming compile clears it)
// keeps its texts' kinds and code pages apart: each piece's texts read back
// in their own, whether the piece brings the formats of the last one, new
// ones, or more than a clear keeps.
TEST(NodeTable, TextsKeepTheirCodePagesAcrossClears)
{
    struct Text {
        const char* bytes;
        // The code page the byte is stored under, expected back unchanged.
        int32_t tag;
    };
    // The second piece brings the two code pages of the first in the opposite order, so a format
    // picked by its place in the piece would give the wrong page.
    const std::vector<std::vector<Text>> pieces = {
        {{"a", CODEPAGE_UTF8}, {"b", 1252}},
        {{"c", 1252}, {"d", CODEPAGE_UTF8}},
        {{"e", 1251}, {"f", 1250}, {"g", 1253}, {"h", 1254}, {"i", 1255}, {"j", 1256}, {"k", 1257},
            {"l", 1258}, {"m", 874}, {"n", 932}},
        {{"o", CODEPAGE_UTF8}, {"p", 1258}},
        {{"q", 437}},
    };
    MarkupDocument doc;
    for (const auto& piece : pieces) {
        std::vector<uint32_t> nodes;
        for (const Text& t : piece) {
            String text;
            text.assign(t.bytes, 1, t.tag);
            text.select_all();
            nodes.push_back(doc.add_text(0, text, false));
        }
        // A UTF-16 text follows the narrow ones in each piece, so texts of both unit sizes share
        // the document.
        String wide = u8("w");
        wide.convert_to(CODEPAGE_UTF16);
        wide.select_all();
        uint32_t w = doc.add_text(0, wide, false);
        // Reading starts after the whole piece is in, so a later text that disturbed an earlier
        // one would show.
        for (size_t i = 0; i < piece.size(); ++i) {
            const MarkupNode& n = doc.node_unchecked(nodes[i]);
            EXPECT_EQ(doc.value_code_page(n), piece[i].tag) << piece[i].bytes;
            EXPECT_EQ(str(doc.value_of(n)), piece[i].bytes);
        }
        EXPECT_EQ(doc.value_code_page(doc.node_unchecked(w)), CODEPAGE_UTF16);
        EXPECT_EQ(str(doc.value_of(doc.node_unchecked(w))), "w");
        doc.clear();
    }
}

} // namespace
} // namespace quil
