// The verification frame: dispatch by scanner type, the general and QD650M rules, the status mask,
// the counters and the verification log.
#include "Verify.h"

#include "KeldState.h"
#include "MicrLock.h"
#include "OwnerOnlyFile.h"
#include "ParamStore.h"
#include "Trace.h"
#include "WinServices.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" {
int32_t iVerifiedMask = 0;
int32_t iVerifiedSyncIssue = 0;
int32_t iTotalChecksOCR = 0;
int32_t iTotalChecksUnOCR = 0;
int32_t iTotalChecksVerified = 0;
int32_t iTotal2or5Fixed = 0;
int32_t iTotalOtherFixed = 0;
int32_t iTotalNotFixed = 0;
int32_t iMICRWideSearchTop = 0;
int32_t iMICRWideSearchBottom = 0;
char cSAMagneticMicr[100];
char cSAMagMicrConfidence[100];
int32_t iSAMagMicrOffset[100];
char cSAMagneticMicr2[100];
char cSAMagMicrConfidence2[100];
char szSAVRKMICR[256];
}

namespace brm::micr {

namespace {

constexpr size_t kResultCapacity = 255;
// Set by a refused verification: its status is "not fixed", not "verified".
bool gRefused = false;

void WriteLogLine(const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, "%8ld %s\n", long(brm::win::GetTickCount()), text ? text : "");
    const int fd = brm::CreateOwnerOnlyFile("keldapi.log", brm::OwnerOnlyMode::Append);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line, std::strlen(line));
    (void)written;
    ::close(fd);
}

// A line read past its end gives the terminating zero.
struct Line {
    const char* s;
    int length;
    char operator[](int k) const { return k >= 0 && k < length ? s[k] : 0; }
};

// Equal characters; the end of a line equals nothing.
bool Eq(char a, char b) { return a != 0 && a == b; }
bool Sure(char q) { return q >= '3'; }
bool Unsure(char q) { return q <= '2'; }

struct Result {
    char* r;
    size_t n = 0;
    void Put(char c) {
        if (n < kResultCapacity)
            r[n++] = c;
    }
    void Terminate() { r[n] = 0; }
};

void CopyBounded(char* to, const char* from, size_t capacity) {
    size_t length = strnlen(from, capacity);
    std::memcpy(to, from, length);
    to[length] = 0;
}

void Statistics(bool log, const char* ending) {
    LogTo(WriteLogLine, log, "%5d %5d %5d %5d %5d %5d%s", iTotalChecksOCR, iTotalChecksUnOCR, iTotal2or5Fixed,
          iTotalOtherFixed, iTotalNotFixed, iVerifiedMask, ending);
}

int Status() {
    if (gRefused)
        return 0;
    const int mask = iVerifiedMask;
    if (mask & MICR_VERIFIED_NOT_FIXED)
        return 0;
    if (mask & MICR_VERIFIED_REVIEW)
        return 1;
    if ((mask & (MICR_VERIFIED_LEADING_FIXED | MICR_VERIFIED_OTHER_FIXED | MICR_VERIFIED_2OR5_FIXED)) || mask == 0)
        return 2;
    if (mask & MICR_VERIFIED_OCR_SAME)
        return 3;
    return 0;
}

// Best shift of the optical line against the magnetic one, -3 to +3; its count of equal characters.
int Alignment(const Line& m, int i, const Line& o, int j, int* count) {
    int best = 0, bestCount = -1;
    for (int d = -3; d <= 3; ++d) {
        int c = 0;
        for (int l = 0; l < 8; ++l) {
            int at = j + d + l;
            if (at >= 0 && at < o.length && i + l < m.length && o[at] == m[i + l])
                ++c;
        }
        if (c > bestCount || (d == 0 && c == bestCount)) {
            best = d;
            bestCount = c;
        }
    }
    *count = bestCount;
    return best;
}

void ApplyShift(int& j, int shift) {
    if (shift != 0 && j + shift >= 0)
        j += shift;
}

struct Inputs {
    bool log;
    unsigned traceLevel;
    int lowConfidence; // parameter 157
    int hongKong;      // parameter 142
};

