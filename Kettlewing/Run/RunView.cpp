/*
 * Draws the launcher's card: a query field, a scrolling list of result rows, example cards for an
 * empty query and a footer with status and keys. RunTool holds the query, the rows and the
 * selection; the view passes typing, clicks and keys to it and redraws when its signals come back.
 * New items replace the whole list of row widgets, while a moved selection only changes the rows'
 * fills. The footer measures its own text to decide how many lines it needs. The first showing
 * runs a short spring through a graphics effect that is then removed.
 */
#include "Kettlewing/Run/RunView.h"

#include "Kettlewing/Look/FileIcons.h"
#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Run/RunTool.h"
#include "Kettlewing/Screen/SeeThrough.h"
#include "KettlewingKit/Core/Wording.h"
#include "KettlewingKit/Run/RunSettings.h"
#include "KettlewingKit/Run/RunText.h"
#include "Platform/Platform.h"
#include "Platform/SettingsOpener.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {
// Tries the sources from the most to the least specific: the app's own icon, the icon of the path,
// the settings icon. A null pixmap means none applied, and Row then draws a symbol tile instead.
QPixmap rowIcon(const RunItem& item, int side, qreal dpr)
{
    if (!item.iconName.isEmpty()) {
        // A leading slash marks an icon file; anything else is looked up by name in the icon
        // theme.
        const QIcon icon =
            item.iconName.startsWith(u'/') ? QIcon(item.iconName) : QIcon::fromTheme(item.iconName);
        if (!icon.isNull()) return icon.pixmap(QSize(side, side), dpr);
    }
    if (item.path) {
        const QFileInfo info(*item.path);
        QFileIconProvider& provider = Look::fileIcons();
        // A path that exists is asked for by the file itself; the guesses below serve paths that
        // are not there now, such as a file moved since it was found.
        if (info.exists()) return provider.icon(info).pixmap(QSize(side, side), dpr);
        if (item.kind == RunItem::Kind::folder)
            return provider.icon(QFileIconProvider::Folder).pixmap(side, side);
        // MatchExtension goes by the name alone, since at this point there is no file whose
        // content could be read.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(*item.path, QMimeDatabase::MatchExtension);
        // The type's generic icon stands in where the theme has none for the exact type.
        const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (!icon.isNull()) return icon.pixmap(QSize(side, side), dpr);
        return provider.icon(QFileIconProvider::File).pixmap(side, side);
    }
    if (item.kind == RunItem::Kind::setting) {
        const QIcon icon = QIcon::fromTheme(QStringLiteral("preferences-system"));
        if (!icon.isNull()) return icon.pixmap(QSize(side, side), dpr);
    }
    return {};
}

// The same rows come back at every keystroke and each is made anew: their icons are read and
// decoded once (per icon theme, so a theme change is seen).
QPixmap cachedRowIcon(const RunItem& item, int side, qreal dpr)
{
    // The key has to hold everything rowIcon() reads from the item, plus the size, the pixel ratio
    // and the theme. If rowIcon() comes to depend on another field, add it here, or rows that
    // differ only in that field will share one picture.
    const QString key = QStringLiteral("kw-run-row\n") + QIcon::themeName() + u'\n' +
                        QString::number(int(item.kind)) + u'\n' + item.iconName + u'\n' +
                        item.path.value_or(QString()) + u'\n' + QString::number(side) + u'@' +
                        QString::number(dpr);
    QPixmap made;
    if (QPixmapCache::find(key, &made)) return made;
    made = rowIcon(item, side, dpr);
    QPixmapCache::insert(key, made);
    return made;
}

