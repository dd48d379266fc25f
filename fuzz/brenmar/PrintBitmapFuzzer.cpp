// A print bitmap from the input (size, position, flags, head and density) placed into the print data
// buffer of the 24x and the 1xx template; every column lands inside the buffer.

#include "BRMLq100.h"
#include "Re240.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScannerLQ24xInterface pipe24x;
    static ScannerBRMLq1xxInterface pipe1xx;
    static auto re240 = std::make_unique<Re240>(&pipe24x);
    static auto vu30 = std::make_unique<BRMLq100>(&pipe1xx);
    if (size < 12)
        return 0;
    const unsigned width = (data[0] | data[1] << 8) % 4097;
    const unsigned height = (data[2] | data[3] << 8) % 400;
    const unsigned position = data[4] | data[5] << 8 | data[6] << 16 | unsigned(data[7]) << 24;
    const unsigned flags = data[8];
    const uint8_t head = data[9], density = data[10], which = data[11];
    const size_t rowBytes = ((width + 31) / 8) & ~size_t(3);
    std::vector<uint8_t> bits(rowBytes * height, 0xFF);
    if (!bits.empty())
        std::memcpy(bits.data(), data + 12, std::min(bits.size(), size - 12));
    if (which & 1) {
        Re240& t = *re240;
        const bool graphic = (head & 1) != 0;
        t.printerKind = graphic ? 1 : 0;
        t.printHeadHeight = graphic ? 160 : 12;
        t.printerFeature5 = graphic ? 4 : 1;
        t.printHeadVariant = (head >> 1) % 6;
        t.modelDirection = (head >> 4) & 1;
        brm::tpl::Put16(t.records.printer, 0, uint16_t(density << 1));
        t.SetBmpToPrint(bits.data(), width, height, position, flags);
    } else {
        BRMLq100& t = *vu30;
        t.modelDirection = (head >> 4) & 1;
        t.records.printer[0] = uint8_t(density << 1);
        t.SetBmpToPrint(bits.data(), width, height, position, flags);
    }
    return 0;
}
