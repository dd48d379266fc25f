// Baseline JPEG decoding: frame set-up (components, output geometry, pipeline selection), the
// band loop over interleaved scans with restart handling, and the path for images that store
// each component in a scan of its own.

#include "JpegDec.h"
#include "JpegDecBlock.h"
#include "JpegSimd.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

using namespace brm::codec;

using IdctInitFn = void (*)(JpegQuantTable*);
using IdctFn = void (*)(int16_t*, const JpegQuantTable*);
using DecodeBlockFn = int (*)(JpegComponent*, JpegEntropyInput*, int16_t*);
using StartPassFn = int (*)(DecompStruct*, bool);

template <typename T>
BrmCodecFn Slot(T f) {
    return reinterpret_cast<BrmCodecFn>(f);
}
template <typename T>
T Call(BrmCodecFn f) {
    return reinterpret_cast<T>(f);
}

int64_t Scaled(int64_t x, int s) { return (x * s + 2047) >> 11; }
int ScaleX(const DecompStruct* r) { return r->wScaleX == 0 ? 2048 : r->wScaleX; }
int ScaleY(const DecompStruct* r) { return r->wScaleY == 0 ? 2048 : r->wScaleY; }

int OutputForm(const DecompStruct* r) {
    if (r->bFrameComponents == 1)
        return 1;
    return r->bOutputColor >= 1 && r->bOutputColor <= 4 ? r->bOutputColor : 0;
}
bool TwentyFourBit(const DecompStruct* r) { return r->bOutputColor == 3 || r->bOutputColor == 4; }

void* Alloc(size_t bytes) { return std::calloc(1, bytes); }

// Geometry shared by both paths; the per-component path passes its own MCU grid.
int SetGeometry(DecompStruct* r, int64_t mcusPerRow, int64_t mcuLines, int64_t paddedWidth, int64_t paddedHeight,
                int64_t bandLines) {
    const int sx = ScaleX(r), sy = ScaleY(r);
    if (sx <= 0)
        return JpegFail(39);
    if (sy <= 0)
        return JpegFail(40);
    if (r->wWinTop > r->wHeight || r->wWinLeft > r->wWidth)
        return JpegFail(8);
    const int64_t planeWidth = Scaled(paddedWidth, sx), planeHeight = Scaled(paddedHeight, sy);
    const int64_t scaledMcuLines = Scaled(mcuLines, sy);
    int64_t outWidth = Scaled(r->wWidth - r->wWinLeft, sx), outLines = Scaled(r->wHeight - r->wWinTop, sy);
    const int64_t scaledLeft = Scaled(r->wWinLeft, sx), scaledTop = Scaled(r->wWinTop, sy);
    if (r->wWinWidth != 0 && r->wWinWidth < outWidth)
        outWidth = r->wWinWidth;
    if (r->wWinHeight != 0 && r->wWinHeight < outLines)
        outLines = r->wWinHeight;
    // Rounding the window's start and size up separately could reach one pixel past the scaled
    // image: the window stays inside it.
    if (scaledLeft + outWidth > Scaled(r->wWidth, sx))
        outWidth = Scaled(r->wWidth, sx) - scaledLeft;
    if (scaledTop + outLines > Scaled(r->wHeight, sy))
        outLines = Scaled(r->wHeight, sy) - scaledTop;
    if (outWidth < 0)
        outWidth = 0;
    if (outLines < 0)
        outLines = 0;
    // Every 16-bit geometry field must hold its value.
    for (int64_t v : {mcusPerRow, mcuLines, paddedWidth, paddedHeight, planeWidth, planeHeight, scaledMcuLines,
                      bandLines, scaledLeft + outWidth, scaledTop + outLines})
        if (v > 65535 || v < 0)
            return JpegFail(8);
    r->wMcusPerRow = static_cast<uint16_t>(mcusPerRow);
    r->wMcuLines = static_cast<uint16_t>(mcuLines);
    r->lMcuCount = (r->wHeight + mcuLines - 1) / mcuLines * mcusPerRow;
    r->wPaddedWidth = static_cast<uint16_t>(paddedWidth);
    r->wPaddedHeight = static_cast<uint16_t>(paddedHeight);
    r->wPlaneWidth = r->wPlaneStride = r->wLineBytes = static_cast<uint16_t>(planeWidth);
    r->wPlaneHeight = static_cast<uint16_t>(planeHeight);
    r->wScaledMcuLines = static_cast<uint16_t>(scaledMcuLines);
    r->wBandLines = static_cast<uint16_t>(bandLines);
    r->lPlaneBytes = planeWidth * scaledMcuLines;
    r->wScaledLeft = static_cast<uint16_t>(scaledLeft);
    r->wScaledTop = static_cast<uint16_t>(scaledTop);
    r->wOutWidth = static_cast<uint16_t>(outWidth);
    r->wOutLines = static_cast<uint16_t>(outLines);
    // An open window becomes the one delivered.
    if (r->wWinWidth == 0)
        r->wWinWidth = r->wOutWidth;
    if (r->wWinHeight == 0)
        r->wWinHeight = r->wOutLines;
    r->lBandPixels = bandLines * outWidth;
    return 0;
}

