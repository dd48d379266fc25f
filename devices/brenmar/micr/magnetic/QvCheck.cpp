// The raw MICR check: one item's waveform brought to the common form, read by the QV decoder in
// the font asked for, and laid out as a code line; both readings kept for the QV rules.
#include "QvDecoder.h"

#include "ImageFiles.h"
#include "KeldState.h"
#include "MagneticDecoder.h"
#include "MicrLock.h"
#include "OwnerOnlyFile.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "Trace.h"
#include "Verify.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>

extern "C" {

MicrCharRecord stChar[400];
MicrCharRecord stTransChar[100];
char szMICRData[100];
char szConfData[100];
char sz2MICR[100];
char sz2Conf[100];
char sz2MICRData[100];
char sz2ConfData[100];
int32_t iMICROffsetData[100];
const char bCharacter[19] = "0123456789:;<=9676";
int32_t iFirstTime = 1;
int32_t iSource = 3;
int32_t iPermSource = 3;
}

namespace brm::micr::qv {

namespace {

constexpr size_t kCorrectionBytes = 131072;
constexpr int kLineLimit = 80;

int iFileCount = 0;
int chosenForType = 0;

struct Settings {
    int font;
    int resolution;
    bool log;
    bool dumps;
    bool colour;
    bool decimate;
    int type;
    char serialSixth;
};

void ChooseKinds(const Settings& s) {
    switch (s.type) {
    case 30:
        iSource = 8, iPermSource = 8;
        break;
    case 200:
        iSource = 2, iPermSource = 2;
        break;
    case 205:
        iSource = 2, iPermSource = 4;
        break;
    case 215:
    case 250:
        iSource = 3, iPermSource = 3;
        break;
    case 220:
        iSource = 3, iPermSource = s.serialSixth == '2' ? 5 : 3;
        break;
    case 230:
        iSource = 3, iPermSource = 6;
        break;
    case 240:
        iSource = 3, iPermSource = 9;
        break;
    case 440:
        iSource = 3, iPermSource = 7;
        break;
    case 7200:
        iSource = 11, iPermSource = 11;
        break;
    default:
        // Kept at its value at load; a model chosen for before does not leave its kind behind.
        iSource = 3, iPermSource = 3;
        break;
    }
    iFirstTime = 0;
    chosenForType = s.type;
}

void ClearResults(char* codeLine, char* confidence) {
    codeLine[0] = codeLine[1] = 0;
    confidence[0] = confidence[1] = 0;
    szMICRData[0] = szMICRData[1] = 0;
    szConfData[0] = szConfData[1] = 0;
    std::memset(sz2MICRData, 0, sizeof sz2MICRData);
    std::memset(sz2ConfData, 0, sizeof sz2ConfData);
    std::memset(sz2MICR, 0, sizeof sz2MICR);
    std::memset(sz2Conf, 0, sizeof sz2Conf);
    std::memset(iMICROffsetData, 0, sizeof iMICROffsetData);
    std::memset(stChar, 0, sizeof stChar);
}

// The next dump name ("micr1nnn.raw" below 10000 dumps) and, when dumps are on, the dump itself.
void Dump(const Settings& s, const uint8_t* bytes, long length) {
    char name[32];
    std::snprintf(name, sizeof name, "micr%04d.raw", iFileCount++);
    name[4] = '1';
    if (!s.dumps)
        return;
    const int fd = brm::CreateOwnerOnlyFile(name, brm::OwnerOnlyMode::Truncate);
    if (fd < 0)
        return;
    long done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, size_t(length - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    // A dump cut part-way would pass for a shorter waveform.
    if (done < length)
        ::unlink(name);
}

int RecordCount() {
    int n = 0;
    while (n < 100 && stChar[n].iCOffset != 0)
        ++n;
    return n;
}

} // namespace

void BuildLine(char* codeLine, char* confidence) {
    const int n = RecordCount();
    auto offset = [](int k) { return k >= 0 && k < 400 ? stChar[k].iCOffset : 0; };
    const bool confidentFirst = stChar[0].iConfidence >= 7 || sz2ConfData[0] >= '7';
    int j = 0;
    auto append = [&](int i) {
        codeLine[j] = szMICRData[j] = stChar[i].cC;
        confidence[j] = szConfData[j] = char('0' + stChar[i].iConfidence);
        iMICROffsetData[j] = stChar[i].iCOffset;
        sz2MICR[j] = sz2MICRData[i];
        sz2Conf[j] = sz2ConfData[i];
        ++j;
    };
    auto space = [&](int i) {
        codeLine[j] = szMICRData[j] = sz2MICR[j] = ' ';
        confidence[j] = szConfData[j] = sz2Conf[j] = '9';
        iMICROffsetData[j] = offset(i - 1) + 200;
        ++j;
    };
    for (int i = n - 1; i >= 0;) {
        if (j == 0 && i > 0 && offset(i) - offset(i - 1) > 500) {
            --i;
            continue;
        }
        if (i == 0 && n > 1 && offset(1) - offset(0) > 500 && !confidentFirst) {
            --i;
            continue;
        }
        if (i > 0 && j > 0 && j < kLineLimit) {
            append(i);
            if (offset(i) - offset(i - 1) > 350) {
                if (i > 1 || confidentFirst) {
                    space(i);
                } else {
                    i -= 2;
                    continue;
                }
            }
        } else if (j < kLineLimit) {
            append(i);
        }
        --i;
    }
    codeLine[j] = confidence[j] = szMICRData[j] = szConfData[j] = sz2MICR[j] = sz2Conf[j] = 0;
}

namespace {

void TraceReadings(bool on, long length, const char* codeLine, const char* confidence) {
    LogTo(brm::LogFile4, on, "iCodes = %ld", length);
    LogTo(brm::LogFile4, on, "\nszMICR = %s\n", codeLine);
    LogTo(brm::LogFile4, on, "szConf = %s\n", confidence);
    LogTo(brm::LogFile4, on, "\nszMICR = %s\n", szMICRData);
    LogTo(brm::LogFile4, on, "szConf = %s\n", szConfData);
    LogTo(brm::LogFile4, on, "\nsz2MICR = %s\n", sz2MICR);
    LogTo(brm::LogFile4, on, "sz2Conf = %s\n", sz2Conf);
}

// The second E-13B reading: the classifier confirms a sure character, or picks the best of all 14.
void SecondReading(int i, const Wave& wave, Pending& pending) {
    MicrCharRecord& r = stChar[i];
    const Prepared prepared = Prepare(r, wave, 127);
    int score = 0;
    if (r.iConfidence == 9) {
        score = Score(r, prepared, wave, 127, &pending);
        if (score < 60)
            r.iConfidence = 7;
    }
    if (r.iConfidence < 9 || score < 90) {
        int best = 0, second = 0;
        char bestCharacter = bCharacter[0];
        for (int c = 0; c < 14; ++c) {
            r.cC = bCharacter[c];
            r.bC = uint8_t(c);
            const int value = Score(r, prepared, wave, 127, &pending);
            if (value > best) {
                second = best;
                best = value;
                bestCharacter = bCharacter[c];
            } else if (value > second) {
                second = value;
            }
        }
        score = best;
        r.cC = bestCharacter;
        if (best < 50) {
            r.cC = '@';
            score = 0;
        } else if (best - second < 16) {
            score /= 2;
        }
    }
    sz2MICRData[i] = r.cC;
    sz2ConfData[i] = score >= 100 ? '9' : char('0' + score / 10);
}

} // namespace

void MergeReadings(char* codeLine) {
    const size_t length = strnlen(szMICRData, 99);
    for (size_t d = 0; d < length; ++d) {
        const char c1 = szConfData[d], c2 = sz2Conf[d];
        if (c1 <= c2 && c2 >= '4')
            codeLine[d] = sz2MICR[d];
        else if (c1 > c2 && c1 >= '5')
            codeLine[d] = szMICRData[d];
        else
            codeLine[d] = '@';
    }
    codeLine[length] = 0;
    if (length > 11 && codeLine[0] != ':' && codeLine[10] == ':' &&
        (codeLine[0] == '4' || (szConfData[0] <= '7' && sz2Conf[0] <= '7')))
        codeLine[0] = ':';
}

namespace {

struct Correction {
    int mode; // 0 none, 1 low bytes only, 2 insert after every `every` words, 3 drop every third
    int every;
};

Correction CorrectionOf(const Settings& s) {
    if (iPermSource == 8)
        return {1, 0};
    if (iPermSource == 2 || iPermSource == 4)
        return {2, 4};
    if (iSource == 3 && iPermSource != 6 && iPermSource != 7 && iPermSource != 9 && s.colour)
        return {2, 3};
    if (iSource == 3 && (iPermSource == 6 || iPermSource == 7) && s.decimate)
        return {3, 0};
    return {0, 0};
}

// Inserts (five for four, four for three) or drops (two for three) samples, within the capacity;
// returns the bytes written.
long CorrectDensity(Correction c, const uint16_t* in, long words, uint16_t* out, long capacity) {
    const int mode = c.mode, every = c.every;
    long k = 0;
    int q = 1;
    for (long i = 0; i < words && k < capacity; ++i, ++q) {
        if (mode == 1) {
            out[k++] = uint16_t(in[i] & 0xff);
            continue;
        }
        if (mode == 3) {
            if (q == 3)
                q = 0;
            else
                out[k++] = in[i];
            continue;
        }
        out[k++] = in[i];
        if (q == every) {
            const int next = i + 1 < words ? in[i + 1] & 0xff : in[i] & 0xff;
            if (k < capacity)
                out[k++] = uint16_t(((in[i] & 0xff) + next) / 2);
            q = 0;
        }
    }
    return k * 2;
}

struct Density {
    int samplesPerMetre;
    int direction;
    int scaleBy; // the byte count is scaled by 50000 / this; 0 keeps it
};

Density DensityOf(const Settings& s) {
    switch (iPermSource) {
    case 8:
        return s.colour ? Density{54000, 0, 54000} : Density{55800, 0, 55800};
    case 7:
        return {50000, 2, 0};
    case 9:
        return {56065, 0, s.colour ? 56065 : 0};
    case 11:
        return brm::imagefiles::ResolutionOfIndex(s.resolution) == 200 ? Density{62500, 0, 62500}
                                                                       : Density{84520, 0, 84520};
    default:
        return {50000, 0, 0};
    }
}

int Check(uint16_t* samples, uint32_t byteCount, char* codeLine, char* confidence, const Settings& s,
          Pending& pending) {
    const bool on = s.log;
    LogTo(brm::LogFile4, on, "AT START");
    ClearResults(codeLine, confidence);
    if (iFirstTime || chosenForType != s.type)
        ChooseKinds(s);
    if (!samples)
        return 0;
    long length = long(byteCount);
    std::unique_ptr<uint8_t[]> work;
    uint16_t* wave = samples;
    if (iPermSource == 11) {
        work.reset(new (std::nothrow) uint8_t[size_t(length) * 4 + 4]());
        if (!work)
            return 0;
        std::memcpy(work.get(), samples, size_t(length));
        wave = reinterpret_cast<uint16_t*>(work.get());
    }
    const int maximum = iSource == 8 ? 65535 : iSource == 11 ? 255 : 4132;
    const Density density = DensityOf(s);
    BRMMICRDEC_SamplesDef(iSource, 2, 0, maximum, density.samplesPerMetre, density.direction);
    const unsigned requested = unsigned(length / 2);
    const int converted = BRMMICRDEC_Decode(wave, requested, 0, 0, 0);
    BRMMICRDEC_SamplesDefEnd(0, 0, 0, 0, 0, 0);
    // A series longer than the front end converts ends where its converted words end.
    if (requested > kMaxDecodeCount)
        length = long(std::max(converted, 0)) * 2;
    if (density.scaleBy)
        length = long(int64_t(length) * 50000 / density.scaleBy);

    std::unique_ptr<uint8_t[]> corrected;
    if (const Correction c = CorrectionOf(s); c.mode != 0) {
        corrected.reset(new (std::nothrow) uint8_t[kCorrectionBytes]());
        if (!corrected)
            return 0;
        const long written = CorrectDensity(c, wave, length / 2, reinterpret_cast<uint16_t*>(corrected.get()),
                                            long(kCorrectionBytes / 2));
        // Low bytes taken as they are keep the byte count (an odd last byte reads the buffer's 0).
        length = c.mode == 1 ? std::min(length, long(kCorrectionBytes)) : written;
        wave = reinterpret_cast<uint16_t*>(corrected.get());
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(wave);

    if (s.font == 0 || s.font == 2) {
        if (iPermSource == 9)
            for (long b = 1; b < length; b += 2)
                if (bytes[b] != 0) {
                    if (uiDelayLQ200.load() != 0)
                        pending.Add(true, "Reducing iCoded from %ld to %ld\n", length, b);
                    length = b;
                    break;
                }
        Dump(s, bytes, length);
        ClearResults(codeLine, confidence);
        Wave w{bytes, length / 2};
        const int transitions = FindTransitions(w, length);
        const int peaks = FindPeaks(w, length);
        MergeCmc7(transitions, peaks);
        for (int i = 0; i < 100 && stChar[i].iCOffset != 0; ++i) {
            codeLine[i] = sz2MICRData[i] = stChar[i].cC;
            confidence[i] = sz2ConfData[i] = char('0' + stChar[i].iConfidence);
        }
        BuildLine(codeLine, confidence);
        TraceReadings(on, length, codeLine, confidence);
    }
    if (s.font == 1 || (s.font == 2 && std::strlen(codeLine) < 8)) {
        Dump(s, bytes, length);
        ClearResults(codeLine, confidence);
        Wave w{bytes, length / 2};
        SegmentE13B(w, length, &pending);
        for (int i = 0; i < 100 && stChar[i].iCOffset != 0; ++i) {
            MicrCharRecord& r = stChar[i];
            const char before = r.cC;
            DoubleCheck(r, w, 127);
            if (before != 0 && before != r.cC && r.iConfidence > 5)
                r.iConfidence = 5;
            const char first = r.cC;
            const int firstConfidence = r.iConfidence;
            SecondReading(i, w, pending);
            r.cC = first;
            r.iConfidence = firstConfidence;
            r.bC = uint8_t(first - '0');
        }
        BuildLine(codeLine, confidence);
        TraceReadings(on, length, codeLine, confidence);
        MergeReadings(codeLine);
    }
    LogTo(brm::LogFile4, on, "iCodes = %ld", length);
    LogTo(brm::LogFile4, on, "\nTRY2: PEAKS  szMICR  = %s\n", codeLine);
    LogTo(brm::LogFile4, on, "TRY2: PEAKS  szConf  = %s\n", confidence);
    LogTo(brm::LogFile4, on, "\nTRY2: SIGNAL sz2MICR = %s\n", sz2MICR);
    LogTo(brm::LogFile4, on, "TRY2: SIGNAL sz2Conf = %s\n", sz2Conf);
    for (int k = 0; on && k < 399 && stChar[k].iCW != 0; ++k) {
        const MicrCharRecord& r = stChar[k];
        LogTo(brm::LogFile4, on, "cC = %c, bC = %2d, iCW = %4d, iCOffset = %5d, Dist = %5d",
              r.cC ? r.cC : ' ', r.bC, r.iCW, r.iCOffset, stChar[k + 1].iCOffset - r.iCOffset);
        for (int l = 0; l < 8 && r.iPeak[l] != 0; ++l)
            LogTo(brm::LogFile4, on, "iPeak = %5d, iHeight = %5d, iWidth = %5d", r.iPeak[l], r.iHeight[l],
                  r.iWidth[l]);
    }
    return int(std::strlen(codeLine));
}

} // namespace

void Pending::Add(bool direct, const char* format, ...) {
    char text[400];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    try {
        lines.emplace_back(direct, text);
    } catch (...) {
        // A trace line that cannot be kept is dropped.
    }
}

void Pending::Flush() {
    for (const auto& [direct, text] : lines) {
        if (direct)
            brm::ReplaceOutputDebugString(text.c_str());
        else
            brm::HexPrintTicks(text.c_str());
    }
    lines.clear();
}

void ForgetSourceKinds() {
    iFirstTime = 1;
    iSource = 3;
    iPermSource = 3;
    chosenForType = 0;
    iFileCount = 0;
}

} // namespace brm::micr::qv

using namespace brm::micr;

extern "C" {

int MicrCheck(uint16_t* samples, uint32_t byteCount, char* codeLine, char* confidence) {
    qv::Settings s{};
    const int front = brm::KELDGetParam(119), rear = brm::KELDGetParam(126);
    s.colour = front == 1 || front == 2 || rear == 1 || rear == 2;
    s.decimate = front == 2 || rear == 2;
    s.font = brm::KELDGetParam(2);
    s.resolution = brm::KELDGetParam(6);
    const int debug = brm::KELDGetParam(117);
    s.log = (debug & 4) != 0;
    s.dumps = (debug & 8) != 0;
    s.type = brm::iRealScannerType;
    {
        bool query;
        {
            MicrEntry guard;
            query = s.type == 220 && (iFirstTime || qv::chosenForType != s.type);
            ClearHeldQvResults();
        }
        // A device query: made outside the lock, and a failed one reads as no serial text.
        if (query) {
            char serial[64] = {};
            int documents = 0, time = 0;
            brm::LQ200GetScannerSerialNumber(serial, &documents, &time);
            s.serialSixth = serial[5];
        }
    }
    char lineScratch[100], confidenceScratch[100];
    char* line = codeLine ? codeLine : lineScratch;
    char* digits = confidence ? confidence : confidenceScratch;
    qv::Pending pending;
    int result;
    {
        MicrEntry guard;
        try {
            result = qv::Check(samples, byteCount, line, digits, s, pending);
        } catch (...) {
            line[0] = digits[0] = 0;
            result = 0;
        }
        brm::iFileCounter.fetch_add(1);
    }
    pending.Flush();
    return result;
}

int MICRDEC_Data(char* codeLine, char* confidence, int32_t* offsets, char* codeLine2, char* confidence2) {
    MicrEntry guard;
    if (codeLine)
        std::memcpy(codeLine, szMICRData, sizeof szMICRData);
    if (confidence)
        std::memcpy(confidence, szConfData, sizeof szConfData);
    if (offsets)
        std::memcpy(offsets, iMICROffsetData, sizeof iMICROffsetData);
    if (codeLine2)
        std::memcpy(codeLine2, sz2MICR, sizeof sz2MICR);
    if (confidence2)
        std::memcpy(confidence2, sz2Conf, sizeof sz2Conf);
    return int(strnlen(szMICRData, sizeof szMICRData));
}

} // extern "C"
