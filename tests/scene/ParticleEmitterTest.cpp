// Particle emitter: the record pool and its free list under every count factor, reproducible
// runs from a fixed seed, the emission rate and trail rules, and the area node's lifetime; a
// layout's numbers for an emitter read and applied, and reading them takes no random numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZRandom.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/scene/ZParticleSettings.h"
#include "tests/support/ClockedScene.h"
#include "tests/support/SceneTestSupport.h"
#include "tests/support/ScopedSetting.h"

namespace
{

// Runs real emitters in a scene and compares their counters and records with numbers worked out by
// hand. The fixture resets the frame time, the global particle factor and the random seed before a
// test, so frame counts turn into known times and results repeat. Emitters added to the tree are
// advanced by its Update; others are driven directly through Emit, EmitForTime or Prewarm and then
// deleted. This listener collects the addresses of nodes that went away, which lets a test tell a
// freed emitter from a live one without touching it.
class GoneWatcher : public INodeStateListener
{
public:
    // Stores the address only and never reads through it, so entries stay usable as keys after the
    // node is gone.
    void NodeGone(ZNode* node) override { gone.insert(node); }
    std::set<ZNode*> gone;
};

class EmitterTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // With this step 600 frames are ten seconds and 200 frames about 3.3 seconds.
        timer.frameDelta = 1.0 / 60.0;
        // The factor is global, so it is set here and again in TearDown; otherwise a value from
        // one test would change the counts in the next.
        g_particlesFactor.SetValue(1.0f);
        RandomSeed(1234);
    }
    void TearDown() override
    {
        g_particlesFactor.SetValue(1.0f);
        SceneTest::TearDown();
    }

    // Every free-list entry is a distinct free record inside the effective range, every record
    // beyond it is free, and alive + free = effective.
    static void ExpectConsistent(const ZParticleEmitterSystem& e)
    {
        // The ASSERT macros return from this helper only. A caller that loops has to ask
        // HasFatalFailure itself if it wants to stop.
        const SParticleRecord* records = e.GetRecords();
        std::set<uint16_t> seen;
        for (uint32_t i = 0; i < e.GetFreeCount(); ++i)
        {
            const uint16_t index = e.GetFreeList()[i];
            ASSERT_LT(index, e.GetEffectiveCount());
            // A record listed twice would be handed to two particles, and the second would
            // overwrite the first.
            ASSERT_TRUE(seen.insert(index).second) << "index " << index << " listed twice";
            // The whole flags field has to be zero, not just the alive bit.
            ASSERT_EQ(records[index].flags, 0);
        }
        uint32_t alive = 0;
        // Walks the full capacity, not the effective range, so a particle left alive beyond the
        // range is found.
        for (uint32_t i = 0; i < e.GetCapacity(); ++i)
        {
            if (records[i].flags & kParticleRecordAlive)
            {
                ASSERT_LT(i, e.GetEffectiveCount());
                ++alive;
            }
        }
        ASSERT_EQ(alive, e.GetAliveCount());
        // Since the listed indices are distinct and free, this sum proves that no record is lost:
        // with 60 effective and 45 alive, exactly the other 15 must be listed.
        ASSERT_EQ(alive + e.GetFreeCount(), e.GetEffectiveCount());
    }

    qvtest::TestClock clock;
    // Refers into clock, so it has to be declared after it.
    ZFrameTimer& timer = clock.timer;
    // A member, so that it outlives the tree's teardown.
    GoneWatcher watcher;
};

