#pragma once

// rozovuvivod-cli as a script runs it: a process with arguments, its standard output and error
// and its exit status; and python3's csv and json modules to read the output back the way a
// script would.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>

namespace rozovuv::test {

struct CliResult {
    bool finished = false;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class CliProcess {
public:
    explicit CliProcess(QStringList args) : args_(std::move(args)) {
        process_.setProgram(QStringLiteral(ROZOVUV_CLI_PROGRAM));
        process_.setArguments(args_);
    }
    // Runs in the child between fork and exec (dropping privileges, for instance).
    void setChildModifier(std::function<void()> modifier) {
        process_.setChildProcessModifier(std::move(modifier));
    }
    bool start() {
        process_.start();
        return process_.waitForStarted(5000);
    }
    QProcess& process() { return process_; }
    // Waits until standard output holds at least `lines` lines.
    bool waitForLines(int lines, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (out_.count('\n') < lines && t.elapsed() < timeoutMs) {
            process_.waitForReadyRead(50);
            out_ += process_.readAllStandardOutput();
        }
        return out_.count('\n') >= lines;
    }
    CliResult finish(int timeoutMs = 30000) {
        CliResult r;
        r.finished = process_.waitForFinished(timeoutMs);
        if (!r.finished) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        r.status = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        r.out = out_ + process_.readAllStandardOutput();
        r.err = process_.readAllStandardError();
        return r;
    }

private:
    QStringList args_;
    QProcess process_;
    QByteArray out_;
};

inline CliResult runCli(const QStringList& args, int timeoutMs = 30000) {
    CliProcess p(args);
    if (!p.start())
        return {};
    return p.finish(timeoutMs);
}

// Runs a python3 script with `input` on its standard input; its standard output, or a null
// array when python3 is missing or the script failed (the reason is printed).
inline QByteArray python(const QString& script, const QByteArray& input) {
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
    if (!p.waitForStarted(5000)) {
        qWarning("python3 does not start; it is in tools/deps/test-cli.txt");
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("python3 failed: %s", p.readAllStandardError().constData());
        return {};
    }
    return p.readAllStandardOutput();
}

// CSV read with python's csv module: the rows as a JSON array of arrays, header first.
inline QByteArray csvAsJson(const QByteArray& csv) {
    return python(QStringLiteral("import csv, io, json, sys\n"
                                 "rows = list(csv.reader(io.StringIO(sys.stdin.read(), "
                                 "newline='')))\n"
                                 "print(json.dumps(rows))\n"),
                  csv);
}

// JSON Lines read with python's json module, one json.loads a line: a JSON array of the objects,
// each with an extra "_keys" list of its keys in the order the line had them.
inline QByteArray jsonLinesAsJson(const QByteArray& lines) {
    return python(QStringLiteral("import json, sys\n"
                                 "out = []\n"
                                 "for line in sys.stdin.read().split('\\n'):\n"
                                 "    if line:\n"
                                 "        o = json.loads(line)\n"
                                 "        o['_keys'] = list(o.keys())\n"
                                 "        out.append(o)\n"
                                 "print(json.dumps(out))\n"),
                  lines);
}

} // namespace rozovuv::test
