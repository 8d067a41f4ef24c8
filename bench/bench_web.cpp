// The web connector against cpp-httplib on loopback. Counters: bytes a
// second of a 200 MB body streamed into the connector's temporary file with
// the growth of resident memory over the transfer (goal: above 300 MB/s,
// below 10 MB); the wall time of 100 small GETs from 8 threads on one
// connector (goal: under 1 s); the time from cancel_request to the request's
// end (goal: under 100 ms).
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "services/web_connector.h"
#include "testsupport/net/loopback_servers.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace quil;
using Clock = std::chrono::steady_clock;

constexpr size_t BIG_BODY = size_t(200) << 20;
// The big body is 3,200 of these blocks.
constexpr size_t BLOCK = size_t(64) << 10;

// Resident memory in bytes.
long resident_bytes()
{
    // The first two fields of statm are the total and the resident size, both in pages. If the
    // file cannot be opened or parsed the result is 0.
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // With pages of 4,096 bytes, 2,560 resident pages make 10 MB.
    return resident * sysconf(_SC_PAGESIZE);
}

// Serves a large body, a small one and one that does not end by itself. The handlers and the
// thread pool are set before the server starts, and the handlers capture `this`, so the object
// must stay where it was built.
struct Server {
    test::LoopbackHttp http;
    std::atomic<bool> release {false};
    std::string block = std::string(BLOCK, 'b');
    Server()
    {
        http.server().Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(BIG_BODY, "application/octet-stream",
                [this](size_t offset, size_t length, httplib::DataSink& sink) {
                    // The library calls this again until the declared length is sent, and the
                    // minimum keeps the last write within it. The same block is sent over and over
                    // because the server shares the process: a 200 MB body held here would show up
                    // in the measured memory.
                    size_t n = std::min(length, block.size());
                    (void)offset;
                    return sink.write(block.data(), n);
                });
        });
        http.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<small/>", "text/xml");
        });
        http.server().Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            // A byte every 10 ms until the client goes away.
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                // Ends when a write fails because the client has gone, or when the destructor sets
                // `release`. Returning false then breaks off the response.
                while (!release && sink.write("x", 1))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
        });
        // Each unfinished "/hang" response occupies a server thread, so the pool is larger than
        // the eight clients the benchmarks use at most.
        http.server().new_task_queue = [] { return new httplib::ThreadPool(16); };
        (void)http.start();
    }
    ~Server() { release = true; }
};

// One server for all the benchmarks, started on first use and kept until the program ends. They
// fetch it before their loops, so its start is not timed.
Server& server()
{
    static Server s;
    return s;
}

// Switches the proxy off, so that the loopback requests do not depend on the machine's proxy
// settings.
WebConnector& direct(WebConnector& web)
{
    ProxySettings none;
    none.mode = PROXY_NONE;
    (void)web.set_proxy(none);
    return web;
}

// Each call has its own address pair and output file, so threads calling it at once share only the
// connector.
int32_t get(WebConnector& web, const std::string& url)
{
    UrlPair pair {String(), path_from_utf8(url)};
    Win32File out;
    return web.get(
        pair, out, nullptr, nullptr, META_ACCEPT, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void BM_BigBodyIntoItsFile(benchmark::State& state)
{
    Server& s = server();
    WebConnector web;
    direct(web);
    long growth = 0;
    for (auto _ : state) {
        long before = resident_bytes();
        if (get(web, s.http.url("/big")) != WEB_OK)
            state.SkipWithError("the transfer failed");
        // Keeps the largest growth of all passes. It compares memory before and after a transfer,
        // so whatever was freed before get returned does not show, and a fall counts as zero.
        growth = std::max(growth, resident_bytes() - before);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BIG_BODY));
    state.counters["rss_growth_MB"] = double(growth) / (1 << 20);
}
BENCHMARK(BM_BigBodyIntoItsFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OneSmallGet(benchmark::State& state)
{
    Server& s = server();
    WebConnector web;
    direct(web);
    const std::string url = s.http.url("/small");
    for (auto _ : state)
        if (get(web, url) != WEB_OK)
            state.SkipWithError("the request failed");
}
BENCHMARK(BM_OneSmallGet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HundredSmallGetsFromEightThreads(benchmark::State& state)
{
    Server& s = server();
    WebConnector web;
    direct(web);
    const std::string url = s.http.url("/small");
    for (auto _ : state) {
        std::atomic<int> next {0}, failed {0};
        std::vector<std::thread> threads;
        for (int t = 0; t < int(state.range(0)); ++t)
            threads.emplace_back([&] {
                // fetch_add returns the old value, so the numbers 0 to 99 each start one request
                // and there are exactly 100 however many threads run. Each thread stops at its
                // first number above that, which leaves the counter at 108 with eight threads.
                while (next.fetch_add(1) < 100)
                    if (get(web, url) != WEB_OK)
                        ++failed;
            });
        for (std::thread& t : threads)
            t.join();
        if (failed)
            state.SkipWithError("a request failed");
    }
}
BENCHMARK(BM_HundredSmallGetsFromEightThreads)
    ->Arg(8)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CancelEndsTheRequest(benchmark::State& state)
{
    Server& s = server();
    WebConnector web;
    direct(web);
    const std::string url = s.http.url("/hang");
    // Relies on a new connector numbering its requests from 0 in steps of one; the 20 passes use 0
    // to 19. Any other request on this connector would upset the count.
    int32_t id = 0;
    for (auto _ : state) {
        std::atomic<bool> ended {false};
        Clock::time_point ended_at;
        std::thread runner([&] {
            (void)get(web, url);
            ended_at = Clock::now();
            ended = true;
        });
        // The request has to be known to the connector before it can be cancelled by its number.
        while (!web.find_request(id))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Let the request reach the server and block in its read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Clock::time_point cancelled_at = Clock::now();
        web.cancel_request(id++);
        // After the join, `ended_at` can be read without a race, since the other thread wrote it
        // before ending.
        runner.join();
        state.SetIterationTime(std::chrono::duration<double>(ended_at - cancelled_at).count());
    }
}
// Manual time counts only from the cancel to the request's end. The pass count is fixed because
// each pass also sleeps 50 ms that the measured time leaves out.
BENCHMARK(BM_CancelEndsTheRequest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace
