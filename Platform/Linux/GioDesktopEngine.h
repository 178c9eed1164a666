/*
 * Declares the engine that joins GSettings access and desktop file launching, and hands out its
 * own application launcher.
 */
#pragma once

#include "Platform/Linux/DesktopEngine.h"
#include "Platform/Linux/GioAppLauncher.h"

// The desktop engine over GIO; built into the module only.
class GioDesktopEngine : public DesktopEngine {
public:
    // The reference points into this engine, so it must not be used after the engine is gone.
    AppLauncher& launcher() override { return m_launcher; }
    bool launchEntryFile(const QString& path) override;
    QStringList settingsKeys(const QString& schema) override;
    std::optional<QStringList> settingsTexts(const QString& schema, const QString& key) override;
    std::optional<QStringList> settingsTextsAt(const QString& schema, const QString& path,
                                               const QString& key) override;
    bool writeSettingsTexts(const QString& schema, const QString& path, const QString& key,
                            const QStringList& value) override;
    bool resetSettings(const QString& schema, const QString& path) override;

private:
    // Held by value, so launcher() gives the same object on each call.
    GioAppLauncher m_launcher;
};
