// The feed grabber's hot paths on pages of a news site's shape: a 1 MB
// index page of 10,000 story links in article blocks between menus.
#include "core/text/text_boundary.h"
#include "markup/html_dtd.h"
#include "markup/markup_document.h"
#include "services/news/grabber_channel.h"
#include "services/news/news_grabber.h"
#include "services/news/url_extraction.h"
#include "services/web_connector.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quil;

// Menus in the first div, 10,000 stories with a link, a teaser and a
// picture in the second; about 1 MB (in UTF-16, twice that).
std::u16string index_page()
{
    std::string page = "<html><head><title>News</title></head><body><div class=menu>";
    for (int i = 0; i < 40; ++i)
        page += "<a href=\"/section/" + std::to_string(i) + "\">Section " + std::to_string(i)
            + "</a> ";
    page += "</div><div class=stories>";
    // The &amp; in the link address and the unquoted picture address put an entity and a bare
    // attribute value into each story.
    for (int i = 0; i < 10000; ++i)
        page += "<p><a href=\"/story/" + std::to_string(i) + ".html?s=1&amp;p=2\">Story "
            + std::to_string(i) + " headline</a> a teaser <img src=/p/" + std::to_string(i)
            + ".jpg></p>\n";
    page += "</div></body></html>";
    // Widens char by char, which is correct because the page is pure ASCII.
    return std::u16string(page.begin(), page.end());
}

// Parses the action's markup into the channel's script and returns the index of the first node
// whose value is "x", or 0 if there is none. The index refers to channel.script, so it is valid
// for that channel and until the script is parsed again.
uint32_t action_element(GrabberChannel& channel, const char* element)
{
    String text
        = string_of(std::u16string(element, element + std::char_traits<char>::length(element)));
    channel.script.set_parse_mode(PARSE_RAW_BLOCKS);
    (void)channel.script.parse(text);
    for (uint32_t i = 0; i < channel.script.node_count(); ++i)
        if (channel.script.value_is(channel.script.node_unchecked(i), "x"))
            return i;
    return 0;
}

void BM_BlockPatternAndItsLinks(benchmark::State& state)
{
    // The table is built once, outside the loop, so its cost is not in the figures.
    BookHtmlDtd dtd(true);
    dtd.build();
    const std::u16string page = index_page();
    GrabberChannel channel;
    uint32_t x = action_element(
        channel, "<x action='extract-blocks-url' mode='standard'><blocks>+div(1){}</blocks></x>");
    size_t links = 0;
    for (auto _ : state) {
        TextScanner text;
        // string_of() yields a plain String, so the assignment goes to the scanner's String part.
        // The scanner and the list are new in each pass, so no links carry over.
        static_cast<String&>(text) = string_of(page);
        UrlList list;
        (void)extract_blocks_url(channel, text, x, list, &dtd);
        links = list.size();
    }
    state.counters["links"] = double(links);
    // Counts UTF-16 units, not bytes: a page of 1,048,576 characters shows as 1.
    state.counters["page_MB"] = double(page.size()) / (1 << 20);
}
BENCHMARK(BM_BlockPatternAndItsLinks)->Unit(benchmark::kMillisecond);

// The share of the page's parse (with the block element table) in the above.
void BM_BlockPageParseAlone(benchmark::State& state)
{
    BookHtmlDtd dtd(true);
    dtd.build();
    const std::u16string page = index_page();
    for (auto _ : state) {
        // Made inside the loop because the block benchmark also makes its string there; the two
        // times then differ by the extraction and not by this copy.
        String text = string_of(page);
        MarkupDocument doc;
        doc.set_dtd(&dtd);
        doc.set_parse_mode(PARSE_XML);
        benchmark::DoNotOptimize(doc.parse(text));
    }
}
BENCHMARK(BM_BlockPageParseAlone)->Unit(benchmark::kMillisecond);

// Calls extract_url() until it returns true, counting the calls that returned false. The loop
// passes the same scanner, window and list each time and moves nothing itself, so progress through
// the page rests on what extract_url() changes in them.
void BM_ExtractUrlLoopOverAPage(benchmark::State& state)
{
    const std::u16string page = index_page();
    GrabberChannel channel;
    uint32_t x = action_element(channel, "<x action='extract-url'><filter>/story/</filter></x>");
    size_t links = 0;
    for (auto _ : state) {
        TextScanner text;
        static_cast<String&>(text) = string_of(page);
        text.select_all();
        text.set_cursor(NO_POSITION, 1);
        ScanPosition window;
        text.save_position(window);
        UrlList list;
        // Reset in each pass, so the counter gives the links of one page, not a sum over the
        // passes.
        links = 0;
        while (!extract_url(channel, text, window, x, list))
            ++links;
    }
    state.counters["links"] = double(links);
}
BENCHMARK(BM_ExtractUrlLoopOverAPage)->Unit(benchmark::kMillisecond);

// Sends 10,000 jobs, spread over channels 0 to 2, through a new grabber in each pass, then
// collects and releases them until wait_next() returns null. The connector is declared outside the
// loop and outlives the grabbers that point to it.
void BM_LinkDescriptionJobsThroughThePool(benchmark::State& state)
{
    WebConnector web;
    for (auto _ : state) {
        NewsGrabber grabber(&web, nullptr, nullptr);
        for (int i = 0; i < 10000; ++i) {
            FetchJob* job = grabber.get_free_job(i % 3);
            job->kind = JOB_LINK_DESCRIPTION;
            job->context.channel = i % 3;
            grabber.add_thread(job);
        }
        int back = 0;
        while (ThreadObject* done = grabber.wait_next()) {
            // The downcast holds because the jobs added above are all FetchJob objects.
            grabber.release_job(static_cast<FetchJob*>(done));
            ++back;
        }
        if (back != 10000)
            state.SkipWithError("jobs lost");
    }
}
BENCHMARK(BM_LinkDescriptionJobsThroughThePool)->Unit(benchmark::kMillisecond);

} // namespace
