// The frame steps one by one.
#include "FrameForm.h"
