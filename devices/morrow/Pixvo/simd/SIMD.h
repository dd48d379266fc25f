#pragma once
// The process's pixel kernel set, chosen once by the processor's features. Every kernel converts
// one line of count pixels.

#include <cstdint>

class SIMD {
public:
    struct tagRGB {
        std::uint32_t value;
    };

    virtual ~SIMD() = default;
    virtual void inverse(unsigned char* buf, unsigned int length) = 0;
    virtual void cvt1to8(const unsigned char* src, unsigned char* dst, int count, const unsigned char* table) = 0;
    virtual void cvt8to1(const unsigned char* src, unsigned char* dst, int count, int threshold) = 0;
    virtual void cvt8to24(const unsigned char* src, unsigned char* dst, int count) = 0;
    virtual void cvt8to32(const unsigned char* src, unsigned char* dst, int count, bool alphaFirst) = 0;
    virtual void cvt24to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][3]) = 0;
    virtual void cvt24to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]) = 0;
    virtual void cvt32to8(const unsigned char* src, unsigned char* dst, int count, const float w[4]) = 0;
    virtual void cvt32to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][4]) = 0;
    virtual void cvt32to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]) = 0;
    virtual tagRGB getPixel_RGB(tagRGB c00, tagRGB c10, tagRGB c01, tagRGB c11, unsigned char fx, unsigned char fy) = 0;

    static void initialize();
    static void finalize();
    static bool isEnabled();
    // The instance, or null before initialisation.
    static SIMD* instance();

    static SIMD* m_instance;
};

class NoSIMD : public SIMD {
public:
    void inverse(unsigned char* buf, unsigned int length) override { staticInverse(buf, length); }
    void cvt1to8(const unsigned char* src, unsigned char* dst, int count, const unsigned char* table) override {
        staticCvt1to8(src, dst, count, table);
    }
    void cvt8to1(const unsigned char* src, unsigned char* dst, int count, int threshold) override {
        staticCvt8to1(src, dst, count, threshold);
    }
    void cvt8to24(const unsigned char* src, unsigned char* dst, int count) override { staticCvt8to24(src, dst, count); }
    void cvt8to32(const unsigned char* src, unsigned char* dst, int count, bool alphaFirst) override {
        staticCvt8to32(src, dst, count, alphaFirst);
    }
    void cvt24to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][3]) override {
        staticCvt24to24(src, dst, count, m);
    }
    void cvt24to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]) override {
        staticCvt24to32(src, dst, count, m);
    }
    void cvt32to8(const unsigned char* src, unsigned char* dst, int count, const float w[4]) override {
        staticCvt32to8(src, dst, count, w);
    }
    void cvt32to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][4]) override {
        staticCvt32to24(src, dst, count, m);
    }
    void cvt32to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]) override {
        staticCvt32to32(src, dst, count, m);
    }
    tagRGB getPixel_RGB(tagRGB c00, tagRGB c10, tagRGB c01, tagRGB c11, unsigned char fx, unsigned char fy) override {
        return staticGetPixel_RGB(c00, c10, c01, c11, fx, fy);
    }

    static void staticInverse(unsigned char* buf, unsigned int length);
    static void staticCvt1to8(const unsigned char* src, unsigned char* dst, int count, const unsigned char* table);
    static void staticCvt8to1(const unsigned char* src, unsigned char* dst, int count, int threshold);
    static void staticCvt8to24(const unsigned char* src, unsigned char* dst, int count);
    static void staticCvt8to32(const unsigned char* src, unsigned char* dst, int count, bool alphaFirst);
    static void staticCvt24to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][3]);
    static void staticCvt24to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]);
    static void staticCvt32to8(const unsigned char* src, unsigned char* dst, int count, const float w[4]);
    static void staticCvt32to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][4]);
    static void staticCvt32to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]);
    static tagRGB staticGetPixel_RGB(tagRGB c00, tagRGB c10, tagRGB c01, tagRGB c11, unsigned char fx,
                                     unsigned char fy);
};

class SSE : public NoSIMD {
public:
    static bool isEnabled();
    void cvt24to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][3]) override;
    void cvt24to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]) override;
};
