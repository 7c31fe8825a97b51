#include "messages/CStateStore.h"

#include <vector>

CStateStore::CStateStore(QObject *parent)
    : CWorkerThread(parent)
{
}

CStateStore::~CStateStore()
{
    stop();
    join();
}

void CStateStore::post(const QString &path, Job job)
{
    Queue({0, path, std::move(job)});
}

void CStateStore::call(const QString &path, const Read &job)
{
    QueuedJob queued{0, path, [&job](StateFileAccess &file) -> HandBack {
                         job(file);
                         return {};
                     }};
    const quint64 number = Queue(std::move(queued));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this, number] { return m_nLastDone >= number; });
}

// Behind a thread that is still at work, even after a stop, in the queue's order; run
// here, at once, once the thread has taken its last job. Returns the job's number, 0
// when it has run already.
quint64 CStateStore::Queue(QueuedJob queued)
{
    bool startThread = false;
    if (!TryQueue(queued, startThread)) {
        // Hand-backs run on the owner's thread only, whoever gave the job.
        if (!RunJob(queued))
            return 0;
        if (QThread::currentThread() == thread())
            runHandBacks();
        else
            Q_EMIT handBacksReady();
        return 0;
    }
    m_wake.notify_one();
    if (startThread)
        start();
    return queued.number;
}

// Numbers the job; false, with the job left as it was, once the thread has drained.
// The first job queued starts the thread: a manager that never touches the file has none.
bool CStateStore::TryQueue(QueuedJob &queued, bool &startThread)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    queued.number = ++m_nLastQueued;
    if (m_bDrained)
        return false;
    m_queue.push_back(queued);
    startThread = !m_bStarted;
    m_bStarted = true;
    return true;
}

void CStateStore::waitForQueued()
{
    call(QString(), [](StateFileAccess &) {});
    runHandBacks();
}

bool CStateStore::stop(unsigned long timeoutMs)
{
    if (m_bStopped)
        return join(0);
    m_bStopped = true;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        // A thread never started never will be: later jobs run on their givers' threads.
        if (!m_bStarted)
            m_bDrained = true;
    }
    m_wake.notify_one();
    return join(timeoutMs);
}

void CStateStore::runHandBacks()
{
    std::deque<LeftHandBack> handBacks;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        handBacks.swap(m_handBacks);
    }
    for (const LeftHandBack &handBack : handBacks)
        handBack.run();
}

void CStateStore::LeaveToFinish(std::shared_ptr<CStateStore> store)
{
    static std::mutex mutex;
    static std::vector<std::shared_ptr<CStateStore>> left;
    const std::lock_guard<std::mutex> lock(mutex);
    left.push_back(std::move(store));
}

void CStateStore::work()
{
    QueuedJob next;
    while (TakeNext(next)) {
        if (RunJob(next))
            Q_EMIT handBacksReady();
        next = {};
    }
}

// False once stopping and nothing is left; the queue always drains first.
bool CStateStore::TakeNext(QueuedJob &next)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
    if (m_queue.empty()) {
        m_bDrained = true;
        return false;
    }
    next = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

// True when the job left a hand-back; it is queued before the job counts as done. A job
// without a path only marks its place in the queue.
bool CStateStore::RunJob(const QueuedJob &queued)
{
    HandBack handBack;
    {
        const std::lock_guard<std::mutex> run(m_runMutex);
        if (!queued.path.isEmpty()) {
            StateFileAccess file(queued.path, m_known);
            handBack = queued.job(file);
        }
    }
    const bool left = bool(handBack);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (left)
            m_handBacks.push_back({std::move(handBack)});
        m_nLastDone = std::max(m_nLastDone, queued.number);
    }
    m_done.notify_all();
    return left;
}
