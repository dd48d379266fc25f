// Character classifiers of the E-13B recogniser: nearest neighbours in the projected space, dynamic
// time warping, the Gaussian likelihood, the linear Verdano classifier, and the two decision
// procedures built from them.

#include "CMatrix.h"
#include "MicrBuiltinSets.h"
#include "MicrState.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

using namespace micr;

namespace {

constexpr double kLog10e = 0.434294481903251;

char Symbol(int label) {
    return label >= 1 && label <= kClasses ? MICRSymbols[label - 1] : '?';
}

// The set a building block reads: the current single set, or the list entry with the keys.
const TrainingSet* SingleSet() {
    const TrainingSet& set = CurrentSet();
    return set.Complete() ? &set : nullptr;
}

const TrainingSet* MultiSet(unsigned int family, unsigned int head, unsigned int matrix) {
    const TrainingSet* set = FindListSet(family, head, matrix);
    return set && set->Complete() ? set : nullptr;
}

// The nearest-neighbour tracking rule, one sample at a time. A sample at a distance of d2 or more
// changes nothing, which is what lets the search below leave such samples out.
struct Track {
    long long d1 = INT_MAX, d2 = INT_MAX;
    int i1 = 0, i2 = 0;
    void Restart() { d1 = d2 = INT_MAX; }
    void Step(long long d, int s, const int* labels) {
        if (d >= d2)
            return;
        if (d < d1) {
            if (labels[s] != labels[i1]) {
                d2 = d1;
                i2 = i1;
            }
            d1 = d;
            i1 = s;
        } else if (labels[s] != labels[i1]) {
            d2 = d;
            i2 = s;
        }
    }
};

// Squared distances of the probe to the rows of a leaf, one or two blocks of 16 (rows past the
// leaf's end give garbage the caller ignores); in 32-bit sums, exact for values within kPackedRange.
// The same code with AVX2 and with SSE2, chosen when first used.
constexpr unsigned int kBlockRows = PackedLayout::kBlockRows;
static_assert(kBlockRows == 16 && PackedLayout::kLeafRows == 2 * kBlockRows, "the leaf kernels take 16 rows");

__attribute__((target("avx2"))) void LeafDistancesAvx2(const int16_t* block, const int32_t* probePairs,
                                                       unsigned int pairs, unsigned int blocks,
                                                       int32_t* out) {
    // The second block follows the first: kBlockRows rows of two values for every pair.
    const int16_t* next = block + size_t(pairs) * kBlockRows * 2;
    if (blocks < 2) {
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        for (unsigned int p = 0; p < pairs; ++p) {
            const __m256i probe = _mm256_set1_epi32(probePairs[p]);
            const int16_t* values = block + size_t(p) * kBlockRows * 2;
            __m256i a = _mm256_sub_epi16(probe, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)));
            __m256i b =
                _mm256_sub_epi16(probe, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 16)));
            low = _mm256_add_epi32(low, _mm256_madd_epi16(a, a));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(b, b));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), high);
        return;
    }
    __m256i sum0 = _mm256_setzero_si256(), sum1 = _mm256_setzero_si256(), sum2 = _mm256_setzero_si256(),
            sum3 = _mm256_setzero_si256();
    for (unsigned int p = 0; p < pairs; ++p) {
        const __m256i probe = _mm256_set1_epi32(probePairs[p]);
        const int16_t* first = block + size_t(p) * kBlockRows * 2;
        const int16_t* second = next + size_t(p) * kBlockRows * 2;
        __m256i a = _mm256_sub_epi16(probe, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)));
        __m256i b = _mm256_sub_epi16(probe, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 16)));
        __m256i c = _mm256_sub_epi16(probe, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second)));
        __m256i d =
            _mm256_sub_epi16(probe, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + 16)));
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(a, a));
        sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(b, b));
        sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(c, c));
        sum3 = _mm256_add_epi32(sum3, _mm256_madd_epi16(d, d));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), sum0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), sum1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), sum2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), sum3);
}

void LeafDistancesPlain(const int16_t* block, const int32_t* probePairs, unsigned int pairs,
                        unsigned int blocks, int32_t* out) {
    for (unsigned int k = 0; k < blocks; ++k, block += size_t(pairs) * kBlockRows * 2, out += kBlockRows) {
        __m128i sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                           _mm_setzero_si128()};
        for (unsigned int p = 0; p < pairs; ++p) {
            const __m128i probe = _mm_set1_epi32(probePairs[p]);
            const int16_t* values = block + size_t(p) * kBlockRows * 2;
            for (int q = 0; q < 4; ++q) {
                __m128i d =
                    _mm_sub_epi16(probe, _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * q)));
                sums[q] = _mm_add_epi32(sums[q], _mm_madd_epi16(d, d));
            }
        }
        for (int q = 0; q < 4; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * q), sums[q]);
    }
}

// The least distances of the probe to the 16 boxes of a group (slots past the label's leaves give
// garbage the caller ignores).
__attribute__((target("avx2"))) void GroupBoundsAvx2(const int16_t* least, const int16_t* greatest,
                                                     const int32_t* probePairs, unsigned int pairs,
                                                     int32_t* out) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (unsigned int p = 0; p < pairs; ++p) {
        const __m256i probe = _mm256_set1_epi32(probePairs[p]);
        const size_t at = size_t(p) * kBlockRows * 2;
        __m256i a = _mm256_max_epi16(
            _mm256_max_epi16(
                _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(least + at)), probe),
                _mm256_sub_epi16(probe,
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(greatest + at)))),
            zero);
        __m256i b = _mm256_max_epi16(
            _mm256_max_epi16(
                _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(least + at + 16)),
                                 probe),
                _mm256_sub_epi16(probe,
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(greatest + at + 16)))),
            zero);
        low = _mm256_add_epi32(low, _mm256_madd_epi16(a, a));
        high = _mm256_add_epi32(high, _mm256_madd_epi16(b, b));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), high);
}

