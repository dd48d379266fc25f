// One-pass palette quantiser over an evenly spaced colour cube or grey ramp: nearest level,
// 4 x 4 ordered dither and serpentine Floyd-Steinberg diffusion, all by table look-ups.

#include "ColourQuant.h"
#include "Bitonal.h"
#include "Frame.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPad = 255;             // copies of the end entries on each side of a padded table
constexpr int kTableBytes = 288;      // 256 entries and slack
constexpr int kPaddedBytes = 510 + 288;
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

int Fail(int code) {
    brm::codec::SetImageError(code);
    return -1;
}

bool Padded(int kind) { return kind == 1 || kind == 2 || kind == 9; }
// Whether a record's index tables are extended: a grey record of kind 9 has plain ones.
bool PaddedTables(const ColorMap* m) { return Padded(m->bKind) && !(m->wComponents == 1 && m->bKind == 9); }

// Wishes above 256 would overrun the caller's 768-byte palette and the one-byte index tables.
int ClampWish(int wish) { return wish > 256 ? 256 : wish; }

// Pixels a line and lines to map: none for a count below 1.
int Width(const ColorMap* m) { return m->iWidth > 0 ? m->iWidth : 0; }
int Rows(int lines) { return lines > 0 ? lines : 0; }
size_t Pixels(const ColorMap* m, int lines) { return static_cast<size_t>(Rows(lines)) * static_cast<size_t>(Width(m)); }

// First real entry of a component's index table.
const uint8_t* Table(const ColorMap* m, int c) {
    return m->apbColorIndex[c] + (PaddedTables(m) ? kPad : 0);
}

int LevelOf(int value, int levels) {
    int level = 0;
    while (level < levels - 1 && value > funcLargestInputValue(level, levels - 1))
        ++level;
    return level;
}

// Builds one component's index table (level x block size per input value), padded when asked.
uint8_t* BuildIndexTable(int levels, int block, bool padded, bool identity) {
    auto* t = static_cast<uint8_t*>(std::calloc(padded ? kPaddedBytes : kTableBytes, 1));
    if (t == nullptr)
        return nullptr;
    uint8_t* real = t + (padded ? kPad : 0);
    int level = 0;
    for (int v = 0; v < 256; ++v) {
        if (identity) {
            real[v] = static_cast<uint8_t>(v);
            continue;
        }
        while (level < levels - 1 && v > funcLargestInputValue(level, levels - 1))
            ++level;
        real[v] = static_cast<uint8_t>(level * block);
    }
    if (padded) {
        std::memset(t, real[0], kPad);
        std::memset(real + 256, real[255], kPad);
    }
    return t;
}

