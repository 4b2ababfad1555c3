/*
 * Shows the stored service history as a filterable table and writes the visible rows to a CSV
 * file. The window hands a query to the table model, which opens the history and turns events into
 * display texts page by page as the view asks for rows. A proxy between model and view applies the
 * text filter, and the row count and the export both go through it, so they match what is on
 * screen. Cell texts are cached in the chosen language, so a change of language or sensor has to
 * go through a full reload. Hiding the window releases the file.
 */
#include "window/history_window.h"

#include "history/history_store.h"
#include "link/commands.h"
#include "poll/reading_format.h"
#include "window/history_texts.h"
#include "window/readout_texts.h"
#include "window/trend_window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace rozovuv {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Range codes count from 1, so code 1 is the first entry of kOutputRanges. A code outside the
// table is shown as its bare number rather than dropped, and an absent code gives an empty text.
QString rangeText(const std::optional<int>& code) {
    if (code && *code >= 1 && *code <= static_cast<int>(kOutputRanges.size()))
        return qs(kOutputRanges[static_cast<std::size_t>(*code - 1)]);
    return code ? QString::number(*code) : QString();
}

// Fills the "from → to" column. An identification shows just the range it read, and events other
// than setting the output range leave the cell empty.
QString change(const HistoryEvent& e) {
    if (e.what == HistoryWhat::Identified)
        return rangeText(e.rangeRead);
    if (e.what != historyWhatOf(Request::SetOutputRange))
        return {};
    QString text = rangeText(e.rangeBefore) + QStringLiteral(" → ") + rangeText(e.rangeAsked);
    // The range read back is added only when it differs from the one asked for: before 1, asked 3,
    // read 2 shows the names as "first → third (second)". With nothing read back there is no
    // bracket.
    if (e.rangeRead && e.rangeRead != e.rangeAsked)
        text += QStringLiteral(" (") + rangeText(e.rangeRead) + u')';
    return text;
}

// Gives "front end, user@host". The host is shown only together with a user; without a user the
// front end stands alone.
QString who(const HistoryEvent& e) {
    QString text = qs(e.origin.frontEnd);
    if (!e.origin.user.empty())
        text += QStringLiteral(", ") + qs(e.origin.user) +
                (e.origin.host.empty() ? QString() : u'@' + qs(e.origin.host));
    return text;
}

// The control characters (C0, DEL, C1): Unicode's category Cc, without a lookup per character.
bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u < 0xa0);
}

// Sensor text stays plain text: control characters shown as a box, never as line breaks.
QString plain(QString s) {
    // The search runs on const iterators, which do not detach the string's shared data; the
    // non-const begin() is reached only when something must be replaced.
    if (std::any_of(s.cbegin(), s.cend(), isControl))
        std::replace_if(s.begin(), s.end(), isControl, QChar(0x25A1));
    return s;
}

// "yyyy-MM-dd HH:mm:ss" in `zone`: written out by hand, as a format string is parsed anew for
// every time it formats.
QString timeText(std::int64_t ms, const QTimeZone& zone) {
    // The instant is stored as UTC milliseconds and converted with the zone's rules for that
    // moment, so summer and winter events each get their own offset.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, zone);
    const QDate d = t.date();
    const QTime h = t.time();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
                  h.hour(), h.minute(), h.second());
    return QString::fromLatin1(text);
}

} // namespace

bool HistoryTableModel::load(const std::string& path, const HistoryQuery& query, int language,
                             std::string& error) {
    // The reset brackets the whole exchange of data, so attached views drop their indexes and ask
    // again. It is ended on failure too, before the result is returned.
    beginResetModel();
    language_ = language;
    // Local time from the zone's own rules: the C library's local time looks at the system's
    // zone file again for every time it converts.
    zone_ = QTimeZone::systemTimeZone();
    // Made once: every row shares these texts.
    for (std::size_t i = 0; i < what_.size(); ++i)
        what_[i] = qs(historytext::kWhat[i].in(language));
    for (std::size_t i = 0; i < outcome_.size(); ++i)
        outcome_[i] = qs(historytext::kOutcome[i].in(language));
    const bool read = pages_.open(path, query, error);
    // One empty slot per page, made after the open because the page count depends on the query.
    // This also discards rows made for an earlier query or language.
    made_.assign(pages_.pages(), {});
    endResetModel();
    return read;
}

