// The board's hint and feedback layer: hint countdown and search, pop sprites, tile pulses and
// the medal shown during the dive.
#include "game/dive/board/ZBoardHints.h"

#include <algorithm>

#include "engine/audio/ZSound.h"
#include "engine/controllers/ZFlicker.h"
#include "engine/controllers/ZPopupTextController.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZRandom.h"
#include "engine/render/ZFont.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/scene/ZGeom.h"
#include "engine/ui/ZGameSprite.h"
#include "game/common/IGameShell.h"
#include "game/dive/board/IDiveHost.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/board/ZMedalPopup.h"
#include "game/dive/board/ZSwapTokensController.h"
#include "game/dive/board/ZTokenPopController.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZToken.h"
#include "game/dive/model/ZTokenType.h"

namespace
{
const char* const kMedalTextures[3] = {"localized:medal_bronze.png", "localized:medal_silver.png",
                                       "localized:medal_gold.png"};
const char* const kMedalSprites[3] = {"medal_bronze", "medal_silver", "medal_gold"};
const float kMedalSizes[3] = {170.0f, 217.6f, 255.0f};
// Four sounds against three textures, sprites and sizes: medal 0 has a sound but no picture. The
// sounds are therefore indexed by the medal number itself and the other arrays by the number minus
// one, so silver, medal 2, is kMedalSounds[2] but kMedalSprites[1].
const char* const kMedalSounds[4] = {"medal_complete", "medal_bronze", "medal_silver", "medal_gold"};

ZGroup* MakeGroup(const char* name, ZNode* parent)
{
    ZGroup* group = ZGroup::Create();
    group->SetName(name);
    parent->AddChild(group);
    return group;
}

} // namespace

ZBoardHints::ZBoardHints() = default;

ZBoardHints::~ZBoardHints()
{
    // The sprites live in the scene; only the pool's bookkeeping goes.
    m_freePop.clear();
    m_busyPop.clear();
}

void ZBoardHints::LoadVisuals(ZGroup* root)
{
    // A second call does nothing, so the groups and the pool are not built twice. A null root
    // leaves the layer unbuilt, and a later call with a real root still works.
    if (m_root || !root)
        return;
    m_root = root;
    m_tileHighlights = MakeGroup("tilehighlights", root);
    m_completionHints = MakeGroup("completionhints", root);
    m_popParticles = MakeGroup("tokenpopparticles", root);

    ZMaterial* halo = ZMaterial::Find("tilehinthalo");
    // The loop variable is a reference to the pointer, so the assignment at its end fills m_halos.
    // There are two halos because a hint marks the two tokens of one swap.
    for (ZSprite*& sprite : m_halos)
    {
        ZSprite2D* s =
            halo ? ZSprite2D::CreateWithMaterial(halo)
                 : ZSprite2D::CreateFromTexture(ZTexture::FindOrLoad("resources:highlight.png", 0, 1));
        s->SetName("tilehinthalo");
        s->SetSize(32.0f, 32.0f);
        s->SetActive(false);
        m_tileHighlights->AddChild(s);
        sprite = s;
    }

    // The completion bar's sparkles, waiting in their group until a delivery lights them.
    if (ZMaterial* sparkle = ZMaterial::Find("completion_particle"))
    {
        for (ZSprite*& sprite : m_completionParticles)
        {
            ZSprite2D* s = ZSprite2D::CreateWithMaterial(sparkle);
            s->SetName("completionparticle");
            s->SetActive(false);
            m_completionHints->AddChild(s);
            sprite = s;
        }
    }

    m_popTexture = ZTexture::FindOrLoad("resources:tokenpop.png", 0, 1);
    for (int i = 0; i < kPopSprites; ++i)
    {
        ZGameSprite* sprite = ZGameSprite::CreateFromTexture(m_popTexture);
        sprite->SetNameF("tokenpopparticle%i", i);
        // Each sprite gets a depth of its own, from -50 for the first to -81 for the last of the
        // 32. SpawnPopSprite moves a sprite in x and y but keeps this z, so two sprites at one
        // point do not share a depth.
        sprite->SetPositionXYZ(0.0f, 0.0f, -50.0f - float(i));
        sprite->SetActive(false);
        m_popParticles->AddChild(sprite);
        m_freePop.push_back(sprite);
    }

    m_interestHalo = ZSound::Find("interesthalo");
    for (int i = 0; i < 3; ++i)
    {
        ZSprite2D* medal = ZSprite2D::CreateFromTexture(ZTexture::FindOrLoad(kMedalTextures[i], 0, 1));
        medal->SetName(kMedalSprites[i]);
        medal->SetSize(kMedalSizes[i], kMedalSizes[i]);
        medal->SetPositionXYZ(0.0f, 0.0f, -40.0f);
        medal->SetActive(false);
        root->AddChild(medal);
        m_medals[i] = medal;
    }
    for (int i = 0; i < 4; ++i)
        m_medalSounds[i] = ZSound::Find(kMedalSounds[i]);
    // The pulses start inactive and are given a token later by ShowTileHighlight, which reuses
    // these six in turn.
    for (ZPulseController*& pulse : m_highlightPool)
    {
        pulse = ZPulseController::Create(m_tileHighlights);
        pulse->SetActive(false);
    }
}

