// Mutexes, semaphores, queues, the first-instance guard and threads of the OS layer, in scaled or
// test-driven time.

#include "OsTestSupport.h"
#include "TempHome.h"
#include "TolvanPlatform.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

using namespace tolvan::test;

namespace {

// Every wait and sleep of this program runs 50 times faster than written (read once, at first use).
const bool kScaled = [] {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "50", 1);
    return true;
}();

class OsSync : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLogSwitches(0);
        cmnDisableLog();
    }
    void TearDown() override { ResetLogSwitches(0); }
};

// A thread that holds a mutex until told to give it.
class Holder {
public:
    explicit Holder(pthread_mutex_t* mutex)
        : m_Thread([this, mutex] {
              cmnMutexTake(mutex, -1);
              m_Holding = true;
              std::unique_lock<std::mutex> lock(m_Lock);
              m_Wake.wait(lock, [this] { return m_Release; });
              cmnMutexGive(mutex);
              m_Holding = false;
          }) {
        while (!m_Holding)
            std::this_thread::yield();
    }
    ~Holder() {
        release();
        m_Thread.join();
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Release = true;
        }
        m_Wake.notify_all();
    }
    bool holding() const { return m_Holding; }

private:
    std::atomic<bool> m_Holding{false};
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_Release = false;
    std::thread m_Thread;
};

bool SemaphoreNameExists(const std::string& name) {
    return std::filesystem::exists("/dev/shm/sem." + name);
}

} // namespace

TEST_F(OsSync, TheTestTimeScaleIsInForce) {
    EXPECT_EQ(tolvan::TimeScale(), 50);
}

TEST_F(OsSync, RecursiveMutexIsFreeOnlyAfterAsManyGivesAsTakes) {
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    ASSERT_EQ(cmnMutexTake(mutex, -1), CMN_OK);
    ASSERT_EQ(cmnMutexTake(mutex, -1), CMN_OK);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        cmnMutexTake(mutex, -1);
        taken = true;
        cmnMutexGive(mutex);
    });
    ASSERT_EQ(cmnMutexGive(mutex), CMN_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken) << "one give of two must not free the mutex";
    ASSERT_EQ(cmnMutexGive(mutex), CMN_OK);
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(cmnMutexDelete(mutex), CMN_OK);
}

TEST_F(OsSync, MutexTimeOutBelowOneSecondTriesOnceAndIsLogged) {
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    {
        Holder holder(mutex);
        FakeClock clock;
        LogCapture log;
        EXPECT_EQ(cmnMutexTake(mutex, 500), CMN_TIMEOUT);
        EXPECT_EQ(clock.sleeps(), 0);
        EXPECT_EQ(log.count("-> ERROR  : cmnMutexTake(0x"), 1u);
        EXPECT_EQ(log.count("): Timeout expired errNo(Device or resource busy)"), 1u);
        EXPECT_EQ(cmnMutexTake(mutex, 0), CMN_TIMEOUT);
    }
    cmnMutexDelete(mutex);
}

TEST_F(OsSync, MutexTimeOutCountsWholeSecondsInStepsOfTenMilliseconds) {
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    {
        Holder holder(mutex);
        FakeClock clock;
        const unsigned int start = clock.now();
        EXPECT_EQ(cmnMutexTake(mutex, 3999), CMN_TIMEOUT);
        EXPECT_EQ(clock.now() - start, 3000u);
        EXPECT_EQ(clock.sleeps(), 300);
    }
    cmnMutexDelete(mutex);
}

TEST_F(OsSync, MutexTimedTakeSucceedsWithinTenMillisecondsOfTheGive) {
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    {
        Holder holder(mutex);
        FakeClock clock;
        const unsigned int start = clock.now();
        unsigned int givenAt = 0;
        clock.onSleep([&](unsigned int now) {
            if (givenAt == 0 && now - start >= 1500) {
                givenAt = now;
                holder.release();
                while (holder.holding())
                    std::this_thread::yield();
            }
        });
        EXPECT_EQ(cmnMutexTake(mutex, 3000), CMN_OK);
        EXPECT_LE(clock.now() - givenAt, 10u);
        cmnMutexGive(mutex);
    }
    cmnMutexDelete(mutex);
}

