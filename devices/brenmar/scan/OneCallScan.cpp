// The one-call scan's driver: the per-item reset, the device read, and the order of work on the
// item's images, with the common end that joins the workers and reports the item.

#include "OneCallScan.h"

#include "BatchPrinting.h"
#include "BoundedText.h"
#include "Convert.h"
#include "Identification.h"
#include "ImageFiles.h"
#include "ImageWorkers.h"
#include "Iqa.h"
#include "NoScan.h"
#include "Orientation.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "Osprel.h"
#include "ResultCodes.h"
#include "ScanState.h"
#include "SpecialProcessing.h"
#include "Trace.h"
#include "Verify.h"

#include <cstring>

namespace brm {
namespace {

constexpr int kScanFeederEmpty = -212;
constexpr int kScanDoubleFeed = -217;
constexpr int kScanJam = -220;

// The code line of the item as the device delivered it.
char gDeviceLine[kCodeLineSize];

void CopyLine(char* target, const char* source) {
    if (target != nullptr)
        CopyBoundedText(target, source, kCodeLineSize);
}

int ScannerType() { return KELDGetParam(167); }

bool TypeIn(std::initializer_list<int> types) {
    const int type = ScannerType();
    for (int t : types)
        if (t == type)
            return true;
    return false;
}

int LowInkCode() { return (iScanOptions & scanopt::kLowInk241) != 0 ? -241 : -553; }

// Reads the item into the pipeline's grey buffers, refusing images that do not fit them.
int ReadItem() {
    long frontSize = 0, backSize = 0;
    int length = 0;
    gScanRecordCapacity = scan::BRMScanState().frontCapacity;
    const int result =
        KELDScanMemoryGray(7, pcBRMScanFront, &frontSize, pcBRMScanBack, &backSize, szBRMMICR, &length, 3);
    gScanRecordCapacity = 0;
    return result;
}

// The worker results after a join: the first failure ends the item; otherwise the rear check's
// results reach the quality and the status record.
int TakeOverWorkerResults(int* quality, int* status) {
    const int failure = FirstWorkerFailure();
    if (failure < 0) {
        OsprelError(failure, nullptr);
        BRMScanTwoPassReset();
        return failure;
    }
    iBackTooDark = iDocStatusBack[10];
    iBackEndorsementCharacters = iDocStatusBack[27];
    if (iBackTooDark > 49 && quality != nullptr)
        *quality += 1024;
    if (status != nullptr) {
        status[27] = iBackEndorsementCharacters;
        status[31] = iBackTooDark;
    }
    return 0;
}

int SecondPass(const scan::ItemEnding& end) {
    Trace(1, "%s", end.secondPassTrace);
    JoinImageWorkers(4);
    KELDSetParam(191, 1);
    KELDSetParam(193, 200);
    const int read = ReadItem();
    KELDSetParam(193, 100);
    if (read < 0) {
        OsprelError(read, nullptr);
        return read;
    }
    char second[kCodeLineSize], scratch[kCodeLineSize] = {};
    char* line = end.codeLine != nullptr ? end.codeLine : scratch;
    CopyLine(second, szBRMMICR);
    const int font = KELDGetParam(2);
    if (iUpsideDownImage == 0 && font != 0 && end.overrideState == 0)
        VerifyMicr(szBRMMICR, szOCRMICR, szOCRConfidence, second, -1);
    if (end.overrideState == 0 && iUpsideDownImage == 0) {
        const int chosen = BRMResolveTwoPassMICR(szMICRFinal, second, line);
        if (chosen == 1 || chosen == 2) {
            const int minimum = KELDGetParam(152);
            if (font != 0 && iDocStatus[9] < minimum) {
                iDocStatus[9] = VerifyMICRQuality(line, szOCRMICR, szOCRConfidence);
                if (iDocStatus[9] >= minimum) {
                    if (end.quality != nullptr)
                        *end.quality -= 256;
                    if (end.status != nullptr)
                        end.status[9] = iDocStatus[9];
                }
            }
            TestMicrUpdate(szMICRFinal, gDeviceLine);
            Trace(2, "%s %s %s", szMICRFinal, second, line);
        }
    }
    return 0;
}

void EndorsementReport() {
    const int characters = iBackEndorsementCharacters;
    if (characters < 8)
        ++iMissingEndorsements;
    else
        iMissingEndorsements = 0;
}

int EndorsementQuality() { return iBackEndorsementCharacters < 10 ? iBackEndorsementCharacters * 10 : 99; }

} // namespace

void BRMScanTwoPassReset() {
    if (iTwoMICRMode != 0)
        KELDSetParam(191, 1);
}

int BRMScanFail(int result) {
    JoinImageWorkers(0);
    OsprelError(result, nullptr);
    BRMScanTwoPassReset();
    return result;
}

int BRMScanFinishItem(const scan::ItemEnding& end) {
    if (iDoubleFeedNoStop != 0) {
        OsprelError(kScanDoubleFeed, end.codeLine);
        BRMScanTwoPassReset();
        JoinImageWorkers(4);
        const int taken = TakeOverWorkerResults(end.quality, end.status);
        return taken < 0 ? taken : kScanDoubleFeed;
    }
    Trace(1, "BRMScan MICR %s, IQA %d, Contrast %d", TraceText(end.codeLine),
          end.quality != nullptr ? *end.quality : 0, end.contrast != nullptr ? *end.contrast : 0);
    if (iTwoMICRMode != 0) {
        const int second = SecondPass(end);
        if (second < 0)
            return second;
    }
    if (TypeIn({500, 600, 651}) && end.quality != nullptr) {
        const int code = KELDGetParam(6);
        const int difference = __atomic_load_n(&iDocHeightDifference, __ATOMIC_RELAXED);
        if ((code == 1 && difference > 31) || (code == 4 && difference > 47))
            *end.quality += 200;
    }
    JoinImageWorkers(end.joinTag);
    const int taken = TakeOverWorkerResults(end.quality, end.status);
    if (taken < 0)
        return taken;
    EndorsementReport();
    OsprelDocument(end.status != nullptr ? end.status : iDocStatus, end.quality != nullptr ? *end.quality : 0,
                   end.contrast != nullptr ? *end.contrast : 0, szOCRMICR, szOCRConfidence, szBRMMICR,
                   end.codeLine != nullptr ? end.codeLine : szMICRFinal, EndorsementQuality(), iSpecialFeature);
    if (end.special != nullptr)
        OsprelSpecialDocument(end.special->threshold, end.special->minimum, end.special->contrast,
                              end.special->options);
    return 0;
}

int BRMScanPreScan(char* codeLine, int* quality, int* contrast, int* status) {
    (void)contrast, (void)status;
    scan::ItemHooks hooks;
    hooks.failItem = BRMScanFail;
    hooks.endItem = BRMScanFinishItem;
    hooks.mergeBWBuffers = [](KELDMemImage* target, KELDMemImage* source, int l, int t, int r, int b) {
        return BRMScanMergeBWBuffers(target, source, l, t, r, b);
    };
    hooks.mergeWhiteZone = [](KELDMemImage* grey, KELDMemImage* bitonal, int l, int t, int r, int b, int contrast,
                              int options) {
        return BRMScanMergeWhiteZone(grey, bitonal, l, t, r, b, contrast, options);
    };
    scan::SetItemHooks(hooks);
    ClearWorkerFlags();
    const int colour = KELDGetParam(119);
    iColorImage = colour == 1 || colour == 2 ? 1 : 0;
    iOverRideOCROnlyMICR = iDoubleFeedNoStop = iSimpleOverride = iSpecialFeature = 0;
    iUpsideDownImage = iTwoMICRMode = iNoCMC7MICR = 0;
    std::memset(iDocStatus, 0, sizeof iDocStatus);
    szOCRMICR[0] = szOCRConfidence[0] = szSavedOCRMICR[0] = szSavedOCRConfidence[0] = '\0';
    iScanOptions = KELDGetParam(156);
    if (codeLine != nullptr)
        codeLine[0] = '\0';
    szMICRFinal[0] = '\0';
    KELDSetParam(228, 0);
    iBackEndorsementCharacters = iBackTooDark = 0;
    iUltravioletOfLastItem = 0;
    // Without a scanner the store answers its refusal for every setting: no item without settings.
    if (iScanOptions < 0)
        return iScanOptions;

    if (KELDGetParam(31) > 0 && (iScanOptions & (scanopt::kLowInk241 | scanopt::kLowInk553)) != 0) {
        if (iMissingEndorsements > 4)
            iLowInkEvent = 1;
        iScanOptions |= scanopt::kRearEndorsementCheck;
    } else {
        iMissingEndorsements = 0;
    }
    Trace(2, "Printer %d, iScanOptions %x, iMissingEndorsements %d, iLowInkEvent %d", KELDGetParam(31),
          iScanOptions, iMissingEndorsements, iLowInkEvent);
    if (KELDGetParam(160) == 0 && iLowInkEvent > 0) {
        iLowInkEvent = iMissingEndorsements = 0;
        const int code = LowInkCode();
        OsprelError(code, nullptr);
        return code;
    }
    iDespeckle = (iScanOptions & scanopt::kDespeckle) != 0 ? 1 : 0;
    iSmallerTiffs = (iScanOptions & scanopt::kSmallerTiffs) != 0 ? 512 : 0;
    if (iSmallerTiffs != 0)
        iSpecialFeature |= 4;
    iForceDensity31 = (iScanOptions & scanopt::kForceDensity) != 0 ? 1024 : 0;
    iIQATest = KELDGetParam(146);
    iStartContrast = KELDGetParam(147);
    if (iStartContrast < 200 || iStartContrast > 1000)
        iStartContrast = 450;
    iEndContrast = KELDGetParam(148);
    if (iEndContrast < 200 || iEndContrast > 1000)
        iEndContrast = 1000;
    iIncContrast = KELDGetParam(149);
    if (iIncContrast < 50)
        iIncContrast = 150;
    iMICRVerify = 3;
    if ((iScanOptions & scanopt::kGreyAsBmp) != 0 && KELDGetParam(45) == 0)
        KELDSetParam(45, 1);
    if (quality != nullptr)
        *quality = -1;
    if (!EnsureScanBuffers())
        return kErrorAllocatingMemory;
    if ((iScanOptions & scanopt::kTwoPass) != 0 && ScannerType() == 30 && KELDGetParam(191) < 2 && iColorImage == 0) {
        iSpecialFeature |= 8;
        iTwoMICRMode = 1;
        KELDSetParam(191, 2);
        KELDSetParam(193, 100);
        KELDSetParam(194, 0);
    }
    return 0;
}

int BRMScan(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLine, int* quality,
            int* contrast, int* status) {
    int result = BRMScanPreScan(codeLine, quality, contrast, status);
    if (result < 0)
        return result;
    Trace(1, "BRMScan(%s) Opt %d, MICRVerify %d\n", NoName(frontBitonal) ? "NO FRONT TIFF IMAGE" : frontBitonal,
          int(iScanOptions), iMICRVerify);
    result = ReadItem();
    if (result < 0) {
        if (result == kScanFeederEmpty && iLowInkEvent > 0) {
            iLowInkEvent = iMissingEndorsements = 0;
            const int code = LowInkCode();
            OsprelError(code, nullptr);
            return code;
        }
        const int jamEject = KELDGetParam(232);
        const bool detection = KELDGetParam(7) == 1;
        if (TypeIn({240, 230, 215, 440}) && ((result == kScanJam && (jamEject & 1) != 0) ||
                                             (result == kScanDoubleFeed && detection && (jamEject & 2) != 0))) {
            Trace(1, "KELDEjectDocument");
            funcEjectDocument(0, 1);
        }
        const bool stops = ScannerType() == 7200 ? KELDGetParam(223) == 1 : detection;
        if (result != kScanDoubleFeed || stops) {
            OsprelError(result, nullptr);
            BRMScanTwoPassReset();
            return result;
        }
        iDoubleFeedNoStop = 1;
        if (ScannerType() == 7200)
            BRMAdjustBatchCounter(5, 0);
    } else {
        iDoubleFeedNoStop = 0;
    }
    if (KELDGetParam(119) == 5) {
        if (pcBRMScanFrontUV == nullptr) {
            pcBRMScanFrontUV = static_cast<KELDMemImage*>(std::malloc(kUltravioletBufferSize));
            if (pcBRMScanFrontUV == nullptr)
                return kErrorAllocatingMemory;
            *pcBRMScanFrontUV = KELDMemImage{};
            scan::BRMScanState().frontUVCapacity = kUltravioletBufferSize;
        }
        int64_t size = 0;
        gScanRecordCapacity = kUltravioletBufferSize;
        result = funcLQ200GetImageUV(nullptr, pcBRMScanFrontUV, &size, 4);
        gScanRecordCapacity = 0;
        if (result < 0) {
            Trace(1, "BRMScan UV error %d", result);
            return result;
        }
        iUltravioletOfLastItem = 1;
    }
    return BRMScanProcess(frontBitonal, rearBitonal, frontGrey, rearGrey, codeLine, quality, contrast, status);
}

namespace {

int ProcessItem(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLine, int* quality,
                int* contrast, int* status) {
    CopyLine(gDeviceLine, szBRMMICR);
    char* deviceLine = gDeviceLine;
    scan::OpticalPreRead();
    const int overrideState = scan::OpticalOverride();

    const int rejected = scan::SpecialRejectCode(szBRMMICR);
    if (rejected != 0) {
        OsprelError(rejected, nullptr);
        BRMScanTwoPassReset();
        return rejected;
    }

    scan::OrientationChecks();
    scan::Cmc7Read(overrideState);

    const int code = KELDGetParam(6);
    if ((iScanOptions & scanopt::kScale300To100) != 0 && code == 5) {
        funcImage300To100(pcBRMScanFront, pcBRMScanFront);
        funcImage300To100(pcBRMScanBack, pcBRMScanBack);
    }
    if ((iScanOptions & scanopt::kScale300To240) != 0 && code == 4) {
        funcImage300To240(pcBRMScanFront, pcBRMScanFront);
        funcImage300To240(pcBRMScanBack, pcBRMScanBack);
    }
    if ((iScanOptions & scanopt::kScale300To200) != 0 && code == 4) {
        funcImage300To200(pcBRMScanFront, pcBRMScanFront);
        funcImage300To200(pcBRMScanBack, pcBRMScanBack);
    }
    const int greyFormat = (iScanOptions & scanopt::kGreyAsBmp) != 0 ? 3 : 4;
    const int started = StartImageWorkers(frontGrey, rearGrey, rearBitonal, greyFormat);
    if (started < 0)
        return BRMScanFail(started);

    scan::FrontResult front;
    if (NoName(frontBitonal)) {
        CopyLine(szMICRFinal, szBRMMICR);
    } else {
        const KELDMemImage* rear = pcBRMScanBack;
        if (rear->resolution == 0 || rear->width * 10 / rear->resolution < KELDGetParam(192))
            front.geometryPenalty = 256;
        if (iColorImage == 0) {
            const int index = BRMScanExpectFind(szBRMMICR);
            if (index >= 0)
                return scan::SpecialDocumentProcessing(index, overrideState, front.geometryPenalty, frontBitonal,
                                                       szBRMMICR, codeLine, deviceLine, quality, contrast, status);
        }
        const int made = scan::BRMScanFrontBitonal(frontBitonal, front.geometryPenalty, overrideState, &front);
        if (made < 0)
            return BRMScanFail(made);
    }
    if (iDoubleFeedNoStop != 0)
        front.geometryPenalty += 256;

    if (!NoName(frontBitonal)) {
        const int dirtySize = KELDGetParam(212);
        if ((iDocStatus[11] > 0 && dirtySize > 0 && iDocStatus[11] >= int64_t(dirtySize) * 1000) ||
            (dirtySize > 0 && iDocStatus[1] > KELDGetParam(151)) || iSimpleOverride != 0) {
            iSpecialFeature |= 0x20;
            int32_t scratch[kStatusEntries] = {};
            IQAStatus(frontBitonal, 1, 1, frontBitonal, 0x800, 2000, 0, 250, szBRMMICR, szOCRMICR, szOCRConfidence,
                      0, 0, 0, 0, scratch);
            iDocStatus[11] = LocalGetFileSize(frontBitonal);
        }
    }
    const int second = scan::SecondOpticalRead(overrideState);
    if (second < 0)
        return BRMScanFail(second);

    Trace(2, "Setting Final Image Quality");
    int itemQuality = front.passPenalty + front.geometryPenalty;
    Trace(2, "Setting Final MICR");
    CopyLine(codeLine, szMICRFinal);
    TestMicrUpdate(szMICRFinal, deviceLine);
    Trace(2, "Setting Final Contrast");
    if (contrast != nullptr)
        *contrast = front.contrast;
    if (iUpsideDownImage != 0) {
        KELDSetParam(228, 1);
        CopyLine(codeLine, szOCRMICR);
        itemQuality += 256;
    }
    itemQuality += iNoCMC7MICR;
    if (quality != nullptr)
        *quality = itemQuality;
    if (status != nullptr) {
        Trace(2, "Setting DocStatus");
        iDocStatus[30] = iUpsideDownImage;
        std::memcpy(status, iDocStatus, sizeof iDocStatus);
    }
    CopyLine(szSavedOCRMICR, szOCRMICR);
    CopyLine(szSavedOCRConfidence, szOCRConfidence);

    scan::ItemEnding end;
    end.overrideState = overrideState;
    end.magnetic = szBRMMICR;
    end.codeLine = codeLine;
    end.quality = quality;
    end.contrast = contrast;
    end.status = status;
    if (iDoubleFeedNoStop == 0 && iColorImage == 0 && !NoName(frontBitonal) && codeLine != nullptr) {
        const int index = BRMScanExpectFind(codeLine);
        if (index >= 0)
            return scan::SpecialDocumentProcessing(index, overrideState, front.geometryPenalty, frontBitonal,
                                                   szBRMMICR, codeLine, deviceLine, quality, contrast, status);
    }
    return BRMScanFinishItem(end);
}

} // namespace

int BRMScanProcess(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLine,
                   int* quality, int* contrast, int* status) {
    try {
        return ProcessItem(frontBitonal, rearBitonal, frontGrey, rearGrey, codeLine, quality, contrast, status);
    } catch (...) {
        // Whatever ends the item, no worker outlives it.
        JoinImageWorkers(0);
        throw;
    }
}

int BRMScanGetOCRMicr(char* codeLine, char* confidence) {
    CopyLine(codeLine, szSavedOCRMICR);
    CopyLine(confidence, szSavedOCRConfidence);
    return int(std::strlen(szSavedOCRMICR));
}

} // namespace brm