// One result row: icon, title over subtitle, the kind's label; one click opens it.
class Row : public QWidget {
public:
    // The row copies the texts it needs and keeps the index, not the item. The index is right only
    // for the list the row was built from, which is why rebuildRows() makes new rows for new
    // items.
    Row(const RunItem& item, int index, RunTool& run, QWidget* parent)
        : QWidget(parent), m_index(index), m_run(run), m_answer(item.kind == RunItem::Kind::answer)
    {
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 5, 8, 5);
        layout->setSpacing(10);
        QWidget* icon = nullptr;
        const QPixmap pixmap = cachedRowIcon(item, 30, devicePixelRatioF());
        if (!pixmap.isNull()) {
            auto* label = new QLabel(this);
            label->setPixmap(pixmap);
            label->setFixedSize(30, 30);
            // QIcon may hand back a pixmap smaller than asked for; scaling fills the 30 by 30
            // square so that the titles line up.
            label->setScaledContents(true);
            icon = label;
        } else {
            auto* tile = new ToolTile(item.symbol.value_or(QStringLiteral("circle")), 26, false, this);
            // An answer is Run's own, whatever its symbol (the ruler's is Screen Ruler's too).
            tile->setTool(item.tool ? item.tool : m_answer ? std::optional(ToolID::run) : std::nullopt);
            // The tile is 26 wide in a box of 30, so an offset of 2 centres it and it takes the
            // same room as a pixmap icon.
            auto* box = new QWidget(this);
            box->setFixedSize(30, 30);
            tile->setParent(box);
            tile->move(2, 2);
            icon = box;
        }
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        m_title = new QLabel(item.title, this);
        m_titleText = item.title;
        m_title->setToolTip(item.title);
        // Neither text asks for its width: a long one is shortened to leave the kind in view.
        m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QFont titleFont = font();
        if (m_answer) {
            titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
            titleFont.setWeight(QFont::DemiBold);
        }
        m_title->setFont(titleFont);
        m_subtitle = new QLabel(this);
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_subtitle->setFont(small);
        m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_subtitle->setToolTip(item.subtitle);
        m_subtitleText = item.subtitle;
        Theme::setTextColor(m_subtitle, Look::secondary(this));
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        // Shortened again whenever the layout gives them another width.
        m_title->installEventFilter(this);
        m_subtitle->installEventFilter(this);
        // The texts take all the width left over by the icon and the kind, since only they
        // stretch.
        layout->addLayout(texts, 1);
        auto* kind = new QLabel(RunView::kindLabel(int(item.kind)), this);
        kind->setFont(small);
        QColor tertiary = palette().color(QPalette::WindowText);
        tertiary.setAlphaF(0.4);
        Theme::setTextColor(kind, tertiary);
        layout->addWidget(kind);
    }

    // A row just built takes its state at once; after that the fill moves with the shared
    // spring, unless motion is reduced.
    void setSelected(bool selected, bool animated)
    {
        // Nothing to do when the state is the same and no motion was last aimed elsewhere. A new
        // row that is not selected leaves here with no animation object made.
        if (selected == m_selected && (!m_motion || m_motion->endValue().toReal() == (selected ? 1.0 : 0.0)))
            return;
        m_selected = selected;
        const qreal target = selected ? 1.0 : 0.0;
        // Stopped before the fill is set directly, or the next tick of a running motion would
        // overwrite it.
        if (m_motion) m_motion->stop();
        if (!animated || Motion::reduceMotion()) {
            setLit(target);
            return;
        }
        // Made on the first animated change and used again after that, so rows whose state never
        // changes carry no animation.
        if (!m_motion) {
            m_motion = new QVariantAnimation(this);
            m_motion->setDuration(Motion::durationMs);
            m_motion->setEasingCurve(Motion::caddow());
            connect(m_motion, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant& v) { setLit(v.toReal()); });
        }
        // Starts from the fill as it is now, so a change halfway does not jump: a row at 0.4 when
        // it loses the selection fades from 0.4 to 0, not from 1.
        m_motion->setStartValue(m_lit);
        m_motion->setEndValue(target);
        m_motion->start();
    }
    qreal lit() const { return m_lit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only watches: the event still goes on to the label. The labels ignore their width hint,
        // so the new text set by elide() does not ask the layout for another width.
        if (event->type() == QEvent::Resize && (watched == m_title || watched == m_subtitle)) elide();
        return QWidget::eventFilter(watched, event);
    }
    void elide()
    {
        // Cuts from the full text kept in the row, never from what the label shows, so a row that
        // grows gets its words back. The floor of 40 keeps some text in a label that has little or
        // no width yet.
        m_title->setText(
            m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, std::max(m_title->width(), 40)));
        // Cut in the middle, so both ends of a long path stay readable.
        m_subtitle->setText(m_subtitle->fontMetrics().elidedText(m_subtitleText, Qt::ElideMiddle,
                                                                 std::max(m_subtitle->width(), 40)));
    }
    void setLit(qreal lit)
    {
        m_lit = lit;
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (m_lit <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Theme::brass();
        // The spring overshoots a little; the fill never goes past its own strength.
        fill.setAlphaF(0.28 * std::clamp(m_lit, 0.0, 1.0));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release outside the row does nothing, so a press can be called off by dragging away.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        // The selection has to move first, because activate() uses the selected row and takes no
        // index.
        m_run.setSelected(m_index);
        m_run.activate();
    }

private:
    int m_index;
    RunTool& m_run;
    bool m_answer;
    bool m_selected = false;
    // The fill's strength as drawn now: 0 is none, 1 is full, and the spring may carry it slightly
    // past either. m_selected is the state it is heading for.
    qreal m_lit = 0;
    QVariantAnimation* m_motion = nullptr;
    QLabel* m_title;
    QLabel* m_subtitle;
    QString m_titleText;
    QString m_subtitleText;
};
} // namespace

