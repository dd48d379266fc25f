#include "Identification.h"

#include "Clock.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "ResultCodes.h"
#include "ScannerInfo.h"
#include "StatusConversion.h"
#include "Trace.h"
#include "WinServices.h"

#include <cstring>

namespace brm {
namespace {

constexpr int kStubFailure = -125;

// Set by funcLoadFont; no font is ever loaded into memory.
bool gStaticFontLoaded = false;

struct InquiryRow {
    const char* vendor;
    const char* product;
    int result;
    int saved;
};

// The rows of the SCSI identification; the last family asks the scanner's parameter.
constexpr InquiryRow kInquiryRows[] = {
    {"KELD SpA", "Scanner R1000", 2, 2},
    {"ZUQ SpA ", "Scanner R1500", 3, 3},
    {"BRM Corp.", "Ledgerline Scanner QN 30", 30, 30},
    {"KAL SpA ", "Scanner LQ400", 400, 400},
    {"VRK srl ", "Scanner LQ400", 400, 400},
    {"KAL SpA ", "Scanner LQ200", 200, 200},
    {"VRK srl ", "Scanner Lq200", 200, 200},
    {"BRM", "Ledgerline Scanner Lq205", 200, 200},
    {"BRM Corporation", "Ledgerline Scanner Lq230", 200, 230},
    {"BRM Corporation", "Ledgerline Scanner Re240", 200, 240},
    {"BRM Corporation", "Ledgerline Scanner Za440", 200, 440},
    {"KAL SpA ", "Scanner LQ410", 400, 300},
};

void TraceInquiry(const char* vendor, const char* product) {
    Trace(1, "funcGetScannerType");
    Trace(1, "Vendor:");
    Trace(1, "%s", vendor);
    Trace(1, "Product:");
    Trace(1, "%s", product);
}

void EmptyText(char* text) {
    if (text != nullptr)
        text[0] = '\0';
}

} // namespace

bool FindString(const char* text, const char* pattern) {
    if (pattern == nullptr || *pattern == '\0')
        return true;
    if (text == nullptr)
        return false;
    const size_t textLength = std::strlen(text);
    const size_t patternLength = std::strlen(pattern);
    for (size_t start = 0; start + patternLength <= textLength; ++start) {
        size_t i = 0;
        while (i < patternLength && ((text[start + i] ^ pattern[i]) & 0x1F) == 0)
            ++i;
        if (i == patternLength)
            return true;
    }
    return false;
}

int GetScannerType() {
    Trace(3, "ScannerType = %d", iSaveScannerType);
    return iSaveScannerType;
}

int KELDGetScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, char* product, char* release,
                       int flag) {
    Trace(1, "KELDGetScannerInfo");
    if (iScannerType == 200 || iScannerType == 30) {
        // The generation is the answer, whatever the scanner's own reply gave.
        LQ200GetScannerInfo(adapter, target, vendor, product, release, flag);
        return iScannerType;
    }
    if (iScannerType <= 0)
        return kErrorScannerMissing;
    if (adapter != nullptr)
        *adapter = static_cast<unsigned char>(KELDGetParam(103));
    if (target != nullptr)
        *target = static_cast<unsigned char>(KELDGetParam(102));
    EmptyText(vendor);
    EmptyText(product);
    EmptyText(release);
    return -100;
}

int funcGetScannerType(const unsigned char* inquiry) {
    if (inquiry == nullptr)
        return kErrorScannerMissing;
    char vendor[33] = {};
    char product[65] = {};
    std::memcpy(vendor, inquiry + 2, 32);
    std::memcpy(product, inquiry + 34, 64);
    TraceInquiry(vendor, product);
    int result = kErrorScannerMissing;
    for (const InquiryRow& row : kInquiryRows) {
        if (FindString(vendor, row.vendor) && FindString(product, row.product)) {
            result = row.result;
            iSaveScannerType = row.saved;
            break;
        }
    }
    if (result == kErrorScannerMissing) {
        const bool lq300 = (FindString(vendor, "KAL SpA ") &&
                            (FindString(product, "Scanner LQ300") || FindString(product, "LQ300/350/400ES"))) ||
                           (FindString(vendor, "BRM") && FindString(product, "LQ300/350/400ES"));
        if (!lq300)
            return kErrorScannerMissing;
        const bool second = LQGetParam() == 1;
        result = second ? 314 : 400;
        iSaveScannerType = second ? 314 : 300;
    }
    TraceInquiry(vendor, product);
    return result;
}

int funcGetSCSIInfo(unsigned char adapter, unsigned char target) {
    (void)adapter, (void)target;
    Trace(1, "funcGetSCSIInfo");
    // The inquiry goes through the stubbed transport and always fails.
    return -100;
}

