// Single prints (a bitmap file, a bitmap in memory or a text) and batch printing with its counter,
// limit and the recovery table that puts the counter back for a document printed again.

#include "BatchPrinting.h"

#include "BatchText.h"
#include "BoundedText.h"
#include "CheckedFile.h"
#include "DeviceControl.h"
#include "IniFiles.h"
#include "Lq2Calls.h"
#include "EndorsementBitmap.h"
#include "KeldState.h"
#include "MemoryTarget.h"
#include "ParamStore.h"
#include "ResultCodes.h"
#include "Special.h"
#include "StatusPolling.h"
#include "Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace brm {
namespace {

constexpr int kErrorReadingFile = -107;
constexpr int kDeviceOffset = 200;
constexpr int kRasterWidth = 1216;
constexpr int kNoDocument = 1024;
constexpr size_t kDibRows = 48;

unsigned char kArial[] = "Arial";
unsigned char kEmpty[] = "";

bool OnPW7200() { return iRealScannerType == 7200; }
bool PrinterKind() { return iPrinterType >= 1 && iPrinterType <= 4; }
int Succeeded(int result) { return result != 0 ? result : ConvertedDriverError(); }

// Font-mode batch printing sends nothing; the warning is written once per arming.
bool gFontModeWarned = false;

struct DibFree {
    void operator()(uint8_t* dib) const { std::free(dib); }
};
using Dib = std::unique_ptr<uint8_t, DibFree>;

int DibWidth(const uint8_t* dib) { return int(uint16_t(dib[4] | dib[5] << 8)); }
int DibHeight(const uint8_t* dib) { return int(uint16_t(dib[8] | dib[9] << 8)); }

Dib RenderText(int model, int size, const char* text) {
    if (CheckEndorsementStart(model, kRasterWidth) < 0)
        return nullptr;
    CheckEndorsementStaticText(model, size, text);
    return Dib(CheckEndorsementEndpDIB(model));
}

int SendToPrinterData(uint8_t* dib, int position) {
    return LQ2SendPrinterData(dwDeviceID, nullptr, kArial, 10, 0, 0, 800, 800, dib, position, position, 0);
}

// The bytes of the named bitmap: a file read once, or a caller's memory area.
int ReadBitmap(const char* name, std::vector<uint8_t>& data) {
    MemoryTarget target;
    switch (ParseMemoryTarget(name, target)) {
    case TargetKind::Memory: {
        const size_t length = MemoryBitmapLength(target.address, target.capacity, target.hasCapacity);
        if (length == 0)
            return kErrorOpeningBmpFile;
        data.assign(target.address, target.address + length);
        return 0;
    }
    case TargetKind::Invalid:
        return kErrorOpeningBmpFile;
    case TargetKind::File:
        break;
    }
    const int fd = OpenRegularFile(name, UINT64_MAX);
    if (fd < 0)
        return kErrorOpeningBmpFile;
    data.resize(kEndorsementBitmapLimit);
    size_t length = 0;
    while (length < data.size()) {
        const ssize_t got = ::read(fd, data.data() + length, data.size() - length);
        if (got <= 0)
            break;
        length += size_t(got);
    }
    ::close(fd);
    data.resize(length);
    return length == 0 ? kErrorReadingFile : 0;
}

// The slot after the one holding the previous document id, slot 1 when none holds it.
int RecoverySlot(unsigned char documentId) {
    const int previous = uint8_t(documentId - 1);
    for (int slot = 0; slot < 16; ++slot) {
        if (bDocIDReset[slot] == previous)
            return (slot + 1) % 16;
    }
    return 1;
}

void StepCounter(int direction) {
    if (direction == 1) {
        iBatchCounter += iBatchIncrement;
        if (iBatchPrintLimitSet != 0) {
            const bool reached =
                iBatchIncrement >= 0 ? iBatchCounter >= iBatchPrintLimit : iBatchCounter <= iBatchPrintLimit;
            if (reached)
                iBatchCounter = iBatchPrintReset;
        }
    } else if (direction == -1) {
        iBatchCounter -= iBatchIncrement;
    }
}

void CopyText(char* to, const char* from) { CopyBoundedText(to, from, 256); }

void Arm(int mode) {
    iBatchPrintSet = mode;
    gFontModeWarned = false;
}

// Stopping batch printing clears the print line at the client's own position.
int ClearBatchLine(unsigned position, unsigned mode) {
    const int result = PrinterKind()
                           ? LQ2SendPrinterData(dwDeviceID, kEmpty, kArial, 9, 0, 0, int(position), int(position),
                                                nullptr, 0, 0, 0)
                           : LQ2StringToPrint(dwDeviceID, kEmpty, 0, int(position), (mode & 0xFF) | 1);
    return result != 0 ? 0 : ConvertedDriverError();
}

void StoreBatchStart(unsigned position, unsigned mode, int counter, int increment) {
    iBatchCounter = counter;
    iBatchIncrement = increment;
    dwBatchStartPosition = int(position);
    dwBatchMode = int(mode & 0xFF);
}

void MoveBatchStart(unsigned position) {
    if (!IsRealType({440, 30, 7200}))
        dwBatchStartPosition = int(position) + kDeviceOffset;
}

} // namespace

