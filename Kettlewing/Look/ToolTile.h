#pragma once

#include "KettlewingKit/Core/ToolID.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

// The coloured rounded-square icon that stands for a tool or a menu section everywhere.
// The widget occupies exactly side × side; its colour comes from the icon theme unless set.
class ToolTile : public QWidget {
    Q_OBJECT
public:
    ToolTile(const QString& symbol, qreal side, bool dim = false, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    qreal side() const { return m_side; }
    bool isDim() const { return m_dim; }
    void setDim(bool dim);
    // The tile's colour; invalid means "ask the colour source".
    QColor color() const;
    void setColor(const QColor& color);
    // Draws the tile and its shadow again, in the colour the source gives now.
    void recolor();

    // Answers the colour of a tile that shows `symbol` (and maybe a section) for `tool`, or the
    // tool the symbol is the catalogue's symbol of; the icon theme installs one so every tile
    // follows the user's colour style. Brass until then.
    using ColorSource = QColor (*)(const QString& symbol, std::optional<ToolID> tool, const QString& group);
    static void setColorSource(ColorSource source);
    void setGroup(const QString& group);
    // Coloured as this tool whatever the symbol; none: as the tool of the symbol.
    void setTool(std::optional<ToolID> tool);
    std::optional<ToolID> tool() const { return m_tool; }
    // A soft glow all round the tile, under its coloured shadow, drawn by the widget under it as
    // the shadow is; invalid: none.
    void setGlow(const QColor& color);
    QColor glow() const { return m_glow; }

    // Geometry of the look, shared with anything that draws tiles itself.
    static qreal cornerRadius(qreal side) { return 0.26 * side; }
    static qreal borderWidth(qreal side);
    // Tiles smaller than 24 points cast no coloured shadow.
    static bool hasShadow(qreal side) { return side >= 24; }
    static QColor lightened(const QColor& c);
    static QColor darkened(const QColor& c);

    // Draws a tile filling `square` (a square) with its shadow outside it.
    static void paint(QPainter& painter, const QRectF& square, const QColor& color, const QString& symbol,
                      bool dim);
    // The coloured shadow alone, and how far it reaches around the square.
    static void paintShadow(QPainter& painter, const QRectF& square, const QColor& color);
    static QRectF shadowBounds(const QRectF& square);
    // The glow alone, reaching `glowReach` points beyond the square on every side.
    static constexpr qreal glowReach = 8;
    static void paintGlow(QPainter& painter, const QRectF& square, const QColor& color);

    // Marks a widget that paints a background of its own (a card): the shadows of the tiles in
    // it are drawn over that background. Windows and widgets that fill their background
    // automatically count already.
    static void setBackdrop(QWidget* widget);

    QSize sizeHint() const override;
    ~ToolTile() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_group;
    std::optional<ToolID> m_tool;
    qreal m_side;
    bool m_dim;
    QColor m_color;
    QColor m_glow;
    // The widget under the tile that paints its shadow, and where it was last asked to.
    QPointer<QWidget> m_backdrop;
    QPointer<class TileShadows> m_layer;
    QRect m_shadowAt;
    static void paint(QPainter& painter, const QRectF& square, const QColor& color, const QString& symbol,
                      bool dim, bool shadow);
    void attach();
    void followShadow();
    // Whether the widget under it draws anything for it, and where.
    bool castsShadow() const;
    QRect shadowArea() const;
    friend class TileShadows;
};
