// tessary playing live through a JACK server with the dummy driver (started
// here and stopped by its process id), the test's own JACK clients sending
// notes to its MIDI input "Tessary in" and recording its outputs on the
// server's frame clock:
//
//   - a note comes back from the outputs after silence, and Escape in the
//     window (on Xvfb) silences it; the start line names the client and
//     ports registered, a second tessary's renamed ones too; the MIDI input
//     publishes the outputs' latency;
//   - short notes written at frames spread over the cycle all sound, each
//     after the same delay, at 64, 256 and 1024 frames a cycle, whether the
//     sequencer and the recorder are one client or two;
//   - the server killed under a running tessary: "no audio" in the title
//     and the terminal, and the sound back once a server runs again.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../TemporaryFolder.h"
#include "../ProgramRun.h"
#include "ServerProcess.h"
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Under AddressSanitizer: what the client libraries keep for the life of
// the process is their own, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjack.so\nleak:libX11.so\nleak:libXtst.so\n"; }

namespace {

const std::string kProgram = std::string(TESSARY_BINARY_DIR) + "/bin/tessary";
const std::string kSuppressions = std::string(TESSARY_TEST_DIR) + "/sanitizer-suppressions.txt";
constexpr uint32_t kRate = 48000;
constexpr size_t kRecordFrames = kRate * 120;
constexpr double kDeadline = 30; // seconds for anything the test waits for

bool WaitFor(const std::function<bool()>& done, double seconds = kDeadline) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// In CI, where the packages are installed, a server that cannot be had is
// a failure, not a reason to skip.
#define SKIP_OR_FAIL(why)                  \
    do {                                   \
        if (getenv("CI")) FAIL() << (why); \
        GTEST_SKIP() << (why);             \
    } while (0)

// A JACK server with the dummy driver under a name of the test's own.
struct JackServer {
    std::string program = ServerFindProgram("jackd");
    std::string name = "tessary-test-" + std::to_string(getpid());
    pid_t pid = -1;

