// The device-operation entries of libSxEngine.so over the simulated Scryon X: each entry's order of
// checks, and the device parameters set and read back through the exports with the requests they
// send to the scanner.

#include "DeviceParameters.h"
#include "EngineFixture.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace sxtest {
namespace {

// The device-operation entries, bound by name from the library the fixture opened.
struct DeviceEntries {
    Result (*devfunc016)(DWORD, int);
    Result (*devfunc017)(DWORD, int*);
    Result (*devfunc018)(DWORD, BYTE*);
    Result (*devfunc019)(DWORD, uint32_t);
    Result (*devfunc020)(DWORD, DWORD);
    Result (*devfunc021)(DWORD, uint32_t);
    Result (*devfunc022)(DWORD, uint32_t);
    Result (*devfunc025)(DWORD, _DeviceParameters);
    Result (*devfunc026)(DWORD, _DeviceParameters*);
    Result (*devfunc033)(DWORD, uint64_t*);
    Result (*devfunc036)(DWORD, uint32_t);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
    Result (*devfunc040)(DWORD, BYTE*, char*, DWORD, int32_t, int32_t);
    Result (*devfunc041)(DWORD, DWORD, SKAPI_FONT*, char*, DWORD, char*, DWORD, DWORD);
    Result (*devfunc044)(DWORD, int32_t, int32_t, uint64_t);
    Result (*devfunc049)(DWORD, DWORD*);
    Result (*devfunc052)(DWORD, BYTE*, DWORD);
    Result (*devfunc053)(DWORD, DWORD, void*, DWORD);
    Result (*devfunc066)(DWORD, DWORD, DWORD*);
    Result (*devfunc067)(DWORD, DWORD);
    Result (*devfunc069)(DWORD, DWORD*);
};

DeviceEntries& Entries() {
    static DeviceEntries entries = [] {
        DeviceEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(devfunc016) BIND(devfunc017) BIND(devfunc018) BIND(devfunc019) BIND(devfunc020) BIND(devfunc021)
        BIND(devfunc022) BIND(devfunc025) BIND(devfunc026) BIND(devfunc033) BIND(devfunc036) BIND(devfunc037)
        BIND(devfunc040) BIND(devfunc041) BIND(devfunc044) BIND(devfunc049) BIND(devfunc052) BIND(devfunc053)
        BIND(devfunc066) BIND(devfunc067) BIND(devfunc069)
#undef BIND
        return e;
    }();
    return entries;
}

// Gains 1..63 in the five calibration records, so that images may be asked for.
void Calibrate(uint32_t scanner) {
    const uint32_t bases[5] = {208, 288, 336, 384, 432};
    for (uint32_t r = 0; r < 5; ++r) {
        std::vector<uint8_t> bytes(33);
        for (uint32_t i = 0; i < 24; ++i)
            bytes[i] = uint8_t(bases[r] % 100 + i);
        const uint8_t rest[9] = {uint8_t(20 + 10 * r), uint8_t(21 + 10 * r), 9, 5, 0, 6, 1, 7, 0};
        std::memcpy(bytes.data() + 24, rest, 9);
        ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, bases[r], bytes.data(), 33));
    }
}

class EngineDeviceEntries : public EngineTest {
protected:
    // A calibrated Plus, connected and waiting for its parameters.
    DWORD Connected(const char* serial) {
        scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, serial);
        Calibrate(scanner);
        EXPECT_TRUE(Create());
        const DWORD id = StartUp(serial);
        EXPECT_TRUE(WaitState(id, 3));
        tolvan::usbtest::TheSim().ClearRequests(scanner);
        return id;
    }
    std::vector<ScryonXSimRequest> Control(uint8_t request) {
        std::vector<ScryonXSimRequest> found;
        for (const ScryonXSimRequest& r : Requests(scanner))
            if (r.kind == SCRYONXSIM_REQ_CONTROL && r.setup[1] == request)
                found.push_back(r);
        return found;
    }
    std::string Text(Result code) {
        char text[128] = {};
        engine.devfunc100((unsigned long)code, text, sizeof text);
        return text;
    }
    DeviceEntries& e = Entries();
    uint32_t scanner = 0;
};

