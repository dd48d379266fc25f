// Reading a scanned side from the scanner into a DIB: the grey read in one piece, the true-colour
// reads slice by slice while the document moves, and the rotation of the native lines.

#include "SorterDevice.h"

#include "CommHub.h"
#include "EventLog.h"
#include "SxConfigurationData.h"
#include "TiffWrap.h"
#include "UsbDeviceMac.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace SXEngine {

namespace {
constexpr const char* kImagesSource = "source/sorterdeviceimages.cpp";
constexpr unsigned int kPixelOffset = 40 + 1024;
constexpr unsigned int kAcqCapacity = 12582912; // each acquisition buffer of the device
constexpr unsigned int kFullLineMsx = 852;
constexpr unsigned int kFullLinePlus = 1280;

unsigned int PelsPerMetre(unsigned int resolution) {
    return resolution == 100 ? 3937 : (resolution == 200 ? 7874 : 11811);
}

// Lines read, rounded up to a multiple of 4, less the lines the scanner leaves at the end; 0 when
// nothing of an image remains.
unsigned int LineCount(unsigned long long bytes, unsigned int lineWidth, unsigned int dropped) {
    if (lineWidth == 0)
        return 0;
    const unsigned long long lines = ((bytes / lineWidth) + 3) & ~3ULL;
    return lines > dropped ? static_cast<unsigned int>(lines - dropped) : 0;
}


long long Rate(unsigned long long bytes, long long ms) {
    return ms > 0 ? static_cast<long long>(bytes / 1024) / ms : 0;
}

// One side of a slice read.
struct SliceSide {
    unsigned int side = 0;
    unsigned int resolution = 0;
    unsigned int lineWidth = 0;
    unsigned char* write = nullptr;
    unsigned char* start = nullptr;
    unsigned long long room = 0; // bytes the staging buffer and the DIB both hold
    unsigned int lastSeen = 0, lastRead = 0, leftover = 0, lines = 0, current = 0, newAmount = 0;
    unsigned long long bytes = 0;
    bool mark = false, done = false;
    unsigned int stillPolls = 0;
    unsigned int largest = 0;    // the largest size seen: only a size past it is growth
    unsigned int growthTick = 0; // when the size last grew
};

// A size past every one seen before restarts the bound on waiting for growth.
void NoteGrowth(SliceSide& s, unsigned int now) {
    if (s.current > s.largest) {
        s.largest = s.current;
        s.growthTick = now;
    }
}

unsigned int NewAmount(const SliceSide& s) {
    unsigned int amount = s.current != 0 && s.current > s.lastRead ? s.current - s.lastRead : 0;
    if (s.mark && amount == 0)
        amount = 1;
    return amount;
}

} // namespace

#define IMG_LOG(kind, ...) addEntry(kImagesSource, __LINE__, kind, __VA_ARGS__)

unsigned int SorterDevice::nativeLineWidth(unsigned int resolution) {
    return resolution == 100 ? 426 : (resolution == 200 ? 852 : 1280);
}

unsigned int SorterDevice::requestedLineCount(bool plus, unsigned int resolution, unsigned int size) {
    const unsigned long long lines = 16ULL * size;
    unsigned long long count = lines;
    if (!plus)
        count = resolution == 100 ? lines / 2 : lines;
    else if (resolution == 100)
        count = lines / 3;
    else if (resolution == 200)
        count = lines * 2 / 3;
    return count > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<unsigned int>(count);
}

bool SorterDevice::isRearImageRequested() {
    return (m_DeviceParameters.ImagePropertiesRear1.Format & 0xFFFF) != 0 ||
           (m_DeviceParameters.ImagePropertiesRear2.Format & 0xFFFF) != 0;
}

bool SorterDevice::getCompressionSide(unsigned long front, CompressionSide* side) {
    if (side == nullptr)
        return false;
    const _ImageProperties& first = front != 0 ? m_DeviceParameters.ImagePropertiesFront1 : m_DeviceParameters.ImagePropertiesRear1;
    const _ImageProperties& second = front != 0 ? m_DeviceParameters.ImagePropertiesFront2 : m_DeviceParameters.ImagePropertiesRear2;
    *side = CompressionSide{};
    side->formatWord[0] = first.Format;
    side->formatWord[1] = second.Format;
    side->resolution[0] = first.Resolution;
    side->resolution[1] = second.Resolution;
    side->threshold[0] = first.Threshold;
    side->threshold[1] = second.Threshold;
    side->acquisitionColour = front != 0 ? m_HWAcquisitionColorFront : m_HWAcquisitionColorRear;
    side->acquisitionResolution = front != 0 ? m_dwFrontResolution : m_dwRearResolution;
    side->snippetResolution = front != 0 ? m_pConfig->getSnippetFrontResolution() : m_pConfig->getSnippetRearResolution();
    for (const SNIPPET_PROPERTIES& r : m_DeviceParameters.SnippetProperties)
        side->snippetsWanted = side->snippetsWanted || (r.Enable != 0 && r.Front == (front != 0 ? 1u : 0u));
    getImageAdjustment(front, &side->contrast, &side->brightness);
    return true;
}

bool SorterDevice::captureSideImage(unsigned long front, unsigned long start) {
    if (!m_pUsbDevice->captureImage(front, start)) {
        usbFailure("SorterDevice::captureSideImage: UsbDevice::captureImage failed");
        return false;
    }
    return true;
}

void SorterDevice::fillBitmapPalette(unsigned char* palette, unsigned int bits) {
    if (palette == nullptr || bits > 8)
        return;
    const unsigned int entries = 1u << bits;
    std::memset(palette, 0, 4 * entries);
    if (bits == 8) {
        for (unsigned int i = 0; i < 256; ++i)
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
    } else if (entries > 1) {
        palette[4] = palette[5] = palette[6] = 255;
    }
}

void SorterDevice::fillBitmapHeader(tagBITMAPINFOHEADER* header, unsigned int, unsigned int resolution, void*,
                                    unsigned int* lineWidth) {
    if (header == nullptr)
        return;
    std::memset(header, 0, sizeof *header);
    header->biSize = 40;
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biCompression = 0;
    header->biXPelsPerMeter = header->biYPelsPerMeter = static_cast<int32_t>(PelsPerMetre(resolution));
    if (lineWidth != nullptr)
        *lineWidth = nativeLineWidth(resolution);
}

