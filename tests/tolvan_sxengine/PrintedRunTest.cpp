// Printed, franked and endorsed runs through libSxEngine.so over the simulated Scryon X: the printer
// data of each document reaching the scanner in the feeding, the franking set-ups, and the AGP heater
// following the run. Rendering needs a display (the program runs again under a virtual X server of
// its own); without one those cases are skipped.

#include "ApplicationRun.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace sxtest {
namespace {

struct RunEntries {
    Result (*devfunc016)(DWORD, int);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
    Result (*devfunc041)(DWORD, DWORD, SKAPI_FONT*, char*, DWORD, char*, DWORD, DWORD);
    Result (*devfunc060)(DWORD, DWORD, char*, char*, DWORD);
    Result (*devfunc064)(DWORD, DWORD, DWORD);
    Result (*devfunc074)(DWORD, uint64_t, uint64_t);
};

RunEntries& Entries() {
    static RunEntries entries = [] {
        RunEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(devfunc016) BIND(devfunc037) BIND(devfunc041) BIND(devfunc060) BIND(devfunc064) BIND(devfunc074)
#undef BIND
        return e;
    }();
    return entries;
}

template <typename F> F SimEntry(const char* name) {
    return reinterpret_cast<F>(dlsym(tolvan::usbtest::TheSim().library, name));
}

// The display the program was started with; the engine fixture hides it from the other engine tests.
const std::string g_Display = [] {
    const char* display = std::getenv("DISPLAY");
    return std::string(display != nullptr ? display : "");
}();

bool DisplayNamed() { return !g_Display.empty(); }

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

struct Scanner {
    bool franking = false;
    bool reversible = false;
    bool cartridge = false; // a cartridge whose id gives the AGP heater
    bool calibrated = false;
    int model = SCRYONXSIM_MODEL_MSX_PLUS;
};

class PrintedRun : public ApplicationRun {
protected:
    void SetUp() override {
        ApplicationRun::SetUp();
        // Given back before the engine starts its threads, which start the toolkit on it.
        if (DisplayNamed())
            setenv("DISPLAY", g_Display.c_str(), 1);
    }

    void Connect(const char* name, const Scanner& s = Scanner()) {
        scanner = Attach(s.model, name);
        if (s.reversible) {
            const uint8_t flag = 1;
            ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, 18, &flag, 1));
        }
        if (s.franking) {
            const uint8_t franking[6] = {1, 50, 0, 0xFF, 0xFF, 7};
            ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, 72, franking, 6));
        }
        if (s.calibrated) {
            // The image calibration the scanner's E2PROM holds, so that images may be requested.
            const uint32_t bases[5] = {208, 288, 336, 384, 432};
            for (uint32_t r = 0; r < 5; ++r) {
                std::vector<uint8_t> bytes(33, uint8_t(20 + r));
                ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, bases[r], bytes.data(), 33));
            }
        }
        if (s.cartridge) {
            auto status = SimEntry<int (*)(uint32_t, const uint8_t*, uint32_t)>("ScryonXSim_SetPrinterStatus");
            ASSERT_NE(nullptr, status);
            const uint8_t bytes[4] = {0x12, 0x34, 0x05, 0x00};
            ASSERT_EQ(1, status(scanner, bytes, 4));
        }
        StartDevice(name);
    }
    void AddDocuments(int count) { AddDocumentsFrom(300, count); }
    // Waits until the run has ended, its documents are complete and its last exceptions, which come
    // on a thread of their own, have arrived.
    bool RunEnds(size_t documents, size_t exceptions = 0) {
        if (!WaitState(id, 5, std::chrono::seconds(60)))
            return false;
        return Application::WaitFor([&](auto& e) {
            return Count(e, WMPAR_DOC_COMPLETED) >= documents && Exceptions(e).size() >= exceptions;
        });
    }
    // The print data blocks the scanner received: the request-40 header of each that carries a print
    // width or length (the compensation tables share the request and carry neither).
    std::vector<std::vector<uint8_t>> PrintHeaders() {
        uint32_t count = 0;
        tolvan::usbtest::TheSim().GetDataBlockCount(scanner, &count);
        std::vector<std::vector<uint8_t>> headers;
        std::vector<uint8_t> data(300000);
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<uint8_t> header(64);
            uint32_t headerLength = 0, length = 0, doc = 0;
            tolvan::usbtest::TheSim().GetDataBlock(scanner, i, header.data(), &headerLength, data.data(),
                                                   uint32_t(data.size()), &length, &doc);
            header.resize(headerLength);
            bool printed = false;
            for (size_t b = 3; b < 15 && b < header.size(); ++b)
                printed = printed || header[b] != 0;
            if (printed)
                headers.push_back(header);
        }
        return headers;
    }
    // Control requests of one number, with their wValue and first data bytes.
    std::vector<ScryonXSimRequest> Control(uint8_t request) {
        std::vector<ScryonXSimRequest> found;
        for (const ScryonXSimRequest& r : Requests(scanner))
            if (r.kind == SCRYONXSIM_REQ_CONTROL && r.setup[1] == request)
                found.push_back(r);
        return found;
    }
    Result SendPrinterData(char* text, DWORD position) {
        return Entries().devfunc041(id, 0, nullptr, text, position, nullptr, 0, 0);
    }
};

