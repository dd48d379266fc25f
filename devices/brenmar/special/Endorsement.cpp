// The endorsement raster: one printer line (or four large lines) of 1-bit pixels into which texts
// are drawn with the built-in fonts and images copied, handed out as a DIB, black text on white.
#include "Special.h"

#include "ParamStore.h"
#include "SpecialTables.h"
#include "Trace.h"

#include <cstdlib>
#include <climits>
#include <cstring>
#include <mutex>

namespace brm::special {

namespace {

constexpr int kBadType = -701;
constexpr int kNoBitmap = -702;
constexpr int kRefused = -706;

std::mutex gEndorsementMutex;
uint8_t* phCheckMemory = nullptr;
int CheckBMPPageWidth = 0;
int CheckBMPPageHeight = 0;
int LastTextWidth = 0;
int iTextDitherMode = 0;

int RowsOfType(int type) {
    switch (type) {
    case 400: case 10: case 300: case 3: return 24;
    case 200: case 30: case 205: case 220: case 230: case 240: case 440: case 250: case 7200: case 215: case 314:
        return 16;
    case 241: case 242: case 243: case 244: return 160;
    default: return 0;
    }
}

int NumColors(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }

// Replaces every character below 32 but the newline by a blank.
void Blank(char* text) {
    for (char* c = text; *c != 0; ++c)
        if (static_cast<unsigned char>(*c) < 32 && *c != '\n')
            *c = ' ';
}

int StartLocked(int width, int height) {
    if (phCheckMemory != nullptr)
        return kNoBitmap;
    const size_t bytes = size_t(width / 8) * size_t(height);
    phCheckMemory = static_cast<uint8_t*>(std::calloc(bytes + 32, 1));
    if (phCheckMemory == nullptr)
        return kNoBitmap;
    CheckBMPPageWidth = width;
    CheckBMPPageHeight = height;
    return 0;
}

void ShiftDownLocked() {
    const int rowBytes = CheckBMPPageWidth / 8;
    if (phCheckMemory == nullptr || CheckBMPPageHeight <= 15)
        return;
    for (int i = 0; i < rowBytes; ++i)
        if (phCheckMemory[size_t(15) * rowBytes + i] != 0)
            return;
    for (int r = 14; r >= 3; --r)
        std::memcpy(phCheckMemory + size_t(r + 1) * rowBytes, phCheckMemory + size_t(r) * rowBytes, size_t(rowBytes));
}

void ReleaseLocked() {
    std::free(phCheckMemory);
    phCheckMemory = nullptr;
    CheckBMPPageWidth = CheckBMPPageHeight = 0;
}

// The end of an endorsement is not among the library's exports, so a raster its caller started may
// still be held when the library is unloaded.
struct ReleasedAtUnload {
    ~ReleasedAtUnload() { ReleaseLocked(); }
} gReleasedAtUnload;

} // namespace

void TestShiftDownEndorsement() {
    std::lock_guard<std::mutex> lock(gEndorsementMutex);
    ShiftDownLocked();
}

int CheckStart(int width, int height) {
    std::lock_guard<std::mutex> lock(gEndorsementMutex);
    return StartLocked(width, height);
}

void GetTextToRasterLine(bool large, int row, const char* text, int width, uint8_t* line) {
    if (text == nullptr || line == nullptr)
        return;
    // A parameter that cannot be read (no scanner) is no choice of the alternative font.
    const bool alternative = !large && KELDGetParam(233) > 0;
    const uint8_t* font = large ? bChar40Font : alternative ? bChar12Font2 : bChar12Font;
    const uint8_t* widths = large ? iCharWidth40Font : alternative ? iCharWidth12Font2 : iCharWidth12Font;
    const int glyphBytes = large ? 160 : 24, wordBytes = large ? 4 : 2;
    int x = 0;
    for (const char* c = text; *c != 0 && *c != '\n'; ++c) {
        const unsigned code = static_cast<unsigned char>(*c);
        if (code < 0x20)
            continue;
        const int w = widths[code - 0x20];
        if (x + w > width)
            return;
        const uint8_t* word = font + (code - 0x20) * glyphBytes + row * wordBytes;
        uint32_t bits = 0;
        for (int k = 0; k < wordBytes; ++k)
            bits = bits << 8 | word[k];
        for (int p = 0; p < w; ++p)
            if (bits >> (wordBytes * 8 - 1 - p) & 1)
                line[(x + p) >> 3] |= static_cast<uint8_t>(0x80 >> ((x + p) & 7));
        x += w;
    }
}

int WriteStaticText(uint8_t* bitmap, char* text, bool large, int width, int height) {
    const size_t rowBytes = size_t(width / 8);
    std::memset(bitmap, 0, rowBytes * size_t(height));
    Blank(text);
    const int rows = large ? 40 : 12, lines = large ? 4 : 1, first = large ? 0 : 4;
    if (height < rows * lines)
        return 1;
    size_t i = 0;
    const size_t length = std::strlen(text);
    for (int j = 0; j < lines; ++j) {
        for (int k = 0; k < rows; ++k)
            GetTextToRasterLine(large, k, text + i, width, bitmap + rowBytes * size_t(first + j * rows + k));
        while (i < length && static_cast<unsigned char>(text[i]) > 31)
            ++i;
        while (i < length && static_cast<unsigned char>(text[i]) < 32)
            ++i;
    }
    return 0;
}

uint8_t* CreatepDIB(int width, int height, int bits) {
    bits = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
    if (width <= 0 || height <= 0)
        return nullptr;
    const size_t stride = (size_t(bits) * size_t(width) + 31) / 32 * 4;
    const size_t palette = size_t(NumColors(bits)) * 4;
    auto* dib = static_cast<uint8_t*>(std::calloc(40 + palette + stride * size_t(height) + 1024, 1));
    if (dib == nullptr)
        return nullptr;
    auto put32 = [dib](int at, uint32_t v) { std::memcpy(dib + at, &v, 4); };
    auto put16 = [dib](int at, uint16_t v) { std::memcpy(dib + at, &v, 2); };
    put32(0, 40);
    put32(4, uint32_t(width));
    put32(8, uint32_t(height));
    put16(12, 1);
    put16(14, uint16_t(bits));
    return dib;
}

EndorsementView CurrentEndorsement() {
    std::lock_guard<std::mutex> lock(gEndorsementMutex);
    EndorsementView v;
    v.started = phCheckMemory != nullptr;
    v.width = CheckBMPPageWidth;
    v.height = CheckBMPPageHeight;
    if (v.started)
        v.rows.assign(phCheckMemory, phCheckMemory + size_t(v.width / 8) * size_t(v.height));
    return v;
}

} // namespace brm::special

