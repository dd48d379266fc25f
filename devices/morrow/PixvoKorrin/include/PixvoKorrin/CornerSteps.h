#pragma once
// The chain's document-finding steps by slot name: "DetectOutlineDuplex", "Detect4PointsDuplex",
// "Detect4Points", "SkewCorrection" and "CutOut".
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo {

// The step of that name, or null for another name or without memory. Throws nothing.
CIPBase* makeCornerStep(const char* name);
// Puts the step of that name into an empty slot with the given strip mode; true when the slot
// holds a step afterwards.
bool placeCornerStep(CIPController& slot, const char* name, int mode);

namespace MRT4 {
// The last strip's refresh of both sides' detection records: paper size and the four margins of
// `from`'s records go into `to`'s.
void refreshSizeAndMargins(const tagDETECT4POINTSDUPLEXINFO& from, const tagDETECT4POINTSDUPLEXINFO& to);
} // namespace MRT4

} // namespace Mrl::Pixvo
