// The JPEG decoder's marker layer: the input buffer discipline, marker dispatch, the segment
// readers, the header pass, comment collection and the release of a decoding's buffers.

#include "JpegDec.h"

#include <cstdlib>
#include <cstring>

namespace brm::codec {
extern const uint8_t kZigzagToNatural[80];
}

namespace {

using namespace brm::codec;

int Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

uint8_t* At(DecompStruct* r) { return r->pbInput + r->wInputIndex; }
int Unread(const DecompStruct* r) { return r->wInputCount - r->wInputIndex; }

// Replaces the held bytes by one fresh read; the count read.
int FreshRead(DecompStruct* r) {
    const int n = funcReadInput(r, r->pbInput, r->wInputBufferSize ? r->wInputBufferSize : kReadSize);
    r->wInputIndex = 0;
    r->wInputCount = static_cast<uint16_t>(n > 0 ? n : 0);
    return n > 0 ? n : 0;
}

// Passes over `count` bytes from the input position, reading fresh buffers as needed.
int PassOver(DecompStruct* r, int64_t count) {
    while (count > 0) {
        const int held = Unread(r);
        if (held >= count) {
            r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + count);
            return 1;
        }
        count -= held;
        if (FreshRead(r) == 0)
            return JpegFail(9);
    }
    return 1;
}

// Holds the whole segment at the input position; its length field L, or -1.
int HoldSegment(DecompStruct* r) {
    if (TopUp(r, 4) < 0)
        return -1;
    const int length = Be16(At(r) + 2);
    if (length < 2)
        return JpegFail(9);
    if (length + 2 >= kReadSize)
        return JpegFail(9);
    if (TopUp(r, length + 2) < 0)
        return -1;
    return length;
}

int SkipMarker(DecompStruct* r) {
    if (TopUp(r, 2) < 0)
        return -1;
    if (At(r)[1] == 0xFF) {
        ++r->wInputIndex; // a fill byte
        return 1;
    }
    if (TopUp(r, 4) < 0)
        return -1;
    const int length = Be16(At(r) + 2);
    if (length < 2)
        return JpegFail(9);
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + 4);
    return PassOver(r, length - 2);
}

int Simple(DecompStruct* r, uint16_t bit) {
    r->wJpegMarkers |= bit;
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + 2);
    return 1;
}

void FreeComponents(DecompStruct* r) {
    for (void*& c : r->pComponent) {
        std::free(c);
        c = nullptr;
    }
}

int SofMarker(DecompStruct* r, int headerOnly) {
    r->wJpegMarkers |= kMarkSOF;
    const int length = HoldSegment(r);
    if (length < 0)
        return -1;
    const uint8_t* s = At(r);
    if (length < 8)
        return JpegFail(22);
    const int precision = s[4], height = Be16(s + 5), width = Be16(s + 7), count = s[9];
    // Three component slots, four quantisation tables, factors 1..4, 8-bit samples, and a
    // height known up front (no DNL).
    if (count < 1 || count > 3 || length < 8 + 3 * count || precision != 8 || height == 0 || width == 0)
        return JpegFail(22);
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = s + 10 + 3 * i;
        const int h = e[1] >> 4, v = e[1] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4 || e[2] > 3)
            return JpegFail(22);
    }
    r->bSamplePrecision = static_cast<uint8_t>(precision);
    r->wHeight = static_cast<uint16_t>(height);
    r->wWidth = static_cast<uint16_t>(width);
    r->bFrameComponents = static_cast<uint8_t>(count);
    if (!headerOnly) {
        // One frame per stream: a second one would change the size the client was given.
        if (r->pComponent[0] != nullptr)
            return JpegFail(22);
        for (int i = 0; i < count; ++i) {
            auto* c = static_cast<JpegComponent*>(std::calloc(1, sizeof(JpegComponent)));
            if (c == nullptr)
                return JpegFail(2);
            r->pComponent[i] = c;
            const uint8_t* e = s + 10 + 3 * i;
            c->bId = e[0];
            c->bHSampling = static_cast<uint8_t>(e[1] >> 4);
            c->bVSampling = static_cast<uint8_t>(e[1] & 15);
            c->bQuantSel = e[2];
        }
        // A one-component frame is coded block by block whatever factors it states.
        if (count == 1)
            Comp(r, 0)->bHSampling = Comp(r, 0)->bVSampling = 1;
    }
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + length + 2);
    return 1;
}

