#include "fuzz/FuzzSupport.h"

#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace FuzzSupport {

const fs::path& scratchFolder()
{
    static const fs::path folder = [] {
        std::error_code ec;
        // tmpfs makes the store's fsync free; the fuzz runs write a file per input.
        fs::path base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                            ? fs::path("/dev/shm")
                            : fs::temp_directory_path();
        std::string pattern = (base / "kettlewing-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            fail("couldn't make a scratch folder");
        fs::path made(pattern);
        std::atexit([] { std::error_code e; fs::remove_all(scratchFolder(), e); });
        return made;
    }();
    return folder;
}

namespace {
class DroppedLog : public SystemLog {
public:
    void write(const QString&) override {}
};
} // namespace

void silenceLog()
{
    Platform::install<SystemLog>(std::make_shared<DroppedLog>());
}

void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n%s\n", what, detail.constData());
    std::abort();
}

} // namespace FuzzSupport
