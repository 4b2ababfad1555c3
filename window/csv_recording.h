#pragma once

// A recording from the window: every refresh cycle's reading as one row of CSV, in the format the
// command-line program's read writes (the core's row and formatter), the header line first. Each
// row goes to the file whole and is flushed at once, so a recording ended by closing the window or
// by a signal, or cut by a crash, holds only whole rows. A link that stops and starts again (a
// replug) leaves the file open: rows resume, and the time column shows the gap.

#include "poll/poll_events.h"
#include "poll/reading_format.h"
#include "session/file_failure.h"

#include <QFile>
#include <QString>
#include <memory>

namespace rozovuv {

class CsvRecording {
public:
    // `path` created (or emptied) and the header written; nothing and `error` set when that fails.
    static std::unique_ptr<CsvRecording> open(const QString& path, FileFailure& failure);

    const QString& path() const { return path_; }
    long rows() const { return rows_; }
    const FileFailure& error() const { return error_; }

    void adapterState(const AdapterReport&) {}
    void idle() { cycle_.reset(); }
    void identified(const Identification&) {}
    void valuesRead(const ValuesReading& v);
    void inputsRead(const InputsReading& r) { cycle_.inputsRead(r); }
    void supplyRead(const SupplyReading& r) { cycle_.supplyRead(r); }
    // Ends the cycle and writes its row; false when the file could not take it.
    bool errorsRead(const ErrorsReading& r);
    void linkStopped(LinkStop) { cycle_.reset(); }

private:
    explicit CsvRecording(const QString& path) : path_(path), file_(path) {}
    bool writeWhole(const std::string& text);

    QString path_;
    QFile file_;
    FileFailure error_;
    CycleRows cycle_;
    long rows_ = 0;
};

} // namespace rozovuv
