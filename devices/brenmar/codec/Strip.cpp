// Bitonal strip decompressor: block and strip reading, the band decoder, band scaling and turning.
#include "Bitonal.h"
#include "FaxTables.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <unistd.h>

namespace {

constexpr int kBandReady = 4, kDone = 16, kRefused = 8;
constexpr uint32_t kGuardBytes = 16;

bool StripMode(const DecompressionRecord* r) { return (r->iCompression & 256) != 0; }
int Kind(const DecompressionRecord* r) { return r->iCompression & 0xFF; }

// Guard pairs behind a short read, up to the length asked: the decoders read them as the page end.
void Guard(uint8_t* buffer, int from, int length, uint8_t second = 0x01) {
    int i = from < 0 ? 0 : from;
    if (i < length && ((i - from) & 1))
        buffer[i++] = second;
    const uint8_t pairs[8] = {0, second, 0, second, 0, second, 0, second};
    for (; i + 8 <= length; i += 8)
        std::memcpy(buffer + i, pairs, 8);
    for (; i < length; ++i)
        buffer[i] = ((i - from) & 1) ? second : 0x00;
}

ssize_t ReadFully(int fd, uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

void SetWhite(int32_t* runs, uint32_t width, int count) {
    for (int i = 0; i < count; ++i)
        runs[i] = static_cast<int32_t>(width);
}

uint32_t Limit(const DecompressionRecord* r) { return r->uiReadBufSize + kGuardBytes; }

// Kept in front of pReadBuf: where the data held in the buffer ends once a read came back short
// (UINT32_MAX before). Raw, PCX and PackBits lines would read the guard bytes as pixels.
struct ReadState {
    uint32_t dataEnd;
};
constexpr size_t kReadRoom = 16;
static_assert(sizeof(ReadState) <= kReadRoom);

ReadState* ReadStateOf(DecompressionRecord* r) { return reinterpret_cast<ReadState*>(r->pReadBuf - kReadRoom); }

// A read of `asked` bytes at buffer offset `at` that delivered `got`.
void NoteRead(DecompressionRecord* r, uint32_t at, int got, int asked) {
    if (got >= asked)
        return;
    const uint32_t end = at + static_cast<uint32_t>(got > 0 ? got : 0);
    ReadState* state = ReadStateOf(r);
    if (end < state->dataEnd)
        state->dataEnd = end;
}

uint32_t LineLimit(DecompressionRecord* r) {
    const int kind = Kind(r);
    const uint32_t end = ReadStateOf(r)->dataEnd;
    return (kind == 3 || kind == 7 || kind == 10) && end < Limit(r) ? end : Limit(r);
}

int DecodeInto(DecompressionRecord* r) {
    std::swap(r->piRuns, r->piRefRuns);
    // Each strip's coding starts afresh against a white line.
    if (StripMode(r)) {
        const auto* table = reinterpret_cast<const StripTable*>(static_cast<uintptr_t>(r->lSource));
        if (r->uiLine % table->uiRowsPerStrip == 0)
            SetWhite(r->piRefRuns, r->uiWidth, 8);
    }
    return brm::DecodeRecordLine(r);
}

// The buffer slides down one block; `at` is where the block behind it goes.
uint32_t Slide(DecompressionRecord* r) {
    const uint32_t block = r->uiBlockSize;
    std::memmove(r->pReadBuf, r->pReadBuf + block, r->uiReadBufSize - block);
    ReadState* state = ReadStateOf(r);
    if (state->dataEnd != UINT32_MAX)
        state->dataEnd = state->dataEnd > block ? state->dataEnd - block : 0;
    return r->uiReadBufSize - block;
}

// Block refill: the buffer slides down one block and the next block is read behind it.
void Refill(DecompressionRecord* r) {
    const uint32_t block = r->uiBlockSize;
    while (r->uiReadPos >= block && r->uiReadPos < Limit(r)) {
        const uint32_t at = Slide(r);
        uint8_t* tail = r->pReadBuf + at;
        if (StripMode(r)) {
            auto* table = reinterpret_cast<StripTable*>(static_cast<uintptr_t>(r->lSource));
            if (table->lStripLeft != 0) {
                r->iReadCount = TiffStripCompressRead(r->iFile, tail, static_cast<int>(block),
                                                      static_cast<int>(r->uiReverseBits), table, 0);
                NoteRead(r, at, r->iReadCount, static_cast<int>(block));
            } else {
                Guard(tail, 0, static_cast<int>(block));
                NoteRead(r, at, 0, static_cast<int>(block));
            }
        } else if (r->iReadCount >= static_cast<int>(block)) {
            r->iReadCount = CompressRead(r->iFile, tail, static_cast<int>(block), static_cast<int>(r->uiReverseBits), 0,
                                         r->lSource, &r->lBytesLeft, &r->pMemCursor);
            NoteRead(r, at, r->iReadCount, static_cast<int>(block));
        } else {
            Guard(tail, 0, static_cast<int>(block));
        }
        r->uiReadPos -= block;
    }
}

// After a decoded line in strip mode: the next strip is read when the last one is done.
void NextStripWhenDue(DecompressionRecord* r) {
    auto* table = reinterpret_cast<StripTable*>(static_cast<uintptr_t>(r->lSource));
    if (r->uiLine % table->uiRowsPerStrip != 0)
        return;
    table->uiStrip = r->uiLine / table->uiRowsPerStrip;
    table->lStripLeft = 0;
    const bool none = table->uiStrip > table->uiLastStrip;
    r->iReadCount = TiffStripCompressRead(r->iFile, r->pReadBuf, static_cast<int>(r->uiReadBufSize),
                                          static_cast<int>(r->uiReverseBits), table, 1);
    ReadStateOf(r)->dataEnd = UINT32_MAX;
    NoteRead(r, 0, none ? 0 : r->iReadCount, static_cast<int>(r->uiReadBufSize));
    r->uiReadPos = 0;
    r->iBitAcc = r->iBitCount = 0;
}

void AfterLine(DecompressionRecord* r) {
    if (r->iEnd)
        return;
    if (StripMode(r)) {
        NextStripWhenDue(r);
        return;
    }
}

bool Scaled(const DecompressionRecord* r) {
    return r->iWinLeft != 0 || r->uiScaleX != 2048 || r->uiOutWidth != r->uiWidth;
}

void Draw(DecompressionRecord* r, uint8_t* line) {
    if (!Scaled(r)) {
        brm::build(line, r->piRuns, static_cast<int>(r->uiWidth));
        return;
    }
    // At 1:1 from column 0 the column table is the identity cut at the output width: the runs
    // need only that cut, which drawing makes.
    if (r->iWinLeft == 0 && r->uiScaleX == 2048) {
        brm::build(line, r->piRuns, static_cast<int>(r->uiWidth < r->uiOutWidth ? r->uiWidth : r->uiOutWidth));
        return;
    }
    if (r->iScaleMode & 2)
        ScaleDense(r->piScaleTable, r->piRuns, r->piRefRuns, r->uiWidth, r->uiOutWidth, r->iWinLeft);
    else
        ScaleRef(r->piScaleTable, r->piRuns, r->piRefRuns, r->uiWidth, r->uiOutWidth, r->iWinLeft);
    brm::build(line, r->piRefRuns, static_cast<int>(r->uiOutWidth));
}

void TurnBand(DecompressionRecord* r) {
    if (r->uiRotation == 0 || r->uiRotation > 3)
        return;
    const uint32_t bytes = r->uiBandLines * r->uiBandStride;
    RotateBuf(r, r->pBand, r->pRotateBuf, bytes);
    std::memcpy(r->pBand, r->pRotateBuf, bytes);
}

int32_t* NewRunList(uint32_t width) {
    auto* raw = static_cast<int32_t*>(std::calloc(static_cast<size_t>(width) + 10, sizeof(int32_t)));
    return raw == nullptr ? nullptr : raw + 2;
}

void FreeRunList(int32_t*& list) {
    if (list != nullptr)
        std::free(list - 2);
    list = nullptr;
}

int FirstRead(DecompressionRecord* r) {
    if (StripMode(r)) {
        auto* table = reinterpret_cast<StripTable*>(static_cast<uintptr_t>(r->lSource));
        if (table == nullptr || table->uiRowsPerStrip == 0 || table->plStripOffsets == nullptr ||
            table->plStripByteCounts == nullptr)
            return -1;
        table->uiStrip = r->uiWinTop / table->uiRowsPerStrip;
        r->uiLine = r->uiSkipLine = table->uiStrip * table->uiRowsPerStrip;
        r->uiReadPos = 0;
        const bool none = table->uiStrip > table->uiLastStrip;
        const int n = TiffStripCompressRead(r->iFile, r->pReadBuf, static_cast<int>(r->uiReadBufSize),
                                            static_cast<int>(r->uiReverseBits), table, 1);
        NoteRead(r, 0, none ? 0 : n, static_cast<int>(r->uiReadBufSize));
        return n;
    }
    if (r->iFlags & 0x40) {
        const uint32_t block = r->uiBlockSize;
        int got = 0;
        for (uint32_t at = 0; at + block <= r->uiReadBufSize; at += block) {
            const int n = CompressRead(r->iFile, r->pReadBuf + at, static_cast<int>(block),
                                       static_cast<int>(r->uiReverseBits), at == 0, r->lSource, &r->lBytesLeft,
                                       &r->pMemCursor);
            NoteRead(r, at, n, static_cast<int>(block));
            if (n <= 0)
                break;
            got = 1;
        }
        r->uiReadPos = 0;
        return got;
    }
    r->uiReadPos = static_cast<uint32_t>(r->lSource % 4096);
    const int asked = static_cast<int>(r->uiReadBufSize - r->uiReadPos);
    const int n = CompressRead(r->iFile, r->pReadBuf + r->uiReadPos, asked, static_cast<int>(r->uiReverseBits), 1,
                               r->lSource, &r->lBytesLeft, &r->pMemCursor);
    NoteRead(r, r->uiReadPos, n, asked);
    return n;
}

} // namespace

namespace brm {

int DecodeRecordLine(DecompressionRecord* r) {
    return brm::DecodeLine(r->iCompression, r->piRefRuns, r->piRuns, static_cast<int>(r->uiWidth),
                           static_cast<int>(r->uiLine), r->pReadBuf, LineLimit(r), &r->uiReadPos, &r->iBitAcc,
                           &r->iBitCount);
}

void ReadNextBlock(DecompressionRecord* r) {
    const uint32_t at = Slide(r);
    const int block = static_cast<int>(r->uiBlockSize);
    r->iReadCount = CompressRead(r->iFile, r->pReadBuf + at, block, static_cast<int>(r->uiReverseBits), 0,
                                 r->lSource, &r->lBytesLeft, &r->pMemCursor);
    NoteRead(r, at, r->iReadCount, block);
    r->uiReadPos -= r->uiBlockSize;
}

} // namespace brm

BRM_CODEC_EXPORT void ExitDecomp(DecompressionRecord* r) {
    if (r == nullptr)
        return;
    FreeRunList(r->piRuns);
    FreeRunList(r->piRefRuns);
    std::free(r->piScaleTable);
    if (r->pReadBuf != nullptr)
        std::free(r->pReadBuf - kReadRoom);
    std::free(r->pBand);
    std::free(r->pRotateBuf);
    r->piScaleTable = nullptr;
    r->pReadBuf = r->pBand = r->pRotateBuf = nullptr;
}

BRM_CODEC_EXPORT int InitDecomp(DecompressionRecord* r) {
    if (r == nullptr)
        return kRefused;
    const int kind = Kind(r);
    r->piRuns = r->piRefRuns = r->piScaleTable = nullptr;
    r->pReadBuf = r->pBand = r->pRotateBuf = nullptr;
    if (!(r->iFlags & 0x20)) {
        if (r->iFile == -1 && !StripMode(r))
            r->lBytesLeft = static_cast<int64_t>(r->lStripBytes); // memory is read only as far as the data goes
        else
            r->lBytesLeft = kind == 3 ? (static_cast<int64_t>(r->uiWidth) + 7) * r->uiHeight / 8 : 2147483647;
    }
    if (!(r->iFlags & 0x40))
        r->uiBlockSize = 8192;
    r->uiOutLine = r->uiLine = r->uiBandLines = 0;
    r->iBitAcc = r->iBitCount = r->iEnd = 0;
    r->uiSkipLine = 0;
    r->iError = 0;
    r->iErrorLine = static_cast<int32_t>(r->uiHeight);
    if (kind == 12 || r->iCompression >= 1024 || r->uiWidth == 0 || r->uiHeight == 0 || r->uiWinWidth == 0 ||
        r->uiWinWidth % 8 != 0 || r->uiWidth > 128000)
        return kRefused;
    if (r->uiWinHeight == 0 || (r->uiRotation != 0 && r->uiWinHeight % 8 != 0))
        r->uiWinHeight -= r->uiWinHeight % 8;
    if (r->uiWinHeight == 0)
        return kRefused;
    if (!(r->iFlags & 0x80))
        ViewableArea(r);
    if (r->uiWinTop >= r->uiHeight)
        return kRefused;
    const bool quarter = r->uiRotation == 1 || r->uiRotation == 3;
    r->uiOutWidth = quarter ? r->uiWinHeight : r->uiWinWidth;
    r->uiOutHeight = quarter ? r->uiWinWidth : r->uiWinHeight;
    if (r->uiOutWidth / 8 > 8192)
        return kRefused;
    if (r->iFlags & 0x40) {
        if (r->uiBlockSize == 0 || r->uiBlockSize > 16384)
            return kRefused;
    }
    r->uiReadBufSize = r->uiBlockSize + (r->uiWidth / 4096) * 2048 + 4096;
    if (r->iFlags & 0x40) {
        r->uiReadBufSize -= r->uiReadBufSize % r->uiBlockSize;
        if (r->uiReadBufSize < 2 * r->uiBlockSize)
            r->uiReadBufSize = 2 * r->uiBlockSize;
    }
    r->uiBandStride = r->uiOutWidth / 8;
    const uint32_t lines = 8192 / r->uiBandStride;
    if (r->uiRotation != 0) {
        r->uiBandMaxLines = lines - lines % 8;
        if (r->uiBandMaxLines < 8)
            r->uiBandMaxLines = 8;
    } else {
        r->uiBandMaxLines = lines < 32 ? lines : 32;
    }
    r->uiBandSize = r->uiBandStride * r->uiBandMaxLines;
    r->lScaleAcc = r->uiScaleY < 2048 ? 2047 : 0;
    r->piRuns = NewRunList(r->uiWidth);
    r->piRefRuns = NewRunList(r->uiWidth);
    r->piScaleTable = static_cast<int32_t*>(std::calloc(static_cast<size_t>(r->uiWidth) + 10, sizeof(int32_t)));
    if (auto* read = static_cast<uint8_t*>(std::malloc(kReadRoom + r->uiReadBufSize + 18))) {
        r->pReadBuf = read + kReadRoom;
        ReadStateOf(r)->dataEnd = UINT32_MAX;
    }
    r->pBand = static_cast<uint8_t*>(std::calloc(r->uiBandSize + 32, 1));
    if (r->uiRotation != 0)
        r->pRotateBuf = static_cast<uint8_t*>(std::calloc(r->uiBandSize + 32, 1));
    if (r->piRuns == nullptr || r->piRefRuns == nullptr || r->piScaleTable == nullptr || r->pReadBuf == nullptr ||
        r->pBand == nullptr || (r->uiRotation != 0 && r->pRotateBuf == nullptr)) {
        ExitDecomp(r);
        return kRefused;
    }
    const bool eolGuard = kind == 0 || kind == 1 || kind == 11;
    Guard(r->pReadBuf, 0, static_cast<int>(r->uiReadBufSize + 18), 0x01);
    Guard(r->pReadBuf + r->uiReadBufSize, 0, 18, eolGuard ? 0x01 : 0x03);
    SetWhite(r->piRuns, r->uiWidth, 8);
    SetWhite(r->piRefRuns, r->uiWidth, 8);
    if (ScaleRefStart(r->piScaleTable, r->uiWidth, r->uiOutWidth, r->uiScaleX, r->iWinLeft) != 0) {
        ExitDecomp(r);
        return kRefused;
    }
    r->iReadCount = FirstRead(r);
    if (r->iReadCount <= 0) {
        ExitDecomp(r);
        return kRefused;
    }
    r->iReadCount = static_cast<int32_t>(r->uiBlockSize);
    r->iFlags = 0;
    return 0;
}

BRM_CODEC_EXPORT int Decompress(DecompressionRecord* r) {
    if (r == nullptr)
        return kRefused;
    if (r->iFlags & 0x01) {
        const int result = InitDecomp(r);
        if (result != 0)
            return result;
    }
    if (r->pBand == nullptr || r->pReadBuf == nullptr)
        return kRefused;
    r->uiBandLines = 0;
    const int kind = Kind(r);
    while (r->uiSkipLine < r->uiWinTop) {
        r->uiSkipLine++;
        Refill(r);
        const int result = DecodeInto(r);
        if (result == 0 || (kind == 0 && r->uiReadPos >= r->uiBlockSize && r->uiLine < 8) ||
            (StripMode(r) && result != 0)) {
            if (result != 0)
                SetWhite(r->piRuns, r->uiWidth, 6);
            r->uiLine++;
        } else {
            r->iError = result;
            r->iErrorLine = static_cast<int32_t>(r->uiLine);
            r->uiSkipLine = r->uiWinTop;
            r->uiLine = r->uiHeight;
            r->iEnd = 1;
        }
        AfterLine(r);
    }
    std::memset(r->pBand, 0, r->uiBandSize);
    uint8_t* out = r->pBand;
    bool merging = false;
    while (r->uiLine < r->uiHeight && r->uiOutLine < r->uiOutHeight) {
        if (r->uiBandLines == r->uiBandMaxLines) {
            TurnBand(r);
            return kBandReady;
        }
        if (r->lScaleAcc < 2048) {
            Refill(r);
            r->lScaleAcc += r->uiScaleY;
            const int result = DecodeInto(r);
            if (result != 0) {
                if (StripMode(r) || (kind == 0 && r->uiReadPos >= r->uiBlockSize && r->uiLine < 8)) {
                    SetWhite(r->piRuns, r->uiWidth, 6);
                } else {
                    r->iError = result;
                    r->iErrorLine = static_cast<int32_t>(r->uiLine);
                    r->uiLine = r->uiHeight;
                    break;
                }
            }
            r->uiLine++;
            AfterLine(r);
        }
        if ((r->iScaleMode & 1) || r->lScaleAcc >= 2048) {
            Draw(r, out);
            merging = true;
        }
        while (r->lScaleAcc >= 2048 && r->uiBandLines < r->uiBandMaxLines && r->uiOutLine < r->uiOutHeight) {
            if (!merging)
                Draw(r, out);
            merging = false;
            r->lScaleAcc -= 2048;
            r->uiBandLines++;
            r->uiOutLine++;
            out += r->uiBandStride;
        }
    }
    if (!r->iEnd) {
        r->iEnd = 1;
        if ((r->iScaleMode & 1) && merging && r->uiBandLines < r->uiBandMaxLines && r->uiOutLine < r->uiOutHeight) {
            r->uiBandLines++;
            r->uiOutLine++;
        }
        if (r->uiBandLines > 0) {
            if (r->uiRotation != 0) {
                r->uiBandLines = (r->uiBandLines + 7) & ~7u;
                r->uiOutLine = (r->uiOutLine + 7) & ~7u;
            }
            TurnBand(r);
            return kBandReady;
        }
    }
    if (r->uiOutLine >= r->uiOutHeight) {
        ExitDecomp(r);
        return kDone;
    }
    const uint32_t missing = r->uiOutHeight - r->uiOutLine;
    r->uiBandLines = missing < r->uiBandMaxLines ? missing : r->uiBandMaxLines;
    r->uiOutLine += r->uiBandLines;
    return kBandReady;
}

BRM_CODEC_EXPORT int CompressRead(int fd, uint8_t* buffer, int length, int reverse, int start, uint64_t source,
                                  int64_t* budget, uint8_t** cursor) {
    if (buffer == nullptr || length <= 0)
        return 0;
    int64_t want = length;
    if (budget != nullptr) {
        if (want > *budget)
            want = *budget > 0 ? *budget : 0;
        *budget -= want;
    }
    int n = 0;
    if (fd == -1) {
        if (start && cursor != nullptr)
            *cursor = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(source));
        if (want > 0 && cursor != nullptr && *cursor != nullptr) {
            std::memcpy(buffer, *cursor, static_cast<size_t>(want));
            *cursor += want;
            n = static_cast<int>(want);
        }
    } else {
        bool positioned = true;
        if (start)
            positioned = ::lseek(fd, static_cast<off_t>(source), SEEK_SET) >= 0;
        if (positioned && want > 0)
            n = static_cast<int>(ReadFully(fd, buffer, static_cast<size_t>(want)));
    }
    if (n > 0 && reverse)
        XchgBytes(buffer, n);
    if (n < length)
        Guard(buffer, n < 0 ? 0 : n, length);
    return n;
}

