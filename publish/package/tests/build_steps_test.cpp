// Step documents: process chains, the patterns the first leaf captures,
// step elements filled in, "xmm:prev"; and the build package document that
// shows the build's products as manifest items.
#include "publish/package/build_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/markup_writer.h"
#include "publish/package/build_package_document.h"
#include "publish/package/tests/build_fixture.h"

namespace quil {
namespace {

using test::build_log;
using test::text;
using test::u8s;

// Checks how an item's processes become its step document, and how the products then appear as
// manifest items. A manifest is loaded into m_doc and m_build, after which a step document can be
// built and compared as text, or a single pattern capture examined. Process references are
// followed down to leaves, the first leaf's patterns are matched against the item's attributes,
// and the captured text fills the stars in the step elements. Files must be collected before
// references to other items' products can be turned into paths. The last test drives the same
// build through BuildPackageDocument.
class Steps : public test::BuildFolder {
protected:
    bool load(const std::string& manifest, const std::string& spine = "")
    {
        m_path = write("book.opf", package(manifest, spine));
        return m_doc.load(test::path_string(m_path))
            && m_build.load(m_doc, PackagePathSet(), test::path_string(m_path));
    }
    // The item's step document as text, "" when it cannot be built.
    std::string steps_of(const std::string& id, bool resolve = false)
    {
        MarkupDocument steps;
        // The reason for a failure stays in m_build's status, so tests that expect "" read the
        // error code next.
        if (!m_build.build_step_document(m_doc.find_item_node(u8s(id)), steps, resolve))
            return "";
        String out;
        steps.save_to_string(out, WRITE_CLOSE_EMPTY, CODEPAGE_UTF8, String());
        return text(out);
    }
    String capture(const std::string& id, const char16_t* name)
    {
        String captured;
        EXPECT_TRUE(m_build.capture_pattern(m_doc.find_item_node(u8s(id)), String(name), captured));
        return captured;
    }