int PrepareTables(DecompStruct* r) {
    for (void* p : r->pQuantTable) {
        auto* t = static_cast<JpegQuantTable*>(p);
        // Prepared once per decoding: the flag is the table's own.
        if (t != nullptr && t->wPrepared != 2)
            Call<IdctInitFn>(r->pfnIdctInit[0] != nullptr ? r->pfnIdctInit[0] : Slot(PrepareIdct))(t);
    }
    return 0;
}

// Reads segments in full mode until a scan header has been read.
int ReadToScan(DecompStruct* r) {
    r->wJpegMarkers &= static_cast<uint16_t>(~kMarkSOS);
    while (!(r->wJpegMarkers & kMarkSOS)) {
        if (ReadJpegMarker(r, 0) < 0)
            return -1;
        if (r->wJpegMarkers & kMarkEOI)
            return JpegFail(21);
    }
    if (!r->bProgressive && (r->bSpectralStart != 0 || r->bSpectralEnd != 63 || r->bApproxHigh || r->bApproxLow))
        return JpegFail(64);
    return 0;
}

} // namespace

int brm::codec::OpenInput(DecompStruct* r, int bytes) {
    if (funcSeekInput(r, r->lStartOffset, 0) == -1)
        return JpegFail(3);
    r->lInputPosition = r->lStartOffset;
    std::free(r->pbInput);
    r->pbInput = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
    if (r->pbInput == nullptr)
        return JpegFail(2);
    const int n = funcReadInput(r, r->pbInput, kReadSize);
    if (n < 3)
        return JpegFail(4);
    r->wInputCount = static_cast<uint16_t>(n);
    r->wInputBufferSize = kReadSize;
    r->wInputIndex = 0;
    r->wJpegMarkers = 0;
    return 0;
}

// Keeps at least `low` bytes ahead of the bit reader while the input lasts.
int brm::codec::KeepInput(DecompStruct* r, JpegEntropyInput* in, int low) {
    if (in->wAvailable >= low)
        return 0;
    std::memmove(r->pbInput, in->pbRead, in->wAvailable);
    in->pbRead = r->pbInput;
    const int n = funcReadInput(r, r->pbInput + in->wAvailable, r->wInputBufferSize);
    if (n < 0)
        return JpegFail(4);
    in->wAvailable = static_cast<uint16_t>(in->wAvailable + n);
    return 0;
}

// Names the stop: the end of the image (9), a restart marker out of turn (23), or the decoder's code.
// The data ending, also on the first byte of a marker, is the end of the image.
void brm::codec::MapBlockError(JpegEntropyInput* in) {
    if (in->wAvailable == 0 || (in->wAvailable == 1 && in->pbRead[0] == 0xFF) ||
        (in->wAvailable >= 2 && in->pbRead[0] == 0xFF && in->pbRead[1] == 0xD9))
        SetImageError(9);
    else if (in->wAvailable >= 2 && in->pbRead[0] == 0xFF && (in->pbRead[1] & 0xF8) == 0xD0)
        SetImageError(23);
}

