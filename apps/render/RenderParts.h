// The parts of a MIDI file and the ones tessary-render plays. The instrument
// is one sound: it plays the notes of every channel alike and ignores
// program changes. A host gives an instrument one track; --channel and
// --track are how the renderer, as the host, does the same.
#pragma once

#include <string>

#include "apps/render/MidiFile.h"
#include "apps/render/RenderOptions.h"

// True when the event belongs to a part the options choose (every event
// when they name none).
bool RenderPartPlays(const RenderOptions& options, const MidiFileEvent& event);

// A --track beyond the file's tracks, as a usage message; empty when every
// track named is in the file.
std::string RenderPartsCheck(const RenderOptions& options, const MidiFile& file);

// The channels that hold notes, with their tracks: "notes on channel 1
// (track 2), channel 2 (track 3) and channel 10 (track 4)". Empty for a
// file without notes.
std::string RenderPartsOfFile(const MidiFile& file);
// The line the summary shows about the parts: RenderPartsOfFile and which
// of them play ("; playing channel 1").
std::string RenderPartsDescribe(const RenderOptions& options, const MidiFile& file);
