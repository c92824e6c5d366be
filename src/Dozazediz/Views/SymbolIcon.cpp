#include "Dozazediz/Views/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace dz::views {

namespace {

// Every shape is drawn on a 24 x 24 grid, scaled to the pixmap.
using Draw = void (*)(QPainter&, const QColor&);

QPen strokePen(const QColor& colour, qreal width = 1.8) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Draws with the ground's transparency: cuts a shape out of a filled one.
void cutOut(QPainter& p, const std::function<void()>& draw) {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    draw();
    p.restore();
}

void arc(QPainter& p, QPointF centre, qreal radius, qreal startDegrees, qreal spanDegrees) {
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p.drawArc(box, static_cast<int>(std::lround(startDegrees * 16)), static_cast<int>(std::lround(spanDegrees * 16)));
}

void exclamation(QPainter& p, qreal x, qreal top, qreal bottom, qreal dotY, const QColor& colour) {
    p.setPen(strokePen(colour, 2.4));
    p.drawLine(QPointF(x, top), QPointF(x, bottom));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(x, dotY), 1.3, 1.3);
}

void wifiArcs(QPainter& p, QPointF base, qreal scale, const QColor& colour) {
    p.setPen(strokePen(colour, 2.0));
    p.setBrush(Qt::NoBrush);
    for (qreal r : {4.5, 9.0, 13.5}) arc(p, base, r * scale, 45, 90);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(base, 1.6 * scale, 1.6 * scale);
}

void radiowaves(QPainter& p, QPointF centre, qreal inner, qreal outer, const QColor& colour) {
    p.setPen(strokePen(colour, 1.8));
    p.setBrush(Qt::NoBrush);
    for (qreal r : {inner, outer}) {
        arc(p, centre, r, 145, 70);
        arc(p, centre, r, -35, 70);
    }
}

QPainterPath triangle() {
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.lineTo(22.5, 20.5);
    path.lineTo(1.5, 20.5);
    path.closeSubpath();
    return path;
}

void checkmarkCircleFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    cutOut(p, [&] {
        p.setPen(strokePen(Qt::black, 2.4));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(std::array<QPointF, 3>{QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}.data(), 3);
    });
}

void checkmark(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.4));
    p.drawPolyline(std::array<QPointF, 3>{QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}.data(), 3);
}

void triangleFill(QPainter& p, const QColor& c) {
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
    wifiArcs(p, QPointF(9.5, 19), 0.8, c);
    exclamation(p, 21, 6, 13.5, 18, c);
}

void arrowCircle(QPainter& p, const QColor& c, bool up) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    const qreal tip = up ? 7 : 17;
    const qreal tail = up ? 17 : 7;
    const qreal barb = up ? 11 : 13;
    p.drawLine(QPointF(12, tail), QPointF(12, tip));
    p.drawPolyline(std::array<QPointF, 3>{QPointF(8, barb), QPointF(12, tip), QPointF(16, barb)}.data(), 3);
}

void arrowUpCircle(QPainter& p, const QColor& c) { arrowCircle(p, c, true); }
void arrowDownCircle(QPainter& p, const QColor& c) { arrowCircle(p, c, false); }

void phone(QPainter& p, const QRectF& body, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 2.5, 2.5);
    p.drawLine(QPointF(body.center().x() - 1.2, body.top() + 2.3), QPointF(body.center().x() + 1.2, body.top() + 2.3));
}

void iphone(QPainter& p, const QColor& c) { phone(p, QRectF(7, 2, 10, 20), c); }

void iphoneRadiowaves(QPainter& p, const QColor& c) {
    phone(p, QRectF(9, 4, 6, 16), c);
    radiowaves(p, QPointF(12, 12), 6.5, 10, c);
}

void dotRadiowaves(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(12, 12), 2.2, 2.2);
    radiowaves(p, QPointF(12, 12), 5.5, 9.5, c);
}

void qrViewfinder(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    const qreal a = 2.5, b = 21.5, l = 5.5;
    p.drawPolyline(std::array<QPointF, 3>{QPointF(a, a + l), QPointF(a, a), QPointF(a + l, a)}.data(), 3);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(b - l, a), QPointF(b, a), QPointF(b, a + l)}.data(), 3);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(a, b - l), QPointF(a, b), QPointF(a + l, b)}.data(), 3);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(b - l, b), QPointF(b, b), QPointF(b, b - l)}.data(), 3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (const QRectF& r : {QRectF(7, 7, 4, 4), QRectF(13, 7, 4, 4), QRectF(7, 13, 4, 4), QRectF(13.5, 13.5, 3, 3)})
        p.drawRect(r);
}

