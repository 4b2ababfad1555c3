#include "window/widgets.h"

#include "window/window_font.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace rozovuv {

QColor toQColor(Colour c) {
    return QColor(c.red(), c.green(), c.blue());
}

ShapeWidget::ShapeWidget(QWidget* parent) : QWidget(parent) {}

// The poll engine writes every lamp and the level bar on each cycle, mostly with what they
// already show: only a change is drawn.
void ShapeWidget::setShape(ShapeType shape) {
    if (std::exchange(shape_, shape) != shape)
        update();
}

void ShapeWidget::setBrushColor(const QColor& colour) {
    if (std::exchange(brush_, colour) != colour)
        update();
}

void ShapeWidget::setPenColor(const QColor& colour) {
    if (std::exchange(pen_, colour) != colour)
        update();
}

void ShapeWidget::setPenClear(bool clear) {
    if (std::exchange(penClear_, clear) != clear)
        update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
    // A fill of width 0 (an empty level bar) draws nothing at all, outline included.
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(brush_);
    const qreal inset = penClear_ ? 0.0 : 0.5;
    if (penClear_)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(QPen(pen_, 1.0));
    const int side = std::min(width(), height());
    if (shape_ == Circle) {
        const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
        painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    } else {
        const qreal radius = side / 4 / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius,
                                radius);
    }
}

namespace {

void setColours(QWidget& w, const QColor& base, const QColor& text) {
    QPalette p = w.palette();
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Text, text);
    w.setPalette(p);
}

} // namespace

ValueField::ValueField(QWidget* parent) : QLineEdit(parent) {
    setFont(windowFont(13));
    setColours(*this, Qt::black, toQColor(clLime));
}

