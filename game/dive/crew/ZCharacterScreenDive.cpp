// The crew screen's selected member in a dive: charge flights from creature pops, the treasure and
// air factors and the full charge that can break a tile.
#include "game/dive/crew/ZCharacterScreen.h"

#include "engine/scene/ZGeom.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterButton.h"
#include "game/dive/crew/ZCharacterCharge.h"

bool ZCharacterScreen::ChargeSelected(int colourGroup, float value, int count, const V3& from)
{
    ZCharacter* member = GetSelected();
    if (!member || member->SlotForColour(colourGroup) < 0)
        return false;
    const float factor = float(count) / kTokensPerFactor;
    ZCharacterButton* button = member->GetButton(colourGroup);
    ZNode* layer = button ? button->GetParent() : nullptr;
    if (!button || !layer || button->IsHidden())
        return member->Charge(colourGroup, value, factor);
    // The board gives the group's centre in its own space.
    V3 start = from;
    if (ZBoard* board = ZBoard::PeekInstance())
        board->LocalToWorld(start);
    V3 end{};
    button->LocalToWorld(end);
    // The trail flies just in front of the button.
    start.z = end.z = end.z - 50.0f;
    ZCharacterCharge* flight = ZCharacterCharge::Acquire();
    flight->SetKind(colourGroup);
    flight->SetPath(start, end);
    flight->member = member;
    flight->amount = value;
    flight->factor = factor;
    flight->groupSize = count;
    flight->Launch(layer);
    return true;
}

float ZCharacterScreen::GetSelectedTreasureFactor() const
{
    ZCharacter* member = GetSelected();
    return member && member->GetTreasure() > 0.0f ? member->GetTreasure() : 1.0f;
}

float ZCharacterScreen::GetSelectedAirFactor() const
{
    ZCharacter* member = GetSelected();
    return member ? member->GetAirFactor() : 1.0f;
}

int ZCharacterScreen::GetFullBreakCharge(ZNode** button) const
{
    ZCharacter* member = GetSelected();
    if (!member)
        return -1;
    constexpr int kRed = 0;
    constexpr int kBlue = 2;
    int slot = -1;
    bool blue = false;
    for (int s = 0; s < ZCharacter::kSlotCount; ++s)
    {
        if (slot < 0 && member->GetColour(s) == kRed)
            slot = s;
        blue = blue || member->GetColour(s) == kBlue;
    }
    if (slot < 0)
    {
        if (blue)
            return -1;
        // The swaps (ability ids 3 to 5) move the blocking token aside as well as a break does.
        for (int s = 0; s < member->GetOpenCharges() && s < ZCharacter::kSlotCount && slot < 0; ++s)
        {
            const int32_t ability = member->GetAbility(s);
            if (ability >= 3 && ability <= 5)
                slot = s;
        }
        if (slot < 0)
            return -1;
    }
    if (member->GetCharge(slot) < 1.0f)
        return -1;
    if (button)
        *button = member->GetButton(member->GetColour(slot));
    return slot;
}