QPainterPath shieldPath() {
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

void lockShield(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shieldPath());
    p.setPen(strokePen(c, 1.5));
    arc(p, QPointF(12, 10.5), 2.2, 0, 180);
    p.drawLine(QPointF(9.8, 10.5), QPointF(9.8, 11.5));
    p.drawLine(QPointF(14.2, 10.5), QPointF(14.2, 11.5));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(8.5, 11.5, 7, 5.5), 1, 1);
}

void checkmarkShield(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shieldPath());
    p.setPen(strokePen(c, 2.0));
    p.drawPolyline(std::array<QPointF, 3>{QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9)}.data(), 3);
}

void metronome(QPainter& p, const QColor& c) {
    QPainterPath body;
    body.moveTo(9, 2.5);
    body.lineTo(15, 2.5);
    body.lineTo(19.5, 21);
    body.lineTo(4.5, 21);
    body.closeSubpath();
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    p.drawLine(QPointF(6.5, 16.5), QPointF(17.5, 16.5));
    p.drawLine(QPointF(12, 16.5), QPointF(17, 5.5));
}

void docOnDoc(QPainter& p, const QColor& c) {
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
    QPainterPath path;
    path.moveTo(6.5, 3.5);
    path.lineTo(20, 12);
    path.lineTo(6.5, 20.5);
    path.closeSubpath();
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

void arrowHead(QPainter& p, QPointF tip, qreal degrees, qreal size, const QColor& c) {
    // A filled head pointing along `degrees` (0: right, 90: down).
    const qreal r = degrees * std::numbers::pi / 180;
    const QPointF along(std::cos(r), std::sin(r));
    const QPointF across(-along.y(), along.x());
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - along * size + across * size * 0.7);
    head.lineTo(tip - along * size - across * size * 0.7);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
}

void arrowClockwise(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    arc(p, QPointF(12, 13), 7.5, 80, 300);
    arrowHead(p, QPointF(15.5, 5.8), 10, 4.5, c);
}

void repeatSymbol(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(4, 13), QPointF(4, 8), QPointF(17, 8)}.data(), 3);
    p.drawPolyline(std::array<QPointF, 3>{QPointF(20, 11), QPointF(20, 16), QPointF(7, 16)}.data(), 3);
    arrowHead(p, QPointF(21, 8), 0, 4.5, c);
    arrowHead(p, QPointF(3, 16), 180, 4.5, c);
}

void playRectangle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 3, 3);
    QPainterPath play;
    play.moveTo(10, 8.5);
    play.lineTo(16, 12);
    play.lineTo(10, 15.5);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(play);
}

QPainterPath documentPath() {
    QPainterPath doc;
    doc.moveTo(5, 2.5);
    doc.lineTo(14, 2.5);
    doc.lineTo(19, 7.5);
    doc.lineTo(19, 21.5);
    doc.lineTo(5, 21.5);
    doc.closeSubpath();
    return doc;
}

void downArrowIn(QPainter& p, const QColor& c) {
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
    cutOut(p, [&] { downArrowIn(p, Qt::black); });
}

void video(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 6.5, 13, 11), 2.5, 2.5);
    QPainterPath lens;
    lens.moveTo(16, 10.5);
    lens.lineTo(21.5, 7.5);
    lens.lineTo(21.5, 16.5);
    lens.lineTo(16, 13.5);
    lens.closeSubpath();
    p.drawPath(lens);
}

void waveform(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 2.0));
    const qreal heights[] = {4, 9, 14, 7, 17, 10, 5};
    for (int i = 0; i < 7; ++i) {
        const qreal x = 3 + i * 3;
        p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
    }
}

void headphones(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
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
    cutOut(p, [&] { headphones(p, Qt::black); });
}

