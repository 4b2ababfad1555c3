// The file work is POSIX, relative to a descriptor of the folder; a Windows build needs its own.

#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// ---- The text -------------------------------------------------------------------------------

enum class Section { Other, Form, App };

struct Field {
    Section section;
    std::string_view key;
    int FormSettings::*member;
};

constexpr std::array<Field, 4> kFields{{
    {Section::Form, "Top", &FormSettings::Top},
    {Section::Form, "Left", &FormSettings::Left},
    {Section::App, "Sprache", &FormSettings::LanguageIndex},
    {Section::App, "Exp", &FormSettings::ExpertMode},
}};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Windows compares section and key names without regard to case, and people edit this file by
// hand.
bool sameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

struct Line {
    enum class Kind { Header, Entry, Other };
    Kind kind = Kind::Other;
    std::string_view name; // section or key
    std::string_view value;
};

Line parseLine(std::string_view raw) {
    const std::string_view t = trimmed(raw);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return {Line::Kind::Header, trimmed(t.substr(1, t.size() - 2)), {}};
    if (const auto eq = t.find('='); eq != std::string_view::npos)
        return {Line::Kind::Entry, trimmed(t.substr(0, eq)), trimmed(t.substr(eq + 1))};
    return {};
}

Section sectionNamed(std::string_view name) {
    if (sameName(name, "Form"))
        return Section::Form;
    if (sameName(name, "App"))
        return Section::App;
    return Section::Other;
}

// The field a line sets in `section`, or none.
const Field* fieldOf(Section section, const Line& line) {
    if (line.kind != Line::Kind::Entry || section == Section::Other)
        return nullptr;
    for (const Field& f : kFields)
        if (f.section == section && sameName(line.name, f.key))
            return &f;
    return nullptr;
}

// Calls `visit(raw line with its line feed, its text without it, the section it lies in)` for
// each line. Lines end at a line feed only; a carriage return before it counts as a blank.
template <typename Visit> void forEachLine(std::string_view text, Visit visit) {
    Section section = Section::Other;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view raw = text.substr(0, length);
        std::string_view content = raw.substr(0, end == std::string_view::npos ? raw.size() : end);
        if (first && content.starts_with(kByteOrderMark))
            content.remove_prefix(kByteOrderMark.size());
        first = false;
        const Line line = parseLine(content);
        if (line.kind == Line::Kind::Header)
            section = sectionNamed(line.name);
        visit(raw, line, section);
        text.remove_prefix(length);
    }
}

// Decimal digits with an optional sign, within int; nothing else ("12abc", "0x10", "1e3", "1,2").
std::optional<int> decimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    std::int64_t n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > std::int64_t(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    n = negative ? -n : n;
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(n);
}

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

using Problem = SaveFailure::Problem;

// A failure before a SaveFailure is made: what and errno.
struct Fault {
    Problem problem;
    QByteArray path;
    int error = 0;
};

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
            return Fault{Problem::TooManyLinks, QFile::encodeName(settingsPath), ELOOP};
        std::array<char, 4096> buffer{};
        const ssize_t n = ::readlink(next.constData(), buffer.data(), buffer.size());
        if (n <= 0 || std::size_t(n) >= buffer.size())
            return Fault{Problem::NotReadable, next, n < 0 ? errno : ENAMETOOLONG};
        struct stat pointed {};
        const bool exists = ::stat(next.constData(), &pointed) == 0;
        const bool trusted = link.st_uid == 0 || link.st_uid == ::geteuid() ||
                             (exists && pointed.st_uid == link.st_uid);
        if (!trusted)
            return Fault{Problem::UntrustedLink, next};
        const QByteArray target(buffer.data(), n);
        if (target.startsWith('/'))
            done.clear();
        std::deque<QByteArray> targetParts = components(target);
        rest.insert(rest.begin(), targetParts.begin(), targetParts.end());
    }
    if (done.isEmpty())
        return Fault{Problem::NotRegular, "/"};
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
        return Fault{Problem::NotReadable, path, errno};
    if (!S_ISREG(st.st_mode))
        return Fault{Problem::NotRegular, path};
    if (st.st_size > kMaxSettingsFileBytes)
        return Fault{Problem::TooLarge, path};
    const Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0)
        return Fault{Problem::NotReadable, path, errno};
    if (!S_ISREG(opened.st_mode))
        return Fault{Problem::NotRegular, path};
    int error = 0;
    auto bytes = readUpTo(fd.get(), kMaxSettingsFileBytes, error);
    if (!bytes)
        return Fault{Problem::NotReadable, path, error};
    if (bytes->size() > kMaxSettingsFileBytes)
        return Fault{Problem::TooLarge, path};
    return *std::move(bytes);
}

