#pragma once
// Whether the game's own files can tell the player that they are damaged, checked before the
// window opens. The damaged-files notice is drawn from the game's files (its layout, the pictures
// and fonts the layout names, its text in the string table): when those cannot be read, the
// notice would be a black window or a button without a word, so the system's own message box
// says it instead, with the notice's words and a button that quits.
#include <string>

class ZGameFilesCheck
{
public:
    // The layout the damaged-files notice is drawn from.
    static constexpr const char* kNoticeLayout = "resources:dialog_restart.xml";
    // The file the fonts are declared in, with the files it merges.
    static constexpr const char* kResourcesFile = "resources:resources.xml";
    // The notice's text in the string table.
    static constexpr const char* kNoticeText = "notice.damagedfiles";

    // The first of the notice's files that cannot be read whole (or, for the layout and the files
    // declaring the fonts, parsed), or the font it lacks, or its text when `textExpected` (the
    // archive that carries the string table is there); "" when it can be drawn. A game run from
    // its folders reads no string table, and shows the texts' keys, as it always has.
    static std::string FirstMissingForNotice(bool textExpected = true);

    // The notice's words through the system's message box (and the standard error stream), whose
    // one button quits. Needs no file of the game.
    static void TellBySystem(const char* title);
};
