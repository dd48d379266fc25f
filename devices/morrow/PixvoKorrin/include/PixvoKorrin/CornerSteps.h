#pragma once
// The chain's document-finding steps by slot name: "DetectOutlineDuplex", "Detect4PointsDuplex",
// "Detect4Points", "SkewCorrection" and "CutOut".
#include "PixvoKorrin/IPBase.h"

namespace Mrl::Pixvo {

// The step of that name, or null for another name or without memory. Throws nothing.
CIPBase* makeCornerStep(const char* name);
// Puts the step of that name into an empty slot with the given strip mode; true when the slot
// holds a step afterwards.
bool placeCornerStep(CIPController& slot, const char* name, int mode);

} // namespace Mrl::Pixvo
