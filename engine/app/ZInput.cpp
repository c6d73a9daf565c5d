/*
 * Collects key and mouse events in fixed queues between frames and hands them to listeners once a
 * frame, optionally saving them to a session file or replacing them from one. ZInputWindows fills
 * the queues; Update lets the recorder write or overwrite them, then the dispatch steps empty
 * them. Held keys change as soon as a key event is queued, but button and position state changes
 * during dispatch. EndFrame copies both into the previous-frame state, so it belongs after Update
 * and before the next messages are queued. Recorded pointer moves are kept in logical screen
 * coordinates and converted on the way in and out.
 */
#include "engine/app/ZInput.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/fs/ZStream.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/render/resources/ZPresentArea.h"
#include "engine/render/resources/ZRenderSettings.h"

// ---------------------------------------------------------------------------------------------
// ZInput

int ZInput::Init()
{
    // Both devices stay disabled here, as their flags start at 0: dispatch empties the queues
    // without calling a listener until SetKeyboardEnabled or SetMouseEnabled turns one on.
    m_initialized = 1;
    return 0;
}

void ZInput::Update()
{
    // This must come before the dispatch, which sets both event counts to 0: WriteFrame needs the
    // full queues, and ReadFrame fills them with recorded events for this same frame. When
    // ReadFrame stops playback, the live events still queued are dispatched instead.
    if (ZInputRecorder* recorder = ZInputRecorder::GetInstance())
    {
        if (recorder->GetMode() == ZInputRecorder::kRecord)
            recorder->WriteFrame(*this);
        else if (recorder->GetMode() == ZInputRecorder::kPlay)
            recorder->ReadFrame(*this);
    }
    DispatchMouse();
    DispatchKeys();
}

void ZInput::DispatchMouse()
{
    const int count = m_mouseEventCount;
    // Emptied whether or not the mouse is enabled: events of a disabled mouse must not reach
    // the listeners later, when it is enabled again.
    m_mouseEventCount = 0;
    // Goes back together with the count, so the slot pointer does not stay on an event that has
    // been consumed.
    m_lastMouseSlot = m_mouseEvents;
    if (!m_mouseEnabled)
        return;
    for (int i = 0; i < count; ++i)
    {
        const SInputMouseEvent& event = m_mouseEvents[i];
        switch (event.type)
        {
        case SInputMouseEvent::kButtonDown:
            if (event.button >= uint32_t(kButtonCount))
                break;
            // The state changes before the listeners run, so a listener that calls IsButtonDown
            // sees this event applied but none of the later ones in the queue.
            m_mouse.buttons[event.button] = 1;
            m_mouseListeners.Deliver([&](IInputMouseListener* l) { l->OnButtonDown(event.button); });
            break;
        case SInputMouseEvent::kButtonUp:
            if (event.button >= uint32_t(kButtonCount))
                break;
            m_mouse.buttons[event.button] = 0;
            m_mouseListeners.Deliver([&](IInputMouseListener* l) { l->OnButtonUp(event.button); });
            break;
        case SInputMouseEvent::kMove:
            m_mouse.position[0] = event.x;
            m_mouse.position[1] = event.y;
            // A move with a zero delta still sets the position but is not announced.
            if (event.dx * event.dx + event.dy * event.dy + event.dz * event.dz > 0.0f)
                m_mouseListeners.Deliver([&](IInputMouseListener* l) { l->OnMove(event); });
            break;
        default:
            break;
        }
    }
}

// Works from the event queue alone and does not touch the held-key list, which already reflects
// the whole frame. If a key went down and up between two frames, IsKeyHeld is already false when
// its OnKey arrives.
void ZInput::DispatchKeys()
{
    const int count = m_keyEventCount;
    m_keyEventCount = 0;
    if (!m_keyboardEnabled)
        return;
    for (int i = 0; i < count; ++i)
    {
        const SInputKeyEvent& event = m_keyEvents[i];
        if (event.type == SInputKeyEvent::kDown)
            m_keyboardListeners.Deliver([&](IInputKeyboardListener* l)
                                        { l->OnKey(event.scanCode, event.character); });
        else if (event.type == SInputKeyEvent::kRepeat)
            m_keyboardListeners.Deliver([&](IInputKeyboardListener* l)
                                        { l->OnKeyRepeat(event.scanCode, event.character); });
        else if (event.type == SInputKeyEvent::kUp)
            m_keyboardListeners.Deliver([&](IInputKeyboardListener* l)
                                        { l->OnKeyUp(event.scanCode, event.character); });
    }
}

