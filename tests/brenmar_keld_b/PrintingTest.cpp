// Endorsement printing over a simulated RE240: bitmaps from files and memory reach the scanner's
// print data, batch texts with their counter, limit, recovery table and modes.

#include "BmpFiles.h"
#include "FifoReleaser.h"
#include "KeldSimFixture.h"

#include "BatchPrinting.h"
#include "StatusPolling.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace keldb;

namespace {

void WriteFile(const char* name, const std::vector<uint8_t>& data) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

class Printing : public KeldSimTest {
protected:
    // The print data the scanner received when the next document was armed.
    std::vector<uint8_t> PrintDataOfNextItem(uint32_t device) {
        uint32_t before = 0, length = 0;
        brmtest::Sim().GetPrintData(device, nullptr, 0, &before);
        AddDocument(device);
        EXPECT_NE(LQ2EnableScan(brm::dwDeviceID), 0);
        PollUntil([&] { return brmtest::Sim().GetPrintData(device, nullptr, 0, &length) == 1 && length > before; });
        // The simulator keeps everything received: this item's data is what came after `before`.
        for (uint32_t last = 0; last != length;) {
            last = length;
            brm::SleepMs(20);
            brmtest::Sim().GetPrintData(device, nullptr, 0, &length);
        }
        std::vector<uint8_t> data(length);
        brmtest::Sim().GetPrintData(device, data.data(), length, &length);
        LQ2DisableScan(brm::dwDeviceID);
        return std::vector<uint8_t>(data.begin() + before, data.end());
    }
    static bool AnyInk(const std::vector<uint8_t>& data) {
        for (uint8_t byte : data)
            if (byte != 0)
                return true;
        return false;
    }
};

auto Stripes = [](int r, int c) { return (c / 4 + r) % 5 == 0; };

// The third character of the serial is the RE240's ink-jet printer kind: this one is kind 3; the
// other has none, so texts go out as 16-row small-font bitmaps that the simulated 12-dot head prints.
constexpr const char* kPrinterKind3 = "RE3A100000123456";
constexpr const char* kNoPrinterKind = "120456";

TEST_F(Printing, ABitmapFromAFileOrFromMemoryReachesThePrintData) {
    const uint32_t device = OpenScanner();
    const std::vector<uint8_t> file = OneBitBmp(120, 12, false, Stripes);
    WriteFile("endorse.bmp", file);
    EXPECT_EQ(brm::funcLQ200SendPrtBmpFile("endorse.bmp", 100, 0), 1);
    const std::vector<uint8_t> fromFile = PrintDataOfNextItem(device);
    ASSERT_FALSE(fromFile.empty());
    EXPECT_TRUE(AnyInk(fromFile));
    // The same dots through a 12-byte header and through memory, with and without a capacity.
    WriteFile("core.bmp", OneBitBmp(120, 12, true, Stripes));
    EXPECT_EQ(brm::funcLQ200SendPrtBmpFile("core.bmp", 100, 0), 1);
    EXPECT_EQ(PrintDataOfNextItem(device), fromFile);
    const std::string memory = "MD:" + std::to_string(uintptr_t(file.data()));
    EXPECT_EQ(brm::funcLQ200SendPrtBmpFile(memory.c_str(), 100, 0), 1);
    EXPECT_EQ(PrintDataOfNextItem(device), fromFile);
    const std::string sized = memory + ":" + std::to_string(file.size());
    EXPECT_EQ(brm::funcLQ200SendPrtBmpFile(sized.c_str(), 100, 0), 1);
    EXPECT_EQ(PrintDataOfNextItem(device), fromFile);
    // A name with a blank opens the part before it, unless names are taken whole.
    EXPECT_EQ(brm::KELDGetParam(104), 1);
    EXPECT_EQ(brm::funcLQ200SendPrtBmpFile("endorse.bmp and more", 100, 0), -120);
    brm::FindConfigRow(104)->value = 0;
    EXPECT_EQ(brm::funcLQ200SendPrtBmpFile("endorse.bmp and more", 100, 0), 1);
    // Clearing leaves nothing to print; single printing ends batch printing.
    brm::iBatchPrintSet = 1;
    EXPECT_EQ(brm::funcLQ200SendPrtBmpFile(nullptr, 0, 0), 0);
    EXPECT_EQ(brm::iBatchPrintSet, 0);
    EXPECT_FALSE(AnyInk(PrintDataOfNextItem(device)));
}

// A bitmap named by a pipe or a device: refused as a missing file, within a second, with a line
// naming it.
TEST_F(Printing, ABitmapFileThatIsNoRegularFileIsRefused) {
    OpenScanner();
    ASSERT_EQ(::mkfifo("pipe.bmp", 0600), 0);
    std::filesystem::create_symlink("/dev/zero", "device.bmp");
    for (const char* name : {"pipe.bmp", "device.bmp"}) {
        int result = 0;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(name, [&] {
            result = brm::funcLQ200SendPrtBmpFile(name, 0, 0);
        })) << name;
        EXPECT_EQ(result, -120) << name;
        EXPECT_TRUE(Traced(std::string("ERROR: file ") + name + " refused: not a regular file")) << name;
    }
}

