// Special documents in the one-call scan: filling the list, the code-line lookup, and the front
// bitonal image of a matching item.

#include "SpecialProcessing.h"

#include "Convert.h"
#include "E13bReader.h"
#include "FrontBitonal.h"
#include "ImageFiles.h"
#include "Iqa.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "Orientation.h"
#include "ParamStore.h"
#include "Trace.h"
#include "Verify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

using brm::special::SetSpecialDocuments;
using brm::special::SpecialDocuments;

namespace {

constexpr int kMaxCount = 200;

bool Between(int value, int low, int high) {
    return value >= low && value <= high;
}

void Unset(SpecialDocumentEntry& e) {
    e = SpecialDocumentEntry{};
    std::memcpy(e.routing, "==========", 11);
}

} // namespace

BRM_SPECIAL_EXPORT int BRMScanSetSpecialDocumentEx(int count, int index, char* routing, char* account,
                                                   int threshold, int minimum, int contrast, int options,
                                                   int secondThreshold, int secondContrast, int leftEdge,
                                                   int topEdge, int rightEdge, int bottomEdge) {
    try {
        if (brm::TraceOn(1)) {
            char text[256];
            int used =
                std::snprintf(text, sizeof text,
                              "BRMSSDE Count %d, Index %d, T %d, M %d, C %d, O %d, ST %d, SC %d, %d,%d,%d,%d",
                              count, index, threshold, minimum, contrast, options, secondThreshold,
                              secondContrast, leftEdge, topEdge, rightEdge, bottomEdge);
            if (routing != nullptr && used > 0 && size_t(used) < sizeof text)
                std::snprintf(text + used, sizeof text - size_t(used), " Routing (%s)", routing);
            brm::Trace(1, "%s", text);
        }
        if (!Between(count, 1, kMaxCount) || !Between(index, 1, count))
            return -102;
        std::vector<SpecialDocumentEntry> list = SpecialDocuments();
        if (list.size() != size_t(count)) {
            list.assign(size_t(count), SpecialDocumentEntry{});
            for (SpecialDocumentEntry& e : list)
                Unset(e);
        }
        int result = 0;
        SpecialDocumentEntry& e = list[size_t(index - 1)];
        e = SpecialDocumentEntry{};
        if (routing != nullptr && routing[0] != 0 && std::strlen(routing) < 16) {
            std::strcpy(e.routing, routing);
        } else {
            std::memcpy(e.routing, "=========", 10);
            result = -102;
        }
        if (account != nullptr && std::strlen(account) < 16)
            std::strcpy(e.account, account);
        else
            result = -102;
        e.threshold = threshold;
        if (!Between(threshold, 1, 3))
            e.threshold = 1, result = -102;
        e.minimum = minimum;
        if (!Between(minimum, 0, 255))
            e.minimum = 0, result = -102;
        e.options = options;
        e.contrast = contrast;
        if (e.threshold == 1 && !Between(contrast, 200, 1024))
            e.contrast = 600, result = -102;
        else if (e.threshold != 1 && !Between(contrast, 2, 13))
            e.contrast = 10;
        e.secondThreshold =
            (secondThreshold == 1 || secondThreshold == 2 || secondThreshold == 4) ? secondThreshold : 0;
        e.secondContrast = secondContrast;
        if (e.secondThreshold == 1 && !Between(secondContrast, 200, 1024))
            e.secondContrast = 600;
        else if (e.secondThreshold == 2 && !Between(secondContrast, 2, 13))
            e.secondContrast = 10;
        else if (e.secondThreshold == 4 && !Between(secondContrast, 4, 20))
            e.secondThreshold = 0;
        e.leftEdge = leftEdge, e.topEdge = topEdge, e.rightEdge = rightEdge, e.bottomEdge = bottomEdge;
        SetSpecialDocuments(std::move(list));
        return result;
    } catch (const std::bad_alloc &) {
        brm::special::ClearSpecialDocuments();
        brm::Trace(0, "ERROR: BRMScanSetSpecialDocumentEx out of memory");
        return -106;
    } catch (...) {
        brm::Trace(0, "ERROR: BRMScanSetSpecialDocumentEx failed");
        return -1;
    }
}

BRM_SPECIAL_EXPORT int BRMScanSetSpecialDocument(int count, int index, char* routing, char* account,
                                                 int threshold, int minimum, int contrast, int options) {
    return BRMScanSetSpecialDocumentEx(count, index, routing, account, threshold, minimum, contrast, options,
                                       0, 0, 0, 0, 0, 0);
}

