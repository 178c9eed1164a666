#pragma once

#include "KettlewingKit/Stage/PaletteLayout.h"
#include "KettlewingKit/Stage/StageBoard.h"
#include "KettlewingKit/Stage/StageTool.h"

#include <QList>
#include <QObject>
#include <QRect>

class QScreen;

// What the guest room and the phone remote use of the Stage: nothing else of it is reached
// from here. The app's is the Stage controller (`forController`); tests record on a fake.
class GuestStage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isOpen() const = 0;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool drawing() const = 0;
    virtual void setDrawing(bool on) = 0;
    virtual StageTool tool() const = 0;
    virtual void pick(StageTool tool) = 0;
    virtual bool pin() const = 0;
    virtual void setPin(bool on) = 0;
    virtual StageColor color() const = 0;
    virtual void setColor(const StageColor& color) = 0;
    virtual PaletteLayout layout() const = 0;
    virtual void undo() = 0;
    virtual void clear() = 0;

    virtual const StageBoard& board() const = 0;
    virtual void addGuest(const StageMark& mark) = 0;
    virtual void undoGuest(qint64 guest) = 0;
    virtual void removeGuestMark(const QUuid& id) = 0;
    virtual void clearGuest(qint64 guest) = 0;

    // The display guests draw on: the palette's screen, else the primary one. Null without
    // any screen.
    virtual QScreen* screen() const = 0;
    // Its frame in global top-left points; empty without a screen.
    QRectF display() const;
    // The app's windows a still of the display keeps: the overlays with the marks.
    virtual QList<quintptr> keptWindows() const = 0;

    // The invite opened or closed: the palette's Guests button shows it.
    virtual void invitationChanged() {}

    // The guests' live pointers moved or faded: the overlays draw them again.
    virtual void pointersChanged() {}

    // The Stage controller's.
    static GuestStage& forController();

signals:
    // Anything the phone remote shows may have changed (open, drawing, tool, pin, colour,
    // palette, marks). Opening and closing also tell `openChanged`.
    void changed();
    void openChanged();
};
