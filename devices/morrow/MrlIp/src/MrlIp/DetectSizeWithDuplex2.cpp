// Duplex size detection with one lamp: shadow-edge filters on both images, their edges mirrored
// onto each other, slant and corners of one side, and the slant log.
#include "DetectSizeWithDuplex2.h"

#include "EdgeArrays.h"
#include "EdgePointsInternal.h"
#include "MorrowPlatform.h"
#include "MrlIp/EdgePoints.h"
#include "MrlIp/SizeVectors.h"
#include "SizeFit.h"
#include "SizeScan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
MRLIP_API int g_IsFront = 1;
}

namespace Mrl::Ip {
namespace {

constexpr long kLongMax = std::numeric_limits<long>::max();
constexpr long kLongMin = std::numeric_limits<long>::min();

using edge_arrays::clamp64;
using edge_arrays::firstValid;
using edge_arrays::lastValid;
using edge_arrays::m128;

long vectorLength(long x, long y) {
    const float sum = static_cast<float>(static_cast<double>(m128(x, x) + m128(y, y)));
    return toLong(std::sqrt(static_cast<double>(sum)));
}

long ceilDiv(long a, long b) { return b == 0 ? 1 : (a + b - 1) / b; }

std::atomic_ref<int> frontFlag() { return std::atomic_ref<int>(g_IsFront); }

// --- slant log state ---
std::mutex g_logMutex;
bool g_logChecked = false; // under g_logMutex: the file is looked for once
int g_logFd = -1;

// Closes the log when the library is unloaded.
struct SlantLogCloser {
    ~SlantLogCloser() {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (g_logFd >= 0)
            ::close(g_logFd);
        g_logFd = -1;
    }
} g_logCloser;

void openSlantLog() {
    const std::string path = morrow::DebugDir() + "detectslant.log";
    // Only a regular file of this user that already exists, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return;
    }
    g_logFd = fd;
}

} // namespace

// --- slant log ---

bool IsOutputSlantLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (!g_logChecked) {
        g_logChecked = true;
        openSlantLog();
    }
    return g_logFd >= 0;
}

std::string slantLogLine(const Mrl::tagPOINT& point) {
    if (point.x == 1 && point.y == 0)
        return "\r\nCannot detect!";
    const long x = std::max(point.x, point.y);
    const long y = point.y < point.x ? point.y : -point.x;
    char line[1024];
    std::snprintf(line, sizeof line, "%ld,%ld,%f", x, y,
                  std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / 3.141592653589793);
    return line;
}

void OutputSlantData_ForDebug(const Mrl::tagPOINT& point) {
    if (!IsOutputSlantLog())
        return;
    const std::string text = slantLogLine(point) + "\n";
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logFd >= 0 && ::write(g_logFd, text.data(), text.size()) < 0)
        return;
}

void OutputSlantData_ForDebugDuplex(const Mrl::tagPOINT& point) {
    // Any non-zero flag marks the front of a pair.
    if (frontFlag().exchange(0) != 0)
        OutputSlantData_ForDebug(point);
    else
        frontFlag().store(1);
}

void resetSlantLogForTesting() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logFd >= 0)
        ::close(g_logFd);
    g_logFd = -1;
    g_logChecked = false;
}

// --- edge holders and line buffers ---

void CEdge::init(int64_t width) {
    m_edge.assign(static_cast<size_t>(std::max<int64_t>(width, 0)), -1);
    m_count.assign(static_cast<size_t>(std::max<int64_t>(width, 0)), 0);
}

void CEdge::normalize(int64_t xdpi, int64_t ydpi) {
    if (xdpi < 1 || ydpi < 1 || xdpi == ydpi)
        return;
    // Columns resampled to the vertical resolution; the line values stay as they are.
    const long n = static_cast<long>(m_edge.size());
    const long n2 = clamp64(m128(n, ydpi) / xdpi);
    std::vector<long> e(static_cast<size_t>(n2)), k(static_cast<size_t>(n2));
    for (long i = 0; i < n2; ++i) {
        const long from = std::min<long>(clamp64(m128(i, xdpi) / ydpi), n - 1);
        e[static_cast<size_t>(i)] = m_edge[static_cast<size_t>(from)];
        k[static_cast<size_t>(i)] = m_count[static_cast<size_t>(from)];
    }
    m_edge.swap(e);
    m_count.swap(k);
}

