// Pictures are decoded on the decoder's threads: the window's thread keeps turning while a
// large picture decodes, and a picture whose window has gone is never handed over.

#include <atomic>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QtTest>

#include "UiTestHost.h"
#include "ui/CPictureDecoder.h"
#include "ui/CPictureStore.h"

using uitest::UiTestHost;

namespace {

constexpr char kBigPath[] = "/image/big.png";
const QSize kBigSize(2400, 1600);
const QSize kPaneBox(400, 300);
// The big picture fitted into the pane: 2400 x 1600 at a sixth.
const QSize kFittedSize(400, 267);
// Room for a sanitizer build on a busy machine.
constexpr int kDecodeTimeoutMs = 30000;

CPictureStore::TargetOf paneTarget()
{
    return [] { return CPictureStore::Target{kPaneBox, 1.0}; };
}

/// Turns the event loop until the store has the picture downloaded and decoding; false on a time-out.
bool waitForDecodeStart(const CPictureStore &store)
{
    return QTest::qWaitFor([&store] { return store.decodesInFlight() > 0; }, kDecodeTimeoutMs);
}

} // namespace

class tst_PictureDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decodedWhileTheLoopTurns();
    void goneBeforeTheDecodeEnds_data();
    void goneBeforeTheDecodeEnds();
    void cancelledDecodeStopsReading();

private:
    QByteArray m_bigPng;
};

void tst_PictureDecoder::initTestCase()
{
    m_bigPng = uitest::busyPngBytes(kBigSize);
    QVERIFY(!m_bigPng.isEmpty());
}

void tst_PictureDecoder::decodedWhileTheLoopTurns()
{
    UiTestHost host;
    QVERIFY(host.start());
    host.server.setFile(kBigPath, m_bigPng, "image/png");
    CPictureStore store(host.manager.networkManager(), nullptr);
    QObject context;
    CPictureStore::Picture shown;
    int handled = 0;
    // A second window asking while the first decode runs shares it.
    auto fetch = [&] {
        store.FetchPicture(host.url(kBigPath), paneTarget(), &context, [&](const CPictureStore::Picture &picture) {
            shown = picture;
            ++handled;
        });
    };
    fetch();
    QVERIFY(waitForDecodeStart(store));
    QCOMPARE(store.downloadsInFlight(), 0);
    fetch();
    // Turns of the loop that run while the picture decodes: with the decode on this thread, none would.
    int turns = 0;
    QElapsedTimer waited;
    waited.start();
    while (handled == 0 && waited.elapsed() < kDecodeTimeoutMs) {
        QCoreApplication::processEvents();
        ++turns;
    }
    QVERIFY(turns > 1);
    QTRY_COMPARE_WITH_TIMEOUT(handled, 2, kDecodeTimeoutMs);
    QCOMPARE(store.decodesInFlight(), 0);
    QCOMPARE(shown.still.size(), kFittedSize);
    QCOMPARE(host.server.requestCount(kBigPath), 1);
}

void tst_PictureDecoder::goneBeforeTheDecodeEnds_data()
{
    QTest::addColumn<bool>("destroyStore");
    QTest::newRow("downloads aborted") << false;
    QTest::newRow("store destroyed") << true;
}

void tst_PictureDecoder::goneBeforeTheDecodeEnds()
{
    QFETCH(bool, destroyStore);
    UiTestHost host;
    QVERIFY(host.start());
    host.server.setFile(kBigPath, m_bigPng, "image/png");
    auto store = std::make_unique<CPictureStore>(host.manager.networkManager(), nullptr);
    QObject context;
    int dropped = 0;
    store->FetchPicture(host.url(kBigPath), paneTarget(), &context, [&dropped](const CPictureStore::Picture &) { ++dropped; });
    QVERIFY(waitForDecodeStart(*store));
    if (destroyStore) {
        store.reset();
    } else {
        store->AbortDownloads();
        QCOMPARE(store->decodesInFlight(), 0);
        // The store still serves: a new request decodes and is handed over.
        bool handled = false;
        store->FetchPicture(host.url(kBigPath), paneTarget(), &context,
                            [&handled](const CPictureStore::Picture &picture) { handled = !picture.still.isNull(); });
        QTRY_VERIFY_WITH_TIMEOUT(handled, kDecodeTimeoutMs);
    }
    // Whatever the aborted decode still posts is dropped.
    QTest::qWait(50);
    QCOMPARE(dropped, 0);
}

void tst_PictureDecoder::cancelledDecodeStopsReading()
{
    const std::atomic_bool running(false);
    const QImage decoded = CPictureDecoder::DecodeStill(m_bigPng, kPaneBox, 1.0, CPictureFit::Scaling::DownOnly, running);
    QCOMPARE(decoded.size(), kFittedSize);
    const std::atomic_bool cancelled(true);
    QVERIFY(CPictureDecoder::DecodeStill(m_bigPng, kPaneBox, 1.0, CPictureFit::Scaling::DownOnly, cancelled).isNull());
}

QTEST_MAIN(tst_PictureDecoder)
#include "tst_picturedecoder.moc"
