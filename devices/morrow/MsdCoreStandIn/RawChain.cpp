// The stand-in driver's raw road over PixvoMRT4, as Morrow's driver runs it: the light calibration
// at probe time, then every page in strips through the chain with its main road on: collection,
// shading, assembly, the outline's corners, border removal, skew correction or cut-out, resolution
// conversion, colour to grey, the MR-T4 tone tables, grey to bilevel, the quarter turn, blank page
// judgement and the code line.

#include "RawChain.h"

#include "../MRT4Sim/include/MRT4SimCommands.h"
#include "MorrowPlatform.h"
#include "PixvoKorrin/GammaBuilder.h"
#include "PixvoKorrin/PixvoMRT4.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <mutex>
#include <vector>

#define MSD_RAW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Mrl::Pixvo::CImg;
using namespace Mrl::Pixvo::MRT4;

constexpr int kCalibrationRows = 8, kReferenceRows = 16;
constexpr long kStripRows = 64;
// The MR-T4's track at the sensors, inches: the floor the checks' bottom edges ride on, from the
// sensor's first element, and the track the cameras take before a leading edge. A level personal
// check (6 x 2.75 inches) lies in the box they give, in the middle of the sensors, the same box for
// the back camera, which sees the track mirrored.
constexpr double kFloorInch = 4.625, kLeadInch = 0.4, kCheckLengthInch = 6.0, kCheckHeightInch = 2.75;
// Blank page judgement's sensitivity, and the colour test's (1 to 7).
constexpr long kBlankSlice = 20;
constexpr long kAutoColourSensitivity = 4;

struct References {
    CImg white[2], black[2];
};

struct State {
    std::mutex mutex;
    bool ready = false;
    long dpi = 300;
    References colour, grey;
};

State& S() {
    static State state;
    return state;
}

