/*
 * Covers the decisions around a resize: the new size, the output type, the file name and a free
 * path. The size and the extension are worked out first, and finalPath takes both to build the
 * name before looking for a path that isn't in use. What depends on the disk or the system comes
 * in as a function, so the paths here needn't exist. Names are compared as raw bytes, which
 * matters for those that aren't valid UTF-8.
 */
#include "KettlewingKit/Resize/Resizer.h"

#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;
using Resizer::PixelSize;

namespace {
using Fit = ResizeOptions::Fit;
const ResizeOptions::Box medium{1366, 768, "Medium"};

// The defaults are fitting, shrinking only and turning the box, so a case spells out only what
// departs from them.
ResizeOptions options(ResizeOptions::Size size, Fit fit = Fit::fit, bool onlyShrink = true, bool turn = true)
{
    ResizeOptions o;
    o.size = size;
    o.fit = fit;
    o.onlyShrink = onlyShrink;
    o.ignoreOrientation = turn;
    return o;
}

std::function<bool(const fs::path&)> taken(std::set<std::string> paths)
{
    // The set is moved into the lambda, so the returned function owns its paths and stays valid
    // after this call. The lookup is by exact bytes: a.JPG and a.jpg are two different names.
    return [paths = std::move(paths)](const fs::path& p) { return paths.count(p.native()) > 0; };
}
} // namespace

