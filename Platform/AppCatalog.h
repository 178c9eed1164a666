#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

// An application the user can start, as the desktop's menus list it.
struct InstalledApp {
    // The name the menus show.
    QString name;
    // Where it is described (on Linux its desktop entry file); what `launch` takes.
    QString path;
    // Its icon: a name in the icon theme, or a file; may be empty.
    QString icon;

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// The installed applications and their launching, never through a shell.
class AppCatalog {
public:
    virtual ~AppCatalog() = default;
    // Every application the menus would show here, one per name (the first found wins, in the
    // desktop's order of precedence). Reads files: call it off the main thread. Any thread.
    virtual QList<InstalledApp> apps() = 0;
    // Starts the application `path` names, with its own command and options (a terminal when
    // it asks for one). False when it is gone or could not be started.
    virtual bool launch(const QString& path) = 0;
    // Starts the application with this id ("org.gnome.Nautilus") without bringing it to the
    // front; `done` runs on the main thread once the start is over, started or not. False when
    // no such application is installed (and `done` does not run).
    virtual bool launchInBackground(const QString& id, std::function<void()> done)
    {
        (void)id;
        (void)done;
        return false;
    }
    // Whether an application with this id is installed.
    virtual bool hasApp(const QString& id) { return !pathOf(id).isEmpty(); }
    // The path of the application with this id; empty when none is installed.
    virtual QString pathOf(const QString& id)
    {
        (void)id;
        return {};
    }
    // The name the menus show for the application with this id; empty when none is installed.
    // Reads one file.
    virtual QString nameOf(const QString& id)
    {
        (void)id;
        return {};
    }
    // The icon the menus show for the application with this id: a name in the icon theme, or a
    // file; empty when none is installed or it names none. Reads one file.
    virtual QString iconOf(const QString& id)
    {
        (void)id;
        return {};
    }

    // Lists nothing and starts nothing.
    static std::shared_ptr<AppCatalog> unavailable();
};
