#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace mctest {

/// A job that keeps the state writer from the jobs behind it until opened, or the cap
/// runs out; it shares its state with the job, which may outlive a failed test's gate.
class WriterGate
{
public:
    explicit WriterGate(std::chrono::milliseconds cap);
    ~WriterGate();

    std::function<void()> job() const;
    void open();

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    const std::chrono::milliseconds m_cap;
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace mctest