void speakerWave2(QPainter& p, const QColor& c) {
    QPainterPath speaker;
    speaker.moveTo(3, 9.5);
    speaker.lineTo(7, 9.5);
    speaker.lineTo(12, 5);
    speaker.lineTo(12, 19);
    speaker.lineTo(7, 14.5);
    speaker.lineTo(3, 14.5);
    speaker.closeSubpath();
    p.setPen(strokePen(c, 1.4));
    p.setBrush(c);
    p.drawPath(speaker);
    p.setPen(strokePen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    arc(p, QPointF(12, 12), 4, -50, 100);
    arc(p, QPointF(12, 12), 8, -50, 100);
}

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
    p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
    p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
    p.drawRoundedRect(QRectF(2.5, 9.5, 19, 12), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(5 + i * 4.2, 11.3, 1.8, 1.6));
        p.drawRect(QRectF(5 + i * 4.2, 18.1, 1.8, 1.6));
    }
}

struct Symbol {
    std::string_view name;
    Draw draw;
};

constexpr Symbol kSymbols[] = {
    {"checkmark.circle.fill", checkmarkCircleFill},
    {"checkmark", checkmark},
    {"exclamationmark.triangle.fill", triangleFill},
    {"exclamationmark.triangle", triangleOutline},
    {"wifi", wifi},
    {"wifi.exclamationmark", wifiExclamation},
    {"arrow.up.circle", arrowUpCircle},
    {"arrow.down.circle", arrowDownCircle},
    {"iphone.gen3", iphone},
    {"iphone.gen3.radiowaves.left.and.right", iphoneRadiowaves},
    {"dot.radiowaves.left.and.right", dotRadiowaves},
    {"qrcode.viewfinder", qrViewfinder},
    {"lock.shield", lockShield},
    {"checkmark.shield", checkmarkShield},
    {"metronome", metronome},
    {"doc.on.doc", docOnDoc},
    {"play.fill", playFill},
    {"pause.fill", pauseFill},
    {"stop.fill", stopFill},
    {"arrow.clockwise", arrowClockwise},
    {"repeat", repeatSymbol},
    {"play.rectangle", playRectangle},
    {"arrow.down.doc", arrowDownDoc},
    {"arrow.down.doc.fill", arrowDownDocFill},
    {"video", video},
    {"waveform", waveform},
    {"headphones.circle", headphonesCircle},
    {"headphones.circle.fill", headphonesCircleFill},
    {"speaker.wave.2", speakerWave2},
    {"plus.circle", plusCircle},
    {"film.stack", filmStack},
};

Draw findSymbol(std::string_view name) {
    for (const Symbol& s : kSymbols)
        if (s.name == name) return s.draw;
    return nullptr;
}

}  // namespace

bool isKnownSymbol(std::string_view name) { return findSymbol(name) != nullptr; }

QPixmap symbolPixmap(std::string_view name, const QColor& colour, int size, qreal devicePixelRatio) {
    const int pixels = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    if (Draw draw = findSymbol(name)) {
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
    icon.addPixmap(symbolPixmap(name, colour, size, devicePixelRatio), QIcon::Normal);
    icon.addPixmap(symbolPixmap(name, disabledColour, size, devicePixelRatio), QIcon::Disabled);
    return icon;
}

SymbolLabel::SymbolLabel(QWidget* parent) : QWidget(parent) {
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

void SymbolLabel::setSymbol(std::string_view name) {
    const QString symbol = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (symbol == symbol_) return;
    symbol_ = symbol;
    repaintIcon();
}

void SymbolLabel::setText(const QString& text) { text_->setText(text); }

QString SymbolLabel::text() const { return text_->text(); }

void SymbolLabel::setColour(const QColor& colour) {
    if (colour == colour_ && colour.isValid()) return;
    colour_ = colour;
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, colour);
    text_->setPalette(palette);
    repaintIcon();
}

void SymbolLabel::setTextFont(const QFont& font) {
    text_->setFont(font);
    repaintIcon();
}

void SymbolLabel::setWordWrap(bool wrap) { text_->setWordWrap(wrap); }

void SymbolLabel::repaintIcon() {
    if (symbol_.isEmpty()) {
        icon_->hide();
        return;
    }
    const int size = std::max(10, QFontMetrics(text_->font()).height());
    const QColor colour = colour_.isValid() ? colour_ : palette().color(QPalette::WindowText);
    icon_->setPixmap(symbolPixmap(symbol_.toStdString(), colour, size, devicePixelRatioF()));
    icon_->setFixedSize(size, QFontMetrics(text_->font()).height());
    icon_->show();
}

}  // namespace dz::views
