// Design files: parsing into sections, variables, number parsing and the
// sizing of a top-level render.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/INI.h"
#include "ui/graphics/Design.h"
#include "ui/graphics/DesignState.h"

// Turns an INI text into titled sections of key/value pairs, picks the section to draw and sizes
// the image that DesignRenderNode fills. A render entry point clears designState, sets the
// caller's variables, parses sections or borrows them from a document, renders, then clears again;
// the lookups give meaningful answers only between those clears. Sections keep the tokenizer's
// string pointers without copying, so the text copy lives as long as they do. DesignWorkCharge is
// called while nodes draw, and a refused charge makes DesignRenderTopLevel discard the image.
DesignRenderState designState;

// ---------------------------------------------------------------------------
// Numbers

// Length of the decimal number at text: sign, digits, point, exponent.
static size_t DesignNumberLength(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') p++;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++;
    }
    // At least one digit is required: ".5" and "5." pass, while "-", "." and "-." give length 0.
    if (p == digits || (p == digits + 1 && *digits == '.')) return 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') q++;
        // An exponent counts only with a digit behind it, so "1e5" has length 3 but "2em" has
        // length 1.
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9') q++;
            p = q;
        }
    }
    return (size_t)(p - text);
}

// Reads the number at text and sets end just behind it. When no number starts there, end equals
// text, which is how list and path parsers notice it. "1e999" yields the fallback too, yet end
// still moves past it.
double DesignParseNumberAt(const char* text, const char** end, double fallback) {
    size_t length = DesignNumberLength(text);
    if (!length) {
        if (end) *end = text;
        return fallback;
    }
    char buffer[64];
    // Leaves room for the terminator strtod needs. Both parsers and end work with this shortened
    // length.
    if (length >= sizeof buffer) length = sizeof buffer - 1;
    // from_chars rounds exactly as strtod does and is many times faster (a
    // dial's frame parses its gradient's numbers); it refuses a '+' and
    // values beyond the double's range, which strtod then settles.
    const char* first = text[0] == '+' ? text + 1 : text;
    double v = 0;
    std::from_chars_result parsed = std::from_chars(first, text + length, v);
    if (parsed.ec != std::errc() || parsed.ptr != text + length) {
        memcpy(buffer, text, length);
        buffer[length] = 0;
        v = strtod(buffer, nullptr);
    }
    if (end) *end = text + length;
    if (!std::isfinite(v)) return fallback;
    return v;
}

double DesignParseNumber(const char* text, double fallback) {
    if (!text) return fallback;
    return DesignParseNumberAt(text, nullptr, fallback);
}

// Reads leading digits only, so "12.7" gives 12, and text that starts with no digit after its
// optional sign gives the fallback.
long DesignParseInteger(const char* text, long fallback) {
    if (!text) return fallback;
    const char* p = text;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return fallback;
    long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Tested before the multiplication: the largest v that gets multiplied is 100000000,
        // giving at most 1000000009, which fits even a 32-bit long.
        if (v > 100000000L) return negative ? -100000000L : 100000000L; // far beyond any real size
        v = v * 10 + (*p - '0');
    }
    return negative ? -v : v;
}

// ---------------------------------------------------------------------------
// Sections and variables

const DesignSection* DesignSectionFind(const char* title) {
    if (!title) return nullptr;
    // The first of several equal titles wins. The returned pointer aims into the array, which may
    // move while sections are still being added.
    for (uint64_t i = 0; i < designState.sectionCount; i++)
        if (!strcmp(designState.sections[i].title, title)) return &designState.sections[i];
    return nullptr;
}

// Null means either no such variable or one supplied without a value; the number parsers turn both
// into their fallback.
const char* DesignVariableFind(const char* name) {
    for (uint64_t i = 0; i < designState.variableCount; i++)
        if (designState.variables[i].name && !strcmp(designState.variables[i].name, name))
            return designState.variables[i].value;
    return nullptr;
}

double DesignSectionNumber(const DesignSection* section, const char* key, double fallback) {
    if (!section) return fallback;
    for (uint64_t i = 0; i < section->count; i++) {
        DesignPair* pair = &section->pairs[i];
        if (strcmp(pair->key, key)) continue;
        // Parsed afresh on each call and not stored in the pair, because a document's pairs
        // outlive the render while its variables change.
        if (pair->value[0] == '$') return DesignParseNumber(DesignVariableFind(pair->value + 1), fallback);
        if (pair->numberState == 0) {
            // NAN can serve as the failure mark because the parser never returns a non-finite
            // number of its own. State 2 remembers the failure, not the fallback, so each caller
            // still gets the fallback it passed.
            pair->number = DesignParseNumberAt(pair->value, nullptr, NAN);
            pair->numberState = std::isnan(pair->number) ? 2 : 1;
        }
        return pair->numberState == 1 ? pair->number : fallback;
    }
    return fallback;
}