int SosMarker(DecompStruct* r, int headerOnly) {
    r->wJpegMarkers |= kMarkSOS;
    if (headerOnly)
        return 1;
    const int length = HoldSegment(r);
    if (length < 0)
        return -1;
    const uint8_t* s = At(r);
    if (length < 3)
        return JpegFail(64);
    const int count = s[4];
    if (r->pComponent[0] == nullptr)
        return JpegFail(20);
    if (count < 1 || count > 3 || count > r->bFrameComponents || length != 6 + 2 * count)
        return JpegFail(64);
    r->bScanComponents = static_cast<uint8_t>(count);
    r->bScanComponentMask = 0;
    for (int i = 0; i < r->bFrameComponents; ++i)
        Comp(r, i)->bInScan = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = s + 5 + 2 * i;
        int slot = -1;
        for (int k = 0; k < r->bFrameComponents && slot < 0; ++k)
            if (Comp(r, k)->bId == e[0])
                slot = k;
        if (slot < 0)
            return JpegFail(24);
        if (r->bScanComponentMask & (1 << slot))
            return JpegFail(64);
        JpegComponent* c = Comp(r, slot);
        c->bDcSel = static_cast<uint8_t>(e[1] >> 4);
        c->bAcSel = static_cast<uint8_t>(e[1] & 15);
        c->bInScan = 1;
        r->bScanComponentMask = static_cast<uint8_t>(r->bScanComponentMask | (1 << slot));
    }
    const uint8_t* p = s + 5 + 2 * count;
    r->bSpectralStart = p[0];
    r->bSpectralEnd = p[1];
    r->bApproxHigh = static_cast<uint8_t>(p[2] >> 4);
    r->bApproxLow = static_cast<uint8_t>(p[2] & 15);
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + length + 2);
    return 1;
}

int App0Marker(DecompStruct* r) {
    r->wJpegMarkers |= kMarkAPP0;
    if (TopUp(r, 4) < 0)
        return -1;
    const int length = Be16(At(r) + 2);
    if (length < 2)
        return JpegFail(9);
    if (length + 2 >= 14) {
        if (TopUp(r, length + 2 < 18 ? length + 2 : 18) < 0)
            return -1;
        const uint8_t* s = At(r);
        if (std::memcmp(s + 4, "JFIF", 5) == 0) {
            const int density = Be16(s + 12);
            r->wResolution = static_cast<uint16_t>(s[11] == 2 ? density * 254 / 100 : density);
        }
    }
    // A long segment (a large thumbnail) is passed over like any unknown one.
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + 4);
    return PassOver(r, length - 2);
}

int DhtMarker(DecompStruct* r, int headerOnly) {
    r->wJpegMarkers |= kMarkDHT;
    if (headerOnly)
        return SkipMarker(r);
    const int length = HoldSegment(r);
    if (length < 0)
        return -1;
    const uint8_t* s = At(r);
    int pos = 4;
    const int end = length + 2;
    while (pos < end) {
        const int tc = s[pos] >> 4, th = s[pos] & 15;
        if (tc > 1 || th > 1)
            return JpegFail(30);
        if (pos + 17 > end)
            return JpegFail(25);
        int sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += s[pos + 1 + i];
        // Counted before any value is copied into the 256-entry table.
        if (sum > 256)
            return JpegFail(28);
        if (pos + 17 + sum > end)
            return JpegFail(25);
        void*& slot = tc == 0 ? r->pDcTable[th] : r->pAcTable[th];
        if (slot == nullptr && (slot = std::calloc(1, sizeof(JpegHuffTable))) == nullptr)
            return JpegFail(2);
        auto* t = static_cast<JpegHuffTable*>(slot);
        t->bClass = static_cast<uint8_t>(tc);
        t->bId = static_cast<uint8_t>(th);
        std::memcpy(t->abBits, s + pos + 1, 16);
        t->wCount = static_cast<uint16_t>(sum);
        std::memcpy(t->abValues, s + pos + 17, static_cast<size_t>(sum));
        if (InitHuffTable(t) < 0)
            return -1;
        pos += 17 + sum;
    }
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + end);
    return 1;
}

