/*
 * Keeps materials in one fixed pool and lets scene files and callers set up their textures,
 * colours, switches and shader. Allocate takes a material off the free stack, wipes it and gives
 * it a new render state; ReturnToPool drops its textures and puts it back on the stack. In
 * between, the setters fill in values, and those that alter textures or switches tell the shader's
 * code through Changed. A material owns its render state and holds a reference on each texture,
 * but only borrows its shader. The pool's statics are used without a lock, so calls that touch
 * them must not overlap.
 */
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZRenderStateFlags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/ZNameId.h"
#include "engine/core/ZUtil.h"
#include "engine/render/resources/IRender.h"
#include "engine/render/resources/ZRenderState.h"
#include "engine/render/resources/ZShaderLibrary.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/render/resources/ZTextureAtlas.h"

namespace
{
// The pool's storage for all its materials, of which the first s_made are made. A screen uses a few
// hundred materials: made whole at start-up, the pool kept 4.4 MB resident that nothing used.
constexpr int kPoolBlock = 256;
// Raw storage for kPoolSize materials; only the elements below s_made are constructed, so nothing
// may touch the rest.
ZMaterial* s_pool = nullptr;
int s_made = 0;
// A stack: Allocate pops from the back, where ReturnToPool pushes, so the material given back last
// is reused first.
std::vector<ZMaterial*> s_free;

ZMaterial* AllocateForFile()
{
    return ZMaterial::Allocate();
}
ZMaterial* FindForFile(const char* name)
{
    return ZMaterial::Find(name);
}
// Routes materials made or looked up by the serializer through the pool and the name lookup,
// rather than plain construction.
ZSerializerRTTI<ZMaterial> s_materialSerializer(true, &AllocateForFile, &FindForFile);

// Below this the material counts as translucent (1 - 2^-13).
constexpr float kOpaqueThreshold = 0.9998779296875f;

// Reads one number and moves `text` past it, so repeated calls walk a list: from "0.5, 1" the
// first call gives 0.5 and leaves ", 1". On failure `value` keeps what the caller put there, which
// ParseColor uses for its defaults.
bool ReadFloat(const char*& text, float& value)
{
    while (*text == ' ' || *text == ',' || *text == '\t')
        ++text;
    if (!*text)
        return false;
    const char* end = text + std::strlen(text);
    // std::from_chars takes a minus sign but no leading plus, so the plus is stepped over here.
    const char* begin = *text == '+' ? text + 1 : text;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc())
        return false;
    text = result.ptr;
    return true;
}
} // namespace

ZMaterial::ZMaterial()
{
    for (auto& matrix : m_textureMatrices)
        matrix.SetIdentity();
}

ZMaterial::~ZMaterial()
{
    for (int stage = 0; stage < kStages; ++stage)
    {
        if (m_stages[stage])
        {
            // Listening ends while the material's reference still holds the texture; after Release
            // the texture may be gone.
            if (m_listening[stage])
                m_stages[stage]->RemoveListener(this);
            m_stages[stage]->Release();
        }
    }
    if (m_renderState)
        m_renderState->Destroy();
}

void ZMaterial::InitPool()
{
    if (s_pool)
        return;
    // Memory only, with no constructor run, so pages stay untouched until MakePoolBlock reaches
    // them.
    s_pool = static_cast<ZMaterial*>(
        ::operator new(sizeof(ZMaterial) * size_t(kPoolSize), std::align_val_t(alignof(ZMaterial))));
    s_made = 0;
    s_free.clear();
    // Room for every material at once, so putting one back never has to grow the vector.
    s_free.reserve(kPoolSize);
}

// Constructs the next block, cut short at the pool's end. With s_made at 0 it pushes elements 255
// down to 0, leaving element 0 at the back, to be handed out first.
void ZMaterial::MakePoolBlock()
{
    const int end = std::min(s_made + kPoolBlock, int(kPoolSize));
    for (int i = end - 1; i >= s_made; --i)
    {
        ZMaterial* material = new (s_pool + i) ZMaterial();
        material->m_inPool = true;
        material->m_free = true;
        material->SetFlags(kResourceFreeInPlace);
        s_free.push_back(material);
    }
    s_made = end;
}

