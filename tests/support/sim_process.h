#pragma once

// rozovuvivod-sim for one test: the virtual sensor on a pseudo-terminal behind a fixed link path,
// with a trace of every command it recognised. Control words are answered before control()
// returns, and the wait for the answer runs no event loop, so the window's timer cannot tick
// while the sensor changes under it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <utility>

namespace rozovuv::test {

class SimProcess {
public:
    // The sensor answers from the port's opening on unless `args` give it a start-up time: the
    // tests that step the window's timer by hand have no 2 s to give it.
    explicit SimProcess(QStringList args = {}) {
        if (!args.contains(QStringLiteral("--startup-ms")))
            args << QStringLiteral("--startup-ms") << QStringLiteral("0");
        args << QStringLiteral("--link") << linkPath() << QStringLiteral("--trace") << tracePath();
        process_.start(QStringLiteral(ROZOVUV_SIM_PROGRAM), args);
    }
    ~SimProcess() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // True once the program has said which pty it serves.
    bool started() {
        return process_.waitForStarted(5000) && (slave_ = line()).startsWith("/dev/");
    }
    QString linkPath() const { return dir_.filePath(QStringLiteral("port")); }
    QString tracePath() const { return dir_.filePath(QStringLiteral("trace")); }
    const QString& slave() const { return slave_; }

    // One control word; returns its answer line.
    QString control(const QString& word) {
        process_.write((word + QLatin1Char('\n')).toLatin1());
        process_.waitForBytesWritten(1000);
        return line();
    }

    // Every command the sensor has recognised so far, in order. A command is in the trace before
    // the sensor answers it, so everything the tool has had a reply to is there.
    QStringList commands() const {
        QFile trace(tracePath());
        if (!trace.open(QIODevice::ReadOnly))
            return {};
        QStringList list;
        for (const QByteArray& l : trace.readAll().split('\n')) {
            const QList<QByteArray> parts = l.split(' '); // seconds since start, command
            if (parts.size() == 2)
                list << QString::fromLatin1(parts[1]);
        }
        return list;
    }

    // The trace as seconds since the sensor's start and words: commands, "power on" and
    // "control mark".
    QList<std::pair<double, QString>> events() const {
        QFile trace(tracePath());
        QList<std::pair<double, QString>> list;
        if (!trace.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray& l : trace.readAll().split('\n')) {
            const auto space = l.indexOf(' ');
            if (space > 0)
                list.push_back({l.left(space).toDouble(), QString::fromLatin1(l.mid(space + 1))});
        }
        return list;
    }

private:
    QString line() {
        QElapsedTimer t;
        t.start();
        while (!process_.canReadLine() && t.elapsed() < 5000)
            process_.waitForReadyRead(100);
        return QString::fromLatin1(process_.readLine()).trimmed();
    }

    QTemporaryDir dir_;
    QProcess process_;
    QString slave_;
};

} // namespace rozovuv::test
