// The settings file on Linux: the file work is POSIX, relative to a descriptor of the folder.

#include "app/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <variant>

namespace rozovuv {

namespace {

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// ---- Files ----------------------------------------------------------------------------------

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

using settings_file::Fault;
using settings_file::Problem;

Fault fault(Problem problem, const QByteArray& path, int error = 0) {
    return {problem, QFile::decodeName(path), error};
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isPermission(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

QByteArray folderOf(const QByteArray& path) {
    const auto slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The file the settings path names: folder and name in it, symbolic links followed, in the file's
// name and in every folder on the way. A link is followed only when root, the running user or the
// owner of what it points to made it: when root runs the tool on a user's folder, that user cannot
// send the write to a file of root's, neither by linking the file nor by linking a folder above it.
struct Place {
    QByteArray folder;
    QByteArray name;
    QByteArray path() const { return folder == "/" ? "/" + name : folder + '/' + name; }
};

std::deque<QByteArray> components(const QByteArray& path) {
    std::deque<QByteArray> parts;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            parts.push_back(part);
    return parts;
}

std::variant<Place, Fault> resolve(const QString& settingsPath) {
    std::deque<QByteArray> rest =
        components(QFile::encodeName(QDir::cleanPath(QFileInfo(settingsPath).absoluteFilePath())));
    constexpr int kMaxLinks = 8;
    int links = 0;
    QByteArray done; // resolved so far, without links; empty for the root
    while (!rest.empty()) {
        const QByteArray part = rest.front();
        rest.pop_front();
        if (part == "..") {
            done.truncate(std::max<qsizetype>(done.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray next = done + '/' + part;
        struct stat link {};
        // What does not exist yet is made by the save, as named.
        if (::lstat(next.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            done = next;
            continue;
        }
        if (++links > kMaxLinks)
            return fault(Problem::TooManyLinks, QFile::encodeName(settingsPath), ELOOP);
        std::array<char, 4096> buffer{};
        const ssize_t n = ::readlink(next.constData(), buffer.data(), buffer.size());
        if (n <= 0 || std::size_t(n) >= buffer.size())
            return fault(Problem::NotReadable, next, n < 0 ? errno : ENAMETOOLONG);
        struct stat pointed {};
        const bool exists = ::stat(next.constData(), &pointed) == 0;
        const bool trusted = link.st_uid == 0 || link.st_uid == ::geteuid() ||
                             (exists && pointed.st_uid == link.st_uid);
        if (!trusted)
            return fault(Problem::UntrustedLink, next);
        const QByteArray target(buffer.data(), n);
        if (target.startsWith('/'))
            done.clear();
        std::deque<QByteArray> targetParts = components(target);
        rest.insert(rest.begin(), targetParts.begin(), targetParts.end());
    }
    if (done.isEmpty())
        return fault(Problem::NotRegular, "/");
    const auto slash = done.lastIndexOf('/');
    return Place{folderOf(done), done.mid(slash + 1)};
}

// Up to `limit` + 1 bytes, so that a file beyond the limit shows as such.
std::optional<QByteArray> readUpTo(int fd, qint64 limit, int& error) {
    QByteArray bytes;
    std::array<char, 65536> chunk{};
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(chunk.data(), n);
    }
    return bytes;
}

bool writeAll(int fd, const QByteArray& bytes, int& error, off_t at = -1) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto left = std::size_t(bytes.size() - done);
        const ssize_t n = at < 0 ? ::write(fd, bytes.constData() + done, left)
                                 : ::pwrite(fd, bytes.constData() + done, left, at + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// Only regular files are opened at all: opening a FIFO blocks, and opening a tty raises its RTS
// and DTR lines.
std::variant<QByteArray, Fault> readSettingsFile(const Place& place) {
    const QByteArray path = place.path();
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return fault(Problem::NotReadable, path, errno);
    if (!S_ISREG(st.st_mode))
        return fault(Problem::NotRegular, path);
    if (st.st_size > kMaxSettingsFileBytes)
        return fault(Problem::TooLarge, path);
    const Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0)
        return fault(Problem::NotReadable, path, errno);
    if (!S_ISREG(opened.st_mode))
        return fault(Problem::NotRegular, path);
    int error = 0;
    auto bytes = readUpTo(fd.get(), kMaxSettingsFileBytes, error);
    if (!bytes)
        return fault(Problem::NotReadable, path, error);
    if (bytes->size() > kMaxSettingsFileBytes)
        return fault(Problem::TooLarge, path);
    return *std::move(bytes);
}

// The steps of a save inside the folder, through descriptors: nothing is reopened by name, so a
// name swapped for a symbolic link between two steps redirects nothing.
class Saver final : public settings_file::FileSave {
public:
    Saver(Place place, const IniSettingsStore::SaveHook& hook)
        : place_(std::move(place)), hook_(hook) {}

    std::optional<Fault> openFolder() override {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(place_.folder.toStdString()), ec);
        if (ec)
            return fault(Problem::CannotCreateFolder, place_.folder, ec.value());
        folder_ = Fd(::open(place_.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder_)
            return fault(Problem::CannotOpenFolder, place_.folder, errno);
        return std::nullopt;
    }
    std::optional<Fault> readOld() override {
        removeStaleTemporaries();
        return readOldFile();
    }
    bool oldExists() const override { return static_cast<bool>(old_); }
    const QByteArray& oldBytes() const override { return oldBytes_; }
    QString filePath() const override { return QFile::decodeName(place_.path()); }
    std::optional<Fault> writeNew(const QByteArray& text) override {
        QByteArray temporaryName;
        Fd fresh;
        for (int attempt = 0; attempt < 32 && !fresh; ++attempt) {
            temporaryName = place_.name + '.' +
                            QByteArray::number(QRandomGenerator::system()->generate64(), 36);
            // Until the old mode is copied over, nobody else may open it.
            fresh = Fd(::openat(folder_.get(), temporaryName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                old_ ? 0600 : 0666));
            if (!fresh && errno != EEXIST)
                break;
        }
        if (!fresh) {
            const int error = errno;
            if (isPermission(error) && old_)
                return writeInPlace(text);
            return fault(Problem::FolderNotWritable, place_.folder, error);
        }
        const QByteArray temporaryPath = place_.folder + '/' + temporaryName;
        step(IniSettingsStore::SaveStep::TemporaryCreated, temporaryPath);

        struct stat freshStat {};
        ::fstat(fresh.get(), &freshStat);
        const auto discard = [&] {
            struct stat now {};
            if (::fstatat(folder_.get(), temporaryName.constData(), &now, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                sameFile(now, freshStat))
                ::unlinkat(folder_.get(), temporaryName.constData(), 0);
        };
        if (old_) {
            // Root saving a user's file leaves it theirs, or their next save could not write it.
            // Only root may give a file away; anyone else keeps the new file as their own.
            if (oldStat_.st_uid != freshStat.st_uid || oldStat_.st_gid != freshStat.st_gid)
                (void)!::fchown(fresh.get(), oldStat_.st_uid, oldStat_.st_gid);
            ::fchmod(fresh.get(), oldStat_.st_mode & 07777);
        }
        int error = 0;
        if (!writeAll(fresh.get(), text, error)) {
            discard();
            return fault(Problem::WriteFailed, place_.path(), error);
        }
        step(IniSettingsStore::SaveStep::TemporaryWritten, temporaryPath);

        struct stat now {};
        if (::fstatat(folder_.get(), temporaryName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(now, freshStat))
            return fault(Problem::Changed, place_.path());
        if (::renameat(folder_.get(), temporaryName.constData(), folder_.get(),
                       place_.name.constData()) != 0) {
            error = errno;
            discard();
            return fault(Problem::ReplaceFailed, place_.path(), error);
        }
        ::fsync(folder_.get());
        return std::nullopt;
    }

private:
    void step(IniSettingsStore::SaveStep s, const QByteArray& temporary = {}) const {
        if (hook_)
            hook_(s, QFile::decodeName(temporary));
    }

    // The new file of a save that was killed stays behind under its random name. Only those of
    // this user and old enough that no save of another instance can still be writing them go.
    void removeStaleTemporaries() const {
        const int listing = ::dup(folder_.get());
        DIR* const dir = listing < 0 ? nullptr : ::fdopendir(listing);
        if (dir == nullptr) {
            if (listing >= 0)
                ::close(listing);
            return;
        }
        const std::time_t before = std::time(nullptr) - IniSettingsStore::kStaleTemporarySeconds;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (!isTemporaryName(name))
                continue;
            struct stat st {};
            if (::fstatat(folder_.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_mtime < before)
                ::unlinkat(folder_.get(), entry->d_name, 0);
        }
        ::closedir(dir);
    }

    // "<name>.<random>", the random part as writeNew makes it: a 64-bit number in base 36.
    bool isTemporaryName(std::string_view name) const {
        const std::string_view stem = view(place_.name);
        if (name.size() <= stem.size() + 1 || !name.starts_with(stem) || name[stem.size()] != '.')
            return false;
        name.remove_prefix(stem.size() + 1);
        return name.size() <= 13 && std::all_of(name.begin(), name.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
               });
    }

    std::optional<Fault> readOldFile() {
        const QByteArray path = place_.path();
        if (::fstatat(folder_.get(), place_.name.constData(), &oldStat_, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? std::nullopt
                                   : std::optional(fault(Problem::NotReadable, path, errno));
        if (S_ISLNK(oldStat_.st_mode))
            return fault(Problem::Changed, path);
        if (!S_ISREG(oldStat_.st_mode))
            return fault(Problem::NotRegular, path);
        if (oldStat_.st_size > kMaxSettingsFileBytes)
            return fault(Problem::TooLarge, path);
        old_ = Fd(::openat(folder_.get(), place_.name.constData(),
                           O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!old_) {
            const int error = errno;
            if (error == ELOOP)
                return fault(Problem::Changed, path);
            if (!isPermission(error))
                return fault(Problem::NotReadable, path, error);
            const bool writable = ::faccessat(folder_.get(), place_.name.constData(), W_OK,
                                              AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
            return fault(writable ? Problem::NotReadable : Problem::NotWritable, path, error);
        }
        struct stat opened {};
        if (::fstat(old_.get(), &opened) != 0 || !sameFile(opened, oldStat_))
            return fault(Problem::Changed, path);
        int error = 0;
        auto bytes = readUpTo(old_.get(), kMaxSettingsFileBytes, error);
        if (!bytes)
            return fault(Problem::NotReadable, path, error);
        if (bytes->size() > kMaxSettingsFileBytes)
            return fault(Problem::TooLarge, path);
        oldBytes_ = *std::move(bytes);
        return std::nullopt;
    }

    // Not in one step, so ordered for a kill at any moment: the new bytes go over the old ones
    // from the start and reach the disk first, and only then is the file cut to their length. A
    // text shorter than the old one is padded with line feeds up to the old length, so that until
    // the cut the file reads as the new settings followed by blank lines, never as a mix of both.
    // A failed write puts the old bytes back as far as it can.
    std::optional<Fault> writeInPlace(const QByteArray& text) {
        int error = 0;
        const auto rewrite = [&](const QByteArray& bytes) {
            QByteArray padded = bytes;
            if (padded.size() < oldBytes_.size())
                padded.append(oldBytes_.size() - padded.size(), '\n');
            if (!writeAll(old_.get(), padded, error, 0))
                return false;
            step(IniSettingsStore::SaveStep::InPlaceWritten);
            if (::ftruncate(old_.get(), bytes.size()) != 0 || ::fsync(old_.get()) != 0) {
                error = errno;
                return false;
            }
            step(IniSettingsStore::SaveStep::InPlaceCut);
            return true;
        };
        if (rewrite(text))
            return std::nullopt;
        const int first = error;
        rewrite(oldBytes_);
        return fault(Problem::InPlaceFailed, place_.path(), first);
    }

    const Place place_;
    const IniSettingsStore::SaveHook& hook_;
    Fd folder_;
    Fd old_;
    struct stat oldStat_ {};
    QByteArray oldBytes_;
};

} // namespace

namespace settings_file {

std::variant<std::optional<QByteArray>, Fault> readFile(const QString& settingsPath) {
    const auto place = resolve(settingsPath);
    if (const auto* f = std::get_if<Fault>(&place))
        return *f;
    auto text = readSettingsFile(std::get<Place>(place));
    if (const auto* f = std::get_if<Fault>(&text)) {
        const bool missing = f->error == ENOENT || f->error == ENOTDIR;
        if (f->problem == Problem::NotReadable && missing)
            return std::nullopt;
        return *f;
    }
    return std::optional(std::get<QByteArray>(std::move(text)));
}

std::variant<std::unique_ptr<FileSave>, Fault> beginSave(const QString& settingsPath,
                                                         const IniSettingsStore::SaveHook& hook) {
    auto place = resolve(settingsPath);
    if (const auto* f = std::get_if<Fault>(&place))
        return *f;
    return std::make_unique<Saver>(std::get<Place>(std::move(place)), hook);
}

} // namespace settings_file

} // namespace rozovuv
