// The seam's shared pieces as the product wires them, on the headless
// backend: a bank import's question from its worker thread lives on the
// main thread's queue, is shown whether or not an editor is open, and is
// answered Yes, No, or No by the instance's teardown (quickly); a view that
// leaves or changes its window closes its editor first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "../TemporaryFolder.h"
#include "engine/PluginInstance.h"
#include "library/Bank.h"
#include "library/Settings.h"
#include "platform/Platform.h"
#include "platform/PlatformBackend.h"
#include "platform/au/AUHost.h"
#include "platform/headless/PlatformHeadless.h"
#include "plugin/Instrument.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

std::u32string Wide(const std::string& text) {
    std::u32string wide;
    for (char c : text) wide.push_back((uint8_t)c);
    return wide;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> failures;

// One instance of the product, its UserPatches in a temporary HOME.
class PlatformSeamTest : public testing::Test {
protected:
    TemporaryFolder home{"tessary-seam"};
    std::string savedHome, patches;
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;
    MyPlugin* plugin = nullptr;

    void SetUp() override {
        const char* old = getenv("HOME");
        savedHome = old ? old : "";
        setenv("HOME", home.string().c_str(), 1);
        patches = home.string() + "/patches";
        mkdir(patches.c_str(), 0775);
        ASSERT_TRUE(SettingsWrite(U"UserPatches", Wide(patches).c_str()));
        HeadlessReset();
        failures.clear();
        HeadlessSetFailureHandler([](void*, const char* text) { failures.push_back(text); }, nullptr);
        unit = MyInstrumentFactory(nullptr);
        instance = unit->create();
        plugin = InstrumentPluginOf(instance);
        ASSERT_NE(plugin, nullptr);
        bankJobLingerMilliseconds = 0;
    }
    void TearDown() override {
        if (instance) unit->destroy(instance);
        bankJobLingerMilliseconds = 3000;
        HeadlessSetFailureHandler(nullptr, nullptr);
        setenv("HOME", savedHome.c_str(), 1);
    }

    // A bank of one patch, written by hand.
    std::string WriteBank() {
        std::string path = home.string() + "/Strings.synthbank";
        BankEntryHeader header = {};
        header.magic = kBankEntryMagic;
        header.kind = kBankEntryPatch;
        header.payloadLength = 4;
        strcpy(header.name, "Violin.synthpatch");
        std::ofstream file(path, std::ios::binary);
        file.write((const char*)&header, sizeof header);
        file.write("abcd", 4);
        return path;
    }
    void StartImport() {
        std::u32string bank = Wide(WriteBank());
        ASSERT_TRUE(BankJobStartPath(plugin, nullptr, bank.c_str()));
    }
    // The main loop: pumps the backend until the job is over.
    void RunJob() {
        for (int i = 0; i < 5000 && !BankJobFinish(plugin); i++) {
            HeadlessPump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool Transcribed(const std::string& text) {
        return std::string(HeadlessTranscript()).find(text) != std::string::npos;
    }
};

TEST_F(PlatformSeamTest, AWorkerQuestionAnsweredYesImportsWithoutAnOpenEditor) {
    ASSERT_EQ(plugin->platform, nullptr); // no editor anywhere
    ASSERT_TRUE(HeadlessExpect("question yes", nullptr));
    StartImport();
    RunJob();
    EXPECT_TRUE(Exists(patches + "/Strings/Violin.synthpatch"));
    EXPECT_TRUE(Transcribed("question from a worker thread \"This bank contains 1 patch (0.00 MB)"));
    EXPECT_TRUE(failures.empty()) << failures[0];
}

TEST_F(PlatformSeamTest, AWorkerQuestionAnsweredNoImportsNothing) {
    ASSERT_TRUE(HeadlessExpect("question no", nullptr));
    StartImport();
    RunJob();
    EXPECT_FALSE(Exists(patches + "/Strings"));
    EXPECT_TRUE(Transcribed("  answered no"));
    EXPECT_EQ(PlatformQuestionsPending(), 0u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(PlatformSeamTest, TeardownWhileTheQuestionWaitsAnswersNoWithinASecond) {
    StartImport();
    // The worker's question arrives on the queue; nobody answers it.
    for (int i = 0; i < 5000 && PlatformQuestionsPending() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(PlatformQuestionsPending(), 1u);
    auto start = std::chrono::steady_clock::now();
    unit->destroy(instance); // cancels the request, then joins the worker
    instance = nullptr;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(PlatformQuestionsPending(), 0u);
    EXPECT_FALSE(Exists(patches + "/Strings"));
    // Nothing is left for the main thread to show about the gone instance.
    EXPECT_EQ(HeadlessPump(), 0u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(PlatformSeamTest, TheBlockingFormWaitsForThePumpAndACancelAnswersNo) {
    bool answer = true;
    std::thread worker([&] { answer = DialogShowQuestionFromWorkerThread(plugin, U"Go on?"); });
    for (int i = 0; i < 5000 && PlatformQuestionsPending() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PlatformQuestionsCancel(plugin);
    worker.join();
    EXPECT_FALSE(answer);
    // Another instance's request is not touched by this one's cancel.
    ASSERT_TRUE(HeadlessExpect("question yes", nullptr));
    int other = 0;
    std::thread asker([&] { answer = DialogShowQuestionFromWorkerThread(plugin, U"Again?"); });
    for (int i = 0; i < 5000 && PlatformQuestionsPending() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PlatformQuestionsCancel((MyPlugin*)&other);
    EXPECT_EQ(PlatformQuestionsPending(), 1u);
    while (HeadlessPump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    asker.join();
    EXPECT_TRUE(answer);
}

TEST_F(PlatformSeamTest, AViewLeavingOrChangingItsWindowClosesTheEditorFirst) {
    int first = 0, second = 0;
    for (bool detach : {true, false}) {
        ASSERT_TRUE(UIOpen(plugin, "", 0));
        ASSERT_NE(plugin->platform, nullptr);
        SetPluginWindowParent(plugin, &first);
        EXPECT_EQ(HeadlessViewOf(plugin)->parent, &first);
        SetPluginWindowParent(plugin, detach ? nullptr : &second);
        // Closed: no record, no framebuffer, and the view went nowhere.
        EXPECT_EQ(plugin->platform, nullptr);
        EXPECT_EQ(plugin->ui->framebuffer.pixels, nullptr);
        EXPECT_EQ(plugin->ui->open, 0);
        EXPECT_EQ(HeadlessViewOf(plugin), nullptr);
    }
}

} // namespace
