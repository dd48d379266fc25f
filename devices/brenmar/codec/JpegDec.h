#pragma once
// The JPEG decoder's records and the routines its marker layer, pipeline, band loop and
// progressive decoder share. Everything a decoding holds hangs off its DecompStruct.

#include "Bitonal.h"
#include "BrmCodec.h"
#include "ColourQuant.h"
#include "Frame.h"

#include <cstdint>

namespace brm::codec {

struct JpegHuffTable;
struct JpegQuantTable;

struct JpegComponent {
    uint8_t bId;
    uint8_t bHSampling;
    uint8_t bVSampling;
    uint8_t bQuantSel;
    uint8_t bDcSel;
    uint8_t bAcSel;
    uint8_t bPlaceMode;
    uint8_t bHFactor;
    uint8_t bVFactor;
    int16_t wDcPred;
    uint8_t bBlocks;
    JpegHuffTable* pAc;
    JpegHuffTable* pDc;
    JpegQuantTable* pQuant;
    uint8_t bInScan;
    uint8_t bDcMask;   // progressive: DC bits already decoded
    uint8_t bMcuBlock; // first block of the component in an MCU record
};

struct JpegQuantTable {
    uint8_t bTq;
    uint8_t bPq;
    uint16_t wPrepared;
    uint16_t awValue[64];
};

struct JpegHuffTable {
    uint8_t bClass;
    uint8_t bId;
    uint16_t wCount;
    uint8_t abBits[16];
    uint8_t abValues[256];
    int16_t aiValueIndex[18];
    int64_t alMinCode[18];
    int64_t alMaxCode[18];
    uint8_t abLookLength[256];
    uint8_t abLookValue[256];
    // Per 10-bit prefix holding a whole AC code and its extra bits: value << 16 | run << 8 | bits,
    // or, for an end of block, 32 | bits; 0 where the prefix holds neither.
    int32_t alFastAc[1024];
};

// The bit reader over the held input. The end of the held bytes reads like a marker: 1-bits.
struct JpegEntropyInput {
    uint8_t* pbStart;
    uint8_t* pbRead;
    uint64_t lBits;
    uint16_t wBitCount;
    uint16_t wAvailable;
    uint8_t bExpectedRestart; // 0..7
    uint16_t wRestartCount;
};

constexpr uint16_t kMarkSOI = 0x01, kMarkSOF = 0x02, kMarkSOS = 0x04, kMarkAPP0 = 0x08, kMarkDHT = 0x10,
                   kMarkDQT = 0x20, kMarkDRI = 0x40, kMarkEOI = 0x80;

constexpr int kInputBytes = 17408;
constexpr int kProgInputBytes = 25600;
constexpr int kReadSize = 16384;

inline JpegComponent* Comp(DecompStruct* r, int i) { return static_cast<JpegComponent*>(r->pComponent[i]); }
inline JpegEntropyInput* Input(DecompStruct* r) { return static_cast<JpegEntropyInput*>(r->pEntropyInput); }

int JpegFail(int code); // records the code, -1

// Marker layer.
int ReadJpegMarker(DecompStruct* r, int headerOnly);
int FindJpegMarker(DecompStruct* r);
int TopUp(DecompStruct* r, int needed);
void ExitJpeg(DecompStruct* r);

// Pipeline.
int InitHuffTable(JpegHuffTable* t);
int DecodeBlock(JpegComponent* c, JpegEntropyInput* in, int16_t* block);
// DecodeBlock, telling whether a coefficient other than the DC was stored.
int DecodeBlockAc(JpegComponent* c, JpegEntropyInput* in, int16_t* block, bool* ac);
void FillBits(JpegEntropyInput* in);
int SlowDecode(const JpegHuffTable* t, JpegEntropyInput* in); // codes of 9 to 16 bits

// One Huffman symbol: codes of up to 8 bits by one look-up; -1 with error 34 when none matches.
inline int DecodeSymbol(const JpegHuffTable* t, JpegEntropyInput* in) {
    if (in->wBitCount < 32)
        FillBits(in);
    const int look = static_cast<int>((in->lBits >> (in->wBitCount - 8)) & 0xFF);
    const int length = t->abLookLength[look];
    if (length != 0) {
        in->wBitCount = static_cast<uint16_t>(in->wBitCount - length);
        return t->abLookValue[look];
    }
    return SlowDecode(t, in);
}

inline int GetBits(JpegEntropyInput* in, int n) {
    if (n == 0)
        return 0;
    if (in->wBitCount < n)
        FillBits(in);
    in->wBitCount = static_cast<uint16_t>(in->wBitCount - n);
    return static_cast<int>((in->lBits >> in->wBitCount) & ((1u << n) - 1));
}

// s bits as a signed value.
inline int ReceiveExtend(JpegEntropyInput* in, int s) {
    const int v = GetBits(in, s);
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}
void PrepareIdct(JpegQuantTable* t);
void IdctIntFast(int16_t* block, const JpegQuantTable* t);
// Whether a component's blocks take the transform and placement in one (IdctPlace): 1 at 1:1, 2
// at every second sample of every second line, 3 doubled both ways; 0 for the slots' routines.
int FusedPlacement(DecompStruct* r, int component);
// IdctPlace with the block's flat sample known (-1: the block has AC terms).
void IdctPlaceKnown(DecompStruct* r, int mode, const int16_t* block, const JpegQuantTable* t, uint8_t* plane,
                    int blockColumn, int blockRow, int flat);
// IdctIntFast and then the placement of the samples, the block left as it was.
void IdctPlace(DecompStruct* r, int mode, const int16_t* block, const JpegQuantTable* t, uint8_t* plane,
               int blockColumn, int blockRow);
// IdctPlace for a run of blocks: with AVX2, blocks with AC terms wait for the next ones of the same
// mode and are transformed together, halved ones four at a time, the others two. A waiting block
// must stay as it is until the next Add or Flush; Target gives a buffer that no waiting block uses.
class PairedPlacement {
public:
    explicit PairedPlacement(DecompStruct* r);
    int16_t* Target();
    // `ac`: 1 when the block has AC terms, 0 when it has none, -1 when not known.
    void Add(int mode, const int16_t* block, const JpegQuantTable* t, uint8_t* plane, int blockColumn,
             int blockRow, int ac = -1) {
        if (ac != 1 || !m_wide) {
            AddAny(mode, block, t, plane, blockColumn, blockRow, ac);
            return;
        }
        // A block with AC terms waits in line, inline: most blocks take this way.
        Queue(mode, block, t, plane, blockColumn, blockRow);
    }
    void Flush();

private:
    // Puts the block in line, placing the line once it is full: halved blocks go four at a time
    // (their second pass takes every other line of each), the others two at a time.
    void Queue(int mode, const int16_t* block, const JpegQuantTable* t, uint8_t* plane, int blockColumn,
               int blockRow) {
        if (m_count > 0 && m_waiting[0].mode != mode)
            Flush();
        m_waiting[m_count++] = Waiting{block, t, plane, blockColumn, blockRow, mode};
        if (block == m_buffers[m_slot])
            m_slot = (m_slot + 1) & 3;
        if (m_count == (mode == 2 ? 4 : 2))
            PlaceWaiting();
    }

