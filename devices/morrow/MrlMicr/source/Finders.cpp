#include "Finders.h"

#include "Failure.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr long kQuietSwing = 32;

bool Below(CSignal& signal, long p, long level) {
    return p >= 0 && p < signal.GetChannelSignalLen() && *signal[p] < level;
}
bool Above(CSignal& signal, long p, long level) {
    return p >= 0 && p < signal.GetChannelSignalLen() && *signal[p] > level;
}

// The largest and smallest sample of [start, end) of the selected channel, with GetMaximumParam's and
// GetMinimumParam's range check and first sample.
void Extremes(const CMicrAlgorithm& algorithm, CSignal& signal, long start, long end, long& mx, long& mn) {
    algorithm.CheckAlgorithmRange(signal, start, end);
    const long n = signal.GetChannelSignalLen();
    if (n == 0) {
        mx = mn = 0;
        return;
    }
    const uint8_t* p = signal[0];
    uint8_t hi = p[start < n ? start : n - 1], lo = hi;
    long i = start;
#if defined(__SSE2__)
    if (end - i >= 16) {
        __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), bottom = top;
        for (i += 16; end - i >= 16; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            top = _mm_max_epu8(top, v);
            bottom = _mm_min_epu8(bottom, v);
        }
        if (i < end) { // the last 16 samples, some seen already
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + end - 16));
            top = _mm_max_epu8(top, v);
            bottom = _mm_min_epu8(bottom, v);
            i = end;
        }
        top = _mm_max_epu8(top, _mm_srli_si128(top, 8));
        bottom = _mm_min_epu8(bottom, _mm_srli_si128(bottom, 8));
        top = _mm_max_epu8(top, _mm_srli_si128(top, 4));
        bottom = _mm_min_epu8(bottom, _mm_srli_si128(bottom, 4));
        top = _mm_max_epu8(top, _mm_srli_si128(top, 2));
        bottom = _mm_min_epu8(bottom, _mm_srli_si128(bottom, 2));
        top = _mm_max_epu8(top, _mm_srli_si128(top, 1));
        bottom = _mm_min_epu8(bottom, _mm_srli_si128(bottom, 1));
        hi = std::max(hi, static_cast<uint8_t>(_mm_cvtsi128_si32(top)));
        lo = std::min(lo, static_cast<uint8_t>(_mm_cvtsi128_si32(bottom)));
    }
#endif
    for (; i < end; ++i) {
        hi = std::max(hi, p[i]);
        lo = std::min(lo, p[i]);
    }
    mx = hi;
    mn = lo;
}
} // namespace

long CCharFinder::UnsaturatedChannel(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                     CDictionary& dictionary, long start, long end) {
    signal.SelectChannel(1);
    if (!m_saturation->Proc(signal, setting, result, dictionary, start, end))
        return 1;
    signal.SelectChannel(0);
    return m_saturation->Proc(signal, setting, result, dictionary, start, end) ? 2 : 0;
}

namespace {
// Saturated samples of one channel before each position of [from, to], counted from `from`.
void SaturatedCounts(CSignal &signal, const CDictionary &dictionary, long channel, long from, long to,
                     std::vector<uint32_t> &counts) {
    signal.SelectChannel(channel);
    const uint8_t high = static_cast<uint8_t>(dictionary.GetHighSaturationValue());
    const uint8_t low = static_cast<uint8_t>(dictionary.GetLowSaturationValue());
    const long len = to - from;
    const uint8_t* samples = signal[from];
    counts.resize(static_cast<size_t>(len + 1));
    uint32_t* out = counts.data();
    uint32_t count = 0;
    out[0] = 0;
    long i = 0;
#if defined(__SSE2__)
    const __m128i highs = _mm_set1_epi8(static_cast<char>(high)), lows = _mm_set1_epi8(static_cast<char>(low));
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    for (; i + 16 <= len; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        // Non-zero above `high` or below `low`; then one per saturated sample, summed along the lanes.
        const __m128i outside = _mm_or_si128(_mm_subs_epu8(s, highs), _mm_subs_epu8(lows, s));
        __m128i run = _mm_andnot_si128(_mm_cmpeq_epi8(outside, zero), one);
        run = _mm_add_epi8(run, _mm_slli_si128(run, 1));
        run = _mm_add_epi8(run, _mm_slli_si128(run, 2));
        run = _mm_add_epi8(run, _mm_slli_si128(run, 4));
        run = _mm_add_epi8(run, _mm_slli_si128(run, 8));
        const __m128i base = _mm_set1_epi32(static_cast<int>(count));
        const __m128i low16 = _mm_unpacklo_epi8(run, zero), high16 = _mm_unpackhi_epi8(run, zero);
        __m128i* dst = reinterpret_cast<__m128i*>(out + i + 1);
        _mm_storeu_si128(dst, _mm_add_epi32(base, _mm_unpacklo_epi16(low16, zero)));
        _mm_storeu_si128(dst + 1, _mm_add_epi32(base, _mm_unpackhi_epi16(low16, zero)));
        _mm_storeu_si128(dst + 2, _mm_add_epi32(base, _mm_unpacklo_epi16(high16, zero)));
        _mm_storeu_si128(dst + 3, _mm_add_epi32(base, _mm_unpackhi_epi16(high16, zero)));
        count += static_cast<uint32_t>(_mm_extract_epi16(high16, 7));
    }
#endif
    for (; i < len; ++i) {
        const uint8_t s = samples[i];
        count += s > high || s < low;
        out[i + 1] = count;
    }
}
} // namespace

