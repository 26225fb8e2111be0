// tessary-lv2ttl: writes the LV2 bundle's description from the instrument's
// own tables, so the ports a host sees are the parameters the instrument
// has, named, ranged and defaulted as the host interface reports them.
//
//   tessary-lv2ttl OUT-FOLDER     writes OUT-FOLDER/manifest.ttl and tessary.ttl
//
// A parameter port: symbol from the short name made safe for LV2, name the
// long name, default the host default, help text as the comment. Continuous
// parameters run from 0 to 1. Discrete ones are whole numbers over their
// value type's range: switches are toggles, the others name their values
// with scale points in the editor's own words (an enumeration where every
// value in the range is named). Parameters the host may not write are
// marked not automatic; the plugin keeps its own value for them.
//
// Each file is written to a temporary name and renamed. Exit status 0, 1
// when a file cannot be written or the table breaks an LV2 rule (a symbol
// that is not unique or not valid), 2 for a usage error.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "editor/ValueTypes.h"
#include "engine/ParameterTable.h"
#include "engine/ValueTypeTable.h"
#include "engine/effects/Effects.h"
#include "plugin/Instrument.h"
#include "plugin/lv2/LV2Ports.h"

namespace {

const char kProgram[] = "tessary-lv2ttl";
// A discrete range longer than this gets scale points only for its
// meaningful values (the effect slots: 0-4095, of which 19 name a slot).
constexpr uint32_t kEnumerationLimit = 300;

std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string Utf8(const char32_t* text) {
    std::string out;
    for (const char32_t* c = text; c && *c; c++) {
        char32_t u = *c;
        if (u < 0x80) {
            out += (char)u;
        } else if (u < 0x800) {
            out += (char)(0xC0 | (u >> 6)), out += (char)(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += (char)(0xE0 | (u >> 12)), out += (char)(0x80 | ((u >> 6) & 0x3F)), out += (char)(0x80 | (u & 0x3F));
        } else {
            out += (char)(0xF0 | (u >> 18)), out += (char)(0x80 | ((u >> 12) & 0x3F));
            out += (char)(0x80 | ((u >> 6) & 0x3F)), out += (char)(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// A float as a Turtle decimal that reads back as the same float.
std::string Decimal(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", (double)value);
    std::string s = text;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

// LV2 symbols are C identifiers: anything else becomes '_'.
std::string Symbol(const char* shortName) {
    std::string symbol;
    for (const char* c = shortName; *c; c++) {
        bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || *c == '_';
        bool digit = *c >= '0' && *c <= '9';
        symbol += letter || (digit && !symbol.empty()) ? *c : '_';
    }
    return symbol;
}

std::string DisplayText(const float* values, int parameter, float value) {
    char text[128];
    ParameterValueToText(values, parameter, text, sizeof text, 0, value);
    return text;
}

// The values of a long discrete range that mean something: 0 (empty) and
// every kind of every instance of an effect slot.
bool MeaningfulSlotValue(uint32_t value) {
    if (value == 0) return true;
    uint32_t code = value - 1;
    return code % 32 < kEffectsKindCount && code / 32 < kEffectsInstanceCount;
}

std::string ParameterPort(int parameter, const float* defaults) {
    const ParameterDescriptor& row = ParameterTable[parameter];
    const ValueType* type = ValueTypeGet(row.valueType);
    std::string ttl = "\t[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n";
    ttl += "\t\tlv2:index " + std::to_string(LV2PortOfParameter(parameter)) + " ;\n";
    ttl += "\t\tlv2:symbol " + Quote(Symbol(row.shortName)) + " ;\n";
    ttl += "\t\tlv2:name " + Quote(row.longName) + " ;\n";
    std::string comment = Utf8(row.help);
    if (type->hostReadOnly) {
        ttl += "\t\tlv2:portProperty pprops:notAutomatic ;\n";
        if (!comment.empty()) comment += " ";
        comment += "Set by the instrument itself; a value the host writes is not used.";
    }
    if (!type->discrete) {
        ttl += "\t\tlv2:default " + Decimal(row.hostDefault) + " ;\n";
        ttl += "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n";
    } else {
        ttl += "\t\tlv2:default " + std::to_string((long)std::floor(row.hostDefault)) + " ;\n";
        ttl += "\t\tlv2:minimum " + std::to_string(type->minimum) + " ;\n";
        ttl += "\t\tlv2:maximum " + std::to_string(type->maximum) + " ;\n";
        if (type->minimum == 0 && type->maximum == 1) {
            ttl += "\t\tlv2:portProperty lv2:integer , lv2:toggled ;\n";
        } else {
            bool whole = type->maximum - type->minimum < kEnumerationLimit;
            ttl += whole ? "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
                         : "\t\tlv2:portProperty lv2:integer ;\n";
            std::string points;
            for (uint32_t v = type->minimum; v <= type->maximum; v++) {
                if (!whole && !MeaningfulSlotValue(v)) continue;
                if (!points.empty()) points += " , ";
                points += "[\n\t\t\trdfs:label " + Quote(DisplayText(defaults, parameter, (float)v)) +
                          " ;\n\t\t\trdf:value " + std::to_string(v) + "\n\t\t]";
            }
            ttl += "\t\tlv2:scalePoint " + points + " ;\n";
        }
    }
    if (!comment.empty()) ttl += "\t\trdfs:comment " + Quote(comment) + " ;\n";
    ttl += "\t]";
    return ttl;
}

std::string PluginDescription(std::string* error) {
    float defaults[kParameterCount];
    for (int i = 0; i < kParameterCount; i++) defaults[i] = ParameterTable[i].hostDefault;
    std::string ttl =
        "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
        "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
        "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
        "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
        "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
        "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
        "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";
    ttl += "<" + std::string(kLV2PluginURI) + ">\n";
    ttl += "\ta lv2:Plugin , lv2:InstrumentPlugin , doap:Project ;\n";
    ttl += "\tdoap:name \"Tessary\" ;\n";
    ttl += "\tdoap:homepage <https://oblin.audio/> ;\n";
    ttl += "\tdoap:maintainer [\n\t\tfoaf:name \"oblin.audio\" ;\n\t\tfoaf:homepage <https://oblin.audio/>\n\t] ;\n";
    ttl += "\trdfs:comment \"A polyphonic synthesizer: 32 voices of two phase-distortion generators shaped by "
           "drawn curves, a filter with drive, envelopes, LFOs and a modulation matrix, and three effect "
           "slots.\" ;\n";
    // The instrument's version 0xMMmmuu: LV2 keeps the major number in the
    // URI and versions a plugin by the other two.
    ttl += "\tlv2:minorVersion " + std::to_string((kInstrumentVersion >> 8) & 0xFF) + " ;\n";
    ttl += "\tlv2:microVersion " + std::to_string(kInstrumentVersion & 0xFF) + " ;\n";
    ttl += "\tlv2:requiredFeature urid:map ;\n";
    ttl += "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , state:threadSafeRestore ;\n";
    ttl += "\topts:supportedOption bufsz:maxBlockLength ;\n";
    ttl += "\tlv2:extensionData state:interface ;\n";
    ttl += "\tlv2:port [\n"
           "\t\ta lv2:InputPort , atom:AtomPort ;\n"
           "\t\tatom:bufferType atom:Sequence ;\n"
           "\t\tatom:supports midi:MidiEvent , time:Position ;\n"
           "\t\tlv2:designation lv2:control ;\n"
           "\t\tlv2:index " +
           std::to_string(kLV2PortEvents) +
           " ;\n"
           "\t\tlv2:symbol \"events\" ;\n"
           "\t\tlv2:name \"Events\" ;\n"
           "\t\trdfs:comment \"MIDI in, and the host's tempo and transport\"\n"
           "\t] , [\n"
           "\t\ta lv2:OutputPort , lv2:AudioPort ;\n"
           "\t\tlv2:index " +
           std::to_string(kLV2PortAudioLeft) +
           " ;\n"
           "\t\tlv2:symbol \"out_left\" ;\n"
           "\t\tlv2:name \"Left\" ;\n"
           "\t\tlv2:designation pg:left\n"
           "\t] , [\n"
           "\t\ta lv2:OutputPort , lv2:AudioPort ;\n"
           "\t\tlv2:index " +
           std::to_string(kLV2PortAudioRight) +
           " ;\n"
           "\t\tlv2:symbol \"out_right\" ;\n"
           "\t\tlv2:name \"Right\" ;\n"
           "\t\tlv2:designation pg:right\n"
           "\t]";
    std::set<std::string> symbols = {"events", "out_left", "out_right"};
    for (int i = 0; i < kParameterCount; i++) {
        std::string symbol = Symbol(ParameterTable[i].shortName);
        if (symbol.empty() || !symbols.insert(symbol).second) {
            *error = std::string("parameter ") + std::to_string(i) + " (" + ParameterTable[i].longName +
                     "): its port symbol \"" + symbol + "\" is empty or taken";
            return std::string();
        }
        ttl += " ,\n" + ParameterPort(i, defaults);
    }
    return ttl + " .\n";
}

std::string Manifest() {
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
           "<" +
           std::string(kLV2PluginURI) +
           ">\n"
           "\ta lv2:Plugin , lv2:InstrumentPlugin ;\n"
           "\tlv2:binary <" +
           kLV2BinaryName +
           "> ;\n"
           "\trdfs:seeAlso <tessary.ttl> .\n";
}

bool WriteWhole(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, temporary.c_str(), std::strerror(errno));
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, path.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s OUT-FOLDER\n", kProgram);
        return 2;
    }
    ValueTypesInstall(nullptr);
    std::string error;
    std::string description = PluginDescription(&error);
    if (description.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }
    std::string folder = argv[1];
    if (!WriteWhole(folder + "/tessary.ttl", description) || !WriteWhole(folder + "/manifest.ttl", Manifest()))
        return 1;
    return 0;
}
