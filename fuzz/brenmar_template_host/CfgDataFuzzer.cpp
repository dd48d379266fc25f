// Runs configuration data reads and writes of every family with types, lengths, buffers, pixel
// counts and double-feed sensor answers taken from the input, against a template side whose
// transfers fill what the scanner would. Checks that nothing is written past the caller's buffer or
// the template's records, and that the thickness search ends within its passes.

#include "CfgData.h"
#include "Clock.h"

#include "Check.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace brm::host;

namespace {

constexpr uint8_t kGuard = 0xA7;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    unsigned Byte() { return at < size ? data[at++] : 0; }
    unsigned Word() { return Byte() | Byte() << 8; }
    bool More() const { return at < size; }
};

// Sleeps cost nothing here.
class NoWait : public brm::Clock {
public:
    std::chrono::steady_clock::time_point SteadyNow() override { return {}; }
    timespec MonotonicNow() override { return {}; }
    void SleepFor(std::chrono::milliseconds) override {}
};

class Side : public CfgDataLink, public ThicknessLink {
public:
    Side(Family family, Input& in) : m_family(family), m_in(in) {}
    int EnterActiveMode() override { return (m_in.Byte() & 3) != 0 ? 1 : 0; }
    int FetchRecord(unsigned id, unsigned size) override {
        Check(id == 0x40 || id == 4 || id == 5, "records fetched are the named ones");
        Check(size <= 76, "record sizes are the family's");
        return int(m_in.Byte() & 1);
    }
    int SendRecord(unsigned id) override {
        Check(id == 0x40 || id == 0x42, "records sent are the writable ones");
        return 1;
    }
    int ReadMicrSamples(uint8_t* buffer, unsigned length) override {
        const unsigned unit = BulkUnit(m_family);
        std::memset(buffer, 0x11, (length + unit - 1) / unit * unit);
        return 1;
    }
    int SendDirectCommand(const uint8_t* frame, unsigned length) override {
        Check(length >= 2, "a direct frame holds a code");
        (void)frame;
        return 1;
    }
    int SendThicknessCommand(uint8_t, uint8_t) override { return 1; }
    int ReadSensorWord(uint16_t* word) override {
        *word = uint16_t(m_in.Word());
        return 1;
    }

private:
    Family m_family;
    Input& m_in;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NoWait clock;
    brm::SetClock(&clock);
    Input in{data, size};
    const Family family = Family(in.Byte() % 3);
    Side side(family, in);
    ProfileStore profiles;
    std::vector<uint8_t> image(76 + 8, kGuard), scan(46 + 8, kGuard), device(20, 0x44), counter(10, 0x55);
    DocumentNumbers numbers;
    CfgDataState state{&profiles, image.data(), scan.data(), device.data(), counter.data(), &numbers, &side};
    // Pixel counts straight from the input, as a CFG file or the scanner may give them.
    const unsigned image16 = ImageMechanicsBytes(family);
    for (unsigned i = 0; i < image16; ++i)
        image[i] = uint8_t(in.Byte());
    while (in.More()) {
        const unsigned op = in.Byte();
        const unsigned type = in.Byte() % 34;
        const unsigned length = in.Word() % 4200;
        std::vector<uint8_t> buffer(length + 16, kGuard);
        for (unsigned i = 0; i < length && in.More(); ++i)
            buffer[i] = uint8_t(in.Byte());
        if (op & 1)
            GetCfgData(family, side, state, type, buffer.data(), length);
        else
            SetCfgData(family, side, state, type, buffer.data(), length);
        for (size_t i = length; i < buffer.size(); ++i)
            Check(buffer[i] == kGuard, "nothing is written past the caller's buffer");
        for (size_t i = 76; i < image.size(); ++i)
            Check(image[i] == kGuard, "the image mechanics record keeps its size");
        for (size_t i = 46; i < scan.size(); ++i)
            Check(scan[i] == kGuard, "the scan mechanics record keeps its size");
    }
    brm::SetClock(nullptr);
    return 0;
}
