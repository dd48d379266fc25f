// A duplex personal check (6 x 2.75 in, lying 1.5 degrees skewed on the dark backing) from the
// simulated MR-T4's raw data to finished 200 dpi bilevel pages through the chain's exported strip
// calls, beside the same two sides through Leptonica.
// - The chain: the 12-bit packed colour rows of both sides along each line at 300 dpi across the
//   whole sensor, in 64-line strips as the driver hands them over (each strip copied out of the
//   scan, as the driver does), through collection, shading with references the chain's own light
//   calibration made from the simulated sensor, assembly, the outline corners of both sides,
//   resolution conversion to 200 dpi, border removal, skew correction with the cut to the paper,
//   colour to grey, the MR-T4's tone tables, grey to bilevel and the blank-page verdict.
// - Leptonica: each side as the 300 dpi colour page the sensor saw (already shaded, already
//   assembled: that work is not counted), pixConvertRGBToGray, pixScale to 200 dpi, a first
//   pixThresholdToBinary for pixFindSkew, pixRotate of the grey page by the angle found, and
//   pixThresholdToBinary of it.
// - The road's check: the document the simulated MR-T4 makes in raw mode for the raw road (a level
//   personal check along the track, its E-13B code line printed, the head's record of it) through
//   the stand-in driver's raw road itself (MsdRaw_Page after MsdRaw_Calibrate over the simulated
//   sensor): the same steps with the driver's records, the colour test, the quarter turn and the
//   code line from the head's record; beside the same two sides through Leptonica as above.
// Everything runs on one thread. Prints the speed ratio (target at least 1), the chain's time per
// check (target under 20 ms on one core), a hash of the pages' bytes, and the corners found and the
// blank-page verdicts; for the road's check its ratio, time, code line and verdicts.
#include "PixvoKorrin/GammaBuilder.h"
#include "PixvoKorrin/PixvoMRT4.h"
#include "MrlSynth/DarkSide.h"
#include "RawChain.h"
#include "RawPages.h"
#include "RawScan.h"
#include "RunTimes.h"
#include "Sensor.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Mrl::Pixvo::CImg;
using namespace Mrl::Pixvo::MRT4;

constexpr int kScanDpi = 300, kPageDpi = 200, kCalibrationRows = 8, kReferenceRows = 16;
constexpr long kStripRows = 64;
constexpr double kSkewDeg = 1.5;


uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void PutBe16(uint8_t* p, unsigned v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

bool ToImage(const mrt4sim::Page& page, CImg& image) {
    const unsigned long order = page.samples == 3 ? Mrl::PLANE_ORDER : Mrl::PIXEL_ORDER;
    if (!image.createImg(0, 0, page.width, page.height, page.sync, page.bits, page.samples, order, kScanDpi,
                         kScanDpi) ||
        image.isNull() || image.getImageSize() > page.data.size())
        return false;
    std::memcpy(image.getImage(), page.data.data(), image.getImageSize());
    return true;
}

// The simulated sensor under a calibration write, as the device answers it: the write's registers,
// a calibration scan unless it is the final write of the registers documents are read with.
struct Sensor {
    mrt4sim::SideRegisters regs[2];

    // The write's registers; the scan it asks for.
    mrt4sim::Page Write(const uint8_t* c) {
        for (int s = 0; s < 2; ++s) {
            const uint8_t* r = c + 8 + 8 * s;
            regs[s].gain = std::min<int>(r[0], 78);
            regs[s].offset = r[1];
            for (int k = 0; k < 3; ++k)
                regs[s].led[k] = Be16(r + 2 + 2 * k);
        }
        const int rows = std::clamp(int(c[3]), 1, 64), samples = c[6] == 1 ? 1 : 3;
        return mrt4sim::CalibrationScan(regs, c[7] != 0, samples, rows, kScanDpi, c[2] != 0);
    }

    bool Scan(const uint8_t* c, CImg* image) {
        if (image == nullptr) {
            for (int s = 0; s < 2; ++s) {
                const uint8_t* r = c + 8 + 8 * s;
                regs[s].gain = std::min<int>(r[0], 78);
                regs[s].offset = r[1];
                for (int k = 0; k < 3; ++k)
                    regs[s].led[k] = Be16(r + 2 + 2 * k);
            }
            return true;
        }
        return ToImage(Write(c), *image);
    }
};

// The driver's calibration scans over the simulated sensor, as the transport hands them over
// (colour in line order); the final write of the registers documents are read with scans nothing.
long DriverScan(void* context, const uint8_t* c, MsdRawImage* out) {
    Sensor& sensor = *static_cast<Sensor*>(context);
    *out = MsdRawImage{};
    if (Be16(c) == 0xFFFF) {
        sensor.Scan(c, nullptr);
        return 0;
    }
    const mrt4sim::Page page = sensor.Write(c);
    out->data = static_cast<uint8_t*>(std::malloc(page.data.size()));
    if (out->data == nullptr)
        return 3;
    std::memcpy(out->data, page.data.data(), page.data.size());
    out->size = page.data.size();
    out->width = page.width;
    out->height = page.height;
    out->sync = page.sync;
    out->bits = page.bits;
    out->samples = page.samples;
    out->order = page.samples == 3 ? Mrl::PLANE_ORDER : Mrl::PIXEL_ORDER;
    out->dpi = page.dpi;
    return 0;
}

void Record(const tagADJUSTINFO& info, uint16_t request, uint8_t flag, int rows, int samples, uint8_t* out) {
    std::memset(out, 0, 24);
    PutBe16(out, request);
    out[2] = flag;
    out[3] = uint8_t(rows);
    PutBe16(out + 4, unsigned(info.lXResolution));
    out[6] = uint8_t(samples);
    out[7] = info.bDuplex;
    for (int s = 0; s < 2; ++s) {
        const tagADJUSTSUBINFO& sub = s == 0 ? info.FrontAdjustInfo : info.BackAdjustInfo;
        uint8_t* r = out + 8 + 8 * s;
        r[0] = sub.Gain1;
        r[1] = sub.Offset1;
        PutBe16(r + 2, sub.RedLED);
        PutBe16(r + 4, sub.GreenLED);
        PutBe16(r + 6, sub.BlueLED);
    }
}

// The chain's light calibration over the sensor, then the colour white and black references of
// both sides; the sensor is left with the registers documents are read with.
bool Calibrate(Sensor& sensor, CImg white[2], CImg black[2]) {
    tagADJUSTINFO info{};
    info.ulSize = sizeof info;
    info.bDuplex = 1;
    info.lXResolution = kScanDpi;
    info.ScanMode = 2;
    if (AdjustLightFirst(&info, 2) != 0)
        return false;
    uint8_t record[24];
    long r = 0;
    for (int call = 0; call < 8; ++call) {
        const uint16_t request = uint16_t(info.ScanInfo);
        Record(info, request == 0xFFFF ? 0xFEFE : request, uint8_t(info.ScanInfo >> 16), kCalibrationRows, 3, record);
        CImg image;
        if (!sensor.Scan(record, &image))
            return false;
        if ((r = AdjustLightNext(image, &info)) != 0)
            break;
    }
    if (r != 4)
        return false;
    CImg whiteScan, blackScan;
    Record(info, 0xF3F3, 1, kReferenceRows, 3, record);
    if (!sensor.Scan(record, &whiteScan))
        return false;
    tagADJUSTINFO dark = info;
    for (tagADJUSTSUBINFO* s : {&dark.FrontAdjustInfo, &dark.BackAdjustInfo})
        s->RedLED = s->GreenLED = s->BlueLED = 0;
    Record(dark, 0xF3F3, 1, kReferenceRows, 3, record);
    if (!sensor.Scan(record, &blackScan))
        return false;
    if (AdjustLightLast(white[0], white[1], whiteScan, &info) != 0 ||
        AdjustLightLast(black[0], black[1], blackScan, &info) != 0)
        return false;
    for (int s = 0; s < 2; ++s)
        if (AdjustLightFix(white[s], black[s], &info, Mrl::Pixvo::tagSIDE(s), nullptr, 0) != 0)
            return false;
    Record(info, 0xFFFF, 0, 1, 3, record);
    return sensor.Scan(record, nullptr);
}

// The check as the sensor reads it, its drawn sides, and the chain's records for it.
struct Scene {
    bool ready = false;
    mrt4sim::Page drawn[2];
    mrt4sim::Page raw, rawLine;
    std::string codeLine;
    long rowBytes = 0;
    tagFILTERDUPLEXINFO record{};
    tagSHADINGINFO shading[2];
    Mrl::Pixvo::tagGRCINFO grc[2]{};
    Mrl::Pixvo::tagGRAYTOBINARYINFO binary[2]{};
    Mrl::Pixvo::tagBLANKPAGEINFO blank[2]{};
    tagDETECT4POINTSINFO points[2]{};
    tagREMOVEBORDERINFO border[2]{};

    Scene() {
        Sensor sensor;
        CImg white[2], black[2];
        if (!Calibrate(sensor, white, black))
            return;
        // The check lying skewed on the dark backing across the whole sensor, its back seen from
        // the other side.
        for (int side = 0; side < 2; ++side) {
            MrlSynth::DarkSideSpec spec;
            spec.pageWidthMm = mrt4sim::Sensor::Elements(kScanDpi) * 25.4 / kScanDpi;
            spec.pageHeightMm = 90.0;
            spec.centreXMm = side == 0 ? 80.0 : spec.pageWidthMm - 80.0;
            spec.centreYMm = 45.0;
            spec.skewDeg = side == 0 ? kSkewDeg : -kSkewDeg;
            spec.xdpi = spec.ydpi = kScanDpi;
            spec.samples = 3;
            spec.seed = 1 + 1000 * side;
            const MrlSynth::ScannedSide scanned = MrlSynth::drawDarkSide(spec);
            mrt4sim::Page& page = drawn[side];
            page.width = uint32_t(scanned.width);
            page.height = uint32_t(scanned.height);
            page.sync = uint32_t(scanned.width * 3);
            page.bits = 8;
            page.samples = 3;
            page.dpi = kScanDpi;
            page.data.resize(size_t(page.sync) * page.height);
            for (uint32_t y = 0; y < page.height; ++y)
                std::memcpy(page.data.data() + size_t(y) * page.sync, scanned.pixels.data() + size_t(y) * scanned.stride,
                            page.sync);
        }
        raw = mrt4sim::DocumentScan(drawn, sensor.regs, true, 3, kScanDpi);
        rowBytes = long(raw.sync) * long(raw.samples);
        // The simulated MR-T4's own level check with its E-13B code line, on the platen's white.
        MRT4SimDocument document{};
        std::snprintf(document.codeLine, sizeof document.codeLine, "<%09d<1234567890%02d:", 100000001, 1);
        const mrt4sim::Page lineSides[2] = {mrt4sim::DrawSide(document, 0, 8, 3, kScanDpi),
                                            mrt4sim::DrawSide(document, 1, 8, 3, kScanDpi)};
        rawLine = mrt4sim::DocumentScan(lineSides, sensor.regs, true, 3, kScanDpi);
        codeLine = document.codeLine;
        Mrl::tagIMAGEINFO scan{};
        scan.dwSize = sizeof scan;
        scan.lWidth = long(raw.width) / 2;
        scan.lHeight = long(raw.height);
        scan.lSync = long(raw.sync) / 2;
        scan.lBps = 12;
        scan.lSpp = 3;
        scan.ulRGBOrder = Mrl::PLANE_ORDER;
        scan.lXResolution = scan.lYResolution = kScanDpi;
        record.ulSize = sizeof record;
        record.scanInfo = scan;
        Mrl::tagIMAGEINFO& out = record.outputInfo;
        out = scan;
        out.lBps = 1;
        out.lSpp = 1;
        out.ulRGBOrder = Mrl::PIXEL_ORDER;
        out.lXResolution = out.lYResolution = kPageDpi;
        out.lWidth = kPageDpi * scan.lWidth / kScanDpi;
        out.lHeight = kPageDpi * scan.lHeight / kScanDpi;
        out.lSync = (out.lWidth + 7) / 8;
        for (int side = 0; side < 2; ++side) {
            grc[side].ulSize = sizeof grc[side];
            grc[side].ucBrightness = 128;
            grc[side].ucContrast = 128;
            GammaBuilderImp::buildBinGamma(grc[side].ucTables[0], 256, 128, 4);
            for (int t = 1; t < 4; ++t)
                GammaBuilderImp::buildColorGamma(grc[side].ucTables[t], 256, 128, 4);
            binary[side] = {sizeof binary[side], 0, 128, 128};
            Mrl::Pixvo::tagNORMALFILTERINFO& n = record.normal[side];
            n.ulSize = 168;
            n.pGRCInfo = &grc[side];
            n.pGrayToBinaryInfo = &binary[side];
            // The document found by its outline, its border removed, turned upright and cut to the
            // paper; the blank-page verdict. (No colour-or-grey decision: the pages asked for are
            // bilevel.)
            n.bSkewCorrection = 1;
            n.bAutoSize = 1;
            blank[side] = {sizeof blank[side], 20, 0};
            n.pBlankPageInfo = &blank[side];
            points[side].ulSize = sizeof points[side];
            record.special[side].pDetect4PointsInfo = &points[side];
            border[side] = {sizeof border[side], 0};
            record.special[side].pRemoveBorderInfo = &border[side];
            shading[side].ulSize = sizeof shading[side];
            shading[side].white = white[side];
            shading[side].black = black[side];
            record.special[side].ulSize = 104;
            record.special[side].pShadingInfo = &shading[side];
        }
        ready = true;
    }
};

// The chain writes the corners and the verdicts into the scene's records.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The pages of the last check, for telling that a change to the chain kept them byte for byte.
uint64_t g_PagesHash = 0;
std::string g_CodeLine;
long g_PagesSize[6] = {};
std::string g_Corners;

uint64_t Hash(const CImg& page, uint64_t h) {
    for (unsigned long i = 0; i < page.getImageSize(); ++i)
        h = (h ^ page.getImage()[i]) * 0x100000001b3ull;
    return h;
}

void BM_ChainDuplexCheck(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ready) {
        state.SkipWithError("the calibration over the simulated sensor failed");
        return;
    }
    tagFILTERDUPLEXINFO record = scene.record;
    // Argument 0: the raw road's steps alone, without finding the document (no corners, border
    // removal, skew correction or blank-page verdict). Argument 2: the same steps and the code-line
    // step on the front, over the simulator's level check with its code line.
    const bool finding = state.range(0) == 1, reading = state.range(0) == 2;
    const mrt4sim::Page& raw = reading ? scene.rawLine : scene.raw;
    record.scanInfo.lHeight = long(raw.height);
    record.outputInfo.lHeight = kPageDpi * record.scanInfo.lHeight / kScanDpi;
    static unsigned char recognised, text[5][80];
    static int length;
    tagMOCRINFO mocr{};
    mocr.font = 13;
    mocr.nResultSize = sizeof text[0];
    mocr.pbRecognized = &recognised;
    mocr.pResultString = text[0];
    mocr.pResultFirst = text[1];
    mocr.pResultSecond = text[2];
    mocr.pConfidenceFirst = text[3];
    mocr.pConfidenceSecond = text[4];
    mocr.pnResultLength = &length;
    if (reading)
        record.special[0].pMocrInfo = &mocr;
    if (!finding)
        for (int side = 0; side < 2; ++side) {
            record.normal[side].bSkewCorrection = record.normal[side].bAutoSize = 0;
            record.normal[side].pBlankPageInfo = nullptr;
            record.special[side].pDetect4PointsInfo = nullptr;
            record.special[side].pRemoveBorderInfo = nullptr;
        }
    void* chain = createPixvo();
    const long height = long(raw.height);
    for (auto _ : state) {
        CImg front, back;
        int r = 0;
        for (long top = 0; top < height && r == 0; top += kStripRows) {
            const long rows = std::min(kStripRows, height - top);
            CImg strip;
            strip.createImg(0, 0, raw.width, rows, raw.sync, 12, 3, Mrl::PLANE_ORDER, kScanDpi, kScanDpi);
            std::memcpy(strip.getImage(), raw.data.data() + top * scene.rowBytes, size_t(rows * scene.rowBytes));
            CImg f, b;
            const bool first = top == 0, last = top + rows >= height;
            r = first  ? FilterDuplexFirst(chain, f, b, strip, &record)
                : last ? FilterDuplexLast(chain, f, b, strip, &record)
                       : FilterDuplexMiddle(chain, f, b, strip, &record);
            if (r == 0 && last) {
                front.attachImg(f);
                back.attachImg(b);
            }
        }
        if (r != 0 || front.isNull() || back.isNull() || front.getXResolution() != kPageDpi) {
            std::fprintf(stderr, "the chain answered %d\n", r);
            state.SkipWithError("the chain did not give both pages");
            break;
        }
        benchmark::DoNotOptimize(front.getImage());
        benchmark::DoNotOptimize(back.getImage());
        if (finding && g_PagesHash == 0) {
            state.PauseTiming();
            g_PagesHash = Hash(back, Hash(front, 0xcbf29ce484222325ull));
            const long sizes[6] = {front.getWidth(), front.getHeight(), back.getWidth(), back.getHeight(),
                                   front.getBps() * front.getSpp(), back.getBps() * back.getSpp()};
            std::memcpy(g_PagesSize, sizes, sizeof sizes);
            for (int side = 0; side < 2; ++side) {
                const tagDETECT4POINTSINFO& p = scene.points[side];
                char line[200];
                std::snprintf(line, sizeof line, "%s (%ld,%ld) (%ld,%ld) (%ld,%ld) (%ld,%ld) blank %d",
                              side ? "; back" : "front", p.LeftTop.x, p.LeftTop.y, p.RightTop.x, p.RightTop.y,
                              p.LeftBottom.x, p.LeftBottom.y, p.RightBottom.x, p.RightBottom.y,
                              int(scene.blank[side].bBlankPage));
                g_Corners += line;
            }
            state.ResumeTiming();
        }
    }
    deletePixvo(chain);
    state.SetItemsProcessed(state.iterations());
    if (reading)
        g_CodeLine = std::string(reinterpret_cast<const char*>(text[0]), size_t(std::clamp(length, 0, 80))) +
                     (recognised ? "" : " (not recognised)") + "; printed " + scene.codeLine;
}

