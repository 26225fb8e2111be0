// tessary's window on a real X server (Xvfb, started here and stopped by
// its process id): the frame on screen is exactly the framebuffer the
// program dumped (the blit and its channel order), a right-click opens a
// native menu over it, and at GDK_SCALE=2 the framebuffer doubles.
//
// With TESSARY_UI_PICTURES=1 the screenshots are written to
// <build>/test-pictures/standalone/ to be looked at.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "../../TemporaryFolder.h"
#include "../ProgramRun.h"
#include "ServerProcess.h"
#include "apps/snapshot/EditorSession.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/PNG.h"
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// Under AddressSanitizer: what the client library keeps for the life of
// the process is its own, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\nleak:libXtst.so\n"; }

namespace {

const std::string kProgram = std::string(TESSARY_BINARY_DIR) + "/bin/tessary";
const std::string kSuppressions = std::string(TESSARY_TEST_DIR) + "/sanitizer-suppressions.txt";

struct Image {
    std::vector<uint32_t> pixels; // 0x00RRGGBB
    uint32_t width = 0, height = 0;
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[(size_t)y * width + x] & 0xFFFFFFu; }
};

Image DecodePNG(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    Image image;
    PNGReader reader = {};
    reader.data = bytes.data();
    reader.size = bytes.size();
    uint32_t* pixels = nullptr;
    if (!PNGDecode(&reader, &pixels, &image.width, &image.height, malloc, free)) return Image{};
    image.pixels.assign(pixels, pixels + (size_t)image.width * image.height);
    free(pixels);
    return image;
}

// The centre of the editor's first dial at 100 %, in window pixels, from the
// same editor on the headless backend: a right-click there opens the
// parameter's menu whatever the layout is today.
bool FirstDialCentre(const std::string& home, int32_t* x, int32_t* y) {
    const char* previous = getenv("HOME");
    std::string saved = previous ? previous : "";
    setenv("HOME", home.c_str(), 1);
    std::string pack = std::string(TESSARY_BINARY_DIR) + "/bin/Tessary.component/Contents/Resources/respack.dat";
    EditorSession session;
    std::string message;
    bool found = EditorSessionStart(&session, pack.c_str(), &message) && EditorSessionOpen(&session, 100);
    const UIElement* dial = found ? EditorSessionFind(&session, "dial", nullptr, NAN, 0) : nullptr;
    if (dial) EditorSessionElementPoint(&session, dial, x, y);
    EditorSessionEnd(&session);
    if (previous)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
    return dial != nullptr;
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

struct ScreenWindow {
    ::Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool overrideRedirect = false;
};

std::vector<ScreenWindow> ViewableWindows(Display* display) {
    std::vector<ScreenWindow> found;
    ::Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; i++) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        found.push_back(ScreenWindow{children[i], attributes.x, attributes.y, attributes.width, attributes.height,
                                     attributes.override_redirect != 0});
    }
    if (children) XFree(children);
    return found;
}

