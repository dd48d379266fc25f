// Configuration data blocks, direct command frames and the document thickness search, against a
// double-feed sensor model whose bit is set while the PWM lies below the document's threshold.

#include "BrenmarTestSupport.h"

#include "CfgData.h"
#include "Clock.h"
#include "Profiles.h"

#include <functional>
#include <random>
#include <string>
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

namespace {

// The template's side of the blocks: records it holds and the transfers it would make.
class Template : public CfgDataLink {
public:
    explicit Template(Family family) : m_family(family) {
        image.assign(76, 0);
        scan.assign(46, 0);
        device.assign(20, 0);
        counter.assign(10, 0);
        for (size_t i = 0; i < device.size(); ++i)
            device[i] = uint8_t(0xD0 + i);
        for (size_t i = 0; i < counter.size(); ++i)
            counter[i] = uint8_t(0xC0 + i);
        state.profiles = &profiles;
        state.imageMechanics = image.data();
        state.scanMechanics = scan.data();
        state.deviceRecord = device.data();
        state.counterRecord = counter.data();
        state.numbers = &numbers;
    }
    int EnterActiveMode() override {
        calls.push_back("wake");
        return awake ? 1 : 0;
    }
    int FetchRecord(unsigned id, unsigned size) override {
        calls.push_back("get " + std::to_string(id) + " " + std::to_string(size));
        if (id == 0x40)
            for (size_t i = 0; i < image.size(); ++i)
                image[i] = uint8_t(i + 1);
        return fetchOk ? 1 : 0;
    }
    int SendRecord(unsigned id) override {
        calls.push_back("send " + std::to_string(id));
        return 1;
    }
    int ReadMicrSamples(uint8_t* buffer, unsigned length) override {
        calls.push_back("samples " + std::to_string(length));
        // The transport fills its rounded length.
        const unsigned unit = BulkUnit(m_family);
        const unsigned rounded = (length + unit - 1) / unit * unit;
        for (unsigned i = 0; i < rounded; ++i)
            buffer[i] = uint8_t(i);
        return 1;
    }
    int SendDirectCommand(const uint8_t* frame, unsigned length) override {
        sent.assign(frame, frame + length);
        calls.push_back("direct");
        return 1;
    }
    void Pixels(unsigned front, unsigned rear) {
        if (m_family == Family::k1xx) {
            Put16(image.data(), 5, uint16_t(front));
            Put16(image.data(), 14, uint16_t(rear));
        } else {
            Put16(image.data(), 6, uint16_t(front));
            Put16(image.data(), 18, uint16_t(rear));
        }
    }

    ProfileStore profiles;
    std::vector<uint8_t> image, scan, device, counter, sent;
    DocumentNumbers numbers;
    CfgDataState state;
    std::vector<std::string> calls;
    bool awake = true;
    bool fetchOk = true;

private:
    Family m_family;
};

TEST(CfgDataBlocks, ProfilesAreReadAndWrittenAtTheirSidesCount) {
    Template t(Family::k24x);
    t.Pixels(832, 864);
    std::vector<uint8_t> data(900, 0x77);
    ASSERT_EQ(SetCfgData(Family::k24x, t, t.state, 3, data.data(), 864), 1);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"wake"}));  // nothing goes to the scanner
    EXPECT_EQ(t.profiles.Profile(3)[863], 0x77);
    EXPECT_EQ(t.profiles.Profile(3)[864], 0);
    EXPECT_EQ(t.profiles.Profile(1)[0], 0);
    EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, 1, data.data(), 831), 0);

    std::vector<uint8_t> out(900, 0xEE);
    EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, 3, out.data(), 863), 0);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 863, 0), 863);
    EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, 3, out.data(), 864), 1);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 864, 0x77), 864);

    // A side count beyond the profile's 2,048 bytes cannot be read or stored.
    t.Pixels(2049, 864);
    std::vector<uint8_t> big(4096);
    EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, 13, big.data(), 4096), 0);
    EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, 13, big.data(), 4096), 0);

    Template v(Family::k1xx);
    v.Pixels(100, 50);
    EXPECT_EQ(SetCfgData(Family::k1xx, v, v.state, 24, data.data(), 50), 1);
    EXPECT_TRUE(v.calls.empty());  // no waking step
    EXPECT_EQ(GetCfgData(Family::k1xx, v, v.state, 2, out.data(), 99), 0);
}

