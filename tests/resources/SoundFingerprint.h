// A small fingerprint of how a rendering sounds: levels, brightness and the
// spread of energy over five bands. Stored per factory patch in
// golden/sound-fingerprints.txt and compared with tolerances, so that a
// change to the sound shows up as a reviewed diff of that file, while a
// change in the last bits of the floats (a faster kernel) does not.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FactoryRender.h"
#include "ui/graphics/FFT.h"

// Levels and band shares below these read as these: what lies under them is
// silence or rounding noise, which may differ between builds.
constexpr double kFingerprintFloorDb = -80.0;
constexpr double kFingerprintBandFloorDb = -60.0;
constexpr int kFingerprintBandCount = 5;
constexpr double kFingerprintBandEdgesHz[kFingerprintBandCount + 1] = {0, 250, 1000, 4000, 12000, 24000};

struct SoundFingerprint {
    double peakDb;                        // whole rendering, dBFS
    double heldRmsDb;                     // while the chord is held
    double tailRmsDb;                     // the second half of the release tail
    double centroidHz;                    // spectral centroid while held
    double bandDb[kFingerprintBandCount]; // share of the held energy per band, dB (0 = all of it)
};

// Field names, in file order, and how far a value may move before the test
// calls it a different sound.
struct SoundFingerprintField {
    const char* name;
    double tolerance;
    bool relative; // tolerance is a fraction of the stored value
};
constexpr SoundFingerprintField kFingerprintFields[4 + kFingerprintBandCount] = {
    {"peak dB", 1.0, false},     {"held rms dB", 1.0, false},  {"tail rms dB", 3.0, false},
    {"centroid Hz", 0.05, true}, {"0-250 Hz dB", 1.5, false},  {"250-1k Hz dB", 1.5, false},
    {"1k-4k Hz dB", 1.5, false}, {"4k-12k Hz dB", 1.5, false}, {"12k-24k Hz dB", 1.5, false},
};

inline double FingerprintDb(double level) {
    return level > 0 ? std::max(20.0 * std::log10(level), kFingerprintFloorDb) : kFingerprintFloorDb;
}

inline std::vector<double> SoundFingerprintValues(const SoundFingerprint& f) {
    std::vector<double> values = {f.peakDb, f.heldRmsDb, f.tailRmsDb, f.centroidHz};
    values.insert(values.end(), f.bandDb, f.bandDb + kFingerprintBandCount);
    return values;
}

// Power spectrum of the mono sum, averaged over Hann-windowed stretches of
// 4096 frames from the first eighth of the held part to its end.
inline SoundFingerprint SoundFingerprintOf(const FactoryRendering& r) {
    constexpr int n = 4096;
    SoundFingerprint f = {};
    f.peakDb = FingerprintDb(FactoryPeak(r));
    f.heldRmsDb = FingerprintDb(FactoryRms(r, 0, r.releaseFrame));
    f.tailRmsDb = FingerprintDb(FactoryRms(r, r.releaseFrame + (r.left.size() - r.releaseFrame) / 2, r.left.size()));
    FFTTable table = {};
    if (!FFTInitialise(&table, n)) return f;
    std::vector<FFTComplex> in(n), out(n);
    std::vector<double> power(n / 2, 0.0);
    for (size_t from = r.releaseFrame / 8; from + n <= r.releaseFrame; from += n / 2) {
        for (int i = 0; i < n; i++) {
            double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
            in[i] = {(float)(0.5 * ((double)r.left[from + i] + r.right[from + i]) * hann), 0.0f};
        }
        FFTCompute(&table, in.data(), out.data());
        for (int bin = 1; bin < n / 2; bin++)
            power[bin] += (double)out[bin].re * out[bin].re + (double)out[bin].im * out[bin].im;
    }
    FFTShutdown(&table);
    double total = 0, weighted = 0, band[kFingerprintBandCount] = {};
    for (int bin = 1; bin < n / 2; bin++) {
        double hz = bin * (double)kFactoryRenderRate / n;
        total += power[bin];
        weighted += power[bin] * hz;
        for (int b = 0; b < kFingerprintBandCount; b++)
            if (hz >= kFingerprintBandEdgesHz[b] && hz < kFingerprintBandEdgesHz[b + 1]) band[b] += power[bin];
    }
    f.centroidHz = total > 0 ? weighted / total : 0;
    // Shares of the energy, as levels: 10 log10 of a power ratio.
    for (int b = 0; b < kFingerprintBandCount; b++)
        f.bandDb[b] = total > 0 && band[b] > 0 ? std::max(10.0 * std::log10(band[b] / total), kFingerprintBandFloorDb)
                                               : kFingerprintBandFloorDb;
    return f;
}