const char* DesignSectionGet(const DesignSection* section, const char* key) {
    if (!section) return nullptr;
    for (uint64_t i = 0; i < section->count; i++) {
        if (strcmp(section->pairs[i].key, key)) continue;
        const char* value = section->pairs[i].value;
        // "$SIZE" looks up "SIZE". This is a single step: a variable whose value itself starts
        // with "$" is returned as it stands.
        if (value[0] == '$') return DesignVariableFind(value + 1);
        return value;
    }
    return nullptr;
}

static int DesignSectionAdd(const char* title) {
    if (designState.sectionCount == designState.sectionCapacity) {
        uint64_t capacity = designState.sectionCapacity ? designState.sectionCapacity * 2 : 64;
        DesignSection* grown = (DesignSection*)realloc(designState.sections, capacity * sizeof(DesignSection));
        // After a failed realloc the old array is still held by the state, so the caller's cleanup
        // frees it.
        if (!grown) return 0;
        designState.sections = grown;
        designState.sectionCapacity = capacity;
    }
    designState.sections[designState.sectionCount++] = {title, nullptr, 0, 0};
    return 1;
}

static int DesignPairAdd(DesignSection* section, const char* key, const char* value) {
    if (section->count == section->capacity) {
        uint64_t capacity = section->capacity ? section->capacity * 2 : 8;
        DesignPair* grown = (DesignPair*)realloc(section->pairs, capacity * sizeof(DesignPair));
        if (!grown) return 0;
        section->pairs = grown;
        section->capacity = capacity;
    }
    // numberState 0 defers number parsing to the first DesignSectionNumber call for this key.
    section->pairs[section->count++] = {key, value, 0, 0};
    return 1;
}

static void DesignSectionsFree(DesignSection* sections, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) free(sections[i].pairs);
    free(sections);
}

static void DesignStateClear() {
    // Borrowed sections belong to a DesignDocument and must survive the render. The cache and the
    // variables are likewise only forgotten here, not freed.
    if (!designState.borrowedSections) DesignSectionsFree(designState.sections, designState.sectionCount);
    memset(&designState, 0, sizeof designState);
}

// ---------------------------------------------------------------------------
// Render entry points

// Parses text into the renderer state; 0 when memory runs out.
static int DesignParseText(const char* text, size_t size, char** copyOut) {
    // A private zero-terminated copy: the tokenizer writes a zero behind the
    // last value, one byte past the caller's text.
    char* copy = (char*)malloc(size + 1);
    *copyOut = copy;
    // copyOut is already set, so callers can free it whatever this returns.
    if (!copy) return 0;
    if (size) memcpy(copy, text, size);
    copy[size] = 0;
    INIState ini = {};
    ini.cursor = (uint8_t*)copy;
    ini.remaining = size;
    while (INIParse(&ini, true)) {
        if (ini.kind == INIItemSection) {
            if (!DesignSectionAdd(ini.section)) return 0;
        } else if (designState.sectionCount) {
            // A pair joins the section opened last; pairs ahead of the first section header are
            // dropped. The section is indexed anew each time since adding one can move the array.
            if (!DesignPairAdd(&designState.sections[designState.sectionCount - 1], ini.key, ini.value)) return 0;
        }
    }
    return 1;
}

// Owns all four members. The sections array must stay in place, because cached layers are
// recognised by their section's address.
struct DesignDocument {
    char* text;
    DesignSection* sections;
    uint64_t count;
    DesignLayerCache* cache;
};

DesignDocument* DesignDocumentParse(const char* text, size_t size) {
    if (!text && size) return nullptr;
    DesignDocument* document = (DesignDocument*)calloc(1, sizeof(DesignDocument));
    if (!document) return nullptr;
    DesignStateClear();
    int complete = DesignParseText(text, size, &document->text);
    document->sections = designState.sections;
    document->count = designState.sectionCount;
    // Ownership has moved to the document, so the state is zeroed directly; DesignStateClear would
    // free the sections just handed over.
    memset(&designState, 0, sizeof designState);
    if (!complete) {
        // Also releases the sections and text gathered before memory ran out.
        DesignDocumentFree(document);
        return nullptr;
    }
    return document;
}

void DesignDocumentFree(DesignDocument* document) {
    if (!document) return;
    DesignLayerCacheFree(document->cache);
    DesignSectionsFree(document->sections, document->count);
    free(document->text);
    free(document);
}

// Renders the node named nodeName among the sections in the state.
static int DesignRenderNamed(const char* nodeName, DesignImage* out) {
    int found = 0;
    for (uint64_t i = 0; i < designState.sectionCount && !found; i++) {
        const DesignSection* section = &designState.sections[i];
        const char* name = nullptr;
        for (uint64_t k = 0; k < section->count && !name; k++)
            if (!strcmp(section->pairs[k].key, "name")) name = section->pairs[k].value;
        if (!name) continue;
        if (name[0] == '$') {
            if (!designState.variableCount) continue;
            name = DesignVariableFind(name + 1);
            if (!name) continue;
        }
        // Any match ends the search, even if the image comes out empty, since DesignRenderTopLevel
        // returns 1 in every case.
        if (!strcmp(name, nodeName)) found = DesignRenderTopLevel(section->title, out);
    }
    return found;
}

