#include "Areas.h"

#include "Failure.h"

#include <pthread.h>

#include <new>
#include <utility>

namespace {
constexpr const char* kAreasFile = "CharArea";

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MRLMICR_PLAIN_BLOCKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MRLMICR_PLAIN_BLOCKS 1
#endif

// Free blocks of up to kLargest bytes in steps of kStep, linked through their first bytes; at most
// kKept of each size stay with a thread. A thread's lists are released when it ends (through a
// thread key, which keeps no hold on the library), and the unloading thread's when the library
// unloads; blocks given back after that go straight to the heap.
constexpr std::size_t kStep = 8, kLargest = 64, kKept = 8192;
struct FreeBlock {
    FreeBlock *next;
};
struct FreeLists {
    FreeBlock *heads[kLargest / kStep];
    std::size_t counts[kLargest / kStep];
    bool registered;
    bool closed;
};
thread_local FreeLists t_free{};

void Release(void *lists) {
    auto *free = static_cast<FreeLists *>(lists);
    free->closed = true;
    for (FreeBlock *&head : free->heads)
        while (head != nullptr) {
            FreeBlock *next = head->next;
            ::operator delete(head);
            head = next;
        }
}

struct ThreadKey {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, Release) == 0;
    ~ThreadKey() {
        if (made)
            pthread_key_delete(key);
        Release(&t_free);
    }
};
ThreadKey g_key;

// Ties this thread's lists to the key, so that they are released when the thread ends.
void Register() {
    if (!t_free.registered && g_key.made)
        t_free.registered = pthread_setspecific(g_key.key, &t_free) == 0;
}

bool Pooled(std::size_t size) {
#if defined(MRLMICR_PLAIN_BLOCKS)
    (void)size;
    return false; // every block its own allocation, so that the checker sees each use
#else
    return size > 0 && size <= kLargest;
#endif
}

long AreaKey(const CCharInfo& info, int key) {
    return key == 0 ? info.GetConfidential() : key == 1 ? info.GetConfidential2() : info.GetConfidential3();
}

using List = std::vector<std::unique_ptr<CCharInfo>>;

// A candidate with its key read once, for the sort below.
struct Keyed {
    long key;
    CCharInfo *info;
};

long Partition(Keyed *v, long lo, long hi) {
    const Keyed pivot = v[lo];
    const long pk = pivot.key;
    long i = lo, j = hi;
    while (i < j) {
        while (i < j && v[j].key >= pk)
            --j;
        v[i] = v[j];
        while (i < j && v[i].key <= pk)
            ++i;
        v[j] = v[i];
    }
    v[i] = pivot;
    return i;
}

void QuickSort(Keyed *v, long lo, long hi) {
    while (lo < hi) {
        const long p = Partition(v, lo, hi);
        QuickSort(v, lo, p - 1);
        lo = p + 1;
    }
}
} // namespace

void *BlockPool::Take(std::size_t size) {
    if (!Pooled(size))
        return ::operator new(size);
    const std::size_t list = (size - 1) / kStep;
    FreeBlock *head = t_free.heads[list];
    if (head == nullptr) {
        Register();
        return ::operator new((list + 1) * kStep);
    }
    t_free.heads[list] = head->next;
    --t_free.counts[list];
    return head;
}

void BlockPool::Give(void *block, std::size_t size) noexcept {
    if (block == nullptr)
        return;
    if (!Pooled(size)) {
        ::operator delete(block);
        return;
    }
    const std::size_t list = (size - 1) / kStep;
    if (t_free.closed || t_free.counts[list] >= kKept) {
        ::operator delete(block);
        return;
    }
    // A thread that only deletes hands its lists back when it ends too.
    Register();
    auto *free = static_cast<FreeBlock *>(block);
    free->next = t_free.heads[list];
    t_free.heads[list] = free;
    ++t_free.counts[list];
}

// The candidates are sorted as keys and pointers, then handed back to their owners in the new order.
void SortCharInfo::Sort(List& candidates, int key) {
    if (key < 0 || key > 2)
        MICR_RAISE(micr::kRange, "SortCharInfo", "_qsort unknown operation!");
    constexpr size_t kHeld = 64;
    Keyed held[kHeld];
    std::vector<Keyed> more;
    Keyed *items = held;
    if (candidates.size() > kHeld) {
        more.resize(candidates.size());
        items = more.data();
    }
    for (size_t i = 0; i < candidates.size(); ++i)
        items[i] = {AreaKey(*candidates[i], key), candidates[i].release()};
    QuickSort(items, 0, static_cast<long>(candidates.size()) - 1);
    for (size_t i = 0; i < candidates.size(); ++i)
        candidates[i].reset(items[i].info);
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

void CCharArea::MoveFrom(CCharArea &other) {
    if (&other == this)
        return;
    SetStartPosition(other.GetStartPosition());
    SetEndPosition(other.GetEndPosition());
    SetDetectedChannel(other.GetDetectedChannel());
    SetDetectedDirection(other.GetDetectedDirection());
    SetBlankArea(other.IsBlankArea());
    m_pointThresh = other.m_pointThresh;
    m_signalSum = other.m_signalSum;
    m_candidates = std::move(other.m_candidates);
    m_peaks = std::move(other.m_peaks);
    other.m_candidates.clear();
    other.m_peaks.clear();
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
