// Tests run their fake host on an ephemeral port given in the environment
// variable SORVI_TEST_HOST_PORT; the studio's main windows apply it before
// they connect to the host. Thread: UI thread, before ConnectPellum.
#pragma once

// Makes the port of SORVI_TEST_HOST_PORT the host link's only port when the
// variable holds a valid port; a malformed value is logged and ignored.
void ApplyTestHostPort();
