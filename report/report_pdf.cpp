/*
 * Draws a service report onto A4 pages through one Sheet, which keeps the painter, the current
 * height y_ and the page number. Each part measures its text in its own font, asks need() for that
 * height, draws at y_ and moves y_ down, so the parts appear in the order drawServiceReport calls
 * them. need() closes a full page with its footer and begins the next; finish() does the same for
 * the last page and ends the painter. writeServiceReport wraps the drawing in a file that is
 * replaced only on success, and reportFileName derives a name from the serial number and the time
 * of the report.
 */
#include "report/report_pdf.h"

#include "link/commands.h"
#include "report/report_texts.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace rozovuv {

namespace {

// The page in tenths of a millimetre: 254 dots an inch.
constexpr int kDpi = 254;
// A4 is 210 by 297 mm, hence these numbers in tenths; 254 dots an inch makes one unit exactly one
// tenth.
constexpr double kPageWidth = 2100, kPageHeight = 2970;
// The text area runs from 200 to 1920 across and from 170 to 2770 down. The footer is drawn at
// 2820, below kBottom, so a part that fits by need() cannot touch it.
constexpr double kLeft = 200, kRight = kPageWidth - 180, kTop = 170, kBottom = kPageHeight - 200;
constexpr double kWidth = kRight - kLeft;
constexpr double kLabelWidth = 660;
// Beside the 660 wide label 1060 remain, so each of three lamps gets about 353. A fourth lamp in a
// row would run past kRight.
constexpr double kLampStep = (kWidth - kLabelWidth) / 3;

// A long log would fill pages no one reads on paper; the file of its own has it whole.
constexpr int kMaxLogLines = 80;

const QColor kInk(0x20, 0x20, 0x20);
const QColor kRule(0xA0, 0xA0, 0xA0);
const QColor kLampOff(0x80, 0x80, 0x80);
const QColor kLime(0x00, 0xC0, 0x00);
const QColor kRed(0xE0, 0x00, 0x00);

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Sensor text stays plain text: a control character is shown as a box, never as a line break.
QString plain(std::string_view utf8) {
    QString s = qs(utf8);
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control)
            c = QChar(0x25A1);
    return s;
}

// Codes count from 1 while the table counts from 0, so code 1 is entry 0. A code beyond the table
// is shown as its bare number, and a dash stands for no code at all.
QString rangeText(const std::optional<int>& code) {
    if (code && *code >= 1 && *code <= static_cast<int>(kOutputRanges.size()))
        return qs(kOutputRanges[static_cast<std::size_t>(*code - 1)]);
    return code ? QString::number(*code) : QStringLiteral("–");
}

// The sign is taken before the division and both parts use the absolute value, which keeps offsets
// with half hours right: -12600 seconds are -210 minutes and give "UTC−03:30".
QString offsetText(const QDateTime& t) {
    const int minutes = t.offsetFromUtc() / 60;
    const auto two = [](int n) { return QString::number(n).rightJustified(2, u'0'); };
    return QStringLiteral("UTC") + (minutes < 0 ? u'−' : u'+') + two(std::abs(minutes) / 60) +
           u':' + two(std::abs(minutes) % 60);
}

// The milliseconds count from the epoch in UTC; QDateTime turns them into the local time of the
// machine that makes the report.
QString localTime(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString localTimeWithZone(std::int64_t ms) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + offsetText(t);
}

// "2026-12-21 14:05:10 – 15:20:00 UTC+01:00", the date twice only where the visit spans two.
QString visitText(std::int64_t fromMs, std::int64_t toMs) {
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(toMs);
    // The days are compared in local time, so a visit across local midnight gets both dates even
    // if it lasted only minutes.
    const QString toText =
        to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss")
                                             : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return from.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" – ") + toText +
           u' ' + offsetText(to);
}

// Gives "front end, user@host". The host appears only together with a user, and an empty host
// leaves out the '@' too.
QString who(const HistoryEvent& e) {
    QString text = qs(e.origin.frontEnd);
    if (!e.origin.user.empty())
        text += QStringLiteral(", ") + plain(e.origin.user) +
                (e.origin.host.empty() ? QString() : u'@' + plain(e.origin.host));
    return text;
}

