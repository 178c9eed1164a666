#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace TestEnvironment {
std::string isolate()
{
    static std::string root = [] {
        std::string tmpl = (fs::temp_directory_path() / "kettlewing-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        const fs::path base(tmpl);
        const fs::path home = base / "home";
        for (const char* d : {"home", "home/.config", "home/.local/share", "home/.cache", "runtime"})
            fs::create_directories(base / d);
        ::chmod((base / "runtime").c_str(), 0700);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
        // Test discovery runs the binaries outside CTest's environment.
        if (!std::getenv("QT_QPA_PLATFORM"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        return base.string();
    }();
    return root;
}

std::string freshFolder(const std::string& name)
{
    static int counter = 0;
    const fs::path p = fs::path(isolate()) / "cases" / (name + "-" + std::to_string(++counter));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}
} // namespace TestEnvironment
