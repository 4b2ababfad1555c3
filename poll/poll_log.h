#pragma once

// Diagnostics of the poll engine: state changes, requests, the link starting and stopping; off
// unless "rozovuv.poll.debug" is enabled.

#include <QLoggingCategory>

namespace rozovuv {
Q_DECLARE_LOGGING_CATEGORY(lcPoll)
} // namespace rozovuv
