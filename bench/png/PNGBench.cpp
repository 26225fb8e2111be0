// PNG decoding and inflating against libpng (low-level reader, to RGBA) and
// zlib's uncompress, on the same inputs in the same run. Prints the ratios
// (ours / theirs, below 1 is faster) after the table.
//
// usage: png_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ui/graphics/Inflate.h"
#include "ui/graphics/PNG.h"

// Compares this program's PNG decoder and inflater with libpng and zlib on shared inputs. main
// gathers test pictures from a Go installation, where present, and adds two generated ones;
// BenchExtractStream then pulls out the compressed stream that the inflate benchmarks need. Four
// benchmarks are registered per image, each holding a pointer into benchImages, so that vector
// must be complete before registration starts. BenchRatioReporter collects the times by benchmark
// name, and main looks them up under the same names to print the ratios.
typedef std::vector<uint8_t> Bytes;

// Starts with a name and file bytes; zlibStream and rawSize stay empty until BenchExtractStream
// fills them.
struct BenchImage {
    std::string name;
    Bytes file;
    Bytes zlibStream; // the image's concatenated IDAT data
    size_t rawSize;   // its inflated size
};
// Must not grow once benchmarks are registered: reallocation would move the elements their
// pointers refer to.
static std::vector<BenchImage> benchImages;

// A file that cannot be opened gives an empty result, which main takes as a cue to try the next
// folder.
static Bytes BenchReadFile(const std::string& path) {
    Bytes bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        fclose(f);
    }
    return bytes;
}

// PNG integers are big-endian: 1381 is appended as 00 00 05 65.
static void BenchPut32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(v >> s));
}

static void BenchChunk(Bytes& file, const char* type, const Bytes& data) {
    BenchPut32(file, (uint32_t)data.size());
    // Marks the type field, just past the length, because a chunk's CRC covers type and data but
    // not the length.
    size_t at = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    BenchPut32(file, (uint32_t)crc32(0, file.data() + at, (uInt)(4 + data.size())));
}

// A skin-like RGBA picture (soft gradients, flat panels, rings, a little
// noise), filtered per row with the smallest-sum heuristic, zlib level 9.
static Bytes BenchMakeSkin(uint32_t width, uint32_t height) {
    size_t rowBytes = (size_t)width * 4;
    Bytes rows(rowBytes * height);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            uint8_t* p = &rows[y * rowBytes + 4 * x];
            double dx = (double)x - width / 2.0, dy = (double)y - height / 2.0;
            // Distance to the nearest ring, with rings at radius 40, 120, 200 and so on. A pixel
            // 100 from the centre gives |20 - 40| = 20.
            double ring = std::fabs(std::fmod(std::sqrt(dx * dx + dy * dy), 80.0) - 40.0);
            // Integer division cuts the picture into tiles of 120 by 90, and every third diagonal
            // of tiles is a panel. At x=240, y=90 the sum is 2 + 1 = 3, a panel.
            bool panel = (x / 120 + y / 90) % 3 == 0;
            seed = seed * 1664525u + 1013904223u;
            // The top three bits give noise from 0 to 7, small enough that no channel below
            // overflows a byte. Blue gets it inside panels too, so those are flat in red and green
            // alone.
            int noise = (int)(seed >> 29);
            p[0] = panel ? 40 : (uint8_t)(60 + x * 100 / width + noise);
            p[1] = panel ? 44 : (uint8_t)(70 + y * 90 / height);
            p[2] = (uint8_t)(ring < 3 ? 230 : 90 + noise);
            // Alpha falls from 255 on the ring to just above 135 near distance 6, then returns to
            // opaque.
            p[3] = (uint8_t)(ring < 6 ? 255 - ring * 20 : 255);
        }
    Bytes filtered;
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* row = &rows[y * rowBytes];
        // The first row has no row above; PNG filters treat those missing bytes as zero, as they
        // do bytes left of the first pixel.
        const uint8_t* up = y ? row - rowBytes : nullptr;
        Bytes best;
        long bestSum = -1;
        for (int f = 0; f < 5; f++) {
            // A filtered line starts with its filter number, which tells the decoder how to undo
            // it.
            Bytes line(1, (uint8_t)f);
            long sum = 0;
            for (size_t i = 0; i < rowBytes; i++) {
                // Left, above and upper left. The step back is 4 because filters work on the same
                // channel of the neighbouring pixel, not on adjacent bytes.
                int a = i >= 4 ? row[i - 4] : 0, b = up ? up[i] : 0, c = up && i >= 4 ? up[i - 4] : 0;
                int pr = f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : 0;
                if (f == 4) {
                    int pp = a + b - c, pa = abs(pp - a), pb = abs(pp - b), pc = abs(pp - c);
                    // Paeth predictor: picks the neighbour closest to a + b - c, with ties going
                    // to a, then b. For a=10, b=20, c=15 the estimate is 15, so c wins. The
                    // decoder repeats this choice, so the tie order must stay.
                    pr = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                }
                uint8_t v = (uint8_t)(row[i] - pr);
                line.push_back(v);
                // Residuals count as signed distances from zero, so 250 adds 6, not 250. Small
                // sums tend to compress better.
                sum += v < 128 ? v : 256 - v;
            }
            // The strict comparison keeps the lowest filter number on a tie; -1 marks that no line
            // has been chosen yet.
            if (bestSum < 0 || sum < bestSum) bestSum = sum, best = line;
        }
        filtered.insert(filtered.end(), best.begin(), best.end());
    }
    // size goes in as the buffer's capacity and comes back as the compressed length, to which the
    // buffer is then cut.
    uLongf size = compressBound((uLong)filtered.size());
    Bytes stream(size);
    compress2(stream.data(), &size, filtered.data(), (uLong)filtered.size(), 9);
    stream.resize(size);
    Bytes file = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    BenchPut32(ihdr, width);
    BenchPut32(ihdr, height);
    // Bit depth 8 and colour type 6 (RGBA), then standard compression and filtering, without
    // interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    BenchChunk(file, "IHDR", ihdr);
    // The stream is split so that decoders must join IDAT chunks: 20,000 bytes become 8192, 8192
    // and 3616.
    for (size_t at = 0; at < stream.size(); at += 8192)
        BenchChunk(file, "IDAT",
                   Bytes(stream.begin() + (long)at, stream.begin() + (long)std::min(at + 8192, stream.size())));
    BenchChunk(file, "IEND", {});
    return file;
}

