#include "ScanTestSupport.h"
