// The build plugins beside outside tools: transforms beside Xalan-C++ (an
// XSLT processor apart from libxslt) over real XML files with stylesheets
// of templates, keys, sorting, modes, imports and includes; the stylesheet
// include walk beside the files xsltproc loads for docbook-xsl; and audio
// conversions that ogginfo accepts and that oggdec and the Tremor decoder
// play to the source's length.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "publish/package/build_package_document.h"
#include "publish/package/item_type_document.h"
#include "publish/package/tests/build_fixture.h"
#include "publish/package/xsl_plugin.h"
#include "testsupport/command_output.h"

namespace quil {
namespace {

using test::command_output;
using test::shell_quoted;
using test::text;

// Builds small packages in a temporary folder and lets outside programs judge what comes out. Most
// tests write their inputs, run BuildPackageDocument over a book.opf, and then compare the
// products with Xalan's, or have scripts and audio tools check them. The stylesheet include walk
// is the exception: it is called directly, without a package. The document of the last build stays
// in m_doc, where notices() reads it to explain a failure. The tools, the data under /usr/share
// and the helper scripts must be installed, since nothing here skips a test that lacks them.
const char XSL[] = "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'";

// Wraps template text in a complete XSLT 1.0 stylesheet. The body follows the start tag directly,
// because xsl:import must come before the other children of xsl:stylesheet, so a body with an
// import has to begin with it. The markup uses single quotes for attributes, which leaves double
// quotes free for strings inside XPath expressions.
std::string sheet(const std::string& body, const std::string& namespaces = "")
{
    return std::string("<?xml version='1.0'?>\n<xsl:stylesheet version='1.0' ") + XSL + " "
        + namespaces + ">\n" + body + "\n</xsl:stylesheet>\n";
}

// One transform to run twice, by the build and by Xalan. The three stylesheet bodies become
// main.xsl, lib/imported.xsl and keys.xsl, and main refers to the other two by those names.
struct TransformCase {
    const char* name;
    const char* source; // a file copied in as in.xml, or empty for the package itself
    // The extension chooses the comparison: canonical XML for out.xml, a markup comparison script
    // for out.html. The name must begin with the four characters "out.", because the test skips
    // that many to reach the extension.
    const char* output; // out.xml or out.html
    std::string main, imported, included;
    // Extra attributes for the xsl:stylesheet element. They go into all three sheets, because a
    // prefix such as m: has to be declared in each file that uses it.
    std::string namespaces;
};

// The first case groups by key: generate-id() equals that of key(...)[1] just for the first entry
// of a type, so the loop visits one entry per type. Inside it, the first six entries in document
// order are chosen and then those six are sorted by descending id. The order of these two steps
// matters: sorting first would give other entries.
std::vector<TransformCase> transform_cases()
{
    // Import precedence is tested in two ways. In the shared-mime-info case both sheets match
    // m:mime-type in mode item; main's template wins, writes the li and reaches the imported one
    // through apply-imports. In the xkb-data case the imported layout template writes "never",
    // which would appear in the output if it ever beat main's template. That case also takes at
    // most three variants of a layout, through position() &lt; 4.
    return {
        {"iso-639-3: keys, grouping, sorting, a mode from an import",
            "/usr/share/xml/iso-codes/iso_639-3.xml", "out.xml",
            "<xsl:import href='lib/imported.xsl'/><xsl:include href='keys.xsl'/>"
            "<xsl:output method='xml' encoding='utf-8'/>"
            "<xsl:template match='/'><types><xsl:for-each select='//iso_639_3_entry"
            "[generate-id() = generate-id(key(\"by-type\", @type)[1])]'>"
            "<xsl:sort select='@type'/><type name='{@type}' count='{count(key(\"by-type\", "
            "@type))}'><xsl:apply-templates select='key(\"by-type\", @type)[position() &lt;= 6]' "
            "mode='short'><xsl:sort select='@id' order='descending'/></xsl:apply-templates>"
            "</type></xsl:for-each></types></xsl:template>",
            "<xsl:template match='iso_639_3_entry' mode='short'><lang id='{@id}' "
            "scope='{@scope}'><xsl:value-of select='@name'/></lang></xsl:template>",
            "<xsl:key name='by-type' match='iso_639_3_entry' use='@type'/>", ""},
        {"shared-mime-info: HTML, modes, numeric sorting, apply-imports",
            "/usr/share/mime/packages/freedesktop.org.xml", "out.html",
            "<xsl:import href='lib/imported.xsl'/><xsl:include href='keys.xsl'/>"
            "<xsl:output method='html' encoding='utf-8'/>"
            "<xsl:template match='/'><html><body><h1>Image types</h1><table>"
            "<xsl:apply-templates select='m:mime-info/m:mime-type[starts-with(@type, \"image/\")]' "
            "mode='row'><xsl:sort select='count(m:glob)' data-type='number' order='descending'/>"
            "</xsl:apply-templates></table><ul><xsl:apply-templates select='key(\"parent\", "
            "\"text/plain\")' mode='item'/></ul></body></html></xsl:template>"
            "<xsl:template match='m:mime-type' mode='row'><tr><td><xsl:value-of select='@type'/>"
            "</td><td><xsl:value-of select='m:comment[not(@xml:lang)]'/></td><td>"
            "<xsl:value-of select='count(m:glob)'/></td></tr></xsl:template>"
            "<xsl:template match='m:mime-type' mode='item'><li class='sub'><xsl:apply-imports/>"
            "</li></xsl:template>",
            "<xsl:template match='m:mime-type' mode='item'><b><xsl:value-of select='@type'/></b>"
            "<xsl:for-each select='m:glob'><xsl:sort select='string-length(@pattern)' "
            "data-type='number'/><i><xsl:value-of select='@pattern'/></i></xsl:for-each>"
            "<br/></xsl:template>",
            "<xsl:key name='parent' match='m:mime-type' use='m:sub-class-of/@type'/>",
            "xmlns:m='http://www.freedesktop.org/standards/shared-mime-info' "
            "exclude-result-prefixes='m'"},
        {"xkb-data: templates by mode, sorting by a count, positions",
            "/usr/share/X11/xkb/rules/base.xml", "out.xml",
            "<xsl:import href='lib/imported.xsl'/><xsl:include href='keys.xsl'/>"
            "<xsl:output method='xml' encoding='utf-8'/>"
            "<xsl:template match='/'><layouts models='{count(//model)}'>"
            "<xsl:apply-templates select='xkbConfigRegistry/layoutList/layout'>"
            "<xsl:sort select='count(variantList/variant)' data-type='number' "
            "order='descending'/></xsl:apply-templates></layouts></xsl:template>"
            "<xsl:template match='layout'><layout name='{configItem/name}' "
            "variants='{count(variantList/variant)}' rank='{position()}'>"
            "<xsl:apply-templates select='variantList/variant[position() &lt; 4]' mode='v'/>"
            "</layout></xsl:template>",
            "<xsl:template match='variant' mode='v'><v><xsl:value-of select='configItem/name'/>"
            "</v></xsl:template><xsl:template match='layout'>never</xsl:template>",
            "<xsl:template match='text()'/>", ""},
        {"the test's package: HTML of its manifest", "", "out.html",
            "<xsl:import href='lib/imported.xsl'/><xsl:include href='keys.xsl'/>"
            "<xsl:output method='html'/>"
            "<xsl:template match='/'><html><body><ol><xsl:apply-templates "
            "select='package/manifest/item'><xsl:sort select='@id'/></xsl:apply-templates></ol>"
            "<p><xsl:value-of select='count(key(\"type\", \"text/html\"))'/></p></body></html>"
            "</xsl:template>",
            "<xsl:template match='item'><li><a href='{@href}'><xsl:value-of select='@id'/></a>"
            "</li></xsl:template>",
            "<xsl:key name='type' match='item' use='@media-type'/>", ""},
    };
}

// Shared helpers for running commands, building a package and printing its notices.
class PluginsBesideTools : public test::BuildFolder {
protected:
    // Joins standard error to standard output, so that the returned text holds a tool's complaints
    // and can be printed when a check fails. The exit status comes back through the reference.
    static std::string run(const std::string& command, int& status)
    {
        return command_output(command + " 2>&1", status);
    }
    // Runs the command with the test folder as its working directory, so tools can be given bare
    // file names. The && keeps the command from running elsewhere if the cd fails.
    std::string in_folder(const std::string& command, int& status)
    {
        return run("cd " + shell_quoted(folder().string()) + " && " + command, status);
    }
    // Writes a new book.opf around the given manifest items and loads it into a new document, so
    // no state carries over from an earlier build. The metadata text lands inside x-metadata,
    // where the audio test puts its limits. If loading fails, the build does not run and the
    // result is false.
    bool build(const std::string& manifest, const std::string& metadata = "")
    {
        std::filesystem::path p = write("book.opf",
            "<?xml version='1.0'?><package><metadata><dc-metadata/><x-metadata>" + metadata
                + "</x-metadata></metadata><manifest>" + manifest
                + "</manifest><spine/></package>");
        m_doc = std::make_unique<BuildPackageDocument>();
        return m_doc->load(test::path_string(p)) && m_doc->run_build(false, nullptr);
    }
    // Gives one line for each notice: its code and its two strings. A document must exist, so this
    // may be called only after a build was tried. In ASSERT_TRUE(build(...)) << notices() that
    // holds, because the streamed part is evaluated after the condition has failed.
    std::string notices() const
    {
        std::string all;
        for (const BuildNotice& n : m_doc->build().notices())
            all += std::to_string(n.code) + " " + text(string_of(n.first)) + " "
                + text(string_of(n.second)) + "\n";
        return all;
    }

