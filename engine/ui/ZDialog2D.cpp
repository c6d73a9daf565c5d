/*
 * Runs message boxes and a one-line text entry over imported scene layouts. Create imports a
 * layout and leaves it hidden; Show makes sure the named parts are found, listens to the buttons
 * and reports the shown event. A click goes through Answer, which reports first and then hides,
 * and the stored state decides whether Hide reports too. The input dialog also joins the keyboard
 * while shown: keys edit a fixed buffer, and each edit redraws the text and then moves the cursor
 * behind it.
 */
#include "engine/ui/ZDialog2D.h"

#include <cstdio>
#include <cstring>

#include "engine/app/ZEngine.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/scene/ZFontText.h"

namespace
{
ZSerializerRTTI<ZDialog2D> s_dialog2DSerializer;
// A layout's element makes a bare dialog: Create would import the name layout into it, which may
// itself hold the element.
ZSerializerRTTI<ZInputDialog2D> s_inputDialog2DSerializer(false, []() { return new ZInputDialog2D(); });

constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;

// A node with the first name that is not a button counts as missing, so the second name is tried.
ZButton2D* FindButton(ZNode* root, const char* name, const char* otherName)
{
    ZButton2D* button = ZEntityCast<ZButton2D>(root->FindNodeAnywhere(name));
    return button ? button : ZEntityCast<ZButton2D>(root->FindNodeAnywhere(otherName));
}

// Function keys reach keyboard listeners as key-downs whose character is their virtual-key code,
// which for F1 to F11 is a lower-case letter ("p" to "z"); they never type anything.
bool IsFunctionKey(uint32_t scanCode)
{
    // Scan codes 0x3B to 0x44 are F1 to F10; 0x57 and 0x58 are F11 and F12.
    return (scanCode >= 0x3B && scanCode <= 0x44) || scanCode == 0x57 || scanCode == 0x58;
}

ZInput* Input()
{
    return g_engine ? g_engine->GetInput() : nullptr;
}
} // namespace

ZDialog2D::~ZDialog2D()
{
    // The buttons it found lie below it; those still there must not call back into a dead dialog.
    ZButton2D::RemoveListenerBelow(this, this);
}

ZDialog2D* ZDialog2D::Create(const char* sceneFile)
{
    auto* dialog = new ZDialog2D();
    if (ImportSceneFile(ZResourcePath(sceneFile ? sceneFile : ""), dialog) != 0)
    {
        std::fprintf(stderr, "Dialog layout %s could not be read\n", sceneFile ? sceneFile : "(none)");
        ZFileNotices::GameFileDamaged(sceneFile);
    }
    dialog->SetHidden(true);
    return dialog;
}

ZSerializerBase* ZDialog2D::GetSerializer() const
{
    return &s_dialog2DSerializer;
}

void ZDialog2D::EnterPhase2()
{
    ZGroup::EnterPhase2();
    FindParts();
}

void ZDialog2D::FindParts()
{
    if (m_partsFound)
        return;
    // The search runs once, so names missing at the first call stay null; the layout must be
    // imported before it.
    m_partsFound = true;
    m_text = FindNodeAnywhere("text");
    m_accept = FindButton(this, "button_ok", "button_continue");
    m_dismiss = FindButton(this, "button_cancel", "button_close");
}

void ZDialog2D::ListenToButtons(bool on)
{
    for (ZButton2D* button : {m_accept, m_dismiss})
    {
        if (!button)
            continue;
        if (on)
            button->AddListener(this);
        else
            button->RemoveListener(this);
    }
}

void ZDialog2D::SetMessage(const char* text)
{
    FindParts();
    if (auto* node = ZEntityCast<ZFontText>(m_text))
        node->SetText(text);
}

void ZDialog2D::Report(int32_t event)
{
    m_state = event;
    ZEventProducer<IDialog2DListener>::Deliver([this, event](IDialog2DListener* l)
                                               { l->OnDialogEvent(event, this); });
}

void ZDialog2D::Show()
{
    SetHidden(false);
    FindParts();
    ListenToButtons(true);
    Report(kShown);
}

void ZDialog2D::Hide()
{
    SetHidden(true);
    FindParts();
    ListenToButtons(false);
    if (m_state == kShown)
        Report(kHidden);
}

void ZDialog2D::Answer(int32_t event)
{
    // The hide flag is read after delivery, so a listener can keep the dialog open by calling
    // SetHideOnAnswer(false).
    Report(event);
    // No hidden event follows: the state is no longer "shown".
    if (m_hideOnAnswer)
        Hide();
}

