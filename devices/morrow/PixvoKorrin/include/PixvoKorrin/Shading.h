#pragma once
// The shading step: corrects raw lines with the white gains and black levels of a side and turns
// 8- or 16-bit samples into 8-bit pixel-order samples; it also makes those references and the
// platen colour from the calibration lines.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/PutImageOnSide.h"
#include "PixvoKorrin/Records.h"

#include <cstdint>
#include <vector>

namespace Mrl::Pixvo::MRT4 {

// The colour of an empty platen after shading, and the averages it is made from.
struct tagSHADING_AVARAGE {
    uint16_t usGray = 0;
    uint16_t usColor[3] = {0, 0, 0};
    unsigned char bColor = 0;
};

// Line kernels of the correction: one line, references read in place. The vector forms (8-bit
// grey, 8-bit line order, 16-bit grey, pixel order and line order) give exactly the bytes of the plain
// ones.
struct ShadingLine {
    // out[x] = min(255, (max(0, in[x] - b[x]) * w[x]) >> 12)
    static void gray8(const uint8_t* in, uint8_t* out, const uint16_t* w, const uint16_t* b, long n, bool vector);
    // Three planes of one line (plane c at in + c * planeBytes) into pixel order; the gains of plane c
    // at w[c], one black line for all three; x < limit[c] only, the rest left as it is.
    static void plane8(const uint8_t* in, long planeBytes, uint8_t* out, const uint16_t* const w[3],
                       const uint16_t* b, const long limit[3], bool vector);
    // out[x] = min(255, (w[x] * max(0, in[x] - b[x])) >> 16)
    static void gray16(const uint16_t* in, uint8_t* out, const uint16_t* w, const uint16_t* b, long n, bool vector);
    // The vector form takes sixteen pixels at a time with AVX2 where the processor has it and wide
    // is set.
    static void plane16(const uint16_t* in, long planeWords, uint8_t* out, const uint16_t* const w[3],
                        const uint16_t* b, const long limit[3], bool vector, bool wide = true);
    static bool wideAvailable();
};

// The gains, black levels and platen colour made from a side's calibration lines.
struct ShadingReference {
    static uint16_t gain(uint32_t target, uint32_t white);
    static void makeWhiteDataLine(uint16_t* words, unsigned long count, uint32_t target);
    static void makeWhiteDataLineColor(uint16_t* words, unsigned long count, uint32_t t0, uint32_t t1, uint32_t t2);
    static long makeShadingAvarage16(const Mrl::Pixvo::CImg& image, tagSHADING_AVARAGE& average);
    static long makeShadingAvarage8(const Mrl::Pixvo::CImg& image, tagSHADING_AVARAGE& average);
    static long calcPlatenColor(const tagSHADING_AVARAGE& gain, const tagSHADING_AVARAGE& black,
                                const tagSHADING_AVARAGE& white, tagSHADING_AVARAGE& platen);
};

class CShading : public Mrl::Pixvo::CIPBase, public Mrl::Pixvo::CPlatenPainter {
public:
    enum : uint32_t { kTargetColor0 = 3845, kTargetColor1 = 4020, kTargetColor2 = 4025, kTargetGray = 4030 };

    const char* getName() const override { return "Shading"; }
    long IP(Mrl::Pixvo::CImg& image) override { return correct(image); }
    long IPFirst(Mrl::Pixvo::CImg& image) override { return correct(image); }
    long IPMiddle(Mrl::Pixvo::CImg& image) override { return correct(image); }
    long IPLast(Mrl::Pixvo::CImg& image) override { return correct(image); }
    long setInfo(Mrl::Pixvo::CImg& image, void* info) override;
    long setInfoMiddle(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }
    long setInfoLast(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }

    // White and black calibration lines into gains and black levels, in place; the platen colour.
    long makeShadingData(Mrl::Pixvo::CImg& white, Mrl::Pixvo::CImg& black, Mrl::Pixvo::CImg& whiteCopy,
                         Mrl::Pixvo::CImg& fourth);
    long makeShadingData(Mrl::Pixvo::CImg& line);
    long fixPlatenImage(Mrl::Pixvo::CImg& image);
    long fixPlatenImage(Mrl::Pixvo::CImg& image, const long rectangle[4]);
    // The platen colour outside the rectangle, for the side-by-side join.
    long fixPlatenImage(Mrl::Pixvo::CImg& image, long left, long top, long right, long bottom) override {
        const long rectangle[4] = {left, top, right, bottom};
        return fixPlatenImage(image, rectangle);
    }
    static void mulImage(Mrl::Pixvo::CImg& image, uint32_t factor);
    // Rewrites the samples-per-pixel times width words of the second image rotated left by 3 bits
    // and masked with 0xFF01, and those of the third rotated by 10 and masked with 0xFCFF (each no
    // further than its buffer); the first image is not read.
    static void formatShadingData9(const Mrl::Pixvo::CImg& first, Mrl::Pixvo::CImg& second,
                                   Mrl::Pixvo::CImg& third);
    static long packToUpperByte(Mrl::Pixvo::CImg& image);

    const tagSHADING_AVARAGE& platen() const { return m_platen; }
    const Mrl::Pixvo::CImg& white() const { return m_white; }
    const Mrl::Pixvo::CImg& black() const { return m_black; }
    // The vector forms in use: the processor's answer unless a test turns them off.
    static void setVector(bool on);

    // Correction ahead: the 16-bit line-order colour page that `page`'s buffer is being filled with,
    // of `width` columns and `height` lines, corrected line by line as its lines are made, with the
    // references set now. correct() of that page then takes the lines made, the bytes it would give.
    // False where correct() would not make the page whole.
    bool beginAhead(const Mrl::Pixvo::CImg& page, long width, long height);
    // The next line, its planes planeWords apart; the corrected line, null past the page.
    const uint8_t* aheadLine(const uint16_t* planes, long planeWords);
    void dropAhead();
    // The page the lines are corrected into.
    const Mrl::Pixvo::CImg& aheadPage() const { return m_ahead; }
    // The lines corrected from now on go to a work line in place of the page, whose bytes are then
    // left unwritten for a reader that takes its lines as they come; false without memory.
    bool aheadIntoLine();
    // correct() of image takes the lines made ahead.
    bool aheadReady(const Mrl::Pixvo::CImg& image) const { return aheadFits(image); }

private:
    long correct(Mrl::Pixvo::CImg& image);
    // Whether the correction writes every byte of the corrected page's lines of `sync` bytes (the
    // references reach across the whole line): its page then need not be cleared first.
    bool fillsWholeLines(const Mrl::Pixvo::CImg& image, long sync) const;
    long correctColor(const Mrl::Pixvo::CImg& in, Mrl::Pixvo::CImg& out) const;
    long correctGray(const Mrl::Pixvo::CImg& in, Mrl::Pixvo::CImg& out) const;

    // The page corrected ahead, for the buffer, description and references it was made from.
    bool aheadFits(const Mrl::Pixvo::CImg& image) const;
    Mrl::Pixvo::CImg m_ahead, m_aheadWhite, m_aheadBlack;
    Mrl::tagIMAGEINFO m_aheadFor{};
    long m_aheadLines = 0;
    std::vector<uint8_t> m_aheadLine;
    bool m_aheadIntoLine = false;
    const uint16_t* m_aheadW[3] = {nullptr, nullptr, nullptr};
    const uint16_t* m_aheadB = nullptr;
    long m_aheadLimit[3] = {0, 0, 0};
    bool m_aheadVector = false;

    unsigned long m_ulSize = 0;
    Mrl::Pixvo::CImg m_white;
    Mrl::Pixvo::CImg m_black;
    tagSHADING_AVARAGE m_platen;
};

} // namespace Mrl::Pixvo::MRT4