TEST_F(EmitterTest, PoolStaysConsistentAtEveryFactorAndTheStoppedEmitterIsFreed)
{
    ScopedSettings particles(g_particlesFactor);
    for (float factor : {1.0f, 0.75f, 0.5f, 0.33f, 0.25f})
    {
        SCOPED_TRACE(factor);
        // A new emitter may take a freed one's address.
        watcher.gone.clear();
        // Back to full before the emitter is created, so that the cut at frame 100 hits a running
        // pool of 120 instead of one already built small.
        g_particlesFactor.SetValue(1.0f);
        ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
        ASSERT_NE(emitter, nullptr);
        emitter->AddStateListener(&watcher);
        emitter->releaseOnStop = true;
        emitter->SetEmitterSegment({-50, -50, 0}, {50, 50, 0});
        emitter->SetRandomDirections(-90.0f, 90.0f);
        emitter->growthSpread = 0.2f;
        emitter->SetParticleCount(120);
        tree->AddChild(emitter);
        // Long enough for many generations of particles; the factor changes while they fly.
        for (int frame = 0; frame < 600; ++frame)
        {
            // The changes are spaced so that each has time to work through the pool. Intensity is
            // back at 1 by frame 400, which leaves the factor alone to decide the effective count
            // checked after the loop.
            if (frame == 100)
                g_particlesFactor.SetValue(factor);
            if (frame == 300)
                emitter->SetIntensity(0.5f);
            if (frame == 400)
                emitter->SetIntensity(1.0f);
            if (frame % 7 == 0)
                emitter->MoveBy(3.0f, 1.0f, 0.0f);
            tree->Update();
            ExpectConsistent(*emitter);
            // Leaves at the first broken frame, as the helper's failed assertion does not end this
            // test.
            if (HasFatalFailure())
                return;
        }
        // The product is cut, not rounded: 120 at 0.33 is 39.6 and gives 39 records.
        EXPECT_EQ(emitter->GetEffectiveCount(), uint32_t(120.0f * factor));
        EXPECT_GT(emitter->GetAliveCount(), 0u);
        // More emissions than three times the range can hold means that records were freed and
        // used again; at factor 0.25 that is over 90 emissions for 30 records.
        EXPECT_GT(emitter->GetEmitted(), 3u * emitter->GetEffectiveCount());
        // Emission stops: the emitter deactivates once the last particle died, then releases.
        emitter->emitting = false;
        // The watcher is asked before the emitter is touched, because the pointer dangles once the
        // node is gone. For the same reason the pool is checked before Update, which may free it.
        for (int frame = 0; frame < 200 && !watcher.gone.count(emitter); ++frame)
        {
            ExpectConsistent(*emitter);
            tree->Update();
        }
        EXPECT_TRUE(watcher.gone.count(emitter)) << "stopped emitter was never freed";
        EXPECT_EQ(tree->DeferredCount(), 0u);
    }
}

// Half of 80 gives 40 particles in total, whether they come at once (duration 0) or over half a
// second.
TEST_F(EmitterTest, TimedEmitterAtReducedFactorEmitsItsScaledCountOnceAndDeactivates)
{
    ScopedSetting particlesFactor(g_particlesFactor, 0.5f);
    for (float duration : {0.0f, 0.5f})
    {
        SCOPED_TRACE(duration);
        ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
        emitter->duration = duration;
        emitter->SetParticleCount(80);
        tree->AddChild(emitter);
        uint32_t aliveMax = 0;
        // The frame limit keeps a emitter that never deactivates from hanging the test; the
        // IsActive check below then fails.
        for (int frame = 0; frame < 200 && emitter->IsActive(); ++frame)
        {
            tree->Update();
            ExpectConsistent(*emitter);
            aliveMax = std::max(aliveMax, emitter->GetAliveCount());
        }
        EXPECT_EQ(emitter->GetEmitted(), 40u);
        EXPECT_FALSE(emitter->IsActive());
        EXPECT_EQ(emitter->GetAliveCount(), 0u);
        // Only the burst has a known peak, since all 40 are alive together. With a duration, some
        // may die before the last ones are emitted.
        if (duration == 0.0f)
        {
            EXPECT_EQ(aliveMax, 40u);
        }
        // releaseOnStop is not set here, so stopping only deactivates the emitter and the test has
        // to release it before the next pass.
        emitter->Release();
        tree->Update();
    }
}

// Three particles at factor 0.25 are 0.75, which is cut to none. The emitter then must not wait
// out its two seconds: a single update has to end and free it.
TEST_F(EmitterTest, TimedEmitterScaledToNothingEndsAtOnce)
{
    ScopedSetting particlesFactor(g_particlesFactor, 0.25f);
    ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
    emitter->duration = 2.0f;
    emitter->releaseOnStop = true;
    emitter->SetParticleCount(3);
    tree->AddChild(emitter);
    emitter->AddStateListener(&watcher);
    tree->Update();
    EXPECT_TRUE(watcher.gone.count(emitter));
}

