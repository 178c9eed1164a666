/*
 * Provides a MovieReader whose open always fails without touching the file.
 */
#include "Platform/MovieReader.h"

namespace {
class NoMovieReader : public MovieReader {
public:
    std::unique_ptr<Movie> open(const std::filesystem::path&, QString* error,
                                Failure* failure = nullptr) override
    {
        // Both out-pointers are optional, hence the tests; the null result alone signals failure.
        if (error) *error = QStringLiteral("Movies can't be read on this system.");
        if (failure) *failure = Failure::unreadable;
        return nullptr;
    }
};
} // namespace

std::shared_ptr<MovieReader> MovieReader::unavailable()
{
    return std::make_shared<NoMovieReader>();
}
