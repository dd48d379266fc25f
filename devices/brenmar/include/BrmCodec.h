#ifndef BRM_CODEC_H
#define BRM_CODEC_H
/* Records of the image codec library: the func-family encoding and decoding records and the
   bitonal strip records. Fields are fixed-width and in their documented order. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CompStruct;
typedef int (*BrmWriteLinesFn)(int x0, int y0, int x1, int y1, const uint8_t* pixels, struct CompStruct* record);
typedef int (*BrmDisplayFn)(int x0, int y0, int x1, int y1, uint8_t* pixels, int user);
typedef void (*BrmCodecFn)(void);

typedef struct CompStruct {
    int32_t iFile;
    uint8_t* pbMemory;
    int64_t lStartOffset;
    char szFormat[6];
    uint8_t bPalette;
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wBandLines;
    int16_t wBitsPerPixel;
    int16_t wPaletteEntries;
    uint8_t* pbPalette;
    BrmWriteLinesFn pfnWriteLines;
    int64_t lDataOffset;
    int64_t lMemorySize;
    uint8_t* pbBuffer;
    uint16_t wBufferUsed;
    uint16_t wBufferSize;
    uint16_t wLineBytes;
    uint16_t wNextBandLine;
    uint8_t* pbLineBuffer;
    int64_t lPosition;
    uint16_t wGifNextCode;
    uint16_t wGifBitPos;
    uint16_t wGifCodeSize;
    uint16_t wGifPending;
    uint16_t wGifPendingOffset;
    uint16_t wGifBlockCount;
    uint8_t bGifFirstCall;
    uint16_t wGifPrefix;
    uint16_t* pwGifHash;
    uint8_t* pbGifStrings;
    uint8_t* pbGifCarry;
    uint16_t wGifCarrySize;
    char** ppszComments;
    uint16_t wRestartInterval;
    uint8_t bFrameComponents;
    uint8_t bScanComponents;
    uint8_t bSamplePrecision;
    uint8_t bSpectralStart, bSpectralEnd, bApproxHigh, bApproxLow;
    uint8_t bDcTables, bAcTables;
    uint16_t wMaxHSampling, wMaxVSampling;
    uint16_t wMcuWidth, wMcuLines;
    uint16_t wKorviLayout;
    uint16_t wBlocksPerMcu;
    int64_t lMcuCount;
    uint16_t wMcusPerRow, wMcuRows;
    uint16_t wXResolution, wYResolution;
    uint8_t bDensityUnits;
    uint8_t bWriteJfif;
    uint8_t bProgressive;
    uint8_t bColorSpace;
    uint8_t bStreamOpen;
    uint8_t bRawSamples;
    void* pComponent[3];
    void* pAcTable[2];
    void* pDcTable[2];
    void* pQuantTable[4];
    void* pBitWriter;
    void* psDivisors[4];
    void* psBlock;
    void* pbPaletteYcc;
    void* plRgbYccTables;
    void* pbComponentLines[3];
    BrmCodecFn pfnInitColor, pfnExitColor, pfnConvertColor;
    BrmCodecFn pfnDownSample[3];
    BrmCodecFn pfnFdct[3];
    BrmCodecFn pfnEncodeMcu, pfnFinishPass, pfnEmitCode;
    BrmCodecFn pfnWriteMarker, pfnWriteFileHeader, pfnWriteFrameHeader, pfnWriteScanHeader, pfnWriteFileTrailer,
        pfnWriteTablesOnly, pfnWriteTables;
    uint16_t wRestartNumber, wRestartCount;
    uint16_t wPaddedWidth, wPaddedHeight;
    int64_t lLineBufferSize;
    uint16_t wLinesBuffered;
    uint16_t wBytesPerPixel;
    uint16_t wQuality;
    uint16_t wEobRun, wCorrectionBits, wCorrectionBufferSize;
    void* pbCorrectionBits;
    void* pScanScript;
    void* pMCUStore;
    BrmCodecFn pfnAllocMCU, pfnGetMCU, pfnFreeMCU;
} CompStruct;

typedef struct DecompStruct {
    int32_t iFile;
    uint8_t* pbMemory;
    int64_t lStartOffset;
    int64_t lInputSize;
    uint8_t* pbPalette;
    uint8_t bPaletteSet;
    uint8_t bQuantize;
    uint8_t bOutputColor;
    uint16_t wWinTop;
    uint16_t wWinLeft;
    uint16_t wWinWidth;
    uint16_t wWinHeight;
    int16_t wScaleX, wScaleY;
    BrmDisplayFn pfnDisplay;
    uint8_t* pbHeaderCopy;
    char szFormat[8];
    uint16_t wWidth, wHeight;
    int16_t wBitsPerPixel;
    int16_t wColors;
    uint16_t wLine;
    uint16_t wOutLine;
    int32_t iDisplayResult;
    int32_t iDisplayUser;
    uint8_t* pbBand;
    uint8_t* pbInput;
    void* pReaderTable;
    uint8_t* pbReaderBuffer;
    int32_t iBandBytes;
    int32_t iBandSize;
    uint16_t wInputIndex;
    uint16_t wInputBufferSize;
    uint16_t wInputCount;
    uint16_t wBandLinesMax;
    uint16_t wLineBytes;
    uint16_t wLinesDone;
    int64_t lInputPosition;
    int32_t iError;
    uint8_t bInterlaced;
    uint8_t bProgressive;
    int16_t wColorAdd, wColorAddRed, wColorAddGreen, wColorAddBlue;
    int16_t wColorMultiply, wColorMultiplyRed, wColorMultiplyGreen, wColorMultiplyBlue;
    BrmCodecFn pfnBmpReadLines;
    BrmCodecFn pfnPcxReadLines;
    uint16_t wPoolPos;
    uint16_t wBitOffset;
    uint16_t wCodeWidth;
    uint16_t wBlockRemain;
    uint16_t wLzwBandTarget;
    uint16_t wNextCode;
    uint32_t iBandTarget;
    uint16_t wJpegMarkers;
    uint16_t wRestartInterval;
    uint8_t bFrameComponents, bScanComponents, bSamplePrecision;
    uint8_t bSpectralStart, bSpectralEnd, bApproxHigh, bApproxLow;
    uint8_t bScanComponentMask;
    uint8_t bSkipPlacement;
    uint16_t wComponents;
    uint16_t wMcuLines;
    uint16_t wResolution;
    uint16_t wBlocksPerMcu;
    int64_t lMcuCount;
    uint16_t wMcusPerRow;
    void* pComponent[3];
    void* pAcTable[2];
    void* pDcTable[2];
    void* pQuantTable[4];
    void* pEntropyInput;
    void* psBlock;
    void* psColorTable[4];
    void* pbPlane[3];
    BrmCodecFn pfnStartPass, pfnDecodeBlock;
    BrmCodecFn pfnIdctInit[3];
    BrmCodecFn pfnIdct[3];
    BrmCodecFn pfnInitColor;
    BrmCodecFn pfnPlace[3];
    BrmCodecFn pfnConvertColor;
    BrmCodecFn pfnInitQuantize, pfnQuantize;
    BrmCodecFn pfnDecodeMcu;
    uint16_t wPaddedWidth, wPaddedHeight, wPlaneWidth, wPlaneHeight, wPlaneStride, wScaledMcuLines, wScaledTop,
        wScaledLeft, wOutWidth, wBandLines, wOutLines;
    int64_t lPlaneBytes, lBandPixels;
    uint16_t wEobRun;
    uint16_t wRestartsLeft;
    void* pMCUStore;
    BrmCodecFn pfnAllocMCU, pfnGetMCU, pfnFreeMCU;
    void* pColorMap;
    uint16_t wTiffPage, wTiffCompression, wTiffPhotometric, wTiffRowsPerStrip, wTiffResolutionUnit,
        wStripOffsetSize, wStripByteCountSize;
    uint8_t* pStripOffsets;
    uint8_t* pStripByteCounts;
    uint8_t abXResolution[16];
    uint8_t abYResolution[16];
    int64_t lPackBitsPosition;
    uint8_t* pbRowBuffer;
    uint16_t wPackBitsRow;
} DecompStruct;

typedef struct CompressionRecord {
    char szOutput[256];
    uint32_t uiCompression;
    uint32_t uiWidth;
    uint64_t lOutput;
    int32_t iXResolution;
    int32_t iYResolution;
    uint32_t uiReverseBits;
    int32_t iK;
    int32_t iMinLineBits;
    uint32_t uiLines;
    int32_t iFile;
    int32_t iKLine;
    int32_t* piRefRuns;
    int32_t* piRuns;
    uint8_t* pAltOut;
    uint8_t* pOut;
    int32_t iOutBytes;
    int32_t iBitAcc;
    int32_t iBitCount;
    uint64_t lTotalBytes;
} CompressionRecord;

typedef struct StripTable {
    uint32_t uiRowsPerStrip;
    uint32_t uiLastStrip;
    uint32_t uiStrip;
    int64_t lStripLeft;
    uint64_t* plStripOffsets;
    uint64_t* plStripByteCounts;
    int32_t iInMemory;
    uint8_t* pMemPos;
} StripTable;

typedef struct DecompressionRecord {
    int32_t iFile;
    uint64_t lSource;
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint32_t uiWinWidth;
    uint32_t uiWinHeight;
    uint32_t uiScaleX;
    uint32_t uiScaleY;
    int32_t iWinLeft;
    uint32_t uiWinTop;
    uint32_t uiImageDpiX, uiImageDpiY;
    uint32_t uiScreenDpiX, uiScreenDpiY;
    int32_t iFlags;
    int32_t iCompression;
    uint32_t uiReverseBits;
    uint32_t uiRotation;
    int32_t iScaleMode;
    uint32_t uiVisibleWidth, uiVisibleHeight;
    uint32_t uiOutLine;
    uint32_t uiLine;
    uint32_t uiBandLines;
    uint8_t* pBand;
    uint8_t* pReadBuf;
    uint32_t uiBandSize;
    uint32_t uiReadBufSize;
    int32_t* piRuns;
    int32_t* piRefRuns;
    int32_t* piScaleTable;
    uint8_t* pRotateBuf;
    int32_t iReadCount;
    uint32_t uiReadPos;
    int64_t lScaleAcc;
    int32_t iBitAcc;
    int32_t iBitCount;
    int32_t iEnd;
    uint32_t uiBandStride;
    uint32_t uiBandMaxLines;
    uint32_t uiSkipLine;
    uint32_t uiOutWidth;
    uint32_t uiOutHeight;
    int32_t iErrorLine;
    int32_t iError;
    int64_t lBytesLeft;
    uint32_t uiBlockSize;
    uint64_t lStripBytes;
    uint8_t* pMemCursor;
} DecompressionRecord;

typedef struct BandRect {
    int32_t iRotation;
    int32_t iWidth;
    int32_t iHeight;
    int32_t iLeft;
    int32_t iTop;
} BandRect;

#ifdef __cplusplus
}
#endif
#endif
