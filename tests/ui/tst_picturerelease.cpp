// What a closed window's pictures leave behind: their downloads end as soon as the window
// releases its rows, and no decode comes back once aborted, finished or not.

#include <atomic>
#include <chrono>
#include <thread>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtTest>

#include "UiTestHost.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CPictureDecoder.h"
#include "ui/CPictureStore.h"

using uitest::UiTestHost;

namespace {
const QSize kBox(400, 300);
constexpr int kWaitMs = 15000;

/// The plug-in's picture downloads that are still running.
int runningPictureReplies(const UiTestHost &host)
{
    int running = 0;
    const QList<QNetworkReply *> replies = host.manager.networkManager()->findChildren<QNetworkReply *>();
    for (const QNetworkReply *reply : replies) {
        const QString path = reply->url().path();
        if (!reply->isFinished() && (path.startsWith(QLatin1String("/image/")) || path.startsWith(QLatin1String("/icon/"))))
            ++running;
    }
    return running;
}

/// Waits, without turning the event loop, until the decoder has a result queued for it.
bool waitForQueuedResult(const std::atomic_bool &queued)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!queued.load()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

class tst_PictureRelease : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void downloadsEndWhenRowsAreReleased_data();
    void downloadsEndWhenRowsAreReleased();
    void abortedDecodeIsNeverHandedOver_data();
    void abortedDecodeIsNeverHandedOver();
};

void tst_PictureRelease::downloadsEndWhenRowsAreReleased_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("closed") << true;
    // As a host's hide or the loss of its parent ends the modal run.
    QTest::newRow("hidden") << false;
}

// The detail picture of a window is still coming when the window goes: closing it, or
// releasing its rows after any other end of its run, ends the download there and then,
// before a single row is deleted.
void tst_PictureRelease::downloadsEndWhenRowsAreReleased()
{
    QFETCH(bool, closed);
    UiTestHost host;
    QVERIFY(host.start());
    mctest::ScriptedReply silent;
    silent.neverAnswer = true;
    host.server.setReply("/image/1", silent);
    QVERIFY(host.load({host.message(1)}));

    QPointer<CAdvPushDialog> dialog = new CAdvPushDialog(&host.manager, QPoint(), nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    QTRY_VERIFY_WITH_TIMEOUT(host.server.requestCount("/image/1") > 0, kWaitMs);
    QCOMPARE(runningPictureReplies(host), 1);
    QCOMPARE(dialog->pictureStore()->downloadsInFlight(), 1);

    if (closed) {
        dialog->close();
        QCOMPARE(runningPictureReplies(host), 0);
    } else {
        dialog->hide();
    }
    dialog->releaseLater();
    QCOMPARE(runningPictureReplies(host), 0);
    QCOMPARE(dialog->pictureStore()->downloadsInFlight(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, kWaitMs);
}

void tst_PictureRelease::abortedDecodeIsNeverHandedOver_data()
{
    QTest::addColumn<bool>("finishedFirst");
    QTest::newRow("decode finished, result not yet handed over") << true;
    QTest::newRow("decode still running") << false;
}

// AbortAll() drops what a decode started before it brings, whether the decode ends after
// the abort or had ended already and waits to be handed over; the next decode is handed over.
void tst_PictureRelease::abortedDecodeIsNeverHandedOver()
{
    QFETCH(bool, finishedFirst);
    const QByteArray picture = finishedFirst ? uitest::pngBytes(QSize(40, 30), Qt::red)
                                             : uitest::busyPngBytes(QSize(2400, 1600));
    QVERIFY(!picture.isEmpty());
    CPictureDecoder decoder;
    std::atomic_bool queued(false);
    connect(&decoder, &CPictureDecoder::decodesFinished, &decoder, [&queued] { queued = true; }, Qt::DirectConnection);
    int handedOver = 0;
    decoder.Decode(picture, kBox, 1.0, CPictureFit::Scaling::DownOnly, [&handedOver](const QImage &) { ++handedOver; });
    if (finishedFirst)
        QVERIFY(waitForQueuedResult(queued));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    decoder.AbortAll();
    QTest::qWait(finishedFirst ? 50 : 1000);
    QCOMPARE(handedOver, 0);

    QImage image;
    decoder.Decode(picture, kBox, 1.0, CPictureFit::Scaling::DownOnly, [&](const QImage &decoded) {
        image = decoded;
        ++handedOver;
    });
    QTRY_COMPARE_WITH_TIMEOUT(handedOver, 1, kWaitMs);
    QVERIFY(!image.isNull());
}

QTEST_MAIN(tst_PictureRelease)
#include "tst_picturerelease.moc"
