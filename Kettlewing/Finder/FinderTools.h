#pragma once

#include "KettlewingKit/Core/ToolID.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>

// The Finder tools' shared controller. For now it owns the request token and the checks every
// kettlewing://finder/<action> request passes; carrying out the requests (rename, resize,
// print, new files, locksmith) comes with those tools.
class FinderTools : public QObject {
    Q_OBJECT
public:
    static FinderTools& shared();

    // Called once after launch: makes the request token when there is none yet.
    void start();
    // Every URL the app receives comes here. A request with a wrong token, for a tool that is
    // off, or with an unknown action is written to the system log (action and reason, never
    // the token or the URL) and ignored.
    void handle(const QUrl& url);

    // The preference key of the token the file-manager extension sends with every request.
    static constexpr const char* tokenKey = "finder.token";
    // The actions the tools carry out, as the tool registry gives them; none until set.
    void setActions(std::map<QString, ToolID> actions) { m_actions = std::move(actions); }
    // The tool that carries out an action; none for an unknown action.
    std::optional<ToolID> toolForAction(const QString& action) const;
    // Whether a tool is on; the registry's answer once the app has one.
    void setToolIsOn(std::function<bool(ToolID)> isOn) { m_isOn = std::move(isOn); }

signals:
    // A request that passed every check, for the tool that carries it out.
    void accepted(ToolID tool, const QUrl& url);

private:
    FinderTools() = default;
    std::function<bool(ToolID)> m_isOn;
    std::map<QString, ToolID> m_actions;
};
