#pragma once
// The E-13B recogniser of the Tolvan engines: decoding of a code line's magnetic waveform, waveform
// filtering and framing, the character classifiers, the training sets and their files. All state is
// process-wide and every entry point runs under one process-wide lock.

#include <cstdint>

class CMatrix;
class EventLog;
class LinkedList;

// One character's frame of the waveform: 100 samples from its first peak.
struct MicrFrame {
    unsigned int start;
    unsigned int end;
    double energy;
    unsigned int width;
};

// A list entry of the MULTI training-set interface.
struct _trnitem {
    double* bRed_vector;
    double** WRed_matrix;
    int* trn_labels_int;
    int** trn_data_fast_int;
    double** AverageWave;
    double** DevStd;
    unsigned int device_family;
    unsigned int use_count;
    unsigned int head_version;
    unsigned int matrix_version;
    unsigned long long owns_rows;
    // Dimensions the set was read with.
    unsigned int frame_length;
    unsigned int components;
    unsigned int samples;
    int16_t* packed;
    unsigned int packed_stride;
};

// The E-13B symbols in class order.
extern const char MICRSymbols[15];
// The class order of the Verdano classifier (';' and '<' exchanged).
extern const char MICRSymbolsVD[15];

// Decoders: 0, or a negative failure. The code line receives one character per frame (the reject
// symbol for a refused frame) with blanks between distant frames, in waveform order.
int MQDecodeMICR(double* samples, unsigned int count, char* codeline, int mostFrames, char reject, int mode,
                 const char* dumpPath, int* thresholdFlag, unsigned int blankMode,
                 unsigned long long highPass, EventLog* log);
int MQDecodeMICRMsxPlus2(double* samples, unsigned int count, char* codeline, int mostFrames, char reject,
                         int mode, const char* dumpPath, int* thresholdFlag, unsigned int blankMode,
                         unsigned long long highPass, bool classifierFlag, unsigned long long frameFileValue,
                         unsigned int further, unsigned int framingSelector, unsigned int classifierSelector,
                         bool filter, EventLog* log);
int MQDecodeMICRMsxPlusMULTI(double* samples, unsigned int count, char* codeline, int mostFrames, char reject,
                             int mode, const char* dumpPath, int* thresholdFlag, unsigned int blankMode,
                             unsigned long long highPass, bool classifierFlag,
                             unsigned long long frameFileValue, unsigned int further,
                             unsigned int framingSelector, unsigned int classifierSelector, bool filter,
                             EventLog* log, unsigned int family, unsigned int headVersion,
                             unsigned int matrixVersion);
// Frames the waveform without classifying: every frame gives the reject symbol.
int MQDecodeMICRMsxPlus(double* samples, unsigned int count, char* codeline, int mostFrames, char reject,
                        int mode, const char* dumpPath, int* thresholdFlag, unsigned int blankMode,
                        unsigned long long highPass, bool classifierFlag, unsigned long long frameFileValue,
                        unsigned int further, unsigned char selectors, bool filter, EventLog* log);

// Queries about the last decoding.
int GetStatisticMICRBuffers(char* mkFirst, int* mkConfidence, char* vdFirst, int* vdConfidence,
                            unsigned int* count);
int GetFrames(MicrFrame* frames, int* count, unsigned int* waveformLength);
void MQgetResult(char* mkFirst, int* mkConfidence, char* dtwFirst, int* dtwConfidence, char* mkSecond,
                 int* mkSecondConfidence, char* vdFirst, char* vdSecond, int* vdConfidence, char* vdCodeline);
void MQResetBuffer(double* values, int count);
int MQAlign(char* first, char* second);
void MQErrorDumping(const char* path, unsigned long long rejected, const double* frame, char firstChoice,
                    char secondChoice, double firstProbability, double secondPercentage, char secondaryResult,
                    double secondarySecondPercentage);

// Filtering, framing and frame operations.
int MQFiltroPassaAlto(unsigned int mode, double* samples, unsigned int count);
int MQFiltro(unsigned int mode, double* samples, unsigned int count);
int MQFraming(double* samples, unsigned int count, MicrFrame** frames);
int MQFraming_test(double* samples, unsigned int count, MicrFrame** frames);
// The framing's state machine: whether the peaks from the current one form a character frame (3, 4 or
// 5), not yet (0), or -8 at the 10000th peak. Pending and current peak are read and written; the
// frame's fields are written when one is found.
int FramingFSM(const unsigned int* positions, const double* values, const double* samples, unsigned int scan,
               unsigned int recorded, unsigned int* pending, unsigned int* current, unsigned int* lastPeak,
               unsigned int* peaksInFrame, unsigned int* frameStart, unsigned int* frameEnd, double* energy,
               double meanAmplitude, unsigned int lastProposedStart, unsigned int accepted,
               unsigned int* width);
int FramingFSM_test(const unsigned int* positions, const double* values, const double* samples,
                    unsigned int scan, unsigned int recorded, unsigned int* pending, unsigned int* current,
                    unsigned int* lastPeak, unsigned int* peaksInFrame, unsigned int* frameStart,
                    unsigned int* frameEnd, double* energy, double meanAmplitude,
                    unsigned int lastProposedStart, unsigned int accepted, unsigned int* width);
int NoiseAlgorithmParams(unsigned int* positions, double* values, const double* frame, unsigned int lowest,
                         unsigned int highest);
int NoiseAlgorithmParams_test(unsigned int* positions, double* values, const double* frame,
                              unsigned int lowest, unsigned int highest);
int MQNormalizza(double* frame, int count, int mode, double scale);
int MQRimuoviOffset(double* frame, int count);
int MQRiduzioneFrame(double* frame, unsigned int factor);
int MQStretching(double* frame, int count, int shift);

