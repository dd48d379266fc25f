// TIFF header reading for the bitonal strip decoder and the func readers, and the page counter.
#include "TiffInput.h"

#include "Bitonal.h"
#include "CheckedFile.h"
#include "ColourQuant.h"
#include "Frame.h"
#include "JpegDec.h"
#include "JpegEnc.h"
#include "KeldState.h"
#include "MemoryTarget.h"
#include "TiffReader.h"
#include "Trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#define BRM_TIFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace brm::tiff {
namespace {

constexpr size_t kBufferSize = 2048;
constexpr uint64_t kRationalWindow = 2040;
constexpr int kPageLimit = 4096;
thread_local int tBRMImage = 0;

// The 2048 bytes at an offset, zero-filled past what the source holds.
struct Window {
    uint8_t bytes[kBufferSize + 8] = {};
    uint64_t offset = 0;
    size_t valid = 0;
    bool Load(const Input& in, uint64_t at) {
        std::memset(bytes, 0, sizeof(bytes));
        offset = at;
        const int64_t n = in.ReadAt(at, bytes, kBufferSize);
        valid = n > 0 ? static_cast<size_t>(n) : 0;
        return n >= 0;
    }
    // The bytes [position, position + length) lie in what was read.
    bool Holds(uint64_t position, uint64_t length) const { return position <= valid && length <= valid - position; }
};

bool HeaderOk(const Window& w, int& order) {
    order = ByteOrder(w.bytes);
    return w.Holds(0, 8) && order != 0 && Get16(w.bytes + 2, order) >= 42;
}

// A rational at a file offset: from the window when it lies there, else from the file.
uint64_t Rational(const Window& w, uint64_t at, int order, const Input& in) {
    uint8_t pair[8] = {};
    if (at >= w.offset && at - w.offset < kRationalWindow && w.Holds(at - w.offset, 8)) {
        std::memcpy(pair, w.bytes + (at - w.offset), 8);
    } else if (in.fd == -1) {
        return 200;
    } else if (in.ReadAt(at, pair, 8) != 8) {
        return 1;
    }
    const uint64_t num = Get32(pair, order), den = Get32(pair + 4, order);
    return den == 0 ? num : num / den;
}

bool StartsWith(const Window& w, uint64_t position, const char* text) {
    const size_t n = std::strlen(text);
    return w.Holds(position, n) && std::memcmp(w.bytes + position, text, n) == 0;
}

// The reader's context released without decoding.
void ReleaseReader(DecompStruct& d) {
    if (std::strncmp(d.szFormat, "JPEG", 4) == 0)
        funcExitJPEG(&d);
    else if (std::strncmp(d.szFormat, "TIFF", 4) == 0)
        funcExitTIFFUncompressed(&d);
}

} // namespace

int64_t Input::ReadAt(uint64_t offset, uint8_t* buffer, size_t length) const {
    if (fd == -1) {
        if (memory == nullptr || offset >= size)
            return 0;
        const uint64_t n = length < size - offset ? length : size - offset;
        std::memcpy(buffer, memory + offset, static_cast<size_t>(n));
        return static_cast<int64_t>(n);
    }
    if (offset > INT64_MAX || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset))
        return -1;
    return ReadAll(fd, buffer, length);
}

int64_t Input::Length() const {
    if (fd == -1)
        return memory != nullptr && size != kUntoldMemorySize ? static_cast<int64_t>(size) : -1;
    return ::lseek(fd, 0, SEEK_END);
}

uint32_t Get16(const uint8_t* b, int order) {
    if (order == kIntel)
        return uint32_t(b[0]) | uint32_t(b[1]) << 8;
    if (order == kMotorola)
        return uint32_t(b[0]) << 8 | uint32_t(b[1]);
    return 0;
}

uint32_t Get32(const uint8_t* b, int order) {
    if (order == kIntel)
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (order == kMotorola)
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    return 0;
}

int ByteOrder(const uint8_t* b) {
    const int mark = b[0] | b[1] << 8;
    return mark == kIntel || mark == kMotorola ? mark : 0;
}

