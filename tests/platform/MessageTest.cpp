// Translation of platform events into the engine's messages, driven by synthesized SDL
// events under the window-less dummy video driver.
#include "engine/platform/ZKeyTable.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/ZPlatformWindow.h"
#include "tests/support/PlatformTestSupport.h"

#include <SDL.h>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
using plat::Message;
using plat::MessageType;

// Each test pushes hand-made SDL events, drains the queue and checks the resulting messages by
// index, so one stray or missing message shifts every check after it. The events name window 7
// although the fixture creates no window.
class MessageTranslation : public ::testing::Test
{
protected:
    // The clear comes after the video start so that anything queued up to then cannot take index 0
    // of a test's drained messages. The failed assertion prints the platform's own error text.
    void SetUp() override
    {
        ASSERT_EQ(plat::InitVideo(), 0) << plat::GetVideoError();
        plat::ClearMessages();
    }
    // The message queue belongs to the platform layer and not to the fixture object, so leftovers
    // must go here or the next test would read them.
    void TearDown() override
    {
        plat::ClearMessages();
        plat::ShutdownVideo();
    }

    // As a member this is set during construction, before SetUp starts the video, and undone only
    // after TearDown has shut it down.
    qvtest::ScopedEnv m_driver{"SDL_VIDEODRIVER", "dummy"};

    // The by-value parameter gives SDL_PushEvent the non-const pointer it wants, and SDL copies
    // the event, so a local is enough. SDL returns 1 for a queued event, 0 for a filtered one and
    // a negative value on error. A failed assertion leaves only this helper; the calling test runs
    // on.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    // This queues the key event alone. Where a real key press would also type, the test must
    // follow it with PushText, as SDL reports the two separately.
    static void PushKey(bool down, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = KMOD_NONE,
                        bool repeat = false)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = 7;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        Push(e);
    }

    static void PushText(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = 7;
        // The event was zeroed and the last byte is never written, so the text stays terminated
        // even when strncpy cuts a longer string.
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        Push(e);
    }

    // The meaning of data1 and data2 depends on the event: a position for a move, a width and
    // height for a size change, and unused zeros for the others pushed here.
    static void PushWindow(uint8_t event, int data1 = 0, int data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = 7;
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        Push(e);
    }

    static void PushButton(bool down, uint8_t button, int x, int y)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = 7;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }

    // Peeking removes the message it returns, so the loop ends with an empty queue and a test can
    // push and drain in several stages.
    static std::vector<Message> Drain()
    {
        std::vector<Message> out;
        Message m;
        while (plat::PeekMessage(m))
            out.push_back(m);
        return out;
    }
};

// Builds the lParam expected of a key message: a repeat count of 1 in the low bits, the scan code
// from bit 16 up, then the flags. For scan code 0x1E with no flags this is 0x001E0001. A key-up
// sets both the previous-down and the transition flag.
uint32_t Word(uint8_t scan, bool extended, bool previous, bool up, bool alt = false)
{
    return 1u | (uint32_t(scan) << 16) | (extended ? plat::kKeyExtended : 0u) |
           (alt ? plat::kKeyAltContext : 0u) | (previous ? plat::kKeyPreviousDown : 0u) |
           (up ? plat::kKeyTransitionUp : 0u);
}

TEST_F(MessageTranslation, MouseButtonsAndMoves)
{
    PushButton(true, SDL_BUTTON_LEFT, 10, 20);
    PushButton(false, SDL_BUTTON_LEFT, 11, 21);
    PushButton(true, SDL_BUTTON_RIGHT, 1, 2);
    PushButton(true, SDL_BUTTON_MIDDLE, 3, 4);
    PushButton(true, SDL_BUTTON_X1, 5, 6); // not a button of the engine
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = 7;
    move.motion.x = -5; // captured pointer left of and above the window
    move.motion.y = -7;
    Push(move);

    const auto m = Drain();
    // Six events went in; the X1 button leaves no message at all, not even one with an unknown
    // button number.
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].type, MessageType::ButtonDown);
    EXPECT_EQ(m[0].button, 0);
    EXPECT_EQ(m[0].x, 10);
    EXPECT_EQ(m[0].y, 20);
    EXPECT_EQ(m[0].windowId, 7u);
    EXPECT_EQ(m[1].type, MessageType::ButtonUp);
    EXPECT_EQ(m[1].button, 0);
    // The engine counts left 0, right 1, middle 2, while SDL counts left 1, middle 2, right 3, so
    // subtracting one from SDL's number would swap right and middle.
    EXPECT_EQ(m[2].button, 1);
    EXPECT_EQ(m[3].button, 2);
    EXPECT_EQ(m[4].type, MessageType::MouseMove);
    // The coordinates must stay signed all the way through; passing them through an unsigned
    // 16-bit value would turn -5 into 65531.
    EXPECT_EQ(m[4].x, -5);
    EXPECT_EQ(m[4].y, -7);
}

