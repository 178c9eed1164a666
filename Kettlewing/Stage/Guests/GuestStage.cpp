/*
 * Gives guests and the phone remote their view of the Stage by passing calls on to the
 * StageController. The adapter holds no state but a reference to the controller, so a getter reads
 * the live value and a setter goes straight through. News travels back the other way: the
 * controller's signals are folded into `changed`, and opening and closing are also told apart
 * through `openChanged`.
 */
#include "Kettlewing/Stage/Guests/GuestStage.h"

#include "Kettlewing/Core/SharedObjects.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageOverlayWindow.h"
#include "Kettlewing/Stage/StagePalette.h"

#include <QGuiApplication>
#include <QScreen>

QRectF GuestStage::display() const
{
    QScreen* s = screen();
    return s ? QRectF(s->geometry()) : QRectF();
}

namespace {
class ControllerStage final : public GuestStage {
public:
    explicit ControllerStage(StageController& stage) : m_stage(stage)
    {
        // Listeners can't tell from `changed` which value moved, so they must read the state
        // again. A further controller signal reaches them only if it is added to this list.
        for (auto signal :
             {&StageController::openChanged, &StageController::drawingChanged, &StageController::toolChanged,
              &StageController::colorChanged, &StageController::pinChanged, &StageController::layoutChanged,
              &StageController::marksChanged})
            connect(&m_stage, signal, this, &GuestStage::changed);
        connect(&m_stage, &StageController::openChanged, this, &GuestStage::openChanged);
    }
    bool isOpen() const override { return m_stage.isOpen(); }
    void open() override { m_stage.open(); }
    void close() override { m_stage.close(); }
    bool drawing() const override { return m_stage.drawing(); }
    void setDrawing(bool on) override { m_stage.setDrawing(on); }
    StageTool tool() const override { return m_stage.tool(); }
    void pick(StageTool tool) override { m_stage.pick(tool); }
    bool pin() const override { return m_stage.pin(); }
    void setPin(bool on) override { m_stage.setPin(on); }
    StageColor color() const override { return m_stage.color(); }
    void setColor(const StageColor& color) override { m_stage.setColor(color); }
    PaletteLayout layout() const override { return m_stage.layout(); }
    void undo() override { m_stage.undo(); }
    void clear() override { m_stage.clear(); }
    const StageBoard& board() const override { return m_stage.board(); }
    void addGuest(const StageMark& mark) override { m_stage.addGuest(mark); }
    void undoGuest(qint64 guest) override { m_stage.undoGuest(guest); }
    void removeGuestMark(const QUuid& id) override { m_stage.removeGuestMark(id); }
    void clearGuest(qint64 guest) override { m_stage.clearGuest(guest); }
    QScreen* screen() const override
    {
        // A palette may be there without a screen, so each step falls through to the next.
        if (StagePalette* palette = m_stage.palette())
            if (QScreen* s = palette->screen()) return s;
        if (QScreen* s = QGuiApplication::primaryScreen()) return s;
        const auto all = QGuiApplication::screens();
        return all.isEmpty() ? nullptr : all.first();
    }
    void invitationChanged() override
    {
        // The search goes through nested widgets too, so the button is repainted wherever it sits
        // in the palette.
        if (StagePalette* palette = m_stage.palette())
            for (QWidget* w : palette->findChildren<QWidget*>())
                w->update();
    }
    void pointersChanged() override
    {
        for (StageOverlayWindow* overlay : m_stage.overlays())
            if (overlay) overlay->guestsChanged();
    }
    QList<quintptr> keptWindows() const override
    {
        QList<quintptr> ids;
        // winId() would create a native window for an overlay that has none yet, so windowHandle()
        // is tested first.
        for (StageOverlayWindow* overlay : m_stage.overlays())
            if (overlay && overlay->windowHandle()) ids << quintptr(overlay->winId());
        return ids;
    }

private:
    StageController& m_stage;
};
} // namespace

GuestStage& GuestStage::forController()
{
    // A QPointer turns null when its object is destroyed, so no dangling pointer is left here.
    static QPointer<GuestStage> stage;
    return SharedObjects::one(stage, [] { return new ControllerStage(StageController::shared()); });
}
