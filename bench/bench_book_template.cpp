// The book template over the merged document of a day's news: 30 articles
// whose bodies are filtered HTML of about 3 KB, 20 of them with a picture
// that the template's channel queues, a table of contents linking to each.
#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "services/news/book_template.h"
#include "services/news/grabber_channel.h"
#include "services/news/news_grabber.h"
#include "services/web_connector.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace quil;

// A markup text ready for parsing from its start.
String markup(const std::string& s)
{
    String t(s.c_str(), CODEPAGE_UTF8);
    t.set_cursor(NO_POSITION, 1);
    return t;
}

std::string news_data()
{
    std::string d = "<enews><title>The Daily Test</title><enewsitem>";
    for (int i = 0; i < 30; ++i) {
        d += "<item><title>Article " + std::to_string(i) + " &amp; its headline</title>";
        d += "<link>http://news.test/story/" + std::to_string(i) + ".html</link>";
        d += "<description><body content=\"raw-text\">";
        for (int p = 0; p < 12; ++p)
            d += "<p>Paragraph " + std::to_string(p)
                + " of the story, with <b>some</b> words and a <a href=\"#anchor0_1\">link</a> "
                  "running on for a line or two of text.</p>";
        d += "</body></description>";
        if (i < 20)
            d += "<image log=\"pic" + std::to_string(i) + "\">http://news.test/pic/"
                + std::to_string(i) + ".jpg</image>";
        d += "</item>";
    }
    d += "</enewsitem></enews>";
    return d;
}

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

void BM_RenderThirtyArticlesWithTwentyPictures(benchmark::State& state)
{
    MarkupDocument source;
    source.set_parse_mode(PARSE_XML);
    String data = markup(news_data());
    source.parse(data);
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WebConnector web;
        auto grabber = std::make_unique<NewsGrabber>(&web, nullptr, nullptr);
        GrabberChannel& channel = grabber->channel(0);
        channel.pages.emplace_back();
        channel.pages.back().document = std::make_unique<MarkupDocument>();
        state.ResumeTiming();
        BookTemplate tpl;
        tpl.image_channel = &channel;
        String text = markup(TEMPLATE);
        if (!tpl.load_text(text))
            state.SkipWithError("the template does not load");
        MarkupDocument out;
        tpl.render_node(source, out, 0, 0);
        String html;
        out.save_to_string(html, 0, CODEPAGE_UTF8, String());
        bytes = html.byte_length();
        benchmark::DoNotOptimize(html);
        state.PauseTiming();
        grabber.reset();
        state.ResumeTiming();
    }
    state.counters["source_bytes"] = double(bytes);
}
BENCHMARK(BM_RenderThirtyArticlesWithTwentyPictures)->Unit(benchmark::kMillisecond);

} // namespace
