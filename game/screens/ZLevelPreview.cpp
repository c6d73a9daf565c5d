// The level card and the small card: filling them from the level's board file, the time text,
// the tool belt, the buttons and closing by a click beside the card.
// Sections:
//   ZLevelPreview
//   ZLevelPreviewMini
#include "game/screens/ZLevelPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/app/ZGame.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZFlicker.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/core/ZTextFormat.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZSprite2D.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/ZPictures.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/ZInGame.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/crew/ZInventory.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "game/dive/model/ZLevelLoader.h"
#include "game/dive/model/ZTokenType.h"
#include "game/screens/ZScreenSettings.h"

namespace
{
// The text of a key in the string table. Without a table the key itself is shown, so callers get
// something to display either way.
const char* Localized(const char* key)
{
    ZStringTable* strings = ZStringTable::PeekInstance();
    return strings ? strings->GetText(key) : key;
}

// Sets the active and hidden states together, the pair that ZLevelPreviewMini::IsShown reads back.
// A null node is passed over, so callers can hand in layout nodes that were not found without
// testing each one.
void SetShown(ZNode* node, bool shown)
{
    if (!node)
        return;
    node->SetActive(shown);
    node->SetHidden(!shown);
}

// The area a "map_area" sprite gives the board drawing, and a squares group beside it.
void SetUpDrawer(ZLevelMapDrawer& drawer, ZNode* root, const char* areaPath, const char* square,
                 const char* locked)
{
    // The "map_area" sprite only marks a place: its position and scaled size are taken over and
    // the sprite itself is hidden. Without the sprite or its parent the drawer gets no group, area
    // or materials from here.
    ZNode* areaNode = root ? root->FindNode(areaPath) : nullptr;
    auto* area = ZEntityCast<ZSprite2D>(areaNode);
    if (!area || !area->GetParent())
        return;
    area->SetHidden(true);
    ZGroup* group = ZGroup::CreateNamed("map_group");
    group->SetIs2D(true);
    const V3& p = area->Position();
    // The group goes under the sprite's own parent, so the sprite's local position can be used as
    // it stands, with only the depth moved by one.
    group->SetPositionXYZ(p.x, p.y, p.z - 1.0f);
    area->GetParent()->AddChild(group);
    drawer.SetGroup(group);
    const V2 size = area->GetScaledSize();
    drawer.SetArea(size.x, size.y);
    drawer.SetMaterials(ZMaterial::Find(square), ZMaterial::Find(locked));
}

// The sprite's picture keeps a copy of its alpha once it is on the card, so a press can tell the
// card's body from its transparent corners. A picture already loaded without one reads its file
// again.
void KeepAlphaReadable(ZSprite2D* sprite)
{
    ZMaterial* material = sprite ? sprite->GetMaterial() : nullptr;
    ZTextureResource* texture = material ? material->GetTexture(0) : nullptr;
    if (!texture)
        return;
    // The flag is set before the load test, so a picture that is not loaded yet already carries it
    // when its file is read later. Only a picture loaded with none of the three readable kinds of
    // data is dropped and read again.
    texture->AddTextureFlags(kTextureKeepAlpha);
    const uint16_t readable = kTexturePixels | kTextureKeepPixels | kTextureAlphaMap;
    if (texture->IsLoaded() && !(texture->GetTextureFlags() & readable))
    {
        texture->UnloadData();
        LoadPicture(texture);
    }
}

// The board of a level, read fresh; false (and a log line from the reader) when it cannot be read.
bool ReadBoard(ZLevel* level, ZLevelLoader& reader)
{
    // A true result also means that the level is not null; ShowLevel and ZLevelPreviewMini::Show
    // rely on this when they use the level after a successful read.
    if (!level)
        return false;
    const std::string& path = level->GetBoardPath();
    return !path.empty() && reader.Load(path.c_str()) == ZLevelLoader::kLoadOk;
}

// Characters on one line of the card's description, which does not wrap by itself.
constexpr size_t kDescriptionLine = 80;

// The text with its spaces turned into line breaks so that no line is much longer than `width`.
std::string WrapWords(const char* text, size_t width)
{
    // Spaces are replaced one for one, so the length and the indexes stay valid during the walk.
    // With a width of 10, "aaaa bbbb cccc" has spaces at 4 and 9 and 14 characters in all; the
    // check after the loop turns the space at 9 into a break, giving "aaaa bbbb" and "cccc".
    std::string wrapped = text ? text : "";
    size_t lineStart = 0;
    size_t lastSpace = std::string::npos;
    for (size_t i = 0; i < wrapped.size(); ++i)
    {
        // A line break already in the text starts a new line, and the last space is forgotten so
        // that a later break cannot fall in the line before it.
        if (wrapped[i] == '\n')
        {
            lineStart = i + 1;
            lastSpace = std::string::npos;
        }
        else if (wrapped[i] == ' ')
        {
            // A line is measured only when a space ends a word, and the break goes to the space
            // before that word. A single word longer than the width has no earlier space and stays
            // whole.
            if (i - lineStart > width && lastSpace != std::string::npos)
            {
                wrapped[lastSpace] = '\n';
                lineStart = lastSpace + 1;
            }
            lastSpace = i;
        }
    }
    // The last word has no space after it to set off the check in the loop, so the final line is
    // measured here.
    if (wrapped.size() - lineStart > width && lastSpace != std::string::npos && lastSpace >= lineStart)
        wrapped[lastSpace] = '\n';
    return wrapped;
}

// The time's words keep to their column, centred under the air time's label: a text wider than
// the room up to the first difficulty star (on both sides of its centre, less a small gap) is
// drawn smaller. The clock's digits fit as they are. A font measures nothing until its glyphs are
// made for drawing, so the card fits the text again each frame; the scale changes only when the
// fit does.
void FitBeside(ZFontText* text, ZNode* neighbour)
{
    constexpr float kGap = 8.0f;
    if (!text)
        return;
    float scale = 1.0f;
    if (auto* star = ZEntityCast<ZSprite>(neighbour))
    {
        // The box is measured after a layout, so that its width belongs to the text set last.
        text->Layout();
        const float width = text->GetBoxSize().x;
        // The text is centred on its position, so the room is twice the distance from there to the
        // star's left edge, less the gap. With the text at 100 and the star's edge at 158 the room
        // is 2 * (158 - 100 - 8) = 100, and a text 125 wide gets the scale 0.8. If there is no
        // star or no positive room, the scale stays 1.
        const float room = 2.0f * (star->GetWorldPosition().x + star->GetLocalRect().left -
                                   text->GetWorldPosition().x - kGap);
        if (room > 0.0f && width > room)
            scale = room / width;
    }
    // The glyphs are drawn at the node's scale; the text's own scale keeps them centred.
    if (text->GetTextScale().x != scale || text->GetTextScale().y != scale)
    {
        text->SetTextScale({scale, scale});
        text->SetScale({scale, scale, scale});
    }
}

// The first n of five icons shown; a count from a board file is kept within the five.
void ShowFirst(ZNode* const* icons, int n)
{
    n = std::clamp(n, 0, ZLevelPreview::kIcons);
    for (int i = 0; i < ZLevelPreview::kIcons; ++i)
        SetShown(icons[i], i < n);
}
} // namespace