QString loadReason(const Fault& f) {
    switch (f.problem) {
    case Problem::NotRegular:
        return QStringLiteral("is not a regular file");
    case Problem::TooLarge:
        return QStringLiteral("is larger than %1 bytes").arg(kMaxSettingsFileBytes);
    case Problem::UntrustedLink:
        return QStringLiteral("is a symbolic link of another user to a file not theirs");
    case Problem::TooManyLinks:
        return QStringLiteral("goes through too many symbolic links");
    default:
        return QStringLiteral("cannot be read (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(f.error)));
    }
}

void reportOnStandardError(const LoadProblem& p) {
    std::fprintf(stderr, "rozovuvivod: settings file %s %s; using defaults\n",
                 qPrintable(QDir::toNativeSeparators(p.path)), qPrintable(p.reason));
}

// The steps of a save inside the folder, through descriptors: nothing is reopened by name, so a
// name swapped for a symbolic link between two steps redirects nothing.
class Saver {
public:
    Saver(const Place& place, const IniSettingsStore::SaveHook& hook)
        : place_(place), hook_(hook) {}

    std::optional<Fault> save(const FormSettings& settings) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(place_.folder.toStdString()), ec);
        if (ec)
            return Fault{Problem::CannotCreateFolder, place_.folder, ec.value()};
        folder_ = Fd(::open(place_.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder_)
            return Fault{Problem::CannotOpenFolder, place_.folder, errno};
        step(IniSettingsStore::SaveStep::FolderOpened);

        removeStaleTemporaries();
        if (auto fault = readOld())
            return fault;
        step(IniSettingsStore::SaveStep::OldFileRead);

        const QByteArray text = composeSettings(oldBytes_, settings);
        if (text.size() > kMaxSettingsFileBytes)
            return Fault{Problem::TooLarge, place_.path()};
        // Nothing changed: the file stays as it is, and no close risks it.
        if (old_ && text == oldBytes_)
            return std::nullopt;
        return writeNew(text);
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

    std::optional<Fault> readOld() {
        const QByteArray path = place_.path();
        if (::fstatat(folder_.get(), place_.name.constData(), &oldStat_, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? std::nullopt
                                   : std::optional(Fault{Problem::NotReadable, path, errno});
        if (S_ISLNK(oldStat_.st_mode))
            return Fault{Problem::Changed, path};
        if (!S_ISREG(oldStat_.st_mode))
            return Fault{Problem::NotRegular, path};
        if (oldStat_.st_size > kMaxSettingsFileBytes)
            return Fault{Problem::TooLarge, path};
        old_ = Fd(::openat(folder_.get(), place_.name.constData(),
                           O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!old_) {
            const int error = errno;
            if (error == ELOOP)
                return Fault{Problem::Changed, path};
            if (!isPermission(error))
                return Fault{Problem::NotReadable, path, error};
            const bool writable = ::faccessat(folder_.get(), place_.name.constData(), W_OK,
                                              AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
            return Fault{writable ? Problem::NotReadable : Problem::NotWritable, path, error};
        }
        struct stat opened {};
        if (::fstat(old_.get(), &opened) != 0 || !sameFile(opened, oldStat_))
            return Fault{Problem::Changed, path};
        int error = 0;
        auto bytes = readUpTo(old_.get(), kMaxSettingsFileBytes, error);
        if (!bytes)
            return Fault{Problem::NotReadable, path, error};
        if (bytes->size() > kMaxSettingsFileBytes)
            return Fault{Problem::TooLarge, path};
        oldBytes_ = *std::move(bytes);
        return std::nullopt;
    }

    std::optional<Fault> writeNew(const QByteArray& text) {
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
            return Fault{Problem::FolderNotWritable, place_.folder, error};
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
            return Fault{Problem::WriteFailed, place_.path(), error};
        }
        step(IniSettingsStore::SaveStep::TemporaryWritten, temporaryPath);

        struct stat now {};
        if (::fstatat(folder_.get(), temporaryName.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(now, freshStat))
            return Fault{Problem::Changed, place_.path()};
        if (::renameat(folder_.get(), temporaryName.constData(), folder_.get(),
                       place_.name.constData()) != 0) {
            error = errno;
            discard();
            return Fault{Problem::ReplaceFailed, place_.path(), error};
        }
        ::fsync(folder_.get());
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
        return Fault{Problem::InPlaceFailed, place_.path(), first};
    }

    const Place& place_;
    const IniSettingsStore::SaveHook& hook_;
    Fd folder_;
    Fd old_;
    struct stat oldStat_ {};
    QByteArray oldBytes_;
};

} // namespace

FormSettings parseSettings(const QByteArray& text) {
    FormSettings s = kDefaultSettings;
    std::array<bool, kFields.size()> seen{};
    forEachLine(view(text), [&](std::string_view, const Line& line, Section section) {
        const Field* f = fieldOf(section, line);
        if (!f)
            return;
        const auto i = static_cast<std::size_t>(f - kFields.data());
        if (std::exchange(seen[i], true))
            return;
        if (const auto n = decimal(line.value))
            s.*f->member = *n;
    });
    return s;
}

QByteArray composeSettings(const QByteArray& old, const FormSettings& settings) {
    const std::string_view text = view(old);
    // Hand-edited files from Windows keep their line ends: those of the first line, or a carriage
    // return at the end of a file of one line. The first line is only ever rewritten with the
    // same end, so a second save makes the same choice.
    const auto firstEnd = text.find('\n');
    const bool crlf = firstEnd == std::string_view::npos
                          ? text.ends_with('\r')
                          : firstEnd > 0 && text[firstEnd - 1] == '\r';
    const QByteArray eol = crlf ? "\r\n" : "\n";
    const auto sectionText = [&](Section section) {
        QByteArray out = section == Section::Form ? "[Form]" : "[App]";
        out += eol;
        for (const Field& f : kFields)
            if (f.section == section)
                out += QByteArray(f.key.data(), qsizetype(f.key.size())) + '=' +
                       QByteArray::number(settings.*f.member) + eol;
        return out;
    };

    QByteArray out;
    out.reserve(old.size() + 80);
    bool formWritten = false;
    bool appWritten = false;
    forEachLine(text, [&](std::string_view raw, const Line& line, Section section) {
        if (line.kind == Line::Kind::Header && section != Section::Other) {
            bool& written = section == Section::Form ? formWritten : appWritten;
            if (!std::exchange(written, true)) {
                out += sectionText(section);
                return;
            }
        }
        if (fieldOf(section, line))
            return;
        out.append(raw.data(), qsizetype(raw.size()));
    });
    if ((!formWritten || !appWritten) && !out.isEmpty() && !out.endsWith('\n'))
        out += out.endsWith('\r') ? QByteArray("\n") : eol;
    if (!formWritten)
        out += sectionText(Section::Form);
    if (!appWritten)
        out += sectionText(Section::App);
    return out;
}

QString defaultSettingsPath() {
#ifdef Q_OS_WIN
    return QStringLiteral("c:/users/public/RozovuvIvod.ini");
#else
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (dir.isEmpty() || QDir::isRelativePath(dir))
        dir = QDir::homePath() + QStringLiteral("/.config");
    return dir + QStringLiteral("/RozovuvIvod.ini");
#endif
}

IniSettingsStore::IniSettingsStore(QString path, LoadReport report)
    : path_(std::move(path)), report_(report ? std::move(report) : reportOnStandardError) {}

FormSettings IniSettingsStore::load() {
    const auto fail = [&](const Fault& f) {
        report_({QFile::decodeName(f.path), loadReason(f)});
        return kDefaultSettings;
    };
    const auto place = resolve(path_);
    if (const auto* f = std::get_if<Fault>(&place))
        return fail(*f);
    const auto text = readSettingsFile(std::get<Place>(place));
    if (const auto* f = std::get_if<Fault>(&text)) {
        const bool missing = f->error == ENOENT || f->error == ENOTDIR;
        return f->problem == Problem::NotReadable && missing ? kDefaultSettings : fail(*f);
    }
    return parseSettings(std::get<QByteArray>(text));
}

std::optional<SaveFailure> IniSettingsStore::save(const FormSettings& settings) {
    const auto place = resolve(path_);
    std::optional<Fault> fault;
    if (const auto* f = std::get_if<Fault>(&place))
        fault = *f;
    else
        fault = Saver(std::get<Place>(place), hook_).save(settings);
    if (!fault)
        return std::nullopt;
    return SaveFailure{fault->problem, path_, QFile::decodeName(fault->path), fault->error};
}

namespace {

// The part of the title bar that must lie on one screen to be grabbed: its top rows, wider than
// the minimise and close buttons at one of its ends.
constexpr std::int64_t kTitleBarGripWidth = 100;
constexpr std::int64_t kTitleBarGripHeight = 24;

// Edges in 64 bits: a hand-edited file may put the window at the very end of int's range, where
// QRect's own edge arithmetic overflows.
struct Edges {
    std::int64_t left, top, right, bottom;
};

Edges edgesOf(const QRect& r) {
    return {r.x(), r.y(), std::int64_t{r.x()} + r.width(), std::int64_t{r.y()} + r.height()};
}

std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

bool titleBarReachable(const Edges& window, const Edges& screen) {
    const std::int64_t grip = std::min(kTitleBarGripWidth, window.right - window.left);
    return window.top >= screen.top && window.top + kTitleBarGripHeight <= screen.bottom &&
           overlap(window.left, window.right, screen.left, screen.right) >= grip;
}

// Into the screen, the top left corner first when the window is larger than the screen.
std::int64_t clampInto(std::int64_t at, std::int64_t length, std::int64_t low, std::int64_t high) {
    return std::max(low, std::min(at, high - length));
}

} // namespace

QPoint placeOnScreen(QPoint saved, QSize frame, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return saved;
    const std::int64_t width = std::max(frame.width(), 1);
    const std::int64_t height = std::max(frame.height(), 1);
    const Edges window{saved.x(), saved.y(), std::int64_t{saved.x()} + width,
                       std::int64_t{saved.y()} + height};

    std::optional<Edges> best;
    std::int64_t bestArea = 0;
    for (const QRect& r : screens) {
        const Edges screen = edgesOf(r);
        if (titleBarReachable(window, screen))
            return saved;
        const std::int64_t area = overlap(window.left, window.right, screen.left, screen.right) *
                                  overlap(window.top, window.bottom, screen.top, screen.bottom);
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    // Partly on a screen, but out of reach: wholly onto the screen that shows most of it.
    if (best)
        return {static_cast<int>(clampInto(window.left, width, best->left, best->right)),
                static_cast<int>(clampInto(window.top, height, best->top, best->bottom))};
    return {kDefaultSettings.Left, kDefaultSettings.Top};
}

} // namespace rozovuv
