// Training sets of the E-13B recogniser: the built-in sets, the current single set, the shared list
// of the MULTI interface, training-set files and buffers, and their text dumps.

#include "Crc32Static.h"
#include "LinkedList.h"
#include "MicrBuiltinSets.h"
#include "MicrState.h"
#include "SkapiException.h"
#include "TolvanFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace micr;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "training-set files are read in host order");

namespace micr {
unsigned int m_device = 0;
unsigned int m_head_ver = 0;
int debug_trace = 0;
} // namespace micr

namespace {

TrainingSet gCurrent;
bool m_complete_free_buffer = false;
unsigned int frlen = 0;
unsigned int ncampioni_tot = 0;
unsigned int m_cnt = 0;

#define TRACE(log, kind, ...)                                                                                \
    do {                                                                                                     \
        if (debug_trace)                                                                                     \
            Log(log, __FILE__, __LINE__, kind, __VA_ARGS__);                                                 \
    } while (0)

constexpr unsigned int kHeaderWords = 64;
constexpr unsigned int kHeaderBytes = kHeaderWords * 4;
constexpr unsigned int kSmallestSet = kHeaderBytes + 4;

unsigned int ExpectedSize(unsigned long long frameLength, unsigned long long components,
                          unsigned long long samples) {
    unsigned long long size = kHeaderBytes + (frameLength * (components + 28) + components) * 8 +
                              samples * (components + 1) * 4 + 4;
    return size > 0xFFFFFFFFull ? 0 : unsigned(size);
}

unsigned int ComponentsOf(unsigned int family) {
    return family == 2 ? 30 : 12;
}

const char* FamilyWord(unsigned int family) {
    switch (family) {
    case 0:
        return "SCRYONX";
    case 1:
        return "SCRYONS";
    case 2:
        return "QMARK";
    }
    return "UNKNOWN";
}

// The list of the MULTI interface, made when the library is loaded; a failure leaves it absent and
// the MULTI loads fail instead of the host being ended.
struct TrainingListHolder {
    LinkedList* list = nullptr;
    TrainingListHolder() {
        try {
            list = new LinkedList();
        } catch (const std::exception& e) {
            cmnLog(__FILE__, __LINE__, ERROR, "RIRAVIZE - Training list not created: %s", e.what());
            list = nullptr;
        }
    }
    ~TrainingListHolder();
};

void Release(TrainingSet& set) {
    if (set.ownsRows) {
        cmnFree(set.trn_labels_int);
        cmnFree(set.bRed_vector);
        if (set.WRed_matrix)
            for (unsigned int i = 0; i < set.frameLength; ++i)
                cmnFree(set.WRed_matrix[i]);
        for (double** table : {set.AverageWave, set.DevStd})
            if (table)
                for (int c = 0; c < kClasses; ++c)
                    cmnFree(table[c]);
        if (set.trn_data_fast_int)
            for (unsigned int i = 0; i < set.samples; ++i)
                cmnFree(set.trn_data_fast_int[i]);
    }
    cmnFree(set.WRed_matrix);
    cmnFree(set.AverageWave);
    cmnFree(set.DevStd);
    cmnFree(set.trn_data_fast_int);
    cmnFree(set.packed);
    set = TrainingSet{};
}

// The 16-bit copy of the samples, when they all fit, as a tree of boxes for the search: each label's
// samples are split at the median of their widest component until a node has at most
// PackedLayout::kLeafRows rows. Without it the search stays exhaustive and scalar.
void Pack(TrainingSet& set) {
    set.packed = nullptr;
    set.packedStride = 0;
    const unsigned int stride = (set.components + 7) / 8 * 8;
    if (set.samples == 0 || set.components == 0 || stride > 32)
        return;
    for (unsigned int s = 0; s < set.samples; ++s) {
        if (set.trn_labels_int[s] < 1 || set.trn_labels_int[s] > kClasses)
            return;
        for (unsigned int j = 0; j < set.components; ++j)
            if (set.trn_data_fast_int[s][j] > kPackedRange || set.trn_data_fast_int[s][j] < -kPackedRange)
                return;
    }
    std::vector<int> order(set.samples);
    for (unsigned int s = 0; s < set.samples; ++s)
        order[s] = int(s);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return set.trn_labels_int[a] < set.trn_labels_int[b]; });
    std::vector<PackedLayout::Node> nodes;
    auto build = [&](auto& self, int first, int end) -> int32_t {
        const int32_t index = int32_t(nodes.size());
        nodes.push_back({first, end, -1, -1});
        if (unsigned(end - first) <= PackedLayout::kLeafRows)
            return index;
        unsigned int widest = 0;
        int widestRange = -1;
        for (unsigned int j = 0; j < set.components; ++j) {
            int low = INT_MAX, high = INT_MIN;
            for (int r = first; r < end; ++r) {
                low = std::min(low, set.trn_data_fast_int[order[size_t(r)]][j]);
                high = std::max(high, set.trn_data_fast_int[order[size_t(r)]][j]);
            }
            if (high - low > widestRange) {
                widestRange = high - low;
                widest = j;
            }
        }
        const int middle = first + (end - first) / 2;
        std::nth_element(order.begin() + first, order.begin() + middle, order.begin() + end, [&](int a, int b) {
            return set.trn_data_fast_int[a][widest] < set.trn_data_fast_int[b][widest];
        });
        const int32_t left = self(self, first, middle);
        const int32_t right = self(self, middle, end);
        nodes[size_t(index)].left = left;
        nodes[size_t(index)].right = right;
        return index;
    };
    int32_t roots[kClasses];
    std::fill(roots, roots + kClasses, -1);
    for (unsigned int s = 0; s < set.samples;) {
        unsigned int e = s;
        const int label = set.trn_labels_int[order[s]];
        while (e < set.samples && set.trn_labels_int[order[e]] == label)
            ++e;
        roots[label - 1] = build(build, int(s), int(e));
        s = e;
    }
    const unsigned int count = unsigned(nodes.size());
    // Leaves are numbered in node order: each label's leaves follow one another.
    unsigned int leaves = 0, groups = 0;
    PackedLayout::Label labels[kClasses] = {};
    for (int c = 0; c < kClasses; ++c) {
        labels[c].firstLeaf = int32_t(leaves);
        labels[c].firstGroup = int32_t(groups);
        if (roots[c] < 0)
            continue;
        unsigned int last = count;
        for (int next = c + 1; next < kClasses && last == count; ++next)
            if (roots[next] >= 0)
                last = unsigned(roots[next]);
        for (unsigned int n = unsigned(roots[c]); n < last; ++n)
            labels[c].leaves += nodes[n].left < 0;
        leaves += unsigned(labels[c].leaves);
        groups += (unsigned(labels[c].leaves) + PackedLayout::kBlockRows - 1) / PackedLayout::kBlockRows;
    }
    const size_t bytes = PackedLayout::Bytes(set.samples, stride, count, leaves, groups);
    auto* block = static_cast<int16_t*>(cmnMalloc(int(bytes)));
    if (block == nullptr)
        return;
    block[0] = int16_t(count & 0xFFFF);
    block[1] = int16_t(count >> 16);
    block[2] = int16_t(leaves & 0xFFFF);
    block[3] = int16_t(leaves >> 16);
    block[4] = int16_t(groups & 0xFFFF);
    block[5] = int16_t(groups >> 16);
    PackedLayout layout(block, set.samples, stride);
    auto* rows = const_cast<int16_t*>(layout.rows);
    for (unsigned int r = 0; r < set.samples; ++r) {
        const_cast<int32_t*>(layout.order)[r] = order[r];
        for (unsigned int j = 0; j < set.components; ++j)
            rows[size_t(r) * stride + j] = int16_t(set.trn_data_fast_int[order[r]][j]);
    }
    memcpy(const_cast<int32_t*>(layout.roots), roots, sizeof roots);
    memcpy(const_cast<PackedLayout::Node*>(layout.nodes), nodes.data(), count * sizeof(PackedLayout::Node));
    auto* bounds = const_cast<int16_t*>(layout.boxes);
    for (unsigned int n = 0; n < count; ++n) {
        int16_t* least = bounds + size_t(n) * stride * 2;
        int16_t* greatest = least + stride;
        for (unsigned int j = 0; j < set.components; ++j) {
            least[j] = INT16_MAX;
            greatest[j] = INT16_MIN;
            for (int r = nodes[n].first; r < nodes[n].end; ++r) {
                least[j] = std::min(least[j], rows[size_t(r) * stride + j]);
                greatest[j] = std::max(greatest[j], rows[size_t(r) * stride + j]);
            }
        }
    }
    auto* leafBlocks = const_cast<int32_t*>(layout.leafBlocks);
    auto* blocks = const_cast<int16_t*>(layout.blocks);
    unsigned int leaf = 0;
    for (unsigned int n = 0; n < count; ++n) {
        leafBlocks[n] = -1;
        if (nodes[n].left >= 0)
            continue;
        leafBlocks[n] = int32_t(leaf * stride * PackedLayout::kLeafRows);
        int16_t* out = blocks + leafBlocks[n];
        for (int r = nodes[n].first; r < nodes[n].end; ++r) {
            const unsigned int at = unsigned(r - nodes[n].first);
            const unsigned int group = at / PackedLayout::kBlockRows, row = at % PackedLayout::kBlockRows;
            for (unsigned int j = 0; j < stride; ++j)
                out[(group * stride + j / 2 * 2) * PackedLayout::kBlockRows + row * 2 + j % 2] =
                    rows[size_t(r) * stride + j];
        }
        ++leaf;
    }
    memcpy(const_cast<PackedLayout::Label*>(layout.labels), labels, sizeof labels);
    auto* leafNodes = const_cast<int32_t*>(layout.leafNodes);
    auto* boxGroups = const_cast<int16_t*>(layout.groups);
    leaf = 0;
    for (unsigned int n = 0; n < count; ++n) {
        if (nodes[n].left >= 0)
            continue;
        leafNodes[leaf] = int32_t(n);
        const int c = set.trn_labels_int[order[size_t(nodes[n].first)]] - 1;
        const unsigned int at = leaf - unsigned(labels[c].firstLeaf);
        int16_t* least = boxGroups + (size_t(labels[c].firstGroup) + at / PackedLayout::kBlockRows) * stride *
                                         PackedLayout::kBlockRows * 2;
        int16_t* greatest = least + stride * PackedLayout::kBlockRows;
        const int16_t* box = layout.boxes + size_t(n) * stride * 2;
        const unsigned int slot = at % PackedLayout::kBlockRows;
        for (unsigned int j = 0; j < stride; ++j) {
            least[(j / 2 * 2) * PackedLayout::kBlockRows + slot * 2 + j % 2] = box[j];
            greatest[(j / 2 * 2) * PackedLayout::kBlockRows + slot * 2 + j % 2] = box[stride + j];
        }
        ++leaf;
    }
    set.packed = block;
    set.packedStride = stride;
}

