// The host's block size does not change what the instrument plays: a MIDI
// file with short notes, chords, both pedals and pitch bend, rendered with
// blocks of 16 to 4096 frames, gives the same onsets, the same releases and
// the same audio within what the 32-sample control grid allows. Notes
// shorter than a block sound for their length.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kRender = TESSARY_BINARY_DIR "/bin/tessary-render";
constexpr uint32_t kTicksPerQuarter = 960; // at 120 beats per minute: 2,000 ticks per second
constexpr double kFramesPerTick = 48000.0 / 1920.0;

struct TimedMessage {
    uint32_t tick;
    std::vector<uint8_t> bytes;
};

// A format-0 file of the messages (sorted by tick, stable).
std::vector<uint8_t> MidiFileOf(std::vector<TimedMessage> messages) {
    std::stable_sort(messages.begin(), messages.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.tick < b.tick; });
    std::vector<uint8_t> track;
    uint32_t now = 0;
    for (const TimedMessage& m : messages) {
        uint32_t delta = m.tick - now;
        now = m.tick;
        uint8_t groups[4];
        int n = 0;
        do {
            groups[n++] = (uint8_t)(delta & 0x7F);
            delta >>= 7;
        } while (delta);
        for (int i = n - 1; i >= 0; i--) track.push_back((uint8_t)(groups[i] | (i ? 0x80 : 0)));
        track.insert(track.end(), m.bytes.begin(), m.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kTicksPerQuarter >> 8, kTicksPerQuarter & 0xFF, 'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back((uint8_t)(track.size() >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

struct Phrase {
    std::vector<TimedMessage> messages;
    std::vector<uint32_t> shortNoteTicks; // the 6 ms notes' starts
};

// Eight 6 ms notes, a held chord, notes held by the sustain pedal and by the
// sostenuto pedal, and a bend over a held note; every message off the grid.
Phrase TestPhrase() {
    Phrase p;
    auto note = [&](uint32_t on, uint32_t off, uint8_t key) {
        p.messages.push_back({on, {0x90, key, 100}});
        p.messages.push_back({off, {0x80, key, 0}});
    };
    for (uint32_t i = 0; i < 8; i++) {
        uint32_t start = 37 + 400 * i;
        note(start, start + 12, (uint8_t)(60 + 2 * i));
        p.shortNoteTicks.push_back(start);
    }
    for (uint8_t key : {48, 55, 58, 63}) note(3411, 4313, key); // a chord
    p.messages.push_back({4601, {0xB0, 64, 127}});              // sustain down
    note(4707, 4820, 67);
    note(4911, 5002, 70);
    p.messages.push_back({5519, {0xB0, 64, 0}}); // and up
    note(5803, 7307, 52);                        // held under sostenuto
    p.messages.push_back({6001, {0xB0, 66, 127}});
    note(6111, 6199, 64); // not held
    p.messages.push_back({6503, {0xB0, 66, 0}});
    note(7503, 8701, 57); // bent
    for (uint32_t i = 0; i <= 16; i++) {
        uint32_t value = 8192 + (uint32_t)(4000.0 * std::sin(i * 0.4));
        p.messages.push_back({7709 + 31 * i, {0xE0, (uint8_t)(value & 0x7F), (uint8_t)(value >> 7)}});
    }
    return p;
}

std::vector<float> WavLeft(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> left;
    if (bytes.size() < 58 || std::memcmp(bytes.data() + 50, "data", 4) != 0) return left;
    for (size_t at = 58; at + 8 <= bytes.size(); at += 8) {
        float sample;
        std::memcpy(&sample, bytes.data() + at, 4);
        left.push_back(sample);
    }
    return left;
}

// Frames where the sound starts after at least `gap` frames below `level`.
std::vector<size_t> Onsets(const std::vector<float>& x, float level, size_t gap) {
    std::vector<size_t> onsets;
    size_t quiet = gap;
    for (size_t i = 0; i < x.size(); i++) {
        if (std::fabs(x[i]) > level) {
            if (quiet >= gap) onsets.push_back(i);
            quiet = 0;
        } else {
            quiet++;
        }
    }
    return onsets;
}

// Frames where the sound ends: the last frame above `level` before at least
// `gap` frames below it.
std::vector<size_t> Releases(const std::vector<float>& x, float level, size_t gap) {
    std::vector<size_t> ends;
    size_t last = 0;
    bool sounding = false;
    for (size_t i = 0; i < x.size(); i++) {
        if (std::fabs(x[i]) > level) {
            last = i;
            sounding = true;
        } else if (sounding && i - last >= gap) {
            ends.push_back(last);
            sounding = false;
        }
    }
    return ends;
}

TEST(BlockSize, TheHostsBlockSizeDoesNotChangeWhatPlays) {
    fs::path folder = fs::temp_directory_path() / ("tessary-block-size-" + std::to_string(getpid()));
    fs::create_directories(folder);
    Phrase phrase = TestPhrase();
    std::vector<uint8_t> file = MidiFileOf(phrase.messages);
    std::ofstream((folder / "phrase.mid").string(), std::ios::binary)
        .write((const char*)file.data(), (std::streamsize)file.size());

    std::vector<float> reference, gridded;
    for (uint32_t block : {16u, 64u, 256u, 1024u, 4096u}) {
        fs::path out = folder / ("block-" + std::to_string(block) + ".wav");
        std::string command = "'" + kRender + "' --factory 'LD Classic Saw' --midi '" +
                              (folder / "phrase.mid").string() + "' --out '" + out.string() + "' --tail 1 --block " +
                              std::to_string(block) + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<float> left = WavLeft(out);
        ASSERT_GT(left.size(), 48000u);

        // Every short note sounds (the note is shorter than most of the blocks).
        for (uint32_t tick : phrase.shortNoteTicks) {
            size_t from = (size_t)std::llround(tick * kFramesPerTick);
            float peak = 0;
            for (size_t i = from; i < from + 2400 && i < left.size(); i++) peak = std::fmax(peak, std::fabs(left[i]));
            EXPECT_GT(peak, 0.05f) << "6 ms note at tick " << tick << ", block " << block;
            // It starts on its own frame: silence (the last note's tail long
            // gone) right before it.
            for (size_t i = from - 24; i < from; i++)
                ASSERT_LT(std::fabs(left[i]), 1e-6f) << "before tick " << tick << ", block " << block;
            EXPECT_NE(left[from + 1], 0.0f) << "tick " << tick << ", block " << block;
        }
        if (reference.empty()) {
            reference = left;
            continue;
        }
        ASSERT_EQ(left.size(), reference.size());
        EXPECT_EQ(Onsets(left, 1e-3f, 480), Onsets(reference, 1e-3f, 480)) << "block " << block;
        std::vector<size_t> ends = Releases(left, 1e-3f, 480), referenceEnds = Releases(reference, 1e-3f, 480);
        ASSERT_EQ(ends.size(), referenceEnds.size()) << "block " << block;
        for (size_t i = 0; i < ends.size(); i++)
            EXPECT_NEAR((double)ends[i], (double)referenceEnds[i], 32.0) << "release " << i << ", block " << block;
        // Blocks of 16 cut every control block in two, which samples the
        // envelopes' ramps at more points: a difference 40 dB down at most.
        double worst = 0, energy = 0, error = 0;
        for (size_t i = 0; i < left.size(); i++) {
            double d = (double)left[i] - reference[i];
            worst = std::max(worst, std::fabs(d));
            error += d * d;
            energy += (double)reference[i] * reference[i];
        }
        EXPECT_LT(worst, 0.02) << "block " << block;
        EXPECT_LT(10 * std::log10(error / energy), -40.0) << "block " << block;
        // Blocks on the control grid leave it whole: the very same samples.
        if (gridded.empty())
            gridded = left;
        else {
            size_t first = 0;
            while (first < left.size() && left[first] == gridded[first]) first++;
            EXPECT_EQ(first, left.size()) << "block " << block << " against block 64: from frame " << first;
        }
    }
    fs::remove_all(folder);
}

} // namespace
