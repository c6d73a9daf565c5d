// The ability button and the tool belt through the real pointer with synthetic mouse input:
// dragging the icon arms the held ability, a firing answers the button (consumed and a fresh
// instance, or cancelled and home), the belt shows and spends the inventory's counts, and the
// slot count hides and empties slots.
#include <gtest/gtest.h>

#include "engine/import/ZSceneXMLImport2.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/dive/crew/ZToolBelt.h"
#include "game/dive/model/ZTile.h"
#include "tests/support/AbilityTestSupport.h"
#include "tests/support/UiTestSupport.h"

using abilitytest::NumSlots;
using abilitytest::Slot;

namespace
{
// These numbers are the items' ids, which follow the order of the manager's factories. Inserting
// an ability before one of them shifts it, and the constants must shift too.
constexpr int kSwap = 3, kLessAir2 = 16, kAir = 17, kAir2 = 18, kSkipLevel = 26;

// The fixture drives buttons through the mouse pointer while a recording dive stands in for the
// game. There is no board here, so the tests call the manager themselves where a board would fire
// an ability or pick a tile.
class AbilityButtonTest : public uitest::UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_EQ(engine->CreateLayers(), 0);
        layer = ZLayer2DManager::GetInstance()->GetCurrentLayer();
        ZMousePointer* pointer = ZMousePointer::GetInstance();
        ZSceneTree::GetInstance()->EnterPhase2();
        // The pointer has to use the camera of the layer that holds the buttons, or the logical
        // points used below would not land on them.
        pointer->SetLayerCamera(layer->camera);
        // Parks the pointer in a corner, away from the places where the buttons are made, so that
        // no test starts with one under the mouse.
        MoveToLogical(-390.0f, 290.0f);
        // The slot settings live outside the fixture and keep their values from test to test, so
        // the number and all five slots are reset here.
        NumSlots()->Reset(false);
        for (int i = 0; i < 5; ++i)
            Slot(i)->Reset(false);
        // Set before the manager and the inventory are fetched, so that a dive is there from their
        // first moment.
        SetDiveHost(&dive);
        manager = ZAbilityManager::GetInstance();
        inventory = ZInventory::GetInstance();
    }
    void TearDown() override
    {
        // The belt goes first, while the inventory and the manager it works with still exist. The
        // host is cleared before the fixture's own dive object is destroyed, so no pointer to it
        // is left behind.
        belt.reset();
        ZInventory::DestroyInstance();
        ZAbilityManager::DestroyInstance();
        SetDiveHost(nullptr);
        UiTest::TearDown();
    }
    // A button at a logical point with its background and its "icon" child, as a layout makes it.
    template <class T> T* MakeButton(const char* name, float x, float y, ZNode* parent = nullptr)
    {
        T* button = T::Create();
        button->SetName(name);
        button->SetPositionXYZ(x, y, 2.0f);
        (parent ? parent : layer->group)->AddChild(button);
        Sprite("idle", button, 0.0f, 0.0f, 1.0f, 60.0f, 60.0f);
        // The icon itself cannot be picked, so the pointer has to find the button through its
        // other parts even when the press is on the icon.
        Sprite("icon", button, 0.0f, 0.0f, 0.0f, 40.0f, 40.0f)->ClearFlags(kNodePickable);
        // Only a belt button shows a number. Its text child must be there before OnLoaded runs.
        if constexpr (std::is_same_v<T, ZToolBeltButton>)
        {
            auto* count = new ZFontText();
            count->SetName("count");
            button->AddChild(count);
        }
        // Names the child sprite that serves as the idle picture. OnLoaded comes last, as after a
        // layout import, when the children and properties are in place.
        button->SetProperty(ZNameId("idle").Value(), "idle", "idle");
        button->OnLoaded();
        return button;
    }
    // Press on the button's icon, drag to the point and release there.
    void DragIcon(float fromX, float fromY, float toX, float toY)
    {
        HoldIcon(fromX, fromY, toX, toY);
        LetGo();
    }
    // The same without the release: the ability stays armed while the icon is held.
    void HoldIcon(float fromX, float fromY, float toX, float toY)
    {
        MoveToLogical(fromX, fromY);
        Press();
        // A stop halfway makes the drag a real movement in two steps instead of a single jump to
        // the end.
        MoveToLogical((fromX + toX) / 2, (fromY + toY) / 2);
        MoveToLogical(toX, toY);
    }
    void LetGo()
    {
        Release();
        // A frame follows the release, so the checks after it see the settled state.
        Frame();
    }

    ZLayer2D* layer = nullptr;
    abilitytest::RecordingDive dive;
    ZAbilityManager* manager = nullptr;
    ZInventory* inventory = nullptr;
    // Empty unless a test makes one; most tests here work with a single button and no belt.
    std::unique_ptr<ZToolBelt> belt;
    // Receives the tiles of a firing, because the calls ask for a list. The tests here do not read
    // it.
    ZTileList tiles;
};
} // namespace

