// Standard MIDI file reader: chunk walk, track event decoding with running
// status, and the tempo map.
#include "apps/render/MidiFile.h"

#include <algorithm>
#include <cstdio>

namespace {

// Four bytes of 7 bits hold at most 28 bits, so a delta or length is at most 268435455 and fits a
// uint32_t.
constexpr uint32_t kMaxVariableLengthBytes = 4;

// A bounded place in the file's bytes. position must never pass size, because the remaining length
// is found by unsigned subtraction. For a track, size is the end of its chunk, so no read runs
// into the next one.
struct MidiReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// The offset counts from the start of the file even inside a track, because the track reader keeps
// the file's base pointer.
std::string MidiAt(const char* what, size_t offset) {
    char text[160];
    std::snprintf(text, sizeof text, "%s at byte %zu", what, offset);
    return text;
}

bool MidiReadByte(MidiReader* reader, uint8_t* value) {
    if (reader->position >= reader->size) return false;
    *value = reader->data[reader->position++];
    return true;
}

// Takes nothing when too few bytes remain. The bytes 01 E0 give 480.
bool MidiReadBigEndian(MidiReader* reader, uint32_t byteCount, uint32_t* value) {
    if (reader->size - reader->position < byteCount) return false;
    uint32_t result = 0;
    for (uint32_t i = 0; i < byteCount; i++) result = (result << 8) | reader->data[reader->position++];
    *value = result;
    return true;
}

// Returns 0 on success, else a message.
const char* MidiReadVariableLength(MidiReader* reader, uint32_t* value) {
    uint32_t result = 0;
    for (uint32_t i = 0; i < kMaxVariableLengthBytes; i++) {
        uint8_t byte;
        if (!MidiReadByte(reader, &byte)) return "truncated variable-length number";
        // Each byte adds 7 bits, and a set high bit says another follows: 81 48 gives (1 << 7) |
        // 72 = 200.
        result = (result << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            *value = result;
            return nullptr;
        }
    }
    return "variable-length number longer than 4 bytes";
}

// A channel message with the keys that settle its place among others on the same tick: its track,
// then its order within that track.
struct MidiTrackEvent {
    MidiFileEvent event;
    uint32_t track;
    uint32_t order;
};

MidiFileResult MidiFail(std::string message) { return MidiFileResult{false, std::move(message)}; }

// Decodes the events of one track chunk (bytes [begin, end) of the file).
MidiFileResult MidiReadTrack(const uint8_t* data, size_t begin, size_t end, uint32_t track,
                             std::vector<MidiTrackEvent>* events, MidiFile* file) {
    MidiReader reader = {data, end, begin};
    // 64 bits wide, because a sum of 28-bit deltas can outgrow 32 bits.
    uint64_t tick = 0;
    uint8_t runningStatus = 0;
    uint32_t order = 0;
    char where[64];
    // Messages count tracks from 1, the stored events from 0.
    std::snprintf(where, sizeof where, " in track %u", track + 1);
    while (reader.position < end) {
        size_t eventOffset = reader.position;
        uint32_t delta;
        if (const char* message = MidiReadVariableLength(&reader, &delta))
            return MidiFail(MidiAt(message, eventOffset) + where);
        // Counted for skipped events too, or everything after them would come too early.
        tick += delta;
        uint8_t status;
        if (!MidiReadByte(&reader, &status)) return MidiFail(MidiAt("truncated event", eventOffset) + where);
        uint8_t first = 0;
        bool haveFirst = false;
        // A byte below 0x80 is already the first data byte of a message that reuses the last
        // status. After 90 3C 64, the bytes 00 40 50 mean delta 0, then another 0x90 with data 40
        // 50.
        if (status < 0x80) {
            if (!runningStatus)
                return MidiFail(MidiAt("data byte without a running status", reader.position - 1) + where);
            first = status;
            haveFirst = true;
            status = runningStatus;
        }
        if (status < 0xF0) {
            runningStatus = status;
            // Program change and channel pressure carry one data byte, the other channel messages
            // two. With one, the second stored byte stays 0.
            uint32_t dataCount = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            uint8_t bytes[2] = {0, 0};
            for (uint32_t i = 0; i < dataCount; i++) {
                if (i == 0 && haveFirst) {
                    bytes[0] = first;
                    continue;
                }
                if (!MidiReadByte(&reader, &bytes[i]))
                    return MidiFail(MidiAt("truncated channel message", eventOffset) + where);
                // Taking a status byte as data would put the reading of all later events out of
                // step.
                if (bytes[i] & 0x80)
                    return MidiFail(MidiAt("status byte inside a channel message", reader.position - 1) + where);
            }
            // The vector is shared by all tracks, so the limit holds for the whole file.
            if (events->size() >= MIDI_FILE_MAX_EVENTS) {
                char text[96];
                std::snprintf(text, sizeof text, "more than %zu channel messages", MIDI_FILE_MAX_EVENTS);
                return MidiFail(MidiAt(text, eventOffset) + where);
            }
            // The status keeps its channel in the low four bits, and a note-on with velocity 0 is
            // passed on unchanged.
            events->push_back(MidiTrackEvent{MidiFileEvent{tick, status, bytes[0], bytes[1], (uint16_t)track}, track, order++});
            continue;
        }
        // Meta events and system exclusive messages cancel the running status.
        runningStatus = 0;
        if (status == 0xFF) {
            uint8_t type;
            if (!MidiReadByte(&reader, &type)) return MidiFail(MidiAt("truncated meta event", eventOffset) + where);
            uint32_t length;
            if (const char* message = MidiReadVariableLength(&reader, &length))
                return MidiFail(MidiAt(message, eventOffset) + where);
            // Compared by subtraction, since adding a length from the file to the position could
            // overflow where size_t is 32 bits.
            if (end - reader.position < length)
                return MidiFail(MidiAt("meta event longer than its track", eventOffset) + where);
            if (type == 0x51 && file->tempos.size() >= MIDI_FILE_MAX_EVENTS) {
                return MidiFail(MidiAt("too many tempo changes", eventOffset) + where);
            } else if (type == 0x51) {
                if (length != 3) return MidiFail(MidiAt("tempo event whose length is not 3", eventOffset) + where);
                const uint8_t* p = data + reader.position;
                // Three bytes, highest first: 07 A1 20 is 500000 microseconds per quarter, or 120
                // beats per minute.
                uint32_t microseconds = ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
                // MidiFileTempoAt divides by this value, so 0 must not get into the list.
                if (microseconds == 0)
                    return MidiFail(MidiAt("tempo of 0 microseconds per quarter", eventOffset) + where);
                // The time in seconds is filled in by MidiFileRead once the changes of all tracks
                // are known and sorted.
                file->tempos.push_back(MidiFileTempo{tick, microseconds, 0.0});
            }
            // Passes over the data of every meta event, tempo included, as its bytes were read
            // without moving the reader.
            reader.position += length;
            // Any bytes left in the chunk are ignored; the caller has already moved on to the next
            // chunk.
            if (type == 0x2F) return MidiFileResult{true, {}}; // end of track
            continue;
        }
        // Both forms give their length, so their content can be skipped unread.
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length;
            if (const char* message = MidiReadVariableLength(&reader, &length))
                return MidiFail(MidiAt(message, eventOffset) + where);
            if (end - reader.position < length)
                return MidiFail(MidiAt("system exclusive message longer than its track", eventOffset) + where);
            reader.position += length;
            continue;
        }
        // F1 to F6 and F8 to FE end up here. No length is read for them, so there is no telling
        // where the next event starts.
        return MidiFail(MidiAt("system message not allowed in a file", eventOffset) + where);
    }
    // A track without its end event is accepted: the chunk length bounds it.
    return MidiFileResult{true, {}};
}

} // namespace

