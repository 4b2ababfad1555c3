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
// On Windows the folder of the settings file.
QStringList systemConfigDirs();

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

// Atomic, mode 0644: it holds no secret in clear, and every user's session must read it.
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