TEST_F(AbilityButtonTest, AButtonWithoutAnItemShowsNoIconAndArmsNothing)
{
    auto* button = MakeButton<ZAbilityButton>("button", 0.0f, 0.0f);
    ASSERT_NE(button->GetIcon(), nullptr);
    EXPECT_TRUE(button->GetIcon()->IsHidden());
    EXPECT_EQ(button->GetItem(), -1);
    DragIcon(0.0f, 0.0f, 100.0f, 100.0f);
    EXPECT_EQ(manager->GetArmedAbility(), nullptr);
    // The number is beyond the last item, so the button takes it as having no item: the id reads
    // -1 and no instance is created.
    button->SetItem(99);
    EXPECT_EQ(button->GetItem(), -1);
    EXPECT_EQ(button->GetAbility(), nullptr);
}

TEST_F(AbilityButtonTest, DraggingTheIconArmsTheHeldAbilityAndTheDragEndBringsTheIconHome)
{
    auto* button = MakeButton<ZAbilityButton>("button", 0.0f, 0.0f);
    button->SetItem(kAir);
    EXPECT_FALSE(button->GetIcon()->IsHidden());
    ZAbility* held = button->GetAbility();
    ASSERT_NE(held, nullptr);
    // Air needs no tile, so the icon may be dropped at any point. A swap button answers false, as
    // a later test shows.
    EXPECT_TRUE(button->IsDropAnywhere());
    // The drag carries the very instance the button holds, which is why arming is checked by
    // comparing addresses.
    EXPECT_EQ(button->GetDragObject()->GetPayload(), held);

    MoveToLogical(0.0f, 0.0f);
    Press();
    MoveToLogical(80.0f, 40.0f);
    // The ability is armed during the drag, with the mouse still down, and not by the release.
    EXPECT_EQ(manager->GetArmedAbility(), held);
    EXPECT_FALSE(button->IsIconAtHome());
    V3 at;
    button->GetIcon()->GetPosition(at);
    EXPECT_NEAR(at.x, 80.0f, 1.0f);
    Release();
    Frame();
    EXPECT_TRUE(button->IsIconAtHome());
    button->GetIcon()->GetPosition(at);
    EXPECT_NEAR(at.x, 0.0f, 0.01f);
    // Let go where no drop target takes it: put down unused, the button keeps its instance.
    EXPECT_EQ(manager->GetArmedAbility(), nullptr);
    EXPECT_EQ(button->GetAbility(), held);
}

