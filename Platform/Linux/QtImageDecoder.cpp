/*
 * Turns the bytes of a picture into a QImage, or into an error text to show. The first bytes
 * choose between PDF, SVG and raster decoding; a file is read up to its size bound and then takes
 * the same path. SVG is scanned for outside references before a renderer gets it, and PDF pages
 * are drawn by the document engine. Vector pictures are scaled to fit the pixel limit, while
 * raster pictures above it are refused.
 */
#include "Platform/Linux/QtImageDecoder.h"

#include "KettlewingKit/Core/StoredFile.h"
#include "Platform/Linux/EngineModule.h"
#include "Platform/Linux/LazyDocuments.h"
#include "Platform/Linux/LazyImageResizer.h"
#include "Platform/Linux/SvgEngine.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Result = ImageDecoder::Result;
using Kind = ImageDecoder::Kind;

Result failure(const QString& why)
{
    Result r;
    r.error = why;
    return r;
}

QString unreadable()
{
    return QStringLiteral("That picture couldn't be read.");
}

QString tooLarge()
{
    return QStringLiteral("That picture is too large.");
}

bool looksLikePDF(const QByteArray& bytes)
{
    // The marker may stand anywhere in the first 1024 bytes, since some PDF files carry other
    // bytes ahead of it.
    return bytes.left(1024).contains("%PDF-");
}

bool looksLikeSVG(const QByteArray& bytes)
{
    // gzip: Qt SVG would unpack it unseen, so it counts as SVG and fails the scan.
    if (bytes.startsWith("\x1f\x8b")) return true;
    const QByteArray head = bytes.left(4096);
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i])))
        ++i;
    // An XML declaration, comments or a doctype may come before the root, so the tag is searched
    // for in the whole head. SVG missed here goes on to decodeRaster, which refuses it by its
    // format.
    return i < head.size() && head[i] == '<' && head.contains("<svg");
}

// The pixel size a vector picture of `natural` points is drawn at.
QSize vectorSize(QSizeF natural, const ImageDecoder::Request& request)
{
    // With vectorSide 512, a picture of 100 by 50 is scaled by 5.12 to 512 by 256. That is 131072
    // pixels; with maxPixels at 32768 both sides are then halved, giving 256 by 128. A zero in
    // either field switches that step off.
    double scale = 1;
    const double longer = std::max(natural.width(), natural.height());
    if (request.vectorSide > 0 && longer > 0) scale = request.vectorSide / longer;
    double w = natural.width() * scale, h = natural.height() * scale;
    if (request.maxPixels > 0 && w * h > double(request.maxPixels)) {
        // The square root is needed because shrinking both sides by a factor shrinks the area by
        // its square.
        const double shrink = std::sqrt(double(request.maxPixels) / (w * h));
        w *= shrink;
        h *= shrink;
    }
    // A thin picture keeps at least one pixel: 1000 by 1 at vectorSide 100 would otherwise round
    // to a height of 0.
    return QSize(std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h))));
}

bool isInternalReference(QStringView value)
{
    return value.trimmed().startsWith(QLatin1Char('#'));
}

// A data URI of a plain raster picture; one holding SVG would be drawn by Qt's SVG image reader
// without our scan.
bool isRasterData(QStringView value)
{
    const QStringView v = value.trimmed();
    return v.startsWith(QLatin1String("data:image/png"), Qt::CaseInsensitive) ||
           v.startsWith(QLatin1String("data:image/jpeg"), Qt::CaseInsensitive) ||
           v.startsWith(QLatin1String("data:image/jpg"), Qt::CaseInsensitive);
}

// Every url(...) in a value must point inside the document.
bool urlsAreInternal(QStringView value)
{
    qsizetype at = 0;
    while ((at = value.indexOf(QLatin1String("url("), at, Qt::CaseInsensitive)) >= 0) {
        // Stepping past the match keeps the search moving. Spaces and one opening quote are
        // skipped, so url( '#a' ) passes and url(a.png) fails.
        at += 4;
        QStringView rest = value.mid(at).trimmed();
        if (rest.startsWith(QLatin1Char('"')) || rest.startsWith(QLatin1Char('\''))) rest = rest.mid(1);
        if (!rest.startsWith(QLatin1Char('#'))) return false;
    }
    return true;
}

Result decodeSVG(const QByteArray& bytes, const ImageDecoder::Request& request)
{
    // This has to come first, because constructing QSvgRenderer already loads the document.
    const QString problem = QtImageDecoder::svgProblem(bytes);
    if (!problem.isEmpty()) return failure(problem);
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid()) return failure(unreadable());
    QSizeF natural = renderer.defaultSize();
    if (natural.isEmpty()) natural = renderer.viewBoxF().size();
    if (natural.isEmpty() || !std::isfinite(natural.width()) || !std::isfinite(natural.height()))
        return failure(unreadable());
    Result r;
    r.kind = Kind::svg;
    r.naturalSize = natural;
    r.image = QImage(vectorSize(natural, request), QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its memory can't be had, which can happen when no pixel limit is set.
    if (r.image.isNull()) return failure(tooLarge());
    r.image.fill(Qt::transparent);
    // Qt SVG read the document (what it can't read is refused); librsvg draws it where the
    // engine is there, and Qt SVG where it isn't or failed.
    if (const SvgEngine::Render render = SvgEngine::renderer()) {
        if (render(bytes.constData(), size_t(bytes.size()), r.image.bits(), r.image.width(), r.image.height(),
                   int(r.image.bytesPerLine())))
            return r;
        // A failed render may have left part of a drawing behind, which would show through what Qt
        // paints next.
        r.image.fill(Qt::transparent);
    }
    QPainter p(&r.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&p, QRectF(QPointF(0, 0), r.image.size()));
    return r;
}

