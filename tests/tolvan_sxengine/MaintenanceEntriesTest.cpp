// The maintenance entries of libSxEngine.so over the simulated Scryon X: the order of their checks
// (id, object, state, then arguments), what reaches the scanner, the flash image sealed with its
// CRC-32, the words and texts kept for service tools and the configuration reload.

#include "ApplicationRun.h"
#include "EngineFixture.h"
#include "FifoReleaser.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace sxtest {
namespace {

struct MaintenanceEntries {
    Result (*f1)(DWORD);
    Result (*f2)(DWORD, BYTE*, DWORD);
    Result (*f3)(DWORD, BYTE*, DWORD);
    Result (*f4)(DWORD, int*, DWORD);
    Result (*f5)(DWORD, void*);
    Result (*f6)(DWORD, DWORD, BYTE*, DWORD);
    Result (*f7)(DWORD, DWORD, BYTE*, DWORD);
    Result (*f8)(DWORD, DWORD, uint64_t, uint64_t, DWORD);
    Result (*f9)(DWORD, DWORD);
    Result (*f10)(DWORD, DWORD);
    Result (*f12)(DWORD, DWORD, DWORD);
    Result (*f13)(DWORD, DWORD, DWORD*);
    Result (*f14)(DWORD, DWORD, DWORD*);
    Result (*f15)(DWORD, DWORD*);
    Result (*f16)(DWORD, DWORD*);
    Result (*f17)(DWORD, DWORD*);
    Result (*f18)(DWORD, int, int*, int*, int*);
    Result (*f19)(DWORD);
    Result (*f22)(DWORD, uint64_t, DWORD, BYTE*, DWORD);
    Result (*f23)(DWORD, DWORD, BYTE*, DWORD);
    Result (*f24)(DWORD, DWORD*);
    Result (*f25)(DWORD, DWORD*);
    Result (*f26)(DWORD, DWORD*);
    Result (*f27)(DWORD, DWORD*);
    Result (*f28)(DWORD, DWORD*);
    Result (*f31)(DWORD, DWORD, unsigned char**);
    Result (*f36)(DWORD, char*, uint32_t);
    Result (*f37)(DWORD, double*, DWORD, DWORD*);
    Result (*f38)(DWORD, uint64_t);
    Result (*f39)(DWORD, uint64_t*);
    Result (*f40)(DWORD, uint64_t, uint64_t);
    Result (*f41)(DWORD, char*, int*, char*, int*, int*);
    Result (*f42)(DWORD, uint64_t);
    Result (*f43)(DWORD, uint64_t*);
    Result (*f44)(DWORD, DWORD);
    Result (*f45)(DWORD, uint64_t, BYTE*, DWORD);
    Result (*f49)(DWORD, const char*);
    Result (*f50)(DWORD);
    Result (*f51)(DWORD, DWORD, BYTE*, DWORD*);
    Result (*f52)(DWORD, unsigned char**, DWORD*);
    Result (*f53)(DWORD, BYTE*, DWORD);
    Result (*f86)(DWORD, DWORD, DWORD);
    Result (*f87)(DWORD, BYTE*, uint32_t, uint32_t);
    Result (*f88)(DWORD);
    Result (*f929)(DWORD, DWORD*);
    Result (*f930)(DWORD, DWORD, void*);
    Result (*f939)(DWORD, BYTE*, uint32_t);
    Result (*f951)(DWORD, uint32_t, int*, int);
    Result (*f9100)(DWORD);
};

MaintenanceEntries& Entries() {
    static MaintenanceEntries entries = [] {
        MaintenanceEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(f1) BIND(f2) BIND(f3) BIND(f4) BIND(f5) BIND(f6) BIND(f7) BIND(f8) BIND(f9) BIND(f10) BIND(f12)
        BIND(f13) BIND(f14) BIND(f15) BIND(f16) BIND(f17) BIND(f18) BIND(f19) BIND(f22) BIND(f23) BIND(f24)
        BIND(f25) BIND(f26) BIND(f27) BIND(f28) BIND(f31) BIND(f36) BIND(f37) BIND(f38) BIND(f39) BIND(f40)
        BIND(f41) BIND(f42) BIND(f43) BIND(f44) BIND(f45) BIND(f49) BIND(f50) BIND(f51) BIND(f52) BIND(f53)
        BIND(f86) BIND(f87) BIND(f88) BIND(f929) BIND(f930) BIND(f939) BIND(f951) BIND(f9100)
#undef BIND
        return e;
    }();
    return entries;
}

// Every export once, with the arguments it refuses: the id and slot checks must come first.
std::vector<std::pair<const char*, std::function<Result(DWORD)>>> EveryExportWithBadArguments() {
    MaintenanceEntries& e = Entries();
    return {
        {"f1", [&](DWORD id) { return e.f1(id); }},
        {"f2", [&](DWORD id) { return e.f2(id, nullptr, 0); }},
        {"f3", [&](DWORD id) { return e.f3(id, nullptr, 0); }},
        {"f4", [&](DWORD id) { return e.f4(id, nullptr, 0); }},
        {"f5", [&](DWORD id) { return e.f5(id, nullptr); }},
        {"f6", [&](DWORD id) { return e.f6(id, 0, nullptr, 99); }},
        {"f7", [&](DWORD id) { return e.f7(id, 0, nullptr, 99); }},
        {"f8", [&](DWORD id) { return e.f8(id, 9, 0, 0, 0); }},
        {"f9", [&](DWORD id) { return e.f9(id, 64); }},
        {"f10", [&](DWORD id) { return e.f10(id, 256); }},
        {"f12", [&](DWORD id) { return e.f12(id, 22, 256); }},
        {"f13", [&](DWORD id) { return e.f13(id, 4, nullptr); }},
        {"f14", [&](DWORD id) { return e.f14(id, 0, nullptr); }},
        {"f15", [&](DWORD id) { return e.f15(id, nullptr); }},
        {"f16", [&](DWORD id) { return e.f16(id, nullptr); }},
        {"f17", [&](DWORD id) { return e.f17(id, nullptr); }},
        {"f18", [&](DWORD id) { return e.f18(id, 0, nullptr, nullptr, nullptr); }},
        {"f19", [&](DWORD id) { return e.f19(id); }},
        {"f22", [&](DWORD id) { return e.f22(id, 0, 0, nullptr, 0); }},
        {"f23", [&](DWORD id) { return e.f23(id, 10, nullptr, 0); }},
        {"f24", [&](DWORD id) { return e.f24(id, nullptr); }},
        {"f25", [&](DWORD id) { return e.f25(id, nullptr); }},
        {"f26", [&](DWORD id) { return e.f26(id, nullptr); }},
        {"f27", [&](DWORD id) { return e.f27(id, nullptr); }},
        {"f28", [&](DWORD id) { return e.f28(id, nullptr); }},
        {"f31", [&](DWORD id) { return e.f31(id, 0, nullptr); }},
        {"f36", [&](DWORD id) { return e.f36(id, nullptr, 0); }},
        {"f37", [&](DWORD id) { return e.f37(id, nullptr, 0, nullptr); }},
        {"f38", [&](DWORD id) { return e.f38(id, 0); }},
        {"f39", [&](DWORD id) { return e.f39(id, nullptr); }},
        {"f40", [&](DWORD id) { return e.f40(id, 0, 0); }},
        {"f41", [&](DWORD id) { return e.f41(id, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"f42", [&](DWORD id) { return e.f42(id, 0); }},
        {"f43", [&](DWORD id) { return e.f43(id, nullptr); }},
        {"f44", [&](DWORD id) { return e.f44(id, 0); }},
        {"f45", [&](DWORD id) { return e.f45(id, 0, nullptr, 0); }},
        {"f49", [&](DWORD id) { return e.f49(id, nullptr); }},
        {"f50", [&](DWORD id) { return e.f50(id); }},
        {"f51", [&](DWORD id) { return e.f51(id, 0, nullptr, nullptr); }},
        {"f52", [&](DWORD id) { return e.f52(id, nullptr, nullptr); }},
        {"f53", [&](DWORD id) { return e.f53(id, nullptr, 0); }},
        {"f86", [&](DWORD id) { return e.f86(id, 0, 0); }},
        {"f87", [&](DWORD id) { return e.f87(id, nullptr, 0, 0); }},
        {"f88", [&](DWORD id) { return e.f88(id); }},
        {"f929", [&](DWORD id) { return e.f929(id, nullptr); }},
        {"f930", [&](DWORD id) { return e.f930(id, 0, nullptr); }},
        {"f939", [&](DWORD id) { return e.f939(id, nullptr, 0); }},
        {"f951", [&](DWORD id) { return e.f951(id, 0, nullptr, 0); }},
        {"f9100", [&](DWORD id) { return e.f9100(id); }},
    };
}

class SxMaintenanceEntryPoints : public EngineTest {
protected:
    // A scanner of the model, attached before the engine starts, connected and waiting for its
    // parameters (state 3). Scanners attached before the engine was created are found at its start.
    DWORD Connected(const char* serial, int model = SCRYONXSIM_MODEL_MSX_PLUS) {
        if (!created)
            scanner = Attach(model, serial);
        return Start(serial);
    }
    DWORD Start(const char* serial) {
        if (!created) {
            EXPECT_TRUE(Create());
        }
        const DWORD id = StartUp(serial);
        EXPECT_TRUE(WaitState(id, 3)) << serial;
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
    std::string StateText(DWORD id) {
        char text[64] = {};
        engine.devfunc028(id, text, sizeof text);
        return text;
    }
    MaintenanceEntries& e = Entries();
    uint32_t scanner = 0;
};

TEST_F(SxMaintenanceEntryPoints, EveryExportChecksTheIdAndTheSlotBeforeItsArguments) {
    ASSERT_TRUE(Create());
    for (auto& [name, call] : EveryExportWithBadArguments()) {
        if (std::string(name) != "f9100") { // for it, 0 asks for every device
            EXPECT_EQ(266u, call(0)) << name;
        }
        EXPECT_EQ(266u, call(33)) << name;
        EXPECT_EQ(267u, call(7)) << name;
    }
    EXPECT_TRUE(EngineLog::Contains("Invalid device id 33"));
    EXPECT_TRUE(EngineLog::Contains("Invalid device object 7"));
    EXPECT_FALSE(EngineLog::Contains("Invalid parameter"));
    // With no device started, reloading every device has nothing to do.
    EXPECT_EQ(0u, e.f9100(0));
}

TEST_F(SxMaintenanceEntryPoints, OffLineIsTakenOnlyFromChangeParametersOnLineAndOffLine) {
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000001");
    ASSERT_TRUE(Create());
    // A scanner that never answers keeps its device starting up.
    const DWORD absent = StartUp("3999999999");
    ASSERT_EQ(1u, State(absent));
    EXPECT_EQ(269u, e.f19(absent));
    EXPECT_EQ(1u, State(absent));

    const DWORD id = Start("3000000001");
    EngineLog::Clear();
    EXPECT_EQ(0u, e.f19(id));
    EXPECT_EQ("OffLine", StateText(id));
    EXPECT_EQ(2u, EngineLog::Count("OffLine(" + std::to_string(id) + ")"));
    EXPECT_EQ(0u, engine.devfunc031(id));
    EXPECT_EQ(5u, State(id));
    EXPECT_EQ(0u, e.f19(id));
    EXPECT_EQ(6u, State(id));
    // FPGA programming belongs to the start-up only.
    EXPECT_EQ(269u, e.f5(id, nullptr));
}

TEST_F(SxMaintenanceEntryPoints, MotorArgumentsAreRefusedBeforeTheStateOtherArgumentsAfterIt) {
    const DWORD id = Connected("3000000002");
    ASSERT_EQ(3u, State(id));
    struct Case {
        DWORD motor, time;
        Result inChangeParameters;
    } motors[] = {
        {1, 5, 268}, {0, 10000, 268}, {2, 9, 268}, {5, 100, 268}, // refused whatever the state
        {3, 0, 269}, {4, 0, 269}, {0, 10, 269}, {2, 9999, 269},    // accepted, then the state
    };
    for (const Case& c : motors)
        EXPECT_EQ(c.inChangeParameters, e.f8(id, c.motor, 0, 0, c.time)) << c.motor << "/" << c.time;
    // Everywhere else the state comes first.
    DWORD value = 0;
    BYTE samples[8];
    EXPECT_EQ(269u, e.f51(id, 501, samples, &value));
    EXPECT_EQ(269u, e.f9(id, 64));
    EXPECT_EQ(269u, e.f25(id, nullptr));

    ASSERT_EQ(0u, e.f19(id));
    EXPECT_EQ(268u, e.f51(id, 501, samples, &value));
    EXPECT_EQ(268u, e.f51(id, 0, samples, &value));
    EXPECT_EQ(268u, e.f9(id, 64));
    EXPECT_EQ(268u, e.f10(id, 256));
    EXPECT_EQ(268u, e.f12(id, 22, 0));
    EXPECT_EQ(268u, e.f12(id, 0, 256));
    EXPECT_EQ(268u, e.f13(id, 4, &value));
    EXPECT_EQ(268u, e.f13(id, 0, nullptr));
    EXPECT_EQ(268u, e.f25(id, nullptr));
    EXPECT_TRUE(EngineLog::Contains("MotorCommand(" + std::to_string(id) + ",1,0,0,5)"));
    EXPECT_TRUE(EngineLog::Contains("GETMICRSAMPLES(" + std::to_string(id) + ",501,"));
}

TEST_F(SxMaintenanceEntryPoints, InkJetPocketAndImageExportsReachTheirOperations) {
    const DWORD id = Connected("3000000003");
    ASSERT_EQ(0u, e.f19(id));
    DWORD value = 99;
    BYTE bytes[16] = {1};
    double waveform[4];
    unsigned char* image = bytes;
    unsigned char* none = nullptr;
    EXPECT_EQ(0u, e.f22(id, 0, 0, bytes, sizeof bytes));
    EXPECT_EQ(0u, e.f23(id, 1, bytes, sizeof bytes));
    EXPECT_EQ(0u, e.f42(id, 1));
    // No image waiting in the scanner: the read fails before anything is written; a null buffer
    // behind the pointer is never read into.
    EXPECT_EQ(270u, e.f31(id, 0, &image));
    EXPECT_EQ(270u, e.f31(id, 0, &none));
    EXPECT_EQ(0u, engine.devfunc031(id));
    ASSERT_EQ(5u, State(id));
    EXPECT_EQ(0u, e.f28(id, &value));
    // No document decoded yet: the waveform has no sample.
    EXPECT_EQ(0u, e.f37(id, waveform, 4, &value));
    EXPECT_EQ(0u, value);
    for (const char* name : {"sendInkjetData", "writeInkjetBuffer", "inkjetPrint", "readDibImageBuffer",
                             "getInPocketID"})
        EXPECT_FALSE(EngineLog::Contains(std::string(name) + ": not available")) << name;
}

// The engine starts before the scanner is on the bus (as on a loaded machine, where the scanner
// is enumerated after the first connection attempt): the attempts that found no scanner leave
// nothing behind, and a later failure answers its own code, not "device not found".
TEST_F(SxMaintenanceEntryPoints, AConnectionStartsWithoutTheUsbErrorOfTheAttemptsBeforeIt) {
    ASSERT_TRUE(Create());
    const DWORD id = StartUp("3000000010");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1u, State(id)) << "no scanner yet";
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000010");
    ASSERT_TRUE(WaitState(id, 3));
    unsigned char buffer[16] = {};
    unsigned char* image = buffer;
    EXPECT_EQ(270u, e.f31(id, 0, &image));
}

TEST_F(SxMaintenanceEntryPoints, AdOffsetsGoToTheScannerAsMagnitudeAndSignBytes) {
    const DWORD id = Connected("3000000004");
    struct Case {
        int offsets[3];
        uint8_t bytes[6];
    } sent[] = {
        {{10, -20, 65535}, {0x0A, 0x00, 0x14, 0x01, 0xFF, 0xFF}},
        {{0, 65535, -255}, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x01}},
        {{255, -1, 0}, {0xFF, 0x00, 0x01, 0x01, 0x00, 0x00}},
    };
    for (Case& c : sent) {
        tolvan::usbtest::TheSim().ClearRequests(scanner);
        ASSERT_EQ(0u, e.f4(id, c.offsets, 3));
        auto requests = Control(37);
        ASSERT_EQ(1u, requests.size());
        ASSERT_EQ(6u, requests[0].dataLength);
        EXPECT_EQ(0, std::memcmp(c.bytes, requests[0].data, 6)) << c.offsets[0] << "," << c.offsets[1];
    }
    tolvan::usbtest::TheSim().ClearRequests(scanner);
    int refused[][3] = {{256, 0, 0}, {0, -256, 0}, {0, 0, 65534}};
    for (auto& offsets : refused)
        EXPECT_EQ(268u, e.f4(id, offsets, 3));
    int fine[3] = {1, 2, 3};
    EXPECT_EQ(268u, e.f4(id, fine, 2));
    EXPECT_EQ(268u, e.f4(id, fine, 4));
    EXPECT_TRUE(Control(37).empty());
}

TEST_F(SxMaintenanceEntryPoints, GainsLedsAndE2PromNeedTheirWholeRecord) {
    const DWORD id = Connected("3000000005");
    BYTE gains[3] = {1, 63, 2};
    EXPECT_EQ(268u, e.f3(id, gains, 2));
    BYTE high[3] = {1, 64, 2};
    EXPECT_EQ(268u, e.f3(id, high, 3));
    EXPECT_EQ(0u, e.f3(id, gains, 3));
    BYTE leds[24] = {};
    EXPECT_EQ(268u, e.f2(id, leds, 23));
    EXPECT_EQ(0u, e.f2(id, leds, 24));

    BYTE data[33];
    for (int i = 0; i < 33; ++i)
        data[i] = BYTE(0xA0 + i);
    EXPECT_EQ(268u, e.f6(id, 7, data, 4));
    EXPECT_EQ(268u, e.f6(id, 8, data, 33));
    EXPECT_EQ(268u, e.f6(id, 8, nullptr, 4));
    EXPECT_EQ(0u, e.f6(id, 8, data, 32));
    uint8_t stored[32] = {};
    ASSERT_EQ(1, tolvan::usbtest::TheSim().ReadE2Prom(scanner, 8, stored, 32));
    EXPECT_EQ(0, std::memcmp(data, stored, 32));
    BYTE back[33] = {};
    EXPECT_EQ(268u, e.f7(id, 8, back, 33));
    EXPECT_EQ(268u, e.f7(id, 8, nullptr, 4));
    EXPECT_EQ(0u, e.f7(id, 8, back, 32));
    EXPECT_EQ(0, std::memcmp(data, back, 32));
}

// A scanner request carries a 16-bit address, table id and length: a value beyond them would reach
// the scanner cut (an E2PROM address of 65536 is address 0, which the address rule keeps from being
// written), so it is refused before anything is sent.
TEST_F(SxMaintenanceEntryPoints, ArgumentsBeyondWhatOneScannerRequestCarriesAreRefused) {
    const DWORD id = Connected("3000000017");
    uint8_t protectedBefore[8] = {};
    ASSERT_EQ(1, tolvan::usbtest::TheSim().ReadE2Prom(scanner, 0, protectedBefore, 8));
    std::vector<BYTE> data(65536 + 24, 0x1A); // a valid gain too
    BYTE back[4] = {};
    const struct {
        const char* name;
        std::function<Result()> call;
        uint8_t request;
    } cases[] = {
        {"E2PROM write at 65536", [&] { return e.f6(id, 65536, data.data(), 4); }, 33},
        {"E2PROM write at 65536 + 7", [&] { return e.f6(id, 65536 + 7, data.data(), 1); }, 33},
        {"E2PROM read at 65536 + 8", [&] { return e.f7(id, 65536 + 8, back, 4); }, 34},
        {"compensation table 65536", [&] { return e.f45(id, 65536, data.data(), 4); }, 71},
        {"compensation table of 65536 bytes", [&] { return e.f45(id, 0, data.data(), 65536); }, 71},
        {"LED settings of 65536 + 24 bytes", [&] { return e.f2(id, data.data(), 65536 + 24); }, 35},
        {"gains of 65536 + 3 bytes", [&] { return e.f3(id, data.data(), 65536 + 3); }, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tolvan::usbtest::TheSim().ClearRequests(scanner);
        EXPECT_EQ(268u, c.call());
        EXPECT_TRUE(Control(c.request).empty());
    }
    uint8_t protectedAfter[8] = {};
    ASSERT_EQ(1, tolvan::usbtest::TheSim().ReadE2Prom(scanner, 0, protectedAfter, 8));
    EXPECT_EQ(0, std::memcmp(protectedBefore, protectedAfter, 8));
    // The largest length that fits still reaches the scanner.
    EXPECT_EQ(0u, e.f2(id, data.data(), 65535));
    EXPECT_EQ(1u, Control(35).size());
}

TEST_F(SxMaintenanceEntryPoints, FlashWriteSealsTheImageWithItsCrcAndReadsBackWhole) {
    const DWORD id = Connected("3000000006");
    std::vector<uint8_t> image(131072);
    ASSERT_EQ(1, TheSimExtra().ReadFlash(scanner, 0, image.data(), uint32_t(image.size())));
    image[0x100] ^= 0x5A;
    image[0x1FFFC] = image[0x1FFFD] = image[0x1FFFE] = image[0x1FFFF] = 0xEE;

    // Anything but one whole image is refused before the buffer is touched.
    const std::vector<uint8_t> before = image;
    EXPECT_EQ(268u, e.f53(id, image.data(), 131071));
    EXPECT_EQ(268u, e.f53(id, image.data(), 0));
    EXPECT_EQ(before, image);

    ASSERT_EQ(0u, e.f53(id, image.data(), 131072));
    const uint32_t crc = uint32_t(crc32(0, image.data(), 131068));
    EXPECT_EQ(crc, uint32_t(image[0x1FFFC] | image[0x1FFFD] << 8 | image[0x1FFFE] << 16 |
                            uint32_t(image[0x1FFFF]) << 24));
    std::vector<uint8_t> flash(131072);
    ASSERT_EQ(1, TheSimExtra().ReadFlash(scanner, 0, flash.data(), uint32_t(flash.size())));
    EXPECT_EQ(image, flash);

    std::vector<uint8_t> read(131072, 0x77);
    unsigned char* buffer = read.data();
    DWORD size = 4;
    EXPECT_EQ(268u, e.f52(id, &buffer, &size));
    EXPECT_EQ(std::vector<uint8_t>(131072, 0x77), read);
    EXPECT_EQ(268u, e.f52(id, &buffer, nullptr));
    size = 131072;
    ASSERT_EQ(0u, e.f52(id, &buffer, &size));
    EXPECT_EQ(image, read);
}

// A flash file planted as a pipe: the update answers 270 within a second with the line naming the
// file, and the scanner's flash stays as it was.
TEST_F(SxMaintenanceEntryPoints, AFlashFileThatIsAPipeFailsTheUpdateAtOnce) {
    const DWORD id = Connected("3000000016");
    // A flash image that reads back whole, so that the update goes on to the file.
    std::vector<uint8_t> before(131072, 0x33);
    const uint32_t crc = uint32_t(crc32(0, before.data(), 131068));
    for (int i = 0; i < 4; ++i)
        before[131068 + i] = uint8_t(crc >> (8 * i));
    ASSERT_EQ(1, TheSimExtra().WriteFlash(scanner, 0, before.data(), uint32_t(before.size())));
    const std::string pipe = (home() / "flash.bin").string();
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    Result result = 0;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] { result = e.f49(id, pipe.c_str()); }));
    EXPECT_EQ(270u, result);
    EXPECT_TRUE(EngineLog::Contains("FPGA FLASH file \"" + pipe + "\" load failed"));
    std::vector<uint8_t> after(131072);
    ASSERT_EQ(1, TheSimExtra().ReadFlash(scanner, 0, after.data(), uint32_t(after.size())));
    EXPECT_EQ(before, after);
}

