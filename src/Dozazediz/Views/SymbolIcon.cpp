/*
 * Draws named vector symbols as pixmaps and icons from code, without image files. Each symbol is a
 * drawing function on a 24 by 24 grid, found by name in a table. symbolPixmap scales the painter
 * to the requested logical size and device pixel ratio, and an unknown name yields a transparent
 * pixmap. symbolIcon pairs a normal and a disabled pixmap, and the showSymbol overloads put
 * symbols on labels, buttons and menu actions and record the name in a "symbol" property.
 * SymbolLabel sets such a symbol beside a plain-text label, sizing it from the text's font and
 * redrawing it whenever the symbol, colour or font changes.
 */
#include "Dozazediz/Views/SymbolIcon.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <string>

#include "Dozazediz/Views/EditorControls.h"
#include "Dozazediz/Views/EditorStyle.h"

namespace dz::views {

namespace {

// Every shape is drawn on a 24 x 24 grid, scaled to the pixmap.
using Draw = void (*)(QPainter&, const QColor&);

// Round caps and joins keep line ends and corners soft at every scale. Widths are in grid units,
// so the default 1.8 becomes 1.2 pixels on a 16-pixel symbol (1.8 × 16 / 24).
QPen strokePen(const QColor& colour, qreal width = 1.8) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Draws with the ground's transparency: cuts a shape out of a filled one.
void cutOut(QPainter& p, const std::function<void()>& draw) {
    // Clear mode makes every pixel the drawing touches fully transparent, whatever its colour, so
    // callers draw in black only to have a pen or brush at all. Saving and restoring puts back the
    // normal mode and any pen or brush the drawing set. Only what was painted before the cut is
    // removed, so a shape is drawn first and cut afterwards.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    draw();
    p.restore();
}

// Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock as seen
// on screen, so 45 degrees becomes 720. The box is the circle's bounding square.
void arc(QPainter& p, QPointF centre, qreal radius, qreal startDegrees, qreal spanDegrees) {
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p.drawArc(box, static_cast<int>(std::lround(startDegrees * 16)), static_cast<int>(std::lround(spanDegrees * 16)));
}

// Fills the shape without an outline; leaves the painter filling in `colour`.
void fill(QPainter& p, const QPainterPath& shape, const QColor& colour) {
    // No pen is left set, so a stroke drawn afterwards must set its own pen again.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(shape);
}

// A filled disc; leaves the painter filling in `colour` without an outline.
void dot(QPainter& p, QPointF centre, qreal radius, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, radius, radius);
}

void exclamation(QPainter& p, qreal x, qreal top, qreal bottom, qreal dotY, const QColor& colour) {
    // The round caps of the 2.4-wide stroke reach 1.2 past each end, so the dot must sit low
    // enough to stay apart. In the filled triangle the stroke ends at 14.7, and the dot of radius
    // 1.3 at 17.2 starts at 15.9.
    p.setPen(strokePen(colour, 2.4));
    p.drawLine(QPointF(x, top), QPointF(x, bottom));
    dot(p, QPointF(x, dotY), 1.3, colour);
}

void wifiArcs(QPainter& p, QPointF base, qreal scale, const QColor& colour) {
    // The three arcs run from 45 to 135 degrees, the upper quarter above the base point. At scale
    // 1 from (12, 19), the widest one peaks at y 5.5 (19 − 13.5).
    p.setPen(strokePen(colour, 2.0));
    p.setBrush(Qt::NoBrush);
    for (qreal r : {4.5, 9.0, 13.5}) arc(p, base, r * scale, 45, 90);
    dot(p, base, 1.6 * scale, colour);
}

void radiowaves(QPainter& p, QPointF centre, qreal inner, qreal outer, const QColor& colour) {
    // Each radius gets a pair of 70-degree arcs, one centred on the left (145 to 215) and one on
    // the right (−35 to 35), so the waves face both sides symmetrically.
    p.setPen(strokePen(colour, 1.8));
    p.setBrush(Qt::NoBrush);
    for (qreal r : {inner, outer}) {
        arc(p, centre, r, 145, 70);
        arc(p, centre, r, -35, 70);
    }
}

// A closed outline through the points.
QPainterPath polygon(std::initializer_list<QPointF> points) {
    // The first point starts the outline and each later one extends it. Closing the subpath joins
    // the last point back to the first, so callers list each corner only once.
    QPainterPath path;
    for (const QPointF& point : points) {
        if (path.elementCount() == 0) path.moveTo(point);
        else path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// Apex at the top centre, base along y 20.5; both triangle symbols share it.
QPainterPath triangle() { return polygon({QPointF(12, 2.5), QPointF(22.5, 20.5), QPointF(1.5, 20.5)}); }

void checkmarkCircleFill(QPainter& p, const QColor& c) {
    // The check is cleared rather than painted, so it shows whatever lies beneath the icon instead
    // of a second colour.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    cutOut(p, [&] {
        p.setPen(strokePen(Qt::black, 2.4));
        p.setBrush(Qt::NoBrush);
        // The temporary array lives until the end of the full expression, so the pointer from
        // data() stays valid for the whole call; the same pattern recurs below.
        p.drawPolyline(std::array<QPointF, 3>{QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}.data(), 3);
    });
}

void checkmark(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.4));
    p.drawPolyline(std::array<QPointF, 3>{QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}.data(), 3);
}

void triangleFill(QPainter& p, const QColor& c) {
    // The same-coloured pen around the fill rounds the triangle's corners. The mark is then cut
    // out, with a slightly higher stroke and dot than in the outline variant.
    p.setPen(strokePen(c, 2.0));
    p.setBrush(c);
    p.drawPath(triangle());
    cutOut(p, [&] { exclamation(p, 12, 8.5, 13.5, 17.2, Qt::black); });
}

void triangleOutline(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(triangle());
    exclamation(p, 12, 9, 13.5, 17, c);
}

void wifi(QPainter& p, const QColor& c) { wifiArcs(p, QPointF(12, 19), 1.0, c); }

