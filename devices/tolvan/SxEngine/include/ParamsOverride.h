#pragma once
// Single values a site overrides in the configuration file: fields of the device-parameters record,
// firmware parameters and per-scanner settings. Read once when the object is built.

namespace SXEngine {

union _po_paramData {
    unsigned int dwValue;
    char szValue[256];
};

struct _po_param {
    char szName[256];
    unsigned int dwType; // 0 integer, 1 text
    _po_paramData data;
    unsigned int dwOverridden;
};

class ParamsOverride {
public:
    static constexpr unsigned int kCount = 154;
    // Indexes of the groups and of the entries read by name.
    static constexpr unsigned int kFirstSorterParam = 130;
    static constexpr unsigned int kFirstMiscellaneous = 140;
    static constexpr unsigned int kMaxDPM = 140;
    static constexpr unsigned int kDestPocket = 149;
    static constexpr unsigned int kPrinterText = 150;

    explicit ParamsOverride(const char* rootKey);
    virtual ~ParamsOverride() = default;
    ParamsOverride(const ParamsOverride&) = delete;
    ParamsOverride& operator=(const ParamsOverride&) = delete;

    void InitParamNames();
    void UpdateParamsStatus();
    unsigned int GetParam(unsigned int index, _po_param* out) const;
    unsigned int GetParamRegistryKey(unsigned int index, char** key);
    unsigned int SetParamValue(unsigned int index, const _po_paramData* value);

    // The entry itself, for the device's loops; index must be below kCount.
    const _po_param& Param(unsigned int index) const { return m_Params[index]; }
    bool IsOverridden(unsigned int index) const { return m_Params[index].dwOverridden != 0; }
    unsigned int Value(unsigned int index) const { return m_Params[index].data.dwValue; }

private:
    char m_szRoot[256] = {};
    char m_szDeviceParamsKey[256] = {};
    char m_szSorterParamsKey[256] = {};
    char m_szMiscellaneousKey[256] = {};
    _po_param m_Params[kCount] = {};
};

} // namespace SXEngine
