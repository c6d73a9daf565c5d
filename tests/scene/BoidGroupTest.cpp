// Boid flocks: steering rules, the box (wrap and bounce), a long run that never leaves the box and
// a fixed seed that repeats a run.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZRandom.h"
#include "engine/scene/ZBoidGroup.h"
#include "engine/scene/ZSprite.h"
#include "tests/support/ClockedScene.h"
#include "tests/support/SceneTestSupport.h"

namespace
{

// Runs flocks of boids through the scene tree and calls the steering rules directly on loose
// boids. MakeFlock seeds the random generator, fills a group with sprites and cloned boids, and
// the tests then advance time with Frame, which moves the boids and their nodes. Positions are
// read back through GetBoids, or through FindBoid, which maps a child node to its boid. The random
// generator is shared state, so a run repeats only if the seed is set before the flock is
// scattered. Groups are released before a zero-length frame, so the next flock starts in a tree
// that has had a pass.
class BoidGroupTest : public qvtest::ClockedSceneTest
{
protected:
    // A flock of the map screen's template boids, scattered from a fixed seed.
    ZBoidGroup* MakeFlock(uint32_t seed, int count, bool wrap)
    {
        RandomSeed(seed);
        ZBoidGroup* group = ZBoidGroup::Create();
        tree->AddChild(group);
        // The second argument is the full size, not the half size: x runs from -200 to 200, y from
        // -150 to 150 and z from -10 to 10. The scatter ranges below match these limits, so boids
        // start inside the box.
        group->SetBox({0, 0, 0}, {400, 300, 20});
        group->wrap = wrap;
        ZParticleBoid templ;
        templ.nearRadius = 10.0f;
        templ.farRadius = 75.0f;
        templ.viewCosine = 0.8f;
        templ.separationWeight = 0.5f;
        templ.alignmentWeight = 0.1f;
        templ.cohesionWeight = 1.0f;
        templ.goalWeight = 0.02f;
        templ.wanderWeight = 0.5f;
        // The scattered start velocity can be about 7.1 long (5, 5, 1), above this limit, so the
        // first step already has to cut it.
        templ.maximumSpeed = 5.0f;
        for (int i = 0; i < count; ++i)
        {
            ZSprite* s = ZSprite::Create(12.0f, 8.0f);
            ZParticleBoid* b = templ.Clone();
            // Braced initialisers are evaluated left to right, so x, y and z take their random
            // numbers in a fixed order. Plain function arguments would not promise that, and a
            // seed could then give different flocks.
            b->position = {RandomRange(-200, 200), RandomRange(-150, 150), RandomRange(-10, 10)};
            b->velocity = {RandomRange(-5, 5), RandomRange(-5, 5), RandomRange(-1, 1)};
            group->AddBoid(s, b);
        }
        group->SetGoal({150, 100, 0});
        return group;
    }