TEST_F(SxMaintenanceEntryPoints, WordTextStatusAndIqaFlagReadBackWithoutTheScanner) {
    const DWORD id = Connected("3000000007");
    DWORD word = 0xFFFFFFFF;
    EXPECT_EQ(0u, e.f24(id, &word));
    EXPECT_EQ(0u, word);
    char text[8] = "xyz";
    EXPECT_EQ(268u, e.f36(id, text, 0));
    EXPECT_EQ(268u, e.f36(id, text, 0x100)); // only the low 8 bits count
    EXPECT_EQ(268u, e.f36(id, nullptr, 8));
    EXPECT_STREQ("xyz", text);
    EXPECT_EQ(0u, e.f36(id, text, sizeof text));
    EXPECT_STREQ("", text);
    uint64_t enabled = 7;
    EXPECT_EQ(0u, e.f43(id, &enabled));
    EXPECT_EQ(1u, enabled);

    ASSERT_EQ(0u, e.f19(id));
    tolvan::usbtest::TheSim().ClearRequests(scanner);
    DWORD status = 0;
    EXPECT_EQ(0u, e.f25(id, &status));
    uint32_t simStatus = 0, simError = 0;
    ASSERT_EQ(1, tolvan::usbtest::TheSim().GetStatusWord(scanner, &simStatus, &simError));
    EXPECT_EQ(simStatus, status);
    char line[64];
    std::snprintf(line, sizeof line, "SorterStatus : 0x%08x", unsigned(status));
    EXPECT_TRUE(EngineLog::Contains(line));
}

