// The bundle's description as hosts read it: lv2info lists the plugin and
// its ports without a warning, sord_validate finds the Turtle valid against
// the LV2 schemas, and the ports lilv reads carry the parameter table's
// names, ranges, defaults and items, with the instrument's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../../TemporaryFolder.h"
#include "../../apps/ProgramRun.h"
#include "LV2TestHost.h"
#include "base/Version.h"
#include "engine/ParameterTable.h"

namespace {

namespace fs = std::filesystem;

// The schemas lv2-dev installs, for sord_validate.
const char kSystemBundles[] = "/usr/lib/lv2";

// The LV2 specifications the description uses, and the schemas they build on.
std::vector<std::string> SchemaFiles() {
    // Collects the .ttl files of each listed bundle, such as those in /usr/lib/lv2/core.lv2; other
    // files there are passed over.
    std::vector<std::string> files;
    for (const char* bundle : {"core", "atom", "buf-size", "data-access", "event", "instance-access", "log", "midi",
                               "options", "parameters", "patch", "port-groups", "port-props", "presets",
                               "resize-port", "schemas", "state", "time", "ui", "units", "urid", "worker"}) {
        // With an error code the iterator does not throw on a missing folder but compares equal to
        // the end, so a bundle that is not installed adds no files.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(kSystemBundles) / (std::string(bundle) + ".lv2"), error))
            if (entry.path().extension() == ".ttl") files.push_back(entry.path().string());
    }
    return files;
}

TEST(LV2Description, Lv2infoListsThePluginAndItsPortsWithoutAWarning) {
    std::string lv2info = "/usr/bin/lv2info";
    if (!fs::exists(lv2info)) GTEST_SKIP() << "lv2info (lilv-utils) is not installed";
    // The path names the system bundles beside the build tree's, because LV2_PATH replaces the
    // default search path and lilv also reads the LV2 specifications from it.
    ProgramResult result = ProgramRun(lv2info, {kLV2PluginURI},
                                      {std::string("LV2_PATH=") + TESSARY_LV2_PATH + ":" + kSystemBundles});
    EXPECT_EQ(result.status, 0) << result.err;
    // Warnings go to standard error and need not change the exit status, so the stream itself has
    // to be empty.
    EXPECT_EQ(result.err, "") << "lv2info warned";
    EXPECT_NE(result.out.find("Name:              Tessary"), std::string::npos) << result.out.substr(0, 2000);
    EXPECT_NE(result.out.find("Class:             Instrument Plugin"), std::string::npos);
    size_t ports = 0;
    // Counts the line starts that open a port's entry. Each search resumes one character past the
    // last match, so no entry is counted twice, and the leading newline and tab keep the word
    // "Port" inside other lines out of the count.
    for (size_t at = result.out.find("\n\tPort "); at != std::string::npos; at = result.out.find("\n\tPort ", at + 1))
        ports++;
    EXPECT_EQ(ports, (size_t)kLV2PortCount);
}

TEST(LV2Description, TheTurtleIsValidAgainstTheLV2Schemas) {
    std::string validator = "/usr/bin/sord_validate";
    if (!fs::exists(validator)) GTEST_SKIP() << "sord_validate (sordi) is not installed";
    std::vector<std::string> files = SchemaFiles();
    // The validator is present but has nothing to check against, which fails the test instead of
    // skipping it: without schemas the result would mean little.
    ASSERT_FALSE(files.empty()) << "no LV2 schemas under " << kSystemBundles << " (lv2-dev)";
    // The plugin's own files join the schemas in one run, so its terms are checked against the
    // definitions loaded with them.
    files.push_back(TESSARY_LV2_PATH "/tessary.lv2/manifest.ttl");
    files.push_back(TESSARY_LV2_PATH "/tessary.lv2/tessary.ttl");
    ProgramResult result = ProgramRun(validator, files);
    EXPECT_EQ(result.status, 0) << result.err;
    // The summary line is checked as well as the exit status, so a run that ends before reporting
    // does not pass.
    EXPECT_NE(result.out.find("Found 0 errors"), std::string::npos) << result.out << result.err;
}

// Holds a lilv host with the plugin loaded, and the URI nodes that the tests make for their
// queries.
class LV2Ports : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests use host.plugin
    // without checking it again.
    void SetUp() override { ASSERT_NE(host.plugin, nullptr); }
    // The fixture keeps the node and frees it, so a caller may pass the result straight into a
    // query and must not free it.
    LilvNode* Uri(const char* uri) {
        nodes.push_back(lilv_new_uri(host.world, uri));
        return nodes.back();
    }
    // The body runs before the members are destroyed, so the nodes are freed while the host and
    // its lilv world still exist.
    ~LV2Ports() override {
        for (LilvNode* node : nodes) lilv_node_free(node);
    }
    LV2TestHost host{std::string(TESSARY_LV2_PATH) + ":" + kSystemBundles};
    std::vector<LilvNode*> nodes;
};