namespace brm {
namespace {

bool Fits(char pattern, char c) {
    return pattern == c || (pattern == '?' && c >= '0' && c <= '9');
}

// Whether `pattern` occurs in `line` ("?" standing for any digit).
bool Contains(const char* line, const char* pattern) {
    const size_t n = std::strlen(pattern), length = std::strlen(line);
    if (n == 0)
        return true;
    for (size_t at = 0; at + n <= length; ++at) {
        size_t m = 0;
        while (m < n && Fits(pattern[m], line[at + m]))
            ++m;
        if (m == n)
            return true;
    }
    return false;
}

// Bounded copy of a 16-byte pattern field.
std::string Field(const char (&field)[16]) {
    return std::string(field, strnlen(field, sizeof field));
}

} // namespace

int BRMScanExpectFind(const char* codeLine) {
    const std::vector<SpecialDocumentEntry> list = SpecialDocuments();
    if (codeLine == nullptr)
        return -1;
    if (!list.empty())
        Trace(1, "BRMScanExpectFind [%s]", codeLine);
    if (codeLine[0] == 0)
        return -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (Contains(codeLine, Field(list[i].routing).c_str()) &&
            Contains(codeLine, Field(list[i].account).c_str())) {
            Trace(1, "Index %d [%s]", int(i), codeLine);
            return int(i);
        }
    }
    return -1;
}

} // namespace brm

