// Appending the first page of one TIFF file to another as a further page, and the byte-order
// writers it uses.

#include "ItemRead.h"
#include "CheckedFile.h"

#include "ParamStore.h"
#include "KeldParts.h"
#include "Trace.h"
#include "BrmCodec.h"
#include "TiffInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace brm {
namespace {

constexpr int kBadFileName = -103;
constexpr int kNotTiff = -104;
constexpr int kNoMemory = -106;
constexpr int kMalformed = -107;
constexpr size_t kIfdRead = 2048;
constexpr size_t kBuild = 4096;
constexpr int kMaxPages = 10000;
constexpr uint32_t kStripOffsets = 273;

// The page appended last, so that the next append to the same file need not walk its chain.
struct AppendCache {
    std::mutex lock;
    char name[256] = {};
    uint64_t ifdOffset = 0;
    uint64_t length = 0;
} gCache;

int TypeSize(uint32_t type) {
    switch (type) {
    case 1:
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    case 5: return 8;
    default: return 0;
    }
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int64_t ReadAt(int fd, uint64_t offset, uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, buffer + done, length - done, off_t(offset + done));
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += size_t(got);
    }
    return int64_t(done);
}

bool WriteAt(int fd, uint64_t offset, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t put = ::pwrite(fd, data + done, length - done, off_t(offset + done));
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

int64_t FileLength(int fd) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 ? int64_t(info.st_size) : -1;
}

// Copies one value of `size` bytes from the second file's order into the first's.
void ConvertElements(uint8_t* out, const uint8_t* in, uint32_t type, uint32_t count, int from, int to) {
    const int elementSize = type == 3 ? 2 : (type == 4 || type == 5) ? 4 : 1;
    const uint32_t elements = type == 5 ? count * 2 : count;
    for (uint32_t i = 0; i < elements; ++i) {
        const uint8_t* source = in + size_t(i) * elementSize;
        uint8_t* target = out + size_t(i) * elementSize;
        if (elementSize == 2)
            WriteTiffShort(target, uint16_t(tiff::Get16(source, from)), to);
        else if (elementSize == 4)
            WriteTiffLong(target, tiff::Get32(source, from), to);
        else
            *target = *source;
    }
}

struct Plan {
    uint64_t linkPosition = 0; // where the first file's last IFD links to the next one
    std::vector<uint8_t> ifd;  // new IFD and its value area
    uint64_t dataStart = 0;    // second file's image data
    uint64_t dataEnd = 0;
};

// Finds where the first file's chain ends; 0 or -107.
int FindLastLink(int fd, const char* name, int order, const uint8_t* header, uint64_t length, uint8_t* buffer,
                 uint64_t* linkPosition) {
    uint64_t offset = tiff::Get32(header + 4, order);
    {
        std::lock_guard<std::mutex> hold(gCache.lock);
        if (std::strcmp(gCache.name, name) == 0 && gCache.ifdOffset > 8 && gCache.length == length)
            offset = gCache.ifdOffset;
    }
    std::set<uint64_t> seen;
    for (int pages = 0; pages < kMaxPages; ++pages) {
        if (offset < 8 || offset >= length || !seen.insert(offset).second)
            return kMalformed;
        const int64_t got = ReadAt(fd, offset, buffer, kIfdRead);
        if (got < 2)
            return kMalformed;
        const uint64_t entries = tiff::Get16(buffer, order);
        const uint64_t link = 2 + 12 * entries;
        if (link + 4 > uint64_t(got))
            return kMalformed;
        const uint64_t next = tiff::Get32(buffer + link, order);
        if (next == 0) {
            *linkPosition = offset + link;
            return 0;
        }
        offset = next;
    }
    return kMalformed;
}

// Builds the new IFD for the end of the first file from the second file's first IFD.
int BuildIfd(int fd2, int order1, int order2, const uint8_t* header2, uint64_t placeAt, uint64_t secondLength,
             uint8_t* read, uint8_t* build, Plan* plan) {
    const uint64_t offset = tiff::Get32(header2 + 4, order2);
    if (offset < 8 || offset >= secondLength)
        return kNotTiff;
    const int64_t got = ReadAt(fd2, offset, read, kIfdRead);
    if (got < 2)
        return kNotTiff;
    const uint32_t entries = tiff::Get16(read, order2);
    if (2 + 12 * uint64_t(entries) > uint64_t(got))
        return kNotTiff;
    size_t values = 2 + 12 * size_t(entries) + 4;
    if (values > kBuild)
        return kNotTiff;
    std::memset(build, 0, kBuild);
    WriteTiffShort(build, uint16_t(entries), order1);
    uint8_t* stripEntry = nullptr;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* in = read + 2 + 12 * size_t(i);
        uint8_t* out = build + 2 + 12 * size_t(i);
        const uint32_t tag = tiff::Get16(in, order2), type = tiff::Get16(in + 2, order2);
        const uint32_t count = tiff::Get32(in + 4, order2);
        WriteTiffShort(out, uint16_t(tag), order1);
        WriteTiffShort(out + 2, uint16_t(type), order1);
        WriteTiffLong(out + 4, count, order1);
        if (tag == kStripOffsets) {
            if (count != 1)
                return kNotTiff;
            stripEntry = out;
            continue;
        }
        const int unit = TypeSize(type);
        if (unit == 0)
            continue;
        const uint64_t size = uint64_t(count) * unit;
        if (size <= 4 && type != 5) {
            ConvertElements(out + 8, in + 8, type, count, order2, order1);
            continue;
        }
        values += values & 1;
        if (size > kBuild - values)
            return kNotTiff;
        const uint64_t from = tiff::Get32(in + 8, order2);
        if (ReadAt(fd2, from, build + values, size) != int64_t(size))
            return kNotTiff;
        if (order1 != order2)
            ConvertElements(build + values, build + values, type, count, order2, order1);
        WriteTiffLong(out + 8, uint32_t(placeAt + values), order1);
        values += size_t(size);
    }
    if (stripEntry == nullptr)
        return kNotTiff;
    // The strip follows the new IFD and its values; written as a LONG whatever the second file used.
    WriteTiffShort(stripEntry + 2, 4, order1);
    WriteTiffLong(stripEntry + 8, uint32_t(placeAt + values), order1);
    plan->ifd.assign(build, build + values);
    return 0;
}