    // Synchronous, with a long client timeout: on a loaded machine a late
    // client is waited for, and its cycle then ends late but whole, rather
    // than it being thrown out of the graph or its output played a cycle
    // late.
    bool Start(uint32_t frames = 256) {
        pid = ServerSpawn(program,
                          {"--no-realtime", "--sync", "-t", "10000", "-n", name, "-d", "dummy", "-r",
                           std::to_string(kRate), "-p", std::to_string(frames)},
                          {"JACK_NO_AUDIO_RESERVATION=1"});
        return pid > 0;
    }
    void Kill() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    void Stop() { ServerStop(&pid); }
    ~JackServer() { Stop(); }
};

// What the process callbacks share with the test (preallocated). The
// sequencer plays notes one after another: each at its planned frame offset
// in the first cycle at or after its planned cycle, its note-off a fixed
// number of frames later; it keeps the frame each note-on was written at.
// The recorder keeps the outputs' mean by the server's frame time.
struct Notes {
    static constexpr int kMaximum = 64;
    int count = 0;
    uint32_t offsets[kMaximum] = {};
    uint32_t lengthFrames = 0;
    uint32_t spacingFrames = 0;
    uint8_t key = 60;
    std::atomic<bool> go{false};
    std::atomic<int> played{0}; // notes whose note-off is written
    int64_t onFrames[kMaximum] = {};
    // The callback's own.
    int next = 0;
    bool noteOn = false;
    int64_t offFrame = 0, notBefore = 0;
};

struct Client {
    jack_client_t* client = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* in[2] = {};
    Notes* notes = nullptr;
    std::vector<float>* recorded = nullptr;
    std::atomic<int64_t>* origin = nullptr;     // the frame time recorded[0] stands for
    std::atomic<int64_t>* recordedTo = nullptr; // frames recorded, from the origin
    std::atomic<int> held{0};                   // 1: note on, 2: note off, then back to 0
    std::atomic<uint32_t> cycleFrames{0};
    std::atomic<int64_t> frame{-1}; // the server's frame time of the last cycle's start
};

void Sequence(Client* self, jack_nframes_t count) {
    void* midi = jack_port_get_buffer(self->midiOut, count);
    jack_midi_clear_buffer(midi);
    int held = self->held.exchange(0);
    if (held) {
        jack_midi_data_t message[3] = {(jack_midi_data_t)(held == 1 ? 0x90 : 0x80), 57, 110};
        jack_midi_event_write(midi, 0, message, 3);
    }
    Notes* notes = self->notes;
    if (!notes || !notes->go.load()) return;
    int64_t cycle = self->frame.load();
    if (notes->noteOn && notes->offFrame < cycle + count) {
        jack_midi_data_t off[3] = {0x80, notes->key, 0};
        jack_midi_event_write(midi, (jack_nframes_t)std::max<int64_t>(notes->offFrame - cycle, 0), off, 3);
        notes->noteOn = false;
        notes->notBefore = cycle + notes->spacingFrames;
        notes->played.store(notes->next);
    }
    if (!notes->noteOn && notes->next < notes->count && cycle >= notes->notBefore) {
        uint32_t offset = notes->offsets[notes->next] % count;
        jack_midi_data_t on[3] = {0x90, notes->key, 110};
        jack_midi_event_write(midi, offset, on, 3);
        notes->onFrames[notes->next] = cycle + offset;
        notes->offFrame = cycle + offset + notes->lengthFrames;
        notes->noteOn = true;
        notes->next++;
        // A note-off in this same cycle follows its note-on.
        if (notes->offFrame < cycle + count) {
            jack_midi_data_t off[3] = {0x80, notes->key, 0};
            jack_midi_event_write(midi, (jack_nframes_t)(notes->offFrame - cycle), off, 3);
            notes->noteOn = false;
            notes->notBefore = cycle + notes->spacingFrames;
            notes->played.store(notes->next);
        }
    }
}

void Record(Client* self, jack_nframes_t count) {
    const float* left = (const float*)jack_port_get_buffer(self->in[0], count);
    const float* right = (const float*)jack_port_get_buffer(self->in[1], count);
    int64_t start = self->frame.load() - self->origin->load();
    std::vector<float>& recorded = *self->recorded;
    for (jack_nframes_t i = 0; i < count; i++) {
        int64_t at = start + i;
        if (at >= 0 && at < (int64_t)recorded.size()) recorded[(size_t)at] = 0.5f * (left[i] + right[i]);
    }
    if (start + count > self->recordedTo->load()) self->recordedTo->store(start + count);
}

int Process(jack_nframes_t count, void* user) {
    Client* self = (Client*)user;
    self->cycleFrames.store(count);
    self->frame.store((int64_t)jack_last_frame_time(self->client));
    if (self->midiOut) Sequence(self, count);
    if (self->in[0]) Record(self, count);
    return 0;
}

// The first port of the given type and direction whose name contains part.
std::string FindPort(jack_client_t* client, const std::string& part, const char* type, unsigned long flags,
                     int index = 0) {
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

// The test's side of the server: a sequencer and a recorder, as one JACK
// client or two, and tessary's ports connected to them.
struct Studio {
    Client sequencer, recorder;
    bool separate = false;
    std::vector<float> recorded = std::vector<float>(kRecordFrames);
    std::atomic<int64_t> origin{0}, recordedTo{0};
    Notes notes;

    ~Studio() { Close(); }
    void Close() {
        for (Client* client : {&sequencer, &recorder})
            if (client->client) {
                jack_deactivate(client->client);
                jack_client_close(client->client);
                client->client = nullptr;
            }
    }
    // Opens the clients once the server answers.
    bool Open(bool twoClients) {
        separate = twoClients;
        for (Client* client : {&sequencer, &recorder}) {
            client->client = nullptr;
            client->midiOut = client->in[0] = client->in[1] = nullptr;
            client->notes = nullptr;
            client->recorded = nullptr;
            client->frame.store(-1);
        }
        for (Client* client : {&sequencer, &recorder}) {
            if (client == &recorder && !separate) break;
            const char* name = client == &sequencer ? "tessary-test" : "tessary-test-recorder";
            if (!WaitFor([&] {
                    client->client = jack_client_open(name, JackNoStartServer, nullptr);
                    return client->client != nullptr;
                }))
                return false;
        }
        Client* rec = separate ? &recorder : &sequencer;
        sequencer.midiOut = jack_port_register(sequencer.client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        sequencer.notes = &notes;
        rec->in[0] = jack_port_register(rec->client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        rec->in[1] = jack_port_register(rec->client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        rec->recorded = &recorded;
        rec->origin = &origin;
        rec->recordedTo = &recordedTo;
        for (Client* client : {&sequencer, &recorder})
            if (client->client) {
                jack_set_process_callback(client->client, Process, client);
                if (jack_activate(client->client) != 0) return false;
            }
        return true;
    }
    Client* Recorder() { return separate ? &recorder : &sequencer; }
    // Connects tessary's ports (of client, "Tessary" unless renamed) to
    // ours. Ports show before their client is active, and JACK connects
    // only active clients' ports: retried until each connection holds.
    bool Connect(const std::string& client = "Tessary") {
        jack_client_t* self = sequencer.client;
        std::string midiIn, left, right;
        auto connect = [&](const std::string& from, const std::string& to) {
            int status = jack_connect(self, from.c_str(), to.c_str());
            return status == 0 || status == EEXIST;
        };
        return WaitFor([&] {
            midiIn = FindPort(self, client + ":Tessary in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
            left = FindPort(self, client + ":outport 0", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
            right = FindPort(self, client + ":outport 1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
            return !midiIn.empty() && !left.empty() && !right.empty() &&
                   connect(jack_port_name(sequencer.midiOut), midiIn) &&
                   connect(left, jack_port_name(Recorder()->in[0])) &&
                   connect(right, jack_port_name(Recorder()->in[1]));
        });
    }
    // Records from now on; the frame the recording starts at.
    int64_t RecordFromNow() {
        WaitFor([&] { return Recorder()->frame.load() >= 0; });
        recordedTo.store(INT64_MAX);
        origin.store(INT64_MAX / 2);
        std::fill(recorded.begin(), recorded.end(), 0.0f);
        int64_t now = Recorder()->frame.load() + 2 * (int64_t)Recorder()->cycleFrames.load();
        origin.store(now);
        recordedTo.store(0);
        return now;
    }
    // Waits until frames more have been recorded (measured in frames, not
    // in time: a loaded machine may run the graph late).
    bool RecordFor(int64_t frames) {
        int64_t until = recordedTo.load() + frames;
        return WaitFor([&] { return recordedTo.load() >= until; });
    }
    double Rms(int64_t from, int64_t to) const {
        double sum = 0;
        for (int64_t i = std::max<int64_t>(from, 0); i < to; i++)
            sum += (double)recorded[(size_t)i] * recorded[(size_t)i];
        return to > from ? std::sqrt(sum / (double)(to - from)) : 0;
    }
};

// The environment tessary and the test's clients share.
std::vector<std::string> Environment(const JackServer& jack, const TemporaryFolder& home, const std::string& display) {
    std::vector<std::string> environment = {"JACK_NO_AUDIO_RESERVATION=1",
                                            "JACK_DEFAULT_SERVER=" + jack.name,
                                            "HOME=" + home.string(),
                                            "XDG_CONFIG_HOME=" + home.string() + "/.config",
                                            "NO_AT_BRIDGE=1",
                                            "LSAN_OPTIONS=suppressions=" + kSuppressions};
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    return environment;
}

// What a running program has printed on standard error so far.
struct ErrorReader {
    ProgramProcess* run;
    std::string text;
    const std::string& Read() {
        pollfd fd = {run->err, POLLIN, 0};
        char chunk[4096];
        while (run->err >= 0 && poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
            ssize_t got = read(run->err, chunk, sizeof chunk);
            if (got <= 0) break;
            text.append(chunk, (size_t)got);
        }
        return text;
    }
    size_t Count(const std::string& part) {
        Read();
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
        return count;
    }
};

// The UTF-8 title of the window whose title starts with "Tessary".
std::string TessaryTitle(Display* display) {
    Atom name = XInternAtom(display, "_NET_WM_NAME", False), utf8 = XInternAtom(display, "UTF8_STRING", False);
    ::Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned int count = 0;
    std::string found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count && found.empty(); i++) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], name, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            std::string title((const char*)data, items);
            if (title.rfind("Tessary", 0) == 0) found = title;
            XFree(data);
        }
    }
    if (children) XFree(children);
    return found;
}

void SetUpClientLibrary(const JackServer& jack) {
    // The client's polling for the starting server is not news.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    setenv("JACK_DEFAULT_SERVER", jack.name.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
}

TEST(StandaloneLiveTest, ANoteComesBackEscapeSilencesItAndTheStartLinesNameThePorts) {
    JackServer jack;
    if (jack.program.empty()) GTEST_SKIP() << "jackd is not installed";
    XvfbServer xvfb;
    if (!xvfb.Start()) SKIP_OR_FAIL("Xvfb is not installed or did not start");
    Display* display = XOpenDisplay(xvfb.display.c_str());
    ASSERT_NE(display, nullptr);
    TemporaryFolder home("tessary-live");
    std::vector<std::string> environment = Environment(jack, home, xvfb.display);
    SetUpClientLibrary(jack);
    ASSERT_TRUE(jack.Start());
    Studio* studio = new Studio;
    ASSERT_TRUE(studio->Open(false)) << "the JACK server did not start";

    ProgramProcess run = ProgramStart(kProgram, {"--audio-api", "jack"}, environment);
    ErrorReader errors{&run, {}};
    bool ready = studio->Connect();
    double before = 0, after = 0, afterEscape = 0;
    jack_latency_range_t inputLatency = {}, playbackLatency = {};
    ::Window window = 0;
    if (ready) {
        studio->RecordFromNow();
        studio->RecordFor(kRate / 4);
        int64_t noteAt = studio->recordedTo.load();
        before = studio->Rms(noteAt - kRate / 4, noteAt);
        studio->sequencer.held.store(1);
        studio->RecordFor(kRate / 2);
        after = studio->Rms(noteAt + kRate / 4, studio->recordedTo.load());
        // Escape in the window, with the note still held.
        ready = WaitFor([&] { return !TessaryTitle(display).empty(); });
        ::Window root = DefaultRootWindow(display), parent, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, root, &root, &parent, &children, &count);
        for (unsigned int i = 0; i < count; i++) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                !attributes.override_redirect && attributes.width > 400)
                window = children[i];
        }
        if (children) XFree(children);
        if (window) {
            XWindowAttributes attributes;
            XGetWindowAttributes(display, window, &attributes);
            // Without a window manager the keyboard follows the pointer.
            XTestFakeMotionEvent(display, -1, attributes.x + 5, attributes.y + 5, 0);
            XSync(display, False);
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), True, 0);
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), False, 0);
            XSync(display, False);
            // All sound off fades out within a tenth of a second.
            WaitFor([&] {
                int64_t now = studio->recordedTo.load();
                afterEscape = studio->Rms(now - kRate / 10, now);
                return afterEscape == 0;
            });
        }
        studio->sequencer.held.store(2);
        jack_port_t* midiIn = jack_port_by_name(studio->sequencer.client, "Tessary:Tessary in");
        jack_port_t* playback = jack_port_by_name(studio->sequencer.client, "system:playback_1");
        if (midiIn) jack_port_get_latency_range(midiIn, JackPlaybackLatency, &inputLatency);
        if (playback) jack_port_get_latency_range(playback, JackPlaybackLatency, &playbackLatency);
    }
    // A second tessary beside the first: JACK renames its client.
    ProgramResult second =
        ProgramRun(kProgram, {"--audio-api", "jack", "--no-window", "--exit-after-ms", "1500"}, environment, 60);
    // The program ends by a signal, through its teardown.
    if (run.pid > 0) kill(run.pid, SIGTERM);
    std::string soFar = errors.Read();
    ProgramResult result = ProgramFinish(&run, 60);
    result.err = soFar + result.err;
    delete studio;
    XCloseDisplay(display);
    jack.Stop();
    unsetenv("JACK_DEFAULT_SERVER");

    ASSERT_TRUE(ready) << result.err;
    RecordProperty("rms_before_note", std::to_string(before));
    RecordProperty("rms_after_note", std::to_string(after));
    EXPECT_LT(before, 1e-4) << result.err;
    EXPECT_GT(after, 0.01) << result.err;
    EXPECT_NE(window, 0u) << "no tessary window on the screen";
    EXPECT_EQ(afterEscape, 0) << "Escape did not silence the held note";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("playing through jack (client \"Tessary\", 48000 Hz, 256 frames): outputs "
                              "\"Tessary:outport 0\" and \"Tessary:outport 1\" to system:playback_1 and "
                              "system:playback_2; MIDI input \"Tessary:Tessary in\""),
              std::string::npos)
        << result.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("playing through jack (client \"Tessary-01\", 48000 Hz, 256 frames): outputs "
                              "\"Tessary-01:outport 0\" and \"Tessary-01:outport 1\""),
              std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("MIDI input \"Tessary-01:Tessary in\""), std::string::npos) << second.err;
    // The MIDI input is as late as the outputs it plays through.
    EXPECT_GT(playbackLatency.max, 0u);
    EXPECT_EQ(inputLatency.max, playbackLatency.max);
}

