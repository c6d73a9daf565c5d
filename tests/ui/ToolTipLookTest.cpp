// The game's tool-tip box on a real display, laid out around its texts: every tip of the game's
// text table, and one longer than the box was drawn for, keeps its text between the title and the
// footer and all three inside the box, as the glyphs are placed for drawing. When QV_TIP_SHOT
// names a file, the "Jelly Swap" tip is drawn there for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/ZRenderFont.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZToolTipManager.h"
#include "support/LookDisplay.h"

namespace
{
// Top and bottom of the glyphs a text node draws, in its parent's units.
struct SExtent
{
    float top = -1.0e9f;
    float bottom = 1.0e9f;
    bool any = false;
};

SExtent GlyphExtent(ZFontText* node)
{
    SExtent extent;
    if (!node)
        return extent;
    ZRenderFont::LayoutNode(*node, ZRenderFont::ComputeStart(*node));
    const ZRenderFont::SGlyphSlot* slots = ZRenderFont::GetSlots(*node);
    const int length = int(node->GetWideText().size());
    V3 at;
    node->GetPosition(at);
    for (int i = 0; slots && i < length && i < node->GetGlyphCapacity(); ++i)
    {
        if (slots[i].quadId == ZRenderFont::kEndOfText)
            break;
        if (slots[i].quadId == ZRenderFont::kNoGlyph || slots[i].height <= 0.0f)
            continue;
        extent.top = std::max(extent.top, at.y + slots[i].y + slots[i].height * 0.5f);
        extent.bottom = std::min(extent.bottom, at.y + slots[i].y - slots[i].height * 0.5f);
        extent.any = true;
    }
    return extent;
}

struct STip
{
    std::string key;
    std::string title;
    std::string text;
};

// Every tip text of the game's English table: the items' descriptions under their names and the
// "tip.<name>.text" tips under their titles.
std::vector<STip> GameTips()
{
    std::ifstream file(std::string(QV_SOURCE_DIR) + "/data/localized/en/strings.xml");
    std::stringstream all;
    all << file.rdbuf();
    const std::string xml = all.str();
    ZStringTable* table = ZStringTable::GetInstance();
    std::vector<STip> tips;
    const std::regex keyPattern("key=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), keyPattern); it != std::sregex_iterator();
         ++it)
    {
        const std::string key = (*it)[1];
        std::string titleKey;
        static const std::string description = ".description";
        if (key.size() > description.size() && key.ends_with(description))
            titleKey = "ability_" + key.substr(0, key.size() - description.size());
        else if (key.starts_with("tip.") && key.ends_with(".text"))
            titleKey = key.substr(0, key.size() - 5) + ".title";
        else
            continue;
        const char* text = table->Find(key.c_str());
        const char* title = table->Find(titleKey.c_str());
        if (text)
            tips.push_back({key, title ? title : "", text});
    }
    return tips;
}

class ToolTipLook : public qvtest::LookDisplay
{
protected:
    void TearDown() override
    {
        if (!IsOpen())
            return;
        ZToolTipManager::DestroyInstance();
        CloseGame();
        CloseDisplay();
    }
};
} // namespace

TEST_F(ToolTipLook, EveryTipsTextEndsAboveItsFooterAndBelowItsTitleInsideItsBox)
{
    std::string why;
    if (!OpenDisplay(why))
    {
        if (!why.empty())
            GTEST_SKIP() << why;
        return;
    }
    ZResourceManager::GetInstance()->LoadAllResources();
    ZToolTipManager* tips = ZToolTipManager::GetInstance();
    ASSERT_EQ(tips->CreateLayer("resources:tooltip.xml"), 0);
    Settle(3);
    ASSERT_NE(tips->GetTextNode(), nullptr);
    ASSERT_NE(tips->GetTextNode()->GetFont(), nullptr) << "the game's fonts";
    std::vector<STip> all = GameTips();
    ASSERT_GT(all.size(), 40u);
    // Longer than any the game has: the box must grow for it.
    all.push_back({"long", "Jelly Swap",
                   "Swap two neighbouring creatures, even when the swap makes no match. Pick the first, "
                   "then the second. Swap two neighbouring creatures, even when the swap makes no match. "
                   "Pick the first, then the second. Swap two neighbouring creatures, even when the swap "
                   "makes no match."});
    float tallest = 0.0f;
    for (const STip& tip : all)
    {
        SCOPED_TRACE(tip.key + ": " + tip.text);
        tips->HideNow();
        tips->ShowToolTip(tip.title.empty() ? nullptr : tip.title.c_str(), tip.text.c_str(), nullptr,
                          nullptr);
        Settle(2);
        ASSERT_EQ(tips->GetTextNode()->GetText(), tip.text);
        const SExtent text = GlyphExtent(tips->GetTextNode());
        const SExtent footer = GlyphExtent(tips->GetMessageNode());
        const SExtent title = GlyphExtent(tips->GetTitleNode());
        ASSERT_TRUE(text.any);
        ASSERT_TRUE(footer.any) << "the footer says how the tip closes";
        EXPECT_GT(text.bottom, footer.top + 2.0f) << "the text runs into the footer";
        if (title.any)
        {
            EXPECT_LT(text.top, title.bottom - 2.0f) << "the text runs into the title";
        }
        auto* box = ZEntityCast<ZSprite>(tips->GetBackground());
        ASSERT_NE(box, nullptr);
        V3 at;
        box->GetPosition(at);
        const float half = box->GetSize().y * 0.5f;
        EXPECT_LT(std::max(text.top, title.any ? title.top : text.top), at.y + half) << "above the box";
        EXPECT_GT(footer.bottom, at.y - half) << "below the box";
        EXPECT_FLOAT_EQ(tips->GetBoxSize().y, box->GetSize().y) << "the placement knows the box's size";
        tallest = std::max(tallest, box->GetSize().y);
    }
    EXPECT_GT(tallest, 160.0f) << "the long tip's box grew";
    if (const char* shot = std::getenv("QV_TIP_SHOT"))
    {
        for (const STip& tip : all)
        {
            if (tip.key != "swap.description")
                continue;
            tips->HideNow();
            tips->ShowToolTip(tip.title.c_str(), tip.text.c_str(), nullptr, nullptr);
            Settle(2);
            Shot(shot);
        }
    }
    tips->HideNow();
}
