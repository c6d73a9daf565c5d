// The score board of the dive's HUD.
#include "game/dive/hud/ZScoreBoard.h"

#include <cstdio>

#include "engine/audio/ZSound.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZNode.h"

// The score is read once by hand because the listener only hears of later changes. The old board
// must go before s_instance is set, since DestroyInstance deletes whatever it points to.
ZScoreBoard* ZScoreBoard::Create(ZNode* root)
{
    DestroyInstance();
    auto* board = new ZScoreBoard();
    s_instance = board;
    board->m_root = root;
    board->m_text = root ? ZEntityCast<ZFontText>(root->FindNode("score")) : nullptr;
    board->m_setting = &g_profileScore;
    board->SetScore(board->m_setting ? board->m_setting->GetValue() : 0);
    if (board->m_setting)
        board->m_setting->AddListener(board);
    board->m_chargeUp = ZSound::Find("scorechargeup");
    return board;
}

void ZScoreBoard::DestroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

ZScoreBoard::~ZScoreBoard()
{
    if (m_setting)
        m_setting->RemoveListener(this);
    // Covers a board deleted directly rather than through DestroyInstance.
    if (s_instance == this)
        s_instance = nullptr;
}

void ZScoreBoard::SetScore(int32_t score)
{
    // Kept even without a text node, so GetScore stays right.
    m_score = score;
    if (!m_text)
        return;
    char text[16];
    // 42 shows as 00042; a longer number is written in full, and 16 characters hold any int32_t.
    std::snprintf(text, sizeof text, "%05i", int(score));
    m_text->SetText(text);
}

void ZScoreBoard::OnPropertyChanged(ZProperty* property)
{
    if (property && property == m_setting)
        SetScore(m_setting->GetValue());
}
