#pragma once
// The detector types of the handle-based slant-and-size detection.
#include "DetectSlantAndSizeEx_OneRadiate.h"

namespace Mrl::Ip {

// A new detector of the given type; null for a type that names none. Lets std::bad_alloc pass.
CDetectSlantAndSizeBase* makeDetector(int32_t type);

} // namespace Mrl::Ip
