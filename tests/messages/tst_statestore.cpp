#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "WriterGate.h"
#include "messages/CStateStore.h"

using mctest::WriterGate;

namespace {

constexpr auto kGateCap = std::chrono::seconds(5);
const char kKey[] = "order/last";

// Writes the step's name as the file's last value and notes it, on whatever thread runs it.
CStateStore::Job writeStep(const QString &step, QStringList &steps, std::mutex &mutex)
{
    return [step, &steps, &mutex](StateFileAccess &file) -> CStateStore::HandBack {
        if (QSettings *settings = file.settings())
            settings->setValue(QLatin1String(kKey), step);
        const std::lock_guard<std::mutex> lock(mutex);
        steps << step;
        return {};
    };
}

// A store on a state file in a folder of its own, and the steps its jobs ran.
struct StoreFixture
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("version.ini"));
    CStateStore store;
    QStringList steps;
    std::mutex mutex;

    CStateStore::Job step(const QString &name) { return writeStep(name, steps, mutex); }
    QString stored() const { return QSettings(path, QSettings::IniFormat).value(QLatin1String(kKey)).toString(); }
};

} // namespace

class tst_StateStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callWaitsForEarlierPosts();
    void afterStop_data();
    void afterStop();
    void stopWhileAnotherThreadGivesJobs();
};

// A reader on another thread sees every write posted before it, in order, and nothing
// posted after it.
void tst_StateStore::callWaitsForEarlierPosts()
{
    StoreFixture f;
    QVERIFY(f.dir.isValid());
    CStateStore &store = f.store;
    const QString &path = f.path;
    WriterGate gate(kGateCap);
    const std::function<void()> held = gate.job();
    store.post(path, [held](StateFileAccess &) -> CStateStore::HandBack {
        held();
        return {};
    });
    store.post(path, f.step(QStringLiteral("first")));
    store.post(path, f.step(QStringLiteral("second")));

    QString seen;
    QThread *readerThread = nullptr;
    std::thread reader([&] {
        store.call(path, [&](StateFileAccess &file) {
            readerThread = QThread::currentThread();
            if (const QSettings *settings = file.settings())
                seen = settings->value(QLatin1String(kKey)).toString();
        });
    });
    QTest::qWait(100);
    {
        const std::lock_guard<std::mutex> lock(f.mutex);
        QVERIFY(f.steps.isEmpty());
    }
    gate.open();
    reader.join();
    store.post(path, f.step(QStringLiteral("third")));
    store.waitForQueued();

    QCOMPARE(seen, QStringLiteral("second"));
    QCOMPARE(readerThread, static_cast<QThread *>(&store));
    QCOMPARE(f.steps, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    QCOMPARE(f.stored(), QStringLiteral("third"));
}

void tst_StateStore::afterStop_data()
{
    QTest::addColumn<bool>("fromOtherThread");
    QTest::newRow("posted by the owner") << false;
    QTest::newRow("posted by another thread") << true;
}

// Once stopped, a job runs at once on the thread that gives it, and is written; its
// hand-back runs on the owner's thread only.
void tst_StateStore::afterStop()
{
    QFETCH(bool, fromOtherThread);
    StoreFixture f;
    QVERIFY(f.dir.isValid());
    CStateStore &store = f.store;
    store.post(f.path, f.step(QStringLiteral("before")));
    QVERIFY(store.stop(5000));
    QSignalSpy ready(&store, &CStateStore::handBacksReady);

    QThread *jobThread = nullptr;
    QThread *handBackThread = nullptr;
    const auto give = [&] {
        store.post(f.path, [&](StateFileAccess &file) -> CStateStore::HandBack {
            jobThread = QThread::currentThread();
            f.step(QStringLiteral("after"))(file);
            return [&handBackThread] { handBackThread = QThread::currentThread(); };
        });
    };
    QThread *giver = QThread::currentThread();
    if (fromOtherThread) {
        std::thread other([&] {
            giver = QThread::currentThread();
            give();
        });
        other.join();
        QCOMPARE(handBackThread, static_cast<QThread *>(nullptr));
        QCOMPARE(ready.count(), 1);
        store.runHandBacks();
    } else {
        give();
    }
    QCOMPARE(jobThread, giver);
    QCOMPARE(handBackThread, QThread::currentThread());
    QCOMPARE(f.steps, (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
    QCOMPARE(f.stored(), QStringLiteral("after"));
}

// The owner stops the store while another thread gives it jobs, at a few points of the
// stream: every job runs once, in order, whichever thread ends up running it.
void tst_StateStore::stopWhileAnotherThreadGivesJobs()
{
    constexpr int kJobs = 100;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        StoreFixture f;
        QVERIFY(f.dir.isValid());
        std::atomic<int> given{0};
        std::thread giver([&f, &given] {
            for (int i = 0; i < kJobs; ++i) {
                f.store.call(f.path, [&f, i](StateFileAccess &file) { f.step(QString::number(i))(file); });
                ++given;
            }
        });
        while (given.load() < round * kJobs / kRounds)
            QThread::yieldCurrentThread();
        QVERIFY(f.store.stop(5000));
        giver.join();

        QStringList expected;
        for (int i = 0; i < kJobs; ++i)
            expected << QString::number(i);
        QCOMPARE(f.steps, expected);
        QCOMPARE(f.stored(), QString::number(kJobs - 1));
    }
}

QTEST_GUILESS_MAIN(tst_StateStore)
#include "tst_statestore.moc"
