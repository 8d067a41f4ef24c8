// Killing a process part-way through a save and checking what it left.
#include "testsupport/platform/save_kill_check.h"

#include "platform/sys/save_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace quil::save_check {

namespace {

namespace fs = std::filesystem;
using platform::SaveStep;

// Read in one piece: files of a megabyte are read several times a round.
std::string read_file(const fs::path& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return {};
    std::string bytes(size, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), std::streamsize(size));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// The steps of a save as letters: W write, F flush, R rename, D folder
// flush (after the rename).
std::string g_trace;
void trace_step(SaveStep step)
{
    static const char letters[] = "WFRD";
    g_trace += letters[int(step)];
}

// In a child: the process stops itself at the chosen step.
int g_kill_at = 0;
int g_seen = 0;
void kill_at_step(SaveStep)
{
    if (++g_seen == g_kill_at)
        ::kill(::getpid(), SIGKILL);
}

// One in-process save, traced and timed.
struct Traced {
    bool ok = false;
    std::string steps;
    int64_t microseconds = 0;
};

Traced traced_save(const SavedKind& kind, const std::string& folder, int version)
{
    g_trace.clear();
    platform::set_save_step_hook(trace_step);
    auto start = std::chrono::steady_clock::now();
    Traced t;
    t.ok = kind.save(folder, version);
    t.microseconds = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start)
                         .count();
    platform::set_save_step_hook(nullptr);
    t.steps = g_trace;
    return t;
}

enum class Outcome { FINISHED, KILLED, FAILED };

// Saves a version in a child process, which stops itself at kill_step (when
// above 0) or is killed delay microseconds after it starts the save (when
// delay is not negative).
Outcome save_in_child(
    const SavedKind& kind, const std::string& folder, int version, int kill_step, int64_t delay)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return Outcome::FAILED;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return Outcome::FAILED;
    }
    if (pid == 0) {
        ::close(channel[0]);
        if (kill_step > 0) {
            g_kill_at = kill_step;
            g_seen = 0;
            platform::set_save_step_hook(kill_at_step);
        }
        char started = 'S';
        bool ok = ::write(channel[1], &started, 1) == 1 && kind.save(folder, version);
        ::_exit(ok ? 0 : 1);
    }
    ::close(channel[1]);
    char started = 0;
    ssize_t got = ::read(channel[0], &started, 1);
    ::close(channel[0]);
    if (got == 1 && delay >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return Outcome::KILLED;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::FINISHED : Outcome::FAILED;
}

size_t temporaries_in(const fs::path& folder)
{
    return platform::save_temporaries(folder.string()).size();
}

} // namespace

KillReport check_saves_survive_kills(const SavedKind& kind, int rounds, uint32_t seed)
{
    static int scratch_serial = 0;
    const fs::path scratch = fs::temp_directory_path()
        / ("quil-savekill-" + std::to_string(::getpid()) + "-" + std::to_string(++scratch_serial));
    fs::remove_all(scratch);
    // The work folder takes the kills; each version is first saved into the
    // reference folder in this process, which gives its bytes and the steps
    // of its save.
    const fs::path work = scratch / "work";
    const fs::path reference = scratch / "reference";
    fs::create_directories(work);
    fs::create_directories(reference);
    const fs::path target = work / kind.file;
    const fs::path target_folder = target.parent_path();
    const fs::path reference_folder = (reference / kind.file).parent_path();

    KillReport report;
    std::mt19937 random(seed);
    auto finish = [&] {
        platform::set_save_step_hook(nullptr);
        std::error_code ec;
        fs::remove_all(scratch, ec);
        return report;
    };

    EXPECT_TRUE(kind.save(work.string(), 0));
    EXPECT_TRUE(kind.save(reference.string(), 0));
    std::string old_bytes = read_file(reference / kind.file);
    EXPECT_EQ(read_file(target), old_bytes) << "version 0";
    for (int round = 1; round <= rounds && !::testing::Test::HasFailure(); ++round) {
        Traced t = traced_save(kind, reference.string(), round);
        const std::string new_bytes = read_file(reference / kind.file);
        if (!t.ok || t.steps.find('R') == std::string::npos || new_bytes == old_bytes) {
            ADD_FAILURE() << "version " << round << " saves no new file (steps " << t.steps << ")";
            return finish();
        }
        report.steps = int(t.steps.size());
        const bool at_step = round % 2 == 1;
        int kill_step = 0;
        int64_t delay = -1;
        if (at_step)
            kill_step = std::uniform_int_distribution<int>(1, int(t.steps.size()))(random);
        else
            delay = std::uniform_int_distribution<int64_t>(0, t.microseconds + t.microseconds / 4)(
                random);

        Outcome outcome = save_in_child(kind, work.string(), round, kill_step, delay);
        const std::string now = read_file(target);
        const bool is_old = now == old_bytes;
        const bool is_new = now == new_bytes;
        const size_t left = temporaries_in(target_folder);
        SCOPED_TRACE("round " + std::to_string(round)
            + (at_step ? ", killed at step " + std::to_string(kill_step) + " of " + t.steps
                       : ", killed after " + std::to_string(delay) + " us"));
        EXPECT_NE(outcome, Outcome::FAILED);
        EXPECT_TRUE(is_old || is_new) << "half a file: " << now.size() << " bytes, old "
                                      << old_bytes.size() << ", new " << new_bytes.size();
        if (at_step) {
            // Killed before the rename: the old file and the temporary;
            // after it: the new file and nothing else.
            const bool renamed = t.steps.find('D') < size_t(kill_step);
            EXPECT_EQ(outcome, Outcome::KILLED);
            EXPECT_EQ(is_new, renamed);
            EXPECT_EQ(left, t.steps[size_t(kill_step) - 1] == 'D' ? 0u : 1u);
            ++report.killed_at_step;
        } else {
            // Each save removes the temporaries that killed ones left.
            EXPECT_LE(left, 1u);
            if (outcome == Outcome::FINISHED) {
                EXPECT_TRUE(is_new);
                EXPECT_EQ(left, 0u);
            } else {
                ++report.killed_in_time;
            }
        }
        if (is_new)
            ++report.got_new;
        else
            ++report.kept_old;
        old_bytes = now;
    }
    // One more save in this process clears whatever the last kill left.
    EXPECT_TRUE(kind.save(work.string(), rounds + 1));
    EXPECT_TRUE(kind.save(reference.string(), rounds + 1));
    EXPECT_EQ(read_file(target), read_file(reference / kind.file));
    EXPECT_EQ(temporaries_in(target_folder), 0u);
    EXPECT_EQ(temporaries_in(reference_folder), 0u);
    return finish();
}

} // namespace quil::save_check
