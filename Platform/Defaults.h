#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The user's preferences: typed values under dotted keys ("tools.enabled").
// A value of the wrong type reads as absent, so the caller's default applies.
// Structured values are stored as nested JSON and decoded by their owners.
class Defaults {
public:
    virtual ~Defaults() = default;

    // The stored JSON value, or an undefined value when the key is absent.
    virtual QJsonValue value(const QString& key) const = 0;
    // Stores a value; an undefined or null value removes the key.
    virtual void setValue(const QString& key, const QJsonValue& value) = 0;
    void remove(const QString& key) { setValue(key, QJsonValue(QJsonValue::Undefined)); }
    bool contains(const QString& key) const { return !value(key).isUndefined(); }

    std::optional<bool> boolValue(const QString& key) const;
    // A number with an integral value that fits; anything else reads as absent.
    std::optional<qint64> integer(const QString& key) const;
    // Any finite number.
    std::optional<double> number(const QString& key) const;
    std::optional<QString> text(const QString& key) const;
    // A list whose every element is text; a list with anything else reads as absent.
    std::optional<QStringList> textList(const QString& key) const;

    void setBool(const QString& key, bool v) { setValue(key, v); }
    void setInteger(const QString& key, qint64 v) { setValue(key, v); }
    void setNumber(const QString& key, double v) { setValue(key, v); }
    void setText(const QString& key, const QString& v) { setValue(key, v); }
    void setTextList(const QString& key, const QStringList& v);

    // An in-memory store that keeps nothing: what runs when no backend is installed.
    static std::shared_ptr<Defaults> unavailable();

    // Troubles the user must hear of, worded, each once: a damaged file kept aside, or changes
    // that can't be saved. Those found before a handler is set are handed to it when set.
    using TroubleHandler = std::function<void(const QString& message)>;
    void setTroubleHandler(TroubleHandler handler);

protected:
    void reportTrouble(const QString& message);

private:
    TroubleHandler m_troubleHandler;
    QStringList m_troubles;
    QStringList m_waitingTroubles;
};