int16_t* BuildDither(int levels) {
    auto* d = static_cast<int16_t*>(std::malloc(16 * sizeof(int16_t)));
    if (d == nullptr)
        return nullptr;
    const int span = 34 * (levels > 1 ? levels - 1 : 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            d[r * 4 + c] = static_cast<int16_t>(255 + (255 * (15 - 2 * kBayer[r][c])) / span);
    return d;
}

// v minus the output value of v's level, for v = -256..511.
void FillErrorTable(int16_t* e, int levels, bool identity) {
    for (int v = -256; v < 512; ++v) {
        int error;
        if (v < 0)
            error = v;
        else if (v > 255)
            error = v - 255;
        else if (identity)
            error = 0;
        else
            error = v - funcOutputValue(LevelOf(v, levels), levels - 1);
        e[v + 256] = static_cast<int16_t>(error);
    }
}

int BuildTables(ColorMap* m, int components, bool identity) {
    const int kind = m->bKind;
    const int width = m->iWidth > 0 ? m->iWidth : 0;
    int block = m->wColors;
    for (int c = 0; c < components; ++c) {
        const int levels = identity ? 256 : m->abLevels[c];
        block /= levels > 0 ? levels : 1;
        if (identity)
            block = 1;
        m->apbColorIndex[c] = BuildIndexTable(levels, block, PaddedTables(m), identity);
        if (m->apbColorIndex[c] == nullptr)
            return -1;
        if (kind == 1 && (m->apwDither[c] = BuildDither(m->abLevels[c])) == nullptr)
            return -1;
    }
    if (kind == 2) {
        m->pwFsErrors = static_cast<int16_t*>(
            std::calloc(static_cast<size_t>(components) * (static_cast<size_t>(width) + 2), sizeof(int16_t)));
        m->pwFsErrorTable = static_cast<int16_t*>(std::malloc(static_cast<size_t>(components) * 768 * sizeof(int16_t)));
        if (m->pwFsErrors == nullptr || m->pwFsErrorTable == nullptr)
            return -1;
        for (int c = 0; c < components; ++c)
            FillErrorTable(m->pwFsErrorTable + c * 768, identity ? 256 : m->abLevels[c], identity);
    }
    return 0;
}

void FloydSteinLine(ColorMap* m, const uint8_t* in, uint8_t* out, int components, int inputStep, int line) {
    const int width = Width(m);
    std::memset(out, 0, static_cast<size_t>(width));
    const bool right = (line & 1) == 0;
    for (int c = 0; c < components; ++c) {
        int16_t* e = m->pwFsErrors + c * (width + 2);
        const int16_t* errorTable = m->pwFsErrorTable + c * 768 + 256;
        const uint8_t* table = Table(m, c);
        int e7 = 0, a = 0, b = 0;
        for (int i = 0; i < width; ++i) {
            const int x = right ? i : width - 1 - i;
            const int shift = (e7 + e[x + 1] + 8) >> 4;
            int v = in[x * inputStep + c] + shift;
            v = v < -256 ? -256 : v > 511 ? 511 : v;
            out[x] = static_cast<uint8_t>(out[x] + table[v < -kPad ? -kPad : v > 255 + kPad ? 255 + kPad : v]);
            const int error = errorTable[v];
            e[right ? x : x + 2] = static_cast<int16_t>(a + 3 * error);
            a = b + 5 * error;
            b = error;
            e7 = 7 * error;
        }
        e[right ? width : 1] = static_cast<int16_t>(a);
    }
}

} // namespace

BRM_CODEC_EXPORT int funcOutputValue(int level, int highest) {
    if (highest <= 0)
        return 0;
    return (level * 255 + highest / 2) / highest;
}

BRM_CODEC_EXPORT int funcLargestInputValue(int level, int highest) {
    if (highest <= 0)
        return 255;
    return ((2 * level + 1) * 255 + highest) / (2 * highest);
}

BRM_CODEC_EXPORT int funcSelectPalette(uint16_t* components, int16_t* colors, ColorMap* map, uint8_t* palette) {
    const int c = components != nullptr ? *components : 3;
    const int wish = colors != nullptr ? ClampWish(*colors) : 0;
    if (c < 1 || c > 3)
        return Fail(31);
    int n = 1;
    for (;;) {
        int power = 1;
        for (int k = 0; k < c; ++k)
            power *= n + 1;
        if (power > wish)
            break;
        ++n;
    }
    if (n < 2)
        return Fail(31);
    int count = 1;
    for (int k = 0; k < c; ++k)
        count *= n;
    if (palette != nullptr) {
        for (int i = 0; i < count; ++i) {
            int rest = i, block = count;
            uint8_t rgb[3] = {0, 0, 0};
            for (int k = 0; k < c; ++k) {
                block /= n;
                rgb[k] = static_cast<uint8_t>(funcOutputValue(rest / block, n - 1));
                rest %= block;
            }
            if (c == 1)
                rgb[1] = rgb[2] = rgb[0];
            std::memcpy(palette + 3 * i, rgb, 3);
        }
    }
    if (colors != nullptr)
        *colors = static_cast<int16_t>(count);
    if (map != nullptr) {
        for (int k = 0; k < 3; ++k)
            map->abLevels[k] = static_cast<uint8_t>(k < c ? n : 0);
        map->wComponents = static_cast<uint16_t>(c);
        map->wColors = static_cast<uint16_t>(count);
        map->pbPalette = palette;
    }
    return 1;
}

