#include "Kettlewing/Stage/StageRegistration.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageKeys.h"
#include "Kettlewing/Stage/StageOptions.h"

void registerStage(ToolRegistry& tools)
{
    ToolRegistration& stage = tools.add(ToolID::stage);
    stage.start = [](Caddow& caddow) { StageKeys::apply(caddow, HotKeyCenter::shared()); };
    stage.stop = [](Caddow& caddow) {
        StageController::shared().close();
        StageKeys::apply(caddow, HotKeyCenter::shared());
    };
    stage.run = [](Caddow&) {
        StageController& s = StageController::shared();
        if (s.isOpen())
            s.close();
        else
            s.open();
    };
    stage.shortcutHelp =
        QStringLiteral("Opens or closes Stage. While Stage is on, ⌃⌥⌘D switches between drawing and letting "
                       "clicks through.");
    stage.pane = [](Caddow&) { return new StageOptions(StageController::shared()); };
    stage.menuRow = QStringLiteral("Open Stage");
}
