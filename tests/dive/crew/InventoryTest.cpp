// The inventory: count settings under their full names, saved and loaded with the player's
// profile with the unlock flags, bad profile values clamped or ignored with a log line, and the
// tool-belt rules (validation, the random pick, the first slot that comes with the belt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "engine/resource/ZProfileManager.h"
#include "support/TestFiles.h"
#include "tests/support/AbilityTestSupport.h"

using abilitytest::AbilityFixture;
using abilitytest::NumSlots;
using abilitytest::Slot;

namespace
{
// Exercises the inventory's counts and the tool belt that draws on them, both as settings in
// memory and through the player's profile file. Counts are addressed by item id and belt slots by
// item key, so tests often stock an item by number and then look for its name in a slot. The plain
// tests need only the ability fixture, while the profile tests put a profile manager on a
// temporary folder underneath it. These constants are ids the ability manager uses, and must match
// its table.
constexpr int kSwap = 3, kBreakColumn2 = 12, kLessAir = 15, kLessAir2 = 16, kAir = 17, kAir2 = 18;
constexpr int kTreasureBoost = 19, kTreasureBoost2 = 20, kSkipLevel = 26, kBreakAllChains = 27;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class InventoryTest : public AbilityFixture
{
};

// A profile folder of its own, with the profile manager made on it before the inventory (as the
// game does) and the current profile loaded again once the inventory exists.
class InventoryProfileTest : public AbilityFixture
{
protected:
    // The order is fixed: the property manager, then clean profile settings, then the profile
    // manager, and only then the base fixture, which brings the inventory.
    void SetUp() override
    {
        ZPropertyManager::GetInstance();
        g_gameCurrentProfile.Reset(false);
        g_profileName.Reset(false);
        // Not deleted by the fixture: TearDown ends it through DestroyInstance.
        profiles = new ZProfileManager(dir.Path().c_str());
        AbilityFixture::SetUp();
    }
    // Undoes SetUp backwards, so the inventory goes while the profile manager is still there.
    void TearDown() override
    {
        AbilityFixture::TearDown();
        ZProfileManager::DestroyInstance();
        g_gameCurrentProfile.Reset(false);
        g_profileName.Reset(false);
    }
    // Writes a profile by hand, as an older version of the game or a player's editor left it.
    void WriteProfile(const std::string& text)
    {
        std::filesystem::create_directories(dir / "profile_0");
        ASSERT_TRUE(qvtest::WriteWholeFile(dir / "profile_0/profile.txt", "profile.name = Ann\n" + text));
        // The folder was made behind the manager's back, so it has to scan for profiles before it
        // can load this one.
        profiles->ScanProfiles(false);
        profiles->LoadProfile();
    }

    // As a member it outlives TearDown, so the folder still exists while the profile manager is
    // being destroyed.
    qvtest::TempDir dir{"qvinventory"};
    ZProfileManager* profiles = nullptr;
};
} // namespace

TEST_F(InventoryTest, EveryItemHasItsOwnCountSettingUnderItsWholeName)
{
    std::set<const ZProperty*> distinct;
    for (int id = 0; id < ZInventory::kItemCount; ++id)
    {
        const char* key = manager->GetItemName(id);
        // An id may have no item behind it; such gaps are passed over.
        if (!key)
            continue;
        ZPropertyInt* count = inventory->GetCountSetting(id);
        ASSERT_NE(count, nullptr) << key;
        EXPECT_EQ(std::string(count->GetName()), std::string("profile.inventory.") + key);
        // Looking the full name up must lead back to this very setting, which fails if two items
        // were registered under one shortened name.
        EXPECT_EQ(ZPropertyManager::GetInstance()->Find(count->GetName()), count);
        EXPECT_EQ(count->GetMaximum(), 99);
        EXPECT_EQ(count->GetMinimum(), 0);
        distinct.insert(count);
    }
    // Longer than 31 characters, and sharing their first 31 with another item.
    ASSERT_NE(inventory->GetCountSetting(kTreasureBoost2), nullptr);
    // "profile.inventory." takes 18 characters and "treasureboost2" 14, so the name is 32 long.
    // Cut to 31 it would equal the name of treasureboost.
    EXPECT_STREQ(inventory->GetCountSetting(kTreasureBoost2)->GetName(), "profile.inventory.treasureboost2");
    EXPECT_NE(inventory->GetCountSetting(kTreasureBoost2), inventory->GetCountSetting(kTreasureBoost));
    inventory->SetCount(kTreasureBoost2, 4);
    EXPECT_EQ(inventory->GetCount(kTreasureBoost), 0);
    // Ids outside the table are harmless: no setting, a count of 0, and a SetCount that is
    // ignored.
    EXPECT_EQ(inventory->GetCountSetting(-1), nullptr);
    EXPECT_EQ(inventory->GetCount(28), 0);
    inventory->SetCount(99, 5);
}

