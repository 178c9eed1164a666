/*
 * Builds the static page that shows the name, version, privacy promise and tool list. The
 * constructor makes its widgets once from the build constants and the catalog, and nothing here
 * refreshes them later. Each catalog group becomes one row: its name and tool tiles on one side,
 * its tool names on the other. Those names go through a small label that cuts itself again at each
 * resize, so the text follows the column's width.
 */
#include "Kettlewing/Settings/AboutPage.h"

#include "BuildInfo.h"
#include "Kettlewing/Look/Card.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Settings/OrrinMark.h"
#include "KettlewingKit/Core/Catalog.h"
#include "KettlewingKit/Core/Wording.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

using Look::Font;

namespace {
// A text on at most two lines at the width it is given; what does not fit ends in "…".
class TwoLines : public QLabel {
public:
    // The full text is kept apart from the label's own, which may hold a cut version. Each fitting
    // starts from the full text, so words lost in a narrow column come back when it widens.
    TwoLines(const QString& text, QWidget* parent) : QLabel(text, parent), m_whole(text)
    {
        setWordWrap(true);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const QString shown = fitted(contentsRect().width());
        // Setting a text can ask for a new layout and so another resize; skipping an unchanged
        // text lets that settle.
        if (shown != text()) setText(shown);
    }

private:
    QString fitted(int width) const
    {
        // Without a width nothing can be measured, so the whole text stays until a real size
        // arrives.
        if (width <= 0) return m_whole;
        QTextLayout layout(m_whole, font());
        layout.beginLayout();
        QList<QTextLine> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line takes in its share of the text only once it has a width, so this must come
            // before the next createLine().
            line.setLineWidth(width);
            lines << line;
        }
        layout.endLayout();
        if (lines.size() <= 2) return m_whole;
        const int second = lines[1].textStart();
        // With lines starting at characters 0, 40 and 78, the first 40 characters stay as they are
        // and everything from 40 on is shortened to one line's width.
        return m_whole.left(second) + fontMetrics().elidedText(m_whole.mid(second), Qt::ElideRight, width);
    }

    QString m_whole;
};
} // namespace

QString AboutPage::versionLine(const QString& version, const QString& build)
{
    const QString v = version.isEmpty() ? QStringLiteral("dev") : version;
    const QString b = build.isEmpty() ? QStringLiteral("0") : build;
    // Both parts are joined before the single arg(), so a percent sign in the version is not taken
    // for a placeholder. Two empty texts give "Version dev (0)".
    return QStringLiteral("Version %1").arg(v + QStringLiteral(" (") + b + QStringLiteral(")"));
}

QString AboutPage::buildVersion()
{
    return QString::fromUtf8(BuildInfo::version);
}

QString AboutPage::buildNumber()
{
    return QString::fromUtf8(BuildInfo::build);
}

AboutPage::AboutPage(QWidget* parent) : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    // The icon beside the names, or over them in a narrow column.
    auto* header = new FormRow(nullptr, FormRow::Grows::trailing);
    header->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(OrrinMark::applicationIcon().pixmap(84, 84));
    // An icon may deliver a smaller pixmap than asked for, so the label's size is fixed to keep
    // the header steady.
    icon->setFixedSize(84, 84);
    header->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(Look::label(QStringLiteral("Kettlewing"), Font::largeTitle));
    names->addWidget(
        Look::label(Wording::local(QStringLiteral("Power tools for your Mac")), Font::title3, true, true));
    auto* version = Look::label(versionLine(buildVersion(), buildNumber()), Font::callout, true);
    version->setObjectName(QStringLiteral("version"));
    names->addWidget(version);
    header->addLayout(names);
    // The labels above were made without a parent; adding the filled row to the page's layout
    // gives them one.
    v->addLayout(header);

    auto* privacy = new Card(this);
    privacy->contentLayout()->addWidget(Look::label(
        Wording::local(QStringLiteral("Free, and nothing leaves this Mac. No account, no tracking. The only "
                                      "time Kettlewing talks to the "
                                      "internet is to check for updates and to send a report you write.")),
        Font::body, false, true));
    v->addWidget(privacy);

    auto* tools = new Card(this);
    tools->addWidget(Look::label(QStringLiteral("The tools"), Font::headline));
    for (const QString& group : Catalog::groups()) {
        // The group's name and tiles, on more lines where they must, and the names of its tools
        // beside them or under them.
        auto* row = new FormRow(nullptr, FormRow::Grows::trailing);
        row->setSpacing(10);
        tools->contentLayout()->addLayout(row);
        auto* tiles = new FlowLayout(nullptr, 5, 5);
        row->addLayout(tiles);
        auto* name = Look::label(group, Font::callout, true);
        name->setFixedWidth(84);
        tiles->addWidget(name);
        QStringList toolNames;
        for (const ToolInfo& info : Catalog::tools()) {
            // The catalog is walked once per group, so tools keep the catalog's order. A tool
            // whose group is not among the groups gets no tile, and a group without tools still
            // gets its row.
            if (info.group != group) continue;
            auto* tile = new ToolTile(info.symbol, 26, !info.available, tools);
            tile->setToolTip(info.name);
            tiles->addWidget(tile);
            toolNames << info.name;
        }
        auto* list = new TwoLines(toolNames.join(QStringLiteral(", ")), tools);
        // The label refits on a resize, not on a font change, so the font is set before the row is
        // laid out.
        list->setFont(Look::font(Font::caption));
        Theme::setTextColor(list, Look::secondary(list));
        list->setObjectName(QStringLiteral("group:") + group);
        row->addWidget(list);
    }
    v->addWidget(tools);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addWidget(new OrrinMark(18, this));
    footer->addWidget(Look::label(QStringLiteral("Made by Orrindale."), Font::callout, true));
    footer->addStretch(1);
    v->addLayout(footer);
    // Takes the spare height, so the cards stay together at the top.
    v->addStretch(1);
}
