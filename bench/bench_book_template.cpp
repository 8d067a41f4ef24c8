// The book template over the merged document of a day's news: 30 articles
// whose bodies are filtered HTML of about 3 KB, 20 of them with a picture
// that the template's channel queues, a table of contents linking to each;
// and the whole road from the data file to the compiled book (the news book
// builder, then the publisher). Goal: render and compile under 1 s.
#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "services/news/book_template.h"
#include "services/news/grabber_channel.h"
#include "services/news/news_book_builder.h"
#include "services/news/news_grabber.h"
#include "services/news/news_manager.h"
#include "services/web_connector.h"
#include "testsupport/scratch_path.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace quil;

// A markup text ready for parsing from its start.
String markup(const std::string& s)
{
    // The bytes are taken as UTF-8 up to the first zero byte. The cursor is then set, because the
    // callers hand the text straight to a parser or a template loader.
    String t(s.c_str(), CODEPAGE_UTF8);
    t.set_cursor(NO_POSITION, 1);
    return t;
}

std::string news_data()
{
    // The result depends on nothing but the loop counters, so both benchmarks work on identical
    // data.
    std::string d = "<enews><title>The Daily Test</title><enewsitem>";
    for (int i = 0; i < 30; ++i) {
        d += "<item><title>Article " + std::to_string(i) + " &amp; its headline</title>";
        d += "<link>http://news.test/story/" + std::to_string(i) + ".html</link>";
        d += "<description><div content=\"raw-text\">";
        for (int p = 0; p < 12; ++p)
            d += "<p>Paragraph " + std::to_string(p)
                + " of the story, with <b>some</b> words and a <a href=\"#anchor0_1\">link</a> "
                  "running on for a line or two of text.</p>";
        d += "</div></description>";
        // Items 0 to 19 carry an image and 20 to 29 none, so the template's xsl:if-exist is met
        // with and without its element.
        if (i < 20)
            d += "<image log=\"pic" + std::to_string(i) + "\">http://news.test/pic/"
                + std::to_string(i) + ".jpg</image>";
        d += "</item>";
    }
    d += "</enewsitem></enews>";
    return d;
}

// The items are walked twice: first for the list of links, with tags stripped from the titles,
// then for the stories with their anchors. A change to the item's element names in news_data has
// to be made in these select paths too.
const char TEMPLATE[]
    = "<xsl:stylesheet><html><head><title><xsl:value-of select='enews/title'/>"
      "</title></head><body><h1><xsl:value-of select='enews/title'/></h1>"
      "<p><xsl:date format='dddd, MMMM d, yyyy'/></p><ul>"
      "<xsl:for-each select='//item'><li><xsl:ahref><xsl:value-of "
      "select='title' html-filter='no-tags'/></xsl:ahref></li></xsl:for-each>"
      "</ul><xsl:for-each select='//item'><mbp:pagebreak/><h2><xsl:aname>"
      "<xsl:value-of select='title'/></xsl:aname></h2>"
      "<xsl:if-exist select='image'><xsl:img select='image' select-log='image/@log'/>"
      "</xsl:if-exist><xsl:value-of select='description'/>"
      "<p class='link'><xsl:value-of select='link'/></p></xsl:for-each>"
      "</body></html></xsl:stylesheet>";

// A grabber whose first channel holds one empty page, as a run leaves it
// when the template's pictures are fetched on that channel.
std::unique_ptr<NewsGrabber> grabber_with_a_page(WebConnector& web)
{
    // The grabber is given the address of the caller's connector, so the connector has to outlive
    // it. Both benchmarks declare the connector first for that reason.
    auto grabber = std::make_unique<NewsGrabber>(&web, nullptr, nullptr);
    GrabberChannel& channel = grabber->channel(0);
    channel.pages.emplace_back();
    channel.pages.back().document = std::make_unique<MarkupDocument>();
    return grabber;
}