void wifiExclamation(QPainter& p, const QColor& c) {
    // The arcs shrink to 0.8 and move left so the mark fits at x 21. The widest arc, radius 10.8,
    // then ends near x 17.1 (9.5 + 10.8 × cos 45°).
    wifiArcs(p, QPointF(9.5, 19), 0.8, c);
    exclamation(p, 21, 6, 13.5, 18, c);
}

void circleOutline(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 20, 20));
}

// An arrow in a circle pointing along `degrees` (0: right, 90: down).
void arrowCircle(QPainter& p, const QColor& c, qreal degrees) {
    // The circle leaves the 1.8 pen and no brush set, so the shaft and the open head are both
    // stroked. Rotation is about the centre after translating there; with y growing downwards, 90
    // turns the arrow down and −90 up.
    circleOutline(p, c);
    p.save();
    p.translate(12, 12);
    p.rotate(degrees);
    p.drawLine(QPointF(-5, 0), QPointF(5, 0));
    p.drawPolyline(std::array<QPointF, 3>{QPointF(1, -4), QPointF(5, 0), QPointF(1, 4)}.data(), 3);
    p.restore();
}

void arrowUpCircle(QPainter& p, const QColor& c) { arrowCircle(p, c, -90); }
void arrowDownCircle(QPainter& p, const QColor& c) { arrowCircle(p, c, 90); }
void arrowRightCircle(QPainter& p, const QColor& c) { arrowCircle(p, c, 0); }

void phone(QPainter& p, const QRectF& body, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 2.5, 2.5);
    // A short slot 2.4 units wide, centred 2.3 units below the body's top.
    p.drawLine(QPointF(body.center().x() - 1.2, body.top() + 2.3), QPointF(body.center().x() + 1.2, body.top() + 2.3));
}

void iphone(QPainter& p, const QColor& c) { phone(p, QRectF(7, 2, 10, 20), c); }

void iphoneRadiowaves(QPainter& p, const QColor& c) {
    phone(p, QRectF(9, 4, 6, 16), c);
    radiowaves(p, QPointF(12, 12), 6.5, 10, c);
}

void dotRadiowaves(QPainter& p, const QColor& c) {
    dot(p, QPointF(12, 12), 2.2, c);
    radiowaves(p, QPointF(12, 12), 5.5, 9.5, c);
}

void qrViewfinder(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // a and b are the outer edges' coordinates on both axes and l the length of each bracket's
    // arms, so the four brackets mirror one another across the centre.
    const qreal a = 2.5, b = 21.5, l = 5.5;
    p.drawPolyline(std::array<QPointF, 3>{QPointF(a, a + l), QPointF(a, a), QPointF(a + l, a)}.data(), 3);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(b - l, a), QPointF(b, a), QPointF(b, a + l)}.data(), 3);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(a, b - l), QPointF(a, b), QPointF(a + l, b)}.data(), 3);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(b - l, b), QPointF(b, b), QPointF(b, b - l)}.data(), 3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Three 4-unit squares and a smaller 3-unit one in the fourth quarter, drawn filled without an
    // outline.
    for (const QRectF& r : {QRectF(7, 7, 4, 4), QRectF(13, 7, 4, 4), QRectF(7, 13, 4, 4), QRectF(13.5, 13.5, 3, 3)})
        p.drawRect(r);
}

QPainterPath shieldPath() {
    // Straight shoulders run down to y 11, then two mirrored cubic curves meet at the point (12,
    // 22).
    QPainterPath shield;
    shield.moveTo(12, 2);
    shield.lineTo(20, 5);
    shield.lineTo(20, 11);
    shield.cubicTo(20, 16, 16.5, 19.5, 12, 22);
    shield.cubicTo(7.5, 19.5, 4, 16, 4, 11);
    shield.lineTo(4, 5);
    shield.closeSubpath();
    return shield;
}

// A padlock: a shackle of `radius` standing on a filled body.
void padlock(QPainter& p, const QRectF& body, qreal radius, qreal stroke, const QColor& c) {
    // The shackle's centre sits 0.45 radius above the body's top, and its legs run half a unit
    // into the body so the fill hides their ends. For the filled lock, radius 4.5 over a body
    // starting at 10.5 puts the centre at 8.475 and the shackle's top near 3.98; the corners round
    // by 14 per cent of the width, 2.1 units.
    const QPointF centre(body.center().x(), body.top() - radius * 0.45);
    p.setPen(strokePen(c, stroke));
    p.setBrush(Qt::NoBrush);
    arc(p, centre, radius, 0, 180);
    for (qreal x : {centre.x() - radius, centre.x() + radius})
        p.drawLine(QPointF(x, centre.y()), QPointF(x, body.top() + 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(body, body.width() * 0.14, body.width() * 0.14);
}

void lockShield(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shieldPath());
    padlock(p, QRectF(8.5, 11.5, 7, 5.5), 2.2, 1.5, c);
}

void checkmarkShield(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shieldPath());
    p.setPen(strokePen(c, 2.0));
    p.drawPolyline(std::array<QPointF, 3>{QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9)}.data(), 3);
}

void metronome(QPainter& p, const QColor& c) {
    // A trapezoid body, a crossbar at y 16.5, and a pendulum from the bar's middle leaning to the
    // upper right.
    const QPainterPath body = polygon({QPointF(9, 2.5), QPointF(15, 2.5), QPointF(19.5, 21), QPointF(4.5, 21)});
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    p.drawLine(QPointF(6.5, 16.5), QPointF(17.5, 16.5));
    p.drawLine(QPointF(12, 16.5), QPointF(17, 5.5));
}

void docOnDoc(QPainter& p, const QColor& c) {
    // The order matters. The back page is outlined first; then a rounded rectangle one unit larger
    // all round than the front page is cleared, so the back's lines stop short of the front with a
    // gap; only then is the front outlined.
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 2, 12, 15), 2, 2);
    cutOut(p, [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(3, 6, 13, 17), 2, 2);
    });
    p.drawRoundedRect(QRectF(4, 7, 11, 15), 2, 2);
}

// ---- transport, media and editing symbols