int DqtMarker(DecompStruct* r, int headerOnly) {
    r->wJpegMarkers |= kMarkDQT;
    if (headerOnly)
        return SkipMarker(r);
    const int length = HoldSegment(r);
    if (length < 0)
        return -1;
    const uint8_t* s = At(r);
    int remaining = length - 2;
    int pos = 4;
    while (remaining > 0) {
        const int pq = s[pos] >> 4, tq = s[pos] & 15;
        if (tq > 3 || pq > 1)
            return JpegFail(33);
        remaining -= pq ? 129 : 65;
        if (remaining < 0)
            return JpegFail(32);
        void*& slot = r->pQuantTable[tq];
        if (slot == nullptr && (slot = std::calloc(1, sizeof(JpegQuantTable))) == nullptr)
            return JpegFail(2);
        auto* t = static_cast<JpegQuantTable*>(slot);
        t->bTq = static_cast<uint8_t>(tq);
        t->bPq = static_cast<uint8_t>(pq);
        t->wPrepared = 0;
        for (int k = 0; k < 64; ++k)
            t->awValue[kZigzagToNatural[k]] =
                static_cast<uint16_t>(pq ? Be16(s + pos + 1 + 2 * k) : s[pos + 1 + k]);
        pos += pq ? 129 : 65;
    }
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + length + 2);
    return 1;
}

int DriMarker(DecompStruct* r) {
    r->wJpegMarkers |= kMarkDRI;
    if (TopUp(r, 6) < 0)
        return -1;
    const int length = Be16(At(r) + 2);
    if (length < 4)
        return JpegFail(9);
    r->wRestartInterval = static_cast<uint16_t>(Be16(At(r) + 4));
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + 6);
    return PassOver(r, length - 4);
}

// Stands the input on a marker for a reader; -1 with error 9 when there is none.
int OnMarker(DecompStruct* r) {
    if (Unread(r) < 2 && TopUp(r, 2) < 0) {
        ExitJpeg(r);
        return -1;
    }
    if (At(r)[0] != 0xFF && FindJpegMarker(r) != 1) {
        JpegFail(9);
        ExitJpeg(r);
        return -1;
    }
    return 1;
}

int CommentMarker(DecompStruct* r, char* text, int textSize, uint16_t* dropped, uint16_t* used) {
    if (TopUp(r, 4) < 0)
        return -1;
    const int length = Be16(At(r) + 2);
    if (length < 2)
        return JpegFail(9);
    const int size = static_cast<uint16_t>(textSize);
    const int t = length - 2;
    const bool fits = *used + t + 1 <= size;
    int keep = fits ? t : (*used < size ? size - *used - 1 : 0);
    if (keep < 0)
        keep = 0;
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + 4);
    int copied = 0;
    while (copied < keep) {
        if (Unread(r) == 0 && FreshRead(r) == 0)
            return JpegFail(9);
        int n = Unread(r);
        if (n > keep - copied)
            n = keep - copied;
        std::memcpy(text + *used + copied, At(r), static_cast<size_t>(n));
        r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + n);
        copied += n;
    }
    if (PassOver(r, t - keep) < 0)
        return -1;
    const bool stored = fits || keep > 0;
    if (stored) {
        text[*used + keep] = 0;
        *used = static_cast<uint16_t>(*used + keep + 1);
    }
    const int lost = *dropped + (t - keep);
    *dropped = static_cast<uint16_t>(lost > 65535 ? 65535 : lost);
    return stored ? 1 : 0;
}