TEST_F(SxMaintenanceEntryPoints, ReloadReadsTheFileAgainForOneDeviceOrForEvery) {
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000008");
    Attach(SCRYONXSIM_MODEL_MSX, "3000000009");
    const DWORD first = Start("3000000008");
    const DWORD second = Start("3000000009");
    EXPECT_FALSE(EngineLog::Contains("EnableVLD 1"));
    config.write("Software\\Tolvan\\ScryonApi\\SXEngine\\EnableVLD=1\n");
    EXPECT_EQ(0u, e.f9100(first));
    EXPECT_EQ(1u, EngineLog::Count("EnableVLD 1"));
    EXPECT_EQ(0u, e.f9100(0));
    EXPECT_EQ(3u, EngineLog::Count("EnableVLD 1"));
    EXPECT_EQ(0u, engine.devfunc030(second));
    EXPECT_EQ(267u, e.f9100(second));
    EXPECT_EQ(266u, e.f9100(33));
    EXPECT_EQ(0u, e.f9100(0));
    EXPECT_EQ(4u, EngineLog::Count("EnableVLD 1"));
    EXPECT_EQ(3u, State(first));
}

// The user thread decides at its end whether to write its exit line from the device's logging
// setting as it stands then: a reload after the threads started reaches it both ways.
// A device starts on the engine's own settings, read when the engine was created, whatever the file
// says by then; only its own reload takes the edit, and the engine's record keeps the first reading.
// The training-set folder is read when the scanner connects, so each connection shows the copy in use.
TEST_F(SxMaintenanceEntryPoints, ADeviceStartsOnTheEnginesSettingsUntilItsOwnReload) {
    const std::string key = "Software\\Tolvan\\ScryonApi\\SXEngine\\RiraVize\\TrainingSetPath=";
    const auto loadedFrom = [](const std::string& folder) {
        return EngineLog::Count("File \"" + folder + "/MTSX");
    };
    config.write(key + "/at-load\n");
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000030");
    ASSERT_TRUE(Create());
    config.write(key + "/edited\n");
    const DWORD first = Start("3000000030");
    EXPECT_EQ(1u, loadedFrom("/at-load"));
    EXPECT_EQ(0u, loadedFrom("/edited"));

    // Reloaded, the device connects again with the edited folder.
    ASSERT_EQ(0u, e.f9100(first));
    ASSERT_EQ(1, tolvan::usbtest::TheSim().Detach(scanner));
    ASSERT_TRUE(WaitState(first, 1));
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000030");
    ASSERT_TRUE(WaitState(first, 3));
    EXPECT_EQ(1u, loadedFrom("/edited"));

    // A device started after the reload begins from the engine's record again.
    Attach(SCRYONXSIM_MODEL_MSX, "3000000031");
    EngineLog::Clear();
    Start("3000000031");
    EXPECT_EQ(1u, loadedFrom("/at-load"));
    EXPECT_EQ(0u, loadedFrom("/edited"));
}

