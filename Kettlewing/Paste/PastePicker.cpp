#include "Kettlewing/Paste/PastePicker.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Screen/SeeThrough.h"
#include "Kettlewing/Windows/WindowFit.h"
#include "KettlewingKit/Core/ShortTime.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>

using Look::Font;

namespace {

constexpr int rowPadding = 6;
// Rows show two lines at most: a long copy is cut before it is laid out.
constexpr int shownChars = 400;

QString shownText(const ClipHistory::Item& item)
{
    return item.text.left(shownChars * 4).trimmed().left(shownChars);
}

QString caption(const ClipHistory::Item& item)
{
    QStringList parts;
    if (item.app && !item.app->isEmpty()) parts << *item.app;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64((item.copied + 978307200.0) * 1000),
                                                          QTimeZone::systemTimeZone());
    parts << shortTime(when.time(), QLocale::system());
    if (item.html) parts << QStringLiteral("formatted");
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace

class PasteRows : public QAbstractListModel {
public:
    explicit PasteRows(const std::vector<ClipHistory::Item>& rows, QObject* parent)
        : QAbstractListModel(parent), m_rows(rows)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
        if (role == Qt::DisplayRole) return shownText(m_rows[size_t(index.row())]);
        return {};
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    const ClipHistory::Item& item(int row) const { return m_rows[size_t(row)]; }

private:
    const std::vector<ClipHistory::Item>& m_rows;
};

namespace {

// A button of the small control size: as wide as its text and the style's margins, without the
// least width the style gives ordinary buttons, so the row of five fits the panel's width.
class SmallButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override
    {
        QSize hint = QPushButton::sizeHint();
        const int margins = 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) +
                                 style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this));
        hint.setWidth(std::min(hint.width(), fontMetrics().horizontalAdvance(text()) + margins));
        return hint;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const PasteRows& rows, const int& selected, QObject* parent)
        : QStyledItemDelegate(parent), m_rows(rows), m_selected(selected)
    {
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ClipHistory::Item& item = m_rows.item(index.row());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect.adjusted(0, 1, 0, -1);
        if (index.row() == m_selected) {
            QColor fill = Theme::brass();
            fill.setAlphaF(0.25f);
            QPainterPath path;
            path.addRoundedRect(QRectF(r), 6, 6);
            p->fillPath(path, fill);
        }
        QRect inner = r.adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding);
        const QFont small = Look::font(Font::caption2);
        if (item.pinned) {
            const int side = QFontMetrics(small).height();
            const QPixmap pin = Symbols::pixmap(QStringLiteral("pin.fill"), side, Theme::brass(),
                                                option.widget->devicePixelRatioF());
            p->drawPixmap(QRect(inner.left(), inner.top() + 2, side, side), pin);
            inner.setLeft(inner.left() + side + 6);
        }
        const QFont body = option.font;
        const QFontMetrics fm(body);
        const QString text = index.data().toString();
        const int lines = lineCount(text, fm, inner.width());
        p->setFont(body);
        p->setPen(option.palette.color(QPalette::Text));
        p->setClipRect(QRect(inner.left(), inner.top(), inner.width(), fm.lineSpacing() * lines));
        p->drawText(QRect(inner.left(), inner.top(), inner.width(), fm.lineSpacing() * lines),
                    Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        p->setClipping(false);
        p->setFont(small);
        QColor secondary = option.palette.color(QPalette::Text);
        secondary.setAlphaF(0.6f);
        p->setPen(secondary);
        p->drawText(QRect(inner.left(), inner.top() + fm.lineSpacing() * lines + 1, inner.width(),
                          QFontMetrics(small).lineSpacing()),
                    Qt::AlignLeft | Qt::AlignTop,
                    QFontMetrics(small).elidedText(caption(item), Qt::ElideRight, inner.width()));
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics fm(option.font);
        // The text's width in the row as painted: the list's viewport less its spacing, the
        // padding and a pin; the list lays its rows out again when its width changes.
        const auto* view = qobject_cast<const QListView*>(option.widget);
        const int rowWidth = view ? view->viewport()->width() - 2 * view->spacing() : 400;
        int width = rowWidth - 2 * rowPadding;
        if (m_rows.item(index.row()).pinned) width -= QFontMetrics(Look::font(Font::caption2)).height() + 6;
        width = std::max(width, 1);
        const int lines = lineCount(index.data().toString(), fm, width);
        if (m_captionHeight < 0) m_captionHeight = QFontMetrics(Look::font(Font::caption2)).lineSpacing();
        return QSize(width, 2 * rowPadding + 2 + fm.lineSpacing() * lines + 1 + m_captionHeight);
    }

