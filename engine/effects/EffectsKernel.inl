// Sample loops of the effects (see EffectsKernel.h). Included once per
// instruction-set level inside its own namespace; everything here is static.

// Linear read `delay` samples (0 < delay < length) behind `writeIndex`,
// wrapping; an index past the end reads entry 0.
static inline float KernelBufferRead(const float* buffer, uint32_t length, uint32_t writeIndex, double delay) {
    double position = (double)writeIndex - delay;
    if (position < 0.0) position += length;
    uint32_t i0 = (uint32_t)position;
    float fraction = (float)(position - i0);
    if (i0 >= length) i0 = 0;
    uint32_t i1 = i0 + 1 < length ? i0 + 1 : 0;
    return buffer[i0] + fraction * (buffer[i1] - buffer[i0]);
}

__attribute__((always_inline)) static inline float KernelTriangle(float phase) {
    return phase >= 0.5f ? 3.0f - 4.0f * phase : 4.0f * phase - 1.0f;
}

constexpr uint32_t kKernelRun = kEffectsKernelRun; // samples the block forms take at once

// a * b + c rounded once where the build fuses multiply-adds, twice where it
// cannot: for loops that must round exactly as another loop of this build.
__attribute__((always_inline)) static inline float KernelMultiplyAdd(float a, float b, float c) {
#if TESSARY_EFFECTS_FUSED
    return __builtin_fmaf(a, b, c);
#else
    return a * b + c;
#endif
}

// True when every sample of a run is +0.0, bit for bit.
static inline bool KernelRunZero(const float* left, const float* right, uint32_t count) {
    uint32_t bits = 0;
    for (uint32_t n = 0; n < count; n++) {
        uint32_t l, r;
        __builtin_memcpy(&l, &left[n], sizeof l);
        __builtin_memcpy(&r, &right[n], sizeof r);
        bits |= l | r;
    }
    return bits == 0;
}

// The count of +0.0 writes a buffer has seen in a row, after a run whose
// writes were all +0.0 (`zero`) or not.
static inline uint32_t KernelQuietAfter(const EffectBuffer* buffer, bool zero, uint32_t count) {
    if (!zero) return 0;
    return buffer->quiet + count < buffer->length ? buffer->quiet + count : buffer->length;
}

// A buffer position `count` samples on; a run is shorter than any buffer.
static inline uint32_t KernelIndexAfter(uint32_t index, uint32_t count, uint32_t length) {
    index += count;
    return index >= length ? index - length : index;
}

// Writes a run of both channels into a buffer from `write` on, wrapping once
// at its end (the buffer is longer than a run).
static inline void KernelWriteRun(EffectBuffer* buffer, uint32_t write, const float* left, const float* right,
                                  uint32_t count) {
    uint32_t head = buffer->length - write < count ? buffer->length - write : count;
    if (head == kKernelRun) { // a whole run clear of the end: a copy of known size, done in place
        __builtin_memcpy(buffer->left + write, left, sizeof(float) * kKernelRun);
        __builtin_memcpy(buffer->right + write, right, sizeof(float) * kKernelRun);
        return;
    }
    __builtin_memcpy(buffer->left + write, left, sizeof(float) * head);
    __builtin_memcpy(buffer->right + write, right, sizeof(float) * head);
    __builtin_memcpy(buffer->left, left + head, sizeof(float) * (count - head));
    __builtin_memcpy(buffer->right, right + head, sizeof(float) * (count - head));
}

// True when the `count` entries written from `start` on (wrapping) are all
// +0.0 in both channels. Sound mostly shows in the first.
static inline bool KernelWrittenZero(const EffectBuffer* buffer, uint32_t start, uint32_t count) {
    if (buffer->left[start] != 0.0f || buffer->right[start] != 0.0f) return false;
    uint32_t head = buffer->length - start < count ? buffer->length - start : count;
    return KernelRunZero(buffer->left + start, buffer->right + start, head) &&
           KernelRunZero(buffer->left, buffer->right, count - head);
}

// Five biquads in series, left and right in the lanes of one vector. A
// band's input history is the previous band's output history, so twelve
// vectors of state stay in registers; the bands of one sample and the next
// sample's first band overlap in the pipeline.
typedef float KernelLanes __attribute__((vector_size(16)));

