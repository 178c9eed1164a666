/*
 * Feeds an image decoder with pictures made in memory or written to a temporary folder, and checks
 * the kind, size, pixels and error text that come back. The helpers build small PNG, SVG and PDF
 * documents of known size and colour, so the expected numbers can be worked out by hand. A Request
 * sets the limits and, for vector pictures, the side to draw at. Raster, SVG and PDF data go
 * through decodeData, while decodeFile adds the rules about links, folders and file size.
 */
#include "Platform/Linux/QtImageDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray png(int w, int h, QColor color = Qt::red)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so the finished PNG can be returned without copying
    // it out.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// `size` stands for any attributes of the root element, not just width and height: one test passes
// a viewBox instead. The root declares the xlink prefix so that bodies may use xlink:href.
QByteArray svg(const char* body, const char* size = R"(width="20" height="10")")
{
    return QByteArray(
               R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )") +
           size + ">" + body + "</svg>";
}

QByteArray pdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // A page of 200 by 100 points without margins, so the blue rectangle below covers all of it
    // and any sampled pixel should be blue.
    writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
    writer.setPageMargins({});
    QPainter p(&writer);
    p.fillRect(QRectF(0, 0, writer.width(), writer.height()), Qt::blue);
    // end() finishes the document. Without it `bytes` would be returned while the PDF was still
    // incomplete.
    p.end();
    return bytes;
}

std::filesystem::path write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // `f` closes as it leaves scope, so the bytes are on disk before the caller opens the path.
    return path.toStdString();
}
} // namespace

TEST(QtImageDecoder, rasterWithinItsPixelLimit)
{
    QtImageDecoder decoder;
    const auto r = decoder.decodeData(png(30, 20));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.kind, ImageDecoder::Kind::raster);
    EXPECT_EQ(r.image.size(), QSize(30, 20));
    EXPECT_EQ(r.image.pixelColor(5, 5), QColor(Qt::red));

    ImageDecoder::Request small;
    // 30 by 20 is 600 pixels, so this limit is one pixel short.
    small.maxPixels = 599;
    const auto refused = decoder.decodeData(png(30, 20), small);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error, "That picture is too large.");

    EXPECT_FALSE(decoder.decodeData("not a picture").ok());
    // 40 bytes hold the PNG signature and the whole header chunk, 8 + 25 = 33 bytes, but no
    // complete pixel data. A readable size alone must not count as a picture.
    EXPECT_FALSE(decoder.decodeData(png(30, 20).left(40)).ok());
    EXPECT_FALSE(decoder.decodeData({}).ok());
}

