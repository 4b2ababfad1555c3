#include "window/history_window.h"

#include "history/history_store.h"
#include "link/commands.h"
#include "poll/reading_format.h"
#include "window/history_texts.h"

#include <QCheckBox>
#include <QDateTime>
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
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

namespace rozovuv {

namespace {

QString qs(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString rangeText(const std::optional<int>& code) {
    if (code && *code >= 1 && *code <= static_cast<int>(kOutputRanges.size()))
        return qs(kOutputRanges[static_cast<std::size_t>(*code - 1)]);
    return code ? QString::number(*code) : QString();
}

QString change(const HistoryEvent& e) {
    if (e.what == HistoryWhat::Identified)
        return rangeText(e.rangeRead);
    if (e.what != HistoryWhat::SetOutputRange)
        return {};
    QString text = rangeText(e.rangeBefore) + QStringLiteral(" → ") + rangeText(e.rangeAsked);
    if (e.rangeRead && e.rangeRead != e.rangeAsked)
        text += QStringLiteral(" (") + rangeText(e.rangeRead) + u')';
    return text;
}

QString who(const HistoryEvent& e) {
    QString text = qs(e.origin.frontEnd);
    if (!e.origin.user.empty())
        text += QStringLiteral(", ") + qs(e.origin.user) +
                (e.origin.host.empty() ? QString() : u'@' + qs(e.origin.host));
    return text;
}

// Sensor text stays plain text: control characters shown as a box, never as line breaks.
QString plain(const std::string& utf8) {
    QString s = qs(utf8);
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control)
            c = QChar(0x25A1);
    return s;
}

} // namespace

void HistoryTableModel::setEvents(std::vector<HistoryEvent> events, int language) {
    beginResetModel();
    language_ = language;
    events_ = std::move(events);
    cells_.assign(events_.size(), {});
    made_.assign(events_.size(), false);
    endResetModel();
}

const std::array<QString, HistoryTableModel::kColumns>& HistoryTableModel::cells(int row) const {
    const auto r = static_cast<std::size_t>(row);
    if (made_[r])
        return cells_[r];
    const HistoryEvent& e = events_[r];
    const auto what = static_cast<std::size_t>(e.what);
    const auto outcome = static_cast<std::size_t>(e.outcome);
    cells_[r] = {
        QDateTime::fromMSecsSinceEpoch(e.timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        plain(e.serial),
        qs(historytext::kWhat[what].in(language_)),
        change(e),
        qs(historytext::kOutcome[outcome].in(language_)),
        plain(who(e).toStdString()),
    };
    made_[r] = true;
    return cells_[r];
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cells_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const auto& row = cells(index.row());
    if (role == Qt::ToolTipRole)
        return plain(event(index.row()).identification);
    return row[static_cast<std::size_t>(index.column())];
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns)
        return {};
    return qs(historytext::kColumns[static_cast<std::size_t>(section)].in(language_));
}

HistoryWindow::HistoryWindow(std::string path, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), proxy_(new QSortFilterProxyModel(this)),
      table_(new QTableView(this)), all_(new QCheckBox(this)), filter_(new QLineEdit(this)),
      export_(new QPushButton(this)), status_(new QLabel(this)) {
    proxy_->setSourceModel(&model_);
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
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        proxy_->setFilterFixedString(text);
        retranslate();
    });
    connect(export_, &QPushButton::clicked, this, [this] { askAndExport(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    retranslate();
}

HistoryWindow::~HistoryWindow() = default;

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
    if (language == language_)
        return;
    language_ = language;
    reload();
}

void HistoryWindow::reload() {
    std::vector<HistoryEvent> events;
    std::string error;
    HistoryQuery query;
    // No sensor connected: every sensor's, as there is no other to show.
    if (!all_->isChecked())
        query.serial = serial_;
    const bool read = readHistory(
        path_, query,
        [&](HistoryEvent& e) {
            events.push_back(std::move(e));
            return true;
        },
        error);
    model_.setEvents(std::move(events), language_);
    retranslate();
    if (!read)
        status_->setText(qs(historytext::kCannotRead.in(language_)) + qs(error));
    table_->resizeColumnsToContents();
    if (proxy_->rowCount() > 0)
        table_->scrollToBottom();
}

void HistoryWindow::retranslate() {
    const auto t = [this](const LanguageText& text) { return qs(text.in(language_)); };
    setWindowTitle(t(historytext::kTitle));
    all_->setText(t(historytext::kAllSensors));
    findChild<QLabel*>(QStringLiteral("filterLabel"))->setText(t(historytext::kFilter));
    export_->setText(t(historytext::kExport));
    findChild<QPushButton*>(QStringLiteral("close"))->setText(t(historytext::kClose));
    status_->setText(QStringLiteral("%1 %2").arg(proxy_->rowCount()).arg(t(historytext::kEvents)));
}

bool HistoryWindow::exportCsv(const QString& path, QString& error) const {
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(out.data(), static_cast<qint64>(out.size())) !=
            static_cast<qint64>(out.size()) ||
        !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void HistoryWindow::askAndExport() {
    const QString path = QFileDialog::getSaveFileName(
        this, qs(historytext::kExport.in(language_)),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        qs(historytext::kCsvFiles.in(language_)));
    if (path.isEmpty())
        return;
    QString error;
    if (!exportCsv(path, error))
        QMessageBox::warning(this, windowTitle(),
                             qs(historytext::kCannotWrite.in(language_)) + error);
}

} // namespace rozovuv
