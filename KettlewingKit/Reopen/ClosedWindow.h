#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// A window another app closed, with what is known of it and of the way back.
struct ClosedWindow {
    // The entry's identity: 36 characters, upper case. Fresh on every construction.
    QString id;
    // The app's desktop id (its window class where it was started without one).
    QString bundleID;
    QString appName;
    QString title;
    // The document the window showed, as its toolkit reported it (as a rule a file:// URL).
    std::optional<QString> document;
    // The menu path of the app's own reopen command: the menu's title, the item's title.
    std::optional<QStringList> reopenItem;
    // Top-left global coordinates.
    std::optional<QRectF> frame;
    // Seconds since 1970-01-01 UTC.
    double closed = 0;

    ClosedWindow();
    ClosedWindow(QString bundleID, QString appName, QString title, std::optional<QString> document,
                 std::optional<QStringList> reopenItem, std::optional<QRectF> frame, double closed);

    // How the entry can come back.
    struct ByDocument {
        QString document;
        friend bool operator==(const ByDocument&, const ByDocument&) = default;
    };
    struct ByMenu {
        QStringList path;
        friend bool operator==(const ByMenu&, const ByMenu&) = default;
    };
    struct NoRoute {
        friend bool operator==(const NoRoute&, const NoRoute&) = default;
    };
    using Route = std::variant<ByDocument, ByMenu, NoRoute>;
    // A file:// document wins, then a menu path (even an empty one), else none.
    Route route() const;

    QJsonObject toJson() const;
    static std::optional<ClosedWindow> fromJson(const QJsonValue& json);

    friend bool operator==(const ClosedWindow& a, const ClosedWindow& b);
};

// The rules of the closed-window list (newest first).
namespace ClosedWindows {

inline constexpr int limit = 20;

// Whether a menu item's title names an app's own "Reopen Closed Window" command: lower-cased,
// ellipses removed, it holds "reopen", "closed" and "window" anywhere.
bool isReopenItem(const QString& title);
// The list after `entry` was closed: an older entry of the same app for the same document
// goes, the entry goes first, at most `limit` are kept.
QList<ClosedWindow> push(const ClosedWindow& entry, const QList<ClosedWindow>& list, int limit);
// Apps whose windows are never tracked: this app, the desktop's shell, panels and
// notification daemons.
const QSet<QString>& skipped();

// Newest first. Reading fails as a whole on any fault in any entry.
QJsonArray toJson(const QList<ClosedWindow>& list);
std::optional<QList<ClosedWindow>> fromJson(const QJsonValue& json);

} // namespace ClosedWindows
