// The TIFF tag editor: tag readers on stored files, the one-page edit and its writers, and the
// in-place byte order switch.
#include "TagEditor.h"

#include "Bitonal.h"
#include "CheckedFile.h"
#include "ExportGuard.h"
#include "KeldState.h"
#include "TiffExports.h"
#include "TiffInput.h"
#include "Trace.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#define BRM_TIFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace brm::tiff {

TiffTagEntry TiffTagSaveStruct[kTagListSize];
int TiffTagIndex = 0;
int TiffTagsPage = 0;
char TiffTagsInputFile[256];
int TiffTagType = 0;
uint64_t TiffTagCount = 0;

namespace {

constexpr int kPageLimit = 4096;

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A new file in the folder of `target`, removed again unless it replaces the target. Its own name
// is short, so that a target name of any length the library takes leaves room for it.
class FileBeside {
public:
    explicit FileBeside(const char* target) : m_target(target) {
        const size_t slash = m_target.rfind('/');
        m_name = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
        m_name += ".tiff-XXXXXX";
        m_fd = ::mkostemp(m_name.data(), O_CLOEXEC);
    }
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;
    ~FileBeside() {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        if (!m_replaced)
            ::unlink(m_name.c_str());
    }
    int fd() const { return m_fd; }
    bool Replace(mode_t mode) {
        m_replaced = ::fchmod(m_fd, mode) == 0 && ::rename(m_name.c_str(), m_target.c_str()) == 0;
        return m_replaced;
    }

private:
    std::string m_target;
    std::string m_name;
    int m_fd = -1;
    bool m_replaced = false;
};

int64_t FileLength(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

void Put16(uint8_t* p, uint32_t v, bool motorola) {
    if (motorola) {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
}

void Put32(uint8_t* p, uint64_t v, bool motorola) {
    for (int i = 0; i < 4; ++i)
        p[motorola ? 3 - i : i] = uint8_t(v >> (8 * i));
}

int Find(int tag) {
    for (int i = 0; i < TiffTagIndex; ++i)
        if (TiffTagSaveStruct[i].tag == tag)
            return i;
    return -1;
}

// Bytes from the value field of an entry with data of at most four bytes.
bool ReadAtMost(int fd, uint64_t offset, uint8_t* buffer, uint64_t length) {
    Input in;
    in.fd = fd;
    return in.ReadAt(offset, buffer, static_cast<size_t>(length)) == static_cast<int64_t>(length);
}

// Writes the list as a one-page file, in Intel or Motorola order, through a temporary renamed into place.
int WriteTagList(const char* output, bool motorola) {
    if (TiffTagIndex <= 0)
        return 1;
    Fd input(brm::OpenRegularFile(TiffTagsInputFile, UINT64_MAX));
    if (input.fd < 0)
        return 2;
    DecompressionRecord record{};
    if (ReadTiffHeader(input.fd, &record, TiffTagsPage) != 0 || Find(273) < 0)
        return 3;
    const uint64_t strip = record.lSource;
    // The output is named as a compression record names it: at most 255 characters.
    if (output == nullptr || std::strlen(output) >= sizeof(CompressionRecord::szOutput))
        return 4;
    // An existing output is replaced where it lies, also behind a link.
    char real[PATH_MAX];
    FileBeside out(::realpath(output, real) != nullptr && std::strlen(real) < PATH_MAX - 16 ? real : output);
    if (out.fd() < 0)
        return 4;
    const int n = TiffTagIndex;
    std::vector<uint8_t> head(12 * size_t(n) + 14);
    std::memcpy(head.data(), motorola ? "MM" : "II", 2);
    Put16(head.data() + 2, 42, motorola);
    Put32(head.data() + 4, 8, motorola);
    Put16(head.data() + 8, static_cast<uint32_t>(n), motorola);
    uint64_t position = head.size();
    for (int i = 0; i < n; ++i) {
        const TiffTagEntry& e = TiffTagSaveStruct[i];
        if (motorola && TagElementSize(e.type) == 0) {
            if (uiDelayLQ200 != 0)
                Trace(1, "Error: TIFF FORMAT ERROR");
            return 7;
        }
        const uint64_t size = TagDataSize(e.type, e.count);
        if (size > 4 && position + size > UINT32_MAX)
            return 6;
        position += size > 4 ? size : 0;
    }
    const uint64_t imageStart = position;
    position = head.size();
    for (int i = 0; i < n; ++i) {
        const TiffTagEntry& e = TiffTagSaveStruct[i];
        uint8_t* p = head.data() + 10 + 12 * i;
        Put16(p, e.tag, motorola);
        Put16(p + 2, e.type, motorola);
        Put32(p + 4, e.count, motorola);
        const uint64_t size = TagDataSize(e.type, e.count);
        // StripOffsets names the image; a copy of its own still takes its room in the data area.
        const uint64_t dataAt = position;
        if (size > 4)
            position += size;
        if (e.tag == 273) {
            Put32(p + 8, imageStart, motorola);
        } else if (size > 4) {
            Put32(p + 8, dataAt, motorola);
        } else if (!motorola || e.type == 1 || e.type == 2) {
            Put32(p + 8, e.value, false);
        } else if (e.type == 3) {
            Put16(p + 8, uint32_t(e.value & 0xFFFF), true);
            Put16(p + 10, uint32_t(e.value >> 16) & 0xFFFF, true);
        } else {
            Put32(p + 8, e.value, true);
        }
    }
    if (!WriteAll(out.fd(), head.data(), head.size()))
        return 6;
    for (int i = 0; i < n; ++i) {
        const TiffTagEntry& e = TiffTagSaveStruct[i];
        const uint64_t size = TagDataSize(e.type, e.count);
        if (size <= 4)
            continue;
        // An entry without its copy still fills the room its offset promises.
        std::vector<uint8_t> copy(static_cast<size_t>(size), 0);
        if (e.data != nullptr)
            std::memcpy(copy.data(), e.data, copy.size());
        if (motorola)
            SwapTagData(copy.data(), e.type, e.count);
        if (!WriteAll(out.fd(), copy.data(), copy.size()))
            return 6;
    }
    std::vector<uint8_t> piece(2048);
    Input in;
    in.fd = input.fd;
    for (uint64_t at = strip;;) {
        const int64_t got = in.ReadAt(at, piece.data(), piece.size());
        if (got < 0)
            return 6;
        if (got == 0)
            break;
        if (!WriteAll(out.fd(), piece.data(), static_cast<size_t>(got)))
            return 6;
        at += static_cast<uint64_t>(got);
    }
    if (!out.Replace(0600))
        return 4;
    ReleaseTagList();
    return 0;
}

// Converts one block of entry data in the file between the byte orders.
int SwitchData(int fd, uint64_t offset, int type, uint64_t count) {
    if (type == 1 || type == 2)
        return 0;
    const int element = TagElementSize(type);
    std::vector<uint8_t> piece(8192);
    uint64_t left = count * uint64_t(element);
    Input in;
    in.fd = fd;
    while (left > 0) {
        const size_t n = left < piece.size() ? static_cast<size_t>(left) : piece.size();
        if (in.ReadAt(offset, piece.data(), n) != static_cast<int64_t>(n))
            return 4;
        SwapTagData(piece.data(), type, n / element);
        if (::pwrite(fd, piece.data(), n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n))
            return 5;
        offset += n;
        left -= n;
    }
    return 0;
}

int SwitchFile(int fd) {
    std::vector<uint8_t> buffer(2048 + 16);
    Input in;
    in.fd = fd;
    const int64_t got = in.ReadAt(0, buffer.data(), 2048);
    const int order = got >= 8 ? ByteOrder(buffer.data()) : 0;
    if (order == 0 || Get16(buffer.data() + 2, order) < 42)
        return 3;
    const bool toMotorola = order == kIntel;
    const int64_t length = FileLength(fd);
    uint8_t head[8];
    std::memcpy(head, toMotorola ? "MM" : "II", 2);
    head[2] = buffer[3];
    head[3] = buffer[2];
    uint64_t ifd = Get32(buffer.data() + 4, order);
    Put32(head + 4, ifd, toMotorola);
    if (::pwrite(fd, head, 8, 0) != 8)
        return 5;
    std::unordered_set<uint64_t> seen;
    // Data blocks already converted, by offset with their element size: entries that share one
    // block (pages that share their resolutions) must not swap it back.
    std::unordered_map<uint64_t, std::pair<int, uint64_t>> converted;
    while (ifd > 0) {
        if (!seen.insert(ifd).second || seen.size() > kPageLimit)
            return 4;
        const uint64_t at = ifd;
        const int64_t n = in.ReadAt(at, buffer.data(), 2048);
        if (n < 48)
            return 4;
        const int entries = static_cast<int>(Get16(buffer.data(), order));
        const size_t bytes = 2 + 12 * size_t(entries) + 4;
        if (entries < 4 || entries > 128 || bytes > static_cast<size_t>(n))
            return 4;
        std::swap(buffer[0], buffer[1]);
        for (int i = 0; i < entries; ++i) {
            uint8_t* e = buffer.data() + 2 + 12 * i;
            const int type = static_cast<int>(Get16(e + 2, order));
            const uint64_t count = Get32(e + 4, order);
            const uint64_t size = TagDataSize(type, count);
            // BYTE and ASCII data keep their bytes: only the other types' data is read.
            if (size > 4 && type != 1 && type != 2 && TagElementSize(type) != 0) {
                const uint64_t offset = Get32(e + 8, order);
                if (length < 0 || offset > uint64_t(length) || size > uint64_t(length) - offset)
                    return 4;
                const auto done = converted.find(offset);
                const int element = TagElementSize(type);
                if (done == converted.end() || done->second.first != element || done->second.second < size) {
                    const int result = SwitchData(fd, offset, type, count);
                    if (result != 0)
                        return result;
                    converted[offset] = {element, size};
                }
            }
            std::swap(e[0], e[1]);
            std::swap(e[2], e[3]);
            std::swap(e[4], e[7]);
            std::swap(e[5], e[6]);
            if ((type == 1 || type == 2) && size <= 4) {
            } else if (type == 3 && size <= 4) {
                std::swap(e[8], e[9]);
                std::swap(e[10], e[11]);
            } else {
                std::swap(e[8], e[11]);
                std::swap(e[9], e[10]);
            }
        }
        uint8_t* next = buffer.data() + bytes - 4;
        ifd = Get32(next, order);
        std::swap(next[0], next[3]);
        std::swap(next[1], next[2]);
        if (::pwrite(fd, buffer.data(), bytes, static_cast<off_t>(at)) != static_cast<ssize_t>(bytes))
            return 5;
    }
    return 0;
}

} // namespace

std::recursive_mutex& EditorLock() {
    static std::recursive_mutex lock;
    return lock;
}

int TagElementSize(int type) {
    static const int kSizes[6] = {0, 1, 1, 2, 4, 8};
    return type >= 1 && type <= 5 ? kSizes[type] : 0;
}

uint64_t TagDataSize(int type, uint64_t count) {
    const int element = TagElementSize(type);
    if (element == 0)
        return 0;
    return count > UINT64_MAX / 8 ? UINT64_MAX : count * uint64_t(element);
}

uint8_t* NewDataCopy(const uint8_t* data, uint64_t size) {
    if (size > (uint64_t(1) << 30))
        return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 8));
    if (copy == nullptr)
        return nullptr;
    std::memset(copy, 0, static_cast<size_t>(size) + 4);
    if (data != nullptr)
        std::memcpy(copy, data, static_cast<size_t>(size));
    return copy;
}

