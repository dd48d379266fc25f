#include "Convert.h"

#include "Bitonal.h"
#include "KeldState.h"
#include "MemoryTarget.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "TiffExports.h"

#include <cstring>
#include <mutex>
#include <unistd.h>

extern "C" {
int iCheckPixelCount = 0;
int iCheckPixelCountDark = 0;
}

namespace {

constexpr int kCannotOpen = -105;
constexpr int kDiskError = -233;

std::mutex gDensityLock;

} // namespace

namespace brm::convert {

void PublishDensity(int total, int dark) {
    std::lock_guard<std::mutex> lock(gDensityLock);
    iCheckPixelCount = total;
    iCheckPixelCountDark = dark;
}

BitonalTiffOutput::~BitonalTiffOutput() { Abandon(); }

int BitonalTiffOutput::Start(const char* target, int width, int resolution, int yResolution) {
    std::memset(&record_, 0, sizeof record_);
    const uint64_t header = KELDGetParam(105) == 2 ? 138 : 512;
    MemoryTarget memory;
    const TargetKind kind = ParseMemoryTarget(target, memory);
    if (kind == TargetKind::Invalid || target == nullptr || target[0] == '\0')
        return kCannotOpen;
    record_.uiCompression = 1;
    record_.uiWidth = static_cast<uint32_t>(width);
    record_.iXResolution = resolution;
    record_.iYResolution = yResolution < 0 ? resolution : yResolution;
    record_.uiReverseBits = 0;
    record_.iK = 4;
    record_.iMinLineBits = 0;
    int started;
    if (kind == TargetKind::Memory) {
        memory_ = true;
        address_ = reinterpret_cast<uintptr_t>(memory.address);
        std::strcpy(record_.szOutput, "MEMORYDIRECT");
        record_.lOutput = address_ + header;
        if (memory.hasCapacity) {
            if (memory.capacity < header)
                return kCannotOpen;
            started = CompressionStartSized(&record_, address_ + memory.capacity);
        } else {
            started = CompressionStart(&record_);
        }
    } else {
        if (std::strlen(target) >= sizeof path_)
            return kCannotOpen;
        std::strcpy(path_, target);
        std::strcpy(record_.szOutput, target);
        record_.lOutput = header;
        started = CompressionStart(&record_);
    }
    if (started > 0) {
        if (!memory_ && record_.iFile >= 0) {
            CloseCompressionFile(record_.iFile);
            ::unlink(path_);
        }
        return kCannotOpen;
    }
    started_ = true;
    return 0;
}

void BitonalTiffOutput::Line(const uint8_t* row) { CompressLine(&record_, row); }

bool BitonalTiffOutput::End() {
    const bool delivered = CompressEnd(&record_) >= 0;
    started_ = false;
    if (!delivered && !memory_) {
        CloseCompressionFile(record_.iFile);
        ::unlink(path_);
    }
    return delivered;
}

int BitonalTiffOutput::WriteHeader(int crc) {
    if (memory_)
        record_.lOutput = address_;
    const int written = funcWriteTIFFHeader(&record_, crc);
    if (!memory_) {
        CloseCompressionFile(record_.iFile);
        if (written < 0)
            ::unlink(path_);
    }
    return written;
}

int BitonalTiffOutput::Finish(uint8_t* rows, int64_t rowBytes, int height) {
    if (!End())
        return kDiskError;
    const int width = static_cast<int>(record_.uiWidth);
    const int64_t cut = (int64_t(width) + 7) / 8;
    // The rows cut to the width, one after the other, for the checksum.
    for (int y = 1; y < height; ++y)
        std::memmove(rows + y * cut, rows + y * rowBytes, static_cast<size_t>(cut));
    CRC16TrimBuffer(rows, width, height);
    return WriteHeader(static_cast<int>(CalculateCRC16(rows, static_cast<int>(cut * height), 0)));
}

int BitonalTiffOutput::FinishWithoutChecksum() { return End() ? WriteHeader(0) : kDiskError; }

void BitonalTiffOutput::Abandon() {
    if (!started_)
        return;
    started_ = false;
    CompressEnd(&record_);
    if (!memory_) {
        CloseCompressionFile(record_.iFile);
        ::unlink(path_);
    }
}

int CheckGreySource(const KELDMemImage* source, bool four) {
    if (GetScannerType() < 0)
        return -125;
    if (source == nullptr)
        return -552;
    const int bits = source->bitsPerPixel, W = source->width, H = source->height;
    if (bits != 8 && bits != 24 && !(four && bits == 4))
        return -552;
    const int type = iScannerType;
    if (type != 500 && type != 600 && type != 651 && (W > 2048 || H > 940) &&
        !(KELDGetParam(6) == 4 && W <= 3072 && H <= 1500))
        return -552;
    return H < 108 || W < 8 ? -552 : 0;
}

const KELDMemImage* GreyOf(const KELDMemImage* source, Block& copy) {
    if (source->bitsPerPixel != 24)
        return source;
    copy.reset(static_cast<uint8_t*>(std::malloc(8 + size_t(source->width) * source->height)));
    if (copy == nullptr)
        return nullptr;
    auto* grey = reinterpret_cast<KELDMemImage*>(copy.get());
    ConvertRGBToGray(source, grey, 8, 0);
    return grey;
}

void CleanUpFilter(uint8_t* rows, int64_t rowBytes, int top, int bottom, int left, int right) {
    auto at = [&](int r, int c) { return GetBit(rows, rowBytes, r, c); };
    // Nothing changes where a pixel and its eight neighbours' bytes are white.
    auto quiet = [&](int r, int64_t b) {
        if (b < 1 || b + 1 >= rowBytes)
            return false;
        for (int k = -1; k <= 1; ++k) {
            const uint8_t* p = rows + (r + k) * rowBytes + b - 1;
            if ((p[0] | p[1] | p[2]) != 0)
                return false;
        }
        return true;
    };
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            if ((c == left || (c & 7) == 0) && quiet(r, c >> 3)) {
                c |= 7;
                continue;
            }
            const int neighbours = at(r - 1, c) + at(r + 1, c) + at(r, c - 1) + at(r, c + 1);
            bool black = at(r, c);
            if (!black && neighbours >= 3) {
                SetBit(rows, rowBytes, r, c, true);
                black = true;
            }
            if (black && neighbours == 0) {
                SetBit(rows, rowBytes, r, c, false);
                continue;
            }
            if (!black)
                continue;
            const bool a = at(r - 1, c - 1) && at(r, c - 1) && at(r + 1, c - 1) && at(r - 1, c - 2) && at(r, c - 2) &&
                           at(r + 1, c - 2) && !at(r - 1, c) && !at(r + 1, c) && !at(r - 1, c + 1) && !at(r, c + 1) &&
                           !at(r + 1, c + 1);
            const bool b = at(r - 1, c + 1) && at(r, c + 1) && at(r + 1, c + 1) && at(r - 1, c + 2) && at(r, c + 2) &&
                           at(r + 1, c + 2) && !at(r - 1, c) && !at(r + 1, c) && !at(r - 1, c - 1) && !at(r, c - 1) &&
                           !at(r + 1, c - 1);
            const bool d = at(r + 1, c - 1) && at(r + 1, c) && at(r + 1, c + 1) && at(r + 2, c - 1) && at(r + 2, c) &&
                           at(r + 2, c + 1) && !at(r, c - 1) && !at(r, c + 1) && !at(r - 1, c - 1) && !at(r - 1, c) &&
                           !at(r - 1, c + 1);
            const bool e = at(r - 1, c - 1) && at(r - 1, c) && at(r - 1, c + 1) && at(r - 2, c - 1) && at(r - 2, c) &&
                           at(r - 2, c + 1) && !at(r, c - 1) && !at(r, c + 1) && !at(r + 1, c - 1) && !at(r + 1, c) &&
                           !at(r + 1, c + 1);
            if (a || b || d || e)
                SetBit(rows, rowBytes, r, c, false);
        }
    }
}

} // namespace brm::convert

BRM_CONVERT_EXPORT int KELDAPICheckDensity(int* dark, int* total) {
    int d, t;
    {
        std::lock_guard<std::mutex> lock(gDensityLock);
        d = iCheckPixelCountDark;
        t = iCheckPixelCount;
    }
    if (dark != nullptr)
        *dark = d;
    if (total != nullptr)
        *total = t;
    return t > 0 ? static_cast<int>(int64_t(d) * 100 / t) : 0;
}
