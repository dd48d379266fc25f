// Documents in the simulated LQ scanner, seen through the real transport and command sets: their
// way through the track in the status record, their scan lines in the image request's window,
// their MICR samples, and the document faults.

#include "SimFixture.h"

#include "BrenmarUsbBackend.h"
#include "LqCommands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace brmtest;

namespace {

constexpr uint16_t kNotTaken = 0x0001, kFront = 0x0004, kRear = 0x0008, kMicr = 0x0010, kLeft = 0x0100,
                   kDoubleFeed = 0x0400, kJam = 0x0800;

// Bounded wait on the simulator's time line (the fixture runs it 100 times faster).
bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

uint16_t Word(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

struct Slot {
    uint8_t number;
    uint16_t flags, pixels, lines, firstFront, firstRear, micrCount;
};

// The 24x status record, read as descriptor 2 through the command set.
struct Status24 {
    uint16_t general = 0, sensor = 0;
    Slot a{}, b{};
    bool ok = false;
};

Slot SlotAt(const uint8_t* p) {
    return {p[1], Word(p + 2), Word(p + 4), Word(p + 6), Word(p + 8), Word(p + 10), Word(p + 12)};
}

Status24 Read24(Re240Commands& cmd) {
    uint8_t v[42] = {};
    Status24 s;
    s.ok = cmd.ReadData(2, reinterpret_cast<char*>(v), sizeof v) == 1 && Word(v) == 2 && Word(v + 2) == 38;
    const uint8_t* r = v + 4;
    s.general = Word(r);
    s.sensor = Word(r + 2);
    s.a = SlotAt(r + 6);
    s.b = SlotAt(r + 20);
    return s;
}

// The VU30's 15-byte status vector into `r`.
bool ReadVu30(BRMLq100Commands& vu, uint8_t* r) {
    uint8_t v[19] = {};
    const bool ok = vu.ReadData(2, reinterpret_cast<char*>(v), sizeof v) == 1;
    std::memcpy(r, v + 4, 15);
    return ok;
}

int Send(Re240Commands& cmd, std::initializer_list<uint8_t> record) {
    unsigned char r[6] = {};
    std::copy(record.begin(), record.end(), r);
    return cmd.SendCommand(r);
}

template <class Commands>
int SendVector(Commands& cmd, uint16_t id, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> v = {uint8_t(id >> 8), uint8_t(id), uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    v.insert(v.end(), payload.begin(), payload.end());
    return cmd.SendData(id, v.data(), unsigned(v.size()));
}

std::vector<uint8_t> ImageRequest24(uint8_t number, uint8_t side, uint16_t first, uint16_t end, uint16_t firstByte,
                                    uint16_t endByte) {
    return {number,
            side,
            0,
            2,
            uint8_t(first >> 8),
            uint8_t(first),
            uint8_t(end >> 8),
            uint8_t(end),
            uint8_t(firstByte >> 8),
            uint8_t(firstByte),
            uint8_t(endByte >> 8),
            uint8_t(endByte)};
}

// The 24x image acquisition record: line rate, channel count and the front LEDs of the four slots.
std::vector<uint8_t> ImageRecord24(uint16_t lineRate, uint8_t channels, const uint8_t (&leds)[4][3]) {
    std::vector<uint8_t> r(103, 0);
    r[0] = uint8_t(lineRate >> 8);
    r[1] = uint8_t(lineRate);
    r[2] = channels;
    for (int k = 0; k < 4; ++k) {
        r[size_t(3 + 23 * k)] = 0x17;
        for (int led = 0; led < 3; ++led)
            r[size_t(3 + 23 * k + 17 + led)] = leds[k][led];
    }
    return r;
}

class DocumentTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        board = Attach(LQSCANNERSIM_BOARD_RE240);
        ASSERT_EQ(pipe.Open(), 1);
    }
    void TearDown() override {
        pipe.Close();
        SimTest::TearDown();
    }

    LQScannerSimDocument Document(const char* codeline = nullptr) {
        LQScannerSimDocument d;
        Sim().DefaultDocument(&d);
        if (codeline != nullptr)
            std::snprintf(d.codeline, sizeof d.codeline, "%s", codeline);
        return d;
    }

    // Arms document `number` and waits for both images of it in slot A.
    Status24 FeedToImages(uint8_t number) {
        EXPECT_EQ(Send(cmd, {1, 1, number, 0, 0, 0}), 1);
        Status24 s;
        EXPECT_TRUE(WaitFor([&] {
            s = Read24(cmd);
            return s.a.number == number && (s.a.flags & (kFront | kRear)) == (kFront | kRear);
        }));
        return s;
    }

    std::vector<uint8_t> ReadSide(uint8_t number, uint8_t side, const Slot& slot, uint16_t firstByte = 0,
                                  uint16_t endByte = 1344) {
        const uint16_t first = side == 0 ? slot.firstFront : slot.firstRear;
        EXPECT_EQ(SendVector(cmd, 0x25, ImageRequest24(number, side, first, uint16_t(first + slot.lines), firstByte,
                                                       endByte)),
                  1);
        std::vector<uint8_t> lines(size_t(slot.lines) * (endByte - firstByte));
        EXPECT_GT(cmd.ReadImage(side, lines.data(), unsigned(lines.size())), 0);
        return lines;
    }

    uint32_t board = 0;
    ScannerLQ24xInterface pipe;
    Re240Commands cmd{&pipe};
};

TEST_F(DocumentTest, AnArmedDocumentGoesThroughItsStatesToThePocket) {
    auto d = Document();
    ASSERT_EQ(Sim().AddDocument(board, &d), 1);
    Status24 idle = Read24(cmd);
    ASSERT_TRUE(idle.ok);
    EXPECT_EQ(idle.sensor & 0x0002, 0x0002); // the hopper holds a document
    EXPECT_EQ(idle.general & 0x0028, 0);

    // Each state seen while polling, in order: armed, moving, MICR, images at the decision, out.
    struct State {
        uint16_t general; // bits 3 and 5
        uint16_t flags;
    };
    const State expected[] = {{0x0008, 0}, {0x0020, 0}, {0x0020, kMicr}, {0, kMicr | kFront | kRear},
                              {0, kMicr | kFront | kRear | kLeft}};
    ASSERT_EQ(Send(cmd, {1, 1, 254, 0, 0, 0}), 1);
    size_t reached = 0;
    bool pocketed = false;
    Status24 atDecision;
    ASSERT_TRUE(WaitFor([&] {
        const Status24 s = Read24(cmd);
        if (!s.ok || s.a.number != 254)
            return false;
        size_t k = 0;
        while (k < std::size(expected) &&
               !(expected[k].general == (s.general & 0x0028) && expected[k].flags == s.a.flags))
            ++k;
        EXPECT_LT(k, std::size(expected)) << std::hex << s.general << " " << s.a.flags;
        EXPECT_GE(k, reached) << "states out of order";
        reached = std::max(reached, k);
        if (k == 3 && !pocketed) {
            atDecision = s;
            pocketed = Send(cmd, {10, 254, 1, 0, 0, 0}) == 1;
        }
        return k == 4;
    }));
    EXPECT_TRUE(pocketed);
    EXPECT_EQ(Sim().HopperCount(board), 0);
    const Status24 out = Read24(cmd);
    EXPECT_EQ(out.sensor & 0x0002, 0);
    // A 6-inch check with 0.1 inch of track either side at 300 lines per inch, 1296 pixels.
    EXPECT_EQ(atDecision.a.lines, 1860);
    EXPECT_EQ(atDecision.a.pixels, 1296);
    EXPECT_EQ(atDecision.a.firstFront, 8);
    EXPECT_EQ(atDecision.a.firstRear, 24);
    // 70866 samples per metre over the document's length.
    EXPECT_NEAR(atDecision.a.micrCount, 6 * 1800, 300);
}

TEST_F(DocumentTest, TheImageWindowShowsTheRenderedCheckBothSidesTheRightWayRound) {
    auto d = Document(";0123456789;");
    ASSERT_EQ(Sim().AddDocument(board, &d), 1);
    const Status24 s = FeedToImages(7);
    const std::vector<uint8_t> front = ReadSide(7, 0, s.a);
    const std::vector<uint8_t> rear = ReadSide(7, 1, s.a);
    ASSERT_EQ(front.size(), size_t(1860) * 1344);
    auto px = [](const std::vector<uint8_t>& side, double inchesFromLead, double inchesUp) {
        const size_t line = size_t((inchesFromLead + 0.1) * 300);
        const size_t pixel = size_t(inchesUp * 300) + 2;
        return side[line * 1344 + pixel];
    };
    // Paper in the middle, the track before the leading edge and beyond the upper edge, nothing
    // past the good pixels, the unlit floor.
    EXPECT_GT(px(front, 3.0, 1.0), 200);
    EXPECT_LT(px(front, -0.05, 1.0), 30);
    EXPECT_LT(px(front, 3.0, 2.9), 30);
    EXPECT_EQ(front[size_t(900) * 1344 + 1300], 0);
    EXPECT_LT(front[size_t(900) * 1344], 10);
    // The 24x takes the left edge first: the front's corner mark (upper left) comes first, the
    // rear's (upper left as the rear is seen, so at the front's right end) last.
    EXPECT_LT(px(front, 0.05, 2.7), 60);
    EXPECT_GT(px(front, 5.95, 2.7), 200);
    EXPECT_LT(px(rear, 5.97, 2.7), 100);
    EXPECT_GT(px(rear, 0.05, 2.7), 200);
    // The code line's last place: the E-13B amount symbol ';', 7 columns of 0.013 inch whose right
    // edge is 5/16 inch from the document's right edge, 9 squares high from 3/16 inch above its lower
    // edge: an upper bar in its two right columns (squares 0 to 4 from the top), a middle bar in its
    // fourth column (2 1/4 to 6 3/4) and a lower bar in its two left columns (5 to 9).
    const double right = 6.0 - 5.0 / 16, top = 0.1875 + 0.117;
    EXPECT_LT(px(front, right - 0.013, top - 0.026), 40);     // the upper right bar
    EXPECT_GT(px(front, right - 0.013, 0.1875 + 0.02), 150);  // clear below it
    EXPECT_LT(px(front, right - 0.0455, top - 0.0585), 40);   // the middle bar
    EXPECT_GT(px(front, right - 0.0325, top - 0.0585), 150);  // the gap right of the middle bar
    EXPECT_LT(px(front, right - 0.078, 0.1875 + 0.02), 40);   // the lower left bar
    EXPECT_GT(px(front, right - 0.078, top - 0.015), 150);    // clear above it
    EXPECT_GT(px(front, right + 0.05, 0.1875 + 0.05), 150); // clear band right of the line

    // A window of bytes 100 to 420 is that part of every line.
    const std::vector<uint8_t> part = ReadSide(7, 0, s.a, 100, 420);
    ASSERT_EQ(part.size(), size_t(1860) * 320);
    bool same = true;
    for (size_t line = 0; line < 1860 && same; ++line)
        same = std::memcmp(&part[line * 320], &front[line * 1344 + 100], 320) == 0;
    EXPECT_TRUE(same);
    // Lines outside the document's stretch of the memory are dark.
    ASSERT_EQ(SendVector(cmd, 0x25, ImageRequest24(7, 0, 0, 8, 0, 1344)), 1);
    std::vector<uint8_t> before(8 * 1344, 0xAA);
    EXPECT_GT(cmd.ReadImage(0, before.data(), unsigned(before.size())), 0);
    EXPECT_LT(*std::max_element(before.begin(), before.end()), 30);
    // A document the memory does not hold is refused.
    EXPECT_EQ(SendVector(cmd, 0x25, ImageRequest24(8, 0, 8, 100, 0, 1344)), 0);
}

TEST_F(DocumentTest, LightsFollowTheImageAcquisitionRecord) {
    struct Case {
        const char* name;
        uint16_t lineRate;
        uint8_t channels;
        uint8_t leds[4][3];
        int planes;
    } cases[] = {
        {"grey", 300, 3, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}}, 1},
        {"colour", 300, 3, {{0, 9, 0}, {0, 0, 9}, {9, 0, 0}, {0, 0, 0}}, 3},
        {"dual light", 300, 2, {{0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {0, 0, 0}}, 2},
    };
    uint8_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SendVector(cmd, 0x22, ImageRecord24(c.lineRate, c.channels, c.leds)), 1);
        auto d = Document();
        ASSERT_EQ(Sim().AddDocument(board, &d), 1);
        const Status24 s = FeedToImages(number);
        ASSERT_EQ(s.a.lines % c.planes, 0);
        const std::vector<uint8_t> front = ReadSide(number, 0, s.a);
        // Paper 1.9 inches up, the middle of the check (the fluorescent patch) and its lead end.
        const size_t at = (size_t(930 / c.planes) * c.planes) * 1344;
        const uint8_t p0 = front[at + 570], p1 = front[at + 1344 + 570], p2 = front[at + 2 * 1344 + 570];
        if (c.planes == 3) {
            EXPECT_LT(p0, p1); // red, green, blue planes of pale blue paper
            EXPECT_LT(p1, p2);
        } else if (c.planes == 2) {
            EXPECT_GT(p0, 200); // white light, then ultraviolet on paper that does not glow
            EXPECT_LT(p1, 40);
            EXPECT_EQ(p2, p0);
            EXPECT_GT(front[at + 1344 + 412], 150); // the fluorescent patch glows
        } else {
            EXPECT_EQ(p0, p1);
        }
        // The rear is grey in every mode but colour.
        const std::vector<uint8_t> rear = ReadSide(number, 1, s.a);
        const uint8_t r0 = rear[at + 570], r1 = rear[at + 1344 + 570];
        EXPECT_EQ(c.planes == 3, r0 != r1);
        ASSERT_EQ(Send(cmd, {10, number, 0, 0, 0, 0}), 1);
        ++number;
    }
}