TEST_F(AbilityButtonTest, AOneShotFiredFromTheButtonIsReleasedOnceAndTheButtonHoldsAFreshOne)
{
    auto* button = MakeButton<ZAbilityButton>("button", 0.0f, 0.0f);
    button->SetItem(kAir2);
    ZAbility* first = button->GetAbility();
    ZAbilityFactoryBase* factory = first->GetFactory();
    HoldIcon(0.0f, 0.0f, 50.0f, 50.0f);
    ASSERT_EQ(manager->GetArmedAbility(), first);
    // Measured while the first instance is in use and therefore not in the pool.
    const size_t pooled = factory->GetPoolSize();

    ASSERT_TRUE(manager->fireArmedAbility(nullptr, nullptr, tiles));
    LetGo();
    EXPECT_FLOAT_EQ(dive.airAdded, 120.0f);
    // The manager gave the used instance back; the button let go of it and holds another.
    ZAbility* fresh = button->GetAbility();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, first);
    const size_t afterFiring = factory->GetPoolSize();
    // If the pool was empty, the fresh instance is newly made and the used one goes in: 0 becomes
    // 1. If it held two, the fresh one comes out and the used one goes in, so it stays at 2. Hence
    // the larger of the old size and 1.
    EXPECT_EQ(afterFiring, std::max<size_t>(pooled, 1));
    // Changing the item gives back only the instance the button holds, once.
    button->SetItem(kAir);
    // Grows by one, for the fresh instance alone. The first was given back at the firing, and a
    // second return would show here as one too many.
    EXPECT_EQ(factory->GetPoolSize(), afterFiring + 1);
    // Two instances taken in a row must differ. An instance that was put into the pool twice could
    // come out twice.
    ZAbility* a = factory->Create();
    ZAbility* b = factory->Create();
    EXPECT_NE(a, b);
    // With one instance pooled after the firing, the pool now holds just the first and the fresh
    // one, in either order. If it held more, others may come out, so the identity is not checked.
    EXPECT_TRUE((a == first && b == fresh) || (a == fresh && b == first) || afterFiring > 1);
    factory->Release(a);
    factory->Release(b);
}

TEST_F(AbilityButtonTest, ALastingAbilityFiredFromAButtonLeavesItHoldingANewReadyInstance)
{
    auto* button = MakeButton<ZAbilityButton>("button", 0.0f, 0.0f);
    button->SetItem(kLessAir2);
    ZAbility* first = button->GetAbility();
    HoldIcon(0.0f, 0.0f, 50.0f, 50.0f);
    ASSERT_TRUE(manager->fireArmedAbility(nullptr, nullptr, tiles));
    LetGo();
    EXPECT_TRUE(manager->IsRunning(kLessAir2));
    ZAbility* fresh = button->GetAbility();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, first);
    // The button must not share the running instance, or a second use would disturb the first.
    EXPECT_FALSE(fresh->IsRunning());
    EXPECT_EQ(manager->GetRunning()[0], first);
    // The running one ends on its own clock, and the button's instance stays its own.
    manager->updateCooldowns(31.0f);
    EXPECT_FALSE(manager->IsRunning(kLessAir2));
    EXPECT_EQ(button->GetAbility(), fresh);
}

TEST_F(AbilityButtonTest, AFailedOrCancelledUseReturnsTheIconAndKeepsTheInstance)
{
    auto* button = MakeButton<ZAbilityButton>("button", 0.0f, 0.0f);
    button->SetItem(kSkipLevel);
    ZAbility* held = button->GetAbility();
    MoveToLogical(0.0f, 0.0f);
    Press();
    MoveToLogical(60.0f, 60.0f);
    ASSERT_EQ(manager->GetArmedAbility(), held);
    // Disarmed in the middle of the drag, with the mouse still down. The icon must go home and the
    // drag must end at once, without waiting for the release.
    manager->DisarmAbility();
    EXPECT_TRUE(button->IsIconAtHome());
    EXPECT_FALSE(button->GetDragObject()->IsDragging());
    EXPECT_EQ(button->GetAbility(), held);
    // Releases the mouse after the checks, so the press does not stay open into the teardown.
    Release();
    Frame();
}

TEST_F(AbilityButtonTest, ADisabledButtonDimsItsIconAndCannotBeDragged)
{
    auto* button = MakeButton<ZAbilityButton>("button", 0.0f, 0.0f);
    button->SetItem(kAir);
    button->SetEnabled(false);
    EXPECT_FLOAT_EQ(button->GetIcon()->GetAlpha(), 0.35f);
    // The same drag that arms an enabled button must have no effect while the button is disabled.
    DragIcon(0.0f, 0.0f, 50.0f, 50.0f);
    EXPECT_EQ(manager->GetArmedAbility(), nullptr);
    button->SetEnabled(true);
    EXPECT_FLOAT_EQ(button->GetIcon()->GetAlpha(), 1.0f);
}

