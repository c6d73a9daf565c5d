#pragma once
// A dive on the real state stack: the engine with a recording renderer, the pointer on the 2D
// layer's camera, the game's stack with the in-game state on top, fixture boards mounted as
// "resources:boards/", the seven artifact records, helpers that drive the pointer over tiles and
// the matrix the renderer draws a node with. The board's gravity is shared by every tile and
// token of the process: a test leaves it as it found it.
#include "engine/render/resources/ZMaterial.h"
#include "engine/resource/ZResourceManager.h"
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/app/ZGame.h"
#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZNameId.h"
#include "engine/render/ZView.h"
#include "engine/scene/ZCamera.h"
#include "game/dive/ZInGame.h"
#include "game/dive/board/IDiveHost.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/board/ZBoardHints.h"
#include "game/dive/hud/ZCompletionBar.h"
#include "game/dive/model/ZArtifact.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZToken.h"
#include "game/dive/model/ZTokenType.h"
#include "tests/support/BoardPeek.h"
#include "tests/support/WidgetTestSupport.h"

namespace divetest
{
// A test's own answers to some of the dive host's questions: every question it does not answer
// goes to the running in-game state, as without it. Installed with SetDiveHost, taken out with
// RemoveDiveHost.
class DiveHostOverride : public IDiveHost
{
public:
    int GetPhase() const override { return Dive()->GetPhase(); }
    bool IsPaused() const override { return Dive()->IsPaused(); }
    bool IsEnding() const override { return Dive()->IsEnding(); }
    double GetAirRunningTime() const override { return Dive()->GetAirRunningTime(); }
    void EndDive(bool lost) override { Dive()->EndDive(lost); }
    ZSound* GetGameOverSound() const override { return Dive()->GetGameOverSound(); }
    ZNode* GetArtifactDrop() const override { return Dive()->GetArtifactDrop(); }
    void ShowPraise(int n, const V3& centre) override { Dive()->ShowPraise(n, centre); }
    ZGameState* GetDiveState() override { return Dive()->GetDiveState(); }
    void ShowEndDiveButton(bool show, bool flash) override { Dive()->ShowEndDiveButton(show, flash); }
    void OnMedalLevel(int medal) override { Dive()->OnMedalLevel(medal); }
    void RevealTopBar() override { Dive()->RevealTopBar(); }
    void SetTreasureEmitterTarget(ZNode* node) override { Dive()->SetTreasureEmitterTarget(node); }
    bool GetCompletionCount(SCompletionCount& count) const override
    {
        return Dive()->GetCompletionCount(count);
    }
    void DeliverArtifact(char shorthand, ZTextureResource* texture) override
    {
        Dive()->DeliverArtifact(shorthand, texture);
    }
    void HideEmptyCompletionSlots() override { Dive()->HideEmptyCompletionSlots(); }
    bool PayTreasure(int amount, const V3& from, ZTextureResource* texture) override
    {
        return Dive()->PayTreasure(amount, from, texture);
    }
    bool HasScoreBoard() const override { return Dive()->HasScoreBoard(); }
    bool HasArmedAbility() override { return Dive()->HasArmedAbility(); }
    void DisarmAbility() override { Dive()->DisarmAbility(); }
    bool TrySwapWithAbility(ZTile* target, ZTile* selected, std::vector<ZTile*>& changed) override
    {
        return Dive()->TrySwapWithAbility(target, selected, changed);
    }
    int GetArmedCategory() override { return Dive()->GetArmedCategory(); }
    bool IsArmedPairAbility() override { return Dive()->IsArmedPairAbility(); }
    const char* GetArmedKey() override { return Dive()->GetArmedKey(); }
    bool IsSilent() override { return Dive()->IsSilent(); }
    bool CanTargetArmed(ZTile* tile) override { return Dive()->CanTargetArmed(tile); }
    void PreviewArmed(ZTile* hover, ZTile* selected, std::vector<ZTile*>& out) override
    {
        Dive()->PreviewArmed(hover, selected, out);
    }
    bool FireArmedAbility(ZTile* tile, ZTile* firstTarget, std::vector<ZTile*>& changed) override
    {
        return Dive()->FireArmedAbility(tile, firstTarget, changed);
    }
    bool FireFallbackAbility(std::vector<ZTile*>& changed) override
    {
        return Dive()->FireFallbackAbility(changed);
    }
    void AddCrewExperience(int experience, const V3& at) override
    {
        Dive()->AddCrewExperience(experience, at);
    }
    bool ChargeCrew(int colourGroup, float value, int count, const V3& from) override
    {
        return Dive()->ChargeCrew(colourGroup, value, count, from);
    }
    int GetFullBreakCharge(ZNode** button) override { return Dive()->GetFullBreakCharge(button); }
    float GetTreasureFactor() override { return Dive()->GetTreasureFactor(); }
    void AddEffectValue(unsigned flag, float value) override { Dive()->AddEffectValue(flag, value); }
    void AddAirTime(float seconds) override { Dive()->AddAirTime(seconds); }
    void SetAirWarnings(bool on) override { Dive()->SetAirWarnings(on); }
    void BeginRotationBoost(float chargeFactor, float speedFactor) override
    {
        Dive()->BeginRotationBoost(chargeFactor, speedFactor);
    }
    void EndRotationBoost(float chargeFactor, float speedFactor) override
    {
        Dive()->EndRotationBoost(chargeFactor, speedFactor);
    }
    void SkipLevel() override { Dive()->SkipLevel(); }
    void HighlightBoardEdges(bool on, bool force) override { Dive()->HighlightBoardEdges(on, force); }
    void ClearBoardPreview() override { Dive()->ClearBoardPreview(); }
    ZBoardGrid* GetBoardGrid() override { return Dive()->GetBoardGrid(); }
    void BreakAllChains() override { Dive()->BreakAllChains(); }
    bool IsFreezeHalted() override { return Dive()->IsFreezeHalted(); }
    void BeginFreezeHalt() override { Dive()->BeginFreezeHalt(); }
    void EndFreezeHalt() override { Dive()->EndFreezeHalt(); }

protected:
    IDiveHost* Dive() const
    {
        ZInGame* dive = ZInGame::PeekInstance();
        return dive ? static_cast<IDiveHost*>(dive) : &m_none;
    }

private:
    mutable IDiveHost m_none;
};

class DiveTest : public uitest::WidgetTest
{
protected:
    void SetUp() override
    {
        table.AddMount("resources", (std::string(QV_FIXTURES) + "/dive").c_str());
        WidgetTest::SetUp();
        for (const char* letter : {"D", "T", "S", "F", "O", "P", "Q"})
        {
            ZArtifact* record = ZArtifact::Create();
            record->SetProperty(ZNameId("shorthand").Value(), "shorthand", letter);
            record->SetProperty(ZNameId("name").Value(), "name", "artifact.name");
        }
        dive = ZInGame::GetInstance();
        ZGame::GotoState(dive);
        Frames(3);
        board = ZBoard::PeekInstance();
        hints = ZBoardHints::PeekInstance();
        bar = ZCompletionBar::PeekInstance();
    }
    void TearDown() override
    {
        // Nodes the board let go of are deleted by the next frame.
        Frame();
        game.reset();
        ZGroup* root = dive->GetRoot();
        ZInGame::DestroyInstance();
        ZBoardHints::DestroyInstance();
        ZCompletionBar::DestroyInstance();
        ZArtifactRegistry::DestroyInstance();
        ReleaseTokenTypeTextures();
        ZTile::releaseSharedVisuals();
        // The dive's nodes go now, while the resource manager can still take back their
        // materials (the material pool outlives the engine of one test).
        root->Release();
        Frame();
        ZResourceManager::GetInstance()->UnloadParked();
        WidgetTest::TearDown();
    }