bool ZInput::IsButtonDown(int button) const
{
    // The limit is kButtonCount (3), not the array's 4 bytes, so the padding byte is never read as
    // a button; an index out of range counts as not pressed.
    return button >= 0 && button < kButtonCount && m_mouse.buttons[button] != 0;
}

bool ZInput::WasButtonDown(int button) const
{
    return button >= 0 && button < kButtonCount && m_previousMouse.buttons[button] != 0;
}

uint32_t ZInput::GetHeldKeyScanCode(int index) const
{
    // Entries at or beyond the count may be leftovers of released keys, so they read as 0.
    return index >= 0 && index < m_heldCount ? m_heldScanCodes[index] : 0;
}

int32_t ZInput::GetHeldKeyCharacter(int index) const
{
    return index >= 0 && index < m_heldCount ? int32_t(m_heldCharacters[index]) : 0;
}

bool ZInput::IsKeyHeld(uint32_t scanCode) const
{
    for (int i = 0; i < m_heldCount; ++i)
        if (m_heldScanCodes[i] == scanCode)
            return true;
    return false;
}

bool ZInput::WasKeyHeld(uint32_t scanCode) const
{
    for (int i = 0; i < m_previousHeldCount; ++i)
        if (m_previousHeldScanCodes[i] == scanCode)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// ZInputWindows

int ZInputWindows::Init()
{
    m_initialized = 1;
    m_keyboardEnabled = 1;
    m_mouseEnabled = 1;
    // The first move is measured from the origin: a first position of (100, 50) gives a delta of
    // (100, 50).
    m_lastPointer[0] = m_lastPointer[1] = m_lastPointer[2] = 0.0f;
    return 0;
}

void ZInputWindows::EndFrame()
{
    // The whole arrays are copied, stale tail included; the copied count is what limits WasKeyHeld
    // to the valid entries.
    std::memcpy(m_previousHeldScanCodes, m_heldScanCodes, sizeof(m_heldScanCodes));
    std::memcpy(m_previousHeldCharacters, m_heldCharacters, sizeof(m_heldCharacters));
    m_previousHeldCount = m_heldCount;
    m_previousMouse = m_mouse;
}

namespace
{
// Live key messages are dropped while this is true, because queueing one changes the held list at
// once and would mix live keys into the recorded ones. Mouse events need no such check: ReadFrame
// overwrites their queue before it is dispatched.
bool PlayingBack()
{
    const ZInputRecorder* recorder = ZInputRecorder::GetInstance();
    return recorder && recorder->IsPlaying();
}
} // namespace

void ZInputWindows::QueueKeyDown(uint32_t wParam, uint32_t lParam)
{
    if (PlayingBack())
        return;
    // For example, a keystroke word of 0x001E0001 gives scan code 0x1E. Bit 24, the extended-key
    // flag, is cut off, so left and right Ctrl share one code.
    const uint32_t scanCode = (lParam >> 16) & 0xFF;
    // Sign-extended, so byte 0xE9 becomes -23 here, while QueueKeyUp gives 233 for the same byte.
    // Match a down with its up by scan code, not by character.
    const int32_t character = int8_t(uint8_t(wParam & 0xFF));
    if (m_heldCount >= kMaxHeldKeys || m_keyEventCount >= kMaxKeyEvents)
        return;
    // The system marks a held key's repeated downs as coming after a down.
    const bool repeat = (lParam & plat::kKeyPreviousDown) != 0;
    m_keyEvents[m_keyEventCount++] =
        SInputKeyEvent{scanCode, character, repeat ? SInputKeyEvent::kRepeat : SInputKeyEvent::kDown};
    // The event is already queued at this point, so a repeat reaches the listeners without adding
    // a second entry to the held list.
    if (IsKeyHeld(scanCode))
        return;
    m_heldScanCodes[m_heldCount] = scanCode;
    // A negative character keeps its bits (-23 is stored as 0xFFFFFFE9), and GetHeldKeyCharacter
    // casts it back to -23.
    m_heldCharacters[m_heldCount] = uint32_t(character);
    ++m_heldCount;
}

void ZInputWindows::QueueKeyUp(uint32_t wParam, uint32_t lParam)
{
    if (PlayingBack())
        return;
    const uint32_t scanCode = (lParam >> 16) & 0xFF;
    const int32_t character = int32_t(wParam & 0xFF);
    for (int i = 0; i < m_heldCount; ++i)
    {
        if (m_heldScanCodes[i] != scanCode)
            continue;
        // Closes the gap by shifting, which keeps the remaining keys in the order they were
        // pressed.
        for (int j = i + 1; j < m_heldCount; ++j)
        {
            m_heldScanCodes[j - 1] = m_heldScanCodes[j];
            m_heldCharacters[j - 1] = m_heldCharacters[j];
        }
        --m_heldCount;
        break;
    }
    // Checked after the held list is updated, so a full queue loses the up event but does not
    // leave the key marked as held.
    if (m_keyEventCount < kMaxKeyEvents)
        m_keyEvents[m_keyEventCount++] = SInputKeyEvent{scanCode, character, SInputKeyEvent::kUp};
}

SInputMouseEvent* ZInputWindows::NextMouseSlot(bool isMove)
{
    if (m_mouseEventCount < kMaxMouseEvents)
    {
        m_lastMouseSlot = &m_mouseEvents[m_mouseEventCount++];
        return m_lastMouseSlot;
    }
    // With 128 events queued, a move that follows a move reuses slot 127; if slot 127 holds a
    // button event, the new move gets null.
    if (isMove && m_lastMouseSlot->type == SInputMouseEvent::kMove)
        return m_lastMouseSlot;
    return nullptr;
}

void ZInputWindows::QueueButton(uint32_t type, uint32_t button)
{
    if (button >= uint32_t(kButtonCount))
        return;
    if (SInputMouseEvent* slot = NextMouseSlot(false))
    {
        slot->type = type;
        slot->button = button;
    }
}

void ZInputWindows::QueueButtonDown(uint32_t button)
{
    QueueButton(SInputMouseEvent::kButtonDown, button);
}

void ZInputWindows::QueueButtonUp(uint32_t button)
{
    QueueButton(SInputMouseEvent::kButtonUp, button);
}

void ZInputWindows::QueueMouseMove(float x, float y)
{
    float dx = x - m_lastPointer[0];
    float dy = y - m_lastPointer[1];
    // Set by any reported position, even one equal to the last, which queues no event.
    m_pointerMoved = 1;
    if (dx * dx + dy * dy > 0.0f)
    {
        // Must be read before NextMouseSlot, which raises the count. With 127 events queued the
        // call makes it 128, and a test made afterwards would take the fresh slot for a reused one
        // and add its stale delta.
        const bool full = m_mouseEventCount >= kMaxMouseEvents;
        if (SInputMouseEvent* slot = NextMouseSlot(true))
        {
            if (full)
            {
                // The move taking over the last slot also carries the one it replaces, so the
                // deltas still add up to the way the pointer went.
                dx += slot->dx;
                dy += slot->dy;
            }
            slot->type = SInputMouseEvent::kMove;
            slot->x = x;
            slot->y = y;
            slot->dx = dx;
            slot->dy = dy;
            slot->dz = 0.0f;
        }
    }
    // Also kept up to date during playback, so the first live move afterwards is measured from
    // where the pointer really is.
    m_lastPointer[0] = x;
    m_lastPointer[1] = y;
    m_lastPointer[2] = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// ZInputRecorder

namespace
{
// Holds the one global recorder. It is created on first use and destroyed at program exit, when
// the recorder's destructor closes a session file that is still open.
std::unique_ptr<ZInputRecorder>& RecorderSlot()
{
    static std::unique_ptr<ZInputRecorder> recorder;
    return recorder;
}

constexpr size_t kMouseRecordSize = 64;
constexpr size_t kKeyRecordSize = 12;

// Writes the low byte first whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
void PutU32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

// Stores the float's exact bits, so a value read back by GetF32 is identical to the one written.
void PutF32(uint8_t* out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

uint32_t GetU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

float GetF32(const uint8_t* in)
{
    const uint32_t bits = GetU32(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The unused bytes of a record are written as zeros, so a session file depends only on the
// events it holds.
void EncodeMouseEvent(const SInputMouseEvent& e, uint8_t* out)
{
    std::memset(out, 0, kMouseRecordSize);
    // The offsets match the layout of SInputMouseEvent, with the gaps where its reserved fields
    // lie. Changing one makes existing session files unreadable, and DecodeMouseEvent must change
    // with it.
    PutU32(out + 0, e.type);
    PutF32(out + 16, e.x);
    PutF32(out + 20, e.y);
    PutF32(out + 32, e.dx);
    PutF32(out + 36, e.dy);
    PutF32(out + 40, e.dz);
    PutU32(out + 48, e.button);
}

// False for a record no live input could have made.
bool DecodeMouseEvent(const uint8_t* in, SInputMouseEvent& e)
{
    e.type = GetU32(in + 0);
    e.x = GetF32(in + 16);
    e.y = GetF32(in + 20);
    e.dx = GetF32(in + 32);
    e.dy = GetF32(in + 36);
    e.dz = GetF32(in + 40);
    e.button = GetU32(in + 48);
    switch (e.type)
    {
    case SInputMouseEvent::kButtonDown:
    case SInputMouseEvent::kButtonUp:
        // DispatchMouse uses the button as an array index, so 3 and above counts as damage.
        return e.button < uint32_t(ZInput::kButtonCount);
    case SInputMouseEvent::kMove:
        // A NaN or infinity would otherwise end up in the mouse position.
        return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.dx) && std::isfinite(e.dy) &&
               std::isfinite(e.dz);
    default:
        return false;
    }
}

void EncodeKeyEvent(const SInputKeyEvent& e, uint8_t* out)
{
    PutU32(out + 0, e.scanCode);
    PutU32(out + 4, uint32_t(e.character));
    PutU32(out + 8, e.type);
}

bool DecodeKeyEvent(const uint8_t* in, SInputKeyEvent& e)
{
    e.scanCode = GetU32(in + 0);
    e.character = int32_t(GetU32(in + 4));
    e.type = GetU32(in + 8);
    return e.type == SInputKeyEvent::kDown || e.type == SInputKeyEvent::kUp ||
           e.type == SInputKeyEvent::kRepeat;
}

// A session keeps the pointer's place on the game's logical screen (800 x 600 pixels, from its top
// left), not on the display: a full-screen display of another size shows the picture centred
// between bars, or scaled down when it is smaller, and the same recorded point must land on the
// same spot of the game whatever display records or plays it. Where the display is the logical
// size both places are the same.
struct SPointerMap
{
    float scale[2] = {1.0f, 1.0f};
    float logical[2] = {0.0f, 0.0f};
    float display[2] = {0.0f, 0.0f};
};

// Works out each axis on its own from the current settings. With a logical width of 800, a 640
// pixel display gives a scale of 800 / 640 = 1.25, and a 1920 pixel one gives 1.
SPointerMap CurrentPointerMap()
{
    SPointerMap map;
    const float logical[2] = {float(g_renderWidth.GetValue()), float(g_renderHeight.GetValue())};
    const float display[2] = {float(g_renderWidthActual.GetValue()), float(g_renderHeightActual.GetValue())};
    for (int i = 0; i < 2; ++i)
    {
        // An axis without a valid size keeps scale 1 and zero sizes, which makes both conversions
        // leave it unchanged.
        if (logical[i] <= 0.0f || display[i] <= 0.0f)
            continue;
        // The pointer's own mapping: a smaller display is scaled up to the logical size.
        map.scale[i] = display[i] < logical[i] ? logical[i] / display[i] : 1.0f;
        map.logical[i] = logical[i];
        map.display[i] = display[i];
    }
    return map;
}

SInputMouseEvent DisplayToScreen(SInputMouseEvent e, const SPointerMap& map)
{
    if (e.type != SInputMouseEvent::kMove)
        return e;
    // Maps about the centre of the picture. On a 1920 wide display x = 560 gives 560 - 960 + 400 =
    // 0, the left edge; on a 640 wide one x = 0 gives 1.25 * -320 + 400 = 0. Deltas need the scale
    // alone, since the centres cancel out.
    e.x = map.scale[0] * (e.x - 0.5f * map.display[0]) + 0.5f * map.logical[0];
    e.y = map.scale[1] * (e.y - 0.5f * map.display[1]) + 0.5f * map.logical[1];
    e.dx *= map.scale[0];
    e.dy *= map.scale[1];
    return e;
}

SInputMouseEvent ScreenToDisplay(SInputMouseEvent e, const SPointerMap& map)
{
    if (e.type != SInputMouseEvent::kMove)
        return e;
    // The exact reverse of DisplayToScreen. The scale is at least 1, so the division never meets
    // zero.
    e.x = (e.x - 0.5f * map.logical[0]) / map.scale[0] + 0.5f * map.display[0];
    e.y = (e.y - 0.5f * map.logical[1]) / map.scale[1] + 0.5f * map.display[1];
    e.dx /= map.scale[0];
    e.dy /= map.scale[1];
    return e;
}
} // namespace

bool ZInputWindows::WindowToPointerDisplay(float& x, float& y)
{
    const int logicalW = g_renderWidth.GetValue(), logicalH = g_renderHeight.GetValue();
    DrawableToLogical(x, y, logicalW, logicalH);
    // Tested on the logical picture, before the conversion to display coordinates: on an 800 wide
    // picture 799.5 is inside and 800 is not. The point is converted even when the result is
    // false.
    const bool inside = x >= 0.0f && y >= 0.0f && x < float(logicalW) && y < float(logicalH);
    SInputMouseEvent e;
    e.type = SInputMouseEvent::kMove;
    e.x = x;
    e.y = y;
    e = ScreenToDisplay(e, CurrentPointerMap());
    x = e.x;
    y = e.y;
    return inside;
}

ZInputRecorder* ZInputRecorder::GetInstance()
{
    return RecorderSlot().get();
}

ZInputRecorder* ZInputRecorder::CreateInstance()
{
    if (!RecorderSlot())
        RecorderSlot() = std::make_unique<ZInputRecorder>();
    return RecorderSlot().get();
}

void ZInputRecorder::DestroyInstance()
{
    // GetInstance returns null from here on; Update and PlayingBack both check for that.
    RecorderSlot().reset();
}

ZInputRecorder::~ZInputRecorder()
{
    Close();
}

// Takes the direction from the current mode, so SetMode has to come first. A session that is
// already open is closed before anything else, even when the mode is off.
int ZInputRecorder::Open(const char* path)
{
    Close();
    if (m_mode != kRecord && m_mode != kPlay)
        return 0;
    m_stream = new ZFileStream(m_mode == kRecord);
    if (!path || m_stream->Open(path) != 0)
    {
        std::fprintf(stderr, "Input %s: cannot open the session file \"%s\"\n",
                     m_mode == kRecord ? "recording" : "playback", path ? path : "");
        Close();
        m_mode = kOff;
        return 1;
    }
    return 0;
}

void ZInputRecorder::Close()
{
    // May be called repeatedly. The mode is left as it is, so callers that give up on a session
    // set kOff themselves.
    if (!m_stream)
        return;
    m_stream->Close();
    delete m_stream;
    m_stream = nullptr;
}

// Frame layout: a byte with the held count, the held scan codes, their characters, a 32-bit mouse
// count with 64 bytes per event, then a 32-bit key count with 12 bytes per event. A frame without
// input takes 1 + 4 + 4 = 9 bytes; one held key and one move make it 81. ReadFrame depends on this
// order.
bool ZInputRecorder::WriteFrame(const ZInput& input)
{
    if (m_mode != kRecord || !m_stream)
        return false;
    // One buffer per frame, filled field by field; the largest record is well under 10 KB.
    uint8_t buffer[1 + 2 * 4 * ZInput::kMaxHeldKeys + 4 + kMouseRecordSize * ZInput::kMaxMouseEvents + 4 +
                   kKeyRecordSize * ZInput::kMaxKeyEvents];
    size_t size = 0;
    const int held = input.m_heldCount;
    buffer[size++] = uint8_t(held);
    for (int i = 0; i < held; ++i, size += 4)
        PutU32(buffer + size, input.m_heldScanCodes[i]);
    for (int i = 0; i < held; ++i, size += 4)
        PutU32(buffer + size, input.m_heldCharacters[i]);
    PutU32(buffer + size, uint32_t(input.m_mouseEventCount));
    size += 4;
    const SPointerMap map = CurrentPointerMap();
    for (int i = 0; i < input.m_mouseEventCount; ++i, size += kMouseRecordSize)
        EncodeMouseEvent(DisplayToScreen(input.m_mouseEvents[i], map), buffer + size);
    PutU32(buffer + size, uint32_t(input.m_keyEventCount));
    size += 4;
    for (int i = 0; i < input.m_keyEventCount; ++i, size += kKeyRecordSize)
        EncodeKeyEvent(input.m_keyEvents[i], buffer + size);

    // Flushed every frame: a session is most wanted after a crash, and must hold every frame
    // up to it.
    if (!m_stream->Write(buffer, size) || m_stream->Flush() != 0)
    {
        std::fprintf(stderr, "Input recording stopped: the session file cannot be written\n");
        Close();
        m_mode = kOff;
        return false;
    }
    return true;
}

bool ZInputRecorder::ReadFrame(ZInput& input)
{
    if (m_mode != kPlay || !m_stream)
    {
        m_mode = kOff;
        return false;
    }
    // The whole record is read and checked before anything of the input changes.
    uint32_t heldScanCodes[ZInput::kMaxHeldKeys];
    uint32_t heldCharacters[ZInput::kMaxHeldKeys];
    SInputMouseEvent mouseEvents[ZInput::kMaxMouseEvents];
    SInputKeyEvent keyEvents[ZInput::kMaxKeyEvents];
    // Reused for every part of the frame and sized for the largest, a full mouse queue of 128 * 64
    // = 8192 bytes.
    uint8_t buffer[kMouseRecordSize * ZInput::kMaxMouseEvents];

    auto read = [&](size_t count) { return m_stream->Read(buffer, count) == count; };
    // Ends playback and returns false, so callers can return its result directly. A null reason
    // ends it without a message.
    auto stop = [&](const char* why)
    {
        if (why)
            std::fprintf(stderr, "Input playback stopped: %s\n", why);
        Close();
        m_mode = kOff;
        return false;
    };

    if (!read(1))
        return stop(nullptr); // the end of the recorded frames
    const uint32_t held = buffer[0];
    if (held >= uint32_t(ZInput::kMaxHeldKeys))
        return stop(nullptr);
    if (!read(held * 8))
        return stop("the session file ends inside a frame");
    for (uint32_t i = 0; i < held; ++i)
    {
        // The scan codes come first as a block, then the characters: with 2 keys held, the codes
        // are at bytes 0 and 4 and the characters at 8 and 12.
        heldScanCodes[i] = GetU32(buffer + 4 * i);
        heldCharacters[i] = GetU32(buffer + 4 * (held + i));
    }

    if (!read(4))
        return stop("the session file ends inside a frame");
    // The count comes from the file, so it is checked before it sizes a read; a larger one would
    // run past the buffer and the event array.
    const uint32_t mouseCount = GetU32(buffer);
    if (mouseCount > uint32_t(ZInput::kMaxMouseEvents))
        return stop("a frame holds too many mouse events");
    if (!read(mouseCount * kMouseRecordSize))
        return stop("the session file ends inside a frame");
    for (uint32_t i = 0; i < mouseCount; ++i)
        if (!DecodeMouseEvent(buffer + i * kMouseRecordSize, mouseEvents[i]))
            return stop("a damaged mouse event");

    if (!read(4))
        return stop("the session file ends inside a frame");
    const uint32_t keyCount = GetU32(buffer);
    if (keyCount > uint32_t(ZInput::kMaxKeyEvents))
        return stop("a frame holds too many key events");
    if (!read(keyCount * kKeyRecordSize))
        return stop("the session file ends inside a frame");
    for (uint32_t i = 0; i < keyCount; ++i)
        if (!DecodeKeyEvent(buffer + i * kKeyRecordSize, keyEvents[i]))
            return stop("a damaged key event");

    // Nothing can fail from here on, so the input receives the complete frame.
    input.m_heldCount = int32_t(held);
    for (uint32_t i = 0; i < held; ++i)
    {
        input.m_heldScanCodes[i] = heldScanCodes[i];
        input.m_heldCharacters[i] = heldCharacters[i];
    }
    // Replaces the live mouse events queued since the last dispatch.
    input.m_mouseEventCount = int32_t(mouseCount);
    // Uses the display of the machine playing the session, which may differ in size from the one
    // that recorded it.
    const SPointerMap map = CurrentPointerMap();
    for (uint32_t i = 0; i < mouseCount; ++i)
        input.m_mouseEvents[i] = ScreenToDisplay(mouseEvents[i], map);
    // Keeps the rule NextMouseSlot relies on: the pointer is at the newest event, or at the first
    // slot when the queue is empty.
    input.m_lastMouseSlot = mouseCount ? &input.m_mouseEvents[mouseCount - 1] : input.m_mouseEvents;
    input.m_keyEventCount = int32_t(keyCount);
    for (uint32_t i = 0; i < keyCount; ++i)
        input.m_keyEvents[i] = keyEvents[i];
    return true;
}
