// The decoration's pictures. The whale is one silhouette cut into ten overlapping strips at its
// joints (x0= says where a strip starts in the 400 x 140 drawing); it is drawn pale, since the
// game tints it sea-green. The menu creatures are drawn in parts: each part's pivot is where the
// scene hangs it (the bottom centre for stalks and tentacles, the centre otherwise).
#include "tools/imagegen/ArtDecor.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/imagegen/ArtPainters.h"

namespace qvtool
{
namespace
{
// Eases from 0 at a to 1 at b with a flat start and end, so neighbouring shades and outlines meet
// without a kink. Smoothstep(34, 120, 77) has t = 43 / 86 = 0.5 and returns 0.25 * 2 = 0.5. a and
// b must differ, since their difference is the divisor.
float Smoothstep(float a, float b, float x)
{
    // Clamping has to come before the cubic: outside a..b the curve turns back, and t = 2 would
    // give 4 * (3 - 4) = -4 instead of 1.
    const float t = Clamp01((x - a) / (b - a));
    return t * t * (3.0f - 2.0f * t);
}

// A body lit from the top left: a dark rim in its own colour, a dome of light, a soft highlight
// and a touch of cool sea light from below.
void LitBody(Canvas& canvas, const Field& shape, const Colour& base, float cx, float cy, float size,
             float rim = 1.6f)
{
    // A field is negative inside its shape and grows outwards, so subtracting rim widens the
    // outline by about that many pixels. This wider, darker copy goes down first; the body painted
    // next covers it except for the ring that sticks out.
    canvas.Fill([&](float x, float y) { return shape(x, y) - rim; }, Scale(base, 0.35f));
    canvas.Fill(shape,
                [&](float x, float y)
                {
                    // How far inside the edge the pixel lies, reaching 1 at 0.55 of size. The root
                    // makes light climb quickly near the edge and level off further in: with size
                    // 60, a pixel 8.25 deep has depth 8.25 / 33 = 0.25 and dome 0.5, so its light
                    // starts at 0.8.
                    const float depth = Clamp01(-shape(x, y) / (size * 0.55f));
                    const float dome = std::sqrt(depth);
                    const float lx = (x - cx) / size, ly = (y - cy) / size;
                    // lx and ly grow to the right and downwards, so the side towards the lower
                    // right loses light, while the clamp keeps the upper left from rising above 1.
                    // The result lies between 0.38 and 1.
                    const float light = 0.6f + 0.4f * dome - 0.22f * Clamp01(0.4f * lx + 0.7f * ly);
                    Colour c = Scale(base, light);
                    // The cool light needs a low pixel (ly above 0.3) that is also near the edge
                    // (small dome), which makes it a crescent along the underside.
                    c = Mix(c, Colour{0.55f, 0.9f, 1.0f, 1.0f}, Clamp01(ly - 0.3f) * (1.0f - dome) * 0.17f);
                    // Lighting must not alter transparency, so alpha is set back to that of base
                    // after the scaling and mixing.
                    c.a = base.a;
                    return c;
                });
    // The highlight is not clipped by shape: cx, cy and size alone decide where it falls, so a new
    // caller has to choose them to suit its body.
    const float hx = cx - size * 0.35f, hy = cy - size * 0.4f;
    canvas.Fill([&](float x, float y) { return sdf::Ellipse(x, y, hx, hy, size * 0.28f, size * 0.16f); },
                [&](float x, float y)
                {
                    // Opacity climbs from 0 at the ellipse's edge to 0.5 once the pixel is 0.12 of
                    // size inside, which gives the spot a faded border.
                    const float d = sdf::Ellipse(x, y, hx, hy, size * 0.28f, size * 0.16f);
                    return Colour{1.0f, 0.98f, 0.92f, 0.5f * Clamp01(-d / (size * 0.12f))};
                },
                2.0f);
}

// ---------------------------------------------------------------------------------------------
// whale: a 400 x 140 drawing, head at the left, tail's end at x = 400

float WhaleSpine(float x)
{
    // Centre line of the body: y = 70 at the head, 65 at x = 180 and 70 again at x = 360. Past
    // that the sine changes sign, so WhaleBody stops at 362 and DrawWhale caps x at 360.
    return 70.0f - 5.0f * std::sin(x / 360.0f * kPi);
}

// Half the body's thickness at x, before the belly and back factors. The pieces have to agree
// where they meet: 44 at x = 34, 51 at x = 120 and 8 at x = 350. Changing one constant without its
// neighbour puts a step in the outline.
float WhaleHalf(float x)
{
    if (x < 0.0f)
        return -1.0f;
    // The root rises steeply from 0 and so makes a blunt, round head: at x = 8.5 the half
    // thickness is already 44 * 0.5 = 22.
    if (x < 34.0f)
        return 44.0f * std::sqrt(x / 34.0f);
    if (x < 120.0f)
        return 44.0f + 7.0f * Smoothstep(34.0f, 120.0f, x);
    if (x < 350.0f)
        return 51.0f - 43.0f * Smoothstep(120.0f, 350.0f, x);
    // A straight taper, 6 at x = 360, that would reach 0 at x = 390. Callers therefore bound x:
    // WhaleBody at 362, the shading at 350.
    return 8.0f - 2.0f * (x - 350.0f) / 10.0f;
}

// Field of the trunk, measured straight up or down from the centre line and not to the nearest
// edge point. The sign tells inside from outside; the size is just a rough distance where the
// outline is steep.
float WhaleBody(float x, float y)
{
    // A large positive value means far outside, so the union in WhaleShape leaves the rest to the
    // fluke. That one starts at x = 340 and overlaps the trunk by 22, which hides this straight
    // end.
    if (x > 362.0f)
        return 1e3f;
    const float h = WhaleHalf(x);
    // At or left of the nose the field is the distance to the nose point plus 0.5. It is never
    // negative, so no body appears there, yet the soft edge and the rim still find a smoothly
    // rising field.
    if (h <= 0.0f)
        return std::hypot(x, y - WhaleSpine(0.0f)) + 0.5f;
    const float c = WhaleSpine(x);
    // The belly is fuller than the back.
    const float half = y > c ? h * 1.06f : h * 0.92f;
    return std::fabs(y - c) - half;
}

float WhaleFluke(float x, float y)
{
    // Points are listed as x, y pairs. The two lobes share a strip around y = 70 at the root, so
    // no seam opens between them.
    const std::vector<float> upper{340, 66, 366, 48, 392, 24, 404, 20, 394, 46, 384, 68, 340, 72};
    const std::vector<float> lower{340, 68, 384, 72, 394, 94, 404, 120, 392, 116, 366, 92, 340, 74};
    return sdf::Union(sdf::Polygon(x, y, upper), sdf::Polygon(x, y, lower));
}

float WhaleFins(float x, float y)
{
    // Pectoral fin sweeping back from under the chest; a small dorsal fin far back.
    const float pectoral = sdf::Capsule(x, y, 118.0f, 98.0f, 176.0f, 122.0f, 7.0f);
    // Both ends of the fin's base, at y = 58 and 62, lie inside the trunk, whose back is near y =
    // 50 at x = 276. If the back is lowered they must go down too, or the fin floats.
    const std::vector<float> dorsal{276, 58, 292, 40, 300, 40, 304, 62};
    return sdf::Union(pectoral, sdf::Polygon(x, y, dorsal));
}

float WhaleShape(float x, float y)
{
    // The fluke joins the trunk with a plain edge, while the fins are blended in over a width of 4
    // and seem to grow out of the body.
    return sdf::Smooth(sdf::Union(WhaleBody(x, y), WhaleFluke(x, y)), WhaleFins(x, y), 4.0f);
}

bool DrawWhale(const ToolOptions& o, Canvas& canvas)
{
    // Pixels are shifted into the coordinates of the whole drawing. With x0=40, column 10 samples
    // x = 50, the same point as column 50 of a strip with x0=0, so overlapping strips agree in
    // outline and colour before the fade.
    const float x0 = float(o.Number("x0", 0.0));
    const float y0 = float(o.Number("y0", 0.0));
    const Field shape = [=](float x, float y) { return WhaleShape(x + x0, y + y0); };
    canvas.Fill([&](float x, float y) { return shape(x, y) - 1.2f; }, Colour{0.42f, 0.46f, 0.5f, 1.0f});
    canvas.Fill(shape,
                [=](float px, float py)
                {
                    const float x = px + x0, y = py + y0;
                    // On the fluke the centre line and thickness mean nothing, so both are held at
                    // their values by the tail. The floor of 6 also serves the nose, where
                    // WhaleHalf gives 0 or -1 and would spoil the division below.
                    const float c = WhaleSpine(std::min(x, 360.0f));
                    const float h = std::max(WhaleHalf(std::min(x, 350.0f)), 6.0f);
                    // Dark back, pale belly: the game's tint makes it a sea-green silhouette.
                    const float v = Clamp01((y - c) / h * 0.5f + 0.5f);
                    // v runs from 0 at the back through 0.5 on the centre line to 1 at the belly.
                    // This light stays at 0.58 up to v = 0.25 and is full from 0.85.
                    float light = 0.58f + 0.42f * Smoothstep(0.25f, 0.85f, v);
                    // Throat grooves under the jaw.
                    if (x > 16.0f && x < 130.0f && v > 0.72f)
                    {
                        // The sine peaks about every 3.5 pixels of height (pi / 0.9), and the
                        // first Smoothstep keeps just the peaks, as thin lines. The second fades
                        // them in from v = 0.72, so the grooved area has no hard upper edge.
                        const float groove = std::fabs(std::sin((y - c) * 0.9f + x * 0.02f));
                        light -= 0.1f * Smoothstep(0.85f, 1.0f, groove) * Smoothstep(0.72f, 0.8f, v);
                    }
                    // A soft top-light along the back.
                    light += 0.12f * Clamp01(1.0f - std::fabs(v - 0.22f) * 6.0f);
                    return Colour{light * 0.96f, light * 0.99f, light, 1.0f};
                });
    // Mouth line and eye.
    canvas.Fill([=](float x, float y)
                { return sdf::Capsule(x + x0, y + y0, 6.0f, 80.0f, 70.0f, 90.0f, 1.2f); },
                Colour{0.38f, 0.42f, 0.46f, 1.0f});
    canvas.Fill([=](float x, float y) { return sdf::Circle(x + x0, y + y0, 58.0f, 76.0f, 3.4f); },
                Colour{0.16f, 0.2f, 0.24f, 1.0f});
    canvas.Fill([=](float x, float y) { return sdf::Circle(x + x0, y + y0, 57.0f, 75.0f, 1.1f); },
                Colour{0.95f, 0.97f, 1.0f, 0.9f});
    // fade=n: the strip's last n columns fade out over the next part, so the joint shows no cut;
    // the first and last columns stay clear, so filtering never wraps an edge round.
    const int fade = o.Integer("fade", 0);
    // This pass works on finished pixels and must stay last: anything painted after it would show
    // at full strength in the faded columns.
    const int w = canvas.Width();
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < w; ++x)
        {
            float k = 1.0f;
            // With w = 50 and fade=8, column 42 keeps 7/8, column 43 keeps 6/8 and column 49 keeps
            // nothing.
            if (fade > 0 && x >= w - fade)
                k = Clamp01(float(w - 1 - x) / float(fade));
            // Strips with x0 = 0 hold the start of the head and keep their first column.
            if (x == 0 && x0 > 0.0f)
                k = 0.0f;
            if (k < 1.0f)
            {
                // Colour is scaled along with alpha because it is stored already multiplied by
                // alpha; lowering alpha alone would leave the faded columns too bright.
                Colour c = canvas.Get(x, y);
                canvas.Set(x, y, Colour{c.r * k, c.g * k, c.b * k, c.a * k});
            }
        }
    return true;
}

// ---------------------------------------------------------------------------------------------
// tube creature ("towermone"): a ringed stalk and a crown of feathery tentacles

bool DrawTubeStalk(const ToolOptions& o, Canvas& canvas)
{
    const Colour base = ColourOption(o, "colour", Colour{0.85f, 0.42f, 0.36f, 1.0f});
    const float w = canvas.Width(), h = canvas.Height();
    const Field shape = [=](float x, float y)
    {
        // The half width grows from 26 percent of w at the top to 38 percent at the foot, with a
        // ripple of 1.5 pixels. Taking the maximum of the fields keeps what lies inside all of
        // them: between the walls, below y = 2 and above h - 1. The gap at the top leaves room for
        // the 1.6 pixel rim.
        const float t = y / h; // 0 top, 1 bottom
        const float half = w * (0.26f + 0.12f * t) + 1.5f * std::sin(y * 0.35f);
        return std::max(std::fabs(x - w * 0.5f) - half, std::max(2.0f - y, y - (h - 1.0f)));
    };
    LitBody(canvas, shape, base, w * 0.5f, h * 0.3f, w * 0.6f);
    // Rings of the tube.
    canvas.Fill(
        [=](float x, float y)
        {
            const float ring = std::fabs(std::fmod(y + 6.0f, 11.0f) - 5.5f) - 1.0f;
            return std::max(shape(x, y) + 2.0f, ring);
        },
        WithAlpha(Scale(base, 0.55f), 0.55f));
    return true;
}

bool DrawTubeCrown(const ToolOptions& o, Canvas& canvas)
{
    const Colour base = ColourOption(o, "colour", Colour{1.0f, 0.62f, 0.3f, 1.0f});
    const Colour tip = ColourOption(o, "tip", Colour{1.0f, 0.93f, 0.55f, 1.0f});
    const float w = canvas.Width(), h = canvas.Height();
    const float cx = w * 0.5f, cy = h - 4.0f;
    const int n = 11;
    for (int i = 0; i < n; ++i)
    {
        // The arms fan out from 0.12 pi to 0.88 pi; arm 5 of 0..10 gets 0.5 pi and stands upright.
        // The sine is subtracted below because y grows downwards.
        const float a = kPi * (0.12f + 0.76f * float(i) / float(n - 1));
        const float len = h * (0.78f + 0.16f * std::sin(float(i) * 1.7f));
        const float ex = cx - std::cos(a) * len * 0.95f, ey = cy - std::sin(a) * len;
        // The middle joint is pushed up to 4 pixels sideways, away from the centre, so the outer
        // arms bow outwards and the upright one stays straight.
        const float mx = (cx + ex) * 0.5f - std::cos(a) * 4.0f, my = (cy + ey) * 0.5f;
        const Field arm = [=](float x, float y) {
            return sdf::Union(sdf::Capsule(x, y, cx, cy, mx, my, 3.2f),
                              sdf::Capsule(x, y, mx, my, ex, ey, 2.6f));
        };
        canvas.Fill([&](float x, float y) { return arm(x, y) - 1.2f; }, Scale(base, 0.4f));
        canvas.Fill(arm,
                    [=](float x, float y)
                    {
                        // Measured from the root, not along the arm; the tip colour starts to show
                        // halfway out.
                        const float t = Clamp01(std::hypot(x - cx, y - cy) / len);
                        return Mix(base, tip, Smoothstep(0.5f, 1.0f, t));
                    });
        // Feathery side barbs.
        for (int k = 1; k < 6; ++k)
        {
            const float t = float(k) / 6.0f;
            const float bx = cx + (ex - cx) * t, by = cy + (ey - cy) * t;
            // A vector about 5 pixels long across the arm. The barbs take it in both directions,
            // and the extra -2 on their end points tilts each pair upwards. They start on the
            // straight line from root to tip, at 1/6 to 5/6 of its length.
            const float nx = -(ey - cy) / len * 5.0f, ny = (ex - cx) / len * 5.0f;
            canvas.Fill(
                [=](float x, float y)
                {
                    return sdf::Union(sdf::Capsule(x, y, bx, by, bx + nx, by + ny - 2.0f, 0.8f),
                                      sdf::Capsule(x, y, bx, by, bx - nx, by - ny - 2.0f, 0.8f));
                },
                WithAlpha(Mix(base, tip, t), 0.85f));
        }
    }
    // The mouth ring the tentacles grow from.
    LitBody(
        canvas, [=](float x, float y) { return sdf::Ellipse(x, y, cx, cy - 2.0f, w * 0.16f, 5.0f); },
        Scale(base, 0.8f), cx, cy - 2.0f, w * 0.16f, 1.0f);
    return true;
}

// ---------------------------------------------------------------------------------------------
// anemone: a soft column and curling tentacles

bool DrawAnemoneBody(const ToolOptions& o, Canvas& canvas)
{
    const Colour base = ColourOption(o, "colour", Colour{0.62f, 0.3f, 0.62f, 1.0f});
    const float w = canvas.Width(), h = canvas.Height();
    const Field shape = [=](float x, float y)
    {
        // The square keeps the upper column nearly straight and widens it towards the foot, from
        // 30 to 46 percent of w on either side. The flat cut at 0.12 h is hidden by the disc,
        // which is painted last and spans 0.07 h to 0.21 h.
        const float t = y / h;
        const float half = w * (0.3f + 0.16f * t * t) + 2.0f * std::sin(y * 0.2f);
        return std::max(std::fabs(x - w * 0.5f) - half, std::max(h * 0.12f - y, y - (h - 2.0f)));
    };
    LitBody(canvas, shape, base, w * 0.45f, h * 0.4f, w * 0.5f);
    // Pale stripes down the column.
    canvas.Fill([=](float x, float y)
                { return std::max(shape(x, y) + 2.5f, std::fabs(std::fmod(x + 4.0f, 14.0f) - 7.0f) - 1.6f); },
                WithAlpha(Colour{1.0f, 0.85f, 0.95f, 1.0f}, 0.22f));
    // The rim of the disc at the top.
    LitBody(
        canvas,
        [=](float x, float y) { return sdf::Ellipse(x, y, w * 0.5f, h * 0.14f, w * 0.36f, h * 0.07f); },
        Scale(base, 1.15f), w * 0.5f, h * 0.14f, w * 0.36f, 1.2f);
    return true;
}

bool DrawAnemoneTentacle(const ToolOptions& o, Canvas& canvas)
{
    const Colour base = ColourOption(o, "colour", Colour{0.95f, 0.45f, 0.7f, 1.0f});
    const Colour tip = ColourOption(o, "tip", Colour{1.0f, 0.9f, 0.95f, 1.0f});
    const float w = canvas.Width(), h = canvas.Height();
    // Moves the tip sideways by bend * 0.35 * w: at w = 40 the default 0.3 gives 4.2 pixels to the
    // right, and a negative value leans left. The square of t keeps the root upright, so the foot
    // stays at the pivot whatever the bend.
    const float bend = float(o.Number("bend", 0.3));
    const Field shape = [=](float x, float y)
    {
        const float t = 1.0f - y / h; // 0 at the root (bottom), 1 at the tip
        const float cx = w * 0.5f + bend * w * 0.35f * t * t;
        const float half = w * 0.3f * (1.0f - 0.7f * t);
        return std::max(std::fabs(x - cx) - half, std::max(3.0f - y, y - h));
    };
    canvas.Fill([&](float x, float y) { return shape(x, y) - 1.2f; }, Scale(base, 0.4f));
    canvas.Fill(shape,
                [=](float x, float y)
                {
                    const float t = 1.0f - y / h;
                    const float cx = w * 0.5f + bend * w * 0.35f * t * t;
                    // side and cx repeat the bend of the shape above, so the shading follows the
                    // curve. Light falls from 1.05 at the left to 0.75 at the right.
                    const float side = Clamp01(0.5f + (x - cx) / (w * 0.5f));
                    Colour c = Mix(base, tip, Smoothstep(0.45f, 1.0f, t));
                    return Scale(c, 1.05f - 0.3f * side);
                });
    canvas.Fill(
        [=](float x, float y)
        {
            // The same centre line taken at t = 1. The knob's radius of 0.13 w is more than the
            // tip's half width of 0.09 w, so it rounds off the flat end.
            const float cx = w * 0.5f + bend * w * 0.35f;
            return sdf::Circle(x, y, cx, 5.0f, w * 0.13f);
        },
        tip);
    return true;
}

// ---------------------------------------------------------------------------------------------
// crab: body, claws, legs, eye stalks, eyeballs, pupils and lids

bool DrawCrabPart(const std::string& part, const ToolOptions& o, Canvas& canvas)
{
    const Colour red = ColourOption(o, "colour", Colour{0.85f, 0.23f, 0.16f, 1.0f});
    const float w = canvas.Width(), h = canvas.Height();
    if (part == "body")
    {
        const Field shape = [=](float x, float y)
        {
            // The shell is an ellipse cut level at 0.8 h and blended with a rounded plate along
            // that cut, which gives the crab a broad, flat underside.
            const float shell = sdf::Ellipse(x, y, w * 0.5f, h * 0.52f, w * 0.46f, h * 0.4f);
            const float flat = y - h * 0.8f;
            return sdf::Smooth(std::max(shell, flat),
                               sdf::RoundBox(x, y, w * 0.5f, h * 0.78f, w * 0.38f, h * 0.08f, 6.0f), 6.0f);
        };
        LitBody(canvas, shape, red, w * 0.5f, h * 0.5f, w * 0.45f, 1.8f);
        // Speckles and a smile.
        Random rng(7);
        // The generator has a fixed seed, so the speckles land in the same places on each run.
        // Adding or reordering draws moves the ones that follow.
        for (int i = 0; i < 14; ++i)
        {
            const float sx = rng.Range(0.2f, 0.8f) * w, sy = rng.Range(0.25f, 0.6f) * h,
                        r = rng.Range(1.5f, 3.0f);
            // The maximum with shape + 4 keeps speckles at least 4 pixels inside the outline.
            canvas.Fill([=](float x, float y)
                        { return std::max(sdf::Circle(x, y, sx, sy, r), shape(x, y) + 4.0f); },
                        WithAlpha(Colour{1.0f, 0.75f, 0.6f, 1.0f}, 0.5f));
        }
        canvas.Fill(
            [=](float x, float y)
            {
                // The absolute value turns the circle into a thin ring, and the second field keeps
                // the part below 0.62 h, which is the smile.
                const float arc = std::fabs(sdf::Circle(x, y, w * 0.5f, h * 0.5f, w * 0.16f)) - 1.3f;
                return std::max(arc, h * 0.62f - y);
            },
            Scale(red, 0.3f));
        return true;
    }
    if (part == "claw")
    {
        // An open pincer pointing up, its arm at the bottom.
        const Field shape = [=](float x, float y)
        {
            const float arm = sdf::Capsule(x, y, w * 0.5f, h - 6.0f, w * 0.5f, h * 0.58f, w * 0.14f);
            const float palm = sdf::Ellipse(x, y, w * 0.5f, h * 0.45f, w * 0.36f, h * 0.22f);
            // The wedge ends at y = -2, above the picture, so the cut runs right through the top
            // edge. It is taken from the fingers alone; the palm, added afterwards, fills its
            // lower end again. The opening leans right, which is why a second claw needs mirror=1.
            const float gap = sdf::Polygon(x, y, {w * 0.5f, h * 0.4f, w * 0.62f, -2.0f, w * 0.9f, -2.0f});
            const float fingers =
                sdf::Subtract(sdf::Ellipse(x, y, w * 0.52f, h * 0.26f, w * 0.4f, h * 0.24f), gap);
            return sdf::Smooth(sdf::Union(arm, palm), fingers, 3.0f);
        };
        LitBody(canvas, shape, red, w * 0.45f, h * 0.4f, w * 0.4f, 1.6f);
        return true;
    }
    if (part == "legs")
    {
        // Four legs a side, bent down and out, drawn as one piece behind the body.
        for (int side = -1; side <= 1; side += 2)
            for (int i = 0; i < 4; ++i)
            {
                // a is the hip, k the knee and f the foot; the knee lies above its hip, so the leg
                // arches. side mirrors the offsets about the middle.
                const float ax = w * 0.5f + side * w * (0.14f + 0.05f * i), ay = h * (0.25f + 0.1f * i);
                const float kx = w * 0.5f + side * w * (0.34f + 0.03f * i), ky = h * (0.12f + 0.12f * i);
                const float fx = w * 0.5f + side * w * (0.44f + 0.02f * i), fy = h * (0.7f + 0.08f * i);
                const Field leg = [=](float x, float y) {
                    return sdf::Union(sdf::Capsule(x, y, ax, ay, kx, ky, 4.0f),
                                      sdf::Capsule(x, y, kx, ky, fx, fy, 3.0f));
                };
                // Lighting legs one at a time gives each its own dark rim, which keeps them apart
                // where they cross.
                LitBody(canvas, leg, Scale(red, 0.85f), (ax + fx) * 0.5f, (ay + fy) * 0.5f, 14.0f, 1.4f);
            }
        return true;
    }
    if (part == "stalk")
    {
        const Field shape = [=](float x, float y)
        { return sdf::Capsule(x, y, w * 0.5f, h - 3.0f, w * 0.5f, 3.0f, w * 0.3f); };
        LitBody(canvas, shape, red, w * 0.4f, h * 0.4f, w * 0.5f, 1.2f);
        return true;
    }
    if (part == "eye")
    {
        const Field shape = [=](float x, float y)
        { return sdf::Circle(x, y, w * 0.5f, h * 0.5f, w * 0.46f); };
        LitBody(canvas, shape, Colour{1.0f, 0.97f, 0.9f, 1.0f}, w * 0.5f, h * 0.5f, w * 0.46f, 1.3f);
        return true;
    }
    if (part == "pupil")
    {
        canvas.Fill([=](float x, float y) { return sdf::Circle(x, y, w * 0.5f, h * 0.5f, w * 0.46f); },
                    Colour{0.04f, 0.08f, 0.16f, 1.0f});
        canvas.Fill([=](float x, float y) { return sdf::Circle(x, y, w * 0.36f, h * 0.34f, w * 0.14f); },
                    Colour{1.0f, 1.0f, 1.0f, 0.9f});
        return true;
    }
    if (part == "lid" || part == "lidclosed")
    {
        // The upper lid: a cap over the top of the eyeball, or the whole eyeball when closed.
        const bool closed = part == "lidclosed";
        // The lid's radius is 0.48 w against the eyeball's 0.46 w, so in pictures of equal size
        // the lid covers the ball's edge.
        const Field shape = [=](float x, float y)
        {
            const float ball = sdf::Circle(x, y, w * 0.5f, h * 0.5f, w * 0.48f);
            return closed ? ball : std::max(ball, y - h * 0.3f);
        };
        LitBody(canvas, shape, Scale(red, 1.05f), w * 0.5f, h * 0.3f, w * 0.45f, 1.2f);
        if (closed)
            canvas.Fill(
                [=](float x, float y)
                { return std::max(std::fabs(y - h * 0.55f) - 1.2f, std::fabs(x - w * 0.5f) - w * 0.34f); },
                Scale(red, 0.3f));
        return true;
    }
    // Nothing has been painted at this point; DrawDecorArt turns the result into the error text.
    return false;
}
} // namespace