// Only a change of the output range has a before and an after; other events leave the cell empty.
// The range read back is added only where it is known and differs from the one asked for, since an
// equal one would say nothing new.
QString change(const HistoryEvent& e, int language) {
    if (e.what != historyWhatOf(Request::SetOutputRange))
        return {};
    QString text = rangeText(e.rangeBefore) + QStringLiteral(" → ") + rangeText(e.rangeAsked);
    if (e.rangeRead && e.rangeRead != e.rangeAsked)
        text += QStringLiteral(" (") + qs(reporttext::kReadBack.in(language)) + u' ' +
                rangeText(e.rangeRead) + u')';
    return text;
}

// The families are tried in order, so the first one installed is used; the style hint steers the
// substitute if none of them is.
QFont font(double points, bool bold = false, bool mono = false) {
    QFont f;
    f.setFamilies(mono ? QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"),
                                     QStringLiteral("Courier New")}
                       : QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Arial"),
                                     QStringLiteral("Tahoma")});
    f.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    // No ligatures: a reader searching the PDF for "Identification" finds it.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Draws top to bottom, onto a new page where the next part does not fit.
class Sheet {
public:
    // The painter begins on the writer here, so page size, margins and resolution must be set on
    // the writer beforehand.
    Sheet(QPdfWriter& writer, const ServiceReport& report)
        : writer_(writer), report_(report), painter_(&writer) {
        painter_.setPen(kInk);
    }
    bool active() const { return painter_.isActive(); }
    QString say(const ReportText& t) const { return qs(t.in(report_.language)); }

