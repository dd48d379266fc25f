// Configuration data blocks, direct command frames and the document thickness search, against a
// double-feed sensor model whose bit is set while the PWM lies below the document's threshold.

#include "BrenmarTestSupport.h"

#include "CfgData.h"
#include "Clock.h"
#include "Profiles.h"

#include <functional>
#include <random>
#include <vector>

using namespace brm::host;

namespace {

TEST(CfgData, TypeNumbersNameTheirBlocks) {
    struct Case {
        unsigned type;
        CfgRead read;
        CfgWrite write;
    } const cases[] = {
        {0, CfgRead::refused, CfgWrite::refused},          {1, CfgRead::profile, CfgWrite::profile},
        {4, CfgRead::profile, CfgWrite::profile},          {5, CfgRead::imageMechanics, CfgWrite::imageMechanics},
        {6, CfgRead::imageMechanics, CfgWrite::imageMechanics}, {7, CfgRead::refused, CfgWrite::refused},
        {10, CfgRead::refused, CfgWrite::refused},         {11, CfgRead::deviceRecord, CfgWrite::directCommand},
        {12, CfgRead::micrSamples, CfgWrite::refused},     {13, CfgRead::profile, CfgWrite::profile},
        {24, CfgRead::profile, CfgWrite::profile},         {25, CfgRead::empty, CfgWrite::refused},
        {26, CfgRead::refused, CfgWrite::refused},         {27, CfgRead::refused, CfgWrite::refused},
        {28, CfgRead::thickness, CfgWrite::doubleFeedPwm}, {29, CfgRead::thickness, CfgWrite::doubleFeedPwm},
        {30, CfgRead::counter, CfgWrite::nothing},         {31, CfgRead::refused, CfgWrite::nothing},
        {32, CfgRead::refused, CfgWrite::refused},         {0xFFFFFFFFu, CfgRead::refused, CfgWrite::refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CfgReadOf(c.type), c.read) << c.type;
        EXPECT_EQ(CfgWriteOf(c.type), c.write) << c.type;
    }
    EXPECT_EQ(ImageMechanicsBytes(Family::k24x), 76u);
    EXPECT_EQ(ImageMechanicsBytes(Family::k1xx), 70u);
    EXPECT_EQ(ImageMechanicsBytes(Family::k23x), 66u);
    EXPECT_EQ(DeviceRecordBytes(Family::k23x), 20u);
    EXPECT_EQ(CounterRecordBytes(Family::k1xx), 6u);
    EXPECT_EQ(DoubleFeedPwmOffset(Family::k24x, 28), 6);
    EXPECT_EQ(DoubleFeedPwmOffset(Family::k23x, 29), 7);
    EXPECT_EQ(DoubleFeedPwmOffset(Family::k1xx, 28), -1);
}

TEST(CfgData, ProfilesHoldCountBytesOfTheirSide) {
    ProfileStore store;
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    ASSERT_EQ(store.Write(3, 832, data.data(), 832), 1);
    for (unsigned type : {1u, 2u, 4u, 13u, 24u})
        EXPECT_EQ(store.Profile(type)[0], 0) << type;  // only the rear white changed
    std::vector<uint8_t> out(900, 0xEE);
    EXPECT_EQ(store.Read(3, 832, out.data(), 831), 0);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 831, 0), 831);
    EXPECT_EQ(out[831], 0xEE);
    ASSERT_EQ(store.Read(3, 832, out.data(), 900), 1);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 832, data.begin()));
    EXPECT_EQ(std::count(out.begin() + 832, out.end(), 0), 900 - 832);
    EXPECT_EQ(store.Write(3, 832, data.data(), 831), 0);

    // A count above the block's 2,048 bytes cannot be stored or read.
    std::vector<uint8_t> big(4096, 1);
    EXPECT_EQ(store.Write(1, 2049, big.data(), 4096), 0);
    EXPECT_EQ(store.Read(1, 2049, big.data(), 4096), 0);
    EXPECT_EQ(store.Write(1, 2048, big.data(), 4096), 1);
    EXPECT_EQ(store.Profile(7), nullptr);
    EXPECT_EQ(store.Write(7, 1, big.data(), 1), 0);

    struct Id {
        unsigned type, file;
    } const ids[] = {{1, 256}, {2, 257}, {13, 258}, {18, 263}, {3, 264}, {4, 265}, {19, 266}, {24, 271}};
    for (const Id& id : ids) {
        EXPECT_EQ(ProfileStore::FileIdOfType(id.type), id.file);
        EXPECT_EQ(ProfileStore::TypeOfFileId(id.file), id.type);
    }
    EXPECT_EQ(ProfileStore::FileIdOfType(5), 0u);
    EXPECT_EQ(ProfileStore::TypeOfFileId(272), 0u);
}

