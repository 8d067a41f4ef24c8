// The check of the test build's leak suppressions, run by leak_check.cmake
// in each of its ways under the suppressions every test program runs with:
//   kept          GStreamer started and GLib's quark table grown past its
//                 first block, which GLib drops on purpose: ends clean.
//   ours          a block our own code allocates and loses: reported.
//   ours-in-loop  the same block lost in a callback the GLib main loop
//                 runs (as GTK events are): reported too.
#include <gst/gst.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void* volatile g_sink = nullptr;

// Out of line, so that the report names it.
[[gnu::noinline]] void leak_on_purpose()
{
    g_sink = new char[100];
    g_sink = nullptr;
}

gboolean leak_in_loop(gpointer loop)
{
    leak_on_purpose();
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    const char* way = argc > 1 ? argv[1] : "";
    if (std::strcmp(way, "kept") == 0) {
        if (!gst_init_check(nullptr, nullptr, nullptr)) {
            std::fprintf(stderr, "GStreamer did not start\n");
            return 2;
        }
        // GLib's first quark block holds 2048 quarks; these grow it.
        for (int i = 0; i < 4096; ++i)
            g_quark_from_string(("quillstone-leak-check-" + std::to_string(i)).c_str());
        return 0;
    }
    if (std::strcmp(way, "ours") == 0) {
        leak_on_purpose();
        return 0;
    }
    if (std::strcmp(way, "ours-in-loop") == 0) {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_idle_add(leak_in_loop, loop);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        return 0;
    }
    std::fprintf(stderr, "usage: %s kept|ours|ours-in-loop\n", argv[0]);
    return 2;
}
