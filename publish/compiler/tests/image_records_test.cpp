// Image records: pictures kept, converted, shrunk to fit a record or fitted
// into a thumbnail box; raw media split into records; unusable pictures as
// a 4-byte zero record with condition 74, the records after them in place.
// Fixtures are written by the test (the picture layer's encoders, and
// ImageMagick for the JPEGs).
#include "publish/compiler/image_records.h"

#include "bookfile/palette_image.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "platform/image/picture_encode.h"
#include "publish/compiler/tests/record_fixture.h"
#include "testsupport/book_file_records.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace quil {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using platform::IndexedImage;
using platform::Picture;
using platform::PictureError;
using platform::PictureType;

// The largest encoded picture that still leaves room, within a media record, for the extra bytes
// of its stored form. Fixture sizes are measured against this value, finished records against the
// larger MEDIA_RECORD_LIMIT.
constexpr uint32_t LIMIT = MEDIA_RECORD_LIMIT - STORED_FORM_ROOM;

// Gives each test its own directory for media files and its own in-memory database to write
// records into, so record numbers start from what that test stored itself.
class ImageRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name together keep the directories of test runs going on at
        // the same time apart.
        m_dir = fs::temp_directory_path()
            / ("quil-image-records-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string file(const std::string& name, const Bytes& bytes)
    {
        std::string path = (m_dir / name).string();
        std::ofstream out(path, std::ios::binary);
        // The stream is closed by its destructor on return, so the caller gets the path of a
        // finished file. An empty vector leaves an empty file, which one of the unusable cases
        // relies on.
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // A JPEG made by ImageMagick from its own pattern.
    std::string jpeg(const std::string& name, int w, int h)
    {
        std::string path = (m_dir / name).string();
        // The fixed seed makes the fractal repeatable, which the size bounds in the tests depend
        // on.
        std::string command = "convert -seed 3 -size " + std::to_string(w) + "x" + std::to_string(h)
            + " plasma:fractal -quality 90 " + path + " 2>/dev/null";
        // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot stand in a
        // function that returns a value. If the tool fails the test is marked failed, but the path
        // is still returned.
        EXPECT_EQ(std::system(command.c_str()), 0) << "convert (imagemagick) failed";
        return path;
    }
    static Bytes read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The empty braces make the end-of-stream iterator. A file that cannot be opened gives
        // empty bytes, not an error.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Stores the item and hands back its one record.
    Bytes store(MediaItem& item, bool limit = true)
    {
        // The count before the call is also the index of the record about to be added. The item is
        // passed by reference because the tests look at the kind and path that add_image leaves in
        // it.
        const uint16_t before = m_part->record_count();
        EXPECT_TRUE(m_images.add_image(item, limit));
        EXPECT_EQ(m_part->record_count(), before + 1);
        return test::record(*m_part, before);
    }

    fs::path m_dir;
    std::unique_ptr<RecordDatabase> m_part = test::memory_database();
    ErrorState m_status;
    // Must stay declared after m_part and m_status: members are initialised in declaration order,
    // and this one is built from both. Being destroyed first, it also never outlives them.
    ImageRecordWriter m_images {m_part.get(), m_status, nullptr};
};

// Noise of 256 colours: GIF's compression gains nothing on it, so the size
// follows the pixel count.
IndexedImage noise(int32_t w, int32_t h, uint32_t seed)
{
    IndexedImage image;
    image.width = w;
    image.height = h;
    // The standard fixes the sequence mt19937 gives for a seed, so the same picture comes out on
    // every platform. Taking the low 8 bits of each number keeps every index inside the 256-entry
    // palette.
    std::mt19937 random(seed);
    for (int i = 0; i < 256; ++i)
        image.palette.push_back(0xFF000000u | (random() & 0xFFFFFF));
    image.indices.resize(size_t(w) * size_t(h));
    for (uint8_t& i : image.indices)
        i = uint8_t(random());
    return image;
}

// Diagonal stripes in shades of green. It needs 2 to 256 colours: one colour would divide by zero,
// and more than 256 would not fit the 8-bit indices. With 4 colours the green values are 0, 85,
// 170 and 255.
IndexedImage ramp(int32_t w, int32_t h, int32_t colours)
{
    IndexedImage image;
    image.width = w;
    image.height = h;
    for (int32_t i = 0; i < colours; ++i)
        image.palette.push_back(0xFF000000u | uint32_t(i * 255 / (colours - 1)) << 8 | 0x40);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image.indices.push_back(uint8_t((x + y) % colours));
    return image;
}

// Red rises from left to right and green from top to bottom, with blue constant. Up to 255 pixels
// a side every pixel has its own colour, so 64 x 48 gives 3072 colours and cannot become a
// 256-colour picture without a reduction.
platform::Surface colour_surface(int32_t w, int32_t h)
{
    platform::Surface s(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            s.row(y)[x]
                = 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 99;
    return s;
}

// What the reader's decoder sees of a record: valid, at most 256 colours.
void expect_reader_shows(const Bytes& record, int32_t kind, int32_t w, int32_t h)
{
    PaletteImageDecoder d; // opened as the reader opens a picture
    // A fatal failure here leaves only this helper, and the calling test goes on. It keeps the
    // checks below from querying a decoder that did not open.
    ASSERT_TRUE(d.open(record.data(), record.size(), true));
    ASSERT_TRUE(d.is_valid());
    EXPECT_EQ(d.source_kind(), kind);
    EXPECT_EQ(d.width(), w);
    EXPECT_EQ(d.height(), h);
    EXPECT_GE(d.palette_count(), 1);
    EXPECT_LE(d.palette_count(), 256);
}

// Decodes a record through the general picture layer, which gives pixels, indices and the frame
// count to compare. The type is passed as unknown, since a record is only bytes without a file
// name.
Picture picture_of(const Bytes& record)
{
    Picture p;
    EXPECT_EQ(platform::decode_picture(record.data(), record.size(), PictureType::UNKNOWN, p),
        PictureError::NONE);
    return p;
}

TEST_F(ImageRecords, ASingleFrameGifWithinTheLimitIsStoredAsItIs)
{
    const Bytes gif = platform::encode_gif(noise(180, 160, 1));
    // 180 x 160 is 28,800 pixels of noise. The two bounds prove the fixture is a sizeable picture
    // that still fits without shrinking.
    ASSERT_GT(gif.size(), 25000u);
    ASSERT_LT(gif.size(), LIMIT);
    MediaItem item {path_from_utf8(file("photo.gif", gif))};
    Bytes record = store(item);
    EXPECT_EQ(item.kind, MEDIA_KIND_GIF_RECORD);
    PaletteImageDecoder original;
    ASSERT_TRUE(original.parse_for_marking(gif.data(), gif.size()));
    // The expected record is built with the decoder's own marking calls: parse, ask how many bytes
    // the marking adds, then write into a buffer of that total size. Equality with it shows that
    // the picture was not encoded anew.
    Bytes marked(gif.size() + original.marking_extra_size());
    ASSERT_TRUE(original.write_marked(marked.data()));
    EXPECT_EQ(record, marked); // the file itself, with the reader's palette map added
    expect_reader_shows(record, IMAGE_SOURCE_GIF, 180, 160);
    EXPECT_LE(record.size(), MEDIA_RECORD_LIMIT);
    EXPECT_EQ(m_status.condition(), 0);
}

TEST_F(ImageRecords, ASmallJpegAndA24BitBmpBecomeGifsAnEightBitBmpStays)
{
    MediaItem small_jpeg {path_from_utf8(jpeg("small.jpg", 40, 30))};
    Bytes record = store(small_jpeg);
    EXPECT_EQ(small_jpeg.kind, MEDIA_KIND_GIF_RECORD);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 3), "GIF");
    expect_reader_shows(record, IMAGE_SOURCE_GIF, 40, 30); // not resampled: it is small

    MediaItem deep {path_from_utf8(file("deep.bmp", platform::encode_bmp(colour_surface(64, 48))))};
    record = store(deep);
    EXPECT_EQ(deep.kind, MEDIA_KIND_GIF_RECORD);
    expect_reader_shows(record, IMAGE_SOURCE_GIF, 64, 48);
    // The colours survive the reduction closely.
    Picture back = picture_of(record);
    // Mean absolute difference over 64 x 48 x 3 = 9216 channel values. Shifts 0, 8 and 16 pick
    // blue, green and red and leave out alpha. Both sides are cast to signed first, because an
    // unsigned difference would wrap.
    double sum = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            for (int shift = 0; shift < 24; shift += 8)
                sum += std::abs(int32_t(back.pixels.row(y)[x] >> shift & 0xFF)
                    - int32_t(colour_surface(64, 48).row(y)[x] >> shift & 0xFF));
    EXPECT_LT(sum / (64 * 48 * 3), 6.0);

    const Bytes eight = platform::encode_bmp(ramp(30, 20, 100));
    // The extension is in capitals, so this also checks that recognising the type ignores case.
    MediaItem shallow {path_from_utf8(file("shallow.BMP", eight))};
    record = store(shallow);
    EXPECT_EQ(shallow.kind, MEDIA_KIND_BMP_RECORD);
    // Fatal, because the loop below indexes the record up to the size of the original file.
    ASSERT_EQ(record.size(), eight.size());
    expect_reader_shows(record, IMAGE_SOURCE_BMP, 30, 20);
    // Only the palette's reserved bytes change (the reader's colour map).
    for (size_t i = 0; i < eight.size(); ++i) {
        // The palette starts after the 14-byte file header and the 40-byte info header, at offset
        // 54, and 100 colours of 4 bytes take 400 bytes. The fourth byte of each entry is the
        // reserved one: offsets 57, 61 and so on up to 453.
        if (!(i >= 54 && i < 54 + 400 && (i - 54) % 4 == 3)) {
            ASSERT_EQ(record[i], eight[i]) << i;
        }
    }
    EXPECT_EQ(m_status.condition(), 0);
}

