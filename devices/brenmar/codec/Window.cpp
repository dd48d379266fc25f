// View window arithmetic on a decompression record, band placement and the image erasers.
#include "Bitonal.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

bool Odd(const DecompressionRecord* r) { return (r->uiRotation & 1) != 0; }
uint32_t ExtentX(const DecompressionRecord* r) { return Odd(r) ? r->uiWinHeight : r->uiWinWidth; }
uint32_t ExtentY(const DecompressionRecord* r) { return Odd(r) ? r->uiWinWidth : r->uiWinHeight; }

uint32_t Covered(uint32_t extent, uint32_t scale, uint32_t size) {
    if (scale == 0)
        return size;
    const uint64_t d = static_cast<uint64_t>(extent) * 2048 / scale;
    return static_cast<uint32_t>(d < size ? d : size);
}

void Fit(DecompressionRecord* r, int x1, int y1, int x2, int y2, bool square) {
    if (r->uiImageDpiX < 5 || r->uiImageDpiX > 8192 || r->uiImageDpiY < 5 || r->uiImageDpiY > 8192)
        r->uiImageDpiX = r->uiImageDpiY = 100;
    if (r->uiScreenDpiX < 5 || r->uiScreenDpiX > 8192 || r->uiScreenDpiY < 5 || r->uiScreenDpiY > 8192)
        r->uiScreenDpiX = r->uiScreenDpiY = 100;
    const int64_t e = ExtentX(r), f = ExtentY(r);
    const int64_t gx = Odd(r) ? r->uiScreenDpiY : r->uiScreenDpiX;
    const int64_t gy = Odd(r) ? r->uiScreenDpiX : r->uiScreenDpiY;
    const int64_t l = std::llabs(static_cast<int64_t>(x2) - x1), m = std::llabs(static_cast<int64_t>(y2) - y1);
    if (e <= 0 || f <= 0 || l <= 16 || m <= 16) {
        r->uiScaleX = r->uiScaleY = 2048;
        return;
    }
    int64_t sx = e * 2048 / l, sy = f * 2048 / m;
    if (sx > 128000)
        sx = 128000;
    if (sy > 128000)
        sy = 128000;
    if (square) {
        const int64_t t = r->uiImageDpiX * sx / gx, u = r->uiImageDpiY * sy / gy;
        if (u < t)
            sx = gx * u / r->uiImageDpiX;
        else if (t < u)
            sy = t * gy / r->uiImageDpiY;
    }
    r->uiScaleX = static_cast<uint32_t>(Clamp(sx, 32, 128000));
    r->uiScaleY = static_cast<uint32_t>(Clamp(sy, 32, 128000));
    r->iWinLeft = x1 < x2 ? x1 : x2;
    r->uiWinTop = static_cast<uint32_t>(y1 < y2 ? y1 : y2);
    ViewableArea(r);
}

