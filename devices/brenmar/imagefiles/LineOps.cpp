// Turns by quarter turns, mirroring and N:M scaling of caller-owned pixel arrays.

#include "Bitonal.h"
#include "Frame.h"
#include "ImageFiles.h"
#include "Input.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace brm::imagefiles;

namespace {

// Target pixel of source pixel (r, c) for each turn; the target of a quarter turn is width lines of
// height pixels.
template <int Bytes, typename Place>
int Turn(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target, Place place) {
    if (source == nullptr || target == nullptr)
        return Fail(12);
    for (size_t r = 0; r < height; ++r)
        for (size_t c = 0; c < width; ++c)
            std::memcpy(target + place(r, c) * Bytes, source + (r * width + c) * Bytes, Bytes);
    return 0;
}

template <int Bytes> int Copy(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target) {
    if (source == nullptr || target == nullptr)
        return Fail(12);
    std::memcpy(target, source, static_cast<size_t>(width) * height * Bytes);
    return 0;
}

template <int Bytes> int Turn90(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) {
    return Turn<Bytes>(w, h, s, t, [h](size_t r, size_t c) { return c * h + (h - 1 - r); });
}
template <int Bytes> int Turn180(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) {
    const size_t last = static_cast<size_t>(w) * h - 1;
    return Turn<Bytes>(w, h, s, t, [w, last](size_t r, size_t c) { return last - (r * w + c); });
}
template <int Bytes> int Turn270(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) {
    return Turn<Bytes>(w, h, s, t, [w, h](size_t r, size_t c) { return (w - 1 - c) * h + r; });
}

// What a prepared scaling keeps besides the caller's record: the head of the block that
// pwColumns points into, so nothing is written past the record. Offsets are kept at full width.
// The caller sees the 16-bit column table at pwColumns; the scaling reads the full offsets kept
// after it, so a line of more than 65535 bytes still takes its own pixels.
struct ScaleTable {
    uint32_t bytes;     // bytes a pixel of the prepared scaling
    uint32_t columns;   // offsets the table holds
    uint32_t linesDone; // output lines written by all calls so far
    uint32_t reserved[5];
    uint16_t visible[1];
};
static_assert(offsetof(ScaleTable, visible) == 32);

size_t ScaleTableBytes(size_t columns) { return offsetof(ScaleTable, visible) + (columns * 2 + 3) / 4 * 4 + columns * 4; }

uint32_t* FullOffsets(ScaleTable* table) {
    const size_t visibleBytes = (static_cast<size_t>(table->columns) * 2 + 3) / 4 * 4;
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(table->visible) + visibleBytes);
}

ScaleTable* TableOf(const ScaleNMStruct* s) {
    if (s->pwColumns == nullptr)
        return nullptr;
    return reinterpret_cast<ScaleTable*>(reinterpret_cast<uint8_t*>(s->pwColumns) - offsetof(ScaleTable, visible));
}

template <int Bytes> int ScaleLines(ScaleNMStruct* s, int lines) {
    ScaleTable* table = s == nullptr ? nullptr : TableOf(s);
    if (table == nullptr || s->pbSrc == nullptr || s->pbDst == nullptr || lines < 0)
        return 0;
    const size_t srcStride = static_cast<size_t>(s->wSrcWidth) * Bytes;
    const size_t dstStride = static_cast<size_t>(s->wDstWidth) * Bytes;
    const size_t columns = std::min<size_t>(s->wDstColumns, table->columns);
    const size_t rowBytes = columns * Bytes;
    // wAccY carries the vertical position between calls; the sum is taken at full width.
    uint32_t acc = s->wAccY;
    int written = 0;
    uint8_t* out = s->pbDst;
    for (int i = 0; i < lines; ++i) {
        acc += s->wScaleY;
        if (acc < 2048)
            continue;
        const uint8_t* src = s->pbSrc + static_cast<size_t>(i) * srcStride;
        uint8_t* first = out;
        for (bool copy = false; acc >= 2048; copy = true) {
            acc -= 2048;
            // Output stops at the lines the region yields, whatever the calls bring.
            if (table->linesDone >= s->wDstLines)
                continue;
            if (copy) {
                std::memcpy(out, first, rowBytes);
            } else {
                // Offsets of a table prepared for the other pixel size stay inside the line.
                const uint32_t* offsets = FullOffsets(table);
                for (size_t j = 0; j < columns; ++j)
                    std::memcpy(out + j * Bytes, src + offsets[j] / table->bytes * Bytes, Bytes);
            }
            out += dstStride;
            ++written;
            ++table->linesDone;
        }
    }
    s->wAccY = static_cast<uint16_t>(acc);
    return written;
}

} // namespace