void brm::codec::SyncInput(DecompStruct* r, const JpegEntropyInput* in) {
    r->wInputIndex = static_cast<uint16_t>(in->pbRead - r->pbInput);
    r->wInputCount = static_cast<uint16_t>(r->wInputIndex + in->wAvailable);
}

namespace {

// After each MCU: at the end of an interval the expected RSTn is consumed and the predictors reset.
// No marker follows the scan's last MCU but the next segment's.
int AfterMcu(DecompStruct* r, JpegEntropyInput* in, bool lastOfScan = false) {
    if (r->wRestartInterval == 0 || ++in->wRestartCount < r->wRestartInterval || lastOfScan)
        return 0;
    return Restart(r, in) < 0 ? -1 : 0;
}

// `last`: the scan's last MCU row, after whose last MCU no restart marker is due.
int DecodeRow(DecompStruct* r, JpegEntropyInput* in, int16_t* block, bool reached, bool last) {
    const auto decode = Call<DecodeBlockFn>(r->pfnDecodeBlock);
    const bool stock = decode == DecodeBlock;
    int fused[4] = {};
    bool allFused = stock && reached && r->bFrameComponents <= 4 && brm::jpeg::StageLevel() == 2;
    for (int ci = 0; ci < r->bFrameComponents && ci < 4; ++ci) {
        fused[ci] = FusedPlacement(r, ci);
        allFused = allFused && fused[ci] != 0;
    }
    if (allFused)
        return DecodeRowWide(r, in, fused, last);
    // Fused blocks decode into the paired placement's buffers, where they can wait for their pairs.
    PairedPlacement paired(r);
    for (int mcu = 0; mcu < r->wMcusPerRow; ++mcu) {
        for (int ci = 0; ci < r->bFrameComponents; ++ci) {
            JpegComponent* c = Comp(r, ci);
            const auto idct = Call<IdctFn>(r->pfnIdct[ci]);
            const auto place = Call<PlaceFn>(r->pfnPlace[ci]);
            auto* plane = static_cast<uint8_t*>(r->pbPlane[ci]);
            for (int m = 0; m < c->bVSampling; ++m)
                for (int n = 0; n < c->bHSampling; ++n) {
                    if (in->wAvailable < 192 && KeepInput(r, in, 192) < 0)
                        return -1;
                    const bool pairs = reached && ci < 4 && fused[ci] != 0;
                    int16_t* target = pairs ? paired.Target() : block;
                    bool ac = true;
                    if ((stock ? DecodeBlockInline(c, in, target, &ac) : decode(c, in, target)) < 0) {
                        MapBlockError(in);
                        return -1;
                    }
                    if (pairs) {
                        paired.Add(fused[ci], target, c->pQuant, plane, mcu * c->bHSampling + n, m, stock ? ac : -1);
                        continue;
                    }
                    if (!reached)
                        continue;
                    idct(block, c->pQuant);
                    place(r, c->bHFactor, c->bVFactor, plane, mcu * c->bHSampling + n, m, block);
                }
        }
        if (AfterMcu(r, in, last && mcu == r->wMcusPerRow - 1) < 0)
            return -1;
    }
    paired.Flush();
    return 0;
}

// The band that an MCU row at output line y gives of the window: first plane line and count.
void BandOf(const DecompStruct* r, int y, int end, int* start, int* lines) {
    const int top = r->wScaledTop, band = r->wBandLines;
    if (y < top) {
        *start = top - y;
        *lines = (y + band < end ? y + band : end) - top;
    } else {
        *start = 0;
        *lines = y + band > end ? end - y : band;
    }
}

int SetupInterleaved(DecompStruct* r, int hmax, int vmax) {
    if (InitComponentStruct(r, &hmax, &vmax) < 0 || SetupDimensions(r, hmax, vmax) < 0 || InitReadDctComp(r) < 0)
        return -1;
    for (int i = 0; i < r->bFrameComponents; ++i) {
        r->pfnIdctInit[i] = Slot(PrepareIdct);
        r->pfnIdct[i] = Slot(IdctIntFast);
        if ((r->pbPlane[i] = Alloc(static_cast<size_t>(r->lPlaneBytes) + 32)) == nullptr)
            return JpegFail(2);
        if (SelectPlacement(r, i, hmax, vmax) < 0)
            return -1;
    }
    r->pfnStartPass = Slot(StartPassTables);
    r->pfnDecodeBlock = Slot(DecodeBlock);
    if (SelectConvQuant(r, r->bOutputColor, r->bQuantize) < 0)
        return -1;
    PrepareTables(r);
    if ((r->psBlock = Alloc(160)) == nullptr ||
        (r->pbBand = static_cast<uint8_t*>(Alloc(3 * static_cast<size_t>(r->lBandPixels) + 32))) == nullptr)
        return JpegFail(2);
    if (Call<StartPassFn>(r->pfnStartPass)(r, false) < 0)
        return -1;
    if (Call<InitQuantizeFn>(r->pfnInitQuantize)(static_cast<ColorMap*>(r->pColorMap)) < 0)
        return -1;
    return Call<InitColorFn>(r->pfnInitColor)(r) < 0 ? -1 : 1;
}

int SetupJpeg(DecompStruct* r) {
    if (OpenInput(r, kInputBytes) < 0 || ReadToScan(r) < 0)
        return -1;
    if (r->bScanComponents != r->bFrameComponents)
        return 0;
    int hmax = 0, vmax = 0;
    return SetupInterleaved(r, hmax, vmax);
}

int Finish(DecompStruct* r, int result) {
    ExitJpeg(r);
    if (result < 0)
        r->iError = funcImageError();
    return result;
}

// Stands the input on the first marker after a scan's entropy data, its restart markers
// passed over (a scan that is not decoded is skipped this way).
int AfterScan(DecompStruct* r) {
    for (;;) {
        const int found = FindJpegMarker(r);
        if (found < 0)
            return -1;
        if (found == 0) {
            if (r->wInputCount == r->wInputIndex && TopUp(r, 1) < 0)
                return -1;
            continue;
        }
        if (TopUp(r, 2) < 0)
            return -1;
        if ((r->pbInput[r->wInputIndex + 1] & 0xF8) != 0xD0)
            return 1;
        r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + 2);
    }
}