void CCharFinder::FillGains(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                            long from, long to, long entries, bool backward, rst::CMrlRaster& gain) {
    const long width = GetMaximumCharWidth(signal);
    // The saturation test's own checks (range and font) once; then every window from the counts.
    m_saturation->Proc(signal, setting, result, dictionary, from, from);
    SaturatedCounts(signal, dictionary, 1, from, to, m_highCounts);
    SaturatedCounts(signal, dictionary, 0, from, to, m_midCounts);
    const uint32_t* high = m_highCounts.data();
    const uint32_t* mid = m_midCounts.data();
    uint8_t* out = gain.GetPtr();
    for (long k = 0; k < entries; ++k) {
        const long q = backward ? to - k - width : from + k;
        const size_t a = static_cast<size_t>(q - from), b = static_cast<size_t>(q - from + width);
        out[k] = high[b] == high[a] ? 1 : mid[b] == mid[a] ? 0 : 2;
    }
}

void CCharFinder::CreateGainArr(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                                long blockStart, long blockEnd, rst::CMrlRaster& gain) {
    const long width = GetMaximumCharWidth(signal);
    if (!gain.SetSize(static_cast<uint32_t>(blockEnd - blockStart))) {
        micr::Trace().TraceLog("CCharFinder::Proc GainArr.SetSize(signal.GetChannelSignalLen()) == false");
        return;
    }
    // A raster that held a longer array keeps its bytes: every entry starts at mid gain.
    if (uint8_t* entries = gain.GetPtr())
        std::fill_n(entries, gain.GetSize(), uint8_t{0});
    if (blockEnd - blockStart > width)
        FillGains(signal, setting, result, dictionary, blockStart, blockEnd, blockEnd - blockStart - width, false,
                  gain);
}

int CCharFinder::FindPointThresh(CSignal& signal, CSetting&, CDecodeResult& result, long& pos, long& upper,
                                 long& lower) {
    const long width = GetMaximumCharWidth(signal);
    const long end = std::min(pos + width, signal.GetChannelSignalLen());
    long mx = 0, mn = 0;
    Extremes(*this, signal, pos, end, mx, mn);
    const long base = result.GetBaseLevel();
    if (mx < base + kQuietSwing && mn > base - kQuietSwing) {
        pos += width;
        return 0;
    }
    upper = base + (mx - base) * m_percent / 100;
    lower = base - m_percent * (base - mn) / 100;
    return 1;
}

void CCharFinder::AdjustStartPosition(CSignal& signal, CDecodeResult& result, long& start, long limit) {
    const long u = result.GetNoiseUpper(signal.GetCurrentChannel());
    const long n = signal.GetChannelSignalLen();
    for (long i = start; i >= limit + 1; --i)
        if (i >= 0 && i < n && *signal[i] <= u) {
            if (i != start)
                start = i + 1;
            return;
        }
    start -= std::labs(start - limit) / 2;
}

void CCharFinder::AdjustEndPosition(CSignal& signal, CDecodeResult& result, long& end, long limit) {
    const long v = result.GetNoiseLower(signal.GetCurrentChannel());
    const long n = signal.GetChannelSignalLen();
    for (long i = end; i <= limit - 1; ++i)
        if (i >= 0 && i < n && *signal[i] >= v) {
            if (i != end)
                end = i - 1;
            return;
        }
    end += std::labs(end - limit) / 2;
}

