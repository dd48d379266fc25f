// Decoding of the Scryon X identity, equipment and features.

#include "Identity.h"

#include "EventLog.h"
#include "SxConfigurationData.h"
#include "cmn.h"

#include <cstring>

namespace SXEngine {

#define ID_LOG(log, kind, ...)                                                                                \
    do {                                                                                                      \
        if (log)                                                                                              \
            (log)->addEntry("source/sorterdevice.cpp", __LINE__, kind, __VA_ARGS__);                          \
    } while (0)

const E2PromField kIdentityFields[23] = {
    {32, 10}, {16, 2}, {18, 1}, {19, 1}, {20, 1}, {22, 1}, {23, 1}, {24, 7}, {31, 1}, {54, 2}, {56, 1}, {57, 2},
    {59, 2},  {61, 3}, {64, 2}, {66, 1}, {67, 2}, {72, 1}, {73, 2}, {75, 1}, {76, 1}, {77, 1}, {70, 1}};

namespace {

unsigned short Short(const unsigned char* map, unsigned int address) {
    return cmnUSBToHostShort((unsigned short)(map[address] | map[address + 1] << 8));
}

unsigned long long Flag(unsigned char byte) { return byte == 1 ? 1 : 0; }

} // namespace

bool DecodeE2PromIdentity(const unsigned char* map, _eepromid* record, EventLog* log) {
    if (map == nullptr || record == nullptr)
        return false;
    bool result = true;
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->szSerialNumber, map + 32, 10);
    record->byVbMajor = map[16];
    record->byVbMinor = map[17];
    record->bReversibility = Flag(map[18]);
    record->bHwFlag19 = Flag(map[19]);
    record->bPockets = Flag(map[20]);
    record->bHwFlag22 = Flag(map[22]);

    if (record->bPockets && !record->bReversibility) {
        ID_LOG(log, ERROR, "MSX 2 pocket needs reversibility (%d,%d)", int(record->bPockets),
               int(record->bReversibility));
        record->bPockets = 0;
        record->bReversibility = 0;
        result = false;
    }

    record->nSelfTestLow = -30;
    record->nSelfTestHigh = 30;
    if (map[23] == 1) {
        record->bUsDfd = 1;
        std::memcpy(record->byUsDfdConfig, map + 24, 7);
        record->dwUsDfdThreshold = map[31] * 10u;
        record->bThicknessTableValid = map[66] != 0xFF;
        record->dwUsDfdValue1 = Short(map, 54);
        record->byUsDfdValue2 = map[56];
        record->wUsDfdValue3 = Short(map, 57);
        record->wUsDfdValue4 = Short(map, 59);
        for (int k = 0; k < 3; ++k) {
            record->cThicknessCorrectionRaw[k] = (signed char)map[61 + k];
            record->nThicknessCorrection[k] = (signed char)map[61 + k];
        }
        record->wUsDfdBaseThreshold = Short(map, 64);
        record->nSelfTestLow = (signed char)map[67];
        record->nSelfTestHigh = (signed char)map[68];
        ID_LOG(log, MESS, "US DFD available (0x%02X, %u, %u, 0x%02X, %u,%u, %d,%d,%d, %u, %d,%d)", map[23],
               record->dwUsDfdThreshold, record->dwUsDfdValue1, record->byUsDfdValue2, record->wUsDfdValue3,
               record->wUsDfdValue4, record->nThicknessCorrection[0], record->nThicknessCorrection[1],
               record->nThicknessCorrection[2], record->wUsDfdBaseThreshold, record->nSelfTestLow,
               record->nSelfTestHigh);
    } else {
        ID_LOG(log, MESS, "US DFD not available (0x%02X)", map[23]);
    }

    if (map[72] == 1) {
        record->bFranking = 1;
        const unsigned short distance1 = Short(map, 73);
        record->wFrankingDistance1 = distance1 == 0xFFFF ? 50 : distance1;
        record->byFrankingDistance2 = map[77] == 0xFF ? 7 : map[77];
        record->byFrankingParam1 = 0;
        record->byFrankingParam2 = 8;
        if (map[75] != 0xFF) {
            record->byFrankingParam1 = map[75];
            if (map[76] != 0xFF)
                record->byFrankingParam2 = map[76];
        }
        ID_LOG(log, MESS, "Franking available (%u mm, %u mm, 0x%02X, 0x%02X)", record->wFrankingDistance1,
               record->byFrankingDistance2, record->byFrankingParam1, record->byFrankingParam2);
    } else {
        ID_LOG(log, MESS, "FRANKING not available (0x%02X)", map[72]);
    }

    record->dwTrainingSetDevice = 1;
    record->byUV = map[70] == 0xFF ? 0 : map[70];
    ID_LOG(log, MESS, "UV (0x%02X)", map[70]);

    ID_LOG(log, MESS, "VB %d.%d", record->byVbMajor, record->byVbMinor);
    if (record->byVbMajor == 0xFF) {
        ID_LOG(log, MESS, "VB correction to 1.0");
        record->byVbMajor = 1;
        record->byVbMinor = 0;
    }
    return result;
}