TEST_F(Printing, BadBitmapsAreRefused) {
    OpenScanner(LQSCANNERSIM_BOARD_RE240, kPrinterKind3);
    WriteFile("empty.bmp", {});
    std::vector<uint8_t> eight = OneBitBmp(16, 8, false, Stripes);
    Put(eight, 28, 8, 2);
    WriteFile("eight.bmp", eight);
    std::vector<uint8_t> shortRows = OneBitBmp(16, 8, false, Stripes);
    shortRows.resize(shortRows.size() - 4);
    WriteFile("short.bmp", shortRows);
    std::vector<uint8_t> text(200, 'A');
    WriteFile("text.bmp", text);
    struct Case {
        const char* name;
        int expected;
    };
    const std::string badMemory = "MD:" + std::to_string(uintptr_t(text.data())) + ":200";
    const Case cases[] = {{"missing.bmp", -120}, {"empty.bmp", -107}, {"eight.bmp", -120}, {"short.bmp", -120},
                          {"text.bmp", -120},    {badMemory.c_str(), -120}, {"MD:0", -120}};
    for (const Case& c : cases)
        EXPECT_EQ(brm::funcLQ200SendPrtBmpFile(c.name, 0, 0), c.expected) << c.name;
    // An ink-jet printer kind (3 from the serial) takes no single bitmap above 16 rows:
    // nothing is sent and it is an error. Without a printer kind it is sent.
    WriteFile("tall.bmp", OneBitBmp(16, 17, false, Stripes));
    EXPECT_EQ(brm::iPrinterType, 3);
    EXPECT_LT(brm::funcLQ200SendPrtBmpFile("tall.bmp", 0, 0), 0);
    CloseScanner();
    brmtest::Sim().Reset();
    OpenScanner(LQSCANNERSIM_BOARD_RE240, kNoPrinterKind);
    EXPECT_EQ(brm::funcLQ200SendPrtBmpFile("tall.bmp", 0, 0), 1);
}

TEST_F(Printing, ATextIsRenderedAndPrinted) {
    const uint32_t device = OpenScanner(LQSCANNERSIM_BOARD_RE240, kNoPrinterKind);
    EXPECT_EQ(brm::iPrinterType, 0);
    EXPECT_EQ(brm::funcLQ200SendPrtBmpString("PAID 2026", 50, 0), 1);
    EXPECT_TRUE(AnyInk(PrintDataOfNextItem(device)));
    EXPECT_EQ(brm::funcLQ200SendPrtBmpString("", 50, 0), 0);
    EXPECT_EQ(brm::funcLQ200SendPrtBmpString(nullptr, 50, 0), 0);
    // Clearing without a scanner still answers 0.
    LQ2CloseConnection(brm::dwDeviceID);
    EXPECT_EQ(brm::funcLQ200SendPrtBmpString(nullptr, 50, 0), 0);
    brm::dwDeviceID = 0;
}