private:
    // One line when the text fits on one, else two (the rest is cut).
    static int lineCount(const QString& text, const QFontMetrics& fm, int width)
    {
        if (text.contains(u'\n')) return 2;
        return fm.horizontalAdvance(text.left(200)) > width ? 2 : 1;
    }

    const PasteRows& m_rows;
    const int& m_selected;
    mutable int m_captionHeight = -1;
};

} // namespace

namespace {
QRect pickerScreenArea(QPoint pointer, const QList<PastePicker::Screen>& screens, const QRect& tray)
{
    QRect visible = screens.isEmpty() ? QRect(0, 0, 1920, 1080) : screens.front().visible;
    for (const PastePicker::Screen& s : screens)
        if (s.frame.contains(pointer)) {
            visible = s.visible;
            break;
        }
    if (tray.isEmpty() || !visible.contains(tray)) return visible;
    // The tray's strip, as a panel that reserved it would leave the area.
    const int toLeft = tray.left() - visible.left(), toRight = visible.right() - tray.right();
    const int toTop = tray.top() - visible.top(), toBottom = visible.bottom() - tray.bottom();
    const int nearest = std::min({toLeft, toRight, toTop, toBottom});
    if (nearest == toBottom)
        visible.setBottom(tray.top() - 1);
    else if (nearest == toTop)
        visible.setTop(tray.bottom() + 1);
    else if (nearest == toRight)
        visible.setRight(tray.left() - 1);
    else
        visible.setLeft(tray.right() + 1);
    return visible;
}
} // namespace

QPoint PastePicker::placement(QPoint pointer, const QList<Screen>& screens, QSize size, const QRect& trayIcon)
{
    const QRect visible = pickerScreenArea(pointer, screens, trayIcon);
    const int w = size.width(), h = size.height();
    const int x =
        std::min(visible.x() + visible.width() - w - 8, std::max(pointer.x() - w / 2, visible.x() + 8));
    const int y =
        std::max(visible.y() + 8, std::min(pointer.y() + 12, visible.y() + visible.height() - h - 8));
    return QPoint(x, y);
}

QRect PastePicker::panelRect(QPoint pointer, const QList<Screen>& screens, const QRect& trayIcon)
{
    const QSize size =
        WindowFit::fitted(panelSize, pickerScreenArea(pointer, screens, trayIcon).adjusted(8, 8, -8, -8));
    return QRect(placement(pointer, screens, size, trayIcon), size);
}

