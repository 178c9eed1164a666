/*
 * Checks which desktop entries a catalog lists and how it looks them up by id, then which command
 * a settings page maps to on a given desktop. The catalog test writes real entry files into a user
 * folder and a system folder, and hands them over in that order, because the first folder wins
 * when both hold the same id. The settings test passes the desktop's name in directly, so neither
 * test depends on the desktop it runs under.
 */
#include "Platform/Linux/DesktopAppCatalog.h"

#include "Platform/Linux/DesktopSettingsOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Takes the folder from everything before the last slash and creates it first, since opening a
// file for writing does not create its parents. The file is flushed and closed when `f` goes out
// of scope, so the text is on disk before a catalog reads it.
void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(DesktopAppCatalog, shouldListWhatTheMenusShowOncePerName)
{
    QTemporaryDir dir;
    const QString user = dir.path() + QStringLiteral("/user"),
                  system = dir.path() + QStringLiteral("/system");
    // Ends in "Name=", so each use must start with the name itself; further keys follow after a
    // line break.
    const QByteArray app = "[Desktop Entry]\nType=Application\nExec=true\nName=";
    write(user + "/applications/editor.desktop", app + "Editor\nIcon=accessories-text-editor\n");
    write(system + "/applications/editor.desktop", app + "Old Editor\n");
    write(system + "/applications/editor2.desktop", app + "Editor\n");
    write(system + "/applications/hidden.desktop", app + "Hidden\nNoDisplay=true\n");
    // The user's entry hides the system's entry of the same id, which would be listed on its own.
    write(user + "/applications/deleted.desktop", app + "Deleted\nHidden=true\n");
    write(system + "/applications/deleted.desktop", app + "Deleted\n");
    write(system + "/applications/kdeonly.desktop", app + "KDE Only\nOnlyShowIn=KDE;\n");
    write(system + "/applications/notgnome.desktop", app + "Not GNOME\nNotShowIn=GNOME;\n");
    write(system + "/applications/gone.desktop", app + "Gone\nTryExec=/nonexistent/program\n");
    write(system + "/applications/there.desktop", app + "There\nTryExec=sh\n");
    write(system + "/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://x\n");

    DesktopAppCatalog catalog({user, system}, {QStringLiteral("GNOME")});
    QStringList names;
    for (const auto& a : catalog.apps())
        names.append(a.name);
    names.sort();
    // Of the eight ids, editor2 drops out because "Editor" is already taken by another id, and the
    // others fail on their type, visibility, desktop or TryExec.
    EXPECT_EQ(names, (QStringList{"Editor", "There"}));
    EXPECT_EQ(catalog.pathOf(QStringLiteral("editor")), user + "/applications/editor.desktop");
    EXPECT_EQ(catalog.pathOf(QStringLiteral("deleted")), QString());
    // Named as the first entry of its id names it; a deleted or missing one has no name.
    EXPECT_EQ(catalog.nameOf(QStringLiteral("editor")), u"Editor"_qs);
    EXPECT_EQ(catalog.nameOf(QStringLiteral("there")), u"There"_qs);
    EXPECT_EQ(catalog.nameOf(QStringLiteral("deleted")), QString());
    EXPECT_EQ(catalog.nameOf(QStringLiteral("missing")), QString());
    // Its icon as the first entry of its id gives it; none for an entry without, or no entry.
    EXPECT_EQ(catalog.iconOf(QStringLiteral("editor")), u"accessories-text-editor"_qs);
    EXPECT_EQ(catalog.iconOf(QStringLiteral("there")), QString());
    EXPECT_EQ(catalog.iconOf(QStringLiteral("deleted")), QString());
    EXPECT_FALSE(catalog.launch(dir.path() + QStringLiteral("/nothing.desktop")));
}

TEST(DesktopSettingsOpener, shouldMapPagesToTheDesktopsPanelsOnly)
{
    EXPECT_EQ(DesktopSettingsOpener::command(QStringLiteral("com.apple.BluetoothSettings"), {"GNOME"}),
              (QStringList{"gnome-control-center", "bluetooth"}));
    EXPECT_EQ(DesktopSettingsOpener::command(QStringLiteral("com.apple.BluetoothSettings"), {"KDE"}),
              (QStringList{"systemsettings", "kcm_bluetooth"}));
    // A page with no counterpart on a known desktop gives an empty command, just as a known page
    // does on an unknown desktop.
    EXPECT_TRUE(
        DesktopSettingsOpener::command(QStringLiteral("com.apple.Touch-ID-Settings.extension"), {"GNOME"})
            .isEmpty());
    EXPECT_TRUE(
        DesktopSettingsOpener::command(QStringLiteral("com.apple.BluetoothSettings"), {"XFCE"}).isEmpty());
    EXPECT_FALSE(
        DesktopSettingsOpener({QStringLiteral("XFCE")}).has(QStringLiteral("com.apple.BluetoothSettings")));
}
} // namespace
