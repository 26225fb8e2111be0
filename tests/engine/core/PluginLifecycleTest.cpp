// Instance start-up and teardown: the patch record layout, the defaults of a
// fresh instance, and the process-wide state shared by instances.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/NoteTracking.h"
#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginHooks.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"

namespace {

// Every hook counts its calls in the log the table's user word points at;
// the settings hook answers from a map.
struct HookLog {
    // Counts by hook name. Looking up a name that was never counted creates an entry of 0, so a
    // test can check directly that a hook did not run.
    std::map<std::string, int> calls;
    // Stored settings by key. A key that is not here is answered with 0, which the start-up code
    // takes as missing and replaces with its default.
    std::map<std::string, int32_t> settings;
};

// The hooks are lambdas without captures, so the log can reach them only through the user word.
void Count(void* user, const char* name) { static_cast<HookLog*>(user)->calls[name]++; }

// Replaces the process-wide hook table with counting hooks for one test and restores it
// afterwards. Instances made by Create are kept in live, so TearDown can destroy those a test
// leaves behind. This matters because the instance list outlives a single test.
class PluginLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before the first change, since the table is global and later tests need it as it
        // was.
        saved = PluginHooksTable;
        PluginHooks& h = PluginHooksTable;
        h.user = &log;
        h.settingsReadInt = [](void* user, const char* key) -> int32_t {
            Count(user, "settingsReadInt");
            const HookLog* log = static_cast<HookLog*>(user);
            auto found = log->settings.find(key);
            return found == log->settings.end() ? 0 : found->second;
        };
        h.uiScaleReset = [](void* user) { Count(user, "uiScaleReset"); };
        h.resPackLoad = [](void* user) { Count(user, "resPackLoad"); };
        h.skinReload = [](void* user) { Count(user, "skinReload"); };
        h.sampleDatabaseLoadIndex = [](void* user) { Count(user, "sampleDatabaseLoadIndex"); };
        h.patchDatabaseLoad = [](void* user) { Count(user, "patchDatabaseLoad"); };
        h.patchInitialise = [](void* user, MyPlugin*) { Count(user, "patchInitialise"); };
        h.patchHistoryPush = [](void* user, MyPlugin*) { Count(user, "patchHistoryPush"); };
        h.mtsClientAcquire = [](void* user) { Count(user, "mtsClientAcquire"); };
        h.mtsClientRelease = [](void* user) { Count(user, "mtsClientRelease"); };
        h.patchDatabaseFree = [](void* user) { Count(user, "patchDatabaseFree"); };
        h.resPackUnload = [](void* user) { Count(user, "resPackUnload"); };
        // The counts below assume that the first Create is the first instance in the process, so a
        // leftover instance stops the test here.
        ASSERT_EQ(PluginProcess.instanceList.count, 0u) << "a previous test left instances behind";
    }

    void TearDown() override {
        // Instances go before the table is restored, so their teardown still calls the counting
        // hooks while the log exists.
        for (MyPlugin* plugin : live) {
            PluginDestroyInstance(plugin);
            PluginBlockFree(plugin);
        }
        PluginHooksTable = saved;
    }

    MyPlugin* Create() {
        // Memory and state are separate steps: the block is allocated, then initialised. Destroy
        // undoes them in reverse order.
        MyPlugin* plugin = PluginBlockAllocate(nullptr);
        PluginInitialiseInstance(plugin);
        live.push_back(plugin);
        return plugin;
    }

    bool Destroy(MyPlugin* plugin) {
        // Taken off the list first, so TearDown does not destroy the same instance a second time.
        std::erase(live, plugin);
        // The return value is true when this was the last instance in the process.
        bool last = PluginDestroyInstance(plugin);
        PluginBlockFree(plugin);
        return last;
    }

    PluginHooks saved{};
    HookLog log;
    std::vector<MyPlugin*> live;
};

uint64_t ReadU64(const uint8_t* p) {
    uint64_t v = 0;
    // Starts at the highest byte, so p[0] ends up lowest: the bytes 18 00 00 00 00 00 00 00 (hex)
    // give 24, on a host of either byte order.
    for (int i = 7; i >= 0; i--) {
        v = (v << 8) | p[i];
    }
    return v;
}

