// The conduit's side of the plan for the outside check, a process of its
// own built from the same sources: opens the plan, walks the entries of one
// handheld, removes every copy and delete entry it met (as the conduit does
// with those it attempted) and saves. Prints each entry it met.
//
//   sync_plan_peer <plan> <pid>
// Exit status: 0 done, 3 the plan is held by another, 4 the save failed.
#include "core/files/path_text.h"
#include "devices/syncplan/sync_queue_file.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    using namespace quil;
    if (argc != 3)
        return 2;
    SyncQueueFile plan(path_from_utf8(argv[1]));
    if (!plan.open())
        return 3;
    const String pid = path_from_utf8(argv[2]);
    std::printf(
        "location %d news %d\n", plan.ebook_location_of(pid), plan.sync_enews_of(pid) ? 1 : 0);
    std::vector<SyncQueueEntry> attempted;
    auto it = plan.create_iterator();
    for (SyncQueueEntry* e = it->first(pid); e; e = it->next(pid)) {
        std::printf("%s %s|%s\n", path_to_utf8(sync_action_text(e->action)).c_str(),
            path_to_utf8(e->path).c_str(), path_to_utf8(e->pdb_name).c_str());
        if (e->action != SyncAction::sync)
            attempted.push_back(*e);
    }
    it.reset();
    for (const SyncQueueEntry& e : attempted)
        plan.remove_file(e, pid);
    return plan.save_and_close() ? 0 : 4;
}
