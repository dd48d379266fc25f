#include "Thread/IndependentThreadExecutor.h"

#include "Logging/Utility.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace QDR::Thread {

using Logging::Utility::GetUtilityLogger;
using StringFormat::str_obj;
using StringFormat::thread_obj;

namespace {

using Clock = IndependentThreadExecutor::Clock;
using Duration = IndependentThreadExecutor::Duration;
using TimePoint = IndependentThreadExecutor::TimePoint;

constexpr Duration kMinimumRepeatInterval = std::chrono::milliseconds(10);

// The Morrow plug-in's copy of the runtime ends the worker's loop without its line.
#ifdef QDR_COMMON_MORROW_PLUGIN_BUILD
constexpr bool kLogExecuteFinished = false;
#else
constexpr bool kLogExecuteFinished = true;
#endif

// The counts only feed log lines; they wrap round instead of overflowing.
int32_t Bump(int32_t& count) {
    count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
    return count;
}

int64_t Milliseconds(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// Milliseconds from `now` to `due`, negative when overdue; exact for any two points of the clock,
// whose difference need not fit a duration.
int64_t MillisecondsUntil(TimePoint due, TimePoint now) {
    const __int128 difference =
        static_cast<__int128>(due.time_since_epoch().count()) - now.time_since_epoch().count();
    static_assert(std::is_same_v<Duration, std::chrono::nanoseconds>);
    return static_cast<int64_t>(difference / 1000000);
}

// A due time far in the future (or past) saturates instead of wrapping round.
TimePoint DueAfter(TimePoint from, Duration delay) {
    Duration::rep sum;
    if (__builtin_add_overflow(from.time_since_epoch().count(), delay.count(), &sum))
        return delay.count() > 0 ? TimePoint::max() : TimePoint::min();
    return TimePoint(Duration(sum));
}

void LogException(const char* text) {
    GetUtilityLogger().Log("IndependentThreadExecutor Exception Thrown: [", str_obj(text), "]");
}

// Tasks must not let exceptions escape; one that does is logged and the worker goes on.
void RunTask(const IndependentThreadExecutor::FunctionType& task) noexcept {
    try {
        task();
    } catch (const std::exception& error) {
        LogException(error.what());
    } catch (...) {
        LogException(nullptr);
    }
}

} // namespace

class IndependentThreadExecutor::Core : public std::enable_shared_from_this<Core> {
public:
    using Lock = std::unique_lock<std::mutex>;

    ~Core() {
        if (m_Thread.joinable())
            m_Thread.detach(); // only a worker that outlived every handle gets here, on itself
    }

    bool OnWorker() const { return m_Running && std::this_thread::get_id() == m_WorkerId; }

    // Index of the entry with the smallest due time; the one queued first wins a tie.
    size_t FindNext() const {
        size_t best = 0;
        for (size_t i = 1; i < m_Queue.size(); ++i)
            if (m_Queue[i].m_ExecutionTime < m_Queue[best].m_ExecutionTime)
                best = i;
        return best;
    }

    // Appends an entry with the mutex held through `lock`, releases it and wakes the worker.
    void AddLocked(Lock& lock, ExecutionData entry) {
        m_Queue.push_back(std::move(entry));
        WakeWorker(lock);
    }

    // Appends an entry due at the time `due` gives for the current time.
    template <class DueTime> void Add(FunctionType task, DueTime due, bool hasWaiter = false) {
        auto& log = GetUtilityLogger();
        Lock lock(m_Mutex);
        log.Log("Acquired Lock");
        ExecutionData entry;
        entry.m_ExecutionTime = due(Clock::now());
        entry.m_Function = std::make_unique<FunctionType>(std::move(task));
        entry.m_HasWaiter = hasWaiter;
        AddLocked(lock, std::move(entry));
    }

    void WakeWorker(Lock& lock) {
        auto& log = GetUtilityLogger();
        int32_t notifies = Bump(m_NumberOfNotifies);
        int32_t waits = m_NumberOfWaits;
        int32_t waitUntils = m_NumberOfWaitUntilRequested;
        lock.unlock();
        log.Log("Unlocked Lock");
        log.Log("ConditionVariable notify_one():");
        m_ConditionalVariable.notify_one();
        log.Log("Notify Count= [", notifies, "], Wait Count= [", waits, "], WaitUntil Count= [", waitUntils, "]");
    }

