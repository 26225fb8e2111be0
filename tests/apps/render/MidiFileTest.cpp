// The MIDI file reader: formats 0 and 1, running status, the tempo map, and
// a clear message for every malformed file.
#include "apps/render/MidiFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds MIDI files byte by byte in memory and checks what MidiFileRead makes of them. Header and
// Track each produce one chunk and Join strings chunks together, so a test can combine parts that
// do not fit each other, such as a header announcing a track that never comes. After a successful
// read the tests look at the events and tempos stored in MidiFile and pass the same object to the
// lookups that turn a tick into seconds or a tempo. Refused files are judged by a fragment of
// their message.
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
    // The chunk length is 6 for the three 16-bit fields, which are stored high byte first: a
    // division of 192 becomes 0x00 0xC0.
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            (uint8_t)(format >> 8),
            (uint8_t)format,
            (uint8_t)(tracks >> 8),
            (uint8_t)tracks,
            (uint8_t)(division >> 8),
            (uint8_t)division};
}

// The length field is taken from the body, high byte first, so it always agrees with it: a body of
// 8 bytes gives 0, 0, 0, 8. A test that needs a wrong length has to cut the finished file.
Bytes Track(const Bytes& body) {
    Bytes out = {'M',
                 'T',
                 'r',
                 'k',
                 (uint8_t)(body.size() >> 24),
                 (uint8_t)(body.size() >> 16),
                 (uint8_t)(body.size() >> 8),
                 (uint8_t)body.size()};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(MidiFile, FormatZeroWithRunningStatus) {
    // Times between messages hold seven bits per byte, the top bit meaning that another byte
    // follows: 0x81 0x40 is 1 * 128 + 64 = 192 ticks.
    Bytes file = Join({Header(0, 1, 96), Track({
                                             0x00,
                                             0x90,
                                             60,
                                             100, // note on
                                             0x60,
                                             64,
                                             90, // running status: another note on, 96 ticks later
                                             0x81,
                                             0x40,
                                             60,
                                             0, // 192 ticks later: note 60 velocity 0
                                             0x00,
                                             0xFF,
                                             0x2F,
                                             0x00,
                                         })});
    MidiFile midi;
    MidiFileResult result = MidiFileRead(file.data(), file.size(), &midi);
    ASSERT_TRUE(result.ok) << result.message;
    // The end-of-track event is not among the stored events, so the three notes are all there is.
    ASSERT_EQ(midi.events.size(), 3u);
    EXPECT_EQ(midi.events[1].tick, 96u);
    EXPECT_EQ(midi.events[1].status, 0x90);
    EXPECT_EQ(midi.events[1].data1, 64);
    // Ticks are counted from the start of the track, not from the previous message: 96 + 192 =
    // 288.
    EXPECT_EQ(midi.events[2].tick, 96u + 192u);
    EXPECT_EQ(midi.events[2].data2, 0);
    // 120 bpm without a tempo event: 96 ticks per quarter = half a second.
    EXPECT_DOUBLE_EQ(MidiFileTickToSeconds(&midi, 96), 0.5);
}

TEST(MidiFile, FormatOneMergesTracksAndFollowsTheTempoMap) {
    // 0x83 0x00 is 3 * 128 = 384 ticks, two quarters at the division of 192 used below. The tempo
    // is microseconds per quarter in three bytes: 0x07A120 is 500000 and 0x0F4240 is 1000000.
    Bytes tempoTrack = Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // 500000 us: 120 bpm
                              0x83, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, // at tick 384: 60 bpm
                              0x00, 0xFF, 0x2F, 0x00});
    Bytes notes1 = Track({0x83, 0x00, 0x91, 70, 80, 0x00, 0xFF, 0x2F, 0x00});
    Bytes notes2 = Track({0x00, 0xC2, 5,                // program change: one data byte
                          0x83, 0x00, 0x92, 50, 80,     // same tick as track 2's note: later track after
                          0x83, 0x00, 0xE2, 0x00, 0x40, // pitch bend at tick 768
                          0x00, 0xFF, 0x2F, 0x00});
    Bytes file = Join({Header(1, 3, 192), tempoTrack, notes1, notes2});
    MidiFile midi;
    MidiFileResult result = MidiFileRead(file.data(), file.size(), &midi);
    ASSERT_TRUE(result.ok) << result.message;
    // Tempo changes and track ends are kept out of the events. The rest is ordered by tick, and at
    // tick 384 the note of the earlier track comes first.
    ASSERT_EQ(midi.events.size(), 4u);
    EXPECT_EQ(midi.events[0].status, 0xC2);
    EXPECT_EQ(midi.events[1].status, 0x91);
    EXPECT_EQ(midi.events[2].status, 0x92);
    EXPECT_EQ(midi.events[3].status, 0xE2);
    EXPECT_DOUBLE_EQ(MidiFileTickToSeconds(&midi, 384), 1.0); // two beats at 120
    EXPECT_DOUBLE_EQ(MidiFileTickToSeconds(&midi, 768), 3.0); // then two at 60
    EXPECT_DOUBLE_EQ(MidiFileTempoAt(&midi, 100), 120.0);
    // A tempo change already applies at its own tick.
    EXPECT_DOUBLE_EQ(MidiFileTempoAt(&midi, 384), 60.0);
}

