// The code line of an item: the raw magnetic waveform decoded by both magnetic decoders, their
// lines merged character by character, an optional second pass, and the hand-out to the read cycle.

#include "ItemRead.h"

#include "KeldState.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "Trace.h"
#include "MagneticDecoder.h"
#include "QvDecoder.h"
#include "Verify.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

extern "C" int LQ2GetStatus(int index, unsigned* status, unsigned* errors);
extern "C" int LQ2SelectMicrAlternateCh(int index, int channel);
extern "C" char* LQ2GetMicrCodelinePtr(int index);
extern "C" int LQ2GetLastError();

namespace brm {
namespace {

constexpr uint64_t kCodeLineEvent = 0x100000;
constexpr size_t kMergedLimit = 80;

// A character of a text, 0 outside it.
char At(const char* text, size_t length, long index) {
    return index >= 0 && size_t(index) < length ? text[index] : '\0';
}

struct Counts {
    int rejects = 0;
    int readable = 0;
};

Counts Count(const char* text) {
    Counts counts;
    for (; *text != '\0'; ++text) {
        if (*text == '@')
            ++counts.rejects;
        else if (*text != ' ')
            ++counts.readable;
    }
    return counts;
}

bool KnownPair(char a, char b) {
    if ((a == ':' && b == '4') || (a == '4' && b == ':'))
        return true;
    auto round = [](char c) { return c == '0' || c == '5' || c == '6' || c == '9'; };
    return round(a) && round(b);
}

void MicrLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MicrLog(const char* format, ...) {
    if ((KELDGetParam(117) & micr::kVerifyLogBit) == 0)
        return;
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    LogFile(line);
}

void SetUpSecondDecoder() {
    const unsigned rate = iRealScannerType == 30 ? 74000 : (IsRealType({240, 250}) ? 70866 : 63200);
    VRKDEC_SamplesDef(3, 0, 0, 255, rate, 1, 0);
}

void ReadSecondDecoder(unsigned mode) {
    std::memset(szVRKMICR, 0, 120);
    VRKDEC_GetCodelineString(mode, '@', szVRKMICR);
    szVRKMICR[sizeof szVRKMICR - 1] = '\0';
}

void CopyText(char* target, size_t size, const char* source) {
    const size_t n = strnlen(source, size - 1);
    std::memcpy(target, source, n);
    target[n] = '\0';
}

// Merged text replaces the first decoder's line when the merge repaired little and left nothing.
bool Accept(const CodeLineMerge& merge) { return merge.repairs < 3 && merge.leftovers == 0; }

void CallCodeLineClients(bool checkState) {
    for (int row = 0; row < kCallbackUsableRows; ++row) {
        ImageCallBackEntry entry;
        {
            std::lock_guard<std::mutex> hold(gCallbackTableMutex);
            entry = stImageCallBack[row];
        }
        if (entry.function == nullptr)
            break;
        if (entry.eventId != kCodeLineEvent)
            continue;
        if (checkState) {
            unsigned status = 0, errors = 0;
            LQ2GetStatus(dwDeviceID, &status, &errors);
            if (!(iEnableOK != 0 || errors == 0x40))
                continue;
        }
        Trace(2, "Calling STAT_MICRRDY stImageCallBack[%d]", row);
        entry.function(kCodeLineEvent);
        if (checkState)
            iNeedPocketSet = 0;
        Trace(2, "Back From STAT_MICRRDY stImageCallBack[%d]", row);
    }
}

// The second pass: the alternate channel, or the waveform amplified by half and decoded again.
void SecondPass(std::vector<uint16_t>& copyA, std::vector<uint16_t>& copyB, int size, char* first) {
    char alternate[128] = {};
    if (iDualMICRSupported != 0) {
        LQ2SelectMicrAlternateCh(dwDeviceID, 1);
        if (const char* text = LQ2GetMicrCodelinePtr(dwDeviceID))
            CopyText(alternate, sizeof alternate, text);
        LQ2SelectMicrAlternateCh(dwDeviceID, 0);
    } else {
        const size_t samples = size_t(size) / 2;
        for (size_t i = 0; i < samples; ++i) {
            int v = copyA[i] >> 8;
            v = 128 + (3 * (v - 128)) / 2;
            v = v < 0 ? 0 : (v > 255 ? 255 : v);
            copyA[i] = uint16_t(v << 8);
        }
        copyB = copyA;
        SetUpSecondDecoder();
        VRKDEC_Decode(copyA.data(), unsigned(size / 2), unsigned(KELDGetParam(2) + 1), 0, 0);
        VRKDEC_GetCodelineString(1, '@', alternate);
        alternate[sizeof alternate - 1] = '\0';
    }
    const Counts second = Count(szVRKMICR), other = Count(alternate);
    bool marked = false;
    if (other.readable > 0 &&
        ((other.readable > second.readable && other.rejects <= second.rejects) ||
         (other.readable == second.readable && other.rejects < second.rejects) ||
         other.readable > second.readable + 3)) {
        CopyText(szVRKMICR, sizeof szVRKMICR, alternate);
        marked = true;
    } else if (other.readable == second.readable && other.rejects == 0 && second.rejects == 0) {
        marked = CodeLinesAgree(alternate, szVRKMICR, false);
    }
    if (!marked)
        return;
    const Counts vrk = Count(szVRKMICR), qv = Count(first);
    char merged[kMergedLimit + 1] = {};
    CodeLineMerge merge;
    if (qv.readable >= vrk.readable || vrk.rejects > 0)
        merge = MergeCodeLines(first, szVRKMICR, merged);
    else
        CopyText(merged, sizeof merged, szVRKMICR);
    if (Accept(merge))
        CopyText(first, 100, merged);
    MicrLog("Second Pass MICR");
    MicrLog("QV Combined => %s", first);
    MicrLog("Internal VRK=> %s", szVRKMICR);
    MicrLog("Updated     => %s", merged);
}

} // namespace

bool CodeLinesAgree(const char* first, const char* second, bool rejectsDisagree) {
    const size_t lf = std::strlen(first), ls = std::strlen(second);
    size_t f = 0, s = 0;
    while (f < lf || s < ls) {
        const char a = At(first, lf, long(f)), b = At(second, ls, long(s));
        if (rejectsDisagree && a == '@')
            return false;
        if (a == b) {
            ++f, ++s;
        } else if (a == ' ') {
            ++f;
        } else if (b == ' ') {
            ++s;
        } else {
            return false;
        }
    }
    return true;
}

CodeLineMerge MergeCodeLines(const char* first, const char* second, char* merged) {
    const size_t lq = std::strlen(first), lv = std::strlen(second);
    long q = 0, v = 0;
    size_t m = 0;
    CodeLineMerge counts;
    auto put = [&](char c) { merged[m++] = c; };
    while ((size_t(v) < lv || size_t(q) < lq) && m < kMergedLimit) {
        const char a = At(first, lq, q), b = At(second, lv, v);
        const bool vEnded = size_t(v) >= lv;
        if (a == b) {
            put(a), ++q, ++v;
        } else if (a == '\0') {
            put(b), ++v;
        } else if (a == ' ' && q > 1 && v >= 1 && At(first, lq, q - 1) == At(second, lv, v - 1) &&
                   At(first, lq, q + 1) == At(second, lv, v + 1) && At(first, lq, q - 1) != ' ' &&
                   At(first, lq, q - 1) != '@' && At(first, lq, q + 1) != ' ' && At(first, lq, q + 1) != '@' &&
                   b != '\0') {
            put(b), ++q, ++v, ++counts.repairs;
        } else if (a == ' ') {
            put(' '), ++q;
        } else if (b == ' ') {
            ++v;
        } else if (a != '@' && (b == '@' || ((a == '2' || a == '5') && (b == '2' || b == '5')))) {
            put(a), ++q, ++v;
        } else if (a != '@' && !KnownPair(a, b)) {
            put(a), ++q, ++counts.leftovers;
            if (!vEnded)
                ++v;
        } else if (b == '\0') {
            // A reject of the first line with nothing left of the second stays a reject.
            put(a), ++q, ++counts.leftovers;
        } else {
            put(b), ++q, ++v, ++counts.repairs;
        }
    }
    merged[m] = '\0';
    return counts;
}

void cbMICRRaw(int kind, RawMagneticRecord* record) {
    (void)kind;
    Trace(1, "cbMICRRaw Start");
    if (iRealScannerType == 30 && iEnableScan == 0)
        iVU30ScanWhileDisabled = 1;
    char first[100] = {}, confidence[100] = {};
    std::memset(sMICR, 0, 65);
    ++iDocumentSyncCount;
    if (record == nullptr) {
        Trace(2, "BAD_VALUE in cbMICRRaw");
        // The read cycle reports the item's missing code line instead of an empty one.
        iErrorStatus = funcLQ2ConvertQVStatus(LQ2GetLastError());
        return;
    }
    Trace(2, "cbMICRRaw buffer %ld, Size %d", long(reinterpret_cast<uintptr_t>(record)), record->size);
    int size = record->size < 1 || record->samples == nullptr ? 0 : record->size;
    std::memset(szVRKMICR, 0, 80);

    std::vector<uint16_t> copyA, copyB;
    const size_t samples = size_t(size) / 2;
    try {
        copyA.assign(samples + 2048, 0);
    } catch (const std::bad_alloc&) {
        Trace(0, "MICR Memory Error1 - Quiting");
        iErrorStatus = -106;
        return;
    }
    try {
        copyB.assign(samples + 2048, 0);
    } catch (const std::bad_alloc&) {
        Trace(0, "MICR Memory Error2 - Quiting");
        iErrorStatus = -106;
        return;
    }
    if (samples > 0) {
        std::memcpy(copyA.data(), record->samples, samples * 2);
        std::memcpy(copyB.data(), record->samples, samples * 2);
    }
    const int font = KELDGetParam(2);
    if (size > 0) {
        if (IsRealType({440}) || iScannerType == 440) {
            for (size_t i = 0; i < samples; ++i)
                copyA[i] = copyB[samples - 1 - i];
        }
        MicrCheck(copyB.data(), uint32_t(size), first, confidence);
        first[sizeof first - 1] = '\0';
        Trace(2, "cbMICRRaw QV [%s]", first);
        if (font == 0 || font == 1) {
            SetUpSecondDecoder();
            VRKDEC_Decode(copyA.data(), unsigned(size / 2), unsigned(font + 1), 0, 0);
            ReadSecondDecoder(1);
            Trace(2, "cbMICRRaw VRK[%s]", szVRKMICR);
        } else if (font == 2) {
            iAutoMICRFont = 1;
            const Counts qv = Count(first);
            SetUpSecondDecoder();
            VRKDEC_Decode(copyA.data(), unsigned(size / 2), 0, 0, 0);
            if (qv.readable < 5 || qv.rejects > 4) {
                ReadSecondDecoder(2);
                const Counts vrk = Count(szVRKMICR);
                if (qv.rejects >= vrk.rejects && qv.readable < vrk.readable && vrk.readable > 8) {
                    iAutoMICRFont = 0;
                    CopyText(first, sizeof first, szVRKMICR);
                }
            } else {
                ReadSecondDecoder(1);
            }
        }
        if (font == 1 || (font == 2 && iAutoMICRFont == 1)) {
            char merged[kMergedLimit + 1] = {};
            const CodeLineMerge merge = MergeCodeLines(first, szVRKMICR, merged);
            if (merge.repairs != 0 || merge.leftovers != 0)
                MicrLog("Magnetic MICR Event, Repaired %d, Left %d", merge.repairs, merge.leftovers);
            else
                MicrLog("Magnetic MICR Review");
            MicrLog("QV Combined => %s", first);
            MicrLog("Internal VRK=> %s", szVRKMICR);
            if (Accept(merge)) {
                MicrLog("Updated     => %s", merged);
                CopyText(first, sizeof first, merged);
            } else {
                MicrLog("Ignored     => %s", first);
            }
        } else {
            MicrLog("Conf=> %s", confidence);
            const Counts qv = Count(first), vrk = Count(szVRKMICR);
            if (qv.rejects > 0)
                MicrLog("QV  => %sQV Errors %d", first, qv.rejects);
            else
                MicrLog("QV  => %s", first);
            if (vrk.rejects > 0)
                MicrLog("VRK => %sVRK Errors %d", szVRKMICR, vrk.rejects);
            else
                MicrLog("VRK => %s", szVRKMICR);
        }
    }
    if (KELDGetParam(219) == 1 && font == 1 && size > 0 &&
        (!CodeLinesAgree(first, szVRKMICR, true) || std::strlen(first) < 10))
        SecondPass(copyA, copyB, size, first);

    CopyText(sMICR, sizeof sMICR, first);
    Trace(2, "Done with MICR Pointer");
    funcFormatMICR(sMICR);
    iDocumentStatus |= 1;
    iNeedPocketSet = KELDGetParam(32) == 1 ? 1 : 0;
    CallCodeLineClients(true);
    Trace(2, "cbMICRRaw End");
}

void cbMICR(uint32_t kind, uint64_t data) {
    (void)kind, (void)data;
    Trace(1, "cbMICR Start");
    const char* text = LQ2GetMicrCodelinePtr(dwDeviceID);
    Trace(1, "cbMICR#1: pcMICR(%ld) = %s", long(reinterpret_cast<uintptr_t>(text)), TraceText(text));
    if (text == nullptr) {
        sMICR[0] = '\0';
        iErrorStatus = funcLQ2ConvertQVStatus(LQ2GetLastError());
        return;
    }
    CopyText(sMICR, sizeof sMICR, text);
    Trace(2, "Done with MICR Pointer");
    funcFormatMICR(sMICR);
    iDocumentStatus |= 1;
    CallCodeLineClients(false);
    Trace(2, "cbMICR End");
}

int funcLQ200GetMICR(char* text, int size) {
    // Only a text this call wrote is traced: an untouched buffer need not be terminated.
    const char* shown = "";
    if (text != nullptr && size >= 1 && !IsRealType({7200})) {
        const size_t length = std::strlen(sMICR);
        const size_t copied = length < size_t(size) ? length : size_t(size) - 1;
        std::memcpy(text, sMICR, copied);
        text[copied] = '\0';
        shown = text;
    }
    Trace(1, "End funcLQ200GetMICR: iStatus = %d, psMICR = %s", 0, shown);
    return 0;
}

} // namespace brm
