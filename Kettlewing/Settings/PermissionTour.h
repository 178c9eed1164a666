#pragma once

#include "KettlewingKit/Core/FirstLaunch.h"

#include <QWidget>

class Caddow;
class Pill;

// The welcome's second page: each question the desktop may put on Kettlewing's behalf, with
// what it means and which tools cause it. Follows the registry's permission states.
class PermissionTourView : public QWidget {
    Q_OBJECT
public:
    explicit PermissionTourView(Caddow& caddow, QWidget* parent = nullptr);

    // "Asked by: " and the tool names (each tool once), then "." .
    static QString askedBy(const PermissionExplainer& explainer);
    // The "Already allowed" pill of a card; null while not shown.
    Pill* allowedPill(Permission permission) const;

private:
    void refresh();

    Caddow& m_caddow;
    std::vector<std::pair<Permission, QWidget*>> m_pillSlots;
};
