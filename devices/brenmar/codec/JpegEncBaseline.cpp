// The baseline JPEG encoder: defaults and tables, marker writers, the JFIF and Korvi headers, the
// band writer and the exit.
#include "Bitonal.h"
#include "Frame.h"
#include "JpegEnc.h"
#include "JpegTables.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

using brm::jpeg::As;
using brm::jpeg::Component;
using brm::jpeg::Fail;
using brm::jpeg::Fn;
using brm::jpeg::WriterOf;

namespace {

JpegEncQuantTable* Quant(CompStruct* r, int i) {
    return static_cast<JpegEncQuantTable*>(r->pQuantTable[i]);
}
JpegEncHuffTable* Huff(CompStruct* r, int i, bool ac) {
    return static_cast<JpegEncHuffTable*>(ac ? r->pAcTable[i] : r->pDcTable[i]);
}

void Byte(CompStruct* r, int b) {
    *WriterOf(r)->pbCursor++ = static_cast<uint8_t>(b);
}
void Word(CompStruct* r, int v) {
    Byte(r, (v >> 8) & 0xFF);
    Byte(r, v & 0xFF);
}
void Marker(CompStruct* r, int code) {
    Byte(r, 0xFF);
    Byte(r, code);
}

// The longest comment text one COM segment holds.
constexpr size_t kLongestComment = 65533;

int CheckComments(const CompStruct* r) {
    if (r->ppszComments == nullptr)
        return 0;
    for (char** text = r->ppszComments; *text != nullptr; ++text)
        if (std::strlen(*text) > kLongestComment)
            return Fail(45);
    return 0;
}

// Codes one buffered MCU row; restart markers follow every interval's last MCU.
int CodeRow(CompStruct* r, int) {
    // Grey rows make two blocks at once, 4:2:0 rows an MCU's six as three pairs.
    if (brm::jpeg::WideGreyRows(r))
        return brm::jpeg::CodeWideRow(r, false);
    if (brm::jpeg::WideColourRows(r))
        return brm::jpeg::CodeWideRow(r, true);
    int16_t* block = static_cast<int16_t*>(r->psBlock);
    JpegBitWriter* w = WriterOf(r);
    for (int j = 0; j < r->wMcusPerRow; ++j) {
        for (int ci = 0; ci < r->bScanComponents && ci < 3; ++ci) {
            JpegEncComponent* c = Component(r, ci);
            for (int b = 0; b < c->wBlocks; ++b) {
                brm::jpeg::QuantisedBlock(r, ci, j, b, block);
                if (funcJPEGHuffEncodeDCTBlock(r, c, w, block) != 0 || funcCheckWriteBuffer(r) != 0)
                    return funcImageError();
            }
        }
        if (r->wRestartInterval != 0 && ++r->wRestartCount == r->wRestartInterval) {
            funcWriteRestartMarker(r);
            if (funcCheckWriteBuffer(r) != 0)
                return funcImageError();
        }
    }
    return 0;
}

int Allocate(void** slot, size_t bytes) {
    if (*slot == nullptr)
        *slot = std::calloc(1, bytes);
    return *slot == nullptr ? Fail(2) : 0;
}

void Release(void** slot) {
    std::free(*slot);
    *slot = nullptr;
}

} // namespace

void brm::jpeg::FreeEncoder(CompStruct* r) {
    for (int i = 0; i < 4; ++i) {
        Release(&r->pQuantTable[i]);
        Release(&r->psDivisors[i]);
    }
    for (int i = 0; i < 2; ++i)
        for (void** slot : {&r->pAcTable[i], &r->pDcTable[i]}) {
            if (*slot != nullptr)
                std::free(static_cast<JpegEncHuffTable*>(*slot)->plFreq);
            Release(slot);
        }
    for (int i = 0; i < 3; ++i) {
        Release(&r->pComponent[i]);
        Release(&r->pbComponentLines[i]);
    }
    if (r->psBlock != nullptr)
        brm::jpeg::FreeSummary(r);
    Release(&r->psBlock);
    std::free(r->pbBuffer);
    r->pbBuffer = nullptr;
    Release(&r->pBitWriter);
    Release(&r->pbCorrectionBits);
    if (r->pfnExitColor != nullptr)
        As<JpegRecordFn>(r->pfnExitColor)(r);
    r->pfnExitColor = nullptr;
    Release(&r->plRgbYccTables);
    Release(&r->pbPaletteYcc);
    r->bStreamOpen = 0;
}

