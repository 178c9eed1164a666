#pragma once

#include "Platform/ImageDecoder.h"

// Raster pictures through Qt's image readers (the size checked before any pixel is read), SVG
// through Qt SVG after a scan that refuses every reference outside the file, PDF through poppler.
class QtImageDecoder : public ImageDecoder {
public:
    using ImageDecoder::decodeData;
    using ImageDecoder::decodeFile;

    Result decodeFile(const std::filesystem::path& file, const Request& request) override;
    Result decodeData(const QByteArray& bytes, const Request& request) override;

    // Why an SVG may not be drawn: it names a file, a URL, a style sheet or an external entity,
    // or does not read as XML. Empty when it is self-contained.
    static QString svgProblem(const QByteArray& svg);
};