std::string FormatLevelTime(float boardSeconds, bool relaxed, int airless, float crewFactor,
                            const char* unlimited)
{
    if (relaxed)
        return unlimited ? unlimited : "";
    // The board's seconds pass through the dive's own air calculation, so the card counts the
    // upgrade and the crew member the way ZInGame does.
    const double t = ZInGame::DiveAirSeconds(double(boardSeconds), airless, crewFactor);
    // "%02.f" rounds to whole seconds, so the upper limit of 59 keeps a value such as 59.7 from
    // being written as 60. For 125 seconds, 5 - 0.1 = 4.9 is written as "05" and the minutes are
    // 2, which gives " 2:05" with a leading space from the width of two.
    const double seconds = std::clamp(std::fmod(t, 60.0) - 0.1, 0.0, 59.0);
    // Rounding down comes before the printing, which would otherwise turn 1.9 minutes into 2. The
    // upper limit also keeps the text well within its buffer.
    const double minutes = std::floor(std::clamp(t / 60.0, 0.0, 9999.0));
    char text[32];
    std::snprintf(text, sizeof(text), "%2.f:%02.f", minutes, seconds);
    return text;
}

// ---------------------------------------------------------------------------------------------
// ZLevelPreview

ZLevelPreview::ZLevelPreview()
{
    SetFlags(kStateDims);
    SetOpaque(false);
    m_widgets.HearPointer(this);
}

