#include "cli/output.h"

#include "cli/output_platform.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace rozovuv::cli {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::unique_ptr<DataOutput> DataOutput::open(const std::string& path, std::string& error,
                                             Mode mode) {
    if (path.empty() || path == "-")
        return std::unique_ptr<DataOutput>(new DataOutput(stdout, false, "standard output"));
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = path + ": " + std::strerror(EISDIR);
        return nullptr;
    }
    if (mode == Mode::Append) {
        // Checked now, opened at the first record: a run that fails first leaves the file alone.
        const bool writable = exists ? ::access(path.c_str(), W_OK) == 0
                                     : ::access(folderOf(path).c_str(), W_OK | X_OK) == 0;
        if (!writable) {
            error = path + ": " + std::strerror(errno);
            return nullptr;
        }
        std::unique_ptr<DataOutput> out(new DataOutput(nullptr, true, path));
        out->mode_ = Mode::Append;
        out->named_ = true;
        out->startsEmpty_ = !exists || st.st_size == 0;
        return out;
    }
    std::string temporary = folderOf(path) + "/." + baseName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    giveModeOf(fd, path);
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return nullptr;
    }
    std::unique_ptr<DataOutput> out(new DataOutput(file, true, path));
    out->temporary_ = std::move(temporary);
    out->named_ = false;
    return out;
}

DataOutput::DataOutput(std::FILE* file, bool owned, std::string name)
    : file_(file), owned_(owned), name_(std::move(name)) {}

DataOutput::~DataOutput() {
    if (file_ == nullptr)
        return;
    if (!owned_) {
        std::fflush(file_);
        return;
    }
    std::fclose(file_);
    // Never named: the run failed before its first record, the old file stays as it was.
    if (!named_)
        ::unlink(temporary_.c_str());
}

DataOutput::Result DataOutput::failed(int e) {
    if (file_ != nullptr)
        std::clearerr(file_);
    if (e == EPIPE)
        return Result::Closed;
    error_ = name_ + ": " + (e != 0 ? std::strerror(e) : "write failed");
    return Result::Failed;
}

DataOutput::Result DataOutput::start() {
    if (file_ != nullptr)
        return Result::Ok;
    file_ = std::fopen(name_.c_str(), "ab");
    return file_ != nullptr ? Result::Ok : failed(errno);
}

DataOutput::Result DataOutput::write(std::string_view text) {
    errno = 0;
    if (const Result r = start(); r != Result::Ok)
        return r;
    const bool ok =
        std::fwrite(text.data(), 1, text.size(), file_) == text.size() && std::fflush(file_) == 0;
    if (!ok)
        return failed(errno);
    return named_ ? Result::Ok : commit();
}

DataOutput::Result DataOutput::commit() {
    if (named_)
        return Result::Ok;
    // Closed for the rename and opened again under the name: a file that is open cannot be
    // renamed everywhere.
    const int closeError = std::fclose(file_) == 0 ? 0 : errno;
    file_ = nullptr;
    std::error_code ec;
    if (closeError == 0)
        std::filesystem::rename(temporary_, name_, ec);
    if (closeError != 0 || ec) {
        ::unlink(temporary_.c_str());
        named_ = true; // nothing left to remove
        return failed(closeError != 0 ? closeError : ec.value());
    }
    named_ = true;
    file_ = std::fopen(name_.c_str(), "ab");
    return file_ != nullptr ? Result::Ok : failed(errno);
}

namespace {

// Absolute, links of the folders that exist followed, "." and ".." gone: two spellings of a file
// that is not there yet come out the same.
std::filesystem::path normalPath(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return std::filesystem::path(path).lexically_normal();
    const auto canonical = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

bool isFile(const std::string& path) {
    return !path.empty() && path != "-";
}

} // namespace

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ea, eb;
    if (std::filesystem::exists(a, ea) && std::filesystem::exists(b, eb)) {
        std::error_code ec;
        const bool same = std::filesystem::equivalent(a, b, ec);
        // libstdc++ does not compare two devices or FIFOs (not_supported): /dev/null and
        // /dev/./null are still one, and their paths say so.
        if (!ec)
            return same;
    }
    return normalPath(a) == normalPath(b);
}

std::string filesNamedTwice(const Options& options) {
    struct Named {
        std::string_view option;
        const std::string& path;
    };
    const std::array<Named, 3> files{{{"--output", options.output},
                                      {"--log-file", options.logFile},
                                      {"--record", options.recordFile}}};
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (isFile(files[i].path) && isFile(files[j].path) &&
                sameFile(files[i].path, files[j].path))
                return std::string(files[i].option) + " and " + std::string(files[j].option) +
                       " name the same file (" + files[j].path + ")";
    return {};
}

bool DataOutput::isTerminal() const {
    return !owned_ && ::isatty(::fileno(file_)) == 1;
}

Format effectiveFormat(const Options& options, bool outputIsTerminal) {
    if (options.format)
        return *options.format;
    return outputIsTerminal ? Format::Text : Format::Csv;
}

DataOutput::Result RowWriter::write(const Row& row) {
    std::string text;
    const bool header = header_ && rows_ == 0 && output_.startsEmpty();
    switch (format_) {
    case Format::Csv:
        if (header)
            text = csvRowHeader();
        text += csvRow(row);
        break;
    case Format::Json:
        text = jsonRow(row) + '\n';
        break;
    case Format::Text:
        if (header)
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