void GroupBoundsPlain(const int16_t* least, const int16_t* greatest, const int32_t* probePairs,
                      unsigned int pairs, int32_t* out) {
    __m128i sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (unsigned int p = 0; p < pairs; ++p) {
        const __m128i probe = _mm_set1_epi32(probePairs[p]);
        const size_t at = size_t(p) * kBlockRows * 2;
        for (int q = 0; q < 4; ++q) {
            __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(least + at + 8 * q));
            __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(greatest + at + 8 * q));
            __m128i d = _mm_max_epi16(_mm_max_epi16(_mm_sub_epi16(l, probe), _mm_sub_epi16(probe, g)),
                                      _mm_setzero_si128());
            sums[q] = _mm_add_epi32(sums[q], _mm_madd_epi16(d, d));
        }
    }
    for (int q = 0; q < 4; ++q)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * q), sums[q]);
}

struct SearchKernels {
    void (*leaf)(const int16_t*, const int32_t*, unsigned int, unsigned int, int32_t*);
    void (*group)(const int16_t*, const int16_t*, const int32_t*, unsigned int, int32_t*);
};

const SearchKernels& Kernels() {
    static const SearchKernels kernels = __builtin_cpu_supports("avx2")
                                             ? SearchKernels{LeafDistancesAvx2, GroupBoundsAvx2}
                                             : SearchKernels{LeafDistancesPlain, GroupBoundsPlain};
    return kernels;
}

// Which samples the tracking rule depends on. After k passes its outcome is fixed by each label's k
// nearest samples (ties to the earlier sample): every pass's nearest is among them, and so is, for
// any other label, its nearest sample that the passes did not take out. No sample farther than T
// matters either, T being the second smallest over the labels of each label's k-th distance. A leaf
// whose box lies past T or past its label's k-th distance so far holds nothing that matters; the
// leaves are taken nearest box first, so that both fall early. What is kept does not depend on the
// order the samples are met in, and the samples kept are tracked in sample order, as the exhaustive
// search does, so the result is the same.
class PackedSearch {
public:
    PackedSearch(const TrainingSet& set, const long long* projection, unsigned int P, int passes)
        : m_Layout(set.packed, set.samples, set.packedStride), m_Stride(set.packedStride),
          m_Passes(std::min(passes, kMostPasses)), m_Kernels(Kernels()) {
        for (unsigned int j = 0; j < P; ++j)
            m_Probe[j] = int16_t(projection[j]);
        for (unsigned int p = 0; p < m_Stride / 2; ++p)
            m_ProbePairs[p] =
                int32_t(uint32_t(uint16_t(m_Probe[2 * p])) | uint32_t(uint16_t(m_Probe[2 * p + 1])) << 16);
        for (auto& label : m_Kept)
            for (auto& kept : label)
                kept = {INT_MAX, INT_MAX};
    }

    static constexpr int kMostPasses = 8;

    // The samples the rule depends on, with their distances, in sample order: at most kMostPasses
    // of each label.
    struct Samples {
        std::pair<int, long long> items[kClasses * kMostPasses];
        int count = 0;
        std::pair<int, long long>* begin() { return items; }
        std::pair<int, long long>* end() { return items + count; }
    };
    void Near(Samples& near) {
        // Every leaf's bound at once, group by group; then the labels nearest first, each label's
        // leaves nearest first, as long as they are within the label's limit.
        static thread_local std::vector<int32_t> bounds;
        static thread_local std::vector<std::pair<int32_t, int32_t>> pending;
        bounds.resize(size_t(m_Layout.groupCount) * kBlockRows);
        int32_t nearest[kClasses];
        int labels[kClasses], count = 0;
        for (int c = 0; c < kClasses; ++c) {
            const auto& label = m_Layout.labels[c];
            if (label.leaves <= 0)
                continue;
            const int groups = (label.leaves + int(kBlockRows) - 1) / int(kBlockRows);
            for (int g = 0; g < groups; ++g) {
                const int16_t* least =
                    m_Layout.groups + size_t(label.firstGroup + g) * m_Stride * kBlockRows * 2;
                m_Kernels.group(least, least + m_Stride * kBlockRows, m_ProbePairs, m_Stride / 2,
                                bounds.data() + size_t(label.firstGroup + g) * kBlockRows);
            }
            const int32_t* own = bounds.data() + size_t(label.firstGroup) * kBlockRows;
            nearest[c] = *std::min_element(own, own + label.leaves);
            labels[count++] = c;
        }
        for (int l = 1; l < count; ++l)
            for (int m = l; m > 0 && nearest[labels[m]] < nearest[labels[m - 1]]; --m)
                std::swap(labels[m], labels[m - 1]);
        for (int l = 0; l < count; ++l) {
            const int c = labels[l];
            if (nearest[c] > Limit(c))
                continue;
            const auto& label = m_Layout.labels[c];
            const int32_t* own = bounds.data() + size_t(label.firstGroup) * kBlockRows;
            pending.clear();
            const int32_t limit = Limit(c);
            for (int32_t i = 0; i < label.leaves; ++i)
                if (own[i] <= limit)
                    pending.push_back({own[i], label.firstLeaf + i});
            std::sort(pending.begin(), pending.end());
            for (const auto& [bound, leaf] : pending) {
                if (bound > Limit(c))
                    break;
                Visit(m_Layout.leafNodes[leaf], c);
            }
        }
        near.count = 0;
        for (const auto& label : m_Kept)
            for (int k = 0; k < m_Passes; ++k)
                if (label[k].first <= m_Reach)
                    near.items[near.count++] = {label[k].second, label[k].first};
        std::sort(near.begin(), near.end());
    }

private:
    // How far a sample of the label may lie and still matter.
    int32_t Limit(int c) const { return std::min(m_Reach, m_Kept[c][m_Passes - 1].first); }
    // A leaf holds samples of one label.
    void Visit(int32_t n, int c) {
        const auto& node = m_Layout.nodes[n];
        alignas(32) int32_t distances[PackedLayout::kLeafRows];
        const int16_t* block = m_Layout.blocks + m_Layout.leafBlocks[n];
        const int32_t rows = node.end - node.first;
        const unsigned int blocks = unsigned(rows + int32_t(kBlockRows) - 1) / kBlockRows;
        m_Kernels.leaf(block, m_ProbePairs, m_Stride / 2, blocks, distances);
        // The limit only falls as samples are kept, so a row past it now stays past it: the rows are
        // taken in order among those within the limit at the start, each checked again when met.
        int32_t limit = Limit(c);
        uint32_t within = 0;
        const __m128i bound = _mm_set1_epi32(limit);
        for (unsigned int q = 0; q < blocks * kBlockRows / 4; ++q) {
            const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i*>(distances + 4 * q));
            const int past = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(d, bound)));
            within |= uint32_t(~past & 15) << (4 * q);
        }
        if (rows < 32)
            within &= (uint32_t(1) << rows) - 1;
        for (; within != 0; within &= within - 1) {
            const int32_t r = __builtin_ctz(within);
            const int32_t d = distances[r];
            if (d <= limit) {
                Keep(m_Layout.order[node.first + r], d, c);
                limit = Limit(c);
            }
        }
    }
    // Keeps the label's k nearest samples (distance, then sample) and the reach they give; the packed
    // samples all have labels 1 to kClasses, label c + 1 for those of label c's leaves.
    void Keep(int s, int32_t d, int c) {
        auto* kept = m_Kept[c];
        const std::pair<int32_t, int> entry{d, s};
        if (!(entry < kept[m_Passes - 1]))
            return;
        const int32_t before = kept[m_Passes - 1].first;
        int k = m_Passes - 1;
        for (; k > 0 && entry < kept[k - 1]; --k)
            kept[k] = kept[k - 1];
        kept[k] = entry;
        const int32_t after = kept[m_Passes - 1].first;
        if (after < before)
            Lower(before, after);
    }
    // The least and the second least k-th distance over the labels, after one label's fell from
    // before to after: had it been one of the two, the other stays and the new value joins it.
    void Lower(int32_t before, int32_t after) {
        if (before <= m_Reach) {
            const int32_t other = before == m_Least ? m_Reach : m_Least;
            m_Least = std::min(other, after);
            m_Reach = std::max(other, after);
        } else if (after < m_Least) {
            m_Reach = m_Least;
            m_Least = after;
        } else if (after < m_Reach) {
            m_Reach = after;
        }
    }

    PackedLayout m_Layout;
    unsigned int m_Stride;
    int m_Passes;
    const SearchKernels& m_Kernels;
    alignas(32) int16_t m_Probe[32] = {};
    int32_t m_ProbePairs[16] = {};
    std::pair<int32_t, int> m_Kept[kClasses][kMostPasses];
    int32_t m_Least = INT_MAX, m_Reach = INT_MAX;
};

