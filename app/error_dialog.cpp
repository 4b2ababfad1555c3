/*
 * Creates a critical message box, sets plain text before the message goes in, and returns it
 * unshown.
 */
#include "app/error_dialog.h"

namespace rozovuv {

std::unique_ptr<QMessageBox> exceptionDialog(const QString& title, const QString& message) {
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::Critical, title, QString(), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    return box;
}

} // namespace rozovuv