int64_t CEdge::getLeftEdge() const {
    const long f = firstValid(m_edge);
    return f < 0 ? 0 : f;
}

int64_t CEdge::getRightEdge() const {
    const long l = lastValid(m_edge);
    return l < 0 ? static_cast<long>(m_edge.size()) - 1 : l;
}

bool CImgLineBuffer::init(const CImg::tagIMGSET& image, int64_t capacity) {
    m_width = std::max<int64_t>(image.width, 0);
    m_stride = (m_width + 31) / 32 * 32;
    m_capacity = std::max<int64_t>(capacity, 1);
    m_received = m_dropped = 0;
    try {
        m_ring.assign(static_cast<size_t>(m_stride) * static_cast<size_t>(m_capacity), 0);
    } catch (...) {
        return false;
    }
    return true;
}

void CImgLineBuffer::push(const unsigned char* line, int64_t step) {
    unsigned char* slot = m_ring.data() + static_cast<size_t>(m_received % m_capacity) * static_cast<size_t>(m_stride);
    if (step == 1) {
        std::memcpy(slot, line, static_cast<size_t>(m_width));
    } else {
        for (int64_t x = 0; x < m_width; ++x)
            slot[x] = line[x * step];
    }
    ++m_received;
}

const unsigned char* CImgLineBuffer::getLineFront(int64_t i) const {
    return m_ring.data() + static_cast<size_t>(i % m_capacity) * static_cast<size_t>(m_stride);
}

// --- filters ---

void CEdgeFlt::init(const CImg::tagIMGSET& image) {
    CEdge::init(image.width);
    const size_t blocks = static_cast<size_t>((std::max<int64_t>(image.width, 0) + 31) / 32);
    m_busy.assign(blocks, 0);
    m_shadow.assign(blocks, 0);
    const long t = getFltTrgDPI();
    m_fx = std::max<long>(ceilDiv(image.xdpi, t), 1);
    m_fy = std::max<long>(ceilDiv(image.ydpi, t), 1);
    m_top = getFltTopTrgDPI() * m_fy;
    m_bottom = getFltBottomTrgDPI() * m_fy;
    m_left = getFltLeftTrgDPI() * m_fx;
    m_right = getFltRightTrgDPI() * m_fx;
    m_median = 1000;
}

void CEdgeFlt::noizegate(int64_t xdpi, int64_t) {
    filtering_edge_data(m_edge.data(), static_cast<long>(m_edge.size()), xdpi * 50 / 254);
}

void CEdgeFlt::inverse(int64_t total) {
    for (long& v : m_edge)
        if (v >= 0)
            v = total - v;
}

void CEdgeFlt_ShadowEdge::init(const CImg::tagIMGSET& image, int64_t millimetres) {
    CEdgeFlt::init(image);
    m_trim = clamp64(m128(millimetres, image.ydpi) * 10 / 254);
}

void CEdgeFlt_ShadowEdge::trim(bool rising) {
    const long n = static_cast<long>(m_edge.size());
    const long f = firstValid(m_edge), l = lastValid(m_edge);
    if (f < 0)
        return;
    auto walk = [&](long start, long dir) {
        long pending = 0;
        for (long s = 0, j = start; s < m_trim; ++s, j += dir) {
            const long other = j + dir;
            if (other < 0 || other >= n || j < 0 || j >= n)
                break;
            const int32_t diff = dir > 0 ? static_cast<int32_t>(m_edge[size_t(other)] - m_edge[size_t(j)])
                                         : static_cast<int32_t>(m_edge[size_t(other)] - m_edge[size_t(j)]);
            if ((diff < 0) == rising)
                break;
            if (diff == 0) {
                ++pending;
                continue;
            }
            for (long p = 0; p <= pending; ++p)
                m_edge[size_t(j - p * dir)] = -1;
            pending = 0;
        }
    };
    walk(f, 1);
    walk(l, -1);
}

void CEdgeFlt_ShadowEdge::noizegate(int64_t xdpi, int64_t ydpi) {
    CEdgeFlt::noizegate(xdpi, ydpi);
    trim(topKind());
    const long f = firstValid(m_edge), l = lastValid(m_edge);
    // The window is odd: a failed median is memory running out, never an edge to keep as it is.
    if (f >= 0 && l > f && !revise_median_ex(m_edge.data() + f, l - f, oddWindow(get_median_range_ex(xdpi, m_median))))
        throw std::bad_alloc();
}

