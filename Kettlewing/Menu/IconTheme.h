#pragma once

#include "KettlewingKit/Menu/IconStyle.h"

#include <QObject>

// The user's icon colour style, shared by every tile. Read once from "icons.style" (a value
// that does not decode gives the default style, silently) and saved on every assignment.
class IconTheme : public QObject {
    Q_OBJECT
public:
    static constexpr const char* defaultsKey = "icons.style";

    // Loads the style from the installed preferences.
    explicit IconTheme(QObject* parent = nullptr);
    // The app's theme; making it also makes every tile take its colour from it.
    static IconTheme& shared();

    const IconStyle& style() const { return m_style; }
    // Saves at once, even an equal style, and notifies.
    void setStyle(const IconStyle& style);

    // The colour of a tile showing `symbol`, for a section when `group` is not empty.
    QColor tileColor(const QString& symbol, const QString& group,
                     std::optional<ToolID> tool = std::nullopt) const;

signals:
    void styleChanged();

private:
    IconStyle m_style;
};
