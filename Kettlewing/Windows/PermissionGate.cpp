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
#include <QLayout>
#include <QTimer>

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
// The gate's size holds every block; without some (the stale-grant help where grants are not
// kept per build, the steps a session refuses) the window takes its content's height, so no
// empty area stands where they would be.
void fitHeight(QWidget* window)
{
    QLayout* layout = window ? window->layout() : nullptr;
    if (!layout || !layout->hasHeightForWidth()) return;
    const int height = layout->totalHeightForWidth(PermissionGate::windowWidth);
    if (height < PermissionGate::windowHeight) window->resize(PermissionGate::windowWidth, height);
}
} // namespace

bool PermissionGate::require(Permission permission, ToolID tool)
{
    if (probe().isGranted && probe().isGranted(permission)) return true;
    QWidget* window = ToolWindows::show(
        title(permission, tool), {windowWidth, windowHeight},
        [tool, permission](const ToolWindows::Close& close) { return new GateView(tool, permission, close); },
        ToolWindows::Kind::dialog);
    const PermissionProbe& session = Platform::get<PermissionProbe>();
    if (!session.grantsCanGoStale() || session.sessionRefuses(permission)) fitHeight(window);
    return false;
}

QString PermissionGate::refusedTitle(ToolID tool)
{
    return Catalog::info(tool).name + QStringLiteral(" can't work here");
}

void PermissionGate::refuse(ToolID tool, const QString& why)
{
    fitHeight(ToolWindows::show(
        refusedTitle(tool), {windowWidth, windowHeight},
        [tool, why](const ToolWindows::Close& close) { return new GateView(tool, why, close); },
        ToolWindows::Kind::dialog));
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
