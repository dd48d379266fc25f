#include "Batch.h"

#include "BatchPrinting.h"
#include "BlackBox.h"
#include "BoundedText.h"
#include "Callbacks.h"
#include "Clock.h"
#include "DriverBinding.h"
#include "Entry.h"
#include "Identification.h"
#include "OneCallScan.h"
#include "ParamStore.h"
#include "ResultCodes.h"
#include "ScanText.h"
#include "SpecialProcessing.h"
#include "TiffExports.h"
#include "Trace.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace brm {

int iCurrentState = 0;
int iScanning = 0;
int iScanFile = 0;
char szEndorse[81] = "";
int iEndorseEnable = 0;
int iEndorseOffset = 0;
int iDoubleFeed = 2;
int iSpecial = 1;
char szFilePath[256] = "./";
char szFrontTiff[256] = "f%07d.tif";
char szBackTiff[256] = "b%07d.tif";
char szFrontJpeg[256] = "f%07d.jpg";
char szBackJpeg[256] = "b%07d.jpg";
char szMICRFile[256] = "m%07d.txt";
char szPreFilename[65] = "";
int iScanIndex = 1;
int iScanIndexInc = 1;
int iMICRFileFormat = 0;
int iSortElements = 0;
SortEntry* pstSort = nullptr;
char szTempFT[256] = "";
char szTempBT[256] = "";
char szTempFJ[256] = "";
char szTempBJ[256] = "";
char szTempMICR[256] = "";

namespace {

constexpr int kNoBuffer = -624;
constexpr int kNotInitialised = -300;
constexpr int kDoubleFeed = -217;

enum Keyword {
    kScanFile,
    kEndorsement,
    kEndorsementEnabled,
    kSortReset,
    kSortPattern,
    kSortEnable,
    kSpecialDocuments,
    kSpecialReset,
    kDoubleFeedLevel,
    kMicrFont,
    kResolution,
    kJpegResolution,
    kThresholdFront,
    kThresholdBack,
    kStartContrast,
    kEndContrast,
    kIncContrast,
    kDespeckle,
    kGroup4Filter,
    kUpsideDown,
    kTwoPass,
    kMinimumWidth,
    kFilePath,
    kFrontTiff,
    kBackTiff,
    kFrontJpeg,
    kBackJpeg,
    kEndorseOffset,
    kMicrFile,
    kIndex,
    kIncrement,
    kXmlFileFormat,
    kPreFilename,
    kKeywords
};

const char* const kKeywordText[kKeywords] = {
    "SCANFILE",
    "ENDORSEMENT",
    "ENDORSEMENTENABLED",
    "SORTRESET",
    "SORTPATTERN",
    "SORTENABLE",
    "SPECIALDOCUMENTS",
    "SPECIALRESET",
    "DOUBLEFEED",
    "MICRFONT",
    "RESOLUTION",
    "JPEGRESOLUTION",
    "SIMPLETHRESHOLDFRONT",
    "SIMPLETHRESHOLDBACK",
    "BRMSCANSTARTCONTRAST",
    "BRMSCANENDCONTRAST",
    "BRMSCANINCCONTRAST",
    "DESPECKLEEANBLE",
    "GROUP4FILTERENABLE",
    "UPSIDEDOWNENABLE",
    "TWOPASSMICREANBLE",
    "MINIMUMWIDTH",
    "FILEPATH",
    "FRONTTIFF",
    "BACKTIFF",
    "FRONTJPEG",
    "BACKJPEG",
    "ENDORSEOFFSET",
    "MICRFILE",
    "INDEX",
    "INCREMENT",
    "XMLFILEFORMAT",
    "PREFILENAME",
};

// The table's order, with a keyword that begins another tried after the longer one.
constexpr Keyword kTrialOrder[kKeywords] = {
    kScanFile,         kEndorsementEnabled, kEndorsement,     kSortReset,     kSortPattern, kSortEnable,
    kSpecialDocuments, kSpecialReset,       kDoubleFeedLevel, kMicrFont,      kResolution,  kJpegResolution,
    kThresholdFront,   kThresholdBack,      kStartContrast,   kEndContrast,   kIncContrast, kDespeckle,
    kGroup4Filter,     kUpsideDown,         kTwoPass,         kMinimumWidth,  kFilePath,    kFrontTiff,
    kBackTiff,         kFrontJpeg,          kBackJpeg,        kEndorseOffset, kMicrFile,    kIndex,
    kIncrement,        kXmlFileFormat,      kPreFilename,
};

bool Starts(const std::string& text, size_t at, const char* word) {
    return text.compare(at, std::strlen(word), word) == 0;
}

bool LineCharacter(char c) { return static_cast<unsigned char>(c) >= 32; }
bool Delimits(char c) { return static_cast<unsigned char>(c) < 32; }

// Decimal digits, saturated at INT_MAX.
int Digits(const std::string& text, size_t& at) {
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + (text[at] - '0') > INT_MAX ? INT_MAX : value * 10 + (text[at] - '0');
    return int(value);
}

// A number, or one of the words NO, YES, ON, OFF; -1 when neither.
int ReadValue(const std::string& upper, size_t at) {
    if (at < upper.size() && upper[at] >= '0' && upper[at] <= '9')
        return Digits(upper, at);
    if (Starts(upper, at, "NO"))
        return 0;
    if (Starts(upper, at, "YES") || Starts(upper, at, "ON"))
        return 1;
    if (Starts(upper, at, "OFF"))
        return 0;
    return -1;
}

// The rest of the line from `at`, at most `limit` characters.
std::string LineValue(const std::string& text, size_t at, size_t limit) {
    size_t end = at;
    while (end < text.size() && LineCharacter(text[end]))
        ++end;
    return text.substr(at, std::min(end - at, limit));
}

// Up to a delimiter (a control character or one of `stops`), keeping at most `limit` characters.
std::string Field(const std::string& text, size_t& at, size_t limit, const char* stops) {
    std::string field;
    for (; at < text.size() && !Delimits(text[at]) && std::strchr(stops, text[at]) == nullptr; ++at)
        if (field.size() < limit)
            field += text[at];
    return field;
}

void SetOptionBit(unsigned bit, bool on) {
    const unsigned options = unsigned(KELDGetParam(156));
    KELDSetParam(156, int(on ? options | bit : options & ~bit));
}

// The resolution that parameters 6 and 156 give now.
int CurrentResolution() {
    if (KELDGetParam(6) == 4)
        return (unsigned(KELDGetParam(156)) & 0x200u) != 0 ? 240 : 300;
    return 200;
}

void Ranged(int number, int value, int low, int high, int fallback, int& result) {
    if (value < low || value > high) {
        value = fallback;
        result = kErrorBadParameter;
    }
    KELDSetParam(number, value);
}

class KeywordText {
public:
    explicit KeywordText(const char* text) : text_(text != nullptr ? text : ""), upper_(text_) {
        for (char& c : upper_)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
    }

