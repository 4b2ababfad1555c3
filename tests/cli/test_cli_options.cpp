// The command line of rozovuvivod-cli: every option and command read into its field, the
// combinations that are refused with the reason, help and version, the output ranges by code and
// by text, the exit statuses, and the error messages with their hints.

#include "cli/exit_status.h"
#include "cli/messages.h"
#include "cli/options.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

using namespace rozovuv::cli;

// Checks the command line's parsing and wording by handing word lists to the parser and comparing
// the result's kind, options, reason and command with table rows. A data slot fills the rows and
// the slot of the same name without the suffix runs once per row, so the two must agree on column
// names, order and types. Tests without rows walk the enumerations and tables instead, and one of
// them compares those tables with the manual page and the shell completion read from disk. Values
// that may be absent travel as -1. The registration here lets an adapter problem be a column of
// the messages table.
Q_DECLARE_METATYPE(rozovuv::AdapterProblem)

// The Windows build has neither.
#ifndef ROZOVUV_MAN_PAGE
#define ROZOVUV_MAN_PAGE ""
#define ROZOVUV_COMPLETION ""
#endif

namespace {

// Turns Qt's list into the UTF-8 strings the parser takes, in the same order. An empty argument
// stays as an empty word, which the row "range empty" needs.
std::vector<std::string> words(const QStringList& list) {
    std::vector<std::string> w;
    for (const QString& s : list)
        w.push_back(s.toStdString());
    return w;
}

// Reads a whole file as UTF-8. A file that cannot be opened gives the same empty string as an
// empty one, so the caller has to check for that before it searches the text.
QString fileText(const char* path) {
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The text of `script` from `from` to the first `to` after it; empty when either is missing.
QString between(const QString& script, const QString& from, const QString& to) {
    // The search for the end starts behind the opening text, so the two cannot overlap. With
    // "xx[ab]", "[" and "]": a is 2, b is 5, and mid(3, 2) gives "ab".
    const qsizetype a = script.indexOf(from);
    const qsizetype b = a < 0 ? -1 : script.indexOf(to, a + from.size());
    return b < 0 ? QString() : script.mid(a + from.size(), b - a - from.size());
}

// The words of shell text: options and names, cut at blanks, "|", ")", quotes and $'\n'.
QStringList shellWords(QString text) {
    // The two characters backslash and n go first. The split below does not cut at a backslash, so
    // without this step "scan\nread" inside a shell string would stay one word.
    text.replace(QLatin1String("\\n"), QLatin1String(" "));
    // Runs of separators count as one cut and empty parts are dropped, so a case label such as
    // "-o|--output)" gives just "-o" and "--output".
    return text.split(QRegularExpression(R"([\s|)'$"]+)"), Qt::SkipEmptyParts);
}

// A word as roff writes it: every hyphen escaped.
QString roff(std::string_view word) {
    // The view is passed with its length, so it need not end in a zero. "--log-file" becomes
    // "\-\-log\-file", the form the tags have to be compared with.
    return QString::fromLatin1(word.data(), qsizetype(word.size()))
        .replace(QLatin1String("-"), QLatin1String("\\-"));
}

// The tags of a manual page's section (the line after each .TP), cut into words.
QList<QStringList> manTags(const QString& page, const QString& section) {
    // The section ends at the next heading, so one that is the last of the page gives an empty
    // text and no tags. The line break after the name keeps a heading that merely begins with it
    // from matching.
    const QString text = between(page, ".SH " + section + "\n", "\n.SH ");
    QList<QStringList> tags;
    const QStringList lines = text.split(u'\n');
    // The bound leaves out the last line, since a .TP there has no tag line after it to read.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == QLatin1String(".TP"))
            tags.append(lines[i + 1].split(QRegularExpression(R"([\s"]+)"), Qt::SkipEmptyParts));
    // A comma is no separator and stays attached to its word: a tag holding "\-q," would not match
    // "\-q". A macro at the start of the tag line is kept as a word of its own and does no harm.
    return tags;
}

// Looks for the word as a whole element of a tag, not as a part of one, so a longer option does
// not stand in for a shorter one that begins alike.
bool tagged(const QList<QStringList>& tags, const QString& word) {
    for (const QStringList& t : tags)
        if (t.contains(word))
            return true;
    return false;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and treats a slot ending in
// _data as the table of the one it is named after. A new test has to be declared here to run at
// all.
class TestCliOptions : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void helpAndVersion_data();
    void helpAndVersion();
    void utcTimes_data();
    void utcTimes();
    void ranges_data();
    void ranges();
    // This test and the two others without a data slot run once and loop over the program's own
    // enumerations and tables, so an entry added inside their bounds is covered without a new row.
    void everyCommandHasItsWord();
    void listsFollowTheTables();
    void sessionLines_data();
    void sessionLines();
    void exitStatuses_data();
    void exitStatuses();
    void everyProblemKindHasWords();
    void messages_data();
    void messages();
};

// Each row streams its values in the order of the columns, and the types must match exactly: the
// count needs -1LL and the duration -1.0, where a plain -1 would be an int and stop the test.
void TestCliOptions::accepted_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("port");
    // The format is optional in the parsed options, and -1 keeps "none given" apart from a format
    // that was named. The enumeration goes through int so that it needs no registration as a
    // column type.
    QTest::addColumn<int>("format"); // -1: none given
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<qlonglong>("count"); // -1: none
    QTest::addColumn<double>("duration"); // -1: none
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("rangeIndex");
    QTest::addColumn<bool>("zeroPoint");

    // Fixes the defaults that the other rows rely on: the serial adapter, no port, no format, an
    // interval of 100 ms and no limit to the reading.
    QTest::newRow("defaults") << QStringList{"scan"} << "scan"
                              << "serial"
                              << "" << -1 << ""
                              << "" << false << -1LL << -1.0 << 100 << -1 << false;
    QTest::newRow("every global option before the command")
        << QStringList{"--adapter", "serial", "--port",     "/dev/ttyUSB3", "--format", "json",
                       "--output",  "o.json", "--log-file", "l.log",        "--quiet",  "identify"}
        << "identify"
        << "serial"
        << "/dev/ttyUSB3" << int(Format::Json) << "o.json"
        << "l.log" << true << -1LL << -1.0 << 100 << -1 << false;
    QTest::newRow("name=value forms, after the command")
        << QStringList{"identify", "--adapter=sim", "--format=csv"} << "identify"
        << "sim"
        << "" << int(Format::Csv) << ""
        << "" << false << -1LL << -1.0 << 100 << -1 << false;
    // An interval of 0 is the lowest one accepted; -1 is among the refused rows.
    QTest::newRow("read with all its options")
        << QStringList{"read", "--count", "5", "--duration", "2.5", "--interval", "0"} << "read"
        << "serial"
        << "" << -1 << ""
        << "" << false << 5LL << 2.5 << 0 << -1 << false;
    // 60000 is the upper end of the interval; the refused rows hold 60001, so the two together pin
    // the limit.
    QTest::newRow("read, the longest interval")
        << QStringList{"--format", "text", "read", "--interval=60000"} << "read"
        << "serial"
        << "" << int(Format::Text) << ""
        << "" << false << -1LL << -1.0 << 60000 << -1 << false;
    QTest::newRow("calibrate then zero point")
        << QStringList{"--adapter", "ftdi", "calibrate", "--zero-point"} << "calibrate"
        << "ftdi"
        << "" << -1 << ""
        << "" << false << -1LL << -1.0 << 100 << -1 << true;
    QTest::newRow("range by code") << QStringList{"range", "1"} << "range"
                                   << "serial"
                                   << "" << -1 << ""
                                   << "" << false << -1LL << -1.0 << 100 << 0 << false;
    // The text holds blanks but is one argument, as the shell passes it when quoted. It is the
    // fourth range, hence index 3.
    QTest::newRow("range by text") << QStringList{"range", "4 ... 20 mA"} << "range"
                                   << "serial"
                                   << "" << -1 << ""
                                   << "" << false << -1LL << -1.0 << 100 << 3 << false;
    // After "--" the next word is taken as an argument, and the "--" itself does not count as one:
    // range still sees exactly one.
    QTest::newRow("a range text after --") << QStringList{"range", "--", "1,0 ... 4,9 V"} << "range"
                                           << "serial"
                                           << "" << -1 << ""
                                           << "" << false << -1LL << -1.0 << 100 << 6 << false;
    // "-fjson" carries its value attached, "-a sim" has it apart. The lone "-" after -o is a value
    // and not an option, and it is kept as it stands in the output field.
    QTest::newRow("short options, attached and apart")
        << QStringList{"-a", "sim", "-fjson", "-o", "-", "-q", "identify"} << "identify"
        << "sim"
        << "" << int(Format::Json) << "-"
        << "" << true << -1LL << -1.0 << 100 << -1 << false;
    QTest::newRow("-p for the port") << QStringList{"-p/dev/ttyUSB1", "session"} << "session"
                                     << "serial"
                                     << "/dev/ttyUSB1" << -1 << ""
                                     << "" << false << -1LL << -1.0 << 100 << -1 << false;
    // Commands that take no argument and have no option of their own share one expected row. The
    // command's word serves as the row's name too, so a failure tells which one it was.
    for (const char* c :
         {"set-lower", "set-upper", "reset-limits", "clear-limits", "factory-defaults", "restart"})
        QTest::newRow(c) << QStringList{"--adapter", "sim", c} << c << "sim"
                         << "" << -1 << ""
                         << "" << false << -1LL << -1.0 << 100 << -1 << false;
}

void TestCliOptions::accepted() {
    QFETCH(QStringList, args);
    const ParseResult r = parseArguments(words(args));
    // Stops here when the line was refused and prints the parser's reason, because the options
    // compared below mean nothing in that case.
    QVERIFY2(r.kind == ParseResult::Kind::Run, r.error.c_str());
    const Options& o = r.options;
    // QTEST compares with the column of the given name in the current row, so these names must
    // match those in accepted_data.
    QTEST(QString::fromLatin1(commandName(o.command)), "command");
    // The command is held twice: in the options, and as an optional in the result that error
    // messages draw on. An unset optional equals no command, so this also shows that it was filled
    // in.
    QVERIFY(r.command == o.command);
    QTEST(QString::fromStdString(o.backend), "backend");
    QTEST(QString::fromStdString(o.port), "port");
    QTEST(o.format ? int(*o.format) : -1, "format");
    QTEST(QString::fromStdString(o.output), "output");
    QTEST(QString::fromStdString(o.logFile), "logFile");
    QTEST(o.quiet, "quiet");
    QTEST(o.count ? qlonglong(*o.count) : -1LL, "count");
    QTEST(o.durationSeconds ? *o.durationSeconds : -1.0, "duration");
    QTEST(o.intervalMs, "interval");
    QTEST(o.rangeIndex, "rangeIndex");
    QTEST(o.zeroPoint, "zeroPoint");
}

// The command column shows the order of checking. A fault in the words themselves stops the parser
// before it names a command, even when one was already read: "read --count" expects none. A bad
// value is judged after all words are read: "--adapter usb scan" names scan although the option
// came first.
void TestCliOptions::refused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command"); // the command the error names, if it got that far
    QTest::addColumn<QString>("reason");  // a part of the reason

    QTest::newRow("nothing") << QStringList{} << ""
                             << "no command";
    QTest::newRow("options only") << QStringList{"--quiet"} << ""
                                  << "no command";
    QTest::newRow("unknown command") << QStringList{"measure"} << ""
                                     << "unknown command \"measure\"";
    QTest::newRow("unknown option") << QStringList{"--fast", "read"} << ""
                                    << "unknown option --fast";
    QTest::newRow("unknown short option") << QStringList{"-x", "read"} << ""
                                          << "unknown option -x";
    // Short flags cannot be bundled. -q takes no value, so the tail makes the whole word unknown,
    // and the reason quotes it in full.
    QTest::newRow("a flag's short form with a tail") << QStringList{"-qv", "read"} << ""
                                                     << "unknown option -qv";
    // The word is known, so the error names it, but outside a session it is refused with the two
    // ways that do work. The session rows accept the same word.
    QTest::newRow("zero-point on its own")
        << QStringList{"zero-point"} << "zero-point"
        << "use calibrate --zero-point, or calibrate then zero-point in a session";
    QTest::newRow("device and serial together")
        << QStringList{"--device", "1", "--serial", "A1", "identify"} << "identify"
        << "give one of them";
    // A port already picks one adapter, so an index beside it is refused instead of one silently
    // winning over the other.
    QTest::newRow("device beside a port")
        << QStringList{"--device", "1", "--port", "/dev/x", "identify"} << "identify"
        << "--port names the adapter already";
    QTest::newRow("device of the sim")
        << QStringList{"-a", "sim", "--serial", "A1", "identify"} << "identify"
        << "not the virtual sensor";
    QTest::newRow("device not a number")
        << QStringList{"--device", "first", "identify"} << "identify"
        << "--device needs an index";
    // Appending needs a named file; without --output the readings go to standard output.
    QTest::newRow("append to standard output") << QStringList{"read", "--append"} << "read"
                                               << "--append needs --output FILE";
    QTest::newRow("calibrate's time-out zero")
        << QStringList{"calibrate", "--timeout", "0"} << "calibrate"
        << "--timeout needs";
    // The reason is given here in full with the rejected value in quotes, so the unit a user typed
    // shows up in the message.
    QTest::newRow("calibrate's longest duration not a number")
        << QStringList{"calibrate", "--max-duration", "5 min"} << "calibrate"
        << "--max-duration needs a number of seconds above 0, not \"5 min\"";
    // An option that belongs to one command is refused after another, and the reason names the
    // command it belongs to. The value is a good one here, so it cannot be what is refused.
    QTest::newRow("calibrate's longest duration on read")
        << QStringList{"read", "--max-duration", "5"} << "read"
        << "--max-duration belongs to the command calibrate";
    QTest::newRow("read's header option on identify")
        << QStringList{"identify", "--no-header"} << "identify"
        << "--no-header belongs to the command read";
    QTest::newRow("value missing at the end") << QStringList{"read", "--count"} << ""
                                              << "--count needs a value";
    QTest::newRow("flag with a value") << QStringList{"--quiet=yes", "scan"} << ""
                                       << "--quiet takes no value";
    QTest::newRow("unknown adapter") << QStringList{"--adapter", "usb", "scan"} << "scan"
                                     << "unknown adapter \"usb\"";
    QTest::newRow("port beside the sim")
        << QStringList{"--adapter", "sim", "--port", "/dev/x", "scan"} << "scan"
        << "--port applies to the serial adapter only";
    QTest::newRow("port beside ftdi")
        << QStringList{"--adapter=ftdi", "--port=/dev/x", "identify"} << "identify"
        << "--port applies";
    // "--port=" does give a value, an empty one. It therefore gets past the check for a missing
    // value and is refused later, with the command named.
    QTest::newRow("empty port") << QStringList{"--port=", "scan"} << "scan"
                                << "--port needs a path";
    QTest::newRow("unknown format") << QStringList{"--format", "xml", "read"} << "read"
                                    << "unknown format \"xml\"";
    // The next three rows bound the count: 0 and -3 are too low, and "5x" shows that the whole
    // word must be a number, not just its beginning.
    QTest::newRow("count zero") << QStringList{"read", "--count", "0"} << "read"
                                << "--count needs";
    QTest::newRow("count negative") << QStringList{"read", "--count=-3"} << "read"
                                    << "--count needs";
    QTest::newRow("count with a unit") << QStringList{"read", "--count", "5x"} << "read"
                                       << "--count needs";
    // A duration is a plain decimal above 0. 2.5 is accepted in the other table, while 0, a
    // decimal comma and an exponent are refused here.
    QTest::newRow("duration zero") << QStringList{"read", "--duration", "0"} << "read"
                                   << "--duration needs";
    QTest::newRow("duration with a decimal comma")
        << QStringList{"read", "--duration", "1,5"} << "read"
        << "--duration needs";
    QTest::newRow("duration in exponent form") << QStringList{"read", "--duration", "1e3"} << "read"
                                               << "--duration needs";
    // One past the longest interval accepted, 60000.
    QTest::newRow("interval too long") << QStringList{"read", "--interval", "60001"} << "read"
                                       << "--interval needs";
    QTest::newRow("interval negative") << QStringList{"read", "--interval=-1"} << "read"
                                       << "--interval needs";
    QTest::newRow("read's option on identify")
        << QStringList{"identify", "--count", "3"} << "identify"
        << "--count belongs to the command read";
    QTest::newRow("calibrate's option on read") << QStringList{"read", "--zero-point"} << "read"
                                                << "--zero-point belongs to the command calibrate";
    QTest::newRow("argument to a request") << QStringList{"set-lower", "now"} << "set-lower"
                                           << "unexpected argument \"now\"";
    QTest::newRow("range without argument") << QStringList{"range"} << "range"
                                            << "range needs one";
    QTest::newRow("range with two") << QStringList{"range", "1", "2"} << "range"
                                    << "range needs one";
    // 0 and 8 lie just outside the codes 1 to 7, and the same reason covers a code and a text that
    // fit no range.
    QTest::newRow("range code 0") << QStringList{"range", "0"} << "range"
                                  << "\"0\" is no output range";
    QTest::newRow("range code 8") << QStringList{"range", "8"} << "range"
                                  << "\"8\" is no output range";
    QTest::newRow("range text unknown") << QStringList{"range", "0 ... 24 V"} << "range"
                                        << "is no output range";
    QTest::newRow("range empty") << QStringList{"range", ""} << "range"
                                 << "is no output range";
    // History reads what was stored and talks to no sensor, so naming an adapter is refused and
    // not ignored. Report follows the same rule further down.
    QTest::newRow("history from an adapter")
        << QStringList{"--adapter", "sim", "history"} << "history"
        << "it takes no adapter";
    // The option switches off the very thing the command reads.
    QTest::newRow("history turned off") << QStringList{"--no-history", "history"} << "history"
                                        << "leaves nothing to read";
    // Each time is valid by itself; the refusal comes from comparing the two, since the range
    // would be empty.
    QTest::newRow("since after until")
        << QStringList{"history", "--since", "2026-12-22", "--until", "2026-12-21"} << "history"
        << "--since is after --until";
    QTest::newRow("since no time") << QStringList{"history", "--since", "yesterday"} << "history"
                                   << "--since needs a UTC time";
    QTest::newRow("report without a sensor") << QStringList{"report", "-o", "r.pdf"} << "report"
                                             << "report needs --serial S";
    // "-" stands for standard output and does not count as the PDF file a report needs, although
    // it is a value that -o accepts elsewhere.
    QTest::newRow("report onto standard output")
        << QStringList{"report", "--serial", "S", "-o", "-"} << "report"
        << "report needs --output FILE.pdf";
    QTest::newRow("report from an adapter")
        << QStringList{"--adapter", "sim", "report", "--serial", "S", "-o", "r.pdf"} << "report"
        << "report reads the history only: it takes no adapter";
    QTest::newRow("report in a language it has not")
        << QStringList{"report", "--serial", "S", "-o", "r.pdf", "--language", "fr"} << "report"
        << "--language needs de or en";
    QTest::newRow("technician for another command")
        << QStringList{"history", "--technician", "Jana"} << "history"
        << "--technician belongs to the command report, not to history";
    QTest::newRow("since for another command")
        << QStringList{"read", "--since", "2026-12-21"} << "read"
        << "belongs to the command history";
}

// --since and --until: UTC, a date alone its first or (until) last millisecond.
void TestCliOptions::utcTimes_data() {
    // Milliseconds since 1970-01-01 UTC. 2026-12-21 is day 20808, and 20808 times 86400000 is
    // 1797811200000.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("endOfDay");
    QTest::addColumn<qlonglong>("ms"); // -1: refused
    QTest::newRow("epoch") << "1970-01-01" << false << 0LL;
    QTest::newRow("date") << "2026-12-21" << false << 1797811200000LL;
    // An until date takes in its whole day: 86399999 ms are added to the midnight above, so a
    // reading in the day's last millisecond still belongs to it.
    QTest::newRow("date, until") << "2026-12-21" << true << 1797897599999LL;
    QTest::newRow("minute") << "2026-12-21T14:05" << false << 1797861900000LL;
    // The same at the finer step: an until time given to the minute ends 59999 ms after that
    // minute began.
    QTest::newRow("minute, until") << "2026-12-21T14:05" << true << 1797861959999LL;
    // The trailing Z is accepted, as the times are UTC. An offset such as "+01" is refused below
    // and not converted.
    QTest::newRow("second, Z") << "2026-12-21T14:05:30Z" << false << 1797861930000LL;
    QTest::newRow("leap day") << "2028-02-29" << false << 1835395200000LL;
    // The day is checked against its month and year: 29 February passes in 2028 and not in 2027.
    QTest::newRow("no leap day") << "2027-02-29" << false << -1LL;
    QTest::newRow("month 13") << "2026-13-01" << false << -1LL;
    QTest::newRow("hour 24") << "2026-12-21T24:00" << false << -1LL;
    QTest::newRow("tail") << "2026-12-21T14:05:30+01" << false << -1LL;
    // Month and day need two digits each.
    QTest::newRow("short") << "2026-1-2" << false << -1LL;
}

void TestCliOptions::utcTimes() {
    QFETCH(QString, text);
    QFETCH(bool, endOfDay);
    QFETCH(qlonglong, ms);
    const auto parsed = parseUtcTime(text.toStdString(), endOfDay);
    QCOMPARE(parsed ? qlonglong(*parsed) : -1LL, ms);
}

void TestCliOptions::refused() {
    QFETCH(QStringList, args);
    QFETCH(QString, command);
    QFETCH(QString, reason);
    const ParseResult r = parseArguments(words(args));
    QCOMPARE(r.kind, ParseResult::Kind::Error);
    // Looks for a part of the reason, so the wording around it can change without touching the
    // table.
    QVERIFY2(QString::fromStdString(r.error).contains(reason), r.error.c_str());
    // An error that arose before a command was settled compares as an empty string.
    QCOMPARE(r.command ? QString::fromLatin1(commandName(*r.command)) : QString(), command);
}

void TestCliOptions::helpAndVersion_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("kind");
    QTest::newRow("--help alone") << QStringList{"--help"} << int(ParseResult::Kind::Help);
    QTest::newRow("-h after a command")
        << QStringList{"read", "-h"} << int(ParseResult::Kind::Help);
    // Without --help the word "measure" is an error, as the refused rows show. Asking for help
    // wins over it.
    QTest::newRow("help beats a bad command")
        << QStringList{"measure", "--help"} << int(ParseResult::Kind::Help);
    QTest::newRow("--version") << QStringList{"--version"} << int(ParseResult::Kind::Version);
    QTest::newRow("-V") << QStringList{"-V"} << int(ParseResult::Kind::Version);
    // Both the small and the capital letter ask for the version, also after a command.
    QTest::newRow("-v") << QStringList{"identify", "-v"} << int(ParseResult::Kind::Version);
}

