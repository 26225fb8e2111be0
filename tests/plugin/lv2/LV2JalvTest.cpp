// The plugin in a real host: jalv (its console front end) runs it as a JACK
// client under a JACK server with the dummy driver, started here and
// stopped by its process id. The test's own JACK client sends a note into
// the plugin's events port and records its audio outputs.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../TemporaryFolder.h"
#include "../../apps/standalone/ServerProcess.h"

// What the JACK client library keeps for the life of the process is its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjack.so\n"; }

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kRecordFrames = kRate * 4;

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
        jack_midi_event_write(midi, count / 3, message, 3);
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

bool PortExists(jack_client_t* client, const std::string& name) {
    jack_port_t* port = jack_port_by_name(client, name.c_str());
    return port != nullptr;
}

// jalv reads commands from its standard input and quits when it closes, so
// it gets a pipe the test holds open while it plays.
struct JalvProcess {
    pid_t pid = -1;
    int input = -1;

    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> merged;
        for (char** e = environ; *e; e++) merged.push_back(*e);
        merged.insert(merged.end(), environment.begin(), environment.end());
        for (std::string& entry : merged) envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        input = fds[1];
        return pid > 0;
    }

    // Closes its input (jalv quits) and waits; its exit status, or -1.
    int Finish(double seconds) {
        if (input >= 0) close(input);
        input = -1;
        int status = -1, raw = 0;
        bool ended = WaitFor([&] { return waitpid(pid, &raw, WNOHANG) == pid; }, seconds);
        if (ended && WIFEXITED(raw)) status = WEXITSTATUS(raw);
        if (!ended) ServerStop(&pid);
        pid = -1;
        return status;
    }
    ~JalvProcess() {
        if (input >= 0) close(input);
        if (pid > 0) ServerStop(&pid);
    }
};

TEST(LV2Jalv, JalvPlaysANoteSentToTheEventsPort) {
    std::string jackd = ServerFindProgram("jackd"), jalv = ServerFindProgram("jalv");
    if (jackd.empty()) GTEST_SKIP() << "jackd is not installed";
    if (jalv.empty()) GTEST_SKIP() << "jalv is not installed";
    TemporaryFolder home("tessary-jalv");
    std::string server = "tessary-lv2-" + std::to_string(getpid());
    std::vector<std::string> environment = {"JACK_NO_AUDIO_RESERVATION=1", "JACK_DEFAULT_SERVER=" + server,
                                            "HOME=" + home.string(),
                                            std::string("LV2_PATH=") + TESSARY_LV2_PATH + ":/usr/lib/lv2"};
    // In a sanitizer build the plugin needs its runtimes in jalv, and jalv's
    // own allocations are not ours to judge.
    std::vector<std::string> jalvEnvironment = environment;
    if (*TESSARY_SANITIZER_PRELOAD) {
        jalvEnvironment.push_back(std::string("LD_PRELOAD=") + TESSARY_SANITIZER_PRELOAD);
        jalvEnvironment.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    // A long client timeout: on a loaded machine a late client is waited for.
    pid_t jackPid = ServerSpawn(
        jackd, {"--no-realtime", "-t", "10000", "-n", server, "-d", "dummy", "-r", std::to_string(kRate), "-p", "256"},
        environment);
    ASSERT_GT(jackPid, 0);
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    jack_client_t* client = nullptr;
    WaitFor(
        [&] {
            client = jack_client_open("tessary-lv2-test", JackNoStartServer, nullptr);
            return client != nullptr;
        },
        10);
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

    JalvProcess host;
    ASSERT_TRUE(
        host.Start(jalv, {"-x", "-n", "tessary-jalv", "https://oblin.audio/plugins/tessary"}, jalvEnvironment));
    // jalv names its ports after the plugin's port symbols.
    const std::string events = "tessary-jalv:events", left = "tessary-jalv:out_left", right = "tessary-jalv:out_right";
    bool ready = WaitFor([&] { return PortExists(client, events) && PortExists(client, right); }, 20);
    auto connect = [&](const std::string& from, const std::string& to) {
        int status = jack_connect(client, from.c_str(), to.c_str());
        return status == 0 || status == EEXIST;
    };
    ready = ready && WaitFor(
                         [&] {
                             return connect(jack_port_name(recorder->midiOut), events) &&
                                    connect(left, jack_port_name(recorder->in[0])) &&
                                    connect(right, jack_port_name(recorder->in[1]));
                         },
                         10);
    double before = 0, after = 0;
    if (ready) {
        // Measured in recorded frames, not in time: a loaded machine may run
        // the graph late.
        auto recordFor = [&](size_t frames) {
            size_t until = recorder->frames.load() + frames;
            WaitFor([&] { return recorder->frames.load() >= until; }, 20);
            return recorder->frames.load();
        };
        size_t start = recordFor(kRate / 4);
        size_t noteAt = recordFor(kRate / 4);
        before = Rms(*recorder, start, noteAt);
        recorder->send.store(1);
        after = Rms(*recorder, noteAt, recordFor(kRate * 3 / 4));
        recorder->send.store(2);
        recordFor(kRate / 10);
    }
    int status = host.Finish(20);
    jack_deactivate(client);
    jack_client_close(client);
    delete recorder;
    ServerStop(&jackPid);
    unsetenv("JACK_DEFAULT_SERVER");

    ASSERT_TRUE(ready) << "jalv's ports did not appear or could not be connected";
    RecordProperty("rms_before_note", std::to_string(before));
    RecordProperty("rms_after_note", std::to_string(after));
    EXPECT_LT(before, 1e-4);
    EXPECT_GT(after, 0.01);
    EXPECT_EQ(status, 0) << "jalv quits when its input closes";
}

} // namespace
