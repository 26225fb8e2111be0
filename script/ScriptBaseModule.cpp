/*
 * Holds the source text of the script language's base library as one raw string, with its length
 * beside it. The functions in the text lean on each other: finding, splitting at a match and
 * replacing go through StringFind, and the UTF-8 walkers share _StringUTF8CodepointLength. Log and
 * RandomInt have no script body and are bound outside, so UUIDGenerate and the random floats draw
 * on RandomInt. Bad arguments stop at an assert, a failed search gives -1, and the two parsers
 * give an error value. Many bodies have a native twin in ScriptBaseNative.cpp, so a change to a
 * body's result must be made there as well.
 */
#include "script/ScriptBaseModule.h"

// Keep this text free of the names the formula template declares (_SetOutput,
// _GetInput, _Evaluate, pow, mod, the trigonometric and rounding names, max,
// min, exp, log, sqrt, abs, frac): formulas compile against it.
const char kScriptBaseModuleSource[] = R"BASE(// Base library.

void Log(str x) #extcall;
int RandomInt(int min, int max) #extcall;

// ---- Strings ----

str StringSlice(str x, int start, int end) {
	return x:slice(start, end);
}

int CharacterToByte(str x) {
	return x:byte(0);
}

str StringFromByte(int x) {
	return x:str();
}

bool StringContains(str haystack, str needle) {
	for int i = 0; i <= haystack:len() - needle:len(); i += 1 {
		if haystack:slice(i, i + needle:len()) == needle {
			return true;
		}
	}
	return false;
}

str StringTrim(str string) {
	int start = 0;
	int end = string:len();
	while start < end && CharacterIsSpace(string[start]) {
		start += 1;
	}
	while end > start && CharacterIsSpace(string[end - 1]) {
		end -= 1;
	}
	return string:slice(start, end);
}

str[] StringSplitByCharacter(str string, str character, bool includeEmptyString) {
	assert character:len() == 1;
	str[] pieces = new str[];
	int start = 0;
	for int i = 0; i < string:len(); i += 1 {
		if string[i] == character {
			if includeEmptyString || i > start {
				pieces:add(string:slice(start, i));
			}
			start = i + 1;
		}
	}
	if includeEmptyString || string:len() > start {
		pieces:add(string:slice(start, string:len()));
	}
	return pieces;
}

tuple[str, str] StringSplitFirst(str s, str c) {
	assert c:len() > 0;
	int i = StringFind(s, c, 0, false);
	if i == -1 {
		return s, "";
	}
	return s:slice(0, i), s:slice(i + c:len(), s:len());
}

tuple[str, str] StringSplitLast(str s, str c) {
	assert c:len() > 0;
	int i = StringFind(s, c, s:len() - 1, true);
	if i == -1 {
		return s, "";
	}
	return s:slice(0, i), s:slice(i + c:len(), s:len());
}

str StringJoin(str[] strings, str k, bool trailing) {
	str result = "";
	for int i = 0; i < strings:len(); i += 1 {
		result += strings[i];
		if trailing || i + 1 < strings:len() {
			result += k;
		}
	}
	return result;
}

bool StringEndsWith(str s, str x) {
	return s:len() >= x:len() && s:slice(s:len() - x:len(), s:len()) == x;
}

bool StringStartsWith(str s, str x) {
	return s:len() >= x:len() && s:slice(0, x:len()) == x;
}

bool CharacterIsAlnum(str c) {
	int b = c:byte(0);
	return (b >= 65 && b <= 90) || (b >= 97 && b <= 122) || (b >= 48 && b <= 57);
}

bool CharacterIsSpace(str c) {
	return c == " " || c == "\t" || c == "\r" || c == "\n";
}

bool CharacterIsDigit(str c) {
	int b = c:byte(0);
	return b >= 48 && b <= 57;
}

str CharacterToUpperRaw(str c) {
	int b = c:byte(0);
	if b >= 97 && b <= 122 {
		return (b - 32):str();
	}
	return c;
}

str CharacterToLowerRaw(str c) {
	int b = c:byte(0);
	if b >= 65 && b <= 90 {
		return (b + 32):str();
	}
	return c;
}

str StringToUpperRaw(str s) {
	str result = "";
	for int i = 0; i < s:len(); i += 1 {
		result += CharacterToUpperRaw(s[i]);
	}
	return result;
}

str StringToLowerRaw(str s) {
	str result = "";
	for int i = 0; i < s:len(); i += 1 {
		result += CharacterToLowerRaw(s[i]);
	}
	return result;
}

str StringRemoveOptionalPrefix(str s, str prefix) {
	if StringStartsWith(s, prefix) {
		return s:slice(prefix:len(), s:len());
	}
	return s;
}

str StringRemoveOptionalSuffix(str s, str suffix) {
	if StringEndsWith(s, suffix) {
		return s:slice(0, s:len() - suffix:len());
	}
	return s;
}

