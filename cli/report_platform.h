#pragma once

// The Qt Gui platform the report draws on: one that needs no display, so the command-line program
// makes a report on a server, over ssh or in a service as it runs every other command.

namespace rozovuv::cli {

// The QT_QPA_PLATFORM value for the report's run.
const char* reportPlatform();

} // namespace rozovuv::cli