// Reads the header, gathers the events of all tracks, then sorts them into one list and times the
// tempo changes. A failure can leave file partly filled, so use it only when ok is true.
MidiFileResult MidiFileRead(const uint8_t* data, size_t size, MidiFile* file) {
    *file = MidiFile{};
    if (size > MIDI_FILE_MAX_BYTES) return MidiFail("file larger than 64 MiB");
    MidiReader reader = {data, size, 0};
    uint32_t chunkId = 0, chunkLength = 0;
    if (!MidiReadBigEndian(&reader, 4, &chunkId) || chunkId != 0x4D546864) // "MThd"
        return MidiFail("not a standard MIDI file (no MThd header)");
    if (!MidiReadBigEndian(&reader, 4, &chunkLength) || chunkLength < 6 || size - reader.position < chunkLength)
        return MidiFail("truncated MThd header");
    uint32_t format, trackCount, division;
    // These three reads cannot fail: the length check above guarantees 6 bytes.
    MidiReadBigEndian(&reader, 2, &format);
    MidiReadBigEndian(&reader, 2, &trackCount);
    MidiReadBigEndian(&reader, 2, &division);
    // Steps over any extra header bytes when the chunk is longer than 6.
    reader.position = 8 + (size_t)chunkLength;
    if (format > 1) {
        char text[80];
        std::snprintf(text, sizeof text, "MIDI file format %u is not supported (only 0 and 1)", format);
        return MidiFail(text);
    }
    if (trackCount == 0) return MidiFail("MIDI file without tracks");
    if (format == 0 && trackCount != 1) return MidiFail("format 0 MIDI file with more than one track");
    file->format = (uint16_t)format;
    file->trackCount = (uint16_t)trackCount;
    // A set top bit means time in frames, with the frame rate stored negated in the high byte. E7
    // 28 is -25 and 40: 25 frames of 40 ticks, or 1000 ticks per second.
    if (division & 0x8000) {
        int framesPerSecond = -(int)(int8_t)(division >> 8);
        uint32_t ticksPerFrame = division & 0xFF;
        if (framesPerSecond <= 0 || ticksPerFrame == 0) return MidiFail("invalid SMPTE time division");
        // 29 stands for 29.97 drop-frame.
        file->ticksPerSecond = (framesPerSecond == 29 ? 29.97 : (double)framesPerSecond) * ticksPerFrame;
    } else {
        if (division == 0) return MidiFail("time division of 0 ticks per quarter note");
        file->ticksPerQuarter = division;
    }

    std::vector<MidiTrackEvent> events;
    uint32_t tracksRead = 0;
    // Only track chunks count, so foreign chunks in between do not use up trackCount. Whatever
    // follows the last track is not read.
    while (tracksRead < trackCount) {
        size_t chunkOffset = reader.position;
        if (!MidiReadBigEndian(&reader, 4, &chunkId) || !MidiReadBigEndian(&reader, 4, &chunkLength)) {
            char text[120];
            std::snprintf(text, sizeof text, "truncated file: %u of %u tracks found", tracksRead, trackCount);
            return MidiFail(text);
        }
        if (size - reader.position < chunkLength) return MidiFail(MidiAt("chunk longer than the file", chunkOffset));
        size_t begin = reader.position;
        // Moved before decoding, so the next chunk is found from the chunk length wherever the
        // track's events end.
        reader.position += chunkLength;
        if (chunkId != 0x4D54726B) continue; // not "MTrk": skipped, as the format asks
        MidiFileResult result = MidiReadTrack(data, begin, begin + chunkLength, tracksRead, &events, file);
        if (!result.ok) return result;
        tracksRead++;
    }

    // On equal ticks the lower track comes first, and each track keeps its own order, so a
    // note-off written before a note-on stays before it.
    std::stable_sort(events.begin(), events.end(), [](const MidiTrackEvent& a, const MidiTrackEvent& b) {
        if (a.event.tick != b.event.tick) return a.event.tick < b.event.tick;
        if (a.track != b.track) return a.track < b.track;
        return a.order < b.order;
    });
    file->events.reserve(events.size());
    for (const MidiTrackEvent& event : events) file->events.push_back(event.event);
    // Must be stable: of several changes on one tick, the last one read stays last and is the one
    // in force.
    std::stable_sort(file->tempos.begin(), file->tempos.end(),
                     [](const MidiFileTempo& a, const MidiFileTempo& b) { return a.tick < b.tick; });
    // Start time of every change, in one pass, in the order (and so with the
    // rounding) of a walk from the start of the file.
    if (file->ticksPerQuarter) {
        double seconds = 0.0;
        uint64_t segmentTick = 0;
        uint32_t tempo = MIDI_FILE_DEFAULT_TEMPO;
        for (MidiFileTempo& change : file->tempos) {
            // The stretch before a change runs at the previous tempo, so tempo is updated only
            // afterwards. With 480 ticks per quarter, 960 ticks at 500000 take 960 * 500000 / (1e6
            // * 480) = 1 second.
            seconds += (double)(change.tick - segmentTick) * tempo / (1e6 * file->ticksPerQuarter);
            change.seconds = seconds;
            segmentTick = change.tick;
            tempo = change.microsecondsPerQuarter;
        }
    }
    return MidiFileResult{true, {}};
}

