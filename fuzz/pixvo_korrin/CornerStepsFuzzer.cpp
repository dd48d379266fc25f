// The document-finding steps over small fuzzed pages and records, whole and in strips: outline
// corners of two sides with a fuzzed back and offset, the edge-radiation steps, deskew and the
// cut-out. Every step answers a result code and stays inside the pages and records it has.
#include "PixvoKorrin/CutOut.h"
#include "PixvoKorrin/Detect4Points.h"
#include "PixvoKorrin/Detect4PointsDuplex.h"
#include "PixvoKorrin/DetectOutlineDuplex.h"
#include "PixvoKorrin/SkewCorrection.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

long field(FuzzedDataProvider& in, long small = 600) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return LONG_MAX;
    case 1: return LONG_MIN;
    case 2: return in.ConsumeIntegralInRange<long>(-40000, 40000);
    default: return in.ConsumeIntegralInRange<long>(-8, small);
    }
}

// Pages up to 512 x 256: grey, colour in pixel or plane order, 16-bit, bilevel.
CImg page(FuzzedDataProvider& in, long width = -1) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 5);
    const long bps = kind == 0 ? 1 : kind == 5 ? 16 : 8, spp = kind == 2 || kind == 3 ? 3 : 1;
    const unsigned long order = kind == 3 ? Mrl::PLANE_ORDER : Mrl::PIXEL_ORDER;
    if (width < 0)
        width = in.ConsumeIntegralInRange<long>(1, 512);
    const long height = in.ConsumeIntegralInRange<long>(1, 256);
    const long dpi = in.ConsumeIntegralInRange<long>(0, 3) * 100;
    CImg image;
    image.createImg(width, height, CImg::calcMinSync(width, bps, spp, order), bps, spp, order, dpi, dpi);
    if (!image.isNull()) {
        const uint8_t base = in.ConsumeIntegral<uint8_t>();
        std::memset(image.getImage(), base, image.getImageSize());
        // A light rectangle somewhere on it.
        const long x0 = in.ConsumeIntegralInRange<long>(0, width), x1 = in.ConsumeIntegralInRange<long>(x0, width);
        const long y0 = in.ConsumeIntegralInRange<long>(0, height), y1 = in.ConsumeIntegralInRange<long>(y0, height);
        const long line = image.getImageSize() / static_cast<unsigned long>(height);
        const long bytesPerColumn = bps == 1 ? 0 : (bps / 8) * (order == Mrl::PIXEL_ORDER ? spp : 1);
        for (long y = y0; y < y1 && bytesPerColumn > 0; ++y)
            std::memset(image.getImage() + y * line + x0 * bytesPerColumn, 230, size_t((x1 - x0) * bytesPerColumn));
    }
    return image;
}

void runSteps(FuzzedDataProvider& in, CIPBase& step, CImg& image, void* record, CImg* back) {
    if (in.ConsumeBool()) {
        if (step.setInfo(image, record) == 0)
            step.IP(image);
        return;
    }
    const int strips = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < strips; ++i) {
        CImg strip = i == 0 ? image : page(in, in.ConsumeBool() ? image.getWidth() : -1);
        if (back != nullptr && i > 0)
            *back = page(in, in.ConsumeBool() ? image.getWidth() : -1);
        const bool first = i == 0, last = i + 1 == strips;
        const long r = first ? step.setInfoFirst(strip, record) : last ? step.setInfoLast(strip, record)
                                                                     : step.setInfoMiddle(strip, record);
        if (r != 0)
            return;
        first ? step.IPFirst(strip) : last ? step.IPLast(strip) : step.IPMiddle(strip);
    }
}

