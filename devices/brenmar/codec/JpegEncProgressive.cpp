// The progressive JPEG encoder: a whole-image coefficient store filled by the band writer, then a
// fixed scan script, each scan with its own optimal Huffman tables.
#include "Bitonal.h"
#include "Frame.h"
#include "JpegEnc.h"
#include "JpegTables.h"

#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <initializer_list>

using brm::jpeg::As;
using brm::jpeg::Component;
using brm::jpeg::Fail;
using brm::jpeg::Fn;
using brm::jpeg::WriterOf;

namespace {

// Entries: component flags (Y, Cb, Cr), 0, Ss, Se, Ah, Al; two all-zero entries end a script.
const uint8_t kScriptColour[12][8] = {
    {1, 1, 1, 0, 0, 0, 0, 1},  {1, 0, 0, 0, 1, 5, 0, 2},  {0, 0, 1, 0, 1, 63, 0, 1},
    {0, 1, 0, 0, 1, 63, 0, 1}, {1, 0, 0, 0, 6, 63, 0, 2}, {1, 0, 0, 0, 1, 63, 2, 1},
    {1, 1, 1, 0, 0, 0, 1, 0},  {0, 0, 1, 0, 1, 63, 1, 0}, {0, 1, 0, 0, 1, 63, 1, 0},
    {1, 0, 0, 0, 1, 63, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 0}};
const uint8_t kScriptGrey[8][8] = {
    {1, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 5, 0, 2},  {1, 0, 0, 0, 6, 63, 0, 2}, {1, 0, 0, 0, 1, 63, 2, 1},
    {1, 0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 63, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 0, 0, 0, 0}};

// The store keeps every coefficient as a 16-bit value.
constexpr int kBlockBytes = 64 * 2;
constexpr int kCorrectionBytes = 1064;
constexpr int kCorrectionUsable = 1000;
constexpr int kMostPendingBits = 937;

uint16_t McuBytes(const CompStruct* r) {
    return static_cast<uint16_t>(r->wBlocksPerMcu * kBlockBytes);
}

int BitCount(unsigned v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

bool Gathering(const CompStruct* r) {
    return r->pfnEmitCode == Fn(funcProgWCStats);
}

void Emit(CompStruct* r, JpegBitWriter* w, int symbol, JpegEncHuffTable* t, uint32_t value, int bits) {
    As<JpegEmitFn>(r->pfnEmitCode)(symbol, t, value, bits, &w->pbCursor, &w->bBitsFree);
}

JpegEncComponent* Lead(CompStruct* r) {
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci)
        if (Component(r, ci)->bInScan)
            return Component(r, ci);
    return Component(r, 0);
}

// The pending end-of-band run, then the correction bits waiting with it.
void EmitEobRun(CompStruct* r, JpegBitWriter* w, JpegEncHuffTable* t) {
    if (r->wEobRun == 0)
        return;
    const int n = BitCount(r->wEobRun) - 1;
    Emit(r, w, n * 16, t, r->wEobRun & ((1u << n) - 1), n);
    r->wEobRun = 0;
    if (!Gathering(r) && r->pbCorrectionBits != nullptr)
        funcWriteACBits(static_cast<const uint8_t*>(r->pbCorrectionBits), r->wCorrectionBits, &w->pbCursor,
                        &w->bBitsFree);
    r->wCorrectionBits = 0;
}

bool OwnStore(const CompStruct* r) {
    return r->pfnGetMCU == Fn(funcJPEGGetMCUMemory);
}

// Block `index` of the summary from its natural-order coefficients.
void Summarise(brm::jpeg::StoreSummary* s, int64_t index, const int16_t* block) {
    s->dc[index] = block[0];
    const __m128i zero = _mm_setzero_si128();
    for (int a = 0; a < 3; ++a) {
        const __m128i shift = _mm_cvtsi32_si128(a);
        uint64_t mask = 0;
        for (int i = 0; i < 64; i += 16) {
            __m128i m[2];
            for (int h = 0; h < 2; ++h) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8 * h));
                m[h] = _mm_cmpeq_epi16(_mm_srl_epi16(_mm_max_epi16(v, _mm_sub_epi16(zero, v)), shift), zero);
            }
            const int zeroes = _mm_movemask_epi8(_mm_packs_epi16(m[0], m[1]));
            mask |= static_cast<uint64_t>(static_cast<uint16_t>(zeroes)) << i;
        }
        s->nonZero[a][index] = ~mask;
    }
}

