// Build plugin speed on real-data shapes: a 5 MB XML catalogue of records
// transformed by a simple stylesheet into an HTML list (goal: under 1 s);
// the table of contents of 200 chapters of about 6 KB with an h1 and
// several h2 each, anchors already written (goal: under 500 ms for the
// build); and a 10 s stereo 44.1 kHz WAV converted to Ogg Vorbis (goal:
// more than 20 times real time, the counter x_real_time).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "markup/markup_document.h"
#include "platform/media/audio_convert.h"
#include "publish/package/build_package_document.h"
#include "publish/package/xsl_plugin.h"

using namespace quil;

namespace {

// Turns a filesystem path into the String type that the book code takes, passing its bytes as
// UTF-8. The text comes back with select_all already called, so callers hand the result straight
// on to a BuildStep or to load.
String string_path(const std::filesystem::path& p)
{
    String s(p.string().c_str(), CODEPAGE_UTF8);
    s.select_all();
    return s;
}

// A working directory that lives as long as the object. The process id in its name keeps two runs
// at the same time apart, and the destructor deletes the whole tree. Each benchmark declares it
// before the objects that use its files, so it is destroyed after them.
struct Folder {
    std::filesystem::path path;
    explicit Folder(const char* name)
        : path(std::filesystem::temp_directory_path()
            / (std::string("quil-bench-") + name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    // Parent directories are made first, so a name such as text/ch7.html works. Binary mode keeps
    // the bytes as given, and the temporary stream closes at the end of the statement, before the
    // next step reads the file.
    void write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
};

void BM_TransformFiveMegabytes(benchmark::State& state)
{
    Folder folder("xsl");
    std::string xml = "<?xml version='1.0' encoding='utf-8'?>\n<catalogue>\n";
    // The loop is bounded by size, not by a record count, and the test comes before the append, so
    // the last record may run past 5 MiB. Record 250 gets year 1900 + 250 % 120 = 1910 and author
    // 250.
    for (int i = 0; xml.size() < 5u * 1024 * 1024; ++i)
        xml += "<record id='r" + std::to_string(i) + "' year='" + std::to_string(1900 + i % 120)
            + "'><title>Title number " + std::to_string(i)
            + " of the catalogue</title><author>Author " + std::to_string(i % 977)
            + "</author><note>A note about the record, long enough to be read.</note>"
              "</record>\n";
    xml += "</catalogue>\n";
    folder.write("big.xml", xml);
    // The root template writes the list shell once, and the second template adds one li for each
    // record, so the output grows with the input.
    folder.write("simple.xsl",
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:output method='html' encoding='utf-8'/><xsl:template match='/'><html><body><ul>"
        "<xsl:apply-templates select='catalogue/record'/></ul></body></html></xsl:template>"
        "<xsl:template match='record'><li id='{@id}'><b><xsl:value-of select='title'/></b> "
        "<xsl:value-of select='author'/> (<xsl:value-of select='@year'/>)</li></xsl:template>"
        "</xsl:stylesheet>");
    String text(u"<item id='t' href='big.xml' plugin-id='apply-xsl' stylesheet='simple.xsl'>"
                u"<output href='big.html'/></item>");
    text.select_all();
    text.set_cursor(NO_POSITION, 1);
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    doc.parse(text);
    // The step holds a pointer to doc and names the item by its first element, so doc must outlive
    // the step. No book.opf is written in this benchmark; only its path is passed.
    BuildStep step {&doc, int32_t(doc.first_element()), string_path(folder.path / "book.opf"),
        string_path(folder.path / "book_opfcache"), nullptr};
    XslPlugin plugin;
    if (!plugin.init()) {
        state.SkipWithError("no XML DOM");
        return;
    }
    for (auto _ : state)
        if (!plugin.run(step)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("the transform failed");
            break;
        }
    (void)plugin.release();
    // The rate counts the source XML only, not the HTML written.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_TransformFiveMegabytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TocOverTwoHundredDocuments(benchmark::State& state)
{
    Folder folder("toc");
    std::string manifest, spine;
    // Each chapter holds one h1, 8 h2 and 32 paragraphs, so the build has 200 * 9 = 1800 headings
    // to find.
    for (int d = 0; d < 200; ++d) {
        std::string body = "<h1>Chapter " + std::to_string(d) + "</h1>";
        for (int s = 0; s < 8; ++s) {
            body += "<h2>Section " + std::to_string(s) + " of chapter " + std::to_string(d)
                + "</h2>";
            for (int p = 0; p < 4; ++p)
                body += "<p>Words of the section that the walk passes over on its way to the "
                        "next heading, as a chapter's paragraphs are.</p>";
        }
        // The id in the manifest and the idref in the spine must agree: chapter 7 is the file
        // text/ch7.html, with c7 in both places.
        std::string name = "text/ch" + std::to_string(d) + ".html";
        folder.write(name,
            "<html><head><meta charset=\"utf-8\"/><title>Chapter</title></head><body>" + body
                + "</body></html>");
        manifest += "<item id='c" + std::to_string(d) + "' href='" + name
            + "' media-type='text/x-oeb1-document'/>";
        spine += "<itemref idref='c" + std::to_string(d) + "'/>";
    }
    manifest += "<item id='toc' href='qst_toc.xml' plugin-id='toc'><level depth='1' tag='h1'/>"
                "<level depth='2' tag='h2'/></item>";
    folder.write("book.opf",
        "<?xml version='1.0'?><package><metadata><dc-metadata/></metadata><manifest>" + manifest
            + "</manifest><spine>" + spine + "</spine></package>");
    // The first build writes the anchors into the chapters; the measured
    // ones find them there, as every later build of a book does.
    auto build = [&folder] {
        // A new document for each build keeps state in memory from carrying over, and puts the
        // load in the measured time. The && means that a failed load never reaches run_build.
        BuildPackageDocument doc;
        return doc.load(string_path(folder.path / "book.opf")) && doc.run_build(true, nullptr);
    };
    if (!build()) {
        state.SkipWithError("the build failed");
        return;
    }
    for (auto _ : state)
        if (!build()) {
            state.SkipWithError("the build failed");
            break;
        }
}
BENCHMARK(BM_TocOverTwoHundredDocuments)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AudioConversion(benchmark::State& state)
{
    constexpr int RATE = 44100;
    constexpr double SECONDS = 10;
    Folder folder("audio");
    uint32_t frames = uint32_t(RATE * SECONDS);
    std::string wav = "RIFF";
    // Appends the low byte first, as WAV needs on any host: 44100 is 0xAC44 and becomes 44 AC 00
    // 00.
    auto u32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(char(v >> (8 * i)));
    };
    auto u16 = [&wav](uint32_t v) {
        wav.push_back(char(v));
        wav.push_back(char(v >> 8));
    };
    // The RIFF size leaves out its own 8 bytes of tag and length: a 44-byte header less 8 is 36,
    // plus 441000 * 4 = 1764000 bytes of samples.
    u32(36 + frames * 4);
    wav += "WAVEfmt ";
    u32(16);
    // Format 1 is plain PCM, followed by two channels, the sample rate, the bytes per second
    // (44100 * 4), the bytes per frame and the bits per sample.
    u16(1);
    u16(2);
    u32(RATE);
    u32(RATE * 4);
    u16(4);
    u16(16);
    wav += "data";
    u32(frames * 4);
    // A tone that glides, with a little noise: music-like work for the encoder.
    uint32_t noise = 1;
    for (uint32_t f = 0; f < frames; ++f) {
        // Unsigned arithmetic wraps at 32 bits, and the fixed start value makes the noise the same
        // in every run.
        noise = noise * 1664525u + 1013904223u;
        double t = double(f) / RATE;
        // The phase (220 + 40t)t gives a pitch of 220 + 80t Hz, rising from 220 to 1020 Hz over 10
        // s. The value stays between -0.4 and 0.42, so the scaled sample peaks near 13762 and fits
        // 16 bits.
        double v
            = 0.4 * std::sin(2 * M_PI * (220 + 40 * t) * t) + 0.02 * double(noise >> 16) / 65536;
        // The cast goes through int16_t because converting a negative double straight to an
        // unsigned type is undefined. The second channel is the same tone at 0.8 of the level.
        u16(uint16_t(int16_t(v * 32767)));
        u16(uint16_t(int16_t(v * 0.8 * 32767)));
    }
    folder.write("in.wav", wav);
    platform::AudioLimits limits;
    std::string input = (folder.path / "in.wav").string();
    std::string output = (folder.path / "in.ogg").string();
    for (auto _ : state) {
        std::string message;
        if (!platform::convert_audio_to_ogg(input, output, limits, message)) {
            state.SkipWithError(message.c_str());
            break;
        }
    }
    // kIsRate divides the seconds of audio converted by the elapsed time: at 0.25 s for each
    // conversion, 10 / 0.25 gives 40.
    state.counters["x_real_time"]
        = benchmark::Counter(SECONDS * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
