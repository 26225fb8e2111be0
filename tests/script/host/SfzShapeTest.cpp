// A run shaped like the SFZ importer: the five host functions it registers,
// an import script walking a short SFZ text, and the recorded host calls
// compared with the expected ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "script/ScriptHost.h"
#include "script/ScriptRun.h"

namespace {

// The script splits the SFZ text into tokens, stores opcodes in one table per header level and,
// when the next header arrives, turns the finished region into a zone call. The host functions
// answer from gSfz and gPresent and append a line to gCalls for each call they accept, so the
// tests check the order of calls as well as their arguments. RunImport has to set all three
// globals before the run, because the script fetches its text through the host.
std::vector<std::string> gCalls;
std::string gSfz;
std::set<std::string> gPresent;

bool GetDataToImport(ScriptContext* context) {
    // An empty format pops nothing and still succeeds, which fits a function without parameters.
    if (!ScriptHostPopByFormat(context, "")) return false;
    gCalls.push_back("data");
    // Passing the size keeps a NUL inside the text, which the second test relies on.
    return ScriptHostReturnString(context, gSfz.data(), gSfz.size());
}

bool SetErrorMessage(ScriptContext* context) {
    char* text;
    if (!ScriptHostPopCStringCopy(context, &text)) return false;
    gCalls.push_back(std::string("error:") + text);
    ScriptHostFreeCString(text);
    return true;
}

bool ImportSampleZone(ScriptContext* context) {
    const char* bytes;
    uint64_t length;
    double lowVelocity, highVelocity, lowPitch, highPitch, gain;
    uint64_t root, start, end, loopStart, loopEnd;
    uint8_t noKeyTrack;
    // The integers arrive as unsigned 64-bit values. The script passes -1 for an end or loop point
    // that the text does not give, and the casts to long below make it print as -1 again.
    if (!ScriptHostPopByFormat(context, "SFFFFIFIIIIb", &bytes, &length, &lowVelocity, &highVelocity, &lowPitch,
                               &highPitch, &root, &gain, &start, &end, &loopStart, &loopEnd, &noKeyTrack))
        return false;
    char* path;
    // A path with a NUL fails here, before the call is recorded.
    if (!ScriptHostPathCopy(context, bytes, length, &path)) return false;
    char line[512];
    snprintf(line, sizeof line, "zone:%s vel %.4f-%.4f pitch %g-%g root %ld gain %g frames %ld %ld loop %ld %ld %s",
             path, lowVelocity, highVelocity, lowPitch, highPitch, (long)root, gain, (long)start, (long)end,
             (long)loopStart, (long)loopEnd, noKeyTrack ? "fixed" : "tracked");
    // Recorded before the file is looked up, so a zone that fails for a missing file still appears
    // in gCalls.
    gCalls.push_back(line);
    // Looked up before the path is freed. The answer is returned as an integer, which the script
    // sees as a bool.
    bool present = gPresent.count(path) != 0;
    ScriptHostFreeCString(path);
    ScriptHostReturnInt64(context, present); // a missing file fails the zone
    return true;
}

bool IsSamplePresent(ScriptContext* context) {
    char* path;
    if (!ScriptHostPopPathCopy(context, &path)) return false;
    bool present = gPresent.count(path) != 0;
    gCalls.push_back(std::string("present:") + path + (present ? "=1" : "=0"));
    ScriptHostFreeCString(path);
    ScriptHostReturnInt64(context, present);
    return true;
}

bool GetFirstSubFolder(ScriptContext* context) {
    char* inner;
    if (!ScriptHostPopPathCopy(context, &inner)) return false;
    // A folder tree with two levels: the root holds Samples, Samples holds Soft, and anything else
    // has no subfolder. The empty answer is what stops the script's search.
    std::string folder = std::string(inner) == "" ? "Samples" : std::string(inner) == "Samples" ? "Soft" : "";
    gCalls.push_back(std::string("sub:") + inner + "=" + folder);
    ScriptHostFreeCString(inner);
    return ScriptHostReturnString(context, folder.data(), folder.size());
}

// tables has four levels: 0 for global and control, 1 for master, 2 for group, 3 for region.
// Lookup goes from 3 down to 0, so a region overrides its group. A header first closes the open
// region, while its inherited opcodes are still there, and then clears its own level and those
// below. The extra region token added at the end closes the last region. Words without an equals
// sign are joined to the value before them, which keeps file names with spaces whole. prefix lives
// outside the tables, so clearing them does not lose it.
const char kImportScript[] = R"SCRIPT(
str SampleDatabaseGetDataToImport() #extcall;
void SampleDatabaseSetErrorMessage(str errorMessage) #extcall;
bool SampleDatabaseImportSampleZone(str samplePath, float minimumVelocity, float maximumVelocity, float minimumPitch, float maximumPitch, int rootNote, float dBGain, int startPoint, int endPoint, int loopStartPoint, int loopEndPoint, bool disablePitchKeyTrack) #extcall;
bool SampleDatabaseIsSamplePresent(str samplePath) #extcall;
str SampleDatabaseGetFirstSubFolder(str innerPath) #extcall;

str[str][] tables;
int level;
str prefix;
bool regionOpen;

err[str] Lookup(str opcode) {
	for int l = 3; l >= 0; l -= 1 {
		if tables[l]:has(opcode) {
			return tables[l]:get(opcode);
		}
	}
	return new err[str] "ABSENT";
}

int LookupInt(str opcode, int fallback) {
	if str v in Lookup(opcode) {
		if int n in StringParseInteger(v) {
			return n;
		}
	}
	return fallback;
}

float LookupFloat(str opcode, float fallback) {
	if str v in Lookup(opcode) {
		if float n in StringParseFloat(v) {
			return n;
		}
	}
	return fallback;
}

void ClearFrom(int from) {
	for int l = from; l < 4; l += 1 {
		tables[l] = new str[str];
	}
}

str FindSample(str path) {
	str name = path;
	int slash = StringFindLast(path, "/");
	if slash != -1 {
		name = path:slice(slash + 1, path:len());
	}
	str[] candidates = [prefix + path, path, prefix + name, name];
	for str c in candidates {
		if SampleDatabaseIsSamplePresent(c) {
			return c;
		}
	}
	str last = candidates[3];
	str first = SampleDatabaseGetFirstSubFolder("");
	if first != "" {
		last = first + "/" + name;
		if SampleDatabaseIsSamplePresent(last) {
			return last;
		}
		str second = SampleDatabaseGetFirstSubFolder(first);
		if second != "" {
			last = first + "/" + second + "/" + name;
		}
	}
	return last;
}

bool CloseRegion() {
	if !regionOpen {
		return true;
	}
	regionOpen = false;
	str sample = "";
	if str s in Lookup("sample") {
		sample = StringReplaceAll(StringTrim(s), "\\", "/");
	} else {
		return true;
	}
	if Lookup("trigger"):default("attack") != "attack" {
		return true;
	}
	int key = LookupInt("key", -1);
	int lokey = 0;
	int hikey = 127;
	int center = 60;
	if key != -1 {
		lokey = key;
		hikey = key;
		center = key;
	}
	lokey = LookupInt("lokey", lokey);
	hikey = LookupInt("hikey", hikey);
	center = LookupInt("pitch_keycenter", center);
	int lovel = LookupInt("lovel", 1);
	int hivel = LookupInt("hivel", 127);
	float volume = LookupFloat("volume", 0.0);
	str path = FindSample(sample);
	Log("%path%: volume %volume%, keys %lokey%-%hikey%, velocities %lovel%-%hivel%");
	return SampleDatabaseImportSampleZone(path, lovel:float() / 127.0, (hivel + 1):float() / 127.0,
		((lokey - 60) * 100):float(), ((hikey - 60 + 1) * 100):float(), center, volume, LookupInt("offset", 0),
		LookupInt("end", -1), LookupInt("loop_start", LookupInt("loopstart", -1)),
		LookupInt("loop_end", LookupInt("loopend", -1)), LookupInt("pitch_keytrack", 100) == 0);
}

void Start() {
	tables = new str[str][];
	for int l = 0; l < 4; l += 1 {
		tables:add(new str[str]);
	}
	str[] tokens = new str[];
	for str line in StringSplitByCharacter(SampleDatabaseGetDataToImport(), "\n", true) {
		str text = line;
		int comment = StringFindFirst(text, "//");
		if comment != -1 {
			text = text:slice(0, comment);
		}
		for str piece in StringSplitByCharacter(StringTrim(StringReplaceAll(text, "\t", " ")), " ", false) {
			tokens:add(piece);
		}
		tokens:add("\n");
	}
	tokens:add("<region>");
	bool inComment = false;
	int i = 0;
	while i < tokens:len() {
		str t = tokens[i];
		i += 1;
		if inComment {
			if t == "*/" {
				inComment = false;
			}
			continue;
		}
		if t == "/*" {
			inComment = true;
			continue;
		}
		int newLevel = -1;
		if t == "<global>" || t == "<control>" {
			newLevel = 0;
		} else if t == "<master>" {
			newLevel = 1;
		} else if t == "<group>" {
			newLevel = 2;
		} else if t == "<region>" || t == "<curve>" || t == "<effect>" {
			newLevel = 3;
		}
		if newLevel != -1 {
			if !CloseRegion() {
				SampleDatabaseSetErrorMessage("A zone could not be imported.");
				return;
			}
			level = newLevel;
			ClearFrom(level);
			regionOpen = t == "<region>";
			continue;
		}
		int equals = StringFindFirst(t, "=");
		if t == "\n" || equals == -1 {
			continue;
		}
		str opcode = t:slice(0, equals);
		str value = t:slice(equals + 1, t:len());
		while i < tokens:len() && tokens[i] != "\n" && !StringContains(tokens[i], "=") && !StringStartsWith(tokens[i], "<") {
			value += " " + tokens[i];
			i += 1;
		}
		value = StringTrim(value);
		tables[level][opcode] = value;
		if opcode == "default_path" {
			prefix = PathEnsureTrailingSlash(StringReplaceAll(value, "\\", "/"));
		}
	}
}
)SCRIPT";

