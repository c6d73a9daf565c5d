// The campaign script's entries: what each does when it runs, how it reads its attributes and
// what it writes to the progress file.
// Sections:
//   ZLevelControlEntry
//   ZLevel
//   ZLevelState
//   ZLevelDelay
//   ZLevelEvent
//   ZLevelProperty
#include "game/dive/campaign/ZLevelControlEntry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "engine/app/ZGame.h"
#include "engine/app/ZGameState.h"
#include "engine/core/ZMath.h"
#include "engine/core/ZProperty.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/import/ZStoryXMLImport.h"
#include "engine/ui/ZStoryScreen.h"
#include "game/common/IGameShell.h"
#include "game/common/ZInstalled.h"
#include "game/common/ZThemes.h"
#include "game/dive/campaign/ZLevelControl.h"

namespace
{
// True when the screen is a story whose file has no page of that name. The story is read first
// when it has not been yet; a story that cannot be read has no pages either.
bool StoryLacksPage(ZGameState* screen, const std::string& page)
{
    // A screen that is no story never lacks a page, so Run opens it as usual.
    auto* story = dynamic_cast<ZStoryScreen*>(screen);
    if (!story)
        return false;
    story->Load();
    const ZStoryXMLImport* reader = story->GetReader();
    if (!reader)
        return true;
    // Null paragraphs are skipped, and the id must match exactly, upper and lower case included.
    for (const SStoryParagraph* paragraph : reader->GetParagraphs())
        if (paragraph && paragraph->id == page)
            return false;
    return true;
}

// The names become ids at compile time, so the SetAttribute chains below compare numbers instead
// of strings.
constexpr ZNameId kAttrLci{"lci"};
constexpr ZNameId kAttrName{"name"};
constexpr ZNameId kAttrScore{"score"};
constexpr ZNameId kAttrMedal{"medal"};
constexpr ZNameId kAttrKey{"key"};
constexpr ZNameId kAttrLevel{"level"};
constexpr ZNameId kAttrNumber{"number"};
constexpr ZNameId kAttrSsi{"ssi"};
constexpr ZNameId kAttrStory{"story"};
constexpr ZNameId kAttrMission{"mission"};
constexpr ZNameId kAttrValue{"value"};
constexpr ZNameId kAttrTip{"tip"};
constexpr ZNameId kAttrTime{"time"};
constexpr ZNameId kAttrPersistent{"persistent"};

// An integer attribute; the fallback when the text holds no number (a wrong type in a file).
int32_t IntOr(const char* text, int32_t fallback)
{
    int32_t value = 0;
    return text && ParseSettingInt(text, &value) ? value : fallback;
}

std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

void WriteInt(ISaveVisitor* visitor, const char* name, int32_t value)
{
    // The longest int32_t, "-2147483648", takes 11 characters and the terminator, so 16 bytes hold
    // any value.
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%i", int(value));
    visitor->Attribute(name, buffer);
}

// A child element handed to a setter, as an entry; null for text or another kind of object.
ZLevelControlEntry* HandedEntry(const char* value)
{
    // The lookup gives a const object, but an entry that is to be adopted must be writable, hence
    // the const_cast. Nothing is owned here yet.
    const ZEntity* child = SerializedChild<ZEntity>(value);
    return ZEntityCast<ZLevelControlEntry>(const_cast<ZEntity*>(child));
}
} // namespace

IDiveStarter* GetDiveStarter()
{
    return ZInstalled<IDiveStarter>::Get();
}

void SetDiveStarter(IDiveStarter* starter)
{
    ZInstalled<IDiveStarter>::Set(starter);
}

void RemoveDiveStarter(IDiveStarter* starter)
{
    ZInstalled<IDiveStarter>::Remove(starter);
}

int32_t ParseMedalName(const char* text)
{
    if (!text)
        return kMedalNone;
    // The index found is the medal value itself, so kMedalNames must keep the order of the kMedal
    // constants: the text at index 3 reads as kMedalGold.
    for (int32_t i = 0; i < kMedalCount; ++i)
        if (std::strcmp(text, kMedalNames[i]) == 0)
            return i;
    return kMedalNone;
}

int32_t ParseThemeName(const char* text)
{
    // The draw is made on each call, so the same "random" text can give another theme the next
    // time; the result lies between 0 and kThemeCount - 1.
    if (text && std::strcmp(text, "random") == 0)
        return std::rand() % kThemeCount;
    return FindThemeIndex(text);
}

// ---------------------------------------------------------------------------------------------
// ZLevelControlEntry

