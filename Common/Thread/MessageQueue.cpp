#include "Thread/MessageQueue.h"

#include <limits>
#include <utility>

namespace QDR::Thread {

MessageQueue::~MessageQueue() {
    // A handler still running could otherwise post into maps that are already gone.
    m_Executor.StopNow();
}

void MessageQueue::AddMessageToMap(uint32_t id, MessageHandler handler) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_MessageMap[id] = std::move(handler);
}

void MessageQueue::AddTimerToMap(uint32_t id, TimerHandler handler) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_TimerMap[id] = std::move(handler);
}

void MessageQueue::StartIfIdle() {
    if (!m_Executor.isActive())
        m_Executor.Start();
}

// The task that hands the message to its handler, with the worker started; empty for an unknown id.
IndependentThreadExecutor::FunctionType MessageQueue::TaskFor(uint32_t id, PARAM_TYPE a, PARAM_TYPE b) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = m_MessageMap.find(id);
    if (found == m_MessageMap.end())
        return {};
    StartIfIdle();
    return [handler = found->second, a, b] { handler(a, b); };
}

void MessageQueue::PutMessage(uint32_t id, PARAM_TYPE a, PARAM_TYPE b) {
    if (IndependentThreadExecutor::FunctionType task = TaskFor(id, a, b))
        m_Executor.Queue(std::move(task));
}

void MessageQueue::PutMessageAndWait(uint32_t id, PARAM_TYPE a, PARAM_TYPE b) {
    if (IndependentThreadExecutor::FunctionType task = TaskFor(id, a, b))
        m_Executor.QueueAndWait(std::move(task));
}

void MessageQueue::StartTimer(uint32_t id, uint64_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    auto found = m_TimerMap.find(id);
    if (found == m_TimerMap.end())
        return;
    StartIfIdle();
    IndependentThreadExecutor::FunctionType task = [handler = found->second, id] { handler(id); };
    lock.unlock();
    // Intervals beyond the clock's range saturate rather than wrap round to a short one.
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<IndependentThreadExecutor::Duration::rep>::max()) / 1000000;
    IndependentThreadExecutor::Duration interval =
        milliseconds > limit ? IndependentThreadExecutor::Duration::max()
                             : std::chrono::duration_cast<IndependentThreadExecutor::Duration>(
                                   std::chrono::milliseconds(static_cast<int64_t>(milliseconds)));
    m_Executor.QueueRepeating(std::move(task), interval, static_cast<int32_t>(id));
}

void MessageQueue::StopTimer(uint32_t id) { m_Executor.QuitRepeating(static_cast<int32_t>(id)); }

bool MessageQueue::Stop() {
    m_Executor.Stop();
    return m_Executor.Clear();
}

bool MessageQueue::StopOnly() { return m_Executor.Stop(); }

bool MessageQueue::Clear() { return m_Executor.Clear(); }

bool MessageQueue::StopNow() { return m_Executor.StopNow(); }

bool MessageQueue::isActive() { return m_Executor.isActive(); }

IndependentThreadExecutor::ThreadHandle MessageQueue::GetThreadID() { return m_Executor.GetThreadID(); }

} // namespace QDR::Thread
