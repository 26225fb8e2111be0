// Kept pictures of elements painted over the page's ground.
#include "editor/ElementPictures.h"

#include <cstdlib>
#include <cstring>

#include "editor/Editor.h"
#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UISkin.h"
#include "ui/toolkit/UIState.h"

namespace {

// What every picture depends on besides its element's key.
struct Setting {
    uint64_t ground;     // the ground layer's key
    uint64_t imageRound; // images made since the last skin change
    int32_t scale;
    uint32_t width, height; // the framebuffer's
};

bool SameSetting(const Setting& a, const Setting& b) {
    return a.ground == b.ground && a.imageRound == b.imageRound && a.scale == b.scale && a.width == b.width &&
           a.height == b.height;
}

enum PictureState : uint8_t {
    kPictureNone,    // nothing known
    kPictureBounds,  // where the paint with this key writes, no pixels yet
    kPictureKept,    // the pixels too
};

} // namespace

struct ElementPicture {
    const void* owner;
    Setting setting;
    uint8_t* key;
    size_t keyBytes, keyCapacity;
    UIRectangle rect; // what the paint writes, pixels, inside the framebuffer
    uint32_t* pixels;
    size_t capacity; // pixels the buffer holds
    PictureState state;
};

constexpr int32_t kProbeLimit = 8;

static ElementPicture* PictureFor(ElementPictures* pictures, const void* owner) {
    if (!pictures->slots) {
        pictures->slots = (ElementPicture*)calloc(kElementPictureSlots, sizeof(ElementPicture));
        if (!pictures->slots) return nullptr;
    }
    uint64_t hash = ((uint64_t)(uintptr_t)owner >> 4) * 0x9E3779B97F4A7C15ull;
    uint32_t first = (uint32_t)(hash >> 40) % kElementPictureSlots;
    ElementPicture* empty = nullptr;
    for (int32_t k = 0; k < kProbeLimit; k++) {
        ElementPicture* slot = &pictures->slots[(first + k) % kElementPictureSlots];
        if (slot->owner == owner) return slot;
        if (!empty && !slot->owner) empty = slot;
    }
    // A full neighbourhood gives up its first slot.
    ElementPicture* slot = empty ? empty : &pictures->slots[first];
    slot->owner = owner;
    slot->state = kPictureNone;
    return slot;
}

static bool RectangleEmpty(UIRectangle r) { return r.right <= r.left || r.bottom <= r.top; }

// Copies between the framebuffer's rectangle r and a packed picture.
static void CopyRectangle(UIFramebuffer* fb, UIRectangle r, uint32_t* picture, bool toPicture) {
    if (RectangleEmpty(r)) return;
    size_t width = (size_t)(r.right - r.left);
    for (int32_t y = r.top; y < r.bottom; y++) {
        uint32_t* frame = fb->pixels + (size_t)y * fb->width + (size_t)r.left;
        uint32_t* kept = picture + (size_t)(y - r.top) * width;
        if (toPicture)
            memcpy(kept, frame, width * sizeof(uint32_t));
        else
            memcpy(frame, kept, width * sizeof(uint32_t));
    }
}

// Paints while gathering where the paint writes; false when that could not
// be known.
static bool PaintRecorded(void (*paint)(void*), void* context, UIRectangle* bounds) {
    UIDamageRecordBegin();
    paint(context);
    return UIDamageRecordEnd(bounds);
}

static bool KeepKey(ElementPicture* picture, const Setting& setting, const void* key, size_t keyBytes) {
    if (picture->keyCapacity < keyBytes) {
        free(picture->key);
        picture->key = (uint8_t*)malloc(keyBytes);
        picture->keyCapacity = picture->key ? keyBytes : 0;
        if (!picture->key) return false;
    }
    if (keyBytes) memcpy(picture->key, key, keyBytes);
    picture->keyBytes = keyBytes;
    picture->setting = setting;
    return true;
}

static bool KeepPixels(ElementPicture* picture, UIFramebuffer* fb) {
    UIRectangle r = picture->rect;
    // Between the paint's writes there may be tiles it did not touch, still
    // waiting for their ground.
    UIDamageMark(fb, r.left, r.top, r.right, r.bottom);
    size_t count = RectangleEmpty(r) ? 0 : (size_t)(r.right - r.left) * (size_t)(r.bottom - r.top);
    if (picture->capacity < count) {
        free(picture->pixels);
        picture->pixels = (uint32_t*)malloc(count * sizeof(uint32_t));
        picture->capacity = picture->pixels ? count : 0;
        if (!picture->pixels) return false;
    }
    CopyRectangle(fb, r, picture->pixels, true);
    return true;
}

