// The LZW strip decoder of 8-bit grey TIFFs: codes most significant bit first, 9 to 12 bits with
// the early width change, strings kept as linked runs of at most 8 bytes.
#include "TiffReader.h"

#include "Frame.h"
#include "ImageFiles.h"

#include <cstdlib>
#include <cstring>

#define BRM_TIFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using brm::imagefiles::kStackOfRuns;
using brm::imagefiles::pwStackOfRuns;

constexpr int kClear = 256, kEnd = 257, kFirstFree = 258, kEntries = 4096;
constexpr uint32_t kInputSize = 16384, kRefill = 4096, kLowWater = 10;
constexpr uint16_t kNoCode = 0xFFFF;

// String table: 4097 entries of three 16-bit words (pool position of the entry's own bytes, their
// count, the entry whose string comes before them, 0 = none), then the decoder's own words. Own
// bytes live in the pool pbReaderBuffer, at most 8 an entry; the byte codes are their own strings.
constexpr size_t kTableBytes = 24614, kPoolBytes = 32808;
constexpr int kTableEntries = 4097;
constexpr unsigned kOwnMax = 8;

struct TableState {
    uint16_t previous; // the last code read; kNoCode right after a clear
    uint8_t first;     // the first byte of its string
};
static_assert(sizeof(TableState) <= kTableBytes - 6 * kTableEntries, "the state fits behind the entries");

// How a decoding stopped before its lines were complete (kept in the record's wBlockRemain).
enum Stop : uint16_t { kRunning = 0, kEndCode = 1, kInputEnd = 2 };

int Fail(int code) {
    brm::codec::SetImageError(code);
    return -1;
}

uint16_t* TableOf(DecompStruct* r) { return static_cast<uint16_t*>(r->pReaderTable); }
TableState* StateOf(DecompStruct* r) {
    return reinterpret_cast<TableState*>(static_cast<uint8_t*>(r->pReaderTable) + 6 * kTableEntries);
}

void ClearTable(DecompStruct* r) {
    r->wNextCode = kFirstFree;
    r->wCodeWidth = 9;
    r->wPoolPos = 0;
    StateOf(r)->previous = kNoCode;
}

// The decoder's state in locals while a band is decoded, stored back into the record after it:
// the record's fields would otherwise be reloaded after every byte written.
struct Decoder {
    DecompStruct* r;
    uint16_t* table;
    uint16_t* stack; // this thread's stack of runs
    uint8_t* pool;
    uint8_t* input;
    uint8_t* band;
    uint64_t bitPosition; // of the next code in pbInput
    uint64_t safeBits;
    uint32_t count, width, next, widen, poolPos;
    size_t bandBytes, bandLimit;
    uint16_t previous;
    uint8_t first; // of the string of `previous`

    explicit Decoder(DecompStruct* record)
        : r(record), table(TableOf(record)), stack(pwStackOfRuns), pool(record->pbReaderBuffer), input(record->pbInput),
          band(record->pbBand), bitPosition(uint64_t(record->wInputIndex) * 8 + record->wBitOffset),
          count(record->wInputCount), width(record->wCodeWidth), next(record->wNextCode), widen(WidenAt(width)),
          poolPos(record->wPoolPos), bandBytes(static_cast<size_t>(record->iBandBytes)),
          bandLimit(static_cast<size_t>(record->iBandSize) + 32), previous(StateOf(record)->previous),
          first(StateOf(record)->first) {
        safeBits = SafeBits();
    }

    void Store() const {
        r->wInputIndex = static_cast<uint16_t>(bitPosition / 8);
        r->wInputCount = static_cast<uint16_t>(count);
        r->wBitOffset = static_cast<uint16_t>(bitPosition % 8);
        r->wCodeWidth = static_cast<uint16_t>(width);
        r->wNextCode = static_cast<uint16_t>(next);
        r->wPoolPos = static_cast<uint16_t>(poolPos);
        r->iBandBytes = static_cast<int32_t>(bandBytes);
        StateOf(r)->previous = previous;
        StateOf(r)->first = first;
    }

    // The width grows one code early, as TIFF writers switch: at 511, 1023 and 2047 entries.
    static uint32_t WidenAt(uint32_t w) { return w < 12 ? (1u << w) - 1 : ~0u; }

    void Clear() {
        next = kFirstFree;
        width = 9;
        widen = WidenAt(width);
        previous = kNoCode;
        poolPos = 0;
        std::memset(table, 0, 6 * kTableEntries);
    }

    // Appends the string of `code` and gives its first byte; false when it would not fit or its
    // chain is deeper than the stack. Own bytes move as one 8-byte word: the pool and the band
    // have room behind their ends.
    bool Emit(unsigned code, uint8_t& head) {
        uint8_t* out = band + bandBytes;
        if (code < kClear) {
            if (bandBytes + 1 + 8 > bandLimit)
                return false;
            out[0] = static_cast<uint8_t>(code);
            head = out[0];
            bandBytes += 1;
            return true;
        }
        const uint16_t* e = table + 3 * code;
        if (e[2] == 0) {
            if (bandBytes + e[1] + 8 > bandLimit)
                return false;
            std::memcpy(out, pool + e[0], 8);
            head = out[0];
            bandBytes += e[1];
            return true;
        }
        int depth = 0;
        size_t total = 0;
        for (unsigned c = code; c != 0; c = table[3 * c + 2]) {
            if (depth == kStackOfRuns)
                return false;
            stack[depth++] = static_cast<uint16_t>(c);
            total += table[3 * c + 1];
        }
        if (bandBytes + total + 8 > bandLimit)
            return false;
        while (depth > 0) {
            const uint16_t* piece = table + 3 * stack[--depth];
            std::memcpy(out, pool + piece[0], 8);
            out += piece[1];
        }
        head = band[bandBytes];
        bandBytes += total;
        return true;
    }