int brm::jpeg::WriteComments(CompStruct* r) {
    if (r->ppszComments == nullptr)
        return 0;
    for (char** text = r->ppszComments; *text != nullptr; ++text)
        if (funcJPEGWriteMarker(r, 0xFE, reinterpret_cast<const uint8_t*>(*text),
                                static_cast<int>(std::strlen(*text))) != 0)
            return -1;
    return 0;
}

// ---- Parameters and tables ----

BRM_CODEC_EXPORT int funcJPEGQualityScaling(int q) {
    if (q < 5)
        q = 5;
    if (q > 95)
        q = 95;
    return q < 50 ? 5000 / q : 200 - 2 * q;
}

BRM_CODEC_EXPORT int funcInitQuantizationTable(CompStruct* r, int n, const int32_t* base, int percentage,
                                               int baseline) {
    if (n < 0 || n >= 4 || base == nullptr)
        return Fail(32);
    if (Allocate(&r->pQuantTable[n], sizeof(JpegEncQuantTable)) != 0)
        return -1;
    JpegEncQuantTable* t = Quant(r, n);
    for (int i = 0; i < 64; ++i) {
        int64_t v = (static_cast<int64_t>(base[i]) * percentage + 50) / 100;
        if (v < 1)
            v = 1;
        if (v > 32767)
            v = 32767;
        if (baseline && v > 255)
            v = 255;
        t->awValue[i] = static_cast<uint16_t>(v);
    }
    t->bSent = 0;
    return 0;
}

