#pragma once

#include "KettlewingKit/Stage/StageMark.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>

class StageController;
class StampLibrary;
class TapePlayer;
struct TapeInfo;

// The content of a tape's player window: the movie fitted into the picture area with the
// current version's marks over it, a timeline of chapters and additions, and the control bar.
// While stepped in, a drag on the picture draws with the Stage's tool, colour and stamp. M marks
// a chapter, I steps in, R resumes, unless a text field has the keys.
class TapePlayerView : public QWidget {
    Q_OBJECT
public:
    TapePlayerView(TapePlayer& player, StageController& stage, StampLibrary& library,
                   QWidget* parent = nullptr);

    // Opens a player window for `player` through the tool windows.
    static QWidget* open(TapePlayer& player);

    // The part of an `area` where a display of `display` points shows, fitted and centred; the
    // whole area for a display without area.
    static QRectF videoRect(QSizeF display, QSizeF area);
    // One step of a drag on the picture while stepped in: `start` and `at` in picture-area
    // coordinates. The mark it makes becomes the player's mark being drawn.
    static std::optional<StageMark> draw(const std::optional<StageMark>& current, const TapeInfo& info,
                                         const StageController& stage, QPointF start, QPointF at,
                                         const QRectF& video);
    // M, I and R; true when the key was used.
    bool key(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TapePlayer& m_player;
};
