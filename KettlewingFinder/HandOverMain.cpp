// kettlewing-finder: what Dolphin's right-click entries start, with the app's own arguments
// ("--finder <action> … -- PATH…"). It hands the request to the running app with the Nautilus
// module's own code, loading neither the app nor Qt nor GLib; when that fails (the app isn't
// running, is still starting, or its folder is unsafe) it becomes the app itself, which starts
// with the request or says what is wrong. The request then waits in a file in the app's private
// folder, so that neither the paths nor the token stand on the app's command line.
#include "KettlewingFinder/FinderArguments.h"
#include "KettlewingFinder/FinderExtension.h"
#include "KettlewingKit/Finder/HandOverFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// The app sits beside this program, installed or in the build tree.
std::string appBesideUs()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    const std::string path(self, size_t(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash) + "/kettlewing";
}
} // namespace

int main(int argc, char** argv)
{
    const std::string socket = FinderExtension::socketPath();
    std::string left;
    if (argc > 1 && std::strcmp(argv[1], "--finder") == 0) {
        int i = 1;
        if (auto request = FinderArguments::read(argc, argv, i)) {
            // Without a stored token the app can't be running with one yet: it makes it on its start.
            if (const auto token = FinderExtension::readToken(FinderExtension::preferencesPath())) {
                request->token = *token;
                bool refused = false;
                const std::string problem = FinderExtension::send(*request, socket, 5000, &refused);
                if (problem.empty()) return 0;
                // The app has told the user why; starting it again would change nothing.
                if (refused) {
                    std::fprintf(stderr, "Kettlewing: %s\n", problem.c_str());
                    return 1;
                }
            }
            left = FinderExtension::leaveForStart(*request, socket);
        }
    }
    // A request no app will take leaves nothing behind.
    const auto fail = [&] {
        if (!left.empty()) HandOverFile::discard(socket.substr(0, socket.rfind('/')), left);
        return 1;
    };
    const std::string app = appBesideUs();
    if (app.empty()) {
        std::fprintf(stderr, "Kettlewing: can't find the program beside %s\n", argc > 0 ? argv[0] : "");
        return fail();
    }
    std::vector<char*> args;
    char requestFile[] = "--request-file";
    if (!left.empty()) {
        args = {const_cast<char*>(app.c_str()), requestFile, left.data()};
    } else {
        args.assign(argv, argv + argc);
        if (args.empty()) args.push_back(nullptr);
        args[0] = const_cast<char*>(app.c_str());
    }
    args.push_back(nullptr);
    ::execv(app.c_str(), args.data());
    std::fprintf(stderr, "Kettlewing: can't start %s: %s\n", app.c_str(), std::strerror(errno));
    return fail();
}