TEST_F(AbilityButtonTest, TheToolBeltShowsCountsArmsFromTheSlotAndSpendsTheInventory)
{
    // Three of the five slots are open. The nodes for all five are still made, so the belt has
    // something to hide.
    NumSlots()->SetValue(3);
    auto* root = ZGroup::Create();
    root->SetName("toolbelt");
    layer->group->AddChild(root);
    ZToolBeltButton* buttons[5] = {};
    for (int i = 0; i < 5; ++i)
    {
        auto* slot = ZGroup::Create();
        slot->SetName(("slot_" + std::to_string(i)).c_str());
        // The slots stand 80 apart from -300, which puts slot 2 at -300 + 160 = -140. The drags
        // below start from these points and must follow any change here.
        slot->SetPositionXYZ(-300.0f + 80.0f * float(i), -200.0f, 0.0f);
        root->AddChild(slot);
        buttons[i] = MakeButton<ZToolBeltButton>("button", 0.0f, 0.0f, slot);
        // MakeButton has already run OnLoaded, before the slot was known, so it is run again to
        // bind the button to its slot.
        buttons[i]->SetProperty(ZNameId("slot").Value(), "slot", std::to_string(i).c_str());
        buttons[i]->OnLoaded();
    }
    // Filled although slot 4 is past the open three, to show that loading the belt empties such a
    // slot.
    Slot(4)->SetValue("air");
    belt = std::make_unique<ZToolBelt>();
    belt->Load(root);
    EXPECT_FALSE(belt->GetSlotNode(3)->IsActive());
    EXPECT_TRUE(belt->GetSlotNode(2)->IsActive());
    EXPECT_EQ(Slot(4)->GetValue(), "");
    EXPECT_EQ(belt->GetButton(0), buttons[0]);

    // A slot shows at most five of an item: 12 in stock gives 5 on the button.
    inventory->SetCount(kAir, 12);
    Slot(0)->SetValue("air");
    // Not the name of an ability, so the slot holds text but its button gets no item and stays
    // disabled.
    Slot(1)->SetValue("fireworks");
    EXPECT_EQ(buttons[0]->GetItem(), kAir);
    EXPECT_EQ(buttons[0]->GetCount(), 5);
    EXPECT_TRUE(buttons[0]->IsEnabled());
    EXPECT_FALSE(buttons[0]->GetCountText()->IsHidden());
    EXPECT_EQ(buttons[1]->GetItem(), -1);
    EXPECT_FALSE(buttons[1]->IsEnabled());

    HoldIcon(-300.0f, -200.0f, 0.0f, 0.0f);
    ASSERT_EQ(manager->GetArmedAbility(), buttons[0]->GetAbility());
    ASSERT_TRUE(manager->fireArmedAbility(nullptr, nullptr, tiles));
    LetGo();
    // A use takes one from the slot's own five and one from the stock, 12 to 11. The slot is not
    // topped up to five again, although there is enough left.
    EXPECT_EQ(buttons[0]->GetCount(), 4);
    EXPECT_EQ(inventory->GetCount(kAir), 11);
    EXPECT_NE(buttons[0]->GetAbility(), nullptr);

    // A shop or a prize changes the stock: the button follows.
    inventory->SetCount(kAir, 2);
    EXPECT_EQ(buttons[0]->GetCount(), 2);
    inventory->SetCount(kAir, 0);
    EXPECT_FALSE(buttons[0]->IsEnabled());
    // A stock set from outside refills the slot, again up to five: 11 in stock gives 5, and the
    // button is enabled again.
    inventory->SetCount(kAir, 11);
    EXPECT_EQ(buttons[0]->GetCount(), 5);
    EXPECT_TRUE(buttons[0]->IsEnabled());

    // The last use of a slot disables it.
    inventory->SetCount(kAir2, 1);
    Slot(2)->SetValue("air2");
    ASSERT_TRUE(buttons[2]->IsEnabled());
    HoldIcon(-140.0f, -200.0f, 0.0f, 0.0f);
    ASSERT_TRUE(manager->fireArmedAbility(nullptr, nullptr, tiles));
    LetGo();
    EXPECT_EQ(inventory->GetCount(kAir2), 0);
    EXPECT_FALSE(buttons[2]->IsEnabled());
    EXPECT_TRUE(buttons[2]->GetCountText()->IsHidden());

    // Fewer slots: the ones past the count hide and lose their items.
    Slot(1)->SetValue("air");
    NumSlots()->SetValue(1);
    EXPECT_FALSE(belt->GetSlotNode(1)->IsActive());
    EXPECT_EQ(Slot(1)->GetValue(), "");
    EXPECT_EQ(buttons[1]->GetItem(), -1);
    EXPECT_TRUE(ZToolBelt::IsOnBelt("air"));
    // The text of slot 0 does not help here: with no slot open, nothing counts as being on the
    // belt.
    NumSlots()->SetValue(0);
    EXPECT_FALSE(ZToolBelt::IsOnBelt("air"));
}

