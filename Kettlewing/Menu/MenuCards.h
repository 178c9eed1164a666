#pragma once

#include "KettlewingKit/Core/ToolID.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <set>

class Caddow;
class QScrollArea;
class QVBoxLayout;

// The panel's column of cards under its header: one card per menu section that has a tool
// switched on, in the user's section order, or the starter card when nothing is on. It is as
// tall as its cards up to the room the display leaves, and scrolls beyond that.
class MenuCards : public QWidget {
    Q_OBJECT
public:
    explicit MenuCards(Caddow& caddow, QWidget* parent = nullptr);

    // Whether a section's card shows for the tools that are on. "Finder" is decided by the
    // catalogue's groups; the other sections name their tools.
    static bool sectionShows(const QString& section, const std::set<ToolID>& enabled);
    // The sections whose cards the column holds, in order; only sections with a card built.
    static QStringList visibleSections(const QStringList& groupOrder, const std::set<ToolID>& enabled);
    // The height the cards may take: the visible height of the display under the pointer less
    // 100, at least 240; 700 when there is no display at all.
    static double room(std::optional<double> visibleHeight);
    // The tools the starter card offers, in order.
    static const std::vector<ToolID>& starters();

    // Each section's card is made by one factory, set once by the section's own folder.
    using Factory = std::function<QWidget*(Caddow&)>;
    static void setCardFactory(const QString& section, Factory factory);
    static bool hasCardFactory(const QString& section);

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
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_layout;
    QStringList m_shown;
    bool m_starter = false;
    std::function<void()> m_openSettings;
};

// Installs the cards of the sections built so far; one line per section.
void registerMenuCards();