    // The steps of callers who wait for them; the ended worker will not reach them.
    std::vector<ExecutionData> TakeWaiterSteps() {
        std::vector<ExecutionData> taken;
        std::vector<ExecutionData> kept;
        for (auto& entry : m_Queue)
            (entry.m_HasWaiter ? taken : kept).push_back(std::move(entry));
        m_Queue = std::move(kept);
        return taken;
    }

    void Execute() {
        Lock lock(m_Mutex);
        RunLoop(lock);
        // Nothing is logged from here on: a caller released by this may unload the logger.
        m_Running = false;
        m_WorkerId = std::thread::id();
        m_WorkerEnded.notify_all();
    }

    // The worker's loop, entered and left with the mutex held; its log lines all end in here.
    void RunLoop(Lock& lock) {
        auto& log = GetUtilityLogger();
        auto call = log.GetCallLogger("QDR::Thread::IndependentThreadExecutor::Execute()");
        for (;;) {
            while (!m_StopRunningQueued) {
                if (m_Queue.empty()) {
                    log.Log("Process Queue Empty, Waiting... Wait Count: [", Bump(m_NumberOfWaits), "]");
                    m_ConditionalVariable.wait(lock);
                    log.Log("ConditionVariable woke up Notify Count= [", m_NumberOfNotifies, "]");
                    continue;
                }
                TimePoint due = m_Queue[FindNext()].m_ExecutionTime;
                TimePoint now = Clock::now();
                Bump(m_NumberOfWaitUntilRequested);
                log.Log("m_ConditionalVariable.wait_until m_NumberOfWaitUntilRequested= [", m_NumberOfWaitUntilRequested,
                        "] Wait time = [", MillisecondsUntil(due, now), "] Next Exec as Epoch= [",
                        Milliseconds(due.time_since_epoch()), "]");
                if (due > now)
                    m_ConditionalVariable.wait_until(lock, due);
                log.Log("ConditionVariable woke up Notify Count= [", m_NumberOfNotifies, "]");
                ProcessAnItemIfReady(lock);
            }
            // Release the callers still waiting for a step; their tasks are destroyed without the
            // lock. A Start in the meantime may cancel the stop, and the loop goes on.
            std::vector<ExecutionData> orphans = TakeWaiterSteps();
            if (orphans.empty())
                break;
            lock.unlock();
            orphans.clear();
            lock.lock();
        }
        if constexpr (kLogExecuteFinished)
            log.Log("Execute Finished");
    }

    // The loop failed (out of memory): leave it as a stop would, releasing every waiting caller.
    void AbandonLoop() noexcept {
        try {
            LogException("Execute loop abandoned");
            Lock lock(m_Mutex);
            std::vector<ExecutionData> orphans = TakeWaiterSteps();
            m_Running = false;
            m_WorkerId = std::thread::id();
            m_WorkerEnded.notify_all();
            lock.unlock();
        } catch (...) {
        }
    }

    // Runs the earliest entry when it is due; the mutex is held on entry and on return and
    // released while the task runs.
    bool ProcessAnItemIfReady(Lock& lock) {
        auto& log = GetUtilityLogger();
        auto call = log.GetCallLoggerWithReturn("QDR::Thread::IndependentThreadExecutor::ProcessAnItemIfReady()");
        if (m_Queue.empty()) {
            log.Log("No elements found");
            return call.Return(false);
        }
        size_t next = FindNext();
        if (Clock::now() < m_Queue[next].m_ExecutionTime) {
            log.Log("Time now is before next execution time, most likely spurious wakeup");
            return call.Return(false);
        }
        ExecutionData entry = std::move(m_Queue[next]);
        m_Queue.erase(m_Queue.begin() + static_cast<std::ptrdiff_t>(next));
        lock.unlock();
        log.Log("Unlocked Lock");
        RunTask(*entry.m_Function);
        if (entry.m_RepeatId == 0)
            entry.m_Function.reset();
        lock.lock();
        log.Log("Acquired Lock");
        if (entry.m_RepeatId != 0 && !m_StopRunningQueued) {
            // Rescheduled from the end of the run: a run that overran is not caught up.
            entry.m_ExecutionTime = DueAfter(Clock::now(), entry.m_RepeatInterval);
            log.Log("Adding Timer back to queue.");
            log.Log("Next Execution Time= [", Milliseconds(entry.m_ExecutionTime.time_since_epoch()), "]");
            m_Queue.push_back(std::move(entry));
        } else if (entry.m_Function) {
            lock.unlock();
            entry.m_Function.reset();
            lock.lock();
        }
        return call.Return(true);
    }

