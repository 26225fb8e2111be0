/*
 * Decides which events of a MIDI file are played and words the texts about its channels and
 * tracks. RenderPartPlays tests one event against the chosen channels and tracks, while the
 * describing functions gather the note-holding channels of the whole file through PartsOfFile,
 * whatever the options choose. Channels and tracks count from 0 in the events and from 1 in the
 * options and texts, so 1 is added wherever the two meet.
 */
#include "apps/render/RenderParts.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// In MIDI a note-on with velocity 0 is a note-off, so it does not count as a note.
bool IsNoteOn(const MidiFileEvent& event) { return (event.status & 0xF0) == 0x90 && event.data2 > 0; }

// "a", "a and b", "a, b and c"
std::string JoinWords(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); i++) {
        if (i) text += i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

// Works on a sorted copy without duplicates, so 3, 1, 3 with "track" and "tracks" reads "tracks 1
// and 3", and the caller's order is left alone.
std::string Numbers(const char* singular, const char* plural, const std::vector<uint32_t>& numbers) {
    std::vector<uint32_t> sorted(numbers);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::string> words;
    for (uint32_t number : sorted) words.push_back(std::to_string(number));
    return std::string(sorted.size() == 1 ? singular : plural) + " " + JoinWords(words);
}

} // namespace

// An event must pass both tests, while within one list a single match is enough: channel 1 with
// tracks 2 and 3 plays channel 1 of either track.
bool RenderPartPlays(const RenderOptions& options, const MidiFileEvent& event) {
    // Adding 1u widens the 16-bit track number, so 65535 becomes 65536 instead of wrapping to 0.
    uint32_t channel = (event.status & 0x0F) + 1u, track = event.track + 1u;
    bool channelPlays = options.channels.empty() ||
                        std::find(options.channels.begin(), options.channels.end(), channel) != options.channels.end();
    bool trackPlays = options.tracks.empty() ||
                      std::find(options.tracks.begin(), options.tracks.end(), track) != options.tracks.end();
    return channelPlays && trackPlays;
}

// Reports the first offending track in command-line order. options.midiPath must be set, since it
// goes into the message.
std::string RenderPartsCheck(const RenderOptions& options, const MidiFile& file) {
    for (uint32_t track : options.tracks)
        if (track > file.trackCount)
            return "--track " + std::to_string(track) + ": " + options.midiPath + " has " +
                   std::to_string(file.trackCount) + (file.trackCount == 1 ? " track" : " tracks");
    return {};
}

namespace {

// "channel 1 (track 2)" for every channel that holds notes.
std::vector<std::string> PartsOfFile(const MidiFile& file) {
    // The sets drop repeated notes of a track and keep the track numbers in ascending order.
    std::set<uint32_t> tracksOf[16];
    for (const MidiFileEvent& event : file.events)
        if (IsNoteOn(event)) tracksOf[event.status & 0x0F].insert(event.track + 1u);
    std::vector<std::string> parts;
    for (int channel = 0; channel < 16; channel++) {
        if (tracksOf[channel].empty()) continue;
        std::vector<uint32_t> tracks(tracksOf[channel].begin(), tracksOf[channel].end());
        parts.push_back("channel " + std::to_string(channel + 1) + " (" + Numbers("track", "tracks", tracks) + ")");
    }
    return parts;
}

} // namespace

std::string RenderPartsOfFile(const MidiFile& file) {
    std::vector<std::string> parts = PartsOfFile(file);
    return parts.empty() ? std::string() : "notes on " + JoinWords(parts);
}

std::string RenderPartsDescribe(const RenderOptions& options, const MidiFile& file) {
    std::vector<std::string> parts = PartsOfFile(file);
    if (parts.empty()) return {};
    std::string text = "notes on " + JoinWords(parts);
    // Without a choice the hint about --channel and --track appears just when more than one
    // channel holds notes.
    if (!options.channels.empty() || !options.tracks.empty()) {
        std::vector<std::string> chosen;
        if (!options.channels.empty()) chosen.push_back(Numbers("channel", "channels", options.channels));
        if (!options.tracks.empty()) chosen.push_back(Numbers("track", "tracks", options.tracks));
        text += "; playing " + JoinWords(chosen);
    } else if (parts.size() > 1) {
        text += "; all play as one sound (--channel N or --track N plays one part)";
    }
    return text;
}
