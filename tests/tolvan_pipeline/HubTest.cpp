// The message hub: code ranges, terminals, full queues, the quit event, confirmed posts and what
// the hub frees on the way.

#include "CommHub.h"
#include "OsTestSupport.h"
#include "PipelineTestSupport.h"
#include "SkapiException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace tolvan::test;

namespace {

class Hub : public ::testing::Test {
protected:
    void SetUp() override { ResetLogSwitches(0); }
    void TearDown() override { ResetLogSwitches(0); }

    // All five terminals.
    void allocateAll() {
        for (int id = 0; id < COMMHUB_THREADS; ++id)
            terminals[id] = hub.getTerminal(id);
    }

    EventLog log{1, 3, "HUB"};
    CommHub hub{&log};
    CommHubTerminal* terminals[COMMHUB_THREADS] = {};
};

struct Read {
    bool ok;
    int code;
    unsigned int dataId;
    void* data;
    int size;
};

Read ReadOnce(CommHubTerminal* terminal, int timeout = 0) {
    Read read{false, 12345, 777, reinterpret_cast<void*>(0x1), 999};
    read.ok = terminal->readMessage(timeout, &read.code, &read.dataId, &read.data, &read.size);
    return read;
}

} // namespace

TEST_F(Hub, EachThreadTakesOnlyItsOwnRangeOfCodes) {
    allocateAll();
    struct Case {
        int thread;
        int code;
        bool accepted;
        const char* line;
    } const cases[] = {
        {0, 0, true, nullptr},
        {0, 49, true, nullptr},
        {0, 50, false, "CommHub::sendEvent: Invalid event code 50 for thread 0"},
        {1, 50, true, nullptr},
        {1, 99, true, nullptr},
        {2, 100, true, nullptr},
        {3, 199, true, nullptr},
        {4, 200, true, nullptr},
        {4, 249, true, nullptr},
        {4, 250, false, "CommHub::sendEvent: Invalid event code 250 for thread 4"},
        {4, 199, false, "CommHub::sendEvent: Invalid event code 199 for thread 4"},
        {0, -1, false, "CommHub::sendEvent: eventCode must be >= 0"},
        {0, -2, false, "CommHub::sendEvent: eventCode must be >= 0"},
        {5, 250, false, "CommHub::sendEvent: bad thread id received 5"},
        {-1, 0, false, "CommHub::sendEvent: bad thread id received -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "thread " << c.thread << " code " << c.code);
        LogCapture capture;
        EXPECT_EQ(hub.sendMessage(c.thread, c.code, 5), c.accepted);
        if (c.line != nullptr) {
            EXPECT_EQ(capture.count(c.line), 1u);
        }
        if (c.accepted) {
            Read read = ReadOnce(terminals[c.thread]);
            EXPECT_TRUE(read.ok);
            EXPECT_EQ(read.code, c.code);
            EXPECT_EQ(read.dataId, 5u);
        }
    }
}

TEST_F(Hub, TerminalsAreHandedOutOncePerThreadId) {
    LogCapture capture;
    CommHubTerminal* bridge = hub.getTerminal(0);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->getThreadId(), 0);
    EXPECT_EQ(bridge->getHub(), &hub);
    EXPECT_EQ(hub.getTerminal(0), nullptr);
    EXPECT_EQ(capture.count("CommHub::getTerminal: CommHubTerminal already allocated for thread 0"), 1u);
    EXPECT_EQ(hub.getTerminal(5), nullptr);
    EXPECT_EQ(hub.getTerminal(-1), nullptr);
    EXPECT_EQ(capture.count("CommHub::getTerminal: invalid thread id received"), 2u);
}

TEST_F(Hub, PostsToAThreadWithoutTerminalAreRefused) {
    hub.getTerminal(0);
    LogCapture capture;
    EXPECT_FALSE(hub.sendMessage(4, 200));
    EXPECT_EQ(capture.count("CommHub::sendEvent: bad thread id received 4"), 1u);
    EXPECT_FALSE(hub.sendQuitEvent(4));
    EXPECT_EQ(capture.count("CommHub::sendQuitEvent: bad threadId received 4"), 1u);
    EXPECT_EQ(hub.getPendingMessages(4), 0);
    EXPECT_EQ(hub.getPendingMessages(9), 0);
}

