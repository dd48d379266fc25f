// The VRK decoder's two instances: decode an item's samples by font, hand out its code line.
#include "MagneticDecoder.h"
#include "Micr.h"

#include "MicrLock.h"

#include <algorithm>
#include <cstring>

namespace brm::micr {

VrkInstance& MicrDecInstance() {
    static VrkInstance instance{true, {}, {}, {}, {}, {}, 0, 0, 14, 0, 0, 0, 0, 0, {}};
    return instance;
}

VrkInstance& VrkDecInstance() {
    static VrkInstance instance{false, {}, {}, {}, {}, {}, 0, 0, 14, 0, 0, 0, 0, 0, {}};
    return instance;
}

namespace {

unsigned TrimSamples(int trim, unsigned n) {
    if (trim <= 0)
        return 0;
    uint64_t t = uint64_t(unsigned(trim)) * unsigned(std::max(DecodePrpty.samplesPerMetre, 0)) / 10000;
    return unsigned(std::min<uint64_t>(t, n));
}

void EmptyCodeline(VrkInstance& inst, int convType) {
    std::memset(E13B_Codeline, 0, sizeof E13B_Codeline);
    std::memset(CMC7_Codeline, 0, sizeof CMC7_Codeline);
    inst.convType = convType;
}

} // namespace

int Decode(VrkInstance& inst, void* samples, unsigned count, unsigned font, int endTrim, int startTrim) {
    DecodePrpty = SampPrpty;
    count = std::min(count, kMaxDecodeCount);
    unsigned n = samples ? ConvertVrk(inst, inst.bufToDecode, samples, count) : 0;
    n = std::min(n, kVrkBufferWords);
    unsigned end = endTrim ? n - TrimSamples(endTrim, n) : n;
    unsigned start = startTrim ? n - TrimSamples(startTrim, n) : 0;
    unsigned length = start < end ? end - start : 0;
    if (length == 0) {
        // Nothing to read: no earlier item's code line is handed out.
        EmptyCodeline(inst, font == 2 ? 2 : 1);
        return 0;
    }
    uint16_t* window = inst.bufToDecode + start;
    if (font == 1) {
        std::memset(CMC7_Codeline, 0, sizeof CMC7_Codeline);
        int result = DecodeCmc7(inst, window, inst.signal2, length, 0);
        inst.convType = 1;
        return result;
    }
    if (font != 2) {
        std::memset(CMC7_Codeline, 0, sizeof CMC7_Codeline);
        int result = DecodeCmc7(inst, window, inst.signal2, length, 1);
        inst.convType = 1;
        if (result != -1)
            return result;
    }
    std::memset(E13B_Codeline, 0, sizeof E13B_Codeline);
    DecodeE13B(inst, window, length);
    inst.convType = 2;
    return 0;
}

char* GetCodeline(VrkInstance& inst, unsigned mode, char rejectChar) {
    char* out = inst.codelineForUser;
    std::memset(out, 0, sizeof inst.codelineForUser);
    if (inst.recordsPositions)
        std::memset(inst.charPositionsForUser, 0, sizeof inst.charPositionsForUser);
    char* source = inst.convType == 2 ? E13B_Codeline : CMC7_Codeline;
    const uint16_t* positions = inst.convType == 2 ? E13B_Cl_pos : CMC7_Cl_pos;
    source[199] = 0;
    if (mode > 2)
        return out;
    const unsigned density = unsigned(std::max(DecodePrpty.samplesPerMetre, 0));
    int written = 0;
    bool afterSpace = false;
    for (int i = 0; source[i] && written < 199; ++i) {
        char c = source[i];
        bool space = c == ' ';
        if (space && (mode == 0 || (mode == 1 && afterSpace))) {
            afterSpace = true;
            continue;
        }
        afterSpace = space;
        out[written] = c == '@' ? rejectChar : c;
        if (inst.recordsPositions)
            inst.charPositionsForUser[written] =
                density ? uint16_t(uint32_t(positions[i]) * 10000u / density) : 0;
        ++written;
    }
    while (written > 0 && out[written - 1] == ' ')
        out[--written] = 0;
    return out;
}

} // namespace brm::micr

using namespace brm::micr;

extern "C" {

int MICRDEC_SetDebugMode(int mode) {
    MicrEntry guard;
    MicrDecInstance().debugMode = mode;
    return 0;
}

int VRKDEC_SetDebugMode(int mode) {
    MicrEntry guard;
    VrkDecInstance().debugMode = mode;
    return 0;
}

int MICRDEC_Decode(void* samples, unsigned count, unsigned font, int endTrim, int startTrim) {
    MicrEntry guard;
    return Decode(MicrDecInstance(), samples, count, font, endTrim, startTrim);
}

int VRKDEC_Decode(void* samples, unsigned count, unsigned font, int endTrim, int startTrim) {
    MicrEntry guard;
    return Decode(VrkDecInstance(), samples, count, font, endTrim, startTrim);
}

char* MICRDEC_GetCodeline(unsigned mode, char rejectChar, uint16_t** positionsOut) {
    MicrEntry guard;
    char* text = GetCodeline(MicrDecInstance(), mode, rejectChar);
    if (positionsOut)
        *positionsOut = MicrDecInstance().charPositionsForUser;
    return text;
}

char* VRKDEC_GetCodeline(unsigned mode, char rejectChar) {
    MicrEntry guard;
    return GetCodeline(VrkDecInstance(), mode, rejectChar);
}

int VRKDEC_GetCodelineString(unsigned mode, char rejectChar, char* text) {
    MicrEntry guard;
    const char* line = GetCodeline(VrkDecInstance(), mode, rejectChar);
    if (!text)
        return 0;
    size_t length = std::strlen(line);
    std::memcpy(text, line, length + 1);
    return int(length);
}

} // extern "C"

int Micr::MICRSetDebugMode(int mode) { return MICRDEC_SetDebugMode(mode); }

int Micr::MICRSamplesDef(unsigned kind, unsigned sampleSize, int minimum, int maximum, unsigned samplesPerMetre,
                         unsigned direction, double cutOff) {
    return MICRDEC_SamplesDef(kind, sampleSize, minimum, maximum, samplesPerMetre, direction, cutOff);
}

int Micr::MICRDecode(void* samples, unsigned count, unsigned font, int endTrim, int startTrim) {
    return MICRDEC_Decode(samples, count, font, endTrim, startTrim);
}

char* Micr::MICRGetCodeline(unsigned mode, char rejectChar) {
    char* text = MICRDEC_GetCodeline(mode, rejectChar, &m_pPositions);
    m_iLength = text ? int32_t(std::strlen(text)) : 0;
    return text;
}

int Micr::MICRGetCharPos(uint16_t** positionsOut, int* byteCountOut) {
    if (positionsOut)
        *positionsOut = m_pPositions;
    if (byteCountOut)
        *byteCountOut = m_iLength * 2;
    return m_iLength;
}

int Micr::MicrCheckOk(const char* text, uint8_t maxRejects) {
    if (!text || !*text)
        return 0;
    unsigned rejects = 0;
    for (; *text; ++text)
        if (*text == '@' && ++rejects > maxRejects)
            return 0;
    return 1;
}