TEST_F(Printing, ArmingPreparesTheFirstCounterValue) {
    const uint32_t device = OpenScanner(LQSCANNERSIM_BOARD_RE240, kNoPrinterKind);
    EXPECT_EQ(brm::BRMBatchPrintString("No %06d", 10, 0, 41, 1), 1);
    EXPECT_EQ(brm::iBatchPrintSet, 1);
    EXPECT_EQ(brm::dwBatchStartPosition, 210);
    EXPECT_EQ(brm::BRMBatchPrintNextCounter(), 41);
    EXPECT_EQ(brm::iBatchCounter, 42);
    EXPECT_TRUE(Traced("BatchPrintStringEx bDocID   0 (No 000041) 1"));
    EXPECT_TRUE(AnyInk(PrintDataOfNextItem(device)));
    EXPECT_EQ(brm::BatchPrintString(1), 1);
    EXPECT_TRUE(Traced("(No 000042)"));
    // A client's text is never read as a format of its own.
    EXPECT_EQ(brm::BRMBatchPrintString("%s%n %d 50%%s", 10, 0, 7, 1), 1);
    EXPECT_TRUE(Traced("(%s%n 7 50%s)"));
    // Stopping clears the line and keeps the counter.
    EXPECT_EQ(brm::BRMBatchPrintString(nullptr, 10, 0, 99, 1), 0);
    EXPECT_EQ(brm::iBatchPrintSet, 0);
    EXPECT_EQ(brm::iBatchCounter, 99);
}

TEST_F(Printing, ThePW7200ArmsWithoutPreparingAnItem) {
    OpenScanner();
    Identified(7200);
    EXPECT_EQ(brm::BRMBatchPrintString("%d", 10, 0, 1, 1), 0);
    EXPECT_EQ(brm::iBatchPrintSet, 1);
    EXPECT_EQ(brm::dwBatchStartPosition, 10);
    EXPECT_EQ(brm::iBatchCounter, 1);
    EXPECT_EQ(brm::BRMBatchPrintNextCounter(), -1);
}

TEST_F(Printing, FontModeStepsTheCounterAndWarnsOncePerArming) {
    struct Case {
        const char* serial;
        int height; // a printer kind raises texts below 25 rows to 40
    };
    for (const Case c : {Case{kNoPrinterKind, 10}, Case{"123456", 40}}) {
        SCOPED_TRACE(c.serial);
        CloseScanner();
        brmtest::Sim().Reset();
        OpenScanner(LQSCANNERSIM_BOARD_RE240, c.serial);
        auto warnings = [] {
            int n = 0;
            for (const std::string& text : Texts())
                n += text.find("Warning: font-mode batch printing prints nothing") != std::string::npos ? 1 : 0;
            return n;
        };
        EXPECT_EQ(brm::BRMBatchPrintBMP("%d", 0, 0, 5, 2, 10, 1, 2, 1, 0, "Courier"), 0);
        EXPECT_EQ(brm::iBatchPrintSet, 2);
        EXPECT_STREQ(brm::pcBatchFont, "Courier");
        EXPECT_EQ(brm::iBatchTextHeight, c.height);
        EXPECT_EQ(brm::BRMBatchPrintBMP("%d", 0, 0, 5, 2, 30, 1, 2, 1, 0, "Courier"), 0);
        EXPECT_EQ(brm::iBatchTextHeight, 30);
        EXPECT_EQ(brm::BatchPrintString(1), 0);
        EXPECT_EQ(brm::iBatchCounter, 9);
        EXPECT_EQ(warnings(), 2);
        EXPECT_EQ(brm::BatchPrintString(1), 0);
        EXPECT_EQ(warnings(), 2);
        // Without a font name it is text mode.
        EXPECT_EQ(brm::BRMBatchPrintBMP("%d", 0, 0, 5, 2, 10, 1, 2, 1, 0, ""), 1);
        EXPECT_EQ(brm::iBatchPrintSet, 1);
        Texts().clear();
    }
}