    int Apply() {
        size_t p = 0;
        while (p < upper_.size()) {
            while (p < upper_.size() && static_cast<unsigned char>(upper_[p]) <= 32)
                ++p;
            if (p >= upper_.size())
                break;
            const Keyword* found = nullptr;
            for (const Keyword& keyword : kTrialOrder)
                if (Starts(upper_, p, kKeywordText[keyword])) {
                    found = &keyword;
                    break;
                }
            if (found == nullptr) {
                ++p;
                continue;
            }
            p += std::strlen(kKeywordText[*found]);
            // The separator; a line end is never taken for one, so a keyword without a value does not
            // swallow the next line.
            if (p < upper_.size() && upper_[p] != '\r' && upper_[p] != '\n')
                ++p;
            if (p < upper_.size() && upper_[p] == '=')
                ++p;
            Act(*found, p);
            while (p < upper_.size() && LineCharacter(upper_[p]))
                ++p;
            while (p < upper_.size() && (upper_[p] == '\r' || upper_[p] == '\n'))
                ++p;
        }
        return result_;
    }

private:
    void Fail(int code) { result_ = code; }

    void SetText(char* target, size_t capacity, size_t at) {
        CopyBoundedText(target, LineValue(text_, at, capacity - 1).c_str(), capacity);
    }

