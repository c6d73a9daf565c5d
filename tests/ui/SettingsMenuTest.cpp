// The settings screen on the real stack: its widgets bound to the engine's settings, cancel
// putting back what was in force on entry (quality included), save keeping the changes.
#include "engine/app/ZEngineSettings.h"
#include "engine/audio/ZAudioBase.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/ui/ZCheckBox2D.h"
#include "engine/ui/ZSettingsMenu.h"
#include "engine/ui/ZSlider2D.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ScreenTestSupport.h"

namespace
{
// Counts notifications, not values, so a test can tell a setting that was written back from one
// left alone.
class CountingListener : public IPropertyListener
{
public:
    void OnPropertyChanged(ZProperty*) override { ++count; }
    int count = 0;
};

class TestSettingsMenu : public uitest::LaidOutScreen<ZSettingsMenu>
{
public:
    using LaidOutScreen::LaidOutScreen;
    bool OpenRestartDialog(const char* text) override
    {
        restartTexts.push_back(text);
        return true;
    }
    std::vector<std::string> restartTexts;
};

// Every setting the menu touches, back at its default between tests.
void ResetSettings()
{
    // These settings are globals shared by the tests; one left out here would carry its value into
    // the next test. The particle factor is listed because quality drives it.
    for (ZProperty* p : std::initializer_list<ZProperty*>{
             &g_audioMute, &g_engineRenderWindow, &g_renderWidescreen, &g_audioVolumeMusic,
             &g_audioVolumeSound, &g_renderQuality, &g_particlesFactor, &g_renderWindowHotswitch})
        p->Reset(false);
}

class SettingsMenuTest : public uitest::ScreenTest
{
protected:
    void SetUp() override
    {
        // Done before the base set-up, so that it and the opened menu start from the defaults
        // whatever ran earlier.
        ResetSettings();
        ScreenTest::SetUp();
    }
    void TearDown() override
    {
        ScreenTest::TearDown();
        ResetSettings();
    }
    TestSettingsMenu menu{"resources:settingsmenu.xml"};
};

TEST_F(SettingsMenuTest, BuildingBindsEveryWidgetToItsSetting)
{
    ScopedSetting audioVolumeMusic(g_audioVolumeMusic, 0.8f);
    Open(&menu);
    ASSERT_TRUE(menu.IsActive());
    ASSERT_TRUE(menu.GetMusicSlider() && menu.GetEffectsSlider() && menu.GetSoundSlider());
    ASSERT_TRUE(menu.GetMuteBox() && menu.GetWindowBox() && menu.GetWidescreenBox());
    // Readouts show percent with at least two digits: 0.8 is "80", 1 is "100", and the 0.05 set
    // below is "05".
    EXPECT_EQ(menu.GetMusicSlider()->GetReadout()->GetText(), "80");
    EXPECT_EQ(menu.GetSoundSlider()->GetReadout()->GetText(), "100");
    g_audioVolumeMusic.SetValue(0.05f);
    EXPECT_EQ(menu.GetMusicSlider()->GetReadout()->GetText(), "05");
    EXPECT_TRUE(menu.GetWidescreenBox()->IsTicked());
    EXPECT_FALSE(menu.GetWindowBox()->IsTicked());

    // The window box is the setting as it stands, not inverted.
    ClickAt(-200.0f, 90.0f);
    EXPECT_TRUE(g_engineRenderWindow.GetValue());
    EXPECT_TRUE(menu.GetWindowBox()->IsTicked());
}

TEST_F(SettingsMenuTest, QualityDrivesTheParticleFactor)
{
    Open(&menu);
    struct Case
    {
        float quality, factor;
    };
    ScopedSettings quality(g_renderQuality);
    // The factor is 0.25 + 0.75 * quality, so 0.5 gives 0.625. Quality starts at 1 and the first
    // case is 0, which makes each step a real change.
    for (Case c : {Case{0.0f, 0.25f}, Case{1.0f, 1.0f}, Case{0.5f, 0.625f}})
    {
        g_renderQuality.SetValue(c.quality);
        EXPECT_FLOAT_EQ(g_particlesFactor.GetValue(), c.factor) << c.quality;
    }
}

TEST_F(SettingsMenuTest, CancelPutsBackWhatWasInForceOnEntry)
{
    // Set before Open, so 0.3 belongs to what the menu remembers on entry; the changes that cancel
    // has to undo come after it.
    ScopedSetting audioVolumeMusic(g_audioVolumeMusic, 0.3f);
    Open(&menu);
    CountingListener window, wide;
    g_engineRenderWindow.AddListener(&window);
    g_renderWidescreen.AddListener(&wide);

    ClickAt(-200.0f, 90.0f);  // window mode on
    ClickAt(-200.0f, 150.0f); // mute
    g_audioVolumeMusic.SetValue(0.9f);
    ScopedSetting renderQuality(g_renderQuality, 0.0f);
    ASSERT_TRUE(g_engineRenderWindow.GetValue());
    ASSERT_TRUE(g_audioMute.GetValue());
    // Drops the notification caused by the click, so that the count of 1 below comes from cancel
    // alone.
    window.count = 0;

    ClickAt(100.0f, -200.0f);
    Frames(3);
    EXPECT_FALSE(menu.IsActive());
    EXPECT_TRUE(screen.IsActive());
    EXPECT_FALSE(g_engineRenderWindow.GetValue());
    EXPECT_EQ(window.count, 1);
    EXPECT_EQ(wide.count, 0); // unchanged, so not re-notified
    EXPECT_FALSE(g_audioMute.GetValue());
    EXPECT_FLOAT_EQ(g_audioVolumeMusic.GetValue(), 0.3f);
    EXPECT_FLOAT_EQ(g_renderQuality.GetValue(), 1.0f);
    // Quality 0 had taken the factor to 0.25; putting quality back has to bring the factor back
    // with it.
    EXPECT_FLOAT_EQ(g_particlesFactor.GetValue(), 1.0f);
    // The listeners are locals and the settings are globals that outlive them, so they have to be
    // taken off before the test returns.
    g_engineRenderWindow.RemoveListener(&window);
    g_renderWidescreen.RemoveListener(&wide);
}

TEST_F(SettingsMenuTest, SaveKeepsTheChangesAndTheSnapshotIsRetakenOnEntry)
{
    Open(&menu);
    ClickAt(-200.0f, 150.0f);
    ClickAt(-100.0f, -200.0f);
    Frames(3);
    EXPECT_FALSE(menu.IsActive());
    EXPECT_TRUE(g_audioMute.GetValue());

    // Entered again: cancel goes back to the saved choice, not to the first entry's.
    Open(&menu);
    ClickAt(-200.0f, 150.0f);
    EXPECT_FALSE(g_audioMute.GetValue());
    ClickAt(100.0f, -200.0f);
    Frames(3);
    // The first entry's snapshot held false. Getting true here means that the second entry took a
    // new one.
    EXPECT_TRUE(g_audioMute.GetValue());
    // Save and cancel are heard once however often the menu is entered.
    ZButton2D* cancel = ZEntityCast<ZButton2D>(menu.GetRoot()->FindNode("cancel_button"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->ListenerCount(), 1u);
}

TEST_F(SettingsMenuTest, SavingAWindowModeChangeAsksForARestartOnlyWithoutLiveSwitching)
{
    struct Case
    {
        bool hotswitch, toggleWindow;
        size_t dialogs;
    };
    ScopedSettings hotswitch(g_renderWindowHotswitch);
    // Saving carries the window mode from case to case: the first turns it on, the second off, the
    // third leaves it off. A dialog needs both a change of mode and no live switching, which only
    // the first case has.
    for (Case c : {Case{false, true, 1}, Case{true, true, 0}, Case{false, false, 0}})
    {
        SCOPED_TRACE(std::to_string(c.hotswitch) + std::to_string(c.toggleWindow));
        g_renderWindowHotswitch.SetValue(c.hotswitch);
        menu.restartTexts.clear();
        Open(&menu);
        if (c.toggleWindow)
            ClickAt(-200.0f, 90.0f);
        ClickAt(-100.0f, -200.0f);
        Frames(3);
        EXPECT_FALSE(menu.IsActive());
        // An ASSERT, because reading entry 0 below would be out of range on an empty list.
        ASSERT_EQ(menu.restartTexts.size(), c.dialogs);
        if (c.dialogs)
        {
            EXPECT_EQ(menu.restartTexts[0], "settings.restart");
        }
    }
}

TEST_F(SettingsMenuTest, ALayoutWithoutItsWidgetsStillWorks)
{
    uitest::LaidOutScreen<ZSettingsMenu> bare{"resources:settingsmenu_bare.xml"};
    Open(&bare);
    ASSERT_TRUE(bare.IsActive());
    EXPECT_EQ(bare.GetMusicSlider(), nullptr);
    // No slider is bound here, yet cancel brings back 1: the menu has to remember the settings
    // themselves, not the values of its widgets.
    ScopedSetting audioVolumeSound(g_audioVolumeSound, 0.2f);
    ClickAt(100.0f, -200.0f);
    Frames(3);
    EXPECT_FALSE(bare.IsActive());
    EXPECT_FLOAT_EQ(g_audioVolumeSound.GetValue(), 1.0f);
}
} // namespace

// A press on a slider's track puts the knob under the pointer and the setting follows, as with a
// drag; a press beside the track moves nothing.
TEST_F(SettingsMenuTest, APressOnASlidersTrackMovesTheKnobThere)
{
    ScopedSetting audioVolumeMusic(g_audioVolumeMusic, 0.8f);
    Open(&menu);
    ZSlider2D* music = menu.GetMusicSlider();
    ASSERT_NE(music, nullptr);
    // The music track: 200 wide and 10 high, centred on (100, 150).
    struct Case
    {
        float x, y;
        float value;
    } cases[] = {{30.0f, 150.0f, 0.15f}, {180.0f, 153.0f, 0.9f}, {60.0f, 170.0f, 0.9f}};
    // The track spans x 0 to 200 and y 145 to 155, so the value is x / 200: 30 gives 0.15 and 180
    // gives 0.9. The third press, at y 170, misses and has to leave the 0.9 of the case before it,
    // so the order matters.
    for (const Case& c : cases)
    {
        ClickAt(c.x, c.y);
        EXPECT_NEAR(g_audioVolumeMusic.GetValue(), c.value, 1e-4f) << c.x << ", " << c.y;
        V3 knob;
        static_cast<ZGeom*>(music->GetKnob())->LocalToWorld(knob);
        EXPECT_NEAR(knob.x, 200.0f * c.value, 0.01f) << c.x << ", " << c.y;
    }
}