int funcFindKELDScanner(unsigned char* adapter, unsigned char* target, unsigned char* buffer) {
    (void)buffer;
    // An open scanner keeps its generation: the search would only end in "no scanner".
    if (giScannerInit != 0)
        return kErrorScannerMissing;
    iScannerType = kErrorScannerMissing;
    if (adapter != nullptr && target != nullptr && *target < 8 && int(*adapter) < funcLQ400GetParameter(101))
        iScannerType = funcGetSCSIInfo(*adapter, *target);
    if (iScannerType < 0)
        return kErrorScannerMissing;
    return iScannerType;
}

int funcGetScannerStatus() { return iScannerType == 200 ? funcLQ200Status() : kErrorKeldNotInitialized; }

int funcLQ400Status() { return funcGetScannerStatus(); }

int funcGestErr() { return funcGetScannerStatus(); }

int funcGetScannerStatusMore(unsigned char* status, int flags) {
    const int answer = LQGetStatus(status, flags);
    return answer != 0 ? funcConvertQVStatus(answer) : 0;
}

int funcEjectDocument(int pocket, int mode) {
    if (iScannerType == 200)
        return funcLQ200EjectDocument(pocket, mode);
    return LQEject(0, mode == 1 ? 1 : 0) < 0 ? -542 : 0;
}

int eject_document() { return funcEjectDocument(0, 1); }

int funcClearDocument(int a, int b) {
    if (IsRealType({230, 440, 240, 250}))
        return funcLQ200ClearDocument(a, b);
    return 0;
}

int funcClearScanErrs() { return LQClearErrors() != 0 ? -549 : 0; }

int funcGetScannerSerialNumber(char* text) {
    Trace(1, "funcGetScannerSerialNumber");
    return LQReadSN(text) != 0 ? -605 : 0;
}

int KELDGetScannerSerialNumber(char* serial, int* count1, int* count2) {
    Trace(1, "KELDGetScannerSerialNumber");
    int ignored1 = 0;
    int ignored2 = 0;
    if (count1 == nullptr)
        count1 = &ignored1;
    if (count2 == nullptr)
        count2 = &ignored2;
    *count1 = 0;
    *count2 = 0;
    char local[32] = {};
    if (serial == nullptr)
        serial = local;
    serial[0] = '\0';
    if (iSaveScannerType == 200)
        return LQ200GetScannerSerialNumber(serial, count1, count2);
    return 0;
}

int LQ400SetPocket(int pocket) {
    Trace(1, "LQ400SetPocket(%d)", pocket);
    if (iRealScannerType == 440)
        return BRMSetPocket(pocket);
    if (iScannerType == 400 || iScannerType == 300 || iScannerType == 314 || iScannerType == 240 ||
        iScannerType == 250 || iScannerType == 7200)
        return funcConvertQVStatus(kStubFailure);
    return 1;
}

int funcSendPrtBMPString(int position, const unsigned short* text) {
    if (text == nullptr || text[0] == 0)
        return 1;
    const int answer = LQUpdPrtString(position, text);
    return answer != 0 ? funcConvertQVStatus(answer) : 0;
}

int funcLoadFont() {
    gStaticFontLoaded = true;
    return 1;
}

int funcUnLoadFont() { return 0; }

int funcSendPrinterString(int position, const char* text, int flag) {
    (void)position, (void)flag;
    return (text == nullptr || *text == '\0') ? 1 : -601;
}

int funcLoadPrinterFont(const char* name) {
    const int type = GetScannerType();
    if (type == 200 || type == 220)
        funcLQ400SetLoadFont(0, 0, name);
    return 1;
}

int funcScanScan() { return kStubFailure; }

int funcDelaySCSI() { return int(win::GetTickCount()); }

void funcLQ400Wait1Sec() { SleepMs(1000); }

void funcCreateTimer(int calibrate, int ms) {
    (void)calibrate;
    if (ms > 0)
        SleepMs(ms);
}

int funcLoadLQ4DLL(int generation, const char* path) {
    (void)generation, (void)path;
    return kStubFailure;
}

int funcUnLoadLQ4DLL(int value) {
    (void)value;
    return 1;
}

int LQGetParam() { return kStubFailure; }

int LQUpdateFirmw(const char* name) {
    (void)name;
    return kStubFailure;
}

int LQUpdPrtBitmap(const unsigned char* bitmap, int length) {
    (void)bitmap, (void)length;
    return kStubFailure;
}

int LQClearPrintArea(int a, int b) {
    (void)a, (void)b;
    return kStubFailure;
}

int LQGetStatus(unsigned char* status, int flags) {
    (void)status, (void)flags;
    return kStubFailure;
}

int LQEject(int a, int b) {
    (void)a, (void)b;
    return kStubFailure;
}

int LQClearErrors() { return kStubFailure; }

int LQReadSN(char* text) {
    (void)text;
    return kStubFailure;
}

int LQUpdPrtString(int position, const unsigned short* text) {
    (void)position, (void)text;
    return kStubFailure;
}

} // namespace brm
