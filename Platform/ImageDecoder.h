#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <filesystem>
#include <memory>

// Reads pictures that come from outside: raster formats, SVG and PDF (the first page or a given
// one), each within limits, so that a hostile file can neither take all memory nor reach other
// files. Safe to call from any thread.
class ImageDecoder {
public:
    struct Request {
        // Larger files are refused before they are read.
        qint64 maxFileBytes = 64LL * 1024 * 1024;
        // Larger pictures are refused (raster) or drawn smaller (SVG and PDF).
        qint64 maxPixels = 40LL * 1000 * 1000;
        // SVG and PDF are drawn with this many pixels on their longer side; 0 draws them at their
        // natural size, a point to a pixel.
        int vectorSide = 0;
        // The PDF page, from 0.
        int page = 0;
    };

    enum class Kind { raster, svg, pdf };

    struct Result {
        QImage image; // null when it failed
        Kind kind = Kind::raster;
        // The picture's own size: pixels for raster pictures, points for SVG and PDF.
        QSizeF naturalSize;
        QString error; // worded for the user, empty when it worked
        bool ok() const { return error.isEmpty() && !image.isNull(); }
    };

    virtual ~ImageDecoder() = default;

    // Reads the file without following a symbolic link at `file`; a link, a folder or a special
    // file is refused.
    virtual Result decodeFile(const std::filesystem::path& file, const Request& request) = 0;
    // Tells the format from the bytes themselves, never from a name. An SVG that refers to
    // anything outside itself (files, URLs, style sheets) is refused, not drawn without it.
    virtual Result decodeData(const QByteArray& bytes, const Request& request) = 0;

    Result decodeFile(const std::filesystem::path& file) { return decodeFile(file, Request()); }
    Result decodeData(const QByteArray& bytes) { return decodeData(bytes, Request()); }

    // Reads nothing and answers "Pictures can't be read here."
    static std::shared_ptr<ImageDecoder> unavailable();
};