// The footer: the status line at the left, the key reminder ending at the right edge. The status
// gets the room its words need (wrapping onto a few lines when the row is short of it, and only
// past those ended at a word, whole in its tooltip); the reminder keeps a third of the row at the
// least and is cut at its head to the room left.
class RunView::Footer : public QWidget {
public:
    static constexpr int statusLines = 3;

    Footer(const QString& keys, QWidget* parent) : QWidget(parent), m_keysText(keys)
    {
        // The labels are made before the font is set: setFont() below can send a FontChange at
        // once, and changeEvent() then runs place(), which writes to them.
        m_icon = new QLabel(this);
        m_status = new QLabel(this);
        m_keys = new QLabel(this);
        m_keys->setToolTip(keys);
        QFont tiny = font();
        tiny.setPointSizeF(tiny.pointSizeF() * 0.8);
        setFont(tiny);
        for (QLabel* l : {m_status, m_keys})
            Theme::setTextColor(l, Look::secondary(this));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The height follows from the width through the wrapped status, so the layout has to ask
        // heightForWidth().
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QLabel* status() const { return m_status; }

    void setStatus(const QString& symbol, const QString& text)
    {
        m_hasIcon = !symbol.isEmpty();
        m_icon->setVisible(m_hasIcon);
        if (m_hasIcon)
            m_icon->setPixmap(Symbols::pixmap(symbol, iconSide, Look::secondary(this), devicePixelRatioF()));
        if (text == m_statusText) return;
        m_statusText = text;
        // Lays the new text out in the present size, then has the parent layout ask for the height
        // again, as the number of lines may have changed.
        place();
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return plan(width).height; }
    QSize sizeHint() const override
    {
        // The parent's width stands for the row's own, which may not be set yet when the hint is
        // first asked for.
        const int w = parentWidget() ? parentWidget()->width() : width();
        return {w, heightForWidth(w)};
    }
    // Any width will do, but the height is not to be squeezed below what the lines need.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::FontChange) return;
        place();
        updateGeometry();
    }

private:
    static constexpr int iconSide = 12;
    static constexpr int spacing = 8;
    static constexpr int marginX = 12;
    static constexpr int marginY = 7;

    // The outcome of one measurement. heightForWidth() and place() both take it from plan(), so
    // the height asked for and the lines drawn cannot disagree.
    struct Plan {
        int statusX = 0;
        int statusWidth = 0;
        int keysWidth = 0;
        QStringList lines;
        bool shortened = false;
        int height = 0;
    };

