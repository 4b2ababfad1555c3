/*
 * Draws control text through Fusion, then draws it again, shifted right, where overstrikeOf gives
 * an offset for the painter's font and device.
 */
#include "window/window_style.h"

#include "window/window_font.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyleFactory>

namespace rozovuv {

WindowStyle::WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void WindowStyle::drawItemText(QPainter* painter, const QRect& rect, int flags,
                               const QPalette& palette, bool enabled, const QString& text,
                               QPalette::ColorRole textRole) const {
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
    const QPaintDevice* device = painter->device();
    // The ratio is the paint target's own, so a pixmap counts with its ratio, not the screen's.
    const qreal offset = device ? overstrikeOf(painter->font(), device->devicePixelRatio()) : 0.0;
    if (offset <= 0 || text.isEmpty())
        return;
    // Without save and restore, the caller's next drawing would be shifted too.
    painter->save();
    painter->translate(offset, 0);
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
    painter->restore();
}

} // namespace rozovuv
