#pragma once

// Asks for the service report's technician and remark: a name (filled with the one given last)
// and a few lines of text. Reached by the keyboard alone: the mnemonics, Tab from the name to the
// remark to the buttons (Tab leaves the remark rather than going into it), Enter in the name
// field confirms, Esc cancels.

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

namespace rozovuv {

class ReportDialog final : public QDialog {
public:
    ReportDialog(const QString& technician, int language, QWidget* parent = nullptr);

    QString technician() const;
    QString remark() const;
    QLineEdit* technicianField() const { return technician_; }
    QPlainTextEdit* remarkField() const { return remark_; }

private:
    QLineEdit* technician_;
    QPlainTextEdit* remark_;
};

} // namespace rozovuv
