// tessary-render as a user runs it: the demo and a big chord come out as
// sound, identical runs give identical files, bad input gives a message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kProgram = std::string(TESSARY_BINARY_DIR) + "/bin/tessary-render";

struct RunResult {
  int status;
  std::string output;
};

RunResult RunProgram(const std::string& arguments) {
  std::string command = kProgram + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  RunResult result = {-1, {}};
  if (!pipe) return result;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

std::string TempPath(const char* name) {
  return std::string(TESSARY_BINARY_DIR) + "/tests/apps/render/" + name;
}

// The samples of a float stereo WAV file that the program wrote.
std::vector<float> WavSamples(const std::vector<uint8_t>& wav) {
  std::vector<float> samples;
  if (wav.size() < 58 || std::memcmp(wav.data(), "RIFF", 4) || std::memcmp(wav.data() + 50, "data", 4))
    return samples;
  uint16_t format = (uint16_t)(wav[20] | wav[21] << 8);
  uint16_t channels = (uint16_t)(wav[22] | wav[23] << 8);
  EXPECT_EQ(format, 3);
  EXPECT_EQ(channels, 2);
  samples.resize((wav.size() - 58) / 4);
  std::memcpy(samples.data(), wav.data() + 58, samples.size() * 4);
  return samples;
}

void ExpectSound(const std::vector<float>& samples) {
  ASSERT_FALSE(samples.empty());
  double energy = 0, peak = 0;
  for (float x : samples) {
    ASSERT_TRUE(std::isfinite(x));
    energy += (double)x * x;
    peak = std::max(peak, (double)std::fabs(x));
  }
  EXPECT_GT(std::sqrt(energy / samples.size()), 0.01) << "non-silent";
  EXPECT_LE(peak, 1.0) << "no clipping";
}

TEST(RenderProgram, DemoRendersAsSoundAndIdenticallyTwice) {
  std::string demo = std::string(TESSARY_SOURCE_DIR) + "/resources/demo/demo.mid";
  std::string first = TempPath("demo-1.wav"), second = TempPath("demo-2.wav");
  RunResult a = RunProgram("--midi " + demo + " --out " + first);
  ASSERT_EQ(a.status, 0) << a.output;
  RunResult b = RunProgram("--midi " + demo + " --out " + second + " --block 256");
  ASSERT_EQ(b.status, 0) << b.output;
  std::vector<uint8_t> wavA = ReadBytes(first);
  ExpectSound(WavSamples(wavA));
  // The same arguments again: the same bytes.
  RunResult c = RunProgram("--midi " + demo + " --out " + second);
  ASSERT_EQ(c.status, 0) << c.output;
  EXPECT_TRUE(wavA == ReadBytes(second));
  // 4 bars at 100 bpm and a 2 s tail at 48 kHz.
  EXPECT_EQ(WavSamples(wavA).size(), 2u * (uint64_t)((9.6 - 0.6 * 20 / 480.0) * 48000 + 96000));
}

TEST(RenderProgram, ThirtyTwoNoteChordAtAnotherRate) {
  // Format 0: 32 notes on at tick 0, all off at 2 beats. Softly: 32 voices at
  // full velocity sum above full scale at the default master volume.
  std::vector<uint8_t> track;
  for (int i = 0; i < 32; i++) {
    const uint8_t on[] = {0x00, 0x90, (uint8_t)(36 + i * 2), 45};
    track.insert(track.end(), on, on + 4);
  }
  for (int i = 0; i < 32; i++) {
    // The first note off comes 960 ticks (two beats) later, the others with it.
    if (i == 0)
      track.insert(track.end(), {0x87, 0x40, 0x80, 36, 0});
    else
      track.insert(track.end(), {0x00, 0x80, (uint8_t)(36 + i * 2), 0});
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0,
                               'M', 'T', 'r', 'k', 0, 0, (uint8_t)(track.size() >> 8), (uint8_t)track.size()};
  file.insert(file.end(), track.begin(), track.end());
  std::string midi = TempPath("chord.mid"), wav = TempPath("chord.wav");
  WriteBytes(midi, file);
  RunResult result = RunProgram("--midi " + midi + " --out " + wav + " --rate 44100 --block 1000 --tail 1");
  ASSERT_EQ(result.status, 0) << result.output;
  std::vector<uint8_t> bytes = ReadBytes(wav);
  ASSERT_GE(bytes.size(), 58u);
  EXPECT_EQ(bytes[24] | bytes[25] << 8 | bytes[26] << 16, 44100);
  ExpectSound(WavSamples(bytes));
}

TEST(RenderProgram, BadInputGivesAMessageAndStatusOne) {
  std::string demo = std::string(TESSARY_SOURCE_DIR) + "/resources/demo/demo.mid";
  std::vector<uint8_t> bytes = ReadBytes(demo);
  ASSERT_GT(bytes.size(), 60u);
  std::string truncated = TempPath("truncated.mid");
  WriteBytes(truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60));
  std::string out = TempPath("never.wav");
  std::remove(out.c_str());
  struct Row {
    std::string arguments;
    const char* message;
  } rows[] = {
      {"--midi " + truncated + " --out " + out, "chunk longer than the file"},
      {"--midi " + TempPath("missing.mid") + " --out " + out, "No such file"},
      {"--midi " + demo + " --out " + out + " --rate 12", "--rate"},
      {"--midi " + demo + " --out " + out + " --block 0", "--block"},
      {"--midi " + demo + " --out " + out + " --tail -1", "--tail"},
      {"--midi " + demo, "usage"},
      {"--midi " + demo + " --out " + out + " --volume 3", "unknown option"},
      {"--midi " + demo + " --out /nonexistent-folder/x.wav", "cannot create"},
  };
  for (const Row& row : rows) {
    RunResult result = RunProgram(row.arguments);
    EXPECT_EQ(result.status, 1) << row.arguments;
    EXPECT_NE(result.output.find(row.message), std::string::npos) << row.arguments << ": " << result.output;
  }
  EXPECT_TRUE(ReadBytes(out).empty()) << "no file is written for bad input";
}

}  // namespace
