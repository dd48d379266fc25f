// Runs of documents through libSxEngine.so over the simulated Scryon X: the messages of each document
// in their order, the pocket the application chooses, the ways a run ends, and stops and shutdowns
// while the application holds a message.

#include "ApplicationRun.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sxtest {
namespace {

struct FeedEntries {
    Result (*devfunc016)(DWORD, int);
    Result (*devfunc019)(DWORD, uint32_t);
    Result (*devfunc022)(DWORD, uint32_t);
    Result (*devfunc036)(DWORD, uint32_t);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
    Result (*devfunc038)(DWORD, DWORD, DWORD*);
    Result (*f44)(DWORD, DWORD);
};

FeedEntries& Entries() {
    static FeedEntries entries = [] {
        FeedEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(devfunc016) BIND(devfunc019) BIND(devfunc022) BIND(devfunc036) BIND(devfunc037) BIND(devfunc038) BIND(f44)
#undef BIND
        return e;
    }();
    return entries;
}

// Simulator controls the USB tests do not bind.
struct SimControls {
    int (*SetStatusBits)(uint32_t, uint32_t, uint32_t);
    int (*ClearFeeder)(uint32_t);
};

SimControls& Controls() {
    static SimControls controls = [] {
        void* library = tolvan::usbtest::TheSim().library;
        SimControls c{};
        c.SetStatusBits = reinterpret_cast<decltype(c.SetStatusBits)>(dlsym(library, "ScryonXSim_SetStatusBits"));
        c.ClearFeeder = reinterpret_cast<decltype(c.ClearFeeder)>(dlsym(library, "ScryonXSim_ClearFeeder"));
        return c;
    }();
    return controls;
}

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

std::string Setting(const std::string& key, const std::string& value) {
    return std::string(kRoot) + key + "=" + value + "\n";
}

size_t CountCode(const std::vector<Event>& events, uint32_t code) {
    size_t n = 0;
    for (uint32_t c : Exceptions(events))
        n += c == code;
    return n;
}

// Messages of one document, in order.
std::vector<int> MessagesOf(const std::vector<Event>& events, uint32_t doc) {
    std::vector<int> ids;
    for (const Event& e : events)
        if (e.id != WMPAR_SORTER_EXCEPTION && e.id >= WMPAR_SORTER_NEW_DOCUMENT && e.value == doc)
            ids.push_back(e.id);
    return ids;
}

// A latch the application's callback may wait on (bounded) until the test lets it go.
class Latch {
public:
    void release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, bound, [&] { return m_Open; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Open = false;
};

class Feeding : public ApplicationRun {
protected:
    // Attaches a scanner, starts the engine and the device and brings it to ChangeParameters.
    void Connect(int model, const char* name, const std::string& settings = "", bool twoPockets = false) {
        config.write(settings);
        scanner = Attach(model, name);
        if (twoPockets) {
            const uint8_t flags[3] = {1, 0, 1}; // reversible, two pockets
            ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, 18, flags, 3));
        }
        StartDevice(name);
    }
    void AddDocuments(int count, uint32_t faults = 0, uint32_t failures = 0) {
        AddDocumentsFrom(100, count, faults, failures);
    }
    uint32_t Fed() {
        uint32_t count = 0;
        tolvan::usbtest::TheSim().GetDocumentCount(scanner, &count);
        return count;
    }
    // The pocket decision every document gets, inside its SET_ITEM_OUTPUT.
    void AnswerPocket(uint32_t pocket) {
        const DWORD device = id;
        Application::Answer([device, pocket](const Event& e) {
            if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
                Entries().devfunc037(device, e.value, pocket);
        });
    }
    // Waits until the run has ended and its last exceptions have arrived.
    bool RunEnds(size_t exceptions = 0) {
        if (!WaitState(id, 5, std::chrono::seconds(30)))
            return false;
        return Application::WaitFor([&](auto& e) { return Exceptions(e).size() >= exceptions; });
    }
};

// ---- Messages of each document ---------------------------------------------------------------------

