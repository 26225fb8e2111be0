// The randomiser: a full randomisation of every parameter and of the
// generator, math and LFO curves (editor command 12), and a variation that
// nudges a few parameters (editor command 10). Values come from rand(),
// seeded once per process; tests seed it themselves. Main thread.
#pragma once

struct MyPlugin;

// The value types' own randomisers (volume, generator and bypass switches,
// destination) attached to the value-type table. Idempotent; the randomiser
// calls it itself, the start-up may call it earlier.
void ValueTypeRandomisersInstall(void);

// A uniformly random modulatable parameter number.
int RandomModulatableParameter(void);

// One parameter: a new random value, or (vary) a small change with a low
// chance. Read-only value types are never changed.
void ParameterRandomise(MyPlugin* instance, int parameter, bool vary);

// Editor command 12: push the history, randomise every parameter, the curves
// 0-5, 13, 14 and 18-20, and name the patch "random".
void PatchRandomise(MyPlugin* instance);
// Editor command 10: push the history and vary every parameter.
void PatchVary(MyPlugin* instance);
