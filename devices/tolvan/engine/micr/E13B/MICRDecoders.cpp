// The E-13B decoding entry points and the queries about the last decoding.

#include "LinkedList.h"
#include "MicrState.h"
#include "StringAlignment.h"

#include <cerrno>
#include <cstring>

using namespace micr;

namespace {

MicrFrame Frames[kStatisticEntries];
int FramesCount = 0;
unsigned int WaveformLength = 0;

enum class Variant { Classic, Plus2, Multi, Plus };

struct DecodeArguments {
    double* samples;
    unsigned int count;
    char* codeline;
    int mostFrames;
    char reject;
    int mode;
    const char* dumpPath;
    int* thresholdFlag;
    unsigned int blankMode;
    unsigned long long highPass;
    bool classifierFlag;
    unsigned long long frameFileValue;
    unsigned int framingSelector;
    unsigned int classifierSelector;
    bool filter;
    EventLog* log;
    unsigned int family;
    unsigned int head;
    unsigned int matrix;
};

void LogRejectBlock(EventLog* log, const MicrFrame& frame, const unsigned char* record,
                    const double* samples) {
    char pad[53];
    memset(pad, ' ', 52);
    pad[52] = '\0';
    char text[1100 + 8 * kFrameLength];
    int used = snprintf(
        text, 1099,
        "MICR REJECT:\n%sFRAME LIMITS : %u - %u\n%sRESULTS      : '%c' %d - '%c' %d - '%c' %d - '%c' "
        "%d\n%s",
        pad, frame.start, frame.end, pad, record[0], record[1], record[2], record[3], record[4], record[5],
        record[6], record[7], pad);
    if (used < 0)
        used = 0;
    if (used > 1098)
        used = 1098;
    for (int i = 0; i < kFrameLength; ++i) {
        char value[9];
        snprintf(value, sizeof value, "%.1f\t", samples[i]);
        size_t length = strlen(value);
        memcpy(text + used, value, length + 1);
        used += int(length);
    }
    Log(log, __FILE__, __LINE__, MESS, "%s", text);
}

// Appends to the text, keeping room for the closing 0 within the capacity.
bool Append(char* text, int& length, int capacity, char c) {
    if (length + 2 > capacity)
        return false;
    text[length++] = c;
    text[length] = '\0';
    return true;
}

int Decode(Variant variant, const DecodeArguments& a) {
    MicrLock lock;
    EventLog* log = a.log;
    if (variant == Variant::Multi) {
        if (LinkedList::IsEmpty(TrainingList())) {
            if (debug_trace)
                Log(log, __FILE__, __LINE__, ERROR, "RIRAVIZE - Engine Training Set not initialized");
            if (!loadSetTrainingMULTI(nullptr, 0, 0, nullptr, 0, log))
                return -1;
        }
    } else if (variant != Variant::Plus) {
        if (!CurrentSet().Complete()) {
            if (debug_trace)
                Log(log, __FILE__, __LINE__, ERROR, "RIRAVIZE - Engine TS not initialized");
            if (!loadSetTraining(nullptr, 0, 0, log))
                return -1;
        }
    }
    if (a.samples == nullptr || a.codeline == nullptr)
        return -1;
    a.codeline[0] = '\0';
    if (variant != Variant::Classic)
        VD_Codeline[0] = '\0';

    if (a.highPass != 0) {
        int result = MQFiltroPassaAlto(0, a.samples, a.count);
        if (result < 0)
            return result;
        if (log)
            Log(log, __FILE__, __LINE__, MESS, "RIRAVize : HPF Activated");
    } else if (log) {
        Log(log, __FILE__, __LINE__, MESS, "RIRAVize : HPF Not Activated");
    }

    StatisticModeEnabled = a.mode == 2 || a.mode == 3 || (a.mode == 4 && variant != Variant::Classic);
    FramingModeEnabled = a.mode == 3;
    if (variant != Variant::Classic)
        SaveFileModeEnabled = a.mode == 4;

    if (variant == Variant::Classic || a.filter) {
        int result = MQFiltro(0, a.samples, a.count);
        if (result < 0)
            return result;
    }

    MicrFrame* list = nullptr;
    bool test = variant == Variant::Plus ||
                ((variant == Variant::Plus2 || variant == Variant::Multi) && a.framingSelector == 1);
    int frames = test ? MQFraming_test(a.samples, a.count, &list) : MQFraming(a.samples, a.count, &list);
    if (frames == -7)
        return 0;
    if (frames < 0)
        return frames;
    if (frames > a.mostFrames) {
        cmnFree(list);
        return -1;
    }

    if (StatisticModeEnabled) {
        memset(DTW_PrimoClassificato, ' ', sizeof DTW_PrimoClassificato);
        for (int& value : DTW_Confidenza)
            value = -1;
        if (variant != Variant::Classic) {
            memset(MK_PrimoClassificato, ' ', sizeof MK_PrimoClassificato);
            memset(MK_SecondoClassificato, ' ', sizeof MK_SecondoClassificato);
            memset(VD_PrimoClassificato, ' ', sizeof VD_PrimoClassificato);
            memset(VD_SecondoClassificato, ' ', sizeof VD_SecondoClassificato);
            for (int* buffer : {MK_Confidenza, VD_Confidenza})
                for (int i = 0; i < kStatisticEntries; ++i)
                    buffer[i] = -1;
        }
    }
    if (FramingModeEnabled) {
        FramesCount = 0;
        WaveformLength = a.count;
    }
    const bool saveMode = variant != Variant::Classic && StatisticModeEnabled && SaveFileModeEnabled;
    int length = 0;
    int result = 0;
    double work[kFrameLength];
    for (int f = 0; f < frames && result == 0; ++f) {
        const MicrFrame& frame = list[f];
        MT_Posizione = f;
        for (int i = 0; i < kFrameLength; ++i) {
            // A frame near the end of the waveform is completed with silence.
            unsigned long long at = (unsigned long long)frame.start + unsigned(i);
            work[i] = at < a.count ? a.samples[at] : 0.0;
        }
        if (FramingModeEnabled && FramesCount < kStatisticEntries)
            Frames[FramesCount++] = frame;
        result = MQNormalizza(work, kFrameLength, 0, 100.0);
        if (result < 0)
            break;
        char path[4096];
        if (saveMode && DocumentsPath(path, sizeof path, "valutazioni.txt"))
            pFileVal = OpenDiagnosticFile(path, f == 0 ? "w" : "a");
        unsigned char record[8] = {'X', 0, 'X', 0, 'X', 0, 'X', 0};
        char character = a.reject;
        switch (variant) {
        case Variant::Classic:
            MQRiconoscimento(work, &character, a.reject, unsigned(a.mode), a.dumpPath, a.thresholdFlag, log);
            break;
        case Variant::Plus2:
            if (a.classifierSelector == 1)
                MQRiconoscimento_ZELMICR(work, &character, a.reject, unsigned(a.mode), a.dumpPath,
                                         a.thresholdFlag, a.classifierFlag, a.frameFileValue,
                                         StatisticModeEnabled, record);
            else
                MQRiconoscimento(work, &character, a.reject, unsigned(a.mode), a.dumpPath, a.thresholdFlag,
                                 nullptr);
            break;
        case Variant::Multi:
            if (a.classifierSelector == 1)
                MQRiconoscimento_ZELMICRMULTI(work, &character, a.reject, unsigned(a.mode), a.dumpPath,
                                              a.thresholdFlag, a.classifierFlag, a.frameFileValue,
                                              StatisticModeEnabled, record, a.family, a.head, a.matrix);
            else
                MQRiconoscimento(work, &character, a.reject, unsigned(a.mode), a.dumpPath, a.thresholdFlag,
                                 nullptr);
            break;
        case Variant::Plus:
            // This decoder frames only: every frame shows as the reject symbol.
            character = a.reject;
            break;
        }
        if (log && variant != Variant::Classic && character == a.reject)
            LogRejectBlock(log, frame, record, work);
        if (pFileVal != nullptr) {
            fclose(pFileVal);
            pFileVal = nullptr;
        }
        if (saveMode && a.classifierSelector == 1 && a.frameFileValue != 0 && variant != Variant::Plus) {
            char name[64];
            snprintf(name, sizeof name, "Frame_%d.txt", f + 1);
            FILE* file = DocumentsPath(path, sizeof path, name) ? OpenDiagnosticFile(path, "a") : nullptr;
            if (file != nullptr) {
                for (double value : work)
                    fprintf(file, "%.2lf\t", value);
                fprintf(file, "\n");
                fclose(file);
            } else if (log && variant == Variant::Multi) {
                // Diagnostics that cannot be written do not cost the document its code line.
                Log(log, __FILE__, __LINE__, ERROR, "ErrorFrameFiles %d", errno);
            } else if (log) {
                Log(log, __FILE__, __LINE__, ERROR, "ErrorFrameFiles");
            }
        }
        if (saveMode) {
            FILE* file = DocumentsPath(path, sizeof path, "frame.txt")
                             ? OpenDiagnosticFile(path, f == 0 ? "w" : "a")
                             : nullptr;
            if (file != nullptr) {
                for (double value : work)
                    fprintf(file, "%.0lf\n", value);
                fprintf(file, "%s\n", variant == Variant::Plus ? "-" : "=");
                fclose(file);
            } else if (log && variant == Variant::Multi) {
                Log(log, __FILE__, __LINE__, ERROR, "ErrorFrameFiles %d", errno);
            } else if (log && variant == Variant::Plus2) {
                Log(log, __FILE__, __LINE__, ERROR, "ErrorFrameFiles");
            }
        }
        if (a.blankMode != 0 && f > 0) {
            unsigned int gap = (frame.start - list[f - 1].start) / 115;
            if (gap > 1) {
                unsigned int blanks = a.blankMode == 1 ? 1 : gap - 1;
                for (unsigned int b = 0; b < blanks && result == 0; ++b)
                    if (!Append(a.codeline, length, a.mostFrames, ' '))
                        result = -1;
            }
        }
        if (result == 0 && !Append(a.codeline, length, a.mostFrames, character))
            result = -1;
    }
    if (pFileVal != nullptr) {
        fclose(pFileVal);
        pFileVal = nullptr;
    }
    if (variant != Variant::Classic)
        VD_Codeline[frames < kStatisticEntries ? frames : kStatisticEntries] = '\0';
    cmnFree(list);
    if (result != 0)
        a.codeline[0] = '\0';
    return result;
}

} // namespace

