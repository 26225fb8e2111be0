// The LV2 plugin's names and port numbers: one contract between the DSP
// adapter (LV2Plugin.cpp), the plugin's description (tessary.ttl, written by
// tools/lv2ttl from the parameter table) and the plugin UI, which writes the
// parameter ports by number. Port numbers never change once released: hosts
// store automation and port values by them (and by the symbols in the TTL).
#pragma once

#include <cstdint>

#include "engine/ParameterCount.h"

#define TESSARY_LV2_URI "https://oblin.audio/plugins/tessary"

// The plugin, its UI, the private editor interface the UI reaches through
// extension_data, and the state property holding the instance state.
constexpr const char* kLV2PluginURI = TESSARY_LV2_URI;
constexpr const char* kLV2UIURI = TESSARY_LV2_URI "#ui";
constexpr const char* kLV2EditorInterfaceURI = TESSARY_LV2_URI "#editor";
constexpr const char* kLV2StateChunkURI = TESSARY_LV2_URI "#state";

// The bundle's folder name and the DSP binary in it.
constexpr const char* kLV2BundleName = "tessary.lv2";
constexpr const char* kLV2BinaryName = "tessary.so";

enum LV2Port : uint32_t {
    kLV2PortEvents = 0,         // atom:Sequence in: midi:MidiEvent, time:Position
    kLV2PortAudioLeft = 1,      // audio out
    kLV2PortAudioRight = 2,     // audio out
    kLV2PortFirstParameter = 3, // parameter i is port 3 + i, i = 0..275
    kLV2PortCount = kLV2PortFirstParameter + kParameterCount,
};

constexpr uint32_t LV2PortOfParameter(int parameter) { return kLV2PortFirstParameter + (uint32_t)parameter; }

// The parameter a port carries, or -1 for the events and audio ports and
// numbers past the last port.
constexpr int LV2ParameterOfPort(uint32_t port) {
    return port >= kLV2PortFirstParameter && port < kLV2PortCount ? (int)(port - kLV2PortFirstParameter) : -1;
}
