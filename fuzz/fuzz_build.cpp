// Fuzz target: arbitrary bytes as a package file whose build is loaded,
// collected and ordered: process chains and descriptions, patterns, step
// documents, the file table and the waves, with a plugin that declares the
// files its step elements name and writes nothing. Every step document is
// built again as a run would build it. Nothing may crash, hang or recurse
// without bound.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_memory_file.h"
#include "publish/package/build_process.h"
#include "publish/package/package_document.h"
#include "publish/package/tests/declaring_plugin.h"

namespace {

using namespace quil;

std::unique_ptr<BuildPlugin> plugins(const String&)
{
    return std::make_unique<test::DeclaringPlugin>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static quil::fuzz::MemoryFile file("build");
    std::string path = file.hold(data, size);
    if (path.empty())
        return 0;
    set_build_plugin_hook(plugins);
    String p(path.c_str(), CODEPAGE_UTF8);
    p.select_all();
    PackageDocument doc;
    BuildProcess build;
    if (doc.load(p) && build.load(doc, PackagePathSet(), p) && build.collect_files()) {
        for (const BuildProcess::StepRef& step : build.steps()) {
            MarkupDocument steps;
            (void)build.build_step_document(step.item_element, steps, true);
            (void)build.is_out_of_date(step.item_element, step.step_element);
        }
        String id, found, media;
        for (uint32_t i = 0; build.product_at(i, id, found, media); ++i)
            if (i > build.files().count())
                std::abort();
    }
    set_build_plugin_hook(nullptr);
    return 0;
}
