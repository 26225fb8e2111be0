// Design files: lookup, variables, sizing, geometry, paints, effects, and the
// bounds that keep a broken or hostile design from stalling or crashing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/AddressSpaceLimit.h"
#include "ui/graphics/Design.h"
#include "ui/graphics/ImageWrite.h"

namespace {

struct Rendered {
    int found = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[(size_t)y * width + x]; }
    uint32_t Alpha(uint32_t x, uint32_t y) const { return At(x, y) >> 24; }
};

Rendered Render(const std::string& text, const char* name, std::map<std::string, std::string> variables = {}) {
    std::vector<DesignVariable> list;
    for (auto& [k, v] : variables) list.push_back({k.c_str(), v.c_str()});
    std::string copy = text;
    DesignImage image = {7, 7, nullptr};
    Rendered r;
    r.found = DesignRender(copy.data(), copy.size(), name, list.empty() ? nullptr : list.data(), list.size(), &image);
    if (r.found) {
        r.width = image.width;
        r.height = image.height;
        if (image.pixels) r.pixels.assign(image.pixels, image.pixels + (size_t)image.width * image.height);
        free(image.pixels);
    } else {
        EXPECT_EQ(image.width, 7u) << "out written although nothing was found";
    }
    return r;
}

// A node section with an identity transform placed at (x, y).
std::string Node(const std::string& title, const std::string& type, float x, float y, float w, float h,
                 const std::string& extra = "") {
    char buffer[512];
    snprintf(buffer, sizeof buffer,
             "[%s]\ntype=%s\nopacity=1\nabsoluteTransform00=1\nabsoluteTransform01=0\nabsoluteTransform02=%g\n"
             "absoluteTransform10=0\nabsoluteTransform11=1\nabsoluteTransform12=%g\nwidth=%g\nheight=%g\n",
             title.c_str(), type.c_str(), x, y, w, h);
    return buffer + extra;
}

std::string Solid(const std::string& title, const char* rgb, float opacity = 1) {
    char buffer[128];
    snprintf(buffer, sizeof buffer, "[%s]\ntype=PAINT.SOLID\ncolor=%s\nopacity=%g\n", title.c_str(), rgb, opacity);
    return buffer;
}

// A top node "Top" of w x h holding the given children.
std::string Top(float w, float h, const std::string& children) {
    return Node("1", "FRAME", 0, 0, w, h, "name=Top\nchildren=" + children + "\n");
}

const char* radii(int r) {
    static char buffer[128];
    snprintf(buffer, sizeof buffer, "topLeftRadius=%d\ntopRightRadius=%d\nbottomLeftRadius=%d\nbottomRightRadius=%d\n",
             r, r, r, r);
    return buffer;
}

} // namespace

