/*
 * Shows the recorded readings as a moving plot in a window of its own and exports what it shows.
 * TrendPlot's updateScale, run at the start of each paint, fixes the shown span and value range in
 * scale_; the cursor, the exports and the pause work from that last painted scale, so they match
 * the picture. TrendWindow turns its controls and shortcuts into calls on the plot and shows the
 * plot's cursorMoved text in a label. New readings are announced through readingsChanged, which
 * decides when to repaint.
 */
#include "window/trend_window.h"

#include "link/commands.h"
#include "window/language_table.h"
#include "window/readout_texts.h"
#include "window/window_font.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace rozovuv {

namespace {

constexpr int kMarginLeft = 64;
constexpr int kMarginRight = 12;
constexpr int kMarginTop = 10;
constexpr int kMarginBottom = 24;
constexpr int kMarkLength = 6;

// The main window's navy ink and font, so the trend reads as part of the tool.
const QColor kLineColour(0, 0, 128);
const QColor kInkColour(0, 0, 128);
constexpr int kFontPixels = 11;
constexpr int kHeadingGap = 6;
const QColor kGridColour(220, 220, 220);
const QColor kMarkColour(220, 0, 0);

// Clock times are local. With steps below a minute, neighbouring labels could read the same
// without the seconds.
QString timeLabel(std::int64_t ms, std::int64_t step) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return t.toString(step < 60'000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}

// Just enough decimals to tell neighbouring ticks apart: a step of 0.5 gives 1, 0.05 gives 2, and
// 1 or more gives none.
QString valueLabel(double v, double step) {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    return QString::number(v, 'f', decimals);
}

constexpr std::array<TrendSpan, 3> kSpans{TrendSpan::OneMinute, TrendSpan::FiveMinutes,
                                          TrendSpan::SixtyMinutes};
// Box index, position here and enum number must agree: buildSeriesItems and chooseSeries cast the
// enum to an index. Device has to stay first, as it is the only entry left when the expert values
// are locked.
constexpr std::array<TrendSeries, 3> kSeries{TrendSeries::Device, TrendSeries::Position,
                                             TrendSeries::Output};

const LanguageText& seriesText(TrendSeries s) {
    switch (s) {
    case TrendSeries::Position:
        return tooltext::kPositionValue;
    case TrendSeries::Output:
        return tooltext::kOutputValue;
    case TrendSeries::Device:
        break;
    }
    return tooltext::kDeviceValue;
}

// What the heading can say of a value's scale: the sensor's readings come as bare numbers, with no
// unit given for any of them; for the output value, the output range it follows.
QString scaleOf(TrendSeries s, std::optional<int> range) {
    // An unknown or out-of-range number gives no text rather than a read past the table.
    if (s != TrendSeries::Output || !range || *range < 0 ||
        *range >= static_cast<int>(kOutputRanges.size()))
        return {};
    const std::string_view r = kOutputRanges[static_cast<std::size_t>(*range)];
    return QString::fromLatin1(r.data(), static_cast<qsizetype>(r.size()));
}

} // namespace

// Puts the window to the right of the main one, else to its left, else against the right edge of
// the available area, over the main window if need be. A main window from pixel 0 to 799 and a
// width of 760 need 1560 pixels for the first choice.
QRect trendPlacement(const QRect& main, QSize size, const QRect& available) {
    // Shrunk first: a window taller than the area would give the clamp below a lower bound above
    // its upper one, which std::clamp does not allow.
    size = size.boundedTo(available.size());
    QRect r(QPoint(0, 0), size);
    const int top = std::clamp(main.top(), available.top(), available.bottom() - size.height() + 1);
    // QRect::right() is the last pixel inside, hence the + 1 on both sides.
    if (main.right() + 1 + size.width() <= available.right() + 1)
        r.moveTopLeft(QPoint(main.right() + 1, top));
    else if (main.left() - size.width() >= available.left())
        r.moveTopLeft(QPoint(main.left() - size.width(), top));
    else
        r.moveTopLeft(QPoint(available.right() - size.width() + 1, top));
    return r;
}

QString saveFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system can name a documents folder that does not exist; the home folder stands in then.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString fileNamePart(std::string_view utf8) {
    QString out;
    // Letters and digits outside ASCII are replaced as well, so "12/3 ü" becomes "12_3__".
    for (const QChar c : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())))
        out += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'-' || c == u'_' ? c : u'_';
    return out;
}