void ZLevelControlEntry::ApplySettings()
{
    ZPropertyManager* manager = ZPropertyManager::PeekInstance();
    if (!manager)
        return;
    // The nearest change of a setting is the one that holds.
    std::unordered_set<std::string_view> seen;
    // The walk goes from this entry backwards. If this entry sets a=1 and an earlier one a=0 and
    // b=3, a becomes 1 and b becomes 3. The set holds views into the entries' own strings, so no
    // settings may be changed during the walk.
    for (const ZLevelControlEntry* entry = this; entry; entry = entry->settingsBefore)
    {
        for (const auto& [name, text] : entry->settings)
        {
            // A name counts as seen even when no property of that name exists.
            if (!seen.insert(name).second)
                continue;
            ZProperty* property = manager->Find(name);
            // The comparison keeps listeners from being told about a value that already holds.
            if (property && !property->EqualsText(text.c_str()))
                property->SetFromText(text.c_str(), false, true);
        }
    }
}

bool ZLevelControlEntry::SetAttribute(uint32_t id, const char* name, const char* value)
{
    (void)name;
    // When a child element arrives, value points to an object and not to text, so that must be
    // ruled out before the value is parsed.
    if (id == kAttrLci.Value() && !SerializedChild<ZEntity>(value))
    {
        lci = IntOr(value, -1);
        // -1 means no index, and WriteAttributes leaves it out; "-7" or text without a number ends
        // up the same.
        if (lci < -1)
            lci = -1;
        return true;
    }
    return false;
}

void ZLevelControlEntry::WriteAttributes(ISaveVisitor* visitor) const
{
    if (visitor && lci != -1)
        WriteInt(visitor, "lci", lci);
}

void ZLevelControlEntry::SetAssignment(const std::string& name, const std::string& value)
{
    // An existing name is overwritten in place, because the readers stop at the first match: a
    // second pair with the same name would never be seen.
    for (auto& assignment : settings)
    {
        if (assignment.first == name)
        {
            assignment.second = value;
            return;
        }
    }
    settings.emplace_back(name, value);
}

