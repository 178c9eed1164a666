#pragma once

#include "KettlewingKit/Core/ToolID.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <set>

class Caddow;
class QScrollArea;
class QVBoxLayout;
class ToolRegistry;

// The panel's column of cards under its header, in the user's section order: for each menu
// section with a tool switched on, the cards its tools register and the card their rows share
// (SectionCard); or the starter card when nothing is on. It is as
// tall as its cards up to the room the display leaves, and scrolls beyond that.
class MenuCards : public QWidget {
    Q_OBJECT
public:
    MenuCards(Caddow& caddow, const ToolRegistry& tools, QWidget* parent = nullptr);

    // The cards' width: the panel's 330 less its margins. When the cards outgrow the room, the
    // column is wider by its scroll bar, so the bar covers none of them.
    static constexpr int cardWidth = 302;

    // Whether a tool of the section is on; the catalogue's groups say which tools it has.
    static bool sectionShows(const QString& section, const std::set<ToolID>& enabled);
    // The sections whose cards the column holds, in order: those where a tool that is on has
    // a card, a row or an item in the panel, or where a tool is on and the section has a notice.
    static QStringList visibleSections(const QStringList& groupOrder, const std::set<ToolID>& enabled,
                                       const ToolRegistry& tools);
    // The height the cards may take: the visible height of the display under the pointer less
    // 100, at least 240; 700 when there is no display at all.
    static double room(std::optional<double> visibleHeight);
    // The tools the starter card offers, in order.
    static const std::vector<ToolID>& starters();

    // The section names of the cards now shown, and whether the starter card is.
    QStringList shownSections() const { return m_shown; }
    bool showsStarter() const { return m_starter; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // Builds the column again from the registry and measures the room anew.
    void rebuild();
    QSize sizeHint() const override;

    // What opens the settings window; the panel sets it.
    void setOpenSettings(std::function<void()> open) { m_openSettings = std::move(open); }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double currentRoom() const;
    void updateHeight();

    Caddow& m_caddow;
    const ToolRegistry& m_tools;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_layout;
    QStringList m_shown;
    bool m_starter = false;
    std::function<void()> m_openSettings;
};