bool SorterDevice::getFirstDefectivePixel(unsigned int depth, unsigned int* first, unsigned int* step) {
    if (first == nullptr || step == nullptr || depth != 8) {
        IMG_LOG(ERROR, "Unexpected error");
        return false;
    }
    if (isPlus()) {
        *first = 1300;
        *step = 0;
    } else {
        *first = m_E2PromId.byVbMajor >= 11 ? 92 : 89;
        *step = 96;
    }
    return true;
}

namespace {

// Native lines [l0, l1) and pixels [i0, i1) of the transpose below, one byte at a time, in square
// tiles so the reads of a tile's lines and the writes of its rows both stay in the cache.
void TransposePart(const unsigned char* native, unsigned char* pixels, unsigned int lineWidth,
                   unsigned int lineCount, bool mirrored, unsigned int l0, unsigned int l1, unsigned int i0,
                   unsigned int i1) {
    constexpr unsigned int kTile = 32;
    for (unsigned int t0 = l0; t0 < l1; t0 += kTile) {
        const unsigned int t1 = std::min(l1, t0 + kTile);
        for (unsigned int j0 = i0; j0 < i1; j0 += kTile) {
            const unsigned int j1 = std::min(i1, j0 + kTile);
            for (unsigned int i = j0; i < j1; ++i) {
                const unsigned char* src = native + i;
                unsigned char* row = pixels + static_cast<size_t>(i) * lineCount;
                for (unsigned int l = t0; l < t1; ++l)
                    row[mirrored ? lineCount - 1 - l : l] = src[static_cast<size_t>(l) * lineWidth];
            }
        }
    }
}

#ifdef __SSE2__
// 16 native lines of 16 pixels, line k at first + k * lineStep, become 16 rows of 16 bytes, row c at
// out + c * rowStep holding pixel c of the 16 lines in their order.
void TransposeTile16(const unsigned char* first, ptrdiff_t lineStep, unsigned char* out, size_t rowStep) {
    __m128i r[16], a[16];
    for (int k = 0; k < 16; ++k)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k * lineStep));
    // Pairs of lines, then groups of 4 and 8, until each register holds one pixel of all 16 lines.
    for (int k = 0; k < 8; ++k) {
        a[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        a[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
    for (int g = 0; g < 4; ++g)
        for (int h = 0; h < 2; ++h) {
            r[g * 4 + h * 2] = _mm_unpacklo_epi16(a[4 * g + h], a[4 * g + 2 + h]);
            r[g * 4 + h * 2 + 1] = _mm_unpackhi_epi16(a[4 * g + h], a[4 * g + 2 + h]);
        }
    for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 4; ++q) {
            a[p * 8 + 2 * q] = _mm_unpacklo_epi32(r[2 * p * 4 + q], r[(2 * p + 1) * 4 + q]);
            a[p * 8 + 2 * q + 1] = _mm_unpackhi_epi32(r[2 * p * 4 + q], r[(2 * p + 1) * 4 + q]);
        }
    for (int m = 0; m < 8; ++m) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * m) * rowStep), _mm_unpacklo_epi64(a[m], a[8 + m]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * m + 1) * rowStep),
                         _mm_unpackhi_epi64(a[m], a[8 + m]));
    }
}
#endif

// Native line l becomes column l (or lineCount - 1 - l when mirrored) of the rotated image: blocks of
// 16 lines by 16 pixels at a time where the vector unit has them, the edges one byte at a time.
void TransposeLines(const unsigned char* native, unsigned char* pixels, unsigned int lineWidth,
                    unsigned int lineCount, bool mirrored) {
    unsigned int lines16 = 0;
    unsigned int width16 = 0;
#ifdef __SSE2__
    lines16 = lineCount & ~15u;
    width16 = lineWidth & ~15u;
    const ptrdiff_t step = static_cast<ptrdiff_t>(lineWidth);
    for (unsigned int l0 = 0; l0 < lines16; l0 += 16) {
        // Mirrored, the block's lines are read last first, so that its rows come out in place.
        const unsigned char* first =
            native + static_cast<size_t>(mirrored ? l0 + 15 : l0) * lineWidth;
        const unsigned int column = mirrored ? lineCount - 16 - l0 : l0;
        for (unsigned int i0 = 0; i0 < width16; i0 += 16)
            TransposeTile16(first + i0, mirrored ? -step : step,
                            pixels + static_cast<size_t>(i0) * lineCount + column, lineCount);
    }
    TransposePart(native, pixels, lineWidth, lineCount, mirrored, 0, lines16, width16, lineWidth);
#endif
    TransposePart(native, pixels, lineWidth, lineCount, mirrored, lines16, lineCount, 0, lineWidth);
}

} // namespace

void SorterDevice::rotateNativeImage(unsigned long front, const unsigned char* native, unsigned char* pixels,
                                     unsigned int depth, unsigned int lineWidth, unsigned int lineCount) {
    if (native == nullptr || pixels == nullptr || lineWidth == 0)
        return;
    unsigned int first = 0, step = 0;
    if (!getFirstDefectivePixel(depth, &first, &step))
        return;
    if (!isPlus() && lineWidth == nativeLineWidth(100)) {
        first /= 2;
        step /= 2;
    }
    const bool mirrored = front != 0; // the front is mirrored along the document
    TransposeLines(native, pixels, lineWidth, lineCount, mirrored);
    // A defective position needs a neighbour on the line.
    if (first >= lineWidth || lineWidth < 2)
        return;
    // The mended pixels overwrite their transposed values; they depend only on the native line.
    for (unsigned int l = 0; l < lineCount; ++l) {
        const unsigned char* line = native + static_cast<size_t>(l) * lineWidth;
        const unsigned int column = mirrored ? lineCount - 1 - l : l;
        for (unsigned int p = first; p < lineWidth; p += step) {
            unsigned char value;
            if (p == 0)
                value = line[1];
            else if (p == lineWidth - 1)
                value = line[lineWidth - 2];
            else
                value = static_cast<unsigned char>((line[p - 1] + line[p + 1]) / 2);
            pixels[static_cast<size_t>(p) * lineCount + column] = value;
            if (step == 0)
                break;
        }
    }
}