bool CEdgeFlt::prepare(int64_t width, int level) {
    // Only columns of the line and of both arrays are looked at.
    m_columns = std::max<int64_t>(0, std::min<int64_t>({width, int64_t(m_edge.size()), int64_t(m_count.size())}));
    m_level = level;
    const size_t blocks = static_cast<size_t>((m_columns + 31) / 32);
    if (m_busy.size() < blocks || m_shadow.size() < blocks) {
        try {
            m_busy.resize(blocks);
            m_shadow.resize(blocks);
        } catch (...) {
            m_columns = 0;
            return false;
        }
    }
    const int64_t* count = m_count.data();
    const bool above = m_liveAboveZero;
    for (size_t b = 0; b < blocks; ++b) {
        const int64_t from = int64_t(32 * b), n = std::min<int64_t>(32, m_columns - from);
        uint32_t m = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t k = count[from + i];
            m |= uint32_t(above ? k > 0 : k != 0) << i;
        }
        m_busy[b] = m;
    }
    return true;
}

template <class Rule>
void CEdgeFlt::runColumns(const unsigned char* a, const unsigned char* b, const unsigned char* ref, int64_t dark,
                          int64_t contrast, Rule rule) {
    const int64_t n = m_columns, blocks = (n + 31) / 32;
    if (blocks == 0)
        return;
    uint32_t* shadow = m_shadow.data();
    shadowColumns(a, b, ref, blocks, dark, contrast, m_level, shadow);
    if (n % 32 != 0)
        shadow[blocks - 1] &= (uint32_t(1) << (n % 32)) - 1;
    uint32_t* busy = m_busy.data();
    int64_t* edge = m_edge.data();
    int64_t* count = m_count.data();
    for (int64_t k = 0; k < blocks; ++k) {
        const uint32_t s = shadow[k];
        uint32_t work = s | busy[k];
        if (work == 0)
            continue;
        uint32_t live = busy[k] & ~work;
        while (work != 0) {
            const int i = __builtin_ctz(work);
            work &= work - 1;
            const int64_t x = 32 * k + i;
            rule(edge[x], count[x], (s >> i) & 1u);
            live |= uint32_t(liveCount(count[x])) << i;
        }
        busy[k] = live;
    }
}

void CEdgeFlt_TopShadowEdge::filterLine(const CImgLineBuffer& b, int64_t, int64_t c, int64_t dark, int64_t contrast) {
    runColumns(b.getLineFront(c - 1), b.getLineFront(c), b.getLineFront(c - m_top), dark, contrast,
               [c](int64_t& e, int64_t& k, bool shadow) {
                   if (!(e < 0 || k != 0))
                       return;
                   if (shadow) {
                       e = c + 1;
                       ++k;
                   } else
                       k = 0;
               });
}

void CEdgeFlt_TopShadowEdge2::filterLine(const CImgLineBuffer& b, int64_t, int64_t c, int64_t dark, int64_t contrast) {
    runColumns(b.getLineFront(c), nullptr, b.getLineFront(c - m_top), dark, contrast,
               [c](int64_t& e, int64_t& k, bool shadow) {
                   if (k < 0)
                       return;
                   if (shadow) {
                       e = c + 1;
                       ++k;
                   } else if (k != 0)
                       k = -1;
               });
}

namespace {

// The bottom filters' rule: a shadow run's first line, its length counted.
void bottomRule(int64_t c, int64_t& e, int64_t& k, bool shadow) {
    if (shadow) {
        e = c - k - 1;
        ++k;
    } else
        k = 0;
}

} // namespace

void CEdgeFlt_BtmShadowEdge::filterLine(const CImgLineBuffer& b, int64_t, int64_t c, int64_t dark, int64_t contrast) {
    runColumns(b.getLineFront(c), b.getLineFront(c + 1), b.getLineFront(c + m_bottom), dark, contrast,
               [c](int64_t& e, int64_t& k, bool shadow) { bottomRule(c, e, k, shadow); });
}

void CEdgeFlt_BtmShadowEdge2::filterLine(const CImgLineBuffer& b, int64_t, int64_t c, int64_t dark, int64_t contrast) {
    runColumns(b.getLineFront(c), nullptr, b.getLineFront(c + m_bottom), dark, contrast,
               [c](int64_t& e, int64_t& k, bool shadow) { bottomRule(c, e, k, shadow); });
}