// Destroys the constructed materials, in use or not, so every pointer to a pool material dangles
// afterwards. With s_pool null again, a later Allocate builds a new pool.
void ZMaterial::DestroyPool()
{
    if (!s_pool)
        return;
    // Last made, first destroyed.
    for (int i = s_made - 1; i >= 0; --i)
        s_pool[i].~ZMaterial();
    ::operator delete(s_pool, std::align_val_t(alignof(ZMaterial)));
    s_pool = nullptr;
    s_made = 0;
    s_free.clear();
}

// Counts the free stack plus the materials not yet constructed. After the first Allocate that is
// 255 + (8192 - 256) = 8191; without a pool it is 0.
int ZMaterial::GetFreeCount()
{
    return int(s_free.size()) + (s_pool ? kPoolSize - s_made : 0);
}

// Hands out a wiped material, making the pool or its next block when needed. Values left by the
// last user are cleared here, not when the material is given back. Callers must handle null, which
// means the whole pool is in use.
ZMaterial* ZMaterial::Allocate()
{
    if (!s_pool)
        InitPool();
    if (s_free.empty() && s_made < kPoolSize)
        MakePoolBlock();
    if (s_free.empty())
    {
        std::fprintf(stderr, "ZMaterial: all %d materials are in use\n", kPoolSize);
        return nullptr;
    }
    // The kind's group goes with its resource manager; the next material made brings a new one.
    if (!GetKindGroup())
        delete new ZMaterial();
    ZMaterial* material = s_free.back();
    s_free.pop_back();
    material->m_free = false;
    material->Clear();
    if (ZResourceGroup* group = GetKindGroup())
        group->Add(material);
    material->SetFlags(kPooledFlags);
    // A recycled material starts from a fresh state of the current renderer: the last user's flags
    // (or another renderer's state object) must not carry over.
    if (material->m_renderState)
    {
        material->m_renderState->Destroy();
        material->m_renderState = nullptr;
    }
    material->EnsureRenderState();
    return material;
}

// Textures go through SetTexture so that their references and listeners are undone, and they go
// while m_shader is still set, so a shader in place hears of the change. The render state and the
// pool marks are left alone; Allocate deals with those.
void ZMaterial::Clear()
{
    for (int stage = 0; stage < kStages; ++stage)
        SetTexture(stage, nullptr, false);
    for (int i = 0; i < kSlots; ++i)
    {
        m_colors[i] = V4{};
        m_colorSet[i] = 0;
        m_floats[i] = 0.0f;
        m_floatSet[i] = 0;
        m_ints[i] = 0;
        m_intSet[i] = 0;
        m_vectors[i] = V4{};
        m_vectorSet[i] = 0;
    }
    for (int stage = 0; stage < kStages; ++stage)
    {
        m_textureMatrices[stage].SetIdentity();
        m_matrixSet[stage] = 0;
    }
    std::memset(m_switches, 0, sizeof(m_switches));
    std::memset(m_specified, 0, sizeof(m_specified));
    m_shader = nullptr;
    SetName(nullptr);
}

// Does nothing when a state exists. Without a renderer the pointer stays null, which is why later
// callers try again and CloneFrom checks both states.
void ZMaterial::EnsureRenderState()
{
    if (!m_renderState && g_render)
        m_renderState = g_render->CreateRenderState();
}

// A material outside the pool passes through here unchanged, since ReturnToPool ignores it.
void ZMaterial::FreeInPlace()
{
    ReturnToPool();
}

void ZMaterial::ReturnToPool()
{
    // A second return must stop here: pushed twice, the same material would be handed to two
    // users.
    if (!m_inPool || m_free)
        return;
    ClearFlags(kResourceParked);
    if (ZResourceGroup* parent = GetParent())
        parent->Remove(this);
    // The shader may be gone already when the pool is emptied at shutdown.
    m_shader = nullptr;
    for (int stage = 0; stage < kStages; ++stage)
        SetTexture(stage, nullptr, false);
    // A material given back by its last holder after the manager cut it loose still counts that
    // holder; its next user must start from none, or its last release would never park it.
    m_refCount = 0;
    m_free = true;
    s_free.push_back(this);
}

// InitMaterial comes last so that the shader finds the name, the shader pointer and, given a
// renderer, the render state in place. A null shader is accepted and leaves the material without
// one.
ZMaterial* ZMaterial::CreateForShader(const char* name, ZShaderBase* shader)
{
    ZMaterial* material = Allocate();
    if (!material)
        return nullptr;
    material->EnsureRenderState();
    material->SetName(name);
    material->m_shader = shader;
    if (shader)
        shader->InitMaterial(material);
    return material;
}

