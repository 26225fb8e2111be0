// A small LV2 host on lilv for the plugin's tests: it finds the bundle
// through LV2_PATH, instantiates the plugin with the features a host gives
// (URID map and unmap, options with the block length), connects every port,
// writes MIDI and time:Position into the events port at their frames, runs
// blocks of any size and saves and restores state the way lilv hosts do
// (port values included). lilv is an oracle here, never part of the product.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ParameterTable.h"
#include "plugin/lv2/LV2Ports.h"

// One event on the host's timeline: a MIDI message, or a position.
struct LV2TestEvent {
    uint64_t frame;
    uint8_t bytes[3];
    uint8_t size; // 0: a time:Position with the fields below
    double beatsPerMinute = 120.0;
    double speed = 1.0;
    double timelineFrame = 0.0;
};

inline LV2TestEvent LV2TestMidi(uint64_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
    uint8_t size = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
    return LV2TestEvent{frame, {status, data1, data2}, size};
}

inline LV2TestEvent LV2TestPosition(uint64_t frame, double beatsPerMinute, double speed, double timelineFrame) {
    LV2TestEvent event{frame, {0, 0, 0}, 0};
    event.beatsPerMinute = beatsPerMinute;
    event.speed = speed;
    event.timelineFrame = timelineFrame;
    return event;
}

class LV2TestHost {
public:
    // Loads every bundle under lv2Path (the value LV2_PATH takes).
    explicit LV2TestHost(const std::string& lv2Path) {
        setenv("LV2_PATH", lv2Path.c_str(), 1);
        world = lilv_world_new();
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, kLV2PluginURI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        map = LV2_URID_Map{this, [](LV2_URID_Map_Handle handle, const char* text) {
                               return static_cast<LV2TestHost*>(handle)->Map(text);
                           }};
        unmap = LV2_URID_Unmap{this, [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
                                   return static_cast<LV2TestHost*>(handle)->Unmap(urid);
                               }};
    }
    ~LV2TestHost() { lilv_world_free(world); }
    LV2TestHost(const LV2TestHost&) = delete;
    LV2TestHost& operator=(const LV2TestHost&) = delete;

