// The whole MR-T4 chain through its exported functions: raw duplex and simplex pages up to 512 x 256
// (12-bit packed rows, 8-bit rows, or one JPEG stream a side), whole or in First / Middle... / Last
// strips, with every step switched on or off by the input. Every record is carved out of a copy of
// the input (its size fields as they fall), so each record pointer points into that buffer or is
// null; pointers inside records point into it too. The chain answers a result code and reads and
// writes only inside the pages and records it is given.
#include "PixvoKorrin/PixvoMRT4.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <dlfcn.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

constexpr long kMaxWidth = 512, kMaxHeight = 256;

// The bytes the chain may read of a record: its longest form, which a large size field asks for.
template <class T> constexpr size_t kLongestForm = sizeof(T);
// The colour-or-grey record grows by a grey slice and a grey option from sizes 64 and 72 on.
template <> constexpr size_t kLongestForm<tagDETECTCOLORORGRAYINFO> = 72;

// The input's copy that every record lives in.
struct Pool {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;

    // A record of type T at an 8-aligned place the input picks, or null (now and then, or when it
    // does not fit). An input used up leaves every record there.
    template <class T> T* carve(FuzzedDataProvider& in, bool often = true) {
        constexpr size_t bytes = kLongestForm<T>;
        if (size < bytes || in.ConsumeIntegralInRange<int>(0, often ? 7 : 1) == 1)
            return nullptr;
        const size_t at = in.ConsumeIntegralInRange<size_t>(0, size - bytes) & ~size_t(7);
        return reinterpret_cast<T*>(this->bytes.get() + at);
    }
    // A pointer into the pool and how many bytes follow it (null and 0 now and then).
    unsigned char* place(FuzzedDataProvider& in, size_t& rest) {
        rest = 0;
        if (size == 0 || in.ConsumeIntegralInRange<int>(0, 3) == 1)
            return nullptr;
        const size_t at = in.ConsumeIntegralInRange<size_t>(0, size - 1) & ~size_t(7);
        rest = size - at;
        return bytes.get() + at;
    }
};

long resolution(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        return in.ConsumeIntegralInRange<long>(-1, 600);
    return in.PickValueInArray({100L, 150L, 200L, 200L, 240L, 300L, 300L, 400L, 600L});
}

// A size field: mostly the record's own, else anything.
unsigned long sizeField(FuzzedDataProvider& in, unsigned long own) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return in.ConsumeIntegral<unsigned long>();
    case 1: return in.ConsumeIntegralInRange<unsigned long>(0, own + 16);
    default: return own;
    }
}

// A one-line 16-bit shading reference of about the side's width.
void reference(FuzzedDataProvider& in, CImg& image, long width, long spp) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        return;
    width = std::max(1L, width + in.ConsumeIntegralInRange<long>(-2, 2) * in.ConsumeIntegralInRange<long>(0, 1));
    const long samples = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 4 - spp : spp;
    const unsigned long order = samples == 3 && in.ConsumeBool() ? Mrl::PLANE_ORDER : Mrl::PIXEL_ORDER;
    const long bps = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? 8 : 16;
    if (!image.createImg(width, 1, bps, samples, order, 300, 300) || image.isNull())
        return;
    const auto fill = in.ConsumeBytes<unsigned char>(image.getImageSize());
    if (!fill.empty())
        std::memcpy(image.getImage(), fill.data(), fill.size());
    // Mostly references of a plausible level: white near the top of 12 bits, black near the bottom.
    if (bps == 16 && in.ConsumeBool()) {
        auto* w = reinterpret_cast<uint16_t*>(image.getImage());
        for (unsigned long i = 0; i < image.getImageSize() / 2; ++i)
            w[i] = static_cast<uint16_t>(w[i] % 4096);
    }
}

