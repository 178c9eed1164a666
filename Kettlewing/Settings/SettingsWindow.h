#pragma once

#include "Kettlewing/Settings/GeneralPage.h"
#include "KettlewingKit/Core/ToolID.h"

#include <QWidget>
#include <map>
#include <optional>

class Caddow;
class HotKeyCenter;
class IconTheme;
class PermissionSheet;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class ToolRegistry;
class Updates;

// A page of the settings window: one of the three fixed pages or one tool's page.
struct SettingsPage {
    enum class Kind { general, permissions, about, tool };
    Kind kind = Kind::general;
    // Only for Kind::tool.
    ToolID tool = ToolID::awake;

    static SettingsPage general() { return {Kind::general}; }
    static SettingsPage permissions() { return {Kind::permissions}; }
    static SettingsPage about() { return {Kind::about}; }
    static SettingsPage of(ToolID tool) { return {Kind::tool, tool}; }

    // "general", "permissions", "about" or "tool.<tool raw value>".
    QString key() const;
    static std::optional<SettingsPage> fromKey(const QString& key);

    friend bool operator==(const SettingsPage& a, const SettingsPage& b)
    {
        return a.kind == b.kind && (a.kind != Kind::tool || a.tool == b.tool);
    }
};

// The settings window's content: a sidebar of the fixed pages and every tool by group, and
// the selected page beside it. While shown it reads the permissions every 2 seconds, and
// while the registry holds a pending permission it shows the explainer sheet for it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    struct Services {
        Caddow& caddow;
        HotKeyCenter& hotKeys;
        const ToolRegistry& tools;
        Updates& updates;
        IconTheme& iconTheme;
        GeneralPage::Actions actions;
    };

    explicit SettingsWindow(Services services, SettingsPage page = SettingsPage::general(),
                            QWidget* parent = nullptr);
    ~SettingsWindow() override;

    static constexpr int refreshMs = 2000;

    // The selection; none when the user deselected the row (General is shown then).
    std::optional<SettingsPage> selection() const { return m_selection; }
    void select(std::optional<SettingsPage> page);
    QScrollArea* scrollArea() const { return m_scroll; }
    // The page shown now, made on first use.
    QWidget* currentPage() const;
    QWidget* pageWidget(const SettingsPage& page) const;

    QTreeWidget* sidebar() const { return m_sidebar; }
    // The section titles of the sidebar, in order.
    QStringList sections() const;
    // The texts of a section's rows, in order.
    QStringList rows(const QString& section) const;
    // Whether a tool's row shows the green dot.
    bool hasGreenDot(ToolID tool) const;
    // The "Step <n>" text of a tool's row, empty for an available tool.
    QString stepText(ToolID tool) const;

    QTimer* refreshTimer() const { return m_refresh; }
    PermissionSheet* sheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSidebar();
    QTreeWidgetItem* itemFor(const SettingsPage& page) const;
    QWidget* makePage(const SettingsPage& page);
    void showPage(const SettingsPage& page);
    void sidebarSelectionChanged();
    void updateDots();
    void syncSheet();
    void fitPage();

    Services m_services;
    std::optional<SettingsPage> m_selection;
    QTreeWidget* m_sidebar;
    QStackedWidget* m_stack;
    QScrollArea* m_scroll;
    std::map<QString, QWidget*> m_pages;
    std::map<ToolID, QWidget*> m_dots;
    std::map<ToolID, QTreeWidgetItem*> m_toolItems;
    QTimer* m_refresh;
    PermissionSheet* m_sheet = nullptr;
    bool m_closed = false;
    bool m_syncingSelection = false;
};
