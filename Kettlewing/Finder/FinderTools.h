#pragma once

#include "KettlewingKit/Core/ToolID.h"
#include "KettlewingKit/Finder/FinderRequest.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

// The Finder tools' shared controller: the request token and the checks every
// kettlewing://finder/<action> request passes before the tool that carries it out gets it.
class FinderTools : public QObject {
    Q_OBJECT
public:
    static FinderTools& shared();

    // Called once after launch: makes the request token (ensureToken), then says it started.
    void start();
    // Makes the request token when there is none yet, or when the stored one is not of the
    // token's form. Called before the hot keys are bound too: a desktop's binding hands its press
    // over with the token, and may be pressed before the launch has finished.
    void ensureToken();
    // Every URL the app receives comes here. A request that isn't a Finder request, has a
    // missing or wrong token, is for a tool that is off or names a path that isn't absolute
    // and normalised is written to the system log (never the token, a path or the URL) and
    // ignored. The URL is read as it came: scheme and host are compared as written.
    void handle(std::string_view url);
    void handle(const QByteArray& url) { handle(std::string_view(url.constData(), size_t(url.size()))); }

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
    void accepted(ToolID tool, const FinderRequest& request);
    // start() ran: the tools that serve the file manager set up what it reads from them (the
    // templates), after the tray icon has shown.
    void started();

private:
    FinderTools() = default;
    std::function<bool(ToolID)> m_isOn;
    std::map<QString, ToolID> m_actions;
};