TEST_F(EngineDeviceEntries, ArgumentsAreCheckedBeforeOrAfterTheDeviceIdAsEachEntryRequires) {
    ASSERT_TRUE(Create());
    BYTE buffer[16];
    DWORD value = 0;
    // Arguments first: a bad argument answers 268 even for a device id that cannot be.
    EXPECT_EQ(268u, e.devfunc020(0, 99));
    EXPECT_EQ(268u, e.devfunc020(0, 60001));
    EXPECT_EQ(266u, e.devfunc020(0, 100));
    EXPECT_EQ(266u, e.devfunc020(33, 60000));
    EXPECT_EQ(268u, e.devfunc021(0, 1));
    EXPECT_EQ(268u, e.devfunc022(0, 2));
    for (uint32_t limit : {0u, 1u, 30u})
        EXPECT_EQ(267u, e.devfunc022(5, limit)) << limit;
    EXPECT_EQ(268u, e.devfunc036(0, 5));
    EXPECT_EQ(268u, e.devfunc026(1, nullptr));
    EXPECT_EQ(268u, e.devfunc017(1, nullptr));
    // The device id first, then the arguments, then the device object.
    EXPECT_EQ(266u, e.devfunc052(0, nullptr, 0));
    EXPECT_EQ(268u, e.devfunc052(4, nullptr, 0));
    EXPECT_EQ(267u, e.devfunc052(4, buffer, sizeof buffer));
    EXPECT_EQ(268u, e.devfunc053(1, 51, buffer, 4));
    EXPECT_EQ(266u, e.devfunc053(0, 51, buffer, 4));
    EXPECT_EQ(268u, e.devfunc066(1, 3, &value));
    EXPECT_EQ(267u, e.devfunc066(1, 2, &value));
    EXPECT_EQ(268u, e.devfunc067(1, 0));
    EXPECT_EQ(268u, e.devfunc067(1, 1));
    EXPECT_EQ(267u, e.devfunc067(1, 2));
    // Printer data: document argument, offsets and the bitmap file.
    char text[] = "PAID";
    char missing[] = "/nonexistent/stamp.bmp";
    EXPECT_EQ(268u, e.devfunc041(1, 1, nullptr, nullptr, 0, nullptr, 0, 0));
    EXPECT_EQ(268u, e.devfunc041(1, 0, nullptr, text, 231, nullptr, 0, 0));
    EXPECT_EQ(268u, e.devfunc041(1, 0, nullptr, nullptr, 0, text, 75u << 16, 1));
    EXPECT_EQ(268u, e.devfunc041(1, 0, nullptr, nullptr, 0, missing, 0, 0));
    EXPECT_TRUE(EngineLog::Contains("Wrong BMP image path"));
    EXPECT_EQ(268u, e.devfunc041(1, 0, nullptr, nullptr, 0, text, 0, 2));
    EXPECT_TRUE(EngineLog::Contains("Wrong BMP image source type: 2"));
    EXPECT_EQ(267u, e.devfunc041(1, 0, nullptr, text, 230, nullptr, 0, 0));
    EXPECT_EQ(268u, e.devfunc044(1, 101, 0, 1));
    EXPECT_EQ(268u, e.devfunc040(1, buffer, (char*)buffer, 16, 0, 9));
    EXPECT_TRUE(EngineLog::Contains("SetHandDropDly: device ID 0 (99)"));
}