Input MemoryInput(const DecompressionRecord* r, uint64_t size) {
    Input in;
    in.memory = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r->lSource));
    in.size = size;
    return in;
}

int BRMImageOfThisThread() { return tBRMImage; }

bool WriteAll(int fd, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int64_t ReadAll(int fd, void* data, size_t length) {
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? static_cast<int64_t>(done) : -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int ReadTiffHeaderFrom(const Input& in, DecompressionRecord* r, int page) {
    tBRMImage = 0;
    if (r == nullptr)
        return 1;
    r->uiWidth = r->uiHeight = 0;
    r->iCompression = 0;
    r->uiReverseBits = r->uiRotation = 0;
    r->lBytesLeft = 0;
    r->lStripBytes = 0;
    r->iReadCount = 0;
    // The 2 KiB window lives on the stack: reading a header needs no allocation that could fail.
    Window window;
    Window* w = &window;
    int order = 0;
    if (!w->Load(in, 0) || !HeaderOk(*w, order) || page < 1 || page > kPageLimit)
        return 1;
    uint64_t ifd = Get32(w->bytes + 4, order);
    int remaining = page;
    int entries = 0;
    while (remaining >= 1 && ifd > 0) {
        if (!w->Load(in, ifd) || w->valid < 40)
            return 1;
        entries = static_cast<int>(Get16(w->bytes, order));
        if (entries < 4 || entries > 40 || !w->Holds(0, 2 + 12 * uint64_t(entries) + 4))
            return 1;
        if (--remaining >= 1)
            ifd = Get32(w->bytes + 2 + 12 * entries, order);
    }
    // A page past the last directory has nothing to read.
    if (remaining != 0)
        return 1;
    uint64_t stripOffset = 0;
    const uint64_t base = r->lSource;
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = w->bytes + 2 + 12 * i;
        const uint32_t tag = Get16(e, order), type = Get16(e + 2, order), count = Get32(e + 4, order);
        const int position = 2 + 12 * i + 8;
        const uint64_t value = GetTiffField(w->bytes, position, order, count == 1 ? static_cast<int>(type) : 4);
        switch (tag) {
        case 256: r->uiWidth = static_cast<uint32_t>(value); break;
        case 257: r->uiHeight = static_cast<uint32_t>(value); break;
        case 258:
            if (value != 1)
                return 1;
            break;
        case 259:
            if (value == 1)
                r->iCompression = 3;
            else if (value == 3)
                r->iCompression = 0;
            else if (value == 4)
                r->iCompression = 1;
            else if ((value & 0xFFFF) == 32773)
                r->iCompression = 10;
            else
                return 1;
            break;
        case 266: r->uiReverseBits = static_cast<uint32_t>(value - 1); break;
        case 273:
            if (count != 1)
                return 1;
            // From the image's start even when the tag comes twice.
            stripOffset = value;
            r->lSource = base + value;
            break;
        case 274:
            if (value == 1)
                r->uiRotation = 0;
            else if (value == 3)
                r->uiRotation = 2;
            else if (value == 6)
                r->uiRotation = 1;
            else if (value == 8)
                r->uiRotation = 3;
            break;
        case 279:
            if (count != 1)
                return 1;
            r->lStripBytes = value;
            break;
        case 282: r->uiImageDpiX = static_cast<uint32_t>(Rational(*w, value, order, in)); break;
        case 283: r->uiImageDpiY = static_cast<uint32_t>(Rational(*w, value, order, in)); break;
        case 292:
            if (value == 1)
                r->iCompression = 2;
            else if (value == 4)
                r->iCompression = 5;
            break;
        case 305:
            if (type == 2 && value - ifd < 2000 && value >= ifd &&
                (StartsWith(*w, value - ifd, "Brenmar") || StartsWith(*w, value - ifd, "Velmora Imagi")))
                tBRMImage = 1;
            break;
        default: break;
        }
    }
    // A sized memory image holds its whole strip (at its start when no offset is given).
    if (in.fd == -1 && in.size != kUntoldMemorySize &&
        (stripOffset > in.size || r->lStripBytes > in.size - stripOffset))
        return 1;
    return 0;
}

int ReadColorHeaderFrom(const Input& in, DecompressionRecord* r) {
    if (r == nullptr)
        return 3;
    if (in.fd != -1 && ::lseek(in.fd, 0, SEEK_SET) != 0)
        return 3;
    DecompStruct d;
    if (funcInitDecompStruct(&d) < 0) {
        if (uiDelayLQ200 != 0)
            Trace(0, "%s", funcImageErrorMsg(funcImageError()));
        return 2;
    }
    // Each call its own palette: two threads may read headers at once.
    uint8_t palette[768 + 32] = {};
    d.pfnAllocMCU = reinterpret_cast<BrmCodecFn>(funcJPEGAllocateMCUMemory);
    d.pfnGetMCU = reinterpret_cast<BrmCodecFn>(funcJPEGGetMCUMemory);
    d.pfnFreeMCU = reinterpret_cast<BrmCodecFn>(funcJPEGDeAllocateMCUMemory);
    d.iFile = in.fd;
    if (in.fd == -1) {
        d.pbMemory = const_cast<uint8_t*>(in.memory);
        d.lInputSize = in.size < (uint64_t(1) << 24) ? static_cast<int64_t>(in.size) : int64_t(1) << 24;
    }
    d.pbPalette = palette;
    const int opened = funcInitDecomp(&d);
    ReleaseReader(d);
    if (opened < 0)
        return 3;
    r->uiWidth = d.wWidth;
    r->uiHeight = d.wHeight > 9600 ? 9600 : d.wHeight;
    if (std::memcmp(d.szFormat, "BM", 2) == 0)
        r->iCompression = 1024;
    else if (std::memcmp(d.szFormat, "GIF", 3) == 0)
        r->iCompression = 1025;
    else if (std::memcmp(d.szFormat, "PCX", 3) == 0)
        r->iCompression = 1026;
    else if (std::memcmp(d.szFormat, "JPEG", 4) == 0)
        r->iCompression = d.bFrameComponents == 3 ? 1027 : 1028;
    else
        r->iCompression = 1029;
    r->uiImageDpiX = r->uiImageDpiY = d.wResolution >= 10 ? d.wResolution : 100;
    if (in.fd != -1) {
        const off_t end = ::lseek(in.fd, 0, SEEK_END);
        r->lStripBytes = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    return 0;
}

int OpenCalsSized(const char* path, DecompressionRecord* r, int page, uint64_t memorySize) {
    if (r == nullptr || path == nullptr)
        return 1;
    MemoryTarget target;
    const TargetKind kind = ParseMemoryTarget(path, target);
    if (kind == TargetKind::Invalid)
        return 1;
    Input in;
    if (kind == TargetKind::Memory) {
        r->iFile = -1;
        r->lSource = reinterpret_cast<uintptr_t>(target.address);
        in.memory = target.address;
        in.size = target.hasCapacity ? target.capacity : memorySize;
    } else {
        r->lSource = 0;
        in.fd = brm::OpenRegularFile(path, UINT64_MAX);
        if (in.fd < 0)
            return 1;
        r->iFile = in.fd;
    }
    r->uiReverseBits = r->uiRotation = 0;
    r->iScaleMode = 3;
    const uint64_t base = r->lSource;
    int result = ReadTiffHeaderFrom(in, r, page);
    if (result != 0 && page == 1) {
        r->lSource = base;
        result = ReadColorHeaderFrom(in, r) == 0 ? 0 : 1;
    }
    if (in.fd != -1)
        ::close(in.fd); // iFile keeps the number: the caller opens the file again to decode
    if (result != 0)
        return 1;
    WinFullImage(r);
    return 0;
}

} // namespace brm::tiff

using namespace brm::tiff;

BRM_TIFF_EXPORT uint32_t GetTiffInt(const uint8_t* b, int position, int order) {
    return b == nullptr || position < 0 ? 0 : Get16(b + position, order);
}

BRM_TIFF_EXPORT uint64_t GetTiffLong(const uint8_t* b, int position, int order) {
    return b == nullptr || position < 0 ? 0 : Get32(b + position, order);
}

BRM_TIFF_EXPORT uint64_t GetTiffField(const uint8_t* b, int position, int order, int type) {
    if (b == nullptr || position < 0 || (order != kIntel && order != kMotorola))
        return 0;
    switch (type) {
    case 1: return b[position];
    case 3: return GetTiffInt(b, position, order);
    case 2:
    case 4:
    case 5: return GetTiffLong(b, position, order);
    default: return 0;
    }
}

namespace {

// The bytes of a value at a file offset: from the 2040 bytes of the buffer that follow its offset,
// else from the file. 1 read, 0 a memory image out of the buffer's reach, -1 unreadable.
int IndirectBytes(const uint8_t* b, int64_t offset, int64_t base, int fd, uint8_t* out, size_t length) {
    if (offset >= base && offset - base < 2040 && b != nullptr) {
        std::memcpy(out, b + (offset - base), length);
        return 1;
    }
    if (fd == -1)
        return 0;
    Input in;
    in.fd = fd;
    return offset >= 0 && in.ReadAt(static_cast<uint64_t>(offset), out, length) == static_cast<int64_t>(length) ? 1
                                                                                                            : -1;
}

} // namespace

BRM_TIFF_EXPORT uint64_t GetRational(const uint8_t* b, int64_t offset, int64_t base, int order, int fd) {
    uint8_t pair[8] = {};
    const int found = IndirectBytes(b, offset, base, fd, pair, 8);
    if (found <= 0)
        return found == 0 ? 200 : 1;
    const uint64_t num = Get32(pair, order), den = Get32(pair + 4, order);
    return den == 0 ? num : num / den;
}

BRM_TIFF_EXPORT uint64_t GetLongIndirect(const uint8_t* b, int64_t offset, int64_t base, int order, int fd) {
    uint8_t value[4] = {};
    return IndirectBytes(b, offset, base, fd, value, 4) > 0 ? Get32(value, order) : 0;
}

BRM_TIFF_EXPORT int ReadTiffHeader(int fd, DecompressionRecord* r, int page) {
    if (r == nullptr)
        return 1;
    Input in;
    if (fd == -1)
        in = MemoryInput(r, kUntoldMemorySize);
    else
        in.fd = fd;
    return ReadTiffHeaderFrom(in, r, page);
}

BRM_TIFF_EXPORT int ReadColorHeader(int fd, DecompressionRecord* r) {
    if (r == nullptr)
        return 3;
    Input in;
    if (fd == -1)
        in = MemoryInput(r, uint64_t(1) << 24);
    else
        in.fd = fd;
    return ReadColorHeaderFrom(in, r);
}

BRM_TIFF_EXPORT int OpenCals(int, const char* path, DecompressionRecord* r, int page) {
    return OpenCalsSized(path, r, page, kUntoldMemorySize);
}

BRM_TIFF_EXPORT int CountTiffPages(const char* path) {
    if (path == nullptr)
        return -105;
    Input in;
    in.fd = brm::OpenRegularFile(path, UINT64_MAX);
    if (in.fd < 0)
        return -105;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[2048 + 8]());
    if (buffer == nullptr) {
        ::close(in.fd);
        return -106;
    }
    int64_t got = in.ReadAt(0, buffer.get(), 2048);
    const int order = got >= 8 ? ByteOrder(buffer.get()) : 0;
    if (order == 0 || Get16(buffer.get() + 2, order) < 42) {
        ::close(in.fd);
        return 1;
    }
    uint64_t offset = Get32(buffer.get() + 4, order);
    int count = 0;
    try {
        std::unordered_set<uint64_t> seen;
        while (offset != 0 && count < kPageLimit && seen.insert(offset).second) {
            got = in.ReadAt(offset, buffer.get(), 2048);
            if (got < 40)
                break;
            const uint32_t entries = Get16(buffer.get(), order);
            if (entries < 4)
                break;
            ++count;
            const uint64_t next = 2 + 12 * uint64_t(entries);
            if (next + 4 > static_cast<uint64_t>(got))
                break;
            offset = Get32(buffer.get() + next, order);
        }
    } catch (...) {
        ::close(in.fd);
        return -106;
    }
    ::close(in.fd);
    return count;
}
