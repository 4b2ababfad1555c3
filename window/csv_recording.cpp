#include "window/csv_recording.h"

#include <chrono>

namespace rozovuv {

std::unique_ptr<CsvRecording> CsvRecording::open(const QString& path, FileFailure& failure) {
    std::unique_ptr<CsvRecording> r(new CsvRecording(path));
    if (!r->file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        failure = {path, r->file_.errorString()};
        return nullptr;
    }
    if (!r->writeWhole(csvHeader(rowRecord(Row{})))) {
        failure = r->error_;
        return nullptr;
    }
    return r;
}

void CsvRecording::valuesRead(const ValuesReading& v) {
    cycle_.valuesRead(v, std::chrono::system_clock::now());
}

bool CsvRecording::errorsRead(const ErrorsReading& r) {
    const auto row = cycle_.errorsRead(r);
    if (!row)
        return true;
    if (!writeWhole(csvLine(rowRecord(*row))))
        return false;
    ++rows_;
    return true;
}

// One write call for the whole line on an unbuffered file: the line reaches the system at once
// or not at all as far as this process is concerned.
bool CsvRecording::writeWhole(const std::string& text) {
    const auto n = static_cast<qint64>(text.size());
    if (file_.write(text.data(), n) != n) {
        error_ = {path_, file_.errorString()};
        return false;
    }
    return true;
}

} // namespace rozovuv