// Both lines equal apart from blanks.
bool SameApartFromBlanks(const Line& m, int i, const Line& o) {
    int j = 0;
    for (;;) {
        char cm = m[i], co = o[j];
        if (!cm && !co)
            return true;
        if (cm == co) {
            ++i;
            ++j;
        } else if (co == ' ') {
            ++j;
        } else if (cm == ' ') {
            ++i;
        } else {
            return false;
        }
    }
}

void OpeningLines(bool log, const char* magnetic, const char* optical, const char* confidence) {
    LogTo(WriteLogLine, log, "Combine MagMICR => %s", magnetic ? magnetic : "");
    LogTo(WriteLogLine, log, "OCR             => %s", optical ? optical : "");
    LogTo(WriteLogLine, log, "OCR Conf        => %s", confidence ? confidence : "");
}

int TooManyRejects(const Inputs& in, const char* magnetic, char* result) {
    iVerifiedMask |= MICR_VERIFIED_NOT_FIXED;
    ++iTotalNotFixed;
    CopyBounded(result, magnetic, kResultCapacity);
    Statistics(in.log, " -- Too Many Mag Errors - MICR VerEvent");
    return 0;
}

int AlignmentFailed(const Inputs& in, const char* magnetic, char* result, int rejects) {
    CopyBounded(result, magnetic, kResultCapacity);
    if (rejects > 0) {
        iVerifiedMask |= MICR_VERIFIED_NOT_FIXED;
        ++iTotalNotFixed;
    }
    Statistics(in.log, " -- ReSync Failed - NO OCR MICR");
    return 0;
}

int Closing(const Inputs& in, Result& r, int rejects, const char* magnetic, const char* optical,
            const char* confidence, DeferredTrace& trace, unsigned traceAbove) {
    r.Terminate();
    if (rejects > 0) {
        iVerifiedMask |= MICR_VERIFIED_NOT_FIXED;
        ++iTotalNotFixed;
    } else if (iVerifiedMask & 0xF) {
        ++iTotalChecksVerified;
    }
    if (in.traceLevel > traceAbove) {
        int status = Status();
        trace.Add(0, "MICR Verify Status %d", status);
        if (status < 3) {
            trace.Add(0, "%s", optical);
            trace.Add(0, "%s", confidence);
            trace.Add(0, "%s", magnetic);
        }
        trace.Add(0, "MICR Results [%s]", r.r);
    }
    LogTo(WriteLogLine, in.log, "%s", r.r);
    Statistics(in.log, (iVerifiedMask & 0x1F) ? " -- MICR VerEvent" : "");
    return 0;
}

void TrimTrailingBlanks(char* o, char* q) {
    size_t n = std::strlen(o);
    while (n > 0 && o[n - 1] == ' ') {
        o[--n] = 0;
        q[n] = 0;
    }
}

int CountRejects(const char* s) { return int(std::count(s, s + std::strlen(s), '@')); }

void OtherFixed() {
    iVerifiedMask |= MICR_VERIFIED_OTHER_FIXED;
    ++iTotalOtherFixed;
}

void Settled() {
    iVerifiedMask |= MICR_VERIFIED_2OR5_FIXED;
    ++iTotal2or5Fixed;
}

struct Walk {
    Line m, o, q;
    int i = 0, j = 0;
    bool N1() const {
        return Eq(o[j + 1], m[i + 1]) || m[i + 1] == '@' || (m[i + 1] == ' ' && Eq(m[i + 2], o[j + 1]));
    }
    bool N2() const { return N1() || (o[j + 1] == ' ' && Eq(m[i + 1], o[j + 2])); }
    bool N3() const { return Eq(o[j + 1], m[i + 1]) && Eq(o[j + 2], m[i + 2]); }
    bool ExtraInMagnetic() const {
        return Eq(o[j], m[i + 1]) && Eq(o[j + 1], m[i + 2]) && Eq(o[j + 2], m[i + 3]);
    }
    void Realign() {
        int count = 0;
        ApplyShift(j, Alignment(m, i, o, j, &count));
    }
    // Leading transit taken from the optical line (true) or from the magnetic one.
    int LeadingTransit(Result& r) {
        if (o[j] == ':' && Eq(o[j + 1], m[i]) && Eq(o[j + 2], m[i + 1]) && Eq(o[j + 3], m[i + 2])) {
            r.Put(':');
            ++j;
            iVerifiedMask |= MICR_VERIFIED_LEADING_FIXED;
            ++iTotalOtherFixed;
            return 1;
        }
        if (m[i] == ':' && Eq(o[j], m[i + 1]) && Eq(o[j + 1], m[i + 2]) && Eq(o[j + 2], m[i + 3])) {
            r.Put(':');
            ++i;
        }
        return 0;
    }
};

