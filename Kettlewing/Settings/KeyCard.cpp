/*
 * Draws the keyboard keys that teach the shortcuts and walks the last key through the key table.
 * KeyCardView holds one index into that table; tick() advances it and showRow() puts that row's
 * letter and words on screen, fading the letter in. A timer, made only for a positive interval,
 * runs while the card is shown and stops when it is hidden. The optional list below shows the
 * whole table, and its closing line can follow the state of Run's shortcut. KeyCardSettings wraps
 * the card with a heading and a note for the settings page.
 */
#include "Kettlewing/Settings/KeyCard.h"

#include "Kettlewing/Core/Caddow.h"
#include "Kettlewing/Look/FlowLayout.h"
#include "Kettlewing/Look/FormRow.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "KettlewingKit/Core/DefaultShortcuts.h"
#include "KettlewingKit/Core/FirstLaunch.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

using Look::Font;

KeyCap::KeyCap(const QString& symbol, const QString& word, bool lit, int width, int height, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_word(word), m_lit(lit)
{
    // The widget is larger than the key face so the shadow has room: a 62 by 54 key takes 68 by
    // 62. paintEvent() takes the same 6 and 8 off again, so the numbers must change together.
    setFixedSize(width + 6, height + 8);
    setAccessibleName(word.isEmpty() ? symbol : word);
}

void KeyCap::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    // A key with a word is announced by that word, which a new symbol does not change.
    if (m_word.isEmpty()) setAccessibleName(symbol);
    update();
}

void KeyCap::setAppear(qreal appear)
{
    // Stored as given, without a clamp. An animation that overshoots to 1.1 paints at scale 1.02,
    // while the opacity is held at 1.
    m_appear = appear;
    update();
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face(3, 2, width() - 6, height() - 8);
    const qreal scale = 0.8 + 0.2 * m_appear;
    p.setOpacity(std::clamp(m_appear, 0.0, 1.0));
    // Moving the centre to the origin and back makes the key grow from its middle instead of the
    // widget's corner.
    p.translate(face.center());
    p.scale(scale, scale);
    p.translate(-face.center());

    QPainterPath shape;
    shape.addRoundedRect(face, 9, 9);
    const QColor text = palette().color(QPalette::WindowText);
    // Shadow.
    QColor shadow(0, 0, 0, int((m_lit ? 0.35 : 0.18) * 255 / 2));
    // Painted before the face so the face lies over it. A lit key's shadow drops 3 pixels, within
    // the 6 left free below the face.
    p.fillPath(shape.translated(0, m_lit ? 3 : 1), shadow);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    if (m_lit) {
        QColor a = Theme::brass(), b = Theme::brass();
        a.setAlphaF(0.95f);
        b.setAlphaF(0.7f);
        g.setColorAt(0, a);
        g.setColorAt(1, b);
    } else {
        QColor a = text, b = text;
        a.setAlphaF(0.1f);
        b.setAlphaF(0.05f);
        g.setColorAt(0, a);
        g.setColorAt(1, b);
    }
    p.fillPath(shape, g);
    QColor rim = m_lit ? QColor(255, 255, 255) : text;
    rim.setAlphaF(m_lit ? 0.35f : 0.12f);
    p.setPen(QPen(rim, 1));
    QPainterPath inner;
    // A one-pixel pen straddles its path, so the path is drawn in by half a pixel to keep the rim
    // inside the face; the radius shrinks from 9 to 8.5 to match.
    inner.addRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
    p.drawPath(inner);

    const QColor legend = m_lit ? QColor(Qt::white) : Look::secondary(this);
    p.setPen(legend);
    QFont f = font();
    // A key without a word shows its symbol large in the centre; one with a word puts the symbol
    // at the top right and the word at the bottom left.
    if (m_word.isEmpty()) {
        f.setPixelSize(22);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.drawText(face, Qt::AlignCenter, m_symbol);
    } else {
        const QRectF inside = face.adjusted(7, 7, -7, -7);
        f.setPixelSize(15);
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.drawText(inside, Qt::AlignTop | Qt::AlignRight, m_symbol);
        f.setPixelSize(10);
        p.setFont(f);
        p.drawText(inside, Qt::AlignBottom | Qt::AlignLeft, m_word);
    }
}

