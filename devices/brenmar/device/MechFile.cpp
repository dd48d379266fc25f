#include "MechFile.h"

#include "BrmLog.h"
#include "CheckedFile.h"
#include "Lq2Info.h"
#include "WinServices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

unsigned char fileWriteAllowed = 1;

namespace {

constexpr unsigned kMinHeaderLength = 112;
constexpr unsigned kRecordHeader = 12;

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Header and data lengths that describe an image the buffer can hold.
bool PlausibleLengths(uint32_t header, uint32_t data) {
    return header >= 8 && header <= brm::kMechHeaderLength && uint64_t(header) + data < brm::kMechImageLimit;
}

// A text of only this character (at most 64 compared); an empty text is not one.
bool OnlyOf(const char* text, char c) {
    size_t i = 0;
    for (; i < 64 && text[i] != '\0'; ++i)
        if (text[i] != c)
            return false;
    return i > 0;
}

std::string CachePath() {
    char folder[1024] = {};
    brm::win::GetTempPath(sizeof folder, folder);
    return std::string(folder) + "Eeprom.dat";
}

// Reads the cache file into the image; its byte count, 0 when it is unusable as a file.
size_t ReadCache(unsigned char* image) {
    std::string data;
    if (brm::ReadRegularFile(CachePath().c_str(), brm::kMechImageBuffer, data) != brm::FileState::Opened)
        return 0;
    std::memcpy(image, data.data(), data.size());
    return data.size();
}

// 1 written, 0 the file could not be created.
int WriteCache(const unsigned char* image, unsigned length) {
    const std::string path = CachePath();
    int fd = brm::OpenOutputFile(path.c_str(), O_TRUNC, 0666);
    if (fd < 0)
        fd = brm::OpenOutputFile(path.c_str(), O_TRUNC, 0666);
    if (fd < 0)
        return 0;
    unsigned done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, image + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += unsigned(n);
    }
    if (::close(fd) != 0 || done != length) {
        std::remove(path.c_str());
        return 0;
    }
    return 1;
}

} // namespace

MechFileBaseClass::MechFileBaseClass()
    : uiHeaderLength(0), uiDataLength(0), szSerial{}, szModel{}, uiGeneration(0), uiImageLength(0),
      pImage(nullptr), bPendingWrite(0) {}

MechFileBaseClass::~MechFileBaseClass() { delete[] pImage; }

void MechFileBaseClass::DropImage() {
    delete[] pImage;
    pImage = nullptr;
    uiImageLength = 0;
}

void MechFileBaseClass::TakeHeader() {
    uiHeaderLength = Le32(pImage);
    uiDataLength = Le32(pImage + 4);
    std::memcpy(szSerial, pImage + 8, 64);
    std::memcpy(szModel, pImage + 72, 64);
    uiGeneration = Le32(pImage + 136);
    uiImageLength = uiHeaderLength + uiDataLength;
}

unsigned char* MechFileBaseClass::LocateData(unsigned number, unsigned char* image, unsigned imageLength) {
    if (image == nullptr || imageLength < 8 || imageLength > brm::kMechImageBuffer)
        return nullptr;
    const uint64_t end = imageLength;
    uint64_t at = Le32(image);
    while (at + kRecordHeader <= end) {
        const unsigned char* record = image + at;
        const uint32_t n = Le32(record), header = Le32(record + 4), data = Le32(record + 8);
        if (header < kRecordHeader || at + header + data > end) // a record running past the image ends the walk
            return nullptr;
        if (n == number)
            return image + at;
        if (n == 0 || data == 0)
            return nullptr;
        at += uint64_t(header) + data;
    }
    return nullptr;
}

int MechFileBaseClass::LoadMechStruct(unsigned number, unsigned char* buffer, unsigned length) {
    DefaultValue(number, buffer, length);
    if (pImage == nullptr)
        return 0;
    const unsigned char* record = LocateData(number, pImage, uiImageLength);
    if (record != nullptr && buffer != nullptr)
        std::memcpy(buffer, record + Le32(record + 4), std::min(length, Le32(record + 8)));
    return 1;
}

int MechFileBaseClass::SaveMechConfig(unsigned number, unsigned char* data, unsigned length) {
    if (pImage == nullptr || (data == nullptr && length != 0))
        return 0;
    const uint64_t at = uint64_t(uiHeaderLength) + uiDataLength;
    if (at + kRecordHeader + length > brm::kMechImageBuffer)
        return 0;
    Put32(pImage + at, number);
    Put32(pImage + at + 4, kRecordHeader);
    Put32(pImage + at + 8, length);
    if (length != 0)
        std::memcpy(pImage + at + kRecordHeader, data, length);
    uiDataLength += kRecordHeader + length;
    Put32(pImage, uiHeaderLength);
    Put32(pImage + 4, uiDataLength);
    std::memcpy(pImage + 8, szSerial, 64);
    std::memcpy(pImage + 72, szModel, 64);
    Put32(pImage + 136, uiGeneration);
    uiImageLength = uiHeaderLength + uiDataLength;
    return 1;
}

