#pragma once

// The tool showing itself: connects to the sensor as an operator would (a press of Connect once a
// tick has opened the adapter), lets the readings run, saves pictures of the window and closes it.
// Used for the demo without a display and for the screenshots of the documentation.

#include <QString>
#include <QStringList>
#include <functional>

namespace rozovuv {

class TForm1;

struct ShowcasePlan {
    // One picture of the user page with live readings.
    QString screenshot;
    // One picture per page, named after the page, into this folder.
    QString pagesDir;
    // How long the readings run after the identification before the pictures are taken.
    int liveMs = 3000;
    // How long the trend collects readings after the page pictures, before its own pictures.
    int trendMs = 20000;
    // Give up when the sensor has not been identified by then.
    int waitMs = 20000;
};

struct ShowcaseResult {
    bool ok = false;
    QStringList files;
    QString error;
};

// Starts at once and returns; `done` runs once the window has closed.
void runShowcase(TForm1& form, const ShowcasePlan& plan,
                 std::function<void(const ShowcaseResult&)> done);

// Grabs the window with `page` as the current page; the expert page is shown for it if needed.
bool savePage(TForm1& form, const QString& pageName, const QString& file);

// File base names of the pages, in tab order.
QStringList pageNames();

} // namespace rozovuv