    // Where everything goes in a row `width` wide.
    Plan plan(int width) const
    {
        const QFontMetrics fm(font());
        const int inner = std::max(width - 2 * marginX, 0);
        const int iconPart = m_hasIcon ? iconSide + spacing : 0;
        const int room = std::max(inner - iconPart, 0);
        const int statusNeeds = m_statusText.isEmpty() ? 0 : oneLineWidth(m_statusText);
        const int keysNeed = fm.horizontalAdvance(m_keysText) + 1;
        const int gap = statusNeeds > 0 ? spacing : 0;
        Plan p;
        p.statusX = marginX + iconPart;
        p.statusWidth = statusNeeds;
        // Both texts do not fit, so the status gives way only as far as the reminder's share.
        // Width 640 with an icon: inner 616, room 596. A status of 500 and keys of 300 need 808,
        // so the status gets 596 - 8 - 198 = 390 and the keys the remaining 198. Keys that need
        // less than a third hold back only what they need.
        if (statusNeeds + gap + keysNeed > room)
            p.statusWidth = std::max(std::min(statusNeeds, room - gap - std::min(keysNeed, room / 3)), 0);
        p.keysWidth = std::max(room - p.statusWidth - gap, 0);
        p.lines = statusLinesAt(p.statusWidth, &p.shortened);
        // Counted as one line at the least, so the footer is no lower with an empty status than
        // with a short one.
        p.height = 2 * marginY + std::max<int>(int(p.lines.size()), 1) * fm.height();
        return p;
    }

    // What the text takes on one line as the lines below are broken: the font's rounded advance
    // can fall short of it (Noto's fractional widths), which broke a status that fits.
    int oneLineWidth(const QString& text) const
    {
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        qreal natural = 0;
        if (line.isValid()) {
            // A width no status reaches, so the natural width is that of the unbroken text.
            line.setLineWidth(1e6);
            natural = line.naturalTextWidth();
        }
        layout.endLayout();
        // Rounded up with one pixel to spare: a natural width of 123.2 gives 125, so the same text
        // does not wrap when laid out at this width.
        return int(std::ceil(natural)) + 1;
    }

    // The status's lines at `width`, at most `statusLines`; the last ends in "…" after the
    // last word that fits when the text needs more.
    QStringList statusLinesAt(int width, bool* shortened) const
    {
        *shortened = false;
        QStringList lines;
        if (m_statusText.isEmpty() || width <= 0) return lines;
        QTextLayout layout(m_statusText, font());
        QTextOption option;
        // Breaks between words where it can, and inside a word only when that word is wider than
        // the line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<std::pair<int, int>> ranges;
        // Runs through the whole text, past the lines that will be shown, because the count tells
        // whether anything is left over. createLine() gives an invalid line at the end of the
        // text.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ranges.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        for (qsizetype i = 0; i < ranges.size() && i < statusLines; ++i)
            lines << m_statusText.mid(ranges[i].first, ranges[i].second).trimmed();
        if (ranges.size() <= statusLines) return lines;
        *shortened = true;
        lines.removeLast();
        const QFontMetrics fm(font());
        const QString ellipsis = QStringLiteral("\u2026");
        // Takes everything from the start of the last shown line to the end of the text, not just
        // that line's part, and then shortens it to fit.
        QString rest = m_statusText.mid(ranges[statusLines - 1].first).trimmed();
        // Word by word from the end, until what is left and the ellipsis fit.
        for (qsizetype space = rest.lastIndexOf(u' '); space > 0; space = rest.lastIndexOf(u' ')) {
            // A word goes before anything is measured, since the rest is known to run past one
            // line. "one two three" is tried as "one two…", then as "one…".
            rest = rest.left(space).trimmed();
            if (fm.horizontalAdvance(rest + ellipsis) <= width) return lines << rest + ellipsis;
        }
        // Down to a single word that is still too wide with its ellipsis: this one is cut between
        // letters.
        return lines << fm.elidedText(rest + ellipsis, Qt::ElideRight, width);
    }

    void place()
    {
        // Not laid out yet: the whole text, until the row has its width.
        if (!testAttribute(Qt::WA_Resized)) {
            m_status->setText(m_statusText);
            return;
        }
        const Plan p = plan(width());
        const QFontMetrics fm(font());
        const int lineHeight = fm.height();
        // The breaks are put in by hand, so the label shows exactly the lines that were measured.
        // The full text goes in the tooltip only when words were left out.
        m_status->setText(p.lines.join(u'\n'));
        m_status->setToolTip(p.shortened ? m_statusText : QString());
        m_status->setGeometry(p.statusX, marginY, p.statusWidth,
                              std::max<int>(int(p.lines.size()), 1) * lineHeight);
        m_icon->setGeometry(marginX, marginY + (lineHeight - iconSide) / 2, iconSide, iconSide);
        // Cutting at the head keeps the end of the reminder, so "Esc" is the last to go.
        const QString keys = fm.elidedText(m_keysText, Qt::ElideLeft, p.keysWidth);
        // An ellipsis alone says nothing: then no reminder at all.
        m_keys->setText(keys == QStringLiteral("\u2026") ? QString() : keys);
        // The plan gives the reminder all the spare width; it takes only what its text fills, and
        // the next line sets it against the right margin.
        const int keysShown = std::min(fm.horizontalAdvance(m_keys->text()) + 1, p.keysWidth);
        m_keys->setGeometry(width() - marginX - keysShown, marginY, keysShown, lineHeight);
    }