int ReadCommentStep(DecompStruct* r, char* text, int textSize, uint16_t* dropped, uint16_t* used) {
    if (OnMarker(r) < 0)
        return -1;
    switch (At(r)[1]) {
    case 0x00: return FindJpegMarker(r) < 0 ? -1 : 0;
    case 0xD8: Simple(r, kMarkSOI); return 0;
    case 0xD9: Simple(r, kMarkEOI); return 0;
    case 0xDA: r->wJpegMarkers |= kMarkSOS; return 0;
    case 0xDD: return DriMarker(r) < 0 ? -1 : 0;
    case 0xFE: return CommentMarker(r, text, textSize, dropped, used);
    default: return SkipMarker(r) < 0 ? -1 : 0;
    }
}

} // namespace

namespace brm::codec {

// Zig-zag position to natural position; a run past 63 lands on the DC position.
const uint8_t kZigzagToNatural[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

int JpegFail(int code) {
    SetImageError(code);
    return -1;
}

int TopUp(DecompStruct* r, int needed) {
    if (r->wInputIndex + needed <= r->wInputCount)
        return 1;
    const int unread = Unread(r);
    std::memmove(r->pbInput, At(r), static_cast<size_t>(unread));
    r->wInputIndex = 0;
    r->wInputCount = static_cast<uint16_t>(unread);
    // Every buffer the decoder reads into holds at least this many bytes.
    while (r->wInputCount < needed) {
        const int room = kInputBytes - r->wInputCount;
        const int ask = room < kReadSize ? room : kReadSize;
        const int n = ask > 0 ? funcReadInput(r, r->pbInput + r->wInputCount, static_cast<uint32_t>(ask)) : 0;
        if (n <= 0)
            break;
        r->wInputCount = static_cast<uint16_t>(r->wInputCount + n);
    }
    return r->wInputCount < needed ? JpegFail(9) : 1;
}

int FindJpegMarker(DecompStruct* r) {
    if (Unread(r) <= 0)
        return 0;
    const uint8_t* b = r->pbInput;
    for (int i = r->wInputIndex; i + 1 < r->wInputCount; ++i) {
        if (b[i] == 0xFF && b[i + 1] != 0) {
            r->wInputIndex = static_cast<uint16_t>(i);
            return 1;
        }
    }
    // A 0xFF in the last byte held may start a marker: keep it in front of the next read.
    const bool keep = b[r->wInputCount - 1] == 0xFF;
    r->wInputIndex = static_cast<uint16_t>(r->wInputCount - (keep ? 1 : 0));
    if (TopUp(r, keep ? 2 : 1) < 0)
        return -1;
    if (r->wInputCount > 1)
        return keep && r->pbInput[1] != 0 ? 1 : 0;
    return JpegFail(9);
}

int ReadJpegMarker(DecompStruct* r, int headerOnly) {
    if (OnMarker(r) < 0)
        return -1;
    const int code = At(r)[1];
    switch (code) {
    case 0xC0: r->bProgressive = 0; return SofMarker(r, headerOnly);
    case 0xC2: r->bProgressive = 1; return SofMarker(r, headerOnly);
    case 0xC1: case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC8: case 0xC9: case 0xCA: case 0xCB:
    case 0xCD: case 0xCE: case 0xCF: case 0xDE:
        JpegFail(22);
        ExitJpeg(r);
        return -1;
    case 0xC4: return DhtMarker(r, headerOnly);
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        JpegFail(23);
        ExitJpeg(r);
        return -1;
    case 0xD8: return Simple(r, kMarkSOI);
    case 0xD9: return Simple(r, kMarkEOI);
    case 0xDA: return SosMarker(r, headerOnly);
    case 0xDB: return DqtMarker(r, headerOnly);
    case 0xDD: return DriMarker(r);
    case 0xE0: return App0Marker(r);
    case 0x00: return FindJpegMarker(r);
    default: return SkipMarker(r); // DNL (0xDC) included: never a restart interval
    }
}

void ExitJpeg(DecompStruct* r) {
    r->wJpegMarkers = 0;
    auto drop = [](auto*& p) {
        std::free(p);
        p = nullptr;
    };
    drop(r->pbBand);
    drop(r->pReaderTable);
    drop(r->pbReaderBuffer);
    drop(r->pbInput);
    FreeComponents(r);
    for (void*& t : r->pDcTable)
        drop(t);
    for (void*& t : r->pAcTable)
        drop(t);
    for (void*& t : r->pQuantTable)
        drop(t);
    if (r->pColorMap != nullptr) {
        funcExitColorMap(static_cast<ColorMap*>(r->pColorMap));
        drop(r->pColorMap);
    }
    for (void*& t : r->psColorTable)
        drop(t);
    drop(r->pEntropyInput);
    for (void*& p : r->pbPlane)
        drop(p);
    drop(r->psBlock);
}

} // namespace brm::codec

BRM_CODEC_EXPORT int funcExitJPEG(DecompStruct* r) {
    if (r != nullptr)
        brm::codec::ExitJpeg(r);
    return 0;
}

int funcInitJPEGDecomp(DecompStruct* r) {
    std::memcpy(r->szFormat, "JPEG", 5);
    const int64_t position = r->lInputPosition;
    if (funcSeekInput(r, r->lStartOffset, 0) == -1)
        return JpegFail(3);
    r->lInputPosition = r->lStartOffset;
    r->wInputBufferSize = kReadSize;
    FreshRead(r);
    r->wJpegMarkers = 0;
    for (;;) {
        if (ReadJpegMarker(r, 1) < 0) {
            ExitJpeg(r);
            return -1;
        }
        if ((r->wJpegMarkers & kMarkSOS) && !(r->wJpegMarkers & kMarkSOF)) {
            JpegFail(20);
            ExitJpeg(r);
            return -1;
        }
        if (r->wJpegMarkers & kMarkEOI) {
            JpegFail(21);
            ExitJpeg(r);
            return -1;
        }
        if (r->wJpegMarkers & kMarkSOF)
            break;
    }
    r->lInputPosition = position;
    r->wBitsPerPixel = static_cast<int16_t>(r->bFrameComponents == 1 ? 8 : 24);
    if (r->pbPalette != nullptr) {
        if (r->wComponents == 0)
            r->wComponents = 3;
        if (r->wColors == 0)
            r->wColors = 256;
        auto* map = static_cast<ColorMap*>(r->pColorMap);
        const int ok = (r->bOutputColor == 1 || r->bFrameComponents == 1)
                           ? funcSelectPaletteGray(&r->wComponents, &r->wColors, map, r->pbPalette)
                           : funcSelectPalette(&r->wComponents, &r->wColors, map, r->pbPalette);
        if (ok < 0) {
            ExitJpeg(r);
            return -1;
        }
        r->bPaletteSet = 1;
    }
    r->bSkipPlacement = 0;
    return 1;
}

BRM_CODEC_EXPORT int funcJPEGReadComments(DecompStruct* r, char* text, int textSize, uint16_t* dropped) {
    if (r == nullptr || dropped == nullptr)
        return JpegFail(12);
    *dropped = 0;
    if (static_cast<uint16_t>(textSize) > 0 && text == nullptr)
        return JpegFail(12);
    const bool own = r->pbInput == nullptr;
    if (own) {
        r->pbInput = static_cast<uint8_t*>(std::malloc(kInputBytes));
        if (r->pbInput == nullptr)
            return JpegFail(2);
        r->wInputBufferSize = kReadSize;
    }
    auto finish = [&](int result) {
        if (own) {
            std::free(r->pbInput);
            r->pbInput = nullptr;
            r->wInputIndex = r->wInputCount = 0;
        }
        r->lInputPosition = r->lStartOffset;
        return result;
    };
    if (funcSeekInput(r, r->lStartOffset, 0) == -1) {
        JpegFail(3);
        return finish(-1);
    }
    r->lInputPosition = r->lStartOffset;
    FreshRead(r);
    const uint16_t marks = r->wJpegMarkers;
    r->wJpegMarkers = 0;
    uint16_t used = 0;
    int stored = 0;
    SetImageError(0);
    while (funcImageError() == 0 && !(r->wJpegMarkers & (kMarkSOS | kMarkEOI))) {
        const int n = ReadCommentStep(r, text, textSize, dropped, &used);
        if (n < 0)
            break;
        stored += n;
    }
    r->wJpegMarkers = marks;
    return finish(stored);
}