    void SortPattern(size_t at) {
        if (pstSort == nullptr) {
            pstSort = new (std::nothrow) SortEntry[kSortEntries];
            if (pstSort == nullptr) {
                Fail(kErrorAllocatingMemory);
                return;
            }
        }
        if (iSortElements >= kSortEntries)
            return;
        SortEntry entry{};
        if (at < upper_.size() && upper_[at] >= '0' && upper_[at] <= '9') {
            entry.pocket = upper_[at++] - '0';
        } else if (at + 2 < upper_.size() && upper_[at] == '[' && upper_[at + 1] >= '0' &&
                   upper_[at + 1] <= '9' && upper_[at + 2] == ']') {
            entry.pocket = upper_[at + 1] - '0';
            at += 3;
        }
        CopyBoundedText(entry.pattern, Field(upper_, at, 31, "+&").c_str(), sizeof entry.pattern);
        if (at < upper_.size() && (upper_[at] == '+' || upper_[at] == '&'))
            ++at;
        CopyBoundedText(entry.secondPart, LineValue(upper_, at, 31).c_str(), sizeof entry.secondPart);
        pstSort[iSortElements++] = entry;
    }

    void SpecialDocument(size_t at) {
        if (iSpecial > 10)
            return;
        std::string routing = Field(upper_, at, 16, ",");
        if (at < upper_.size() && upper_[at] == ',')
            ++at;
        std::string account = Field(upper_, at, 16, ",");
        if (at < upper_.size() && upper_[at] == ',')
            ++at;
        int values[4] = {};
        for (int& value : values) {
            while (at < upper_.size() && upper_[at] == ' ')
                ++at;
            value = Digits(upper_, at);
            if (at < upper_.size() && upper_[at] == ',')
                ++at;
        }
        BRMScanSetSpecialDocument(10, iSpecial, routing.data(), account.data(), values[0], values[1],
                                  values[2], values[3]);
        ++iSpecial;
    }

    void Resolution(int value) {
        if (value != 200 && value != 240 && value != 300) {
            value = 200;
            Fail(kErrorBadParameter);
        }
        if (KELDGetParam(204) == 0)
            value = 200;
        SetOptionBit(0x200, value == 240);
        KELDSetParam(6, value == 200 ? 1 : 4);
        chosenResolution_ = value;
    }

    void JpegResolution(int value) {
        const int limit = chosenResolution_ > 0 ? chosenResolution_ : CurrentResolution();
        const bool listed =
            value == 0 || value == 100 || value == 120 || value == 200 || value == 240 || value == 300;
        if (!listed) {
            value = limit;
            Fail(kErrorBadParameter);
        } else if (value > limit) {
            value = limit;
        }
        KELDSetParam(150, value);
    }

    // Keywords that set a parameter from a range, with the value that replaces one outside it.
    struct RangedSetting {
        Keyword keyword;
        int number, low, high, fallback;
    };
    // Keywords that switch a bit of the one-call scan's options word.
    struct OptionSetting {
        Keyword keyword;
        unsigned bit;
    };
    // Keywords whose value is a text kept by the interface.
    struct TextSetting {
        Keyword keyword;
        char* target;
        size_t capacity;
    };

    bool ActByTable(Keyword keyword, size_t at, int value) {
        static constexpr RangedSetting kRanged[] = {
            {kThresholdFront, 11, 2, 13, 10},     {kThresholdBack, 12, 2, 13, 8},
            {kStartContrast, 147, 200, 900, 450}, {kEndContrast, 148, 200, 900, 750},
            {kIncContrast, 149, 50, 500, 150},
        };
        static constexpr OptionSetting kOptions[] = {
            {kDespeckle, 0x4}, {kGroup4Filter, 0x10}, {kUpsideDown, 0x400}, {kTwoPass, 0x800}};
        const TextSetting texts[] = {
            {kEndorsement, szEndorse, sizeof szEndorse},
            {kFrontTiff, szFrontTiff, sizeof szFrontTiff},
            {kBackTiff, szBackTiff, sizeof szBackTiff},
            {kFrontJpeg, szFrontJpeg, sizeof szFrontJpeg},
            {kBackJpeg, szBackJpeg, sizeof szBackJpeg},
            {kMicrFile, szMICRFile, sizeof szMICRFile},
            {kPreFilename, szPreFilename, sizeof szPreFilename},
        };
        for (const RangedSetting& setting : kRanged)
            if (setting.keyword == keyword) {
                Ranged(setting.number, value, setting.low, setting.high, setting.fallback, result_);
                return true;
            }
        for (const OptionSetting& setting : kOptions)
            if (setting.keyword == keyword) {
                SetOptionBit(setting.bit, value != 0);
                return true;
            }
        for (const TextSetting& setting : texts)
            if (setting.keyword == keyword) {
                SetText(setting.target, setting.capacity, at);
                return true;
            }
        return false;
    }