// An MCU of `count` blocks; one that the summary cannot take ends the summary.
void SummariseMcu(CompStruct* r, int64_t index, const int16_t* blocks, int count) {
    brm::jpeg::StoreSummary* s = brm::jpeg::SummaryOf(r);
    if (s == nullptr)
        return;
    if (count != r->wBlocksPerMcu || index < 0 || index >= r->lMcuCount) {
        brm::jpeg::FreeSummary(r);
        return;
    }
    for (int b = 0; b < count; ++b)
        Summarise(s, index * r->wBlocksPerMcu + b, blocks + 64 * b);
}

int StoreRow(CompStruct* r, int firstLine) {
    const int64_t first = static_cast<int64_t>(firstLine / r->wMcuLines) * r->wMcusPerRow;
    int16_t* block = static_cast<int16_t*>(r->psBlock);
    const JpegGetMcuFn get = As<JpegGetMcuFn>(r->pfnGetMCU);
    // The wide stages make two grey blocks, or a colour MCU's three pairs, at once.
    const bool grey = brm::jpeg::WideGreyRows(r), colour = !grey && brm::jpeg::WideColourRows(r);
    uint8_t* previous = nullptr;
    for (int j = 0; j < r->wMcusPerRow; ++j) {
        const int64_t index = first + j;
        uint8_t* out = index < r->lMcuCount
                           ? get(r->lMcuCount, McuBytes(r), r->pMCUStore, static_cast<uint16_t>(index))
                           : nullptr;
        if (out == nullptr) {
            brm::codec::SetImageError(55);
            return -1;
        }
        if (colour) {
            alignas(32) int16_t natural[6 * 64];
            brm::jpeg::WideColourMcu(r, j, nullptr, nullptr, natural);
            std::memcpy(out, natural, sizeof natural);
            SummariseMcu(r, index, natural, 6);
            continue;
        }
        if (grey && (j & 1) == 0 && j + 1 < r->wMcusPerRow) {
            previous = out;
            continue;
        }
        if (grey && (j & 1) == 1) {
            alignas(32) int16_t natural[2 * 64];
            brm::jpeg::WideGreyNaturalPair(r, j - 1, natural, natural + 64);
            std::memcpy(previous, natural, kBlockBytes);
            std::memcpy(out, natural + 64, kBlockBytes);
            SummariseMcu(r, index - 1, natural, 1);
            SummariseMcu(r, index, natural + 64, 1);
            continue;
        }
        int16_t* mcu = reinterpret_cast<int16_t*>(out);
        for (int ci = 0; ci < r->bScanComponents && ci < 3; ++ci)
            for (int b = 0; b < Component(r, ci)->wBlocks; ++b) {
                brm::jpeg::QuantisedBlock(r, ci, j, b, block);
                std::memcpy(out, block, kBlockBytes);
                out += kBlockBytes;
            }
        SummariseMcu(r, index, mcu, static_cast<int>((reinterpret_cast<int16_t*>(out) - mcu) / 64));
    }
    return 0;
}

int16_t* McuAt(CompStruct* r, int64_t index) {
    uint8_t* p = index < r->lMcuCount
                     ? As<JpegGetMcuFn>(r->pfnGetMCU)(r->lMcuCount, McuBytes(r), r->pMCUStore,
                                                      static_cast<uint16_t>(index))
                     : nullptr;
    if (p == nullptr)
        brm::codec::SetImageError(55);
    return reinterpret_cast<int16_t*>(p);
}

// The coders' step for a block whose band is all 0 after the point transform: one more block in
// the end-of-band run (what AcFirst and AcRefine do with such a block).
void ZeroBand(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w);

// How a scan's blocks may be taken from the store's summary: their DC terms for the stock DC coders,
// for the stock AC coders the natural positions of the band and the summary's mask that covers the
// point transform; none otherwise.
struct SummaryUse {
    const brm::jpeg::StoreSummary* s = nullptr;
    bool dc = false;
    const uint64_t* nonZero = nullptr;
    uint64_t band = 0;
};

