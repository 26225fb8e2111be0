// The sample import panel (popup -4): one audio file (a WAV, a wavetable
// WAV or an SFZ instrument) into the sample library for the slot being
// edited. The chosen file is converted once as a preview (id 1, no index
// entry); the panel then asks for the name, category and root note, and
// "Finish import" imports it for real and assigns it to the slot. Files come
// from the library popup's "Import sample" button (file panel or a drop on
// the button) and from a drop on a sample slot. Every path is a file: there
// is no in-memory form.
//
// Main thread; the slot write holds the engine mutex.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

constexpr int32_t kSampleImportWidth = 296, kSampleImportHeight = 244;
constexpr int32_t kSampleImportNameLimit = 250; // bytes taken from the name prompt
constexpr int32_t kRootNoteLowest = 21;         // A of octave 0

// Reads path and imports it (preview: under id 1); shows every error itself.
// *outId (0 beforehand) gets the new id, or the id already in the library
// when the file was imported before, else stays 0.
void SampleImportFile(MyPlugin* instance, const char32_t* path, const char32_t* name, int32_t rootNote,
                      int32_t category, uint32_t kind, uint64_t* outId, bool preview);
// Previews a newly chosen file and opens the panel.
void SampleImportStart(MyPlugin* instance, UIState* ui, const char32_t* path);
// The file panel "Audio samples" answered.
void SampleImportChooserDone(MyPlugin* instance, void* user, int descriptor, const char32_t* path);
void SampleImportPanelBuild(UIState* ui);

// Root-note buttons: value 1-12 a note (A ... G#), 13-21 an octave (0-8).
// Whether the button shows checked for root note n, and the note it picks.
bool RootNoteButtonChecked(int32_t value, int32_t n);
int32_t RootNoteButtonPick(int32_t value, int32_t n);

uint64_t SampleImportButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                   uint32_t message, void* data);