void playFill(QPainter& p, const QColor& c) {
    // The same-coloured pen softens the triangle's points.
    const QPainterPath path = polygon({QPointF(6.5, 3.5), QPointF(20, 12), QPointF(6.5, 20.5)});
    p.setPen(strokePen(c, 1.6));
    p.setBrush(c);
    p.drawPath(path);
}

void pauseFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5.5, 3.5, 4.5, 17), 1.2, 1.2);
    p.drawRoundedRect(QRectF(14, 3.5, 4.5, 17), 1.2, 1.2);
}

void stopFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
}

// along is the unit vector of the direction and across its perpendicular; the base lies size units
// behind the tip and reaches 0.7 × size to each side. For the document's arrow, 90 degrees with
// size 4.5 and tip (12, 18.5) gives base corners (15.15, 14) and (8.85, 14). Through fill, it ends
// with no pen set.
void arrowHead(QPainter& p, QPointF tip, qreal degrees, qreal size, const QColor& c) {
    // A filled head pointing along `degrees` (0: right, 90: down).
    const qreal r = degrees * std::numbers::pi / 180;
    const QPointF along(std::cos(r), std::sin(r));
    const QPointF across(-along.y(), along.x());
    fill(p, polygon({tip, tip - along * size + across * size * 0.7, tip - along * size - across * size * 0.7}), c);
}

void arrowClockwise(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    // Starting at 80 degrees and running 300 degrees counter-clockwise ends at 20 degrees, leaving
    // a 60-degree gap at the upper right where the head sits.
    arc(p, QPointF(12, 13), 7.5, 80, 300);
    arrowHead(p, QPointF(15.5, 5.8), 10, 4.5, c);
}

void repeatSymbol(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    // Two L-shaped strokes, the upper one running right and the lower one left, each finished by a
    // head pointing onward.
    p.drawPolyline(std::array<QPointF, 3>{QPointF(4, 13), QPointF(4, 8), QPointF(17, 8)}.data(), 3);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(20, 11), QPointF(20, 16), QPointF(7, 16)}.data(), 3);
    arrowHead(p, QPointF(21, 8), 0, 4.5, c);
    arrowHead(p, QPointF(3, 16), 180, 4.5, c);
}

void playRectangle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 3, 3);
    const QPainterPath play = polygon({QPointF(10, 8.5), QPointF(16, 12), QPointF(10, 15.5)});
    fill(p, play, c);
}

QPainterPath documentPath() {
    // The corner from (14, 2.5) to (19, 7.5) is cut diagonally, as a folded page corner.
    const QPainterPath doc =
        polygon({QPointF(5, 2.5), QPointF(14, 2.5), QPointF(19, 7.5), QPointF(19, 21.5), QPointF(5, 21.5)});
    return doc;
}

void downArrowIn(QPainter& p, const QColor& c) {
    // The shaft's round cap reaches y 16, past the head's base at y 14, so the shaft and head join
    // without a seam.
    p.setPen(strokePen(c, 2.0));
    p.drawLine(QPointF(12, 8.5), QPointF(12, 15));
    arrowHead(p, QPointF(12, 18.5), 90, 4.5, c);
}

void arrowDownDoc(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(documentPath());
    downArrowIn(p, c);
}

void arrowDownDocFill(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(c);
    p.drawPath(documentPath());
    // Black only gives Clear something to draw; the arrow comes out transparent inside the filled
    // page.
    cutOut(p, [&] { downArrowIn(p, Qt::black); });
}

void video(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2.5, 2.5);
    const QPainterPath lens =
        polygon({QPointF(16, 10.5), QPointF(21.5, 7.5), QPointF(21.5, 16.5), QPointF(16, 13.5)});
    p.drawPath(lens);
}

void waveform(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.0));
    // Seven bars three units apart from x 3 to 21, each centred on y 12; the tallest, 17, spans
    // 3.5 to 20.5.
    const qreal heights[] = {4, 9, 14, 7, 17, 10, 5};
    for (int i = 0; i < 7; ++i) {
        const qreal x = 3 + i * 3;
        p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
    }
}

void headphones(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    // The band is the upper half of a circle of radius 5.5, ending at x 6.5 and 17.5 above the
    // cups, whose centres sit at x 7 and 17.
    arc(p, QPointF(12, 13), 5.5, 0, 180);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5.5, 12.5, 3, 5), 1, 1);
    p.drawRoundedRect(QRectF(15.5, 12.5, 3, 5), 1, 1);
}

void headphonesCircle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    headphones(p, c);
}

void headphonesCircleFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    // The whole headphones shape is cleared from the disc; the pen and brush it sets inside cutOut
    // are undone by the restore.
    cutOut(p, [&] { headphones(p, Qt::black); });
}

void speakerWaves(QPainter& p, const QColor& c, int waves) {
    const QPainterPath speaker = polygon({QPointF(2.5, 9.5), QPointF(6.5, 9.5), QPointF(11, 5), QPointF(11, 19),
                                          QPointF(6.5, 14.5), QPointF(2.5, 14.5)});
    p.setPen(strokePen(c, 1.4));
    p.setBrush(c);
    p.drawPath(speaker);
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // Wave radii grow by 3.6 from 3.8 (3.8, 7.4, 11.0), each spanning 100 degrees to the right of
    // the cone's mouth at x 11; with three waves the outermost reaches x 22.
    for (int i = 0; i < waves; ++i) arc(p, QPointF(11, 12), 3.8 + i * 3.6, -50, 100);
}

void speakerWave2(QPainter& p, const QColor& c) { speakerWaves(p, c, 2); }
void speakerWave3(QPainter& p, const QColor& c) { speakerWaves(p, c, 3); }

void plusCircle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.drawLine(QPointF(12, 7), QPointF(12, 17));
    p.drawLine(QPointF(7, 12), QPointF(17, 12));
}

void filmStack(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    // Two shortening lines above the frame show further frames stacked behind it.
    p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
    p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
    p.drawRoundedRect(QRectF(2.5, 9.5, 19, 12), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Four perforations along the top and bottom edges, 4.2 units apart from x 5, the last ending
    // at 19.4.
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(5 + i * 4.2, 11.3, 1.8, 1.6));
        p.drawRect(QRectF(5 + i * 4.2, 18.1, 1.8, 1.6));
    }
}

