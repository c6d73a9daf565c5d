// The software device's faster ways of drawing give the same pixels as its general loop drawn in
// one piece: the span loop of flat triangles (and its sprite kernel), bands of rows drawn one
// after the other, and bands drawn on worker threads. A long random sequence of draws, clears and
// state changes is drawn each way and every colour, depth and stencil value compared.
#include "tests/support/SoftD3D7TestSupport.h"

#include "engine/core/ZWorkerPool.h"

#include <random>

using namespace soft7;
using namespace softd3d7_test;

namespace
{
// Both sizes are prime, so no band count used below divides the rows evenly: 83 rows leave 3 over
// in 5 bands, 5 in 6, 6 in 7 and 3 in 16.
constexpr uint32_t kWidth = 97;
constexpr uint32_t kHeight = 83;

// One configuration of the device. Draw hands spanLoop to SetSpanLoop, and the pool and band count
// to SetParallelRunner; the name only labels failures.
struct Way
{
    const char* name;
    bool spanLoop;
    int bands;
    int workers; // -1: no runner
};

// The whole random scene on one device; every way gets the same sequence from the same seed.
void DrawScene(SoftDevice& d, uint32_t seed)
{
    // Nothing read back from the device may influence the random numbers: the ways see the same
    // draws only because they take the same numbers in the same order.
    std::mt19937 rng(seed);
    // Gives 0 to n - 1, so n must be at least 1.
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // A third of the colours are forced opaque; the others keep a random alpha, so that blending
    // and the alpha test have something to work on.
    auto colour = [&]() { return uint32_t(rng()) | (pick(3) == 0 ? 0xFF000000u : 0u); };

    std::vector<uint32_t> texels(16 * 16);
    for (uint32_t& t : texels)
        t = rng();
    // The three textures share their first texels but differ in shape and format: square with
    // alpha, 8 by 4 so that width and height cannot be mixed up unnoticed, and 5-6-5 without alpha
    // bits.
    ZSoftSurface* argb = d.Texture(16, 16, texels);
    ZSoftSurface* odd = d.Texture(8, 4, std::vector<uint32_t>(texels.begin(), texels.begin() + 32));
    ZSoftSurface* packed =
        d.Texture(8, 8, std::vector<uint32_t>(texels.begin(), texels.begin() + 64), FormatR5G6B5());
    // The null entry takes the texture off stage 0, which only the draws that are not sprites can
    // pick.
    ZSoftSurface* textures[] = {argb, odd, packed, nullptr};
    // The order matters: sprites pick from the first three entries only, so Add and
    // BlendTextureAlpha must stay behind them.
    const Top colourOps[] = {Top::Modulate, Top::SelectArg1, Top::SelectArg2, Top::Add,
                             Top::BlendTextureAlpha};
    const Top alphaOps[] = {Top::Modulate, Top::SelectArg1, Top::SelectArg2, Top::Disable};
    // Entries 1 and 2 must stay diffuse and texture factor, because args[1 + pick(2)] relies on
    // them as the arguments that do not read the texture.
    const uint32_t args[] = {kTaTexture, kTaDiffuse,  kTaTFactor,
                             kTaCurrent, kTaSpecular, kTaTexture | kTaComplement};
    // The last two pairs both multiply source by destination, once through the source factor and
    // once through the destination factor, so the same product is reached along two paths.
    const std::pair<Blend, Blend> blends[] = {{Blend::SrcAlpha, Blend::InvSrcAlpha},
                                              {Blend::SrcAlpha, Blend::One},
                                              {Blend::One, Blend::Zero},
                                              {Blend::DestColor, Blend::Zero},
                                              {Blend::Zero, Blend::SrcColor}};
    const Address addresses[] = {Address::Wrap, Address::Clamp, Address::Mirror, Address::Border};

    d.Clear(0xFF203040);
    // A failed ASSERT returns from the function it stands in, which is why the scenes return void.
    // It ends only the scene; Draw still reads the pixels afterwards.
    ASSERT_EQ(d.device->BeginScene(), kOk);
    for (int i = 0; i < 400; ++i)
    {
        // State: most draws look like sprites, the rest stir everything else in.
        const bool sprite = pick(3) != 0;
        ZSoftSurface* texture = sprite ? (pick(4) == 0 ? odd : argb) : textures[pick(4)];
        d.device->SetTexture(0, texture);
        d.Stage(0, TSS::ColorOp, uint32_t(sprite ? colourOps[pick(3)] : colourOps[pick(5)]));
        d.Stage(0, TSS::ColorArg1, sprite ? kTaTexture : args[pick(6)]);
        // For a sprite the second argument is the diffuse colour or the texture factor. All four
        // corners of a sprite share one colour, so either is constant over the whole quad.
        d.Stage(0, TSS::ColorArg2, sprite ? args[1 + pick(2)] : args[pick(6)]);
        d.Stage(0, TSS::AlphaOp, uint32_t(alphaOps[pick(4)]));
        d.Stage(0, TSS::AlphaArg1, sprite ? kTaTexture : args[pick(6)]);
        d.Stage(0, TSS::AlphaArg2, args[1 + pick(2)]);
        const Filter mag = pick(2) ? Filter::Linear : Filter::Point;
        d.Stage(0, TSS::MagFilter, uint32_t(mag));
        // Sprites get the same filter both ways, so their scale does not change the filtering. The
        // short circuit also means that a sprite takes no random number here, which is harmless
        // because sprite itself comes from the shared sequence.
        d.Stage(0, TSS::MinFilter, uint32_t(sprite || pick(2) ? mag : Filter::Linear));
        d.Stage(0, TSS::AddressU, uint32_t(sprite ? Address::Clamp : addresses[pick(4)]));
        d.Stage(0, TSS::AddressV, uint32_t(sprite ? Address::Wrap : addresses[pick(4)]));
        d.Stage(0, TSS::BorderColor, colour());
        // The second stage runs in about one draw in twelve: a third are not sprites, and a
        // quarter of those switch it on.
        d.Stage(1, TSS::ColorOp, uint32_t(!sprite && pick(4) == 0 ? Top::AddSigned : Top::Disable));
        d.Set(RS::TextureFactor, colour());
        const auto& blend = blends[pick(5)];
        d.Set(RS::AlphaBlendEnable, pick(4) != 0);
        d.Set(RS::SrcBlend, uint32_t(blend.first));
        d.Set(RS::DestBlend, uint32_t(blend.second));
        d.Set(RS::AlphaTestEnable, pick(4) == 0);
        d.Set(RS::AlphaFunc, uint32_t(Cmp::Greater));
        // With Greater, a reference of 0 drops only fully transparent pixels and 255 drops all of
        // them.
        d.Set(RS::AlphaRef, uint32_t(pick(256)));
        d.Set(RS::ZEnable, !sprite && pick(2));
        d.Set(RS::ZWriteEnable, pick(2));
        d.Set(RS::StencilEnable, !sprite && pick(4) == 0);
        // Equal compares with values that earlier draws incremented or a clear set, so a draw
        // carried out in the wrong order shows up as different pixels later on.
        d.Set(RS::StencilFunc, uint32_t(pick(2) ? Cmp::Always : Cmp::Equal));
        d.Set(RS::StencilRef, uint32_t(pick(3)));
        d.Set(RS::StencilPass, uint32_t(pick(2) ? StencilOp::Incr : StencilOp::Keep));
        d.Set(RS::SpecularEnable, !sprite && pick(4) == 0);
        d.Set(RS::FogEnable, !sprite && pick(4) == 0);
        d.Set(RS::FogMode, uint32_t(Fog::Linear));
        // Set takes integers, so the floats are passed as their bit patterns. With these limits
        // the linear formula keeps (3 - 1) / (3 - 0.5) = 0.8 of the colour at a distance of 1.
        d.Set(RS::FogStart, FloatBits(0.5f));
        d.Set(RS::FogEnd, FloatBits(3.0f));
        d.Set(RS::FogColor, colour());
        d.Set(RS::ShadeMode, uint32_t(pick(5) == 0 ? Shade::Flat : Shade::Gouraud));

        // Geometry: flat quads anywhere (partly off the target too), turned or shaded triangles,
        // triangles in perspective, lines, points, and now and then a clear of a viewport.
        const float x0 = real(-20.0f, float(kWidth)), y0 = real(-20.0f, float(kHeight));
        const float w = real(1.0f, 60.0f), h = real(1.0f, 60.0f), z = real(0.0f, 1.0f);
        const uint32_t c = colour();
        // The ranges overlap, so u0 can be larger than u1 and v0 larger than v1; such quads run
        // through the texture backwards.
        const float u0 = real(-1.0f, 1.0f), v0 = real(-1.0f, 1.0f), u1 = real(0.0f, 2.0f),
                    v1 = real(0.0f, 2.0f);
        // For a sprite pick(1) can only be 0, the flat quad. The others spread over six values, of
        // which two lead to the triangle.
        switch (pick(sprite ? 1 : 6))
        {
        case 0:
        {
            // The corners go top left, top right, bottom left, bottom right, so the strip makes
            // two triangles that share a diagonal. One z, one rhw and one colour keep the quad
            // flat.
            const std::vector<TLVertex> q = {{x0, y0, z, 1, c, u0, v0},
                                             {x0 + w, y0, z, 1, c, u1, v0},
                                             {x0, y0 + h, z, 1, c, u0, v1},
                                             {x0 + w, y0 + h, z, 1, c, u1, v1}};
            ASSERT_EQ(d.device->DrawPrimitive(Prim::TriangleStrip, kTLFvf, q.data(), 4, 0), kOk);
            break;
        }
        case 1:
        case 2:
        {
            // Only the second vertex gets this value while the other two keep 1, so anything but 1
            // puts the triangle in perspective.
            const float rhw = pick(2) ? 1.0f : real(0.3f, 2.0f);
            // The calls in a braced list run from left to right, so the vertices take their random
            // numbers in a fixed order.
            const std::vector<TLVertex> t = {
                {x0, y0, z, 1, c, u0, v0},
                {x0 + w, y0 + real(-10, 10), real(0, 1), rhw, colour(), u1, v0},
                {x0 + real(-10, 10), y0 + h, z, 1, pick(2) ? c : colour(), u0, v1}};
            ASSERT_EQ(d.device->DrawPrimitive(Prim::TriangleList, kTLFvf, t.data(), 3, 0), kOk);
            break;
        }
        case 3:
        {
            const std::vector<TLVertex> l = {{x0, y0, z, 1, c, u0, v0},
                                             {x0 + w, y0 + h, z, 1, colour(), u1, v1}};
            ASSERT_EQ(d.device->DrawPrimitive(Prim::LineList, kTLFvf, l.data(), 2, 0), kOk);
            break;
        }
        case 4:
        {
            const std::vector<TLVertex> p = {{x0, y0, z, 1, c, u0, v0}, {x0 + w, y0, z, 1, c, u1, v1}};
            ASSERT_EQ(d.device->DrawPrimitive(Prim::PointList, kTLFvf, p.data(), 2, 0), kOk);
            break;
        }
        default:
        {
            // The size is chosen to stay inside the target: for vx = 39 the width is 1 to 57, so
            // the right edge lies at 96 at most, within 97. The viewport is not put back, so it
            // also cuts the later draws until another one replaces it.
            const uint32_t vx = uint32_t(pick(40)), vy = uint32_t(pick(40));
            const SSoftViewport vp{int32_t(vx),
                                   int32_t(vy),
                                   1 + uint32_t(pick(int(kWidth - vx - 1))),
                                   1 + uint32_t(pick(int(kHeight - vy - 1))),
                                   0.0f,
                                   1.0f};
            ASSERT_EQ(d.device->SetViewport(vp), kOk);
            ASSERT_EQ(d.device->Clear(0, nullptr, kClearTarget | kClearZBuffer | kClearStencil, colour(),
                                      real(0, 1), uint32_t(pick(4))),
                      kOk);
            break;
        }
        }
    }
    ASSERT_EQ(d.device->EndScene(), kOk);
}

// Sprites as the 2D layers draw them: one texture, modulated by white or by a colour, or selected,
// or a constant colour selected beside it, magnified, shrunk and of the texture's size (now and
// then on whole texels, at its own size or half of it), turned now and then, over every address
// mode, with each plain blend: the sprite kernel's fast cases against the general loop.
void DrawSprites(SoftDevice& d, uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<uint32_t> texels(16 * 16);
    // A quarter of the texels are fully transparent, a quarter opaque (a third of the other three
    // quarters), and half have a random alpha, so one sprite mixes all three kinds.
    for (uint32_t& t : texels)
        t = pick(4) == 0 ? 0u : (pick(3) == 0 ? rng() | 0xFF000000u : uint32_t(rng()));
    ZSoftSurface* texture = d.Texture(16, 16, texels);
    ZSoftSurface* odd = d.Texture(8, 4, std::vector<uint32_t>(texels.begin(), texels.begin() + 32));
    const Address addresses[] = {Address::Wrap, Address::Clamp, Address::Mirror, Address::Border};
    const std::pair<Blend, Blend> blends[] = {
        {Blend::SrcAlpha, Blend::InvSrcAlpha}, {Blend::SrcAlpha, Blend::One}, {Blend::One, Blend::Zero}};
    // Opaque white, which leaves a modulated texel as it is, white at about half alpha, yellow
    // without blue, and a grey of about half brightness. They serve both as texture factor and as
    // vertex colour.
    const uint32_t constants[] = {0xFFFFFFFFu, 0x80FFFFFFu, 0xFFFFFF00u, 0xFF7F7F7Fu};

    d.Clear(0xFF203040);
    // With the depth test off, the z of 0.5 given to the sprites has no effect on which pixels are
    // drawn.
    d.Set(RS::ZEnable, 0);
    ASSERT_EQ(d.device->BeginScene(), kOk);
    for (int i = 0; i < 300; ++i)
    {
        ZSoftSurface* sprite = pick(3) == 0 ? odd : texture;
        d.device->SetTexture(0, sprite);
        const uint32_t constantArg = pick(2) ? kTaDiffuse : kTaTFactor;
        // Gives SelectArg2 in 1/6 of the calls, SelectArg1 in 5/24 and Modulate in the remaining
        // 5/8.
        auto op = [&]()
        { return pick(6) == 0 ? Top::SelectArg2 : (pick(4) == 0 ? Top::SelectArg1 : Top::Modulate); };
        const Top colourOp = op();
        const Top alphaOp = pick(8) == 0 ? Top::Disable : op();
        // Either order of the arguments.
        const bool textureFirst = pick(2) != 0;
        d.Stage(0, TSS::ColorOp, uint32_t(colourOp));
        // SelectArg1 is forced to select the texture. SelectArg2 selects the constant when the
        // texture comes first and the texture otherwise, so both sources are reached by selection.
        d.Stage(0, TSS::ColorArg1, textureFirst || colourOp == Top::SelectArg1 ? kTaTexture : constantArg);
        d.Stage(0, TSS::ColorArg2, textureFirst || colourOp == Top::SelectArg1 ? constantArg : kTaTexture);
        d.Stage(0, TSS::AlphaOp, uint32_t(alphaOp));
        d.Stage(0, TSS::AlphaArg1, textureFirst || alphaOp == Top::SelectArg1 ? kTaTexture : constantArg);
        d.Stage(0, TSS::AlphaArg2, textureFirst || alphaOp == Top::SelectArg1 ? constantArg : kTaTexture);
        const Filter filter = pick(4) ? Filter::Linear : Filter::Point;
        d.Stage(0, TSS::MagFilter, uint32_t(filter));
        d.Stage(0, TSS::MinFilter, uint32_t(filter));
        d.Stage(0, TSS::AddressU, uint32_t(addresses[pick(4)]));
        d.Stage(0, TSS::AddressV, uint32_t(addresses[pick(4)]));
        d.Stage(0, TSS::BorderColor, uint32_t(rng()));
        d.Set(RS::TextureFactor, constants[pick(4)]);
        const auto& blend = blends[pick(3)];
        d.Set(RS::AlphaBlendEnable, 1);
        d.Set(RS::SrcBlend, uint32_t(blend.first));
        d.Set(RS::DestBlend, uint32_t(blend.second));

        float x0 = real(-20.0f, float(kWidth)), y0 = real(-20.0f, float(kHeight));
        float w = real(1.0f, 70.0f), h = real(1.0f, 70.0f);
        // From a few texels stretched over the sprite to several texels a pixel, either way round.
        float u0 = real(-1.5f, 1.5f), v0 = real(-1.5f, 1.5f);
        // For the 16-texel texture the last factor is the number of texels per pixel: w = 32 and
        // 0.5 give du = 1, which is 16 texels over 32 pixels. The 8-texel one gets half of that. A
        // negative sign mirrors the sprite.
        float du = (pick(2) ? 1.0f : -1.0f) * w / 16.0f * real(0.1f, 3.0f), dv = real(-2.0f, 2.0f);
        if (pick(3) == 0)
        {
            // Every pixel's centre on a texel's centre: one texel a pixel down, one or two across.
            const float tw = float(sprite->Width()), th = float(sprite->Height()), step = float(1 + pick(2));
            w = float(1 + pick(60));
            h = float(1 + pick(60));
            // Pixel centres lie on whole coordinates. With step 1 the first centre is 0.5 pixel,
            // so 0.5 texel, inside the edge; with step 2 it is 0.25 pixel inside, which at two
            // texels a pixel is again 0.5 texel. Either way it meets a texel's centre.
            x0 = float(pick(int(kWidth) + 20) - 20) - 0.5f / step;
            y0 = float(pick(int(kHeight) + 20) - 20) - 0.5f;
            u0 = float(pick(int(tw))) / tw;
            v0 = float(pick(int(th))) / th;
            // With 16 texels, step 2 and w = 8 this gives 1: eight pixels cross the whole texture,
            // two texels each.
            du = step * w / tw;
            dv = h / th;
        }
        const uint32_t c = constants[pick(4)];
        std::vector<TLVertex> q = {{x0, y0, 0.5f, 1, c, u0, v0},
                                   {x0 + w, y0, 0.5f, 1, c, u0 + du, v0},
                                   {x0, y0 + h, 0.5f, 1, c, u0, v0 + dv},
                                   {x0 + w, y0 + h, 0.5f, 1, c, u0 + du, v0 + dv}};
        // Only the lower corners move, because v.y - y0 is 0 for the upper ones. At h = 50 they
        // shift by 0.5, so u now changes down the sprite as well as across it.
        if (pick(5) == 0)
            for (TLVertex& v : q)
                v.u += (v.y - y0) * 0.01f;
        ASSERT_EQ(d.device->DrawPrimitive(Prim::TriangleStrip, kTLFvf, q.data(), 4, 0), kOk);
    }
    ASSERT_EQ(d.device->EndScene(), kOk);
}

// What one run left behind, row by row: pixel (x, y) has index y * kWidth + x in all three
// vectors.
struct Picture
{
    std::vector<uint32_t> colour, stencil;
    std::vector<float> depth;
};

// Draws the scene on a fresh device set up in the given way and copies the result out, so the
// pictures can be compared after their devices are gone.
Picture Draw(const Way& way, uint32_t seed, SSoftPixelFormat format,
             void (*scene)(SoftDevice&, uint32_t) = DrawScene)
{
    // Declared outside the device's block so that the pool outlives the device, which was given a
    // bare pointer to it. Without workers the pointer stays null.
    std::unique_ptr<ZWorkerPool> pool;
    if (way.workers >= 0)
        pool = std::make_unique<ZWorkerPool>(way.workers, "bandtest");
    Picture p;
    {
        SoftDevice d(kWidth, kHeight, format);
        // Both settings must be made before the scene, so that its first draw already goes the
        // chosen way.
        d.dd->SetSpanLoop(way.spanLoop);
        d.dd->SetParallelRunner(pool.get(), way.bands);
        scene(d, seed);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                p.colour.push_back(d.At(int(x), int(y)));
                p.depth.push_back(d.depth->ReadDepth(int(x), int(y)));
                p.stencil.push_back(d.depth->ReadStencil(int(x), int(y)));
            }
    }
    return p;
}
} // namespace