TEST_F(DocumentTest, MicrSamplesOfTheCodeLineComeAsTheTwoHeadsPairs) {
    auto d = Document("1234567890");
    std::snprintf(d.alternate, sizeof d.alternate, "%s", "::::");
    ASSERT_EQ(Sim().AddDocument(board, &d), 1);
    EXPECT_EQ(SendVector(cmd, 0x26, {5}), 0); // nothing to read yet
    const Status24 s = FeedToImages(5);
    ASSERT_EQ(SendVector(cmd, 0x26, {5}), 1);
    std::vector<uint8_t> pairs(size_t(s.a.micrCount) * 2);
    EXPECT_GT(cmd.ReadMicrSamples(pairs.data(), unsigned(pairs.size())), 0);
    std::vector<int> main, alternate;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        alternate.push_back(pairs[i] - 128);
        main.push_back(pairs[i + 1] - 128);
    }
    // Both heads rest at 128 before the code line. The 24x takes the left edge first; read from
    // the right end (the order the host's decoder takes), the first swing is the right edge of the
    // last character, 5/16 inch in, and it is positive.
    std::reverse(main.begin(), main.end());
    std::reverse(alternate.begin(), alternate.end());
    EXPECT_LE(std::abs(main[100]), 2);
    EXPECT_LE(std::abs(alternate[100]), 2);
    size_t first = 0;
    while (first < main.size() && std::abs(main[first]) < 30)
        ++first;
    ASSERT_LT(first, main.size());
    EXPECT_GT(main[first], 0);
    EXPECT_NEAR(double(first), 5.0 / 16 * 1800, 20);
    // Ten characters on the main head, four on the alternate: the main line's swings go on further.
    auto lastSwing = [](const std::vector<int>& w) {
        size_t last = 0;
        for (size_t i = 0; i < w.size(); ++i)
            if (std::abs(w[i]) >= 30)
                last = i;
        return last;
    };
    EXPECT_NEAR(double(lastSwing(main)), (5.0 / 16 + 9 * 0.125 + 0.052) * 1800, 40);
    EXPECT_NEAR(double(lastSwing(alternate)), (5.0 / 16 + 3 * 0.125 + 0.091) * 1800, 40);
    // The request consumed what it queued: a second read finds nothing.
    EXPECT_EQ(cmd.ReadMicrSamples(pairs.data(), 1024), 0);

    // Nominal ink stays inside the converter's range; ink three times as strong clips.
    auto clipped = [](const std::vector<uint8_t>& bytes) {
        return std::count_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0 || b == 255; });
    };
    EXPECT_EQ(clipped(pairs), 0);
    d.signal = 300;
    ASSERT_EQ(Sim().AddDocument(board, &d), 1);
    const Status24 strong = FeedToImages(6);
    ASSERT_EQ(SendVector(cmd, 0x26, {6}), 1);
    std::vector<uint8_t> strongPairs(size_t(strong.a.micrCount) * 2);
    EXPECT_GT(cmd.ReadMicrSamples(strongPairs.data(), unsigned(strongPairs.size())), 0);
    EXPECT_GT(clipped(strongPairs), 10);
}

