#pragma once
// Modal message boxes: the fatal-error box and the yes/no question. The text always goes to
// the standard error stream too; without a display that is all that happens, and a question
// is answered "no". The box is shown by the program started afresh for it, which holds none of the
// game's descriptors and ends with the game however the game ends; a game asked to end (a
// termination signal) while a box is up takes the box down at once and gets the answer it would
// get without a display.
#include <string>

class ZPlatformWindow;

namespace plat
{
enum class MessageBoxKind
{
    Stop,  // an error with one button
    YesNo, // a question
    Quit,  // an error after which the program ends: its one button says so
};

enum class MessageBoxAnswer
{
    Ok,
    Yes,
    No,
};

// Shows the box in front of the parent window when one is given. A stop or quit box answers Ok.
MessageBoxAnswer ShowMessageBox(MessageBoxKind kind, const std::string& title, const std::string& text,
                                ZPlatformWindow* parent = nullptr);
// A box that says what the program is doing while it does it (no answer is waited for; its button
// only puts it away), taken down by CloseWaitingBox. The text goes to the standard error stream
// too. Answers the box's handle, 0 when none is shown (no display).
int OpenWaitingBox(const std::string& title, const std::string& text);
void CloseWaitingBox(int box);
} // namespace plat
