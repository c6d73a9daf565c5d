/*
 * Wraps one dialog in a game state: the dialog hangs under the state's root, is shown on entry and
 * hidden on leave, and its answer changes the state stack. SetDialog makes the state a listener of
 * the dialog, and the link is cut again when the dialog is swapped or the state is destroyed. The
 * plain variant then passes the answer on to its own listeners. The text entry variant keeps the
 * typed text instead, and places its buttons on entry from positions measured in Init, so Init has
 * to run before OnEnter.
 */
#include "engine/ui/ZDialogGameState.h"

#include "engine/app/ZGame.h"
#include "engine/scene/ZFontText.h"

namespace
{
// Either the answer's target replaces the whole stack, or the dialog state just leaves it.
void CloseTo(ZGameState* target)
{
    // Without a game there is no stack to change; the caller still goes on to tell its listeners.
    ZGame* game = ZGame::PeekInstance();
    if (!game)
        return;
    if (target)
        game->ClearStates(target);
    else
        game->PopState();
}
} // namespace

ZDialogGameState::ZDialogGameState()
{
    GetRoot()->SetName("dialoggamestate");
    SetFlags(kStateDims);
}

ZDialogGameState::~ZDialogGameState()
{
    // The dialog must not keep a pointer to a state that is gone, so the link is cut before the
    // rest of the state is torn down.
    if (m_dialog)
        m_dialog->ZEventProducer<IDialog2DListener>::RemoveListener(this);
}

ZDialogGameState* ZDialogGameState::Create(const char* dialogSource)
{
    auto* state = new ZDialogGameState();
    ZDialog2D* dialog = ZDialog2D::Create(dialogSource);
    state->SetDialog(dialog);
    // The dialog does not hide itself when answered; OnLeave hides it.
    dialog->SetHideOnAnswer(false);
    return state;
}

void ZDialogGameState::SetDialog(ZDialog2D* dialog)
{
    if (m_dialog)
    {
        // The listener and the tree link go first, while the old dialog is certain to be alive;
        // Release comes last because the pointer may be dead after it.
        m_dialog->ZEventProducer<IDialog2DListener>::RemoveListener(this);
        GetRoot()->RemoveChild(m_dialog);
        // Out of the tree nothing else would ever delete it.
        m_dialog->Release();
    }
    m_dialog = dialog;
    if (!dialog)
        return;
    dialog->SetName("dialog");
    dialog->ZEventProducer<IDialog2DListener>::AddListener(this);
    GetRoot()->AddChild(dialog);
}

void ZDialogGameState::SetText(const char* text)
{
    if (!m_dialog)
        return;
    // The parts are looked up first so that GetTextNode can answer. The text is not stored:
    // without a dialog or a text node it is dropped, and a dialog set later does not get it.
    m_dialog->FindParts();
    if (m_dialog->GetTextNode())
        m_dialog->SetMessage(text);
}

void ZDialogGameState::OnEnter()
{
    if (m_dialog)
        m_dialog->Show();
    // Cleared on each entry, so WasDismissed speaks of the latest showing only.
    m_dismissed = 0;
}

void ZDialogGameState::OnLeave()
{
    if (m_dialog)
        m_dialog->Hide();
}

void ZDialogGameState::OnDialogEvent(int32_t event, ZDialog2D* dialog)
{
    (void)dialog;
    if (event == ZDialog2D::kDismissed)
    {
        // Set before the stack changes and before listeners run, so both can already read the
        // answer through WasDismissed.
        m_dismissed = 1;
        CloseTo(m_dismissTarget);
        ZEventProducer<IDialogListener>::Deliver([this](IDialogListener* l) { l->OnDialogDismissed(this); });
    }
    else if (event == ZDialog2D::kAccepted)
    {
        CloseTo(m_acceptTarget);
        ZEventProducer<IDialogListener>::Deliver([this](IDialogListener* l) { l->OnDialogAccepted(this); });
    }
}

ZInputDialogGameState::ZInputDialogGameState()
{
    GetRoot()->SetName("inputdialoggamestate");
    SetFlags(kStateDims);
}

