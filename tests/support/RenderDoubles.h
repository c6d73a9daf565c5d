/*
 * Swaps the scene's two global call tables for lambdas that work on simple records, for as long as
 * a Renderer object lives. The scene receives record addresses cast to engine pointer types; each
 * table call casts them back and reads or changes the record. The calls that search or create
 * reach their object through one static pointer, so only one Renderer may be alive at a time. The
 * records die with it, so nothing may use their pointers afterwards.
 */
#pragma once
// Stand-ins for the renderer's materials, textures and fonts in the sprite and text call tables:
// plain records handed to the scene as opaque pointers, with reference counts and call logs to
// check against. Install() fills the tables; the destructor puts the previous calls back.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSprite.h"

namespace doubles
{

struct Texture
{
    int width = 64;
    int height = 32;
    bool pixelCopy = false;
    // Answered by every alpha query; the queried texels are logged.
    int alpha = 255;
    std::vector<std::pair<float, float>> queries;
    Texture* alphaTexture = nullptr;
    bool managed = false;
    std::string path;
};

struct Material
{
    // Starts at zero, so it shows the net of AddRef and Release calls. Nothing is freed at zero,
    // and a surplus Release shows as a negative count.
    int refs = 0;
    float opacity = 1.0f;
    Texture* texture = nullptr;
    std::string name;
    // Name of the material this one was cloned from.
    std::string clonedFrom;
    // One "name=value" entry per SetProperty call, in call order; setting a name again appends and
    // does not replace.
    std::vector<std::string> properties;
};

struct Font
{
    int refs = 0;
    int lineHeight = 32;
    int base = 24;
    float xHeight = 10.0f;
    // Measurements: width per UTF-16 unit plus spacing, and a fixed height and top.
    float unitWidth = 10.0f;
    float height = 20.0f;
    float top = 3.0f;
    uint8_t id = 7;
    std::string name;
    // AddText appends without looking for duplicates, while RemoveText erases each matching entry,
    // so a text added twice is gone after one removal.
    std::vector<ZFontText*> users;
};

inline ZMaterial* M(Material* m)
{
    return reinterpret_cast<ZMaterial*>(m);
}
// Valid only for pointers that began as a Material here. Taking const lets one overload serve both
// const and non-const table calls.
inline Material* M(const ZMaterial* m)
{
    return reinterpret_cast<Material*>(const_cast<ZMaterial*>(m));
}
inline ZTextureResource* T(Texture* t)
{
    return reinterpret_cast<ZTextureResource*>(t);
}
inline Texture* T(const ZTextureResource* t)
{
    return reinterpret_cast<Texture*>(const_cast<ZTextureResource*>(t));
}
inline ZFont* F(Font* f)
{
    return reinterpret_cast<ZFont*>(f);
}
inline Font* F(const ZFont* f)
{
    return reinterpret_cast<Font*>(const_cast<ZFont*>(f));
}

class Renderer
{
public:
    // The initialisers copy both tables before the body runs, so Install() cannot overwrite the
    // calls that must come back.
    Renderer() : m_savedSprite(SpriteRenderCalls()), m_savedFont(TextFontCalls())
    {
        s_current = this;
        Install();
    }
    ~Renderer()
    {
        SpriteRenderCalls() = m_savedSprite;
        TextFontCalls() = m_savedFont;
        s_current = nullptr;
    }

    Material* NewMaterial(const char* name, Texture* texture = nullptr)
    {
        // Each record has its own heap allocation, so the returned pointer stays good when the
        // vector grows.
        materials.push_back(std::make_unique<Material>());
        materials.back()->name = name;
        materials.back()->texture = texture;
        return materials.back().get();
    }
    Texture* NewTexture(int width, int height, bool pixelCopy = false, const char* path = "")
    {
        textures.push_back(std::make_unique<Texture>());
        Texture* t = textures.back().get();
        t->width = width;
        t->height = height;
        t->pixelCopy = pixelCopy;
        t->path = path;
        return t;
    }
    Font* NewFont(const char* name)
    {
        fonts.push_back(std::make_unique<Font>());
        fonts.back()->name = name;
        return fonts.back().get();
    }

    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<std::unique_ptr<Font>> fonts;
    // Counts Allocate calls only; materials a test makes through NewMaterial are left out.
    int allocated = 0;

private:
    ZSpriteRenderCalls m_savedSprite;
    ZTextFontCalls m_savedFont;

    static Renderer& R() { return *s_current; }

