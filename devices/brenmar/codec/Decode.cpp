// Bitonal line decoders: one coded line into a run list.
#include "Bitonal.h"
#include "FaxTables.h"

#include <bit>
#include <cstring>

namespace {

using brm::fax::DecodeEntry;

constexpr int kOk = 0, kPageEnd = 2, kInvalid = 3;
// Past any accepted width (at most 128000), so a run with an invalid code always fails its line.
constexpr int kFarPosition = 1 << 30;

struct Reader {
    const uint8_t* input;
    uint32_t limit;
    uint32_t pos;
    uint64_t acc; // pending bits in the low `count` bits
    int count;

    // Past the data the input reads as guard pairs 0x00 0x01, which end the page.
    uint8_t Byte() {
        const uint32_t at = pos++;
        if (at < limit)
            return input[at];
        return (at - limit) & 1 ? 0x01 : 0x00;
    }
    uint32_t Peek(int n) {
        if (count < n) {
            // Reading ahead is safe within the bound; on an unbounded buffer only what is needed.
            const int target = limit != UINT32_MAX ? 56 : n - 1;
            if (limit != UINT32_MAX && pos < limit && limit - pos >= 8) {
                // The same bytes as the loop below, in one load.
                uint64_t word;
                std::memcpy(&word, input + pos, 8);
                if constexpr (std::endian::native == std::endian::little)
                    word = __builtin_bswap64(word);
                const int take = (64 - count) / 8;
                acc = take == 8 ? word : (acc << (8 * take)) | (word >> (64 - 8 * take));
                pos += static_cast<uint32_t>(take);
                count += 8 * take;
            }
            while (count <= target) {
                acc = (acc << 8) | Byte();
                count += 8;
            }
        }
        return static_cast<uint32_t>(acc >> (count - n)) & ((1u << n) - 1);
    }
    void Skip(int n) {
        if (count < n)
            Peek(n);
        count -= n;
    }
    uint32_t Bit() {
        const uint32_t b = Peek(1);
        Skip(1);
        return b;
    }
    void DropToByte() { count -= count % 8; }
    // Whole bytes read ahead go back to the input, so the state fits the record's fields.
    void GiveBack() {
        const int back = count / 8;
        pos -= static_cast<uint32_t>(back);
        acc = back >= 8 ? 0 : acc >> (8 * back); // the newest bits lie lowest
        count %= 8;
        acc &= (uint64_t{1} << count) - 1;
    }
};

// The run list being built; zero-length runs are merged away so 2-D decoding sees true changes.
struct Output {
    int32_t* runs;
    int n;
    int max;
    bool Store(int position) {
        if (n > 0 && runs[n - 1] == position) {
            --n;
            return true;
        }
        if (n >= max)
            return false;
        runs[n++] = position;
        return true;
    }
    void Close(int width) {
        for (int i = 0; i < 6; ++i)
            runs[n + i] = width;
    }
};

int MaxEntries(int width) { return width + 2; }

// One run: make-up codes, then a terminating code. Invalid codes put the position far away.
int AddRun(Reader& r, const DecodeEntry* table, int position) {
    for (;;) {
        const DecodeEntry& e = table[r.Peek(brm::fax::kDecodeBits)];
        if (e.length == 0) {
            r.Skip(brm::fax::kDecodeBits);
            return kFarPosition;
        }
        r.Skip(e.length);
        position += e.run;
        if (position > kFarPosition)
            return kFarPosition;
        if (!e.makeUp)
            return position;
    }
}

int Group3(Reader& r, Output& out, int width) {
    int position = 0, colour = 0;
    bool makeUp = false;
    while (position < width || makeUp) {
        const DecodeEntry* table = colour == 0 ? brm::fax::kWhiteDecoding : brm::fax::kBlackDecoding;
        const DecodeEntry& e = table[r.Peek(brm::fax::kDecodeBits)];
        if (e.length == 0) {
            r.Skip(brm::fax::kDecodeBits);
            return kInvalid;
        }
        r.Skip(e.length);
        position += e.run;
        makeUp = e.makeUp != 0;
        if (position > width)
            return kInvalid;
        if (!makeUp) {
            if (!out.Store(position))
                return kInvalid;
            colour ^= 1;
        }
    }
    if (position != width)
        return kInvalid;
    out.Close(width);
    return kOk;
}

enum Mode : uint8_t { kV, kH, kP, kExtension, kZero };
struct ModeEntry {
    Mode mode;
    int8_t delta;
    uint8_t length;
};

// The two-dimensional mode codes by their next 7 bits.
struct ModeTable {
    ModeEntry e[128];
    ModeTable() {
        for (unsigned bits = 0; bits < 128; ++bits) {
            ModeEntry m{kZero, 0, 0};
            if (bits & 0x40)
                m = {kV, 0, 1};
            else if ((bits >> 4) == 3)
                m = {kV, 1, 3};
            else if ((bits >> 4) == 2)
                m = {kV, -1, 3};
            else if ((bits >> 4) == 1)
                m = {kH, 0, 3};
            else if ((bits >> 3) == 1)
                m = {kP, 0, 4};
            else if ((bits >> 1) == 3)
                m = {kV, 2, 6};
            else if ((bits >> 1) == 2)
                m = {kV, -2, 6};
            else if (bits == 3)
                m = {kV, 3, 7};
            else if (bits == 2)
                m = {kV, -3, 7};
            else if (bits == 1)
                m = {kExtension, 0, 0};
            e[bits] = m;
        }
    }
};
const ModeTable kModes;

inline void FindB1(const int32_t* ref, int& bi, int a0, int width) {
    while (ref[bi] <= a0 && ref[bi] < width)
        bi += 2;
}

// T.6 line; `uncompressed` accepts the uncompressed-mode extension.
int Group4(Reader& r, const int32_t* ref, Output& out, int width, bool uncompressed) {
    int a0 = -1, colour = 0, bi = 0;
    while (a0 < width) {
        FindB1(ref, bi, a0, width);
        const int b1 = ref[bi], b2 = ref[bi + 1];
        const int start = a0 < 0 ? 0 : a0;
        const ModeEntry& mode = kModes.e[r.Peek(7)];
        int d = mode.delta;
        if (mode.mode == kV) {
            r.Skip(mode.length);
        } else if (mode.mode == kH) {
            r.Skip(3);
            const DecodeEntry* first = colour == 0 ? brm::fax::kWhiteDecoding : brm::fax::kBlackDecoding;
            const DecodeEntry* second = colour == 0 ? brm::fax::kBlackDecoding : brm::fax::kWhiteDecoding;
            const int a1 = AddRun(r, first, start);
            if (a1 > width)
                return kInvalid;
            const int a2 = AddRun(r, second, a1);
            if (a2 > width)
                return kInvalid;
            if (!out.Store(a1) || !out.Store(a2))
                return kInvalid;
            a0 = a2;
            continue;
        } else if (mode.mode == kP) {
            r.Skip(4);
            if (b2 >= width && b1 >= width)
                return kInvalid;
            a0 = b2;
            bi += 2;
            continue;
        } else if (mode.mode == kExtension) {
            if (!uncompressed || r.Peek(10) != 0xF)
                return kInvalid;
            r.Skip(10);
            const int entryColour = colour;
            int position = start;
            auto emit = [&](int c, int k) {
                if (k <= 0)
                    return true;
                if (colour != c) {
                    if (!out.Store(position))
                        return false;
                    colour = c;
                }
                position += k;
                return position <= width;
            };
            for (;;) {
                int zeros = 0;
                while (zeros < 11 && r.Peek(1) == 0) {
                    r.Skip(1);
                    ++zeros;
                }
                if (zeros >= 11)
                    return kInvalid;
                r.Skip(1);
                if (zeros < 5) {
                    if (!emit(0, zeros) || !emit(1, 1))
                        return kInvalid;
                } else if (zeros == 5) {
                    if (!emit(0, 5))
                        return kInvalid;
                } else {
                    if (!emit(0, zeros - 6))
                        return kInvalid;
                    const int next = static_cast<int>(r.Bit());
                    if (next != colour) {
                        if (!out.Store(position))
                            return kInvalid;
                        colour = next;
                    }
                    break;
                }
            }
            if (position == start && colour == entryColour && a0 >= 0)
                return kInvalid; // an empty stretch would not move on
            a0 = position;
            if (((colour ^ entryColour) & 1) != 0)
                bi -= 1;
            if (bi < -2)
                bi = -2;
            continue;
        } else {
            // Eight zero bits where a line starts end the page.
            if (a0 < 0 && r.Peek(8) == 0)
                return kPageEnd;
            return kInvalid;
        }
        const int a1 = b1 + d;
        if (a1 < start || a1 > width || (a0 >= 0 && a1 <= a0))
            return kInvalid;
        if (!out.Store(a1))
            return kInvalid;
        a0 = a1;
        colour ^= 1;
        bi += d < 0 ? -1 : 1;
    }
    if (a0 != width)
        return kInvalid;
    out.Close(width);
    return kOk;
}

// Skips to just after the next EOL: a 1 bit after at least 11 zero bits.
void ErrorEol(Reader& r) {
    int zeros = 0;
    for (;;) {
        const uint32_t b = r.Bit();
        if (b == 0) {
            ++zeros;
        } else if (zeros >= 11) {
            return;
        } else {
            zeros = 0;
        }
    }
}

// 12 zero bits seen: the rest of the fill and the 1 bit that ends the EOL.
void Fill(Reader& r) {
    r.Skip(12);
    while (r.Bit() == 0) {
    }
}

// Consumes the EOLs in front of a line: 2 for an RTC; type 1 answers the tag bit.
int GetEol(int type, Reader& r) {
    int eols = 0;
    int tag = 0;
    for (;;) {
        const uint32_t bits = r.Peek(12);
        if (bits == 1) {
            r.Skip(12);
        } else if (bits == 0) {
            Fill(r);
        } else if (eols == 1) {
            return type == 1 ? tag : 0;
        } else {
            ErrorEol(r);
            eols = 0;
        }
        ++eols;
        if (type == 1)
            tag = static_cast<int>(r.Bit());
        if (eols == 6)
            return kPageEnd;
    }
}

int PackBits(Reader& r, uint8_t* out, int bytes) {
    int n = 0;
    while (n < bytes) {
        const uint8_t control = r.Byte();
        if (control < 128) {
            for (int i = 0; i <= control; ++i) {
                const uint8_t b = r.Byte();
                if (n < bytes)
                    out[n] = b;
                ++n;
            }
        } else if (control > 128) {
            const uint8_t b = r.Byte();
            for (int i = 0; i < 257 - control; ++i, ++n)
                if (n < bytes)
                    out[n] = b;
        }
    }
    return n;
}

void Pcx(Reader& r, uint8_t* out, int bytes) {
    int n = 0;
    while (n < bytes) {
        const uint8_t b = r.Byte();
        if (b < 0xC0) {
            out[n++] = static_cast<uint8_t>(~b);
            continue;
        }
        const uint8_t v = static_cast<uint8_t>(~r.Byte());
        for (int i = 0; i < b - 0xC0 && n < bytes; ++i)
            out[n++] = v;
    }
}

} // namespace