    QString m_keysText;
    QString m_statusText;
    bool m_hasIcon = false;
    QLabel* m_icon;
    QLabel* m_status;
    QLabel* m_keys;
};

const std::vector<RunView::Try>& RunView::tries()
{
    // Symbol, query and caption of each card. The query is both shown and run when the card is
    // clicked. worksHere() knows the settings example by its symbol, so changing "gearshape.2"
    // here means changing it there too.
    static const std::vector<Try> t{
        {"app.badge", "term", "an app"},
        {"plusminus", "12*4+3", "a sum"},
        {"ruler", "5 km to mi", "a unit"},
        {"gearshape.2", "dark", "a Settings page"},
        {"doc", "ext:pdf invoice", "files, with Ravelook's words"},
        {"eyedropper", "pick", "a Kettlewing tool"},
    };
    return t;
}

bool RunView::worksHere(const Try& example)
{
    // A settings page only where this desktop has a panel for it.
    if (QLatin1String(example.symbol) != QLatin1String("gearshape.2")) return true;
    // The example's query is run through the settings search itself; the card stays only if there
    // is a first result and the desktop's opener has a panel for its id.
    const auto pages = RunSettings::scored(QString::fromUtf8(example.query));
    return !pages.empty() && Platform::get<SettingsOpener>().has(pages.front().first.id);
}

QString RunView::kindLabel(int kind)
{
    // The number has to be a RunItem::Kind; any other value falls past the switch and gives an
    // empty label.
    switch (RunItem::Kind(kind)) {
    case RunItem::Kind::answer:
        return QStringLiteral("Copy");
    case RunItem::Kind::app:
        return QStringLiteral("App");
    case RunItem::Kind::tool:
        return QStringLiteral("Kettlewing");
    case RunItem::Kind::setting:
        return QStringLiteral("Settings");
    case RunItem::Kind::file:
        return QStringLiteral("File");
    case RunItem::Kind::folder:
        return QStringLiteral("Folder");
    case RunItem::Kind::window:
        return QStringLiteral("Window");
    case RunItem::Kind::openRavelook:
        return {};
    }
    return {};
}

QString RunView::fileStatus(qint64 total, double ms)
{
    // One decimal below 10 ms, whole milliseconds with the fraction dropped from there on: 3.24
    // gives "3.2" and 47.8 gives "47".
    const QString time = ms < 10 ? QString::asprintf("%.1f", ms) : QString::number(qint64(ms));
    return QStringLiteral("Files from Ravelook · ") + QLocale().toString(total) +
           QStringLiteral(" found in ") + time + QStringLiteral(" ms");
}

// Picks the footer's symbol and text from RunTool's state alone; an empty symbol means no icon.
std::pair<QString, QString> RunView::status(const RunTool& run)
{
    using Case = RunTool::FileSource::Case;
    // The window message comes before the file source, but only while the query is empty or asks
    // for windows by its prefix. With any other query the line tells about files.
    if (run.windowStatus() && (run.query().isEmpty() || WindowSearch::prefixed(run.query())))
        return {QStringLiteral("macwindow"), *run.windowStatus()};
    const RunTool::FileSource& source = run.fileSource();
    const QString fromSystem = Wording::local("Files from Spotlight");
    switch (source.kind) {
    case Case::ravelook:
        return {QStringLiteral("bolt.fill"), fileStatus(source.total, source.ms)};
    case Case::spotlightBecause:
        if (source.text.isEmpty()) return {{}, fromSystem};
        // The reason alone would not say whether file rows can still come, so the ending depends
        // on the Spotlight setting.
        return {{},
                source.text + (run.useSpotlight() ? Wording::local(" · files from Spotlight")
                                                  : QStringLiteral(" · no files"))};
    case Case::ravelookError:
        return {QStringLiteral("exclamationmark.triangle"), QStringLiteral("Ravelook: ") + source.text};
    case Case::none:
        // Files switched off is tested first, or the hint to type two letters would promise rows
        // that cannot come.
        if (!run.searchFiles()) return {{}, QStringLiteral("Files are off in Settings")};
        if (run.query().isEmpty()) return {{}, QStringLiteral("Apps, files, settings, sums and units")};
        return {{}, QStringLiteral("Files: type two letters")};
    case Case::spotlight:
        return {{}, fromSystem};
    case Case::off:
        return {{}, QStringLiteral("Files are off in Settings")};
    }
    return {};
}