// ---- Printer data in the run ----------------------------------------------------------------------

TEST_F(PrintedRun, EachDocumentsDataGivenInItsNewDocumentMessageReachesTheScannerAndTheHeaterFollowsTheRun) {
    if (!DisplayNamed())
        GTEST_SKIP() << "rendering needs a display";
    Connect("SXPRT00001", {false, false, true});
    SetParameters([](_DeviceParameters& p) { p.bPrintEnable = 1; });
    OnLine();
    AddDocuments(3);
    // Without the first document's data the run does not start.
    EXPECT_EQ(321u, engine.devfunc034(id));
    EXPECT_TRUE(EngineLog::Contains("PRINTER Sequence error (0x00000001,0)"));
    EXPECT_EQ(5u, State(id));

    char first[] = "FIRST";
    ASSERT_EQ(0u, SendPrinterData(first, 10));
    const DWORD device = id;
    std::vector<Result> answers;
    std::mutex answersMutex;
    Application::Answer([device, &answers, &answersMutex](const Event& e) {
        if (e.id == WMPAR_SORTER_NEW_DOCUMENT) {
            char text[] = "NEXT";
            const Result r = Entries().devfunc041(device, 0, nullptr, text, 20 + 10 * e.value, nullptr, 0, 0);
            std::lock_guard<std::mutex> lock(answersMutex);
            answers.push_back(r);
        }
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, e.value, 1);
    });
    tolvan::usbtest::TheSim().ClearRequests(scanner);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(3, 1));
    const std::vector<Event> events = Application::Events();
    EXPECT_EQ(std::vector<uint32_t>{316}, Exceptions(events)) << "no printer data went missing";
    {
        std::lock_guard<std::mutex> lock(answersMutex);
        EXPECT_EQ(std::vector<Result>(3, 0u), answers);
    }
    // The first document's data before the first feed, then the next document's after each feed.
    const auto headers = PrintHeaders();
    ASSERT_EQ(4u, headers.size());
    // Text positions 10, 30, 40 and 50: each block carries its own document's offset.
    for (size_t i = 0; i < headers.size(); ++i) {
        ASSERT_EQ(15u, headers[i].size()) << "no document id without Dotrix printing";
        EXPECT_EQ(0u, headers[i][2]) << "flag byte";
        EXPECT_GE(Le32(&headers[i][7]), Le32(&headers[i][11])) << "print length plus offset, block " << i;
        if (i > 0) {
            EXPECT_LT(Le32(&headers[i - 1][11]), Le32(&headers[i][11])) << "block " << i;
        }
    }
    EXPECT_TRUE(EngineLog::Contains("PRINTER ID 1 Data sent"));
    // The heater: on at the start of the printed run, off at its end.
    const auto warming = Control(73);
    ASSERT_EQ(2u, warming.size());
    EXPECT_EQ(1, warming[0].setup[2]);
    EXPECT_EQ(0, warming[1].setup[2]);

    // A second printed run whose first document's data was already taken is refused again.
    EXPECT_EQ(321u, engine.devfunc034(id));
}