// The frame projected on the set's first P components: each component starts from its offset and
// adds the frame's products in sample order, as one component at a time would.
typedef double Quad __attribute__((vector_size(32)));
typedef double Duo __attribute__((vector_size(16)));

template <unsigned int P>
inline __attribute__((always_inline)) void ProjectLanes(const TrainingSet& set, const double* frame,
                                                        double* sums) {
    static_assert(P % 2 == 0 && P <= 30, "components in pairs");
    constexpr unsigned int kQuads = P / 4, kDuos = P % 4 / 2;
    Quad quads[kQuads];
    Duo duo = {};
#pragma GCC unroll 8
    for (unsigned int q = 0; q < kQuads; ++q)
        memcpy(&quads[q], set.bRed_vector + 4 * q, sizeof quads[q]);
    if (kDuos)
        memcpy(&duo, set.bRed_vector + 4 * kQuads, sizeof duo);
    for (int i = 0; i < kFrameLength; ++i) {
        const double* weights = set.WRed_matrix[i];
        const double value = frame[i];
#pragma GCC unroll 8
        for (unsigned int q = 0; q < kQuads; ++q) {
            Quad w;
            memcpy(&w, weights + 4 * q, sizeof w);
            quads[q] += w * value;
        }
        if (kDuos) {
            Duo w;
            memcpy(&w, weights + 4 * kQuads, sizeof w);
            duo += w * value;
        }
    }
#pragma GCC unroll 8
    for (unsigned int q = 0; q < kQuads; ++q)
        memcpy(sums + 4 * q, &quads[q], sizeof quads[q]);
    if (kDuos)
        memcpy(sums + 4 * kQuads, &duo, sizeof duo);
}

template <unsigned int P>
__attribute__((target("avx2"))) void ProjectAvx2(const TrainingSet& set, const double* frame, double* sums) {
    ProjectLanes<P>(set, frame, sums);
}

template <unsigned int P> void ProjectPlain(const TrainingSet& set, const double* frame, double* sums) {
    ProjectLanes<P>(set, frame, sums);
}

void Project(const TrainingSet& set, const double* frame, unsigned int P, double* sums) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (P == 30) {
        (avx2 ? ProjectAvx2<30> : ProjectPlain<30>)(set, frame, sums);
    } else if (P == 12) {
        (avx2 ? ProjectAvx2<12> : ProjectPlain<12>)(set, frame, sums);
    } else {
        for (unsigned int j = 0; j < P; ++j)
            sums[j] = set.bRed_vector[j];
        for (int i = 0; i < kFrameLength; ++i)
            for (unsigned int j = 0; j < P; ++j)
                sums[j] += set.WRed_matrix[i][j] * frame[i];
    }
}