TEST_F(AbilityButtonTest, FillEmptySlotsTakesStockedItemsNotOnTheBelt)
{
    NumSlots()->SetValue(2);
    belt = std::make_unique<ZToolBelt>();
    // Without a node the belt has no buttons to show, but it can still fill the slot settings,
    // which is all this test needs.
    belt->Load(nullptr);
    inventory->SetCount(kAir, 2);
    inventory->SetCount(kAir2, 2);
    Slot(0)->SetValue("air");
    // Air is in stock too, but it already stands in slot 0, so the free slot gets air2. Slot 2 is
    // past the count of two and stays empty.
    belt->FillEmptySlots();
    EXPECT_EQ(Slot(1)->GetValue(), "air2");
    EXPECT_EQ(Slot(2)->GetValue(), "");
}

TEST_F(AbilityButtonTest, ASwapIconWaitsOnItsFirstTileUntilThePairIsComplete)
{
    auto* button = MakeButton<ZAbilityButton>("button", 0.0f, 0.0f);
    button->SetItem(kSwap);
    EXPECT_FALSE(button->IsDropAnywhere());
    auto* first = new ZTile();
    auto* second = new ZTile();
    first->SetPositionXYZ(150.0f, 80.0f, 5.0f);
    second->SetPositionXYZ(188.0f, 80.0f, 5.0f);
    layer->group->AddChild(first);
    layer->group->AddChild(second);
    // The link is set on both tiles, which makes them straight neighbours without a board. The
    // swap needs that to accept the pair.
    first->setLink(kDirRight, second);
    second->setLink(kDirLeft, first);

    MoveToLogical(0.0f, 0.0f);
    Press();
    MoveToLogical(150.0f, 80.0f);
    ZAbility* swap = button->GetAbility();
    ASSERT_EQ(manager->GetArmedAbility(), swap);
    // The board picks the first tile under the release.
    ASSERT_TRUE(manager->SelectTarget(first));
    Release();
    Frame();
    V3 at;
    button->GetIcon()->GetPosition(at);
    // The icon rests at the tile's position after the release, and the ability stays armed for the
    // second tile.
    EXPECT_NEAR(at.x, 150.0f, 0.5f);
    EXPECT_NEAR(at.y, 80.0f, 0.5f);
    EXPECT_FALSE(button->IsIconAtHome());
    EXPECT_EQ(manager->GetArmedAbility(), swap);

    // The second tile completes the pair: used, home, and a fresh instance.
    ASSERT_TRUE(manager->TrySwapWithAbility(first, second, tiles));
    // Completing the pair brings the icon home at once; no release or frame is needed for it.
    EXPECT_TRUE(button->IsIconAtHome());
    EXPECT_NE(button->GetAbility(), swap);
    EXPECT_NE(button->GetAbility(), nullptr);
    ZTile::releaseSharedVisuals();
}

