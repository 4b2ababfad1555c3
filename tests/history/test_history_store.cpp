// The history's store: what goes in comes back, a first-version file is migrated, several writers
// at once lose nothing and write nothing twice, a writer killed mid-write leaves a sound file with
// every committed event, and a file that cannot be written never holds up the one handing events
// over: the problem is said once and the events wait. (Read-only, as a user without the right:
// test_history_store_unix.cpp.)

#include "history/history_pages.h"
#include "history/history_store.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <vector>

using namespace rozovuv;
using namespace std::chrono_literals;

namespace {

// The first schema as version 1 of the program made it, kept here as a file of that version
// would have it: the migration must bring exactly this forward.
constexpr const char* kFirstSchema =
    "CREATE TABLE events (id INTEGER PRIMARY KEY, uid TEXT NOT NULL UNIQUE,"
    " time_ms INTEGER NOT NULL, what TEXT NOT NULL, outcome TEXT NOT NULL,"
    " serial TEXT NOT NULL, identification TEXT NOT NULL, front_end TEXT NOT NULL,"
    " version TEXT NOT NULL, os_user TEXT NOT NULL, host TEXT NOT NULL, adapter TEXT NOT NULL,"
    " range_before INTEGER, range_asked INTEGER, range_read INTEGER, detail TEXT NOT NULL);"
    "INSERT INTO events VALUES (NULL, 'old-1', 1700000000000, 'output range', 'refused',"
    " 'A123', 'Veze A123', 'window', '1.00', 'ana', 'bench', 'USB <-> Serial', 4, 2, 4, '');"
    "PRAGMA user_version = 1;";

// Gathers what a store reports. Both sides take the mutex, so the handler may run on another
// thread while the test looks. The handler keeps a pointer to this object, which therefore has to
// outlive the store: declare it first.
struct Problems {
    std::mutex mutex;
    std::vector<HistoryProblem> seen;
    HistoryStore::ProblemHandler handler() {
        return [this](const HistoryProblem& p) {
            const std::lock_guard lock(mutex);
            seen.push_back(p);
        };
    }
    // Returns a copy made under the lock, which the caller can examine while further problems
    // arrive.
    std::vector<HistoryProblem> list() {
        const std::lock_guard lock(mutex);
        return seen;
    }
};

// An event as it is before its outcome is known: range 2 asked for at range 4, with no range read
// and the outcome left at its default.
HistoryEvent sample(const std::string& uid, std::int64_t timeMs, const std::string& serial = "S1") {
    HistoryEvent e;
    e.uid = uid;
    e.timeMs = timeMs;
    e.what = historyWhatOf(Request::SetOutputRange);
    e.serial = serial;
    e.identification = "Veze " + serial;
    e.origin = {"command line", "1.01", "ana", "bench"};
    e.adapter = "USB <-> Serial";
    e.adapterSerial = "FT12AB";
    e.rangeBefore = 4;
    e.rangeAsked = 2;
    return e;
}

// A failed read only warns and returns the rows that came before the failure, so callers have to
// check the count or the content. The default query reads everything.
std::vector<HistoryEvent> readAll(const std::string& path, const HistoryQuery& query = {}) {
    std::vector<HistoryEvent> rows;
    std::string error;
    const bool ok = readHistory(
        path, query,
        [&](const HistoryEvent& e) {
            rows.push_back(e);
            return true;
        },
        error);
    if (!ok)
        qWarning("readHistory: %s", error.c_str());
    return rows;
}

// Uids are unique in the file, so comparing these lists checks both which events came and their
// order.
std::vector<std::string> uidsOf(const std::vector<HistoryEvent>& events) {
    std::vector<std::string> uids;
    for (const HistoryEvent& e : events)
        uids.push_back(e.uid);
    return uids;
}

// Every page of `pages` one after the other; each but the last is a whole page.
std::vector<HistoryEvent> allPages(HistoryPages& pages) {
    // The same vector serves every page; the size check and the appending below rely on read()
    // replacing its content.
    std::vector<HistoryEvent> all, page;
    for (std::size_t p = 0; p < pages.pages(); ++p) {
        std::string error;
        if (!pages.read(p, page, error))
            qWarning("page %zu: %s", p, error.c_str());
        if (p + 1 < pages.pages() && page.size() != HistoryPages::kPageSize)
            qWarning("page %zu holds %zu events", p, page.size());
        all.insert(all.end(), page.begin(), page.end());
    }
    return all;
}

std::string sql(const std::string& path, const std::string& statement) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string result;
    sqlite3_exec(
        db, statement.c_str(),
        [](void* into, int n, char** values, char**) {
            auto* r = static_cast<std::string*>(into);
            for (int i = 0; i < n; ++i)
                *r += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
            *r += "\n";
            // Zero lets sqlite3_exec go on to the next row; any other value would abort it.
            return 0;
        },
        &result, nullptr);
    sqlite3_close(db);
    return result;
}

