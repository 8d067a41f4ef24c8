// Link fixups, the record packer and the interaction import at book sizes:
// 200,000 links over a 50 MB text stream resolved and patched; 10,000
// sections sharing 1,000 distinct frame trees packed into frame records;
// 10,000 specialities of three classes each and 20,000 interactions loaded
// from their files into the interaction indexes.
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "publish/compiler/record_packer.h"
#include "publish/publisher/publisher.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quil;

// Times three stages of book building on generated input, each checked as it goes: a step that
// fails ends the program through set_up_failed, so no figure comes from half-done work. The link
// benchmark fills one Publisher before the loop and then resolves and patches it repeatedly. The
// packing benchmark copies its frame trees with the clock stopped, because adding a section takes
// the tree it is given. The import benchmark writes its XML files once and loads them into a new
// Publisher in each iteration.
[[noreturn]] void set_up_failed(const char* what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

// Targets and references both build their URLs here, so a link and its document agree letter for
// letter.
String doc_url(uint32_t n)
{
    return path_from_utf8("/books/atlas/text/chapter" + std::to_string(n) + ".html");
}

std::u16string anchor_name(uint32_t n)
{
    std::string s = "note-" + std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// 400 documents of 50 anchors each in a 50 MB text; 200,000 links among
// them, a few to anchors that are not there.
void BM_ResolveAndPatchLinks(benchmark::State& state)
{
    constexpr uint32_t DOCUMENTS = 400, ANCHORS = 50, LINKS = 200000;
    constexpr uint32_t TEXT = 50u << 20;
    Publisher p;
    p.reset();
    p.add_main_part();
    std::mt19937 random(61);
    const std::string placeholder = "<a filepos=XXXXXXXXXX >";
    std::string chunk(1 << 20, 'w');
    for (size_t i = 64; i < chunk.size(); i += 80)
        chunk[i] = ' ';
    std::vector<uint32_t> places;
    // Rounds down to 262 bytes, which is more than the 23 of a placeholder, so neighbours never
    // overlap. The rounding also yields about a hundred places too many, and the resize below cuts
    // them to LINKS.
    uint32_t link_every = TEXT / LINKS;
    for (uint32_t at = 0; at + placeholder.size() < TEXT; at += link_every)
        places.push_back(at);
    places.resize(LINKS);
    // The filler goes in first, as 50 writes of 1 MB; the placeholders then overwrite parts of it,
    // leaving the length of the stream as it was.
    for (uint32_t written = 0; written < TEXT; written += uint32_t(chunk.size()))
        if (p.text_stream().write(chunk.data(), uint32_t(chunk.size())) != chunk.size())
            set_up_failed("text");
    for (uint32_t at : places) {
        if (p.text_stream().seek(at, 0) != at
            || p.text_stream().write(placeholder.data(), uint32_t(placeholder.size()))
                != placeholder.size())
            set_up_failed("placeholder");
    }
    for (uint32_t d = 0; d < DOCUMENTS; ++d) {
        // Runs to ANCHORS inclusive: 0 stands for the document itself, with an empty anchor, and 1
        // to 50 are the named ones, so each document adds 51 targets.
        for (uint32_t a = 0; a <= ANCHORS; ++a) {
            LinkFixup t;
            t.url = doc_url(d);
            // The factor 100 keeps names distinct between documents, as the anchor number stays
            // below it: anchor 7 of document 3 is note-307.
            t.anchor = a == 0 ? String(u"") : String(anchor_name(d * 100 + a).c_str());
            // The product needs 64 bits, since document 399 times TEXT is far past 32. Documents
            // start 131,072 bytes apart and anchors reach at most 50,000 into one, so targets stay
            // within their own document: document 3, anchor 7 lies at 393,216 + 7,000 = 400,216.
            t.position = int32_t(uint64_t(d) * TEXT / DOCUMENTS + a * 1000);
            if (p.add_link_target(t) < 0)
                set_up_failed("target");
        }
    }
    for (uint32_t i = 0; i < LINKS; ++i) {
        LinkReference r;
        uint32_t d = random() % DOCUMENTS;
        // One of 52 values: 0 links to the document, 1 to 50 to an anchor that exists, and 51 to a
        // name that was never added, so about one link in 52 has no target.
        uint32_t a = random() % (ANCHORS + 2); // ANCHORS + 1: missing
        r.url = doc_url(d);
        r.anchor = a == 0 ? String(u"") : String(anchor_name(d * 100 + a).c_str());
        r.position = int32_t(places[i] + 12);
        if (p.add_link_reference(r) < 0)
            set_up_failed("reference");
    }
    // The text was written straight to the stream, so the end of the main part is set by hand.
    p.parts()[0].end = int32_t(TEXT);
    if (!p.append_frame_stream())
        set_up_failed("frame stream");
    for (auto _ : state) {
        p.resolve_links();
        if (!p.patch_links(p.text_stream()))
            set_up_failed("patch");
    }
    state.counters["links"] = LINKS;
}
BENCHMARK(BM_ResolveAndPatchLinks)->Unit(benchmark::kMillisecond)->Iterations(5);

// A node without children that shows one frame part. The name is given in UTF-8, the code page the
// packer is also set to.
FrameTreeNode bench_leaf(int32_t part, const std::string& name, int32_t side)
{
    FrameTreeNode n;
    n.kind = 1;
    n.side = side;
    n.depth = 1;
    n.flags = 0x100;
    n.part_index = part;
    n.name.assign(name.data(), uint32_t(name.size()), CODEPAGE_UTF8);
    return n;
}

// 10,000 sections, each with one of 1,000 distinct trees (a frame or two
// beside the main text, some nested), over 300 frame parts.
void BM_PackSections(benchmark::State& state)
{
    constexpr uint32_t SECTIONS = 10000, TREES = 1000, PARTS = 300;
    std::vector<FrameTreeNode> trees;
    for (uint32_t t = 0; t < TREES; ++t) {
        FrameTreeNode root;
        root.kind = 3;
        root.flags = 6;
        (void)root.insert_child(
            bench_leaf(int32_t(1 + t % (PARTS - 1)), "menu" + std::to_string(t % 37), 1), -1);
        FrameTreeNode main;
        main.kind = 3;
        main.side = 1;
        main.flags = 6;
        main.part_index = 0;
        // Every third tree puts the main text one level deeper, beside a "notes" frame, so the
        // packer meets both flat and nested trees.
        if (t % 3 == 0) {
            FrameTreeNode nested;
            nested.kind = 3;
            nested.side = 1;
            nested.depth = 2;
            nested.flags = 6;
            (void)nested.insert_child(main, -1);
            (void)nested.insert_child(
                bench_leaf(int32_t(1 + (t * 7) % (PARTS - 1)), "notes", 3), -1);
            (void)root.insert_child(nested, -1);
        } else {
            (void)root.insert_child(main, -1);
        }
        trees.push_back(std::move(root));
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<FrameTreeNode> copies;
        copies.reserve(SECTIONS);
        // 7919 has no factor in common with 1000, so each run of 1000 sections uses every tree
        // once, in scattered order: sections 0, 1 and 2 take trees 0, 919 and 838.
        for (uint32_t s = 0; s < SECTIONS; ++s)
            copies.push_back(trees[(s * 7919) % TREES]);
        auto db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        state.ResumeTiming();
        RecordPacker packer;
        packer.set_code_page(CODEPAGE_UTF8);
        packer.set_body_length(5000000);
        // The frame parts follow the body, 1000 bytes each: part 1 covers 5,000,000 to 5,001,000,
        // and part 299 ends at 5,299,000, exactly the text length set here.
        packer.set_text_length(5000000 + 1000 * (PARTS - 1));
        for (uint32_t part = 0; part < PARTS; ++part)
            (void)packer.set_part(int32_t(part), part ? int32_t(5000000 + 1000 * (part - 1)) : 0,
                part ? int32_t(5000000 + 1000 * part) : 5000000);
        // Sections start 500 bytes apart, so the last one, at 4,999,500, still lies inside the
        // body.
        for (uint32_t s = 0; s < SECTIONS; ++s)
            if (!packer.add_section_moved(copies[s], s * 500))
                set_up_failed("section");
        PackerResult r;
        if (!packer.write(*db, 0, r))
            set_up_failed("write");
        benchmark::DoNotOptimize(r.fcis_count);
        state.counters["FCIS"] = r.fcis_count;
        state.counters["FLIS"] = r.flis_count;
    }
}
BENCHMARK(BM_PackSections)->Unit(benchmark::kMillisecond)->Iterations(10);

// The interaction files of a large formulary.
struct Formulary {
    // The random suffix keeps runs at the same time out of each other's folder, which the
    // destructor deletes whole.
    std::filesystem::path folder = std::filesystem::temp_directory_path()
        / ("quil-bench-interactions-" + std::to_string(std::random_device()()));
    Formulary()
    {
        constexpr uint32_t SPECIALITIES = 10000, CLASSES = 1500, INTERACTIONS = 20000;
        std::filesystem::create_directories(folder);
        std::mt19937 random(104);
        // Both files take their class names from here, so the classes of an interaction match
        // those of the specialities by text.
        auto class_name = [](uint32_t c) { return "therapeutic class " + std::to_string(c); };
        std::string defs = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Specialites>\n";
        for (uint32_t k = 0; k < SPECIALITIES; ++k) {
            defs += "<id_Specialite><Name>Speciality " + std::to_string(k) + " 50 mg</Name>";
            for (int c = 0; c < 3; ++c)
                defs += "<ClassName>" + class_name(random() % CLASSES) + "</ClassName>";
            defs += "</id_Specialite>\n";
        }
        std::ofstream(folder / "definitions.xml") << defs << "</Specialites>\n";
        std::string pairs = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<interactions>\n";
        for (uint32_t i = 0; i < INTERACTIONS; ++i)
            pairs += "<interaction><class1>" + class_name(random() % CLASSES) + "</class1><class2>"
                + class_name(random() % CLASSES) + "</class2><desc>Description "
                + std::to_string(i % 4000)
                + ": monitor the patient and adjust the dose.</desc></interaction>\n";
        std::ofstream(folder / "interactions.xml") << pairs << "</interactions>\n";
    }
    ~Formulary() { std::filesystem::remove_all(folder); }
    String path(const char* name) const { return path_from_utf8((folder / name).string()); }
};

void BM_ImportInteractions(benchmark::State& state)
{
    Formulary f;
    for (auto _ : state) {
        // A new Publisher for each iteration, so that every load starts with empty indexes; the
        // index builder has to exist before the load fills it.
        Publisher p;
        p.reset();
        if (!p.create_index_builder(CODEPAGE_UTF8, 9, String(u""), String(u"")))
            set_up_failed("index builder");
        if (!p.load_interaction_database(f.path("definitions.xml"), String(u""), 0,
                f.path("interactions.xml"), String(u""), 0))
            set_up_failed("load");
        benchmark::DoNotOptimize(p.index_builder()->interaction_class_index()->entry_count());
    }
}
BENCHMARK(BM_ImportInteractions)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