TEST_F(SxMaintenanceEntryPoints, AReloadOfTheLogSettingReachesTheThreadsAlreadyRunning) {
    constexpr const char* kExit = "User thread exiting with no errors";
    const std::string on = "Software\\Tolvan\\ScryonApi\\SXEngine\\enablelog=y\n";
    const std::string off = "Software\\Tolvan\\ScryonApi\\SXEngine\\enablelog=n\n";
    struct Case {
        const char* name;
        const std::string& atStart;
        const std::string& reloaded;
        size_t exitLines;
    } const cases[] = {{"on, then off", on, off, 0}, {"off, then on", off, on, 1}};
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000010");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device copies the settings the engine read when it was created.
        config.write(c.atStart);
        ASSERT_TRUE(Create());
        const DWORD id = Start("3000000010");
        config.write(c.reloaded);
        EXPECT_EQ(0u, e.f9100(id));
        EngineLog::Clear();
        EXPECT_EQ(0u, engine.devfunc030(id));
        EXPECT_EQ(c.exitLines, EngineLog::Count(kExit));
        EXPECT_EQ(1u, engine.devfunc102(nullptr));
        created = false;
    }
}

// Reloads run beside a run whose threads read the settings: each reload publishes a whole new record
// and the documents keep their road. Under ThreadSanitizer a reload that rewrote the device's record
// in place is reported here.
class SxMaintenanceReloadDuringFeed : public ApplicationRun {
protected:
    MaintenanceEntries& e = Entries();
};