bool SorterDevice::readDibImageBuffer(unsigned int side, unsigned char* dib, unsigned int sizeSelector,
                                      unsigned int capacity) {
    if (dib == nullptr || (side != 1 && side != 2) || capacity < kPixelOffset) {
        IMG_LOG(ERROR, "Unexpected error");
        return false;
    }
    // A second reader (a service tool's read) waits: the lines of both would share the buffer.
    std::lock_guard<std::mutex> staging(m_AcqBufferMutex);
    unsigned int size = 0;
    const bool sized = readImageSize(static_cast<unsigned char>(side), &size, sizeSelector);
    if (!sized || size == 0) {
        IMG_LOG(ERROR, "ReadImageSize failed (%d,%d,%d)", side, sized ? 1 : 0, size);
        return false;
    }
    IMG_LOG(MESS, "TRASF Image size %d", size);
    const unsigned int resolution = side == 1 ? m_dwFrontResolution : m_dwRearResolution;
    const unsigned int depth = side == 1 ? m_HWAcquisitionColorDepthFront : m_HWAcquisitionColorDepthRear;
    const unsigned int lineWidth = nativeLineWidth(resolution);
    const unsigned int lines = requestedLineCount(isPlus(), resolution, size);
    const unsigned long long request = static_cast<unsigned long long>(lineWidth) * lines;
    // The announcement is bounded by the staging buffer and the caller's DIB.
    const unsigned long long room = std::min<unsigned long long>(kAcqCapacity, capacity - kPixelOffset);
    if (request > room) {
        IMG_LOG(ERROR, "TRASF Image too large (%u,%u,%llu)", side, size, request);
        return false;
    }
    tagBITMAPINFOHEADER header{};
    fillBitmapHeader(&header, depth, resolution, nullptr, nullptr);
    header.biWidth = static_cast<int32_t>(lineWidth);
    header.biHeight = static_cast<int32_t>(lines);
    header.biSizeImage = static_cast<uint32_t>(request);
    fillBitmapPalette(dib + 40, 8);

    IMG_LOG(MESS, "Trying to lower transfer thread priority");
    const unsigned int started = cmnGetTickCount();
    unsigned int received = 0;
    if (!readAcquiredData(static_cast<unsigned char>(side), resolution, m_pAcqBuffer[0],
                          static_cast<unsigned int>(request), &received)) {
        IMG_LOG(ERROR, "ReadAcquiredData failed");
        return false;
    }
    const long long elapsed = static_cast<long long>(cmnGetTickCount() - started);
    IMG_LOG(MESS, "TRASF %u KB, %lld ms, %lld MB/s", received / 1024, elapsed, Rate(received, elapsed));
    IMG_LOG(MESS, "Trying to raise transfer thread priority");

    const unsigned int count = LineCount(received, lineWidth, 8);
    if (count == 0) {
        IMG_LOG(ERROR, "TRASF Image too short (%u,%u)", side, received);
        return false;
    }
    const unsigned int rotateStart = cmnGetTickCount();
    rotateNativeImage(side == 1 ? 1 : 0, m_pAcqBuffer[0], dib + kPixelOffset, depth, lineWidth, count);
    header.biWidth = static_cast<int32_t>(count);
    header.biHeight = static_cast<int32_t>(lineWidth);
    header.biSizeImage = lineWidth * count;
    std::memcpy(dib, &header, sizeof header);
    IMG_LOG(MESS, "TRASF Img Rotate in %lld ms", static_cast<long long>(cmnGetTickCount() - rotateStart));
    return true;
}

namespace {

// What a pass without reading makes of a side's sizes.
enum class Detect { Poll, Ended, Failed };

} // namespace

