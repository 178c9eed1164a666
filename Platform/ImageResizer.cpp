/*
 * Supplies a resizer that reads no header, offers no type to write, and fails each job with
 * cantWrite before touching its destination.
 */
#include "Platform/ImageResizer.h"

namespace {
class NoImageResizer : public ImageResizer {
public:
    std::optional<Header> header(const std::filesystem::path&) override { return std::nullopt; }
    Failure write(const Job&, const std::atomic<bool>*) override { return Failure::cantWrite; }
    QStringList writableTypes() override { return {}; }
};
} // namespace

std::shared_ptr<ImageResizer> ImageResizer::unavailable()
{
    return std::make_shared<NoImageResizer>();
}