TEST_F(SxMaintenanceReloadDuringFeed, ReloadsWhileDocumentsFeedLeaveEveryDocumentWhole) {
    constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";
    // Two files that differ in settings the compression and polling threads read.
    const std::string files[2] = {
        std::string(kRoot) + "ImagePlus\\G4Speed=3\n" + kRoot + "Firmware\\FeedAttemptDly=300\n",
        std::string(kRoot) + "ImagePlus\\G4Speed=5\n" + kRoot + "Firmware\\FeedAttemptDly=700\n"};
    config.write(files[0]);
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "SXRELOAD01");
    StartDevice("SXRELOAD01");
    SetParameters([](_DeviceParameters& p) {
        p.bPrintEnable = 0;
        p.bMICREnable = 1;
        p.ImagePropertiesFront1 = _ImageProperties{1, 0, 200, 256, 5};
        p.ImagePropertiesRear1 = p.ImagePropertiesFront1;
    });
    OnLine();
    constexpr uint32_t kDocuments = 8;
    AddDocumentsFrom(100, kDocuments);
    const DWORD device = id;
    Application::Answer([device](const Event& ev) {
        if (ev.id == WMPAR_SORTER_SET_ITEM_OUTPUT)
            EngineExport<Result (*)(DWORD, DWORD, uint32_t)>("devfunc037")(device, ev.value, 1);
    });

    std::atomic<bool> done{false};
    std::atomic<unsigned> failures{0}, reloads{0}, whileFeeding{0};
    std::thread reloader([&] {
        for (unsigned n = 0; !done; ++n) {
            config.write(files[n % 2]);
            const bool feeding = State(device) == 8;
            failures += e.f9100(n % 2 == 0 ? device : 0) != 0;
            ++reloads;
            whileFeeding += feeding;
        }
    });
    const Result started = engine.devfunc034(id);
    const auto ended = [](const std::vector<Event>& ev) {
        return Count(ev, WMPAR_DOC_COMPLETED) >= kDocuments && !Exceptions(ev).empty();
    };
    const bool completed = started == 0 && Application::WaitFor(ended) && WaitState(id, 5);
    done = true;
    reloader.join();
    ASSERT_EQ(0u, started);
    ASSERT_TRUE(completed);
    EXPECT_EQ(0u, failures.load());
    EXPECT_GT(whileFeeding.load(), 0u) << reloads.load() << " reloads, none while feeding";
    // Both files were read, by the reloads and not only by the start of feeding.
    EXPECT_GE(EngineLog::Count("G4 Threshold Speed 3"), 2u);
    EXPECT_GE(EngineLog::Count("G4 Threshold Speed 5"), 2u);
    const std::vector<Event> events = Application::Events();
    EXPECT_EQ(kDocuments, Count(events, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET));
    EXPECT_EQ(kDocuments, Count(events, WMPAR_IMAGES_READY));
    EXPECT_EQ(std::vector<uint32_t>{316}, Exceptions(events)) << "only the empty feeder ends the run";
}