RunView::RunView(RunTool& run, QWidget* parent) : QWidget(parent), m_run(run)
{
    setFixedSize(640, 470);
    Theme::tint(this);
    // The same rounded shape that paintEvent() fills; inset and radius have to be changed in both
    // places together. It is given as a function, so it is worked out from the rectangle at the
    // time of the call.
    SeeThrough::keepCut(this, [this] {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        return plate;
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(10);
    auto* tile = new ToolTile(QStringLiteral("magnifyingglass.circle"), 28, false, this);
    tile->setTool(ToolID::run);
    header->addWidget(tile);
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Apps, files, settings, a sum or a unit"));
    QFont big = m_field->font();
    big.setPointSizeF(22 * 0.75);
    big.setPixelSize(22);
    m_field->setFont(big);
    m_field->setStyleSheet(QStringLiteral("background: transparent;"));
    m_field->setText(run.query());
    m_field->installEventFilter(this);
    // The panel focuses its content; typing belongs in the field.
    setFocusProxy(m_field);
    header->addWidget(m_field, 1);
    column->addLayout(header);

    m_topDivider = Look::divider(this);
    column->addWidget(m_topDivider);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget(m_scroll);
    inner->setAutoFillBackground(false);
    // Holds, from the top, the result rows, "Nothing found.", the examples and a stretch.
    // rebuildRows() relies on the rows coming first.
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(6, 6, 6, 6);
    m_column->setSpacing(1);
    m_nothing = new QLabel(QStringLiteral("Nothing found."), inner);
    m_nothing->setContentsMargins(12, 12, 12, 12);
    Theme::setTextColor(m_nothing, Look::secondary(this));
    m_column->addWidget(m_nothing);

    m_examples = new QWidget(inner);
    auto* examplesColumn = new QVBoxLayout(m_examples);
    examplesColumn->setContentsMargins(10, 10, 10, 10);
    examplesColumn->setSpacing(10);
    auto* tryLabel = new QLabel(QStringLiteral("Try"), m_examples);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::DemiBold);
    tryLabel->setFont(caption);
    Theme::setTextColor(tryLabel, Look::secondary(this));
    examplesColumn->addWidget(tryLabel);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int i = 0;
    for (const Try& t : tries()) {
        // Skipped before the counter moves, so a left-out example leaves no hole in the grid.
        if (!worksHere(t)) continue;
        auto* card = new QPushButton(m_examples);
        card->setFlat(true);
        card->setCursor(Qt::PointingHandCursor);
        card->setObjectName(QString::fromUtf8(t.query));
        card->setStyleSheet(QStringLiteral("QPushButton { background: rgba(128,128,128,22); border: none; "
                                           "border-radius: 9px; text-align: left; padding: 9px; }"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(9, 9, 9, 9);
        row->setSpacing(10);
        auto* icon = new QLabel(card);
        icon->setPixmap(
            Symbols::pixmap(QString::fromLatin1(t.symbol), 22, Theme::brass(), devicePixelRatioF()));
        icon->setFixedWidth(22);
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* q = new QLabel(QString::fromUtf8(t.query), card);
        q->setFont(QFont(QStringLiteral("monospace")));
        auto* c = new QLabel(QString::fromUtf8(t.caption), card);
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        c->setFont(small);
        Theme::setTextColor(c, Look::secondary(this));
        texts->addWidget(q);
        texts->addWidget(c);
        row->addLayout(texts, 1);
        // A push button takes its size hint from its own text, which is empty here, and not from
        // the layout inside it; without a minimum the two lines would be squeezed.
        card->setMinimumHeight(54);
        const QString query = QString::fromUtf8(t.query);
        connect(card, &QPushButton::clicked, this, [this, query] { m_run.setQuery(query); });
        // Two to a row: the fourth card, with i = 3, goes to row 1, column 1.
        grid->addWidget(card, i / 2, i % 2);
        ++i;
    }
    examplesColumn->addLayout(grid);
    m_column->addWidget(m_examples);
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    m_column->addStretch(1);
    m_scroll->setWidget(inner);
    column->addWidget(m_scroll, 1);

    column->addWidget(Look::divider(this));
    m_footer =
        new Footer(QStringLiteral("↑↓ · Return open · ⌃Return show in folder · ⌃⇧C copy path · Esc"), this);
    m_status = m_footer->status();
    column->addWidget(m_footer);

    // Ctrl stands where the other system's Command key does.
    auto* reveal = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The focus is in the field, a child of this view, so the shortcut has to cover the children
    // as well. Return and the keypad's Enter are different keys to Qt, hence the second shortcut.
    reveal->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reveal, &QShortcut::activated, this, [this] { m_run.reveal(); });
    auto* revealEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    revealEnter->setContext(Qt::WidgetWithChildrenShortcut);
    connect(revealEnter, &QShortcut::activated, this, [this] { m_run.reveal(); });
    // With Shift, so that plain Ctrl+C still copies the text selected in the field.
    auto* copy = new QShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C), this);
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this] { m_run.copySelection(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { m_run.close(); });

    // textEdited comes only from the user's own editing, not from setText(), so writing the query
    // back into the field below does not start a loop.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_run.setQuery(text);
        m_run.setSelected(0);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_run.activate(); });
    connect(&m_run, &RunTool::queryChanged, this, [this] {
        // Only when they differ, as after a click on an example: setText() puts the cursor at the
        // end, which would throw the user out of the middle of a word being edited.
        if (m_field->text() != m_run.query()) m_field->setText(m_run.query());
        m_run.setSelected(0);
        updateChrome();
    });
    connect(&m_run, &RunTool::itemsChanged, this, &RunView::rebuildRows);
    connect(&m_run, &RunTool::selectedChanged, this, &RunView::updateSelection);
    connect(&m_run, &RunTool::fileSourceChanged, this, &RunView::updateChrome);
    connect(&m_run, &RunTool::windowStatusChanged, this, &RunView::updateChrome);
    connect(&m_run, &RunTool::settingsChanged, this, &RunView::updateChrome);
    // RunTool may already have rows and a status whose signals were sent before these connections
    // existed.
    rebuildRows();
}