// --- detector ---

int32_t CDetectSizeWithDuplex2::Initialize(const CImg::tagIMGSET& image1, const CImg::tagIMGSET& image2,
                                           const tagOPTION& option, bool swap) {
    m_initialized = false;
    if (option.dwSize != sizeof(tagOPTION) || image1.xdpi < 1 || image1.ydpi < 1 || image2.xdpi < 1 || image2.ydpi < 1)
        return MRL_E_INVALIDARG;
    m_swap = swap;
    m_info[0] = m_info[1] = tagDETECTSIZEINFO{};
    m_option = option;
    for (int64_t* v : {&m_option.lMargin, &m_option.lTrimLength, &m_option.lShift, &m_option.lContrastFront,
                       &m_option.lContrastBack, &m_option.lDarknessFront, &m_option.lDarknessBack, &m_option.lMedianParam})
        *v = clamp32(*v);
    if (m_option.lTrimLength < 0)
        m_option.lTrimLength = 5;
    for (int64_t* v : {&m_option.lContrastFront, &m_option.lContrastBack})
        if (*v < 0)
            *v = 40;
    for (int64_t* v : {&m_option.lDarknessFront, &m_option.lDarknessBack})
        if (*v < 0)
            *v = 100;
    if (m_option.lMedianParam < 1)
        m_option.lMedianParam = 1000;
    auto clampSet = [](CImg::tagIMGSET s) {
        s.width = clamp32(s.width);
        s.height = clamp32(s.height);
        s.xdpi = clamp32(s.xdpi);
        s.ydpi = clamp32(s.ydpi);
        s.image = nullptr;
        s.sync = 0;
        return s;
    };
    m_image1 = clampSet(swap ? image2 : image1);
    m_image2 = clampSet(swap ? image1 : image2);
    m_shift = swap ? -m_option.lShift : m_option.lShift;
    const bool second = (m_option.dwFilterFlags & 1) != 0;
    try {
        if (second)
            m_b = std::make_unique<CEdgeFlt_TopShadowEdge2>();
        else
            m_b = std::make_unique<CEdgeFlt_TopShadowEdge>();
        m_inverted = m_option.bReverseFeed != 0;
        if (m_inverted)
            m_a = second ? std::unique_ptr<CEdgeFlt_ShadowEdge>(std::make_unique<CEdgeFlt_TopShadowEdge2>())
                         : std::unique_ptr<CEdgeFlt_ShadowEdge>(std::make_unique<CEdgeFlt_TopShadowEdge>());
        else
            m_a = second ? std::unique_ptr<CEdgeFlt_ShadowEdge>(std::make_unique<CEdgeFlt_BtmShadowEdge2>())
                         : std::unique_ptr<CEdgeFlt_ShadowEdge>(std::make_unique<CEdgeFlt_BtmShadowEdge>());
        m_a->init(m_image1, m_option.lTrimLength);
        m_b->init(m_image2, m_option.lTrimLength);
        m_a->m_median = m_b->m_median = m_option.lMedianParam;
        m_holder1.init(m_image2.width);
        m_holder2.init(m_image1.width);
    } catch (...) {
        m_a.reset();
        m_b.reset();
        return MRL_E_NOMEMORY;
    }
    m_queue = std::max(m_a->m_top, m_b->m_top) + std::max(m_a->m_bottom, m_b->m_bottom) + 1;
    if (!m_buffer1.init(m_image1, m_queue) || !m_buffer2.init(m_image2, m_queue))
        return MRL_E_NOMEMORY;
    m_mm5 = m_image1.ydpi * 50 / 254;
    m_inset = m_option.lMargin >= 0 ? m_option.lMargin : m_image1.xdpi * 10 / 254;
    m_fixed = false;
    m_initialized = true;
    return 0;
}

int32_t CDetectSizeWithDuplex2::get_current_option(tagOPTION& option) const {
    option = m_option;
    return 0;
}

int32_t CDetectSizeWithDuplex2::last(const CImg::tagIMGSET& image1, const CImg::tagIMGSET& image2) {
    const bool full1 = image1.image != nullptr && image1.height > 0;
    const bool full2 = image2.image != nullptr && image2.height > 0;
    if (image1.image == nullptr)
        return (image2.image == nullptr && image1.height == 0 && image2.height == 0) ? 0 : MRL_INVALID_DATA;
    if (full1 && full2)
        return piece(image1, image2);
    return MRL_INVALID_DATA;
}

