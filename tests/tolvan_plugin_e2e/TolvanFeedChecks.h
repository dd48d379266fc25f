#pragma once
// What the feeding-run tests check: the device record the front library's double received, the
// call lines it recorded, and the images the application read, compared with what the double made.

#include "StandInControl.h"
#include "TiffFixtures.h"
#include "TolvanFeedRun.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pellix::test::tolvan {

// Every field of the record, one per line, so that a difference names its field.
std::string Dump(const DeviceParameters& p);

_ImageProperties Image(uint32_t format, uint32_t resolution, uint32_t depth, uint32_t threshold, uint32_t paging = 0);

// The generic option that turns imaging on.
extern const Options Imaging;
Options With(Options base, const Options& more);

// Index of the first call line that starts with `prefix`, at or after `from`; npos when none.
size_t Find(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0);
size_t CountOf(const std::vector<std::string>& lines, const std::string& prefix);

// The bitonal image the double made for a document, decoded.
tiff::Decoded DeliveredBitonal(uint32_t document);
// The JPEG stream the double made for a document.
Bytes DeliveredJpeg(uint32_t document, int components);

// A bitonal TIFF that passes the strict profile and holds the pixels the double made.
void ExpectStrictBitonal(const Bytes& file, uint32_t document);
// The double's JPEG of `components` components, unchanged behind a TIFF header of `samples` 8-bit
// samples with JPEG compression.
void ExpectWrappedJpeg(const Bytes& file, uint32_t document, int components, int samples);
void ExpectWrappedGrey(const Bytes& file, uint32_t document);

void ExpectEveryRecordFreedOnce(StandInControl& control);

} // namespace pellix::test::tolvan