// Finds the page by division and the row within it by remainder: row kPageSize + 2 is entry 2 of
// page 1. An empty page is read and formatted first. The reference points into the cache and holds
// only until the next load.
const HistoryTableModel::Row& HistoryTableModel::row(int row) const {
    const auto r = static_cast<std::size_t>(row);
    std::vector<Row>& page = made_[r / HistoryPages::kPageSize];
    if (page.empty()) {
        std::vector<HistoryEvent> events;
        std::string error;
        // A page that cannot be read now shows empty rows rather than asking the file again
        // at every repaint; the next opening reads it afresh.
        pages_.read(r / HistoryPages::kPageSize, events, error);
        // The last page is usually shorter, so its size is what remains after the full pages
        // before it. Sizing the page before filling it also marks it as read, since an empty
        // vector means not read yet.
        page.resize(std::min(HistoryPages::kPageSize, pages_.size() - r / HistoryPages::kPageSize *
                                                                          HistoryPages::kPageSize));
        // Both bounds matter: the file may yield fewer events than expected, leaving blank rows at
        // the end of the page, or more, which are ignored.
        for (std::size_t i = 0; i < events.size() && i < page.size(); ++i) {
            // The enum values serve directly as indexes into the prepared texts, so the order of
            // HistoryWhat and HistoryOutcome style values must match the order of the tables the
            // texts came from.
            const HistoryEvent& e = events[i];
            page[i] = {{
                           timeText(e.timeMs, zone_),
                           plain(qs(e.serial)),
                           what_[static_cast<std::size_t>(e.what)],
                           change(e),
                           outcome_[static_cast<std::size_t>(e.outcome)],
                           plain(who(e)),
                       },
                       plain(qs(e.identification))};
        }
    }
    return page[r % HistoryPages::kPageSize];
}

// The table is flat: a valid parent is a cell, and Qt expects a cell of a table to have no rows or
// columns beneath it.
int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(pages_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

// Asking for a cell may read a whole page through row(). The tooltip is the sensor's
// identification, the same in every column of a row.
QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Row& r = row(index.row());
    if (role == Qt::ToolTipRole)
        return r.identification;
    return r.cells[static_cast<std::size_t>(index.column())];
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns)
        return {};
    // Looked up at each call rather than cached, so the headings follow the language set by the
    // last load.
    return qs(historytext::kColumns[static_cast<std::size_t>(section)].in(language_));
}