void ReleaseTagList() {
    for (int i = 0; i < TiffTagIndex && i < kTagListSize; ++i) {
        std::free(TiffTagSaveStruct[i].data);
        TiffTagSaveStruct[i].data = nullptr;
    }
    TiffTagIndex = 0;
}

void SwapTagData(uint8_t* data, int type, uint64_t count) {
    const int element = TagElementSize(type);
    if (element < 2)
        return;
    for (uint64_t i = 0; i < count; ++i, data += element) {
        if (element == 2) {
            std::swap(data[0], data[1]);
            continue;
        }
        for (int half = 0; half < element; half += 4) {
            std::swap(data[half], data[half + 3]);
            std::swap(data[half + 1], data[half + 2]);
        }
    }
}

int WalkToPage(int fd, int page, Directory& d, bool intelOnly) {
    Input in;
    in.fd = fd;
    int64_t got = in.ReadAt(0, d.bytes.data(), 2048);
    d.order = got >= 8 ? ByteOrder(d.bytes.data()) : 0;
    if (d.order == 0 || Get16(d.bytes.data() + 2, d.order) < 42 || (intelOnly && d.order != kIntel))
        return 3;
    d.offset = Get32(d.bytes.data() + 4, d.order);
    if (page < 1 || page > kPageLimit)
        return 4;
    int passed = 0;
    while (passed < page && d.offset > 0) {
        std::memset(d.bytes.data(), 0, d.bytes.size());
        got = in.ReadAt(d.offset, d.bytes.data(), 2048);
        if (got < 40)
            return 4;
        d.valid = static_cast<size_t>(got);
        d.entries = static_cast<int>(Get16(d.bytes.data(), d.order));
        if (d.entries < 4 || d.entries > 64 || 2 + 12 * size_t(d.entries) + 4 > d.valid)
            return 4;
        if (++passed < page)
            d.offset = Get32(d.Entry(d.entries), d.order);
    }
    return passed == page ? 0 : 4;
}