TEST_F(AbilityButtonTest, ALayoutMakesBeltButtonsBoundToTheirSlotsAndIgnoresABadSlot)
{
    NumSlots()->SetValue(2);
    inventory->SetCount(kAir2, 3);
    Slot(1)->SetValue("air2");
    // Slots 0 and 1 are valid. "-7" is a number out of range and "many" is no number at all, which
    // covers both ways a slot can be bad.
    const std::string xml = "<scenetree><group name=\"toolbelt\">"
                            "<group name=\"slot_0\"><toolbeltbutton name=\"button\" slot=\"0\" idle=\"bg\">"
                            "<sprite2d name=\"bg\" width=\"60\" height=\"60\"/><sprite2d "
                            "name=\"icon\"/><fonttext name=\"count\"/>"
                            "</toolbeltbutton></group>"
                            "<group name=\"slot_1\"><toolbeltbutton name=\"button\" slot=\"1\" idle=\"bg\">"
                            "<sprite2d name=\"bg\" width=\"60\" height=\"60\"/><sprite2d "
                            "name=\"icon\"/><fonttext name=\"count\"/>"
                            "</toolbeltbutton></group>"
                            "<group name=\"slot_2\"><toolbeltbutton name=\"button\" slot=\"-7\"/></group>"
                            "<group name=\"slot_3\"><toolbeltbutton name=\"button\" slot=\"many\"/></group>"
                            "</group></scenetree>";
    ZSceneXMLImport2 import;
    import.SetParentNode(layer->group);
    testing::internal::CaptureStderr();
    // A bad slot does not fail the import. It is reported on the error stream, which is captured
    // around this call, and the rest of the layout is still built.
    ASSERT_EQ(import.ImportBuffer(xml.data(), xml.size()), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("slot \"-7\""), std::string::npos) << log;
    EXPECT_NE(log.find("slot \"many\""), std::string::npos) << log;

    ZNode* root = layer->group->FindNode("toolbelt");
    ASSERT_NE(root, nullptr);
    belt = std::make_unique<ZToolBelt>();
    belt->Load(root);
    ZToolBeltButton* second = belt->GetButton(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetSlot(), 1);
    EXPECT_EQ(second->GetItem(), kAir2);
    EXPECT_EQ(second->GetCount(), 3);
    ASSERT_NE(second->GetIcon(), nullptr);
    EXPECT_FALSE(second->GetIcon()->IsHidden());
    // The button with the bad slot exists, but it is bound to no slot and so has no item.
    EXPECT_EQ(belt->GetButton(2)->GetSlot(), -1);
    EXPECT_EQ(belt->GetButton(2)->GetItem(), -1);
    EXPECT_EQ(belt->GetButton(0)->GetItem(), -1);
    EXPECT_FALSE(belt->GetButton(0)->IsEnabled());
}

TEST_F(AbilityButtonTest, TheButtonsTipNamesItsItemAndSitsOverTheIcon)
{
    ZStringTable* strings = ZStringTable::GetInstance();
    // The last argument is the length of the text, 10 here and 23 in the next line, and must be
    // changed together with it.
    strings->Add("ability_air", "Air Bubble", 10);
    strings->Add("air.description", "Adds one minute of air.", 23);
    ZToolTipManager* tips = ZToolTipManager::GetInstance();
    auto* button = MakeButton<ZAbilityButton>("button", 0.0f, 0.0f);
    button->SetItem(kAir);
    // The tip is registered for the icon node, so it is looked up by the icon and not by the
    // button.
    const ZToolTipRecord* tip = tips->FindTarget(button->GetIcon());
    ASSERT_NE(tip, nullptr);
    EXPECT_STREQ(tip->title, "Air Bubble");
    EXPECT_STREQ(tip->text, "Adds one minute of air.");
    // Without an item there is nothing to tell.
    button->SetItem(-1);
    EXPECT_EQ(tips->FindTarget(button->GetIcon()), nullptr);
    // The button goes before the tip manager, which is destroyed here so that its records do not
    // reach another test.
    button->Release();
    Frame();
    ZToolTipManager::DestroyInstance();
}

TEST_F(AbilityButtonTest, AButtonMadeBeforeTheManagerHearsItsUses)
{
    // The manager of this test goes; the button comes first, the next manager after it.
    ZInventory::DestroyInstance();
    // The inventory goes before the manager, the same order as in the teardown.
    ZAbilityManager::DestroyInstance();
    auto* button = MakeButton<ZAbilityButton>("button", 0.0f, 0.0f);
    manager = ZAbilityManager::GetInstance();
    inventory = ZInventory::GetInstance();
    button->SetItem(kAir2);
    ZAbility* first = button->GetAbility();
    HoldIcon(0.0f, 0.0f, 30.0f, 30.0f);
    ASSERT_EQ(manager->GetArmedAbility(), first);
    ASSERT_TRUE(manager->fireArmedAbility(nullptr, nullptr, tiles));
    // It heard the use: the used instance is no longer its own, a fresh one is.
    EXPECT_NE(button->GetAbility(), first);
    EXPECT_NE(button->GetAbility(), nullptr);
    // The button already changed its instance during the firing; the release is only needed to end
    // the drag.
    LetGo();
    EXPECT_TRUE(button->IsIconAtHome());
}
