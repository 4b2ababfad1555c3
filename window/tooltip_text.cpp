/*
 * Turns plain text into tooltip markup: each line is given joiners against unwanted breaks, then
 * escaped, then wrapped in a paragraph of its own.
 */
#include "window/tooltip_text.h"

#include <QStringList>

namespace rozovuv {

namespace {

constexpr QChar kWordJoiner{0x2060};

bool breaksAfter(QChar c) {
    return c == u'/' || c == u'\\' || c == u'-';
}

QString joined(const QString& line) {
    QString out;
    out.reserve(line.size() + line.size() / 8);
    for (qsizetype i = 0; i < line.size(); ++i) {
        out += line[i];
        // No joiner at the end or before a space, where a break is welcome: "/dev/pts/8" gets
        // three, "a - b" none.
        if (breaksAfter(line[i]) && i + 1 < line.size() && !line[i + 1].isSpace())
            out += kWordJoiner;
    }
    return out;
}

} // namespace

QString toolTipRichText(const QString& plain) {
    if (plain.isEmpty())
        return {};
    QString html;
    for (const QString& line : plain.split(u'\n')) {
        // Measured on the line as given, before joiners and escapes lengthen it.
        const bool whole = line.size() <= kToolTipLineCharacters;
        html += whole ? QStringLiteral("<p style=\"white-space:pre; margin:0\">")
                      : QStringLiteral("<p style=\"margin:0\">");
        html += joined(line).toHtmlEscaped();
        html += QStringLiteral("</p>");
    }
    return html;
}

} // namespace rozovuv