TEST_F(DocumentTest, EarlyArmTakesTheNextDocumentWhileTheLastWaits) {
    auto d = Document();
    ASSERT_EQ(Sim().AddDocument(board, &d), 1);
    ASSERT_EQ(Sim().AddDocument(board, &d), 1);
    FeedToImages(254);
    // 254 waits for its pocket; 255 is armed early and passes it; reaching the decision itself,
    // it sends 254 on to pocket 0.
    const Status24 s = FeedToImages(255);
    EXPECT_EQ(s.b.number, 254);
    Status24 later;
    ASSERT_TRUE(WaitFor([&] {
        later = Read24(cmd);
        return (later.b.flags & kLeft) != 0;
    }));
    EXPECT_EQ(later.a.flags & kLeft, 0);
    // Stopping after an arm that found the hopper empty marks that arm not taken.
    ASSERT_EQ(Send(cmd, {1, 1, 1, 0, 0, 0}), 1);
    ASSERT_EQ(Send(cmd, {1, 0, 0, 0, 0, 0}), 1);
    const Status24 stopped = Read24(cmd);
    EXPECT_EQ(stopped.a.number, 1);
    EXPECT_EQ(stopped.a.flags, kNotTaken);
    EXPECT_EQ(stopped.general & 0x0008, 0);
}

