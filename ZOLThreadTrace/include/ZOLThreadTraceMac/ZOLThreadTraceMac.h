// Umbrella header of libZOLThreadTraceMac.
#pragma once

#include "ZOLThreadTraceMac/zol_backtrace.h"
#include "ZOLThreadTraceMac/ZOLBinaryImageInfo.h"
#include "ZOLThreadTraceMac/ZOLJitterMonitor.h"
#include "ZOLThreadTraceMac/ZOLMainThreadPoster.h"
#include "ZOLThreadTraceMac/ZOLSerialQueue.h"
#include "ZOLThreadTraceMac/ZOLThreadScene.h"
#include "ZOLThreadTraceMac/ZOLThreadTracer.h"
#include "ZOLThreadTraceMac/ZOLThreadTracerConfig.h"
