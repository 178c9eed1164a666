/*
 * Builds a first-steps card once, in its constructor, and does not rebuild it afterwards. A click
 * on a tile switches that tool on through Caddow, and the card does not hide itself in response.
 * The settings button calls the function that was passed in, so the card needs no knowledge of how
 * settings open.
 */
#include "Kettlewing/Menu/StarterCard.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/ToolTile.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A plain button holding a tile and the tool's name over a faint rounded background.
class StarterTile : public QAbstractButton {
public:
    StarterTile(ToolID tool, QWidget* parent) : QAbstractButton(parent)
    {
        const auto& info = Catalog::info(tool);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 8, 4, 8);
        layout->setSpacing(6);
        auto* tile = new ToolTile(info.symbol, 40, false, this);
        // Tile and name let the mouse through, so clicks on them reach the button.
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(tile, 0, Qt::AlignHCenter);
        auto* name = new QLabel(info.name, this);
        QFont f = name->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        f.setWeight(QFont::Medium);
        name->setFont(f);
        name->setAlignment(Qt::AlignHCenter);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(name);
        setToolTip(StarterCard::tileTip(tool));
        // The button has no text of its own, so a screen reader needs the name set here.
        setAccessibleName(info.name);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(isDown() ? 0.10f : 0.04f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, fill);
    }
};
} // namespace

StarterCard::StarterCard(Caddow& caddow, const std::vector<ToolID>& starters, std::function<void()> openSettings,
                         QWidget* parent)
    : Card(parent)
{
    auto* title = new QLabel(QStringLiteral("Nothing is on yet"), this);
    QFont hf = title->font();
    hf.setBold(true);
    title->setFont(hf);
    addWidget(title);

    // The wording fixes the count at three, while the loop below makes a tile for whatever
    // starters holds, so the two must be kept in step.
    auto* text = new QLabel(
        QStringLiteral("Every tool has a switch. These three need no permission, so they're one click:"), this);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    contentLayout()->addWidget(text);

    auto* row = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    for (ToolID tool : starters) {
        auto* tile = new StarterTile(tool, row);
        // The lambda keeps a reference, so the Caddow has to outlive this card.
        connect(tile, &QAbstractButton::clicked, this, [&caddow, tool] { caddow.setOn(tool, true); });
        // Equal stretch shares the width evenly where the names allow it: in a row 316 wide, three
        // tiles with two gaps of 8 get 100 each.
        rowLayout->addWidget(tile, 1);
        m_tiles << tile;
    }
    // The tiles share the whole row.
    contentLayout()->addWidget(row);

    auto* button = new QPushButton(settingsTitle(), this);
    QFont bf = button->font();
    bf.setPointSizeF(bf.pointSizeF() * 0.9);
    button->setFont(bf);
    connect(button, &QPushButton::clicked, this, [open = std::move(openSettings)] {
        // An empty function is allowed and makes the button do nothing.
        if (open)
            open();
    });
    addWidget(button);
    m_settings = button;
}

QString StarterCard::settingsTitle()
{
    // The count comes from the catalogue, so adding a tool there changes the title without an edit
    // here.
    return QStringLiteral("See All %1 Tools in Settings").arg(qlonglong(Catalog::tools().size()));
}

QString StarterCard::tileTip(ToolID tool)
{
    const auto& info = Catalog::info(tool);
    return QStringLiteral("Turn on ") + info.name + QStringLiteral(": ") + info.summary;
}
