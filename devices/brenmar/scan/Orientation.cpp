// Optical code line and orientation of the one-call scan.

#include "Orientation.h"

#include "Cmc7Reader.h"
#include "Convert.h"
#include "E13bReader.h"
#include "FrontBitonal.h"
#include "ImageFiles.h"
#include "KeldState.h"
#include "NoScan.h"
#include "ParamStore.h"
#include "SpecialProcessing.h"
#include "Trace.h"
#include "Verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace brm::scan {
namespace {

constexpr uint32_t kEdgeOptions = 0x53;
constexpr int kOverrideOption = 0x100;
constexpr int kOverrideRetryOption = 0x20;

bool Blank(char c) {
    return c == ' ';
}

// Good characters and rejects of a magnetic line ("@" rejects).
struct Counts {
    int good = 0;
    int rejects = 0;
};
Counts CountMagnetic(const char* line) {
    Counts n;
    for (; *line != 0; ++line)
        if (*line == '@')
            ++n.rejects;
        else if (!Blank(*line))
            ++n.good;
    return n;
}

char ConfidenceAt(const char* confidence, size_t i, size_t length) {
    return i < length ? confidence[i] : '0';
}

// An optical line: "@" or a confidence below "2" rejects (weighing `weakWeight`), a confidence of
// exactly "2" adds `twoWeight` rejects, anything else non-blank is good.
Counts CountOptical(const char* line, const char* confidence, int weakWeight, int twoWeight) {
    Counts n;
    const size_t length = std::strlen(confidence);
    for (size_t i = 0; line[i] != 0; ++i) {
        if (Blank(line[i]))
            continue;
        const char c = ConfidenceAt(confidence, i, length);
        if (line[i] == '@' || c < '2')
            n.rejects += weakWeight;
        else if (c == '2' && twoWeight > 0)
            n.rejects += twoWeight;
        else
            ++n.good;
    }
    return n;
}

void Empty(char* text) {
    text[0] = 0;
}

void CopyLine(char* target, const char* source) {
    std::snprintf(target, 256, "%.255s", source);
}

// Whether entry `index` of `list` holds all of `bits`.
bool EntryHas(const std::vector<SpecialDocumentEntry>& list, int index, int bits) {
    return index >= 0 && size_t(index) < list.size() && (list[size_t(index)].options & bits) == bits;
}

bool AnyEntryHas(const std::vector<SpecialDocumentEntry>& list, int bits) {
    for (const SpecialDocumentEntry& e : list)
        if ((e.options & bits) == bits)
            return true;
    return false;
}

// Reads E-13B from the working image into the item's optical line; true when a line was found.
bool ReadWorking(ScanState& s) {
    return FindE13BMicrMem(s.pcBRMScanFrontBW, s.szOCRMICR, s.szOCRConfidence) == 0;
}

// Thresholds `source` at `level` into the working image.
bool ThresholdInto(ScanState& s, const KELDMemImage* source, int level) {
    return WorkingImageFor(source) != nullptr && funcThresholdImage(source, level, s.pcBRMScanFrontBW) >= 0;
}

bool EdgeInto(ScanState& s, const KELDMemImage* source) {
    return WorkingImageFor(source) != nullptr &&
           funcConvGrayImageEdgeDetectBWEx(source, "", 600, kEdgeOptions, s.pcBRMScanFrontBW) >= 0;
}

void Override(ScanState& s, const char* trace) {
    s.iSpecialFeature |= 0x10;
    iVerifiedMask = 0;
    CopyLine(s.szBRMMICR, s.szOCRMICR);
    Trace(1, "%s", trace);
}

// Marks the weak characters of the optical line as rejects; true when the read is clean with more
// than nine good characters. `stop` is set when the read is clean but too short.
bool CleanRead(ScanState& s, bool& stop) {
    const size_t length = std::strlen(s.szOCRConfidence);
    for (size_t i = 0; s.szOCRMICR[i] != 0; ++i)
        if (!Blank(s.szOCRMICR[i]) && ConfidenceAt(s.szOCRConfidence, i, length) < '2')
            s.szOCRMICR[i] = '@';
    const Counts n = CountOptical(s.szOCRMICR, s.szOCRConfidence, 1, 0);
    if (n.rejects == 0 && n.good <= 9)
        stop = true;
    return n.rejects == 0 && n.good > 9;
}

bool OverrideRetries(ScanState& s) {
    bool stop = false;
    for (int level : {144, 128, 112}) {
        if (ThresholdInto(s, s.pcBRMScanFront, level) && ReadWorking(s)) {
            if (CleanRead(s, stop)) {
                Override(s, "OCR MICR OVERRIDE2");
                return true;
            }
            if (stop)
                return false;
        }
    }
    if (EdgeInto(s, s.pcBRMScanFront) && ReadWorking(s) && CleanRead(s, stop)) {
        Override(s, "OCR MICR OVERRIDE3");
        return true;
    }
    return false;
}

void SwapSides(ScanState& s) {
    std::swap(s.pcBRMScanFront, s.pcBRMScanBack);
    std::swap(s.frontCapacity, s.backCapacity);
}

bool Rejecting(const char* line, const char* confidence) {
    return CountOptical(line, confidence, 1, 0).rejects > 0;
}

bool LevelTwo() {
    return uiDelayLQ200.load(std::memory_order_relaxed) == 2;
}

} // namespace

