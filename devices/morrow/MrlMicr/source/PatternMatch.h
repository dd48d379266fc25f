#pragma once
// E-13B: one candidate per reference character, scored on peaks and on the waveform.
#include "DecodeResult.h"
#include "Dictionary.h"
#include "Setting.h"
#include "Signal.h"

#include <limits>
#include <utility>
#include <vector>

class CPatternMatch : private CMicrAlgorithm {
public:
    // Distances stored row after row: one row per reference peak, one column per input peak.
    struct Matrix {
        size_t rows = 0;
        size_t columns = 0;
        std::vector<long> entries;
        void Resize(size_t r, size_t c) {
            rows = r;
            columns = c;
            entries.resize(r * c);
        }
        long& operator()(size_t r, size_t c) { return entries[r * columns + c]; }
        long operator()(size_t r, size_t c) const { return entries[r * columns + c]; }
    };
    using Vector = std::vector<long>;
    static constexpr long kNoMatch = 65535;

    void Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary, CCharArea* area);
    static long GetDistance(const CPeak* a, long refA, const CPeak* b, long refB);
    // Front: the reference's peaks against input peaks k to the last, each relative to the first
    // peak of its side. Rear: against input peaks 0 to n - 1, relative to the last peaks.
    static void MakeDistanceMatrics(Matrix& matrix, const CDicCharArea* reference, const CCharArea* area,
                                    long k);
    static void MakeDistanceMatrics_Rev(Matrix& matrix, const CDicCharArea* reference, const CCharArea* area,
                                        long n);
    // Peak magnitudes |level - base|: of peaks k to the last (front), of peaks 0 to n - 1 (rear).
    static void CalcAbsVal(Vector& magnitudes, const CDecodeResult& result, const CCharArea* area, long k);
    static void CalcAbsVal_Rev(Vector& magnitudes, const CDecodeResult& result, const CCharArea* area, long n);
    long GetDistanceSum(const Matrix& matrix, const Vector& rowMagnitudes, const Vector& columnMagnitudes,
                        const Vector& rowPositions, const Vector& columnPositions);
    long CalcSignalDistance(const CDicCharArea* reference, const CCharArea* area, CSignal& signal,
                            const CDecodeResult& result, long k);
    long CalcSignalDistance_Rev(const CDicCharArea* reference, const CCharArea* area, CSignal& signal,
                                const CDecodeResult& result, long n);

private:
    // Matrices of at most kSmall rows and columns pair on 32-bit keys: distance, row, column.
    static constexpr size_t kSmall = 32;
    // Above every key whether read signed or unsigned; its row and column bits are all set.
    static constexpr uint32_t kNoKey = 0x7FFFFFFF;
    static uint32_t Key(long distance, size_t row, size_t column) {
        return distance < kNoMatch ? static_cast<uint32_t>(distance) << 10 | static_cast<uint32_t>(row << 5 | column)
                                   : kNoKey;
    }
    long SmallDistanceSum(const Matrix& matrix, const Vector& rowMagnitudes, const Vector& columnMagnitudes,
                          const Vector& rowPositions, const Vector& columnPositions);
    struct Side;
    struct Pairing;
    // The pairings of at most eight reference peaks against both alignments' input peaks (front then
    // rear in `levels` and `positions`), the keys held a column to a register, a row to a lane. False
    // when a level or position difference is too wide for the quick keys.
    struct Columns;
    static bool PairColumns(const int32_t *rowLevels, const int32_t *rowFront, const int32_t *rowRear,
                            const Side &frontRows, const Side &rearRows, const int32_t *levels,
                            const int32_t *positions, const Side &frontSide, const Side &rearSide,
                            long &frontSum, long &rearSum);
    static std::pair<long, long> PairKeys(Pairing& a, Pairing& b);
    static long PairKeys(uint32_t* keys, uint32_t* best, size_t rows, size_t columns, const Vector& rowMagnitudes,
                         const Vector& columnMagnitudes, const Vector& rowPositions, const Vector& columnPositions);
    // The waveform score of one alignment: the reference from `from` and the input from `anchor` read
    // in `step` direction, the reference span and the input span as given.
    long ShiftedDistance(const CDicCharArea* reference, long from, long referenceSpan, CSignal& signal, long anchor,
                         long inputSpan, long base, int step, long otherEnd);

    // Work space kept between areas and references, so that a match allocates nothing once warm.
    struct Peak {
        long top;
        long level;
    };
    std::vector<Peak> m_input, m_reference;
    // the sample pitch the shift range was worked out for, none at first
    long m_shiftPitch = std::numeric_limits<long>::min(), m_shift = 1;
    std::vector<int32_t> m_levels, m_positions, m_isFront, m_isRear;
    std::vector<uint32_t> m_tags;
    Matrix m_front, m_rear;
    Vector m_frontMag, m_frontPos, m_rearMag, m_rearPos, m_refMag, m_refFront, m_refRear;
    std::vector<uint64_t> m_rowBest;
    std::vector<char> m_rowPaired, m_columnPaired;
    Vector m_pairedPositions;
};
