#pragma once

#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Look/Card.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QWidget>
#include <set>

class Caddow;
class PermissionPill;
class QLabel;
class QPushButton;

// The Finder section's word in the panel that the right-click entries are missing while a tool
// that works from them is on. Hidden otherwise; it follows the registry as it changes.
class FinderMenuNotice : public QWidget {
    Q_OBJECT
public:
    explicit FinderMenuNotice(Caddow& caddow, QWidget* parent = nullptr);

    // Whether the notice is called for: the extension is missing and a tool that needs it is on.
    static bool called(const std::set<ToolID>& enabled, bool extensionOn);

    QLabel* text() const { return m_text; }
    QPushButton* turnOnButton() const { return m_turnOn; }
    // What to do instead, once the button had nowhere to go.
    QLabel* howTo() const { return m_howTo; }

private:
    void refresh();

    Caddow& m_caddow;
    QLabel* m_text;
    QPushButton* m_turnOn;
    QLabel* m_howTo;
};

// On the settings page of a tool that works from the file manager: whether the extension is
// there, and how to get it.
class FinderExtensionCard : public Card {
    Q_OBJECT
public:
    FinderExtensionCard(const ToolInfo& tool, Caddow& caddow, QWidget* parent = nullptr);

    // What the card says of `toolName`'s place on the right-click menu.
    static QString status(const QString& toolName, bool extensionOn);
    // What the button says where nothing opens while the extension is installed.
    static QString installedWords();

    PermissionPill* pill() const { return m_pill; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* button() const { return m_button; }
    // What to do instead, once the button had nowhere to go.
    QLabel* howTo() const { return m_howTo; }

private:
    void refresh();

    ToolInfo m_tool;
    Caddow& m_caddow;
    QWidget* m_pillRow;
    PermissionPill* m_pill = nullptr;
    bool m_shownOn = false;
    QLabel* m_status;
    QPushButton* m_button;
    QLabel* m_howTo;
};

// The extension card as the settings-page entry of a tool that works from the file manager.
ToolRegistration::Widget finderExtensionCard(ToolID tool);