// The raw road's document as the simulated MR-T4 makes it, and the driver's settings for it: duplex
// 200 dpi bilevel pages, neutral tone, the code line, deskew.
struct RoadScene {
    bool ready = false;
    Sensor sensor;
    mrt4sim::Page raw, drawn[2];
    std::vector<uint8_t> waveform;
    MsdRawImage rawImage{}, waveImage{};
    MsdRawSettings settings{};
    std::string codeLine;

    RoadScene() {
        if (MsdRaw_Calibrate(DriverScan, &sensor, kScanDpi) != 0)
            return;
        MRT4SimDocument document{};
        std::snprintf(document.codeLine, sizeof document.codeLine, "<%09d<1234567890%02d:", 100000001, 1);
        codeLine = document.codeLine;
        raw = mrt4sim::ScanRawDocument(document, sensor.regs, true, 3, kScanDpi, 0);
        for (int side = 0; side < 2; ++side)
            drawn[side] = mrt4sim::DrawRawSide(document, side, 3, kScanDpi, 0);
        long perChannel = 0;
        waveform = mrt4sim::HeadWaveform(document, &perChannel);
        rawImage.data = raw.data.data();
        rawImage.size = raw.data.size();
        rawImage.width = raw.width;
        rawImage.height = raw.height;
        rawImage.sync = raw.sync;
        rawImage.bits = raw.bits;
        rawImage.samples = raw.samples;
        rawImage.order = Mrl::PLANE_ORDER;
        rawImage.dpi = raw.dpi;
        waveImage.data = waveform.data();
        waveImage.size = waveform.size();
        waveImage.width = waveImage.sync = perChannel;
        waveImage.height = 3;
        waveImage.bits = 8;
        waveImage.samples = 1;
        settings.duplex = 1;
        settings.bilevel = 1;
        settings.samples = 1;
        settings.xdpi = settings.ydpi = kPageDpi;
        settings.brightness[0] = settings.brightness[1] = 128;
        settings.contrast[0] = settings.contrast[1] = 4;
        settings.micr = 1;
        settings.deskew = 1;
        ready = !waveform.empty();
    }
};

