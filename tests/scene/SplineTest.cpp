// Splines: evaluation at the knots and between them, the arc-length table and scene-file input.
#include <gtest/gtest.h>

#include "support/TestSerializer.h"

#include <cmath>

#include "engine/scene/ZSpline.h"
#include "tests/support/SceneTestSupport.h"

namespace
{

// Builds a spline with one knot per point, in the order given and with w at 0. The caller owns the
// result and deletes it.
ZSpline* Line(int type, std::initializer_list<V3> points)
{
    auto* spline = ZSpline::Create();
    spline->SetType(type);
    for (const V3& p : points)
        spline->AddKnot(ZSplineKnot::Create(V4{p.x, p.y, p.z, 0.0f}));
    return spline;
}

// Compares component by component. A tolerance of 0 asks for equal values, which the tests use
// where two calls must give the very same point.
void ExpectNear(const V3& a, const V3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

using SplineTest = SceneTest;

} // namespace

TEST_F(SplineTest, TypeNamesAreMatchedAsWritten)
{
    EXPECT_EQ(ParseSplineType("linear"), kSplineLinear);
    EXPECT_EQ(ParseSplineType("hermite"), kSplineHermite);
    EXPECT_EQ(ParseSplineType("cardinal"), kSplineCardinal);
    EXPECT_EQ(ParseSplineType("catmullrom"), kSplineCatmullRom);
    // Matching is case-sensitive, and an unmatched name or a null falls back to linear. A linear
    // result therefore does not prove that the name was recognised.
    EXPECT_EQ(ParseSplineType("Hermite"), kSplineLinear);
    EXPECT_EQ(ParseSplineType(nullptr), kSplineLinear);
}

TEST_F(SplineTest, CurvesPassThroughTheirKnots)
{
    for (int type : {kSplineHermite, kSplineCatmullRom, kSplineLinear})
    {
        ZSpline* spline = Line(type, {{0, 0, 0}, {10, 5, 0}, {20, 0, 3}, {30, 10, 0}});
        for (int k = 0; k < 4; ++k)
        {
            // The parameter is shared out evenly between the knots, whatever their distances: four
            // knots lie at 0, 1/3, 2/3 and 1. Thirds are not exact in a float, hence the small
            // tolerance.
            const float t = float(k) / 3.0f;
            ExpectNear(spline->GetPoint(t), spline->GetKnot(size_t(k))->position, 1e-3f);
        }
        delete spline;
    }
}

TEST_F(SplineTest, PointsBetweenTheKnots)
{
    ZSpline* hermite = Line(kSplineHermite, {{0, 0, 0}, {10, 0, 0}});
    // With the tangents still at zero, both knots weigh one half at the middle: 0 * 0.5 + 10 * 0.5
    // = 5.
    ExpectNear(hermite->GetPointHermite(0.5f), V3{5, 0, 0}, 1e-5f);
    // Tangents bend the curve: out leaves the first knot upwards, in arrives at the second
    // from above (stored pointing back along the curve).
    hermite->GetKnot(0)->out = {0, 8, 0};
    hermite->GetKnot(1)->in = {0, 8, 0};
    const V3 bent = hermite->GetPointHermite(0.5f);
    EXPECT_NEAR(bent.x, 5.0f, 1e-5f);
    // At t = 0.5 the Hermite weights of the tangents are +0.125 and -0.125. The stored in tangent
    // points backwards, which turns its weight positive, so the two add up to 1 + 1 = 2 instead of
    // cancelling to 0.
    EXPECT_NEAR(bent.y, 8.0f * 0.125f + 8.0f * 0.125f, 1e-5f);
    delete hermite;

    ZSpline* straight = Line(kSplineCatmullRom, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
    ExpectNear(straight->GetPointCatmullRom(0.5f), V3{10, 0, 0}, 1e-5f);
    ExpectNear(straight->GetPointCatmullRom(0.0f), V3{0, 0, 0}, 1e-5f);
    // A quarter of the way over two segments is the middle of the first. Using the end knot as its
    // own neighbour would give (9 * 10 - 20) / 16 = 4.375, so 5 shows that the end segment keeps
    // an even pace.
    ExpectNear(straight->GetPointCatmullRom(0.25f), V3{5, 0, 0}, 1e-4f);
    EXPECT_NEAR(straight->ComputeLength(256), 20.0f, 1e-3f);
    delete straight;
}

TEST_F(SplineTest, TheArcLengthTableSpacesItsSamplesEvenly)
{
    // Uneven segments: a walk by parameter would crowd the short one.
    ZSpline* spline = Line(kSplineCatmullRom, {{0, 0, 0}, {30, 10, 0}, {100, 0, 0}});
    // This call has to come before the table is read: a spline that has not been evaluated can
    // have no samples, as the copy in SceneFileInputAndCopies shows.
    const V3 atOne = spline->Evaluate(1.0f);
    ASSERT_EQ(spline->GetSampleCount(), 256);
    const V4& last = spline->GetSamples()[255];
    // The end of the range is the last sample itself, not an interpolated value, so the tolerance
    // can be 0.
    ExpectNear(atOne, V3{last.x, last.y, last.z}, 0.0f);
    // A parameter below 0 is clamped to the start instead of running off the front of the table.
    ExpectNear(spline->Evaluate(-3.0f), spline->Evaluate(0.0f), 0.0f);
    const float spacing = spline->GetSampleSpacing();
    EXPECT_NEAR(spacing, spline->GetLength() / 256.0f, 1e-5f);
    // Sample k lies about (k + 1) spacings along the curve, so the last ones meet its end.
    for (int k = 1; k < 250; ++k)
    {
        const V4& a = spline->GetSamples()[k - 1];
        const V4& b = spline->GetSamples()[k];
        // The straight distance between neighbours stands in for the arc between them. The 15
        // percent allows for the table being built from finite steps.
        EXPECT_NEAR(V3::Distance({a.x, a.y, a.z}, {b.x, b.y, b.z}), spacing, spacing * 0.15f) << k;
    }
    // Between samples the point is interpolated.
    const V3 mid = spline->Evaluate(0.5f + 0.5f / 256.0f);
    const V4& s128 = spline->GetSamples()[128];
    const V4& s129 = spline->GetSamples()[129];
    // The parameter times 256 is 128.5, so the result lies halfway between samples 128 and 129.
    EXPECT_NEAR(mid.x, (s128.x + s129.x) * 0.5f, 1e-3f);
    delete spline;
}

TEST_F(SplineTest, TooFewKnotsEvaluateSafely)
{
    // Without knots there is nothing to index, so evaluation answers the origin and the length is
    // exactly 0.
    ZSpline empty;
    ExpectNear(empty.Evaluate(0.5f), V3{}, 0.0f);
    ExpectNear(empty.GetPointHermite(0.5f), V3{}, 0.0f);
    EXPECT_EQ(empty.ComputeLength(10), 0.0f);
    ZSpline* one = Line(kSplineHermite, {{3, 4, 5}});
    // A single knot is the answer for every parameter tried here, and no sample table is made for
    // it.
    ExpectNear(one->Evaluate(0.7f), V3{3, 4, 5}, 0.0f);
    ExpectNear(one->GetPointCatmullRom(0.2f), V3{3, 4, 5}, 0.0f);
    EXPECT_EQ(one->GetSamples(), nullptr);
    delete one;
}

TEST_F(SplineTest, SceneFileInputAndCopies)
{
    auto* knot = ZSplineKnot::Create();
    V3 position{1, 2, 3};
    // SetProperty takes a const char* even for values that are not text. Here the pointer leads to
    // a V3, and HandChildTo makes the call in the setting that a nested element needs.
    EXPECT_TRUE(qvtest::HandChildTo("v3", &position,
                                    [&](const char* v)
                                    { return knot->SetProperty(ZNameId("position"), "position", v); }));
    EXPECT_FALSE(knot->SetProperty(ZNameId("position"), "position", nullptr));
    // An unknown key must be refused without reading the value, which is no string here. The
    // position set above has to survive both refused calls.
    EXPECT_FALSE(knot->SetProperty(ZNameId("speed"), "speed", reinterpret_cast<const char*>(&position)));
    EXPECT_EQ(knot->position, position);
    EXPECT_EQ(knot->in, V3{});
    EXPECT_EQ(knot->out, V3{});

    auto* spline = ZSpline::Create();
    EXPECT_EQ(spline->GetType(), kSplineCatmullRom);
    // A new spline reports -1, which differs from the length of 0 computed for a spline without
    // knots.
    EXPECT_FLOAT_EQ(spline->GetLength(), -1.0f);
    EXPECT_TRUE(spline->SetProperty(ZNameId("type"), "type", "hermite"));
    EXPECT_EQ(spline->GetType(), kSplineHermite);
    // Children are handed over as pointers to ZEntity, the common base, so the receiver has to
    // check the real type itself.
    const ZEntity* asEntity = knot;
    // A child without a key, with id kNone and a null name, is taken as the next knot.
    EXPECT_TRUE(qvtest::HandChildTo("splineknot", asEntity,
                                    [&](const char* v)
                                    { return spline->SetProperty(ZNameId::kNone, nullptr, v); }));
    ZSplineKnot* other = ZSplineKnot::Create(V4{4, 5, 6, 0});
    const ZEntity* otherEntity = other;
    EXPECT_TRUE(qvtest::HandChildTo("splineknot", otherEntity,
                                    [&](const char* v)
                                    { return spline->SetProperty(ZNameId::kNone, nullptr, v); }));
    ZSpline notAKnot;
    // A spline is an entity too, but no knot. It must be turned away, and the count below stays at
    // 2.
    const ZEntity* wrong = &notAKnot;
    EXPECT_FALSE(qvtest::HandChildTo(
        "spline", wrong, [&](const char* v) { return spline->SetProperty(ZNameId::kNone, nullptr, v); }));
    ASSERT_EQ(spline->KnotCount(), 2u);

    ZSplineNode node;
    node.SetPositionXYZ(100, 0, 0);
    const ZEntity* splineEntity = spline;
    EXPECT_TRUE(qvtest::HandChildTo("spline", splineEntity,
                                    [&](const char* v)
                                    { return node.SetProperty(ZNameId("spline"), "spline", v); }));
    // The last knot is (4, 5, 6) in the spline's own space, and the node's position of x 100 is
    // added to it.
    ExpectNear(node.GetPointAt(1.0f), V3{104, 5, 6}, 1e-3f);

    auto* copy = static_cast<ZSplineNode*>(node.Clone());
    ASSERT_NE(copy->GetSpline(), nullptr);
    EXPECT_NE(copy->GetSpline(), spline);
    EXPECT_EQ(copy->GetSpline()->KnotCount(), 2u);
    EXPECT_EQ(copy->GetSpline()->GetType(), kSplineHermite);
    // The source was evaluated just above, yet the clone starts without samples: knots and type
    // are copied, the derived table is not. The clone has a spline of its own, so deleting it
    // leaves the source intact.
    EXPECT_EQ(copy->GetSpline()->GetSamples(), nullptr);
    delete copy;
}
