// Front bitonal image of the one-call scan: the edge-detection sweep, the simple-threshold pass,
// the scoring and the delivery of the best pass.

#include "FrontBitonal.h"

#include "Convert.h"
#include "E13bReader.h"
#include "IniFiles.h"
#include "Iqa.h"
#include "ItemRead.h"
#include "Orientation.h"
#include "ParamStore.h"
#include "ScanState.h"
#include "Trace.h"
#include "Verify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brm::scan {

ScanState& BRMScanState() {
    static ScanState state;
    return state;
}

int64_t ScaledLimit(int64_t limit, int dpi) {
    return (dpi < 1 || dpi == 200) ? limit : limit * dpi / 200;
}

bool EnsureImageBuffer(KELDMemImage *&image, size_t& capacity, size_t needed) {
    if (image != nullptr && capacity >= needed)
        return true;
    void* grown = std::realloc(image, needed);
    if (grown == nullptr)
        return false;
    image = static_cast<KELDMemImage *>(grown);
    capacity = needed;
    return true;
}

size_t BitonalRecordBytes(const KELDMemImage* source) {
    if (source == nullptr || source->width <= 0 || source->height <= 0)
        return sizeof(KELDMemImage);
    return sizeof(KELDMemImage) + (size_t(source->width) + 7) / 8 * size_t(source->height);
}

KELDMemImage* WorkingImageFor(const KELDMemImage* source) {
    ScanState& s = BRMScanState();
    if (!EnsureImageBuffer(s.pcBRMScanFrontBW, s.frontBWCapacity, BitonalRecordBytes(source)))
        return nullptr;
    return s.pcBRMScanFrontBW;
}

namespace {

bool WideTypes(int type) {
    return type == 500 || type == 600 || type == 651;
}

// 512 for each step above the limit, held well inside the int range so that the item's penalty
// sums cannot overflow whatever limit is set.
int DensityPenalty(int density, int limit) {
    constexpr int64_t kMost = int64_t(1) << 29;
    return int(std::min((int64_t(density) - limit) * 512, kMost));
}

} // namespace

int ScorePass(const int32_t* e, int& G, const ScoreRules& rules) {
    ScanState& s = BRMScanState();
    const int M = KELDGetParam(151), Q = KELDGetParam(152), K = KELDGetParam(153), D = KELDGetParam(154);
    const int type = KELDGetParam(167), dpi = e[24];
    int P = 0;
    if (e[0] != 0)
        P += 256;
    // In 64 bits: the multiples of any limit and count stay exact.
    const int64_t S = e[1], Sc = e[28], M64 = M;
    if ((rules.relax & kNoSpecklePenalty) == 0) {
        if (!rules.edgePass) {
            if (S >= M / 2)
                P += int(S / 20);
        } else if (S > 4 * M64 || 10 * Sc < 7 * S) {
            if (S >= 2 * M64)
                P += int(S / 5);
            else if (S >= M)
                P += int(S / 10);
            else if (S >= M / 2)
                P += int(S / 20);
        } else {
            Trace(1, "Ignoring Center Speckles");
        }
    }
    if (e[2] < 0)
        G += 128;
    if (e[3] > 0)
        G += 256;
    if ((rules.relax & kNoCornerPenalty) == 0) {
        const int64_t limit = ScaledLimit(K, dpi);
        if (e[4] >= limit || e[5] >= limit || e[6] >= limit || e[7] >= limit)
            G += 256;
    }
    if (e[8] != 0)
        G += 256;
    if (e[9] < Q && (s.iIQATest & 0x200) != 0) {
        if (WideTypes(type))
            G += 256;
        else if (!rules.edgePass || (s.iScanOptions & 0x100000) == 0)
            P += 256;
    }
    if ((rules.relax & kNoDensityPenalty) == 0) {
        if (e[10] > D)
            P += rules.flatDensity ? 512 : DensityPenalty(e[10], D);
        else if (e[10] < 2 && (s.iIQATest & 0x800) != 0)
            P += 256;
        if (s.iColorImage != 0 && e[11] > ScaledLimit(int64_t(KELDGetParam(155)) * 1024, dpi))
            P += 512;
    }
    if ((rules.relax & kNoStreakPenalty) == 0 && e[20] > 0)
        P += 256;
    return P;
}

