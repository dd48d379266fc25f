// The stand-in scanner driver over the real transport on the simulated MR-T4, reached through a
// plain bridge that forwards command blocks as the plug-in core's does.

#include "UsbTestSupport.h"

#include "MRT4SimCommands.h"
#include "MsdDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <thread>

namespace {

class Bridge final : public IMrlSti {
public:
    explicit Bridge(IMrlUSBLinux2* usb) : m_usb(usb) {}
    long InitSTI(char*) override { return 0; }
    long UninitSTI() override { return 0; }
    long Lock(unsigned long) override { return 0; }
    long Unlock() override { return 0; }
    long SendCustom(void*, int, int, void*, int) override { return 0; }
    long ExecWrite(void* cdb, void* data, unsigned long length) override {
        char* block = static_cast<char*>(cdb);
        return m_usb->exec_write(block, cdb_size(uint8_t(block[0])), static_cast<char*>(data), long(length));
    }
    long ExecRead(void* cdb, void* data, unsigned long length) override {
        char* block = static_cast<char*>(cdb);
        return m_usb->exec_read(block, cdb_size(uint8_t(block[0])), static_cast<char*>(data), long(length));
    }
    long ExecNone(void* cdb, unsigned int cdbLength) override {
        return m_usb->exec_none(static_cast<char*>(cdb), cdbLength);
    }
    long GetSenseData(unsigned char*, unsigned long) override { return 0; }

private:
    IMrlUSBLinux2* m_usb;
};

struct Driver {
    void* handle = nullptr;
    MsdInit_fn init;
    MsdProbeEx_fn probe;
    MsdTerminate_fn terminate;
    MsdUninit_fn uninit;
    MsdParGetA_fn get;
    MsdParSetA_fn set;
    MsdStartScanA_fn start;
    MsdReadPage_fn read;
    MsdReleaseImage_fn releaseImage;
    MsdFlashScannedImage_fn flash;
    MsdStopScan_fn stop;
};

class StandIn : public ::testing::Test {
protected:
    MrlUsbLibrary& lib = MrlUsbLibrary::Get();
    Driver d;
    IMrlUSBLinux2* usb = nullptr;
    Bridge* bridge = nullptr;

    void SetUp() override {
        const std::string path = (std::filesystem::path(lib.driversDir) / "MsdCore.so").string();
        d.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(d.handle, nullptr) << dlerror();
        auto bind = [&](const char* name) { return dlsym(d.handle, name); };
        d.init = reinterpret_cast<MsdInit_fn>(bind("MsdInit"));
        d.probe = reinterpret_cast<MsdProbeEx_fn>(bind("MsdProbeEx"));
        d.terminate = reinterpret_cast<MsdTerminate_fn>(bind("MsdTerminate"));
        d.uninit = reinterpret_cast<MsdUninit_fn>(bind("MsdUninit"));
        d.get = reinterpret_cast<MsdParGetA_fn>(bind("MsdParGetA"));
        d.set = reinterpret_cast<MsdParSetA_fn>(bind("MsdParSetA"));
        d.start = reinterpret_cast<MsdStartScanA_fn>(bind("MsdStartScanA"));
        d.read = reinterpret_cast<MsdReadPage_fn>(bind("MsdReadPage"));
        d.releaseImage = reinterpret_cast<MsdReleaseImage_fn>(bind("MsdReleaseImage"));
        d.flash = reinterpret_cast<MsdFlashScannedImage_fn>(bind("MsdFlashScannedImage"));
        d.stop = reinterpret_cast<MsdStopScan_fn>(bind("MsdStopScan"));
        MRT4SimConfig config{};
        lib.defaultConfig(&config);
        lib.attach(&config);
        ASSERT_EQ(lib.create2(&usb), 0);
        ASSERT_EQ(usb->init(const_cast<char*>("MR-T4")), 0);
        bridge = new Bridge(usb);
        ASSERT_EQ(d.init(nullptr), 0);
    }
    void TearDown() override {
        d.terminate();
        d.uninit();
        delete bridge;
        if (usb != nullptr)
            usb->Release();
        // Each test starts from a freshly loaded driver, with its settings at their defaults.
        if (d.handle != nullptr)
            dlclose(d.handle);
    }
    long Probe() {
        tagPROBE_INFORMATION info{sizeof(tagPROBE_INFORMATION), "MR-T4", bridge, 0, 0};
        return d.probe(&info);
    }
    void Documents(int count, int faultAt = 0, int fault = 0) { ASSERT_TRUE(lib.AddDocuments(count, faultAt, fault)); }
    // Reads the batch: the pages' records and the driver's end code.
    long ReadAll(std::vector<tagMRLIMAGEINFO>* pages, std::vector<std::string>* micr = nullptr) {
        for (;;) {
            tagMRLIMAGEINFO record{};
            record.dwSize = sizeof record;
            const long code = d.read(&record);
            if (code != 0)
                return code;
            pages->push_back(record);
            if (micr != nullptr) {
                char text[1024] = {};
                EXPECT_EQ(d.get(133, text), 0);
                micr->push_back(text);
            }
            EXPECT_EQ(d.releaseImage(&record), 0);
        }
    }
};

TEST_F(StandIn, ProbesTheScannerThroughTheBridgeAndAnswersItsTexts) {
    lib.clearLog();
    EXPECT_EQ(Probe(), 0);
    const auto requests = lib.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].head[12], MRT4_OP_TEST_UNIT_READY);
    char text[64] = {};
    EXPECT_EQ(d.get(324, text), 0);
    EXPECT_STREQ(text, "1.00");
    EXPECT_EQ(d.get(290, text), 0);
    EXPECT_STRNE(text, "");
    long status = -1;
    EXPECT_EQ(d.get(179, &status), 0);
    EXPECT_EQ(status, 0);
    tagPROBE_INFORMATION wrong{32, "MR-T4", bridge, 0, 0};
    EXPECT_EQ(d.probe(&wrong), 5);
}

