#pragma once
// The chain's geometry steps by slot name: "Rotate90x", "CorrectUnusualScanningDirection",
// "ResolutionConvert" and "ResolutionConvertWithReduceMoire" (the moiré-reducing form, whose step
// answers "ResolutionConvert" too). Null for another name; throws nothing.
#include "PixvoKorrin/IPBase.h"

namespace Mrl::Pixvo {

CIPBase* makeGeometryStep(const char* name);

} // namespace Mrl::Pixvo
