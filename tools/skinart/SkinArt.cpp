// tessary-skinart: turns the artwork sources (resources/designs/artwork/*.art)
// into the skin's PNG images at 100, 200 and 300 %, drawn by the
// instrument's own design renderer and bitmap font, written by its own PNG
// writer, and a manifest for the pack builder.
//
//   tessary-skinart --out DIR --manifest FILE --font NAME=BLOCK ...
//                   [--designs DIR] [--jobs N] [--only IMAGE] [--dump IMAGE] SOURCE.art ...
//
// The images are drawn by up to N processes at once (4 by default); the
// output does not depend on N.
//
// Every shape becomes a one-node design text (a rectangle, ellipse or vector
// path with its paints, stroke and effects) rendered at the scale and placed
// on the image; text is laid glyph by glyph from the font blocks, so printed
// labels look exactly like the editor's own text. Shapes on whole design
// units stay crisp at every scale. Each image in UIStyleImageList.h must be
// defined, at its nominal size.
//
// The source language (see resources/designs/artwork/README.md):
//   colour NAME PAINT               a named colour (#RRGGBB or #RRGGBBAA)
//   define NAME PARAM ...  ... end  a macro; "NAME ARG ..." expands it, $PARAM in its body
//   for VAR FROM TO [STEP] ... end  repeats its body with $VAR
//   image NAME  ...  end            one style image
//   rect | ellipse X Y W H [ATTR=VALUE ...]
//   path X Y W H "M x y L x y C ... Z" [ATTR=VALUE ...]   (path coordinates relative to X, Y)
//   line X Y W H "M x y L x y C ..." stroke=PAINT width=W  an open path, stroked along its length
//   text X Y W H "TEXT" [font=ui|bold|light] [size=PIXELS] [colour=C] [align=left|centre|right]
//                [tracking=UNITS]
// Shape attributes: fill=PAINT (repeatable), stroke=PAINT width=W align=inside|centre|outside,
// radius=R or R,R,R,R (top left, top right, bottom right, bottom left), shadow=DX,DY,BLUR,COLOUR,
// inner=DX,DY,BLUR,COLOUR, blur=R, opacity=O. PAINT is a colour, NAME%ALPHA, or
// vgrad(...), hgrad(...), radial(...), angular(...) of colours, each optionally @POSITION.
// Numbers may be expressions without spaces: $x+4, ($w-20)/2.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "ui/graphics/Design.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UIStyleImageList.h"

