// The raw-mode sensor model and the packing of its rows.
//
// The front end's transfer is the one the light calibration inverts: a 12-bit converter over
// 1980 mV and an offset step of 150.48 / (79 - gain) mV per register code. No published source
// gives this scanner's other figures (the offset code for a black level of 8, the LEDs' response
// per register unit on the white backing, the elements' gain and dark spread, the exposure of the
// reference scans, the sensor's length): the values below are stand-ins, named as such.

#include "Sensor.h"

#include <algorithm>
#include <cmath>
#include <turbojpeg.h>

namespace mrt4sim {

namespace {

constexpr double kFullScaleMv = 1980.0;
constexpr double kOffsetStepMv = 150.48;
constexpr int kOffsetGainTerm = 79;
// Stand-ins.
constexpr int kOffsetForBlack8 = 86;
constexpr double kResponse[3] = {0.90, 1.20, 0.60}; // counts per register unit on the backing
constexpr double kGainSpread = 0.04;
constexpr double kDarkSpread = 2.0;
constexpr double kReferenceExposure = 16.0;
constexpr double kSensorInch = 6.5;

uint32_t Packed12(uint32_t samples) { return (samples * 12 + 7) / 8; }

void Pack(const std::vector<uint16_t>& samples, uint8_t* out) {
    for (size_t i = 0; i < samples.size(); i += 2) {
        const uint16_t a = samples[i] & 0xFFF;
        const uint16_t b = i + 1 < samples.size() ? samples[i + 1] & 0xFFF : 0;
        out[i / 2 * 3] = uint8_t(a);
        out[i / 2 * 3 + 1] = uint8_t(a >> 8 | (b & 0xF) << 4);
        if (i + 1 < samples.size())
            out[i / 2 * 3 + 2] = uint8_t(b >> 4);
    }
}

} // namespace

void SetPacked12(uint8_t* row, size_t i, uint16_t value) {
    uint8_t* at = row + i / 2 * 3;
    value &= 0xFFF;
    if (i % 2 == 0) {
        at[0] = uint8_t(value);
        at[1] = uint8_t((at[1] & 0xF0) | value >> 8);
    } else {
        at[1] = uint8_t((at[1] & 0x0F) | (value & 0xF) << 4);
        at[2] = uint8_t(value >> 4);
    }
}

Response ResponseOf(const Sensor& sensor, const SideRegisters& r, int samples, int dpi, double exposure) {
    Response response;
    response.elements = Sensor::Elements(dpi);
    const uint32_t w = response.elements;
    // Grey pages are read under the green LED alone.
    response.planes = samples == 3 ? 3 : 1;
    response.black.resize(size_t(response.planes) * w);
    response.light.resize(size_t(response.planes) * w);
    for (int p = 0; p < response.planes; ++p) {
        const int c = response.planes == 3 ? p : 1;
        for (uint32_t k = 0; k < w; ++k) {
            const double b = sensor.Level(r, c, k, 0.0, exposure);
            response.black[size_t(p) * w + k] = b;
            response.light[size_t(p) * w + k] = sensor.Level(r, c, k, 1.0, exposure) - b;
        }
    }
    return response;
}

uint32_t Sensor::Elements(int dpi) { return uint32_t(std::lround(kSensorInch * dpi)); }

double Sensor::Level(const SideRegisters& r, int c, uint32_t k, double reflectance, double exposure) const {
    const double countsPerCode = kOffsetStepMv / (kOffsetGainTerm - r.gain) * 4096.0 / kFullScaleMv;
    const double elementGain = 1.0 + kGainSpread * std::sin(0.37 * double(k) + 1.3 * side);
    const double dark = kDarkSpread * std::cos(0.91 * double(k) + 0.7 * side);
    const double offset = double(static_cast<int8_t>(uint8_t(r.offset)));
    return 8.0 + (offset - kOffsetForBlack8) * countsPerCode + dark +
           exposure * r.led[c] * kResponse[c] * reflectance * elementGain;
}

uint16_t Sensor::Sample(const SideRegisters& r, int c, uint32_t k, double reflectance, double exposure) const {
    return uint16_t(std::clamp(std::lround(Level(r, c, k, reflectance, exposure)), 0L, 4095L));
}

double Exposure(bool reference) { return reference ? kReferenceExposure : 1.0; }

Page PackRaw(const Planes* front, const Planes* back, int dpi) {
    Page page;
    const Planes& f = *front;
    const uint32_t rows = uint32_t(f.size()), planes = uint32_t(f[0].size()), w = uint32_t(f[0][0].size());
    const uint32_t samples = back != nullptr ? 2 * w : w;
    page.width = samples;
    page.height = rows;
    page.bits = 12;
    page.samples = planes;
    page.dpi = uint32_t(dpi);
    page.sync = Packed12(samples);
    page.data.assign(size_t(page.sync) * rows * planes, 0);
    std::vector<uint16_t> row(samples);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t c = 0; c < planes; ++c) {
            for (uint32_t i = 0; i < w; ++i) {
                if (back != nullptr) {
                    row[2 * i] = f[y][c][i];
                    row[2 * i + 1] = (*back)[y][c][w - 1 - i];
                } else {
                    row[i] = f[y][c][i];
                }
            }
            Pack(row, page.data.data() + (size_t(y) * planes + c) * page.sync);
        }
    return page;
}

