#pragma once
// The game's story screen: the engine's page-by-page story bound to "localized:story.xml" and
// "resources:storyscreen.xml", with the story music, page sounds, the yes/no buttons of question
// pages, a tip on the second visit and two story events of the game's own: "character" makes a
// crew member available, "bonuslevel" picks the hidden-object game of a bonus level. The campaign
// opens it at the first page of a story entry; each story shown sets its flag "story.<name>",
// which the profile keeps.
#include <cstdint>
#include <string>

#include "engine/audio/ZSound.h"
#include "engine/core/ZNameId.h"
#include "engine/core/ZSingleton.h"
#include "engine/resource/ZResourceRef.h"
#include "engine/ui/ZStoryScreen.h"
#include "game/common/ZMusic.h"

class ZFontText;
class ZHiddenObjectGame;

class ZGameStoryScreen : public ZStoryScreen, public IScreenMusic, public ZSingleton<ZGameStoryScreen>
{
public:
    static constexpr const char* kStoryFile = "localized:story.xml";
    static constexpr const char* kLayoutFile = "resources:storyscreen.xml";
    static constexpr const char* kOverlayFile = "resources:storyscreen_overlay.xml";
    static constexpr double kTipDelay = 1.0;
    static constexpr float kTipSeconds = 3.0f;
    static constexpr int kBonusGames = 3;
    // The size every story picture is shown at (the frame in storyscreen.xml fits around it).
    static constexpr float kPictureWidth = 320.0f;
    static constexpr float kPictureHeight = 240.0f;
    // A page's text stays inside the text box on the right page (the text node's box, 330 x 240 in
    // storyscreen.xml, down to the yes and no buttons of question pages): the text drawing wraps it
    // at the box's width (a word wider than the box breaks at its edge), and a page that takes more
    // lines than the box's height holds is cut after the last word that fits, ending with kCutMark.
    // A page shown before the font can measure (its page still loading, when it draws nothing) is
    // fitted as soon as it can; without a font a line is counted as kLineCharacters characters. A
    // box without a height holds kMaxPageLines lines.
    static constexpr int kMaxPageLines = 10;
    static constexpr size_t kLineCharacters = 32;
    static constexpr const char* kCutMark = " ...";
    // The text of a page as the text node shows it: the whole text when it fits, else cut with the
    // mark. Without a node, by the character count.
    static std::string FitPageText(const ZFontText* box, const std::string& text, bool* cut);
    // The lines the text node's box holds.
    static int BoxLines(const ZFontText* box);
    // The box's font has its glyphs, so the text can be measured as it is drawn.
    static bool CanMeasure(const ZFontText* box);
    // A page's title is one line on the right page, centred where the layout puts it, no wider than
    // kTitleWidth (from just right of the spine to the text box's right edge). A wider title (a
    // translation's, say) is drawn smaller, down to kMinTitleScale of its size; one too long even
    // then is cut after the last word that fits, ending with kCutMark. A title shown before its font
    // can measure is fitted as soon as it can.
    static constexpr float kTitleWidth = 336.0f;
    static constexpr float kMinTitleScale = 0.5f;
    // The title as the node shows it (whole, or cut with the mark) and the scale it is drawn at.
    // Without a font that can measure, the title as it is at its own size. The node's text is left
    // as the measuring set it.
    static std::string FitTitleText(ZFontText* title, const std::string& text, float* scale);

    ZGameStoryScreen();
    ~ZGameStoryScreen() override;

    const char* GetName() const override { return "ZGameStoryScreen"; }
    // The base's story and layout, then the overlay, the answer buttons and the sounds; flags of
    // stories the file does not have are reported.
    int Build() override;
    void Update(double dt) override;
    void OnEnter() override;
    std::string GetScreenMusic() const override { return "story_lowkey"; }
    void OnLeaving() override;
    void OnLeave() override;
    void OnStoryPageDone() override;
    bool ShowPage(SStoryParagraph* page) override;
    void OnStoryEvent(const ZEvent& event) override;

    // The page the next entry opens at (the campaign's story name, or a map place's page). A name
    // the story does not have ends the screen as soon as it opens, with a log line.
    void SetStartPage(const char* name) { m_startPage = name ? name : ""; }
    const std::string& GetStartPage() const { return m_startPage; }
    bool HasPage(const char* name) const;
    // Each setting "story.<name>" whose page the story lacks, reported once with a log line and
    // otherwise left alone; returns how many there are.
    int CheckStoryFlags();

    // The hidden-object game the last "bonuslevel" event chose: 0..2, or -1 for none yet.
    int GetBonusGameIndex() const { return m_bonusGame; }
    // Its game object, null when none was chosen or it does not exist.
    ZHiddenObjectGame* GetBonusGame() const;
    ZNameId GetSceneId() const { return m_sceneId; }
    int GetPagesTurned() const { return m_pagesTurned; }

    // "1..." or exactly "true".
    static bool ParseBooleanText(const char* text);

private:
    void MarkStoryShown(const std::string& name);
    // Cuts the page's text to its box (once: the page keeps the cut text) and says so; true when
    // it was cut.
    bool FitPage(SStoryParagraph* page);
    // Fits the page's title to its place (a cut title is kept by the page and said once).
    void FitTitle(SStoryParagraph* page);

    std::string m_startPage;
    int m_bonusGame = -1;
    ZNameId m_sceneId{"storyscreen_underwater"};
    ZNameId m_characterId{"character"};
    ZNameId m_bonusLevelId{"bonuslevel"};
    ZResourceRef<ZSound> m_openSound;
    ZResourceRef<ZSound> m_closeSound;
    ZResourceRef<ZSound> m_pageSound;
    double m_enterTime = 0.0;
    int m_pagesTurned = 0;
    bool m_endPending = false;
    // The current page waits for the font to be measured against its box.
    bool m_fitPending = false;
    // The current page's title waits for its font to measure.
    bool m_titleFitPending = false;
};
