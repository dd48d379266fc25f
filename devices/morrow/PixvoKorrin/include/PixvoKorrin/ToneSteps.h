#pragma once
// The tone, colour and joining steps of the chain by name.
#include "PixvoKorrin/IPBase.h"

namespace Mrl::Pixvo {

// The step of one of the names "GRC", "ColorToGray", "SRGBConversion", "PutImageOnSide", or null for
// another name or without memory. Throws nothing.
CIPBase* makeToneStep(const char* name);

} // namespace Mrl::Pixvo