tagDETECT4POINTSINFO points(FuzzedDataProvider& in) {
    tagDETECT4POINTSINFO p{};
    p.ulSize = in.ConsumeBool() ? sizeof p : in.ConsumeIntegralInRange<unsigned long>(0, 260);
    p.Size = {field(in), field(in)};
    p.lTopMargin = field(in, 40);
    p.lBottomMargin = field(in, 40);
    p.lLeftTrim = field(in, 40);
    p.bCarrierSheetMode = in.ConsumeBool();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    CImg image = page(in);
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
    case 1: {
        CImg back = page(in, in.ConsumeBool() ? image.getWidth() : -1);
        tagDETECT4POINTSINFO front = points(in), rear = points(in);
        tagDETECT4POINTSDUPLEXINFO r{};
        r.ulSize = in.ConsumeBool() ? sizeof r : in.ConsumeIntegralInRange<unsigned long>(0, 100);
        r.pFront = in.ConsumeBool() ? &front : nullptr;
        r.pBack = &rear;
        for (long& v : r.lSensorPosition)
            v = field(in);
        r.lWidth = image.getWidth() + in.ConsumeIntegralInRange<long>(-2, 2);
        r.lHeight = image.getHeight() + in.ConsumeIntegralInRange<long>(-2, 2);
        r.pBackImage = in.ConsumeBool() ? &back : nullptr;
        r.lOffset = field(in, 40);
        r.nShadowId = in.ConsumeIntegralInRange<int>(0, 1);
        r.bCarrierSheetMode = in.ConsumeBool();
        if (in.ConsumeBool()) {
            CDetectOutlineDuplex step;
            runSteps(in, step, image, &r, &back);
        } else {
            CDetect4PointsDuplex step;
            runSteps(in, step, image, &r, &back);
        }
        break;
    }
    case 2: {
        tagDETECT4POINTSINFO p = points(in);
        tagDETECT4POINTSPARAM r{};
        r.ulSize = in.ConsumeBool() ? sizeof r : in.ConsumeIntegralInRange<unsigned long>(0, 100);
        r.pDetect4PointsInfo = &p;
        for (long& v : r.lDetectParam)
            v = field(in);
        r.lWidth = image.getWidth();
        r.lHeight = image.getHeight();
        r.bFront = in.ConsumeBool();
        r.bRotate180 = in.ConsumeBool();
        r.bDetectOption = in.ConsumeBool();
        CDetect4Points step;
        runSteps(in, step, image, &r, nullptr);
        break;
    }
    case 3: {
        // Corners near the page, the output at most a little larger than it.
        tagSKEWCORRECTPARAM r{};
        for (long& v : r.lCorner)
            v = in.ConsumeIntegralInRange<long>(-20, 600);
        r.lSlant[0] = in.ConsumeIntegralInRange<long>(-2000, 2000);
        r.lSlant[1] = in.ConsumeIntegralInRange<long>(-2000, 2000);
        r.lOutWidth = in.ConsumeIntegralInRange<long>(-2, 600);
        r.lOutHeight = in.ConsumeIntegralInRange<long>(-2, 300);
        r.bPaperSize = in.ConsumeBool();
        r.bRightAlign = in.ConsumeIntegralInRange<int>(0, 2);
        r.ulFillColour = in.ConsumeIntegral<uint32_t>();
        r.bAdjustByContents = in.ConsumeBool();
        r.ucLevel = in.ConsumeIntegral<uint8_t>();
        CSkewCorrection step;
        runSteps(in, step, image, &r, nullptr);
        break;
    }
    default: {
        tagCUTOUTINFO r{};
        r.ulSize = in.ConsumeBool() ? sizeof r : in.ConsumeIntegralInRange<unsigned long>(0, 100);
        r.lSrcXOffset = field(in);
        r.lSrcYOffset = field(in);
        r.lSrcWidth = field(in);
        r.lSrcHeight = field(in);
        r.lDstXOffset = field(in);
        r.lDstYOffset = field(in);
        r.lDstWidth = in.ConsumeIntegralInRange<long>(-2, 600);
        r.lDstHeight = in.ConsumeIntegralInRange<long>(-2, 300);
        CCutOut step;
        runSteps(in, step, image, &r, nullptr);
        break;
    }
    }
    return 0;
}