TEST_F(OsSync, ScaledClockRunsTimedWaitsFasterWithTheSameTicks) {
    pthread_mutex_t* mutex = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    auto holder = std::make_unique<Holder>(mutex);
    const unsigned int start = cmnGetTickCount();
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(cmnMutexTake(mutex, 3000), CMN_TIMEOUT);
    const unsigned int ticks = cmnGetTickCount() - start;
    const auto real = std::chrono::steady_clock::now() - realStart;
    EXPECT_GE(ticks, 3000u);
    // Unscaled, the wait would take at least three seconds.
    EXPECT_LT(real, std::chrono::milliseconds(2500)) << "3000 ms divided by the scale";
    holder.reset();
    cmnMutexDelete(mutex);
    const unsigned int beforeSleep = cmnGetTickCount();
    EXPECT_EQ(cmnSleep(1500), 1);
    EXPECT_GE(cmnGetTickCount() - beforeSleep, 1500u);
    EXPECT_EQ(cmnSleep(0), 1);
}

TEST_F(OsSync, TimeOutBelowMinusOneIsABadParameterEverywhere) {
    pthread_mutex_t* mutex = nullptr;
    named_sem* sem = nullptr;
    CMN_QUEUE* queue = nullptr;
    ASSERT_EQ(cmnMutexCreate(&mutex), CMN_OK);
    ASSERT_EQ(cmnSemCreate(nullptr, 0, CMN_SEM_CREATE, &sem), CMN_OK);
    ASSERT_EQ(cmnQueueCreate(8, 4, &queue), CMN_OK);
    int element = 0;
    EXPECT_EQ(cmnMutexTake(mutex, -2), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnSemTake(sem, -2), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnQueueRead(queue, -2, &element), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnMutexTake(nullptr, -1), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnSemTake(nullptr, -1), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnSemSignal(nullptr), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnMutexGive(nullptr), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnMutexDelete(nullptr), CMN_OK);
    EXPECT_EQ(cmnSemDelete(nullptr, nullptr, CMN_SEM_DELETE), CMN_OK);
    cmnQueueDelete(queue);
    cmnSemDelete(nullptr, sem, CMN_SEM_DELETE);
    cmnMutexDelete(mutex);
}

TEST_F(OsSync, SemaphoreTimeOutBelowOneSecondWarnsAndWaitsASecond) {
    named_sem* sem = nullptr;
    ASSERT_EQ(cmnSemCreate(nullptr, 0, CMN_SEM_CREATE, &sem), CMN_OK);
    FakeClock clock;
    LogCapture log;
    const unsigned int start = clock.now();
    EXPECT_EQ(cmnSemTake(sem, 500), CMN_TIMEOUT);
    EXPECT_EQ(clock.now() - start, 1000u);
    EXPECT_EQ(
        log.count("-> ERROR  : cmnSemTake: WARNING!!!! Under Linux minimum resolution available for timeout "
                  "is 1 second"),
        1u);
    log.clear();
    EXPECT_EQ(cmnSemTake(sem, 0), CMN_TIMEOUT);
    EXPECT_EQ(cmnSemTake(sem, 2000), CMN_TIMEOUT);
    EXPECT_TRUE(log.lines().empty()) << "a semaphore time-out is not logged";
    ASSERT_EQ(cmnSemSignal(sem), CMN_OK);
    EXPECT_EQ(cmnSemTake(sem, 0), CMN_OK);
    cmnSemDelete(nullptr, sem, CMN_SEM_DELETE);
}

TEST_F(OsSync, SemaphoreArgumentsAreChecked) {
    named_sem* sem = reinterpret_cast<named_sem*>(1);
    LogCapture log;
    EXPECT_EQ(cmnSemCreate(nullptr, 0, static_cast<CMN_SHARED_ACCESS>(3), &sem), CMN_BAD_PARAMETER);
    EXPECT_EQ(sem, nullptr);
    EXPECT_EQ(cmnSemCreate(nullptr, 0, CMN_SEM_OPEN, &sem), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnSemCreate(nullptr, -1, CMN_SEM_CREATE, &sem), CMN_BAD_PARAMETER);
    EXPECT_TRUE(log.contains("cmnSemCreate: invalid parameter access"));
    EXPECT_TRUE(log.contains("cmnSemCreate: you must pass a valid name to open an existing semaphore"));
    EXPECT_TRUE(
        log.contains("cmnSemCreate: you must pass a counterInit >= 0 if you want to create a new semaphore"));
    ASSERT_EQ(cmnSemCreate(nullptr, 2, CMN_SEM_CREATE, &sem), CMN_OK);
    EXPECT_EQ(cmnSemDelete(nullptr, sem, CMN_SEM_DELETE_NAMED), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnSemDelete(nullptr, sem, static_cast<CMN_SHARED_ACCESS>(1)), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnSemTake(sem, 0), CMN_OK);
    EXPECT_EQ(cmnSemTake(sem, 0), CMN_OK);
    EXPECT_EQ(cmnSemTake(sem, 0), CMN_TIMEOUT);
    EXPECT_EQ(cmnSemDelete("any", sem, CMN_SEM_DELETE_NAMED), CMN_OK);
}

