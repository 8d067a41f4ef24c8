// Item types: the editing type, item-type records, field identifiers, the
// field walks to and from a caller's sink and source, new items and the
// generated table-of-contents item.
#include "publish/package/item_type_document.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "markup/markup_writer.h"
#include "publish/package/tests/package_fixture.h"

namespace quil {
namespace {

using test::text;
using test::u8s;

// The tests load a package into an ItemTypeDocument and run its item types through their whole
// course. Each fixture test starts from a fresh load of PROJECT, so edits made by one do not reach
// another. Most tests take the record of the page type, hand it to create_item or import_item
// together with a MarkupDocument that receives the item's data, and compare that data as text.
// MapSource answers the import by field identifier, and RecordingSink writes down what the export
// hands back, so the two show whether the walks mirror each other. The last tests cover the levels
// of a table of contents and the item generated from them.
constexpr const char* PROJECT = R"OPF(<?xml version="1.0" encoding="utf-8"?>
<package unique-identifier="uid">
 <metadata>
  <dc-metadata/>
  <x-metadata>
   <document-editing-type name="album" ui-plugin-id="albumui" label="Album" icon="icons/album.png"
       description="A photo album">
    <item-type name="page" label="Page" icon="icons/page.png" value="p" ui-plugin-id="pageui">
     <item-field name="Title" type="text" value="Untitled" role="title"/>
     <item-field name="Note" type="label"/>
     <item-set>
      <item-field name="Picture" type="file" value="none.png" role="thumbnail"/>
     </item-set>
     <item-field name="Authors" type="repeatable-group">
      <item-field name="Author Name" type="text" value="?"/>
     </item-field>
     <drag-drop-info drop-to="pages"/>
    </item-type>
    <item-type name="cover" label="Cover" plugin-id="makecover"/>
    <item-type name="broken"/>
   </document-editing-type>
  </x-metadata>
 </metadata>
 <manifest>
  <item id="intro" href="intro.html" media-type="text/html"/>
 </manifest>
 <spine/>
 <guide/>
</package>
)OPF";

class ItemTypes : public test::PackageFolder {
protected:
    void SetUp() override
    {
        // The base set-up goes first, because write() comes from that fixture.
        test::PackageFolder::SetUp();
        m_path = write("project.opf", PROJECT);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // package that did not load.
        ASSERT_TRUE(m_doc.load(test::path_string(m_path))) << m_doc.error();
    }
    // Reads all the records and returns a copy of the first. The load reports false on account of
    // the type named broken, yet the list still holds three records, so a false result does not
    // mean an empty list.
    ItemTypeRecord page_type()
    {
        ChunkArray<ItemTypeRecord> records;
        EXPECT_FALSE(m_doc.load_item_types(records)) << "the third type has no label";
        EXPECT_EQ(records.count(), 3u);
        // An empty list gives a blank record, so a failed count does not turn into a read past the
        // end.
        return records.count() ? records[0] : ItemTypeRecord();
    }
    // Gives the item data as one UTF-8 string, so a test compares the whole of it and also notices
    // elements that should not be there.
    std::string data_text(MarkupDocument& data)
    {
        String out;
        data.save_to_string(out, WRITE_CLOSE_EMPTY, CODEPAGE_UTF8, String());
        return text(out);
    }

