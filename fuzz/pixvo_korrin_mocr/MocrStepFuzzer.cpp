// Arbitrary code-line records over small pages of any format, through the code-line step alone and
// inside the chain, whole and in strips, over the real libMrlMocr.so of the drivers folder. The
// record's waveform and result buffers are the fuzzer's own; the step answers a result code, writes
// no more than the buffer size it is given and never reads outside the page.
#include "PixvoKorrin/Chain.h"
#include "PixvoKorrin/Mocr.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <dlfcn.h>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

constexpr size_t kBuffer = 300;

struct Buffers {
    std::vector<unsigned char> string = std::vector<unsigned char>(kBuffer, 0xA5), first = string,
                               second = string, confFirst = string, confSecond = string;
    unsigned char recognized = 0xA5;
    int length = -1;
    static bool keptFrom(const std::vector<unsigned char>& b, size_t from) {
        return std::all_of(b.begin() + static_cast<long>(std::min(from, b.size())), b.end(),
                           [](unsigned char c) { return c == 0xA5; });
    }
};

} // namespace

// The decoder loads its readers (and MrlIp for the magnetic ink enhancement) and frees them with the
// step; held open here for the whole run, so that the fuzzer's coverage counters in them stay mapped.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"libMrlMicr.so", "libGlyvon.so", "libMrlWin.so", "libMrlIp.so", "libMrlMocr.so"})
        dlopen((std::string(MORROW_DRIVERS) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CMocr* step = new CMocr; // one combiner for the run, as the chain keeps it
    FuzzedDataProvider in(data, size);
    const long width = in.ConsumeIntegralInRange<long>(1, 512);
    const long height = in.ConsumeIntegralInRange<long>(1, 256);
    const long bps = in.PickValueInArray({8L, 8L, 1L, 16L});
    const long spp = in.ConsumeBool() ? 3 : 1;
    const unsigned long order = spp == 3 && in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0;
    const long dpi = in.ConsumeIntegralInRange<long>(0, 600);
    CImg page;
    if (!page.createImg(width, height, bps, spp, order, dpi, in.ConsumeIntegralInRange<long>(0, 600)) || page.isNull())
        return 0;
    const auto pixels = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 4096));
    for (unsigned long i = 0; i < page.getImageSize() && !pixels.empty(); ++i)
        page.getImage()[i] = pixels[i % pixels.size()];

    Buffers out;
    std::vector<unsigned char> wave = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 8192));
    tagMOCRINFO record{};
    record.font = in.PickValueInArray({7u, 13u, 13u, in.ConsumeIntegral<unsigned>()});
    record.bEnableSpace = in.ConsumeIntegral<unsigned char>();
    record.lSensitibity = in.ConsumeIntegral<int>();
    record.lPlurarity = in.ConsumeIntegral<int>();
    record.pMicrData = in.ConsumeBool() && !wave.empty() ? wave.data() : nullptr;
    record.ulMicrData = record.pMicrData != nullptr ? wave.size() : in.ConsumeIntegralInRange<unsigned long>(0, 16);
    record.nResultSize = in.ConsumeIntegralInRange<unsigned>(0, kBuffer);
    record.pbRecognized = in.ConsumeBool() ? &out.recognized : nullptr;
    record.pResultString = in.ConsumeBool() ? out.string.data() : nullptr;
    record.pResultFirst = in.ConsumeBool() ? out.first.data() : nullptr;
    record.pResultSecond = in.ConsumeBool() ? out.second.data() : nullptr;
    record.pConfidenceFirst = in.ConsumeBool() ? out.confFirst.data() : nullptr;
    record.pConfidenceSecond = in.ConsumeBool() ? out.confSecond.data() : nullptr;
    record.pnResultLength = in.ConsumeBool() ? &out.length : nullptr;

    const int route = in.ConsumeIntegralInRange<int>(0, 2);
    long result = 0;
    if (route == 0) {
        // The stage alone over a rectangle that may leave the page.
        tagMOCR_RECT rect{in.ConsumeIntegralInRange<long>(-4, width + 4), in.ConsumeIntegralInRange<long>(-4, height + 4),
                          in.ConsumeIntegralInRange<long>(-4, width + 4), in.ConsumeIntegralInRange<long>(-4, height + 4)};
        CImg line;
        result = step->createMocrImage(page, line, rect);
        if (result == 0 && (line.getWidth() != rect.bottom - rect.top || line.getHeight() != rect.right - rect.left))
            std::abort();
        return 0;
    }
    if (route == 1) {
        if (step->setInfo(page, &record) == 0)
            result = step->IP(page);
    } else {
        // The chain on a one-sided record, whole or in strips.
        tagFILTERSIMPLEXINFO info{};
        info.ulSize = sizeof info;
        for (Mrl::tagIMAGEINFO* d : {&info.scanInfo, &info.outputInfo}) {
            d->dwSize = 104;
            d->lWidth = width;
            d->lHeight = height;
            d->lBps = bps;
            d->lSpp = spp;
            d->lXResolution = d->lYResolution = std::max(dpi, 1L);
        }
        info.normal.ulSize = 168;
        info.special.ulSize = 104;
        info.special.pMocrInfo = &record;
        CSpecialFilter chain;
        const int strips = in.ConsumeIntegralInRange<int>(0, 3);
        if (strips == 0) {
            if (chain.setInfo(page, &info) == 0)
                result = chain.IP(page);
        } else {
            const long lines = std::max(1L, height / (strips + 1));
            for (int i = 0; i <= strips; ++i) {
                const long top = std::min(height, i * lines), bottom = i == strips ? height : std::min(height, top + lines);
                if (bottom <= top)
                    break;
                CImg strip;
                if (!strip.createImg(width, bottom - top, page.getSync(), bps, spp, order, dpi, dpi) || strip.isNull())
                    break;
                std::memcpy(strip.getImage(), page.getImage() + top * page.getSync(), (bottom - top) * page.getSync());
                const long state = i == 0 ? 1 : i == strips ? 3 : 2;
                if (chain.setInfo(strip, &info) != 0)
                    break;
                if ((state == 1 ? chain.IPFirst(strip) : state == 2 ? chain.IPMiddle(strip) : chain.IPLast(strip)) != 0)
                    break;
            }
        }
    }
    // Never more than the buffer size, and never more than seventy bytes.
    const size_t cap = std::min<size_t>(record.nResultSize, 70);
    for (const auto* b : {&out.string, &out.first, &out.second, &out.confFirst, &out.confSecond})
        if (!Buffers::keptFrom(*b, cap))
            std::abort();
    if (out.length > static_cast<int>(cap))
        std::abort();
    (void)result;
    return 0;
}