KeyCardView::KeyCardView(bool showList, int tickMs, QWidget* parent) : QWidget(parent), m_index(startIndex())
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);

    // The keys, and what they do beside them; under them when the card is too narrow for both.
    // The keys go on more lines where even they are too wide.
    auto* keysRow = new FormRow(nullptr, FormRow::Grows::trailing);
    keysRow->setSpacing(10);
    keysRow->setVerticalSpacing(8);
    // Beside the keys the words want room for a few of theirs on a line.
    keysRow->setLeastWidth(8 * fontMetrics().averageCharWidth());
    v->addLayout(keysRow);
    auto* row = new FlowLayout(nullptr, 6, 6);
    keysRow->addLayout(row);
    // The held keys alone, with no fn key before them: many keyboards here have none, and no
    // shortcut uses it.
    for (const auto& [glyph, name] : FirstLaunch::heldKeys())
        row->addWidget(new KeyCap(glyph, name, true, glyph == QStringLiteral("⌘") ? 74 : 62, 54, this));
    auto* plus = Look::label(QStringLiteral("+"), Font::title2, true);
    plus->setContentsMargins(6, 0, 6, 0);
    row->addWidget(plus);
    // Made empty; showRow() at the end of the constructor gives it its letter.
    m_letter = new KeyCap(QString(), QString(), true, 62, 54, this);
    row->addWidget(m_letter);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    keysRow->addLayout(words);
    // Wrapped, so the longest row's words and larger type never make the card wider than its page.
    m_does = Look::label(QString(), Font::headline, false, true);
    m_hook = Look::label(QString(), Font::callout, true, true);
    words->addWidget(m_does);
    words->addWidget(m_hook);

    auto* line = Look::label(FirstLaunch::cardLine(), Font::title3, false, true);
    line->setFont(Look::font(Font::title3, true));
    v->addWidget(line);
    for (const QString& example : KeyCard::examples())
        v->addWidget(Look::label(example, Font::body, true, true));

    if (showList) {
        const auto& keys = KeyCard::keys();
        const int n = int(keys.size());
        // Two to a line, read left to right; one to a line where two don't fit.
        m_grid = new FlowLayout(nullptr, 14, 5);
        m_grid->setColumns(2);
        v->addLayout(m_grid);
        for (int i = 0; i < n; ++i) {
            auto* cell = new QWidget(this);
            auto* h = new FormRow(cell, FormRow::Grows::trailing);
            h->setSpacing(8);
            auto* combo = Look::label(QStringLiteral("⌃⌥⌘") + keys[size_t(i)].key, Font::callout);
            QFont mono = combo->font();
            mono.setStyleHint(QFont::Monospace);
            mono.setFamily(QStringLiteral("monospace"));
            combo->setFont(mono);
            QPalette pal = combo->palette();
            pal.setColor(QPalette::WindowText, Theme::brass());
            combo->setPalette(pal);
            // One width for all shortcuts, so the descriptions beside them start at the same
            // place.
            combo->setFixedWidth(64);
            combo->setObjectName(QStringLiteral("keys"));
            h->addWidget(combo);
            h->setAlignment(combo, Qt::AlignTop);
            // Wrapped at the column's width, which a long line would otherwise run past.
            auto* does = Look::label(keys[size_t(i)].does, Font::callout, false, true);
            does->setObjectName(QStringLiteral("does"));
            h->addWidget(does);
            m_grid->addWidget(cell);
        }
        // Names Alt-Space at first; followKeys() replaces the text if it is called and the key may
        // not be named.
        m_runLine = Look::label(runLineText(true), Font::caption, true, true);
        v->addWidget(m_runLine);
    }

    if (tickMs > 0) {
        // Only prepared here; showEvent() starts it. With an interval of 0 there is no timer, and
        // the card moves only when tick() is called.
        m_timer = new QTimer(this);
        m_timer->setInterval(tickMs);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &KeyCardView::tick);
    }
    // Must come after the letter key and both labels are made, since it writes to all three.
    showRow(false);
}

