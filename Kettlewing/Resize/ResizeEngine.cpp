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

// The new picture takes the original's own name: it is in place before the original goes to
// the Trash, recorded there under its own name, and nothing else is ever replaced.
ResizeOutcome replaceInPlace(const fs::path& picture, const fs::path& temporary, const std::string& extension,
                             Resizer::PixelSize size, ResizeEngine::Services s)
{
    const ResizeOutcome done = ResizeOutcome::resized(picture, size.width, size.height);
    auto dropTemporary = [&] { s.files.removeItem(temporary); };
    auto keptAs = [](const fs::path& p) {
        return QStringLiteral(" The original is kept as ") + text(p.filename().string()) +
               QStringLiteral(".");
    };

    // One step swaps the two: the original is never without its name, the new file never
    // replaces anything.
    const FileOperations::Outcome swapped = s.files.exchange(temporary, picture);
    if (swapped.ok()) {
        // The original is now under the hidden name.
        const Trash::Outcome trashed = s.trash.moveToTrash(temporary, picture);
        if (trashed.ok()) return done;
        if (!s.files.exchange(temporary, picture).ok())
            return ResizeOutcome::failed(text(trashed.error) + keptAs(temporary));
        dropTemporary();
        return ResizeOutcome::failed(text(trashed.error));
    }
    if (swapped.error != FileOperations::Error::unsupported) {
        dropTemporary();
        return ResizeOutcome::failed(text(swapped.message));
    }

    // The file system can't swap: the original steps aside under a hidden name beside itself,
    // the new file takes the name, and only then does the original go to the Trash. Each step
    // is undone should the next one fail.
    const fs::path aside = picture.parent_path() / Resizer::temporaryName(extension);
    if (const auto movedAside = s.files.moveNoReplace(picture, aside); !movedAside.ok()) {
        dropTemporary();
        return ResizeOutcome::failed(text(movedAside.message));
    }
    auto restore = [&](const QString& why) {
        if (!s.files.moveNoReplace(aside, picture).ok()) return ResizeOutcome::failed(why + keptAs(aside));
        return ResizeOutcome::failed(why);
    };
    if (const auto placed = s.files.moveNoReplace(temporary, picture); !placed.ok()) {
        dropTemporary();
        return restore(text(placed.message));
    }
    const Trash::Outcome trashed = s.trash.moveToTrash(aside, picture);
    if (trashed.ok()) return done;
    // The new file gives the name back (to its hidden name, never removed while it holds it).
    if (!s.files.moveNoReplace(picture, temporary).ok())
        return ResizeOutcome::failed(text(trashed.error) + keptAs(aside));
    dropTemporary();
    return restore(text(trashed.error));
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
    if (final == picture) return replaceInPlace(picture, temporary, type.extension, *size, s);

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
