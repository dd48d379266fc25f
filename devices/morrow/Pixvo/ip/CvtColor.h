#pragma once
// The step that changes a strip's pixel format, and the fixer the chain puts in front of a step.

#include "IP.h"

class CvtColor : public IP {
public:
    static IP* newIP();

    const char* getName() const override { return "CvtColor"; }
    int getType() const override { return PixvoT_TypeCvtColor; }
    void requiredInfo(PixvoT_ImgT*) override {}
    void setInfo(PixvoT_CommonT* param) override;
    void initialize(PixvoT_ImgT* info) override;
    void process(Img* strip) override;
    void squeeze(Img* img) override;
    bool getInfo(PixvoT_CommonT* param) const override;
    void terminate(bool) override {}

    void inverse(Img* strip, int dst);
    void cvt1to8(Img* strip, int dst);
    void cvt1to32(Img* strip, int dst);
    void cvt8to1(Img* strip, int dst);
    void cvt8to24(Img* strip, int dst);
    void cvt8to32(Img* strip, int dst);
    void cvt24to24(Img* strip, int dst, const float m[3][3]);
    void cvt24to32(Img* strip, int dst, const float m[4][4]);
    void cvt32to8(Img* strip, int dst, const float w[4]);
    void cvt32to24(Img* strip, int dst, const float m[3][4]);
    void cvt32to32(Img* strip, int dst, const float m[4][4]);

private:
    CvtColor() = default;
    PixvoT_CvtColorT m_record{PixvoT_TypeCvtColor, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};
