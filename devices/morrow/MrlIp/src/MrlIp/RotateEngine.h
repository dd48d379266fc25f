#pragma once
// The rotation engine behind the rotation exports and the page functions around it.
#include "MrlIp/RotateImage.h"

#include <memory>
#include <vector>

class CRotateImage {
public:
    static constexpr int64_t vector_multi = 4096;

    CRotateImage() = default;
    CRotateImage(const CRotateImage&) = delete;
    CRotateImage& operator=(const CRotateImage&) = delete;
    ~CRotateImage() { Release(); }

    int32_t Initialize(tagROTATEINFO* record);
    int32_t Rotate(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* record);
    void Release();

    static void GetPaperSize(const Mrl::tagPOINT& p0, const Mrl::tagPOINT& p1, const Mrl::tagPOINT& p2,
                             const Mrl::tagPOINT& p3, int64_t size[2]);
    static int32_t GetPaperSize(tagROTATEINFO* record);
    static int64_t get_vector_length(int64_t dx, int64_t dy);
    static int64_t get_vector_length(const Mrl::tagPOINT& p) { return get_vector_length(p.x, p.y); }

    int64_t Cos() const { return m_cos; }
    int64_t Sin() const { return m_sin; }

private:
    int32_t rotateStrip(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* record);
    int32_t cutOut(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* record);
    int64_t drawLines(tagMRLIMAGEINFO* dst, int64_t first, int64_t done, int64_t want, bool last);
    void drawSpan(unsigned char* out, int64_t i0, int64_t i1, int64_t x, int64_t y) const;
    void dropTo(int64_t base);
    int32_t keepWindow();
    int32_t detectBackground(const tagMRLIMAGEINFO* src);
    void fill(tagMRLIMAGEINFO* dst) const;
    // Pixels `from` to `to` of a destination line, and destination lines from `from` on, in the fill.
    void fillRun(unsigned char* line, int64_t from, int64_t to) const;
    void fillLines(tagMRLIMAGEINFO* dst, int64_t from) const;
    // Fills the lines of dst from `from` on when it goes out of scope, error paths included.
    struct FillRest {
        const CRotateImage& engine;
        tagMRLIMAGEINFO* dst;
        const int64_t& from;
        ~FillRest() {
            if (engine.m_fill)
                engine.fillLines(dst, from);
        }
    };

    std::vector<const unsigned char*> m_window;
    std::vector<std::unique_ptr<unsigned char[]>> m_buffers;
    int64_t m_keepLines = 0;
    int64_t m_lineBytes = 0;
    int64_t m_pixelBytes = 1;
    int64_t m_srcWidth = 0, m_dstWidth = 0, m_dstHeight = 0;
    int64_t m_produced = 0;
    int64_t m_held = 0;
    int64_t m_base = 0; // source line of window slot 0
    int64_t m_seen = 0;
    int64_t m_cos = vector_multi, m_sin = 0;
    Mrl::tagPOINT m_lt{}, m_lb{}, m_rt{}, m_rb{};
    int64_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    bool m_nearest = false, m_noRotation = false, m_rightAlign = false, m_fill = false, m_detect = false,
         m_finished = false;
    uint32_t m_fillValue = 0;
};

// Page functions.
int32_t RotateImagePage(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* record);
int32_t RotateImagePageAndDetectTextSlant(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* record);
void CalcNewFourPoint(tagROTATEINFO* record, double angle);
void RotateFourPoint(Mrl::tagPOINT& p0, Mrl::tagPOINT& p1, Mrl::tagPOINT& p2, Mrl::tagPOINT& p3, double angle);
int32_t DetectTextSlant_for_RotateImage(tagMRLIMAGEINFO* src, tagROTATEINFO* record);
int32_t CordinateToDetectTextImage(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagROTATEINFO* record);
int32_t ToGrayImage(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src);
int32_t ToHalveImage(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src, tagROTATEINFO* record);
void SetDebugFlag(uint32_t flags);
uint32_t GetDebugFlag();

namespace Mrl::detail {
// The text-slant measurement the page functions call; answers 0x80000003 until it is built.
int32_t measureTextSlant(tagMRLIMAGEINFO* image, void* record);
// Buffers the page functions give their images; released with releasePageBuffer.
void releasePageBuffer(tagMRLIMAGEINFO* image);
} // namespace Mrl::detail