// ---- workflow, layout, menu and status symbols

void checkmarkCircle(QPainter& p, const QColor& c) {
    circleOutline(p, c);
    p.setPen(strokePen(c, 2.0));
    p.drawPolyline(std::array<QPointF, 3>{QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5)}.data(), 3);
}

void playCircle(QPainter& p, const QColor& c) {
    circleOutline(p, c);
    const QPainterPath play = polygon({QPointF(9.5, 7.5), QPointF(16.5, 12), QPointF(9.5, 16.5)});
    fill(p, play, c);
}

void stopCircle(QPainter& p, const QColor& c) {
    circleOutline(p, c);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(8, 8, 8, 8), 1.2, 1.2);
}

void recordCircle(QPainter& p, const QColor& c) {
    circleOutline(p, c);
    dot(p, QPointF(12, 12), 5, c);
}

void circleInsetFilled(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    dot(p, QPointF(12, 12), 6.5, c);
}

void circle(QPainter& p, const QColor& c) { circleOutline(p, c); }

// The digits of the numbered circles, drawn as strokes so that no font is needed.
void digitCircle(QPainter& p, const QColor& c, int digit) {
    // The digits are stroked without a brush; any digit other than 1 or 2 draws the three.
    circleOutline(p, c);
    p.setPen(strokePen(c, 1.9));
    p.setBrush(Qt::NoBrush);
    if (digit == 1) {
        p.drawPolyline(std::array<QPointF, 3>{QPointF(10, 8.8), QPointF(12.6, 7), QPointF(12.6, 17)}.data(), 3);
        return;
    }
    if (digit == 2) {
        QPainterPath two;
        two.moveTo(9, 9.5);
        two.cubicTo(9.3, 7.3, 11, 6.8, 12.2, 6.8);
        two.cubicTo(14, 6.8, 15.2, 8, 15.2, 9.6);
        two.cubicTo(15.2, 11.6, 12, 13.8, 9, 17);
        two.lineTo(15.4, 17);
        p.drawPath(two);
        return;
    }
    QPainterPath three;
    three.moveTo(9, 8.3);
    three.cubicTo(10, 7, 11.2, 6.8, 12, 6.8);
    three.cubicTo(14, 6.8, 15, 8, 15, 9.3);
    three.cubicTo(15, 10.8, 13.6, 11.8, 11.6, 11.8);
    three.cubicTo(14, 11.8, 15.4, 12.9, 15.4, 14.5);
    three.cubicTo(15.4, 16.2, 14, 17.2, 12, 17.2);
    three.cubicTo(10.8, 17.2, 9.6, 16.8, 8.8, 15.7);
    p.drawPath(three);
}

void oneCircle(QPainter& p, const QColor& c) { digitCircle(p, c, 1); }
void twoCircle(QPainter& p, const QColor& c) { digitCircle(p, c, 2); }
void threeCircle(QPainter& p, const QColor& c) { digitCircle(p, c, 3); }

void ellipsisCircle(QPainter& p, const QColor& c) {
    circleOutline(p, c);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (qreal x : {7.5, 12.0, 16.5}) p.drawEllipse(QPointF(x, 12), 1.5, 1.5);
}

void questionmarkCircle(QPainter& p, const QColor& c) {
    circleOutline(p, c);
    p.setPen(strokePen(c, 1.9));
    p.setBrush(Qt::NoBrush);
    QPainterPath mark;
    mark.moveTo(9.2, 9.5);
    mark.cubicTo(9.2, 7.6, 10.6, 6.6, 12.1, 6.6);
    mark.cubicTo(13.8, 6.6, 15, 7.7, 15, 9.2);
    mark.cubicTo(15, 11.4, 12.1, 11.6, 12.1, 13.8);
    p.drawPath(mark);
    dot(p, QPointF(12.1, 17), 1.3, c);
}

void timer(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 13.5), 8.5, 8.5);
    p.drawLine(QPointF(10, 2.5), QPointF(14, 2.5));
    p.drawLine(QPointF(12, 2.5), QPointF(12, 5));
    p.drawLine(QPointF(12, 13.5), QPointF(15.5, 9.5));
}

void backwardOrForwardEnd(QPainter& p, const QColor& c, bool forward, bool filled) {
    // For forward, the shape is mirrored about x 12 by translate(24, 0) then scale(−1, 1), so x
    // becomes 24 − x and the bar at 5 moves to 19. Saving and restoring keeps the mirror off later
    // drawing.
    p.save();
    if (forward) {
        p.translate(24, 0);
        p.scale(-1, 1);
    }
    const QPainterPath head = polygon({QPointF(19, 5.5), QPointF(19, 18.5), QPointF(8.5, 12)});
    p.setPen(strokePen(c, 1.8));
    p.setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawPath(head);
    p.setPen(strokePen(c, 2.2));
    p.drawLine(QPointF(5, 5.5), QPointF(5, 18.5));
    p.restore();
}

void backwardEnd(QPainter& p, const QColor& c) { backwardOrForwardEnd(p, c, false, false); }
void backwardEndFill(QPainter& p, const QColor& c) { backwardOrForwardEnd(p, c, false, true); }
void forwardEnd(QPainter& p, const QColor& c) { backwardOrForwardEnd(p, c, true, false); }
void forwardEndFill(QPainter& p, const QColor& c) { backwardOrForwardEnd(p, c, true, true); }

void arrowLeftAndRight(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.0));
    p.drawLine(QPointF(5, 12), QPointF(19, 12));
    arrowHead(p, QPointF(22, 12), 0, 5, c);
    arrowHead(p, QPointF(2, 12), 180, 5, c);
}

void xmark(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.2));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

void plus(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.2));
    p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
    p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
}

void chevronRight(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}.data(), 3);
}

void chevronDown(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(5, 9), QPointF(12, 16), QPointF(19, 9)}.data(), 3);
}

void rectangleStack(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.7));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(6.5, 4), QPointF(17.5, 4));
    p.drawRoundedRect(QRectF(2.5, 7.5, 19, 13), 2.5, 2.5);
}

