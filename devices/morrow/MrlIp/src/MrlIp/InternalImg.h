#pragma once
// The detectors' own image classes: bilevel, gray, colour and line-plane colour images made from an
// image set, as owning copies or as views of a caller's buffer.
#include <cstdint>

// In a namespace of their own: the chain's container has the same name.
namespace Mrl::Ip {

class CImg {
public:
    struct tagIMGSET {
        unsigned char* image;
        int64_t width, height, sync, xdpi, ydpi, bpp, order;
    };
    static_assert(sizeof(tagIMGSET) == 64);

    static CImg* Create(const tagIMGSET& set);
    static CImg* Set(const tagIMGSET& set);

    virtual ~CImg();
    virtual void put(int64_t x, int64_t y, uint32_t v) = 0;
    virtual uint32_t get(int64_t x, int64_t y) const = 0;
    virtual CImg* binary(int t) const = 0;
    virtual CImg* gray() const = 0;
    virtual CImg* color() const = 0;
    virtual bool black(int64_t x, int64_t y, int t) const = 0;
    virtual int32_t past(int64_t x, int64_t y, const CImg* img);
    virtual CImg* rivise_resolution() const;
    virtual int rect(int64_t rect[4], int64_t points[8]) const;
    // Bilevel form: the first h whole lines, x and y not applied (kept as it has always been; unused).
    virtual CImg* cutout(int64_t x, int64_t y, int64_t w, int64_t h) const;
    virtual void revers();
    virtual void add(const CImg* img) = 0;

    void imgset(tagIMGSET& set) const;
    CImg* clone() const;
    bool change_pImg(unsigned char* p);

    unsigned char* image() const { return m_image; }
    int64_t width() const { return m_width; }
    int64_t height() const { return m_height; }
    int64_t sync() const { return m_sync; }
    int64_t xdpi() const { return m_xdpi; }
    int64_t ydpi() const { return m_ydpi; }
    int64_t bpp() const { return m_bpp; }
    int64_t added() const { return m_added; }

protected:
    CImg() = default;
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    // The rectangle lies inside the image (no sum of two coordinates is formed).
    bool fits(int64_t x, int64_t y, int64_t w, int64_t h) const;
    void appendLines(const CImg* converted);

    unsigned char* m_image = nullptr;
    int64_t m_width = 0, m_height = 0, m_sync = 0, m_xdpi = 0, m_ydpi = 0, m_bpp = 0;
    bool m_owner = false;
    unsigned char* m_write = nullptr;
    int64_t m_added = 0;

    friend CImg* makeImg(const tagIMGSET&, bool);
};

class CBinaryImg : public CImg {
public:
    void put(int64_t x, int64_t y, uint32_t v) override;
    uint32_t get(int64_t x, int64_t y) const override;
    CImg* binary(int t) const override;
    CImg* gray() const override { return nullptr; }
    CImg* color() const override { return nullptr; }
    bool black(int64_t x, int64_t y, int t) const override;
    void revers() override {}
    void add(const CImg*) override {}
};

class CGrayImg : public CImg {
public:
    void put(int64_t x, int64_t y, uint32_t v) override;
    uint32_t get(int64_t x, int64_t y) const override;
    CImg* binary(int) const override { return nullptr; }
    CImg* gray() const override { return clone(); }
    CImg* color() const override;
    bool black(int64_t x, int64_t y, int t) const override;
    CImg* cutout(int64_t x, int64_t y, int64_t w, int64_t h) const override;
    void add(const CImg* img) override;
};

class CColorImg : public CImg {
public:
    void put(int64_t x, int64_t y, uint32_t v) override;
    uint32_t get(int64_t x, int64_t y) const override;
    CImg* binary(int t) const override;
    CImg* gray() const override;
    CImg* color() const override { return clone(); }
    bool black(int64_t x, int64_t y, int t) const override;
    CImg* cutout(int64_t x, int64_t y, int64_t w, int64_t h) const override;
    void add(const CImg* img) override;
};

// Conversions read the planes (plane 1 is the middle sample), not three-byte pixels.
class CColorImg2 : public CColorImg {
public:
    void put(int64_t x, int64_t y, uint32_t v) override;
    uint32_t get(int64_t x, int64_t y) const override;
    CImg* binary(int t) const override;
    CImg* gray() const override;
    CImg* color() const override;
    CImg* cutout(int64_t x, int64_t y, int64_t w, int64_t h) const override;
    // Appends the strip's pixels into the planes (its lines are not copied as bytes).
    void add(const CImg* img) override;
};

int64_t get_median_range(int64_t dpi);
int64_t get_median_range_ex(int64_t dpi, int64_t length);

} // namespace Mrl::Ip
