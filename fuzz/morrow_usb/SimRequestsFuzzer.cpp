// Drives the simulated MR-T4 with arbitrary bulk transfers, clear-halts and attachments: the device
// parses every command block and data header it is sent.

#include "MRT4Sim.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MrlUsbBackend* usb = MRT4Sim_Backend();
    MRT4SimConfig config{};
    MRT4Sim_DefaultConfig(&config);
    config.protocol = size > 0 ? data[0] & 1 : 1;
    MRT4Sim_Attach(&config);
    MRT4Sim_ClearLog();
    void* context = nullptr;
    usb->init(&context);
    void* handle = usb->openVidPid(context, config.vendorId, config.productId);
    if (handle != nullptr && usb->claimInterface(handle, 0) == 0) {
        size_t at = 1;
        uint8_t buffer[512];
        for (int i = 0; i < 64 && at + 2 <= size; ++i) {
            const uint8_t op = data[at++];
            const size_t length = std::min<size_t>(data[at++] * 2u, sizeof buffer);
            int moved = 0;
            switch (op % 4) {
            case 0: {
                const size_t n = std::min(length, size - at);
                std::memcpy(buffer, data + at, n);
                at += n;
                usb->bulk(handle, 0x01, buffer, int(n), &moved, 1);
                break;
            }
            case 1: usb->bulk(handle, 0x81, buffer, int(length), &moved, 1); break;
            case 2: usb->clearHalt(handle, op & 0x80 ? 0x81 : 0x01); break;
            default: {
                MRT4SimFault fault{1 + op % 13, (op >> 4) % 5, -1, 0, 1, op >> 2};
                MRT4Sim_AddFault(&fault);
                break;
            }
            }
        }
    }
    if (handle != nullptr)
        usb->close(handle);
    usb->exit(context);
    MRT4Sim_ClearFaults();
    return 0;
}
