#include "Kettlewing/Windows/PermissionGate.h"

#include "Kettlewing/Windows/GateView.h"
#include "Kettlewing/Windows/ToolWindows.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/PermissionAdvice.h"
#include "KettlewingKit/Core/Wording.h"
#include "Platform/AppControl.h"
#include "Platform/PermissionProbe.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <memory>

const char* const PermissionGate::resetFailed = "macOS didn't allow the reset; follow the steps by hand.";
const char* const PermissionGate::fallbackBundleID = "com.orrindale.Kettlewing";

namespace {
PermissionGate::Probe& installedProbe()
{
    static PermissionGate::Probe probe{
        [](Permission p) { return Platform::get<PermissionProbe>().isGranted(p); },
        [](Permission p) { return Platform::get<PermissionProbe>().request(p); }};
    return probe;
}
} // namespace

void PermissionGate::setProbe(Probe probe)
{
    installedProbe() = std::move(probe);
}

const PermissionGate::Probe& PermissionGate::probe()
{
    return installedProbe();
}

QString PermissionGate::title(Permission permission, ToolID tool)
{
    return Catalog::info(tool).name + QStringLiteral(" needs ") + permissionTitle(permission);
}

namespace {
// Opens the gate around the view `make` builds, made before the window so that the window opens
// at its height. That height holds every block in the usual type; in larger type the gate is as
// tall as its content where the screen has room, so its buttons stay in view. Without some blocks
// (the stale-grant help where grants are not kept per build, the steps a session refuses) it takes
// its content's height, so no empty area stands where they would be.
QWidget* openGate(const QString& title, const std::function<GateView*(std::function<void()>)>& make,
                  bool everyBlock)
{
    auto closer = std::make_shared<ToolWindows::Close>();
    GateView* view = make([closer] {
        if (*closer) (*closer)();
    });
    int height = PermissionGate::windowHeight;
    if (view->hasHeightForWidth()) {
        const int needs = view->heightForWidth(PermissionGate::windowWidth);
        if (needs > height || !everyBlock) height = needs;
    }
    return ToolWindows::show(
        title, {PermissionGate::windowWidth, height},
        [view, closer](const ToolWindows::Close& close) {
            *closer = close;
            return view;
        },
        ToolWindows::Kind::dialog);
}
} // namespace

bool PermissionGate::require(Permission permission, ToolID tool)
{
    if (probe().isGranted && probe().isGranted(permission)) return true;
    const PermissionProbe& session = Platform::get<PermissionProbe>();
    openGate(
        title(permission, tool),
        [tool, permission](std::function<void()> close) {
            return new GateView(tool, permission, std::move(close));
        },
        session.grantsCanGoStale() && !session.sessionRefuses(permission));
    return false;
}

QString PermissionGate::refusedTitle(ToolID tool)
{
    return Catalog::info(tool).name + QStringLiteral(" can't work here");
}

void PermissionGate::refuse(ToolID tool, const QString& why)
{
    openGate(
        refusedTitle(tool),
        [tool, why](std::function<void()> close) { return new GateView(tool, why, std::move(close)); },
        false);
}

QString PermissionGate::sessionRefusal(const QString& what)
{
    return Platform::get<PermissionProbe>().sessionRefusal(what);
}

bool PermissionGate::sessionAllows(ToolID tool, const QString& what)
{
    const QString why = sessionRefusal(what);
    if (why.isEmpty()) return true;
    refuse(tool, why);
    return false;
}

std::optional<QString> PermissionGate::resetAndReopen(Permission permission)
{
    AppControl& app = Platform::get<AppControl>();
    QString bundleID = app.bundleIdentifier();
    if (bundleID.isEmpty()) bundleID = QString::fromLatin1(fallbackBundleID);
    const auto arguments = PermissionAdvice::resetArguments(permission, bundleID);
    if (!arguments) return std::nullopt;
    if (!app.resetPermissionRecord(*arguments)) return Wording::local(resetFailed);
    // A failed relaunch still ends the app; the user opens it again.
    app.relaunchAfterExit();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    return std::nullopt;
}