TEST_F(ImageRecords, AThumbnailIsFittedIntoItsBoxAndPaddedWithTransparentIndex255)
{
    MediaItem item {
        path_from_utf8(file("wide.bmp", platform::encode_bmp(colour_surface(200, 100)))), 100, 100};
    Bytes record = store(item);
    EXPECT_EQ(item.kind, MEDIA_KIND_GIF_RECORD);
    // The item's path is rewritten with the box as it was asked for, not the size that results:
    // the picture with a free width below gets 0x45 in its name although it comes out 15 x 45.
    EXPECT_EQ(path_to_utf8(item.path), (m_dir / "wide_thumb100x100.bmp").string());
    expect_reader_shows(record, IMAGE_SOURCE_GIF, 100, 100);
    Picture p = picture_of(record);
    ASSERT_EQ(p.indices.size(), 100u * 100u);
    EXPECT_EQ(p.transparent_index, 255);
    EXPECT_EQ(p.palette[255] & 0xFFFFFF, 0u);
    for (int32_t y = 0; y < 100; ++y) {
        // 200 x 100 scaled to the box width becomes 100 x 50, which leaves 50 rows to share above
        // and below. The comparison works both ways: index 255 must fill the padding and must not
        // occur inside the picture.
        bool padding = y < 25 || y >= 75; // 25 rows above the picture, 25 below
        for (int32_t x = 0; x < 100; ++x)
            ASSERT_EQ(p.indices[size_t(y) * 100 + size_t(x)] == 255, padding) << x << "," << y;
    }

    // One side given: the other follows the aspect ratio, nothing padded.
    MediaItem tall {
        path_from_utf8(file("tall.gif", platform::encode_gif(ramp(30, 90, 16)))), 0, 45};
    record = store(tall);
    EXPECT_EQ(path_to_utf8(tall.path), (m_dir / "tall_thumb0x45.gif").string());
    expect_reader_shows(record, IMAGE_SOURCE_GIF, 15, 45);
    // A box whose width is the picture's: not resampled, still 8 bits, not padded.
    MediaItem same {
        path_from_utf8(file("same.bmp", platform::encode_bmp(colour_surface(50, 20)))), 50, 50};
    record = store(same);
    expect_reader_shows(record, IMAGE_SOURCE_GIF, 50, 20);
}