SummaryUse UseOf(CompStruct* r) {
    SummaryUse u;
    const brm::jpeg::StoreSummary* s = brm::jpeg::SummaryOf(r);
    if (s == nullptr || !OwnStore(r))
        return u;
    const BrmCodecFn e = r->pfnEncodeMcu;
    if (e == Fn(funcJPEGPHuffEncodeMCUDCFirst) || e == Fn(funcJPEGPHuffEncodeMCUDCFrstStt) ||
        e == Fn(funcJPEGPHuffEncodeMCUDCRefine)) {
        u.s = s;
        u.dc = true;
    } else if ((e == Fn(funcJPEGPHuffEncodeMCUACFirst) || e == Fn(funcJPEGPHuffEncodeMCUACFrstStt) ||
                e == Fn(funcJPEGPHuffEncodeMCUACRefine) || e == Fn(funcJPEGPHuffEncodeMCUACRfnStt)) &&
               r->bSpectralStart >= 1 && r->bSpectralStart <= r->bSpectralEnd && r->bSpectralEnd <= 63) {
        u.s = s;
        u.nonZero = s->nonZero[r->bApproxLow < 2 ? r->bApproxLow : 2];
        for (int k = r->bSpectralStart; k <= r->bSpectralEnd; ++k)
            u.band |= uint64_t{1} << brm::jpeg::kNaturalOrder[k];
    }
    return u;
}

// Blocks ahead of the one coded whose lines are asked for early.
constexpr int kAhead = 8;

// Runs the scan's coder over the store: whole MCUs for an interleaved scan, the component's own
// blocks (those that cover image pixels) for a one-component scan. With the summary, DC scans take
// their terms from it and AC scans pass over the blocks whose band is all 0 without reading them:
// the store is far larger than the caches.
int Traverse(CompStruct* r, JpegEncComponent* lead, int skip, bool coding) {
    JpegBitWriter* w = WriterOf(r);
    const JpegProgEncodeFn encode = As<JpegProgEncodeFn>(r->pfnEncodeMcu);
    auto after = [&]() { return coding ? funcCheckWriteBuffer(r) : 0; };
    const SummaryUse use = UseOf(r);
    const int perMcu = r->wBlocksPerMcu;
    // DC terms at the places the DC coders read them.
    alignas(16) int16_t terms[64 * 10];
    const bool dcTerms = use.dc && perMcu <= 10;
    // Codes block b of MCU m, held at `data` in the store.
    auto block = [&](int64_t m, int b, int16_t* data) {
        const int64_t index = m * perMcu + b;
        if (dcTerms) {
            terms[0] = use.s->dc[index];
            encode(r, lead, w, terms);
        } else if (use.nonZero != nullptr && (use.nonZero[index] & use.band) == 0) {
            ZeroBand(r, lead, w);
        } else {
            encode(r, lead, w, data);
        }
    };
    if (r->bScanComponents > 1) {
        for (int64_t m = 0; m < r->lMcuCount; ++m) {
            int16_t* mcu = McuAt(r, m);
            if (mcu == nullptr)
                return -1;
            if (dcTerms) {
                for (int b = skip; b < perMcu; ++b)
                    terms[64 * b] = use.s->dc[m * perMcu + b];
                encode(r, lead, w, terms + 64 * skip);
            } else {
                encode(r, lead, w, mcu + 64 * skip);
            }
            if (after() != 0)
                return -1;
        }
        return 0;
    }
    const int H = lead->bHSampling, V = lead->bVSampling;
    int64_t rowBase = 0;
    int vb = 0;
    for (int line = 0; line < r->wHeight; line += 8 * lead->bVFactor) {
        int64_t mcu = rowBase - 1;
        int16_t* data = nullptr;
        int n = 0; // the block's column inside its MCU
        // The blocks a few ahead that will be read are asked for early.
        int64_t aheadMcu = rowBase + kAhead / H;
        int aheadIn = kAhead % H;
        const int64_t rowEnd = rowBase + r->wMcusPerRow;
        for (int col = 0; col < r->wWidth; col += 8 * lead->bHFactor) {
            if (use.nonZero != nullptr && aheadMcu < rowEnd && aheadMcu < r->lMcuCount) {
                const int ab = skip + vb * H + aheadIn;
                if (use.nonZero[aheadMcu * perMcu + ab] & use.band) {
                    const uint8_t* p =
                        static_cast<uint8_t* const*>(r->pMCUStore)[aheadMcu] + kBlockBytes * ab;
                    __builtin_prefetch(p);
                    __builtin_prefetch(p + 64);
                }
            }
            if (++aheadIn == H) {
                aheadIn = 0;
                ++aheadMcu;
            }
            if (n == 0 && (data = McuAt(r, ++mcu)) == nullptr)
                return -1;
            const int b = skip + vb * H + n;
            block(mcu, b, data + 64 * b);
            if (after() != 0)
                return -1;
            if (++n == H)
                n = 0;
        }
        if (++vb == V) {
            vb = 0;
            rowBase += r->wMcusPerRow;
        }
    }
    return 0;
}