// Masks of the bits before bit position p and of the bits from p on.
constexpr uint8_t ClearMask[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr uint8_t ClearMask2[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

// Whitens pixels [x1, x2) of a line of `width` pixels, clipped to the line.
void ClearSpan(uint8_t* line, int width, int x1, int x2) {
    if (x1 < 0)
        x1 = 0;
    if (x2 > width)
        x2 = width;
    if (x1 >= x2)
        return;
    const int b1 = x1 / 8, b2 = x2 / 8;
    if (b1 == b2) {
        line[b1] &= static_cast<uint8_t>(ClearMask[x1 % 8] | ClearMask2[x2 % 8]);
        return;
    }
    line[b1] &= ClearMask[x1 % 8];
    for (int b = b1 + 1; b < b2; ++b)
        line[b] = 0;
    if (x2 % 8 != 0)
        line[b2] &= ClearMask2[x2 % 8];
}

int Erase(DecompressionRecord* r, int x1, int y1, int x2, int y2, CompressionRecord* c, bool inside) {
    if (r == nullptr || c == nullptr)
        return 8;
    if (r->iWinLeft != 0 || r->uiWinTop != 0 || r->uiScaleX != 2048 || r->uiScaleY != 2048 ||
        r->uiWinWidth != r->uiWidth || r->uiWinHeight != r->uiHeight || c->uiWidth != r->uiWidth || x1 >= x2 ||
        y1 >= y2)
        return 8;
    if (CompressionStart(c) != 0)
        return 8;
    const int started = InitDecomp(r);
    if (started != 0) {
        CompressEnd(c);
        return started;
    }
    const int width = static_cast<int>(r->uiWidth);
    const size_t bytes = static_cast<size_t>(width + 7) / 8;
    // A turned record's band lines run along the image's height: the line has a buffer of its own.
    auto* line = static_cast<uint8_t*>(std::malloc(bytes));
    if (line == nullptr) {
        ExitDecomp(r);
        CompressEnd(c);
        return 8;
    }
    bool failed = false;
    while (r->uiLine < r->uiHeight) {
        if (!failed) {
            while (r->uiReadPos >= r->uiBlockSize && r->uiReadPos < r->uiReadBufSize + 16 &&
                   r->iReadCount >= static_cast<int>(r->uiBlockSize))
                brm::ReadNextBlock(r);
            std::swap(r->piRuns, r->piRefRuns);
            const int result = brm::DecodeRecordLine(r);
            if (result != 0) {
                r->iError = result;
                r->iErrorLine = static_cast<int32_t>(r->uiLine);
                failed = true;
            }
        }
        std::memset(line, 0, bytes);
        const int y = static_cast<int>(r->uiLine);
        if (!failed) {
            if (inside) {
                brm::build(line, r->piRuns, width);
                if (y >= y1 && y <= y2)
                    ClearSpan(line, width, x1, x2);
            } else if (y >= y1 && y <= y2) {
                brm::build(line, r->piRuns, width);
                ClearSpan(line, width, 0, x1);
                ClearSpan(line, width, x2, width);
            }
        }
        CompressLine(c, line);
        r->uiLine++;
    }
    std::free(line);
    ExitDecomp(r);
    // A strip that could not be written out is no erased image.
    return CompressEnd(c) < 0 ? 8 : 16;
}

} // namespace

BRM_CODEC_EXPORT void ViewableArea(DecompressionRecord* r) {
    if (static_cast<uint32_t>(r->iWinLeft) >= r->uiWidth)
        r->iWinLeft = 0;
    if (r->uiWinTop >= r->uiHeight)
        r->uiWinTop = 0;
    const uint32_t d = Covered(ExtentX(r), r->uiScaleX, r->uiWidth);
    if (static_cast<uint64_t>(r->iWinLeft) + d > r->uiWidth)
        r->iWinLeft = static_cast<int32_t>(r->uiWidth - d);
    r->uiVisibleWidth = d;
    const uint32_t v = Covered(ExtentY(r), r->uiScaleY, r->uiHeight);
    if (static_cast<uint64_t>(r->uiWinTop) + v > r->uiHeight)
        r->uiWinTop = r->uiHeight - v;
    r->uiVisibleHeight = v;
}

BRM_CODEC_EXPORT void WinZoomPoints(DecompressionRecord* r, int x1, int y1, int x2, int y2) {
    Fit(r, x1, y1, x2, y2, true);
}
BRM_CODEC_EXPORT void WinZoomPointsNonSquare(DecompressionRecord* r, int x1, int y1, int x2, int y2) {
    Fit(r, x1, y1, x2, y2, false);
}
BRM_CODEC_EXPORT void WinFullImage(DecompressionRecord* r) {
    Fit(r, 0, 0, static_cast<int>(r->uiWidth), static_cast<int>(r->uiHeight), true);
}
BRM_CODEC_EXPORT void WinFullImageNonSquare(DecompressionRecord* r) {
    Fit(r, 0, 0, static_cast<int>(r->uiWidth), static_cast<int>(r->uiHeight), false);
}

BRM_CODEC_EXPORT void WinZoom(DecompressionRecord* r, int factor) {
    const int64_t sx = (static_cast<int64_t>(r->uiScaleX) * factor + 1024) / 2048;
    const int64_t sy = (static_cast<int64_t>(r->uiScaleY) * factor + 1024) / 2048;
    r->uiScaleX = static_cast<uint32_t>(Clamp(sx, 16, 128000));
    r->uiScaleY = static_cast<uint32_t>(Clamp(sy, 16, 128000));
    const int64_t dw = static_cast<int64_t>(Covered(ExtentX(r), r->uiScaleX, r->uiWidth)) - r->uiVisibleWidth;
    const int64_t dh = static_cast<int64_t>(Covered(ExtentY(r), r->uiScaleY, r->uiHeight)) - r->uiVisibleHeight;
    r->iWinLeft = static_cast<int32_t>(r->iWinLeft - dw / 2);
    r->uiWinTop = static_cast<uint32_t>(static_cast<int64_t>(r->uiWinTop) - dh / 2);
    ViewableArea(r);
}

BRM_CODEC_EXPORT void WindowToImage(DecompressionRecord* r, int x, int y, int* imageX, int* imageY) {
    const int64_t W = r->uiWinWidth, H = r->uiWinHeight;
    const int64_t sx = r->uiScaleX == 0 ? 2048 : r->uiScaleX, sy = r->uiScaleY == 0 ? 2048 : r->uiScaleY;
    int64_t u, v;
    switch (r->uiRotation) {
    case 1: u = y; v = W - x; break;
    case 2: u = W - x; v = H - y; break;
    case 3: u = H - y; v = x; break;
    default: u = x; v = y; break;
    }
    const int64_t ix = u * 2048 / sx + r->iWinLeft, iy = v * 2048 / sy + r->uiWinTop;
    if (imageX != nullptr)
        *imageX = static_cast<int>(Clamp(ix, 0, static_cast<int64_t>(r->uiWidth) - 1));
    if (imageY != nullptr)
        *imageY = static_cast<int>(Clamp(iy, 0, static_cast<int64_t>(r->uiHeight) - 1));
}

BRM_CODEC_EXPORT void ImageToWindow(DecompressionRecord* r, int imageX, int imageY, int* x, int* y) {
    const int64_t W = r->uiWinWidth, H = r->uiWinHeight;
    const int64_t a = ((static_cast<int64_t>(imageX) - r->iWinLeft) * r->uiScaleX + 1024) / 2048;
    const int64_t b = ((static_cast<int64_t>(imageY) - r->uiWinTop) * r->uiScaleY + 1024) / 2048;
    int64_t wx, wy;
    switch (r->uiRotation) {
    case 1: wx = W - b; wy = a; break;
    case 2: wx = W - a; wy = H - b; break;
    case 3: wx = b; wy = H - a; break;
    default: wx = a; wy = b; break;
    }
    if (x != nullptr)
        *x = static_cast<int>(wx);
    if (y != nullptr)
        *y = static_cast<int>(wy);
}

BRM_CODEC_EXPORT void WinMoveImage(DecompressionRecord* r, int dx, int dy) {
    int x0, y0, x1, y1;
    WindowToImage(r, 0, 0, &x0, &y0);
    WindowToImage(r, dx, dy, &x1, &y1);
    int64_t left = static_cast<int64_t>(r->iWinLeft) + (x1 - x0);
    int64_t top = static_cast<int64_t>(r->uiWinTop) + (y1 - y0);
    if (x1 - x0 > 0 && left >= static_cast<int64_t>(r->uiWidth))
        left = static_cast<int64_t>(r->uiWidth) - 1;
    if (y1 - y0 > 0 && top >= static_cast<int64_t>(r->uiHeight))
        top = static_cast<int64_t>(r->uiHeight) - 1;
    r->iWinLeft = static_cast<int32_t>(left);
    r->uiWinTop = static_cast<uint32_t>(top);
    ViewableArea(r);
}

BRM_CODEC_EXPORT void MoveImage(DecompressionRecord* r, int dx, int dy) {
    r->iWinLeft += dx;
    r->uiWinTop = static_cast<uint32_t>(static_cast<int64_t>(r->uiWinTop) + dy);
    ViewableArea(r);
}

BRM_CODEC_EXPORT void RotateCoordinates(DecompressionRecord* r, BandRect* rect) {
    rect->iRotation = static_cast<int32_t>(r->uiRotation);
    const int32_t W = static_cast<int32_t>(r->uiWinWidth), H = static_cast<int32_t>(r->uiWinHeight);
    const int32_t lines = static_cast<int32_t>(r->uiBandLines), out = static_cast<int32_t>(r->uiOutLine);
    switch (r->uiRotation) {
    case 0: *rect = BandRect{0, W, lines, 0, out - lines}; break;
    case 1: *rect = BandRect{1, lines, H, W - out, 0}; break;
    case 2: *rect = BandRect{2, W, lines, 0, H - out}; break;
    case 3: *rect = BandRect{3, lines, H, out - lines, 0}; break;
    default: break;
    }
}

BRM_CODEC_EXPORT int EraseInImage(DecompressionRecord* r, int x1, int y1, int x2, int y2, CompressionRecord* c) {
    return Erase(r, x1, y1, x2, y2, c, true);
}

BRM_CODEC_EXPORT int EraseOutImage(DecompressionRecord* r, int x1, int y1, int x2, int y2, CompressionRecord* c) {
    return Erase(r, x1, y1, x2, y2, c, false);
}