void TestCliOptions::helpAndVersion() {
    QFETCH(QStringList, args);
    QFETCH(int, kind);
    QCOMPARE(int(parseArguments(words(args)).kind), kind);
    // The help names every command and every option.
    const QString help = QString::fromStdString(usageText());
    // A list kept by hand, which a new command or option has to be added to. It needs no file from
    // disk, so it is also checked in builds where listsFollowTheTables is skipped.
    for (const char* w : {"scan",           "identify",     "read",         "set-lower",
                          "set-upper",      "reset-limits", "clear-limits", "factory-defaults",
                          "restart",        "zero-point",   "range",        "calibrate",
                          "--adapter",      "--port",       "--format",     "--output",
                          "--log-file",     "--quiet",      "--count",      "--duration",
                          "--interval",     "--zero-point", "--help",       "--version",
                          "session",        "--device",     "--serial",     "--no-header",
                          "--append",       "--timeout",    "-V",           "-q",
                          "--max-duration", "--record"})
        QVERIFY2(help.contains(QLatin1String(w)), w);
    // A terminal's 80 columns.
    for (const QString& line : help.split('\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

void TestCliOptions::ranges_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index"); // -1: refused

    QTest::newRow("code 1") << "1" << 0;
    QTest::newRow("code 7") << "7" << 6;
    QTest::newRow("code 0") << "0" << -1;
    QTest::newRow("letter") << "x" << -1;
    // A code is a single digit; a leading zero makes it neither a code nor a range's text.
    QTest::newRow("two digits") << "04" << -1;
    QTest::newRow("every text as listed") << "0,25 ... 4,75 V" << 5;
    // Blanks do not count in the comparison, so the compact form finds the same range as the
    // listed one.
    QTest::newRow("text without spaces") << "0,5...4,5V" << 1;
    // Both ranges begin alike, so the whole text has to match and not just its start.
    QTest::newRow("0 ... 5 V is not 0 ... 10 V") << "0 ... 5 V" << 2;
    // The decimal comma is part of the text; a point is not taken for it. The case of the unit
    // counts as well, as the next row shows.
    QTest::newRow("decimal point instead of comma") << "0.5 ... 4.5 V" << -1;
    QTest::newRow("case matters") << "4 ... 20 MA" << -1;
    // With blanks left out nothing remains, and that must not match any range.
    QTest::newRow("spaces only") << "   " << -1;
}

void TestCliOptions::ranges() {
    QFETCH(QString, text);
    QFETCH(int, index);
    const auto got = parseRange(text.toStdString());
    QCOMPARE(got ? *got : -1, index);
}

// The loop needs Scan to be the first and Report the last command, with no gaps between them. A
// command placed after Report needs the bound moved.
void TestCliOptions::everyCommandHasItsWord() {
    // Each command's word reads back as that command.
    for (int c = int(Command::Scan); c <= int(Command::Report); ++c) {
        const std::string word(commandName(Command(c)));
        QVERIFY(!word.empty());
        std::vector<std::string> args{word};
        // Range and report are refused without their arguments, so each gets the least that makes
        // it complete. The other commands stand alone.
        if (Command(c) == Command::Range)
            args.push_back("3");
        if (Command(c) == Command::Report)
            args.insert(args.end(), {"--serial", "20417734", "-o", "report.pdf"});
        // zero-point is a session's command only.
        const ParseResult r = Command(c) == Command::ZeroPoint ? parseSessionLine(args, Options{})
                                                               : parseArguments(args);
        QVERIFY2(r.kind == ParseResult::Kind::Run, word.c_str());
        QCOMPARE(int(r.options.command), c);
    }
}

// The help, the manual page and the shell's completion list what the tables hold: a command or an
// option missing from one of them, or one they name that the program does not know, shows here.
void TestCliOptions::listsFollowTheTables() {
    // A build without a path to the manual page has nothing to compare with, so the test is
    // skipped and not failed.
    if (std::string_view(ROZOVUV_MAN_PAGE).empty())
        QSKIP("the manual page and the completion are the Linux package's");
    const QString help = QString::fromStdString(usageText());
    const QString page = fileText(ROZOVUV_MAN_PAGE);
    const QString completion = fileText(ROZOVUV_COMPLETION);
    // An unreadable file comes back empty. Stopping here points at the path; otherwise the checks
    // below would blame the first command or option.
    QVERIFY(!page.isEmpty() && !completion.isEmpty());
    const QList<QStringList> commandTags = manTags(page, "COMMANDS");
    const QList<QStringList> optionTags = manTags(page, "OPTIONS");

    // What the completion offers first, and the options that take the next word as their value.
    const QStringList offered = shellWords(between(completion, "local commands=", "\n"));
    const QStringList global = shellWords(between(completion, "local global=", "\n"));
    // The body of the loop that passes over the words before the cursor, up to the step that jumps
    // over an option's value. The opening text must match the script character by character, or
    // the list is empty.
    const QStringList skipped =
        shellWords(between(completion, "for ((i = 1; i < cword; i++)); do", "((i++))"));
    // The first "case $prev in" of the script, where the completion offers values for the option
    // just typed.
    const QStringList valueCases = shellWords(between(completion, "case $prev in", "esac"));

    QStringList commandWords;
    for (const CommandRow& c : commandTable()) {
        const QString word = QString::fromLatin1(c.word.data(), qsizetype(c.word.size()));
        QVERIFY2(tagged(commandTags, roff(c.word)), qPrintable("man page: " + word));
        // A word that works in a session only is left out of the expected list, as the completion
        // serves the shell's command line.
        if (c.runs != Runs::InSessionOnly)
            commandWords.append(word);
        // A command has a request exactly when it has a text for its completion. A request without
        // a text gives true against false and fails, and so does a text without a request.
        QVERIFY2(c.request.has_value() == !c.doneText.empty(), qPrintable(word));
    }
    // Compares the lists as a whole: order and number count, so the completion has to name the
    // commands in the table's order and may not name one more.
    QCOMPARE(offered, commandWords);

    for (const OptionName& o : optionNames()) {
        const QString name = "--" + QString::fromLatin1(o.name.data(), qsizetype(o.name.size()));
        // An option without a short form has a zero character here and gives an empty string,
        // which the checks below pass over.
        const QString shortName =
            o.shortName ? QStringLiteral("-") + QChar(o.shortName) : QString();
        QVERIFY2(help.contains(name), qPrintable("help: " + name));
        QVERIFY2(tagged(optionTags, roff(name.toStdString())), qPrintable("man page: " + name));
        if (!shortName.isEmpty())
            QVERIFY2(tagged(optionTags, roff(shortName.toStdString())),
                     qPrintable("man page: " + shortName));
        // Where the completion offers it: before the command, or after each of its commands.
        if (o.commands.empty())
            QVERIFY2(global.contains(name), qPrintable("completion: " + name));
        // An option can belong to several commands and has to be offered after each of them. An
        // empty list marks a global one, which was checked just above.
        for (const Command c : o.commands) {
            // Hands over a bare pointer without its length, so the command's word must be followed
            // by a zero character in memory.
            const QString word = QString::fromLatin1(commandName(c).data());
            // Finds the command's own branch by its label: four blanks, the word and ")" alone on
            // a line. The branch ends at the first ";;", so a label shared by two commands, or a
            // nested case before the options, would not be found whole.
            QVERIFY2(shellWords(between(completion, "\n    " + word + ")\n", ";;")).contains(name),
                     qPrintable("completion after " + word + ": " + name));
        }
        // An option's value is no command, and no other word is.
        QCOMPARE(skipped.contains(name), o.takesValue);
        QCOMPARE(valueCases.contains(name), o.takesValue);
        if (!shortName.isEmpty())
            QCOMPARE(skipped.contains(shortName), o.takesValue);
    }
}

// A session line is split into words first and then parsed with stricter rules than the program's
// own command line. An empty second column means that the line must run.
void TestCliOptions::sessionLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("refused"); // a part of the reason; empty: accepted

    QTest::newRow("read with a count") << "read --count 5"
                                       << "";
    // Both kinds of quotes have to keep the blanks of a range's text together; split at them,
    // range would get several arguments and be refused.
    QTest::newRow("quoted range text") << "range \"4 ... 20 mA\""
                                       << "";
    QTest::newRow("single quotes") << "range '0,5 ... 4,5 V'"
                                   << "";
    QTest::newRow("zero-point") << "zero-point"
                                << "";
    QTest::newRow("calibrate with its options")
        << "calibrate --zero-point --timeout 30 --max-duration 600"
        << "";
    // Valid on the program's command line, as the accepted rows show, but a session's read needs
    // an end so that the next line gets its turn.
    QTest::newRow("an endless read") << "read"
                                     << "needs --count or --duration in a session";
    QTest::newRow("read's own interval") << "read --count 2 --interval 0"
                                         << "--interval is for a read of its own";
    // The format belongs to the session as a whole and cannot be set for one line.
    QTest::newRow("the program's option") << "--format csv identify"
                                          << "is the session's";
    QTest::newRow("a session in a session") << "session"
                                            << "cannot run inside a session";
    QTest::newRow("scan") << "scan"
                          << "cannot run inside a session";
    QTest::newRow("report") << "report"
                            << "report cannot run inside a session";
    QTest::newRow("help") << "identify --help"
                          << "are the program's";
    // Fails while it is split into words, before the parser sees it. The test looks for "quote" in
    // this column, so another row for a splitting error has to hold that word too.
    QTest::newRow("unclosed quote") << "range \"4 ... 20"
                                    << "quote";
}

void TestCliOptions::sessionLines() {
    QFETCH(QString, line);
    QFETCH(QString, refused);
    // Values that differ from the defaults, so that finding them in a command's options proves
    // they came from the session.
    Options session;
    session.backend = "sim";
    session.format = Format::Json;
    const auto words = splitWords(line.toStdString());
    if (!words) {
        // An empty column does not contain "quote", so a line that should run but cannot be split
        // fails here and does not slip through the early return.
        QVERIFY(refused.contains("quote"));
        return;
    }
    const ParseResult r = parseSessionLine(*words, session);
    if (refused.isEmpty()) {
        QVERIFY2(r.kind == ParseResult::Kind::Run, r.error.c_str());
        // The session's options carry over to its commands.
        QCOMPARE(r.options.backend, std::string("sim"));
        QVERIFY(r.options.format == Format::Json);
    } else {
        QCOMPARE(r.kind, ParseResult::Kind::Error);
        QVERIFY2(QString::fromStdString(r.error).contains(refused), r.error.c_str());
    }
}

// Scripts see these numbers: 0 for success, 1 for trouble with the sensor or the output, 2 for a
// wrong command line, 3 for the adapter, 4 for a command cut short and 5 for a sensor the history
// does not know.
void TestCliOptions::exitStatuses_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("status");
    QTest::newRow("done") << int(Outcome::Done) << 0;
    // A signal has two outcomes: 0 here, and 4 when it came before the command was complete.
    QTest::newRow("interrupted by a signal") << int(Outcome::Interrupted) << 0;
    QTest::newRow("pipe reader gone") << int(Outcome::OutputClosed) << 0;
    QTest::newRow("sensor silent") << int(Outcome::SensorSilent) << 1;
    QTest::newRow("read back differs") << int(Outcome::ReadBackDiffers) << 1;
    QTest::newRow("output not written") << int(Outcome::OutputFailed) << 1;
    QTest::newRow("usage") << int(Outcome::Usage) << 2;
    QTest::newRow("no adapter") << int(Outcome::NoAdapter) << 3;
    QTest::newRow("adapter cannot be opened") << int(Outcome::AdapterUnusable) << 3;
    QTest::newRow("a signal before the command was complete") << int(Outcome::Unfinished) << 4;
    QTest::newRow("no such sensor in the history") << int(Outcome::NoSuchSensor) << 5;
}