int WriteReadyTables(CompStruct* r) {
    for (int n = 0; n < 2; ++n)
        for (const bool ac : {false, true}) {
            const JpegEncHuffTable* t =
                static_cast<const JpegEncHuffTable*>(ac ? r->pAcTable[n] : r->pDcTable[n]);
            if (t != nullptr && t->bReady &&
                (funcJPEGWriteDHT(r, n, ac) != 0 || funcCheckWriteBuffer(r) != 0))
                return -1;
        }
    return 0;
}

} // namespace

void brm::jpeg::FreeSummary(CompStruct* r) {
    StoreSummary* s = SummaryOf(r);
    if (s == nullptr)
        return;
    std::free(s->dc);
    for (uint64_t* m : s->nonZero)
        std::free(m);
    std::free(s);
    static_cast<WorkBlock*>(r->psBlock)->summary = nullptr;
}

BRM_CODEC_EXPORT int funcInitJPEGProgressiveMemory(CompStruct* r) {
    return funcInitJPEGBaselineMemory(r);
}

BRM_CODEC_EXPORT int funcJPEGWriteTablesProgressive(CompStruct* r) {
    for (int n = 0; n < 4; ++n) {
        const JpegEncQuantTable* t = static_cast<const JpegEncQuantTable*>(r->pQuantTable[n]);
        if (t != nullptr && !t->bSent)
            funcJPEGWriteDQT(r, n);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteProgressive(CompStruct* r, int defaults) {
    r->bProgressive = 1;
    if (defaults && funcJPEGSetDefaults(r) != 0)
        return -1;
    funcJPEGInitWriteMarker(r);
    auto step = [&](BrmCodecFn f) { return As<JpegRecordFn>(f)(r) == 0 && funcCheckWriteBuffer(r) == 0; };
    if (!step(r->pfnWriteFileHeader) || !step(r->pfnWriteFrameHeader))
        return -1;
    if (brm::jpeg::WriteComments(r) != 0)
        return -1;
    r->pfnWriteTables = Fn(funcJPEGWriteTablesProgressive);
    return step(r->pfnWriteTables) ? 0 : -1;
}

BRM_CODEC_EXPORT int funcInitJPEGProgComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    // Without a client store the library's own routines serve.
    const int given = (r->pfnAllocMCU != nullptr) + (r->pfnGetMCU != nullptr) + (r->pfnFreeMCU != nullptr);
    if (given == 0) {
        r->pfnAllocMCU = Fn(funcJPEGAllocateMCUMemory);
        r->pfnGetMCU = Fn(funcJPEGGetMCUMemory);
        r->pfnFreeMCU = Fn(funcJPEGDeAllocateMCUMemory);
    } else if (given != 3) {
        return Fail(54);
    }
    r->bProgressive = 1;
    if (funcInitJPEGComp(r) != 0)
        return -1;
    r->pMCUStore = As<JpegAllocMcuFn>(r->pfnAllocMCU)(r->lMcuCount, McuBytes(r));
    if (r->pMCUStore == nullptr) {
        brm::jpeg::FreeEncoder(r);
        return Fail(54);
    }
    r->pScanScript =
        const_cast<uint8_t*>(r->bFrameComponents == 1 ? &kScriptGrey[0][0] : &kScriptColour[0][0]);
    // Without the summary the scans read every block of the store, as they do over a client's store.
    if (OwnStore(r) && r->psBlock != nullptr) {
        brm::jpeg::FreeSummary(r);
        auto* s = static_cast<brm::jpeg::StoreSummary*>(std::calloc(1, sizeof(brm::jpeg::StoreSummary)));
        const size_t blocks = static_cast<size_t>(r->lMcuCount) * r->wBlocksPerMcu;
        if (s != nullptr) {
            static_cast<brm::jpeg::WorkBlock*>(r->psBlock)->summary = s;
            s->dc = static_cast<int16_t*>(std::calloc(blocks, sizeof(int16_t)));
            for (uint64_t*& m : s->nonZero)
                m = static_cast<uint64_t*>(std::calloc(blocks, sizeof(uint64_t)));
            if (s->dc == nullptr || s->nonZero[0] == nullptr || s->nonZero[1] == nullptr ||
                s->nonZero[2] == nullptr)
                brm::jpeg::FreeSummary(r);
        }
    }
    return 0;
}

BRM_CODEC_EXPORT int funcInitJPEGProgGrayComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    r->bColorSpace = 1;
    return funcInitJPEGProgComp(r);
}

