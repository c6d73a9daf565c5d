// The treasure chest of the dive's HUD: content, chest sizes, the bump and halo of arriving
// treasure, the full chest, the drain and the coin stream of the end-of-level screen.
#include "game/dive/hud/ZTreasureBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/app/ZGame.h"
#include "engine/app/ZGameState.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZHaloController.h"
#include "engine/controllers/ZHighlight2.h"
#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZRandom.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZResourcePath.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSpline.h"
#include "engine/ui/ZSprite2D.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/board/IDiveHost.h"
#include "game/dive/hud/ZHudSettings.h"
#include "game/dive/hud/ZTreasureInterpolateController.h"

namespace
{
// What each chest size holds: the first fills in the second sea, each upgrade holds a good dive of
// the seas its shop opens for, and every size fits the display's five digits.
const uint32_t kCapacity[ZTreasureBar::kSizes] = {20000, 40000, 60000, 80000, 99000};
// The names of the size nodes under the root, in the order of kCapacity and kHaloScale: one index
// picks the same chest in all three.
const char* const kSizeNames[ZTreasureBar::kSizes] = {"default", "medium", "large", "huge", "gigantic"};
// The halo grows with the chest; the two biggest chests go on in the same steps.
const float kHaloScale[ZTreasureBar::kSizes] = {1.0f, 1.2f, 1.4f, 1.6f, 1.8f};
constexpr float kCoinSize = 14.0f;
// The fill from which UpdateCoinStream starts no new coins and fades those in flight.
constexpr float kStreamStop = 0.75f;

void Show(ZNode* node, bool on)
{
    if (node)
        node->SetHidden(!on);
}

void PlaySound(ZSound* sound)
{
    if (sound)
        sound->Play();
}
} // namespace

// A size outside the table gets the nearest end: -1 gives 20000 and 7 gives 99000.
uint32_t ZTreasureBar::Capacity(int size)
{
    return kCapacity[std::clamp(size, 0, kSizes - 1)];
}

ZTreasureBar* ZTreasureBar::Create(ZNode* root)
{
    auto* bar = new ZTreasureBar();
    bar->SetName("treasurebar");
    s_instance = bar;
    ZSceneTree::GetInstance()->AddChild(bar);
    bar->Load(root);
    bar->SetActive(true);
    return bar;
}

// The setting is global and would go on calling a deleted bar, so the listener has to leave. The
// test on s_instance keeps an older bar from clearing the pointer to a newer one.
ZTreasureBar::~ZTreasureBar()
{
    if (m_chestSetting)
        m_chestSetting->RemoveListener(this);
    // The coin sprites belong to the display (or to the bar), which deletes them.
    if (s_instance == this)
        s_instance = nullptr;
}

void ZTreasureBar::Load(ZNode* root)
{
    m_root = root;
    if (root)
    {
        // Imported before the look-ups below, so that nodes the file adds under the root can be
        // found.
        ImportSceneFile(ZResourcePath("resources:treasurebar_resources.xml"), root);
        m_text = ZEntityCast<ZFontText>(root->FindNode("score"));
        // The content keeps its five places.
        if (m_text)
            m_text->SetTrim(false);
        if (auto* progress = ZEntityCast<ZSprite>(root->FindNode("score_progress")))
        {
            m_progress = ZProgressBar::Create(progress);
            m_progress->SetValue(0.0f);
        }
        for (int i = 0; i < kSizes; ++i)
        {
            // Every size starts hidden and SetChestLevel shows the right one; a name the display
            // lacks leaves a null, which the other methods allow for.
            m_sizeNodes[i] = root->FindNode(kSizeNames[i]);
            Show(m_sizeNodes[i], false);
        }
    }
    m_fullSound = ZSound::Find("chest_full");
    m_slamSound = ZSound::Find("chest_slam");
    m_chestSetting = &g_profileChest;
    if (m_chestSetting)
        m_chestSetting->AddListener(this);
    // Called once by hand, since the listener only hears of later changes to the setting.
    SetChestLevel();
    // Also covers a display without a node for this size: SetChestLevel then tells the host
    // nothing, and here it gets null.
    GetDiveHost()->SetTreasureEmitterTarget(m_sizeNode);
}