TEST_F(EngineDeviceEntries, StatesDecideWhichEntriesReachTheDevice) {
    const DWORD id = Connected("4000000001");
    ASSERT_NE(0u, id);
    uint64_t empty = 7;
    // IsFeederEmpty looks at its pointer only once the state is right.
    EXPECT_EQ(269u, e.devfunc033(id, nullptr));
    BYTE bitmap[4];
    char line[32];
    EXPECT_EQ(269u, e.devfunc040(id, bitmap, line, sizeof line, 0, 50)); // no recognition outside feeding
    EXPECT_EQ(269u, e.devfunc037(id, 1, 1));
    BYTE pockets = 0;
    EXPECT_EQ(0u, e.devfunc018(id, &pockets));
    EXPECT_EQ(1, pockets);
    // The speed is sent, yet the entry reports no limit.
    EXPECT_EQ(0u, e.devfunc016(id, 60));
    auto speed = Control(52);
    ASSERT_EQ(1u, speed.size());
    EXPECT_EQ(75, speed[0].data[0]);
    EXPECT_EQ(1, speed[0].setup[2]);
    int dpm = -1;
    EXPECT_EQ(0u, e.devfunc017(id, &dpm));
    EXPECT_EQ(0, dpm);
    EXPECT_EQ(323u, e.devfunc019(id, 2)); // one pocket only
    EXPECT_EQ(0u, e.devfunc019(id, 0x101)); // the low byte counts
    EXPECT_EQ(0u, e.devfunc020(id, 100));
    EXPECT_EQ(0u, e.devfunc044(id, -100, 100, 1));
    DWORD error = 9;
    EXPECT_EQ(285u, e.devfunc069(id, &error)); // no IQA engine on this platform, in any state
    ASSERT_EQ(0u, engine.devfunc031(id));
    EXPECT_EQ(0u, e.devfunc033(id, &empty)); // the feeder's photocell: nothing in it
    EXPECT_EQ(1u, empty);
    EXPECT_EQ(0u, e.devfunc036(id, 1)); // the scanner frees its track at once
    const auto frames = Control(19);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const ScryonXSimRequest& r) {
        return r.linkFrame == 1 && r.linkMarker == 't' && r.linkCode == 3 && r.linkClass == 1 && r.data[6] == 1;
    })) << "the free-track command with its mode";
    EXPECT_EQ(268u, e.devfunc033(id, nullptr));
    EXPECT_EQ(269u, e.devfunc020(id, 100)); // only in ChangeParameters and OffLine
    EXPECT_EQ(285u, e.devfunc069(id, &error));
    _DeviceParameters record;
    std::memset(&record, 0x5A, sizeof record);
    EXPECT_EQ(269u, e.devfunc026(id, &record));
    for (size_t i = 0; i < sizeof record; ++i)
        ASSERT_EQ(0x5A, reinterpret_cast<const uint8_t*>(&record)[i]);
    EXPECT_EQ(269u, e.devfunc025(id, record));
    EXPECT_EQ(0u, engine.devfunc030(id));
}