TEST_F(Feeding, EachDocumentGetsItsMessagesInOrderAndIdsGoOnAcrossRuns) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXFEED0001");
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    SetParameters([](_DeviceParameters& p) { p.bMICREnable = 1; });
    OnLine();
    AddDocuments(3);
    // Document 1's new-document message is held until the scanner has put it in its pocket: its
    // in-pocket report then comes before its pocket decision was asked for.
    const DWORD device = id;
    const uint32_t sim = scanner;
    std::atomic<bool> landedFirst{false};
    Application::Answer([device, sim, &landedFirst](const Event& e) {
        if (e.id == WMPAR_SORTER_NEW_DOCUMENT && e.value == 1) {
            for (int i = 0; i < 2000 && !landedFirst; ++i) {
                uint32_t feeder = 0, track = 0, pocketed = 0;
                tolvan::usbtest::TheSim().GetCounts(sim, &feeder, &track, 0, &pocketed);
                landedFirst = pocketed >= 1;
                if (!landedFirst)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, e.value, 1);
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(1));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 3; }));
    std::vector<Event> events = Application::Events();
    const std::vector<int> order = {WMPAR_SORTER_NEW_DOCUMENT, WMPAR_SORTER_MICR_AVAILABLE,
                                    WMPAR_SORTER_SET_ITEM_OUTPUT, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET,
                                    WMPAR_DOC_COMPLETED};
    for (uint32_t doc = 1; doc <= 3; ++doc)
        EXPECT_EQ(order, MessagesOf(events, doc)) << "document " << doc;
    EXPECT_EQ(std::vector<uint32_t>{316}, Exceptions(events));
    EXPECT_TRUE(landedFirst) << "document 1 was in its pocket before its pocket decision was asked for";
    ASSERT_EQ(3u, Fed());
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, FedDocument(i).id);
        EXPECT_EQ(0x2u, FedDocument(i).flags) << "MICR only";
        EXPECT_EQ(1, FedDocument(i).pocket);
    }

    // The next run's documents continue the ids.
    Application::Clear();
    AnswerPocket(1);
    AddDocuments(2);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(1));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 2; }));
    events = Application::Events();
    EXPECT_EQ(order, MessagesOf(events, 4));
    EXPECT_EQ(order, MessagesOf(events, 5));
    EXPECT_EQ(5u, FedDocument(4).id);
}

// Id 0 is no document: the ids go on from the highest to 1, and the document numbered so gets its
// pocket and its messages as any other.
TEST_F(Feeding, TheIdAfterTheHighestIsOneAndItsDocumentIsCompletedAsAnyOther) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXWRAP0001");
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    SetParameters([](_DeviceParameters& p) { p.bMICREnable = 1; });
    OnLine();
    ASSERT_EQ(0u, Entries().f44(id, 0xFFFFFFFFu));
    AnswerPocket(1);
    AddDocuments(2);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(1));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 2; },
                                     std::chrono::seconds(5)));
    const std::vector<Event> events = Application::Events();
    const std::vector<int> order = {WMPAR_SORTER_NEW_DOCUMENT, WMPAR_SORTER_MICR_AVAILABLE,
                                    WMPAR_SORTER_SET_ITEM_OUTPUT, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET,
                                    WMPAR_DOC_COMPLETED};
    EXPECT_EQ(order, MessagesOf(events, 0xFFFFFFFFu));
    EXPECT_EQ(order, MessagesOf(events, 1));
    EXPECT_EQ(std::vector<uint32_t>{316}, Exceptions(events));
    ASSERT_EQ(2u, Fed());
    EXPECT_EQ(0xFFFFFFFFu, FedDocument(0).id);
    EXPECT_EQ(1u, FedDocument(1).id);
    EXPECT_EQ(1, FedDocument(1).pocket);
}

// Two application threads asking for a run at once: one run starts, the other caller is refused,
// and the run is the one a single start gives.
TEST_F(Feeding, OfTwoStartsAtOnceOneStartsTheRunAndTheOtherIsRefused) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXSTART001");
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    OnLine();
    AnswerPocket(1);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        AddDocumentsFrom(100 + uint32_t(round), 1);
        std::atomic<bool> go{false};
        Result answers[2] = {99, 99};
        std::thread first([&] {
            while (!go.load())
                std::this_thread::yield();
            answers[0] = engine.devfunc034(id);
        });
        std::thread second([&] {
            while (!go.load())
                std::this_thread::yield();
            answers[1] = engine.devfunc034(id);
        });
        go.store(true);
        first.join();
        second.join();
        EXPECT_EQ(1, (answers[0] == 0) + (answers[1] == 0)) << answers[0] << " " << answers[1];
        ASSERT_TRUE(RunEnds(size_t(round) + 1));
        ASSERT_TRUE(Application::WaitFor(
            [&](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= size_t(round) + 1; }));
    }
    const std::vector<Event> events = Application::Events();
    EXPECT_EQ(std::vector<uint32_t>(10, 316), Exceptions(events));
    EXPECT_EQ(10u, Count(events, WMPAR_DOC_COMPLETED));
    EXPECT_EQ(10u, Fed());
}

