#pragma once

// The expert code: four characters chosen at installation. Only a salted PBKDF2-SHA256 hash of it
// is stored, in RozovuvIvod/expert.ini below a system configuration directory, written by the
// rozovuvivod-expert-code tool. The program itself only reads it.

#include "window/form_services.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace rozovuv {

inline constexpr int kExpertCodeLength = 4;
inline constexpr int kExpertCodeIterations = 100000;
inline constexpr int kExpertCodeSaltBytes = 16;
inline constexpr int kExpertCodeHashBytes = 32;

// Where the code may be provisioned, the one that counts first: $XDG_CONFIG_DIRS, else /etc/xdg.
// On Windows %ProgramData%, where only administrators may write what the tool puts there.
QStringList systemConfigDirs();
// How systemConfigDirs() picks, for the tool's usage text.
QString systemConfigDirsRule();

// PBKDF2 with HMAC-SHA256: `length` bytes derived from `key` and `salt`.
QByteArray pbkdf2Sha256(const QByteArray& key, const QByteArray& salt, int iterations,
                        qsizetype length);

// The hash file below one configuration directory.
QString expertCodeFileIn(const QString& configDir);

// Empty when `code` can serve as the expert code, else why not (for the person provisioning it).
// Counted as the code field counts: four UTF-16 units, none of them blank or a control character.
QString expertCodeProblem(const QString& code);

struct ExpertCodeHash {
    QByteArray salt;
    int iterations = 0;
    QByteArray hash;
};

// A fresh random salt from the system's generator.
ExpertCodeHash hashExpertCode(const QString& code);

QByteArray expertCodeFileText(const ExpertCodeHash& h);
// nullopt for anything but a complete, plausible record.
std::optional<ExpertCodeHash> parseExpertCodeFile(const QByteArray& text);

// Makes the hash file's folder writable by administrators only, readable by every user, where the
// system's own rights do not already see to it (Windows' %ProgramData% lets every user add files).
// False with `error` set when it cannot.
bool keepFolderForAdministrators(const QString& folder, QString& error);

// Makes the folder and any missing above it, each mode 0755 whatever the umask (on Windows as the
// system makes them, the rights then set by keepFolderForAdministrators).
bool makeExpertCodeFolder(const QString& folder, QString& error);

// Why `path` (the hash file or its folder) can be swapped or changed by other users, or empty when
// it cannot. Such a hash would unlock the page with anyone's code, so it counts for nothing.
QString writableByOthers(const QString& path);

// Atomic, mode 0644: it holds no secret in clear, and every user's session must read it. Refused
// with the reason when its folder stays writable by other users.
bool writeExpertCodeFile(const QString& path, const ExpertCodeHash& h, QString& error);

class ProvisionedExpertCode final : public ExpertCodeCheck {
public:
    explicit ProvisionedExpertCode(QStringList configDirs = systemConfigDirs());

    // The file in force: the first directory holding one wins. Empty when none is provisioned.
    QString provisionedFile() const;

    // Read at every login, so a code provisioned while the program runs counts at once. A damaged
    // file unlocks nothing, and a later directory does not stand in for it.
    bool matches(std::string_view entered) const override;
    ExpertCodeProblem problem() const override;

private:
    QStringList configDirs_;
};

} // namespace rozovuv