void rectanglePortrait(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6, 2.5, 12, 19), 2.5, 2.5);
}

// A frame divided into equal parts: `vertical` stacks them, otherwise they sit side by side.
void rectangleSplit(QPainter& p, const QColor& c, bool vertical) {
    // The dividing line sits at 12, halfway across the frame either way, since the frame spans 2.5
    // to 21.5 across and 4.5 to 19.5 down.
    const QRectF frame(2.5, 4.5, 19, 15);
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 2.5, 2.5);
    if (vertical) p.drawLine(QPointF(frame.left(), 12), QPointF(frame.right(), 12));
    else p.drawLine(QPointF(12, frame.top()), QPointF(12, frame.bottom()));
}

// Duet Stack shows the two takes one above the other, Side by Side next to each other.
void rectangleSplit2x1(QPainter& p, const QColor& c) { rectangleSplit(p, c, true); }
void rectangleSplit1x2(QPainter& p, const QColor& c) { rectangleSplit(p, c, false); }

void squareGrid(QPainter& p, const QColor& c, int cells) {
    // Cells and gaps fill the 20 units from 2 to 22. Two cells with a gap of 3 are 8.5 wide ((20 −
    // 3) / 2); three with gaps of 2 are about 5.33 ((20 − 4) / 3). The pen thins for the smaller
    // cells.
    const qreal gap = cells == 2 ? 3 : 2;
    const qreal side = (20 - gap * (cells - 1)) / cells;
    p.setPen(strokePen(c, cells == 2 ? 1.7 : 1.4));
    p.setBrush(Qt::NoBrush);
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column)
            p.drawRoundedRect(QRectF(2 + column * (side + gap), 2 + row * (side + gap), side, side), 1.5, 1.5);
}

void squareGrid2x2(QPainter& p, const QColor& c) { squareGrid(p, c, 2); }
void squareGrid3x3(QPainter& p, const QColor& c) { squareGrid(p, c, 3); }

void rectangleInsetFilled(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A small filled rectangle sits in the frame's lower right.
    p.drawRoundedRect(QRectF(12, 11.5, 7, 5.5), 1, 1);
}

void playRectangleFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(1.5, 3.5, 21, 17), 3.5, 3.5);
    // The pen is still none from the fill above, and cutOut keeps it, so only the triangle's body
    // is cleared.
    cutOut(p, [&] {
        const QPainterPath play = polygon({QPointF(9.5, 8), QPointF(16, 12), QPointF(9.5, 16)});
        p.setBrush(Qt::black);
        p.drawPath(play);
    });
}

// A four-pointed sparkle.
void sparkle(QPainter& p, QPointF centre, qreal radius, const QColor& c) {
    // The outline alternates four tips at radius along the axes with four waist points along the
    // diagonals. For radius 4.5 the waist is 1.26, offset by that much on each axis.
    const qreal waist = radius * 0.28;
    const QPointF x(1, 0), y(0, 1);
    fill(p,
         polygon({centre - y * radius, centre + (x - y) * waist, centre + x * radius, centre + (x + y) * waist,
                  centre + y * radius, centre + (y - x) * waist, centre - x * radius, centre - (x + y) * waist}),
         c);
}

void wandAndStars(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.2));
    // The wand stops at (14, 10), short of the large sparkle centred at (17.5, 6.5).
    p.drawLine(QPointF(3.5, 20.5), QPointF(14, 10));
    sparkle(p, QPointF(17.5, 6.5), 4.5, c);
    sparkle(p, QPointF(8, 5), 2.6, c);
    sparkle(p, QPointF(19.5, 15.5), 2.6, c);
}

void folder(QPainter& p, const QColor& c) {
    QPainterPath shape;
    // Quadratic corners of radius 2 round the folder. The tab steps down from y 4.5 to 7 between x
    // 9 and 11, and the line at y 10 marks the front flap.
    shape.moveTo(2.5, 6.5);
    shape.quadTo(2.5, 4.5, 4.5, 4.5);
    shape.lineTo(9, 4.5);
    shape.lineTo(11, 7);
    shape.lineTo(19.5, 7);
    shape.quadTo(21.5, 7, 21.5, 9);
    shape.lineTo(21.5, 17.5);
    shape.quadTo(21.5, 19.5, 19.5, 19.5);
    shape.lineTo(4.5, 19.5);
    shape.quadTo(2.5, 19.5, 2.5, 17.5);
    shape.closeSubpath();
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    p.drawLine(QPointF(2.5, 10), QPointF(21.5, 10));
}

// An open-topped box with an arrow leaving (up) or entering (down) it.
void squareAndArrow(QPainter& p, const QColor& c, bool up) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    // The box's top is left open between x 8 and 16, where the arrow passes. Up: the shaft runs
    // from 15.5 to 5.5 and the head's tip stands above the box at 1.8. Down: the shaft runs from 2
    // to 12 and the tip lies inside the box at 16.5.
    p.drawPolyline(std::array<QPointF, 4>{QPointF(8, 9.5), QPointF(4.5, 9.5), QPointF(4.5, 21.5), QPointF(19.5, 21.5)}
                       .data(),
                   4);
    p.drawLine(QPointF(19.5, 21.5), QPointF(19.5, 9.5));
    p.drawLine(QPointF(19.5, 9.5), QPointF(16, 9.5));
    if (up) {
        p.drawLine(QPointF(12, 15.5), QPointF(12, 5.5));
        arrowHead(p, QPointF(12, 1.8), -90, 4.5, c);
    } else {
        p.drawLine(QPointF(12, 2), QPointF(12, 12));
        arrowHead(p, QPointF(12, 16.5), 90, 4.5, c);
    }
}

void squareAndArrowUp(QPainter& p, const QColor& c) { squareAndArrow(p, c, true); }
void squareAndArrowDown(QPainter& p, const QColor& c) { squareAndArrow(p, c, false); }