    static void Install()
    {
        ZSpriteRenderCalls& s = SpriteRenderCalls();
        s.AddRef = [](ZMaterial* m) { ++M(m)->refs; };
        s.Release = [](ZMaterial* m) { --M(m)->refs; };
        // Pool materials all share one name and join the same list, so Find("pool") returns the
        // earliest.
        s.Allocate = []() -> ZMaterial*
        {
            ++R().allocated;
            return M(R().NewMaterial("pool"));
        };
        // The texture pointer is shared, not duplicated. The target keeps its own name, reference
        // count and properties.
        s.CloneFrom = [](ZMaterial* target, ZMaterial* source)
        {
            M(target)->texture = M(source)->texture;
            M(target)->opacity = M(source)->opacity;
            M(target)->clonedFrom = M(source)->name;
        };
        s.Find = [](const char* name) -> ZMaterial*
        {
            for (auto& m : R().materials)
            {
                if (m->name == name)
                    return M(m.get());
            }
            return nullptr;
        };
        s.GetOpacity = [](const ZMaterial* m) { return M(m)->opacity; };
        // Clamped on the way in: 1.5 is stored as 1 and -0.2 as 0.
        s.SetOpacity = [](ZMaterial* m, float v) { M(m)->opacity = std::clamp(v, 0.0f, 1.0f); };
        s.SetProperty = [](ZMaterial* m, uint32_t, const char* name, const char* value)
        {
            M(m)->properties.push_back(std::string(name) + "=" + value);
            return true;
        };
        s.GetBaseTexture = [](const ZMaterial* m) { return T(M(m)->texture); };
        s.GetTextureSize = [](const ZTextureResource* t, int& w, int& h)
        {
            w = T(t)->width;
            h = T(t)->height;
        };
        // The stand-in pictures have their sizes from the start.
        s.HasImage = [](const ZTextureResource*) { return true; };
        // The table is edited in place, so without this line the entry would keep its previous
        // call.
        s.AwaitImage = nullptr;
        s.KeepsPixelCopy = [](const ZTextureResource* t) { return T(t)->pixelCopy; };
        s.GetAlphaAt = [](ZTextureResource* t, float x, float y)
        {
            T(t)->queries.emplace_back(x, y);
            return T(t)->alpha;
        };
        // Nothing is looked up: asking twice for one path gives two separate 16 by 16 textures.
        s.FindOrLoad = [](const char* path, uint16_t, int) { return T(R().NewTexture(16, 16, false, path)); };
        s.SetManaged = [](ZTextureResource* t) { T(t)->managed = true; };
        s.SetAlphaTexture = [](ZTextureResource* t, ZTextureResource* alpha)
        { T(t)->alphaTexture = T(alpha); };

        ZTextFontCalls& f = TextFontCalls();
        f.AddRef = [](ZFont* font) { ++F(font)->refs; };
        f.Release = [](ZFont* font) { --F(font)->refs; };
        f.AddText = [](ZFont* font, ZFontText* text) { F(font)->users.push_back(text); };
        f.RemoveText = [](ZFont* font, ZFontText* text) { std::erase(F(font)->users, text); };
        f.Find = [](const char* name) -> ZFont*
        {
            for (auto& font : R().fonts)
            {
                if (font->name == name)
                    return F(font.get());
            }
            return nullptr;
        };
        f.MeasureText =
            [](ZFont* font, const char16_t* text, float& w, float& h, float& top, int length, float spacing)
        {
            // Counts up to the terminator even when a length is given, so the text must be
            // terminated. A negative length means the whole text.
            size_t n = std::char_traits<char16_t>::length(text);
            if (length >= 0)
                n = std::min(n, size_t(length));
            // Spacing is added after the last unit too: five units cut to length 3, with spacing 2
            // and the default width 10, measure 3 * 12 = 36.
            w = float(n) * (F(font)->unitWidth + spacing);
            // Empty text has no height, though top is still reported.
            h = n ? F(font)->height : 0.0f;
            top = F(font)->top;
        };
        f.GetLineHeight = [](const ZFont* font) { return F(font)->lineHeight; };
        f.GetBase = [](const ZFont* font) { return F(font)->base; };
        f.GetXHeight = [](const ZFont* font) { return F(font)->xHeight; };
        f.GetId = [](const ZFont* font) { return F(font)->id; };
    }

    // Null while no Renderer exists, and R() dereferences it unchecked.
    static inline Renderer* s_current = nullptr;
};

} // namespace doubles
