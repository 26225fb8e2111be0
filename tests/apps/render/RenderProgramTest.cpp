// tessary-render as a user runs it: the demo and a big chord come out as
// sound, identical runs give identical files, the output file is whole or
// not there (interrupted, killed, concurrent or failed renders), the
// automatic tail ends when the sound has died away, and the summary and
// warnings say what the user needs to know.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/apps/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

// Both paths are fixed when the tests are built, so the binary of this build runs on the demo of
// this source tree, whatever the working directory is.
const std::string kProgram = std::string(TESSARY_BINARY_DIR) + "/bin/tessary-render";
const std::string kDemo = std::string(TESSARY_SOURCE_DIR) + "/resources/demo/demo.mid";

// A file that cannot be opened reads as an empty vector, not as an error. WavSamples then reports
// it as 0 bytes.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// There is no bounds check: the caller makes sure that four bytes follow `at`. The top byte is
// cast before its shift so that a value of 0x80 or more does not move into the sign bit of an int.
// For example 44 AC 00 00 (hex) gives 0xAC44 = 44100.
uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24;
}

// The samples of a float stereo WAV file that the program wrote; the header's
// lengths must match the file (a whole file, not a cut or mixed one).
std::vector<float> WavSamples(const std::vector<uint8_t>& wav) {
    std::vector<float> samples;
    // The offsets below hold for one layout: 12 bytes of RIFF header, a format chunk of 8 + 18
    // bytes, a fact chunk of 8 + 4 (its count at 46) and the 8-byte data header at 50, so samples
    // begin at 58. The size is tested first, because the later reads would run past the end of a
    // shorter file.
    if (wav.size() < 58 || std::memcmp(wav.data(), "RIFF", 4) || std::memcmp(wav.data() + 50, "data", 4)) {
        ADD_FAILURE() << "not a WAV file the program writes (" << wav.size() << " bytes)";
        return samples;
    }
    EXPECT_EQ(wav[20] | wav[21] << 8, 3) << "IEEE float";
    EXPECT_EQ(wav[22] | wav[23] << 8, 2) << "stereo";
    EXPECT_EQ(Little32(wav, 4), wav.size() - 8) << "RIFF size";
    EXPECT_EQ(Little32(wav, 54), wav.size() - 58) << "data size";
    // A frame is two 4-byte floats, so 8 bytes. The ull makes the product 64-bit, so a huge wrong
    // count cannot wrap round to a matching size.
    EXPECT_EQ(Little32(wav, 46) * 8ull, wav.size() - 58) << "fact frame count";
    samples.resize((wav.size() - 58) / 4);
    // Copied as raw bytes, left and right interleaved: this takes the host's float to have the
    // file's little-endian layout.
    std::memcpy(samples.data(), wav.data() + 58, samples.size() * 4);
    return samples;
}

// The ASSERTs need a void function, and they leave this function only: the calling test goes on
// after a failure here.
void ExpectSound(const std::vector<float>& samples) {
    ASSERT_FALSE(samples.empty());
    double energy = 0, peak = 0;
    for (float x : samples) {
        // Checked before the sums, since std::max(peak, NaN) keeps the old peak and would hide a
        // NaN from the clipping check.
        ASSERT_TRUE(std::isfinite(x));
        energy += (double)x * x;
        peak = std::max(peak, (double)std::fabs(x));
    }
    // The root mean square over both channels together; 0.01 is -40 dBFS.
    EXPECT_GT(std::sqrt(energy / samples.size()), 0.01) << "non-silent";
    EXPECT_LE(peak, 1.0) << "no clipping";
}

