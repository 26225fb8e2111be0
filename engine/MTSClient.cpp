// MTS-ESP tuning client: run-time loading of the tuning library, the shared
// use count and the per-note tuning offset.
#include "engine/MTSClient.h"

#include <dlfcn.h>

#include <cmath>
#include <cstddef>

// Where the tuning library is installed: the macOS location first, then the
// usual Linux one.
static const char* const kMTSLibraryPaths[] = {
    "/Library/Application Support/MTS-ESP/libMTS.dylib",
    "/usr/local/lib/libMTS.so",
};

// 1200 / ln 2, as a factor on a natural logarithm that gives cents / 100.
static const double kMTSCentsPerNaturalLog = 17.31234049;

static MTSClient gMTSClient;
static const char* gMTSTestLibraryPath;

MTSClient* MTSClientShared() { return &gMTSClient; }

void MTSClientSetLibraryPathForTesting(const char* path) { gMTSTestLibraryPath = path; }

static void* MTSClientOpenLibrary() {
    if (gMTSTestLibraryPath) return dlopen(gMTSTestLibraryPath, RTLD_NOW | RTLD_LOCAL);
    for (const char* path : kMTSLibraryPaths) {
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library) return library;
    }
    return nullptr;
}

template <typename Function>
static Function MTSClientResolve(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<Function>(dlsym(library, name));
}

void MTSClientAcquire(MTSClient* client) {
    client->useCount += 1;
    if (client->useCount != 1) return;

    client->tuningTable = nullptr;
    for (uint32_t key = 0; key < MTS_KEY_COUNT; key++)
        client->inverseReference[key] = 1.0 / (440.0 * std::pow(2.0, ((double)key - 69.0) / 12.0));

    void* library = MTSClientOpenLibrary();
    client->library = library;
    client->registerClient = MTSClientResolve<MTSRegisterFunction>(library, "MTS_RegisterClient");
    client->deregisterClient = MTSClientResolve<MTSDeregisterFunction>(library, "MTS_DeregisterClient");
    client->hasMaster = MTSClientResolve<MTSHasMasterFunction>(library, "MTS_HasMaster");
    client->getTuningTable = MTSClientResolve<MTSGetTuningTableFunction>(library, "MTS_GetTuningTable");
    client->getMultiChannelTuningTable =
        MTSClientResolve<MTSGetMultiChannelTuningTableFunction>(library, "MTS_GetMultiChannelTuningTable");
    client->useMultiChannelTuning =
        MTSClientResolve<MTSUseMultiChannelTuningFunction>(library, "MTS_UseMultiChannelTuning");

    if (client->getTuningTable) client->tuningTable = client->getTuningTable();
    for (uint32_t channel = 0; channel < MTS_CHANNEL_COUNT; channel++)
        client->channelTables[channel] =
            client->getMultiChannelTuningTable ? client->getMultiChannelTuningTable((char)channel) : nullptr;

    if (client->registerClient) client->registerClient();
}

void MTSClientRelease(MTSClient* client) {
    // An unbalanced release must not wrap the count and unload under a user.
    if (client->useCount == 0) return;
    client->useCount -= 1;
    if (client->useCount != 0) return;
    if (client->deregisterClient) client->deregisterClient();
    if (client->library) dlclose(client->library);
    // Nothing of the unloaded library may be reached any more.
    client->library = nullptr;
    client->registerClient = nullptr;
    client->deregisterClient = nullptr;
    client->hasMaster = nullptr;
    client->getTuningTable = nullptr;
    client->getMultiChannelTuningTable = nullptr;
    client->useMultiChannelTuning = nullptr;
    client->tuningTable = nullptr;
    for (const double*& table : client->channelTables) table = nullptr;
}

MTSTuning MTSClientTuningOffset(const MTSClient* client, float noteCents, uint64_t channel) {
    MTSTuning tuning = {0.0f, 0};
    if (!client->tuningTable || !client->hasMaster) return tuning;
    tuning.connected = client->hasMaster() ? 1 : 0;
    if (!tuning.connected) return tuning;
    if (!std::isfinite(noteCents)) return tuning;

    // Nearest key, wrapped into 0-127 (also for pitches below key 0).
    double position = std::floor((double)noteCents / 100.0 + 60.0 + 0.5);
    int64_t key = (int64_t)std::fmod(position, (double)MTS_KEY_COUNT);
    if (key < 0) key += MTS_KEY_COUNT;

    const double* table = client->tuningTable;
    uint64_t tableChannel = channel < MTS_CHANNEL_COUNT ? channel : 0;
    if (client->useMultiChannelTuning && client->useMultiChannelTuning((char)tableChannel) &&
        client->channelTables[tableChannel])
        table = client->channelTables[tableChannel];

    // A master may publish a hole (0, negative, NaN, inf): that key plays untuned.
    double frequency = table[key];
    if (!(frequency > 0.0) || !std::isfinite(frequency)) return tuning;
    double offset = std::log(frequency * client->inverseReference[key]) * kMTSCentsPerNaturalLog * 100.0;
    tuning.offsetCents = (float)offset;
    return tuning;
}