TEST(CfgDataBlocks, RecordsAreFetchedAndCutToTheCallersBuffer) {
    Template t(Family::k24x);
    std::vector<uint8_t> out(100, 0xEE);
    ASSERT_EQ(GetCfgData(Family::k24x, t, t.state, 5, out.data(), 100), 1);
    EXPECT_EQ(out[75], 76);
    EXPECT_EQ(std::count(out.begin() + 76, out.end(), 0), 24);
    t.fetchOk = false;
    out.assign(100, 0xEE);
    EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, 6, out.data(), 100), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 100);
    t.fetchOk = true;

    out.assign(100, 0xEE);
    out[0] = 5, out[1] = 0;
    EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, 11, out.data(), 100), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 100);
    out[0] = 4;
    ASSERT_EQ(GetCfgData(Family::k24x, t, t.state, 11, out.data(), 100), 1);
    EXPECT_EQ(out[15], 0xDF);
    EXPECT_EQ(out[16], 0);
    EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, 11, out.data(), 1), 0);  // no room for the id

    ASSERT_EQ(GetCfgData(Family::k24x, t, t.state, 30, out.data(), 4), 1);
    EXPECT_EQ(out[3], 0xC3);
    EXPECT_EQ(out[4], 0xD4);  // bytes beyond the caller's length are not touched
    EXPECT_EQ(t.calls.back(), "get 5 10");

    Template l(Family::k23x);
    out.assign(100, 0);
    out[0] = 4;
    ASSERT_EQ(GetCfgData(Family::k23x, l, l.state, 11, out.data(), 100), 1);
    EXPECT_EQ(l.calls.back(), "get 4 20");
    EXPECT_EQ(out[19], 0xD0 + 19);
    Template v(Family::k1xx);
    ASSERT_EQ(GetCfgData(Family::k1xx, v, v.state, 30, out.data(), 100), 1);
    EXPECT_EQ(v.calls.back(), "get 5 6");
    EXPECT_EQ(out[6], 0);

    // A written image mechanics record replaces the leading part and is sent.
    const uint8_t head[3] = {9, 8, 7};
    ASSERT_EQ(SetCfgData(Family::k24x, t, t.state, 6, head, 3), 1);
    EXPECT_EQ(t.image[2], 7);
    EXPECT_EQ(t.image[3], 4);
    EXPECT_EQ(t.calls.back(), "send 64");
}

TEST(CfgDataBlocks, DirectCommandsThicknessAndOtherTypes) {
    Template t(Family::k24x);
    t.numbers.enabled = t.numbers.current = 7;
    const uint8_t frame[4] = {0, 1, 2, 7};
    ASSERT_EQ(SetCfgData(Family::k24x, t, t.state, 11, frame, 4), 1);
    EXPECT_EQ(t.sent, (std::vector<uint8_t>{0, 1, 2, 8}));
    EXPECT_EQ(frame[3], 7);
    EXPECT_EQ(t.numbers.current, 8);

    const uint8_t pwm = 0x50;
    ASSERT_EQ(SetCfgData(Family::k24x, t, t.state, 28, &pwm, 1), 1);
    EXPECT_EQ(t.scan[6], 0x50);
    EXPECT_EQ(t.calls.back(), "send 66");
    EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, 29, &pwm, 0), 0);

    uint8_t out[8] = {};
    for (unsigned type : {7u, 26u, 0u, 32u}) {
        EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, type, out, 8), 0) << type;
        EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, type, out, 8), 0) << type;
    }
    EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, 25, out, 8), 1);
    EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, 25, out, 8), 0);
    EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, 31, out, 8), 0);
    EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, 31, out, 8), 1);
    EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, 30, out, 8), 1);
    EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, 12, out, 8), 0);

    // A scanner that cannot be woken refuses every write, even those that need no transfer.
    t.awake = false;
    t.calls.clear();
    EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, 30, out, 8), 0);
    EXPECT_EQ(SetCfgData(Family::k24x, t, t.state, 1, out, 8), 0);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"wake", "wake"}));

    Template v(Family::k1xx);
    out[0] = 9;
    ASSERT_EQ(GetCfgData(Family::k1xx, v, v.state, 29, out, 8), 1);
    EXPECT_EQ(out[0], 0);
    const std::vector<uint8_t> before = v.scan;
    ASSERT_EQ(SetCfgData(Family::k1xx, v, v.state, 28, &pwm, 1), 1);
    EXPECT_EQ(v.scan, before);
    EXPECT_EQ(v.calls.back(), "send 66");

    SleepCounter clock;
    Sensor at50([](uint8_t p) { return p < 50; });
    t.state.thickness = &at50;
    ASSERT_EQ(GetCfgData(Family::k24x, t, t.state, 28, out, 8), 1);
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(GetCfgData(Family::k24x, t, t.state, 28, out, 0), 0);
}

TEST(CfgDataBlocks, RawSamplesNeverOverrunTheCallersBuffer) {
    for (Family family : {Family::k24x, Family::k1xx}) {
        Template t(family);
        std::vector<uint8_t> out(110, 0xEE);
        ASSERT_EQ(GetCfgData(family, t, t.state, 12, out.data(), 100), 1);
        EXPECT_EQ(out[99], 99);
        EXPECT_EQ(std::count(out.begin() + 100, out.end(), 0xEE), 10);
        EXPECT_EQ(t.calls.back(), "samples 100");
    }
}

} // namespace
