#pragma once
// State the E-13B recogniser keeps for the whole process, the one lock that serialises every
// decoding, query and training-set call, and the logging that waits until that lock is released.

#include "EventLog.h"
#include "MICRQuill.h"

#include <cstdint>
#include <cstdio>

namespace micr {

constexpr int kStatisticEntries = 200;
constexpr int kFrameLength = 100;
constexpr int kClasses = 14;
constexpr int kTrainingSamples = 14000;
// Within this range 30 squared differences sum exactly in 32 bits.
constexpr int kPackedRange = 4000;

// The MICR lock: recursive, so an entry point may call another; log lines asked for while it is held
// are written once the outermost holder lets go, so no log callback runs under it.
class MicrLock {
public:
    MicrLock();
    ~MicrLock();
    MicrLock(const MicrLock&) = delete;
    MicrLock& operator=(const MicrLock&) = delete;
};

// Writes through the device log (or the engine log when log is null and engineLog is set), at once
// or when the MICR lock is released.
void Log(EventLog* log, const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
    CMN_PRINTF_LIKE(5, 6);
void EngineLog(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
    CMN_PRINTF_LIKE(4, 5);

// A double made an integer the way the recogniser stores confidences: truncated toward zero, with
// values that are not finite taken as 0 and the rest saturated.
int TruncateToInt(double value);

// The folder Documents of the home folder, made owner-only when missing; false without a home.
bool DocumentsPath(char* out, size_t size, const char* name);
// A diagnostic file opened owner-only for writing ("w" empties it, "a" appends).
FILE* OpenDiagnosticFile(const char* path, const char* mode);

// One training set: the six fields with the dimensions it was read with.
struct TrainingSet {
    double** AverageWave = nullptr;
    double** DevStd = nullptr;
    double** WRed_matrix = nullptr;
    double* bRed_vector = nullptr;
    int** trn_data_fast_int = nullptr;
    int* trn_labels_int = nullptr;
    unsigned int frameLength = 0;
    unsigned int components = 0;
    unsigned int samples = 0;
    bool ownsRows = false;
    // The samples once more as 16-bit values padded to packedStride, when every value lies within
    // kPackedRange (null otherwise), grouped into small boxes for an exact nearest-neighbour search
    // in SIMD: see PackedLayout.
    int16_t* packed = nullptr;
    unsigned int packedStride = 0;
    bool Complete() const {
        return AverageWave && DevStd && WRed_matrix && bRed_vector && trn_data_fast_int && trn_labels_int;
    }
};

// The packed samples in one block, arranged as a tree of boxes per label: a header of 8 values (the
// node count, then the leaf count), the rows in tree order, the original index of each row, the root
// node of each label (-1 for none), each node's first row, end row and two children (-1 for a leaf),
// each node's least and greatest value of every component, each node's leaf block (-1 for an inner
// node), and the leaf blocks: a leaf's rows again in groups of kBlockRows, each group component pair
// by pair, kBlockRows rows of two values for each pair (rows past the leaf's end zero), so that one
// pass over a group gives the distances of all its rows.
struct PackedLayout {
    static constexpr unsigned int kLeafRows = 32;
    static constexpr unsigned int kBlockRows = 16;
    struct Node {
        int32_t first, end, left, right;
    };
    const int16_t* rows = nullptr;
    const int32_t* order = nullptr;
    const int32_t* roots = nullptr;
    const Node* nodes = nullptr;
    const int16_t* boxes = nullptr; // per node: stride least values, then stride greatest
    const int32_t* leafBlocks = nullptr;
    const int16_t* blocks = nullptr; // per leaf: stride * kLeafRows values
    struct Label {
        int32_t firstLeaf, leaves, firstGroup, unused;
    };
    const Label* labels = nullptr;
    const int32_t* leafNodes = nullptr;
    const int16_t* groups = nullptr; // per group: stride * kBlockRows least values, as many greatest
    unsigned int nodeCount = 0, leafCount = 0, groupCount = 0;
    static size_t Bytes(unsigned int samples, unsigned int stride, unsigned int nodes, unsigned int leaves,
                        unsigned int groups) {
        return 16 + size_t(samples) * stride * 2 + size_t(samples) * 4 + 14 * 4 + size_t(nodes) * sizeof(Node) +
               size_t(nodes) * stride * 4 + size_t(nodes) * 4 + size_t(leaves) * stride * kLeafRows * 2 +
               14 * sizeof(Label) + size_t(leaves) * 4 + size_t(groups) * stride * kBlockRows * 4;
    }
    PackedLayout(const int16_t* block, unsigned int samples, unsigned int stride) {
        nodeCount = uint16_t(block[0]) | unsigned(uint16_t(block[1])) << 16;
        leafCount = uint16_t(block[2]) | unsigned(uint16_t(block[3])) << 16;
        groupCount = uint16_t(block[4]) | unsigned(uint16_t(block[5])) << 16;
        rows = block + 8;
        order = reinterpret_cast<const int32_t*>(rows + size_t(samples) * stride);
        roots = order + samples;
        nodes = reinterpret_cast<const Node*>(roots + 14);
        boxes = reinterpret_cast<const int16_t*>(nodes + nodeCount);
        leafBlocks = reinterpret_cast<const int32_t*>(boxes + size_t(nodeCount) * stride * 2);
        blocks = reinterpret_cast<const int16_t*>(leafBlocks + nodeCount);
        labels = reinterpret_cast<const Label*>(blocks + size_t(leafCount) * stride * kLeafRows);
        leafNodes = reinterpret_cast<const int32_t*>(labels + 14);
        groups = reinterpret_cast<const int16_t*>(leafNodes + leafCount);
    }
};

// The set the single-set classifiers read, and the family they were selected for.
TrainingSet& CurrentSet();
extern unsigned int m_device;
extern unsigned int m_head_ver;
extern int debug_trace;

// The list entry of the MULTI interface with the given keys, or null; also the set that the MULTI
// classifiers use. The view is shared by the look-ups of a thread: valid until its next one.
const TrainingSet* FindListSet(unsigned int family, unsigned int head, unsigned int matrix);

// Decoder switches and statistics buffers.
extern bool StatisticModeEnabled;
extern bool SaveFileModeEnabled;
extern bool FramingModeEnabled;
extern int MT_Posizione;
extern char MK_PrimoClassificato[kStatisticEntries];
extern int MK_Confidenza[kStatisticEntries];
extern char MK_SecondoClassificato[kStatisticEntries];
extern int MK_Confidenza2[kStatisticEntries];
extern char DTW_PrimoClassificato[kStatisticEntries];
extern int DTW_Confidenza[kStatisticEntries];
extern char VD_PrimoClassificato[kStatisticEntries];
extern char VD_SecondoClassificato[kStatisticEntries];
extern int VD_Confidenza[kStatisticEntries];
extern char VD_Codeline[kStatisticEntries + 1];
extern FILE* pFileVal;
extern double valutazioni[kClasses][kFrameLength];

// The statistics index of the frame being classified, or -1 when it lies past the buffers.
inline int StatisticIndex() {
    return MT_Posizione >= 0 && MT_Posizione < kStatisticEntries ? MT_Posizione : -1;
}

} // namespace micr