// Nearest neighbours: the first pass is the plain search; passes > 1 repeat it with each pass's
// nearest sample taken out.
bool Knn(const TrainingSet* set, const double* frame, unsigned int P, int passes, char* first,
         double* firstDistance, char* second, double* secondDistance) {
    if (set == nullptr || set->components < P || set->frameLength < kFrameLength ||
        set->samples < kTrainingSamples)
        return false;
    long long projection[30];
    // The packed rows hold all the set's components: they serve a search over all of them.
    bool small = set->packed != nullptr && set->components == P;
    double sums[30];
    Project(*set, frame, P, sums);
    for (unsigned int j = 0; j < P; ++j) {
        projection[j] = TruncateToInt(sums[j]);
        small = small && projection[j] <= kPackedRange && projection[j] >= -kPackedRange;
    }
    const int* labels = set->trn_labels_int;
    Track track;
    passes = std::max(passes, 1);
    if (small && passes <= PackedSearch::kMostPasses) {
        PackedSearch search(*set, projection, P, passes);
        PackedSearch::Samples near;
        search.Near(near);
        for (int pass = 0; pass < passes; ++pass) {
            if (pass > 0) {
                for (auto& n : near)
                    if (n.first == track.i1)
                        n.second = INT_MAX;
                track.Restart();
            }
            for (const auto& n : near)
                track.Step(n.second, n.first, labels);
        }
    } else {
        // In 64-bit integers.
        std::vector<long long> distances(kTrainingSamples);
        for (int s = 0; s < kTrainingSamples; ++s) {
            const int* row = set->trn_data_fast_int[s];
            long long d = 0;
            for (unsigned int j = 0; j < P; ++j) {
                // A term past INT_MAX already puts the sample out of reach: capping it keeps the sum
                // in range without changing which samples are near.
                long long diff = projection[j] - row[j];
                d += diff > 46340 || diff < -46340 ? (long long)INT_MAX : diff * diff;
            }
            distances[size_t(s)] = d;
        }
        for (int pass = 0; pass < passes; ++pass) {
            if (pass > 0) {
                distances[size_t(track.i1)] = INT_MAX;
                track.Restart();
            }
            for (int s = 0; s < kTrainingSamples; ++s)
                track.Step(distances[size_t(s)], s, labels);
        }
    }
    *firstDistance = double(track.d1);
    *secondDistance = double(track.d2);
    *first = Symbol(labels[track.i1]);
    *second = Symbol(labels[track.i2]);
    return true;
}

// Gaussian log-likelihood of every class; best and second as the likelihood classifier picks them.
bool Likelihood(const TrainingSet* set, const double* frame, bool keepTerms, double* scores, int* best,
                int* second) {
    if (set == nullptr)
        return false;
    for (int c = 0; c < kClasses; ++c) {
        double score = 0;
        for (int i = 1; i < kFrameLength && set->DevStd[c][i] > 0; ++i) {
            double sigma = c < 10 ? set->DevStd[c][i] : 0.75 * set->DevStd[c][i];
            double diff = frame[i] - set->AverageWave[c][i];
            double term = kLog10e * (-(diff * diff) / (2 * sigma * sigma));
            if (keepTerms)
                valutazioni[c][i] = term;
            score += term;
        }
        scores[c] = score;
    }
    int b = 0;
    double bestScore = -1000000;
    for (int c = 0; c < kClasses; ++c)
        if (scores[c] > bestScore) {
            bestScore = scores[c];
            b = c;
        }
    // When no class scores at all, the first class stands for both.
    if (!(scores[b] > -1000000))
        scores[b] = -1000000;
    int s = b;
    double threshold = scores[b] - 1000000;
    for (int c = 0; c < kClasses; ++c)
        if (!(scores[c] == scores[b]) && scores[c] > threshold) {
            threshold = scores[c];
            s = c;
        }
    *best = b;
    *second = s;
    return true;
}

// Warping distances of the frame to four class means at once, one per lane, in a band of 20 cells
// per template row; each lane computes exactly what the one-class recurrence does.
typedef double Lanes __attribute__((vector_size(32)));

inline __attribute__((always_inline)) void DtwLanes(const double* frame, const double* const* means, double* out) {
    Lanes P[20] = {}, R[20] = {};
    // Lanes are passed by reference only, so that no function takes or gives one by value.
    auto cost = [&](Lanes& to, int j, int k) {
        Lanes mean = {means[0][k], means[1][k], means[2][k], means[3][k]};
        Lanes diff = frame[j] - mean;
        int shift = k - j;
        to = diff * diff + double(shift * shift);
    };
    auto pick = [&](Lanes& to, int m) {
        const Lanes& L = R[m - 1];
        const Lanes& D = P[m];
        const Lanes& U = P[m + 1];
        to += (L > D && U > D) ? D : ((D > U && L > U) ? U : L);
    };
    auto lower = [](Lanes& to, const Lanes& a, const Lanes& b) { to += a > b ? b : a; };
    for (int k = 2; k <= 18; k += 2) {
        cost(R[10 - k / 2], 0, k);
        R[10 - k / 2] += P[11 - k / 2];
        for (int m = 11 - k / 2; m <= 18; ++m) {
            cost(R[m], 2 * m - 20 + k, k);
            pick(R[m], m);
        }
        cost(R[19], k + 18, k);
        lower(R[19], R[18], P[19]);
        memcpy(P, R, sizeof P);
    }
    for (int k = 20; k <= 80; k += 2) {
        cost(R[0], k - 19, k);
        lower(R[0], P[1], P[0]);
        for (int m = 1; m <= 18; ++m) {
            cost(R[m], k - 19 + 2 * m, k);
            pick(R[m], m);
        }
        cost(R[19], k + 19, k);
        lower(R[19], R[18], P[19]);
        memcpy(P, R, sizeof P);
    }
    for (int k = 82; k <= 98; k += 2) {
        cost(R[0], k - 19, k);
        lower(R[0], P[1], P[0]);
        for (int m = 1; m < (100 - k) / 2 + 10; ++m) {
            cost(R[m], k - 19 + 2 * m, k);
            pick(R[m], m);
        }
        memcpy(P, R, sizeof P);
    }
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = P[10][lane];
}

// The same code for processors with AVX2 and for those without, chosen when first used (a resolver
// run while the program is loaded would run before a sanitizer's runtime is ready).
__attribute__((target("avx2"))) void DtwDistancesAvx2(const double* frame, const double* const* means, double* out) {
    DtwLanes(frame, means, out);
}