// Concatenated IDAT data and the inflated size.
static void BenchExtractStream(BenchImage* image) {
    const Bytes& f = image->file;
    // Starts past the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
    // CRC.
    for (size_t p = 8; p + 12 <= f.size();) {
        uint32_t length = (uint32_t)f[p] << 24 | f[p + 1] << 16 | f[p + 2] << 8 | f[p + 3];
        if (!memcmp(&f[p + 4], "IDAT", 4))
            image->zlibStream.insert(image->zlibStream.end(), &f[p + 8], &f[p + 8] + length);
        p += 12 + length;
    }
    // IHDR comes first in a PNG, so its data begins at byte 16: width, height, then depth and
    // colour type.
    uint32_t width = (uint32_t)f[16] << 24 | f[17] << 16 | f[18] << 8 | f[19];
    uint32_t height = (uint32_t)f[20] << 24 | f[21] << 16 | f[22] << 8 | f[23];
    int depth = f[24], type = f[25];
    int channels = type == 2 ? 3 : type == 6 ? 4 : 1;
    // Rows round up to whole bytes and carry one filter byte. For 1381x702 RGBA that is (5524 + 1)
    // * 702 = 3,878,550.
    image->rawSize = (((size_t)width * channels * depth + 7) / 8 + 1) * height;
}

// Backed by malloc, so that the caller can release the decoded pixels with free.
static void* BenchAllocate(size_t n) { return malloc(n); }
static void BenchFree(void* p) { free(p); }

static void BenchOursDecode(benchmark::State& state, const BenchImage* image) {
    for (auto _ : state) {
        PNGReader reader = {};
        reader.data = image->file.data();
        reader.size = image->file.size();
        uint32_t* pixels = nullptr;
        uint32_t w, h;
        if (!PNGDecode(&reader, &pixels, &w, &h, BenchAllocate, BenchFree)) state.SkipWithError(reader.message);
        benchmark::DoNotOptimize(pixels);
        free(pixels);
    }
}

struct BenchSource {
    const Bytes* file;
    size_t at;
};
static void BenchLibpngRead(png_structp png, png_bytep out, png_size_t n) {
    BenchSource* s = (BenchSource*)png_get_io_ptr(png);
    // Subtracting avoids overflow, as at never passes the size. png_error does not return, so the
    // copy is skipped on a short read.
    if (n > s->file->size() - s->at) png_error(png, "short");
    memcpy(out, s->file->data() + s->at, n);
    s->at += n;
}

