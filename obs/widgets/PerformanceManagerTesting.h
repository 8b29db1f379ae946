// Tests only: replaces the core counts and the CPU frequency a manager reads
// and forgets the values it cached, so the next query reads the new ones.
#pragma once

#include <functional>

#include "PerformanceManager.h"

void ReplaceCpuFactsForTesting(PerformanceManager* manager, std::function<void(int&, int&)> coreNumbers,
                               std::function<double()> frequencyMHz);