struct RunOutcome {
    int status;
    std::string output;
};

// Runs the import script over an SFZ text with the files that exist; the
// host calls land in gCalls.
RunOutcome RunImport(const std::string& sfz, const std::set<std::string>& present) {
    gSfz = sfz;
    gPresent = present;
    gCalls.clear();
    // Paired with functions by position: the same index must mean the same function in both, and
    // count must match their length.
    static const char* const names[] = {"SampleDatabaseGetDataToImport", "SampleDatabaseSetErrorMessage",
                                        "SampleDatabaseImportSampleZone", "SampleDatabaseIsSamplePresent",
                                        "SampleDatabaseGetFirstSubFolder"};
    static const ScriptHostFunction functions[] = {GetDataToImport, SetErrorMessage, ImportSampleZone, IsSamplePresent,
                                                   GetFirstSubFolder};
    ScriptRunRequest request;
    request.source = kImportScript;
    // The array's size includes the terminating NUL, which is not part of the script.
    request.length = sizeof kImportScript - 1;
    request.hostFunctions = functions;
    request.names = names;
    request.count = 5;
    RunOutcome outcome;
    outcome.status = ScriptRunCaptured(&request, &outcome.output);
    return outcome;
}

TEST(ScriptHostSfzShape, ImportScriptCallsTheHostAsExpected) {
    // The first region has no sample of its own and takes the group's, whose name has a backslash
    // and a space and follows a tab. The release region and the commented one must leave no call.
    // The second group clears the velocities of the first but keeps the global volume.
    const std::string sfz =
        "// a small instrument\n"
        "<control>\n"
        "default_path=Samples\\\n"
        "<global> volume=-6\n"
        "<group> lovel=1 hivel=63\tsample=Soft\\Piano C4.wav\n"
        "<region> key=60\n"
        "<region> lokey=61 hikey=72 pitch_keycenter=66 sample=loud.wav loop_end=1000 end=2000 // cut at 1000\n"
        "<region> trigger=release sample=rel.wav\n"
        "/* <region> sample=commented.wav */\n"
        "<group>\n"
        "<region> key=64 pitch_keytrack=0 sample=missing.wav\n"
        "<region> key=70\n";
    // Piano C4.wav is found at the first try, under the default path. loud.wav exists only without
    // that prefix, so it is found at the second. missing.wav is in neither place.
    RunOutcome run = RunImport(sfz, {"Samples/Soft/Piano C4.wav", "loud.wav"});
    ASSERT_EQ(run.status, 0) << run.output;
    // For key 60 the pitch runs from (60-60)*100 = 0 to (60-60+1)*100 = 100, and velocities 1 to
    // 63 become 1/127 = 0.0079 and 64/127 = 0.5039. missing.wav has no folder in its name, so its
    // four candidates are two paths asked for twice. The search then tries the subfolders and uses
    // the last path without asking. That zone fails, the script sets the error and returns, and
    // key 70 is never reached.
    const std::vector<std::string> expected = {
        "data",
        "present:Samples/Soft/Piano C4.wav=1",
        "zone:Samples/Soft/Piano C4.wav vel 0.0079-0.5039 pitch 0-100 root 60 gain -6 frames 0 -1 loop -1 -1 tracked",
        "present:Samples/loud.wav=0",
        "present:loud.wav=1",
        "zone:loud.wav vel 0.0079-0.5039 pitch 100-1300 root 66 gain -6 frames 0 2000 loop -1 1000 tracked",
        "present:Samples/missing.wav=0",
        "present:missing.wav=0",
        "present:Samples/missing.wav=0",
        "present:missing.wav=0",
        "sub:=Samples",
        "present:Samples/missing.wav=0",
        "sub:Samples=Soft",
        "zone:Samples/Soft/missing.wav vel 0.0079-1.0079 pitch 400-500 root 64 gain -6 frames 0 -1 loop -1 -1 fixed",
        "error:A zone could not be imported.",
    };
    EXPECT_EQ(gCalls, expected);
    // The release region returns before its log line. The missing sample does get one, as the
    // script logs before it calls the host. Its velocities are the defaults, 1 to 127.
    EXPECT_EQ(run.output,
              "Samples/Soft/Piano C4.wav: volume -6.000000, keys 60-60, velocities 1-63\x1b[0;m\n"
              "loud.wav: volume -6.000000, keys 61-72, velocities 1-63\x1b[0;m\n"
              "Samples/Soft/missing.wav: volume -6.000000, keys 64-64, velocities 1-127\x1b[0;m\n");
}

TEST(ScriptHostSfzShape, PathsWithNulBytesNeverReachTheHost) {
    // The NUL is appended as a char because a literal would end at it. The region is closed by the
    // token the script adds at the end, and its first question about the sample already fails the
    // run.
    RunOutcome run = RunImport(std::string("<region> sample=a.wav") + '\0' + "/../../b.wav\n", {});
    EXPECT_EQ(run.status, 1);
    // Only the fetch of the text is recorded: the path was refused before IsSamplePresent could
    // look it up or note it.
    EXPECT_EQ(gCalls, std::vector<std::string>{"data"});
    EXPECT_NE(run.output.find("A path given to the host holds a NUL byte.\n"), std::string::npos) << run.output;
}

} // namespace
