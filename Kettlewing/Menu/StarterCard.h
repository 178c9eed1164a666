#pragma once

#include "Kettlewing/Look/Card.h"
#include "KettlewingKit/Core/ToolID.h"

#include <functional>
#include <vector>

class Caddow;
class QAbstractButton;

// What the panel shows while no tool is on: a word on the switches, three tools that need no
// permission as one-click tiles, and the way to the full list in the settings.
class StarterCard : public Card {
    Q_OBJECT
public:
    StarterCard(Caddow& caddow, const std::vector<ToolID>& starters, std::function<void()> openSettings,
                QWidget* parent = nullptr);

    // "See All 23 Tools in Settings".
    static QString settingsTitle();
    // "Turn on Awake: Keeps the Mac awake…".
    static QString tileTip(ToolID tool);

    QList<QAbstractButton*> tiles() const { return m_tiles; }
    QAbstractButton* settingsButton() const { return m_settings; }

private:
    QList<QAbstractButton*> m_tiles;
    QAbstractButton* m_settings = nullptr;
};
