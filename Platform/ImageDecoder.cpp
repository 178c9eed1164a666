/*
 * Supplies a decoder that refuses every picture, whether from a file or from bytes, without
 * looking at it.
 */
#include "Platform/ImageDecoder.h"

namespace {
class NoImageDecoder : public ImageDecoder {
    static Result missing()
    {
        Result r;
        // The text alone makes ok() false; the image stays null too.
        r.error = QStringLiteral("Pictures can't be read here.");
        return r;
    }

public:
    using ImageDecoder::decodeData;
    using ImageDecoder::decodeFile;
    Result decodeFile(const std::filesystem::path&, const Request&) override { return missing(); }
    Result decodeData(const QByteArray&, const Request&) override { return missing(); }
};
} // namespace

std::shared_ptr<ImageDecoder> ImageDecoder::unavailable()
{
    return std::make_shared<NoImageDecoder>();
}