TEST_F(EmitterTest, OnlyTheScaledRangeOfRecordsIsUsed)
{
    ScopedSetting particlesFactor(g_particlesFactor, 0.5f);
    ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
    // With a life of 100 seconds no particle dies in the two seconds run here, so the alive count
    // climbs until the range is full and stays there.
    emitter->lifeMinimum = emitter->lifeMaximum = 100.0f;
    emitter->SetParticleCount(80);
    tree->AddChild(emitter);
    for (int frame = 0; frame < 120; ++frame)
        tree->Update();
    EXPECT_EQ(emitter->GetEffectiveCount(), 40u);
    EXPECT_EQ(emitter->GetAliveCount(), 40u);
    // Records 40 to 79 exist, since the capacity stays 80, but must never have been used.
    for (uint32_t i = 40; i < 80; ++i)
        EXPECT_EQ(emitter->GetRecords()[i].flags, 0) << i;
}

TEST_F(EmitterTest, FixedSeedReproducesARun)
{
    auto run = [this](uint32_t seed)
    {
        // Seeded before the emitter is created, so that random numbers drawn during set-up are
        // covered as well.
        RandomSeed(seed);
        ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
        emitter->SetEmitterSegment({-10, 20, 0}, {10, 80, 0});
        emitter->SetRandomDirections(-30.0f, 30.0f);
        emitter->growthSpread = 0.5f;
        emitter->jitterX = 4.0f;
        emitter->SetParticleCount(50);
        tree->AddChild(emitter);
        for (int frame = 0; frame < 90; ++frame)
            tree->Update();
        std::vector<float> state;
        // Takes in every record up to the capacity, dead ones included, so a difference in which
        // record was used shows up too.
        for (uint32_t i = 0; i < emitter->GetCapacity(); ++i)
        {
            const SParticleRecord& r = emitter->GetRecords()[i];
            state.insert(state.end(), {float(r.flags), r.position.x, r.position.y, r.velocity.x, r.life,
                                       r.size, r.spin.m[0][1]});
        }
        emitter->Release();
        // Lets the tree deal with the released emitter before the next run adds its own.
        tree->Update();
        return state;
    };
    const std::vector<float> first = run(99);
    const std::vector<float> second = run(99);
    // Compared bit for bit, without tolerance: the same seed has to give the same floats.
    EXPECT_EQ(first, second);
    // Guards against a state that ignores the seed, for which the comparison above would pass as
    // well.
    EXPECT_NE(first, run(100));
}

TEST_F(EmitterTest, EndlessRateCarriesTheFractionFromFrameToFrame)
{
    ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
    // The rate below still rests on a mean life of 0.7, so setting these fields directly does not
    // change it. The long life only keeps particles from dying.
    emitter->lifeMinimum = emitter->lifeMaximum = 100.0f;
    // 100 records at mean life 0.7: 142.86 per second, 71.43 in half a second.
    emitter->SetParticleCount(100);
    for (int frame = 0; frame < 50; ++frame)
        emitter->EmitForTime(0.01f);
    // Each call is due 1.43 particles. Dropping the fraction every time would give 50; carrying it
    // gives 71 with 0.43 left over.
    EXPECT_EQ(emitter->GetEmitted(), 71u);
    EXPECT_NEAR(emitter->emitRemainder, 0.43f, 0.01f);
    delete emitter;
}

TEST_F(EmitterTest, MovingEmitterLeavesAnEvenTrail)
{
    ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
    emitter->SetParticleCount(8);
    emitter->lifeMinimum = emitter->lifeMaximum = 10.0f;
    tree->AddChild(emitter);
    // This first batch takes records 0 to 3 and marks where the trail begins; the life of ten
    // seconds keeps those records occupied.
    emitter->Emit(4);
    emitter->SetPositionXYZ(8.0f, 0.0f, 0.0f);
    emitter->Emit(4);
    std::multiset<float> xs;
    for (uint32_t i = 4; i < 8; ++i)
        xs.insert(emitter->GetRecords()[i].position.x);
    // The four particles are spread from the old position towards the new one in steps of 8 / 4 =
    // 2. The end point 8 itself is left out, so that the next stretch can start there without
    // doubling it. A multiset is used because the order within the batch does not matter.
    EXPECT_EQ(xs, (std::multiset<float>{0.0f, 2.0f, 4.0f, 6.0f}));
}