float ZTreasureBar::GetHaloScale() const
{
    return kHaloScale[std::clamp(m_size, 0, kSizes - 1)];
}

// The content is kept. The last step opens the chest even when it is full, so the next treasure
// gets past AddTreasure's test and SetValue shuts the chest again with its slam.
void ZTreasureBar::Reset()
{
    if (m_size < 0)
        SetChestLevel();
    m_bump = false;
    m_bumpPhase = 0.0f;
    m_draining = false;
    SetValue(m_content);
    Open(true);
}

// Changes only the state and the two pictures; the tip belongs to SetFull, the slam and highlight
// to SetValue.
void ZTreasureBar::Open(bool open)
{
    m_open = open;
    Show(m_sizeNode, true);
    if (m_sizeNode)
    {
        Show(m_sizeNode->FindNode("open"), open);
        Show(m_sizeNode->FindNode("closed"), !open);
    }
}

void ZTreasureBar::SetChestLevel()
{
    const int size = std::clamp(m_chestSetting ? m_chestSetting->GetValue() : 0, 0, kSizes - 1);
    m_capacity = kCapacity[size];
    // The old chest is hidden, and the move noted below, while m_sizeNode still points to it.
    if (m_sizeNode && m_sizeNode != m_sizeNodes[size])
        Show(m_sizeNode, false);
    const bool moved = m_sizeNode != m_sizeNodes[size];
    m_size = size;
    m_sizeNode = m_sizeNodes[size];
    Show(m_sizeNode, true);
    // The dive's treasure effect sits on the chest: it moves to the new one, or it would stay
    // under the hidden old chest and never show again.
    if (moved && m_sizeNode)
    {
        GetDiveHost()->SetTreasureEmitterTarget(m_sizeNode);
    }
    // A smaller chest cuts the content: 35000 coins in a chest that goes from 40000 to 20000
    // become 20000.
    m_content = std::min(m_content, m_capacity);
    ShowContent();
    // An upgrade makes room, so this opens a chest that was shut as full.
    SetFull(m_content < m_capacity);
}

void ZTreasureBar::ShowContent()
{
    if (m_text)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%5i", int(m_content));
        m_text->SetText(text);
    }
    // The test avoids a division by zero while no capacity is set.
    if (m_progress)
        m_progress->SetValue(m_capacity ? float(m_content) / float(m_capacity) : 0.0f);
}

// Takes the new total, not a change, and returns whether the chest is still open. A negative total
// counts as 0, and one equal to the capacity already counts as full: 20000 in the default chest
// shuts it.
bool ZTreasureBar::SetValue(int64_t n)
{
    const int64_t content = std::max<int64_t>(n, 0);
    if (content < int64_t(m_capacity))
    {
        m_content = uint32_t(content);
        if (!m_open)
            Open(true);
    }
    else
    {
        m_content = m_capacity;
        // Noted before SetFull shuts the chest: the slam and the highlight come only on the step
        // from open to shut, not when a full chest is set again.
        const bool wasOpen = m_open;
        SetFull(false);
        if (wasOpen)
        {
            if (!m_highlight)
                m_highlight = GetGameShell()->CreateSmallHighlight(m_sizeNode);
            if (m_highlight)
            {
                // Off and on again, so that a highlight still active from an earlier slam starts
                // anew.
                m_highlight->SetActive(false);
                m_highlight->SetActive(true);
            }
            ++m_slams;
            PlaySound(m_slamSound);
        }
    }
    ShowContent();
    return m_open;
}