// Node lookup by name: the first section wins, "$" names need variables,
// and a missing name leaves the output untouched.
TEST(Design, NodeLookup) {
    std::string text = Node("1", "RECTANGLE", 0, 0, 4, 4, std::string("name=A\nfills=9\n") + radii(0)) +
                       Node("2", "RECTANGLE", 0, 0, 4, 4, std::string("name=A\nfills=8\n") + radii(0)) +
                       Node("3", "RECTANGLE", 0, 0, 4, 4, std::string("name=$WHICH\nfills=8\n") + radii(0)) +
                       Solid("9", "1,0,0") + Solid("8", "0,0,1");
    Rendered first = Render(text, "A");
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.At(1, 1) & 0xFFFFFF, 0xFF0000u); // red
    EXPECT_FALSE(Render(text, "B").found);
    EXPECT_FALSE(Render(text, "$WHICH").found);
    Rendered byVariable = Render(text, "B", {{"WHICH", "B"}});
    ASSERT_TRUE(byVariable.found);
    EXPECT_EQ(byVariable.At(1, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_FALSE(Render("", "A").found);
}

// Image size: scale times the integer width plus the extras.
TEST(Design, ImageSize) {
    std::string text = Top(40, 20, "");
    struct Case {
        const char* scale;
        const char* widthExtra;
        const char* heightExtra;
        uint32_t width, height;
    } cases[] = {{"1", "0", "0", 40, 20},
                 {"2", "0", "0", 80, 40},
                 {"2", "0", "1", 80, 41},
                 {"3", "2", "1", 122, 61},
                 {"1.5", "0", "0", 60, 30}};
    for (const Case& c : cases) {
        Rendered r = Render(
            text, "Top",
            {{"RENDER_SCALE", c.scale}, {"RENDER_WIDTH_EXTRA", c.widthExtra}, {"RENDER_HEIGHT_EXTRA", c.heightExtra}});
        EXPECT_EQ(r.width, c.width) << c.scale;
        EXPECT_EQ(r.height, c.height) << c.scale;
        EXPECT_EQ(r.pixels.size(), (size_t)c.width * c.height);
    }
    EXPECT_EQ(Render(text, "Top").width, 40u); // no scale given: 1
}

// "$AUTO_ROTATION" with 0.5 draws exactly what 0.5 draws; an unsupplied
// variable makes the key absent (visible: the node shows).
TEST(Design, Variables) {
    std::string body = Node("2", "RECTANGLE", 8, 2, 4, 10, std::string("fills=9\n") + radii(0)) + Solid("9", "1,1,1");
    std::string byVariable =
        Top(16, 16, "5") + Node("5", "GROUP", 0, 0, 16, 16, "rotation=$AUTO_ROTATION\nchildren=2\n") + body;
    std::string literal = Top(16, 16, "5") + Node("5", "GROUP", 0, 0, 16, 16, "rotation=0.5\nchildren=2\n") + body;
    Rendered a = Render(byVariable, "Top", {{"AUTO_ROTATION", "0.5"}});
    Rendered b = Render(literal, "Top");
    ASSERT_TRUE(a.found && b.found);
    EXPECT_TRUE(a.pixels == b.pixels);
    // Half a turn about the centre (8, 8) moves the bar from x 8-12, y 2-12 to x 4-8, y 4-14.
    EXPECT_EQ(b.Alpha(6, 12), 255u);
    EXPECT_EQ(b.Alpha(9, 3), 0u);

    std::string hidden = Top(8, 8, "2") +
                         Node("2", "RECTANGLE", 0, 0, 8, 8, std::string("visible=$SHOW\nfills=9\n") + radii(0)) +
                         Solid("9", "1,1,1");
    EXPECT_EQ(Render(hidden, "Top").Alpha(4, 4), 255u);
    EXPECT_EQ(Render(hidden, "Top", {{"SHOW", "false"}}).Alpha(4, 4), 0u);
}

// Lists draw in order: "3,7" puts 7 over 3. A bad entry is skipped, not
// looped on; a missing title draws nothing.
TEST(Design, ListsInOrder) {
    std::string shapes = Node("3", "RECTANGLE", 0, 0, 8, 8, std::string("fills=9\n") + radii(0)) +
                         Node("7", "RECTANGLE", 0, 0, 8, 8, std::string("fills=8\n") + radii(0)) + Solid("9", "1,0,0") +
                         Solid("8", "0,0,1");
    EXPECT_EQ(Render(Top(8, 8, "3,7") + shapes, "Top").At(4, 4), 0xFF0000FFu);
    EXPECT_EQ(Render(Top(8, 8, "7,3") + shapes, "Top").At(4, 4), 0xFFFF0000u);
    for (const char* list : {"x,7", "7,x", "7a,", ",,7", "99,7", "-,7", "7,99999999999999999999999999999999999"}) {
        Rendered r = Render(Top(8, 8, list) + shapes, "Top");
        EXPECT_EQ(r.At(4, 4), 0xFF0000FFu) << list;
    }
}

// visible "false" hides the node with its children and effects.
TEST(Design, InvisibleNode) {
    std::string text =
        Top(20, 20, "2") +
        Node("2", "RECTANGLE", 5, 5, 10, 10,
             std::string("visible=false\nfills=9\neffects=40\nchildren=3\n") + radii(0)) +
        Node("3", "RECTANGLE", 0, 0, 20, 20, std::string("fills=9\n") + radii(0)) + Solid("9", "1,1,1") +
        "[40]\ntype=EFFECT.DROP_SHADOW\ncolor=0,0,0,1\noffsetX=2\noffsetY=2\nradius=0\nshowShadowBehindNode=false\n";
    Rendered r = Render(text, "Top");
    for (uint32_t p : r.pixels) ASSERT_EQ(p, 0u);
}

// Rectangle corners: radii beyond half the shorter side make a pill, 0 a
// sharp box, and a radius is multiplied by the render scale once more.
TEST(Design, RectangleRadii) {
    auto rectangle = [](int radius, const char* scale) {
        std::string text = Top(40, 20, "2") +
                           Node("2", "RECTANGLE", 0, 0, 40, 20, std::string("fills=9\n") + radii(radius)) +
                           Solid("9", "1,1,1");
        return Render(text, "Top", {{"RENDER_SCALE", scale}});
    };
    Rendered pill = rectangle(100, "1");
    EXPECT_EQ(pill.Alpha(0, 0), 0u);
    EXPECT_GT(pill.Alpha(0, 10), 200u); // the left end touches x = 0 at mid-height only
    EXPECT_LT(pill.Alpha(0, 3), 128u);
    EXPECT_EQ(pill.Alpha(20, 0), 255u); // the straight top edge
    EXPECT_LT(pill.Alpha(39, 2), 128u);
    Rendered box = rectangle(0, "1");
    EXPECT_EQ(box.Alpha(0, 0), 255u);
    EXPECT_EQ(box.Alpha(39, 19), 255u);
    // Radius 3 at scale 2: 6 node units, 12 pixels around (12, 12).
    Rendered scaled = rectangle(3, "2");
    EXPECT_LT(scaled.Alpha(2, 2), 8u); // a 6-pixel corner would cover these fully
    EXPECT_LT(scaled.Alpha(3, 3), 160u);
    EXPECT_EQ(scaled.Alpha(4, 4), 255u);
    EXPECT_EQ(scaled.Alpha(12, 0), 255u);
    // Radius 8 at scale 2 would be 16 node units: held to 10 (half of 20).
    Rendered held = rectangle(8, "2");
    EXPECT_GT(held.Alpha(0, 20), 240u); // only the vertical middle of the left end reaches x = 0
    EXPECT_LT(held.Alpha(0, 10), 128u);
}

// Even-odd for vector paths: a contour inside another leaves a hole.
TEST(Design, VectorPathHole) {
    std::string text = Top(12, 12, "2") +
                       Node("2", "VECTOR", 0, 0, 12, 12,
                            "fills=9\nvectorPath=M 0 0 L 12 0 L 12 12 L 0 12 Z M 3 3 L 9 3 L 9 9 L 3 9 Z\n") +
                       Solid("9", "1,1,1");
    Rendered r = Render(text, "Top");
    EXPECT_EQ(r.Alpha(1, 1), 255u);
    EXPECT_EQ(r.Alpha(6, 6), 0u);
    EXPECT_EQ(r.Alpha(10, 6), 255u);
    // Broken path texts end without a crash.
    for (const char* path : {"M", "M 1", "C 1 2 3", "L x y Z", "M 0 0 L 1e30 1e30 L -1e30 5 Z", "ZZZZ", "M  1 1"}) {
        std::string broken = Top(12, 12, "2") +
                             Node("2", "VECTOR", 0, 0, 12, 12, std::string("fills=9\nvectorPath=") + path + "\n") +
                             Solid("9", "1,1,1");
        EXPECT_TRUE(Render(broken, "Top").found) << path;
    }
}

namespace {

// A 20 x 20 image with a 10 x 10 square at (4, 4) carrying the given effect.
Rendered WithEffect(const std::string& effect, const std::string& fills = "9", float opacity = 1,
                    const std::string& paint = "") {
    std::string solid = Solid("9", "1,1,1", opacity);
    std::string text = Top(20, 20, "2") +
                       Node("2", "RECTANGLE", 4, 4, 10, 10, "fills=" + fills + "\neffects=40\n" + radii(0)) +
                       (paint.empty() ? solid : paint) + "[40]\n" + effect;
    return Render(text, "Top");
}

const char* dropShadow =
    "type=EFFECT.DROP_SHADOW\ncolor=1,0,0,1\noffsetX=4\noffsetY=4\nradius=0\nshowShadowBehindNode=false\n";

} // namespace

TEST(Design, DropShadow) {
    Rendered r = WithEffect(dropShadow);
    EXPECT_EQ(r.At(8, 8), 0xFFFFFFFFu);   // the node itself
    EXPECT_EQ(r.At(16, 16), 0xFFFF0000u); // shadow to the right and below
    EXPECT_EQ(r.At(16, 6), 0u);           // nothing above the shadow's top
    EXPECT_EQ(r.At(2, 2), 0u);            // nor left of or above the node
    EXPECT_EQ(r.At(6, 16), 0u);

    // Behind a half-transparent node the shadow shows only with showShadowBehindNode.
    std::string behind = dropShadow;
    behind.replace(behind.find("false"), 5, "true");
    Rendered hidden = WithEffect(dropShadow, "9", 0.5f);
    Rendered shown = WithEffect(behind, "9", 0.5f);
    EXPECT_EQ(hidden.At(12, 12) & 0xFF, hidden.At(12, 12) >> 16 & 0xFF);      // white-ish, no red tint
    EXPECT_GT(shown.At(12, 12) >> 16 & 0xFF, (shown.At(12, 12) & 0xFF) + 50); // red shows through

    // No fills, no shadow; a layer blur still applies.
    Rendered noFills = WithEffect(dropShadow, "");
    for (uint32_t p : noFills.pixels) ASSERT_EQ(p, 0u);
}

TEST(Design, InnerShadowStaysInsideTheFill) {
    Rendered r = WithEffect("type=EFFECT.INNER_SHADOW\ncolor=1,0,0,1\noffsetX=3\noffsetY=3\nradius=2\n");
    for (uint32_t y = 0; y < 20; y++)
        for (uint32_t x = 0; x < 20; x++) {
            bool inside = x >= 4 && x < 14 && y >= 4 && y < 14;
            if (!inside) {
                ASSERT_EQ(r.At(x, y), 0u) << x << "," << y;
            }
        }
    EXPECT_GT(r.At(5, 5) >> 16 & 0xFF, (r.At(5, 5) & 0xFF) + 50); // red along the top-left inside edge
    EXPECT_EQ(r.At(12, 12), 0xFFFFFFFFu);                         // untouched further in
}

// A gradient without stops paints nothing, yet its coverage counts: the
// drop shadow is cut out under the (invisible) node.
TEST(Design, EmptyGradientStillRecordsCoverage) {
    std::string paint =
        "[9]\ntype=PAINT.GRADIENT_LINEAR\nopacity=1\ngradientTransform00=1\ngradientTransform01=0\n"
        "gradientTransform02=0\ngradientTransform10=0\ngradientTransform11=1\ngradientTransform12=0\n"
        "gradientStops=\n";
    Rendered r = WithEffect(dropShadow, "9", 1, paint);
    EXPECT_EQ(r.At(10, 10), 0u);          // under the node: neither paint nor shadow
    EXPECT_EQ(r.At(16, 16), 0xFFFF0000u); // the shadow outside it
}

namespace {

// Direct 2-D Gaussian convolution in double precision, with the blur's own
// truncation at ceil(3 sigma) taps and clamped edges.
double Convolve(const std::vector<double>& image, int width, int height, int x, int y, double sigma) {
    int taps = (int)ceil(3 * sigma);
    double sum = 0, total = 0;
    for (int j = -taps; j <= taps; j++)
        for (int i = -taps; i <= taps; i++) {
            double w = exp(-(i * i + j * j) / (2 * sigma * sigma));
            int sx = std::min(width - 1, std::max(0, x + i)), sy = std::min(height - 1, std::max(0, y + j));
            sum += w * image[(size_t)sy * width + sx];
            total += w;
        }
    return sum / total;
}

} // namespace

// The blur itself on a float image with clamped edges: within 2/255 of the
// direct convolution in every channel.
TEST(Design, GaussianBlurMatchesDirectConvolution) {
    const int width = 23, height = 17;
    uint32_t seed = 5;
    for (float radius : {0.7f, 2.0f, 5.5f}) {
        std::vector<float> pixels(4 * (width * height + 1));
        std::vector<std::vector<double>> channels(4, std::vector<double>(width * height));
        for (int k = 0; k < width * height; k++)
            for (int c = 0; c < 4; c++) {
                seed = seed * 1664525u + 1013904223u;
                float v = (k / width + k % width) % 7 < 3 ? (float)(seed >> 24) / 255.0f : 0.0f;
                pixels[4 * k + c] = v;
                channels[c][k] = v;
            }
        ASSERT_EQ(DesignGaussianBlur(pixels.data(), width, height, 1, radius), 1);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                for (int c = 0; c < 4; c++)
                    ASSERT_NEAR(pixels[4 * (y * width + x) + c], Convolve(channels[c], width, height, x, y, radius / 2),
                                2.0 / 255)
                        << radius << " " << x << "," << y;
    }
}

// Wide blurs run as box passes whose cost does not grow with the radius;
// on shapes (hard edges, a ring, a dot) they stay within 2/255 of the
// truncated Gaussian, in both edge modes. The reference is the separable
// convolution in double precision.
TEST(Design, WideBlurMatchesGaussianOnShapes) {
    const int width = 150, height = 110;
    std::vector<double> shape((size_t)width * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            double dx = x - 100.0, dy = y - 55.0, r = sqrt(dx * dx + dy * dy);
            bool box = x >= 20 && x < 60 && y >= 15 && y < 90;
            bool ring = r > 25 && r < 31;
            shape[(size_t)y * width + x] = box ? 1.0 : ring ? 0.8 : (x == 75 && y == 30) ? 1.0 : 0.0;
        }
    for (float radius : {11.0f, 24.0f, 63.0f, 100.0f})
        for (int clamp : {1, 0}) {
            const double border = 0.25;
            std::vector<float> pixels(4 * ((size_t)width * height + 1));
            for (size_t k = 0; k < shape.size(); k++)
                for (int c = 0; c < 4; c++) pixels[4 * k + c] = (float)(c == 3 ? shape[k] : 1 - shape[k]);
            for (int c = 0; c < 4; c++) pixels[4 * shape.size() + c] = (float)border;
            ASSERT_EQ(DesignGaussianBlur(pixels.data(), width, height, clamp, radius), 1);
            double sigma = radius / 2;
            int taps = (int)ceil(3 * sigma);
            std::vector<double> weights(2 * taps + 1);
            double total = 0;
            for (int i = -taps; i <= taps; i++) total += weights[i + taps] = exp(-i * i / (2 * sigma * sigma));
            auto sample = [&](const std::vector<double>& image, int x, int y) {
                if (x >= 0 && x < width && y >= 0 && y < height) return image[(size_t)y * width + x];
                if (!clamp) return -1.0; // the border pixel, told apart below
                return image[(size_t)std::min(height - 1, std::max(0, y)) * width +
                             std::min(width - 1, std::max(0, x))];
            };
            for (int channel : {3, 0}) {
                std::vector<double> source(shape.size()), vertical(shape.size());
                for (size_t k = 0; k < shape.size(); k++) source[k] = channel == 3 ? shape[k] : 1 - shape[k];
                for (int y = 0; y < height; y++)
                    for (int x = 0; x < width; x++) {
                        double sum = 0;
                        for (int i = -taps; i <= taps; i++) {
                            double v = sample(source, x, y + i);
                            sum += weights[i + taps] * (v < 0 ? border : v);
                        }
                        vertical[(size_t)y * width + x] = sum / total;
                    }
                for (int y = 0; y < height; y++)
                    for (int x = 0; x < width; x++) {
                        double sum = 0;
                        for (int i = -taps; i <= taps; i++) {
                            double v = sample(vertical, x + i, y);
                            sum += weights[i + taps] * (v < 0 ? border : v);
                        }
                        ASSERT_NEAR(pixels[4 * ((size_t)y * width + x) + channel], sum / total, 2.0 / 255)
                            << "radius " << radius << " clamp " << clamp << " channel " << channel << " at " << x << ","
                            << y;
                    }
            }
        }
}

// Nested nodes that each blur their whole layer three times at the largest
// radius: the render runs out of its work budget and gives an empty image
// instead of keeping the thread for minutes.
TEST(Design, NestedBlursRunOutOfWork) {
    std::string text = Top(1000, 1000, "2");
    for (int i = 2; i < 12; i++)
        text += Node(std::to_string(i), "RECTANGLE", 0, 0, 1000, 1000,
                     "fills=9\neffects=40,40,40\nchildren=" + std::to_string(i + 1) + "\n" + radii(0));
    text += Solid("9", "1,1,1") + "[40]\ntype=EFFECT.LAYER_BLUR\nradius=100\n";
    Rendered r = Render(text, "Top");
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.width, 0u);
    EXPECT_TRUE(r.pixels.empty());
    // The same tree with one blur fits the budget.
    std::string one = Top(200, 200, "2") +
                      Node("2", "RECTANGLE", 20, 20, 160, 160, std::string("fills=9\neffects=40\n") + radii(0)) +
                      Solid("9", "1,1,1") + "[40]\ntype=EFFECT.LAYER_BLUR\nradius=100\n";
    Rendered fits = Render(one, "Top");
    EXPECT_EQ(fits.width, 200u);
    EXPECT_GT(fits.Alpha(100, 100), 0u);
}