bool SorterDevice::readTrueColorDIB(unsigned long front, unsigned char* dib, unsigned int capacity) {
    if (dib == nullptr || capacity < kPixelOffset) {
        IMG_LOG(ERROR, "Unexpected error");
        return false;
    }
    std::lock_guard<std::mutex> staging(m_AcqBufferMutex);
    SliceSide s;
    s.side = front != 0 ? 1 : 2;
    s.resolution = front != 0 ? m_dwFrontResolution : m_dwRearResolution;
    const unsigned int depth = front != 0 ? m_HWAcquisitionColorDepthFront : m_HWAcquisitionColorDepthRear;
    tagBITMAPINFOHEADER header{};
    fillBitmapHeader(&header, depth, s.resolution, nullptr, &s.lineWidth);
    fillBitmapPalette(dib + 40, 8);
    s.start = s.write = m_pAcqBuffer[0];
    s.room = std::min<unsigned long long>(kAcqCapacity, capacity - kPixelOffset);
    s.growthTick = cmnGetTickCount();

    unsigned int slices = 0;
    bool ok = true;
    unsigned int lastPoll = 0;
    bool polled = false;
    for (;;) {
        if (!s.mark) {
            const unsigned int now = cmnGetTickCount();
            if (polled && now - lastPoll < 20)
                cmnSleep(static_cast<int>(20 - (now - lastPoll)));
            lastPoll = cmnGetTickCount();
            polled = true;
            if (!readImageSize(static_cast<unsigned char>(s.side), &s.current, 0)) {
                IMG_LOG(MESS, "ReadImageSize failed (%d,%d,%d)", s.side, 0, s.current);
                ok = false;
                break;
            }
        } else {
            s.current = s.lastSeen;
        }
        NoteGrowth(s, cmnGetTickCount());
        s.newAmount = NewAmount(s);
        if (!(s.newAmount > 100 || (s.mark && s.newAmount != 0))) {
            if (!s.mark && s.current != s.lastSeen) {
                s.lastSeen = s.current;
                s.stillPolls = 0;
                // A size that changes without growing is no progress either.
                if (cmnGetTickCount() - s.growthTick > kSliceGrowthLimitMs) {
                    IMG_LOG(ERROR, "TRASF Image size not growing (%u,%u)", s.side, s.current);
                    ok = false;
                    break;
                }
                continue;
            }
            if (s.lastSeen == 0 || slices == 0) {
                // An image that stopped growing below the slice size is read whole; one that never
                // grows fails.
                if (s.current > s.lastRead && ++s.stillPolls >= kSliceStillPolls) {
                    s.mark = true;
                    IMG_LOG(MESS, "TRASF Last slice detected (%u,%u,%u)", s.current, s.lastSeen, slices);
                } else if (cmnGetTickCount() - s.growthTick > kSliceGrowthLimitMs) {
                    IMG_LOG(ERROR, "TRASF Image size not growing (%u,%u)", s.side, s.current);
                    ok = false;
                    break;
                }
                continue;
            }
            if (s.mark) {
                IMG_LOG(MESS, "TRASF Last Img slice w/o Transfer (%u,%u,%u,%u)", s.lines, s.lastSeen, slices,
                        s.current);
                break;
            }
            s.mark = true;
            IMG_LOG(MESS, "TRASF Last slice detected (%u,%u,%u)", s.current, s.lastSeen, slices);
            continue;
        }
        ++slices;
        IMG_LOG(MESS, "TRASF ---------------------------------------");
        IMG_LOG(MESS, "TRASF Img slice ready (%u-%u=%u)(%u)", s.current, s.lastRead, s.newAmount, s.lines);
        const unsigned long long request = static_cast<unsigned long long>(s.newAmount) * s.lineWidth * 16 + s.leftover;
        if (static_cast<unsigned long long>(s.write - s.start) + request > s.room) {
            IMG_LOG(ERROR, "TRASF Image too large (%u,%llu)", s.side, request);
            ok = false;
            break;
        }
        IMG_LOG(MESS, "Trying to lower transfer thread priority");
        const unsigned char selector =
            static_cast<unsigned char>(s.side | (s.bytes > 0 ? 16 : 0) | (!s.mark ? 32 : 0));
        const unsigned int started = cmnGetTickCount();
        unsigned int received = 0;
        const bool read = readAcquiredData(selector, s.resolution, s.write, static_cast<unsigned int>(request), &received);
        IMG_LOG(MESS, "Trying to raise transfer thread priority");
        if (!read || received == 0) {
            IMG_LOG(ERROR, "ReadAcquiredData failed (%d,%u)", read ? 1 : 0, received);
            ok = false;
            break;
        }
        s.write += received;
        s.leftover = static_cast<unsigned int>(request - received);
        s.lines += 16 * s.newAmount;
        s.bytes += received;
        s.lastRead = s.current;
        if (s.current != 0)
            s.lastSeen = s.current;
        const long long elapsed = static_cast<long long>(cmnGetTickCount() - started);
        IMG_LOG(MESS, "TRASF %u KB, %lld ms, %lld MB/s", received / 1024, elapsed, Rate(received, elapsed));
        if (s.mark)
            break;
    }
    if (!ok || s.lines == 0)
        return false;
    const unsigned int full = isPlus() ? kFullLinePlus : kFullLineMsx;
    const unsigned int count = LineCount(s.bytes, full, 8);
    if (count == 0) {
        IMG_LOG(ERROR, "TRASF Image too short (%u,%llu)", s.side, s.bytes);
        return false;
    }
    const unsigned int rotateStart = cmnGetTickCount();
    rotateNativeImage(front, s.start, dib + kPixelOffset, depth, s.lineWidth, count);
    header.biWidth = static_cast<int32_t>(count);
    header.biHeight = static_cast<int32_t>(full);
    header.biSizeImage = full * count;
    std::memcpy(dib, &header, sizeof header);
    IMG_LOG(MESS, "TRASF Img Rotate in %lld ms", static_cast<long long>(cmnGetTickCount() - rotateStart));
    return true;
}

