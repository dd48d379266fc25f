#pragma once
// Stretches of the waveform (blocks, character positions), their turning points and candidates.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Blocks of one size kept per thread after their objects are deleted, for the next objects of that
// size: a decode makes and drops thousands of candidates and peaks.
struct BlockPool {
    static void *Take(std::size_t size);
    static void Give(void *block, std::size_t size) noexcept;
};

struct tagPEAKPOSITION {
    int32_t lStart;
    int32_t lTop;
    int32_t lEnd;
};
static_assert(sizeof(tagPEAKPOSITION) == 12);

class CCharInfo {
public:
    CCharInfo(uint8_t code = 0, long conf = 0, long conf2 = 0, long conf3 = 0)
        : m_code(code), m_conf(conf), m_conf2(conf2), m_conf3(conf3) {}
    virtual ~CCharInfo() = default;
    static void *operator new(std::size_t size) { return BlockPool::Take(size); }
    static void operator delete(void *block, std::size_t size) noexcept { BlockPool::Give(block, size); }
    void Clear() { *this = CCharInfo(); }
    uint8_t GetRecogResult() const { return m_code; }
    void SetRecogResult(uint8_t code) { m_code = code; }
    long GetConfidential() const { return m_conf; }
    void SetConfidential(long value) { m_conf = value; }
    long GetConfidential2() const { return m_conf2; }
    void SetConfidential2(long value) { m_conf2 = value; }
    long GetConfidential3() const { return m_conf3; }
    void SetConfidential3(long value) { m_conf3 = value; }

private:
    uint8_t m_code;
    long m_conf;
    long m_conf2;
    long m_conf3;
};

// Orders candidates by one of their three distances with the quicksort whose tie order the
// judgement relies on.
struct SortCharInfo {
    static void Sort(std::vector<std::unique_ptr<CCharInfo>>& candidates, int key);
};

class CPeak {
public:
    CPeak(long start = 0, long end = 0, long top = 0, long level = 0, long direction = 0)
        : m_position{static_cast<int32_t>(start), static_cast<int32_t>(top), static_cast<int32_t>(end)},
          m_level(static_cast<int32_t>(level)), m_direction(static_cast<int32_t>(direction)) {}
    virtual ~CPeak() = default;
    static void *operator new(std::size_t size) { return BlockPool::Take(size); }
    static void operator delete(void *block, std::size_t size) noexcept { BlockPool::Give(block, size); }
    void Copy(const CPeak& other) { *this = other; }
    void Clear() { *this = CPeak(); }
    tagPEAKPOSITION GetPosition() const { return m_position; }
    void SetPosition(const tagPEAKPOSITION& position) { m_position = position; }
    long GetStartPosition() const { return m_position.lStart; }
    void SetStartPosition(long value) { m_position.lStart = static_cast<int32_t>(value); }
    long GetTopPosition() const { return m_position.lTop; }
    void SetTopPosition(long value) { m_position.lTop = static_cast<int32_t>(value); }
    long GetEndPosition() const { return m_position.lEnd; }
    void SetEndPosition(long value) { m_position.lEnd = static_cast<int32_t>(value); }
    long GetLevel() const { return m_level; }
    void SetLevel(long value) { m_level = static_cast<int32_t>(value); }
    long GetDirection() const { return m_direction; }
    void SetDirection(long value) { m_direction = static_cast<int32_t>(value); }
    long GetSelected() const { return m_selected; }
    void SetSelected(long value) { m_selected = static_cast<int32_t>(value); }

private:
    tagPEAKPOSITION m_position;
    int32_t m_level;
    int32_t m_direction;
    int32_t m_selected = 0;
};

class CArea {
public:
    CArea(long start = 0, long end = 0, long channel = 0, long direction = 0, int blank = 0)
        : m_start(start), m_end(end), m_channel(channel), m_direction(direction), m_blank(blank) {}
    virtual ~CArea() = default;
    void Clear() { m_start = m_end = m_channel = m_direction = 0, m_blank = 0; }
    long GetStartPosition() const { return m_start; }
    void SetStartPosition(long value) { m_start = value; }
    long GetEndPosition() const { return m_end; }
    void SetEndPosition(long value) { m_end = value; }
    long GetDetectedChannel() const { return m_channel; }
    void SetDetectedChannel(long value) { m_channel = value; }
    long GetDetectedDirection() const { return m_direction; }
    void SetDetectedDirection(long value) { m_direction = value; }
    int IsBlankArea() const { return m_blank; }
    void SetBlankArea(int value) { m_blank = value; }

private:
    long m_start;
    long m_end;
    long m_channel;
    long m_direction;
    int m_blank;
};

class CCharArea : public CArea {
public:
    CCharArea(long start = 0, long end = 0, long channel = 0, long direction = 0, int blank = 0,
              int pointThresh = 0)
        : CArea(start, end, channel, direction, blank), m_pointThresh(pointThresh) {}
    uint32_t GetSignalSum() const { return m_signalSum; }
    void SetSignalSum(uint32_t value) { m_signalSum = value; }
    void SetCharInfo(CCharInfo* info) { m_candidates.emplace_back(info); }
    // Room for `more` candidates beyond those held, so that adding them moves none.
    void ReserveCharInfo(size_t more) { m_candidates.reserve(m_candidates.size() + more); }
    long GetCharInfoCount() const { return static_cast<long>(m_candidates.size()); }
    CCharInfo* GetCharInfo(long index) const;
    void ClearCharInfo() { m_candidates.clear(); }
    void SortCharInfoByConf(int key) { SortCharInfo::Sort(m_candidates, key); }
    bool IsUnReadChar() const;
    void SetPeak(CPeak* peak) { m_peaks.emplace_back(peak); }
    long GetPeakCount() const { return static_cast<long>(m_peaks.size()); }
    CPeak* GetPeak(long index) const;
    void ClearPeak() { m_peaks.clear(); }
    void Clear() {
        ClearCharInfo();
        ClearPeak();
    }
    long GetPeakCountByDirection(long direction) const;
    CPeak* GetPeakByDirection(long direction, long n) const;
    long ConvertPeakPosDirection2All(long direction, long n) const;
    int GetDetectedPointThresh() const { return m_pointThresh; }
    void SetDetectedPointThresh(int value) { m_pointThresh = value; }
    // A deep copy: positions, flags, candidates, peaks and signal sum.
    void CopyFrom(const CCharArea& other);
    // The same, taking the other's candidates and peaks: it keeps its positions and flags only.
    void MoveFrom(CCharArea &other);

private:
    uint32_t m_signalSum = 0;
    std::vector<std::unique_ptr<CCharInfo>> m_candidates;
    std::vector<std::unique_ptr<CPeak>> m_peaks;
    int m_pointThresh;
};
