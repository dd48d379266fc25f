// Every USB transfer of a connection's start-up, recorded at the transport's platform table over
// the simulated scanner and compared byte for byte with the checked-in traffic logs.
// PELLIX_UPDATE_GOLDEN=1 writes the logs anew instead.

#include "TemplateFixture.h"

#include "BrenmarUsbBackend.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LQ2OpenConnection(int mode, int clientValue, unsigned reserved);
extern "C" int LQ2CloseConnection(int index);

using namespace brmtest;

namespace {

// What crossed the platform table, one line per call and the bytes of each data stage.
struct Recorder {
    static const BrmUsbBackend* real;
    static std::string text;

    static void Line(const char* format, ...) __attribute__((format(printf, 1, 2))) {
        char line[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
        text += '\n';
    }
    // Hex rows of 32 bytes; a row equal to the one before is counted, not written again.
    static void Bytes(const uint8_t* data, size_t length) {
        size_t repeated = 0;
        for (size_t at = 0; at < length; at += 32) {
            const size_t n = std::min<size_t>(32, length - at);
            if (at >= 32 && n == 32 && std::memcmp(data + at, data + at - 32, 32) == 0) {
                ++repeated;
                continue;
            }
            if (repeated != 0)
                Line("    * %zu more rows as above", repeated);
            repeated = 0;
            std::string row = "    ";
            char hex[4];
            for (size_t i = 0; i < n; ++i) {
                std::snprintf(hex, sizeof hex, i + 1 < n ? "%02X " : "%02X", data[at + i]);
                row += hex;
            }
            Line("%s", row.c_str());
        }
        if (repeated != 0)
            Line("    * %zu more rows as above", repeated);
    }

    // The role of a vendor request, as the transport's requests name them.
    static const char* Kind(uint8_t type, uint8_t request, uint16_t value, uint16_t index) {
        const bool in = (type & 0x80) != 0;
        if (type == 0x80 && request == 6)
            return value >> 8 == 1 ? "device descriptor" : "standard descriptor";
        if (request == 0x11 && !in) {
            static const char* const kinds[] = {"?",           "fpga image", "descriptor",   "command",
                                                "eeprom data", "rs232 data", "long data 22", "long data 23"};
            return index < 8 ? kinds[index] : "?";
        }
        if (request == 0x21 && in)
            return index == 2   ? (value == 1 ? "information block" : "descriptor read")
                   : index == 4 ? "eeprom read"
                   : index == 5 ? "rs232 read"
                                : "?";
        switch (request) {
        case 0x12:
            return "loader record";
        case 0xA0:
            return value == 0xE600 ? "cpu reset" : "memory record";
        case 0x40:
            return "fpga start";
        case 0x44:
            return "eeprom start";
        default:
            return "?";
        }
    }

    static int Control(void* handle, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                       uint8_t* data, uint16_t length, unsigned timeoutMs) {
        const int result = real->control(handle, type, request, value, index, data, length, timeoutMs);
        const bool in = (type & 0x80) != 0;
        Line("%s ctl %02X req %02X value %04X index %04X length %u -> %d  %s", in ? "IN " : "OUT", type,
             request, value, index, unsigned(length), result, Kind(type, request, value, index));
        const size_t shown = in ? size_t(std::max(result, 0)) : length;
        if (data != nullptr)
            Bytes(data, std::min<size_t>(shown, length));
        return result;
    }
    static int Bulk(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                    unsigned timeoutMs) {
        int moved = 0;
        const int result = real->bulk(handle, endpoint, data, length, &moved, timeoutMs);
        if (transferred != nullptr)
            *transferred = moved;
        const bool in = (endpoint & 0x80) != 0;
        Line("%s bulk endpoint %02X length %d -> %d moved %d", in ? "IN " : "OUT", endpoint, length, result,
             moved);
        if (data != nullptr)
            Bytes(data, size_t(std::clamp(in ? moved : length, 0, length)));
        return result;
    }
    static int Open(void* device, void** handle) {
        const int result = real->open(device, handle);
        Line("open -> %d", result);
        return result;
    }
    static void Close(void* handle) {
        real->close(handle);
        Line("close");
    }
};
const BrmUsbBackend* Recorder::real = nullptr;
std::string Recorder::text;

BrmUsbBackend gRecording{};

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class StartUpTraffic : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        using Entry = const BrmUsbBackend* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(Sim().handle, "LQScannerSim_Backend"));
        ASSERT_NE(entry, nullptr);
        Recorder::real = entry();
        ASSERT_NE(Recorder::real, nullptr);
        gRecording = *Recorder::real;
        gRecording.control = &Recorder::Control;
        gRecording.bulk = &Recorder::Bulk;
        gRecording.open = &Recorder::Open;
        gRecording.close = &Recorder::Close;
        brm::SetUsbBackendForTesting(&gRecording);
        Recorder::text.clear();
    }
    void TearDown() override {
        brm::SetUsbBackendForTesting(nullptr);
        TemplateTest::TearDown();
    }

    // The start-up of one connection, recorded; the connection is closed again.
    std::string Connect(const char* title) {
        Recorder::text.clear();
        Recorder::Line("# %s", title);
        const int index = LQ2OpenConnection(0, 0, 0);
        const std::string log = Recorder::text;
        EXPECT_EQ(index, 1);
        if (index > 0) {
            EXPECT_EQ(LQ2CloseConnection(index), 1);
        }
        return log;
    }
    // The log against its checked-in copy, or written anew.
    static void ExpectGolden(const std::string& log, const char* name) {
        const std::filesystem::path path = std::filesystem::path(BRENMAR_TEMPLATE_DATA) / name;
        const char* update = std::getenv("PELLIX_UPDATE_GOLDEN");
        if (update != nullptr && std::string(update) == "1") {
            std::ofstream(path, std::ios::binary) << log;
            return;
        }
        const std::string golden = Read(path);
        ASSERT_FALSE(golden.empty()) << path;
        if (log == golden)
            return;
        // The first line that differs, for the report.
        std::istringstream a(log), b(golden);
        std::string x, y;
        for (int line = 1;; ++line) {
            const bool more = bool(std::getline(a, x)), moreGolden = bool(std::getline(b, y));
            if (!more && !moreGolden)
                break;
            if (x != y || more != moreGolden) {
                ADD_FAILURE() << name << " line " << line << ":\n  recorded: " << x << "\n  golden:   " << y;
                break;
            }
        }
    }
};

TEST_F(StartUpTraffic, AnRe240TakingItsFirmware) {
    Attach(LQSCANNERSIM_BOARD_RE240, 0, 0);
    std::filesystem::copy_file(BRENMAR_FIRMWARE_FILE, "RE240Firmware.bin");
    ExpectGolden(Connect("LQ2OpenConnection(0, 0, 0): an RE240 taking its firmware"),
                 "re240-startup-firmware.txt");
}

TEST_F(StartUpTraffic, AnRe240RunningItsFirmware) {
    Attach(LQSCANNERSIM_BOARD_RE240, 0, 1);
    ExpectGolden(Connect("LQ2OpenConnection(0, 0, 0): an RE240 running its firmware"), "re240-startup.txt");
}

TEST_F(StartUpTraffic, AVu30) {
    Attach(LQSCANNERSIM_BOARD_VU30, 0, 1);
    ExpectGolden(Connect("LQ2OpenConnection(0, 0, 0): a VU30 running its firmware"), "vu30-startup.txt");
}

} // namespace