Image Screenshot(Display* display) {
    Image image;
    ::Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* shot =
        XGetImage(display, root, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (!shot) return image;
    image.width = (uint32_t)attributes.width;
    image.height = (uint32_t)attributes.height;
    image.pixels.resize((size_t)image.width * image.height);
    for (uint32_t y = 0; y < image.height; y++)
        for (uint32_t x = 0; x < image.width; x++) {
            unsigned long p = XGetPixel(shot, (int)x, (int)y);
            uint32_t r = (uint32_t)((p & shot->red_mask) >> __builtin_ctzl(shot->red_mask));
            uint32_t g = (uint32_t)((p & shot->green_mask) >> __builtin_ctzl(shot->green_mask));
            uint32_t b = (uint32_t)((p & shot->blue_mask) >> __builtin_ctzl(shot->blue_mask));
            image.pixels[(size_t)y * image.width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    XDestroyImage(shot);
    return image;
}

void KeepPicture(const Image& image, const std::string& name) {
    if (!getenv("TESSARY_UI_PICTURES")) return;
    std::string folder = std::string(TESSARY_BINARY_DIR) + "/test-pictures/standalone";
    std::filesystem::create_directories(folder);
    const char* message = nullptr;
    ImageWritePNG((folder + "/" + name).c_str(), image.pixels.data(), image.width, image.height, image.width,
                  kImageOrderARGB, &message);
}

// Pixels of the window's region that differ from the frame.
uint64_t Differences(const Image& screen, const ScreenWindow& window, const Image& frame) {
    uint64_t differing = 0;
    for (uint32_t y = 0; y < frame.height; y++)
        for (uint32_t x = 0; x < frame.width; x++)
            differing += screen.at((uint32_t)window.x + x, (uint32_t)window.y + y) != frame.at(x, y);
    return differing;
}

class StandaloneDisplayTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new XvfbServer;
        if (!server->Start()) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // In CI, where Xvfb is installed, a display that does not start fails.
        if (!server && getenv("CI") && !ServerFindProgram("Xvfb").empty()) FAIL() << "Xvfb did not start";
        if (!server) GTEST_SKIP() << "Xvfb is not installed or did not start";
        display = XOpenDisplay(server->display.c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }
    std::vector<std::string> Environment(const std::string& extra = "") {
        std::vector<std::string> environment = {"DISPLAY=" + server->display,
                                                "HOME=" + home.string(),
                                                "XDG_CONFIG_HOME=" + home.string() + "/.config",
                                                "LSAN_OPTIONS=suppressions=" + kSuppressions,
                                                "NO_AT_BRIDGE=1",
                                                "GDK_BACKEND=x11"};
        if (!extra.empty()) environment.push_back(extra);
        return environment;
    }
    // Tessary's window once it is on screen.
    bool FindWindow(ScreenWindow* window, int width, int height) {
        return WaitFor(
            [&] {
                for (const ScreenWindow& candidate : ViewableWindows(display))
                    if (candidate.width == width && candidate.height == height && !candidate.overrideRedirect) {
                        *window = candidate;
                        return true;
                    }
                return false;
            },
            30);
    }

    static XvfbServer* server;
    Display* display = nullptr;
    TemporaryFolder home{"tessary-display"};
};

XvfbServer* StandaloneDisplayTest::server = nullptr;

TEST_F(StandaloneDisplayTest, TheScreenShowsTheDumpedFramebufferAndARightClickOpensAMenu) {
    std::string frame = home.string() + "/fb.png";
    int32_t dialX = 0, dialY = 0;
    ASSERT_TRUE(FirstDialCentre(home.string(), &dialX, &dialY));
    ProgramProcess run =
        ProgramStart(kProgram, {"--no-audio", "--dump-framebuffer", frame, "--exit-after-ms", "20000"}, Environment());
    ASSERT_GT(run.pid, 0);
    ScreenWindow window;
    bool shown = FindWindow(&window, 1381, 702);
    bool dumped = WaitFor([&] { return std::filesystem::exists(frame); }, 30);
    Image first, second;
    std::vector<ScreenWindow> before;
    if (shown && dumped) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first = Screenshot(display);
        before = ViewableWindows(display);
        // A right-click on a dial opens its parameter's menu.
        XTestFakeMotionEvent(display, -1, window.x + dialX, window.y + dialY, 0);
        XTestFakeButtonEvent(display, 3, True, 0);
        XTestFakeButtonEvent(display, 3, False, 0);
        XFlush(display);
    }
    ScreenWindow menu;
    bool menuShown = shown && dumped &&
                     WaitFor(
                         [&] {
                             for (const ScreenWindow& candidate : ViewableWindows(display))
                                 if (candidate.overrideRedirect && candidate.width > 20 && candidate.height > 10) {
                                     menu = candidate;
                                     return true;
                                 }
                             return false;
                         },
                         30);
    if (menuShown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        second = Screenshot(display);
    }
    // Quitting while the menu is open closes it and ends through the teardown.
    kill(run.pid, SIGTERM);
    ProgramResult result = ProgramFinish(&run, 30);
    ASSERT_TRUE(shown) << result.err;
    ASSERT_TRUE(dumped) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;

    Image dump = DecodePNG(frame);
    ASSERT_EQ(dump.width, 1381u);
    ASSERT_EQ(dump.height, 702u);
    ASSERT_EQ(first.width, 1920u);
    KeepPicture(first, "window.png");
    // The window's region is the frame, pixel for pixel and channel for channel.
    EXPECT_EQ(Differences(first, window, dump), 0u);
    // The editor is not one colour: a swapped red and blue would show.
    std::set<uint32_t> colours(dump.pixels.begin(), dump.pixels.end());
    EXPECT_GT(colours.size(), 4u);

    ASSERT_TRUE(menuShown) << result.err;
    KeepPicture(second, "menu.png");
    // The menu opens at the pointer, over the window, and covers the frame there.
    EXPECT_NEAR(menu.x, window.x + dialX, 40);
    EXPECT_NEAR(menu.y, window.y + dialY, 40);
    uint64_t covered = 0;
    for (int y = menu.y; y < menu.y + menu.height; y++)
        for (int x = menu.x; x < menu.x + menu.width; x++)
            covered +=
                second.at((uint32_t)x, (uint32_t)y) != dump.at((uint32_t)(x - window.x), (uint32_t)(y - window.y));
    EXPECT_GT(covered, (uint64_t)(menu.width * menu.height) / 4);
}

TEST_F(StandaloneDisplayTest, AtScaleTwoTheFramebufferDoubles) {
    std::string frame = home.string() + "/fb2.png";
    ProgramProcess run = ProgramStart(kProgram, {"--no-audio", "--dump-framebuffer", frame, "--exit-after-ms", "20000"},
                                      Environment("GDK_SCALE=2"));
    ASSERT_GT(run.pid, 0);
    WaitFor([&] { return std::filesystem::exists(frame); }, 30);
    kill(run.pid, SIGTERM);
    ProgramResult result = ProgramFinish(&run, 30);
    EXPECT_EQ(result.status, 0) << result.err;
    Image dump = DecodePNG(frame);
    EXPECT_EQ(dump.width, 2762u);
    EXPECT_EQ(dump.height, 1404u);
}

TEST_F(StandaloneDisplayTest, WithoutADisplayTheWindowIsAWarningAndTheDumpAFailure) {
    std::vector<std::string> environment = Environment();
    environment[0] = "DISPLAY=:9999";
    ProgramResult result = ProgramRun(kProgram, {"--no-audio", "--exit-after-ms", "300"}, environment, 30);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("tessary: warning: no display: running without the window"), std::string::npos)
        << result.err;
    result = ProgramRun(kProgram, {"--no-audio", "--dump-framebuffer", home.string() + "/x.png"}, environment, 30);
    EXPECT_EQ(result.status, 1) << result.err;
}

// The files named on the command line are checked before anything starts:
// a --state that could not be saved at exit ends the program at once.
TEST(StandaloneProgramTest, TheFilesNamedAreCheckedBeforeAnythingStarts) {
    TemporaryFolder home("tessary-files");
    std::vector<std::string> environment = {"HOME=" + home.string(), "DISPLAY=:9999"};
    struct Case {
        std::string file;
        const char* option;
        std::string message;
    } cases[] = {
        {home.string() + "/missing/state.dat", "--state", "the folder " + home.string() + "/missing does not exist"},
        {home.string() + "/missing.synthpatch", "--patch", "missing.synthpatch: the file does not exist"},
    };
    for (const Case& c : cases) {
        ProgramResult result =
            ProgramRun(kProgram, {"--no-window", "--exit-after-ms", "20000", c.option, c.file}, environment, 30);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Nothing started: no sound was opened or reported.
        EXPECT_EQ(result.err.find("audio"), std::string::npos) << result.err;
    }
}

} // namespace