bool DrawDecorArt(const std::string& generator, const ToolOptions& options, Canvas& canvas,
                  std::string& error, bool& handled)
{
    // Set before the tests so that false with handled true means a known generator with bad
    // options. A name that matches nothing resets it at the end.
    handled = true;
    if (generator == "whale")
        return DrawWhale(options, canvas);
    if (generator == "tubestalk")
        return DrawTubeStalk(options, canvas);
    if (generator == "tubecrown")
        return DrawTubeCrown(options, canvas);
    if (generator == "anemonebody")
        return DrawAnemoneBody(options, canvas);
    if (generator == "anemonetentacle")
        return DrawAnemoneTentacle(options, canvas);
    if (generator == "crab")
    {
        const std::string part = options.Text("part", "body");
        // mirror=1: the part as seen from the other side (the right claw).
        const bool mirror = options.Integer("mirror", 0) != 0;
        if (DrawCrabPart(part, options, canvas))
        {
            // Finished pixels are swapped in pairs, so the highlight changes sides too. The loop
            // stops at half the width, since going on would swap them back; at width 5 columns 0
            // and 4, then 1 and 3 change places and column 2 stays.
            if (mirror)
                for (int y = 0; y < canvas.Height(); ++y)
                    for (int x = 0; x < canvas.Width() / 2; ++x)
                    {
                        const Colour a = canvas.Get(x, y), b = canvas.Get(canvas.Width() - 1 - x, y);
                        canvas.Set(x, y, b);
                        canvas.Set(canvas.Width() - 1 - x, y, a);
                    }
            return true;
        }
        error = "unknown crab part '" + part + "'";
        return false;
    }
    handled = false;
    return false;
}

} // namespace qvtool