const std::string* ZLevelControlEntry::FindAssignment(const std::string& name) const
{
    // This has the same order as ApplySettings, so both agree on which change holds. The pointer
    // leads into an entry's settings and may dangle once SetAssignment adds to that entry.
    for (const ZLevelControlEntry* entry = this; entry; entry = entry->settingsBefore)
        for (const auto& assignment : entry->settings)
            if (assignment.first == name)
                return &assignment.second;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// ZLevel

void ZLevel::Reset()
{
    // Only the result is forgotten. The board, the key and the flags of the last Run stay; the
    // next Run clears those flags itself.
    score = 0;
    medal = kMedalNone;
}

void ZLevel::SetBoardName(const char* name)
{
    // Name and path are set together so that they cannot disagree; set the name through here only.
    m_name = Text(name);
    m_boardPath = "resources:boards/" + m_name;
}

void ZLevel::Run()
{
    // At most one of the three flags is true after a run: passed without a dive, refused by the
    // dive, or started.
    m_passed = false;
    m_started = false;
    m_refused = false;
    IDiveStarter* starter = GetDiveStarter();
    if (!starter->CanStartLevels())
    {
        // Without the dive the campaign goes on without a medal rather than stopping for good.
        std::fprintf(stderr, "Campaign: no dive screen to play level %i \"%s\"; passed\n", int(number),
                     m_name.c_str());
        m_passed = true;
        return;
    }
    ZGameState* dive = starter->StartLevel(this);
    if (!dive)
    {
        // The dive has said why; the campaign decides where the player goes instead.
        m_refused = true;
        return;
    }
    m_started = true;
    if (ZGame* game = ZGame::PeekInstance())
        game->ClearStates(dive);
}

bool ZLevel::SetAttribute(uint32_t id, const char* name, const char* value)
{
    // A level takes no child elements; refusing them first keeps every branch below working on
    // text.
    if (SerializedChild<ZEntity>(value))
        return false;
    if (id == kAttrName.Value())
    {
        SetBoardName(value);
        return true;
    }
    if (id == kAttrMedal.Value())
    {
        medal = ParseMedalName(value);
        return true;
    }
    if (id == kAttrScore.Value())
    {
        // Text without a number and negative scores both give 0.
        score = IntOr(value, 0);
        if (score < 0)
            score = 0;
        return true;
    }
    if (id == kAttrKey.Value())
    {
        key = IntOr(value, -1);
        return true;
    }
    return ZLevelControlEntry::SetAttribute(id, name, value);
}

void ZLevel::WriteAttributes(ISaveVisitor* visitor) const
{
    if (!visitor)
        return;
    // The name is written each time, the medal and score only when they differ from their
    // defaults, so a missing attribute reads back as no medal or a score of 0. The key is read but
    // not written.
    visitor->Attribute("name", m_name.c_str());
    if (medal != kMedalNone)
    {
        const char* text = MedalName(medal);
        visitor->Attribute("medal", text ? text : "");
    }
    if (score > 0)
        WriteInt(visitor, "score", score);
    ZLevelControlEntry::WriteAttributes(visitor);
}

// ---------------------------------------------------------------------------------------------
// ZLevelState

ZLevelState::~ZLevelState() = default;

// These texts serve as names in the script, as the kind asked of the game shell and in log lines,
// so changing one affects all three.
const char* ZLevelState::KindName(int32_t kind)
{
    switch (kind)
    {
    case kStory:
        return "story";
    case kBigStory:
        return "bigstory";
    case kMap:
        return "map";
    case kCharacters:
        return "characters";
    case kBonus:
        return "bonus";
    case kShop:
        return "shop";
    default:
        return "";
    }
}

int32_t ZLevelState::ParseKind(const char* text)
{
    if (!text)
        return kNone;
    // Going through KindName keeps reading and naming in step. A new kind must be added to this
    // list, to KindName and to the fallback names in ResolveTarget.
    for (int32_t kind : {kStory, kBigStory, kMap, kCharacters, kBonus, kShop})
        if (std::strcmp(text, KindName(kind)) == 0)
            return kind;
    return kNone;
}

ZGameState* ZLevelState::ResolveTarget() const
{
    if (kind == kNone || kind == kBigStory)
        return nullptr;
    if (ZGameState* screen = GetGameShell()->GetCampaignScreen(KindName(kind), level))
        return screen;
    ZGame* game = ZGame::PeekInstance();
    if (!game)
        return nullptr;
    // The screens' own state names, for a game object that does not hand them out.
    char name[32];
    // The shell has been asked first; these names are tried only when it gave no screen.
    switch (kind)
    {
    case kStory:
        if (ZGameState* story = game->FindState("gamestoryscreen"))
            return story;
        return game->FindState("storyscreen");
    case kMap:
        return game->FindState("mapscreen");
    case kCharacters:
        return game->FindState("characterscreen");
    case kBonus:
        // Level 3 gives "hiddenobjectgame3". Even the longest number makes 16 + 11 characters and
        // the terminator, 28 of the 32 bytes.
        std::snprintf(name, sizeof(name), "hiddenobjectgame%i", int(level));
        return game->FindState(name);
    case kShop:
        std::snprintf(name, sizeof(name), "shop%i", int(level));
        return game->FindState(name);
    default:
        return nullptr;
    }
}

void ZLevelState::Reset()
{
    // ssi returns to the first step and the children forget their runs too. The story flag keeps
    // its value.
    m_current = nullptr;
    ssi = 0;
    m_shown = false;
    m_target = nullptr;
    for (auto& child : m_children)
        child->Reset();
}

bool ZLevelState::HasMoreSteps() const
{
    return ssi < int32_t(m_children.size()) - 1;
}

void ZLevelState::StartNextChild()
{
    // ssi is the index of the next child to start, not of the current one. It moves on before the
    // child runs, so while child 0 is current ssi is 1. Past the end there is no current child.
    if (ssi >= 0 && ssi < int32_t(m_children.size()))
    {
        m_current = m_children[size_t(ssi)].get();
        ++ssi;
        // The screen is looked up anew on each Run, so an event gets it only now, just before it
        // is sent. It may be null.
        if (ZLevelEvent* event = ZEntityCast<ZLevelEvent>(m_current))
            event->target = m_target;
        m_current->Run();
    }
    else
    {
        m_current = nullptr;
    }
}

void ZLevelState::Run()
{
    // ssi is not cleared here: after CopyFrom the run goes on at the saved step. Only Reset leads
    // back to the first.
    m_shown = false;
    m_storyMissing = false;
    // The flag is set before the screen is looked up, so the story counts as reached even when its
    // page is missing or no screen exists.
    if (m_storyFlag)
    {
        m_storyFlag->SetFromText("true", false, true);
    }
    m_target = ResolveTarget();
    // A story with nothing to tell is passed here, without opening the screen only for it to
    // close again: a script of many such entries would otherwise keep the player before a black
    // screen for as many frames.
    if (m_target && kind == kStory && StoryLacksPage(m_target, story))
    {
        // With the target dropped, the children still run, but as steps without a screen.
        m_storyMissing = true;
        m_target = nullptr;
    }
    else if (m_target)
    {
        // The screen is given its content before it becomes the current state.
        GetGameShell()->PrepareCampaignScreen(KindName(kind), level, story.c_str(), mission.c_str(),
                                              value.c_str(), tip.c_str());
        ZGame::GotoState(m_target);
        m_shown = ZGame::PeekInstance() != nullptr;
    }
    else if (!m_storyMissing)
    {
        std::fprintf(stderr, "Campaign: no %s screen for entry %i (\"%s\"); passed\n",
                     kind == kNone ? "such" : KindName(kind), int(lci), KindName(kind));
    }
    // The first step starts whether or not a screen was opened.
    StartNextChild();
}

void ZLevelState::Update(double dt)
{
    // Steps that are done at once, such as events, are passed within one frame, while a delay that
    // still has time to run stops the loop. The guard limits a frame to one start more than there
    // are children, 4 for 3.
    size_t guard = m_children.size() + 1;
    while (m_current && m_current->IsDone() && guard-- > 0)
        StartNextChild();
    ZGame* game = ZGame::PeekInstance();
    // A step's time runs only while the entry's screen is on top, so a delay stands still when
    // something covers it. A delay that runs out here is followed by the next step in the next
    // Update.
    if (m_current && (!m_target || (game && game->GetTopState() == m_target)))
        m_current->Update(dt);
}

bool ZLevelState::IsDone() const
{
    // While its screen is in play the entry is not done, however far its steps have come.
    if (m_target && m_target->IsInPlay())
        return false;
    return ssi >= int32_t(m_children.size()) - 1;
}

void ZLevelState::ApplySettings()
{
    if (m_children.empty())
    {
        ZLevelControlEntry::ApplySettings();
        return;
    }
    // The child at ssi stands for the whole entry, and its own chain of settingsBefore is walked.
    // An index out of range takes the last child: with 3 children, ssi 3 gives index 2.
    const size_t index = ssi >= 0 && size_t(ssi) < m_children.size() ? size_t(ssi) : m_children.size() - 1;
    m_children[index]->ApplySettings();
}

void ZLevelState::CopyFrom(const ZLevelControlEntry& other)
{
    // Only the position is taken over; kind, story and children remain those of the script. An
    // entry of another class changes nothing.
    const ZLevelState* saved = ZEntityCast<ZLevelState>(&other);
    if (!saved)
        return;
    // A hand-edited file may hold any number; only positions among the children make sense.
    const int32_t last = int32_t(m_children.size());
    // The number of children is itself allowed and means that each has been started. With 3
    // children, 7 becomes 3 and -2 becomes 0.
    ssi = saved->ssi < 0 ? 0 : (saved->ssi > last ? last : saved->ssi);
}

bool ZLevelState::SetAttribute(uint32_t id, const char* name, const char* value)
{
    if (ZLevelControlEntry* child = HandedEntry(value))
    {
        // Children are the steps shown over the screen; levels and screens are top-level only.
        if (!ZEntityCast<ZLevelEvent>(child) && !ZEntityCast<ZLevelProperty>(child) &&
            !ZEntityCast<ZLevelDelay>(child))
        {
            std::fprintf(stderr, "Campaign: a %s inside a screen entry is ignored\n",
                         child->GetElementName());
            return false;
        }
        // The class is checked before adoption, so a refused child is not taken over. From here
        // the entry owns the child.
        std::unique_ptr<ZLevelControlEntry> owned = ZLevelControl::AdoptImported(child);
        if (!owned)
            return false;
        m_children.push_back(std::move(owned));
        return true;
    }
    if (SerializedChild<ZEntity>(value))
        return false;
    if (id == kAttrName.Value())
    {
        kind = ParseKind(value);
        return true;
    }
    // Both names fill the same field, so the one read last wins.
    if (id == kAttrLevel.Value() || id == kAttrNumber.Value())
    {
        level = IntOr(value, 0);
        return true;
    }
    if (id == kAttrSsi.Value())
    {
        // The number is taken as it stands, since children may still follow; StartNextChild and
        // CopyFrom check its range.
        ssi = IntOr(value, 0);
        return true;
    }
    if (id == kAttrStory.Value())
    {
        story = Text(value);
        return true;
    }
    if (id == kAttrMission.Value())
    {
        mission = Text(value);
        return true;
    }
    if (id == kAttrValue.Value())
    {
        this->value = Text(value);
        return true;
    }
    if (id == kAttrTip.Value())
    {
        tip = Text(value);
        return true;
    }
    return ZLevelControlEntry::SetAttribute(id, name, value);
}

void ZLevelState::OnLoaded()
{
    // The flag is made here and not in SetAttribute because it needs both kind and story, which
    // can come in any order. Later calls do nothing.
    if (!m_firstLoad)
        return;
    m_firstLoad = false;
    // Temporary entries of a progress file make no settings.
    if (kind != kStory || story.empty() || ZLevelControl::IsReadingProgress())
        return;
    ZLevelControl* control = ZLevelControl::GetImporting();
    if (!control)
        return;
    m_storyFlag = control->GetOrCreateStoryFlag(story);
    if (m_storyFlag)
        control->AddPersistent(m_storyFlag);
}

void ZLevelState::WriteAttributes(ISaveVisitor* visitor) const
{
    if (!visitor)
        return;
    // ssi is written even when it is 0. Kind and story are left out, as CopyFrom would not use
    // them.
    WriteInt(visitor, "ssi", ssi);
    ZLevelControlEntry::WriteAttributes(visitor);
}

// ---------------------------------------------------------------------------------------------
// ZLevelDelay

void ZLevelDelay::CopyFrom(const ZLevelControlEntry& other)
{
    if (const ZLevelDelay* saved = ZEntityCast<ZLevelDelay>(&other))
        elapsed = saved->elapsed;
}

bool ZLevelDelay::SetAttribute(uint32_t id, const char* name, const char* value)
{
    if (id == kAttrTime.Value() && !SerializedChild<ZEntity>(value))
    {
        // Without text the duration is 0, and such a delay is done at once, because IsDone accepts
        // 0 <= 0.
        duration = value ? ParseFloatWithPi(value) : 0.0f;
        return true;
    }
    return ZLevelControlEntry::SetAttribute(id, name, value);
}

// ---------------------------------------------------------------------------------------------
// ZLevelEvent

void ZLevelEvent::Run()
{
    // The cast gives null both for a missing screen and for one that takes no events. Either way
    // the entry is done at once and the campaign is not held up.
    ILevelEventTarget* receiver = dynamic_cast<ILevelEventTarget*>(target);
    if (!receiver)
    {
        std::fprintf(stderr, "Campaign: event \"%s\" (entry %i) has no screen to take it; passed\n",
                     eventName.c_str(), int(lci));
        return;
    }
    ZEvent event;
    event.id = eventId;
    event.args = args;
    receiver->OnLevelEvent(event);
}

bool ZLevelEvent::SetAttribute(uint32_t id, const char* name, const char* value)
{
    if (SerializedChild<ZEntity>(value))
        return false;
    if (id == kAttrName.Value())
    {
        eventName = Text(value);
        eventId = value ? ZNameId(value) : ZNameId();
        return true;
    }
    // The base goes first so that "lci" is taken as the index and does not end up among the
    // arguments.
    if (ZLevelControlEntry::SetAttribute(id, name, value))
        return true;
    // Every attribute left over becomes an argument under its own name: x="3" arrives as x with
    // the text "3". That is why no text attribute is refused.
    if (name && value)
        args.Set(name, value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// ZLevelProperty

void ZLevelProperty::Run()
{
    // A property that was not found when the script loaded is looked up again here. If it is still
    // unknown, the entry does nothing.
    if (!property)
    {
        if (ZPropertyManager* manager = ZPropertyManager::PeekInstance())
            property = manager->Find(name);
    }
    if (property)
        property->SetFromText(value.c_str(), false, true);
}

bool ZLevelProperty::SetAttribute(uint32_t id, const char* name, const char* value)
{
    if (SerializedChild<ZEntity>(value))
        return false;
    if (id == kAttrName.Value())
    {
        this->name = Text(value);
        return true;
    }
    if (id == kAttrValue.Value())
    {
        this->value = Text(value);
        return true;
    }
    if (id == kAttrPersistent.Value())
    {
        // Only the first character is checked for '1', so "10" is true as well; "True" is false,
        // because case counts.
        persistent = value && (value[0] == '1' || std::strcmp(value, "true") == 0);
        return true;
    }
    return ZLevelControlEntry::SetAttribute(id, name, value);
}

void ZLevelProperty::OnLoaded()
{
    if (m_resolved)
        return;
    // This is marked even when the lookup below fails; Run then makes up for it.
    m_resolved = true;
    if (ZPropertyManager* manager = ZPropertyManager::PeekInstance())
        property = manager->Find(name);
    // Registration needs a property already known at load time. Entries read from a progress file
    // are left out, so that loading a save adds nothing to the script's persistent settings.
    if (persistent && property && !ZLevelControl::IsReadingProgress())
        if (ZLevelControl* control = ZLevelControl::GetImporting())
            control->AddPersistent(property);
}
