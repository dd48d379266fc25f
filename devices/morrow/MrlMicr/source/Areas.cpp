#include "Areas.h"

#include "Failure.h"

namespace {
constexpr const char* kAreasFile = "CharArea";

long AreaKey(const CCharInfo& info, int key) {
    return key == 0 ? info.GetConfidential() : key == 1 ? info.GetConfidential2() : info.GetConfidential3();
}

using List = std::vector<std::unique_ptr<CCharInfo>>;

long Partition(List& v, long lo, long hi, int key) {
    std::unique_ptr<CCharInfo> pivot = std::move(v[lo]);
    const long pk = AreaKey(*pivot, key);
    long i = lo, j = hi;
    while (i < j) {
        while (i < j && AreaKey(*v[j], key) >= pk)
            --j;
        v[i] = std::move(v[j]);
        while (i < j && AreaKey(*v[i], key) <= pk)
            ++i;
        v[j] = std::move(v[i]);
    }
    v[i] = std::move(pivot);
    return i;
}

void QuickSort(List& v, long lo, long hi, int key) {
    while (lo < hi) {
        const long p = Partition(v, lo, hi, key);
        QuickSort(v, lo, p - 1, key);
        lo = p + 1;
    }
}
} // namespace

void SortCharInfo::Sort(List& candidates, int key) {
    if (key < 0 || key > 2)
        MICR_RAISE(micr::kRange, "SortCharInfo", "_qsort unknown operation!");
    QuickSort(candidates, 0, static_cast<long>(candidates.size()) - 1, key);
}

CCharInfo* CCharArea::GetCharInfo(long index) const {
    if (index < 0 || index >= GetCharInfoCount())
        MICR_RAISE(micr::kInvalid, kAreasFile, "CCharArea::GetCharInfo invalid index");
    return m_candidates[static_cast<size_t>(index)].get();
}

CPeak* CCharArea::GetPeak(long index) const {
    if (index < 0 || index >= GetPeakCount())
        MICR_RAISE(micr::kInvalid, kAreasFile, "CCharArea::GetPeak invalid index");
    return m_peaks[static_cast<size_t>(index)].get();
}

bool CCharArea::IsUnReadChar() const {
    if (IsBlankArea())
        return false;
    if (m_candidates.empty())
        return true;
    return (m_candidates.front()->GetRecogResult() & 0x80) != 0;
}

long CCharArea::GetPeakCountByDirection(long direction) const {
    long count = 0;
    for (const auto& peak : m_peaks)
        count += peak->GetDirection() == direction;
    return count;
}

long CCharArea::ConvertPeakPosDirection2All(long direction, long n) const {
    long seen = 0;
    for (size_t i = 0; i < m_peaks.size(); ++i)
        if (m_peaks[i]->GetDirection() == direction && seen++ == n && n >= 0)
            return static_cast<long>(i);
    MICR_RAISE(micr::kInvalid, kAreasFile, "CCharArea::ConvertPeakPosDirection2All invalid index");
}

CPeak* CCharArea::GetPeakByDirection(long direction, long n) const {
    long seen = 0;
    for (const auto& peak : m_peaks)
        if (peak->GetDirection() == direction && seen++ == n && n >= 0)
            return peak.get();
    MICR_RAISE(micr::kInvalid, kAreasFile, "CCharArea::GetPeakByDirection invalid index");
}

void CCharArea::CopyFrom(const CCharArea& other) {
    SetStartPosition(other.GetStartPosition());
    SetEndPosition(other.GetEndPosition());
    SetDetectedChannel(other.GetDetectedChannel());
    SetDetectedDirection(other.GetDetectedDirection());
    SetBlankArea(other.IsBlankArea());
    m_pointThresh = other.m_pointThresh;
    m_signalSum = other.m_signalSum;
    Clear();
    for (const auto& info : other.m_candidates)
        m_candidates.push_back(std::make_unique<CCharInfo>(*info));
    for (const auto& peak : other.m_peaks)
        m_peaks.push_back(std::make_unique<CPeak>(*peak));
}