static void BenchLibpngDecode(benchmark::State& state, const BenchImage* image) {
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        BenchSource source = {&image->file, 0};
        uint8_t* pixels = nullptr;
        std::vector<png_bytep> rows;
        // libpng reports errors by jumping back here. The target belongs to the read struct, so it
        // is set again for each new one.
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            png_destroy_read_struct(&png, &info, nullptr);
            free(pixels);
            break;
        }
        png_set_read_fn(png, &source, BenchLibpngRead);
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE); // we do not check CRCs either
        png_read_info(png, info);
        int type = png_get_color_type(png, info);
        // These conversions turn palette and gray into RGB and supply opaque alpha where the
        // colour type has none, to match the RGBA output of the other decoder.
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS) && type == PNG_COLOR_TYPE_PALETTE) png_set_tRNS_to_alpha(png);
        if (type == PNG_COLOR_TYPE_GRAY) png_set_gray_to_rgb(png);
        if (!(type & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        // Has to follow the conversions and precede png_get_rowbytes, which otherwise reports the
        // stride of the unconverted rows.
        png_read_update_info(png, info);
        uint32_t h = png_get_image_height(png, info);
        size_t stride = png_get_rowbytes(png, info);
        pixels = (uint8_t*)malloc(stride * h);
        for (uint32_t y = 0; y < h; y++) rows.push_back(pixels + y * stride);
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels);
        free(pixels);
    }
}

static void BenchOursInflate(benchmark::State& state, const BenchImage* image) {
    // Allocated once outside the loop, so allocation is not timed. The buffer is
    // InflateOutputSlack bytes longer than the rawSize given as the output size.
    Bytes out(image->rawSize + InflateOutputSlack);
    Bytes work(InflateWorkBytes);
    for (auto _ : state) {
        InflateInput input = {};
        input.next = image->zlibStream.data() + 2; // past the zlib header
        input.end = image->zlibStream.data() + image->zlibStream.size();
        size_t produced = 0;
        const char* message = nullptr;
        if (!InflateDecompress(&input, out.data(), image->rawSize, &produced, work.data(), &message))
            state.SkipWithError(message);
        benchmark::DoNotOptimize(out.data());
    }
}

static void BenchZlibUncompress(benchmark::State& state, const BenchImage* image) {
    Bytes out(image->rawSize);
    for (auto _ : state) {
        // Reset on each pass because uncompress overwrites it with the length produced. Unlike the
        // benchmark above, this call takes the stream with its zlib header and also verifies the
        // Adler-32 trailer.
        uLongf size = (uLongf)out.size();
        if (uncompress(out.data(), &size, image->zlibStream.data(), (uLong)image->zlibStream.size()) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// Keeps each run's time per iteration so the ratios can be printed after.
class BenchRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        // Repetitions share a name, so the last one's time is kept; aggregates carry a suffix and
        // get entries of their own.
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char** argv) {
    static const char* folders[] = {"/usr/share/go-1.19/src/image/png/testdata",
                                    "/usr/lib/go-1.19/src/image/png/testdata"};
    static const char* names[] = {"benchRGB", "benchNRGBA-gradient", "benchNRGBA-opaque", "benchGray", "benchPaletted"};
    for (const char* name : names) {
        // The first folder holding the picture wins; a picture found in neither is left out.
        for (const char* folder : folders) {
            Bytes file = BenchReadFile(std::string(folder) + "/" + name + ".png");
            if (file.empty()) continue;
            benchImages.push_back({name, file, {}, 0});
            break;
        }
    }
    benchImages.push_back({"skin1381x702", BenchMakeSkin(1381, 702), {}, 0});
    benchImages.push_back({"skin2048x2048", BenchMakeSkin(2048, 2048), {}, 0});
    for (BenchImage& image : benchImages) BenchExtractStream(&image);
    // Iterates by reference, since the address of a copy would dangle by the time the benchmarks
    // run.
    for (const BenchImage& image : benchImages) {
        benchmark::RegisterBenchmark(("decode/ours/" + image.name).c_str(), BenchOursDecode, &image);
        benchmark::RegisterBenchmark(("decode/libpng/" + image.name).c_str(), BenchLibpngDecode, &image);
        benchmark::RegisterBenchmark(("inflate/ours/" + image.name).c_str(), BenchOursInflate, &image);
        benchmark::RegisterBenchmark(("inflate/zlib/" + image.name).c_str(), BenchZlibUncompress, &image);
    }
    benchmark::Initialize(&argc, argv);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nratio ours / theirs (below 1 = ours faster)\n");
    for (const BenchImage& image : benchImages) {
        auto& t = reporter.times;
        // A benchmark excluded by a filter has no entry, so the lookup yields 0 and its ratio
        // prints as 0.00. Times of 3 and 4 give 0.75.
        double d1 = t["decode/ours/" + image.name], d2 = t["decode/libpng/" + image.name];
        double i1 = t["inflate/ours/" + image.name], i2 = t["inflate/zlib/" + image.name];
        printf("  %-22s decode vs libpng %.2f   inflate vs zlib %.2f\n", image.name.c_str(), d2 > 0 ? d1 / d2 : 0,
               i2 > 0 ? i1 / i2 : 0);
    }
    benchmark::Shutdown();
    return 0;
}
