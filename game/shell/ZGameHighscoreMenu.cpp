// The game's high-score list over the engine's high-score menu.
#include "game/shell/ZGameHighscoreMenu.h"

#include <cstdio>
#include <string>

#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZHighscoreTable.h"
#include "engine/ui/ZScreenWidgets.h"
#include "engine/ui/ZSprite2D.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/shell/ZQuorvane.h"
#include "game/shell/ZShellStats.h"

// Shows the high-score list with a crew member's face beside each entry. Build imports the layout
// and gathers its portrait sprites into m_portraits; OnScoresShown then fills those sprites from
// the score table, so it can serve no more rows than Build found. Leaving the screen writes a
// record of it.
ZGameHighscoreMenu::ZGameHighscoreMenu()
{
    SetFlags(kStateResourcesWhileStacked);
}

int ZGameHighscoreMenu::Build()
{
    if (ImportSceneFile(ZResourcePath("resources:highscoremenu.xml"), GetRoot()) != 0)
    {
        std::fprintf(stderr, "High scores: resources:highscoremenu.xml is missing or broken\n");
        ZFileNotices::GameFileDamaged("resources:highscoremenu.xml");
    }
    ZQuorvane::HideBackdrop(this);
    ZQuorvane::AttachFaders(this);
    m_portraitCount = 0;
    for (int i = 0; i < kMaxPortraits; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "portrait_%i", i);
        // The names must run on without a gap: with portrait_0, portrait_1 and portrait_3 in the
        // layout, the search ends at portrait_2 and the count stays 2.
        auto* portrait = FindWidget<ZSprite2D>(GetRoot(), name);
        if (!portrait)
            break;
        // Drawn added, like the background's light beams: the portraits glow out of the panel.
        if (ZMaterial* material = portrait->GetMaterial())
            material->SetBlendAdd(true);
        m_portraits[m_portraitCount++] = portrait;
    }
    return ZHighscoreMenu::Build();
}

void ZGameHighscoreMenu::OnLeave()
{
    ZHighscoreMenu::OnLeave();
    WriteScreenRecord(this, "highscoremenu", "time-spent", false);
}

// Entries and portraits are paired by position: entry 0 goes with portrait_0. Entries past the
// last portrait get no face, and portraits past the last entry are hidden.
void ZGameHighscoreMenu::OnScoresShown(ZHighscoreTable* table)
{
    if (!table)
        return;
    // An entry that names no crew member shows the crew's first member, who every player has.
    ZCharacterScreen* crew = ZCharacterScreen::PeekInstance();
    ZCharacter* first = crew ? crew->GetCharacter(0) : nullptr;
    const std::string fallback = first ? first->GetName() : "";
    int row = 0;
    for (const SHighscoreEntry& entry : table->GetEntries())
    {
        if (row >= m_portraitCount)
            break;
        const std::string& member = entry.text.empty() ? fallback : entry.text;
        ZTexture* texture = nullptr;
        if (!member.empty())
        {
            char path[96];
            std::snprintf(path, sizeof(path), "resources:portrait_%s.png", member.c_str());
            texture = ZTexture::FindOrLoad(path, 0, kTextureLoadNow);
        }
        if (texture)
            m_portraits[row]->SetTexture(texture);
        // Set for both outcomes, because the sprite may still carry the face or the hidden flag
        // from an earlier list.
        m_portraits[row]->SetHidden(texture == nullptr);
        ++row;
    }
    // Places nobody holds yet show no face.
    for (; row < m_portraitCount; ++row)
        m_portraits[row]->SetHidden(true);
}