void DescribeEquipment(const _eepromid& identity, unsigned char fpgaPrinterType, EquipmentDescription* equipment) {
    equipment->byPockets = identity.bPockets ? 2 : 1;
    equipment->byPrinterType = fpgaPrinterType <= 2 ? fpgaPrinterType : 1;
    equipment->bFullStepMotor = 0;
    equipment->bShortDocFeeder = 0;
}

namespace {

unsigned int UsThreshold(const FeatureContext& c, EventLog* log) {
    const _eepromid& id = *c.identity;
    if (!id.bUsDfd)
        return 0;
    if (id.bThicknessTableValid) {
        const unsigned int thicknessClass = c.config ? c.config->getDFDUsPaperTickness() : 0;
        // Classes beyond the table carry no correction.
        const int correction = thicknessClass <= 2 ? id.cThicknessCorrectionRaw[thicknessClass] : 0;
        const unsigned int result = unsigned(int(id.wUsDfdBaseThreshold) * (100 + correction) / 100);
        ID_LOG(log, MESS, "US DFD Th[%u]=%d%%, %u, %u", thicknessClass, correction, id.wUsDfdBaseThreshold,
               result);
        return result;
    }
    ID_LOG(log, MESS, "US DFD Th = %u", id.dwUsDfdThreshold);
    return id.dwUsDfdThreshold;
}

unsigned char MotorBit(unsigned int mode, bool flash) { return mode == 1 || (mode == 2 && flash) ? 1 : 0; }

} // namespace

unsigned int BuildDeviceFeatures(const FeatureContext& c, unsigned char bytes[11], EventLog* log) {
    std::memset(bytes, 0, 11);
    const _eepromid& id = *c.identity;
    bytes[0] = id.bReversibility ? 1 : 0;
    bytes[1] = id.bHwFlag19 ? 1 : 0;
    bytes[2] = id.bPockets ? 1 : 0;
    bytes[3] = c.equipment && c.equipment->bShortDocFeeder ? 1 : 0;
    bytes[4] = c.config && c.config->isErrPrinterEnabled() ? 1 : 0;
    if (!c.plus)
        return 5;
    const unsigned int mtr1 = c.config ? c.config->getMtr1Mode() : 0;
    const unsigned int mtr2 = c.config ? c.config->getMtr2Mode() : 0;
    bytes[5] = (unsigned char)(1 + 2 * MotorBit(mtr1, c.motor1) + 4 * MotorBit(mtr2, c.motor2));
    bytes[6] = (unsigned char)(c.config ? c.config->getMicrSamplingTime() : 0);
    bytes[7] = c.config && c.config->isVLDEnabled() ? 1 : 0;
    bytes[8] = c.config && c.config->getDFDType() == 1 && id.bUsDfd ? 1 : 0;
    const unsigned int threshold = UsThreshold(c, log);
    bytes[9] = (unsigned char)(threshold & 0xFF);
    bytes[10] = (unsigned char)(threshold >> 8);
    return 11;
}

bool FeatureValue(const FeatureContext& c, unsigned int featureId, void* buffer, unsigned int size) {
    if (buffer == nullptr)
        return false;
    std::memset(buffer, 0, size);
    const _eepromid& id = *c.identity;
    const EquipmentDescription& eq = *c.equipment;
    if (featureId == 1) {
        if (size < 11)
            return false;
        std::memcpy(buffer, id.szSerialNumber, strnlen(id.szSerialNumber, 10));
        return true;
    }
    unsigned int value = 0;
    switch (featureId) {
    case 0: case 22: case 28: value = c.plus ? 1 : 0; break;
    case 5: case 6: case 14: case 46: case 47: value = 0; break;
    case 7: value = c.feederType3 ? 3 : c.feederType2 ? 2 : (eq.bShortDocFeeder ? 1 : 0); break;
    case 8: case 9: case 10: value = 1; break;
    case 11: case 12: value = c.ocrState != 0 ? 1 : 0; break;
    case 13: value = eq.byPrinterType == 0 ? 1 : 2; break;
    case 17: case 18: case 19: case 20: value = 1; break;
    case 21: value = c.frontResolution; break;
    case 23: case 24: case 25: case 26: value = 1; break;
    case 27: value = c.rearResolution; break;
    case 29: case 30: case 31: case 32: case 33: value = 1; break;
    case 34: value = eq.byPockets; break;
    case 36: value = id.bReversibility || eq.byPockets > 1 || c.plus ? 1 : 0; break;
    case 37: value = id.bHwFlag22 ? 1 : 0; break;
    case 38: value = c.ocrInstanceValid ? 1 : 0; break;
    case 39: value = c.barcodeInstanceValid ? 1 : 0; break;
    case 40: value = c.pdfInstanceValid ? 1 : 0; break;
    case 41: value = unsigned(c.ocrState); break;
    case 42: value = id.bUsDfd ? 1 : 0; break;
    case 44: value = id.bFranking ? 1 : 0; break;
    case 45: value = id.wFrankingDistance1; break;
    case 48: value = id.bPockets ? 1 : 0; break;
    case 49: value = (id.byUV & 0x10) ? 1 : 0; break;
    case 50: value = (id.byUV & 0x01) ? 1 : 0; break;
    case 16: value = c.printHeight; break;
    default: return false;
    }
    if (size < 4)
        return false;
    std::memcpy(buffer, &value, sizeof value);
    return true;
}

} // namespace SXEngine
