// The studio's entry point and its run modes. Main thread only.
#pragma once

int StudioMain(int argc, char** argv);
int LiveMain(int argc, char** argv);
int ToolsMain(int argc, char** argv);
int DumpReportMain(int argc, char** argv);
#ifndef SORVI_LIVE_BUILD
int ConferenceMain(int argc, char** argv);
#endif
// Decides portable mode from the arguments and the marker files.
bool DetectPortableMode(int argc, char** argv);
