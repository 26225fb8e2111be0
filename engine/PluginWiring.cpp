// The one wiring place of PluginHooks: each subsystem that takes part in the
// instance lifecycle adds its line here (see engine/PluginHooks.h). Kept in
// its own file so that unit tests, which never call PluginHooksInstall, do
// not link the subsystems it names.
#include "engine/Instrument.h"
#include "engine/MTSClient.h"
#include "engine/PluginHooks.h"
#include "library/Bank.h"
#include "library/Patch.h"
#include "library/PatchDatabase.h"
#include "library/PatchHistory.h"
#include "library/PatchRandomise.h"
#include "library/SampleDatabase.h"
#include "library/Settings.h"
#include "platform/ResPack.h"

void PluginHooksInstall()
{
    PluginHooks* hooks = &PluginHooksTable;
    hooks->settingsReadInt = SettingsReadIntBytes;
    hooks->resPackLoad = ResPackLoadAtStart;  // without a pack the instrument runs without its data
    hooks->resPackUnload = ResPackUnload;
    hooks->sampleDatabaseLoadIndex = SampleDatabaseLoadIndex;
    hooks->sampleDatabaseFreeIndex = SampleDatabaseFreeIndex;
    hooks->bankJobStop = BankJobStop;
    hooks->patchDatabaseLoad = PatchDatabaseLoad;
    hooks->patchInitialise = PatchInitialise;
    hooks->patchHistoryPush = PatchHistoryPush;
    hooks->mtsClientAcquire = [] { MTSClientAcquire(MTSClientShared()); };
    hooks->mtsClientRelease = [] { MTSClientRelease(MTSClientShared()); };
    hooks->patchBrowserFree = PatchBrowserFree;
    hooks->patchDatabaseFree = PatchDatabaseFreeAll;
    patchHost.publish = InstrumentPublishParameters;  // loaded patches reach the host
    ValueTypeRandomisersInstall();                    // the value types' own randomisers
}
