#pragma once
// The magnetic reading: MrlMicr loaded at run time, one decoder object made by its factory and
// pointed at the scanner generation's waveform dictionary, and its answer as a character string.
#include "DecoderBase.h"
#include "MrlMicr/MrlMicr.h"

class CMicrDecoder2 : public CDecoderBase {
public:
    using CreateInstanceFunc = CMrlMicr* (*)(unsigned);

    // Loads MrlMicr and looks up its factory; a failure unloads what was loaded and is raised.
    CMicrDecoder2();
    ~CMicrDecoder2() override;

    void Decode_Before(tagMOCR_INFORMATION* lpData) override;
    void Decode_Main(tagMOCR_INFORMATION* lpData) override;
    void Parameter_Check(tagMOCR_INFORMATION* lpData) override;
    void GetDecodeResult(CMocrString& str, tagMOCR_INFORMATION* lpData) override;
    virtual const char* GetDictionaryName() const { return "micr.myd"; }

    void LoadModuleFunc();
    void CreateMicrModule();
    CMrlMicr* MicrModule() const { return m_lpMicrModule; }

private:
    CreateInstanceFunc m_lpfnCreateMrlMicrInstance = nullptr;
    CMrlMicr* m_lpMicrModule = nullptr;
};

class CMicrDecoder2_Torvel : public CMicrDecoder2 {
public:
    const char* GetDictionaryName() const override { return "torvel.myd"; }
};

class CMicrDecoder2_Quillan : public CMicrDecoder2 {
public:
    const char* GetDictionaryName() const override { return "quillan.myd"; }
};