TrainingSet FromItem(const _trnitem& item) {
    TrainingSet set;
    set.AverageWave = item.AverageWave;
    set.DevStd = item.DevStd;
    set.WRed_matrix = item.WRed_matrix;
    set.bRed_vector = item.bRed_vector;
    set.trn_data_fast_int = item.trn_data_fast_int;
    set.trn_labels_int = item.trn_labels_int;
    set.frameLength = item.frame_length;
    set.components = item.components;
    set.samples = item.samples;
    set.ownsRows = item.owns_rows != 0;
    set.packed = item.packed;
    set.packedStride = item.packed_stride;
    return set;
}

void ReleaseItem(_trnitem* item) {
    TrainingSet set = FromItem(*item);
    Release(set);
    delete item;
}

TrainingListHolder::~TrainingListHolder() {
    if (list == nullptr)
        return;
    _ITEM_DATA data;
    while (list->GetItem(0, data)) {
        ReleaseItem(static_cast<_trnitem*>(data.data));
        list->RemoveItem(0);
    }
    delete list;
    list = nullptr;
}

TrainingListHolder gTrainingList;

// Row tables over a family's static arrays.
bool BuildBuiltin(unsigned int family, TrainingSet& set, EventLog* log) {
    set = TrainingSet{};
    const unsigned int P = ComponentsOf(family);
    set.frameLength = kFrameLength;
    set.components = P;
    set.samples = kTrainingSamples;
    set.WRed_matrix = static_cast<double**>(cmnMalloc(kFrameLength * sizeof(double*)));
    set.AverageWave = static_cast<double**>(cmnMalloc(kClasses * sizeof(double*)));
    set.DevStd = static_cast<double**>(cmnMalloc(kClasses * sizeof(double*)));
    set.trn_data_fast_int = static_cast<int**>(cmnMalloc(kTrainingSamples * sizeof(int*)));
    if (!set.WRed_matrix || !set.AverageWave || !set.DevStd || !set.trn_data_fast_int) {
        TRACE(log, ERROR, "RIRAVIZE - DEFAULT mem alloc failed");
        Release(set);
        return false;
    }
    // The static arrays are never written through these tables.
    for (int i = 0; i < kTrainingSamples; ++i) {
        set.trn_data_fast_int[i] = const_cast<int*>(family == 2   ? trn_data_fast_int_Qmark[i]
                                                    : family == 1 ? trn_data_fast_int_ScryonS[i]
                                                                  : trn_data_fast_int_ScryonX[i]);
    }
    for (int i = 0; i < kFrameLength; ++i) {
        set.WRed_matrix[i] = const_cast<double*>(family == 2   ? WRed_matrix_Qmark[i]
                                                 : family == 1 ? WRed_matrixScryonS[i]
                                                               : WRed_matrix_ScryonX[i]);
    }
    for (int c = 0; c < kClasses; ++c) {
        set.AverageWave[c] = const_cast<double*>(family == 2   ? AverageWave_Qmark[c]
                                                 : family == 1 ? AverageWave_ScryonS[c]
                                                               : AverageWave_ScryonX[c]);
        set.DevStd[c] = const_cast<double*>(family == 2   ? DevStd_Qmark[c]
                                            : family == 1 ? DevStd_ScryonS[c]
                                                          : DevStd_ScryonX[c]);
    }
    set.bRed_vector = const_cast<double*>(family == 2   ? bRed_vector_Qmark
                                          : family == 1 ? bRed_vector_ScryonS
                                                        : bRed_vector_ScryonX);
    set.trn_labels_int = const_cast<int*>(family == 2   ? trn_labels_int_Qmark
                                          : family == 1 ? trn_labels_int_ScryonS
                                                        : trn_labels_int_ScryonX);
    set.ownsRows = false;
    Pack(set);
    return true;
}