TEST_F(EngineDeviceEntries, DeviceParametersAreRefusedOrAppliedWithTheirRequestsByteExact) {
    const DWORD id = Connected("4000000002");
    ASSERT_NE(0u, id);
    _DeviceParameters p;
    std::memset(&p, 0, sizeof p);
    p.bMICREnable = 1;
    p.cRejectSymbol = '>';
    const Result refused = e.devfunc025(id, p);
    EXPECT_EQ(323u, refused);
    EXPECT_EQ("Device Error: Wrong device parameters", Text(refused));
    EXPECT_TRUE(EngineLog::Contains("Invalid MICR reject symbol: '>'"));
    EXPECT_TRUE(EngineLog::Contains("Device Parameters out of range"));
    EXPECT_TRUE(Control(35).empty());
    p.cRejectSymbol = '?';
    p.bPrintEnable = 0x301;
    EXPECT_EQ(323u, e.devfunc025(id, p));
    EXPECT_TRUE(EngineLog::Contains("PRINTER quality out of range (3)"));
    // A rear image on uncalibrated sensors: the blue drop-out record's rear gain is unprogrammed.
    const uint8_t unprogrammed = 0xFF;
    ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, 432 + 24, &unprogrammed, 1));
    p.bPrintEnable = 0;
    p.ImagePropertiesRear1 = {1, 0, 200, 256, 5};
    const Result uncalibrated = e.devfunc025(id, p);
    EXPECT_EQ(328u, uncalibrated);
    EXPECT_EQ("The scanners are not calibrated", Text(uncalibrated));
    Calibrate(scanner);

    p.bPrintEnable = 0;
    p.ImagePropertiesFront1 = {1, 0, 200, 256, 5};
    p.ImagePropertiesRear1 = {2, 0, 100, 256, 50};
    ASSERT_EQ(0u, e.devfunc025(id, p));
    // Grey on both sides: white record, front values in the odd bytes.
    auto leds = Control(35);
    ASSERT_EQ(1u, leds.size());
    ASSERT_EQ(48u, leds[0].dataLength);
    const uint8_t phase0[10] = {16, 17, 18, 19, 20, 21, 0, 0, 22, 23};
    EXPECT_EQ(0, std::memcmp(phase0, leds[0].data, 10));
    auto gains = Control(36);
    ASSERT_EQ(1u, gains.size());
    EXPECT_EQ(20, gains[0].data[0]);
    EXPECT_EQ(21, gains[0].data[1]);
    auto offsets = Control(37);
    ASSERT_EQ(1u, offsets.size());
    EXPECT_EQ(0, std::memcmp("\x05\x00\x06\x01\x07\x00", offsets[0].data, 6));
    auto dpi = Control(53);
    ASSERT_EQ(1u, dpi.size());
    EXPECT_EQ(0, std::memcmp("\x02\x02\x01\x01", dpi[0].data, 4));
    auto depth = Control(54);
    ASSERT_EQ(1u, depth.size());
    EXPECT_EQ(0, std::memcmp("\x08\x08", depth[0].data, 2));

    _DeviceParameters kept;
    std::memset(&kept, 0, sizeof kept);
    ASSERT_EQ(0u, e.devfunc026(id, &kept));
    EXPECT_EQ(1u, kept.ImagePropertiesFront1.Format);
    EXPECT_EQ(100u, kept.ImagePropertiesFront2.Resolution);
    EXPECT_EQ('?', kept.cRejectSymbol);
    EXPECT_TRUE(EngineLog::Contains("IMAGE Rear 1 - Format: 2, Paging: 0, Resolution: 100, ColorDepth: 256,Threshold: 50"));
    EXPECT_EQ(0u, engine.devfunc030(id));
}

TEST_F(EngineDeviceEntries, HistoricalCountersAreReadAndTheResettableOneCleared) {
    const DWORD id = Connected("4000000003");
    ASSERT_NE(0u, id);
    DWORD value = 7;
    EXPECT_EQ(0u, e.devfunc067(id, 2));
    EXPECT_EQ(0u, e.devfunc066(id, 2, &value));
    EXPECT_EQ(0u, value);
    EXPECT_EQ(0u, e.devfunc066(id, 0, &value));
    EXPECT_TRUE(EngineLog::Contains("GetHistoricalData(0,"));
    EXPECT_NE(0u, e.devfunc066(id, 1, &value));
    EXPECT_TRUE(EngineLog::Contains("Invalid Historical value ID"));
    EXPECT_EQ(0u, engine.devfunc030(id));
}

// Entry lines show each argument as it came, the byte and word arguments after their masking.
TEST_F(EngineDeviceEntries, EntryLinesShowTheArgumentsAsPassed) {
    ASSERT_TRUE(Create());
    struct Row {
        std::function<Result()> call;
        const char* line;
    } rows[] = {
        {[&] { return e.devfunc044(0, 4, -5, 5); }, "SetImageAdjustment: device ID 0 (4 -5 5)"},
        {[&] { return e.devfunc044(0, -100, 100, 0); }, "SetImageAdjustment: device ID 0 (-100 100 0)"},
        {[&] { return e.devfunc019(0, 0x105); }, "SetMaxPocket: device ID 0 (5)"},
        {[&] { return e.devfunc036(0, 0x103); }, "FreeTrack: device ID 0 (3)"},
        {[&] { return e.devfunc037(0, 7, 0x102); }, "SetPocket: device ID 0 (7 2)"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(266u, row.call()) << row.line;
        EXPECT_TRUE(EngineLog::Contains(row.line)) << row.line;
    }
}

} // namespace
} // namespace sxtest
