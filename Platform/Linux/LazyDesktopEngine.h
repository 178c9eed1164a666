#pragma once

#include "Platform/Linux/DesktopEngine.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

// The engine of the module, loaded at the first call that needs it (any thread) and kept. Each
// call answers as "nothing there" when the module is missing (the reason is in the log).
class LazyDesktopEngine {
public:
    // `module` empty: the engine module beside the running program.
    explicit LazyDesktopEngine(std::filesystem::path module = {});

    // Loads the module at the first call; null when it or its factory is missing.
    DesktopEngine* engine();
    // Whether a call has tried to load the module.
    bool tried() const;

    bool launchEntryFile(const QString& path);
    QStringList settingsKeys(const QString& schema);
    std::optional<QStringList> settingsTexts(const QString& schema, const QString& key);
    std::optional<QStringList> settingsTextsAt(const QString& schema, const QString& path,
                                               const QString& key);
    bool writeSettingsTexts(const QString& schema, const QString& path, const QString& key,
                            const QStringList& value);
    bool resetSettings(const QString& schema, const QString& path);

private:
    std::filesystem::path m_module;
    std::once_flag m_once;
    std::atomic<bool> m_tried{false};
    std::unique_ptr<DesktopEngine> m_engine;
};

// Starts desktop ids through the engine, loaded at the first question or launch. Without the
// module nothing is installed and every launch fails with a worded reason.
class LazyAppLauncher : public AppLauncher {
public:
    // `module` empty: the engine module beside the running program.
    explicit LazyAppLauncher(std::filesystem::path module = {});

    bool isInstalled(const QString& desktopID) override;
    std::optional<QString> launch(const QString& desktopID) override;
    std::optional<QString> launchWithURIs(const QString& desktopID, const QStringList& uris) override;
    std::optional<QString> defaultAppFor(const std::filesystem::path& file) override;

    // Whether the module was tried: a launcher asked nothing yet has loaded nothing.
    bool tried() const { return m_engine.tried(); }

private:
    LazyDesktopEngine m_engine;
};
