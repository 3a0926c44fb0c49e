/*
 * Draws the program's icons and small pictures with QPainter at run time, so no image files are
 * needed. The icons are drawn on 16 by 16 transparent canvases, mostly in the shared ink colour.
 * NavigatorGlyph picks a drawing by button index and GlyphIcon by Glyph value; the flags, logo and
 * product picture take their sizes from their callers.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace quillon {

namespace {

// One ink colour shared by every icon and picture below; only the post, cancel, folder and flag
// drawings use colours of their own.
const QColor kInk(40, 70, 120);

QPixmap canvas(int w, int h)
{
    QPixmap pm(w, h);
    // A transparent fill lets whatever the icon sits on show through wherever nothing is drawn.
    pm.fill(Qt::transparent);
    return pm;
}

void triangle(QPainter& p, QPointF a, QPointF b, QPointF c)
{
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    // The triangle is filled with the painter's current brush and gets no outline, so callers set
    // the brush before calling.
    p.fillPath(path, p.brush());
}

} // namespace

QIcon NavigatorGlyph(int button)
{
    QPixmap pm = canvas(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kInk);
    p.setPen(QPen(kInk, 2));
    // Indexes 0 to 8 have drawings of their own, and any other value draws the refresh arrow.
    switch (button) {
    case 0: // first
        p.fillRect(QRectF(3, 3, 2, 10), kInk);
        triangle(p, {12, 3}, {12, 13}, {6, 8});
        break;
    case 1: // prior
        triangle(p, {11, 3}, {11, 13}, {5, 8});
        break;
    case 2: // next
        triangle(p, {5, 3}, {5, 13}, {11, 8});
        break;
    case 3: // last
        triangle(p, {4, 3}, {4, 13}, {10, 8});
        p.fillRect(QRectF(11, 3, 2, 10), kInk);
        break;
    case 4: // insert
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case 5: // delete
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case 6: // edit
        triangle(p, {3, 12}, {13, 12}, {8, 4});
        break;
    case 7: // post
        p.setPen(QPen(QColor(30, 130, 50), 2.2));
        p.drawPolyline(QPolygonF({{3, 8}, {7, 12}, {13, 4}}));
        break;
    case 8: // cancel
        p.setPen(QPen(QColor(170, 40, 40), 2.2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    default: // refresh
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree, so the circle starts at 60° and runs 280°,
        // leaving an 80° gap where the arrowhead is drawn.
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
        p.setBrush(kInk);
        p.setPen(Qt::NoPen);
        // With no pen the arrowhead is filled only, so its edges stay sharp against the arc.
        triangle(p, {9, 1}, {13, 4}, {9, 6});
        break;
    }
    return QIcon(pm);
}

QIcon GlyphIcon(Glyph glyph)
{
    QPixmap pm = canvas(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kInk);
    switch (glyph) {
    case Glyph::Duplicate:
    case Glyph::Copy:
        // A white fill makes the front sheet hide the overlapped part of the back one.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2, 2, 8, 9));
        p.drawRect(QRectF(6, 5, 8, 9));
        break;
    case Glyph::MoveUp:
        triangle(p, {3, 11}, {13, 11}, {8, 4});
        break;
    case Glyph::MoveDown:
        triangle(p, {3, 5}, {13, 5}, {8, 12});
        break;
    case Glyph::Folder:
        p.setBrush(QColor(230, 190, 90));
        p.setPen(QPen(QColor(150, 110, 30), 1));
        // The half-pixel coordinates put the 1 pixel outlines on pixel centres, so they are not
        // smeared over two rows.
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    case Glyph::Edit:
        p.setPen(QPen(kInk, 2));
        p.drawLine(QPointF(3, 13), QPointF(12, 4));
        break;
    case Glyph::Post:
        p.setPen(QPen(QColor(30, 130, 50), 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{3, 8}, {7, 12}, {13, 4}}));
        break;
    case Glyph::Cancel:
        p.setPen(QPen(QColor(170, 40, 40), 2.2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    return QIcon(pm);
}

QPixmap BrazilFlagPicture()
{
    QPixmap pm(18, 12);
    pm.fill(QColor(0, 151, 57));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(254, 221, 0));
    p.drawPolygon(QPolygonF({{9, 1}, {17, 6}, {9, 11}, {1, 6}}));
    p.setBrush(QColor(1, 33, 105));
    p.drawEllipse(QRectF(6, 3, 6, 6));
    return pm;
}

QPixmap USAFlagPicture()
{
    QPixmap pm(18, 11);
    pm.fill(Qt::white);
    QPainter p(&pm);
    // The red stripes sit on rows 0, 2, 4, 6, 8 and 10, which leaves the white fill showing on the
    // rows between them.
    for (int i = 0; i < 11; i += 2)
        p.fillRect(0, i, 18, 1, QColor(178, 34, 52));
    // The canton covers the top-left 8 by 6, over the first three red rows.
    p.fillRect(0, 0, 8, 6, QColor(60, 59, 110));
    return pm;
}

QPixmap MakerLogo(int width, int height)
{
    QPixmap pm = canvas(width, height);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setBrush(kInk);
    p.setPen(Qt::NoPen);
    // The disc is height-2 across, and the text starts 4 pixels past it.
    const qreal d = height - 2;
    p.drawEllipse(QRectF(1, 1, d, d));
    QFont f;
    // The type size follows the height but is never below 8 pixels.
    f.setPixelSize(qMax(8, height - 2));
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(d + 4, 0, width - d - 4, height), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Norvane"));
    return pm;
}

QPixmap ProductPicture(int size)
{
    QPixmap pm = canvas(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(kInk, s / 32));
    p.setBrush(QColor(250, 246, 232));
    p.drawRoundedRect(QRectF(s * 0.18, s * 0.08, s * 0.64, s * 0.84), s * 0.06, s * 0.06);
    for (int i = 0; i < 4; ++i) {
        // The four rows sit at 25%, 41%, 57% and 73% of the size; at size 64 the first is at y 16,
        // and the pen is 64/32=2 wide.
        const qreal y = s * (0.25 + i * 0.16);
        // Only the second circle is filled green, so it reads as the one chosen.
        p.setBrush(i == 1 ? QColor(30, 130, 50) : Qt::white);
        p.drawEllipse(QRectF(s * 0.27, y - s * 0.04, s * 0.08, s * 0.08));
        p.drawLine(QPointF(s * 0.42, y), QPointF(s * 0.72, y));
    }
    return pm;
}

} // namespace quillon
