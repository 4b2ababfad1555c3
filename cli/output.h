#pragma once

// Where the data goes: standard output or the --output file, written and flushed record by
// record, so a crash loses at most the record being written and a reader at the other end of a
// pipe sees every row as it comes.

#include "cli/format.h"
#include "cli/options.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace rozovuv::cli {

class DataOutput {
public:
    enum class Result { Ok, Closed, Failed };

    // Standard output, or `path` created (truncated) for writing. Nothing and `error` set when
    // the file cannot be created.
    static std::unique_ptr<DataOutput> open(const std::string& path, std::string& error);
    ~DataOutput();
    DataOutput(const DataOutput&) = delete;
    DataOutput& operator=(const DataOutput&) = delete;

    // All of `text`, then flushed. Closed: the reader of a pipe has gone (EPIPE); Failed: any
    // other error, described by error().
    Result write(std::string_view text);
    bool isTerminal() const;
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    DataOutput(std::FILE* file, bool owned, std::string name);

    std::FILE* file_;
    bool owned_;
    std::string name_;
    std::string error_;
};

// Text on a terminal, CSV everywhere else, unless --format said.
Format effectiveFormat(const Options& options, bool outputIsTerminal);

// Read rows in one format: CSV and text put a header line before the first row; JSON is one
// object a line (JSON Lines).
class RowWriter {
public:
    RowWriter(DataOutput& output, Format format) : output_(output), format_(format) {}
    DataOutput::Result write(const Row& row);
    long rows() const { return rows_; }

private:
    DataOutput& output_;
    Format format_;
    long rows_ = 0;
};

// A whole document for one record (identify) or a list of them (scan): CSV with a header line,
// JSON as one object or as an array, text as `text`.
std::string document(Format format, const Record& record, const std::string& text);
std::string document(Format format, const std::vector<Record>& records, const std::string& text);

} // namespace rozovuv::cli
