#pragma once
// The chain steps that turn raw scan data into pixel pages and the pixel steps beside them.
#include "PixvoKorrin/IPBase.h"

namespace Mrl::Pixvo {

// The step of one of these names, or null for another name; duplex picks the two-sided form of the
// collection. Throws nothing.
CIPBase* makeRawStep(const char* name, bool duplex = false);

} // namespace Mrl::Pixvo
