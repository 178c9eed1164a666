#include "Kettlewing/Awake/AwakeTool.h"

#include "Kettlewing/Awake/AwakeCard.h"
#include "Kettlewing/Awake/AwakeController.h"
#include "Kettlewing/Awake/AwakeOptions.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Core/TrayLook.h"
#include "KettlewingKit/Core/Wording.h"

void registerAwake(ToolRegistry& tools)
{
    ToolRegistration& awake = tools.add(ToolID::awake);
    // Building the controller resumes a stored plan.
    awake.launch = [](Caddow&) { AwakeController::shared(); };
    awake.stop = [](Caddow&) { AwakeController::shared().stop(QStringLiteral("Awake was switched off")); };
    awake.run = [](Caddow&) { AwakeController::shared().toggleFromShortcut(); };
    // The stop entry would forget the running plan. What the plan holds (a logind inhibitor
    // descriptor and a screen-saver cookie on the session bus) the system gives back as the
    // process ends.
    awake.quit = [](Caddow&) {};
    awake.shortcutHelp = QStringLiteral("Turns Awake on (for the length below) or off, from any app.");
    awake.pane = [](Caddow&) { return new AwakeOptions(&AwakeController::shared()); };
    awake.card = [](Caddow&) { return new AwakeCard(AwakeController::shared()); };
}

void showAwakeInTray(AwakeController& awake, TrayLook& tray)
{
    // While a plan is on, also one the power service refused: the card says what went wrong.
    auto apply = [&awake, &tray] {
        if (awake.isOn())
            tray.set(ToolID::awake, TrayLook::Look{QStringLiteral("cup.and.saucer.fill"),
                                                   Wording::local("Kettlewing, Mac kept awake")});
        else
            tray.set(ToolID::awake, std::nullopt);
    };
    QObject::connect(&awake, &AwakeController::planChanged, &tray, apply);
    apply();
}
