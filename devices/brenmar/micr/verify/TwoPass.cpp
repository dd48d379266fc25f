// The code line of a second pass against the first, the layouts of parameter 107, and the check of a
// line for rejects.
#include "Verify.h"

#include "QvDecoder.h"

#include "KeldState.h"
#include "MicrLock.h"
#include "ParamStore.h"
#include "Trace.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brm::micr {

namespace {

constexpr size_t kLineCapacity = 255;
constexpr int kNotValid = -525;

struct Counts {
    int valid = 0;
    int rejects = 0;
    int amount = 0;
};

// ";" followed by exactly 8 or 10 digits and ";".
bool AmountAt(const char* s) {
    if (*s != ';')
        return false;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(s[1 + digits])))
        ++digits;
    return s[1 + digits] == ';' && (digits == 8 || digits == 10);
}

Counts Count(const char* s) {
    Counts c;
    for (const char* p = s; *p; ++p) {
        if (*p == '@')
            ++c.rejects;
        else if (*p != ' ')
            ++c.valid;
        if (AmountAt(p))
            c.amount = 1;
    }
    return c;
}

void CopyLine(char* to, const char* from) {
    size_t n = strnlen(from, kLineCapacity);
    std::memcpy(to, from, n);
    to[n] = 0;
}

void Merge(const char* a, const char* b, char* out, bool amountA, bool amountB) {
    const size_t la = strnlen(a, kLineCapacity), lb = strnlen(b, kLineCapacity);
    auto A = [&](size_t k) { return k < la ? a[k] : '\0'; };
    auto B = [&](size_t k) { return k < lb ? b[k] : '\0'; };
    auto eq = [](char x, char y) { return x && x == y; };
    size_t m = 0, p = 0, end = 0;
    long semiA = -1, semiB = -1;
    auto put = [&](size_t at, char c) {
        if (at < kLineCapacity) {
            out[at] = c;
            end = std::max(end, at + 1);
        }
    };
    auto putText = [&](size_t at, const char* text) {
        for (; *text && at < kLineCapacity; ++text, ++at)
            put(at, *text);
        end = std::min(end, kLineCapacity);
    };
    while (A(m) || B(p)) {
        if (A(m) == ';' && semiA < 0)
            semiA = long(m);
        if (B(p) == ';' && semiB < 0)
            semiB = long(p);
        const char x = A(m), y = B(p);
        if (eq(x, y)) {
            put(m++, x);
            ++p;
        } else if (x == ' ') {
            put(m++, ' ');
        } else if (y == ' ') {
            ++p;
        } else if (x == '@' && y && (!A(m + 1) || (eq(A(m + 1), B(p + 1)) && eq(A(m + 2), B(p + 2))))) {
            put(m++, y);
            ++p;
        } else if (y == '@' && x && (!B(p + 1) || (eq(A(m + 1), B(p + 1)) && eq(A(m + 2), B(p + 2))))) {
            put(m++, x);
            ++p;
        } else {
            if (amountB && !amountA && semiB >= 0 && long(p) >= semiB) {
                if (semiA >= 0) {
                    end = size_t(semiA);
                    putText(size_t(semiA), b + semiB);
                } else if (!A(m)) {
                    put(la, ' ');
                    putText(la + 1, b + semiB);
                } else {
                    end = m;
                }
            } else {
                putText(m, a + m);
            }
            break;
        }
    }
    out[end] = 0;
}

// Rest of a line's characters without blanks.
void WithoutBlanks(char* line) {
    char* to = line;
    for (const char* from = line; *from; ++from)
        if (*from != ' ')
            *to++ = *from;
    *to = 0;
}

} // namespace