TEST_F(LV2Ports, ThePluginCarriesTheInstrumentsData) {
    const LilvPluginClass* type = lilv_plugin_get_class(host.plugin);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(type)), LV2_CORE__InstrumentPlugin);
    LilvNode* name = lilv_plugin_get_name(host.plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Tessary");
    lilv_node_free(name);
    // Reads the first value of a property as an integer. A property the description lacks gives
    // -1, which matches no version number, so leaving it out fails the comparison.
    auto number = [&](const char* property) {
        LilvNodes* values = lilv_plugin_get_value(host.plugin, Uri(property));
        int value = values ? lilv_node_as_int(lilv_nodes_get_first(values)) : -1;
        lilv_nodes_free(values);
        return value;
    };
    EXPECT_EQ(number(LV2_CORE__minorVersion), kTessaryVersionMinor);
    EXPECT_EQ(number(LV2_CORE__microVersion), kTessaryVersionPatch);
    EXPECT_TRUE(lilv_plugin_has_feature(host.plugin, Uri(LV2_CORE__hardRTCapable)));
    EXPECT_TRUE(lilv_plugin_has_extension_data(host.plugin, Uri(LV2_STATE__interface)));
    LilvNodes* required = lilv_plugin_get_required_features(host.plugin);
    // A host must refuse a plugin whose required features it does not offer, so a second entry
    // here would shut hosts out. The size is asserted first because the next line reads the first
    // element.
    ASSERT_EQ(lilv_nodes_size(required), 1u);
    EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(required)), LV2_URID__map);
    lilv_nodes_free(required);

    const LilvPort* events = lilv_plugin_get_port_by_index(host.plugin, kLV2PortEvents);
    EXPECT_TRUE(lilv_port_supports_event(host.plugin, events, Uri(LV2_MIDI__MidiEvent)));
    EXPECT_TRUE(lilv_port_supports_event(host.plugin, events, Uri(LV2_TIME__Position)));
    // Each port must be in both classes: one says what it carries, the other which way it flows.
    for (uint32_t port : {(uint32_t)kLV2PortAudioLeft, (uint32_t)kLV2PortAudioRight}) {
        const LilvPort* audio = lilv_plugin_get_port_by_index(host.plugin, port);
        EXPECT_TRUE(lilv_port_is_a(host.plugin, audio, Uri(LV2_CORE__AudioPort)));
        EXPECT_TRUE(lilv_port_is_a(host.plugin, audio, Uri(LV2_CORE__OutputPort)));
    }
}

// Rows of the table as ports: a continuous parameter, a switch, a list, a
// stepped pitch, a destination and a parameter the host may not write.
TEST_F(LV2Ports, ParameterPortsFollowTheTable) {
    struct Row {
        int parameter;
        const char* symbol;
        float minimum, maximum, defaultValue;
        const char* property; // a port property it has, or null
        size_t scalePoints;
        const char* firstLabelOf; // the label of value `labelValue`
        float labelValue;
    } rows[] = {
        {kParameterMasterVolume, "MstVol", 0, 1, 0.65f, nullptr, 0, nullptr, 0},
        {kParameterFilterMode, "FltMode", 1, 4, 1, LV2_CORE__enumeration, 4, "High Pass", 2},
        {kParameterGenerator2Enable, "Gen2Enbl", 0, 1, 0, LV2_CORE__toggled, 0, nullptr, 0},
        {kParameterEffectSlot1, "FXSlot1", 0, 4095, 5, LV2_PORT_PROPS__notAutomatic, 19, "Pattern Delay (1)", 5},
        {150, "MtxDest1", 0, 276, 0, LV2_CORE__enumeration, 277, "FltCut", 2},
        {190, "TGEnbl_2", 0, 1, 0, LV2_CORE__toggled, 0, nullptr, 0},
    };
    // Names returned by lilv_port_get_name and the three range nodes belong to the caller and are
    // freed here; the symbol belongs to the port and is not.
    for (const Row& row : rows) {
        const LilvPort* port = lilv_plugin_get_port_by_index(host.plugin, LV2PortOfParameter(row.parameter));
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(host.plugin, port)), row.symbol);
        LilvNode* name = lilv_port_get_name(host.plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), ParameterTable[row.parameter].longName);
        lilv_node_free(name);
        LilvNode *defaultValue, *minimum, *maximum;
        lilv_port_get_range(host.plugin, port, &defaultValue, &minimum, &maximum);
        // The floats are compared exactly, so the decimal text in the Turtle must read back as the
        // very value in the row, 0.65f for MstVol.
        EXPECT_EQ(lilv_node_as_float(defaultValue), row.defaultValue) << row.symbol;
        EXPECT_EQ(lilv_node_as_float(minimum), row.minimum) << row.symbol;
        EXPECT_EQ(lilv_node_as_float(maximum), row.maximum) << row.symbol;
        lilv_node_free(defaultValue);
        lilv_node_free(minimum);
        lilv_node_free(maximum);
        if (row.property) {
            EXPECT_TRUE(lilv_port_has_property(host.plugin, port, Uri(row.property))) << row.symbol;
        }
        LilvScalePoints* points = lilv_port_get_scale_points(host.plugin, port);
        // lilv returns null for a port without scale points, which counts as 0. A full list has a
        // point for every value: MtxDest1 runs from 0 to 276 and has 277. FXSlot1 has 19 points in
        // a range up to 4095, so there the points name only some of the values.
        EXPECT_EQ(points ? lilv_scale_points_size(points) : 0u, row.scalePoints) << row.symbol;
        // Starts true when the row expects no label. Otherwise only a point at labelValue can set
        // it: for FltMode the point at 2 must read "High Pass", and if no point has that value it
        // stays false and the check fails.
        bool labelled = !row.firstLabelOf;
        LILV_FOREACH (scale_points, i, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, i);
            if (row.firstLabelOf && lilv_node_as_float(lilv_scale_point_get_value(point)) == row.labelValue)
                labelled = std::string(lilv_node_as_string(lilv_scale_point_get_label(point))) == row.firstLabelOf;
        }
        EXPECT_TRUE(labelled) << row.symbol;
        lilv_scale_points_free(points);
    }
}

} // namespace
