// Plugins by plugin id.
#include "publish/package/build_plugin.h"

#include "core/text/text_boundary.h"
#include "publish/package/audio_plugin.h"
#include "publish/package/toc_plugin.h"
#include "publish/package/xsl_plugin.h"

namespace quil {

namespace {

BuildPluginHook g_hook = nullptr;

} // namespace

String build_file_message(const String& path, int32_t which)
{
    std::u16string text = which == 1 ? u"Loading file: %1"
        : which == 2                 ? u"Saving file: %1"
        : which == 3                 ? u"Saved file: %1"
                                     : u"Loaded file: %1";
    // Each of the four texts contains "%1", so find succeeds. Only that one is replaced, and a
    // "%1" within the path itself stays as it is.
    text.replace(text.find(u"%1"), 2, utf16_of(path));
    return string_of(text);
}

void set_build_plugin_hook(BuildPluginHook hook)
{
    g_hook = hook;
}

std::unique_ptr<BuildPlugin> create_build_plugin(const String& plugin_id)
{
    if (g_hook)
        if (std::unique_ptr<BuildPlugin> plugin = g_hook(plugin_id))
            return plugin;
    // Such an id gets a plugin whose check fails, so collect_files lists the item as a plain file.
    // A null plugin, as for an unknown id, makes the loading of the package fail instead.
    if (plugin_id.starts_with_text_nocase(u"cmd:"))
        return std::make_unique<NullPlugin>();
    if (plugin_id.equals_text_nocase(u"apply-xsl"))
        return std::make_unique<XslPlugin>();
    if (plugin_id.equals_text_nocase(u"toc"))
        return std::make_unique<XmlMakeTocPlugin>();
    if (plugin_id.equals_text_nocase(u"audio-convert"))
        return std::make_unique<AudioConvertPlugin>();
    return nullptr;
}

} // namespace quil
