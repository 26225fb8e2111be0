/*
 * Opens the plugin library at run time and checks that one factory symbol can be looked up while
 * two internal ones cannot. The factory's function table then drives an instance through its life:
 * format, initialise, a note, a render, and a state round trip.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/au/AUHost.h"

namespace {

// Loads the built libTessary.so as a host would and drives one instance.
TEST(PluginLibrary, FactoryIsTheOnlyEntry) {
    void* library = dlopen(TESSARY_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto factory = reinterpret_cast<AUFactoryFunction>(dlsym(library, "MyInstrumentFactory"));
    ASSERT_NE(factory, nullptr);
    // Nothing else is exported: neither the C++ entry points nor the engine.
    EXPECT_EQ(dlsym(library, "_Z24PluginInitialiseInstanceP8MyPlugin"), nullptr);
    EXPECT_EQ(dlsym(library, "_Z17MIDIHandleMessageP8MyPluginhhh"), nullptr);

    // Only the middle code differs from the matching description below, so a null here shows that
    // the factory compares it.
    AUComponentDescription other{AUFourCharCode("aumu"), AUFourCharCode("xxxx"), AUFourCharCode("Obln")};
    EXPECT_EQ(factory(&other), nullptr);
    AUComponentDescription ours{AUFourCharCode("aumu"), AUFourCharCode("tssy"), AUFourCharCode("Obln")};
    const AUPluginInterface* au = factory(&ours);
    ASSERT_NE(au, nullptr);
    EXPECT_EQ(au->version, (uint32_t)AUPluginInterfaceVersion);

    AUInstance* instance = au->create();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(au->setOutputFormat(instance, 44100, 2), 0);
    ASSERT_EQ(au->initialise(instance), 0);
    au->midiEvent(instance, 0x90, 60, 100, 0);
    AUBufferList list{};
    list.bufferCount = 2;
    EXPECT_EQ(au->render(instance, nullptr, nullptr, 256, &list), 0);
    CFValue* bytes = nullptr;
    ASSERT_EQ(au->saveStateBytes(instance, &bytes), 0);
    EXPECT_EQ(au->restoreStateBytes(instance, au->dataBytes(bytes), au->dataLength(bytes)), 0);
    au->valueRelease(bytes);
    // The table and its functions live in the library, so the value and the instance must go
    // before dlclose unmaps them.
    au->destroy(instance);
    dlclose(library);
}

} // namespace