ZLevelPreview::~ZLevelPreview() = default;

// The profile holds the index of the chosen crew member. When there is no crew screen or no member
// at that index, the factor is the neutral 1.0 and the level's air is not changed by the crew.
float ZLevelPreview::CrewAirFactor()
{
    ZCharacterScreen* crew = ZCharacterScreen::PeekInstance();
    if (!crew)
        return 1.0f;
    ZCharacter* member = crew->GetCharacter(g_profileCharacter.GetValue());
    return member ? member->GetAirFactor() : 1.0f;
}

// Finds the card's widgets by their paths in the layout and returns 0, or 1 when the layout cannot
// be imported. Pointers to nodes the layout lacks stay null, which is why the other methods test
// them or go through SetShown. The texts, icons and visibility of the parts are filled in later by
// ShowLevel and OnEnter.
int ZLevelPreview::Build()
{
    ZGroup* root = GetRoot();
    if (ImportSceneFile(ZResourcePath(kLayout), root) != 0)
    {
        std::fprintf(stderr, "Level card: %s is missing or broken\n", kLayout);
        ZFileNotices::GameFileDamaged(kLayout);
        return 1;
    }
    m_widgets.Clear();
    char path[64];
    for (int i = 0; i < kIcons; ++i)
    {
        std::snprintf(path, sizeof(path), "tokens/token_%i", i);
        m_tokens[i] = FindWidget<ZSprite2D>(root, path);
        std::snprintf(path, sizeof(path), "hazards/hazard_%i", i);
        m_hazards[i] = FindWidget<ZSprite2D>(root, path);
        std::snprintf(path, sizeof(path), "portraits/character_%i", i);
        m_portraits[i] = root->FindNode(path);
        std::snprintf(path, sizeof(path), "difficulty/icon_%i", i);
        m_difficulty[i] = root->FindNode(path);
        std::snprintf(path, sizeof(path), "equipment/tool_%i", i);
        m_tools[i] = FindWidget<ZSprite2D>(root, path);
        std::snprintf(path, sizeof(path), "equipment/rings/ring_%i", i);
        m_rings[i] = root->FindNode(path);
        std::snprintf(path, sizeof(path), "equipment/rings/count_%i", i);
        m_counts[i] = FindWidget<ZFontText>(root, path);
        if (m_counts[i] && !m_blinks[i])
            if ((m_blinks[i] = ZBlink::Create(m_counts[i])) != nullptr)
            {
                // The blink is made once for a slot and starts inactive; RefreshBelt turns it on
                // when the slot's item has run out.
                m_blinks[i]->interval = kCountBlinkSeconds;
                m_blinks[i]->remaining = kCountBlinkSeconds;
                m_blinks[i]->SetActive(false);
            }
    }
    m_hazardGroup = root->FindNode("hazards");
    m_time = FindWidget<ZFontText>(root, "time");
    m_headline = FindWidget<ZFontText>(root, "headline");
    m_description = FindWidget<ZFontText>(root, "description");
    m_completion = root->FindNode("completion");
    const char* medals[4] = {"complete", "bronze", "silver", "gold"};
    for (int i = 0; i < 4; ++i)
        m_medals[i] = root->FindNode(medals[i]);
    m_background = FindWidget<ZSprite2D>(root, "background");
    if (m_background)
    {
        // The background has to be pickable to arrive as the target in OnLeftDown, where its alpha
        // decides whether a press was on the card or beside it.
        m_background->SetFlags(kNodePickable);
        KeepAlphaReadable(m_background);
    }
    m_equipment = root->FindNode("equipment/equipment");
    m_buttonCharacters = m_widgets.FindButton(root, "button_characters");
    m_buttonCharacters2 = m_widgets.FindButton(root, "button_characters_2");
    m_buttonPlay = m_widgets.FindButton(root, "button_play");
    m_buttonBelt = m_widgets.FindButton(root, "equipment/button_belt");
    m_buttonEquipment2 = m_widgets.FindButton(root, "button_equipment_2");
    m_buttonClose = m_widgets.FindButton(root, "button_close");
    m_buttonAutoEquip = m_widgets.FindButton(root, "button_auto_equip");
    SetUpDrawer(m_drawer, root, "map/map_area", "levelpreview_map_square", "levelpreview_map_locked");
    // The crew portraits (and pictures shared with other screens) may have been named by a layout
    // of a screen not shown yet: found here unloaded, they would draw as black squares.
    LoadPictures(root);
    m_equipSound = ZSound::Find("inventory_equip");
    // A change of a belt slot, the slot count or one of the two button settings reaches
    // OnPropertyChanged. The settings behind the time text are not among them; that text is
    // written again by ShowLevel and OnEnter.
    for (int i = 0; i < kIcons; ++i)
        m_widgets.Listen(&g_profileSlot[i]);
    for (ZProperty* setting :
         std::initializer_list<ZProperty*>{&g_profileNumSlots, &g_profileCrewButton, &g_profileEquipButton})
        m_widgets.Listen(setting);
    return 0;
}