// For each format and seed the reference is drawn once and the four ways are held against it.
TEST(SoftD3D7Bands, EveryWayOfDrawingGivesTheGeneralLoopsPixels)
{
    const Way reference{"general loop, one piece", false, 1, -1};
    const Way ways[] = {{"span loop, one piece", true, 1, -1},
                        {"span loop, 5 bands in turn", true, 5, -1},
                        {"general loop, 7 bands on 3 workers", false, 7, 3},
                        {"span loop, 16 bands on 3 workers", true, 16, 3}};
    for (SSoftPixelFormat format : {FormatA8R8G8B8(), FormatX8R8G8B8(), FormatR5G6B5()})
        for (uint32_t seed : {1u, 2u, 3u})
        {
            const Picture expected = Draw(reference, seed, format);
            for (const Way& way : ways)
            {
                SCOPED_TRACE(testing::Message()
                             << way.name << ", seed " << seed << ", " << format.bitCount << " bits");
                const Picture got = Draw(way, seed, format);
                // The differences among the 97 * 83 = 8051 pixels are counted, so a broken way
                // reports one number and not thousands of failures. Depth is compared exactly,
                // without a tolerance.
                size_t differing = 0;
                for (size_t i = 0; i < expected.colour.size(); ++i)
                    if (got.colour[i] != expected.colour[i] || got.depth[i] != expected.depth[i] ||
                        got.stencil[i] != expected.stencil[i])
                        ++differing;
                EXPECT_EQ(differing, 0u);
            }
        }
}

