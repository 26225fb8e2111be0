// Everything that touches a playing instance at once, for a few seconds:
// the audio callback's work on its own thread with notes arriving from a
// MIDI thread, the instrument's editor (its timer, drags, the wheel and
// paints) on the main thread, a
// host thread setting parameters, and a bank import whose worker asks its
// question. A watchdog fails the test when a render call does not come
// back within a second; the tsan build reports any data race.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "../../TemporaryFolder.h"
#include "apps/snapshot/EditorSession.h"
#include "apps/standalone/StandaloneRender.h"
#include "engine/ParameterTable.h"
#include "library/Bank.h"
#include "library/LibraryDialog.h"
#include "library/Settings.h"
#include "platform/PlatformBackend.h"
#include "platform/headless/PlatformHeadless.h"
#include "ui/toolkit/UIInput.h"

namespace {

constexpr double kStressSeconds = 3.0;
constexpr uint32_t kBlockFrames = 256;
constexpr double kWatchdogSeconds = 2.0; // a stuck render, not a slow one

uint64_t Nanoseconds() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The instrument with its editor open at 100 %, on the headless backend,
// under a temporary HOME.
class StandaloneStressTest : public testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("HOME");
        savedHome = old ? old : "";
        setenv("HOME", home.c_str(), 1);
        std::string pack = std::string(TESSARY_BINARY_DIR) + "/bin/Tessary.component/Contents/Resources/respack.dat";
        std::string message;
        ASSERT_TRUE(EditorSessionStart(&session, pack.c_str(), &message)) << message;
        ASSERT_TRUE(EditorSessionOpen(&session, 100));
        plugin = session.plugin;
        au = session.au;
        unit = session.unit;
    }
    void TearDown() override {
        EditorSessionEnd(&session);
        setenv("HOME", savedHome.c_str(), 1);
    }

    TemporaryFolder folder{"tessary-stress"};
    std::string home = folder.string(), savedHome;
    EditorSession session;
    MyPlugin* plugin = nullptr;
    const AUPluginInterface* au = nullptr;
    AUInstance* unit = nullptr;
};

TEST_F(StandaloneStressTest, RenderEditorHostAndBankJobAtOnce) {
    // The library's dialogs through the seam, as the product wires them.
    LibraryDialogHooks savedDialogs = LibraryDialogHooksTable;
    PlatformLibraryDialogsInstall();
    std::string patches = home + "/patches";
    mkdir(patches.c_str(), 0775);
    std::u32string widePatches(patches.begin(), patches.end());
    ASSERT_TRUE(SettingsWrite(U"UserPatches", widePatches.c_str()));
    bankJobLingerMilliseconds = 0;

    StandaloneEngine engine;
    const char* why = nullptr;
    au->uninitialise(unit); // the engine sets its own format and block size
    ASSERT_TRUE(StandaloneEngineStart(&engine, au, unit, 48000, kBlockFrames, &why));
    StandaloneMidiQueue* queue = new StandaloneMidiQueue;
    ASSERT_TRUE(StandaloneEngineAddInput(&engine, queue));

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> renderStarted{0}; // 0 while no render call is running
    std::atomic<uint64_t> renders{0};
    std::thread audio([&] {
        std::vector<float> left(kBlockFrames), right(kBlockFrames);
        while (!stop.load()) {
            renderStarted.store(Nanoseconds());
            StandaloneRenderBlock(&engine, left.data(), right.data(), kBlockFrames, false, StandaloneNanoseconds());
            renderStarted.store(0);
            renders.fetch_add(1);
        }
    });
    std::thread midi([&] {
        uint8_t key = 48;
        while (!stop.load()) {
            const uint8_t on[] = {0x90, key, 100}, off[] = {0x80, key, 0}, wheel[] = {0xB0, 1, (uint8_t)(key * 2)};
            StandaloneMidiQueuePush(queue, on, 3, StandaloneNanoseconds());
            StandaloneMidiQueuePush(queue, wheel, 3, StandaloneNanoseconds());
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            StandaloneMidiQueuePush(queue, off, 3, StandaloneNanoseconds());
            key = (uint8_t)(48 + (key - 47) % 24);
        }
    });
    std::thread host([&] {
        std::mt19937 random(7);
        int cutoff = ParameterFindByLongName("Filter Cutoff");
        while (!stop.load()) {
            au->setParameter(unit, (uint32_t)cutoff, AUScopeGlobal, 0, (float)(random() % 1000) / 1000.0f, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::atomic<bool> stalled{false};
    std::thread watchdog([&] {
        while (!stop.load()) {
            uint64_t started = renderStarted.load();
            if (started && Nanoseconds() - started > (uint64_t)(kWatchdogSeconds * 1e9)) stalled.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    // A bank to import: its worker asks its question while everything runs.
    std::string bank = home + "/Stress.synthbank";
    {
        std::ofstream file(bank, std::ios::binary);
        for (int i = 0; i < 20; i++) {
            BankEntryHeader header = {};
            header.magic = kBankEntryMagic;
            header.kind = kBankEntryPatch;
            header.payloadLength = 4096;
            snprintf(header.name, sizeof header.name, "Patch %02d.synthpatch", i);
            file.write((const char*)&header, sizeof header);
            file.write(std::string(4096, (char)i).data(), 4096);
        }
    }
    ASSERT_TRUE(HeadlessExpect("question yes", nullptr));
    std::u32string wideBank(bank.begin(), bank.end());
    ASSERT_TRUE(BankJobStartPath(plugin, nullptr, wideBank.c_str()));
    bool jobOver = false;

    // The main thread: timer ticks, drags and the wheel over a dial, paints,
    // the pump.
    const UIElement* dial = EditorSessionFind(&session, "dial", "Filter Cutoff", NAN, 0);
    ASSERT_NE(dial, nullptr);
    int32_t x = 0, y = 0;
    EditorSessionElementPoint(&session, dial, &x, &y);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStressSeconds);
    int step = 0;
    while (std::chrono::steady_clock::now() < end && !stalled.load()) {
        EditorSessionTick(&session);
        EditorSessionButton(&session, x, y, kUIButtonLeft, true);
        EditorSessionMoveRelative(&session, 0, step % 2 ? 3 : -3);
        EditorSessionButton(&session, x, y, kUIButtonLeft, false);
        EditorSessionWheel(&session, step % 3 - 1);
        EditorSessionDraw(&session);
        HeadlessPump();
        if (!jobOver) jobOver = BankJobFinish(plugin);
        step++;
    }
    stop.store(true);
    audio.join();
    midi.join();
    host.join();
    watchdog.join();
    while (!jobOver) {
        HeadlessPump();
        jobOver = BankJobFinish(plugin);
    }
    bankJobLingerMilliseconds = 3000;
    LibraryDialogHooksTable = savedDialogs;
    delete queue;

    EXPECT_FALSE(stalled.load()) << "a render call did not return within " << kWatchdogSeconds << " s";
    EXPECT_GT(renders.load(), 10u);
    EXPECT_GT(step, 0);
    EXPECT_EQ(engine.renderFailures.load(), 0u);
    struct stat info;
    EXPECT_EQ(stat((patches + "/Stress/Patch 19.synthpatch").c_str(), &info), 0);
    EXPECT_TRUE(session.failures.empty()) << session.failures[0];
    RecordProperty("renders", std::to_string(renders.load()));
    RecordProperty("longest_render_us", std::to_string(engine.longestRenderNanoseconds.load() / 1000));
}

} // namespace