TEST_F(InventoryTest, CountsAreClampedAndTheCheatFillsEveryItem)
{
    inventory->SetCount(kAir, -4);
    EXPECT_EQ(inventory->GetCount(kAir), 0);
    inventory->SetCount(kAir, 1000);
    EXPECT_EQ(inventory->GetCount(kAir), 99);
    // Adding to a full count still reports success, though the count stays at 99. False is kept
    // for a name that is unknown or null.
    EXPECT_TRUE(inventory->AddItem("air"));
    EXPECT_EQ(inventory->GetCount(kAir), 99);
    EXPECT_FALSE(inventory->AddItem("nothing"));
    EXPECT_FALSE(inventory->AddItem(nullptr));

    abilitytest::UnlockAll()->SetValue(true);
    inventory->SetAllCounts();
    EXPECT_EQ(inventory->GetCount(kLessAir), 99);
    abilitytest::UnlockAll()->SetValue(false);
    // With the cheat off the same call empties the counts, so it also wipes what the player had.
    inventory->SetAllCounts();
    EXPECT_EQ(inventory->GetCount(kLessAir), 0);
}

TEST_F(InventoryTest, ValidateToolBeltRefillsEmptyAndUsedUpSlotsAndKeepsStockedOnes)
{
    NumSlots()->SetValue(5);
    Slot(0)->SetValue("air");
    Slot(1)->SetValue("lessair");
    Slot(2)->SetValue("");
    // With nothing in stock every slot naming an item is emptied.
    EXPECT_FALSE(inventory->ValidateToolBelt());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Slot(i)->GetValue(), "") << i;

    // Two items are in stock and one of them is already on slot 0, which leaves exactly one for
    // the refill and makes the result certain despite the random pick.
    inventory->SetCount(kAir, 3);
    inventory->SetCount(kLessAir2, 1);
    Slot(0)->SetValue("lessair2");
    EXPECT_TRUE(inventory->ValidateToolBelt());
    EXPECT_EQ(Slot(0)->GetValue(), "lessair2");
    // Slot 1 got the only other stocked item; the rest stay empty.
    EXPECT_EQ(Slot(1)->GetValue(), "air");
    EXPECT_EQ(Slot(2)->GetValue(), "");
}

TEST_F(InventoryTest, ASlotOffersTheSmallerOfItsCapAndTheCount)
{
    inventory->SetCount(kAir, 12);
    // Air has a slot cap of 5: from 12 in stock the slot offers 5, from 2 it offers 2.
    EXPECT_EQ(inventory->GetOfferedCount(kAir), 5);
    inventory->SetCount(kAir, 2);
    EXPECT_EQ(inventory->GetOfferedCount(kAir), 2);
    EXPECT_EQ(inventory->GetOfferedCount(-1), 0);
}

TEST_F(InventoryTest, ThePickSkipsItemsOnUsableSlotsOnly)
{
    inventory->SetCount(kAir, 1);
    Slot(0)->SetValue("air");
    // Slot 0 still names air, but with no usable slots that must not count as being on the belt.
    NumSlots()->SetValue(0);
    // No usable slot: the belt is not consulted.
    EXPECT_FALSE(ZInventory::IsOnBelt("air"));
    EXPECT_EQ(inventory->PickStockedItemNotOnBelt(), "air");
    NumSlots()->SetValue(1);
    EXPECT_TRUE(ZInventory::IsOnBelt("air"));
    // The only stocked item is on a usable slot now, so there is nothing to pick and the answer is
    // an empty name.
    EXPECT_EQ(inventory->PickStockedItemNotOnBelt(), "");
    inventory->SetCount(kAir2, 2);
    EXPECT_EQ(inventory->PickStockedItemNotOnBelt(), "air2");
}