BRM_CODEC_EXPORT int funcWriteJPEGProgBitsD(int x0, int y0, int x1, int y1, const uint8_t* pixels,
                                            CompStruct* r) {
    if (r == nullptr || r->pbBuffer == nullptr || r->pMCUStore == nullptr) {
        brm::codec::SetImageError(12);
        // The exit answers it again: a stream without its scans is no image.
        if (r != nullptr && r->wBufferUsed == 0)
            r->wBufferUsed = 12;
        return 12;
    }
    const int result = brm::jpeg::BufferLines(r, x0, y0, x1, y1, pixels, StoreRow);
    if (result != 0 && r->wBufferUsed == 0)
        r->wBufferUsed = static_cast<uint16_t>(funcImageError());
    return result;
}

BRM_CODEC_EXPORT int funcJPEGProgFlushBottomImage(CompStruct* r) {
    if (r->wLinesBuffered == 0)
        return 0;
    brm::jpeg::FillBottomRow(r);
    const int result = StoreRow(r, r->wNextBandLine);
    r->wLinesBuffered = 0;
    return result;
}

BRM_CODEC_EXPORT int funcStartPassPHuff(CompStruct* r, int gather) {
    const bool dc = r->bSpectralStart == 0, refine = r->bApproxHigh != 0;
    if (dc && refine)
        gather = 0;
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
        JpegEncComponent* c = Component(r, ci);
        if (!c->bInScan)
            continue;
        c->wDcPred = 0;
        if (dc && refine)
            continue;
        const int n = dc ? c->bDcSel : c->bAcSel;
        JpegEncHuffTable* t =
            n > 1 ? nullptr : static_cast<JpegEncHuffTable*>(dc ? r->pDcTable[n] : r->pAcTable[n]);
        if (t == nullptr)
            return Fail(dc ? 26 : 27);
        (dc ? c->pDc : c->pAc) = t;
        t->bReady = 1;
        if (gather) {
            t->bReady = 0;
            if (t->plFreq == nullptr &&
                (t->plFreq = static_cast<int64_t*>(std::calloc(257, sizeof(int64_t)))) == nullptr)
                return Fail(2);
        } else if (funcInitHuffTblEncode(r, t, n, dc ? 0 : 1) != 0) {
            return -1;
        }
    }
    JpegProgEncodeFn encode;
    if (dc)
        encode = refine   ? funcJPEGPHuffEncodeMCUDCRefine
                 : gather ? funcJPEGPHuffEncodeMCUDCFrstStt
                          : funcJPEGPHuffEncodeMCUDCFirst;
    else if (!refine)
        encode = gather ? funcJPEGPHuffEncodeMCUACFrstStt : funcJPEGPHuffEncodeMCUACFirst;
    else
        encode = gather ? funcJPEGPHuffEncodeMCUACRfnStt : funcJPEGPHuffEncodeMCUACRefine;
    r->pfnEncodeMcu = Fn(encode);
    r->pfnEmitCode = gather ? Fn(funcProgWCStats) : Fn(funcProgWriteCode);
    if (dc)
        r->pfnFinishPass = gather ? Fn(funcFinishPassPDCHuffStt) : Fn(funcFinishPassPDCHuff);
    else
        r->pfnFinishPass = gather ? Fn(funcFinishPassPACHuffStt) : Fn(funcFinishPassPACHuff);
    // Refinement passes, counting ones included, keep the correction bits that wait with a run.
    if (!dc && refine && r->pbCorrectionBits == nullptr) {
        r->pbCorrectionBits = std::calloc(kCorrectionBytes, 1);
        if (r->pbCorrectionBits == nullptr)
            return Fail(2);
        r->wCorrectionBufferSize = kCorrectionUsable;
    }
    r->wEobRun = r->wCorrectionBits = r->wRestartNumber = r->wRestartCount = 0;
    return gather ? 1 : 0;
}

