#pragma once
// The chain's page-measuring steps by slot name: "DetectColorOrGray", "DetectRes", "IsBlankPage",
// "RemoveBorder" and "ColorSaturate". Null for another name; throws nothing.
#include "PixvoKorrin/IPBase.h"

namespace Mrl::Pixvo {

CIPBase* makeMeasureStep(const char* name);

} // namespace Mrl::Pixvo