namespace {

class FrontPasses {
public:
    FrontPasses(const char* file, int overrideState)
        : s_(BRMScanState()), file_(file), override_(overrideState) {
        options_ = 0x53u + uint32_t(s_.iSmallerTiffs) + uint32_t(s_.iForceDensity31);
        colour_ = s_.iColorImage != 0;
        M_ = KELDGetParam(151), Q_ = KELDGetParam(152), K_ = KELDGetParam(153);
    }

    // The code-line penalty of the pass now in the working image (or file).
    int Read() {
        const int font = KELDGetParam(2);
        if (font == 0 || font == 2)
            return 0;
        const int found = colour_ ? FindE13BMicr(file_, 1, 0, s_.szOCRMICR, s_.szOCRConfidence)
                                  : FindE13BMicrMem(s_.pcBRMScanFrontBW, s_.szOCRMICR, s_.szOCRConfidence);
        if (found == 0) {
            if (!colour_ && s_.iOverRideOCROnlyMICR != 0)
                CheckOverRideMICR(s_.szBRMMICR, s_.szOCRMICR, s_.szOCRConfidence);
            if (override_ != 0)
                std::memcpy(s_.szMICRFinal, s_.szBRMMICR, sizeof s_.szMICRFinal);
            else
                VerifyMicr(s_.szBRMMICR, s_.szOCRMICR, s_.szOCRConfidence, s_.szMICRFinal, s_.iMICRVerify);
            return 0;
        }
        std::memcpy(s_.szMICRFinal, s_.szBRMMICR, sizeof s_.szMICRFinal);
        s_.szOCRMICR[0] = 0;
        s_.szOCRConfidence[0] = 0;
        return (s_.iScanOptions & 0x100000) != 0 ? 0 : 8192;
    }

    int Check(int tests) {
        if (colour_)
            return IQAStatus(file_, 1, s_.iDespeckle, const_cast<char *>(file_), tests, M_, Q_, K_,
                             s_.szMICRFinal, s_.szOCRMICR, s_.szOCRConfidence, 0, 0, 0, 0, s_.iDocStatus);
        return IQAStatusMem(s_.pcBRMScanFrontBW, s_.iDespeckle, tests, M_, Q_, K_, s_.szMICRFinal,
                            s_.szOCRMICR, s_.szOCRConfidence, 0, 0, 0, 0, s_.iDocStatus);
    }

    int Edge(int contrast, const char* failure) {
        const int made = colour_ ? funcConvGrayImageEdgeDetectBW(s_.pcBRMScanFront, file_, contrast, options_)
                                 : funcConvGrayImageEdgeDetectBWEx(s_.pcBRMScanFront, file_, contrast,
                                                                   options_, s_.pcBRMScanFrontBW);
        if (made < 0 && !colour_)
            Trace(1, failure, made);
        return made;
    }

    int Threshold(int level, int automatic, int* used) {
        return funcThresholdImageEx(s_.pcBRMScanFront, level, s_.pcBRMScanFrontBW, automatic, used);
    }

    int Write() {
        if (colour_)
            return 0;
        const int written = KELDCompressImage(file_, s_.pcBRMScanFrontBW);
        if (written < 0)
            return written;
        if ((s_.iIQATest & 0x1000) != 0) {
            // The size of the file under the name the writer gave it.
            char name[256] = {};
            CopySafeFileName(file_, name);
            s_.iDocStatus[11] = LocalGetFileSize(name);
        }
        return 0;
    }

    // Makes the pass at `contrast` again, reads and checks it, and writes it.
    int Remake(int contrast) {
        int made;
        if (contrast >= 200) {
            made = Edge(contrast, "2Abnormal Termination from EdgeDetectBWEx %d");
        } else {
            int used = 0;
            made = colour_ ? -552 : Threshold((16 - contrast) * 16, 0, &used);
        }
        if (made < 0)
            return made;
        Read();
        Check(s_.iIQATest);
        return Write();
    }

