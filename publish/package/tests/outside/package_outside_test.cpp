// Outside checks: packages saved by the package document read by xmllint
// (canonical text equal to the original's after a load and save, every
// edited package well-formed in its declared encoding), and the language
// detector on the translations GTK and GLib install and on English manuals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "publish/package/item_type_document.h"
#include "publish/package/language_detector.h"
#include "publish/package/package_document.h"
#include "publish/package/tests/package_fixture.h"
#include "publish/package/xsl_plugin.h"
#include "testsupport/command_output.h"

namespace quil {
namespace {

using test::command_output;
using test::shell_quoted;
using test::u8s;

// These tests let tools and texts from outside the program judge its results. Packages are written
// to a folder, loaded, edited or left alone, saved and then read by xmllint. Message catalogues
// pass through msgunfmt, translations() and encoded() to the language detector, and a Python
// script stamps a stylesheet that must then count as verified. A tool, catalogue or manual that is
// not installed makes its test fail and does not skip it. The first package mixes character
// references, both kinds of quotes and both forms of empty element, which differ in spelling but
// not in canonical text.
constexpr const char* BOOK_PACKAGE = R"OPF(<?xml version="1.0" encoding="utf-8"?>
<!-- a small book -->
<package unique-identifier="uid" xmlns="http://openebook.org/namespaces/oeb-package/1.0/">
  <metadata>
    <dc-metadata xmlns:dc="http://purl.org/dc/elements/1.0/">
      <dc:Title>Caf&#233; &amp; Cr&#232;me &lt;Deluxe&gt;</dc:Title>
      <dc:Creator role='aut' file-as="Author, Ann">Ann Author</dc:Creator>
      <dc:Language>fr</dc:Language>
      <dc:Identifier id="uid">urn:x-quil:1</dc:Identifier>
    </dc-metadata>
    <x-metadata>
      <DatabaseName>CafeBook</DatabaseName>
      <output content-type="text/x-oeb1-document" encoding="utf-8" flatten-dynamic-dir="yes"/>
    </x-metadata>
  </metadata>
  <manifest>
    <item id="c1" href="chapter%201.html" media-type="text/html"/>
    <item id="c2" href="ch&#x2D;2.html" media-type="text/x-oeb1-document"></item>
    <item id="pic" href="pics/caf%C3%A9.jpg" media-type="image/jpeg" title="Le caf&#233;"/>
  </manifest>
  <spine>
    <itemref idref="c1"/>
    <itemref idref="c2"/>
  </spine>
  <tours/>
  <guide>
    <reference type="toc" title="Table &quot;des&quot; mati&#232;res" href="chapter%201.html#toc"/>
  </guide>
</package>
)OPF";

// The declared encoding is windows-1252, so the accented letters must be single bytes. Escapes do
// not work in a raw string, which is why the literal is broken off for an ordinary one and then
// taken up again.
constexpr const char* PROJECT_PACKAGE = R"OPF(<?xml version="1.0" encoding="windows-1252"?>
<package unique-identifier="uid">
  <metadata>
    <dc-metadata><dc:Title xmlns:dc="http://purl.org/dc/elements/1.0/">Album d')OPF"
                                        "\xE9t\xE9"
                                        R"OPF(</dc:Title></dc-metadata>
    <x-metadata>
      <document-editing-type name="album" label="Album" icon="album.png" description="Photos">
        <item-type name="page" label="Page">
          <item-field name="Title" type="text" value="Sans titre" role="title"/>
          <item-field name="Authors" type="repeatable-group">
            <item-field name="Name" type="text"/>
          </item-field>
        </item-type>
      </document-editing-type>
    </x-metadata>
  </metadata>
  <manifest>
    <item id="item1" href="item1.xml" media-type="text/x-qst-manifest-item" ui-item-type="page" process-id="page"/>
  </manifest>
  <spine><itemref idref="item1"/></spine>
  <guide></guide>
</package>
)OPF";