Result decodePDF(const QByteArray& bytes, const ImageDecoder::Request& request)
{
    const DocumentEngine::RenderPdfPage render = DocumentEngine::pdfPageRenderer();
    if (!render) return failure(unreadable());
    Result r;
    r.kind = Kind::pdf;
    // The page's size isn't known here, so the scaling rule goes along as a callback, holding PDF
    // pages to the same vectorSide and maxPixels as SVG.
    r.image = render(
        bytes, request.page, [&request](QSizeF natural) { return vectorSize(natural, request); },
        r.naturalSize);
    if (r.image.isNull()) return failure(unreadable());
    r.image = r.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return r;
}

Result decodeRaster(const QByteArray& bytes, const ImageDecoder::Request& request)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file while reading. A quarter turn swaps the sides but
    // leaves the pixel count, which the limits look at, unchanged.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    // SVG only ever goes through the scan above.
    if (format.isEmpty() || format.startsWith("svg")) return failure(unreadable());
    // The size is asked for before decoding, so an oversized picture is refused before its pixels
    // are unpacked. A format that can't tell its size beforehand is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return failure(unreadable());
    // Multiplied in 64 bits: 60000 by 60000 is 3.6 billion, more than an int holds.
    if (request.maxPixels > 0 && qint64(size.width()) * size.height() > request.maxPixels)
        return failure(tooLarge());
    Result r;
    r.kind = Kind::raster;
    r.naturalSize = size;
    if (!reader.read(&r.image) || r.image.isNull()) return failure(unreadable());
    // A reader may report one size and deliver another.
    if (request.maxPixels > 0 && qint64(r.image.width()) * r.image.height() > request.maxPixels)
        return failure(tooLarge());
    return r;
}
} // namespace

SvgEngine::Render SvgEngine::renderer()
{
    // Looked up once per process. A null result is kept as well, and decodeSVG then draws with Qt.
    static const Render render = [] {
        // The module's symbol is a function that returns the drawing function, hence the extra
        // call.
        auto get = reinterpret_cast<Render (*)()>(EngineModule::symbol(
            EngineModule::besideProgram(LazyImageResizer::moduleName), symbolName, "picture engine"));
        return get ? get() : nullptr;
    }();
    return render;
}

// Walks the document token by token and stops at the first outside reference. An empty string
// means the whole document was read without finding one; otherwise the result is the text to show.
QString QtImageDecoder::svgProblem(const QByteArray& svg)
{
    const QString outside = QStringLiteral("That picture refers to files outside itself.");
    QXmlStreamReader xml(svg);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // An entity with a system or public id takes its content from elsewhere; one declared
            // with just a value passes.
            for (const auto& entity : xml.entityDeclarations())
                if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty()) return outside;
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (xml.processingInstructionTarget().compare(QLatin1String("xml-stylesheet"),
                                                          Qt::CaseInsensitive) == 0)
                return outside;
            break;
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                const QStringView value = a.value();
                // The name is compared without its prefix, so xlink:href is covered along with
                // href. "#shape" and embedded PNG or JPEG data pass; "a.png" doesn't.
                if (a.name() == QLatin1String("href") && !isInternalReference(value) && !isRasterData(value))
                    return outside;
                if (!urlsAreInternal(value)) return outside;
            }
            break;
        case QXmlStreamReader::Characters:
            // Style sheets arrive as character data. An @import may name its target in plain
            // quotes without url(), so it needs its own search.
            if (!urlsAreInternal(xml.text()) ||
                xml.text().contains(QLatin1String("@import"), Qt::CaseInsensitive))
                return outside;
            break;
        default:
            break;
        }
    }
    // Broken or cut-off XML also ends the loop, so reaching the end isn't enough to pass.
    if (xml.hasError()) return unreadable();
    return {};
}

Result QtImageDecoder::decodeData(const QByteArray& bytes, const Request& request)
{
    if (bytes.isEmpty()) return failure(unreadable());
    // Checked here as well as in decodeFile, since callers may hand over bytes directly. A limit
    // of 0 means none.
    if (request.maxFileBytes > 0 && bytes.size() > request.maxFileBytes) return failure(tooLarge());
    if (looksLikePDF(bytes)) return decodePDF(bytes, request);
    if (looksLikeSVG(bytes)) return decodeSVG(bytes, request);
    return decodeRaster(bytes, request);
}

Result QtImageDecoder::decodeFile(const std::filesystem::path& file, const Request& request)
{
    // Without a limit the bound becomes the largest value the type holds, so the read below needs
    // no separate case.
    const auto bound = request.maxFileBytes > 0 ? std::uintmax_t(request.maxFileBytes) : UINTMAX_MAX;
    const StoredFile::Read read = StoredFile::read(file, bound);
    if (read.status == StoredFile::Status::tooLarge) return failure(tooLarge());
    if (!read.ok()) return failure(unreadable());
    return decodeData(QByteArray::fromStdString(read.bytes), request);
}
