#include "ScannerInfo.h"

#include "Identification.h"
#include "KeldState.h"
#include "Lq2Calls.h"
#include "ParamStore.h"
#include "ResultCodes.h"
#include "StatusConversion.h"
#include "Trace.h"
#include "WinServices.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace brm {
namespace {

constexpr int kNoMatch = -5;
constexpr unsigned kSerialCacheMs = 120000;
constexpr int kIdentificationSize = 256;

struct FamilyRow {
    const char* vendor;
    const char* product;
    int model;
    int family;
    const char* firmwareKey;
};

// Rows in the order the model query tests them.
constexpr FamilyRow kFamilies[] = {
    {"KAL SpA ", "Scanner LQ200", 200, 200, nullptr},
    {"BRM Corp.", "Ledgerline Scanner QN 30", 30, 30, "VU30_Firmw"},
    {"VRK srl ", "Scanner Lq200", 200, 200, nullptr},
    {"BRM", "Ledgerline Scanner Lq205", 205, 200, nullptr},
    {"VRK srl", "Ledgerline Scanner Lq220", 220, 200, "LQ220_Firmw"},
    {"BRM", "Ledgerline Scanner Lq220", 220, 200, "LQ220_Firmw"},
    {"BRM Corporation", "Ledgerline Scanner Lq230", 230, 200, "LQ230_Firmw"},
    {"BRM Corporation", "Ledgerline Scanner Re240", 240, 200, "RE240_Firmw"},
    {"BRM Corporation", "BRM PW7200", 7200, 200, "PW7200_Firmw"},
    {"BRM Corporation", "Ledgerline Scanner Za440", 440, 200, "ZA440_Firmw"},
};
// The serial-number read tests the VU30 row after the LQ205.
constexpr int kSerialOrder[] = {0, 2, 3, 1, 4, 5, 6, 7, 8, 9};

struct Identification {
    std::string texts[8];
};

// The identification text's zero-ended parts, each bounded by the 256 bytes read.
Identification Split(const char* buffer) {
    Identification id;
    size_t position = 0;
    for (int index = 0; index < 8 && position < size_t(kIdentificationSize); ++index) {
        const size_t length = strnlen(buffer + position, size_t(kIdentificationSize) - position);
        id.texts[index].assign(buffer + position, length);
        position += length + 1;
    }
    return id;
}

int ReadIdentification(Identification& id) {
    char buffer[kIdentificationSize] = {};
    if (LQ2GetInfo(dwDeviceID, buffer, sizeof buffer) == 0)
        return ConvertedDriverError();
    id = Split(buffer);
    id.texts[0].resize(std::min<size_t>(id.texts[0].size(), 63));
    id.texts[1].resize(std::min<size_t>(id.texts[1].size(), 63));
    id.texts[4].resize(std::min<size_t>(id.texts[4].size(), 31));
    return 0;
}

const FamilyRow* Match(const Identification& id, const int* order, int count) {
    for (int i = 0; i < count; ++i) {
        const FamilyRow& row = kFamilies[order[i]];
        if (FindString(id.texts[0].c_str(), row.vendor) && FindString(id.texts[1].c_str(), row.product))
            return &row;
    }
    return nullptr;
}

void CopyBounded(char* target, const std::string& text, size_t limit) {
    if (target == nullptr)
        return;
    const size_t length = std::min(text.size(), limit);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

int AcqSetupInt(const char* key, int defaultValue) {
    return win::GetPrivateProfileInt(kSectionAcqSetup, key, defaultValue, cIniFileName);
}

// Settings applied on the first identification after loading.
void ApplyFirstIdentification(const FamilyRow& row) {
    const int model = row.model;
    if (row.firmwareKey != nullptr) {
        for (int i = 0; i < kConfigFileLQ200StringRows && stConfigFileLQ200Strings[i].number != -1; ++i) {
            if (std::strcmp(stConfigFileLQ200Strings[i].key, row.firmwareKey) == 0) {
                funcLQ400SetString(138, stConfigFileLQ200Strings[i].currentText);
                break;
            }
        }
    }
    if (model == 230 || model == 240 || model == 7200 || model == 440)
        KELDSetParam(160, int16_t(AcqSetupInt("SCANBATCH Enable", 0)));
    if (model == 220 || model == 230 || model == 240 || model == 7200 || model == 440) {
        int value = AcqSetupInt("Acq: Doc.thickness", 65535);
        if (value == 65535)
            value = AcqSetupInt("Devices: Double feed detect", model == 220 ? 65535 : 1);
        KELDSetParam(7, int16_t(value));
    }
}

// The RE240's second MICR head, read from the "FID:" mark of the diagnostic text.
void CheckDualMicr() {
    std::unique_ptr<char[]> text(new (std::nothrow) char[4200]);
    if (!text) {
        Trace(2, "Get Diagnostics for FID - memory ERROR");
        return;
    }
    std::memset(text.get(), 0, 4150);
    LQ2GetDiagnosticInfo(dwDeviceID, text.get(), 4096);
    for (int position = 0; position < 4096; ++position) {
        if (std::strncmp(text.get() + position, "FID:", 4) == 0) {
            const int number = std::atoi(text.get() + position + 4);
            if (number == 3) {
                iDualMICRSupported = 1;
                Trace(2, "Dual MICR Hardware Enabled");
            } else {
                Trace(2, "Dual MICR Hardware Disabled");
            }
            break;
        }
    }
    if (KELDGetParam(6) == 1) {
        Trace(2, "Setting High Speed 200 RE240 Mode");
        KELDSetParam(312, 1);
    }
}

void ApplySpeed(const std::string& serial) {
    const char fifth = serial.size() > 4 ? serial[4] : '\0';
    const char sixth = serial.size() > 5 ? serial[5] : '\0';
    const int asked = KELDGetParam(163);
    int speed = 100;
    int fast = 1;
    if (fifth == '2') {
        speed = 35;
        fast = 0;
    } else if (fifth == '0' && sixth != '0') {
        speed = asked == 35 ? 35 : 65;
        fast = 0;
    } else if (asked == 65) {
        speed = 65;
        fast = 0;
    } else if (asked == 35) {
        speed = 35;
        fast = 0;
    }
    if (iRealScannerType == 440) {
        speed = 100;
        fast = 1;
    }
    KELDSetParam(163, speed);
    iLQ230Speed = speed;
    iLQ230Fast = fast;
    Trace(1, "iLQ230Fast = %d, pcSerialNumber = %s", iLQ230Fast, serial.c_str());
}

struct SerialCache {
    char serial[32] = {};
    int documents = 0;
    int time = 0;
    unsigned lastTicks = 0;
};
SerialCache gSerialCache;

} // namespace

void ClearSerialNumberCache() { gSerialCache = SerialCache{}; }

int LQ200GetScannerType(int* model, int* family) {
    Trace(1, "LQ200GetScannerType");
    int ignored = 0;
    if (model == nullptr)
        model = &ignored;
    if (family == nullptr)
        family = &ignored;
    *model = kNoMatch;
    *family = kNoMatch;
    Identification id;
    const int read = ReadIdentification(id);
    if (read < 0)
        return read;
    static constexpr int kOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const FamilyRow* row = Match(id, kOrder, 10);
    if (row == nullptr) {
        Trace(2, "%s", id.texts[0].c_str());
        Trace(2, "%s", id.texts[1].c_str());
        return *model;
    }
    *model = row->model;
    *family = row->family;
    return *model;
}

int LQ200GetScannerSerialNumber(char* serial, int* documentCounter, int* timeCounter) {
    Trace(1, "LQ200GetScannerSerialNumber");
    int ignored = 0;
    if (documentCounter == nullptr)
        documentCounter = &ignored;
    if (timeCounter == nullptr)
        timeCounter = &ignored;
    const unsigned now = unsigned(win::GetTickCount());
    if (gSerialCache.serial[0] != '\0' && now - gSerialCache.lastTicks < kSerialCacheMs) {
        CopyBounded(serial, gSerialCache.serial, kExportedTextLimit);
        *documentCounter = gSerialCache.documents;
        *timeCounter = gSerialCache.time;
        return iSaveScannerType;
    }
    Identification id;
    const int read = ReadIdentification(id);
    if (read < 0) {
        CopyBounded(serial, "", 0);
        return read;
    }
    const FamilyRow* row = Match(id, kSerialOrder, 10);
    if (row != nullptr) {
        const bool first = iRealScannerType == 200;
        iRealScannerType = row->model;
        iSaveScannerType = 200;
        if (first)
            ApplyFirstIdentification(*row);
        if (row->model == 30)
            funcLQ400SetParameter(7, 0);
        if (row->model == 230) {
            unsigned mode = 0;
            if (LQ2GetOperatingMode(dwDeviceID, &mode) != 0 && (mode & 1) != 0) {
                iRealScannerType = 215;
                KELDSetParam(160, 0);
                KELDSetParam(7, 0);
                Trace(1, "LQ215");
            }
        }
        if (row->model == 240)
            CheckDualMicr();
    } else {
        Trace(1, "%s", id.texts[0].c_str());
        Trace(1, "%s", id.texts[1].c_str());
    }
    const std::string& text = id.texts[4];
    CopyBounded(serial, text, kExportedTextLimit);
    if (iRealScannerType == 230 || iRealScannerType == 440)
        ApplySpeed(text);
    if (iRealScannerType == 240 || iRealScannerType == 250) {
        const char kind = text.size() > 2 ? text[2] : '\0';
        iPrinterType = (kind >= '1' && kind <= '4') ? kind - '0' : 0;
    }
    Trace(1, "%s", text.c_str());
    *documentCounter = std::atoi(id.texts[5].c_str());
    *timeCounter = std::atoi(id.texts[6].c_str());
    KELDSetParam(167, iRealScannerType);
    CopyBounded(gSerialCache.serial, text, kExportedTextLimit);
    gSerialCache.documents = *documentCounter;
    gSerialCache.time = *timeCounter;
    gSerialCache.lastTicks = unsigned(win::GetTickCount());
    return iSaveScannerType;
}

int LQ200GetScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, char* product, char* release,
                        int flag) {
    (void)flag;
    Trace(1, "LQ200GetScannerInfo");
    if (adapter != nullptr)
        *adapter = static_cast<unsigned char>(KELDGetParam(103));
    if (target != nullptr)
        *target = static_cast<unsigned char>(KELDGetParam(102));
    Identification id;
    const int read = ReadIdentification(id);
    if (read < 0) {
        CopyBounded(vendor, "", 0);
        CopyBounded(product, "", 0);
        CopyBounded(release, "", 0);
        return read;
    }
    CopyBounded(vendor, id.texts[0], kExportedTextLimit);
    CopyBounded(product, id.texts[1], kExportedTextLimit);
    CopyBounded(release, id.texts[3], kExportedTextLimit);
    return 200;
}

