#pragma once
// The QV magnetic decoder: the raw MICR check and its readers. E-13B by segmentation, a template
// double check and a shape classifier; CMC-7 by transitions and by peaks.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)
extern "C" {

// One character of the magnetic character list.
struct MicrCharRecord {
    char cC;
    uint8_t bC;
    int32_t iCW;
    int32_t iCOffset;
    int32_t iConfidence;
    int32_t iPeak[16];
    int32_t iWidth[16];
    int32_t iHeight[16];
};

// An entry of an E-13B waveform template: a peak (level not 0; before and after are the samples
// its shape test wants either side) or a quiet zone (level 0; before is the window extension,
// after the run length). Position 0 ends a template.
struct QvTemplateEntry {
    int32_t position;
    int32_t level;
    int32_t before;
    int32_t after;
    int32_t weight;
    int32_t shape;
};

struct QvTemplate {
    int32_t width;
    int32_t minimumWidth;
    int32_t maximumWidth;
    int32_t penalty;
    QvTemplateEntry entries[12];
};

// A row of the classifier's shape table: expected width, peak offsets and levels (0..255).
struct MicrShape {
    char cC;
    int32_t iWidth;
    int32_t iOffset[8];
    int32_t iSize[8];
};

extern MicrCharRecord stChar[400];
extern MicrCharRecord stTransChar[100];
extern char szMICRData[100];
extern char szConfData[100];
extern char sz2MICR[100];
extern char sz2Conf[100];
extern char sz2MICRData[100];
extern char sz2ConfData[100];
extern int32_t iMICROffsetData[100];
extern const char bCharacter[19];
extern int32_t iFirstTime;
extern int32_t iSource;
extern int32_t iPermSource;
extern int32_t iPARSE_CLIP_VALUE_MIN;
extern int32_t iPARSE_CLIP_VALUE_MAX;
extern const QvTemplate FindCharacters[18];
extern const MicrShape stMICRShape[16];

int MicrCheck(uint16_t* samples, uint32_t byteCount, char* codeLine, char* confidence);
int MICRDEC_Data(char* codeLine, char* confidence, int32_t* offsets, char* codeLine2, char* confidence2);

// E-13B. The exported forms read the waveform without knowing its length: the buffer must hold
// iCOffset + 300 samples (DoubleCheckCharacter, IsItAMICR) or end + 34 (MapCharAgain).
int CreateBMPChar(uint16_t* samples, int32_t byteCount);
int MapCharAgain(int index, int start, uint16_t* samples, int end, int base);
int DoubleCheckCharacter(MicrCharRecord* record, const uint8_t* samples, int base);
int IsItAMICR(MicrCharRecord* record, const uint16_t* samples, int baseline);

// CMC-7.
int FindTransCMC7(uint16_t* samples, int bytes);
int FindPeaksCMC7(uint16_t* samples, int bytes);
int MergeCMC7CharData(int transitionCount, int peakCount);
void SetCMC7Char(int index, int confidence);
int MapCharCMC7(int index, int start, uint16_t* samples, int end, int baseline, int upper, int lower);
int IdentifyCMC7Char(int index, int confidence);
}
#pragma GCC visibility pop

namespace brm::micr::qv {

// The converted waveform: levels in the low bytes of little-endian words. Reads outside it give
// the resting level.
struct Wave {
    const uint8_t* bytes;
    long count;

    int At(long i) const { return i >= 0 && i < count ? bytes[2 * i] : 127; }
    int High(long i) const { return i >= 0 && i < count ? bytes[2 * i + 1] : 0; }
};

// Lines for the client's debug output, sent once the MICR lock is released.
struct Pending {
    // Each line and whether it goes to the debug output as it is (else stamped into the trace).
    std::vector<std::pair<bool, std::string>> lines;

    void Add(bool direct, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void Flush();
};

// The readers on a waveform of known length; the exported forms call them.
int SegmentE13B(const Wave& wave, long byteCount, Pending* pending);
int MapChar(int index, int start, const Wave& wave, int end, int base);
int DoubleCheck(MicrCharRecord& record, const Wave& wave, int base);
int Classify(MicrCharRecord& record, const Wave& wave, int baseline, Pending* pending);
// The classifier in two steps: what depends on the record alone (its trimmed width and level map),
// then the score against the shape row of the record's character.
struct Prepared {
    bool abnormal;
    int width;
    int map[256];
};
Prepared Prepare(const MicrCharRecord& record, const Wave& wave, int baseline);
int Score(MicrCharRecord& record, const Prepared& prepared, const Wave& wave, int baseline, Pending* pending);
int FindTransitions(const Wave& wave, long bytes);
int FindPeaks(const Wave& wave, long bytes);
int MergeCmc7(int transitionCount, int peakCount);
int MapCmc7(int index, int start, const Wave& wave, int end, int baseline, int upper, int lower);
int IdentifyCmc7(int index, int confidence);
void SetCmc7(int index, int confidence);
void SetClipLevels(bool cmc7);
// Where a reader stops: `margin` samples before the end, or before a noise burst.
long SignalEnd(const Wave& wave, long samples, int margin);
// The code line from the records of stChar and the second-reading texts; the E-13B merge of the two
// readings into the code line.
void BuildLine(char* codeLine, char* confidence);
void MergeReadings(char* codeLine);

// Scanner type for which the source kinds were chosen (0: none yet).
void ForgetSourceKinds();

} // namespace brm::micr::qv
