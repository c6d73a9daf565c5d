// The Print Screen key as a player presses it: the real game on a virtual display of its own, the
// key pressed through the X server (the way a keyboard's key comes, not injected into the game's
// input past the window system), on the name entry, the main menu and in a dive; each press leaves
// a picture of the screen in the desktop folder, read back here.
#include <gtest/gtest.h>

#include <IL/il.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>

#include "tests/shell/SessionSupport.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
// Runs `steps` (shell lines that may use `press KEY`, `wait_for TEXT [COUNT]`, `wait_file PATH` and
// `$GAME`) with the game started in the background on a virtual display of its own, so no other
// test's window takes the keys. The game's output goes to <home>/out.txt; the result is the script's
// exit code. The waits follow the game, not the clock: a wait fails once the game has ended, or has
// stood still for a minute with processors free for it (stopped or hung; qvtest::GameStillClock),
// however long a busy machine makes the way.
int RunOnOwnDisplay(const fs::path& home, const std::string& args, const std::string& steps)
{
    const fs::path script = home / "keys.sh";
    std::ofstream(script)
        << "set -u\n"
        << qvtest::ShellWaits() << "out='" << (home / "out.txt").string()
        << "'\n"
           // Waits until the output holds TEXT at least COUNT times, or the file PATH is there.
           "wait_for() { while moving 60; do\n"
           "  lines_with \"$1\" \"$out\"; [ \"$lines\" -ge \"${2:-1}\" ] && return 0; nap 0.1; done\n"
           "  echo \"gave up waiting for '$1'\"; return 1; }\n"
           "wait_file() { while moving 60; do [ -f \"$1\" ] && return 0; nap 0.1; done\n"
           "  echo \"gave up waiting for $1\"; return 1; }\n"
           "press() { xdotool key --delay 80 \"$@\"; }\n"
           // The game itself in the background (no subshell between), so $GAME is its own id:
           // behind `cd ... &&` it was the subshell's, whose reads and writes never change.
           "cd '"
        << home.string() << "' || exit 1\nXDG_DATA_HOME='" << home.string() << "' HOME='" << home.string()
        << "' XDG_CONFIG_HOME='" << home.string() << "/.config' " << qvtest::CacheEnvironment(home.string())
        << " SDL_AUDIODRIVER=dummy engineroot='" << QV_BINARY_DIR << "/home' '" << QV_BINARY_DIR
        << "/quorvane' " << args
        << " --engine.pauseonblur=false > \"$out\" 2>&1 &\n"
           "GAME=$!\necho $GAME > \"$QV_GAME_PID\"\n"
           // However the steps end, the game has twenty seconds to end on its own.
           "trap 'for i in {1..200}; do kill -0 $GAME 2>/dev/null || break; nap 0.1; done; "
           "kill -9 $GAME 2>/dev/null' EXIT\n"
        << steps << "\nexit 0\n";
    // The last guard, for a display or a tool that hangs; ctest's own limit lies beyond it.
    const qvtest::ScriptedGameStill still(home.string());
    const std::string cmd = still.Environment() +
                            "timeout -s KILL 1500 xvfb-run -a -s '-screen 0 800x600x24 -noreset' bash '" +
                            script.string() + "' >> '" + (home / "out.txt").string() + ".script' 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The picture is the game's whole 800 x 600 screen with something on it (many colours).
void ExpectPicture(const fs::path& path)
{
    ASSERT_TRUE(fs::exists(path)) << path;
    ilInit();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    ASSERT_TRUE(ilLoadImage(path.c_str())) << path;
    ASSERT_TRUE(ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE));
    const int w = ilGetInteger(IL_IMAGE_WIDTH), h = ilGetInteger(IL_IMAGE_HEIGHT);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    const ILubyte* pixels = ilGetData();
    std::set<uint32_t> colours;
    for (int i = 0; i < w * h; i += 7)
        colours.insert((uint32_t(pixels[i * 4]) << 16) | (uint32_t(pixels[i * 4 + 1]) << 8) |
                       pixels[i * 4 + 2]);
    EXPECT_GT(colours.size(), 500u) << path;
    ilDeleteImages(1, &image);
}

fs::path Picture(const fs::path& home, int n)
{
    return home / ("Quorvane Screenshot " + std::to_string(n) + ".png");
}

void CleanUp(const fs::path& home)
{
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}
} // namespace

TEST(PrintScreenKey, TheKeyLeavesAPictureOnTheNameEntryAndTheMainMenu)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#ifndef __SANITIZE_ADDRESS__
    // The same walk and checks in every build: the sanitizer build's run watches its memory as well.
    GTEST_SKIP() << "played in the sanitizer build, where its memory is watched as well";