void ZTreasureBar::AddTreasure(int amount)
{
    if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
        amount = abilities->ModifyTreasureValue(amount);
    // A shut chest takes nothing: the whole amount is dropped, and only the sound and the counter
    // tell of it.
    if (!m_open)
    {
        ++m_fulls;
        PlaySound(m_fullSound);
        return;
    }
    // Summed in 64 bits so that it cannot wrap. The treasure that fills the chest ends here, with
    // the slam in place of bump and halo: 19900 + 300 in the default chest gives 20000 and false.
    if (!SetValue(int64_t(m_content) + amount))
        return;
    if (m_bump)
    {
        // The sine in Update has the same height at p and 1 - p, so a bump on its way down turns
        // upward without a jump: 0.8 becomes 0.2.
        if (m_bumpPhase > 0.5f)
            m_bumpPhase = 1.0f - m_bumpPhase;
    }
    else
    {
        m_bump = true;
        m_bumpPhase = 0.0f;
    }
    StartHalo();
    StartHalo();
}

void ZTreasureBar::StartHalo()
{
    ZNode* open = m_sizeNode ? m_sizeNode->FindNode("open") : nullptr;
    // The halo goes on the picture that is showing: the open one unless it is missing or hidden,
    // else the closed one.
    ZNode* on = open && !open->IsHidden() ? open : (m_sizeNode ? m_sizeNode->FindNode("closed") : nullptr);
    if (!on)
        return;
    ZHaloController* halo = ZHaloController::Create(on);
    const float scale = GetHaloScale();
    halo->CreateHaloSprite(ZTexture::FindOrLoad("resources:mapscreen_glow_0.png", 0, 1), 1.0f, 1.5f * scale,
                           0.3f);
    halo->CreateHaloSprite(ZTexture::FindOrLoad("resources:mapscreen_glow_1.png", 0, 1), -0.4f, 1.6f * scale,
                           0.4f);
    halo->endTime = 1.4f;
    // No pointer to the halo is kept here, so it has to release itself when its time is up.
    halo->releaseSelfOnStop = true;
    halo->SetActive(true);
}

// The argument is the open state, so false means full. Calls that do not shut an open chest stop
// after Open; only the step from open to shut can bring a tip.
void ZTreasureBar::SetFull(bool open)
{
    const bool closing = m_open && !open;
    Open(open);
    if (!closing)
        return;
    ZGame* game = ZGame::PeekInstance();
    ZGameState* dive = GetDiveHost()->GetDiveState();
    // While another state lies over the dive, no tip opens.
    if (!game || !dive || game->GetTopState() != dive)
        return;
    const int tips = g_profileFullChestTip.GetValue();
    // Two counted tips are enough, and size 4 has no bigger chest left to point to.
    if (tips >= 2 || m_size >= 4)
        return;
    ZToolTipManager* manager = ZToolTipManager::PeekInstance();
    ZNode* nodes[1] = {m_sizeNode};
    if (g_profileShopLevel.GetValue() > 0)
    {
        if (manager)
            manager->OpenTimedToolTip("fullcheststore", nodes, m_sizeNode ? 1 : 0, 3.0f);
        // Only the store tip is counted; the plain one below, for a player without a shop level,
        // does not use up the two showings.
        MarkTipShown(g_profileFullChestTip);
    }
    else if (manager)
    {
        manager->OpenTimedToolTip("fullchest", nodes, m_sizeNode ? 1 : 0, 3.0f);
    }
}

void ZTreasureBar::EmitCoinParticles(const V3& from, int amount, ZTextureResource* texture)
{
    V3 start = from;
    // Both ends get the same depth, so the flight stays in one plane.
    start.z = -100.0f;
    V3 end;
    // Aims at the chest now shown, or at the display's root when that is no ZGeom.
    if (ZGeom* chest = ZEntityCast<ZGeom>(m_sizeNode))
        end = chest->GetWorldPosition();
    else if (auto* root = ZEntityCast<ZGeom>(m_root))
        end = root->GetWorldPosition();
    end.z = -100.0f;
    ZNode* layer = GetGameShell()->GetPopupLayer();
    if (!layer)
    {
        ZGameState* dive = GetDiveHost()->GetDiveState();
        // Without a popup layer the coins fly under the dive's root, and failing that under the
        // display's own.
        layer = dive ? static_cast<ZNode*>(dive->GetRoot()) : m_root;
    }
    ZTreasureInterpolateController::Launch(amount, "coinparticlematerial", start, end, texture,
                                           kFlightSeconds, layer);
    ++m_flights;
}

