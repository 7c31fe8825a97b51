#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "FaultSupport.h"
#include "UiTestHost.h"
#include "ui/CAdvPushDialog.h"

using uitest::TestMessage;
using uitest::UiTestHost;

namespace {

const char kCyclesVariable[] = "MC_SOAK_CYCLES";
constexpr int kDefaultCycles = 1000;
constexpr int kWarmUpCycles = 20;
constexpr int kMessageCount = 3;
// A leak of a few KiB per cycle over a thousand cycles shows (a pixmap per window kept in
// Qt's pixmap cache grew 3.4 MiB), noise does not (about 0.2 MiB).
constexpr qint64 kGrowthBound = 2 * mctest::kMiB;
const char kPlatformHintNote[] = "does not support propagateSizeHints";

/// Closes the message window as soon as it is shown, from the modal run of ShowUI.
class WindowCloser : public QObject
{
public:
    WindowCloser() { qApp->installEventFilter(this); }
    ~WindowCloser() override { qApp->removeEventFilter(this); }

    int closed = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<CAdvPushDialog *>(watched);
        if (dialog && event->type() == QEvent::Show) {
            QPointer<CAdvPushDialog> guard(dialog);
            QTimer::singleShot(0, this, [this, guard] {
                if (guard) {
                    guard->close();
                    ++closed;
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

QList<TestMessage> messages(int cycle)
{
    QList<TestMessage> list;
    for (int i = 1; i <= kMessageCount; ++i) {
        TestMessage m;
        m.id = i;
        m.push = i * 10 + cycle % 2;
        m.title = QStringLiteral("m%1").arg(i);
        m.content = QStringLiteral("Text %1 of cycle %2").arg(i).arg(cycle);
        m.effective = 1700000000u + uint(i);
        list.append(m);
    }
    return list;
}

int cycleCount()
{
    bool ok = false;
    const int cycles = qEnvironmentVariableIntValue(kCyclesVariable, &ok);
    return ok && cycles > kWarmUpCycles ? cycles : kDefaultCycles;
}

/// Drops the per-cycle chatter (the sort's debug lines, the offscreen platform's notes on
/// window hints) that would otherwise reach the test log's cap and hide the figures.
class QuietLog
{
public:
    QuietLog() { s_previous = qInstallMessageHandler(&QuietLog::handle); }
    ~QuietLog() { qInstallMessageHandler(s_previous); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtDebugMsg || text.contains(QLatin1String(kPlatformHintNote)))
            return;
        s_previous(type, context, text);
    }

    static QtMessageHandler s_previous;
};

QtMessageHandler QuietLog::s_previous = nullptr;

qint64 liveResident()
{
    mctest::releaseFreedMemory();
    return mctest::residentBytes();
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadAndWindowCycles();
};

// Loads one after another, the window opened and closed between them, in one process:
// the resident size after the warm-up and at the end stay close.
void tst_Soak::loadAndWindowCycles()
{
    const int cycles = cycleCount();
    UiTestHost host;
    QVERIFY(host.start());
    QWidget parent;
    WindowCloser closer;
    qint64 startResident = 0;
    QElapsedTimer clock;
    auto quiet = std::make_unique<QuietLog>();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (cycle == kWarmUpCycles) {
            startResident = liveResident();
            clock.start();
        }
        QVERIFY2(host.load(messages(cycle)), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
        host.manager.ShowUI(QPoint(10, 10), &parent);
        QCOMPARE(closer.closed, cycle + 1);
        // The records of analytics calls and of server requests are the test's own; they
        // must not count as growth.
        host.clearAnalytics();
        host.server.clearRequests();
    }
    // The last window goes through the event loop.
    QTRY_VERIFY(parent.findChildren<CAdvPushDialog *>().isEmpty());
    const qint64 endResident = liveResident();
    quiet.reset();
    const qint64 measured = cycles - kWarmUpCycles;
    qInfo("%d cycles; resident after %d warm-up cycles %lld KiB, at the end %lld KiB (%+lld KiB); %lld ms, %.1f ms a cycle",
          cycles, kWarmUpCycles, startResident / 1024, endResident / 1024, (endResident - startResident) / 1024,
          clock.elapsed(), double(clock.elapsed()) / double(measured));
    QVERIFY(startResident > 0);
    if (mctest::underSanitizer()) {
        qInfo("resident size not bounded: the sanitizer's allocator keeps freed memory and dead threads' records");
        return;
    }
    QVERIFY2(endResident - startResident < kGrowthBound,
             qPrintable(QStringLiteral("grew by %1 KiB").arg((endResident - startResident) / 1024)));
}

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