    void AddAny(int mode, const int16_t* block, const JpegQuantTable* t, uint8_t* plane, int blockColumn,
                int blockRow, int ac);
    // Transforms and places the full line of waiting blocks.
    void PlaceWaiting();
    struct Waiting {
        const int16_t* block;
        const JpegQuantTable* table;
        uint8_t* plane;
        int bx, by, mode;
    };
    DecompStruct* m_r;
    bool m_wide;
    Waiting m_waiting[4] = {};
    int m_count = 0;
    int m_slot = 0;
    alignas(32) int16_t m_buffers[4][64];
};
// The row decoder for rows whose components all take fused placement, with AVX2 and the stock
// block decoder: each block as DecodeBlockAc, IdctPlaceKnown and AfterMcu give it; AC blocks of
// the same mode transformed together. `last`: the scan's last MCU row.
int DecodeRowWide(DecompStruct* r, JpegEntropyInput* in, const int* fused, bool last);
using PlaceFn = void (*)(DecompStruct* r, int hFactor, int vFactor, uint8_t* plane, int blockColumn, int blockRow,
                         const int16_t* block);
using ConvertFn = int (*)(DecompStruct* r, const uint8_t* y, const uint8_t* p2, const uint8_t* p3, uint8_t* out,
                          uint16_t left, uint16_t width, uint16_t stride, uint16_t lines);
using InitColorFn = int (*)(DecompStruct* r);

// Frame set-up shared by the baseline and progressive decoders.
int InitComponentStruct(DecompStruct* r, int* hmax, int* vmax);
int SetupDimensions(DecompStruct* r, int hmax, int vmax);
int InitReadDctComp(DecompStruct* r);
int SelectPlacement(DecompStruct* r, int component, int hmax, int vmax);
int SelectConvQuant(DecompStruct* r, int outputColor, int quantize);
int DeliverBand(DecompStruct* r, int planeLine, int lines);
void FrameMaxSampling(DecompStruct* r, int* hmax, int* vmax);
// Consumes the expected RSTn (1); 0 at EOI or the end of the data; -1 with 37 at another marker.
int Restart(DecompStruct* r, JpegEntropyInput* in);
int OpenInput(DecompStruct* r, int bytes);
int KeepInput(DecompStruct* r, JpegEntropyInput* in, int low);
void MapBlockError(JpegEntropyInput* in);
void SyncInput(DecompStruct* r, const JpegEntropyInput* in);


// funcDecomp's reader for "JPEG": the progressive or the baseline decoder.
int JpegDecode(DecompStruct* r);
int StartPassTables(DecompStruct* r, bool scanOnly);

} // namespace brm::codec

extern "C" {
int funcInitJPEGDecomp(DecompStruct* record);
int funcJPEGDecomp(DecompStruct* record);
int funcJPEGProgDecomp(DecompStruct* record);
int funcExitJPEG(DecompStruct* record);
int funcJPEGReadComments(DecompStruct* record, char* text, int textSize, uint16_t* dropped);
extern const brm::codec::PlaceFn funcMov[16];
extern const brm::codec::InitColorFn funcFInitYCbCrToRGB[15];
extern const brm::codec::InitColorFn funcFEnhancedInitYCbCrToRGB[15];
extern const brm::codec::ConvertFn funcFConvYCbCrToRGB[15];
extern const brm::codec::ConvertFn funcFEnhancedConvYCbCrToRGB[15];
int funcConvYCbCrToGray(DecompStruct* r, const uint8_t* y, const uint8_t* p2, const uint8_t* p3, uint8_t* out,
                        uint16_t left, uint16_t width, uint16_t stride, uint16_t lines);
}