TEST_F(PrintedRun, DataThatNeverComesStopsTheRunWith321) {
    if (!DisplayNamed())
        GTEST_SKIP() << "rendering needs a display";
    Connect("SXPRT00002");
    SetParameters([](_DeviceParameters& p) { p.bPrintEnable = 1; });
    OnLine();
    AddDocuments(3);
    char first[] = "FIRST";
    ASSERT_EQ(0u, SendPrinterData(first, 10));
    const DWORD device = id;
    Application::Answer([device](const Event& e) {
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, e.value, 1);
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(WaitState(id, 5, std::chrono::seconds(60)));
    ASSERT_TRUE(Application::WaitFor([](auto& e) {
        for (uint32_t code : Exceptions(e))
            if (code == 321)
                return true;
        return false;
    }));
    // The bridge reports document 1's successor missing, the feeding finds nothing to send; each
    // reports from its own thread, so either may come first.
    std::vector<uint32_t> words;
    for (const Event& e : Application::Events())
        if (e.id == WMPAR_SORTER_EXCEPTION && (e.value & 0xFFFF) == 321)
            words.push_back(e.value);
    std::sort(words.begin(), words.end());
    EXPECT_EQ((std::vector<uint32_t>{321, 1u << 16 | 321}), words);
    EXPECT_TRUE(EngineLog::Contains("PRINTER data not available. Enable 1"));
    EXPECT_EQ(1u, PrintHeaders().size()) << "only the first document's data reached the scanner";
    uint32_t fed = 0;
    tolvan::usbtest::TheSim().GetDocumentCount(scanner, &fed);
    EXPECT_EQ(1u, fed) << "the run stopped after the document whose successor had no data";
}

// The next document's printer data is due inside the new-document message above the model's speed
// threshold (250 on a Plus, 60 on the MSX), by the end of the set-item-output message at or below it.
struct SpeedCase {
    const char* name;
    int model;
    int dpm;
    bool dueInNewDocument;
};

class PrinterDataSpeed : public PrintedRun, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(PrinterDataSpeed, MissingDataIsReportedWhereTheModelsThresholdPutsIt) {
    if (!DisplayNamed())
        GTEST_SKIP() << "rendering needs a display";
    const SpeedCase c = GetParam();
    config.write("Software\\Tolvan\\ScryonApi\\SXEngine\\enablelog=y\n"); // the bridge's lines
    Scanner s;
    s.model = c.model;
    Connect("SXPRT00010", s);
    SetParameters([](_DeviceParameters& p) { p.bPrintEnable = 1; });
    ASSERT_EQ(0u, Entries().devfunc016(id, c.dpm));
    OnLine();
    AddDocuments(1);
    char first[] = "FIRST";
    ASSERT_EQ(0u, SendPrinterData(first, 10));
    const DWORD device = id;
    Application::Answer([device](const Event& e) {
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, e.value, 1);
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(1));
    ASSERT_TRUE(Application::WaitFor([](auto& e) {
        const std::vector<uint32_t> codes = Exceptions(e);
        return std::find(codes.begin(), codes.end(), 321u) != codes.end();
    }));
    EXPECT_EQ(c.dueInNewDocument, EngineLog::Contains("Missing PRINTER data on NEW ITEM (>60DPM) Enable 1"));
    EXPECT_EQ(!c.dueInNewDocument, EngineLog::Contains("Missing PRINTER data on SET ITEM OUTPUT (<=60DPM) Enable 1"));
}

INSTANTIATE_TEST_SUITE_P(
    Models, PrinterDataSpeed,
    ::testing::Values(SpeedCase{"Plus74", SCRYONXSIM_MODEL_MSX_PLUS, 74, false},
                      SpeedCase{"Plus75", SCRYONXSIM_MODEL_MSX_PLUS, 75, false},
                      SpeedCase{"Plus249", SCRYONXSIM_MODEL_MSX_PLUS, 249, false},
                      SpeedCase{"Plus251", SCRYONXSIM_MODEL_MSX_PLUS, 251, true},
                      SpeedCase{"Msx74", SCRYONXSIM_MODEL_MSX, 74, true},
                      SpeedCase{"Msx75", SCRYONXSIM_MODEL_MSX, 75, true},
                      SpeedCase{"Msx249", SCRYONXSIM_MODEL_MSX, 249, true},
                      SpeedCase{"Msx251", SCRYONXSIM_MODEL_MSX, 251, true}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST_F(PrintedRun, PrinterDataOutsideTheDocumentsMessagesIsRefusedDuringTheRun) {
    if (!DisplayNamed())
        GTEST_SKIP() << "rendering needs a display";
    Connect("SXPRT00003");
    SetParameters([](_DeviceParameters& p) { p.bPrintEnable = 1; });
    OnLine();
    AddDocuments(2);
    char first[] = "FIRST";
    ASSERT_EQ(0u, SendPrinterData(first, 10));
    const DWORD device = id;
    std::atomic<Result> outside{0};
    // Inside DOCUMENT_INSIDE_POCKET the bridge delivers another event: the call is refused.
    Application::Answer([device, &outside](const Event& e) {
        char text[] = "NEXT";
        if (e.id == WMPAR_SORTER_NEW_DOCUMENT)
            Entries().devfunc041(device, 0, nullptr, text, 30, nullptr, 0, 0);
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, e.value, 1);
        if (e.id == WMPAR_SORTER_DOCUMENT_INSIDE_POCKET && e.value == 1)
            outside = Entries().devfunc041(device, 0, nullptr, text, 30, nullptr, 0, 0);
    });
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(2));
    EXPECT_NE(0u, outside.load());
    EXPECT_TRUE(EngineLog::Contains("PRT Invalid Bridge Event ("));
}

// ---- Franking ---------------------------------------------------------------------------------------

// The 13-byte franking blocks of request 26, in order.
std::vector<std::vector<uint8_t>> FrankingBlocks(const std::vector<ScryonXSimRequest>& requests) {
    std::vector<std::vector<uint8_t>> blocks;
    for (const ScryonXSimRequest& r : requests)
        if (r.kind == SCRYONXSIM_REQ_CONTROL && r.setup[1] == 26 && r.dataLength >= 13)
            blocks.emplace_back(r.data, r.data + 13);
    return blocks;
}

TEST_F(PrintedRun, FrankingForTheWholeRunGoesOutOnceAtItsStart) {
    Connect("SXPRT00004", {true, false, false});
    ASSERT_EQ(0u, Entries().devfunc074(id, 1, 0));
    OnLine();
    ASSERT_EQ(0u, Entries().devfunc064(id, 1, 40 | 3u << 16));
    AddDocuments(2);
    const DWORD device = id;
    Application::Answer([device](const Event& e) {
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            Entries().devfunc037(device, e.value, 1);
    });
    tolvan::usbtest::TheSim().ClearRequests(scanner);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(2));
    const auto blocks = FrankingBlocks(Requests(scanner));
    ASSERT_EQ(1u, blocks.size());
    // Parameters 1 and 2, aligned, position, distance 1 (50) x rotations, rotations, distance 2, document 0.
    const std::vector<uint8_t> expected = {0, 8, 1, 40, 0, 150, 0, 3, 7, 0, 0, 0, 0};
    EXPECT_EQ(expected, blocks[0]);
}

