#pragma once

#include <QThread>

#include "messages/LoadSnapshot.h"
#include "server/SyncHttpClient.h"

/**
 * One message list request: builds the URL from the snapshot, fetches and parses the
 * list on its own thread and hands the result over with resultReady(). It never touches
 * the manager; the owner aborts and joins it.
 */
class CMessageListWorker : public QThread
{
    Q_OBJECT

public:
    explicit CMessageListWorker(const LoadSnapshot &snapshot, QObject *parent = nullptr);
    ~CMessageListWorker() override;

    /// Ends the running request at once; callable from any thread.
    void abort();

    /// The list request's URL: the configured URL with the user's query appended.
    static QString BuildListUrl(const LoadSnapshot &snapshot);

Q_SIGNALS:
    void resultReady(const LoadResult &result);

protected:
    void run() override;

private:
    LoadResult RequestList();

    const LoadSnapshot m_snapshot;
    SyncHttpClient m_http;
};