// The layer blur of a rendered node against the convolution of the same node
// unblurred: alpha everywhere and colour wherever alpha remains, within 2/255
// (the conversions to bytes and the composite truncate by up to one each).
TEST(Design, LayerBlurMatchesGaussianConvolution) {
    std::map<std::string, std::string> place = {{"RENDER_X_OFFSET", "6"},
                                                {"RENDER_Y_OFFSET", "4"},
                                                {"RENDER_WIDTH_EXTRA", "14"},
                                                {"RENDER_HEIGHT_EXTRA", "10"}};
    for (const char* radius : {"1", "2.5", "6"}) {
        std::string node = Node("2", "ELLIPSE", 0, 0, 18, 14, "name=Top\nfills=9\n");
        std::string shape = node + Solid("9", "0.9,0.5,0.2", 1);
        std::string blurred = node + "effects=40\n" + Solid("9", "0.9,0.5,0.2", 1) +
                              "[40]\ntype=EFFECT.LAYER_BLUR\nradius=" + radius + "\n";
        Rendered sharp = Render(shape, "Top", place), soft = Render(blurred, "Top", place);
        ASSERT_EQ(soft.width, 32u);
        ASSERT_EQ(soft.height, 24u);
        for (int shift = 0; shift < 32; shift += 8) {
            std::vector<double> channel(32 * 24);
            for (int k = 0; k < 32 * 24; k++) channel[k] = sharp.pixels[k] >> shift & 0xFF;
            for (int y = 0; y < 24; y++)
                for (int x = 0; x < 32; x++) {
                    // Colour under zero alpha does not survive the composite into the image.
                    if (shift < 24 && soft.Alpha(x, y) == 0) continue;
                    double expected = Convolve(channel, 32, 24, x, y, atof(radius) / 2);
                    ASSERT_NEAR((double)(soft.At(x, y) >> shift & 0xFF), expected, 2.0)
                        << "radius " << radius << " at " << x << "," << y << " shift " << shift;
                }
        }
    }
}

