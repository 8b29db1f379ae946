// The studio's pictures under :/res/images/, drawn at build time.
#pragma once

// Registers the pictures with Qt's resource system (once; later calls do
// nothing). UI thread.
void InitStudioImages();