// Gives the drawer the part of the grid that is in use and a way to ask for each cell. The
// callback holds the reader by reference, and both callers pass a local reader, so the drawer must
// not use the callback after Draw returns.
void ZLevelPreview::DrawLevelMap(ZLevelMapDrawer& drawer, const ZLevelLoader& reader)
{
    drawer.Draw(reader.GetUsedColumns(), reader.GetUsedRows(), reader.GetFirstUsedColumn(),
                reader.GetFirstUsedRow(), [&reader](int c, int r) { return int(reader.GetCellAt(c, r)); });
}

// Fills the card from a fresh read of the level's board, loading the card first if needed because
// the widgets are found in Build. When loading fails only the level is remembered. The result of
// the read is kept in m_boardRead, which decides what WriteTime shows and whether the dive button
// acts.
void ZLevelPreview::ShowLevel(ZLevel* level)
{
    if (!TestFlags(kStateLoaded))
        Load();
    m_level = level;
    if (!TestFlags(kStateLoaded))
        return;
    ZLevelLoader reader;
    m_boardRead = ReadBoard(level, reader);
    if (!m_boardRead)
    {
        // Nothing of the level shown before may stay on the card of one that cannot be read.
        m_drawer.Clear();
        m_levelSeconds = 0.0f;
        ShowFirst(m_difficulty, 0);
        for (ZSprite2D* token : m_tokens)
            SetShown(token, false);
        SetShown(m_hazardGroup, false);
        if (m_headline)
            m_headline->SetText(
                level ? FormatChecked(Localized("preview.title"), {ZFormatArg(level->number), ZFormatArg("")})
                            .c_str()
                      : "");
        // The card says why it shows nothing (the log says what is wrong with the file), and Dive!
        // waits for a board that can be played: the player closes the card and goes on from the
        // chart. A card opened where the script holds no level has no board to blame.
        if (m_description)
            m_description->SetText(
                WrapWords(Localized(level ? "notice.level" : "preview.nolevel"), kDescriptionLine).c_str());
        if (m_buttonPlay)
            m_buttonPlay->SetEnabled(false);
        if (level)
            std::fprintf(stderr, "Level card: level %i \"%s\" cannot be shown (%s); Dive! is off\n",
                         int(level->number), level->GetName(),
                         reader.GetError().empty() ? "its board file cannot be read"
                                                   : reader.GetError().c_str());
        else
            std::fprintf(stderr, "Level card: the campaign's script holds no level here; Dive! is off\n");
        // The score and the medal belong to the level and not to its board file, so they can be
        // shown even when the board could not be read.
        SetShown(m_completion, level && level->score != 0);
        for (int i = 0; i < 4; ++i)
            SetShown(m_medals[i], level && level->medal == i);
        // With m_boardRead false this empties the time text, so it has to come after the read
        // above.
        WriteTime();
        return;
    }
    DrawLevelMap(m_drawer, reader);
    ShowFirst(m_difficulty, reader.GetDifficulty());
    // The same button serves every level shown, so it must be turned on again after a level whose
    // board could not be read.
    if (m_buttonPlay)
        m_buttonPlay->SetEnabled(true);

    // Only the five creatures shown: the dive's token table (every look of every creature) is
    // the dive's to load and to give back.
    const ZTokenTypeInfo* rows[kLevelTokenTypes] = {};
    ChooseTokenTypes(reader.GetTokenNames(), level->GetName(), rows);
    // Slots for which no token type was chosen stay null in rows and their sprites are hidden. The
    // loop runs over kIcons, so kLevelTokenTypes must not be smaller than that.
    for (int i = 0; i < kIcons; ++i)
        if (m_tokens[i] && rows[i] && rows[i]->name)
        {
            const std::string path = std::string("resources:token_") + rows[i]->name + ".png";
            if (ZTexture* texture = ZTexture::FindOrLoad(path.c_str(), 0, kTextureLoadNow))
                m_tokens[i]->SetTexture(texture, true);
            SetShown(m_tokens[i], true);
        }
        else
        {
            SetShown(m_tokens[i], false);
        }

    const std::vector<std::string>& hazards = reader.GetFeatures();
    SetShown(m_hazardGroup, !hazards.empty());
    // A board may name more features than the card has icons; the first five are shown and the
    // rest are left out.
    const int hazardCount = std::min(int(hazards.size()), kIcons);
    ZToolTipManager* tips = ZToolTipManager::PeekInstance();
    for (int i = 0; i < kIcons; ++i)
    {
        if (!m_hazards[i])
            continue;
        if (i >= hazardCount)
        {
            SetShown(m_hazards[i], false);
            continue;
        }
        const std::string path = "resources:tile_status_" + hazards[size_t(i)] + ".png";
        if (ZTexture* texture = ZTexture::FindOrLoad(path.c_str(), 0, kTextureLoadNow))
            m_hazards[i]->SetTexture(texture, true);
        SetShown(m_hazards[i], true);
        // The feature's name is also the key of its tooltip, just as it is part of the picture's
        // file name above.
        if (tips)
            tips->RegisterToolTipForNode(hazards[size_t(i)].c_str(), m_hazards[i], true);
    }

    m_levelSeconds = reader.GetAirTime();
    if (m_headline)
        m_headline->SetText(FormatChecked(Localized("preview.title"),
                                          {ZFormatArg(level->number), ZFormatArg(reader.GetLevelName())})
                                .c_str());
    if (m_description)
        m_description->SetText(reader.GetLevelDescription());
    SetShown(m_completion, level->score != 0);
    // The medal is an index into the nodes "complete", "bronze", "silver" and "gold" found in
    // Build: 2 shows "silver" alone, and a value outside 0 to 3 shows none.
    for (int i = 0; i < 4; ++i)
        SetShown(m_medals[i], level->medal == i);
    WriteTime();
}