// Hostile values end quickly with a bounded (possibly empty) image.
TEST(Design, AbsurdValuesAreBounded) {
    auto start = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, std::string> variables;
    } cases[] = {
        {"huge size", Top(1e9f, 1e9f, ""), {}},
        {"huge scale", Top(40, 40, ""), {{"RENDER_SCALE", "1e30"}}},
        {"negative scale", Top(40, 40, ""), {{"RENDER_SCALE", "-2"}}},
        {"nan scale", Top(40, 40, ""), {{"RENDER_SCALE", "nan"}}},
        {"self child", Top(16, 16, "1"), {}},
        {"cycle of two", Top(16, 16, "2") + Node("2", "GROUP", 0, 0, 16, 16, "children=1,2\n"), {}},
        {"huge ellipse",
         Top(16, 16, "2") + Node("2", "ELLIPSE", 0, 0, 1e30f, 1e30f, "fills=9\n") + Solid("9", "1,1,1"),
         {}},
        {"tiny ellipse",
         Top(16, 16, "2") + Node("2", "ELLIPSE", 0, 0, 1e-30f, 1e-30f, "fills=9\n") + Solid("9", "1,1,1"),
         {}},
        {"polygon points",
         Top(16, 16, "2") + Node("2", "POLYGON", 0, 0, 16, 16, "pointCount=2000000000\ncornerRadius=1e30\nfills=9\n") +
             Solid("9", "1,1,1"),
         {}},
        {"radius",
         Top(16, 16, "2") +
             Node("2", "RECTANGLE", 0, 0, 16, 16,
                  "fills=9\ntopLeftRadius=1e30\ntopRightRadius=-1e30\nbottomLeftRadius=nan\nbottomRightRadius=x\n") +
             Solid("9", "1,1,1"),
         {}},
        {"blur",
         Top(16, 16, "2") + Node("2", "RECTANGLE", 0, 0, 16, 16, std::string("fills=9\neffects=40\n") + radii(0)) +
             Solid("9", "1,1,1") + "[40]\ntype=EFFECT.LAYER_BLUR\nradius=1e30\n",
         {}},
        {"shadow",
         Top(16, 16, "2") + Node("2", "RECTANGLE", 0, 0, 16, 16, std::string("fills=9\neffects=40\n") + radii(0)) +
             Solid("9", "1,1,1") +
             "[40]\ntype=EFFECT.DROP_SHADOW\ncolor=0,0,0,1\noffsetX=2000000000\noffsetY=-2000000000\nradius=1e30\n",
         {}},
        {"stroke",
         Top(16, 16, "2") +
             Node("2", "RECTANGLE", 0, 0, 16, 16,
                  std::string("strokes=9\nstrokeWeight=1e30\nstrokeAlign=CENTER\nstrokeMiterLimit=1e30\n") + radii(0)) +
             Solid("9", "1,1,1"),
         {}},
        {"colour",
         Top(16, 16, "2") + Node("2", "RECTANGLE", 0, 0, 16, 16, std::string("fills=9\n") + radii(0)) +
             Solid("9", "1e9,-5,nan", 7),
         {}},
        {"gradient",
         Top(16, 16, "2") + Node("2", "RECTANGLE", 0, 0, 0, 16, std::string("fills=9\n") + radii(0)) +
             "[9]\ntype=PAINT.GRADIENT_RADIAL\nopacity=1\ngradientStops=1,1,1,1,0;0,0,0,1,1;\n",
         {}},
    };
    for (const Case& c : cases) {
        Rendered r = Render(c.text, "Top", c.variables);
        EXPECT_TRUE(r.found) << c.name;
        EXPECT_LE((uint64_t)r.width * r.height, (uint64_t)DesignImagePixelLimit) << c.name;
    }
    // A deep (not cyclic) chain stops at the depth limit.
    std::string chain = Top(8, 8, "2");
    for (int i = 2; i < 200; i++)
        chain += Node(std::to_string(i), "GROUP", 0, 0, 8, 8, "children=" + std::to_string(i + 1) + "\n");
    EXPECT_TRUE(Render(chain, "Top").found);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
}

