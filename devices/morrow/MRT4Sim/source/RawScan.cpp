#include "RawScan.h"
#include "Recent.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mrt4sim {

namespace {

bool SameRegisters(const SideRegisters& a, const SideRegisters& b) {
    return a.gain == b.gain && a.offset == b.offset && std::equal(a.led, a.led + 3, b.led);
}

// The plain sheets' scans lately made. The key holds the sheets themselves, so a sheet that is
// still here is never mistaken for one drawn after it.
struct PlainKey {
    std::shared_ptr<const Page> sheets[2];
    SideRegisters regs[2];
    bool duplex;
    int samples, dpi;
    bool operator==(const PlainKey& o) const {
        return sheets[0] == o.sheets[0] && sheets[1] == o.sheets[1] && SameRegisters(regs[0], o.regs[0]) &&
               SameRegisters(regs[1], o.regs[1]) && duplex == o.duplex && samples == o.samples &&
               dpi == o.dpi;
    }
};

// Some 36 MB each for a duplex colour check at 300 dpi: two kept.
using PlainScans = Recent<PlainKey, Page>;

PlainScans& Plain() {
    static PlainScans scans(2);
    return scans;
}

// The code line's box of a document's front as the sensors read it: rows y0 to y1 of every plane
// (ends excluded), bytes b0 to b1 of each, on the plain sheets' scan. Drawing the line onto the
// sheet and reading it through the sensor model takes milliseconds; a hopper often holds the same
// documents again. The key holds the plain scan weakly: one still here is never mistaken for one
// made after it, and an entry keeps no scan alive.
struct PrintedKey {
    std::string text;
    int font, length, height, skew;
    SideRegisters regs;
    bool duplex;
    int samples, dpi, backing;
    std::weak_ptr<const Page> plain;
    bool operator==(const PrintedKey& o) const {
        return text == o.text && font == o.font && length == o.length && height == o.height &&
               skew == o.skew && SameRegisters(regs, o.regs) && duplex == o.duplex && samples == o.samples &&
               dpi == o.dpi && backing == o.backing && !plain.owner_before(o.plain) &&
               !o.plain.owner_before(plain);
    }
};

struct Printed {
    long y0 = 0, y1 = 0;
    int planes = 0;
    size_t b0 = 0, b1 = 0;
    std::vector<uint8_t> bytes; // (y1 - y0) * planes rows of b1 - b0 bytes
};

// Some 1.6 MB each for a duplex colour check at 300 dpi.
using PrintedLines = Recent<PrintedKey, Printed>;

PrintedLines& Printings() {
    static PrintedLines printings(16);
    return printings;
}

// The front's samples under the code line's box, as DocumentScan makes them from the drawn side
// (in duplex rows they lie at the even places), over the plain scan's bytes there.
Printed Print(const MRT4SimDocument& document, const SideRegisters& regs, bool duplex, int samples, int dpi,
              int backing, const Page& plain) {
    const RawSideParts front = DrawRawSideParts(document, 0, samples, dpi, backing);
    const Page& sheet = *front.sheet;
    const Response response = ResponseOf(Sensor{0}, regs, samples, dpi, Exposure(true));
    const long x1 = std::min({front.x1, long(sheet.width), long(response.elements)});
    const long y1 = std::min({front.y1, long(sheet.height), long(plain.height)});
    Printed printed;
    if (front.x0 >= x1 || front.y0 >= y1)
        return printed;
    // The bytes that hold the box's samples: two samples in three bytes.
    const size_t first = duplex ? 2 * size_t(front.x0) : size_t(front.x0);
    const size_t last = duplex ? 2 * size_t(x1 - 1) : size_t(x1 - 1);
    printed.y0 = front.y0;
    printed.y1 = y1;
    printed.planes = response.planes;
    printed.b0 = first / 2 * 3;
    printed.b1 = std::min<size_t>(plain.sync, last / 2 * 3 + 3);
    const size_t width = printed.b1 - printed.b0, skip = 2 * (first / 2);
    printed.bytes.resize(size_t(y1 - front.y0) * size_t(response.planes) * width);
    const size_t boxRow = size_t(front.x1 - front.x0) * sheet.samples;
    for (long y = front.y0; y < y1; ++y) {
        const uint8_t* box = front.box.data() + size_t(y - front.y0) * boxRow;
        for (int p = 0; p < response.planes; ++p) {
            const size_t r = size_t(y) * size_t(response.planes) + size_t(p);
            uint8_t* row = printed.bytes.data() + (r - size_t(front.y0) * size_t(response.planes)) * width;
            std::memcpy(row, plain.data.data() + r * plain.sync + printed.b0, width);
            const size_t plane = sheet.samples == 3 ? size_t(p) : 0;
            for (long x = front.x0; x < x1; ++x) {
                const uint16_t sample = response.Sample(
                    p, uint32_t(x), box[size_t(x - front.x0) * sheet.samples + plane] / 255.0);
                SetPacked12(row, (duplex ? 2 * size_t(x) : size_t(x)) - skip, sample);
            }
        }
    }
    return printed;
}

} // namespace

