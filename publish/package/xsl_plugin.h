// The "apply-xsl" plugin: transforms an XML input (a file, or the step
// element itself) with a stylesheet (a file, markup embedded in the step, or
// both) and writes the result as the step's HTML or XML product. It tells
// the build which stylesheets a step reads, including every stylesheet they
// include or import, and notes whether every stylesheet file it used carries
// a valid checksum marker.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "platform/xml/xml_dom.h"
#include "publish/package/build_plugin.h"

namespace quil {

struct BuildFileEntry;

enum XslOutputKind : int32_t {
    XSL_OUTPUT_OPEN = -1,
    XSL_OUTPUT_HTML = 0,
    XSL_OUTPUT_XML = 1,
};

// The namespaces the base stylesheet binds to "qst" and "idx".
inline constexpr const char16_t* QST_NAMESPACE = u"http://quillstone.example/ns/qst";
inline constexpr const char16_t* IDX_NAMESPACE = u"http://quillstone.example/ns/idx";

// The constant a stylesheet's checksum marker is combined with (a setting;
// this is the product's value).
inline constexpr uint32_t DEFAULT_STYLESHEET_CHECKSUM_KEY = 0x51534B59;
void set_stylesheet_checksum_key(uint32_t key);
// The marker value that makes a stylesheet's bytes verified: the CRC-32 of
// the bytes with the marker's eight digits as zero bytes, XOR the key.
uint32_t stylesheet_marker_value(const std::string& bytes_with_zero_digits);
bool stylesheet_is_verified(const String& path);

// Every stylesheet a stylesheet includes or imports, directly or through
// others, each scanned once for the whole build.
class StylesheetIncludes {
public:
    bool scan(const String& path);
    bool list_from(uint32_t index, ChunkArray<BuildFileEntry>& list, bool skip_itself);
    bool list_dependencies(const String& path, ChunkArray<BuildFileEntry>& list, bool skip_itself);
    bool add_included(const String& path, ChunkArray<BuildFileEntry>& list, uint32_t flag);
    // A cycle met by the last list: the two files, empty when none.
    const std::u16string& cycle_from() const { return m_cycle_from; }
    const std::u16string& cycle_to() const { return m_cycle_to; }

private:
    struct Range {
        int32_t first = -1;
        int32_t end = -1;
    };
    std::vector<std::u16string> m_paths;
    std::unordered_map<std::u16string, uint32_t> m_index;
    std::vector<Range> m_ranges;
    std::vector<uint32_t> m_edges;
    std::vector<uint8_t> m_listing;
    std::u16string m_cycle_from, m_cycle_to;
};

class XslPlugin : public BuildPlugin {
public:
    bool init() override;
    bool release() override;
    bool check(BuildStep& step, ChunkArray<BuildFileEntry>& files) override;
    bool run(BuildStep& step) override;
    void set_reporter(BuildReporter* reporter) override
    {
        m_reporter = reporter ? reporter : &m_own_sink;
    }

    bool parse_step(BuildStep& step, String& input_path, String& input_idref,
        String& stylesheet_path, String& output_path, String& output_id, int32_t& output_kind);
    bool merge_embedded(BuildStep& step, const char16_t* element_name, XmlDocument& dom);
    void report_parse_error(BuildStep& step, XmlDocument& dom, const String& source_name);
    void log_com_error(BuildStep& step, XmlResult code, const String& path);
    void log_file(BuildStep& step, const String& path, int32_t which);
    static bool create_xml_dom(XmlDocument& dom);

    bool used_stylesheet_file() const { return m_used_stylesheet_file; }
    bool all_stylesheets_verified() const { return m_all_verified; }

private:
    XmlDocument m_stylesheet;
    NullBuildSink m_own_sink;
    BuildReporter* m_reporter = &m_own_sink;
    bool m_used_stylesheet_file = false;
    bool m_all_verified = true;
};

} // namespace quil