uint64_t IntelValue(const uint8_t* field, int type, int order) {
    if (order == kIntel || type == 1 || type == 2)
        return Get32(field, kIntel);
    if (type == 3)
        return Get16(field, order) | uint64_t(Get16(field + 2, order)) << 16;
    return Get32(field, order);
}

int ReadDataCopy(int fd, const uint8_t* entry, int order, uint64_t size, uint8_t** copy) {
    *copy = nullptr;
    const int64_t length = FileLength(fd);
    const uint64_t offset = Get32(entry + 8, order);
    // Data sizes come from the file: nothing larger than the file is allocated.
    if (length < 0 || offset > uint64_t(length) || size > uint64_t(length) - offset)
        return 8;
    uint8_t* block = NewDataCopy(nullptr, size);
    if (block == nullptr)
        return 7;
    if (!ReadAtMost(fd, offset, block, size)) {
        std::free(block);
        return 8;
    }
    if (order == kMotorola)
        SwapTagData(block, static_cast<int>(Get16(entry + 2, order)), size / TagElementSize(Get16(entry + 2, order)));
    *copy = block;
    return 0;
}

} // namespace brm::tiff

using namespace brm::tiff;

namespace {

// One editor operation at a time; nothing thrown leaves it: traced "ERROR: ...", answered with
// the operation's "no memory" code.
template <typename Body> int EditorCall(const char* name, int noMemory, Body body) noexcept {
    const int result = brm::GuardedResult(name, [&] {
        std::lock_guard<std::recursive_mutex> lock(EditorLock());
        return body();
    });
    return result < 0 ? noMemory : result;
}

// The readers' start: the found tag forgotten, the file opened and walked to the page (0, 1, 3, 4).
int OpenPage(const char* path, int page, Fd& file, Directory& d) {
    TiffTagType = 0;
    TiffTagCount = 0;
    file.fd = brm::OpenRegularFile(path, UINT64_MAX);
    return file.fd < 0 ? 1 : WalkToPage(file.fd, page, d);
}

} // namespace

