#pragma once

// Diagnostics of the link: one line per exchange and per opening and closing, off unless the
// category is enabled (QT_LOGGING_RULES="rozovuv.link.debug=true", or --log-file).

#include <QLoggingCategory>

namespace rozovuv {
Q_DECLARE_LOGGING_CATEGORY(lcLink)
} // namespace rozovuv