ZInputDialogGameState::~ZInputDialogGameState()
{
    if (m_dialog)
        m_dialog->ZEventProducer<IDialog2DListener>::RemoveListener(this);
}

ZInputDialogGameState* ZInputDialogGameState::Create()
{
    auto* state = new ZInputDialogGameState();
    // A null dialog leaves the state without one, which is why the other methods test m_dialog
    // before using it.
    if (ZInputDialog2D* dialog = ZInputDialog2D::Create())
        state->SetDialog(dialog);
    return state;
}

void ZInputDialogGameState::SetDialog(ZInputDialog2D* dialog)
{
    if (m_dialog)
    {
        m_dialog->ZEventProducer<IDialog2DListener>::RemoveListener(this);
        GetRoot()->RemoveChild(m_dialog);
        // Out of the tree nothing else would ever delete it.
        m_dialog->Release();
    }
    m_dialog = dialog;
    if (!dialog)
        return;
    dialog->ZEventProducer<IDialog2DListener>::AddListener(this);
    GetRoot()->AddChild(dialog);
    dialog->SetHideOnAnswer(false);
}

void ZInputDialogGameState::Init()
{
    ZGameState::Init();
    // Hidden until entered: OnEnter shows it again, or the dialog would never be seen.
    GetRoot()->SetHidden(true);
    // The offset stays zero when the dialog, its accept button or the "center" node is not found;
    // the accept button then keeps its layout place even without cancel.
    m_centerX = m_centerY = 0.0f;
    if (!m_dialog)
        return;
    m_dialog->FindParts();
    if (ZButton2D* dismiss = m_dialog->GetDismissButton())
    {
        m_dismissX = dismiss->Position().x;
        m_dismissY = dismiss->Position().y;
    }
    ZButton2D* accept = m_dialog->GetAcceptButton();
    if (!accept)
        return;
    // OnEnter starts from this saved position each time rather than from the button's current one,
    // so repeated entries do not add the offset twice.
    m_acceptX = accept->Position().x;
    m_acceptY = accept->Position().y;
    ZNode* center = GetRoot()->FindNodeAnywhere("center");
    if (center && center->IsA<ZGeom>())
    {
        const V3& c = static_cast<ZGeom*>(center)->Position();
        V3 caption{};
        if (ZFontText* node = accept->GetCaptionNode())
            caption = node->Position();
        // An offset, not a position: with "center" at x -60 and the caption at x 5 it is -65, and
        // OnEnter moves an accept button laid out at x 100 to 35.
        m_centerX = c.x - caption.x;
        m_centerY = c.y - caption.y;
    }
}

void ZInputDialogGameState::OnEnter()
{
    GetRoot()->SetHidden(false);
    if (m_dialog)
    {
        m_dialog->FindParts();
        // The cancel setting is read here only, so a change made while the dialog is up shows at
        // the next entry.
        if (ZButton2D* dismiss = m_dialog->GetDismissButton())
            dismiss->SetHidden(!m_cancelAllowed);
        if (ZButton2D* accept = m_dialog->GetAcceptButton())
        {
            float x = m_acceptX, y = m_acceptY;
            if (!m_cancelAllowed)
                x += m_centerX, y += m_centerY;
            accept->SetPositionXYZ(x, y, 0.0f);
        }
        m_dialog->Show();
    }
    m_dismissed = 0;
}

void ZInputDialogGameState::OnLeave()
{
    if (m_dialog)
        m_dialog->Hide();
}

void ZInputDialogGameState::OnDialogEvent(int32_t event, ZDialog2D* dialog)
{
    (void)dialog;
    ZGame* game = ZGame::PeekInstance();
    if (event == ZDialog2D::kDismissed)
    {
        m_dismissed = 1;
        if (game && m_dismissTarget)
            game->ClearStates(m_dismissTarget);
        if (game)
            game->PopState();
    }
    else if (event == ZDialog2D::kAccepted)
    {
        // Copied before the stack changes, so the next screen can read it from GetEnteredText. A
        // dismissal leaves the earlier text as it was.
        if (m_dialog)
            m_enteredText = m_dialog->GetText();
        if (game && m_acceptTarget)
            game->ClearStates(m_acceptTarget);
        if (game)
            game->PopState();
    }
}
