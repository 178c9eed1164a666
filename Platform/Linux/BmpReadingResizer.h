#pragma once

#include "Platform/ImageDecoder.h"
#include "Platform/ImageResizer.h"

#include <memory>

// libvips reads BMP only through ImageMagick, which stays blocked: this resizer hands BMP to
// the engine as pixels Qt's reader decoded, within the decoder's own pixel limit, and every
// other picture to the engine as it is.
class BmpReadingResizer : public ImageResizer {
public:
    explicit BmpReadingResizer(std::shared_ptr<ImageResizer> engine,
                               std::shared_ptr<ImageDecoder> decoder = {});

    std::optional<Header> header(const std::filesystem::path& picture) override;
    Failure write(const Job& job, const std::atomic<bool>* cancel = nullptr) override;
    QStringList writableTypes() override;

private:
    std::shared_ptr<ImageResizer> m_engine;
    std::shared_ptr<ImageDecoder> m_decoder;
};
