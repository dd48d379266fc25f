#pragma once
// The JPEG encoders: the records they keep behind the CompStruct's pointers and their routines.

#include "BrmCodec.h"
#include "Frame.h"

#include <cstdint>

struct JpegEncHuffTable {
    uint8_t bIsAc;
    uint8_t bTableNo;
    uint8_t bSent;
    uint8_t bReady;
    uint8_t abBits[16];
    uint8_t abValues[256];
    uint16_t awCode[257];
    uint16_t awCodeLength[257];
    int64_t* plFreq;
};

struct JpegEncQuantTable {
    uint8_t bPq;
    uint8_t bSent;
    uint16_t awValue[64];
};

struct JpegEncComponent {
    uint8_t bId;
    uint8_t bHSampling;
    uint8_t bVSampling;
    uint8_t bQuantSel;
    uint8_t bDcSel;
    uint8_t bAcSel;
    uint8_t bInScan;
    uint8_t bHFactor;
    uint8_t bVFactor;
    uint16_t wBlocks;
    int16_t wDcPred;
    JpegEncHuffTable* pAc;
    JpegEncHuffTable* pDc;
    uint16_t* psDivisor;
};

struct JpegBitWriter {
    uint8_t bBitsFree;
    uint8_t* pbCursor;
    uint8_t* pbStart;
};

