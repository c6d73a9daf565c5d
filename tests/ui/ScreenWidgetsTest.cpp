// The screen helper on the real stack: widgets found by path (or by name anywhere) and type, and
// buttons heard only while their screen is entered, clicked with the pointer; buttons swapped
// while entered; settings heard from one list for the screen's whole life; the pointer heard while
// entered, and the profiles' news and named events until the list goes.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ZEventManager.h"
#include "engine/core/ZProperty.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZScreenWidgets.h"
#include "tests/support/ScreenTestSupport.h"
#include "tests/support/TestFiles.h"

using uitest::ButtonLog;

namespace
{
constexpr const char* kLayout = R"(<scenetree>
  <button2d name="ok" idle="ok_idle"><v3 property="position" x="0" y="0" z="0"/>
    <sprite2d name="ok_idle" width="100" height="50"/>
  </button2d>
  <button2d name="other" idle="other_idle"><v3 property="position" x="200" y="0" z="0"/>
    <sprite2d name="other_idle" width="100" height="50"/>
  </button2d>
  <group name="panel">
    <fonttext name="caption"/>
  </group>
</scenetree>)";

// A screen that hears "ok" through the helper, as the base screens do.
class HeardScreen : public ZGameState, public ButtonLog
{
public:
    const char* GetName() const override { return "HeardScreen"; }
    int Build() override
    {
        ZSceneXMLImport2 import;
        import.SetParentNode(GetRoot());
        const int result = import.ImportBuffer(kLayout, std::strlen(kLayout));
        ZSceneXMLImport2::SetCurrent(nullptr);
        widgets.Clear();
        ok = widgets.FindButton(GetRoot(), "ok");
        other = FindWidget<ZButton2D>(GetRoot(), "other");
        return result;
    }
    void OnEnter() override { widgets.OnEnter(); }
    void OnLeave() override { widgets.OnLeave(); }

    ZScreenWidgets widgets{this};
    ZButton2D* ok = nullptr;
    ZButton2D* other = nullptr;
};

// A screen that follows settings through the helper, as the chart follows the player's progress.
class FollowingScreen : public ZGameState, public ButtonLog, public IPropertyListener
{
public:
    const char* GetName() const override { return "FollowingScreen"; }
    void OnPropertyChanged(ZProperty* property) override { heard.push_back(property); }

    std::vector<ZProperty*> heard;
    ZScreenWidgets widgets{this, this};
};

// A screen that hears the pointer, the profiles and an event through the helper, as the chart
// does; the list can go before the screen, to show that it takes every subscription with it.
class ListeningScreen : public ZGameState,
                        public ButtonLog,
                        public IMousePointerListener,
                        public ZProfileListener,
                        public IEventListener
{
public:
    ListeningScreen() { widgets->HearPointer(this); }
    const char* GetName() const override { return "ListeningScreen"; }
    void OnEnter() override { widgets->OnEnter(); }
    void OnLeave() override { widgets->OnLeave(); }
    void OnMouseMove(const SPointerState&, ZNode*, bool*) override { ++moves; }
    int OnProfileLoaded() override
    {
        ++loads;
        return 0;
    }
    void OnEvent(const ZEvent& event) override { events.push_back(event.id.Value()); }

    std::optional<ZScreenWidgets> widgets{std::in_place, this};
    int moves = 0;
    int loads = 0;
    std::vector<uint32_t> events;
};

class ScreenWidgetsTest : public uitest::ScreenTest
{
protected:
    static size_t Listeners(ZButton2D* button)
    {
        return button->ZEventProducer<IButtonListener>::ListenerCount();
    }

    HeardScreen heard;
};

