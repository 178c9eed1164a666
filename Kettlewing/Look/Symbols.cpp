/*
 * Turns symbol names into icons drawn from SVG pictures in a given colour. A name goes through the
 * table to a resource path, the picture is read from there, coloured and drawn into a pixmap, and
 * five such pixmaps make one icon. A name the table lacks gives an empty path, then a null pixmap,
 * then an empty icon, with no error raised. Finished icons are kept in a cache shared by the whole
 * process.
 */
#include "Kettlewing/Look/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPair>
#include <QPalette>
#include <QSvgRenderer>

// Maps symbol names to the file names of the pictures, without folder or ending. Several names may
// share a picture, as ruler and ruler.fill do, but a name belongs in the list once: of two entries
// the later would win. A new entry also needs its SVG among the resources, or the pixmap comes out
// null.
const QHash<QString, QString>& Symbols::table()
{
    static const QHash<QString, QString> names = {
        // tools
        {QStringLiteral("cup.and.saucer"), QStringLiteral("cup-hot")},
        {QStringLiteral("cup.and.saucer.fill"), QStringLiteral("cup-hot-fill")},
        {QStringLiteral("eyedropper"), QStringLiteral("eyedropper")},
        {QStringLiteral("text.viewfinder"), QStringLiteral("textarea-t")},
        {QStringLiteral("ruler"), QStringLiteral("rulers")},
        {QStringLiteral("ruler.fill"), QStringLiteral("rulers")},
        {QStringLiteral("character.cursor.ibeam"), QStringLiteral("input-cursor-text")},
        {QStringLiteral("photo.stack"), QStringLiteral("images")},
        {QStringLiteral("lock.doc"), QStringLiteral("file-earmark-lock")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("file-earmark-plus")},
        {QStringLiteral("printer"), QStringLiteral("printer")},
        {QStringLiteral("printer.dotmatrix"), QStringLiteral("printer")},
        {QStringLiteral("rectangle.split.3x1"), QStringLiteral("layout-three-columns")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("stack")},
        {QStringLiteral("command.square"), QStringLiteral("command")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in")},
        {QStringLiteral("cursorarrow.rays"), QStringLiteral("cursor")},
        {QStringLiteral("scope"), QStringLiteral("bullseye")},
        {QStringLiteral("cursorarrow.motionlines"), QStringLiteral("cursor")},
        {QStringLiteral("pip"), QStringLiteral("pip")},
        {QStringLiteral("keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("network"), QStringLiteral("diagram-3")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("clipboard")},
        {QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("clipboard")},
        {QStringLiteral("magnifyingglass.circle"), QStringLiteral("search")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("clock-history")},
        {QStringLiteral("graduationcap"), QStringLiteral("mortarboard")},
        {QStringLiteral("macwindow.badge.plus"), QStringLiteral("window-plus")},
        {QStringLiteral("macwindow"), QStringLiteral("window")},
        {QStringLiteral("rectangle.inset.filled.and.person.filled"), QStringLiteral("person-video3")},
        // permissions
        {QStringLiteral("figure.wave.circle"), QStringLiteral("universal-access-circle")},
        {QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("record-btn")},
        {QStringLiteral("keyboard.badge.eye"), QStringLiteral("keyboard-fill")},
        {QStringLiteral("lock.shield"), QStringLiteral("shield-lock")},
        {QStringLiteral("puzzlepiece.extension"), QStringLiteral("puzzle")},
        // panel, settings, tools' own views
        {QStringLiteral("gearshape"), QStringLiteral("gear")},
        {QStringLiteral("gearshape.2"), QStringLiteral("gear-wide-connected")},
        {QStringLiteral("ladybug"), QStringLiteral("bug")},
        {QStringLiteral("lightbulb"), QStringLiteral("lightbulb")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("arrow-down-circle")},
        {QStringLiteral("power"), QStringLiteral("power")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("question-circle")},
        {QStringLiteral("questionmark"), QStringLiteral("question-lg")},
        {QStringLiteral("checkmark"), QStringLiteral("check-lg")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check-circle-fill")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("patch-check")},
        {QStringLiteral("exclamationmark"), QStringLiteral("exclamation-lg")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("exclamation-triangle")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("exclamation-triangle-fill")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("arrow-counterclockwise")},
        {QStringLiteral("trash"), QStringLiteral("trash")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("arrow-clockwise")},
        {QStringLiteral("arrow.right"), QStringLiteral("arrow-right")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("arrow-up-right")},
        {QStringLiteral("arrow.left.and.right"), QStringLiteral("arrow-left-right")},
        {QStringLiteral("arrow.up.and.down"), QStringLiteral("arrow-down-up")},
        {QStringLiteral("chevron.up"), QStringLiteral("chevron-up")},
        {QStringLiteral("chevron.down"), QStringLiteral("chevron-down")},
        {QStringLiteral("xmark"), QStringLiteral("x-lg")},
        {QStringLiteral("xmark.circle"), QStringLiteral("x-circle")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("x-circle-fill")},
        {QStringLiteral("xmark.octagon"), QStringLiteral("x-octagon")},
        {QStringLiteral("minus.circle"), QStringLiteral("dash-circle")},
        {QStringLiteral("plus"), QStringLiteral("plus-lg")},
        {QStringLiteral("plusminus"), QStringLiteral("plus-slash-minus")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("tools")},
        {QStringLiteral("pencil.tip"), QStringLiteral("pencil")},
        {QStringLiteral("pencil.and.scribble"), QStringLiteral("pencil-square")},
        {QStringLiteral("hand.raised"), QStringLiteral("hand-index-thumb")},
        {QStringLiteral("record.circle"), QStringLiteral("record-circle")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("stop-circle-fill")},
        {QStringLiteral("star.fill"), QStringLiteral("star-fill")},
        {QStringLiteral("pin.fill"), QStringLiteral("pin-fill")},
        {QStringLiteral("pin"), QStringLiteral("pin")},
        {QStringLiteral("eraser"), QStringLiteral("eraser")},
        {QStringLiteral("highlighter"), QStringLiteral("brush")},
        {QStringLiteral("seal"), QStringLiteral("patch-check")},
        {QStringLiteral("play.fill"), QStringLiteral("play-fill")},
        {QStringLiteral("pause.fill"), QStringLiteral("pause-fill")},
        {QStringLiteral("heart.fill"), QStringLiteral("heart-fill")},
        {QStringLiteral("hand.thumbsup.fill"), QStringLiteral("hand-thumbs-up-fill")},
        {QStringLiteral("face.smiling"), QStringLiteral("emoji-smile")},
        {QStringLiteral("forward.end.fill"), QStringLiteral("skip-forward-fill")},
        {QStringLiteral("backward.end.fill"), QStringLiteral("skip-backward-fill")},
        {QStringLiteral("info.circle"), QStringLiteral("info-circle")},
        {QStringLiteral("paintpalette"), QStringLiteral("palette")},
        {QStringLiteral("doc"), QStringLiteral("file-earmark")},
        {QStringLiteral("lock.open"), QStringLiteral("unlock")},
        {QStringLiteral("bolt.horizontal"), QStringLiteral("lightning")},
        {QStringLiteral("bolt.fill"), QStringLiteral("lightning-fill")},
        {QStringLiteral("hourglass"), QStringLiteral("hourglass-split")},
        {QStringLiteral("iphone"), QStringLiteral("phone")},
        {QStringLiteral("option"), QStringLiteral("option")},
        {QStringLiteral("control"), QStringLiteral("chevron-up")},
        {QStringLiteral("circle"), QStringLiteral("circle")},
        {QStringLiteral("circle.dashed"), QStringLiteral("circle")},
        {QStringLiteral("circle.dotted.circle"), QStringLiteral("bullseye")},
        {QStringLiteral("rectangle"), QStringLiteral("window")},
        {QStringLiteral("rectangle.dashed"), QStringLiteral("bounding-box")},
        {QStringLiteral("plus.viewfinder"), QStringLiteral("bounding-box")},
        {QStringLiteral("line.diagonal"), QStringLiteral("slash-lg")},
        {QStringLiteral("line.diagonal.arrow"), QStringLiteral("arrow-up-right")},
        {QStringLiteral("person.2.wave.2"), QStringLiteral("people")},
        {QStringLiteral("switch.2"), QStringLiteral("toggles")},
        {QStringLiteral("menubar.rectangle"), QStringLiteral("menu-app")},
        {QStringLiteral("app.badge"), QStringLiteral("app-indicator")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("three-dots")},
        {QStringLiteral("timer"), QStringLiteral("hourglass-split")},
        // the numbered stamps
        {QStringLiteral("1.circle.fill"), QStringLiteral("1-circle-fill")},
        {QStringLiteral("2.circle.fill"), QStringLiteral("2-circle-fill")},
        {QStringLiteral("3.circle.fill"), QStringLiteral("3-circle-fill")},
        {QStringLiteral("4.circle.fill"), QStringLiteral("4-circle-fill")},
        {QStringLiteral("5.circle.fill"), QStringLiteral("5-circle-fill")},
        {QStringLiteral("6.circle.fill"), QStringLiteral("6-circle-fill")},
        {QStringLiteral("7.circle.fill"), QStringLiteral("7-circle-fill")},
        {QStringLiteral("8.circle.fill"), QStringLiteral("8-circle-fill")},
        {QStringLiteral("9.circle.fill"), QStringLiteral("9-circle-fill")},
    };
    return names;
}

// Must stay outside any namespace, as Q_INIT_RESOURCE does not work inside one.
static void loadSymbolResources()
{
    // The pictures live in this static library; registering them here makes every binary
    // that draws a symbol carry them.
    static const bool loaded = [] {
        // The name must match that of the resource file, as Qt builds the initialiser's name from
        // it. The call also gives the linker a reference that keeps the data in.
        Q_INIT_RESOURCE(Look);
        // The value means nothing; the static needs one, and its initialiser runs once, even with
        // several threads calling.
        return true;
    }();
    (void)loaded;
}

// Turns cup.and.saucer into :/kettlewing/symbols/cup-hot.svg. An empty answer means the name is
// not in the table; a path alone does not prove the picture is there, which shows only on opening
// it.
QString Symbols::resourcePath(const QString& symbol)
{
    // Comes before a path is handed out, since a path into resources not yet registered could not
    // be opened.
    loadSymbolResources();
    const auto it = table().constFind(symbol);
    if (it == table().constEnd()) return {};
    return QStringLiteral(":/kettlewing/symbols/%1.svg").arg(*it);
}

// Draws the symbol into a square pixmap, with side in logical units. Null comes back for an
// unknown name, a side of zero or less, or a picture that can't be opened, so callers have to test
// for it.
QPixmap Symbols::pixmap(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio)
{
    const QString path = resourcePath(symbol);
    if (path.isEmpty() || side <= 0) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The pictures draw in "currentColor"; give them the colour asked for.
    QByteArray svg = file.readAll();
    // The name has the form #rrggbb and leaves out the alpha, which comes in below as the
    // painter's opacity: red at half alpha is written as #ff0000 and drawn at about 0.5. Colours
    // written out in a picture stay as they are.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // Side 16 at ratio 1.25 gives 20 pixels; side 15 at 1.5 gives 22.5, rounded to 23. The lower
    // limit of 1 keeps a small ratio from giving an empty pixmap.
    const int px = qMax(1, qRound(side * devicePixelRatio));
    QPixmap pm(px, px);
    // A new pixmap holds undefined content, so it is cleared before drawing.
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(color.alphaF());
        renderer.render(&p, QRectF(0, 0, px, px));
    }
    // Set only after drawing: set earlier, it would make the painter count in logical units, and
    // the px by px rectangle would be too large. Side 16 at ratio 2 is drawn with 32 pixels and
    // then shown as 16.
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

// Answers the icon from the cache, or makes it and keeps it. The cache has no lock, and Qt wants
// pixmaps used on the GUI thread, so call this from there.
QIcon Symbols::icon(const QString& symbol, const QColor& color)
{
    // The default colour is settled before the key is made, so a new text colour after a palette
    // change leads to a new entry, not to an old icon. Icons already handed out keep their colour.
    const QColor c = color.isValid() ? color : QApplication::palette().color(QPalette::WindowText);
    // Lists ask for a row's icon while they size their columns, a thousand rows at a time; each
    // icon is five SVG drawings. Symbols and colours in use are few, so they are kept.
    static QHash<QPair<QString, QRgb>, QIcon> made;
    // The key includes the alpha, so one symbol in solid and in half-transparent red makes two
    // entries.
    const QPair<QString, QRgb> key{symbol, c.rgba()};
    if (const auto it = made.constFind(key); it != made.constEnd()) return *it;
    QIcon icon;
    // For sizes in between, QIcon picks from these pixmaps and scales down as needed.
    for (int side : {16, 22, 32, 48, 64}) {
        const QPixmap pm = pixmap(symbol, side, c);
        // An unknown symbol ends here at the first size. The empty icon is not kept, so the next
        // request tries again.
        if (pm.isNull()) return {};
        icon.addPixmap(pm);
    }
    // Holds at most 512 icons, or 2560 pixmaps: a new one beyond that empties the whole cache
    // first. Icons handed out earlier stay good, as copies of a QIcon share their data.
    if (made.size() >= 512) made.clear();
    made.insert(key, icon);
    return icon;
}
