#pragma once
// The game's music between screens: a screen that names no music of its own lets the track that
// was playing go on, brought back up where the screen before it faded it out or stopped it.

// Fades the current play list back in over `seconds` when it is stopped or fading out (a fade-out
// under way continues upward from the level it reached); music already playing at full is left as
// it is. Without audio or a play list nothing happens.
void ContinueMusic(float seconds = 1.0f);
// As ContinueMusic; when nothing has played yet in this run (no play list to go on with, as after
// the main menu, which has none), the game's play list `fallback` starts instead.
void ContinueMusicOr(const char* fallback, float seconds = 1.0f);