TEST_F(ScreenWidgetsTest, FindsWidgetsByPathAndType)
{
    Go(&heard);
    ZNode* root = heard.GetRoot();
    ASSERT_NE(heard.ok, nullptr);
    EXPECT_NE(FindWidget<ZFontText>(root, "panel/caption"), nullptr);
    // Missing, of another type, or without a root: null, never a wrong cast.
    EXPECT_EQ(FindWidget<ZButton2D>(root, "missing"), nullptr);
    EXPECT_EQ(FindWidget<ZButton2D>(root, "panel/caption"), nullptr);
    EXPECT_EQ(FindWidget<ZFontText>(root, "ok"), nullptr);
    EXPECT_EQ(FindWidget<ZButton2D>(nullptr, "ok"), nullptr);
    EXPECT_EQ(heard.widgets.FindButton(root, "missing"), nullptr);
    // By name at any depth, with the same typing.
    EXPECT_EQ(FindWidgetAnywhere<ZFontText>(root, "caption"), FindWidget<ZFontText>(root, "panel/caption"));
    EXPECT_NE(FindWidgetAnywhere<ZFontText>(root, "caption"), nullptr);
    EXPECT_EQ(FindWidgetAnywhere<ZButton2D>(root, "caption"), nullptr);
    EXPECT_EQ(FindWidgetAnywhere<ZButton2D>(nullptr, "ok"), nullptr);
    EXPECT_EQ(heard.widgets.FindButtonAnywhere(root, "ok"), heard.ok);
}

TEST_F(ScreenWidgetsTest, ButtonsFoundByNameAnywhereAreHeardOnlyWhileEntered)
{
    Go(&heard);
    ASSERT_EQ(heard.widgets.FindButtonAnywhere(heard.GetRoot(), "other"), heard.other);
    EXPECT_EQ(Listeners(heard.other), 1u);
    ClickAt(200.0f, 0.0f);
    EXPECT_TRUE(heard.Text().find("clicked:other") != std::string::npos);
    Go(&screen);
    EXPECT_EQ(Listeners(heard.other), 0u);
}

TEST_F(ScreenWidgetsTest, SettingsAreHeardFromOneListUntilTheScreenGoesEnteredOrNot)
{
    ZPropertyInt level("test.screenwidgets.level", "", "", 0, ZProperty::kNoGroup, 0, 10, 0);
    ZPropertyInt other("test.screenwidgets.other", "", "", 0, ZProperty::kNoGroup, 0, 10, 0);
    {
        FollowingScreen following;
        following.widgets.Listen(&level);
        following.widgets.Listen(&level);
        following.widgets.Listen(nullptr);
        EXPECT_TRUE(following.widgets.IsListening(&level));
        EXPECT_FALSE(following.widgets.IsListening(&other));
        EXPECT_EQ(level.ListenerCount(), 1u);

        // Before, while and after the screen is entered: every change is heard once.
        level.SetValue(1);
        following.widgets.OnEnter();
        level.SetValue(2);
        following.widgets.OnLeave();
        level.SetValue(3);
        other.SetValue(4);
        EXPECT_EQ(following.heard, (std::vector<ZProperty*>{&level, &level, &level}));
    }
    // The screen is gone: the list it subscribed from is the list it unsubscribed.
    EXPECT_EQ(level.ListenerCount(), 0u);
    level.SetValue(5);
}

TEST_F(ScreenWidgetsTest, ButtonsAreHeardOnlyWhileTheScreenIsEntered)
{
    Go(&heard);
    ASSERT_TRUE(heard.widgets.IsEntered());
    ClickAt(0.0f, 0.0f);
    EXPECT_TRUE(heard.Text().find("clicked:ok") != std::string::npos);
    EXPECT_EQ(Listeners(heard.ok), 1u);

    // Back to the test's own screen: the left screen's button no longer calls it.
    Go(&screen);
    EXPECT_FALSE(heard.widgets.IsEntered());
    EXPECT_EQ(Listeners(heard.ok), 0u);
    // Entering twice subscribes once; leaving twice unsubscribes once.
    heard.widgets.OnEnter();
    heard.widgets.OnEnter();
    EXPECT_EQ(Listeners(heard.ok), 1u);
    heard.widgets.OnLeave();
    heard.widgets.OnLeave();
    EXPECT_EQ(Listeners(heard.ok), 0u);
}

TEST_F(ScreenWidgetsTest, ButtonsSwappedWhileEnteredAreHeardAtOnce)
{
    Go(&heard);
    EXPECT_EQ(Listeners(heard.other), 0u);
    heard.widgets.Add(heard.other);
    heard.widgets.Add(heard.other);
    heard.widgets.Add(nullptr);
    EXPECT_EQ(Listeners(heard.other), 1u);
    heard.widgets.Remove(heard.ok);
    EXPECT_EQ(Listeners(heard.ok), 0u);
    ClickAt(200.0f, 0.0f);
    EXPECT_TRUE(heard.Text().find("clicked:other") != std::string::npos);

    Go(&screen);
    EXPECT_EQ(Listeners(heard.other), 0u);
    EXPECT_EQ(Listeners(heard.ok), 0u);
}
} // namespace