int DesignRenderDocument(DesignDocument* document, const char* nodeName, const DesignVariable* variables,
                         uint64_t variableCount, DesignImage* out) {
    if (!document || !nodeName) return 0;
    DesignStateClear();
    designState.sections = document->sections;
    designState.sectionCount = document->count;
    designState.borrowedSections = 1;
    // Made on the first render. If that fails the pointer stays null and nodes are simply drawn
    // without caching.
    if (!document->cache) document->cache = DesignLayerCacheMake();
    designState.cache = document->cache;
    designState.variables = variables;
    designState.variableCount = variables ? variableCount : 0;
    int found = DesignRenderNamed(nodeName, out);
    DesignStateClear();
    return found;
}

int DesignRender(char* text, size_t size, const char* nodeName, const DesignVariable* variables, uint64_t variableCount,
                 DesignImage* out) {
    if (!nodeName || (!text && size)) return 0;
    DesignStateClear();
    designState.variables = variables;
    designState.variableCount = variables ? variableCount : 0;
    char* copy = nullptr;
    int complete = DesignParseText(text, size, &copy);
    int found = 0;
    if (complete) found = DesignRenderNamed(nodeName, out);
    DesignStateClear();
    free(copy);
    return found;
}

int DesignRenderSection(const char* text, size_t size, const char* title, const DesignVariable* variables,
                        uint64_t variableCount, DesignImage* out) {
    if (!title || (!text && size)) return 0;
    DesignStateClear();
    designState.variables = variables;
    designState.variableCount = variables ? variableCount : 0;
    char* copy = nullptr;
    // The title is checked before rendering so that an unknown one leaves out untouched.
    int found = DesignParseText(text, size, &copy) && DesignSectionFind(title) && DesignRenderTopLevel(title, out);
    DesignStateClear();
    free(copy);
    return found;
}

int DesignWorkCharge(uint64_t pixelVisits) {
    if (designState.failed) return 0;
    // Work never exceeds the budget, so this subtraction cannot wrap, whereas adding first could.
    // For a 1000 × 1000 image each node costs 3000000 visits up front: 22 fit in 67108864, the
    // 23rd fails. Failure sticks, and all later charges are refused.
    if (pixelVisits > DesignWorkBudget - designState.work) {
        designState.failed = 1;
        return 0;
    }
    designState.work += pixelVisits;
    return 1;
}

static long DesignVariableInteger(const char* name) { return DesignParseInteger(DesignVariableFind(name), 0); }

int DesignRenderTopLevel(const char* title, DesignImage* out) {
    const DesignSection* section = DesignSectionFind(title);
    double scale = DesignParseNumber(DesignVariableFind("RENDER_SCALE"), 1.0);
    *out = {0, 0, nullptr};
    if (!section || !(scale > 0) || scale > DesignImageDimensionLimit) return 1;
    // The extra is added after scaling, in output pixels: width 100 at scale 1.5 with 20 extra
    // gives 170.
    double width = scale * (double)DesignParseInteger(DesignSectionGet(section, "width"), 0) +
                   (double)DesignVariableInteger("RENDER_WIDTH_EXTRA");
    double height = scale * (double)DesignParseInteger(DesignSectionGet(section, "height"), 0) +
                    (double)DesignVariableInteger("RENDER_HEIGHT_EXTRA");
    // Both limits matter: 2048 × 2048 passes each side's limit but has 4194304 pixels, over the
    // 1048576 allowed.
    if (!(width >= 1) || !(height >= 1) || width > DesignImageDimensionLimit || height > DesignImageDimensionLimit ||
        (int64_t)width * (int64_t)height > DesignImagePixelLimit)
        return 1; // nothing sensible to draw: an empty image
    DesignImage image = {(uint32_t)width, (uint32_t)height, nullptr};
    image.pixels = (uint32_t*)calloc((size_t)image.width * image.height, sizeof(uint32_t));
    if (!image.pixels) return 1;

    // Cancels the node's own position so that it lands at the requested offset, which is then
    // scaled. With absoluteTransform02 at 300, offset 10 and scale 2, tx is -290 and the node's
    // origin falls at x = 20. Children get the same shift and keep their relative places.
    float tx = (float)(DesignParseNumber(DesignVariableFind("RENDER_X_OFFSET"), 0) -
                       DesignParseNumber(DesignSectionGet(section, "absoluteTransform02"), 0));
    float ty = (float)(DesignParseNumber(DesignVariableFind("RENDER_Y_OFFSET"), 0) -
                       DesignParseNumber(DesignSectionGet(section, "absoluteTransform12"), 0));
    float matrix[6] = {(float)scale, 0, 0, 0, (float)scale, 0};
    designState.depth = 0;
    designState.nodesDrawn = 0;
    designState.work = 0;
    designState.failed = 0;
    DesignRenderNode(title, &image, matrix, tx, ty, (float)scale);
    // A partly drawn image is never handed out; out keeps the empty image set at the start.
    if (designState.failed) {
        free(image.pixels);
        return 1;
    }
    *out = image;
    return 1;
}
