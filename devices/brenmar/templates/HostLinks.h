#pragma once
// The template side of the host units: the links through which the configuration data blocks, the
// thickness search and the on-board table download reach a template's transfers, and the loading
// of the stored profiles into the scan-line compensation.

#include "CfgData.h"
#include "LightGain.h"
#include "Profiles.h"
#include "ScanLines.h"

#include <cstdint>
#include <functional>

namespace brm::tpl {

// The configuration data blocks over a template: its records, descriptor steps and command set.
template <class Template> class CfgDataLinkOf : public host::CfgDataLink {
public:
    explicit CfgDataLinkOf(Template& t) : t_(t) {}
    // A family without power saving is always active.
    int EnterActiveMode() override {
        if constexpr (requires { t_.EnterActiveMode(); })
            return t_.EnterActiveMode();
        else
            return 1;
    }
    int FetchRecord(unsigned id, unsigned size) override { return t_.GetDescriptor(int(id), size); }
    int SendRecord(unsigned id) override { return t_.UpdateDescriptor(int(id)); }
    int ReadMicrSamples(uint8_t* buffer, unsigned length) override {
        return t_.commands->ReadMicrSamples(buffer, length);
    }
    int SendDirectCommand(const uint8_t* frame, unsigned length) override {
        std::vector<char> copy(frame, frame + length);
        return t_.SendDirectCommand(copy.data(), length);
    }

private:
    Template& t_;
};

// The thickness search over a template: command 5 with both PWM values through `send`, then a
// status read whose sensor word is at offset 2.
template <class Template> class ThicknessLinkOf : public host::ThicknessLink {
public:
    using Send = std::function<int(unsigned char*)>;
    ThicknessLinkOf(Template& t, Send send) : t_(t), send_(std::move(send)) {}
    int SendThicknessCommand(uint8_t pwm0, uint8_t pwm1) override {
        unsigned char frame[6] = {5, pwm0, pwm1, 0, 0, 0};
        return send_(frame);
    }
    int ReadSensorWord(uint16_t* sensorWord) override {
        if (t_.ReadStatus(1) == 0)
            return 0;
        *sensorWord = host::Get16(t_.records.status, 2);
        return 1;
    }

private:
    Template& t_;
    Send send_;
};

// The on-board table download over a template: the request record 0x28 and the long data transfer.
template <class Template> class CompensationLinkOf : public host::CompensationLink {
public:
    explicit CompensationLinkOf(Template& t) : t_(t) {}
    int SendCompensationRequest(uint16_t pixelCount, uint8_t tableNumberPlusOne) override {
        host::Put16(t_.records.compensRequest, 0, pixelCount);
        t_.records.compensRequest[2] = tableNumberPlusOne;
        return t_.UpdateDescriptor(0x28);
    }
    int SendLongData(unsigned request, const uint8_t* data, unsigned length) override {
        std::vector<uint8_t> copy(data, data + length);
        return t_.commands->SendLongData(uint16_t(request), copy.data(), length);
    }

private:
    Template& t_;
};

// Gives a compensation object its geometry (line length, pixel format 3, pixel count) and loads
// `count` profiles of `types` into slots `firstSlot` onwards.
void LoadCompensation(CScanLines& lines, host::ProfileStore& profiles, unsigned lineLength, unsigned pixels,
                      const unsigned* types, unsigned count, unsigned firstSlot);

// The calibration profile of a mechanical file id (0x100..0x10F), null for another id.
inline uint8_t* ProfileOfFileId(host::ProfileStore& profiles, unsigned id) {
    return profiles.Profile(host::ProfileStore::TypeOfFileId(id));
}

} // namespace brm::tpl
