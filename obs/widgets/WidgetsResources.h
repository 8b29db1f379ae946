// Registers the widgets' compiled-in resources (":/res/..."); safe to call
// any number of times. The static library's resource initialiser is not
// guaranteed to be linked in, so users of the resources call this first.
#pragma once

void EnsureWidgetsResources();