void docOnClipboard(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 4, 16, 18), 2.5, 2.5);
    // The brush set here fills the clip while the pen still outlines it.
    p.setBrush(c);
    p.drawRoundedRect(QRectF(8.5, 2, 7, 4), 1.2, 1.2);
    p.setPen(strokePen(c, 1.5));
    // The last of three lines ends at 13 instead of 16. The exact comparison holds because y takes
    // the same literal values.
    for (qreal y : {11.0, 14.5, 18.0}) p.drawLine(QPointF(8, y), QPointF(y == 18.0 ? 13 : 16, y));
}

void textQuote(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    // Three text lines, the last one shorter, to the right of the quotation marks.
    for (qreal y : {6.0, 12.0, 18.0}) p.drawLine(QPointF(10, y), QPointF(y == 18.0 ? 17 : 21, y));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Two quotation marks 3.5 units apart, each a dot with a curved tail hanging below its left
    // side.
    for (qreal x : {2.5, 6.0}) {
        p.drawEllipse(QPointF(x + 1.2, 7.2), 1.6, 1.6);
        QPainterPath tail;
        tail.moveTo(x + 2.8, 7.2);
        tail.quadTo(x + 2.8, 10.5, x, 11.5);
        tail.lineTo(x + 0.2, 10.5);
        tail.quadTo(x + 1.4, 9.5, x + 1.2, 8.8);
        tail.closeSubpath();
        p.drawPath(tail);
    }
}

void paperplane(QPainter& p, const QColor& c) {
    // A four-point outline plus a fold from the wing's inner corner (10, 14) to the nose.
    const QPainterPath plane =
        polygon({QPointF(21.5, 2.5), QPointF(2.5, 10.5), QPointF(10, 14), QPointF(13.5, 21.5)});
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(plane);
    p.drawLine(QPointF(10, 14), QPointF(21.5, 2.5));
}

void waveformPathEcg(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    const std::array<QPointF, 8> trace{QPointF(1.5, 13), QPointF(6, 13), QPointF(8.5, 8),  QPointF(11, 19),
                                      QPointF(14, 4),   QPointF(16.5, 15), QPointF(18, 13), QPointF(22.5, 13)};
    p.drawPolyline(trace.data(), static_cast<int>(trace.size()));
}

// A waveform on the left with a badge cut into its bottom-right corner.
void waveformBadge(QPainter& p, const QColor& c, const std::function<void()>& drawBadge) {
    // Scaling by 0.78 about the origin shrinks the waveform towards the top left, moving its bars
    // to x 2.34 to 16.38 around y 9.36; the restore keeps the scale off the badge. A disc of
    // radius 7 at (17.5, 17.5) is then cleared, so the badge drawn into it stands apart from the
    // bars.
    p.save();
    p.scale(0.78, 0.78);
    waveform(p, c);
    p.restore();
    cutOut(p, [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(17.5, 17.5), 7, 7);
    });
    drawBadge();
}