    int Run(int geometry, FrontResult& out);

private:
    ScanState& s_;
    const char* file_;
    int override_;
    uint32_t options_ = 0;
    bool colour_ = false;
    int M_ = 0, Q_ = 0, K_ = 0;
};

int FrontPasses::Run(int G, FrontResult& out) {
    const KELDMemImage* front = s_.pcBRMScanFront;
    const int width = front->width, height = front->height, dpi = front->resolution;
    Trace(1, "iWidth %d, iHeight %d, iDPI %d, iScanOptions %x", width, height, dpi,
          unsigned(s_.iScanOptions));
    const int start = s_.iStartContrast, end = s_.iEndContrast;
    const int step = s_.iIncContrast > 0 ? s_.iIncContrast : 150;
    int P = 32000, best = 32000, bestContrast = start, bestG = G, delivered = start;
    bool ran = false;
    for (int c = start; c <= end && P > 0; c += step) {
        if ((s_.iScanOptions & 0x10000) != 0 && c != start && dpi != 0 && width * 10 / dpi >= 65)
            break;
        Trace(1, "2BRMScanFront ContrastEdge %d, (%d) MVer %d", c, s_.iIncContrast, s_.iMICRVerify);
        const int made = Edge(c, "1Abnormal Termination from EdgeDetectBWEx %d");
        if (made < 0)
            return made;
        P = Read();
        const int checked = Check(s_.iIQATest);
        Trace(1, "3BRMScanFront ContrastEdge %d, iIQAStatus %x, Spots %d [%d]", c, unsigned(checked),
              s_.iDocStatus[1], s_.iDocStatus[28]);
        P += ScorePass(s_.iDocStatus, G, ScoreRules{});
        Trace(1, "4BRMScanFront ContrastEdge %d, iImageQuality %d", c, P);
        if (P == 0 || P < best)
            best = P, bestContrast = c, bestG = G;
        delivered = c;
        ran = true;
        if ((s_.iScanOptions & 0x1) == 0)
            break;
    }
    if ((s_.iScanOptions & 0x2) != 0 && P != 0 && !colour_) {
        int c = KELDGetParam(11), used = 0;
        Trace(1, "BRMScanFront SimpleThresholding");
        int made = Threshold((16 - c) * 16, 1, &used);
        if (made < 0)
            return made;
        if (c != 16 - used / 16) {
            Check(0xA00004);
            if (s_.iDocStatus[1] >= M_ && s_.iDocStatus[20] == 0) {
                used += 16;
                made = Threshold(used, 0, &used);
                if (made < 0)
                    return made;
                s_.iSimpleOverride = 1;
            }
        }
        c = 16 - used / 16;
        P = Read();
        Check(s_.iIQATest);
        if (s_.iSimpleOverride != 0)
            s_.iDocStatus[1] = 0;
        P += ScorePass(s_.iDocStatus, G, ScoreRules{false, false, 0});
        Trace(1, "BRMScanFront SimpleThresholding -- ImageQuality %d\n", P);
        if (P == 0 || P < best)
            best = P, bestContrast = c, bestG = G;
        delivered = c;
        ran = true;
    }
    if (ran && best >= 32000) {
        // No pass scored: the last one is delivered with its own penalty.
        best = P, bestContrast = delivered, bestG = G;
    }
    int written;
    if (ran && bestContrast == delivered) {
        written = Write();
    } else {
        if (ran)
            Trace(1, "BRMScan Best Image iBestContrast %d", bestContrast);
        else
            best = 0;
        written = Remake(bestContrast);
    }
    if (written < 0)
        return written;
    out.passPenalty = best;
    out.geometryPenalty = bestG;
    out.contrast = bestContrast;
    return 0;
}

} // namespace

int BRMScanFrontBitonal(const char* frontBitonal, int geometryPenalty, int overrideState,
                        FrontResult* result) {
    ScanState& s = BRMScanState();
    if (frontBitonal == nullptr || frontBitonal[0] == 0 || s.pcBRMScanFront == nullptr)
        return -552;
    if (WorkingImageFor(s.pcBRMScanFront) == nullptr)
        return -106;
    FrontResult out{0, geometryPenalty, s.iStartContrast};
    const int done = FrontPasses(frontBitonal, overrideState).Run(geometryPenalty, out);
    if (result != nullptr)
        *result = out;
    return done;
}

} // namespace brm::scan