// Fit uses the smaller of the two scales and fill the larger. For 4000x3000 in 1366x768 they are
// 0.3415 and 0.256, so fit gives 1024x768. The box is turned when it and the picture lie different
// ways: 3000x4000 gets 768x1366 and ends at 768x1024. A square picture counts as wide, which turns
// a 500x1000 box into 1000x500.
TEST(ResizerTest, shouldWorkOutTheNewSize)
{
    struct Case {
        const char* what;
        double w, h;
        ResizeOptions options;
        // Nullopt means no resize: a source side isn't positive, or onlyShrink rules the result
        // out. Filling 1366x768 from 2000x500 would need a scale of 1.536, so it is ruled out.
        // Stretching 1000x1000 goes ahead because its height shrinks, but 800x600 would grow both
        // ways and is left alone.
        std::optional<PixelSize> size;
    };
    // Sides are rounded to the nearest pixel, halves upwards, and never drop below 1. At 50%,
    // 1001x751 is 500.5x375.5 and becomes 501x376; 10000x3 scaled by 0.1366 has a height of 0.41,
    // which is raised to 1.
    const Case cases[] = {
        {"fit into Medium", 4000, 3000, options(medium), PixelSize{1024, 768}},
        {"upright turns the box", 3000, 4000, options(medium), PixelSize{768, 1024}},
        {"upright without turning", 3000, 4000, options(medium, Fit::fit, true, false), PixelSize{576, 768}},
        {"square counts as wide", 2000, 2000, options(ResizeOptions::Box{500, 1000, ""}, Fit::fill),
         PixelSize{1000, 500}},
        {"square box never turns", 3000, 4000, options(ResizeOptions::Box{1000, 1000, ""}),
         PixelSize{750, 1000}},
        {"fill needs larger both ways", 2000, 500, options(medium, Fit::fill), std::nullopt},
        {"fill crops to the box", 4000, 3000, options(medium, Fit::fill), PixelSize{1366, 768}},
        {"stretch grows one side", 1000, 1000, options(medium, Fit::stretch), PixelSize{1366, 768}},
        {"stretch inside the box", 800, 600, options(medium, Fit::stretch), std::nullopt},
        {"fit already smaller", 800, 600, options(medium), std::nullopt},
        {"fit grows when allowed", 800, 600, options(medium, Fit::fit, false), PixelSize{1024, 768}},
        {"half rounds away from zero", 1001, 751, options(ResizeOptions::Percent{50}), PixelSize{501, 376}},
        {"never below one pixel", 10, 10, options(ResizeOptions::Percent{5}), PixelSize{1, 1}},
        {"thin picture keeps a pixel", 10000, 3, options(medium), PixelSize{1366, 1}},
        {"100% skipped when shrinking", 640, 480, options(ResizeOptions::Percent{100}), std::nullopt},
        {"100% kept otherwise", 640, 480, options(ResizeOptions::Percent{100}, Fit::fit, false),
         PixelSize{640, 480}},
        {"percent ignores the fit", 640, 480, options(ResizeOptions::Percent{50}, Fit::stretch),
         PixelSize{320, 240}},
        {"empty picture", 0, 480, options(medium), std::nullopt},
        {"negative picture", -5, 480, options(ResizeOptions::Percent{50}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Resizer::targetSize(c.w, c.h, c.options), c.size);
    }
}

TEST(ResizerTest, shouldStayDefinedForSizesNoBitmapCanHold)
{
    // Ten times 1e300 is far beyond any integer, and converting such a double would be undefined,
    // so the size has to be limited first. A size is still returned, and withinPixelLimit is what
    // turns it down.
    const auto huge =
        Resizer::targetSize(1e300, 1e300, options(ResizeOptions::Percent{1000}, Fit::fit, false));
    ASSERT_TRUE(huge);
    EXPECT_FALSE(Resizer::withinPixelLimit(huge->width, huge->height));
    // The limit applies to the product of the sides: 16384 x 16384 is 268435456 pixels and passes,
    // one more row doesn't. A single long side is caught as well, and a zero side is refused.
    EXPECT_TRUE(Resizer::withinPixelLimit(16384, 16384));
    EXPECT_FALSE(Resizer::withinPixelLimit(16384, 16385));
    EXPECT_FALSE(Resizer::withinPixelLimit(Resizer::maxPixels + 1, 1));
    EXPECT_FALSE(Resizer::withinPixelLimit(0, 10));
}

TEST(ResizerTest, shouldNameTheNewFile)
{
    struct Case {
        const char* picture;
        ResizeOptions::Size size;
        PixelSize newSize;
        const char* extension;
        const char* name;
    };
    const Case cases[] = {
        {"/p/photo.jpg", medium, {1024, 768}, "jpg", "photo (Medium).jpg"},
        {"/p/photo.jpg", ResizeOptions::Box{1000, 1000, ""}, {1000, 750}, "jpg", "photo (1000\u00d7750).jpg"},
        {"/p/photo.png", ResizeOptions::Percent{50}, {2000, 1500}, "png", "photo (50%).png"},
        {"/p/photo.png", ResizeOptions::Percent{12.5}, {500, 375}, "png", "photo (13%).png"},
        {"/p/photo.jpeg",
         ResizeOptions::Box{1000, 1000, ""},
         {1000, 750},
         "jpeg",
         "photo (1000\u00d7750).jpeg"},
        {"/p/archive.tar.gz", medium, {1, 1}, "jpg", "archive.tar (Medium).jpg"},
        {"/p/.hidden", medium, {1, 1}, "jpg", ".hidden (Medium).jpg"},
        {"/p/caf\xff.gif", ResizeOptions::Percent{100}, {1, 1}, "gif", "caf\xff (100%).gif"},
        {"/p/x.png", ResizeOptions::Box{1, 1, "a/../b"}, {1, 1}, "png", "x (a-..-b).png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Resizer::outputName(c.picture, options(c.size), c.newSize, c.extension).native(), c.name);
    }
}

TEST(ResizerTest, shouldChooseTheOutputType)
{
    using Format = ResizeOptions::Format;
    // WebP is missing from this list, so the WebP case below has to fall back to JPEG even though
    // it asks for the same format.
    const QStringList writable{"image/jpeg", "image/png", "image/tiff", "image/heic"};
    struct Case {
        const char* picture;
        std::optional<QString> source;
        Format format;
        Resizer::OutputType type;
    };
    // Keeping the format also keeps the extension as spelled, here JPG, and a file without one
    // gets the type's usual extension. An unknown source type falls back to JPEG like an
    // unwritable one.
    const Case cases[] = {
        {"/p/a.JPG", "image/jpeg", Format::same, {"image/jpeg", "JPG"}},
        {"/p/a.png", "image/png", Format::jpeg, {"image/jpeg", "jpg"}},
        {"/p/a.webp", "image/webp", Format::same, {"image/jpeg", "jpg"}},
        {"/p/a", "image/tiff", Format::same, {"image/tiff", "tiff"}},
        {"/p/a.png", std::nullopt, Format::same, {"image/jpeg", "jpg"}},
        {"/p/a.jpg", "image/jpeg", Format::png, {"image/png", "png"}},
        {"/p/a.jpg", "image/jpeg", Format::heic, {"image/heic", "heic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        ResizeOptions o;
        o.format = c.format;
        EXPECT_EQ(Resizer::outputType(c.picture, c.source, writable, o), c.type);
    }
    // Even with nothing writable a type comes back, so getting one doesn't prove that it can be
    // written.
    EXPECT_EQ(Resizer::outputType("/p/a.jpg", QString("image/jpeg"), {}, ResizeOptions()).extension, "jpg");
}

TEST(ResizerTest, shouldFindTheFirstFreeName)
{
    EXPECT_EQ(Resizer::uniquePath("/p/a (Medium).jpg", taken({})), "/p/a (Medium).jpg");
    // Numbering starts at 2 and goes in front of the extension, passing over each name that is
    // taken.
    EXPECT_EQ(Resizer::uniquePath("/p/a (Medium).jpg", taken({"/p/a (Medium).jpg", "/p/a (Medium) 2.jpg"})),
              "/p/a (Medium) 3.jpg");
    EXPECT_EQ(Resizer::uniquePath("/p/notes", taken({"/p/notes"})), "/p/notes 2");
}

TEST(ResizerTest, shouldPlaceTheNewPicture)
{
    // Replacing keeps the original's plain name without a label and changes only the extension;
    // the last case, which doesn't replace, gets the label and then a number.
    ResizeOptions replace = options(medium);
    replace.replaceOriginals = true;
    // Same name: the new picture takes the original's place.
    EXPECT_EQ(Resizer::finalPath("/p/a.JPG", replace, {1024, 768}, "JPG", taken({"/p/a.JPG"})), "/p/a.JPG");
    // A different extension never takes another file's name, even one the original may be on a
    // caseless volume.
    EXPECT_EQ(Resizer::finalPath("/p/a.JPG", replace, {1024, 768}, "jpg", taken({"/p/a.JPG", "/p/a.jpg"})),
              "/p/a 2.jpg");
    EXPECT_EQ(Resizer::finalPath("/p/a.webp", replace, {1024, 768}, "jpg", taken({"/p/a.webp"})), "/p/a.jpg");
    EXPECT_EQ(
        Resizer::finalPath("/p/a.jpg", options(medium), {1024, 768}, "jpg", taken({"/p/a (Medium).jpg"})),
        "/p/a (Medium) 2.jpg");
}

TEST(ResizerTest, shouldTellPicturesByExtension)
{
    // Stands in for the system's own list, which can add extensions the built-in check doesn't
    // know, such as jxl.
    const auto systemSays = [](const std::string& ext) { return ext == "jxl"; };
    EXPECT_TRUE(Resizer::isImage("/p/IMG_2041.PNG"));
    EXPECT_TRUE(Resizer::isImage("/p/a.webp"));
    EXPECT_FALSE(Resizer::isImage("/p/notes.txt", systemSays));
    EXPECT_TRUE(Resizer::isImage("/p/a.jxl", systemSays));
    // Neither name has an extension: the first has no dot, and in the second the leading dot
    // belongs to the name.
    EXPECT_FALSE(Resizer::isImage("/p/jpg"));
    EXPECT_FALSE(Resizer::isImage("/p/.png"));
}

TEST(ResizerTest, shouldMakeHiddenTemporaryNames)
{
    const std::string a = Resizer::temporaryName("jpg");
    ASSERT_EQ(a.size(), std::string(".kwresize-12345678.jpg").size());
    EXPECT_EQ(a.substr(0, 10), ".kwresize-");
    // The prefix takes up positions 0 to 9 and eight uppercase hex digits 10 to 17, so the first
    // other character is the dot at 18.
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF", 10), 18u);
    // Names must differ between calls, or two pictures written to one folder could share a
    // temporary file.
    EXPECT_NE(a, Resizer::temporaryName("jpg"));
    EXPECT_EQ(Resizer::cantWrite("jpg"), "Can't write JPG files here");
}
