// The flash image of a Scryon X Plus: its fields, its CRC and its compensation tables.

#include "FpgaUtils.h"

#include "Crc32Static.h"
#include "TolvanFiles.h"
#include "cmn.h"

#include <cstdio>
#include <cstring>

namespace SXEngine {

CFpgaUtils::CFpgaUtils(const unsigned char* image)
    : m_pFlash(new unsigned char[kFlashSize]), m_pRamTables(new unsigned char[kRamTablesSize]()) {
    if (image)
        std::memcpy(m_pFlash, image, kFlashSize);
    else
        std::memset(m_pFlash, 0, kFlashSize);
    m_pBaudRate = reinterpret_cast<unsigned short*>(m_pFlash + kBaudOffset);
    m_pPrinterType = m_pFlash + kPrinterTypeOffset;
    m_pGainLut = m_pFlash + kGainLutOffset;
    m_pFlashCompTables = m_pFlash + kFlashTablesOffset;
}

CFpgaUtils::~CFpgaUtils() {
    cmnLog(__FILE__, __LINE__, MESS, "~CFpgaUtils enter");
    delete[] m_pFlash;
    delete[] m_pRamTables;
    cmnLog(__FILE__, __LINE__, MESS, "~CFpgaUtils exit");
}

int CFpgaUtils::Compare(const unsigned char* other, unsigned int length) const {
    if (other == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "CFpgaUtils::Compare: null pointer");
        return -1;
    }
    if (length > kFlashSize)
        length = kFlashSize;
    for (unsigned int i = 0; i < length; ++i)
        if (m_pFlash[i] != other[i])
            return int(i);
    return -1;
}

int CFpgaUtils::LoadFlashBufferFromFile(const char* path) {
    if (path == nullptr)
        return 0;
    FILE* file = tolvan::OpenRegularStream(path, O_RDONLY, "rb");
    if (file == nullptr)
        return 0;
    int result = 0;
    if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == long(kFlashSize) &&
        std::fseek(file, 0, SEEK_SET) == 0) {
        // Read aside first so that a short read leaves the buffer as it was.
        unsigned char* loaded = new unsigned char[kFlashSize];
        if (std::fread(loaded, 1, kFlashSize, file) == kFlashSize) {
            std::memcpy(m_pFlash, loaded, kFlashSize);
            result = 1;
        }
        delete[] loaded;
    }
    std::fclose(file);
    return result;
}

int CFpgaUtils::LoadFlashFromBuffer(const unsigned char* source, unsigned int length) {
    if (source == nullptr || length == 0)
        return 0;
    std::memcpy(m_pFlash, source, length < kFlashSize ? length : kFlashSize);
    return 1;
}

int CFpgaUtils::LoadParamsFromBuffer(const unsigned char* source) {
    if (source == nullptr)
        return 0;
    std::memmove(m_pFlash + kBaudOffset, source + kBaudOffset, kParamsSize);
    return 1;
}

unsigned short CFpgaUtils::GetVersion(const unsigned char* given) const {
    const unsigned char* flash = image(given);
    return (unsigned short)(flash[kVersionOffset] | flash[kVersionOffset + 1] << 8);
}

unsigned int CFpgaUtils::GetCRC32(const unsigned char* given, bool compute) const {
    const unsigned char* flash = image(given);
    if (!compute)
        return unsigned(flash[kCrcOffset]) | unsigned(flash[kCrcOffset + 1]) << 8 |
               unsigned(flash[kCrcOffset + 2]) << 16 | unsigned(flash[kCrcOffset + 3]) << 24;
    unsigned int crc = 0;
    CCrc32Static::BufferCrc32(flash, kCrcOffset, crc);
    return crc;
}

unsigned int CFpgaUtils::SetCRC32(unsigned char* given) {
    unsigned char* flash = image(given);
    const unsigned int crc = GetCRC32(flash, true);
    for (int i = 0; i < 4; ++i)
        flash[kCrcOffset + i] = (unsigned char)(crc >> (8 * i));
    return crc;
}

unsigned char CFpgaUtils::GetMICRGain(const unsigned char* given) const { return image(given)[kMicrGainOffset]; }

int CFpgaUtils::SetMICRGain(unsigned char gain) {
    if (gain > 63)
        return 0;
    m_pFlash[kMicrGainOffset] = gain;
    return 1;
}

int CFpgaUtils::GetCisLedsPWM(unsigned int side, unsigned char* destination, unsigned int length,
                              const unsigned char* given) const {
    if (side > 1 || destination == nullptr || length == 0)
        return 0;
    const unsigned int start = kLedPwmOffset + side * 4;
    const unsigned int room = kLedPwmOffset + 8 - start;
    std::memcpy(destination, image(given) + start, length < room ? length : room);
    return 1;
}

int CFpgaUtils::LoadCISLedsPWMFromBuffer(unsigned int side, const unsigned char* source, unsigned int length) {
    if (side > 1 || source == nullptr || length == 0)
        return 0;
    const unsigned int start = kLedPwmOffset + side * 4;
    const unsigned int room = kLedPwmOffset + 8 - start;
    std::memcpy(m_pFlash + start, source, length < room ? length : room);
    return 1;
}

unsigned char CFpgaUtils::GetMotorsDrivingMode(const unsigned char* given) const {
    return image(given)[kMotorsModeOffset];
}