void ZBoardHints::SetPaused(bool paused)
{
    m_paused = paused ? 1 : 0;
    for (ZGroup* group : {m_root, m_tileHighlights, m_completionHints})
    {
        // The groups are null until LoadVisuals has run, and pausing before that must still work.
        if (group)
            group->SetHidden(paused);
    }
}

void ZBoardHints::UpdateHintTimer(double dt)
{
    if (m_paused)
        return;
    // The test comes before the subtraction, so the hint comes one update after the time runs out:
    // with 0.01 left and a dt of 0.016 the countdown goes to -0.006, and the next update searches.
    // The countdown restarts before the search, so a search that finds nothing also waits the full
    // ten seconds before the next.
    if (m_countdown <= 0.0)
    {
        m_countdown = kHintDelay;
        FindHint();
        return;
    }
    m_countdown -= dt;
}

void ZBoardHints::CollectHintCandidates(std::vector<std::pair<ZTile*, ZTile*>>& out)
{
    out.clear();
    ZBoard* board = ZBoard::PeekInstance();
    if (!board)
        return;
    std::vector<ZTile*> runs;
    std::vector<ZTile*> scratch;
    // The null check comes first because a tile at the edge may have no link in a direction.
    auto usable = [](ZTile* t) { return t && t->isFillable() && t->isMatchable(); };
    for (ZTile* tile : board->gridTiles())
    {
        if (!usable(tile))
            continue;
        for (int direction : {2, 1})
        {
            ZTile* other = tile->getLink(direction);
            if (!usable(other))
                continue;
            // The swap is tried on paper: each tile is asked for runs as if it held the other's
            // token. One side that matches is enough, and a pair where both would match is still
            // listed once.
            if (tile->collectMatchRuns(tile, other->getToken(), runs, scratch) > 0 ||
                other->collectMatchRuns(other, tile->getToken(), runs, scratch) > 0)
                out.emplace_back(tile, other);
        }
    }
}

bool ZBoardHints::FindHint()
{
    std::vector<std::pair<ZTile*, ZTile*>> candidates;
    CollectHintCandidates(candidates);
    ZBoard* board = ZBoard::PeekInstance();
    if (candidates.empty())
    {
        std::vector<ZTile*> broken;
        // With no swap left the host may break tiles instead. Removing them goes through
        // SpawnPopSprites, which restarts the countdown. The result is still false, since no swap
        // was shown.
        if (board && GetDiveHost()->FireFallbackAbility(broken) && !broken.empty())
            board->removeBrokenTiles(broken, false);
        return false;
    }
    // The list is not empty here, so the modulus cannot be zero.
    const auto& pick = candidates[RandomNext() % uint32_t(candidates.size())];
    // The neighbour comes first: a pair (A, B) puts halo 0 on B's token and halo 1 on A's, and
    // m_lastHint holds them in that same order.
    ZToken* tokens[2] = {pick.second->getToken(), pick.first->getToken()};
    for (int i = 0; i < 2; ++i)
    {
        ZTokenHighlightController::Create(tokens[i], 1.0f, m_halos[i]);
        tokens[i]->setHintPulse(true);
        if (m_interestHalo)
            m_interestHalo->Play();
    }
    m_lastHint = {tokens[0], tokens[1]};
    ++m_hintsShown;
    return true;
}

void ZBoardHints::SpawnPopSprites(const std::vector<ZTile*>& tiles, int groupSize)
{
    for (ZTile* tile : tiles)
    {
        ZToken* token = tile ? tile->getToken() : nullptr;
        // The tokens must still sit on their tiles when this runs, which is why removeBrokenTiles
        // calls it before breaking anything. Empty tiles and artifacts get no effect.
        if (!token || token->getType() == kArtifactTokenType)
            continue;
        if (tile->getState() == kTilePopping || !tile->isFillable())
        {
            ShowTileHighlight(token);
            // The range test relies on the order of the tile kinds, with the chain kinds before
            // kTileFreeze. A new kind placed between them would be treated as one with an overlay.
            if (tile->getKind() >= kTileChain && tile->getKind() <= kTileFreeze)
            {
                ZTextureResource* overlay = ZTile::statusTexture(tile->getKind());
                if (overlay)
                {
                    // Two sprites fly off for one overlay, so a broken chain takes two of the 32
                    // in the pool.
                    SpawnPopSprite(ZGeom::WorldPositionOf(token), overlay, groupSize);
                    SpawnPopSprite(ZGeom::WorldPositionOf(token), overlay, groupSize);
                }
            }
        }
        else
            SpawnPopSprite(ZGeom::WorldPositionOf(token), token->GetTexture(), groupSize);
    }
    // This also runs for an empty list, so any call puts the next hint ten seconds away.
    m_countdown = kHintDelay;
}