    // Carried out on the worker in its turn.
    void RegisterRepeating(const FunctionType& task, Duration interval, int32_t id) {
        auto& log = GetUtilityLogger();
        auto call = log.GetCallLogger("QueueRepeatingLambda()");
        Lock lock(m_Mutex);
        log.Log("Acquired Lock");
        TimePoint now = Clock::now();
        auto found = FindRepeating(id);
        if (found != m_Queue.end()) {
            log.Log("Found element in queue, updating: CurrentTimePoint= [", StringFormat::GetFormattedTimeStamp(now), "]");
            found->m_ExecutionTime = DueAfter(now, interval);
            found->m_RepeatInterval = interval;
        } else {
            log.Log("Did not find element in Queue, adding: CurrentTimePoint= [", StringFormat::GetFormattedTimeStamp(now),
                    "]");
            ExecutionData entry;
            entry.m_ExecutionTime = DueAfter(now, interval);
            entry.m_Function = std::make_unique<FunctionType>(task);
            entry.m_RepeatId = id;
            entry.m_RepeatInterval = interval;
            m_Queue.push_back(std::move(entry));
        }
        WakeWorker(lock);
    }

    void RemoveRepeating(int32_t id) {
        auto& log = GetUtilityLogger();
        auto call = log.GetCallLoggerWithReturn("QuitRepeatingLambda()");
        Lock lock(m_Mutex);
        log.Log("Acquired Lock");
        auto found = FindRepeating(id);
        if (found == m_Queue.end()) {
            lock.unlock();
            call.Return(false);
            return;
        }
        ExecutionData removed = std::move(*found);
        m_Queue.erase(found);
        lock.unlock();
        removed.m_Function.reset();
        call.Return(true);
    }

    // Id 0 marks the one-shot entries: it names no repeating task.
    std::vector<ExecutionData>::iterator FindRepeating(int32_t id) {
        if (id == 0)
            return m_Queue.end();
        for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it)
            if (it->m_RepeatId == id)
                return it;
        return m_Queue.end();
    }

    void LogThreads() {
        GetUtilityLogger().Log("This Thread: [", StringFormat::CurrentThread(), "] Execute Thread: [",
                               thread_obj(static_cast<unsigned long long>(m_WorkerHandle)), "]");
    }

    // Joins `worker` outside the mutex; false after logging the thread library's error.
    static bool Join(std::thread& worker) {
        try {
            worker.join();
            return true;
        } catch (const std::system_error& error) {
            LogException(error.what());
        }
        if (worker.joinable()) {
            try {
                worker.detach(); // a std::thread must not be destroyed joinable
            } catch (const std::system_error&) {
            }
        }
        return false;
    }

    int32_t m_NumberOfWaits = 0;
    int32_t m_NumberOfWaitUntilRequested = 0;
    int32_t m_NumberOfNotifies = 0;
    bool m_Running = false;
    bool m_StopRunningQueued = false;
    // The stop was made by a caller that ends the worker from another thread (Stop or StopNow);
    // Start does not cancel it while the worker is still in its loop.
    bool m_StopFromOutside = false;
    // Counts started workers, so a Stop that joined an old one leaves a newer one alone.
    uint64_t m_Generation = 0;
    std::thread m_Thread;
    std::thread::id m_WorkerId;
    ThreadHandle m_WorkerHandle = 0;
    std::mutex m_Mutex;
    std::condition_variable m_ConditionalVariable;
    std::condition_variable m_WorkerEnded;
    std::vector<ExecutionData> m_Queue;
};