bool SorterDevice::readTrueColorDIBFR(unsigned char* frontDib, unsigned char* rearDib, unsigned int capacity) {
    if (frontDib == nullptr || rearDib == nullptr || capacity < kPixelOffset) {
        IMG_LOG(ERROR, "Unexpected error");
        return false;
    }
    std::lock_guard<std::mutex> staging(m_AcqBufferMutex);
    const unsigned int threshold = isPlus() ? 10 : 25;
    IMG_LOG(CALL, "TRASF ReadTrueColorDIBFR(0x%08x,0x%08x) Slice %d Poll %d",
            static_cast<unsigned int>(reinterpret_cast<uintptr_t>(frontDib)),
            static_cast<unsigned int>(reinterpret_cast<uintptr_t>(rearDib)), threshold, isPlus() ? 5 : 10);
    SliceSide f, r;
    tagBITMAPINFOHEADER headers[2] = {};
    f.side = 1;
    r.side = 2;
    f.resolution = m_dwFrontResolution;
    r.resolution = m_dwRearResolution;
    fillBitmapHeader(&headers[0], m_HWAcquisitionColorDepthFront, f.resolution, nullptr, &f.lineWidth);
    fillBitmapHeader(&headers[1], m_HWAcquisitionColorDepthRear, r.resolution, nullptr, &r.lineWidth);
    fillBitmapPalette(frontDib + 40, 8);
    fillBitmapPalette(rearDib + 40, 8);
    f.start = f.write = m_pAcqBuffer[0];
    r.start = r.write = m_pAcqBuffer[1];
    f.room = r.room = std::min<unsigned long long>(kAcqCapacity, capacity - kPixelOffset);
    f.growthTick = r.growthTick = cmnGetTickCount();
    unsigned int slices = 0;
    bool ok = true;

    // Reads one slice of a side; false on a failed read.
    auto slice = [&](SliceSide& s, const char* name) -> bool {
        const unsigned long long request = static_cast<unsigned long long>(s.newAmount) * s.lineWidth * 16 + s.leftover;
        if (request == 0)
            return true;
        if (std::strcmp(name, "FRONT") == 0)
            IMG_LOG(MESS, "TRASF FRONT Img slice ready (%u-%u=%u)(%u)", s.current, s.lastRead, s.newAmount, s.lines);
        else
            IMG_LOG(MESS, "TRASF REAR Img slice ready (%u-%u=%u)", s.current, s.lastRead, s.newAmount);
        if (static_cast<unsigned long long>(s.write - s.start) + request > s.room) {
            IMG_LOG(ERROR, "TRASF %s Image too large (%llu)", name, request);
            return false;
        }
        const unsigned char selector =
            static_cast<unsigned char>(s.side | (s.bytes > 0 ? 16 : 0) | (!s.mark ? 32 : 0));
        const unsigned int started = cmnGetTickCount();
        unsigned int received = 0;
        const bool read = readAcquiredData(selector, s.resolution, s.write, static_cast<unsigned int>(request), &received);
        if (!read || received == 0) {
            IMG_LOG(ERROR, "TRASF %s failed (%d,%u)", name, read ? 1 : 0, received);
            return false;
        }
        s.write += received;
        s.leftover = static_cast<unsigned int>(request - received);
        s.lines += 16 * s.newAmount;
        s.bytes += received;
        s.lastRead = s.current;
        if (s.current != 0)
            s.lastSeen = s.current;
        const long long elapsed = static_cast<long long>(cmnGetTickCount() - started);
        IMG_LOG(MESS, "TRASF %s %u KB, %lld ms, %lld MB/s", name, received / 1024, elapsed, Rate(received, elapsed));
        return true;
    };
    // The detection of a pass that reads nothing; Ended when a second detection ends the side.
    auto detect = [&](SliceSide& s, const char* name, bool second) -> Detect {
        if (!s.mark && s.current != s.lastSeen) {
            s.lastSeen = s.current;
            s.stillPolls = 0;
            if (cmnGetTickCount() - s.growthTick > kSliceGrowthLimitMs) {
                IMG_LOG(ERROR, "TRASF %s Image size not growing (%u)", name, s.current);
                return Detect::Failed;
            }
            return Detect::Poll;
        }
        if (s.lastSeen == 0 || slices == 0) {
            if (s.current > s.lastRead && !s.mark && ++s.stillPolls >= kSliceStillPolls) {
                s.mark = true;
                IMG_LOG(MESS, "TRASF %s Last slice detected (%u,%u,%u)", name, s.current, s.lastSeen, slices);
            } else if (!s.mark && cmnGetTickCount() - s.growthTick > kSliceGrowthLimitMs) {
                IMG_LOG(ERROR, "TRASF %s Image size not growing (%u)", name, s.current);
                return Detect::Failed;
            }
            return Detect::Poll;
        }
        if (s.mark) {
            if (!second)
                return Detect::Poll;
            IMG_LOG(MESS, "TRASF %s Last Img slice w/o Transfer (%u,%u,%u,%u)", name, s.lines, s.lastSeen, slices,
                    s.current);
            return Detect::Ended;
        }
        s.mark = true;
        IMG_LOG(MESS, "TRASF %s Last slice detected (%u,%u,%u)", name, s.current, s.lastSeen, slices);
        return Detect::Poll;
    };
    auto query = [&](SliceSide& s, const char* name) -> bool {
        if (s.mark) {
            s.current = s.lastSeen;
        } else if (!readImageSize(static_cast<unsigned char>(s.side), &s.current, 0)) {
            IMG_LOG(ERROR, "TRASF %s ReadSize failed (%d,%d,%d)", name, s.side, 0, s.current);
            return false;
        }
        NoteGrowth(s, cmnGetTickCount());
        s.newAmount = NewAmount(s);
        return true;
    };

    while (ok && !r.done) {
        if (!query(r, "REAR") || (!f.done && !query(f, "FRONT"))) {
            ok = false;
            break;
        }
        if (r.newAmount > threshold || (r.mark && r.newAmount != 0)) {
            ++slices;
            IMG_LOG(MESS, "Trying to lower transfer thread priority");
            IMG_LOG(MESS, "TRASF ---------------------------------------");
            if (!f.done) {
                // A failed front slice fails the read: its lines would be missing from the image.
                if (!slice(f, "FRONT")) {
                    ok = false;
                } else if (f.mark) {
                    f.done = true;
                    IMG_LOG(MESS, "TRASF FRONT Last Img slice (%u,%u,%u)", f.lines, slices,
                            f.leftover / (isPlus() ? kFullLinePlus : kFullLineMsx));
                }
            }
            if (ok) {
                if (!slice(r, "REAR")) {
                    ok = false;
                } else if (r.mark) {
                    r.done = true;
                    IMG_LOG(MESS, "TRASF REAR Last Img slice (%u,%u,%u)", r.lines, slices,
                            r.leftover / (isPlus() ? kFullLinePlus : kFullLineMsx));
                }
            }
            IMG_LOG(MESS, "Trying to raise transfer thread priority");
            continue;
        }
        const Detect rear = detect(r, "REAR", true);
        if (rear == Detect::Failed) {
            ok = false;
            break;
        }
        if (rear == Detect::Ended) {
            r.done = true;
            break;
        }
        if (!f.done && detect(f, "FRONT", false) == Detect::Failed) {
            ok = false;
            break;
        }
        if (r.stillPolls > 0 || f.stillPolls > 0)
            cmnSleep(20);
    }
    IMG_LOG(MESS, "TRASF Complete (%d,%u,%u)", ok ? 1 : 0, f.lines, r.lines);
    if (!ok || f.lines == 0 || r.lines == 0)
        return false;
    const unsigned int full = isPlus() ? kFullLinePlus : kFullLineMsx;
    const unsigned int frontCount = LineCount(f.bytes, full, 32);
    const unsigned int rearCount = LineCount(r.bytes, full, 32);
    if (frontCount == 0 || rearCount == 0) {
        IMG_LOG(ERROR, "TRASF Image too short (%llu,%llu)", f.bytes, r.bytes);
        return false;
    }
    const unsigned int rotateStart = cmnGetTickCount();
    rotateNativeImage(1, f.start, frontDib + kPixelOffset, m_HWAcquisitionColorDepthFront, f.lineWidth, frontCount);
    rotateNativeImage(0, r.start, rearDib + kPixelOffset, m_HWAcquisitionColorDepthRear, r.lineWidth, rearCount);
    headers[0].biWidth = static_cast<int32_t>(frontCount);
    headers[0].biHeight = static_cast<int32_t>(full);
    headers[0].biSizeImage = full * frontCount;
    headers[1].biWidth = static_cast<int32_t>(rearCount);
    headers[1].biHeight = static_cast<int32_t>(full);
    headers[1].biSizeImage = full * rearCount;
    std::memcpy(frontDib, &headers[0], sizeof headers[0]);
    std::memcpy(rearDib, &headers[1], sizeof headers[1]);
    IMG_LOG(MESS, "TRASF Img Rotate in %lld ms", static_cast<long long>(cmnGetTickCount() - rotateStart));
    return true;
}


