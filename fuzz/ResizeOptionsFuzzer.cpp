// The stored resize options ("resize.options"): each value either reads back to itself, with
// every number inside its bounds, or is refused; whatever reads is run through the size, type
// and name decisions, which must never place a new picture outside the original's folder.
#include "KettlewingKit/Resize/Resizer.h"
#include "fuzz/FuzzSupport.h"

using FuzzSupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QJsonValue json = FuzzSupport::jsonValue(data, size);

    // A preset is tried before the options because unreadable options end the run early.
    if (const auto preset = ResizePreset::fromJson(json)) {
        const auto again = ResizePreset::fromJson(FuzzSupport::throughText(preset->toJson()));
        check(again && *again == *preset, "preset changed by writing and reading", input);
    }

    const auto options = ResizeOptions::fromJson(json);
    if (!options) return 0;
    const auto again = ResizeOptions::fromJson(FuzzSupport::throughText(options->toJson()));
    check(again && *again == *options, "options changed by writing and reading", input);
    // The bounds are written as what must hold, so NaN fails too: every comparison with it is
    // false.
    check(options->quality >= 0 && options->quality <= 1, "quality out of bounds", input);
    // The size holds either a box or a percentage; std::get below would throw on anything else.
    if (const auto* box = std::get_if<ResizeOptions::Box>(&options->size))
        check(box->width >= 1 && box->height >= 1 && box->width <= ResizeOptions::maxSide &&
                  box->height <= ResizeOptions::maxSide,
              "box out of bounds", input);
    else {
        const double p = std::get<ResizeOptions::Percent>(options->size).value;
        check(p >= ResizeOptions::minPercent && p <= ResizeOptions::maxPercent, "percentage out of bounds",
              input);
    }

    const std::filesystem::path picture = "/fuzz/photo.JPG";
    // The answer is fixed for a given path, so the last check in the loop sees the same files as
    // finalPath did. "/fuzz/photo 2.JPG", 17 characters, is free; a path of 20 is taken.
    const auto exists = [&](const std::filesystem::path& p) {
        return p == picture || p.native().size() % 5 == 0;
    };
    // An ordinary photo, a single pixel, a thin strip and sides far beyond a 64-bit product: 1e18
    // times 1e18 is 1e36.
    for (const auto& [w, h] : {std::pair{4000.0, 3000.0}, {1.0, 1.0}, {3.0, 70000.0}, {1e18, 1e18}}) {
        const auto newSize = Resizer::targetSize(w, h, *options);
        // No size is a valid answer, and there is then nothing to name.
        if (!newSize) continue;
        check(newSize->width >= 1 && newSize->height >= 1, "an empty new size", input);
        const auto type =
            Resizer::outputType(picture, QStringLiteral("image/jpeg"), {"image/jpeg"}, *options);
        const auto name = Resizer::outputName(picture, *options, *newSize, type.extension);
        // A path equals its own filename only when it has no folder part: "a/b.jpg" differs from
        // "b.jpg". An empty path would pass that test, hence has_filename.
        check(name.has_filename() && name.filename() == name, "a new name that is a path", input);
        const auto final = Resizer::finalPath(picture, *options, *newSize, type.extension, exists);
        check(final.parent_path() == picture.parent_path(), "a new picture outside its folder", input);
        // The original counts as existing, so it has to be let through by name; any other taken
        // path fails.
        check(final == picture || !exists(final), "a new picture over another file", input);
    }
    return 0;
}