uint32_t Word(const unsigned char* data, unsigned int index) {
    const unsigned char* p = data + 4 * index;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The source's bytes: the caller's buffer in place, or the file, whose header is read first and
// the rest only once the header and the file's size agree.
struct Source {
    const unsigned char* data = nullptr;
    size_t size = 0; // 0 for a buffer: its length is what word 0 says
    std::vector<unsigned char> file;
    int fd = -1;
    ~Source() {
        if (fd >= 0)
            close(fd);
    }
};

void LogOpenFailure(bool multi, EventLog* log) {
    if (multi)
        TRACE(log, ERROR, "RIRAVIZE - Open file failed (Err=%u)", unsigned(errno));
    else
        TRACE(log, ERROR, "RIRAVIZE - Open file failed");
}

// 1 with the header at hand, 0 on a failure that has been logged, -1 for a file too short to hold a set.
int OpenSource(const unsigned char* buffer, const char* path, bool multi, EventLog* log, Source& source) {
    if (buffer != nullptr) {
        source.data = buffer;
        return 1;
    }
    source.fd = tolvan::OpenRegularFile(path, O_RDONLY);
    struct stat info;
    if (source.fd < 0 || fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        LogOpenFailure(multi, log);
        return 0;
    }
    source.size = size_t(info.st_size);
    if (source.size < kSmallestSet)
        return -1;
    source.file.resize(kHeaderBytes);
    if (pread(source.fd, source.file.data(), kHeaderBytes, 0) != ssize_t(kHeaderBytes))
        return 0;
    source.data = source.file.data();
    return 1;
}

// The whole file, once its size is known to be that of a set.
bool LoadRest(bool multi, EventLog* log, Source& source) {
    if (source.fd < 0)
        return true;
    try {
        source.file.resize(source.size);
    } catch (const std::bad_alloc&) {
        if (multi)
            TRACE(log, ERROR, "RIRAVIZE - File alloc failed (Err=%u)", unsigned(ENOMEM));
        else
            TRACE(log, ERROR, "RIRAVIZE - File alloc failed");
        return false;
    }
    size_t done = kHeaderBytes;
    while (done < source.size) {
        ssize_t got = pread(source.fd, source.file.data() + done, source.size - done, off_t(done));
        if (got <= 0)
            break;
        done += size_t(got);
    }
    close(source.fd);
    source.fd = -1;
    source.data = source.file.data();
    return done == source.size;
}

struct Header {
    uint32_t words[kHeaderWords];
};

// Reads and checks a whole training set. Nothing is allocated for the set until the header, the
// size, the checksum and the labels have passed.
bool ReadSet(const unsigned char* buffer, const char* path, bool multi, unsigned int expectedFamily,
             unsigned int expectedHead, unsigned int* matrixOut, EventLog* log, Source& source) {
    int opened = OpenSource(buffer, path, multi, log, source);
    if (opened == 0)
        return false;
    if (opened < 0) {
        TRACE(log, ERROR, "RIRAVIZE - Wrong file size");
        return false;
    }
    Header header;
    for (unsigned int i = 0; i < kHeaderWords; ++i)
        header.words[i] = Word(source.data, i);
    const uint32_t* w = header.words;
    frlen = w[6];
    ncampioni_tot = 14u * w[7];
    if (matrixOut)
        *matrixOut = w[4];
    if (multi)
        TRACE(log, MESS,
              "RIRAVIZE - HEADER : Alg ver %u, Head ver %u, Matr ver %u, Comps %u, FrameLen %u, Samples %u",
              w[2], w[3], w[4], w[5], w[6], 14u * w[7]);
    else
        TRACE(log, ERROR,
              "RIRAVIZE - HEADER : Alg ver %u, Head ver %u, Matr ver %u, Comps %u, FrameLen %u, Samples %u",
              w[2], w[3], w[4], w[5], w[6], 14u * w[7]);
    bool matches = true;
    if (w[1] != expectedFamily) {
        TRACE(log, ERROR, "RIRAVIZE - Wrong Device type! File %u != Device %u", w[1], expectedFamily);
        matches = false;
    }
    if (w[3] != expectedHead) {
        TRACE(log, ERROR, "RIRAVIZE - Wrong Head version! File %u != Device %u", w[3], expectedHead);
        matches = false;
    }
    if (!matches)
        return false;

    const unsigned int L = w[6], P = w[5], perClass = w[7];
    bool consistent = L == kFrameLength && perClass * 14u == kTrainingSamples && P == ComponentsOf(w[1]);
    for (unsigned int c = 8; c <= 20 && consistent; ++c)
        consistent = w[c] == perClass;
    const unsigned int expected = consistent ? ExpectedSize(L, P, kTrainingSamples) : 0;
    consistent = consistent && w[0] == expected && (buffer != nullptr || source.size == expected);
    if (!consistent) {
        TRACE(log, ERROR, "RIRAVIZE - Wrong file size");
        return false;
    }
    if (!LoadRest(multi, log, source))
        return false;
    const unsigned char* data = source.data;
    unsigned int computed = 0xFFFFFFFFu;
    CCrc32Static::BufferCrc32(data, expected - 4, computed);
    const uint32_t stored = Word(data + expected - 4, 0);
    if (stored != computed) {
        TRACE(log, ERROR, "RIRAVIZE -  Checksum failed. File 0x%08X Check 0x%08X", stored, computed);
        return false;
    }
    const size_t labelsAt = expected - 4 - size_t(kTrainingSamples) * 4;
    for (int s = 0; s < kTrainingSamples; ++s) {
        uint32_t label = Word(data + labelsAt, unsigned(s));
        if (label < 1 || label > 14) {
            TRACE(log, ERROR, "RIRAVIZE - Wrong file size");
            return false;
        }
    }
    return true;
}

bool FillSet(const unsigned char* data, unsigned int P, bool multi, EventLog* log, TrainingSet& set) {
    set = TrainingSet{};
    set.frameLength = kFrameLength;
    set.components = P;
    set.samples = kTrainingSamples;
    set.ownsRows = true;
    const unsigned char* at = data + kHeaderBytes;
    set.AverageWave = static_cast<double**>(cmnMalloc(kClasses * sizeof(double*)));
    set.DevStd = static_cast<double**>(cmnMalloc(kClasses * sizeof(double*)));
    set.WRed_matrix = static_cast<double**>(cmnMalloc(kFrameLength * sizeof(double*)));
    set.trn_data_fast_int = static_cast<int**>(cmnMalloc(kTrainingSamples * sizeof(int*)));
    if (!set.AverageWave || !set.DevStd || !set.WRed_matrix || !set.trn_data_fast_int) {
        TRACE(log, ERROR, "RIRAVIZE - Alloc failed");
        Release(set);
        return false;
    }
    const int rowBytes = kFrameLength * sizeof(double);
    for (int c = 0; c < kClasses; ++c, at += rowBytes) {
        set.AverageWave[c] = static_cast<double*>(cmnMalloc(rowBytes));
        if (!set.AverageWave[c]) {
            if (multi && c > 0)
                TRACE(log, ERROR, "RIRAVIZE - Alloc failed. Cannot read avg.");
            else
                TRACE(log, ERROR, "RIRAVIZE -  Alloc failed. Cannot read avg.");
            Release(set);
            return false;
        }
        memcpy(set.AverageWave[c], at, size_t(rowBytes));
    }
    for (int c = 0; c < kClasses; ++c, at += rowBytes) {
        set.DevStd[c] = static_cast<double*>(cmnMalloc(rowBytes));
        if (!set.DevStd[c]) {
            TRACE(log, ERROR, "RIRAVIZE -  Alloc failed. Cannot read DevStd.");
            Release(set);
            return false;
        }
        memcpy(set.DevStd[c], at, size_t(rowBytes));
    }
    for (int i = 0; i < kFrameLength; ++i, at += P * sizeof(double)) {
        set.WRed_matrix[i] = static_cast<double*>(cmnMalloc(int(P * sizeof(double))));
        if (!set.WRed_matrix[i]) {
            TRACE(log, ERROR, "RIRAVIZE -  Alloc failed. Cannot read WRed.");
            Release(set);
            return false;
        }
        memcpy(set.WRed_matrix[i], at, P * sizeof(double));
    }
    set.bRed_vector = static_cast<double*>(cmnMalloc(int(P * sizeof(double))));
    if (!set.bRed_vector) {
        TRACE(log, ERROR, "RIRAVIZE -  Alloc failed. Cannot read WRed.");
        Release(set);
        return false;
    }
    memcpy(set.bRed_vector, at, P * sizeof(double));
    at += P * sizeof(double);
    for (int s = 0; s < kTrainingSamples; ++s, at += P * sizeof(int)) {
        set.trn_data_fast_int[s] = static_cast<int*>(cmnMalloc(int(P * sizeof(int))));
        if (!set.trn_data_fast_int[s]) {
            TRACE(log, ERROR, "RIRAVIZE -  Alloc failed. Cannot read DataFast.");
            Release(set);
            return false;
        }
        memcpy(set.trn_data_fast_int[s], at, P * sizeof(int));
    }
    set.trn_labels_int = static_cast<int*>(cmnMalloc(kTrainingSamples * sizeof(int)));
    if (!set.trn_labels_int) {
        TRACE(log, ERROR, "RIRAVIZE -  Alloc failed. Cannot read DataFast.");
        Release(set);
        return false;
    }
    memcpy(set.trn_labels_int, at, kTrainingSamples * sizeof(int));
    Pack(set);
    return true;
}

void ReplaceCurrent(TrainingSet& set) {
    // The set it replaces is released here: nothing else refers to the current set's rows.
    Release(gCurrent);
    gCurrent = set;
    set = TrainingSet{};
}

// The built-in sets are made from the waveform model, not trained by the maker on real print: said
// once per start-up, whatever the trace switch.
void WarnBuiltinInUse(EventLog* log) {
    static std::atomic<bool> warned{false};
    if (warned.exchange(true))
        return;
    const char* text = "RIRAVIZE - No training-set file of the maker is loaded: the MICR decoders use the "
                       "built-in training data";
    if (log != nullptr)
        Log(log, __FILE__, __LINE__, WARN, "%s", text);
    else
        EngineLog(__FILE__, __LINE__, WARN, "%s", text);
}

bool LoadBuiltinCurrent(unsigned int family, EventLog* log) {
    m_complete_free_buffer = false;
    TRACE(log, MESS, "RIRAVIZE - DEFAULT training loading...");
    TrainingSet set;
    if (!BuildBuiltin(family, set, log))
        return false;
    ReplaceCurrent(set);
    TRACE(log, MESS, "RIRAVIZE - %s DEFAULT training loaded", FamilyWord(family));
    WarnBuiltinInUse(log);
    return true;
}

_trnitem* NewItem(const TrainingSet& set, unsigned int family, unsigned int head, unsigned int matrix) {
    auto* item = new (std::nothrow) _trnitem{};
    if (item == nullptr)
        return nullptr;
    item->bRed_vector = set.bRed_vector;
    item->WRed_matrix = set.WRed_matrix;
    item->trn_labels_int = set.trn_labels_int;
    item->trn_data_fast_int = set.trn_data_fast_int;
    item->AverageWave = set.AverageWave;
    item->DevStd = set.DevStd;
    item->device_family = family;
    item->use_count = 1;
    item->head_version = head;
    item->matrix_version = matrix;
    item->owns_rows = set.ownsRows ? 1 : 0;
    item->frame_length = set.frameLength;
    item->components = set.components;
    item->samples = set.samples;
    item->packed = set.packed;
    item->packed_stride = set.packedStride;
    return item;
}

bool AppendItem(_trnitem* item) {
    LinkedList* list = gTrainingList.list;
    if (list == nullptr || item == nullptr)
        return false;
    ++m_cnt;
    return list->AddTail(_ITEM_DATA{m_cnt, item});
}

bool ShareExisting(unsigned int family, unsigned int head, unsigned int matrix) {
    _trnitem* entry = nullptr;
    unsigned int position = 0;
    if (!find_training_set(gTrainingList.list, &entry, int(family), head, matrix, &position))
        return false;
    ++entry->use_count;
    return true;
}

void LogSource(const void* source, unsigned int isFile, EventLog* log) {
    if (isFile)
        TRACE(log, MESS, "RIRAVIZE - Training from file \"%s\"", static_cast<const char*>(source));
    else
        TRACE(log, MESS, "RIRAVIZE - Training from data buffer \"0x%p\"", source);
}

int ReadMulti(const unsigned char* buffer, const char* path, unsigned int family, unsigned int* matrixVersion,
              unsigned int headVersion, EventLog* log) {
    if (gTrainingList.list == nullptr)
        return 0;
    unsigned int matrix = 0;
    if (matrixVersion)
        *matrixVersion = 0;
    Source source;
    if (!ReadSet(buffer, path, true, family, headVersion, &matrix, log, source))
        return 0;
    if (matrixVersion)
        *matrixVersion = matrix;
    if (ShareExisting(family, headVersion, matrix))
        return 1;
    TrainingSet set;
    if (!FillSet(source.data, ComponentsOf(family), true, log, set))
        return 0;
    _trnitem* item = NewItem(set, family, headVersion, matrix);
    if (!AppendItem(item)) {
        Release(set);
        delete item;
        return 0;
    }
    return 1;
}

int ReadSingle(const unsigned char* buffer, const char* path, EventLog* log) {
    Source source;
    TrainingSet set;
    if (!ReadSet(buffer, path, false, m_device, m_head_ver, nullptr, log, source) ||
        !FillSet(source.data, ComponentsOf(m_device), false, log, set))
        return 0;
    ReplaceCurrent(set);
    return 1;
}

int LoadMulti(const void* source, unsigned int headVersion, unsigned int family, unsigned int* matrixVersion,
              unsigned int isFile, EventLog* log) {
    if (source != nullptr) {
        LogSource(source, isFile, log);
        return isFile ? ReadMulti(nullptr, static_cast<const char*>(source), family, matrixVersion,
                                  headVersion, log)
                      : ReadMulti(static_cast<const unsigned char*>(source), nullptr, family, matrixVersion,
                                  headVersion, log);
    }
    TRACE(log, MESS, "RIRAVIZE - DEFAULT training loading...");
    if (gTrainingList.list == nullptr || family > 2)
        return 0;
    if (!ShareExisting(family, 0, 0)) {
        TrainingSet set;
        if (!BuildBuiltin(family, set, log))
            return 0;
        _trnitem* item = NewItem(set, family, 0, 0);
        if (!AppendItem(item)) {
            Release(set);
            delete item;
            return 0;
        }
    }
    TRACE(log, MESS, "RIRAVIZE - %s DEFAULT training loaded", FamilyWord(family));
    WarnBuiltinInUse(log);
    return 1;
}

int LoadSingle(const void* source, unsigned int family, unsigned int isFile, EventLog* log) {
    if (source == nullptr)
        return LoadBuiltinCurrent(family > 2 ? 0 : family, log) ? 1 : 0;
    m_complete_free_buffer = true;
    LogSource(source, isFile, log);
    return isFile ? ReadSingle(nullptr, static_cast<const char*>(source), log)
                  : ReadSingle(static_cast<const unsigned char*>(source), nullptr, log);
}

} // namespace

