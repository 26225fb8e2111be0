// tessary playing live through a JACK server with the dummy driver (started
// here and stopped by its process id), its window on Xvfb: a note sent to
// its virtual MIDI input "Tessary in" comes back from its audio outputs
// above a level floor, after silence before the note.
//
// The test's own JACK client sends the note and records the sound.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../../TemporaryFolder.h"
#include "../ProgramRun.h"
#include "ServerProcess.h"

// Under AddressSanitizer: what the client library keeps for the life of
// the process is its own, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjack.so\n"; }

namespace {

const std::string kProgram = std::string(TESSARY_BINARY_DIR) + "/bin/tessary";
const std::string kSuppressions = std::string(TESSARY_TEST_DIR) + "/sanitizer-suppressions.txt";
constexpr uint32_t kRate = 48000;
constexpr size_t kRecordFrames = kRate * 4;

// What the process callback shares with the test (preallocated).
struct Recorder {
    jack_port_t* midiOut = nullptr;
    jack_port_t* in[2] = {};
    std::vector<float> recorded = std::vector<float>(kRecordFrames);
    std::atomic<size_t> frames{0};
    std::atomic<int> send{0}; // 1: note on, 2: note off, then back to 0
};

int Process(jack_nframes_t count, void* user) {
    Recorder* recorder = (Recorder*)user;
    void* midi = jack_port_get_buffer(recorder->midiOut, count);
    jack_midi_clear_buffer(midi);
    int send = recorder->send.exchange(0);
    if (send) {
        jack_midi_data_t message[3] = {(jack_midi_data_t)(send == 1 ? 0x90 : 0x80), 57, 110};
        jack_midi_event_write(midi, 0, message, 3);
    }
    const float* left = (const float*)jack_port_get_buffer(recorder->in[0], count);
    const float* right = (const float*)jack_port_get_buffer(recorder->in[1], count);
    size_t at = recorder->frames.load();
    for (jack_nframes_t i = 0; i < count && at < kRecordFrames; i++, at++)
        recorder->recorded[at] = 0.5f * (left[i] + right[i]);
    recorder->frames.store(at);
    return 0;
}

double Rms(const Recorder& recorder, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += (double)recorder.recorded[i] * recorder.recorded[i];
    return to > from ? std::sqrt(sum / (double)(to - from)) : 0;
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The first port of the given type and direction whose name contains part.
std::string FindPort(jack_client_t* client, const char* part, const char* type, unsigned long flags, int index = 0) {
    const char** ports = jack_get_ports(client, nullptr, type, flags);
    std::string found;
    for (int i = 0; ports && ports[i]; i++)
        if (std::string(ports[i]).find(part) != std::string::npos && index-- == 0) {
            found = ports[i];
            break;
        }
    if (ports) jack_free(ports);
    return found;
}

TEST(StandaloneLiveTest, ANoteSentToTessaryInComesBackFromItsOutputs) {
    std::string jackd = ServerFindProgram("jackd");
    if (jackd.empty()) GTEST_SKIP() << "jackd is not installed";
    XvfbServer xvfb;
    if (!xvfb.Start()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    TemporaryFolder home("tessary-live");
    std::string server = "tessary-test-" + std::to_string(getpid());
    std::vector<std::string> environment = {"JACK_NO_AUDIO_RESERVATION=1",
                                            "JACK_DEFAULT_SERVER=" + server,
                                            "HOME=" + home.string(),
                                            "DISPLAY=" + xvfb.display,
                                            "XDG_CONFIG_HOME=" + home.string() + "/.config",
                                            "NO_AT_BRIDGE=1",
                                            "LSAN_OPTIONS=suppressions=" + kSuppressions};
    // A long client timeout: on a loaded machine a late client is waited
    // for rather than thrown out of the graph.
    pid_t jackPid = ServerSpawn(
        jackd, {"--no-realtime", "-t", "10000", "-n", server, "-d", "dummy", "-r", std::to_string(kRate), "-p", "256"},
        environment);
    ASSERT_GT(jackPid, 0);
    // The client's polling for the starting server is not news.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    jack_client_t* client = nullptr;
    WaitFor(
        [&] {
            client = jack_client_open("tessary-test", JackNoStartServer, nullptr);
            return client != nullptr;
        },
        5);
    if (!client) {
        ServerStop(&jackPid);
        FAIL() << "the JACK server did not start";
    }
    Recorder* recorder = new Recorder;
    recorder->midiOut = jack_port_register(client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    recorder->in[0] = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    recorder->in[1] = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, Process, recorder);
    ASSERT_EQ(jack_activate(client), 0);

    ProgramProcess run = ProgramStart(kProgram, {"--audio-api", "jack", "--exit-after-ms", "8000"}, environment);
    std::string midiIn, left, right;
    bool ready = WaitFor(
        [&] {
            midiIn = FindPort(client, "Tessary in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
            left = FindPort(client, "Tessary:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            right = FindPort(client, "Tessary:", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 1);
            return !midiIn.empty() && !left.empty() && !right.empty();
        },
        10);
    double before = 0, after = 0;
    // Ports show before their client is active, and JACK connects only
    // active clients' ports: retried until each connection holds.
    auto connect = [&](const char* from, const char* to) {
        int status = jack_connect(client, from, to);
        return status == 0 || status == EEXIST;
    };
    ready = ready && WaitFor(
                         [&] {
                             return connect(jack_port_name(recorder->midiOut), midiIn.c_str()) &&
                                    connect(left.c_str(), jack_port_name(recorder->in[0])) &&
                                    connect(right.c_str(), jack_port_name(recorder->in[1]));
                         },
                         10);
    if (ready) {
        // Measured in recorded frames, not in time: a loaded machine may
        // run the graph late.
        auto recordFor = [&](size_t frames) {
            size_t until = recorder->frames.load() + frames;
            WaitFor([&] { return recorder->frames.load() >= until; }, 10);
            return recorder->frames.load();
        };
        size_t start = recordFor(kRate / 4);
        size_t noteAt = recordFor(kRate / 4);
        before = Rms(*recorder, start, noteAt);
        recorder->send.store(1);
        after = Rms(*recorder, noteAt, recordFor(kRate * 3 / 4));
        recorder->send.store(2);
    }
    // The program ends by a signal, through its teardown.
    if (run.pid > 0) kill(run.pid, SIGTERM);
    ProgramResult result = ProgramFinish(&run, 30);
    jack_deactivate(client);
    jack_client_close(client);
    delete recorder;
    ServerStop(&jackPid);
    unsetenv("JACK_DEFAULT_SERVER");

    ASSERT_TRUE(ready) << result.err;
    RecordProperty("rms_before_note", std::to_string(before));
    RecordProperty("rms_after_note", std::to_string(after));
    EXPECT_LT(before, 1e-4) << result.err;
    EXPECT_GT(after, 0.01) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("playing through jack"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("virtual input \"Tessary in\""), std::string::npos) << result.err;
}

} // namespace
