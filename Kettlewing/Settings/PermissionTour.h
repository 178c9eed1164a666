#pragma once

#include "KettlewingKit/Core/FirstLaunch.h"

#include <QWidget>

class Caddow;
class Pill;
class QLabel;

// The welcome's second page: each permission, how this session stands on it, what it means
// and which tools need it. Follows the registry's permission states.
class PermissionTourView : public QWidget {
    Q_OBJECT
public:
    explicit PermissionTourView(Caddow& caddow, QWidget* parent = nullptr);

    // "Asked by: " and the tool names (each tool once), then "." .
    static QString askedBy(const PermissionExplainer& explainer);
    // The "Already allowed" pill of a card; null while not shown.
    Pill* allowedPill(Permission permission) const;
    // How a permission stands in this session: that nothing will ask where it is given, else
    // what to do first (the probe's words).
    static QString hereLine(Permission permission, bool granted);

private:
    void refresh();

    Caddow& m_caddow;
    std::vector<std::pair<Permission, QWidget*>> m_pillSlots;
    std::vector<std::pair<Permission, QLabel*>> m_hereLines;
};