BRM_CODEC_EXPORT int TiffStripCompressRead(int fd, uint8_t* buffer, int length, int reverse, StripTable* table,
                                           int restart) {
    if (buffer == nullptr || length <= 0 || table == nullptr)
        return 0;
    if (restart)
        table->lStripLeft = 0;
    int64_t count;
    uint64_t offset;
    if (table->lStripLeft == 0) {
        if (table->uiStrip > table->uiLastStrip) {
            Guard(buffer, 0, length);
            return kDone;
        }
        const uint64_t total = table->plStripByteCounts[table->uiStrip];
        count = static_cast<int64_t>(total < static_cast<uint64_t>(length) ? total : static_cast<uint64_t>(length));
        table->lStripLeft = static_cast<int64_t>(total) - count;
        offset = table->plStripOffsets[table->uiStrip];
        if (table->iInMemory == 1)
            table->pMemPos = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(offset));
    } else {
        const uint64_t total = table->plStripByteCounts[table->uiStrip];
        offset = table->plStripOffsets[table->uiStrip] + total - static_cast<uint64_t>(table->lStripLeft);
        count = table->lStripLeft < length ? table->lStripLeft : length;
        table->lStripLeft -= count;
    }
    if (table->lStripLeft == 0)
        table->uiStrip++;
    int n = 0;
    if (table->iInMemory == 1) {
        if (table->pMemPos != nullptr && count > 0) {
            std::memcpy(buffer, table->pMemPos, static_cast<size_t>(count));
            table->pMemPos += count;
            n = static_cast<int>(count);
        }
    } else if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0 && count > 0) {
        n = static_cast<int>(ReadFully(fd, buffer, static_cast<size_t>(count)));
    }
    if (n > 0 && reverse)
        XchgBytes(buffer, n);
    if (n < length)
        Guard(buffer, n < 0 ? 0 : n, length);
    return n;
}