// Short times for the tests in which writing fails, so that a store runs into its timeout well
// within the waits of a few hundred milliseconds used there.
HistoryStoreOptions quick() {
    HistoryStoreOptions o;
    o.busyTimeout = 100ms;
    o.retry = 20ms;
    return o;
}

} // namespace

// Tests share one folder but each uses file names of its own, so none sees another's events. Most
// put the store in an inner block: flush shows that the events are written, and the end of the
// block closes the store before the file is examined through separate connections.
class TestHistoryStore : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and skips the function if it fails, so no test
    // runs without a usable folder.
    void init() { QVERIFY(dir_.isValid()); }

    void eventsAndOutcomesComeBackFiltered() {
        const std::string path = file("h.sqlite");
        {
            HistoryStore store(path, {});
            store.add(sample("a", 1000, "S1"));
            store.add(sample("b", 2000, "S2"));
            store.add(sample("c", 3000, "S1"));
            // An outcome finds its event by uid and may bring the range read and the detail. So a
            // ends refused with 4 read, c served with its log, and b, never settled, must come
            // back as Sent.
            store.settle({"a", HistoryOutcome::Refused, 4, std::nullopt});
            store.settle({"c", HistoryOutcome::Served, std::nullopt, std::string("log\r\n")});
            // The same event handed over twice (a retry) is one row.
            store.add(sample("c", 3000, "S1"));
            QVERIFY(store.flush(5s));
        }
        const auto all = readAll(path);
        QCOMPARE(all.size(), std::size_t(3));
        QCOMPARE(all[0].uid, std::string("a"));
        QCOMPARE(all[0].outcome, HistoryOutcome::Refused);
        QCOMPARE(all[0].rangeBefore, std::optional<int>(4));
        QCOMPARE(all[0].rangeAsked, std::optional<int>(2));
        QCOMPARE(all[0].rangeRead, std::optional<int>(4));
        QCOMPARE(all[0].origin.user, std::string("ana"));
        QCOMPARE(all[0].adapterSerial, std::string("FT12AB"));
        QCOMPARE(all[1].outcome, HistoryOutcome::Sent);
        // c was handed over again after its outcome, with an empty detail; the log still being
        // there shows that the repeat did not overwrite the settled row.
        QCOMPARE(all[2].detail, std::string("log\r\n"));

        // S1 has events at 1000 and 3000; the lower bound of 1500 leaves only c.
        const auto s1 = readAll(path, {"S1", 1500, std::nullopt});
        QCOMPARE(s1.size(), std::size_t(1));
        QCOMPARE(s1[0].uid, std::string("c"));
        // The upper bound is inclusive: a at 1000 and b at exactly 2000 both count.
        QCOMPARE(readAll(path, {{}, std::nullopt, 2000}).size(), std::size_t(2));
        // WAL mode is recorded in the database file, so this separate connection sees what the
        // store chose.
        QCOMPARE(sql(path, "PRAGMA journal_mode"), std::string("wal\n"));
        QCOMPARE(historySchemaVersion(path), std::optional<int>(kHistorySchemaVersion));
        // No file: an empty history, not an error.
        QVERIFY(readAll(file("none.sqlite")).empty());
    }

    void firstSchemaIsMigrated() {
        const std::string path = file("v1.sqlite");
        sql(path, kFirstSchema);
        QCOMPARE(historySchemaVersion(path), std::optional<int>(1));
        // Read as it is, before anything migrated it.
        QCOMPARE(readAll(path).size(), std::size_t(1));
        // Pages must also read the old schema, which lacks the adapter's serial. They let go of
        // the file before a store opens it to migrate.
        HistoryPages pages;
        std::string error;
        QVERIFY2(pages.open(path, {}, error), error.c_str());
        QCOMPARE(uidsOf(allPages(pages)), std::vector<std::string>{"old-1"});
        pages.release();
        {
            HistoryStore store(path, {});
            // The time is later than that of old-1 (1 700 000 000 000), which fixes the order of
            // the two rows checked below.
            store.add(sample("new", 1800000000000));
            QVERIFY(store.flush(5s));
        }
        QCOMPARE(historySchemaVersion(path), std::optional<int>(kHistorySchemaVersion));
        const auto rows = readAll(path);
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].uid, std::string("old-1"));
        QCOMPARE(rows[0].outcome, HistoryOutcome::Refused);
        // The first schema had no column for this, so the migrated row reads as empty while the
        // new one keeps its value.
        QCOMPARE(rows[0].adapterSerial, std::string());
        QCOMPARE(rows[1].adapterSerial, std::string("FT12AB"));
        QCOMPARE(sql(path, "PRAGMA integrity_check"), std::string("ok\n"));
    }

    // A window's pages hold the events the whole read gives, in its order (time, then the order
    // written), also where times go back and repeat; what is written after the opening stays out
    // of them, an outcome settled meanwhile shows.
    void pagesHoldWhatTheWholeReadGives() {
        const std::string path = file("pages.sqlite");
        HistoryStore store(path, {});
        // 7919 leaves 419 when divided by 500, so the times run 0, 419, 338, 257 and so on. The
        // first 500 events take every time from 0 to 499 once and the other 200 repeat: event 500
        // has time 0 again, like event 0. Every third event belongs to S2.
        for (int i = 0; i < 700; ++i)
            store.add(sample("e" + std::to_string(i), (i * 7919) % 500, i % 3 ? "S1" : "S2"));
        QVERIFY(store.flush(5s));
        const std::vector<HistoryQuery> queries{{}, {"S1", {}, {}}, {"S2", 100, 400}};
        for (const HistoryQuery& query : queries) {
            HistoryPages pages;
            std::string error;
            QVERIFY2(pages.open(path, query, error), error.c_str());
            const std::vector<std::string> whole = uidsOf(readAll(path, query));
            QCOMPARE(pages.size(), whole.size());
            // Division rounded up: one event more than a full page makes two pages, and no events
            // make none.
            QCOMPARE(pages.pages(),
                     (whole.size() + HistoryPages::kPageSize - 1) / HistoryPages::kPageSize);
            QCOMPARE(uidsOf(allPages(pages)), whole);
        }

        HistoryPages pages;
        std::string error;
        QVERIFY(pages.open(path, {}, error));
        const std::vector<HistoryEvent> before = allPages(pages);
        // Times 250 to 269 lie in the middle of those already there, so a later event that slipped
        // in would shift the pages and not just lengthen the end.
        for (int i = 0; i < 20; ++i)
            store.add(sample("later" + std::to_string(i), 250 + i));
        store.settle({before[300].uid, HistoryOutcome::Refused, 4, std::nullopt});
        QVERIFY(store.flush(5s));
        // The first round reads through the pages as they stand, the second after release(), when
        // the file has to be opened again.
        for (int round = 0; round < 2; ++round) {
            const std::vector<HistoryEvent> after = allPages(pages);
            QCOMPARE(uidsOf(after), uidsOf(before));
            QCOMPARE(after[300].outcome, HistoryOutcome::Refused);
            // Let go of the file and opened again for the next read: the same events.
            pages.release();
        }
        // The 20 later events are in the file, 700 + 20; only the pages opened before them leave
        // them out.
        QCOMPARE(readAll(path).size(), std::size_t(720));
        // No file: no events, no error.
        QVERIFY(pages.open(file("none.sqlite"), {}, error));
        QCOMPARE(pages.size(), std::size_t(0));
    }

    // Three writers on one file, two of them other processes: every event there once.
    void writersAtOnceLoseNothing() {
        // Each writer has its own prefix, so the 900 uids differ and any repeat comes from the
        // writing itself.
        const std::string path = file("shared.sqlite");
        QProcess p1, p2;
        p1.start(QStringLiteral(ROZOVUV_HISTORY_WRITER),
                 {QString::fromStdString(path), QStringLiteral("300"), QStringLiteral("p1")});
        p2.start(QStringLiteral(ROZOVUV_HISTORY_WRITER),
                 {QString::fromStdString(path), QStringLiteral("300"), QStringLiteral("p2")});
        {
            HistoryStore store(path, {});
            for (int i = 0; i < 300; ++i) {
                // Every tenth event is followed by a short pause, which spreads this writer's work
                // so that it overlaps with that of the two processes.
                store.add(sample("here-" + std::to_string(i), i));
                if (i % 10 == 0)
                    std::this_thread::sleep_for(1ms);
            }
            QVERIFY(store.flush(20s));
        }
        QVERIFY(p1.waitForFinished(30000));
        QVERIFY(p2.waitForFinished(30000));
        // The writer exits with 0 only if its last flush got everything into the file, so this
        // also says that nothing was still queued there.
        QCOMPARE(p1.exitCode(), 0);
        QCOMPARE(p2.exitCode(), 0);
        // insert() reports false for a uid already in the set, which catches an event stored
        // twice; the final count of 3 * 300 catches a lost one.
        std::set<std::string> uids;
        for (const HistoryEvent& e : readAll(path))
            QVERIFY2(uids.insert(e.uid).second, e.uid.c_str());
        QCOMPARE(uids.size(), std::size_t(900));
    }

    // Killed at a different moment each round: the file stays sound and holds every event the
    // writer saw committed.
    void killedWriterLosesNoCommittedEvent() {
        // All rounds use the same file, so each new writer also has to carry on from what the
        // killed one left. The prefix r0 to r5 keeps their uids apart.
        const std::string path = file("killed.sqlite");
        std::set<std::string> committed;
        for (int round = 0; round < 6; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(ROZOVUV_HISTORY_WRITER),
                         {QString::fromStdString(path), QStringLiteral("100000"),
                          QStringLiteral("r%1").arg(round)});
            QVERIFY(writer.waitForStarted());
            // Once it is writing (a slow start, under wine, would otherwise leave nothing), then
            // a little later each round.
            QByteArray out;
            QElapsedTimer started;
            started.start();
            // Ten lines mean ten committed events, since the writer prints a uid only after its
            // flush succeeded. The 20 s limit keeps a writer that never gets going from hanging
            // the test.
            while (out.count('\n') < 10 && started.elapsed() < 20000) {
                writer.waitForReadyRead(50);
                out += writer.readAllStandardOutput();
            }
            // 7, 30, 53, 76, 99 and 122 ms over the six rounds. The writer has 100 000 events to
            // write, so it is still busy when it is killed.
            QTest::qWait(7 + 23 * round);
            writer.kill(); // SIGKILL; TerminateProcess on Windows
            QVERIFY(writer.waitForFinished());
            // Lines printed between the last read and the kill are still in the pipe and count as
            // committed too.
            out += writer.readAllStandardOutput();
            // Windows' standard output ends its lines in CR LF.
            for (const QByteArray& line : out.split('\n'))
                if (!line.trimmed().isEmpty())
                    committed.insert(line.trimmed().toStdString());
            QCOMPARE(sql(path, "PRAGMA integrity_check"), std::string("ok\n"));
        }
        // Six rounds of at least ten lines each; without this the check below could pass on an
        // empty set.
        QVERIFY(committed.size() >= 60);
        // Only one direction is required: the file may hold more than was printed, as a writer can
        // be killed between the commit and the line that reports it.
        std::set<std::string> stored;
        for (const HistoryEvent& e : readAll(path))
            stored.insert(e.uid);
        for (const std::string& uid : committed)
            QVERIFY2(stored.count(uid) == 1, uid.c_str());
    }

    void lockedPastTheTimeoutWaitsAndIsSaidOnce() {
        const std::string path = file("locked.sqlite");
        { HistoryStore warmUp(path, {}); }
        // The store above has already created the file and its schema, so the lock taken here
        // stands in the way of writing events, not of setting up the file.
        sqlite3* holder = nullptr;
        sqlite3_open(path.c_str(), &holder);
        sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        Problems problems;
        {
            HistoryStore store(path, problems.handler(), quick());
            // Handing over takes at least 20 * 20 = 400 ms, several times the busy timeout of 100
            // ms, so the store meets the lock past its timeout while events are still arriving.
            for (int i = 0; i < 20; ++i) {
                store.add(sample("l" + std::to_string(i), i));
                QTest::qWait(20);
            }
            QVERIFY(!store.flush(300ms));
            // All 20 still wait: none was written behind the lock and none was dropped.
            QCOMPARE(store.waiting(), std::size_t(20));
            // Ends the lock. The same store must then write everything by itself, without being
            // opened again.
            sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
            QVERIFY(store.flush(5s));
        }
        sqlite3_close(holder);
        const auto seen = problems.list();
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0].kind, HistoryProblem::Kind::Locked);
        QCOMPARE(readAll(path).size(), std::size_t(20));
    }

    void fullWaitsAndIsSaidOnce() {
        const std::string path = file("full.sqlite");
        Problems problems;
        HistoryStoreOptions o = quick();
        // Limits the database to 12 pages, 49 152 bytes at SQLite's default page size of 4096. The
        // 40 events carry 120 000 bytes of detail alone, so they cannot all fit.
        o.maxPages = 12;
        HistoryStore store(path, problems.handler(), o);
        HistoryEvent big = sample("x", 0);
        big.detail.assign(3000, 'L');
        for (int i = 0; i < 40; ++i) {
            big.uid = "f" + std::to_string(i);
            store.add(big);
            QTest::qWait(10);
        }
        QVERIFY(!store.flush(300ms));
        // Some events may have been stored before the limit was reached, so the test asks only
        // that some still wait, not how many.
        QVERIFY(store.waiting() > 0);
        const auto seen = problems.list();
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0].kind, HistoryProblem::Kind::Full);
        QCOMPARE(sql(path, "PRAGMA integrity_check"), std::string("ok\n"));
    }

    void damagedFileIsSetAsideAndANewOneBegun() {
        const std::string path = file("damaged.sqlite");
        {
            QFile f(QString::fromStdString(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 8192 bytes without the header SQLite expects, so the file cannot be opened as a
            // database.
            f.write(QByteArray(8192, 'x'));
        }
        Problems problems;
        {
            HistoryStore store(path, problems.handler(), quick());
            store.add(sample("d1", 1));
            store.add(sample("d2", 2));
            QVERIFY(store.flush(5s));
        }
        const auto seen = problems.list();
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0].kind, HistoryProblem::Kind::Damaged);
        // The problem names where the old file went. Its unchanged size of 8192 shows that it was
        // moved there and not written to.
        QFile aside(QString::fromStdString(seen[0].setAside));
        QVERIFY(aside.exists());
        QCOMPARE(aside.size(), qint64(8192));
        // Both events were handed over while the damaged file was in the way, and both must be in
        // the new file under the original path.
        QCOMPARE(readAll(path).size(), std::size_t(2));
    }

    // Version 99 is above what the store knows. It must not write there: the flush fails with the
    // event still waiting, the problem is said once and the version number stays as it was.
    void newerSchemaIsLeftAlone() {
        const std::string path = file("newer.sqlite");
        sql(path, "CREATE TABLE later (x); PRAGMA user_version = 99;");
        Problems problems;
        {
            HistoryStore store(path, problems.handler(), quick());
            store.add(sample("n", 1));
            QVERIFY(!store.flush(200ms));
        }
        QCOMPARE(problems.list().size(), std::size_t(1));
        QCOMPARE(problems.list()[0].kind, HistoryProblem::Kind::Newer);
        QCOMPARE(historySchemaVersion(path), std::optional<int>(99));
    }

private:
    // Only builds the path, without creating anything, so a name not yet used serves as a missing
    // file.
    std::string file(const char* name) const { return dir_.filePath(name).toStdString(); }
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "test_history_store.moc"