    // The string of `previous` and `byte` as the next entry: up to 8 own bytes are copied
    // together, a longer string keeps only the byte and links to `previous`.
    void Add(uint8_t byte) {
        if (next >= kEntries || poolPos + kOwnMax + 1 > kPoolBytes)
            return;
        uint16_t* to = table + 3 * next;
        uint8_t* at = pool + poolPos;
        unsigned own = 1, link = 0;
        if (previous < kClear) {
            at[0] = static_cast<uint8_t>(previous);
        } else {
            const uint16_t* from = table + 3 * previous;
            own = from[1];
            link = from[2];
            if (own < kOwnMax)
                std::memcpy(at, pool + from[0], 8); // the pool has room behind its end

        }
        if (own < kOwnMax) {
            at[own] = byte;
            to[1] = static_cast<uint16_t>(own + 1);
            to[2] = static_cast<uint16_t>(link);
        } else {
            at[0] = byte;
            to[1] = 1;
            to[2] = previous;
        }
        to[0] = static_cast<uint16_t>(poolPos);
        poolPos += to[1];
        if (++next == widen)
            widen = WidenAt(++width);
    }

    // Below this bit position a whole code lies well inside the input: no refill and no end.
    uint64_t SafeBits() const { return count >= kLowWater ? uint64_t(count - kLowWater) * 8 : 0; }

    // The next code; -1 when the input has no whole code left. Each code is read with one 8-byte
    // load: pbInput has room behind the bytes it holds.
    int Next() {
        if (bitPosition >= safeBits) [[unlikely]] {
            uint32_t index = static_cast<uint32_t>(bitPosition / 8);
            if (count - index < kLowWater && count >= index) {
                const uint32_t left = count - index;
                std::memmove(input, input + index, left);
                const int got = funcReadInput(r, input + left, kRefill);
                count = left + (got > 0 ? static_cast<uint32_t>(got) : 0);
                bitPosition %= 8;
                safeBits = SafeBits();
            }
            if (bitPosition + width > uint64_t(count) * 8)
                return -1;
        }
        uint64_t word;
        std::memcpy(&word, input + bitPosition / 8, 8);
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
    r->wLzwBandTarget = 0;
    // The band counters are 16-bit: lines of at most 8191 pixels.
    if (r->wWinLeft + r->wWinWidth > r->wWidth || r->wWinTop + r->wWinHeight > r->wHeight || r->wWidth == 0 ||
        r->wWidth > 8191)
        return Fail(8);
    r->iBandSize = r->wWidth * 8 + 4128;
    r->wLineBytes = r->wWidth;
    r->wBandLinesMax = 8;
    r->pbInput = static_cast<uint8_t*>(std::calloc(16716, 1));
    r->pbBand = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(r->iBandSize) + 32, 1));
    r->pReaderTable = std::calloc(kTableBytes, 1);
    r->pbReaderBuffer = static_cast<uint8_t*>(std::calloc(kPoolBytes, 1));
    if (r->pbInput == nullptr || r->pbBand == nullptr || r->pReaderTable == nullptr || r->pbReaderBuffer == nullptr)
        return Fail(2);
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
    if (r == nullptr || r->pReaderTable == nullptr || r->pbReaderBuffer == nullptr || lines < 0)
        return Fail(12);
    // A band holds 8 lines.
    if (lines > 8)
        lines = 8;
    const int32_t asked = r->wLzwBandTarget;
    if (r->iBandBytes > asked) {
        std::memmove(r->pbBand, r->pbBand + asked, static_cast<size_t>(r->iBandBytes - asked));
        r->iBandBytes -= asked;
    } else {
        r->iBandBytes = 0;
    }
    const size_t request = size_t(lines) * r->wWidth;
    Decoder d(r);
    int failure = 0;
    uint16_t stop = r->wBlockRemain;
    while (d.bandBytes < request && stop == kRunning) {
        const int code = d.Next();
        if (code < 0) {
            stop = kInputEnd;
            break;
        }
        if (code == kEnd) {
            stop = kEndCode;
            break;
        }
        if (code == kClear) {
            d.Clear();
            continue;
        }
        // After a clear only a byte code may come; 256 and 257 are taken above.
        uint8_t head = 0;
        if (code < static_cast<int>(d.next)) {
            if (!d.Emit(static_cast<unsigned>(code), head)) {
                failure = 10;
                break;
            }
            if (d.previous != kNoCode)
                d.Add(head);
        } else if (code == static_cast<int>(d.next) && d.previous != kNoCode && d.next < kEntries) {
            // The code being defined: the previous string and its own first byte.
            head = d.first;
            d.Add(head);
            if (!d.Emit(static_cast<unsigned>(code), head)) {
                failure = 10;
                break;
            }
        } else {
            failure = 10;
            break;
        }
        d.first = head;
        d.previous = static_cast<uint16_t>(code);
    }
    r->wBlockRemain = stop;
    d.Store();
    r->wLzwBandTarget = static_cast<uint16_t>(request);
    if (failure != 0)
        return Fail(failure);
    int whole = r->iBandBytes / r->wWidth;
    if (whole > lines)
        whole = lines;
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