PastePicker::PastePicker(AdvancedPaste& paste, QWidget* parent) : QWidget(parent), m_paste(paste)
{
    setAttribute(Qt::WA_TranslucentBackground);
    SeeThrough::keepCut(this, [this] {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        return plate;
    });
    Theme::tint(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);

    auto* searchRow = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    const QFont title3 = Look::font(Font::title3);
    const int side = QFontMetrics(title3).height();
    symbol->setPixmap(
        Symbols::pixmap(QStringLiteral("doc.on.clipboard"), side, Theme::brass(), devicePixelRatioF()));
    searchRow->addWidget(symbol);
    m_search = new QLineEdit(this);
    m_search->setFont(title3);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search the clipboard history"));
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search, 1);
    column->addLayout(searchRow);

    auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        QPalette pal = line->palette();
        QColor c = pal.color(QPalette::WindowText);
        c.setAlphaF(0.15f);
        pal.setColor(QPalette::WindowText, c);
        line->setPalette(pal);
        return line;
    };
    column->addWidget(divider());

    m_model = new PasteRows(m_rows, this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RowDelegate(*m_model, m_selected, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSpacing(1);
    // A row's height follows its lines at the list's width.
    m_list->setResizeMode(QListView::Adjust);
    // A long history is laid out a screenful at a time, so the first rows paint at once.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(40);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        select(index.row());
        pick(AdvancedPaste::Form::asCopied);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &PastePicker::showMenu);
    column->addWidget(m_list, 1);
    m_empty = Look::label(QString(), Font::body, true, false, this);
    m_empty->setContentsMargins(6, 6, 6, 6);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_empty, 1);

    column->addWidget(divider());
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto button = [&](const QString& title, auto action) {
        auto* b = new SmallButton(title, this);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFont(Look::font(Font::callout));
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    button(QStringLiteral("Paste"), [this] { pick(AdvancedPaste::Form::asCopied); });
    button(QStringLiteral("Plain Text"), [this] { pick(AdvancedPaste::Form::plain); });
    button(QStringLiteral("Markdown"), [this] { pick(AdvancedPaste::Form::markdown); });
    button(QStringLiteral("JSON"), [this] { pick(AdvancedPaste::Form::json); });
    buttons->addStretch(1);
    button(QStringLiteral("Close"), [this] { m_paste.closePicker(); });
    column->addLayout(buttons);
    // Onto a second line rather than wider than the panel, in a font with wider keys.
    column->addWidget(Look::label(
        QStringLiteral(
            "\u2191\u2193 choose \u00B7 Return paste \u00B7 \u23031 plain \u00B7 \u23032 Markdown \u00B7 "
            "\u23033 JSON \u00B7 Esc close"),
        Font::caption2, true, true, this));

    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_selected = 0;
        refresh();
    });
    connect(&m_paste, &AdvancedPaste::historyChanged, this, &PastePicker::refresh);
    refresh();
}

PastePicker::~PastePicker() = default;

QString PastePicker::query() const
{
    return m_search->text();
}

void PastePicker::setQuery(const QString& query)
{
    m_search->setText(query);
}

void PastePicker::focusSearch()
{
    m_search->setFocus(Qt::ActiveWindowFocusReason);
    select(0);
}

void PastePicker::refresh()
{
    m_rows = m_paste.history().search(m_search->text());
    m_model->reset();
    const bool none = m_rows.empty();
    m_list->setVisible(!none);
    m_empty->setVisible(none);
    m_empty->setText(m_paste.history().items.empty() ? QStringLiteral("Nothing copied yet.")
                                                     : QStringLiteral("No match."));
    select(m_selected);
}

void PastePicker::select(int index)
{
    m_selected = index;
    if (index >= 0 && index < int(m_rows.size()))
        m_list->scrollTo(m_model->index(index), QAbstractItemView::EnsureVisible);
    m_list->viewport()->update();
}

void PastePicker::pick(AdvancedPaste::Form form)
{
    if (m_selected < 0 || m_selected >= int(m_rows.size())) return;
    // A copy: the paste closes the panel, and this picker with it.
    const ClipHistory::Item item = m_rows[size_t(m_selected)];
    m_paste.paste(item, form);
}

void PastePicker::showMenu(const QPoint& at)
{
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid()) return;
    const ClipHistory::Item& item = m_model->item(index.row());
    const QUuid id = item.id;
    QMenu menu(this);
    menu.addAction(item.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), this,
                   [this, id] { m_paste.togglePin(id); });
    menu.addAction(QStringLiteral("Remove"), this, [this, id] { m_paste.remove(id); });
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

bool PastePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_search || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Down:
        select(std::min(m_selected + 1, std::max(0, int(m_rows.size()) - 1)));
        return true;
    case Qt::Key_Up:
        select(std::max(m_selected - 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier) {
            pick(AdvancedPaste::Form::asCopied);
            return true;
        }
        break;
    case Qt::Key_Escape:
        m_paste.closePicker();
        return true;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
        if (mods == Qt::ControlModifier) {
            const AdvancedPaste::Form forms[] = {AdvancedPaste::Form::plain, AdvancedPaste::Form::markdown,
                                                 AdvancedPaste::Form::json};
            pick(forms[key->key() - Qt::Key_1]);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PastePicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(path, palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.18f);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}
