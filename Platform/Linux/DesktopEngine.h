#pragma once

#include "Platform/AppLauncher.h"

#include <QString>
#include <QStringList>
#include <optional>

// What goes through GIO: starting desktop entries and reading GSettings. libgio brings
// libgobject, libgmodule, libmount, libblkid, libselinux and libffi (over a megabyte resident)
// that no start needs, so the engine is a module beside the program
// (libKettlewingDesktopEngine.so), loaded by LazyDesktopEngine at the first launch or read.
class DesktopEngine {
public:
    virtual ~DesktopEngine() = default;

    // Desktop ids started through GIO.
    virtual AppLauncher& launcher() = 0;
    // Starts the desktop entry in that file with its own command (a terminal when it asks for
    // one), no files given. False when it can't be read or started.
    virtual bool launchEntryFile(const QString& path) = 0;
    // The keys of an installed GSettings schema; empty when the schema is not installed.
    virtual QStringList settingsKeys(const QString& schema) = 0;
    // The value of a key holding a text or a list of texts; none when the schema or the key is
    // missing or holds anything else.
    virtual std::optional<QStringList> settingsTexts(const QString& schema, const QString& key) = 0;
    // The same for a relocatable schema at `path` ("/org/…/name/"); an empty path is the schema's own.
    virtual std::optional<QStringList> settingsTextsAt(const QString& schema, const QString& path,
                                                       const QString& key) = 0;
    // Writes a key holding a text (the first of `value`) or a list of texts, and waits until
    // the settings store has it. False when the schema or the key is missing, holds anything
    // else, or the store refused the write.
    virtual bool writeSettingsTexts(const QString& schema, const QString& path, const QString& key,
                                    const QStringList& value) = 0;
    // Every key of the schema at `path` back to its default, waiting until the store has it.
    virtual bool resetSettings(const QString& schema, const QString& path) = 0;

    // The module's file name, as built beside the program, and its factory's name.
    static constexpr const char* moduleName = "libKettlewingDesktopEngine.so";
    static constexpr const char* factoryName = "kettlewing_desktop_engine_create";
};