bool UpsideDownReadAccepted(const char* line, const char* confidence) {
    const Counts n = CountOptical(line, confidence, 2, 1);
    return n.good > 9 && n.rejects < 6;
}

bool ReversedReadAccepted(const char* line, const char* confidence) {
    const Counts n = CountOptical(line, confidence, 1, 0);
    return n.good > 9 && n.rejects < 3;
}

void OpticalPreRead() {
    ScanState& s = BRMScanState();
    if ((s.iScanOptions & 0x8000) == 0 || KELDGetParam(6) != 5 || s.pcBRMScanFront == nullptr)
        return;
    funcImage300To100(s.pcBRMScanFront, s.pcBRMScanFront);
    if (!ThresholdInto(s, s.pcBRMScanFront, 128))
        return;
    FindE13BMicrMem(s.pcBRMScanFrontBW, s.szOCRMICR, s.szOCRConfidence);
    CopyLine(s.szBRMMICR, s.szOCRMICR);
}

int OpticalOverride() {
    ScanState& s = BRMScanState();
    if (s.iColorImage != 0 || KELDGetParam(2) == 0 || s.pcBRMScanFront == nullptr)
        return 0;
    const char* method = funcLQ400GetStringParameter(159);
    const std::vector<SpecialDocumentEntry> list = special::SpecialDocuments();
    if (method == nullptr || std::strncmp(method, "QV", 2) != 0 || !AnyEntryHas(list, kOverrideOption))
        return 0;
    Counts magnetic = CountMagnetic(s.szBRMMICR);
    magnetic.rejects += CountMagnetic(szSAVRKMICR).rejects;
    const int found = BRMScanExpectFind(s.szBRMMICR);
    if (!(magnetic.good < 20 || magnetic.rejects > 0 || std::strlen(szSAVRKMICR) < 20 ||
          EntryHas(list, found, kOverrideOption)))
        return 0;
    if (!ThresholdInto(s, s.pcBRMScanFront, 128))
        return 0;
    ReadWorking(s);
    const Counts optical = CountOptical(s.szOCRMICR, s.szOCRConfidence, 1, 0);
    if (optical.good >= 11 && optical.rejects == 0) {
        if (EntryHas(list, BRMScanExpectFind(s.szOCRMICR), kOverrideOption)) {
            Override(s, "OCR MICR OVERRIDE");
            return 1;
        }
        return 0;
    }
    if (!EntryHas(list, found, kOverrideOption | kOverrideRetryOption))
        return 0;
    s.iSpecialFeature |= 0x10;
    return OverrideRetries(s) ? 1 : 0;
}

void OrientationChecks() {
    ScanState& s = BRMScanState();
    if (KELDGetParam(2) == 0 || s.pcBRMScanFront == nullptr)
        return;
    const Counts magnetic = CountMagnetic(s.szBRMMICR);
    const bool weak = (magnetic.good < 9 || magnetic.rejects > 5) && magnetic.good < 20;
    if (!weak)
        return;
    if ((s.iScanOptions & 0x400) != 0 && EdgeInto(s, s.pcBRMScanFront) &&
        FindE13BMicrMemRotate180(s.pcBRMScanFrontBW, s.szOCRMICR, s.szOCRConfidence) == 0) {
        if (UpsideDownReadAccepted(s.szOCRMICR, s.szOCRConfidence)) {
            s.iSpecialFeature |= 1;
            s.iUpsideDownImage = 1;
            BRMScanRotate180(s.pcBRMScanFront);
            BRMScanRotate180(s.pcBRMScanBack);
        }
    }
    if ((s.iScanOptions & 0x4000) == 0 || s.iUpsideDownImage != 0 || s.pcBRMScanBack == nullptr ||
        !EdgeInto(s, s.pcBRMScanBack))
        return;
    auto accepted = [&](int read) {
        return read == 0 && ReversedReadAccepted(s.szOCRMICR, s.szOCRConfidence);
    };
    if (accepted(FindE13BMicrMem(s.pcBRMScanFrontBW, s.szOCRMICR, s.szOCRConfidence))) {
        s.iUpsideDownImage = 1;
        SwapSides(s);
    } else if (accepted(FindE13BMicrMemRotate180(s.pcBRMScanFrontBW, s.szOCRMICR, s.szOCRConfidence))) {
        s.iSpecialFeature |= 2;
        s.iUpsideDownImage = 1;
        SwapSides(s);
        BRMScanRotate180(s.pcBRMScanFront);
        BRMScanRotate180(s.pcBRMScanBack);
    }
}

