// EZ-USB firmware download over the default pipe. The HEX text comes from the library or a file:
// every record is checked (line length, hex digits, checksum, address range) before its bytes are
// stored.

#include "EzUsb.h"

#include "TolvanFiles.h"
#include "TolvanUsbIds.h"
#include "cmn.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace SXEngine {

const CypressDeviceRow cypressDevices[2] = {
    {tolvan::kScryonXVendorId, tolvan::kScryonXLoaderProductId, "", 1, ""},
    {tolvan::kScryonXVendorId, tolvan::kScryonXScannerProductId, "", 1, ""},
};

namespace {

constexpr unsigned int kEzUsbTimeout = 10000;
constexpr unsigned int kMaxBlock = 4096;
constexpr unsigned char kFirmwareLoad = 0xA0;
constexpr unsigned char kLoaderWrite = 0xA3;

// The loader state: one download at a time.
std::recursive_mutex g_DownloadMutex;
unsigned char BlkBuf[8192];
unsigned char VenBuf[8192];
unsigned int Offset = 0;
unsigned int Len = 0;
char sInfoString[4000];

void SetInfo(const char* format, ...) CMN_PRINTF_LIKE(1, 2);
void SetInfo(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(sInfoString, sizeof(sInfoString), format, arguments);
    va_end(arguments);
    sInfoString[sizeof(sInfoString) - 1] = '\0';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads digits hex digits at position; false when the line is too short or one is not a digit.
bool ReadHex(const char* line, size_t length, size_t position, int digits, unsigned int* value) {
    if (position + size_t(digits) > length)
        return false;
    unsigned int result = 0;
    for (int i = 0; i < digits; ++i) {
        int digit = HexValue(line[position + i]);
        if (digit < 0)
            return false;
        result = result << 4 | unsigned(digit);
    }
    *value = result;
    return true;
}

struct ParseState {
    bool spaced = false;
    unsigned int base = 0;
    int dataBytes = 0;
};

enum class LineResult { Next, End, Failed };

LineResult ParseLine(TMemCache* cache, ParseState& state, const char* line, size_t length) {
    if (length == 0 || line[0] != ':') {
        SetInfo("Error loading file: bad record\n");
        return LineResult::Failed;
    }
    if (length > 1 && line[1] == ' ')
        state.spaced = true;
    const size_t countAt = state.spaced ? 2 : 1, addressAt = state.spaced ? 5 : 3, typeAt = state.spaced ? 10 : 7,
                 dataAt = state.spaced ? 13 : 9;
    unsigned int count = 0, address = 0, type = 0;
    if (!ReadHex(line, length, countAt, 2, &count) || !ReadHex(line, length, addressAt, 4, &address) ||
        !ReadHex(line, length, typeAt, 2, &type)) {
        SetInfo("Error loading file: bad record\n");
        return LineResult::Failed;
    }
    unsigned char data[256];
    unsigned int sum = count + (address >> 8) + (address & 0xFF) + type;
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int byte = 0;
        if (!ReadHex(line, length, dataAt + 2 * i, 2, &byte)) {
            SetInfo("Error loading file: bad record\n");
            return LineResult::Failed;
        }
        data[i] = uint8_t(byte);
        sum += byte;
    }
    size_t checksumAt = dataAt + 2 * count;
    if (state.spaced && checksumAt < length && line[checksumAt] == ' ')
        ++checksumAt;
    unsigned int checksum = 0;
    if (!ReadHex(line, length, checksumAt, 2, &checksum) || ((sum + checksum) & 0xFF) != 0) {
        SetInfo("Error loading file: bad checksum\n");
        return LineResult::Failed;
    }
    switch (type) {
    case 0: {
        unsigned long long start = (unsigned long long)address + state.base;
        if (start >= kMemImageSize || start + count > kMemImageSize) {
            SetInfo("Error loading file: address out of range\n");
            return LineResult::Failed;
        }
        TMemSegment* last = cache->segments > 0 ? &cache->segment[cache->segments - 1] : nullptr;
        if (last != nullptr && last->address + last->length == start && last->length + count <= kMaxBlock) {
            last->length += count;
        } else {
            if (cache->segments >= kMaxMemSegments) {
                SetInfo("Error loading file: too many segments\n");
                return LineResult::Failed;
            }
            TMemSegment& segment = cache->segment[cache->segments++];
            segment.address = uint32_t(start);
            segment.length = count;
            segment.data = cache->image + start;
        }
        std::memcpy(cache->image + start, data, count);
        state.dataBytes += int(count);
        return LineResult::Next;
    }
    case 1:
        return LineResult::End;
    case 2:
        if (count < 2) {
            SetInfo("Error loading file: bad record\n");
            return LineResult::Failed;
        }
        state.base = (unsigned(data[0]) << 8 | data[1]) * 16;
        return LineResult::Next;
    default:
        return LineResult::Next;
    }
}

// A parse that fails part-way leaves no segment and no byte of the records before the fault.
int Emptied(TMemCache* cache, int parsed) {
    if (parsed == 0 && cache != nullptr && cache->image != nullptr) {
        std::memset(cache->image, 0, kMemImageSize);
        cache->segments = 0;
    }
    return parsed;
}

int ParseBuffer(TMemCache* cache, const char* text, unsigned int length) {
    if (text == nullptr) {
        SetInfo("Can't use fw buffer (0x%x).\nPlease make sure that the buffer exist\n",
                unsigned(reinterpret_cast<uintptr_t>(text)));
        return 0;
    }
    if (cache == nullptr || cache->image == nullptr)
        return 0;
    cache->segments = 0;
    ParseState state;
    size_t position = 0;
    while (position < length) {
        const char* start = text + position;
        const char* end = nullptr;
        for (size_t i = position; i + 1 < length; ++i)
            if (text[i] == '\r' && text[i + 1] == '\n') {
                end = text + i;
                break;
            }
        if (end == nullptr) {
            SetInfo("Error loading file: no line end\n");
            return 0;
        }
        switch (ParseLine(cache, state, start, size_t(end - start))) {
        case LineResult::Failed: return 0;
        case LineResult::End: return state.dataBytes;
        case LineResult::Next: break;
        }
        position = size_t(end - text) + 2;
    }
    SetInfo("Error loading file: no end record\n");
    return 0;
}

int ParseFile(TMemCache* cache, const char* path) {
    // A pipe or a device in the file's place fails the read at once.
    FILE* file = path != nullptr ? tolvan::OpenRegularStream(path, O_RDONLY, "rb") : nullptr;
    if (file == nullptr) {
        SetInfo("Can't open %s file.\nPlease make sure that the file exists in the specified location\n",
                path != nullptr ? path : "(null)");
        return 0;
    }
    if (cache == nullptr || cache->image == nullptr) {
        std::fclose(file);
        return 0;
    }
    cache->segments = 0;
    ParseState state;
    char line[256];
    while (std::fgets(line, 255, file) != nullptr) {
        size_t length = std::strlen(line);
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            --length;
        switch (ParseLine(cache, state, line, length)) {
        case LineResult::Failed: std::fclose(file); return 0;
        case LineResult::End: std::fclose(file); return state.dataBytes;
        case LineResult::Next: break;
        }
    }
    std::fclose(file);
    SetInfo("Error loading file: no end record\n");
    return 0;
}

} // namespace