bool RunView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int count = int(m_run.items().size());
        // The arrows are taken from the field while it keeps the focus. The selection stops at
        // both ends: with 5 rows, Down on row 4 gives min(5, 4) = 4, and with no rows it gives 0.
        // Arrows with a modifier go on to the field.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
            m_run.setSelected(std::min(m_run.selected() + 1, std::max(count - 1, 0)));
            return true;
        }
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier) {
            m_run.setSelected(std::max(m_run.selected() - 1, 0));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RunView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in from the edge, so the one-pixel border lies wholly inside the widget instead
    // of being cut in half.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    p.fillPath(shape, fill);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.18);
    p.setPen(QPen(border, 1));
    p.drawPath(shape);
}

// The card as it appears: drawn at a scale of 0.96 about its centre and see-through, growing
// and fading in to its own size and full strength.
class RunView::Appear : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    qreal progress() const { return m_progress; }
    void setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }
    // Runs from 0.96 at progress 0 through 0.98 at 0.5 to 1. The spring's overshoot is let through
    // here, while the opacity is held between 0 and 1.
    qreal scale() const { return 0.96 + 0.04 * m_progress; }
    qreal opacity() const { return std::clamp(m_progress, 0.0, 1.0); }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QPointF centre = boundingRect().center();
        painter->save();
        painter->setOpacity(opacity());
        // Moves the centre to the origin, scales and moves back, so the card grows evenly on all
        // sides. Read bottom up, as the last transform applies to the picture first.
        painter->translate(centre);
        painter->scale(scale(), scale());
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    qreal m_progress = 0;
};