// Only colours are compared, because DrawSprites switches the depth test off and sets no stencil
// state.
TEST(SoftD3D7Bands, SpritesGiveTheGeneralLoopsPixels)
{
    const Way reference{"general loop, one piece", false, 1, -1};
    const Way ways[] = {{"span loop, one piece", true, 1, -1},
                        {"span loop, 6 bands on 3 workers", true, 6, 3}};
    for (SSoftPixelFormat format : {FormatA8R8G8B8(), FormatX8R8G8B8()})
        for (uint32_t seed : {1u, 2u, 3u, 4u})
        {
            const Picture expected = Draw(reference, seed, format, DrawSprites);
            for (const Way& way : ways)
            {
                SCOPED_TRACE(testing::Message()
                             << way.name << ", seed " << seed << ", " << format.bitCount << " bits");
                const Picture got = Draw(way, seed, format, DrawSprites);
                size_t differing = 0;
                for (size_t i = 0; i < expected.colour.size(); ++i)
                    differing += got.colour[i] != expected.colour[i];
                EXPECT_EQ(differing, 0u);
            }
        }
}

// The recording must not change what callers see: a pixel read between draws, a lock of the target
// and a texture changed after a draw that uses it all see the drawing done so far.
TEST(SoftD3D7Bands, ReadsAndChangesSeeTheDrawingSoFar)
{
    // The pool comes before the device, so it is destroyed after it.
    ZWorkerPool pool(2, "bandtest");
    SoftDevice d(32, 32);
    d.dd->SetParallelRunner(&pool, 4);
    ZSoftSurface* t = d.Texture(1, 1, {0xFF00FF00u});
    d.device->SetTexture(0, t);
    // The texel alone decides the colour, so green or red in the target tells which state of the
    // texture a draw used.
    d.Stage(0, TSS::ColorOp, uint32_t(Top::SelectArg1));
    d.Stage(0, TSS::ColorArg1, kTaTexture);
    ASSERT_EQ(d.device->BeginScene(), kOk);
    // Covers the left half, columns 0 to 15, over all 32 rows.
    const std::vector<TLVertex> q = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                     {16, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                     {0, 32, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                     {16, 32, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    ASSERT_EQ(d.device->DrawPrimitive(Prim::TriangleStrip, kTLFvf, q.data(), 4, 0), kOk);
    // Still inside the scene: the read must find the quad drawn.
    EXPECT_EQ(d.At(3, 30), 0xFF00FF00u);
    // The texture changes after the next draw was recorded: that draw keeps the old texel.
    std::vector<TLVertex> right = q;
    // The second quad covers columns 16 to 31, so the first cannot hide a mistake in it.
    for (TLVertex& v : right)
        v.x += 16;
    ASSERT_EQ(d.device->DrawPrimitive(Prim::TriangleStrip, kTLFvf, right.data(), 4, 0), kOk);
    SSoftSurfaceDesc locked;
    // The lock comes while the scene is still open and the second quad may still be waiting to be
    // drawn with this texture.
    ASSERT_EQ(t->Lock(nullptr, locked, kLockWait), kOk);
    *static_cast<uint32_t*>(locked.surface) = 0xFFFF0000u;
    ASSERT_EQ(t->Unlock(nullptr), kOk);
    ASSERT_EQ(d.device->EndScene(), kOk);
    EXPECT_EQ(d.At(20, 5), 0xFF00FF00u);
    // A lock of the target sees the pixels too.
    ASSERT_EQ(d.target->Lock(nullptr, locked, kLockWait), kOk);
    // This is the last pixel, column 31 of row 31, inside the second quad. Rows are stepped by the
    // pitch, which may be larger than 32 * 4 bytes.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.surface) + 31 * locked.pitch +
                                                 31 * 4),
              0xFF00FF00u);
    ASSERT_EQ(d.target->Unlock(nullptr), kOk);
}
