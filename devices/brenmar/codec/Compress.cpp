// Bitonal strip compressor and its line coders.
#include "Bitonal.h"
#include "FaxTables.h"
#include "OwnerOnlyFile.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace {

using brm::fax::Code;

thread_local int tLastLineStatus = 0;

// Kept in front of pOut: what the record's layout has no room for.
struct OutputState {
    uint64_t blockEnd;     // memory output limit (address), 0 = unbounded
    int32_t bitsUsed;      // bits the previous kind-0 line took
    int32_t failed;        // a delivery failed for good
};
constexpr size_t kStateRoom = 64;
static_assert(sizeof(OutputState) <= kStateRoom);

OutputState* StateOf(CompressionRecord* r) { return reinterpret_cast<OutputState*>(r->pOut - kStateRoom); }

struct Writer {
    uint8_t* out;
    int32_t& bytes;
    int32_t& acc;
    int32_t& count;
};

inline void AddCode(Writer& w, uint32_t code, int length) {
    uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(w.acc)) << length) |
                 (code & (length >= 32 ? 0xFFFFFFFFu : ((1u << length) - 1)));
    int n = w.count + length;
    if (n >= 32) {
        n -= 32;
        const uint32_t word = static_cast<uint32_t>(v >> n);
        uint8_t* p = w.out + w.bytes;
        p[0] = static_cast<uint8_t>(word >> 24);
        p[1] = static_cast<uint8_t>(word >> 16);
        p[2] = static_cast<uint8_t>(word >> 8);
        p[3] = static_cast<uint8_t>(word);
        w.bytes += 4;
        v &= n == 0 ? 0 : ((uint64_t{1} << n) - 1);
    }
    w.acc = static_cast<int32_t>(static_cast<uint32_t>(v));
    w.count = n;
}

inline void AddRun(Writer& w, const Code* table, int run) {
    while (run > 63) {
        if (run >= 2560) {
            AddCode(w, table[103].bits, table[103].length);
            run -= 2560;
        } else {
            const int m = run / 64;
            AddCode(w, table[63 + m].bits, table[63 + m].length);
            run -= m * 64;
        }
    }
    AddCode(w, table[run].bits, table[run].length);
}
inline void AddWhite(Writer& w, int run) { AddRun(w, brm::fax::kWhite, run); }
inline void AddBlack(Writer& w, int run) { AddRun(w, brm::fax::kBlack, run); }

int Group3Compress(const int32_t* runs, int width, Writer& w) {
    int pos = 0;
    for (int i = 0; pos < width || i == 0; i += 2) {
        const int a = runs[i] < width ? runs[i] : width;
        const int b = runs[i + 1] < width ? runs[i + 1] : width;
        AddWhite(w, a - pos);
        if (a >= width)
            break;
        AddBlack(w, b - a);
        pos = b;
    }
    return width;
}

inline void FindB1(const int32_t* ref, int& bi, int a0, int width) {
    while (ref[bi] <= a0 && ref[bi] < width)
        bi += 2;
}

void Group4Compress(const int32_t* ref, const int32_t* cur, int width, Writer& w) {
    int a0 = -1, colour = 0, ai = 0, bi = 0;
    for (;;) {
        const int a1 = cur[ai];
        FindB1(ref, bi, a0, width);
        const int b1 = ref[bi], b2 = ref[bi + 1];
        if (b2 < a1) {
            AddCode(w, 1, 4);
            a0 = b2;
            bi += 2;
            continue;
        }
        const int d = a1 - b1;
        if (d >= -3 && d <= 3) {
            AddCode(w, brm::fax::kVertical[d + 3].bits, brm::fax::kVertical[d + 3].length);
            a0 = a1;
            colour ^= 1;
            ai += 1;
            bi += d < 0 ? -1 : 1;
            if (a0 >= width)
                return;
            continue;
        }
        const int a2 = cur[ai + 1];
        const int start = a0 < 0 ? 0 : a0;
        AddCode(w, 1, 3);
        if (colour == 0) {
            AddWhite(w, a1 - start);
            AddBlack(w, a2 - a1);
        } else {
            AddBlack(w, a1 - start);
            AddWhite(w, a2 - a1);
        }
        a0 = a2;
        ai += 2;
        if (a0 >= width)
            return;
    }
}

