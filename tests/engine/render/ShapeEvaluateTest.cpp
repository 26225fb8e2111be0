// Curve evaluation, the generator curve tables and the fast exponential.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/FastMath.h"
#include "engine/ShapeEvaluate.h"
#include "tests/engine/render/EngineFixture.h"

namespace {

void SetPoints(ShapeData* shapes, int index, std::initializer_list<ShapePoint> points, uint16_t loop = 0) {
    Shape& shape = shapes->shapes[index];
    std::free(shape.points);
    shape.points = (ShapePoint*)std::calloc(points.size(), sizeof(ShapePoint));
    std::memcpy(shape.points, points.begin(), points.size() * sizeof(ShapePoint));
    shape.pointCount = (uint16_t)points.size();
    shape.loopPoint = loop;
    ShapeChanged(&shape);
}

TEST(ShapeEvaluate, SegmentsCurvatureLoopAndRange) {
    ShapeData* shapes = ShapeDataCreateDefault();
    SetPoints(shapes, 7, {{0.2f, 0.4f, 0}, {0.6f, 0.8f, 0}, {1.0f, 0.0f, 2.0f}});
    struct Row {
        float x;
        float expected;
    } rows[] = {
        {0.0f, 0.4f}, // before the first point: its y
        {0.1f, 0.4f},
        {0.4f, 0.6f},                 // linear segment
        {0.8f, 0.8f - 0.8f * 0.125f}, // curvature +2: t^3 at t = 0.5
        {1.0f, 0.0f},
        {1.5f, 0.0f}, // after the last point: its y
    };
    for (const Row& row : rows) EXPECT_NEAR(ShapeEvaluate(shapes, 7, false, row.x), row.expected, 1e-6) << row.x;

    // Negative curvature: 1 - (1 - t)^(1 - c).
    SetPoints(shapes, 8, {{0, 0, 0}, {1, 1, -1.0f}});
    EXPECT_NEAR(ShapeEvaluate(shapes, 8, false, 0.5f), 0.75f, 1e-6);
    // The loop maps x into [loop point x, 1].
    SetPoints(shapes, 9, {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}}, 1);
    EXPECT_NEAR(ShapeEvaluate(shapes, 9, true, 0.0f), 0.5f, 1e-6);
    EXPECT_NEAR(ShapeEvaluate(shapes, 9, true, 0.5f), 0.75f, 1e-6);
    EXPECT_NEAR(ShapeEvaluate(shapes, 9, false, 0.5f), 0.5f, 1e-6);
    // A result outside [0, 1] is -1; broken curves and missing data give 0.
    SetPoints(shapes, 10, {{0, 0.5f, 0}, {1, 1.5f, 0}});
    EXPECT_EQ(ShapeEvaluate(shapes, 10, false, 0.9f), -1.0f);
    shapes->shapes[11].pointCount = 1;
    EXPECT_EQ(ShapeEvaluate(shapes, 11, false, 0.5f), 0.0f);
    EXPECT_EQ(ShapeEvaluate(nullptr, 0, false, 0.5f), 0.0f);
    EXPECT_EQ(ShapeEvaluate(shapes, 32, false, 0.5f), 0.0f);
    ShapeDataFree(shapes);
}

TEST(ShapeEvaluate, ChangingOnePointRebuildsExactlyThatTable) {
    EngineFixture fixture;
    fixture.Render(32);
    EngineState* engine = fixture.Engine();
    ShapeTable before[kShapeGeneratorCurveCount];
    std::memcpy(before, engine->curveTables, sizeof before);
    for (const ShapeTable& table : before) EXPECT_NE(table.fingerprint, 0u);

    fixture.Render(32);
    EXPECT_EQ(std::memcmp(before, engine->curveTables, sizeof before), 0) << "unchanged curves keep their tables";

    fixture.synth.shapes->shapes[4].points[1].y = 0.2f;
    ShapeChanged(&fixture.synth.shapes->shapes[4]);
    fixture.Render(32);
    for (uint32_t curve = 0; curve < kShapeGeneratorCurveCount; curve++) {
        bool same = std::memcmp(&before[curve], &engine->curveTables[curve], sizeof(ShapeTable)) == 0;
        EXPECT_EQ(same, curve != 4) << "curve " << curve;
    }
    // The loop point is part of what a table is built from.
    ShapeTable tables[kShapeGeneratorCurveCount] = {};
    EXPECT_EQ(ShapeTablesRefresh(tables, fixture.synth.shapes), 0x3Fu);
    fixture.synth.shapes->shapes[0].loopPoint = 1;
    ShapeChanged(&fixture.synth.shapes->shapes[0]);
    EXPECT_EQ(ShapeTablesRefresh(tables, fixture.synth.shapes), 0x01u);
}