// SDL's text event carries no scan code, so the translation has to remember the one from the key
// press before it and put it into the character message.
TEST_F(MessageTranslation, LetterGivesKeyDownCharacterAndKeyUpWithOneScanCode)
{
    PushKey(true, SDL_SCANCODE_A, SDLK_a);
    PushText("a");
    PushKey(true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true);
    PushText("a");
    PushKey(false, SDL_SCANCODE_A, SDLK_a);

    const auto m = Drain();
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].type, MessageType::KeyDown);
    // A key message names the key, with the capital letter as its code even though Shift is up;
    // the character message after it carries the typed lower-case letter.
    EXPECT_EQ(m[0].wParam, uint32_t('A'));
    EXPECT_EQ(m[0].lParam, Word(0x1E, false, false, false));
    EXPECT_EQ(m[1].type, MessageType::Char);
    EXPECT_EQ(m[1].wParam, uint32_t('a'));
    EXPECT_EQ(m[1].ScanCode(), 0x1Eu);
    EXPECT_EQ(m[1].lParam & plat::kKeyTransitionUp, 0u);
    EXPECT_TRUE(m[2].IsRepeat());
    EXPECT_EQ(m[3].type, MessageType::Char);
    EXPECT_EQ(m[4].type, MessageType::KeyUp);
    EXPECT_EQ(m[4].wParam, uint32_t('A'));
    EXPECT_EQ(m[4].lParam, Word(0x1E, false, true, true));
    // The key-up has its previous-down flag set, as the word above shows, so a repeat cannot be
    // recognised by that flag alone.
    EXPECT_FALSE(m[4].IsRepeat());
}

// No text event is pushed for these keys, so the character has to be made from the key press
// itself. Draining within the loop makes each case start again at index 0.
TEST_F(MessageTranslation, EditingKeysSynthesiseTheirCharacters)
{
    struct Case
    {
        SDL_Scancode sc;
        SDL_Keycode sym;
        uint32_t character;
        uint8_t scan;
        // Return and keypad Enter share character 13 and scan code 0x1C; only this flag tells them
        // apart.
        bool extended;
    };
    const Case cases[] = {
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 8, 0x0E, false},
        {SDL_SCANCODE_TAB, SDLK_TAB, 9, 0x0F, false},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 13, 0x1C, false},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 13, 0x1C, true},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27, 0x01, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.character);
        PushKey(true, c.sc, c.sym);
        const auto m = Drain();
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0].type, MessageType::KeyDown);
        EXPECT_EQ(m[1].type, MessageType::Char);
        EXPECT_EQ(m[1].wParam, c.character);
        // The made-up character carries the same word as its key press, extended flag included:
        // keypad Enter must keep it here.
        EXPECT_EQ(m[1].lParam, Word(c.scan, c.extended, false, false));
    }
    // Other keys that type nothing give no character.
    PushKey(true, SDL_SCANCODE_F5, SDLK_F5);
    PushKey(true, SDL_SCANCODE_LEFT, SDLK_LEFT);
    const auto m = Drain();
    // Two key presses, two messages: a character made for F5 would move the arrow away from index
    // 1.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].wParam, 0x25u);
    EXPECT_TRUE(m[1].IsExtended());
}