TEST_F(PrintedRun, FrankingPerDocumentFollowsEachDocumentsSetItemOutput) {
    Connect("SXPRT00005", {true, true, false});
    ASSERT_EQ(0u, Entries().devfunc074(id, 1, 1));
    OnLine();
    AddDocuments(3);
    const DWORD device = id;
    std::atomic<Result> inNewDocument{0};
    // Document 1 is franked at position 30 with two rotations; for document 2 the application calls
    // inside the new-document message, which is refused and queues the document without a franking;
    // document 3 gets nothing from the application.
    Application::Answer([device, &inNewDocument](const Event& e) {
        if (e.id == WMPAR_SORTER_NEW_DOCUMENT && e.value == 2)
            inNewDocument = Entries().devfunc064(device, 0, 30 | 2u << 16);
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT) {
            if (e.value == 1)
                Entries().devfunc064(device, 0, 30 | 2u << 16);
            Entries().devfunc037(device, e.value, 1);
        }
    });
    tolvan::usbtest::TheSim().ClearRequests(scanner);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(RunEnds(3, 1));
    EXPECT_NE(0u, inNewDocument.load());
    EXPECT_TRUE(EngineLog::Contains("SetFranking invalid Bridge Event (2)"));
    const auto blocks = FrankingBlocks(Requests(scanner));
    ASSERT_EQ(3u, blocks.size()) << "no run set-up in the per-document mode";
    const std::vector<uint8_t> first = {0, 8, 0, 30, 0, 100, 0, 2, 7, 1, 0, 0, 0};
    const std::vector<uint8_t> second = {0, 8, 0, 0, 0, 0, 0, 0, 7, 2, 0, 0, 0};
    const std::vector<uint8_t> third = {0, 8, 0, 10, 0, 0, 0, 0, 7, 3, 0, 0, 0};
    EXPECT_EQ(first, blocks[0]);
    EXPECT_EQ(second, blocks[1]) << "queued without a franking request";
    EXPECT_EQ(third, blocks[2]) << "the default franking";
    EXPECT_EQ(2, FedDocument(0).pocket) << "a franking with rotations goes to pocket 2";
    EXPECT_EQ(1, FedDocument(1).pocket);
    EXPECT_EQ(1, FedDocument(2).pocket);
    EXPECT_TRUE(EngineLog::Contains("FRANKING ID 1 Data sent (30, 2, 0, 2)"));
    EXPECT_EQ(std::vector<uint32_t>{316}, Exceptions(Application::Events()));
}