int CFpgaUtils::SetMotorsDrivingMode(unsigned char mode) {
    if (mode & 0xEE)
        return 0;
    m_pFlash[kMotorsModeOffset] = mode;
    return 1;
}

int CFpgaUtils::SetPrinterType(unsigned char type, unsigned char* given) {
    image(given)[kPrinterTypeOffset] = type;
    return 1;
}

int CFpgaUtils::SetCompGainLUT(const unsigned char* source, unsigned int length, unsigned char* given) {
    if (source == nullptr || length < kGainLutSize)
        return 0;
    std::memcpy(image(given) + kGainLutOffset, source, kGainLutSize);
    return 1;
}

unsigned char* CFpgaUtils::GetFlashCompTablePtr(unsigned int id, unsigned char* given) {
    if (id >= kFlashTables) {
        cmnLog(__FILE__, __LINE__, ERROR, "GetFlashCompTablePtr failed");
        return nullptr;
    }
    return image(given) + kFlashTablesOffset + id * kTableSize;
}

unsigned char* CFpgaUtils::GetRamCompTablePtr(unsigned int id, unsigned char* tables) {
    if (id > kRamTables) {
        cmnLog(__FILE__, __LINE__, ERROR, "GetRamCompTablePtr failed");
        return nullptr;
    }
    return (tables ? tables : m_pRamTables) + id * kTableSize;
}

int CFpgaUtils::FormatCompensation(unsigned int id, const unsigned char* values, unsigned int count,
                                   unsigned char* given, unsigned int bitsPerValue) {
    unsigned char* table = id < kFlashTables ? image(given) + kFlashTablesOffset + id * kTableSize : nullptr;
    // More than a table holds would run into the next table, or past the image.
    if (table == nullptr || values == nullptr || count == 0 || count > kTableValues) {
        cmnLog(__FILE__, __LINE__, ERROR, "FormatCompensation failed");
        return 0;
    }
    std::memset(table, 0, kTableSize);
    if (bitsPerValue != 6)
        return 0;
    for (unsigned int group = 0; group * 4 < count; ++group) {
        // A final partial group is padded with zeros rather than read past the values.
        unsigned char v[4] = {};
        for (unsigned int k = 0; k < 4 && group * 4 + k < count; ++k)
            v[k] = values[group * 4 + k] & 0x3F;
        unsigned char* out = table + group * 3;
        out[0] = (unsigned char)(v[0] << 2 | v[1] >> 4);
        out[1] = (unsigned char)((v[1] & 0x0F) << 4 | v[2] >> 2);
        out[2] = (unsigned char)((v[2] & 0x03) << 6 | v[3]);
    }
    return 1;
}

unsigned int CFpgaUtils::GetFlashTableIDFromSequenceColorID(unsigned int side, unsigned int colour) {
    if (colour >= 1 && colour <= 4)
        return (side == 0 ? 3 : 7) + colour;
    return side == 0 ? 2 : 3;
}

int CFpgaUtils::CreateRamTablesFromtSequenceID(unsigned int side, unsigned int sequence, unsigned int colour1,
                                              unsigned int colour2, unsigned int colour3, void*, void*) {
    const unsigned int s = side == 0 ? 0 : 1;
    std::memcpy(m_pRamTables + s * kTableSize, m_pFlashCompTables + s * kTableSize, kTableSize);
    unsigned int colours[3];
    switch (sequence) {
    case 0: colours[0] = colours[1] = colours[2] = colour1; break;
    case 1:
    case 3: colours[0] = colour1; colours[1] = colour2; colours[2] = colour3; break;
    case 2: colours[0] = colour1; colours[1] = colour2; colours[2] = colour1; break;
    case 4: colours[0] = colour1; colours[1] = colours[2] = colour2; break;
    default: return 0;
    }
    const unsigned int firstRam = s == 0 ? 2 : 5;
    for (unsigned int k = 0; k < 3; ++k) {
        const unsigned int flashId = GetFlashTableIDFromSequenceColorID(s, colours[k]);
        std::memcpy(m_pRamTables + (firstRam + k) * kTableSize, m_pFlashCompTables + flashId * kTableSize,
                    kTableSize);
    }
    std::memcpy(m_pRamTables + kRamTables * kTableSize, m_pGainLut, kGainLutSize);
    return 1;
}

unsigned int CFpgaUtils::ConvertGainToFPGAGain(double gain) const {
    double lut[kGainLutSize];
    for (unsigned int n = 0; n < kGainLutSize; ++n)
        lut[n] = m_pGainLut[n] / 64.0;
    unsigned int code = 0;
    if (gain <= lut[0])
        code = 0;
    else if (gain >= lut[63])
        code = 63;
    else {
        for (unsigned int n = 1; n < kGainLutSize; ++n)
            if (lut[n] > gain) {
                code = (gain - lut[n - 1]) > (lut[n] - gain) ? n : n - 1;
                break;
            }
    }
    if (code == 0)
        cmnLog(__FILE__, __LINE__, ERROR, "ConvertGainToFPGAGain return 0");
    return code;
}

double CFpgaUtils::ConvertFPGAGainToGain(unsigned int code) const {
    if (code >= kGainLutSize)
        return 1.0;
    return m_pGainLut[code] / 64.0;
}

} // namespace SXEngine