extern "C" {
using JpegConvertFn = int (*)(CompStruct*, const uint8_t* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                              int lines, int width, int leftSkip, int tail);
using JpegDownSampleFn = int (*)(CompStruct*, const uint8_t* lines, int16_t* block, int stride,
                                 int64_t origin, int h, int v);
using JpegFdctFn = int (*)(CompStruct*, int16_t* block);
using JpegRecordFn = int (*)(CompStruct*);
using JpegMarkerFn = int (*)(CompStruct*, int code, const uint8_t* payload, int length);
using JpegProgEncodeFn = int (*)(CompStruct*, JpegEncComponent* lead, JpegBitWriter* writer, int16_t* stored);
using JpegProgFinishFn = int (*)(CompStruct*, JpegBitWriter* writer);
using JpegEmitFn = int (*)(int symbol, JpegEncHuffTable* table, uint32_t value, int bits, uint8_t** position,
                           uint8_t* freeBits);
using JpegAllocMcuFn = void* (*)(int64_t count, uint16_t bytes);
using JpegGetMcuFn = uint8_t* (*)(int64_t count, uint16_t bytes, void* store, uint16_t index);
using JpegFreeMcuFn = int (*)(int64_t count, uint16_t bytes, void* store);

// Pipeline.
int funcInitColorConversion(CompStruct* r);
int funcExitColorConversion(CompStruct* r);
int funcInitRGBToYCbCr(CompStruct* r);
int funcExitRGBToYCbCr(CompStruct* r);
int funcInitPaletteToYCbCr(CompStruct* r);
int funcExitPaletteToYCbCr(CompStruct* r);
int funcConvertRGBToYCbCr(CompStruct* r, const uint8_t* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                          int lines, int width, int leftSkip, int tail);
int funcConvertRGBToY(CompStruct* r, const uint8_t* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr, int lines,
                      int width, int leftSkip, int tail);
int funcConvertPaletteToYCbCr(CompStruct* r, const uint8_t* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                              int lines, int width, int leftSkip, int tail);
int funcConvertPaletteToY(CompStruct* r, const uint8_t* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr,
                          int lines, int width, int leftSkip, int tail);
int funcInitDownSample(CompStruct* r);
int funcExitDownSample(CompStruct* r);
int funcDownSampleH1V1(CompStruct* r, const uint8_t* lines, int16_t* block, int stride, int64_t origin, int h,
                       int v);
int funcDownSampleH1V2(CompStruct* r, const uint8_t* lines, int16_t* block, int stride, int64_t origin, int h,
                       int v);
int funcDownSampleH2V1(CompStruct* r, const uint8_t* lines, int16_t* block, int stride, int64_t origin, int h,
                       int v);
int funcDownSampleH2V2(CompStruct* r, const uint8_t* lines, int16_t* block, int stride, int64_t origin, int h,
                       int v);
int funcDownSampleHxVy(CompStruct* r, const uint8_t* lines, int16_t* block, int stride, int64_t origin, int h,
                       int v);
int funcDownSampleExpandRightEdge(uint8_t* lines, int count, int width, int paddedWidth);
int funcDownSampleExpand(CompStruct* r);
int funcInitFDCT(CompStruct* r);
int funcInitFDCTFast(CompStruct* r, JpegEncComponent* component);
int funcExitFDCTFast(CompStruct* r, JpegEncComponent* component);
int funcJPEGFDCTFast(CompStruct* r, int16_t* block);
int funcInitFDCTQuant(CompStruct* r, JpegEncComponent* component);
int funcExitFDCTQuant(CompStruct* r, JpegEncComponent* component);
int funcFDCTQuant(CompStruct* r, const uint16_t* divisors, int16_t* block);
int funcInitHuffmanEncoder(CompStruct* r);
int funcExitHuffEncoder(CompStruct* r);
int funcInitHuffTblEncode(CompStruct* r, JpegEncHuffTable* table, int number, int ac);
int funcJPEGHuffEncodeDCTBlock(CompStruct* r, JpegEncComponent* component, JpegBitWriter* writer,
                               int16_t* block);
int funcWriteCode(uint32_t code, int length, uint32_t value, int bits, uint8_t** position, uint8_t* freeBits);
int funcFlushBits(uint8_t** position, uint8_t* freeBits);
int funcJPEGFlushHuff(CompStruct* r);
int funcWriteRestartMarker(CompStruct* r);
int funcInitJPEGWriteDCTComp(CompStruct* r);
int funcCheckWriteBuffer(CompStruct* r);
int funcFlushWriteBuffer(CompStruct* r);
int funcJPEGGenOptimalTable(CompStruct* r, JpegEncHuffTable* table, int64_t* counts);
void* funcJPEGAllocateMCUMemory(int64_t count, uint16_t bytes);
uint8_t* funcJPEGGetMCUMemory(int64_t count, uint16_t bytes, void* store, uint16_t index);
int funcJPEGDeAllocateMCUMemory(int64_t count, uint16_t bytes, void* store);

// Baseline encoder.
int funcInitJPEGComp(CompStruct* r);
int funcInitJPEGGrayComp(CompStruct* r);
int funcExitJPEGComp(CompStruct* r);
int funcWriteJPEGBitsD(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r);
int funcJPEGSetDefaults(CompStruct* r);
int funcJPEGSetBaseline(CompStruct* r);
int funcJPEGSetQuality(CompStruct* r, int quality, int baseline);
int funcJPEGQualityScaling(int quality);
int funcDefaultQuantizationTable(CompStruct* r, int percentage, int baseline);
int funcInitQuantizationTable(CompStruct* r, int number, const int32_t* base, int percentage, int baseline);
int funcDefaultHuffmanTable(CompStruct* r);
int funcJPEGInitHuffmanTable(CompStruct* r, int number, int ac, const uint8_t* bits, const uint8_t* values);
int funcJPEGDefaultColorSpace(CompStruct* r);
int funcJPEGInitColorSpace(CompStruct* r, int colorSpace);
int funcInitJPEGCompMCU(CompStruct* r);
int funcSetupCompDimensions(CompStruct* r, int maxH, int maxV);
int funcInitJPEGBaselineMemory(CompStruct* r);
int funcJPEGWriteFileHeader(CompStruct* r);
int funcJPEGWriteApp0(CompStruct* r);
int funcJPEGWriteFrameHeader(CompStruct* r);
int funcJPEGWriteDQT(CompStruct* r, int number);
int funcJPEGWriteSOF(CompStruct* r, int code);
int funcJPEGWriteDHT(CompStruct* r, int number, int ac);
int funcJPEGWriteDRI(CompStruct* r, int interval);
int funcJPEGWriteSOS(CompStruct* r);
int funcJPEGWriteMarker(CompStruct* r, int code, const uint8_t* payload, int length);
int funcJPEGWriteEOI(CompStruct* r);
int funcJPEGWriteTables(CompStruct* r);
int funcJPEGWriteTablesOnly(CompStruct* r);
int funcJPEGScanHeader(CompStruct* r);
int funcJPEGWriteBaseLine(CompStruct* r, int defaults);
int funcJPEGInitWriteMarker(CompStruct* r);
int funcJPEGExitWriteMarker(CompStruct* r);
int funcJPEGFlushBottomImage(CompStruct* r);
int KORVIJPEG(CompStruct* r);

// Progressive encoder.
int funcInitJPEGProgComp(CompStruct* r);
int funcInitJPEGProgGrayComp(CompStruct* r);
int funcExitProgComp(CompStruct* r);
int funcWriteJPEGProgBitsD(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* r);
int funcJPEGWriteProgressive(CompStruct* r, int defaults);
int funcJPEGWriteTablesProgressive(CompStruct* r);
int funcInitJPEGProgressiveMemory(CompStruct* r);
int funcJPEGProgFlushBottomImage(CompStruct* r);
int funcJPEGProgWriteScans(CompStruct* r);
int funcStartPassPHuff(CompStruct* r, int gather);
int funcJPEGPHuffEncodeMCUDCFirst(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored);
int funcJPEGPHuffEncodeMCUDCFrstStt(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored);
int funcJPEGPHuffEncodeMCUACFirst(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored);
int funcJPEGPHuffEncodeMCUACFrstStt(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored);
int funcJPEGPHuffEncodeMCUDCRefine(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored);
int funcJPEGPHuffEncodeMCUACRefine(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored);
int funcJPEGPHuffEncodeMCUACRfnStt(CompStruct* r, JpegEncComponent* lead, JpegBitWriter* w, int16_t* stored);
int funcFinishPassPDCHuff(CompStruct* r, JpegBitWriter* w);
int funcFinishPassPACHuff(CompStruct* r, JpegBitWriter* w);
int funcFinishPassPDCHuffStt(CompStruct* r);
int funcFinishPassPACHuffStt(CompStruct* r);
int funcProgWriteCode(int symbol, JpegEncHuffTable* table, uint32_t value, int bits, uint8_t** position,
                      uint8_t* freeBits);
int funcProgWCStats(int symbol, JpegEncHuffTable* table, uint32_t value, int bits, uint8_t** position,
                    uint8_t* freeBits);
int funcWriteACBits(const uint8_t* bits, int count, uint8_t** position, uint8_t* freeBits);
int funcProgFlushBits(uint8_t** position, uint8_t* freeBits);
}