void DtwDistancesPlain(const double* frame, const double* const* means, double* out) {
    DtwLanes(frame, means, out);
}

void DtwDistances(const double* frame, const double* const* means, double* out) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? DtwDistancesAvx2 : DtwDistancesPlain)(frame, means, out);
}

bool Dtw(const TrainingSet* set, const double* frame, char* first, double* firstDistance, char* second,
         double* secondDistance) {
    if (set == nullptr)
        return false;
    double best = 1000000, next = 1000000;
    int b = 0, s = 0;
    double distances[kClasses + 2];
    for (int c = 0; c < kClasses; c += 4) {
        const double* means[4];
        for (int lane = 0; lane < 4; ++lane)
            means[lane] = set->AverageWave[std::min(c + lane, kClasses - 1)];
        DtwDistances(frame, means, distances + c);
    }
    for (int c = 0; c < kClasses; ++c) {
        double distance = distances[c];
        if (distance < next) {
            if (distance < best) {
                next = best;
                s = b;
                best = distance;
                b = c;
            } else {
                next = distance;
                s = c;
            }
        }
    }
    *first = MICRSymbols[b];
    *second = MICRSymbols[s];
    *firstDistance = best;
    *secondDistance = next;
    return true;
}

} // namespace

void Classification(CMatrix* x, CMatrix* W, CMatrix* b, CMatrix* W2, CMatrix* b2, CMatrix* out) {
    if (!x || !W || !b || !W2 || !b2 || !out)
        return;
    EngineLog(__FILE__, __LINE__, CALL, "Classification %p %p %p %p %p %p", static_cast<void*>(x),
              static_cast<void*>(W), static_cast<void*>(b), static_cast<void*>(W2), static_cast<void*>(b2),
              static_cast<void*>(out));
    scoped_ptr<CMatrix> hidden(new CMatrix(W->T() * *x + *b));
    *out = W2->T() * *hidden + *b2;
    EngineLog(__FILE__, __LINE__, MESS, "Classification exit %p %p %p %p %p %p", static_cast<void*>(x),
              static_cast<void*>(W), static_cast<void*>(b), static_cast<void*>(W2), static_cast<void*>(b2),
              static_cast<void*>(out));
}

CMatrix velkProva(CMatrix* matrix) {
    return matrix != nullptr ? matrix->T() : CMatrix();
}

