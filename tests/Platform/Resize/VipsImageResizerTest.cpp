// The libvips engine on real pictures the test makes: headers, orientation, alpha, kept
// metadata without the camera's preview of the whole original, the pixel limit and cancel.
#include "Platform/Linux/VipsImageResizer.h"

#include "Platform/Linux/BmpReadingResizer.h"
#include "Platform/Linux/LazyImageResizer.h"
#include "tests/support/TestEnvironment.h"

#include <QImage>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

namespace fs = std::filesystem;

namespace {
fs::path folder()
{
    return TestEnvironment::freshFolder("pictures");
}

// A stored picture whose left half is red and right half blue.
VipsImage* halves(int w, int h, bool alpha = false)
{
    // The drawing calls change base in place. The result is a copy labelled sRGB that holds its
    // own reference to base, so base can be released here. The caller owns the result and has to
    // unref it.
    VipsImage* base = nullptr;
    vips_black(&base, w, h, "bands", alpha ? 4 : 3, nullptr);
    VipsImage* out = nullptr;
    const double red[] = {255, 0, 0, 255}, blue[] = {0, 0, 255, 255};
    vips_draw_rect(base, const_cast<double*>(red), alpha ? 4 : 3, 0, 0, w / 2, h, "fill", TRUE, nullptr);
    // The width is w - w / 2 so that an odd width is filled too: 41 gives 20 red columns and 21
    // blue ones.
    vips_draw_rect(base, const_cast<double*>(blue), alpha ? 4 : 3, w / 2, 0, w - w / 2, h, "fill", TRUE,
                   nullptr);
    vips_copy(base, &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    g_object_unref(base);
    return out;
}

// An EXIF block with a capture date and a camera preview, as cameras write them.
std::vector<unsigned char> exifWithPreview()
{
    ExifData* ed = exif_data_new();
    exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* date = exif_entry_new();
    // The entry has to belong to a content block before exif_entry_initialize, which does nothing
    // for an entry without a parent and would leave date->data null.
    exif_content_add_entry(ed->ifd[EXIF_IFD_EXIF], date);
    exif_entry_initialize(date, EXIF_TAG_DATE_TIME_ORIGINAL);
    // Nineteen characters and the closing zero, the length EXIF gives a date.
    std::memcpy(date->data, "2021:06:05 10:11:12", 20);
    // The content block holds its own reference, so the entry stays alive after this.
    exif_entry_unref(date);
    // IFD 1 describes the preview. With an entry in it, a test can tell whether the description
    // was removed along with the preview's bytes.
    ExifEntry* compression = exif_entry_new();
    exif_content_add_entry(ed->ifd[EXIF_IFD_1], compression);
    exif_entry_initialize(compression, EXIF_TAG_COMPRESSION);
    exif_entry_unref(compression);
    static const unsigned char preview[] = {0xFF, 0xD8, 0xFF, 0xD9};
    // Allocated with malloc because exif_data_unref frees this memory; the static array must not
    // be handed over itself.
    ed->data = static_cast<unsigned char*>(malloc(sizeof preview));
    std::memcpy(ed->data, preview, sizeof preview);
    ed->size = sizeof preview;
    unsigned char* out = nullptr;
    unsigned size = 0;
    exif_data_save_data(ed, &out, &size);
    exif_data_unref(ed);
    // Copied into the vector first, since the buffer from exif_data_save_data belongs to the
    // caller and is freed on the next line.
    std::vector<unsigned char> bytes(out, out + size);
    free(out);
    return bytes;
}

// The metadata goes onto a copy, so that one picture can be saved several times: a.jpg gets
// orientation 6 and the a.png saved after it gets none. An orientation of 0 writes no tag. The
// file's ending selects the format.
void save(VipsImage* image, const fs::path& file, int orientation = 0, bool exif = false)
{
    VipsImage* copy = nullptr;
    vips_copy(image, &copy, nullptr);
    if (exif) {
        const auto bytes = exifWithPreview();
        vips_image_set_blob_copy(copy, VIPS_META_EXIF_NAME, bytes.data(), bytes.size());
    }
    if (orientation) vips_image_set_int(copy, VIPS_META_ORIENTATION, orientation);
    ASSERT_EQ(vips_image_write_to_file(copy, file.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(copy);
}

// Owns one reference to the opened image and releases it when the test leaves its scope, including
// after a failed ASSERT.
struct Loaded {
    VipsImage* image = nullptr;
    ~Loaded()
    {
        if (image) g_object_unref(image);
    }
    // Gives up to four bands. Bands the picture doesn't have stay 0, and a failed read gives four
    // zeros, so a check for a low value alone doesn't prove that the read worked.
    std::array<double, 4> pixel(int x, int y) const
    {
        double* values = nullptr;
        int n = 0;
        std::array<double, 4> out{};
        if (vips_getpoint(image, &values, &n, x, y, nullptr) == 0) {
            for (int i = 0; i < n && i < 4; ++i)
                out[size_t(i)] = values[i];
            g_free(values);
        }
        return out;
    }
    // A picture without the tag counts as 1, upright, so an expected 1 is met by a missing tag as
    // well as by a stored 1.
    int orientation() const
    {
        int o = 1;
        if (vips_image_get_typeof(image, VIPS_META_ORIENTATION))
            vips_image_get_int(image, VIPS_META_ORIENTATION, &o);
        return o;
    }
};

// Fills a parameter instead of returning the picture, because ASSERT_NE can only be used in a
// function that returns void.
void load(const fs::path& file, Loaded& out)
{
    out.image = vips_image_new_from_file(file.c_str(), nullptr);
    ASSERT_NE(out.image, nullptr) << vips_error_buffer();
}

ImageResizer::Job job(const fs::path& source, const fs::path& destination, qint64 w, qint64 h,
                      const char* type = "image/jpeg")
{
    ImageResizer::Job j;
    j.source = source;
    j.destination = destination;
    j.width = w;
    j.height = h;
    j.mimeType = QString::fromLatin1(type);
    // 268,435,456 pixels. The tests depend on where this lies: 10000 × 10000 is within it, while
    // 30000 × 30000 and 65535 × 65535 are beyond it.
    j.maxPixels = qint64(1) << 28;
    return j;
}

// The CRC-32 that PNG puts after each chunk, worked out bit by bit. Where the lowest bit is set,
// 0u - 1u gives a mask of all ones and the polynomial is applied; otherwise the mask is 0. The
// bytes are taken as unsigned so that values above 127 aren't sign-extended into the upper bits.
std::uint32_t crc(const std::string& bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Most significant byte first, as PNG stores its numbers: 30000 is 0x7530 and becomes 00 00 75 30.
std::string be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG of a few dozen bytes whose header claims 30000 × 30000 pixels.
void writeBomb(const fs::path& file)
{
    // The length counts the data alone, while the checksum covers the type and the data.
    auto chunk = [](const std::string& type, const std::string& data) {
        return be32(std::uint32_t(data.size())) + type + data + be32(crc(type + data));
    };
    // The length is given explicitly because the literal contains zero bytes, which would
    // otherwise end the string early.
    std::string ihdr = be32(30000) + be32(30000) + std::string("\x08\x02\x00\x00\x00", 5);
    std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    std::ofstream(file, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr)
                                          << chunk("IDAT", idat) << chunk("IEND", "");
}
} // namespace

class VipsImageResizerTest : public ::testing::Test {
protected:
    VipsImageResizer engine;
};

TEST_F(VipsImageResizerTest, shouldReadTheHeaderOfEachOfferedFormatAndNothingElse)
{
    const fs::path dir = folder();
    VipsImage* picture = halves(40, 30, true);
    save(picture, dir / "a.jpg", 6);
    save(picture, dir / "a.png");
    save(picture, dir / "a.webp");
    save(picture, dir / "a.tif");
    g_object_unref(picture);
    // Readable as SVG but named like a JPEG, so accepting it would mean that the content was
    // passed to some other loader.
    std::ofstream(dir / "fake.jpg") << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
    fs::create_symlink(dir / "a.png", dir / "link.png");

    const auto jpeg = engine.header(dir / "a.jpg");
    ASSERT_TRUE(jpeg);
    // The size is the stored one: orientation 6 is reported beside it and doesn't swap it to 30 ×
    // 40.
    EXPECT_EQ(jpeg->width, 40);
    EXPECT_EQ(jpeg->height, 30);
    EXPECT_EQ(jpeg->orientation, 6);
    EXPECT_EQ(jpeg->mimeType, "image/jpeg");
    const struct {
        const char* file;
        const char* type;
    } cases[] = {{"a.png", "image/png"}, {"a.webp", "image/webp"}, {"a.tif", "image/tiff"}};
    for (const auto& c : cases) {
        const auto h = engine.header(dir / c.file);
        ASSERT_TRUE(h) << c.file;
        EXPECT_EQ(h->mimeType, c.type) << c.file;
        EXPECT_EQ(h->orientation, 1) << c.file;
    }
    // SVG behind a picture's name, a link, nothing at all: not pictures.
    EXPECT_FALSE(engine.header(dir / "fake.jpg"));
    // The link's target is read without trouble above, so it is the link itself that is refused.
    EXPECT_FALSE(engine.header(dir / "link.png"));
    EXPECT_FALSE(engine.header(dir / "missing.jpg"));
    EXPECT_TRUE(engine.writableTypes().contains("image/jpeg"));
    EXPECT_TRUE(engine.writableTypes().contains("image/png"));
    // WebP can be read but isn't offered for writing; the cancel test uses it as an unsupported
    // output.
    EXPECT_FALSE(engine.writableTypes().contains("image/webp"));
}

TEST_F(VipsImageResizerTest, shouldTurnThePictureUprightAndKeepItsDetailsWithoutTheCameraPreview)
{
    const fs::path dir = folder();
    VipsImage* picture = halves(400, 300);
    // Stored sideways: orientation 6 turns it a quarter clockwise, so red comes on top.
    save(picture, dir / "side.jpg", 6, true);
    g_object_unref(picture);

    // Turned upright, the stored 400 × 300 becomes 300 × 400, and half of that is the 150 × 200
    // asked for.
    ASSERT_EQ(engine.write(job(dir / "side.jpg", dir / "out.jpg", 150, 200)), ImageResizer::Failure::none)
        << vips_error_buffer();
    Loaded out;
    load(dir / "out.jpg", out);
    EXPECT_EQ(vips_image_get_width(out.image), 150);
    EXPECT_EQ(vips_image_get_height(out.image), 200);
    // The pixels themselves are turned now. An orientation of 6 left in the file would make a
    // viewer turn them a second time.
    EXPECT_EQ(out.orientation(), 1);
    // Red and blue meet at y = 100, so 20 and 180 lie well inside the halves. JPEG is lossy, hence
    // bounds instead of exact colours.
    const auto top = out.pixel(75, 20), bottom = out.pixel(75, 180);
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_GT(bottom[2], 200);
    EXPECT_LT(bottom[0], 60);

    const void* blob = nullptr;
    size_t size = 0;
    // The blob still belongs to the image, so it isn't freed here; only the ExifData parsed from
    // it is.
    ASSERT_EQ(vips_image_get_blob(out.image, VIPS_META_EXIF_NAME, &blob, &size), 0);
    ExifData* ed = exif_data_new_from_data(static_cast<const unsigned char*>(blob), unsigned(size));
    ASSERT_NE(ed, nullptr);
    ExifEntry* date = exif_content_get_entry(ed->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(date->data)), "2021:06:05 10:11:12");
    // The preview has two parts, its bytes and its description in IFD 1, and both have to be gone.
    EXPECT_EQ(ed->size, 0u) << "the preview of the uncropped original went along";
    EXPECT_EQ(ed->ifd[EXIF_IFD_1]->count, 0u);
    ExifEntry* width = exif_content_get_entry(ed->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION);
    ASSERT_NE(width, nullptr);
    // The width recorded in the EXIF data must follow the resize. The number is stored in the
    // block's own byte order, so that order is needed to read it.
    EXPECT_EQ(exif_get_long(width->data, exif_data_get_byte_order(ed)), 150u);
    exif_data_unref(ed);
}

TEST_F(VipsImageResizerTest, shouldCropCentredAndTurnTransparencyWhiteOnlyForJpeg)
{
    const fs::path dir = folder();
    VipsImage* picture = halves(400, 100, true);
    VipsImage* clear = nullptr;
    // The top quarter transparent.
    const double none[] = {0, 0, 0, 0};
    vips_copy(picture, &clear, nullptr);
    vips_draw_rect(clear, const_cast<double*>(none), 4, 0, 0, 400, 25, "fill", TRUE, nullptr);
    save(clear, dir / "alpha.png");
    g_object_unref(picture);
    g_object_unref(clear);

    // The height already fits, so the crop keeps the middle columns 150 to 249 of 400. The colours
    // meet at column 200, which is x = 50 in the result; x = 10 is red and x = 90 blue.
    auto fill = job(dir / "alpha.png", dir / "square.jpg", 100, 100);
    fill.crop = true;
    ASSERT_EQ(engine.write(fill), ImageResizer::Failure::none) << vips_error_buffer();
    Loaded square;
    load(dir / "square.jpg", square);
    EXPECT_EQ(vips_image_get_width(square.image), 100);
    EXPECT_EQ(vips_image_get_height(square.image), 100);
    // JPEG has no alpha, so three bands remain.
    EXPECT_EQ(vips_image_get_bands(square.image), 3);
    // The centre of a red-and-blue strip: both halves show, and the transparent top is white.
    EXPECT_GT(square.pixel(10, 60)[0], 200);
    EXPECT_GT(square.pixel(90, 60)[2], 200);
    // Row 5 lies in the transparent rows 0 to 24. Their colour values are 0, so merely dropping
    // the alpha band would give black here.
    const auto top = square.pixel(50, 5);
    EXPECT_GT(top[0], 240);
    EXPECT_GT(top[1], 240);
    EXPECT_GT(top[2], 240);

    // Same proportions at half size, written as PNG, which can keep the alpha band.
    ASSERT_EQ(engine.write(job(dir / "alpha.png", dir / "kept.png", 200, 50, "image/png")),
              ImageResizer::Failure::none);
    Loaded kept;
    load(dir / "kept.png", kept);
    EXPECT_EQ(vips_image_get_bands(kept.image), 4);
    // The transparent part now ends near row 12, so row 2 is well inside it.
    EXPECT_LT(kept.pixel(100, 2)[3], 10);
}

// What is opened is what is checked: a FIFO under a picture's name is refused at once.
TEST_F(VipsImageResizerTest, shouldRefuseAFifoWithoutWaitingOnIt)
{
    const fs::path fifo = folder() / "photo.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so the call runs on its own
    // thread with a time limit. The future's destructor waits for that thread, which is why a
    // blocked open has to be released before the test can return.
    auto reading = std::async(std::launch::async, [&] { return engine.header(fifo); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked open go before failing.
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the header waited on the FIFO";
    }
    EXPECT_FALSE(reading.get());
}

TEST_F(VipsImageResizerTest, shouldRefuseABombBeforeDecodingAndLeaveNothingBehind)
{
    const fs::path dir = folder();
    writeBomb(dir / "bomb.png");
    const auto h = engine.header(dir / "bomb.png");
    // Reading the header has to succeed: the size is only reported here, and the limit is applied
    // by write.
    ASSERT_TRUE(h);
    EXPECT_EQ(h->width, 30000);
    // 900,000,000 claimed pixels against the job's limit of 268,435,456.
    EXPECT_EQ(engine.write(job(dir / "bomb.png", dir / "out.jpg", 100, 100)),
              ImageResizer::Failure::notEnoughMemory);
    EXPECT_FALSE(fs::exists(dir / "out.jpg"));
    // A new size beyond the limit is refused the same way.
    VipsImage* picture = halves(40, 30);
    save(picture, dir / "small.jpg");
    g_object_unref(picture);
    // Here the source has only 1,200 pixels, so the refusal comes from the 4,294,836,225 asked
    // for.
    EXPECT_EQ(engine.write(job(dir / "small.jpg", dir / "huge.jpg", 65535, 65535)),
              ImageResizer::Failure::notEnoughMemory);
    EXPECT_FALSE(fs::exists(dir / "huge.jpg"));
}

TEST_F(VipsImageResizerTest, shouldRefuseAPictureCutShortAndLeaveNothingBehind)
{
    const fs::path dir = folder();
    VipsImage* picture = halves(400, 300);
    save(picture, dir / "whole.jpg");
    g_object_unref(picture);
    // The first half of the file: the header reads, the pixels run out half-way.
    std::ifstream whole(dir / "whole.jpg", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(whole), {});
    std::ofstream(dir / "cut.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // Shows that the header survives the cut, so the failures below come from the pixels.
    ASSERT_TRUE(engine.header(dir / "cut.jpg"));

    // Four runs, with and without cropping for both output types, since the missing rows have to
    // be noticed on each way through the engine.
    for (const bool crop : {false, true})
        for (const char* type : {"image/jpeg", "image/png"}) {
            // The seventh character of the type tells the two apart: j in image/jpeg, p in
            // image/png.
            const fs::path out =
                dir / (std::string("out") + (crop ? "-crop" : "") + (type[6] == 'j' ? ".jpg" : ".png"));
            auto j = job(dir / "cut.jpg", out, 200, 150, type);
            j.crop = crop;
            // The missing pixels are found only while decoding, so anything written by then has to
            // be gone as well.
            EXPECT_EQ(engine.write(j), ImageResizer::Failure::notDecoded) << out;
            EXPECT_FALSE(fs::exists(out)) << out;
        }
    // The whole picture still resizes.
    EXPECT_EQ(engine.write(job(dir / "whole.jpg", dir / "fine.jpg", 200, 150)), ImageResizer::Failure::none);
}

TEST_F(VipsImageResizerTest, shouldNeverReplaceAFileAndKeepThePicturesPermissions)
{
    const fs::path dir = folder();
    VipsImage* picture = halves(40, 30);
    save(picture, dir / "private.jpg");
    g_object_unref(picture);
    // Narrower than what a new file usually gets, so the copy's mode can be told from a default
    // one.
    fs::permissions(dir / "private.jpg", fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(dir / "taken.jpg") << "mine";

    // The existing destination is an error, not something to overwrite, and its text must still be
    // there afterwards.
    EXPECT_EQ(engine.write(job(dir / "private.jpg", dir / "taken.jpg", 20, 15)),
              ImageResizer::Failure::cantWrite);
    std::ifstream taken(dir / "taken.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "mine");

    ASSERT_EQ(engine.write(job(dir / "private.jpg", dir / "copy.jpg", 20, 15)), ImageResizer::Failure::none);
    struct ::stat st {};
    ASSERT_EQ(::stat((dir / "copy.jpg").c_str(), &st), 0);
    // The mask removes the file type bits. With a common umask of 022 a plain new file would have
    // 0644 here instead.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VipsImageResizerTest, shouldStopWhenCancelledAndLeaveNothingBehind)
{
    const fs::path dir = folder();
    VipsImage* picture = halves(400, 300);
    save(picture, dir / "a.jpg");
    g_object_unref(picture);
    // Set before write is called, so the engine has to notice a cancel that came before any work
    // was done.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(engine.write(job(dir / "a.jpg", dir / "out.jpg", 200, 150), &cancel),
              ImageResizer::Failure::cancelled);
    EXPECT_FALSE(fs::exists(dir / "out.jpg"));
    // No cancel flag is passed this time, so the failure comes from the output: image/webp isn't
    // among the writable types.
    EXPECT_EQ(engine.write(job(dir / "a.jpg", dir / "out.heic", 200, 150, "image/webp")),
              ImageResizer::Failure::cantWrite);
}

TEST(LazyImageResizerTest, shouldLoadTheEngineModuleAtTheFirstPicture)
{
    const fs::path dir = folder();
    VipsImage* picture = halves(40, 30);
    save(picture, dir / "a.png");
    g_object_unref(picture);
    // The engine is a shared library expected beside the test binary, so it has to be built before
    // this test can pass.
    LazyImageResizer lazy(TestEnvironment::besideThisBinary("libKettlewingImageEngine.so"));
    const auto h = lazy.header(dir / "a.png");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->width, 40);
    // Constructing with a path that doesn't exist is no error. The missing module shows at the
    // first use: no header, and cantWrite from write.
    LazyImageResizer missing(dir / "nothing.so");
    EXPECT_FALSE(missing.header(dir / "a.png"));
    EXPECT_EQ(missing.write(job(dir / "a.png", dir / "b.png", 4, 3)), ImageResizer::Failure::cantWrite);
}

TEST(BmpReadingResizerTest, shouldReadBmpThroughQtWithinTheDecodersPixelLimit)
{
    const fs::path dir = folder();
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0, 255));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "a.bmp").string()), "BMP"));
    fs::create_symlink(dir / "a.bmp", dir / "link.bmp");
    // A header of a few dozen bytes claiming 10000 × 10000 pixels of 24 bits: within the job's
    // limit, beyond the decoder's.
    {
        // Least significant byte first, as BMP stores its numbers: 10000 is 0x2710 and becomes 10
        // 27 00 00.
        auto le32 = [](std::uint32_t v) {
            return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        };
        // 54 is the 14-byte file header plus the 40-byte info header, so the pixels begin there.
        // Only 64 bytes of them follow, and the file size of 54 + 64 agrees with that.
        std::string bomb = "BM" + le32(54 + 64) + le32(0) + le32(54) + le32(40) + le32(10000) + le32(10000) +
                           std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(0) + le32(2835) + le32(2835) +
                           le32(0) + le32(0) + std::string(64, '\0');
        std::ofstream(dir / "bomb.bmp", std::ios::binary) << bomb;
    }

