// The small system and desktop files read as key=value text: os-release, GTK's settings.ini,
// an application's desktop entry, our own autostart entry as a desktop's settings may have
// edited it, and a process's environment from /proc. The same input is
// fed to each reader; none may crash, and what they return must come from the input.
#include "Platform/Linux/AutostartEntry.h"
#include "Platform/Linux/DesktopEntries.h"
#include "Platform/Linux/GtkAppearance.h"
#include "Platform/Linux/OsRelease.h"
#include "Platform/Linux/X11RunningApps.h"
#include "fuzz/FuzzSupport.h"

#include <QFile>

using FuzzSupport::check;
namespace fs = std::filesystem;

namespace {
void write(const fs::path& file, const QByteArray& bytes)
{
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        FuzzSupport::fail("couldn't write a scratch file");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    static const fs::path root = [] {
        const fs::path r = FuzzSupport::scratchFolder() / "data";
        fs::create_directories(r / "applications" / "sub");
        return r;
    }();

    const OsRelease::Fields os = OsRelease::parse(input);
    check(os.major >= 0, "a negative version", input);

    const fs::path settings = root / "settings.ini";
    write(settings, input);
    GtkAppearance(QString::fromStdString(settings.string())).reduceMotion();

    const fs::path entryFile = root / "applications" / "sub" / "app.desktop";
    write(entryFile, input);
    const QString entryPath = QString::fromStdString(entryFile.string());
    for (const QString& locale : {QString(), QStringLiteral("de_DE.UTF-8@euro"), QStringLiteral("sr@latin")}) {
        if (const auto entry = DesktopEntries::read(entryPath, locale)) {
            check(entry->id == QLatin1String("sub-app"), "the entry's id isn't its path", input);
            check(!entry->name.contains(QLatin1Char('\n')) || input.contains("\\n"), "a line break from nowhere", input);
        }
    }
    AutostartEntry(QStringLiteral("/usr/bin/kettlewing"), entryFile).status();

    const DesktopEntries all = DesktopEntries::load({QString::fromStdString(root.string())}, QStringLiteral("de"));
    for (const QByteArray& word : input.split('\n').mid(0, 8))
        all.byWindowClass(QString::fromUtf8(word));

    for (qint64 pid : {qint64(1), qint64(4242), qint64(-1)}) {
        const QByteArray file = X11RunningApps::launchedDesktopFile(input, pid);
        check(file.isEmpty() || input.contains(file), "a desktop file the environment didn't name", input);
        if (!file.isEmpty())
            DesktopEntries::idOfFile(QFile::decodeName(file));
    }
    return 0;
}