namespace {

bool Verdano(const TrainingSet* set, const double* frame, char* first, double* firstScore, char* second,
             double* secondScore) {
    if (set == nullptr || set->components < 12)
        return false;
    scoped_ptr<CMatrix> x(new CMatrix), W(new CMatrix), b(new CMatrix), W2(new CMatrix), b2(new CMatrix),
        out(new CMatrix);
    x->m_rows = kFrameLength;
    x->m_cols = 1;
    W->m_rows = kFrameLength;
    W->m_cols = 12;
    b->m_rows = 12;
    b->m_cols = 1;
    W2->m_rows = 12;
    W2->m_cols = kClasses;
    b2->m_rows = kClasses;
    b2->m_cols = 1;
    for (int i = 0; i < kFrameLength; ++i) {
        x->InsertMatrixElem(frame[i], i, 0);
        for (int j = 0; j < 12; ++j)
            W->InsertMatrixElem(set->WRed_matrix[i][j], i, j);
    }
    for (int j = 0; j < 12; ++j) {
        b->InsertMatrixElem(set->bRed_vector[j], j, 0);
        for (int c = 0; c < kClasses; ++c)
            W2->InsertMatrixElem(VerdanoWeights[j][c] * 1000.0, j, c);
    }
    for (int c = 0; c < kClasses; ++c)
        b2->InsertMatrixElem(VerdanoOffsets[c], c, 0);
    Classification(x.get(), W.get(), b.get(), W2.get(), b2.get(), out.get());
    if (out->m_rows != kClasses)
        return false;
    double scores[kClasses];
    for (int c = 0; c < kClasses; ++c)
        scores[c] = (*out)(c, 0);
    int best = 0, next = 0;
    trova_primo_secondo_class(scores, firstScore, &best, secondScore, &next);
    *first = MICRSymbolsVD[best];
    *second = MICRSymbolsVD[next];
    return true;
}

char ThresholdTest(char character, int threshold, double ratio) {
    return threshold > ratio ? character : '?';
}

void StoreRecord(unsigned char* record, int pair, char character, double percentage) {
    if (record == nullptr)
        return;
    record[2 * pair] = static_cast<unsigned char>(character);
    record[2 * pair + 1] = static_cast<unsigned char>(TruncateToInt(percentage) & 0xFF);
}

struct Limits {
    bool kestrin;
    double accept, reject, dtwAccept, dtwReject, mkAccept, mkReject, verdano;
};

Limits LimitsOf(unsigned int family) {
    switch (family) {
    case 1:
        return {false, 70, 85, 50, 85, 50, 85, 1000};
    case 2:
        return {true, 70, 95, 40, 85, 40, 85, 1000};
    }
    return {false, 50, 85, 30, 85, 30, 70, 70};
}

// The likelihood classifier's terms of its best class into the evaluations file, in save mode.
void WriteEvaluations(int best) {
    if (!StatisticModeEnabled || !SaveFileModeEnabled || pFileVal == nullptr)
        return;
    for (int i = 1; i < kFrameLength; ++i)
        fprintf(pFileVal, "%.2lf\n", valutazioni[best][i]);
    fprintf(pFileVal, "=\n");
}

// The cascade: one set for the first three stages, the Verdano stage on its own set.
int Cascade(const Limits& limits, const TrainingSet* set, const TrainingSet* verdanoSet, const double* frame,
            char* result, char reject, unsigned char* record) {
    const int position = StatisticIndex();
    char nnFirst = reject, nnSecond = reject;
    double d1 = 0, d2 = 0;
    bool haveFirst = limits.kestrin ? Knn(set, frame, 30, 5, &nnFirst, &d1, &nnSecond, &d2)
                                    : Knn(set, frame, 12, 1, &nnFirst, &d1, &nnSecond, &d2);
    double nnPercentage = haveFirst ? 100 * std::sqrt(d1 / d2) : 100;
    char answer = reject;
    bool decided = false;
    bool dtwRan = false, mkRan = false;
    char dtwChar = 0, mkChar = 0;
    if (!haveFirst) {
        decided = true;
    } else {
        StoreRecord(record, 0, nnFirst, nnPercentage);
        if (nnPercentage < limits.accept) {
            answer = nnFirst;
            decided = true;
        } else if (nnPercentage > limits.reject) {
            decided = true;
        }
    }
    bool stagesSkipped = false;
    if (!decided) {
        char c2;
        double best, next;
        if (Dtw(set, frame, &dtwChar, &best, &c2, &next)) {
            dtwRan = true;
            double percentage = 100 * best / next;
            StoreRecord(record, 1, dtwChar, percentage);
            if (StatisticModeEnabled && position >= 0) {
                DTW_PrimoClassificato[position] = dtwChar;
                DTW_Confidenza[position] = TruncateToInt(percentage);
            }
            if (percentage < limits.dtwAccept) {
                answer = dtwChar;
                decided = true;
            } else if (percentage > limits.dtwReject) {
                decided = true;
            }
        } else {
            stagesSkipped = true;
        }
    }
    if (!decided) {
        double scores[kClasses];
        int b = 0, s = 0;
        if (Likelihood(set, frame, true, scores, &b, &s)) {
            mkRan = true;
            mkChar = MICRSymbols[b];
            double percentage = 100 * scores[b] / scores[s];
            StoreRecord(record, 2, mkChar, percentage);
            if (StatisticModeEnabled && position >= 0) {
                MK_PrimoClassificato[position] = mkChar;
                MK_SecondoClassificato[position] = MICRSymbols[s];
                MK_Confidenza[position] = TruncateToInt(percentage);
            }
            WriteEvaluations(b);
            if (percentage < limits.mkAccept) {
                answer = mkChar;
                decided = true;
            } else if (percentage > limits.mkReject) {
                decided = true;
            }
        } else {
            stagesSkipped = true;
        }
    }
    if (!decided) {
        char v1, v2;
        double best, next;
        if (Verdano(verdanoSet, frame, &v1, &best, &v2, &next)) {
            double percentage = 100 - 100 * next / best;
            StoreRecord(record, 3, v1, percentage);
            if (percentage > limits.verdano)
                decided = true;
        }
    }
    if (!decided) {
        // A stage without a set takes no part in the vote.
        answer = (!stagesSkipped && nnFirst == dtwChar && nnFirst == mkChar) ? nnFirst : reject;
    }
    if (StatisticModeEnabled && position >= 0 && haveFirst) {
        if (!mkRan) {
            double scores[kClasses];
            int b = 0, s = 0;
            if (Likelihood(set, frame, true, scores, &b, &s)) {
                WriteEvaluations(b);
                MK_PrimoClassificato[position] = MICRSymbols[b];
                MK_SecondoClassificato[position] = MICRSymbols[s];
                MK_Confidenza[position] = scores[b] > -50.0 ? 0 : TruncateToInt(100 * scores[b] / scores[s]);
            }
        }
        if (!dtwRan) {
            char c1, c2;
            double best, next;
            if (Dtw(set, frame, &c1, &best, &c2, &next)) {
                DTW_PrimoClassificato[position] = c1;
                DTW_Confidenza[position] = TruncateToInt(100 * best / next);
            }
        }
    }
    if (position >= 0) {
        VD_Codeline[position] = answer;
        VD_PrimoClassificato[position] = nnFirst;
        VD_SecondoClassificato[position] = nnSecond;
        VD_Confidenza[position] = TruncateToInt(nnPercentage);
    }
    *result = answer;
    return TruncateToInt(nnPercentage);
}

} // namespace

char knnRiconoscimento_fast2(const double* frame, char* first, double* firstDistance, char* second,
                             double* secondDistance, int threshold) {
    MicrLock lock;
    if (!frame || !first || !firstDistance || !second || !secondDistance ||
        !Knn(SingleSet(), frame, 12, 1, first, firstDistance, second, secondDistance))
        return '?';
    return ThresholdTest(*first, threshold, 100 * *firstDistance / *secondDistance);
}

char knnRiconoscimento_fast2MULTI(const double* frame, char* first, double* firstDistance, char* second,
                                  double* secondDistance, int threshold, unsigned int family,
                                  unsigned int head, unsigned int matrix) {
    MicrLock lock;
    if (!frame || !first || !firstDistance || !second || !secondDistance ||
        !Knn(MultiSet(family, head, matrix), frame, 12, 1, first, firstDistance, second, secondDistance))
        return '?';
    return ThresholdTest(*first, threshold, 100 * *firstDistance / *secondDistance);
}

char knnRiconoscimento_KESTRIN(const double* frame, char* first, double* firstDistance, char* second,
                               double* secondDistance, int threshold, int passes) {
    MicrLock lock;
    if (!frame || !first || !firstDistance || !second || !secondDistance ||
        !Knn(SingleSet(), frame, 30, std::max(passes, 1), first, firstDistance, second, secondDistance))
        return '?';
    return ThresholdTest(*first, threshold, 100 * *firstDistance / *secondDistance);
}

char knnRiconoscimento_KESTRINMULTI(const double* frame, char* first, double* firstDistance, char* second,
                                    double* secondDistance, int threshold, int passes, unsigned int family,
                                    unsigned int head, unsigned int matrix) {
    MicrLock lock;
    if (!frame || !first || !firstDistance || !second || !secondDistance ||
        !Knn(MultiSet(family, head, matrix), frame, 30, std::max(passes, 1), first, firstDistance, second,
             secondDistance))
        return '?';
    return ThresholdTest(*first, threshold, 100 * *firstDistance / *secondDistance);
}

