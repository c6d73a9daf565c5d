// The bonus game's registry, loading, layout, per-frame step, buttons and stack hooks.
// Sections:
//   construction and the registry
//   loading
//   the level file
//   stack hooks
//   the frame
//   buttons
#include "game/hiddenobject/ZHiddenObjectGame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/app/ZEngine.h"
#include "engine/app/ZGame.h"
#include "engine/app/ZGameEngine.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZFlicker.h"
#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZMath.h"
#include "engine/core/ZSerializer.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/ZImageHeader.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZSprite2D.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/common/ZSharedResources.h"
#include "game/decoration/ZBackground.h"
#include "game/hiddenobject/ZHiddenObject.h"
#include "game/hiddenobject/ZHiddenObjectLevel.h"
#include "game/hiddenobject/ZHiddenObjectSettings.h"

const char* const ZHiddenObjectGame::kLocationTitles[kLocationCount] = {"reef", "wreck", "temple"};

namespace
{
constexpr const char* kCommonContext = "hiddenobjectcommon";
constexpr const char* kHintTexture = "resources:hiddenobjecthint.png";

// Keyed by name id. The map owns the games, so a pointer from Get holds until ReleaseAll.
std::map<uint32_t, std::unique_ptr<ZHiddenObjectGame>>& Registry()
{
    static std::map<uint32_t, std::unique_ptr<ZHiddenObjectGame>> registry;
    return registry;
}

// Finds but does not create: a level file can speak only to a game that Get made earlier under the
// name given in the file.
ZHiddenObjectGame* FindForFile(const char* name)
{
    return ZHiddenObjectGame::Peek(name);
}

ZSerializerRTTI<ZHiddenObjectGame> s_serializer(true, &ZSerializerRTTI<ZHiddenObjectGame>::NoCreate,
                                                &FindForFile);

// The resources of the games' shared layout.
ZSharedResources& CommonContext()
{
    // One context shared by the games: what one location's build records here is also handed to
    // the next one by BuildScreen.
    static ZSharedResources context;
    return context;
}

// The largest picture file a location may name: a search picture is a few megabytes at most.
constexpr int64_t kMaxPictureBytes = 32 << 20;
// The smallest picture a location is played on (a side in pixels).
constexpr float kMinPictureSide = 64.0f;

// The path of the picture a sprite of the location shows; empty when it names none (a picture
// made in memory).
std::string PicturePath(ZNode* node)
{
    // A node that is no sprite, a missing render hook or a material without a texture leads to the
    // empty string, which callers take as "no file to check".
    ZSprite* sprite = ZEntityCast<ZSprite>(node);
    ZTextureResource* texture = sprite && SpriteRenderCalls().GetBaseTexture
                                    ? SpriteRenderCalls().GetBaseTexture(sprite->GetMaterial())
                                    : nullptr;
    return texture ? texture->GetPath().GetName() : std::string();
}

// The first sprite under `node` (itself included) that has no material to draw with: made while
// every material of the pool was in use. Null when every sprite has one.
ZNode* SpriteWithoutMaterial(ZNode* node)
{
    if (auto* sprite = ZEntityCast<ZSprite>(node); sprite && !sprite->GetMaterial())
        return node;
    ZNodeChildIterator it(node, false, false);
    for (ZNode* child = it.Next(); child; child = it.Next())
        if (auto* sprite = ZEntityCast<ZSprite>(child); sprite && !sprite->GetMaterial())
            return child;
    return nullptr;
}

// Why the picture's file cannot be shown: missing, empty, larger than any search picture, or
// claiming more pixels in its header than a texture holds. Empty when it can.
std::string PictureProblem(const std::string& path)
{
    return CheckPictureFile(path.c_str(), kMaxPictureBytes, kMaxPictureSide);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// construction and the registry

ZHiddenObjectGame::ZHiddenObjectGame()
{
    SetFlags(kStateResourcesWhileStacked);
    m_widgets.HearPointer(this);
}

ZHiddenObjectGame::~ZHiddenObjectGame()
{
    // The dialog keeps a pointer to this listener and may outlive the game.
    if (m_confirm)
        m_confirm->RemoveListener(this);
}

ZHiddenObjectGame* ZHiddenObjectGame::Peek(const char* name)
{
    if (!name)
        return nullptr;
    auto it = Registry().find(ZNameId(name).Value());
    return it == Registry().end() ? nullptr : it->second.get();
}

// Makes the game on the first request for that name. It has no files to read until Setup is
// called, so Setup must come before loading.
ZHiddenObjectGame* ZHiddenObjectGame::Get(const char* name)
{
    if (!name)
        return nullptr;
    if (ZHiddenObjectGame* game = Peek(name))
        return game;
    auto game = std::make_unique<ZHiddenObjectGame>();
    game->m_instanceName = name;
    ZHiddenObjectGame* raw = game.get();
    Registry().emplace(ZNameId(name).Value(), std::move(game));
    return raw;
}

ZHiddenObjectGame* GetHiddenObjectGame(const char* name)
{
    return ZHiddenObjectGame::Get(name);
}

void ZHiddenObjectGame::ReleaseAll()
{
    // Games go first because they hold plain pointers to levels and objects; emptying those
    // registries earlier would leave the games with dangling ones.
    Registry().clear();
    // The shared layout's resources go with the games that shared them; a game made again later
    // (or under a new engine) makes and records them anew.
    CommonContext().Clear();
    ZHiddenObjectLevel::ReleaseAll();
    ZHiddenObject::ReleaseAll();
}

// Just stores the values; the next build reads them. A location out of range goes to the nearest
// valid one. The number becomes part of item keys and sound names as location + 1.
void ZHiddenObjectGame::Setup(int location, const char* locationFile, const char* levelFile)
{
    m_location = std::clamp(location, 0, kLocationCount - 1);
    m_locationFile = locationFile ? locationFile : "";
    m_levelFile = levelFile ? levelFile : "";
}

void ZHiddenObjectGame::SetConfirmDialog(ZDialogGameState* dialog)
{
    // Leaving the old dialog first also keeps a dialog that is set twice from holding this
    // listener twice.
    if (m_confirm)
        m_confirm->RemoveListener(this);
    m_confirm = dialog;
    if (m_confirm)
        m_confirm->AddListener(this);
}

bool ZHiddenObjectGame::IsTop() const
{
    ZGame* game = ZGame::PeekInstance();
    return game && game->GetTopState() == this;
}

void ZHiddenObjectGame::ScreenSize(float& w, float& h) const
{
    // Fallback size for running without a ZGameEngine, so the layout sums still have usable
    // numbers.
    w = 800.0f;
    h = 600.0f;
    if (auto* engine = dynamic_cast<ZGameEngine*>(g_engine))
        engine->GetLogicalScreenSize(w, h);
}

// ---------------------------------------------------------------------------------------------
// loading

bool ZHiddenObjectGame::EnsureLoaded()
{
    if (TestFlags(kStateLoaded))
        return true;
    // Load gives 0 on success, as do Build and BuildScreen.
    return Load() == 0;
}

// Takes the screen back to empty, before a build and after a failed one. Levels and objects
// themselves stay in their registries; what goes is this game's pointers to them.
void ZHiddenObjectGame::ClearBuilt()
{
    ZNode* root = GetRoot();
    while (ZNode* child = root->GetFirstChild())
    {
        root->RemoveChild(child);
        child->Release();
    }
    m_levels.clear();
    m_levelList.clear();
    m_definitions.clear();
    m_prizeScale = 1;
    // The objects outlive the screen: they must not point at its released nodes.
    for (const auto& entry : m_byNode)
        if (entry.second->GetNode() == entry.first)
            entry.second->SetNode(nullptr);
    // The loop has finished with the map. It compared the released nodes' addresses without
    // following them, and left alone an object that is tied to another node, as happens when two
    // items share a name.
    m_byNode.clear();
    m_byKey.clear();
    m_texts.clear();
    m_checkmarks.clear();
    m_picture = nullptr;
    m_background = m_items = m_gui = m_sidebar = nullptr;
    m_leaveButton = m_menuButton = m_hintButton = nullptr;
    m_widgets.Clear();
    std::fill(std::begin(m_arrows), std::end(m_arrows), nullptr);
    m_hintProgress = nullptr;
    m_hintMarker = nullptr;
    m_hintController = nullptr;
    m_level = nullptr;
}

int ZHiddenObjectGame::Build()
{
    ClearBuilt();
    const int result = BuildScreen();
    // A location that cannot be played keeps nothing of what was read: its nodes and the
    // controllers on them go now, not with a later load or a shutdown that may never drain them.
    if (result != 0)
        ClearBuilt();
    return result;
}

// The order matters. The picture's size must be known before the view limits are worked out. The
// sidebar must be laid out before levels are checked, because it sets the number of lines. Items
// must have their nodes before the level file's objects are tested for being in the picture. The
// result is 0 on success; after another result Build clears what was made.
int ZHiddenObjectGame::BuildScreen()
{
    ZNode* root = GetRoot();
    ZResourceManager* manager = ZResourceManager::PeekInstance();
    // While the context is pushed, what the two shared files load is recorded in it and not with
    // this game. It is popped on failure too, and before the location file, whose resources belong
    // to this location.
    const bool pushed =
        manager && manager->PushContext(ZNameId(kCommonContext).Value(), &CommonContext()) == 0;
    int result = ImportSceneFile(ZResourcePath("resources:hiddenobjectui.xml"), root);
    if (result == 0)
        result = ImportSceneFile(ZResourcePath("resources:hiddenobject_resources.xml"), root);
    if (pushed)
        manager->PopContext();
    // This game must also hear of shared resources that an earlier game's build has already
    // recorded.
    for (ZResource* resource : CommonContext().GetList())
        OnResourceAdded(resource);
    if (result != 0)
    {
        std::fprintf(stderr, "Hidden objects: %s: the common layout cannot be read\n",
                     m_instanceName.c_str());
        ZFileNotices::GameFileDamaged("resources:hiddenobjectui.xml");
        return result;
    }
    if (ImportSceneFile(ZResourcePath(m_locationFile.c_str()), root) != 0)
    {
        std::fprintf(stderr, "Hidden objects: %s: location file \"%s\" cannot be read\n",
                     m_instanceName.c_str(), m_locationFile.c_str());
        ZFileNotices::GameFileDamaged(m_locationFile.c_str());
        return 1;
    }
    FindNodes();
    if (!m_picture || !m_items || !m_background)
    {
        std::fprintf(stderr, "Hidden objects: %s: \"%s\" has no level, level/background or level/items\n",
                     m_instanceName.c_str(), m_locationFile.c_str());
        return 1;
    }
    // A sprite without a material draws nothing: a picture or an object the player could not see.
    if (ZNode* bare = SpriteWithoutMaterial(m_picture))
    {
        std::fprintf(stderr,
                     "Hidden objects: %s: \"%s\" of \"%s\" has no material (all materials are in use); "
                     "the location cannot be played\n",
                     m_instanceName.c_str(), bare->GetName() ? bare->GetName() : "", m_locationFile.c_str());
        return 1;
    }
    // A scene without its picture would be a white, black or grey field with nothing to find.
    if (const std::string path = PicturePath(m_background); !path.empty())
    {
        if (const std::string problem = PictureProblem(path); !problem.empty())
        {
            std::fprintf(stderr,
                         "Hidden objects: %s: the picture \"%s\" cannot be shown (%s); the location "
                         "cannot be played\n",
                         m_instanceName.c_str(), path.c_str(), problem.c_str());
            return 1;
        }
    }
    // A picture whose size is nothing or beyond any picture would show a grey field: the objects
    // lie where the view never gets, or all in one point.
    if (!(m_pictureW >= kMinPictureSide && m_pictureH >= kMinPictureSide &&
          m_pictureW <= float(kMaxPictureSide) && m_pictureH <= float(kMaxPictureSide)))
    {
        // The range test above is written as "not all in range", so a size that is not a number is
        // refused as well.
        std::fprintf(
            stderr,
            "Hidden objects: %s: the picture of \"%s\" is %g x %g pixels (from %g to %d a side); the "
            "location cannot be played\n",
            m_instanceName.c_str(), m_locationFile.c_str(), double(m_pictureW), double(m_pictureH),
            double(kMinPictureSide), kMaxPictureSide);
        return 1;
    }
    LayoutSidebar();
    // View and target start equal, so nothing scrolls by itself. The z is taken from the picture
    // so that placing it keeps its depth.
    m_view = GetStartPosition();
    m_view.z = m_picture->Position().z;
    m_target = m_view;
    PlacePicture();
    RegisterItems();
    CreateHintMarker();
    if (ImportSceneFile(ZResourcePath(m_levelFile.c_str()), root) != 0)
    {
        // A broken or cut-off file may have handed over part of its levels: none of them is kept.
        std::fprintf(stderr,
                     "Hidden objects: %s: level file \"%s\" cannot be read; the location has no levels\n",
                     m_instanceName.c_str(), m_levelFile.c_str());
        return 1;
    }
    // Waits until the whole file is in, since a level can list a group whose members come later in
    // the file.
    CheckLevels();
    return 0;
}

void ZHiddenObjectGame::FindNodes()
{
    ZNode* root = GetRoot();
    // A "level" node that is no group gives null here, and BuildScreen then refuses the location.
    m_picture = ZEntityCast<ZGroup>(root->FindNode("level"));
    m_background = root->FindNode("level/background");
    m_items = root->FindNode("level/items");
    if (m_picture)
        m_picture->OrFlagsRecursive(kNodeSnapToPixels);
    // Stays 0 when the background is neither a sprite nor geometry; the size test in BuildScreen
    // then turns the location down.
    m_pictureW = m_pictureH = 0.0f;
    if (ZSprite* sprite = ZEntityCast<ZSprite>(m_background))
    {
        const V2 size = sprite->GetScaledSize();
        m_pictureW = size.x;
        m_pictureH = size.y;
    }
    else if (ZGeom* geom = ZEntityCast<ZGeom>(m_background))
    {
        ZBoundingBox box;
        geom->AccumulateBounds(box);
        // A maximum below the minimum means no bounds were gathered; the size then stays 0 instead
        // of becoming negative.
        if (box.max.x >= box.min.x)
        {
            m_pictureW = box.max.x - box.min.x;
            m_pictureH = box.max.y - box.min.y;
        }
    }
    m_leaveButton = m_widgets.FindButton(root, "gui/button_leave");
    m_menuButton = m_widgets.FindButton(root, "gui/button_menu");
    m_hintButton = m_widgets.FindButton(root, "gui/button_hint");
    // The order counts: ResetLayout treats the first two as vertical and the last two as
    // horizontal.
    const char* arrows[4] = {"gui/arrows/arrow_up", "gui/arrows/arrow_down", "gui/arrows/arrow_left",
                             "gui/arrows/arrow_right"};
    for (int i = 0; i < 4; ++i)
    {
        m_arrows[i] = root->FindNode(arrows[i]);
        if (ZSprite* sprite = ZEntityCast<ZSprite>(m_arrows[i]))
        {
            // Breathing between faint and clear, starting at its faintest.
            ZPulsateController* pulse = ZPulsateController::Create(sprite);
            if (pulse)
            {
                // Alpha swings by 0.3 around 0.5, so between 0.2 and 0.8; one and a half pi is
                // where a sine is at its lowest.
                pulse->scaleAmplitude = 0.0f;
                pulse->alphaBase = 0.5f;
                pulse->alphaAmplitude = 0.3f;
                pulse->alphaPhase = 1.5f * 3.1415927f;
            }
        }
        if (m_arrows[i])
        {
            // Arrows start out hidden; ResetLayout shows those whose direction can scroll.
            m_arrows[i]->SetFlags(kNodePickable);
            m_arrows[i]->SetActive(false);
        }
    }
    if (m_hintButton)
    {
        if (ZSprite* bar = ZEntityCast<ZSprite>(m_hintButton->FindNode("hint_progress")))
        {
            m_hintProgress = ZProgressBar::Create(bar);
            if (m_hintProgress)
                m_hintProgress->SetValue(1.0f);
        }
        m_hintButton->SetEnabled(true);
    }
    for (int i = 0; i < 4; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "ho_penscratch_%i", i);
        m_scratch[i] = ZSound::Find(name);
    }
    m_sparkle = ZMaterial::Find("sparkly_material");
    char name[32];
    // Numbered from 1: location 0 uses "ho_triumph_bonus1" and "ho_fail_bonus1".
    std::snprintf(name, sizeof(name), "ho_triumph_bonus%i", m_location + 1);
    m_triumph = ZSound::Find(name);
    std::snprintf(name, sizeof(name), "ho_fail_bonus%i", m_location + 1);
    m_fail = ZSound::Find(name);
    m_wrong = ZSound::Find("ho_wrong");
    m_right = ZSound::Find("ho_right");
    m_gui = root->FindNode("gui");
    m_sidebar = root->FindNode("gui/sidebar");
}

void ZHiddenObjectGame::LayoutSidebar()
{
    m_texts.clear();
    m_checkmarks.clear();
    if (!m_gui)
        return;
    // Lines are counted up to the first gap: with item_0, item_1 and item_3 there are two lines. A
    // missing checkmark is stored as null, so both lists keep the same length and one slot number
    // serves both.
    for (int i = 0; i < kMaxSlots; ++i)
    {
        char path[48];
        std::snprintf(path, sizeof(path), "texts/item_%i", i);
        ZFontText* text = ZEntityCast<ZFontText>(m_gui->FindNode(path));
        if (!text)
            break;
        std::snprintf(path, sizeof(path), "checkmarks/checkmark_%i", i);
        m_texts.push_back(text);
        m_checkmarks.push_back(m_gui->FindNode(path));
    }
    float w, h;
    ScreenSize(w, h);
    // For a 1200 x 800 picture on an 800 x 600 screen, x runs from -200 less the sidebar width up
    // to 200, and y from -100 to 100. The sidebar width is added at one end because the sidebar
    // covers one side of the screen.
    m_viewMin = {-(m_pictureW - w) / 2.0f - kSidebarWidth, -(m_pictureH - h) / 2.0f, 0.0f};
    m_viewMax = {(m_pictureW - w) / 2.0f, (m_pictureH - h) / 2.0f, 0.0f};
    ResetLayout();
}

// Blanks the sidebar and works out which ways the picture can scroll. The sidebar takes part of
// the width, so on an 800 x 600 screen a picture of the same size still scrolls sideways but not
// up or down.
void ZHiddenObjectGame::ResetLayout()
{
    for (size_t i = 0; i < m_texts.size(); ++i)
    {
        m_texts[i]->SetActive(false);
        if (m_checkmarks[i])
            m_checkmarks[i]->SetActive(false);
    }
    float w, h;
    ScreenSize(w, h);
    m_canScrollX = m_pictureW > w - kSidebarWidth;
    m_canScrollY = m_pictureH > h;
    for (int i = 0; i < 4; ++i)
        if (m_arrows[i])
            m_arrows[i]->SetActive(i < 2 ? m_canScrollY : m_canScrollX);
}

// Ties the picture's items to registered objects. An item "coin" of location 0 gets the key
// "ho1_coin"; m_byNode then answers which object a node stands for, and m_byKey which object a key
// means. Level-file elements that use the same key reach the same object, and so its node.
void ZHiddenObjectGame::RegisterItems()
{
    m_byNode.clear();
    m_byKey.clear();
    for (ZNode* node = m_items->GetFirstChild(); node; node = node->GetNextSibling())
    {
        const char* name = node->GetName();
        // A nameless item has no key to be listed under. A leading underscore keeps a node out of
        // the findable ones, as with the "_hint" marker.
        if (!name || !name[0] || name[0] == '_')
            continue;
        // An item whose picture cannot be read could never be clicked on its own pixels.
        if (const std::string path = PicturePath(node); !path.empty())
        {
            if (const std::string problem = PictureProblem(path); !problem.empty())
            {
                std::fprintf(
                    stderr,
                    "Hidden objects: %s: the picture \"%s\" of \"%s\" cannot be read (%s); not findable\n",
                    m_instanceName.c_str(), path.c_str(), name, problem.c_str());
                // The item stays in the picture but gets no object, so a level that lists it loses
                // that entry in CheckLevel.
                continue;
            }
        }
        node->SetFlags(kNodePickable);
        // The click reads the item's own pixels: its texture keeps an alpha copy after upload.
        if (ZSprite* sprite = ZEntityCast<ZSprite>(node))
            if (ZTextureResource* texture = SpriteRenderCalls().GetBaseTexture
                                                ? SpriteRenderCalls().GetBaseTexture(sprite->GetMaterial())
                                                : nullptr)
                texture->AddTextureFlags(kTextureKeepAlpha);
        char key[160];
        std::snprintf(key, sizeof(key), "ho%i_%s", m_location + 1, name);
        ZHiddenObject* object = ZHiddenObject::Find(key);
        // The registry is full: the item stays visible but nothing can list or count it.
        if (!object)
            continue;
        // Done after the lookup, so the registry keeps the key with its location number while
        // label and texts use the plain item name.
        object->SetName(name);
        object->SetNode(node);
        m_byNode[node] = object;
        m_byKey[ZNameId(key).Value()] = object;
    }
}

void ZHiddenObjectGame::CreateHintMarker()
{
    ZTexture* texture = ZTexture::FindOrLoad(kHintTexture, 0, kTextureLoadNow);
    // Without the picture file a bare 64 x 64 sprite stands in, so the hint still has a marker to
    // place.
    m_hintMarker = texture ? ZSprite2D::CreateFromTexture(texture) : ZSprite2D::Create();
    if (!m_hintMarker)
        return;
    m_hintMarker->SetName("_hint");
    if (!texture)
        m_hintMarker->SetSize(64.0f, 64.0f);
    // As a child of the items it moves with the picture, and it goes when ClearBuilt empties the
    // tree.
    m_items->AddChild(m_hintMarker);
    m_hintMarker->SetActive(false);
    ZPulsateController* pulse = ZPulsateController::Create(m_hintMarker);
    if (pulse)
    {
        pulse->scaleAmplitude = 0.2f;
        pulse->scaleSpeed = 2.0f * 3.1415927f;
        m_hintController = pulse;
    }
}

ZHiddenObject* ZHiddenObjectGame::FindObjectForNode(ZNode* node) const
{
    auto it = m_byNode.find(node);
    return it == m_byNode.end() ? nullptr : it->second;
}

// Takes the whole key, such as "ho1_coin", not the item's own name. Objects that are not items of
// this picture give null, even if the registry knows them.
ZHiddenObject* ZHiddenObjectGame::FindObjectByKey(const char* key) const
{
    auto it = m_byKey.find(ZNameId(key).Value());
    return it == m_byKey.end() ? nullptr : it->second;
}

ZFontText* ZHiddenObjectGame::GetSlotText(int slot) const
{
    // An object that is not listed has slot -1 and gets null here, so callers can pass a slot
    // unchecked.
    return slot >= 0 && slot < int(m_texts.size()) ? m_texts[size_t(slot)] : nullptr;
}

ZNode* ZHiddenObjectGame::GetCheckmark(int slot) const
{
    return slot >= 0 && slot < int(m_checkmarks.size()) ? m_checkmarks[size_t(slot)] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// the level file

bool ZHiddenObjectGame::SetProperty(uint32_t id, const char* name, const char* value)
{
    (void)id;
    // A nested entity arrives through `value`, so it is looked for before the name is read as an
    // attribute.
    ZEntity* child = const_cast<ZEntity*>(SerializedChild<ZEntity>(value));
    if (ZHiddenObjectLevel* level = ZEntityCast<ZHiddenObjectLevel>(child))
    {
        level->SetGame(this, m_location);
        // An id already in the map is refused, so a level handed over twice is listed once. The
        // list keeps the order of the file; the map is keyed by id.
        if (m_levels.emplace(level->GetId(), level).second)
            m_levelList.push_back(level);
        level->InitTexts();
        return true;
    }
    if (ZHiddenObject* object = ZEntityCast<ZHiddenObject>(child))
    {
        if (std::find(m_definitions.begin(), m_definitions.end(), object) == m_definitions.end())
            m_definitions.push_back(object);
        return true;
    }
    if (name && std::strcmp(name, "prizescale") == 0)
    {
        const int32_t scale = ParseInt(value);
        // A value out of range is reported but still counts as handled, and the scale stays as it
        // was: 1 from ClearBuilt, unless an earlier attribute set it.
        if (scale >= 1 && scale <= kMaxPrizeScale)
            m_prizeScale = scale;
        else
            std::fprintf(stderr, "Hidden objects: %s: prizescale \"%s\" is not 1 to %i; the prizes keep %i\n",
                         m_instanceName.c_str(), value ? value : "", kMaxPrizeScale, m_prizeScale);
        return true;
    }
    // "name" is accepted and needs nothing more, since it served to find this game. Other names
    // are reported back as unknown.
    return name && std::strcmp(name, "name") == 0;
}

void ZHiddenObjectGame::SaveAttributes(ISaveVisitor* visitor)
{
    if (visitor)
        visitor->Attribute("name", m_instanceName.c_str());
}

void ZHiddenObjectGame::CheckLevels()
{
    // Object definitions that name nothing in the picture cannot be found either.
    m_definitions.erase(std::remove_if(m_definitions.begin(), m_definitions.end(),
                                       [&](ZHiddenObject* object)
                                       {
                                           if (object->IsFindable())
                                               return false;
                                           std::fprintf(
                                               stderr,
                                               "Hidden objects: %s: \"%s\" is nowhere in the picture; "
                                               "left out\n",
                                               m_instanceName.c_str(), object->GetName());
                                           return true;
                                       }),
                        m_definitions.end());
    std::vector<ZHiddenObjectLevel*> kept;
    for (ZHiddenObjectLevel* level : m_levelList)
    {
        if (CheckLevel(level))
        {
            kept.push_back(level);
            continue;
        }
        std::fprintf(stderr, "Hidden objects: %s: level \"%s\" has nothing to find; left out\n",
                     m_instanceName.c_str(), level->GetName());
        // Taken out of the map too, so that map and list agree. The level itself stays in its own
        // registry.
        m_levels.erase(level->GetId());
    }
    m_levelList = kept;
}

bool ZHiddenObjectGame::CheckLevel(ZHiddenObjectLevel* level)
{
    // Collected first and removed afterwards, because removing changes the entries being walked.
    std::vector<ZHiddenObject*> drop;
    for (const auto& [id, entry] : level->GetEntries())
    {
        if (!entry.object->IsFindable())
        {
            std::fprintf(stderr,
                         "Hidden objects: %s: level \"%s\" lists \"%s\", which is not in the picture; "
                         "left out\n",
                         m_instanceName.c_str(), level->GetName(), entry.object->GetName());
            drop.push_back(entry.object);
        }
    }
    for (ZHiddenObject* object : drop)
        level->RemoveObject(object);
    // Each entry takes one sidebar line: the entries beyond the last line are not played.
    const int slots = GetSlotCount();
    // Counted after the removals above, so entries that are not in the picture take up no line: 14
    // entries with 2 of them missing still fit 12 lines.
    if (int(level->GetEntries().size()) > slots)
    {
        std::fprintf(stderr,
                     "Hidden objects: %s: level \"%s\" lists %zu objects for %i lines; the rest are left "
                     "out\n",
                     m_instanceName.c_str(), level->GetName(), level->GetEntries().size(), slots);
        std::vector<ZHiddenObject*> beyond;
        int i = 0;
        // With 3 lines and 5 entries, those at places 3 and 4, counted from 0, are dropped.
        for (const auto& [id, entry] : level->GetEntries())
            if (i++ >= slots)
                beyond.push_back(entry.object);
        for (ZHiddenObject* object : beyond)
            level->RemoveObject(object);
    }
    // After the removals a level could ask for more finds than it has entries, and so could not be
    // completed.
    if (level->GetNeeded() > int(level->GetEntries().size()))
        level->SetNeeded(-1);
    // Done again because the texts were first set when the level arrived, before entries were
    // dropped.
    level->InitTexts();
    return !level->GetEntries().empty();
}

// ---------------------------------------------------------------------------------------------
// stack hooks

void ZHiddenObjectGame::OnEnter()
{
    m_widgets.OnEnter();
    if (ZBackground* background = ZBackground::PeekInstance())
        background->Show(false);
    ResetScrolling();
    // UpdateTips counts its one and twenty seconds from this moment.
    m_timeCurrent = FrameClockNow();
    m_frameCurrent = GetFrameEntered();
}

void ZHiddenObjectGame::OnLeave()
{
    m_widgets.OnLeave();
    // The pointer may be released while another state is open; a drag left on would carry on at
    // the return.
    m_dragging = false;
}

void ZHiddenObjectGame::OnFadeInDone()
{
    // In another phase the screen is coming back in the middle of a level, which must not start
    // over.
    if (m_phase != kPhaseIdle)
        return;
    m_levelStarted = false;
    m_stepX = m_stepY = 0;
    // The target is the start position, but with the present depth, so the way back there moves
    // the picture across the screen and not in z.
    m_target = GetStartPosition();
    m_target.z = m_view.z;
    m_returning = true;
    // Without a prize dialog (the game object has none yet) the level starts at once.
    if (!m_level || !GetGameShell()->ShowBonusPrize(m_level, true, false))
        m_phase = kPhasePlaying;
}

void ZHiddenObjectGame::OnLoseFocus()
{
    StartFade(true);
}

// While another state lies on top the fade is left as it is, so this screen does not come back to
// full view underneath it.
void ZHiddenObjectGame::OnGainFocus()
{
    if (IsTop())
        StartFade(false);
}

void ZHiddenObjectGame::Pause(bool lost)
{
    StartFade(lost);
}

// If OnFadeInDone opened the prize dialog, the phase is still idle and play begins here. With
// false the phase goes to idle, from which the next fade-in can start a level.
void ZHiddenObjectGame::OnPrizeDialogButton(bool startPage)
{
    m_phase = startPage ? kPhasePlaying : kPhaseIdle;
}

// ---------------------------------------------------------------------------------------------
// the frame

void ZHiddenObjectGame::Update(double dt)
{
    // Being on top is part of the test because PopState takes off the top state, which could
    // otherwise be a different one.
    if (IsTop() && !m_level)
    {
        // Opened without a level to play (the location or its levels could not be read): back
        // to the screen that opened it rather than an empty picture without a way out.
        std::fprintf(stderr, "Hidden objects: %s: nothing to play here; back to the screen before\n",
                     m_instanceName.c_str());
        m_phase = kPhaseIdle;
        if (ZGame* game = ZGame::PeekInstance())
            game->PopState();
        return;
    }
    // Scrolling and fading run on under a dialog and after the end; hints and tips need this
    // screen on top and a level that has not ended.
    UpdateScrolling(dt);
    UpdateFade();
    if (IsTop() && m_phase != kPhaseEnded)
    {
        UpdateHint();
        UpdateTips();
    }
    if (m_phase == kPhaseAllFound && FrameClockNow() - m_lastFind > kEndDelaySeconds)
    {
        // Set before EndLevel, so the next frame does not end the level a second time. The delay
        // is measured from the last find, not from the start of the phase.
        m_phase = kPhaseEnded;
        EndLevel(true);
    }
}

void ZHiddenObjectGame::UpdateTips()
{
    const double since = FrameClockNow() - m_timeCurrent;
    ZToolTipManager* tips = ZToolTipManager::PeekInstance();
    if (since > 1.0 && !g_zelkTipHiddenObject.GetValue() && !m_tipShown)
    {
        // Both marks are set before the tip opens, so the next frame does not open it again.
        m_tipShown = true;
        g_zelkTipHiddenObject.SetValue(true);
        if (tips)
            tips->OpenTimedToolTip("hiddenobject", nullptr, 0, 3.0f);
    }
    if (since > 20.0 && !g_zelkTipHiddenObjectScroll.GetValue() && !m_scrollTipShown)
    {
        m_scrollTipShown = true;
        g_zelkTipHiddenObjectScroll.SetValue(true);
        if (tips)
            tips->OpenTimedToolTip("hiddenobjectedges", nullptr, 0, 3.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// buttons

void ZHiddenObjectGame::OnClicked(ZButton2D* button)
{
    // Clicks are dropped while a dialog or menu lies on top.
    if (!IsTop())
        return;
    if (button == m_hintButton)
    {
        UseHint();
        return;
    }
    if (button == m_leaveButton)
    {
        ZGame* game = ZGame::PeekInstance();
        // Leaving takes one of three ways. With nothing found the screen closes at once. With
        // something found and a dialog set, the player is asked first. With something found and no
        // dialog, a level in play is ended as given up; in other phases the screen just closes.
        const bool foundSomething = m_level && m_level->GetFoundCount() > 0;
        if (!foundSomething || !m_confirm)
        {
            // Nothing to lose yet (or no one to ask): out at once, without an end of level, unless
            // something was found, which is then given up.
            if (foundSomething && m_phase == kPhasePlaying)
            {
                m_phase = kPhaseIdle;
                EndLevel(false);
                return;
            }
            m_phase = kPhaseIdle;
            if (game)
                game->PopState();
            return;
        }
        ZStringTable* strings = ZStringTable::PeekInstance();
        m_confirm->SetText(strings ? strings->GetText("general.sure") : "?");
        // No target states are set: the answer comes back through OnDialogAccepted, because
        // SetConfirmDialog made this game a listener.
        m_confirm->SetAcceptTarget(nullptr);
        m_confirm->SetDismissTarget(nullptr);
        ZGame::GotoState(m_confirm);
        return;
    }
    if (button == m_menuButton)
    {
        // The in-game menu, under its own name or, when it keeps the one of the pause menu it
        // is built on, under that one (the only state of that kind).
        ZGame* game = ZGame::PeekInstance();
        ZGameState* menu = game ? game->FindState("ingamemenu") : nullptr;
        if (!menu && game)
            menu = game->FindState("gamemenu");
        if (menu)
            ZGame::GotoState(menu);
    }
}

void ZHiddenObjectGame::OnDialogAccepted(ZDialogGameState* state)
{
    (void)state;
    // The answer counts only while a level is being played. Once the phase has moved on, a late
    // answer must not end the level again.
    if (m_phase != kPhasePlaying || !IsInPlay())
        return;
    m_phase = kPhaseIdle;
    EndLevel(false);
}

void ZHiddenObjectGame::PlaySound(ZSound* sound)
{
    // Sounds are looked up by name during the build, so a null here just means silence.
    if (sound)
        sound->Play();
}
