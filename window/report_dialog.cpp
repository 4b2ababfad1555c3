/*
 * Builds a small form of two labelled fields above an OK and a Cancel button, with its words
 * picked by the language number. The buttons end the dialog through QDialog's accept and reject;
 * nothing is checked or stored on the way. The caller reads the fields afterwards through the
 * getters, which work on the live widgets, so the dialog must still exist then.
 */
#include "window/report_dialog.h"

#include "window/history_texts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rozovuv {

namespace {

// The view need not end in a zero byte, so its length goes along with the pointer.
QString say(const LanguageText& t, int language) {
    const std::string_view s = t.in(language);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

ReportDialog::ReportDialog(const QString& technician, int language, QWidget* parent)
    : QDialog(parent), technician_(new QLineEdit(this)), remark_(new QPlainTextEdit(this)) {
    setWindowTitle(say(historytext::kReportTitle, language));
    technician_->setObjectName(QStringLiteral("technician"));
    technician_->setText(technician);
    technician_->selectAll();
    technician_->setMaxLength(200);
    remark_->setObjectName(QStringLiteral("remark"));
    remark_->setTabChangesFocus(true);
    remark_->setMinimumSize(360, 90);

    auto* form = new QFormLayout;
    auto* nameLabel = new QLabel(say(historytext::kTechnician, language), this);
    // The buddy is the widget that an & mnemonic in the label's text moves the focus to.
    nameLabel->setBuddy(technician_);
    auto* remarkLabel = new QLabel(say(historytext::kRemark, language), this);
    remarkLabel->setBuddy(remark_);
    form->addRow(nameLabel, technician_);
    form->addRow(remarkLabel, remark_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Qt's own button words come from translations the tool does not ship: set in both languages.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)
        ->setText(language == 1 ? QStringLiteral("Cancel") : QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Each call puts its second widget right after its first, so the calls follow the order of the
    // chain.
    setTabOrder(technician_, remark_);
    setTabOrder(remark_, buttons->button(QDialogButtonBox::Ok));
    setTabOrder(buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
    technician_->setFocus();
}

// Trimmed, so a name of blanks only comes back empty.
QString ReportDialog::technician() const {
    return technician_->text().trimmed();
}

QString ReportDialog::remark() const {
    return remark_->toPlainText().trimmed();
}

} // namespace rozovuv