    VipsImageResizer vips;
    // The plain engine refuses the file, so the header read below has to come from the BMP
    // wrapper.
    EXPECT_FALSE(vips.header(dir / "a.bmp")) << "libvips has no BMP reader but ImageMagick's";
    // The wrapper reads BMP through Qt and holds the lazily loaded engine for the rest, such as
    // writing the result.
    BmpReadingResizer lazy(
        std::make_shared<LazyImageResizer>(TestEnvironment::besideThisBinary("libKettlewingImageEngine.so")));
    const auto h = lazy.header(dir / "a.bmp");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->width, 40);
    EXPECT_EQ(h->height, 30);
    EXPECT_EQ(h->orientation, 1);
    EXPECT_EQ(h->mimeType, "image/bmp");
    EXPECT_FALSE(lazy.header(dir / "link.bmp"));
    // BMP is accepted as a source only; a resized BMP has to be written as another type.
    EXPECT_FALSE(lazy.writableTypes().contains("image/bmp"));

    EXPECT_EQ(lazy.write(job(dir / "a.bmp", dir / "b.png", 4, 3, "image/png")), ImageResizer::Failure::none);
    Loaded made;
    load(dir / "b.png", made);
    EXPECT_EQ(vips_image_get_width(made.image), 4);
    // The picture is one plain red and PNG loses nothing, so exact values can be expected here.
    EXPECT_EQ(made.pixel(1, 1)[0], 255);
    EXPECT_EQ(made.pixel(1, 1)[2], 0);
    // The link is refused by write as well as by header, so calling write without asking for the
    // header first doesn't get round the check.
    EXPECT_EQ(lazy.write(job(dir / "link.bmp", dir / "c.png", 4, 3, "image/png")),
              ImageResizer::Failure::notDecoded);

    const auto claimed = lazy.header(dir / "bomb.bmp");
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->width, 10000);
    // The claimed 100,000,000 pixels pass the job's own limit, so it is the decoder's limit that
    // has to be reported as notEnoughMemory and not as a broken picture.
    EXPECT_EQ(lazy.write(job(dir / "bomb.bmp", dir / "d.png", 40, 40, "image/png")),
              ImageResizer::Failure::notEnoughMemory);
    EXPECT_FALSE(fs::exists(dir / "c.png"));
    EXPECT_FALSE(fs::exists(dir / "d.png"));

    // Without the engine nothing could be written from a BMP either.
    BmpReadingResizer missing(std::make_shared<LazyImageResizer>(dir / "nothing.so"));
    // Qt could read this header by itself, but a picture that can't be resized isn't offered as
    // readable.
    EXPECT_FALSE(missing.header(dir / "a.bmp"));
    EXPECT_EQ(missing.write(job(dir / "a.bmp", dir / "e.png", 4, 3, "image/png")),
              ImageResizer::Failure::cantWrite);
}