RoadScene& TheRoadScene() {
    static RoadScene scene;
    return scene;
}

std::string g_RoadFound;

void BM_ChainRoadCheck(benchmark::State& state) {
    RoadScene& scene = TheRoadScene();
    if (!scene.ready) {
        state.SkipWithError("the driver's calibration over the simulated sensor failed");
        return;
    }
    MsdRawFound found{};
    MsdRawImage front{}, back{};
    for (auto _ : state) {
        const long r = MsdRaw_Page(&scene.rawImage, nullptr, &scene.waveImage, &scene.settings, &front, &back, &found);
        if (r != 0) {
            std::fprintf(stderr, "the driver's raw road answered %ld\n", r);
            state.SkipWithError("the driver's raw road did not give both pages");
            break;
        }
        benchmark::DoNotOptimize(front.data);
        benchmark::DoNotOptimize(back.data);
        if (g_RoadFound.empty()) {
            state.PauseTiming();
            uint64_t h = 0xcbf29ce484222325ull;
            for (const MsdRawImage* page : {&front, &back})
                for (size_t i = 0; i < page->size; ++i)
                    h = (h ^ page->data[i]) * 0x100000001b3ull;
            char line[400];
            std::snprintf(line, sizeof line,
                          "pages %ld x %ld and %ld x %ld x %ld bits, bytes hash %016llx; blank %d and %d; code line "
                          "read: %s; printed %s",
                          front.width, front.height, back.width, back.height, front.bits * front.samples,
                          static_cast<unsigned long long>(h), found.blank[0], found.blank[1],
                          found.codeLine[0] ? found.codeLine : "(none)", scene.codeLine.c_str());
            g_RoadFound = line;
            state.ResumeTiming();
        }
        std::free(front.data);
        std::free(back.data);
        front = back = MsdRawImage{};
    }
    state.SetItemsProcessed(state.iterations());
}