namespace {
// The appearance's own spring: a response of 0.28 s, a damping fraction of 0.8.
qreal appearSpring(qreal t)
{
    // Ends on exactly 1; at 0.5 s the spring is only about 0.0002 away, so the step cannot be
    // seen.
    if (t >= 1.0) return 1.0;
    // The curve gets t from 0 to 1, and `seconds` turns it back into time. It has to match the 500
    // ms set in showEvent(), or the response is no longer 0.28 s.
    constexpr double response = 0.28, damping = 0.8, seconds = 0.5;
    const double omega = 2.0 * M_PI / response;
    const double omegaD = omega * std::sqrt(1.0 - damping * damping);
    const double tau = t * seconds;
    return 1.0 - std::exp(-damping * omega * tau) *
                     (std::cos(omegaD * tau) + damping * omega / omegaD * std::sin(omegaD * tau));
}
} // namespace

void RunView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // On every showing, while the appearance below runs once in the view's life, and counts as
    // done even when motion is reduced.
    m_field->setFocus(Qt::ActiveWindowFocusReason);
    if (m_appeared) return;
    m_appeared = true;
    if (Motion::reduceMotion()) return;
    m_appear = new Appear(this);
    // The view owns the effect from here on. Its progress is 0 at first, so the card is not drawn
    // at full strength before the first tick.
    setGraphicsEffect(m_appear);
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(500);
    QEasingCurve curve;
    curve.setCustomType(appearSpring);
    animation->setEasingCurve(curve);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, m_appear,
            [effect = m_appear](const QVariant& v) { effect->setProgress(v.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        // setGraphicsEffect() deletes the old effect, so the pointer is cleared first;
        // appearScale() and appearOpacity() then answer 1. Without an effect the card is painted
        // directly again, not through a pixmap.
        m_appear = nullptr;
        setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

qreal RunView::appearScale() const
{
    return m_appear ? m_appear->scale() : 1.0;
}

qreal RunView::appearOpacity() const
{
    return m_appear ? m_appear->opacity() : 1.0;
}

// The widget has to be one of the rows made by rebuildRows(), as the cast is not checked; null
// gives 0.
qreal RunView::rowLit(const QWidget* row)
{
    return row ? static_cast<const Row*>(row)->lit() : 0.0;
}

void RunView::rebuildRows()
{
    // Deleted later, not at once, because a click can lead here from inside a row's own mouse
    // handler.
    for (QWidget* row : m_rows)
        row->deleteLater();
    m_rows.clear();
    int index = 0;
    QWidget* inner = m_scroll->widget();
    for (const RunItem& item : m_run.items()) {
        auto* row = new Row(item, index, m_run, inner);
        // Inserting at the index puts the new rows in order ahead of the fixed widgets, and ahead
        // of old rows still waiting to be deleted.
        m_column->insertWidget(index, row);
        m_rows.append(row);
        ++index;
    }
    // Without motion: the rows are new at every change of the items, and an animated fill would
    // fade in again with each keystroke.
    showSelection(false);
    updateChrome();
}

void RunView::updateSelection()
{
    showSelection(true);
}

void RunView::showSelection(bool animated)
{
    for (int i = 0; i < m_rows.size(); ++i)
        static_cast<Row*>(m_rows[i])->setSelected(i == m_run.selected(), animated);
    // A selection outside the rows, as when the list is empty, lights none and leaves the scroll
    // position alone.
    if (m_run.selected() >= 0 && m_run.selected() < m_rows.size())
        m_scroll->ensureWidgetVisible(m_rows[m_run.selected()], 0, 0);
}

void RunView::updateChrome()
{
    const bool empty = m_run.items().empty();
    m_topDivider->setVisible(!empty || !m_run.query().isEmpty());
    // Needs something other than spaces in the query, whereas the examples need a query with
    // nothing in it at all. A query of spaces alone, with no rows, therefore shows neither.
    m_nothing->setVisible(empty && !RunText::trimSpaces(m_run.query()).isEmpty());
    m_examples->setVisible(m_run.query().isEmpty());
    const auto [symbol, text] = status(m_run);
    m_footer->setStatus(symbol, text);
}
