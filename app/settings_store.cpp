// The settings store on either platform's file calls (settings_file.h): what a load falls back on
// and why, and the order of a save's steps.

#include "app/settings_file.h"

#include <QDir>
#include <cstdio>
#include <cstring>

namespace rozovuv {

namespace {

using settings_file::Fault;
using settings_file::Problem;

// Each phrase completes the sentence reportOnStandardError prints after the path, so it starts
// with a verb and has no full stop. Only the default case uses the error number, which strerror
// turns into words.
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

// The steps build on each other: readOld looks in the folder openFolder has made sure of, and
// writeNew relies on what readOld found. The first fault ends the save.
std::optional<Fault> saveThrough(settings_file::FileSave& file, const FormSettings& settings,
                                 const IniSettingsStore::SaveHook& hook) {
    const auto step = [&](IniSettingsStore::SaveStep s) {
        if (hook)
            hook(s, {});
    };
    if (auto fault = file.openFolder())
        return fault;
    step(IniSettingsStore::SaveStep::FolderOpened);
    if (auto fault = file.readOld())
        return fault;
    step(IniSettingsStore::SaveStep::OldFileRead);
    const QByteArray text = composeSettings(file.oldBytes(), settings);
    // load refuses a file above this limit, so a larger text must not be written; one of exactly
    // the limit passes both.
    if (text.size() > kMaxSettingsFileBytes)
        return Fault{Problem::TooLarge, file.filePath()};
    // Nothing changed: the file stays as it is, and no close risks it.
    if (file.oldExists() && text == file.oldBytes())
        return std::nullopt;
    return file.writeNew(text);
}

} // namespace

IniSettingsStore::IniSettingsStore(QString path, LoadReport report)
    : path_(std::move(path)), report_(report ? std::move(report) : reportOnStandardError) {}

// A fault is reported and gives the defaults, while a missing file, an empty optional here, gives
// them without a report.
FormSettings IniSettingsStore::load() {
    const auto file = settings_file::readFile(path_);
    if (const auto* f = std::get_if<Fault>(&file)) {
        report_({f->path, loadReason(*f)});
        return kDefaultSettings;
    }
    const auto& bytes = std::get<std::optional<QByteArray>>(file);
    return bytes ? parseSettings(*bytes) : kDefaultSettings;
}

// The FileSave lives in begun until the return and keeps a reference to hook_, so hook_ must not
// be replaced meanwhile.
std::optional<SaveFailure> IniSettingsStore::save(const FormSettings& settings) {
    auto begun = settings_file::beginSave(path_, hook_);
    std::optional<Fault> fault;
    if (const auto* f = std::get_if<Fault>(&begun))
        fault = *f;
    else
        fault = saveThrough(*std::get<std::unique_ptr<settings_file::FileSave>>(begun), settings,
                            hook_);
    if (!fault)
        return std::nullopt;
    // path_ is the path as configured, fault->path what failed, perhaps the folder or a link's
    // target; describeSaveFailure names both when they differ.
    return SaveFailure{fault->problem, path_, fault->path, fault->error};
}

} // namespace rozovuv
