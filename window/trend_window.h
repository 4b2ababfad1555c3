#pragma once

// The live trend: a resizable window of its own that draws one value of the readout over the last
// 1, 5 or 60 minutes from the shared trend buffer, with the limit marks, a cursor that reads time
// and value, pause, autoscale, and export of what is shown as PNG and CSV. Drawn with a painter of
// its own: an hour of readings is reduced to one column per pixel before it is drawn. It shows
// readings only; nothing in it reaches the sensor.

#include "session/file_failure.h"
#include "window/trend_model.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace rozovuv {

class TrendPlot final : public QWidget {
    Q_OBJECT
public:
    explicit TrendPlot(const TrendBuffer& buffer, QWidget* parent = nullptr);

    void setSeries(TrendSeries s);
    void setSpan(TrendSpan s);
    void setPaused(bool paused);
    void setAutoscale(bool on);
    void setLanguage(int language);
    TrendSeries series() const { return series_; }
    TrendSpan span() const { return span_; }
    bool paused() const { return paused_; }
    bool autoscaled() const { return autoscale_; }

    // New readings came: repaint unless held.
    void readingsChanged();
    // The shown span and scale as the last paint drew them.
    const TrendScale& scale() const { return scale_; }
    std::pair<std::size_t, std::size_t> shownRange() const;
    // The cursor's reading: the sample nearest to the pointer, none without one.
    std::optional<std::size_t> cursorSample() const { return cursorSample_; }
    void setCursorAt(int x);
    void clearCursor();
    // The cursor one shown sample on (+1) or back (-1); from the newest when there is none.
    void stepCursor(int step);
    // "12:03:04.512  1234", empty without a cursor.
    QString cursorText() const;

signals:
    void cursorMoved(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateScale();
    QRect plotArea() const;

    const TrendBuffer& buffer_;
    TrendSeries series_ = TrendSeries::Device;
    TrendSpan span_ = TrendSpan::FiveMinutes;
    bool paused_ = false;
    bool autoscale_ = true;
    int language_ = 0;
    std::int64_t heldEnd_ = 0;  // the right edge while paused
    ValueRange fixed_{0, 5000}; // the value axis while autoscale is off
    TrendScale scale_;
    std::optional<int> cursorX_;
    std::optional<std::size_t> cursorSample_;
    std::vector<TrendColumn> columns_;
    std::int64_t paintedNewest_ = 0; // the newest reading the last paint drew
    QTimer late_;                    // draws a reading that no repaint has drawn yet
};

class TrendWindow final : public QWidget {
    Q_OBJECT
public:
    // `serial` names the export files; `positionAndOutput` says whether those two values may be
    // shown (they belong to the expert page).
    TrendWindow(const TrendBuffer& buffer, std::function<std::string()> serial,
                QWidget* parent = nullptr);

    void setLanguage(int language);
    // Position and output values offered only while the expert page is unlocked.
    void setExpertValues(bool allowed);
    void readingsChanged();

    TrendPlot& plot() { return *plot_; }
    QComboBox& spanBox() { return *span_; }
    QComboBox& seriesBox() { return *series_; }

    // The output range the sensor reported last (0 ... 6), named with the output value.
    void setRangeSource(std::function<std::optional<int>()> range) { range_ = std::move(range); }
    // The picture's heading: the value (the output value with its output range), the serial
    // number, the date and time shown.
    QStringList exportHeading() const;
    // The plot under its heading, as Export PNG writes it.
    QImage exportImage() const;
    // What the export buttons write, without a dialog; false with `failure` set.
    bool exportPng(const QString& path, FileFailure& failure);
    bool exportCsv(const QString& path, FileFailure& failure);
    // "trend-<serial>-<date>_<time>.<suffix>" in the documents folder.
    QString defaultExportPath(const QString& suffix) const;

private:
    void buildSeriesItems();
    void chooseSeries(TrendSeries s);
    void askAndExport(bool png);

    const TrendBuffer& buffer_;
    std::function<std::string()> serial_;
    std::function<std::optional<int>()> range_;
    int language_ = 0;
    bool expertValues_ = false;
    TrendPlot* plot_ = nullptr;
    QComboBox* span_ = nullptr;
    QComboBox* series_ = nullptr;
    QCheckBox* pause_ = nullptr;
    QCheckBox* autoscale_ = nullptr;
    QPushButton* png_ = nullptr;
    QPushButton* csv_ = nullptr;
    QLabel* reading_ = nullptr;
};

// Where the trend window opens: beside the main window's frame `main` (right, else left) at its
// top, inside `available`; where neither side has room, at the right edge of `available`. The
// size is cut to what `available` holds.
QRect trendPlacement(const QRect& main, QSize size, const QRect& available);

// Where a save dialog starts: the documents folder, or the home folder where that does not exist;
// never the folder the program was started from.
QString saveFolder();

// A file name part made of the serial number: letters, digits, '-' and '_' kept, the rest '_'.
QString fileNamePart(std::string_view utf8);

} // namespace rozovuv