using namespace brm::special;

BRM_SPECIAL_EXPORT int CheckEndorsementStart(int type, int width) {
    if (brm::KELDGetParam(215) > 0)
        type = 244;
    brm::Trace(1, "CheckEndorsementStart(%d,%d)", type, width);
    if (width <= 100)
        width = 200;
    // Rounded up to whole words; a width past the last whole word cannot be held.
    const int64_t rounded = (int64_t(width) + 31) / 32 * 32;
    const int rows = RowsOfType(type);
    if (rows == 0)
        return kBadType;
    if (rounded > INT_MAX)
        return kNoBitmap;
    width = int(rounded);
    const int started = CheckStart(width, rows);
    return started != 0 ? started : 1;
}

BRM_SPECIAL_EXPORT int CheckEndorsementStaticText(int type, int size, const char* text) {
    const char* shown = text != nullptr ? text : "";
    if (std::strlen(shown) > 255)
        brm::Trace(1, "CheckEndorsementStaticText STRING TOO LONG");
    else
        brm::Trace(1, "CheckEndorsementStaticText(%d,%d,%s)", type, size, shown);
    // The caller's text stays as it is: the blanks go into a copy.
    std::string copy(shown);
    std::lock_guard<std::mutex> lock(gEndorsementMutex);
    if (phCheckMemory == nullptr)
        return kRefused;
    const bool large = brm::KELDGetParam(215) != 0 || size == 40;
    return WriteStaticText(phCheckMemory, copy.data(), large, CheckBMPPageWidth, CheckBMPPageHeight) == 0 ? 1
                                                                                                          : kRefused;
}

BRM_SPECIAL_EXPORT int CheckEndorsementImage(int, int x, int y, const uint8_t* image) {
    std::lock_guard<std::mutex> lock(gEndorsementMutex);
    if (phCheckMemory == nullptr)
        return kNoBitmap;
    if (image == nullptr)
        return kRefused;
    int16_t width, height, bits;
    std::memcpy(&width, image, 2);
    std::memcpy(&height, image + 2, 2);
    std::memcpy(&bits, image + 4, 2);
    if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t(x) + width > CheckBMPPageWidth ||
        int64_t(y) + height > int64_t(CheckBMPPageHeight) + 32 || bits != 1)
        return kRefused;
    const int bytes = (width + 7) / 8, rowBytes = CheckBMPPageWidth / 8;
    const int at = (x + 4) / 8;
    // The rounded position may pass the right edge: the copy stays within the row.
    const int kept = at + bytes > rowBytes ? rowBytes - at : bytes;
    for (int i = 0; i < height && y + i < CheckBMPPageHeight && kept > 0; ++i)
        std::memcpy(phCheckMemory + size_t(y + i) * rowBytes + at, image + 8 + size_t(i) * bytes, size_t(kept));
    return 1;
}