ZMaterial* ZMaterial::Find(const char* name)
{
    if (!name)
        return nullptr;
    return ZResourceKind<ZMaterial, true>::Find(name);
}

// The extra reference is taken only when the material is made; later calls find it by name and add
// none. Null when the pool is full.
ZMaterial* ZMaterial::GetDefault()
{
    if (ZMaterial* material = Find("default_material"))
        return material;
    ZShaderLibrary* library = ZShaderLibrary::GetInstance();
    ZMaterial* material =
        CreateForShader("default_material", library ? library->FindShader("standard") : nullptr);
    // It lives for the whole run.
    if (material)
        material->AddRef();
    return material;
}

// Makes this material a copy of `source` that shares its textures and shader but keeps its own
// render state. The shader's InitMaterial is not run, because the values it would set up are
// copied instead.
void ZMaterial::CloneFrom(const ZMaterial* source)
{
    if (!source || source == this)
        return;
    char name[256];
    // A source called "wall" gives "wall_clone". Longer results are cut to 255 characters, and two
    // clones of one source get the same name.
    std::snprintf(name, sizeof(name), "%s_clone", source->GetName());
    SetName(name);
    m_shader = source->m_shader;
    EnsureRenderState();
    if (m_renderState && source->m_renderState)
    {
        // The words are copied, not the pointer: each material destroys its own state, so a shared
        // one would be destroyed twice.
        m_renderState->m_words[0] = source->m_renderState->m_words[0];
        m_renderState->m_words[1] = source->m_renderState->m_words[1];
    }
    // The clone listens on each texture it takes, whether or not the source did, so it hears of a
    // load that finishes later.
    for (int stage = 0; stage < kStages; ++stage)
        SetTexture(stage, source->m_stages[stage], source->m_stages[stage] != nullptr);
    for (int i = 0; i < kSlots; ++i)
    {
        m_colors[i] = source->m_colors[i];
        m_colorSet[i] = source->m_colorSet[i];
        m_floats[i] = source->m_floats[i];
        m_floatSet[i] = source->m_floatSet[i];
        m_ints[i] = source->m_ints[i];
        m_intSet[i] = source->m_intSet[i];
        m_vectors[i] = source->m_vectors[i];
        m_vectorSet[i] = source->m_vectorSet[i];
    }
    for (int stage = 0; stage < kStages; ++stage)
    {
        m_textureMatrices[stage] = source->m_textureMatrices[stage];
        m_matrixSet[stage] = source->m_matrixSet[stage];
    }
    std::memcpy(m_switches, source->m_switches, sizeof(m_switches));
    std::memcpy(m_specified, source->m_specified, sizeof(m_specified));
    // The arrays above were written directly, past the setters, so the shader is told once the
    // copy is complete.
    Changed();
}

// A material without a shader, or whose shader has no code, changes silently.
void ZMaterial::Changed()
{
    if (m_shader && m_shader->GetCode())
        m_shader->GetCode()->MaterialChanged(this);
}

// Swaps a stage's texture, keeping one reference per occupied stage and m_listening true to
// whether this stage registered. Stages out of range are ignored; null empties the stage.
void ZMaterial::SetTexture(int stage, ZTextureResource* texture, bool listen)
{
    if (stage < 0 || stage >= kStages)
        return;
    ZTextureResource* old = m_stages[stage];
    // The same texture again may gain a listener but never loses one, and the shader is not told.
    // Returning here also keeps the code below from releasing a texture it is about to store.
    if (old == texture && texture)
    {
        if (listen && !m_listening[stage])
        {
            texture->AddListener(this);
            m_listening[stage] = true;
        }
        return;
    }
    if (old)
    {
        if (m_listening[stage])
            old->RemoveListener(this);
        old->Release();
    }
    m_stages[stage] = texture;
    m_listening[stage] = false;
    if (texture)
    {
        if (listen)
        {
            texture->AddListener(this);
            m_listening[stage] = true;
        }
        texture->AddRef();
    }
    // Setting an empty stage to null changes nothing, so it is not reported.
    if (old || texture)
        Changed();
}

// A texture that finishes loading can alter what the shader set up, so it counts as a change
// whichever stage it is in.
void ZMaterial::OnResourceLoaded(ZResource* resource)
{
    (void)resource;
    Changed();
}

