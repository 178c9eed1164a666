#pragma once

#include "KettlewingKit/Core/Permission.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// What the welcome tour and the permission explainer say about one permission.
struct PermissionExplainer {
    Permission permission;
    // The question the system will put to the user, as the user will read it.
    QString prompt;
    // What the permission lets Kettlewing do.
    QString meaning;
    // What Kettlewing does, and does not do, with it.
    QString safe;
    // A light closing remark.
    QString aside;
    // The catalogue's tools that need the permission, in catalogue order.
    std::vector<ToolID> tools;
    // Tools that ask only for one of their options, with that option's name.
    std::vector<std::pair<ToolID, QString>> optional;

    // The permission's raw value.
    QString id() const;
    // `tools`, then the tools of `optional` not already listed, in the order of `optional`.
    std::vector<ToolID> allTools() const;
};

// One row of the key card that teaches the Control+Option+Command letters.
struct CardKey {
    // The letter or sign printed on the card.
    QString key;
    quint32 keyCode = 0;
    ToolID tool;
    QString does;
    // A memory aid.
    QString hook;

    friend bool operator==(const CardKey&, const CardKey&) = default;
};

class FirstLaunch {
public:
    // Screen recording, accessibility, Finder extension, input monitoring, administrator.
    static const std::vector<PermissionExplainer>& explainers();
    // (symbol, name) of the three held keys: ⌃ control, ⌥ option, ⌘ command.
    static const std::vector<std::pair<QString, QString>>& heldKeys();
    static QString cardLine();
};

class KeyCard {
public:
    // Control+Option+Command.
    static constexpr quint32 modifiers = 0x1900;
    // The fifteen rows, in card order.
    static const std::vector<CardKey>& keys();
    static const QStringList& examples();
};