int MechFileBaseClass::StartImage(Eeprom& eeprom, unsigned char* serial, const char* model) {
    DropImage();
    pImage = new (std::nothrow) unsigned char[brm::kMechImageBuffer]();
    if (pImage == nullptr)
        return 0;
    unsigned char header[brm::kMechHeaderLength];
    if (eeprom.Load(header, sizeof header) == 0)
        return 0;
    uint32_t generation = 0;
    if (Le32(header) >= kMinHeaderLength) {
        const uint32_t old = Le32(header + 136);
        generation = (old == 0xFFFFFFFFu ? 0 : old) + 1;
    }
    std::memset(szModel, 0, sizeof szModel);
    std::strncpy(szModel, model, sizeof szModel - 1);
    std::memset(szSerial, 0, sizeof szSerial);
    if (serial != nullptr)
        std::strncpy(szSerial, reinterpret_cast<const char*>(serial), sizeof szSerial - 1);
    uiGeneration = generation;
    uiHeaderLength = brm::kMechHeaderLength;
    uiDataLength = 0;
    uiImageLength = brm::kMechHeaderLength;
    Put32(pImage, uiHeaderLength);
    Put32(pImage + 4, 0);
    std::memcpy(pImage + 8, szSerial, 64);
    std::memcpy(pImage + 72, szModel, 64);
    Put32(pImage + 136, uiGeneration);
    bPendingWrite = 1;
    return 1;
}

int MechFileBaseClass::LoadImage(Eeprom& eeprom) {
    std::vector<unsigned char> written;
    if (bPendingWrite != 0) {
        bPendingWrite = 0;
        if (pImage == nullptr)
            return 0;
        const uint64_t length = uint64_t(Le32(pImage)) + Le32(pImage + 4);
        if (length >= brm::kMechImageLimit)
            return 0;
        written.assign(pImage, pImage + length);
        if (eeprom.Save(pImage, uint16_t(length)) != int(length))
            return 0;
    }
    DropImage();
    pImage = new (std::nothrow) unsigned char[brm::kMechImageBuffer]();
    if (pImage == nullptr)
        return 0;
    if (eeprom.Load(pImage, brm::kMechHeaderLength) == 0) {
        DropImage();
        return 0;
    }
    const uint32_t header = Le32(pImage), data = Le32(pImage + 4);
    if (header == 0xFFFFFFFFu || !PlausibleLengths(header, data)) {
        DropImage();
        return 0;
    }
    uint64_t length = written.empty() ? uint64_t(header) + data : written.size();
    bool fromCache = false, refresh = false;
    if (header < kMinHeaderLength) {
        // An older image: read whole, the cache is left alone.
    } else if (!written.empty()) {
        refresh = true;
    } else {
        // The EEPROM's header, kept to compare the cache with.
        unsigned char eepromHeader[brm::kMechHeaderLength];
        std::memcpy(eepromHeader, pImage, sizeof eepromHeader);
        const size_t n = ReadCache(pImage);
        const uint32_t cacheHeader = n >= 8 ? Le32(pImage) : 0, cacheData = n >= 8 ? Le32(pImage + 4) : 0;
        bool usable = n >= brm::kMechHeaderLength && cacheData != 0 && PlausibleLengths(cacheHeader, cacheData) &&
                      cacheHeader >= kMinHeaderLength && uint64_t(cacheHeader) + cacheData <= n;
        char serial[65] = {};
        if (usable) {
            std::memcpy(serial, pImage + 8, 64);
            usable = serial[0] != '\0' && !OnlyOf(serial, 'F') && !OnlyOf(serial, '0');
        }
        if (usable) {
            char block[256] = {};
            if (eeprom.Info(block, sizeof block) != 0) {
                CLq2Info info(block, sizeof block);
                usable = std::strncmp(reinterpret_cast<char*>(pImage + 72),
                                      reinterpret_cast<char*>(eepromHeader + 72), 64) == 0 &&
                         std::strncmp(serial, info.pcSerial, 64) == 0 &&
                         Le32(pImage + 136) == Le32(eepromHeader + 136);
            }
        }
        if (usable) {
            fromCache = true;
            length = uint64_t(cacheHeader) + cacheData;
        } else {
            std::memset(pImage, 0, brm::kMechImageBuffer);
            std::memcpy(pImage, eepromHeader, sizeof eepromHeader);
            refresh = true;
        }
    }
    if (!fromCache) {
        if (eeprom.Load(pImage, uint16_t(length)) == 0) {
            DropImage();
            return 0;
        }
        // The whole read must agree with the header it was sized by.
        if (!PlausibleLengths(Le32(pImage), Le32(pImage + 4)) ||
            (written.empty() && uint64_t(Le32(pImage)) + Le32(pImage + 4) != length)) {
            DropImage();
            return 0;
        }
        if (refresh && fileWriteAllowed != 0 && WriteCache(pImage, unsigned(length)) == 0)
            brm::DoLog.Logf(brm::CLog::kLevelInterface, "Warning: could not write the EEPROM cache file %s\n",
                       CachePath().c_str());
    }
    if (uint64_t(Le32(pImage)) + Le32(pImage + 4) == 0) {
        DropImage();
        return 0;
    }
    if (!written.empty() && std::memcmp(pImage, written.data(), written.size()) != 0) {
        std::memcpy(pImage, written.data(), written.size());
        TakeHeader();
        return 0;
    }
    TakeHeader();
    return 1;
}
