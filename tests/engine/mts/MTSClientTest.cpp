// The tuning client loads the library once per use cycle, registers once, and
// turns the master's frequencies into cent offsets per key and channel.
#include "engine/MTSClient.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Drives an MTSClient through acquire, tuning query and release against the fake library, and
// checks both the lifecycle events and the cents it returns. The fake reports through
// FakeMTSTestEvent into gEvents, so the order of load, register, deregister and unload can be
// compared. The fixture sets the library path before the test body, and a FakeLibrary then changes
// the tables and master state behind the client's answers. A FakeLibrary has to be built after
// MTSClientAcquire, because it opens the library only if it is already loaded.
static std::vector<std::string> gEvents;

// C linkage and default visibility let the library's weak reference bind to this definition. Left
// unbound, the library would skip its reports and gEvents would stay empty.
extern "C" __attribute__((visibility("default"))) void FakeMTSTestEvent(const char* what) { gEvents.push_back(what); }

namespace {

// Reaches the fake library's control functions while the client holds it.
struct FakeLibrary {
    void* handle = nullptr;
    // RTLD_NOLOAD gives a handle without loading anything, so no extra load event appears. The
    // handle still counts as a reference and is closed when the test body ends, before TearDown
    // releases the client.
    FakeLibrary() { handle = dlopen(FAKE_MTS_PATH, RTLD_NOW | RTLD_NOLOAD); }
    ~FakeLibrary() {
        if (handle) dlclose(handle);
    }
    template <typename F>
    F Get(const char* name) {
        // F must match the C function's signature, since the cast checks nothing.
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void SetMaster(bool on) { Get<void (*)(bool)>("FakeMTSSetMaster")(on); }
    void SetFrequency(int key, double hz) { Get<void (*)(int, double)>("FakeMTSSetFrequency")(key, hz); }
    void SetChannelFrequency(int channel, int key, double hz) {
        Get<void (*)(int, int, double)>("FakeMTSSetChannelFrequency")(channel, key, hz);
    }
    void UseChannel(int channel, bool use) { Get<void (*)(int, bool)>("FakeMTSUseChannel")(channel, use); }
};

bool FakeIsLoaded() {
    void* handle = dlopen(FAKE_MTS_PATH, RTLD_NOW | RTLD_NOLOAD);
    // The successful probe took a reference of its own; keeping it would hold the library loaded
    // and delay the unload event.
    if (handle) dlclose(handle);
    return handle != nullptr;
}

class MTSClientTest : public ::testing::Test {
protected:
    MTSClient client{};
    void SetUp() override {
        gEvents.clear();
        MTSClientSetLibraryPathForTesting(FAKE_MTS_PATH);
    }
    // Releasing down to zero also covers a test that stops at a failed ASSERT. The next test then
    // loads the library afresh, with no master and 440 Hz in every entry.
    void TearDown() override {
        while (client.useCount) MTSClientRelease(&client);
        MTSClientSetLibraryPathForTesting(nullptr);
    }
};

TEST_F(MTSClientTest, TwoInstancesLoadAndRegisterOnce) {
    MTSClientAcquire(&client);
    MTSClientAcquire(&client);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"load", "register"}));
    MTSClientRelease(&client);
    EXPECT_TRUE(FakeIsLoaded()) << "the first release must keep the library for the second instance";
    EXPECT_EQ(gEvents.size(), 2u);
    MTSClientRelease(&client);
    EXPECT_FALSE(FakeIsLoaded());
    EXPECT_EQ(gEvents, (std::vector<std::string>{"load", "register", "deregister", "unload"}));
    EXPECT_EQ(client.library, nullptr);
    EXPECT_EQ(client.tuningTable, nullptr);

    // A later acquire starts a new cycle; an extra release changes nothing.
    MTSClientAcquire(&client);
    MTSClientRelease(&client);
    MTSClientRelease(&client);
    EXPECT_EQ(client.useCount, 0u);
    // Two full cycles of four events each; the extra release adds none.
    EXPECT_EQ(gEvents.size(), 8u);
}

