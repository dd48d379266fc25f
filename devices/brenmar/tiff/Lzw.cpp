// The LZW strip decoder of 8-bit grey TIFFs: codes most significant bit first, 9 to 12 bits with
// the early width change, strings kept as linked runs of at most 8 bytes.
#include "TiffReader.h"

#include "Frame.h"

#include <cstdlib>
#include <cstring>

#define BRM_TIFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kClear = 256, kEnd = 257, kFirstFree = 258, kEntries = 4096;
constexpr int kStackDepth = 520; // 4096 / 8 links and the root, with room
constexpr uint32_t kInputSize = 16384, kRefill = 4096, kLowWater = 10;
constexpr uint16_t kNoCode = 0xFFFF;
constexpr size_t kPoolSize = 256 + kEntries * 8 + 512;

// How a decoding stopped before its lines were complete (kept in the record's wBlockRemain).
enum Stop : uint16_t { kRunning = 0, kEndCode = 1, kInputEnd = 2 };

struct Entry {
    uint16_t position; // of the own bytes in the pool
    uint16_t length;   // own bytes, 1 to 8
    uint16_t link;     // entry whose string comes first; 0 = none
    uint16_t total;    // bytes of the whole string
};

// Own bytes move as one 8-byte word: the pool and the band have room behind their ends.
inline void CopyRun(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

struct Tables {
    Entry entries[kEntries + 1];
    uint16_t stack[kStackDepth];
};

int Fail(int code) {
    brm::codec::SetImageError(code);
    return -1;
}

Tables* TablesOf(DecompStruct* r) { return static_cast<Tables*>(r->pReaderTable); }

void ClearTable(DecompStruct* r) {
    r->wNextCode = kFirstFree;
    r->wCodeWidth = 9;
    r->wPoolPos = 256;
    r->wLzwBandTarget = kNoCode; // the previous code
}

// The decoder's state in locals while a band is decoded, stored back into the record after it:
// the record's fields would otherwise be reloaded after every byte written.
struct Decoder {
    DecompStruct* r;
    Entry* entries;
    uint16_t* stack;
    uint8_t* pool;
    uint8_t* input;
    uint8_t* band;
    uint64_t bitPosition; // of the next code in pbInput
    uint32_t count, width, next, poolPos;
    size_t bandBytes, bandLimit;
    uint16_t previous;

    explicit Decoder(DecompStruct* record)
        : r(record), entries(TablesOf(record)->entries), stack(TablesOf(record)->stack), pool(record->pbReaderBuffer),
          input(record->pbInput), band(record->pbBand),
          bitPosition(uint64_t(record->wInputIndex) * 8 + record->wBitOffset), count(record->wInputCount),
          width(record->wCodeWidth), next(record->wNextCode),
          poolPos(record->wPoolPos), bandBytes(static_cast<size_t>(record->iBandBytes)),
          bandLimit(static_cast<size_t>(record->iBandSize) + 32), previous(record->wLzwBandTarget) {}

    void Store() const {
        r->wInputIndex = static_cast<uint16_t>(bitPosition / 8);
        r->wInputCount = static_cast<uint16_t>(count);
        r->wBitOffset = static_cast<uint16_t>(bitPosition % 8);
        r->wCodeWidth = static_cast<uint16_t>(width);
        r->wNextCode = static_cast<uint16_t>(next);
        r->wPoolPos = static_cast<uint16_t>(poolPos);
        r->iBandBytes = static_cast<int32_t>(bandBytes);
        r->wLzwBandTarget = previous;
    }

    void Clear() {
        next = kFirstFree;
        width = 9;
        poolPos = 256;
        previous = kNoCode;
    }

    // Appends the string of `code`; false when it would not fit or its chain is too deep.
    bool Emit(uint16_t code) {
        const Entry& last = entries[code];
        if (bandBytes + last.total + 8 > bandLimit)
            return false;
        uint8_t* out = band + bandBytes;
        bandBytes += last.total;
        if (last.link == 0) {
            CopyRun(out, pool + last.position);
            return true;
        }
        int depth = 0;
        for (uint16_t c = code;; c = entries[c].link) {
            if (depth == kStackDepth)
                return false;
            stack[depth++] = c;
            if (entries[c].link == 0)
                break;
        }
        for (int d = depth - 1; d >= 0; --d) {
            const Entry& e = entries[stack[d]];
            CopyRun(out, pool + e.position);
            out += e.length;
        }
        return true;
    }

    void Add(uint16_t from, uint8_t byte) {
        if (next >= kEntries)
            return;
        const Entry e = entries[from];
        Entry added;
        added.position = static_cast<uint16_t>(poolPos);
        added.total = static_cast<uint16_t>(e.total + 1);
        if (e.length < 8) {
            uint8_t run[8];
            CopyRun(run, pool + e.position);
            CopyRun(pool + poolPos, run);
            pool[poolPos + e.length] = byte;
            added.length = static_cast<uint16_t>(e.length + 1);
            added.link = e.link;
        } else {
            pool[poolPos] = byte;
            added.length = 1;
            added.link = from;
        }
        poolPos += added.length;
        entries[next++] = added;
        // The width grows one code early, as TIFF writers switch.
        if (next == 511 || next == 1023 || next == 2047)
            ++width;
    }

    // The next code; -1 when the input has no whole code left. Each code is read with one 8-byte
    // load: pbInput has room behind the bytes it holds.
    int Next() {
        uint32_t index = static_cast<uint32_t>(bitPosition / 8);
        if (count - index < kLowWater && count >= index) {
            const uint32_t left = count - index;
            std::memmove(input, input + index, left);
            const int got = funcReadInput(r, input + left, kRefill);
            count = left + (got > 0 ? static_cast<uint32_t>(got) : 0);
            bitPosition %= 8;
            index = 0;
        }
        if (bitPosition + width > uint64_t(count) * 8)
            return -1;
        uint64_t word;
        std::memcpy(&word, input + index, 8);
        word = __builtin_bswap64(word) << (bitPosition % 8);
        bitPosition += width;
        return static_cast<int>(word >> (64 - width));
    }
};

void FreeBuffers(DecompStruct* r) {
    std::free(r->pReaderTable);
    std::free(r->pbReaderBuffer);
    std::free(r->pbBand);
    std::free(r->pbInput);
    r->pReaderTable = nullptr;
    r->pbReaderBuffer = r->pbBand = r->pbInput = nullptr;
}

} // namespace

