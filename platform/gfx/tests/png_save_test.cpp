// Saving surfaces as PNG files: a failed save leaves the file of before,
// and a save killed part-way leaves the old picture or the new one, whole.
#include "platform/gfx/png_io.h"
#include "platform/sys/save_file.h"
#include "testsupport/platform/save_kill_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace quil::platform {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Noise compresses badly, so the file stays large.
Surface noise(int32_t width, int32_t height, uint32_t seed)
{
    Surface s(width, height);
    uint32_t x = seed * 2654435761u + 1;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t i = 0; i < width; ++i) {
            x = x * 1664525u + 1013904223u;
            s.row(y)[i] = 0xFF000000u | (x >> 8);
        }
    return s;
}

TEST(PngSave, AFailedSaveLeavesTheFileOfBefore)
{
    const fs::path dir = fs::temp_directory_path() / ("quil-png-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "in the way" / "inside");
    const fs::path target = dir / "keep.png";
    ASSERT_TRUE(save_png(noise(20, 10, 1), target.string()));
    const std::string before = read_file(target);
    ASSERT_GT(before.size(), 8u);

    EXPECT_FALSE(save_png(Surface(), target.string())); // nothing to save
    EXPECT_FALSE(save_png(noise(20, 10, 2), (dir / "none" / "x.png").string()));
    EXPECT_FALSE(save_png(noise(20, 10, 2), (dir / "in the way").string()));
    EXPECT_EQ(read_file(target), before);
    EXPECT_TRUE(save_temporaries(dir.string()).empty());
    fs::remove_all(dir);
}

TEST(PngSave, AKilledSaveLeavesTheOldPictureOrTheNew)
{
    save_check::SavedKind kind;
    kind.file = "picture.png";
    kind.save = [](const std::string& folder, int version) {
        return save_png(noise(400, 300, uint32_t(version)), folder + "/picture.png");
    };
    auto report = save_check::check_saves_survive_kills(kind, 12, 4242);
    EXPECT_EQ(report.killed_at_step, 6);
    EXPECT_GT(report.steps, 10);
}

} // namespace
} // namespace quil::platform