static void KernelEq(EffectEq* eq, float* left, float* right, uint32_t count) {
    KernelLanes b0[kEffectsEqBandCount], b1[kEffectsEqBandCount], b2[kEffectsEqBandCount];
    KernelLanes a1[kEffectsEqBandCount], a2[kEffectsEqBandCount];
    KernelLanes y1[kEffectsEqBandCount], y2[kEffectsEqBandCount];
    for (uint32_t b = 0; b < kEffectsEqBandCount; b++) {
        const EffectEqBand* band = &eq->bands[b];
        b0[b] = KernelLanes{band->b0, band->b0, 0, 0};
        b1[b] = KernelLanes{band->b1, band->b1, 0, 0};
        b2[b] = KernelLanes{band->b2, band->b2, 0, 0};
        a1[b] = KernelLanes{band->a1, band->a1, 0, 0};
        a2[b] = KernelLanes{band->a2, band->a2, 0, 0};
        y1[b] = KernelLanes{band->y1[0], band->y1[1], 0, 0};
        y2[b] = KernelLanes{band->y2[0], band->y2[1], 0, 0};
    }
    const EffectEqBand* first = &eq->bands[0];
    KernelLanes x1 = {first->x1[0], first->x1[1], 0, 0};
    KernelLanes x2 = {first->x2[0], first->x2[1], 0, 0};
    for (uint32_t n = 0; n < count; n++) {
        KernelLanes input = {left[n], right[n], 0, 0};
        KernelLanes x = input, history1 = x1, history2 = x2;
        for (uint32_t b = 0; b < kEffectsEqBandCount; b++) {
            // The feedback terms last: the recursion waits on one multiply-add.
            KernelLanes y = b0[b] * x + b1[b] * history1 + b2[b] * history2 - a2[b] * y2[b] - a1[b] * y1[b];
            history1 = y1[b];
            history2 = y2[b];
            y2[b] = y1[b];
            y1[b] = y;
            x = y;
        }
        x2 = x1;
        x1 = input;
        left[n] = x[0];
        right[n] = x[1];
    }
    for (uint32_t b = 0; b < kEffectsEqBandCount; b++) {
        EffectEqBand* band = &eq->bands[b];
        KernelLanes in1 = b == 0 ? x1 : y1[b - 1];
        KernelLanes in2 = b == 0 ? x2 : y2[b - 1];
        for (int ch = 0; ch < 2; ch++) {
            band->x1[ch] = in1[ch], band->x2[ch] = in2[ch], band->y1[ch] = y1[b][ch], band->y2[ch] = y2[b][ch];
        }
    }
}

static inline float KernelCrush(float held, float input, const BitcrusherBlock* block) {
    float h = held > -1.0f ? (held < 1.0f ? held : 1.0f) : -1.0f; // NaN holds -1
    int32_t q = (int32_t)(h * 32767.0f);
    int32_t flipped = q == 0 ? 0 : (int32_t)(int16_t)(uint16_t)(q ^ block->mask);
    // The argument is at least 0, so truncation is the floor.
    float level = (float)(int32_t)(block->levels * (1.0f + (float)flipped * (1.0f / 32767.0f)));
    float y = level * block->inverseLevels - block->levelsFloor * block->inverseLevels;
    return y * block->mix + input * (1.0f - block->mix);
}

