#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "LoadHarness.h"
#include "WriterGate.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::LoadHarness;
using mctest::WriterGate;

namespace {

// Long enough for a wrong build to show the wait, short enough that a blocked GUI thread
// still ends the test.
constexpr auto kLockHoldCap = std::chrono::seconds(5);
constexpr int kWriterHoldMs = 300;
constexpr int kCloserTickMs = 10;

/**
 * Keeps the manager's state store busy with a job of its own, as a long write does,
 * until released or the cap runs out.
 */
class StoreHolder
{
public:
    ~StoreHolder() { release(); }

    void hold(CMessageManager &manager)
    {
        const std::shared_ptr<State> state = m_state;
        CMessageManagerTestAccess::queueStateJob(manager, [state] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->holding = true;
            state->changed.notify_all();
            state->changed.wait_for(lock, kLockHoldCap, [state] { return state->released; });
            state->holding = false;
        });
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->changed.wait_for(lock, kLockHoldCap, [this] { return m_state->holding; });
    }

    bool isHolding() const
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->holding;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

private:
    // Shared with the job, which may outlive a failed test's holder.
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool released = false;
    };
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Closes the modal window as soon as it is shown.
void closeWindowWhenShown(QObject *context)
{
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (QWidget *window = QApplication::activeModalWidget()) {
            window->close();
            timer->deleteLater();
        }
    });
    timer->start(kCloserTickMs);
}

QJsonArray listOf(const QList<int> &ids)
{
    QJsonArray list;
    for (int id : ids)
        list.append(LoadHarness::message(id, id * 10));
    return list;
}

// The "id=" line of the [msg] group, as the settings layer wrote it.
QByteArray idLine(const QByteArray &bytes)
{
    bool inMsg = false;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.startsWith('['))
            inMsg = line.trimmed() == "[msg]";
        else if (inMsg && line.startsWith("id="))
            return line.trimmed();
    }
    return QByteArray();
}

// The same line for the ids written by the settings layer on a file of their own.
QByteArray referenceIdLine(const QList<int> &ids)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reference.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(StateFile::kGroupMsg);
        settings.setValue(StateFile::kKeyId, StateFile::IntListValue(ids));
        settings.endGroup();
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? idLine(file.readAll()) : QByteArray();
}

uint now()
{
    return uint(QDateTime::currentSecsSinceEpoch());
}

} // namespace

class tst_StateWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void closeDoesNotWaitForTheFile();
    void closeOrdering_data();
    void closeOrdering();
};

void tst_StateWriter::initTestCase()
{
    StateFile::RegisterIntListType();
}

// The window closes and the event loop runs on while the state file cannot be written;
// once it can, the file holds the close exactly as the manager holds it.
void tst_StateWriter::closeDoesNotWaitForTheFile()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.writeState(StateFile::kGroupLastOpen, StateFile::kKeyDate, LoadHarness::daysAgo(3));
    h.setList(listOf({1, 2, 3}));
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    manager.MarkMessageRead(2);
    QVERIFY(manager.CheckDateIsNew());

    StoreHolder holder;
    holder.hold(manager);
    closeWindowWhenShown(&manager);
    const uint before = now();
    manager.ShowUI(QPoint(), nullptr);
    const uint after = now();
    QVERIFY(holder.isHolding());

    bool turned = false;
    QTimer::singleShot(0, &manager, [&turned] { turned = true; });
    QTRY_VERIFY(turned);
    // The close time on its way counts already: the window was closed today.
    QVERIFY(!manager.CheckDateIsNew());
    QVERIFY(holder.isHolding());

    holder.release();
    CMessageManagerTestAccess::waitForStateWrites(manager);
    const QList<int> held = CMessageManagerTestAccess::readMsgIds(manager);
    QVERIFY(held.contains(2));
    QCOMPARE(h.readIds(StateFile::kGroupMsg, StateFile::kKeyId), held);
    const uint closed = h.readState(StateFile::kGroupLastOpen, StateFile::kKeyDate).toUInt();
    QVERIFY(closed >= before && closed <= after);
    QVERIFY(!manager.CheckDateIsNew());
}

void tst_StateWriter::closeOrdering_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QList<int>>("held");
    const QList<int> firstClose{1, 2, 7};
    const QList<int> secondClose{1, 2, 7, 3};
    QTest::newRow("close, then load at once") << QStringList{"hold the writer", "close", "load"} << firstClose
                                              << firstClose;
    QTest::newRow("two closes in a row") << QStringList{"close", "mark 3", "close"} << secondClose << secondClose;
    QTest::newRow("close, then destroy") << QStringList{"close", "destroy"} << firstClose << QList<int>();
    QTest::newRow("close, then quit, then a write") << QStringList{"close", "quit", "mark 3", "write"} << secondClose
                                                    << secondClose;
}

// Another host stored id 7 after the load; the first close merges it after the
// manager's ids. Whatever follows the close, the file and the manager end as a write
// done at the close itself would leave them, and a close whose writes are still queued
// behind others is on disk before the next load reads the file.
void tst_StateWriter::closeOrdering()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, stored);
    QFETCH(QList<int>, held);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.writeIds(StateFile::kGroupMsg, StateFile::kKeyId, {1});
    h.writeState(StateFile::kGroupLastOpen, StateFile::kKeyDate, LoadHarness::daysAgo(3));
    h.setList(listOf({1, 2, 3}));
    h.setById(listOf({1, 2, 3}));
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    h.writeIds(StateFile::kGroupMsg, StateFile::kKeyId, {1, 7});
    manager.MarkMessageRead(2);

    WriterGate gate(kLockHoldCap);
    const uint before = now();
    for (const QString &step : steps) {
        if (step == QLatin1String("hold the writer")) {
            CMessageManagerTestAccess::queueStateJob(manager, gate.job());
            QTimer::singleShot(kWriterHoldMs, &manager, [&gate] { gate.open(); });
        } else if (step == QLatin1String("close")) {
            CMessageManagerTestAccess::saveCloseState(manager);
        } else if (step == QLatin1String("load")) {
            QVERIFY(h.load());
        } else if (step.startsWith(QLatin1String("mark "))) {
            manager.MarkMessageRead(step.mid(5).toInt());
        } else if (step == QLatin1String("destroy")) {
            h.destroyManager();
        } else if (step == QLatin1String("quit")) {
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        } else if (step == QLatin1String("write")) {
            manager.UpdateLocalReadedMessageId();
        }
    }
    const uint after = now();
    // Only a close that was the last step may still be on its way.
    if (steps.last() == QLatin1String("close"))
        CMessageManagerTestAccess::waitForStateWrites(manager);

    QCOMPARE(h.readIds(StateFile::kGroupMsg, StateFile::kKeyId), stored);
    QCOMPARE(idLine(h.stateBytes()), referenceIdLine(stored));
    const uint closed = h.readState(StateFile::kGroupLastOpen, StateFile::kKeyDate).toUInt();
    QVERIFY(closed >= before && closed <= after);
    if (!held.isEmpty())
        QCOMPARE(CMessageManagerTestAccess::readMsgIds(manager), held);
}

QTEST_MAIN(tst_StateWriter)
#include "tst_statewriter.moc"