TEST_F(EmitterTest, LoweringTheIntensityFreesParticlesAboveTheNewCount)
{
    ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
    emitter->lifeMinimum = emitter->lifeMaximum = 10.0f;
    emitter->SetParticleCount(20);
    // Fills the pool completely, so lowering the intensity has particles to remove: 20 at 0.25
    // leaves 5, and records 5 to 19 must be cleared.
    emitter->Emit(20);
    EXPECT_EQ(emitter->GetAliveCount(), 20u);
    emitter->SetIntensity(0.25f);
    // GetLiveCount is the number allowed by the intensity, GetAliveCount the number of particles
    // that exist at the moment.
    EXPECT_EQ(emitter->GetLiveCount(), 5u);
    EXPECT_EQ(emitter->GetAliveCount(), 5u);
    for (uint32_t i = 5; i < 20; ++i)
        EXPECT_EQ(emitter->GetRecords()[i].flags, 0);
    // Values above 1 are clamped, and the full count of 20 comes back because the pool keeps its
    // records.
    emitter->SetIntensity(7.0f);
    EXPECT_EQ(emitter->intensity, 1.0f);
    EXPECT_EQ(emitter->GetLiveCount(), 20u);
    delete emitter;
}

TEST_F(EmitterTest, PrewarmRunsItsStepsOverOneSecond)
{
    ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
    emitter->lifeMinimum = emitter->lifeMaximum = 100.0f;
    emitter->SetParticleCount(30);
    emitter->prewarmTime = 3.0f;
    emitter->prewarmStep = 1.0f;
    emitter->Prewarm();
    // Three steps of a third of a second: the oldest particles are one second old.
    float oldest = 0.0f;
    for (uint32_t i = 0; i < 30; ++i)
        oldest = std::max(oldest, emitter->GetRecords()[i].age);
    // The oldest particles were aged in all three steps, including the one that emitted them;
    // otherwise they would be only two thirds of a second old.
    EXPECT_NEAR(oldest, 1.0f, 1e-5f);
    // 30 records at mean life 0.7 are 42.86 per second, so 42 in one second. The counter is not
    // limited by the 30 records.
    EXPECT_EQ(emitter->GetEmitted(), 42u);
    delete emitter;
}

TEST_F(EmitterTest, AreaNodeIsForgottenWhenDeletedAndAnEmptyAreaUsesItsOrigin)
{
    ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
    emitter->SetParticleCount(10);
    emitter->lifeMinimum = emitter->lifeMaximum = 10.0f;
    // A group without children has no extent to pick points from, so the particles must start
    // exactly at its position.
    ZGroup* area = ZGroup::Create();
    area->SetPositionXYZ(30.0f, -20.0f, 0.0f);
    tree->AddChild(area);
    tree->AddChild(emitter);
    emitter->SetTemplateNode(area);
    emitter->Emit(3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(emitter->GetRecords()[i].position.x, 30.0f);
        EXPECT_EQ(emitter->GetRecords()[i].position.y, -20.0f);
    }
    // Deleted directly while the emitter still points to it. The emitter has to drop the pointer
    // by itself, or the next Emit would read freed memory.
    delete area;
    EXPECT_EQ(emitter->GetTemplateNode(), nullptr);
    emitter->Emit(2);
    EXPECT_EQ(emitter->GetAliveCount(), 5u);
}

TEST_F(EmitterTest, FollowingAnAreaNodeStartsAndStopsEmission)
{
    ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
    emitter->SetParticleCount(10);
    ZGroup* area = ZGroup::Create();
    tree->AddChild(area);
    tree->AddChild(emitter);
    // The area's active state is mirrored into emitting. The emitter is then switched off by hand,
    // to show that reactivating the area wakes the emitter as well as its emission.
    emitter->followAreaNode = true;
    emitter->SetTemplateNode(area);
    area->SetActive(false);
    EXPECT_FALSE(emitter->emitting);
    emitter->SetActive(false);
    area->SetActive(true);
    EXPECT_TRUE(emitter->emitting);
    EXPECT_TRUE(emitter->IsActive());
}