// Every pair of runs as 001, the white run and the black run, until a black run ends at the width.
void Group4CompressHor(const int32_t* cur, int width, Writer& w) {
    int a0 = 0;
    for (int ai = 0;; ai += 2) {
        const int a1 = cur[ai] < width ? cur[ai] : width;
        const int a2 = cur[ai + 1] < width ? cur[ai + 1] : width;
        AddCode(w, 1, 3);
        AddWhite(w, a1 - a0);
        AddBlack(w, a2 - a1);
        if (a2 >= width)
            return;
        a0 = a2;
    }
}

// Two-dimensional coding that codes short, busy stretches in the uncompressed mode.
void Group4CompressEx7(const int32_t* ref, const int32_t* cur, int width, Writer& w) {
    int a0 = -1, colour = 0, ai = 0, bi = 0;
    for (;;) {
        const int a1 = cur[ai];
        FindB1(ref, bi, a0, width);
        const int b1 = ref[bi], b2 = ref[bi + 1];
        const int start = a0 < 0 ? 0 : a0;
        if (b2 < a1 && b2 - start >= 6) {
            AddCode(w, 1, 4);
            a0 = b2;
            bi += 2;
            continue;
        }
        const int d = a1 - b1;
        if (d >= -1 && d <= 1) {
            AddCode(w, brm::fax::kVertical[d + 3].bits, brm::fax::kVertical[d + 3].length);
            a0 = a1;
            colour ^= 1;
            ai += 1;
            bi += d < 0 ? -1 : 1;
            if (a0 >= width)
                return;
            continue;
        }
        const int a2 = cur[ai + 1];
        if (a2 - start <= 8) {
            const int entryColour = colour;
            AddCode(w, 0xF, 10);
            int pos = start;
            while (pos < width && cur[ai] - pos < 28) {
                int run = cur[ai] - pos;
                if (colour == 0) {
                    for (; run >= 5; run -= 5)
                        AddCode(w, 1, 6);
                    if (run > 0)
                        AddCode(w, 0, run);
                } else {
                    for (; run > 0; run -= 16)
                        AddCode(w, 0xFFFF, run < 16 ? run : 16);
                }
                pos = cur[ai];
                ai += 1;
                colour ^= 1;
            }
            AddCode(w, static_cast<uint32_t>(2 + colour), 8);
            a0 = pos;
            if (a0 >= width)
                return;
            if (colour != entryColour)
                bi -= 1;
            continue;
        }
        AddCode(w, 1, 3);
        if (colour == 0) {
            AddWhite(w, a1 - start);
            AddBlack(w, a2 - a1);
        } else {
            AddBlack(w, a1 - start);
            AddWhite(w, a2 - a1);
        }
        a0 = a2;
        ai += 2;
        if (a0 >= width)
            return;
    }
}

void GroupEol(int type, Writer& w) {
    if (type == 0)
        AddCode(w, 1, 12);
    else if (type == 1)
        AddCode(w, 2, 13);
    else if (type == 2)
        AddCode(w, 3, 13);
}

void GroupEnd(unsigned kind, Writer& w) {
    int count = 0, type = 0;
    if (kind == 0 || kind == 5)
        count = 6;
    else if (kind == 1 || kind == 6)
        count = 2;
    else if (kind == 2 || kind == 4)
        count = 6, type = 2;
    for (int i = 0; i < count; ++i)
        GroupEol(type, w);
    if (w.count > 0) {
        const int pending = w.count;
        AddCode(w, 0, 32 - pending);
        w.bytes -= pending <= 8 ? 3 : pending <= 16 ? 2 : pending <= 24 ? 1 : 0;
    }
}

int PcxOutLine(const uint8_t* line, int count, uint8_t* out) {
    int n = 0;
    for (int i = 0; i < count;) {
        const uint8_t b = static_cast<uint8_t>(~line[i]);
        int run = 1;
        while (i + run < count && static_cast<uint8_t>(~line[i + run]) == b)
            ++run;
        i += run;
        if (run == 1 && b < 0xC0) {
            out[n++] = b;
            continue;
        }
        while (run > 63) {
            out[n++] = 0xFF;
            out[n++] = b;
            run -= 63;
        }
        if (run > 0) {
            out[n++] = static_cast<uint8_t>(0xC0 + run);
            out[n++] = b;
        }
    }
    return n;
}

// Leading zero count of each byte value, and the mask of the bits from position p on.
struct ParseTables {
    uint8_t leading[256];
    uint8_t from[9];
    ParseTables() {
        for (int v = 0; v < 256; ++v) {
            int z = 0;
            while (z < 8 && !(v & (0x80 >> z)))
                ++z;
            leading[v] = static_cast<uint8_t>(z);
        }
        for (int p = 0; p < 9; ++p)
            from[p] = static_cast<uint8_t>(p >= 8 ? 0 : 0xFF >> p);
    }
};
const ParseTables kParse;