// ---- How a run ends ---------------------------------------------------------------------------------

struct EndCase {
    const char* name;
    std::string settings;
    int documents;
    uint32_t faults;
    uint32_t failures;
    uint32_t heldStatus;                 // status bits the scanner holds during the run
    std::function<void(_DeviceParameters&)> parameters;
    uint32_t fed;                        // documents the scanner fed
    std::vector<uint32_t> exceptions;    // the run's exceptions, in order (duplicates of 296 folded)
    bool jammed;                         // the next StartFeeding is refused with 300
    const char* logLine;                 // a line the run must log, with its count
    size_t logCount;
    bool twoPockets = false;             // documents wait in the track for their pocket
};

class FeedingEnds : public Feeding {};

TEST_F(FeedingEnds, EveryWayARunEndsIsReportedAndLeavesTheDeviceOnLine) {
    const std::vector<EndCase> cases = {
        {"empty feeder", "", 0, 0, 0, 0, nullptr, 0, {316}, false, "FEEDING STOPPED", 1},
        {"feed fails with one attempt", "", 1, SCRYONXSIM_DOC_FEED_FAILURE, 1, 0, nullptr, 0, {295}, false,
         "<FEED_STATE_FEED_PAUSE> )", 0},
        {"feed fails on all three attempts", Setting("Firmware\\FeedAttemptCnt", "3"), 1,
         SCRYONXSIM_DOC_FEED_FAILURE, 3, 0, nullptr, 0, {295}, false, "<FEED_STATE_FEED_PAUSE> )", 2},
        {"feed fails twice, the third attempt feeds", Setting("Firmware\\FeedAttemptCnt", "3"), 1,
         SCRYONXSIM_DOC_FEED_FAILURE, 2, 0, nullptr, 1, {316}, false, "<FEED_STATE_FEED_PAUSE> )", 2},
        {"one-document run", "", 3, 0, 0, 0, [](_DeviceParameters& p) { p.bOneDoc = 1; }, 1, {}, false,
         "FEEDING STOPPED", 1},
        {"jam in the track", "", 1, SCRYONXSIM_DOC_JAM, 0, 0, nullptr, 1, {293}, true, "KillDocuments", 1},
        {"fed document never reported", "", 1, SCRYONXSIM_DOC_FEED_UNREPORTED, 0, 0, nullptr, 1, {290}, true,
         "KillDocuments", 1, true},
        {"feeding delay", Setting("Firmware\\FeedingDelay", "1"), 1, 0, 0, 0, nullptr, 1, {316}, false,
         "feeding() - Sleeping for 1000 ms", 1},
        {"feeding delay above 120 s reads as none", Setting("Firmware\\FeedingDelay", "121"), 1, 0, 0, 0, nullptr,
         1, {316}, false, "feeding() - Sleeping", 0},
        {"cover open", "", 2, 0, 0, 0x800, nullptr, 0, {297}, false, "FEEDING STOPPED", 1},
        {"full pocket stops after the first document", "", 3, 0, 0, 0x20000000, nullptr, 1, {296}, false,
         "Feeding Full Pocket detected", 1},
        {"full pocket with the automatic stop disabled", Setting("DisableFullPocketAutoStop", "1"), 3, 0, 0,
         0x20000000, nullptr, 3, {296, 316}, false, "Feeding Full Pocket detected", 3},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXEND00001", c.settings, c.twoPockets);
        if (!c.twoPockets) {
            ASSERT_EQ(0u, Entries().devfunc019(id, 1));
        }
        if (c.parameters)
            SetParameters(c.parameters);
        OnLine();
        AnswerPocket(1);
        AddDocuments(c.documents, c.faults, c.failures);
        if (c.heldStatus != 0)
            Controls().SetStatusBits(scanner, c.heldStatus, 0);
        ASSERT_EQ(0u, engine.devfunc034(id));
        // A full pocket may be reported more than once: wait for the run's codes with repeats folded.
        const auto folded = [](const std::vector<Event>& events) {
            std::vector<uint32_t> codes;
            for (uint32_t code : Exceptions(events))
                if (codes.empty() || !(code == 296 && codes.back() == 296))
                    codes.push_back(code);
            return codes;
        };
        ASSERT_TRUE(RunEnds(0));
        EXPECT_TRUE(Application::WaitFor([&](auto& e) { return folded(e).size() >= c.exceptions.size(); }));
        EXPECT_EQ(5u, State(id));
        EXPECT_EQ(c.fed, Fed());
        EXPECT_EQ(c.exceptions, folded(Application::Events()));
        if (c.logCount == 0) {
            EXPECT_FALSE(EngineLog::Contains(c.logLine));
        } else {
            // The device is back OnLine a moment before the run's last lines are written.
            EXPECT_TRUE(EngineLog::WaitFor(c.logLine, c.logCount)) << EngineLog::Count(c.logLine);
        }
        Controls().SetStatusBits(scanner, 0, c.heldStatus);
        if (c.jammed) {
            EXPECT_EQ(300u, engine.devfunc034(id));
        }
        EXPECT_EQ(c.jammed, EngineLog::Contains("Device in JAM status"));
        TearDown();
        SetUp();
    }
}