// The held samples wait on the phase sample by sample; the crushing of each
// sample does not wait on the one before, so it follows for a whole run in
// vectors, each sample worked out as before.
//
// Silence in with zeros held crushes every sample alike, whatever the phase:
// such a run gives what the last one gave under the same settings, so only
// the phase moves on (and a sample taken holds +0.0).
static void KernelBitcrusher(EffectBitcrusher* crusher, const BitcrusherBlock* block, float* left, float* right,
                             uint32_t count) {
    float phase = crusher->phase, heldLeft = crusher->heldLeft, heldRight = crusher->heldRight;
    const float step = block->step;
    const float settings[4] = {block->mix, block->levels, block->levelsFloor, block->inverseLevels};
    for (uint32_t at = 0; at < count; at += kKernelRun) {
        uint32_t run = count - at < kKernelRun ? count - at : kKernelRun;
        float* l = left + at;
        float* r = right + at;
        uint32_t heldBits[2];
        std::memcpy(&heldBits[0], &heldLeft, sizeof heldBits[0]);
        std::memcpy(&heldBits[1], &heldRight, sizeof heldBits[1]);
        bool silent = ((heldBits[0] | heldBits[1]) & 0x7fffffffu) == 0 && KernelRunZero(l, r, run);
        if (silent && crusher->silentCount == run && crusher->silentMask == block->mask &&
            std::memcmp(settings, crusher->silentSettings, sizeof settings) == 0) {
            bool taken = false;
            for (uint32_t n = 0; n < run; n++) {
                phase += step;
                taken |= phase >= 1.0f;
                if (phase >= 1.0f) phase -= 1.0f;
            }
            if (taken) heldLeft = heldRight = 0.0f;
            std::memcpy(l, crusher->silentLeft, sizeof(float) * run);
            std::memcpy(r, crusher->silentRight, sizeof(float) * run);
            continue;
        }
        float holdLeft[kKernelRun], holdRight[kKernelRun];
        for (uint32_t n = 0; n < run; n++) {
            phase += step;
            if (phase >= 1.0f) {
                phase -= 1.0f;
                heldLeft = l[n];
                heldRight = r[n];
            }
            holdLeft[n] = heldLeft;
            holdRight[n] = heldRight;
        }
        for (uint32_t n = 0; n < run; n++) {
            l[n] = KernelCrush(holdLeft[n], l[n], block);
            r[n] = KernelCrush(holdRight[n], r[n], block);
        }
        if (silent) {
            std::memcpy(crusher->silentSettings, settings, sizeof settings);
            crusher->silentMask = block->mask;
            crusher->silentCount = run;
            std::memcpy(crusher->silentLeft, l, sizeof(float) * run);
            std::memcpy(crusher->silentRight, r, sizeof(float) * run);
        }
    }
    crusher->phase = phase;
    crusher->heldLeft = heldLeft;
    crusher->heldRight = heldRight;
}

static void KernelFlangerSamples(EffectFlanger* flanger, const FlangerBlock* block, float* left, float* right,
                                 uint32_t count) {
    float* bufferLeft = flanger->buffer.left;
    float* bufferRight = flanger->buffer.right;
    const uint32_t length = flanger->buffer.length;
    uint32_t write = flanger->buffer.writeIndex;
    float phase = flanger->phase;
    for (uint32_t n = 0; n < count; n++) {
        float tri = KernelTriangle(phase);
        phase += block->phaseIncrement;
        if (phase >= 1.0f) phase -= 1.0f;
        double delay = (double)(block->d0Samples + block->d1Samples * (1.0f + tri));
        if (delay > block->maximumDelay) delay = block->maximumDelay;
        float readLeft = KernelBufferRead(bufferLeft, length, write, delay);
        float readRight = KernelBufferRead(bufferRight, length, write, 0.75 * delay);
        float inLeft = left[n], inRight = right[n];
        bufferLeft[write] = inLeft + readLeft * block->feedback;
        bufferRight[write] = inRight + readRight * block->feedback;
        if (++write >= length) write = 0;
        left[n] = readLeft * block->mix + inLeft * (1.0f - block->mix);
        right[n] = readRight * block->mix + inRight * (1.0f - block->mix);
    }
    flanger->buffer.writeIndex = write;
    flanger->phase = phase;
}

static void KernelFlanger(EffectFlanger* flanger, const FlangerBlock* block, float* left, float* right,
                          uint32_t count) {
    const uint32_t length = flanger->buffer.length;
    for (uint32_t at = 0; at < count; at += kKernelRun) {
        uint32_t run = count - at < kKernelRun ? count - at : kKernelRun;
        // +0.0 in and in the whole buffer: +0.0 out (the input as it is) and
        // +0.0 written over +0.0 (the mix is a level; a negative feedback
        // times +0.0 adds -0.0 to +0.0), so only the sweep and the position
        // move on.
        if (flanger->buffer.quiet >= length && KernelRunZero(left + at, right + at, run)) {
            flanger->phase = EffectsPhaseAfter(flanger->phase, block->phaseIncrement, run);
            flanger->buffer.writeIndex = KernelIndexAfter(flanger->buffer.writeIndex, run, length);
            continue;
        }
        uint32_t start = flanger->buffer.writeIndex;
        KernelFlangerSamples(flanger, block, left + at, right + at, run);
        flanger->buffer.quiet =
            KernelQuietAfter(&flanger->buffer, KernelWrittenZero(&flanger->buffer, start, run), run);
    }
}

