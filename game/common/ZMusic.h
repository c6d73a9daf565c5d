#pragma once
// The game's music between screens: a screen with a music of its own names it, and the game plays
// it whenever that screen comes to the top, however it got there; a screen that names no music of
// its own lets the track that was playing go on, brought back up where the screen before it faded
// it out or stopped it.
#include <string>

class ZPlayList;
class ZPlayListData;

// A screen with a music of its own. The game asks the screen that has just come to the top for
// its music (PlayScreenMusic), so that the music is back whichever screen it comes from: the
// start, a screen that silenced it, a dialog, the settings.
class IScreenMusic
{
public:
    virtual ~IScreenMusic() = default;
    // The name of the play list this screen plays while it is on top; empty for none of its own.
    virtual std::string GetScreenMusic() const = 0;
};

// Fades the current play list back in over `seconds` when it is stopped or fading out (a fade-out
// under way continues upward from the level it reached); music already playing at full is left as
// it is. Without audio or a play list nothing happens.
void ContinueMusic(float seconds = 1.0f);
// As ContinueMusic; when nothing has played yet in this run (no play list to go on with: no screen
// with a music of its own has been on top), the game's play list `fallback` starts instead.
void ContinueMusicOr(const char* fallback, float seconds = 1.0f);

// Whether `playing` (the audio's current play list) is the music of `list`: the same list by its
// name when both have one, else (music started by its file name, as the splash does) the same
// tracks in the same order.
bool IsSameMusic(const ZPlayListData& playing, const ZPlayListData& list);
// The music of the screen on top: `list` plays. When it is the music already playing, it goes on
// untouched, or is brought back up where something stopped, paused or faded it out; any other
// music gives way to it.
void PlayScreenMusic(ZPlayList* list);