// With no encoding declared, XML takes this package as UTF-8. The backslash at the end of destdir
// is part of the value, since neither the raw string nor XML treats it as an escape.
constexpr const char* CHILDREN_PACKAGE = R"OPF(<?xml version="1.0"?>
<package unique-identifier="uid">
  <metadata><dc-metadata/><x-metadata>
    <audio-output ogg-pass-through="no" max-channels="1" max-frequency="22050" max-bit-rate="64000"/>
  </x-metadata></metadata>
  <manifest>
    <item id="sub" type="qst-special-child" href="sub/book.opf" destdir="children\"/>
    <item id="t1" href="audio/track01.ogg" media-type="audio/ogg" title="Track &#x31;"/>
    <item id="t2" href="audio/track02.ogg" media-type="audio/ogg"/>
    <item id="asp" href="page.asp" media-type="text/asp"/>
  </manifest>
  <spine><itemref idref="t1"/><itemref idref="t2"/></spine>
</package>
)OPF";

class PackagesThroughXmllint : public test::PackageFolder {
protected:
    // Canonical XML drops the declaration, writes UTF-8 and settles quotes, attribute order,
    // character references and empty elements. What still differs between two texts is therefore
    // content. Error output is mixed in, so a complaint by xmllint shows up in the comparison too.
    std::string canonical(const std::filesystem::path& p)
    {
        int status = 0;
        std::string out
            = command_output("xmllint --c14n " + shell_quoted(p.string()) + " 2>&1", status);
        EXPECT_EQ(status, 0) << p << ": " << out;
        return out;
    }
    // The output must be empty as well as the status 0, because xmllint can print a warning and
    // still succeed.
    void well_formed(const std::filesystem::path& p)
    {
        int status = 0;
        std::string out
            = command_output("xmllint --noout " + shell_quoted(p.string()) + " 2>&1", status);
        EXPECT_EQ(status, 0) << p << ": " << out;
        EXPECT_EQ(out, "") << p;
    }
};

TEST_F(PackagesThroughXmllint, ALoadAndSaveKeepsTheCanonicalText)
{
    const char* packages[] = {BOOK_PACKAGE, PROJECT_PACKAGE, CHILDREN_PACKAGE};
    int n = 0;
    for (const char* text : packages) {
        // The number keeps the three packages and their saved copies apart in the one folder.
        std::string name = "package" + std::to_string(n++);
        std::filesystem::path original = write(name + ".opf", text);
        PackageDocument doc;
        ASSERT_TRUE(doc.load(test::path_string(original))) << name << " error " << doc.error();
        std::filesystem::path saved = folder() / (name + "-saved.opf");
        doc.save(test::path_string(saved));
        // The result of the save is asked for here, before xmllint reads the file, so a failed
        // write is not mistaken for a difference in content.
        ASSERT_TRUE(doc.ok()) << name;
        // For the windows-1252 package this also checks the encoding: xmllint decodes the saved
        // bytes by the declaration they carry, so a mismatch between the two would change the text
        // or fail to parse.
        EXPECT_EQ(canonical(saved), canonical(original)) << name;
    }
}