// Where a tap reads: the entry at or before its delay (`first`), the one
// after it (`second`, wrapping) and the weight of that one. `write` is the
// write position after the sample's own write.
__attribute__((always_inline)) static inline void KernelTapPosition(int32_t tapWhole, float tapFraction, float sweep,
                                                                    int32_t write, int32_t length, int32_t* first,
                                                                    int32_t* second, float* fraction) {
    float t = tapFraction + sweep;
    int32_t whole = (int32_t)t;
    float f = t - (float)whole;
    int32_t carry = (int32_t)(f > 0.0f);
    *fraction = (1.0f - f) * (float)carry;
    int32_t i0 = write - tapWhole - whole - carry;
    i0 += (i0 >> 31) & length;
    int32_t i1 = i0 + 1;
    *first = i0;
    *second = i1 & ((i1 - length) >> 31);
}

// The positions of every tap for one sample. The lanes are independent, so
// the wide builds work them out side by side; `lanes` is a whole vector count
// of taps, the unused ones zero.
template <uint32_t lanes>
static inline void KernelTapPositions(const EffectPatternDelayTaps* taps, float sweep, int32_t write, int32_t length,
                                      int32_t* first, int32_t* second, float* fractions) {
    for (uint32_t k = 0; k < lanes; k++)
        KernelTapPosition(taps->tapWhole[k], taps->tapFraction[k], sweep, write, length, &first[k], &second[k],
                          &fractions[k]);
}

// Sample by sample: a tap may read what this run writes.
// Gathered tap reads measured slower than scalar loads (AMD EPYC, AVX2), so
// the reads stay scalar in every build; the wide builds still fuse their
// arithmetic.
static void KernelPatternDelaySamples(EffectPatternDelay* delay, const PatternDelayBlock* block, float* left,
                                      float* right, uint32_t count) {
    float* bufferLeft = delay->buffer.left;
    float* bufferRight = delay->buffer.right;
    const int32_t length = (int32_t)delay->buffer.length;
    const EffectPatternDelayTaps* layout = &delay->taps;
    const uint32_t taps = layout->tapCount;
    const float G = block->coefficient, mix = block->mix;
    int32_t write = (int32_t)delay->buffer.writeIndex;
    float phase = delay->phase;
    float stateLeft = delay->highPassState[0], stateRight = delay->highPassState[1];
    for (uint32_t n = 0; n < count; n++) {
        float inLeft = left[n], inRight = right[n];
        bufferLeft[write] = inLeft;
        bufferRight[write] = inRight;
        if (++write >= length) write = 0;
        float tri = KernelTriangle(phase);
        phase += block->sweepIncrement;
        if (phase >= 1.0f) phase -= 1.0f;
        float sweep = (1.0f + tri) * block->sweepDepth;

        // Each tap reads at write - (whole + f): entries i0 and i0 + 1 around it.
        float wetLeft = layout->directLeft * inLeft, wetRight = layout->directRight * inRight;
        int32_t first[kEffectsTapLanes], second[kEffectsTapLanes];
        float fractions[kEffectsTapLanes];
        if (taps <= kEffectsTapLanes / 2)
            KernelTapPositions<kEffectsTapLanes / 2>(layout, sweep, write, length, first, second, fractions);
        else
            KernelTapPositions<kEffectsTapLanes>(layout, sweep, write, length, first, second, fractions);
        // Without branches: the taps' reads do not depend on each other.
        for (uint32_t k = 0; k < taps; k++) {
            int32_t i0 = first[k], i1 = second[k];
            float fraction = fractions[k];
            float l0 = bufferLeft[i0], l1 = bufferLeft[i1];
            float r0 = bufferRight[i0], r1 = bufferRight[i1];
            wetLeft += layout->gainLeft[k] * (l0 + fraction * (l1 - l0));
            wetRight += layout->gainRight[k] * (r0 + fraction * (r1 - r0));
        }
        float v = (wetLeft - stateLeft) * G;
        float low = v + stateLeft;
        stateLeft = low + v;
        float highLeft = wetLeft - low;
        v = (wetRight - stateRight) * G;
        low = v + stateRight;
        stateRight = low + v;
        float highRight = wetRight - low;
        left[n] = inLeft * (1.0f - mix) + highLeft * mix;
        right[n] = inRight * (1.0f - mix) + highRight * mix;
    }
    delay->buffer.writeIndex = (uint32_t)write;
    delay->phase = phase;
    delay->highPassState[0] = stateLeft;
    delay->highPassState[1] = stateRight;
}