TEST_F(InventoryTest, GettingTheToolBeltGivesTheFirstSlotButNeverTakesSlots)
{
    abilitytest::ToolBelt()->SetValue(true);
    EXPECT_EQ(NumSlots()->GetValue(), 1);
    abilitytest::ToolBelt()->SetValue(false);
    // Three slots are already owned, so switching the belt on again must not bring the number back
    // to 1.
    NumSlots()->SetValue(3);
    abilitytest::ToolBelt()->SetValue(true);
    EXPECT_EQ(NumSlots()->GetValue(), 3);
}

TEST_F(InventoryTest, FillForTestingStocksEveryItemButSkipLevelAndFillsTheBelt)
{
    NumSlots()->SetValue(2);
    inventory->FillForTesting();
    EXPECT_EQ(inventory->GetCount(kAir), 10);
    // Skip level stays at 0, and since the belt is filled from stock it cannot turn up in a slot.
    EXPECT_EQ(inventory->GetCount(kSkipLevel), 0);
    EXPECT_NE(Slot(0)->GetValue(), "");
    EXPECT_NE(Slot(1)->GetValue(), "");
    EXPECT_NE(Slot(0)->GetValue(), Slot(1)->GetValue());
    EXPECT_NE(Slot(0)->GetValue(), "skiplevel");
}

TEST_F(InventoryProfileTest, CountsAndUnlockFlagsSurviveASaveAndAReload)
{
    ASSERT_TRUE(profiles->NewProfile("Ann"));
    inventory->SetCount(kAir, 7);
    inventory->SetCount(kTreasureBoost2, 2);
    inventory->SetCount(kSwap, 0);
    manager->GetUnlockSetting(kLessAir2)->SetValue(true);
    // This flag is stored under the name unlock.inventory4, which the text check below looks for.
    manager->GetUpgradeUnlockSetting(9)->SetValue(true);
    Slot(0)->SetValue("air");
    ASSERT_EQ(profiles->SaveProfile(), 0);

    const std::string text = qvtest::ReadWholeFile(profiles->GetCurrentFolder() + "profile.txt");
    EXPECT_NE(text.find("profile.inventory.treasureboost2 = 2"), std::string::npos) << text;
    EXPECT_NE(text.find("unlock.inventory4 = true"), std::string::npos) << text;

    // Everything saved is changed in memory first; otherwise the reload could do nothing and still
    // pass.
    inventory->SetCount(kAir, 1);
    inventory->SetCount(kTreasureBoost2, 0);
    manager->GetUnlockSetting(kLessAir2)->SetValue(false);
    manager->GetUpgradeUnlockSetting(9)->SetValue(false);
    Slot(0)->SetValue("");
    profiles->LoadProfile();
    EXPECT_EQ(inventory->GetCount(kAir), 7);
    EXPECT_EQ(inventory->GetCount(kTreasureBoost2), 2);
    // Shares its beginning with the item saved as 2, so a reader matching only part of the name
    // would fill it as well.
    EXPECT_EQ(inventory->GetCount(kTreasureBoost), 0);
    EXPECT_TRUE(manager->GetUnlockSetting(kLessAir2)->GetValue());
    EXPECT_TRUE(manager->GetUpgradeUnlockSetting(9)->GetValue());
    EXPECT_EQ(Slot(0)->GetValue(), "air");
}

TEST_F(InventoryProfileTest, AProfileSavedBeforeAnItemExistedLoadsThatItemAtItsDefault)
{
    // Counts left over from before the load. The profile does not mention them, so loading must
    // return them to their default and not keep the 5.
    inventory->SetCount(kBreakAllChains, 5);
    inventory->SetCount(kLessAir2, 5);
    WriteProfile("profile.inventory.air = 4\nunlock.air = true\n");
    EXPECT_EQ(inventory->GetCount(kAir), 4);
    EXPECT_TRUE(manager->GetUnlockSetting(kAir)->GetValue());
    // Loading an unlocked item is no news: the new-stock dialog is for unlocks during play.
    EXPECT_TRUE(shell.newStock.empty());
    EXPECT_EQ(inventory->GetCount(kLessAir2), 0);
    EXPECT_FALSE(manager->GetUnlockSetting(kLessAir2)->GetValue());
    EXPECT_EQ(inventory->GetCount(kBreakColumn2), 0);
    // Saving it writes every count, so the file now knows the new items too.
    ASSERT_EQ(profiles->SaveProfile(), 0);
    const std::string text = qvtest::ReadWholeFile(dir / "profile_0/profile.txt");
    EXPECT_NE(text.find("profile.inventory.lessair2 = 0"), std::string::npos) << text;
}