int MQDecodeMICR(double* samples, unsigned int count, char* codeline, int mostFrames, char reject, int mode,
                 const char* dumpPath, int* thresholdFlag, unsigned int blankMode,
                 unsigned long long highPass, EventLog* log) {
    return Decode(Variant::Classic, {samples, count, codeline, mostFrames, reject, mode, dumpPath,
                                     thresholdFlag, blankMode, highPass, false, 0, 0, 0, true, log, 0, 0, 0});
}

int MQDecodeMICRMsxPlus2(double* samples, unsigned int count, char* codeline, int mostFrames, char reject,
                         int mode, const char* dumpPath, int* thresholdFlag, unsigned int blankMode,
                         unsigned long long highPass, bool classifierFlag, unsigned long long frameFileValue,
                         unsigned int, unsigned int framingSelector, unsigned int classifierSelector,
                         bool filter, EventLog* log) {
    return Decode(Variant::Plus2, {samples, count, codeline, mostFrames, reject, mode, dumpPath,
                                   thresholdFlag, blankMode, highPass, classifierFlag, frameFileValue,
                                   framingSelector, classifierSelector, filter, log, 0, 0, 0});
}

int MQDecodeMICRMsxPlusMULTI(double* samples, unsigned int count, char* codeline, int mostFrames, char reject,
                             int mode, const char* dumpPath, int* thresholdFlag, unsigned int blankMode,
                             unsigned long long highPass, bool classifierFlag,
                             unsigned long long frameFileValue, unsigned int, unsigned int framingSelector,
                             unsigned int classifierSelector, bool filter, EventLog* log, unsigned int family,
                             unsigned int headVersion, unsigned int matrixVersion) {
    return Decode(Variant::Multi,
                  {samples, count, codeline, mostFrames, reject, mode, dumpPath, thresholdFlag, blankMode,
                   highPass, classifierFlag, frameFileValue, framingSelector, classifierSelector, filter, log,
                   family, headVersion, matrixVersion});
}