// An export wired to its operation: the link frame it makes the scanner see, by code and class.
struct Wired {
    const char* name;
    int code, frameClass;
    std::function<Result()> call;
};

class SxMaintenanceWiredOperations : public SxMaintenanceEntryPoints {
protected:
    size_t Frames(int code, int frameClass) {
        size_t found = 0;
        for (const ScryonXSimRequest& r : Requests(scanner))
            if (r.kind == SCRYONXSIM_REQ_CONTROL && r.setup[1] == 19 && r.linkFrame == 1 &&
                r.linkCode == code && r.linkClass == frameClass)
                ++found;
        return found;
    }
    static std::vector<uint8_t> Bytes(const ScryonXSimRequest& r) {
        return std::vector<uint8_t>(r.data, r.data + r.dataLength);
    }
    // Only the frames of one operation stall, so that the polling thread keeps its connection.
    void Stall(int request, int code = SCRYONXSIM_ANY, int frameClass = SCRYONXSIM_ANY) {
        ScryonXSimFault fault;
        tolvan::usbtest::TheSim().DefaultFault(&fault);
        fault.kind = SCRYONXSIM_FAULT_STALL;
        fault.request = request;
        fault.linkCode = code;
        fault.linkClass = frameClass;
        ASSERT_EQ(1, tolvan::usbtest::TheSim().AddFault(scanner, &fault));
    }
    // Each call succeeds with its frame sent; with its frame stalled each answers the USB layer's
    // code, which is neither the bare failure 270 nor a refusal.
    void Check(const std::vector<Wired>& table) {
        for (const Wired& w : table) {
            tolvan::usbtest::TheSim().ClearRequests(scanner);
            EXPECT_EQ(0u, w.call()) << w.name;
            EXPECT_GE(Frames(w.code, w.frameClass), 1u) << w.name;
        }
        for (const Wired& w : table) {
            Stall(19, w.code, w.frameClass);
            const Result code = w.call();
            tolvan::usbtest::TheSim().ClearFaults(scanner);
            EXPECT_GE(code, 340u) << w.name;
            EXPECT_LE(code, 374u) << w.name;
        }
    }
};

