#pragma once
// The typed layer's filter factory as the request reader uses it: failures are passed on.

#include "Pixvo/Pixvo.h"

namespace pixvo {
PixvoT_Filter* NewFilterWithSetInfo(PixvoT_CommonT* param);
}