namespace {

// The sensor's rows of one side; `level(x, y)` the reflectance under element x on row y. Each
// element's black and light response is worked out once (as Sample does) and applied to every row.
template <typename Level>
Planes Rows(const Sensor& sensor, const SideRegisters& r, int samples, uint32_t rows, int dpi, double exposure,
            bool mirrored, Level level) {
    const Response response = ResponseOf(sensor, r, samples, dpi, exposure);
    const uint32_t w = response.elements;
    const int planes = response.planes;
    Planes out(rows, std::vector<std::vector<uint16_t>>(size_t(planes), std::vector<uint16_t>(w)));
    for (uint32_t y = 0; y < rows; ++y)
        for (int p = 0; p < planes; ++p) {
            uint16_t* row = out[y][size_t(p)].data();
            for (uint32_t k = 0; k < w; ++k)
                row[mirrored ? w - 1 - k : k] = response.Sample(p, k, level(k, y, p));
        }
    return out;
}

} // namespace

Page CalibrationScan(const SideRegisters regs[2], bool duplex, int samples, int rows, int dpi, bool reference) {
    auto white = [](uint32_t, uint32_t, int) { return 1.0; };
    const Planes front = Rows(Sensor{0}, regs[0], samples, uint32_t(rows), dpi, Exposure(reference), true, white);
    if (!duplex)
        return PackRaw(&front, nullptr, dpi);
    const Planes back = Rows(Sensor{1}, regs[1], samples, uint32_t(rows), dpi, Exposure(reference), true, white);
    return PackRaw(&front, &back, dpi);
}

Page DocumentScan(const Page drawn[2], const SideRegisters regs[2], bool duplex, int samples, int dpi) {
    Planes sides[2];
    for (int s = 0; s < (duplex ? 2 : 1); ++s) {
        const Page& page = drawn[s];
        auto level = [&page](uint32_t x, uint32_t y, int p) {
            if (x >= page.width || y >= page.height)
                return 1.0;
            const uint32_t at = y * page.sync + x * page.samples + (page.samples == 3 ? uint32_t(p) : 0);
            return page.data[at] / 255.0;
        };
        sides[s] = Rows(Sensor{s}, regs[s], samples, page.height, dpi, Exposure(true), false, level);
    }
    return PackRaw(&sides[0], duplex ? &sides[1] : nullptr, dpi);
}

Page DocumentJpeg(const Page& drawn, const SideRegisters& regs, int side, int samples, int dpi) {
    auto level = [&drawn](uint32_t x, uint32_t y, int p) {
        if (x >= drawn.width || y >= drawn.height)
            return 1.0;
        return drawn.data[y * drawn.sync + x * drawn.samples + (drawn.samples == 3 ? uint32_t(p) : 0)] / 255.0;
    };
    const Planes rows = Rows(Sensor{side}, regs, samples, drawn.height, dpi, Exposure(true), false, level);
    const int planes = samples == 3 ? 3 : 1;
    const uint32_t w = Sensor::Elements(dpi), h = drawn.height;
    std::vector<uint8_t> pixels(size_t(w) * h * size_t(planes));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int p = 0; p < planes; ++p)
                pixels[(size_t(y) * w + x) * size_t(planes) + size_t(p)] = uint8_t(rows[y][size_t(p)][x] >> 4);
    Page page;
    tjhandle tj = tjInitCompress();
    if (tj == nullptr)
        return page;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int ok = tjCompress2(tj, pixels.data(), int(w), 0, int(h), planes == 3 ? TJPF_RGB : TJPF_GRAY, &jpeg, &size,
                               planes == 3 ? TJSAMP_444 : TJSAMP_GRAY, 95, 0);
    if (ok == 0 && jpeg != nullptr) {
        page.data.assign(jpeg, jpeg + size);
        // The frame header's height (SOF0: marker, length, precision, then the height) left 0.
        for (size_t at = 2; at + 9 < page.data.size();) {
            if (page.data[at] != 0xFF)
                break;
            const uint8_t marker = page.data[at + 1];
            if (marker == 0xC0) {
                page.data[at + 5] = page.data[at + 6] = 0;
                break;
            }
            at += 2 + (size_t(page.data[at + 2]) << 8 | page.data[at + 3]);
        }
    }
    tjFree(jpeg);
    tjDestroy(tj);
    page.width = w;
    page.height = h;
    page.sync = 0; // a JPEG stream
    page.bits = 8;
    page.samples = uint32_t(planes);
    page.dpi = uint32_t(dpi);
    return page;
}

} // namespace mrt4sim
