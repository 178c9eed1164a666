/*
 * Holds the backends that refuse file operations, the Trash and file events, and the base class
 * answers for guarded moves and swaps. Each refusal returns a worded error and touches nothing on
 * disk. The factories build a new object per call, and these objects keep no state.
 */
#include "Platform/FileEvents.h"
#include "Platform/FileOperations.h"
#include "Platform/Trash.h"

namespace {
// Overrides just the pure virtual calls. The queries keep their base answers, so identity() finds
// nothing and foldsCase() says false, while exchange() answers `unsupported` rather than `other`.
class NoFileOperations : public FileOperations {
    static Outcome missing() { return {Error::other, "File operations aren't available."}; }

public:
    Outcome moveNoReplace(const std::filesystem::path&, const std::filesystem::path&) override
    {
        return missing();
    }
    Outcome copyNoFollow(const std::filesystem::path&, const std::filesystem::path&, std::uintmax_t) override
    {
        return missing();
    }
    Outcome writeAtomically(const std::filesystem::path&, std::string_view, unsigned) override
    {
        return missing();
    }
    Outcome createNew(const std::filesystem::path&, std::string_view, std::optional<unsigned>) override
    {
        return missing();
    }
    Outcome removeItem(const std::filesystem::path&) override { return missing(); }
};

class NoTrash : public Trash {
public:
    Outcome moveToTrash(const std::filesystem::path&, const std::filesystem::path&) override
    {
        return {{}, "The Trash isn't available."};
    }
    std::string putBack(const std::filesystem::path&, const std::filesystem::path&,
                        const FileOperations::MoveGuard*) override
    {
        return "The Trash isn't available.";
    }
    std::filesystem::path homeTrashFiles() const override { return {}; }
};
} // namespace

// Also the answer of any backend that doesn't override it: it refuses instead of falling back to
// moveNoReplace(), which would skip the guard's checks.
FileOperations::Outcome FileOperations::moveGuarded(const std::filesystem::path&,
                                                    const std::filesystem::path&, const MoveGuard&)
{
    return {Error::other, "File operations aren't available."};
}

FileOperations::Outcome FileOperations::exchange(const std::filesystem::path&, const std::filesystem::path&)
{
    // `unsupported` promises that nothing changed, so a caller can tell it from a swap that failed
    // for another reason.
    return {Error::unsupported, "These files can't be swapped in one step."};
}

std::shared_ptr<FileOperations> FileOperations::unavailable()
{
    return std::make_shared<NoFileOperations>();
}

std::shared_ptr<Trash> Trash::unavailable()
{
    return std::make_shared<NoTrash>();
}

namespace {
class NoFileEvents : public FileEvents {
public:
    std::unique_ptr<Watch> watch(Options, BatchHandler, StatusHandler, std::string* error) override
    {
        // `error` may be null; the null watch alone then tells of the refusal.
        if (error) *error = "File events aren't available.";
        return nullptr;
    }
};
} // namespace

std::shared_ptr<FileEvents> FileEvents::unavailable()
{
    return std::make_shared<NoFileEvents>();
}