    void Act(Keyword keyword, size_t at) {
        const int value = ReadValue(upper_, at);
        if (ActByTable(keyword, at, value))
            return;
        switch (keyword) {
        case kScanFile:
        case kEndorsementEnabled:
            if (value == -1)
                Fail(kErrorBadParameter);
            else
                (keyword == kScanFile ? iScanFile : iEndorseEnable) = value;
            break;
        case kSortReset: iSortElements = 0; break;
        case kSortPattern: SortPattern(at); break;
        case kSortEnable:
            if (value == -1)
                Fail(kErrorBadParameter);
            KELDSetParam(32, 0);
            funcSetUpCallBack(int(kCodeLineEvent), nullptr);
            break;
        case kSpecialDocuments: SpecialDocument(at); break;
        case kSpecialReset: iSpecial = 1; break;
        case kDoubleFeedLevel:
            iDoubleFeed = value;
            if (value < 0 || value > 2) {
                iDoubleFeed = 2;
                Fail(kErrorBadParameter);
            }
            KELDSetParam(7, iDoubleFeed);
            break;
        case kMicrFont: {
            const char first = at < upper_.size() ? upper_[at] : '\0';
            KELDSetParam(2, first == 'C' ? 0 : first == 'E' ? 1 : 2);
            break;
        }
        case kResolution: Resolution(value); break;
        case kJpegResolution: JpegResolution(value); break;
        case kMinimumWidth: KELDSetParam(192, value < 40 ? 40 : value > 90 ? 90 : value); break;
        case kFilePath: {
            const std::string text = LineValue(text_, at, 254);
            std::string folder = text.empty() ? std::string("./") : text;
            if (folder.back() != '/')
                folder.push_back('/');
            CopyBoundedText(szFilePath, folder.c_str(), sizeof szFilePath);
            break;
        }
        case kEndorseOffset: iEndorseOffset = value; break;
        case kIndex: iScanIndex = value < 1 ? 1 : value; break;
        case kIncrement: iScanIndexInc = value < 0 ? 1 : value; break;
        case kXmlFileFormat: iMICRFileFormat = value == 1 ? 1 : 0; break;
        default: break;
        }
    }

