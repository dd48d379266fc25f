#pragma once
// A processing step of the filter chain, driven through its wrapper operations, with the colour
// conversion (the fixer) that the wrapper puts in front of it when it needs another input metric.

#include "Pixvo/Pixvo.h"
#include "util/Img.h"

class IP {
public:
    virtual ~IP();
    virtual const char* getName() const = 0;
    virtual int getType() const = 0;
    virtual void requiredInfo(PixvoT_ImgT* info) = 0;
    virtual void setInfo(PixvoT_CommonT* param) = 0;
    virtual void initialize(PixvoT_ImgT* info) = 0;
    virtual void process(Img* strip) = 0;
    virtual void squeeze(Img* img) = 0;
    virtual bool getInfo(PixvoT_CommonT* param) const = 0;
    virtual void terminate(bool abort) = 0;

    // The step of a registry type; fails with "IP is not found".
    static IP* newIP(int type);
    static Img::tagIMAGEINFO convertToIMAGEINFO(const PixvoT_ImgT& info);

    void setInfoInterface(PixvoT_CommonT* param);
    void initializeInterface(PixvoT_ImgT* info);
    void processInterface(Img* strip);
    void squeezeInterface(Img* img);
    bool getInfoInterface(PixvoT_CommonT* param) const;
    void terminateInterface(bool abort);
    void clearFixer();
    const IP* fixer() const { return m_fixer; }

private:
    void initFixer(PixvoT_ImgT* info);
    IP* m_fixer = nullptr;
};
