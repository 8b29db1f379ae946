// The pictures of the member list, the screen-share bar and the screen-share
// layout: their own (default avatar, sharing animation), the studio's (close
// button) and the tiles'. UI thread.
#pragma once

// Registers them with Qt's resource system; later calls do nothing.
void EnsureConfMembersResources();