int funcLQ200SendPrtBmpFile(const char* name, int position, int mode) {
    iBatchPrintSet = 0;
    if (name == nullptr || *name == '\0') {
        if (OnPW7200())
            return ConvertedDriverError();
        return LQ2SetBmpToPrint(dwDeviceID, nullptr, 0, 0, 0, 1) != 0 ? 0 : ConvertedDriverError();
    }
    if (const int status = funcGetStatus(dwDeviceID); status < 0)
        return status;
    char safe[256];
    CopySafeFileName(name, safe);
    std::vector<uint8_t> data;
    if (const int read = ReadBitmap(safe, data); read != 0)
        return read;
    EndorsementBitmap bitmap;
    if (const int parsed = ParseEndorsementBitmap(data.data(), data.size(), bitmap); parsed != 0)
        return parsed;
    if (OnPW7200() || (iRealScannerType == 240 && PrinterKind() && bitmap.height > 16))
        return ConvertedDriverError();
    return Succeeded(LQ2SetBmpToPrint(dwDeviceID, const_cast<uint8_t*>(bitmap.rows), bitmap.width, bitmap.height,
                                      position + kDeviceOffset, mode | 1));
}

int funcLQ200SendPrtBmpString(const char* text, int position, int mode) {
    iBatchPrintSet = 0;
    if (text == nullptr) {
        LQ2StringToPrint(dwDeviceID, kEmpty, 0, position, unsigned(mode) | 1);
        return 0;
    }
    if (*text == '\0')
        return 0;
    if (const int status = funcGetStatus(dwDeviceID); status < 0)
        return status;
    int result = 0;
    if (!PrinterKind()) {
        Dib dib = RenderText(230, 12, text);
        if (dib != nullptr && !OnPW7200())
            result = LQ2SetBmpToPrint(dwDeviceID, dib.get() + kDibRows, kRasterWidth, 16, position + kDeviceOffset,
                                      mode | 1);
    } else {
        Dib dib = RenderText(240 + iPrinterType, 40, text);
        if (dib != nullptr)
            result = SendToPrinterData(dib.get(), position + kDeviceOffset);
    }
    return Succeeded(result);
}

int BRMBatchPrintString(const char* text, unsigned position, unsigned mode, int counter, int increment) {
    Trace(2, "BRMBatchPrintString(%s,%d,%d,%d,%d)", TraceText(text), int(position), int(mode), counter, increment);
    StoreBatchStart(position, mode, counter, increment);
    if (text == nullptr || *text == '\0') {
        const int result = ClearBatchLine(position, mode);
        iBatchPrintSet = 0;
        return result;
    }
    const int status = funcGetStatus(dwDeviceID);
    if (status < 0)
        return status;
    MoveBatchStart(position);
    CopyText(sBatchPrintString, text);
    Arm(1);
    return OnPW7200() ? status : BatchPrintString(1);
}

int BRMBatchPrintBMP(const char* text, unsigned position, unsigned mode, int counter, int increment, int textHeight,
                     int xOffset, int yOffset, int bold, int italic, const char* fontName) {
    Trace(2, "BRMBatchPrintBMP(%s,%d,%d,%d,%d)", TraceText(text), int(position), int(mode), counter, increment);
    Trace(2, "TextHeight %d, Off %d,%d, Bold %d, Italic %d, Font %s", textHeight, xOffset, yOffset, bold, italic,
          TraceText(fontName));
    StoreBatchStart(position, mode, counter, increment);
    if (text == nullptr || *text == '\0') {
        const int result = ClearBatchLine(position, mode);
        if (result == 0)
            iBatchPrintSet = 0;
        return result;
    }
    CopyText(sBatchPrintString, text);
    const int status = funcGetStatus(dwDeviceID);
    if (status < 0)
        return status;
    MoveBatchStart(position);
    if (KELDGetParam(215) > 0 && textHeight < 25)
        textHeight = 40;
    iBatchTextHeight = textHeight;
    iBatchXOffset = xOffset;
    iBatchYOffset = yOffset;
    iBatchBold = bold;
    iBatchItalic = italic;
    if (fontName == nullptr || *fontName == '\0') {
        Arm(1);
    } else {
        CopyText(pcBatchFont, fontName);
        Arm(2);
    }
    return OnPW7200() ? status : BatchPrintString(1);
}