// One side's records, each carved from the pool, its pointers fixed into the pool.
void normalRecords(FuzzedDataProvider& in, Pool& pool, tagNORMALFILTERINFO& n) {
    const unsigned long versions[] = {168, 168, 168, 160, 144, 136, 120, 100};
    n.ulSize = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<unsigned long>()
                                                         : versions[in.ConsumeIntegralInRange<int>(0, 7)];
    auto on = [&] { return static_cast<unsigned char>(in.ConsumeIntegralInRange<int>(0, 3) != 1); };
    n.bReduceMoire = on();
    if ((n.pDetectColorOrGrayInfo = pool.carve<tagDETECTCOLORORGRAYINFO>(in)))
        n.pDetectColorOrGrayInfo->ulSize = sizeField(in, sizeof(tagDETECTCOLORORGRAYINFO));
    for (tagDROPOUTCOLORINFO** colour : {&n.pDropOutColorInfo, &n.pEmphasisColorInfo}) {
        if ((*colour = pool.carve<tagDROPOUTCOLORINFO>(in, false)) == nullptr)
            continue;
        tagDROPOUTCOLORINFO& c = **colour;
        c.ulSize = sizeField(in, sizeof c);
        size_t rest = 0, rest2 = 0;
        c.lpColor = pool.place(in, rest);
        c.lpNewColors = pool.place(in, rest2);
        c.nColorCount = static_cast<int>(std::min(rest, rest2) / 4);
    }
    if ((n.pEraseBackPageInfo = pool.carve<tagERASEBACKPAGEINFO>(in, false)))
        n.pEraseBackPageInfo->ulSize = sizeField(in, sizeof(tagERASEBACKPAGEINFO));
    if ((n.pGRCInfo = pool.carve<tagGRCINFO>(in)))
        n.pGRCInfo->ulSize = sizeField(in, sizeof(tagGRCINFO));
    if ((n.pEmphasisEdgeInfo = pool.carve<tagEMPHASISEDGEINFO>(in)))
        n.pEmphasisEdgeInfo->ulSize = sizeField(in, sizeof(tagEMPHASISEDGEINFO));
    n.bAutoSize = on();
    n.bSkewCorrection = on();
    if ((n.pTextImageDirectionInfo = pool.carve<tagTEXTIMAGEDIRECTIONINFO>(in, false)))
        n.pTextImageDirectionInfo->ulSize = sizeField(in, sizeof(tagTEXTIMAGEDIRECTIONINFO));
    if ((n.pRotate90xInfo = pool.carve<tagROTATE90XINFO>(in))) {
        n.pRotate90xInfo->ulSize = sizeField(in, sizeof(tagROTATE90XINFO));
        if (in.ConsumeBool())
            n.pRotate90xInfo->lDegree = in.PickValueInArray({0L, 90L, 180L, 270L, -90L, 45L});
    }
    if ((n.pReverseInfo = pool.carve<tagREVERSEINFO>(in)))
        n.pReverseInfo->ulSize = sizeField(in, sizeof(tagREVERSEINFO));
    if ((n.pGrayToBinaryInfo = pool.carve<tagGRAYTOBINARYINFO>(in))) {
        n.pGrayToBinaryInfo->ulSize = sizeField(in, sizeof(tagGRAYTOBINARYINFO));
        if (in.ConsumeBool())
            n.pGrayToBinaryInfo->Method = in.ConsumeIntegralInRange<int>(0, 14);
    }
    n.bInverse = on();
    if ((n.pBlankPageInfo = pool.carve<tagBLANKPAGEINFO>(in)))
        n.pBlankPageInfo->ulSize = sizeField(in, sizeof(tagBLANKPAGEINFO));
    n.bDetectResolution = on();
    n.bColorSaturation = on();
    if ((n.pEPubFilterInfo = pool.carve<tagEPUBFILTERINFO>(in, false)))
        n.pEPubFilterInfo->ulSize = sizeField(in, sizeof(tagEPUBFILTERINFO));
    if ((n.pSkewCorrectionInfo = pool.carve<tagSKEWCORRECTIONINFO>(in))) {
        n.pSkewCorrectionInfo->ulSize = sizeField(in, sizeof(tagSKEWCORRECTIONINFO));
        if (in.ConsumeBool()) {
            n.pSkewCorrectionInfo->type = in.ConsumeIntegralInRange<int>(0, 2);
            n.pSkewCorrectionInfo->fill = in.ConsumeIntegralInRange<int>(0, 3);
        }
    }
    n.bPhoto = on();
    if ((n.pBinIPFilterInfo = pool.carve<tagBINIPFILTERINFO>(in, false)))
        n.pBinIPFilterInfo->ulSize = sizeField(in, sizeof(tagBINIPFILTERINFO));
}

