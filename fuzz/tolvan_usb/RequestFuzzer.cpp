// Sends arbitrary requests to a simulated Scryon X through its platform table: control requests
// (setup and data), bulk reads and bulk writes, as a host might.

#include "ScryonXSim.h"
#include "TolvanUsbBackend.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

void* gDevice = nullptr;

void Arrived(void*, void* device) {
    gDevice = device;
}
void Removed(void*, void*) {}

struct Target {
    const TolvanUsbBackend* backend = nullptr;
    void* handle = nullptr;
    void* interface = nullptr;
    uint32_t scanner = 0;
};

Target& TheTarget() {
    static Target target = [] {
        setenv("PELLIX_TOLVAN_TIME_SCALE", "1000", 1);
        Target made;
        made.backend = ScryonXSim_Backend();
        static const TolvanUsbBackendEvents events{Arrived, Removed, nullptr};
        void* session = nullptr;
        made.backend->open(&session, &events);
        ScryonXSimConfig config;
        ScryonXSim_DefaultConfig(&config);
        ScryonXSim_Attach(&config, &made.scanner);
        made.backend->watch(session, 0xF1A0, 0x0200);
        if (gDevice == nullptr || made.backend->deviceOpen(session, gDevice, 0, &made.handle) != 0 ||
            made.backend->interfaceOpen(made.handle, 0, &made.interface) != 0)
            std::abort();
        return made;
    }();
    return target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Target& target = TheTarget();
    ScryonXSimDocument document;
    ScryonXSim_DefaultDocument(&document);
    ScryonXSim_AddDocument(target.scanner, &document);
    std::vector<uint8_t> buffer(65536);
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++] % 3;
        if (op == 0) {
            if (size - at < 8)
                break;
            uint8_t setup[8];
            for (int i = 0; i < 8; ++i)
                setup[i] = data[at + i];
            at += 8;
            const uint16_t length = uint16_t(setup[6] | setup[7] << 8);
            if ((setup[0] & 0x80) == 0) {
                size_t take = std::min<size_t>(length, size - at);
                std::copy(data + at, data + at + take, buffer.begin());
                std::fill(buffer.begin() + take, buffer.begin() + length, 0);
                at += take;
            }
            // A board reset takes the scanner off the bus; the target keeps its one device.
            if (setup[1] == 70)
                continue;
            uint32_t moved = 0;
            target.backend->control(target.handle, setup, buffer.data(), 5, &moved);
            if (moved > length)
                __builtin_trap();
        } else {
            if (size - at < 3)
                break;
            const uint8_t pipe = data[at];
            const uint32_t length = uint32_t(data[at + 1] | data[at + 2] << 8);
            at += 3;
            uint32_t moved = 0;
            if (op == 1)
                target.backend->readPipe(target.interface, pipe, buffer.data(), length, 1, &moved);
            else
                target.backend->writePipe(target.interface, pipe, buffer.data(), length, 1, &moved);
            if (moved > length)
                __builtin_trap();
        }
    }
    ScryonXSim_ClearRequests(target.scanner);
    ScryonXSim_ClearFeeder(target.scanner);
    return 0;
}