TrendPlot::TrendPlot(const TrendBuffer& buffer, QWidget* parent)
    : QWidget(parent), buffer_(buffer) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 160);
    // Qt no longer clears the background, so paintEvent must fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    late_.setSingleShot(true);
    connect(&late_, &QTimer::timeout, this, [this] { update(); });
}

void TrendPlot::setSeries(TrendSeries s) {
    series_ = s;
    // The sample under the cursor may have no value in the new series.
    clearCursor();
    update();
}

void TrendPlot::setSpan(TrendSpan s) {
    span_ = s;
    clearCursor();
    update();
}

void TrendPlot::setPaused(bool paused) {
    if (paused == paused_)
        return;
    paused_ = paused;
    // The right edge last painted. Readings may go on arriving in the buffer while paused, but
    // updateScale keeps the span ending here.
    if (paused)
        heldEnd_ = scale_.t1;
    update();
}

void TrendPlot::setAutoscale(bool on) {
    if (on == autoscale_)
        return;
    autoscale_ = on;
    // Off keeps the axis where it stands, so the picture does not jump.
    if (!on)
        fixed_ = scale_.v;
    update();
}

void TrendPlot::setLanguage(int language) {
    language_ = language;
    setToolTip(textIn(tooltext::kPlotTip, language));
    update();
}

// A pixel of the 60-minute span is five seconds of readings: repainting the whole plot for every
// reading would redraw the same columns four times a second. So a repaint comes at most once per
// pixel's worth of reading time (and at least once a second); a reading that comes sooner is drawn
// by the next repaint, or by the timer should no further reading follow.
void TrendPlot::readingsChanged() {
    // Leaving early while paused or hidden loses nothing: ending the pause or showing the widget
    // repaints it from the buffer.
    if (paused_ || !isVisible() || buffer_.empty())
        return;
    const std::int64_t newest = buffer_.newest().ms;
    // At 600 pixels a minute gives 100 ms, five minutes give 500 ms, and an hour's 6000 ms is cut
    // to 1000.
    const std::int64_t gap =
        std::clamp<std::int64_t>(spanMs(span_) / std::max(1, plotArea().width()), 0, 1000);
    // A newest time before the painted one means the clock was set back and the buffer emptied, so
    // the old picture is replaced at once.
    if (newest - paintedNewest_ >= gap || newest < paintedNewest_) {
        late_.stop();
        update();
    } else if (!late_.isActive()) {
        late_.start(static_cast<int>(gap));
    }
}

// Never below 1 by 1, so a tiny widget still gives usable divisors.
QRect TrendPlot::plotArea() const {
    return QRect(kMarginLeft, kMarginTop, std::max(1, width() - kMarginLeft - kMarginRight),
                 std::max(1, height() - kMarginTop - kMarginBottom));
}

void TrendPlot::updateScale() {
    const QRect area = plotArea();
    std::int64_t end = paused_ ? heldEnd_ : 0;
    // The right edge follows the newest reading, not the clock, so the picture stands still when
    // readings stop. The clock serves only an empty buffer.
    if (!paused_)
        end = buffer_.empty() ? QDateTime::currentMSecsSinceEpoch() : buffer_.newest().ms;
    scale_.t1 = end;
    scale_.t0 = end - spanMs(span_);
    scale_.left = area.left();
    scale_.top = area.top();
    scale_.width = area.width();
    scale_.height = area.height();
    if (autoscale_) {
        const auto [first, last] = buffer_.range(scale_.t0, scale_.t1);
        // About one value step per 32 pixels of height: 320 pixels allow 10.
        const int steps = std::max(2, area.height() / 32);
        // With no value in the span, autoscale widens the flat range 0 to 0, so the axis has
        // labels all the same.
        scale_.v =
            autoscale(seriesRange(buffer_, first, last, series_).value_or(ValueRange{0, 0}), steps);
    } else {
        scale_.v = fixed_;
    }
}

// Uses the scale of the last paint: readings later than its t1 are not in the range until the next
// one.
std::pair<std::size_t, std::size_t> TrendPlot::shownRange() const {
    return buffer_.range(scale_.t0, scale_.t1);
}