// The rate is in coins a second. A rate of 0 or less, or an empty chest, starts no drain and stops
// one under way.
void ZTreasureBar::StartDrain(float rate)
{
    m_drainRate = rate;
    m_drainCarry = 0.0;
    m_draining = rate > 0.0f && m_content > 0;
}

void ZTreasureBar::Update()
{
    const double dt = g_frameTimer ? g_frameTimer->frameDelta : 0.0;
    if (m_bump)
    {
        // The phase grows by 6 a second, so a bump lasts a sixth of a second; the scale below
        // peaks at 1.2 when the phase is 0.5.
        m_bumpPhase += float(dt * 6.0);
        ZGeom* open = m_sizeNode ? ZEntityCast<ZGeom>(m_sizeNode->FindNode("open")) : nullptr;
        if (m_bumpPhase < 1.0f)
        {
            const float s = 1.0f + 0.2f * std::sin(3.14159265f * m_bumpPhase);
            if (open)
                open->SetScale({s, s, 1.0f});
        }
        else
        {
            m_bump = false;
            m_bumpPhase = 0.0f;
            // The last frame seldom lands on the exact end of the curve, so the scale is put back
            // by hand.
            if (open)
                open->SetScale({1.0f, 1.0f, 1.0f});
        }
    }
    if (m_draining)
    {
        // The part of a coin a frame's step leaves over is kept for the next frame: a slow drain
        // takes less than one coin a frame and would otherwise never take any. Signed, so a step
        // past the bottom stops at 0 instead of wrapping round to a full chest.
        m_drainCarry += dt * double(m_drainRate);
        // At 50 coins a second and frames of 0.01 s the carry is 0.5 and no coin goes; the next
        // frame makes it 1.0 and one coin goes.
        const int64_t step = int64_t(m_drainCarry);
        m_drainCarry -= double(step);
        const int64_t next = int64_t(m_content) - step;
        // Going through SetValue also opens a shut chest again once the content falls below the
        // capacity.
        SetValue(next);
        if (next <= 0)
            m_draining = false;
    }
}

// ---------------------------------------------------------------------------------------------
// coin stream

void ZTreasureBar::InitCoinStream(ZSplineNode* path)
{
    // Only the pointer is kept and UpdateCoinStream reads it each frame, so the path must live as
    // long as the stream runs. With a null path the coins are not placed.
    m_path = path;
    m_spawn = 0.0f;
    m_streamActive = true;
    // The sprites are made on the first call and used again later, until ReleaseCoinPool drops
    // them.
    if (!m_stream)
    {
        m_stream = ZGroup::Create();
        m_stream->SetName("treasurestream");
        (m_root ? m_root : static_cast<ZNode*>(this))->AddChild(m_stream);
        ZMaterial* first = ZMaterial::Find("coinparticlematerial");
        ZMaterial* second = ZMaterial::Find("coinparticlematerial2");
        for (int i = 0; i < kCoinPool; ++i)
        {
            ZMaterial* material = RandomFloat() <= 0.7f ? first : second;
            ZSprite2D* sprite = material ? ZSprite2D::CreateWithMaterial(material) : ZSprite2D::Create();
            sprite->SetSize(kCoinSize, kCoinSize);
            const float scale = 0.5f + 0.7f * RandomFloat();
            sprite->SetScale({scale, scale, 1.0f});
            sprite->SetHidden(true);
            m_stream->AddChild(sprite);
            m_coinSprites.push_back(sprite);
        }
    }
    ClearCoinStream();
    // ClearCoinStream has just switched the stream off, so the flag has to be set after it.
    m_streamActive = true;
}

