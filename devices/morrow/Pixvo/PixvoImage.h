#pragma once
// The pipeline's own image kinds: an image in memory over a pixel buffer (owned or the caller's),
// the same made by decoding a JPEG stream, and an image read from a file on demand.

#include "Pixvo/Pixvo.h"
#include "util/Img.h"

class FileIO;

class PixvoImage : public Pixvo_Image {
public:
    virtual Img::tagIMAGEINFO getInfo() const = 0;
    virtual Img getStrip(int firstLine, int lineCount) = 0;
    virtual void endStrip() = 0;

    static int cvtToPixvoMetric(int packed);
    static int cvtToImgMetric(int code);
    static bool save(Pixvo_Image* image, const char* path);

    int getSpp() const override { return Img::calcSpp(getInfo().metric); }
    int getBps() const override { return Img::calcBps(getInfo().metric); }
    int getMetric() const override;
};

class PixvoImageMem : public PixvoImage {
public:
    static PixvoImageMem* newPixvoImageMem(unsigned char* data, int width, int height, int sync, int xdpi, int ydpi,
                                           int metric);
    static PixvoImageMem* newPixvoImageMem(const Img& img);
    static PixvoImageMem* newPixvoImageMem();

    bool save(const char* path) override { return PixvoImage::save(this, path); }
    Pixvo_Image* clone() override;
    void release() override { delete this; }
    int getWidth() const override { return m_img.width(); }
    int getHeight() const override { return m_img.height(); }
    int getSync() const override { return m_img.linePitch(); }
    int getXDpi() const override { return m_img.getInfo().xdpi; }
    int getYDpi() const override { return m_img.getInfo().ydpi; }
    const void* getData() const override { return m_img.data(); }
    bool isEmpty() const override { return m_img.isEmpty(); }
    int getMetric() const override { return m_img.isEmpty() ? -1 : PixvoImage::getMetric(); }
    Img::tagIMAGEINFO getInfo() const override { return m_img.getInfo(); }
    Img getStrip(int firstLine, int lineCount) override;
    void endStrip() override {}

private:
    PixvoImageMem() = default;
    Img m_img;
};

class PixvoImageFile : public PixvoImage {
public:
    static PixvoImageFile* newPixvoImageFile(const char* path);

    bool save(const char* path) override { return PixvoImage::save(this, path); }
    Pixvo_Image* clone() override;
    void release() override { delete this; }
    int getWidth() const override { return getInfo().width; }
    int getHeight() const override { return getInfo().height; }
    int getSync() const override { return getInfo().sync; }
    int getXDpi() const override { return getInfo().xdpi; }
    int getYDpi() const override { return getInfo().ydpi; }
    const void* getData() const override;
    bool isEmpty() const override { return m_io == nullptr; }
    Img::tagIMAGEINFO getInfo() const override;
    Img getStrip(int firstLine, int lineCount) override;
    void endStrip() override;

private:
    PixvoImageFile() = default;
    ~PixvoImageFile() override;
    FileIO* m_io = nullptr;
};

class PixvoImageMemJpeg {
public:
    static PixvoImageMem* newPixvoImageJpeg(unsigned char* data, unsigned int size);
};
