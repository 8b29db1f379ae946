// Umbrella header of libZOLThreadTraceMac.
#pragma once

#include "ZOLThreadTraceMac/zol_backtrace.h"
#include "ZOLThreadTraceMac/ZOLBinaryImageInfo.h"
#include "ZOLThreadTraceMac/ZOLThreadTracer.h"