bool ListedGeneralPair(char mc, char oc, const Walk& w) {
    struct Pair {
        char magnetic, optical;
        bool n2;
    };
    static const Pair pairs[] = {{'2', '5', true},  {'5', '2', true},  {':', '4', false}, {'4', ':', false},
                                 {'0', '6', false}, {'0', '9', false}, {'6', '5', false}};
    for (const Pair& p : pairs)
        if (p.magnetic == mc && p.optical == oc)
            return p.n2 ? w.N2() : w.N3();
    return false;
}

int General(const Inputs& in, char* magnetic, char* optical, char* confidence, char* result, int limit,
            DeferredTrace& trace) {
    iVerifiedSyncIssue = 0;
    iVerifiedMask = 0;
    gRefused = false;
    OpeningLines(in.log, magnetic, optical, confidence);
    if (!magnetic || !optical || !confidence || !result || std::strlen(optical) != std::strlen(confidence)) {
        gRefused = true;
        return 1;
    }
    int rejects = CountRejects(magnetic);
    if (rejects > limit)
        return TooManyRejects(in, magnetic, result);
    Walk w;
    w.m = {magnetic, int(std::strlen(magnetic))};
    const int start = magnetic[0] == 'E' ? 1 : 0;
    if (rejects == 0 && SameApartFromBlanks(w.m, start, {optical, int(std::strlen(optical))}))
        iVerifiedMask |= MICR_VERIFIED_OCR_SAME;
    TrimTrailingBlanks(optical, confidence);
    w.o = {optical, int(std::strlen(optical))};
    w.q = {confidence, w.o.length};
    Result r{result};
    if (start)
        r.Put('E');
    w.i = start;
    if (w.m[w.i] == '@' && w.m[w.i + 1] == ' ' && (w.m[w.i + 2] == ' ' || w.m[w.i + 2] == ':')) {
        OtherFixed();
        --rejects;
        w.i += 2;
    }
    while (w.m[w.i] == ' ')
        ++w.i;
    while (w.o[w.j] == ' ')
        ++w.j;
    w.LeadingTransit(r);
    int count = 0;
    int shift = Alignment(w.m, w.i, w.o, w.j, &count);
    if (count <= 4)
        return AlignmentFailed(in, magnetic, result, rejects);
    ApplyShift(w.j, shift);

    const Line &m = w.m, &o = w.o, &q = w.q;
    int &i = w.i, &j = w.j;
    while (i < m.length) {
        const char mc = m[i], oc = o[j];
        if (Eq(oc, mc)) {
            r.Put(mc);
            ++i;
            ++j;
        } else if (j >= o.length) {
            bool restRejected = true;
            for (int k = i; k < m.length; ++k)
                restRejected = restRejected && (m[k] == '@' || m[k] == ' ');
            if (i == m.length - 1 && mc == '@' && rejects == 1) {
                OtherFixed();
                --rejects;
                ++i;
            } else if (in.hongKong && restRejected) {
                OtherFixed();
                --rejects;
                i = m.length;
            } else {
                r.Put(mc);
                ++i;
            }
            if (m.length - i > 3)
                iVerifiedMask |= MICR_VERIFIED_TAIL_LEFT;
        } else if (oc == ' ' && mc != ' ') {
            ++j;
        } else if (mc == ' ' && oc != ' ') {
            auto plain = [](char c) { return c && c != ' ' && c != '@'; };
            if (j > 0 && i > 0 && plain(o[j - 1]) && plain(o[j + 1]) && Eq(o[j - 1], m[i - 1]) &&
                Eq(o[j + 1], m[i + 1]) && Eq(o[j + 2], m[i + 2]) && Sure(q[j])) {
                r.Put(oc);
                OtherFixed();
                ++i;
                ++j;
            } else {
                r.Put(' ');
                ++i;
            }
        } else if (mc == '@' && oc != '@') {
            const char digit = q[j];
            if ((digit >= '2' && w.N1()) || (digit >= '2' && in.hongKong == 1) ||
                (digit == '1' && in.hongKong == 1 && w.N1())) {
                OtherFixed();
                --rejects;
                r.Put(oc);
                ++i;
                ++j;
            } else {
                iVerifiedMask |= MICR_VERIFIED_NOT_FIXED;
                r.Put('@');
                ++i;
                if (Eq(o[j + 1], m[i]))
                    ++j;
            }
        } else if (oc == '@' && mc != '@') {
            r.Put(mc);
            ++i;
            ++j;
        } else if (Unsure(q[j])) {
            r.Put(mc);
            ++i;
            bool stays = Eq(o[j], m[i]) && Eq(o[j + 1], m[i + 1]) && Eq(o[j + 2], m[i + 2]);
            bool next = in.hongKong == 1 && Eq(o[j + 1], m[i]) && Eq(o[j + 2], m[i + 1]);
            if (!stays || next)
                ++j;
        } else if (ListedGeneralPair(mc, oc, w) ||
                   (in.hongKong == 1 && j > 0 &&
                    (w.N3() || (Eq(o[j - 1], m[i - 1]) && (Eq(o[j + 1], m[i + 1]) || Eq(o[j + 2], m[i + 2])))))) {
            r.Put(oc);
            ++i;
            ++j;
            Settled();
        } else if (w.N3() && (i == 0 || oc != m[i - 1])) {
            iVerifiedMask |= MICR_VERIFIED_REVIEW;
            r.Put(in.lowConfidence ? '@' : mc);
            ++i;
            ++j;
        } else if (w.ExtraInMagnetic()) {
            r.Put(mc);
            ++i;
        } else {
            w.Realign();
            r.Put(m[i]);
            ++i;
            ++j;
        }
    }
    r.Terminate();
    const char last = o[j];
    if (j > 7 && i > 7 && Eq(o[j - 1], m[i - 1]) && Eq(o[j - 2], m[i - 2]) && Eq(o[j - 3], m[i - 3]) &&
        j == o.length - 1 && last != ' ' && last != '@' && Sure(q[j])) {
        r.Put(last);
        OtherFixed();
    }
    return Closing(in, r, rejects, magnetic, optical, confidence, trace, 0);
}