namespace {

// ---------------------------------------------------------------------------
// Failures

std::string artWhere; // "file:line: " of the line being read

[[noreturn]] void ArtFail(const std::string& text) {
    fprintf(stderr, "tessary-skinart: %s%s\n", artWhere.c_str(), text.c_str());
    exit(1);
}

bool ArtReadFile(const std::string& path, std::string* text) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text->append(chunk, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// ---------------------------------------------------------------------------
// Source lines, macros and loops

struct ArtLine {
    std::string text;
    std::string where;
};

struct ArtMacro {
    std::vector<std::string> parameters;
    std::vector<ArtLine> body;
};

struct ArtImageSource {
    std::string name;
    std::vector<ArtLine> body;
    std::string where;
};

std::map<std::string, ArtMacro> artMacros;
std::map<std::string, std::string> artColours; // name -> #RRGGBBAA
std::vector<ArtImageSource> artImages;

// Splits at white space; a double-quoted string is one word (quotes kept).
std::vector<std::string> ArtWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        // A comment starts with "#" as the first word or "# " anywhere; "#RRGGBB" is a colour.
        if (i >= line.size()) break;
        if (line[i] == '#' && (words.empty() || i + 1 >= line.size() || line[i + 1] == ' ' || line[i + 1] == '\t'))
            break;
        size_t start = i;
        if (line[i] == '"') {
            i = line.find('"', i + 1);
            if (i == std::string::npos) ArtFail("a quoted text has no closing quote");
            i++;
        } else {
            int depth = 0; // keep "vgrad(a, b)" together even with spaces inside
            while (i < line.size() && (depth > 0 || (line[i] != ' ' && line[i] != '\t'))) {
                if (line[i] == '(') depth++;
                if (line[i] == ')') depth--;
                i++;
            }
        }
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool ArtIsIdentifier(char c) { return isalnum((unsigned char)c) || c == '_'; }

// Replaces $NAME by its value wherever NAME is a whole identifier.
std::string ArtSubstitute(const std::string& text, const std::map<std::string, std::string>& values) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '$') {
            size_t end = i + 1;
            while (end < text.size() && ArtIsIdentifier(text[end])) end++;
            auto found = values.find(text.substr(i + 1, end - i - 1));
            if (found != values.end()) {
                out += found->second;
                i = end;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Reads lines up to the matching "end"; nested blocks are kept whole.
std::vector<ArtLine> ArtBlock(const std::vector<ArtLine>& lines, size_t* at) {
    std::vector<ArtLine> body;
    int depth = 1;
    for (; *at < lines.size(); (*at)++) {
        std::vector<std::string> w = ArtWords(lines[*at].text);
        if (!w.empty() && (w[0] == "define" || w[0] == "for" || w[0] == "image")) depth++;
        if (!w.empty() && w[0] == "end" && --depth == 0) {
            (*at)++;
            return body;
        }
        body.push_back(lines[*at]);
    }
    ArtFail("a block has no \"end\"");
}

// ---------------------------------------------------------------------------
// Numbers: + - * / and parentheses over decimal numbers

struct ArtExpression {
    const char* p;
    double Primary() {
        if (*p == '(') {
            p++;
            double v = Sum();
            if (*p != ')') ArtFail("an expression misses its \")\"");
            p++;
            return v;
        }
        if (*p == '-') {
            p++;
            return -Primary();
        }
        char* end;
        double v = strtod(p, &end);
        if (end == p) ArtFail(std::string("not a number: ") + p);
        p = end;
        return v;
    }
    double Product() {
        double v = Primary();
        while (*p == '*' || *p == '/') {
            char op = *p++;
            double r = Primary();
            v = op == '*' ? v * r : v / r;
        }
        return v;
    }
    double Sum() {
        double v = Product();
        while (*p == '+' || *p == '-') {
            char op = *p++;
            double r = Product();
            v = op == '+' ? v + r : v - r;
        }
        return v;
    }
};

double ArtNumber(const std::string& text) {
    if (text.find('$') != std::string::npos) ArtFail("unknown variable in \"" + text + "\"");
    ArtExpression e = {text.c_str()};
    double v = e.Sum();
    if (*e.p) ArtFail("not a number: \"" + text + "\"");
    if (!std::isfinite(v)) ArtFail("not a finite number: \"" + text + "\"");
    return v;
}

// ---------------------------------------------------------------------------
// Colours and paints

struct ArtColour {
    double r, g, b, a; // 0-1
};

ArtColour ArtParseColour(std::string text) {
    double alphaScale = 1;
    size_t percent = text.find('%');
    if (percent != std::string::npos) {
        alphaScale = ArtNumber(text.substr(percent + 1)) / 100;
        text = text.substr(0, percent);
    }
    auto named = artColours.find(text);
    if (named != artColours.end()) text = named->second;
    if (text.size() != 7 && text.size() != 9) ArtFail("unknown colour \"" + text + "\"");
    if (text[0] != '#') ArtFail("unknown colour \"" + text + "\"");
    unsigned v[4] = {0, 0, 0, 255};
    for (size_t i = 0; 1 + 2 * i < text.size(); i++) {
        char pair[3] = {text[1 + 2 * i], text[2 + 2 * i], 0};
        char* end;
        v[i] = (unsigned)strtoul(pair, &end, 16);
        if (*end) ArtFail("bad colour \"" + text + "\"");
    }
    return {v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, v[3] / 255.0 * alphaScale};
}

struct ArtStop {
    ArtColour colour;
    double position;
};

enum ArtPaintKind { kArtSolid, kArtVertical, kArtHorizontal, kArtRadial, kArtAngular };

struct ArtPaint {
    ArtPaintKind kind = kArtSolid;
    std::vector<ArtStop> stops; // one stop for a solid colour
};

ArtPaint ArtParsePaint(const std::string& text) {
    ArtPaint paint;
    size_t open = text.find('(');
    if (open == std::string::npos) {
        paint.stops.push_back({ArtParseColour(text), 0});
        return paint;
    }
    std::string kind = text.substr(0, open);
    if (kind == "vgrad")
        paint.kind = kArtVertical;
    else if (kind == "hgrad")
        paint.kind = kArtHorizontal;
    else if (kind == "radial")
        paint.kind = kArtRadial;
    else if (kind == "angular")
        paint.kind = kArtAngular;
    else
        ArtFail("unknown paint \"" + kind + "\"");
    if (text.back() != ')') ArtFail("a paint misses its \")\"");
    std::string list = text.substr(open + 1, text.size() - open - 2);
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!item.empty() && item[0] == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (items.size() < 2) ArtFail("a gradient needs two colours or more");
    for (size_t i = 0; i < items.size(); i++) {
        size_t at = items[i].find('@');
        double position =
            at == std::string::npos ? (double)i / (double)(items.size() - 1) : ArtNumber(items[i].substr(at + 1));
        paint.stops.push_back({ArtParseColour(items[i].substr(0, at)), position});
    }
    return paint;
}

// ---------------------------------------------------------------------------
// Fonts

struct ArtFont {
    std::vector<uint8_t> block;
};
std::map<std::string, ArtFont> artFonts;

uint32_t ArtRead32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The table of the exact pixel size in a block; false when it has none.
bool ArtFontTable(const ArtFont& font, int pixelSize, TextFontTable* table) {
    const std::vector<uint8_t>& b = font.block;
    for (size_t entry = 0; entry + 16 <= b.size(); entry += 16) {
        uint32_t size = ArtRead32(&b[entry]);
        if (size == 0) break;
        if ((int)size != pixelSize) continue;
        uint32_t offset = ArtRead32(&b[entry + 8]) & ~3u;
        if ((uint64_t)offset + 96 * 24 > b.size()) return false;
        *table = {b.data(), b.data() + offset, (int32_t)size, (int32_t)ArtRead32(&b[entry + 4]),
                  (int32_t)ArtRead32(&b[entry + 12])};
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The canvas: straight-alpha 0xAARRGGBB pixels of one image at one scale

struct ArtCanvas {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

inline uint32_t ArtByte(double v) { return v <= 0 ? 0 : v >= 1 ? 255 : (uint32_t)(v * 255 + 0.5); }

void ArtBlend(uint32_t* d, double sr, double sg, double sb, double sa) {
    if (sa <= 0) return;
    uint32_t dv = *d;
    if (sa >= 1 || (dv >> 24) == 0) {
        *d = ArtByte(sa) << 24 | ArtByte(sr) << 16 | ArtByte(sg) << 8 | ArtByte(sb);
        return;
    }
    double da = (dv >> 24) / 255.0;
    double oa = sa + da * (1 - sa);
    double k = da * (1 - sa);
    auto mix = [&](double s, int shift) { return ArtByte((s * sa + ((dv >> shift) & 0xFF) / 255.0 * k) / oa); };
    *d = ArtByte(oa) << 24 | mix(sr, 16) << 16 | mix(sg, 8) << 8 | mix(sb, 0);
}

void ArtComposite(ArtCanvas* canvas, const DesignImage& image, int32_t x, int32_t y, int32_t cropX, int32_t cropY,
                  int32_t cropW, int32_t cropH) {
    for (int32_t j = 0; j < cropH; j++) {
        int32_t cy = y + j;
        if (cy < 0 || cy >= canvas->height) continue;
        for (int32_t i = 0; i < cropW; i++) {
            int32_t cx = x + i;
            if (cx < 0 || cx >= canvas->width) continue;
            uint32_t s = image.pixels[(size_t)(cropY + j) * image.width + (size_t)(cropX + i)];
            if (!(s >> 24)) continue;
            ArtBlend(&canvas->pixels[(size_t)cy * canvas->width + cx], (s >> 16 & 0xFF) / 255.0,
                     (s >> 8 & 0xFF) / 255.0, (s & 0xFF) / 255.0, (s >> 24) / 255.0);
        }
    }
}

// ---------------------------------------------------------------------------
// Shapes as design texts

struct ArtShadow {
    bool on = false;
    double dx = 0, dy = 0, blur = 0;
    ArtColour colour = {0, 0, 0, 0};
};

struct ArtShape {
    std::string type; // RECTANGLE, ELLIPSE, VECTOR
    double x = 0, y = 0, w = 0, h = 0;
    std::string path;
    std::vector<ArtPaint> fills;
    bool stroked = false;
    ArtPaint stroke;
    double strokeWidth = 1;
    std::string strokeAlign = "INSIDE";
    double radius[4] = {0, 0, 0, 0}; // top left, top right, bottom right, bottom left
    ArtShadow drop, inner;
    double blur = 0;
    double opacity = 1;
};

std::string ArtFormat(double v) {
    char text[64];
    snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// A component as written so that the renderer's integer part of c x 255
// gives exactly the byte the colour was given with.
std::string ArtComponent(double c) { return ArtFormat((std::round(c * 255) + 0.5) / 255); }

std::string ArtPaintSection(int title, const ArtPaint& paint) {
    std::string s = "[" + std::to_string(title) + "]\n";
    if (paint.kind == kArtSolid) {
        const ArtColour& c = paint.stops[0].colour;
        s += "type=PAINT.SOLID\ncolor=" + ArtComponent(c.r) + "," + ArtComponent(c.g) + "," + ArtComponent(c.b) +
             "\nopacity=" + ArtComponent(c.a) + "\n";
        return s;
    }
    static const char* const types[] = {"", "PAINT.GRADIENT_LINEAR", "PAINT.GRADIENT_LINEAR", "PAINT.GRADIENT_RADIAL",
                                        "PAINT.GRADIENT_ANGULAR"};
    // Box unit coordinates to gradient space: down the box, across it, the
    // centred unit circle, or angles from the bottom, clockwise.
    static const double transforms[][6] = {
        {0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 0}, {1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0}, {0, 1, 0, -1, 0, 1}};
    static const char* const keys[] = {"00", "01", "02", "10", "11", "12"};
    s += std::string("type=") + types[paint.kind] + "\nopacity=1\n";
    for (int i = 0; i < 6; i++)
        s += std::string("gradientTransform") + keys[i] + "=" + ArtFormat(transforms[paint.kind][i]) + "\n";
    s += "gradientStops=";
    for (const ArtStop& stop : paint.stops)
        s += ArtComponent(stop.colour.r) + "," + ArtComponent(stop.colour.g) + "," + ArtComponent(stop.colour.b) + "," +
             ArtComponent(stop.colour.a) + "," + ArtFormat(stop.position) + ";";
    return s + "\n";
}

std::string ArtEffectSection(int title, const ArtShadow& shadow, bool inner) {
    std::string s =
        "[" + std::to_string(title) + "]\ntype=" + (inner ? "EFFECT.INNER_SHADOW" : "EFFECT.DROP_SHADOW") + "\n";
    s += "color=" + ArtFormat(shadow.colour.r) + "," + ArtFormat(shadow.colour.g) + "," + ArtFormat(shadow.colour.b) +
         "," + ArtFormat(shadow.colour.a) + "\n";
    s += "offsetX=" + ArtFormat(std::round(shadow.dx)) + "\noffsetY=" + ArtFormat(std::round(shadow.dy)) + "\n";
    s += "radius=" + ArtFormat(shadow.blur) + "\nshowShadowBehindNode=false\n";
    return s;
}

// The design text of one shape inside a top frame at (fx, fy) of fw x fh
// design units, for rendering at scale.
std::string ArtShapeDesign(const ArtShape& shape, double fx, double fy, double fw, double fh, int scale) {
    auto node = [](int title, const std::string& type, double x, double y, double w, double h) {
        return "[" + std::to_string(title) + "]\ntype=" + type +
               "\nopacity=1\nabsoluteTransform00=1\nabsoluteTransform01=0\nabsoluteTransform02=" + ArtFormat(x) +
               "\nabsoluteTransform10=0\nabsoluteTransform11=1\nabsoluteTransform12=" + ArtFormat(y) +
               "\nwidth=" + ArtFormat(w) + "\nheight=" + ArtFormat(h) + "\n";
    };
    std::string text = node(1, "FRAME", fx, fy, fw, fh) + "name=Art\nchildren=2\n";
    text += node(2, shape.type, shape.x, shape.y, shape.w, shape.h);
    text += "opacity=" + ArtFormat(shape.opacity) + "\n";
    // The renderer scales corner radii by the render scale in node units,
    // so they are written divided by it.
    static const char* const corners[] = {"topLeftRadius", "topRightRadius", "bottomRightRadius", "bottomLeftRadius"};
    for (int i = 0; i < 4; i++) text += std::string(corners[i]) + "=" + ArtFormat(shape.radius[i] / scale) + "\n";
    if (!shape.path.empty()) text += "vectorPath=" + shape.path + "\n";
    std::string fills, effects;
    std::string sections;
    int title = 10;
    for (const ArtPaint& paint : shape.fills) {
        fills += (fills.empty() ? "" : ",") + std::to_string(title);
        sections += ArtPaintSection(title++, paint);
    }
    if (!fills.empty()) text += "fills=" + fills + "\n";
    if (shape.stroked) {
        text += "strokes=" + std::to_string(title) + "\nstrokeWeight=" + ArtFormat(shape.strokeWidth) +
                "\nstrokeAlign=" + shape.strokeAlign + "\nstrokeJoin=ROUND\nstrokeCap=NONE\n";
        sections += ArtPaintSection(title++, shape.stroke);
    }
    if (shape.drop.on) {
        effects += std::to_string(title);
        sections += ArtEffectSection(title++, shape.drop, false);
    }
    if (shape.inner.on) {
        effects += (effects.empty() ? "" : ",") + std::to_string(title);
        sections += ArtEffectSection(title++, shape.inner, true);
    }
    if (shape.blur > 0) {
        effects += (effects.empty() ? "" : ",") + std::to_string(title);
        sections += "[" + std::to_string(title++) + "]\ntype=EFFECT.LAYER_BLUR\nradius=" + ArtFormat(shape.blur) + "\n";
    }
    if (!effects.empty()) text += "effects=" + effects + "\n";
    return text + sections;
}

std::string artDump; // the image whose design texts are printed
std::string artImageName;

// Renders a shape at scale and composites it, in tiles the renderer's size
// limits allow, each with a margin that holds its shadows and blur.
void ArtDrawShape(ArtCanvas* canvas, const ArtShape& shape, int scale) {
    double reach = 0;
    // An inner shadow counts too: the renderer takes what lies beyond the
    // frame for outside the shape, so the frame's own edge casts one.
    for (const ArtShadow* shadow : {&shape.drop, &shape.inner})
        if (shadow->on) reach = std::max(reach, shadow->blur * 1.6 + std::max(fabs(shadow->dx), fabs(shadow->dy)));
    if (shape.blur > 0) reach = std::max(reach, shape.blur * 1.6);
    if (shape.stroked && shape.strokeAlign != "INSIDE") reach = std::max(reach, shape.strokeWidth);
    int margin = (int)ceil(reach) + 2;
    int left = (int)floor(shape.x) - margin, top = (int)floor(shape.y) - margin;
    int right = (int)ceil(shape.x + shape.w) + margin, bottom = (int)ceil(shape.y + shape.h) + margin;
    // Tiles whose rendered frame (the tile and its margins) stays within 1020
    // pixels a side, inside the renderer's limit on one image. A shape with
    // effects is cut finer: a tile whose frame lies wholly inside a rectangle,
    // away from its edges and corners, is drawn without them, since there its
    // shadows are hidden under the fill or fade out before they reach it.
    bool effects = shape.drop.on || shape.inner.on;
    int tile = 1020 / scale - 2 * margin;
    if (tile < 16) ArtFail("a shadow or blur reaches too far for the renderer's largest image");
    if (effects && shape.type == "RECTANGLE" && shape.blur == 0) tile = std::min(tile, 96);
    double inset = std::max({shape.radius[0], shape.radius[1], shape.radius[2], shape.radius[3]}) + margin;
    for (int ty = top; ty < bottom; ty += tile)
        for (int tx = left; tx < right; tx += tile) {
            int tw = std::min(tile, right - tx), th = std::min(tile, bottom - ty);
            // Nothing of the shape's reach falls outside the canvas's interest.
            if (tx + tw <= 0 || ty + th <= 0 || tx >= canvas->width / scale || ty >= canvas->height / scale) continue;
            int fx = tx - margin, fy = ty - margin, fw = tw + 2 * margin, fh = th + 2 * margin;
            bool inside = effects && shape.type == "RECTANGLE" && shape.blur == 0 && fx >= shape.x + inset &&
                          fy >= shape.y + inset && fx + fw <= shape.x + shape.w - inset &&
                          fy + fh <= shape.y + shape.h - inset;
            ArtShape plain;
            if (inside) {
                plain = shape;
                plain.drop.on = plain.inner.on = false;
            }
            std::string text = ArtShapeDesign(inside ? plain : shape, fx, fy, fw, fh, scale);
            if (artDump == artImageName && scale == 1)
                printf("; %s tile %d,%d\n%s\n", artImageName.c_str(), tx, ty, text.c_str());
            std::string scaleText = std::to_string(scale);
            DesignVariable variables[] = {{"RENDER_SCALE", scaleText.c_str()}};
            DesignImage image = {};
            if (!DesignRender(text.data(), text.size(), "Art", variables, 1, &image) || !image.pixels)
                ArtFail("the renderer drew nothing for a " + shape.type + " at " + ArtFormat(shape.x) + ", " +
                        ArtFormat(shape.y) + " of " + artImageName + " (tile " + std::to_string(tx) + ", " +
                        std::to_string(ty) + " at scale " + scaleText + ")");
            ArtComposite(canvas, image, tx * scale, ty * scale, margin * scale, margin * scale, tw * scale, th * scale);
            free(image.pixels);
        }
}

// ---------------------------------------------------------------------------
// Text

void ArtDrawText(ArtCanvas* canvas, const std::vector<std::string>& words, int scale) {
    if (words.size() < 6) ArtFail("text X Y W H \"TEXT\" [ATTR=VALUE ...]");
    double x = ArtNumber(words[1]), y = ArtNumber(words[2]), w = ArtNumber(words[3]), h = ArtNumber(words[4]);
    std::string text = words[5];
    if (text.size() < 2 || text[0] != '"') ArtFail("the text must be quoted");
    text = text.substr(1, text.size() - 2);
    std::string fontName = "ui", align = "left";
    double size = 8, tracking = 0;
    ArtColour colour = {1, 1, 1, 1};
    for (size_t i = 6; i < words.size(); i++) {
        size_t eq = words[i].find('=');
        if (eq == std::string::npos) ArtFail("expected ATTR=VALUE, not \"" + words[i] + "\"");
        std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        if (key == "font")
            fontName = value;
        else if (key == "size")
            size = ArtNumber(value);
        else if (key == "colour")
            colour = ArtParseColour(value);
        else if (key == "align")
            align = value;
        else if (key == "tracking")
            tracking = ArtNumber(value);
        else
            ArtFail("unknown text attribute \"" + key + "\"");
    }
    auto font = artFonts.find(fontName);
    if (font == artFonts.end()) ArtFail("no font \"" + fontName + "\" was given");
    TextFontTable table;
    int pixelSize = (int)lround(size * scale);
    if (!ArtFontTable(font->second, pixelSize, &table))
        ArtFail("font \"" + fontName + "\" has no size " + std::to_string(pixelSize));
    int32_t trackPixels = (int32_t)lround(tracking * scale);
    int32_t textWidth = 0;
    for (size_t i = 0; i < text.size(); i++)
        textWidth += (int32_t)TextGlyphGet(&table, (uint8_t)text[i]).advance + (i + 1 < text.size() ? trackPixels : 0);
    // Placement as the editor's own text: the box converted to pixels, the
    // line centred on the middle of the capitals.
    int32_t px = (int32_t)lround(x * scale), py = (int32_t)lround(y * scale);
    int32_t pw = (int32_t)lround(w * scale), ph = (int32_t)lround(h * scale);
    int32_t pen = align == "left" ? px : align == "right" ? px + pw - textWidth : px + pw / 2 - textWidth / 2;
    if (align != "left" && align != "right" && align != "centre") ArtFail("align is left, right or centre");
    int32_t top = py + ph / 2 - table.textHeight / 2;
    for (char c : text) {
        TextGlyph g = TextGlyphGet(&table, (uint8_t)c);
        const uint8_t* bitmap = table.block + g.bitmapOffset;
        for (uint32_t j = 0; j < g.height; j++)
            for (uint32_t i = 0; i < g.width; i++) {
                int32_t cx = pen + g.xOffset + (int32_t)i, cy = top + g.yOffset + (int32_t)j;
                if (cx < 0 || cy < 0 || cx >= canvas->width || cy >= canvas->height) continue;
                double coverage = bitmap[(size_t)j * g.width + i] / 255.0;
                ArtBlend(&canvas->pixels[(size_t)cy * canvas->width + cx], colour.r, colour.g, colour.b,
                         colour.a * coverage);
            }
        pen += (int32_t)g.advance + trackPixels;
    }
}

// ---------------------------------------------------------------------------
// Statements of an image

void ArtParseShadow(const std::string& value, ArtShadow* shadow) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (int i = 0; i < 3; i++) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) ArtFail("a shadow is DX,DY,BLUR,COLOUR");
        parts.push_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    shadow->on = true;
    shadow->dx = ArtNumber(parts[0]);
    shadow->dy = ArtNumber(parts[1]);
    shadow->blur = ArtNumber(parts[2]);
    shadow->colour = ArtParseColour(value.substr(start));
}

// The renderer strokes outlines as closed contours, so an open line is
// written there and back along itself: the return retraces the way out and
// its stroke covers the same pixels, and the contour encloses no area.
std::string ArtLineOutline(const std::string& path) {
    std::vector<std::string> items = ArtWords(path);
    struct Segment {
        char kind; // 'L' or 'C'
        double c[6];
    };
    double start[2] = {0, 0};
    std::vector<Segment> segments;
    size_t i = 0;
    auto number = [&]() {
        if (i >= items.size()) ArtFail("a line's path ends inside a command");
        return ArtNumber(items[i++]);
    };
    if (items.empty() || items[0] != "M") ArtFail("a line's path starts with M");
    i = 1;
    start[0] = number();
    start[1] = number();
    while (i < items.size()) {
        std::string command = items[i++];
        Segment s = {command[0], {0, 0, 0, 0, 0, 0}};
        if (command == "L")
            s.c[4] = number(), s.c[5] = number();
        else if (command == "C")
            for (double& v : s.c) v = number();
        else
            ArtFail("a line's path has only L and C after its M");
        segments.push_back(s);
    }
    std::string out = "M " + ArtFormat(start[0]) + " " + ArtFormat(start[1]);
    for (const Segment& s : segments) {
        if (s.kind == 'L')
            out += " L " + ArtFormat(s.c[4]) + " " + ArtFormat(s.c[5]);
        else {
            out += " C";
            for (double v : s.c) out += " " + ArtFormat(v);
        }
    }
    for (size_t k = segments.size(); k-- > 0;) {
        const double* from = k ? segments[k - 1].c + 4 : start;
        const Segment& s = segments[k];
        if (s.kind == 'L')
            out += " L " + ArtFormat(from[0]) + " " + ArtFormat(from[1]);
        else
            out += " C " + ArtFormat(s.c[2]) + " " + ArtFormat(s.c[3]) + " " + ArtFormat(s.c[0]) + " " +
                   ArtFormat(s.c[1]) + " " + ArtFormat(from[0]) + " " + ArtFormat(from[1]);
    }
    return out + " Z";
}

ArtShape ArtParseShape(const std::vector<std::string>& words) {
    ArtShape shape;
    const std::string& kind = words[0];
    size_t first = 5;
    if (words.size() < 5) ArtFail(kind + " X Y W H ...");
    shape.x = ArtNumber(words[1]);
    shape.y = ArtNumber(words[2]);
    shape.w = ArtNumber(words[3]);
    shape.h = ArtNumber(words[4]);
    if (kind == "rect")
        shape.type = "RECTANGLE";
    else if (kind == "ellipse")
        shape.type = "ELLIPSE";
    else {
        shape.type = "VECTOR";
        if (words.size() < 6 || words[5][0] != '"') ArtFail(kind + " X Y W H \"PATH\" ...");
        // Path coordinates are relative to the box: each number is written out
        // as a number of node units, which are design units here.
        std::vector<std::string> items = ArtWords(words[5].substr(1, words[5].size() - 2));
        std::string path;
        for (const std::string& item : items) {
            if (item.size() == 1 && isalpha((unsigned char)item[0]))
                path += (path.empty() ? "" : " ") + item;
            else
                path += " " + ArtFormat(ArtNumber(item));
        }
        shape.path = kind == "line" ? ArtLineOutline(path) : path;
        first = 6;
    }
    if (shape.w <= 0 || shape.h <= 0) ArtFail(kind + " with no area");
    for (size_t i = first; i < words.size(); i++) {
        size_t eq = words[i].find('=');
        if (eq == std::string::npos) ArtFail("expected ATTR=VALUE, not \"" + words[i] + "\"");
        std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        if (key == "fill")
            shape.fills.push_back(ArtParsePaint(value));
        else if (key == "stroke")
            shape.stroked = true, shape.stroke = ArtParsePaint(value);
        else if (key == "width")
            shape.strokeWidth = ArtNumber(value);
        else if (key == "align") {
            if (value == "inside")
                shape.strokeAlign = "INSIDE";
            else if (value == "centre")
                shape.strokeAlign = "CENTER";
            else if (value == "outside")
                shape.strokeAlign = "OUTSIDE";
            else
                ArtFail("a stroke is aligned inside, centre or outside");
        } else if (key == "radius") {
            std::vector<double> r;
            size_t start = 0;
            while (true) {
                size_t comma = value.find(',', start);
                r.push_back(
                    ArtNumber(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            if (r.size() != 1 && r.size() != 4) ArtFail("radius is R or R,R,R,R");
            for (int k = 0; k < 4; k++) shape.radius[k] = r.size() == 1 ? r[0] : r[(size_t)k];
        } else if (key == "shadow")
            ArtParseShadow(value, &shape.drop);
        else if (key == "inner")
            ArtParseShadow(value, &shape.inner);
        else if (key == "blur")
            shape.blur = ArtNumber(value);
        else if (key == "opacity")
            shape.opacity = ArtNumber(value);
        else
            ArtFail("unknown shape attribute \"" + key + "\"");
    }
    if (kind == "line") {
        if (!shape.stroked) ArtFail("a line needs a stroke");
        shape.strokeAlign = "CENTER";
    }
    if ((shape.drop.on || shape.inner.on) && shape.fills.empty())
        ArtFail("a shadow needs a fill (the renderer draws none without one)");
    return shape;
}

// Expands macros and loops into primitive lines.
void ArtExpand(const std::vector<ArtLine>& lines, const std::map<std::string, std::string>& values,
               std::vector<ArtLine>* out, int depth) {
    if (depth > 32) ArtFail("macros nest too deeply");
    for (size_t at = 0; at < lines.size();) {
        ArtLine line = {ArtSubstitute(lines[at].text, values), lines[at].where};
        artWhere = line.where;
        std::vector<std::string> w = ArtWords(line.text);
        at++;
        if (w.empty()) continue;
        if (w[0] == "for") {
            if (w.size() < 4) ArtFail("for VAR FROM TO [STEP]");
            double from = ArtNumber(w[2]), to = ArtNumber(w[3]), step = w.size() > 4 ? ArtNumber(w[4]) : 1;
            if (step <= 0) ArtFail("a loop's step must be positive");
            std::vector<ArtLine> body = ArtBlock(lines, &at);
            for (double v = from; v <= to + 1e-9; v += step) {
                std::map<std::string, std::string> inner = values;
                inner[w[1]] = ArtFormat(v);
                ArtExpand(body, inner, out, depth + 1);
            }
            continue;
        }
        auto macro = artMacros.find(w[0]);
        if (macro != artMacros.end()) {
            if (w.size() - 1 != macro->second.parameters.size())
                ArtFail(w[0] + " takes " + std::to_string(macro->second.parameters.size()) + " arguments");
            std::map<std::string, std::string> inner = values;
            for (size_t i = 0; i < macro->second.parameters.size(); i++) {
                // An expression argument keeps its meaning inside a larger one.
                const std::string& a = w[i + 1];
                bool expression = a[0] != '"' && a.find_first_of("+-*/") != std::string::npos;
                inner[macro->second.parameters[i]] = expression ? "(" + a + ")" : a;
            }
            ArtExpand(macro->second.body, inner, out, depth + 1);
            continue;
        }
        out->push_back(line);
    }
}

ArtCanvas ArtRender(const ArtImageSource& source, int width, int height, int scale) {
    ArtCanvas canvas;
    canvas.width = width * scale;
    canvas.height = height * scale;
    canvas.pixels.assign((size_t)canvas.width * canvas.height, 0);
    std::vector<ArtLine> lines;
    ArtExpand(source.body, {{"W", std::to_string(width)}, {"H", std::to_string(height)}}, &lines, 0);
    artImageName = source.name;
    for (const ArtLine& line : lines) {
        artWhere = line.where;
        std::vector<std::string> w = ArtWords(line.text);
        if (w[0] == "rect" || w[0] == "ellipse" || w[0] == "path" || w[0] == "line")
            ArtDrawShape(&canvas, ArtParseShape(w), scale);
        else if (w[0] == "text")
            ArtDrawText(&canvas, w, scale);
        else
            ArtFail("unknown statement \"" + w[0] + "\"");
    }
    return canvas;
}

// ---------------------------------------------------------------------------
// Source files

void ArtReadSource(const std::string& path) {
    std::string text;
    if (!ArtReadFile(path, &text)) ArtFail("cannot read " + path);
    std::vector<ArtLine> lines;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        number++;
        lines.push_back({text.substr(start, end - start), path + ":" + std::to_string(number) + ": "});
        start = end + 1;
    }
    for (size_t at = 0; at < lines.size();) {
        artWhere = lines[at].where;
        std::vector<std::string> w = ArtWords(lines[at].text);
        std::string where = lines[at].where;
        at++;
        if (w.empty()) continue;
        if (w[0] == "colour") {
            if (w.size() != 3) ArtFail("colour NAME #RRGGBB[AA]");
            ArtColour c = ArtParseColour(w[2]);
            char hex[16];
            snprintf(hex, sizeof hex, "#%02X%02X%02X%02X", (unsigned)lround(c.r * 255), (unsigned)lround(c.g * 255),
                     (unsigned)lround(c.b * 255), (unsigned)lround(c.a * 255));
            artColours[w[1]] = hex;
        } else if (w[0] == "define") {
            if (w.size() < 2) ArtFail("define NAME PARAM ...");
            ArtMacro macro;
            macro.parameters.assign(w.begin() + 2, w.end());
            macro.body = ArtBlock(lines, &at);
            artMacros[w[1]] = macro;
        } else if (w[0] == "image") {
            if (w.size() != 2) ArtFail("image NAME");
            for (const ArtImageSource& other : artImages)
                if (other.name == w[1]) ArtFail("image " + w[1] + " is defined twice");
            artImages.push_back({w[1], ArtBlock(lines, &at), where});
        } else {
            ArtFail("expected colour, define or image, not \"" + w[0] + "\"");
        }
    }
}

struct ArtNominal {
    const char* name;
    int width;
    int height;
};

const ArtNominal artNominals[] = {
#define ART_NOMINAL(name, w, h, dx, dy) {#name, w, h},
    UI_STYLE_IMAGE_PNG_LIST(ART_NOMINAL)
#undef ART_NOMINAL
};

struct ArtDesign {
    const char* path;
    const char* node;
    int width;
    int height;
};

const ArtDesign artDesigns[] = {
#define ART_DESIGN(path, node, w, h) {path, node, w, h},
    UI_STYLE_DESIGN_LIST(ART_DESIGN)
#undef ART_DESIGN
};

} // namespace

int main(int argc, char** argv) {
    std::string outDir, manifestPath, designDir, only;
    int jobs = 4;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool value = i + 1 < argc;
        if (a == "--out" && value)
            outDir = argv[++i];
        else if (a == "--manifest" && value)
            manifestPath = argv[++i];
        else if (a == "--designs" && value)
            designDir = argv[++i];
        else if (a == "--only" && value)
            only = argv[++i];
        else if (a == "--jobs" && value)
            jobs = std::max(1, atoi(argv[++i]));
        else if (a == "--dump" && value)
            artDump = argv[++i];
        else if (a == "--font" && value) {
            std::string nameAndPath = argv[++i];
            size_t eq = nameAndPath.find('=');
            if (eq == std::string::npos) ArtFail("--font NAME=BLOCK");
            std::string name = nameAndPath.substr(0, eq), path = nameAndPath.substr(eq + 1);
            ArtFont font;
            std::string bytes;
            if (!ArtReadFile(path, &bytes)) ArtFail("cannot read the font block " + path);
            font.block.assign(bytes.begin(), bytes.end());
            artFonts[name] = font;
        } else if (a[0] == '-')
            ArtFail("unknown option " + a);
        else
            sources.push_back(a);
    }
    if (outDir.empty() || manifestPath.empty() || sources.empty())
        ArtFail(
            "usage: tessary-skinart --out DIR --manifest FILE --font NAME=BLOCK ... [--designs DIR] "
            "[--only IMAGE] [--dump IMAGE] SOURCE.art ...");
    for (const std::string& s : sources) ArtReadSource(s);
    artWhere.clear();

    std::string manifest = "# Generated by tessary-skinart: the skin's images and design texts.\n";
    struct ArtJob {
        const ArtImageSource* source;
        ArtNominal nominal;
        int scale;
        std::string file;
    };
    std::vector<ArtJob> work;
    for (const ArtNominal& nominal : artNominals) {
        const ArtImageSource* source = nullptr;
        for (const ArtImageSource& s : artImages)
            if (s.name == nominal.name) source = &s;
        if (!source && only.empty()) ArtFail(std::string("no source defines the image ") + nominal.name);
        for (int scale = 1; scale <= 3; scale++) {
            std::string name = std::string("skin/") + nominal.name + "_" + std::to_string(scale) + "x.png";
            std::string file = outDir + "/" + nominal.name + "_" + std::to_string(scale) + "x.png";
            manifest += "image\t" + name + "\t" + std::to_string(nominal.width * scale) + "\t" +
                        std::to_string(nominal.height * scale) + "\t" + file + "\n";
            if (source && (only.empty() || only == nominal.name)) work.push_back({source, nominal, scale, file});
        }
    }
    // The largest images first, so the last to finish are small.
    std::stable_sort(work.begin(), work.end(), [](const ArtJob& a, const ArtJob& b) {
        return (int64_t)a.nominal.width * a.nominal.height * a.scale * a.scale >
               (int64_t)b.nominal.width * b.nominal.height * b.scale * b.scale;
    });
    int running = 0, failed = 0;
    auto reap = [&] {
        int status = 0;
        if (wait(&status) > 0) {
            running--;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed++;
        }
    };
    for (const ArtJob& job : work) {
        while (running >= jobs) reap();
        fflush(nullptr);
        pid_t child = fork();
        if (child < 0) ArtFail("cannot start a drawing process");
        if (child == 0) {
            ArtCanvas canvas = ArtRender(*job.source, job.nominal.width, job.nominal.height, job.scale);
            const char* message = nullptr;
            if (!ImageWritePNG(job.file.c_str(), canvas.pixels.data(), (uint32_t)canvas.width, (uint32_t)canvas.height,
                               (uint32_t)canvas.width, kImageOrderARGB, &message))
                ArtFail(job.file + ": " + message);
            fflush(nullptr);
            _exit(0);
        }
        running++;
    }
    while (running > 0) reap();
    if (failed) ArtFail(std::to_string(failed) + " images could not be drawn");
    for (const ArtImageSource& s : artImages) {
        bool known = false;
        for (const ArtNominal& nominal : artNominals) known = known || s.name == nominal.name;
        if (!known) {
            artWhere = s.where;
            ArtFail("image " + s.name + " is not a style image");
        }
    }
    if (!designDir.empty())
        for (const ArtDesign& d : artDesigns) {
            std::string file = std::string(d.path);
            file = designDir + "/" + file.substr(file.rfind('/') + 1);
            manifest += std::string("design\t") + d.path + "\t" + d.node + "\t" + std::to_string(d.width) + "\t" +
                        std::to_string(d.height) + "\t" + file + "\n";
        }
    std::string temporary = manifestPath + ".tmp";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f || fwrite(manifest.data(), 1, manifest.size(), f) != manifest.size() || fclose(f) != 0 ||
        rename(temporary.c_str(), manifestPath.c_str()) != 0)
        ArtFail("cannot write " + manifestPath);
    return 0;
}