void specialRecords(FuzzedDataProvider& in, Pool& pool, tagSPECIALFILTERINFO& s, tagSHADINGINFO& shading,
                    long width, long spp) {
    s.ulSize = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<unsigned long>() : 104;
    if (in.ConsumeIntegralInRange<int>(0, 5) != 0) {
        shading.ulSize = sizeField(in, sizeof shading);
        reference(in, shading.white, width, spp);
        reference(in, shading.black, width, spp);
        s.pShadingInfo = &shading;
    }
    if ((s.pSRGBConversionInfo = pool.carve<tagSRGBCONVERSIONINFO>(in))) {
        s.pSRGBConversionInfo->ulSize = sizeField(in, sizeof(tagSRGBCONVERSIONINFO));
        if (in.ConsumeBool())
            s.pSRGBConversionInfo->Type = in.ConsumeIntegralInRange<int>(0, 3);
    }
    if ((s.pDetect4PointsInfo = pool.carve<tagDETECT4POINTSINFO>(in)))
        s.pDetect4PointsInfo->ulSize = sizeField(in, sizeof(tagDETECT4POINTSINFO));
    if ((s.pFeedingDirectionInfo = pool.carve<tagFEEDINGDIRECTIONINFO>(in))) {
        s.pFeedingDirectionInfo->ulSize = sizeField(in, sizeof(tagFEEDINGDIRECTIONINFO));
        if (in.ConsumeBool())
            s.pFeedingDirectionInfo->ulDirection = in.PickValueInArray({0UL, 0UL, 180UL});
    }
    if ((s.pRemoveShadowInfo = pool.carve<tagREMOVESHADOWINFO>(in)))
        s.pRemoveShadowInfo->ulSize = sizeField(in, sizeof(tagREMOVESHADOWINFO));
    s.bCardScan = static_cast<unsigned char>(in.ConsumeIntegralInRange<int>(0, 3) == 1);
    s.bColorGapCorrect = in.ConsumeIntegralInRange<int>(0, 3) != 1;
    if ((s.pRemoveBorderInfo = pool.carve<tagREMOVEBORDERINFO>(in)))
        s.pRemoveBorderInfo->ulSize = sizeField(in, sizeof(tagREMOVEBORDERINFO));
    if ((s.pAddOnInfo = pool.carve<tagADDONINFO>(in, false)))
        s.pAddOnInfo->ulSize = sizeField(in, sizeof(tagADDONINFO));
    if ((s.pMocrInfo = pool.carve<tagMOCRINFO>(in))) {
        tagMOCRINFO& m = *s.pMocrInfo;
        size_t rest = 0;
        m.pMicrData = pool.place(in, rest);
        m.ulMicrData = in.ConsumeIntegralInRange<unsigned long>(0, rest);
        // The result buffers, each with room for the result size the record gives.
        size_t room = 80;
        for (unsigned char** buffer :
             {&m.pResultString, &m.pResultFirst, &m.pResultSecond, &m.pConfidenceFirst, &m.pConfidenceSecond}) {
            *buffer = pool.place(in, rest);
            if (*buffer != nullptr)
                room = std::min(room, rest);
        }
        m.nResultSize = in.ConsumeIntegralInRange<unsigned int>(0, static_cast<unsigned int>(room));
        m.pbRecognized = pool.place(in, rest);
        m.pnResultLength = reinterpret_cast<int*>(pool.place(in, rest));
        if (rest < sizeof(int))
            m.pnResultLength = nullptr;
    }
    s.pOcrInfo = pool.carve<tagOCRINFO>(in, false);
}

// The raw image of a scan and its description: 12-bit packed or 8-bit rows (both sides along each
// row when duplex), or a JPEG stream made of input bytes.
struct Raw {
    CImg front, back; // back: the back's JPEG stream
    Mrl::tagIMAGEINFO scan{};
    long rowBytes = 0; // bytes of one line (all its planes)
    bool jpeg = false;
};