namespace micr {

TrainingSet& CurrentSet() {
    return gCurrent;
}

const TrainingSet* FindListSet(unsigned int family, unsigned int head, unsigned int matrix) {
    static thread_local TrainingSet found;
    _trnitem* entry = nullptr;
    unsigned int position = 0;
    if (!find_training_set(gTrainingList.list, &entry, int(family), head, matrix, &position))
        return nullptr;
    found = FromItem(*entry);
    return &found;
}

} // namespace micr

LinkedList* TrainingList() {
    return gTrainingList.list;
}

bool find_training_set(LinkedList* list, _trnitem** entry, int family, unsigned int headVersion,
                       unsigned int matrixVersion, unsigned int* position) {
    if (position)
        *position = 0;
    if (list == nullptr)
        return false;
    MicrLock lock;
    _ITEM_DATA data;
    for (unsigned int i = 0; i < list->GetItemCnt(); ++i) {
        if (!list->GetItem(i, data) || data.data == nullptr)
            continue;
        auto* item = static_cast<_trnitem*>(data.data);
        if (item->head_version == headVersion && item->matrix_version == matrixVersion &&
            item->device_family == unsigned(family)) {
            if (entry)
                *entry = item;
            if (position)
                *position = i;
            return true;
        }
    }
    return false;
}

