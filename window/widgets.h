#pragma once

// Widgets the form needs that Qt has no ready widget for: the shape that draws the lamps and the
// level bar, the one-line value display, the calibration log box and the centred notice box of
// the Info page.

#include "window/controls.h"

#include <QColor>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace rozovuv {

QColor toQColor(Colour c);

// A filled outline. A circle takes the smaller side as its diameter and sits centred in the box;
// a rounded rectangle fills the box with corners a quarter of the smaller side wide.
class ShapeWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(ShapeType shape READ shape WRITE setShape)
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor)
    Q_PROPERTY(QColor penColor READ penColor WRITE setPenColor)
    Q_PROPERTY(bool penClear READ penClear WRITE setPenClear)

public:
    enum ShapeType { Circle, RoundRect };
    Q_ENUM(ShapeType)

    explicit ShapeWidget(QWidget* parent = nullptr);

    ShapeType shape() const { return shape_; }
    void setShape(ShapeType shape);
    QColor brushColor() const { return brush_; }
    void setBrushColor(const QColor& colour);
    QColor penColor() const { return pen_; }
    void setPenColor(const QColor& colour);
    // No outline at all, just the brush.
    bool penClear() const { return penClear_; }
    void setPenClear(bool clear);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShapeType shape_ = Circle;
    QColor brush_ = Qt::white;
    QColor pen_ = Qt::black;
    bool penClear_ = false;
};

// A one-line display of a reading: lime bold digits on black. Read-only and no tab stop come
// from the form.
class ValueField : public QLineEdit {
    Q_OBJECT
public:
    explicit ValueField(QWidget* parent = nullptr);
};

// The code field: what is typed shows as one asterisk per character, whatever the style's own
// mask character is.
class CodeEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CodeEdit(QWidget* parent = nullptr);
};

// The calibration log: yellow bold text on grey.
//
// A log can stream for as long as the sensor sends, so the box keeps the newest kMaxCharacters
// characters in whole lines, dropping the oldest lines as new text comes. A real calibration log
// fits many times over. Laying out a line costs time in proportion to its length, and the line
// being appended to is laid out again on every append, so a line without breaks keeps only its
// newest kMaxLineCharacters characters: a log that never breaks its lines cannot starve the window.
//
// Every paragraph of a text document keeps a layout object of its own (some 350 bytes) once it
// has been shown or a cursor has passed it, and with it a place in two piece tables: a full box of
// 57-character lines, one paragraph each, held 18 700 of them, 11-18 MiB for 1 MiB of text. So
// lines are gathered into paragraphs of about kParagraphCharacters, joined by line separators
// (U+2028), which the box shows, scrolls, copies and gives back as line breaks all the same. The
// paragraph being appended to is laid out and shaped again on every append, and again for the
// caret and the paint: at 512 characters that was most of a shown box's cost; 256 halves it for
// some 0.6 MiB more in a full box.
class LogBox : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxCharacters = 1 << 20;
    static constexpr int kMaxLineCharacters = 4 * 1024;
    static constexpr int kParagraphCharacters = 256;

    // A box in sight shows what arrived and scrolls at most this often: a log arriving every
    // 100 ms is laid out, scrolled and painted four times a second, not ten.
    static constexpr int kSettleMs = 250;

    explicit LogBox(QWidget* parent = nullptr);

    // Text as the sensor's log arrives: appended to the end as it is, without a line break of its
    // own. CR LF is one line break. A box in sight shows it within kSettleMs.
    void appendRaw(const QString& text);
    // Caret to the start of the last line, and that line into view: in a box in sight within
    // kSettleMs, in a box out of sight once it comes into sight.
    void scrollToLastLine();
    // The whole text; what was still to be appended goes with the rest.
    void setLogText(const QString& text);
    // What waits is done now: the text appended, and the caret placed if the box is in sight.
    void settle();
    // Right to left where `locale` reads so, left to right elsewhere; the text stays at the left
    // and the scroll bar at the right either way (the reading order alone follows the locale).
    // The box follows the system's locale from its construction on.
    void followReadingOrder(const QLocale& locale);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static_assert(kMaxLineCharacters < kMaxCharacters);

    void insertRaw(const QString& text);
    void placeCaretOnLastLine();

    // Cuts the oldest characters of each line from the paragraph at `from` on down to the line
    // bound.
    void capLines(int from);
    // Drops whole lines from the top down to the bound.
    void dropOldestLines();

    // Shown and not minimised: the hide and show events of a page turned or a window minimised.
    bool inSight_ = false;
    bool scrollOwed_ = false;
    QString pending_;
    QTimer settleTimer_;
    // In the paragraph the caret was last placed in.
    QTextCursor shaped_;
};

// Centred, wrapped paragraph text on the button face colour, without scroll bars.
class NoticeBox : public QTextEdit {
    Q_OBJECT
public:
    explicit NoticeBox(QWidget* parent = nullptr);

    void setCentredText(const QString& text);
};

} // namespace rozovuv