int BufferToString(TMemCache* cache, const char* text, unsigned int length) {
    std::lock_guard lock(g_DownloadMutex);
    return Emptied(cache, ParseBuffer(cache, text, length));
}

int FileToString(TMemCache* cache, const char* path) {
    std::lock_guard lock(g_DownloadMutex);
    return Emptied(cache, ParseFile(cache, path));
}

int DownLoadBuf(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int address, unsigned int length,
                const unsigned char* data, unsigned char request) {
    std::lock_guard lock(g_DownloadMutex);
    for (unsigned int offset = 0; offset < length; offset += 64) {
        unsigned int chunk = length - offset < 64 ? length - offset : 64;
        uint16_t value = uint16_t(address + offset);
        unsigned char setup[8] = {0x40, request, uint8_t(value), uint8_t(value >> 8), 0, 0, uint8_t(chunk), 0};
        unsigned char bytes[64];
        std::memcpy(bytes, data + offset, chunk);
        unsigned int moved = 0;
        unsigned int status = cmnUsbDriverTransferDefaultPipe(device, 0, bytes, chunk, &moved, setup, kEzUsbTimeout);
        if (status != 0) {
            SetInfo("DownLoadBuf(SXEngine): cmnUsbDriverTransferDefaultPipe failed with status 0x%lx\n",
                    (unsigned long)status);
            return 0;
        }
    }
    return 1;
}

unsigned int ResetBit(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned char value, unsigned long fx2) {
    std::lock_guard lock(g_DownloadMutex);
    sInfoString[0] = '\0';
    uint16_t cpucs = fx2 ? 0xE600 : 0x7F92;
    unsigned char setup[8] = {0x40, kFirmwareLoad, uint8_t(cpucs), uint8_t(cpucs >> 8), 0, 0, 1, 0};
    unsigned char byte = value;
    unsigned int moved = 0;
    return cmnUsbDriverTransferDefaultPipe(device, 0, &byte, 1, &moved, setup, kEzUsbTimeout);
}