void TestCliOptions::exitStatuses() {
    QFETCH(int, outcome);
    QFETCH(int, status);
    QCOMPARE(exitStatus(Outcome(outcome)), status);
}

void TestCliOptions::everyProblemKindHasWords() {
    // Starts at 1, so the kind with the value 0 is not asked for words. The constant is one past
    // the last kind, and a kind added below it is covered at once. A failure prints the kind's
    // number.
    for (std::size_t k = 1; k < rozovuv::kAdapterProblemKinds; ++k)
        QVERIFY2(!problemWords(static_cast<rozovuv::AdapterProblemKind>(k)).empty(),
                 qPrintable(QString::number(k)));
}

void TestCliOptions::messages_data() {
    using rozovuv::AdapterProblem;
    using rozovuv::PortHolder;
    using Kind = rozovuv::AdapterProblemKind;
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("port");
    // The third member of a problem is read according to its kind: the group for a denied
    // permission, the system's words for a system error, the library's words for an adapter in
    // use.
    QTest::addColumn<AdapterProblem>("problem");
    QTest::addColumn<QString>("expected");

    // The problem names the same port as the message's beginning, so it is not repeated. With no
    // group known, the hint falls back to dialout and the full command.
    QTest::newRow("serial, permission denied, the port's mode not known: dialout")
        << "serial"
        << "/dev/ttyUSB0" << AdapterProblem{Kind::PermissionDenied, "/dev/ttyUSB0"}
        << "rozovuvivod-cli read: serial adapter /dev/ttyUSB0: permission denied; join the group "
           "dialout (sudo adduser $USER dialout, then log in again)";
    QTest::newRow("the group that may use the port")
        << "serial"
        << "/dev/pts/3" << AdapterProblem{Kind::PermissionDenied, "/dev/pts/3", "tty"}
        << "rozovuvivod-cli read: serial adapter /dev/pts/3: permission denied (join the group "
           "tty, "
           "then log in again)";
    // The last three octal digits are the rights of owner, group and others. In 600 the group has
    // none, so joining it would not help and no hint is given, not even the general one.
    QTest::newRow("no group may use the port: no group to join")
        << "serial"
        << "/dev/pts/3" << rozovuv::deniedAccess("/dev/pts/3", 020600, "root")
        << "rozovuvivod-cli read: serial adapter /dev/pts/3: permission denied";
    // 640 lets the group read but not write. An adapter needs both, so the group is not offered.
    QTest::newRow("its group may only read it: no group to join")
        << "serial"
        << "/dev/pts/3" << rozovuv::deniedAccess("/dev/pts/3", 020640, "tty")
        << "rozovuvivod-cli read: serial adapter /dev/pts/3: permission denied";
    // 660 gives the group reading and writing, so its name goes into the hint.
    QTest::newRow("its group may read and write it")
        << "serial"
        << "/dev/ttyUSB0" << rozovuv::deniedAccess("/dev/ttyUSB0", 020660, "dialout")
        << "rozovuvivod-cli read: serial adapter /dev/ttyUSB0: permission denied (join the group "
           "dialout, then log in again)";
    // The problem concerns a different port than the message's beginning, so its name has to stay
    // for the reader to know which one was busy.
    QTest::newRow("another port's name in the reason stays")
        << "serial"
        << "/dev/ttyUSB0" << AdapterProblem{Kind::System, "/dev/ttyUSB1", "busy"}
        << "rozovuvivod-cli read: serial adapter /dev/ttyUSB0: /dev/ttyUSB1: busy";
    // An empty port leaves no gap behind "serial adapter"; the colon follows directly.
    QTest::newRow("serial, no port known yet")
        << "serial"
        << "" << AdapterProblem{Kind::PermissionDenied}
        << "rozovuvivod-cli read: serial adapter: permission denied; join the group dialout (sudo "
           "adduser $USER dialout, then log in again)";
    // The same kind of problem gets another hint for ftdi: access comes from a udev rule there and
    // not from a group.
    QTest::newRow("ftdi, permission denied: the udev rule")
        << "ftdi"
        << "" << AdapterProblem{Kind::PermissionDenied}
        << "rozovuvivod-cli read: ftdi adapter: permission denied; the package's udev rule gives "
           "the user at the seat access to FTDI devices (replug the adapter after installing it), "
           "or use --adapter serial";
    QTest::newRow("in use: no hint to give")
        << "serial"
        << "/dev/ttyUSB1" << AdapterProblem{Kind::InUse, "/dev/ttyUSB1"}
        << "rozovuvivod-cli read: serial adapter /dev/ttyUSB1: in use by another program";
    // A known holder is added with its name and process number; without one, as in the row above,
    // the brackets are left out too.
    QTest::newRow("in use, by whom")
        << "serial"
        << "/dev/ttyUSB1"
        << AdapterProblem{Kind::InUse, "/dev/ttyUSB1", {}, PortHolder{"rozovuvivod", 18677}}
        << "rozovuvivod-cli read: serial adapter /dev/ttyUSB1: in use by another program "
           "(rozovuvivod, pid 18677)";
    // The step that failed comes before the kind's words and the library's own text follows in
    // brackets, so the message reads from the general to the particular.
    QTest::newRow("libftdi's words follow")
        << "ftdi"
        << ""
        << AdapterProblem{Kind::InUse,
                          {},
                          "unable to claim usb device",
                          {},
                          rozovuv::AdapterStep::OpeningFtdi}
        << "rozovuvivod-cli read: ftdi adapter: opening the FTDI adapter failed: in use by "
           "another program (unable to claim usb device)";
}