// True when, over `count` samples, every tap reads only entries written
// before the run or by the reading sample itself (delays of at least two
// samples and at most the buffer less the run): then the run's writes can go
// first. The sweep adds at most twice its depth.
static bool KernelTapsBehindRun(const EffectPatternDelayTaps* taps, float sweepDepth, int32_t length, uint32_t count) {
    float reach = 2.0f * sweepDepth;
    for (uint32_t k = 0; k < taps->tapCount; k++) {
        int32_t longest = taps->tapWhole[k] + (int32_t)(taps->tapFraction[k] + reach) + 1;
        if (taps->tapWhole[k] < 2 || (int64_t)longest + count > (int64_t)length + 1) return false;
    }
    return true;
}

// The linear reads of a run from both channels, given where each sample
// reads (`first`, `second`, and the weight of `second`), rounded as the
// sample loops round them. Where the reads advance one entry a sample
// without wrapping they are plain loads the wide builds take a vector at a
// time.
__attribute__((always_inline)) static inline void KernelReadRun(const float* bufferLeft, const float* bufferRight,
                                                                int32_t length, const int32_t* first,
                                                                const int32_t* second, const float* fractions,
                                                                float* readLeft, float* readRight, uint32_t count) {
    int32_t start = first[0];
    int32_t scattered = start + (int32_t)count > length - 1;
    for (uint32_t n = 0; n < count; n++) scattered |= first[n] ^ (start + (int32_t)n);
    if (!scattered) {
        const float* l = bufferLeft + start;
        const float* r = bufferRight + start;
        for (uint32_t n = 0; n < count; n++) {
            readLeft[n] = KernelMultiplyAdd(fractions[n], l[n + 1] - l[n], l[n]);
            readRight[n] = KernelMultiplyAdd(fractions[n], r[n + 1] - r[n], r[n]);
        }
    } else {
        for (uint32_t n = 0; n < count; n++) {
            int32_t i0 = first[n], i1 = second[n];
            readLeft[n] = KernelMultiplyAdd(fractions[n], bufferLeft[i1] - bufferLeft[i0], bufferLeft[i0]);
            readRight[n] = KernelMultiplyAdd(fractions[n], bufferRight[i1] - bufferRight[i0], bufferRight[i0]);
        }
    }
}