int32_t CDetectSizeWithDuplex2::piece(const CImg::tagIMGSET& in1, const CImg::tagIMGSET& in2) {
    if (!m_initialized)
        return MRL_E_INVALIDARG;
    // Both images of the pair and of the set-up geometry: nothing outside them is read, nothing
    // outside the edge arrays written.
    if (in1.width != in2.width || in1.sync != in2.sync || in1.bpp != in2.bpp || in1.xdpi != in2.xdpi ||
        in1.ydpi != in2.ydpi || in1.order != in2.order || in1.height != in2.height)
        return MRL_E_INVALIDARG;
    const CImg::tagIMGSET& a = m_swap ? in2 : in1;
    const CImg::tagIMGSET& b = m_swap ? in1 : in2;
    // The second image's lines are read as wide as its set-up image.
    if (a.width != m_image1.width || b.width != m_image2.width || a.width < 1 || (a.bpp != 8 && a.bpp != 24) ||
        a.height < 0 || clamp32(a.xdpi) != m_image1.xdpi || clamp32(a.ydpi) != m_image1.ydpi)
        return MRL_E_INVALIDARG;
    if (a.height == 0)
        return 0;
    if (a.image == nullptr || b.image == nullptr)
        return MRL_E_INVALIDARG;
    const bool planes = a.bpp == 24 && a.order == 1;
    const long bytes = a.bpp == 24 && !planes ? a.width * 3 : a.width;
    const long sync = a.sync != 0 ? a.sync : (a.bpp == 24 ? a.width * 3 : a.width);
    long offset = 0, step = 1;
    if (planes) {
        offset = sync / 3;
        if (offset < bytes)
            return MRL_E_INVALIDARG;
    } else {
        if (sync < bytes)
            return MRL_E_INVALIDARG;
        if (a.bpp == 24) {
            offset = 1;
            step = 3;
        }
    }
    const int level = sizeScanLevel();
    if (m_fixed) {
        try {
            restoreCollected();
        } catch (...) {
            m_initialized = false;
            return MRL_E_NOMEMORY;
        }
    }
    if (!m_a->prepare(m_image1.width, level) || !m_b->prepare(m_image2.width, level))
        return MRL_E_NOMEMORY;
    for (long y = 0; y < a.height; ++y) {
        const long y1 = m_option.bReverseFeed ? a.height - 1 - y : y;
        if (int32_t r = runLine(a.image + y1 * sync + offset, b.image + y * sync + offset, step))
            return r;
    }
    return 0;
}

int32_t CDetectSizeWithDuplex2::runLine(const unsigned char* line1, const unsigned char* line2, int64_t step) {
    m_buffer1.push(line1, step);
    m_buffer2.push(line2, step);
    if (m_buffer1.queued() != m_buffer2.queued())
        return MRL_E_INVALIDARG;
    if (m_buffer1.queued() < m_queue)
        return 0;
    const long received = m_buffer1.received();
    m_b->filterLine(m_buffer2, m_image2.width, received - m_b->m_bottom - 1, m_option.lDarknessBack,
                    m_option.lContrastBack);
    m_a->filterLine(m_buffer1, m_image1.width, received - m_a->m_bottom - 1, m_option.lDarknessFront,
                    m_option.lContrastFront);
    m_buffer1.pop_front();
    m_buffer2.pop_front();
    return 0;
}

void CDetectSizeWithDuplex2::restoreCollected() {
    m_a->m_edge.swap(m_rawEdgeA);
    m_a->m_count.swap(m_rawCountA);
    m_b->m_edge.swap(m_rawEdgeB);
    m_b->m_count.swap(m_rawCountB);
    m_holder1.init(m_image2.width);
    m_holder2.init(m_image1.width);
    m_fixed = false;
}