int MQDecodeMICRMsxPlus(double* samples, unsigned int count, char* codeline, int mostFrames, char reject,
                        int mode, const char*, int*, unsigned int blankMode, unsigned long long highPass,
                        bool, unsigned long long, unsigned int, unsigned char, bool filter, EventLog* log) {
    return Decode(Variant::Plus, {samples, count, codeline, mostFrames, reject, mode, nullptr, nullptr,
                                  blankMode, highPass, false, 0, 1, 0, filter, log, 0, 0, 0});
}

int GetStatisticMICRBuffers(char* mkFirst, int* mkConfidence, char* vdFirst, int* vdConfidence,
                            unsigned int* count) {
    MicrLock lock;
    if (!mkFirst || !mkConfidence || !vdFirst || !vdConfidence || !count)
        return -1;
    if (!StatisticModeEnabled)
        return -11;
    int entries = MT_Posizione + 1;
    if (entries > kStatisticEntries)
        entries = kStatisticEntries;
    if (entries < 0)
        entries = 0;
    memcpy(mkFirst, MK_PrimoClassificato, size_t(entries));
    memcpy(mkConfidence, MK_Confidenza, size_t(entries) * sizeof(int));
    memcpy(vdFirst, VD_PrimoClassificato, size_t(entries));
    memcpy(vdConfidence, VD_Confidenza, size_t(entries) * sizeof(int));
    *count = unsigned(entries);
    return 0;
}