    LV2_URID Map(const char* text) {
        std::lock_guard<std::mutex> lock(mapMutex);
        for (size_t i = 0; i < uris.size(); i++)
            if (uris[i] == text) return (LV2_URID)(i + 1);
        uris.push_back(text);
        return (LV2_URID)uris.size();
    }
    const char* Unmap(LV2_URID urid) {
        std::lock_guard<std::mutex> lock(mapMutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr; // null when the bundle was not found
    LV2_URID_Map map;
    LV2_URID_Unmap unmap;

private:
    std::mutex mapMutex;
    std::vector<std::string> uris;
};

class LV2TestInstance {
public:
    static constexpr size_t kEventBufferBytes = 1 << 20;

    // maximumBlock is what the options tell the plugin (0: no options).
    LV2TestInstance(LV2TestHost* host, double sampleRate, uint32_t maximumBlock, uint32_t bufferFrames = 16384)
        : host(host), left(bufferFrames), right(bufferFrames), eventBuffer(kEventBufferBytes / 8) {
        maximumBlockOption = (int32_t)maximumBlock;
        options[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, host->Map(LV2_BUF_SIZE__maxBlockLength),
                                        sizeof(int32_t), host->Map(LV2_ATOM__Int), &maximumBlockOption};
        options[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mapFeature = LV2_Feature{LV2_URID__map, &host->map};
        unmapFeature = LV2_Feature{LV2_URID__unmap, &host->unmap};
        optionsFeature = LV2_Feature{LV2_OPTIONS__options, options};
        features[0] = &mapFeature;
        features[1] = &unmapFeature;
        features[2] = maximumBlock ? &optionsFeature : nullptr;
        features[3] = nullptr;
        for (int i = 0; i < kParameterCount; i++) ports[i] = ParameterTable[i].hostDefault;
        if (!host->plugin) return;
        instance = lilv_plugin_instantiate(host->plugin, sampleRate, features);
        if (!instance) return;
        lilv_instance_connect_port(instance, kLV2PortEvents, eventBuffer.data());
        lilv_instance_connect_port(instance, kLV2PortAudioLeft, left.data());
        lilv_instance_connect_port(instance, kLV2PortAudioRight, right.data());
        for (int i = 0; i < kParameterCount; i++)
            lilv_instance_connect_port(instance, LV2PortOfParameter(i), &ports[i]);
        lilv_instance_activate(instance);
        lv2_atom_forge_init(&forge, &host->map);
        midiEvent = host->Map(LV2_MIDI__MidiEvent);
        timePosition = host->Map(LV2_TIME__Position);
        timeFrame = host->Map(LV2_TIME__frame);
        timeSpeed = host->Map(LV2_TIME__speed);
        timeBeatsPerMinute = host->Map(LV2_TIME__beatsPerMinute);
    }
    ~LV2TestInstance() {
        if (instance) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }
    LV2TestInstance(const LV2TestInstance&) = delete;
    LV2TestInstance& operator=(const LV2TestInstance&) = delete;

    // One block of `frames` from timeline frame `start`: the events in
    // [start, start + frames) go into the events port at their offsets.
    // Appends the block's output to `out` (interleaved) when given.
    void RunBlock(const std::vector<LV2TestEvent>& events, size_t* next, uint64_t start, uint32_t frames,
                  std::vector<float>* out) {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(eventBuffer.data()), kEventBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        while (*next < events.size() && events[*next].frame < start + frames) {
            const LV2TestEvent& event = events[*next];
            lv2_atom_forge_frame_time(&forge, (int64_t)(event.frame - start));
            if (event.size) {
                lv2_atom_forge_atom(&forge, event.size, midiEvent);
                lv2_atom_forge_write(&forge, event.bytes, event.size);
            } else {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object(&forge, &object, 0, timePosition);
                lv2_atom_forge_key(&forge, timeFrame);
                lv2_atom_forge_long(&forge, (int64_t)event.timelineFrame);
                lv2_atom_forge_key(&forge, timeSpeed);
                lv2_atom_forge_float(&forge, (float)event.speed);
                lv2_atom_forge_key(&forge, timeBeatsPerMinute);
                lv2_atom_forge_float(&forge, (float)event.beatsPerMinute);
                lv2_atom_forge_pop(&forge, &object);
            }
            ++*next;
        }
        lv2_atom_forge_pop(&forge, &sequence);
        lilv_instance_run(instance, frames);
        if (out)
            for (uint32_t i = 0; i < frames; i++) {
                out->push_back(left[i]);
                out->push_back(right[i]);
            }
    }

    // Plays `events` for `totalFrames` in blocks whose sizes `blockSize`
    // gives (called once a block with the block's index); interleaved output.
    std::vector<float> Play(const std::vector<LV2TestEvent>& events, uint64_t totalFrames,
                            const std::function<uint32_t(uint64_t)>& blockSize) {
        std::vector<float> out;
        out.reserve(2 * totalFrames);
        size_t next = 0;
        uint64_t frame = 0;
        for (uint64_t block = 0; frame < totalFrames; block++) {
            uint64_t frames = std::min<uint64_t>(blockSize(block), totalFrames - frame);
            RunBlock(events, &next, frame, (uint32_t)frames, &out);
            frame += frames;
        }
        return out;
    }

    // The state as a lilv host saves it (the plugin's properties and the
    // port values); the caller frees it.
    LilvState* SaveState() {
        return lilv_state_new_from_instance(
            host->plugin, instance, &host->map, nullptr, nullptr, nullptr, nullptr,
            [](const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void* {
                LV2TestInstance* self = static_cast<LV2TestInstance*>(user);
                int parameter = self->ParameterOfSymbol(symbol);
                if (parameter < 0) return nullptr;
                *size = sizeof(float);
                *type = self->host->Map(LV2_ATOM__Float);
                return &self->ports[parameter];
            },
            this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

    // Restores the plugin's properties, then writes the saved port values
    // back into the ports, as lilv hosts do.
    void RestoreState(const LilvState* state) {
        lilv_state_restore(
            state, instance,
            [](const char* symbol, void* user, const void* value, uint32_t size, uint32_t) {
                LV2TestInstance* self = static_cast<LV2TestInstance*>(user);
                int parameter = self->ParameterOfSymbol(symbol);
                if (parameter >= 0 && size == sizeof(float)) std::memcpy(&self->ports[parameter], value, size);
            },
            this, 0, features);
    }

    // The state interface itself, for tests that hand it exact bytes.
    const LV2_State_Interface* StateInterface() const {
        return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
    }

    // The plugin's state chunk as saved by the state interface.
    std::vector<uint8_t> StateChunk() {
        struct Store {
            std::vector<uint8_t> bytes;
        } store;
        StateInterface()->save(
            lilv_instance_get_handle(instance),
            [](LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
                auto* s = static_cast<Store*>(handle);
                s->bytes.assign((const uint8_t*)value, (const uint8_t*)value + size);
                return LV2_STATE_SUCCESS;
            },
            &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return store.bytes;
    }

    // Restores a chunk of the given type (an empty `bytes`: no property at
    // all, as a host resetting the plugin).
    LV2_State_Status RestoreChunk(const std::vector<uint8_t>& bytes, const char* type = LV2_ATOM__Chunk) {
        struct Retrieve {
            const std::vector<uint8_t>* bytes;
            uint32_t type;
            uint32_t key;
        } retrieve{&bytes, host->Map(type), host->Map(kLV2StateChunkURI)};
        return StateInterface()->restore(
            lilv_instance_get_handle(instance),
            [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
                auto* r = static_cast<Retrieve*>(handle);
                if (key != r->key || r->bytes->empty()) return nullptr;
                *size = r->bytes->size();
                *type = r->type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return r->bytes->data();
            },
            &retrieve, 0, features);
    }

    int ParameterOfSymbol(const char* symbol) const {
        for (int i = 0; i < kParameterCount; i++) {
            std::string safe;
            for (const char* c = ParameterTable[i].shortName; *c; c++)
                safe += (isalnum((unsigned char)*c) || *c == '_') ? *c : '_';
            if (safe == symbol) return i;
        }
        return -1;
    }

    LV2TestHost* host;
    LilvInstance* instance = nullptr;
    float ports[kParameterCount];
    std::vector<float> left, right;

private:
    std::vector<uint64_t> eventBuffer; // 8-byte aligned, as atoms need
    LV2_Atom_Forge forge;
    LV2_URID midiEvent = 0, timePosition = 0, timeFrame = 0, timeSpeed = 0, timeBeatsPerMinute = 0;
    int32_t maximumBlockOption = 0;
    LV2_Options_Option options[2];
    LV2_Feature mapFeature, unmapFeature, optionsFeature;
    const LV2_Feature* features[4];
};