bool KindAccepted(uint32_t kind) { return kind <= 9 && kind != 3 && kind != 8; }

size_t OutSize(uint32_t width) { return static_cast<size_t>(width / 8192) * 4096 + 8224; }

int32_t* NewRunList(uint32_t width) {
    auto* raw = static_cast<int32_t*>(std::malloc((static_cast<size_t>(width) + 20) * sizeof(int32_t)));
    if (raw == nullptr)
        return nullptr;
    raw[0] = raw[1] = 0;
    int32_t* list = raw + 2;
    for (int i = 0; i < 6; ++i)
        list[i] = static_cast<int32_t>(width);
    return list;
}

void FreeRunList(int32_t* list) {
    if (list != nullptr)
        std::free(list - 2);
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Sends `length` bytes of pOut on; false when they could not go.
bool Deliver(CompressionRecord* r, uint8_t* data, size_t length) {
    OutputState* state = StateOf(r);
    if (state->failed)
        return false;
    if (r->uiReverseBits)
        XchgBytes(data, static_cast<int>(length));
    if (r->iFile == -1) {
        if (state->blockEnd != 0 && (r->lOutput > state->blockEnd || state->blockEnd - r->lOutput < length)) {
            state->failed = 1;
            return false;
        }
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(r->lOutput)), data, length);
        r->lOutput += length;
    } else if (!WriteAll(r->iFile, data, length)) {
        state->failed = 1;
        return false;
    }
    r->lTotalBytes += length;
    return true;
}

void CloseOutput(CompressionRecord* r) {
    if (r->iFile >= 0)
        ::close(r->iFile);
    r->iFile = -1;
}

int StartAfterOpen(CompressionRecord* r, uint64_t blockEnd) {
    r->pOut = nullptr;
    r->pAltOut = nullptr;
    r->piRuns = r->piRefRuns = nullptr;
    const uint32_t kind = r->uiCompression;
    if (!KindAccepted(kind)) {
        CloseOutput(r);
        return 1;
    }
    r->piRuns = NewRunList(r->uiWidth);
    if (r->piRuns == nullptr) {
        CloseOutput(r);
        return 3;
    }
    if (kind == 0 || kind == 5 || kind == 7) {
        r->piRefRuns = r->piRuns;
    } else {
        if (kind == 2) {
            if (r->iK < 1)
                r->iK = 4;
            r->iKLine = 0;
        }
        r->piRefRuns = NewRunList(r->uiWidth);
        if (r->piRefRuns == nullptr) {
            CompressRelease(r);
            CloseOutput(r);
            return 3;
        }
    }
    // Room past the formula: one line of any coding fits whatever its width.
    const size_t size = OutSize(r->uiWidth) + static_cast<size_t>(r->uiWidth) * 2 + kStateRoom;
    auto* out = static_cast<uint8_t*>(std::malloc(size + kStateRoom));
    if (out != nullptr)
        r->pOut = out + kStateRoom;
    if (out != nullptr && kind == 6) {
        r->pAltOut = static_cast<uint8_t*>(std::malloc(size));
        if (r->pAltOut == nullptr) {
            std::free(out);
            r->pOut = nullptr;
            out = nullptr;
        }
    }
    if (out == nullptr) {
        CompressRelease(r);
        CloseOutput(r);
        return 4;
    }
    *StateOf(r) = OutputState{blockEnd, 0, 0};
    r->iOutBytes = r->iBitAcc = r->iBitCount = 0;
    r->uiLines = 0;
    r->lTotalBytes = 0;
    if (r->iMinLineBits < 0)
        r->iMinLineBits = 0;
    if (r->iMinLineBits > 1024)
        r->iMinLineBits = 1024;
    return 0;
}

int Start(CompressionRecord* r, uint64_t blockEnd) {
    if (r == nullptr)
        return 1;
    if (std::strcmp(r->szOutput, "MEMORYDIRECT") == 0) {
        r->iFile = -1;
    } else {
        if (!KindAccepted(r->uiCompression))
            return 1;
        r->iFile = OpenCompressionFile(r->szOutput, static_cast<int64_t>(r->lOutput));
        if (r->iFile < 0)
            return 1;
    }
    return StartAfterOpen(r, blockEnd);
}

} // namespace

