// The shop and the tool belt: what a player buys is on the belt's empty slots when the shop is
// left, the slots past the player's count stay as they were, and a slot whose item ran out takes
// one in stock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/ZPropertyManager.h"
#include "engine/resource/ZStringTable.h"
#include "game/dive/ZDiveSettings.h"
#include "game/screens/ZShop.h"
#include "game/shell/ZShellSettings.h"
#include "tests/support/CrewTestSupport.h"
#include "tests/support/ScopedSetting.h"

namespace
{
class ShopBeltTest : public crewtest::CrewScreenTest
{
protected:
    void SetUp() override
    {
        CrewScreenTest::SetUp();
        ZStringTable* strings = ZStringTable::GetInstance();
        for (const auto& [key, text] : {std::pair{"breaktile.price", "150"}, std::pair{"swap.price", "150"},
                                        std::pair{"shop.areyousure", "Buy this for $%i?"}})
            strings->Add(key, text, std::string(text).size());
        g_profileTreasure.Reset(false);
        unlock = abilities->GetUnlockSetting(ZAbilityManager::FindAbilityId("breaktile"));
        ASSERT_NE(unlock, nullptr);
        unlock->SetValue(true);
        numSlots = g_profileNumSlots.GetValue();
        shop = Own(ZShop::Create("resources:shop1.xml", 0));
    }
    void TearDown() override
    {
        unlock->Reset(false);
        g_profileTreasure.Reset(false);
        g_profileNumSlots.SetValue(numSlots);
        for (ZPropertyText& slot : g_profileSlot)
            slot.SetValue(std::string());
        CrewScreenTest::TearDown();
    }

    ZShop* shop = nullptr;
    ZPropertyBool* unlock = nullptr;
    int numSlots = 0;
};
} // namespace

TEST_F(ShopBeltTest, WhatIsBoughtIsOnTheBeltWhenTheShopIsLeft)
{
    const int breakTile = ZAbilityManager::FindAbilityId("breaktile");
    const int swap = ZAbilityManager::FindAbilityId("swap");
    ScopedSetting profileNumSlots(g_profileNumSlots, 2);
    ScopedSetting profileSlot0(g_profileSlot[0], "swap");
    ScopedSetting profileSlot1(g_profileSlot[1], std::string());
    ScopedSetting profileSlot2(g_profileSlot[2], std::string());
    inventory->SetCount(swap, 0);
    ScopedSetting profileTreasure(g_profileTreasure, 150);
    Go(shop);
    ClickOn(shop->FindItem("breaktile"));
    ASSERT_TRUE(shop->IsPromptOpen());
    ClickOn(shop->GetButton("button_yes"));
    ASSERT_EQ(inventory->GetCount(breakTile), 1);
    Frames(2);
    ClickOn(shop->GetButton("button_finish"));
    Frames(20);
    ASSERT_EQ(Top(), &screen);
    // The swap ran out: its slot takes the new item; the other usable slot has nothing left to
    // take, and the slot past the two stays empty.
    EXPECT_EQ(g_profileSlot[0].GetValue(), "breaktile");
    EXPECT_EQ(g_profileSlot[1].GetValue(), "");
    EXPECT_EQ(g_profileSlot[2].GetValue(), "");
}
