// The OpenGL back end: the render state object, the built-in shader codes, the back end itself
// (set-up, textures, buffers, the frame) and its text, particle, overlay and debug drawers.
// Sections:
//   Render state
//   Shader codes
//   Back end
//   Text, particles, the frame-rate overlay and debug drawing
#include "engine/render/opengl/ZRenderOpenGL.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/core/ZAllocBase.h"
#include "engine/platform/ZPlatformWindow.h"
#include "engine/render/ZLight.h"
#include "engine/render/ZRenderDebug.h"
#include "engine/render/ZRenderFont.h"
#include "engine/render/ZRenderOverlay.h"
#include "engine/render/ZRenderParticles.h"
#include "engine/render/ZView.h"
#include "engine/render/opengl/ZRenderOpenGLBatch.h"
#include "engine/render/opengl/ZRenderOpenGLDebug.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZPresentArea.h"
#include "engine/render/resources/ZPrimitive.h"
#include "engine/render/resources/ZRenderSettings.h"
#include "engine/render/resources/ZShaderLibrary.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/scene/ZSprite.h"

// Draws the engine's scene through fixed-function OpenGL. Init creates the context, rebuilds the
// textures and quads kept from an earlier device and registers the two built-in shader codes;
// RenderFrame then draws and swaps. For an item, the material's flag word is applied as a
// difference from the previous state, the shader code loads the matrices and binds the texture,
// and a quad or vertex buffer is drawn. Shader codes and state objects reach the renderer through
// the active pointer, so they survive its replacement. Engine ids index slot tables and outlive
// the GL names stored there, which change when the device is rebuilt.
const char* const ZRenderOpenGL::kRequiredExtensions[5] = {"GL_ARB_multitexture", "GL_ARB_texture_env_add",
                                                           "GL_ARB_texture_env_combine", "GL_EXT_bgra",
                                                           "GL_ARB_vertex_buffer_object"};

// ---------------------------------------------------------------------------------------------
// Render state

namespace
{
void SetCap(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// Texture environment of the active unit: `rgb` and `alpha` combine operations on the texture and
// a second source.
void Combine(GLenum rgb, GLenum rgbSource, GLenum alphaSource)
{
    // The other settings count only while the environment mode is GL_COMBINE, so it is chosen here
    // as well. The rgb operation joins the texture with the second source, as a product for
    // GL_MODULATE and a sum for GL_ADD. Alpha is multiplied in both cases: a texel alpha of 0.5
    // with a source alpha of 0.5 gives 0.25.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GLint(rgb));
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GLint(rgbSource));
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA_ARB, GLint(alphaSource));
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA_ARB, GL_SRC_ALPHA);
}
} // namespace