BRM_CODEC_EXPORT int funcJPEGProgWriteScans(CompStruct* r) {
    r->bStreamOpen = 1;
    const uint8_t(*entry)[8] = reinterpret_cast<const uint8_t(*)[8]>(r->pScanScript);
    for (; entry != nullptr && ((*entry)[0] | (*entry)[1] | (*entry)[2]) != 0; ++entry) {
        const uint8_t* e = *entry;
        r->bSpectralStart = e[4];
        r->bSpectralEnd = e[5];
        r->bApproxHigh = e[6];
        r->bApproxLow = e[7];
        for (int n = 0; n < 2; ++n)
            for (void* slot : {r->pDcTable[n], r->pAcTable[n]})
                if (slot != nullptr) {
                    static_cast<JpegEncHuffTable*>(slot)->bSent = 0;
                    static_cast<JpegEncHuffTable*>(slot)->bReady = 0;
                }
        int count = 0, skip = 0;
        bool leadFound = false;
        for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
            JpegEncComponent* c = Component(r, ci);
            c->bInScan = e[ci];
            count += e[ci] != 0;
            leadFound = leadFound || e[ci] != 0;
            if (!leadFound)
                skip += c->wBlocks;
        }
        r->bScanComponents = static_cast<uint8_t>(count);
        JpegEncComponent* lead = Lead(r);
        const int gather = funcStartPassPHuff(r, 1);
        if (gather < 0)
            return -1;
        if (gather == 1) {
            if (Traverse(r, lead, skip, false) != 0)
                return -1;
            As<JpegRecordFn>(r->pfnFinishPass)(r);
            if (funcImageError() != 0 || funcStartPassPHuff(r, 0) != 0)
                return -1;
        }
        if (WriteReadyTables(r) != 0 || As<JpegRecordFn>(r->pfnWriteScanHeader)(r) != 0 ||
            funcCheckWriteBuffer(r) != 0)
            return -1;
        if (Traverse(r, lead, skip, true) != 0)
            return -1;
        As<JpegProgFinishFn>(r->pfnFinishPass)(r, WriterOf(r));
        if (funcCheckWriteBuffer(r) != 0)
            return -1;
    }
    As<JpegRecordFn>(r->pfnWriteFileTrailer)(r);
    if (funcFlushWriteBuffer(r) != 0)
        return -1;
    r->bStreamOpen = 0;
    return 0;
}

// ---- Coders ----

namespace {

int DcFirst(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored) {
    auto code = [&](JpegEncComponent* c, int16_t v0) {
        const int v = v0 >> r->bApproxLow;
        const int diff = v - c->wDcPred;
        c->wDcPred = static_cast<int16_t>(v);
        const int n = BitCount(static_cast<unsigned>(diff < 0 ? -diff : diff));
        Emit(r, w, n, c->pDc, static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << n) - 1), n);
    };
    if (r->bScanComponents <= 1) {
        code(lead, stored[0]);
        return 0;
    }
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
        JpegEncComponent* c = Component(r, ci);
        if (!c->bInScan)
            continue;
        for (int b = 0; b < c->wBlocks; ++b, stored += 64)
            code(c, stored[0]);
    }
    return 0;
}

// The block's magnitudes after the point transform in zig-zag order, and masks of the band's
// positions where they are not 0 and where they are 1.
uint64_t Magnitudes(const CompStruct* r, const int16_t* stored, uint16_t* magnitude, uint64_t* ones) {
    alignas(16) int16_t zigzag[64];
    brm::jpeg::ZigZag(stored, zigzag);
    const __m128i shift = _mm_cvtsi32_si128(r->bApproxLow), zero = _mm_setzero_si128(),
                  unit = _mm_set1_epi16(1);
    uint64_t zeroes = 0, one = 0;
    for (int i = 0; i < 64; i += 16) {
        __m128i m[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(zigzag + i + 8 * h));
            m[h] = _mm_srl_epi16(_mm_max_epi16(v, _mm_sub_epi16(zero, v)), shift);
            _mm_store_si128(reinterpret_cast<__m128i*>(magnitude + i + 8 * h), m[h]);
        }
        const int z =
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(m[0], zero), _mm_cmpeq_epi16(m[1], zero)));
        const int o =
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(m[0], unit), _mm_cmpeq_epi16(m[1], unit)));
        zeroes |= static_cast<uint64_t>(static_cast<uint16_t>(z)) << i;
        one |= static_cast<uint64_t>(static_cast<uint16_t>(o)) << i;
    }
    const uint64_t band = (~uint64_t{0} >> (63 - r->bSpectralEnd)) & (~uint64_t{0} << r->bSpectralStart);
    if (ones != nullptr)
        *ones = one & band;
    return ~zeroes & band;
}