TEST_F(Hub, ConstructionRefusesWhatItCannotWorkWith) {
    EXPECT_THROW(CommHub(nullptr), SkapiException);
    CMN_QUEUE* queue = nullptr;
    ASSERT_EQ(cmnQueueCreate(sizeof(COMMHUB_MESSAGE), 4, &queue), CMN_OK);
    EXPECT_THROW(CommHubTerminal(nullptr, queue, 0), SkapiException);
    EXPECT_THROW(CommHubTerminal(&log, nullptr, 0), SkapiException);
    EXPECT_THROW(CommHubTerminal(&log, queue, 5), SkapiException);
    EXPECT_THROW(CommHubTerminal(&log, queue, -1), SkapiException);
    cmnQueueDelete(queue);
}

TEST_F(Hub, AnEmptyQueueReportsATimeOutAndLeavesTheOutputsAlone) {
    allocateAll();
    Read read = ReadOnce(terminals[1]);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.code, COMMHUB_TIMEOUT_EVENT);
    EXPECT_EQ(read.dataId, 777u);
    EXPECT_EQ(read.data, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(read.size, 999);
    LogCapture capture;
    EXPECT_FALSE(terminals[1]->readMessage(-5, &read.code, &read.dataId, &read.data, &read.size));
    EXPECT_EQ(capture.count("CommHubTerminal::readMessage: timeout must be >= 0"), 1u);
}

TEST_F(Hub, TheReaderGetsItsOwnCopyOfTheBlockOrNoneAtAll) {
    allocateAll();
    struct Case {
        bool withPointer;
        int size;
        bool blockExpected;
    } const cases[] = {{true, 16, true}, {true, 0, false}, {false, 16, false}, {false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pointer " << c.withPointer << " size " << c.size);
        unsigned char bytes[16];
        for (int i = 0; i < 16; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7);
        ASSERT_TRUE(hub.sendMessage(2, 100, 9, c.withPointer ? bytes : nullptr, c.size));
        memset(bytes, 0, sizeof bytes); // the sender's block may go away at once
        int code = 0;
        unsigned int dataId = 0;
        void* data = nullptr;
        int size = -1;
        ASSERT_TRUE(terminals[2]->readMessage(0, &code, &dataId, &data, &size));
        EXPECT_EQ(code, 100);
        EXPECT_EQ(dataId, 9u);
        EXPECT_EQ(size, c.size);
        if (c.blockExpected) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(static_cast<unsigned char*>(data)[15], 15 * 7);
            cmnFree(data);
        } else {
            EXPECT_EQ(data, nullptr);
        }
    }
}

TEST_F(Hub, AFullQueueRefusesAfterItsRetriesAndStillTakesTheQuitFirst) {
    allocateAll();
    int payload = 42;
    for (int i = 0; i < COMMHUB_QUEUE_SIZE; ++i)
        ASSERT_TRUE(hub.sendMessage(0, 3, unsigned(i), &payload, sizeof payload));
    {
        FakeClock clock;
        LogCapture capture;
        const unsigned int before = clock.now();
        EXPECT_FALSE(hub.sendMessage(0, 3, 99, &payload, sizeof payload));
        EXPECT_EQ(clock.sleeps(), 499);
        EXPECT_EQ(clock.now() - before, 4990u);
        EXPECT_EQ(capture.count("CommHub::sendEvent: queue full error"), 1u);
    }
    EXPECT_EQ(hub.getPendingMessages(0), COMMHUB_QUEUE_SIZE);
    EXPECT_TRUE(hub.sendQuitEvent(0));
    EXPECT_TRUE(hub.sendQuitEvent(0)); // a second quit takes no further place
    EXPECT_EQ(hub.getPendingMessages(0), COMMHUB_QUEUE_SIZE + 1);
    EXPECT_TRUE(hub.isStopping(0));
    EXPECT_FALSE(hub.isStopping(1));

    Read read = ReadOnce(terminals[0]);
    EXPECT_EQ(read.code, COMMHUB_QUIT_EVENT);
    for (int i = 0; i < COMMHUB_QUEUE_SIZE; ++i) {
        int code = 0;
        unsigned int dataId = 0;
        void* data = nullptr;
        int size = 0;
        ASSERT_TRUE(terminals[0]->readMessage(0, &code, &dataId, &data, &size));
        EXPECT_EQ(code, 3);
        EXPECT_EQ(dataId, unsigned(i)); // none displaced, none lost
        cmnFree(data);
    }
}