// Builds the time text from m_levelSeconds and the current profile settings, so both
// m_levelSeconds and m_boardRead must be up to date before the call. Without a board the text is
// empty. The text is kept in m_timeText even when the layout has no time node.
void ZLevelPreview::WriteTime()
{
    m_timeText = m_boardRead ? FormatLevelTime(m_levelSeconds, g_profileRelaxMode.GetValue(),
                                               g_profileAirless.GetValue(), CrewAirFactor(),
                                               Localized("preview.unlimited"))
                             : std::string();
    if (m_time)
    {
        m_time->SetText(m_timeText.c_str());
        FitBeside(m_time, m_difficulty[0]);
    }
}

// Brings everything that depends on the profile up to date, since the crew member, the belt or the
// upgrades may have changed since ShowLevel filled the card.
void ZLevelPreview::OnEnter()
{
    m_widgets.OnEnter();
    // A belt fill still waiting from an earlier visit is dropped; RefreshBelt below shows the belt
    // at once.
    m_autoEquipTime = -1e38;
    if (ZCharacterScreen::PeekInstance())
        for (int i = 0; i < kIcons; ++i)
            SetShown(m_portraits[i], i == g_profileCharacter.GetValue());
    WriteTime();
    RefreshBelt();
    ApplyButtons();
    // One line each time the card opens and closes, for whoever follows a session in the log.
    std::printf("Level card: shown %s\n", m_level ? m_level->GetName() : "(no level)");
    std::fflush(stdout);
}

void ZLevelPreview::OnLeave()
{
    m_widgets.OnLeave();
    std::printf("Level card: closed\n");
    std::fflush(stdout);
}