void CCharFinder::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                       long blockStart, long blockEnd) {
    CheckAlgorithmRange(signal, blockStart, blockEnd);
    rst::CMrlRaster gain;
    CreateGainArr(signal, setting, result, dictionary, blockStart, blockEnd, gain);
    const long minimum = std::max(1L, GetMinimumCharWidth(signal));
    const long half = HalfWidth(signal);
    const long offset = Offset(signal);
    const long n = signal.GetChannelSignalLen();
    const long gains = static_cast<long>(gain.GetSize());
    const uint8_t* channels = gain.GetPtr();
    for (long pos = blockStart; pos < blockEnd && blockEnd - pos >= minimum; ++pos) {
        const long index = pos - blockStart;
        signal.SelectChannel(index < gains ? channels[index] : 0);
        long upper = 0, lower = 0;
        if (!FindPointThresh(signal, setting, result, pos, upper, lower))
            continue;
        if (pos + 1 >= n || *signal[pos] < upper || *signal[pos + 1] < upper)
            continue;
        const long reach = std::min(blockEnd - pos, half);
        long end = -1;
        for (long e = pos + reach + 1; e >= pos + 2; --e)
            if (Below(signal, e, lower) && Below(signal, e + 1, lower)) {
                end = e;
                break;
            }
        if (end < 0) {
            pos += reach;
            continue;
        }
        long start = pos;
        AdjustStartPosition(signal, result, start, std::max(start - offset, blockStart));
        start = std::max(start, blockStart);
        AdjustEndPosition(signal, result, end, std::min(end + offset, blockEnd));
        end = std::min(end, blockEnd);
        const long count = result.GetCharAreaCount();
        if (count > 0 && start < result.GetCharArea(count - 1)->GetEndPosition())
            start = result.GetCharArea(count - 1)->GetEndPosition() + 1;
        result.SetCharArea(new CCharArea(start, end, signal.GetCurrentChannel(), 0, 0, m_percent));
        pos = end + 1;
    }
}

void CCharFinderEx::Smooth(CSignal& signal) {
    SmoothRange(signal, 2, signal.GetChannelSignalLen() - 2);
}

// Each sample leans on the two smoothed before it, so the channels are walked side by side.
void CCharFinderEx::SmoothRange(CSignal& signal, long from, long to) {
    const long n = signal.GetChannelSignalLen();
    from = std::max(from, 2L);
    to = std::min(to, n - 2);
    const long channels = signal.GetChannelCount();
    uint8_t* base = signal.GetSignalPtr();
    if (from >= to)
        return;
    // The window rides in registers: only the sample two ahead is read from memory.
    long c = 0;
    for (; c + 3 <= channels; c += 3) {
        uint8_t* a = base + c * n;
        uint8_t* b = a + n;
        uint8_t* d = b + n;
        unsigned a2 = a[from - 2], a1 = a[from - 1], a0 = a[from], a3 = a[from + 1];
        unsigned b2 = b[from - 2], b1 = b[from - 1], b0 = b[from], b3 = b[from + 1];
        unsigned d2 = d[from - 2], d1 = d[from - 1], d0 = d[from], d3 = d[from + 1];
        for (long q = from; q < to; ++q) {
            const unsigned a4 = a[q + 2], b4 = b[q + 2], d4 = d[q + 2];
            const unsigned av = (a2 + a1 + a0 + a3 + a4) / 5;
            const unsigned bv = (b2 + b1 + b0 + b3 + b4) / 5;
            const unsigned dv = (d2 + d1 + d0 + d3 + d4) / 5;
            a[q] = static_cast<uint8_t>(av);
            b[q] = static_cast<uint8_t>(bv);
            d[q] = static_cast<uint8_t>(dv);
            a2 = a1, a1 = av, a0 = a3, a3 = a4;
            b2 = b1, b1 = bv, b0 = b3, b3 = b4;
            d2 = d1, d1 = dv, d0 = d3, d3 = d4;
        }
    }
    for (; c < channels; ++c) {
        uint8_t* s = base + c * n;
        unsigned s2 = s[from - 2], s1 = s[from - 1], r0 = s[from], r1 = s[from + 1];
        for (long q = from; q < to; ++q) {
            const unsigned r2 = s[q + 2];
            const unsigned v = (s2 + s1 + r0 + r1 + r2) / 5;
            s[q] = static_cast<uint8_t>(v);
            s2 = s1;
            s1 = v;
            r0 = r1;
            r1 = r2;
        }
    }
}