void TrendPlot::paintEvent(QPaintEvent*) {
    // Must come first: everything drawn below, and the cursor and exports afterwards, go by this
    // scale.
    updateScale();
    paintedNewest_ = buffer_.empty() ? 0 : buffer_.newest().ms;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect area = plotArea();
    p.setPen(kGridColour);

    // Value grid and labels.
    const double vStep = niceStep(scale_.v.high - scale_.v.low, std::max(2, area.height() / 32));
    const QFontMetrics fm(font());
    for (const double v : ticks(scale_.v, vStep)) {
        const int y = static_cast<int>(std::lround(scale_.y(v)));
        p.setPen(kGridColour);
        p.drawLine(area.left(), y, area.right(), y);
        p.setPen(kInkColour);
        p.drawText(QRect(0, y - fm.height() / 2, kMarginLeft - 6, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, valueLabel(v, vStep));
    }
    // Time grid and labels at round clock times.
    const std::int64_t tStep = timeStepMs(spanMs(span_), std::max(2, area.width() / 90));
    // Starts at the first multiple of the step after t0: 100,500 ms with a step of 30,000 gives
    // 120,000. The labels so move along with the readings and keep their round times.
    for (std::int64_t t = (scale_.t0 / tStep + 1) * tStep; t <= scale_.t1; t += tStep) {
        const int x = static_cast<int>(std::lround(scale_.x(t)));
        p.setPen(kGridColour);
        p.drawLine(x, area.top(), x, area.bottom());
        p.setPen(kInkColour);
        // A label at the edge stays whole: it moves inside the plot rather than being cut.
        const QString label = timeLabel(t, tStep);
        const int w = fm.horizontalAdvance(label) + 2;
        const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w));
        p.drawText(QRect(left, area.bottom() + 4, w, fm.height()), Qt::AlignHCenter, label);
    }
    p.setPen(Qt::darkGray);
    // A one-pixel pen draws a rectangle one pixel wider and higher than given, so it is made
    // smaller to stay inside the area.
    p.drawRect(area.adjusted(0, 0, -1, -1));

    columns_ = trendColumns(buffer_, scale_, series_);
    // Empty only when the span holds no sample at all; samples without a value still give columns
    // for their marks.
    if (columns_.empty()) {
        p.setPen(Qt::darkGray);
        p.drawText(area, Qt::AlignCenter, textIn(tooltext::kNoReadings, language_));
        return;
    }
    // With autoscale off, values can lie outside the axis; the clip keeps their strokes off the
    // labels.
    p.setClipRect(area);
    // Limit marks: the under-run along the bottom edge, the exceeded along the top.
    p.setPen(QPen(kMarkColour, 2));
    for (const TrendColumn& c : columns_) {
        if (c.lowerUnderrun)
            p.drawLine(c.x, area.bottom() - kMarkLength, c.x, area.bottom());
        if (c.upperExceeded)
            p.drawLine(c.x, area.top(), c.x, area.top() + kMarkLength);
    }
    // The line: each column's stroke from its lowest to its highest value, joined to the column
    // before where no gap lies between.
    p.setPen(QPen(kLineColour, 1));
    const TrendColumn* previous = nullptr;
    for (const TrendColumn& c : columns_) {
        // Only marks in this column. The next column with a value does not join, so previous may
        // stay as it is.
        if (std::isnan(c.first))
            continue;
        if (previous && c.joinsPrevious)
            p.drawLine(QPointF(previous->x, scale_.y(previous->last)),
                       QPointF(c.x, scale_.y(c.first)));
        const double yLow = scale_.y(c.low), yHigh = scale_.y(c.high);
        // Rows grow downwards, so yLow is the larger. A column with a single reading has no length
        // and is drawn as a point.
        if (yLow - yHigh < 1)
            p.drawPoint(QPointF(c.x, yLow));
        else
            p.drawLine(QPointF(c.x, yLow), QPointF(c.x, yHigh));
        previous = &c;
    }
    // The index may be past the end once a clock set back has emptied the buffer.
    if (cursorSample_ && *cursorSample_ < buffer_.size()) {
        const TrendSample& s = buffer_.at(*cursorSample_);
        // The newest reading maps one pixel past the area and would be clipped away.
        const double x = std::min(scale_.x(s.ms), static_cast<double>(area.right()));
        p.setPen(QPen(Qt::darkGreen, 1, Qt::DashLine));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        p.setPen(QPen(Qt::darkGreen, 2));
        p.drawEllipse(QPointF(x, scale_.y(s.of(series_))), 3, 3);
    }
}

// Goes from pixel to time to the nearest sample with a value. When the span has none, the sample
// stays empty and so does the text sent out.
void TrendPlot::setCursorAt(int x) {
    cursorX_ = x;
    const auto [first, last] = shownRange();
    cursorSample_ = nearestSample(buffer_, first, last, scale_.timeAt(x), series_);
    emit cursorMoved(cursorText());
    update();
}