TEST_F(FeedingEnds, ContinuousFeedingWaitsForMoreDocumentsUntilStopped) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXCONT0001");
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    SetParameters([](_DeviceParameters& p) { p.nFeedingMode = 1; });
    OnLine();
    AnswerPocket(1);
    AddDocuments(1);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 1; }));
    ASSERT_TRUE(EngineLog::WaitFor("<FEED_STATE_WAIT_FEEDER> )"));
    AddDocuments(1); // dropped into the feeder while the run waits
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 2; }));
    EXPECT_EQ(8u, State(id)) << "still feeding with the feeder empty";
    ASSERT_EQ(0u, engine.devfunc035(id));
    ASSERT_TRUE(RunEnds(0));
    EXPECT_EQ(2u, Fed());
    EXPECT_EQ(2u, FedDocument(1).id);
    EXPECT_TRUE(Exceptions(Application::Events()).empty());
}

TEST_F(FeedingEnds, FeederLimitWaitsForAnEmptiedFeederAndRefusesAStopMeanwhile) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXLIMIT001");
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    ASSERT_EQ(0u, Entries().devfunc022(id, 1));
    OnLine();
    AnswerPocket(1);
    AddDocuments(3);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return CountCode(e, 324) > 0; }));
    EXPECT_EQ(1u, Fed());
    EXPECT_NE(0u, engine.devfunc035(id)) << "no stop while waiting for the feeder";
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return CountCode(e, 325) > 0; }));
    ASSERT_EQ(1, Controls().ClearFeeder(scanner));
    ASSERT_TRUE(RunEnds(3));
    EXPECT_EQ((std::vector<uint32_t>{324, 325, 326}), Exceptions(Application::Events()));
    EXPECT_EQ(1u, Fed());
}


// A run that ends with a lost scanner while it waits at the feeder limit leaves no wait behind: the
// next run stops when asked to, and its end reports no feeder-limit reset.
TEST_F(FeedingEnds, FeederLimitWaitOfARunEndedByALostScannerDoesNotOutliveIt) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXLIMIT003");
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    ASSERT_EQ(0u, Entries().devfunc022(id, 1));
    OnLine();
    AnswerPocket(1);
    AddDocuments(3);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return CountCode(e, 324) > 0; }));
    // The scanner reports a communication failure and is pulled out, then comes back.
    ASSERT_EQ(1, Controls().SetStatusBits(scanner, 0x200, 0));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return CountCode(e, 294) > 0; }));
    ASSERT_EQ(1, Controls().SetStatusBits(scanner, 0, 0x200));
    ASSERT_EQ(1, tolvan::usbtest::TheSim().Detach(scanner));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_SORTER_DISCONNECTED) > 0; }));
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXLIMIT003");
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_SORTER_CONNECTED) >= 2; }));
    ASSERT_TRUE(WaitState(id, 3));
    ASSERT_EQ(0u, Entries().devfunc022(id, 0));
    OnLine();
    Application::Clear();
    AnswerPocket(1);
    AddDocuments(3);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_SORTER_NEW_DOCUMENT) > 0; }));
    EXPECT_EQ(0u, engine.devfunc035(id)) << "the stop of a run that waits for nothing";
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(0u, CountCode(Application::Events(), 325));
    EXPECT_EQ(0u, CountCode(Application::Events(), 326));
    EXPECT_EQ(0u, CountCode(Application::Events(), 324));
}
TEST_F(FeedingEnds, FeederLimitOfTheSecondKindPausesAndGoesOn) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXLIMIT002", Setting("Firmware\\FeederLimitType", "1"));
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    ASSERT_EQ(0u, Entries().devfunc022(id, 1));
    OnLine();
    AnswerPocket(1);
    AddDocuments(2);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(1));
    EXPECT_EQ(2u, Fed());
    EXPECT_EQ(std::vector<uint32_t>{316}, Exceptions(Application::Events()));
    EXPECT_EQ(2u, EngineLog::Count("<FEED_STATE_CHECK_FEEDING>\t->\t<FEED_STATE_FEED_DOC>"))
        << "fed, paused at the limit, resumed";
    EXPECT_TRUE(EngineLog::Contains("Feeder Limit: CHECK"));
}

