/*
 * Provides a MovieWriter whose open always returns null and creates no file.
 */
#include "Platform/MovieWriter.h"

namespace {
class NoMovieWriter : public MovieWriter {
public:
    std::unique_ptr<Output> open(const std::filesystem::path&, const Settings&, QString* error) override
    {
        // A caller that doesn't want the wording may pass null.
        if (error) *error = QStringLiteral("Movies can't be written on this system.");
        return nullptr;
    }
};
} // namespace

std::shared_ptr<MovieWriter> MovieWriter::unavailable()
{
    return std::make_shared<NoMovieWriter>();
}
