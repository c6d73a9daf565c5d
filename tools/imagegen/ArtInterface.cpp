// Interface art: buttons, panels, pointers, particles, bars, the emblem, icons, frame strips
// (spinner, bubbles, turn sheets) and the ability and upgrade medallions.
// Sections:
//   Buttons and panels
//   Pointers and particles
//   Bars and the emblem
//   Icons
//   Frame strips
//   The ability and upgrade medallions
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "tools/imagegen/ArtPainters.h"

namespace qvtool
{

// ---------------------------------------------------------------------------------------------
// Buttons and panels

// Rounded, bevelled button face in one of its four states.
void DrawButton(const ToolOptions& o, Canvas& canvas)
{
    // Any state other than hover, pressed or disabled is drawn as the idle button.
    const std::string state = o.Text("state", "idle");
    Colour base = ColourOption(o, "colour", Colour{0.12f, 0.55f, 0.72f, 1});
    const float w = canvas.Width(), h = canvas.Height();
    const float radius = static_cast<float>(o.Number("radius", std::min(w, h) * 0.35f));
    if (state == "hover")
        base = Scale(base, 1.25f);
    else if (state == "pressed")
        base = Scale(base, 0.8f);
    else if (state == "disabled")
    {
        // The weights add up to 1, so grey stays within the range of the channels. The default
        // colour gives 0.036 + 0.275 + 0.144 = 0.455, and the mix then moves each channel 80% of
        // the way there, red from 0.12 to about 0.39.
        float grey = 0.3f * base.r + 0.5f * base.g + 0.2f * base.b;
        base = Mix(base, Colour{grey, grey, grey, 1}, 0.8f);
        base.a = 0.75f;
    }
    const float inset = 3.0f, press = state == "pressed" ? 1.0f : 0.0f;
    // The face runs from 4 pixels below the top to 4 above the bottom. Pressed, it sits one pixel
    // lower, at 5 and 3, which still leaves room for the outline of 1.5 pixels.
    Field shape = [=](float x, float y)
    { return sdf::RoundBox(x, y, w / 2, h / 2 + press, w / 2 - inset, h / 2 - inset - 1, radius); };
    Canvas layer(canvas.Width(), canvas.Height());
    layer.Fill([&](float x, float y) { return shape(x, y) - 1.5f; }, Scale(base, 0.3f));
    layer.Fill(shape,
               [&](float, float y)
               {
                   float t = (y - inset) / (h - 2 * inset);
                   Colour c = Mix(Scale(base, 1.35f), Scale(base, 0.7f), Clamp01(t));
                   // Sets the alpha to the base's own, so that the shading cannot change the 0.75
                   // of the disabled state.
                   c.a = base.a;
                   return c;
               });
    // Glassy upper half.
    layer.Fill([&](float x, float y) { return std::max(shape(x, y) + 3.0f, y - h * 0.48f); },
               [&](float, float y) {
                   // Fades from 0.35 at the top of the face to nearly zero where the clip at 48%
                   // of the height cuts it, so the gloss ends without a hard edge.
                   return Colour{1, 1, 1, 0.35f * Clamp01(1.0f - (y - inset) / (h * 0.45f))};
               });
    // Inner rim line.
    layer.Fill([&](float x, float y) { return std::fabs(shape(x, y) + 2.0f) - 0.6f; },
               Colour{1, 1, 1, 0.25f});
    // For hover, a light colour and no shift downwards turn the shadow into a halo around the
    // button.
    if (state == "hover")
        canvas.DropShadow(layer, 0, 0, 4, Colour{0.6f, 0.95f, 1.0f, 0.8f});
    else
        canvas.DropShadow(layer, 0, 2, 2, Colour{0, 0.05f, 0.1f, 0.5f});
    canvas.Composite(layer);
}

// Translucent panel with a soft border; with frame=1 only the border is drawn.
void DrawPanel(const ToolOptions& o, Canvas& canvas)
{
    const Colour fill = ColourOption(o, "colour", Colour{0.03f, 0.16f, 0.3f, 0.82f});
    const Colour border = ColourOption(o, "border", Colour{0.55f, 0.85f, 0.95f, 1});
    const float w = canvas.Width(), h = canvas.Height();
    const float radius = static_cast<float>(o.Number("radius", 18));
    const float thickness = static_cast<float>(o.Number("thickness", 3));
    const bool frameOnly = o.Integer("frame", 0) != 0;
    const float inset = 6.0f;
    Field shape = [=](float x, float y)
    { return sdf::RoundBox(x, y, w / 2, h / 2, w / 2 - inset, h / 2 - inset, radius); };
    Canvas layer(canvas.Width(), canvas.Height());
    if (!frameOnly)
    {
        layer.Fill(shape,
                   [&](float x, float y)
                   {
                       float t = y / h;
                       Colour c = Mix(Scale(fill, 1.3f), Scale(fill, 0.75f), t);
                       // Slow noise, in patches of about 40 pixels, clouds the fill. A value of
                       // 0.5 leaves the shade alone, since 0.92 + 0.16 * 0.5 = 1.
                       float n = Fbm(x / 40.0f, y / 40.0f, 3, 3);
                       c = Scale(c, 0.92f + 0.16f * n);
                       c.a = fill.a;
                       return c;
                   });
        // The sheen starts 2 pixels inside the border's inner edge and keeps to the top quarter;
        // its alpha falls to zero on the same line where the clip ends it.
        layer.Fill([&](float x, float y) { return std::max(shape(x, y) + thickness + 2, y - h * 0.25f); },
                   [&](float, float y) {
                       return Colour{1, 1, 1, 0.12f * Clamp01(1.0f - y / (h * 0.25f))};
                   });
    }
    // The band runs from the panel's edge to thickness pixels inside it, so a thicker border grows
    // inwards and the outer size stays the same. With frame=1 the layer holds just this band and
    // the thin line next to it, and the shadow follows them.
    layer.Fill([&](float x, float y) { return std::fabs(shape(x, y) + thickness * 0.5f) - thickness * 0.5f; },
               [&](float, float y) { return Mix(border, Scale(border, 0.6f), y / h); });
    layer.Fill([&](float x, float y) { return std::fabs(shape(x, y) + thickness + 1.5f) - 0.5f; },
               WithAlpha(border, 0.35f));
    canvas.DropShadow(layer, 0, 3, 4, Colour{0, 0.02f, 0.08f, 0.5f});
    canvas.Composite(layer);
}

// ---------------------------------------------------------------------------------------------
// Pointers and particles

// The mouse pointer: an arrow (hot spot at the top-left corner) or a pointing hand.
bool DrawPointer(const ToolOptions& o, Canvas& canvas, std::string& error)
{
    const std::string style = o.Text("style", "arrow");
    // One unit of a 32 x 32 drawing grid. The coordinates below are given in these units, so the
    // pointer scales with the canvas's shorter side.
    const float s = std::min(canvas.Width(), canvas.Height()) / 32.0f;
    Canvas layer(canvas.Width(), canvas.Height());
    Colour fill = ColourOption(o, "colour", Colour{1.0f, 0.97f, 0.88f, 1});
    Colour edge{0.05f, 0.12f, 0.2f, 1};
    Field shape;
    if (style == "arrow")
    {
        // Pairs of x and y, seven corners in all, starting at the tip. The tip is 1.5 units from
        // both edges, just enough for the outline of 1.4 units.
        std::vector<float> pts = {1.5f * s, 1.5f * s,  1.5f * s,  22 * s,    7 * s,     17 * s,    11 * s,
                                  26 * s,   14.5f * s, 24.5f * s, 10.5f * s, 15.5f * s, 17.5f * s, 15.5f * s};
        // Captured by copy, because pts ends with this block while shape is called further down.
        shape = [=](float x, float y) { return sdf::Polygon(x, y, pts); };
    }
    else if (style == "hand")
    {
        shape = [=](float x, float y)
        {
            float finger = sdf::Capsule(x, y, 9 * s, 3.5f * s, 9 * s, 14 * s, 2.6f * s);
            float palm = sdf::RoundBox(x, y, 13 * s, 20 * s, 7.5f * s, 7 * s, 3 * s);
            // The large start value lies outside everything, so the first circle replaces it. The
            // other loops that collect a minimum start in the same way.
            float knuckles = 1e9f;
            for (int i = 0; i < 3; ++i)
                knuckles = std::min(knuckles, sdf::Circle(x, y, (12.5f + i * 3.6f) * s, 13.5f * s, 2.4f * s));
            float thumb = sdf::Capsule(x, y, 6 * s, 19 * s, 3.5f * s, 15 * s, 2.3f * s);
            return std::min(std::min(finger, palm), std::min(knuckles, thumb));
        };
    }
    else
    {
        error = "unknown pointer style '" + style + "'";
        return false;
    }
    // The outline is the same shape grown by 1.4 units and painted first, so only its margin
    // remains visible around the fill.
    layer.Fill([&](float x, float y) { return shape(x, y) - 1.4f * s; }, edge);
    layer.Fill(shape,
               [&](float x, float y) { return Mix(fill, Scale(fill, 0.78f), Clamp01((x + y) / (40 * s))); });
    // The casts cut off fractions: on a 32 pixel canvas the three values are 1, 1 and 1, on a 16
    // pixel one they are 0, 0 and 0.
    canvas.DropShadow(layer, static_cast<int>(s), static_cast<int>(s * 1.5f), static_cast<int>(s),
                      Colour{0, 0, 0, 0.45f});
    canvas.Composite(layer);
    return true;
}

// Particles and small effects, centred in the canvas.
bool DrawParticle(const ToolOptions& o, Canvas& canvas, std::string& error)
{
    const std::string style = o.Text("style", "glow");
    const Colour colour = ColourOption(o, "colour", Colour{1, 1, 1, 1});
    const float w = canvas.Width(), h = canvas.Height();
    const float cx = w / 2, cy = h / 2, r = std::min(w, h) / 2;
    if (style == "glow")
    {
        canvas.Shade(
            [&](float x, float y)
            {
                // 1 in the centre and 0 at the distance r. Squared, it fades out smoothly: halfway
                // to the edge the alpha is 0.25, and at r it is 0, so no edge of the disc shows.
                float d = Clamp01(1.0f - std::hypot(x - cx, y - cy) / r);
                return WithAlpha(Mix(colour, Colour{1, 1, 1, 1}, d * d * 0.6f), d * d);
            });
    }
    else if (style == "sparkle")
    {
        canvas.Shade(
            [&](float x, float y)
            {
                float dx = std::fabs(x - cx) / r, dy = std::fabs(y - cy) / r;
                // Two crossed beams. The first factor limits a beam's width to an eighth of r on
                // each side, the second fades it along its length to nothing at r.
                float cross = Clamp01(1.0f - dx * 8.0f) * Clamp01(1.0f - dy) +
                              Clamp01(1.0f - dy * 8.0f) * Clamp01(1.0f - dx);
                // Weaker rays on the diagonals, where dx and dy are equal. They end where dx + dy
                // reaches 0.625, so at about 0.31 of r in each direction.
                float diag =
                    Clamp01(1.0f - std::fabs(dx - dy) * 10.0f) * Clamp01(1.0f - (dx + dy) * 1.6f) * 0.5f;
                float core = Clamp01(1.0f - std::hypot(dx, dy) * 3.0f);
                float a = Clamp01(cross + diag + core);
                return WithAlpha(Mix(colour, Colour{1, 1, 1, 1}, core), a);
            });
    }
    else if (style == "bubble")
    {
        Field circle = [=](float x, float y) { return sdf::Circle(x, y, cx, cy, r - 1.5f); };
        canvas.Fill(circle,
                    [&](float x, float y)
                    {
                        float d = Clamp01(std::hypot(x - cx, y - cy) / (r - 1.5f));
                        // The sixth power keeps the middle clear and puts the colour into the rim:
                        // the alpha is 0.08 in the centre, about 0.09 halfway out and 0.63 at the
                        // edge.
                        return WithAlpha(colour, 0.08f + 0.55f * std::pow(d, 6.0f));
                    });
        canvas.Fill([&](float x, float y)
                    { return sdf::Ellipse(x, y, cx - r * 0.35f, cy - r * 0.4f, r * 0.28f, r * 0.18f); },
                    Colour{1, 1, 1, 0.85f}, 1.5f);
        canvas.Fill([&](float x, float y)
                    { return sdf::Circle(x, y, cx + r * 0.38f, cy + r * 0.35f, r * 0.08f); },
                    Colour{1, 1, 1, 0.5f}, 1.5f);
    }
    else if (style == "dust")
    {
        Random rng(static_cast<unsigned>(o.Integer("seed", 9)));
        for (int i = 0; i < 7; ++i)
        {
            // Angle, distance and size are taken from the generator in this order; changing the
            // order changes the puff that a seed gives. A blob reaches at most 0.6 r + 0.3 r = 0.9
            // r from the centre, not counting its soft edge.
            float a = rng.Range(0, 2 * kPi), d = rng.Range(0, 0.6f) * r, pr = rng.Range(0.12f, 0.3f) * r;
            float px = cx + std::cos(a) * d, py = cy + std::sin(a) * d;
            canvas.Fill([=](float x, float y) { return sdf::Circle(x, y, px, py, pr); },
                        [=](float x, float y)
                        {
                            float t = Clamp01(1.0f - std::hypot(x - px, y - py) / pr);
                            return WithAlpha(colour, 0.25f + 0.5f * t);
                        },
                        2.0f);
        }
    }
    else if (style == "ring")
    {
        canvas.Shade(
            [&](float x, float y)
            {
                float d = std::hypot(x - cx, y - cy) / r;
                // Peaks at 0.78 of r and falls to zero a sixth of r to each side, at about 0.61
                // and 0.95, so the ring ends before the canvas does.
                float a = Clamp01(1.0f - std::fabs(d - 0.78f) * 6.0f);
                return WithAlpha(colour, a * a);
            });
    }
    else if (style == "star")
    {
        // A turn of minus a quarter circle sets one of the five points upright, as y grows
        // downwards.
        canvas.Fill([&](float x, float y)
                    { return sdf::Star(x, y, cx, cy, 5, r * 0.95f, r * 0.42f, -kPi / 2); },
                    [&](float x, float y)
                    {
                        float t = Clamp01(1.0f - std::hypot(x - cx, y - cy) / r);
                        return Mix(colour, Colour{1, 1, 1, 1}, t * 0.7f);
                    });
    }
    else
    {
        error = "unknown particle style '" + style + "'";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Bars and the emblem

// Horizontal bar art: a trough (style=back) or its fill (style=fill).
void DrawBar(const ToolOptions& o, Canvas& canvas)
{
    const std::string style = o.Text("style", "fill");
    const Colour colour = ColourOption(o, "colour", Colour{0.3f, 0.85f, 1.0f, 1});
    const float w = canvas.Width(), h = canvas.Height();
    // The corner radius equals the half height, so both ends are half circles. Every style but
    // back draws the fill with this same outline, which makes a fill match a trough of the same
    // size.
    Field shape = [=](float x, float y)
    { return sdf::RoundBox(x, y, w / 2, h / 2, w / 2 - 1, h / 2 - 1, h / 2 - 1); };
    if (style == "back")
    {
        canvas.Fill(shape, Colour{0.02f, 0.08f, 0.16f, 0.75f});
        canvas.Fill([&](float x, float y) { return std::fabs(shape(x, y) + 0.8f) - 0.8f; },
                    WithAlpha(colour, 0.7f));
        return;
    }
    canvas.Fill(shape,
                [&](float, float y)
                {
                    float t = y / h;
                    Colour c = Mix(Scale(colour, 1.4f), Scale(colour, 0.7f), t);
                    // A bright stripe centred at 30% of the height, mixed in with 0.4 there and
                    // gone at 10% and 50%.
                    float gloss = Clamp01(1.0f - std::fabs(t - 0.3f) * 5.0f) * 0.4f;
                    return Mix(c, Colour{1, 1, 1, 1}, gloss);
                });
}

// The studio emblem and window icon: a nautilus-like spiral shell over a wave disc.
void DrawEmblem(const ToolOptions& o, Canvas& canvas)
{
    const Colour sea = ColourOption(o, "colour", Colour{0.08f, 0.45f, 0.7f, 1});
    const Colour shell = ColourOption(o, "shell", Colour{1.0f, 0.78f, 0.5f, 1});
    const bool disc = o.Integer("disc", 1) != 0;
    const float s = std::min(canvas.Width(), canvas.Height()) / 64.0f;
    const float cx = canvas.Width() / 2.0f, cy = canvas.Height() / 2.0f;
    Canvas layer(canvas.Width(), canvas.Height());
    if (disc)
    {
        Field round = [=](float x, float y) { return sdf::Circle(x, y, cx, cy, 30 * s); };
        layer.Fill([&](float x, float y) { return round(x, y) - 1.2f * s; }, Colour{0.02f, 0.1f, 0.2f, 1});
        layer.Fill(round,
                   [&](float x, float y)
                   {
                       float t = (y - cy + 30 * s) / (60 * s);
                       // Ripples across x, shifted sideways by a slower sine of y so that they
                       // bend. They move the blend from light to dark by up to 0.06.
                       float wave = 0.5f + 0.5f * std::sin(x / (4 * s) + std::sin(y / (7 * s)) * 2);
                       return Mix(Scale(sea, 1.5f), Scale(sea, 0.6f), t + 0.06f * wave);
                   });
    }
    // Spiral shell: chambers of growing radius around the centre.
    Field spiral = [=](float x, float y)
    {
        float d = 1e9f;
        for (int i = 0; i < 26; ++i)
        {
            // 26 overlapping circles form the shell. While t runs from 0 to 1 they go 2.1 turns
            // round the centre, their distance from it grows from 1.5 to 10.8 units and their
            // radius from 1.5 to 10.5, so the shell reaches at most 21.3 units, inside the disc's
            // 30.
            float t = i / 25.0f;
            float a = t * 4.2f * kPi;
            float rad = (2.5f + 15.5f * t) * s;
            float px = cx + std::cos(a) * rad * 0.6f, py = cy + std::sin(a) * rad * 0.6f;
            d = std::min(d, sdf::Circle(x, y, px, py, (1.5f + 9.0f * t) * s));
        }
        return d;
    };
    GlossyBody(layer, spiral, shell, cx, cy, 18 * s, 1.2f * s);
    layer.Fill(
        [&](float x, float y)
        {
            float a = std::atan2(y - cy, x - cx);
            float rad = std::hypot(x - cx, y - cy);
            // The ridges are the lines where the sine is near zero. The term with rad bends them
            // into curves, and the whole factor 5 makes them meet without a seam where atan2 jumps
            // by 2 pi. The 0.15 is a sine value, not a width in pixels.
            float ridge = std::fabs(std::sin(a * 5 + rad / (2.5f * s)));
            return std::max(spiral(x, y) + 1.5f * s, ridge - 0.15f);
        },
        WithAlpha(Scale(shell, 0.6f), 0.6f));
    canvas.DropShadow(layer, 0, static_cast<int>(s), static_cast<int>(s), Colour{0, 0, 0, 0.4f});
    canvas.Composite(layer);
}

// ---------------------------------------------------------------------------------------------
// Icons

// Interface symbols on transparent ground: arrows, check, cross, plus, minus, play, pause,
// question mark and star, filled with a soft gradient and outlined.
bool DrawIcon(const ToolOptions& o, Canvas& canvas, std::string& error)
{
    const std::string shape = o.Text("shape", "check");
    const Colour fill = ColourOption(o, "colour", Colour{1.0f, 0.96f, 0.85f, 1});
    const Colour edge = ColourOption(o, "outline", Colour{0.04f, 0.16f, 0.26f, 1});
    const float s = std::min(canvas.Width(), canvas.Height()) / 32.0f;
    const float cx = canvas.Width() / 2.0f, cy = canvas.Height() / 2.0f;
    Field field;
    // Returns a field rather than a distance. Both lambdas copy what they use, so the result stays
    // valid after this one has returned and can be kept in field.
    auto arrow = [=](float angle)
    {
        // An arrow pointing right, turned by angle (clockwise, y down).
        return [=](float x, float y)
        {
            // Turns the pixel into the arrow's own frame instead of turning the arrow. For angle =
            // pi / 2 a pixel 5 below the centre gets lx = 5 and ly = 0, on the axis towards the
            // head, so that arrow points down.
            float c = std::cos(angle), sn = std::sin(angle);
            float dx = x - cx, dy = y - cy;
            float lx = c * dx + sn * dy, ly = -sn * dx + c * dy;
            float head = sdf::Polygon(lx, ly, {1 * s, -10 * s, 11 * s, 0, 1 * s, 10 * s});
            float shaft = sdf::RoundBox(lx, ly, -4 * s, 0, 7 * s, 3.5f * s, 1.5f * s);
            return std::min(head, shaft) - 1.0f * s;
        };
    };
    if (shape == "right")
        field = arrow(0);
    else if (shape == "down")
        field = arrow(kPi / 2);
    else if (shape == "left")
        field = arrow(kPi);
    else if (shape == "up")
        field = arrow(-kPi / 2);
    else if (shape == "check")
        field = [=](float x, float y)
        {
            // Both strokes share the point 3 units left of and 8 below the centre, so their round
            // ends form the corner.
            return std::min(sdf::Capsule(x, y, cx - 9 * s, cy + 1 * s, cx - 3 * s, cy + 8 * s, 3 * s),
                            sdf::Capsule(x, y, cx - 3 * s, cy + 8 * s, cx + 10 * s, cy - 9 * s, 3 * s));
        };
    else if (shape == "cross")
        field = [=](float x, float y)
        {
            return std::min(sdf::Capsule(x, y, cx - 8 * s, cy - 8 * s, cx + 8 * s, cy + 8 * s, 3 * s),
                            sdf::Capsule(x, y, cx - 8 * s, cy + 8 * s, cx + 8 * s, cy - 8 * s, 3 * s));
        };
    else if (shape == "plus" || shape == "minus")
    {
        bool plus = shape == "plus";
        field = [=](float x, float y)
        {
            float h = sdf::RoundBox(x, y, cx, cy, 10 * s, 3 * s, 1.5f * s);
            return plus ? std::min(h, sdf::RoundBox(x, y, cx, cy, 3 * s, 10 * s, 1.5f * s)) : h;
        };
    }
    else if (shape == "play")
        field = [=](float x, float y)
        {
            return sdf::Polygon(x, y, {cx - 7 * s, cy - 10 * s, cx + 10 * s, cy, cx - 7 * s, cy + 10 * s}) -
                   1.5f * s;
        };
    else if (shape == "pause")
        field = [=](float x, float y)
        {
            return std::min(sdf::RoundBox(x, y, cx - 5 * s, cy, 3 * s, 10 * s, 1.2f * s),
                            sdf::RoundBox(x, y, cx + 5 * s, cy, 3 * s, 10 * s, 1.2f * s));
        };
    else if (shape == "question")
        field = [=](float x, float y)
        {
            float ring = std::fabs(sdf::Circle(x, y, cx, cy - 4 * s, 6.5f * s)) - 2.6f * s;
            // The inner std::max is negative only for pixels left of the centre and below the
            // ring's middle. Negated, it is positive there and removes that quarter of the ring.
            ring = std::max(ring, -std::max(x - cx, (cy - 4 * s) - y)); // open at the lower left
            float stem = sdf::Capsule(x, y, cx + 1 * s, cy + 1 * s, cx, cy + 5 * s, 2.6f * s);
            float dot = sdf::Circle(x, y, cx, cy + 11 * s, 2.8f * s);
            return std::min(std::min(ring, stem), dot);
        };
    else if (shape == "star")
        field = [=](float x, float y)
        { return sdf::Star(x, y, cx, cy + 1 * s, 5, 13 * s, 5.5f * s, -kPi / 2); };
    else
    {
        // Returns before anything is painted, so a failed call leaves the canvas as it was.
        error = "unknown icon shape '" + shape + "'";
        return false;
    }
    Canvas layer(canvas.Width(), canvas.Height());
    layer.Fill([&](float x, float y) { return field(x, y) - 1.6f * s; }, edge);
    layer.Fill(field, [&](float, float y)
               { return Mix(fill, Scale(fill, 0.75f), Clamp01((y - cy + 12 * s) / (24 * s))); });
    canvas.DropShadow(layer, 0, static_cast<int>(s), static_cast<int>(s), Colour{0, 0, 0, 0.4f});
    canvas.Composite(layer);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Frame strips

// Frame strips: frames left to right, then top to bottom, each framewidth x frameheight.
struct Sheet
{
    int fw = 0, fh = 0, frames = 0, cols = 0;
    // Reads the frame layout and checks it against the canvas. A missing frame width or height
    // falls back to the canvas height, which suits one row of square frames. On 256 x 32 pixels
    // that gives 8 columns and one row: 8 frames fit, 9 fail. The centre functions depend on a
    // successful call, since they divide by cols.
    bool Read(const ToolOptions& o, const Canvas& canvas, int defaultFrames, std::string& error)
    {
        fw = o.Integer("framewidth", canvas.Height());
        fh = o.Integer("frameheight", canvas.Height());
        frames = o.Integer("frames", defaultFrames);
        cols = fw > 0 ? canvas.Width() / fw : 0;
        // The order of the tests matters: fh is known to be positive before the division by it. A
        // frame wider than the canvas gives cols = 0 and fails too, so after a true result cols is
        // at least 1.
        if (fw <= 0 || fh <= 0 || frames <= 0 || cols * (canvas.Height() / fh) < frames)
        {
            error = "the sheet does not hold the frames";
            return false;
        }
        return true;
    }
    // With 8 columns of 32 x 32 pixels, frame 9 is in column 1 and row 1, and its centre is at
    // (48, 48).
    float CentreX(int frame) const { return (frame % cols) * fw + fw * 0.5f; }
    float CentreY(int frame) const { return (frame / cols) * fh + fh * 0.5f; }
};

// Loading indicator: a ring of bubbles, one bright bubble running round.
bool DrawSpinner(const ToolOptions& o, Canvas& canvas, std::string& error)
{
    Sheet sheet;
    if (!sheet.Read(o, canvas, 8, error))
        return false;
    const Colour colour = ColourOption(o, "colour", Colour{0.7f, 0.95f, 1.0f, 1});
    const int dots = 8;
    for (int f = 0; f < sheet.frames; ++f)
    {
        float cx = sheet.CentreX(f), cy = sheet.CentreY(f), r = std::min(sheet.fw, sheet.fh) * 0.34f;
        for (int i = 0; i < dots; ++i)
        {
            float a = 2 * kPi * i / dots - kPi / 2;
            // How many steps ago the bright dot passed this one. Adding dots keeps the remainder
            // from going negative. In frame 2 of 8, dot 2 has age 0, dot 1 age 1 and dot 3 age 7,
            // so the tail trails behind as the light runs clockwise.
            int age = ((f * dots / sheet.frames) - i + dots) % dots; // 0 = the bright one
            float k = 1.0f - age / static_cast<float>(dots);
            // The dots shrink with age from 0.26 to about 0.17 of the ring's radius. The outermost
            // point is 0.34 * 1.26 = 0.43 of the frame's shorter side from its centre, so no dot
            // enters the next frame.
            float px = cx + std::cos(a) * r, py = cy + std::sin(a) * r, pr = r * (0.16f + 0.1f * k);
            canvas.Fill(
                [=](float x, float y) { return sdf::Circle(x, y, px, py, pr); },
                [=](float x, float y)
                {
                    float t = Clamp01(1.0f - std::hypot(x - px + pr * 0.3f, y - py + pr * 0.3f) / pr);
                    return WithAlpha(Mix(colour, Colour{1, 1, 1, 1}, t * 0.6f), 0.25f + 0.75f * k * k);
                });
        }
    }
    return true;
}

// A wobbling bubble, one frame per step of the wobble.
bool DrawBubbleAnimation(const ToolOptions& o, Canvas& canvas, std::string& error)
{
    Sheet sheet;
    if (!sheet.Read(o, canvas, 8, error))
        return false;
    const Colour colour = ColourOption(o, "colour", Colour{0.75f, 0.95f, 1.0f, 1});
    for (int f = 0; f < sheet.frames; ++f)
    {
        // The last frame stops one step short of the full turn, so the strip loops without showing
        // the same phase twice in a row.
        float phase = 2 * kPi * f / sheet.frames;
        float cx = sheet.CentreX(f), cy = sheet.CentreY(f), r = std::min(sheet.fw, sheet.fh) * 0.44f;
        // One axis swells while the other shrinks, by up to 6%. The widest radius is 0.44 * 1.06 =
        // 0.47 of the frame's shorter side, still within its half.
        float rx = r * (1.0f + 0.06f * std::sin(phase)), ry = r * (1.0f - 0.06f * std::sin(phase));
        Field bubble = [=](float x, float y) { return sdf::Ellipse(x, y, cx, cy, rx, ry); };
        canvas.Fill(bubble,
                    [=](float x, float y)
                    {
                        float d = Clamp01(std::hypot((x - cx) / rx, (y - cy) / ry));
                        return WithAlpha(colour, 0.08f + 0.6f * std::pow(d, 6.0f));
                    });
        float hx = cx - r * 0.35f + std::cos(phase) * r * 0.04f, hy = cy - r * 0.4f;
        canvas.Fill([=](float x, float y) { return sdf::Ellipse(x, y, hx, hy, r * 0.26f, r * 0.16f); },
                    Colour{1, 1, 1, 0.85f}, 1.5f);
    }
    return true;
}

// Turned copies of one picture: a boid fish (headings from heading0 in steps) or the map boat
// (a full turn over the frames). Headings are angles in the game's y-up space.
bool DrawTurnSheet(const ToolOptions& o, Canvas& canvas, std::string& error)
{
    Sheet sheet;
    if (!sheet.Read(o, canvas, 4, error))
        return false;
    const std::string subject = o.Text("subject", "fish");
    const float heading0 = static_cast<float>(o.Number("heading0", 0));
    // By default the frames divide the full circle evenly, 90 degrees each for 4 frames. Read must
    // have succeeded first, as it guarantees that frames is not 0.
    const float step = static_cast<float>(o.Number("step", 2 * 3.14159265358979 / sheet.frames));
    // The subject is painted once, four times as large as a frame, and scaled when it is copied,
    // so each heading comes from the same detailed picture.
    const int size = 4 * std::max(sheet.fw, sheet.fh);
    Canvas picture(size, size);
    const float s = size / 64.0f;
    const float c = size / 2.0f;
    if (subject == "fish")
    {
        // A plain fish silhouette facing +x, for the background school.
        const Colour body = ColourOption(o, "colour", Colour{0.55f, 0.8f, 0.9f, 1});
        std::vector<float> tail = {c - 12 * s, c, c - 26 * s, c - 10 * s,
                                   c - 23 * s, c, c - 26 * s, c + 10 * s};
        // Painted before the body, which covers the front of the tail.
        picture.Fill([&](float x, float y) { return sdf::Polygon(x, y, tail); }, Scale(body, 0.8f));
        Field shape = [=](float x, float y) { return sdf::Ellipse(x, y, c + 2 * s, c, 18 * s, 9 * s); };
        GlossyBody(picture, shape, body, c + 2 * s, c, 12 * s, 1.0f * s);
        picture.Fill([&](float x, float y) { return sdf::Circle(x, y, c + 12 * s, c - 2 * s, 2.2f * s); },
                     Colour{0.05f, 0.08f, 0.12f, 1});
    }
    else if (subject == "boat")
    {
        // The expedition boat from above: pointed hull facing +x, deck, cabin, a wake.
        const Colour hull = ColourOption(o, "colour", Colour{0.85f, 0.3f, 0.22f, 1});
        picture.Fill(
            [&](float x, float y) {
                // The wake is a wedge that widens to the rear: 2.6 units to each side at its front
                // end, 6.6 at its back end, cut off 12 and 30 units behind the centre. It is
                // painted before the hull, which hides its front end.
                return std::max(std::fabs(y - c) - (c - x) * 0.22f,
                                std::max(x - (c - 12 * s), (c - 30 * s) - x));
            },
            Colour{1, 1, 1, 0.35f}, 2.0f * s);
        Field shape = [=](float x, float y)
        {
            float body = sdf::RoundBox(x, y, c - 4 * s, c, 12 * s, 8 * s, 4 * s);
            float bow = sdf::Polygon(x, y, {c + 6 * s, c - 8 * s, c + 20 * s, c, c + 6 * s, c + 8 * s});
            return sdf::Smooth(body, bow, 2 * s);
        };
        GlossyBody(picture, shape, hull, c, c, 12 * s, 1.2f * s);
        picture.Fill([&](float x, float y)
                     { return sdf::RoundBox(x, y, c - 1 * s, c, 12 * s, 5.5f * s, 2.5f * s); },
                     Colour{0.85f, 0.7f, 0.5f, 1});
        GlossyBody(
            picture,
            [=](float x, float y) { return sdf::RoundBox(x, y, c - 6 * s, c, 5 * s, 4 * s, 1.5f * s); },
            Colour{0.95f, 0.95f, 0.9f, 1}, c - 6 * s, c, 5 * s, 0.8f * s);
    }
    else
    {
        error = "unknown subject '" + subject + "'";
        return false;
    }
    // Without zoom the whole picture would just fit into a frame; the default enlarges that by
    // 1.6. A frame of 32 x 32 has a picture of 128 x 128, which is then drawn at 32 / 128 * 1.6 =
    // 0.4 of its size.
    const float scale =
        std::min(sheet.fw, sheet.fh) / static_cast<float>(size) * static_cast<float>(o.Number("zoom", 1.6));
    for (int f = 0; f < sheet.frames; ++f)
    {
        // A heading turns counterclockwise in y-up space: clockwise by minus that on the page.
        float heading = heading0 + f * step;
        int col = f % sheet.cols, row = f / sheet.cols;
        canvas.DrawRotated(picture, sheet.CentreX(f), sheet.CentreY(f), -heading, scale, col * sheet.fw,
                           row * sheet.fh, sheet.fw, sheet.fh);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The ability and upgrade medallions

// Ability and upgrade icons: a glossy medallion in the ability's colour with a symbol and,
// for stronger versions, pips along the bottom.
bool DrawPower(const ToolOptions& o, Canvas& canvas, std::string& error)
{
    const std::string symbol = o.Text("symbol", "burst");
    const Colour medal = ColourOption(o, "colour", Colour{0.8f, 0.3f, 0.25f, 1});
    const Colour ink = ColourOption(o, "ink", Colour{1.0f, 0.97f, 0.88f, 1});
    const int pips = std::clamp(o.Integer("pips", 0), 0, 5);
    // One unit of a 64 x 64 grid. The medallion has a radius of 28 units, and many symbols are
    // centred 2 units above its middle, which helps to keep them clear of the pips at cy + 20 * s.
    const float s = std::min(canvas.Width(), canvas.Height()) / 64.0f;
    const float cx = canvas.Width() / 2.0f, cy = canvas.Height() / 2.0f;
    auto arrow = [=](float x, float y, float ax, float ay, float bx, float by)
    {
        // A double-headed arrow from a to b.
        float len = std::hypot(bx - ax, by - ay);
        // The unit vector from a to b and the one across it. The division needs two different
        // points; the calls below keep them at least 32 units apart.
        float ux = (bx - ax) / len, uy = (by - ay) / len, nx = -uy, ny = ux;
        // The shaft stops 6 units short of both tips and the heads are 9 units long, so its round
        // ends stay hidden inside them.
        float shaft =
            sdf::Capsule(x, y, ax + ux * 6 * s, ay + uy * 6 * s, bx - ux * 6 * s, by - uy * 6 * s, 2.2f * s);
        float headB = sdf::Polygon(x, y,
                                   {bx, by, bx - ux * 9 * s + nx * 6 * s, by - uy * 9 * s + ny * 6 * s,
                                    bx - ux * 9 * s - nx * 6 * s, by - uy * 9 * s - ny * 6 * s});
        float headA = sdf::Polygon(x, y,
                                   {ax, ay, ax + ux * 9 * s - nx * 6 * s, ay + uy * 9 * s - ny * 6 * s,
                                    ax + ux * 9 * s + nx * 6 * s, ay + uy * 9 * s + ny * 6 * s});
        return std::min(shaft, std::min(headA, headB));
    };
    auto ringArrow = [=](float x, float y, float r, float from, float to)
    {
        // A circular arrow running from angle `from` to `to` (clockwise on the page).
        float a = std::atan2(y - cy, x - cx);
        float span = to - from;
        float t = a - from;
        // Measures the angle onwards from the start, from 0 to 2 pi, so the arc may cross the
        // place where atan2 jumps. The loop only adds, so from must not be less than minus pi. For
        // rotate the span is 1.45 pi, or 261 degrees, and the rest is the gap.
        while (t < 0)
            t += 2 * kPi;
        float ring = std::fabs(std::hypot(x - cx, y - cy) - r) - 2.4f * s;
        // Pixels beyond the end of the arc get a value far outside, which leaves the head alone to
        // decide there.
        float arc = t <= span ? ring : 1e9f;
        float hx = cx + std::cos(to) * r, hy = cy + std::sin(to) * r;
        float tx = -std::sin(to), ty = std::cos(to); // direction of travel
        float head =
            sdf::Polygon(x, y,
                         {hx + tx * 8 * s, hy + ty * 8 * s, hx - tx * 2 * s + std::cos(to) * 7 * s,
                          hy - ty * 2 * s + std::sin(to) * 7 * s, hx - tx * 2 * s - std::cos(to) * 7 * s,
                          hy - ty * 2 * s - std::sin(to) * 7 * s});
        return std::min(arc, head);
    };
    Field field;
    if (symbol == "burst")
        field = [=](float x, float y) { return sdf::Star(x, y, cx, cy - 2 * s, 8, 16 * s, 7 * s, -kPi / 2); };
    else if (symbol == "row")
        field = [=](float x, float y)
        { return arrow(x, y, cx - 18 * s, cy - 2 * s, cx + 18 * s, cy - 2 * s); };
    else if (symbol == "column")
        field = [=](float x, float y) { return arrow(x, y, cx, cy - 20 * s, cx, cy + 16 * s); };
    else if (symbol == "diagonal")
        field = [=](float x, float y)
        { return arrow(x, y, cx - 14 * s, cy + 12 * s, cx + 14 * s, cy - 16 * s); };
    else if (symbol == "cross")
        field = [=](float x, float y)
        {
            return std::min(arrow(x, y, cx - 18 * s, cy - 2 * s, cx + 18 * s, cy - 2 * s),
                            arrow(x, y, cx, cy - 20 * s, cx, cy + 16 * s));
        };
    else if (symbol == "grid3" || symbol == "grid5")
    {
        int n = symbol == "grid3" ? 3 : 5;
        field = [=](float x, float y)
        {
            // The squares share an area of 30 units. With n = 3 a cell is 10 units and its square
            // 7.2, leaving gaps of 2.8; with n = 5 the cell is 6 units, the square 4.3 and the gap
            // 1.7.
            float cell = 30.0f * s / n, d = 1e9f;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                {
                    float px = cx - 15 * s + cell * (i + 0.5f), py = cy - 17 * s + cell * (j + 0.5f);
                    d = std::min(d, sdf::RoundBox(x, y, px, py, cell * 0.36f, cell * 0.36f, cell * 0.1f));
                }
            return d;
        };
    }
    else if (symbol == "hammer")
        field = [=](float x, float y)
        {
            float handle = sdf::Capsule(x, y, cx - 12 * s, cy + 14 * s, cx + 6 * s, cy - 6 * s, 2.6f * s);
            float c = std::cos(-kPi / 4), sn = std::sin(-kPi / 4);
            float dx = x - (cx + 7 * s), dy = y - (cy - 8 * s);
            float head = sdf::RoundBox(c * dx + sn * dy, -sn * dx + c * dy, 0, 0, 12 * s, 5 * s, 1.5f * s);
            return std::min(handle, head);
        };
    else if (symbol == "dice")
        field = [=](float x, float y)
        {
            float box = sdf::RoundBox(x, y, cx, cy - 2 * s, 15 * s, 15 * s, 4 * s);
            float dots = 1e9f;
            for (auto [px, py] : {std::pair{-7, -7}, {7, 7}, {0, 0}, {7, -7}, {-7, 7}})
                dots = std::min(dots, sdf::Circle(x, y, cx + px * s, cy - 2 * s + py * s, 2.6f * s));
            // Negating the dots and taking the maximum cuts them out of the box, so the ink leaves
            // five holes.
            return std::max(box, -dots);
        };
    else if (symbol == "target")
        field = [=](float x, float y)
        {
            float r = std::hypot(x - cx, y - cy + 2 * s);
            return std::min(std::fabs(r - 13 * s) - 2.2f * s, r - 5 * s);
        };
    else if (symbol == "snowflake")
        field = [=](float x, float y)
        {
            float d = 1e9f;
            for (int i = 0; i < 6; ++i)
            {
                float a = kPi * i / 3;
                float ex = cx + std::cos(a) * 17 * s, ey = cy - 2 * s + std::sin(a) * 17 * s;
                d = std::min(d, sdf::Capsule(x, y, cx, cy - 2 * s, ex, ey, 2 * s));
                // At 10 units along each arm two twigs branch off, 0.8 radians (about 46 degrees)
                // to either side; the step of 2 lets k be only -1 and 1.
                float mx = cx + std::cos(a) * 10 * s, my = cy - 2 * s + std::sin(a) * 10 * s;
                for (int k = -1; k <= 1; k += 2)
                    d = std::min(d, sdf::Capsule(x, y, mx, my, mx + std::cos(a + k * 0.8f) * 6 * s,
                                                 my + std::sin(a + k * 0.8f) * 6 * s, 1.6f * s));
            }
            return d;
        };
    else if (symbol == "chain")
        field = [=](float x, float y)
        {
            float a = std::fabs(sdf::Ellipse(x, y, cx - 7 * s, cy - 2 * s, 10 * s, 6 * s)) - 2.2f * s;
            float b = std::fabs(sdf::Ellipse(x, y, cx + 7 * s, cy - 2 * s, 10 * s, 6 * s)) - 2.2f * s;
            float gap = sdf::RoundBox(x, y, cx, cy - 2 * s, 2 * s, 12 * s, 0.5f * s); // the break
            return std::max(std::min(a, b), -gap);
        };
    else if (symbol == "swap")
        field = [=](float x, float y)
        {
            return std::min(arrow(x, y, cx - 16 * s, cy - 9 * s, cx + 16 * s, cy - 9 * s),
                            arrow(x, y, cx + 16 * s, cy + 6 * s, cx - 16 * s, cy + 6 * s));
        };
    else if (symbol == "rotate")
        field = [=](float x, float y) { return ringArrow(x, y, 14 * s, -kPi * 0.9f, kPi * 0.55f); };
    else if (symbol == "bubble" || symbol == "lessair" || symbol == "noair")
        field = [=](float x, float y)
        {
            float ring = std::fabs(sdf::Circle(x, y, cx, cy - 2 * s, 15 * s)) - 2.2f * s;
            float shine = sdf::Ellipse(x, y, cx - 6 * s, cy - 9 * s, 4 * s, 2.5f * s);
            // The three symbols share the ring and the shine and differ in the mark: a bar for
            // lessair, a slash across the ring for noair, a plus for bubble.
            float d = std::min(ring, shine);
            if (symbol == "lessair")
                d = std::min(d, sdf::RoundBox(x, y, cx + 2 * s, cy + 2 * s, 7 * s, 2 * s, 1 * s));
            if (symbol == "noair")
                d = std::min(
                    d, sdf::Capsule(x, y, cx - 14 * s, cy + 12 * s, cx + 14 * s, cy - 16 * s, 2.4f * s));
            if (symbol == "bubble")
                d = std::min(d, std::min(sdf::RoundBox(x, y, cx + 2 * s, cy + 1 * s, 7 * s, 2 * s, 1 * s),
                                         sdf::RoundBox(x, y, cx + 2 * s, cy + 1 * s, 2 * s, 7 * s, 1 * s)));
            return d;
        };
    else if (symbol == "coin")
        field = [=](float x, float y)
        {
            float ring = std::fabs(sdf::Circle(x, y, cx, cy - 2 * s, 15 * s)) - 2.2f * s;
            return std::min(ring, sdf::Star(x, y, cx, cy - 2 * s, 5, 9 * s, 4 * s, -kPi / 2));
        };
    else if (symbol == "skip")
        field = [=](float x, float y)
        {
            return std::min(sdf::Polygon(x, y,
                                         {cx - 16 * s, cy - 13 * s, cx, cy - 2 * s, cx - 16 * s, cy + 9 * s}),
                            sdf::Polygon(x, y, {cx, cy - 13 * s, cx + 16 * s, cy - 2 * s, cx, cy + 9 * s})) -
                   1 * s;
        };
    else if (symbol == "chest")
        field = [=](float x, float y)
        {
            float box = sdf::RoundBox(x, y, cx, cy + 3 * s, 16 * s, 9 * s, 2 * s);
            // The maximum with y - (cy - 6 * s) keeps the upper half of the ellipse, whose flat
            // lower side meets the top of the box at cy - 6 * s.
            float lid = std::max(sdf::Ellipse(x, y, cx, cy - 6 * s, 16 * s, 9 * s), y - (cy - 6 * s));
            float d = std::min(box, lid - 0.5f * s);
            float seam = std::fabs(y - (cy - 5 * s)) - 1.0f * s;
            float lock = sdf::RoundBox(x, y, cx, cy - 4 * s, 3 * s, 4 * s, 1 * s);
            // The symbol is filled as one shape, so the seam and the lock can only appear as gaps
            // cut out of it.
            return std::max(d, -std::min(seam, lock));
        };
    else if (symbol == "belt")
        field = [=](float x, float y)
        {
            float strap = sdf::RoundBox(x, y, cx, cy - 2 * s, 19 * s, 5 * s, 2 * s);
            float pouches = 1e9f;
            for (int i = -1; i <= 1; ++i)
                pouches =
                    std::min(pouches, sdf::RoundBox(x, y, cx + i * 12 * s, cy + 4 * s, 5 * s, 7 * s, 2 * s));
            return std::min(strap, pouches);
        };
    else if (symbol == "lungs")
        field = [=](float x, float y)
        {
            float left = sdf::Ellipse(x, y, cx - 8 * s, cy + 1 * s, 7 * s, 12 * s);
            float right = sdf::Ellipse(x, y, cx + 8 * s, cy + 1 * s, 7 * s, 12 * s);
            float pipe = sdf::Capsule(x, y, cx, cy - 18 * s, cx, cy - 6 * s, 2 * s);
            return std::min(std::min(left, right), pipe);
        };
    else
    {
        // As with the icons, an unknown name fails before the medallion is begun.
        error = "unknown power symbol '" + symbol + "'";
        return false;
    }
    Canvas layer(canvas.Width(), canvas.Height());
    Field disc = [=](float x, float y) { return sdf::Circle(x, y, cx, cy, 28 * s); };
    GlossyBody(layer, disc, medal, cx, cy, 28 * s, 1.6f * s);
    layer.Fill([&](float x, float y) { return std::fabs(sdf::Circle(x, y, cx, cy, 25 * s)) - 0.8f * s; },
               WithAlpha(Scale(medal, 1.5f), 0.7f));
    // Painted after the medallion and before the ink: a dark backing 1.6 units wider than the
    // symbol sets it off, also along the edges of its gaps.
    layer.Fill([&](float x, float y) { return field(x, y) - 1.6f * s; }, WithAlpha(Scale(medal, 0.3f), 0.9f));
    layer.Fill(field, [&](float, float y)
               { return Mix(ink, Scale(ink, 0.8f), Clamp01((y - cy + 18 * s) / (36 * s))); });
    for (int i = 0; i < pips; ++i)
    {
        // Centres the row whatever the count: 2 pips lie 3 units to each side, 5 pips at -12, -6,
        // 0, 6 and 12. With a radius of 2.2 units and a spacing of 6 they do not touch.
        float px = cx + (i - (pips - 1) / 2.0f) * 6 * s, py = cy + 20 * s;
        layer.Fill([=](float x, float y) { return sdf::Circle(x, y, px, py, 2.2f * s); },
                   Colour{1.0f, 0.85f, 0.3f, 1});
    }
    // The casts drop fractions: a 64 pixel canvas gives 2, one under 32 pixels gives 0.
    canvas.DropShadow(layer, 0, static_cast<int>(2 * s), static_cast<int>(2 * s),
                      Colour{0, 0.05f, 0.12f, 0.5f});
    canvas.Composite(layer);
    return true;
}

} // namespace qvtool
