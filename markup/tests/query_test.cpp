// Path queries: step kinds, predicates, comparisons, sorted duplicate-free
// results, compile errors, and template counters.
#include <gtest/gtest.h>

#include <string>

#include "markup/markup_query.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::parse_dump;
using test::str;
using test::u8;

// Names (or @name=value, 'text') of the result nodes, blank separated.
std::string names(const MarkupDocument& doc, const GrowArray<uint32_t>& list)
{
    // The list's own order is kept, so comparing this text also checks the order of the results.
    std::string s;
    for (uint32_t i = 0; i < list.count(); ++i) {
        uint32_t n = list.data()[i];
        if (!s.empty())
            s += " ";
        // The marker has no record behind it, so it must be handled before the node is read.
        if (n == NO_NODE) {
            s += "-1";
            continue;
        }
        const MarkupNode& rec = doc.node_unchecked(n);
        // An attribute keeps its name and value apart, while value_of an element is its tag name.
        if (rec.kind == NODE_ATTRIBUTE)
            s += "@" + str(doc.name_of(rec)) + "=" + str(doc.value_of(rec));
        else
            s += str(doc.value_of(rec));
        // Elements carry an id attribute in the fixtures: show it.
        String id;
        if (rec.kind == NODE_ELEMENT && doc.get_attribute(n, u8("id"), id, false))
            s += "#" + str(id);
    }
    return s;
}

// The items differ on purpose: 2 has no href, 4 has an empty media-type and 5 has none, so tests
// for a missing and for an empty attribute can be told apart. The two role values differ only in
// case.
const char* const PACKAGE = "<package><manifest>"
                            "<item id='1' href='a.html' media-type='text/x-oeb1-document'/>"
                            "<item id='2' media-type='text/x-oeb1-document'/>"
                            "<item id='3' href='c.gif' media-type='image/gif'/>"
                            "<item id='4' href='d' media-type=''/>"
                            "<item id='5' href='e'/>"
                            "</manifest>"
                            "<item-type><item-field role='title' name='T'/><item-field "
                            "role='Title' name='U'/></item-type>"
                            "<xsl:include href='inc.xsl'/><k><xsl:import href='imp.xsl'/></k>"
                            "</package>";

// One query and its expected outcome: result is the text names() gives for the list, and status is
// what markup_select returns. A path that fails to compile is expected to give an empty result.
struct QueryCase {
    const char* path;
    const char* context; // element name of the context (first in table order), "" for the root
    const char* result;
    int32_t status;
};

class Query : public ::testing::TestWithParam<QueryCase> { };

TEST_P(Query, SelectsSortedUniqueNodes)
{
    const QueryCase& c = GetParam();
    MarkupDocument doc;
    parse_dump(doc, PACKAGE, PARSE_XML);
    uint32_t context = 0;
    // The scan starts past the root at 0 and stops at the first element of that name, so
    // "item-field" means the one with name T. A name that is not found would quietly leave the
    // root as context.
    if (*c.context)
        for (uint32_t i = 1; i < doc.node_count(); ++i)
            if (doc.node_unchecked(i).kind == NODE_ELEMENT
                && str(doc.value_of(doc.node_unchecked(i))) == c.context) {
                context = i;
                break;
            }
    GrowArray<uint32_t> out;
    EXPECT_EQ(markup_select(doc, u8(c.path), context, out), c.status) << c.path;
    EXPECT_EQ(names(doc, out), c.result) << c.path;
    // Strictly rising indexes prove both sorted order and the absence of duplicates.
    for (uint32_t i = 1; i < out.count(); ++i)
        EXPECT_LT(out.data()[i - 1], out.data()[i]) << c.path;
}