namespace {

// The name of the style the application draws with, under the proxy it may be wrapped in.
QString applicationStyleName() {
    const QStyle* style = QApplication::style();
    if (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style->name();
}

class AsteriskMask final : public QProxyStyle {
public:
    // The look of the application's style, only the mask character differs.
    AsteriskMask() : QProxyStyle(applicationStyleName()) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

CodeEdit::CodeEdit(QWidget* parent) : QLineEdit(parent) {
    auto* mask = new AsteriskMask;
    mask->setParent(this);
    setStyle(mask);
}

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(windowFont(11));
    setColours(*this, toQColor(clGray), toQColor(Colour{0x00FFFF}));
    // Nobody undoes a log; the undo stack would keep every append, and everything dropped.
    setUndoRedoEnabled(false);
    followReadingOrder(QLocale::system());
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(kSettleMs);
    connect(&settleTimer_, &QTimer::timeout, this, &LogBox::settle);
}

void LogBox::followReadingOrder(const QLocale& locale) {
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(locale.textDirection());
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    document()->setDefaultTextOption(option);
}

namespace {

void removeRange(QTextDocument& doc, int from, int to) {
    QTextCursor range(&doc);
    // Outside an edit block every move of the cursor asks for its place on screen, which lays
    // out the paragraph it is in: the oldest one, on every tick once the box is full.
    range.beginEditBlock();
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    range.removeSelectedText();
    range.endEditBlock();
}

} // namespace

namespace {

bool isLineBreak(QChar c) {
    // What a text cursor would turn into a paragraph break, and the separator itself.
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

} // namespace

void LogBox::appendRaw(const QString& text) {
    // Out of sight nothing is painted, and the text goes in at once.
    if (!inSight_) {
        insertRaw(text);
        return;
    }
    pending_ += text;
    if (!settleTimer_.isActive())
        settleTimer_.start();
}

void LogBox::setLogText(const QString& text) {
    pending_.clear();
    if (toPlainText() != text)
        setPlainText(text);
}

void LogBox::settle() {
    settleTimer_.stop();
    if (!pending_.isEmpty()) {
        insertRaw(pending_);
        pending_.clear();
    }
    if (inSight_ && std::exchange(scrollOwed_, false))
        placeCaretOnLastLine();
}

void LogBox::insertRaw(const QString& text) {
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextDocument& doc = *document();
    {
        // One edit at the end: only the paragraphs it touches are laid out again, once.
        QTextCursor end(&doc);
        end.beginEditBlock();
        // Not movePosition(End): that lays out the last paragraph first, to be laid out again
        // once the text is in.
        end.setPosition(doc.characterCount() - 1);
        const int touched = end.block().position();
        // A line break within the paragraph until it is full, then a paragraph break.
        int filled = end.block().length() - 1;
        for (QChar& c : normalised) {
            if (isLineBreak(c)) {
                const bool full = filled >= kParagraphCharacters;
                c = full ? QChar(u'\n') : QChar(QChar::LineSeparator);
                filled = full ? 0 : filled + 1;
            } else {
                ++filled;
            }
        }
        end.insertText(normalised);
        capLines(touched);
        end.endEditBlock();
    }
    // An edit of its own: one that spanned the first line and the last would make the layout
    // forget every line in between.
    dropOldestLines();
}

void LogBox::capLines(int from) {
    QTextDocument& doc = *document();
    // Backwards, so that a cut leaves the positions of the lines before it as they were.
    QTextBlock block = doc.lastBlock();
    for (; block.isValid() && block.position() + block.length() > from; block = block.previous()) {
        // A paragraph within the bound holds no line beyond it.
        if (block.length() - 1 <= kMaxLineCharacters)
            continue;
        const QString text = block.text();
        qsizetype lineEnd = text.size();
        while (lineEnd >= 0) {
            const qsizetype lineStart =
                lineEnd == 0 ? 0 : text.lastIndexOf(QChar::LineSeparator, lineEnd - 1) + 1;
            if (const auto over = lineEnd - lineStart - kMaxLineCharacters; over > 0)
                removeRange(doc, block.position() + static_cast<int>(lineStart),
                            block.position() + static_cast<int>(lineStart + over));
            lineEnd = lineStart - 1;
        }
    }
}

void LogBox::dropOldestLines() {
    QTextDocument& doc = *document();
    // characterCount() counts the paragraph separator after the last line as well.
    const int excess = doc.characterCount() - 1 - kMaxCharacters;
    if (excess <= 0)
        return;
    // Up to the end of the line the excess reaches into; the last line is shorter than the bound,
    // so that line always has an end.
    const QTextBlock reached = doc.findBlock(excess);
    const QString text = reached.text();
    const int at = excess - reached.position();
    int cut = excess;
    if (at > 0 && text.at(at - 1) != QChar::LineSeparator) {
        const auto lineEnd = text.indexOf(QChar::LineSeparator, at);
        cut = lineEnd >= 0 ? reached.position() + static_cast<int>(lineEnd) + 1
                           : reached.next().position();
    }
    removeRange(doc, 0, cut);
}

void LogBox::scrollToLastLine() {
    // Placing the caret shapes its paragraph's text, some 40 bytes a character, and the layout
    // keeps that until the paragraph is painted or laid out again: in a box nobody sees (a page in
    // the back, a minimised window) never, so a box out of sight is scrolled when it is seen.
    scrollOwed_ = true;
    if (inSight_ && !settleTimer_.isActive())
        settleTimer_.start();
}

void LogBox::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    inSight_ = true;
    settle();
}

void LogBox::hideEvent(QHideEvent* event) {
    QPlainTextEdit::hideEvent(event);
    inSight_ = false;
    // The text in; the scroll waits until the box is seen again.
    settle();
}

void LogBox::placeCaretOnLastLine() {
    const QTextBlock last = document()->lastBlock();
    QTextCursor caret(last);
    caret.setPosition(last.position() +
                      static_cast<int>(last.text().lastIndexOf(QChar::LineSeparator) + 1));
    setTextCursor(caret);
    ensureCursorVisible();
    // Placing the caret shapes its paragraph, and the layout keeps that until the paragraph is
    // laid out again, which one scrolled out of view never is; clearLayout() keeps it too. An
    // empty layout pass lets it go, and the paragraph is laid out again where it is needed.
    if (const QTextBlock shaped = shaped_.block(); shaped.isValid() && shaped != last) {
        QTextLayout& layout = *shaped.layout();
        layout.beginLayout();
        layout.endLayout();
    }
    // At the paragraph's start: text appended after it moves it no further.
    shaped_ = QTextCursor(last);
}

NoticeBox::NoticeBox(QWidget* parent) : QTextEdit(parent) {
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    setPalette(p);
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    document()->setDefaultTextOption(option);
}

void NoticeBox::setCentredText(const QString& text) {
    setPlainText(text);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
    moveCursor(QTextCursor::Start);
}

} // namespace rozovuv