TEST_F(StandIn, AScannerThatCannotBeReachedAnswersCommunicationFailure) {
    lib.detach();
    EXPECT_EQ(Probe(), 36);
}

TEST_F(StandIn, SimplexAndDuplexBatchesHandOutEverySideThenNoPage) {
    struct Case {
        long duplex, bits, samples;
        int documents;
    } cases[] = {{0, 1, 1, 3}, {1, 8, 1, 2}, {1, 8, 3, 1}};
    ASSERT_EQ(Probe(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duplex * 100 + c.bits * 10 + c.samples);
        Documents(c.documents);
        d.set(3, c.duplex);
        d.set(20, c.bits);
        d.set(169, c.samples);
        d.set(131, 1);
        ASSERT_EQ(d.start(nullptr, nullptr, nullptr), 0);
        std::vector<tagMRLIMAGEINFO> pages;
        std::vector<std::string> micr;
        EXPECT_EQ(ReadAll(&pages, &micr), 1);
        ASSERT_EQ(pages.size(), size_t(c.documents * (c.duplex ? 2 : 1)));
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].lBps, c.bits);
            EXPECT_EQ(pages[i].lSpp, c.samples);
            EXPECT_EQ(pages[i].lXResolution, 200);
            EXPECT_EQ(pages[i].lWidth, 1200) << "a 6-inch check at 200 dpi";
            EXPECT_EQ(pages[i].lSync, (pages[i].lWidth * c.bits * c.samples + 7) / 8);
            const int document = int(i / (c.duplex ? 2 : 1)) + 1;
            char expected[96];
            std::snprintf(expected, sizeof expected, "<%09d<1234567890%02d:", 100000000 + document, document);
            EXPECT_EQ(micr[i], expected);
        }
        EXPECT_EQ(d.flash(), 0);
        EXPECT_EQ(lib.hopperCount(), 0);
    }
    EXPECT_EQ(lib.pocketCount(), 3 + 2 + 1);
}

TEST_F(StandIn, TheFrontCarriesTheCodeLineInItsClearBand) {
    ASSERT_EQ(Probe(), 0);
    Documents(1);
    d.set(3, 1);
    d.set(20, 8);
    ASSERT_EQ(d.start(nullptr, nullptr, nullptr), 0);
    for (int side = 0; side < 2; ++side) {
        tagMRLIMAGEINFO record{};
        record.dwSize = sizeof record;
        ASSERT_EQ(d.read(&record), 0);
        long dark = 0, darkAbove = 0;
        const long band = long(0.625 * 200); // the clear band: the bottom 5/8 inch
        for (long y = 0; y < record.lHeight; ++y)
            for (long x = 0; x < record.lWidth; ++x)
                if (record.lpImage[y * record.lSync + x] < 128)
                    (y >= record.lHeight - band ? dark : darkAbove)++;
        if (side == 0) {
            EXPECT_GT(dark, 1000);
        } else {
            EXPECT_EQ(dark, 0);
        }
        EXPECT_EQ(darkAbove, 0);
        long sideRead = -1;
        d.get(353, &sideRead);
        EXPECT_EQ(sideRead, side);
        d.releaseImage(&record);
    }
}

