#pragma once

// The service history in a window of its own: time (local), serial number, what, from -> to,
// outcome and who, oldest first; the connected sensor's events unless every sensor's is asked
// for, a filter on the text of every column, and the rows shown exported as CSV. In the main
// window's language; everything reached by the keyboard (Tab between the parts, Esc closes).

#include "history/history_event.h"
#include "session/file_failure.h"

#include <QAbstractTableModel>
#include <QDialog>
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

// The events as rows. A row's texts are made the first time they are asked for and kept: a
// large history opens at the cost of the rows on screen, and the filter builds each once.
class HistoryTableModel final : public QAbstractTableModel {
public:
    enum Column { Time, Serial, What, Change, Outcome, Who, kColumns };

    void setEvents(std::vector<HistoryEvent> events, int language);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    const HistoryEvent& event(int row) const { return events_[static_cast<std::size_t>(row)]; }

private:
    const std::array<QString, kColumns>& cells(int row) const;

    std::vector<HistoryEvent> events_;
    mutable std::vector<std::array<QString, kColumns>> cells_;
    mutable std::vector<bool> made_;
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