TEST_F(MessageTranslation, AltCombinationsAreSystemKeysWithoutCharacters)
{
    PushKey(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT);
    PushKey(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
    // Without Alt this key makes character 13, as the editing keys test shows; with Alt held that
    // character must be held back too.
    PushKey(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    PushKey(true, SDL_SCANCODE_X, SDLK_x, KMOD_LALT);
    PushText("x"); // typed with Alt held: no character
    PushKey(false, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    // The modifiers no longer include Alt when Alt itself is released, yet a system key-up is
    // expected, so the modifier state alone cannot decide the message type.
    PushKey(false, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_NONE);

    const auto m = Drain();
    // Seven events give six messages, the typed x being the one dropped.
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0].type, MessageType::SysKeyDown);
    EXPECT_EQ(m[0].wParam, uint32_t(plat::VK_MENU));
    EXPECT_EQ(m[1].type, MessageType::SysKeyDown);
    EXPECT_EQ(m[1].wParam, uint32_t(plat::VK_F4));
    EXPECT_EQ(m[1].lParam, Word(0x3E, false, false, false, true));
    EXPECT_EQ(m[2].type, MessageType::SysKeyDown);
    EXPECT_EQ(m[2].wParam, uint32_t(plat::VK_RETURN));
    EXPECT_EQ(m[3].type, MessageType::SysKeyDown);
    EXPECT_EQ(m[4].type, MessageType::SysKeyUp);
    EXPECT_EQ(m[5].type, MessageType::SysKeyUp);
    EXPECT_EQ(m[5].wParam, uint32_t(plat::VK_MENU));

    // Typing resumes once a key is pressed without Alt.
    PushKey(true, SDL_SCANCODE_B, SDLK_b);
    PushText("b");
    const auto after = Drain();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].type, MessageType::Char);
    EXPECT_EQ(after[1].wParam, uint32_t('b'));
}

TEST_F(MessageTranslation, AltGrTypesCharacters)
{
    // AltGr arrives as the mode key, or as Ctrl with Alt: neither is a system key.
    PushKey(true, SDL_SCANCODE_RALT, SDLK_MODE, KMOD_MODE);
    // Alt is among these modifiers, but Ctrl beside it makes this an ordinary key press. Testing
    // for Alt alone would make it a system key and lose the character that follows.
    PushKey(true, SDL_SCANCODE_E, SDLK_e, KMOD_LCTRL | KMOD_RALT);
    PushText("\xE2\x82\xAC");
    const auto m = Drain();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].type, MessageType::KeyDown);
    EXPECT_EQ(m[1].type, MessageType::KeyDown);
    EXPECT_EQ(m[2].type, MessageType::Char);
    // The three bytes of one UTF-8 sequence must give a single character message, not three.
    EXPECT_EQ(m[2].wParam, 0x80u);
    // The scan code is that of the E key, the latest press, and not that of the AltGr press before
    // it.
    EXPECT_EQ(m[2].ScanCode(), 0x12u);
}

TEST_F(MessageTranslation, TextBecomesOneByteCharacters)
{
    // One text event can give several messages: these seven bytes hold sequences of two, four and
    // one bytes. The middle one has no one-byte form and leaves no placeholder, so z follows at
    // index 1.
    PushText("\xC3\xA9\xF0\x9F\x98\x80z"); // e acute, an emoji (dropped), z
    const auto m = Drain();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].type, MessageType::Char);
    EXPECT_EQ(m[0].wParam, 0xE9u);
    EXPECT_EQ(m[1].wParam, uint32_t('z'));
}