// A failed allocation anywhere in the render gives an empty image, not a
// crash: a child process renders under an address-space limit that runs out
// at different depths of the tree.
TEST(Design, FailedAllocationGivesEmptyImage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit does not mix with the sanitizer's shadow memory";
#else
    std::string text = Top(1000, 1000, "2") + Node("2", "GROUP", 0, 0, 1000, 1000, "children=3\n") +
                       Node("3", "RECTANGLE", 0, 0, 1000, 1000, std::string("fills=9\neffects=40\n") + radii(4)) +
                       Solid("9", "1,1,1") + "[40]\ntype=EFFECT.LAYER_BLUR\nradius=3\n";
    for (long extraMegabytes : {2L, 7L, 13L, 21L, 30L, 45L, 52L, 200L}) {
        int status = RunWithAddressSpaceLimit((uint64_t)extraMegabytes << 20, [&] {
            DesignImage image = {};
            int found = DesignRender(text.data(), text.size(), "Top", nullptr, 0, &image);
            // Either the whole image or an empty one, never a part.
            bool whole = image.width == 1000 && image.height == 1000 && image.pixels;
            bool empty = image.width == 0 && image.height == 0 && !image.pixels;
            return found && (whole || empty) ? (empty ? 10 : 11) : 1;
        });
        ASSERT_NE(status, -1) << "render crashed with " << extraMegabytes << " MB to spare";
        EXPECT_TRUE(status == 10 || status == 11) << extraMegabytes;
        if (extraMegabytes == 2) {
            EXPECT_EQ(status, 10); // not even the output
        }
        if (extraMegabytes == 200) {
            EXPECT_EQ(status, 11); // room for everything
        }
    }
#endif
}