BRM_CODEC_EXPORT int funcSelectPaletteGray(uint16_t* components, int16_t* colors, ColorMap* map, uint8_t* palette) {
    const int wish = colors != nullptr ? ClampWish(*colors) : 0;
    if (wish < 2)
        return Fail(31);
    if (palette != nullptr)
        for (int i = 0; i < wish; ++i)
            std::memset(palette + 3 * i, funcOutputValue(i, wish - 1), 3);
    if (colors != nullptr)
        *colors = static_cast<int16_t>(wish);
    if (map != nullptr) {
        map->abLevels[0] = static_cast<uint8_t>(wish == 256 ? 255 : wish);
        map->wComponents = components != nullptr ? *components : 1;
        map->wColors = static_cast<uint16_t>(wish);
        map->pbPalette = palette;
    }
    return 1;
}

BRM_CODEC_EXPORT int funcExitColorMap(ColorMap* m) {
    if (m == nullptr)
        return 0;
    for (int c = 0; c < 3; ++c) {
        std::free(m->apbColorIndex[c]);
        std::free(m->apwDither[c]);
        m->apbColorIndex[c] = nullptr;
        m->apwDither[c] = nullptr;
    }
    std::free(m->pwFsErrors);
    std::free(m->pwFsErrorTable);
    m->pwFsErrors = m->pwFsErrorTable = nullptr;
    return 0;
}