void PutBe16(uint8_t* p, unsigned v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The calibration write for the record's registers and scan request.
void Record(const tagADJUSTINFO& info, uint16_t request, uint8_t flag, int rows, int samples, uint8_t* out) {
    std::memset(out, 0, MRT4_CALIBRATE_LENGTH);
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

bool ToImage(MsdRawImage& raw, CImg& image) {
    const bool ok = image.createImg(0, 0, raw.width, raw.height, raw.sync, raw.bits, raw.samples,
                                    static_cast<unsigned long>(raw.order), raw.dpi, raw.dpi) &&
                    !image.isNull() && image.getImageSize() <= raw.size;
    if (ok)
        std::memcpy(image.getImage(), raw.data, image.getImageSize());
    std::free(raw.data);
    raw.data = nullptr;
    return ok;
}

long Scan(MsdRawScan scan, void* context, const uint8_t* record, CImg& image) {
    MsdRawImage raw{};
    if (const long r = scan(context, record, &raw); r != 0) {
        std::free(raw.data);
        return r;
    }
    return ToImage(raw, image) ? 0 : 3;
}

// A side's white and black references under the record's registers.
long MakeReferences(MsdRawScan scan, void* context, tagADJUSTINFO& info, int samples, References& out) {
    uint8_t record[MRT4_CALIBRATE_LENGTH];
    CImg white, black;
    Record(info, 0xF3F3, 1, kReferenceRows, samples, record);
    if (const long r = Scan(scan, context, record, white); r != 0)
        return r;
    tagADJUSTINFO dark = info;
    for (tagADJUSTSUBINFO* s : {&dark.FrontAdjustInfo, &dark.BackAdjustInfo})
        s->RedLED = s->GreenLED = s->BlueLED = 0;
    Record(dark, 0xF3F3, 1, kReferenceRows, samples, record);
    if (const long r = Scan(scan, context, record, black); r != 0)
        return r;
    if (const long r = AdjustLightLast(out.white[0], out.white[1], white, &info); r != 0)
        return r;
    if (const long r = AdjustLightLast(out.black[0], out.black[1], black, &info); r != 0)
        return r;
    for (int s = 0; s < 2; ++s)
        if (const long r = AdjustLightFix(out.white[s], out.black[s], &info, Mrl::Pixvo::tagSIDE(s), nullptr, 0);
            r != 0)
            return r;
    return 0;
}

bool FromImage(CImg& image, MsdRawImage& out) {
    out = MsdRawImage{};
    if (image.isNull())
        return false;
    out.data = static_cast<uint8_t*>(std::malloc(image.getImageSize()));
    if (out.data == nullptr)
        return false;
    std::memcpy(out.data, image.getImage(), image.getImageSize());
    out.size = image.getImageSize();
    out.width = image.getWidth();
    out.height = image.getHeight();
    out.sync = image.getSync();
    out.bits = image.getBps();
    out.samples = image.getSpp();
    out.order = long(image.getRGBOrder());
    out.dpi = image.getXResolution();
    out.ydpi = image.getYResolution();
    return true;
}

} // namespace

MSD_RAW_EXPORT long MsdRaw_Calibrate(MsdRawScan scan, void* context, long dpi) {
    try {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.ready = false;
        tagADJUSTINFO info{};
        info.ulSize = sizeof info;
        info.bDuplex = 1;
        info.lXResolution = dpi == 600 ? 600 : 300;
        info.ScanMode = 2;
        if (const long r = AdjustLightFirst(&info, 2); r != 0)
            return r;
        uint8_t record[MRT4_CALIBRATE_LENGTH];
        long r = 0;
        // One scan a phase, until the calibration has no further step.
        for (int call = 0; call < 8; ++call) {
            const uint16_t request = uint16_t(info.ScanInfo);
            Record(info, request == 0xFFFF ? 0xFEFE : request, uint8_t(info.ScanInfo >> 16), kCalibrationRows, 3,
                   record);
            CImg image;
            if ((r = Scan(scan, context, record, image)) != 0)
                return r;
            r = AdjustLightNext(image, &info);
            if (r == 4)
                break;
            if (r != 0)
                return r;
        }
        if (r != 4)
            return 4;
        s.colour = {};
        s.grey = {};
        if ((r = MakeReferences(scan, context, info, 3, s.colour)) != 0 ||
            (r = MakeReferences(scan, context, info, 1, s.grey)) != 0)
            return r;
        // The registers documents are read with.
        Record(info, 0xFFFF, 0, 1, 3, record);
        MsdRawImage none{};
        if ((r = scan(context, record, &none)) != 0)
            return r;
        std::free(none.data);
        s.dpi = info.lXResolution;
        s.ready = true;
        return 0;
    } catch (...) {
        return 3;
    }
}

namespace {

// A line-order colour reference in pixel order (the black one from its first plane, as the
// line-order rule reads it), for pages that come in pixel order.
bool PixelOrder(const CImg& from, CImg& to, bool firstPlaneOnly) {
    const long w = from.getWidth();
    if (from.isNull() || from.getSpp() != 3 || from.getRGBOrder() != Mrl::PLANE_ORDER ||
        !to.createImg(w, 1, 16, 3, Mrl::PIXEL_ORDER, from.getXResolution(), from.getYResolution()) || to.isNull())
        return false;
    auto* out = reinterpret_cast<uint16_t*>(to.getImage());
    for (int c = 0; c < 3; ++c) {
        const auto* plane = reinterpret_cast<const uint16_t*>(from.getImage() + (firstPlaneOnly ? 0 : c) * from.getSync());
        for (long x = 0; x < w; ++x)
            out[3 * x + c] = plane[x];
    }
    return true;
}

bool ToJpeg(const MsdRawImage& raw, CImg& image) {
    if (!image.createJpg(raw.width, 8, raw.samples, raw.dpi, raw.dpi, raw.size))
        return false;
    std::memcpy(image.getImage(), raw.data, raw.size);
    return true;
}

// The contrast byte of the tone record for a contrast index: the middle of the band of bytes the
// chain reads as that index (4 gives 128).
unsigned char ContrastByte(long index) {
    index = std::clamp(index, 1L, 7L);
    return static_cast<unsigned char>((255 * (2 * index - 1) + 7) / 14);
}

// The records of one page run, alive for the run.
struct PageRecords {
    tagFILTERDUPLEXINFO record{};
    tagSHADINGINFO shading[2];
    Mrl::Pixvo::tagGRAYTOBINARYINFO binary[2]{};
    Mrl::Pixvo::tagGRCINFO grc[2]{};
    tagDETECT4POINTSINFO points[2]{};
    tagREMOVEBORDERINFO border[2]{};
    Mrl::Pixvo::tagBLANKPAGEINFO blank[2]{};
    Mrl::Pixvo::tagROTATE90XINFO turn{};
    Mrl::Pixvo::tagDETECTCOLORORGRAYINFO colour[2]{};
    tagMOCRINFO mocr{};
    std::vector<uint8_t> waveform;
    unsigned char recognised = 0;
    unsigned char codeLine[128]{};
    int codeLineLength = 0;

    tagFILTERSIMPLEXINFO Simplex() const {
        tagFILTERSIMPLEXINFO simplex{};
        simplex.ulSize = sizeof simplex;
        simplex.scanInfo = record.scanInfo;
        simplex.outputInfo = record.outputInfo;
        simplex.normal = record.normal[0];
        simplex.special = record.special[0];
        return simplex;
    }
};

// The driver's records for a scan described by `scan`: the output page at the settings'
// resolution, kind and depth; per side the shading references (in pixel order for pixel-order
// pages), the tone tables of the MR-T4 for the side's brightness and contrast, and for bilevel
// pages the binarisation at the side's brightness. False when a reference cannot be had.
bool FillRecords(PageRecords& p, const Mrl::tagIMAGEINFO& scan, const MsdRawSettings& settings, References& refs,
                 bool pixelOrderReferences, const MsdRawImage* waveform) {
    using Mrl::Pixvo::MRT4::GammaBuilderImp;
    tagFILTERDUPLEXINFO& record = p.record;
    record.ulSize = sizeof record;
    record.scanInfo = scan;
    Mrl::tagIMAGEINFO& out = record.outputInfo;
    out = scan;
    out.lBps = settings.bilevel ? 1 : 8;
    out.lSpp = std::min(scan.lSpp, settings.samples == 3 ? 3L : 1L);
    out.ulRGBOrder = Mrl::PIXEL_ORDER;
    out.lXResolution = settings.xdpi;
    out.lYResolution = settings.ydpi;
    out.lWidth = settings.xdpi * scan.lWidth / scan.lXResolution;
    out.lHeight = settings.ydpi * scan.lHeight / scan.lYResolution;
    if (!settings.deskew) {
        // The box of a level check on the track, at the pages' resolution.
        out.lXpos = std::lround((kFloorInch - kCheckHeightInch) * double(settings.xdpi));
        out.lYpos = std::lround(kLeadInch * double(settings.ydpi));
        out.lWidth = std::lround(kCheckHeightInch * double(settings.xdpi));
        out.lHeight = std::lround(kCheckLengthInch * double(settings.ydpi));
    }
    out.lSync = (out.lWidth * out.lBps * out.lSpp + 7) / 8;
    // The track runs along the check: the pages stand upright after a quarter turn, clockwise on the
    // front (the chain turns the back the other way).
    p.turn = {sizeof p.turn, 90};
    for (int side = 0; side < 2; ++side) {
        const auto brightness = static_cast<unsigned char>(std::clamp(settings.brightness[side], 1L, 255L));
        const auto contrast = static_cast<unsigned char>(std::clamp(settings.contrast[side], 1L, 7L));
        Mrl::Pixvo::tagGRCINFO& grc = p.grc[side];
        grc.ulSize = sizeof grc;
        grc.ucBrightness = brightness;
        grc.ucContrast = ContrastByte(contrast);
        if (settings.bilevel)
            GammaBuilderImp::buildBinGamma(grc.ucTables[0], 256, brightness, contrast);
        else
            GammaBuilderImp::buildGrayGamma(grc.ucTables[0], 256, brightness, contrast);
        for (int t = 1; t < 4; ++t)
            GammaBuilderImp::buildColorGamma(grc.ucTables[t], 256, brightness, contrast);
        Mrl::Pixvo::tagNORMALFILTERINFO& normal = record.normal[side];
        normal.ulSize = 168;
        normal.pGRCInfo = &grc;
        normal.bAutoSize = settings.deskew ? 1 : 0;
        normal.bSkewCorrection = settings.deskew ? 1 : 0;
        normal.pRotate90xInfo = &p.turn;
        p.blank[side] = {sizeof(Mrl::Pixvo::tagBLANKPAGEINFO), kBlankSlice, 0};
        normal.pBlankPageInfo = &p.blank[side];
        if (settings.bilevel) {
            p.binary[side] = {sizeof(Mrl::Pixvo::tagGRAYTOBINARYINFO), 0, brightness, 128};
            record.normal[side].pGrayToBinaryInfo = &p.binary[side];
            // Bilevel pages of colour documents stay in colour: the middle sensitivity.
            p.colour[side] = {sizeof(Mrl::Pixvo::tagDETECTCOLORORGRAYINFO), kAutoColourSensitivity, 0, 2, 0, 0, 0, 0, 0};
            record.normal[side].pDetectColorOrGrayInfo = &p.colour[side];
        }
        tagSHADINGINFO& shading = p.shading[side];
        shading.ulSize = sizeof shading;
        if (pixelOrderReferences && scan.lSpp == 3) {
            if (!PixelOrder(refs.white[side], shading.white, false) ||
                !PixelOrder(refs.black[side], shading.black, true))
                return false;
        } else {
            shading.white = refs.white[side];
            shading.black = refs.black[side];
        }
        tagSPECIALFILTERINFO& special = record.special[side];
        special.ulSize = 104;
        special.pShadingInfo = &shading;
        p.points[side].ulSize = sizeof(tagDETECT4POINTSINFO);
        special.pDetect4PointsInfo = &p.points[side];
        p.border[side] = {sizeof(tagREMOVEBORDERINFO), 0};
        special.pRemoveBorderInfo = &p.border[side];
    }
    // The code line: E-13B, from the head's record (kept for the run) and the front page.
    if (settings.micr && waveform != nullptr && waveform->data != nullptr && waveform->size > 0) {
        p.waveform.assign(waveform->data, waveform->data + waveform->size);
        p.mocr.font = 13;
        p.mocr.pMicrData = p.waveform.data();
        p.mocr.ulMicrData = p.waveform.size();
        p.mocr.pbRecognized = &p.recognised;
        p.mocr.nResultSize = sizeof p.codeLine - 1; // a terminator always follows
        p.mocr.pResultString = p.codeLine;
        p.mocr.pnResultLength = &p.codeLineLength;
        record.special[0].pMocrInfo = &p.mocr;
    }
    return true;
}

// What the chain found, from the run's records.
void TakeFound(const PageRecords& p, MsdRawFound* found) {
    if (found == nullptr)
        return;
    *found = MsdRawFound{};
    for (int side = 0; side < 2; ++side)
        found->blank[side] = p.blank[side].bBlankPage ? 1 : 0;
    if (p.recognised) {
        const size_t n = std::min(sizeof found->codeLine - 1, size_t(std::clamp(p.codeLineLength, 0, 127)));
        std::memcpy(found->codeLine, p.codeLine, n);
        found->codeLine[n] = '\0';
    }
}

long JpegPage(const MsdRawImage& raw, const MsdRawImage* rawBack, const MsdRawImage* waveform,
              const MsdRawSettings& settings, References& refs, MsdRawImage& front, MsdRawImage* back,
              MsdRawFound* found) {
    Mrl::tagIMAGEINFO scanInfo{};
    scanInfo.dwSize = sizeof scanInfo;
    scanInfo.lWidth = raw.width;
    scanInfo.lHeight = raw.height;
    scanInfo.lSync = raw.width * raw.samples;
    scanInfo.lBps = 8;
    scanInfo.lSpp = raw.samples;
    scanInfo.ulRGBOrder = Mrl::JPEG_STREAM;
    scanInfo.lXResolution = scanInfo.lYResolution = raw.dpi;
    PageRecords p;
    if (!FillRecords(p, scanInfo, settings, refs, true, waveform))
        return 3;
    CImg frontIn, backIn, f, b;
    if (!ToJpeg(raw, frontIn) ||
        (settings.duplex && (rawBack == nullptr || rawBack->data == nullptr || !ToJpeg(*rawBack, backIn))))
        return 2;
    int r = 0;
    if (settings.duplex) {
        r = FilterDuplex(f, b, frontIn, backIn, &p.record);
    } else {
        tagFILTERSIMPLEXINFO simplex = p.Simplex();
        r = FilterSimplex(f, frontIn, &simplex);
    }
    if (r != 0)
        return r;
    if (!FromImage(f, front))
        return 3;
    if (settings.duplex && !FromImage(b, *back)) {
        std::free(front.data);
        front = MsdRawImage{};
        return 3;
    }
    TakeFound(p, found);
    return 0;
}

} // namespace

namespace {

// n bytes from `from` to `to`, stored past the cache: the strips are read again only once the
// page's last one has come, long after their bytes would have left it.
void StreamCopy(uint8_t* to, const uint8_t* from, size_t n) {
    const size_t head = std::min(n, size_t(-reinterpret_cast<uintptr_t>(to) & 15));
    std::memcpy(to, from, head);
    size_t i = head;
    for (; i + 64 <= n; i += 64) {
        // The scan comes from memory, not the cache: its lines asked for a few pages ahead.
        __builtin_prefetch(from + i + 4096);
        for (size_t k = 0; k < 64; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + k)));
    }
    _mm_sfence();
    std::memcpy(to + i, from + i, n - i);
}

// Rows `top` to `top + rows` of `raw` as one strip, in a buffer the copy fills (not cleared first).
bool CopyStrip(const MsdRawImage& raw, long top, long rows, long rowBytes, CImg& strip) {
    Mrl::tagIMAGEINFO info{};
    info.dwSize = sizeof info;
    info.lWidth = raw.width;
    info.lHeight = rows;
    info.lSync = raw.sync;
    info.lBps = raw.bits;
    info.lSpp = raw.samples;
    info.ulRGBOrder = static_cast<unsigned long>(raw.order);
    info.lXResolution = info.lYResolution = raw.dpi;
    info.tImageSize = CImg::calcSize(raw.sync, rows, raw.samples, info.ulRGBOrder);
    const size_t bytes = size_t(rows * rowBytes);
    if (!CImg::checkInfo(info) || info.tImageSize == 0 || info.tImageSize > morrow::kMaxImageBytes ||
        size_t((top + rows) * rowBytes) > raw.size ||
        bytes > info.tImageSize)
        return false;
    info.lpImage = static_cast<unsigned char*>(std::malloc(info.tImageSize));
    if (info.lpImage == nullptr)
        return false;
    StreamCopy(info.lpImage, raw.data + top * rowBytes, bytes);
    std::memset(info.lpImage + bytes, 0, info.tImageSize - bytes);
    *static_cast<Mrl::tagIMAGEINFO*>(strip) = info; // the strip frees it
    return true;
}