// Images whose scans each hold one component: whole-image planes, then band delivery.
int DecodeComponents(DecompStruct* r) {
    const int form = OutputForm(r);
    const int wanted = form == 1 ? 1 : (1 << r->bFrameComponents) - 1;
    int done = 0;
    bool first = true;
    int hmax = 0, vmax = 0;
    FrameMaxSampling(r, &hmax, &vmax);
    const int sy = ScaleY(r);
    for (;;) {
        if (r->bScanComponents != 1)
            return JpegFail(64);
        int ci = 0;
        while (ci < 3 && !(r->bScanComponentMask & (1 << ci)))
            ++ci;
        if (ci >= 3 || ci >= r->bFrameComponents)
            return JpegFail(21);
        JpegComponent* c = Comp(r, ci);
        const int h = c->bHSampling, v = c->bVSampling;
        int64_t paddedWidth = 0;
        for (int k = 0; k < r->bFrameComponents; ++k) {
            const int hc = Comp(r, k)->bHSampling;
            const int64_t w = (static_cast<int64_t>(r->wWidth) * hc + 8 * hmax - 1) / (8 * hmax) * 8 * hmax / hc;
            if (w > paddedWidth)
                paddedWidth = w;
        }
        const int64_t mcuLines = 8 * vmax / v;
        const int64_t perRow = (static_cast<int64_t>(r->wWidth) * h + 8 * hmax - 1) / (8 * hmax);
        const int64_t paddedHeight = (r->wHeight + 8 * vmax - 1) / (8 * vmax) * 8 * vmax;
        c->bHFactor = static_cast<uint8_t>(hmax / h);
        c->bVFactor = static_cast<uint8_t>(vmax / v);
        c->wDcPred = 0;
        if ((c->pQuant = static_cast<JpegQuantTable*>(r->pQuantTable[c->bQuantSel & 3])) == nullptr)
            return JpegFail(36);
        r->wBlocksPerMcu = 1;
        if (SetGeometry(r, perRow, mcuLines, paddedWidth, paddedHeight, Scaled(8 * vmax, sy)) < 0)
            return -1;
        r->lBandPixels = static_cast<int64_t>(r->wPlaneHeight) * r->wPlaneWidth;
        if (InitReadDctComp(r) < 0)
            return -1;
        JpegEntropyInput* in = Input(r);
        const bool want = (wanted & (1 << ci)) != 0 && !(done & (1 << ci));
        if (want) {
            r->pfnIdctInit[ci] = Slot(PrepareIdct);
            r->pfnIdct[ci] = Slot(IdctIntFast);
            const size_t planeBytes = static_cast<size_t>(r->wPlaneWidth) * r->wPlaneHeight + 32;
            std::free(r->pbPlane[ci]);
            if ((r->pbPlane[ci] = Alloc(planeBytes)) == nullptr)
                return JpegFail(2);
            if (SelectPlacement(r, ci, hmax, vmax) < 0)
                return -1;
            r->pfnStartPass = Slot(StartPassTables);
            r->pfnDecodeBlock = Slot(DecodeBlock);
            if (first && SelectConvQuant(r, r->bOutputColor, r->bQuantize) < 0)
                return -1;
            PrepareTables(r);
            if (r->psBlock == nullptr && (r->psBlock = Alloc(160)) == nullptr)
                return JpegFail(2);
            if (r->pbBand == nullptr &&
                (r->pbBand = static_cast<uint8_t*>(Alloc(3 * static_cast<size_t>(r->lBandPixels) + 32))) == nullptr)
                return JpegFail(2);
            if (Call<StartPassFn>(r->pfnStartPass)(r, true) < 0)
                return -1;
            if (first) {
                if (Call<InitQuantizeFn>(r->pfnInitQuantize)(static_cast<ColorMap*>(r->pColorMap)) < 0 ||
                    Call<InitColorFn>(r->pfnInitColor)(r) < 0)
                    return -1;
                first = false;
            }
            in->wRestartCount = 0;
            in->bExpectedRestart = 0;
            auto* block = static_cast<int16_t*>(r->psBlock);
            const int end = r->wScaledTop + r->wOutLines;
            const auto place = Call<PlaceFn>(r->pfnPlace[ci]);
            const int fused = FusedPlacement(r, ci);
            auto* plane = static_cast<uint8_t*>(r->pbPlane[ci]);
            const int rows = static_cast<int>((r->wHeight + mcuLines - 1) / mcuLines);
            for (int row = 0; row < rows && row * r->wScaledMcuLines < end; ++row) {
                const bool reached = (row + 1) * r->wScaledMcuLines > r->wScaledTop;
                for (int bx = 0; bx < r->wMcusPerRow; ++bx) {
                    if (KeepInput(r, in, 192) < 0)
                        return -1;
                    if (DecodeBlock(c, in, block) < 0) {
                        MapBlockError(in);
                        return -1;
                    }
                    if (reached && fused != 0) {
                        IdctPlace(r, fused, block, c->pQuant, plane, bx, row);
                    } else if (reached) {
                        IdctIntFast(block, c->pQuant);
                        place(r, c->bHFactor, c->bVFactor, plane, bx, row, block);
                    }
                    if (AfterMcu(r, in, row == rows - 1 && bx == r->wMcusPerRow - 1) < 0)
                        return -1;
                }
            }
            done |= 1 << ci;
        }
        if ((done & wanted) == wanted)
            break;
        // On to the next scan header; tables may come between the scans.
        SyncInput(r, in);
        if (AfterScan(r) < 0)
            return JpegFail(4);
        if (ReadToScan(r) < 0)
            return -1;
    }
    // The window from the whole-image planes, band by band.
    r->wBandLines = static_cast<uint16_t>(Scaled(8 * vmax, sy));
    r->wLine = r->wScaledTop;
    const int end = r->wScaledTop + r->wOutLines;
    for (int y = 0; y < end; y += r->wBandLines) {
        if (y + r->wBandLines <= r->wScaledTop)
            continue;
        int start, lines;
        BandOf(r, y, end, &start, &lines);
        if (lines > 0 && DeliverBand(r, y + start, lines) < 0)
            return -1;
        r->wLine = static_cast<uint16_t>(r->wLine + lines);
    }
    return 0;
}

} // namespace