// Puts GL and the two state words on the same defaults, because Apply trusts the words to describe
// the device and skips what seems unchanged. A default altered here must be altered in both
// places. The context has to be current; without an active renderer the texture units are left
// alone apart from the environment and matrix of the unit in use.
void ZRenderOpenGLState::Reset()
{
    ZRenderOpenGL* owner = ZRenderOpenGL::GetActive();
    // The flags that describe the defaults below (lighting and depth test off), so that the first
    // state applied after a reset writes what differs from them.
    m_words[0] = kStateUnlit | kStateNoDepthTest;
    // A clear second word says that the camera allows fog, which matches the glEnable(GL_FOG)
    // below.
    m_words[1] = 0;
    SetId(kNoStateId);
    glPolygonMode(GL_FRONT, GL_FILL);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_LEQUAL, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_ALPHA_TEST);
    if (owner)
    {
        owner->ActiveTexture(1);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // BindTexture goes back to unit 0 before it returns, so the environment mode of unit 1 has
        // to be written before this call. The id -1 has no texture and switches texturing off on
        // the unit.
        owner->BindTexture(1, -1);
        owner->BindTexture(0, -1);
        owner->ActiveTexture(0);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Records the camera's choice in bit 0 of the second word and calls GL only when that choice
// changes. It is kept apart from the flag word because AfterApply overwrites the flag word with
// the material's, while the camera's choice must last from one material to the next.
void ZRenderOpenGLState::SetFogEnabled(bool on)
{
    if (!on)
    {
        if (!IsFogOff())
        {
            glDisable(GL_FOG);
            m_words[1] |= 1u;
        }
    }
    else if (IsFogOff())
    {
        glEnable(GL_FOG);
        m_words[1] &= ~1u;
    }
}

// Writes the GL state in which this object's flag word differs from the previous one, then returns
// this object as the state now applied. The groups are tested by mask, so a flag that influences a
// group must be in that group's mask, or a change of that flag alone goes unnoticed.
ZRenderState* ZRenderOpenGLState::Apply(ZRenderState* previous)
{
    // The running renderer, not the one that made this object: pool materials outlive renderers.
    ZRenderOpenGL* owner = ZRenderOpenGL::GetActive();
    // A null state, or one made by another back end, gives null here. That turns the comparison
    // off and makes every group count as changed.
    auto* before = dynamic_cast<ZRenderOpenGLState*>(previous);
    const uint32_t flags = m_words[0];
    const uint32_t old = before ? before->m_words[0] : 0;
    // For example, flags 0101 against old flags 0001 give 0100 after the exclusive or: a group
    // whose mask holds that bit is written again, and a group holding just the lowest bit is
    // skipped.
    const auto has = [flags](uint32_t bit) { return (flags & bit) != 0; };
    // With no previous state everything is written.
    const auto changed = [&](uint32_t bits) { return !before || ((flags ^ old) & bits) != 0; };

    // The multiply flag has no blend of its own here.
    if (changed(kStateAdditive | kStateColorBlend | kStateNoColor))
    {
        // The order decides when several flags are set: additive wins over colour blend, which
        // wins over no colour. The no-colour factors, zero for the source and one for the
        // destination, keep the picture as it is while blending is on, so a draw can still leave
        // its mark in depth or stencil.
        if (has(kStateAdditive))
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else if (has(kStateColorBlend))
            glBlendFunc(GL_SRC_COLOR, GL_DST_COLOR);
        else if (has(kStateNoColor))
            glBlendFunc(GL_ZERO, GL_ONE);
        else
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (changed(kStateNoBlend))
        SetCap(GL_BLEND, !has(kStateNoBlend));
    if (changed(kStateNoCull))
        SetCap(GL_CULL_FACE, !has(kStateNoCull));
    if (changed(kStateUnlit))
        SetCap(GL_LIGHTING, !has(kStateUnlit));
    // Stencil writing only where texels are not fully transparent: the alpha test goes on with it.
    if (changed(kStateAlphaTest | kStateStencilWrite))
    {
        // With the reference at 0 and GL_GREATER, a texel of alpha 0 is dropped and one of alpha
        // 1/255 passes. For stencil writing this matters because a dropped fragment does not mark
        // the stencil, so the mask takes the shape of the picture and not of its rectangle.
        SetCap(GL_ALPHA_TEST, has(kStateAlphaTest) || has(kStateStencilWrite));
        glAlphaFunc(GL_GREATER, 0.0f);
    }
    if (owner && changed(kStateStage0Textured | kStateStage1Textured))
    {
        // The texturing switch belongs to the active unit. Unit 1 is handled first so that unit 0
        // is the active one afterwards.
        owner->ActiveTexture(1);
        SetCap(GL_TEXTURE_2D, has(kStateStage1Textured));
        owner->ActiveTexture(0);
        SetCap(GL_TEXTURE_2D, has(kStateStage0Textured));
    }
    if (changed(kStateMaterialSource))
        SetCap(GL_COLOR_MATERIAL, has(kStateMaterialSource));
    // Just the loss of the transform is handled here, by going back to the identity; otherwise the
    // next material would inherit the last one's scroll or frame. A matrix that is wanted is
    // loaded later by the shader code's BindTextures, which knows its values.
    if (changed(kStateTexTransform) && !has(kStateTexTransform))
    {
        if (owner)
            owner->ActiveTexture(0);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    if (changed(kStateModulateFactor | kStateAddFactor | kStateModulateVertex))
    {
        if (owner)
            owner->ActiveTexture(0);
        // The constant is the unit's environment colour, which the sprite code fills from the
        // material colour. Modulating by the factor comes before adding it, and that before
        // modulating by the vertex colour, when more than one flag is set. With none of them the
        // texel replaces the incoming colour, so neither constant nor vertex colour shows.
        if (has(kStateModulateFactor))
            Combine(GL_MODULATE, GL_CONSTANT_ARB, GL_CONSTANT_ARB);
        else if (has(kStateAddFactor))
        {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
            Combine(GL_ADD, GL_CONSTANT_ARB, GL_CONSTANT_ARB);
        }
        else if (has(kStateModulateVertex))
            Combine(GL_MODULATE, GL_PRIMARY_COLOR_ARB, GL_PRIMARY_COLOR_ARB);
        else
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    if (owner && changed(kStateStage1BlendAlpha | kStateStage1Modulate | kStateStage1Add))
    {
        owner->ActiveTexture(1);
        if (has(kStateStage1BlendAlpha))
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        else if (!has(kStateStage1Modulate) && !has(kStateStage1Add))
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    if (changed(kStateNoFog))
    {
        // Clearing the flag brings fog back unless the camera switched it off.
        if (has(kStateNoFog))
            glDisable(GL_FOG);
        else if (before && !before->IsFogOff())
            glEnable(GL_FOG);
    }
    // While the frame driver holds the depth test off (the 2D bucket), no material turns it on.
    if (changed(kStateNoDepthTest))
        SetCap(GL_DEPTH_TEST, !has(kStateNoDepthTest) && (!owner || owner->IsDepthTestAllowed()));
    if (changed(kStateNoDepthWrite))
        glDepthMask(has(kStateNoDepthWrite) ? GL_FALSE : GL_TRUE);
    if (changed(kStateStencilTest))
        SetCap(GL_STENCIL_TEST, has(kStateStencilTest));
    if (changed(kStateStencilWrite | kStateStencilClear))
    {
        if (has(kStateStencilWrite))
        {
            // The function passes everywhere, so a fragment that also passes the depth test stores
            // the reference value 1, and one that fails it keeps the old value. GL applies this
            // only while the stencil test is enabled, which is governed by a flag of its own
            // above.
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_ZERO, GL_KEEP, GL_REPLACE);
        }
        else if (has(kStateStencilClear))
        {
            // The counterpart of writing: fragments that pass put 0 back into the stencil where
            // the shape is drawn.
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
        }
        else
        {
            // The reference 1, masked to the lowest bit, must be less than or equal to the stored
            // bit. A stored 1 passes and a stored 0 fails, so with the stencil test on, drawing is
            // confined to what was marked earlier, and the marks themselves stay unchanged.
            glStencilFunc(GL_LEQUAL, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        }
    }
    // Texture calls that follow address unit 0.
    if (owner)
        owner->ActiveTexture(0);
    return this;
}

// Brings the tracked flag word up to date after a material's state was applied, so that the next
// Apply compares with what GL now holds. The second word is not copied, since it carries the
// camera's fog choice and not the material's.
void ZRenderOpenGLState::AfterApply(ZRenderState* previous)
{
    // The renderer's own state object stands for what the device holds now.
    if (auto* current = dynamic_cast<ZRenderOpenGLState*>(previous); current && current != this)
        current->m_words[0] = m_words[0];
}

// ---------------------------------------------------------------------------------------------
// Shader codes

namespace
{
// An identity matrix counts as none: the transform flag is then cleared and Apply's own identity
// serves. The material must not be null; both callers check it first. They share this test so that
// the flag and the loaded matrix agree.
bool HasStageMatrix(const ZMaterial* material)
{
    return material->GetSwitch(ZMaterial::kSwitchTextureTransform) && material->IsTextureMatrixSet(0) &&
           !material->GetTextureMatrix(0).IsIdentity();
}

void LoadMatrix(const _M44& matrix)
{
    // No transpose is needed. The engine stores rows for row vectors and GL reads columns for
    // column vectors, which is the same order in memory: the translation in m[3][0] to m[3][2]
    // lands in elements 12 to 14, where GL expects it.
    glLoadMatrixf(&matrix.m[0][0]);
}
} // namespace

ZRenderOpenGLShaderCode::ZRenderOpenGLShaderCode(const char* name) : ZShaderCodeBase(name)
{
    m_flags = kWantsWorld | kWantsView;
}

// Lets the material map its switches onto the current word, then decides the texture transform bit
// itself. The bit is cleared explicitly as well as set, because the word passed in may still carry
// it from before the matrix was removed.
uint32_t ZRenderOpenGLShaderCode::MaterialFlags(const ZMaterial* material, uint32_t current)
{
    if (!material)
        return current;
    uint32_t flags = material->GetStateFlags(current);
    if (material->GetTexture(0) && HasStageMatrix(material))
        flags |= kStateTexTransform;
    else
        flags &= ~kStateTexTransform;
    return flags;
}

// Recomputes the flag word in the material's state object. A state made by another back end fails
// the cast and is left alone. The id is the flag word plus a marker bit, so materials with equal
// flags get equal ids, and SetMaterial can tell from the marker that the mapping has been done.
void ZRenderOpenGLShaderCode::UpdateState(ZMaterial* material)
{
    auto* state = material ? dynamic_cast<ZRenderOpenGLState*>(material->GetRenderState()) : nullptr;
    if (!state)
        return;
    const uint32_t flags = StateFlags(material, state->GetFlags());
    state->SetFlags(flags);
    state->SetId(flags | ZRenderOpenGLState::kMaterialIdBit);
}

void ZRenderOpenGLShaderCode::MaterialChanged(ZMaterial* material)
{
    UpdateState(material);
}

void ZRenderOpenGLShaderCode::SetMaterial(ZMaterial* material)
{
    m_material = material;
    // A material set up before this code existed has never been mapped.
    if (material && material->GetRenderState() &&
        !(material->GetRenderState()->GetId() & ZRenderOpenGLState::kMaterialIdBit))
        UpdateState(material);
}

// Makes the material's first texture the current one on unit 0, uploading it if it has no device
// texture yet, and loads its matrix. It relies on the material's state having been applied before,
// since it corrects the texturing switch by whether a GL texture really exists. Without a material
// or texture it changes nothing.
void ZRenderOpenGLShaderCode::BindTextures(ZMaterial* material, const DrawRecord& record)
{
    (void)record;
    ZRenderOpenGL* render = ZRenderOpenGL::GetActive();
    if (!render || !material)
        return;
    auto* texture = ZEntityCast<ZTexture>(static_cast<ZEntity*>(material->GetTexture(0)));
    if (!texture)
        return;
    render->ActiveTexture(0);
    // A texture decoded since the last frame is made resident on first use; not while the loader
    // still holds it, which may be writing its pixels now (it comes once taken over).
    // The queued flag is asked first: until it is clear the pixels' pointer is the loader's to write.
    if (texture->GetRenderTextureId() < 0 && !texture->TestFlags(kResourceQueued) && texture->GetPixels())
        render->MakeTextureResident(texture);
    const uint32_t name = render->GetGLTexture(texture->GetRenderTextureId());
    if (name)
    {
        // The filter is a property of the bound texture object and not of the unit, so it is set
        // after the bind. Two materials that share a texture but differ in their filter flag each
        // get their own setting this way.
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, name);
        const uint32_t flags = material->GetRenderState() ? material->GetRenderState()->m_words[0] : 0;
        ZRenderOpenGL::SetTextureFilter((flags & kStateLinearFilter) != 0);
    }
    else
        glDisable(GL_TEXTURE_2D);
    if (HasStageMatrix(material))
        ZRenderOpenGL::LoadTextureMatrix(material->GetTextureMatrix(0));
}

_M44 ZRenderOpenGLShaderCode::WorldMatrix(ZCamera* camera, const DrawRecord& record)
{
    ZRenderOpenGL* render = ZRenderOpenGL::GetActive();
    return render ? render->ComputeWorldMatrix(camera, record) : record.world;
}

// Builds the model-view matrix by multiplication, view first and world second, so a vertex goes
// through the world matrix and then the view. SetViewMatrix and SetWorldMatrix multiply onto what
// is there; swapping them, or dropping the identity, would carry one item's placement into the
// next.
void ZRenderOpenGLShaderCode::SetTransforms(ZCamera* camera, const DrawRecord& record)
{
    ZRenderOpenGL* render = ZRenderOpenGL::GetActive();
    if (!render || !camera)
        return;
    // Every item starts from the identity: the view, then the item's world matrix.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    render->SetViewMatrix(render->ComputeViewMatrix(camera));
    render->SetWorldMatrix(WorldMatrix(camera, record));
    render->SetProjectionMatrix(camera->GetProjection());
}

// Draws a geometry part from its vertex buffer, or a sprite node as a quad. It uses the material
// remembered by SetMaterial, and the matrices must be loaded already, because SetLights saves and
// restores them around each light. A part with a negative buffer id draws nothing.
int ZRenderOpenGLShaderCode::Draw(ZCamera* camera, const DrawRecord& record)
{
    ZRenderOpenGL* render = ZRenderOpenGL::GetActive();
    if (!render)
        return 0;
    BindTextures(m_material, record);
    SetLights(camera, record);
    if (record.part)
    {
        const int32_t buffer = record.part->GetVertexBufferId();
        if (buffer >= 0)
            render->DrawVertexBuffer(buffer, int(record.part->GetKind()));
    }
    else if (record.node && record.node->IsA<ZSprite>())
    {
        // A sprite that comes through this code takes the material colour as the current colour,
        // faded by the record: alpha 0.8 at a record alpha of 0.5 gives 0.4. A negative quad id in
        // the record selects the shared default quad.
        if (m_material && m_material->IsColorSet(0))
        {
            const V4& color = m_material->GetColor(0);
            glColor4f(color.x, color.y, color.z, color.w * record.alpha);
        }
        render->DrawQuadBuffer(record.quad);
    }
    return 0;
}

// Loads the record's lights into GL's light slots in list order. GL transforms a light's position
// by the model-view matrix of the moment, and at this point that matrix also holds the item's
// world matrix; each light therefore swaps in the bare view and pops the item's matrix back
// afterwards.
void ZRenderOpenGLShaderFFP::SetLights(ZCamera* camera, const DrawRecord& record)
{
    ZRenderOpenGL* render = ZRenderOpenGL::GetActive();
    if (!render || !camera || !record.lights)
        return;
    const _M44 view = render->ComputeViewMatrix(camera);
    // GL guarantees eight lights, GL_LIGHT0 to GL_LIGHT7, so list entries after the eighth are
    // ignored.
    const size_t count = std::min<size_t>(record.lights->Size(), 8);
    for (size_t n = 0; n < count; ++n)
    {
        const ZLight* light = (*record.lights)[n];
        if (!light)
            continue;
        const GLenum id = GLenum(GL_LIGHT0 + n);
        // Positions are given in world space: the model-view matrix holds only the view meanwhile.
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        LoadMatrix(view);
        glEnable(id);
        _M44 world;
        light->GetWorldMatrix(world);
        const bool direction = light->GetType() == ZLight::kDirection;
        // The fourth component selects the kind: with 0 GL takes the first three as a direction
        // with no distance falloff, with 1 as a place in the world.
        const float position[4] = {world.m[3][0], world.m[3][1], world.m[3][2], direction ? 0.0f : 1.0f};
        glLightfv(id, GL_POSITION, position);
        if (light->GetType() == ZLight::kSpot)
        {
            V3 axis{0.0f, 1.0f, 0.0f};
            light->LocalToWorldDirection(axis);
            const float spot[4] = {axis.x, axis.y, axis.z, 0.0f};
            glLightfv(id, GL_SPOT_DIRECTION, spot);
            // Converts radians to degrees: 0.5 becomes about 28.6 and is used as it is, while 2.0
            // becomes about 114.6, outside GL's range, and falls back to 180.
            const float cutoff = light->GetFalloffAngle() * 180.0f / 3.14159265f;
            // GL takes cones up to 90 degrees; wider ones light the whole sphere.
            glLightf(id, GL_SPOT_CUTOFF, cutoff >= 0.0f && cutoff <= 90.0f ? cutoff : 180.0f);
        }
        else
            glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        const V4& c = light->GetColor();
        const float color[4] = {c.x, c.y, c.z, c.w};
        glLightfv(id, GL_AMBIENT, color);
        glLightfv(id, GL_DIFFUSE, color);
        glLightfv(id, GL_SPECULAR, color);
        glLightf(id, GL_CONSTANT_ATTENUATION, light->GetAttenuation(0));
        glLightf(id, GL_LINEAR_ATTENUATION, light->GetAttenuation(1));
        glLightf(id, GL_QUADRATIC_ATTENUATION, light->GetAttenuation(2));
        glPopMatrix();
    }
}

uint32_t ZRenderOpenGLShaderFFPSprite::StateFlags(const ZMaterial* material, uint32_t current) const
{
    // The quad's colour is the material colour given as the current colour (what an untextured
    // sprite shows) and the texture environment's constant: lighting would replace the first with
    // the lit material, near black without lights, and opaque. This code sets up no lights, so a
    // sprite is never lit, whatever lights earlier geometry left switched on.
    return MaterialFlags(material, current) | kStateUnlit;
}

// Gives the faded material colour to GL in two places: as the environment constant, which the
// factor flags combine with the texture, and as the current colour, which shows when there is no
// texture. The environment colour belongs to a unit, so unit 0 is made active first.
void ZRenderOpenGLShaderFFPSprite::BindTextures(ZMaterial* material, const DrawRecord& record)
{
    ZRenderOpenGLShaderCode::BindTextures(material, record);
    if (!material || !material->IsColorSet(0))
        return;
    // The record's opacity fades the material colour, as the texture factor does elsewhere.
    const V4& c = material->GetColor(0);
    const float color[4] = {c.x, c.y, c.z, c.w * record.alpha};
    if (ZRenderOpenGL* render = ZRenderOpenGL::GetActive())
        render->ActiveTexture(0);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    glColor4f(color[0], color[1], color[2], color[3]);
}

// Starts from the common world matrix, moves it to the sprite's rectangle and hands it with the
// sprite's size, scale and pixel rules to SpriteWorldMatrix. A node that is not a sprite keeps the
// common matrix.
_M44 ZRenderOpenGLShaderFFPSprite::WorldMatrix(ZCamera* camera, const DrawRecord& record)
{
    _M44 world = ZRenderOpenGLShaderCode::WorldMatrix(camera, record);
    const ZSprite* sprite = ZEntityCast<ZSprite>(static_cast<ZEntity*>(record.node));
    if (!sprite)
        return world;
    // The rectangle sits where the pivot puts it, as picking and culling see it.
    V2 offset{0.0f, 0.0f};
    sprite->GetBounds(offset);
    // The offset is given in the sprite's own axes, so it is weighted by the first two rows of the
    // matrix. An offset of (10, 0) moves an unrotated, unscaled sprite by 10 along x; if its x
    // axis points along world y, the same offset moves it along y.
    for (int column = 0; column < 3; ++column)
        world.m[3][column] += offset.x * world.m[0][column] + offset.y * world.m[1][column];
    SpritePlacement placement;
    placement.width = sprite->GetSize().x;
    placement.height = sprite->GetSize().y;
    // A record without a quad of its own uses the shared 100 by 100 quad, which still has to be
    // scaled to the sprite's size; a quad of its own already has its size.
    placement.defaultQuad = record.quad < 0;
    placement.scaleX = sprite->GetScale().x;
    placement.scaleY = sprite->GetScale().y;
    placement.flatZ = sprite->TestFlags(kNode2D) && camera && (camera->GetOptions() & kCameraOrthographic);
    placement.snap = sprite->TestFlags(kNodeSnapToPixels);
    // GL places pixel centres at half coordinates, so texels line up with pixels without the shift
    // that the Direct3D 7 side passes in.
    placement.texelOffset = 0.0f;
    return SpriteWorldMatrix(world, placement);
}

// Draws the record's quad with the material from SetMaterial. No lights are sent, which fits the
// unlit flag that StateFlags forces on.
int ZRenderOpenGLShaderFFPSprite::Draw(ZCamera* camera, const DrawRecord& record)
{
    (void)camera;
    ZRenderOpenGL* render = ZRenderOpenGL::GetActive();
    if (!render)
        return 0;
    BindTextures(m_material, record);
    render->DrawQuadBuffer(record.quad);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Back end

ZRenderOpenGL* ZRenderOpenGL::s_active = nullptr;

// The slot tables get the full capacity of their id pools at once, so an id from a pool is a valid
// index without a further check, and references to slots are not upset by growth.
ZRenderOpenGL::ZRenderOpenGL()
    : m_textures(size_t(decltype(m_textureIds)::Size())),
      m_vertexBuffers(size_t(decltype(m_vertexBufferIds)::Size())),
      m_quads(size_t(decltype(m_quadIds)::Size()))
{
    m_driverDescription = "OpenGL";
}

// The order matters. The auxiliary drawers go first, since freeing their quads and textures needs
// the context and the slot tables; the device goes last, and its absence then stops later texture
// deletions from calling GL.
ZRenderOpenGL::~ZRenderOpenGL()
{
    // The auxiliary drawers give their glyph quads and textures back while the context lives.
    DeleteAuxiliary();
    if (s_active == this)
        s_active = nullptr;
    // The base's destructor may still hand textures back: they must not reach a dead context.
    ReleaseDevice(false);
}

// Reads each live texture back into its slot as RGBA before the context goes; a 256 by 128 texture
// takes 131072 bytes. Quads and vertex buffers need no such step because their bytes are held in
// system memory anyway.
void ZRenderOpenGL::KeepDeviceContents()
{
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (TextureSlot& slot : m_textures)
    {
        if (!slot.name || slot.width <= 0 || slot.height <= 0)
            continue;
        slot.kept.assign(size_t(slot.width) * size_t(slot.height) * 4u, 0);
        glBindTexture(GL_TEXTURE_2D, slot.name);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, slot.kept.data());
    }
}

// Rebuilds GL objects in the same slots on a new context, so the ids held by textures, glyphs and
// sprites stay valid although the GL names are new.
void ZRenderOpenGL::RestoreDeviceContents()
{
    for (size_t id = 0; id < m_textures.size(); ++id)
    {
        TextureSlot& slot = m_textures[id];
        if (slot.kept.empty())
            continue;
        std::vector<uint8_t> pixels;
        // Swapping leaves the slot's copy empty, which marks it as restored, and the memory is
        // released at the end of the pass.
        pixels.swap(slot.kept);
        MakeGLTexture(int(id), slot.width, slot.height, pixels.data(), GL_RGBA);
    }
    for (QuadSlot& quad : m_quads)
    {
        // Skips quads that already have a buffer and slots that hold no quad; an empty vertex list
        // is the mark of a free slot.
        if (quad.name || quad.vertices.empty())
            continue;
        m_genBuffers(1, &quad.name);
        m_bindBuffer(GL_ARRAY_BUFFER_ARB, quad.name);
        m_bufferData(GL_ARRAY_BUFFER_ARB, std::ptrdiff_t(quad.vertices.size()), quad.vertices.data(),
                     GL_STATIC_DRAW_ARB);
        m_bindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    }
}

// Frees the GL objects and the context, in one of two modes. With keepContents the ids, texture
// sizes and quad vertices stay for RestoreDeviceContents; without it the slots and id pools start
// afresh and old ids lose their meaning. With no context it returns at once, so a first Init and a
// repeated release do nothing.
void ZRenderOpenGL::ReleaseDevice(bool keepContents)
{
    if (!m_context.IsCreated())
        return;
    // GL calls go to whichever context is current on the thread, so this renderer's own must be
    // current before names are read back or deleted.
    m_context.MakeCurrent();
    // A window-mode switch keeps every id: textures and quads come back on the next device.
    if (keepContents)
        KeepDeviceContents();
    for (TextureSlot& slot : m_textures)
        if (slot.name)
        {
            glDeleteTextures(1, &slot.name);
            slot.name = 0;
            if (!keepContents)
                slot = TextureSlot{};
        }
    for (QuadSlot& quad : m_quads)
    {
        if (quad.name && m_deleteBuffers)
            m_deleteBuffers(1, &quad.name);
        quad.name = 0;
        if (!keepContents)
            quad.vertices.clear();
    }
    if (!keepContents)
    {
        m_textureIds.Reset();
        m_quadIds.Reset();
        m_defaultQuad = -1;
    }
    // A lock still open refers to a texture that has just been deleted, so it is dropped along
    // with its pixels, and a later UnlockTexture for it returns 1.
    m_lockedTexture = -1;
    m_lockBuffer.clear();
    ReleaseSceneTarget();
    m_context.Destroy();
    if (m_cursorHidden)
    {
        plat::ShowCursor(true);
        m_cursorHidden = false;
    }
}

// Looks for a whole word in the space-separated list. A plain substring search would find
// GL_EXT_texture inside GL_EXT_texture3D; here the character after the match is '3', neither a
// space nor the end, and the search goes on. A null list, an empty name or a name containing a
// space gives false.
bool ZRenderOpenGL::HasExtension(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name || std::strchr(name, ' '))
        return false;
    const size_t length = std::strlen(name);
    for (const char* at = extensions; (at = std::strstr(at, name)) != nullptr; at += length)
    {
        const bool startOk = at == extensions || at[-1] == ' ';
        const bool endOk = at[length] == ' ' || at[length] == '\0';
        if (startOk && endOk)
            return true;
    }
    return false;
}

// Creates the context and loads the entry points, returning 1 as soon as something required is
// missing. The half-built context is then destroyed by Init, the caller. Nothing may use the
// function pointers before this has succeeded.
int ZRenderOpenGL::CreateContext()
{
    if (!m_window || m_context.Create(*m_window) != 0)
        return 1;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // All five extensions are required. One named by m_hiddenExtension counts as missing even when
    // the driver lists it.
    for (const char* name : kRequiredExtensions)
        if (!HasExtension(extensions, name) || m_hiddenExtension == name)
            return 1;
    // Casts the address to the entry's own function type and stores it even when it is null, so a
    // failed load also wipes a pointer left from an earlier context.
    auto load = [&](auto& entry, const char* name)
    {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(m_context.GetProcAddress(name));
        return entry != nullptr;
    };
    if (!load(m_activeTexture, "glActiveTextureARB") ||
        !load(m_clientActiveTexture, "glClientActiveTextureARB") ||
        !load(m_multiTexCoord2f, "glMultiTexCoord2fARB") || !load(m_bindBuffer, "glBindBufferARB") ||
        !load(m_genBuffers, "glGenBuffersARB") || !load(m_bufferData, "glBufferDataARB") ||
        !load(m_deleteBuffers, "glDeleteBuffersARB"))
        return 1;
    // The off-screen target that scales the picture is optional: without it a larger drawable
    // shows the picture centred and unscaled.
    auto loadEither = [&](auto& entry, const char* core, const char* ext)
    { return load(entry, core) || load(entry, ext); };
    // Each entry is tried under its core name and then under the EXT one. The chain stops at the
    // first function found under neither name.
    const bool framebuffers =
        loadEither(m_genFramebuffers, "glGenFramebuffers", "glGenFramebuffersEXT") &&
        loadEither(m_deleteFramebuffers, "glDeleteFramebuffers", "glDeleteFramebuffersEXT") &&
        loadEither(m_bindFramebuffer, "glBindFramebuffer", "glBindFramebufferEXT") &&
        loadEither(m_genRenderbuffers, "glGenRenderbuffers", "glGenRenderbuffersEXT") &&
        loadEither(m_deleteRenderbuffers, "glDeleteRenderbuffers", "glDeleteRenderbuffersEXT") &&
        loadEither(m_bindRenderbuffer, "glBindRenderbuffer", "glBindRenderbufferEXT") &&
        loadEither(m_renderbufferStorage, "glRenderbufferStorage", "glRenderbufferStorageEXT") &&
        loadEither(m_framebufferRenderbuffer, "glFramebufferRenderbuffer", "glFramebufferRenderbufferEXT") &&
        loadEither(m_checkFramebufferStatus, "glCheckFramebufferStatus", "glCheckFramebufferStatusEXT") &&
        loadEither(m_blitFramebuffer, "glBlitFramebuffer", "glBlitFramebufferEXT");
    // The blit function is the last in the chain, so after an earlier failure it could still hold
    // a pointer from a previous context. Clearing it makes sure that it is set only when the whole
    // group was loaded.
    if (!framebuffers)
        m_blitFramebuffer = nullptr;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    m_driverDescription =
        std::string("OpenGL ") + (version ? version : "") + " " + (renderer ? renderer : "");
    // Mesa and every 2.0 driver take textures of any size: loaders then keep image sizes.
    uint16_t b = GetStateB() & uint16_t(~kRenderNonPowerOfTwo);
    // The comparison looks at the first character of the version: '1' in 1.5 is too low without
    // the extension, while 2.1 and 4.6 pass. The bit was cleared above, so a switch to a lesser
    // context does not keep it.
    if (HasExtension(extensions, "GL_ARB_texture_non_power_of_two") || (version && version[0] >= '2'))
        b |= kRenderNonPowerOfTwo;
    SetStateB(b);
    return 0;
}

// Brings the back end up, or moves it to a new window mode with its contents. Restoring has to
// wait for the entry points, and the default quad, shader codes and drawers need the finished
// context. Returns 0 on success and 1 on failure.
int ZRenderOpenGL::Init(int width, int height, bool windowed, ZPlatformWindow* window)
{
    // A second Init (window mode switched) starts on a fresh context, with the old one's contents.
    ReleaseDevice(true);
    if (ZRenderBase::Init(width, height, windowed, window) != 0)
        return 1;
    if (ZShaderLibrary* library = ZShaderLibrary::GetInstance())
        library->SetCodeExtension(".gls");
    m_window = window;
    if (CreateContext() != 0)
    {
        // Contents saved from the old device stay in their slots after a failure, because only
        // RestoreDeviceContents empties them; a later Init that succeeds can still bring them
        // back.
        m_context.Destroy();
        return 1;
    }
    RestoreDeviceContents();
    s_active = this;
    if (!m_cursorHidden)
    {
        plat::ShowCursor(false);
        m_cursorHidden = true;
    }
    ResetDeviceState(false);
    // The size of 100 by 100 is what the sprite matrix counts on when a record has no quad of its
    // own.
    m_defaultQuad = CreateQuad(100.0f, 100.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    glClearStencil(0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Shader definitions need the device: definitions naming back-end code are resolved now, once.
    AddShaderCodes();
    if (ZShaderLibrary* library = ZShaderLibrary::GetInstance(); library && library->GetShaders().empty())
        library->LoadAllDefinitions();
    InitAuxiliary();
    return 0;
}

// Registers the two built-in codes by name. Looking first avoids a duplicate when Init runs again
// with the library still holding them.
void ZRenderOpenGL::AddShaderCodes()
{
    ZShaderLibrary* library = ZShaderLibrary::GetInstance();
    if (!library)
        return;
    // The library owns the built-in codes and keeps them across reloads and device changes.
    for (const char* name : {"standard_ffp", "sprite_ffp"})
        if (!library->FindShaderCode(name))
            library->AddShaderCode(CreateShaderCode(name));
}

ZShaderCodeBase* ZRenderOpenGL::CreateShaderCode(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "standard_ffp") == 0)
        return new ZRenderOpenGLShaderFFP();
    if (std::strcmp(name, "sprite_ffp") == 0)
        return new ZRenderOpenGLShaderFFPSprite();
    // Code files are not compiled by this back end.
    return nullptr;
}

int ZRenderOpenGL::RenderFrame()
{
    if (!m_context.IsCreated())
        return 1;
    m_frameShown = false;
    DrawFrame();
    m_context.SwapBuffers();
    m_frameShown = true;
    ++m_frameCount;
    return 0;
}

// Runs the frame in a fixed order: queued uploads, the placement of the picture in the drawable,
// the views, debug text, then the off-screen picture brought to the window. The present area must
// be settled before the views, because SetViewport reads it together with m_offScreen.
void ZRenderOpenGL::DrawFrame()
{
    ZRenderBase::RenderFrame();
    // What the loader decoded goes to the device before it is drawn.
    FlushUploadQueue();
    int drawableWidth = GetWidth(), drawableHeight = GetHeight();
    m_context.GetDrawableSize(drawableWidth, drawableHeight);
    m_presentArea = ComputePresentArea(drawableWidth, drawableHeight, GetWidth(), GetHeight(),
                                       TestStateA(kRenderWindowed), g_renderDesktopResolution.GetValue(),
                                       g_renderWidescreen.GetValue());
    // An off-screen target is asked for only when the picture does not fill the drawable pixel for
    // pixel. The result tells whether one is really bound, which depends on the optional
    // framebuffer functions.
    m_offScreen = BindSceneTarget(!m_presentArea.IsOneToOne(GetWidth(), GetHeight()));
    if (!m_offScreen && m_presentArea.drawableWidth > 0 && !m_presentArea.IsOneToOne(GetWidth(), GetHeight()))
    {
        // No off-screen target: the picture keeps its pixels, centred in the drawable.
        m_presentArea.width = GetWidth();
        m_presentArea.height = GetHeight();
        // A picture of 800 by 600 in a drawable of 1920 by 1080 lands at x = 560 and y = 240. A
        // drawable smaller than the picture gives negative values, which trims both sides alike.
        m_presentArea.x = (drawableWidth - GetWidth()) / 2;
        m_presentArea.y = (drawableHeight - GetHeight()) / 2;
    }
    SetCurrentPresentArea(m_presentArea);
    RenderViews();
    DrawDebugText();
    PresentSceneTarget();
    EndFillFrame();
}

int ZRenderOpenGL::ResetDeviceState(bool restoreContents)
{
    if (!m_context.IsCreated())
        return 0;
    return ZRenderBase::ResetDeviceState(restoreContents);
}

ZRenderState* ZRenderOpenGL::CreateRenderState()
{
    return new ZRenderOpenGLState();
}

// Turns an engine id into a GL name, with 0 for an id out of range or an empty slot. Since GL does
// not hand out 0 as a texture name, callers take 0 as no texture.
uint32_t ZRenderOpenGL::GetGLTexture(int id) const
{
    if (id < 0 || size_t(id) >= m_textures.size())
        return 0;
    return m_textures[size_t(id)].name;
}

// Creates the GL texture for a slot and leaves it bound on the active unit. The id must be valid
// and the slot's old name already deleted, since it is overwritten here. Null pixels reserve the
// storage with undefined content.
int ZRenderOpenGL::MakeGLTexture(int id, int width, int height, const uint8_t* pixels, uint32_t layout)
{
    TextureSlot& slot = m_textures[size_t(id)];
    glGenTextures(1, &slot.name);
    glBindTexture(GL_TEXTURE_2D, slot.name);
    // GL's default minifying filter expects mipmaps, and just level 0 is uploaded. Without this
    // setting the texture would be incomplete and would not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GLenum(layout), GL_UNSIGNED_BYTE, pixels);
    slot.width = width;
    slot.height = height;
    return id;
}

// Reserves an id, uploads the pixels and returns the id, or -1 without a context, for a size that
// is not positive, or when no id is free. Four bytes a texel are counted: 512 by 256 adds 524288
// to the total, and the peak follows it upwards.
int ZRenderOpenGL::CreateTexture(int width, int height, const uint8_t* pixels, int format, bool renderTarget)
{
    (void)renderTarget;
    if (!m_context.IsCreated() || width <= 0 || height <= 0)
        return -1;
    const int32_t id = AllocTextureId();
    if (id < 0)
        return -1;
    // R, G, B, A bytes; B, G, R, A ones go up as they are.
    MakeGLTexture(id, width, height, pixels, format == kPixelBGRA ? GL_BGRA_EXT : GL_RGBA);
    m_textureMemory += uint32_t(width) * uint32_t(height) * 4u;
    if (m_textureMemory > m_textureMemoryPeak)
        m_textureMemoryPeak = m_textureMemory;
    return id;
}

// Gives a decoded texture its device copy. Returns 0 when it has one, old or new, and 1 when there
// are no pixels, no usable size or no id. It makes GL calls, so it belongs on the thread that owns
// the context.
int ZRenderOpenGL::MakeTextureResident(ZTexture* texture)
{
    if (!texture || !m_context.IsCreated())
        return 1;
    if (texture->GetRenderTextureId() >= 0 && GetGLTexture(texture->GetRenderTextureId()))
        return 0;
    const int32_t format = texture->GetPixelFormat();
    if (format != kPixelRGBA && format != kPixelBGRA && texture->ConvertPixelFormat(kPixelRGBA) != 0)
        return 1;
    // The pointer is taken after the conversion, so that it and the format passed on describe the
    // same bytes.
    const uint8_t* pixels = texture->GetPixels();
    // Textures of any size are taken: the image goes up at its own size, never padded.
    const int width = texture->GetImageWidth() > 0 ? texture->GetImageWidth() : texture->GetTextureWidth();
    const int height =
        texture->GetImageHeight() > 0 ? texture->GetImageHeight() : texture->GetTextureHeight();
    if (!pixels || width <= 0 || height <= 0)
        return 1;
    const int id = CreateTexture(width, height, pixels, texture->GetPixelFormat(), false);
    if (id < 0)
        return 1;
    texture->SetRenderTextureId(id);
    texture->AddTextureFlags(kTextureResident);
    AfterResident(texture);
    // Comes last because the texture may let go of its pixels once they are on the device; the
    // upload must be finished by then.
    texture->AfterUpload();
    return 0;
}

int ZRenderOpenGL::GetTextureSize(int id) const
{
    if (id < 0 || size_t(id) >= m_textures.size() || !m_textures[size_t(id)].name)
        return 0;
    return m_textures[size_t(id)].width * m_textures[size_t(id)].height * 4;
}

// Frees the slot and gives the id back, with or without a context. The GL name is deleted only
// while the context exists, because a destroyed context has taken its names with it.
void ZRenderOpenGL::DeleteTexture(int id)
{
    if (id < 0 || size_t(id) >= m_textures.size())
        return;
    TextureSlot& slot = m_textures[size_t(id)];
    if (slot.name && m_context.IsCreated())
    {
        glDeleteTextures(1, &slot.name);
        // Both numbers are unsigned; taking the smaller one stops the total at 0 where a plain
        // subtraction could wrap round to a huge value.
        m_textureMemory -= std::min(m_textureMemory, uint32_t(slot.width) * uint32_t(slot.height) * 4u);
    }
    if (m_lockedTexture == id)
    {
        m_lockedTexture = -1;
        m_lockBuffer.clear();
    }
    slot = TextureSlot{};
    FreeTextureId(id);
}

int ZRenderOpenGL::ReconvertTexture(ZTextureResource* texture)
{
    // Decoding may run on the loader thread, where no GL call may be made: the device texture is
    // made on the main thread, when the upload queue is taken or the texture is first drawn.
    if (!texture)
        return 1;
    return texture->Decode(kPixelRGBA);
}

// Copies the texture's pixels into system memory as RGBA and hands out a pointer to that copy,
// with a pitch of four bytes a texel: 1024 for a width of 256. Changes reach the device in
// UnlockTexture. There is one buffer for the whole renderer, so a second lock is refused while one
// is open.
int ZRenderOpenGL::LockTexture(int id, int& pitch, uint8_t*& bits)
{
    if (id < 0 || m_lockedTexture >= 0 || !GetGLTexture(id))
        return 1;
    // Takes away an error left by earlier calls, so that the check further down speaks of this
    // read-back.
    glGetError();
    glBindTexture(GL_TEXTURE_2D, GetGLTexture(id));
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    m_lockBuffer.assign(size_t(w) * size_t(h) * 4u, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_lockBuffer.data());
    m_lockedTexture = id;
    m_lockWidth = w;
    m_lockHeight = h;
    if (glGetError() != GL_NO_ERROR)
        return 1;
    bits = m_lockBuffer.data();
    pitch = w * 4;
    return 0;
}

// Uploads the locked copy as a new GL texture under the same engine id. The GL name can change
// here, so code should hold the id and ask GetGLTexture again instead of keeping a name across an
// unlock.
int ZRenderOpenGL::UnlockTexture(int id)
{
    if (id < 0 || m_lockedTexture < 0 || id != m_lockedTexture)
        return 1;
    TextureSlot& slot = m_textures[size_t(id)];
    glGetError();
    glDeleteTextures(1, &slot.name);
    glGenTextures(1, &slot.name);
    glBindTexture(GL_TEXTURE_2D, slot.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_lockWidth, m_lockHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 m_lockBuffer.data());
    // Filters belong to the texture object, so the new one needs them set again.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (glGetError() != GL_NO_ERROR)
        return 1;
    m_lockBuffer.clear();
    m_lockedTexture = -1;
    return 0;
}

// Keeps the vertices in system memory; no GL buffer is made. That is why it works without a
// context and why ReleaseDevice does not touch vertex buffers. Null vertices give zeroed storage,
// to be filled through LockVertexBuffer. Returns -1 when no id is free.
int ZRenderOpenGL::CreateVertexBuffer(const void* vertices, uint32_t count, bool dynamic)
{
    (void)dynamic;
    const int32_t id = AllocVertexBufferId();
    if (id < 0)
        return -1;
    VertexBuffer& buffer = m_vertexBuffers[size_t(id)];
    buffer.bytes.assign(size_t(count) * kVertexSize, 0);
    if (vertices && count)
        std::memcpy(buffer.bytes.data(), vertices, buffer.bytes.size());
    buffer.count = count;
    buffer.used = true;
    return id;
}

// Hands out the buffer's own bytes. DrawVertexBuffer reads them afresh for each draw, so changes
// show without an unlock step. The pointer is valid until the buffer is deleted.
void* ZRenderOpenGL::LockVertexBuffer(int id)
{
    if (id < 0 || size_t(id) >= m_vertexBuffers.size() || !m_vertexBuffers[size_t(id)].used)
        return nullptr;
    return m_vertexBuffers[size_t(id)].bytes.data();
}

void ZRenderOpenGL::DeleteVertexBuffer(int id)
{
    // The used mark stops a second deletion of the same id from returning it to the pool twice,
    // after which two buffers could share it.
    if (id < 0 || size_t(id) >= m_vertexBuffers.size() || !m_vertexBuffers[size_t(id)].used)
        return;
    m_vertexBuffers[size_t(id)] = VertexBuffer{};
    FreeVertexBufferId(id);
}

// Writes one vertex in the layout the draw calls read: position at byte 0, normal (0, 0, 1) at 12,
// a packed white colour at 24, u at 28 and v at 32. A change here must be matched by the offsets
// in DrawQuadBuffer, DrawVertexBuffer and GetQuadCorners.
static void PutVertex(uint8_t* at, float x, float y, float u, float v)
{
    const float values[6] = {x, y, 0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(at, values, sizeof values);
    const uint8_t white[4] = {255, 255, 255, 255};
    std::memcpy(at + 24, white, 4);
    std::memcpy(at + 28, &u, 4);
    std::memcpy(at + 32, &v, 4);
}

// Builds a rectangle centred on the origin, so 100 by 100 spans -50 to 50. The corner order, left
// bottom, left top, right bottom, right top, is what a four-vertex strip needs, and GetQuadCorners
// depends on it as well. Returns -1 without a context or a free id.
int ZRenderOpenGL::CreateQuad(float width, float height, float u0, float v0, float u1, float v1)
{
    if (!m_context.IsCreated())
        return -1;
    const int32_t id = AllocQuadId();
    if (id < 0)
        return -1;
    uint8_t bytes[4 * kVertexSize];
    const float w = width * 0.5f, h = height * 0.5f;
    // A triangle strip; v grows downwards on screen while y grows upwards.
    PutVertex(bytes + 0 * kVertexSize, -w, -h, u0, v1);
    PutVertex(bytes + 1 * kVertexSize, -w, h, u0, v0);
    PutVertex(bytes + 2 * kVertexSize, w, -h, u1, v1);
    PutVertex(bytes + 3 * kVertexSize, w, h, u1, v0);
    QuadSlot& quad = m_quads[size_t(id)];
    // The copy stays beside the GL buffer: it rebuilds the buffer after a device switch, answers
    // GetQuadCorners and marks the slot as taken.
    quad.vertices.assign(bytes, bytes + sizeof bytes);
    m_genBuffers(1, &quad.name);
    m_bindBuffer(GL_ARRAY_BUFFER_ARB, quad.name);
    m_bufferData(GL_ARRAY_BUFFER_ARB, sizeof bytes, bytes, GL_STATIC_DRAW_ARB);
    m_bindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    return id;
}

// Recovers size and texture rectangle from the stored vertices, so no GL read is needed. A
// negative id means the default quad. Returns false, with the outputs untouched, when there is no
// such quad.
bool ZRenderOpenGL::GetQuadCorners(int quadId, float& width, float& height, float uv[4]) const
{
    const int id = quadId >= 0 ? quadId : m_defaultQuad;
    if (id < 0 || size_t(id) >= m_quads.size() || m_quads[size_t(id)].vertices.size() < 4 * kVertexSize)
        return false;
    // Corner 1 is (-w, h) with (u0, v0), corner 2 (w, -h) with (u1, v1): see CreateQuad.
    const uint8_t* bytes = m_quads[size_t(id)].vertices.data();
    float x = 0.0f, y = 0.0f;
    // Corner 2 holds half the width as x and corner 1 half the height as y. For the default quad
    // both are 50, which doubles to 100.
    std::memcpy(&x, bytes + 2 * kVertexSize, 4);
    std::memcpy(&y, bytes + 1 * kVertexSize + 4, 4);
    width = x * 2.0f;
    height = y * 2.0f;
    std::memcpy(&uv[0], bytes + 1 * kVertexSize + 28, 4);
    std::memcpy(&uv[1], bytes + 1 * kVertexSize + 32, 4);
    std::memcpy(&uv[2], bytes + 2 * kVertexSize + 28, 4);
    std::memcpy(&uv[3], bytes + 2 * kVertexSize + 32, 4);
    return true;
}

void ZRenderOpenGL::DrawSpriteRecord(ZCamera* camera, const DrawRecord& record)
{
    // The batch may refuse a record, for which the call returns false; the sprite then takes the
    // ordinary path below.
    if (m_spriteBatching && m_batch && m_batch->AddSprite(camera, record))
        return;
    // Sprites collected so far come earlier in drawing order, so they must be out before this one
    // is drawn, or blending would stack them wrongly.
    if (m_batch)
        m_batch->Flush();
    ZRenderBase::DrawSpriteRecord(camera, record);
}

void ZRenderOpenGL::FlushSprites()
{
    if (m_batch)
        m_batch->Flush();
}

void ZRenderOpenGL::DeleteQuad(int id)
{
    // Free slots are recognised by their empty vertex list and not by the GL name, which is also 0
    // for a quad waiting for its next device.
    if (id < 0 || size_t(id) >= m_quads.size() || m_quads[size_t(id)].vertices.empty())
        return;
    QuadSlot& quad = m_quads[size_t(id)];
    if (m_context.IsCreated() && quad.name)
        m_deleteBuffers(1, &quad.name);
    quad = QuadSlot{};
    FreeQuadId(id);
    // Forgetting the id keeps a later draw with a negative id from using a slot that may by then
    // belong to another quad.
    if (id == m_defaultQuad)
        m_defaultQuad = -1;
}

void ZRenderOpenGL::ReleaseDefaultQuad()
{
    DeleteQuad(m_defaultQuad);
}

void ZRenderOpenGL::ActiveTexture(int unit)
{
    if (m_activeTexture && m_context.IsCreated())
        m_activeTexture(GLenum(GL_TEXTURE0_ARB + unit));
}

void ZRenderOpenGL::SetTextureFilter(bool linear)
{
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// Binds a texture on a unit, or switches texturing off there when the id has none, and ends with
// unit 0 active. Code that wants to go on setting up unit 1 must select it again.
void ZRenderOpenGL::BindTexture(int unit, int textureId)
{
    if (!m_context.IsCreated() || !m_activeTexture)
        return;
    m_activeTexture(GLenum(GL_TEXTURE0_ARB + unit));
    const uint32_t name = GetGLTexture(textureId);
    if (name)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, name);
    }
    else
        glDisable(GL_TEXTURE_2D);
    m_activeTexture(GL_TEXTURE0_ARB);
}

// With r = 0 the third row has no effect in GL, while q = 1 lets the fourth row through. A shift
// of 0.25 in m[2][0] is therefore added to m[3][0], and u = 0.5 becomes 0.75 under an otherwise
// identity matrix. The third row's two entries are then cleared so that the shift is not held
// twice.
void ZRenderOpenGL::ToGLTextureMatrix(const _M44& matrix, float out[16])
{
    // The engine's 2D texture matrices keep their translation in the third row, while GL texture
    // coordinates carry r = 0: move it to the fourth row or it is lost.
    _M44 m = matrix;
    m.m[3][0] += m.m[2][0];
    m.m[3][1] += m.m[2][1];
    m.m[2][0] = 0.0f;
    m.m[2][1] = 0.0f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = m.m[r][c];
}

// Loads the matrix for whichever texture unit is active, so unit 0 must be selected first. The
// matrix mode goes back to model-view, the mode the other methods also leave behind.
void ZRenderOpenGL::LoadTextureMatrix(const _M44& matrix)
{
    float values[16];
    ToGLTextureMatrix(matrix, values);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(values);
    glMatrixMode(GL_MODELVIEW);
}

void ZRenderOpenGL::DrawQuad(int quadId, int textureId, const float color[4], float alpha)
{
    if (!m_context.IsCreated())
        return;
    BindTexture(0, textureId);
    // The colour tints the texture: its alpha carries the record's opacity too.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(color[0], color[1], color[2], color[3] * alpha);
    DrawQuadBuffer(quadId);
}

// Draws a quad from its GL buffer with the matrices and state already set. A negative id means the
// default quad, and a quad without a GL buffer is skipped. The arrays it enables are disabled
// again at the end, so that a later draw does not read through stale pointers.
void ZRenderOpenGL::DrawQuadBuffer(int quadId)
{
    const int id = quadId >= 0 ? quadId : m_defaultQuad;
    if (!m_context.IsCreated() || id < 0 || size_t(id) >= m_quads.size() || !m_quads[size_t(id)].name)
        return;
    glMatrixMode(GL_MODELVIEW);
    m_bindBuffer(GL_ARRAY_BUFFER_ARB, m_quads[size_t(id)].name);
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    // The white stored in the vertices is not used here: with the colour array off, the current
    // colour set by glColor4f applies to the whole quad.
    glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    // While a buffer object is bound, GL reads these pointers as byte offsets into it: 0 for the
    // position, 12 for the normal and 28 for the texture coordinates.
    glVertexPointer(3, GL_FLOAT, kVertexSize, reinterpret_cast<const void*>(0));
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, kVertexSize, reinterpret_cast<const void*>(12));
    // Both texture units read the same coordinates, so a second texture is laid over the quad
    // exactly like the first.
    for (unsigned unit = 0; unit < 2; ++unit)
    {
        m_clientActiveTexture(GL_TEXTURE0_ARB + unit);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, kVertexSize, reinterpret_cast<const void*>(28));
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    CountDrawCall();
    CountGLFill(m_quads[size_t(id)].vertices.data(), kVertexSize,
                int(m_quads[size_t(id)].vertices.size() / kVertexSize), nullptr, 0, GL_TRIANGLE_STRIP);
    for (unsigned unit = 0; unit < 2; ++unit)
    {
        m_clientActiveTexture(GL_TEXTURE0_ARB + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    m_clientActiveTexture(GL_TEXTURE0_ARB);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    // With a buffer still bound, a later draw from client memory would have its addresses taken
    // for offsets.
    m_bindBuffer(GL_ARRAY_BUFFER_ARB, 0);
}

// Sends the vertices one by one from system memory. The kind selects the primitive, and a kind not
// listed draws nothing. Unlike a quad, the part brings its own colour with each vertex.
void ZRenderOpenGL::DrawVertexBuffer(int id, int kind)
{
    if (!m_context.IsCreated() || id < 0 || size_t(id) >= m_vertexBuffers.size())
        return;
    const VertexBuffer& buffer = m_vertexBuffers[size_t(id)];
    if (!buffer.used || buffer.count == 0)
        return;
    GLenum mode = 0;
    switch (kind)
    {
    case kLines:
        mode = GL_LINES;
        glLineWidth(2.0f);
        break;
    case kTriangles:
        mode = GL_TRIANGLES;
        break;
    case kTriangleStrip:
        mode = GL_TRIANGLE_STRIP;
        break;
    case kTriangleFan:
        mode = GL_TRIANGLE_FAN;
        break;
    default:
        return;
    }
    glBegin(mode);
    for (uint32_t i = 0; i < buffer.count; ++i)
    {
        const uint8_t* v = buffer.bytes.data() + size_t(i) * kVertexSize;
        float f[8];
        // The first 24 bytes fill position and normal, f[0] to f[5]; the colour at 24 is stepped
        // over and the coordinates at 28 go to f[6] and f[7].
        std::memcpy(f, v, 24);
        std::memcpy(f + 6, v + 28, 8);
        uint32_t argb = 0;
        std::memcpy(&argb, v + 24, 4);
        // Splits the packed colour with alpha in the top byte: 0x80FF4000 gives alpha 0.50, red
        // 1.0, green 0.25 and blue 0.
        const float a = float((argb >> 24) & 0xFF) / 255.0f, r = float((argb >> 16) & 0xFF) / 255.0f,
                    g = float((argb >> 8) & 0xFF) / 255.0f, b = float(argb & 0xFF) / 255.0f;
        // Lines leave out their stored alpha; glColor3f sets it to 1.
        if (kind == kLines)
            glColor3f(r, g, b);
        else
            glColor4f(r, g, b, a);
        // Normal and coordinates, like the colour above, must come before glVertex3f, which emits
        // the vertex with the values current at that moment.
        glNormal3f(f[3], f[4], f[5]);
        glTexCoord2f(f[6], f[7]);
        glVertex3f(f[0], f[1], f[2]);
    }
    glEnd();
    CountDrawCall();
    CountGLFill(buffer.bytes.data(), kVertexSize, int(buffer.count), nullptr, 0, mode);
}

// Multiplies onto the current model-view matrix and does not replace it. The view must be there
// already, on a fresh identity, as SetTransforms arranges.
void ZRenderOpenGL::SetWorldMatrix(const _M44& matrix)
{
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixf(&matrix.m[0][0]);
}

void ZRenderOpenGL::SetViewMatrix(const _M44& matrix)
{
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixf(&matrix.m[0][0]);
}

// Unlike the view and world setters this one starts from the identity itself, so it can be called
// repeatedly without piling up.
void ZRenderOpenGL::SetProjectionMatrix(const _M44& matrix)
{
    if (!m_context.IsCreated())
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMultMatrixf(&matrix.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
}

void ZRenderOpenGL::SetRenderStateFlag(uint32_t state, bool on)
{
    if (!m_context.IsCreated())
        return;
    if (state & 1)
    {
        // The choice is remembered as well as applied, because Apply asks for it: while it is off,
        // a material that wants the depth test does not get it.
        m_depthTestAllowed = on;
        on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    }
    if (state & 4)
        on ? glEnable(GL_LIGHTING) : glDisable(GL_LIGHTING);
}

// Turns the view's fractions into pixels: in an 800 by 600 picture a view at x = 0.5 with width
// 0.5 starts at 400 and is 400 wide. In the off-screen target the picture starts at the corner, so
// no margin is added.
void ZRenderOpenGL::SetViewport(ZView* view)
{
    if (!view || !m_context.IsCreated())
        return;
    const float w = float(GetWidth()), h = float(GetHeight());
    // Drawn straight into a larger drawable, the picture stands centred (GL counts y upwards).
    GLint left = 0, bottom = 0;
    if (!m_offScreen && m_presentArea.drawableWidth > 0)
    {
        left = m_presentArea.x;
        // Converts a top margin into a bottom one: a drawable height of 1081, y = 240 and a
        // picture height of 600 leave 241 below.
        bottom = m_presentArea.drawableHeight - m_presentArea.y - m_presentArea.height;
    }
    glViewport(left + GLint(w * (view->GetX() + view->GetOffsetU())),
               bottom + GLint(h * (view->GetY() + view->GetOffsetV())), GLsizei(w * view->GetWidth()),
               GLsizei(h * view->GetHeight()));
    glDepthRange(0.0, 1.0);
}

// Counts the draw and notes whether it could have changed depth or stencil. It looks at GL's
// switches, so it must run while the draw's state is still set. A draw that leaves it out could
// make Clear skip a clear that is needed.
void ZRenderOpenGL::CountDrawCall()
{
    ++m_drawCalls;
    if (m_depthStencilClean && (glIsEnabled(GL_DEPTH_TEST) || glIsEnabled(GL_STENCIL_TEST)))
        m_depthStencilClean = false;
}

// Clears the chosen buffers, leaving out depth and stencil when they are known to hold their
// cleared values. The clear values and the depth mask are set even when the glClear itself falls
// away.
void ZRenderOpenGL::Clear(ZView* view, bool color, bool depth, bool stencil)
{
    if (!m_context.IsCreated())
        return;
    const V4 background = view ? view->GetClearColor() : V4{0.0f, 0.0f, 0.0f, 0.0f};
    glClearColor(background.x, background.y, background.z, 0.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    if (!color && !depth && !stencil)
        return;
    // A disabled depth mask would keep the depth buffer from clearing. It is set whether or not the
    // depth buffer is cleared, so that what follows draws with the same state either way.
    glDepthMask(GL_TRUE);
    // Where nothing drew with the depth or the stencil test on since both were cleared whole, they
    // hold the values a clear would write (GL writes neither with its test off).
    const bool scissored = glIsEnabled(GL_SCISSOR_TEST);
    if (m_depthStencilClean && !scissored && SkipsCleanDepthClears())
        depth = stencil = false;
    GLbitfield bits = 0;
    if (color)
        bits |= GL_COLOR_BUFFER_BIT;
    if (depth)
        bits |= GL_DEPTH_BUFFER_BIT;
    if (stencil)
        bits |= GL_STENCIL_BUFFER_BIT;
    if (bits)
        glClear(bits);
    if (depth || stencil)
    {
        ++m_depthClears;
        // A scissored clear leaves the rest of the buffers as they were, and a clear of one buffer
        // says nothing about the other, so neither counts as clean. After a skipped clear this
        // line is not reached and the mark stays set.
        m_depthStencilClean = depth && stencil && !scissored;
    }
}

// Sets up fog from the camera. Kind 0 switches it off, 1 is linear between start and end, and 2
// and 3 are exponential with a density. The switch goes through the renderer's state object, so
// that a material applied later can see whether the camera wants fog.
void ZRenderOpenGL::SetupCamera(ZCamera* camera)
{
    if (!camera || !m_context.IsCreated())
        return;
    const SCameraFog& fog = camera->GetFog();
    if (fog.kind == 0)
    {
        if (m_renderState)
            m_renderState->SetFogEnabled(false);
        return;
    }
    if (m_renderState)
        m_renderState->SetFogEnabled(true);
    switch (fog.kind)
    {
    case 1:
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, fog.start);
        glFogf(GL_FOG_END, fog.end);
        break;
    case 2:
        glFogi(GL_FOG_MODE, GL_EXP);
        glFogf(GL_FOG_DENSITY, fog.density);
        break;
    case 3:
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, fog.density);
        break;
    default:
        break;
    }
    const float color[4] = {fog.color.x, fog.color.y, fog.color.z, fog.color.w};
    glFogfv(GL_FOG_COLOR, color);
}

// ---------------------------------------------------------------------------------------------
// Text, particles, the frame-rate overlay and debug drawing

void ZRenderOpenGL::InitAuxiliary()
{
    // Runs at the end of each successful Init. Drawers that exist are kept and only rebuild what
    // lived on the old device, so the null tests separate the first start from a window-mode
    // switch.
    if (!m_batch)
        m_batch = new ZRenderOpenGLBatch(this);
    // The drawers' device resources (glyph quads, the built-in font's page) are made again.
    if (m_textRenderer)
        m_textRenderer->Init();
    if (!m_debugDraw)
        m_debugDraw = CreateDebugDrawer();
    else
        m_debugDraw->RebuildDeviceBuffers();
    // The overlay exists only when its setting was on: then it shows.
    if (m_overlay && m_overlay->InitFpsOverlay() == 0)
        EnableStateC(kRenderOverlayPerCamera);
}

ZRenderFont* ZRenderOpenGL::CreateTextRenderer()
{
    return new ZRenderOpenGLFont(this);
}

ZRenderOverlay* ZRenderOpenGL::CreateOverlay()
{
    return new ZRenderOpenGLOverlay(this);
}

ZRenderParticles* ZRenderOpenGL::CreateParticleRenderer()
{
    return new ZRenderOpenGLParticles(this);
}

ZRenderDebug* ZRenderOpenGL::CreateDebugDrawer()
{
    // One debug drawer at a time.
    if (ZRenderDebug::GetInstance())
        return nullptr;
    return new ZRenderOpenGLDebug(this);
}

void ZRenderOpenGL::DeleteParticleRenderer()
{
    delete m_particleRenderer;
    m_particleRenderer = nullptr;
}

void ZRenderOpenGL::DeleteAuxiliary()
{
    // The drawers make GL calls when they free their quads and textures, so the context is made
    // current first. The pointers are cleared after deletion, which makes a second call harmless.
    if (m_context.IsCreated())
        m_context.MakeCurrent();
    DeleteParticleRenderer();
    delete m_overlay;
    m_overlay = nullptr;
    delete m_debugDraw;
    m_debugDraw = nullptr;
    delete m_textRenderer;
    m_textRenderer = nullptr;
    delete m_batch;
    m_batch = nullptr;
}

void ZRenderOpenGL::DrawTextNode(ZNode* node, ZCamera* camera, const DrawRecord& record)
{
    // The cast is unchecked: the caller must pass a text node. The particle method below tests its
    // node's type instead.
    if (m_textRenderer)
        m_textRenderer->DrawTextNode(static_cast<ZFontText*>(node), camera, record);
}

void ZRenderOpenGL::DrawParticleSystem(ZNode* node, ZCamera* camera, const DrawRecord& record)
{
    auto* emitter = ZEntityCast<ZParticleEmitterSystem>(static_cast<ZEntity*>(node));
    if (m_particleRenderer && emitter)
        m_particleRenderer->DrawEmitter(emitter, camera, record);
}

void ZRenderOpenGL::DrawOverlay(ZCamera* camera)
{
    if (m_overlay)
        m_overlay->DrawFpsOverlay(camera);
}

void ZRenderOpenGL::AddDebugGrids()
{
    if (m_debugDraw && TestStateC(kRenderDebugShapes))
        m_debugDraw->AddReferenceGrids();
}

void ZRenderOpenGL::AddDebugText(float x, float y, const char* text)
{
    if (!m_debugDraw || !text)
        return;
    // The position (-1, -1) means no fixed place, and the text goes to the running debug output.
    // It is passed as an argument to "%s", so a percent sign in it is printed and not read as a
    // format.
    if (x == -1.0f && y == -1.0f)
        m_debugDraw->DebugPrintf("%s", text);
    else
        m_debugDraw->AddText(text, x, y);
}

void ZRenderOpenGL::DrawDebugText()
{
    if (!m_debugDraw)
        return;
    ZCamera* camera = m_textRenderer ? m_textRenderer->GetScreenCamera() : nullptr;
    if (camera)
        camera->UpdateProjection();
    // Called even when there is no screen camera, so the debug drawer gets its end of frame in
    // either case.
    m_debugDraw->EndFrame(camera, GetStateC());
}

// Prepares for vertices given in world space: view and projection are loaded, with no item matrix
// on top. The texture matrix of the active unit goes back to the identity, so a scroll left by a
// material does not shift what is drawn next.
void ZRenderOpenGL::LoadCameraMatrices(ZCamera* camera)
{
    if (!m_context.IsCreated() || !camera)
        return;
    // As the shader codes do: the view on a fresh model-view matrix, then the projection.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    SetViewMatrix(ComputeViewMatrix(camera));
    SetProjectionMatrix(camera->GetProjection());
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Draws triangles straight from the caller's arrays, which need to last only for the call. With
// indices, indexCount sets how much is drawn; without them, count does. Lighting and the
// environment mode are put back at the end, because Apply would not notice that they had changed.
void ZRenderOpenGL::DrawTriangleArray(const float* vertices, int count, const uint16_t* indices,
                                      int indexCount)
{
    if (!m_context.IsCreated() || !vertices || count <= 0)
        return;
    // Nine floats make one vertex: position at 0, colour at 3 and texture coordinates at 7, which
    // is 36 bytes from one vertex to the next.
    constexpr GLsizei stride = 9 * sizeof(float);
    // The render-state object tracks the texture environment: it gets back what it set.
    GLint mode = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The colour is the vertices' own, as the sprite code's constant colour is: never lit.
    const GLboolean lit = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    // Client memory, not a buffer object.
    m_bindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    // The coordinate array is switched per unit. Unit 1 is turned off since this vertex layout has
    // one set of coordinates, and unit 0 is then selected for the pointer below.
    m_clientActiveTexture(GL_TEXTURE1_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    m_clientActiveTexture(GL_TEXTURE0_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, vertices + 7);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, stride, vertices + 3);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, vertices);
    if (indices)
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
    else
        glDrawArrays(GL_TRIANGLES, 0, count);
    CountDrawCall();
    CountGLFill(reinterpret_cast<const uint8_t*>(vertices), stride, count, indices, indexCount, GL_TRIANGLES);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
    if (lit)
        glEnable(GL_LIGHTING);
}

// Overwrites the texture from its first corner without making a new one, so the GL name stays,
// unlike in UnlockTexture. The area must fit inside the texture, or GL rejects the call and the
// old pixels stay. The texture is left bound on the active unit.
void ZRenderOpenGL::UpdateTexturePixels(int id, int width, int height, const uint8_t* pixels, bool bgra)
{
    const uint32_t name = GetGLTexture(id);
    if (!m_context.IsCreated() || !name || !pixels)
        return;
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, bgra ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels);
}