void ZTreasureBar::ClearCoinStream()
{
    m_liveCoins.clear();
    m_freeCoins.clear();
    // The free list is built anew from the full list of sprites, so coins still in flight come
    // back as well and none is listed twice.
    for (ZSprite* sprite : m_coinSprites)
    {
        sprite->SetHidden(true);
        Coin coin;
        coin.sprite = sprite;
        m_freeCoins.push_back(coin);
    }
    m_streamActive = false;
    m_spawn = 0.0f;
}

void ZTreasureBar::ReleaseCoinPool()
{
    // The lists point to sprites under m_stream, so they are emptied before it is released. The
    // null pointer makes the next InitCoinStream build a new pool.
    m_liveCoins.clear();
    m_freeCoins.clear();
    m_coinSprites.clear();
    if (m_stream)
    {
        m_stream->Release();
        m_stream = nullptr;
    }
    m_streamActive = false;
}

void ZTreasureBar::SpawnCoin()
{
    // The pool is all there is: while every coin flies, no new one starts.
    if (m_freeCoins.empty())
        return;
    Coin coin = m_freeCoins.back();
    m_freeCoins.pop_back();
    coin.progress = 0.0f;
    // Speed is in path lengths a second: at 0.5 a coin needs 2 s for the whole path.
    coin.speed = 0.5f + 0.8f * RandomFloat();
    coin.offset.x = 50.0f * RandomFloat() - 25.0f;
    coin.offset.y = 50.0f * RandomFloat() - 25.0f;
    coin.sprite->SetHidden(false);
    coin.sprite->SetAlpha(0.0f);
    m_liveCoins.push_back(coin);
}

void ZTreasureBar::UpdateCoinStream(float fill)
{
    if (!m_streamActive)
        return;
    const float dt = float(g_frameTimer ? g_frameTimer->frameDelta : 0.0);
    m_spawn += dt * kCoinsPerSecond;
    // Whole coins are taken out and the fraction waits for the next frame. This also happens when
    // no coin may start, so no burst builds up meanwhile.
    const int spawns = int(m_spawn);
    m_spawn -= float(spawns);
    if (fill < kStreamStop)
    {
        for (int i = 0; i < spawns; ++i)
            SpawnCoin();
    }
    for (size_t i = 0; i < m_liveCoins.size();)
    {
        Coin& coin = m_liveCoins[i];
        coin.progress += coin.speed * dt;
        // a rises over the first fifth of the path and b over the last tenth: a coin is half
        // visible at progress 0.1 and again at 0.95.
        const float a = std::clamp(coin.progress / 0.2f, 0.0f, 1.0f);
        const float b = std::clamp((coin.progress - 0.9f) / 0.1f, 0.0f, 1.0f);
        float alpha = 1.0f;
        // The fade follows the fill and is the same for every coin: 1 at 0.75, 0.5 at 0.875 and 0
        // at a full bar.
        if (fill >= kStreamStop)
            alpha = std::max(0.0f, 1.0f - (fill - kStreamStop) * 4.0f);
        else if (a < 1.0f)
            alpha = a;
        else if (b > 0.0f)
            alpha = 1.0f - b;
        coin.sprite->SetAlpha(alpha);
        if (m_path)
        {
            V3 at = m_path->GetPointAt(std::min(coin.progress, 1.0f));
            // b is 0 until 0.9 of the path, so the coins fly in line and spread to their own
            // offsets only at the end.
            at.x += coin.offset.x * b;
            at.y += coin.offset.y * b;
            PlaceAtWorldPoint(coin.sprite, at);
        }
        if (coin.progress >= 1.0f)
        {
            coin.sprite->SetHidden(true);
            // Copied before the erase, which ends the use of the reference. The next coin then
            // moves to index i, so i must not advance.
            m_freeCoins.push_back(coin);
            m_liveCoins.erase(m_liveCoins.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
}

void ZTreasureBar::OnPropertyChanged(ZProperty* property)
{
    // A chest bought during the dive thus changes the picture, the capacity and the open state at
    // once.
    if (property && property == m_chestSetting)
        SetChestLevel();
}