// A document parsed once renders every frame exactly as a fresh render of
// the text does, whatever order the frames come in (its unchanging nodes'
// layers are kept between renders); the skin's own designs too.
TEST(Design, DocumentRendersAsTheText) {
    for (const std::string& file :
         {std::string("TestDial.ini"), std::string(TESSARY_SOURCE_DIR "/resources/designs/TessarySynthDialNormal.ini"),
          std::string(TESSARY_SOURCE_DIR "/resources/designs/TessarySynthSlider.ini")}) {
        std::string text;
        {
            FILE* f = fopen(file.c_str(), "rb");
            ASSERT_NE(f, nullptr) << file;
            char chunk[4096];
            size_t got;
            while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
            fclose(f);
        }
        const char* node = file.find("Slider") != std::string::npos ? "AutoSlider" : "AutoExportGroup";
        DesignDocument* document = DesignDocumentParse(text.data(), text.size());
        ASSERT_NE(document, nullptr);
        for (const char* scale : {"2", "1", "2", "3"})
            for (const char* turn : {"0.1", "0.73", "0.45", "0.1"})
                for (const char* main : {"true", "false"}) {
                    std::map<std::string, std::string> variables = {
                        {"AUTO_GRADIENT", "0.3,0.3,0.4,1,0;0.9,0.5,0.5,1,0.45;0.6,0.3,0.9,1,1.0;"},
                        {"AUTO_ROTATION", turn},
                        {"AUTO_HANDLE_Y", std::to_string(-21 - 71 * atof(turn))},
                        {"AUTO_MAIN_LAYER", main},
                        {"AUTO_MOD_LAYER", strcmp(main, "true") ? "true" : "false"},
                        {"RENDER_HEIGHT_EXTRA", "1"},
                        {"RENDER_Y_OFFSET", "0.9"},
                        {"RENDER_SCALE", scale}};
                    Rendered fresh = Render(text, node, variables);
                    std::vector<DesignVariable> list;
                    for (auto& [k, v] : variables) list.push_back({k.c_str(), v.c_str()});
                    DesignImage image = {};
                    ASSERT_EQ(DesignRenderDocument(document, node, list.data(), list.size(), &image), 1);
                    ASSERT_EQ(image.width, fresh.width);
                    ASSERT_EQ(image.height, fresh.height);
                    EXPECT_TRUE(std::equal(fresh.pixels.begin(), fresh.pixels.end(), image.pixels))
                        << file << " scale " << scale << " turn " << turn << " main " << main;
                    free(image.pixels);
                }
        DesignDocumentFree(document);
    }
}