bool RebuildBlanks(char* line, const char* decoded, const int32_t* positions, int positionCount,
                   DeferredTrace* trace) {
    char source[100];
    size_t sourceLength = strnlen(line, 99);
    std::memcpy(source, line, sourceLength);
    source[sourceLength] = 0;
    const int dLength = int(strnlen(decoded, 100));
    int count = 0;
    while (count < std::min(positionCount, 100) && positions[count] > 0)
        ++count;
    if (count < 2 || sourceLength == 0)
        return false;
    auto P = [&](int k) { return k >= 0 && k < count ? positions[k] : 0; };
    auto D = [&](int k) { return k >= 0 && k < dLength ? decoded[k] : '\0'; };
    auto S = [&](int k) { return k >= 0 && k < int(sourceLength) ? source[k] : '\0'; };
    long sum = 0, n = 0;
    for (int k = 0; k < int(sourceLength) - 1 && k < 80 && P(k) > 0; ++k) {
        long d = std::labs(long(P(k + 1)) - P(k));
        if (d > 120 && d < 250) {
            sum += d;
            ++n;
        }
    }
    const long pitch = n ? sum / n : 200;
    long expected = P(1) > P(0) ? P(0) - pitch : P(0) + pitch;
    char out[81];
    int k = 0, s = 0, o = 0;
    while (s < 66 && s < int(sourceLength) && o < 80) {
        if (k >= count)
            return false;
        long gap = std::labs(P(k) - expected);
        if (trace)
            trace->Add(3, "iIndex1 %d, iIndexSrc %d  (%c, %c), iCharOffset %ld, iCharSize %ld", k, s, D(k), S(s), gap,
                       pitch);
        if (gap < pitch * 3 / 2) {
            if (S(s) != D(k) && S(s) == ' ') {
                out[o++] = ' ';
                ++s;
                if (o >= 80)
                    break;
            } else if (S(s) != D(k) && D(k) == ' ') {
                expected = P(k);
                ++k;
            }
            if (S(s) == D(k) || (S(s + 1) && S(s + 1) == D(k + 1) && S(s + 2) == D(k + 2))) {
                out[o++] = S(s++);
                expected = P(k++);
            } else if (s == 0 && S(0) == ':' && S(0) == D(k + 1)) {
                out[o++] = ':';
                if (o < 80)
                    out[o++] = S(1);
                s = 2;
                expected = P(k++);
            } else {
                return false;
            }
        } else {
            while (gap * 2 >= pitch && o < 80) {
                out[o++] = ' ';
                gap -= pitch;
                if (expected < P(k)) {
                    expected += pitch;
                    if (P(k) - expected < pitch)
                        expected = P(k) - pitch;
                } else {
                    expected -= pitch;
                    if (P(k) - expected < pitch)
                        expected = P(k) + pitch;
                }
            }
            while (S(s) == ' ')
                ++s;
            while (D(k) == ' ') {
                expected = P(k);
                ++k;
            }
        }
    }
    out[o] = 0;
    int length = o;
    if (length > 65) {
        char shortened[81];
        int remaining = length, w = 0;
        for (int x = 0; x < length && w < 65; ++x) {
            if (remaining > 65 && out[x] == ' ' && out[x + 1] == ' ' && out[x + 2] == ' ') {
                --remaining;
                continue;
            }
            shortened[w++] = out[x];
        }
        shortened[w] = 0;
        std::memcpy(out, shortened, size_t(w) + 1);
    }
    std::strcpy(line, out);
    return true;
}

// The QV decoder's last line and its character positions.
static int LastDecoderPositions(char* decoded, int32_t* positions, DeferredTrace& trace, const char* line) {
    char confidence[101] = {}, second[101] = {}, secondConfidence[101] = {};
    MICRDEC_Data(decoded, confidence, positions, second, secondConfidence);
    decoded[100] = 0;
    trace.Add(3, "%s", line);
    trace.Add(3, "%s", decoded);
    trace.Add(3, "%s", confidence);
    trace.Add(3, "%s", second);
    trace.Add(3, "%s", secondConfidence);
    int count = 0;
    while (count < 100 && positions[count] > 0)
        ++count;
    return count;
}

} // namespace brm::micr

using namespace brm::micr;

extern "C" {

int BRMResolveTwoPassMICR(const char* first, const char* second, char* result) {
    const bool log = (brm::KELDGetParam(117) & kVerifyLogBit) != 0;
    if (!result)
        return 0;
    std::memset(result, 0, 80);
    const char* a = first ? first : "";
    const char* b = second ? second : "";
    MicrEntry guard;
    LogTo(LogFile, log, "%s", a);
    LogTo(LogFile, log, "%s", b);
    const Counts one = Count(a), two = Count(b);
    LogTo(LogFile, log, "iValid1 %d, iError1 %d, Amount1 %d, iValid2 %d, iError2 %d, Amount2 %d", one.valid,
          one.rejects, one.amount, two.valid, two.rejects, two.amount);
    if ((one.rejects == 0 && one.valid >= two.valid && (one.amount || !two.amount)) || two.rejects >= 4) {
        LogTo(LogFile, log, "Defaulting to First Pass MICR");
        CopyLine(result, a);
        return 0;
    }
    if (two.rejects == 0 && two.valid >= one.valid && (two.amount || !one.amount)) {
        LogTo(LogFile, log, "Defaulting to Second Pass MICR");
        CopyLine(result, b);
        return 1;
    }
    if (two.rejects > 2 || two.valid - one.valid < 10 || (!two.amount && one.amount)) {
        Merge(a, b, result, one.amount, two.amount);
        LogTo(LogFile, log, "%s", result);
        return 2;
    }
    LogTo(LogFile, log, "Defaulting to Second Pass MICR");
    CopyLine(result, b);
    return 1;
}

int funcFormatMICR(char* line) {
    if (!line || !*line)
        return 0;
    const int format = brm::KELDGetParam(107);
    DeferredTrace trace;
    {
        MicrEntry entry;
        line[kLineCapacity] = 0;
        if (format == 1) {
            WithoutBlanks(line);
        } else if (format == 0) {
            char copy[100];
            size_t n = strnlen(line, 99);
            std::memcpy(copy, line, n);
            copy[n] = 0;
            WithoutBlanks(copy);
            line[0] = 'E';
            std::strcpy(line + 1, copy);
        } else if (format == 3) {
            char decoded[101];
            int32_t positions[101];
            int count = LastDecoderPositions(decoded, positions, trace, line);
            RebuildBlanks(line, decoded, positions, count, &trace);
        }
        trace.Add(3, "Final MICR [%s]", line);
    }
    return 0;
}

int funcValidateMICR(const char* text, int length) {
    const int16_t count = int16_t(length);
    if (!text || count < 2)
        return kNotValid;
    for (int k = 0; k < count && text[k]; ++k)
        if (text[k] == '@')
            return kNotValid;
    return 0;
}

} // extern "C"