void TrendPlot::stepCursor(int step) {
    const auto [first, last] = shownRange();
    if (first >= last)
        return;
    // Without a cursor in the shown range, the first step lands on the newest sample shown,
    // whatever step says.
    std::size_t at = last - 1;
    if (cursorSample_ && *cursorSample_ >= first && *cursorSample_ < last) {
        // Signed, as a step back from a low index goes below zero before the clamp. With [100,
        // 700) shown, 650 + 60 = 710 becomes 699.
        const auto moved = static_cast<std::ptrdiff_t>(*cursorSample_) + step;
        at = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
            moved, static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(last - 1)));
    }
    cursorSample_ = at;
    cursorX_ = static_cast<int>(std::lround(scale_.x(buffer_.at(at).ms)));
    emit cursorMoved(cursorText());
    update();
}

// The arrow keys read the samples one by one, Home and End jump to the oldest and newest shown.
void TrendPlot::keyPressEvent(QKeyEvent* event) {
    const auto [first, last] = shownRange();
    // The number of samples shown. Home and End step by all of it and leave the stop at the edge
    // to stepCursor's clamp; the page keys move a tenth of it, at least one.
    const int span = static_cast<int>(last - first);
    switch (event->key()) {
    case Qt::Key_Left:
        return stepCursor(-1);
    case Qt::Key_Right:
        return stepCursor(1);
    case Qt::Key_PageUp:
        return stepCursor(-std::max(1, span / 10));
    case Qt::Key_PageDown:
        return stepCursor(std::max(1, span / 10));
    case Qt::Key_Home:
        return stepCursor(-span);
    case Qt::Key_End:
        return stepCursor(span);
    default:
        QWidget::keyPressEvent(event);
    }
}

// The tip stands under the plot, not at the pointer, where it would hide the point being read.
bool TrendPlot::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(mapToGlobal(QPoint(help->pos().x(), height())), toolTip(), this);
        // Handled here, so QWidget does not show its own tip at the pointer.
        return true;
    }
    return QWidget::event(event);
}

void TrendPlot::clearCursor() {
    // Called for each move outside the plot area, so it sends no signal and asks for no repaint
    // when there is nothing to clear.
    if (!cursorX_ && !cursorSample_)
        return;
    cursorX_.reset();
    cursorSample_.reset();
    emit cursorMoved(QString());
    update();
}

QString TrendPlot::cursorText() const {
    if (!cursorSample_ || *cursorSample_ >= buffer_.size())
        return {};
    const TrendSample& s = buffer_.at(*cursorSample_);
    QString text = QDateTime::fromMSecsSinceEpoch(s.ms).toString(QStringLiteral("HH:mm:ss.zzz")) +
                   QStringLiteral("   ") + QString::number(s.of(series_));
    if ((s.flags & TrendSample::kLowerUnderrun) != 0)
        text += QStringLiteral("   ") + textIn(tooltext::kLowerMark, language_);
    if ((s.flags & TrendSample::kUpperExceeded) != 0)
        text += QStringLiteral("   ") + textIn(tooltext::kUpperMark, language_);
    return text;
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    if (plotArea().contains(event->position().toPoint()))
        setCursorAt(event->position().toPoint().x());
    else
        clearCursor();
}

void TrendPlot::leaveEvent(QEvent*) {
    clearCursor();
}

void TrendPlot::resizeEvent(QResizeEvent*) {
    // cursorX_ is a pixel of the old width.
    clearCursor();
}