TEST_F(StandIn, PaperFaultsEndTheBatchWithTheirCodes) {
    struct Case {
        int fault;
        long code;
    } cases[] = {{MRT4SIM_FAULT_JAM, 7}, {MRT4SIM_FAULT_DOUBLE_FEED, 20}};
    ASSERT_EQ(Probe(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Documents(5, 3, c.fault);
        ASSERT_EQ(d.start(nullptr, nullptr, nullptr), 0);
        std::vector<tagMRLIMAGEINFO> pages;
        EXPECT_EQ(ReadAll(&pages), c.code);
        EXPECT_EQ(pages.size(), 2u);
        long status = 0;
        d.get(179, &status);
        EXPECT_EQ(status, c.code);
        d.flash();
        ASSERT_EQ(d.start(nullptr, nullptr, nullptr), 0) << "feeding resumes";
        pages.clear();
        EXPECT_EQ(ReadAll(&pages), 1);
        EXPECT_EQ(pages.size(), 2u);
        d.flash();
    }
    const struct {
        int kind;
        long code;
    } conditions[] = {{MRT4SIM_FAULT_COVER_OPEN, 8}, {MRT4SIM_FAULT_NO_CARTRIDGE, 30}};
    for (const auto& c : conditions) {
        Documents(1);
        MRT4SimFault fault{c.kind, 0, MRT4_OP_FEED, 0, 1, 0};
        lib.addFault(&fault);
        ASSERT_EQ(d.start(nullptr, nullptr, nullptr), 0);
        std::vector<tagMRLIMAGEINFO> pages;
        EXPECT_EQ(ReadAll(&pages), c.code);
        d.flash();
        lib.attach(nullptr);
        ASSERT_EQ(usb->init(const_cast<char*>("MR-T4")), 0);
        ASSERT_EQ(Probe(), 0);
    }
}

TEST_F(StandIn, ALostScannerEndsTheBatchWithCommunicationFailure) {
    ASSERT_EQ(Probe(), 0);
    Documents(10);
    ASSERT_EQ(d.start(nullptr, nullptr, nullptr), 0);
    std::vector<tagMRLIMAGEINFO> pages;
    for (int i = 0; i < 6; ++i) {
        tagMRLIMAGEINFO record{};
        record.dwSize = sizeof record;
        ASSERT_EQ(d.read(&record), 0);
        d.releaseImage(&record);
    }
    lib.detach();
    EXPECT_EQ(ReadAll(&pages), 36);
    EXPECT_EQ(lib.pocketCount(), 5) << "pocketed documents are kept";
}

TEST_F(StandIn, PaperCheckAndStopFromAnotherThread) {
    ASSERT_EQ(Probe(), 0);
    EXPECT_EQ(d.get(198, nullptr), 6);
    Documents(40);
    EXPECT_EQ(d.get(198, nullptr), 0);
    ASSERT_EQ(d.start(nullptr, nullptr, nullptr), 0);
    std::atomic<int> read{0};
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        // Parameter calls while pages are read, then the stop once three have been.
        while (read < 3) {
            long duplex = -1;
            EXPECT_EQ(d.get(3, &duplex), 0);
            EXPECT_EQ(d.get(198, nullptr), 0);
        }
        d.stop();
        stopped = true;
    });
    long code = 0;
    for (;;) {
        tagMRLIMAGEINFO record{};
        record.dwSize = sizeof record;
        code = d.read(&record);
        if (code != 0)
            break;
        if (++read == 3)
            while (!stopped)
                std::this_thread::yield();
        d.releaseImage(&record);
    }
    stopper.join();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(read.load(), 3);
    d.flash();
}

TEST_F(StandIn, MaximumDocumentsEndsTheBatch) {
    ASSERT_EQ(Probe(), 0);
    Documents(8);
    d.set(172, 5);
    ASSERT_EQ(d.start(nullptr, nullptr, nullptr), 0);
    std::vector<tagMRLIMAGEINFO> pages;
    EXPECT_EQ(ReadAll(&pages), 1);
    EXPECT_EQ(pages.size(), 5u);
    EXPECT_EQ(lib.hopperCount(), 3);
    d.flash();
    d.set(172, 0);
}

TEST_F(StandIn, AnEmptyHopperEndsTheBatchAtOnce) {
    ASSERT_EQ(Probe(), 0);
    ASSERT_EQ(d.start(nullptr, nullptr, nullptr), 0);
    std::vector<tagMRLIMAGEINFO> pages;
    EXPECT_EQ(ReadAll(&pages), 1);
    EXPECT_TRUE(pages.empty());
    tagMRLIMAGEINFO wrong{};
    wrong.dwSize = 100;
    EXPECT_EQ(d.read(&wrong), 5);
}

} // namespace