// A run at once: the input goes into the buffer first, then each tap adds its
// reads for every sample, in tap order, so each sample sums the same terms in
// the same order as sample by sample. A tap's reads mostly advance one entry a
// sample: those are plain loads the wide builds take a vector at a time.
//
// Every rounding is the sample-by-sample loop's, spelled out: where the
// build fuses, that loop fuses each read's interpolation, the high-pass steps
// and the dry part of the mix, and adds the taps it works out in whole fours
// as rounded products (the rest fused); so the compiler fuses nothing here.
__attribute__((optimize("fp-contract=off"))) static void KernelPatternDelayRun(EffectPatternDelay* delay,
                                                                               const PatternDelayBlock* block,
                                                                               float* left, float* right,
                                                                               uint32_t count) {
    float* bufferLeft = delay->buffer.left;
    float* bufferRight = delay->buffer.right;
    const int32_t length = (int32_t)delay->buffer.length;
    const EffectPatternDelayTaps* layout = &delay->taps;
    const uint32_t taps = layout->tapCount, unfusedTaps = taps & ~3u;
    int32_t write = (int32_t)delay->buffer.writeIndex;
    float phase = delay->phase;
    int32_t after[kKernelRun]; // write position after each sample's write
    float sweeps[kKernelRun], wetLeft[kKernelRun], wetRight[kKernelRun];
    // The input goes in first.
    KernelWriteRun(&delay->buffer, (uint32_t)write, left, right, count);
    for (uint32_t n = 0; n < count; n++) {
        int32_t next = write + (int32_t)n + 1;
        after[n] = next >= length ? next - length : next;
    }
    write = after[count - 1];
    // Only the phase waits on the sample before (and mostly not even that);
    // the sweep of each phase follows in whole vectors.
    phase = EffectsPhaseRun(phase, block->sweepIncrement, sweeps, count);
    for (uint32_t n = 0; n < count; n++) sweeps[n] = (1.0f + KernelTriangle(sweeps[n])) * block->sweepDepth;
    for (uint32_t n = 0; n < count; n++) {
        wetLeft[n] = layout->directLeft * left[n];
        wetRight[n] = layout->directRight * right[n];
    }
    for (uint32_t k = 0; k < taps; k++) {
        int32_t first[kKernelRun], second[kKernelRun];
        float fractions[kKernelRun];
        for (uint32_t n = 0; n < count; n++)
            KernelTapPosition(layout->tapWhole[k], layout->tapFraction[k], sweeps[n], after[n], length, &first[n],
                              &second[n], &fractions[n]);
        float readLeft[kKernelRun], readRight[kKernelRun];
        KernelReadRun(bufferLeft, bufferRight, length, first, second, fractions, readLeft, readRight, count);
        const float gainLeft = layout->gainLeft[k], gainRight = layout->gainRight[k];
        if (k < unfusedTaps) {
            for (uint32_t n = 0; n < count; n++) {
                wetLeft[n] += gainLeft * readLeft[n];
                wetRight[n] += gainRight * readRight[n];
            }
        } else {
            for (uint32_t n = 0; n < count; n++) {
                wetLeft[n] = KernelMultiplyAdd(gainLeft, readLeft[n], wetLeft[n]);
                wetRight[n] = KernelMultiplyAdd(gainRight, readRight[n], wetRight[n]);
            }
        }
    }
    const float G = block->coefficient, mix = block->mix;
    float stateLeft = delay->highPassState[0], stateRight = delay->highPassState[1];
    for (uint32_t n = 0; n < count; n++) {
        float d = wetLeft[n] - stateLeft;
        float low = KernelMultiplyAdd(d, G, stateLeft);
        stateLeft = KernelMultiplyAdd(d, G, low);
        left[n] = KernelMultiplyAdd(left[n], 1.0f - mix, (wetLeft[n] - low) * mix);
        d = wetRight[n] - stateRight;
        low = KernelMultiplyAdd(d, G, stateRight);
        stateRight = KernelMultiplyAdd(d, G, low);
        right[n] = KernelMultiplyAdd(right[n], 1.0f - mix, (wetRight[n] - low) * mix);
    }
    delay->buffer.writeIndex = (uint32_t)write;
    delay->phase = phase;
    delay->highPassState[0] = stateLeft;
    delay->highPassState[1] = stateRight;
}

static void KernelPatternDelay(EffectPatternDelay* delay, const PatternDelayBlock* block, float* left, float* right,
                               uint32_t count) {
    const int32_t length = (int32_t)delay->buffer.length;
    for (uint32_t at = 0; at < count; at += kKernelRun) {
        uint32_t run = count - at < kKernelRun ? count - at : kKernelRun;
        // The input is what the buffer gets. With +0.0 in, in the whole buffer
        // and in the high-pass, every sum and product is +0.0 (every factor is
        // a level, at least 0): the output is the input as it is and the
        // writes change nothing, so only the sweep and the position move on.
        bool zero = KernelRunZero(left + at, right + at, run);
        uint32_t state[2];
        __builtin_memcpy(state, delay->highPassState, sizeof state);
        if (zero && delay->buffer.quiet >= (uint32_t)length && (state[0] | state[1]) == 0) {
            delay->phase = EffectsPhaseAfter(delay->phase, block->sweepIncrement, run);
            delay->buffer.writeIndex = KernelIndexAfter(delay->buffer.writeIndex, run, (uint32_t)length);
            continue;
        }
        // Taps behind a whole run lie behind every shorter one too; the
        // verdict for a whole run holds until the taps are laid out anew.
        if (delay->taps.behindRun < 0)
            delay->taps.behindRun = (int8_t)KernelTapsBehindRun(&delay->taps, block->sweepDepth, length, kKernelRun);
        if (delay->taps.behindRun > 0 ||
            (run < kKernelRun && KernelTapsBehindRun(&delay->taps, block->sweepDepth, length, run)))
            KernelPatternDelayRun(delay, block, left + at, right + at, run);
        else
            KernelPatternDelaySamples(delay, block, left + at, right + at, run);
        delay->buffer.quiet = KernelQuietAfter(&delay->buffer, zero, run);
    }
}