    PackageDocument m_doc;
    BuildProcess m_build;
    std::filesystem::path m_path;
};

TEST_F(Steps, ADescriptionFillsItsPatternsFromTheItem)
{
    // The leaf's href *.xml matched against chapter1.xml captures "chapter1", which turns the
    // output's *.html into chapter1.html. The leaf has no id pattern, so the whole id "ch1" is
    // captured and fills id='*'.
    ASSERT_TRUE(
        load("<process-description id='xml2html'><process plugin-id='record' href='*.xml'>"
             "<input href='*.xml'/><stylesheet href='book*.xsl'/>"
             "<output href='*.html' id='*' media-type='text/html'/></process></process-description>"
             "<item id='ch1' href='chapter1.xml' process-id='xml2html'/>"));
    EXPECT_EQ(text(capture("ch1", u"id")), "ch1");
    EXPECT_EQ(text(capture("ch1", u"href")), "chapter1");
    // The leaf's children end up directly under the item, and neither process-id nor the process
    // element remains. The stylesheet keeps its star, since only the input and output are filled
    // in.
    EXPECT_EQ(steps_of("ch1"),
        // The leaf's attributes take the place of the item's of the same
        // names, after the item's own.
        "<item id=\"ch1\" plugin-id=\"record\" href=\"chapter1.xml\"><input href=\"chapter1.xml\"/>"
        "<stylesheet href=\"book*.xsl\"/><output href=\"chapter1.html\" id=\"ch1\" "
        "media-type=\"text/html\"/>"
        "</item>");
}

TEST_F(Steps, PatternsCaptureWithLettersFoldedOrFail)
{
    // Text before and after the star must match without sharing characters: "ab*ba" needs at least
    // four, so "aba" fails although it starts and ends rightly. An empty capture is fine after a
    // prefix, as in ch.xml, but not when the star comes first, as in .xml. A pattern without a
    // star is not compared at all and captures nothing, while two stars are an error of their own.
    struct Case {
        const char* pattern;
        const char* value;
        const char* captured; // null: fails with the code
        int32_t code;
    } cases[] = {
        {"ch*.xml", "CH7.XML", "7", 0},
        {"ch*.xml", "ch.xml", "", 0},
        {"ch*.xml", "c.xml", nullptr, BUILD_ERR_NO_MATCH},
        {"*.xml", ".xml", nullptr, BUILD_ERR_NO_MATCH},
        {"ab*ba", "aba", nullptr, BUILD_ERR_NO_MATCH},
        {"*", "all of it", "all of it", 0},
        {"plain", "anything", "", 0},
        {"a*b*c", "abc", nullptr, BUILD_ERR_PATTERN_STARS},
    };
    for (const Case& c : cases) {
        PackageDocument doc;
        BuildProcess build;
        // The value goes on the item and the pattern on its only process, which is therefore the
        // first leaf.
        std::string manifest = std::string("<item id='i' href='") + c.value
            + "' plugin-id='record'><process href='" + c.pattern + "'/></item>";
        std::filesystem::path p = write("case.opf", package(manifest));
        ASSERT_TRUE(doc.load(test::path_string(p)));
        ASSERT_TRUE(build.load(doc, PackagePathSet(), test::path_string(p)));
        String captured;
        bool ok = build.capture_pattern(doc.find_item_node(u8s("i")), String(u"href"), captured);
        EXPECT_EQ(ok, c.captured != nullptr) << c.pattern << " " << c.value;
        if (ok)
            EXPECT_EQ(text(captured), c.captured) << c.pattern << " " << c.value;
        else
            EXPECT_EQ(build.status().error(), c.code) << c.pattern << " " << c.value;
    }
    // No pattern at all: the whole value.
    ASSERT_TRUE(load("<item id='x' href='whole.xml' plugin-id='record'><process/></item>"));
    // An attribute missing from the leaf differs from one without a star: the first gives the
    // whole value, the second an empty capture.
    EXPECT_EQ(text(capture("x", u"href")), "whole.xml");
}

TEST_F(Steps, OnlyTheFirstLeafsPatternIsMatched)
{
    // The first leaf captures "3" from ch3.xml. The second leaf's zz* would not match that href,
    // yet it is never tried, and b*.out still becomes b3.out with the first leaf's capture.
    ASSERT_TRUE(load("<item id='it' href='ch3.xml'><process href='ch*.xml' plugin-id='record'>"
                     "<output href='a*.out'/></process><process href='zz*' plugin-id='record'>"
                     "<output href='b*.out'/></process></item>"));
    std::string steps = steps_of("it");
    EXPECT_NE(steps.find("<output href=\"a3.out\"/>"), std::string::npos) << steps;
    EXPECT_NE(steps.find("<output href=\"b3.out\"/>"), std::string::npos) << steps;
}

TEST_F(Steps, BadReferencesAndCyclesFailWith258)
{
    // In turn: a process-id that names an item and not a description, an idref that nothing has,
    // two descriptions that lead to each other, and one that leads to itself.
    struct Case {
        const char* manifest;
    } cases[] = {
        {"<item id='a' href='a' process-id='b'/><item id='b' href='b'/>"},
        {"<item id='a' href='a'><process idref='nowhere'/></item>"},
        {"<process-description id='p'><process idref='q'/></process-description>"
         "<process-description id='q'><process idref='p'/></process-description>"
         "<item id='a' href='a' process-id='p'/>"},
        {"<process-description id='self' process-id='self'/><item id='a' href='a' "
         "process-id='self'/>"},
    };
    for (const Case& c : cases) {
        // Loading accepts all of these, because references are only followed when a step document
        // is built.
        ASSERT_TRUE(load(c.manifest)) << c.manifest;
        EXPECT_EQ(steps_of("a"), "") << c.manifest;
        EXPECT_EQ(m_build.status().error(), BUILD_ERR_BAD_REFERENCE) << c.manifest;
    }
    std::string deep;
    // Each description leads to the next, d0 to d1 and so on up to d200, which holds a usable
    // process. There is no cycle and no missing id, so depth alone makes it fail.
    for (int i = 0; i < 200; ++i)
        deep += "<process-description id='d" + std::to_string(i) + "' process-id='d"
            + std::to_string(i + 1) + "'/>";
    deep += "<process-description id='d200'><process plugin-id='record'/></process-description>";
    ASSERT_TRUE(load(deep + "<item id='a' href='a' process-id='d0'/>"));
    EXPECT_EQ(steps_of("a"), "");
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_BAD_REFERENCE) << "nested past the limit";
}

TEST_F(Steps, FillingInStarsAndThePreviousOutput)
{
    // One captured text cannot fill two stars, so the output's pattern is refused when the step
    // document is built, not at loading.
    ASSERT_TRUE(
        load("<item id='two' href='t.xml'><process plugin-id='record'><output href='*-*.html'/>"
             "</process></item>"));
    EXPECT_EQ(steps_of("two"), "");
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_FILL_IN);
    ASSERT_TRUE(load("<item id='first' href='f.xml' plugin-id='record'><input href='xmm:prev'/>"
                     "<output href='o'/></item>"));
    // The call to collect_files() sits inside the check because the next line needs files()
    // filled, whether or not collecting succeeds.
    EXPECT_FALSE(m_build.collect_files() && !m_build.steps().empty());
    EXPECT_EQ(m_build.files()[0].kind, BUILD_FILE_PLAIN_ITEM) << "xmm:prev with no step before";
    ASSERT_TRUE(
        load("<item id='c' href='c.xml'><process plugin-id='record'><input href='c.xml'/>"
             "<output href='c1.out'/></process><process plugin-id='record'><input href='XMM:PREV'/>"
             "<output href='c2.out'/></process></item>"));
    ASSERT_TRUE(m_build.collect_files());
    ASSERT_EQ(m_build.steps().size(), 2u);
    bool found = false;
    for (uint32_t i = 0; i < m_build.files().count(); ++i)
        found = found
            || (m_build.files()[i].kind == BUILD_FILE_DEPENDENCY
                && text(m_build.files()[i].path) == "c1.out");
    // "XMM:PREV" is accepted in capitals and becomes c1.out, the first process's only product. It
    // is listed as a dependency, which is what makes the second step wait for the first.
    EXPECT_TRUE(found) << "the second step reads the first's product";
    // The first process makes both d1 and d2, so the previous output is not a single file. The
    // item falls back to a plain one, and collecting still succeeds.
    ASSERT_TRUE(
        load("<item id='d' href='d.xml'><process plugin-id='record'><output href='d1'/>"
             "<output href='d2'/></process><process plugin-id='record'><input href='xmm:prev'/>"
             "<output href='d3'/></process></item>"));
    ASSERT_TRUE(m_build.collect_files());
    EXPECT_EQ(m_build.files()[0].kind, BUILD_FILE_PLAIN_ITEM)
        << "after two products there is no previous one";
}