TEST_F(PackagesThroughXmllint, EditedPackagesStayWellFormedInTheirEncoding)
{
    {
        PackageDocument doc;
        ASSERT_TRUE(doc.load(test::path_string(write("book.opf", BOOK_PACKAGE))));
        // The empty identifier leaves the choice to the document. The result is a number, and a
        // negative one means failure.
        ASSERT_GE(doc.add_manifest_item(
                      u8s(""), u8s("new \xC3\xA9t\xC3\xA9 & more.html"), u8s("text/html")),
            0);
        // The value holds quotes, an ampersand, angle brackets and the euro sign, so it tries both
        // the escaping and the encoding.
        ASSERT_TRUE(
            doc.set_metadata_value(u8s("dc:Title"), u8s("\"Quotes\" & <tags> \xE2\x82\xAC")));
        ASSERT_TRUE(doc.set_metadata_value(u8s("Publisher"), u8s("A & B")));
        // Here the special characters go into attributes, where a bare angle bracket or a wrong
        // quote would break the tag.
        ASSERT_TRUE(
            doc.add_reference(u8s("Start <here>"), u8s("a b.html#x"), u8s("text"), u8s("f('x')")));
        ASSERT_TRUE(doc.remove_manifest_item(u8s("pic")));
        ASSERT_TRUE(doc.move_spine_ref(u8s("c2"), nullptr));
        std::filesystem::path saved = folder() / "book-edited.opf";
        doc.save(test::path_string(saved));
        well_formed(saved);
        std::string canon = canonical(saved);
        // Quotes may stand as they are in element text, while the ampersand and the angle brackets
        // come out of the canonical form as references.
        EXPECT_NE(canon.find("\"Quotes\" &amp; &lt;tags&gt; \xE2\x82\xAC"), std::string::npos)
            << canon;
    }
    {
        ItemTypeDocument doc;
        ASSERT_TRUE(doc.load(test::path_string(write("project.opf", PROJECT_PACKAGE))));
        // The code page comes from the XML declaration and decides how the edits below are written
        // out.
        EXPECT_EQ(doc.package_code_page(), CODEPAGE_WINDOWS_1252);
        ChunkArray<ItemTypeRecord> types;
        ASSERT_TRUE(doc.load_item_types(types));
        MarkupDocument data;
        String href, id;
        // The package already has an item1, so the empty identifier has to lead to some other
        // name.
        ASSERT_TRUE(doc.create_item(u8s(""), types[0], doc, data, href, id));
        ChunkArray<TocLevel> levels;
        TocLevel h1;
        h1.tag = u8s("h1");
        (void)levels.append(h1);
        ASSERT_TRUE(
            doc.generate_toc_process(u8s("toc"), u8s("Sommaire & \xC3\xA9t\xC3\xA9 <1>"), levels));
        // The en dash is three bytes in UTF-8 and one byte in windows-1252, so the value fits the
        // package's encoding but cannot simply be copied into it.
        ASSERT_TRUE(
            doc.set_metadata_value(u8s("dc:Title"), u8s("\xC3\x89t\xC3\xA9 \xE2\x80\x93 2")));
        std::filesystem::path saved = folder() / "project-edited.opf";
        doc.save(test::path_string(saved));
        well_formed(saved);
        std::string canon = canonical(saved);
        // The canonical text is UTF-8 whatever the file's own encoding, so the search uses the
        // UTF-8 bytes.
        EXPECT_NE(canon.find("\xC3\x89t\xC3\xA9 \xE2\x80\x93 2"), std::string::npos) << canon;
        EXPECT_NE(canon.find("Sommaire &amp; \xC3\xA9t\xC3\xA9 &lt;1&gt;</h1>"), std::string::npos)
            << canon;
    }
}

// The translations of one message catalogue, one per line, in UTF-8.
std::string translations(const std::string& mo)
{
    int status = 0;
    std::string po = command_output("msgunfmt " + shell_quoted(mo) + " 2>/dev/null", status);
    // A catalogue that is missing or unreadable gives an empty text, and the size check in the
    // test then reports its path.
    if (status != 0)
        return "";
    std::string out;
    // Long strings go on over several lines that hold only a quoted part. The flag remembers
    // whether such a line belongs to a translation or to the original message.
    bool in_msgstr = false;
    size_t start = 0;
    while (start < po.size()) {
        size_t end = po.find('\n', start);
        // The last line may lack its newline; taking the end of the text instead lets the loop
        // handle it and stop.
        if (end == std::string::npos)
            end = po.size();
        std::string line = po.substr(start, end - start);
        start = end + 1;
        // The match is on the start of the line, so plural forms such as msgstr[0] count as
        // translations, just as msgid_plural counts as an original.
        if (line.rfind("msgstr", 0) == 0)
            in_msgstr = true;
        else if (line.rfind("msgid", 0) == 0 || line.empty())
            in_msgstr = false;
        size_t q = line.find('"');
        // At least one character must follow the opening quote, or the length worked out below
        // would drop under zero and wrap.
        if (!in_msgstr || q == std::string::npos || line.size() < q + 2)
            continue;
        // Cuts out what lies between the quotes. For the line msgstr "Oui" the quote is at 7 and
        // the size is 12, so 3 characters are taken from position 8.
        std::string s = line.substr(q + 1, line.size() - q - 2);
        // The catalogue text spells a line break as a backslash and an n. Left in place, the n
        // would stick to the next word and hide it from the stop words. Adding 1 to i, and not
        // subtracting from the size, keeps the test right for an empty string.
        for (size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '\\' && s[i + 1] == 'n')
                s.replace(i, 2, " ");
        out += s + "\n";
    }
    return out;
}