namespace brm::codec {

void FrameMaxSampling(DecompStruct* r, int* hmax, int* vmax) {
    *hmax = *vmax = 1;
    for (int i = 0; i < r->bFrameComponents; ++i) {
        const JpegComponent* c = Comp(r, i);
        if (c->bHSampling > *hmax)
            *hmax = c->bHSampling;
        if (c->bVSampling > *vmax)
            *vmax = c->bVSampling;
    }
}

int InitComponentStruct(DecompStruct* r, int* hmax, int* vmax) {
    FrameMaxSampling(r, hmax, vmax);
    int blocks = 0;
    for (int i = 0; i < r->bFrameComponents; ++i) {
        JpegComponent* c = Comp(r, i);
        c->bBlocks = static_cast<uint8_t>(c->bHSampling * c->bVSampling);
        c->bMcuBlock = static_cast<uint8_t>(blocks);
        blocks += c->bBlocks;
        if ((c->pQuant = static_cast<JpegQuantTable*>(r->pQuantTable[c->bQuantSel & 3])) == nullptr)
            return JpegFail(36);
        c->bHFactor = static_cast<uint8_t>(*hmax / c->bHSampling);
        c->bVFactor = static_cast<uint8_t>(*vmax / c->bVSampling);
        c->wDcPred = 0;
    }
    r->wBlocksPerMcu = static_cast<uint16_t>(blocks);
    return 0;
}

int SetupDimensions(DecompStruct* r, int hmax, int vmax) {
    const int64_t perRow = (r->wWidth + 8 * hmax - 1) / (8 * hmax);
    const int64_t mcuLines = 8 * vmax;
    const int64_t rows = (r->wHeight + mcuLines - 1) / mcuLines;
    return SetGeometry(r, perRow, mcuLines, perRow * 8 * hmax, rows * mcuLines, Scaled(mcuLines, ScaleY(r)));
}

int InitReadDctComp(DecompStruct* r) {
    if (r->pEntropyInput == nullptr && (r->pEntropyInput = Alloc(sizeof(JpegEntropyInput))) == nullptr)
        return JpegFail(2);
    JpegEntropyInput* in = Input(r);
    in->pbStart = r->pbInput;
    in->pbRead = r->pbInput + r->wInputIndex;
    in->lBits = 0;
    in->wBitCount = 0;
    in->wAvailable = static_cast<uint16_t>(r->wInputCount - r->wInputIndex);
    return 0;
}

int SelectPlacement(DecompStruct* r, int ci, int hmax, int vmax) {
    JpegComponent* c = Comp(r, ci);
    int mode[2], factor[2];
    const int expansion[2] = {ScaleX(r) * hmax / c->bHSampling, ScaleY(r) * vmax / c->bVSampling};
    for (int d = 0; d < 2; ++d) {
        const int e = expansion[d];
        // Only exact powers of two: a near one would place blocks outside the planes.
        if (e == 2048) {
            mode[d] = 1, factor[d] = 1;
        } else if (e == 4096) {
            mode[d] = 2, factor[d] = 2;
        } else if (e >= 256 && e < 2048 && (e == 1024 || e == 512 || e == 256)) {
            mode[d] = 0, factor[d] = 2048 / e;
        } else if (e > 2048 && e <= 16384 && (e == 8192 || e == 16384)) {
            mode[d] = 3, factor[d] = e / 2048;
        } else {
            return JpegFail(d == 0 ? 39 : 40);
        }
    }
    c->bHFactor = static_cast<uint8_t>(factor[0]);
    c->bVFactor = static_cast<uint8_t>(factor[1]);
    const int hCode = mode[0] == 1 ? 0 : mode[0];
    c->bPlaceMode = static_cast<uint8_t>((mode[1] << 4) | hCode);
    r->pfnPlace[ci] = Slot(funcMov[mode[1] * 4 + mode[0]]);
    return 0;
}

int SelectConvQuant(DecompStruct* r, int outputColor, int quantize) {
    const int f = r->bFrameComponents == 1 ? 1 : (outputColor >= 1 && outputColor <= 4 ? outputColor : 0);
    // The colour forms convert three planes; a frame of two has only grey to give.
    if (f != 1 && r->bFrameComponents != 3)
        return JpegFail(22);
    const int colors = r->wColors > 0 ? r->wColors : 256;
    int d = quantize == 1 || quantize == 2 ? quantize : 0;
    if (f == 1 && colors == 256)
        d = 0;
    const bool brightness = r->wColorAdd || r->wColorAddRed || r->wColorAddGreen || r->wColorAddBlue;
    const bool contrast =
        r->wColorMultiply || r->wColorMultiplyRed || r->wColorMultiplyGreen || r->wColorMultiplyBlue;
    r->pfnInitColor = Slot(brightness && f != 1 ? funcFEnhancedInitYCbCrToRGB[3 * f + d] : funcFInitYCbCrToRGB[3 * f + d]);
    if (contrast || (r->wColorAdd && f == 1))
        r->pfnConvertColor = Slot(funcFEnhancedConvYCbCrToRGB[3 * f + d]);
    else
        r->pfnConvertColor = Slot(funcFConvYCbCrToRGB[3 * f + d]);
    // A grey frame asked for 24-bit output gets three equal bytes and no palette.
    const int q = f == 1 && TwentyFourBit(r) ? 9 : 3 * f + d;
    r->pfnInitQuantize = Slot(funcInitQuantize[q]);
    r->pfnQuantize = Slot(funcQuantize[q]);
    if (q < 9) {
        if (r->pColorMap == nullptr && (r->pColorMap = Alloc(sizeof(ColorMap))) == nullptr)
            return JpegFail(2);
        auto* map = static_cast<ColorMap*>(r->pColorMap);
        funcExitColorMap(map);
        std::memset(map, 0, sizeof(*map));
        map->wComponents = static_cast<uint16_t>(f == 1 ? 1 : 3);
        map->wColors = static_cast<uint16_t>(colors);
        map->bKind = static_cast<uint8_t>(d);
        map->pbPalette = r->pbPalette;
        map->iTop = r->wScaledTop;
        map->iLeft = r->wScaledLeft;
        map->iWidth = r->wOutWidth;
        map->iHeight = r->wBandLines;
    }
    return 0;
}

int Display(DecompStruct* r, uint8_t* out, int lines);

int DeliverBand(DecompStruct* r, int planeLine, int lines) {
    const size_t offset = static_cast<size_t>(planeLine) * r->wPlaneStride;
    // Grey through the identity palette is the luminance plane itself: the lines are packed in
    // place instead of widened to three bytes and narrowed again.
    const auto* map = static_cast<const ColorMap*>(r->pColorMap);
    if (r->pfnConvertColor == Slot(funcConvYCbCrToGray) && r->pfnQuantize == Slot(funcQuantize3Gray) &&
        map != nullptr && map->wColors == 256) {
        auto* plane = static_cast<uint8_t*>(r->pbPlane[0]);
        for (int line = 0; line < lines; ++line)
            std::memmove(plane + static_cast<size_t>(line) * r->wOutWidth,
                         plane + offset + r->wScaledLeft + static_cast<size_t>(line) * r->wPlaneStride, r->wOutWidth);
        return Display(r, plane, lines);
    }
    const uint8_t* planes[3];
    for (int i = 0; i < 3; ++i)
        planes[i] = r->pbPlane[i] != nullptr ? static_cast<const uint8_t*>(r->pbPlane[i]) + offset : nullptr;
    if (Call<ConvertFn>(r->pfnConvertColor)(r, planes[0], planes[1], planes[2], r->pbBand, r->wScaledLeft,
                                            r->wOutWidth, r->wPlaneStride, static_cast<uint16_t>(lines)) < 0)
        return -1;
    auto* out = TwentyFourBit(r) ? r->pbBand : static_cast<uint8_t*>(r->pbPlane[0]);
    Call<QuantizeFn>(r->pfnQuantize)(static_cast<ColorMap*>(r->pColorMap), lines, r->pbBand, out);
    return Display(r, out, lines);
}

int Display(DecompStruct* r, uint8_t* out, int lines) {
    r->iDisplayResult = r->pfnDisplay != nullptr
                            ? r->pfnDisplay(0, r->wOutLine, r->wOutWidth, r->wOutLine + lines, out, r->iDisplayUser)
                            : 0;
    if (r->iDisplayResult != 0)
        return JpegFail(14);
    r->wOutLine = static_cast<uint16_t>(r->wOutLine + lines);
    r->wLinesDone = r->wOutLine;
    return 0;
}

int Restart(DecompStruct* r, JpegEntropyInput* in) {
    uint8_t* p = in->pbRead;
    int left = in->wAvailable;
    for (;;) {
        while (left > 0 && *p != 0xFF)
            ++p, --left;
        if (left >= 2 && p[1] == 0x00) {
            p += 2, left -= 2;
            continue;
        }
        while (left >= 2 && p[1] == 0xFF)
            ++p, --left;
        break;
    }
    in->pbRead = p;
    in->wAvailable = static_cast<uint16_t>(left);
    if (left < 2)
        return 0; // the end of the data: the next block reports it
    in->wRestartCount = 0;
    if (p[1] == 0xD0 + in->bExpectedRestart) {
        in->pbRead += 2;
        in->wAvailable = static_cast<uint16_t>(in->wAvailable - 2);
        in->lBits = 0;
        in->wBitCount = 0;
        in->bExpectedRestart = static_cast<uint8_t>((in->bExpectedRestart + 1) & 7);
        for (int i = 0; i < r->bFrameComponents; ++i)
            if (r->bScanComponentMask & (1 << i))
                Comp(r, i)->wDcPred = 0;
        r->wEobRun = 0;
        return 1;
    }
    if (p[1] != 0xD9)
        return JpegFail(37);
    return 0;
}

} // namespace brm::codec