void ZLevelPreview::Update(double dt)
{
    (void)dt;
    FitBeside(m_time, m_difficulty[0]);
    // The value -1e38 in m_autoEquipTime means that no belt fill is waiting. Testing against -1e37
    // tells it from a real clock time without comparing floating-point numbers for equality.
    if (m_autoEquipTime <= -1e37)
        return;
    const double now = FrameClockNow();
    // After a click at 10.0 the belt stays empty at 10.5, and the first frame past 10.6 plays the
    // sound and shows the tools again. Setting the time back to -1e38 makes this happen once for
    // each click.
    if (now - m_autoEquipTime <= kEquipDelay)
        return;
    if (m_equipSound)
        m_equipSound->Play();
    m_autoEquipTime = -1e38;
    RefreshBelt();
}

// Rebuilds each belt slot from the profile and the inventory. Slots beyond the profile's count are
// hidden whole. Nothing is carried over from the last call, so it can be called at any time once
// the card is built.
void ZLevelPreview::RefreshBelt()
{
    ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    ZInventory* inventory = ZInventory::PeekInstance();
    const int slots = g_profileNumSlots.GetValue();
    for (int i = 0; i < kIcons; ++i)
    {
        const bool used = i < slots;
        SetShown(m_tools[i], used);
        SetShown(m_rings[i], used);
        SetShown(m_counts[i], used);
        // Each blink is stopped first, so a slot that has been refilled, emptied or taken away
        // does not go on blinking from before.
        if (m_blinks[i])
            m_blinks[i]->SetActive(false);
        if (!used || !m_tools[i])
            continue;
        const int id = ZAbilityManager::FindAbilityId(g_profileSlot[i].GetValue().c_str());
        // A slot whose name matches no ability keeps its ring and loses the tool and the count, so
        // it is seen as an empty place on the belt.
        if (id < 0 || !abilities)
        {
            SetShown(m_tools[i], false);
            SetShown(m_counts[i], false);
            continue;
        }
        if (ZTexture* icon = abilities->GetPowerIcon(id))
        {
            // The icon is shared with the ability manager and may not be loaded yet, so it is
            // loaded before the sprite takes it.
            LoadPicture(icon);
            m_tools[i]->SetTexture(icon, true);
        }
        // The count is what a dive can take along, not the whole stock: with a cap of 3 and 7 in
        // the inventory the card shows 3. Without an inventory it is 0, so the tool is drawn faint
        // and its count blinks.
        const int n = std::min(ZAbilityManager::GetItemCap(id), inventory ? inventory->GetCount(id) : 0);
        m_tools[i]->SetAlpha(n < 1 ? 0.4f : 1.0f);
        if (m_counts[i])
            m_counts[i]->SetTextF("%i", n);
        if (n == 0 && m_blinks[i])
        {
            // The countdown starts again from its full length, so the count does not begin partway
            // through an old blink.
            m_blinks[i]->remaining = kCountBlinkSeconds;
            m_blinks[i]->SetActive(true);
        }
    }
}

bool ZLevelPreview::IsCountBlinking(int slot) const
{
    return slot >= 0 && slot < kIcons && m_blinks[slot] && m_blinks[slot]->IsActive();
}

void ZLevelPreview::ApplyButtons()
{
    const bool equip = g_profileEquipButton.GetValue();
    // The casts give the elements one type, which the braced list needs; m_equipment is a ZNode
    // pointer already.
    for (ZNode* node : {static_cast<ZNode*>(m_buttonAutoEquip), static_cast<ZNode*>(m_buttonBelt),
                        static_cast<ZNode*>(m_buttonEquipment2), m_equipment})
        if (node)
            node->SetActive(equip);
    const bool crew = g_profileCrewButton.GetValue();
    // This button is only disabled when the crew setting is off, while the second crew button
    // below is made inactive.
    if (m_buttonCharacters)
        m_buttonCharacters->SetEnabled(crew);
    if (m_buttonCharacters2)
        m_buttonCharacters2->SetActive(crew);
}