int Combine(const char* firstFile, const char* secondFile) {
    std::vector<uint8_t> buffer1, buffer2;
    try {
        buffer1.resize(kBuild);
        buffer2.resize(kBuild);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    char name1[256], name2[256];
    if (CopySafeFileName(firstFile, name1) == 0 || CopySafeFileName(secondFile, name2) == 0)
        return kBadFileName;
    Fd fd1(OpenRegularFileForUpdate(name1));
    if (fd1.get() < 0)
        return kBadFileName;
    Fd fd2(OpenRegularFile(name2, UINT64_MAX));
    if (fd2.get() < 0)
        return kBadFileName;

    DecompressionRecord info1{}, info2{};
    if (ReadTiffHeader(fd1.get(), &info1, 1) != 0 || ReadTiffHeader(fd2.get(), &info2, 1) != 0)
        return kNotTiff;
    uint8_t header1[kIfdRead], header2[kIfdRead];
    if (ReadAt(fd1.get(), 0, header1, kIfdRead) < 64 || ReadAt(fd2.get(), 0, header2, kIfdRead) < 64)
        return kMalformed;
    const int order1 = tiff::ByteOrder(header1), order2 = tiff::ByteOrder(header2);
    if (order1 == 0)
        return kMalformed;
    if (order2 == 0)
        return kNotTiff;
    const int64_t length1 = FileLength(fd1.get()), length2 = FileLength(fd2.get());
    if (length1 < 0 || length2 < 0)
        return kMalformed;

    Plan plan;
    int result = FindLastLink(fd1.get(), name1, order1, header1, uint64_t(length1), buffer1.data(),
                              &plan.linkPosition);
    if (result != 0)
        return result;
    result = BuildIfd(fd2.get(), order1, order2, header2, uint64_t(length1), uint64_t(length2), buffer2.data(),
                      buffer1.data(), &plan);
    if (result != 0)
        return result;
    plan.dataStart = info2.lSource;
    plan.dataEnd = uint64_t(length2);
    if (plan.dataStart < 8 || plan.dataStart >= plan.dataEnd)
        return kNotTiff;
    const uint64_t newLength = uint64_t(length1) + plan.ifd.size() + (plan.dataEnd - plan.dataStart);
    if (newLength > 0xFFFFFFFFu)
        return kMalformed;

    // Everything is known: only now is the first file changed, and put back when a write fails.
    uint8_t link[4];
    WriteTiffLong(link, uint32_t(length1), order1);
    bool written = WriteAt(fd1.get(), plan.linkPosition, link, 4) &&
                   WriteAt(fd1.get(), uint64_t(length1), plan.ifd.data(), plan.ifd.size());
    uint64_t at = uint64_t(length1) + plan.ifd.size();
    for (uint64_t from = plan.dataStart; written && from < plan.dataEnd;) {
        const size_t piece = size_t(std::min<uint64_t>(kIfdRead, plan.dataEnd - from));
        written = ReadAt(fd2.get(), from, buffer2.data(), piece) == int64_t(piece) &&
                  WriteAt(fd1.get(), at, buffer2.data(), piece);
        from += piece;
        at += piece;
    }
    if (!written) {
        uint8_t none[4] = {};
        (void)WriteAt(fd1.get(), plan.linkPosition, none, 4);
        (void)::ftruncate(fd1.get(), off_t(length1));
        return kMalformed;
    }
    std::lock_guard<std::mutex> hold(gCache.lock);
    if (std::strlen(name1) <= 255) {
        std::strcpy(gCache.name, name1);
        gCache.ifdOffset = uint64_t(length1);
        gCache.length = newLength;
    }
    return 0;
}

} // namespace

void WriteTiffLong(uint8_t* buffer, uint32_t value, int order) {
    for (int i = 0; i < 4; ++i)
        buffer[order == tiff::kMotorola ? i : 3 - i] = uint8_t(value >> (8 * (3 - i)));
}

void WriteTiffShort(uint8_t* buffer, uint16_t value, int order) {
    buffer[order == tiff::kMotorola ? 0 : 1] = uint8_t(value >> 8);
    buffer[order == tiff::kMotorola ? 1 : 0] = uint8_t(value);
}

int16_t KELDCombineTIFFS(const char* firstFile, const char* secondFile) {
    Trace(1, "KELDCombineTIFFS(%s,%s)", TraceText(firstFile), TraceText(secondFile));
    if (firstFile == nullptr || secondFile == nullptr)
        return kBadFileName;
    return int16_t(Combine(firstFile, secondFile));
}

} // namespace brm