void ZMaterial::SetOpacity(float value)
{
    // NaN is tested first because it fails both comparisons and would pass through the clamp.
    value = std::isnan(value) ? 0.0f : value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    m_colors[0].w = value;
    m_colorSet[0] = 1;
    if (!m_specified[kSwitchTextureModulate])
        return;
    // The modulate switch follows the opacity only if something specified it before. An opacity of
    // 0.5 turns it on and 0.99995 turns it off; the shader is told only when it flips.
    const uint8_t wanted = value < kOpaqueThreshold ? 1 : 0;
    if (m_switches[kSwitchTextureModulate] != wanted)
    {
        m_switches[kSwitchTextureModulate] = wanted;
        Changed();
    }
}

// Marks the switch as specified even for a value of 0, so one turned off on purpose differs from
// one never set. SetOpacity relies on that mark.
void ZMaterial::SetSwitch(int index, uint8_t value)
{
    if (index < 0 || index >= kSwitches)
        return;
    m_switches[index] = value;
    m_specified[index] = 1;
    Changed();
}

// The index wraps within the four slots, so 5 writes slot 1; the float, integer and vector setters
// do the same. None of them calls Changed, so a caller that needs the shader told must do it, as
// SetProperty does. Slot 0 also holds the opacity in its w.
void ZMaterial::SetColor(int index, const V4& color)
{
    m_colors[index & 3] = color;
    m_colorSet[index & 3] = 1;
}

void ZMaterial::SetFloat(int index, float value)
{
    m_floats[index & 3] = value;
    m_floatSet[index & 3] = 1;
}

void ZMaterial::SetInt(int index, int32_t value)
{
    m_ints[index & 3] = value;
    m_intSet[index & 3] = 1;
}

void ZMaterial::SetVector(int index, const V4& value)
{
    m_vectors[index & 3] = value;
    m_vectorSet[index & 3] = 1;
}

// The stage wraps here, so 2 writes stage 0, whereas SetTexture ignores such a stage.
void ZMaterial::SetTextureMatrix(int stage, const _M44& matrix)
{
    m_textureMatrices[stage & 1] = matrix;
    m_matrixSet[stage & 1] = 1;
}

// Empty stages do not hold a material back; one without textures is ready.
bool ZMaterial::IsReady() const
{
    for (ZTextureResource* texture : m_stages)
    {
        if (texture && !texture->IsLoaded())
            return false;
    }
    return true;
}

bool ZMaterial::NeedsTextureMatrix() const
{
    for (int stage = 0; stage < kStages; ++stage)
    {
        // A texture on an atlas page covers only part of it, so its coordinates need mapping
        // whatever the transform switch says.
        const ZTexture* texture = ZEntityCast<ZTexture>(static_cast<const ZEntity*>(m_stages[stage]));
        if (texture && texture->GetAtlasPage())
            return true;
    }
    if (!m_switches[kSwitchTextureTransform])
        return false;
    for (int stage = 0; stage < kStages; ++stage)
    {
        if (m_stages[stage] && m_matrixSet[stage] && !m_textureMatrices[stage].IsIdentity())
            return true;
    }
    return false;
}