TEST_F(ImageRecords, AnOversizedGifShrinksBySquareRootOfTheTargetShareInTheFirstPass)
{
    const IndexedImage big = noise(310, 300, 2);
    const Bytes gif = platform::encode_gif(big);
    // With the size between 1.8 and 2.2 times the limit, the expected scale lies between about
    // 0.64 and 0.71, inside the tolerance used further down.
    ASSERT_GT(gif.size(), 2 * LIMIT * 9 / 10); // about twice the limit
    ASSERT_LT(gif.size(), 2 * LIMIT * 11 / 10);
    MediaItem item {path_from_utf8(file("big.gif", gif))};
    Bytes record = store(item);
    EXPECT_EQ(item.kind, MEDIA_KIND_GIF_RECORD);
    EXPECT_LE(record.size(), MEDIA_RECORD_LIMIT);
    // The lower bound catches a picture shrunk much further than it needed to be, since the first
    // pass aims at nine tenths of the limit.
    EXPECT_GE(record.size(), LIMIT * 8 / 10);
    // sqrt(0.9 x limit / size): about sqrt(0.45) for a GIF twice the limit.
    const double scale = std::sqrt(0.9 * LIMIT / double(gif.size()));
    EXPECT_NEAR(scale, std::sqrt(0.45), 0.05);
    // The sides are cut down to whole pixels, not rounded. At a scale of 0.6708, 310 x 300 would
    // become 207 x 201.
    expect_reader_shows(record, IMAGE_SOURCE_GIF, int32_t(scale * 310), int32_t(scale * 300));
}

