#pragma once

#include "Kettlewing/Core/PendingPermission.h"
#include "KettlewingKit/Core/Permission.h"

#include <QDialog>
#include <QWidget>

class Caddow;
class QPushButton;
class PermissionPill;

// The settings page that lists every permission some tool uses: why, who uses it, whether it
// is granted, and a button that asks for it or opens the place that grants it.
class PermissionsPage : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsPage(Caddow& caddow, QWidget* parent = nullptr);

    // The permissions with a card: those some catalogue row uses, in declaration order.
    static std::vector<Permission> listed();
    // "Used by: " and the users of a permission.
    static QString usersLine(Permission permission);
    // The card's button and pill; the button is null for admin or a permission without a card.
    QPushButton* button(Permission permission) const;
    PermissionPill* pill(Permission permission) const;

private:
    void rebuild();

    Caddow& m_caddow;
    QWidget* m_cards;
};

// The sheet shown while the registry holds a pending permission: which tool needs which
// permission and why, and what happens next. "Not Now" asks nothing; "Continue" asks and
// leaves the tool waiting for the grant.
class PermissionSheet : public QDialog {
    Q_OBJECT
public:
    PermissionSheet(Caddow& caddow, PendingPermission pending, QWidget* parent = nullptr);

    const PendingPermission& pending() const { return m_pending; }
    QPushButton* notNowButton() const { return m_notNow; }
    QPushButton* continueButton() const { return m_continue; }

protected:
    bool event(QEvent* event) override;

private:
    Caddow& m_caddow;
    PendingPermission m_pending;
    QPushButton* m_notNow;
    QPushButton* m_continue;
};