BRM_CODEC_EXPORT int funcJPEGDecomp(DecompStruct* r) {
    SetImageError(0);
    r->wLine = 0;
    r->wOutLine = 0;
    const int setup = SetupJpeg(r);
    if (setup < 0)
        return Finish(r, -1);
    r->wLine = r->wScaledTop;
    if (setup == 0)
        return Finish(r, DecodeComponents(r) < 0 ? -1 : 0);
    JpegEntropyInput* in = Input(r);
    in->wRestartCount = 0;
    in->bExpectedRestart = 0;
    auto* block = static_cast<int16_t*>(r->psBlock);
    const int end = r->wScaledTop + r->wOutLines;
    bool reached = false;
    const int64_t rows = r->lMcuCount / r->wMcusPerRow;
    for (int y = 0; y < end; y += r->wBandLines) {
        if (y + r->wBandLines > r->wScaledTop)
            reached = true;
        if (DecodeRow(r, in, block, reached, y / r->wBandLines == rows - 1) < 0) {
            // An image cut short within its last 16 lines counts as complete.
            if (funcImageError() == 9 && end - y <= 16) {
                SetImageError(0);
                return Finish(r, 0);
            }
            return Finish(r, -1);
        }
        if (!reached)
            continue;
        int start, lines;
        BandOf(r, y, end, &start, &lines);
        if (lines > 0 && DeliverBand(r, start, lines) < 0)
            return Finish(r, -1);
        r->wLine = static_cast<uint16_t>(r->wLine + r->wMcuLines);
    }
    return Finish(r, 0);
}

int brm::codec::JpegDecode(DecompStruct* r) {
    return r->bProgressive ? funcJPEGProgDecomp(r) : funcJPEGDecomp(r);
}