BRM_CODEC_EXPORT int funcInitColorMap(ColorMap* m) {
    if (m == nullptr)
        return Fail(12);
    // The colour quantisers read three components.
    if (m->wComponents != 3)
        return Fail(31);
    int16_t colors = static_cast<int16_t>(m->wColors);
    if (funcSelectPalette(&m->wComponents, &colors, m, m->pbPalette) < 0)
        return -1;
    funcExitColorMap(m);
    if (BuildTables(m, 3, false) < 0) {
        funcExitColorMap(m);
        return Fail(2);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcInitColorMapGray(ColorMap* m) {
    if (m == nullptr)
        return Fail(12);
    int16_t colors = static_cast<int16_t>(m->wColors);
    uint16_t components = 1;
    if (funcSelectPaletteGray(&components, &colors, m, m->pbPalette) < 0)
        return -1;
    m->wComponents = 1;
    m->wGrayColors = m->wColors;
    funcExitColorMap(m);
    if (BuildTables(m, 1, m->wColors == 256) < 0) {
        funcExitColorMap(m);
        return Fail(2);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcInitColorMapNull(ColorMap*) { return 0; }

BRM_CODEC_EXPORT int funcQuantize3(ColorMap* m, int lines, uint8_t* in, uint8_t* out) {
    const uint8_t *t0 = Table(m, 0), *t1 = Table(m, 1), *t2 = Table(m, 2);
    const size_t pixels = Pixels(m, lines);
    for (size_t i = 0; i < pixels; ++i, in += 3)
        out[i] = static_cast<uint8_t>(t0[in[0]] + t1[in[1]] + t2[in[2]]);
    return lines;
}

BRM_CODEC_EXPORT int funcQuantize3OrdDither(ColorMap* m, int lines, uint8_t* in, uint8_t* out) {
    const int width = Width(m);
    for (int y = 0; y < lines; ++y) {
        const int d = m->wDitherRow & 3;
        for (int x = 0; x < width; ++x, in += 3) {
            const int cell = d * 4 + (x & 3);
            *out++ = static_cast<uint8_t>(m->apbColorIndex[0][in[0] + m->apwDither[0][cell]] +
                                          m->apbColorIndex[1][in[1] + m->apwDither[1][cell]] +
                                          m->apbColorIndex[2][in[2] + m->apwDither[2][cell]]);
        }
        m->wDitherRow = static_cast<uint16_t>((d + 1) & 3);
    }
    return lines;
}

BRM_CODEC_EXPORT int funcQuantize3FloydStein(ColorMap* m, int lines, uint8_t* in, uint8_t* out) {
    const size_t width = static_cast<size_t>(Width(m));
    for (int y = 0; y < lines; ++y) {
        // The direction continues from band to band.
        FloydSteinLine(m, in + y * width * 3, out + y * width, 3, 3, m->wDitherRow);
        m->wDitherRow = static_cast<uint16_t>((m->wDitherRow + 1) & 3);
    }
    return lines;
}

BRM_CODEC_EXPORT int funcQuantize3Special(ColorMap* m, int lines, uint8_t* in, uint8_t* out) {
    const int width = Width(m);
    const uint8_t* palette = m->pbPalette;
    for (int y = 0; y < lines; ++y) {
        int8_t error[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x, in += 3) {
            int index = 0;
            // Held to 0..255, which a padded table gives by itself: a record of kind 0 has none.
            for (int c = 0; c < 3; ++c) {
                const int v = in[c] + error[c];
                index += Table(m, c)[v < 0 ? 0 : v > 255 ? 255 : v];
            }
            *out++ = static_cast<uint8_t>(index);
            for (int c = 0; c < 3; ++c)
                error[c] = static_cast<int8_t>((in[c] - (palette != nullptr ? palette[index * 3 + c] : in[c])) >> 1);
        }
    }
    return lines;
}

BRM_CODEC_EXPORT int funcQuantize3Gray(ColorMap* m, int lines, uint8_t* in, uint8_t* out) {
    const uint8_t* t = Table(m, 0);
    const size_t pixels = Pixels(m, lines);
    for (size_t i = 0; i < pixels; ++i)
        out[i] = t[in[3 * i]];
    return lines;
}

BRM_CODEC_EXPORT int funcQuantize3OrdDitherGray(ColorMap* m, int lines, uint8_t* in, uint8_t* out) {
    const int width = Width(m);
    for (int y = 0; y < lines; ++y) {
        const int d = m->wDitherRow & 3;
        for (int x = 0; x < width; ++x, in += 3)
            *out++ = m->apbColorIndex[0][in[0] + m->apwDither[0][d * 4 + (x & 3)]];
        m->wDitherRow = static_cast<uint16_t>((d + 1) & 3);
    }
    return lines;
}

BRM_CODEC_EXPORT int funcQuantize3FloydSteinGray(ColorMap* m, int lines, uint8_t* in, uint8_t* out) {
    const size_t width = static_cast<size_t>(Width(m));
    for (int y = 0; y < lines; ++y) {
        FloydSteinLine(m, in + y * width * 3, out + y * width, 1, 3, m->wDitherRow);
        m->wDitherRow = static_cast<uint16_t>((m->wDitherRow + 1) & 3);
    }
    return lines;
}

BRM_CODEC_EXPORT int funcQuantize3Null(ColorMap*, int, uint8_t*, uint8_t*) { return 0; }

BRM_CODEC_EXPORT const brm::codec::InitQuantizeFn funcInitQuantize[16] = {
    funcInitColorMap,     funcInitColorMap,     funcInitColorMap,     funcInitColorMapGray,
    funcInitColorMapGray, funcInitColorMapGray, funcInitColorMap,     funcInitColorMap,
    funcInitColorMap,     funcInitColorMapNull, funcInitColorMapNull, funcInitColorMapNull,
    funcInitColorMapNull, funcInitColorMapNull, funcInitColorMapNull, nullptr};

BRM_CODEC_EXPORT const brm::codec::QuantizeFn funcQuantize[16] = {
    funcQuantize3,     funcQuantize3OrdDither,     funcQuantize3FloydStein,
    funcQuantize3Gray, funcQuantize3OrdDitherGray, funcQuantize3FloydSteinGray,
    funcQuantize3,     funcQuantize3OrdDither,     funcQuantize3FloydStein,
    funcQuantize3Null, funcQuantize3Null,          funcQuantize3Null,
    funcQuantize3Null, funcQuantize3Null,          funcQuantize3Null,
    nullptr};