// Which setting changed does not matter, because both calls below read all the settings they need.
// A change before the card is loaded can be ignored, as OnEnter makes the same two calls.
void ZLevelPreview::OnPropertyChanged(ZProperty* property)
{
    (void)property;
    if (!TestFlags(kStateLoaded))
        return;
    RefreshBelt();
    ApplyButtons();
}

void ZLevelPreview::Close()
{
    ZGame* game = ZGame::PeekInstance();
    // The pop takes away whichever state is on top, so it is done only while that state is the
    // card itself.
    if (game && game->GetTopState() == this)
        game->PopState();
}

void ZLevelPreview::OnClicked(ZButton2D* button)
{
    ZGame* game = ZGame::PeekInstance();
    // Clicks count only while the card is the top state, so one that arrives after another screen
    // has opened over it does nothing.
    if (!game || game->GetTopState() != this || !button)
        return;
    if (button == m_buttonCharacters || button == m_buttonCharacters2)
    {
        if (ZCharacterScreen* crew = ZCharacterScreen::PeekInstance())
            ZGame::GotoState(crew);
    }
    else if (button == m_buttonPlay)
    {
        ZLevelControl* campaign = ZLevelControl::PeekInstance();
        // The button is already disabled for a board that could not be read; the test of
        // m_boardRead here holds that rule however the click arrives.
        if (!campaign || !m_level || !m_boardRead)
            return;
        const auto& levels = campaign->GetLevels();
        // The campaign selects by index while the card holds a pointer, so the level is looked up
        // in the list: the fifth entry gives SelectLevel(4). A level that is not in the list
        // starts nothing.
        const auto it = std::find(levels.begin(), levels.end(), m_level);
        if (it == levels.end())
            return;
        // The level is selected first, so that the campaign already has it when the states are
        // cleared for it.
        campaign->SelectLevel(int(it - levels.begin()));
        game->ClearStates(campaign);
    }
    else if (button == m_buttonBelt || button == m_buttonEquipment2)
    {
        if (ZInventoryScreen* inventory = ZInventoryScreen::PeekInstance())
            ZGame::GotoState(inventory);
    }
    else if (button == m_buttonAutoEquip)
    {
        ZInventory* inventory = ZInventory::PeekInstance();
        // A true result starts the wait that Update ends; a false one leaves the belt as it is and
        // opens a tip, whose text depends on whether the shop level is still 0.
        if (inventory && inventory->ValidateToolBelt())
        {
            m_autoEquipTime = FrameClockNow();
            for (int i = 0; i < kIcons; ++i)
            {
                // The tools and rings are hidden after ValidateToolBelt returns, so a RefreshBelt
                // set off by slot settings changing during that call cannot bring them back before
                // the delay is over.
                SetShown(m_tools[i], false);
                SetShown(m_rings[i], false);
            }
        }
        else if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
        {
            tips->OpenTimedToolTip(g_profileShopLevel.GetValue() == 0 ? "noautopreshop" : "noauto", nullptr,
                                   0, 3.0f);
        }
    }
    else if (button == m_buttonClose)
    {
        Close();
    }
}

// Closes the card for a press beside it. The background is judged by its alpha and every other
// node by whether it lies under the card's root, so a press on a button or a text leaves the card
// open.
void ZLevelPreview::OnLeftDown(const SPointerState& state, ZNode* target, bool* handled)
{
    ZGame* game = ZGame::PeekInstance();
    if (!game || game->GetTopState() != this)
        return;
    bool close = false;
    if (target && target == m_background)
    {
        V3 local{state.x, state.y, 0.0f};
        // WorldToLocal changes the point in place, and HitTest needs it in the sprite's own
        // coordinates. A result of 0.05 counts as beside the card and 0.9 as on it.
        m_background->WorldToLocal(local);
        close = m_background->HitTest(V2{local.x, local.y}) < 0.2f;
    }
    else
    {
        // The walk goes up from the pressed node to look for the root. With no target the loop
        // does not run, so a press on nothing also closes the card.
        bool inside = false;
        for (ZNode* node = target; node; node = node->GetParent())
            if (node == GetRoot())
            {
                inside = true;
                break;
            }
        close = !inside;
    }
    if (!close)
        return;
    // The press is marked as handled before the card closes, so that it is not also taken as a
    // press on what lies beneath. The caller may pass null when it does not want the answer.
    if (handled)
        *handled = true;
    Close();
}