IndependentThreadExecutor::IndependentThreadExecutor() : m_Core(std::make_shared<Core>()) {}

IndependentThreadExecutor::~IndependentThreadExecutor() {
    auto call = GetUtilityLogger().GetCallLogger("QDR::Thread::IndependentThreadExecutor::~IndependentThreadExecutor()");
    StopNow();
}

bool IndependentThreadExecutor::Start() {
    std::shared_ptr<Core> core = m_Core;
    auto& log = GetUtilityLogger();
    auto call = log.GetCallLoggerWithReturn("QDR::Thread::IndependentThreadExecutor::Start()");
    Core::Lock lock(core->m_Mutex);
    log.Log("lock_guard created");
    bool result = false;
    if (core->m_StopRunningQueued) {
        if (core->m_Running && core->m_StopFromOutside) {
            log.Log("Stop in progress on another thread, not resetting.");
            return call.Return(false);
        }
        log.Log("Stop Running Previously Queued, Resetting variable.");
        core->m_StopRunningQueued = false;
        core->m_StopFromOutside = false;
        result = true;
    }
    if (core->m_Running) {
        log.Log("Queue already running");
        return call.Return(result);
    }
    if (core->m_Thread.joinable()) {
        // A worker that ended after a stop made from one of its tasks; it no longer needs the mutex.
        log.Log("Thread Joinable.");
        if (!Core::Join(core->m_Thread))
            return call.Return(false);
        log.Log("Thread join() called.");
    }
    core->m_Running = true;
    try {
        core->m_Thread = std::thread([core] {
            try {
                core->Execute();
            } catch (...) {
                core->AbandonLoop(); // nothing may leave a thread body
            }
        });
    } catch (...) {
        core->m_Running = false;
        throw;
    }
    core->m_WorkerId = core->m_Thread.get_id();
    core->m_WorkerHandle = core->m_Thread.native_handle();
    ++core->m_Generation;
    log.Log("Execute Thread Started.");
    return call.Return(true);
}

bool IndependentThreadExecutor::Stop() {
    std::shared_ptr<Core> core = m_Core;
    auto& log = GetUtilityLogger();
    auto call = log.GetCallLoggerWithReturn("QDR::Thread::IndependentThreadExecutor::Stop()");
    Core::Lock lock(core->m_Mutex);
    log.Log("Acquired Lock");
    core->LogThreads();
    if (!core->m_Running) {
        log.Log("Thread Not Running");
        return call.Return(true);
    }
    if (core->m_StopRunningQueued) {
        log.Log("Stop Running Already Queued");
        return call.Return(true);
    }
    if (core->OnWorker()) {
        log.Log("On the Execute Thread");
        TimePoint noted = Clock::now();
        while (!core->m_Queue.empty() && core->m_Queue[core->FindNext()].m_ExecutionTime <= noted)
            core->ProcessAnItemIfReady(lock);
        if (!core->m_StopRunningQueued) {
            core->m_StopRunningQueued = true;
            core->m_StopFromOutside = false;
        }
        log.Log("Stop Thread Running Queued");
        return call.Return(true);
    }

    log.Log("Not in the execute thread, adding lambda with promise being set queue.");
    uint64_t generation = core->m_Generation;
    // The stop step hands the worker's thread object over, so that a later Start can never put
    // a new worker where this caller is about to join the old one.
    auto signal = std::make_shared<std::promise<std::thread>>();
    std::future<std::thread> handedOver = signal->get_future();
    Core* raw = core.get();
    ExecutionData step;
    step.m_ExecutionTime = Clock::now();
    step.m_HasWaiter = true;
    step.m_Function = std::make_unique<FunctionType>([raw, signal] {
        Core::Lock stepLock(raw->m_Mutex);
        raw->m_StopRunningQueued = true;
        raw->m_StopFromOutside = true;
        std::thread worker = std::move(raw->m_Thread);
        stepLock.unlock();
        GetUtilityLogger().Log("Setting PromiseAllPreviousElementsProcessed...");
        signal->set_value(std::move(worker));
    });
    signal.reset();
    core->AddLocked(lock, std::move(step));
    log.Log("Waiting for PromiseAllPreviousElementsProcessed to be Set...");
    std::thread worker;
    try {
        worker = handedOver.get();
        log.Log("PromiseAllPreviousElementsProcessed has been set");
    } catch (const std::future_error&) {
        // Discarded by StopNow or the destructor, or the worker ended first: it is ending anyway.
        log.Log("PromiseAllPreviousElementsProcessed was not set, the stop step was discarded.");
        return call.Return(true);
    }
    if (worker.joinable()) {
        log.Log("Thread Joinable.");
        if (!Core::Join(worker))
            return call.Return(false);
        log.Log("Thread join() called.");
    }
    lock.lock();
    // A worker detached earlier cannot be joined: wait for it to leave its loop instead.
    core->m_WorkerEnded.wait(lock, [&] { return !core->m_Running || core->m_Generation != generation; });
    if (core->m_Generation == generation) {
        core->m_StopRunningQueued = false;
        core->m_StopFromOutside = false;
    }
    lock.unlock();
    log.Log("Thread no longer running.");
    return call.Return(true);
}