TEST_F(SxMaintenanceWiredOperations, OffLineExportsReachTheScannerAndAnswerItsFailure) {
    const DWORD id = Connected("3000000010");
    ASSERT_EQ(0u, e.f19(id));
    DWORD value = 0;
    int first = 0, second = 0, third = 0;
    std::vector<BYTE> samples(8192);
    DWORD size = 0;
    int diagnostic[64];
    uint64_t record[3] = {}; // one jammed document's record
    Check({
        {"f1", 23, 0, [&] { return e.f1(id); }},
        {"f8", 13, 0, [&] { return e.f8(id, 3, 1, 0, 0); }},
        {"f8 timed", 11, 0, [&] { return e.f8(id, 1, 1, 0, 10); }},
        {"f9", 9, 0, [&] { return e.f9(id, 63); }},
        {"f10", 8, 0, [&] { return e.f10(id, 255); }},
        {"f12", 15, 0, [&] { return e.f12(id, 2, 40); }},
        {"f13", 16, 0, [&] { return e.f13(id, 2, &value); }},
        {"f14", 4, 0, [&] { return e.f14(id, 1, &value); }},
        {"f15", 0, 0, [&] { return e.f15(id, &value); }},
        {"f16", 1, 0, [&] { return e.f16(id, &value); }},
        {"f17", 2, 0, [&] { return e.f17(id, &value); }},
        {"f18", 19, 0, [&] { return e.f18(id, 10, &first, &second, &third); }},
        {"f51", 19, 0,
         [&] {
             size = DWORD(samples.size());
             return e.f51(id, 20, samples.data(), &size);
         }},
        {"f951", 19, 0, [&] { return e.f951(id, 10, diagnostic, 64); }},
        {"f26", 8, 1, [&] { return e.f26(id, &value); }},
        {"f930", 12, 1, [&] { return e.f930(id, 0, record); }},
        {"f40", 5, 0, [&] { return e.f40(id, 1, 1); }},
        {"f40 rear", 6, 0, [&] { return e.f40(id, 0, 0); }},
    });
    // The simulated scanner's own answers come back through the exports.
    ASSERT_EQ(0u, e.f12(id, 3, 77));
    ASSERT_EQ(0u, e.f13(id, 3, &value));
    EXPECT_EQ(77u, value);
    ASSERT_EQ(0u, e.f15(id, &value));
    uint32_t simStatus = 0, simError = 0;
    ASSERT_EQ(1, tolvan::usbtest::TheSim().GetStatusWord(scanner, &simStatus, &simError));
    EXPECT_EQ(0u, value & 1) << "an empty feeder";
    EXPECT_EQ(0u, e.f18(id, 10, &first, &second, &third));
    EXPECT_LT(second, -1000) << "MICR head at rest";
    // What the operation itself refuses, the export's frame lets through and reports as failed.
    EngineLog::Clear();
    EXPECT_NE(0u, e.f18(id, 0, &first, &second, &third)) << "no samples asked for";
    EXPECT_TRUE(EngineLog::Contains("SorterDevice::getMicrPower: UsbDevice::getMicrPower failed"));
    size = 100;
    EXPECT_NE(0u, e.f51(id, 20, samples.data(), &size)) << "a buffer below 8192 bytes";
    EXPECT_TRUE(EngineLog::Contains("SorterDevice::getMicrSamples: UsbDevice::getMicrSamples failed"));
    EXPECT_FALSE(EngineLog::Contains("Invalid parameter"));
    EXPECT_EQ(6u, State(id));
}