TEST(CfgData, TheDeviceRecordIsNamedByItsId) {
    uint8_t b[16] = {4, 0};
    EXPECT_TRUE(DeviceRecordRequested(b, 16));
    EXPECT_FALSE(DeviceRecordRequested(b, 1));  // too short to name anything
    b[0] = 5;
    EXPECT_FALSE(DeviceRecordRequested(b, 16));
    EXPECT_FALSE(DeviceRecordRequested(nullptr, 16));
}

TEST(CfgData, DirectEnableCommandsTakeTheNextDocumentNumber) {
    struct Case {
        Family family;
        std::vector<uint8_t> in;
        uint8_t current;
        int result;
        std::vector<uint8_t> sent;
        uint8_t numbers;  // enabled and current afterwards
        bool expected;
    } const cases[] = {
        {Family::k24x, {0, 1, 2, 7}, 7, 1, {0, 1, 2, 8}, 8, true},
        {Family::k24x, {0, 1, 3, 9, 0}, 7, 1, {0, 1, 3, 9, 0}, 9, true},
        {Family::k24x, {0, 1, 2, 255}, 255, 1, {0, 1, 2, 1}, 1, true},
        {Family::k24x, {0, 1, 1, 7}, 7, 1, {0, 1, 1, 7}, 7, false},
        {Family::k24x, {0, 4}, 7, 1, {0, 4}, 7, false},
        {Family::k24x, {0, 1, 2}, 7, 0, {}, 7, false},  // an enable without its number
        {Family::k24x, {0}, 7, 0, {}, 7, false},
        {Family::k23x, {0, 1, 2, 7}, 7, 1, {0, 1, 2, 8}, 8, true},
        {Family::k1xx, {0, 1, 2, 7}, 7, 1, {0, 1, 2, 7}, 7, true},
        {Family::k1xx, {0, 1, 3}, 7, 1, {0, 1, 3}, 7, true},
    };
    for (const Case& c : cases) {
        DocumentNumbers n;
        n.enabled = n.current = c.current;
        std::vector<uint8_t> frame{9};
        const std::vector<uint8_t> before = c.in;
        EXPECT_EQ(PrepareDirectCommand(c.family, c.in.data(), unsigned(c.in.size()), n, frame), c.result);
        EXPECT_EQ(frame, c.sent);
        EXPECT_EQ(c.in, before);  // the caller's buffer is not rewritten
        EXPECT_EQ(n.enabled, c.numbers);
        EXPECT_EQ(n.current, c.numbers);
        EXPECT_EQ(n.frontImageExpected, c.expected);
    }
    EXPECT_EQ(NextDocumentNumber(254), 255);
    EXPECT_EQ(NextDocumentNumber(255), 1);
}

// A clock that only adds up the sleeps asked of it.
class SleepCounter : public brm::Clock {
public:
    SleepCounter() { brm::SetClock(this); }
    ~SleepCounter() override { brm::SetClock(nullptr); }
    std::chrono::steady_clock::time_point SteadyNow() override { return std::chrono::steady_clock::time_point(slept); }
    timespec MonotonicNow() override {
        return timespec{time_t(slept.count() / 1000), long(slept.count() % 1000) * 1000000L};
    }
    void SleepFor(std::chrono::milliseconds d) override { slept += d; }
    std::chrono::milliseconds slept{0};
};

