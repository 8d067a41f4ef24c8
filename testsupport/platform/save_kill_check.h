// Killing a process part-way through a save, for the tests of every kind of
// file the program saves whole. A child process saves a new version of a
// file and is killed (SIGKILL) either at a chosen step of the save or after
// a chosen delay; afterwards the file must be the old version or the new
// one, byte for byte, and no more than the killed save's temporary may be
// left beside it. A later save removes that temporary.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quil::save_check {

// One kind of saved file. save writes version `version` of the file into
// folder (creating it there when missing) through the program's own save of
// that kind and says whether the save reported success. The bytes of each
// version must not depend on what the folder held before.
struct SavedKind {
    std::string file; // relative to the folder
    std::function<bool(const std::string& folder, int version)> save;
};

struct KillReport {
    int killed_at_step = 0; // children stopped at a step of the save
    int killed_in_time = 0; // children stopped after a delay
    int kept_old = 0; // kills that left the old version
    int got_new = 0; // rounds that left the new version
    int steps = 0; // steps of one save of the kind (writes, flush, rename, folder flush)
};

// Runs `rounds` children (every other one stopped at a step picked with the
// seed, the others after a delay within one save's time), checking the file
// after each, then saves once more in this process and checks that no
// temporary is left. Failures are reported to the running test. Works in a
// scratch folder of its own, removed at the end.
KillReport check_saves_survive_kills(const SavedKind& kind, int rounds, uint32_t seed);

} // namespace quil::save_check