int GetFrames(MicrFrame* frames, int* count, unsigned int* waveformLength) {
    MicrLock lock;
    if (!frames || !count || !waveformLength)
        return -1;
    if (!FramingModeEnabled) {
        *count = 0;
        return -12;
    }
    int wanted = *count < 0 ? 0 : *count;
    int copied = wanted < FramesCount ? wanted : FramesCount;
    memcpy(frames, Frames, size_t(copied) * sizeof(MicrFrame));
    *count = copied;
    *waveformLength = WaveformLength;
    return 0;
}

void MQgetResult(char* mkFirst, int* mkConfidence, char* dtwFirst, int* dtwConfidence, char* mkSecond,
                 int* mkSecondConfidence, char* vdFirst, char* vdSecond, int* vdConfidence,
                 char* vdCodeline) {
    MicrLock lock;
    auto copy = [](void* to, const void* from, size_t size) {
        if (to)
            memcpy(to, from, size);
    };
    copy(mkFirst, MK_PrimoClassificato, sizeof MK_PrimoClassificato);
    copy(mkConfidence, MK_Confidenza, sizeof MK_Confidenza);
    copy(dtwFirst, DTW_PrimoClassificato, sizeof DTW_PrimoClassificato);
    copy(dtwConfidence, DTW_Confidenza, sizeof DTW_Confidenza);
    copy(mkSecond, MK_SecondoClassificato, sizeof MK_SecondoClassificato);
    copy(mkSecondConfidence, MK_Confidenza2, sizeof MK_Confidenza2);
    copy(vdFirst, VD_PrimoClassificato, sizeof VD_PrimoClassificato);
    copy(vdSecond, VD_SecondoClassificato, sizeof VD_SecondoClassificato);
    copy(vdConfidence, VD_Confidenza, sizeof VD_Confidenza);
    copy(vdCodeline, VD_Codeline, kStatisticEntries);
}

void MQResetBuffer(double* values, int count) {
    MicrLock lock;
    if (values == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        values[i] = 0;
}

int MQAlign(char* first, char* second) {
    MicrLock lock;
    CStringAlignment aligner;
    return aligner.Align(first, second);
}
