#pragma once
// The XML that every plug-in base reads and writes the same way: the true-or-false values of the
// core's option documents, and the /NewImage document that goes with each image.

#include "Util/XmlFileInfo.h"

#include <cstdint>
#include <string>

namespace QDR::PluginFramework {

// Whether the value at `path` equals "True" ignoring case; false when it is absent or no path.
bool XmlBool(XmlFileInfo& document, const char* path);

// The /NewImage document of one image: ItemNumber, Side ("Front" for side 0, "Rear" otherwise),
// Side#, ColorType (`colorName`, the plug-in's own name for the type) and ColorType#, in this order.
std::string NewImageXml(const std::string& itemNumber, int32_t side, int32_t colorType, const char* colorName);

} // namespace QDR::PluginFramework