TEST_F(Printing, ADeviceThatIsNotReadyStoresTheCounterAndSendsNothing) {
    Identified(240); // no connection
    EXPECT_LT(brm::BRMBatchPrintString("%d", 10, 7, 3, 4), 0);
    EXPECT_EQ(brm::iBatchCounter, 3);
    EXPECT_EQ(brm::iBatchIncrement, 4);
    EXPECT_EQ(brm::dwBatchMode, 7);
    EXPECT_EQ(brm::iBatchPrintSet, 0);
}

using BatchCounter = KeldTest;

TEST_F(BatchCounter, StepsLimitsAndResets) {
    struct Case {
        int counter, increment, limit, reset, direction;
        int printed, after;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 1, 1, 2},     // no limit
        {4, 1, 5, 1, 1, 4, 1},     // reaching the limit resets, so 5 is never printed
        {2, -1, 1, 10, 1, 2, 10},  // a negative increment counts down to the limit
        {5, 2, 6, 0, -1, 5, 3},    // back one step, the limit not applied
        {5, 2, 6, 0, 0, 5, 5},     // other directions do not step
    };
    for (const Case& c : cases) {
        ResetKeldBlock();
        brm::iBatchCounter = c.counter;
        brm::iBatchIncrement = c.increment;
        if (c.limit != c.reset)
            brm::BRMBatchPrintLimit(c.limit, c.reset);
        EXPECT_EQ(brm::BatchPrintStringEx(c.direction, 0), 0); // batch printing is off: nothing sent
        EXPECT_EQ(brm::BRMBatchPrintNextCounter(), c.printed);
        EXPECT_EQ(brm::iBatchCounter, c.after) << c.counter << " " << c.increment;
    }
    // Equal values switch the limit off and keep the stored values.
    brm::BRMBatchPrintLimit(5, 1);
    brm::BRMBatchPrintLimit(3, 3);
    EXPECT_EQ(brm::iBatchPrintLimitSet, 0);
    EXPECT_EQ(brm::iBatchPrintLimit, 5);
    EXPECT_EQ(brm::iBatchPrintReset, 1);
}

TEST_F(BatchCounter, Adjustments) {
    brm::iBatchIncrement = 3;
    struct Case {
        unsigned kind;
        int value, after;
    };
    const Case cases[] = {{1, 10, 10}, {2, 5, 15}, {3, 2, 13}, {4, 99, 16}, {5, 99, 13},
                          {0, 7, 13},  {6, 7, 13}, {7, 7, 13}, {0xFFFFFFFFu, 1, 13}};
    for (const Case& c : cases)
        EXPECT_EQ(brm::BRMAdjustBatchCounter(c.kind, c.value), c.after) << c.kind;
}

TEST_F(BatchCounter, TheRecoveryTablePutsTheCounterBack) {
    brm::iBatchIncrement = 1;
    brm::iBatchCounter = 20;
    brm::BatchPrintStringEx(1, 5); // previous id 4 in no slot: slot 1
    brm::BatchPrintStringEx(1, 6); // previous id 5 in slot 1: slot 2
    EXPECT_EQ(brm::bDocIDReset[1], 5);
    EXPECT_EQ(brm::iBatchCountReset[1], 20);
    EXPECT_EQ(brm::bDocIDReset[2], 6);
    EXPECT_EQ(brm::iBatchCountReset[2], 21);
    EXPECT_EQ(brm::iBatchCounter, 22);
    brm::iBatchCounter = 30;
    EXPECT_EQ(brm::SetInitialPW7200BatchCounter(), 30);
    EXPECT_EQ(brm::BatchPrintStringExReset(5), 1);
    EXPECT_EQ(brm::iBatchCounter, 20);
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ(brm::bDocIDReset[slot], 1024);
    EXPECT_EQ(brm::BatchPrintStringExReset(5), 0);
    EXPECT_EQ(brm::iBatchCounter, 30);
    // Document 0 follows 255, and the slots wrap after 15.
    brm::bDocIDReset[15] = 255;
    brm::BatchPrintStringEx(0, 0);
    EXPECT_EQ(brm::bDocIDReset[0], 0);
}

} // namespace
