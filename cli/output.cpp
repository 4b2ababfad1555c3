#include "cli/output.h"

#include "cli/output_platform.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace rozovuv::cli {

namespace {

namespace fs = std::filesystem;

// The program's strings are UTF-8, on Windows too: the path they spell, in any separators.
fs::path pathOf(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

} // namespace

std::unique_ptr<DataOutput> DataOutput::open(const std::string& path, std::string& error,
                                             Mode mode) {
    if (path.empty() || path == "-")
        return std::unique_ptr<DataOutput>(new DataOutput(stdout, false, "standard output"));
    const fs::path target = pathOf(path);
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    const bool exists = fs::exists(status);
    if (fs::is_directory(status)) {
        error = path + ": " + std::strerror(EISDIR);
        return nullptr;
    }
    if (mode == Mode::Append) {
        // Checked now, opened at the first record: a run that fails first leaves the file alone.
        if (!mayWrite(target, exists)) {
            error = path + ": " + std::strerror(errno);
            return nullptr;
        }
        std::unique_ptr<DataOutput> out(new DataOutput(nullptr, true, path));
        out->path_ = target;
        out->mode_ = Mode::Append;
        out->named_ = true;
        out->startsEmpty_ = !exists || fs::file_size(target, ec) == 0;
        return out;
    }
    if (exists && !fs::is_regular_file(status)) {
        // A device or a FIFO (/dev/null, a pipe to another program) is written where it is, as
        // the shell's ">" does: the file renamed onto its name would take its place (run as root,
        // /dev/null's). There is no old content to keep.
        std::unique_ptr<DataOutput> out(new DataOutput(nullptr, true, path));
        out->path_ = target;
        out->named_ = true;
        return out;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path stem = ".";
    stem += target.filename();
    fs::path temporary;
    std::FILE* file = createTemporary(folder, stem, target, temporary);
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<DataOutput> out(new DataOutput(file, true, path));
    out->path_ = target;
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
    std::error_code ec;
    if (!named_)
        std::filesystem::remove(temporary_, ec);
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
    file_ = openFile(path_, "ab");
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
        std::filesystem::rename(temporary_, path_, ec);
    if (closeError != 0 || ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        named_ = true; // nothing left to remove
        return failed(closeError != 0 ? closeError : ec.value());
    }
    named_ = true;
    file_ = openFile(path_, "ab");
    return file_ != nullptr ? Result::Ok : failed(errno);
}

namespace {

// Absolute, links of the folders that exist followed, "." and ".." gone: two spellings of a file
// that is not there yet come out the same.
std::filesystem::path normalPath(const std::filesystem::path& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return path.lexically_normal();
    const auto canonical = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

bool isFile(const std::string& path) {
    return !path.empty() && path != "-";
}

} // namespace

bool sameFile(const std::string& a, const std::string& b) {
    const fs::path pa = pathOf(a), pb = pathOf(b);
    // Windows' stat gives every file the inode 0: the platform's own file identity decides.
    if (const auto same = sameExistingFile(pa, pb))
        return *same;
    return normalPath(pa) == normalPath(pb);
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
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Not "," + jsonObject(...): GCC 12 warns falsely (-Wrestrict) about a short literal
            // added in front of a temporary string at -O2 and above.
            if (i > 0)
                out += ',';
            out += jsonObject(records[i]);
        }
        return out + "]\n";
    }
    case Format::Text:
        return text;
    }
    return text;
}

} // namespace rozovuv::cli
