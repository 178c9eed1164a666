/*
 * Holds the chosen icon style in memory and in the preferences, and works out tile colours from
 * it. A change goes through setStyle, which stores it, saves it, signals it and then recolours the
 * tiles.
 */
#include "Kettlewing/Menu/IconTheme.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"

#include <QApplication>
#include <QColor>
#include <QWidget>

IconTheme::IconTheme(QObject* parent) : QObject(parent)
{
    m_style = IconStyle::fromJson(Platform::get<Defaults>().value(QString::fromLatin1(defaultsKey)))
                  .value_or(IconStyle());
}

IconTheme& IconTheme::shared()
{
    static QPointer<IconTheme> theme;
    return SharedObjects::one(theme, [] {
        auto* t = new IconTheme;
        // The source calls shared() each time it is asked for a colour, so it holds no pointer to
        // the theme.
        ToolTile::setColorSource([](const QString& symbol, std::optional<ToolID> tool, const QString& group) {
            return shared().tileColor(symbol, group, tool);
        });
        return t;
    });
}

void IconTheme::setStyle(const IconStyle& style)
{
    m_style = style;
    Platform::get<Defaults>().setValue(QString::fromLatin1(defaultsKey), m_style.toJson());
    emit styleChanged();
    // Runs after the signal, so tiles that directly connected slots build in answer to
    // styleChanged are recoloured too.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* tile = qobject_cast<ToolTile*>(w)) tile->recolor();
}

QColor IconTheme::tileColor(const QString& symbol, const QString& group, std::optional<ToolID> tool) const
{
    // A tool that is passed in wins over the one looked up from the symbol.
    const auto rgb = m_style.color(tool ? tool : IconStyle::tool(symbol),
                                   group.isEmpty() ? std::nullopt : std::optional<QString>(group));
    return QColor(rgb.r, rgb.g, rgb.b);
}