    ZFrameTimer& m_timer = clock.timer;
};

TEST_F(BoidGroupTest, BoxWrapsOrBounces)
{
    struct Case
    {
        bool wrap;
        V3 start, velocity;
        V3 position, newVelocity;
    };
    // The box reaches from -50 to 50. Wrapping shifts by the full size: 40 + 20 = 60 becomes -40
    // and the velocity stays. Bouncing clamps to the wall and turns the velocity: 60 becomes 50
    // and 20 becomes -20.
    const Case cases[] = {
        {true, {51, 0, 0}, {0, 0, 0}, {-49, 0, 0}, {0, 0, 0}},
        {false, {51, 0, 0}, {0, 0, 0}, {50, 0, 0}, {0, 0, 0}},
        {true, {40, 0, 0}, {20, 0, 0}, {-40, 0, 0}, {20, 0, 0}},
        {false, {40, 0, 0}, {20, 0, 0}, {50, 0, 0}, {-20, 0, 0}},
        {true, {0, -45, 0}, {0, -10, 0}, {0, 45, 0}, {0, -10, 0}},
        // z always bounces.
        {true, {0, 0, 45}, {0, 0, 10}, {0, 0, 50}, {0, 0, -10}},
    };
    for (const Case& c : cases)
    {
        ZBoidGroup* group = ZBoidGroup::Create();
        tree->AddChild(group);
        group->SetBox({0, 0, 0}, {100, 100, 100});
        group->wrap = c.wrap;
        ZGeom* node = ZGeom::Create();
        node->SetActive(true);
        group->AddNode(node);
        ZParticleBoid* b = group->FindBoid(node);
        ASSERT_NE(b, nullptr);
        // With these weights at zero the lone boid keeps its given velocity, so the expected
        // positions come from motion and the box alone.
        b->separationWeight = b->alignmentWeight = b->cohesionWeight = 0.0f;
        b->position = c.start;
        b->velocity = c.velocity;
        // A step of one second makes the new position simply start plus velocity, before the box
        // is applied.
        Frame(1.0);
        EXPECT_FLOAT_EQ(b->position.x, c.position.x) << c.start.x << c.wrap;
        EXPECT_FLOAT_EQ(b->position.y, c.position.y);
        EXPECT_FLOAT_EQ(b->position.z, c.position.z);
        EXPECT_FLOAT_EQ(b->velocity.x, c.newVelocity.x);
        EXPECT_FLOAT_EQ(b->velocity.z, c.newVelocity.z);
        EXPECT_FLOAT_EQ(node->Position().x, c.position.x);
        group->Release();
        Frame(0.0);
    }
}

TEST_F(BoidGroupTest, SteeringRules)
{
    // A neighbour on the same point pushes off in a random direction with positive components.
    ZParticleBoid a, b;
    // Only separation is left to act, so the velocity checked below is the push itself.
    a.alignmentWeight = a.cohesionWeight = 0.0f;
    a.maximumSpeed = 1e9f;
    RandomSeed(3);
    // The list holds the steering boid as well as its neighbour, so Steer has to cope with meeting
    // itself.
    std::vector<ZParticleBoid*> both{&a, &b};
    a.Steer(both);
    EXPECT_GT(a.velocity.x, 0.0f);
    EXPECT_GT(a.velocity.y, 0.0f);
    EXPECT_GT(a.velocity.z, 0.0f);
    EXPECT_NEAR(a.velocity.Length(), 2.0f, 1e-4f);

    // A speed of 200 is cut to 80 in the same direction.
    ZParticleBoid fast;
    // The default limit is 80, so the factor is 80 / 200 = 0.4, giving 120 * 0.4 = 48 and 160 *
    // 0.4 = 64.
    fast.velocity = {120, 160, 0};
    std::vector<ZParticleBoid*> alone{&fast};
    fast.Steer(alone);
    EXPECT_NEAR(fast.velocity.x, 48.0f, 1e-3f);
    EXPECT_NEAR(fast.velocity.y, 64.0f, 1e-3f);

    // Neighbours: inside the near radius always, beyond the far one never, between by view.
    ZParticleBoid self;
    // The heading along +x is what the view test measures against; without a velocity there would
    // be no direction to look in.
    self.velocity = {1, 0, 0};
    ZParticleBoid other;
    struct Case
    {
        V3 at;
        bool neighbour;
    };
    // With the default near radius of 50, the point at -40 counts although it lies behind. At
    // distance 80 the view decides: straight ahead has cosine 1, sideways 0 and behind -1, and
    // only the last is refused.
    const Case cases[] = {{{-40, 0, 0}, true},
                          {{-101, 0, 0}, false},
                          {{80, 0, 0}, true},
                          {{-80, 0, 0}, false},
                          {{0, 80, 0}, true}};
    for (const Case& c : cases)
    {
        other.position = c.at;
        EXPECT_EQ(self.IsNeighbour(other), c.neighbour) << c.at.x << "," << c.at.y;
    }

    // A stopped boid does not steer.
    ZParticleBoid idle;
    idle.running = false;
    // 500 is far above the default limit, so an unchanged value shows that a stopped boid skips
    // the speed cut too.
    idle.velocity = {500, 0, 0};
    idle.Steer(alone);
    EXPECT_FLOAT_EQ(idle.velocity.x, 500.0f);
}

TEST_F(BoidGroupTest, LongRunStaysInTheBoxAndASeedRepeatsIt)
{
    for (const bool wrap : {true, false})
    {
        std::vector<std::vector<V3>> runs;
        for (int run = 0; run < 2; ++run)
        {
            ZBoidGroup* group = MakeFlock(42, 24, wrap);
            std::vector<V3> trace;
            for (int frame = 0; frame < 1000; ++frame)
            {
                // Half-second steps mixed with short ones test the box against uneven frame times.
                // The 1000 frames add up to about 86 seconds, enough for a boid at speed 5 to
                // cover some 429 units, more than the box is wide.
                Frame(frame % 7 == 0 ? 0.5 : 1.0 / 60.0);
                for (ZParticleBoid* b : group->GetBoids())
                {
                    EXPECT_LE(b->velocity.Length(), 5.0f + 1e-4f);
                    const ZBoundingBox& box = group->GetBox();
                    ASSERT_TRUE(b->position.x >= box.min.x && b->position.x <= box.max.x) << frame;
                    ASSERT_TRUE(b->position.y >= box.min.y && b->position.y <= box.max.y) << frame;
                    ASSERT_TRUE(b->position.z >= box.min.z && b->position.z <= box.max.z) << frame;
                }
            }
            // The trace follows the child order, which is the same in both runs, so equal indices
            // compare the same boid.
            for (ZNode* c = group->GetFirstChild(); c; c = c->GetNextSibling())
            {
                if (ZParticleBoid* b = group->FindBoid(c))
                {
                    const V3 p = static_cast<ZGeom*>(c)->Position();
                    EXPECT_EQ(p.x, b->position.x);
                    trace.push_back(p);
                }
            }
            runs.push_back(trace);
            group->Release();
            Frame(0.0);
        }
        ASSERT_EQ(runs[0].size(), 24u);
        for (size_t i = 0; i < runs[0].size(); ++i)
        {
            // The comparison is exact, without a tolerance: the same seed and the same frame times
            // must repeat the same arithmetic.
            EXPECT_EQ(runs[0][i].x, runs[1][i].x);
            EXPECT_EQ(runs[0][i].y, runs[1][i].y);
        }
    }
}

TEST_F(BoidGroupTest, RemovedNodeLeavesTheFlock)
{
    ZBoidGroup* group = MakeFlock(1, 3, true);
    ZNode* first = group->GetFirstChild();
    ASSERT_NE(group->FindBoid(first), nullptr);
    // RemoveChild detaches the node without deleting it, so the test still owns it and deletes it
    // below. The pointer stays valid for the lookup in between.
    group->RemoveChild(first);
    EXPECT_EQ(group->FindBoid(first), nullptr);
    EXPECT_EQ(group->GetBoids().size(), 2u);
    delete first;
    // Steps the two remaining boids after the node is gone, which would expose a flock still
    // holding on to it.
    Frame(0.1);
    delete group;
}

TEST_F(BoidGroupTest, ABoidIsAParticleStateThatSizesAndFades)
{
    ZBoidGroup* group = ZBoidGroup::Create();
    tree->AddChild(group);
    ZSprite* sprite = ZSprite::Create(12.0f, 8.0f);
    sprite->SetActive(true);
    group->AddNode(sprite);
    ZParticleBoid* boid = group->FindBoid(sprite);
    ASSERT_NE(boid, nullptr);
    ZParticleEx* state = boid;
    EXPECT_FLOAT_EQ(boid->GetRadius(), 12.0f);
    EXPECT_FLOAT_EQ(state->extra[0], 12.0f);
    boid->separationWeight = boid->alignmentWeight = boid->cohesionWeight = 0.0f;
    boid->velocity = {10.0f, 0.0f, 0.0f};
    state->SetAlphaSpeed(-2.0f);
    state->SetSizeSpeed({-1.0f, -1.0f});
    // The group's step is the particle's: motion, size and alpha together.
    Frame(0.25);
    EXPECT_FLOAT_EQ(boid->position.x, 2.5f);
    EXPECT_FLOAT_EQ(state->alpha, 0.5f);
    EXPECT_FLOAT_EQ(state->size.x, 0.75f);

    // A clone is a boid with every field; Reset brings the defaults back, running included.
    boid->goalWeight = 0.3f;
    // Cloning through the base pointer checks that the call is virtual; a plain particle copy
    // would fail the cast below.
    ZParticle* copy = static_cast<ZParticle*>(boid)->Clone();
    auto* boidCopy = dynamic_cast<ZParticleBoid*>(copy);
    ASSERT_NE(boidCopy, nullptr);
    EXPECT_FLOAT_EQ(boidCopy->goalWeight, 0.3f);
    EXPECT_FLOAT_EQ(boidCopy->alpha, 0.5f);
    copy->Reset();
    EXPECT_FLOAT_EQ(boidCopy->goalWeight, 0.0f);
    EXPECT_FLOAT_EQ(boidCopy->alpha, 1.0f);
    EXPECT_FLOAT_EQ(boidCopy->nearRadius, 50.0f);
    EXPECT_TRUE(boidCopy->running);
    delete copy;
    group->Release();
    Frame(0.0);
}

} // namespace
