// Finding the fields of an information block, building one, and release numbers.

#include "Lq2Info.h"

#include <cctype>
#include <cstdio>
#include <cstring>

char NoInfoData[1] = {'\0'};

CLq2Info::CLq2Info(char* block, unsigned length) : szBuildBuffer{} {
    GetPtrs(block, length);
}

CLq2Info::~CLq2Info() = default;

void CLq2Info::GetPtrs(char* block, unsigned length) {
    if (block == nullptr)
        length = 0;
    if (block != szBuildBuffer || length > sizeof szBuildBuffer) {
        copy_.assign(block, block + length);
        copy_.push_back('\0');
        copy_.push_back('\0');
        block = copy_.data();
        length = unsigned(copy_.size());
    }
    pcManufacturer = GetString(block, 0, length);
    pcModel = GetString(block, 1, length);
    pcRelease = GetString(block, 3, length);
    pcSerial = GetString(block, 4, length);
    uiNumber5 = GetNum(block, 5, length);
    uiNumber6 = GetNum(block, 6, length);
    pcVariant = GetString(block, 7, length);
}

char* CLq2Info::GetString(char* block, unsigned index, unsigned length) {
    if (block == nullptr)
        return NoInfoData;
    unsigned nuls = 0;
    unsigned run = 0;
    for (unsigned i = 0; i < length; ++i) {
        if (block[i] == '\0') {
            ++nuls;
            if (++run == 2)
                break;
        } else {
            run = 0;
            if (nuls >= index)
                return block + i;
        }
    }
    return NoInfoData;
}

uint32_t CLq2Info::GetNum(char* block, unsigned index, unsigned length) {
    const char* field = GetString(block, index, length);
    const char* end = field == NoInfoData ? field : block + length;
    uint32_t value = 0;
    for (const char* p = field; p < end && *p != '\0'; ++p)
        value = value * 10u + (uint32_t(uint8_t(*p)) & 0x0Fu);
    return value;
}

char* CLq2Info::BuildInfoBuf(unsigned* outLength, const char* manufacturer, const char* model,
                             const char* release, const char* serial, unsigned number5, unsigned number6,
                             const char* variant) {
    char n5[16];
    char n6[16];
    std::snprintf(n5, sizeof n5, "%i", int(number5));
    std::snprintf(n6, sizeof n6, "%i", int(number6));
    const char* texts[8] = {manufacturer, model, "0", release, serial, n5, n6, variant};
    // Each text is cut at 120 characters, so that the eight of them and the ten NULs always fit.
    constexpr unsigned kTextLimit = (sizeof szBuildBuffer - 10) / 8 - 3;
    // Built aside first: the texts may be this object's own fields, which lie in szBuildBuffer.
    char built[sizeof szBuildBuffer];
    unsigned at = 0;
    for (const char* text : texts) {
        const char* t = text != nullptr ? text : "";
        for (unsigned n = 0; t[n] != '\0' && n < kTextLimit; ++n)
            built[at++] = t[n];
        built[at++] = '\0';
    }
    built[at++] = '\0';
    built[at++] = '\0';
    std::memcpy(szBuildBuffer, built, at);
    if (outLength != nullptr)
        *outLength = at;
    GetPtrs(szBuildBuffer, at);
    return szBuildBuffer;
}

int64_t CLq2Info::ConvertReleaseID(char*) {
    return 0;
}

uint64_t ReleaseStringToNumber(const char* text) {
    uint64_t result = 0;
    if (text == nullptr)
        return 0;
    const char* p = text;
    int taken = 0;
    while (*p != '\0' && taken < 4) {
        if (!std::isdigit(uint8_t(*p))) {
            ++p;
            continue;
        }
        uint32_t number = 0;
        while (std::isdigit(uint8_t(*p))) {
            number = number * 10 + uint32_t(*p - '0');
            if (number > 65535)
                number = 65535;
            ++p;
        }
        if (*p == '.')
            ++p;
        result = (result << 16) + number;
        ++taken;
    }
    return result;
}
