// The override keys of the configuration file, read once per object.

#include "ParamsOverride.h"

#include "cmn.h"

#include <cstdio>
#include <cstring>

namespace SXEngine {

namespace {

constexpr const char* kOverrideEngineRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";

const char* const kHeadNames[27] = {
    "MicrEnable",   "MicrFont",        "MicrSaveSamples", "MicrSpaces",      "MicrRejectSymbol", "Reserved1",
    "Reserved2",    "ImgF1Format",     "ImgF1Paging",     "ImgF1Resolution", "ImgF1Clr",         "ImgF1Comp",
    "ImgF2Format",  "ImgF2Paging",     "ImgF2Resolution", "ImgF2Clr",        "ImgF2Comp",        "ImgR1Format",
    "ImgR1Paging",  "ImgR1Resolution", "ImgR1Clr",        "ImgR1Comp",       "ImgR2Format",      "ImgR2Paging",
    "ImgR2Resolution", "ImgR2Clr",     "ImgR2Comp"};
const char* const kSnippetNames[10] = {"Enable", "Front",       "XPos",  "YPos",        "Width",
                                       "Height", "Orientation", "Color", "Compression", "mm"};
const char* const kTailNames[27] = {"PrtEnable",
                                    "OneDoc",
                                    "FeedingMode",
                                    "DFEnable",
                                    "DFPower",
                                    "DFDly",
                                    "DFConfidence",
                                    "HolesFilter",
                                    "EndorserDly",
                                    "MaxMICRSymbols",
                                    "MinDocLen",
                                    "MaxDocLen",
                                    "FPEnable",
                                    "MaxDPM",
                                    "MaxPocket",
                                    "AGPLines",
                                    "FeederLimit",
                                    "HandDropDly",
                                    "ImgAdjBrightnessFront",
                                    "ImgAdjContrastFront",
                                    "ImgAdjBrightnessRear",
                                    "ImgAdjContrastRear",
                                    "DestPocket",
                                    "PrinterText",
                                    "PrinterTextPos",
                                    "PrinterBmpPath",
                                    "PrinterBmpPos"};

} // namespace

ParamsOverride::ParamsOverride(const char* rootKey) {
    std::snprintf(m_szRoot, sizeof m_szRoot, "%s", "");
    (void)rootKey; // the root text stays empty: the groups are read under the engine root
    std::snprintf(m_szDeviceParamsKey, sizeof m_szDeviceParamsKey, "%s", "Overrides\\DeviceParams");
    std::snprintf(m_szSorterParamsKey, sizeof m_szSorterParamsKey, "%s", "Overrides\\SorterParams");
    std::snprintf(m_szMiscellaneousKey, sizeof m_szMiscellaneousKey, "%s", "Overrides\\Miscellaneous");
    InitParamNames();
    UpdateParamsStatus();
}

void ParamsOverride::InitParamNames() {
    std::memset(m_Params, 0, sizeof m_Params);
    unsigned int index = 0;
    for (const char* name : kHeadNames)
        std::snprintf(m_Params[index++].szName, 256, "%s", name);
    for (unsigned int k = 0; k < 10; ++k)
        for (const char* name : kSnippetNames)
            std::snprintf(m_Params[index++].szName, 256, "Snp%u%s", k, name);
    for (const char* name : kTailNames)
        std::snprintf(m_Params[index++].szName, 256, "%s", name);
    m_Params[150].dwType = 1;
    m_Params[152].dwType = 1;
}

void ParamsOverride::UpdateParamsStatus() {
    for (unsigned int index = 0; index < kCount; ++index) {
        _po_param& entry = m_Params[index];
        entry.dwOverridden = 0;
        char* group = nullptr;
        GetParamRegistryKey(index, &group);
        char key[600];
        std::snprintf(key, sizeof key, "%s%s", kOverrideEngineRoot, group);
        _po_paramData value = {};
        int found = 0;
        if (entry.dwType == 0) {
            found = cmnReadConfigurationInt(key, entry.szName, 0, &value.dwValue);
        } else {
            unsigned int size = 255;
            found = cmnReadConfigurationString(key, entry.szName, "", value.szValue, &size);
            if (found && index == kPrinterText) {
                char replaced[256];
                if (cmnStringReplace("\\n", "\n", value.szValue, replaced))
                    std::memcpy(value.szValue, replaced, sizeof replaced);
            }
        }
        if (found) {
            SetParamValue(index, &value);
            entry.dwOverridden = 1;
        }
    }
}

unsigned int ParamsOverride::GetParam(unsigned int index, _po_param* out) const {
    if (index >= kCount)
        return 1;
    if (out == nullptr)
        return 2;
    *out = m_Params[index];
    return 0;
}

unsigned int ParamsOverride::GetParamRegistryKey(unsigned int index, char** key) {
    if (index >= kCount)
        return 1;
    if (key == nullptr)
        return 2;
    *key = index < kFirstSorterParam    ? m_szDeviceParamsKey
           : index < kFirstMiscellaneous ? m_szSorterParamsKey
                                         : m_szMiscellaneousKey;
    return 0;
}

unsigned int ParamsOverride::SetParamValue(unsigned int index, const _po_paramData* value) {
    if (index >= kCount)
        return 1;
    if (value == nullptr)
        return 2;
    _po_param& entry = m_Params[index];
    if (entry.dwType == 0) {
        entry.data.dwValue = value->dwValue;
    } else {
        // At most 254 characters are kept.
        std::memset(entry.data.szValue, 0, sizeof entry.data.szValue);
        std::memcpy(entry.data.szValue, value->szValue, strnlen(value->szValue, 254));
    }
    return 0;
}

} // namespace SXEngine