TEST_F(Hub, TheQuitIsReadAheadOfWaitingMessages) {
    allocateAll();
    for (int waiting : {0, 10}) {
        SCOPED_TRACE(waiting);
        for (int i = 0; i < waiting; ++i)
            ASSERT_TRUE(hub.sendMessage(3, 150 + i, unsigned(i)));
        ASSERT_TRUE(hub.sendQuitEvent(3));
        Read read = ReadOnce(terminals[3]);
        EXPECT_EQ(read.code, COMMHUB_QUIT_EVENT);
        EXPECT_EQ(read.dataId, 0u);
        for (int i = 0; i < waiting; ++i)
            EXPECT_EQ(ReadOnce(terminals[3]).code, 150 + i);
        EXPECT_EQ(ReadOnce(terminals[3]).code, COMMHUB_TIMEOUT_EVENT);
    }
}

TEST_F(Hub, AClosedQueueRefusesPostsAndFreesTheirBlocks) {
    allocateAll();
    terminals[4]->close();
    LogCapture capture;
    char block[32] = "kept by nobody";
    EXPECT_FALSE(hub.sendMessage(4, 200, 1, block, sizeof block));
    EXPECT_FALSE(hub.sendMessageConfirmed(4, 200));
    EXPECT_EQ(capture.count("CommHub::sendEvent: thread 4 no longer reads its queue"), 2u);
    EXPECT_TRUE(hub.isStopping(4));
}

TEST_F(Hub, AConfirmedPostReturnsOnceTheReaderHasTakenIt) {
    allocateAll();
    std::atomic<bool> taken{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        taken = true;
        Read read = ReadOnce(terminals[0], -1);
        EXPECT_EQ(read.code, 1);
    });
    EXPECT_TRUE(hub.sendMessageConfirmed(0, 1));
    EXPECT_TRUE(taken.load());
    reader.join();
}

TEST_F(Hub, AConfirmedPostGivesUpWhenTheReaderStopsOrAfterItsBound) {
    allocateAll();
    {
        // The receiver's stop is asked for while the sender waits.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            hub.sendQuitEvent(1);
        });
        LogCapture capture;
        EXPECT_FALSE(hub.sendMessageConfirmed(1, 50));
        stopper.join();
        EXPECT_EQ(capture.count("CommHub::sendEvent: thread 1 is stopping, no confirmation"), 1u);
        EXPECT_EQ(capture.count("CommHub::sendEvent: cmnSemTake failed"), 1u);
    }
    {
        ConfigFile config("Software\\Tolvan\\ScryonApi\\SXEngine\\Threads\\ConfirmedPostTimeout=300\n");
        CommHub bounded(&log);
        CommHubTerminal* terminal = bounded.getTerminal(2);
        ASSERT_NE(terminal, nullptr);
        LogCapture capture;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(bounded.sendMessageConfirmed(2, 100));
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(250));
        EXPECT_LT(waited, std::chrono::seconds(10));
        EXPECT_EQ(capture.count("CommHub::sendEvent: cmnSemTake failed"), 1u);
        // Taken late, after the sender gave up: the reader still signals safely.
        Read read = ReadOnce(terminal);
        EXPECT_EQ(read.code, 100);
        // Left in the queue at the end: the hub releases it.
        EXPECT_TRUE(bounded.sendMessage(2, 101));
    }
}

TEST_F(Hub, TheHubFreesWhatIsStillQueuedWhenItGoes) {
    auto doomed = std::make_unique<CommHub>(&log);
    for (int id = 0; id < COMMHUB_THREADS; ++id)
        ASSERT_NE(doomed->getTerminal(id), nullptr);
    char block[4096] = {};
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(doomed->sendMessage(1, 50, unsigned(i), block, sizeof block));
    ASSERT_TRUE(doomed->sendQuitEvent(1));
    LogCapture capture;
    doomed.reset(); // nothing leaks (checked by the address sanitizer's leak check)
    EXPECT_EQ(capture.count("~CommHub enter: Are you sure that no thread is still running?"), 1u);
    EXPECT_EQ(capture.count("~CommHub exit"), 1u);
}