BRM_TIFF_EXPORT int funcSetupLZW(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    if (r->pbPalette == nullptr)
        return Fail(6);
    if (r->wBitsPerPixel != 8)
        return Fail(13);
    for (int i = 0; i < 256; ++i)
        std::memset(r->pbPalette + 3 * i, i, 3);
    r->wBlockRemain = kRunning;
    r->wBitOffset = 0;
    r->iBandTarget = 0;
    // The band counters are 16-bit: lines of at most 8191 pixels.
    if (r->wWinLeft + r->wWinWidth > r->wWidth || r->wWinTop + r->wWinHeight > r->wHeight || r->wWidth == 0 ||
        r->wWidth > 8191)
        return Fail(8);
    r->iBandSize = r->wWidth * 8 + 4128;
    r->pbInput = static_cast<uint8_t*>(std::calloc(16716, 1));
    r->pbBand = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(r->iBandSize) + 32, 1));
    r->pReaderTable = std::calloc(1, sizeof(Tables));
    r->pbReaderBuffer = static_cast<uint8_t*>(std::calloc(kPoolSize, 1));
    if (r->pbInput == nullptr || r->pbBand == nullptr || r->pReaderTable == nullptr || r->pbReaderBuffer == nullptr)
        return Fail(2);
    Tables* t = TablesOf(r);
    for (int i = 0; i < 256; ++i) {
        r->pbReaderBuffer[i] = static_cast<uint8_t>(i);
        t->entries[i] = Entry{static_cast<uint16_t>(i), 1, 0, 1};
    }
    r->wInputBufferSize = kInputSize;
    r->wInputIndex = 0;
    r->iBandBytes = 0;
    r->wLinesDone = 0;
    r->iError = 0;
    if (r->lInputPosition < 0 || funcSeekInput(r, r->lInputPosition, 0) == -1)
        return Fail(3);
    const uint32_t first = kInputSize - static_cast<uint32_t>(r->lInputPosition % kInputSize);
    const int got = funcReadInput(r, r->pbInput, first);
    r->wInputCount = static_cast<uint16_t>(got > 0 ? got : 0);
    ClearTable(r);
    return 1;
}

