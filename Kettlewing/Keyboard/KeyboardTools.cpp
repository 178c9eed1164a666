/*
 * Keeps the two remap lists, saves them and puts them into effect. A setter stores the new list,
 * writes it to the preferences, announces it and then applies it if the tool is on; start and stop
 * work without asking m_isOn. Key remaps go to their service as one list, while the shortcut
 * service calls back here to learn what a press becomes. Problems from both land in the one
 * m_lastError.
 */
#include "Kettlewing/Keyboard/KeyboardTools.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/SharedObjects.h"
#include "Platform/Defaults.h"
#include "Platform/KeyRemapService.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"
#include "Platform/ShortcutRemapper.h"

#include <QPointer>

KeyboardTools::KeyboardTools(std::shared_ptr<Defaults> defaults, std::shared_ptr<KeyRemapService> keys,
                             std::shared_ptr<ShortcutRemapper> shortcuts,
                             std::shared_ptr<PermissionProbe> permissions, std::function<bool()> isOn,
                             QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_keys(std::move(keys)),
      m_shortcuts(std::move(shortcuts)), m_permissions(std::move(permissions)), m_isOn(std::move(isOn))
{
    m_keyRemaps =
        KeyRemap::listFromJson(m_defaults->value(QLatin1String(keysKey))).value_or(std::vector<KeyRemap>{});
    m_shortcutRemaps = ShortcutRemap::listFromJson(m_defaults->value(QLatin1String(shortcutsKey)))
                           .value_or(std::vector<ShortcutRemap>{});
}

KeyboardTools::~KeyboardTools() = default;

KeyboardTools& KeyboardTools::shared()
{
    static QPointer<KeyboardTools> tools;
    return SharedObjects::one(tools, [] {
        return new KeyboardTools(Platform::shared<Defaults>(), Platform::shared<KeyRemapService>(),
                                 Platform::shared<ShortcutRemapper>(), Platform::shared<PermissionProbe>(),
                                 [] { return Caddow::shared().isOn(ToolID::keyboard); });
    });
}

void KeyboardTools::setKeyRemaps(std::vector<KeyRemap> remaps)
{
    m_keyRemaps = std::move(remaps);
    m_defaults->setValue(QLatin1String(keysKey), KeyRemap::listToJson(m_keyRemaps));
    // Announced before applying, so listeners already have the new list when stateChanged follows
    // with the outcome.
    emit keyRemapsChanged();
    if (m_isOn()) applyKeys();
}

void KeyboardTools::setShortcutRemaps(std::vector<ShortcutRemap> remaps)
{
    m_shortcutRemaps = std::move(remaps);
    m_defaults->setValue(QLatin1String(shortcutsKey), ShortcutRemap::listToJson(m_shortcutRemaps));
    emit shortcutRemapsChanged();
    if (m_isOn()) applyTap();
}

void KeyboardTools::setLastError(std::optional<QString> error)
{
    if (error == m_lastError) return;
    m_lastError = std::move(error);
    emit stateChanged();
}

void KeyboardTools::setTapRunning(bool running)
{
    if (running == m_tapRunning) return;
    m_tapRunning = running;
    emit stateChanged();
}

void KeyboardTools::applyKeys()
{
    // On a clash nothing reaches the service, so the key remaps it was given before stay in
    // effect, even though setKeyRemaps has already saved the new list.
    const QStringList names = HIDUtil::clashes(m_keyRemaps);
    if (!names.isEmpty()) {
        setLastError(names.join(QStringLiteral(", ")) + QStringLiteral(" is remapped twice."));
        return;
    }
    std::vector<KeyRemapService::Remap> remaps;
    for (const KeyRemap& r : m_keyRemaps)
        remaps.push_back({r.from.usage, r.to.usage});
    const QString error = m_keys->apply(remaps);
    setLastError(error.isEmpty() ? std::nullopt : std::optional<QString>(error));
}

void KeyboardTools::applyTap()
{
    // Stopping first means that the early returns below leave nothing taken and tapRunning false.
    removeTap();
    if (m_shortcutRemaps.empty()) return;
    if (!m_permissions->isGranted(Permission::accessibility)) return;
    std::vector<Shortcut> from;
    // Remaps may share a combination and differ by app, so each combination is asked for once; the
    // match in the callback then takes the app into account.
    for (const ShortcutRemap& r : m_shortcutRemaps)
        if (std::find(from.begin(), from.end(), r.from) == from.end()) from.push_back(r.from);
    // The service is shared and may outlive this object, so its callback holds a QPointer and
    // answers with nothing once the object is gone.
    QPointer<KeyboardTools> self(this);
    const QString error =
        m_shortcuts->start(from,
                           [self](quint32 keyCode, quint32 modifiers,
                                  const std::optional<QString>& app) -> std::optional<Shortcut> {
                               if (!self) return std::nullopt;
                               const ShortcutRemap* hit =
                                   ShortcutRemap::match(self->m_shortcutRemaps, keyCode, modifiers, app);
                               return hit ? std::optional<Shortcut>(hit->to) : std::nullopt;
                           });
    // A combination another program holds is named; the others still work.
    if (!error.isEmpty()) setLastError(error);
    setTapRunning(m_shortcuts->isRunning());
}

void KeyboardTools::removeTap()
{
    m_shortcuts->stop();
    setTapRunning(false);
}

void KeyboardTools::start()
{
    // The order matters for m_lastError: applyKeys clears it on success, so a shortcut problem has
    // to be set afterwards to stay visible.
    applyKeys();
    applyTap();
}

void KeyboardTools::stop()
{
    (void)m_keys->apply({});
    removeTap();
}