TEST_F(InventoryProfileTest, BadCountsAndUnknownNamesAreClampedOrIgnoredWithALogLine)
{
    // Capture has to start before the profile is written, because the helper also loads it and the
    // log lines appear during that load.
    testing::internal::CaptureStderr();
    WriteProfile("profile.inventory.air = -5\n"
                 "profile.inventory.air2 = 99999999999999\n"
                 "profile.inventory.lessair = lots\n"
                 "profile.inventory.lessair2 = 7\n"
                 "profile.inventory.fireworks = 3\n"
                 "profile.inventory. = 3\n"
                 "profile.slot0 = fireworks\n"
                 "profile.slot1 = lessair2\n"
                 "profile.numslots = 12\n");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(inventory->GetCount(kAir), 0);
    // The number is too large for a 32-bit integer, and must end at the maximum of 99 instead of
    // wrapping round.
    EXPECT_EQ(inventory->GetCount(kAir2), 99);
    // Text that is no number leaves the default of 0.
    EXPECT_EQ(inventory->GetCount(kLessAir), 0);
    EXPECT_EQ(inventory->GetCount(kLessAir2), 7);
    EXPECT_EQ(Slot(0)->GetValue(), "");
    EXPECT_EQ(Slot(1)->GetValue(), "lessair2");
    // Twelve slots are brought down to the five that exist.
    EXPECT_EQ(NumSlots()->GetValue(), 5);
    // The log repeats the value as the file gave it, not the value used instead.
    EXPECT_NE(log.find("profile.inventory.air = -5"), std::string::npos) << log;
    EXPECT_NE(log.find("profile.inventory.air2 = 99999999999999"), std::string::npos) << log;
    EXPECT_NE(log.find("profile.inventory.lessair = lots"), std::string::npos) << log;
    EXPECT_NE(log.find("profile.inventory.fireworks"), std::string::npos) << log;
    EXPECT_NE(log.find("profile.slot0 = fireworks"), std::string::npos) << log;
    // Both uses of lessair2 are valid, so neither may be logged. The line about "lessair = lots"
    // does not contain this longer name.
    EXPECT_EQ(log.find("lessair2"), std::string::npos) << log;
    // The belt keeps working: the emptied slot is filled from stock.
    EXPECT_TRUE(inventory->ValidateToolBelt());
    // Only air2 and lessair2 have stock, and lessair2 already sits on slot 1, so air2 is the one
    // item left for slot 0.
    EXPECT_EQ(Slot(0)->GetValue(), "air2");
}

TEST_F(InventoryTest, ValidateToolBeltFillsOnlyTheUsableSlotsAndNeverTwiceOneItem)
{
    inventory->SetCount(kAir, 3);
    inventory->SetCount(kSwap, 2);
    inventory->SetCount(kLessAir, 1);
    const struct
    {
        int numSlots;
        const char* before[5];
        // The expected result: whether a usable slot holds an item afterwards. With no usable
        // slots it is false even though three items are in stock.
        bool any;
    } cases[] = {
        {2, {"", "", "", "", ""}, true},         {2, {"air", "air", "", "", ""}, true},
        {3, {"swap", "", "swap", "", ""}, true}, {0, {"", "", "", "", ""}, false},
        {5, {"", "", "", "", ""}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.numSlots);
        NumSlots()->SetValue(c.numSlots);
        // All five slots are written, including those beyond the usable number, so nothing remains
        // from the case before.
        for (int i = 0; i < 5; ++i)
            Slot(i)->SetValue(c.before[i]);
        EXPECT_EQ(inventory->ValidateToolBelt(), c.any);
        std::vector<std::string> seen;
        for (int i = 0; i < 5; ++i)
        {
            const std::string item = Slot(i)->GetValue();
            if (i >= c.numSlots)
            {
                // The refill must stop at the slot count and leave the rest exactly as they were.
                EXPECT_EQ(item, c.before[i]) << "slot " << i << " is not usable";
                continue;
            }
            // Three items in stock: the first three usable slots hold one each.
            EXPECT_EQ(item.empty(), i >= 3) << "slot " << i;
            if (item.empty())
                continue;
            // The two cases that start with a repeated item, such as air on slots 0 and 1, need
            // the second copy replaced as well as empty slots filled.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), item), 0) << item << " twice";
            seen.push_back(item);
        }
    }
}