BRM_CODEC_EXPORT int funcRotate0(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) { return Copy<1>(w, h, s, t); }
BRM_CODEC_EXPORT int funcRotate90(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) { return Turn90<1>(w, h, s, t); }
BRM_CODEC_EXPORT int funcRotate180(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) { return Turn180<1>(w, h, s, t); }
BRM_CODEC_EXPORT int funcRotate270(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) { return Turn270<1>(w, h, s, t); }
BRM_CODEC_EXPORT int funcRotate03(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) { return Copy<3>(w, h, s, t); }
BRM_CODEC_EXPORT int funcRotate903(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) { return Turn90<3>(w, h, s, t); }
BRM_CODEC_EXPORT int funcRotate1803(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) { return Turn180<3>(w, h, s, t); }
BRM_CODEC_EXPORT int funcRotate2703(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t) { return Turn270<3>(w, h, s, t); }

BRM_CODEC_EXPORT int funcSelectRotation(uint16_t w, uint16_t h, const uint8_t* s, uint8_t* t, int bytes, int degrees) {
    using TurnFn = int (*)(uint16_t, uint16_t, const uint8_t*, uint8_t*);
    static const TurnFn kTurns[2][4] = {{funcRotate0, funcRotate90, funcRotate180, funcRotate270},
                                        {funcRotate03, funcRotate903, funcRotate1803, funcRotate2703}};
    if ((bytes != 1 && bytes != 3) || degrees < 0 || degrees > 270 || degrees % 90 != 0)
        return Fail(57);
    return kTurns[bytes == 3 ? 1 : 0][degrees / 90](w, h, s, t);
}

BRM_CODEC_EXPORT int funcMirror180W(uint16_t width, uint16_t height, int16_t bytes, const uint8_t* source,
                                    uint8_t* target) {
    if (source == nullptr || target == nullptr || bytes <= 0)
        return Fail(12);
    const size_t b = static_cast<size_t>(bytes), line = static_cast<size_t>(width) * b;
    for (size_t r = 0; r < height; ++r)
        for (size_t c = 0; c < width; ++c)
            std::memcpy(target + r * line + (width - 1 - c) * b, source + r * line + c * b, b);
    return 0;
}

BRM_CODEC_EXPORT int funcInitScaleNM(ScaleNMStruct* s, int form) {
    if (s == nullptr)
        return Fail(12);
    const int64_t srcColumns = s->wSrcWidth > s->wSrcLeft ? s->wSrcWidth - s->wSrcLeft : 0;
    const int64_t srcLines = s->wSrcHeight > s->wSrcTop ? s->wSrcHeight - s->wSrcTop : 0;
    int64_t columns = (srcColumns * s->wScaleX + 2047) >> 11;
    int64_t lines = (srcLines * s->wScaleY + 1024) >> 11;
    if (columns > 65535)
        columns = 65535;
    if (lines > 65535)
        lines = 65535;
    if (s->wDstWidth == 0)
        s->wDstWidth = static_cast<uint16_t>(columns);
    if (s->wDstHeight == 0)
        s->wDstHeight = static_cast<uint16_t>(lines);
    s->wDstColumns = static_cast<uint16_t>(s->wDstWidth < columns ? s->wDstWidth : columns);
    s->wDstLines = static_cast<uint16_t>(s->wDstHeight < lines ? s->wDstHeight : lines);
    // The column table behind a head keeping what the calls share.
    auto* table = static_cast<ScaleTable*>(std::calloc(ScaleTableBytes(s->wDstColumns), 1));
    if (table == nullptr)
        return Fail(2);
    table->columns = s->wDstColumns;
    uint32_t* offsets = FullOffsets(table);
    const uint32_t b = form == 3 || form == 4 ? 3 : 1;
    uint32_t offset = b * s->wSrcLeft, acc = 1024;
    size_t n = 0;
    for (uint32_t c = s->wSrcLeft; c < s->wSrcWidth; ++c, offset += b) {
        acc += s->wScaleX;
        while (acc >= 2048 && n < s->wDstColumns) {
            acc -= 2048;
            table->visible[n] = static_cast<uint16_t>(offset);
            offsets[n++] = offset;
        }
        if (n == s->wDstColumns)
            break;
    }
    table->bytes = b;
    table->linesDone = 0;
    s->pwColumns = table->visible;
    s->wAccY = 1024;
    return 0;
}

BRM_CODEC_EXPORT int funcScaleNM256(ScaleNMStruct* s, int lines) { return ScaleLines<1>(s, lines); }
BRM_CODEC_EXPORT int funcScaleNM24Bit(ScaleNMStruct* s, int lines) { return ScaleLines<3>(s, lines); }

BRM_CODEC_EXPORT int funcExitScaleNM(ScaleNMStruct* s) {
    if (s == nullptr)
        return 0;
    std::free(TableOf(s));
    s->pwColumns = nullptr;
    return 0;
}