    // Title and version share one box, left and right. Its height comes from the large font and is
    // measured before the switch to the small one, which centres the version on the title's line.
    void title() {
        setFont(font(18, true));
        const double h = lineHeight();
        painter_.drawText(QRectF(kLeft, y_, kWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
                          say(reporttext::kTitle));
        setFont(font(8));
        painter_.drawText(QRectF(kLeft, y_, kWidth, h), Qt::AlignRight | Qt::AlignVCenter,
                          QStringLiteral("Rozovuv Ivod ") + qs(report_.version));
        y_ += h + 20;
        rule();
    }

    void heading(const ReportText& t) {
        setFont(font(12, true));
        // Three lines are asked for, though the heading takes one and its gaps, so that it does
        // not stand alone at the foot of a page when a short line follows.
        need(lineHeight() * 3);
        y_ += 40;
        painter_.drawText(QRectF(kLeft, y_, kWidth, lineHeight()), Qt::AlignLeft, say(t));
        y_ += lineHeight() + 10;
        setFont(font(10));
    }

    // A label and its value, the value wrapped within its column.
    void field(const ReportText& label, const QString& value) {
        setFont(font(10));
        // This box serves only to measure the wrapped value, with a height no value should reach.
        // The boxes to draw in are built after need(), which may have moved y_ to a new page.
        const QRectF valueBox(kLeft + kLabelWidth, y_, kWidth - kLabelWidth, 10000);
        // At least one line, so the label has room even when the value is empty, as with the label
        // above the calibration log.
        const double h = std::max(
            lineHeight(), painter_.boundingRect(valueBox, Qt::TextWordWrap, value).height());
        need(h);
        painter_.drawText(QRectF(kLeft, y_, kLabelWidth, h), Qt::AlignLeft, say(label));
        painter_.drawText(QRectF(kLeft + kLabelWidth, y_, kWidth - kLabelWidth, h),
                          Qt::TextWordWrap, value);
        y_ += h + 8;
    }

    void note(const QString& text) {
        setFont(font(10));
        const double h =
            painter_.boundingRect(QRectF(kLeft, y_, kWidth, 10000), Qt::TextWordWrap, text)
                .height();
        need(h);
        painter_.drawText(QRectF(kLeft, y_, kWidth, h), Qt::TextWordWrap, text);
        y_ += h + 8;
    }

    void readings(const ReportReadings& r) {
        // The device value with the level bar as the window draws it: lime, red on any error.
        setFont(font(10));
        // Value, bar and percentage are drawn side by side from the same y_, so the room is
        // secured once before the first of them. The rows below ask again for themselves.
        need(lineHeight() * 4);
        const double h = lineHeight();
        painter_.drawText(QRectF(kLeft, y_, kLabelWidth, h), Qt::AlignLeft,
                          say(reporttext::kDeviceValue));
        const QString value = plain(r.device).trimmed();
        const double valueWidth = 260;
        painter_.drawText(QRectF(kLeft + kLabelWidth, y_, valueWidth, h), Qt::AlignLeft, value);
        // The level is used as a fraction of the bar: 0.5 fills 250 of its 500 units and is
        // printed as 50 %.
        const double level = reportLevel(r.deviceValue);
        const QRectF bar(kLeft + kLabelWidth + valueWidth, y_ + h * 0.25, 500, h * 0.5);
        painter_.setPen(kRule);
        painter_.setBrush(QColor(0xC0, 0xC0, 0xC0));
        painter_.drawRect(bar);
        // One error is enough to turn the whole filled part red, whichever of the three it is.
        const bool anyError = r.lowerUnderrun || r.upperExceeded || r.hardwareError;
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(anyError ? kRed : kLime);
        painter_.drawRect(QRectF(bar.left(), bar.top(), bar.width() * level, bar.height()));
        painter_.setPen(kInk);
        // The brush stays set on the painter until changed; left on, it would also fill the frame
        // that trend() draws with drawRect.
        painter_.setBrush(Qt::NoBrush);
        painter_.drawText(QRectF(bar.right() + 30, y_, 400, h), Qt::AlignLeft,
                          say(reporttext::kLevel) + u' ' +
                              QString::number(std::lround(level * 100)) + QStringLiteral(" %"));
        y_ += h + 8;
        field(reporttext::kSupply,
              r.supplyVolts ? QString::number(static_cast<double>(*r.supplyVolts), 'f', 1) +
                                  QStringLiteral(" V")
                            : QStringLiteral("–"));
        lamps(reporttext::kInputs,
              {{reporttext::kInput1, r.input1, kLime}, {reporttext::kInput2, r.input2, kLime}});
        lamps(reporttext::kLamps, {{reporttext::kLowerLamp, r.lowerUnderrun, kRed},
                                   {reporttext::kUpperLamp, r.upperExceeded, kRed},
                                   {reporttext::kHardwareLamp, r.hardwareError, kRed}});
    }

    // Scales the points to a fixed frame, draws the grid with its numbers and times, then the
    // curve on top, broken where values are missing.
    void trend(const ReportTrend& t) {
        const QRectF box(kLeft + 130, y_, kWidth - 130, 520);
        // Frame and time labels must land on one page: the labels end 65 below the frame, within
        // the 80 added here.
        need(box.height() + 80);
        // Built anew from y_, because need() may just have started another page and made the first
        // box stale.
        const QRectF plot(kLeft + 130, y_, kWidth - 130, 520);
        painter_.setPen(kRule);
        painter_.drawRect(plot);
        double low = 0, high = 0;
        bool any = false;
        for (const auto& p : t.points)
            if (p.value) {
                // The first value found sets both ends, so the scale follows the readings and is
                // not forced to include 0: readings of 40 and 55 give 40 to 55.
                low = any ? std::min(low, *p.value) : *p.value;
                high = any ? std::max(high, *p.value) : *p.value;
                any = true;
            }
        setFont(font(7));
        // Without a single value there is no scale to compute, so the empty frame carries a
        // message. Less space follows it, as no time labels are drawn.
        if (!any) {
            painter_.setPen(kInk);
            painter_.drawText(plot, Qt::AlignCenter, say(reporttext::kNoTrend));
            y_ += plot.height() + 20;
            return;
        }
        // A flat or nearly flat curve is widened by 1 each way, which also keeps yOf() from
        // dividing by zero: a steady 50 is shown on a scale around 49 to 51.
        if (high - low < 1) {
            low -= 1;
            high += 1;
        }
        // A margin of 8 % at both ends keeps the curve off the frame: 0 to 100 becomes -8 to 108.
        const double pad = (high - low) * 0.08;
        low -= pad;
        high += pad;
        // At least one millisecond, as x() divides by it and both ends of the trend may be the
        // same moment.
        const double span = std::max<double>(1, static_cast<double>(t.toMs - t.fromMs));
        const auto x = [&](std::int64_t ms) {
            return plot.left() + plot.width() * static_cast<double>(ms - t.fromMs) / span;
        };
        // Page coordinates grow downwards, so a value's height is subtracted from the bottom edge;
        // low lands on the bottom and high on the top.
        const auto yOf = [&](double v) {
            return plot.bottom() - plot.height() * (v - low) / (high - low);
        };
        // Four value lines and their numbers, the times at both ends and between.
        for (int i = 0; i <= 4; ++i) {
            // The lines divide the padded scale, not the readings: for readings of 0 to 100 they
            // stand at -8, 21, 50, 79 and 108.
            const double v = low + (high - low) * i / 4;
            const double py = yOf(v);
            painter_.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
            painter_.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
            painter_.setPen(kInk);
            // The number's box is centred on its line and ends 10 units left of the frame, within
            // the 130 kept free there.
            painter_.drawText(QRectF(kLeft, py - 30, 120, 60), Qt::AlignRight | Qt::AlignVCenter,
                              QString::number(std::lround(v)));
        }
        for (int i = 0; i <= 4; ++i) {
            const std::int64_t ms = t.fromMs + static_cast<std::int64_t>(span * i / 4);
            const double px = x(ms);
            // The ends inside the plot's width, clear of the value numbers.
            const double left = i == 0 ? px : i == 4 ? px - 300 : px - 150;
            const int align = i == 0 ? Qt::AlignLeft : i == 4 ? Qt::AlignRight : Qt::AlignHCenter;
            painter_.drawText(
                QRectF(left, plot.bottom() + 15, 300, 50), align,
                QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")));
        }
        QPainterPath line;
        // True while the path has a point the next one may be joined to.
        bool open = false;
        for (const auto& p : t.points) {
            // Both a missing value and a marked gap end the current stretch, but only the missing
            // value is skipped. The point after a gap is kept and begins a new stretch with
            // moveTo, so no line bridges time that was not recorded.
            if (!p.value || p.gapBefore) {
                open = false;
                if (!p.value)
                    continue;
            }
            const QPointF at(x(p.ms), yOf(*p.value));
            if (open)
                line.lineTo(at);
            else
                line.moveTo(at);
            open = true;
        }
        // The clip holds the thick line inside the frame. It must be lifted again right after, or
        // the parts drawn below the trend would not show.
        painter_.setClipRect(plot);
        painter_.setPen(QPen(QColor(0x00, 0x50, 0xC0), 3));
        painter_.drawPath(line);
        painter_.setClipping(false);
        painter_.setPen(kInk);
        // The 70 clears the time labels, which reach 65 below the frame.
        y_ += plot.height() + 70;
    }

    void changes(const std::vector<HistoryEvent>& events) {
        const int language = report_.language;
        // The widths add up to 1720, the full kWidth; widening one column means narrowing another.
        // Each cell uses 15 less, as the gap to its neighbour.
        static constexpr std::array<double, 5> kColumn{370, 380, 430, 280, 260};
        // A row is as tall as its tallest wrapped cell. All cells are measured before need() is
        // asked once, so a row is never split between two pages and its cells start level.
        const auto row = [&](const std::array<QString, 5>& cells, bool bold) {
            setFont(font(8.5, bold));
            double h = lineHeight();
            for (std::size_t i = 0; i < cells.size(); ++i)
                h = std::max(h, painter_
                                    .boundingRect(QRectF(0, 0, kColumn[i] - 15, 10000),
                                                  Qt::TextWordWrap, cells[i])
                                    .height());
            need(h + 10);
            double cx = kLeft;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                painter_.drawText(QRectF(cx, y_, kColumn[i] - 15, h), Qt::TextWordWrap, cells[i]);
                cx += kColumn[i];
            }
            y_ += h + 4;
            painter_.setPen(kRule);
            painter_.drawLine(QPointF(kLeft, y_), QPointF(kRight, y_));
            painter_.setPen(kInk);
            y_ += 6;
        };
        std::array<QString, 5> head;
        for (std::size_t i = 0; i < head.size(); ++i)
            head[i] = say(reporttext::kColumns[i]);
        // The head is an ordinary row in bold, drawn once; rows continued on a new page follow
        // without it.
        row(head, true);
        // The enum values index the text tables directly, so kWhat and kOutcome must keep the
        // order of their enums.
        for (const HistoryEvent& e : events)
            row({localTime(e.timeMs),
                 qs(reporttext::kWhat[static_cast<std::size_t>(e.what)].in(language)),
                 change(e, language),
                 qs(reporttext::kOutcome[static_cast<std::size_t>(e.outcome)].in(language)),
                 who(e)},
                false);
    }

    void log(const std::string& text) {
        QString all = qs(text);
        // The pairs go first: were a lone '\r' replaced before them, each "\r\n" would become two
        // breaks and show an empty line between all lines.
        all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        all.replace(u'\r', u'\n');
        QStringList lines = all.split(u'\n');
        // Blank lines at the end are dropped before counting, so they neither use up the limit nor
        // swell the number of lines left out.
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
            lines.removeLast();
        const qsizetype shown = std::min<qsizetype>(lines.size(), kMaxLogLines);
        setFont(font(7.5, false, true));
        for (qsizetype i = 0; i < shown; ++i) {
            // Room is asked for line by line, so the log may run over several pages; need() puts
            // the monospaced font back after each footer.
            need(lineHeight());
            painter_.drawText(QRectF(kLeft + 40, y_, kWidth - 40, lineHeight()), Qt::AlignLeft,
                              plain(lines[i].toStdString()));
            y_ += lineHeight();
        }
        // A log of 100 lines prints 80 and a note of 20 more.
        if (lines.size() > shown)
            note(say(reporttext::kMoreLines).arg(lines.size() - shown));
        y_ += 10;
    }

    // Date and a line to sign on, kept on one page with the technician's name above them.
    void signature() {
        setFont(font(10));
        // Half of the six lines is the empty space to write in above the rules; the other half
        // holds the captions beneath them.
        need(lineHeight() * 6);
        y_ += lineHeight() * 3;
        const QString date = QDateTime::fromMSecsSinceEpoch(report_.madeMs)
                                 .toString(report_.language == 1 ? QStringLiteral("yyyy-MM-dd")
                                                                 : QStringLiteral("dd.MM.yyyy"));
        // The date stands just above the left rule, while the right one stays empty for the
        // signature.
        painter_.drawText(QRectF(kLeft, y_ - lineHeight() - 5, 600, lineHeight()), Qt::AlignLeft,
                          date);
        painter_.setPen(kInk);
        painter_.drawLine(QPointF(kLeft, y_), QPointF(kLeft + 600, y_));
        painter_.drawLine(QPointF(kLeft + 800, y_), QPointF(kRight, y_));
        setFont(font(8));
        painter_.drawText(QRectF(kLeft, y_ + 5, 600, lineHeight()), Qt::AlignLeft,
                          say(reporttext::kDate));
        painter_.drawText(QRectF(kLeft + 800, y_ + 5, kRight - kLeft - 800, lineHeight()),
                          Qt::AlignLeft,
                          say(reporttext::kSignature) +
                              (report_.technician.empty()
                                   ? QString()
                                   : QStringLiteral(" (") + plain(report_.technician) + u')'));
        y_ += lineHeight() * 2;
    }

    void finish() {
        // need() writes a footer only when it leaves a page, so the last page gets its own here.
        footer();
        // Ending the painter completes the document on the device, so nothing may be drawn
        // afterwards and the file must not be committed before.
        painter_.end();
    }

private:
    struct Lamp {
        // A reference is enough: the names passed are the constants of reporttext, which live as
        // long as the program.
        const ReportText& name;
        bool on;
        QColor colour;
    };

    void lamps(const ReportText& label, std::initializer_list<Lamp> lamps) {
        setFont(font(10));
        // Measured in the label's font before the smaller one is set; circles and words are then
        // centred on the label's line.
        const double h = lineHeight();
        need(h);
        painter_.drawText(QRectF(kLeft, y_, kLabelWidth, h), Qt::AlignLeft, say(label));
        // Three lamps with their words fit the value column in the smaller size.
        setFont(font(8));
        double cx = kLeft + kLabelWidth;
        for (const Lamp& l : lamps) {
            const double d = h * 0.6;
            painter_.setPen(Qt::black);
            painter_.setBrush(l.on ? l.colour : kLampOff);
            painter_.drawEllipse(QRectF(cx, y_ + (h - d) / 2, d, d));
            painter_.setBrush(Qt::NoBrush);
            painter_.setPen(kInk);
            const QString text =
                say(l.name) + QStringLiteral(": ") + say(l.on ? reporttext::kOn : reporttext::kOff);
            // The words start 15 after the circle and end 5 before the next lamp's place.
            painter_.drawText(QRectF(cx + d + 15, y_, kLampStep - d - 20, h),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
            cx += kLampStep;
        }
        y_ += h + 8;
    }

    void rule() {
        painter_.setPen(kRule);
        painter_.drawLine(QPointF(kLeft, y_), QPointF(kRight, y_));
        painter_.setPen(kInk);
        y_ += 20;
    }

    void setFont(const QFont& f) { painter_.setFont(f); }
    // Measured against the writer, so the result is in page units and not in those of a screen. It
    // depends on the font set at the moment: call it after setFont().
    double lineHeight() const { return QFontMetricsF(painter_.font(), &writer_).height(); }

    // Call this before building any rectangle from y_, as it may set y_ back to the top of a new
    // page. A part ending exactly at 2770 still fits; at y_ 2700 a height of 100 would end at 2800
    // and moves on.
    void need(double height) {
        if (y_ + height <= kBottom)
            return;
        // The caller has already chosen its font and measured with it, so the same font must be in
        // force when it draws after the page change.
        const QFont keep = painter_.font();
        // The footer comes before newPage() and the count, while the painter and page_ still
        // belong to the page being closed.
        footer();
        writer_.newPage();
        ++page_;
        y_ = kTop;
        painter_.setFont(keep);
    }

    void footer() {
        // The footer can fall in the middle of another part's work, so it restores the font it
        // found.
        const QFont keep = painter_.font();
        setFont(font(7.5));
        const QRectF line(kLeft, kPageHeight - 150, kWidth, lineHeight());
        painter_.setPen(kRule);
        painter_.drawLine(QPointF(kLeft, line.top() - 10), QPointF(kRight, line.top() - 10));
        painter_.setPen(kInk);
        painter_.drawText(line, Qt::AlignLeft,
                          say(reporttext::kTitle) + QStringLiteral(" · ") + plain(report_.serial));
        painter_.drawText(line, Qt::AlignRight, say(reporttext::kPage).arg(page_));
        painter_.setFont(keep);
    }

    // Both are borrowed, so the writer and the report must outlive the sheet.
    QPdfWriter& writer_;
    const ServiceReport& report_;
    QPainter painter_;
    double y_ = kTop;
    int page_ = 1;
};

} // namespace

// The result tells only whether painting could begin on the device. A write that fails later shows
// up when writeServiceReport commits the file.
bool drawServiceReport(const ServiceReport& report, QIODevice& device) {
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(kDpi);
    writer.setTitle(qs(reporttext::kTitle.in(report.language)) + u' ' + plain(report.serial));
    writer.setCreator(QStringLiteral("Rozovuv Ivod ") + qs(report.version));
    Sheet sheet(writer, report);
    // The painter does not start if the writer cannot use the device; nothing has been drawn then.
    if (!sheet.active())
        return false;
    const auto& t = report.language;
    sheet.title();

    sheet.heading(reporttext::kSensor);
    sheet.field(reporttext::kIdentification,
                report.identification.empty() ? QStringLiteral("–") : plain(report.identification));
    sheet.field(reporttext::kSerial, plain(report.serial));
    sheet.field(reporttext::kRange, rangeText(report.rangeCode));
    sheet.field(reporttext::kVisit, visitText(report.visitFromMs, report.visitToMs));
    sheet.field(reporttext::kMade, localTimeWithZone(report.madeMs));

    sheet.heading(reporttext::kReadings);
    // Missing readings have two reasons: with a trend present the sensor is merely not being read
    // now, without one the report was made from the history alone.
    if (report.readings)
        sheet.readings(*report.readings);
    else
        sheet.note(sheet.say(report.trend ? reporttext::kNotReading : reporttext::kNoReadings));
    // Independent of the readings: a trend is still drawn when the sensor is no longer being read.
    if (report.trend) {
        sheet.heading(reporttext::kTrend);
        sheet.trend(*report.trend);
    }

    sheet.heading(reporttext::kChanges);
    if (report.changes.empty())
        sheet.note(sheet.say(reporttext::kNoChanges));
    else
        sheet.changes(report.changes);

    sheet.heading(reporttext::kCalibration);
    if (!report.calibration) {
        sheet.note(sheet.say(reporttext::kNoCalibration));
    } else {
        const HistoryEvent& c = *report.calibration;
        sheet.field(reporttext::kCalibrationStarted, localTime(c.timeMs));
        sheet.field(reporttext::kCalibrationOutcome,
                    qs(reporttext::kOutcome[static_cast<std::size_t>(c.outcome)].in(t)));
        sheet.field(reporttext::kZeroPoint, report.zeroPointMs ? sheet.say(reporttext::kYes) +
                                                                     QStringLiteral(", ") +
                                                                     localTime(*report.zeroPointMs)
                                                               : sheet.say(reporttext::kNo));
        // The label gets a line of its own with an empty value, and the log follows beneath it
        // over nearly the full width.
        if (!c.detail.empty()) {
            sheet.field(reporttext::kLog, QString());
            sheet.log(c.detail);
        }
    }

    sheet.heading(reporttext::kTechnician);
    sheet.field(reporttext::kTechnician,
                report.technician.empty() ? QStringLiteral("–") : plain(report.technician));
    // The remark is the technician's own text: its line breaks are kept, nothing else is read.
    QString remark = qs(report.remark);
    // This cannot go through plain(), which would turn the line breaks into boxes as well.
    for (QChar& c : remark)
        if (c.category() == QChar::Other_Control && c != u'\n')
            c = QChar(0x25A1);
    sheet.field(reporttext::kRemark, remark.isEmpty() ? QStringLiteral("–") : remark);
    sheet.signature();
    sheet.finish();
    return true;
}

// QSaveFile writes to a temporary file and puts it in the place of `path` only in commit(), so a
// failure before that leaves an existing report untouched.
bool writeServiceReport(const ServiceReport& report, const QString& path, QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (!drawServiceReport(report, file)) {
        error = QStringLiteral("the PDF writer could not draw");
        // Drops the partly written data, so that it cannot replace the target.
        file.cancelWriting();
        return false;
    }
    // Errors from earlier writes, such as a full disk, are reported here too, so the report counts
    // as written only after this succeeds.
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

QString reportFileName(const ServiceReport& report) {
    QString serial;
    // The limit of 128 turns letters such as 'ü' into '_' as well, leaving plain ASCII: "AB 12/3"
    // becomes "AB_12_3".
    for (const QChar c : qs(report.serial))
        serial += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : u'_';
    // Taken from the time the report was made, not from the clock, so the name agrees with the
    // time printed inside. There is no colon in it, since Windows does not allow one in file
    // names.
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(report.madeMs).toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    // An empty serial number takes its hyphen with it, so the name never has two in a row there.
    return (report.language == 1 ? QStringLiteral("servicereport-")
                                 : QStringLiteral("servicebericht-")) +
           (serial.isEmpty() ? QString() : serial + u'-') + stamp + QStringLiteral(".pdf");
}

} // namespace rozovuv