TEST_F(ImageRecords, AnAnimatedGifBecomesItsFirstFrame)
{
    IndexedImage frame = ramp(40, 30, 32);
    Bytes one = platform::encode_gif(frame);
    // A second frame: the image data again after the first (the trailer moved to the end).
    Bytes two(one.begin(), one.end() - 1);
    // Offset of the image descriptor: 6 bytes of signature, 7 of screen descriptor and a global
    // palette of 32 colours at 3 bytes, 109 in all. 32 is a power of two, so the palette needs no
    // filler entries.
    size_t descriptor = 13 + 32 * 3;
    two.insert(two.end(), one.begin() + ptrdiff_t(descriptor), one.end());
    Picture check;
    ASSERT_EQ(platform::decode_picture(two.data(), two.size(), PictureType::GIF, check),
        PictureError::NONE);
    // Proves that the spliced file really decodes as two frames; otherwise the test could pass on
    // a still picture.
    ASSERT_EQ(check.frame_count, 2);
    MediaItem item {path_from_utf8(file("moving.gif", two))};
    Bytes record = store(item);
    EXPECT_EQ(item.kind, MEDIA_KIND_GIF_RECORD);
    Picture p = picture_of(record);
    EXPECT_EQ(p.frame_count, 1);
    EXPECT_EQ(p.indices, frame.indices);
}