BRM_CODEC_EXPORT int ScaleRefStart(int32_t* table, uint32_t width, uint32_t outWidth, uint32_t scale, int32_t left) {
    if (width > 128000)
        return 1;
    if (left < 0 || static_cast<uint32_t>(left) >= width)
        return 2;
    if (scale < 1 || scale > 1048575)
        return 3;
    if (outWidth > 128000)
        return 4;
    for (int32_t x = 0; x < left; ++x)
        table[x] = 0;
    for (uint32_t x = static_cast<uint32_t>(left), k = 0; x <= width; ++x, ++k) {
        const uint64_t v = (1024 + static_cast<uint64_t>(k) * scale) / 2048;
        table[x] = static_cast<int32_t>(v < outWidth ? v : outWidth);
    }
    return 0;
}

namespace {

int Scale(const int32_t* table, const int32_t* source, int32_t* output, uint32_t width, uint32_t outWidth,
          int32_t left, bool dense) {
    const int w = static_cast<int>(width), ow = static_cast<int>(outWidth);
    int i = 0;
    for (int k = 0;; k += 2) {
        const int s = source[k];
        if (s >= w)
            break;
        int e = source[k + 1];
        if (e > w)
            e = w;
        if (e < left)
            continue;
        const int ts = table[s];
        output[i] = ts;
        if (i == 0 || ts > output[i - 1])
            ++i;
        else
            --i;
        const int te = table[e];
        output[i] = te;
        const bool last = e >= w || te >= ow;
        if (te > output[i - 1]) {
            ++i;
        } else if (!dense) {
            --i;
        } else if (!last) {
            output[i] = te + 1;
            ++i;
        } else if (te >= 1 && s < e && (i < 2 || output[i - 2] + 3 < te)) {
            output[i - 1] = te - 1;
            ++i;
        } else {
            --i;
        }
        if (last)
            break;
    }
    for (int j = 0; j < 6; ++j)
        output[i + j] = ow;
    return i + 6;
}

} // namespace

