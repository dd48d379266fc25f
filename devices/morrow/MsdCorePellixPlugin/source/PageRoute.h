#pragma once
// The texts of one page's way through the pipeline: the image description of the driver's page
// record, the file extension of its depth and format, and the Filing request for its file.

#include "MsdDriver.h"

#include <string>

namespace msdcore {

// Bits per pixel of a page: bits per sample times samples, -1 when that is past a long's range.
long Depth(long bps, long spp);
long Depth(const tagMRLIMAGEINFO& record);
long Metric(long bps, long spp);
const char* Extension(long depth, long format);
std::string PageDescription(const tagMRLIMAGEINFO& record);
std::string FilingRequest(const std::string& path);

} // namespace msdcore
