#include "Kettlewing/Guide/GuideView.h"

#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Screen/SeeThrough.h"
#include "KettlewingKit/Guide/GuideRules.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QLabel* label(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QWidget* block(const MenuGroup& group, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(3);
    auto* title = label(group.first.toUpper(), w);
    title->setObjectName(QStringLiteral("menuTitle"));
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 0.8);
    tf.setWeight(QFont::DemiBold);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    title->setFont(tf);
    title->setForegroundRole(QPalette::PlaceholderText);
    l->addWidget(title);
    const int shown = int(std::min<qsizetype>(group.second.size(), GuideRules::maxRowsPerGroup));
    for (int i = 0; i < shown; ++i) {
        const MenuShortcut& item = group.second[i];
        auto* row = new QWidget(w);
        row->setObjectName(item.id());
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(16);
        // Cut short with an ellipsis where the column is too narrow for it.
        QLabel* name = Look::oneLine(item.title, {}, row);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* keys = label(item.keys, row);
        keys->setObjectName(QStringLiteral("keys"));
        QFont kf = keys->font();
        kf.setWeight(QFont::Medium);
        keys->setFont(kf);
        QPalette p = keys->palette();
        p.setColor(QPalette::WindowText, Theme::brass());
        keys->setPalette(p);
        rl->addWidget(name, 1);
        rl->addWidget(keys);
        l->addWidget(row);
    }
    return w;
}

} // namespace

GuideView::GuideView(const QString& app, const QList<MenuGroup>& groups, const QString& closeHint,
                     QWidget* parent)
    : QWidget(parent)
{
    SeeThrough::keepCut(this, [this] {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        return plate;
    });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(margin, margin, margin, margin);
    outer->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* mark = label(QStringLiteral("⌘"), this);
    QPalette mp = mark->palette();
    mp.setColor(QPalette::WindowText, Theme::brass());
    mark->setPalette(mp);
    header->addWidget(mark);
    auto* title = label(app + QStringLiteral(" shortcuts"), this);
    title->setObjectName(QStringLiteral("title"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.25);
    title->setFont(f);
    header->addWidget(title);
    header->addStretch(1);
    auto* hint = label(closeHint, this);
    hint->setObjectName(QStringLiteral("hint"));
    QFont hf = hint->font();
    hf.setPointSizeF(hf.pointSizeF() * 0.85);
    hint->setFont(hf);
    hint->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(hint);
    outer->addLayout(header);

    if (groups.isEmpty()) {
        auto* none =
            label(app + QStringLiteral(" shows no menu shortcuts, or doesn't let Kettlewing read its menus."),
                  this);
        none->setObjectName(QStringLiteral("empty"));
        none->setForegroundRole(QPalette::PlaceholderText);
        outer->addWidget(none);
        return;
    }
    auto* body = new QHBoxLayout;
    body->setSpacing(columnSpacing);
    const int n = int(std::min<qsizetype>(groups.size(), GuideRules::maxColumns));
    for (const auto& column : GuideRules::chunk(groups, n)) {
        auto* c = new QWidget(this);
        c->setObjectName(QStringLiteral("column"));
        c->setFixedWidth(columnWidth);
        auto* cl = new QVBoxLayout(c);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(10);
        for (const MenuGroup& g : column)
            cl->addWidget(block(g, c));
        cl->addStretch(1);
        body->addWidget(c, 0, Qt::AlignTop);
    }
    outer->addLayout(body);
}

void GuideView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96f);
    p.fillPath(path, fill);
    QColor line = palette().color(QPalette::Mid);
    p.setPen(QPen(line, 1));
    p.drawPath(path);
}

namespace GuidePanel {

QWidget* present(const QString& app, const QList<MenuGroup>& groups, const QString& closeHint)
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return nullptr;
    auto* panel = new GuideView(app, groups, closeHint);
    panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setObjectName(QStringLiteral("shortcutGuide"));
    panel->setWindowTitle(app + QStringLiteral(" shortcuts"));
    const QRect area = screen->availableGeometry();
    const QSize natural = panel->sizeHint();
    // A guide larger than the screen is cut to it rather than pushed off its edges.
    panel->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    panel->setMinimumSize(0, 0);
    const int w = std::min(area.width() - 80, natural.width());
    const int h = std::min(area.height() - 80, natural.height());
    panel->setGeometry(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
    panel->show();
    return panel;
}

} // namespace GuidePanel