BRM_TIFF_EXPORT int VW_GetTiffTagData(const char* path, int page, int tag, uint8_t* buffer, int size) {
    return EditorCall("VW_GetTiffTagData", 2, [&] {
        Fd file(-1);
        Directory d;
        const int walked = OpenPage(path, page, file, d);
        if (walked != 0)
            return walked;
        int found = -1;
        for (int i = 0; i < d.entries && found < 0; ++i)
            if (static_cast<int>(Get16(d.Entry(i), d.order)) == tag)
                found = i;
        if (found < 0)
            return 5;
        const uint8_t* e = d.Entry(found);
        const int type = static_cast<int>(Get16(e + 2, d.order));
        const uint64_t count = Get32(e + 4, d.order);
        TiffTagType = type;
        TiffTagCount = count;
        if (buffer == nullptr || size < 16)
            return 0;
        const uint64_t n = count < uint64_t(size) ? count : uint64_t(size);
        const uint64_t offset = Get32(e + 8, d.order);
        auto read = [&](uint64_t elements, int element) {
            const uint64_t bytes = elements * uint64_t(element);
            if (!ReadAtMost(file.fd, offset, buffer, bytes))
                return 4;
            if (d.order == kMotorola)
                SwapTagData(buffer, type, elements);
            return 0;
        };
        switch (type) {
        case 1:
        case 2:
            if (count <= 4) {
                std::memcpy(buffer, e + 8, static_cast<size_t>(count));
                buffer[count] = 0;
                return 0;
            }
            if (!ReadAtMost(file.fd, offset, buffer, n))
                return 4;
            if (n < uint64_t(size))
                buffer[n] = 0;
            return 0;
        case 3:
            if (count == 1) {
                const uint16_t v = static_cast<uint16_t>(Get16(e + 8, d.order));
                std::memcpy(buffer, &v, 2);
                return 0;
            }
            if (count == 2) {
                std::memcpy(buffer, e + 8, 4);
                if (d.order == kMotorola)
                    SwapTagData(buffer, 3, 2);
                return 0;
            }
            return read(n < uint64_t(size / 2) ? n : uint64_t(size / 2), 2);
        case 4:
            if (count == 1) {
                const uint64_t v = Get32(e + 8, d.order);
                std::memcpy(buffer, &v, 8);
                return 0;
            }
            return read(n < uint64_t(size / 4) ? n : uint64_t(size / 4), 4);
        case 5: return read(n < uint64_t(size / 8) ? n : uint64_t(size / 8), 8);
        default: return 6;
        }
    });
}

