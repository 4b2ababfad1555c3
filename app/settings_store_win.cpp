// The settings file on Windows: a new file written beside the old one, flushed, and moved over it
// with MoveFileEx (replace, write through), so a crash leaves the old file or the new one. A
// read-only file is kept as it is and the save reported as failed.

#include "app/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>
#include <windows.h>

namespace rozovuv {

namespace {

using settings_file::Fault;
using settings_file::Problem;

// The Win32 errors a settings file meets, as the errno values the messages know.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return EIO;
    }
}

int lastErrno() {
    return errnoOf(::GetLastError());
}

std::wstring native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

struct HandleCloser {
    void operator()(HANDLE h) const {
        // unique_ptr skips only null, and INVALID_HANDLE_VALUE is not null.
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle openFile(const QString& path, DWORD access, DWORD disposition) {
    const HANDLE h = ::CreateFileW(native(path).c_str(), access,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool writeAll(HANDLE h, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD n = 0;
        // WriteFile may take only part of the bytes, hence the loop; a successful write of 0 bytes
        // counts as a failure, or the loop would not end.
        if (!::WriteFile(h, data, static_cast<DWORD>(left), &n, nullptr) || n == 0)
            return false;
        data += n;
        left -= n;
    }
    // Flushed before the caller moves or cuts the file, so that the new name or length does not
    // reach the disk ahead of the bytes.
    return ::FlushFileBuffers(h) != 0;
}

struct OldFile {
    bool exists = false;
    bool readOnly = false;
    QByteArray bytes;
};

// What is at `path`: nothing, a file read whole, or why it is neither.
std::variant<OldFile, Fault> readExisting(const QString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(native(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        // A missing file or folder is no fault: a load then uses the defaults and a save makes a
        // new file.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return OldFile{};
        return Fault{Problem::NotReadable, path, errnoOf(error)};
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return Fault{Problem::NotRegular, path};
    // The high half is widened before the shift, which would otherwise be by the full width of a
    // DWORD. High 1 and low 5 give 4294967301; the low half alone would pass as 5 bytes.
    const auto size = (static_cast<qint64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (size > kMaxSettingsFileBytes)
        return Fault{Problem::TooLarge, path};
    const Handle h = openFile(path, GENERIC_READ, OPEN_EXISTING);
    if (!h)
        return Fault{Problem::NotReadable, path, lastErrno()};
    if (::GetFileType(h.get()) != FILE_TYPE_DISK)
        return Fault{Problem::NotRegular, path};
    OldFile old{true, (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0, {}};
    // One byte more than expected, so that a file at the limit that has grown since shows as too
    // large. For 10 bytes the buffer holds 11: after 10 are read, the next read asks for 1, gets 0
    // and ends the loop.
    old.bytes.resize(static_cast<qsizetype>(size) + 1);
    DWORD n = 0;
    qsizetype total = 0;
    while (total < old.bytes.size()) {
        if (!::ReadFile(h.get(), old.bytes.data() + total,
                        static_cast<DWORD>(old.bytes.size() - total), &n, nullptr))
            return Fault{Problem::NotReadable, path, lastErrno()};
        if (n == 0)
            break;
        total += n;
    }
    if (total > kMaxSettingsFileBytes)
        return Fault{Problem::TooLarge, path};
    old.bytes.truncate(total);
    return old;
}

// Works by path and keeps no handle between steps. readOld must run before writeNew: old_ decides
// whether writing in place is possible and holds the bytes to put back. hook_ is a reference, so
// the caller's hook must outlive the Saver.
class Saver final : public settings_file::FileSave {
public:
    Saver(QString path, const IniSettingsStore::SaveHook& hook)
        : path_(QFileInfo(path).absoluteFilePath()), folder_(QFileInfo(path_).absolutePath()),
          hook_(hook) {}

    std::optional<Fault> openFolder() override {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(native(folder_)), ec);
        if (ec)
            return Fault{Problem::CannotCreateFolder, folder_, EACCES};
        return std::nullopt;
    }
    std::optional<Fault> readOld() override {
        const auto old = readExisting(path_);
        if (const auto* f = std::get_if<Fault>(&old))
            return *f;
        old_ = std::get<OldFile>(old);
        if (old_.readOnly)
            return Fault{Problem::NotWritable, path_, EACCES};
        // Only a probe, closed again at once: moving a new file over this one does not open it for
        // writing, so a file this user may not write has to be caught here.
        if (old_.exists && !openFile(path_, GENERIC_WRITE, OPEN_EXISTING))
            return Fault{Problem::NotWritable, path_, lastErrno()};
        return std::nullopt;
    }
    bool oldExists() const override { return old_.exists; }
    const QByteArray& oldBytes() const override { return old_.bytes; }
    QString filePath() const override { return path_; }

    std::optional<Fault> writeNew(const QByteArray& text) override {
        QString temporary;
        Handle fresh;
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < 32 && !fresh; ++attempt) {
            temporary =
                path_ + u'.' + QString::number(QRandomGenerator::system()->generate64(), 36);
            const HANDLE h = ::CreateFileW(native(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            error = ::GetLastError();
            fresh = Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
            if (!fresh && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                break;
        }
        if (!fresh) {
            // The folder may refuse new files while the old file, which readOld could open for
            // writing, still takes new bytes. Without an old file there is nothing to write over.
            if (error == ERROR_ACCESS_DENIED && old_.exists)
                return writeInPlace(text);
            return Fault{Problem::FolderNotWritable, folder_, errnoOf(error)};
        }
        step(IniSettingsStore::SaveStep::TemporaryCreated, temporary);
        const auto discard = [&] { ::DeleteFileW(native(temporary).c_str()); };
        const bool written = writeAll(fresh.get(), text);
        // Read before reset and discard can overwrite it; it means something only when written is
        // false.
        const int writeError = lastErrno();
        // Closed first, because the file was created with share mode 0 and an open handle would
        // make the delete or the move fail.
        fresh.reset();
        if (!written) {
            discard();
            return Fault{Problem::WriteFailed, path_, writeError};
        }
        step(IniSettingsStore::SaveStep::TemporaryWritten, temporary);
        if (!::MoveFileExW(native(temporary).c_str(), native(path_).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const int moveError = lastErrno();
            discard();
            return Fault{Problem::ReplaceFailed, path_, moveError};
        }
        return std::nullopt;
    }

private:
    void step(IniSettingsStore::SaveStep s, const QString& temporary = {}) const {
        if (hook_)
            hook_(s, temporary);
    }

    // Not in one step: a crash half-way leaves a damaged file. A failed write puts the old bytes
    // back as far as it can.
    std::optional<Fault> writeInPlace(const QByteArray& text) {
        const Handle h = openFile(path_, GENERIC_WRITE, OPEN_EXISTING);
        if (!h)
            return Fault{Problem::NotWritable, path_, lastErrno()};
        // The new bytes over the old ones from the start, then the file cut to their length.
        const auto rewrite = [&](const QByteArray& bytes, bool report) {
            // Back to the start each time: the second rewrite would otherwise go on where the
            // first stopped.
            LARGE_INTEGER zero{};
            if (!::SetFilePointerEx(h.get(), zero, nullptr, FILE_BEGIN) ||
                !writeAll(h.get(), bytes))
                return false;
            if (report)
                step(IniSettingsStore::SaveStep::InPlaceWritten);
            // The file pointer now stands after the last new byte, and SetEndOfFile cuts there.
            // With 100 old bytes and 60 new ones, bytes 60 to 99 are still the old text until this
            // call.
            if (!::SetEndOfFile(h.get()) || !::FlushFileBuffers(h.get()))
                return false;
            if (report)
                step(IniSettingsStore::SaveStep::InPlaceCut);
            return true;
        };
        if (rewrite(text, true))
            return std::nullopt;
        // Kept before the restore below can overwrite it, so the fault carries the first cause.
        const int first = lastErrno();
        // The hook hears only of the new text's steps, and the result is not used: the save has
        // failed either way.
        rewrite(old_.bytes, false);
        return Fault{Problem::InPlaceFailed, path_, first};
    }

    // Declared before folder_, which the constructor computes from it; members are initialized in
    // the order of their declaration.
    QString path_;
    QString folder_;
    const IniSettingsStore::SaveHook& hook_;
    OldFile old_;
};

} // namespace

namespace settings_file {

// An empty file gives an optional holding no bytes, a missing one an empty optional; load parses
// the first and uses the defaults for the second.
std::variant<std::optional<QByteArray>, Fault> readFile(const QString& settingsPath) {
    auto old = readExisting(settingsPath);
    if (const auto* f = std::get_if<Fault>(&old))
        return *f;
    auto& file = std::get<OldFile>(old);
    if (!file.exists)
        return std::nullopt;
    return std::optional(std::move(file.bytes));
}

// Touches no file yet and returns no fault; those come from the Saver's steps.
std::variant<std::unique_ptr<FileSave>, Fault> beginSave(const QString& settingsPath,
                                                         const IniSettingsStore::SaveHook& hook) {
    return std::make_unique<Saver>(settingsPath, hook);
}

} // namespace settings_file

} // namespace rozovuv