void BM_RenderThirtyArticlesWithTwentyPictures(benchmark::State& state)
{
    // The data is parsed once, outside the loop; the rounds render from this one document, and
    // parsing it is no part of the figure.
    MarkupDocument source;
    source.set_parse_mode(PARSE_XML);
    String data = markup(news_data());
    source.parse(data);
    size_t bytes = 0;
    for (auto _ : state) {
        // A new grabber is made for each round with the clock stopped, so pictures queued on the
        // channel in one round do not pile up in the next.
        state.PauseTiming();
        WebConnector web;
        auto grabber = grabber_with_a_page(web);
        GrabberChannel& channel = grabber->channel(0);
        state.ResumeTiming();
        // Loading the template is timed along with rendering. The channel is set before
        // render_node runs, since that is where the template's pictures are met.
        BookTemplate tpl;
        tpl.image_channel = &channel;
        String text = markup(TEMPLATE);
        if (!tpl.load_text(text))
            state.SkipWithError("the template does not load");
        // A new output document for each round; rendering into a kept one would mix the rounds'
        // results.
        MarkupDocument out;
        tpl.render_node(source, out, 0, 0);
        String html;
        out.save_to_string(html, 0, CODEPAGE_UTF8, String());
        // Overwritten in each round, so the counter shows the size of the last round's HTML.
        bytes = html.byte_length();
        benchmark::DoNotOptimize(html);
        state.PauseTiming();
        // Freed by hand while the clock is stopped. Left to the end of the scope, the grabber
        // would be destroyed after ResumeTiming and its cost counted.
        grabber.reset();
        state.ResumeTiming();
    }
    state.counters["source_bytes"] = double(bytes);
}
BENCHMARK(BM_RenderThirtyArticlesWithTwentyPictures)->Unit(benchmark::kMillisecond);

String path_string(const std::filesystem::path& p)
{
    // Each byte is widened to one UTF-16 unit with no decoding, so the path has to be plain ASCII.
    std::string s = p.string();
    return string_of(std::u16string(s.begin(), s.end()));
}

void BM_RenderAndCompileThirtyArticlesIntoTheirBook(benchmark::State& state)
{
    namespace fs = std::filesystem;
    fs::path folder = test::scratch_path("quil-bench-news-book");
    fs::create_directories(folder / "daily_data");
    // These three files are written once and reused by all rounds. The streams are temporaries
    // that close at the end of their statements, so the builder finds complete files.
    std::ofstream(folder / "daily_data" / "data.xml") << news_data();
    std::ofstream(folder / "daily.xsl") << TEMPLATE;
    std::ofstream(folder / "daily.enews")
        << "<?xml version=\"1.0\"?><feedharbor-config><enews/></feedharbor-config>";
    // The script lies in the folder itself, the HTML and the book in daily_data beside the data
    // file. The template's path is not passed on: the builder is told of the script alone.
    const String script = path_string(folder / "daily.enews");
    const String source = path_string(folder / "daily_data" / "daily.html");
    const String book = path_string(folder / "daily_data" / "daily.prc");
    for (auto _ : state) {
        state.PauseTiming();
        WebConnector web;
        auto grabber = grabber_with_a_page(web);
        GrabberChannel& channel = grabber->channel(0);
        // The channel's folder is the one that holds the data file and receives the HTML source.
        channel.item_folder = path_string(folder / "daily_data");
        state.ResumeTiming();
        // Data file, script, output path and channel are all set before build runs. A new builder
        // each round starts without the data file added in the last one.
        NewsBookBuilder builder;
        builder.add_data_file(path_string(folder / "daily_data" / "data.xml"));
        builder.set_script_path(script);
        builder.set_html_path(source);
        builder.set_image_channel(&channel, String(u""));
        GrowArray<uint8_t> empty;
        builder.build(empty);
        if (!builder.ok())
            state.SkipWithError("the book source was not built");
        // The compiler reads the HTML file that the builder has just written, so the two steps
        // cannot change places. Both are inside the timed part.
        if (!compile_news_book(source, book, String(u"The Daily Test"), String(u"The_Daily_Test")))
            state.SkipWithError("the book was not compiled");
        state.PauseTiming();
        grabber.reset();
        state.ResumeTiming();
    }
    // The sizes are those of the last round's files and have to be read before the folder is
    // removed.
    state.counters["source_bytes"] = double(fs::file_size(folder / "daily_data" / "daily.html"));
    state.counters["book_bytes"] = double(fs::file_size(folder / "daily_data" / "daily.prc"));
    fs::remove_all(folder);
}
BENCHMARK(BM_RenderAndCompileThirtyArticlesIntoTheirBook)->Unit(benchmark::kMillisecond);

} // namespace