BRM_CODEC_EXPORT int funcDefaultQuantizationTable(CompStruct* r, int percentage, int baseline) {
    if (funcInitQuantizationTable(r, 0, brm::jpeg::kLuminanceQuant, percentage, baseline) != 0)
        return -1;
    if (r->bColorSpace != 1)
        return funcInitQuantizationTable(r, 1, brm::jpeg::kChrominanceQuant, percentage, baseline);
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGSetQuality(CompStruct* r, int quality, int baseline) {
    return funcDefaultQuantizationTable(r, funcJPEGQualityScaling(quality), baseline);
}

BRM_CODEC_EXPORT int funcJPEGInitHuffmanTable(CompStruct* r, int n, int ac, const uint8_t* bits,
                                              const uint8_t* values) {
    if (n < 0 || n >= 2)
        return Fail(ac ? 27 : 26);
    void** slot = ac ? &r->pAcTable[n] : &r->pDcTable[n];
    if (Allocate(slot, sizeof(JpegEncHuffTable)) != 0)
        return -1;
    JpegEncHuffTable* t = static_cast<JpegEncHuffTable*>(*slot);
    int64_t* freq = t->plFreq;
    std::memset(t, 0, offsetof(JpegEncHuffTable, plFreq));
    t->plFreq = freq;
    std::memcpy(t->abBits, bits, 16);
    int count = 0;
    for (int l = 0; l < 16; ++l)
        count += bits[l];
    std::memcpy(t->abValues, values, static_cast<size_t>(count < 256 ? count : 256));
    return 0;
}

BRM_CODEC_EXPORT int funcDefaultHuffmanTable(CompStruct* r) {
    using namespace brm::jpeg;
    if (funcJPEGInitHuffmanTable(r, 0, 0, kDcLuminanceBits, kDcLuminanceValues) != 0 ||
        funcJPEGInitHuffmanTable(r, 0, 1, kAcLuminanceBits, kAcLuminanceValues) != 0)
        return -1;
    r->bDcTables = r->bAcTables = 1;
    if (r->bColorSpace == 1)
        return 0;
    if (funcJPEGInitHuffmanTable(r, 1, 0, kDcChrominanceBits, kDcChrominanceValues) != 0 ||
        funcJPEGInitHuffmanTable(r, 1, 1, kAcChrominanceBits, kAcChrominanceValues) != 0)
        return -1;
    r->bDcTables = r->bAcTables = 2;
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGInitColorSpace(CompStruct* r, int space) {
    for (int i = 0; i < 3; ++i)
        if (Allocate(&r->pComponent[i], sizeof(JpegEncComponent)) != 0)
            return -1;
    struct Setup {
        uint8_t id, h, v, table;
    };
    static const Setup kGrey[1] = {{1, 1, 1, 0}};
    static const Setup kColour[3] = {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
    const bool grey = space == 1;
    const Setup* setup = grey ? kGrey : kColour;
    r->bFrameComponents = r->bScanComponents = grey ? 1 : 3;
    for (int i = 0; i < r->bFrameComponents; ++i) {
        JpegEncComponent* c = Component(r, i);
        c->bId = setup[i].id;
        c->bHSampling = setup[i].h;
        c->bVSampling = setup[i].v;
        c->bQuantSel = c->bDcSel = c->bAcSel = setup[i].table;
        c->bInScan = 1;
    }
    if (!grey)
        r->bWriteJfif = 1;
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGDefaultColorSpace(CompStruct* r) {
    if (r->bColorSpace >= 5)
        return Fail(46);
    return funcJPEGInitColorSpace(r, r->bColorSpace == 1 ? 1 : 3);
}

BRM_CODEC_EXPORT int funcJPEGSetBaseline(CompStruct* r) {
    r->bSpectralStart = 0;
    r->bSpectralEnd = 63;
    r->bApproxHigh = r->bApproxLow = 0;
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGSetDefaults(CompStruct* r) {
    r->bSamplePrecision = 8;
    if (r->wQuality < 5 || r->wQuality > 95)
        r->wQuality = 75;
    if (funcJPEGDefaultColorSpace(r) != 0 || funcJPEGSetQuality(r, r->wQuality, 1) != 0 ||
        funcDefaultHuffmanTable(r) != 0)
        return -1;
    r->wRestartInterval = r->wRestartNumber = 0;
    if (r->bWriteJfif == 0 || r->wXResolution == 0 || r->wYResolution == 0) {
        r->wXResolution = r->wYResolution = 1;
        r->bDensityUnits = 0;
        r->bWriteJfif = 1;
    }
    return 0;
}

BRM_CODEC_EXPORT int funcSetupCompDimensions(CompStruct* r, int maxH, int maxV) {
    // A frame's sampling factors are 1 to 4; others would divide by 0 or overflow below.
    if (maxH < 1 || maxH > 4 || maxV < 1 || maxV > 4)
        return Fail(22);
    const int64_t mcuWidth = 8 * maxH, mcuLines = 8 * maxV;
    const int64_t perRow = (r->wWidth + mcuWidth - 1) / mcuWidth,
                  rows = (r->wHeight + mcuLines - 1) / mcuLines;
    // Padded sizes live in 16-bit fields.
    if (perRow * mcuWidth > 65535 || rows * mcuLines > 65535)
        return Fail(45);
    r->wMcuWidth = static_cast<uint16_t>(mcuWidth);
    r->wMcuLines = static_cast<uint16_t>(mcuLines);
    r->wMcusPerRow = static_cast<uint16_t>(perRow);
    r->wMcuRows = static_cast<uint16_t>(rows);
    r->wPaddedWidth = static_cast<uint16_t>(perRow * mcuWidth);
    r->wPaddedHeight = static_cast<uint16_t>(rows * mcuLines);
    r->lLineBufferSize = r->wPaddedWidth * mcuLines;
    r->lMcuCount = perRow * rows;
    return 0;
}

BRM_CODEC_EXPORT int funcInitJPEGCompMCU(CompStruct* r) {
    int maxH = 1, maxV = 1, blocks = 0;
    for (int ci = 0; ci < r->bScanComponents && ci < 3; ++ci) {
        JpegEncComponent* c = Component(r, ci);
        if (c->bQuantSel >= 4 || r->pQuantTable[c->bQuantSel] == nullptr)
            return Fail(36);
        if (c->bHSampling == 0 || c->bVSampling == 0)
            return Fail(22);
        c->wBlocks = static_cast<uint16_t>(c->bHSampling * c->bVSampling);
        blocks += c->wBlocks;
        maxH = c->bHSampling > maxH ? c->bHSampling : maxH;
        maxV = c->bVSampling > maxV ? c->bVSampling : maxV;
    }
    r->wMaxHSampling = static_cast<uint16_t>(maxH);
    r->wMaxVSampling = static_cast<uint16_t>(maxV);
    r->wBlocksPerMcu = static_cast<uint16_t>(blocks);
    for (int ci = 0; ci < r->bScanComponents && ci < 3; ++ci) {
        JpegEncComponent* c = Component(r, ci);
        c->bHFactor = static_cast<uint8_t>(maxH / c->bHSampling);
        c->bVFactor = static_cast<uint8_t>(maxV / c->bVSampling);
    }
    if (funcSetupCompDimensions(r, maxH, maxV) != 0)
        return -1;
    if (r->bProgressive && r->lMcuCount >= 65536)
        return Fail(2);
    return 0;
}

BRM_CODEC_EXPORT int funcInitJPEGBaselineMemory(CompStruct* r) {
    for (int ci = 0; ci < r->bScanComponents && ci < 3; ++ci)
        if (Allocate(&r->pbComponentLines[ci], static_cast<size_t>(r->lLineBufferSize) + 32) != 0)
            return -1;
    return Allocate(&r->psBlock, sizeof(brm::jpeg::WorkBlock));
}

// ---- Marker writers ----

BRM_CODEC_EXPORT int funcJPEGWriteMarker(CompStruct* r, int code, const uint8_t* payload, int length) {
    if (length < 0 || static_cast<size_t>(length) > kLongestComment)
        return Fail(45);
    Marker(r, code);
    Word(r, length + 2);
    // Long payloads go out in pieces so the buffer never holds more than a chunk and a piece.
    constexpr int kPiece = 4096;
    for (int done = 0; done < length;) {
        const int n = length - done < kPiece ? length - done : kPiece;
        std::memcpy(WriterOf(r)->pbCursor, payload + done, static_cast<size_t>(n));
        WriterOf(r)->pbCursor += n;
        done += n;
        if (funcCheckWriteBuffer(r) != 0)
            return -1;
    }
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteApp0(CompStruct* r) {
    Marker(r, 0xE0);
    Word(r, 16);
    for (const char c : {'J', 'F', 'I', 'F', '\0'})
        Byte(r, c);
    Byte(r, 1);
    Byte(r, 1);
    Byte(r, r->bDensityUnits);
    Word(r, r->wXResolution);
    Word(r, r->wYResolution);
    Byte(r, 0);
    Byte(r, 0);
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteFileHeader(CompStruct* r) {
    Marker(r, 0xD8);
    return r->bWriteJfif ? funcJPEGWriteApp0(r) : 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteDQT(CompStruct* r, int n) {
    JpegEncQuantTable* t = n >= 0 && n < 4 ? Quant(r, n) : nullptr;
    if (t == nullptr)
        return Fail(47);
    int wide = 0;
    for (const uint16_t v : t->awValue)
        wide |= v > 255;
    Marker(r, 0xDB);
    Word(r, wide ? 0x83 : 0x43);
    Byte(r, wide * 16 + n);
    for (int k = 0; k < 64; ++k) {
        const int v = t->awValue[brm::jpeg::kNaturalOrder[k]];
        if (wide)
            Byte(r, v >> 8);
        Byte(r, v & 0xFF);
    }
    if (wide)
        t->bPq = 1;
    t->bSent = 1;
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteSOF(CompStruct* r, int code) {
    if (r->bSamplePrecision == 0)
        r->bSamplePrecision = 8;
    Marker(r, code);
    Word(r, 3 * r->bFrameComponents + 8);
    Byte(r, r->bSamplePrecision);
    Word(r, r->wHeight);
    Word(r, r->wWidth);
    Byte(r, r->bFrameComponents);
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
        const JpegEncComponent* c = Component(r, ci);
        Byte(r, c->bId);
        Byte(r, c->bHSampling * 16 + c->bVSampling);
        Byte(r, c->bQuantSel);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteFrameHeader(CompStruct* r) {
    bool tablesWritten = true, selectorsBaseline = true;
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
        const JpegEncComponent* c = Component(r, ci);
        const JpegEncQuantTable* t = c->bQuantSel < 4 ? Quant(r, c->bQuantSel) : nullptr;
        if (t == nullptr || !t->bSent)
            tablesWritten = funcJPEGWriteDQT(r, c->bQuantSel) == 0 && tablesWritten;
        selectorsBaseline = selectorsBaseline && c->bDcSel <= 1 && c->bAcSel <= 1;
    }
    if (!tablesWritten)
        return -1;
    const int code = r->bProgressive ? 0xC2 : r->bSamplePrecision == 8 && selectorsBaseline ? 0xC0 : 0xC1;
    return funcJPEGWriteSOF(r, code);
}

BRM_CODEC_EXPORT int funcJPEGWriteDHT(CompStruct* r, int n, int ac) {
    JpegEncHuffTable* t = n >= 0 && n < 2 ? Huff(r, n, ac != 0) : nullptr;
    if (t == nullptr)
        return Fail(48);
    int count = 0;
    for (const uint8_t b : t->abBits)
        count += b;
    if (count > 256)
        return Fail(28);
    Marker(r, 0xC4);
    Word(r, 19 + count);
    Byte(r, n + (ac ? 16 : 0));
    for (const uint8_t b : t->abBits)
        Byte(r, b);
    for (int i = 0; i < count; ++i)
        Byte(r, t->abValues[i]);
    t->bSent = 1;
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteDRI(CompStruct* r, int interval) {
    if (r->wRestartInterval != 0 && interval != r->wRestartInterval)
        return Fail(49);
    Marker(r, 0xDD);
    Word(r, 4);
    Word(r, interval);
    r->wRestartInterval = static_cast<uint16_t>(interval);
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteSOS(CompStruct* r) {
    const bool dcScan = r->bSpectralStart == 0;
    Marker(r, 0xDA);
    Word(r, 2 * r->bScanComponents + 6);
    Byte(r, r->bScanComponents);
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
        const JpegEncComponent* c = Component(r, ci);
        if (!c->bInScan)
            continue;
        int dc = c->bDcSel, ac = c->bAcSel;
        if (r->bProgressive) {
            if (dcScan) {
                ac = 0;
                if (r->bApproxHigh != 0)
                    dc = 0;
            } else {
                dc = 0;
            }
        }
        Byte(r, c->bId);
        Byte(r, dc * 16 + ac);
    }
    Byte(r, r->bSpectralStart);
    Byte(r, r->bSpectralEnd);
    Byte(r, r->bApproxHigh * 16 + r->bApproxLow);
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteEOI(CompStruct* r) {
    Marker(r, 0xD9);
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteTables(CompStruct* r) {
    for (int n = 0; n < 4; ++n)
        if (Quant(r, n) != nullptr && !Quant(r, n)->bSent && funcJPEGWriteDQT(r, n) != 0)
            return -1;
    for (int n = 0; n < 2; ++n)
        for (const bool ac : {false, true})
            if (Huff(r, n, ac) != nullptr && !Huff(r, n, ac)->bSent && funcJPEGWriteDHT(r, n, ac) != 0)
                return -1;
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteTablesOnly(CompStruct* r) {
    Marker(r, 0xD8);
    if (funcJPEGWriteTables(r) != 0)
        return -1;
    return funcJPEGWriteEOI(r);
}

BRM_CODEC_EXPORT int funcJPEGScanHeader(CompStruct* r) {
    auto send = [&](JpegEncHuffTable* t, int n, int ac) {
        return t == nullptr || t->bSent ? 0 : funcJPEGWriteDHT(r, n, ac);
    };
    const bool dcScan = r->bSpectralStart == 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
            const JpegEncComponent* c = Component(r, ci);
            if (!c->bInScan || c->bDcSel > 1 || c->bAcSel > 1)
                continue;
            int result = 0;
            if (!r->bProgressive)
                result = pass == 0 ? send(Huff(r, c->bDcSel, false), c->bDcSel, 0)
                                   : send(Huff(r, c->bAcSel, true), c->bAcSel, 1);
            else if (pass == 0 && dcScan && r->bApproxHigh == 0)
                result = send(Huff(r, c->bDcSel, false), c->bDcSel, 0);
            else if (pass == 0 && !dcScan)
                result = send(Huff(r, c->bAcSel, true), c->bAcSel, 1);
            if (result != 0)
                return -1;
        }
    if (r->wRestartInterval != 0 && funcJPEGWriteDRI(r, r->wRestartInterval) != 0)
        return -1;
    return funcJPEGWriteSOS(r);
}

BRM_CODEC_EXPORT int funcJPEGInitWriteMarker(CompStruct* r) {
    r->pfnWriteMarker = Fn(funcJPEGWriteMarker);
    r->pfnWriteFileHeader = Fn(funcJPEGWriteFileHeader);
    r->pfnWriteFrameHeader = Fn(funcJPEGWriteFrameHeader);
    r->pfnWriteScanHeader = Fn(funcJPEGWriteSOS);
    r->pfnWriteFileTrailer = Fn(funcJPEGWriteEOI);
    r->pfnWriteTablesOnly = Fn(funcJPEGWriteTablesOnly);
    r->pfnWriteTables = Fn(funcJPEGWriteTables);
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGExitWriteMarker(CompStruct*) {
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGWriteBaseLine(CompStruct* r, int defaults) {
    funcJPEGSetBaseline(r);
    if (defaults && funcJPEGSetDefaults(r) != 0)
        return -1;
    funcJPEGInitWriteMarker(r);
    auto step = [&](BrmCodecFn f) { return As<JpegRecordFn>(f)(r) == 0 && funcCheckWriteBuffer(r) == 0; };
    if (!step(r->pfnWriteFileHeader) || !step(r->pfnWriteFrameHeader))
        return -1;
    // The Korvi layout drops this header, comments included, so they are not written for it.
    if (r->wKorviLayout == 0 && brm::jpeg::WriteComments(r) != 0)
        return -1;
    if (!step(r->pfnWriteTables) || !step(r->pfnWriteScanHeader))
        return -1;
    return 0;
}

BRM_CODEC_EXPORT int KORVIJPEG(CompStruct* r) {
    JpegBitWriter* w = WriterOf(r);
    w->pbCursor = r->pbBuffer;
    w->bBitsFree = 8;
    r->bWriteJfif = 0;
    Marker(r, 0xD8);
    if (funcJPEGWriteDRI(r, (r->wWidth + 7) / 8) != 0)
        return -1;
    for (int n = 0; n < 4; ++n)
        if (Quant(r, n) != nullptr)
            Quant(r, n)->bSent = 0;
    for (int n = 0; n < 2; ++n)
        for (const bool ac : {false, true})
            if (Huff(r, n, ac) != nullptr)
                Huff(r, n, ac)->bSent = 0;
    if (funcJPEGWriteTables(r) != 0 || funcJPEGWriteSOF(r, 0xC0) != 0 || funcJPEGWriteSOS(r) != 0)
        return -1;
    while ((w->pbCursor - r->pbBuffer) % 4 != 0)
        Byte(r, 0xFF);
    return funcCheckWriteBuffer(r);
}

// ---- Initialisation, band writer and exit ----

BRM_CODEC_EXPORT int funcInitJPEGComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    if (r->iFile == 0)
        return Fail(1);
    if (r->wWidth == 0 || r->wHeight == 0)
        return Fail(8);
    if (CheckComments(r) != 0)
        return -1;
    // The Korvi header is a baseline one: progressive streams keep their own.
    if (r->bProgressive)
        r->wKorviLayout = 0;
    r->wNextBandLine = r->wLinesBuffered = r->wBufferUsed = 0;
    r->pbBuffer = static_cast<uint8_t*>(std::malloc(brm::jpeg::kOutputBufferBytes));
    if (r->pbBuffer == nullptr)
        return Fail(2);
    r->wBufferSize = brm::jpeg::kOutputChunk;
    bool ok = funcInitJPEGWriteDCTComp(r) == 0;
    if (ok) {
        ok = (r->bProgressive ? funcJPEGWriteProgressive(r, 1) : funcJPEGWriteBaseLine(r, 1)) == 0;
        r->pfnWriteLines = r->bProgressive ? funcWriteJPEGProgBitsD : funcWriteJPEGBitsD;
    }
    ok = ok && funcInitJPEGCompMCU(r) == 0 && funcInitJPEGBaselineMemory(r) == 0;
    ok = ok && funcInitColorConversion(r) == 0 && As<JpegRecordFn>(r->pfnInitColor)(r) == 0 &&
         funcInitDownSample(r) == 0;
    for (int ci = 0; ok && ci < r->bFrameComponents && ci < 3; ++ci) {
        r->pfnFdct[ci] = Fn(funcJPEGFDCTFast);
        ok = funcInitFDCTQuant(r, Component(r, ci)) == 0;
    }
    for (int ci = 0; ok && ci < r->bFrameComponents && ci < 3; ++ci)
        funcInitFDCTFast(r, Component(r, ci));
    ok = ok && funcInitHuffmanEncoder(r) == 0;
    if (ok)
        r->bStreamOpen = 1;
    ok = ok && (r->wKorviLayout == 0 || KORVIJPEG(r) == 0);
    if (!ok) {
        brm::jpeg::FreeEncoder(r);
        return -1;
    }
    return 0;
}

BRM_CODEC_EXPORT int funcInitJPEGGrayComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    r->bColorSpace = 1;
    return funcInitJPEGComp(r);
}

BRM_CODEC_EXPORT int funcWriteJPEGBitsD(int x0, int y0, int x1, int y1, const uint8_t* pixels,
                                        CompStruct* r) {
    if (r == nullptr || r->pbBuffer == nullptr) {
        brm::codec::SetImageError(12);
        return 12;
    }
    const int result = brm::jpeg::BufferLines(r, x0, y0, x1, y1, pixels, CodeRow);
    // The exit reports a failed band again: the stream behind it is not usable.
    if (result != 0 && r->wBufferUsed == 0)
        r->wBufferUsed = static_cast<uint16_t>(result);
    return result;
}

BRM_CODEC_EXPORT int funcJPEGFlushBottomImage(CompStruct* r) {
    if (r->wLinesBuffered == 0)
        return 0;
    brm::jpeg::FillBottomRow(r);
    const int result = CodeRow(r, r->wNextBandLine);
    r->wLinesBuffered = 0;
    return result == 0 ? 0 : -1;
}

BRM_CODEC_EXPORT int funcExitJPEGComp(CompStruct* r) {
    if (r == nullptr || r->pbBuffer == nullptr || r->pBitWriter == nullptr)
        return Fail(12);
    if (r->wBufferUsed != 0) {
        brm::codec::SetImageError(r->wBufferUsed);
    } else if (r->bProgressive) {
        // A baseline tag with the progressive flag has no coefficient store to write scans from.
        if (r->pMCUStore == nullptr)
            brm::codec::SetImageError(12);
        else if (funcJPEGProgFlushBottomImage(r) == 0)
            funcJPEGProgWriteScans(r);
    } else if (funcJPEGFlushBottomImage(r) == 0) {
        funcJPEGFlushHuff(r);
        r->bStreamOpen = 0;
        funcJPEGWriteEOI(r);
        funcFlushWriteBuffer(r);
    }
    brm::jpeg::FreeEncoder(r);
    return funcImageError() != 0 ? -1 : 0;
}
