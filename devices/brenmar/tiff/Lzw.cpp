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

// How a decoding stopped before its lines were complete (kept in the record's wBlockRemain).
enum Stop : uint16_t { kRunning = 0, kEndCode = 1, kInputEnd = 2 };

// A string: its own last bytes in one word (the first `length` bytes of `run`, little-endian, the
// rest 0), and in the other the entry whose string comes before them (0 = none, bits 0-15), the
// bytes of the whole string (16-31), `length` (1 to 8, 32-39) and the first byte (40-47).
struct alignas(16) Entry {
    uint64_t run;
    uint64_t shape;
};
constexpr uint64_t kOneMore = uint64_t{1} << 16 | uint64_t{1} << 32; // a byte more, in the whole and the run
inline unsigned LinkOf(uint64_t shape) { return static_cast<unsigned>(shape & 0xFFFF); }
inline unsigned TotalOf(uint64_t shape) { return static_cast<unsigned>(shape >> 16) & 0xFFFF; }
inline unsigned LengthOf(uint64_t shape) { return static_cast<unsigned>(shape >> 32) & 0xFF; }
inline uint8_t FirstOf(uint64_t shape) { return static_cast<uint8_t>(shape >> 40); }
constexpr uint64_t Shape(unsigned link, unsigned total, unsigned length, unsigned first) {
    return uint64_t{link} | uint64_t{total} << 16 | uint64_t{length} << 32 | uint64_t{first} << 40;
}

// Own bytes move as one 8-byte word: the band has room behind its end.
inline void PutRun(uint8_t* to, uint64_t run) { std::memcpy(to, &run, 8); }

struct Tables {
    Entry entries[kEntries + 1];
    const Entry* stack[kStackDepth];
};

int Fail(int code) {
    brm::codec::SetImageError(code);
    return -1;
}

Tables* TablesOf(DecompStruct* r) { return static_cast<Tables*>(r->pReaderTable); }

void ClearTable(DecompStruct* r) {
    r->wNextCode = kFirstFree;
    r->wCodeWidth = 9;
    r->wLzwBandTarget = kNoCode; // the previous code
}

// The decoder's state in locals while a band is decoded, stored back into the record after it:
// the record's fields would otherwise be reloaded after every byte written.
struct Decoder {
    DecompStruct* r;
    Entry* entries;
    const Entry** stack;
    uint8_t* input;
    uint8_t* band;
    uint64_t bitPosition; // of the next code in pbInput
    uint64_t safeBits;
    uint32_t count, width, next, widen;
    size_t bandBytes, bandLimit;
    uint16_t previous;
    Entry last; // the entry of `previous`

    explicit Decoder(DecompStruct* record)
        : r(record), entries(TablesOf(record)->entries), stack(TablesOf(record)->stack), input(record->pbInput),
          band(record->pbBand), bitPosition(uint64_t(record->wInputIndex) * 8 + record->wBitOffset),
          count(record->wInputCount), width(record->wCodeWidth), next(record->wNextCode), widen(WidenAt(width)),
          bandBytes(static_cast<size_t>(record->iBandBytes)), bandLimit(static_cast<size_t>(record->iBandSize) + 32),
          previous(record->wLzwBandTarget), last(entries[previous == kNoCode ? 0 : previous]) {
        safeBits = SafeBits();
    }

    void Store() const {
        r->wInputIndex = static_cast<uint16_t>(bitPosition / 8);
        r->wInputCount = static_cast<uint16_t>(count);
        r->wBitOffset = static_cast<uint16_t>(bitPosition % 8);
        r->wCodeWidth = static_cast<uint16_t>(width);
        r->wNextCode = static_cast<uint16_t>(next);
        r->iBandBytes = static_cast<int32_t>(bandBytes);
        r->wLzwBandTarget = previous;
    }

    // The width grows one code early, as TIFF writers switch: at 511, 1023 and 2047 entries.
    static uint32_t WidenAt(uint32_t w) { return w < 12 ? (1u << w) - 1 : ~0u; }

    void Clear() {
        next = kFirstFree;
        width = 9;
        widen = WidenAt(width);
        previous = kNoCode;
    }

    // Appends the string of `e`; false when it would not fit or its chain is too deep.
    bool Emit(const Entry& e) {
        const size_t total = TotalOf(e.shape);
        if (bandBytes + total + 8 > bandLimit)
            return false;
        uint8_t* out = band + bandBytes;
        bandBytes += total;
        if (LinkOf(e.shape) == 0) {
            PutRun(out, e.run);
            return true;
        }
        int depth = 0;
        for (const Entry* c = &e;; c = &entries[LinkOf(c->shape)]) {
            if (depth == kStackDepth)
                return false;
            stack[depth++] = c;
            if (LinkOf(c->shape) == 0)
                break;
        }
        for (int d = depth - 1; d >= 0; --d) {
            PutRun(out, stack[d]->run);
            out += LengthOf(stack[d]->shape);
        }
        return true;
    }

    // The string of `previous` and `byte` as the next entry.
    void Add(uint8_t byte) {
        if (next >= kEntries)
            return;
        const unsigned length = LengthOf(last.shape);
        Entry& added = entries[next];
        if (length < 8) {
            added.run = last.run | uint64_t{byte} << (8 * length);
            added.shape = last.shape + kOneMore;
        } else {
            added.run = byte;
            added.shape = Shape(previous, TotalOf(last.shape) + 1, 1, FirstOf(last.shape));
        }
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
    std::free(r->pbBand);
    std::free(r->pbInput);
    r->pReaderTable = nullptr;
    r->pbBand = r->pbInput = nullptr;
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
    if (r->pbInput == nullptr || r->pbBand == nullptr || r->pReaderTable == nullptr)
        return Fail(2);
    Tables* t = TablesOf(r);
    for (int i = 0; i < 256; ++i)
        t->entries[i] = Entry{static_cast<uint64_t>(i), Shape(0, 1, 1, static_cast<unsigned>(i))};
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
        Entry e;
        if (code < static_cast<int>(d.next)) {
            e = d.entries[code];
            if (!d.Emit(e)) {
                failure = 10;
                break;
            }
            if (d.previous != kNoCode)
                d.Add(FirstOf(e.shape));
        } else if (code == static_cast<int>(d.next) && d.previous != kNoCode) {
            // The code being defined: the previous string and its own first byte.
            d.Add(FirstOf(d.last.shape));
            e = d.entries[code];
            if (!d.Emit(e)) {
                failure = 10;
                break;
            }
        } else {
            failure = 10;
            break;
        }
        d.last = e;
        d.previous = static_cast<uint16_t>(code);
    }
    r->wBlockRemain = stop;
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