void ZDialog2D::OnClicked(ZButton2D* button)
{
    // Without this test a null button would match a part the layout lacks, whose pointer is null
    // too.
    if (!button)
        return;
    if (button == m_accept)
        Answer(kAccepted);
    else if (button == m_dismiss)
        Answer(kDismissed);
}

ZInputDialog2D::~ZInputDialog2D()
{
    ListenToKeyboard(false);
}

ZInputDialog2D* ZInputDialog2D::Create()
{
    auto* dialog = new ZInputDialog2D();
    if (ImportSceneFile(ZResourcePath(kLayout), dialog) != 0)
    {
        delete dialog;
        return nullptr;
    }
    dialog->SetHidden(true);
    return dialog;
}

ZSerializerBase* ZInputDialog2D::GetSerializer() const
{
    return &s_inputDialog2DSerializer;
}

void ZInputDialog2D::ListenToKeyboard(bool on)
{
    if (on == m_listening)
        return;
    ZInput* input = Input();
    if (!input)
        return;
    // Set once an input exists, so a call made without one can be repeated later.
    m_listening = on;
    if (on)
        input->AddKeyboardListener(this);
    else
        input->RemoveKeyboardListener(this);
}

void ZInputDialog2D::Show()
{
    ZDialog2D::Show();
    ListenToKeyboard(true);
}

void ZInputDialog2D::Hide()
{
    ZDialog2D::Hide();
    ListenToKeyboard(false);
}

void ZInputDialog2D::FindParts()
{
    ZDialog2D::FindParts();
    if (m_inputPartsFound)
        return;
    m_inputPartsFound = true;
    m_typeIn = ZEntityCast<ZFontText>(FindNodeAnywhere("typein"));
    // A typed name shows exactly as typed, blanks at either end included.
    if (m_typeIn)
        m_typeIn->SetTrim(false);
    m_cursor = FindNodeAnywhere("cursor");
    ShowTyped();
}

void ZInputDialog2D::SetText(const char* text)
{
    FindParts();
    std::memset(m_buffer, 0, sizeof(m_buffer));
    // Copies at most 20 bytes into the zeroed 21-byte buffer, so the last byte stays the
    // terminator. Neither the allowed characters nor m_maxLength apply here.
    if (text)
        std::strncpy(m_buffer, text, kMaxText);
    m_length = uint8_t(std::strlen(m_buffer));
    ShowTyped();
}

void ZInputDialog2D::ShowTyped()
{
    // The cursor is placed from the measured text, so the new text must be set first.
    if (m_typeIn)
        m_typeIn->SetText(m_buffer);
    PlaceCursor();
}

void ZInputDialog2D::PlaceCursor()
{
    auto* cursor = ZEntityCast<ZGeom>(m_cursor);
    if (!cursor || !m_typeIn)
        return;
    float lineHeight = 0.0f;
    if (ZFont* font = m_typeIn->GetFont(); font && TextFontCalls().GetLineHeight)
        lineHeight = float(TextFontCalls().GetLineHeight(font));
    // The point after the last character, half a line up, taken into the cursor's parent.
    V3 point = m_typeIn->Position();
    // With the text at (100, 40), 60 wide and a line height of 20, the point is (160, 50); without
    // a font the height counts as 0.
    point.x += m_typeIn->GetMeasuredSize().x;
    point.y += lineHeight * 0.5f;
    if (auto* parent = ZEntityCast<ZGeom>(m_typeIn->GetParent()))
        parent->LocalToWorld(point);
    cursor->SetWorldPosition(point);
}

void ZInputDialog2D::OnKeyRepeat(uint32_t scanCode, int32_t character)
{
    if (uint8_t(character) != kEnter)
        OnKey(scanCode, character);
}

void ZInputDialog2D::OnKey(uint32_t scanCode, int32_t character)
{
    const auto key = uint8_t(character);
    if (key == kEnter)
    {
        if (m_length != 0)
            Answer(kAccepted);
        return;
    }
    if (key == kBackspace)
    {
        if (m_length != 0)
            m_buffer[--m_length] = 0;
        ShowTyped();
        return;
    }
    // F1 arrives as "p", which the default set allows, so the scan code is tested before the
    // character is looked up.
    if (IsFunctionKey(scanCode) || key == 0)
        return;
    // kMaxText guards the buffer when m_maxLength is set above 20. After a 12-character SetText
    // with the default limit of 8, typing works again after five Backspaces.
    if (m_length >= kMaxText || int32_t(m_length) >= m_maxLength)
        return;
    if (m_allowed.find(char(key)) == std::string::npos)
        return;
    m_buffer[m_length++] = char(key);
    m_buffer[m_length] = 0;
    ShowTyped();
}