int loadSetTraining(const void* source, unsigned int family, unsigned int isFile, EventLog* log) {
    MicrLock lock;
    return LoadSingle(source, family, isFile, log);
}

int loadSetTrainingMULTI(const void* source, unsigned int headVersion, unsigned int family,
                         unsigned int* matrixVersion, unsigned int isFile, EventLog* log) {
    MicrLock lock;
    return LoadMulti(source, headVersion, family, matrixVersion, isFile, log);
}

int MQRead_trn_from_binfile(const unsigned char* buffer, const char* path, EventLog* log) {
    MicrLock lock;
    return ReadSingle(buffer, path, log);
}

int MQRead_trn_from_binfileMULTI(const unsigned char* buffer, const char* path, unsigned int family,
                                 unsigned int* matrixVersion, unsigned int headVersion, EventLog* log) {
    MicrLock lock;
    return ReadMulti(buffer, path, family, matrixVersion, headVersion, log);
}

int MQSetTrainingSet(unsigned int family, unsigned int headVersion, const void* source, unsigned int isFile,
                     int logSwitch, EventLog* log) {
    MicrLock lock;
    debug_trace = logSwitch;
    TRACE(log, MESS, "RIRAVIZE - MQSetTrainingSet (%u,%u,%p,%u,%d)", family, headVersion, source, isFile,
          logSwitch);
    if (family > 2) {
        m_device = 0;
        m_head_ver = 0;
        LoadSingle(nullptr, 0, 0, log);
        Log(log, __FILE__, __LINE__, ERROR, "RIRAVIZE - Unknown training selected");
        return 0;
    }
    TRACE(log, MESS, "RIRAVIZE - %s training selected", FamilyWord(family));
    m_device = family;
    m_head_ver = headVersion;
    int result = LoadSingle(source, family, isFile, log);
    if (result == 0) {
        if (family == 2)
            m_device = 0;
        result = LoadSingle(nullptr, m_device, 0, log);
    }
    return result;
}