// A per-document franking asked for while no document's message is being delivered is refused and
// belongs to no document: it does not take the place of the next document's franking.
TEST_F(PrintedRun, FrankingAskedForOutsideEveryMessageBelongsToNoDocument) {
    Connect("SXPRT00006", {true, true, false});
    ASSERT_EQ(0u, Entries().devfunc074(id, 1, 1));
    SetParameters([](_DeviceParameters& p) { p.nFeedingMode = 1; });
    OnLine();
    const DWORD device = id;
    Application::Answer([device](const Event& e) {
        if (e.id == WMPAR_SORTER_SET_ITEM_OUTPUT) {
            Entries().devfunc064(device, 0, 30 | 2u << 16);
            Entries().devfunc037(device, e.value, 1);
        }
    });
    tolvan::usbtest::TheSim().ClearRequests(scanner);
    ASSERT_EQ(0u, engine.devfunc034(id));
    ASSERT_TRUE(EngineLog::WaitFor("<FEED_STATE_WAIT_FEEDER> )"));
    EXPECT_NE(0u, Entries().devfunc064(id, 0, 30 | 2u << 16)) << "no document is being delivered";
    EXPECT_TRUE(EngineLog::Contains("SetFranking invalid Bridge Event ("));
    AddDocuments(1);
    ASSERT_TRUE(Application::WaitFor([](auto& e) { return Count(e, WMPAR_DOC_COMPLETED) >= 1; }));
    ASSERT_EQ(0u, engine.devfunc035(id));
    ASSERT_TRUE(WaitState(id, 5, std::chrono::seconds(30)));
    EXPECT_TRUE(Exceptions(Application::Events()).empty());
    EXPECT_FALSE(EngineLog::Contains("OVERLOAD : FRANKING"));
    const auto blocks = FrankingBlocks(Requests(scanner));
    ASSERT_EQ(1u, blocks.size());
    const std::vector<uint8_t> franked = {0, 8, 0, 30, 0, 100, 0, 2, 7, 1, 0, 0, 0};
    EXPECT_EQ(franked, blocks[0]);
    EXPECT_EQ(2, FedDocument(0).pocket);
}

} // namespace
} // namespace sxtest