char MQRiconoscimentoDTW2(const double* frame, char* first, double* firstDistance, char* second,
                          double* secondDistance, unsigned int threshold) {
    MicrLock lock;
    if (!frame || !first || !firstDistance || !second || !secondDistance ||
        !Dtw(SingleSet(), frame, first, firstDistance, second, secondDistance))
        return '?';
    return ThresholdTest(*first, int(threshold), 100 * *firstDistance / *secondDistance);
}

char MQRiconoscimentoDTW2MULTI(const double* frame, char* first, double* firstDistance, char* second,
                               double* secondDistance, unsigned int threshold, unsigned int family,
                               unsigned int head, unsigned int matrix) {
    MicrLock lock;
    if (!frame || !first || !firstDistance || !second || !secondDistance ||
        !Dtw(MultiSet(family, head, matrix), frame, first, firstDistance, second, secondDistance))
        return '?';
    return ThresholdTest(*first, int(threshold), 100 * *firstDistance / *secondDistance);
}

void MQRiconoscimentoDTW(const double* frame, char* result, double* percentage) {
    MicrLock lock;
    char first = '?', second = '?';
    double best = 0, next = 0;
    if (!frame || !Dtw(SingleSet(), frame, &first, &best, &second, &next)) {
        if (result)
            *result = '?';
        if (percentage)
            *percentage = 100;
        return;
    }
    double value = 100 * best / next;
    if (result)
        *result = first;
    if (percentage)
        *percentage = value;
    const int position = StatisticIndex();
    if (StatisticModeEnabled && position >= 0) {
        DTW_PrimoClassificato[position] = first;
        DTW_Confidenza[position] = TruncateToInt(value);
    }
}

namespace {

char MK2(const TrainingSet* set, const double* frame, char* first, double* firstScore, char* second,
         double* secondScore, int threshold) {
    double scores[kClasses];
    int b = 0, s = 0;
    if (!frame || !first || !firstScore || !second || !secondScore ||
        !Likelihood(set, frame, true, scores, &b, &s))
        return '?';
    *first = MICRSymbols[b];
    *second = MICRSymbols[s];
    *firstScore = scores[b];
    *secondScore = scores[s];
    WriteEvaluations(b);
    return ThresholdTest(*first, threshold, 100 * scores[b] / scores[s]);
}

char VerdanoBlock(const TrainingSet* set, const double* frame, char* first, double* firstScore, char* second,
                  double* secondScore, int threshold) {
    if (!frame || !first || !firstScore || !second || !secondScore ||
        !Verdano(set, frame, first, firstScore, second, secondScore))
        return '?';
    return ThresholdTest(*first, threshold, 100 * *secondScore / *firstScore);
}

} // namespace

char MQRiconoscimentoMK2(const double* frame, char* first, double* firstScore, char* second,
                         double* secondScore, int threshold) {
    MicrLock lock;
    return MK2(SingleSet(), frame, first, firstScore, second, secondScore, threshold);
}

char MQRiconoscimentoMK2MULTI(const double* frame, char* first, double* firstScore, char* second,
                              double* secondScore, int threshold, unsigned int family, unsigned int head,
                              unsigned int matrix) {
    MicrLock lock;
    return MK2(MultiSet(family, head, matrix), frame, first, firstScore, second, secondScore, threshold);
}

char RicVerdano(const double* frame, char* first, double* firstScore, char* second, double* secondScore,
                int threshold) {
    MicrLock lock;
    return VerdanoBlock(SingleSet(), frame, first, firstScore, second, secondScore, threshold);
}

char RicVerdanoMULTI(const double* frame, char* first, double* firstScore, char* second, double* secondScore,
                     int threshold, unsigned int family, unsigned int head, unsigned int matrix) {
    MicrLock lock;
    return VerdanoBlock(MultiSet(family, head, matrix), frame, first, firstScore, second, secondScore,
                        threshold);
}

void trova_primo_secondo_class(const double* scores, double* bestScore, int* bestIndex, double* secondScore,
                               int* secondIndex) {
    double best = -2147483647.0, second = -2147483647.0;
    int b = 0, s = 0;
    for (int c = 0; c < kClasses; ++c)
        if (scores[c] > best) {
            best = scores[c];
            b = c;
        }
    for (int c = 0; c < kClasses; ++c)
        if (!(scores[c] == best) && scores[c] > second) {
            second = scores[c];
            s = c;
        }
    *bestScore = best;
    *bestIndex = b;
    *secondScore = second;
    *secondIndex = s;
}

namespace {

// A frame the cascade refuses still takes its place in the cascade's line, as the reject.
int RefuseFrame(char* result, char reject) {
    const int position = StatisticIndex();
    if (position >= 0) {
        VD_Codeline[position] = reject;
        VD_PrimoClassificato[position] = reject;
        VD_SecondoClassificato[position] = reject;
        VD_Confidenza[position] = 0;
    }
    *result = reject;
    return 0;
}

bool UsableFrame(const double* frame) {
    // A frame without signal (or with non-finite values) is refused before any classifier sees it.
    double largest = 0;
    for (int i = 0; i < kFrameLength; ++i) {
        if (!std::isfinite(frame[i]))
            return false;
        largest = std::max(largest, std::fabs(frame[i]));
    }
    return largest > 0;
}

} // namespace

int MQRiconoscimento_ZELMICR(const double* frame, char* result, char reject, unsigned int, const char*, int*,
                             bool, unsigned long long, bool, unsigned char* record) {
    MicrLock lock;
    if (frame == nullptr || result == nullptr)
        return 0;
    if (!UsableFrame(frame))
        return RefuseFrame(result, reject);
    const TrainingSet* set = SingleSet();
    return Cascade(LimitsOf(m_device), set, set, frame, result, reject, record);
}