void ElementPicturesPaint(UIState* ui, const void* owner, const void* key, size_t keyBytes,
                          void (*paint)(void* context), void* context) {
    UIFramebuffer* fb = &ui->framebuffer;
    EditorUIState* editor = ui->editor;
    const EditorGroundLayer* ground = editor ? &editor->ground : nullptr;
    bool overGround = ground && ground->unitsDrawn && ground->pixels && fb->pixels && ground->width == fb->width &&
                      ground->height == fb->height;
    ElementPicture* picture = overGround ? PictureFor(&editor->pictures, owner) : nullptr;
    if (!picture) {
        paint(context);
        return;
    }
    Setting setting = {ground->key, UISkinCurrent.imageRound, UIScaleGet(), fb->width, fb->height};
    bool sameKey = picture->state != kPictureNone && SameSetting(picture->setting, setting) &&
                   picture->keyBytes == keyBytes && (keyBytes == 0 || memcmp(picture->key, key, keyBytes) == 0);
    if (!sameKey) {
        // First paint with this key: it shows where the paint writes.
        UIRectangle bounds;
        bool known = PaintRecorded(paint, context, &bounds);
        picture->state = known && KeepKey(picture, setting, key, keyBytes) ? kPictureBounds : kPictureNone;
        picture->rect = bounds;
        return;
    }
    bool clean = UIDamageShowsGround(fb, picture->rect);
    if (clean && picture->state == kPictureKept) {
        UIDamageMarkOverwrite(fb, picture->rect);
        CopyRectangle(fb, picture->rect, picture->pixels, false);
        return;
    }
    UIRectangle bounds;
    bool known = PaintRecorded(paint, context, &bounds);
    bool inside = RectangleEmpty(bounds) || UIRectangleEquals(UIRectangleIntersection(bounds, picture->rect), bounds);
    if (!known || !inside) {
        picture->state = kPictureNone;
        return;
    }
    // Over bare ground the result is the picture every later paint with
    // this key would give.
    picture->state = clean && KeepPixels(picture, fb) ? kPictureKept : kPictureBounds;
}

namespace {

// What every parameter-bound control's picture depends on, before the
// bytes of its own content.
struct ControlKey { // words only: no padding bytes in the key
    int32_t x, y, w, h;
    uint32_t pressed, disabled, highContrast, highlight;
    uint32_t overlay; // the pressed overlay's colour
};

constexpr size_t kControlContentKeyLimit = 64;

struct ControlPaint {
    SynthState* synth;
    UIState* ui;
    MyPlugin* instance;
    UIElement* e;
    void* data;
};

void PaintControl(void* context) {
    ControlPaint* c = (ControlPaint*)context;
    ParameterControlMessage(c->synth, c->ui, c->instance, c->e, kUIMessagePaint, c->data);
}

} // namespace

void ElementPicturesPaintControl(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, void* data,
                                 const void* key, size_t keyBytes) {
    ControlPaint paint = {synth, ui, instance, e, data};
    if (keyBytes > kControlContentKeyLimit) {
        PaintControl(&paint);
        return;
    }
    uint8_t bytes[sizeof(ControlKey) + kControlContentKeyLimit];
    ControlKey header = {e->x,
                         e->y,
                         e->w,
                         e->h,
                         (e->flags & kUIFlagPressed) ? 1u : 0u,
                         e->disabled,
                         UIIsHighContrast() ? 1u : 0u,
                         data ? *(const uint8_t*)data : 0u,
                         UIPaletteColour(PAL_BUTTON_PRESSED_OVERLAY)};
    memcpy(bytes, &header, sizeof header);
    if (keyBytes) memcpy(bytes + sizeof header, key, keyBytes);
    ElementPicturesPaint(ui, e, bytes, sizeof header + keyBytes, PaintControl, &paint);
}

void ElementPicturesFree(ElementPictures* pictures) {
    if (pictures->slots)
        for (int32_t i = 0; i < kElementPictureSlots; i++) {
            free(pictures->slots[i].pixels);
            free(pictures->slots[i].key);
        }
    free(pictures->slots);
    pictures->slots = nullptr;
}