int AcFirst(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored) {
    JpegEncHuffTable* t = lead->pAc;
    alignas(16) uint16_t magnitude[64];
    uint64_t left = Magnitudes(r, stored, magnitude, nullptr);
    int previous = r->bSpectralStart - 1;
    while (left != 0) {
        const int k = __builtin_ctzll(left);
        left &= left - 1;
        int run = k - previous - 1;
        previous = k;
        EmitEobRun(r, w, t);
        for (; run >= 16; run -= 16)
            Emit(r, w, 0xF0, t, 0, 0);
        const unsigned a = magnitude[k];
        const int n = BitCount(a);
        const bool negative = stored[brm::jpeg::kNaturalOrder[k]] < 0;
        Emit(r, w, run * 16 + n, t, (negative ? ~a : a) & ((1u << n) - 1), n);
    }
    if (previous < r->bSpectralEnd && ++r->wEobRun == 0x7FFF)
        EmitEobRun(r, w, t);
    return 0;
}

int AcRefine(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored) {
    JpegEncHuffTable* t = lead->pAc;
    alignas(16) uint16_t magnitude[64];
    uint64_t ones = 0;
    uint64_t left = Magnitudes(r, stored, magnitude, &ones);
    const int eob = ones != 0 ? 63 - __builtin_clzll(ones) : 0;
    uint8_t* pending = static_cast<uint8_t*>(r->pbCorrectionBits);
    const bool coding = !Gathering(r);
    int blockBits = 0; // this block's correction bits, after the pending ones
    auto flushBlockBits = [&]() {
        if (coding)
            funcWriteACBits(pending + r->wCorrectionBits, blockBits, &w->pbCursor, &w->bBitsFree);
        blockBits = 0;
    };
    // Once the pending run is written its bits are gone, and this block's bits move to the front.
    auto emitRun = [&]() {
        if (r->wEobRun == 0)
            return;
        const int base = r->wCorrectionBits;
        EmitEobRun(r, w, t);
        if (blockBits > 0)
            std::memmove(pending, pending + base, static_cast<size_t>(blockBits));
    };
    int run = 0, previous = r->bSpectralStart - 1;
    while (left != 0) {
        const int k = __builtin_ctzll(left);
        left &= left - 1;
        run += k - previous - 1;
        previous = k;
        while (run > 15 && k <= eob) {
            emitRun();
            Emit(r, w, 0xF0, t, 0, 0);
            run -= 16;
            flushBlockBits();
        }
        const unsigned a = magnitude[k];
        if (a > 1) {
            pending[r->wCorrectionBits + blockBits++] = static_cast<uint8_t>(a & 1);
            continue;
        }
        emitRun();
        Emit(r, w, run * 16 + 1, t, stored[brm::jpeg::kNaturalOrder[k]] < 0 ? 0 : 1, 1);
        flushBlockBits();
        run = 0;
    }
    run += r->bSpectralEnd - previous;
    if (run > 0 || blockBits > 0) {
        ++r->wEobRun;
        r->wCorrectionBits = static_cast<uint16_t>(r->wCorrectionBits + blockBits);
        if (r->wEobRun == 0x7FFF || r->wCorrectionBits > kMostPendingBits)
            EmitEobRun(r, w, t);
    }
    return 0;
}

void ZeroBand(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w) {
    if (r->bSpectralStart - 1 < r->bSpectralEnd &&
        (++r->wEobRun == 0x7FFF || r->wCorrectionBits > kMostPendingBits))
        EmitEobRun(r, w, lead->pAc);
}

} // namespace

BRM_CODEC_EXPORT int funcJPEGPHuffEncodeMCUDCFirst(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w,
                                                   int16_t* stored) {
    return DcFirst(r, lead, w, stored);
}
BRM_CODEC_EXPORT int funcJPEGPHuffEncodeMCUDCFrstStt(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w,
                                                     int16_t* stored) {
    return DcFirst(r, lead, w, stored);
}
BRM_CODEC_EXPORT int funcJPEGPHuffEncodeMCUACFirst(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w,
                                                   int16_t* stored) {
    return AcFirst(r, lead, w, stored);
}
BRM_CODEC_EXPORT int funcJPEGPHuffEncodeMCUACFrstStt(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w,
                                                     int16_t* stored) {
    return AcFirst(r, lead, w, stored);
}
BRM_CODEC_EXPORT int funcJPEGPHuffEncodeMCUACRefine(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w,
                                                    int16_t* stored) {
    return AcRefine(r, lead, w, stored);
}
BRM_CODEC_EXPORT int funcJPEGPHuffEncodeMCUACRfnStt(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w,
                                                    int16_t* stored) {
    return AcRefine(r, lead, w, stored);
}

