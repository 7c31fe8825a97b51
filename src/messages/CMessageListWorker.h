#pragma once

#include <mutex>

#include "messages/LoadSnapshot.h"
#include "platform/CWorkerThread.h"
#include "server/SyncHttpClient.h"

/**
 * One message list request: builds the URL from the snapshot, fetches and parses the
 * list on its own thread, announces the result with resultReady() and hands it over
 * through TakeResult(). It never touches the manager; the owner aborts and joins it.
 */
class CMessageListWorker : public CWorkerThread
{
    Q_OBJECT

public:
    explicit CMessageListWorker(const LoadSnapshot &snapshot, QObject *parent = nullptr);
    ~CMessageListWorker() override;

    /// Ends the running request at once; callable from any thread.
    void abort();

    /// The list request's URL: the configured URL with the user's query appended.
    static QString BuildListUrl(const LoadSnapshot &snapshot);

    /// Moves the finished result out; call it after resultReady().
    LoadResult TakeResult();

Q_SIGNALS:
    void resultReady();

protected:
    void work() override;

private:
    LoadResult RequestList();
    LoadResult RequestAndParse();

    // Written only by work(), which has the state store fill in the received lists while it waits.
    LoadSnapshot m_snapshot;
    SyncHttpClient m_http;
    // The result crosses threads under a lock of ours rather than inside a queued
    // event, so the hand-over is ordered for every tool that checks it.
    std::mutex m_resultMutex;
    LoadResult m_result;
};
