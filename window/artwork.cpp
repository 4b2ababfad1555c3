/*
 * Both pictures start as a transparent image and pass a square box to the same drawing routine,
 * which sets out the mark inside it. Its measures are fractions of the box width, so one drawing
 * serves every icon size and the logo. The logo then adds two centred lines of text underneath.
 */
#include "window/artwork.h"

#include "window/window_font.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace rozovuv {

namespace {

const QColor kNavy(0x12, 0x22, 0x5c);
const QColor kNavyLight(0x2c, 0x4a, 0x9e);
const QColor kLime(0x3c, 0xe0, 0x3c);

// The mark: a gauge arc over a pointer, the sensor's travel read off a scale, on a navy tile.
void drawMark(QPainter& p, const QRectF& box) {
    const qreal s = box.width();
    QLinearGradient tile(box.topLeft(), box.bottomLeft());
    tile.setColorAt(0.0, kNavyLight);
    tile.setColorAt(1.0, kNavy);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(box, s * 0.2, s * 0.2);

    const QPointF hub(box.left() + s * 0.5, box.top() + s * 0.64);
    const qreal radius = s * 0.34;
    const QRectF arcBox(hub.x() - radius, hub.y() - radius, 2 * radius, 2 * radius);

    // Scale: white arc from 200 to -20 degrees, the upper end of the travel marked lime.
    QPen scale(Qt::white, std::max(1.0, s * 0.09), Qt::SolidLine, Qt::FlatCap);
    p.setPen(scale);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise: 200 -
    // 170 ends at 30, where the lime arc takes over for its 50 degrees.
    p.drawArc(arcBox, 200 * 16, -170 * 16);
    scale.setColor(kLime);
    p.setPen(scale);
    p.drawArc(arcBox, 30 * 16, -50 * 16);

    // Pointer towards 55 degrees.
    QPainterPath needle;
    needle.moveTo(hub);
    const qreal reach = radius * 0.92;
    // The factors are the cosine and sine of 55 degrees; y is subtracted because it grows
    // downwards.
    needle.lineTo(hub.x() + reach * 0.5736, hub.y() - reach * 0.8192);
    p.setPen(QPen(kLime, std::max(1.0, s * 0.07), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(needle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const qreal dot = std::max(1.5, s * 0.07);
    p.drawEllipse(hub, dot, dot);
}

} // namespace

QImage renderIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From 32 pixels up the margin is a thirty-second of the size (64 gives 2); smaller icons use
    // the full area.
    const qreal margin = size >= 32 ? size / 32.0 : 0.0;
    drawMark(p, QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
    return image;
}

QImage renderLogo() {
    QImage image(87, 65, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Centred across the width: 24.5 + 38 + 24.5 = 87.
    drawMark(p, QRectF(24.5, 1.5, 38, 38));
    QFont font = windowFont(15);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(font);
    p.setPen(kNavy);
    p.drawText(QRectF(0, 41, 87, 18), Qt::AlignCenter, QStringLiteral("IVODAR"));
    QFont small = windowFont(8);
    p.setFont(small);
    p.setPen(kNavyLight);
    p.drawText(QRectF(0, 56, 87, 9), Qt::AlignCenter, QStringLiteral("SENSORTECHNIK"));
    return image;
}

} // namespace rozovuv
