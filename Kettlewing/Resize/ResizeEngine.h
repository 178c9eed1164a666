#pragma once

#include "KettlewingKit/Resize/ResizeOptions.h"

#include <atomic>
#include <filesystem>

class FileOperations;
class ImageResizer;
class Trash;

// Resizes one picture into a new file beside it or in its place. The original is never lost:
// the new picture is written whole under a hidden name first; a copy beside the original is
// moved into place without replacing anything; when replacing, the original goes to the Trash
// only after the new file holds its place. Under the same name the two swap in one step (or,
// where the file system can't swap, the original steps aside beside itself first), and the
// Trash records the original under its own name, so putting it back restores it there.
namespace ResizeEngine {

struct Services {
    ImageResizer& pictures;
    FileOperations& files;
    Trash& trash;
};

// Blocks until the picture is written or has failed; runs on any thread. `cancel`, raised
// while the picture is written, stops it with nothing left behind.
ResizeOutcome resize(const std::filesystem::path& picture, const ResizeOptions& options, Services services,
                     const std::atomic<bool>* cancel = nullptr);

// The outcome of a picture stopped half-way.
QString stoppedText();

} // namespace ResizeEngine