PIX* ColourPix(const mrt4sim::Page& page) {
    PIX* pix = pixCreate(int(page.width), int(page.height), 32);
    pixSetResolution(pix, kScanDpi, kScanDpi);
    for (uint32_t y = 0; y < page.height; ++y) {
        l_uint32* line = pixGetData(pix) + size_t(y) * pixGetWpl(pix);
        const uint8_t* in = page.data.data() + size_t(y) * page.sync;
        for (uint32_t x = 0; x < page.width; ++x)
            composeRGBPixel(in[3 * x], in[3 * x + 1], in[3 * x + 2], line + x);
    }
    return pix;
}

void LeptonicaCheck(benchmark::State& state, const mrt4sim::Page drawn[2]) {
    PIX* sides[2] = {ColourPix(drawn[0]), ColourPix(drawn[1])};
    const float scale = float(kPageDpi) / float(kScanDpi);
    for (auto _ : state) {
        for (PIX* side : sides) {
            PIX* grey = pixConvertRGBToGray(side, 0.299f, 0.587f, 0.114f);
            PIX* scaled = pixScale(grey, scale, scale);
            PIX* rough = pixThresholdToBinary(scaled, 128);
            l_float32 angle = 0, confidence = 0;
            pixFindSkew(rough, &angle, &confidence);
            PIX* upright = pixRotate(scaled, angle * 3.14159265f / 180.0f, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
            PIX* page = pixThresholdToBinary(upright, 128);
            benchmark::DoNotOptimize(pixGetData(page));
            for (PIX* p : {grey, scaled, rough, upright, page})
                pixDestroy(&p);
        }
    }
    for (PIX*& side : sides)
        pixDestroy(&side);
    state.SetItemsProcessed(state.iterations());
}

void BM_LeptonicaDuplexCheck(benchmark::State& state) {
    const Scene& scene = TheScene();
    if (!scene.ready) {
        state.SkipWithError("the calibration over the simulated sensor failed");
        return;
    }
    LeptonicaCheck(state, scene.drawn);
}

void BM_LeptonicaRoadCheck(benchmark::State& state) {
    const RoadScene& scene = TheRoadScene();
    if (!scene.ready) {
        state.SkipWithError("the driver's calibration over the simulated sensor failed");
        return;
    }
    LeptonicaCheck(state, scene.drawn);
}

// The ratios' reporter, keeping also the chain's time per check in milliseconds.
class Reporter : public RunTimesReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool check = run.run_name.function_name == "BM_ChainDuplexCheck" && run.run_name.args == "1";
            const bool road = run.run_name.function_name == "BM_ChainRoadCheck";
            if (run.error_occurred || (!check && !road))
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            bool& medianSeen = check ? m_Median : m_RoadMedian;
            if (median || (run.run_type == Run::RT_Iteration && !medianSeen))
                (check ? m_ChainMs : m_RoadMs) = run.GetAdjustedRealTime();
            medianSeen = medianSeen || median;
        }
        RunTimesReporter::ReportRuns(runs);
    }
    double chainMs() const { return m_ChainMs; }
    double roadMs() const { return m_RoadMs; }