CSignal& CCharFinderEx::SmoothedCopy(CSignal& signal, long needed) {
    const size_t bytes = static_cast<size_t>(std::max(0L, signal.GetChannelCount() * signal.GetChannelSignalLen()));
    const bool same = bytes > 0 && m_source.size() == bytes &&
                      m_sourceParam.lChannelCount == signal.GetChannelCount() &&
                      m_sourceParam.lMicroMeterPerSample == signal.GetMicroMeterPerSample() &&
                      m_sourceParam.lWholeSignalLen == signal.GetWholeSignalLen() &&
                      std::equal(m_source.begin(), m_source.end(), signal.GetSignalPtr());
    if (!same) {
        m_smoothed.Clear();
        m_source.clear();
        m_smoothedTo = 2;
        if (!m_smoothed.Copy(signal))
            return m_smoothed;
        m_source.assign(signal.GetSignalPtr(), signal.GetSignalPtr() + bytes);
        m_sourceParam = {signal.GetChannelCount(), signal.GetMicroMeterPerSample(), signal.GetWholeSignalLen()};
    }
    m_smoothed.SelectChannel(0);
    if (needed > m_smoothedTo) {
        SmoothRange(m_smoothed, m_smoothedTo, needed);
        m_smoothedTo = needed;
    }
    return m_smoothed;
}

void CCharFinderEx::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                         long blockStart, long blockEnd) {
    // The forward search reads no further than a character width and two samples past the block.
    CSignal& smoothed = SmoothedCopy(signal, blockEnd + GetMaximumCharWidth(signal) + 3);
    CCharFinder::Proc(smoothed, setting, result, dictionary, blockStart, blockEnd);
    for (long i = 0; i < result.GetCharAreaCount(); ++i) {
        CCharArea& area = *result.GetCharArea(i);
        const long start = std::clamp(area.GetStartPosition(), 0L, signal.GetChannelSignalLen());
        const long end = std::clamp(area.GetEndPosition(), start, signal.GetChannelSignalLen());
        area.SetDetectedChannel(UnsaturatedChannel(signal, setting, result, dictionary, start, end));
    }
}

void CCharFinder_Reverse::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                               long blockStart, long blockEnd) {
    Proc_Core(signal, setting, result, dictionary, blockEnd, blockStart);
}

void CCharFinder_Reverse::Proc_Core(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                    CDictionary& dictionary, long blockEnd, long blockStart) {
    CheckAlgorithmRange(signal, blockStart, blockEnd);
    const long width = GetMaximumCharWidth(signal);
    const long length = std::labs(blockEnd - blockStart);
    rst::CMrlRaster gain;
    if (!gain.SetSize(static_cast<uint32_t>(length)))
        micr::Trace().TraceLog("CCharFinder::Proc GainArr.SetSize(signal.GetChannelSignalLen()) == false");
    if (length > width && static_cast<long>(gain.GetSize()) == length)
        FillGains(signal, setting, result, dictionary, blockStart, blockEnd, length - width, true, gain);
    const long minimum = std::max(1L, GetMinimumCharWidth(signal));
    const long half = HalfWidth(signal);
    const long offset = Offset(signal);
    const long base = result.GetBaseLevel();
    for (long pos = blockEnd - 1; pos - blockStart >= minimum && pos > blockStart; --pos) {
        const long index = GainIndex(blockEnd, pos);
        signal.SelectChannel(index >= 0 && index < static_cast<long>(gain.GetSize()) ? gain.GetPtr()[index] : 0);
        const long from = std::max(pos - width, 0L);
        long mx = 0, mn = 0;
        Extremes(*this, signal, from, pos, mx, mn);
        if (mx < base + kQuietSwing && mn > base - kQuietSwing) {
            pos -= width;
            continue;
        }
        const long upper = base + (mx - base) / 4;
        const long lower = base - (base - mn) / 4;
        if (pos >= signal.GetChannelSignalLen() || *signal[pos] > lower || *signal[pos - 1] > lower)
            continue;
        const long reach = std::min(pos - blockStart, half);
        long start = -1;
        for (long s = pos - reach; s < pos; ++s)
            if (Above(signal, s, upper) && Above(signal, s - 1, upper)) {
                start = s;
                break;
            }
        if (start < 0) {
            pos -= reach;
            continue;
        }
        long end = pos;
        AdjustEndPosition(signal, result, end, std::max(end + offset, blockEnd));
        end = std::min(end, blockEnd);
        AdjustStartPosition(signal, result, start, std::min(start - offset, blockStart));
        start = std::max(start, blockStart);
        result.SetCharArea(new CCharArea(start, end, signal.GetCurrentChannel(), 1, 0, 30));
        pos = start - 1;
    }
}
