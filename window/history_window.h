#pragma once

// The service history in a window of its own: time (local), serial number, what, from -> to,
// outcome and who, oldest first; the connected sensor's events unless every sensor's is asked
// for, a filter on the text of every column, and the rows shown exported as CSV. In the main
// window's language; everything reached by the keyboard (Tab between the parts, Esc closes).

#include "history/history_event.h"
#include "history/history_pages.h"
#include "session/file_failure.h"
#include "window/history_texts.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QTimeZone>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace rozovuv {

// The events as rows, read a page at a time: the texts of a page are made when one of its rows
// is first asked for, and kept. A large history opens at the cost of the rows on screen; the
// filter and the export read each page once.
class HistoryTableModel final : public QAbstractTableModel {
public:
    enum Column { Time, Serial, What, Change, Outcome, Who, kColumns };

    // The events of the history at `path` that fit `query`; false with SQLite's reason.
    bool load(const std::string& path, const HistoryQuery& query, int language, std::string& error);
    // Lets go of the file until a row not yet read is asked for.
    void release() { pages_.release(); }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        std::array<QString, kColumns> cells;
        QString identification; // the tooltip
    };
    const Row& row(int row) const;

    mutable HistoryPages pages_;
    mutable std::vector<std::vector<Row>> made_; // a page's rows; empty until it is read
    QTimeZone zone_;
    std::array<QString, historytext::kWhat.size()> what_;
    std::array<QString, historytext::kOutcome.size()> outcome_;
    int language_ = 0;
};

class HistoryWindow final : public QDialog {
public:
    explicit HistoryWindow(std::string path, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // The sensor connected now (its serial number, UTF-8; empty: none) and the language (0
    // German, 1 English); both reload the table.
    void show(const std::string& serial, int language);
    void setLanguage(int language);
    // Reads the history again.
    void reload();
    // The rows shown, as CSV (UTF-8, a header line); false with `failure` set when it cannot be
    // written.
    bool exportCsv(const QString& path, FileFailure& failure) const;
    // Where the export's dialog starts: "history-<date>_<time>.csv" in the documents folder, else
    // in the home folder.
    QString defaultExportPath() const;

    QTableView* table() const { return table_; }
    QCheckBox* allSensors() const { return all_; }
    QLineEdit* filter() const { return filter_; }
    const HistoryTableModel& model() const { return model_; }

private:
    void hideEvent(QHideEvent* event) override;
    void retranslate();
    void askAndExport();

    const std::string path_;
    std::string serial_;
    int language_ = 0;
    HistoryTableModel model_;
    QSortFilterProxyModel* proxy_;
    QTableView* table_;
    QCheckBox* all_;
    QLineEdit* filter_;
    QPushButton* export_;
    QLabel* status_;
};

} // namespace rozovuv