Page ScanRawDocument(const MRT4SimDocument& document, const SideRegisters regs[2], bool duplex, int samples,
                     int dpi, int backing, Page reuse, RawOrigin* origin) {
    // The plain sheets: the front's without its line.
    MRT4SimDocument unprinted = document;
    unprinted.codeLine[0] = '\0';
    RawSideParts parts[2];
    for (int s = 0; s < (duplex ? 2 : 1); ++s)
        parts[s] = DrawRawSideParts(s == 0 ? unprinted : document, s, samples, dpi, backing);
    const PlainKey key{{parts[0].sheet, parts[1].sheet}, {regs[0], regs[1]}, duplex, samples, dpi};
    const std::shared_ptr<const Page> plain = Plain().Get(key, [&key] {
        const Page sides[2] = {*key.sheets[0], key.duplex ? *key.sheets[1] : Page{}};
        return DocumentScan(sides, key.regs, key.duplex, key.samples, key.dpi);
    });
    Page page = std::move(reuse);
    page.width = plain->width;
    page.height = plain->height;
    page.sync = plain->sync;
    page.bits = plain->bits;
    page.samples = plain->samples;
    page.dpi = plain->dpi;
    const size_t planeRows = size_t(plain->height) * plain->samples;
    auto restore = [&](long y0, long y1, size_t b0, size_t b1) {
        for (size_t r = size_t(y0) * plain->samples; r < size_t(y1) * plain->samples && r < planeRows; ++r)
            std::memcpy(page.data.data() + r * plain->sync + b0, plain->data.data() + r * plain->sync + b0,
                        b1 - b0);
    };
    const bool known = origin != nullptr && origin->plain == plain &&
                       page.data.size() == plain->data.size() && origin->b0 <= origin->b1 &&
                       origin->b1 <= plain->sync;
    if (known)
        restore(origin->y0, origin->y1, origin->b0, origin->b1);
    else
        page.data.assign(plain->data.begin(), plain->data.end());

    const std::string text(document.codeLine, strnlen(document.codeLine, sizeof document.codeLine));
    const PrintedKey printedKey{text, document.font, document.lengthTenthMm, document.heightTenthMm,
                                document.skewHundredths, regs[0], duplex, samples, dpi, backing, plain};
    const std::shared_ptr<const Printed> printed =
        text.empty() ? std::make_shared<const Printed>() : Printings().Get(printedKey, [&] {
            return Print(document, regs[0], duplex, samples, dpi, backing, *plain);
        });
    const Printed& box = *printed;
    if (origin != nullptr)
        *origin = box.bytes.empty() ? RawOrigin{plain} : RawOrigin{plain, box.y0, box.y1, box.b0, box.b1};
    const size_t width = box.b1 - box.b0, first = size_t(box.y0) * size_t(box.planes);
    const size_t rows = size_t(box.y1 - box.y0) * size_t(box.planes);
    for (size_t k = 0; k < rows && !box.bytes.empty(); ++k)
        std::memcpy(page.data.data() + (first + k) * page.sync + box.b0, box.bytes.data() + k * width, width);
    return page;
}

} // namespace mrt4sim