// A million tempo changes, each followed by a note: every lookup is a
// search, not a walk from the start (a walk takes hours for this file).
TEST(MidiFile, TempoMapOfAMillionChangesIsSearched) {
    constexpr uint32_t kChanges = 1000000;
    Bytes body;
    // Each step adds 7 bytes of tempo change and 4 of note; the last 4 bytes are the track's end.
    body.reserve((size_t)kChanges * 11 + 4);
    for (uint32_t i = 0; i < kChanges; i++) {
        uint32_t tempo = i % 2 ? 250000 : 500000;
        body.insert(body.end(),
                    {0x0A, 0xFF, 0x51, 0x03, (uint8_t)(tempo >> 16), (uint8_t)(tempo >> 8), (uint8_t)tempo});
        // The status byte is written out every time because a meta event, here the tempo change,
        // cancels running status.
        body.insert(body.end(), {0x05, 0x90, 60, 100});
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes file = Join({Header(0, 1, 100), Track(body)});
    MidiFile midi;
    MidiFileResult result = MidiFileRead(file.data(), file.size(), &midi);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(midi.tempos.size(), (size_t)kChanges);
    ASSERT_EQ(midi.events.size(), (size_t)kChanges);
    // Each change comes 10 ticks after the previous note, each note 5 ticks
    // after its change: 15 ticks per step at the tempo of the step before.
    double seconds = 0.0;
    // The first change comes at tick 10, so the ticks before it run at the default tempo.
    uint32_t tempo = MIDI_FILE_DEFAULT_TEMPO;
    for (uint32_t i = 0; i < kChanges; i++) {
        // 1e8 is 100 ticks per quarter times 1e6 microseconds per second. The first step gives 10
        // * 500000 / 1e8 = 0.05 s up to the change and 0.025 s from there to the note, 0.075 s in
        // all.
        seconds += 10.0 * tempo / 1e8;
        tempo = i % 2 ? 250000 : 500000;
        seconds += 5.0 * tempo / 1e8;
        // The tolerance grows with the time, since rounding errors add up over a million steps.
        ASSERT_NEAR(MidiFileTickToSeconds(&midi, midi.events[i].tick), seconds, 1e-6 * (1 + seconds)) << i;
        ASSERT_EQ(MidiFileTempoAt(&midi, midi.events[i].tick), i % 2 ? 240.0 : 120.0) << i;
    }
}

TEST(MidiFile, MalformedFilesAreRefusedWithAMessage) {
    // The two cut rows are slices of this file. Ten bytes end inside the 14-byte header; dropping
    // the last three leaves 5 of the 8 bytes that the track's length announces.
    Bytes good = Join({Header(0, 1, 96), Track({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00})});
    // Each row breaks one rule. In "long delta", for example, the fourth byte still has its top
    // bit set and so asks for a fifth.
    struct Row {
        const char* name;
        Bytes bytes;
        const char* message;
    } rows[] = {
        {"empty", {}, "no MThd"},
        {"not midi", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "no MThd"},
        {"short header", Bytes(good.begin(), good.begin() + 10), "truncated MThd"},
        {"format 2", Join({Header(2, 1, 96), Track({0x00, 0xFF, 0x2F, 0x00})}), "format 2"},
        {"no tracks", Header(1, 0, 96), "without tracks"},
        {"division 0", Join({Header(0, 1, 0), Track({0x00, 0xFF, 0x2F, 0x00})}), "0 ticks"},
        {"missing track", Header(0, 1, 96), "0 of 1 tracks"},
        {"truncated track", Bytes(good.begin(), good.end() - 3), "chunk longer than the file"},
        {"cut message", Join({Header(0, 1, 96), Track({0x00, 0x90, 60})}), "truncated channel message"},
        {"data first", Join({Header(0, 1, 96), Track({0x00, 0x40, 0x40})}), "without a running status"},
        {"status in data", Join({Header(0, 1, 96), Track({0x00, 0x90, 60, 0x90})}), "status byte inside"},
        {"long delta", Join({Header(0, 1, 96), Track({0xFF, 0xFF, 0xFF, 0xFF, 0x7F})}), "longer than 4 bytes"},
        {"meta overrun", Join({Header(0, 1, 96), Track({0x00, 0xFF, 0x01, 0x10, 'a'})}), "longer than its track"},
        {"sysex overrun", Join({Header(0, 1, 96), Track({0x00, 0xF0, 0x05, 1})}), "longer than its track"},
        {"tempo length", Join({Header(0, 1, 96), Track({0x00, 0xFF, 0x51, 0x02, 1, 2})}), "not 3"},
        {"tempo zero", Join({Header(0, 1, 96), Track({0x00, 0xFF, 0x51, 0x03, 0, 0, 0})}), "tempo of 0"},
        {"system message", Join({Header(0, 1, 96), Track({0x00, 0xF8})}), "not allowed"},
    };
    for (const Row& row : rows) {
        MidiFile midi;
        // The empty row may pass a null pointer with size 0, and the reader has to answer it with
        // a message like any other.
        MidiFileResult result = MidiFileRead(row.bytes.data(), row.bytes.size(), &midi);
        EXPECT_FALSE(result.ok) << row.name;
        EXPECT_NE(result.message.find(row.message), std::string::npos) << row.name << ": " << result.message;
    }
    // The message limit: N accepted, N + 1 refused.
    for (size_t count : {MIDI_FILE_MAX_EVENTS, MIDI_FILE_MAX_EVENTS + 1}) {
        Bytes body = {0x00, 0xC0, 0x01}; // program change, then running status: two bytes per message
        // Starts at 1 because the body already holds the first message. No end event is added, so
        // the accepted file also relies on a track ending with its chunk.
        for (size_t i = 1; i < count; i++) body.insert(body.end(), {0x00, 0x01});
        Bytes file = Join({Header(0, 1, 96), Track(body)});
        MidiFile midi;
        MidiFileResult result = MidiFileRead(file.data(), file.size(), &midi);
        EXPECT_EQ(result.ok, count == MIDI_FILE_MAX_EVENTS) << result.message;
        if (!result.ok) {
            EXPECT_NE(result.message.find("more than 2000000"), std::string::npos) << result.message;
        }
    }
    // Unknown chunks are skipped; a track without its end event ends with its chunk.
    Bytes lenient = Join({Header(0, 1, 96), {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 7, 7}, Track({0x00, 0x90, 60, 100})});
    MidiFile midi;
    EXPECT_TRUE(MidiFileRead(lenient.data(), lenient.size(), &midi).ok);
    // Finding the one note shows that reading went on right after the two data bytes of the
    // unknown chunk.
    EXPECT_EQ(midi.events.size(), 1u);
}

} // namespace