TEST_F(Steps, IdrefsBecomeHrefsOnlyWhenTheStepsRun)
{
    ASSERT_TRUE(load("<item id='a' href='a.src' plugin-id='record'><input href='a.src'/>"
                     "<output href='made file.out' id='made'/></item>"
                     "<item id='b' href='b.src' plugin-id='record'><input idref='made'/><output "
                     "href='b.out'/></item>"));
    write("a.src", "A");
    // Collecting comes first because "made" is the id of another item's product, which is known
    // only once the outputs are listed.
    ASSERT_TRUE(m_build.collect_files());
    // Unresolved, the input has its idref alone. Resolved, it gains an href in which the space of
    // "made file.out" is written as %20, and the idref stays.
    EXPECT_EQ(steps_of("b", false).find("href=\"made"), std::string::npos);
    EXPECT_NE(steps_of("b", true).find("<input idref=\"made\" href=\"made%20file.out\"/>"),
        std::string::npos)
        << steps_of("b", true);
    ASSERT_TRUE(m_build.run());
    // Item a wrote "made file.out" and b read it through the encoded href, so the path is decoded
    // again before the file is opened.
    EXPECT_EQ(read(folder() / "b.out"), "b(a(A))");
}

TEST_F(Steps, AnItemWithAPluginAndNoProcessesIsItsOwnStep)
{
    ASSERT_TRUE(
        load("<item id='solo' href='s.xml' plugin-id='record'><output href='s.html'/></item>"));
    EXPECT_EQ(steps_of("solo"),
        "<item id=\"solo\" href=\"s.xml\" plugin-id=\"record\"><output href=\"s.html\"/></item>");
}

// Needs no document or build members, because BuildPackageDocument loads the package and runs its
// build by itself.
class BuildPackage : public test::BuildFolder { };

TEST_F(BuildPackage, ProductsJoinTheManifestAfterThePackagesOwnItems)
{
    write("a.src", "A");
    std::filesystem::path p = write("book.opf",
        package("<item id='one' href='one.html' media-type='text/html'/>"
                "<item id='pic' href='p.gif' media-type='image/gif'/>"
                "<item id='gen' href='a.src' media-type='text/x-src' plugin-id='record'><input "
                "href='a.src'/>"
                "<output href='gen.html' id='gen' media-type='text/html'/>"
                "<output href='extra.html' id='extra' media-type='text/html'/></item>",
            "<itemref idref='extra'/>"));
    BuildPackageDocument doc;
    ASSERT_TRUE(doc.load(test::path_string(p))) << "a spine entry may name a product";
    // Three items from the manifest and the two outputs of gen make five.
    EXPECT_EQ(doc.list_media_items(), 5u);
    String id, href, media;
    std::vector<std::string> items;
    // The index runs until get_manifest_item() answers false past the last entry, so the loop
    // needs no count.
    for (int32_t i = 0; doc.get_manifest_item(i, id, href, media); ++i)
        items.push_back(text(id) + "=" + text(href) + ":" + text(media));
    // The item gen is listed with its product's href and type instead of a.src, as the output
    // shares its id. The output then appears again among the products, which is why the entry
    // occurs twice.
    EXPECT_EQ(items,
        (std::vector<std::string> {"one=one.html:text/html", "pic=p.gif:image/gif",
            "gen=gen.html:text/html", "gen=gen.html:text/html", "extra=extra.html:text/html"}));
    ASSERT_TRUE(doc.find_manifest_item(u8s("GEN"), href, media));
    EXPECT_EQ(text(href), "gen.html");
    ASSERT_TRUE(doc.run_build(false, nullptr));
    EXPECT_TRUE(std::filesystem::exists(folder() / "extra.html"));
    build_log().clear();
    ASSERT_TRUE(doc.run_build(false, nullptr));
    EXPECT_TRUE(build_log().ran.empty());
    // True cleans before building, so gen runs again although nothing changed; the call before it,
    // with false, found nothing to do.
    ASSERT_TRUE(doc.run_build(true, nullptr));
    EXPECT_EQ(build_log().ran, (std::vector<std::string> {"gen"})) << "clean first, then build";
}

} // namespace
} // namespace quil