TEST_F(EmitterTest, TemplatesAreCountedReferencesSpreadOverTheParticles)
{
    // The manager is created before the materials and destroyed only after the inner block has
    // ended, so it outlives both them and the emitter.
    ZResourceManager::GetInstance();
    {
        ZMaterial first;
        ZMaterial second;
        ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
        EXPECT_TRUE(emitter->AddTemplate(&first));
        EXPECT_TRUE(emitter->AddTemplate(&second));
        // The count was zero before, so a material's count equals the number of template slots
        // that hold it.
        EXPECT_EQ(first.GetRefCount(), 1);
        // Starts at 2 because two slots are taken. The same material may fill several slots, each
        // with its own reference.
        for (int i = 2; i < ZParticleEmitterSystem::kMaxTemplates; ++i)
            EXPECT_TRUE(emitter->AddTemplate(&second));
        EXPECT_FALSE(emitter->AddTemplate(&first)) << "a seventeenth template is refused";
        // A refused template must not leave a reference behind.
        EXPECT_EQ(first.GetRefCount(), 1);
        emitter->SetParticleCount(64);
        emitter->lifeMinimum = emitter->lifeMaximum = 10.0f;
        emitter->Emit(64);
        int onFirst = 0;
        for (uint32_t i = 0; i < 64; ++i)
        {
            EXPECT_LT(emitter->GetRecords()[i].templateIndex, ZParticleEmitterSystem::kMaxTemplates);
            onFirst += emitter->GetRecords()[i].templateIndex == 0 ? 1 : 0;
        }
        // Only slot 0 holds the first material, so an even spread over 16 slots would give about 4
        // of 64. The bounds are wide and ask just for a mix.
        EXPECT_GT(onFirst, 0);
        EXPECT_LT(onFirst, 64);
        // The emitter must go before the materials, which are locals of this block, and has to
        // give back all its references.
        delete emitter;
        EXPECT_EQ(first.GetRefCount(), 0);
        EXPECT_EQ(second.GetRefCount(), 0);
    }
    ZResourceManager::DestroyInstance();
}

} // namespace

namespace
{
// Three cases: values laid over a preset, values without a preset, and malformed values. Vectors
// are given as v3 children, single numbers as attributes.
constexpr const char* kSettingsLayout = R"(<scenetree>
  <particlesettings name="glints" count="40" preset="c" particlewidth="26" particleheight="20" sizemin="0.25"
      lifemax="1.4" drawvalue0="0.35" pickbyalpha="false" prewarmtime="1.5">
    <v3 property="position" x="0" y="0" z="-2"/>
  </particlesettings>
  <particlesettings name="smoke" count="36" speedmin="6" speedmax="11" spinmin="-0.01" spinmax="0.01" duration="2">
    <v3 property="velocitymin" x="-0.3" y="1" z="0"/><v3 property="gravity" x="4" y="3" z="0"/>
  </particlesettings>
  <particlesettings name="bad" count="-3" preset="x" sizemax="lots" gravity="4">
    <v3 property="velocityspread" x="1" y="2" z="3"/>
  </particlesettings>
</scenetree>)";
} // namespace