// An unmapped key must vanish on release as well as on press; otherwise the engine would see a
// key-up without its key-down.
TEST_F(MessageTranslation, KeysOutsideTheVocabularyAreIgnored)
{
    PushKey(true, SDL_SCANCODE_MUTE, SDLK_MUTE);
    PushKey(false, SDL_SCANCODE_MUTE, SDLK_MUTE);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(MessageTranslation, WindowEvents)
{
    PushWindow(SDL_WINDOWEVENT_EXPOSED);
    PushWindow(SDL_WINDOWEVENT_MOVED, -30, 40);
    PushWindow(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480);
    PushWindow(SDL_WINDOWEVENT_MINIMIZED);
    PushWindow(SDL_WINDOWEVENT_RESTORED);
    PushWindow(SDL_WINDOWEVENT_MAXIMIZED);
    PushWindow(SDL_WINDOWEVENT_LEAVE);
    PushWindow(SDL_WINDOWEVENT_ENTER);
    PushWindow(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    PushWindow(SDL_WINDOWEVENT_SHOWN); // nothing the engine handles

    const auto m = Drain();
    ASSERT_EQ(m.size(), 11u);
    EXPECT_EQ(m[0].type, MessageType::Paint);
    EXPECT_EQ(m[1].type, MessageType::Move);
    EXPECT_EQ(m[1].x, -30);
    EXPECT_EQ(m[1].y, 40);
    EXPECT_EQ(m[2].type, MessageType::Size);
    // A plain size change counts as restored and carries the new size in x and y. Minimising,
    // restoring and maximising are told apart by this same wParam.
    EXPECT_EQ(m[2].wParam, uint32_t(plat::kSizeRestored));
    EXPECT_EQ(m[2].x, 640);
    EXPECT_EQ(m[2].y, 480);
    EXPECT_EQ(m[3].wParam, uint32_t(plat::kSizeMinimised));
    EXPECT_EQ(m[4].wParam, uint32_t(plat::kSizeRestored));
    EXPECT_EQ(m[5].wParam, uint32_t(plat::kSizeMaximised));
    EXPECT_EQ(m[6].type, MessageType::MouseLeave);
    EXPECT_EQ(m[7].type, MessageType::MouseEnter);
    EXPECT_EQ(m[8].type, MessageType::Activate);
    // Losing and gaining focus share one message type, with wParam 0 for lost and 1 for gained.
    EXPECT_EQ(m[8].wParam, 0u);
    EXPECT_EQ(m[9].type, MessageType::Activate);
    EXPECT_EQ(m[9].wParam, 1u);
    EXPECT_EQ(m[10].type, MessageType::Close);
}

// The SDL quit is queued first but must come out second. Both messages are of type Quit, so only
// the exit code tells them apart: 3 for the posted one, 0 for SDL's.
TEST_F(MessageTranslation, PostedMessagesComeBeforeWaitingEvents)
{
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    plat::PostQuitMessage(3);
    const auto m = Drain();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].type, MessageType::Quit);
    EXPECT_EQ(m[0].wParam, 3u);
    EXPECT_EQ(m[1].type, MessageType::Quit);
    EXPECT_EQ(m[1].wParam, 0u);
}

TEST_F(MessageTranslation, WaitMessageWakesForAnEventFromAnotherThread)
{
    Message m;
    EXPECT_FALSE(plat::WaitMessage(m, 1)); // nothing arrives: it gives up

    std::thread pusher(
        []
        {
            // The delay gives the main thread time to be waiting already. Should the event arrive
            // first, the wait still finds it, so the result does not depend on timing.
            SDL_Delay(20);
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
            SDL_PushEvent(&e);
        });
    // The minute is only an upper bound against a hang; the wait returns as soon as the message is
    // there.
    const bool got = plat::WaitMessage(m, 60000);
    // The join must precede the assertion: a failed ASSERT_TRUE returns at once, and destroying a
    // thread that is still joinable ends the whole program.
    pusher.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(m.type, MessageType::Activate);
}

// A posted message does not start out as an SDL event, so this checks separately that posting also
// wakes a thread blocked in the wait.
TEST_F(MessageTranslation, WaitMessageWakesForAMessagePostedByAnotherThread)
{
    std::thread poster(
        []
        {
            SDL_Delay(20);
            plat::PostQuitMessage(5);
        });
    Message m;
    const bool got = plat::WaitMessage(m, 60000);
    poster.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(m.type, MessageType::Quit);
    EXPECT_EQ(m.wParam, 5u);
    // The wake-up itself leaves no message behind.
    EXPECT_FALSE(plat::PeekMessage(m));
}

// A plain TEST is used because the fixture would start the video. It relies on earlier tests
// having shut the video down and left no messages.
TEST(MessagePump, WorksWithoutVideo)
{
    // Before any window exists, posted messages still flow and polling finds nothing else.
    ASSERT_FALSE(plat::IsVideoInitialised());
    plat::PostQuitMessage(0);
    Message m;
    ASSERT_TRUE(plat::PeekMessage(m));
    EXPECT_EQ(m.type, MessageType::Quit);
    EXPECT_FALSE(plat::PeekMessage(m));
    // With no video and nothing queued, the wait must return false after its timeout instead of
    // blocking.
    EXPECT_FALSE(plat::WaitMessage(m, 1));
}
} // namespace
