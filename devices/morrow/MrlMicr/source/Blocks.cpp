#include "Blocks.h"

#include "Failure.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {
constexpr const char* kBlocksFile = "Blocks";
constexpr long kHighGain = 1;

bool InBand(uint8_t sample, long upper, long lower) {
    return lower <= sample && sample <= upper;
}
} // namespace

void CBlockFinder::GetBlockDetectedLevel(long& upper, long& lower, long start, long end, CSignal& signal,
                                         CSetting&, CDecodeResult& result) {
    if (signal.GetCurrentChannel() != kHighGain)
        MICR_RAISE(micr::kRange, kBlocksFile,
                   "CBlockFinder::GetBlockDetectedLevel signal.GetCurrentChannel() != Gain::High");
    long m = 0;
    for (long p = start; p < end; ++p)
        m = std::max<long>(m, *signal[p]);
    const long base = result.GetBaseLevel();
    const long d = (m - base) / 4;
    upper = base + d;
    lower = base - d;
}

void CBlockFinder::DetectBlockStartPoint(long& start, long& pos, long, long upper, long lower, CSignal& signal) {
    if (InBand(*signal[pos], upper, lower))
        return;
    start = std::max(0L, pos - GetCharLength(signal) / 2);
}

void CBlockFinder::DetectBlockEndPoint(long& end, long& pos, long limit, long upper, long lower, CSignal& signal) {
    const long pitch = GetCharLength(signal);
    long quiet = 0;
    for (long k = pos; k < limit; ++k) {
        if (!InBand(*signal[k], upper, lower)) {
            quiet = 0;
            continue;
        }
        if (++quiet >= pitch) {
            end = std::max(0L, k - pitch / 2);
            pos = k;
            return;
        }
    }
    pos = limit;
    // Ink up to the limit: the block ends half a pitch after its last ink.
    for (long j = limit - 1; j >= std::max(0L, limit - 2 * pitch + 1); --j)
        if (!InBand(*signal[j], upper, lower)) {
            end = std::min(limit, j + pitch / 2);
            return;
        }
}

void CBlockFinder::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, long start, long end) {
    CheckAlgorithmRange(signal, start, end);
    const long remembered = signal.GetCurrentChannel();
    signal.SelectChannel(kHighGain);
    long upper = 0, lower = 0;
    GetBlockDetectedLevel(upper, lower, start, end, signal, setting, result);
    const long pitch = GetCharLength(signal);
    long blockStart = 0, blockEnd = 0;
    for (long i = start; i < end;) {
        long pos = i;
        if (blockStart == 0) {
            DetectBlockStartPoint(blockStart, pos, end, upper, lower, signal);
        } else {
            DetectBlockEndPoint(blockEnd, pos, end, upper, lower, signal);
            if (blockEnd != 0 && std::labs(blockEnd - blockStart) > pitch) {
                result.SetBlockArea(new CArea(blockStart, blockEnd, kHighGain, 0, 0));
                blockStart = 0;
            }
            blockEnd = 0;
        }
        i = std::max(pos, i) + 1;
    }
    signal.SelectChannel(remembered);
}

void CSpaceFinder::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary&) {
    if (!setting.GetSpaceEnable() || result.GetCharAreaCount() == 0)
        return;
    const long space = std::max(1L, GetCharLength(signal) * 90 / 100);
    const long first = result.GetCharArea(0)->GetStartPosition();
    if (first > space) {
        long p = 0;
        do {
            result.InsertCharArea(new CCharArea(p, p + space - 1, 0, 0, 1, 0));
            p += space;
        } while (p < first - space);
    }
    std::vector<std::pair<long, long>> blanks;
    for (long i = 0; i + 1 < result.GetCharAreaCount(); ++i) {
        const CCharArea& left = *result.GetCharArea(i);
        const CCharArea& right = *result.GetCharArea(i + 1);
        long x = left.GetPeakCount() > 1 ? left.GetPeak(left.GetPeakCount() - 1)->GetTopPosition()
                                         : left.GetEndPosition();
        const long y = right.GetPeakCount() > 1 ? right.GetPeak(0)->GetTopPosition() : right.GetStartPosition();
        for (; x < y - space; x += space)
            blanks.emplace_back(x + 1, x + space - 1);
    }
    for (const auto& [from, to] : blanks)
        result.InsertCharArea(new CCharArea(from, to, 0, 0, 1, 0));
}