// ---- Pocket choice and document length ----------------------------------------------------------

struct PocketCase {
    const char* name;
    std::string settings;
    int message;                     // the message inside which the application chooses
    std::vector<int> pockets;        // SetPocket calls, in order
    std::vector<Result> answers;     // their answers (0 or not 0)
    uint8_t pocket;                  // where the document went
    bool reported;                   // 301 followed
    const char* logLine;
};

class PocketChoice : public Feeding {};

TEST_F(PocketChoice, TheApplicationsChoiceIsCheckedAndAnInvalidOneSendsToPocketOne) {
    const std::string override2 = std::string(kRoot) + "Overrides\\Miscellaneous\\DestPocket=2\n";
    const std::string override5 = std::string(kRoot) + "Overrides\\Miscellaneous\\DestPocket=5\n";
    const std::vector<PocketCase> cases = {
        {"valid choice", "", WMPAR_SORTER_SET_ITEM_OUTPUT, {2}, {0}, 2, false, "called setPocketData m_bPocketSet:1"},
        {"pocket 0", "", WMPAR_SORTER_SET_ITEM_OUTPUT, {0}, {1}, 1, true, "Invalid pocket data"},
        {"pocket above the highest", "", WMPAR_SORTER_SET_ITEM_OUTPUT, {3}, {1}, 1, true, "Invalid pocket data"},
        {"chosen twice", "", WMPAR_SORTER_SET_ITEM_OUTPUT, {2, 1}, {0, 1}, 2, true,
         "Feeding ID 1 Pocket already assigned (2,1)"},
        {"inside the new-document message", "", WMPAR_SORTER_NEW_DOCUMENT, {2}, {1}, 1, true,
         "POCKET Invalid Bridge Event (2)"},
        {"destination override", override2, WMPAR_SORTER_SET_ITEM_OUTPUT, {1}, {0}, 2, false,
         "called setPocketData m_bPocketSet:1"},
        {"override above the highest pocket is ignored", override5, WMPAR_SORTER_SET_ITEM_OUTPUT, {1}, {0}, 1,
         false, "called setPocketData m_bPocketSet:1"},
    };
    for (const PocketCase& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXPOCKET01", c.settings, true);
        SetParameters([](_DeviceParameters& p) { p.bOneDoc = 1; });
        OnLine();
        AddDocuments(1);
        std::mutex lock;
        std::vector<Result> answers;
        const DWORD device = id;
        Application::Answer([&, device](const Event& e) {
            if (e.id != c.message || e.value != 1)
                return;
            std::vector<Result> got;
            for (int pocket : c.pockets)
                got.push_back(Entries().devfunc037(device, e.value, uint32_t(pocket)) != 0);
            std::lock_guard<std::mutex> hold(lock);
            answers = got;
        });
        ASSERT_EQ(0u, engine.devfunc034(id));
        ASSERT_TRUE(RunEnds(c.reported ? 1 : 0));
        ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 1; }));
        Application::Answer(nullptr);
        {
            std::lock_guard<std::mutex> hold(lock);
            EXPECT_EQ(c.answers, answers);
        }
        ASSERT_EQ(1u, Fed());
        EXPECT_EQ(c.pocket, FedDocument(0).pocket);
        EXPECT_EQ(c.reported ? std::vector<uint32_t>{301} : std::vector<uint32_t>{}, Exceptions(Application::Events()));
        EXPECT_TRUE(EngineLog::WaitFor(c.logLine));
        TearDown();
        SetUp();
    }
}