// ---- The document record's side of the image path ---------------------------------------------------

namespace {
constexpr unsigned int kMultipageSize = 0x200000;
constexpr unsigned int kFrankedBit = 0x10000;
constexpr int kBridgeImages = 4;
constexpr int kBridgeDecisionImages = 19;
constexpr int kImageSetEntries = 10; // five used, the rest empty

enum class ImageClass { None, G4Strip, FinishedFile, BitmapFile, Other };

ImageClass ClassOf(unsigned int format) {
    switch (format & 0xFFFFu) {
    case 0:
        return ImageClass::None;
    case 1: case 7: case 8: case 9: case 12: case 13: case 14: case 15: case 18: case 22:
        return ImageClass::G4Strip;
    case 2: case 6: case 11: case 17: case 19: case 23: case 24: case 25:
        return ImageClass::FinishedFile;
    case 3: case 4: case 5: case 10:
        return ImageClass::BitmapFile;
    default:
        return ImageClass::Other;
    }
}

// A document has a multi-page file when some kept image asks for paging.
bool AnyPaging(const _DeviceParameters& p) {
    return p.ImagePropertiesFront1.Paging != 0 || p.ImagePropertiesFront2.Paging != 0 ||
           p.ImagePropertiesRear1.Paging != 0 || p.ImagePropertiesRear2.Paging != 0;
}

// Paging as it applies: bitmap files never go into the multi-page file.
unsigned int PagingOf(const _ImageProperties& p) {
    return ClassOf(p.Format) == ImageClass::BitmapFile ? 0 : p.Paging;
}

bool Pages(const _ImageProperties& p) {
    const ImageClass c = ClassOf(p.Format);
    return p.Paging != 0 && (c == ImageClass::G4Strip || c == ImageClass::FinishedFile);
}

unsigned int ImagesPtr32(const void* p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }

void Release(_DocImage& entry) {
    cmnFree(entry.pData);
    entry.pData = nullptr;
    entry.dwLength = 0;
}

void Release(_DocWorkImage& saved) {
    cmnFree(saved.pData);
    std::memset(&saved, 0, sizeof saved);
}

// An owned copy of an entry for a structure the receiver frees.
bool CopyEntry(const _DocImage& from, _CompressedImage* to) {
    to->pBuffer = nullptr;
    to->BufferLen = 0;
    if (from.pData == nullptr || from.dwLength == 0)
        return true;
    auto* copy = static_cast<unsigned char*>(cmnMalloc(int(from.dwLength)));
    if (copy == nullptr)
        return false;
    std::memcpy(copy, from.pData, from.dwLength);
    to->pBuffer = copy;
    to->BufferLen = from.dwLength;
    return true;
}
} // namespace

#define IMG_LOG(kind, ...) addEntry(kImagesSource, __LINE__, kind, __VA_ARGS__)

bool SorterDevice::getTransferDocument(unsigned int docId, bool* bothSides) {
    lockThreads(kImagesSource, __LINE__);
    _docinfo* record = nullptr;
    const bool found = findDoc(docId, &record);
    const bool both = found && m_bTrueColor && record->bFrontImageRequested && record->bRearImageRequested;
    unlockThreads(kImagesSource, __LINE__);
    if (bothSides != nullptr)
        *bothSides = both;
    return found;
}

unsigned int SorterDevice::returnTransferCnt(unsigned int docId, unsigned long front) {
    int count = 0;
    if (!returnTransferCnt(docId, front, &count, nullptr))
        return 0;
    return unsigned(count);
}

bool SorterDevice::incTransferCnt(unsigned int docId, unsigned long front) {
    lockThreads(kImagesSource, __LINE__);
    _docinfo* record = nullptr;
    bool found = findDoc(docId, &record);
    if (found) {
        const unsigned int side = front ? 0 : 1;
        ++record->dwTransferCnt[side];
        IMG_LOG(MESS, "TRASF Cnt[%u] = %u", side, record->dwTransferCnt[side]);
    }
    unlockThreads(kImagesSource, __LINE__);
    if (!found) {
        signalOverloadCondition(kImagesSource, __LINE__, docId);
        IMG_LOG(ERROR, "OVERLOAD IncTransferCnt (ID %u, F %u)", docId, unsigned(front));
    }
    return found;
}

bool SorterDevice::isImageErrorFor(unsigned int docId) {
    return m_bImageError.load() != 0 && m_dwImageErrorDocID.load() == docId;
}

bool SorterDevice::getImageProperties(unsigned int index, _ImageProperties* properties) {
    if (index >= 4 || properties == nullptr)
        return false;
    const _ImageProperties* all[4] = {&m_DeviceParameters.ImagePropertiesFront1, &m_DeviceParameters.ImagePropertiesFront2,
                                      &m_DeviceParameters.ImagePropertiesRear1, &m_DeviceParameters.ImagePropertiesRear2};
    *properties = *all[index];
    return true;
}

bool SorterDevice::createG4(unsigned int index, _IMG_BUFF_DESC* descriptor, const _ImageProperties& properties,
                            _docinfo* record) {
    unsigned int capacity = descriptor->size + 1000;
    auto* buffer = static_cast<unsigned char*>(cmnMalloc(int(capacity)));
    if (buffer == nullptr)
        return false;
    const int length = AddG4Tiff(&buffer, &capacity, descriptor->width, descriptor->height, descriptor->buffer,
                                 descriptor->size, properties.Resolution);
    if (length <= 0) {
        cmnFree(buffer);
        return false;
    }
    Release(record->Images[index]);
    record->Images[index].pData = buffer;
    record->Images[index].dwLength = unsigned(length);
    return true;
}