// A worker that has taken its last message off the queue is still handling it: a wait for the
// thread to finish what it was given must count that one until the worker comes back for the next,
// and what it hands on counts at the receiver before it stops counting at the sender.
TEST_F(Hub, AMessageCountsAsUnfinishedUntilItsReaderComesBackForTheNext) {
    allocateAll();
    ASSERT_TRUE(hub.sendMessage(1, 50, 1));
    ASSERT_TRUE(hub.sendMessage(1, 50, 2));
    EXPECT_EQ(hub.getPendingMessages(1), 2);
    EXPECT_EQ(hub.getUnfinishedMessages(1), 2);
    EXPECT_EQ(ReadOnce(terminals[1]).dataId, 1u);
    EXPECT_EQ(hub.getUnfinishedMessages(1), 2);
    EXPECT_EQ(ReadOnce(terminals[1]).dataId, 2u);
    EXPECT_EQ(hub.getPendingMessages(1), 0);
    EXPECT_EQ(hub.getUnfinishedMessages(1), 1) << "the message in the reader's hands";
    // Handed on while it is handled.
    ASSERT_TRUE(hub.sendMessage(0, 4, 2));
    EXPECT_EQ(hub.getUnfinishedMessages(0), 1);
    EXPECT_EQ(ReadOnce(terminals[1]).code, COMMHUB_TIMEOUT_EVENT);
    EXPECT_EQ(hub.getUnfinishedMessages(1), 0);
    EXPECT_EQ(hub.getUnfinishedMessages(0), 1);

    // The quit is not work; a refused post is not counted; a reader that closes has finished.
    ASSERT_TRUE(hub.sendQuitEvent(2));
    EXPECT_EQ(hub.getUnfinishedMessages(2), 0);
    EXPECT_EQ(ReadOnce(terminals[2]).code, COMMHUB_QUIT_EVENT);
    EXPECT_EQ(hub.getUnfinishedMessages(2), 0);
    EXPECT_EQ(ReadOnce(terminals[0]).dataId, 2u);
    EXPECT_EQ(hub.getUnfinishedMessages(0), 1);
    terminals[0]->close();
    EXPECT_EQ(hub.getUnfinishedMessages(0), 0);
    {
        LogCapture capture;
        EXPECT_FALSE(hub.sendMessage(0, 4, 3));
    }
    EXPECT_EQ(hub.getUnfinishedMessages(0), 0);
    EXPECT_EQ(hub.getUnfinishedMessages(9), 0);
}

// A worker posting to its own queue from inside its handler (the bridge's document completion) is
// the only one that could make room in it: when the queue is full its posts take the two places
// kept for them at once, a third one is refused at once, and no post waits for itself. Others'
// posts still wait and are refused as before, and the quit still goes first.
TEST_F(Hub, AReaderPostingToItsOwnFullQueueNeverWaitsForItself) {
    allocateAll();
    // This thread reads queue 0 and so is its reader.
    EXPECT_EQ(ReadOnce(terminals[0]).code, COMMHUB_TIMEOUT_EVENT);
    std::thread others([&] {
        for (int i = 0; i < COMMHUB_QUEUE_SIZE; ++i)
            ASSERT_TRUE(hub.sendMessage(0, 3, unsigned(i)));
    });
    others.join();
    {
        FakeClock clock;
        LogCapture capture;
        EXPECT_TRUE(hub.sendMessage(0, 7, 500));
        EXPECT_TRUE(hub.sendMessage(0, 16, 501));
        EXPECT_EQ(hub.getPendingMessages(0), COMMHUB_QUEUE_SIZE + 2);
        EXPECT_FALSE(hub.sendMessage(0, 16, 502));
        EXPECT_EQ(clock.sleeps(), 0);
        EXPECT_EQ(capture.count("CommHub::sendEvent: queue full error"), 1u);
        bool posted = true;
        std::thread other([&] { posted = hub.sendMessage(0, 3, 999); });
        other.join();
        EXPECT_FALSE(posted);
        EXPECT_EQ(clock.sleeps(), 499);
    }
    EXPECT_TRUE(hub.sendQuitEvent(0));
    EXPECT_EQ(ReadOnce(terminals[0]).code, COMMHUB_QUIT_EVENT);
    for (int i = 0; i < COMMHUB_QUEUE_SIZE; ++i) {
        Read read = ReadOnce(terminals[0]);
        ASSERT_EQ(read.code, 3);
        EXPECT_EQ(read.dataId, unsigned(i));
    }
    for (unsigned int id : {500u, 501u}) {
        Read own = ReadOnce(terminals[0]);
        EXPECT_EQ(own.code, id == 500u ? 7 : 16);
        EXPECT_EQ(own.dataId, id);
    }
    EXPECT_EQ(ReadOnce(terminals[0]).code, COMMHUB_TIMEOUT_EVENT);
}