BRM_CODEC_EXPORT int ScaleRef(const int32_t* table, const int32_t* source, int32_t* output, uint32_t width,
                              uint32_t outWidth, int32_t left) {
    return Scale(table, source, output, width, outWidth, left, false);
}

BRM_CODEC_EXPORT int ScaleDense(const int32_t* table, const int32_t* source, int32_t* output, uint32_t width,
                                uint32_t outWidth, int32_t left) {
    return Scale(table, source, output, width, outWidth, left, true);
}

namespace brm {

namespace {
// Byte p of spread[v] is 1 when pixel p (p = 0 the left-most) of the byte v is set.
struct Spread {
    uint64_t v[256];
    Spread() {
        for (int b = 0; b < 256; ++b) {
            v[b] = 0;
            for (int p = 0; p < 8; ++p)
                if (b & (0x80 >> p))
                    v[b] |= uint64_t{1} << (8 * p);
        }
    }
};
const Spread kSpread;
} // namespace

// 8 x 8 block quarter turn of a W x H bitmap (rows of W / 8 bytes) into H / 8-byte rows.
void TurnQuarter(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height, bool clockwise) {
    const uint32_t columns = width / 8, groups = height / 8;
    const uint32_t destStride = groups;
    for (uint32_t c = 0; c < columns; ++c) {
        for (uint32_t g = 0; g < groups; ++g) {
            // Accumulator byte p gathers the line masks of the block's lines whose pixel p is set.
            uint64_t acc = 0;
            const uint8_t* column = source + static_cast<size_t>(g) * 8 * columns + c;
            for (uint32_t u = 0; u < 8; ++u) {
                const uint64_t mask = clockwise ? (1u << u) : (0x80u >> u);
                acc |= kSpread.v[column[static_cast<size_t>(u) * columns]] * mask;
            }
            for (uint32_t p = 0; p < 8; ++p) {
                const uint8_t byte = static_cast<uint8_t>(acc >> (8 * p));
                if (clockwise)
                    destination[static_cast<size_t>(8 * c + p) * destStride + (groups - 1 - g)] = byte;
                else
                    destination[static_cast<size_t>(width - 1 - (8 * c + p)) * destStride + g] = byte;
            }
        }
    }
}

void TurnHalf(const uint8_t* source, uint8_t* destination, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        destination[bytes - 1 - i] = fax::kBitOrder[source[i]];
}

} // namespace brm

BRM_CODEC_EXPORT int RotateBufL90(DecompressionRecord* r, const uint8_t* band, uint8_t* work, uint32_t bytes) {
    brm::TurnQuarter(band, work, r->uiOutWidth, r->uiBandLines, true);
    return static_cast<int>(bytes);
}

BRM_CODEC_EXPORT int RotateBufR90(DecompressionRecord* r, const uint8_t* band, uint8_t* work, uint32_t bytes) {
    brm::TurnQuarter(band, work, r->uiOutWidth, r->uiBandLines, false);
    return static_cast<int>(bytes);
}

BRM_CODEC_EXPORT void RotateBuf(DecompressionRecord* r, const uint8_t* band, uint8_t* work, uint32_t bytes) {
    if (r == nullptr)
        return;
    if (r->uiRotation == 1)
        RotateBufL90(r, band, work, bytes);
    else if (r->uiRotation == 3)
        RotateBufR90(r, band, work, bytes);
    else if (r->uiRotation == 2)
        brm::TurnHalf(band, work, bytes);
}