void CDetectSizeWithDuplex2::fixEdge() {
    if (m_fixed)
        return;
    m_rawEdgeA = m_a->m_edge;
    m_rawCountA = m_a->m_count;
    m_rawEdgeB = m_b->m_edge;
    m_rawCountB = m_b->m_count;
    m_fixed = true;
    if (m_inverted)
        m_a->inverse(m_buffer1.received() - 1);
    const long xdpi = m_image1.xdpi, ydpi = m_image1.ydpi;
    m_a->noizegate(xdpi, ydpi);
    m_b->noizegate(xdpi, ydpi);
    const long w = m_image1.width;
    for (long j = 0; j < w; ++j) {
        const size_t to = static_cast<size_t>(w - 1 - j), from = static_cast<size_t>(j);
        if (from < m_b->m_edge.size() && to < m_holder2.m_edge.size() && m_b->m_edge[from] >= 0)
            m_holder2.m_edge[to] = m_b->m_edge[from] - m_shift;
        if (from < m_a->m_edge.size() && to < m_holder1.m_edge.size() && m_a->m_edge[from] >= 0)
            m_holder1.m_edge[to] = m_a->m_edge[from] + m_shift;
    }
    m_a->normalize(xdpi, ydpi);
    m_b->normalize(xdpi, ydpi);
    m_holder1.normalize(xdpi, ydpi);
    m_holder2.normalize(xdpi, ydpi);
}

int32_t CDetectSizeWithDuplex2::result(tagDETECTSIZEINFO& info, const tagOPTION& option) {
    if (!m_initialized || info.dwSize != sizeof(tagDETECTSIZEINFO))
        return MRL_E_INVALIDARG;
    m_option.lReserved = option.lReserved;
    m_option.lPaperLength = clamp32(option.lPaperLength);
    m_option.lTailMargin = clamp32(option.lTailMargin);
    m_option.lTopMargin = clamp32(option.lTopMargin);
    m_option.lLeftMargin = clamp32(option.lLeftMargin);
    m_option.lRightMargin = clamp32(option.lRightMargin);
    m_option.bSide = option.bSide;
    const bool own = (m_option.bSide != 0) == m_swap;
    try {
        return resultFor(info, own);
    } catch (...) {
        m_initialized = false;
        return MRL_E_NOMEMORY;
    }
}

int32_t CDetectSizeWithDuplex2::resultFor(tagDETECTSIZEINFO& info, bool own) {
    fixEdge();
    const std::vector<long>& top = own ? m_b->m_edge : m_holder2.m_edge;
    const std::vector<long>& bottom = own ? m_holder1.m_edge : m_a->m_edge;
    const long width = own ? m_image2.width : m_image1.width;
    tagDETECTSIZEINFO& internal = m_info[own ? 1 : 0];
    internal.dwSize = sizeof(tagDETECTSIZEINFO);
    const bool shifted = (m_option.lShift > 0 && !m_option.bSide) || (m_option.lShift < 0 && m_option.bSide);
    const long ft = firstValid(top), lt = lastValid(top), fb = firstValid(bottom), lb = lastValid(bottom);
    if (ft < 0 || ft >= lt || fb < 0 || fb >= lb) {
        roll_back_result(info, width, shifted);
        internal = info;
        return 0;
    }
    const bool useSecond = m_option.bSide ? m_option.bUseSecondSlant0 != 0 : m_option.bUseSecondSlant1 != 0;
    calc_slant_and_rect(internal, top, bottom, useSecond);
    calc_points(internal, top, bottom);
    // Corners of lines that never met an edge lie far outside any page: kept within 32 bits.
    for (auto& p : internal.P)
        p = {clamp32(p.x), clamp32(p.y)};
    if (shifted) {
        const long s = std::abs(m_option.lShift);
        for (auto& p : internal.P)
            p.y -= s;
    }
    make_result(info, internal, width, useSecond, shifted);
    return 0;
}

bool CDetectSizeWithDuplex2::calc_slant_core(const std::vector<long>& edge, bool minSide, Mrl::tagPOINT& slant,
                                             int64_t from, int64_t to) const {
    if (to <= from)
        return false;
    std::vector<long> outline;
    long contact = from;
    if (!get_outline_ex(edge.data(), from, to, outline, contact, minSide))
        throw std::bad_alloc();
    std::vector<long> chains[2];
    if (!get_sep_xvec_ex(edge.data(), outline, chains, minSide))
        throw std::bad_alloc();
    if (chains[0].empty() || chains[1].empty())
        return false;
    const long e1 = chains[0].back(), e2 = chains[1].back();
    const long flat = edge[size_t(e1)] == edge[size_t(e2)] ? e2 - e1 : 0;
    const long wL = e1 - chains[0].front(), wR = chains[1].front() - e2;
    if (flat >= wL && flat >= wR) {
        slant = {1, 0};
        return true;
    }
    const bool useLeft = wR < wL;
    const Mrl::tagPOINT s = slantFromSide(edge.data(), useLeft ? chains[0] : chains[1], useLeft,
                                          static_cast<double>(m_mm5));
    if (s.x == 0 && s.y == 0)
        return false;
    slant = s;
    return true;
}

