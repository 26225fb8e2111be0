// Scenarios: a line-based script that drives the real editor through the
// headless window and checks what happened. tessary-snapshot runs them
// (--script), and the editor's tests run the same files from tests/editor/,
// so each test doubles as a demonstration with its screenshots.
//
// One command per line; '#' starts a comment; words are bare or in double
// quotes (\" and \\ inside); "$HOME" in a quoted text is the session's HOME.
// A TARGET names an element:
//     KIND ["Long Name"] [which N] [nth N] [at DX DY | point I | step S [row R]]
// the KIND of the definition ("dial", "toggle", "pick_modulation_destination",
// ...), its parameter's long name, its "which" value, the n-th match
// (from 0), and a point DX, DY design units from its top-left corner
// (default: its centre); "point I" is point I of a curve editor's curve,
// "step S [row R]" the middle of a step grid's cell (row 1: the lower row).
//
//   open | close                      the editor (opened before the first command)
//   scale 100|200                     the display's backing factor changes
//   set "Name" VALUE                  a parameter, as the editor sets it
//   tabs MASK                         the tab mask (hexadecimal)
//   popup ID                          opens a popup (0: back to the main page)
//   skin ID                           the skin, as the settings menu sets it (65534: high contrast)
//   show-menu voice|bend|midi-learn   one of the editor's menus at the pointer
//   press TARGET [shift]              left button down
//   release [shift]                   left button up where the pointer is
//   click TARGET [shift]              down and up
//   click-at X Y | right-click-at X Y down and up at a point (design units)
//   double-click TARGET
//   reset TARGET                      Option-click: the reset gesture
//   right-click TARGET [shift]        right button down and up (the context menu)
//   drag DX DY [shift] [control]      motion in points while a control holds the pointer
//   move TARGET | move-to X Y         the pointer moves (hover); X, Y design units
//   wheel TARGET STEPS                the wheel over the target
//   key next|previous|group|up|down|press|release|close   the keyboard path
//   menu "Title" ["Sub" ...] | menu-cancel | prompt "text" | prompt-cancel |
//   question yes|no | error ["text"] | file "/path" | folder "/path" | ...
//                                     answers for the interactions that follow
//   pump                              delivers the answers of open sheets
//   tick [N]                          timer ticks
//   controller N VALUE                a MIDI controller through the instrument
//   expect "Name" VALUE [TOLERANCE]   a parameter's value (tolerance 0.0001)
//   grid CURVE H V                    a curve's grid divisions (0-16 each)
//   expect-points CURVE N             a curve's point count
//   expect-point CURVE I X Y [TOL]    a curve point's position (tolerance 0.0001)
//   expect-popup ID                   the open popup's id (0: the main page)
//   expect-transcript "TEXT"          a line of the platform transcript holds TEXT
//   expect-gestures "begin:P end:P"   the host's gesture events since the last check
//   expect-setting KEY "VALUE"        the settings file holds KEY=VALUE
//   expect-request next|prior|none    the patch-step request the timer took last
//   expect-patch "NAME"               the current patch's name
//   shot NAME.png                     the frame, written to the output folder
//
// The run fails at the first expectation that does not hold, at an
// interaction nobody answered, or when answers are left over at the end.
//
// Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScenarioOptions {
    int32_t scale = 100;            // the display at the start: 100 or 200
    std::string outFolder = ".";    // where "shot" writes
    const char* packPath = nullptr; // null: the pack beside the program
    std::string home;               // what "$HOME" stands for
};

struct ScenarioResult {
    bool ok = false;
    std::string message;            // the failure, with its line number
    std::vector<std::string> shots; // paths written
};

ScenarioResult ScenarioRun(const std::string& text, const ScenarioOptions& options);
ScenarioResult ScenarioRunFile(const std::string& path, const ScenarioOptions& options);
