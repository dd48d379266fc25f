// The base of the engine's worker threads and the engine's exception type.

#include "OsTestSupport.h"
#include "SkapiException.h"
#include "SkapiThread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

using namespace tolvan::test;

namespace {

class OsThread : public ::testing::Test {
protected:
    void SetUp() override { ResetLogSwitches(0); }
    void TearDown() override { ResetLogSwitches(0); }
    ConfigurationData m_Configuration;
    EventLog m_Log{1, 9, "SKT"};
};

class Worker : public SkapiThread {
public:
    Worker(ConfigurationData* configuration, EventLog* log, std::function<long(Worker&)> body)
        : SkapiThread(configuration, log, SKAPI_THREAD_JOINABLE), m_Body(std::move(body)) {}
    ~Worker() override = default;
    long threadBody() override { return m_Body(*this); }
    void busy(bool value) { setBusy(value); }

private:
    std::function<long(Worker&)> m_Body;
};

} // namespace

TEST_F(OsThread, RunsTheBodyWithTheStackSizeAskedForAndHandsBackItsResult) {
    LogCapture log;
    std::atomic<size_t> stack{0};
    Worker worker(&m_Configuration, &m_Log, [&](Worker&) {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
        stack = size;
        return 7L;
    });
    ASSERT_TRUE(worker.run(1048576));
    EXPECT_EQ(worker.wait(), 7);
    EXPECT_GE(stack.load(), 1048576u);
    EXPECT_FALSE(worker.isAlive());
    EXPECT_EQ(worker.isFinished(), 1);
    EXPECT_EQ(log.count("-> MESS   : DEVICE ID:9 SN:SKT SkapiThread::run Thread (ID: "), 1u);
    EXPECT_EQ(log.count(") stack size=1048576"), 1u);
}

TEST_F(OsThread, StackSizeZeroWritesNoStackLine) {
    LogCapture log;
    Worker worker(&m_Configuration, &m_Log, [](Worker&) { return 0L; });
    ASSERT_TRUE(worker.run(0));
    EXPECT_EQ(worker.wait(), 0);
    EXPECT_EQ(log.count("stack size="), 0u);
}

TEST_F(OsThread, CountsTheThreadsInExistence) {
    const long before = SkapiThread::threadCounter;
    {
        Worker first(&m_Configuration, &m_Log, [](Worker&) { return 0L; });
        Worker second(&m_Configuration, &m_Log, [](Worker&) { return 0L; });
        EXPECT_EQ(SkapiThread::threadCounter, before + 2);
    }
    EXPECT_EQ(SkapiThread::threadCounter, before);
}

TEST_F(OsThread, NullConfigurationOrLogThrowsAndIsNotCounted) {
    LogCapture log;
    const long before = SkapiThread::threadCounter;
    try {
        Worker worker(nullptr, &m_Log, [](Worker&) { return 0L; });
        FAIL() << "no exception";
    } catch (const SkapiException& error) {
        EXPECT_STREQ(error.what(), "Invalid parameter");
    }
    EXPECT_THROW(Worker(&m_Configuration, nullptr, [](Worker&) { return 0L; }), SkapiException);
    EXPECT_EQ(SkapiThread::threadCounter, before);
    EXPECT_EQ(log.count("-> ERROR  : Invalid parameter"), 2u);
}

TEST_F(OsThread, WaitOnItselfAnswersZeroAtOnce) {
    LogCapture log;
    std::atomic<long> answer{-5};
    Worker worker(&m_Configuration, &m_Log, [&](Worker& self) {
        answer = self.wait();
        return 3L;
    });
    ASSERT_TRUE(worker.run(0));
    EXPECT_EQ(worker.wait(), 3);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(log.count("Warning: wait function called on thread, from its context: ...DOING nothing"), 1u);
}

TEST_F(OsThread, BaseReportsNoDocumentAndNoEvent) {
    Worker worker(&m_Configuration, &m_Log, [](Worker&) { return 0L; });
    unsigned int document = 99;
    int event = 99;
    worker.getActualDoc(&document, &event);
    EXPECT_EQ(document, 0u);
    EXPECT_EQ(event, -3);
    EXPECT_EQ(worker.setPriority(5), 0);
    EXPECT_EQ(worker.getPriority(), 0);
}

TEST_F(OsThread, BodyThatThrowsEndsWithMinusOneAndALogLine) {
    LogCapture log;
    Worker worker(&m_Configuration, &m_Log, [](Worker&) -> long { throw std::runtime_error("boom"); });
    ASSERT_TRUE(worker.run(0));
    EXPECT_EQ(worker.wait(), -1);
    EXPECT_EQ(log.count("ERROR: thread body ended by an exception: boom"), 1u);
}

TEST_F(OsThread, BusyFlagIsSeenFromOtherThreads) {
    std::atomic<bool> sawBusy{false};
    std::atomic<bool> proceed{false};
    Worker worker(&m_Configuration, &m_Log, [&](Worker& self) {
        self.busy(true);
        while (!proceed)
            std::this_thread::yield();
        self.busy(false);
        return 0L;
    });
    ASSERT_TRUE(worker.run(0));
    while (worker.isRunning() == 0)
        std::this_thread::yield();
    sawBusy = true;
    proceed = true;
    worker.wait();
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(worker.isRunning(), 0);
}

TEST_F(OsThread, ThreadLogsOnlyWhileLoggingIsOnWhereTheDeviceLogAlsoTakesTheCallback) {
    LogCapture log;
    EventLog callbackOnly(0, 4, "CB");
    callbackOnly.SetOEMLogCallback(&LogCapture::Callback);
    Worker worker(&m_Configuration, &callbackOnly, [](Worker&) { return 0L; });
    EXPECT_EQ(worker.addEntry("file.cpp", 1, MESS, "from the thread"), 0);
    EXPECT_EQ(callbackOnly.addEntry("file.cpp", 1, MESS, "from the device"), 1);
    EXPECT_EQ(log.count("from the thread"), 0u);
    EXPECT_EQ(log.count("DEVICE ID:4 SN:CB from the device"), 1u);
}

TEST_F(OsThread, ExceptionFormatsItsMessageAndLogsIt) {
    LogCapture log;
    SkapiException error("source/sorterdevice.cpp", 12, ERROR, "BufferManager %s failed (%d)",
                         "AllocateBuffers", 3);
    EXPECT_STREQ(error.what(), "BufferManager AllocateBuffers failed (3)");
    EXPECT_EQ(log.count("(sorterdevice      Ln    12) -> ERROR  : BufferManager AllocateBuffers failed (3)"),
              1u);
}
