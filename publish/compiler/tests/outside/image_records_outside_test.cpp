// Outside check of the image records: real pictures (the PNGs of libogg's
// documentation, JPEGs, GIFs, an animated GIF and BMPs made by ImageMagick)
// become records that the reader's palette-image decoder decodes, that
// ImageMagick's identify sees as one frame of a GIF or a BMP of at most 8
// bits within 64,512 bytes, and that compare finds close to the source
// scaled to the record's size: normalised RMSE at most 0.10 (measured 0 to
// 0.04: 256 colours with error diffusion, and ImageMagick's resize filter
// beside the program's area average).
#include "bookfile/palette_image.h"
#include "core/files/path_text.h"
#include "publish/compiler/image_records.h"
#include "publish/compiler/tests/record_fixture.h"
#include "testsupport/command_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quil {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::command_output;
using test::shell_quoted;

constexpr double RMSE_TOLERANCE = 0.10;

std::string run(const std::string& command)
{
    int status = -1;
    std::string out = command_output(command + " 2>&1", status);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}

struct Source {
    std::string label;
    std::string path;
    int32_t thumbnail_width = 0, thumbnail_height = 0;
};

TEST(ImageRecordsOutside, RealPicturesBecomeRecordsThatImageMagickReadsBack)
{
    const fs::path dir
        = fs::temp_directory_path() / ("quil-image-records-outside-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto made = [&](const std::string& name, const std::string& how) {
        std::string path = (dir / name).string();
        // A format prefix ("BMP3:") goes straight before the name.
        const bool prefixed = !how.empty() && how.back() == ':';
        run("convert " + how + (prefixed ? "" : " ") + shell_quoted(path));
        return path;
    };
    std::vector<Source> sources = {
        {"photo JPEG", made("photo.jpg", "-seed 11 -size 1600x1200 plasma:fractal -quality 88")},
        {"small JPEG", made("small.jpg", "-seed 12 -size 120x80 plasma:fractal -quality 75")},
        {"grey JPEG", made("grey.jpg", "-seed 13 -size 500x700 plasma:fractal -colorspace Gray")},
        {"GIF of 256 colours",
            made("palette.gif", "-seed 14 -size 400x300 plasma:fractal -colors 256")},
        {"large GIF", made("large.gif", "-seed 15 -size 900x700 plasma:fractal -colors 200")},
        {"animated GIF",
            made("moving.gif",
                "-delay 10 -size 160x120 -seed 16 plasma:fractal -seed 17 plasma:fractal "
                "-seed 18 plasma:fractal -colors 64")},
        {"24-bit BMP",
            made("deep.bmp", "-seed 19 -size 320x240 plasma:fractal -type TrueColor BMP3:")},
        {"8-bit BMP",
            made("shallow.bmp",
                "-seed 20 -size 200x150 plasma:fractal -colors 100 -type Palette "
                "BMP3:")},
        {"thumbnail of a JPEG", (dir / "photo.jpg").string(), 100, 100},
        {"thumbnail of a tall GIF",
            made("tall.gif", "-seed 21 -size 90x300 plasma:fractal -colors 128"), 0, 120},
    };
    // The documentation's pictures, where the package put them.
    const fs::path docs = "/usr/share/doc/libogg-dev/html";
    if (fs::exists(docs))
        for (const auto& e : fs::directory_iterator(docs))
            if (e.path().extension() == ".png")
                sources.push_back({"libogg " + e.path().filename().string(), e.path().string()});
    ASSERT_GE(sources.size(), 14u) << "libogg-dev's documentation PNGs (package list) missing";

    for (const Source& s : sources) {
        SCOPED_TRACE(s.label);
        auto part = test::memory_database();
        ErrorState status;
        ImageRecordWriter images(part.get(), status, nullptr);
        MediaItem item {path_from_utf8(s.path), s.thumbnail_width, s.thumbnail_height};
        ASSERT_TRUE(images.add_image(item, true));
        ASSERT_EQ(part->record_count(), 1);
        EXPECT_EQ(status.condition(), 0);
        const Bytes record = test::record(*part, 0);
        ASSERT_GT(record.size(), 4u);
        EXPECT_LE(record.size(), MEDIA_RECORD_LIMIT);

        // The reader's own decoder shows it.
        PaletteImageDecoder d(record.data(), record.size());
        ASSERT_TRUE(d.is_valid());
        std::vector<uint8_t> pixels(size_t(d.width()) * size_t(d.height()));
        ASSERT_TRUE(
            d.configure_output(d.width(), d.height(), 8, pixels.data(), 0, nullptr, nullptr, true));
        EXPECT_FALSE(d.decode(0, 0)); // true on failure

        const bool bmp = item.kind == MEDIA_KIND_BMP_RECORD;
        const std::string out = (dir / (bmp ? "record.bmp" : "record.gif")).string();
        {
            std::ofstream f(out, std::ios::binary);
            f.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
        }
        // identify: format, frames, size, file bytes, and the picture's colours.
        std::istringstream facts(run("identify -format '%m %w %h %B %k\\n' " + shell_quoted(out)));
        std::string format;
        int w = 0, h = 0, colours = 0;
        long bytes = 0;
        int frames = 0;
        std::string line;
        while (std::getline(facts, line)) {
            std::istringstream one(line);
            one >> format >> w >> h >> bytes >> colours;
            ++frames;
        }
        EXPECT_EQ(frames, 1);
        EXPECT_TRUE(bmp ? format == "BMP3" || format == "BMP" : format == "GIF") << format;
        EXPECT_EQ(w, d.width());
        EXPECT_EQ(h, d.height());
        EXPECT_EQ(bytes, long(record.size()));
        EXPECT_LE(bytes, long(MEDIA_RECORD_LIMIT));
        EXPECT_LE(colours, 256);
        if (bmp) {
            EXPECT_LE(record[28], 8); // bits per pixel
        }
        if (s.thumbnail_width > 0 && s.thumbnail_height > 0) {
            EXPECT_EQ(w, s.thumbnail_width);
            EXPECT_EQ(h, s.thumbnail_height);
            continue; // padded to its box: compared through its fitted part in the unit tests
        }
        // The source scaled the same way (first frame, over white), beside the record.
        const std::string reference = (dir / "reference.png").string();
        run("convert " + shell_quoted(s.path + "[0]") + " -background white -alpha remove -resize "
            + std::to_string(w) + "x" + std::to_string(h) + "! " + shell_quoted(reference));
        int status_code = -1;
        std::string rmse = command_output("compare -metric RMSE " + shell_quoted(out) + " "
                + shell_quoted(reference) + " null: 2>&1",
            status_code);
        size_t open = rmse.find('(');
        ASSERT_NE(open, std::string::npos) << rmse;
        const double normalised = std::stod(rmse.substr(open + 1));
        std::printf(
            "%-28s %5d x %-5d %6ld bytes  RMSE %.4f\n", s.label.c_str(), w, h, bytes, normalised);
        EXPECT_LE(normalised, RMSE_TOLERANCE) << rmse;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace quil