TEST_F(PluginLifecycle, PatchRecordLayoutIsLittleEndianStorage) {
    MyPlugin* plugin = Create();
    uint8_t bytes[sizeof(PatchRecord)];
    // Copies the record out as raw bytes, so the checks below test offsets and byte order rather
    // than the struct's field names.
    std::memcpy(bytes, &plugin->patch, sizeof bytes);

    ASSERT_EQ(sizeof bytes, 16120u);
    const uint8_t magic[8] = {0x53, 0x5C, 0x26, 0x40, 0xD6, 0xB8, 0xF2, 0x58};
    EXPECT_EQ(std::memcmp(bytes, magic, 8), 0);
    EXPECT_EQ(ReadU64(bytes + 8), 24u);
    EXPECT_EQ(bytes[16] | (bytes[17] << 8), 0); // slot index
    EXPECT_EQ(bytes[18] | (bytes[19] << 8), 0); // unused
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 20), "init");
    // Starts at 4, the terminator of "init". The whole field must be zero and not just the
    // terminator, because the record is compared and stored as bytes.
    for (int i = 4; i < kPatchNameBytes; i++) {
        EXPECT_EQ(bytes[20 + i], 0) << "name byte " << i;
    }
    // Values start at byte 120 and take four bytes each, so parameter 5 lies at 120 + 4 * 5 = 140.
    for (int i = 0; i < kParameterCount; i++) {
        float value;
        std::memcpy(&value, bytes + 120 + 4 * i, 4);
        EXPECT_EQ(value, ParameterTable[i].initDefault) << i;
    }
    // The slots past the parameter table must be zero. ASSERT stops at the first bad one instead
    // of reporting each.
    for (int i = kParameterCount; i < kPatchValueCount; i++) {
        float value;
        std::memcpy(&value, bytes + 120 + 4 * i, 4);
        ASSERT_EQ(value, 0.0f) << i;
    }
}

TEST_F(PluginLifecycle, FreshInstanceHoldsDefaults) {
    // A value other than 100, so that taking over the stored scale would be a visible change.
    log.settings["UIScale"] = 150;
    MyPlugin* plugin = Create();
    const SynthState& synth = plugin->synth;
    for (int i = 0; i < kParameterCount; i++) {
        EXPECT_EQ(synth.values[i], ParameterTable[i].initDefault) << i;
        EXPECT_EQ(synth.snapshot[i], ParameterTable[i].initDefault) << i;
    }
    // The synth points into its own plugin block, so the block must not be moved or copied
    // bytewise once initialised.
    EXPECT_EQ(synth.display, &plugin->display);
    // -1 stands for no parameter, as 0 is a real row of the table.
    EXPECT_EQ(plugin->display.draggedParameter, -1);
    ASSERT_NE(synth.shapes, nullptr);
    EXPECT_STREQ(synth.shapes->author, "author");
    EXPECT_EQ(synth.engine, nullptr);
    EXPECT_EQ(synth.samplesPerBeat, 19200.0f);
    // A result of 0 means the mutex is initialised and nobody holds it. The trylock takes it, so
    // it has to be unlocked again before teardown.
    EXPECT_EQ(pthread_mutex_trylock(const_cast<pthread_mutex_t*>(&synth.engineMutex)), 0);
    pthread_mutex_unlock(const_cast<pthread_mutex_t*>(&synth.engineMutex));

    // Missing settings take their defaults; a stored UI scale never applies.
    const PluginSettings& s = PluginProcess.settings;
    EXPECT_EQ(s.refreshIntervalMs, 50u);
    EXPECT_EQ(s.skinId, 1u);
    EXPECT_EQ(s.dialSmoothing, 2u);
    EXPECT_EQ(s.lfoPhaseIndicator, 2u);
    EXPECT_EQ(s.midiLearnPriorPatchController, 0);
    EXPECT_EQ(s.midiLearnNextPatchController, 0);
    EXPECT_EQ(log.calls["uiScaleReset"], 1) << "the UI scale starts at 100 whatever is stored";
}

TEST_F(PluginLifecycle, StoredSettingsAreTaken) {
    // Set before Create, since the first instance reads them. Each value differs from the default
    // checked in the previous test, for example 17 against 50, so a setting that is ignored shows
    // up.
    log.settings = {{"UIRefresh", 17},
                    {"UISkin", 65534},
                    {"DialSmoothing", 1},
                    {"MIDILearnCCForPriorPatch", 20},
                    {"MIDILearnCCForNextPatch", 21}};
    Create();
    const PluginSettings& s = PluginProcess.settings;
    EXPECT_EQ(s.refreshIntervalMs, 17u);
    EXPECT_EQ(s.skinId, 65534u);
    EXPECT_EQ(s.dialSmoothing, 1u);
    EXPECT_EQ(s.midiLearnPriorPatchController, 20);
    EXPECT_EQ(s.midiLearnNextPatchController, 21);
}