int StringFind(str haystack, str needle, int startAt, bool reverse) {
	assert needle:len() > 0;
	int step = 1;
	if reverse {
		step = -1;
	}
	for int i = startAt; i >= 0 && i < haystack:len(); i += step {
		if i + needle:len() <= haystack:len() && haystack:slice(i, i + needle:len()) == needle {
			return i;
		}
	}
	return -1;
}

int StringFindFirst(str haystack, str needle) {
	return StringFind(haystack, needle, 0, false);
}

int StringFindLast(str haystack, str needle) {
	return StringFind(haystack, needle, haystack:len() - 1, true);
}

str StringReplaceFirst(str haystack, str needle, str with) {
	int i = StringFindFirst(haystack, needle);
	if i == -1 {
		return haystack;
	}
	return haystack:slice(0, i) + with + haystack:slice(i + needle:len(), haystack:len());
}

str StringReplaceLast(str haystack, str needle, str with) {
	int i = StringFindLast(haystack, needle);
	if i == -1 {
		return haystack;
	}
	return haystack:slice(0, i) + with + haystack:slice(i + needle:len(), haystack:len());
}

tuple[str, int] StringReplaceAllWithCount(str haystack, str needle, str with) {
	str result = "";
	int count = 0;
	int start = 0;
	while true {
		int i = StringFind(haystack, needle, start, false);
		if i == -1 {
			return result + haystack:slice(start, haystack:len()), count;
		}
		result += haystack:slice(start, i) + with;
		count += 1;
		start = i + needle:len();
	}
}

str StringReplaceAll(str haystack, str needle, str with) {
	str result, int count = StringReplaceAllWithCount(haystack, needle, with);
	return result;
}

str StringRepeat(str s, int n) {
	assert n >= 0;
	str result = "";
	for int i = 0; i < n; i += 1 {
		result += s;
	}
	return result;
}

// Built digit by digit like number literals; '_' is ignored, no exponent.
err[float] StringParseFloat(str s) {
	float value = 0.0;
	float weight = 0.1;
	bool negative = false;
	bool fraction = false;
	for int i = 0; i < s:len(); i += 1 {
		int b = s:byte(i);
		if i == 0 && b == 45 {
			negative = true;
		} else if b == 95 {
		} else if b == 46 && !fraction {
			fraction = true;
		} else if b >= 48 && b <= 57 {
			float digit = (b - 48):float();
			if fraction {
				value += digit * weight;
				weight = weight / 10.0;
			} else {
				value = value * 10.0 + digit;
			}
		} else {
			return new err[float] "INVALID_FORMAT";
		}
	}
	if negative {
		return -value;
	}
	return value;
}

err[int] StringParseInteger(str s) {
	int value = 0;
	bool negative = false;
	for int i = 0; i < s:len(); i += 1 {
		int b = s:byte(i);
		if i == 0 && b == 45 {
			negative = true;
		} else if b == 95 {
		} else if b >= 48 && b <= 57 {
			value = value * 10 + (b - 48);
		} else {
			return new err[int] "INVALID_FORMAT";
		}
	}
	if negative {
		return -value;
	}
	return value;
}

// ---- Miscellaneous ----

str UUIDGenerate() {
	str digits = "0123456789abcdef";
	str result = "";
	for int i = 0; i < 32; i += 1 {
		if i == 8 || i == 12 || i == 16 || i == 20 {
			result += "-";
		}
		if i == 12 {
			result += "4";
		} else if i == 16 {
			result += digits[RandomInt(8, 11)];
		} else {
			result += digits[RandomInt(0, 15)];
		}
	}
	return result;
}

// ---- Paths ----

str PathTrimTrailingSlash(str x) {
	if StringEndsWith(x, "/") {
		return x:slice(0, x:len() - 1);
	}
	return x;
}

str PathEnsureTrailingSlash(str x) {
	if StringEndsWith(x, "/") {
		return x;
	}
	return x + "/";
}

str PathGetLeadingDirectories(str path) {
	int i = StringFind(path, "/", path:len() - 1, true);
	if i == -1 {
		return "";
	}
	return path:slice(0, i);
}

// ---- Integer mathematics ----

int IntegerModulo(int x, int y) {
	assert y >= 1;
	int remainder = x - (x / y) * y;
	if remainder < 0 {
		remainder += y;
	}
	return remainder;
}

int IntegerAbsolute(int x) {
	if x < 0 {
		return -x;
	}
	return x;
}

int IntegerMaximum(int a, int b) {
	if a > b {
		return a;
	}
	return b;
}

int IntegerMinimum(int a, int b) {
	if a < b {
		return a;
	}
	return b;
}

int IntegerClamp(int x, int min, int max) {
	assert min <= max;
	if x < min {
		return min;
	}
	if x > max {
		return max;
	}
	return x;
}

int IntegerCountLeastSignificantZeroBits(int x) {
	int count = 0;
	while count < 64 && ((x >> count) & 1) == 0 {
		count += 1;
	}
	return count;
}

