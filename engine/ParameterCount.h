// The number of parameters, in a header of its own so that the display feed,
// the engine and the library size their arrays from one place without pulling
// in the whole instance block.
#pragma once

constexpr int kParameterCount = 276;