bool IndependentThreadExecutor::StopNow() {
    std::shared_ptr<Core> core = m_Core;
    auto& log = GetUtilityLogger();
    auto call = log.GetCallLoggerWithReturn("QDR::Thread::IndependentThreadExecutor::StopNow()");
    Core::Lock lock(core->m_Mutex);
    log.Log("Acquired Lock");
    core->LogThreads();
    bool onWorker = core->OnWorker();
    if (core->m_StopRunningQueued) {
        log.Log("Stop Running Queued Previously Set.");
    } else {
        log.Log("Stop Running Queued Not Previously Set.");
        core->m_StopRunningQueued = true;
    }
    if (!onWorker)
        core->m_StopFromOutside = true;
    std::vector<ExecutionData> discarded;
    discarded.swap(core->m_Queue);
    // Take the worker's thread object now: once the lock is released a Start may put a new
    // worker in its place, which this call must not join.
    uint64_t generation = core->m_Generation;
    bool joinable = core->m_Thread.joinable();
    std::thread worker;
    bool detached = false;
    if (joinable && onWorker) {
        try {
            core->m_Thread.detach();
            detached = true;
        } catch (const std::system_error& error) {
            LogException(error.what());
        }
    } else if (joinable) {
        worker = std::move(core->m_Thread);
    }
    core->WakeWorker(lock);
    discarded.clear(); // without the lock: callers waiting for these steps are released here

    if (joinable) {
        log.Log("Thread Joinable.");
        if (onWorker) {
            log.Log("Thread is joinable yet not on the correct thread, detaching");
            return call.Return(detached);
        }
        if (!Core::Join(worker))
            return call.Return(false);
        log.Log("Thread join() called.");
        return call.Return(true);
    }
    if (!onWorker) {
        // Detached earlier, or being joined by a Stop: the running task still finishes first.
        lock.lock();
        core->m_WorkerEnded.wait(lock, [&] { return !core->m_Running || core->m_Generation != generation; });
    }
    return call.Return(true);
}

bool IndependentThreadExecutor::Clear() {
    std::shared_ptr<Core> core = m_Core;
    auto call = GetUtilityLogger().GetCallLoggerWithReturn("QDR::Thread::IndependentThreadExecutor::Clear()");
    Core::Lock lock(core->m_Mutex);
    if (core->m_Running)
        return call.Return(false);
    std::vector<ExecutionData> discarded;
    discarded.swap(core->m_Queue);
    lock.unlock();
    discarded.clear();
    return call.Return(true);
}

void IndependentThreadExecutor::Queue(FunctionType task) {
    auto call = GetUtilityLogger().GetCallLogger("QDR::Thread::IndependentThreadExecutor::Queue()");
    m_Core->Add(std::move(task), [](TimePoint now) { return now; });
}

void IndependentThreadExecutor::QueueAndWaitFor(FunctionType task, Duration delay) {
    auto call = GetUtilityLogger().GetCallLogger("QDR::Thread::IndependentThreadExecutor::QueueAndWaitFor()",
                                                 Milliseconds(delay));
    m_Core->Add(std::move(task), [delay](TimePoint now) { return DueAfter(now, delay); });
}