    // Starts the fixture board and runs the intro until the dive plays.
    bool Start(const char* name, int levelNumber = 666)
    {
        if (!dive->StartLevel(name, levelNumber, -1))
            return false;
        for (int i = 0; i < 200 && !dive->IsPlaying(); ++i)
            Frames(1);
        Frames(2);
        return dive->IsPlaying();
    }
    // Frames until nothing moves or waits to pop (at most `limit` frames); true when settled.
    bool Settle(int limit = 2000)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (qvtest::BoardPeek(board).isSettled())
                return true;
            Frames(1);
        }
        return qvtest::BoardPeek(board).isSettled();
    }
    // Seconds of frames.
    void Run(double seconds)
    {
        const int n = int(std::ceil(seconds / 0.02));
        Frames(n);
    }

    ZTile* Tile(int column, int row) { return board->tileAtCell(column, row); }
    int Type(int column, int row)
    {
        ZTile* tile = Tile(column, row);
        return tile && tile->getToken() ? tile->getToken()->getType() : -1;
    }
    // The tile's centre in logical screen points.
    V2 Centre(ZTile* tile)
    {
        V3 p;
        tile->LocalToWorld(p);
        return {p.x, p.y};
    }
    // Presses on a tile, moves the pointer by (dx, dy) in steps and releases.
    void Drag(ZTile* from, float dx, float dy)
    {
        const V2 c = Centre(from);
        MoveToLogical(c.x, c.y);
        Press();
        for (int s = 1; s <= 4; ++s)
            MoveToLogical(c.x + dx * float(s) / 4.0f, c.y + dy * float(s) / 4.0f);
        Release();
        Frame();
    }
    void Click(ZTile* tile)
    {
        const V2 c = Centre(tile);
        ClickAt(c.x, c.y);
    }
    bool SoundPlayed(const char* name)
    {
        for (const char* s : qvtest::BoardPeek(board).soundLog())
        {
            if (s && std::string(s) == name)
                return true;
        }
        return false;
    }

    // Clicks a node of the HUD at its centre, as the player does.
    void ClickNode(ZNode* node)
    {
        const V3 p = ZGeom::WorldPositionOf(node);
        ClickAt(p.x, p.y);
    }
    // The world matrix the renderer draws the node with (a sprite faces the camera that draws
    // it), from the draw list of the camera that holds the node; false when no camera draws it.
    bool DrawnMatrix(ZNode* node, _M44& out)
    {
        for (uint32_t v = 0; v < render->GetViewCount(); ++v)
        {
            ZView* view = render->GetView(v);
            if (!view)
                continue;
            for (ZCamera* camera : view->GetCameras())
            {
                if (!camera->BuildDrawList())
                    continue;
                const SDrawEntry* entries = camera->GetEntries();
                for (uint32_t i = 0; i < camera->GetEntryCount(); ++i)
                {
                    if (entries[i].node != node)
                        continue;
                    DrawRecord record;
                    record.node = node;
                    record.world = entries[i].world;
                    out = render->ComputeWorldMatrix(camera, record);
                    return true;
                }
            }
        }
        return false;
    }

    struct GravityGuard
    {
        int32_t saved = GetGravityDirection();
        ~GravityGuard() { SetGravityDirection(saved); }
    };
    GravityGuard gravityGuard;
    ZInGame* dive = nullptr;
    ZBoard* board = nullptr;
    ZBoardHints* hints = nullptr;
    ZCompletionBar* bar = nullptr;
};
} // namespace divetest