int IntegerCountLeastSignificantOneBits(int x) {
	int count = 0;
	while count < 64 && ((x >> count) & 1) == 1 {
		count += 1;
	}
	return count;
}

int IntegerCountMostSignificantZeroBits(int x) {
	int count = 0;
	while count < 64 && ((x >> (63 - count)) & 1) == 0 {
		count += 1;
	}
	return count;
}

int IntegerCountMostSignificantOneBits(int x) {
	int count = 0;
	while count < 64 && ((x >> (63 - count)) & 1) == 1 {
		count += 1;
	}
	return count;
}

int IntegerCountOneBits(int x) {
	int count = 0;
	for int i = 0; i < 64; i += 1 {
		count += (x >> i) & 1;
	}
	return count;
}

// ---- Floating-point mathematics ----

float MathLinearRemap(float x, float fromStart, float fromEnd, float toStart, float toEnd) {
	return (x - fromStart) / (fromEnd - fromStart) * (toEnd - toStart) + toStart;
}

float MathSign(float x) {
	if x > 0.0 {
		return 1.0;
	}
	if x < 0.0 {
		return -1.0;
	}
	return 0.0;
}

float FloatAbsolute(float x) {
	if x < 0.0 {
		return -x;
	}
	return x;
}

float FloatMaximum(float x, float y) {
	if x >= y {
		return x;
	}
	return y;
}

float FloatMinimum(float x, float y) {
	if x <= y {
		return x;
	}
	return y;
}

float FloatClamp(float x, float min, float max) {
	assert min <= max;
	if x <= min {
		return min;
	}
	if x >= max {
		return max;
	}
	return x;
}

float FloatClamp01(float x) {
	return FloatClamp(x, 0.0, 1.0);
}

float RandomFloat(float min, float max) {
	assert min <= max;
	return RandomInt(0, 1000000000):float() / 1000000000.0 * (max - min) + min;
}

float RandomFloat01() {
	return RandomFloat(0.0, 1.0);
}

// ---- UTF-8 ----

int _StringUTF8CodepointLength(int c) {
	if (c & 128) == 0 {
		return 1;
	}
	if (c & 224) == 192 {
		return 2;
	}
	if (c & 240) == 224 {
		return 3;
	}
	if (c & 248) == 240 {
		return 4;
	}
	return 0;
}

int StringUTF8Advance(str x, int i) {
	if i == -1 {
		return -1;
	}
	int length = _StringUTF8CodepointLength(x:byte(i));
	if length == 0 || i + length > x:len() {
		return -1;
	}
	return i + length;
}

int StringUTF8Retreat(str x, int i) {
	if i == -1 {
		return -1;
	}
	assert i >= 1 && i <= x:len();
	int start = i - 1;
	while start > 0 && start > i - 4 && (x:byte(start) & 192) == 128 {
		start -= 1;
	}
	if StringUTF8Advance(x, start) == i {
		return start;
	}
	return -1;
}

int StringUTF8Count(str x) {
	int count = 0;
	int i = 0;
	while i < x:len() {
		i = StringUTF8Advance(x, i);
		if i == -1 {
			return -1;
		}
		count += 1;
	}
	return count;
}

int StringUTF8Decode(str x, int i) {
	if i == -1 {
		return 65533;
	}
	int b = x:byte(i);
	int length = _StringUTF8CodepointLength(b);
	if length == 0 || i + length > x:len() {
		return 65533;
	}
	int value = b;
	if length == 2 {
		value = b & 31;
	} else if length == 3 {
		value = b & 15;
	} else if length == 4 {
		value = b & 7;
	}
	for int j = 1; j < length; j += 1 {
		int c = x:byte(i + j);
		if (c & 192) != 128 {
			return 65533;
		}
		value = (value << 6) | (c & 63);
	}
	return value;
}

str StringUTF8Encode(int value) {
	if value < 0 || value >= 2097152 {
		return StringUTF8Encode(65533);
	}
	if value < 128 {
		return value:str();
	}
	if value < 2048 {
		return (192 | (value >> 6)):str() + (128 | (value & 63)):str();
	}
	if value < 65536 {
		return (224 | (value >> 12)):str() + (128 | ((value >> 6) & 63)):str() + (128 | (value & 63)):str();
	}
	return (240 | (value >> 18)):str() + (128 | ((value >> 12) & 63)):str() + (128 | ((value >> 6) & 63)):str() +
		(128 | (value & 63)):str();
}
)BASE";

// The subtraction drops the zero byte that ends a string literal, so the length covers the script
// text alone. It has to be computed here, where the array's size is known: the header declares the
// array without bounds, and sizeof can't be applied to that. Both constants also need the header
// included above them, because a const at namespace scope is private to its source file in C++
// unless an earlier extern declaration gives it external linkage.
const uint64_t kScriptBaseModuleSourceLength = sizeof kScriptBaseModuleSource - 1;
