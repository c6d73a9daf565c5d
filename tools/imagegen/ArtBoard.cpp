// The dive board's own pictures: the seven artifacts, the exit arrows and their glow, the tile
// frames behind each theme's tiles and the edge glows of the board.
//   artifact  kind=dagger|trident|sundisc|fossil|orb|amphora|crown colour= aura= scale=
//   exit      style=on|off|glow colour=
//   tileframe colour=
//   edgeglow  colour= rays=
#include "tools/imagegen/ArtBoard.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/imagegen/ArtPainters.h"

namespace qvtool
{
namespace
{
// A small faceted gem.
void Gem(Canvas& canvas, float cx, float cy, float r, const Colour& colour)
{
    GlossyBody(
        canvas, [=](float x, float y) { return sdf::Circle(x, y, cx, cy, r); }, colour, cx, cy, r, 1.0f);
    // The glint's centre lies about 0.5 r up and to the left and its radius is 0.3 r, so it
    // reaches roughly 0.8 r and stays inside the stone. It has to follow GlossyBody, which would
    // otherwise paint over it.
    canvas.Fill([=](float x, float y) { return sdf::Circle(x, y, cx - r * 0.35f, cy - r * 0.35f, r * 0.3f); },
                Colour{1, 1, 1, 0.85f});
}

// The field of a polygon given in units of the picture's half size around its centre.
Field Shape(const std::vector<float>& unitPoints, float cx, float cy, float k)
{
    // unitPoints holds x, y pairs, so its length must be even: the loop steps by two and reads i +
    // 1. y grows downwards as on the canvas, so the point (0, -0.75) with k = 40 lands 30 pixels
    // above cy.
    std::vector<float> points(unitPoints.size());
    for (size_t i = 0; i < unitPoints.size(); i += 2)
    {
        points[i] = cx + unitPoints[i] * k;
        points[i + 1] = cy + unitPoints[i + 1] * k;
    }
    // The points are captured by value, so the returned field keeps its own copy after this
    // function's vector is gone.
    return [points](float x, float y) { return sdf::Polygon(x, y, points); };
}

const Colour kGold{1.0f, 0.78f, 0.23f, 1};
const Colour kSilver{0.82f, 0.86f, 0.92f, 1};
const Colour kViolet{0.75f, 0.5f, 1.0f, 1};

// Builds the dagger along a straight axis, u along the blade and v across it, and lets rot turn
// each corner into place. Painting order matters: the guard hides the blade's root, and the violet
// gem hides the end of the grip.
void DrawDagger(Canvas& c, float cx, float cy, float k, const Colour& colour)
{
    // Blade up and to the right, hilt down-left: a diagonal silhouette no other token has.
    Canvas layer(c.Width(), c.Height());
    // With y growing downwards, minus 45 degrees sends positive u up and to the right: the blade's
    // tip at u = 0.95, v = 0 lands at cx + 0.67 k, cy - 0.67 k.
    const float a = -kPi / 4.0f;
    auto rot = [&](float u, float v, float& x, float& y)
    {
        x = cx + (u * std::cos(a) - v * std::sin(a)) * k;
        y = cy + (u * std::sin(a) + v * std::cos(a)) * k;
    };
    // The corners are turned once here and the field keeps them by value, so sampling it for each
    // pixel needs no further rotation.
    auto poly = [&](std::vector<float> uv)
    {
        std::vector<float> p(uv.size());
        for (size_t i = 0; i < uv.size(); i += 2)
            rot(uv[i], uv[i + 1], p[i], p[i + 1]);
        return Field([p](float x, float y) { return sdf::Polygon(x, y, p); });
    };
    GlossyBody(layer, poly({-0.15f, 0.18f, 0.95f, 0.0f, -0.15f, -0.18f}), kSilver, cx + 0.2f * k,
               cy - 0.2f * k, 0.4f * k);
    // A fuller groove along the blade.
    layer.Fill(poly({-0.05f, 0.03f, 0.7f, 0.0f, -0.05f, -0.03f}), WithAlpha(Scale(kSilver, 0.55f), 0.8f));
    GlossyBody(layer, poly({-0.22f, 0.42f, -0.1f, 0.42f, -0.1f, -0.42f, -0.22f, -0.42f}), colour, cx, cy,
               0.3f * k);
    // The centre handed to GlossyBody is in canvas directions, not in u and v: 0.3 k left and 0.3
    // k down equals u = -0.42, near the middle of the grip, which runs from -0.7 to -0.22.
    GlossyBody(layer, poly({-0.7f, 0.09f, -0.22f, 0.09f, -0.22f, -0.09f, -0.7f, -0.09f}), Scale(colour, 0.7f),
               cx - 0.3f * k, cy + 0.3f * k, 0.25f * k);
    float gx, gy;
    rot(-0.8f, 0.0f, gx, gy);
    Gem(layer, gx, gy, 0.14f * k, kViolet);
    rot(-0.16f, 0.0f, gx, gy);
    Gem(layer, gx, gy, 0.08f * k, Colour{1.0f, 0.3f, 0.4f, 1});
    c.Composite(layer);
}

// The shaft goes first so that the crossbar and middle prong hide its rounded upper end. The
// middle point lies 1.02 k above the centre, which is 0.71 of the half size at the default scale
// of 0.7; a scale close to 1 would push it past the edge of a square picture.
void DrawTrident(Canvas& c, float cx, float cy, float k, const Colour& colour)
{
    Field shaft = [=](float x, float y)
    { return sdf::Capsule(x, y, cx, cy - 0.35f * k, cx, cy + 0.95f * k, 0.07f * k); };
    GlossyBody(c, shaft, Scale(colour, 0.85f), cx, cy + 0.3f * k, 0.3f * k);
    Field head = [=](float x, float y)
    {
        const float bar =
            sdf::Capsule(x, y, cx - 0.5f * k, cy - 0.3f * k, cx + 0.5f * k, cy - 0.3f * k, 0.08f * k);
        const float left =
            sdf::Capsule(x, y, cx - 0.5f * k, cy - 0.3f * k, cx - 0.5f * k, cy - 0.75f * k, 0.07f * k);
        const float right =
            sdf::Capsule(x, y, cx + 0.5f * k, cy - 0.3f * k, cx + 0.5f * k, cy - 0.75f * k, 0.07f * k);
        const float middle = sdf::Capsule(x, y, cx, cy - 0.3f * k, cx, cy - 0.85f * k, 0.08f * k);
        // The minimum of several distances is the union of their shapes, so bar, prongs and barbs
        // reach GlossyBody as one outline.
        float d = std::min(std::min(bar, left), std::min(right, middle));
        // Barbed points.
        for (float px : {-0.5f, 0.0f, 0.5f})
        {
            // The middle barb stands higher because its prong is longer. Each barb's base is 0.24
            // k below its tip, at -0.78 k in the middle and -0.68 k outside, which is lower than
            // the prong ends at -0.85 k and -0.75 k, so barb and prong overlap without a gap.
            const float top = px == 0.0f ? -1.02f : -0.92f;
            d = std::min(d, sdf::Polygon(x, y,
                                         {cx + (px - 0.14f) * k, cy + (top + 0.24f) * k, cx + px * k,
                                          cy + top * k, cx + (px + 0.14f) * k, cy + (top + 0.24f) * k}));
        }
        return d;
    };
    GlossyBody(c, head, colour, cx, cy - 0.55f * k, 0.5f * k, 1.4f);
    Gem(c, cx, cy - 0.3f * k, 0.11f * k, Colour{0.3f, 0.85f, 0.9f, 1});
}

void DrawSunDisc(Canvas& c, float cx, float cy, float k, const Colour& colour)
{
    // The star's inner radius of 0.62 k exceeds the disc's 0.55 k, so a rim of the ray body stays
    // visible all round the disc painted over it.
    Field rays = [=](float x, float y)
    { return sdf::Star(x, y, cx, cy, 12, 0.95f * k, 0.62f * k, -kPi / 2.0f); };
    GlossyBody(c, rays, Scale(colour, 0.9f), cx, cy, 0.8f * k);
    Field disc = [=](float x, float y) { return sdf::Circle(x, y, cx, cy, 0.55f * k); };
    GlossyBody(c, disc, colour, cx, cy, 0.55f * k);
    // An engraved ring and a face of two eyes and a smile.
    const Colour ink = WithAlpha(Scale(colour, 0.4f), 0.85f);
    c.Fill([=](float x, float y) { return std::fabs(sdf::Circle(x, y, cx, cy, 0.42f * k)) - 0.025f * k; },
           ink);
    for (float ex : {-0.15f, 0.15f})
        c.Fill([=](float x, float y) { return sdf::Circle(x, y, cx + ex * k, cy - 0.08f * k, 0.055f * k); },
               ink);
    c.Fill(
        [=](float x, float y)
        {
            // The smile is a ring cut by a half plane: the maximum keeps only what lies in both,
            // here the part of the ring lower than cy + 0.1 k. Its lowest point is at cy + 0.22 k,
            // the ring's centre plus its radius.
            const float ring = std::fabs(sdf::Circle(x, y, cx, cy + 0.02f * k, 0.2f * k)) - 0.025f * k;
            return std::max(ring, cy + 0.1f * k - y);
        },
        ink);
}

void DrawFossil(Canvas& c, float cx, float cy, float k, const Colour& colour)
{
    // An ammonite: a round shell with a spiral groove and ribs.
    Field shell = [=](float x, float y) { return sdf::Circle(x, y, cx, cy, 0.85f * k); };
    GlossyBody(c, shell, colour, cx, cy, 0.85f * k);
    const Colour groove = WithAlpha(Scale(colour, 0.4f), 0.9f);
    c.Fill(
        [=](float x, float y)
        {
            const float dx = x - cx, dy = y - cy;
            const float r = std::hypot(dx, dy) / k;
            // atan2 returns -pi to pi. Moving the negative half up by a full turn gives each
            // direction one base angle from 0 to 2 pi, from which the loop counts whole turns
            // outwards.
            float angle = std::atan2(dy, dx);
            if (angle < 0)
                angle += 2.0f * kPi;
            // Spiral r = 0.12 e^(0.22 theta), over several turns.
            float best = 1e9f;
            // The spiral crosses a given direction once per turn, so the nearest crossing decides
            // the distance to the groove. Along angle 0 the crossings lie at r = 0.1, then 0.1
            // e^(0.4 pi) = 0.35, then 1.23, which is already outside the shell's radius of 0.85.
            for (int turn = 0; turn < 4; ++turn)
            {
                const float theta = angle + 2.0f * kPi * float(turn);
                const float sr = 0.1f * std::exp(0.2f * theta);
                best = std::min(best, std::fabs(r - sr));
            }
            return (r > 0.82f ? 1.0f : best * k) - 0.035f * k;
        },
        groove);
    // Ribs across the outer whorl.
    for (int i = 0; i < 14; ++i)
    {
        const float angle = float(i) / 14.0f * 2.0f * kPi;
        // The 14 ribs stand 25.7 degrees apart. With their rounded caps they end at 0.818, short
        // of the shell's edge at 0.85.
        const float r0 = 0.56f, r1 = 0.8f;
        c.Fill(
            [=](float x, float y)
            {
                return sdf::Capsule(x, y, cx + std::cos(angle) * r0 * k, cy + std::sin(angle) * r0 * k,
                                    cx + std::cos(angle) * r1 * k, cy + std::sin(angle) * r1 * k, 0.018f * k);
            },
            WithAlpha(Scale(colour, 0.55f), 0.7f));
    }
}

void DrawOrb(Canvas& c, float cx, float cy, float k, const Colour& colour)
{
    Field stand = Shape({-0.45f, 0.95f, 0.45f, 0.95f, 0.3f, 0.62f, -0.3f, 0.62f}, cx, cy, k);
    GlossyBody(c, stand, kGold, cx, cy + 0.8f * k, 0.4f * k);
    // The prongs come before the orb because it hides their tips: they lean inwards to 0.27 k from
    // the axis at cy + 0.35 k, which is 0.57 k from the orb's centre and so within its radius of
    // 0.66 k.
    for (float px : {-0.38f, 0.38f})
        c.Fill(
            [=](float x, float y) {
                return sdf::Capsule(x, y, cx + px * k, cy + 0.62f * k, cx + px * 0.7f * k, cy + 0.35f * k,
                                    0.06f * k);
            },
            Scale(kGold, 0.8f));
    Field orb = [=](float x, float y) { return sdf::Circle(x, y, cx, cy - 0.15f * k, 0.66f * k); };
    GlossyBody(c, orb, colour, cx, cy - 0.15f * k, 0.66f * k);
    // A glowing heart inside the crystal.
    c.AddLight(
        [=](float x, float y)
        {
            // The light fades with the square of the remaining distance: 0.7 in the middle, 0.175
            // halfway out and 0 from 0.45 k on. Its centre is only 0.05 k below the orb's, so it
            // ends before the crystal's edge.
            const float d = std::hypot(x - cx, y - (cy - 0.1f * k)) / (0.45f * k);
            return Colour{0.9f, 0.8f, 1.0f, 0.7f * Clamp01(1.0f - d) * Clamp01(1.0f - d)};
        });
}

void DrawAmphora(Canvas& c, float cx, float cy, float k, const Colour& colour)
{
    Field body = [=](float x, float y)
    {
        const float belly = sdf::Ellipse(x, y, cx, cy + 0.15f * k, 0.55f * k, 0.62f * k);
        const float neck = sdf::RoundBox(x, y, cx, cy - 0.6f * k, 0.18f * k, 0.3f * k, 0.05f * k);
        const float lip = sdf::RoundBox(x, y, cx, cy - 0.9f * k, 0.28f * k, 0.07f * k, 0.04f * k);
        const float foot = sdf::RoundBox(x, y, cx, cy + 0.85f * k, 0.22f * k, 0.1f * k, 0.04f * k);
        // Smooth melts the neck into the belly for a rounded shoulder, while the plain minimum
        // sets lip and foot on with a hard edge.
        return std::min(std::min(sdf::Smooth(belly, neck, 0.12f * k), lip), foot);
    };
    for (float side : {-1.0f, 1.0f})
        c.Fill(
            [=](float x, float y)
            {
                const float ring =
                    std::fabs(sdf::Ellipse(x, y, cx + side * 0.38f * k, cy - 0.5f * k, 0.2f * k, 0.28f * k)) -
                    0.05f * k;
                // Only the part of the ring more than 0.2 k out from the axis is kept; side
                // mirrors this cut together with the ring. The body is painted afterwards and
                // covers the places where the handles meet it.
                return std::max(ring, side * (cx - x) + 0.2f * k);
            },
            Scale(colour, 0.55f));
    GlossyBody(c, body, colour, cx, cy, 0.65f * k);
    // A painted band with a wave pattern.
    const Colour paint = WithAlpha(Colour{0.12f, 0.08f, 0.06f, 1}, 0.75f);
    c.Fill(
        [=](float x, float y)
        {
            const float band = std::fabs(y - (cy + 0.1f * k)) - 0.12f * k;
            const float wave =
                std::fabs(y - (cy + 0.1f * k) - 0.06f * k * std::sin((x - cx) / k * 12.0f)) - 0.025f * k;
            // Three limits apply together: 0.06 k inside the body's outline, within 0.12 k of the
            // band's middle line, and outside the wave, since negating a distance cuts its shape
            // out. The pot's own colour shows through there. The wave reaches 0.06 k + 0.025 k =
            // 0.085 k from the middle line, so it doesn't break the band's borders.
            return std::max(std::max(body(x, y) + 0.06f * k, band), -wave);
        },
        paint);
}

void DrawCrown(Canvas& c, float cx, float cy, float k, const Colour& colour)
{
    // The points run along the base and then back over the top from right to left, three tips with
    // two valleys at -0.05 between them. The gems on the tips repeat these positions slightly
    // higher, so moving a tip means moving its gem too.
    Field crown = Shape(
        {-0.85f, 0.6f, 0.85f, 0.6f, 0.9f, -0.55f, 0.45f, -0.05f, 0.0f, -0.75f, -0.45f, -0.05f, -0.9f, -0.55f},
        cx, cy, k);
    GlossyBody(c, crown, colour, cx, cy, 0.8f * k);
    Field band = [=](float x, float y)
    { return sdf::RoundBox(x, y, cx, cy + 0.5f * k, 0.88f * k, 0.14f * k, 0.05f * k); };
    GlossyBody(c, band, Scale(colour, 0.85f), cx, cy + 0.5f * k, 0.3f * k, 1.2f);
    for (auto [px, py] : {std::pair{-0.9f, -0.6f}, std::pair{0.0f, -0.82f}, std::pair{0.9f, -0.6f}})
        Gem(c, cx + px * k, cy + py * k, 0.11f * k, Colour{1.0f, 0.95f, 0.8f, 1});
    Gem(c, cx, cy + 0.5f * k, 0.12f * k, Colour{0.9f, 0.2f, 0.3f, 1});
    Gem(c, cx - 0.5f * k, cy + 0.5f * k, 0.08f * k, Colour{0.3f, 0.6f, 1.0f, 1});
    Gem(c, cx + 0.5f * k, cy + 0.5f * k, 0.08f * k, Colour{0.3f, 0.9f, 0.5f, 1});
}

// Paints aura, shadow, body and sparkles in that order. The kind is tested only when the body is
// drawn, so after a false return the canvas already holds the aura.
bool DrawArtifact(const ToolOptions& o, Canvas& canvas, std::string& error)
{
    const std::string kind = o.Text("kind", "orb");
    const Colour colour = ColourOption(o, "colour", kGold);
    const Colour aura = ColourOption(o, "aura", Colour{0.75f, 0.5f, 1.0f, 1});
    const float w = float(canvas.Width()), h = float(canvas.Height());
    const float cx = w / 2.0f, cy = h / 2.0f;
    // k is the unit that the painters measure in: a 128 by 128 picture at the default scale gives
    // 64 * 0.7 = 44.8 pixels.
    const float k = std::min(w, h) * 0.5f * o.Number("scale", 0.7f);

    // The artifact's aura: a violet halo that marks every artifact on the board.
    canvas.Shade(
        [=](float x, float y)
        {
            const float d = std::hypot(x - cx, y - cy) / (std::min(w, h) * 0.5f);
            // t falls from 1 at the centre to 0 at half the shorter side, so the halo ends without
            // a visible border. Squaring it keeps the outer part faint: halfway out the alpha is
            // 0.55 * 0.25, about 0.14.
            const float t = Clamp01(1.0f - d);
            return WithAlpha(aura, 0.55f * t * t);
        });
    // The artifact gets its own layer because the shadow is made from the finished silhouette and
    // has to reach the canvas before the body covers it.
    Canvas body(canvas.Width(), canvas.Height());
    if (kind == "dagger")
        DrawDagger(body, cx, cy, k * 1.15f, colour);
    else if (kind == "trident")
        DrawTrident(body, cx, cy, k, colour);
    else if (kind == "sundisc")
        DrawSunDisc(body, cx, cy, k, colour);
    else if (kind == "fossil")
        DrawFossil(body, cx, cy, k, colour);
    else if (kind == "orb")
        DrawOrb(body, cx, cy, k, colour);
    else if (kind == "amphora")
        DrawAmphora(body, cx, cy, k, colour);
    else if (kind == "crown")
        DrawCrown(body, cx, cy, k, colour);
    else
    {
        error = "unknown artifact kind '" + kind + "'";
        return false;
    }
    canvas.DropShadow(body, 0, 2, 2, Colour{0.0f, 0.05f, 0.15f, 0.45f});
    canvas.Composite(body);
    // Two sparkles: artifacts glitter.
    // Plain copies for the lambda: C++20 lets a lambda capture structured bindings, clang 14 does not.
    for (const auto& [bx, by, br] : {std::tuple{0.72f, 0.2f, 0.09f}, std::tuple{0.22f, 0.8f, 0.06f}})
    {
        // The position is a fraction of width and height, but both star radii follow the width
        // alone, so the sparkle keeps its shape on an oblong canvas.
        const float sx = bx, sy = by, r = br;
        canvas.Fill([=](float x, float y)
                    { return sdf::Star(x, y, sx * w, sy * h, 4, r * w, r * w * 0.22f, 0.0f); },
                    Colour{1.0f, 0.97f, 0.85f, 0.95f});
    }
    return true;
}

// An exit arrow pointing right (+x); the tile turns it towards its side.
bool DrawExit(const ToolOptions& o, Canvas& canvas, std::string& error)
{
    // The glow style is handled and returned first, so the later test needs to know only on and
    // off. An unknown style fails before anything is painted.
    const std::string style = o.Text("style", "on");
    const float w = float(canvas.Width()), h = float(canvas.Height());
    const float cx = w / 2.0f, cy = h / 2.0f;
    if (style == "glow")
    {
        const Colour colour = ColourOption(o, "colour", Colour{0.63f, 0.94f, 1.0f, 1});
        canvas.Shade(
            [=](float x, float y)
            {
                // Each axis is divided by its own half size, so on an oblong picture the glow
                // becomes an ellipse that fades to nothing at the middle of all four sides.
                const float dx = (x - cx) / (w * 0.5f), dy = (y - cy) / (h * 0.5f);
                const float t = Clamp01(1.0f - std::hypot(dx, dy));
                return WithAlpha(colour, t * t * 0.9f);
            });
        return true;
    }
    if (style != "on" && style != "off")
    {
        error = "unknown exit style '" + style + "'";
        return false;
    }
    const bool on = style == "on";
    // A given colour replaces the default of either state. The default for off is also slightly
    // transparent, so an arrow recoloured with an opaque colour loses that.
    const Colour colour =
        ColourOption(o, "colour", on ? Colour{1.0f, 0.96f, 0.75f, 1} : Colour{0.35f, 0.47f, 0.56f, 0.85f});
    const float k = std::min(w, h) * 0.5f;
    Field arrow = [=](float x, float y)
    {
        // A chevron with a short stem: reads as "out this way" even when small.
        const float head = sdf::Polygon(x, y,
                                        {cx - 0.1f * w, cy - 0.45f * h, cx + 0.42f * w, cy, cx - 0.1f * w,
                                         cy + 0.45f * h, cx + 0.05f * w, cy});
        const float stem = sdf::RoundBox(x, y, cx - 0.22f * w, cy, 0.2f * w, 0.1f * h, 0.05f * w);
        return std::min(head, stem);
    };
    if (on)
        canvas.Shade(
            [=](float x, float y)
            {
                const float t = Clamp01(1.0f + arrow(x, y) / (0.3f * k));
                // The alpha drops to zero over the outermost 3 pixels, for example to half at 1.5
                // pixels from the border, so the light doesn't stop in a hard line at the
                // picture's edge.
                const float edge = Clamp01(std::min(std::min(x, w - x), std::min(y, h - y)) / 3.0f);
                return WithAlpha(Colour{1.0f, 0.85f, 0.4f, 1}, 0.5f * t * t * edge);
            });
    Canvas layer(canvas.Width(), canvas.Height());
    GlossyBody(layer, arrow, colour, cx, cy, 0.6f * k, 1.2f);
    canvas.DropShadow(layer, 0, 1, 1, Colour{0.0f, 0.05f, 0.15f, on ? 0.45f : 0.3f});
    canvas.Composite(layer);
    return true;
}

// The rim behind a theme's tiles: a darker rounded square slightly larger than the tile, so the
// board reads as set stones with grout between them.
void DrawTileFrame(const ToolOptions& o, Canvas& canvas)
{
    const Colour colour = ColourOption(o, "colour", Colour{0.3f, 0.25f, 0.2f, 1});
    const float w = float(canvas.Width()), h = float(canvas.Height());
    // outer is shared by the dark fill and the light rim. Adding 1 to its distance moves the edge
    // one pixel inwards, so the rim is a line from 0.4 to 1.6 pixels inside the outline, cut off
    // below 45 percent of the height.
    Field outer = [=](float x, float y)
    { return sdf::RoundBox(x, y, w / 2, h / 2, w / 2 - 1.5f, h / 2 - 1.5f, w * 0.18f); };
    canvas.Fill(
        outer,
        [=](float, float y)
        {
            const float t = y / h;
            // The brightness runs from 0.55 of the colour at the top to 0.35 at the bottom. The
            // alpha is set after scaling, so the frame has 0.85 whatever alpha the option carries.
            Colour c = Scale(colour, 0.55f - 0.2f * t);
            c.a = 0.85f;
            return c;
        },
        1.5f);
    // A faint light rim on the top edge, as stone catching the light from above.
    canvas.Fill([=](float x, float y)
                { return std::max(std::fabs(outer(x, y) + 1.0f) - 0.6f, y - h * 0.45f); },
                WithAlpha(Scale(colour, 1.5f), 0.45f));
}

// The glow under the board's edge tiles: a soft disc with a few rays, so that its slow turn shows.
void DrawEdgeGlow(const ToolOptions& o, Canvas& canvas)
{
    const Colour colour = ColourOption(o, "colour", Colour{0.63f, 0.94f, 1.0f, 1});
    const int rays = std::max(0, o.Integer("rays", 5));
    const float w = float(canvas.Width()), h = float(canvas.Height());
    const float cx = w / 2.0f, cy = h / 2.0f;
    canvas.Shade(
        [=](float x, float y)
        {
            const float dx = (x - cx) / (w * 0.5f), dy = (y - cy) / (h * 0.5f);
            const float r = std::hypot(dx, dy);
            const float disc = Clamp01(1.0f - r);
            const float angle = std::atan2(dy, dx);
            // The sixth power narrows the cosine to thin rays: 1 along a ray, but 0.5^6, about
            // 0.016, where the cosine is zero. Without the test for 0 rays the cosine would be 1
            // everywhere and brighten the whole disc.
            const float ray = rays > 0 ? std::pow(0.5f + 0.5f * std::cos(angle * float(rays)), 6.0f) : 0.0f;
            // The disc term fades with the square of the distance and the ray term only linearly,
            // so the rays dominate further out. At half the radius the alpha is 0.325 on a ray and
            // about 0.15 between rays.
            const float a = disc * disc * 0.6f + ray * disc * 0.35f;
            return WithAlpha(colour, Clamp01(a));
        });
}
} // namespace

// The result has to be read together with handled: false with handled set means that a board
// picture failed and error says why, while false with handled cleared means that the generator
// belongs to another family. A new generator needs its branch before handled is cleared.
bool DrawBoardArt(const std::string& generator, const ToolOptions& options, Canvas& canvas,
                  std::string& error, bool& handled)
{
    handled = true;
    if (generator == "artifact")
        return DrawArtifact(options, canvas, error);
    if (generator == "exit")
        return DrawExit(options, canvas, error);
    if (generator == "tileframe")
    {
        DrawTileFrame(options, canvas);
        return true;
    }
    if (generator == "edgeglow")
    {
        DrawEdgeGlow(options, canvas);
        return true;
    }
    handled = false;
    return false;
}

} // namespace qvtool