int Cmc7Read(int overrideState) {
    ScanState& s = BRMScanState();
    const int font = KELDGetParam(2), type = KELDGetParam(167), resolution = KELDGetParam(6);
    const bool runs = (font == 0 || (font == 2 && iAutoMICRFont == 0 && type != 7200)) &&
                      s.iColorImage == 0 && (resolution == 4 || resolution == 5) && overrideState == 0 &&
                      s.pcBRMScanFront != nullptr;
    if (!runs) {
        if (font == 0 || font == 2)
            CopyLine(s.szMICRFinal, s.szBRMMICR);
        return 0;
    }
    Empty(s.szOCRMICR);
    Empty(s.szOCRConfidence);
    FindCMC7MicrMem(s.pcBRMScanFront, s.szOCRMICR, s.szOCRConfidence);
    if (LevelTwo()) {
        Trace(2, "CMC7 Scanner Type %d", type);
        Trace(2, "%s", s.szOCRMICR);
        Trace(2, "%s", s.szBRMMICR);
    }
    if (type == 600 || type == 651 ||
        (type == 500 && std::strlen(s.szOCRMICR) >= 10 && s.szBRMMICR[0] == 0)) {
        CopyLine(s.szMICRFinal, s.szOCRMICR);
        const size_t length = std::strlen(s.szOCRConfidence);
        for (size_t i = 0; s.szMICRFinal[i] != 0; ++i)
            if (ConfidenceAt(s.szOCRConfidence, i, length) < '2')
                s.szMICRFinal[i] = '@';
    } else if (VerifyMicrCMC7(s.szBRMMICR, s.szOCRMICR, s.szOCRConfidence, s.szMICRFinal, s.iMICRVerify) ==
               0) {
        s.iNoCMC7MICR = 512;
    }
    return 1;
}

int SecondOpticalRead(int overrideState) {
    ScanState& s = BRMScanState();
    if ((s.iScanOptions & 0x20000) == 0 || KELDGetParam(2) != 1 || s.iColorImage != 0 || overrideState != 0 ||
        s.pcBRMScanFront == nullptr)
        return 0;
    if (s.szOCRMICR[0] != 0 && !Rejecting(s.szOCRMICR, s.szOCRConfidence))
        return 0;
    if (WorkingImageFor(s.pcBRMScanFront) == nullptr)
        return -106;
    int used = 0;
    const int made = funcThresholdImageEx(s.pcBRMScanFront, 48, s.pcBRMScanFrontBW, 0, &used);
    if (made < 0)
        return made;
    char line[256] = {}, confidence[256] = {};
    if (FindE13BMicrMem(s.pcBRMScanFrontBW, line, confidence) == 0 &&
        MergeOCRMicr(s.szOCRMICR, s.szOCRConfidence, line, confidence) != 0)
        VerifyMicr(s.szBRMMICR, s.szOCRMICR, s.szOCRConfidence, s.szMICRFinal, s.iMICRVerify);
    return 0;
}

} // namespace brm::scan

namespace {

// One line and its confidence as the merge walks them.
struct Read {
    char* line;
    char* confidence;
    size_t n; // characters that carry a confidence
    int good = 0;
    int bad = 0;
    char At(size_t i) const { return i < n ? line[i] : 0; }
    char ConfAt(size_t i) const { return i < n ? confidence[i] : 0; }
};

Read Prepare(char* line, char* confidence) {
    Read r{line, confidence, std::min(std::strlen(line), std::strlen(confidence))};
    for (size_t i = 0; i < r.n; ++i) {
        if (line[i] == '@')
            confidence[i] = '0';
        if (line[i] == ' ')
            continue;
        if (confidence[i] >= '2')
            ++r.good;
        else
            ++r.bad;
    }
    return r;
}

// Raises A's confidence from B's where A is unsure.
void Improve(Read& a, size_t i, const Read& b, size_t j, int& bits) {
    if (a.confidence[i] < '3' && a.confidence[i] < b.confidence[j]) {
        a.confidence[i] = b.confidence[j];
        if (a.line[i] != ' ')
            bits |= 2;
    }
}

} // namespace

