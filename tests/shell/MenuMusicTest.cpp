// The main menu's music in the real game, heard as a player hears it: the game plays a recorded
// session with its sound going to SDL's disk driver, and the samples written while the main menu
// stands are measured. The menu has its music at start, back from the chart's Menu button, and
// back from the chart after a dive left with the pause menu's "To the chart". The sound effects are
// turned down for the run, so what is heard is the music alone (the chart's sea is an effect).
// Then, in the game object on the real mixer, the longer ways back to the menu after the chart
// silenced the music: through the settings, the high scores, the help, a focus loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/ZEngineSettings.h"
#include "engine/audio/ZAudioBase.h"
#include "engine/audio/ZAudioDirectSound.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/audio/ISoundDevice.h"
#include "game/shell/ZGameHighscoreMenu.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZGameSettingsMenu.h"
#include "tests/shell/MapSession.h"
#include "tests/shell/MixerShellTest.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
constexpr int kRate = 44100;
constexpr size_t kFrameBytes = 4; // 16-bit stereo
// The pause menu's "To the chart" and the question's yes (window pixels).
inline const SPoint kPauseLeave = {400.0f, 420.0f};
inline const SPoint kQuestionYes = {300.0f, 358.0f};
// The stay on the main menu that is measured, in the game's seconds, from past the music's fade-in
// of one second to the next step of the session. The game's clock and the sound device's may run
// apart (a busy machine draws fewer frames a second, an idle one more), so the stay is marked in
// the recording by a picture at each end, not timed.
constexpr float kMenuSettle = 2.5f;
constexpr float kMenuStay = 5.0f;

// On the main menu: the music's fade-in, then a picture at the start and at the end of the stay.
void MenuStay(divesession::DiveWriter& session)
{
    session.Idle(kMenuSettle);
    session.Shot();
    session.Idle(kMenuStay);
    session.Shot();
}

// A new player ("Ann") on the main menu (stay 1), Play, past the opening story and the crew screen
// onto the chart, the chart's Menu (stay 2); Play again onto the chart, the first level's card and
// its dive, Escape, "To the chart" and yes, the chart's Menu (stay 3); Escape on the main menu
// leaves the game.
bool WriteMenuMusicSession(const std::string& path)
{
    divesession::DiveWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(8.0f); // splash, loading, the name entry opens
    for (char c : std::string("Ann"))
        session.Session().Key(c, 0x1E);
    session.Idle(0.25f);
    session.Session().Key(13, 0x1C); // the profile is made and the menu is free
    MenuStay(session);               // 1: the main menu at start
    session.Session().Click(mapsession::kMenuPlay);
    session.Idle(3.0f);
    mapsession::PassTheOpening(session);
    session.Idle(2.0f);
    session.Session().Click(mapsession::kMapMenu);
    MenuStay(session); // 2: the main menu from the chart
    session.Session().Click(mapsession::kMenuPlay);
    session.Idle(4.0f);
    session.Session().Click(mapsession::kMapDive);
    session.Idle(1.5f);
    session.Session().Click(mapsession::kCardDive);
    session.Idle(6.0f);              // the board fades in and its music starts
    session.Session().Key(27, 0x01); // the pause menu
    session.Idle(1.0f);
    session.Session().Click(kPauseLeave);
    session.Idle(1.0f);
    session.Session().Click(kQuestionYes);
    session.Idle(4.0f); // the chart again
    session.Session().Click(mapsession::kMapMenu);
    MenuStay(session);               // 3: the main menu from the chart after the dive
    session.Session().Key(27, 0x01); // Escape on the main menu leaves the game
    session.Idle(2.0f);
    return true;
}

// What one run left, with what it sounded like: the samples the disk driver wrote, and how many
// bytes of them there were when each picture appeared.
struct SHeardRun
{
    SReplay run;
    std::vector<uint8_t> sound;
    std::vector<uintmax_t> atPicture;
};

