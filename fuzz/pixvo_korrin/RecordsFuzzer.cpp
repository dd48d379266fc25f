// Arbitrary information records over a small raw page, whole and in strips: the chain answers a
// result code and never reads outside the records it is given. Sub-record pointers point into the
// fuzzed bytes' own small records.
#include "PixvoKorrin/Chain.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

// Fuzzed sub-records, each of its full size so that the chain's reads stay inside.
struct SubRecords {
    tagDETECT4POINTSINFO points[2];
    tagFEEDINGDIRECTIONINFO direction[2];
    tagREMOVESHADOWINFO shadow[2];
    tagGRAYTOBINARYINFO binary[2];
    tagGRCINFO grc[2];
    tagEMPHASISEDGEINFO edge[2];
    tagROTATE90XINFO rotate[2];
    tagTEXTIMAGEDIRECTIONINFO text[2];
    tagBLANKPAGEINFO blank[2];
    tagSKEWCORRECTIONINFO skew[2];
    tagREMOVEBORDERINFO border[2];
    tagERASEBACKPAGEINFO erase[2];
};

template <class T> void fill(FuzzedDataProvider& in, T& value) {
    const auto bytes = in.ConsumeBytes<unsigned char>(sizeof value);
    if (!bytes.empty())
        std::memcpy(&value, bytes.data(), bytes.size());
}

template <class T> T* maybe(FuzzedDataProvider& in, T& target) { return in.ConsumeBool() ? &target : nullptr; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static SubRecords sub;
    sub = {};
    for (int s = 0; s < 2; ++s) {
        fill(in, sub.points[s]);
        fill(in, sub.direction[s]);
        fill(in, sub.shadow[s]);
        fill(in, sub.binary[s]);
        sub.grc[s].ulSize = 1040;
        sub.grc[s].ucBrightness = in.ConsumeIntegral<unsigned char>();
        sub.grc[s].ucContrast = in.ConsumeIntegral<unsigned char>();
        fill(in, sub.edge[s]);
        fill(in, sub.rotate[s]);
        fill(in, sub.text[s]);
        fill(in, sub.blank[s]);
        fill(in, sub.skew[s]);
        fill(in, sub.border[s]);
        fill(in, sub.erase[s]);
    }
    tagFILTERDUPLEXINFO record{};
    const auto head = in.ConsumeBytes<unsigned char>(216);
    if (!head.empty())
        std::memcpy(&record, head.data(), head.size());
    record.ulSize = in.ConsumeBool() ? sizeof(tagFILTERDUPLEXINFO) : in.ConsumeBool() ? 488 : in.ConsumeIntegral<unsigned long>();
    record.bFolio = in.ConsumeBool();
    for (int s = 0; s < 2; ++s) {
        tagNORMALFILTERINFO& n = record.normal[s];
        const unsigned long versions[] = {120, 136, 144, 160, 168, 100};
        n.ulSize = versions[in.ConsumeIntegralInRange<int>(0, 5)];
        n.bReduceMoire = in.ConsumeBool();
        n.pGrayToBinaryInfo = maybe(in, sub.binary[s]);
        n.pGRCInfo = maybe(in, sub.grc[s]);
        n.pEmphasisEdgeInfo = maybe(in, sub.edge[s]);
        n.pRotate90xInfo = maybe(in, sub.rotate[s]);
        n.pTextImageDirectionInfo = maybe(in, sub.text[s]);
        n.pBlankPageInfo = maybe(in, sub.blank[s]);
        n.pSkewCorrectionInfo = maybe(in, sub.skew[s]);
        n.pEraseBackPageInfo = maybe(in, sub.erase[s]);
        n.bAutoSize = in.ConsumeBool();
        n.bSkewCorrection = in.ConsumeBool();
        n.bInverse = in.ConsumeBool();
        n.bDetectResolution = in.ConsumeBool();
        tagSPECIALFILTERINFO& sp = record.special[s];
        sp.ulSize = 104;
        sp.pDetect4PointsInfo = maybe(in, sub.points[s]);
        sp.pFeedingDirectionInfo = maybe(in, sub.direction[s]);
        sp.pRemoveShadowInfo = maybe(in, sub.shadow[s]);
        sp.pRemoveBorderInfo = maybe(in, sub.border[s]);
        sp.bCardScan = in.ConsumeBool();
        sp.bColorGapCorrect = in.ConsumeBool();
    }
    const long width = in.ConsumeIntegralInRange<long>(1, 32);
    const long spp = in.ConsumeBool() ? 3 : 1;
    // Page resolutions of 0 or 50 to 600 dpi and output resolutions up to 1200: the conversions stay
    // within 24 times the page's size; output pages (the cut-out's size) up to 1024 by 1024 (larger
    // pages only take longer).
    long dpi = in.ConsumeIntegralInRange<long>(0, 600);
    if (dpi != 0 && dpi < 50)
        dpi = 50;
    for (Mrl::tagIMAGEINFO* d : {&record.scanInfo, &record.outputInfo}) {
        d->lXResolution = std::clamp<long>(d->lXResolution, -1, 1200);
        d->lYResolution = std::clamp<long>(d->lYResolution, -1, 1200);
        d->lWidth = std::clamp<long>(d->lWidth, -1, 1024);
        d->lHeight = std::clamp<long>(d->lHeight, -1, 1024);
    }
    const int strips = in.ConsumeIntegralInRange<int>(0, 3);

    // A 488-byte record is the one-sided form: the chain reads it with that layout, so it gets one.
    tagFILTERSIMPLEXINFO simplex{};
    simplex.ulSize = 488;
    simplex.scanInfo = record.scanInfo;
    simplex.outputInfo = record.outputInfo;
    simplex.normal = record.normal[0];
    simplex.special = record.special[0];
    void* info = record.ulSize == 488 ? static_cast<void*>(&simplex) : static_cast<void*>(&record);

    CSpecialFilter chain;
    CImg image;
    image.createImg(width, 4, 8, spp, 0, dpi, dpi);
    if (strips == 0) {
        if (chain.setInfo(image, info) == 0)
            chain.IP(image);
        return 0;
    }
    for (int i = 0; i <= strips; ++i) {
        CImg strip;
        strip.createImg(width, 2, 8, spp, 0, dpi, dpi);
        const long state = i == 0 ? 1 : i == strips ? 3 : 2;
        if (chain.setInfo(strip, info) != 0)
            break;
        if (state == 1)
            chain.IPFirst(strip);
        else if (state == 2)
            chain.IPMiddle(strip);
        else
            chain.IPLast(strip);
    }
    return 0;
}