    ItemTypeDocument m_doc;
    std::filesystem::path m_path;
};

// Keeps the calls in the order they arrive, a field as "id=value:type" and a group instance as
// "group id". Both methods return true, so an export is not stopped by this sink.
struct RecordingSink : ItemFieldSink {
    std::vector<std::string> calls;
    bool put_field(const String& id, const String& value, const String& type) override
    {
        calls.push_back(text(id) + "=" + text(value) + ":" + text(type));
        return true;
    }
    bool begin_group_instance(const String& id) override
    {
        calls.push_back("group " + text(id));
        return true;
    }
};

// An identifier not in the map gives false and leaves the value alone. That answer has two
// meanings for the import: inside a repeatable group it ends the group, outside one it fails the
// whole import.
struct MapSource : ItemFieldSource {
    std::map<std::string, std::string> values;
    bool get_field(const String& id, String& value, const String&) override
    {
        auto it = values.find(text(id));
        if (it == values.end())
            return false;
        value = u8s(it->second);
        return true;
    }
};

TEST(FieldIdentifier, PlainCharactersStayEverythingElseBecomesUnderscore)
{
    // The prefix is jsf_, the case of the letters is kept and the blank becomes an underscore.
    EXPECT_EQ(text(make_field_identifier(u8s("Author Name"))), "jsf_Author_Name");
    // The last character takes two bytes in UTF-8 but gives one underscore, so the replacement
    // works by character. The dash and the dot give the same result, which means that different
    // field names can share an identifier.
    EXPECT_EQ(text(make_field_identifier(u8s("a-b.c\xC3\xA9"))), "jsf_a_b_c_");
}

TEST_F(ItemTypes, EditingTypeAndRecordsAreRead)
{
    EditingTypeInfo info;
    ASSERT_TRUE(m_doc.read_editing_type(info));
    EXPECT_EQ(text(info.name), "album");
    EXPECT_EQ(text(info.label), "Album");
    EXPECT_EQ(text(info.ui_plugin_id), "albumui");
    EXPECT_EQ(text(info.description), "A photo album");
    EXPECT_NE(text(info.icon).find("icons"), std::string::npos);
    EXPECT_EQ(text(info.document_path), m_path.string());

    ItemTypeRecord page = page_type();
    EXPECT_EQ(text(page.name), "page");
    EXPECT_EQ(text(page.plugin_id), "apply-xsl") << "the default plugin";
    EXPECT_EQ(text(page.ui_plugin_id), "pageui");
    // The page type has one label attribute, and the second label is filled from it.
    EXPECT_EQ(text(page.second_label), "Page");
    EXPECT_EQ(text(page.value), "p");
    EXPECT_EQ(text(page.title_field), "Title");
    // Picture sits inside an item-set, so the search for roles has to go down into sets and not
    // stop at the type's direct children.
    EXPECT_EQ(text(page.thumbnail_field), "Picture");
    // PROJECT gives its fields the roles title and thumbnail only, so this name stays empty.
    EXPECT_EQ(text(page.icon_field), "");
    EXPECT_EQ(text(page.drop_target), "pages");
    EXPECT_EQ(page.spare, -1);
    EXPECT_EQ(text(page.icon), text(page.second_icon));

    // The third type makes this load report false as well, so its result is dropped and the second
    // record is read all the same.
    ChunkArray<ItemTypeRecord> records;
    (void)m_doc.load_item_types(records);
    EXPECT_EQ(text(records[1].plugin_id), "makecover");
}

TEST_F(ItemTypes, ImportWithoutASourceFillsDefaultsAndExportReadsThemBack)
{
    ItemTypeRecord page = page_type();
    MarkupDocument data;
    String href, id;
    // An empty first argument lets the document choose the identifier, here item1, and the href is
    // built from it. No source is given, so the values come from the value attributes of the
    // fields.
    ASSERT_TRUE(m_doc.create_item(u8s(""), page, m_doc, data, href, id));
    EXPECT_EQ(text(id), "item1");
    EXPECT_EQ(text(href), "item1.xml");
    // The item-set leaves no trace either: Picture stands directly under item.
    EXPECT_EQ(data_text(data), "<item><Title>Untitled</Title><Picture>none.png</Picture></item>")
        << "no element for the label or the group";
    String name;
    ASSERT_TRUE(m_doc.get_item_type_name(id, name));
    EXPECT_EQ(text(name), "page");
    // The intro item in PROJECT carries no item type, so there is no name to give.
    EXPECT_FALSE(m_doc.get_item_type_name(u8s("intro"), name));

    RecordingSink sink;
    uint32_t root = data.child_element(0, u8s("item"));
    ASSERT_TRUE(m_doc.export_item(page, int32_t(root), data, sink));
    // The data has no Authors element, so the export does not announce a group instance.
    EXPECT_EQ(sink.calls,
        (std::vector<std::string> {"jsf_Title=Untitled:text", "jsf_Picture=none.png:file"}));
}

TEST_F(ItemTypes, GroupsImportOneElementPerInstanceTheSourceKnows)
{
    ItemTypeRecord page = page_type();
    MapSource source;
    // A field in a group is asked for by the group's identifier, the instance number from 0 and
    // the field's own identifier, joined by double underscores. Instance 1 of Author Name is thus
    // jsf_Authors__1__jsf_Author_Name.
    source.values = {{"jsf_Title", "Trip & More"}, {"jsf_Picture", "/dir/a b.txt"},
        {"jsf_Authors__0__jsf_Author_Name", "Ann"}, {"jsf_Authors__1__jsf_Author_Name", "Bo"}};
    MarkupDocument data;
    uint32_t root = data.add_element(0, u8s("item"), NO_POSITION, NO_POSITION, false);
    data.node(root).closed = 1;
    // The import asks for instances 0, 1 and 2 of Authors. The map has nothing for number 2, and
    // this ends the group without failing the import.
    ASSERT_TRUE(m_doc.import_item(page, int32_t(root), data, &source));
    // The blank in the file field is stored as %20, while the text field keeps its characters and
    // only has the ampersand escaped on writing.
    EXPECT_EQ(data_text(data),
        "<item><Title>Trip &amp; More</Title><Picture>/dir/a%20b.txt</Picture>"
        "<Authors><Author Name>Ann</Author Name></Authors>"
        "<Authors><Author Name>Bo</Author Name></Authors></item>")
        << "two instances; the third attempt's element is gone";
    RecordingSink sink;
    ASSERT_TRUE(m_doc.export_item(page, int32_t(root), data, sink));
    // The export turns %20 back into a blank. Each instance is announced by the bare group
    // identifier, and the number appears only in the identifiers of its fields.
    EXPECT_EQ(sink.calls,
        (std::vector<std::string> {"jsf_Title=Trip & More:text", "jsf_Picture=/dir/a b.txt:file",
            "group jsf_Authors", "jsf_Authors__0__jsf_Author_Name=Ann:text", "group jsf_Authors",
            "jsf_Authors__1__jsf_Author_Name=Bo:text"}));
    // A source without a value the item needs fails the import.
    MapSource empty;
    MarkupDocument other;
    uint32_t r2 = other.add_element(0, u8s("item"), NO_POSITION, NO_POSITION, false);
    EXPECT_FALSE(m_doc.import_item(page, int32_t(r2), other, &empty));
}

// A label never asks the source for a value, so a group made of labels alone gets no refusal that
// could end it. The import has to notice by itself that an instance asked for nothing.
TEST_F(ItemTypes, AGroupWithoutValueFieldsEndsInsteadOfRepeatingForever)
{
    std::filesystem::path p = write("labels.opf",
        "<package><metadata><dc-metadata/><x-metadata><document-editing-type name='e' label='E' "
        "icon='i' description='d'><item-type name='t' label='T'><item-field name='G' "
        "type='repeatable-group'><item-field name='L' type='label'/></item-field></item-type>"
        "</document-editing-type></x-metadata></metadata><manifest/><spine/></package>");
    ItemTypeDocument doc;
    ASSERT_TRUE(doc.load(test::path_string(p)));
    ChunkArray<ItemTypeRecord> records;
    // The one type here has a label, so unlike PROJECT this load reports true.
    ASSERT_TRUE(doc.load_item_types(records));
    MapSource source;
    MarkupDocument data;
    uint32_t root = data.add_element(0, u8s("item"), NO_POSITION, NO_POSITION, false);
    EXPECT_TRUE(doc.import_item(records[0], int32_t(root), data, &source));
    // The element tried for the group must be taken out again, or the item would keep an empty G.
    EXPECT_EQ(data.node_unchecked(root).child_count(), 0u);
}

TEST_F(ItemTypes, FileFieldsAddUpTheSizesOfTheirFiles)
{
    ItemTypeRecord page = page_type();
    // The file is written below the package's folder, and the source names it by a relative path.
    // The size is found only if that path is resolved against the package path passed in, and 1000
    // bytes from one file make the sum 1000.
    write("pics/a.png", std::string(1000, 'x'));
    MapSource source;
    source.values = {{"jsf_Title", "t"}, {"jsf_Picture", "pics/a.png"},
        {"jsf_Authors__0__jsf_Author_Name", "Ann"}};
    MarkupDocument data;
    uint32_t root = data.add_element(0, u8s("item"), NO_POSITION, NO_POSITION, false);
    ASSERT_TRUE(m_doc.import_item(page, int32_t(root), data, &source));
    EXPECT_EQ(m_doc.referenced_file_size(
                  test::path_string(m_path), page.definition_node, int32_t(root), data),
        1000u);
}

TEST_F(ItemTypes, ItemsOfUnknownTypesAreNotMadeAndPlainItemsStayPlain)
{
    ItemTypeRecord page = page_type();
    // Only the name is changed; the rest of the record still belongs to the page type, so the
    // refusal must come from the name.
    page.name = u8s("nosuchtype");
    MarkupDocument data;
    String href, id;
    uint32_t before = m_doc.live_item_count();
    EXPECT_FALSE(m_doc.create_item(u8s(""), page, m_doc, data, href, id));
    // A refused creation must leave no half-made item in the manifest.
    EXPECT_EQ(m_doc.live_item_count(), before);
    String out_id;
    ASSERT_TRUE(m_doc.add_item(u8s(""), u8s("x.css"), u8s("text/css"), &out_id));
    // The number 1 is still free, so the refused creation has not used it up.
    EXPECT_EQ(text(out_id), "item1");
    EXPECT_TRUE(m_doc.set_plain_item_properties(out_id, u8s("y.css"), u8s("text/css")));
    // The record is read afresh because its name was overwritten above.
    page = page_type();
    ASSERT_TRUE(m_doc.create_item(u8s("typed"), page, m_doc, data, href, id));
    // An item with a type refuses plain properties, where the untyped one above accepted them.
    EXPECT_FALSE(m_doc.set_plain_item_properties(u8s("typed"), u8s("a"), u8s("b")));
}

TEST_F(ItemTypes, StrippingLeavesTheEditingTypeByNameOnly)
{
    ASSERT_TRUE(m_doc.strip_editing_type());
    ChunkArray<ItemTypeRecord> records;
    // No types at all is a success with an empty list, unlike a type that lacks its label.
    ASSERT_TRUE(m_doc.load_item_types(records));
    EXPECT_EQ(records.count(), 0u);
    EditingTypeInfo info;
    EXPECT_FALSE(m_doc.read_editing_type(info)) << "its label and icon went";
}

TEST(TocLevels, DepthsPlaceLevelsAndNeverSizeTheListAlone)
{
    // The expected levels are written as "tag|attribute|value", in order of depth. Depth 1 is the
    // first place, depths of 0 or less and missing depths are passed over, and a depth of 3 counts
    // when there are three level elements but not when it stands alone. This keeps a depth of
    // 2000000000 from making a huge list. In the last case the second element replaces the tag and
    // leaves the value v, since it has none of its own.
    struct Case {
        const char* step;
        std::vector<std::string> levels;
    } cases[] = {
        {"<s><level depth='2' tag='h2'/><level depth='1' tag='h1' attribute='class' "
         "value='c'/></s>",
            {"h1|class|c", "h2||"}},
        {"<s><level depth='0' tag='x'/><level tag='y'/><level depth='1' tag='h1'/></s>", {"h1||"}},
        {"<s><level depth='3' tag='h3'/><level depth='1'/><level depth='2'/></s>",
            {"||", "||", "h3||"}},
        {"<s><level depth='3' tag='h3'/></s>", {}},
        {"<s><level depth='2000000000' tag='h'/><level depth='-4' tag='n'/></s>", {}},
        {"<s><level depth='1' tag='a' value='v'/><level depth='1' tag='b'/></s>", {"b||v"}},
    };
    for (const Case& c : cases) {
        MarkupDocument doc;
        String t = u8s(c.step);
        t.set_cursor(NO_POSITION, 1);
        doc.set_parse_mode(PARSE_XML);
        doc.parse(t);
        ChunkArray<TocLevel> levels;
        // Levels that are passed over are not errors, so the call succeeds in every case.
        EXPECT_TRUE(read_toc_levels(doc, int32_t(doc.child_element(0, u8s("s"))), levels));
        std::vector<std::string> got;
        for (uint32_t i = 0; i < levels.count(); ++i)
            got.push_back(text(levels[i].tag) + "|" + text(levels[i].attribute) + "|"
                + text(levels[i].value));
        EXPECT_EQ(got, c.levels) << c.step;
    }
}

TEST_F(ItemTypes, TheTocProcessIsMadeFirstAndRerunReplacesOnlyItsLevels)
{
    ChunkArray<TocLevel> levels;
    TocLevel h1, h2;
    h1.tag = u8s("h1");
    h2.tag = u8s("h2");
    h2.attribute = u8s("class");
    (void)levels.append(h1);
    (void)levels.append(h2);
    // A title with markup characters stays text of the heading.
    ASSERT_TRUE(m_doc.generate_toc_process(u8s("toc"), u8s("Fish & <b>Chips</b>"), levels))
        << m_doc.error();
    const MarkupNode& spine = m_doc.node_unchecked(uint32_t(m_doc.spine_element()));
    String first;
    ASSERT_TRUE(m_doc.item_idref(int32_t(spine.child(0)), first));
    EXPECT_EQ(text(first), "toc");
    ChunkArray<TocLevel> made;
    ASSERT_TRUE(m_doc.read_item_toc_levels(u8s("toc"), made));
    ASSERT_EQ(made.count(), 2u);
    EXPECT_EQ(text(made[1].attribute), "class");
    String title, href, onclick;
    ASSERT_TRUE(m_doc.find_reference(u8s("toc"), 0, title, href, onclick));
    EXPECT_EQ(text(title), "Fish & <b>Chips</b>");
    // The guide points to the same file that the item names as its output, which the saved text is
    // checked for below.
    EXPECT_EQ(text(href), "qst_toc.html");

    // With h2 as the only level it moves to the first place, so a rerun that merely added to the
    // old levels would be noticed by the count and by the tag.
    ChunkArray<TocLevel> fewer;
    (void)fewer.append(h2);
    // The new title has no effect on an item that exists: the heading saved below still carries
    // the first one.
    ASSERT_TRUE(m_doc.generate_toc_process(u8s("toc"), u8s("ignored"), fewer));
    ChunkArray<TocLevel> again;
    ASSERT_TRUE(m_doc.read_item_toc_levels(u8s("toc"), again));
    ASSERT_EQ(again.count(), 1u);
    EXPECT_EQ(text(again[0].tag), "h2");
    EXPECT_EQ(m_doc.spine_item_count(), 2u) << "the toc item is not added twice";

    std::filesystem::path out = folder() / "saved.opf";
    m_doc.save(test::path_string(out));
    std::string saved = read(out);
    // A raw tag here would mean that the title had been taken in as markup.
    EXPECT_EQ(saved.find("<b>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Fish &amp; &lt;b&gt;Chips&lt;/b&gt;</h1>"), std::string::npos) << saved;
    // This looks for two attributes side by side, so it also depends on the order in which they
    // are written.
    EXPECT_NE(saved.find("plugin-id=\"apply-xsl\" href=\"xmm:prev\""), std::string::npos);
    EXPECT_NE(saved.find("<output href=\"qst_toc.html\"/>"), std::string::npos);
    ItemTypeDocument reloaded;
    EXPECT_TRUE(reloaded.load(test::path_string(out))) << reloaded.error();
}

} // namespace
} // namespace quil