void TestCliOptions::messages() {
    QFETCH(QString, backend);
    QFETCH(QString, port);
    QFETCH(rozovuv::AdapterProblem, problem);
    QFETCH(QString, expected);
    // Compares the whole message and not a part of it, so a change of wording, brackets or blanks
    // has to be made in the table too.
    QCOMPARE(QString::fromStdString(
                 errorMessage("read", backend.toStdString(), port.toStdString(), problem)),
             expected);
    // This and the two checks after it do not depend on the row and simply run with each. Here a
    // plain text takes the place of a problem, and the simulated sensor is named together with the
    // option that chose it.
    QCOMPARE(QString::fromStdString(errorMessage("read", "sim", "", "the sensor did not answer")),
             "rozovuvivod-cli read: virtual sensor (--adapter sim): the sensor did not answer");
    // With no command settled, the program's name is followed by the colon directly, without a
    // blank.
    QCOMPARE(QString::fromStdString(usageMessage("", "no command given")),
             "rozovuvivod-cli: no command given");
    QCOMPARE(QString::fromStdString(usageMessage("range", "x")), "rozovuvivod-cli range: x");
}

// Supplies main with an application object that needs no display, so the test also runs on a
// machine without a screen. The generated file included after it is needed because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliOptions)
#include "test_cli_options.moc"