static void KernelDelayLineSamples(EffectDelayLine* line, const DelayLineBlock* block, float* left, float* right,
                                   uint32_t count) {
    float* bufferLeft = line->buffer.left;
    float* bufferRight = line->buffer.right;
    const uint32_t length = line->buffer.length;
    uint32_t write = line->buffer.writeIndex;
    for (uint32_t n = 0; n < count; n++) {
        float wetLeft = block->gainLeft * KernelBufferRead(bufferLeft, length, write, block->delay);
        float wetRight = block->gainRight * KernelBufferRead(bufferRight, length, write, block->delay);
        float inLeft = left[n], inRight = right[n];
        left[n] = block->dry * inLeft + wetLeft;
        right[n] = block->dry * inRight + wetRight;
        bufferLeft[write] = inLeft + block->feedback * wetLeft;
        bufferRight[write] = inRight + block->feedback * wetRight;
        if (++write >= length) write = 0;
    }
    line->buffer.writeIndex = write;
}

// A run at once when every read lies behind the run's writes (a delay of
// more than the run): the reads first, then the writes, each rounded as the
// sample loop rounds it (read positions worked out exactly as there, in
// doubles, sample by sample).
__attribute__((optimize("fp-contract=off"))) static void KernelDelayLineRun(EffectDelayLine* line,
                                                                            const DelayLineBlock* block, float* left,
                                                                            float* right, uint32_t count) {
    float* bufferLeft = line->buffer.left;
    float* bufferRight = line->buffer.right;
    const int32_t length = (int32_t)line->buffer.length;
    const int32_t write = (int32_t)line->buffer.writeIndex;
    int32_t first[kKernelRun], second[kKernelRun];
    float fractions[kKernelRun];
    for (uint32_t n = 0; n < count; n++) {
        int32_t at = write + (int32_t)n;
        at = at >= length ? at - length : at;
        double position = (double)at - block->delay;
        if (position < 0.0) position += length;
        int32_t i0 = (int32_t)position; // below the length, so as a signed conversion
        fractions[n] = (float)(position - i0);
        i0 = i0 >= length ? 0 : i0;
        first[n] = i0;
        second[n] = i0 + 1 < length ? i0 + 1 : 0;
    }
    float wetLeft[kKernelRun], wetRight[kKernelRun];
    KernelReadRun(bufferLeft, bufferRight, length, first, second, fractions, wetLeft, wetRight, count);
    float backLeft[kKernelRun], backRight[kKernelRun];
    for (uint32_t n = 0; n < count; n++) {
        float wl = block->gainLeft * wetLeft[n], wr = block->gainRight * wetRight[n];
        float inLeft = left[n], inRight = right[n];
        left[n] = KernelMultiplyAdd(block->dry, inLeft, wl);
        right[n] = KernelMultiplyAdd(block->dry, inRight, wr);
        backLeft[n] = KernelMultiplyAdd(block->feedback, wl, inLeft);
        backRight[n] = KernelMultiplyAdd(block->feedback, wr, inRight);
    }
    KernelWriteRun(&line->buffer, (uint32_t)write, backLeft, backRight, count);
    int32_t end = write + (int32_t)count;
    line->buffer.writeIndex = (uint32_t)(end >= length ? end - length : end);
    line->buffer.quiet = KernelQuietAfter(&line->buffer, KernelRunZero(backLeft, backRight, count), count);
}

static void KernelDelayLine(EffectDelayLine* line, const DelayLineBlock* block, float* left, float* right,
                            uint32_t count) {
    const uint32_t length = line->buffer.length;
    for (uint32_t at = 0; at < count; at += kKernelRun) {
        uint32_t run = count - at < kKernelRun ? count - at : kKernelRun;
        // +0.0 in and in the whole buffer: +0.0 out (the input as it is) and
        // +0.0 written over +0.0, every factor being at least 0.
        if (line->buffer.quiet >= length && KernelRunZero(left + at, right + at, run)) {
            line->buffer.writeIndex = KernelIndexAfter(line->buffer.writeIndex, run, length);
            continue;
        }
        if (block->delay >= (double)run + 1.0 && length > kKernelRun) {
            KernelDelayLineRun(line, block, left + at, right + at, run);
        } else {
            uint32_t start = line->buffer.writeIndex;
            KernelDelayLineSamples(line, block, left + at, right + at, run);
            line->buffer.quiet = KernelQuietAfter(&line->buffer, KernelWrittenZero(&line->buffer, start, run), run);
        }
    }
}

static const EffectsKernels kKernels = {KernelEq, KernelBitcrusher, KernelFlanger, KernelPatternDelay, KernelDelayLine};
