// Plugins by plugin id.
#include "publish/package/build_plugin.h"

#include "publish/package/xsl_plugin.h"

namespace quil {

namespace {

BuildPluginHook g_hook = nullptr;

} // namespace

void set_build_plugin_hook(BuildPluginHook hook)
{
    g_hook = hook;
}

std::unique_ptr<BuildPlugin> create_build_plugin(const String& plugin_id)
{
    if (g_hook)
        if (std::unique_ptr<BuildPlugin> plugin = g_hook(plugin_id))
            return plugin;
    if (plugin_id.starts_with_text_nocase(u"cmd:"))
        return std::make_unique<NullPlugin>();
    if (plugin_id.equals_text_nocase(u"apply-xsl"))
        return std::make_unique<XslPlugin>();
    // "toc" and "audio-convert" join this table with their plugins; until
    // then they are unknown like any other id.
    return nullptr;
}

} // namespace quil