bool ListedQdPair(char mc, char oc) {
    return (mc == '5' && oc == '2') || (mc == '2' && oc == '5') || (mc == ':' && oc == '4') || (mc == '4' && oc == ':');
}

int Qd650m(const Inputs& in, char* magnetic, char* optical, char* confidence, char* result, DeferredTrace& trace) {
    iVerifiedSyncIssue = 0;
    iVerifiedMask = 0;
    gRefused = false;
    OpeningLines(in.log, magnetic, optical, confidence);
    if (!magnetic || !optical || !confidence || !result) {
        gRefused = true;
        return 1;
    }
    int rejects = CountRejects(magnetic);
    if (rejects > 3)
        return TooManyRejects(in, magnetic, result);
    Walk w;
    w.m = {magnetic, int(std::strlen(magnetic))};
    if (rejects == 0 && SameApartFromBlanks(w.m, 0, {optical, int(std::strlen(optical))}))
        iVerifiedMask |= MICR_VERIFIED_OCR_SAME;
    // Confidence texts may be shorter than the optical line here; they are read as far as they go.
    const int qLength = int(std::strlen(confidence));
    for (size_t n = std::strlen(optical); n > 0;) {
        const char qLast = int(n - 1) < qLength ? confidence[n - 1] : 0;
        if (optical[n - 1] == ' ' || (n >= 2 && Unsure(qLast) && optical[n - 2] == ' ')) {
            optical[--n] = 0;
            if (int(n) < qLength)
                confidence[n] = 0;
        } else {
            break;
        }
    }
    w.o = {optical, int(std::strlen(optical))};
    w.q = {confidence, std::min(w.o.length, int(std::strlen(confidence)))};
    const Line &m = w.m, &o = w.o, &q = w.q;
    int &i = w.i, &j = w.j;
    while (m[i] == ' ')
        ++i;
    while (o[j] == ' ' || (o[j] && Unsure(q[j]) && o[j + 1] == ' '))
        ++j;
    Result r{result};
    if (w.LeadingTransit(r))
        LogTo(WriteLogLine, in.log, "$$Fixing Leading :");
    int count = 0;
    int shift = Alignment(m, i, o, j, &count);
    if (count <= 4)
        return AlignmentFailed(in, magnetic, result, rejects);
    ApplyShift(j, shift);
    int disputes = 0;
    while (i < m.length) {
        const char mc = m[i], oc = o[j], digit = q[j];
        if (Eq(oc, mc)) {
            r.Put(mc);
            ++i;
            ++j;
            if (mc == '@')
                ++disputes;
        } else if (j >= o.length) {
            r.Put(mc);
            ++i;
        } else if (oc == ' ' && mc != ' ') {
            ++j;
        } else if (mc == ' ' && oc != ' ') {
            if (Sure(digit) && w.N3() && disputes == 0) {
                LogTo(WriteLogLine, in.log, "$$Possible Dropout : (%c)", oc);
                r.Put(oc);
                ++i;
                ++j;
            } else {
                if (w.N3())
                    ++j;
                r.Put(' ');
                ++i;
                ++disputes;
            }
        } else if (mc == '@' && oc != '@' && digit >= '2') {
            LogTo(WriteLogLine, in.log, "$$Fixing MICR %c OCR %c at %d", mc, oc, i);
            r.Put(oc);
            ++i;
            ++j;
            OtherFixed();
            --rejects;
        } else if ((mc == '@' && digit < '2') || (Sure(digit) && oc != '@')) {
            if (disputes == 0 && Sure(digit) && ListedQdPair(mc, oc)) {
                LogTo(WriteLogLine, in.log, "$$Common Sub OCR Mag %c OCR %c at %d", mc, oc, i);
                r.Put(oc);
                ++i;
                ++j;
                Settled();
                ++disputes;
            } else if (w.N3() && (i == 0 || oc != m[i - 1])) {
                if (digit >= '2')
                    iVerifiedMask |= MICR_VERIFIED_REVIEW;
                r.Put('@');
                ++i;
                ++j;
            } else if (w.ExtraInMagnetic()) {
                r.Put(mc);
                ++i;
            } else {
                w.Realign();
                r.Put(m[i]);
                ++i;
                ++j;
            }
        } else {
            LogTo(WriteLogLine, in.log, "$$Low Qual OCR Mag %c OCR %c at %d", mc, oc, i);
            r.Put(mc);
            ++i;
            if (!(Eq(o[j], m[i]) && Eq(o[j + 1], m[i + 1])))
                ++j;
        }
    }
    return Closing(in, r, rejects, magnetic, optical, confidence, trace, 0);
}