int DownloadIntelHex(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned long fx2) {
    std::lock_guard lock(g_DownloadMutex);
    ResetBit(device, 1, fx2);
    Len = 0;
    Offset = 0;
    for (const INTEL_HEX_RECORD* record = Vend_Ax_Fx2_LP; record->type == 0; ++record) {
        unsigned int length = record->length > 16 ? 16 : record->length;
        if (Len > 0 && record->address == Offset + Len && Len + length <= kMaxBlock) {
            std::memcpy(BlkBuf + Len, record->data, length);
            Len += length;
            continue;
        }
        if (Len > 0 && !DownLoadBuf(device, Offset, Len, BlkBuf, kFirmwareLoad))
            return 0;
        Offset = record->address;
        Len = length;
        std::memcpy(BlkBuf, record->data, length);
    }
    if (Len > 0 && !DownLoadBuf(device, Offset, Len, BlkBuf, kFirmwareLoad))
        return 0;
    ResetBit(device, 0, fx2);
    return 1;
}

namespace {

struct CacheRelease {
    void operator()(TMemCache* cache) const {
        if (cache != nullptr) {
            cmnFree(cache->image);
            cmnFree(cache);
        }
    }
};
using CachePointer = std::unique_ptr<TMemCache, CacheRelease>;

CachePointer MakeCache() {
    CachePointer cache(static_cast<TMemCache*>(cmnMalloc(int(sizeof(TMemCache)))));
    if (!cache)
        return nullptr;
    cache->image = static_cast<unsigned char*>(cmnMalloc(int(kMemImageSize)));
    if (cache->image == nullptr)
        return nullptr;
    return cache;
}

int DownloadCache(CMN_USBDRIVER_DEVICE_HANDLE device, TMemCache* cache, unsigned long fx2) {
    bool external = false;
    for (int i = 0; i < cache->segments; ++i)
        external = external || cache->segment[i].address >= 0x2000;
    if (external && !DownloadIntelHex(device, fx2))
        return 0;
    for (int i = 0; i < cache->segments; ++i) {
        const TMemSegment& segment = cache->segment[i];
        if (segment.address < 0x2000)
            continue;
        std::memcpy(VenBuf, segment.data, segment.length);
        if (!DownLoadBuf(device, segment.address, segment.length, VenBuf, kLoaderWrite))
            return 0;
    }
    ResetBit(device, 1, fx2);
    for (int i = 0; i < cache->segments; ++i) {
        const TMemSegment& segment = cache->segment[i];
        if (segment.address >= 0x2000)
            continue;
        Offset = segment.address;
        Len = segment.length;
        std::memcpy(BlkBuf, segment.data, segment.length);
        if (!DownLoadBuf(device, Offset, Len, BlkBuf, kFirmwareLoad))
            return 0;
    }
    // A CPU left in reset would keep the scanner a loader unit while it counts as loaded.
    if (ResetBit(device, 0, fx2) != 0) {
        SetInfo("DownloadFirmware(SXEngine): CPU release failed\n");
        return 0;
    }
    return 1;
}

} // namespace

int DownloadFirmwareFromBuffer(CMN_USBDRIVER_DEVICE_HANDLE device, const char* text, unsigned int length,
                               unsigned long fx2) {
    std::lock_guard lock(g_DownloadMutex);
    sInfoString[0] = '\0';
    CachePointer cache = MakeCache();
    if (!cache) {
        SetInfo("DownloadFirmware(SXEngine): Insufficient resources\n");
        return 0;
    }
    if (BufferToString(cache.get(), text, length) == 0)
        return 0;
    return DownloadCache(device, cache.get(), fx2);
}

int DownloadFirmware(CMN_USBDRIVER_DEVICE_HANDLE device, const char* path, unsigned long fx2) {
    std::lock_guard lock(g_DownloadMutex);
    sInfoString[0] = '\0';
    CachePointer cache = MakeCache();
    if (!cache) {
        SetInfo("DownloadFirmware(SXEngine): Insufficient resources\n");
        return 0;
    }
    if (FileToString(cache.get(), path) == 0)
        return 0;
    return DownloadCache(device, cache.get(), fx2);
}

void GetDownloadInfoString(char* buffer, unsigned int size) {
    std::lock_guard lock(g_DownloadMutex);
    if (buffer == nullptr || size == 0)
        return;
    std::snprintf(buffer, size, "%s", sInfoString);
}

} // namespace SXEngine