TEST_F(PocketChoice, DocumentLengthIsGivenOnlyInsideItsOwnMessages) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXLENGTH01");
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    SetParameters([](_DeviceParameters& p) {
        p.bMICREnable = 1;
        p.bOneDoc = 1;
    });
    OnLine();
    AddDocuments(1);
    struct Asked {
        int message;
        DWORD document;
        bool ok;
        DWORD length;
    };
    struct Record {
        std::mutex lock;
        std::vector<Asked> asked;
    };
    auto record = std::make_shared<Record>();
    const DWORD device = id;
    Application::Answer([record, device](const Event& e) {
        if (e.id == WMPAR_SORTER_EXCEPTION || e.id == WMPAR_DOC_COMPLETED)
            return;
        for (DWORD document : {DWORD(e.value), DWORD(e.value + 1)}) {
            DWORD length = 0xFFFF;
            const bool ok = Entries().devfunc038(device, document, &length) == 0;
            std::lock_guard<std::mutex> hold(record->lock);
            record->asked.push_back({e.id, document, ok, length});
        }
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, e.value, 1);
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(0));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 1; }));
    Application::Answer(nullptr);
    std::lock_guard<std::mutex> hold(record->lock);
    const std::vector<Asked>& asked = record->asked;
    ASSERT_EQ(8u, asked.size());
    // An in-pocket report that came before the pocket decision is delivered inside the handling of
    // SET_ITEM_OUTPUT, where the length is given.
    bool inPocketEarly = false;
    for (const Asked& a : asked)
        inPocketEarly = inPocketEarly || (a.message == WMPAR_SORTER_DOCUMENT_INSIDE_POCKET && a.document == 1 && a.ok);
    for (const Asked& a : asked) {
        SCOPED_TRACE(testing::Message() << "message " << a.message << " document " << a.document);
        const bool own = a.document == 1;
        const bool allowed = a.message == WMPAR_SORTER_NEW_DOCUMENT || a.message == WMPAR_SORTER_MICR_AVAILABLE ||
                             a.message == WMPAR_SORTER_SET_ITEM_OUTPUT ||
                             (a.message == WMPAR_SORTER_DOCUMENT_INSIDE_POCKET && inPocketEarly);
        EXPECT_EQ(own && allowed, a.ok);
        if (a.ok && a.message != WMPAR_SORTER_NEW_DOCUMENT) {
            EXPECT_EQ(170u, a.length) << "the simulated document's length";
        }
    }
    if (!inPocketEarly) {
        EXPECT_TRUE(EngineLog::Contains("Feeding invalid Bridge Event (8)"));
    }
    EXPECT_TRUE(EngineLog::Contains("Feeding invalid Bridge CurrentID=1 dwDocID=2"));
}

// ---- Stops and shutdowns while the application holds a message -------------------------------------

class FeedingStop : public Feeding {};

TEST_F(FeedingStop, StopEndsWithinItsBoundWhileTheApplicationNeverAnswersSetItemOutput) {
    Connect(SCRYONXSIM_MODEL_MSX, "SXSTOP0001", Setting("Threads\\CallbackWaitTimeout", "3600000"));
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    ASSERT_EQ(0u, Entries().devfunc016(id, 200)); // above the speed threshold: no wait for the decision
    OnLine();
    AddDocuments(3);
    // Shared with the callback, which may still be leaving it when the test ends.
    auto held = std::make_shared<Latch>();
    Application::Answer([held](const Event& e) {
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT && e.value == 1)
            held->wait();
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_SORTER_SET_ITEM_OUTPUT) > 0; }));
    ASSERT_EQ(0u, engine.devfunc035(id));
    const bool stopped = WaitState(id, 5, std::chrono::seconds(20));
    held->release();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(EngineLog::Contains("m_DocsList not empty; stopFeedingTimeout: 1"));
    EXPECT_TRUE(EngineLog::Contains("KillDocuments"));
    EXPECT_TRUE(EngineLog::WaitFor("FEEDING STOPPED")) << "written after the device is back OnLine";
    EXPECT_EQ(0u, CountCode(Application::Events(), 316));
}