#endif
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    // A new player: the name entry opens over the main menu once the menu has faded in, and says so
    // once it is up and still. The name, Print Screen (the picture shows the name entry over the
    // menu) and Return, which makes the profile. Then Print Screen on the main menu, and Escape quits.
    const int code = RunOnOwnDisplay(
        home, "",
        "await_word 'Name entry: shown' && await_word 'Screens: at rest' || exit 2\n"
        "xdotool type --delay 80 Ann\n"
        "press Print; wait_for 'Screenshot:' 1 || exit 3\n"
        "press Return\n"
        "wait_file \"${out%/out.txt}/Brannoch/quorvane/profiles/profile_0/profile.txt\" || exit 4\n"
        "await_word 'Screens: at rest' || exit 5; press Print; wait_for 'Screenshot:' 2 || exit 5\n"
        "sleep 1; [ \"$(grep -c 'Screenshot:' \"$out\")\" -eq 2 ] || exit 6\n"
        "press Escape\n");
    const std::string out = Slurp(home / "out.txt");
    EXPECT_EQ(code, 0) << out << Slurp(home / "out.txt.script");
    int pictures = 0;
    while (fs::exists(Picture(home, pictures + 1)))
        ExpectPicture(Picture(home, ++pictures));
    EXPECT_GE(pictures, 2);
    CleanUp(home);
}

TEST(PrintScreenKey, TheKeyLeavesAPictureInADive)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#ifndef __SANITIZE_ADDRESS__
    // The same walk and checks in every build: the sanitizer build's run watches its memory as well.
    GTEST_SKIP() << "played in the sanitizer build, where its memory is watched as well";
#endif
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    // A board by name: the game says when the dive has faded in and takes moves; Print Screen then
    // takes the dive. The keypad's '*', on Print Screen's scan code, is a key of its own and takes
    // no picture: the Print Screen after it, which the game takes in turn, is the second picture.
    const int code = RunOnOwnDisplay(home, "--zelk.board=sand_01",
                                     "await_word 'Dive playing: sand_01' || exit 3\n"
                                     "press Print; wait_for 'Screenshot:' 1 || exit 4\n"
                                     "press KP_Multiply; press Print; wait_for 'Screenshot:' 2 || exit 5\n"
                                     "[ \"$(grep -c 'Screenshot:' \"$out\")\" -eq 2 ] || exit 5\n"
                                     "kill $GAME\n");
    const std::string out = Slurp(home / "out.txt");
    EXPECT_EQ(code, 0) << out << Slurp(home / "out.txt.script");
    int pictures = 0;
    while (fs::exists(Picture(home, pictures + 1)))
        ++pictures;
    ASSERT_EQ(pictures, 2) << out;
    ExpectPicture(Picture(home, 1));
    CleanUp(home);
}

TEST(PrintScreenKey, AHeldKeyTakesOnePictureAndAHeldEnterAnswersOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the keys' repeats are the same in every build: the optimised game shows them";
#endif
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    // The server repeats a held key as a keyboard does. A held letter on the name entry types
    // itself again (the repeats come through), a held Print Screen takes one picture however long
    // it is held, and a held Return makes one player.
    const int code = RunOnOwnDisplay(
        home, "",
        "await_word 'Name entry: shown' && await_word 'Screens: at rest' || exit 2\n"
        "xdotool keydown a; sleep 2; xdotool keyup a\n"
        "xdotool keydown Print; sleep 2; xdotool keyup Print\n"
        "wait_for 'Screenshot:' 1 || exit 3\n"
        "sleep 2; [ \"$(grep -c 'Screenshot:' \"$out\")\" -eq 1 ] || exit 4\n"
        "xdotool keydown Return; sleep 2; xdotool keyup Return\n"
        "wait_file \"${out%/out.txt}/Brannoch/quorvane/profiles/profile_0/profile.txt\" || exit 5\n"
        "await_word 'Screens: at rest' || exit 6; press Escape\n");
    const std::string out = Slurp(home / "out.txt");
    EXPECT_EQ(code, 0) << out << Slurp(home / "out.txt.script");
    ASSERT_TRUE(fs::exists(Picture(home, 1))) << out;
    ExpectPicture(Picture(home, 1));
    EXPECT_FALSE(fs::exists(Picture(home, 2))) << "a held Print Screen took a picture per repeat";
    const fs::path profiles = home / "Brannoch" / "quorvane" / "profiles";
    const std::string profile = Slurp(profiles / "profile_0" / "profile.txt");
    EXPECT_NE(profile.find("profile.name = aaa"), std::string::npos) << "the held letter did not repeat:\n"
                                                                     << profile;
    EXPECT_FALSE(fs::exists(profiles / "profile_1")) << "a held Return answered more than once";
    CleanUp(home);
}
