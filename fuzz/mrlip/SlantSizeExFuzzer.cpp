// Fuzzed handle-based slant-and-size detection: records of every detector type with random sizes,
// sub-records of random sizes, random phase sequences over random strips of up to 256 lines,
// always released at the end, colour in pixel or plane order. Every buffer is exactly the size its
// description's image size states; now and then that is less than its lines take.
#include "MrlIp/DetectSlantAndSizeEx.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

namespace {

struct Strip {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
};

Strip fuzzedStrip(FuzzedDataProvider& in, long width, long spp, bool planes, long xdpi, long ydpi) {
    Strip s;
    tagMRLIMAGEINFO& d = s.desc;
    d.dwSize = in.ConsumeProbability<float>() < 0.95f ? 104 : in.ConsumeIntegralInRange<uint64_t>(0, 120);
    d.lWidth = in.ConsumeProbability<float>() < 0.9f ? width : in.ConsumeIntegralInRange<long>(0, 256);
    d.lHeight = in.ConsumeIntegralInRange<long>(0, 256);
    d.lBps = in.ConsumeProbability<float>() < 0.95f ? 8 : in.ConsumeIntegralInRange<long>(0, 16);
    d.lSpp = spp;
    d.dwRGBOrder = planes ? 1 : 0;
    // In plane order lSync is one plane's line.
    const long bytes = (d.lWidth * d.lBps + 7) / 8 * (planes ? 1 : spp);
    d.lSync = bytes + in.ConsumeIntegralInRange<long>(0, 3);
    d.lXResolution = xdpi;
    d.lYResolution = ydpi;
    size_t size = static_cast<size_t>(d.lSync * (planes ? spp : 1) * d.lHeight);
    if (in.ConsumeProbability<float>() < 0.05f)
        size = in.ConsumeIntegralInRange<size_t>(0, size);
    s.pixels.resize(size);
    // Mostly two levels, so that edges and runs appear.
    const unsigned char low = in.ConsumeIntegral<unsigned char>(), high = in.ConsumeIntegral<unsigned char>();
    for (auto& p : s.pixels)
        p = in.ConsumeBool() ? high : low;
    d.lpImage = s.pixels.empty() ? nullptr : s.pixels.data();
    d.tImageSize = s.pixels.size();
    return s;
}

uint32_t fuzzedSize(FuzzedDataProvider& in, uint32_t usual, uint32_t capacity) {
    return in.ConsumeProbability<float>() < 0.7f ? usual : in.ConsumeIntegralInRange<uint32_t>(0, capacity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static const int32_t types[] = {8, 10, 11, 13, 13, 13};
    const int32_t type = in.ConsumeProbability<float>() < 0.9f ? types[in.ConsumeIntegralInRange<int>(0, 5)]
                                                               : in.ConsumeIntegral<int32_t>();
    // One buffer large enough for every record; its size field says how much is the record's.
    alignas(8) unsigned char buffer[400] = {};
    auto* rec = reinterpret_cast<tagDETECTSLANTSIZEEXBASIC*>(buffer);
    for (size_t i = 24; i < sizeof buffer; ++i)
        buffer[i] = in.ConsumeProbability<float>() < 0.8f ? 0 : in.ConsumeIntegral<unsigned char>();
    const uint32_t usual = type == 13 ? 160 : (type == 8 || type == 11 ? 224 : (type == 10 ? 168 : 136));
    rec->dwSize = fuzzedSize(in, usual, sizeof buffer);
    rec->dwType = type;
    rec->dwResultFlags = in.ConsumeBool() ? 31 : in.ConsumeIntegral<uint32_t>();

    // Type 13's sub-records, each in a buffer larger than any size it may claim.
    alignas(8) unsigned char scanner[64] = {}, scan[232] = {}, setting[216] = {};
    auto* sc = reinterpret_cast<tagDETECTSLANTSIZEEX_SCANNERINFO*>(scanner);
    auto* si = reinterpret_cast<tagDETECTSLANTSIZEEX_SCANINFO*>(scan);
    auto* st = reinterpret_cast<tagDETECTSLANTSIZEEX_SETTINGINFO*>(setting);
    sc->cbsize = fuzzedSize(in, 56, sizeof scanner);
    for (int64_t& v : sc->sensorPos)
        v = in.ConsumeBool() ? -1 : in.ConsumeIntegral<int64_t>();
    sc->duplex_offset = in.ConsumeIntegralInRange<int64_t>(-40, 40);
    sc->bIsBackBlack = in.ConsumeProbability<float>() < 0.2f;
    si->cbsize = fuzzedSize(in, 216, sizeof scan);
    si->shadowID = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    si->paperSize[0] = in.ConsumeIntegral<int64_t>();
    si->paperSize[1] = in.ConsumeIntegral<int64_t>();
    si->topMargin = in.ConsumeIntegralInRange<int64_t>(-10, 300);
    si->bottomMargin = in.ConsumeIntegralInRange<int64_t>(-10, 300);
    si->leftMargin = in.ConsumeIntegral<int64_t>();
    si->rightMargin = in.ConsumeIntegral<int64_t>();
    si->DuplexScan = in.ConsumeBool();
    si->bCarrierSheetMode = in.ConsumeProbability<float>() < 0.1f;
    st->cbsize = fuzzedSize(in, 200, sizeof setting);
    st->distance = in.ConsumeIntegralInRange<int64_t>(-1, 100);
    for (int64_t* v : {&st->simplex_edge_th[0], &st->simplex_edge_th[1], &st->duplex_edge_th[0],
                       &st->duplex_edge_th[1], &st->duplex_br_th[0], &st->duplex_br_th[1]})
        *v = in.ConsumeBool() ? -1 : in.ConsumeIntegral<int64_t>();
    for (int i = 0; i < 4; ++i) {
        st->revise_margin_front[i] = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int64_t>();
        st->revise_margin_back[i] = in.ConsumeBool() ? 0 : in.ConsumeIntegral<int64_t>();
    }
    st->dwProcessFlag = in.ConsumeIntegral<uint32_t>();
    st->dwReserved1 = in.ConsumeIntegral<uint32_t>();
    if (type == 13) {
        auto* ex = reinterpret_cast<tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(buffer);
        ex->pScannerInfo = in.ConsumeProbability<float>() < 0.95f ? scanner : nullptr;
        ex->pScanInfo = in.ConsumeProbability<float>() < 0.95f ? scan : nullptr;
        ex->pSettingInfo = in.ConsumeBool() ? setting : nullptr;
    } else if (type == 10 || type == 11) {
        // Pointer fields of these records stay null: their layouts are their detectors' own.
        std::memset(buffer + 136, 0, sizeof buffer - 136);
    }

    const long width = in.ConsumeIntegralInRange<long>(0, 256);
    const long spp = in.ConsumeProbability<float>() < 0.8f ? 1 : 3;
    const bool planes = spp == 3 && in.ConsumeBool();
    const long xdpi = in.ConsumeBool() ? 300 : in.ConsumeIntegralInRange<long>(0, 1200);
    const long ydpi = in.ConsumeBool() ? xdpi : in.ConsumeIntegralInRange<long>(0, 1200);
    const int calls = in.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) {
        Strip front = fuzzedStrip(in, width, spp, planes, xdpi, ydpi),
              back = fuzzedStrip(in, width, spp, planes, xdpi, ydpi);
        si->pImg = in.ConsumeBool() ? &back.desc : nullptr;
        rec->dwPhase = in.ConsumeProbability<float>() < 0.9f ? in.ConsumeIntegralInRange<int32_t>(0, 6)
                                                            : in.ConsumeIntegral<int32_t>();
        // Phase 0 often comes with a description alone.
        if (rec->dwPhase == 0 && in.ConsumeBool()) {
            front.desc.lpImage = nullptr;
            front.desc.tImageSize = 0;
        }
        (void)DetectSlantAndSizeEx(in.ConsumeProbability<float>() < 0.95f ? &front.desc : nullptr, rec);
        si->pImg = nullptr;
    }
    rec->dwSize = sizeof(tagDETECTSLANTSIZEEXBASIC);
    rec->dwPhase = 4;
    (void)DetectSlantAndSizeEx(nullptr, rec);
    return rec->hDetect == nullptr ? 0 : -1;
}
