/*
 * Forwards the transform window's scene lookup and delete request to the main window it holds.
 */
#include "TransformWindowHost.h"

#include "window-basic-main.h"

TransformWindowHost::TransformWindowHost(OBSBasic* main_) : main(main_) {}

OBSScene TransformWindowHost::GetCurrentScene() { return main->GetCurrentScene(); }

void TransformWindowHost::QueryDeleteSelectedSource() { main->QueryDeleteSelectedSource(); }
