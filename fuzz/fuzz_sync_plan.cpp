// Fuzz target: the input is taken as the text of a sync plan. It is opened,
// walked for every handheld and for one named by the input, read for the
// handheld settings, changed as the reader and the conduit change it, saved
// and opened again; the saved plan must always read back with its root.
#include "core/files/path_text.h"
#include "devices/syncplan/sync_queue_file.h"
#include "fuzz/fuzz_scratch.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quil;

std::filesystem::path sync_plan_scratch()
{
    static const fuzz::ScratchFolder folder("quil-fuzz-sync-plan");
    return folder.path();
}

size_t walk_plan(SyncQueueFile& plan, const String& pid)
{
    size_t n = 0;
    auto it = plan.create_iterator();
    for (SyncQueueEntry* e = it->first(pid); e && n < 1000000; e = it->next(pid))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = sync_plan_scratch() / "sync.xml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    // A handheld named by the input's first bytes.
    const std::string named(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
    const String pid = path_from_utf8(named);
    {
        SyncQueueFile plan(path_from_utf8(file.string()));
        if (!plan.open())
            return 0;
        if (plan.find_root() < 0)
            std::abort();
        (void)walk_plan(plan, String(u""));
        (void)walk_plan(plan, pid);
        const int32_t location = plan.ebook_location_of(pid);
        if (location < 0 || location > 2)
            std::abort();
        (void)plan.sync_enews_of(pid);
        SyncQueueEntry entry;
        entry.path = path_from_utf8("/books/" + named);
        entry.pdb_name = pid;
        plan.add_file(entry, pid);
        plan.add_file(entry, pid);
        plan.set_device(pid, 1, true);
        plan.remove_file(entry, pid);
        (void)plan.remove_device(pid);
        plan.set_device(pid, 2, false);
        (void)plan.save_and_close();
    }
    SyncQueueFile again(path_from_utf8(file.string()));
    if (!again.open() || again.find_root() < 0)
        std::abort();
    (void)walk_plan(again, pid);
    (void)again.remove_all_devices();
    (void)again.save_and_close();
    return 0;
}
