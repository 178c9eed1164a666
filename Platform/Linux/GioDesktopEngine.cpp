#include "Platform/Linux/GioDesktopEngine.h"

#include <QFile>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <memory>

namespace {
struct SettingsUnref {
    void operator()(GSettingsSchema* s) const { g_settings_schema_unref(s); }
    void operator()(GSettings* s) const { g_object_unref(s); }
    void operator()(GVariant* v) const { g_variant_unref(v); }
    void operator()(gchar** v) const { g_strfreev(v); }
};

std::unique_ptr<GSettingsSchema, SettingsUnref> lookupSchema(const QString& schema)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    return std::unique_ptr<GSettingsSchema, SettingsUnref>(
        g_settings_schema_source_lookup(source, schema.toUtf8().constData(), TRUE));
}
} // namespace

bool GioDesktopEngine::launchEntryFile(const QString& path)
{
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData());
    if (!info) return false;
    GError* error = nullptr;
    const bool ok = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(info);
    return ok;
}

QStringList GioDesktopEngine::settingsKeys(const QString& schemaName)
{
    QStringList keys;
    const auto schema = lookupSchema(schemaName);
    if (!schema) return keys;
    std::unique_ptr<gchar*, SettingsUnref> names(g_settings_schema_list_keys(schema.get()));
    for (gchar** n = names.get(); n && *n; ++n)
        keys << QString::fromUtf8(*n);
    return keys;
}

std::optional<QStringList> GioDesktopEngine::settingsTexts(const QString& schemaName, const QString& key)
{
    // Schemas missing from the system would make g_settings_new abort: look them up first.
    const auto schema = lookupSchema(schemaName);
    const QByteArray k = key.toUtf8();
    if (!schema || !g_settings_schema_has_key(schema.get(), k.constData())) return std::nullopt;
    std::unique_ptr<GSettings, SettingsUnref> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    std::unique_ptr<GVariant, SettingsUnref> value(g_settings_get_value(settings.get(), k.constData()));
    if (!value) return std::nullopt;
    // Accelerators are stored as a list, or as one text in older media-keys schemas.
    QStringList out;
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
        out << QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
    } else if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        const gchar** items = g_variant_get_strv(value.get(), &n);
        for (gsize i = 0; i < n; ++i)
            out << QString::fromUtf8(items[i]);
        g_free(items);
    } else {
        return std::nullopt;
    }
    return out;
}