void CDetectSizeWithDuplex2::calc_slant_and_rect(tagDETECTSIZEINFO& internal, const std::vector<long>& top,
                                                 const std::vector<long>& bottom, bool useSecond) {
    const long l1 = firstValid(top), r1 = lastValid(top), l2 = firstValid(bottom), r2 = lastValid(bottom);
    Mrl::tagPOINT s1{1, 0}, s2{1, 0};
    const bool ok1 = l1 + m_mm5 < r1 - m_mm5 ? calc_slant_core(top, true, s1, l1 + m_mm5, r1 - m_mm5)
                                             : calc_slant_core(top, true, s1, l1, r1);
    const bool ok2 = l2 + m_mm5 < r2 - m_mm5 ? calc_slant_core(bottom, false, s2, l2 + m_mm5, r2 - m_mm5)
                                             : calc_slant_core(bottom, false, s2, l2, r2);
    if (s2.y != 0)
        std::swap(s2.x, s2.y);
    __int128 cross = m128(s2.y, s1.x) - m128(s1.y, s2.x), dot = m128(s1.y, s2.y) + m128(s2.x, s1.x);
    if (cross < 0)
        cross = -cross;
    if (dot < 0)
        dot = -dot;
    m_slant = (ok1 && ok2 && 1024 * cross < 108 * dot) ? (useSecond ? s2 : s1) : Mrl::tagPOINT{1, 0};
    OutputSlantData_ForDebugDuplex(s1);
    m_left = std::min(l1, l2);
    m_right = std::max(r1, r2);
    long best = 500000;
    for (long v : top)
        if ((v < 0 ? 500000 : v) < best)
            best = v < 0 ? 500000 : v;
    m_top = best;
    long most = -1;
    bool any = false;
    for (long v : bottom)
        if (!any || v > most) {
            most = v;
            any = true;
        }
    m_bottom = most;
    internal.slant = m_slant;
}

void CDetectSizeWithDuplex2::calc_points(tagDETECTSIZEINFO& internal, const std::vector<long>& top,
                                         const std::vector<long>& bottom) {
    const long xdpi = m_image1.xdpi, ydpi = m_image1.ydpi;
    long f = m_inset;
    if (ydpi > 0 && f != 0 && ydpi < xdpi)
        f = clamp64(m128(f, ydpi) / xdpi);
    auto& P = internal.P;
    const long sx = m_slant.x, sy = m_slant.y;
    auto axisParallel = [&] {
        P[0] = {m_left + f / 2, m_bottom - f};
        P[1] = {m_right - f / 2, m_bottom - f};
        P[2] = {m_right - f / 2, m_top + f};
        P[3] = {m_left + f / 2, m_top + f};
    };
    if (sx == 0 || sy == 0) {
        axisParallel();
        return;
    }
    const long g = std::min(sx, sy), e = sx <= sy ? sy : -sx;
    long h = kLongMax, l = kLongMin, t = kLongMin, u = kLongMax;
    const std::vector<long>* edges[2] = {&top, &bottom};
    for (const auto* edge : edges) {
        const long hi = std::min<long>(m_right, long(edge->size()) - 1);
        for (long x = std::max<long>(m_left, 0); x <= hi; ++x) {
            const long y = (*edge)[size_t(x)];
            if (y == -1)
                continue;
            const long p = clamp64((m128(g, y) - m128(e, x)) / g);
            h = std::min(h, p);
            l = std::max(l, p);
        }
    }
    long from = m_left + m_mm5, to = m_right - m_mm5;
    if (to < from) {
        from = m_left;
        to = m_right;
    }
    for (const auto* edge : edges) {
        const long hi = std::min<long>(to, long(edge->size()) - 1);
        for (long x = std::max<long>(from, 0); x <= hi; ++x) {
            const long y = (*edge)[size_t(x)];
            if (y == -1)
                continue;
            const long q = clamp64((m128(e, y) + m128(g, x)) / e);
            t = std::max(t, q);
            u = std::min(u, q);
        }
    }
    const bool k = e < 1;
    P[0] = cross(g, e, k ? h : l, k ? t : u);
    P[1] = cross(g, e, l, t);
    P[2] = cross(g, e, k ? l : h, k ? u : t);
    P[3] = cross(g, e, h, u);
    if (f != 0) {
        const long n = vectorLength(g, e);
        if (n == 0) {
            axisParallel();
            return;
        }
        const long K = clamp64(m128(f, e) / n), G = clamp64(m128(f, g) / n);
        const long mK = clamp64(m128(-f, e) / n), mG = clamp64(m128(-f, g) / n);
        auto add = [](Mrl::tagPOINT& p, long dx, long dy) {
            p.x = clamp64(__int128(p.x) + dx);
            p.y = clamp64(__int128(p.y) + dy);
        };
        if (e < g) {
            add(P[0], G + K, K + mG);
            add(P[1], K + mG, mG + mK);
            add(P[2], mK + mG, G + mK);
            add(P[3], G + mK, G + K);
        } else {
            add(P[0], G + K, K + G);
            add(P[1], K + mG, G + mK);
            add(P[2], mG + mK, G + mK);
            add(P[3], G + mK, K + G);
        }
    }
}

