#pragma once
// The step that reads a page's text through the outside engine.

#include "IP.h"

#include <cstdint>

class Vonta;

class Ocr : public IP {
public:
    static IP* newIP();
    Ocr() = default;
    ~Ocr() override;

    const char* getName() const override { return "Ocr"; }
    int getType() const override { return PixvoT_TypeOcr; }
    void requiredInfo(PixvoT_ImgT* info) override;
    void setInfo(PixvoT_CommonT* param) override;
    void initialize(PixvoT_ImgT* info) override;
    void process(Img* strip) override;
    void squeeze(Img*) override {}
    bool getInfo(PixvoT_CommonT* param) const override;
    void terminate(bool abort) override;

    static constexpr std::size_t kResultBytes = 100000;

private:
    Vonta* m_vonta = nullptr;
    std::uint32_t m_language = 0;
    std::uint32_t m_variant = 0;
    char m_folder[1024] = {};
    char* m_result = nullptr;
    std::size_t m_capacity = 0;
};
