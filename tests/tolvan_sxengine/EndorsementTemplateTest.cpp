// The device's endorsement template met by two host threads at once: one sets an area's font while
// the other reads it back, or copies the template for the next document.

#include "DeviceFixture.h"
#include "virtualendorsement.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace SXEngine;
using sxtest::SxDeviceTest;

namespace {

class EndorsementTemplate : public SxDeviceTest {
protected:
    void Start() {
        Attach(SCRYONXSIM_MODEL_MSX_PLUS, "4000000001");
        Connect("4000000001");
    }
    // Every byte of the record tells which of the two fonts it belongs to.
    static SKAPI_FONT Font(char letter, int height) {
        SKAPI_FONT f;
        std::memset(&f, 0, sizeof f);
        f.height = height;
        f.width = height;
        f.weight = height;
        std::memset(f.faceName, letter, sizeof f.faceName - 1);
        return f;
    }
    static bool Whole(const SKAPI_FONT& f) {
        const char letter = f.height == 10 ? 'A' : f.height == 20 ? 'B' : 0;
        if (letter == 0 || f.width != f.height || f.weight != f.height)
            return false;
        for (size_t i = 0; i + 1 < sizeof f.faceName; ++i)
            if (f.faceName[i] != letter)
                return false;
        return true;
    }
};

// A reader never sees half of one font and half of the other.
TEST_F(EndorsementTemplate, AFontReadWhileAnotherThreadSetsItIsOneOfTheTwo) {
    Start();
    SKAPI_FONT a = Font('A', 10), b = Font('B', 20);
    ASSERT_TRUE(device->setVEProperty(0, VE_PROP_FONT, &a));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
            device->setVEProperty(0, VE_PROP_FONT, i % 2 ? &a : &b);
    });
    int torn = 0;
    for (int i = 0; i < 200000 && torn == 0; ++i) {
        SKAPI_FONT read;
        ASSERT_TRUE(device->getVEProperty(0, VE_PROP_FONT, &read));
        if (!Whole(read))
            ++torn;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(0, torn);
}

} // namespace