int brm::DecodeLine(int kind, int32_t* reference, int32_t* runs, int width, int line, const uint8_t* input,
                    uint32_t limit, uint32_t* position, int32_t* accumulator, int32_t* bitCount) {
    Reader r{input, limit, *position, static_cast<uint32_t>(*accumulator), *bitCount};
    // An unbounded buffer (the caller's guard pairs end it) is read a byte at a time.
    if (r.count < 0 || r.count > 32)
        r.count = 0;
    r.acc &= (uint64_t{1} << r.count) - 1;
    Output out{runs, 0, MaxEntries(width)};
    int result = kInvalid;
    switch (kind & 0xFF) {
    case 0:
        for (;;) {
            if (GetEol(0, r) == kPageEnd) {
                result = kPageEnd;
                break;
            }
            out.n = 0;
            result = Group3(r, out, width);
            if (result == kOk)
                break;
        }
        break;
    case 1:
        result = Group4(r, reference, out, width, true);
        break;
    case 11:
        result = Group4(r, reference, out, width, false);
        break;
    case 2:
        for (bool resync = false;;) {
            const int tag = GetEol(1, r);
            if (tag == kPageEnd) {
                result = kPageEnd;
                break;
            }
            if (resync && tag != 1)
                continue;
            out.n = 0;
            result = tag == 1 ? Group3(r, out, width) : Group4(r, reference, out, width, true);
            if (result == kOk)
                break;
            resync = true;
        }
        break;
    case 4:
        if (line <= 1) {
            const int tag = GetEol(1, r);
            if (tag == kPageEnd) {
                result = kPageEnd;
                break;
            }
            if (line == 0 && tag == 1) {
                result = Group3(r, out, width);
                break;
            }
        }
        result = Group4(r, reference, out, width, true);
        break;
    case 5:
        // A byte-aligned line cannot start with 11 zero bits: that is the page's end.
        if (r.Peek(11) == 0) {
            result = kPageEnd;
            break;
        }
        result = Group3(r, out, width);
        r.DropToByte();
        break;
    case 3: {
        const uint32_t bytes = static_cast<uint32_t>(width + 7) / 8;
        if (r.pos >= limit || limit - r.pos < bytes) {
            result = kPageEnd;
            break;
        }
        RawParse(input + r.pos, runs, width);
        r.pos += bytes;
        r.acc = 0;
        r.count = 0;
        result = kOk;
        break;
    }
    case 7:
    case 10: {
        auto* scratch = reinterpret_cast<uint8_t*>(reference);
        const int bytes = (width + 7) / 8;
        // PCX lines hold their whole bytes only, as the coder writes them: a partial byte stays white.
        const int coded = (kind & 0xFF) == 7 ? width / 8 : bytes;
        r.GiveBack();
        r.acc = 0;
        r.count = 0;
        // A bounded buffer ends with the data: a line that starts there or runs past it ends the page.
        if (coded > 0 && r.pos >= limit) {
            result = kPageEnd;
            break;
        }
        if ((kind & 0xFF) == 7) {
            Pcx(r, scratch, coded);
            if (width > 0 && coded < bytes)
                scratch[bytes - 1] = 0;
        } else {
            PackBits(r, scratch, bytes);
        }
        if (r.pos > limit) {
            result = kPageEnd;
            break;
        }
        RawParse(scratch, runs, width);
        result = kOk;
        break;
    }
    default:
        result = kInvalid;
        break;
    }
    r.GiveBack();
    *position = r.pos;
    *accumulator = static_cast<int32_t>(r.acc);
    *bitCount = r.count;
    return result;
}

BRM_CODEC_EXPORT int DecompLine(int kind, int32_t* reference, int32_t* runs, int width, int line,
                                const uint8_t* input, uint32_t* position, int32_t* accumulator, int32_t* bitCount) {
    // The caller's buffer ends in guard pairs.
    return brm::DecodeLine(kind, reference, runs, width, line, input, UINT32_MAX, position, accumulator, bitCount);
}