// Takes the descriptor's data into the record (the descriptor's pointer is cleared).
bool SorterDevice::formatSingleImages(unsigned int index, _IMG_BUFF_DESC* descriptor,
                                      const _ImageProperties& properties, _docinfo* record) {
    IMG_LOG(MESS, "FormatSingleImages(%u,0x%08x,0x%08x,0x%08x)", index, ImagesPtr32(descriptor),
            ImagesPtr32(&properties), ImagesPtr32(record));
    if (descriptor == nullptr || record == nullptr || index >= 4)
        return false;
    _DocImage& entry = record->Images[index];
    _DocWorkImage& saved = record->WorkImages[index];
    switch (ClassOf(properties.Format)) {
    case ImageClass::None:
        Release(entry);
        cmnFree(descriptor->buffer);
        break;
    case ImageClass::G4Strip:
        // A failed wrap leaves the entry as it was; the image still counts.
        createG4(index, descriptor, properties, record);
        if (properties.Paging != 0) {
            Release(saved);
            saved.desc = *descriptor;
            saved.pData = descriptor->buffer;
            saved.dwSize = descriptor->size;
        } else {
            cmnFree(descriptor->buffer);
        }
        break;
    case ImageClass::FinishedFile:
        Release(entry);
        entry.pData = descriptor->buffer;
        entry.dwLength = descriptor->size;
        if (properties.Paging != 0) {
            // The page keeps a copy of its own, so every buffer has one owner.
            Release(saved);
            saved.desc = *descriptor;
            saved.pData = static_cast<unsigned char*>(cmnMalloc(int(descriptor->size)));
            if (saved.pData != nullptr) {
                std::memcpy(saved.pData, descriptor->buffer, descriptor->size);
                saved.dwSize = descriptor->size;
            }
        }
        break;
    case ImageClass::BitmapFile:
        Release(entry);
        entry.pData = descriptor->buffer;
        entry.dwLength = descriptor->size;
        break;
    case ImageClass::Other:
        cmnFree(descriptor->buffer);
        break;
    }
    descriptor->buffer = nullptr;
    for (int i = 0; i < 5; ++i)
        if (i != int(index) && entry.pData != nullptr && record->Images[i].pData == entry.pData)
            IMG_LOG(ERROR, "Image Ptr repeat (%d,0x%08x) (%d,0x%08x)", int(index), ImagesPtr32(entry.pData),
                    i, ImagesPtr32(record->Images[i].pData));
    IMG_LOG(MESS, "Image Ptr[%d] 0x%08x, %d", int(index), ImagesPtr32(entry.pData), int(entry.dwLength));
    return true;
}

bool SorterDevice::createMultipageTIFF(unsigned int docId) {
    IMG_LOG(MESS, "CreateMultipageTIFF(%u)", docId);
    lockThreads(kImagesSource, __LINE__);
    _docinfo* record = nullptr;
    if (!findDoc(docId, &record)) {
        unlockThreads(kImagesSource, __LINE__);
        signalOverloadCondition(kImagesSource, __LINE__, docId);
        IMG_LOG(ERROR, "OVERLOAD : CreateMultipageTIFF ID %u", docId);
        return false;
    }
    // A multi-page file handed out earlier is the receiver's copy: this one is built anew.
    Release(record->Images[4]);
    _ImageProperties properties[4];
    for (unsigned int i = 0; i < 4; ++i)
        getImageProperties(i, &properties[i]);
    if (!AnyPaging(m_DeviceParameters)) {
        unlockThreads(kImagesSource, __LINE__);
        return true;
    }
    unsigned int capacity = kMultipageSize;
    auto* buffer = static_cast<unsigned char*>(cmnMalloc(int(capacity)));
    if (buffer == nullptr) {
        IMG_LOG(ERROR, "AllocMultipageBuffer failed");
        unlockThreads(kImagesSource, __LINE__);
        return false;
    }
    IMG_LOG(MESS, "AllocMultipageBuffer(0x%08x)", ImagesPtr32(buffer));
    int length = 0;
    bool failed = false;
    unsigned int failedIndex = 0;
    for (unsigned int i = 0; i < 4 && !failed; ++i) {
        const _DocWorkImage saved = record->WorkImages[i];
        IMG_LOG(MESS, "AddImageToMultipageTIFF(%u,0x%08x,0x%08x,0x%08x)", i, ImagesPtr32(&saved), ImagesPtr32(&properties[i]),
                ImagesPtr32(record->Images));
        if (saved.pData == nullptr || !Pages(properties[i]))
            continue;
        const int total = ClassOf(properties[i].Format) == ImageClass::G4Strip
                              ? AddG4Tiff(&buffer, &capacity, saved.desc.width, saved.desc.height, saved.pData,
                                          saved.dwSize, properties[i].Resolution)
                              : AddJPEGTiff(&buffer, &capacity, saved.desc.width, saved.desc.height, saved.pData,
                                            saved.dwSize, properties[i].Resolution);
        if (total <= 0) {
            failed = true;
            failedIndex = i;
            break;
        }
        length = total;
        IMG_LOG(MESS, "Multipage TIFF : Idx %u, 0x%p, Sz %u)", i, static_cast<void*>(buffer), unsigned(length));
    }
    if (failed || length <= 0) {
        // No page, or a page that could not be added: the entry stays empty.
        cmnFree(buffer);
        unlockThreads(kImagesSource, __LINE__);
        if (failed) {
            IMG_LOG(ERROR, "Multipage TIFF failed ID %u (Idx %u)", docId, failedIndex);
            setImageError(docId);
            reportException(kImagesSource, __LINE__, 309, docId);
        }
        return !failed;
    }
    record->Images[4].pData = buffer;
    record->Images[4].dwLength = unsigned(length);
    unlockThreads(kImagesSource, __LINE__);
    return true;
}

_ImagesStruct* SorterDevice::allocImagesStruct(unsigned int docId, unsigned long multipage) {
    IMG_LOG(CALL, "AllocImagesStruct ID %u", docId);
    auto* set = static_cast<_ImagesStruct*>(cmnMalloc(sizeof(_ImagesStruct)));
    if (set == nullptr) {
        IMG_LOG(ERROR, "AllocImagesStruct failed (ImagesStruct Alloc)");
        return nullptr;
    }
    set->DocNumber = docId;
    set->SnippetFront = 0;
    set->Images = static_cast<_CompressedImage*>(cmnCalloc(kImageSetEntries, sizeof(_CompressedImage)));
    if (set->Images == nullptr) {
        IMG_LOG(ERROR, "AllocImagesStruct failed (CompressedImage Alloc)");
        cmnFree(set);
        return nullptr;
    }
    if (multipage != 0 && AnyPaging(m_DeviceParameters)) {
        // Room for the file; it holds none yet.
        set->Images[4].pBuffer = static_cast<unsigned char*>(cmnMalloc(int(kMultipageSize)));
        if (set->Images[4].pBuffer == nullptr) {
            IMG_LOG(ERROR, "AllocImagesStruct failed (Multipage Alloc)");
            cmnFree(set->Images);
            cmnFree(set);
            return nullptr;
        }
    }
    return set;
}

