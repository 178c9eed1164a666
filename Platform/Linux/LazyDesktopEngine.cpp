/*
 * Puts off loading the desktop engine's module until a method needs it, then forwards the calls to
 * the engine. Each forwarding method goes through engine(), which makes one attempt and keeps the
 * result; after a failed load it returns null, and the methods fall back to false, an empty value
 * or an error text. LazyAppLauncher holds its own lazy engine and reaches the launcher through it.
 */
#include "Platform/Linux/LazyDesktopEngine.h"

#include "Platform/Linux/EngineModule.h"

namespace fs = std::filesystem;

LazyDesktopEngine::LazyDesktopEngine(fs::path module)
    : m_module(EngineModule::orBeside(std::move(module), DesktopEngine::moduleName))
{
}

DesktopEngine* LazyDesktopEngine::engine()
{
    // Threads that arrive together wait for a single attempt. A null result counts as done, so a
    // missing module isn't looked for again.
    std::call_once(m_once, [this] {
        m_engine.reset(
            EngineModule::create<DesktopEngine>(m_module, DesktopEngine::factoryName, "desktop engine"));
        // Set after a failed load as well, so tried() tells of the attempt, not of success, and
        // asking it loads nothing.
        m_tried.store(true);
    });
    return m_engine.get();
}

bool LazyDesktopEngine::tried() const
{
    return m_tried.load();
}

bool LazyDesktopEngine::launchEntryFile(const QString& path)
{
    DesktopEngine* e = engine();
    return e && e->launchEntryFile(path);
}

QStringList LazyDesktopEngine::settingsKeys(const QString& schema)
{
    DesktopEngine* e = engine();
    return e ? e->settingsKeys(schema) : QStringList();
}

std::optional<QStringList> LazyDesktopEngine::settingsTexts(const QString& schema, const QString& key)
{
    DesktopEngine* e = engine();
    return e ? e->settingsTexts(schema, key) : std::nullopt;
}

std::optional<QStringList> LazyDesktopEngine::settingsTextsAt(const QString& schema, const QString& path,
                                                              const QString& key)
{
    DesktopEngine* e = engine();
    return e ? e->settingsTextsAt(schema, path, key) : std::nullopt;
}

bool LazyDesktopEngine::writeSettingsTexts(const QString& schema, const QString& path, const QString& key,
                                           const QStringList& value)
{
    DesktopEngine* e = engine();
    return e && e->writeSettingsTexts(schema, path, key, value);
}

bool LazyDesktopEngine::resetSettings(const QString& schema, const QString& path)
{
    DesktopEngine* e = engine();
    return e && e->resetSettings(schema, path);
}

LazyAppLauncher::LazyAppLauncher(fs::path module) : m_engine(std::move(module)) {}

bool LazyAppLauncher::isInstalled(const QString& desktopID)
{
    // Without the engine every application counts as not installed.
    DesktopEngine* e = m_engine.engine();
    return e && e->launcher().isInstalled(desktopID);
}

std::optional<QString> LazyAppLauncher::launch(const QString& desktopID)
{
    return launchWithURIs(desktopID, {});
}

std::optional<QString> LazyAppLauncher::launchWithURIs(const QString& desktopID, const QStringList& uris)
{
    if (DesktopEngine* e = m_engine.engine()) return e->launcher().launchWithURIs(desktopID, uris);
    // A missing engine gives a text to show, where the lookups here return only an empty result.
    return QStringLiteral("Applications can't be started here: the desktop engine is missing.");
}

std::optional<QString> LazyAppLauncher::defaultAppFor(const fs::path& file)
{
    DesktopEngine* e = m_engine.engine();
    return e ? e->launcher().defaultAppFor(file) : std::nullopt;
}