// Positions count from 0 and both ends of a range are included: item[1..2] gives items 2 and 3.
// Braces wrap round the count, so with five items {7} becomes 7 - 5 = 2, which is item 3, while
// plain item[9] finds nothing. Element names match in either case, as ITEM shows, but compared
// values do not: 'Title' selects one of the two item-field elements. A leading slash starts from
// the root whatever the context, so the query from k also finds inc.xsl outside it.
INSTANTIATE_TEST_SUITE_P(Cases, Query,
    ::testing::Values(
        QueryCase {"/package/manifest/item[@media-type='text/x-oeb1-document' and @href]",
            "item-field", "item#1", 0},
        QueryCase {"item[@media-type!='']", "manifest", "item#1 item#2 item#3", 0},
        QueryCase {".//item-field[@role='title']/@name", "", "@name=T", 0},
        QueryCase {"//(xsl:include|xsl:import)/@href", "k", "@href=inc.xsl @href=imp.xsl", 0},
        QueryCase {"item[0]", "manifest", "item#1", 0},
        QueryCase {"item[{7}]", "manifest", "item#3", 0},
        QueryCase {"item[1..]", "manifest", "item#2 item#3 item#4 item#5", 0},
        QueryCase {"item[1..2]", "manifest", "item#2 item#3", 0},
        QueryCase {"item[{3..}]", "manifest", "item#1 item#2 item#3 item#4 item#5", 0},
        QueryCase {"item[#last]", "manifest", "item#5", 0},
        QueryCase {"item[#any]", "manifest", "item#1", 0}, QueryCase {"item[9]", "manifest", "", 0},
        QueryCase {"ITEM/@*", "manifest",
            "@id=1 @href=a.html @media-type=text/x-oeb1-document @id=2 "
            "@media-type=text/x-oeb1-document @id=3 @href=c.gif @media-type=image/gif "
            "@id=4 @href=d @media-type= @id=5 @href=e",
            0},
        QueryCase {"*", "", "package", 0}, QueryCase {"/", "manifest", "", 0},
        QueryCase {"..", "manifest", "package", 0},
        QueryCase {"item|item|item[0]", "manifest", "item#1 item#2 item#3 item#4 item#5", 0},
        QueryCase {"item-type/item-field[@role=\"Title\"]", "package", "item-field", 0},
        QueryCase {"a[1", "", "", QUERY_ERR_OPEN_PREDICATE},
        QueryCase {"a[#nosuch]", "", "", QUERY_ERR_NO_COUNTER},
        QueryCase {"((a)", "", "", QUERY_ERR_UNBALANCED},
        QueryCase {"a[#]", "", "", QUERY_ERR_HASH_NAME},
        QueryCase {"a[1.2]", "", "", QUERY_ERR_SYNTAX}, QueryCase {"a/=", "", "", QUERY_ERR_SYNTAX},
        QueryCase {"@/a", "", "", 0}, QueryCase {"item[@id!'1']", "manifest", "", 0}));

TEST(Query, FeedItemsWhicheverAlternativeFindsThem)
{
    // Items sit inside channel in the first feed, beside it in the second, and are called entry in
    // the third, so each feed is matched by a different alternative.
    const char* feeds[] = {
        "<rss><channel><title>t</title><item>1</item><item>2</item></channel></rss>",
        "<rdf:RDF><channel/><rss:item>1</rss:item><rss:item>2</rss:item></rdf:RDF>",
        "<feed><entry>1</entry><x/><entry>2</entry></feed>",
    };
    for (const char* feed : feeds) {
        MarkupDocument doc;
        parse_dump(doc, feed, PARSE_XML);
        GrowArray<uint32_t> out;
        // Context 1 is the document element; alternatives that find nothing neither add a node nor
        // fail the query.
        EXPECT_EQ(markup_select(doc, u8("channel/item|item|rss:item|entry"), 1, out), 0);
        ASSERT_EQ(out.count(), 2u) << feed;
        String a, b;
        doc.element_text(doc.node_unchecked(out.data()[0]), a, false);
        doc.element_text(doc.node_unchecked(out.data()[1]), b, false);
        // Joining the texts checks the order too: swapped items would give "21".
        EXPECT_EQ(str(a) + str(b), "12") << feed;
        // From the root only direct children of the root count.
        EXPECT_EQ(markup_select(doc, u8("channel/item|item|rss:item|entry"), 0, out), 0);
        // The list still held two items from the query before, so 0 also shows that a new result
        // replaces the old one.
        EXPECT_EQ(out.count(), 0u) << feed;
    }
}

TEST(Query, EmptyPathLeavesTheListAndFailedCompileEmptiesIt)
{
    MarkupDocument doc;
    parse_dump(doc, "<a/>", PARSE_XML);
    GrowArray<uint32_t> out;
    // 42 is no node of this small document; it only shows whether the list was touched, and
    // nothing looks it up.
    out.append(42);
    EXPECT_EQ(markup_select(doc, u8("  "), 0, out), 0);
    EXPECT_EQ(out.count(), 1u);
    EXPECT_EQ(markup_select(doc, u8("a[1"), 0, out), QUERY_ERR_OPEN_PREDICATE);
    EXPECT_EQ(out.count(), 0u);
}

TEST(Query, NamesBeyondAscii)
{
    // A name the parser reads, a path can name: UTF-8 text and path alike.
    MarkupDocument doc;
    parse_dump(doc,
        "<\xE9\x80\xB1\xE5\xA0\xB1><\xC3\xA9t\xC3\xA9 a='1'/><x/></\xE9\x80\xB1\xE5\xA0\xB1>",
        PARSE_XML);
    GrowArray<uint32_t> out;
    EXPECT_EQ(markup_select(doc, u8("//\xE9\x80\xB1\xE5\xA0\xB1/\xC3\xA9t\xC3\xA9/@a"), 0, out), 0);
    ASSERT_EQ(out.count(), 1u);
    // The root is 0, the outer element 1 and the inner one 2, so its attribute is 3.
    EXPECT_EQ(out.data()[0], 3u);
}

