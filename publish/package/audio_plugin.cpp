// The audio conversion plugin: the files a step declares, its weight for the
// progress display, and the conversion through the media platform.
#include "publish/package/audio_plugin.h"

#include <string>

#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "platform/media/audio_convert.h"
#include "publish/package/package_document.h"
#include "publish/package/package_text.h"

namespace quil {

namespace {

// A missing attribute comes back as an empty string, so callers cannot tell it from one that is
// present but empty.
String step_attribute(const BuildStep& step, const char16_t* name)
{
    String value;
    if (!step.step_document->get_attribute(uint32_t(step.step_element), String(name), value, false))
        return String();
    return value;
}

} // namespace

void AudioConvertPlugin::output_path(const BuildStep& step, String& input, String& output) const
{
    // Decoding comes before the extension is replaced, so both names are real file names:
    // "my%20song.wav" gives "my song.wav" and "my song.ogg". Both are still relative to the
    // package here.
    input = percent_decoded(step_attribute(step, u"href"));
    input.to_utf16();
    output = string_of(without_extension(utf16_of(input)) + u".ogg");
}

bool AudioConvertPlugin::check(BuildStep& step, ChunkArray<BuildFileEntry>& files)
{
    String input, output;
    output_path(step, input, output);
    String id = step_attribute(step, u"id");
    // Tested before anything is appended. An empty href would otherwise turn into a product named
    // just ".ogg".
    if (input.is_empty() || id.is_empty())
        return false;
    // Both entries carry the item's id. The dependency also has a path, and order_steps matches it
    // by that, so only the product claims the id.
    BuildFileEntry dependency;
    dependency.kind = BUILD_FILE_DEPENDENCY;
    dependency.path = input;
    dependency.id = id;
    if (files.append(dependency) < 0)
        return false;
    BuildFileEntry product;
    product.kind = BUILD_FILE_PRODUCT;
    product.path = output;
    product.id = id;
    product.media_type = String(u"audio/x-ogg");
    return files.append(product) >= 0;
}

void AudioConvertPlugin::prepare(BuildStep& step)
{
    String input, output;
    output_path(step, input, output);
    if (!m_reporter)
        return;
    // The input's size serves as both the total and the weight, so a larger file takes a larger
    // share of the progress display. A file that cannot be found weighs 0 here, and the failure is
    // left to run.
    uint32_t size = 0;
    if (!resolve_against(input, step.package_path) || !get_file_size(input, size))
        size = 0;
    m_reporter->set_work(this, step, size, size);
}

bool AudioConvertPlugin::run(BuildStep& step)
{
    String input, output;
    output_path(step, input, output);
    if (!resolve_against(input, step.package_path) || !resolve_against(output, step.package_path))
        return false;
    AudioOutputSettings settings;
    // Without an owner or a package the settings keep their defaults.
    if (step.owner && step.owner->package())
        step.owner->package()->read_output_settings(nullptr, nullptr, nullptr, &settings);
    platform::AudioLimits limits;
    limits.max_channels = settings.max_channels;
    limits.max_frequency = settings.max_frequency;
    limits.max_bit_rate = settings.max_bit_rate;
    limits.ogg_pass_through = settings.ogg_pass_through != 0;
    if (m_reporter)
        m_reporter->report(this, &step, REPORT_INFORMATION, build_file_message(input, 1));
    std::string message;
    // The error report also sets the failure flag of a BuildProcess acting as reporter, which
    // fails the step independently of the returned false.
    if (!platform::convert_audio_to_ogg(
            path_to_utf8(input), path_to_utf8(output), limits, message)) {
        // A product from an earlier build would pass for this one's.
        (void)delete_path(output);
        if (m_reporter)
            m_reporter->report(this, &step, REPORT_ERROR,
                string_of(utf16_of(input) + u": " + utf16_from_utf8(message)));
        return false;
    }
    if (m_reporter)
        m_reporter->report(this, &step, REPORT_INFORMATION, build_file_message(output, 3));
    return true;
}

} // namespace quil
