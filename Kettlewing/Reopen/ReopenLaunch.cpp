#include "Kettlewing/Reopen/ReopenLaunch.h"

#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

bool launchDesktopApp(const QString& appID, const std::optional<std::filesystem::path>& file)
{
    QString id = appID;
    if (!id.endsWith(QLatin1String(".desktop"))) id += QLatin1String(".desktop");
    GDesktopAppInfo* info = g_desktop_app_info_new(id.toUtf8().constData());
    if (!info) return false;
    GList* uris = nullptr;
    gchar* uri = nullptr;
    if (file) {
        uri = g_filename_to_uri(file->c_str(), nullptr, nullptr);
        if (!uri) {
            g_object_unref(info);
            return false;
        }
        uris = g_list_append(uris, uri);
    }
    GError* error = nullptr;
    const bool ok = g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &error);
    if (error) g_error_free(error);
    g_list_free(uris);
    g_free(uri);
    g_object_unref(info);
    return ok;
}
