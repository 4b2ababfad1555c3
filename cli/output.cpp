#include "cli/output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace rozovuv::cli {

std::unique_ptr<DataOutput> DataOutput::open(const std::string& path, std::string& error) {
    if (path.empty())
        return std::unique_ptr<DataOutput>(new DataOutput(stdout, false, "standard output"));
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<DataOutput>(new DataOutput(file, true, path));
}

DataOutput::DataOutput(std::FILE* file, bool owned, std::string name)
    : file_(file), owned_(owned), name_(std::move(name)) {}

DataOutput::~DataOutput() {
    if (owned_)
        std::fclose(file_);
    else
        std::fflush(file_);
}

DataOutput::Result DataOutput::write(std::string_view text) {
    errno = 0;
    const bool ok =
        std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0;
    if (ok)
        return Result::Ok;
    const int e = errno;
    std::clearerr(file_);
    if (e == EPIPE)
        return Result::Closed;
    error_ = name_ + ": " + (e != 0 ? std::strerror(e) : "write failed");
    return Result::Failed;
}

bool DataOutput::isTerminal() const {
    return ::isatty(::fileno(file_)) == 1;
}

Format effectiveFormat(const Options& options, bool outputIsTerminal) {
    if (options.format)
        return *options.format;
    return outputIsTerminal ? Format::Text : Format::Csv;
}

DataOutput::Result RowWriter::write(const Row& row) {
    std::string text;
    const Record record = rowRecord(row);
    switch (format_) {
    case Format::Csv:
        if (rows_ == 0)
            text = csvHeader(record);
        text += csvLine(record);
        break;
    case Format::Json:
        text = jsonObject(record) + '\n';
        break;
    case Format::Text:
        if (rows_ == 0)
            text = textRowHeader();
        text += textRow(row);
        break;
    }
    const auto result = output_.write(text);
    if (result == DataOutput::Result::Ok)
        ++rows_;
    return result;
}

std::string document(Format format, const Record& record, const std::string& text) {
    switch (format) {
    case Format::Csv:
        return csvHeader(record) + csvLine(record);
    case Format::Json:
        return jsonObject(record) + '\n';
    case Format::Text:
        return text;
    }
    return text;
}

std::string document(Format format, const std::vector<Record>& records, const std::string& text) {
    switch (format) {
    case Format::Csv: {
        if (records.empty())
            return {};
        std::string out = csvHeader(records.front());
        for (const Record& r : records)
            out += csvLine(r);
        return out;
    }
    case Format::Json: {
        std::string out = "[";
        for (std::size_t i = 0; i < records.size(); ++i)
            out += (i > 0 ? "," : "") + jsonObject(records[i]);
        return out + "]\n";
    }
    case Format::Text:
        return text;
    }
    return text;
}

} // namespace rozovuv::cli