Inputs ReadInputs() {
    Inputs in;
    in.log = (brm::KELDGetParam(117) & kVerifyLogBit) != 0;
    in.traceLevel = uiDelayLQ200.load(std::memory_order_relaxed);
    in.lowConfidence = brm::KELDGetParam(157);
    in.hongKong = brm::KELDGetParam(142);
    return in;
}

} // namespace

void DeferredTrace::Add(unsigned level, const char* format, ...) {
    if (!TraceOn(level))
        return;
    char text[400];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    HoldTrace(text);
}

void SetRefused() {
    iVerifiedSyncIssue = 0;
    iVerifiedMask = 0;
    gRefused = true;
}

void ClearRefused() { gRefused = false; }

void ClearHeldQvResults() {
    MicrEntry guard;
    cSAMagneticMicr[0] = cSAMagMicrConfidence[0] = 0;
    cSAMagneticMicr2[0] = cSAMagMicrConfidence2[0] = 0;
    szSAVRKMICR[0] = 0;
}

bool HeldQvResultsPresent() {
    MicrEntry guard;
    return cSAMagneticMicr[0] != 0 || cSAMagneticMicr2[0] != 0;
}

} // namespace brm::micr

using namespace brm::micr;

extern "C" {

int VerifyMicr(char* magnetic, char* optical, char* confidence, char* result, int limit) {
    const int type = brm::KELDGetParam(167);
    // The QV rules work on the held QV results of this item; without them the general rules run.
    if (type != 651 && limit >= 0 &&
        (type == 30 || (type >= 215 && type <= 245) || type == 440 || type == 7200) && HeldQvResultsPresent())
        return VerifyMicrQV(magnetic, optical, confidence, result, limit);
    const Inputs in = ReadInputs();
    DeferredTrace trace;
    int answer;
    {
        MicrEntry entry;
        if (type == 651)
            answer = Qd650m(in, magnetic, optical, confidence, result, trace);
        else
            answer = General(in, magnetic, optical, confidence, result,
                             limit < -5 || limit > 5 ? 5 : std::abs(limit), trace);
    }
    return answer;
}

int VerifyMicrQD650M(char* magnetic, char* optical, char* confidence, char* result, int) {
    const Inputs in = ReadInputs();
    DeferredTrace trace;
    int answer;
    {
        MicrEntry entry;
        answer = Qd650m(in, magnetic, optical, confidence, result, trace);
    }
    return answer;
}

int LastCheckMicrStatus(void) {
    MicrEntry guard;
    return Status();
}

int MicrStatus(int32_t* ocr, int32_t* unocr, int32_t* verified, int32_t* fixed2or5, int32_t* otherFixed,
               int32_t* notFixed, int32_t* mask) {
    MicrEntry guard;
    const int32_t values[] = {iTotalChecksOCR,  iTotalChecksUnOCR, iTotalChecksVerified, iTotal2or5Fixed,
                              iTotalOtherFixed, iTotalNotFixed,    iVerifiedMask};
    int32_t* targets[] = {ocr, unocr, verified, fixed2or5, otherFixed, notFixed, mask};
    for (size_t k = 0; k < 7; ++k)
        if (targets[k])
            *targets[k] = values[k];
    return 0;
}

int MicrSetArea(int top, int bottom) {
    MicrEntry guard;
    iMICRWideSearchTop = top;
    iMICRWideSearchBottom = bottom;
    return 0;
}

int VerifyMicrData(const char* optical, const char* confidence, const char* qv1, const char* qvConfidence1,
                   const char* qv2, const char* qvConfidence2, const char* vrk) {
    // The run writes the verification log, and the log stays on afterwards.
    brm::KELDSetParam(117, kVerifyLogBit);
    char magnetic[128];
    char result[256] = {};
    char opticalCopy[256], confidenceCopy[256];
    {
        MicrEntry guard;
        CopyBounded(cSAMagneticMicr, qv1 ? qv1 : "", 99);
        CopyBounded(cSAMagMicrConfidence, qvConfidence1 ? qvConfidence1 : "", 99);
        CopyBounded(cSAMagneticMicr2, qv2 ? qv2 : "", 99);
        CopyBounded(cSAMagMicrConfidence2, qvConfidence2 ? qvConfidence2 : "", 99);
        CopyBounded(szSAVRKMICR, vrk ? vrk : "", 255);
        CopyBounded(magnetic, qv1 ? qv1 : "", 127);
        // The rules trim the optical texts in place; the caller's stay as they were.
        CopyBounded(opticalCopy, optical ? optical : "", 255);
        CopyBounded(confidenceCopy, confidence ? confidence : "", 255);
    }
    const int answer = VerifyMicrQV(magnetic, optical ? opticalCopy : nullptr,
                                    confidence ? confidenceCopy : nullptr, result, 5);
    return answer;
}

void LogFile(const char* text) {
    WriteLogLine(text);
}

} // extern "C"