TEST(QtImageDecoder, svgAtItsNaturalSizeOrTheAskedSide)
{
    QtImageDecoder decoder;
    const QByteArray picture = svg(R"(<rect width="20" height="10" fill="#00ff00"/>)");
    const auto natural = decoder.decodeData(picture);
    ASSERT_TRUE(natural.ok()) << natural.error.toStdString();
    EXPECT_EQ(natural.kind, ImageDecoder::Kind::svg);
    EXPECT_EQ(natural.image.size(), QSize(20, 10));
    EXPECT_EQ(natural.naturalSize, QSizeF(20, 10));

    ImageDecoder::Request big;
    // The side applies to the longer edge: 20 by 10 is scaled by ten to 200 by 100, and the shape
    // is kept.
    big.vectorSide = 200;
    const auto scaled = decoder.decodeData(picture, big);
    EXPECT_EQ(scaled.image.size(), QSize(200, 100));
    EXPECT_EQ(scaled.image.pixelColor(100, 50), QColor(0, 255, 0));

    // A huge side is drawn within the pixel limit instead.
    big.vectorSide = 1000000;
    // At two to one, 200 by 100 is exactly 20000 pixels, so the picture shrinks to about that size
    // instead of being refused as a raster would be.
    big.maxPixels = 20000;
    const auto capped = decoder.decodeData(picture, big);
    ASSERT_TRUE(capped.ok());
    // The extra 400 leaves room for each side being rounded up by a pixel: 201 * 101 = 20301.
    EXPECT_LE(qint64(capped.image.width()) * capped.image.height(), 20000 + 400);
}

// Colours and coverage as the document says, in the image's own pixel format, the document kept
// in its aspect: a half-transparent red disc on a wider-than-tall drawing, nothing around it.
TEST(QtImageDecoder, svgDrawnInItsColoursAndPlace)
{
    QtImageDecoder decoder;
    ImageDecoder::Request request;
    // The drawing is 20 by 10 units, so a side of 400 means 20 pixels a unit. The disc is then
    // centred at (200, 100) with a radius of 80.
    request.vectorSide = 400;
    const auto r = decoder.decodeData(
        svg(R"(<circle cx="10" cy="5" r="4" fill="#ff0000" fill-opacity="0.6"/>)", R"(viewBox="0 0 20 10")"),
        request);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.image.size(), QSize(400, 200));
    EXPECT_EQ(r.image.format(), QImage::Format_ARGB32_Premultiplied);
    // pixelColor undoes the premultiplication, so a half-transparent red still reads as 255 and
    // not as its stored, darker value.
    const QColor centre = r.image.pixelColor(200, 100);
    EXPECT_EQ(centre.red(), 255);
    EXPECT_EQ(centre.green(), 0);
    EXPECT_EQ(centre.blue(), 0);
    // 0.6 * 255 = 153, with a margin of 2 for rounding.
    EXPECT_NEAR(centre.alpha(), 153, 2);
    // Two points near the corners and two on the centre line, each 100 pixels from the centre and
    // so beyond the radius of 80. A disc stretched sideways would reach them.
    for (const QPoint p : {QPoint(2, 2), QPoint(397, 197), QPoint(100, 100), QPoint(300, 100)})
        EXPECT_EQ(r.image.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
    // 70 pixels above the centre, inside the radius of 80.
    EXPECT_GT(r.image.pixelColor(200, 30).alpha(), 100); // the disc reaches near the top
}

// `drawn` says whether the document must decode; if not, the decoder must also give an error text.
struct SvgCase {
    const char* name;
    QByteArray svg;
    bool drawn;
};

class QtImageDecoderSvg : public ::testing::TestWithParam<SvgCase> {};

TEST_P(QtImageDecoderSvg, shouldRefuseEveryReferenceOutsideTheFile)
{
    QtImageDecoder decoder;
    const auto r = decoder.decodeData(GetParam().svg);
    EXPECT_EQ(r.ok(), GetParam().drawn) << r.error.toStdString();
    if (!GetParam().drawn) {
        EXPECT_FALSE(r.error.isEmpty());
    }
}

// References that stay inside the document (#c, url(#g)) and an embedded PNG are drawn. Files,
// addresses, style imports, external entities and an SVG within a data URI make the whole document
// fail, rather than just being left out. The R"x( form is needed where a body contains )" itself,
// which would end a plain raw string. For the gzipped case, mid(4) removes the length that
// qCompress puts in front, and gzip's two leading bytes take its place.
INSTANTIATE_TEST_SUITE_P(
    QtImageDecoder, QtImageDecoderSvg,
    ::testing::Values(
        SvgCase{"plain", svg(R"(<circle cx="5" cy="5" r="4"/>)"), true},
        SvgCase{"internalUse", svg(R"(<defs><circle id="c" r="4"/></defs><use xlink:href="#c"/>)"), true},
        SvgCase{"internalGradient",
                svg(R"x(<defs><linearGradient id="g"/></defs><rect width="5" height="5" fill="url(#g)"/>)x"),
                true},
        SvgCase{"imageOfALocalFile", svg(R"(<image xlink:href="/etc/hostname.png" width="5" height="5"/>)"),
                false},
        SvgCase{"imageWithPlainHref",
                svg(R"(<image href="file:///home/me/photo.png" width="5" height="5"/>)"), false},
        SvgCase{"relativeImage", svg(R"(<image xlink:href="secret.png" width="5" height="5"/>)"), false},
        SvgCase{"remoteUse", svg(R"(<use xlink:href="http://example.invalid/a.svg#x"/>)"), false},
        SvgCase{
            "svgInsideADataUri",
            svg(R"(<image xlink:href="data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=" width="5" height="5"/>)"),
            false},
        SvgCase{"pngDataUri",
                svg((QByteArray(R"(<image xlink:href="data:image/png;base64,)") + png(2, 2).toBase64() +
                     R"(" width="5" height="5"/>)")
                        .constData()),
                true},
        SvgCase{"fillFromAFile", svg(R"x(<rect width="5" height="5" fill="url(other.svg#g)"/>)x"), false},
        SvgCase{"styleImport", svg(R"(<style>@import "theme.css";</style>)"), false},
        SvgCase{"styleUrl",
                svg(R"(<style>rect { fill: url('x.svg#p') }</style><rect width="5" height="5"/>)"), false},
        SvgCase{"externalEntity",
                R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/passwd">]>)" +
                    svg("<text>&x;</text>"),
                false},
        SvgCase{"styleSheetInstruction", R"(<?xml-stylesheet href="a.css"?>)" + svg(""), false},
        SvgCase{"gzipped", qCompress(svg("")).mid(4).prepend("\x1f\x8b"), false},
        SvgCase{"broken", "<svg><g></svg>", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtImageDecoder, pdfFirstPage)
{
    QtImageDecoder decoder;
    ImageDecoder::Request request;
    request.vectorSide = 100;
    const auto r = decoder.decodeData(pdf(), request);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.kind, ImageDecoder::Kind::pdf);
    // The page is 200 by 100 points, so a longer side of 100 halves it. The natural size stays in
    // points, whatever side was asked for.
    EXPECT_EQ(r.image.size(), QSize(100, 50));
    EXPECT_EQ(r.naturalSize.toSize(), QSize(200, 100));
    const QColor mid = r.image.pixelColor(50, 25);
    // Bounds rather than exact blue, so small colour differences in the rendering don't matter.
    EXPECT_GT(mid.blue(), 200);
    EXPECT_LT(mid.red(), 50);
    // Pages count from zero, so this asks for the second page of a document that has one.
    request.page = 1;
    EXPECT_FALSE(decoder.decodeData(pdf(), request).ok());
    EXPECT_FALSE(decoder.decodeData(pdf().left(300)).ok());
}

TEST(QtImageDecoder, filesWithoutLinksAndWithinTheirSize)
{
    QTemporaryDir dir;
    QtImageDecoder decoder;
    const auto real = write(dir, "a.png", png(4, 4));
    EXPECT_TRUE(decoder.decodeFile(real).ok());
    const auto link = std::filesystem::path(dir.filePath("link.png").toStdString());
    // The link leads to the file that was accepted just above, so the refusal can only be due to
    // the link itself.
    std::filesystem::create_symlink(real, link);
    EXPECT_FALSE(decoder.decodeFile(link).ok());
    // A folder and a missing file end in an ordinary failed result, not an exception.
    EXPECT_FALSE(decoder.decodeFile(dir.path().toStdString()).ok());
    EXPECT_FALSE(decoder.decodeFile(dir.filePath("none.png").toStdString()).ok());
    ImageDecoder::Request tight;
    // Smaller than any PNG. The error text is the same as for too many pixels.
    tight.maxFileBytes = 10;
    EXPECT_EQ(decoder.decodeFile(real, tight).error, "That picture is too large.");
}

TEST(ImageDecoder, unavailableReadsNothing)
{
    const auto none = ImageDecoder::unavailable();
    // The bytes are a valid PNG, so the error comes from the decoder and not from the data.
    EXPECT_EQ(none->decodeData(png(2, 2)).error, "Pictures can't be read here.");
}
