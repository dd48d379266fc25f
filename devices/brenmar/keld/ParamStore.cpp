#include "ParamStore.h"

#include "CheckedFile.h"
#include "BatchPrinting.h"
#include "DeviceControl.h"
#include "KeldState.h"
#include "KeldParts.h"
#include "ResultCodes.h"
#include "StatusPolling.h"
#include "Trace.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

namespace brm {
namespace {

constexpr int kPrintBitmapLimit = 64000;

int TranslateAlias(int number) {
    switch (number) {
    case 24:
        return 98;
    case 48:
        return 2;
    case 50:
        return 7;
    case 56:
        return 1;
    case 57:
        return 107;
    default:
        return number;
    }
}

int RowValue(int number) {
    ConfigFileEntry* row = FindConfigRow(number);
    return row != nullptr ? int(row->value.load(std::memory_order_relaxed)) : kErrorBadParameter;
}

int LowNibbleComplement(int value) { return int(~unsigned(value) & 0xF); }

bool IsReadOnly(int number) { return (number >= 204 && number <= 211) || number == 215 || number == 224 || number == 230; }

void CopyText(char* target, const char* text, size_t capacity) {
    const size_t length = strnlen(text, capacity - 1);
    std::memmove(target, text, length);
    target[length] = '\0';
}

// The serial text that parameters 210 and 215 read, fetched once when still empty.
const char* SerialNumber() {
    if (szScannerSerialNumber[0] == '\0') {
        std::memset(szScannerSerialNumber, 0, sizeof szScannerSerialNumber);
        int documents = 0;
        int time = 0;
        LQ200GetScannerSerialNumber(szScannerSerialNumber, &documents, &time);
        szScannerSerialNumber[sizeof szScannerSerialNumber - 1] = '\0';
    }
    return szScannerSerialNumber;
}

int CharacterOfSerial(int index) {
    const char* serial = SerialNumber();
    return std::strlen(serial) > size_t(index) ? static_cast<unsigned char>(serial[index]) : 0;
}

// Reads the printer bitmap file, at most 64000 bytes.
int ReadPrintBitmap(const char* path, std::unique_ptr<unsigned char[]>& bytes, int& length) {
    bytes.reset(new (std::nothrow) unsigned char[kPrintBitmapLimit]);
    if (!bytes)
        return kErrorAllocatingMemory;
    const int fd = OpenRegularFile(path, UINT64_MAX);
    if (fd < 0)
        return kErrorOpeningBmpFile;
    length = 0;
    while (length < kPrintBitmapLimit) {
        const ssize_t n = ::read(fd, bytes.get() + length, size_t(kPrintBitmapLimit - length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += int(n);
    }
    ::close(fd);
    return length > 0 ? 0 : kErrorOpeningBmpFile;
}

} // namespace

ConfigFileEntry* FindConfigRow(int number) {
    for (int row = 0; row < kConfigFileRows; ++row) {
        if (stConfigFile[row].number == -1)
            return nullptr;
        if (stConfigFile[row].number == number)
            return &stConfigFile[row];
    }
    return nullptr;
}

ConfigFileStringEntry* FindStringRow(int number) {
    for (int row = 0; row < kConfigFileStringRows; ++row) {
        if (stConfigFileString[row].number == -1)
            return nullptr;
        if (stConfigFileString[row].number == number)
            return &stConfigFileString[row];
    }
    return nullptr;
}

int funcLQ400GetParameter(int number) { return RowValue(TranslateAlias(number)); }

int KELDGetParam(int number) {
    switch (number) {
    case 165:
        return int(uiDelayLQ200.load(std::memory_order_relaxed));
    case 204:
        return IsRealType({500, 600, 651, 30, 240, 250, 7200}) ? 1 : 0;
    case 205:
        return IsRealType({215, 30, 250}) ? 0 : 1;
    case 206:
        return (IsRealType({440, 240, 7200}) || (iRealScannerType == 230 && iLQ230Speed != 35)) ? 1 : 0;
    case 207:
        if (SavedTypeIsScsi() || iScannerType == 500 || iScannerType == 600 || iScannerType == 651)
            return 0;
        return CheckPrintCarriage();
    case 208:
        return (SavedTypeIsScsi() || IsRealType({440, 7200})) ? 1 : 0;
    case 209:
        return (SavedTypeIsScsi() || IsRealType({440, 30, 7200})) ? 1 : 0;
    case 211:
        if (KELDGetParam(206) == 0)
            return 0;
        if (IsRealType({440, 240}))
            return 2;
        return iRealScannerType == 7200 ? 12 : 1;
    case 210:
        if (IsRealType({240, 250}))
            return CharacterOfSerial(3) & 1;
        if (iRealScannerType == 30) {
            unsigned char adapter = 0;
            unsigned char target = 0;
            char vendor[64] = {};
            char product[64] = {};
            char release[64] = {};
            KELDGetScannerInfo(&adapter, &target, vendor, product, release, 0);
            product[sizeof product - 1] = '\0';
            return std::strstr(product, "KF") != nullptr ? 1 : 0;
        }
        return 0;
    case 215: {
        if (iRealScannerType != 240)
            return 0;
        // Without a serial text there is no printer kind to report.
        const int kind = CharacterOfSerial(2);
        return kind != 0 ? kind - '0' : 0;
    }
    case 224:
        return IsRealType({240, 230, 30, 7200}) ? funcLQ200GetStatus() : kErrorBadParameter;
    case 230: {
        const int model = KELDGetParam(167);
        if (model != 240 && model != 30)
            return 0;
        const int mode = funcLQ200GetOperatingMode();
        if (mode < 0)
            return mode;
        return (mode & 2) != 0 ? 1 : 0;
    }
    case 213:
        return funcLQ400GetParameter(213);
    default:
        break;
    }
    if (number == 169 && iScannerType >= 30 && iScannerType <= 300)
        return funcLQ200StatusCheck();
    if (iScannerType > 0) {
        int value = funcLQ400GetParameter(number);
        if (number == 23)
            value = value == 0 ? 1 : 0;
        else if (number == 6)
            // A stored code the table does not know reads as client code 1 (200 dpi).
            value = (value >= 0 && value <= 5) ? int(lReverseImageResolution[value]) : 1;
        else if (number == 11 || number == 12)
            value = LowNibbleComplement(value);
        return value;
    }
    if (number == 183 || number == 201 || number == 202 || number == 203)
        return funcLQ400GetParameter(number);
    return kErrorScannerMissing;
}

int KELDSetParam(int number, int value) {
    if (uiDelayLQ200.load(std::memory_order_relaxed) != 0 && !(number == 165 && value == 0) &&
        !(number == 228 && value == 0))
        Trace(1, "KELDSetParam(%d,%d)", number, value);
    if (number == 165) {
        uiDelayLQ200.store(unsigned(value), std::memory_order_relaxed);
        return value;
    }
    if (IsReadOnly(number))
        return kErrorBadParameter;
    if (number == 31 && KELDGetParam(164) == 2 && KELDGetParam(207) == 0)
        value = 0;
    if ((number == 119 || number == 126) && value > 2) {
        if (!IsRealType({240, 30}))
            return kErrorBadParameter;
        const int mode = funcLQ200GetOperatingMode();
        if (mode < 0)
            return mode;
        if ((mode & 2) == 0) {
            Trace(1, "UV Optics Not Installed");
            return kErrorBadParameter;
        }
    }
    if (number == 213)
        funcLQ400SetParameter(213, value);
    if (number == 7 && value > 0) {
        if (iRealScannerType == 7200)
            value = 1;
        else if (KELDGetParam(231) != 0)
            value = 2;
    }
    if (iScannerType <= 0) {
        if (number == 201 || number == 202 || number == 203)
            return funcLQ400SetParameter(number, value);
        return kErrorScannerMissing;
    }
    if (number == 178 && value > 0)
        return funcLQ200Disable();
    if (number == 6) {
        // The tables know the client codes 0 to 5 only.
        if (value < 0 || value > 5)
            return kErrorBadParameter;
        if (IsRealType({240, 250}))
            funcLQ400SetParameter(312, value == 1 ? 1 : 0);
        value = int(lImageResolution[value]);
    }
    if (value == KELDGetParam(number))
        return value;
    switch (number) {
    case 23:
        value = value == 0 ? 1 : 0;
        break;
    case 7:
    case 50:
        number = 7;
        if (iRealScannerType == 250 && value == 2)
            value = 1;
        if (IsRealType({215, 30, 500, 600, 651}))
            value = 0;
        break;
    case 119:
    case 126:
        if (iRealScannerType == 250 && value == 2)
            value = 1;
        break;
    case 45:
        if (IsRealType({230, 220, 440, 240, 30, 7200, 500, 600, 651, 250}))
            value = 1;
        break;
    case 11:
    case 12:
        value = LowNibbleComplement(value);
        break;
    case 160:
        if (!IsRealType({230, 440, 240, 7200}))
            return 0;
        if (value == 1) {
            if (KELDGetParam(163) == 35)
                value = 0;
            else
                funcLQ400SetParameter(111, 0);
        }
        break;
    case 163:
        if (value == 35)
            funcLQ400SetParameter(160, 0);
        break;
    case 32:
        if (IsRealType({230, 220, 200, 240, 30, 250, 500, 600, 651}) && !SavedTypeIsScsi())
            value = 0;
        break;
    default:
        break;
    }
    return funcLQ400SetParameter(number, value);
}

int funcLQ400SetParameter(int number, int value) {
    if (number == 48 || number == 56 || number == 24 || number == 50)
        number = TranslateAlias(number);
    if (number == 218) {
        if (iRealScannerType == 7200) {
            if (value == 8 || value == 9 || value == 10) {
                KELDSetParam(32, 1);
                KELDSetParam(49, 1);
            } else if (value == 0 || value == 1 || value == 2 || value == 6) {
                KELDSetParam(32, 0);
            } else {
                return kErrorBadParameter;
            }
        } else {
            value = 0;
        }
    }
    if (number == 160) {
        if (IsRealType({215, 30, 500, 600, 651}))
            value = 0;
        else if (value == 1 && iLQ230Speed == 35)
            value = 0;
        if (iRealScannerType == 7200)
            KELDSetParam(313, value == 0 ? 1 : 0);
    }
    if (number == 14 && value >= KELDGetParam(71))
        value = 1;
    if (number == 71) {
        const int start = KELDGetParam(14);
        // Next to the largest value the end stops there rather than wrapping below its start.
        if (value <= start)
            value = start > INT_MAX - 1000 ? INT_MAX : start + 1000;
    }
    number = TranslateAlias(number);
    if (number == 165) {
        uiDelayLQ200.store(unsigned(value), std::memory_order_relaxed);
        return 0;
    }
    if (number == 166)
        iLogMessages.store(value, std::memory_order_relaxed);
    if (number == 191 && iRealScannerType != 30)
        return 0;
    if (number == 163) {
        if (iLQ230Speed != 100 || value > iLQ230Speed)
            return iLQ230Speed;
        iLQ230Speed = value;
        iLQ230Fast = (value == 65 || value == 35) ? 0 : 1;
    }
    ConfigFileEntry* row = FindConfigRow(number);
    if (row == nullptr)
        return kErrorBadParameter;
    row->value.store(value, std::memory_order_relaxed);
    int result = 0;
    if (iScannerType == 200) {
        if (iLQ200UpdateCfg != 0 && row->deviceFlag == 1)
            result = funcVRKWriteIniFileLQ200(cTempIniFileName);
        if (number == 193 || number == 194 || number == 191) {
            result = SetLQ200Micr(cTempIniFileName, number, value);
            if (result != 0)
                result = value;
        }
    }
    return result;
}

int funcSetParameter(int number, int value) {
    if (iScannerType <= 0)
        return kErrorScannerMissing;
    return KELDSetParam(number, value);
}

char* funcLQ400GetStringParameter(int number) {
    if (GetScannerType() == 314) {
        if (number == 35)
            number = 112;
        else if (number == 83)
            number = 113;
    }
    ConfigFileStringEntry* row = FindStringRow(number);
    return row != nullptr ? row->currentText : nullptr;
}

char* KELDGetParamString(int number) {
    Trace(1, "KELDGetParamString(%d)", number);
    return funcLQ400GetStringParameter(number);
}

int KELDSetParamString(int number, const char* text) {
    Trace(1, "KELDSetParamString(%d,%s)", number, TraceText(text));
    return funcLQ400SetString(number, text != nullptr ? text : "");
}

int funcLQ400SetString(int number, const char* text) {
    if (text == nullptr)
        text = "";
    Trace(1, "funcLQ400SetString(%d)  (%s), iScannerType %d", number, text, iScannerType);
    ConfigFileStringEntry* row = FindStringRow(number);
    if (row == nullptr)
        return kErrorBadParameter;
    CopyText(row->currentText, text, sizeof row->currentText);
    int result = 0;
    if (iScannerType == 200 && giScannerInit == 1) {
        if (iLQ200UpdateCfg != 0)
            result = funcVRKWriteIniFileLQ200(cTempIniFileName);
    } else if (iScannerType == 200 && row->section != nullptr && row->section[0] != '\0' && number != 135 &&
               number != 136 && number != 137 && number != 158 && number != 159 && number != 177) {
        Trace(2, "funcLQ400SetString  USB(%d)", number);
        if (number != 35 && number != 112)
            iUpdateCfg = 1;
    }
    if ((number == 35 || number == 112) && text != cBMPFileToPrint)
        CopyText(cBMPFileToPrint, row->currentText, sizeof cBMPFileToPrint);
    if ((number == 83 || number == 113) && text != cFontFileName)
        CopyText(cFontFileName, row->currentText, sizeof cFontFileName);
    return result;
}

int funcLQ400SetPrint(int item, int offset, const char* text) {
    if (giScannerInit == 0)
        return kErrorKeldNotInitialized;
    Trace(1, "funcLQ400SetPrint(%d,%d,%s)", item, offset, TraceText(text));
    const bool printsBitmap = funcLQ400GetParameter(33) != 0;
    if ((item == 34 && printsBitmap) || (item == 35 && !printsBitmap)) {
        if (text == nullptr || text[0] == '\0' || text[1] == '\0')
            return 0;
    }
    switch (item) {
    case 60:
        if (iScannerType == 200 || iScannerType == 314 || iScannerType == 300)
            return 1;
        if (text == nullptr)
            return kErrorBadParameter;
        uiIJStringLoad = 1;
        iIJStringOffset = offset;
        CopyText(cPrintIJString, text, sizeof cPrintIJString);
        return 1;
    case 35: {
        if (funcLQ400GetParameter(33) != 1)
            funcLQ400SetParameter(33, 1);
        if (iScannerType == 200)
            return funcLQ200SendPrtBmpFile(text, offset, 0);
        if (text == nullptr)
            return kErrorBadParameter;
        KELDSetParam(114, offset);
        const int updateBefore = iUpdateCfg;
        int result = funcLQ400SetString(35, text);
        const int second = funcLQ400SetString(112, text);
        if (result == 0)
            result = second;
        iUpdateCfg = updateBefore;
        if (result != 0)
            return result;
        CopyText(cBMPFileToPrint, text, sizeof cBMPFileToPrint);
        std::unique_ptr<unsigned char[]> bytes;
        int length = 0;
        const int read = ReadPrintBitmap(text, bytes, length);
        if (read != 0)
            return read;
        const int sent = LQUpdPrtBitmap(bytes.get(), length);
        return sent != 0 ? funcConvertQVStatus(sent) : 0;
    }
    case 34: {
        if (funcLQ400GetParameter(33) != 0)
            funcLQ400SetParameter(33, 0);
        if (iScannerType == 200)
            return funcLQ200SendPrtBmpString(text, offset, 0);
        if (text == nullptr)
            return kErrorBadParameter;
        size_t length = strnlen(text, 255);
        for (size_t i = 0; i < length; ++i)
            shPrintString[i] = static_cast<unsigned char>(text[i]);
        shPrintString[length] = 0;
        iStringOffset = offset;
        return 1;
    }
    default:
        return kErrorBadParameter;
    }
}

int funcLQ400ClearPrint(int a, int b) {
    if (giScannerInit == 0)
        return kErrorKeldNotInitialized;
    Trace(1, "funcLQ400ClearPrint(%d,%d)", a, b);
    if (iScannerType == 200)
        return funcLQ200SendPrtBmpString(nullptr, a, 0);
    return LQClearPrintArea(a, b);
}

int funcLQ400SetLoadFont(int a, int b, const char* font) {
    (void)a, (void)b, (void)font;
    return 0;
}

int funcLQ400SetSorter() { return 0; }

} // namespace brm