    std::string text_;
    std::string upper_;
    int result_ = 0;
    int chosenResolution_ = 0;
};

// The image size of the front bitonal output: a page in memory, or the file's length.
int FrontImageSize(const char* name) {
    if (std::strncmp(name, "MD:", 3) == 0) {
        const int size = BRMGetSinglePageSize(name);
        if (size != -1)
            return size;
    }
    struct stat info {};
    if (::stat(name, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return info.st_size > INT_MAX ? INT_MAX : int(info.st_size);
}

// A double feed that the scan processed with every output written (the scan stops at one only when
// double-feed detection ends the item).
bool DoubleFeedProcessed() {
    if (KELDGetParam(167) == 7200)
        return KELDGetParam(223) != 1;
    return KELDGetParam(7) != 1;
}

// Steps shared by the single and the batch scan: the item itself and, in file-name mode, its record.
int ScanItem(char* frontTiff, char* backTiff, char* frontJpeg, char* backJpeg, char* codeLine, int* quality,
             int* status) {
    int contrast = 0;
    if (iScanFile == 0)
        return BRMScan(frontTiff, backTiff, frontJpeg, backJpeg, codeLine, quality, &contrast, status);
    BuildBatchName(szFilePath, szPreFilename, szFrontTiff, iScanIndex, szTempFT, sizeof szTempFT);
    BuildBatchName(szFilePath, szPreFilename, szBackTiff, iScanIndex, szTempBT, sizeof szTempBT);
    BuildBatchName(szFilePath, szPreFilename, szFrontJpeg, iScanIndex, szTempFJ, sizeof szTempFJ);
    BuildBatchName(szFilePath, szPreFilename, szBackJpeg, iScanIndex, szTempBJ, sizeof szTempBJ);
    char line[256] = {};
    int itemQuality = 0;
    int32_t record[32] = {};
    int r = BRMScan(szTempFT, szTempBT, szTempFJ, szTempBJ, line, &itemQuality, &contrast, record);
    if (codeLine != nullptr)
        CopyBoundedText(codeLine, r >= 0 ? line : "", 128);
    const bool recorded = r >= 0 || (r == kDoubleFeed && DoubleFeedProcessed());
    if (recorded && szMICRFile[0] != '\0') {
        const int doubleFeed = r == kDoubleFeed ? 1 : 0;
        char optical[256] = {};
        char confidence[256] = {};
        BRMScanGetOCRMicr(optical, confidence);
        const int size = FrontImageSize(szTempFT);
        BuildBatchName(szFilePath, szPreFilename, szMICRFile, iScanIndex, szTempMICR, sizeof szTempMICR);
        r = BlackBoxInformation(szTempMICR, iMICRFileFormat, line, optical, szTempFT, szTempBT, record, size,
                                doubleFeed, doubleFeed);
    }
    return r;
}

int Formatted(char* buffer, int size, int value) {
    std::snprintf(buffer, size_t(size), "%d", value);
    return 0;
}

int CopyIfShorter(char* buffer, int size, const char* text) {
    if (std::strlen(text) >= size_t(size))
        return -1;
    std::strcpy(buffer, text);
    return 0;
}

} // namespace

void ResetBatchSettings() {
    iCurrentState = iScanning = iScanFile = iEndorseEnable = iEndorseOffset = 0;
    szEndorse[0] = '\0';
    iDoubleFeed = 2;
    iSpecial = 1;
    std::strcpy(szFilePath, "./");
    std::strcpy(szFrontTiff, "f%07d.tif");
    std::strcpy(szBackTiff, "b%07d.tif");
    std::strcpy(szFrontJpeg, "f%07d.jpg");
    std::strcpy(szBackJpeg, "b%07d.jpg");
    std::strcpy(szMICRFile, "m%07d.txt");
    szPreFilename[0] = '\0';
    iScanIndex = iScanIndexInc = 1;
    iMICRFileFormat = 0;
    iSortElements = 0;
    delete[] pstSort;
    pstSort = nullptr;
    for (char* name : {szTempFT, szTempBT, szTempFJ, szTempBJ, szTempMICR})
        name[0] = '\0';
}

int BRM_IncludeDebug(const char* text) {
    HexPrintTicks(TraceText(text));
    return 0;
}

int BRM_InitScan() {
    if (iCurrentState != 0)
        return kNotInitialised;
    KELDSetParam(165, 2);
    KELDSetParamString(135, "NOINI");
    KELDSetParamString(158, "200");
    const int init = KELDInit();
    if (init < 0)
        return init;
    iCurrentState = 1;
    static const int kSettings[][2] = {{31, 0}, {32, 0},  {196, 0}, {160, 1}, {117, 0}, {11, 10},
                                       {12, 8}, {119, 0}, {126, 0}, {45, 1},  {106, 1}, {49, 1},
                                       {7, 2},  {116, 0}, {107, 2}, {2, 1},   {6, 1},   {108, 64}};
    for (const auto& setting : kSettings)
        KELDSetParam(setting[0], setting[1]);
    switch (KELDGetParam(167)) {
    case 30:
    case 215:
    case 500:
    case 600:
    case 200: KELDSetParam(109, 5000); break;
    case 220:
    case 230:
    case 240:
    case 440: KELDSetParam(109, 500); break;
    default: break;
    }
    iEndorseOffset = KELDGetParam(209) != 0 ? 1000 : 100;
    return 1;
}

int BRM_Exit() {
    if (iCurrentState != 1)
        return kNotInitialised;
    const int result = KELDExit();
    iCurrentState = 0;
    return result < 0 ? result : 0;
}

int BRM_SetParameter(const char* text) { return KeywordText(text).Apply(); }

int BRM_GetInfo(int number, char* buffer, int size) {
    if (buffer == nullptr || size < kBatchInfoMinimum)
        return kNoBuffer;
    switch (number) {
    case 1: {
        char serial[256] = {};
        int documents = 0;
        int hours = 0;
        const int result = KELDGetScannerSerialNumber(serial, &documents, &hours);
        const bool cut = std::strlen(serial) > size_t(size - 1);
        CopyBoundedText(buffer, serial, size_t(size));
        return cut ? kNoBuffer : result;
    }
    case 2: return Formatted(buffer, size, KELDGetParam(167));
    case 3: return Formatted(buffer, size, KELDStatus());
    case 4: return Formatted(buffer, size, KELDGetParam(204));
    case 5: return Formatted(buffer, size, KELDGetParam(205));
    case 6: return Formatted(buffer, size, KELDGetParam(207));
    case 7: return Formatted(buffer, size, KELDGetParam(208) + 1);
    case 8: return Formatted(buffer, size, KELDGetParam(209));
    case 9: return Formatted(buffer, size, KELDGetParam(210));
    case 10: return Formatted(buffer, size, KELDGetParam(211));
    case 11: {
        if (iScanning != 0) {
            std::snprintf(buffer, size_t(size), "SCANNING");
            return 0;
        }
        const int state = KELDStatus();
        switch (state) {
        case 1: std::snprintf(buffer, size_t(size), "READY TO SCAN"); break;
        case 0: std::snprintf(buffer, size_t(size), "READY TO FEED"); break;
        case -220: std::snprintf(buffer, size_t(size), "JAM"); break;
        case -219: std::snprintf(buffer, size_t(size), "COVER OPEN"); break;
        default: std::snprintf(buffer, size_t(size), "ERROR %d", state); break;
        }
        return state;
    }
    case 13: return CopyIfShorter(buffer, size, szTempFT);
    case 14: return CopyIfShorter(buffer, size, szTempBT);
    case 15: return CopyIfShorter(buffer, size, szTempFJ);
    case 16: return CopyIfShorter(buffer, size, szTempBJ);
    case 17: return CopyIfShorter(buffer, size, szTempMICR);
    case 18: return CopyIfShorter(buffer, size, szFilePath);
    case 19: return Formatted(buffer, size, iScanIndex);
    case 20: {
        const int resolution = KELDGetParam(150);
        Formatted(buffer, size, resolution);
        return resolution;
    }
    default: return 0;
    }
}

int BRM_Clean() {
    BRMCleanMode(1);
    SleepMs(15000);
    return BRMCleanMode(0);
}

int BRM_Eject(int pocket) {
    Trace(1, "KELDEjectDocument");
    return funcEjectDocument(pocket, 0);
}

int BRM_Scan1(char* frontTiff, char* backTiff, char* frontJpeg, char* backJpeg, char* codeLine, int* quality,
              int* status) {
    iScanning = 0;
    KELDSetParam(160, 0);
    KELDSetParam(7, 0);
    if (iEndorseEnable != 0) {
        KELDSetParam(31, 1);
        char text[256];
        FillEndorsement(szEndorse, iScanIndex, text, sizeof text);
        funcLQ400SetPrint(34, iEndorseOffset, text);
    } else {
        KELDSetParam(31, 0);
    }
    const int r = ScanItem(frontTiff, backTiff, frontJpeg, backJpeg, codeLine, quality, status);
    if (r >= 0)
        iScanIndex += iScanIndexInc;
    return r;
}

int BRM_ScanBatch(char* frontTiff, char* backTiff, char* frontJpeg, char* backJpeg, char* codeLine,
                  int* quality, int* status) {
    if (iScanning == 0) {
        KELDSetParam(160, 1);
        if (KELDGetParam(205) == 0)
            return BRM_Scan1(frontTiff, backTiff, frontJpeg, backJpeg, codeLine, quality, status);
        KELDSetParam(7, iDoubleFeed);
        iScanning = 1;
        if (iEndorseEnable != 0) {
            KELDSetParam(31, 1);
            BRMBatchPrintString(szEndorse, unsigned(iEndorseOffset), 0, iScanIndex, iScanIndexInc);
        } else {
            KELDSetParam(31, 0);
        }
    }
    const int r = ScanItem(frontTiff, backTiff, frontJpeg, backJpeg, codeLine, quality, status);
    if (r < 0)
        iScanning = 0;
    else
        iScanIndex += iScanIndexInc;
    return r;
}

} // namespace brm