TEST_F(ImageRecords, AudioIsSplitIntoRecordsOfTheLimit)
{
    Bytes audio(100000);
    // The i / 251 term shifts the pattern as it goes on, so it does not simply repeat every 256
    // bytes and a piece cut at the wrong place would not match.
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = uint8_t(i * 7 + i / 251);
    // The last field is the media kind set by the caller. Unlike a picture's kind, which add_image
    // fills in, it must still be 35 afterwards.
    MediaItem item {path_from_utf8(file("sound.ogg", audio)), 0, 0, 35};
    ASSERT_TRUE(m_images.add_image(item, true));
    ASSERT_EQ(m_part->record_count(), 2);
    // 100,000 bytes split into a full record of 64,512 and a rest of 35,488.
    EXPECT_EQ(test::record(*m_part, 0), Bytes(audio.begin(), audio.begin() + 64512));
    EXPECT_EQ(test::record(*m_part, 1), Bytes(audio.begin() + 64512, audio.end()));
    // Without the limit the same file goes into a single record, however long it is.
    ASSERT_TRUE(m_images.add_image(item, false));
    ASSERT_EQ(m_part->record_count(), 3);
    EXPECT_EQ(test::record(*m_part, 2), audio);
    EXPECT_EQ(item.kind, 35);
    EXPECT_EQ(m_status.condition(), 0);
    // A missing sound is reported through the condition alone: the call still succeeds and no
    // record is added, whereas a missing picture leaves a placeholder.
    MediaItem missing {path_from_utf8((m_dir / "missing.ogg").string()), 0, 0, 35};
    ASSERT_TRUE(m_images.add_image(missing, true));
    EXPECT_EQ(m_status.condition(), EBOOK_COND_MEDIA_UNREADABLE);
    EXPECT_EQ(m_part->record_count(), 3);
}

