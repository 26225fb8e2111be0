#include "engine/MTSClient.h"

static MTSClient gMTSClient;

MTSClient* MTSClientShared() { return &gMTSClient; }

void MTSClientAcquire(MTSClient* client) { client->useCount += 1; }

void MTSClientRelease(MTSClient* client) {
  if (client->useCount > 0) client->useCount -= 1;
}

MTSTuning MTSClientTuningOffset(const MTSClient* client, float noteCents, uint64_t channel) {
  return MTSTuning{0.0f, 0};
}

void MTSClientSetLibraryPathForTesting(const char* path) {}