    // Null until the first build, then replaced by each later one.
    std::unique_ptr<BuildPackageDocument> m_doc;
};

TEST_F(PluginsBesideTools, TransformsEqualXalanAfterCanonicalisation)
{
    for (const TransformCase& c : transform_cases()) {
        SCOPED_TRACE(c.name);
        // The cases share file names, so the folder is emptied first. Otherwise an out.xml left by
        // the case before could pass for this one's product.
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        std::string source = "in.xml";
        if (*c.source) {
            std::filesystem::copy_file(c.source, folder() / "in.xml");
            // A DTD beside the source is copied under its own name, because a relative reference
            // to it from in.xml is resolved against the test folder.
            std::filesystem::path dtd = std::filesystem::path(c.source).parent_path() / "xkb.dtd";
            if (std::filesystem::exists(dtd))
                std::filesystem::copy_file(dtd, folder() / "xkb.dtd");
        } else {
            // The package is its own input here, so the transform reads the very book.opf that
            // names it.
            source = "book.opf";
        }
        write("main.xsl", sheet(c.main, c.namespaces));
        // The imported sheet sits in a subfolder, so its relative href has to be resolved from
        // main.xsl's place.
        write("lib/imported.xsl", sheet(c.imported, c.namespaces));
        write("keys.xsl", sheet(c.included, c.namespaces));
        // Item t runs the transform; h and g are there to give the package case something to list.
        // Sorted by id its list reads g, h, t, and its text/html count is 1, from h alone.
        ASSERT_TRUE(build("<item id='t' href='" + source
            + "' plugin-id='apply-xsl' stylesheet='main.xsl'><output href='" + c.output
            + "'/></item><item id='h' href='a.html' media-type='text/html'/>"
              "<item id='g' href='b.gif' media-type='image/gif'/>"))
            << notices();
        // Skips "out.": "out.html" + 4 is "html", which gives "xalan.html". The two products then
        // lie side by side without overwriting each other.
        std::string xalan = std::string("xalan.") + (c.output + 4);
        int status = 0;
        std::string said = in_folder("Xalan -o " + xalan + " " + source + " main.xsl", status);
        ASSERT_EQ(status, 0) << said;
        if (std::string(c.output) == "out.xml") {
            // Canonical form settles attribute order, quote style and the spelling of empty
            // elements, so two serialisers that differ in these can still be compared as strings.
            std::string ours = in_folder("xmllint --c14n out.xml", status);
            ASSERT_EQ(status, 0) << ours;
            std::string theirs = in_folder("xmllint --c14n " + xalan, status);
            ASSERT_EQ(status, 0) << theirs;
            // Guards the comparison below, which two nearly empty results would also pass.
            EXPECT_GT(ours.size(), 200u) << ours;
            EXPECT_EQ(ours, theirs);
        } else {
            // HTML output need not be well-formed XML, so xmllint cannot canonicalise it. The
            // script's exit status is the verdict and its text explains a failure.
            std::string said_trees = in_folder("python3 "
                    + shell_quoted(QUIL_SOURCE_DIR "/publish/package/tests/outside/same_markup.py")
                    + " out.html " + xalan,
                status);
            EXPECT_EQ(status, 0) << said_trees;
            EXPECT_GT(std::filesystem::file_size(folder() / "out.html"), 200u);
        }
    }
}

// Takes the set of stylesheets xsltproc reports as loaded and requires the include walk to find
// exactly that set, with none missing and none extra.
TEST_F(PluginsBesideTools, DocbookIncludesAreTheStylesheetsXsltprocLoads)
{
    const std::string docbook = "/usr/share/xml/docbook/stylesheet/docbook-xsl/html/docbook.xsl";
    write("empty.xml", "<article/>");
    int status = 0;
    // The order of the redirections matters: standard error first goes to where standard output
    // pointed, and then standard output is thrown away. So the captured text is the load trace
    // without the transform's result.
    std::string trace = command_output("xsltproc --load-trace " + shell_quoted(docbook) + " "
            + shell_quoted((folder() / "empty.xml").string()) + " 2>&1 >/dev/null",
        status);
    // A set, because neither the load order nor repeated loads of a file matter here.
    std::set<std::string> loaded;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("Loaded URL=\"");
        if (at == std::string::npos)
            continue;
        // The marker is 12 characters long, so the path starts at at + 12 and runs to the next
        // quote. For a line beginning Loaded URL="/x/y.xsl" the closing quote is at 20, and 20 - 0
        // - 12 gives the 8 characters of /x/y.xsl.
        std::string url = line.substr(at + 12, line.find('"', at + 12) - at - 12);
        // Drops what is not a stylesheet, such as the input empty.xml. The length test comes first
        // so that the subtraction cannot wrap round on a short name. Paths are made canonical on
        // both sides, since one file can be reached by several spellings.
        if (url.size() > 4 && url.compare(url.size() - 4, 4, ".xsl") == 0)
            loaded.insert(std::filesystem::weakly_canonical(url).string());
    }
    // A missing tool or stylesheet would leave the set empty or small; stopping here shows the
    // trace instead of a puzzling mismatch.
    ASSERT_GT(loaded.size(), 50u) << trace;

