// Host musical time from time:Position objects.

#include "plugin/lv2/LV2HostTime.h"

#include <cmath>

// Keeps an anchor (frame and beat) plus a count of frames rendered since, and works out the
// present position from them on demand. Applying a position folds the elapsed run into a new
// anchor, advancing only counts, and both callbacks read the same record through their user
// pointer. Reset must come first, because the beat formula divides by the sample rate it stores.
void LV2HostTimeReset(LV2HostTime* time, double sampleRate) {
    *time = LV2HostTime{};
    time->sampleRate = sampleRate;
}

// Where the timeline and the beat are now. The elapsed frames are scaled
// the way tessary-render counts them (frames / rate * tempo / 60), so a
// host rolling at speed 1 gives the instrument the renderer's numbers.
static double LV2HostTimeFrameNow(const LV2HostTime* time) {
    return time->frameAtAnchor + (double)time->framesElapsed * time->speed;
}

static double LV2HostTimeBeatNow(const LV2HostTime* time) {
    if (!time->tempoKnown) return time->beatAtAnchor;
    // At 48000 Hz, 120 beats per minute and speed 1, 24000 elapsed frames add 0.5 * 120 / 60 = 1
    // beat.
    return time->beatAtAnchor +
           (double)time->framesElapsed / time->sampleRate * time->beatsPerMinute / 60.0 * time->speed;
}

void LV2HostTimeApply(LV2HostTime* time, const LV2HostTimePosition* position) {
    // Both are taken before speed and tempo change, since the elapsed frames ran under the old
    // values.
    double frame = LV2HostTimeFrameNow(time);
    double beat = LV2HostTimeBeatNow(time);
    // A nonsense number keeps what was known before it.
    if (position->hasFrame && std::isfinite(position->frame)) frame = position->frame;
    if (position->hasSpeed && std::isfinite(position->speed)) {
        time->speed = position->speed;
        time->transportKnown = true;
    }
    if (position->hasTempo && std::isfinite(position->beatsPerMinute) && position->beatsPerMinute > 0.0) {
        time->beatsPerMinute = position->beatsPerMinute;
        time->tempoKnown = true;
    }
    if (position->hasBeat && std::isfinite(position->beat)) {
        beat = position->beat;
    } else if (position->hasBar && position->hasBarBeat && position->hasBeatsPerBar) {
        // Used when no finite beat came: bar 2 of 4 beats with bar beat 1.5 gives 9.5.
        double fromBars = position->bar * position->beatsPerBar + position->barBeat;
        if (std::isfinite(fromBars)) beat = fromBars;
    }
    time->frameAtAnchor = frame;
    time->beatAtAnchor = beat;
    // The anchor already contains these frames; keeping the count would add them twice.
    time->framesElapsed = 0;
}

void LV2HostTimeAdvance(LV2HostTime* time, uint32_t frames) { time->framesElapsed += frames; }

static AUStatus LV2HostTimeBeatAndTempo(void* user, double* currentBeat, double* tempo) {
    const LV2HostTime* time = static_cast<const LV2HostTime*>(user);
    if (!time->tempoKnown) return -1;
    if (tempo) *tempo = time->beatsPerMinute;
    if (currentBeat) *currentBeat = LV2HostTimeBeatNow(time);
    return 0;
}

static AUStatus LV2HostTimeTransportState(void* user, uint8_t* isPlaying, double* currentSample) {
    const LV2HostTime* time = static_cast<const LV2HostTime*>(user);
    if (!time->transportKnown) return -1;
    // Reverse playback (negative speed) also counts as playing.
    if (isPlaying) *isPlaying = time->speed != 0.0 ? 1 : 0;
    if (currentSample) *currentSample = LV2HostTimeFrameNow(time);
    return 0;
}

AUHostCallbacks LV2HostTimeCallbacks(LV2HostTime* time) {
    // The table keeps this pointer, so the record must outlive its use.
    return AUHostCallbacks{time, LV2HostTimeBeatAndTempo, LV2HostTimeTransportState};
}