// A render hashes no curve: the tables follow the fingerprint the curve's
// writer recorded. (Hashing six curves of 20,000 points at every render cost
// more than the render.) A point changed without a recorded change stays
// unseen, which shows that nothing was hashed.
TEST(ShapeEvaluate, TablesFollowTheRecordedChangeWithoutHashing) {
    EngineFixture fixture;
    ShapeData* shapes = fixture.synth.shapes;
    std::vector<ShapePoint> many(kShapePointCountMaximum);
    for (int i = 0; i < kShapePointCountMaximum; i++)
        many[i] = {(float)i / (kShapePointCountMaximum - 1), (float)(i % 7) / 6.0f, 0.0f};
    for (uint32_t curve = 0; curve < kShapeGeneratorCurveCount; curve++) {
        Shape* shape = &shapes->shapes[curve];
        std::free(shape->points);
        shape->points = (ShapePoint*)std::malloc(many.size() * sizeof(ShapePoint));
        std::memcpy(shape->points, many.data(), many.size() * sizeof(ShapePoint));
        shape->pointCount = kShapePointCountMaximum;
        ShapeChanged(shape);
    }
    ShapeTable tables[kShapeGeneratorCurveCount] = {};
    EXPECT_EQ(ShapeTablesRefresh(tables, shapes), 0x3Fu);
    shapes->shapes[2].points[5000].y = 0.0f; // no change recorded
    EXPECT_EQ(ShapeTablesRefresh(tables, shapes), 0u);
    ShapeChanged(&shapes->shapes[2]);
    EXPECT_EQ(ShapeTablesRefresh(tables, shapes), 0x04u);
    EXPECT_EQ(ShapeTablesRefresh(tables, shapes), 0u);
    // Data whose writer recorded nothing at all is still followed.
    shapes->shapes[3].fingerprint = 0;
    shapes->shapes[3].points[9].y = 0.5f;
    EXPECT_EQ(ShapeTablesRefresh(tables, shapes), 0x08u);
}

TEST(ShapeEvaluate, TableReadsAreContinuousAcrossTheWrap) {
    ShapeData* shapes = ShapeDataCreateDefault();
    SetPoints(shapes, 0, {{0, 0, 0}, {1, 1, 0}}); // a ramp: its table wraps from 127/128 to 0
    ShapeTable tables[kShapeGeneratorCurveCount] = {};
    ShapeTablesRefresh(tables, shapes);
    EXPECT_NEAR(ShapeTableRead(&tables[0], 0.25f), 0.25f, 1e-6);
    EXPECT_NEAR(ShapeTableRead(&tables[0], 1.0f - 1.0f / 256.0f), 1.0f - 1.0f / 256.0f, 1e-6);
    EXPECT_NEAR(ShapeTableRead(&tables[0], 1.25f), 0.25f, 1e-6); // periodic
    ShapeDataFree(shapes);
}

TEST(FastMath, ExponentialAndItsNeighbours) {
    for (float x = -30.0f; x < 30.0f; x += 0.37f) EXPECT_NEAR(FastExp2(x) / std::exp2(x), 1.0, 2e-6) << x;
    // Just under the smallest normal exponent nothing may wrap into the sign bit.
    for (float x : {-129.0f, -128.0f, -127.5f, -127.0f, -126.5f}) EXPECT_EQ(FastExp2(x), 0.0f) << x;
    EXPECT_NEAR(FastExp2(-126.0f), std::exp2(-126.0f), 1e-43);
    EXPECT_TRUE(std::isinf(FastExp2(200.0f)));
    EXPECT_NEAR(FastExp2(0.0f), 1.0f, 1e-6);
    for (float x = 0.01f; x < 1000.0f; x *= 1.7f) EXPECT_NEAR(FastLog2(x), std::log2(x), 2e-5) << x;
    EXPECT_NEAR(FastPow(3.0f, 2.5f), std::pow(3.0f, 2.5f), 1e-3);
    for (float x = 0.0f; x < 20.0f; x += 0.13f) EXPECT_NEAR(FastAtanPositive(x), std::atan(x), 1e-6) << x;
    for (float x = -40.0f; x < 40.0f; x += 0.011f) ASSERT_NEAR(FastSin(x), std::sin(x), 1e-6) << x;
    // The generator's sine: sin(6.24 x) at phase 0.999 is about -0.04.
    EXPECT_NEAR(FastSin(6.24f * 0.999f), -0.0494f, 1e-3);
}

} // namespace