HistoryWindow::HistoryWindow(std::string path, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), proxy_(new QSortFilterProxyModel(this)),
      table_(new QTableView(this)), all_(new QCheckBox(this)), filter_(new QLineEdit(this)),
      export_(new QPushButton(this)), status_(new QLabel(this)) {
    proxy_->setSourceModel(&model_);
    // Column -1 makes the proxy match the filter against every column. No sorting is switched on,
    // so the rows keep the model's order.
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    table_->setModel(proxy_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    // Column widths from the rows around the end, where the view opens, not from every row.
    table_->horizontalHeader()->setResizeContentsPrecision(200);

    auto* filterLabel = new QLabel(this);
    // The label and the close button have no member of their own; retranslate finds them by these
    // object names, so a name changed here must be changed there too.
    filterLabel->setObjectName(QStringLiteral("filterLabel"));
    filterLabel->setBuddy(filter_);
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("close"));
    auto* top = new QHBoxLayout;
    top->addWidget(all_);
    top->addStretch();
    top->addWidget(filterLabel);
    top->addWidget(filter_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_);
    bottom->addStretch();
    bottom->addWidget(export_);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table_);
    layout->addLayout(bottom);
    setTabOrder(all_, filter_);
    setTabOrder(filter_, table_);
    setTabOrder(table_, export_);
    setTabOrder(export_, close);
    resize(820, 460);

    connect(all_, &QCheckBox::toggled, this, [this] { reload(); });
    // Filtering works on the loaded model without a new query; retranslate follows because the
    // status line counts the rows that pass.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        proxy_->setFilterFixedString(text);
        retranslate();
    });
    connect(export_, &QPushButton::clicked, this, [this] { askAndExport(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    retranslate();
}

HistoryWindow::~HistoryWindow() = default;

// Serial number and language are stored before reload, which builds its query and texts from them.
// The table is filled before the window appears, and raising and activating also bring a window
// that is already open to the front.
void HistoryWindow::show(const std::string& serial, int language) {
    serial_ = serial;
    language_ = language;
    reload();
    QDialog::show();
    raise();
    activateWindow();
    table_->setFocus();
}

void HistoryWindow::setLanguage(int language) {
    // An unchanged language returns early, which spares reading the history again and keeps the
    // scroll position.
    if (language == language_)
        return;
    language_ = language;
    reload();
}

void HistoryWindow::reload() {
    std::string error;
    HistoryQuery query;
    // No sensor connected: every sensor's, as there is no other to show.
    if (!all_->isChecked())
        query.serial = serial_;
    const bool read = model_.load(path_, query, language_, error);
    // Writes the row count into the status line, so it must come after the load and before the
    // error text, which replaces the count when the read failed.
    retranslate();
    if (!read)
        status_->setText(qs(historytext::kCannotRead.in(language_)) + qs(error));
    // The view opens at the newest events, and the columns fit the rows around them.
    if (proxy_->rowCount() > 0)
        table_->scrollToBottom();
    // Comes after the scroll, because the limited precision measures the rows near the visible
    // part; measured earlier, the widths would fit other rows.
    table_->resizeColumnsToContents();
}

void HistoryWindow::hideEvent(QHideEvent* event) {
    // Closed, the window holds no file open: the writer may need to set a damaged one aside.
    model_.release();
    QDialog::hideEvent(event);
}

void HistoryWindow::retranslate() {
    const auto t = [this](const LanguageText& text) { return qs(text.in(language_)); };
    setWindowTitle(t(historytext::kTitle));
    all_->setText(t(historytext::kAllSensors));
    findChild<QLabel*>(QStringLiteral("filterLabel"))->setText(t(historytext::kFilter));
    export_->setText(t(historytext::kExport));
    findChild<QPushButton*>(QStringLiteral("close"))->setText(t(historytext::kClose));
    // The count is the proxy's, so it gives the rows left by the filter and not all that were
    // loaded.
    status_->setText(QStringLiteral("%1 %2").arg(proxy_->rowCount()).arg(t(historytext::kEvents)));
}

// Builds the whole text in memory first, then writes it in one go. Cells are taken through the
// proxy, so the active filter and the language of the table apply to the file as well.
bool HistoryWindow::exportCsv(const QString& path, FileFailure& failure) const {
    std::string out;
    for (int c = 0; c < HistoryTableModel::kColumns; ++c)
        out += (c ? "," : "") +
               csvField(
                   model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    out += '\n';
    for (int r = 0; r < proxy_->rowCount(); ++r) {
        for (int c = 0; c < HistoryTableModel::kColumns; ++c)
            out += (c ? "," : "") + csvField(proxy_->index(r, c).data().toString().toStdString());
        out += '\n';
    }
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed open, short
    // write or failed commit leaves an existing file of that name unchanged.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(out.data(), static_cast<qint64>(out.size())) !=
            static_cast<qint64>(out.size()) ||
        !file.commit()) {
        failure = {path, file.errorString()};
        return false;
    }
    return true;
}

QString HistoryWindow::defaultExportPath() const {
    // Local time without colons, which Windows does not allow in file names; year first, so the
    // files sort by age.
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    return QDir(saveFolder()).filePath(QStringLiteral("history-") + stamp + QStringLiteral(".csv"));
}

void HistoryWindow::askAndExport() {
    const QString path =
        QFileDialog::getSaveFileName(this, qs(historytext::kExport.in(language_)),
                                     defaultExportPath(), qs(historytext::kCsvFiles.in(language_)));
    // An empty path means the dialog was cancelled, which is not a failure and shows no message.
    if (path.isEmpty())
        return;
    FileFailure failure;
    if (!exportCsv(path, failure))
        QMessageBox::warning(this, windowTitle(), cannotWriteText(failure, language_));
}

} // namespace rozovuv