int MQSetTrainingSetMULTI(unsigned int family, unsigned int headVersion, unsigned int* matrixVersion,
                          const void* source, unsigned int isFile, int logSwitch,
                          unsigned int* headVersionOut, unsigned int* familyOut, EventLog* log) {
    MicrLock lock;
    debug_trace = logSwitch;
    TRACE(log, MESS, "RIRAVIZE - MQSetTrainingSet (%u,%u,%p,%u,%d)", family, headVersion, source, isFile,
          logSwitch);
    auto report = [&](unsigned int f, unsigned int h, unsigned int m) {
        if (familyOut)
            *familyOut = f;
        if (headVersionOut)
            *headVersionOut = h;
        if (matrixVersion)
            *matrixVersion = m;
    };
    if (family > 2) {
        report(0, 0, 0);
        LoadMulti(nullptr, 0, 0, nullptr, 0, log);
        Log(log, __FILE__, __LINE__, ERROR, "RIRAVIZE - Unknown training selected");
        return 0;
    }
    TRACE(log, MESS, "RIRAVIZE - %s training selected", FamilyWord(family));
    report(family, headVersion, 0);
    unsigned int matrix = 0;
    int result = LoadMulti(source, headVersion, family, &matrix, isFile, log);
    if (matrixVersion)
        *matrixVersion = matrix;
    if (source == nullptr || result == 0) {
        unsigned int fallback = result == 0 && family == 2 ? 0 : family;
        report(fallback, 0, 0);
        if (source != nullptr)
            result = LoadMulti(nullptr, 0, fallback, nullptr, 0, log);
    }
    return result;
}