void CDetectSizeWithDuplex2::make_result(tagDETECTSIZEINFO& info, tagDETECTSIZEINFO& internal, int64_t width,
                                         bool useSecond, bool shifted) {
    const long xdpi = m_image1.xdpi, ydpi = m_image1.ydpi;
    long left = m_left, right = m_right, top = m_top, bottom = m_bottom;
    if (xdpi != ydpi) {
        for (auto& p : internal.P)
            p.x = clamp64(m128(p.x, xdpi) / ydpi);
        internal.slant.x = clamp64(m128(internal.slant.x, xdpi) / ydpi);
        left = clamp64(m128(left, xdpi) / ydpi);
        right = clamp64(m128(right, xdpi) / ydpi);
    }
    const long L = m_buffer1.received(), s = std::abs(m_option.lShift);
    internal.left = std::max<long>(0, left);
    internal.top = std::max<long>(0, top);
    internal.right = std::min<long>(width, right);
    internal.bottom = std::min<long>(L, bottom);
    long L2 = L;
    if (shifted) {
        internal.bottom = std::max<long>(0, internal.bottom - s);
        internal.top = std::max<long>(0, internal.top - s);
        L2 = L - s;
    }
    info.slant = internal.slant;
    std::copy(internal.P, internal.P + 4, info.P);
    info.left = internal.left;
    info.top = internal.top;
    info.right = internal.right;
    info.bottom = internal.bottom;
    if ((m_option.dwFilterFlags & 2) == 0) {
        if ((m_option.lPaperLength != 0 && L2 - m_option.lTopMargin < m_option.lPaperLength) ||
            info.bottom - info.top < L - s - 10000 * ydpi / 25400 - m_option.lTailMargin - m_option.lTopMargin ||
            (useSecond && m_option.lTailMargin < 5000 * ydpi / 25400)) {
            roll_back_result(info, width, shifted);
            internal = info;
            return;
        }
    }
    const auto& P = info.P;
    const bool ordered = info.slant.x < info.slant.y
                             ? P[1].y >= P[0].y && P[2].y >= P[3].y && P[2].x >= P[1].x && P[3].x >= P[0].x
                             : P[0].y >= P[3].y && P[1].y >= P[2].y && P[1].x >= P[0].x && P[2].x >= P[3].x;
    if (!ordered)
        roll_back_result(info, width, shifted);
    internal = info;
}

void CDetectSizeWithDuplex2::roll_back_result(tagDETECTSIZEINFO& info, int64_t width, bool shifted) const {
    info.slant = {1, 0};
    info.left = m_option.lLeftMargin;
    info.top = m_option.lTopMargin;
    info.right = width - m_option.lRightMargin;
    info.bottom = m_buffer1.received() - (shifted ? std::abs(m_option.lShift) : 0);
    if (info.left < 0)
        info.left = 0;
    if (info.top < 0)
        info.top = 0;
    if (m_option.lRightMargin < 0 || info.right < 0)
        info.right = width - info.left;
    info.P[0] = {info.left, info.bottom};
    info.P[1] = {info.right, info.bottom};
    info.P[2] = {info.right, info.top};
    info.P[3] = {info.left, info.top};
}

} // namespace Mrl::Ip