namespace brm::jpeg {

// Size of the output buffer and the chunk in which it is written out.
inline constexpr int kOutputBufferBytes = 16896;
inline constexpr int kOutputChunk = 8192;

// The line-buffer and block stage shared by the baseline and progressive band writers: converts the
// call's lines into the component line buffers and hands every completed MCU row to `row`.
using McuRowFn = int (*)(CompStruct*, int firstLine);
int BufferLines(CompStruct* r, int x0, int y0, int x1, int y1, const uint8_t* pixels, McuRowFn row);
// Repeats the last buffered line down to the MCU height and pads every line's right edge.
void FillBottomRow(CompStruct* r);
// Cuts, transforms and quantises block `b` (raster order inside the MCU) of component `ci` of MCU
// column `j` of the buffered row into `block`.
void QuantisedBlock(CompStruct* r, int ci, int j, int b, int16_t* block);
// Copies a natural-order block into zig-zag order; bit k of the result is set where entry k is not 0.
uint64_t ZigZag(const int16_t* natural, int16_t* zigzag);
// Codes one block held in zig-zag order, `nonZero` marking its entries that are not 0.
int EncodeZigZag(JpegEncComponent* c, JpegBitWriter* w, const int16_t* zigzag, uint64_t nonZero);
// Whether the grey band writer may cut, transform and quantise two blocks at once: AVX2 is there,
// the wide stages are on and the record's one component uses the stock block stages.
bool WideGreyRows(const CompStruct* r);
// Blocks j and j + 1 of the buffered grey row into zigzag[0..63] and zigzag[64..127], equal to
// QuantisedBlock and ZigZag on each; nonZero[i] as ZigZag returns it.
void WideGreyPair(CompStruct* r, int j, int16_t* zigzag, uint64_t* nonZero);
// Codes the buffered row as the block coder does block by block, restart markers and buffer checks
// included: grey rows as WideGreyPair makes them, or colour ones as WideColourMcu.
int CodeWideRow(CompStruct* r, bool colour);
// Whether the colour band writers may make a 4:2:0 MCU's six blocks as three pairs: as WideGreyRows,
// with the stock cutters and one divisor table for both chroma components.
bool WideColourRows(const CompStruct* r);
// MCU j of the buffered colour row: blocks Y0 Y1 Y2 Y3 Cb Cr into zigzag[64 b ...] with nonZero[b]
// as ZigZag gives them, or, when `natural` is not null, into natural[64 b ...] as QuantisedBlock.
void WideColourMcu(CompStruct* r, int j, int16_t* zigzag, uint64_t* nonZero, int16_t* natural);
// Blocks j and j + 1 of the buffered grey row as QuantisedBlock makes them.
void WideGreyNaturalPair(CompStruct* r, int j, int16_t* first, int16_t* second);
// Whether the AVX2 stages run (StageLevel 2), and the switch between the best level and the
// portable one.
bool HasAvx2();
bool WideStages();
void SetWideStages(bool on);
// Appends n (at most 32) bits at the writer's position with byte stuffing.
void AppendBits(uint8_t** position, uint8_t* freeBits, uint32_t bits, int n);
// What the progressive scans need of each stored block without reading the store: its DC term and,
// for a = 0, 1, 2, the natural positions whose magnitude >> a is not 0. Indexed by MCU x
// blocks per MCU + block; kept only over the library's own store.
struct StoreSummary {
    int16_t* dc;
    uint64_t* nonZero[3];
};
// The record's work block (psBlock), followed by the summary of its progressive store.
struct WorkBlock {
    int16_t block[80];
    StoreSummary* summary;
};
inline StoreSummary* SummaryOf(const CompStruct* r) {
    return r->psBlock != nullptr ? static_cast<const WorkBlock*>(r->psBlock)->summary : nullptr;
}
void FreeSummary(CompStruct* r);
// Frees everything the encoder holds; the baseline and progressive exits and failed inits share it.
void FreeEncoder(CompStruct* r);

inline int Fail(int code) {
    brm::codec::SetImageError(code);
    return -1;
}
inline JpegBitWriter* WriterOf(CompStruct* r) {
    return static_cast<JpegBitWriter*>(r->pBitWriter);
}
inline JpegEncComponent* Component(CompStruct* r, int i) {
    return static_cast<JpegEncComponent*>(r->pComponent[i]);
}
// COM segments of the record's texts.
int WriteComments(CompStruct* r);

template <typename F> F As(BrmCodecFn f) {
    return reinterpret_cast<F>(f);
}
template <typename F> BrmCodecFn Fn(F f) {
    return reinterpret_cast<BrmCodecFn>(f);
}

} // namespace brm::jpeg