TEST_F(OsSync, PrivateSemaphoresGetDistinctShortNamesAndLeaveNothingInTheSystem) {
    std::set<std::string> names;
    named_sem* sems[16] = {};
    for (named_sem*& sem : sems) {
        ASSERT_EQ(cmnSemCreate(nullptr, 0, CMN_SEM_CREATE, &sem), CMN_OK);
        EXPECT_GT(strlen(sem->name), 0u);
        EXPECT_LE(strlen(sem->name), 24u);
        EXPECT_FALSE(SemaphoreNameExists(sem->name));
        names.insert(sem->name);
    }
    EXPECT_EQ(names.size(), 16u);
    for (named_sem* sem : sems)
        EXPECT_EQ(cmnSemDelete(nullptr, sem, CMN_SEM_DELETE), CMN_OK);
}

TEST_F(OsSync, NamedSemaphoreIsCreatedOrOpenedAndItsNameStaysTheCallers) {
    const std::string name = pellix::test::UniqueName("TolvanSem");
    named_sem* first = nullptr;
    named_sem* second = nullptr;
    named_sem* opened = nullptr;
    ASSERT_EQ(cmnSemCreate(name.c_str(), 0, CMN_SEM_CREATE, &first), CMN_OK);
    ASSERT_EQ(cmnSemCreate(name.c_str(), 5, CMN_SEM_CREATE, &second), CMN_OK) << "an existing name is opened";
    ASSERT_EQ(cmnSemCreate(name.c_str(), 0, CMN_SEM_OPEN, &opened), CMN_OK);
    EXPECT_EQ(cmnSemSignal(first), CMN_OK);
    EXPECT_EQ(cmnSemTake(opened, 0), CMN_OK) << "all three records name one semaphore";
    EXPECT_EQ(cmnSemTake(second, 0), CMN_TIMEOUT);
    cmnSemDelete(nullptr, first, CMN_SEM_DELETE);
    cmnSemDelete(nullptr, second, CMN_SEM_DELETE);
    cmnSemDelete(nullptr, opened, CMN_SEM_DELETE);
    EXPECT_TRUE(SemaphoreNameExists(name)) << "deleting a record never removes the caller's name";
    sem_unlink(name.c_str());
    named_sem* missing = nullptr;
    EXPECT_EQ(cmnSemCreate(name.c_str(), 0, CMN_SEM_OPEN, &missing), CMN_FAILED);
    EXPECT_EQ(missing, nullptr);
}

TEST_F(OsSync, QueueOfCapacity64RefusesThe65thWrite) {
    CMN_QUEUE* queue = nullptr;
    ASSERT_EQ(cmnQueueCreate(40, 64, &queue), CMN_OK);
    char element[40] = {};
    for (int i = 0; i < 64; ++i) {
        element[0] = static_cast<char>(i);
        ASSERT_EQ(cmnQueueWrite(queue, element), CMN_OK) << i;
    }
    LogCapture log;
    EXPECT_EQ(cmnQueueWrite(queue, element), CMN_QUEUE_FULL);
    EXPECT_EQ(log.count("-> ERROR  : cmnQueueWrite: queue full"), 1u);
    EXPECT_EQ(cmnQueueGetCount(queue), 64);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(cmnQueueRead(queue, 0, element), CMN_OK);
        EXPECT_EQ(element[0], static_cast<char>(i));
    }
    EXPECT_EQ(cmnQueueGetCount(queue), 0);
    cmnQueueDelete(queue);
}

TEST_F(OsSync, UrgentWriteGoesFirstAndOnAFullQueueTakesThePlaceOfTheOldest) {
    CMN_QUEUE* queue = nullptr;
    ASSERT_EQ(cmnQueueCreate(1, 3, &queue), CMN_OK);
    auto write = [&](char c) { return cmnQueueWrite(queue, &c); };
    auto urgent = [&](char c) { return cmnQueueWriteUrgent(queue, &c); };
    auto read = [&] {
        char c = '?';
        EXPECT_EQ(cmnQueueRead(queue, 0, &c), CMN_OK);
        return c;
    };
    write('A');
    write('B');
    EXPECT_EQ(urgent('X'), CMN_OK);
    EXPECT_EQ(read(), 'X');
    EXPECT_EQ(read(), 'A');
    EXPECT_EQ(read(), 'B');

    write('A');
    write('B');
    write('C');
    LogCapture log;
    EXPECT_EQ(urgent('X'), CMN_OK);
    EXPECT_EQ(log.count("-> ERROR  : cmnQueueWriteUrgent: WARNING the queue was full!! writing all the same"),
              1u);
    EXPECT_EQ(cmnQueueGetCount(queue), 3);
    EXPECT_EQ(read(), 'X');
    EXPECT_EQ(read(), 'B');
    EXPECT_EQ(read(), 'C');
    char untouched = 'u';
    EXPECT_EQ(cmnQueueRead(queue, 0, &untouched), CMN_TIMEOUT);
    EXPECT_EQ(untouched, 'u');
    cmnQueueDelete(queue);
}