// The text in Windows-1252, or in UTF-16 with its byte-order mark.
std::string encoded(const std::string& utf8, bool wide)
{
    String s = u8s(utf8);
    if (!wide) {
        s.convert_to(CODEPAGE_WINDOWS_1252);
        // The length is passed in bytes, so the copy does not depend on a terminating zero.
        return std::string(reinterpret_cast<const char*>(s.range_data()), s.range_byte_length());
    }
    std::u16string units = utf16_of(s);
    std::string out = "\xFF\xFE";
    for (char16_t u : units) {
        // The low byte goes first, as the mark FF FE at the start announces.
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}

class LanguagesOfRealTexts : public test::PackageFolder { };

class StampedStylesheets : public test::PackageFolder { };

TEST_F(StampedStylesheets, TheStampingScriptMakesAStylesheetVerified)
{
    std::filesystem::path sheet = write("s.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<!-- [[CHECKSUM:00000000]] --><xsl:output method='html'/></xsl:stylesheet>");
    // Checked before the script runs, so that the success at the end can only come from the
    // stamping.
    EXPECT_FALSE(stylesheet_is_verified(test::path_string(sheet)));
    int status = 0;
    std::string out
        = command_output("python3 " + shell_quoted(QUIL_SOURCE_DIR "/scripts/stamp_stylesheet.py")
                + " " + shell_quoted(sheet.string()) + " 2>&1",
            status);
    // If the script failed, the check after it would say nothing about the stamp, so the test
    // stops here.
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(stylesheet_is_verified(test::path_string(sheet))) << read(sheet);
}

TEST_F(LanguagesOfRealTexts, EachLanguageIsFoundInTwoOfItsThreeTexts)
{
    // The flag chooses the encoding of the sample. Japanese, Korean and Chinese characters have no
    // place in Windows-1252, so those three languages are written as UTF-16.
    struct Language {
        const char* locale;
        uint16_t id;
        bool wide;
    } languages[] = {
        {"fr", LANGUAGE_FRENCH, false},
        {"de", LANGUAGE_GERMAN, false},
        {"es", LANGUAGE_SPANISH, false},
        {"it", LANGUAGE_ITALIAN, false},
        {"ja", LANGUAGE_JAPANESE, true},
        {"ko", LANGUAGE_KOREAN, true},
        {"zh_CN", LANGUAGE_CHINESE, true},
    };
    const char* catalogues[] = {"gtk30", "gtk30-properties", "glib20"};
    for (const Language& language : languages) {
        int right = 0;
        for (const char* catalogue : catalogues) {
            std::string mo = std::string("/usr/share/locale/") + language.locale + "/LC_MESSAGES/"
                + catalogue + ".mo";
            std::string text = translations(mo);
            // The lower bound also catches a catalogue that is not installed, whose text is empty.
            ASSERT_GT(text.size(), 1000u) << mo << " (from the package list)";
            std::string name = std::string(language.locale) + "-" + catalogue + ".txt";
            uint16_t got = LanguageDetector::detect_file_language(
                test::path_string(write(name, encoded(text, language.wide))));
            std::printf("%-28s %5zu KB  %u\n", name.c_str(), text.size() / 1024, unsigned(got));
            // The comparison adds 1 for a right answer and 0 for a wrong one.
            right += got == language.id;
        }
        // One of the three texts may be judged wrongly, which leaves room for a catalogue poor in
        // stop words.
        EXPECT_GE(right, 2) << language.locale;
    }
    int right = 0;
    // The manuals are HTML and are read where they are installed, so the skipping of tags is tried
    // on real pages as well.
    const char* manuals[]
        = {"tutorial/introduction.html", "tutorial/controlflow.html", "tutorial/classes.html"};
    for (const char* manual : manuals) {
        std::string path = std::string("/usr/share/doc/python3-doc/html/") + manual;
        ASSERT_TRUE(std::filesystem::exists(path)) << path << " (from the package list)";
        uint16_t got = LanguageDetector::detect_file_language(test::path_string(path));
        std::printf("%-28s %u\n", manual, unsigned(got));
        right += got == LANGUAGE_ENGLISH;
    }
    EXPECT_GE(right, 2) << "English";
}

} // namespace
} // namespace quil