// With the feed-waits condition an arm on an empty hopper outlasts its 500 ms and takes a document
// added later; cleared, an arm past its 500 ms is given up at once; a stop withdraws a waiting arm.
TEST_F(DocumentTest, TheFeedWaitsConditionKeepsAnArmOnAnEmptyHopperWaiting) {
    const auto pastTheTimeOut = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }; // 2 s
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEED_WAITS, 1), 1);
    ASSERT_EQ(Send(cmd, {1, 1, 1, 0, 0, 0}), 1);
    pastTheTimeOut();
    Status24 s = Read24(cmd);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.general & 0x0008, 0x0008);
    EXPECT_EQ(s.a.number, 1);
    EXPECT_EQ(s.a.flags, 0);
    auto d = Document();
    ASSERT_EQ(Sim().AddDocument(board, &d), 1);
    ASSERT_TRUE(WaitFor([&] {
        s = Read24(cmd);
        return s.a.number == 1 && (s.a.flags & (kFront | kRear)) == (kFront | kRear);
    }));
    EXPECT_EQ(s.a.flags & kNotTaken, 0);
    // The next arm waits as well, until the condition is cleared.
    ASSERT_EQ(Send(cmd, {1, 1, 2, 0, 0, 0}), 1);
    pastTheTimeOut();
    s = Read24(cmd);
    EXPECT_EQ(s.general & 0x0008, 0x0008);
    EXPECT_EQ(s.a.flags, 0);
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEED_WAITS, 0), 1);
    s = Read24(cmd);
    EXPECT_EQ(s.general & 0x0008, 0);
    EXPECT_EQ(s.a.number, 2);
    EXPECT_EQ(s.a.flags, kNotTaken);
    // Set again, a stop withdraws the waiting arm.
    ASSERT_EQ(Sim().SetCondition(board, LQSCANNERSIM_COND_FEED_WAITS, 1), 1);
    ASSERT_EQ(Send(cmd, {1, 1, 3, 0, 0, 0}), 1);
    pastTheTimeOut();
    EXPECT_EQ(Read24(cmd).general & 0x0008, 0x0008);
    ASSERT_EQ(Send(cmd, {1, 0, 0, 0, 0, 0}), 1);
    s = Read24(cmd);
    EXPECT_EQ(s.general & 0x0008, 0);
    EXPECT_EQ(s.a.number, 3);
    EXPECT_EQ(s.a.flags, kNotTaken);
    EXPECT_EQ(Sim().SetCondition(board, 0x100, 1), 0) << "no such condition";
}

