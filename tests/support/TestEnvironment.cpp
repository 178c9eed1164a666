/*
 * Gives a test process a home of its own. The first isolate() makes one temporary root and points
 * the environment at it; chooseFonts() and freshFolder() call isolate() themselves and build
 * inside that root, so either may come first. removeRoot() takes the root away at the end. The
 * environment has to be set before the application object exists, as Qt and fontconfig read it
 * when they start. strict() and seed() only read variables and need no root.
 */
#include "tests/support/TestEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace TestEnvironment {
namespace {
// The process that made the root; 0 until isolate() first runs. As no process sees 0 as its own
// pid, removeRoot() before any isolate() returns without making a root just to delete it.
pid_t maker = 0;
}

std::string isolate()
{
    // A static's initialiser runs once, even with threads racing to it. If it throws, the static
    // stays unset and the next call tries again.
    static std::string root = [] {
        std::string tmpl = (fs::temp_directory_path() / "kettlewing-test-XXXXXX").string();
        // mkdtemp writes the real name over the six X's in place, so from here on tmpl holds the
        // folder's path.
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        maker = ::getpid();
        const fs::path base(tmpl);
        const fs::path home = base / "home";
        for (const char* d : {"home", "home/.config", "home/.local/share", "home/.local/state", "home/.cache", "runtime"})
            fs::create_directories(base / d);
        ::chmod((base / "runtime").c_str(), 0700);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
        // Test discovery runs the binaries outside CTest's environment.
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt's offscreen screen is 800 × 600, smaller than the windows the app opens at their
        // own sizes on an ordinary screen; the widget tests get a desktop's 1920 × 1080.
        if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "offscreen") == 0) {
            // Only a value of exactly "offscreen" gets here: xcb, or an offscreen with parameters
            // of its own, is left as the caller set it.
            const fs::path screens = base / "offscreen-screens.json";
            // The unnamed stream closes at the end of the statement, so the file is complete
            // before Qt is told of it.
            std::ofstream(screens) << R"({"screens": [{"name": "offscreen", "x": 0, "y": 0, )"
                                      R"("width": 1920, "height": 1080, "logicalDpi": 96}]})";
            ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
        }
        // An address with no transport D-Bus knows makes a client fail to connect, where an unset
        // one could have it look for or launch a bus. A bus the caller already named is kept.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        return base.string();
    }();
    return root;
}

std::string freshFolder(const std::string& name)
{
    // One count for all names: freshFolder("a") and then freshFolder("b") give a-1 and b-2.
    static int counter = 0;
    const fs::path p = fs::path(isolate()) / "cases" / (name + "-" + std::to_string(++counter));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

namespace {
// The family named by `variable`, else `otherwise`; empty when it is set empty.
std::string fontChoice(const char* variable, const char* otherwise)
{
    const char* given = std::getenv(variable);
    return given ? given : otherwise;
}

std::string xmlText(const std::string& text)
{
    // Enough for text between tags, as chooseFonts() uses it: "A&B" becomes "A&amp;B". Quotes pass
    // unchanged, so the result doesn't suit an attribute's value.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
} // namespace

void chooseFonts()
{
    if (std::getenv("FONTCONFIG_FILE")) return;
    const std::string sans = fontChoice("KETTLEWING_TEST_SANS", "DejaVu Sans");
    const std::string mono = fontChoice("KETTLEWING_TEST_MONO", "DejaVu Sans Mono");
    if (sans.empty() && mono.empty()) return;
    // After the system's rules: a strong binding comes before every family their weak ones
    // put first.
    std::string conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                       "<fontconfig>\n  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n";
    // An empty family drops its own alias only; the other generic name still gets its choice.
    for (const auto& [generic, family] : {std::pair{"sans-serif", sans}, std::pair{"monospace", mono}})
        if (!family.empty())
            conf += std::string("  <alias binding=\"strong\"><family>") + generic +
                    "</family><prefer><family>" + xmlText(family) + "</family></prefer></alias>\n";
    conf += "</fontconfig>\n";
    const fs::path folder = fs::path(isolate()) / "fontconfig";
    fs::create_directories(folder);
    put((folder / "fonts.conf").string(), conf);
    ::setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
}

void put(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string besideThisBinary(const std::string& name)
{
    // The kernel's link names the running binary whatever the working folder or argv[0] is.
    // read_symlink throws if it can't be read.
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

void removeRoot()
{
    // A forked child that returns through main must not take the parent's folder away.
    if (maker != ::getpid()) return;
    const char* keep = std::getenv("KETTLEWING_KEEP_TEST_ROOT");
    // Unset, empty and "0" remove the root; another value, such as "1", keeps it.
    if (keep && *keep && std::strcmp(keep, "0") != 0) {
        std::cerr << "Test root kept: " << isolate() << "\n";
        return;
    }
    // Taking the error_code overloads keeps cleanup from throwing. The walk grants a folder's
    // permissions before the iterator steps into it. Links are passed over, as permissions() would
    // follow them and change a folder outside the root.
    std::error_code ignored;
    // Folders a test made read-only must not keep their contents.
    for (auto it = fs::recursive_directory_iterator(isolate(), fs::directory_options::skip_permission_denied,
                                                    ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(isolate(), ignored);
}

bool strict()
{
    // CI=1 and CI=true count; unset, empty, "0" and "false" don't.
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

std::uint32_t seed()
{
    std::uint32_t s;
    // An empty variable counts as unset. Text that doesn't start with a number reads as 0.
    if (const char* given = std::getenv("KETTLEWING_TEST_SEED"); given && *given)
        s = std::uint32_t(std::strtoul(given, nullptr, 10));
    else
        s = std::random_device{}();
    // endl flushes, so the seed is already out if the test then crashes.
    std::cout << "Random seed " << s << " (replay with KETTLEWING_TEST_SEED=" << s << ")" << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(s));
    // Without the variable each call draws anew, so a test should call once and keep the value.
    return s;
}
} // namespace TestEnvironment