// Each document waits for its decision: one pocket at the default speed (the scanner puts it in
// pocket 1 meanwhile), or two pockets (the scanner holds it in the track). An application that
// returns from SET_ITEM_OUTPUT without choosing can no longer choose; the wait ends at its bound,
// the document takes pocket 1 with exception 301, and a stop asked for meanwhile ends the run.
TEST_F(FeedingStop, APocketDecisionThatNeverComesGoesToPocketOneAndTheStopEndsTheRun) {
    struct Case {
        const char* name;
        int model;
        bool twoPockets;
    } cases[] = {
        {"one pocket", SCRYONXSIM_MODEL_MSX, false},
        {"two pockets", SCRYONXSIM_MODEL_MSX_PLUS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.model, "SXNOPK0001", Setting("Threads\\PocketDecisionTimeout", "300"), c.twoPockets);
        if (!c.twoPockets) {
            ASSERT_EQ(0u, Entries().devfunc019(id, 1));
        }
        OnLine();
        AddDocuments(3);
        ASSERT_EQ(0u, engine.devfunc034(id));
        ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_SORTER_SET_ITEM_OUTPUT) > 0; }));
        ASSERT_EQ(0u, engine.devfunc035(id));
        ASSERT_TRUE(WaitState(id, 5, std::chrono::seconds(20))) << "state " << State(id);
        ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 1; }));
        // The exception may reach the application after the device is OnLine again.
        ASSERT_TRUE(Application::WaitFor([](auto& e) { return !Exceptions(e).empty(); }));
        EXPECT_TRUE(EngineLog::Contains("Feeding ID 1 no pocket decision within 300 ms"));
        const std::vector<Event> events = Application::Events();
        bool refused = false;
        for (const Event& e : events)
            refused = refused || (e.id == WMPAR_SORTER_EXCEPTION && e.value == (1u << 16 | 301u));
        EXPECT_TRUE(refused) << "exception 301 for document 1";
        EXPECT_EQ(std::vector<uint32_t>{301}, Exceptions(events));
        ASSERT_EQ(1u, Fed());
        EXPECT_EQ(1, FedDocument(0).pocket);
        // The next run starts afresh and its decisions are taken as given.
        Application::Clear();
        AnswerPocket(c.twoPockets ? 2 : 1);
        ASSERT_EQ(0u, engine.devfunc034(id));
        ASSERT_TRUE(RunEnds(1));
        EXPECT_EQ(std::vector<uint32_t>{316}, Exceptions(Application::Events()));
        ASSERT_EQ(3u, Fed());
        EXPECT_EQ(c.twoPockets ? 2 : 1, FedDocument(2).pocket);
        TearDown();
        SetUp();
    }
}

TEST_F(FeedingStop, FeedingSlowsWhileTheApplicationHoldsAMessageAndNoDocumentIsLost) {
    Connect(SCRYONXSIM_MODEL_MSX, "SXSLOW0001", Setting("Threads\\CallbackWaitTimeout", "3600000"));
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    ASSERT_EQ(0u, Entries().devfunc016(id, 200)); // no wait for the pocket decision
    OnLine();
    AddDocuments(20);
    auto held = std::make_shared<Latch>();
    Application::Answer([held](const Event& e) {
        if (e.id == WMPAR_SORTER_NEW_DOCUMENT && e.value == 1)
            held->wait();
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    const bool slowed = EngineLog::WaitFor("SLOWING: Bridge Events");
    const uint32_t fedWhileSlowed = Fed();
    held->release();
    ASSERT_TRUE(slowed);
    EXPECT_LT(fedWhileSlowed, 20u);
    ASSERT_TRUE(RunEnds(1));
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 20; }));
    const std::vector<Event> events = Application::Events();
    EXPECT_EQ(std::vector<uint32_t>{316}, Exceptions(events));
    const std::vector<int> order = {WMPAR_SORTER_NEW_DOCUMENT, WMPAR_SORTER_SET_ITEM_OUTPUT,
                                    WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, WMPAR_DOC_COMPLETED};
    for (uint32_t doc = 1; doc <= 20; ++doc)
        EXPECT_EQ(order, MessagesOf(events, doc)) << "document " << doc;
    EXPECT_FALSE(EngineLog::Contains("sendMessage failed"));
}