BRM_TIFF_EXPORT int VW_GetTiffTagType() {
    return EditorCall("VW_GetTiffTagType", 0, [] { return TiffTagType; });
}

BRM_TIFF_EXPORT uint64_t VW_GetTiffTagCount() {
    uint64_t count = 0;
    EditorCall("VW_GetTiffTagCount", 0, [&] {
        count = TiffTagCount;
        return 0;
    });
    return count;
}

BRM_TIFF_EXPORT int VW_GetTiffTagList(const char* path, int page, int* count, uint16_t* tags, int size) {
    return EditorCall("VW_GetTiffTagList", 2, [&] {
        Fd file(-1);
        Directory d;
        const int walked = OpenPage(path, page, file, d);
        if (walked != 0)
            return walked;
        if (count != nullptr)
            *count = d.entries;
        for (int i = 0; i < d.entries && tags != nullptr && size >= 2; ++i, size -= 2)
            tags[i] = static_cast<uint16_t>(Get16(d.Entry(i), d.order));
        return 0;
    });
}

BRM_TIFF_EXPORT int VW_SetTiffStart(const char* path, int page) {
    return EditorCall("VW_SetTiffStart", 2, [&] {
        TiffTagsPage = page;
        // The path is kept whole for the end of the edit, or the edit is not started.
        if (path == nullptr || std::strlen(path) >= sizeof(TiffTagsInputFile))
            return 1;
        Fd file(brm::OpenRegularFile(path, UINT64_MAX));
        if (file.fd < 0)
            return 1;
        Directory d;
        const int walked = WalkToPage(file.fd, page, d, true);
        if (walked != 0)
            return walked;
        ReleaseTagList();
        auto record = [path] {
            std::strncpy(TiffTagsInputFile, path, sizeof(TiffTagsInputFile) - 1);
            TiffTagsInputFile[sizeof(TiffTagsInputFile) - 1] = '\0';
        };
        if (d.entries < 5 || d.entries > 29) {
            record();
            return 5;
        }
        TiffTagIndex = d.entries;
        int result = 0;
        for (int i = 0; i < d.entries; ++i) {
            const uint8_t* e = d.Entry(i);
            TiffTagEntry& t = TiffTagSaveStruct[i];
            t.tag = static_cast<uint16_t>(Get16(e, kIntel));
            t.type = static_cast<uint16_t>(Get16(e + 2, kIntel));
            t.count = Get32(e + 4, kIntel);
            t.value = Get32(e + 8, kIntel);
            t.data = nullptr;
            if (t.type == 0 || t.type > 5)
                result = 6;
            if ((t.tag == 273 && t.count != 1) || t.tag == 322)
                result = 9;
            const uint64_t bytes = TagDataSize(t.type, t.count);
            if (bytes > 4) {
                const int copied = ReadDataCopy(file.fd, e, kIntel, bytes, &t.data);
                if (copied != 0)
                    result = copied;
            }
        }
        if (result != 0) {
            ReleaseTagList();
            return result;
        }
        record();
        return 0;
    });
}

