#pragma once
// Steps that change a page's geometry: quarter turns, a kept rectangle and resampling.

#include "IP.h"

class Rotate : public IP {
public:
    static IP* newIP();
    const char* getName() const override { return "Rotate"; }
    int getType() const override { return PixvoT_TypeRotate; }
    void requiredInfo(PixvoT_ImgT* info) override;
    void setInfo(PixvoT_CommonT* param) override;
    void initialize(PixvoT_ImgT* info) override;
    void process(Img* strip) override;
    void squeeze(Img* img) override { process(img); }
    bool getInfo(PixvoT_CommonT*) const override { return false; }
    void terminate(bool) override {}

    static void rotate90_Line(Img* strip);
    static void rotate180_Line(Img* strip);
    static void rotate270_Line(Img* strip);
    static void rotate90_Bin(Img* strip);
    static void rotate180_Bin(Img* strip);
    static void rotate270_Bin(Img* strip);

    Rotate() = default;

private:
    int m_degree = 0;
};

class CutOut : public IP {
public:
    static IP* newIP();
    const char* getName() const override { return "CutOut"; }
    int getType() const override { return PixvoT_TypeCutOut; }
    void requiredInfo(PixvoT_ImgT*) override {}
    void setInfo(PixvoT_CommonT* param) override;
    void initialize(PixvoT_ImgT* info) override;
    void process(Img* strip) override;
    void squeeze(Img*) override {}
    bool getInfo(PixvoT_CommonT*) const override { return false; }
    void terminate(bool) override {}

    static bool shrinkRect(Img* img, int x, int y, int w, int h);
    static void copyRegion_Binary(Img* img, int x, int y, int w, int h);
    static void copyRegion_Multi(Img* img, int x, int y, int w, int h);

    CutOut() = default;

private:
    PixvoT_CutOutT m_rect{PixvoT_TypeCutOut, 0, 0, 0, 0};
};

class Resize : public IP {
public:
    static IP* newIP();
    const char* getName() const override { return "Resize"; }
    int getType() const override { return PixvoT_TypeResize; }
    void requiredInfo(PixvoT_ImgT* info) override;
    void setInfo(PixvoT_CommonT* param) override;
    void initialize(PixvoT_ImgT* info) override;
    void process(Img* strip) override;
    void squeeze(Img*) override {}
    bool getInfo(PixvoT_CommonT* param) const override;
    void terminate(bool) override {}

    Resize() = default;

private:
    PixvoT_ResizeT m_record{PixvoT_TypeResize, 0, 0, 0, 0, 0};
};