int MQRiconoscimento_ZELMICRMULTI(const double* frame, char* result, char reject, unsigned int, const char*,
                                  int*, bool, unsigned long long, bool, unsigned char* record,
                                  unsigned int family, unsigned int head, unsigned int matrix) {
    MicrLock lock;
    if (frame == nullptr || result == nullptr)
        return 0;
    if (!UsableFrame(frame))
        return RefuseFrame(result, reject);
    // The list hands out one shared view: each set is copied before the next look-up.
    TrainingSet own, verdano;
    const TrainingSet* set = MultiSet(family, head, matrix);
    if (set != nullptr)
        own = *set, set = &own;
    const TrainingSet* verdanoSet = MultiSet(0, head, matrix);
    if (verdanoSet != nullptr)
        verdano = *verdanoSet, verdanoSet = &verdano;
    return Cascade(LimitsOf(family), set, verdanoSet, frame, result, reject, record);
}

int MQRiconoscimento_ZELMICR2(const double* frame, char* result, char reject, unsigned int, const char*, int*,
                              bool, unsigned long long, bool, unsigned char* record, bool thresholdSet) {
    MicrLock lock;
    if (frame == nullptr || result == nullptr)
        return 0;
    if (!UsableFrame(frame))
        return RefuseFrame(result, reject);
    Limits limits =
        thresholdSet ? Limits{false, 40, 75, 30, 75, 30, 60, 60} : Limits{false, 50, 85, 30, 85, 30, 70, 70};
    const TrainingSet* set = SingleSet();
    return Cascade(limits, set, set, frame, result, reject, record);
}

void MQRiconoscimento(const double* frame, char* result, char reject, unsigned int mode, const char* dumpPath,
                      int* thresholdFlag, EventLog* log) {
    MicrLock lock;
    if (frame == nullptr || result == nullptr)
        return;
    const TrainingSet* set = SingleSet();
    double scores[kClasses];
    int b = 0, s = 0;
    if (!UsableFrame(frame) || !Likelihood(set, frame, false, scores, &b, &s)) {
        *result = reject;
        return;
    }
    const int position = StatisticIndex();
    const char M = MICRSymbols[b];
    const char secondChar = MICRSymbols[s];
    char T = '?';
    double t = 0;
    double percentage = 0;
    bool haveStepThree = false;
    bool rejected = false;
    if (scores[b] > -50.0) {
        *result = M;
        if (StatisticModeEnabled) {
            if (position >= 0) {
                MK_PrimoClassificato[position] = M;
                MK_Confidenza[position] = 0;
            }
            MQRiconoscimentoDTW(frame, &T, &t);
        }
    } else {
        haveStepThree = true;
        percentage = 100 * scores[b] / scores[s];
        if (StatisticModeEnabled && position >= 0) {
            MK_PrimoClassificato[position] = M;
            MK_Confidenza[position] = TruncateToInt(percentage);
        }
        const bool flagPresent = thresholdFlag != nullptr;
        const double acceptAlone = flagPresent ? 20 : 30;
        if (percentage < acceptAlone) {
            *result = M;
            if (!flagPresent && StatisticModeEnabled)
                MQRiconoscimentoDTW(frame, &T, &t);
        } else {
            MQRiconoscimentoDTW(frame, &T, &t);
            const double agree = flagPresent ? 60 : 80;
            const double alone = flagPresent ? 20 : 30;
            if ((T == M && t < agree && percentage < agree) || t < alone) {
                *result = T;
            } else {
                *result = reject;
                rejected = true;
            }
        }
    }
    if (log != nullptr && (*result == reject || (haveStepThree && percentage > 35.0))) {
        char pad[57];
        memset(pad, ' ', 56);
        pad[56] = '\0';
        char text[1099];
        int used = snprintf(
            text, sizeof text,
            "MICR REJECT:\n %s PRELIMINARY - RESULT : '%c' '%c'\n %s PRELIMINARY - SECOND PROBABILITY "
            "PERC. : %.1f\n %s SECONDARY - RESULT. : '%c'\n %s SECONDARY - SECOND PROBABILITY PERC. : "
            "%.1f\n %s ",
            pad, M, secondChar, pad, percentage, pad, T, pad, t, pad);
        used = std::clamp(used, 0, int(sizeof text) - 1);
        for (int i = 0; i < kFrameLength; ++i) {
            char value[32];
            int length = snprintf(value, sizeof value, "%.1f\t", frame[i]);
            if (used + length >= int(sizeof text))
                break;
            memcpy(text + used, value, size_t(length) + 1);
            used += length;
        }
        Log(log, __FILE__, __LINE__, MESS, "%s", text);
    }
    if (mode == 1 && dumpPath != nullptr &&
        (*result == reject || t > 70 || (haveStepThree && percentage > 70))) {
        MQErrorDumping(dumpPath, rejected ? 1 : 0, frame, M, secondChar, scores[b],
                       haveStepThree ? percentage : scores[s], T, t);
    }
}

void MQErrorDumping(const char* path, unsigned long long rejected, const double* frame, char firstChoice,
                    char secondChoice, double firstProbability, double secondPercentage, char secondaryResult,
                    double secondarySecondPercentage) {
    MicrLock lock;
    if (path == nullptr || frame == nullptr)
        return;
    FILE* file = OpenDiagnosticFile(path, "a");
    if (file == nullptr)
        return;
    fprintf(file, "///////////////////////////////////////////////////\n");
    fprintf(file, "%s\n", rejected ? "REJECT" : "RECOGNIZED");
    fprintf(file, "FRAME\n");
    for (int i = 0; i < kFrameLength; ++i)
        fprintf(file, "%.1f\t", frame[i]);
    fprintf(file, "\n");
    fprintf(file, "PRELIMINARY - RESULT : '%c' '%c'\n", firstChoice, secondChoice);
    fprintf(file, "PRELIMINARY - FIRST PROBABILITY : %.1f\n", firstProbability);
    fprintf(file, "PRELIMINARY - SECOND PROBABILITY PERC. : %.1f\n", secondPercentage);
    fprintf(file, "SECONDARY - RESULT. : '%c'\n", secondaryResult);
    fprintf(file, "SECONDARY - SECOND PROBABILITY PERC. : %.1f\n", secondarySecondPercentage);
    fclose(file);
}