TEST_F(SxMaintenanceWiredOperations, OnLineExportsReachTheScannerAndAnswerItsFailure) {
    const DWORD id = Connected("3000000011");
    ASSERT_EQ(0u, engine.devfunc031(id));
    ASSERT_EQ(5u, State(id));
    DWORD value = 0;
    Check({
        {"f27", 9, 1, [&] { return e.f27(id, &value); }},
        {"f929", 11, 1, [&] { return e.f929(id, &value); }},
    });
    // The id is taken only while on line.
    EXPECT_EQ(0u, e.f44(id, 40));
    EXPECT_EQ(268u, e.f44(id, 0));
    ASSERT_EQ(0u, e.f19(id));
    EXPECT_EQ(269u, e.f44(id, 40));
    EXPECT_EQ(269u, e.f27(id, &value));
    EXPECT_EQ(269u, e.f929(id, &value));
}

TEST_F(SxMaintenanceWiredOperations, ResolutionsGoToTheScannerFrontTwiceThenRearTwice) {
    const DWORD id = Connected("3000000012", SCRYONXSIM_MODEL_MSX);
    tolvan::usbtest::TheSim().ClearRequests(scanner);
    ASSERT_EQ(0u, e.f86(id, 200, 100));
    auto sent = Control(53);
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(4u, sent[0].dataLength);
    EXPECT_EQ(std::vector<uint8_t>({200, 200, 100, 100}), Bytes(sent[0]));
    Stall(53);
    const Result code = e.f86(id, 200, 100);
    EXPECT_NE(0u, code);
    EXPECT_NE(270u, code);
    tolvan::usbtest::TheSim().ClearFaults(scanner);
    ASSERT_EQ(0u, engine.devfunc031(id));
    tolvan::usbtest::TheSim().ClearRequests(scanner);
    EXPECT_EQ(0u, e.f86(id, 100, 200));
    sent = Control(53);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(std::vector<uint8_t>({100, 100, 200, 200}), Bytes(sent[0]));
}

TEST_F(SxMaintenanceWiredOperations, CalibrationRunsThroughTheDeviceAndAnswersItsRefusal) {
    // The standard model has no calibration of its own: the device's 323 comes back.
    const DWORD id = Connected("3000000013", SCRYONXSIM_MODEL_MSX);
    EXPECT_EQ(323u, e.f50(id));
    EXPECT_EQ(3u, State(id));

    // A Plus calibrates and stores its light currents in the E2PROM.
    scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, "3000000015", 0, 13);
    const DWORD plus = Start("3000000015");
    const uint8_t cleared[2] = {0, 0};
    ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(scanner, 52, cleared, 2));
    ASSERT_EQ(0u, e.f19(plus));
    // Without a valid flash image the calibration fails; sealing the scanner's own gives it one.
    EXPECT_EQ(270u, e.f50(plus));
    std::vector<uint8_t> image(131072);
    ASSERT_EQ(1, TheSimExtra().ReadFlash(scanner, 0, image.data(), uint32_t(image.size())));
    ASSERT_EQ(0u, e.f53(plus, image.data(), 131072));
    EXPECT_EQ(0u, e.f50(plus)) << [] {
        std::string all;
        for (const std::string& line : EngineLog::Lines())
            all += line + "\n";
        return all;
    }();
    uint8_t ir[2] = {};
    ASSERT_EQ(1, tolvan::usbtest::TheSim().ReadE2Prom(scanner, 52, ir, 2));
    EXPECT_GT(ir[0], 0);
    EXPECT_GT(ir[1], 0);
    EXPECT_EQ(6u, State(plus));
}

TEST_F(SxMaintenanceWiredOperations, MicrStatisticsWithTheModeOffAnswerTheirOwnCode) {
    const DWORD id = Connected("3000000014");
    char first[151], third[151];
    int second[151], fourth[151], fifth = -1;
    EXPECT_EQ(282u, e.f41(id, first, second, third, fourth, &fifth));
    EXPECT_EQ(-1, fifth);
}

} // namespace
} // namespace sxtest
