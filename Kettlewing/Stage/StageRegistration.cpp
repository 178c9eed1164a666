#include "Kettlewing/Stage/StageRegistration.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Core/ToolRegistry.h"
#include "Kettlewing/Keys/HotKeyCenter.h"
#include "Kettlewing/Present/PresentTools.h"
#include "Kettlewing/Present/PresentingRow.h"
#include "Kettlewing/Stage/Guests/GuestCards.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/Guests/StageRemote.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageKeys.h"
#include "Kettlewing/Stage/StageOptions.h"
#include "Kettlewing/Tape/TapePanel.h"
#include "Kettlewing/Tape/TapeStore.h"

namespace {
// Stage's draw key shares its combination with zoom and draw's: the presenter keys are put back
// after Stage's, so both names hold the one grab.
void applyKeys(Caddow& caddow)
{
    StageKeys::apply(caddow, HotKeyCenter::shared());
    PresentTools::shared().applyKeys(caddow.enabled());
}

void openOrClose(StageController& s)
{
    if (s.isOpen())
        s.close();
    else
        s.open();
}

QString rowTitle(const StageController& s)
{
    return s.isOpen() ? QStringLiteral("Close Stage") : QStringLiteral("Open Stage");
}
} // namespace

PresentingRow* stageMenuRow(StageController& stage)
{
    auto* row = new PresentingRow(QStringLiteral("rectangle.inset.filled.and.person.filled"), ToolID::stage,
                                  rowTitle(stage), QStringLiteral("⌃⌥⌘S"), [s = QPointer(&stage)] {
                                      if (s) openOrClose(*s);
                                  });
    // The panel's cards can stay made while the Stage opens and closes: the title follows it.
    QObject::connect(&stage, &StageController::openChanged, row,
                     [row, s = &stage] { row->setTitle(rowTitle(*s)); });
    return row;
}

void registerStage(ToolRegistry& tools)
{
    ToolRegistration& stage = tools.add(ToolID::stage);
    // The tape store starts with the app, on or off: a recording the app never stopped is
    // recovered at the next start.
    stage.launch = [](Caddow&) { installTapeWindows(StageTape::shared()); };
    stage.start = [](Caddow& caddow) { applyKeys(caddow); };
    stage.stop = [](Caddow& caddow) {
        StageController::shared().close();
        // The remote outlives Stage's closing (the phone can open it again), not the tool.
        if (StageRemote* remote = StageRemote::existing()) remote->close();
        applyKeys(caddow);
    };
    stage.run = [](Caddow&) { openOrClose(StageController::shared()); };
    stage.shortcutHelp =
        QStringLiteral("Opens or closes Stage. While Stage is on, ⌃⌥⌘D switches between drawing and letting "
                       "clicks through.");
    stage.pane = [](Caddow&) {
        auto* options = new StageOptions(StageController::shared());
        options->insertCards(
            {new GuestSettingsCard(GuestRoom::shared()), new RemoteCard(StageRemote::shared())});
        return options;
    };
    stage.menuItem = [](Caddow&) -> QWidget* { return stageMenuRow(StageController::shared()); };
    stage.menuFirst = true;
}
