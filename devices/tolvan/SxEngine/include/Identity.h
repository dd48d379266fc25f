#pragma once
// What a Scryon X says about itself: the E2PROM identity record, the equipment description, the
// feature bytes announced to the scanner and the feature values answered to the application. Plain
// decoding over bytes already read, so the device object only moves them.

#include <cstddef>
#include <memory>

class EventLog;

namespace SXEngine {

class SxConfigurationData;

struct _eepromid {
    char szSerialNumber[11];
    unsigned char byVbMajor;
    unsigned char byVbMinor;
    unsigned long long bReversibility;
    unsigned long long bHwFlag19;
    unsigned long long bPockets;
    unsigned long long bHwFlag22;
    unsigned long long bUsDfd;
    unsigned char byUsDfdConfig[7];
    unsigned int dwUsDfdThreshold;
    unsigned int dwUsDfdValue1;
    unsigned char byUsDfdValue2;
    unsigned short wUsDfdValue3;
    unsigned short wUsDfdValue4;
    unsigned long long bThicknessTableValid;
    int nThicknessCorrection[3];
    signed char cThicknessCorrectionRaw[3];
    unsigned short wUsDfdBaseThreshold;
    int nSelfTestLow;
    int nSelfTestHigh;
    unsigned long long bFranking;
    unsigned short wFrankingDistance1;
    unsigned char byFrankingParam1;
    unsigned char byFrankingParam2;
    unsigned char byFrankingDistance2;
    unsigned int dwTrainingSetDevice;
    unsigned char byUV;
};

struct EquipmentDescription {
    unsigned char byPrinterType = 1;
    unsigned long long bAgpEndorser = 0;
    unsigned char byPockets = 0;
    unsigned long long bFullStepMotor = 0;
    unsigned long long bShortDocFeeder = 0;
};

// The E2PROM fields the identity read takes, in the order it reads them: address and length.
struct E2PromField {
    unsigned short address;
    unsigned char length;
};
extern const E2PromField kIdentityFields[23];
constexpr unsigned int kIdentityMapSize = 96; // every identity field lies below this address

// Fills the record from an E2PROM image of kIdentityMapSize bytes (steps after a successful read:
// flags, the double-feed detector, franking, UV, board version). False when the two-pocket flag
// comes without reversibility; the rest of the record is still filled.
bool DecodeE2PromIdentity(const unsigned char* map, _eepromid* record, EventLog* log);

// The equipment description that the identity and the scanner's own reports give: pockets from
// the two-pocket flag, the printer type from the FPGA read when 0 to 2, else 1.
void DescribeEquipment(const _eepromid& identity, unsigned char fpgaPrinterType, EquipmentDescription* equipment);

// Everything the feature bytes and values are made of.
struct FeatureContext {
    const _eepromid* identity = nullptr;
    const EquipmentDescription* equipment = nullptr;
    const SxConfigurationData* config = nullptr;
    std::shared_ptr<const SxConfigurationData> configHeld; // keeps config alive with the context, when set
    bool plus = false;
    bool feederType2 = false;
    bool feederType3 = false;
    bool motor1 = false; // flash motors byte, high nibble 1
    bool motor2 = false; // flash motors byte, low nibble 1
    int ocrState = 0;
    unsigned int frontResolution = 0;
    unsigned int rearResolution = 0;
    bool ocrInstanceValid = false;
    bool barcodeInstanceValid = false;
    bool pdfInstanceValid = false;
    unsigned int printHeight = 0; // rows a renderer for the fitted head reports with a line count of 0
};

// The device-feature bytes (5 on the standard model, 11 on the Plus); answers their count.
unsigned int BuildDeviceFeatures(const FeatureContext& context, unsigned char bytes[11], EventLog* log);

// One feature value into buffer (zero-filled first): false for an unknown id or too small a buffer.
bool FeatureValue(const FeatureContext& context, unsigned int id, void* buffer, unsigned int size);

} // namespace SXEngine