int KeyCardView::startIndex()
{
    const auto& keys = KeyCard::keys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].key == QStringLiteral("Z")) return int(i);
    // Also the answer for an empty table, where 0 is no valid row; tick() and showRow() therefore
    // check for an empty table themselves.
    return 0;
}

QList<KeyCap*> KeyCardView::keys() const
{
    // The keys are made with this view as their parent, so direct children are enough: the held
    // keys first, then the letter key.
    return findChildren<KeyCap*>(Qt::FindDirectChildrenOnly);
}

void KeyCardView::tick()
{
    // Asked again on each tick, so turning reduced motion on stops the walk even while the timer
    // runs.
    if (Motion::reduceMotion()) return;
    const int n = int(KeyCard::keys().size());
    // Guards the remainder below, which would otherwise divide by zero. With 20 rows, index 19 is
    // followed by 0.
    if (n == 0) return;
    m_index = (m_index + 1) % n;
    showRow(true);
}

void KeyCardView::showRow(bool animated)
{
    const auto& keys = KeyCard::keys();
    if (keys.empty()) return;
    const CardKey& row = keys[size_t(m_index)];
    m_letter->setSymbol(row.key);
    m_does->setText(row.does);
    m_hook->setText(row.hook);
    if (animated && !Motion::reduceMotion()) {
        // Set back to 0 first, so each new letter fades in from the start instead of staying at
        // the 1 the last one reached.
        m_letter->setAppear(0);
        Motion::animate(m_letter, "appear", 1.0);
    } else {
        m_letter->setAppear(1);
    }
}

void KeyCardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again, the card starts over at its first letter rather than mid-walk.
    if (m_index != startIndex()) {
        m_index = startIndex();
        showRow(false);
    }
    // The first step comes a full interval after the card appears. With reduced motion the timer
    // is not started at all.
    if (m_timer && !Motion::reduceMotion()) m_timer->start();
}

void KeyCardView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Showing the card again starts the timer afresh, so no steps pass unseen in between.
    if (m_timer) m_timer->stop();
}

QString KeyCardView::runLineText(bool namesAltSpace)
{
    const QString anyKey = QStringLiteral("Any shortcut can be changed on its tool's page.");
    // The general sentence is shown either way; only the one about Run's key is left out.
    if (!namesAltSpace) return anyKey;
    return QStringLiteral("Run is the one exception: Alt-Space, as in other launchers. ") + anyKey;
}

void KeyCardView::followKeys(const Caddow& caddow)
{
    if (!m_runLine) return;
    // Holds a reference to Caddow and is run again by the signals below. It asks about Run's
    // suggested key, the one the sentence names, not about the key set now.
    const auto update = [this, &caddow] {
        m_runLine->setText(
            runLineText(caddow.keyCanBeNamed(ToolID::run, DefaultShortcuts::suggested().at(ToolID::run))));
    };
    // The signals report only later changes, so the line is brought up to date once by hand.
    update();
    // The label is the connection's context, so the updates end when it is destroyed. Each call to
    // followKeys() adds another set of connections, so one call per card is enough.
    connect(&caddow, &Caddow::shortcutNotesChanged, m_runLine, update);
    connect(&caddow, &Caddow::shortcutsChanged, m_runLine, update);
    connect(&caddow, &Caddow::enabledChanged, m_runLine, update);
}

KeyCardSettings::KeyCardSettings(const Caddow* caddow, QWidget* parent) : Card(parent)
{
    addWidget(Look::label(QStringLiteral("The ⌃⌥⌘ keys"), Font::headline));
    // With the list, and stepping every 1800 ms while visible.
    m_card = new KeyCardView(true, tickMs, this);
    // Without Caddow nothing is followed and the line goes on naming Alt-Space.
    if (caddow) m_card->followKeys(*caddow);
    contentLayout()->addWidget(m_card);
    addWidget(Look::label(superAltNote(), Font::caption, true, true));
}