bool makeRaw(FuzzedDataProvider& in, bool duplex, Raw& raw) {
    const long width = in.ConsumeIntegralInRange<long>(1, kMaxWidth);
    const long height = in.ConsumeIntegralInRange<long>(1, kMaxHeight);
    const long spp = in.ConsumeBool() ? 3 : 1;
    const int form = in.ConsumeIntegralInRange<int>(0, 4);
    const long dpi = resolution(in);
    Mrl::tagIMAGEINFO& d = raw.scan;
    d.dwSize = sizeof d;
    d.lWidth = width;
    d.lHeight = height;
    d.lSpp = spp;
    d.lXResolution = dpi;
    d.lYResolution = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? resolution(in) : dpi;
    if (form == 4) {
        raw.jpeg = true;
        d.lBps = 8;
        d.ulRGBOrder = Mrl::JPEG_STREAM;
        d.lSync = width * spp;
        for (CImg* side : {&raw.front, &raw.back}) {
            if (side == &raw.back && !duplex)
                break;
            const auto stream = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(1, 4096));
            if (stream.empty() || !side->createJpg(width, 8, spp, dpi, dpi, stream.size()) || side->isNull())
                return false;
            std::memcpy(side->getImage(), stream.data(), stream.size());
        }
        return true;
    }
    const long bps = form == 0 ? 8 : 12;
    const unsigned long order = spp == 3 && (bps == 12 || in.ConsumeBool()) ? Mrl::PLANE_ORDER : Mrl::PIXEL_ORDER;
    const long samplesAlong = (duplex ? 2 : 1) * width;
    const long sync = CImg::calcMinSync(samplesAlong, bps, spp, order) + in.ConsumeIntegralInRange<long>(0, 1) * 2;
    d.lBps = bps;
    d.ulRGBOrder = order;
    d.lSync = duplex ? sync / 2 : sync;
    if (!raw.front.createImg(0, 0, samplesAlong, height, sync, bps, spp, order, dpi, dpi) || raw.front.isNull())
        return false;
    raw.rowBytes = static_cast<long>(raw.front.getImageSize() / static_cast<unsigned long>(height));
    // The page's bytes: input bytes repeated.
    const auto fill = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 2048));
    unsigned char* p = raw.front.getImage();
    for (unsigned long i = 0; i < raw.front.getImageSize(); ++i)
        p[i] = fill.empty() ? static_cast<unsigned char>(i * 37) : fill[i % fill.size()];
    // Now and then a description that does not match the page.
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        d.lWidth = in.ConsumeIntegralInRange<long>(-1, kMaxWidth + 2);
        d.lHeight = in.ConsumeIntegralInRange<long>(-1, kMaxHeight + 2);
        d.lBps = in.PickValueInArray({1L, 8L, 12L, 16L});
        d.ulRGBOrder = in.ConsumeIntegralInRange<unsigned long>(0, 4);
    }
    return true;
}

Mrl::tagIMAGEINFO output(FuzzedDataProvider& in, const Mrl::tagIMAGEINFO& scan) {
    Mrl::tagIMAGEINFO o{};
    o.dwSize = sizeof o;
    o.lBps = in.ConsumeIntegralInRange<int>(0, 2) == 0 ? 1 : 8;
    o.lSpp = o.lBps == 8 && scan.lSpp == 3 && in.ConsumeBool() ? 3 : 1;
    o.ulRGBOrder = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<unsigned long>(0, 4) : 0;
    // Output resolutions at most twice the scan's keep the pages small.
    const long x = std::max(1L, scan.lXResolution), y = std::max(1L, scan.lYResolution);
    o.lXResolution = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? resolution(in) : std::min(resolution(in), 2 * x);
    o.lYResolution = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? std::min(resolution(in), 2 * y) : o.lXResolution;
    if (o.lXResolution > 2 * x || o.lYResolution > 2 * y) {
        o.lXResolution = std::min(o.lXResolution, 2 * x);
        o.lYResolution = std::min(o.lYResolution, 2 * y);
    }
    o.lWidth = o.lXResolution > 0 ? scan.lWidth * o.lXResolution / x : 0;
    o.lHeight = o.lYResolution > 0 ? scan.lHeight * o.lYResolution / y : 0;
    if (in.ConsumeBool()) {
        o.lXpos = in.ConsumeIntegralInRange<long>(-4, 64);
        o.lYpos = in.ConsumeIntegralInRange<long>(-4, 64);
        o.lWidth = in.ConsumeIntegralInRange<long>(-1, 2 * kMaxWidth);
        o.lHeight = in.ConsumeIntegralInRange<long>(-1, 2 * kMaxHeight);
    }
    o.lSync = (o.lWidth * o.lBps * o.lSpp + 7) / 8;
    return o;
}

struct Chain {
    void* handle = createPixvo();
    ~Chain() { deletePixvo(handle); }
};

} // namespace