uintmax_t SizeOf(const fs::path& file)
{
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

// Plays the session once with the sound on the disk driver, watching for each picture as it is
// written to note where the recording stands at that moment.
bool PlayHeard(const std::string& args, SHeardRun& heard)
{
    const fs::path home = HomeWithSession(WriteMenuMusicSession);
    if (home.empty())
        return false;
    const fs::path sound = home / "sound.raw";
    std::string command = GameCommand(home.string(), args);
    const std::string dummy = "SDL_AUDIODRIVER=dummy";
    const size_t at = command.find(dummy);
    if (at == std::string::npos)
        return false;
    command.replace(at, dummy.size(), "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + sound.string() + "'");

    std::fflush(stdout);
    qvtest::GameProcess game(command, SessionFile(home.string()));
    qvtest::SGameRun result;
    std::atomic<bool> over{false};
    std::thread waiter(
        [&]
        {
            result = game.Wait();
            over = true;
        });
    while (!over)
    {
        const fs::path next =
            home / ("Quorvane Screenshot " + std::to_string(heard.atPicture.size() + 1) + ".png");
        if (fs::exists(next))
            heard.atPicture.push_back(SizeOf(sound));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    heard.run.code = result.stalled || result.signal ? -1 : result.code;
    heard.sound = [&]
    {
        const std::string bytes = Slurp(sound);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }();
    CollectReplay(home, heard.run);
    return true;
}

// The loudness (root mean square over both channels) of each whole half second of the recording
// between the bytes `from` and `to`.
std::vector<double> HalfSecondLoudness(const std::vector<uint8_t>& sound, uintmax_t from, uintmax_t to)
{
    std::vector<double> halves;
    const size_t half = size_t(kRate / 2) * kFrameBytes;
    size_t start = size_t(from) - size_t(from) % kFrameBytes;
    const size_t end = std::min(sound.size(), size_t(to));
    for (; start + half <= end; start += half)
    {
        double sum = 0.0;
        for (size_t b = start; b < start + half; b += 2)
        {
            const double v = double(int16_t(uint16_t(sound[b] | (sound[b + 1] << 8))));
            sum += v * v;
        }
        halves.push_back(std::sqrt(sum / double(half / 2)));
    }
    return halves;
}
} // namespace

TEST(MenuMusic, TheMainMenuPlaysItsMusicHoweverItIsReached)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // What is heard is the same in every build, and a minute of play takes ten under the
    // sanitizers; they watch the same ways back in MenuMusicWaysTest.
    GTEST_SKIP() << "too slow to replay in a sanitizer build";
#endif
    // The disk driver records on the clock while the fixed step runs as fast as the game can: a
    // game drawing one frame in eight crosses a five-second stay in under a second of recording,
    // one drawing every other frame in about half its length.
    const std::string args = std::string("play --engine.fixedstep=") + divesession::kStepText +
                             " --engine.randomseed=7 --engine.render.system=renderopengl --engine.drawevery=2"
                             " --engine.audio.volume.sound=0 --engine.audio.volume.music=1";
    SHeardRun heard;
    ASSERT_TRUE(PlayHeard(args, heard));
    ASSERT_EQ(heard.run.code, 0) << heard.run.out;
    // The way was walked: the campaign's first board was dived and left through the pause menu.
    EXPECT_NE(heard.run.out.find("Dive playing: sand_01"), std::string::npos) << heard.run.out;
    ASSERT_EQ(heard.atPicture.size(), 6u) << heard.run.out;

    struct SCase
    {
        const char* way;
        size_t stay;
    };
    const SCase cases[] = {
        {"at start", 0},
        {"back from the chart's Menu", 1},
        {"back from the chart after a dive's \"To the chart\"", 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.way);
        const std::vector<double> halves =
            HalfSecondLoudness(heard.sound, heard.atPicture[2 * c.stay], heard.atPicture[2 * c.stay + 1]);
        // However fast the game ran, the stay is seconds long in the recording.
        ASSERT_GE(halves.size(), 2u) << "the stay on the menu was not recorded";
        std::string figures;
        for (double rms : halves)
            figures += " " + std::to_string(int(rms));
        std::printf("Main menu %s: loudness of each half second:%s\n", c.way, figures.c_str());
        // The music is heard in every half second: silence measures 0, the music hundreds.
        for (size_t i = 0; i < halves.size(); ++i)
            EXPECT_GT(halves[i], 100.0) << "silent half second " << i << " of" << figures;
    }
}

// ---------------------------------------------------------------------------------------------
// The longer ways back, in the game object

namespace
{
// The game on the real mixer on the manual pump (the test takes the mixed samples itself), the
// sound effects turned down so that only the music is heard.
class MenuMusicWaysTest : public MixerShellTest
{
protected:
    void SetUp() override
    {
        MixerShellTest::SetUp();
        MusicOnly();
    }
    bool RunUntil(ZGameState* state, int frames)
    {
        for (int i = 0; i < frames && Top() != state; ++i)
            Run(1);
        return Top() == state;
    }
    // The chart, left with its Menu button once its fade-out has silenced the music.
    bool FromTheChart(ZGameState* menu)
    {
        ZGameState* map = quorvane->GetMapScreen();
        ZGame::GotoState(map);
        if (!RunUntil(map, 200))
            return false;
        Run(150);
        if (Heard())
            return false;
        ClickOn(map->GetRoot()->FindNodeAnywhere("button_exit"));
        return RunUntil(menu, 200);
    }
    // The menu's `button` opens a screen, which `close` closes again.
    template <class Close>
    bool ThroughScreen(ZGameState* menu, const char* button, ZGameState* screen, Close close)
    {
        ClickOn(menu->GetRoot()->FindNodeAnywhere(button));
        if (!RunUntil(screen, 200))
            return false;
        Run(60);
        close();
        return RunUntil(menu, 200);
    }
};
} // namespace

TEST_F(MenuMusicWaysTest, TheMainMenuHasItsMusicAfterEveryWayBackFromTheChart)
{
    MakePlayer("Ann");
    StartGame();
    ZGameState* menu = State(quorvane->GetMainMenu());
    ASSERT_TRUE(RunUntil(menu, 400));
    // The splash starts the theme by its file in the real game; here no splash ran.
    if (!sound->IsMusicOn())
        sound->PlayMusic("audio:music_main.ogg");
    Run(60);
    ASSERT_TRUE(HeardOnceCaughtUp()) << "the menu is silent at start";

    struct SWay
    {
        const char* name;
        std::function<bool()> walk;
    };
    const SWay ways[] = {
        {"the chart's Menu", [&] { return FromTheChart(menu); }},
        {"the chart's Menu, then the settings cancelled",
         [&]
         {
             ZGameState* settings = State(quorvane->GetSettingsMenu());
             return FromTheChart(menu) &&
                    ThroughScreen(menu, "settings_button", settings,
                                  [&] { ClickOn(settings->GetRoot()->FindNodeAnywhere("cancel_button")); });
         }},
        {"the chart's Menu, then the high scores closed",
         [&]
         {
             ZGameState* scores = State(quorvane->GetHighscoreMenu());
             return FromTheChart(menu) &&
                    ThroughScreen(menu, "highscore_button", scores,
                                  [&] { ClickOn(scores->GetRoot()->FindNodeAnywhere("close_button")); });
         }},
        {"the chart's Menu, then the help closed with Escape",
         [&]
         {
             return FromTheChart(menu) &&
                    ThroughScreen(menu, "help_button", quorvane->GetHelpMenu(), [&] { Key(1, 27); });
         }},
        {"the chart's Menu, then the focus lost and back",
         [&]
         {
             if (!FromTheChart(menu))
                 return false;
             Run(30);
             Focus(false);
             Run(20);
             Focus(true);
             Run(5);
             return Top() == menu;
         }},
    };
    for (const SWay& way : ways)
    {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(way.walk());
        // Past the music's fade-in, then heard every second for as long as the player stays.
        EXPECT_TRUE(AwaitMusic());
        Run(60);
        EXPECT_EQ(SilentSeconds(menu, 6), 0) << "seconds of silence in six";
    }
}