// A format 0 file: `notes` keys at velocity 100, on at tick 0 and off after
// `quarters` quarter notes at 120 beats per minute (480 ticks a quarter).
std::vector<uint8_t> ChordMidi(std::vector<uint8_t> keys, uint32_t quarters, uint8_t velocity = 100) {
    // The events are built before the file header, which has to state their length in bytes.
    std::vector<uint8_t> track;
    for (uint8_t key : keys) track.insert(track.end(), {0x00, 0x90, key, velocity});
    uint32_t ticks = quarters * 480;
    std::vector<uint8_t> delta;
    // A MIDI delta time holds 7 bits a byte, highest first, with the top bit set on all bytes but
    // the last. The loop works from the low end and inserts at the front: 960 ticks give 0x40,
    // then 7 | 0x80, so 87 40. The exit test comes after the insert, so a time of 0 still gets its
    // one byte.
    for (uint32_t rest = ticks;; rest >>= 7) {
        delta.insert(delta.begin(), (uint8_t)((rest & 0x7F) | (delta.empty() ? 0 : 0x80)));
        if (rest < 0x80) break;
    }
    for (size_t i = 0; i < keys.size(); i++) {
        // The first note-off carries the whole wait. The others follow at delta 0, so all keys end
        // on the same tick.
        if (i == 0)
            track.insert(track.end(), delta.begin(), delta.end());
        else
            track.push_back(0x00);
        track.insert(track.end(), {0x80, keys[i], 0});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Format 0, one track, 0x01E0 = 480 ticks a quarter. No tempo event is written, so MIDI's
    // default of 120 beats per minute applies. The track length fills the low two bytes alone,
    // which limits the track to 65535 bytes; the 32-key chord already needs both, at 261 bytes.
    std::vector<uint8_t> file = {'M',
                                 'T',
                                 'h',
                                 'd',
                                 0,
                                 0,
                                 0,
                                 6,
                                 0,
                                 0,
                                 0,
                                 1,
                                 0x01,
                                 0xE0,
                                 'M',
                                 'T',
                                 'r',
                                 'k',
                                 0,
                                 0,
                                 (uint8_t)(track.size() >> 8),
                                 (uint8_t)track.size()};
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Gives each test an empty folder of its own to render into, so that a test can compare the
// complete list of names there with what it expects.
class RenderProgram : public testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test processes that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("tessary-render-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    // Links are removed as links and not followed, so the one to a device leaves the device alone.
    void TearDown() override { fs::remove_all(folder); }
    ProgramResult Render(std::vector<std::string> arguments) { return ProgramRun(kProgram, arguments); }
    std::string Path(const char* name) { return (folder / name).string(); }
    // Every name in the folder: no temporary file may be left behind.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted to compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path folder;
};

TEST_F(RenderProgram, DemoRendersAsSoundAndIdenticallyTwice) {
    ProgramResult a = Render({"--midi", kDemo, "--out", Path("demo-1.wav")});
    ASSERT_EQ(a.status, 0) << a.err;
    // This render covers another block size and -q. Its file is overwritten by the third render,
    // so the byte comparison below is between the first and the third, which differ in the output
    // path alone.
    ProgramResult b = Render({"--midi", kDemo, "--out", Path("demo-2.wav"), "--block", "256", "-q"});
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, "") << "-q: no summary";
    std::vector<uint8_t> wavA = ReadBytes(Path("demo-1.wav"));
    std::vector<float> samples = WavSamples(wavA);
    ExpectSound(samples);
    // The same arguments again: the same bytes.
    ProgramResult c = Render({"--midi", kDemo, "--out", Path("demo-2.wav")});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(wavA == ReadBytes(Path("demo-2.wav")));
    // 4 bars at 100 bpm, then the tail until the sound has died away (the
    // tail test checks that end over every factory patch).
    double music = 9.6 - 0.6 * 20 / 480.0;
    // The factor 2 counts both channels. The music lasts 16 beats of 0.6 s less 20 ticks, 9.575 s,
    // so more than 919200 samples are due, and fewer than 1399200 with at most 5 s of tail.
    EXPECT_GT(samples.size(), 2 * music * 48000);
    EXPECT_LT(samples.size(), 2 * (music + 5) * 48000);
    // The summary names the file, its length and its level.
    EXPECT_NE(a.out.find("demo-1.wav: "), std::string::npos) << a.out;
    // The minus sign is part of the check: the peak must lie below full scale.
    EXPECT_NE(a.out.find(" Hz stereo 32-bit float, peak -"), std::string::npos) << a.out;
    EXPECT_NE(a.out.find(" dBFS, 0 samples over 0 dBFS\n"), std::string::npos) << a.out;
}

TEST_F(RenderProgram, ThirtyTwoNoteChordAtAnotherRate) {
    // 32 voices at full velocity sum above full scale at the default master
    // volume: softly.
    std::vector<uint8_t> keys;
    // Whole tones from key 36 to key 98, inside MIDI's range of 0 to 127.
    for (int i = 0; i < 32; i++) keys.push_back((uint8_t)(36 + i * 2));
    WriteBytes(Path("chord.mid"), ChordMidi(keys, 2, 45));
    // The 88200 frames are no multiple of the 1000-frame block, so the exact length checked below
    // also shows that the last, partial block is cut to size.
    ProgramResult result = Render(
        {"--midi", Path("chord.mid"), "--out", Path("chord.wav"), "--rate", "44100", "--block", "1000", "--tail", "1"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<uint8_t> bytes = ReadBytes(Path("chord.wav"));
    // Little32 reads at offset 24 before WavSamples has checked the size, so the size is asserted
    // here.
    ASSERT_GE(bytes.size(), 58u);
    EXPECT_EQ(Little32(bytes, 24), 44100u);
    std::vector<float> samples = WavSamples(bytes);
    ExpectSound(samples);
    EXPECT_EQ(samples.size(), 2u * (44100 + 44100)); // two beats at 120 bpm and the one-second tail
}

TEST_F(RenderProgram, BadInputGivesAMessageAndStatusOne) {
    std::vector<uint8_t> bytes = ReadBytes(kDemo);
    ASSERT_GT(bytes.size(), 60u);
    // Sixty bytes keep the 14-byte file header whole but end inside a chunk whose stated length
    // runs on. The assertion above makes begin() + 60 a valid position.
    WriteBytes(Path("truncated.mid"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60));
    WriteBytes(Path("broken.synthpatch"), {'n', 'o'});
    // Nothing ever writes to this pipe, so a plain blocking open for reading would wait without
    // end. The program has to see what kind of file it is and refuse it.
    mkfifo(Path("fifo").c_str(), 0600);
    struct Row {
        std::vector<std::string> arguments;
        const char* message;
    } rows[] = {
        {{"--midi", Path("truncated.mid")}, "truncated.mid: chunk longer than the file"},
        {{"--midi", Path("missing.mid")}, "missing.mid: No such file or directory"},
        {{"--midi", folder.string()}, ": Is a directory"},
        {{"--midi", Path("fifo")}, "fifo: not a regular file"},
        {{"--midi", kDemo, "--patch", Path("absent.synthpatch")}, "absent.synthpatch: No such file or directory"},
        {{"--midi", kDemo, "--patch", Path("broken.synthpatch")}, "broken.synthpatch: not a patch"},
        {{"--midi", kDemo, "--factory", "BA Nothing"}, "no factory patch is called \"BA Nothing\""},
    };
    for (Row& row : rows) {
        // All rows share one output path, so a single check after the loop shows that none of them
        // created it.
        row.arguments.insert(row.arguments.end(), {"--out", Path("never.wav")});
        ProgramResult result = ProgramRun(kProgram, row.arguments, {}, 20);
        EXPECT_EQ(result.status, 1) << row.arguments[1] << ": " << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(Path("never.wav"))) << "no file is written for bad input";
}

TEST_F(RenderProgram, TheOutputIsWholeOrTheOldFileStays) {
    // Five minutes of one held note: a render that runs long enough to stop.
    std::vector<uint8_t> longMidi = ChordMidi({60}, 600);
    WriteBytes(Path("long.mid"), longMidi);
    const std::string old = "the previous file";
    // SIGINT and SIGTERM can be caught, so the program can tidy up, report and then still end by
    // that signal. SIGKILL cannot, so for it just the old file's contents are checked.
    for (int number : {SIGINT, SIGTERM, SIGKILL}) {
        // The unnamed stream closes at the end of the statement, so the old text is on disk before
        // the program starts.
        std::ofstream(Path("out.wav")) << old;
        ProgramProcess process = ProgramStart(kProgram, {"--midi", Path("long.mid"), "--out", Path("out.wav")});
        // Time for the render to get under way. The signal has to arrive while it still runs,
        // which is why the piece lasts 300 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(process.pid, number);
        ProgramResult result = ProgramFinish(&process);
        EXPECT_EQ(result.signal, number) << "the program ends by the signal: " << result.err;
        std::vector<uint8_t> after = ReadBytes(Path("out.wav"));
        EXPECT_EQ(std::string(after.begin(), after.end()), old) << "signal " << number;
        if (number != SIGKILL) {
            EXPECT_NE(result.err.find("was left as it was"), std::string::npos) << result.err;
            EXPECT_EQ(Names(), (std::vector<std::string>{"long.mid", "out.wav"})) << "no temporary file is left";
        }
    }
    // Only a file system without unnamed files keeps a killed render's hidden
    // temporary file.
    for (const std::string& name : Names())
        if (name[0] == '.') fs::remove(folder / name);

    // A write that fails halfway (at the file size limit here, as on a full
    // disk) says why and leaves the old file.
    ProgramResult limited = ProgramRun("/bin/sh", {"-c", "ulimit -f 200; trap '' XFSZ; exec \"$0\" \"$@\"", kProgram,
                                                   "--midi", Path("long.mid"), "--out", Path("out.wav")});
    // An ignored signal stays ignored across exec, so passing the limit makes the write return an
    // error instead of ending the program by XFSZ. That is why an ordinary exit status is
    // expected. The full render, 300 s of 8-byte frames, is far larger than the limit.
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.err.find("cannot write " + Path("out.wav") + ": File too large"), std::string::npos)
        << limited.err;
    std::vector<uint8_t> kept = ReadBytes(Path("out.wav"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
    EXPECT_EQ(Names(), (std::vector<std::string>{"long.mid", "out.wav"})) << "no temporary file is left";

    // Two renders to one path at once: one whole file, of one of them.
    std::vector<uint8_t> midi = ChordMidi({48, 55, 60, 64}, 8);
    WriteBytes(Path("song.mid"), midi);
    // Reference files for the race below. They can stand for its outcome because equal arguments
    // give equal bytes, and the two patches tell the winner.
    ASSERT_EQ(Render({"--midi", Path("song.mid"), "--out", Path("reese.wav"), "--factory", "BA Reese"}).status, 0);
    ASSERT_EQ(Render({"--midi", Path("song.mid"), "--out", Path("glass.wav"), "--factory", "PD Glass Pad"}).status, 0);
    ProgramProcess first =
        ProgramStart(kProgram, {"--midi", Path("song.mid"), "--out", Path("both.wav"), "--factory", "BA Reese"});
    ProgramProcess second =
        ProgramStart(kProgram, {"--midi", Path("song.mid"), "--out", Path("both.wav"), "--factory", "PD Glass Pad"});
    // Both programs were started before either is waited for, so their renders can overlap. Both
    // must succeed, also the one whose file is replaced.
    EXPECT_EQ(ProgramFinish(&first).status, 0);
    EXPECT_EQ(ProgramFinish(&second).status, 0);
    std::vector<uint8_t> both = ReadBytes(Path("both.wav"));
    // Called for its header checks; the samples themselves are not needed.
    WavSamples(both);
    EXPECT_TRUE(both == ReadBytes(Path("reese.wav")) || both == ReadBytes(Path("glass.wav")));

    // A link is written through and stays a link; a link to a device is refused
    // and left alone; the input is never the output, not even through a link.
    fs::create_symlink("reese.wav", folder / "link.wav");
    // Writes the glass render over reese.wav, so this has to come after the race comparison, which
    // needs the original reese.wav.
    ASSERT_EQ(Render({"--midi", Path("song.mid"), "--out", Path("link.wav"), "--factory", "PD Glass Pad"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(folder / "link.wav"));
    EXPECT_TRUE(ReadBytes(Path("reese.wav")) == ReadBytes(Path("glass.wav")));
    // Writes to /dev/full fail with "no space left", so the message expected below shows that the
    // program refuses the device before writing. The text "full: " matches the link's target, not
    // full.wav.
    fs::create_symlink("/dev/full", folder / "full.wav");
    ProgramResult full = Render({"--midi", Path("song.mid"), "--out", Path("full.wav")});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("full: not a regular file"), std::string::npos) << full.err;
    EXPECT_TRUE(fs::is_symlink(folder / "full.wav"));
    fs::create_symlink("song.mid", folder / "song-link.wav");
    for (const char* out : {"song.mid", "song-link.wav"}) {
        ProgramResult onto = Render({"--midi", Path("song.mid"), "--out", Path(out)});
        // Status 2 marks a wrong command line, against 1 for a render that failed.
        EXPECT_EQ(onto.status, 2) << out;
        EXPECT_NE(onto.err.find("is the input file"), std::string::npos) << onto.err;
    }
    EXPECT_TRUE(ReadBytes(Path("song.mid")) == midi);
    ProgramResult noFolder = Render({"--midi", Path("song.mid"), "--out", Path("no-folder/x.wav")});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("cannot create"), std::string::npos) << noFolder.err;
    // In the byte order that Names() sorts by: '-' comes before '.', so song-link.wav precedes
    // song.mid.
    std::vector<std::string> expected = {"both.wav", "full.wav",  "glass.wav",     "link.wav", "long.mid",
                                         "out.wav",  "reese.wav", "song-link.wav", "song.mid"};
    EXPECT_EQ(Names(), expected) << "no temporary file is left";
}

TEST_F(RenderProgram, AProgressLineShowsOnATerminalOnly) {
    WriteBytes(Path("phrase.mid"), ChordMidi({60}, 8));
    for (bool quiet : {false, true}) {
        // The test holds the controlling end of a pseudo-terminal and the program gets the other.
        // The other end can be opened only after grantpt and unlockpt. O_NOCTTY keeps it from
        // becoming the test's own controlling terminal.
        int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(side, 0);
        std::vector<std::string> arguments = {"--midi", Path("phrase.mid"), "--out", Path("phrase.wav")};
        if (quiet) arguments.push_back("-q");
        ProgramProcess process = ProgramStart(kProgram, arguments, {}, side);
        // The test's own copy must be closed: while it is open the terminal still has a user, the
        // reader would not see the end, and join() would hang.
        close(side);
        // Read as it comes (a full terminal would stop the program); the read
        // ends once the program, the terminal's last user, has gone.
        std::string shown;
        std::thread reader([terminal, &shown] {
            char chunk[4096];
            for (ssize_t got; (got = read(terminal, chunk, sizeof chunk)) > 0;) shown.append(chunk, (size_t)got);
        });
        ProgramResult result = ProgramFinish(&process);
        // The reader fills `shown` and reads from `terminal`, so it has to finish before the one
        // is examined and the other closed.
        reader.join();
        close(terminal);
        EXPECT_EQ(result.status, 0);
        if (quiet) {
            EXPECT_EQ(shown, "");
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_NE(shown.find("\rtessary-render: rendering "), std::string::npos) << shown;
            // Eight quarters of 0.5 s: the total shown is the length of the music, without the
            // tail.
            EXPECT_NE(shown.find(" s of 4.0 s ("), std::string::npos) << shown;
            // Back to the start of the line, then the terminal's code for erasing to its end: four
            // bytes, the last the program writes.
            EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << "the line is cleared at the end";
            EXPECT_NE(result.out.find("phrase.wav: "), std::string::npos);
        }
    }
}

TEST_F(RenderProgram, WarningsSayWhatTheUserNeedsToKnow) {
    WriteBytes(Path("chord.mid"), ChordMidi({48, 55, 60, 64}, 2));
    // Controllers only.
    WriteBytes(Path("empty.mid"), {'M', 'T', 'h', 'd', 0, 0, 0, 6,    0,    0, 0,   1,    0x01, 0xE0, 'M',
                                   'T', 'r', 'k', 0,   0, 0, 8, 0x00, 0xB0, 7, 100, 0x00, 0xFF, 0x2F, 0x00});
    struct Row {
        std::vector<std::string> arguments;
        const char* warning; // on standard error, with status 0
    } rows[] = {
        {{"--midi", Path("empty.mid")}, "empty.mid holds no notes: the output is silence"},
        {{"--midi", Path("chord.mid"), "--param", "Master Volume=1", "--param", "Amp Gain=1"},
         "samples are over 0 dBFS (peak +"},
        {{"--midi", Path("chord.mid"), "--factory", "PD Dreamy Echo", "--tail", "0.5"},
         "the 0.5 s tail cut the sound off at -"},
        {{"--midi", Path("chord.mid"), "--param", "Filter Mode=99"},
         "\"Filter Mode=99\" lies outside its items (1-4): the filter is silent"},
        {{"--midi", Path("chord.mid"), "--param", "envelope 1 assignment 1 destination=4095"},
         "(0-276): no destination"},
        {{"--midi", Path("chord.mid"), "--param", "Math 1 Source=30"}, "(0-24): no source"},
        {{"--midi", Path("chord.mid"), "--param", "Effect Slot 2=7"},
         "names no effect (1-6, +32 or +64 for instances 2 and 3): an empty effect slot"},
        {{"--midi", Path("chord.mid"), "--param", "Generator 2 Enable=3"}, "it acts as on"},
    };
    for (Row& row : rows) {
        // With -q on every row, the warnings are shown to survive it while standard output stays
        // empty.
        row.arguments.insert(row.arguments.end(), {"--out", Path("out.wav"), "-q"});
        ProgramResult result = Render(row.arguments);
        EXPECT_EQ(result.status, 0) << row.warning << ": " << result.err;
        // The prefix is 25 characters long, and it must open standard error, so no other message
        // may come before the warning.
        EXPECT_EQ(result.err.compare(0, 25, "tessary-render: warning: "), 0) << result.err;
        EXPECT_NE(result.err.find(row.warning), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "-q silences the summary, not the warnings";
    }
    // The same chord that several rows use, without their options: this shows that the warnings
    // come from the options and not from the chord.
    ProgramResult plain = Render({"--midi", Path("chord.mid"), "--out", Path("out.wav")});
    EXPECT_EQ(plain.err, "") << "a plain render warns of nothing";
}

// fixtures/parts.mid, format 1 at 120 bpm: track 1 the tempo, track 2 a
// lead on channel 1, track 3 a bass on channel 2 (with a program change),
// track 4 drums on channel 10; two seconds of music.
TEST_F(RenderProgram, ChannelAndTrackPlayOnePartOfAFile) {
    const std::string parts = TESSARY_TEST_DIR "/fixtures/parts.mid";
    // The fixed tail gives all these files the same length, so the comparisons below turn on the
    // sound alone. The status is an EXPECT because an ASSERT cannot be used in a lambda that
    // returns a value.
    auto render = [&](const char* name, std::vector<std::string> choice) {
        std::vector<std::string> arguments = {"--midi", parts, "--out", Path(name), "--tail", "0.5"};
        arguments.insert(arguments.end(), choice.begin(), choice.end());
        ProgramResult result = Render(arguments);
        EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        return result;
    };
    const std::string used = parts + ": notes on channel 1 (track 2), channel 2 (track 3) and channel 10 (track 4)";
    ProgramResult all = render("all.wav", {});
    // Compares the first line with its line break. Without any line break, npos + 1 wraps to 0 and
    // the empty string fails the check.
    EXPECT_EQ(all.out.substr(0, all.out.find('\n') + 1),
              used + "; all play as one sound (--channel N or --track N plays one part)\n");
    ProgramResult lead = render("lead.wav", {"--channel", "1"});
    EXPECT_EQ(lead.out.substr(0, lead.out.find('\n') + 1), used + "; playing channel 1\n");
    // Also covers the form with an equals sign; the other choices pass the value as an argument of
    // its own.
    ProgramResult leadTrack = render("lead-track.wav", {"--track=2"});
    EXPECT_EQ(leadTrack.out.substr(0, leadTrack.out.find('\n') + 1), used + "; playing track 2\n");
    // The parts are named in reverse order, here and for the tracks. Two choices of one kind add
    // up: lead and bass play together.
    render("two.wav", {"--channel", "2", "--channel", "1"});
    render("two-tracks.wav", {"--track", "3", "--track", "2"});
    render("drums.wav", {"--channel", "10"});

    ExpectSound(WavSamples(ReadBytes(Path("lead.wav"))));
    // Channel 1 has its notes in track 2 and nowhere else, so both choices must pick the same
    // notes and give the same bytes. The same holds for channels 1 and 2 against tracks 2 and 3.
    EXPECT_EQ(ReadBytes(Path("lead.wav")), ReadBytes(Path("lead-track.wav")));
    EXPECT_EQ(ReadBytes(Path("two.wav")), ReadBytes(Path("two-tracks.wav")));
    EXPECT_NE(ReadBytes(Path("lead.wav")), ReadBytes(Path("all.wav")));
    EXPECT_NE(ReadBytes(Path("lead.wav")), ReadBytes(Path("two.wav")));
    EXPECT_NE(ReadBytes(Path("drums.wav")), ReadBytes(Path("all.wav")));

    // A choice without notes plays silence and says so; a track the file
    // lacks or a channel past 16 is a usage error.
    ProgramResult none = render("none.wav", {"--channel", "1", "--track", "3", "-q"});
    EXPECT_NE(none.err.find("warning: the parts chosen hold no notes: the output is silence (" + parts +
                            " has notes on channel 1 (track 2), channel 2 (track 3) and channel 10 (track 4))"),
              std::string::npos)
        << none.err;
    ProgramResult missing = Render({"--midi", parts, "--out", Path("x.wav"), "--track", "5"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--track 5: " + parts + " has 4 tracks"), std::string::npos) << missing.err;
    // The values just outside both ends of the range, and one that is not a number.
    for (const char* channel : {"0", "17", "x"}) {
        ProgramResult wrong = Render({"--midi", parts, "--out", Path("x.wav"), "--channel", channel});
        EXPECT_EQ(wrong.status, 2) << channel;
        EXPECT_NE(wrong.err.find("--channel takes a MIDI channel from 1 to 16"), std::string::npos) << wrong.err;
    }
    EXPECT_FALSE(fs::exists(Path("x.wav")));
}

TEST_F(RenderProgram, ListsNameThePatchesAndParameters) {
    ProgramResult patches = Render({"--list-patches"});
    ASSERT_EQ(patches.status, 0) << patches.err;
    // One line for each patch and no header. The search below has a line break on both sides, so
    // the name must be a whole line.
    EXPECT_EQ(std::count(patches.out.begin(), patches.out.end(), '\n'), 105);
    EXPECT_NE(patches.out.find("\nBA Reese\n"), std::string::npos);
    ProgramResult parameters = Render({"--list-params"});
    ASSERT_EQ(parameters.status, 0) << parameters.err;
    EXPECT_EQ(std::count(parameters.out.begin(), parameters.out.end(), '\n'), 1 + 276) << "a header and 276 rows";
    // The spaces in these pieces belong to the check: they pin the column layout as well as the
    // words.
    for (const char* row : {"  0  Master Volume ", "  5  Filter Mode ", "1-4 ", "1 Low Pass, 2 High Pass",
                            "186  Effect Slot 1 ", "0-1     1        shown in Hz"})
        EXPECT_NE(parameters.out.find(row), std::string::npos) << row;
}

} // namespace