TEST_F(MTSClientTest, MasterFrequenciesBecomeCentOffsets) {
    MTSClientAcquire(&client);
    FakeLibrary fake;
    ASSERT_NE(fake.handle, nullptr);
    fake.SetMaster(true);
    // The expected value is 1200 * log2(hz / the key's equal-tempered frequency): 880 Hz on key 69
    // is 1200 * log2(880 / 440) = 1200.
    struct Row {
        int key;
        double hz;
        float expectedCents;
    } rows[] = {
        {69, 440.0, 0.0f},
        {69, 880.0, 1200.0f},
        {69, 220.0, -1200.0f},
        {60, 261.6255653, 0.0f},
        {60, 261.6255653 * std::pow(2.0, 0.25 / 12.0), 25.0f},
    };
    for (const Row& row : rows) {
        fake.SetFrequency(row.key, row.hz);
        MTSTuning tuning = MTSClientTuningOffset(&client, (float)(row.key - 60) * 100.0f, 0);
        EXPECT_EQ(tuning.connected, 1);
        EXPECT_NEAR(tuning.offsetCents, row.expectedCents, 0.01f) << "key " << row.key << " at " << row.hz;
    }
    // A pitch between keys takes the nearest key's entry.
    fake.SetFrequency(69, 880.0);
    // 940 cents is 9.4 keys above key 60 and 860 is 8.6, so both round to key 69. Rounding 860
    // down would read key 68, whose 440 Hz entry is only about 100 cents sharp.
    EXPECT_NEAR(MTSClientTuningOffset(&client, 940.0f, 0).offsetCents, 1200.0f, 0.01f);
    EXPECT_NEAR(MTSClientTuningOffset(&client, 860.0f, 0).offsetCents, 1200.0f, 0.01f);
}

TEST_F(MTSClientTest, ChannelTablesApplyOnlyWhereTheMasterSaysSo) {
    MTSClientAcquire(&client);
    FakeLibrary fake;
    fake.SetMaster(true);
    fake.SetFrequency(69, 440.0);
    fake.SetChannelFrequency(3, 69, 880.0);
    // Channel 3's table already holds 880 Hz, but its use flag is still off, so the shared table's
    // 440 Hz decides.
    EXPECT_NEAR(MTSClientTuningOffset(&client, 900.0f, 3).offsetCents, 0.0f, 0.01f);
    fake.UseChannel(3, true);
    EXPECT_NEAR(MTSClientTuningOffset(&client, 900.0f, 3).offsetCents, 1200.0f, 0.01f);
    EXPECT_NEAR(MTSClientTuningOffset(&client, 900.0f, 2).offsetCents, 0.0f, 0.01f);
    // Channels beyond 15 read channel 0's setting.
    fake.UseChannel(0, true);
    fake.SetChannelFrequency(0, 69, 220.0);
    // The fake itself refuses channel 40, so passing it through unchanged would end at the shared
    // 440 Hz and give 0 instead of -1200.
    EXPECT_NEAR(MTSClientTuningOffset(&client, 900.0f, 40).offsetCents, -1200.0f, 0.01f);
}

TEST_F(MTSClientTest, DisconnectedMasterAndBadTableValuesLeaveNotesUntuned) {
    MTSClientAcquire(&client);
    FakeLibrary fake;
    fake.SetFrequency(69, 880.0);
    // The entry at 880 Hz would give 1200 cents, so a zero here proves that the table is ignored
    // without a master.
    MTSTuning tuning = MTSClientTuningOffset(&client, 900.0f, 0);
    EXPECT_EQ(tuning.connected, 0);
    EXPECT_EQ(tuning.offsetCents, 0.0f);

    fake.SetMaster(true);
    // A logarithm of these ratios would be infinite or NaN. The master still counts as connected;
    // just the offset falls back to zero.
    const double bad[] = {0.0, -440.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
    for (double hz : bad) {
        fake.SetFrequency(69, hz);
        tuning = MTSClientTuningOffset(&client, 900.0f, 0);
        EXPECT_EQ(tuning.connected, 1);
        EXPECT_EQ(tuning.offsetCents, 0.0f) << hz;
    }
    // Pitches outside the keyboard wrap into the table instead of reading past it.
    fake.SetFrequency(69, 440.0);
    // These pitches are 1000 keys below and above key 60, that is keys -940 and 1060. The check
    // asks for a finite result, not for a particular entry.
    EXPECT_TRUE(std::isfinite(MTSClientTuningOffset(&client, -100000.0f, 0).offsetCents));
    EXPECT_TRUE(std::isfinite(MTSClientTuningOffset(&client, 100000.0f, 0).offsetCents));
}

TEST(MTSClientNoLibrary, PlaysUntunedWithoutTheLibrary) {
    MTSClient client{};
    MTSClientSetLibraryPathForTesting("/nonexistent/libMTS.so");
    MTSClientAcquire(&client);
    EXPECT_EQ(client.library, nullptr);
    MTSTuning tuning = MTSClientTuningOffset(&client, 900.0f, 0);
    EXPECT_EQ(tuning.connected, 0);
    EXPECT_EQ(tuning.offsetCents, 0.0f);
    MTSClientRelease(&client);
    MTSClientSetLibraryPathForTesting(nullptr);
}

} // namespace