BRM_TIFF_EXPORT int VW_SetTiffTag(int tag, int type, uint64_t count, uint64_t value, const uint8_t* data) {
    return EditorCall("VW_SetTiffTag", 5, [&] {
        if (TiffTagIndex <= 0)
            return 1;
        if (TiffTagIndex >= kTagListSize)
            return 2;
        if (Find(tag) >= 0)
            return 3;
        if (TagElementSize(type) == 0)
            return 4;
        const uint64_t size = TagDataSize(type, count);
        uint8_t* copy = nullptr;
        if (size > 4 && (data == nullptr || (copy = NewDataCopy(data, size)) == nullptr))
            return 5;
        int at = 0;
        while (at < TiffTagIndex && TiffTagSaveStruct[at].tag < tag)
            ++at;
        std::memmove(&TiffTagSaveStruct[at + 1], &TiffTagSaveStruct[at],
                     sizeof(TiffTagEntry) * size_t(TiffTagIndex - at));
        TiffTagSaveStruct[at] =
            TiffTagEntry{static_cast<uint16_t>(tag), static_cast<uint16_t>(type), count, value, copy};
        ++TiffTagIndex;
        return 0;
    });
}

BRM_TIFF_EXPORT int VW_ReSetTiffTag(int tag, int type, uint64_t count, uint64_t value, const uint8_t* data) {
    return EditorCall("VW_ReSetTiffTag", 5, [&] {
        if (TiffTagIndex <= 0)
            return 1;
        if (TagElementSize(type) == 0)
            return 4;
        const int at = Find(tag);
        if (at < 0)
            return 2;
        const uint64_t size = TagDataSize(type, count);
        uint8_t* copy = nullptr;
        if (size > 4 && (data == nullptr || (copy = NewDataCopy(data, size)) == nullptr))
            return 5;
        std::free(TiffTagSaveStruct[at].data);
        TiffTagSaveStruct[at] =
            TiffTagEntry{static_cast<uint16_t>(tag), static_cast<uint16_t>(type), count, value, copy};
        return 0;
    });
}

BRM_TIFF_EXPORT int VW_RemoveTiffTag(int tag) {
    return EditorCall("VW_RemoveTiffTag", 2, [&] {
        if (TiffTagIndex <= 0)
            return 1;
        const int at = Find(tag);
        if (at < 0)
            return 2;
        std::free(TiffTagSaveStruct[at].data);
        std::memmove(&TiffTagSaveStruct[at], &TiffTagSaveStruct[at + 1],
                     sizeof(TiffTagEntry) * size_t(TiffTagIndex - at - 1));
        --TiffTagIndex;
        TiffTagSaveStruct[TiffTagIndex].data = nullptr;
        return 0;
    });
}

BRM_TIFF_EXPORT int VW_SetTiffEnd(const char* output) {
    return EditorCall("VW_SetTiffEnd", 5, [&] { return WriteTagList(output, false); });
}

BRM_TIFF_EXPORT int VW_SetTiffEndMotorola(const char* output) {
    return EditorCall("VW_SetTiffEndMotorola", 5, [&] { return WriteTagList(output, true); });
}

BRM_TIFF_EXPORT int VW_SwitchTiffFormat(const char* path) {
    return EditorCall("VW_SwitchTiffFormat", 2, [&] {
        if (path == nullptr || std::strlen(path) >= PATH_MAX - 16)
            return 1;
        Fd original(brm::OpenRegularFileForUpdate(path));
        if (original.fd < 0)
            return 1;
        struct stat st {};
        if (::fstat(original.fd, &st) != 0)
            return 1;
        // The conversion works on a copy renamed over the file: a failure leaves the file as it was.
        // A link is followed, so that the file itself is converted and the link stays.
        char real[PATH_MAX];
        if (::realpath(path, real) == nullptr || std::strlen(real) >= PATH_MAX - 16)
            return 1;
        FileBeside copy(real);
        if (copy.fd() < 0)
            return 2;
        std::vector<uint8_t> piece(8192);
        for (;;) {
            const int64_t got = ReadAll(original.fd, piece.data(), piece.size());
            if (got < 0 || (got > 0 && !WriteAll(copy.fd(), piece.data(), static_cast<size_t>(got))))
                return got < 0 ? 4 : 5;
            if (got == 0)
                break;
        }
        const int result = SwitchFile(copy.fd());
        if (result != 0)
            return result;
        return copy.Replace(st.st_mode & 0777) ? 0 : 5;
    });
}
