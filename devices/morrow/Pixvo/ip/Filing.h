#pragma once
// The step that writes every page passing through the chain to a file.

#include "IP.h"

#include <string>

class FileIO;

class Filing : public IP {
public:
    static IP* newIP();
    ~Filing() override;

    const char* getName() const override { return "Filing"; }
    int getType() const override { return PixvoT_TypeFiling; }
    void requiredInfo(PixvoT_ImgT* info) override;
    void setInfo(PixvoT_CommonT* param) override;
    void initialize(PixvoT_ImgT* info) override;
    void process(Img* strip) override;
    void squeeze(Img* img) override;
    bool getInfo(PixvoT_CommonT* param) const override;
    void terminate(bool abort) override;

private:
    Filing() = default;
    int fileType() const { return m_fileformat >= 1 && m_fileformat <= 6 ? m_fileformat : 0; }

    std::string m_path;
    int m_fileformat = 0;
    std::string m_option;
    FileIO* m_writer = nullptr;
    // The writer's file is open and its header written.
    bool m_fileBegun = false;
};