// The test dial at 100, 200 and 300 %, side by side, for a person to look at:
// TESSARY_BINARY_DIR/design-sheet.png. Also checks the frames are not empty.
TEST(Design, ContactSheet) {
    std::string text;
    {
        FILE* f = fopen("TestDial.ini", "rb");
        ASSERT_NE(f, nullptr);
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
        fclose(f);
    }
    const char* gradient =
        "0.3725,0.3882,0.4275,1,0;0.3725,0.3882,0.4275,1,0.499900;0.9922,0.5725,0.5725,1,0.500000;"
        "0.6627,0.3255,0.9255,1,1.0;";
    std::vector<Rendered> frames;
    for (const char* scale : {"1", "2", "3"})
        for (const char* rotation : {"0.1", "0.5", "0.9"}) {
            Rendered r = Render(text, "AutoExportGroup",
                                {{"AUTO_GRADIENT", gradient},
                                 {"AUTO_ROTATION", rotation},
                                 {"AUTO_MAIN_LAYER", "true"},
                                 {"AUTO_MOD_LAYER", "false"},
                                 {"RENDER_HEIGHT_EXTRA", "1"},
                                 {"RENDER_Y_OFFSET", "0.9"},
                                 {"RENDER_SCALE", scale}});
            ASSERT_TRUE(r.found);
            uint32_t s = (uint32_t)atoi(scale);
            EXPECT_EQ(r.width, 60 * s);
            EXPECT_EQ(r.height, 60 * s + 1);
            EXPECT_EQ(r.Alpha(30 * s, 30 * s), 255u);
            frames.push_back(r);
        }
    uint32_t width = 3 * (60 + 120 + 180) + 40, height = 190;
    std::vector<uint32_t> sheet((size_t)width * height, 0xFF202020u);
    uint32_t x = 10;
    for (const Rendered& r : frames) {
        for (uint32_t j = 0; j < r.height; j++)
            for (uint32_t i = 0; i < r.width; i++) {
                uint32_t s = r.At(i, j), a = s >> 24;
                uint32_t& d = sheet[(size_t)(j + 5) * width + x + i];
                uint32_t out = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8)
                    out |= ((((s >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * (255 - a)) / 255) << shift;
                d = out;
            }
        x += r.width + 4;
    }
    const char* message = nullptr;
    std::string path = std::string(TESSARY_BINARY_DIR) + "/design-sheet.png";
    EXPECT_TRUE(ImageWritePNG(path.c_str(), sheet.data(), width, height, width, kImageOrderARGB, &message)) << message;
}
