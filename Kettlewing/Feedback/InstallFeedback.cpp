/*
 * Arms the crash writer and gives the app two callbacks: one fills a DiagnosticsState from the
 * tools' settings, the other makes a feedback view. Both read current values when they run, not
 * when they are installed. A view holds a further callback that asks the registry for its
 * diagnostics.
 */
#include "Kettlewing/Feedback/InstallFeedback.h"

#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Feedback/FeedbackView.h"
#include "Kettlewing/Screen/RulerMode.h"
#include "Kettlewing/Screen/ScreenTools.h"
#include "Kettlewing/Shell/Scenes.h"
#include "KettlewingKit/Feedback/CrashReport.h"
#include "Platform/CrashWriter.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/SystemLog.h"

namespace {
// The file tools' print and template settings, as their preferences and defaults give them.
void fileToolOptions(DiagnosticsState& state)
{
    const Defaults& defaults = Platform::get<Defaults>();
    state.printAskOver = defaults.integer(QStringLiteral("print.askOver")).value_or(5);
    state.templateNames = defaults.textList(QStringLiteral("finder.templates")).value_or(QStringList());
    // Same key and fallback as NewFromTemplate::builtInTemplates, so a report agrees with the menu
    // while nothing is stored.
    state.builtInTemplates = defaults.boolValue(QStringLiteral("templates.builtIn")).value_or(true);
}
} // namespace

void armCrashReports()
{
    if (!Platform::get<CrashWriter>().arm(Diagnostics::crashFolder(), FeedbackSettings::version().toUtf8()))
        systemLog(QStringLiteral("Crash reports are off: their folder couldn't be prepared."));
}

void installFeedback(Caddow& caddow)
{
    Caddow::setDiagnosticsOptions([](DiagnosticsState& state) {
        state.keepDisplayOn = AwakeController::shared().keepDisplayOn();
        const ScreenTools& screen = ScreenTools::shared();
        state.colorFormat = screen.colorFormat().id();
        state.keepLineBreaks = screen.keepLineBreaks();
        state.rulerMode = RulerModes::rawValue(screen.rulerMode());
        fileToolOptions(state);
    });
    // The registry is captured by reference here and in the view's callback, so it must outlive
    // both.
    Scenes::setFeedbackContent([&caddow](FeedbackKind kind) -> QWidget* {
        return new FeedbackView(kind, [&caddow] { return caddow.diagnostics(); });
    });
}