BRM_SPECIAL_EXPORT int CheckEndorsementInvert(int flag) {
    std::lock_guard<std::mutex> lock(gEndorsementMutex);
    if (phCheckMemory == nullptr)
        return kNoBitmap;
    const int rowBytes = CheckBMPPageWidth / 8;
    if (flag == 0) {
        for (size_t i = 0; i < size_t(rowBytes) * size_t(CheckBMPPageHeight); ++i)
            phCheckMemory[i] = static_cast<uint8_t>(~phCheckMemory[i]);
    } else if (LastTextWidth > 0 && LastTextWidth <= CheckBMPPageWidth) {
        for (int y = 0; y < CheckBMPPageHeight; ++y)
            for (int x = 0; x < LastTextWidth; ++x)
                phCheckMemory[size_t(y) * rowBytes + x / 8] ^= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return 0;
}

BRM_SPECIAL_EXPORT int CheckEndorsementDoubleWide() {
    std::lock_guard<std::mutex> lock(gEndorsementMutex);
    if (phCheckMemory == nullptr)
        return kNoBitmap;
    const int rowBytes = CheckBMPPageWidth / 8;
    auto* wide = static_cast<uint8_t*>(std::calloc(size_t(rowBytes) * size_t(CheckBMPPageHeight) + 32, 1));
    // Without memory the bitmap stays as it was.
    if (wide == nullptr)
        return kNoBitmap;
    for (int y = 0; y < CheckBMPPageHeight; ++y) {
        const uint8_t* in = phCheckMemory + size_t(y) * rowBytes;
        uint8_t* out = wide + size_t(y) * rowBytes;
        for (int i = 0; i < CheckBMPPageWidth / 2; ++i)
            if (in[i >> 3] & (0x80 >> (i & 7))) {
                out[(2 * i) >> 3] |= static_cast<uint8_t>(0x80 >> ((2 * i) & 7));
                out[(2 * i + 1) >> 3] |= static_cast<uint8_t>(0x80 >> ((2 * i + 1) & 7));
            }
    }
    std::free(phCheckMemory);
    phCheckMemory = wide;
    return 0;
}

BRM_SPECIAL_EXPORT uint8_t* CheckEndorsementEndpDIB(int) {
    brm::Trace(1, "CheckEndorsementEndpDIB");
    std::lock_guard<std::mutex> lock(gEndorsementMutex);
    if (phCheckMemory == nullptr)
        return nullptr;
    const int rowBytes = CheckBMPPageWidth / 8, height = CheckBMPPageHeight;
    ShiftDownLocked();
    uint8_t* dib = CreatepDIB(CheckBMPPageWidth, height, 1);
    if (dib == nullptr)
        return nullptr;
    std::memset(dib + 40, 0, 4);
    std::memset(dib + 44, 255, 4);
    const size_t stride = (size_t(CheckBMPPageWidth) + 31) / 32 * 4;
    for (int r = 0; r < height; ++r) {
        uint8_t* out = dib + 48 + size_t(height - 1 - r) * stride;
        const uint8_t* in = phCheckMemory + size_t(r) * rowBytes;
        for (int i = 0; i < rowBytes; ++i)
            out[i] = static_cast<uint8_t>(~in[i]);
    }
    ReleaseLocked();
    return dib;
}

BRM_SPECIAL_EXPORT int SetTextDitherMode(int mode) {
    std::lock_guard<std::mutex> lock(gEndorsementMutex);
    iTextDitherMode = mode;
    return 0;
}

BRM_SPECIAL_EXPORT int funcBMPHeader(int width, int height, int bits, int xDpi, int yDpi, uint8_t* out) {
    if (out == nullptr || (bits != 1 && bits != 4 && bits != 8) || width < 0 || height < 0)
        return 0;
    std::memset(out, 0, 54);
    auto put32 = [out](int at, uint32_t v) { std::memcpy(out + at, &v, 4); };
    auto put16 = [out](int at, uint16_t v) { std::memcpy(out + at, &v, 2); };
    const uint32_t colours = 1u << bits;
    const uint32_t offset = 54 + 4 * colours;
    const uint32_t row = bits == 1 ? ((uint32_t(width) + 31) / 8) & ~3u
                         : bits == 4 ? ((uint32_t(width) + 7) / 2) & ~3u
                                     : (uint32_t(width) + 3) & ~3u;
    out[0] = 'B';
    out[1] = 'M';
    put32(2, offset + uint32_t(height) * row);
    put32(10, offset);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, uint16_t(bits));
    put32(38, uint32_t(int64_t(xDpi) * 3937 / 100));
    put32(42, uint32_t(int64_t(yDpi) * 3937 / 100));
    put32(46, colours);
    const uint32_t step = bits == 1 ? 255 : bits == 4 ? 17 : 1;
    for (uint32_t i = 0; i < colours; ++i)
        std::memset(out + 54 + 4 * i, int(i * step), 3), out[54 + 4 * i + 3] = 0;
    return int(offset);
}