TEST_F(PluginLifecycle, ProcessStateLivesFromFirstToLastInstance) {
    MyPlugin* first = Create();
    EXPECT_EQ(log.calls["resPackLoad"], 1);
    EXPECT_EQ(log.calls["patchDatabaseLoad"], 1);
    // Kept as a baseline rather than a fixed number, so that adding a setting does not break this
    // test.
    int settingsReads = log.calls["settingsReadInt"];
    EXPECT_GT(settingsReads, 0);

    // The second instance does not redo the process start-up.
    MyPlugin* second = Create();
    EXPECT_EQ(log.calls["resPackLoad"], 1);
    EXPECT_EQ(log.calls["skinReload"], 1);
    EXPECT_EQ(log.calls["sampleDatabaseLoadIndex"], 1);
    EXPECT_EQ(log.calls["patchDatabaseLoad"], 1);
    EXPECT_EQ(log.calls["settingsReadInt"], settingsReads);
    // Every instance takes its own init patch, snapshot and tuning use.
    EXPECT_EQ(log.calls["patchInitialise"], 2);
    EXPECT_EQ(log.calls["patchHistoryPush"], 2);
    EXPECT_EQ(log.calls["mtsClientAcquire"], 2);

    // Destroying the first keeps the process state for the second.
    EXPECT_FALSE(Destroy(first));
    EXPECT_EQ(log.calls["resPackUnload"], 0);
    EXPECT_EQ(log.calls["patchDatabaseFree"], 0);
    EXPECT_EQ(log.calls["mtsClientRelease"], 1);
    ASSERT_EQ(PluginProcess.instanceList.count, 1u);
    EXPECT_EQ(PluginProcess.instanceList.items[0], second);
    GlobalParameterMutexLock(); // still a working mutex
    GlobalParameterMutexUnlock();

    // Destroying the last frees it.
    EXPECT_TRUE(Destroy(second));
    EXPECT_EQ(log.calls["resPackUnload"], 1);
    EXPECT_EQ(log.calls["patchDatabaseFree"], 1);
    EXPECT_EQ(log.calls["mtsClientRelease"], 2);
    // The list's storage is released and its fields are reset, so the next first instance starts
    // from an empty list and not from a stale pointer.
    EXPECT_EQ(PluginProcess.instanceList.items, nullptr);
    EXPECT_EQ(PluginProcess.instanceList.capacity, 0u);

    // A third instance afterwards repeats the first-instance start-up.
    Create();
    EXPECT_EQ(log.calls["resPackLoad"], 2);
    EXPECT_EQ(log.calls["patchDatabaseLoad"], 2);
    // Exactly twice the baseline: one full read by the first instance, none by the second, one by
    // the third.
    EXPECT_EQ(log.calls["settingsReadInt"], 2 * settingsReads);
}

TEST_F(PluginLifecycle, RemovingTheMiddleOfThreeMovesTheLastIntoItsPlace) {
    MyPlugin* a = Create();
    MyPlugin* b = Create();
    MyPlugin* c = Create();
    ASSERT_EQ(PluginProcess.instanceList.count, 3u);
    // Taking b out of a, b, c leaves no gap: c fills index 1 and the count drops to 2.
    EXPECT_FALSE(Destroy(b));
    ASSERT_EQ(PluginProcess.instanceList.count, 2u);
    EXPECT_EQ(PluginProcess.instanceList.items[0], a);
    EXPECT_EQ(PluginProcess.instanceList.items[1], c);
}

TEST_F(PluginLifecycle, TeardownFreesNotesEventsHistoryAndPatchReference) {
    MyPlugin* plugin = Create();
    SynthState& synth = plugin->synth;
    // What the note tracking, history and patch code leave behind: two
    // sounding notes and their events, two snapshots, a patch reference.
    ASSERT_NE(NoteStart(plugin, 60, 1, 0, 1.0f, 0.0f), nullptr);
    ASSERT_NE(NoteStart(plugin, 64, 2, 0, 1.0f, 400.0f), nullptr);
    EXPECT_EQ(synth.noteCount, 2u);
    EXPECT_EQ(synth.eventCount, 2u);
    // Comes from malloc because teardown releases the reference with free; its contents are left
    // unset.
    plugin->currentPatchRef = std::malloc(12);
    uint8_t snapshot[32] = {};
    // Fills two separate history entries, so teardown has to release more than the first.
    ASSERT_TRUE(ByteBufferAppend(&plugin->history.entries[0], snapshot, sizeof snapshot));
    ASSERT_TRUE(ByteBufferAppend(&plugin->history.entries[1], snapshot, sizeof snapshot));
    // Leak checking (the sanitizer build) shows anything left behind.
    EXPECT_TRUE(Destroy(plugin));
}

TEST_F(PluginLifecycle, RunsWithoutAnyOtherSubsystem) {
    // Clears the table, leaving the hook pointers null, so start-up and teardown must check a hook
    // before calling it. TearDown puts the saved table back.
    PluginHooksTable = PluginHooks{};
    MyPlugin* plugin = Create();
    EXPECT_NE(plugin->synth.shapes, nullptr);
    // With no settings hook to ask, the default still applies.
    EXPECT_EQ(PluginProcess.settings.refreshIntervalMs, 50u);
    EXPECT_TRUE(Destroy(plugin));
}

} // namespace