TEST_F(EmitterTest, LayoutSettingsGiveAnEmitterItsNumbersAndTakeNoRandomNumbers)
{
    ZGroup* root = ZGroup::CreateNamed("settings_root", nullptr);
    tree->AddChild(root);
    RandomSeed(7);
    ZSceneXMLImport2 import;
    import.SetParentNode(root);
    // The malformed values of the third node do not make the import fail; they are dealt with
    // value by value.
    ASSERT_EQ(import.ImportBuffer(kSettingsLayout, std::strlen(kSettingsLayout)), 0);
    // The importer is a local, so the static pointer to the current one is cleared before the test
    // goes on.
    ZSceneXMLImport2::SetCurrent(nullptr);
    for (int frame = 0; frame < 10; ++frame)
        tree->Update();
    // Neither reading the numbers nor a frame with them in the scene drew a random number: a
    // screen whose layout holds them plays the same boards as before.
    const float next = RandomFloat();
    // Starting the same seed again and drawing once gives the same number only if nothing was
    // drawn in between; a single draw would have shifted the sequence.
    RandomSeed(7);
    EXPECT_EQ(next, RandomFloat());

    auto* glints = ZEntityCast<ZParticleSettings>(root->FindNode("glints"));
    auto* smoke = ZEntityCast<ZParticleSettings>(root->FindNode("smoke"));
    ASSERT_NE(glints, nullptr);
    ASSERT_NE(smoke, nullptr);
    // The nine are the attributes other than the name. The position child is not among them; it
    // moves the node itself.
    EXPECT_EQ(glints->GetValueCount(), 9u);
    EXPECT_EQ(glints->Position().z, -2.0f);

    // The preset with its count first, then the layout's values over it; what the layout leaves
    // out keeps the preset's (or the emitter's own) value.
    ZParticleEmitterSystem* byLayout = ZParticleEmitterSystem::Create();
    glints->ApplyTo(*byLayout);
    ZParticleEmitterSystem* byHand = ZParticleEmitterSystem::Create();
    // Serves as the reference for what the layout leaves out, so this test need not repeat the
    // preset's numbers.
    byHand->ApplyPresetC(40);
    EXPECT_EQ(byLayout->GetLiveCount(), 40u);
    EXPECT_EQ(byLayout->particleSize.x, 26.0f);
    EXPECT_EQ(byLayout->particleSize.y, 20.0f);
    EXPECT_EQ(byLayout->sizeMinimum, 0.25f);
    EXPECT_EQ(byLayout->sizeMaximum, byHand->sizeMaximum);
    EXPECT_EQ(byLayout->lifeMaximum, 1.4f);
    EXPECT_EQ(byLayout->lifeMinimum, byHand->lifeMinimum);
    EXPECT_EQ(byLayout->growthBase, byHand->growthBase);
    EXPECT_EQ(byLayout->drawValues[0], 0.35f);
    EXPECT_FALSE(byLayout->pickByAlpha);
    EXPECT_EQ(byLayout->prewarmTime, 1.5f);

    // No preset here, so the values go straight onto a new emitter's own defaults.
    ZParticleEmitterSystem* puffs = ZParticleEmitterSystem::Create();
    smoke->ApplyTo(*puffs);
    EXPECT_EQ(puffs->GetLiveCount(), 36u);
    EXPECT_EQ(puffs->speedMinimum, 6.0f);
    EXPECT_EQ(puffs->speedMaximum, 11.0f);
    EXPECT_EQ(puffs->spinMinimum, -0.01f);
    EXPECT_EQ(puffs->spinMaximum, 0.01f);
    EXPECT_EQ(puffs->duration, 2.0f);
    EXPECT_EQ(puffs->velocityMinimum.x, -0.3f);
    EXPECT_EQ(puffs->velocityMinimum.y, 1.0f);
    EXPECT_EQ(puffs->gravity.x, 4.0f);
    EXPECT_EQ(puffs->gravity.y, 3.0f);

    // Bad numbers: a negative count is none, an unknown preset and a vector given as an attribute
    // are left out, a word reads as 0; nothing else is touched.
    auto* bad = ZEntityCast<ZParticleSettings>(root->FindNode("bad"));
    ASSERT_NE(bad, nullptr);
    ZParticleEmitterSystem* plain = ZParticleEmitterSystem::Create();
    // Saved before ApplyTo, to prove that the attribute gravity="4" changed nothing.
    const V3 gravity = plain->gravity;
    bad->ApplyTo(*plain);
    EXPECT_EQ(plain->GetLiveCount(), 0u);
    EXPECT_EQ(plain->sizeMaximum, 0.0f);
    EXPECT_EQ(plain->gravity.y, gravity.y);
    // The well-formed vector is still applied although other values of the same node were bad.
    EXPECT_EQ(plain->velocitySpread.z, 3.0f);
    for (ZParticleEmitterSystem* e : {byLayout, byHand, puffs, plain})
        e->Release();
    root->Release();
    tree->Update();
}