class Sensor : public ThicknessLink {
public:
    explicit Sensor(std::function<bool(uint8_t)> detects) : m_detects(std::move(detects)) {}
    int SendThicknessCommand(uint8_t pwm0, uint8_t pwm1) override {
        commands.push_back({pwm0, pwm1});
        return failSend == int(commands.size()) ? 0 : 1;
    }
    int ReadSensorWord(uint16_t* word) override {
        ++reads;
        if (failRead)
            return 0;
        const uint8_t pwm = sensor == 0 ? commands.back()[0] : commands.back()[1];
        *word = uint16_t(0x8001 | (m_detects(pwm) ? (sensor == 0 ? 8 : 16) : 0));
        return 1;
    }
    std::vector<std::vector<uint8_t>> commands;
    int sensor = 0;
    int failSend = 0;
    bool failRead = false;
    int reads = 0;

private:
    std::function<bool(uint8_t)> m_detects;
};

std::vector<uint8_t> Tried(const Sensor& s, int sensor) {
    std::vector<uint8_t> out;
    for (size_t i = 1; i < s.commands.size(); ++i)
        out.push_back(s.commands[i][size_t(sensor)]);
    return out;
}

TEST(Thickness, TheSearchFindsWhereTheBitClears) {
    SleepCounter clock;
    Sensor at50([](uint8_t pwm) { return pwm < 50; });
    uint8_t out = 9;
    unsigned passes = 0;
    ASSERT_EQ(RdDocuThickness(at50, 0, &out, &passes), 1);
    EXPECT_EQ(out, 50);
    EXPECT_EQ(passes, 11u);
    EXPECT_EQ(at50.commands[0], (std::vector<uint8_t>{0x40, 0x40}));
    EXPECT_EQ(Tried(at50, 0), (std::vector<uint8_t>{64, 32, 48, 64, 56, 48, 52, 50, 48, 49, 50}));
    EXPECT_EQ(clock.slept, brm::ScaledMs(100) + 11 * brm::ScaledMs(500));

    Sensor always([](uint8_t) { return true; });
    always.sensor = 1;
    ASSERT_EQ(RdDocuThickness(always, 1, &out, &passes), 1);
    EXPECT_EQ(out, 255);
    EXPECT_EQ(Tried(always, 1), (std::vector<uint8_t>{64, 128, 192, 255}));
    for (size_t i = 1; i < always.commands.size(); ++i)
        EXPECT_EQ(always.commands[i][0], 0x40);  // the other sensor's PWM stays

    Sensor never([](uint8_t) { return false; });
    ASSERT_EQ(RdDocuThickness(never, 0, &out, &passes), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(Tried(never, 0), (std::vector<uint8_t>{64, 32, 0}));

    // Every steady threshold is found within the passes.
    for (unsigned t = 0; t <= 256; ++t) {
        Sensor s([t](uint8_t pwm) { return pwm < t; });
        ASSERT_EQ(RdDocuThickness(s, 0, &out, &passes), 1) << t;
        EXPECT_EQ(out, std::min(t, 255u)) << t;
        EXPECT_LE(passes, kThicknessPasses) << t;
    }
}

TEST(Thickness, FailuresAndAnUnsteadySensorAnswer0) {
    SleepCounter clock;
    uint8_t out = 9;
    Sensor first([](uint8_t pwm) { return pwm < 50; });
    first.failSend = 1;  // the opening command's result is not looked at
    EXPECT_EQ(RdDocuThickness(first, 0, &out), 1);
    Sensor send([](uint8_t pwm) { return pwm < 50; });
    send.failSend = 3;
    EXPECT_EQ(RdDocuThickness(send, 0, &out), 0);
    EXPECT_EQ(out, 0);
    Sensor status([](uint8_t pwm) { return pwm < 50; });
    status.failRead = true;
    EXPECT_EQ(RdDocuThickness(status, 0, &out), 0);
    EXPECT_EQ(status.reads, 1);

    // A sensor that answers at random is given up after the passes a steady one needs, never
    // left to walk the range one step at a time.
    std::mt19937 random(3);
    for (int round = 0; round < 200; ++round) {
        Sensor noisy([&random](uint8_t) { return (random() & 1) != 0; });
        unsigned passes = 0;
        const int result = RdDocuThickness(noisy, 0, &out, &passes);
        ASSERT_LE(passes, kThicknessPasses);
        if (result == 0) {
            EXPECT_EQ(out, 0);
        }
    }
}

} // namespace