int BRMBatchPrintLimit(int limit, int reset) {
    if (limit == reset) {
        iBatchPrintLimitSet = 0;
        return 0;
    }
    iBatchPrintLimitSet = 1;
    iBatchPrintLimit = limit;
    iBatchPrintReset = reset;
    return 0;
}

int BRMBatchPrintNextCounter() { return iNextBatchCounter; }

int BRMAdjustBatchCounter(unsigned kind, int value) {
    switch (kind) {
    case 1: iBatchCounter = value; break;
    case 2: iBatchCounter += value; break;
    case 3: iBatchCounter -= value; break;
    case 4: iBatchCounter += iBatchIncrement; break;
    case 5: iBatchCounter -= iBatchIncrement; break;
    default: break;
    }
    return iBatchCounter;
}

int BatchPrintStringEx(int direction, unsigned char documentId) {
    const int slot = RecoverySlot(documentId);
    bDocIDReset[slot] = documentId;
    iBatchCountReset[slot] = iBatchCounter;
    iNextBatchCounter = iBatchCounter;
    char text[kBatchTextLimit + 1];
    const int values[2] = {iBatchCounter, iBatchCounter};
    FormatBatchText(sBatchPrintString, values, 2, text, sizeof text);
    Trace(2, "BatchPrintStringEx bDocID %3d (%s) %d", int(documentId), text, iBatchPrintSet);
    StepCounter(direction);
    if (iBatchPrintSet == 2 && !gFontModeWarned) {
        gFontModeWarned = true;
        Trace(0, "Warning: font-mode batch printing prints nothing");
    }
    if (iBatchPrintSet != 1)
        return 0;
    if (text[0] == '\0')
        std::strcpy(text, " ");
    const int model = iRealScannerType + (PrinterKind() ? iPrinterType : 0);
    Dib dib = RenderText(model, PrinterKind() ? 40 : 12, text);
    int result = 0;
    if (dib != nullptr) {
        iBatchTextWidth = DibWidth(dib.get());
        if (PrinterKind())
            result = SendToPrinterData(dib.get(), dwBatchStartPosition);
        else if (!OnPW7200())
            result = LQ2SetBmpToPrint(dwDeviceID, dib.get() + kDibRows, iBatchTextWidth, DibHeight(dib.get()),
                                      dwBatchStartPosition, dwBatchMode);
    }
    return Succeeded(result);
}

int BatchPrintStringExReset(unsigned char documentId) {
    if (TraceOn(2)) {
        char line[256];
        int used = std::snprintf(line, sizeof line, "BatchPrintStringExReset (%02d) ", int(documentId));
        for (int slot = 0; slot < 16 && used > 0 && size_t(used) < sizeof line; ++slot)
            used += std::snprintf(line + used, sizeof line - size_t(used), "%d:%d ", bDocIDReset[slot],
                                  iBatchCountReset[slot]);
        Trace(2, "%s", line);
    }
    int found = 0, index = 0;
    for (int slot = 0; slot < 16; ++slot) {
        if (bDocIDReset[slot] == documentId) {
            found = 1;
            index = slot;
            break;
        }
    }
    Trace(2, "BatchPrintStringExReset bDocId %d, iFound %d, ScannerType %d, iIndex %d, NotFoundDefaul %d",
          int(documentId), found, KELDGetParam(167), index, iPW7200BatchCounterStart);
    if (found != 0) {
        iBatchCounter = iBatchCountReset[index];
    } else {
        Trace(2, "BatchPrintStringExReset (%02d) Not Found  Old iBatchCounter %d, Setting %d", int(documentId),
              iBatchCounter, iPW7200BatchCounterStart);
        iBatchCounter = iPW7200BatchCounterStart;
    }
    for (int& id : bDocIDReset)
        id = kNoDocument;
    return found;
}

int SetInitialPW7200BatchCounter() {
    iPW7200BatchCounterStart = iBatchCounter;
    return iPW7200BatchCounterStart;
}

} // namespace brm