// The code-line decoder loads its reader modules from beside it and frees them with the chain; held
// open here for the whole run, they stay mapped where the fuzzer counts their coverage.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : {"libMrlMicr.so", "libGlyvon.so", "libMrlWin.so", "libMrlIp.so", "libMrlMocr.so"})
        dlopen((std::string(MORROW_DRIVERS) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Pool pool;
    pool.bytes.reset(new unsigned char[size]);
    pool.size = size;
    std::memcpy(pool.bytes.get(), data, size);
    FuzzedDataProvider in(data, size);

    const bool duplex = in.ConsumeIntegralInRange<int>(0, 3) != 0;
    Raw raw;
    if (!makeRaw(in, duplex, raw))
        return 0;
    static tagFILTERDUPLEXINFO record;
    static tagSHADINGINFO shading[2];
    record = {};
    shading[0] = {};
    shading[1] = {};
    record.ulSize = sizeof record;
    record.scanInfo = raw.scan;
    record.outputInfo = output(in, raw.scan);
    record.bFolio = static_cast<unsigned char>(duplex && in.ConsumeIntegralInRange<int>(0, 7) == 0);
    for (int s = 0; s < 2; ++s) {
        normalRecords(in, pool, record.normal[s]);
        specialRecords(in, pool, record.special[s], shading[s], raw.scan.lWidth, raw.scan.lSpp);
    }
    if (in.ConsumeIntegralInRange<int>(0, 31) == 0)
        record.ulSize = in.ConsumeIntegral<unsigned long>();
    tagFILTERSIMPLEXINFO simplex{};
    simplex.ulSize = record.ulSize == sizeof record ? sizeof simplex : record.ulSize;
    simplex.scanInfo = record.scanInfo;
    simplex.outputInfo = record.outputInfo;
    simplex.normal = record.normal[0];
    simplex.special = record.special[0];

    Chain chain;
    if (chain.handle == nullptr)
        return 0;
    CImg front, back;
    const int strips = raw.jpeg ? in.ConsumeIntegralInRange<int>(0, 1) : in.ConsumeIntegralInRange<int>(0, 6);
    if (strips == 0) {
        if (!duplex)
            FilterSimplex(chain.handle, front, raw.front, &simplex);
        else if (raw.jpeg)
            FilterDuplex(front, back, raw.front, raw.back, &record);
        else
            FilterDuplex(chain.handle, front, back, raw.front, &record);
        return 0;
    }
    if (raw.jpeg) {
        // The streams in two pieces each: first, then last with the rest.
        auto piece = [](CImg& stream, unsigned long from, unsigned long to, CImg& out) {
            out.createJpg(stream.getWidth(), 8, stream.getSpp(), stream.getXResolution(), stream.getYResolution(),
                          to - from);
            if (!out.isNull() && to > from)
                std::memcpy(out.getImage(), stream.getImage() + from, to - from);
        };
        const unsigned long cut = in.ConsumeIntegralInRange<unsigned long>(1, raw.front.getImageSize());
        const unsigned long cutBack = duplex ? in.ConsumeIntegralInRange<unsigned long>(1, raw.back.getImageSize()) : 0;
        CImg f1, f2, b1, b2;
        piece(raw.front, 0, cut, f1);
        piece(raw.front, cut, raw.front.getImageSize(), f2);
        if (!duplex) {
            if (FilterSimplexFirst(chain.handle, front, f1, &simplex) == 0)
                FilterSimplexLast(chain.handle, front, f2, &simplex);
            return 0;
        }
        piece(raw.back, 0, cutBack, b1);
        piece(raw.back, cutBack, raw.back.getImageSize(), b2);
        if (FilterDuplexFirst(front, back, f1, b1, &record) == 0)
            FilterDuplexLast(front, back, f2, b2, &record);
        return 0;
    }
    // Strips of fuzzed heights cut from the raw rows; the last takes what is left.
    const long height = raw.front.getHeight();
    long top = 0;
    for (int i = 0; i <= strips && top < height; ++i) {
        long rows = i == strips ? height - top : in.ConsumeIntegralInRange<long>(1, std::max(1L, height - top));
        rows = std::min(rows, height - top);
        const bool last = top + rows >= height;
        CImg strip;
        if (!strip.createImg(0, 0, raw.front.getWidth(), rows, raw.front.getSync(), raw.front.getBps(),
                             raw.front.getSpp(), raw.front.getRGBOrder(), raw.front.getXResolution(),
                             raw.front.getYResolution()) ||
            strip.isNull())
            return 0;
        std::memcpy(strip.getImage(), raw.front.getImage() + top * raw.rowBytes, static_cast<size_t>(rows * raw.rowBytes));
        int r = 0;
        if (!duplex)
            r = i == 0 && last ? FilterSimplex(chain.handle, front, strip, &simplex)
                : i == 0      ? FilterSimplexFirst(chain.handle, front, strip, &simplex)
                : last        ? FilterSimplexLast(chain.handle, front, strip, &simplex)
                              : FilterSimplexMiddle(chain.handle, front, strip, &simplex);
        else
            r = i == 0 && last ? FilterDuplex(chain.handle, front, back, strip, &record)
                : i == 0      ? FilterDuplexFirst(chain.handle, front, back, strip, &record)
                : last        ? FilterDuplexLast(chain.handle, front, back, strip, &record)
                              : FilterDuplexMiddle(chain.handle, front, back, strip, &record);
        if (r != 0)
            break;
        top += rows;
    }
    return 0;
}