TEST(Query, AndOrOutsidePredicatesLeaveTheMarker)
{
    MarkupDocument doc;
    parse_dump(doc, "<r><a/><b/></r>", PARSE_XML);
    GrowArray<uint32_t> out;
    // Outside a predicate the operators yield a truth value instead of nodes: true leaves the
    // single entry NO_NODE, which names() prints as "-1", and false leaves an empty list. One
    // existing side is enough for "x or b".
    EXPECT_EQ(markup_select(doc, u8("a and b"), 1, out), 0);
    EXPECT_EQ(names(doc, out), "-1");
    EXPECT_EQ(markup_select(doc, u8("x or b"), 1, out), 0);
    EXPECT_EQ(names(doc, out), "-1");
    EXPECT_EQ(markup_select(doc, u8("x or y"), 1, out), 0);
    EXPECT_EQ(names(doc, out), "");
}

TEST(Query, TemplateCountersAndCompiledAttributes)
{
    MarkupQuery q;
    String tpl = u8(
        "<xsl:for-each index='n'><xsl:value-of select='item[#n]'/><xsl:if select='item[#any]'/>"
        "</xsl:for-each><xsl:x select='a[#n]'/>");
    // The paths in the attributes are compiled by the second call, which needs the parsed tree.
    // Its error does not undo the steps compiled before the failing select, as the first select is
    // still evaluated below.
    q.parse(tpl);
    q.compile_attribute_paths();
    EXPECT_EQ(q.error(), QUERY_ERR_NO_COUNTER); // the last select is outside the index element
    // Only index='n' makes a counter; #any needs none.
    EXPECT_EQ(q.index_counters.count(), 1u);
    MarkupDocument doc;
    parse_dump(doc, "<r><item>a</item><item>b</item><item>c</item></r>", PARSE_XML);
    // The select attribute of value-of holds its compiled first step.
    uint32_t select = NO_NODE;
    for (uint32_t i = 1; i < q.node_count(); ++i)
        if (q.node_unchecked(i).kind == NODE_ATTRIBUTE
            && str(q.value_of(q.node_unchecked(i))) == "item[#n]")
            select = i;
    // Stops here if no attribute matched, since NO_NODE is not an index to look up a step with.
    ASSERT_NE(select, NO_NODE);
    int32_t step = q.query_step(select);
    ASSERT_GE(step, 0);
    GrowArray<uint32_t> out;
    *q.index_counters.slot(0) = 2;
    q.evaluate(q.status(), doc, step, 1, out, -1, AXIS_CHILDREN);
    EXPECT_EQ(names(doc, out), "item");
    ASSERT_EQ(out.count(), 1u);
    // The counter is a position from 0, so 2 means the third item. With r at 1 and a text node
    // after each item, the items are records 2, 4 and 6.
    EXPECT_EQ(out.data()[0], 6u);
    *q.index_counters.slot(0) = 5; // beyond the count, no wrap
    q.evaluate(q.status(), doc, step, 1, out, -1, AXIS_CHILDREN);
    // Wrapping would turn 5 into 5 - 3 = 2 and find the third item again, so an empty list tells
    // the two apart.
    EXPECT_EQ(out.count(), 0u);
    q.reset();
    EXPECT_EQ(q.step_count(), 0u);
    // The one node left after a reset is the root.
    EXPECT_EQ(q.node_count(), 1u);
}

TEST(Query, DeepDocumentsAreWalkedWithoutRecursion)
{
    std::string deep;
    // The tags are never closed, so each d nests in the one before and leaf lies 100000 levels
    // down; a walk using one call per level could run out of stack.
    for (int i = 0; i < 100000; ++i)
        deep += "<d>";
    deep += "<leaf/>";
    MarkupDocument doc;
    String text = u8(deep);
    doc.parse(text);
    GrowArray<uint32_t> out;
    EXPECT_EQ(markup_select(doc, u8("//leaf"), 0, out), 0);
    EXPECT_EQ(out.count(), 1u);
    // Attribute steps enter every element on the way without finding one.
    EXPECT_EQ(markup_select(doc, u8("//@href"), 0, out), 0);
    EXPECT_EQ(out.count(), 0u);
    // Starts from the outermost d instead of the root. No element is called text, so the search
    // has to go through the whole chain before giving up.
    EXPECT_EQ(markup_select(doc, u8(".//text"), 1, out), 0);
    EXPECT_EQ(out.count(), 0u);
}

} // namespace
} // namespace quil
