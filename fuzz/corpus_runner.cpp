// Runs a fuzz entry point over every file of a seed corpus folder, so that
// the regression cases found by fuzzing run with the ordinary tests. One
// program holds every entry point of the build; the first argument names the
// target. A corpus that is missing, empty or unreadable fails the run, as
// does an entry point that returns anything but 0 (ran) or -1 (kept out of
// the corpus).
#include "fuzz/fuzz_entries.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The files of a corpus argument (a folder, searched recursively, or one
// file) in a fixed order; false when the argument names neither.
bool corpus_files(const fs::path& root, std::vector<fs::path>& out)
{
    std::error_code ec;
    if (fs::is_regular_file(root, ec)) {
        out.push_back(root);
        return true;
    }
    if (!fs::is_directory(root, ec))
        return false;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return !ec;
}

const FuzzEntry* entry_named(const char* name)
{
    for (size_t i = 0; i < FUZZ_ENTRY_COUNT; ++i)
        if (std::strcmp(FUZZ_ENTRIES[i].name, name) == 0)
            return &FUZZ_ENTRIES[i];
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <fuzz target> <corpus folder or file>...\n", argv[0]);
        return 2;
    }
    const FuzzEntry* entry = entry_named(argv[1]);
    if (!entry) {
        std::fprintf(stderr, "%s: no such fuzz target in this program\n", argv[1]);
        return 2;
    }
    int ran = 0, kept_out = 0, failed = 0;
    for (int i = 2; i < argc; ++i) {
        std::vector<fs::path> paths;
        if (!corpus_files(argv[i], paths)) {
            std::fprintf(stderr, "%s: no corpus folder or file there\n", argv[i]);
            ++failed;
            continue;
        }
        if (paths.empty()) {
            std::fprintf(stderr, "%s: the corpus holds no files\n", argv[i]);
            ++failed;
            continue;
        }
        for (const fs::path& p : paths) {
            std::ifstream in(p, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            if (!in.is_open() || in.bad()) {
                std::fprintf(stderr, "%s: cannot be read\n", p.c_str());
                ++failed;
                continue;
            }
            // libFuzzer hands over a valid pointer even for an empty input.
            static const uint8_t none = 0;
            const int result = entry->run(bytes.empty() ? &none : bytes.data(), bytes.size());
            ++ran;
            if (result == -1) {
                ++kept_out;
            } else if (result != 0) {
                std::fprintf(stderr, "%s: the entry point returned %d\n", p.c_str(), result);
                ++failed;
            }
        }
    }
    std::printf("%d inputs run (%d kept out of the corpus), %d failed\n", ran, kept_out, failed);
    return failed ? 1 : 0;
}
