/* A stand-in for the MTS-ESP library that the tuning client tests load with
 * dlopen. The tables and the master state are set by the test through the
 * FakeMTS* functions; register, deregister, load and unload are reported to
 * the test program through FakeMTSTestEvent, which the test executable
 * exports (weak here, so the library also loads without it). */
#include <stdbool.h>

extern void FakeMTSTestEvent(const char* what) __attribute__((weak));

static double gTable[128];
static double gChannelTables[16][128];
static bool gMaster;
static bool gUseChannel[16];

static void Report(const char* what) {
  if (FakeMTSTestEvent) FakeMTSTestEvent(what);
}

__attribute__((constructor)) static void FakeMTSLoad(void) {
  for (int key = 0; key < 128; key++) {
    gTable[key] = 440.0;
    for (int channel = 0; channel < 16; channel++) gChannelTables[channel][key] = 440.0;
  }
  Report("load");
}

__attribute__((destructor)) static void FakeMTSUnload(void) { Report("unload"); }

void MTS_RegisterClient(void) { Report("register"); }
void MTS_DeregisterClient(void) { Report("deregister"); }
bool MTS_HasMaster(void) { return gMaster; }
const double* MTS_GetTuningTable(void) { return gTable; }
const double* MTS_GetMultiChannelTuningTable(char channel) {
  return (channel >= 0 && channel < 16) ? gChannelTables[(int)channel] : 0;
}
bool MTS_UseMultiChannelTuning(char channel) {
  return channel >= 0 && channel < 16 && gUseChannel[(int)channel];
}

void FakeMTSSetMaster(bool connected) { gMaster = connected; }
void FakeMTSSetFrequency(int key, double hz) { gTable[key] = hz; }
void FakeMTSSetChannelFrequency(int channel, int key, double hz) { gChannelTables[channel][key] = hz; }
void FakeMTSUseChannel(int channel, bool use) { gUseChannel[channel] = use; }
