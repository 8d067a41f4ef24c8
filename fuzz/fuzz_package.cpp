// Fuzz target: arbitrary bytes as a package file, loaded as a package and
// as a project package, with every reader run over what loaded: the media
// items, the spine walk and its check, metadata, the guide, the output
// settings, the publisher's lists, the item types with their field walks and
// every step's table-of-contents levels; then the file's language. Nothing
// may crash, hang or allocate without bound.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_memory_file.h"
#include "publish/package/item_type_document.h"
#include "publish/package/language_detector.h"
#include "publish/package/package_document.h"

namespace {

using namespace quil;

struct Sink : ItemFieldSink {
    bool put_field(const String&, const String&, const String&) override { return true; }
    bool begin_group_instance(const String&) override { return true; }
};

// Answers every field, so groups repeat as long as they ask for values:
// the walk must still end.
struct Source : ItemFieldSource {
    uint32_t left = 64;
    bool get_field(const String&, String& value, const String&) override
    {
        value = String(u"v");
        return left-- > 0;
    }
};

void read_package(PackageDocument& doc)
{
    String id, href, media, idref, name, value, title, type, onclick;
    uint32_t media_items = doc.list_media_items();
    for (int32_t i = 0; doc.get_manifest_item(i, id, href, media); ++i)
        if (uint32_t(i) > media_items + 1)
            std::abort();
    int32_t cursor = 0;
    for (uint32_t guard = 0; doc.next_spine_item(cursor, href, media, &idref); ++guard)
        if (guard > doc.node_count())
            std::abort();
    (void)doc.verify_spine();
    for (uint32_t i = 0; i < doc.dc_field_count(); ++i)
        (void)doc.get_dc_field(i, name, value);
    (void)doc.get_metadata_value(String(u"dc:Title"), value);
    (void)doc.get_metadata_value(String(u"DatabaseName"), value);
    for (uint32_t i = 0; i < doc.reference_count(); ++i)
        (void)doc.get_reference(i, title, href, type, onclick);
    bool binary, keep;
    int32_t kind;
    AudioOutputSettings audio;
    doc.read_output_settings(&binary, &keep, &kind, &audio);
    (void)doc.output_code_page();
    PackageItemList children;
    doc.collect_special_children(children, false);
    StringArray list, types;
    doc.collect_asp_items(list);
    (void)doc.collect_resource_items(list, types);
    ChunkArray<AudioTrack> tracks;
    (void)doc.collect_audio_tracks(tracks);
    (void)doc.add_manifest_item(String(u""), String(u"a b.html"), String(u"text/html"));
    String out;
    doc.save_to_string(out, 7, doc.package_code_page(), String());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static quil::fuzz::MemoryFile file("package");
    std::string path = file.hold(data, size);
    if (path.empty())
        return 0;
    String p(path.c_str(), CODEPAGE_UTF8);
    p.select_all();
    {
        PackageDocument doc;
        if (doc.load(p))
            read_package(doc);
    }
    ItemTypeDocument doc;
    if (doc.load(p)) {
        read_package(doc);
        ChunkArray<ItemTypeRecord> records;
        (void)doc.load_item_types(records);
        for (uint32_t i = 0; i < records.count(); ++i) {
            MarkupDocument item;
            uint32_t root = item.add_element(0, String(u"item"), NO_POSITION, NO_POSITION, false);
            Source source;
            Sink sink;
            (void)doc.import_item(records[i], int32_t(root), item, &source);
            (void)doc.export_item(records[i], int32_t(root), item, sink);
            (void)doc.referenced_file_size(p, records[i].definition_node, int32_t(root), item);
        }
        for (uint32_t n = 1; n < doc.node_count(); ++n) {
            ChunkArray<TocLevel> levels;
            (void)read_toc_levels(doc, int32_t(n), levels);
            if (levels.count() > doc.node_count())
                std::abort();
        }
    }
    (void)LanguageDetector::detect_file_language(p);
    return 0;
}
