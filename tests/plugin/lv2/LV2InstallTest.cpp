// The installed bundle: cmake --install puts tessary.lv2 under
// <prefix>/lib/lv2, a host finds it there through LV2_PATH, and it plays as
// the build tree's bundle does; copied elsewhere whole (as a user copies it
// into ~/.lv2) it still finds its resource pack.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../../TemporaryFolder.h"
#include "../../apps/ProgramRun.h"
#include "LV2TestHost.h"

namespace {

namespace fs = std::filesystem;

// What `work` wrote to standard error (the plugin reports a missing pack there).
std::string StandardErrorOf(const std::function<void()>& work, const fs::path& scratch) {
    // Flushes what is already buffered to the real standard error, so it does not end up in the
    // scratch file.
    std::fflush(stderr);
    int saved = dup(2);
    // O_TRUNC empties the file, so calls that share a scratch path do not see each other's
    // messages.
    int file = open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, 2);
    work();
    // Must come before descriptor 2 is put back, or text still buffered would miss the file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    std::ifstream in(scratch);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns no samples if the host cannot find the plugin or create an instance.
std::vector<float> PlayANote(const std::string& lv2Path, const fs::path& scratch, std::string* bundle,
                             std::string* errors) {
    LV2TestHost host(lv2Path);
    if (!host.plugin) return {};
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(host.plugin)), nullptr);
    *bundle = path ? path : "";
    lilv_free(path);
    std::vector<float> out;
    *errors = StandardErrorOf(
        [&] {
            // The instance is made and destroyed inside the redirected call, so messages from
            // loading it are caught as well as those from playing.
            LV2TestInstance plugin(&host, 48000, 256);
            if (!plugin.instance) return;
            // In blocks of 256 the note starts in the first block and ends 40 frames into the one
            // that begins at 8960.
            std::vector<LV2TestEvent> events = {LV2TestMidi(100, 0x90, 64, 90), LV2TestMidi(9000, 0x80, 64, 0)};
            out = plugin.Play(events, 12000, [](uint64_t) { return 256u; });
        },
        scratch);
    return out;
}

TEST(LV2Install, TheInstalledBundleAndACopyOfItPlayAsTheBuiltOneDoes) {
    TemporaryFolder root("tessary-lv2-install");
    setenv("HOME", root.string().c_str(), 1);
    fs::path prefix = root.path() / "prefix";
    ProgramResult install =
        ProgramRun(TESSARY_CMAKE_COMMAND, {"--install", TESSARY_BINARY_DIR, "--prefix", prefix.string()}, {}, 300);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    fs::path installed = prefix / "lib" / "lv2";
    fs::path copied = root.path() / "dot-lv2";
    fs::create_directories(copied);
    fs::copy(installed / kLV2BundleName, copied / kLV2BundleName, fs::copy_options::recursive);

    std::string bundle, errors;
    std::vector<float> expected = PlayANote(TESSARY_LV2_PATH, root.path() / "stderr", &bundle, &errors);
    // Two empty results would compare equal below, so the reference must hold samples.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(errors, "") << "the build tree's bundle";
    for (const fs::path& where : {installed, copied}) {
        // The search path holds this one folder, so the build tree's bundle cannot stand in for
        // it.
        std::vector<float> out = PlayANote(where.string(), root.path() / "stderr", &bundle, &errors);
        // A bundle URI ends in a slash, so the first parent_path only drops that slash and the
        // second drops tessary.lv2.
        EXPECT_EQ(fs::path(bundle).parent_path().parent_path(), where) << "the host found " << bundle;
        EXPECT_EQ(errors, "") << where;
        EXPECT_EQ(out, expected) << where;
    }
}

} // namespace