TEST_F(DocumentTest, AnotherHandlePollsWhileTheLinesAreDrawnAndRead) {
    // A second caller on the platform table, as another process's poll would be.
    using BackendFn = const BrmUsbBackend* (*)();
    const auto backend = reinterpret_cast<BackendFn>(dlsym(Sim().handle, "LQScannerSim_Backend"));
    ASSERT_NE(backend, nullptr);
    const BrmUsbBackend* usb = backend();
    void** list = nullptr;
    ASSERT_GE(usb->getDeviceList(&list), 1);
    void* other = nullptr;
    ASSERT_EQ(usb->open(list[0], &other), 0);
    usb->freeDeviceList(list);
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0}, bad{0};
    std::thread poller([&] {
        while (!stop) {
            uint8_t status[42];
            if (usb->control(other, 0xC0, 0x21, 2, 2, status, sizeof status, 2000) != 42)
                ++bad;
            ++polls;
        }
    });
    for (uint8_t number = 1; number <= 3; ++number) {
        auto d = Document();
        ASSERT_EQ(Sim().AddDocument(board, &d), 1);
        const Status24 s = FeedToImages(number);
        EXPECT_EQ(ReadSide(number, 0, s.a).size(), size_t(1860) * 1344);
        EXPECT_EQ(ReadSide(number, 1, s.a).size(), size_t(1860) * 1344);
        ASSERT_EQ(Send(cmd, {10, number, 1, 0, 0, 0}), 1);
    }
    stop = true;
    poller.join();
    usb->close(other);
    EXPECT_GT(polls.load(), 0);
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(DocumentTest, DocumentFaultsShowInTheRecordAndClearWithCommand8) {
    struct Case {
        const char* name;
        int fault;
        int documents; // in the hopper
        uint16_t flag;
        int left; // documents left in the hopper after the feed
    } cases[] = {
        {"jam", LQSCANNERSIM_DOC_JAM, 2, kJam, 1},
        {"double feed", LQSCANNERSIM_DOC_DOUBLE_FEED, 2, kDoubleFeed, 0},
        {"empty hopper", 0, 0, kNotTaken, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim().Reset();
        board = Attach(LQSCANNERSIM_BOARD_RE240);
        pipe.Close();
        ASSERT_EQ(pipe.Open(), 1);
        for (int i = 0; i < c.documents; ++i) {
            auto d = Document();
            d.fault = i == 0 ? c.fault : 0;
            ASSERT_EQ(Sim().AddDocument(board, &d), 1);
        }
        ASSERT_EQ(Send(cmd, {1, 1, 40, 0, 0, 0}), 1);
        Status24 s;
        ASSERT_TRUE(WaitFor([&] {
            s = Read24(cmd);
            return (s.a.flags & c.flag) != 0;
        }));
        EXPECT_EQ(s.a.flags, c.flag); // no MICR, no images
        EXPECT_EQ(s.general & 0x0028, 0);
        EXPECT_EQ(Sim().HopperCount(board), c.left);
        const bool error = c.flag != kNotTaken;
        EXPECT_EQ((s.general & 0x0004) != 0, error);
        if (!error)
            continue;
        // While the error stands an arm starts nothing; command 8 naming another document
        // leaves it, naming this one clears it.
        ASSERT_EQ(Send(cmd, {1, 1, 41, 0, 0, 0}), 1);
        EXPECT_EQ(Read24(cmd).a.number, 40);
        ASSERT_EQ(Send(cmd, {8, 39, 0, 0, 0, 0}), 1);
        EXPECT_NE(Read24(cmd).general & 0x0004, 0);
        ASSERT_EQ(Send(cmd, {8, 40, 0, 0, 0, 0}), 1);
        s = Read24(cmd);
        EXPECT_EQ(s.general & 0x0004, 0);
        EXPECT_EQ(s.a.flags & c.flag, 0);
        if (c.left > 0) {
            FeedToImages(41); // the next one goes through
        }
    }
}

TEST_F(DocumentTest, TheVu30RecordsAFedDocumentAndItsTurnedSamples) {
    pipe.Close();
    Sim().Reset();
    const uint32_t vu30 = Attach(LQSCANNERSIM_BOARD_VU30, 0x15);
    ScannerBRMLq1xxInterface pipe1;
    ASSERT_EQ(pipe1.Open(), 1);
    BRMLq100Commands vu(&pipe1);
    auto read = [&vu](uint8_t* r) { return ReadVu30(vu, r); };
    auto record = [&](auto&& arm) {
        arm();
        uint8_t r[15] = {};
        EXPECT_TRUE(WaitFor([&] { return read(r) && (r[2] & 0x1C) == 0x1C; }));
        return std::vector<uint8_t>(r, r + 15);
    };
    for (int reversed : {0, 1}) {
        SCOPED_TRACE(reversed);
        LQScannerSimDocument d;
        Sim().DefaultDocument(&d);
        std::snprintf(d.codeline, sizeof d.codeline, "%s", "12345");
        d.reversed = reversed;
        ASSERT_EQ(Sim().AddDocument(vu30, &d), 1);
        unsigned char arm[6] = {1, 1, 1, 0, 0, 0};
        const std::vector<uint8_t> r = record([&] { ASSERT_EQ(vu.SendCommand(arm), 1); });
        EXPECT_EQ(r[0] & 0x08, reversed ? 0x08 : 0); // fed the other way round
        EXPECT_EQ(r[2] & 0x02, 0x02);                // in the track
        EXPECT_EQ(Word(&r[3]), 1296);
        EXPECT_EQ(Word(&r[5]), 1860);
        EXPECT_EQ(Word(&r[7]), 8);
        const uint16_t count = Word(&r[11]);
        EXPECT_NEAR(count, 6 * 1801, 300);
        ASSERT_EQ(SendVector(vu, 0x26, {}), 1);
        std::vector<uint8_t> bytes(size_t(count) * 2);
        EXPECT_GT(vu.ReadMicrSamples(bytes.data(), unsigned(bytes.size())), 0);
        std::vector<int> samples;
        for (size_t i = 0; i < bytes.size(); i += 2)
            samples.push_back((bytes[i] | bytes[i + 1] << 8) - 32768);
        // As the host orients them (reversed when the bit is clear, inverted when set), the
        // samples run from the right end of the line with a positive first swing.
        if (reversed)
            for (int& v : samples)
                v = -v;
        else
            std::reverse(samples.begin(), samples.end());
        // ... and then reversed once more by the decoder's definition: from the right end.
        std::reverse(samples.begin(), samples.end());
        size_t first = 0;
        while (first < samples.size() && std::abs(samples[first]) < 30 * 256)
            ++first;
        ASSERT_LT(first, samples.size());
        EXPECT_GT(samples[first], 0);
        EXPECT_NEAR(double(first), 5.0 / 16 * 1801, 20);
        // The 11-byte image request has no document number.
        std::vector<uint8_t> request = {0, 0, 2, 0, 8, uint8_t((8 + 1860) >> 8), uint8_t(8 + 1860), 0, 0, 0x05, 0x40};
        ASSERT_EQ(SendVector(vu, 0x25, request), 1);
        iFirst = 0;
        std::vector<uint8_t> lines(size_t(1860) * 1344);
        EXPECT_GT(vu.ReadImage(0, lines.data(), unsigned(lines.size())), 0);
        // Fed right edge first the front mark (upper left) comes last, turned it comes first.
        const uint8_t early = lines[size_t(45) * 1344 + 810], late = lines[size_t(1815) * 1344 + 810];
        EXPECT_LT(reversed ? early : late, 60);
        EXPECT_GT(reversed ? late : early, 200);
        // The eject sends it on: out of the track.
        unsigned char eject[6] = {2, 0, 2, 0, 0, 0};
        ASSERT_EQ(vu.SendCommand(eject), 1);
        uint8_t out[15] = {};
        EXPECT_TRUE(WaitFor([&] { return read(out) && (out[2] & 0x02) == 0; }));
    }

    // Faults: the error bits of status byte 0, cleared by command 8.
    struct Fault {
        int fault;
        int documents;
        uint8_t bit;
    } faults[] = {{LQSCANNERSIM_DOC_JAM, 1, 0x80}, {LQSCANNERSIM_DOC_DOUBLE_FEED, 1, 0x40},
                  {LQSCANNERSIM_DOC_FRANKER, 1, 0x20}};
    for (const Fault& f : faults) {
        SCOPED_TRACE(int(f.bit));
        for (int i = 0; i < f.documents; ++i) {
            LQScannerSimDocument d;
            Sim().DefaultDocument(&d);
            d.fault = f.fault;
            ASSERT_EQ(Sim().AddDocument(vu30, &d), 1);
        }
        unsigned char arm[6] = {1, 1, 1, 0, 0, 0};
        ASSERT_EQ(vu.SendCommand(arm), 1);
        uint8_t r[15] = {};
        ASSERT_TRUE(WaitFor([&] { return read(r) && (r[0] & 0xE0) != 0; }));
        EXPECT_EQ(r[0] & 0xE0, f.bit);
        EXPECT_EQ(r[2] & 0x1C, 0);
        unsigned char clear[6] = {8, 0, 0, 0, 0, 0};
        ASSERT_EQ(vu.SendCommand(clear), 1);
        ASSERT_TRUE(read(r));
        EXPECT_EQ(r[0] & 0xE0, 0);
    }
    // An arm that finds the hopper empty stops waiting and raises no error.
    unsigned char arm[6] = {1, 1, 1, 0, 0, 0};
    ASSERT_EQ(vu.SendCommand(arm), 1);
    uint8_t r[15] = {};
    ASSERT_TRUE(read(r));
    EXPECT_EQ(r[0] & 0x02, 0x02);
    ASSERT_TRUE(WaitFor([&] { return read(r) && (r[0] & 0x02) == 0; }));
    EXPECT_EQ(r[0] & 0xE0, 0);
    pipe1.Close();
}

// Armed with the code byte 0 (the host's first pass of two), the VU30 keeps the document it read:
// the next arm reads that same document again, not the next one in the hopper; an eject sends a
// kept document on instead.
TEST_F(DocumentTest, TheVu30KeepsAFirstPassDocumentForTheNextArm) {
    pipe.Close();
    Sim().Reset();
    const uint32_t vu30 = Attach(LQSCANNERSIM_BOARD_VU30, 0x15);
    ScannerBRMLq1xxInterface pipe1;
    ASSERT_EQ(pipe1.Open(), 1);
    BRMLq100Commands vu(&pipe1);
    auto read = [&vu](uint8_t* r) { return ReadVu30(vu, r); };
    // Arms with that code and waits for the document's MICR samples and images.
    auto pass = [&](uint8_t code) {
        unsigned char arm[6] = {1, 1, code, 0, 0, 0};
        EXPECT_EQ(vu.SendCommand(arm), 1);
        uint8_t r[15] = {};
        EXPECT_TRUE(WaitFor([&] { return read(r) && (r[0] & 0x02) == 0 && (r[2] & 0x1C) == 0x1C; }));
        EXPECT_EQ(r[2] & 0x02, 0x02) << "in the track";
    };
    for (int i = 0; i < 3; ++i) {
        LQScannerSimDocument d;
        Sim().DefaultDocument(&d);
        ASSERT_EQ(Sim().AddDocument(vu30, &d), 1);
    }
    pass(0);
    EXPECT_EQ(Sim().HopperCount(vu30), 2);
    pass(3);
    EXPECT_EQ(Sim().HopperCount(vu30), 2) << "the second pass read the same document";
    pass(3);
    EXPECT_EQ(Sim().HopperCount(vu30), 1) << "then the next one";
    pass(0);
    EXPECT_EQ(Sim().HopperCount(vu30), 0);
    unsigned char eject[6] = {2, 0, 2, 0, 0, 0};
    ASSERT_EQ(vu.SendCommand(eject), 1);
    uint8_t out[15] = {};
    EXPECT_TRUE(WaitFor([&] { return read(out) && (out[2] & 0x02) == 0; })) << "sent on";
    // Nothing is kept now: the next arm finds the hopper empty.
    unsigned char arm[6] = {1, 1, 3, 0, 0, 0};
    ASSERT_EQ(vu.SendCommand(arm), 1);
    ASSERT_TRUE(WaitFor([&] { return read(out) && (out[0] & 0x02) == 0; }));
    EXPECT_EQ(out[2] & 0x1C, 0);
    pipe1.Close();
}

TEST_F(DocumentTest, ScenarioDocumentsFillTheHopper) {
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "-lq-documents.ini";
    std::ofstream(path) << "[board]\nboard=RE240\n"
                           "[document]\nfont=CMC7\ncodeline=1234567890:\nlength=2000\n"
                           "[document]\nfault=jam\nnoise=heavy\nseed=9\nsignal=250\n"
                           "[board]\nboard=VU30\n"
                           "[document]\nboard=2\nreversed=1\n";
    pipe.Close();
    Sim().Reset();
    ASSERT_EQ(Sim().LoadScenario(path.c_str()), 1);
    ASSERT_EQ(pipe.Open(), 1);
    // The scenario's boards take the numbers after the fixture's board, in their order.
    EXPECT_EQ(Sim().HopperCount(board), -1);
    EXPECT_EQ(Sim().HopperCount(board + 1), 2);
    EXPECT_EQ(Sim().HopperCount(board + 2), 1);
    const Status24 s = FeedToImages(3);
    EXPECT_EQ(s.a.lines, uint16_t(std::ceil((200.0 / 25.4 + 0.2) * 300)));

    const char* bad[] = {"[board]\n[document]\nfont=OCR\n", "[board]\n[document]\nlength=100\n",
                         "[board]\n[document]\nfault=fire\n", "[board]\n[document]\nsignal=10\n", "[document]\ncodeline=1\n",
                         "[board]\n[document]\nboard=2\n"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::ofstream(path) << text;
        EXPECT_EQ(Sim().LoadScenario(path.c_str()), 0);
    }
}

using EepromTest = SimTest;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST_F(EepromTest, BoardsLeaveTheFactoryWithTheirMechanicalConfiguration) {
    struct Case {
        int board;
        uint16_t product;
        int family;
        const char* model;
        std::vector<std::pair<uint32_t, uint32_t>> records; // number, data length
        size_t goodPixels;                                  // offset of front NGoodPixel in record 64
    } cases[] = {
        {LQSCANNERSIM_BOARD_RE240, 0x19, 240, "Re240",
         {{64, 76}, {65, 6}, {66, 46}, {67, 7}, {68, 15}, {69, 320}, {70, 320}, {71, 4}}, 6},
        {LQSCANNERSIM_BOARD_VU30, 0x15, 30, "VU30", {{64, 70}, {65, 58}, {66, 16}, {67, 5}, {68, 15}}, 5},
        {LQSCANNERSIM_BOARD_23X, 0x13, 230, "Lq230",
         {{64, 66}, {65, 6}, {66, 34}, {67, 6}, {68, 15}, {69, 576}, {70, 576}}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Sim().Reset();
        const uint32_t board = Attach(c.board, c.product);
        ASSERT_EQ(ComLQ220CreateFile(1, c.family), 1);
        std::vector<uint8_t> image(LQSCANNERSIM_EEPROM_SIZE);
        ASSERT_EQ(ComLQ220DeviceIoControl(0, 10, image.data(), uint32_t(image.size()), nullptr, 0, nullptr,
                                          nullptr, -1, 2048),
                  1);
        ComLQ220CloseFile(0);
        EXPECT_EQ(Le32(&image[0]), 140u);
        const uint32_t data = Le32(&image[4]);
        EXPECT_STREQ(reinterpret_cast<const char*>(&image[8]), "RE0A100000123456");
        EXPECT_STREQ(reinterpret_cast<const char*>(&image[72]), c.model);
        EXPECT_EQ(Le32(&image[136]), 1u);
        ASSERT_LT(140 + data, image.size());
        EXPECT_EQ(image[140 + data], 0xFF); // erased after the image
        // Walk the records: the mechanical ones in order, then the sixteen profiles.
        std::vector<std::pair<uint32_t, uint32_t>> found;
        std::vector<const uint8_t*> bodies;
        for (size_t at = 140; at < 140 + data;) {
            ASSERT_EQ(Le32(&image[at + 4]), 12u);
            found.emplace_back(Le32(&image[at]), Le32(&image[at + 8]));
            bodies.push_back(&image[at + 12]);
            at += 12 + found.back().second;
        }
        std::vector<std::pair<uint32_t, uint32_t>> expected = c.records;
        for (uint32_t n = 256; n < 272; ++n)
            expected.emplace_back(n, 1296);
        EXPECT_EQ(found, expected);
        ASSERT_EQ(bodies.size(), expected.size());
        EXPECT_EQ(bodies[0][0] | bodies[0][1] << 8, 300); // front module resolution
        EXPECT_EQ(bodies[0][c.goodPixels] | bodies[0][c.goodPixels + 1] << 8, 1296);
        // White profiles at the white reference's level, black ones dark, the unlit pixels dark.
        const size_t white = c.records.size(), black = white + 1;
        EXPECT_EQ(bodies[white][100], 230);
        EXPECT_EQ(bodies[white][1], 5);
        EXPECT_EQ(bodies[black][100], 5);
        std::vector<uint8_t> stored(image.size());
        Sim().ReadEeprom(board, 0, stored.data(), uint32_t(stored.size()));
        EXPECT_EQ(stored, image);
    }
    // A board can also leave the factory unprogrammed.
    Sim().Reset();
    LQScannerSimConfig config;
    Sim().DefaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    config.erased = 1;
    uint32_t board = 0;
    ASSERT_EQ(Sim().Attach(&config, &board), 1);
    std::vector<uint8_t> erased(LQSCANNERSIM_EEPROM_SIZE);
    Sim().ReadEeprom(board, 0, erased.data(), uint32_t(erased.size()));
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
}

} // namespace
