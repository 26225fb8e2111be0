// The envelope lanes' update, included once per build (ModulationLanes.cpp,
// ModulationLanesAVX2.cpp, ModulationLanesAVX512.cpp) inside a namespace of
// its own, with MODULATION_LANE_WIDTH float lanes a step (4: SSE, 8: AVX,
// 16: AVX-512).
//
// A note spends nearly all its time in a long attack, the decay, the sustain
// or the release; those stages run here for a whole lane group at once, each
// lane with exactly the operations of the scalar update, its branches turned
// into selections. Every other lane (a stage change, a pending value to work
// out first, delay and hold) steps through the scalar update (EnvelopeUpdate)
// in place.

constexpr uint32_t kLaneWidth = MODULATION_LANE_WIDTH;
typedef float LaneFloats __attribute__((vector_size(4 * kLaneWidth)));
typedef int32_t LaneInts __attribute__((vector_size(4 * kLaneWidth)));
typedef uint32_t LaneBits __attribute__((vector_size(4 * kLaneWidth)));
// Groups of at most this many voices step lane by lane: a whole group's
// work for one to three of them costs more (measured in instructions).
constexpr uint32_t kScalarLanes = 3;

template <typename V, typename T>
static inline V LaneLoad(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V, typename T>
static inline void LaneStore(T* p, V v) {
    std::memcpy(p, &v, sizeof v);
}
template <typename V, typename T>
static inline V LaneSplat(T x) {
    return (V){} + x;
}

// A bit per lane whose mask is set.
static inline uint32_t LaneMaskBits(LaneInts mask) {
#if MODULATION_LANE_WIDTH == 16
    return (uint32_t)_mm512_cmplt_epi32_mask((__m512i)mask, _mm512_setzero_si512());
#elif MODULATION_LANE_WIDTH == 8
    return (uint32_t)_mm256_movemask_ps((__m256)mask);
#else
    return (uint32_t)_mm_movemask_ps((__m128)mask);
#endif
}

// Unit() in every lane: NaN becomes 0.
static inline LaneFloats LaneUnit(LaneFloats v) {
    LaneFloats zero = LaneSplat<LaneFloats>(0.0f), one = LaneSplat<LaneFloats>(1.0f);
    LaneFloats positive = v > zero ? v : zero;
    return positive < one ? positive : one;
}

// ModulationPower() in every lane, its early returns as selections.
static inline LaneFloats LanePower(LaneFloats t, LaneFloats e) {
    LaneBits bits = (LaneBits)t;
    LaneFloats exponent = __builtin_convertvector((LaneInts)(bits >> 23) - 127, LaneFloats);
    LaneFloats x = (LaneFloats)((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
    LaneFloats x2 = x * x;
    LaneFloats g = (1.44268325f - 0.72044237f * x) +
                   x2 * ((0.469301688f - 0.303389668f * x) + x2 * (0.146433615f - 0.0345952114f * x));
    LaneFloats y = e * (exponent + x * g);
    LaneInts whole = __builtin_convertvector(y, LaneInts);
    whole += (LaneInts)(__builtin_convertvector(whole, LaneFloats) > y); // -1 where truncation rounded up
    LaneFloats f = y - __builtin_convertvector(whole, LaneFloats);
    LaneFloats f2 = f * f;
    LaneFloats p =
        (1.000003597f + 0.6929695509f * f) + f2 * ((0.2416213226f + 0.05171773551f * f) + f2 * 0.01368398287f);
    LaneFloats r = (LaneFloats)((LaneBits)p + ((LaneBits)whole << 23));
    LaneFloats zero = LaneSplat<LaneFloats>(0.0f), one = LaneSplat<LaneFloats>(1.0f);
    r = y < -126.0f ? zero : r;
    r = t >= one ? one : r;
    return t <= zero ? zero : r;
}

// The envelope shape in every lane: a power above the linear curve, the
// mirrored power below it.
static inline LaneFloats LaneEnvelopeShape(LaneFloats t, LaneFloats curve) {
    LaneFloats c = 10.0f * curve - 5.0f;
    LaneFloats zero = LaneSplat<LaneFloats>(0.0f);
    LaneInts rising = c > zero;
    LaneFloats power = LanePower(rising ? t : 1.0f - t, rising ? c + 1.0f : 1.0f - c);
    return rising ? power : (c < zero ? 1.0f - power : t);
}

// The held decay of the `decaying` lanes of envelope e's group at i (and
// the sustain of the `sustaining` ones): the time moves on from the decay's
// start until it reaches the sustain's.
static void LanesDecay(ModulationEnvelopeLanes* lanes, uint32_t e, uint32_t i, LaneInts sustaining, LaneInts decaying,
                       bool unread, float dt, LaneFloats value, LaneFloats sustainValue, LaneBits stage,
                       LaneBits pending) {
    const LaneFloats zero = LaneSplat<LaneFloats>(0.0f);
    LaneFloats sustain = LaneLoad<LaneFloats>(&lanes->sustain[e][i]);
    LaneFloats position = LaneLoad<LaneFloats>(&lanes->position[e][i]);
    LaneFloats length = LaneLoad<LaneFloats>(&lanes->decaySeconds[e][i]);
    LaneFloats decayStart = LaneLoad<LaneFloats>(&lanes->decayStart[e][i]);
    LaneFloats time = decayStart + LaneUnit(position) * length + dt;
    LaneInts ends = decaying & ~(LaneInts)(time < LaneLoad<LaneFloats>(&lanes->sustainStart[e][i]));
    LaneInts continues = decaying & ~ends;
    LaneFloats decayPosition = length > zero ? LaneUnit((time - decayStart) / length) : zero;
    LaneFloats slope = -(1.0f - sustain);
    LaneFloats curve = LaneLoad<LaneFloats>(&lanes->decayCurve[e][i]);

    LaneInts toSustain = sustaining | ends;
    LaneBits stays = pending & ~(LaneBits)ends; // reaching the sustain leaves nothing pending
    if (unread) {
        LaneStore(&lanes->pending[e][i], continues ? LaneSplat<LaneBits>(1u) : stays);
        LaneStore(&lanes->pendingCurve[e][i], continues ? curve : LaneLoad<LaneFloats>(&lanes->pendingCurve[e][i]));
        LaneStore(&lanes->pendingSlope[e][i], continues ? slope : LaneLoad<LaneFloats>(&lanes->pendingSlope[e][i]));
        value = toSustain ? sustainValue : value;
    } else {
        LaneFloats shaped = LaneUnit(1.0f * (1.0f + slope * LaneEnvelopeShape(decayPosition, curve)));
        LaneStore(&lanes->pending[e][i], stays);
        value = toSustain ? sustainValue : (continues ? shaped : value);
    }
    LaneStore(&lanes->value[e][i], value);
    LaneStore(&lanes->position[e][i], ends ? zero : (continues ? decayPosition : position));
    LaneStore(&lanes->stage[e][i], ends ? LaneSplat<LaneBits>((uint32_t)EnvelopeStageSustain) : stage);
}

// The held attack of the `attacking` lanes of envelope e's group at i that
// stay in it this block (the time stays short of the hold's start); returns
// those lanes. The others step through the whole stage walk.
static LaneInts LanesAttack(ModulationEnvelopeLanes* lanes, uint32_t e, uint32_t i, LaneInts attacking, bool unread,
                            float dt, float* before) {
    const LaneFloats zero = LaneSplat<LaneFloats>(0.0f);
    LaneFloats position = LaneLoad<LaneFloats>(&lanes->position[e][i]);
    LaneFloats length = LaneLoad<LaneFloats>(&lanes->attackSeconds[e][i]);
    LaneFloats attackStart = LaneLoad<LaneFloats>(&lanes->attackStart[e][i]);
    LaneFloats time = attackStart + LaneUnit(position) * length + dt;
    LaneInts stays =
        attacking & ~(LaneInts)(time < attackStart) & (LaneInts)(time < LaneLoad<LaneFloats>(&lanes->holdStart[e][i]));
    if (LaneMaskBits(stays) == 0) return stays;
    LaneFloats attackPosition = length > zero ? LaneUnit((time - attackStart) / length) : zero;
    LaneFloats curve = LaneLoad<LaneFloats>(&lanes->attackCurve[e][i]);
    LaneFloats value = LaneLoad<LaneFloats>(&lanes->value[e][i]);
    LaneStore(before, stays ? value : LaneLoad<LaneFloats>(before));
    LaneBits pending = LaneLoad<LaneBits>(&lanes->pending[e][i]);
    if (unread) {
        LaneStore(&lanes->pending[e][i], stays ? LaneSplat<LaneBits>(1u) : pending);
        LaneStore(&lanes->pendingCurve[e][i], stays ? curve : LaneLoad<LaneFloats>(&lanes->pendingCurve[e][i]));
        LaneStore(&lanes->pendingSlope[e][i],
                  stays ? LaneSplat<LaneFloats>(1.0f) : LaneLoad<LaneFloats>(&lanes->pendingSlope[e][i]));
    } else {
        // scale x (offset + slope x shape) with scale 1, offset 0, slope 1.
        LaneFloats shaped = LaneUnit(1.0f * (0.0f + 1.0f * LaneEnvelopeShape(attackPosition, curve)));
        LaneStore(&lanes->pending[e][i], stays ? LaneSplat<LaneBits>(0u) : pending);
        LaneStore(&lanes->value[e][i], stays ? shaped : value);
    }
    LaneStore(&lanes->position[e][i], stays ? attackPosition : position);
    return stays;
}

// The running release of the `releasing` lanes of envelope e's group at i:
// it falls from the value it started at, over the release time.
static void LanesRelease(ModulationEnvelopeLanes* lanes, uint32_t e, uint32_t i, LaneInts releasing, bool unread,
                         float dt, float* before) {
    LaneFloats position = LaneLoad<LaneFloats>(&lanes->position[e][i]);
    LaneFloats length = LaneLoad<LaneFloats>(&lanes->releaseSeconds[e][i]);
    // A release too short to divide by ends at once.
    LaneFloats releasePosition =
        length > 1e-9f ? LaneUnit((position * length + dt) / length) : LaneSplat<LaneFloats>(1.0f);
    LaneFloats curve = LaneLoad<LaneFloats>(&lanes->releaseCurve[e][i]);
    LaneFloats value = LaneLoad<LaneFloats>(&lanes->value[e][i]);
    LaneStore(before, releasing ? value : LaneLoad<LaneFloats>(before));
    LaneBits pending = LaneLoad<LaneBits>(&lanes->pending[e][i]);
    if (unread) {
        LaneStore(&lanes->pending[e][i], releasing ? LaneSplat<LaneBits>(1u) : pending);
        LaneStore(&lanes->pendingCurve[e][i], releasing ? curve : LaneLoad<LaneFloats>(&lanes->pendingCurve[e][i]));
        LaneStore(&lanes->pendingSlope[e][i],
                  releasing ? LaneSplat<LaneFloats>(-1.0f) : LaneLoad<LaneFloats>(&lanes->pendingSlope[e][i]));
    } else {
        // scale x (offset + slope x shape) with the release's start as the
        // scale, offset 1 and slope -1.
        LaneFloats scale = LaneLoad<LaneFloats>(&lanes->releaseStart[e][i]);
        LaneFloats shaped = LaneUnit(scale * (1.0f + -1.0f * LaneEnvelopeShape(releasePosition, curve)));
        LaneStore(&lanes->pending[e][i], releasing ? LaneSplat<LaneBits>(0u) : pending);
        LaneStore(&lanes->value[e][i], releasing ? shaped : value);
    }
    LaneStore(&lanes->position[e][i], releasing ? releasePosition : position);
}

static void LanesRun(ModulationEnvelopeLanes* lanes, uint32_t count, float dt, uint32_t unreadBits,
                     uint32_t releasedBits, const ModulatorState* const* states,
                     float before[kModulationEnvelopeCount][kModulationVoiceSlots]) {
    LaneBits laneBit = {};
    for (uint32_t k = 0; k < kLaneWidth; k++) laneBit[k] = 1u << k;
    for (uint32_t i = 0; i < count; i += kLaneWidth) {
        if (count - i <= kScalarLanes) {
            // A group this empty costs less lane by lane.
            for (uint32_t e = 0; e < kModulationEnvelopeCount; e++)
                for (uint32_t slot = i; slot < count; slot++)
                    before[e][slot] =
                        EnvelopeUpdate(ModulatorEnvelopeOfLanes{lanes, e, slot}, &states[slot]->envelopeParameters[e],
                                       (releasedBits >> slot) & 1u, dt, (unreadBits >> e) & 1u);
            continue;
        }
        uint32_t inside = count - i >= kLaneWidth ? (1u << kLaneWidth) - 1u : (1u << (count - i)) - 1u;
        uint32_t heldBits = ~(releasedBits >> i) & inside;
        LaneInts held = (LaneInts)((LaneSplat<LaneBits>(heldBits) & laneBit) != 0u);
        LaneInts insideLanes = (LaneInts)((LaneSplat<LaneBits>(inside) & laneBit) != 0u);
        for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
            bool unread = (unreadBits >> e) & 1u;
            LaneBits stage = LaneLoad<LaneBits>(&lanes->stage[e][i]);
            LaneBits pending = LaneLoad<LaneBits>(&lanes->pending[e][i]);
            LaneInts sustaining = held & (LaneInts)(stage == (uint32_t)EnvelopeStageSustain);
            LaneInts decaying = held & (LaneInts)(stage == (uint32_t)EnvelopeStageDecay);
            LaneInts attacking = held & (LaneInts)(stage == (uint32_t)EnvelopeStageAttack);
            LaneInts releasing = insideLanes & (LaneInts)(stage == (uint32_t)EnvelopeStageRelease);
            if (!unread) { // a pending value is worked out first
                decaying &= (LaneInts)(pending == 0u);
                attacking &= (LaneInts)(pending == 0u);
                releasing &= (LaneInts)(pending == 0u);
            }

            uint32_t sustainBits = LaneMaskBits(sustaining), decayBits = LaneMaskBits(decaying);
            if ((sustainBits | decayBits) != 0) {
                LaneFloats value = LaneLoad<LaneFloats>(&lanes->value[e][i]);
                LaneStore(&before[e][i], value);
                LaneFloats sustainValue = LaneUnit(LaneLoad<LaneFloats>(&lanes->sustain[e][i]));
                if (decayBits == 0)
                    LaneStore(&lanes->value[e][i], sustaining ? sustainValue : value);
                else
                    LanesDecay(lanes, e, i, sustaining, decaying, unread, dt, value, sustainValue, stage, pending);
            }
            uint32_t attackBits = 0, releaseBits = LaneMaskBits(releasing);
            if (LaneMaskBits(attacking) != 0)
                attackBits = LaneMaskBits(LanesAttack(lanes, e, i, attacking, unread, dt, &before[e][i]));
            if (releaseBits != 0) LanesRelease(lanes, e, i, releasing, unread, dt, &before[e][i]);
            uint32_t fast = sustainBits | decayBits | attackBits | releaseBits;
            for (uint32_t others = inside & ~fast; others; others &= others - 1) {
                uint32_t slot = i + (uint32_t)__builtin_ctz(others);
                before[e][slot] =
                    EnvelopeUpdate(ModulatorEnvelopeOfLanes{lanes, e, slot}, &states[slot]->envelopeParameters[e],
                                   (releasedBits >> slot) & 1u, dt, unread);
            }
        }
    }
}