// The last tempo change at or before `tick`, or null before the first.
static const MidiFileTempo* MidiFileTempoChangeAt(const MidiFile* file, uint64_t tick) {
    // Needs the tempos sorted by tick. It finds the first change after tick, so the one before it
    // is in force, even when it falls exactly on tick.
    auto after = std::upper_bound(file->tempos.begin(), file->tempos.end(), tick,
                                  [](uint64_t t, const MidiFileTempo& change) { return t < change.tick; });
    return after == file->tempos.begin() ? nullptr : &*(after - 1);
}

double MidiFileTickToSeconds(const MidiFile* file, uint64_t tick) {
    // With frame-based time the tempo changes have no effect on seconds. A file with neither rate
    // set gives 0 instead of a division by zero.
    if (file->ticksPerQuarter == 0) return file->ticksPerSecond > 0 ? (double)tick / file->ticksPerSecond : 0.0;
    const MidiFileTempo* change = MidiFileTempoChangeAt(file, tick);
    double seconds = change ? change->seconds : 0.0;
    uint64_t segmentTick = change ? change->tick : 0;
    uint32_t tempo = change ? change->microsecondsPerQuarter : MIDI_FILE_DEFAULT_TEMPO;
    // Goes on from the stored start of the segment. With 480 ticks per quarter and a change to
    // 250000 at tick 960 and 1 second, tick 1440 is at 1 + 0.25 = 1.25 seconds.
    return seconds + (double)(tick - segmentTick) * tempo / (1e6 * file->ticksPerQuarter);
}

double MidiFileTempoAt(const MidiFile* file, uint64_t tick) {
    const MidiFileTempo* change = MidiFileTempoChangeAt(file, tick);
    // Microseconds per minute over microseconds per quarter: 500000 gives 120.
    return 60e6 / (change ? change->microsecondsPerQuarter : MIDI_FILE_DEFAULT_TEMPO);
}