TEST_F(FeedingStop, ApplicationThatOutwaitsTheCallbackBoundStopsTheRunAsAnOverloadOfTheBridge) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXOVER0001", Setting("Threads\\CallbackWaitTimeout", "400"));
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    OnLine();
    AnswerPocket(1);
    AddDocuments(3);
    auto seen = std::make_shared<Latch>();
    Application::Answer([seen](const Event& e) {
        if (e.id == WMPAR_SORTER_NEW_DOCUMENT && e.value == 1)
            seen->wait();
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    // The exception reaches the application once it returns from the message it holds.
    const bool reported = EngineLog::WaitFor("Software overload reported by the bridge thread");
    const bool stopped = WaitState(id, 5);
    seen->release();
    ASSERT_TRUE(reported);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return CountCode(e, 318) > 0; }));
    EXPECT_EQ(300u, engine.devfunc034(id)) << "documents left in the track";
    EXPECT_GE(Fed(), 1u);
}

// A jam is told to the application before the device is OnLine again, so that no state read in
// between looks like a run that ended by itself; freeing the track then lets the rest feed.
TEST_F(FeedingStop, AJamReachesTheApplicationBeforeTheDeviceIsOnLineAgain) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXJAMS0001");
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    OnLine();
    // The first document jams: no message of another document waits behind the held exception.
    AddDocumentsFrom(200, 1, SCRYONXSIM_DOC_JAM);
    AddDocumentsFrom(300, 2);
    struct Seen {
        Latch held;
        std::atomic<DWORD> state{0};
    };
    auto seen = std::make_shared<Seen>();
    Engine* e = &engine;
    const DWORD device = id;
    Application::Answer([seen, e, device](const Event& event) {
        if (event.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, event.value, 1);
        if (event.id != WMPAR_SORTER_EXCEPTION || (event.value & 0xFFFF) != 293)
            return;
        DWORD state = 0xFFFF;
        e->devfunc027(device, &state);
        seen->state.store(state);
        seen->held.wait();
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    const bool waiting = EngineLog::WaitFor("Feeding waiting for user idle");
    const DWORD whileHeld = State(id);
    seen->held.release();
    EXPECT_TRUE(waiting) << "the stop waits for the application to take the exception";
    EXPECT_EQ(8u, whileHeld);
    ASSERT_TRUE(RunEnds(1));
    EXPECT_EQ(8u, seen->state.load()) << "the device state read inside the exception message";
    EXPECT_EQ(std::vector<uint32_t>{293}, Exceptions(Application::Events()));

    // Refused until the track is freed; then the two documents left in the feeder come.
    EXPECT_EQ(300u, engine.devfunc034(id));
    ASSERT_EQ(0u, Entries().devfunc036(id, 1));
    const size_t completed = Count(Application::Events(), WMPAR_DOC_COMPLETED);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(2));
    EXPECT_TRUE(Application::WaitFor([&](auto& ev) { return Count(ev, WMPAR_DOC_COMPLETED) >= completed + 2; }));
    const std::vector<Event> events = Application::Events();
    EXPECT_EQ((std::vector<uint32_t>{293, 316}), Exceptions(events));
    EXPECT_EQ(completed + 2, Count(events, WMPAR_DOC_COMPLETED));
}

TEST_F(FeedingStop, ShutDownInsideAWaitingCallbackReturnsWithinItsBound) {
    Connect(SCRYONXSIM_MODEL_MSX_PLUS, "SXSHUT0001");
    ASSERT_EQ(0u, Entries().devfunc019(id, 1));
    OnLine();
    AddDocuments(3);
    struct Outcome {
        std::mutex lock;
        std::condition_variable done;
        bool returned = false;
        Result answer = 99;
    };
    auto outcome = std::make_shared<Outcome>();
    Engine* e = &engine;
    const DWORD device = id;
    Application::Answer([outcome, e, device](const Event& event) {
        if (event.id != WMPAR_SORTER_NEW_DOCUMENT || event.value != 1)
            return;
        const Result r = e->devfunc030(device);
        std::lock_guard<std::mutex> hold(outcome->lock);
        outcome->answer = r;
        outcome->returned = true;
        outcome->done.notify_all();
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    {
        std::unique_lock<std::mutex> hold(outcome->lock);
        ASSERT_TRUE(outcome->done.wait_for(hold, std::chrono::seconds(30), [&] { return outcome->returned; }));
        EXPECT_EQ(0u, outcome->answer);
    }
    EXPECT_EQ(0xFFFFu, State(id)) << "the device is gone";
}

} // namespace
} // namespace sxtest
