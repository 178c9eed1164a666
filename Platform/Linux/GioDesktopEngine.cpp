/*
 * Reads, writes and resets GSettings values as lists of texts, and starts an application straight
 * from its desktop file. Reading, writing and resetting go through openSettings, which answers a
 * missing schema, a missing key or an unfit path with null, and the callers pass that on as false
 * or as no value. Only strings and string lists are handled; other value types are refused. Both
 * calls that change settings sync before they return.
 */
#include "Platform/Linux/GioDesktopEngine.h"

#include <QFile>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <memory>
#include <vector>

namespace {
// One deleter serves four kinds of GLib handle, the overload being chosen by pointer type. The one
// for gchar** frees the strings together with their array.
struct SettingsUnref {
    void operator()(GSettingsSchema* s) const { g_settings_schema_unref(s); }
    void operator()(GSettings* s) const { g_object_unref(s); }
    void operator()(GVariant* v) const { g_variant_unref(v); }
    void operator()(gchar** v) const { g_strfreev(v); }
};

std::unique_ptr<GSettingsSchema, SettingsUnref> lookupSchema(const QString& schema)
{
    // GLib has no default source when no schemas are installed at all. The TRUE below makes the
    // lookup search the parent sources too.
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
    // An empty list stands for a missing schema as well as for one without keys.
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
    // The empty path fits only a schema with a fixed path of its own; a relocatable one gives no
    // value here.
    return settingsTextsAt(schemaName, QString(), key);
}

namespace {
// The settings of a schema at a path (empty: its own), or none when the schema or, given, the key is
// missing (g_settings_new would abort), or the path is not one a relocatable schema can take.
std::unique_ptr<GSettings, SettingsUnref> openSettings(const QString& schemaName, const QString& path,
                                                       const QByteArray& key = {})
{
    const auto schema = lookupSchema(schemaName);
    if (!schema || (!key.isEmpty() && !g_settings_schema_has_key(schema.get(), key.constData())))
        return nullptr;
    const QByteArray p = path.toUtf8();
    // A schema without a path of its own is relocatable and must be given one; a fixed schema must
    // not be. The next test refuses both mismatches.
    const bool relocatable = g_settings_schema_get_path(schema.get()) == nullptr;
    if (relocatable != !p.isEmpty()) return nullptr;
    // GSettings takes only paths that begin and end with a slash and have no empty part: "/a/b/"
    // passes, "/a/b" and "/a//b/" don't.
    if (relocatable && (!p.startsWith('/') || !p.endsWith('/') || p.contains("//"))) return nullptr;
    return std::unique_ptr<GSettings, SettingsUnref>(
        g_settings_new_full(schema.get(), nullptr, relocatable ? p.constData() : nullptr));
}
} // namespace

std::optional<QStringList> GioDesktopEngine::settingsTextsAt(const QString& schemaName, const QString& path,
                                                             const QString& key)
{
    const QByteArray k = key.toUtf8();
    const auto settings = openSettings(schemaName, path, k);
    if (!settings) return std::nullopt;
    std::unique_ptr<GVariant, SettingsUnref> value(g_settings_get_value(settings.get(), k.constData()));
    if (!value) return std::nullopt;
    // Accelerators are stored as a list, or as one text in older media-keys schemas.
    QStringList out;
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
        out << QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
    } else if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        // Only the array is newly allocated; the strings belong to the variant. So it's released
        // with g_free rather than g_strfreev, and the value must outlive the loop.
        const gchar** items = g_variant_get_strv(value.get(), &n);
        for (gsize i = 0; i < n; ++i)
            out << QString::fromUtf8(items[i]);
        g_free(items);
    } else {
        return std::nullopt;
    }
    return out;
}

bool GioDesktopEngine::writeSettingsTexts(const QString& schemaName, const QString& path, const QString& key,
                                          const QStringList& value)
{
    const QByteArray k = key.toUtf8();
    const auto settings = openSettings(schemaName, path, k);
    if (!settings) return false;
    // The present value is read for its type alone, so the new one is written in the form the
    // schema declares.
    std::unique_ptr<GVariant, SettingsUnref> old(g_settings_get_value(settings.get(), k.constData()));
    GVariant* made = nullptr;
    if (g_variant_is_of_type(old.get(), G_VARIANT_TYPE_STRING)) {
        // A string key takes the first text only; an empty list writes an empty string.
        made = g_variant_new_string(value.value(0).toUtf8().constData());
    } else if (g_variant_is_of_type(old.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
        // These arrays own the bytes that the pointers below refer to, so they must stay until the
        // variant has copied them.
        std::vector<QByteArray> utf8;
        for (const QString& v : value)
            utf8.push_back(v.toUtf8());
        std::vector<const gchar*> items;
        for (const QByteArray& v : utf8)
            items.push_back(v.constData());
        made = g_variant_new_strv(items.data(), gssize(items.size()));
    } else {
        return false;
    }
    // Takes the floating reference.
    const bool ok = g_settings_set_value(settings.get(), k.constData(), made);
    // GSettings hands writes over asynchronously; this waits until they are done. The result above
    // says only whether the key could be written.
    g_settings_sync();
    return ok;
}

bool GioDesktopEngine::resetSettings(const QString& schemaName, const QString& path)
{
    // No key is given, so only the schema and the path are checked.
    const auto settings = openSettings(schemaName, path);
    if (!settings) return false;
    const auto schema = lookupSchema(schemaName);
    std::unique_ptr<gchar*, SettingsUnref> names(g_settings_schema_list_keys(schema.get()));
    // GSettings resets one key at a time, so the schema's key list drives the loop.
    for (gchar** n = names.get(); n && *n; ++n)
        g_settings_reset(settings.get(), *n);
    g_settings_sync();
    return true;
}
