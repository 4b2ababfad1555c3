#pragma once

// The tool showing itself: connects to the sensor as an operator would (a press of Connect once a
// tick has opened the adapter), lets the readings run, takes pictures of the window and closes it.
// Used for the demo without a display, and by the documentation's screenshot tool.

#include <QString>
#include <QStringList>
#include <functional>

namespace rozovuv {

class TForm1;

struct ShowcaseResult {
    bool ok = false;
    QStringList files;
    QString error;

    // A picture written into `file`, or not.
    void took(const QString& file, bool saved);
    // The files on standard output, one a line, and what failed on standard error after
    // `program`'s name; 0, or 1 when something failed.
    int report(const char* program) const;
};

struct ShowcasePlan {
    // Takes the pictures into `result` (its files, and ok false if one could not be written).
    std::function<void(TForm1& form, ShowcaseResult& result)> capture;
    // How long the readings run after the identification before the pictures are taken.
    int liveMs = 3000;
    // Give up when the sensor has not been identified by then.
    int waitMs = 20000;
};

// Starts at once and returns; `done` runs once the window has closed.
void runShowcase(TForm1& form, const ShowcasePlan& plan,
                 std::function<void(const ShowcaseResult&)> done);

// Grabs the window with `page` as the current page; the expert page is shown for it if needed.
bool savePage(TForm1& form, const QString& pageName, const QString& file);

// Lets the windows repaint with what the last ticks wrote.
void settleWindows();

// File base names of the pages, in tab order.
QStringList pageNames();

} // namespace rozovuv
