// Progressive JPEG decoding: every scan is decoded into a coefficient store of the whole image
// (16-bit coefficients), then the store is transformed MCU row by MCU row into the window.

#include "JpegDec.h"

#include <cstdlib>
#include <cstring>

namespace brm::codec {
extern const uint8_t kZigzagToNatural[80];
}

namespace {

using namespace brm::codec;

using AllocFn = void* (*)(int64_t count, uint16_t bytes);
using GetFn = uint8_t* (*)(int64_t count, uint16_t bytes, void* handle, uint16_t index);
using FreeFn = int (*)(int64_t count, uint16_t bytes, void* handle);
// `mask`: the block's word of zig-zag positions that may hold a non-zero AC term, null when the
// store is a client's (whose blocks may start other than cleared).
using BlockDecoder = int (*)(DecompStruct* r, JpegComponent* c, int16_t* block, uint64_t* mask);

constexpr int kBlockBytes = 64 * sizeof(int16_t);
constexpr int64_t kMostMcus = 65535; // the store's MCU index is 16-bit

// The library's own store when the client gives none: one cleared block of MCU records.
void* OwnAlloc(int64_t count, uint16_t bytes) { return std::calloc(static_cast<size_t>(count), bytes); }
uint8_t* OwnGet(int64_t count, uint16_t bytes, void* handle, uint16_t index) {
    if (handle == nullptr || index >= count)
        return nullptr;
    return static_cast<uint8_t*>(handle) + static_cast<size_t>(index) * bytes;
}
int OwnFree(int64_t, uint16_t, void* handle) {
    if (handle == nullptr)
        return 0;
    std::free(handle);
    return 1;
}

struct Store {
    AllocFn alloc;
    GetFn get;
    FreeFn release;
};

Store StoreOf(const DecompStruct* r) {
    if (r->pfnAllocMCU != nullptr && r->pfnGetMCU != nullptr && r->pfnFreeMCU != nullptr)
        return {reinterpret_cast<AllocFn>(r->pfnAllocMCU), reinterpret_cast<GetFn>(r->pfnGetMCU),
                reinterpret_cast<FreeFn>(r->pfnFreeMCU)};
    return {OwnAlloc, OwnGet, OwnFree};
}

uint16_t McuBytes(const DecompStruct* r) { return static_cast<uint16_t>(r->wBlocksPerMcu * kBlockBytes); }

int16_t* McuRecord(DecompStruct* r, int64_t index) {
    uint8_t* p = StoreOf(r).get(r->lMcuCount, McuBytes(r), r->pMCUStore, static_cast<uint16_t>(index));
    if (p == nullptr)
        JpegFail(55);
    return reinterpret_cast<int16_t*>(p);
}

int DcFirst(DecompStruct* r, JpegComponent* c, int16_t* block, uint64_t*) {
    JpegEntropyInput* in = Input(r);
    const int s = DecodeSymbol(c->pDc, in);
    if (s < 0)
        return -1;
    if (s > 15)
        return JpegFail(34);
    if (s > 0)
        c->wDcPred = static_cast<int16_t>(c->wDcPred + ReceiveExtend(in, s));
    block[0] = static_cast<int16_t>(c->wDcPred * (1 << r->bApproxLow));
    return 0;
}

int DcRefine(DecompStruct* r, JpegComponent*, int16_t* block, uint64_t*) {
    if (GetBits(Input(r), 1))
        block[0] = static_cast<int16_t>(block[0] | (1 << r->bApproxLow));
    return 0;
}

int AcFirst(DecompStruct* r, JpegComponent* c, int16_t* block, uint64_t* mask) {
    if (r->wEobRun > 0) {
        --r->wEobRun;
        return 0;
    }
    JpegEntropyInput* in = Input(r);
    const int al = r->bApproxLow;
    for (int k = r->bSpectralStart; k <= r->bSpectralEnd; ++k) {
        const int rs = DecodeSymbol(c->pAc, in);
        if (rs < 0)
            return -1;
        const int run = rs >> 4, s = rs & 15;
        if (s != 0) {
            k += run;
            block[kZigzagToNatural[k < 79 ? k : 79]] = static_cast<int16_t>(ReceiveExtend(in, s) * (1 << al));
            if (mask != nullptr)
                *mask |= uint64_t{1} << (k < 64 ? k : 0);
        } else if (run < 15) {
            r->wEobRun = static_cast<uint16_t>((1 << run) - 1 + GetBits(in, run));
            break;
        } else {
            k += 15;
        }
    }
    return 0;
}

void Correct(JpegEntropyInput* in, int16_t* coef, int p1, int m1) {
    if (GetBits(in, 1) && (*coef & p1) == 0)
        *coef = static_cast<int16_t>(*coef + (*coef >= 0 ? p1 : m1));
}

int AcRefine(DecompStruct* r, JpegComponent* c, int16_t* block, uint64_t* mask) {
    JpegEntropyInput* in = Input(r);
    const int p1 = 1 << r->bApproxLow, m1 = -p1;
    const int se = r->bSpectralEnd;
    int k = r->bSpectralStart;
    if (r->wEobRun == 0) {
        for (; k <= se; ++k) {
            const int rs = DecodeSymbol(c->pAc, in);
            if (rs < 0)
                return -1;
            int run = rs >> 4, s = rs & 15, value = 0;
            if (s != 0) {
                if (s != 1)
                    return JpegFail(34);
                value = GetBits(in, 1) ? p1 : m1;
            } else if (run != 15) {
                r->wEobRun = static_cast<uint16_t>((1 << run) + GetBits(in, run));
                break;
            }
            // Positions outside the mask hold 0: the block is read only where it may hold terms.
            const uint64_t may = mask != nullptr ? *mask : ~uint64_t{0};
            do {
                int16_t* coef = block + kZigzagToNatural[k];
                if (((may >> k) & 1) != 0 && *coef != 0)
                    Correct(in, coef, p1, m1);
                else if (--run < 0)
                    break;
                ++k;
            } while (k <= se);
            if (value != 0) {
                block[kZigzagToNatural[k < 64 ? k : 64]] = static_cast<int16_t>(value);
                if (mask != nullptr)
                    *mask |= uint64_t{1} << (k < 64 ? k : 0);
            }
        }
    }
    if (r->wEobRun > 0 && mask != nullptr) {
        // Only the positions that may hold a term are read: the store is far larger than the caches.
        uint64_t left = k <= se ? *mask & (~uint64_t{0} << k) & (~uint64_t{0} >> (63 - se)) : 0;
        while (left != 0) {
            int16_t* coef = block + kZigzagToNatural[__builtin_ctzll(left)];
            left &= left - 1;
            if (*coef != 0)
                Correct(in, coef, p1, m1);
        }
        --r->wEobRun;
    } else if (r->wEobRun > 0) {
        for (; k <= se; ++k) {
            int16_t* coef = block + kZigzagToNatural[k];
            if (*coef != 0)
                Correct(in, coef, p1, m1);
        }
        --r->wEobRun;
    }
    return 0;
}

// Restart handling before each decoder call.
int BeforeCall(DecompStruct* r, JpegEntropyInput* in) {
    if (r->wRestartInterval == 0)
        return 0;
    if (r->wRestartsLeft == 0) {
        in->wRestartCount = 0;
        if (Restart(r, in) != 1)
            return JpegFail(37);
        for (int i = 0; i < r->bFrameComponents; ++i)
            Comp(r, i)->wDcPred = 0;
        r->wRestartsLeft = r->wRestartInterval;
    }
    --r->wRestartsLeft;
    return 0;
}

int StartPassProgressive(DecompStruct* r) {
    const int ss = r->bSpectralStart, se = r->bSpectralEnd, ah = r->bApproxHigh, al = r->bApproxLow;
    const bool dc = ss == 0;
    if ((dc && se != 0) || (!dc && (ss > se || se > 63 || r->bScanComponents != 1)) || (ah != 0 && ah != al + 1) ||
        al > 8)
        return JpegFail(64);
    for (int i = 0; i < r->bFrameComponents; ++i) {
        JpegComponent* c = Comp(r, i);
        if (!c->bInScan)
            continue;
        if (dc) {
            if (ah == 0) {
                if (c->bDcMask != 0)
                    return JpegFail(64);
                c->bDcMask = static_cast<uint8_t>(0xFF << al);
            } else {
                if (c->bDcMask == 0 || (c->bDcMask & (1 << al)))
                    return JpegFail(64);
                c->bDcMask = static_cast<uint8_t>(c->bDcMask | (1 << al));
            }
        }
        c->wDcPred = 0;
        if (!dc) {
            if (c->bAcSel > 1 || r->pAcTable[c->bAcSel] == nullptr)
                return JpegFail(27);
            c->pAc = static_cast<JpegHuffTable*>(r->pAcTable[c->bAcSel]);
        } else if (ah == 0) {
            if (c->bDcSel > 1 || r->pDcTable[c->bDcSel] == nullptr)
                return JpegFail(26);
            c->pDc = static_cast<JpegHuffTable*>(r->pDcTable[c->bDcSel]);
        }
    }
    BlockDecoder decoder = dc ? (ah == 0 ? DcFirst : DcRefine) : (ah == 0 ? AcFirst : AcRefine);
    r->pfnDecodeMcu = reinterpret_cast<BrmCodecFn>(decoder);
    r->wEobRun = 0;
    r->wRestartsLeft = r->wRestartInterval;
    Input(r)->bExpectedRestart = 0;
    return 0;
}

int DecodeScan(DecompStruct* r, uint64_t* masks) {
    if (StartPassProgressive(r) < 0)
        return -1;
    const auto decode = reinterpret_cast<BlockDecoder>(r->pfnDecodeMcu);
    JpegEntropyInput* in = Input(r);
    int first = -1;
    for (int i = 0; i < r->bFrameComponents && first < 0; ++i)
        if (Comp(r, i)->bInScan)
            first = i;
    if (first < 0)
        return JpegFail(24);
    int hmax, vmax;
    FrameMaxSampling(r, &hmax, &vmax);
    if (r->bScanComponents == 1) {
        JpegComponent* c = Comp(r, first);
        const int h = c->bHSampling, v = c->bVSampling;
        const int64_t cols = (static_cast<int64_t>(r->wWidth) * h + 8 * hmax - 1) / (8 * hmax);
        const int64_t rows = (static_cast<int64_t>(r->wHeight) * v + 8 * vmax - 1) / (8 * vmax);
        // Refinement reads the blocks that already hold terms of the band: those a few blocks ahead
        // are asked for early (the masks tell them without reading the store).
        const bool refining = masks != nullptr && r->bSpectralStart > 0 && r->bApproxHigh != 0;
        const uint64_t band = (~uint64_t{0} << r->bSpectralStart) & (~uint64_t{0} >> (63 - r->bSpectralEnd));
        constexpr int kAhead = 8;
        const auto* store = static_cast<const uint8_t*>(r->pMCUStore);
        for (int64_t by = 0; by < rows; ++by) {
            const int64_t rowMcu = (by / v) * r->wMcusPerRow;
            const int64_t rowBlock = c->bMcuBlock + (by % v) * h;
            int64_t col = 0, aheadCol = kAhead / h;
            int inMcu = 0, aheadIn = kAhead % h;
            for (int64_t bx = 0; bx < cols; ++bx) {
                if (BeforeCall(r, in) < 0 || (in->wAvailable < 1024 && KeepInput(r, in, 1024) < 0))
                    return -1;
                if (refining && bx + kAhead < cols) {
                    const int64_t ahead = (rowMcu + aheadCol) * r->wBlocksPerMcu + rowBlock + aheadIn;
                    if (masks[ahead] & band) {
                        const uint8_t* p = store + ahead * kBlockBytes;
                        __builtin_prefetch(p);
                        __builtin_prefetch(p + 64);
                    }
                }
                int16_t* mcu = McuRecord(r, rowMcu + col);
                if (mcu == nullptr)
                    return -1;
                const int64_t b = rowBlock + inMcu;
                uint64_t* mask = masks != nullptr ? masks + (rowMcu + col) * r->wBlocksPerMcu + b : nullptr;
                if (decode(r, c, mcu + b * 64, mask) < 0) {
                    MapBlockError(in);
                    return -1;
                }
                if (++inMcu == h) {
                    inMcu = 0;
                    ++col;
                }
                if (++aheadIn == h) {
                    aheadIn = 0;
                    ++aheadCol;
                }
            }
        }
    } else {
        for (int64_t m = 0; m < r->lMcuCount; ++m) {
            if (BeforeCall(r, in) < 0 || KeepInput(r, in, 1024) < 0)
                return -1;
            int16_t* mcu = McuRecord(r, m);
            if (mcu == nullptr)
                return -1;
            // Each component's blocks at its own place in the MCU record.
            for (int i = 0; i < r->bFrameComponents; ++i) {
                JpegComponent* c = Comp(r, i);
                if (!c->bInScan)
                    continue;
                for (int b = 0; b < c->bBlocks; ++b)
                    if (decode(r, c, mcu + (c->bMcuBlock + b) * 64, nullptr) < 0) {
                        MapBlockError(in);
                        return -1;
                    }
            }
        }
    }
    for (int i = 0; i < r->bFrameComponents; ++i)
        Comp(r, i)->bInScan = 0;
    return 0;
}

int SetUpStore(DecompStruct* r, uint64_t** masks) {
    int hmax, vmax;
    if (InitComponentStruct(r, &hmax, &vmax) < 0 || SetupDimensions(r, hmax, vmax) < 0 || InitReadDctComp(r) < 0)
        return -1;
    if (r->lMcuCount > kMostMcus || static_cast<int64_t>(r->wBlocksPerMcu) * kBlockBytes > 65535)
        return JpegFail(54);
    r->pMCUStore = StoreOf(r).alloc(r->lMcuCount, McuBytes(r));
    if (r->pMCUStore == nullptr)
        return JpegFail(54);
    // The library's own store starts cleared, so the masks can start empty; without them the
    // refinement passes read every block.
    if (StoreOf(r).alloc == OwnAlloc)
        *masks = static_cast<uint64_t*>(
            std::calloc(static_cast<size_t>(r->lMcuCount) * r->wBlocksPerMcu, sizeof(uint64_t)));
    return 0;
}

int ReadScans(DecompStruct* r, uint64_t** masks) {
    if (OpenInput(r, kProgInputBytes) < 0)
        return -1;
    bool frame = false, scans = false;
    while (funcImageError() == 0) {
        r->wJpegMarkers = 0;
        if (ReadJpegMarker(r, 0) < 0)
            return -1;
        if (r->wJpegMarkers & kMarkSOF) {
            if (frame || !r->bProgressive)
                return JpegFail(22); // one progressive frame per stream
            frame = true;
        }
        if (r->wJpegMarkers & kMarkEOI)
            break;
        if (!(r->wJpegMarkers & kMarkSOS))
            continue;
        if (!frame)
            return JpegFail(20);
        if (r->pMCUStore == nullptr && SetUpStore(r, masks) < 0)
            return -1;
        InitReadDctComp(r);
        const int result = DecodeScan(r, *masks);
        SyncInput(r, Input(r));
        if (result < 0)
            return -1;
        scans = true;
    }
    if (!frame || !scans)
        return JpegFail(21);
    return funcImageError() == 0 ? 0 : -1;
}

int SetupOutput(DecompStruct* r) {
    int hmax, vmax;
    if (InitComponentStruct(r, &hmax, &vmax) < 0)
        return -1;
    for (int i = 0; i < r->bFrameComponents; ++i) {
        r->pfnIdctInit[i] = reinterpret_cast<BrmCodecFn>(PrepareIdct);
        r->pfnIdct[i] = reinterpret_cast<BrmCodecFn>(IdctIntFast);
        if ((r->pbPlane[i] = std::calloc(1, static_cast<size_t>(r->lPlaneBytes) + 32)) == nullptr)
            return JpegFail(2);
        if (SelectPlacement(r, i, hmax, vmax) < 0)
            return -1;
    }
    if (SelectConvQuant(r, r->bOutputColor, r->bQuantize) < 0)
        return -1;
    for (void* p : r->pQuantTable) {
        auto* t = static_cast<JpegQuantTable*>(p);
        if (t != nullptr && t->wPrepared != 2)
            PrepareIdct(t);
    }
    if ((r->psBlock = std::calloc(1, 160)) == nullptr ||
        (r->pbBand = static_cast<uint8_t*>(std::calloc(1, 3 * static_cast<size_t>(r->lBandPixels) + 32))) == nullptr)
        return JpegFail(2);
    if (reinterpret_cast<InitQuantizeFn>(r->pfnInitQuantize)(static_cast<ColorMap*>(r->pColorMap)) < 0)
        return -1;
    return reinterpret_cast<InitColorFn>(r->pfnInitColor)(r) < 0 ? -1 : 1;
}

int OutputPass(DecompStruct* r) {
    auto* block = static_cast<int16_t*>(r->psBlock);
    const int end = r->wScaledTop + r->wOutLines;
    const int rows = static_cast<int>(r->lMcuCount / (r->wMcusPerRow ? r->wMcusPerRow : 1));
    int fused4[4] = {};
    for (int ci = 0; ci < r->bFrameComponents && ci < 4; ++ci)
        fused4[ci] = FusedPlacement(r, ci);
    PairedPlacement paired(r);
    for (int row = 0; row < rows; ++row) {
        const int y = row * r->wBandLines;
        if (y >= end)
            break;
        if (y + r->wBandLines <= r->wScaledTop)
            continue;
        for (int col = 0; col < r->wMcusPerRow; ++col) {
            const int16_t* mcu = McuRecord(r, static_cast<int64_t>(row) * r->wMcusPerRow + col);
            if (mcu == nullptr)
                return -1;
            for (int ci = 0; ci < r->bFrameComponents; ++ci) {
                JpegComponent* c = Comp(r, ci);
                const auto place = reinterpret_cast<PlaceFn>(r->pfnPlace[ci]);
                const int fused = ci < 4 ? fused4[ci] : 0;
                for (int v = 0; v < c->bVSampling; ++v)
                    for (int h = 0; h < c->bHSampling; ++h) {
                        const int16_t* stored = mcu + (c->bMcuBlock + v * c->bHSampling + h) * 64;
                        if (fused != 0) {
                            paired.Add(fused, stored, c->pQuant, static_cast<uint8_t*>(r->pbPlane[ci]),
                                       col * c->bHSampling + h, v);
                            continue;
                        }
                        std::memcpy(block, stored, kBlockBytes);
                        IdctIntFast(block, c->pQuant);
                        place(r, c->bHFactor, c->bVFactor, static_cast<uint8_t*>(r->pbPlane[ci]),
                              col * c->bHSampling + h, v, block);
                    }
            }
        }
        paired.Flush();
        const int top = r->wScaledTop;
        const int start = y < top ? top - y : 0;
        const int stop = y + r->wBandLines < end ? y + r->wBandLines : end;
        const int lines = stop - (y < top ? top : y);
        if (lines > 0 && DeliverBand(r, start, lines) < 0)
            return -1;
        r->wLine = static_cast<uint16_t>(r->wLine + r->wMcuLines);
    }
    return 0;
}

} // namespace

BRM_CODEC_EXPORT int funcJPEGProgDecomp(DecompStruct* r) {
    SetImageError(0);
    r->wLine = 0;
    r->wOutLine = 0;
    r->pMCUStore = nullptr;
    uint64_t* masks = nullptr;
    int result = ReadScans(r, &masks) < 0 ? -1 : 0;
    std::free(masks);
    if (result == 0) {
        r->wLine = r->wScaledTop;
        result = SetupOutput(r) < 0 || OutputPass(r) < 0 ? -1 : 0;
    }
    if (r->pMCUStore != nullptr) {
        if (StoreOf(r).release(r->lMcuCount, McuBytes(r), r->pMCUStore) == 0 && result == 0) {
            JpegFail(2);
            result = -1;
        }
        r->pMCUStore = nullptr;
    }
    for (int i = 0; i < r->bFrameComponents && r->pComponent[i] != nullptr; ++i)
        Comp(r, i)->bDcMask = 0;
    ExitJpeg(r);
    if (result < 0)
        r->iError = funcImageError();
    return result;
}

BRM_CODEC_EXPORT int funcInitProgDecomp(DecompStruct* r) { return funcInitJPEGDecomp(r); }