void IndependentThreadExecutor::QueueAndWaitUntil(FunctionType task, TimePoint when) {
    auto call = GetUtilityLogger().GetCallLogger("QDR::Thread::IndependentThreadExecutor::QueueAndWaitUntil()",
                                                 StringFormat::GetFormattedTimeStampMS(when));
    m_Core->Add(std::move(task), [when](TimePoint) { return when; });
}

void IndependentThreadExecutor::QueueAndWait(FunctionType task) {
    std::shared_ptr<Core> core = m_Core;
    auto& log = GetUtilityLogger();
    auto call = log.GetCallLogger("QDR::Thread::IndependentThreadExecutor::QueueAndWait()");
    Core::Lock lock(core->m_Mutex);
    log.Log("Acquired Lock");
    if (!core->m_Running)
        return;
    if (core->OnWorker()) {
        lock.unlock();
        log.Log("Unlocked Lock");
        log.Log("In the execute thread, running function now");
        RunTask(task);
        return;
    }
    log.Log("Not in the execute thread, adding lambda with promise being set queue.");
    // The step owns the task and the signal; discarding the step unrun breaks the signal, which
    // releases this caller.
    struct Waiter {
        FunctionType task;
        std::promise<void> finished;
    };
    auto waiter = std::make_shared<Waiter>();
    waiter->task = std::move(task);
    std::future<void> finished = waiter->finished.get_future();
    ExecutionData step;
    step.m_ExecutionTime = Clock::now();
    step.m_HasWaiter = true;
    step.m_Function = std::make_unique<FunctionType>([waiter] {
        RunTask(waiter->task);
        GetUtilityLogger().Log("Setting FunctionFinished...");
        waiter->finished.set_value();
    });
    waiter.reset();
    core->AddLocked(lock, std::move(step));
    log.Log("Waiting for FunctionFinished to be Set...");
    try {
        finished.get();
        log.Log("FunctionFinished has been set");
    } catch (const std::future_error&) {
        log.Log("FunctionFinished was not set, the function was discarded without running.");
    }
}

bool IndependentThreadExecutor::QueueRepeating(FunctionType task, Duration interval, int32_t id) {
    auto call = GetUtilityLogger().GetCallLoggerWithReturn("QDR::Thread::IndependentThreadExecutor::QueueRepeating()",
                                                           Milliseconds(interval), id);
    if (interval < kMinimumRepeatInterval) {
        GetUtilityLogger().Log("Warning: Delay specified is below the minimum delay, setting to minimum [",
                               Milliseconds(kMinimumRepeatInterval), "]");
        interval = kMinimumRepeatInterval;
    }
    if (id == 0)
        return call.Return(false);
    Core* raw = m_Core.get(); // the step runs only on the worker, which keeps the core alive
    m_Core->Add([raw, task = std::move(task), interval, id] { raw->RegisterRepeating(task, interval, id); },
                [](TimePoint now) { return now; });
    return call.Return(true);
}

void IndependentThreadExecutor::QuitRepeating(int32_t id) {
    auto call = GetUtilityLogger().GetCallLogger("QDR::Thread::IndependentThreadExecutor::QuitRepeating()", id);
    Core* raw = m_Core.get();
    m_Core->Add([raw, id] { raw->RemoveRepeating(id); }, [](TimePoint now) { return now; });
}

bool IndependentThreadExecutor::isActive() const {
    auto call = GetUtilityLogger().GetCallLoggerWithReturn("QDR::Thread::IndependentThreadExecutor::isActive()");
    Core::Lock lock(m_Core->m_Mutex);
    return call.Return(m_Core->m_Running && !m_Core->m_StopRunningQueued);
}

IndependentThreadExecutor::ThreadHandle IndependentThreadExecutor::GetThreadID() const {
    Core::Lock lock(m_Core->m_Mutex);
    return m_Core->m_Thread.joinable() ? m_Core->m_Thread.native_handle() : ThreadHandle();
}

} // namespace QDR::Thread
