// Builds the on-board compensation tables and the front-end light slots from sensor geometry,
// modes, calibration values and profiles taken from the input, and checks that nothing is written
// outside the tables' used parts or the acquisition record.

#include "LightGain.h"

#include "Check.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace brm::host;

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    unsigned Byte() { return at < size ? data[at++] : 0; }
    unsigned Word() { return Byte() | Byte() << 8; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    SensorGeometry front{in.Word(), in.Word(), (in.Byte() & 1) != 0};
    SensorGeometry rear{in.Word(), in.Word(), (in.Byte() & 1) != 0};
    const int scanMode = int(in.Byte() % 6);
    const int specialMode = int(in.Byte() % 3);
    const int clear = int(in.Byte() & 1);
    ProfileStore profiles;
    for (unsigned type : {1u, 2u, 3u, 4u, 13u, 15u, 17u, 19u, 21u, 23u}) {
        uint8_t* p = profiles.Profile(type);
        for (unsigned i = 0; i < ProfileStore::kProfileBytes; i += 64)
            std::memset(p + i, int(in.Byte()), 64);
    }
    OnBoardTables t;
    t.black.fill(0xA5);
    t.gain.fill(0xA5);
    CalcOnBoardCompensationParameters(t, clear, scanMode, specialMode, front, rear, profiles);
    Check(t.pixelCount <= OnBoardTables::kMaxPixels, "the pixel count fits the tables");
    if (clear == 0) {
        for (size_t i = 2 * size_t(t.pixelCount); i < t.black.size(); ++i)
            Check(t.black[i] == 0xA5, "black levels stay within 2N");
        for (size_t i = 6 * size_t(t.pixelCount); i < t.gain.size(); ++i)
            Check(t.gain[i] == 0xA5, "gains stay within 6N");
    }

    for (Family family : {Family::k24x, Family::k1xx, Family::k23x}) {
        const size_t length = family == Family::k24x ? 103 : family == Family::k1xx ? 100 : 95;
        std::vector<uint8_t> acq(length + 16, 0x5A);
        LightCalibration c;
        c.gainR = uint16_t(in.Word()), c.gainG = uint16_t(in.Word()), c.gainB = uint16_t(in.Word());
        c.gainUV = uint16_t(in.Word()), c.gainGray = uint16_t(in.Word());
        c.offsetR = int16_t(in.Word()), c.offsetG = int16_t(in.Word()), c.offsetB = int16_t(in.Word());
        c.offsetUV = int16_t(in.Word()), c.offsetGray = int16_t(in.Word());
        c.pwmR = uint8_t(in.Byte()), c.pwmG = uint8_t(in.Byte()), c.pwmB = uint8_t(in.Byte()), c.pwmUV = uint8_t(in.Byte());
        for (int k = 0; k < 4; ++k) {
            const unsigned mix = in.Byte();
            const unsigned r = mix & 3 ? 33 : in.Byte(), g = mix & 3 ? 34 : in.Byte(), b = mix & 3 ? 33 : in.Byte();
            Check(ConfigLightGain(family, acq.data(), in.Byte() & 1 ? Side::rear : Side::front, in.Byte() & 3,
                                  in.Byte() & 3, c, r, g, b, in.Byte() & 1, in.Word(), in.Byte()) == 1,
                  "a light slot answers 1");
        }
        for (size_t i = length; i < acq.size(); ++i)
            Check(acq[i] == 0x5A, "the light slots stay within the record");
        Check(GainCode(family, in.Word()) <= 63, "gain codes are 6 bits");
        const int offset = OffsetCode(family, int(int16_t(in.Word())));
        Check(offset >= -255 && offset <= 255, "offset codes are 8 bits and a sign");
    }
    return 0;
}