private:
    double m_ChainMs = 0, m_RoadMs = 0;
    bool m_Median = false, m_RoadMedian = false;
};

BENCHMARK(BM_ChainDuplexCheck)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LeptonicaDuplexCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainRoadCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LeptonicaRoadCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setLeptDebugOK(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    if (auto ratio = reporter.Ratio("BM_ChainDuplexCheck/1", "BM_LeptonicaDuplexCheck"))
        std::printf("duplex check 200 dpi, raw to pages  speed ours/Leptonica %.2fx; target >= 1.00\n", *ratio);
    if (reporter.chainMs() > 0)
        std::printf("duplex check 200 dpi, raw to pages  %.2f ms per check; target under 20 ms on one core\n",
                    reporter.chainMs());
    if (auto ratio = reporter.Ratio("BM_ChainDuplexCheck/1", "BM_ChainDuplexCheck/0"); ratio && reporter.chainMs() > 0)
        std::printf("  of which the raw road's steps alone (no corners, border removal, skew correction or blank-page "
                    "verdict): %.2f ms\n",
                    *ratio * reporter.chainMs());
    if (auto ratio = reporter.Ratio("BM_ChainDuplexCheck/1", "BM_ChainDuplexCheck/2"); ratio && reporter.chainMs() > 0)
        std::printf("  the raw road's steps with the code line on the simulator's level check: %.2f ms; code line read: "
                    "%s\n",
                    *ratio * reporter.chainMs(), g_CodeLine.c_str());
    if (g_PagesHash != 0)
        std::printf("  pages %ld x %ld x %ld bits and %ld x %ld x %ld bits, bytes hash %016llx\n", g_PagesSize[0],
                    g_PagesSize[1], g_PagesSize[4], g_PagesSize[2], g_PagesSize[3], g_PagesSize[5],
                    static_cast<unsigned long long>(g_PagesHash));
    if (!g_Corners.empty())
        std::printf("  corners %s\n", g_Corners.c_str());
    if (auto ratio = reporter.Ratio("BM_ChainRoadCheck", "BM_LeptonicaRoadCheck"))
        std::printf("the raw road's check (the driver's raw road over the simulator's document)  speed "
                    "ours/Leptonica %.2fx; target >= 1.00\n",
                    *ratio);
    if (reporter.roadMs() > 0)
        std::printf("the raw road's check  %.2f ms per check; target under 20 ms on one core\n", reporter.roadMs());
    if (!g_RoadFound.empty())
        std::printf("  %s\n", g_RoadFound.c_str());
    benchmark::Shutdown();
    return 0;
}