void waveformBadgeCheckmark(QPainter& p, const QColor& c) {
    waveformBadge(p, c, [&] {
        p.setPen(strokePen(c, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(std::array<QPointF, 3>{QPointF(14, 17.5), QPointF(16.5, 20), QPointF(21, 14.5)}.data(), 3);
    });
}

void waveformBadgeExclamationmark(QPainter& p, const QColor& c) {
    waveformBadge(p, c, [&] {
        // The badge disc of radius 5.5 leaves a ring 1.5 units wide inside the cleared disc of 7,
        // and the exclamation is cut through the badge.
        dot(p, QPointF(17.5, 17.5), 5.5, c);
        cutOut(p, [&] { exclamation(p, 17.5, 14.5, 18, 20.6, Qt::black); });
    });
}

void waveformBadgeMagnifyingglass(QPainter& p, const QColor& c) {
    waveformBadge(p, c, [&] {
        p.setPen(strokePen(c, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16.5, 16.5), 3.5, 3.5);
        p.setPen(strokePen(c, 2.2));
        p.drawLine(QPointF(19.2, 19.2), QPointF(22, 22));
    });
}

void mappinAndEllipse(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    // An ellipse for the ground, a pin head with a hole, and a stem joining them.
    p.drawEllipse(QPointF(12, 19.5), 8.5, 2.8);
    dot(p, QPointF(12, 7), 4.5, c);
    cutOut(p, [&] {
        p.setBrush(Qt::black);
        // dot left no pen set, so only the brush clears the hole.
        p.drawEllipse(QPointF(12, 7), 1.6, 1.6);
    });
    p.setPen(strokePen(c, 2.0));
    p.drawLine(QPointF(12, 11), QPointF(12, 19.5));
}

void person(QPainter& p, QPointF head, qreal scale, const QColor& c) {
    // The head is drawn by dot, which leaves no pen and a brush in the given colour, so the
    // shoulder path is filled, not stroked. Every measure scales with scale; at scale 1 the
    // shoulders form a cubic hump 13 units wide.
    dot(p, head, 3.6 * scale, c);
    QPainterPath body;
    const qreal top = head.y() + 5.2 * scale;
    const qreal halfWidth = 6.5 * scale;
    body.moveTo(head.x() - halfWidth, top + 8 * scale);
    body.cubicTo(head.x() - halfWidth, top - 0.5 * scale, head.x() + halfWidth, top - 0.5 * scale,
                 head.x() + halfWidth, top + 8 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

void personOne(QPainter& p, const QColor& c) { person(p, QPointF(12, 6.5), 1.15, c); }

void personTwo(QPainter& p, const QColor& c) {
    person(p, QPointF(16, 7), 0.9, c);
    // Before the front figure is drawn, a larger copy of it (scale 1.12 against 0.95) is cleared,
    // leaving a transparent margin where it overlaps the figure behind.
    cutOut(p, [&] { person(p, QPointF(9, 8.5), 1.12, Qt::black); });
    person(p, QPointF(9, 8.5), 0.95, c);
}

void personThree(QPainter& p, const QColor& c) {
    person(p, QPointF(5.5, 8), 0.7, c);
    person(p, QPointF(18.5, 8), 0.7, c);
    cutOut(p, [&] { person(p, QPointF(12, 8.5), 1.05, Qt::black); });
    person(p, QPointF(12, 8.5), 0.88, c);
}

void personWave2(QPainter& p, const QColor& c) {
    person(p, QPointF(9, 7), 0.95, c);
    p.setPen(strokePen(c, 1.7));
    p.setBrush(Qt::NoBrush);
    arc(p, QPointF(14, 9), 4.5, -50, 100);
    arc(p, QPointF(14, 9), 8, -45, 90);
}

void externaldrive(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 7, 19, 10), 2.5, 2.5);
    p.drawLine(QPointF(5.5, 13.5), QPointF(12, 13.5));
    dot(p, QPointF(17.5, 12), 1.4, c);
}

void gaugeWithDotsNeedle67(QPainter& p, const QColor& c) {
    // The dial runs clockwise from lower left (210 degrees) to lower right (-30 degrees).
    const QPointF centre(12, 13);
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    arc(p, centre, 10, -30, 240);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i <= 4; ++i) {
        // Screen y grows downwards while sine grows upwards, hence the negated y. Five dots sit at
        // 60-degree steps from 210 to −30.
        const qreal a = (210 - i * 60) * std::numbers::pi / 180;
        p.drawEllipse(centre + QPointF(6.5 * std::cos(a), -6.5 * std::sin(a)), 1, 1);
    }
    // 67 per cent of the 240-degree sweep from 210 gives 49.2 degrees, up and to the right.
    const qreal needle = (210 - 0.67 * 240) * std::numbers::pi / 180;
    p.setPen(strokePen(c, 2.0));
    p.drawLine(centre, centre + QPointF(7.5 * std::cos(needle), -7.5 * std::sin(needle)));
    p.setPen(Qt::NoPen);
    // The pen is cleared while the brush keeps the colour set for the dots, filling the hub.
    p.drawEllipse(centre, 2, 2);
}

void lockFill(QPainter& p, const QColor& c) { padlock(p, QRectF(4.5, 10.5, 15, 11.5), 4.5, 2.2, c); }

void star(QPainter& p, const QColor& c) {
    QPainterPath shape;
    for (int i = 0; i < 10; ++i) {
        // Ten points 36 degrees apart, starting straight up and alternating between radius 10 and
        // 4.2. The centre at y 12.8 balances the shape: the top tip is at 2.8 and the lower tips
        // near 20.9 (12.8 + 10 × sin 54°).
        const qreal radius = i % 2 == 0 ? 10 : 4.2;
        const qreal a = (-90 + i * 36) * std::numbers::pi / 180;
        const QPointF point(12 + radius * std::cos(a), 12.8 + radius * std::sin(a));
        if (i == 0) shape.moveTo(point);
        else shape.lineTo(point);
    }
    shape.closeSubpath();
    p.setPen(strokePen(c, 1.7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

// One symbol name paired with its drawing function.
struct Symbol {
    std::string_view name;
    Draw draw;
};

// A new symbol needs a drawing function and a row here. Lookup takes the first row with a matching
// name, so a later row with a repeated name is never used.
constexpr Symbol kSymbols[] = {
    {"checkmark.circle.fill", checkmarkCircleFill},
    {"checkmark.circle", checkmarkCircle},
    {"checkmark", checkmark},
    {"exclamationmark.triangle.fill", triangleFill},
    {"exclamationmark.triangle", triangleOutline},
    {"wifi", wifi},
    {"wifi.exclamationmark", wifiExclamation},
    {"arrow.up.circle", arrowUpCircle},
    {"arrow.down.circle", arrowDownCircle},
    {"arrow.right.circle", arrowRightCircle},
    {"iphone.gen3", iphone},
    {"iphone.gen3.radiowaves.left.and.right", iphoneRadiowaves},
    {"dot.radiowaves.left.and.right", dotRadiowaves},
    {"qrcode.viewfinder", qrViewfinder},
    {"lock.shield", lockShield},
    {"lock.fill", lockFill},
    {"checkmark.shield", checkmarkShield},
    {"metronome", metronome},
    {"gauge.with.dots.needle.67percent", gaugeWithDotsNeedle67},
    {"doc.on.doc", docOnDoc},
    {"doc.on.clipboard", docOnClipboard},
    {"play.fill", playFill},
    {"pause.fill", pauseFill},
    {"stop.fill", stopFill},
    {"play.circle", playCircle},
    {"stop.circle", stopCircle},
    {"record.circle", recordCircle},
    {"circle", circle},
    {"circle.inset.filled", circleInsetFilled},
    {"1.circle", oneCircle},
    {"2.circle", twoCircle},
    {"3.circle", threeCircle},
    {"ellipsis.circle", ellipsisCircle},
    {"questionmark.circle", questionmarkCircle},
    {"timer", timer},
    {"backward.end", backwardEnd},
    {"backward.end.fill", backwardEndFill},
    {"forward.end", forwardEnd},
    {"forward.end.fill", forwardEndFill},
    {"arrow.clockwise", arrowClockwise},
    {"arrow.left.and.right", arrowLeftAndRight},
    {"repeat", repeatSymbol},
    {"xmark", xmark},
    {"plus", plus},
    {"plus.circle", plusCircle},
    {"chevron.right", chevronRight},
    {"chevron.down", chevronDown},
    {"play.rectangle", playRectangle},
    {"play.rectangle.fill", playRectangleFill},
    {"rectangle.stack", rectangleStack},
    {"rectangle.portrait", rectanglePortrait},
    {"rectangle.split.2x1", rectangleSplit2x1},
    {"rectangle.split.1x2", rectangleSplit1x2},
    {"rectangle.inset.filled", rectangleInsetFilled},
    {"square.grid.2x2", squareGrid2x2},
    {"square.grid.3x3", squareGrid3x3},
    {"square.and.arrow.up", squareAndArrowUp},
    {"square.and.arrow.down", squareAndArrowDown},
    {"wand.and.stars", wandAndStars},
    {"folder", folder},
    {"externaldrive", externaldrive},
    {"arrow.down.doc", arrowDownDoc},
    {"arrow.down.doc.fill", arrowDownDocFill},
    {"text.quote", textQuote},
    {"paperplane", paperplane},
    {"video", video},
    {"film.stack", filmStack},
    {"waveform", waveform},
    {"waveform.path.ecg", waveformPathEcg},
    {"waveform.badge.checkmark", waveformBadgeCheckmark},
    {"waveform.badge.exclamationmark", waveformBadgeExclamationmark},
    {"waveform.badge.magnifyingglass", waveformBadgeMagnifyingglass},
    {"mappin.and.ellipse", mappinAndEllipse},
    {"headphones.circle", headphonesCircle},
    {"headphones.circle.fill", headphonesCircleFill},
    {"speaker.wave.2", speakerWave2},
    {"speaker.wave.3", speakerWave3},
    {"person", personOne},
    {"person.2", personTwo},
    {"person.3", personThree},
    {"person.wave.2", personWave2},
    {"star", star},
};

Draw findSymbol(std::string_view name) {
    // A linear scan over the table; an unknown name gives nullptr.
    for (const Symbol& s : kSymbols)
        if (s.name == name) return s.draw;
    return nullptr;
}

}  // namespace

bool isKnownSymbol(std::string_view name) { return findSymbol(name) != nullptr; }

QPixmap symbolPixmap(std::string_view name, const QColor& colour, int size, qreal devicePixelRatio) {
    // The physical size is the logical size times the device pixel ratio, rounded and at least 1:
    // 16 at 1.5 gives 24 pixels, and 0 gives 1.
    const int pixels = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QPixmap pixmap(pixels, pixels);
    // Filling with transparency first gives cutOut a transparent ground to reveal, and leaves an
    // unknown name as an empty pixmap of the same size.
    pixmap.fill(Qt::transparent);
    // With the ratio set, the pixmap lays out at size logical pixels and the painter works in
    // logical units, so scaling by size / 24 maps the grid onto it.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    if (Draw draw = findSymbol(name)) {
        // The painter is scoped to the if block, so it ends before the pixmap is returned.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 24.0, size / 24.0);
        draw(painter, colour);
    }
    return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& colour, const QColor& disabledColour, int size,
                 qreal devicePixelRatio) {
    QIcon icon;
    // Only the Normal and Disabled modes are given, the disabled one in its own colour.
    icon.addPixmap(symbolPixmap(name, colour, size, devicePixelRatio), QIcon::Normal);
    icon.addPixmap(symbolPixmap(name, disabledColour, size, devicePixelRatio), QIcon::Disabled);
    return icon;
}

// Symbols follow the font's line height, but never go below 10 pixels.
int symbolSize(const QFont& font) { return std::max(10, QFontMetrics(font).height()); }

QLabel* makeSymbolLabel(std::string_view name, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    // A symbol says nothing its text does not: assistive technologies skip it.
    label->setAccessibleName({});
    showSymbol(label, name, colour, size);
    return label;
}

void showSymbol(QLabel* label, std::string_view name, const QColor& colour, int size) {
    // The symbol is rendered at the label's current device pixel ratio, and a dynamic "symbol"
    // property records its name, as every overload does.
    label->setPixmap(symbolPixmap(name, colour, size, label->devicePixelRatioF()));
    label->setProperty("symbol", toQString(name));
}

void showSymbol(QAbstractButton* button, std::string_view name, const QColor& colour) {
    // The size comes from the button's icon size, so that must be set before the symbol. Disabled
    // buttons show the theme's quiet text colour.
    button->setIcon(symbolIcon(name, colour, toQColor(presentation::EditorTheme::quietText),
                               button->iconSize().height(), button->devicePixelRatioF()));
    button->setProperty("symbol", toQString(name));
}

void showSymbol(QAction* action, std::string_view name, const QColor& colour) {
    // Menus get a fixed 16-pixel symbol; without a QGuiApplication the device pixel ratio falls
    // back to 1.
    constexpr int kMenuSymbol = 16;
    action->setIcon(symbolIcon(name, colour, toQColor(presentation::EditorTheme::quietText), kMenuSymbol,
                               qGuiApp ? qGuiApp->devicePixelRatio() : 1.0));
    action->setProperty("symbol", toQString(name));
}

SymbolLabel::SymbolLabel(QWidget* parent) : QWidget(parent) {
    // The icon stays hidden until a symbol is set. Its top alignment keeps it beside the first
    // line when the text wraps.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    text_ = new QLabel(this);
    // Texts here may come from the phone (its name, a take's name): never rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::NoTextInteraction);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    icon_->hide();
}

SymbolLabel::SymbolLabel(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour,
                         QWidget* parent)
    : SymbolLabel(parent) {
    setTextFont(font);
    setColour(colour);
    setSymbol(symbol);
    setText(text);
}

void SymbolLabel::setSymbol(std::string_view name) {
    const QString symbol = toQString(name);
    // An unchanged name skips the redraw; an empty name hides the icon.
    if (symbol == symbol_) return;
    symbol_ = symbol;
    repaintIcon();
}

void SymbolLabel::setText(const QString& text) { text_->setText(text); }

QString SymbolLabel::text() const { return text_->text(); }

void SymbolLabel::setColour(const QColor& colour) {
    // An invalid colour never returns early, and repaintIcon then takes this widget's WindowText
    // colour for the symbol.
    if (colour == colour_ && colour.isValid()) return;
    colour_ = colour;
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, colour);
    text_->setPalette(palette);
    repaintIcon();
}

void SymbolLabel::setTextFont(const QFont& font) {
    text_->setFont(font);
    // The symbol's size derives from this font, so it is redrawn.
    repaintIcon();
}

void SymbolLabel::setWordWrap(bool wrap) { text_->setWordWrap(wrap); }

void SymbolLabel::repaintIcon() {
    // Every setter that can change the symbol's look ends here.
    if (symbol_.isEmpty()) {
        icon_->hide();
        return;
    }
    const int size = symbolSize(text_->font());
    const QColor colour = colour_.isValid() ? colour_ : palette().color(QPalette::WindowText);
    showSymbol(icon_, symbol_.toStdString(), colour, size);
    // The icon is as wide as the symbol size and as tall as one line of the text, so the icon does
    // not make the row taller than a line.
    icon_->setFixedSize(size, QFontMetrics(text_->font()).height());
    icon_->show();
}

}  // namespace dz::views