TrendWindow::TrendWindow(const TrendBuffer& buffer, std::function<std::string()> serial,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), buffer_(buffer), serial_(std::move(serial)) {
    setObjectName(QStringLiteral("TrendWindow"));
    // Closing the main window ends the program even with the trend still open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(windowFont(kFontPixels));
    QPalette ink = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            ink.setColor(group, role, kInkColour);
    setPalette(ink);
    resize(760, 420);

    plot_ = new TrendPlot(buffer, this);
    span_ = new QComboBox(this);
    series_ = new QComboBox(this);
    pause_ = new QCheckBox(this);
    autoscale_ = new QCheckBox(this);
    png_ = new QPushButton(this);
    csv_ = new QPushButton(this);
    reading_ = new QLabel(this);
    reading_->setTextFormat(Qt::PlainText);
    for (const char* minutes : {"1 min", "5 min", "60 min"})
        span_->addItem(QString::fromLatin1(minutes));
    // The span here and the autoscale mark below are set before the connections, so the plot is
    // not told: its own initial state has to agree with them.
    span_->setCurrentIndex(1);
    series_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    autoscale_->setChecked(true);

    auto* bar = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{span_, series_, pause_, autoscale_})
        bar->addWidget(w);
    bar->addStretch(1);
    bar->addWidget(png_);
    bar->addWidget(csv_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(plot_, 1);
    layout->addWidget(reading_);

    connect(span_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The index is -1 when a box has no current entry; cast to size_t it would read far
        // outside the table.
        if (i >= 0)
            plot_->setSpan(kSpans[static_cast<std::size_t>(i)]);
    });
    connect(series_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            plot_->setSeries(kSeries[static_cast<std::size_t>(i)]);
    });
    connect(pause_, &QCheckBox::toggled, plot_, &TrendPlot::setPaused);
    connect(autoscale_, &QCheckBox::toggled, plot_, &TrendPlot::setAutoscale);
    connect(png_, &QPushButton::clicked, this, [this] { askAndExport(true); });
    connect(csv_, &QPushButton::clicked, this, [this] { askAndExport(false); });
    connect(plot_, &TrendPlot::cursorMoved, reading_, &QLabel::setText);

    const auto key = [this](QKeySequence k, auto f) {
        connect(new QShortcut(k, this), &QShortcut::activated, this, f);
    };
    // The keys go through the controls rather than straight to the plot, so box, check mark and
    // plot stay in step.
    key(QKeySequence(Qt::Key_1), [this] { span_->setCurrentIndex(0); });
    key(QKeySequence(Qt::Key_5), [this] { span_->setCurrentIndex(1); });
    key(QKeySequence(Qt::Key_6), [this] { span_->setCurrentIndex(2); });
    key(QKeySequence(Qt::Key_P), [this] { pause_->toggle(); });
    key(QKeySequence(Qt::Key_A), [this] { autoscale_->toggle(); });
    // Ctrl+S saves the calibration record in the main window; a key means one thing in the tool.
    key(QKeySequence(Qt::CTRL | Qt::Key_P), [this] { askAndExport(true); });
    key(QKeySequence(Qt::Key_Escape), [this] { close(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { askAndExport(false); });
    key(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { chooseSeries(TrendSeries::Device); });
    key(QKeySequence(Qt::CTRL | Qt::Key_2), [this] { chooseSeries(TrendSeries::Position); });
    key(QKeySequence(Qt::CTRL | Qt::Key_3), [this] { chooseSeries(TrendSeries::Output); });

    // Fills in the texts and the series list, so it needs all the widgets created above.
    setLanguage(0);
    // Focus given to the window goes to the plot, whose arrow keys then work at once.
    setFocusProxy(plot_);
}

void TrendWindow::setLanguage(int language) {
    language_ = language;
    setWindowTitle(textIn(tooltext::kTrendTitle, language));
    span_->setToolTip(textIn(tooltext::kSpanTip, language));
    series_->setToolTip(textIn(tooltext::kSeriesTip, language));
    pause_->setText(textIn(tooltext::kPause, language));
    pause_->setToolTip(textIn(tooltext::kPauseTip, language));
    autoscale_->setText(textIn(tooltext::kAutoscale, language));
    autoscale_->setToolTip(textIn(tooltext::kAutoscaleTip, language));
    png_->setText(textIn(tooltext::kExportPng, language));
    png_->setToolTip(textIn(tooltext::kExportPngTip, language));
    csv_->setText(textIn(tooltext::kExportCsv, language));
    csv_->setToolTip(textIn(tooltext::kExportCsvTip, language));
    plot_->setLanguage(language);
    buildSeriesItems();
}

void TrendWindow::setExpertValues(bool allowed) {
    if (allowed == expertValues_)
        return;
    expertValues_ = allowed;
    // Set on the plot directly, since buildSeriesItems blocks the box's signals, and ahead of it,
    // since it selects the entry of the plot's current series.
    if (!allowed)
        plot_->setSeries(TrendSeries::Device);
    buildSeriesItems();
}

void TrendWindow::buildSeriesItems() {
    // Without this, adding the first entry would make it current and switch the plot to Device: a
    // change of language would lose a chosen Output.
    const QSignalBlocker quiet(series_);
    series_->clear();
    for (const TrendSeries s : kSeries)
        if (s == TrendSeries::Device || expertValues_)
            series_->addItem(textIn(seriesText(s), language_));
    series_->setCurrentIndex(static_cast<int>(plot_->series()));
}

void TrendWindow::chooseSeries(TrendSeries s) {
    // The position and output values are the expert page's: locked with it.
    if (s != TrendSeries::Device && !expertValues_)
        return;
    if (static_cast<int>(s) < series_->count())
        series_->setCurrentIndex(static_cast<int>(s));
}

void TrendWindow::readingsChanged() {
    plot_->readingsChanged();
}

QString TrendWindow::defaultExportPath(const QString& suffix) const {
    // A serial of 12/3 gives a name starting with trend-12_3- before the time stamp; an empty one
    // is left out together with its hyphen.
    const QString serial = fileNamePart(serial_ ? serial_() : std::string());
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    const QString name = QStringLiteral("trend-") + (serial.isEmpty() ? QString() : serial + u'-') +
                         stamp + u'.' + suffix;
    return QDir(saveFolder()).filePath(name);
}

QStringList TrendWindow::exportHeading() const {
    const TrendSeries s = plot_->series();
    QString value = textIn(seriesText(s), language_);
    const QString scale = scaleOf(s, range_ ? range_() : std::nullopt);
    if (!scale.isEmpty())
        value += QStringLiteral(" (") + scale + u')';
    const std::string serial = serial_ ? serial_() : std::string();
    const QString sn = serial.empty() ? QStringLiteral("-") : QString::fromStdString(serial);
    const TrendScale& sc = plot_->scale();
    const QString from =
        QDateTime::fromMSecsSinceEpoch(sc.t0).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString to = QDateTime::fromMSecsSinceEpoch(sc.t1).toString(QStringLiteral("HH:mm:ss"));
    return {textIn(tooltext::kTrendTitle, language_) + QStringLiteral("  –  ") + value,
            QStringLiteral("SN: ") + sn + QStringLiteral("  –  ") + from + QStringLiteral(" … ") +
                to};
}

QImage TrendWindow::exportImage() const {
    // The grab comes before the heading: it repaints the plot and updates the scale, so the
    // heading names the very span the picture shows.
    const QImage plot = plot_->grab().toImage();
    const QStringList heading = exportHeading();
    const QFontMetrics fm(font());
    const int headingHeight = kHeadingGap + static_cast<int>(heading.size()) * fm.height();
    int width = plot.width();
    // A heading longer than the plot is wide widens the picture instead of being cut.
    for (const QString& line : heading)
        width = std::max(width, 2 * kHeadingGap + fm.horizontalAdvance(line));
    QImage out(width, headingHeight + plot.height(), QImage::Format_RGB32);
    out.setDevicePixelRatio(plot.devicePixelRatio());
    out.fill(Qt::white);
    QPainter p(&out);
    p.setFont(font());
    p.setPen(kInkColour);
    for (qsizetype i = 0; i < heading.size(); ++i)
        p.drawText(QRect(kHeadingGap, kHeadingGap / 2 + static_cast<int>(i) * fm.height(),
                         width - 2 * kHeadingGap, fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, heading[i]);
    p.drawImage(QPoint(0, headingHeight), plot);
    return out;
}

bool TrendWindow::exportPng(const QString& path, FileFailure& failure) {
    if (!exportImage().save(path, "PNG")) {
        // QImage::save tells only that it failed, so the reason stays empty.
        failure = {path, {}};
        return false;
    }
    return true;
}

bool TrendWindow::exportCsv(const QString& path, FileFailure& failure) {
    // The samples of the span last painted, each on its own and not reduced to pixel columns.
    const auto [first, last] = plot_->shownRange();
    const std::string text = trendCsv(buffer_, first, last, plot_->series());
    // QSaveFile writes to a temporary file and replaces the target in commit. The checks stop at
    // the first failure, so after a failed open or write an existing file keeps its contents.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        failure = {path, file.errorString()};
        return false;
    }
    return true;
}

void TrendWindow::askAndExport(bool png) {
    const QString suffix = png ? QStringLiteral("png") : QStringLiteral("csv");
    const QString path = QFileDialog::getSaveFileName(
        this,
        png ? textIn(tooltext::kExportPng, language_) : textIn(tooltext::kExportCsv, language_),
        defaultExportPath(suffix),
        png ? textIn(tooltext::kPngFilter, language_) : textIn(tooltext::kRecordFilter, language_));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    FileFailure failure;
    if (!(png ? exportPng(path, failure) : exportCsv(path, failure)))
        QMessageBox::warning(this, windowTitle(), cannotWriteText(failure, language_));
}

} // namespace rozovuv
