// Which texts the platform opens, and the opener started without a shell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Platform.h"
#include "tests/TemporaryFolder.h"

namespace {

// Each byte becomes one code point and no UTF-8 is decoded, so the result is the same text only
// for ASCII. The step through uint8_t keeps a byte such as 0xE9 at 0xE9 where char is signed; a
// direct cast would extend the sign to 0xFFFFFFE9.
std::u32string Wide(const std::string& text) {
    std::u32string wide;
    for (char c : text) wide += (char32_t)(uint8_t)c;
    return wide;
}

TEST(PlatformOpener, OnlyFoldersAndWebAddressesAreOpened) {
    TemporaryFolder folder("tessary-opener");
    std::string base = folder.string();
    std::filesystem::create_directories(base + "/My Patches;$(touch x)");
    std::ofstream(base + "/file.synthpatch") << "x";
    const struct {
        std::string text;
        PlatformOpenKind kind;
        std::string address;
    } cases[] = {
        {base, kPlatformOpenFolder, "file://" + base},
        {base + "/My Patches;$(touch x)", kPlatformOpenFolder, "file://" + base + "/My%20Patches%3B%24%28touch%20x%29"},
        {base + "/file.synthpatch", kPlatformOpenRefused, ""}, // a file, not a folder
        {base + "/missing", kPlatformOpenRefused, ""},
        {"https://tessary.audio/", kPlatformOpenWeb, "https://tessary.audio/"},
        {"HTTP://example.org/a b", kPlatformOpenWeb, "HTTP://example.org/a b"},
        {"file:///etc", kPlatformOpenRefused, ""},
        {"javascript:alert(1)", kPlatformOpenRefused, ""},
        {"--help", kPlatformOpenRefused, ""},
        {"relative/folder", kPlatformOpenRefused, ""},
        {"", kPlatformOpenRefused, ""},
    };
    for (const auto& c : cases) {
        // Starts as a pointer that is neither null nor readable, so a refusal that left the output
        // unwritten would show. The call has to set it for every text, and what it sets is freed
        // below.
        char* address = reinterpret_cast<char*>(1);
        std::u32string wide = Wide(c.text);
        EXPECT_EQ(PlatformOpenTarget(wide.c_str(), &address), c.kind) << c.text;
        EXPECT_EQ(address ? std::string(address) : std::string(), c.address) << c.text;
        free(address);
    }
    char* address = nullptr;
    EXPECT_EQ(PlatformOpenTarget(nullptr, &address), kPlatformOpenRefused);
    EXPECT_EQ(address, nullptr);
}

// A stand-in opener on PATH writes each argument it gets on a line: the
// address arrives as one argument, its shell characters untouched.
TEST(PlatformOpener, TheOpenerGetsTheAddressAsOneArgument) {
    TemporaryFolder folder("tessary-opener");
    std::string bin = folder.string() + "/bin", log = folder.string() + "/arguments";
    std::filesystem::create_directories(bin);
    {
        // The inner scope closes the stream, so the script is fully written and no longer open for
        // writing when it is run.
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const char* previous = getenv("PATH");
    std::string saved = previous ? previous : "";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    const char address[] = "https://example.org/?q=a b;touch 'pwned'&$(id)";
    bool launched = PlatformOpenerLaunch(address);
    // Restored before the assertion, which leaves the test at once when it fails.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(launched);
    std::string written;
    // The opener runs on its own after the launch returns, so the log is polled, for at most 500 x
    // 10 ms = 5 s. A log not yet there reads as empty.
    for (int i = 0; i < 500 && written.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        written = text.str();
    }
    // An address split at its space would give two lines here.
    EXPECT_EQ(written, std::string(address) + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder.string() + "/pwned"));
    EXPECT_FALSE(PlatformOpenerLaunch(nullptr));
}

} // namespace
