#pragma once

// The service report as a PDF: A4, the fonts embedded, drawn with Qt Gui's own PDF writer.
// Needs a QGuiApplication (the fonts come from its platform); an offscreen one does.

#include "report/service_report.h"

#include <QString>

class QIODevice;

namespace rozovuv {

// Draws the report onto `device`; false when the writer could not draw.
bool drawServiceReport(const ServiceReport& report, QIODevice& device);

// Into the file `path`, replaced whole or left as it was. False with the system's reason.
bool writeServiceReport(const ServiceReport& report, const QString& path, QString& error);

// "servicereport-<serial>-<date>_<time>.pdf" (the German "servicebericht-" in German): letters,
// digits, '-' and '_' of the serial kept, the rest '_'.
QString reportFileName(const ServiceReport& report);

} // namespace rozovuv