BRM_CODEC_EXPORT int CompressionStart(CompressionRecord* record) { return Start(record, 0); }

int brm::CompressionStartSized(CompressionRecord* record, uint64_t blockEnd) { return Start(record, blockEnd); }

BRM_CODEC_EXPORT int CompressionReStart(CompressionRecord* record) {
    if (record == nullptr)
        return 1;
    if (record->iFile != -1 && ::lseek(record->iFile, static_cast<off_t>(record->lOutput), SEEK_SET) < 0)
        return 1;
    return StartAfterOpen(record, 0);
}

BRM_CODEC_EXPORT void CompressLine(CompressionRecord* r, const uint8_t* line) {
    if (r == nullptr || r->pOut == nullptr || line == nullptr)
        return;
    std::swap(r->piRuns, r->piRefRuns);
    const uint32_t kind = r->uiCompression;
    const int width = static_cast<int>(r->uiWidth);
    int32_t* runs = r->piRuns;
    // Kind 7 keeps its lines raw: its status is that of the untouched (all-white) run list.
    if (kind != 7)
        RawParse(line, runs, width);
    tLastLineStatus = runs[0] == width ? 1 : (runs[0] == 0 && runs[1] == width) ? 2 : 0;
    if (kind > 7)
        return;
    Writer w{r->pOut, r->iOutBytes, r->iBitAcc, r->iBitCount};
    OutputState* state = StateOf(r);
    switch (kind) {
    case 0: {
        if (r->uiLines != 0) {
            while (state->bitsUsed < r->iMinLineBits) {
                AddCode(w, 0, 16);
                state->bitsUsed += 16;
            }
        }
        GroupEol(0, w);
        const int before = w.bytes * 8 + w.count;
        Group3Compress(runs, width, w);
        state->bitsUsed = w.bytes * 8 + w.count - before + 12;
        break;
    }
    case 1:
        Group4Compress(r->piRefRuns, runs, width, w);
        break;
    case 2:
        if (r->iKLine == 0) {
            GroupEol(2, w);
            Group3Compress(runs, width, w);
        } else {
            GroupEol(1, w);
            Group4Compress(r->piRefRuns, runs, width, w);
        }
        if (++r->iKLine >= r->iK)
            r->iKLine = 0;
        break;
    case 4:
        if (r->uiLines == 0) {
            GroupEol(2, w);
            Group3Compress(runs, width, w);
        } else {
            if (r->uiLines == 1)
                GroupEol(1, w);
            Group4Compress(r->piRefRuns, runs, width, w);
        }
        break;
    case 5:
        Group3Compress(runs, width, w);
        if (w.count % 8 != 0)
            AddCode(w, 0, 8 - w.count % 8);
        break;
    case 6: {
        const int32_t bytes = r->iOutBytes, acc = r->iBitAcc, count = r->iBitCount;
        Group4Compress(r->piRefRuns, runs, width, w);
        if (static_cast<int64_t>(r->iOutBytes - bytes) * 32 > width || r->uiLines == 1) {
            int32_t altBytes = 0, altAcc = acc, altCount = count;
            Writer alt{r->pAltOut, altBytes, altAcc, altCount};
            Group4CompressEx7(r->piRefRuns, runs, width, alt);
            if (bytes + altBytes < r->iOutBytes) {
                std::memcpy(r->pOut + bytes, r->pAltOut, static_cast<size_t>(altBytes));
                r->iOutBytes = bytes + altBytes;
                r->iBitAcc = altAcc;
                r->iBitCount = altCount;
            }
        }
        break;
    }
    case 7:
        r->iOutBytes += PcxOutLine(line, width / 8, r->pOut + r->iOutBytes);
        break;
    default:
        break;
    }
    r->uiLines++;
    while (r->iOutBytes >= 4096) {
        if (!Deliver(r, r->pOut, 4096)) {
            r->iOutBytes = 0; // the output failed for good: nothing more can go
            break;
        }
        std::memmove(r->pOut, r->pOut + 4096, static_cast<size_t>(r->iOutBytes - 4096));
        r->iOutBytes -= 4096;
    }
}

BRM_CODEC_EXPORT long CompressEnd(CompressionRecord* r) {
    if (r == nullptr || r->pOut == nullptr)
        return -1;
    Writer w{r->pOut, r->iOutBytes, r->iBitAcc, r->iBitCount};
    GroupEnd(r->uiCompression, w);
    const bool ok = !StateOf(r)->failed && (r->iOutBytes == 0 || Deliver(r, r->pOut, static_cast<size_t>(r->iOutBytes)));
    r->iOutBytes = 0;
    CompressRelease(r);
    if (!ok)
        return -1;
    return r->lTotalBytes > 0 && r->lTotalBytes < LONG_MAX ? static_cast<long>(r->lTotalBytes) : 1;
}