bool SorterDevice::sendCompImage(unsigned int docId, _ImagesStruct** out, unsigned long release) {
    lockThreads(kImagesSource, __LINE__);
    IMG_LOG(CALL, "SendCompImage(%u,0x%08x)", docId, ImagesPtr32(out));
    if (docId == 0 || out == nullptr) {
        IMG_LOG(ERROR, "SendCompImage Invalid params");
        unlockThreads(kImagesSource, __LINE__);
        return false;
    }
    *out = nullptr;
    _ITEM_DATA item{0, nullptr};
    if (!m_DocsList.GetItemFromID(docId, &item) || item.data == nullptr) {
        const bool listed = item.id == docId;
        unlockThreads(kImagesSource, __LINE__);
        signalOverloadCondition(kImagesSource, __LINE__, docId);
        if (listed)
            IMG_LOG(ERROR, "OVERLOAD SendCompImage (0x%08x)", 0u);
        else
            IMG_LOG(ERROR, "OVERLOAD SendCompImage ID %d", int(docId));
        return false;
    }
    _docinfo* record = static_cast<_docinfo*>(item.data);
    _ImagesStruct* set = allocImagesStruct(docId, 0);
    bool copied = set != nullptr;
    for (unsigned int i = 0; i < 5 && copied; ++i) {
        _ImageProperties properties{};
        if (i < 4 && (getImageProperties(i, &properties), PagingOf(properties) == 1))
            continue;
        copied = CopyEntry(record->Images[i], &set->Images[i]);
    }
    if (!copied && set != nullptr) {
        IMG_LOG(ERROR, "SendCompImage copy failed ID %u", docId);
        cmnFreeImagesBuffer(set);
        set = nullptr;
    }
    if (set != nullptr && release)
        nullifyImagePointers(docId);
    *out = set;
    unlockThreads(kImagesSource, __LINE__);
    return true;
}

bool SorterDevice::addCompImage(unsigned int docId, _IMG_BUFF_DESC* descriptor) {
    if (docId == 0 || descriptor == nullptr) {
        IMG_LOG(ERROR, "AddCompImg invalid params (%u,0x%08x)", docId, ImagesPtr32(descriptor));
        return false;
    }
    lockThreads(kImagesSource, __LINE__);
    IMG_LOG(CALL, "AddCompImage ID %u, 0x%08x", docId, ImagesPtr32(descriptor));
    _ITEM_DATA item{0, nullptr};
    if (!m_DocsList.GetItemFromID(docId, &item) || item.data == nullptr) {
        const bool listed = item.id == docId;
        unlockThreads(kImagesSource, __LINE__);
        signalOverloadCondition(kImagesSource, __LINE__, docId);
        if (listed)
            IMG_LOG(ERROR, "OVERLOAD AddCompImg 0x%08x", 0u);
        else
            IMG_LOG(ERROR, "OVERLOAD AddCompImg ID %u", docId);
        return false;
    }
    _docinfo* record = static_cast<_docinfo*>(item.data);
    const bool front = descriptor->front != 0;
    const unsigned int index = (front ? 0 : 2) + (descriptor->imageNumber == 1 ? 0 : 1);
    _ImageProperties properties{};
    getImageProperties(index, &properties);
    IMG_LOG(MESS, "Img ID %u, %s#%d, Sz %u KB", docId, front ? "Front" : "Rear", int(descriptor->imageNumber),
            descriptor->size / 1024);
    if (!formatSingleImages(index, descriptor, properties, record)) {
        IMG_LOG(ERROR, "SorterDevice::Img formatting failed");
        setImageError(docId);
        unlockThreads(kImagesSource, __LINE__);
        return false;
    }
    const bool wasComplete =
        record->dwFrontImagesDone >= record->dwFrontFormats && record->dwRearImagesDone >= record->dwRearFormats;
    uint32_t& received = front ? record->dwFrontImagesDone : record->dwRearImagesDone;
    ++received;
    IMG_LOG(MESS, "Img ID %u (%d of %d)", docId, int(received), int(front ? record->dwFrontFormats : record->dwRearFormats));
    if (record->dwDecisionImages != 0 && (properties.Format & kFrankedBit) == 0) {
        ++record->dwDecisionImagesDone;
        IMG_LOG(MESS, "Img ID %u for sorting (%d of %d)", docId, int(record->dwDecisionImagesDone),
                int(record->dwDecisionImages));
    }
    if (record->bDecisionImageRequested && !record->bDecisionImageCompleted &&
        record->dwDecisionImagesDone == record->dwDecisionImages) {
        record->bDecisionImageCompleted = 1;
        IMG_LOG(MESS, "Img ID %u - Decision data available", docId);
        if (record->dwImages > record->dwDecisionImages)
            sendImagesMessage(docId, kBridgeDecisionImages);
    }
    const bool complete =
        record->dwFrontImagesDone >= record->dwFrontFormats && record->dwRearImagesDone >= record->dwRearFormats;
    if (complete && !wasComplete)
        sendImagesMessage(docId, kBridgeImages);
    unlockThreads(kImagesSource, __LINE__);
    return true;
}

// Under the document lock. The structure goes to the bridge; a null one makes it report the
// compression error.
void SorterDevice::sendImagesMessage(unsigned int docId, int event) {
    createMultipageTIFF(docId);
    _ImagesStruct* set = nullptr;
    sendCompImage(docId, &set, 0);
    if (m_pCommHub == nullptr || !m_pCommHub->sendMessage(COMMHUB_BRIDGE, event, docId, &set, int(sizeof set))) {
        IMG_LOG(ERROR, "sendMessage failed");
        cmnFreeImagesBuffer(set);
    }
}

} // namespace SXEngine
