#pragma once

#include "KettlewingKit/Core/ToolID.h"

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class Caddow;
class KeyCardView;
class QLabel;
class QPushButton;
class QStackedWidget;
class WelcomeTile;

// The first-run tour: the tools (with one click for three starters that need no permission),
// the questions the desktop may ask, and the ⌃⌥⌘ keys, above a footer that moves between them.
// Skip, Start and Open Settings finish the tour and store "welcomeDone"; closing the window
// does not.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    // `openWindow` opens a window by identifier ("settings").
    WelcomeView(Caddow& caddow, std::function<void(const QString&)> openWindow, int page = 0,
                QWidget* parent = nullptr);

    static constexpr const char* doneKey = "welcomeDone";
    static constexpr int pageCount = 3;
    static const std::array<ToolID, 3>& starters();
    // The tip of the button that turns them on; Run's Alt-Space is named only while it may be.
    static QString startersTip(bool namesAltSpace);

    int page() const { return m_page; }
    void setPage(int page);
    // Whether the tiles have made their entrance.
    bool isShown() const { return m_shown; }
    std::optional<ToolID> hovered() const { return m_hovered; }
    // The pointer entered or left a tile.
    void enterTile(ToolID tool);
    void leaveTile(ToolID tool);
    // Stores "welcomeDone" and closes the window.
    void finish();

    QWidget* currentPageWidget() const;
    QList<WelcomeTile*> tiles() const { return m_tiles; }
    QLabel* hoverLine() const { return m_hoverLine; }
    QWidget* dots() const { return m_dots; }
    KeyCardView* keyCard() const { return m_keyCard; }
    QPushButton* startersButton() const { return m_starters; }
    QWidget* startersDone() const { return m_startersDone; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* openSettingsButton() const { return m_openSettings; }
    QPushButton* startButton() const { return m_start; }
    // The button Return presses on this page.
    QPushButton* defaultButton() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeToolsPage();
    QWidget* makeKeysPage();
    QWidget* makeFooter();
    void refreshFooter();
    void refreshHoverLine();
    void turnOnStarters();
    void enter();

    Caddow& m_caddow;
    std::function<void(const QString&)> m_openWindow;
    int m_page = 0;
    bool m_shown = false;
    bool m_closed = false;
    std::optional<ToolID> m_hovered;
    QStackedWidget* m_pages;
    QList<WelcomeTile*> m_tiles;
    QLabel* m_hoverLine = nullptr;
    QWidget* m_dots = nullptr;
    QList<QWidget*> m_dotList;
    KeyCardView* m_keyCard = nullptr;
    QPushButton* m_starters = nullptr;
    QWidget* m_startersDone = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_openSettings = nullptr;
    QPushButton* m_start = nullptr;
};

// One tile of the welcome's grid: grows and fades in on entrance, and grows a little more
// while the pointer is over it.
class WelcomeTile : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal appear READ appear WRITE setAppear)
    Q_PROPERTY(qreal lift READ lift WRITE setLift)
public:
    WelcomeTile(ToolID tool, WelcomeView& view, QWidget* parent = nullptr);

    ToolID tool() const { return m_tool; }
    // 0 before the entrance (40 % size, transparent), 1 after.
    qreal appear() const { return m_appear; }
    void setAppear(qreal appear);
    // 1 at rest, 1.12 while hovered.
    qreal lift() const { return m_lift; }
    void setLift(qreal lift);
    // The scale the tile is drawn at.
    qreal scale() const { return (0.4 + 0.6 * m_appear) * m_lift; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ToolID m_tool;
    WelcomeView& m_view;
    QString m_symbol;
    qreal m_appear = 0;
    qreal m_lift = 1;
};
