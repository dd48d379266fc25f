#pragma once
// The collecting step at the end of every chain: keeps the strips of a page and joins them.

#include "IP.h"

#include <vector>

class Splice : public IP {
public:
    static IP* newIP();

    const char* getName() const override { return "Splice"; }
    int getType() const override { return PixvoT_TypeSplice; }
    void requiredInfo(PixvoT_ImgT*) override {}
    void setInfo(PixvoT_CommonT*) override {}
    void initialize(PixvoT_ImgT* info) override;
    void process(Img* strip) override;
    void squeeze(Img* img) override;
    bool getInfo(PixvoT_CommonT*) const override { return false; }
    void terminate(bool) override { m_strips.clear(); }

private:
    Img::tagIMAGEINFO m_info{};
    std::vector<Img> m_strips;
};
