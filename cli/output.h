#pragma once

// Where the data goes: standard output or the --output file, written and flushed record by
// record, so a crash loses at most the record being written and a reader at the other end of a
// pipe sees every row as it comes. A file is written beside its name first and takes the name
// once its first record is complete, so a run that fails before that leaves the file as it was.

#include "cli/format.h"
#include "cli/options.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace rozovuv::cli {

class DataOutput {
public:
    enum class Result { Ok, Closed, Failed };

    enum class Mode { Replace, Append };

    // Standard output for an empty `path` or "-". A file: Replace writes a temporary file in the
    // same folder, renamed over `path` after the first record or at commit(); Append opens `path`
    // at the first record. Nothing and `error` set when the file cannot be written.
    static std::unique_ptr<DataOutput> open(const std::string& path, std::string& error,
                                            Mode mode = Mode::Replace);
    ~DataOutput();
    DataOutput(const DataOutput&) = delete;
    DataOutput& operator=(const DataOutput&) = delete;

    // All of `text`, then flushed. Closed: the reader of a pipe has gone (EPIPE); Failed: any
    // other error, described by error().
    Result write(std::string_view text);
    // The run ended well: a file that got no record yet takes its name now (empty).
    Result commit();
    // Whether the destination held nothing before this run (a header goes only into such a one).
    bool startsEmpty() const { return startsEmpty_; }
    bool isTerminal() const;
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    DataOutput(std::FILE* file, bool owned, std::string name);
    Result start();
    Result failed(int error);

    std::FILE* file_;
    bool owned_;
    std::string name_;
    std::string error_;
    Mode mode_ = Mode::Replace;
    std::filesystem::path path_;      // the file's, as the file system spells `name_`
    std::filesystem::path temporary_; // Replace: the file written until it takes the name
    bool named_ = true;               // the data is under its name (always for standard output)
    bool startsEmpty_ = true;
};

// Whether two paths name one file: by any link or spelling when both exist; otherwise whether
// they lead to the same place once made absolute and normal.
bool sameFile(const std::string& a, const std::string& b);

// Two of --output, --log-file and --record naming one file would write each over the other:
// which two, or empty. Standard output ("-" or none) is no file.
std::string filesNamedTwice(const Options& options);

// The rows of a read in one format: CSV and text put a header line before the first row, unless
// told not to or the destination already holds rows; JSON is one object a line (JSON Lines).

// Text on a terminal, CSV everywhere else, unless --format said.
Format effectiveFormat(const Options& options, bool outputIsTerminal);

class RowWriter {
public:
    RowWriter(DataOutput& output, Format format, bool header = true)
        : output_(output), format_(format), header_(header) {}
    DataOutput::Result write(const Row& row);
    long rows() const { return rows_; }

private:
    DataOutput& output_;
    Format format_;
    bool header_;
    long rows_ = 0;
};

// A whole document for one record (identify) or a list of them (scan): CSV with a header line,
// JSON as one object or as an array, text as `text`.
std::string document(Format format, const Record& record, const std::string& text);
std::string document(Format format, const std::vector<Record>& records, const std::string& text);

} // namespace rozovuv::cli