// Null gives opaque black. The forms are tried in order: eight bare hexadecimal digits, a # or 0x
// prefix, then decimal fractions.
V4 ZMaterial::ParseColor(const char* text)
{
    V4 color{0.0f, 0.0f, 0.0f, 1.0f};
    if (!text)
        return color;
    while (*text == ' ' || *text == '\t')
        ++text;
    // Eight hexadecimal digits alone are AARRGGBB, as the content writes colours.
    int bare = 0;
    ParseHexColor(text, &bare);
    // The character after the eighth digit must end the word, so a long first number in a comma
    // list is not taken for a colour.
    if (bare == 8 && (text[8] == '\0' || text[8] == ' ' || text[8] == '\t'))
        return ColorFromARGB(ParseHexColor(text));
    const bool hex = text[0] == '#' || (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'));
    if (hex)
    {
        const char* digitsStart = text[0] == '#' ? text + 1 : text + 2;
        int digits = 0;
        uint32_t value = ParseHexColor(digitsStart, &digits);
        // Six digits carry no alpha, so #FF8000 becomes 0xFFFF8000, fully opaque.
        if (digits <= 6)
            value |= 0xff000000u;
        return ColorFromARGB(value);
    }
    // Components not given keep these defaults: "1,0.5" yields 1, 0.5, 0 and alpha 1.
    float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
    {
        if (!ReadFloat(text, values[i]))
            break;
    }
    return V4{values[0], values[1], values[2], values[3]};
}

// Matches the key by its hashed id. True means the key is known, even if its value changed
// nothing; false means an unknown key or a texture object that did not resolve.
bool ZMaterial::SetProperty(uint32_t id, const char* name, const char* value)
{
    (void)name;
    const auto is = [id](const char* key) { return id == ZNameId(key).Value(); };
    if (is("name"))
    {
        SetName(value);
        return true;
    }
    if (is("basetexture") || is("texture2"))
    {
        const int stage = is("basetexture") ? 0 : 1;
        // Listens, so the shader is told again if the texture's load finishes later.
        SetTexture(stage, value ? ZTexture::FindOrLoad(value, 0, kTextureLoadNowToo) : nullptr, true);
        return true;
    }
    if (is("basetexturename"))
    {
        // Only looks up an existing texture and loads none; when nothing is found, stage 0 is
        // emptied.
        SetTexture(0, ZTexture::Find(value), false);
        return true;
    }
    if (is("basetextureobject"))
    {
        const ZTexture* texture = SerializedChild<ZTexture>(value);
        if (!texture)
            return false;
        SetTexture(0, const_cast<ZTexture*>(texture), false);
        return true;
    }
    if (is("shader"))
    {
        ZShaderLibrary* library = ZShaderLibrary::GetInstance();
        // An unknown shader name leaves the present shader in place and still counts as handled.
        if (ZShaderBase* shader = library ? library->FindShader(value) : nullptr)
        {
            m_shader = shader;
            shader->InitMaterial(this);
        }
        return true;
    }
    if (is("texturemodulate"))
    {
        SetSwitch(kSwitchTextureModulate, ParseBool(value) ? 1 : 0);
        return true;
    }
    if (is("texturefactor") || is("basecolor"))
    {
        SetColor(0, ParseColor(value));
        Changed();
        return true;
    }
    // Accepted so that the keys count as handled; their values are not kept.
    if (is("ambientcolor") || is("specularcolor") || is("emissivecolor") || is("shinyness"))
        return true;
    if (is("filter"))
    {
        SetSwitch(kSwitchFilter, ParseBool(value) ? 1 : 0);
        return true;
    }
    if (is("blendadd"))
    {
        SetSwitch(kSwitchBlendAdd, ParseBool(value) ? 1 : 0);
        return true;
    }
    if (is("blendshadow"))
    {
        SetSwitch(kSwitchBlendShadow, ParseBool(value) ? 1 : 0);
        return true;
    }
    if (is("usestencil"))
    {
        SetSwitch(kSwitchUseStencil, 1);
        return true;
    }
    if (is("drawstencil"))
    {
        SetSwitch(kSwitchUseStencil, 1);
        SetSwitch(kSwitchStencil10, 1);
        SetSwitch(kSwitchStencil8, 1);
        SetSwitch(kSwitchStencilOff, 0);
        return true;
    }
    return false;
}

void ZMaterial::SaveAttributes(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    if (HasName())
        visitor->Attribute("name", GetName());
    if (m_shader)
        visitor->Attribute("shader", m_shader->GetName());
}

ZSerializerBase* ZMaterial::GetSerializer() const
{
    return &s_materialSerializer;
}

// Clears every switch flag before setting any, so flags from the previous word cannot survive. A
// flag returns only if its switch is both specified and non-zero; the two textured flags follow
// whether a stage holds a texture, loaded or not.
uint32_t ZMaterial::GetStateFlags(uint32_t current) const
{
    uint32_t flags = current;
    for (const SMaterialSwitchFlag& entry : kMaterialSwitchFlags)
        flags &= ~entry.flag;
    for (const SMaterialSwitchFlag& entry : kMaterialSwitchFlags)
        if (IsSwitchSpecified(entry.switchIndex) && GetSwitch(entry.switchIndex))
            flags |= entry.flag;
    flags = GetTexture(0) ? (flags | kStateStage0Textured) : (flags & ~kStateStage0Textured);
    flags = GetTexture(1) ? (flags | kStateStage1Textured) : (flags & ~kStateStage1Textured);
    return flags;
}
