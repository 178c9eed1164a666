/*
 * Finds installed applications by id, starts them through GIO and names the default application
 * for a file. Both launch calls and isInstalled share find, which tries the id as a desktop file
 * name and then as a window class, so an id that counts as installed is looked up the same way
 * when it's launched. The launch calls return no value on success and a readable reason on
 * failure, while defaultAppFor returns no value when it has no answer.
 */
#include "Platform/Linux/GioAppLauncher.h"

#include "Platform/Linux/DesktopEntries.h"

#include <QLocale>

#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace {
struct InfoDeleter {
    void operator()(GDesktopAppInfo* info) const { g_object_unref(info); }
};
using Info = std::unique_ptr<GDesktopAppInfo, InfoDeleter>;

Info find(const QString& id)
{
    // An id that isn't plain reaches neither GIO nor the installed entries; to the callers it's
    // simply not installed.
    if (!AppLauncher::isPlainID(id)) return {};
    const QByteArray file = (id + QStringLiteral(".desktop")).toUtf8();
    if (GDesktopAppInfo* info = g_desktop_app_info_new(file.constData())) return Info(info);
    // Windows of apps started without a desktop entry carry their class ("XTerm"); the entry
    // that claims that class stands for them.
    const DesktopEntries entries =
        DesktopEntries::load(DesktopEntries::standardDataFolders(), QLocale().name());
    if (const DesktopEntries::Entry* entry = entries.byWindowClass(id)) {
        const QByteArray path = entry->file.toLocal8Bit();
        if (GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.constData())) return Info(info);
    }
    return {};
}
} // namespace

bool GioAppLauncher::isInstalled(const QString& desktopID)
{
    return bool(find(desktopID));
}

std::optional<QString> GioAppLauncher::launch(const QString& desktopID)
{
    return launchWithURIs(desktopID, {});
}

std::optional<QString> GioAppLauncher::launchWithURIs(const QString& desktopID, const QStringList& uris)
{
    Info info = find(desktopID);
    if (!info) return QStringLiteral("No application “%1” is installed.").arg(desktopID);

    GList* list = nullptr;
    // The list holds bare pointers into these byte arrays, so they have to live until the launch
    // call is over; g_list_free releases the nodes only.
    std::vector<QByteArray> keep;
    keep.reserve(size_t(uris.size()));
    for (const QString& uri : uris) {
        keep.push_back(uri.toUtf8());
        list = g_list_append(list, keep.back().data());
    }
    // A plain context carries no user time, so the window manager has no reason to raise
    // the new window over the one in front.
    GAppLaunchContext* context = g_app_launch_context_new();
    GError* error = nullptr;
    const gboolean ok = g_app_info_launch_uris(G_APP_INFO(info.get()), list, context, &error);
    g_object_unref(context);
    g_list_free(list);
    if (ok) return std::nullopt;
    const QString why = error ? QString::fromUtf8(error->message) : QString();
    if (error) g_error_free(error);
    return why.isEmpty() ? QStringLiteral("“%1” could not be started.").arg(desktopID)
                         : QStringLiteral("“%1” could not be started: %2").arg(desktopID, why);
}

std::optional<QString> GioAppLauncher::defaultAppFor(const std::filesystem::path& file)
{
    gchar* type = g_content_type_guess(file.c_str(), nullptr, 0, nullptr);
    if (!type) return std::nullopt;
    GAppInfo* app = g_app_info_get_default_for_type(type, FALSE);
    g_free(type);
    if (!app) return std::nullopt;
    QString id = QString::fromUtf8(g_app_info_get_id(app));
    g_object_unref(app);
    // The suffix is 8 characters, so "xterm.desktop" becomes "xterm", the form find expects before
    // it adds the suffix again.
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    if (!isPlainID(id)) return std::nullopt;
    return id;
}
