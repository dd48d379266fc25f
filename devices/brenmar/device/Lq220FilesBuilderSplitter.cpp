#include "Lq220FilesBuilderSplitter.h"

#include "BrmFile.h"
#include "BrmLog.h"
#include "CheckedFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace brm {

namespace {

constexpr unsigned kRecordSize = 20;
// Parts that are arrays of firmware records: loader, final firmware, energy-saving firmware.
constexpr bool kRecordPart[5] = {true, true, false, false, true};

unsigned HexValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return 0;
}

// Reads a whole file into a new buffer; false when it does not open, is too long or reads short.
bool ReadWholeFile(const char* path, char** data, uint64_t* size) {
    *data = nullptr;
    *size = 0;
    if (path == nullptr)
        return false;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary))
        return false;
    const long length = file.GetLength();
    if (length < 0 || static_cast<uint64_t>(length) > CLq220FilesBuilderSplitter::kMaxPartSize)
        return false;
    char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (buffer == nullptr)
        return false;
    if (file.Read(buffer, static_cast<int>(length)) != length) {
        std::free(buffer);
        return false;
    }
    *data = buffer;
    *size = static_cast<uint64_t>(length);
    return true;
}

// A part file is replaced only once written whole: a cut one would read back as a shorter part.
bool WriteWholeFile(const char* path, const char* data, unsigned size) {
    if (path == nullptr || (data == nullptr && size != 0))
        return false;
    try {
        return ReplaceRegularFile(path, size != 0 ? std::string(data, size) : std::string());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

CLq220FilesBuilderSplitter::CLq220FilesBuilderSplitter() {
    std::memset(m_header, 0, sizeof m_header);
    for (int i = 0; i < 5; ++i) {
        m_parts[i] = nullptr;
        m_capacity[i] = 0;
    }
}

CLq220FilesBuilderSplitter::~CLq220FilesBuilderSplitter() { MemoryClean(); }

void CLq220FilesBuilderSplitter::MemoryClean() {
    for (int i = 0; i < 5; ++i) {
        std::free(m_parts[i]);
        m_parts[i] = nullptr;
        m_capacity[i] = 0;
    }
    std::memset(m_header, 0, sizeof m_header);
}

int CLq220FilesBuilderSplitter::StorePart(int index, char* data, uint64_t capacity) {
    m_parts[index] = data;
    m_capacity[index] = capacity;
    return 1;
}

int CLq220FilesBuilderSplitter::LoadUniqueFile(char* path) {
    MemoryClean();
    CFile file;
    if (path == nullptr || !file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        DoLog.Logf(CLog::kLevelInterface, "Could not open %s\n", path != nullptr ? path : "");
        return 0;
    }
    const long fileLength = file.GetLength();
    unsigned char raw[kHeaderSize] = {};
    const int got = file.Read(reinterpret_cast<char*>(raw), static_cast<int>(kHeaderSize));
    if (got < 4 || fileLength < 0) {
        DoLog.Logf(CLog::kLevelInterface, "Could not read %s\n", path);
        return 0;
    }
    uint32_t words[11];
    for (unsigned i = 0; i < 11; ++i)
        words[i] = static_cast<uint32_t>(raw[4 * i]) | static_cast<uint32_t>(raw[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(raw[4 * i + 2]) << 16 | static_cast<uint32_t>(raw[4 * i + 3]) << 24;
    // Only the bytes the header size gives as valid count; the rest reads as 0.
    const uint32_t valid = words[0];
    for (unsigned b = 0; b < kHeaderSize; ++b)
        if (b >= valid || static_cast<int>(b) >= got)
            reinterpret_cast<unsigned char*>(words)[b] = 0;
    std::memcpy(m_header, words, sizeof m_header);

    bool ok = true;
    for (int part = 0; part < 5 && ok; ++part) {
        const uint64_t offset = m_header[1 + 2 * part];
        const uint64_t size = m_header[2 + 2 * part];
        if (part >= 3 && size == 0)
            continue;
        if (size > kMaxPartSize || offset + size > static_cast<uint64_t>(fileLength)) {
            ok = false;
            break;
        }
        const uint64_t capacity = size + kSpareBytes;
        char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(capacity), 1));
        if (buffer == nullptr) {
            ok = false;
            break;
        }
        StorePart(part, buffer, capacity);
        if (file.Seek(static_cast<long>(offset), CFile::begin) != static_cast<long>(offset) ||
            file.Read(buffer, static_cast<int>(size)) != static_cast<int>(size)) {
            ok = false;
            break;
        }
        // A record part ends with an end record, so a download never walks into the spare bytes.
        if (kRecordPart[part]) {
            const uint64_t end = (size + kRecordSize - 1) / kRecordSize * kRecordSize;
            buffer[end + 3] = 1; // type byte of the record
        }
    }
    file.Close();
    if (!ok) {
        DoLog.Logf(CLog::kLevelInterface, "Could not read %s\n", path);
        MemoryClean();
        return 0;
    }
    return 1;
}

int CLq220FilesBuilderSplitter::LoadFpgaData(char* path, unsigned* size, char** data) {
    if (path == nullptr || data == nullptr || size == nullptr)
        return 0;
    char* text = nullptr;
    uint64_t length = 0;
    *data = nullptr;
    if (!ReadWholeFile(path, &text, &length))
        return 0;
    const uint64_t bytes = (length + 1) / 2;
    char* out = static_cast<char*>(std::calloc(static_cast<size_t>(bytes) + 1, 1));
    if (out == nullptr) {
        std::free(text);
        return 0;
    }
    // The missing low half of an odd-length file reads as 0 (the text buffer ends with a NUL).
    for (uint64_t i = 0; i < bytes; ++i)
        out[i] = static_cast<char>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
    std::free(text);
    *size = static_cast<unsigned>(bytes);
    *data = out;
    return 1;
}

int CLq220FilesBuilderSplitter::SaveFpgaData(char* path, unsigned size, char** data) {
    if (path == nullptr || data == nullptr || (*data == nullptr && size != 0))
        return 0;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    try {
        text.resize(static_cast<size_t>(size) * 2);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(*data);
    for (unsigned i = 0; i < size; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return ReplaceRegularFile(path, text) ? 1 : 0;
}

int CLq220FilesBuilderSplitter::BuildUniqueFile(char* outPath, char* loaderPath, char* finalPath, char* fpgaPath,
                                                char* fpga2Path, char* energyPath) {
    MemoryClean();
    uint64_t sizes[5] = {};
    bool ok = true;
    auto readWhole = [&](int part, char* path) {
        char* data = nullptr;
        ok = ReadWholeFile(path, &data, &sizes[part]);
        if (ok)
            StorePart(part, data, sizes[part]);
    };
    auto readFpga = [&](int part, char* path) {
        unsigned size = 0;
        char* data = nullptr;
        ok = LoadFpgaData(path, &size, &data) == 1;
        if (ok) {
            sizes[part] = size;
            StorePart(part, data, size);
        }
    };
    readWhole(0, loaderPath);
    if (ok)
        readWhole(1, finalPath);
    if (ok)
        readFpga(2, fpgaPath);
    if (ok && fpga2Path != nullptr)
        readFpga(3, fpga2Path);
    if (ok && energyPath != nullptr)
        readWhole(4, energyPath);
    uint64_t total = kHeaderSize;
    for (uint64_t size : sizes)
        total += size;
    if (!ok || total > UINT32_MAX) {
        MemoryClean();
        return 0;
    }
    uint32_t offset = kHeaderSize;
    m_header[0] = kHeaderSize;
    for (int part = 0; part < 5; ++part) {
        m_header[1 + 2 * part] = offset;
        m_header[2 + 2 * part] = static_cast<uint32_t>(sizes[part]);
        offset += static_cast<uint32_t>(sizes[part]);
    }
    // The file is replaced only once written whole: a build cut short keeps the old one.
    std::string out;
    try {
        out.reserve(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    out.assign(kHeaderSize, '\0');
    for (unsigned i = 0; i < 11; ++i)
        for (unsigned b = 0; b < 4; ++b)
            out[4 * i + b] = static_cast<char>(m_header[i] >> (8 * b));
    for (int part = 0; part < 5; ++part)
        if (m_parts[part] != nullptr && sizes[part] != 0)
            out.append(m_parts[part], static_cast<size_t>(sizes[part]));
    return ReplaceRegularFile(outPath, out) ? 1 : 0;
}

int CLq220FilesBuilderSplitter::EstractFiles(char* inPath, char* loaderPath, char* finalPath, char* fpgaPath,
                                             char* fpga2Path, char* energyPath) {
    if (!LoadUniqueFile(inPath))
        return 0;
    bool ok = WriteWholeFile(loaderPath, m_parts[0], GetFwLoaderSize());
    ok = WriteWholeFile(finalPath, m_parts[1], GetFwFinalSize()) && ok;
    if (fpgaPath == nullptr || GetFpgaSize() == 0)
        ok = false;
    else
        ok = SaveFpgaData(fpgaPath, GetFpgaSize(), &m_parts[2]) == 1 && ok;
    if (fpga2Path != nullptr)
        ok = GetFpga2Size() != 0 && SaveFpgaData(fpga2Path, GetFpga2Size(), &m_parts[3]) == 1 && ok;
    if (energyPath != nullptr)
        ok = GetFwEnergyStarSize() != 0 && WriteWholeFile(energyPath, m_parts[4], GetFwEnergyStarSize()) && ok;
    return ok ? 1 : 0;
}

int CLq220FilesBuilderSplitter::FwFinalSearchString(char* text, int length, char** cursor) {
    const auto* part = reinterpret_cast<const unsigned char*>(m_parts[1]);
    if (part == nullptr || text == nullptr || cursor == nullptr || length < 0)
        return 0;
    const uintptr_t base = reinterpret_cast<uintptr_t>(part);
    const uintptr_t at = *cursor != nullptr ? reinterpret_cast<uintptr_t>(*cursor) : base;
    const uint64_t size = GetFwFinalSize();
    const uint64_t capacity = m_capacity[1];
    if (at < base || at - base > size)
        return 0;
    const uint64_t start = at - base;
    if (size - start < static_cast<uint64_t>(length))
        return 0;
    auto byteAt = [&](uint64_t p) { return p < capacity ? static_cast<int>(part[p]) : -1; };
    for (uint64_t pos = start; pos + static_cast<uint64_t>(length) <= size; ++pos) {
        uint64_t p = pos;
        int i = 0;
        while (i < length) {
            const int c = static_cast<unsigned char>(text[i]);
            if (byteAt(p) == c) {
                ++i;
                ++p;
            } else if (i > 0 && byteAt(p + 4) == c) {
                p += 4; // a record head in the middle of the text
            } else {
                break;
            }
        }
        if (i < length)
            continue;
        if (byteAt(p) == 0)
            p += 1;
        else if (byteAt(p + 4) == 0)
            p += 5;
        else
            return 0;
        *cursor = reinterpret_cast<char*>(m_parts[1]) + p;
        return 1;
    }
    return 0;
}

int CLq220FilesBuilderSplitter::ChkFwFinalModel(char* text1, int length1, char* text2, int length2, char* text3,
                                                int length3) {
    char* cursor = nullptr;
    return FwFinalSearchString(text3, length3, &cursor) && FwFinalSearchString(text2, length2, &cursor) &&
                   FwFinalSearchString(text1, length1, &cursor)
               ? 1
               : 0;
}

BRM_CString CLq220FilesBuilderSplitter::FwFindVersion() {
    BRM_CString result;
    const auto* part = reinterpret_cast<const unsigned char*>(m_parts[1]);
    const uint64_t size = GetFwFinalSize();
    if (part == nullptr || size == 0)
        return result;
    uint32_t lowest = 0xFFFFFF;
    uint32_t highest = 0;
    bool any = false;
    auto records = [&](auto visit) {
        for (uint64_t r = 0; r + kRecordSize <= size && part[r + 3] == 0; r += kRecordSize) {
            // A record claiming more than its 16 data bytes is no record of the image.
            if (part[r] > 16)
                continue;
            const uint32_t address = part[r + 1] | static_cast<uint32_t>(part[r + 2]) << 8;
            visit(address, part[r], part + r + 4);
        }
    };
    records([&](uint32_t address, unsigned length, const unsigned char*) {
        any = true;
        if (address < lowest)
            lowest = address;
        if (address + length > highest)
            highest = address + length;
    });
    if (!any || highest <= lowest)
        return result;
    std::string image(highest - lowest, '\0');
    records([&](uint32_t address, unsigned length, const unsigned char* data) {
        if (address >= lowest)
            std::memcpy(&image[address - lowest], data, length);
    });
    size_t found = image.find("BRM Corp");
    if (found == std::string::npos)
        found = image.find("VRK");
    if (found == std::string::npos)
        return result;
    const size_t windowEnd = found + 100 < image.size() ? found + 100 : image.size();
    const size_t rev = image.substr(found, windowEnd - found).find("Rev.");
    if (rev == std::string::npos)
        return result;
    const size_t from = found + rev;
    const size_t nul = image.find('\0', from);
    const std::string release = image.substr(from, (nul == std::string::npos ? image.size() : nul) - from);
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(release.c_str() + 4, "%d.%d.%d.%d", &a, &b, &c, &d) != 4)
        return result;
    result.Format("%s", release.c_str());
    return result;
}

} // namespace brm
