// Tutorial sources: the readable text a tutorial is written in, compiled by
// the pack builder into the player's resource (editor/Tutorial.h): u64 magic
// 0xE7DA0624ECEA1CCE, u64 0, then one 336-byte step per "step".
//
//   # a comment (whole lines only)
//   step                     starts a step; what follows until the next describes it
//   target X Y W H           the rectangle left undimmed (design units); required
//   page N                   the page (default 0)
//   popup N                  the popup the step shows (default 0, the main page)
//   tabs N                   the tab mask (decimal or 0x hexadecimal; default 0x40100)
//   init                     start the step from a fresh init patch
//   advance                  go on when the next step's popup is opened
//   text WORDS...            the explanation; several lines are joined by a space
//
// A step's text is at most 295 bytes of printable ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False with a message ("line N: ...") when the source is not a tutorial.
bool TutorialCompile(const std::string& source, std::vector<uint8_t>* out, std::string* message);