int BRMDiagnosticInfo(char* buffer, int size) {
    std::unique_ptr<char[]> text(new (std::nothrow) char[4100]);
    if (!text)
        return kErrorAllocatingMemory;
    std::memset(text.get(), 0, 4096);
    if (LQ2GetDiagnosticInfo(dwDeviceID, text.get(), 4096) == 0)
        text[0] = '\0';
    text[4095] = '\0';
    if (buffer != nullptr && size > 0) {
        std::memset(buffer, 0, size_t(size));
        const size_t length = std::strlen(text.get());
        std::memcpy(buffer, text.get(), std::min(length, size_t(size) - 1));
    }
    return 0;
}

void TestUSB1orUSB2() {
    const int type = KELDGetParam(167);
    if (type == 300 || type == 314 || type == 400)
        return;
    char text[256] = {};
    LQ2GetDiagnosticInfo(dwDeviceID, text, 255);
    for (int position = 0; position < 250; ++position) {
        if (std::strncmp(text + position, "USB 1", 5) == 0) {
            Trace(1, "AutoSwitching to USB1.1 mode");
            if (position == 1)
                KELDSetParam(168, 1);
            return;
        }
        if (std::strncmp(text + position, "USB 2", 5) == 0)
            return;
    }
}

} // namespace brm