BRM_CODEC_EXPORT int funcJPEGPHuffEncodeMCUDCRefine(CompStruct* r, JpegEncComponent*, JpegBitWriter* w,
                                                    int16_t* stored) {
    int blocks = 0;
    if (r->bScanComponents <= 1)
        blocks = 1;
    else
        for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci)
            if (Component(r, ci)->bInScan)
                blocks += Component(r, ci)->wBlocks;
    for (int b = 0; b < blocks; ++b)
        brm::jpeg::AppendBits(&w->pbCursor, &w->bBitsFree, (stored[64 * b] >> r->bApproxLow) & 1, 1);
    return 0;
}

BRM_CODEC_EXPORT int funcFinishPassPDCHuff(CompStruct*, JpegBitWriter* w) {
    return funcProgFlushBits(&w->pbCursor, &w->bBitsFree);
}

BRM_CODEC_EXPORT int funcFinishPassPACHuff(CompStruct* r, JpegBitWriter* w) {
    EmitEobRun(r, w, Lead(r)->pAc);
    funcProgFlushBits(&w->pbCursor, &w->bBitsFree);
    std::free(r->pbCorrectionBits);
    r->pbCorrectionBits = nullptr;
    return 0;
}

BRM_CODEC_EXPORT int funcFinishPassPDCHuffStt(CompStruct* r) {
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
        JpegEncHuffTable* t = Component(r, ci)->bInScan ? Component(r, ci)->pDc : nullptr;
        if (t == nullptr || t->plFreq == nullptr)
            continue;
        if (!t->bReady)
            funcJPEGGenOptimalTable(r, t, t->plFreq);
        t->bReady = 1;
    }
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
        JpegEncHuffTable* t = Component(r, ci)->bInScan ? Component(r, ci)->pDc : nullptr;
        if (t != nullptr) {
            std::free(t->plFreq);
            t->plFreq = nullptr;
        }
    }
    return 0;
}

BRM_CODEC_EXPORT int funcFinishPassPACHuffStt(CompStruct* r) {
    JpegEncHuffTable* t = Lead(r)->pAc;
    if (r->wEobRun > 0 && t->plFreq != nullptr)
        ++t->plFreq[(BitCount(r->wEobRun) - 1) * 16];
    r->wEobRun = 0;
    r->wCorrectionBits = 0;
    if (t->plFreq != nullptr)
        funcJPEGGenOptimalTable(r, t, t->plFreq);
    std::free(t->plFreq);
    t->plFreq = nullptr;
    t->bReady = 1;
    std::free(r->pbCorrectionBits);
    r->pbCorrectionBits = nullptr;
    return 0;
}

BRM_CODEC_EXPORT int funcProgWriteCode(int symbol, JpegEncHuffTable* t, uint32_t value, int bits,
                                       uint8_t** position, uint8_t* freeBits) {
    if (symbol < 0 || symbol > 256 || t->awCodeLength[symbol] == 0)
        return 0;
    const int length = t->awCodeLength[symbol];
    const uint32_t v = bits > 0 ? value & ((1u << bits) - 1) : 0;
    brm::jpeg::AppendBits(position, freeBits, (static_cast<uint32_t>(t->awCode[symbol]) << bits) | v,
                          length + bits);
    return 0;
}

BRM_CODEC_EXPORT int funcProgWCStats(int symbol, JpegEncHuffTable* t, uint32_t, int, uint8_t**, uint8_t*) {
    if (symbol >= 0 && symbol <= 256 && t != nullptr && t->plFreq != nullptr)
        ++t->plFreq[symbol];
    return 0;
}

BRM_CODEC_EXPORT int funcWriteACBits(const uint8_t* bits, int count, uint8_t** position, uint8_t* freeBits) {
    if (count < 0)
        return -1;
    for (int i = 0; i < count;) {
        uint32_t v = 0;
        int n = 0;
        for (; n < 24 && i < count; ++n, ++i)
            v = (v << 1) | (bits[i] & 1);
        brm::jpeg::AppendBits(position, freeBits, v, n);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcProgFlushBits(uint8_t** position, uint8_t* freeBits) {
    return funcFlushBits(position, freeBits);
}

BRM_CODEC_EXPORT int funcExitProgComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    void* store = r->pMCUStore;
    funcExitJPEGComp(r);
    if (store != nullptr) {
        const int freed = As<JpegFreeMcuFn>(r->pfnFreeMCU)(r->lMcuCount, McuBytes(r), store);
        r->pMCUStore = nullptr;
        if (freed == 0)
            brm::codec::SetImageError(2);
    }
    return funcImageError() != 0 ? -1 : 0;
}