TEST_F(OsSync, QueueArgumentsAreChecked) {
    CMN_QUEUE* queue = nullptr;
    EXPECT_EQ(cmnQueueCreate(0, 4, &queue), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnQueueCreate(4, 0, &queue), CMN_BAD_PARAMETER);
    EXPECT_EQ(queue, nullptr);
    int element = 0;
    EXPECT_EQ(cmnQueueWrite(nullptr, &element), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnQueueWriteUrgent(nullptr, &element), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnQueueRead(nullptr, 0, &element), CMN_BAD_PARAMETER);
    EXPECT_EQ(cmnQueueGetCount(nullptr), 0);
    cmnQueueDelete(nullptr);
}

TEST_F(OsSync, QueueCarriesElementsBetweenThreadsInOrder) {
    CMN_QUEUE* queue = nullptr;
    ASSERT_EQ(cmnQueueCreate(sizeof(int), 64, &queue), CMN_OK);
    constexpr int kPerWriter = 2000;
    std::thread writers[2];
    for (int w = 0; w < 2; ++w)
        writers[w] = std::thread([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                int value = w * 1000000 + i;
                while (cmnQueueWrite(queue, &value) == CMN_QUEUE_FULL)
                    std::this_thread::yield();
            }
        });
    int next[2] = {0, 0};
    for (int i = 0; i < 2 * kPerWriter; ++i) {
        int value = -1;
        ASSERT_EQ(cmnQueueRead(queue, -1, &value), CMN_OK);
        int w = value / 1000000;
        ASSERT_EQ(value % 1000000, next[w]++) << "each writer's elements arrive in order";
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(cmnQueueGetCount(queue), 0);
    cmnQueueDelete(queue);
}

TEST_F(OsSync, FirstInstanceIsHeldAcrossProcessesAndGivenUpOnClose) {
    const std::string name = pellix::test::UniqueName("TolvanFirst");
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        named_sem* instance = nullptr;
        char answer = cmnOpenFirstInstance(name.c_str(), &instance) == 1 ? '1' : '0';
        (void)!write(toParent[1], &answer, 1);
        char go = 0;
        (void)!read(toChild[0], &go, 1);
        cmnCloseInstance(instance);
        answer = 'c';
        (void)!write(toParent[1], &answer, 1);
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(toParent[0], &answer, 1), 1);
    EXPECT_EQ(answer, '1') << "the child is first";
    named_sem* instance = reinterpret_cast<named_sem*>(1);
    LogCapture log;
    EXPECT_EQ(cmnOpenFirstInstance(name.c_str(), &instance), 0) << "the name is the child's";
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(log.count(") already exists"), 1u);
    char go = 'g';
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    ASSERT_EQ(read(toParent[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'c');
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(cmnOpenFirstInstance(name.c_str(), &instance), 1) << "closed by the child, free again";
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(SemaphoreNameExists(name));
    cmnCloseInstance(instance);
    EXPECT_FALSE(SemaphoreNameExists(name)) << "no name left behind";
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
}

TEST_F(OsSync, EngineInstanceNameComesFromTheSettingInTests) {
    unsetenv("PELLIX_SXENGINE_INSTANCE");
    EXPECT_STREQ(tolvan::SxEngineInstanceName(), "SXEngineDll_OneInstanceTest");
    setenv("PELLIX_SXENGINE_INSTANCE", "TolvanTestInstance", 1);
    EXPECT_STREQ(tolvan::SxEngineInstanceName(), "TolvanTestInstance");
    unsetenv("PELLIX_SXENGINE_INSTANCE");
}

namespace {

void CountUp(void* argument) {
    ++*static_cast<std::atomic<int>*>(argument);
}

} // namespace

TEST_F(OsSync, ThreadRunsItsFunctionAndIsJoinedOnce) {
    std::atomic<int> count{0};
    void* threads[4] = {};
    for (void*& thread : threads)
        ASSERT_EQ(cmnThreadStart(&thread, CountUp, &count), 1);
    for (void* thread : threads)
        cmnThreadWait(thread);
    EXPECT_EQ(count, 4);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(cmnThreadStart(&none, nullptr, nullptr), 0);
    EXPECT_EQ(none, nullptr);
    cmnThreadWait(nullptr);
}
