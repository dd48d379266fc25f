#pragma once
// The edge filter objects of the handle form: the step base, the strip protocol with its ring of
// three lines, the kernels and the level tables chosen by filter number.
#include "MrlIp/Edge.h"

#include <memory>
#include <vector>

namespace Mrl::detail {

class CMrlIP {
public:
    virtual ~CMrlIP() = default;
    virtual int Start(void*, void*, void*) { return 1; }
    virtual void Line() {}
    virtual void Rect() {}
    virtual void Finish() {}
};

// Kernels: none (lines copied), 4-neighbour, 5×3, and the 4-neighbour sharpening and smoothing per
// channel of 3-byte pixels.
enum class EdgeKernel { None, On, MS, RGB, RGBAve };

// Level-table rules.
enum class EdgeRule {
    Zero, Gray2, Gray3, Gray4, Gray5, Div16Clamped, Div8Clamped, Div4Clamped, Div2Clamped, Plain, Div16,
    MS2, MS3, MS4, MS5, MSGray2, MSGray3, MSGray4, MSGray5, Ave1, Ave2, Ave3, Parameters
};

// The caller's record up to its own size (at most the 80 bytes of the full form), the rest zero.
tagEDGEINFO recordCopy(const tagEDGEINFO& info);

class CEdgeFunc : public CMrlIP, public tagEDGEINFO {
public:
    explicit CEdgeFunc(const tagEDGEINFO& info);
    // 1 started, 0 nothing to run (no table or no plane filters), -1 images the filter cannot take.
    virtual int Start(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagEDGEINFO& info) = 0;
    // false for images the filter cannot take.
    virtual bool Finish(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO* src, tagEDGEINFO& info) = 0;
    virtual bool Cont(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagEDGEINFO& info) = 0;
    using CMrlIP::Finish;
    using CMrlIP::Start;
};

// The strip driver with a kernel and a level table; the copying filter when the kernel is none.
class CEdgeFuncGray : public CEdgeFunc {
public:
    CEdgeFuncGray(const tagEDGEINFO& info, EdgeKernel kernel, EdgeRule rule);
    int Start(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagEDGEINFO& info) override;
    bool Finish(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO* src, tagEDGEINFO& info) override;
    bool Cont(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagEDGEINFO& info) override;

    EdgeKernel kernel() const { return m_kernel; }
    // Whether Start or Cont (last false) or Finish (last true) would take these images.
    bool takes(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO* src, bool last) const;
    // The table value of a kernel value (for tests).
    int32_t level(long d) const { return m_center[d]; }

private:
    long UseLineBuffer() const { return m_kernel == EdgeKernel::None ? 0 : 3; }
    long pixelBytes() const { return m_kernel == EdgeKernel::RGB || m_kernel == EdgeKernel::RGBAve ? 3 : 1; }
    bool MakeLevelTable();
    bool LineStart1(unsigned char* out, const unsigned char* in);
    bool LineStart2(unsigned char* out, const unsigned char* in);
    bool LineCont(unsigned char* out, const unsigned char* in);
    bool LineFinish(unsigned char* out);
    void rotate(const unsigned char* in);
    void filter(unsigned char* out, const unsigned char* above, const unsigned char* centre,
                const unsigned char* below) const;
    long onInteriorSSE2(unsigned char* out, const unsigned char* above, const unsigned char* centre,
                        const unsigned char* below, long W, long m) const;
    bool fitsSource(const tagMRLIMAGEINFO& src) const;
    bool fitsTarget(const tagMRLIMAGEINFO& dst, long rows, const tagMRLIMAGEINFO* src) const;

    EdgeKernel m_kernel;
    EdgeRule m_rule;
    long m_width = 0;     // pixels per line, fixed by the first line of the page
    long m_lineBytes = 0; // bytes per line of the source, fixed likewise
    std::vector<unsigned char> m_buffer;
    unsigned char* m_newest = nullptr;
    unsigned char* m_previous = nullptr;
    unsigned char* m_free = nullptr;
    std::vector<int32_t> m_table;
    int32_t* m_center = nullptr;
    int m_shift = -1; // table d limited to ±255 and divided by 2^m_shift: the vector form applies
};

// Plane-order colour: one gray filter per plane, advanced in step.
class CEdgeFuncColor : public CEdgeFunc {
public:
    explicit CEdgeFuncColor(const tagEDGEINFO& info) : CEdgeFunc(info) {}
    int Start(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagEDGEINFO& info) override;
    bool Finish(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO* src, tagEDGEINFO& info) override;
    bool Cont(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagEDGEINFO& info) override;

private:
    std::unique_ptr<CEdgeFuncGray> m_plane[3];
};

// The filter for a seed (1 gray, 3 plane-order colour, 5 pixel-order colour) and the record; null
// for a filter number outside the tables. Throws std::bad_alloc.
std::unique_ptr<CEdgeFunc> makeEdgeFunc(unsigned seed, const tagEDGEINFO& info);

} // namespace Mrl::detail