int MQWrite_trn_on_binfile(const char* path, unsigned int family, unsigned int algorithmVersion,
                           unsigned int headVersion, unsigned int matrixVersion, unsigned int components,
                           unsigned int frameLength, const unsigned int* samplesPerClass,
                           const unsigned int* furtherWords) {
    MicrLock lock;
    const TrainingSet& set = gCurrent;
    if (path == nullptr || samplesPerClass == nullptr)
        return 0;
    unsigned long long total = 0;
    for (int c = 0; c < kClasses; ++c)
        total += samplesPerClass[c];
    // The rows written are those of the current set: larger dimensions would read past them.
    if (!set.Complete() || components > set.components || frameLength > set.frameLength ||
        total > set.samples || total != 14ull * samplesPerClass[0])
        return 0;
    uint32_t header[kHeaderWords] = {};
    header[0] = ExpectedSize(frameLength, components, total);
    header[1] = family;
    header[2] = algorithmVersion;
    header[3] = headVersion;
    header[4] = matrixVersion;
    header[5] = components;
    header[6] = frameLength;
    for (int c = 0; c < kClasses; ++c)
        header[7 + c] = samplesPerClass[c];
    for (int i = 0; i < 8; ++i)
        header[21 + i] = furtherWords ? furtherWords[i] : 0;

    std::vector<unsigned char> bytes;
    bytes.reserve(header[0]);
    auto put = [&](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    put(header, sizeof header);
    for (int c = 0; c < kClasses; ++c)
        put(set.AverageWave[c], frameLength * sizeof(double));
    for (int c = 0; c < kClasses; ++c)
        put(set.DevStd[c], frameLength * sizeof(double));
    for (unsigned int i = 0; i < frameLength; ++i)
        put(set.WRed_matrix[i], components * sizeof(double));
    put(set.bRed_vector, components * sizeof(double));
    for (unsigned long long s = 0; s < total; ++s)
        put(set.trn_data_fast_int[s], components * sizeof(int));
    put(set.trn_labels_int, total * sizeof(int));
    unsigned int crc = 0xFFFFFFFFu;
    CCrc32Static::BufferCrc32(bytes.data(), unsigned(bytes.size()), crc);
    put(&crc, 4);

    // Written beside the target and renamed over it, so a failure never leaves a cut file.
    std::string temporary = std::string(path) + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            break;
        done += size_t(wrote);
    }
    bool ok = done == bytes.size() && fchmod(fd, 0644) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return 0;
    }
    return 1;
}

