// The crew and inventory screens and the bonus prize dialog drawn on a real window for a person to
// look at: QV_CREW_SHOT, QV_INVENTORY_SHOT (some items owned), QV_INVENTORY_EMPTY_SHOT (none) and
// QV_BONUS_SHOT name the PNG files to write (the test skips without them or a display).
#include <gtest/gtest.h>

#include <string>

#include "engine/resource/ZStringTable.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/crew/ZInventory.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "tests/support/DiveLookSupport.h"
#include "tests/support/ScopedSetting.h"

namespace
{
// Walks one player through the crew screen, the inventory screen and the bonus dialog on a real
// window, saving a picture at each stop whose file was named. The stops share one set of global
// settings and singletons, so their order matters: the empty inventory is drawn before any item is
// stocked, and the belt is given only before the prize. BeforeGameGoes then removes the singletons
// and resets the settings.
class CrewLook : public divetest::DiveLook
{
protected:
    void BeforeGameGoes() override
    {
        // The singletons go in the reverse of the order the test makes them: the screens first,
        // then the inventory and the ability manager.
        ZBonusEndOfLevel::DestroyInstance();
        ZInventoryScreen::DestroyInstance();
        ZCharacterScreen::DestroyInstance();
        ZInventory::DestroyInstance();
        ZAbilityManager::DestroyInstance();
        // These settings are globals that outlive the fixture, so what the test chose here would
        // carry over into the next one.
        g_profileCharacter.Reset(false);
        g_profileNumSlots.Reset(false);
        g_profileToolBelt.Reset(false);
        for (int i = 0; i < 5; ++i)
        {
            GetCrewSetting(i)->Reset(false);
            g_profileSlot[i].Reset(false);
        }
    }
    // Sixty calls advance by 60 * 0.02 = 1.2 in all.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame(0.02);
    }
};
} // namespace

TEST_F(CrewLook, TheCrewAndTheInventoryOnScreen)
{
    const char* crewShot = ShotFile("QV_CREW_SHOT");
    const char* inventoryShot = ShotFile("QV_INVENTORY_SHOT");
    const char* bonusShot = ShotFile("QV_BONUS_SHOT");
    const char* emptyShot = ShotFile("QV_INVENTORY_EMPTY_SHOT");
    // One named file is enough to run. The whole walk is still made, and only the named pictures
    // are written.
    if (!crewShot && !inventoryShot && !bonusShot && !emptyShot)
        GTEST_SKIP() << "QV_CREW_SHOT, QV_INVENTORY_SHOT, QV_INVENTORY_EMPTY_SHOT and QV_BONUS_SHOT name no "
                        "file to write";
    std::string why;
    if (!Open("sand_01", why))
    {
        if (!why.empty())
            GTEST_SKIP() << why;
        return;
    }
    // Called for its side effect: the manager has to exist before the inventory is made.
    ZAbilityManager::GetInstance();
    ZInventory* inventory = ZInventory::GetInstance();
    ZCharacterScreen* crew = ZCharacterScreen::GetInstance();
    // The game's crew must be loaded before OnProfileLoaded and before a member can be fetched by
    // index.
    ASSERT_EQ(crew->LoadCharacters(), 0);
    crew->OnProfileLoaded();
    for (int i = 0; i < 4; ++i)
        GetCrewSetting(i)->SetValue(true);
    ScopedSetting profileCrewSize(g_profileCrewSize, 4);
    // Past the 6000 at which level 2 ends, so the card has more to show than a new member's would.
    crew->GetCharacter(1)->SetXP(7200);
    ZGame::GotoState(crew);
    Frames(60);
    crew->SelectCharacter(1, true);
    Frames(60);
    if (crewShot)
        Shot(crewShot);

    ZInventoryScreen* screen = ZInventoryScreen::GetInstance();
    if (emptyShot)
    {
        // A player who owns nothing yet.
        ZGame::GotoState(screen);
        Frames(60);
        Settle(100);
        Shot(emptyShot);
        // Leaving the screen lets the later GotoState enter it afresh, with the stock added in
        // between.
        ZGame::PeekInstance()->PopState();
        Frames(30);
    }
    ScopedSetting profileNumSlots(g_profileNumSlots, 3);
    for (const char* key : {"breaktile", "swap", "air", "break3x3", "haltfreeze", "treasureboost"})
        inventory->SetCount(ZAbilityManager::FindAbilityId(key), 4);
    ScopedSetting profileSlot0(g_profileSlot[0], "swap");
    ZGame::GotoState(screen);
    Frames(60);
    screen->ShowItemInfo(ZAbilityManager::FindAbilityId("break3x3"), -1);
    Frames(5);
    Settle(100);
    if (inventoryShot)
        Shot(inventoryShot);

    // The bonus prize dialog's start page, an item prize with the second shop's keeper.
    ScopedSetting profileToolBelt(g_profileToolBelt, true);
    ZStringTable* strings = ZStringTable::GetInstance();
    SBonusPrize prize;
    prize.title = strings->GetText("crew.title");
    prize.intro = strings->GetText("inventory.description");
    // The dialog shows an item prize only to a player with the tool belt; without it the prize
    // appears as treasure.
    prize.item = ZAbilityManager::FindAbilityId("break3x3");
    prize.count = 2;
    prize.shop = 1;
    ZBonusEndOfLevel* bonus = ZBonusEndOfLevel::GetInstance();
    bonus->SetPrize(prize);
    ZGame::GotoState(bonus);
    Frames(5);
    // The page is filled in after the dialog has been entered, from the prize set beforehand.
    bonus->ShowStart();
    Settle(100);
    if (bonusShot)
        Shot(bonusShot);
}