// Classifiers: a frame is 100 normalised samples.
char knnRiconoscimento_fast2(const double* frame, char* first, double* firstDistance, char* second,
                             double* secondDistance, int threshold);
char knnRiconoscimento_fast2MULTI(const double* frame, char* first, double* firstDistance, char* second,
                                  double* secondDistance, int threshold, unsigned int family,
                                  unsigned int head, unsigned int matrix);
char knnRiconoscimento_KESTRIN(const double* frame, char* first, double* firstDistance, char* second,
                               double* secondDistance, int threshold, int passes);
char knnRiconoscimento_KESTRINMULTI(const double* frame, char* first, double* firstDistance, char* second,
                                    double* secondDistance, int threshold, int passes, unsigned int family,
                                    unsigned int head, unsigned int matrix);
char MQRiconoscimentoDTW2(const double* frame, char* first, double* firstDistance, char* second,
                          double* secondDistance, unsigned int threshold);
char MQRiconoscimentoDTW2MULTI(const double* frame, char* first, double* firstDistance, char* second,
                               double* secondDistance, unsigned int threshold, unsigned int family,
                               unsigned int head, unsigned int matrix);
void MQRiconoscimentoDTW(const double* frame, char* result, double* percentage);
char MQRiconoscimentoMK2(const double* frame, char* first, double* firstScore, char* second,
                         double* secondScore, int threshold);
char MQRiconoscimentoMK2MULTI(const double* frame, char* first, double* firstScore, char* second,
                              double* secondScore, int threshold, unsigned int family, unsigned int head,
                              unsigned int matrix);
char RicVerdano(const double* frame, char* first, double* firstScore, char* second, double* secondScore,
                int threshold);
char RicVerdanoMULTI(const double* frame, char* first, double* firstScore, char* second, double* secondScore,
                     int threshold, unsigned int family, unsigned int head, unsigned int matrix);
// The linear model of the Verdano classifier: out = T(W2) x (T(W) x x + b) + b2.
void Classification(CMatrix* x, CMatrix* W, CMatrix* b, CMatrix* W2, CMatrix* b2, CMatrix* out);
// The transpose of the matrix.
CMatrix velkProva(CMatrix* matrix);
void trova_primo_secondo_class(const double* scores, double* bestScore, int* bestIndex, double* secondScore,
                               int* secondIndex);
// The record: four (character, percentage) pairs: nearest neighbours, DTW, likelihood, Verdano.
int MQRiconoscimento_ZELMICR(const double* frame, char* result, char reject, unsigned int mode,
                             const char* dumpPath, int* thresholdFlag, bool flag, unsigned long long value,
                             bool statistics, unsigned char* record);
int MQRiconoscimento_ZELMICRMULTI(const double* frame, char* result, char reject, unsigned int mode,
                                  const char* dumpPath, int* thresholdFlag, bool flag,
                                  unsigned long long value, bool statistics, unsigned char* record,
                                  unsigned int family, unsigned int head, unsigned int matrix);
int MQRiconoscimento_ZELMICR2(const double* frame, char* result, char reject, unsigned int mode,
                              const char* dumpPath, int* thresholdFlag, bool flag, unsigned long long value,
                              bool statistics, unsigned char* record, bool thresholdSet);
void MQRiconoscimento(const double* frame, char* result, char reject, unsigned int mode, const char* dumpPath,
                      int* thresholdFlag, EventLog* log);

// Training sets (families 0 Scryon X, 1 Scryon S, 2 Q:Mark). 1 success, 0 failure.
int MQSetTrainingSet(unsigned int family, unsigned int headVersion, const void* source, unsigned int isFile,
                     int logSwitch, EventLog* log);
int MQSetTrainingSetMULTI(unsigned int family, unsigned int headVersion, unsigned int* matrixVersion,
                          const void* source, unsigned int isFile, int logSwitch,
                          unsigned int* headVersionOut, unsigned int* familyOut, EventLog* log);
int loadSetTraining(const void* source, unsigned int family, unsigned int isFile, EventLog* log);
int loadSetTrainingMULTI(const void* source, unsigned int headVersion, unsigned int family,
                         unsigned int* matrixVersion, unsigned int isFile, EventLog* log);
int MQRead_trn_from_binfile(const unsigned char* buffer, const char* path, EventLog* log);
int MQRead_trn_from_binfileMULTI(const unsigned char* buffer, const char* path, unsigned int family,
                                 unsigned int* matrixVersion, unsigned int headVersion, EventLog* log);
int MQWrite_trn_on_binfile(const char* path, unsigned int family, unsigned int algorithmVersion,
                           unsigned int headVersion, unsigned int matrixVersion, unsigned int components,
                           unsigned int frameLength, const unsigned int* samplesPerClass,
                           const unsigned int* furtherWords);
int MQWrite_trn_on_binfileMULTI(const char* path, unsigned int family, unsigned int algorithmVersion,
                                unsigned int headVersion, unsigned int matrixVersion, unsigned int components,
                                unsigned int frameLength, const unsigned int* samplesPerClass,
                                const unsigned int* furtherWords);
int MQFreeBufferTrainingSet();
int MQFreeBufferTrainingSetMULTI(unsigned int family, unsigned int headVersion, unsigned int matrixVersion);
bool find_training_set(LinkedList* list, _trnitem** entry, int family, unsigned int headVersion,
                       unsigned int matrixVersion, unsigned int* position);
int save_training();
int save_training2();
// The list of the MULTI interface (null when it could not be made at load time).
LinkedList* TrainingList();

// The alignment of two code lines and the MICR and OCR merge: StringAlignment.h.
