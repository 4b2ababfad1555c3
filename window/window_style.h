#pragma once

// The application's look: Fusion on every desktop, and the window's small text as heavy on a
// screen that scales as on one that does not.

#include <QProxyStyle>

namespace rozovuv {

class WindowStyle final : public QProxyStyle {
public:
    WindowStyle();

    // Text in the window's 11-pixel face drawn on a scaled screen is struck a second time, half a
    // pixel to the right (see overstrikeOf).
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text,
                      QPalette::ColorRole textRole = QPalette::NoRole) const override;
};

} // namespace rozovuv
