// The QV rules: the two QV tries combined into one line, tested against the optical line alone, beside
// the VRK line and VRK-corrected; when none agrees, a repair walk along the VRK line or along the
// combined line decides each character.
#include "Verify.h"

#include "MicrLock.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "Trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace brm::micr {

namespace {

constexpr int kResultCapacity = 255;
constexpr int kCombinedCapacity = 100;
constexpr int kMapSize = 128;

bool In(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }
bool Eq(char a, char b) { return a != 0 && a == b; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// A text read through its length: positions outside it read 0.
struct Text {
    const char* s = "";
    int n = 0;
    char operator[](int k) const { return k >= 0 && k < n ? s[k] : 0; }
};

Text Bounded(const char* s, int cap) { return s ? Text{s, int(strnlen(s, size_t(cap)))} : Text{}; }

void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Logf(const char* format, ...) {
    if (!(brm::KELDGetParam(117) & kVerifyLogBit))
        return;
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    LogFile(line);
}

void Statistics(const char* ending) {
    Logf("%5d %5d %5d %5d %5d %5d%s", iTotalChecksOCR, iTotalChecksUnOCR, iTotal2or5Fixed, iTotalOtherFixed,
         iTotalNotFixed, iVerifiedMask, ending);
}

struct Rules {
    // Inputs.
    Text qv1, k1, qv2, k2, opt, conf;
    char* vrkLine = nullptr; // the held VRK line; the lost-sync rule marks it
    Text vrk;
    int lowConfidence = 0;
    bool trace = false;

    // The combined line and its length.
    char comb[kCombinedCapacity + 28] = {};
    int L = 0;
    int combRejects = 0;

    int map[kMapSize];
    bool leading = false, transit = false, amount = false, skip = false;
    bool notFixedCounted = false;

    char out[kResultCapacity + 1] = {};
    int l = 0;

    int vrkRejects = 0, qv1Chars = 0, vrkChars = 0;

    Text Comb() const { return {comb, L}; }
    char C(int k) const { return k >= 0 && k < L ? comb[k] : 0; }
    bool Mapped(int q) const { return q >= 0 && q < kMapSize && map[q] >= 0; }
    char V(int q) const { return Mapped(q) ? vrk[map[q]] : 0; }
    char R(int k) const { return k >= 0 && k < l ? out[k] : 0; }

    void Put(char c) {
        if (l < kResultCapacity)
            out[l++] = c;
    }
    void Terminate() { out[std::min(l, kResultCapacity)] = 0; }
    void SetResult(const char* prefix, const char* text, int cap) {
        l = 0;
        for (const char* p = prefix; *p; ++p)
            Put(*p);
        for (int k = 0; k < cap && text[k]; ++k)
            Put(text[k]);
        Terminate();
    }
    void NotFixed() {
        iVerifiedMask |= MICR_VERIFIED_NOT_FIXED;
        if (!notFixedCounted)
            ++iTotalNotFixed;
        notFixedCounted = true;
    }
    void CountNotFixed() {
        if (!notFixedCounted)
            ++iTotalNotFixed;
        notFixedCounted = true;
    }
    void OtherFixed() {
        iVerifiedMask |= MICR_VERIFIED_OTHER_FIXED;
        ++iTotalOtherFixed;
    }
    void Flipped(const char* text) {
        ++iTotal2or5Fixed;
        iVerifiedMask |= MICR_VERIFIED_2OR5_FIXED;
        Logf("%s", text);
    }
    // A result holding a reject is never reported as verified.
    void Seal() {
        if (std::memchr(out, '@', size_t(l)) != nullptr && !(iVerifiedMask & MICR_VERIFIED_NOT_FIXED))
            NotFixed();
    }
    void LogResult(const char* ending) {
        Seal();
        Logf("%s", out);
        Statistics(ending);
    }

    int Rejects(const char* s) const { return int(std::count(s, s + std::strlen(s), '@')); }
    int Strong() const {
        int n = 0;
        for (int k = 0; k < opt.n; ++k)
            n += opt[k] != ' ' && conf[k] >= '3';
        return n;
    }
    int ResultChars() const {
        int n = 0;
        for (int k = 0; k < l; ++k)
            n += out[k] != ' ';
        return n;
    }

    // Agreement walks of the optical line against a line; variant 1 for phases 1 and 2, 3 and 4 for
    // phases 3 and 3a.
    bool Agrees(Text A, int variant) const {
        int i = 0, j = 0;
        while (i < opt.n || j < A.n) {
            const char o = opt[i], a = A[j];
            if (Eq(o, a) && (variant == 1 || o != '@')) {
                ++i;
                ++j;
            } else if (o == ' ') {
                ++i;
            } else if (a == ' ') {
                ++j;
            } else if (variant != 1 && j == 0 && leading && o == ':') {
                ++i;
            } else if (j < A.n) {
                if (variant == 4 && o == '@')
                    ++i;
                else
                    return false;
            } else if (conf[i] > '2') {
                if (variant == 4 && o == '@')
                    ++i;
                else
                    return false;
            } else {
                ++i;
            }
        }
        return true;
    }

    // The walk that only chooses a log ending.
    bool ClosingCheck() const {
        const Text A{out, int(std::strlen(out))};
        int i = 0, j = 0;
        while (i < opt.n || j < A.n) {
            if (Eq(opt[i], A[j])) {
                ++i;
                ++j;
            } else if (opt[i] == ' ') {
                ++i;
            } else if (A[j] == ' ' && opt[i] == '@') {
                ++i;
            } else if (A[j] == ' ') {
                ++j;
            } else if (i < opt.n && conf[i] <= '1') {
                // Past the optical line every confidence reads 0; the skip stays inside it.
                ++i;
                if (!Eq(opt[i], A[j]) && Eq(opt[i], A[j + 1]))
                    ++j;
            } else if (j < A.n) {
                return false;
            } else if (conf[i] > '2') {
                return false;
            } else {
                ++i;
            }
        }
        return true;
    }

    void ClosingTrace(const char* reference) {
        if (!trace)
            return;
        Seal();
        char line[400];
        const int status = LastCheckMicrStatus();
        std::snprintf(line, sizeof line, "MICR Verify Status %d", status);
        HoldTrace(line);
        if (status < 3) {
            HoldTrace(opt.s);
            HoldTrace(conf.s);
            HoldTrace(reference);
        }
        std::snprintf(line, sizeof line, "MICR Results [%s]", out);
        HoldTrace(line);
    }

    // Shared procedures of the repair walks.
    static bool Misread(Text X) {
        if (X.n < 11 || X[0] == ':' || X[10] != ':')
            return false;
        for (int k : {1, 2, 3, 4, 6, 7, 8, 9})
            if (!Digit(X[k]))
                return false;
        return true;
    }
    static bool Dropped(Text X) {
        for (int k : {0, 1, 2, 3, 5, 6, 7, 8})
            if (!Digit(X[k]))
                return false;
        return (Digit(X[4]) || X[4] == '=') && X[9] == ':';
    }
    void BlankAlign(int& p, int& r, Text M) const {
        while (p < opt.n && r < M.n) {
            if (M[r] == ' ')
                ++r;
            else if (opt[p] == ' ' || (opt[p] == '@' && opt[p + 1] == ' '))
                ++p;
            else
                break;
        }
    }
    bool InOpt(int k) const { return k >= 0 && k < opt.n; }
    int Search(int p, int r, Text M, int from, int to, bool blanks, int* best) const {
        int offset = 0;
        *best = 0;
        for (int d = from; d <= to; ++d) {
            int count = 0, k = 0, s = 0;
            for (int f = 0; f < 8; ++f) {
                if (blanks) {
                    while (InOpt(p + d + f + k) && opt[p + d + f + k] == ' ')
                        ++k;
                    while (r + f + s >= 0 && r + f + s < M.n && M[r + f + s] == ' ')
                        ++s;
                }
                const int a = p + d + f + k, b = r + f + s;
                if (InOpt(a) && b >= 0 && b < M.n && opt[a] == M[b])
                    ++count;
            }
            if (count > *best || (count == *best && d == 0)) {
                *best = count;
                offset = d;
            }
        }
        return offset;
    }
    bool LeftContext(int p, int r, Text M, bool second = true, bool third = true) const {
        return Eq(opt[p - 1], M[r - 1]) || (second && opt[p - 1] == ' ' && Eq(opt[p - 2], M[r - 1])) ||
               (third && M[r - 1] == ' ' && Eq(opt[p - 1], M[r - 2]));
    }
    bool RightContext(int p, int r, Text M) const {
        return Eq(opt[p + 1], M[r + 1]) || (opt[p + 1] == ' ' && Eq(opt[p + 2], M[r + 1])) ||
               (M[r + 1] == ' ' && Eq(opt[p + 1], M[r + 2]));
    }
    bool Flip(int p, int r, Text M) const {
        return Eq(M[r + 1], opt[p + 1]) || M[r + 1] == '@' || (M[r + 1] == ' ' && Eq(M[r + 2], opt[p + 1])) ||
               (opt[p + 1] == ' ' && Eq(M[r + 1], opt[p + 2]));
    }
    void AmountCompletion(int& p) {
        if (!(conf[p] >= '3' && opt[p] == ';' && l > 11 && p > 11 && Eq(opt[p - 1], R(l - 1)) &&
              Eq(opt[p - 2], R(l - 2))))
            return;
        for (int k = l - 8; k < l; ++k)
            if (!Digit(R(k)))
                return;
        if (R(l - 9) != ';' && R(l - 11) != ';')
            return;
        Put(';');
        Terminate();
        ++p;
        OtherFixed();
        Logf("Added Last Semi-colon");
    }

    // The first colon the reading dropped: an optical colon at `p` is passed over and one is put in.
    void PutDroppedColon(int& p) {
        Logf("Adding First Colon - Dropped");
        if (opt[p] == ':')
            ++p;
        if (!(iVerifiedMask & MICR_VERIFIED_OTHER_FIXED))
            OtherFixed();
        Put(':');
    }

    void VrkGuided();
    void QvGuided();
    void Run(int limit);
};

void Rules::Run(int limit) {
    lowConfidence = brm::KELDGetParam(157);
    iVerifiedMask = 0;
    iVerifiedSyncIssue = 0;
    Logf("OCR => %s", opt.s);
    Logf("OCRC=> %s", conf.s);
    Logf("QV1 => %s", qv1.s);
    Logf("Conf=> %s", k1.s);
    Logf("QV2 => %s", qv2.s);
    Logf("Conf=> %s", k2.s);
    Logf("VRK => %s", vrk.s);
    L = qv1.n;
    int rejects = 0;
    for (int i = 0; i < L; ++i) {
        const char c1 = k1[i], c2 = k2[i];
        if (c1 > c2 && c1 >= '6') {
            comb[i] = qv1[i];
        } else if (c2 >= '6') {
            comb[i] = qv2[i];
        } else {
            comb[i] = '@';
            ++rejects;
        }
    }
    comb[L] = 0;
    if (rejects == 0 && Agrees(Comb(), 1)) {
        SetResult("", comb, L);
        LogResult(" -- Phase 1 Same");
        iVerifiedMask |= MICR_VERIFIED_OCR_SAME;
        return;
    }
    for (int k = 0; k < vrk.n; ++k) {
        vrkRejects += vrk[k] == '@';
        vrkChars += vrk[k] != ' ';
    }
    for (int k = 0; k < qv1.n; ++k)
        qv1Chars += qv1[k] != ' ';
    if (vrkRejects == 0 && vrkChars >= qv1Chars - 1 && Agrees(vrk, 1)) {
        SetResult("", vrk.s, vrk.n);
        LogResult(" -- Phase 2 VRK/OCR Match");
        iVerifiedMask |= MICR_VERIFIED_OCR_SAME;
        return;
    }
    if (vrkChars == qv1Chars + 1 && vrk[0] != '@' && Eq(C(0), vrk[1]) && Eq(C(1), vrk[2]) && Eq(C(2), vrk[3]) &&
        Eq(C(3), vrk[4])) {
        Logf("Adding VRK Leading Character");
        leading = true;
        if (vrk[0] == ':')
            transit = true;
    }
    std::fill(map, map + kMapSize, -1);
    for (int q = 0, v = leading ? 1 : 0; v < vrk.n && q < L && q < kMapSize;) {
        if (Eq(C(q), vrk[v])) {
            map[q++] = v++;
        } else if (C(q) == ' ') {
            ++q;
        } else if (vrk[v] == ' ') {
            ++v;
        } else if (vrk[v] == ';' && C(q) == 0) {
            amount = true;
            ++v;
        } else {
            map[q++] = v++;
        }
    }
    if (vrkRejects < 3 && vrkChars == qv1Chars + int(leading) + int(amount)) {
        for (int i = 0; i < L; ++i) {
            const char c1 = k1[i], c2 = k2[i];
            if (c1 > c2 && c1 >= '6')
                comb[i] = qv1[i];
            else if (c2 >= '6')
                comb[i] = qv2[i];
            else
                comb[i] = Mapped(i) && V(i) != '@' ? V(i) : '@';
        }
        for (int i = 0; i < L; ++i) {
            const char v = V(i);
            if (!Mapped(i) || comb[i] == v || v == '@')
                continue;
            if (qv1[i] == v || qv2[i] == v) {
                comb[i] = v;
            } else if (k1[i] < '7' && k2[i] < '7') {
                comb[i] = v;
            } else if (In(comb[i], "25") && In(v, "25")) {
                Logf("Assume QV Correct");
            } else if ((In(comb[i], "4:") && In(v, "4:")) || (In(comb[i], "0569") && In(v, "0569"))) {
                comb[i] = v;
                Logf("Assume VRK Correct");
            } else {
                Logf("Not Normal VRK/QV SUB -- Review %c (%c) %c (%c) %c", qv1[i], k1[i], qv2[i], k2[i], v);
            }
        }
        // The line ends at its first empty slot; the amount symbol goes there.
        comb[L] = 0;
        L = int(std::strlen(comb));
        if (amount && L < kCombinedCapacity)
            comb[L++] = ';';
        comb[L] = 0;
        if (Agrees(Comb(), 3)) {
            SetResult(leading ? ":" : "", comb, L);
            LogResult(" -- Phase 3 Same");
            iVerifiedMask |= MICR_VERIFIED_OCR_SAME;
            return;
        }
        L = int(std::strlen(comb));
        if (Agrees(Comb(), 4)) {
            SetResult(leading ? ":" : "", comb, L);
            LogResult(" -- Phase 3a Same");
            return;
        }
    } else {
        skip = true;
    }
    if (limit <= 0)
        limit = 3;
    combRejects = Rejects(comb);
    if (combRejects > limit) {
        NotFixed();
        SetResult("", comb, kCombinedCapacity);
        if (trace)
            HoldApiLog("Too Many Magnetic Errors - Quiting Verify");
        Seal();
        Logf("%5d %5d %5d %5d %5d %5d -- Too Many Mag Errors - MICR VerEvent (%d)", iTotalChecksOCR,
             iTotalChecksUnOCR, iTotal2or5Fixed, iTotalOtherFixed, iTotalNotFixed, iVerifiedMask, iVerifiedSyncIssue);
        return;
    }
    if (skip && vrkRejects == 0 && vrkChars > qv1Chars)
        VrkGuided();
    else
        QvGuided();
}

void Rules::VrkGuided() {
    Logf("Attempting VRK/LC OCR Compare");
    l = 0;
    int v = 0, o = 0;
    bool transitAdded = false;
    while (opt[o] == ' ')
        ++o;
    if (Misread(vrk) && (vrk[0] == '4' || vrk[0] == '@')) {
        Put(':');
        ++v;
        if (opt[o] == ':')
            ++o;
        OtherFixed();
        transitAdded = true;
        Logf("Adding First Colon - Misread");
    }
    if (Dropped(vrk)) {
        PutDroppedColon(o);
        transitAdded = true;
    }
    const int p187 = brm::KELDGetParam(187);
    BlankAlign(o, v, vrk);
    int best = 0;
    const int offset = Search(o, v, vrk, -3, 3, true, &best);
    if (best < 5) {
        SetResult(transitAdded && vrk[0] != ':' ? ":" : "", vrk.s, vrk.n);
        if (Strong() >= ResultChars() + 1) {
            if (p187 == 0) {
                Put('@');
                Terminate();
                NotFixed();
            } else {
                Logf("REVIEW -- Possible Magnetic MICR Drop Out");
                iVerifiedMask |= MICR_VERIFIED_REVIEW;
            }
        }
        LogResult(" -- UNMATCHED OCR VRK Default");
        return;
    }
    if (offset != 0 && o + offset >= 0)
        o += offset;
    bool match = false;
    auto takeOptical = [&] { Put(opt[o++]); };
    auto takeVrk = [&] { Put(vrk[v++]); };
    while (v < vrk.n) {
        const char oc = opt[o], vc = vrk[v], q = conf[o];
        if (Eq(oc, vc)) {
            takeOptical();
            ++v;
            match = true;
        } else if (vc == ' ') {
            takeVrk();
        } else if (o < opt.n && oc == ' ') {
            ++o;
        } else if (o >= opt.n || oc == '@' || q <= '1') {
            takeVrk();
            ++o;
            match = false;
        } else if (In(vc, "25") && In(oc, "25") && q >= '2' && Flip(o, v, vrk)) {
            Flipped("Flipped 2 or 5");
            takeOptical();
            ++v;
        } else if (In(vc, "4:") && In(oc, "4:") && q >= '3' && Flip(o, v, vrk)) {
            Flipped("Flipped 4 or :");
            takeOptical();
            ++v;
        } else {
            const bool wasMatch = match;
            match = false;
            if (Eq(opt[o + 1], vrk[v + 1]) && Eq(opt[o + 2], vrk[v + 2])) {
                if (q >= '3' && wasMatch) {
                    vrkLine[v] = '@';
                    Logf("OCR/VRK Lost Sync -  Error");
                    Put('@');
                    ++v;
                    if (lowConfidence != 0)
                        ++o;
                } else {
                    takeVrk();
                }
            } else if (Eq(oc, vrk[v + 1]) && Eq(opt[o + 1], vrk[v + 2]) && Eq(opt[o + 2], vrk[v + 3])) {
                takeVrk();
            } else if ((Eq(opt[o + 1], vc) && Eq(opt[o + 2], vrk[v + 1]) && v > 0 && vrk[v - 1] == ' ' && q >= '3' &&
                        conf[o + 1] >= '3' && conf[o + 2] >= '3') ||
                       (Eq(opt[o + 1], vc) && v > 1 && o > 0 && Eq(opt[o - 1], vrk[v - 2]) && vrk[v - 1] == ' ' &&
                        q >= '3' && conf[o + 1] >= '3' && conf[o - 1] >= '3')) {
                OtherFixed();
                Logf("Dropout Filled");
                if (o > 0 && opt[o - 1] != ' ' && l > 0)
                    --l;
                takeOptical();
            } else {
                int found = 0;
                const int shift = Search(o, v, vrk, -2, 5, false, &found);
                if (shift != 0 && o + shift >= 0)
                    o += shift;
                takeVrk();
                ++o;
            }
        }
    }
    Terminate();
    AmountCompletion(o);
    if (Strong() >= ResultChars() + 2) {
        if (p187 == 0) {
            Put('@');
            Terminate();
            iVerifiedMask |= MICR_VERIFIED_NOT_FIXED;
            if (combRejects == 0)
                CountNotFixed();
        } else {
            Logf("REVIEW -- Possible Magnetic MICR Drop Out");
            iVerifiedMask |= MICR_VERIFIED_REVIEW;
        }
    }
    Seal();
    ClosingTrace(vrk.s);
    constexpr int kEventBits =
        MICR_VERIFIED_NOT_FIXED | MICR_VERIFIED_REVIEW | MICR_VERIFIED_2OR5_FIXED | MICR_VERIFIED_OTHER_FIXED;
    Logf("%s", out);
    if (iVerifiedMask & kEventBits)
        Statistics(" -- MICR VerEvent VRK/OCR Only");
    else
        Statistics(ClosingCheck() ? " -- MICR OCR Low Confidence Ignored VRK/OCR" : " -- VRK/OCR");
}

void Rules::QvGuided() {
    if (skip)
        Logf("Skipping VRK MICR");
    bool dropout = false;
    l = 0;
    int q = 0, o = 0;
    while (opt[o] == ' ')
        ++o;
    if (Misread(Comb()) && (C(0) == '4' || (k1[0] <= '7' && k2[0] <= '7'))) {
        Put(':');
        comb[0] = ':';
        q = 1;
        if (opt[o] == ':')
            ++o;
        OtherFixed();
        Logf("Adding First Colon - Misread");
    }
    if ((leading && vrk[0] == ':') || Dropped(Comb())) {
        PutDroppedColon(o);
        transit = true;
    }
    bool unresolved = false;
    while (q < L) {
        const char oc = opt[o], k = conf[o], c1 = k1[q], c2 = k2[q];
        if (oc == '@' || k < '2') {
            unresolved = true;
            break;
        }
        if (Eq(qv1[q], oc) && c1 >= '5') {
            Put(qv1[q]);
        } else if (Eq(qv2[q], oc) && c2 >= '5') {
            Put(qv2[q]);
        } else if (!skip && Mapped(q) && Eq(V(q), oc)) {
            Put(V(q));
        } else if (oc == ' ') {
            ++o;
            continue;
        } else if (qv1[q] == ' ' && qv2[q] == ' ') {
            Put(' ');
            ++q;
            continue;
        } else {
            char line[256];
            int n = std::snprintf(line, sizeof line, "Phase4 UnResolved OCR %c (%c)  Mag %c (%c) %c (%c)", oc, k,
                                  qv1[q], c1, qv2[q], c2);
            if (n > 0 && n < int(sizeof line)) {
                if (Mapped(q))
                    std::snprintf(line + n, sizeof line - size_t(n), " %c", V(q));
                else
                    std::snprintf(line + n, sizeof line - size_t(n), " -1");
            }
            Logf("%s", line);
            unresolved = true;
            break;
        }
        ++q;
        ++o;
    }
    Terminate();
    while (o < opt.n && (opt[o] == ' ' || conf[o] <= '2'))
        ++o;
    if (!unresolved && o >= opt.n) {
        OtherFixed();
        LogResult(" -- Phase 4 - OCR Fixed Conflict");
        return;
    }

    // Second pass.
    l = 0;
    Terminate();
    q = 0;
    o = 0;
    while (opt[o] == ' ')
        ++o;
    bool colonInFront = false;
    if (transit && C(0) != ':') {
        Put(':');
        if (opt[o] == ':')
            ++o;
        colonInFront = true;
    } else if ((leading && vrk[0] == ':' && C(0) != ':') || Dropped(Comb())) {
        if (opt[o] == ':')
            ++o;
        Put(':');
        colonInFront = true;
    }
    auto confident = [&](int k) {
        return (qv1[k] != '@' && qv1[k] != ' ' && qv1[k] != 0 && k1[k] >= '7') ||
               (qv2[k] != '@' && qv2[k] != ' ' && qv2[k] != 0 && k2[k] >= '7');
    };
    while (q < L && !confident(q))
        ++q;
    if (q > 5 || qv1[q] != ':')
        q = 0;
    while (qv1[q] == ' ')
        ++q;
    const int L1 = qv1.n;
    const Text M = Comb();
    const Text bounded{comb, std::min(L1, L)};
    const int p187 = brm::KELDGetParam(187);
    BlankAlign(o, q, qv1);
    int best = 0;
    const int offset = Search(o, q, bounded, -3, 3, true, &best);
    const bool combLacksColon = colonInFront && comb[0] != ':';
    if (best < 5) {
        SetResult(combLacksColon ? ":" : "", comb, kCombinedCapacity);
        int rejects = Rejects(out);
        if (rejects > 0)
            CountNotFixed();
        if (rejects == 0 && Strong() >= ResultChars() + 1) {
            if (p187 == 0) {
                Put('@');
                Terminate();
                NotFixed();
            } else {
                Logf("REVIEW -- Possible Magnetic MICR Drop Out/Unable to match OCR");
                iVerifiedMask |= MICR_VERIFIED_REVIEW;
            }
        }
        const int combLength = int(std::strlen(comb));
        for (int i = 1; i < combLength && rejects == 0; ++i) {
            const char v = V(i);
            if (!skip && (Eq(qv1[i], v) || Eq(qv2[i], v)))
                continue;
            const char c1 = k1[i], c2 = k2[i];
            const char* text = nullptr;
            if (skip && c1 < '7' && c2 < '7')
                text = "NO OCR/VRK and Questionable QV -- Error";
            else if (!skip && c1 < '7' && c2 < '7' && v == '@')
                text = "NO OCR -- VRK @ and Questionable QV -- Error";
            else if (!skip && v != '@' && ((c1 > '6' && qv1[i] != v) || (c2 > '6' && qv2[i] != v)) &&
                     !(In(comb[i], "25") && In(v, "25")) && qv1[i] != v && qv2[i] != v)
                text = "NO OCR -- Conflict VRK and QV -- Error";
            if (text == nullptr)
                continue;
            // The mark goes on the conflicting character, also behind a colon put in front.
            const int at = i + (combLacksColon ? 1 : 0);
            if (at < l)
                out[at] = '@';
            NotFixed();
            ++rejects;
            Logf("%s", text);
        }
        LogResult(" -- UNMATCHED OCR");
        return;
    }
    if (offset != 0 && o + offset >= 0)
        o += offset;
    int pending = offset < 0 ? offset : 0;
    bool match = false;
    auto takeOptical = [&] { Put(opt[o++]); };
    // A slot the tries left empty writes nothing.
    auto takeComb = [&] {
        if (const char c = C(q++))
            Put(c);
    };
    auto mark = [&](int k) {
        if (k >= 0 && k < kCombinedCapacity)
            comb[k] = '@';
    };
    auto neither = [&](int k) { return qv1[k] != V(k) && qv2[k] != V(k); };
    auto caseD = [&](int k) {
        const char v = V(k);
        return ((k1[k] > '6' && qv1[k] != v) || (k2[k] > '6' && qv2[k] != v)) && !(In(C(k), "25") && In(v, "25")) &&
               neither(k);
    };
    auto marks1 = [&] {
        const char v = V(q), c1 = k1[q], c2 = k2[q];
        if (!(skip || (qv1[q] != v && qv2[q] != v)))
            return;
        if (skip && c1 < '7' && c2 < '7') {
            mark(q);
            Logf("NO VRK and Questionable QV -- Error");
        } else if (!skip && c1 < '7' && c2 < '7' && v == '@') {
            mark(q);
            Logf("VRK @ and Questionable QV -- Error");
        } else if (!skip && v != '@' && neither(q) && !(qv1[q] == '@' && qv2[q] == '@') && match &&
                   Eq(V(q + 1), opt[o + 1])) {
            mark(q);
            match = false;
            Logf("Conflict VRK/OCR and QV LC -- Error3");
        } else if (!skip && v != '@' && caseD(q)) {
            mark(q);
            Logf("Conflict VRK and QV -- Error");
        }
    };
    auto marks2 = [&](char k) {
        const char v = V(q), c1 = k1[q], c2 = k2[q];
        const char* text = nullptr;
        if (skip && c1 < '7' && c2 < '7')
            text = "NO VRK and Questionable QV -- Error2";
        else if (!skip && c1 < '7' && c2 < '7' && v == '@')
            text = "VRK @ and Questionable QV -- Error2";
        else if (!skip && v != '@' && c1 < '7' && c2 < '7' && k >= '3' && match && Eq(V(q + 1), opt[o + 1]))
            text = "Conflict VRK/OCR and QV LC -- Error3";
        else if (!skip && v != '@' && caseD(q))
            text = "Conflict VRK and QV -- Error2";
        if (text != nullptr) {
            mark(q);
            match = false;
            Logf("%s", text);
        }
    };
    auto allAgree = [&](int k) {
        return Eq(C(k), qv1[k]) && Eq(C(k), qv2[k]) && Eq(C(k), V(k)) && k1[k] == '9' && k2[k] == '9';
    };
    while (q < L1) {
        if (pending < 0) {
            ++pending;
            marks1();
            takeComb();
            match = false;
            continue;
        }
        const char oc = opt[o], k = conf[o], cq = M[q], c1 = k1[q], c2 = k2[q];
        if (Eq(oc, cq)) {
            takeOptical();
            ++q;
            match = true;
        } else if (Mapped(q) && Eq(oc, V(q)) && !skip && k >= '2') {
            takeOptical();
            ++q;
            match = true;
        } else if ((Eq(oc, qv1[q]) || Eq(oc, qv2[q])) && k >= '2') {
            takeOptical();
            ++q;
            match = true;
        } else if (cq == ' ') {
            takeComb();
        } else if (o < opt.n && oc == ' ') {
            ++o;
        } else if (o >= opt.n || oc == '@' || k <= '1') {
            marks1();
            takeComb();
            ++o;
            match = false;
        } else if (cq == '@') {
            const bool first = k >= '2' && (o == 0 || q == 0 || Eq(opt[o - 1], M[q - 1])) &&
                               (Eq(opt[o + 1], M[q + 1]) || M[q + 1] == '@' ||
                                (M[q + 1] == ' ' && Eq(opt[o + 1], M[q + 2])));
            const bool second = k >= '3' && o > 0 && l > 0 && Eq(opt[o - 1], R(l - 1)) && Eq(opt[o + 1], M[q + 1]) &&
                                Eq(opt[o + 2], M[q + 2]);
            const bool third = k >= '3' && o > 1 && q > 1 && LeftContext(o, q, M) && RightContext(o, q, M);
            if (first || second || third) {
                OtherFixed();
                takeOptical();
                ++q;
            } else {
                iVerifiedMask |= MICR_VERIFIED_NOT_FIXED;
                Put('@');
                ++q;
                if (Eq(opt[o + 1], qv1[q]))
                    ++o;
            }
        } else if (In(cq, "25") && In(oc, "25") && k >= '2' && Flip(o, q, M)) {
            Flipped("Flipped 2 or 5");
            takeOptical();
            ++q;
        } else if (In(cq, "25") && In(oc, "25") && In(M[q + 1], "25") && In(opt[o + 1], "25") && k >= '3' &&
                   conf[o + 1] >= '3' && Eq(M[q + 2], opt[o + 2])) {
            Flipped("Flipped 2 or 5");
            takeOptical();
            ++q;
        } else if (In(cq, "4:") && In(oc, "4:") && k >= '3' && Flip(o, q, M)) {
            Flipped("Flipped 4 or :");
            takeOptical();
            ++q;
        } else if (k >= '3' && o > 0 && q > 0 && c1 < '7' && c2 < '7' && (skip || V(q) == '@') &&
                   conf[o - 1] >= '3' && conf[o + 1] >= '3' && LeftContext(o, q, M, o > 1, q > 1) &&
                   RightContext(o, q, M)) {
            ++iTotal2or5Fixed;
            iVerifiedMask |= MICR_VERIFIED_2OR5_FIXED;
            Logf("Override Magnetic %c with OCR %c", cq, oc);
            takeOptical();
            ++q;
        } else if (k >= '3' && oc == ';' && o == opt.n - 1 && q == L1 - 1 && o >= 11 && Eq(opt[o - 1], M[q - 1]) &&
                   Eq(opt[o - 2], M[q - 2]) && Eq(opt[o - 3], M[q - 3]) && Eq(opt[o - 4], M[q - 4]) && c1 <= '7' &&
                   c2 <= '7') {
            OtherFixed();
            Logf("Override Last Magnetic %c with OCR %c", cq, oc);
            takeOptical();
            ++q;
        } else {
            marks2(k);
            if (Eq(oc, M[q + 1]) && Eq(opt[o + 1], M[q + 2]) && Eq(opt[o + 2], M[q + 3])) {
                takeComb();
            } else if (Eq(opt[o + 1], M[q + 1]) && Eq(opt[o + 2], M[q + 2]) && (q == 0 || !Eq(oc, M[q - 1]))) {
                const bool sure = o < opt.n && k >= '3' && match;
                if (sure) {
                    iVerifiedMask |= MICR_VERIFIED_REVIEW;
                    if (lowConfidence > 0 && !allAgree(q))
                        mark(q);
                }
                if (lowConfidence != 0 && sure) {
                    Put(allAgree(q) ? C(q) : '@');
                    ++q;
                    ++o;
                } else {
                    takeComb();
                    ++o;
                }
            } else if ((Eq(opt[o + 1], M[q]) && Eq(opt[o + 2], M[q + 1]) && q > 0 && M[q - 1] == ' ' && k >= '3' &&
                        conf[o + 1] >= '3' && conf[o + 2] >= '3') ||
                       (Eq(opt[o + 1], M[q]) && q > 1 && o > 0 && Eq(opt[o - 1], M[q - 2]) && M[q - 1] == ' ' &&
                        k >= '3' && conf[o + 1] >= '3' && conf[o - 1] >= '3')) {
                OtherFixed();
                Logf("Dropout Filled");
                if (o > 0 && opt[o - 1] != ' ' && l > 0)
                    --l;
                takeOptical();
                dropout = true;
            } else {
                int found = 0;
                const int shift = Search(o, q, qv1, -2, 5, false, &found);
                if (shift != 0 && o + shift >= 0)
                    o += shift;
                takeComb();
                ++o;
            }
        }
    }
    Terminate();
    AmountCompletion(o);
    int rejects = Rejects(out);
    if (rejects > 0)
        NotFixed();
    else if (iVerifiedMask & 0xF)
        ++iTotalChecksVerified;
    if (rejects == 0 && (Strong() >= ResultChars() + 2 || (dropout && Strong() >= ResultChars() + 1))) {
        if (p187 == 0) {
            Put('@');
            Terminate();
            NotFixed();
            ++rejects;
        } else {
            iVerifiedMask |= MICR_VERIFIED_REVIEW;
            Logf("Review -- Possible Magnetic MICR Drop Out");
        }
    }
    if (rejects > 0)
        iVerifiedMask &= ~MICR_VERIFIED_REVIEW;
    Seal();
    ClosingTrace(qv1.s);
    constexpr int kEventBits =
        MICR_VERIFIED_NOT_FIXED | MICR_VERIFIED_REVIEW | MICR_VERIFIED_2OR5_FIXED | MICR_VERIFIED_OTHER_FIXED;
    Logf("%s", out);
    if (iVerifiedMask & kEventBits)
        Statistics(" -- MICR VerEvent");
    else if (ClosingCheck())
        Statistics(" -- MICR OCR Low Confidence Ignored");
    else
        Statistics("");
}

} // namespace

int VerifyMicrQV(char* magnetic, char* optical, char* confidence, char* result, int limit) {
    {
        MicrEntry entry;
        ClearRefused();
        Rules rules;
        rules.qv1 = Bounded(cSAMagneticMicr, 99);
        rules.k1 = Bounded(cSAMagMicrConfidence, 99);
        rules.qv2 = Bounded(cSAMagneticMicr2, 99);
        rules.k2 = Bounded(cSAMagMicrConfidence2, 99);
        rules.vrkLine = szSAVRKMICR;
        rules.vrk = Bounded(szSAVRKMICR, 255);
        rules.opt = Bounded(optical, 255);
        rules.conf = Bounded(confidence, 255);
        rules.trace = brm::uiDelayLQ200.load(std::memory_order_relaxed) >= 2;
        rules.Run(limit);
        if (magnetic != nullptr) {
            const size_t n = strnlen(rules.comb, kCombinedCapacity);
            std::memcpy(magnetic, rules.comb, n);
            magnetic[n] = 0;
        }
        if (result != nullptr)
            std::memcpy(result, rules.out, std::strlen(rules.out) + 1);
    }
    if (result != nullptr)
        funcFormatMICR(result);
    return 0;
}

} // namespace brm::micr
