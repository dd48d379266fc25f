#pragma once
// The texts of one page's way through the pipeline: the image description of the driver's page
// record, the file extension of its depth and format, and the Filing request for its file.

#include "MsdDriver.h"

#include <string>

namespace msdcore {

long Metric(long bps, long spp);
const char* Extension(long depth, long format);
std::string PageDescription(const tagMRLIMAGEINFO& record);
std::string FilingRequest(const std::string& path);

} // namespace msdcore