void ZBoardHints::SpawnPopSprite(const V3& worldPosition, ZTextureResource* texture, int groupSize)
{
    // When all 32 sprites are busy the effect is dropped rather than the pool grown.
    if (m_freePop.empty())
        return;
    ZGameSprite* sprite = m_freePop.back();
    m_freePop.pop_back();
    m_busyPop.push_back(sprite);
    V3 at = worldPosition;
    V3 own;
    sprite->GetPosition(own);
    // The point arrives in world space but the sprite is placed in its parent's space. Without a
    // parent the world point is used as it is.
    if (auto* parent = static_cast<ZGeom*>(sprite->FindGeomParent()))
        parent->WorldToLocal(at);
    at.z = own.z;
    sprite->SetPosition(at);
    sprite->SetActive(true);
    if (texture)
        sprite->SetTexture(texture, true);
    ZTokenPopController::create(sprite, groupSize);
}

void ZBoardHints::ReturnPopSprite(ZGameSprite* sprite)
{
    auto it = std::find(m_busyPop.begin(), m_busyPop.end(), sprite);
    // A sprite that is not busy is ignored, so returning it twice cannot put it in the free list
    // twice and hand it to two effects.
    if (it == m_busyPop.end())
        return;
    m_busyPop.erase(it);
    m_freePop.push_back(sprite);
    sprite->SetActive(false);
}

void ZBoardHints::ShowTileHighlight(ZToken* token)
{
    if (!token)
        return;
    ZPulseController* pulse = m_highlightPool[m_highlightCursor];
    // The slots go round: after slot 5 comes (5 + 1) % 6 = 0, so a seventh highlight takes over
    // the oldest pulse even if it still runs.
    m_highlightCursor = (m_highlightCursor + 1) % kTileHighlights;
    if (!pulse)
        return;
    // The slot may still be pulsing another token, so it is switched off before its target changes
    // and then started afresh.
    pulse->SetActive(false);
    pulse->SetTarget(token);
    pulse->SetActive(true);
}

void ZBoardHints::ShowScorePopup(const char* text, const V3& at)
{
    ZNode* layer = GetGameShell()->GetPopupLayer();
    ZFont* font = ZFont::Find("font_popup");
    if (!layer || !font || !text)
        return;
    V3 end = at;
    end.y += 40.0f;
    ZPopupTextController* popup =
        ZPopupTextController::Create(text, font, layer, &at, &end, 1.0f, 0.25f, 0.9f, 0.0f, EaseInCubic, 1.2);
    popup->SetActive(true);
}

void ZBoardHints::ShowMedal(int index)
{
    if (index < 0 || index > 3)
        return;
    // The index is -1 until a first medal shows. Going from bronze to gold stops sound 1, plays
    // sound 3, hides m_medals[0] and presents m_medals[2].
    if (m_medalIndex >= 0 && m_medalSounds[m_medalIndex])
        m_medalSounds[m_medalIndex]->Stop();
    if (m_medalSounds[index])
        m_medalSounds[index]->Play();
    // Medal 0 has nothing to present, so it leaves the sprites, the popup and the time alone.
    if (index >= 1)
    {
        if (m_medalIndex >= 1 && m_medals[m_medalIndex - 1])
            m_medals[m_medalIndex - 1]->SetActive(false);
        if (ZSprite* medal = m_medals[index - 1])
        {
            if (auto* game = ZEntityCast<ZGameSprite>(medal))
                game->Rewind();
            if (!m_medalPopup)
                m_medalPopup = ZMedalPopup::Create();
            // One popup serves all medals. It is switched off while its target changes, then on
            // again to start from the beginning.
            m_medalPopup->SetActive(false);
            m_medalPopup->SetTarget(medal);
            m_medalPopup->SetStartPosition(0.0f, 0.0f);
            m_medalPopup->SetActive(true);
        }
        m_medalTime = FrameClockNow();
    }
    m_medalIndex = index;
}

bool ZBoardHints::IsMedalPopupActive() const
{
    return m_medalPopup && m_medalPopup->IsActive();
}

void ZBoardHints::HideHalos()
{
    for (ZSprite* halo : m_halos)
    {
        if (halo)
            halo->SetActive(false);
    }
}

void ZBoardHints::AddInFlight(ZNode* group)
{
    // A group is held once at most, so a single RemoveInFlight is enough for HasInFlight to turn
    // false again.
    if (group && std::find(m_inFlight.begin(), m_inFlight.end(), group) == m_inFlight.end())
        m_inFlight.push_back(group);
}

void ZBoardHints::RemoveInFlight(ZNode* group)
{
    m_inFlight.erase(std::remove(m_inFlight.begin(), m_inFlight.end(), group), m_inFlight.end());
}

void ZBoardHints::ClearHighlight()
{
    // This hides the halos alone. The pulse on the tokens themselves is ended by the board, in
    // trySwap and removeBrokenTiles.
    HideHalos();
}

void ZBoardHints::HideAll()
{
    HideHalos();
    // The loop runs over a copy because ReturnPopSprite erases from m_busyPop, which would
    // invalidate the iterators.
    for (ZGameSprite* sprite : std::vector<ZGameSprite*>(m_busyPop))
        ReturnPopSprite(sprite);
    if (m_medalIndex >= 1 && m_medals[m_medalIndex - 1])
        m_medals[m_medalIndex - 1]->SetActive(false);
}
