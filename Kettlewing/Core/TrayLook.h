#pragma once

#include "KettlewingKit/Core/ToolID.h"

#include <QObject>
#include <QString>
#include <map>
#include <optional>

// What a tool shows in the tray icon while it does something the user should see from there
// (Awake keeping the computer awake). The tray icon follows this and names no tool.
class TrayLook : public QObject {
    Q_OBJECT
public:
    struct Look {
        QString symbol;
        QString label;
        bool operator==(const Look&) const = default;
    };

    explicit TrayLook(QObject* parent = nullptr) : QObject(parent) {}
    static TrayLook& shared();

    // Sets or, with none, clears the tool's look.
    void set(ToolID tool, std::optional<Look> look);
    // The look of the first tool in catalogue order that has one; none when no tool has.
    std::optional<Look> current() const;

signals:
    void changed();

private:
    std::map<ToolID, Look> m_looks;
};