BRM_CODEC_EXPORT CompressionRecord* CompressRelease(CompressionRecord* r) {
    if (r == nullptr)
        return r;
    if (r->pOut != nullptr)
        std::free(r->pOut - kStateRoom);
    std::free(r->pAltOut);
    if (r->piRefRuns != r->piRuns)
        FreeRunList(r->piRefRuns);
    FreeRunList(r->piRuns);
    r->pOut = r->pAltOut = nullptr;
    r->piRuns = r->piRefRuns = nullptr;
    return r;
}

BRM_CODEC_EXPORT int GetCompressLineStatus() { return tLastLineStatus; }
int brm::LastLineStatusOfThisThread() { return tLastLineStatus; }

void brm::QV_Group4CompressHor(const int32_t*, const int32_t* runs, int width, uint8_t* out, int32_t& bytes,
                               int32_t& acc, int32_t& count) {
    Writer w{out, bytes, acc, count};
    Group4CompressHor(runs, width, w);
}

void brm::GroupEnd(unsigned kind, uint8_t* out, int32_t& bytes, int32_t& acc, int32_t& count) {
    Writer w{out, bytes, acc, count};
    ::GroupEnd(kind, w);
}

BRM_CODEC_EXPORT int OpenCompressionFile(const char* name, int64_t offset) {
    if (name == nullptr || std::strlen(name) >= 256)
        return -1;
    const int fd = brm::CreateOwnerOnlyFile(name, brm::OwnerOnlyMode::Truncate);
    if (fd < 0)
        return -1;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

BRM_CODEC_EXPORT int WriteCompressionFile(int fd, const void* data, int length) {
    if (length < 0)
        return -1;
    return static_cast<int>(::write(fd, data, static_cast<size_t>(length)));
}

BRM_CODEC_EXPORT int CloseCompressionFile(int fd) { return fd == -1 ? 0 : ::close(fd); }

BRM_CODEC_EXPORT long SeekCompressionFile(int fd, int64_t offset) {
    return static_cast<long>(::lseek(fd, static_cast<off_t>(offset), SEEK_SET));
}

BRM_CODEC_EXPORT void RawParse(const uint8_t* line, int32_t* runs, int width) {
    const int bytes = (width + 7) / 8;
    uint8_t mask = 0;
    int n = 0;
    int i = 0;
    // Eight bytes at a time, the first byte's high bit first; runs of one colour pass in one test.
    for (; i + 8 <= bytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, line + i, 8);
        if constexpr (std::endian::native == std::endian::little)
            v = __builtin_bswap64(v);
        v ^= mask ? ~uint64_t{0} : 0;
        while (v != 0) {
            const int p = __builtin_clzll(v);
            const int at = i * 8 + p;
            if (at >= width)
                break;
            runs[n++] = at;
            mask = static_cast<uint8_t>(~mask);
            v = ~v & (~uint64_t{0} >> p);
        }
    }
    for (; i < bytes; ++i) {
        uint8_t v = line[i] ^ mask;
        while (v != 0) {
            const int p = kParse.leading[v];
            const int at = i * 8 + p;
            if (at >= width)
                break;
            runs[n++] = at;
            mask = static_cast<uint8_t>(~mask);
            v = static_cast<uint8_t>(~v & kParse.from[p]);
        }
    }
    for (int i = 0; i < 6; ++i)
        runs[n + i] = width;
}

BRM_CODEC_EXPORT int XchgBytes(uint8_t* buffer, int length) {
    for (int i = 0; i < length; ++i)
        buffer[i] = brm::fax::kBitOrder[buffer[i]];
    return 0;
}

BRM_CODEC_EXPORT int InvertBytes(uint8_t* buffer, int length) {
    for (int i = 0; i < length; ++i)
        buffer[i] = static_cast<uint8_t>(~buffer[i]);
    return 0;
}

BRM_CODEC_EXPORT int strcpyn(char* destination, const char* source, int n) {
    const int length = static_cast<int>(std::strlen(source));
    const int copy = length < n ? length : (n > 0 ? n : 0);
    std::memcpy(destination, source, static_cast<size_t>(copy));
    destination[copy] = '\0';
    return length;
}
