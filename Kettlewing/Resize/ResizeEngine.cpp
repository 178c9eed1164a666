#include "Kettlewing/Resize/ResizeEngine.h"

#include "KettlewingKit/Resize/Resizer.h"
#include "Platform/FileOperations.h"
#include "Platform/ImageResizer.h"
#include "Platform/Trash.h"

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace {
// Something is there, or we can't tell (a name we can't check is never taken).
bool exists(const fs::path& p)
{
    std::error_code ec;
    // Not found is the one answer that frees the name; any other error leaves it taken.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

QString text(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString failureText(ImageResizer::Failure f, const std::string& extension)
{
    switch (f) {
    case ImageResizer::Failure::none:
        break;
    case ImageResizer::Failure::notDecoded:
        return Resizer::notDecoded();
    case ImageResizer::Failure::notEnoughMemory:
        return Resizer::notEnoughMemory();
    case ImageResizer::Failure::cantWrite:
        return Resizer::cantWrite(extension);
    case ImageResizer::Failure::notSaved:
        return Resizer::notSaved();
    case ImageResizer::Failure::cancelled:
        return ResizeEngine::stoppedText();
    }
    return Resizer::notSaved();
}
} // namespace

namespace ResizeEngine {

QString stoppedText()
{
    return QStringLiteral("Stopped before it was saved");
}

ResizeOutcome resize(const fs::path& picture, const ResizeOptions& options, Services s,
                     const std::atomic<bool>* cancel)
{
    const auto header = s.pictures.header(picture);
    if (!header) return ResizeOutcome::failed(Resizer::notReadable());
    // Orientations 5 to 8 turn the picture by a quarter.
    const bool turned = header->orientation > 4;
    const double w = double(turned ? header->height : header->width);
    const double h = double(turned ? header->width : header->height);
    // A small file may claim an enormous picture: refused before a pixel is decoded.
    if (!Resizer::withinPixelLimit(header->width, header->height))
        return ResizeOutcome::failed(Resizer::notEnoughMemory());
    const auto size = Resizer::targetSize(w, h, options);
    if (!size) return ResizeOutcome::skipped(Resizer::alreadySmaller());
    if (!Resizer::withinPixelLimit(size->width, size->height))
        return ResizeOutcome::failed(Resizer::notEnoughMemory());

    const std::optional<QString> sourceType =
        header->mimeType.isEmpty() ? std::nullopt : std::optional<QString>(header->mimeType);
    const Resizer::OutputType type =
        Resizer::outputType(picture, sourceType, s.pictures.writableTypes(), options);
    const fs::path folder = picture.parent_path();
    const fs::path temporary = folder / Resizer::temporaryName(type.extension);

    ImageResizer::Job job;
    job.source = picture;
    job.destination = temporary;
    job.width = size->width;
    job.height = size->height;
    job.crop =
        options.fit == ResizeOptions::Fit::fill && std::holds_alternative<ResizeOptions::Box>(options.size);
    job.mimeType = type.mimeType;
    job.quality = std::clamp(std::isfinite(options.quality) ? options.quality : 0.85, 0.0, 1.0);
    job.maxPixels = Resizer::maxPixels;
    job.durable = options.replaceOriginals;
    if (const auto failure = s.pictures.write(job, cancel); failure != ImageResizer::Failure::none)
        return ResizeOutcome::failed(failureText(failure, type.extension));

    auto dropTemporary = [&] { s.files.removeItem(temporary); };

    const fs::path final = Resizer::finalPath(picture, options, *size, type.extension, exists);
    if (final == picture) {
        // Same name: the original makes room in the Trash, and comes back should the new file
        // fail to take its place.
        const Trash::Outcome trashed = s.trash.moveToTrash(picture);
        if (!trashed.ok()) {
            dropTemporary();
            return ResizeOutcome::failed(text(trashed.error));
        }
        const auto moved = s.files.moveNoReplace(temporary, picture);
        if (!moved.ok()) {
            const std::string back = s.trash.putBack(trashed.trashed, picture);
            dropTemporary();
            if (!back.empty())
                return ResizeOutcome::failed(text(moved.message) +
                                             QStringLiteral(" The original is in the Trash."));
            return ResizeOutcome::failed(text(moved.message));
        }
        return ResizeOutcome::resized(picture, size->width, size->height);
    }

    // Another name: the new file takes it first, never replacing what may have come there since
    // the name was chosen.
    fs::path placed = final;
    FileOperations::Outcome moved = s.files.moveNoReplace(temporary, placed);
    for (int tries = 0; moved.error == FileOperations::Error::exists && tries < 20; ++tries) {
        placed = Resizer::uniquePath(placed, exists);
        moved = s.files.moveNoReplace(temporary, placed);
    }
    if (!moved.ok()) {
        dropTemporary();
        return ResizeOutcome::failed(text(moved.message));
    }
    if (options.replaceOriginals) {
        const Trash::Outcome trashed = s.trash.moveToTrash(picture);
        if (!trashed.ok()) {
            // The original stays; so does nothing of this run.
            s.files.removeItem(placed);
            return ResizeOutcome::failed(text(trashed.error));
        }
    }
    return ResizeOutcome::resized(placed, size->width, size->height);
}

} // namespace ResizeEngine