BRM_TIFF_EXPORT int funcReadLZW(DecompStruct* r, int lines) {
    if (r == nullptr || r->pReaderTable == nullptr || lines < 0)
        return Fail(12);
    const int32_t delivered = static_cast<int32_t>(r->iBandTarget);
    if (r->iBandBytes > delivered) {
        std::memmove(r->pbBand, r->pbBand + delivered, static_cast<size_t>(r->iBandBytes - delivered));
        r->iBandBytes -= delivered;
    } else {
        r->iBandBytes = 0;
    }
    const size_t request = size_t(lines) * r->wWidth;
    Decoder d(r);
    int failure = 0;
    while (d.bandBytes < request && r->wBlockRemain == kRunning) {
        const int code = d.Next();
        if (code < 0) {
            r->wBlockRemain = kInputEnd;
            break;
        }
        if (code == kEnd) {
            r->wBlockRemain = kEndCode;
            break;
        }
        if (code == kClear) {
            d.Clear();
            continue;
        }
        const uint16_t previous = d.previous;
        if (code > static_cast<int>(d.next) || code == kEnd || (previous == kNoCode && code >= 256)) {
            failure = 10;
            break;
        }
        const size_t start = d.bandBytes;
        if (code < static_cast<int>(d.next)) {
            if (!d.Emit(static_cast<uint16_t>(code))) {
                failure = 10;
                break;
            }
            if (previous != kNoCode)
                d.Add(previous, d.band[start]);
        } else {
            // The code being defined: the previous string and its own first byte.
            if (!d.Emit(previous)) {
                failure = 10;
                break;
            }
            const uint8_t first = d.band[start];
            d.band[d.bandBytes++] = first;
            d.Add(previous, first);
        }
        d.previous = static_cast<uint16_t>(code);
    }
    d.Store();
    if (failure != 0)
        return Fail(failure);
    int whole = r->iBandBytes / r->wWidth;
    if (whole > lines)
        whole = lines;
    r->iBandTarget = static_cast<uint32_t>(whole * r->wWidth);
    return whole;
}

BRM_TIFF_EXPORT int funcExitLZW(DecompStruct* r) {
    if (r != nullptr)
        FreeBuffers(r);
    return 0;
}

BRM_TIFF_EXPORT int funcLZWDecomp(DecompStruct* r) {
    if (r == nullptr || r->pfnDisplay == nullptr)
        return Fail(12);
    if (funcSetupLZW(r) < 0) {
        funcExitLZW(r);
        r->iError = funcImageError();
        return -1;
    }
    if (r->wWinWidth == 0)
        r->wWinWidth = static_cast<uint16_t>(r->wWidth - r->wWinLeft);
    if (r->wWinHeight == 0)
        r->wWinHeight = static_cast<uint16_t>(r->wHeight - r->wWinTop);
    const int total = r->wWinHeight == r->wHeight ? r->wHeight : r->wWinTop + r->wWinHeight;
    r->wLine = 0;
    if (r->bInterlaced) {
        funcExitLZW(r);
        r->iError = 13;
        return -1;
    }
    auto failed = [r](int code) {
        funcExitLZW(r);
        if (code != 0)
            Fail(code);
        r->iError = funcImageError();
        return -1;
    };
    while (r->wLine < total) {
        const int want = total - r->wLine < 8 ? total - r->wLine : 8;
        const int got = funcReadLZW(r, want);
        if (got < 0)
            return failed(0);
        const int count = got > 0 ? funcSetImage(r, got) : 0;
        if (count > 0) {
            r->iDisplayResult =
                r->pfnDisplay(0, r->wOutLine, r->wWinWidth, r->wOutLine + count, r->pbBand, r->iDisplayUser);
            if (r->iDisplayResult != 0)
                return failed(14);
        }
        r->wLine = static_cast<uint16_t>(r->wLine + got);
        r->wLinesDone = static_cast<uint16_t>(r->wLinesDone + got);
        // A strip that ends early is never reported as complete.
        if (got < want)
            return failed(r->wBlockRemain == kInputEnd ? 4 : 9);
    }
    funcExitLZW(r);
    return 0;
}

BRM_TIFF_EXPORT int funcInitLZWDecomp(DecompStruct* r) { return r != nullptr && r->wBitsPerPixel == 8 ? 0 : 5; }