long RunPage(const MsdRawImage* raw, const MsdRawImage* rawBack, const MsdRawImage* waveform,
             const MsdRawSettings* settings, MsdRawImage* front, MsdRawImage* back, MsdRawFound* found) {
    {
        if (raw == nullptr || settings == nullptr || front == nullptr || (settings->duplex && back == nullptr) ||
            raw->data == nullptr || raw->height <= 0 || raw->dpi <= 0 || settings->xdpi <= 0 || settings->ydpi <= 0)
            return 2;
        const bool duplex = settings->duplex != 0;
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.ready)
            return 5;
        References& refs = raw->samples == 3 ? s.colour : s.grey;
        if (raw->sync == 0)
            return JpegPage(*raw, rawBack, waveform, *settings, refs, *front, back, found);
        Mrl::tagIMAGEINFO scanInfo{};
        scanInfo.dwSize = sizeof scanInfo;
        scanInfo.lWidth = duplex ? raw->width / 2 : raw->width;
        scanInfo.lHeight = raw->height;
        scanInfo.lSync = duplex ? raw->sync / 2 : raw->sync;
        scanInfo.lBps = raw->bits;
        scanInfo.lSpp = raw->samples;
        scanInfo.ulRGBOrder = static_cast<unsigned long>(raw->order);
        scanInfo.lXResolution = scanInfo.lYResolution = raw->dpi;
        PageRecords p;
        if (!FillRecords(p, scanInfo, *settings, refs, false, waveform))
            return 3;
        const long planes = raw->samples == 3 && raw->order == Mrl::PLANE_ORDER ? 3 : 1;
        const long rowBytes = raw->sync * planes;
        CImg pageFront, pageBack;
        int r = 0;
        for (long top = 0; top < raw->height && r == 0; top += kStripRows) {
            const long rows = std::min(kStripRows, raw->height - top);
            CImg strip;
            if (!CopyStrip(*raw, top, rows, rowBytes, strip))
                return 3;
            CImg f, b;
            const bool first = top == 0, last = top + rows >= raw->height;
            if (!duplex) {
                tagFILTERSIMPLEXINFO simplex = p.Simplex();
                r = first && last ? FilterSimplex(f, strip, &simplex)
                    : first      ? FilterSimplexFirst(f, strip, &simplex)
                    : last       ? FilterSimplexLast(f, strip, &simplex)
                                 : FilterSimplexMiddle(f, strip, &simplex);
            } else {
                r = first && last ? FilterDuplex(f, b, strip, &p.record)
                    : first      ? FilterDuplexFirst(f, b, strip, &p.record)
                    : last       ? FilterDuplexLast(f, b, strip, &p.record)
                                 : FilterDuplexMiddle(f, b, strip, &p.record);
            }
            if (r == 0 && last) {
                pageFront.attachImg(f);
                pageBack.attachImg(b);
            }
        }
        if (r != 0)
            return r;
        if (!FromImage(pageFront, *front))
            return 3;
        if (duplex && !FromImage(pageBack, *back)) {
            std::free(front->data);
            *front = MsdRawImage{};
            return 3;
        }
        TakeFound(p, found);
        return 0;
    }
}

} // namespace

MSD_RAW_EXPORT long MsdRaw_Page(const MsdRawImage* raw, const MsdRawImage* rawBack, const MsdRawImage* waveform,
                                const MsdRawSettings* settings, MsdRawImage* front, MsdRawImage* back,
                                MsdRawFound* found) {
    try {
        const long r = RunPage(raw, rawBack, waveform, settings, front, back, found);
        // A code line that cannot be read (no decoder, or its data missing) costs the document its
        // line, not its pages: the pages once more without it.
        if (r != 0 && r != 5 && waveform != nullptr && waveform->data != nullptr && settings != nullptr &&
            settings->micr) {
            if (found != nullptr)
                *found = MsdRawFound{};
            return RunPage(raw, rawBack, nullptr, settings, front, back, found);
        }
        return r;
    } catch (...) {
        return 3;
    }
}