// ---------------------------------------------------------------------------------------------
// ZLevelPreviewMini

ZGroup* ZLevelPreviewMini::Create()
{
    // The new group becomes m_root only after its layout has been read. On a failure it is
    // released here and null is returned, and while m_root is null Show and Place do nothing.
    ZGroup* root = ZGroup::CreateNamed("levelpreviewmini");
    root->SetIs2D(true);
    if (ImportSceneFile(ZResourcePath(kLayout), root) != 0)
    {
        std::fprintf(stderr, "Small level card: %s is missing or broken\n", kLayout);
        ZFileNotices::GameFileDamaged(kLayout);
        root->Release();
        return nullptr;
    }
    m_root = root;
    char path[32];
    for (int i = 0; i < ZLevelPreview::kIcons; ++i)
    {
        std::snprintf(path, sizeof(path), "rating/icon_%i", i);
        m_rating[i] = root->FindNode(path);
        ::SetShown(m_rating[i], false);
    }
    m_headline = FindWidget<ZFontText>(root, "headline");
    m_time = FindWidget<ZFontText>(root, "time");
    m_level = FindWidget<ZFontText>(root, "level");
    float y = 0.0f;
    if (auto* card = ZEntityCast<ZGeom>(root->FindNode("levelinfo_card")))
        y = card->Position().y;
    m_anchors[0] = V3{0.0f, 0.0f, 0.0f};
    // Raising the root by 86 - 2 * y puts the card, which stands at y within the group, at 86 - y.
    // With y = -150 the root goes to 386 and the card to 236. Without a "levelinfo_card" node y is
    // 0 and the root goes to 86.
    m_anchors[1] = V3{0.0f, 86.0f - 2.0f * y, 0.0f};
    m_anchors[2] = V3{510.0f, 0.0f, 0.0f};
    m_side = 0;
    SetUpDrawer(m_drawer, root, "map_area", "levelpreview_map_mini", "levelpreview_map_locked_mini");
    return root;
}

// Fills the small card but does not make it visible; that is left to SetShown. The board file is
// read again on each call.
void ZLevelPreviewMini::Show(ZLevel* level)
{
    if (!m_root)
        return;
    ZLevelLoader reader;
    if (!ReadBoard(level, reader))
    {
        // The small card of a level that cannot be read shows its number and nothing else.
        m_drawer.Clear();
        if (m_time)
            m_time->SetText("");
        if (m_headline)
            m_headline->SetText("");
        if (m_level)
            m_level->SetText(
                level ? FormatChecked(Localized("preview.level"), {ZFormatArg(level->number)}).c_str() : "");
        ShowFirst(m_rating, 0);
        return;
    }
    ZLevelPreview::DrawLevelMap(m_drawer, reader);
    if (m_time)
        m_time->SetText(FormatLevelTime(reader.GetAirTime(), g_profileRelaxMode.GetValue(),
                                        g_profileAirless.GetValue(), ZLevelPreview::CrewAirFactor(),
                                        Localized("preview.unlimited"))
                            .c_str());
    if (m_headline)
        m_headline->SetText(reader.GetLevelName());
    if (m_level)
        m_level->SetText(FormatChecked(Localized("preview.level"), {ZFormatArg(level->number)}).c_str());
    ShowFirst(m_rating, reader.GetDifficulty());
}

// Chooses one of the three anchors made in Create. The position given decides only which anchor is
// used; the card does not follow the pointer from point to point.
void ZLevelPreviewMini::Place(float x, float y, bool force)
{
    if (!m_root)
        return;
    if (force)
        m_side = 2;
    else if (!(y > 0.0f && y < 150.0f))
        m_side = (x > -100.0f || y < 130.0f) ? 0 : 1;
    const V3& a = m_anchors[m_side];
    m_root->SetPositionXYZ(a.x, a.y, a.z - 250.0f);
}

// Inside the class the plain name SetShown means this method, so the leading colons are needed to
// reach the helper at the top, which also accepts a root that was never created.
void ZLevelPreviewMini::SetShown(bool shown)
{
    ::SetShown(m_root, shown);
}

bool ZLevelPreviewMini::IsShown() const
{
    return m_root && m_root->IsActive() && !m_root->IsHidden();
}