int MergeOCRMicr(char* line, char* confidence, char* line2, char* confidence2) {
    if (line == nullptr || confidence == nullptr || line2 == nullptr || confidence2 == nullptr)
        return 0;
    Read a = Prepare(line, confidence), b = Prepare(line2, confidence2);
    int bits = 0;
    if (a.good >= b.good && a.bad == 0 && a.good >= 11) {
    } else if (b.good >= a.good && b.bad == 0 && b.good >= 11) {
        bits |= 1;
        std::swap(a, b);
    } else {
        size_t i = 0, j = 0;
        int dropped = 0;
        bool failed = false;
        while (i < a.n || j < b.n) {
            const char ca = a.At(i), cb = b.At(j);
            if (ca == cb && ca != '@' && ca != 0) {
                Improve(a, i, b, j, bits);
                i += i < a.n;
                j += j < b.n;
            } else if (ca == ' ') {
                ++i;
            } else if (cb == ' ') {
                ++j;
            } else if (ca == '@') {
                ++i;
                ++dropped;
            } else {
                failed = true;
                break;
            }
        }
        if (!failed && dropped > 0) {
            bits |= 8;
            std::swap(a, b);
        }
    }
    if (a.good + a.bad == b.good + b.bad) {
        size_t i = 0, j = 0;
        bool matched = false;
        while (i < a.n && j < b.n) {
            const char ca = a.line[i], cb = b.line[j], fa = a.confidence[i], fb = b.confidence[j];
            if (ca == cb) {
                Improve(a, i, b, j, bits);
                ++i, ++j;
                matched = true;
            } else if (ca == ' ') {
                ++i;
            } else if (cb == ' ') {
                ++j;
            } else if (fb < '2') {
                ++i, ++j;
                matched = false;
            } else if (fa < '2' && matched &&
                       (a.At(i + 1) == b.At(j + 1) || (a.At(i + 1) == '@' && b.ConfAt(j + 1) > '2'))) {
                a.line[i] = cb, a.confidence[i] = fb, bits |= 4;
                ++i, ++j;
            } else if (fb < fa && fa > '2') {
                ++i, ++j;
            } else if (fa < fb && fb > '2' && matched && a.At(i + 1) == b.At(j + 1)) {
                a.line[i] = cb, a.confidence[i] = fb, bits |= 4;
                ++i, ++j;
            } else {
                break;
            }
        }
    }
    if ((bits & (1 | 8)) != 0) {
        // The working line is the second pair's buffers.
        std::memmove(line, a.line, std::strlen(a.line) + 1);
        std::memmove(confidence, a.confidence, std::strlen(a.confidence) + 1);
    }
    if (bits != 0 && brm::uiDelayLQ200.load(std::memory_order_relaxed) == 2) {
        std::string text = "MICR Update " + std::to_string(bits);
        if (bits & 1)
            text += " SWITCHED";
        if (bits & 2)
            text += " CharImproved";
        if (bits & 4)
            text += " Fixed";
        if (bits & 8)
            text += " DROP @s";
        brm::Trace(2, "%s", text.c_str());
    }
    return bits;
}

int CheckOverRideMICR(char* magnetic, const char* optical, const char* confidence) {
    using namespace brm::scan;
    if (magnetic == nullptr || optical == nullptr || confidence == nullptr)
        return 0;
    const Counts m = CountMagnetic(magnetic), o = CountOptical(optical, confidence, 1, 0);
    if (o.rejects > m.rejects || o.good < m.good || (o.rejects == m.rejects && o.good == m.good))
        return 0;
    const size_t length = std::strlen(confidence);
    size_t i = 0;
    for (; optical[i] != 0 && i < 255; ++i)
        magnetic[i] = (!Blank(optical[i]) && ConfidenceAt(confidence, i, length) < '2') ? '@' : optical[i];
    magnetic[i] = 0;
    return 1;
}

void TestMicrUpdate(const char* final, const char* device) {
    if (final == nullptr || device == nullptr || brm::KELDGetParam(167) != 7200 ||
        brm::KELDGetParam(218) <= 6)
        return;
    size_t i = 0, j = 0;
    while ((final[i] != 0 || device[j] != 0) && i < 256 && j < 256) {
        const char f = final[i], d = device[j];
        if (f == d) {
            ++i, ++j;
        } else if (f == ' ') {
            ++i;
        } else if (d == ' ') {
            ++j;
        } else {
            brm::KELDSetParam(228, 1);
            return;
        }
    }
}
