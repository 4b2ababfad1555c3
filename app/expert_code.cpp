/*
 * Derives, stores and checks a salted hash of the expert code. For provisioning, expertCodeProblem
 * screens the code, hashExpertCode makes the record and writeExpertCodeFile puts its text in
 * place. At login, ProvisionedExpertCode finds the file in its directory list, refuses it when
 * others can write to it or its folder, parses it and derives a hash from the entry with the
 * stored salt and iteration count. Both sides meet in pbkdf2Sha256 and in the key names of the
 * text format, so changing either makes existing files useless. No record is kept between calls.
 */
#include "app/expert_code.h"

#include "app/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>

namespace rozovuv {

namespace {

// Written by expertCodeFileText and compared exactly by parseExpertCodeFile, as is kAlgorithm, so
// a new value here makes existing files unreadable.
constexpr auto kSection = "[ExpertCode]";
constexpr qsizetype kSha256BlockBytes = 64;
constexpr auto kAlgorithm = "PBKDF2-SHA256";

// Bounds on what a file may ask for: below, the hash is no protection; above, one login would
// freeze the window for seconds.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 1000000;

QByteArray derive(const QByteArray& code, const QByteArray& salt, int iterations) {
    return pbkdf2Sha256(code, salt, iterations, kExpertCodeHashBytes);
}

// Runs over every byte whatever the first difference, so the time taken tells nothing.
bool equalInConstantTime(const QByteArray& a, const QByteArray& b) {
    // Not reached from matches(): the parser admits only hashes of kExpertCodeHashBytes, and
    // derive returns just as many.
    if (a.size() != b.size())
        return false;
    // Collects differing bits with OR, so a later equal byte cannot clear them: 0x41 against 0x43
    // leaves 0x02 set to the end.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

std::optional<QByteArray> base64Of(const QByteArray& text) {
    // Without the abort flag Qt skips invalid characters, and a damaged value would decode to
    // other bytes instead of failing.
    const auto r = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

} // namespace

QByteArray pbkdf2Sha256(const QByteArray& key, const QByteArray& salt, int iterations,
                        qsizetype length) {
    QByteArray out;
    // HMAC pads a short key with zero bytes to the hash's block; handed over padded, it is used
    // as it is and not copied, so wiping our copy wipes the only one.
    QByteArray padded = key;
    if (padded.size() < kSha256BlockBytes)
        padded.append(QByteArray(kSha256BlockBytes - padded.size(), '\0'));
    // Declared between padded and mac: destruction runs in reverse, so the wipe comes after mac is
    // gone and while padded still exists.
    const auto wipePadded =
        qScopeGuard([&padded] { wipe(padded.data(), static_cast<std::size_t>(padded.size())); });
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, padded);
    // Each round adds 32 bytes. A length of 32 takes one block; 40 would take two, and the 64
    // bytes are cut to 40 at the end.
    for (quint32 block = 1; out.size() < length; ++block) {
        mac.reset();
        mac.addData(salt);
        // PBKDF2 numbers its blocks from 1 and appends the number to the salt, high byte first:
        // block 1 is 00 00 00 01.
        const char index[4] = {static_cast<char>(block >> 24), static_cast<char>(block >> 16),
                               static_cast<char>(block >> 8), static_cast<char>(block)};
        mac.addData(index, 4);
        QByteArray u = mac.result();
        QByteArray t = u;
        // Starts at 1 because the HMAC over salt and block number was the first iteration; 1000
        // iterations mean 999 passes here. reset() drops the message but keeps the key.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype k = 0; k < t.size(); ++k)
                t[k] = static_cast<char>(t[k] ^ u[k]);
        }
        out += t;
    }
    return out.left(length);
}

QString expertCodeFileIn(const QString& configDir) {
    return QDir(configDir).filePath(QStringLiteral("RozovuvIvod/expert.ini"));
}

QString expertCodeProblem(const QString& code) {
    if (code.size() != kExpertCodeLength)
        return QStringLiteral("the expert code must be exactly %1 characters, not %2")
            .arg(kExpertCodeLength)
            .arg(code.size());
    for (const QChar c : code) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            return QStringLiteral("the expert code may hold no blanks or control characters");
        // A character outside the 16-bit range takes two units, so one of them plus two letters
        // passes the length test and is stopped here.
        if (c.isSurrogate())
            return QStringLiteral("the expert code field cannot take this character");
    }
    return {};
}

ExpertCodeHash hashExpertCode(const QString& code) {
    QByteArray salt(kExpertCodeSaltBytes, Qt::Uninitialized);
    // The generator fills 32-bit words: 16 salt bytes are 4 words. The salt size must stay a
    // multiple of 4, or its last bytes would stay uninitialized.
    auto* words = reinterpret_cast<quint32*>(salt.data());
    QRandomGenerator::system()->fillRange(words, kExpertCodeSaltBytes / sizeof(quint32));
    return {salt, kExpertCodeIterations, derive(code.toUtf8(), salt, kExpertCodeIterations)};
}

