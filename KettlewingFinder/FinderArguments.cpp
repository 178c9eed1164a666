/*
 * Turns the arguments after "--finder" into a request, in one pass to the end of the line.
 */
#include "KettlewingFinder/FinderArguments.h"

#include <cstring>
#include <filesystem>

namespace FinderArguments {
std::optional<FinderRequest> read(int argc, char** argv, int& i)
{
    FinderRequest request;
    const auto action = i + 1 < argc ? finderActionFromRaw(argv[++i]) : std::nullopt;
    bool pathsFollow = false;
    // Runs on even for an unknown action, so that the caller doesn't take the request's arguments
    // for its own.
    for (++i; i < argc; ++i) {
        const char* arg = argv[i];
        // Tested first: after "--" even "--folder" is a path.
        if (pathsFollow)
            request.paths.emplace_back(arg);
        else if (std::strcmp(arg, "--") == 0)
            pathsFollow = true;
        else if (std::strcmp(arg, "--template") == 0 && i + 1 < argc)
            request.templateName = argv[++i];
        else if (std::strcmp(arg, "--folder") == 0 && i + 1 < argc)
            request.folder = argv[++i];
    }
    if (!action) return std::nullopt;
    request.action = *action;
    // Without --folder, a first path of "/a/b.txt" gives "/a".
    if (!request.folder && !request.paths.empty())
        request.folder = std::filesystem::path(request.paths.front()).parent_path().string();
    return request;
}
} // namespace FinderArguments
