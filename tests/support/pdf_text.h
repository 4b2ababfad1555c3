#pragma once

// A PDF read back as a reader would: poppler's pdftotext for its text, pdffonts for whether each
// font is embedded, pdfinfo for the page size (poppler-utils, tools/deps/test-cli.txt).

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace rozovuv::test {

// The program's standard output; a null array when it does not run or fails.
inline QByteArray popplerOutput(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000)) {
        qWarning("%s does not start; it is in tools/deps/test-cli.txt (poppler-utils)",
                 qPrintable(program));
        return {};
    }
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return {};
    }
    return p.readAllStandardOutput();
}

// The text as laid out on the page, runs of blanks made one, lines kept.
inline QString pdfText(const QString& path) {
    QString text =
        QString::fromUtf8(popplerOutput(QStringLiteral("pdftotext"), {"-layout", path, "-"}));
    text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    return text;
}

// The fonts as pdffonts lists them: each line "name emb", emb "yes" or "no".
inline QStringList pdfFonts(const QString& path) {
    const QString listing = QString::fromUtf8(popplerOutput(QStringLiteral("pdffonts"), {path}));
    QStringList fonts;
    const QStringList lines = listing.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(u' ', Qt::SkipEmptyParts);
        // name type [type] encoding emb sub uni object ID: emb is the fifth from the end.
        if (f.size() >= 7)
            fonts << f.first() + u' ' + f[f.size() - 5];
    }
    return fonts;
}

// pdfinfo's "Page size:" line, as "595.276 x 841.89 pts (A4)".
inline QString pdfPageSize(const QString& path) {
    const QString info = QString::fromUtf8(popplerOutput(QStringLiteral("pdfinfo"), {path}));
    for (const QString& line : info.split(u'\n'))
        if (line.startsWith(QStringLiteral("Page size:")))
            return line.mid(10).trimmed();
    return {};
}

} // namespace rozovuv::test