namespace brm::scan {

namespace {

ItemHooks gHooks;

int Fail(int result) {
    return gHooks.failItem != nullptr ? gHooks.failItem(result) : result;
}

int End(const ItemEnding& ending) {
    if (gHooks.endItem != nullptr)
        return gHooks.endItem(ending);
    return BRMScanState().iDoubleFeedNoStop != 0 ? -217 : 0;
}

size_t SecondImageBytes(const KELDMemImage* front) {
    const int type = KELDGetParam(167);
    size_t bytes = 250000;
    if (type == 30 || type == 240 || type == 7200 || type == 250)
        bytes = 500000;
    else if (type == 500 || type == 600 || type == 651)
        bytes = 3500000;
    return std::max(bytes, BitonalRecordBytes(front));
}

// The histogram level: the darkest level at which the lightest `percent` of the pixels are white.
int HistogramLevel(const KELDMemImage* front, int percent) {
    int64_t bins[256] = {};
    funcGetHistogram(front, 2, bins);
    int64_t total = 0;
    for (int b = 0; b < 16; ++b)
        total += bins[b];
    int k = 15;
    int64_t sum = bins[15];
    while (sum < total * percent / 100 && k > 2) {
        --k;
        sum += bins[k];
    }
    return k;
}

// Makes the front bitonal file of entry `e`; result 0 or negative, `used` the contrast used.
int MakeImage(const SpecialDocumentEntry& e, const char* file, int& used) {
    ScanState& s = BRMScanState();
    const KELDMemImage* front = s.pcBRMScanFront;
    const uint32_t options = 0x53u + uint32_t(s.iSmallerTiffs) + uint32_t(s.iForceDensity31);
    const uint32_t withMinimum = options + (uint32_t(e.minimum) << 24);
    used = e.contrast;
    if (e.threshold == 3) {
        used = 128;
        return funcConvGrayImageArea(front, file, nullptr, s.iSmallerTiffs);
    }
    if (e.threshold != 1 && e.threshold != 2)
        return -552;
    if (e.secondThreshold == 0) {
        if (e.threshold == 1)
            return funcConvGrayImageEdgeDetectBW(front, file, e.contrast, withMinimum);
        if (Between(e.minimum, 51, 99))
            used = HistogramLevel(front, e.minimum);
        return funcConvImageToFile(front, (16 - used) * 16, 1, 1, 1, file);
    }
    KELDMemImage* first = WorkingImageFor(front);
    KELDMemImage* second = static_cast<KELDMemImage *>(std::calloc(1, SecondImageBytes(front)));
    if (first == nullptr || second == nullptr) {
        std::free(second);
        return -106;
    }
    int level = 0;
    int made = e.threshold == 1 ? funcConvGrayImageEdgeDetectBWEx(front, file, e.contrast, withMinimum, first)
                                : funcThresholdImageEx(front, (16 - e.contrast) * 16, first, 0, &level);
    if (made >= 0) {
        if (e.secondThreshold == 4) {
            made = gHooks.mergeWhiteZone == nullptr
                       ? 0
                       : gHooks.mergeWhiteZone(s.pcBRMScanFront, first, e.leftEdge, e.topEdge, e.rightEdge,
                                               e.bottomEdge, e.secondContrast,
                                               (e.options & 0x8000) != 0 ? 1 : 0);
        } else {
            made = e.secondThreshold == 1
                       ? funcConvGrayImageEdgeDetectBWEx(front, file, e.secondContrast, options, second)
                       : funcThresholdImageEx(front, (16 - e.secondContrast) * 16, second, 0, &level);
            if (made >= 0 && gHooks.mergeBWBuffers != nullptr)
                made = gHooks.mergeBWBuffers(first, second, e.leftEdge, e.topEdge, e.rightEdge, e.bottomEdge);
        }
    }
    if (made >= 0)
        made = KELDCompressImage(file, first);
    std::free(second);
    return made < 0 ? made : 0;
}

} // namespace

int SpecialEntryCount() {
    return int(SpecialDocuments().size());
}

bool SpecialEntry(int index, SpecialDocumentEntry* entry) {
    const std::vector<SpecialDocumentEntry> list = SpecialDocuments();
    if (index < 0 || size_t(index) >= list.size())
        return false;
    if (entry != nullptr)
        *entry = list[size_t(index)];
    return true;
}

int SpecialRejectCode(const char* codeLine) {
    SpecialDocumentEntry e{};
    if (!SpecialEntry(BRMScanExpectFind(codeLine), &e))
        return 0;
    int code = 0;
    const int bits[] = {0x400, 0x800, 0x1000, 0x2000, 0x4000};
    for (int i = 0; i < 5; ++i)
        if ((e.options & bits[i]) != 0)
            code = -236 - i;
    return code;
}

void SetItemHooks(const ItemHooks& hooks) {
    gHooks = hooks;
}

int SpecialDocumentProcessing(int index, int overrideState, int geometryPenalty, char* frontBitonal,
                              char* magnetic, char* codeLineOut, char* deviceCodeLine, int* quality,
                              int* contrast, int* status) {
    ScanState& s = BRMScanState();
    SpecialDocumentEntry e{};
    if (!SpecialEntry(index, &e) || frontBitonal == nullptr || magnetic == nullptr ||
        s.pcBRMScanFront == nullptr)
        return Fail(-552);
    if (uiDelayLQ200.load(std::memory_order_relaxed) == 2)
        Trace(2, "T %d M %d C %d O %x, ST %d, SC %d, %d,%d,%d,%d", e.threshold, e.minimum, e.contrast,
              unsigned(e.options), e.secondThreshold, e.secondContrast, e.leftEdge, e.topEdge, e.rightEdge,
              e.bottomEdge);
    if ((e.options & 0x1) != 0)
        s.iSmallerTiffs = 512;
    if ((e.options & 0x4) != 0)
        s.iDespeckle = 1;
    int used = 0;
    const int made = MakeImage(e, frontBitonal, used);
    if (made < 0)
        return Fail(made);

    int P = 32000, G = geometryPenalty;
    const int font = KELDGetParam(2);
    if (font == 0 || font == 2) {
        P = 0;
    } else if (FindE13BMicr(frontBitonal, 1, 0, s.szOCRMICR, s.szOCRConfidence) == 0) {
        P = 0;
        if (overrideState != 0)
            std::snprintf(s.szMICRFinal, sizeof s.szMICRFinal, "%s", magnetic);
        else
            VerifyMicr(magnetic, s.szOCRMICR, s.szOCRConfidence, s.szMICRFinal, s.iMICRVerify);
    } else {
        std::snprintf(s.szMICRFinal, sizeof s.szMICRFinal, "%s", magnetic);
        s.szOCRMICR[0] = 0;
        s.szOCRConfidence[0] = 0;
    }
    const int M = KELDGetParam(151), Q = KELDGetParam(152), K = KELDGetParam(153);
    if (e.secondThreshold == 4 && s.iDespeckle != 0)
        IQAStatus(frontBitonal, 1, s.iDespeckle + 4, frontBitonal, s.iIQATest, M, Q, K, s.szMICRFinal,
                  s.szOCRMICR, s.szOCRConfidence, e.leftEdge, e.topEdge, e.rightEdge, e.bottomEdge,
                  s.iDocStatus);
    else
        IQAStatus(frontBitonal, 1, s.iDespeckle, frontBitonal, s.iIQATest, M, Q, K, s.szMICRFinal,
                  s.szOCRMICR, s.szOCRConfidence, 0, 0, 0, 0, s.iDocStatus);
    const int relax =
        e.options & (kNoSpecklePenalty | kNoCornerPenalty | kNoStreakPenalty | kNoDensityPenalty);
    P += ScorePass(s.iDocStatus, G, ScoreRules{false, true, relax});
    if ((e.options & 0x200) != 0)
        P += 1024;
    // Without a best pass the penalties of the one pass made are reported.
    if (s.iDoubleFeedNoStop != 0)
        G += 256;
    if (quality != nullptr)
        *quality = P + G;
    if (codeLineOut != nullptr)
        std::snprintf(codeLineOut, 256, "%.255s", s.szMICRFinal);
    if (deviceCodeLine != nullptr)
        TestMicrUpdate(s.szMICRFinal, deviceCodeLine);
    if (contrast != nullptr)
        *contrast = used;
    s.iDocStatus[30] = s.iUpsideDownImage;
    if (status != nullptr)
        std::memcpy(status, s.iDocStatus, sizeof s.iDocStatus);
    std::memcpy(s.szSavedOCRMICR, s.szOCRMICR, sizeof s.szOCRMICR);
    std::memcpy(s.szSavedOCRConfidence, s.szOCRConfidence, sizeof s.szOCRConfidence);

    ItemEnding ending;
    ending.joinTag = 1;
    ending.secondPassTrace = "Two MICR Mode--1";
    ending.overrideState = overrideState;
    ending.magnetic = magnetic;
    ending.special = &e;
    ending.codeLine = codeLineOut;
    ending.quality = quality;
    ending.contrast = contrast;
    ending.status = status;
    return End(ending);
}

} // namespace brm::scan