QByteArray expertCodeFileText(const ExpertCodeHash& h) {
    QByteArray t;
    t += QByteArray(kSection) + '\n';
    t += QByteArray("Algorithm=") + kAlgorithm + '\n';
    t += "Iterations=" + QByteArray::number(h.iterations) + '\n';
    t += "Salt=" + h.salt.toBase64() + '\n';
    t += "Hash=" + h.hash.toBase64() + '\n';
    return t;
}

std::optional<ExpertCodeHash> parseExpertCodeFile(const QByteArray& text) {
    bool inSection = false;
    // A missing key leaves its value empty, which the checks after the loop refuse. Unknown keys
    // are passed over, and of a repeated key the last one counts.
    QByteArray algorithm, iterations, salt, hash;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inSection = line == kSection;
            continue;
        }
        // Split at the first equals sign only, as Base64 may end in some: a 16-byte salt is
        // written as 24 characters, the last two of them "==".
        const qsizetype eq = line.indexOf('=');
        if (!inSection || eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "Algorithm")
            algorithm = value;
        else if (key == "Iterations")
            iterations = value;
        else if (key == "Salt")
            salt = value;
        else if (key == "Hash")
            hash = value;
    }

    if (algorithm != kAlgorithm)
        return std::nullopt;
    bool ok = false;
    const int n = iterations.toInt(&ok, 10);
    if (!ok || n < kMinIterations || n > kMaxIterations)
        return std::nullopt;
    const auto s = base64Of(salt);
    const auto h = base64Of(hash);
    // A salt may be longer or shorter than the 16 bytes written here, down to 8; the hash length
    // is fixed.
    if (!s || s->size() < 8 || !h || h->size() != kExpertCodeHashBytes)
        return std::nullopt;
    return ExpertCodeHash{*s, n, *h};
}

bool writeExpertCodeFile(const QString& path, const ExpertCodeHash& h, QString& error) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    // The order matters: the folder must exist before its rights can be set. Whichever step fails
    // has filled in error.
    if (!makeExpertCodeFolder(folder, error) || !keepFolderForAdministrators(folder, error))
        return false;
    // A folder that was there already keeps its rights: the installer decides them, not this.
    if (const QString why = writableByOthers(folder); !why.isEmpty()) {
        error = why + QStringLiteral(", who could swap the hash; take their right away first");
        return false;
    }
    // Writes go to a temporary file, so an earlier hash file stays in force until commit() and
    // survives a failure before it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray text = expertCodeFileText(h);
    // The result needs no test here: QSaveFile remembers a write error, and commit() then fails.
    file.write(text);
    // On the file before it is renamed into place, so no reader ever sees other rights.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (!file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

ProvisionedExpertCode::ProvisionedExpertCode(QStringList configDirs)
    : configDirs_(std::move(configDirs)) {}

QString ProvisionedExpertCode::provisionedFile() const {
    for (const QString& dir : configDirs_) {
        const QString f = expertCodeFileIn(dir);
        if (QFileInfo::exists(f))
            return f;
    }
    return {};
}

namespace {

// The file, then its folder: either open to other users makes the hash anyone's.
QString openToOthers(const QString& file) {
    if (QString why = writableByOthers(file); !why.isEmpty())
        return why;
    return writableByOthers(QFileInfo(file).absolutePath());
}

// A file that cannot be opened and one that does not parse both give nullopt; problem() reports
// either as Unreadable.
std::optional<ExpertCodeHash> readRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A hash file is a few dozen bytes; anything much larger is not ours.
    return parseExpertCodeFile(file.read(4096));
}

} // namespace

// Tests in the same order as matches(), so it names the first obstacle a login would meet. The
// detail is a path, except for OpenToOthers, where it is the sentence from writableByOthers.
ExpertCodeProblem ProvisionedExpertCode::problem() const {
    const QString path = provisionedFile();
    if (path.isEmpty()) {
        const QString expected =
            configDirs_.isEmpty() ? QString() : expertCodeFileIn(configDirs_.first());
        return {ExpertCodeProblem::NotProvisioned, expected.toStdString()};
    }
    if (const QString why = openToOthers(path); !why.isEmpty())
        return {ExpertCodeProblem::OpenToOthers, why.toStdString()};
    if (!readRecord(path))
        return {ExpertCodeProblem::Unreadable, path.toStdString()};
    return {};
}

bool ProvisionedExpertCode::matches(std::string_view entered) const {
    // HMAC pads the key with zero bytes: "Ab3x" and "Ab3x\0" give the same hash. No code holds a
    // zero byte, so any entry with one is wrong.
    if (entered.find('\0') != std::string_view::npos)
        return false;
    const QString path = provisionedFile();
    if (path.isEmpty() || !openToOthers(path).isEmpty())
        return false;
    const auto record = readRecord(path);
    if (!record)
        return false;
    // A copy of the caller's bytes that can be wiped. It is made after the last early return, so
    // none of them can skip the wipe below.
    QByteArray code(entered.data(), static_cast<qsizetype>(entered.size()));
    const bool equal =
        equalInConstantTime(derive(code, record->salt, record->iterations), record->hash);
    wipe(code.data(), static_cast<std::size_t>(code.size()));
    return equal;
}

} // namespace rozovuv
