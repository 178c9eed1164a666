#pragma once

#include "Platform/ImageResizer.h"

// Pictures through libvips: the header alone for the size, shrink-on-load and lanczos3 for the
// pixels, orientation applied, metadata kept. Only the readers of the formats the resizer
// offers are used, whatever the bytes claim to be; no ImageMagick, no SVG or PDF.
class VipsImageResizer : public ImageResizer {
public:
    VipsImageResizer();

    std::optional<Header> header(const std::filesystem::path& picture) override;
    Failure write(const Job& job, const std::atomic<bool>* cancel = nullptr) override;
    QStringList writableTypes() override;
};