TEST_F(ScreenWidgetsTest, PointerIsHeardOnlyWhileTheScreenIsEntered)
{
    ListeningScreen listening;
    const size_t before = pointer->ZEventProducer<IMousePointerListener>::ListenerCount();
    MoveToLogical(10.0f, 10.0f);
    EXPECT_EQ(listening.moves, 0);

    Go(&listening);
    EXPECT_TRUE(listening.widgets->IsHearingPointer());
    EXPECT_EQ(pointer->ZEventProducer<IMousePointerListener>::ListenerCount(), before + 1);
    MoveToLogical(20.0f, 20.0f);
    EXPECT_GT(listening.moves, 0);

    // Left: the pointer no longer calls it, and entering again subscribes once.
    Go(&screen);
    EXPECT_FALSE(listening.widgets->IsHearingPointer());
    EXPECT_EQ(pointer->ZEventProducer<IMousePointerListener>::ListenerCount(), before);
    const int moves = listening.moves;
    MoveToLogical(30.0f, 30.0f);
    EXPECT_EQ(listening.moves, moves);
    listening.widgets->OnEnter();
    listening.widgets->OnEnter();
    EXPECT_EQ(pointer->ZEventProducer<IMousePointerListener>::ListenerCount(), before + 1);

    // The list goes while entered (the screen is torn down on top): the pointer lets go of it.
    listening.widgets.reset();
    EXPECT_EQ(pointer->ZEventProducer<IMousePointerListener>::ListenerCount(), before);
    MoveToLogical(40.0f, 40.0f);
    EXPECT_EQ(listening.moves, moves);
}

TEST_F(ScreenWidgetsTest, ProfilesAndEventsAreHeardUntilTheListGoesEnteredOrNot)
{
    qvtest::TempDir dir{"qvscreenwidgets"};
    auto* profiles = new ZProfileManager(dir.Path().c_str());
    ASSERT_TRUE(profiles->NewProfile("Ann"));
    ZEventManager* events = ZEventManager::GetInstance();
    auto Send = [events](ZNameId id)
    {
        ZEvent event;
        event.id = id;
        events->SendEvent(event);
    };
    const ZNameId shown("test.screenwidgets.shown");
    const ZNameId other("test.screenwidgets.other");
    {
        ListeningScreen listening;
        // No manager yet: nothing is listed, and a later call with one subscribes.
        listening.widgets->ListenProfiles(nullptr, &listening);
        EXPECT_FALSE(listening.widgets->IsListeningProfiles());
        listening.widgets->ListenProfiles(profiles, &listening);
        listening.widgets->ListenProfiles(profiles, &listening);
        EXPECT_EQ(profiles->ListenerCount(), 1u);
        EXPECT_TRUE(listening.widgets->ListenEvent(shown, &listening));
        EXPECT_FALSE(listening.widgets->ListenEvent(shown, &listening));
        EXPECT_FALSE(listening.widgets->ListenEvent(other, nullptr));
        EXPECT_TRUE(listening.widgets->IsListeningEvent(shown));
        EXPECT_FALSE(listening.widgets->IsListeningEvent(other));

        // Heard before, while and after the screen is entered, each once.
        profiles->LoadProfile();
        Send(shown);
        Go(&listening);
        profiles->LoadProfile();
        Send(shown);
        Send(other);
        Go(&screen);
        profiles->LoadProfile();
        Send(shown);
        EXPECT_EQ(listening.loads, 3);
        EXPECT_EQ(listening.events, std::vector<uint32_t>(3, shown.Value()));

        // The list goes before the screen: neither the manager nor the events call it again.
        listening.widgets.reset();
        EXPECT_EQ(profiles->ListenerCount(), 0u);
        profiles->LoadProfile();
        Send(shown);
        EXPECT_EQ(listening.loads, 3);
        EXPECT_EQ(listening.events.size(), 3u);
    }
    ZProfileManager::DestroyInstance();
    g_gameCurrentProfile.Reset(false);
    g_profileName.Reset(false);
}
