/*
 * Starts the UDP reflector test helper, passing the command line through unchanged.
 */
#include "udp_reflector.h"

int main(int argc, char** argv) { return kivo::testsupport::UdpReflectorMain(argc, argv); }
