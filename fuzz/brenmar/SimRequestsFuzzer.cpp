// Drives the simulated LQ scanner's table with requests taken from the input: documents for the
// hopper, command packets, descriptor vectors (image acquisition and scan records, image and MICR
// requests), status reads, bulk reads and short waits. The board must answer every request within
// its bounds: a status vector of its family's size, reads no longer than asked.

#include "BrenmarUsbBackend.h"
#include "FuzzInput.h"
#include "LQScannerSim.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Input : FuzzInput {
    uint16_t Word() { return uint16_t(Byte() << 8 | Byte()); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PELLIX_BRENMAR_TIME_SCALE", "1000", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BrmUsbBackend* usb = LQScannerSim_Backend();
    LQScannerSim_Reset();
    Input in{{data, size}};
    LQScannerSimConfig config;
    LQScannerSim_DefaultConfig(in.Byte() % 3, &config);
    uint32_t device = 0;
    if (!LQScannerSim_Attach(&config, &device))
        std::abort();
    void** list = nullptr;
    void* handle = nullptr;
    if (usb->getDeviceList(&list) != 1 || usb->open(list[0], &handle) != 0)
        std::abort();
    usb->freeDeviceList(list);
    const size_t statusSize = config.board == LQSCANNERSIM_BOARD_VU30 ? 15 : 38;

    for (int step = 0; step < 64 && !in.Empty(); ++step) {
        switch (in.Byte() % 6) {
        case 0: {
            LQScannerSimDocument d;
            LQScannerSim_DefaultDocument(&d);
            d.font = in.Byte() % 2;
            d.fault = in.Byte() % 3;
            d.reversed = in.Byte() % 2;
            d.length = in.Word();
            d.height = in.Word();
            d.signal = in.Word();
            for (size_t i = 0, n = in.Byte() % sizeof d.codeline; i < n; ++i)
                d.codeline[i] = char(in.Byte());
            LQScannerSim_AddDocument(device, &d);
            break;
        }
        case 1: {
            uint8_t packet[8] = {};
            const uint16_t n = uint16_t(in.Byte() % 8);
            for (uint16_t i = 0; i < n; ++i)
                packet[i] = in.Byte();
            usb->control(handle, 0x40, 0x11, 0, 3, packet, n, 2000);
            break;
        }
        case 2: {
            const uint16_t id = uint16_t(0x20 + in.Byte() % 8);
            const size_t n = in.Byte() % 120;
            std::vector<uint8_t> vector = {uint8_t(id >> 8), uint8_t(id), 0, uint8_t(n)};
            for (size_t i = 0; i < n; ++i)
                vector.push_back(in.Byte());
            const size_t head = config.board == LQSCANNERSIM_BOARD_VU30 ? 4 : 5;
            if (id == 0x25 && vector.size() >= head + 11) {
                // Keep the drawn window small enough for many runs a second.
                auto word = [&vector](size_t at) { return size_t(vector[at] << 8 | vector[at + 1]); };
                const size_t lines = word(head + 5) - std::min(word(head + 5), word(head + 3));
                const size_t bytes = word(head + 9) - std::min(word(head + 9), word(head + 7));
                if (lines * bytes > (1u << 20))
                    break;
            }
            usb->control(handle, 0x40, 0x11, 0, 2, vector.data(), uint16_t(vector.size()), 2000);
            break;
        }
        case 3: {
            uint8_t status[64];
            const int n = usb->control(handle, 0xC0, 0x21, 2, 2, status, sizeof status, 2000);
            if (n != int(statusSize + 4) || status[3] != statusSize)
                std::abort();
            break;
        }
        case 4: {
            const uint8_t endpoint = uint8_t(0x81 + in.Byte() % 3);
            std::vector<uint8_t> buffer(size_t(in.Word()) + 1);
            int moved = -1;
            usb->bulk(handle, endpoint, buffer.data(), int(buffer.size()), &moved, 10);
            if (moved < 0 || size_t(moved) > buffer.size())
                std::abort();
            break;
        }
        default:
            std::this_thread::sleep_for(std::chrono::microseconds(in.Byte()));
            break;
        }
    }
    usb->close(handle);
    return 0;
}