TEST_F(ImageRecords, AnUnusablePictureLeavesAFourByteZeroRecordAndCondition74)
{
    const Bytes png_bytes = read(jpeg("real.jpg", 20, 20)); // a JPEG's bytes under other names
    Bytes truncated = png_bytes;
    truncated.resize(truncated.size() / 2);
    Bytes huge = platform::encode_bmp(colour_surface(8, 8));
    // Width and height are little-endian at offsets 18 and 22, and 0x9C40 is 40,000. The upper
    // bytes of both are already zero from the 8 x 8 original. The file stays tiny, so the header
    // claims far more pixels than there is data.
    huge[18] = 0x40, huge[19] = 0x9C, huge[22] = 0x40, huge[23] = 0x9C; // 40,000 x 40,000
    const struct {
        const char* label;
        std::string path;
    } cases[] = {
        {"missing", (m_dir / "missing.gif").string()},
        {"unknown extension", file("picture.tif", png_bytes)},
        {"no extension", file("picture", png_bytes)},
        {"lies about its type", file("liar.gif", png_bytes)},
        {"truncated", file("cut.jpg", truncated)},
        {"40,000 x 40,000", file("huge.bmp", huge)},
        {"empty", file("empty.png", {})},
        {"garbage", file("noise.png", Bytes(5000, 0x5A))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clearing first means the condition checked below was raised by this case and not left
        // over from the one before.
        m_status.clear();
        MediaItem item {path_from_utf8(c.path)};
        Bytes record = store(item);
        EXPECT_EQ(record, Bytes(4, 0));
        EXPECT_EQ(m_status.condition(), EBOOK_COND_IMAGE_UNUSABLE);
        // An unusable picture is only a condition: add_image returns true and the error stays 0,
        // so a book can still be built around it.
        EXPECT_EQ(m_status.error(), 0);
        // A thumbnail of it fails the same way, and keeps its name.
        MediaItem thumb {path_from_utf8(c.path), 50, 50};
        EXPECT_EQ(store(thumb), Bytes(4, 0));
        EXPECT_EQ(path_to_utf8(thumb.path), c.path);
    }
    // The record after them is the next picture's.
    m_status.clear();
    MediaItem good {path_from_utf8(file("good.gif", platform::encode_gif(ramp(9, 9, 4))))};
    const uint16_t before = m_part->record_count();
    expect_reader_shows(store(good), IMAGE_SOURCE_GIF, 9, 9);
    EXPECT_EQ(m_part->record_count(), before + 1);
    EXPECT_EQ(m_status.condition(), 0);
}

TEST_F(ImageRecords, NoPartDatabaseFailsEveryRecord)
{
    ErrorState status;
    ImageRecordWriter none(nullptr, status, nullptr);
    MediaItem item {path_from_utf8(file("a.gif", platform::encode_gif(ramp(4, 4, 2))))};
    // With nowhere to write, add_image returns false. The missing picture below fails too,
    // although it would normally count as handled, because its placeholder record cannot be stored
    // either.
    EXPECT_FALSE(none.add_image(item, true));
    MediaItem missing {path_from_utf8((m_dir / "missing.gif").string())};
    EXPECT_FALSE(none.add_image(missing, true));
}

TEST_F(ImageRecords, APhotographSizedJpegFitsOneRecord)
{
    MediaItem item {path_from_utf8(jpeg("photo.jpg", 1200, 900))};
    Bytes record = store(item);
    EXPECT_EQ(item.kind, MEDIA_KIND_GIF_RECORD);
    EXPECT_LE(record.size(), MEDIA_RECORD_LIMIT);
    // At 1200 x 900 there are over a million pixels, so the picture has to be scaled down. The
    // lower bound checks that the space in the record is still put to use.
    EXPECT_GE(record.size(), LIMIT * 7 / 10);
    Picture p = picture_of(record);
    // A small tolerance is needed because both sides are whole pixels and the ratio can shift
    // slightly.
    EXPECT_NEAR(double(p.width) / p.height, 1200.0 / 900.0, 0.02);
    EXPECT_EQ(p.frame_count, 1);
    EXPECT_LE(p.bits_per_pixel, 8);
}

TEST_F(ImageRecords, TheBuilderPutsTheMediaRecordsIntoTheBookInOrder)
{
    const std::string book = (m_dir / "pictures.prc").string();
    MediaItem picture {path_from_utf8(jpeg("cover.jpg", 300, 200))};
    MediaItem missing {path_from_utf8((m_dir / "gone.png").string())};
    MediaItem sound {path_from_utf8(file("sound.ogg", Bytes(70000, 0x4F))), 0, 0, 35};
    EbookBuilder b;
    ASSERT_TRUE(b.open_output(path_from_utf8(book), COMPRESSION_NONE_KIND));
    b.set_full_name(String("Pictures", CODEPAGE_WINDOWS_1252));
    const std::string text = "<html><body>three media</body></html>";
    b.set_text_length(uint32_t(text.size()));
    b.set_book_type(2, CODEPAGE_WINDOWS_1252, 9);
    b.add_image(picture, true);
    b.add_image(missing, true);
    // Checked before the sound is added, so the condition can only come from the missing picture.
    // The builder's status still counts as ok afterwards, and the book is written.
    EXPECT_EQ(b.status().condition(), EBOOK_COND_IMAGE_UNUSABLE);
    b.add_image(sound, true);
    EXPECT_TRUE(b.status().ok());
    b.close_image_part();
    b.compress_text(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    ASSERT_TRUE(
        b.write_book(true, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
    ASSERT_TRUE(b.close_output());
    EXPECT_EQ(picture.kind, MEDIA_KIND_GIF_RECORD);

    std::vector<Bytes> records = test::book_records(book);
    ASSERT_FALSE(records.empty());
    // The header record holds the index of the first image record as a big-endian number at offset
    // 108. The media are counted from there.
    const uint32_t first = read_be32(records[0].data() + 108); // the first image record
    // Three items make four records, since the sound is split in two; the last one read below is
    // first + 3.
    ASSERT_LT(first + 3, records.size());
    expect_reader_shows(records[first], IMAGE_SOURCE_GIF, 300, 200);
    // The missing picture keeps its place as a zero record, so the sound still starts at first +
    // 2.
    EXPECT_EQ(records[first + 1], Bytes(4, 0));
    EXPECT_EQ(records[first + 2], Bytes(64512, 0x4F));
    // The rest of the 70,000 bytes, 5,488 of them.
    EXPECT_EQ(records[first + 3], Bytes(70000 - 64512, 0x4F));
}

} // namespace
} // namespace quil