// Twenty 4 ms notes, one at each of twenty frame offsets spread over the
// cycle: every one sounds, and every one after the same delay (within 64
// frames: the onset's detection, not the cycle). The buffer changes while
// tessary runs, so 1024 frames also render in the instrument's 256-frame
// parts. The patch is a plain factory sine without effects (the init
// patch's echo would sound over the next notes) and a short release, so
// that every note starts in silence.
void PlayNotesAtEveryBufferSize(bool twoClients) {
    JackServer jack;
    if (jack.program.empty()) GTEST_SKIP() << "jackd is not installed";
    TemporaryFolder home("tessary-live-notes");
    std::vector<std::string> environment = Environment(jack, home, "");
    std::string patch = home.string() + "/sine.synthpatch";
    ProgramResult exported = ProgramRun(TESSARY_TOOL, {"factory", "export", "BA Sub Sine", patch}, environment);
    ASSERT_EQ(exported.status, 0) << exported.err;
    SetUpClientLibrary(jack);
    ASSERT_TRUE(jack.Start());
    Studio* studio = new Studio;
    ASSERT_TRUE(studio->Open(twoClients)) << "the JACK server did not start";
    ProgramProcess run = ProgramStart(kProgram, {"--audio-api", "jack", "--no-window", "--patch", patch}, environment);
    ErrorReader errors{&run, {}};
    bool ready = studio->Connect();
    constexpr int kNotes = 20;
    struct Played {
        uint32_t buffer;
        std::vector<int64_t> delays; // -1: no sound
        std::string why;
    };
    std::vector<Played> plays;
    for (uint32_t buffer : {64u, 256u, 1024u}) {
        if (!ready) break;
        Played played{buffer, {}, {}};
        jack_set_buffer_size(studio->sequencer.client, buffer);
        if (!WaitFor([&] {
                return studio->sequencer.cycleFrames.load() == buffer &&
                       studio->Recorder()->cycleFrames.load() == buffer;
            })) {
            played.why = "the server did not take the buffer size";
            plays.push_back(played);
            continue;
        }
        Notes& notes = studio->notes;
        notes.go.store(false);
        notes.count = kNotes;
        for (int i = 0; i < kNotes; i++) notes.offsets[i] = (uint32_t)((i * buffer) / kNotes + i % 3);
        notes.lengthFrames = kRate * 4 / 1000;
        // Room for the note's 60 ms release to end before the next.
        notes.spacingFrames = kRate / 8;
        notes.next = 0;
        notes.noteOn = false;
        notes.played.store(0);
        int64_t origin = studio->RecordFromNow();
        notes.notBefore = origin + buffer * 4;
        notes.go.store(true);
        bool done = WaitFor([&] { return notes.played.load() == kNotes; });
        studio->RecordFor(kRate / 4);
        notes.go.store(false);
        if (!done) played.why = "the sequencer did not play every note";
        for (int i = 0; i < kNotes; i++) {
            int64_t on = notes.onFrames[i] - origin;
            int64_t onset = -1;
            for (int64_t at = on; at < on + notes.spacingFrames && at < (int64_t)kRecordFrames; at++)
                if (std::fabs(studio->recorded[(size_t)at]) > 1e-4f) {
                    onset = at;
                    break;
                }
            // The note before has ended: silence just before this one.
            if (studio->Rms(on - 64, on) > 1e-5) played.why += " note " + std::to_string(i) + " follows sound;";
            played.delays.push_back(onset < 0 ? -1 : onset - on);
        }
        plays.push_back(played);
    }
    if (run.pid > 0) kill(run.pid, SIGTERM);
    std::string soFar = errors.Read();
    ProgramResult result = ProgramFinish(&run, 60);
    result.err = soFar + result.err;
    delete studio;
    jack.Stop();
    unsetenv("JACK_DEFAULT_SERVER");

    ASSERT_TRUE(ready) << result.err;
    ASSERT_EQ(plays.size(), 3u);
    for (const Played& played : plays) {
        SCOPED_TRACE("buffer " + std::to_string(played.buffer));
        EXPECT_TRUE(played.why.empty()) << played.why;
        ASSERT_EQ(played.delays.size(), (size_t)kNotes);
        std::string delays;
        for (int64_t delay : played.delays) delays += std::to_string(delay) + " ";
        testing::Test::RecordProperty("delays_" + std::to_string(played.buffer), delays);
        EXPECT_EQ(std::count(played.delays.begin(), played.delays.end(), -1), 0) << "silent notes: " << delays;
        int64_t earliest = *std::min_element(played.delays.begin(), played.delays.end());
        int64_t latest = *std::max_element(played.delays.begin(), played.delays.end());
        EXPECT_LE(latest - earliest, 64) << "delays: " << delays;
    }
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST(StandaloneLiveTest, ShortNotesAtFramesSpreadOverTheCycleAllSoundAfterOneDelay) {
    PlayNotesAtEveryBufferSize(false);
}

TEST(StandaloneLiveTest, TheSameWithTheSequencerAndTheRecorderAsTwoClients) { PlayNotesAtEveryBufferSize(true); }

// The server killed under a running tessary, then started again.
TEST(StandaloneLiveTest, AKilledServerMeansNoAudioUntilItRunsAgain) {
    JackServer jack;
    if (jack.program.empty()) GTEST_SKIP() << "jackd is not installed";
    XvfbServer xvfb;
    if (!xvfb.Start()) SKIP_OR_FAIL("Xvfb is not installed or did not start");
    Display* display = XOpenDisplay(xvfb.display.c_str());
    ASSERT_NE(display, nullptr);
    TemporaryFolder home("tessary-live-lost");
    std::vector<std::string> environment = Environment(jack, home, xvfb.display);
    SetUpClientLibrary(jack);
    ASSERT_TRUE(jack.Start());
    Studio* studio = new Studio;
    ASSERT_TRUE(studio->Open(false)) << "the JACK server did not start";
    ProgramProcess run = ProgramStart(kProgram, {"--audio-api", "jack"}, environment);
    ErrorReader errors{&run, {}};

    // A held note sounds, through the first server and through the second.
    auto sounds = [&] {
        if (!studio->Connect()) return false;
        studio->RecordFromNow();
        studio->sequencer.held.store(1);
        studio->RecordFor(kRate / 2);
        double level = studio->Rms(kRate / 4, studio->recordedTo.load());
        studio->sequencer.held.store(2);
        return level > 0.01;
    };
    bool first = sounds();
    // Playing, the title may count xruns but says nothing of "no audio".
    auto playingTitle = [&] {
        std::string title = TessaryTitle(display);
        return title.rfind("Tessary", 0) == 0 && title.find("no audio") == std::string::npos;
    };
    bool titled = first && WaitFor(playingTitle);
    std::string lostTitle;
    bool saidLost = false, restarted = false, saidBack = false, titleBack = false, soundsAgain = false;
    if (titled) {
        studio->Close();
        jack.Kill();
        saidLost = WaitFor([&] { return errors.Count("no audio: ") >= 1; }) &&
                   WaitFor([&] { return (lostTitle = TessaryTitle(display)).find("no audio") != std::string::npos; });
        restarted = saidLost && jack.Start() && studio->Open(false);
        saidBack = restarted && WaitFor([&] { return errors.Count("playing through jack") >= 2; });
        titleBack = saidBack && WaitFor(playingTitle);
        soundsAgain = saidBack && sounds();
    }
    if (run.pid > 0) kill(run.pid, SIGTERM);
    std::string soFar = errors.Read();
    ProgramResult result = ProgramFinish(&run, 60);
    result.err = soFar + result.err;
    delete studio;
    XCloseDisplay(display);
    jack.Stop();
    unsetenv("JACK_DEFAULT_SERVER");

    ASSERT_TRUE(first) << "no sound before the server was killed\n" << result.err;
    ASSERT_TRUE(titled) << "no title without \"no audio\"\n" << result.err;
    EXPECT_TRUE(saidLost) << "no \"no audio\" in the terminal and the title\n" << result.err;
    EXPECT_NE(lostTitle.find("Tessary \u2014 no audio: "), std::string::npos) << lostTitle;
    ASSERT_TRUE(restarted) << "the second server did not start";
    EXPECT_TRUE(saidBack) << "tessary did not say it plays again\n" << result.err;
    EXPECT_TRUE(titleBack) << "the title did not lose \"no audio\"";
    EXPECT_TRUE(soundsAgain) << "no sound through the second server\n" << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
}

} // namespace