int MQWrite_trn_on_binfileMULTI(const char* path, unsigned int family, unsigned int algorithmVersion,
                                unsigned int headVersion, unsigned int matrixVersion, unsigned int components,
                                unsigned int frameLength, const unsigned int* samplesPerClass,
                                const unsigned int* furtherWords) {
    return MQWrite_trn_on_binfile(path, family, algorithmVersion, headVersion, matrixVersion, components,
                                  frameLength, samplesPerClass, furtherWords);
}

int MQFreeBufferTrainingSet() {
    MicrLock lock;
    Release(gCurrent);
    return 1;
}

int MQFreeBufferTrainingSetMULTI(unsigned int family, unsigned int headVersion, unsigned int matrixVersion) {
    MicrLock lock;
    _trnitem* entry = nullptr;
    unsigned int position = 0;
    if (!find_training_set(gTrainingList.list, &entry, int(family), headVersion, matrixVersion, &position))
        return 0;
    if (entry->use_count > 0)
        --entry->use_count;
    if (entry->use_count == 0) {
        ReleaseItem(entry);
        gTrainingList.list->RemoveItem(position);
    }
    return 1;
}

int save_training() {
    MicrLock lock;
    const TrainingSet& set = gCurrent;
    char path[4096];
    if (!set.Complete() || set.components < 12 || !DocumentsPath(path, sizeof path, "trnset.txt"))
        return EOF;
    FILE* file = OpenDiagnosticFile(path, "w");
    if (file == nullptr)
        return EOF;
    fprintf(file, "AverageWave\n");
    for (int c = 0; c < kClasses; ++c) {
        for (int i = 0; i < kFrameLength; ++i)
            fprintf(file, "%f\t", set.AverageWave[c][i]);
        fprintf(file, "\n");
    }
    fprintf(file, "DevStd\n");
    for (int c = 0; c < kClasses; ++c) {
        for (int i = 0; i < kFrameLength; ++i)
            fprintf(file, "%f\t", set.DevStd[c][i]);
        fprintf(file, "\n");
    }
    fprintf(file, "WRed_matrix\n");
    for (int i = 0; i < kFrameLength; ++i) {
        for (int j = 0; j < 12; ++j)
            fprintf(file, "%f\t", set.WRed_matrix[i][j]);
        fprintf(file, "\n");
    }
    fprintf(file, "bRed_vector\n");
    for (int j = 0; j < 12; ++j)
        fprintf(file, "%f\t", set.bRed_vector[j]);
    fprintf(file, "\n");
    fprintf(file, "trn_data_fast_int\n");
    for (int s = 0; s < kTrainingSamples; ++s) {
        for (int j = 0; j < 12; ++j)
            fprintf(file, "%d\t", set.trn_data_fast_int[s][j]);
        fprintf(file, "\n");
    }
    fprintf(file, "trn_labels_int\n");
    for (int s = 0; s < kTrainingSamples; ++s)
        fprintf(file, "%d\t", set.trn_labels_int[s]);
    return fclose(file);
}

int save_training2() {
    MicrLock lock;
    const TrainingSet& set = gCurrent;
    char path[4096];
    if (!set.Complete() || !DocumentsPath(path, sizeof path, "trnset.txt"))
        return EOF;
    FILE* file = OpenDiagnosticFile(path, "w");
    if (file == nullptr)
        return EOF;
    for (int c = 0; c < kClasses; ++c) {
        for (int i = 0; i < kFrameLength; ++i)
            fprintf(file, "%f\n", set.AverageWave[c][i]);
        for (int i = 0; i < 16; ++i)
            fprintf(file, "0\n");
    }
    return fclose(file);
}