    StylesheetIncludes includes;
    ChunkArray<BuildFileEntry> list;
    ASSERT_TRUE(includes.add_included(test::u8s(docbook), list, 1));
    std::set<std::string> listed;
    for (uint32_t i = 0; i < list.count(); ++i)
        listed.insert(std::filesystem::weakly_canonical(text(list[i].path)).string());
    EXPECT_EQ(listed, loaded);
    // The walk must also report no cycle among the includes.
    EXPECT_TRUE(includes.cycle_from().empty());
}

// Generates a contents page for real HTML pages, then builds three times to see which products
// each build rewrites: all three, none, and just the one whose included stylesheet changed.
TEST_F(PluginsBesideTools, AProjectOfDocumentationPagesBuildsItsContentsPage)
{
    const std::string docs = "/usr/share/doc/python3-doc/html/library/";
    const std::vector<std::string> pages = {"json.html", "csv.html", "glob.html", "fnmatch.html",
        "bisect.html", "heapq.html", "textwrap.html", "shlex.html", "base64.html", "zlib.html"};
    // Filled together in the loop: manifest items p0 to p9, the spine in the same order, and the
    // page names, each after a space, as arguments for the checking script.
    std::string manifest, spine, names;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::filesystem::create_directories(folder() / "pages");
        std::filesystem::copy_file(docs + pages[i], folder() / "pages" / pages[i]);
        std::string id = "p" + std::to_string(i);
        manifest += "<item id='" + id + "' href='pages/" + pages[i]
            + "' media-type='text/x-oeb1-document'/>";
        spine += "<itemref idref='" + id + "'/>";
        names += " " + pages[i];
    }
    // Two transforms: one reads a stylesheet that includes another.
    write("data1.xml", "<list><v>3</v><v>1</v><v>2</v></list>");
    write("data2.xml", "<list><v>9</v></list>");
    // The manifest never names this file. Its tie to t1.html runs through the xsl:include in
    // main.xsl, and the last build below depends on that tie being found.
    write("common.xsl",
        sheet("<xsl:template match='v'><li><xsl:value-of select='.'/></li></xsl:template>"));
    write("main.xsl",
        sheet("<xsl:include href='common.xsl'/><xsl:output method='html'/>"
              "<xsl:template match='/'><ul><xsl:apply-templates select='list/v'>"
              "<xsl:sort select='.'/></xsl:apply-templates></ul></xsl:template>"));
    write("other.xsl",
        sheet("<xsl:output method='html'/><xsl:template match='/'><p>"
              "<xsl:value-of select='count(list/v)'/></p></xsl:template>"));
    manifest += "<item id='t1' href='data1.xml' plugin-id='apply-xsl' stylesheet='main.xsl'>"
                "<output href='t1.html'/></item>"
                "<item id='t2' href='data2.xml' plugin-id='apply-xsl' stylesheet='other.xsl'>"
                "<output href='t2.html'/></item>";
    std::filesystem::path opf = write("book.opf",
        "<?xml version='1.0'?><package><metadata><dc-metadata/></metadata><manifest>" + manifest
            + "</manifest><spine>" + spine + "</spine></package>");
    {
        // The project lives in a block of its own and saves over book.opf, so it is gone before a
        // build opens the file.
        ItemTypeDocument project;
        ASSERT_TRUE(project.load(test::path_string(opf))) << project.error();
        ChunkArray<TocLevel> levels;
        TocLevel h1, h2;
        h1.tag = String(u"h1");
        h2.tag = String(u"h2");
        (void)levels.append(h1);
        (void)levels.append(h2);
        // Adds the contents page to the project, with h1 and h2 as its two levels. The later
        // builds make it as qst_toc.html.
        ASSERT_TRUE(project.generate_toc_process(test::u8s("toc"), test::u8s("Contents"), levels));
        project.save(test::path_string(opf));
    }
    // Every source an hour old, so that a touched file is newer than any product.
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder()))
        if (entry.is_regular_file())
            std::filesystem::last_write_time(entry.path(), old);

    // Loads the saved book.opf as it stands. The fixture's build() would write the file anew,
    // losing the generated contents entry and changing the file's time.
    auto build_project = [&] {
        m_doc = std::make_unique<BuildPackageDocument>();
        return m_doc->load(test::path_string(opf)) && m_doc->run_build(false, nullptr);
    };
    // Which products a build wrote, by their times.
    const std::vector<std::string> products = {"t1.html", "t2.html", "qst_toc.html"};
    std::vector<std::filesystem::file_time_type> times(products.size());
    // Returns the products whose time differs from the one remembered, then remembers the new
    // time. It must therefore run once after each build, or two builds' changes would be reported
    // together. A missing file has the default time, which is also the starting value, so a
    // product that was never made is not reported.
    auto rewritten = [&] {
        std::set<std::string> written;
        for (size_t i = 0; i < products.size(); ++i) {
            auto now = std::filesystem::exists(folder() / products[i])
                ? std::filesystem::last_write_time(folder() / products[i])
                : std::filesystem::file_time_type();
            if (now != times[i])
                written.insert(products[i]);
            times[i] = now;
        }
        return written;
    };
    ASSERT_TRUE(build_project()) << notices();
    EXPECT_EQ(rewritten(), (std::set<std::string> {"t1.html", "t2.html", "qst_toc.html"}));
    int status = 0;
    std::string said = run("python3 "
            + shell_quoted(QUIL_SOURCE_DIR "/publish/package/tests/outside/toc_check.py") + " "
            + shell_quoted((folder() / "qst_toc.html").string()) + " " + shell_quoted(docs) + names,
        status);
    EXPECT_EQ(status, 0) << said;

    // Nothing has changed since the first build, so no product may be written again.
    ASSERT_TRUE(build_project()) << notices();
    EXPECT_EQ(rewritten(), std::set<std::string> {}) << notices();

    // Makes common.xsl newer than the t1.html of the first build. t2.html uses other.xsl, which
    // includes nothing, so it must stay as it is.
    std::filesystem::last_write_time(
        folder() / "common.xsl", std::filesystem::file_time_type::clock::now());
    ASSERT_TRUE(build_project()) << notices();
    EXPECT_EQ(rewritten(), std::set<std::string> {"t1.html"}) << notices();
}

