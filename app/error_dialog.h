#pragma once

// The application's exception dialog. Its text is shown as plain text: it may hold a path or a
// system message, and a label would render anything that looks like markup (pictures, links).

#include <QMessageBox>
#include <QString>
#include <memory>

namespace rozovuv {

std::unique_ptr<QMessageBox> exceptionDialog(const QString& title, const QString& message);

} // namespace rozovuv