// A sox-made WAV's length in seconds.
double seconds_of(const std::string& path)
{
    // Calls command_output directly, because run() would mix warnings into the text that std::stod
    // parses. When sox fails the result is -1, which no real length comes near.
    int status = 0;
    std::string out = command_output("sox --i -D " + shell_quoted(path), status);
    return status == 0 ? std::stod(out) : -1;
}

// The defaults are what a failed decode returns. No expected channel count or rate is 0, so the
// checks fail without a separate status.
struct TremorResult {
    int channels = 0, rate = 0;
    double seconds = -1;
};

// The project's Tremor decoder, run as a program of its own.
TremorResult tremor_decode(const std::string& path)
{
    TremorResult result;
    int status = 0;
    // The program prints its three numbers in the order in which they are read below.
    std::istringstream out(command_output(QUIL_TREMOR_LENGTH " " + shell_quoted(path), status));
    if (status == 0)
        out >> result.channels >> result.rate >> result.seconds;
    return result;
}

// Builds three sources under each of three limits. Each result must have the smaller of source and
// limit for channels and rate, and keep the source's length in two decoders.
TEST_F(PluginsBesideTools, ConvertedAudioPassesOgginfoAndDecodesToTheSourceLength)
{
    struct Source {
        const char* name;
        int channels, rate;
        double seconds;
    } sources[] = {
        {"mono", 1, 22050, 1.3},
        {"stereo", 2, 44100, 1.0},
        {"surround", 6, 96000, 0.7},
    };
    // The third entry gives no max-channels but still expects at most 2, the limit that holds when
    // the attribute is absent.
    struct Limits {
        const char* settings;
        int channels, rate; // the package's limits
    } limits[] = {
        {"<audio-output max-channels='2' max-frequency='48000'/>", 2, 48000},
        {"<audio-output max-channels='1' max-frequency='16000' max-bit-rate='64000'/>", 1, 16000},
        {"<audio-output max-frequency='22050' max-bit-rate='400000'/>", 2, 22050},
    };
    // The manifest is made once and serves each round; just the metadata with the limits changes.
    std::string manifest;
    for (const Source& s : sources) {
        int status = 0;
        // Makes a WAV of a sweep and a steady tone, so there is real sound to convert, at the
        // exact rate and channel count of the table.
        std::string said = in_folder("sox -n -r " + std::to_string(s.rate) + " -c "
                + std::to_string(s.channels) + " -b 16 " + s.name + ".wav synth "
                + std::to_string(s.seconds) + " sine 300-900 sine 440",
            status);
        ASSERT_EQ(status, 0) << said;
        manifest += std::string("<item id='") + s.name + "' href='" + s.name
            + ".wav' plugin-id='audio-convert'/>";
    }
    for (const Limits& l : limits) {
        SCOPED_TRACE(l.settings);
        // Without this, a round could pass on the files of the round before.
        for (const Source& s : sources)
            std::filesystem::remove(folder() / (std::string(s.name) + ".ogg"));
        ASSERT_TRUE(build(manifest, l.settings)) << notices();
        for (const Source& s : sources) {
            SCOPED_TRACE(s.name);
            std::string ogg = (folder() / (std::string(s.name) + ".ogg")).string();
            // Measured from the WAV itself, so the comparison does not depend on how sox rounds
            // the requested time.
            double length = seconds_of((folder() / (std::string(s.name) + ".wav")).string());
            int status = 0;
            std::string info = run("ogginfo " + shell_quoted(ogg), status);
            EXPECT_EQ(status, 0) << info;
            // Limits lower a value and never raise it. The surround source under the third limits
            // becomes 2 channels at 22050, while stereo under the first keeps its 44100 though
            // 48000 is allowed.
            int want_channels = std::min(s.channels, l.channels);
            int want_rate = std::min(s.rate, l.rate);
            EXPECT_NE(info.find("Channels: " + std::to_string(want_channels)), std::string::npos)
                << info;
            EXPECT_NE(info.find("Rate: " + std::to_string(want_rate)), std::string::npos) << info;

            // The suffix keeps the decoded file from overwriting the source WAV, which later
            // rounds still need.
            std::string decoded = (folder() / (std::string(s.name) + "-oggdec.wav")).string();
            std::string said
                = run("oggdec -Q -o " + shell_quoted(decoded) + " " + shell_quoted(ogg), status);
            ASSERT_EQ(status, 0) << said;
            EXPECT_NEAR(seconds_of(decoded), length, 0.1);

            // The same file goes through the second decoder, whose length is computed from the
            // bytes it yields and not from a header.
            TremorResult tremor = tremor_decode(ogg);
            EXPECT_EQ(tremor.channels, want_channels);
            EXPECT_EQ(tremor.rate, want_rate);
            EXPECT_NEAR(tremor.seconds, length, 0.1);
        }
    }
}

} // namespace
} // namespace quil
