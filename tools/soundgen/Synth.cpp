// The sound generator's synthesis: filters, reverb, envelopes and voices, the music, and the
// recipes of the game's sounds by name.
// Sections:
//   building blocks
//   music
//   the recipes
#include "tools/soundgen/Synth.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/common/Canvas.h"

namespace qvtool
{

// ---------------------------------------------------------------------------------------------
// building blocks

namespace
{

const double kTwoPi = 6.283185307179586;

// Equal temperament anchored at note 69 = 440 Hz; each 12 notes double the frequency, so 81 gives
// 880 Hz. Fractional notes work too and land between the semitones.
double Midi(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// One-pole low-pass filter.
struct LowPass
{
    // Carries over from call to call, so a filter instance belongs to one voice and must be fed
    // its samples in time order.
    double state = 0;
    double Run(double x, double cutoff, double rate)
    {
        // The cutoff is capped below half the sample rate, which keeps k under 1: at the cap it is
        // 1 - exp(-2.83), about 0.94. A low cutoff gives a small k, so the state follows the input
        // slowly.
        double k = 1.0 - std::exp(-kTwoPi * std::min(cutoff, rate * 0.45) / rate);
        state += (x - state) * k;
        return state;
    }
};

// State-variable band-pass, for swept noise.
struct BandPass
{
    double low = 0, band = 0;
    double Run(double x, double centre, double q, double rate)
    {
        // The cap on the centre keeps the feedback coefficient at or below about 1.18, since this
        // filter form goes unstable when the coefficient grows too large. At 44100 Hz, centres
        // above 8820 Hz are all treated as 8820.
        double f = 2.0 * std::sin(3.14159265358979 * std::min(centre, rate * 0.2) / rate);
        // The order matters: low is advanced with the previous band value, then high uses the new
        // low, then band uses the new high. A larger q subtracts less of the band and so narrows
        // the passband.
        low += f * band;
        double high = x - low - band / q;
        band += f * high;
        return band;
    }
};

// Schroeder reverb: four combs into two all-passes, per channel with spread delays.
class Reverb
{
public:
    // The delays are sample counts at 44100 Hz, rescaled to the actual rate; size stretches the
    // combs but not the all-passes. With rate 44100, size 1.3 and channel 0 the first comb is 1557
    // * 1.3 = 2024 samples long. Each line must end up with at least one sample, because Run
    // indexes it and takes a modulo by its size.
    Reverb(int rate, double size, double damping, int channel)
    {
        static const int combs[4] = {1557, 1617, 1491, 1422};
        static const int passes[2] = {225, 556};
        for (int i = 0; i < 4; ++i)
            comb_[i].assign(static_cast<size_t>((combs[i] + channel * 23) * rate / 44100.0 * size), 0.0);
        for (int i = 0; i < 2; ++i)
            pass_[i].assign(static_cast<size_t>((passes[i] + channel * 23) * rate / 44100.0), 0.0);
        damping_ = damping;
    }
    // Returns the wet signal without the direct sound: a comb contributes nothing until its delay
    // has gone round once, so the caller mixes in the dry part itself. One call advances every
    // line by one sample.
    double Run(double x)
    {
        double out = 0;
        for (int i = 0; i < 4; ++i)
        {
            std::vector<double>& line = comb_[i];
            double y = line[pos_[i]];
            // Low-passes what is fed back, so high frequencies die sooner than low ones. With
            // damping 0.4 the new value is 0.6 of the delayed sample plus 0.4 of the previous
            // filter output.
            filter_[i] = y * (1 - damping_) + filter_[i] * damping_;
            // The 0.84 feedback must stay below 1, or the echoes would grow instead of fading.
            line[pos_[i]] = x + filter_[i] * 0.84;
            pos_[i] = (pos_[i] + 1) % line.size();
            out += y;
        }
        for (int i = 0; i < 2; ++i)
        {
            std::vector<double>& line = pass_[i];
            double buffered = line[ppos_[i]];
            // Read the old sample before the line is overwritten. The all-pass stage smears the
            // comb echoes into a denser tail, and its output becomes the input of the next stage.
            double y = -out + buffered;
            line[ppos_[i]] = out + buffered * 0.5;
            ppos_[i] = (ppos_[i] + 1) % line.size();
            out = y;
        }
        return out * 0.25;
    }

private:
    std::vector<double> comb_[4], pass_[2];
    size_t pos_[4] = {0, 0, 0, 0}, ppos_[2] = {0, 0};
    double filter_[4] = {0, 0, 0, 0};
    double damping_;
};

// Writes a mono render function into the sound.
void RenderMono(Sound& sound, double seconds, const std::function<double(double)>& f)
{
    size_t n = static_cast<size_t>(seconds * sound.rate);
    sound.channels = 1;
    sound.samples.resize(n);
    // f is called exactly once per sample in ascending time. Recipes lean on this: their lambdas
    // keep filter states, an accumulated phase and random draws that would come out differently in
    // another order.
    for (size_t i = 0; i < n; ++i)
        sound.samples[i] = static_cast<float>(f(static_cast<double>(i) / sound.rate));
}

// Linear rise to 1 over the attack, then exponential decay. The decay argument is a time constant,
// not a duration: that many seconds after the attack the level is about 0.37, and it never quite
// reaches zero.
double Envelope(double t, double attack, double decay)
{
    // Lets callers pass t minus a start time and get silence before the voice begins.
    if (t < 0)
        return 0;
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / decay);
}

// Short attack/release fades so no effect starts or ends with a click.
void Fade(Sound& sound, double in, double out)
{
    size_t frames = sound.samples.size() / sound.channels;
    // Both fades are limited to the length of the sound. A fade that rounds to zero frames is
    // skipped by the comparisons below, so there is no division by zero.
    size_t a = std::min(frames, static_cast<size_t>(in * sound.rate));
    size_t b = std::min(frames, static_cast<size_t>(out * sound.rate));
    for (size_t i = 0; i < frames; ++i)
    {
        double g = 1;
        if (i < a)
            g = static_cast<double>(i) / a;
        // Covers the last b frames, counting down to a gain of exactly 0 on the final one. Taking
        // the smaller gain lets the two fades overlap in a very short sound.
        if (frames - i <= b)
            g = std::min(g, static_cast<double>(frames - i - 1) / b);
        for (int c = 0; c < sound.channels; ++c)
            sound.samples[i * sound.channels + c] *= static_cast<float>(g);
    }
}

// Makes a seamless loop: the tail beyond the loop length is folded over the head with
// an equal-power crossfade, then cut off.
void FoldLoop(Sound& sound, double overlapSeconds)
{
    size_t frames = sound.samples.size() / sound.channels;
    // At most a third of the frames, so the head being written and the tail being read cannot
    // overlap, even for tiny sounds.
    size_t overlap = std::min(frames / 3, static_cast<size_t>(overlapSeconds * sound.rate));
    size_t length = frames - overlap;
    for (size_t i = 0; i < overlap; ++i)
    {
        // At i = 0 the head is replaced entirely by the sample at index length, which is what
        // originally followed the last sample kept. That makes the jump from the end back to the
        // start continuous; the original head then fades in over the overlap.
        double t = static_cast<double>(i) / overlap;
        double gIn = std::sin(t * kTwoPi / 4), gOut = std::cos(t * kTwoPi / 4);
        for (int c = 0; c < sound.channels; ++c)
        {
            float& head = sound.samples[i * sound.channels + c];
            float tail = sound.samples[(length + i) * sound.channels + c];
            head = static_cast<float>(head * gIn + tail * gOut);
        }
    }
    sound.samples.resize(length * sound.channels);
}

// Scales up as well as down, so the largest absolute sample equals peak. One factor serves all
// channels, which preserves the stereo balance.
void Normalize(Sound& sound, double peak)
{
    float biggest = 0;
    for (float s : sound.samples)
        biggest = std::max(biggest, std::fabs(s));
    // Silence stays as it is; dividing by a near-zero peak would blow up rounding residue or give
    // infinities.
    if (biggest <= 1e-9f)
        return;
    float k = static_cast<float>(peak / biggest);
    for (float& s : sound.samples)
        s *= k;
}

// Each call consumes one draw from rng, so adding or moving a call changes every later random
// value of the same sound.
double Noise(Random& rng)
{
    return rng.Uniform() * 2.0 - 1.0;
}

// A bubbly pop: a sine whose pitch starts high and falls quickly to its base.
double PopVoice(double t, double pitch, double length)
{
    if (t < 0 || t > length)
        return 0;
    // Instantaneous pitch starts 2.8 x higher and falls to the base pitch.
    double phase = kTwoPi * (pitch * t + pitch * 1.8 * (1 - std::exp(-t * 60.0)) / 60.0);
    // The phase above is the integral of the falling pitch; multiplying the current pitch by t
    // would bend the sweep. By t = length the envelope is down to about 4% (length 0.18:
    // exp(-0.178 / 0.054)), so the cut there is small.
    return std::sin(phase) * Envelope(t, 0.002, length * 0.3);
}

// Sums four partials at non-integer ratios, which is what makes it sound like metal rather than a
// string. It has no end of its own: callers choose a window long enough for the ring to fade.
double Bell(double t, double freq, double decay)
{
    if (t < 0)
        return 0;
    static const double ratios[4] = {1.0, 2.76, 5.4, 8.93};
    static const double gains[4] = {1.0, 0.45, 0.22, 0.1};
    double v = 0;
    // Higher partials fade faster: with decay 1.2 the time constants are 1.2, 0.67, 0.46 and 0.35
    // s, so the strike is bright and the ring mellow.
    for (int i = 0; i < 4; ++i)
        v += std::sin(kTwoPi * freq * ratios[i] * t) * gains[i] * std::exp(-t / (decay / (1 + i * 0.8)));
    // A 3 ms ramp takes the click off the strike.
    return v * std::min(1.0, t / 0.003);
}

// A rising bubble blip (the classic resonance of a forming bubble).
double Blip(double t, double freq, double length)
{
    if (t < 0 || t > length)
        return 0;
    // The quadratic term makes the frequency climb linearly from freq to 3.4 times freq at t =
    // length, the slope of the phase being freq * (1 + 2.4 * t / length).
    double phase = kTwoPi * freq * (t + t * t / length * 1.2);
    return std::sin(phase) * Envelope(t, 0.004, length * 0.35);
}

// Tokens that ParseDouble rejects are dropped without an error, so the result can be empty and the
// caller has to check for that.
std::vector<double> ParseNotes(const std::string& text)
{
    std::vector<double> notes;
    size_t start = 0;
    // The <= admits one pass over an empty token, for empty text or a trailing comma. After the
    // last token start becomes size + 1, which ends the loop.
    while (start <= text.size())
    {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        double v;
        if (ParseDouble(text.substr(start, end - start), v))
            notes.push_back(v);
        start = end + 1;
    }
    return notes;
}

// ---------------------------------------------------------------------------------------------
// music

struct Style
{
    double tempo;                         // beats per minute
    // Needs seven entries, because Degree wraps every seven scale steps.
    std::vector<int> scale;               // semitones from the key
    // The first entry of a triad is taken as the root for the bass and as the starting point of
    // the bell melody. The pad panning assumes three notes.
    std::vector<std::vector<int>> chords; // scale-degree triads per two bars
    int key;                              // MIDI note of the key's root (octave 3)
    // Relative mix levels, scaled further for each voice in Music. bubbleLevel also sets how many
    // bubbles are scattered.
    double padLevel, arpLevel, bassLevel, bellLevel, bubbleLevel;
    double cutoff;   // pad brightness
    int arpDivision; // notes per beat
};

// Fills the style by position, so the values below must follow the field order of Style. An
// unknown name returns false and leaves s untouched.
bool StyleFor(const std::string& name, Style& s)
{
    const std::vector<int> major = {0, 2, 4, 5, 7, 9, 11};
    const std::vector<int> minor = {0, 2, 3, 5, 7, 8, 10};
    const std::vector<int> dorian = {0, 2, 3, 5, 7, 9, 10};
    if (name == "menu")
        s = {96, major, {{0, 2, 4}, {5, 0, 2}, {3, 5, 0}, {4, 6, 1}}, 50, 0.5, 0.5, 0.5, 0.55, 0.25, 2200, 2};
    else if (name == "underwater")
        s = {72, major, {{0, 2, 4}, {3, 5, 0}, {5, 0, 2}, {3, 5, 0}}, 48, 0.6, 0.35, 0.4, 0.35, 0.4, 1400, 2};
    else if (name == "deep")
        s = {64,   minor, {{0, 2, 4}, {5, 0, 2}, {3, 5, 0}, {4, 6, 1}}, 45, 0.65, 0.3, 0.5, 0.25, 0.45,
             1000, 2};
    else if (name == "reef")
        s = {108,  dorian, {{0, 2, 4}, {3, 5, 0}, {1, 3, 5}, {4, 6, 1}}, 52, 0.45, 0.55, 0.5, 0.45, 0.3,
             2600, 2};
    else if (name == "shop")
        s = {116,  major, {{0, 2, 4}, {3, 5, 0}, {4, 6, 1}, {0, 2, 4}}, 53, 0.4, 0.55, 0.55, 0.5, 0.15,
             3000, 2};
    else if (name == "story")
        s = {60, minor, {{0, 2, 4}, {3, 5, 0}, {5, 0, 2}, {4, 6, 1}}, 43, 0.7, 0.2, 0.35, 0.3, 0.3, 900, 1};
    else
        return false;
    return true;
}

// Turns a scale degree, possibly negative or above 6, into a MIDI note. With key 48 in major,
// degree 9 is octave 1, index 2: 48 + 4 + 12 = 64.
int Degree(const Style& s, int degree)
{
    // Rounds down for negative degrees, where plain division would round toward zero and give a
    // negative index. Degree -4 becomes octave -1, index 3; degree -7 becomes octave -1, index 0.
    int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    int index = degree - octave * 7;
    return s.key + s.scale[index] + 12 * octave;
}

// Mixes all notes into separate left and right buffers, adds reverb, then folds the tail to make a
// loop. Works at the rate already set in sound and replaces its samples with stereo.
bool Music(const ToolOptions& o, Sound& sound, std::string& error)
{
    Style style;
    std::string name = o.Text("style", "underwater");
    if (!StyleFor(name, style))
    {
        error = "unknown music style '" + name + "'";
        return false;
    }
    // One generator feeds the arpeggio, the bells and the bubbles in that order, so an extra draw
    // anywhere shifts all that follows for a given seed.
    Random rng(static_cast<unsigned>(o.Integer("seed", 1)));
    // Four bars is also enough for the fold: at the fastest tempo, 116, they last 8.3 s, so a
    // third of the 11.3 s rendered still exceeds the 3 s tail. FoldLoop can then remove the whole
    // tail and leave a whole number of bars.
    const int bars = std::max(4, o.Integer("bars", 16));
    const double beat = 60.0 / style.tempo;
    const double barLength = beat * 4;
    const double length = bars * barLength;
    const double tail = 3.0; // rendered past the end and folded over the start
    const int rate = sound.rate;
    const size_t frames = static_cast<size_t>((length + tail) * rate);
    std::vector<double> left(frames, 0.0), right(frames, 0.0);

    // Adds a voice into both buffers, handing it the time since the note's start. Samples past the
    // end of the buffer are dropped. The voice is cut hard after duration, so it should be nearly
    // silent by then.
    auto addNote = [&](double start, double duration, double gainL, double gainR,
                       const std::function<double(double)>& voice)
    {
        size_t a = static_cast<size_t>(std::max(0.0, start) * rate);
        size_t b = std::min(frames, static_cast<size_t>((start + duration) * rate));
        for (size_t i = a; i < b; ++i)
        {
            // Because the start index is rounded down, the first time passed can lie a fraction of
            // a sample below zero; Envelope, Bell and Blip return 0 there.
            double v = voice(static_cast<double>(i) / rate - start);
            left[i] += v * gainL;
            right[i] += v * gainR;
        }
    };

    // Pads: each chord held two bars, three detuned sines per note, slow swell.
    for (int bar = 0; bar < bars; bar += 2)
    {
        const std::vector<int>& chord = style.chords[(bar / 2) % style.chords.size()];
        double start = bar * barLength;
        // Runs 1.5 s into the next chord, matching the release in the pad envelope, so one chord
        // sinks while the next swells.
        double duration = 2 * barLength + 1.5;
        for (size_t n = 0; n < chord.size(); ++n)
        {
            // Adding 7 degrees raises the chord by one octave.
            double freq = Midi(Degree(style, chord[n] + 7));
            // Spreads the three notes to -0.35, 0 and 0.35. The first then gets 1.35 of the level
            // on the left and 0.65 on the right.
            double pan = (static_cast<double>(n) - 1.0) * 0.35;
            // Captured by value in a mutable lambda, so each pad note filters with its own state.
            LowPass lp;
            // Slight mistuning makes the three sines beat slowly: around 262 Hz they drift at
            // roughly 0.8 and 1 Hz against the middle one.
            double detune[3] = {0.997, 1.0, 1.004};
            addNote(start, duration, style.padLevel * 0.12 * (1 - pan), style.padLevel * 0.12 * (1 + pan),
                    [=](double t) mutable
                    {
                        double env =
                            std::min(1.0, t / 1.2) * std::min(1.0, std::max(0.0, (duration - t) / 1.5));
                        double v = 0;
                        for (double d : detune)
                        {
                            double ph = kTwoPi * freq * d * t;
                            v += std::sin(ph) + 0.3 * std::sin(2 * ph) + 0.12 * std::sin(3 * ph);
                        }
                        // Moves the cutoff by 15% either way once every 5 s; 1400 Hz swings
                        // between 1190 and 1610.
                        double wobble = 1.0 + 0.15 * std::sin(kTwoPi * 0.2 * t);
                        return lp.Run(v * env, style.cutoff * wobble, rate);
                    });
        }
        // Bass on the root, two notes per chord.
        double root = Midi(Degree(style, chord[0] - 7));
        for (int k = 0; k < 2; ++k)
            addNote(start + k * barLength, barLength, style.bassLevel * 0.28, style.bassLevel * 0.28,
                    [=](double t)
                    {
                        // The extra 0.1 s release is needed because the decay alone is not
                        // finished at the bar line: at tempo 116 a bar lasts 2.07 s and the
                        // envelope is still near 0.1.
                        double env =
                            Envelope(t, 0.02, 0.9) * std::min(1.0, std::max(0.0, (barLength - t) / 0.1));
                        return (std::sin(kTwoPi * root * t) + 0.25 * std::sin(kTwoPi * root * 2 * t)) * env;
                    });
        // Arpeggio over the chord, plucked.
        int steps = 8 * style.arpDivision;
        for (int i = 0; i < steps; ++i)
        {
            // Leaves out about one step in six so the pattern breathes. The draw happens for
            // skipped steps too.
            if (rng.Uniform() < 0.18)
                continue;
            // Each group of four steps takes chord entries 0, 2, 1, 0, and every third step jumps
            // an octave higher. For the chord {0, 2, 4} the first four tones are 7, 11, 16 and 7.
            // Since three does not divide four, the accents wander across the groups.
            int tone = chord[(i * 2 + (i / 4)) % chord.size()] + 7 * (1 + (i % 3 == 2));
            double freq = Midi(Degree(style, tone));
            double t0 = start + i * beat / style.arpDivision;
            double pan = (i % 2 == 0) ? -0.5 : 0.5;
            addNote(t0, 1.2, style.arpLevel * 0.1 * (1 - pan), style.arpLevel * 0.1 * (1 + pan),
                    [=](double t)
                    {
                        double ph = kTwoPi * freq * t;
                        return (std::sin(ph) + 0.35 * std::sin(2 * ph) * std::exp(-t * 8)) *
                               Envelope(t, 0.004, 0.25);
                    });
        }
        // A sparse bell melody from the scale.
        int degree = chord[0] + 14;
        // Four slots, two beats apart, fill the two bars of the chord.
        for (int i = 0; i < 4; ++i)
        {
            if (rng.Uniform() < 0.35)
                continue;
            // A random walk from the last bell played. The cast truncates toward zero, so
            // everything between -1 and 1 means no step, a span twice as wide as that of any other
            // step; the melody therefore tends to linger.
            degree += static_cast<int>(rng.Range(-2.99f, 3.0f));
            // Keeps the walk in a range of ten degrees; in major with key 48 that is notes 67 to
            // 83.
            degree = std::clamp(degree, 11, 20);
            double freq = Midi(Degree(style, degree));
            double t0 = start + i * 2 * beat + (rng.Uniform() < 0.3 ? beat : 0.0);
            double pan = rng.Range(-0.4f, 0.4f);
            addNote(t0, 3.0, style.bellLevel * 0.12 * (1 - pan), style.bellLevel * 0.12 * (1 + pan),
                    [=](double t) { return Bell(t, freq, 1.2); });
        }
    }
    // Bubbles drifting past.
    int bubbles = static_cast<int>(length * style.bubbleLevel * 1.5);
    // The count grows with loop length and level: 16 bars of "menu" last 40 s, giving 40 * 0.25 *
    // 1.5 = 15 bubbles.
    for (int i = 0; i < bubbles; ++i)
    {
        double t0 = rng.Range(0, static_cast<float>(length));
        double freq = rng.Range(500, 1400);
        double pan = rng.Range(-0.8f, 0.8f);
        double gain = style.bubbleLevel * 0.05 * rng.Range(0.4f, 1.0f);
        addNote(t0, 0.12, gain * (1 - pan), gain * (1 + pan), [=](double t) { return Blip(t, freq, 0.1); });
    }

    // Reverb wash, then the loop fold.
    Reverb verbL(rate, 1.3, 0.4, 0), verbR(rate, 1.3, 0.4, 1);
    sound.channels = 2;
    sound.samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i)
    {
        double l = left[i], r = right[i];
        // Both reverbs hear the same mono mix; their different delay lengths are what makes the
        // wet signal wide.
        double wetL = verbL.Run((l + r) * 0.5), wetR = verbR.Run((l + r) * 0.5);
        sound.samples[i * 2] = static_cast<float>(l * 0.75 + wetL * 0.9);
        sound.samples[i * 2 + 1] = static_cast<float>(r * 0.75 + wetR * 0.9);
    }
    // Must follow the reverb, so that its ringing past the last bar is carried over the start as
    // well. Levels are set afterwards because the crossfade changes the peak.
    FoldLoop(sound, tail);
    Normalize(sound, 0.8);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// the recipes

bool Synthesize(const std::string& recipe, const ToolOptions& o, Sound& sound, std::string& error)
{
    sound.rate = o.Integer("rate", 44100);
    // Mixing in the recipe name gives different recipes different noise under the same seed, while
    // the same recipe and seed repeat exactly. The unsigned product simply wraps.
    Random rng(HashText(recipe) ^ static_cast<unsigned>(o.Integer("seed", 1) * 2654435761u));
    // These common options are read before the recipe is chosen, so every recipe accepts them.
    // Others are read in their own branch, and main rejects whatever nobody asked for; a new
    // option has to be queried on the path that uses it.
    const double pitch = o.Number("pitch", 1.0);
    const bool loop = o.Has("loop");
    const int variant = o.Integer("variant", 0);

    if (recipe == "music")
    {
        // Overrides the rate option. Music also returns from here directly, as it does its own
        // folding and levelling.
        sound.rate = 44100;
        return Music(o, sound, error);
    }
    if (recipe == "pop")
    {
        // Bigger groups pop with more, lower voices; variants shift pitch and timing.
        int size = std::clamp(o.Integer("size", 3), 1, 8);
        std::vector<double> starts, pitches;
        for (int i = 0; i < size; ++i)
        {
            // The first voice starts at 0, and later ones spread out with their index: voice 2
            // falls between 0.024 and 0.06 s. Starts and pitches are drawn up front because the
            // render lambda runs once per sample.
            starts.push_back(i * rng.Range(0.012f, 0.03f));
            // Size 3 is neutral; size 1 raises the pitch by 10% and size 8 lowers it by 25%.
            pitches.push_back(pitch * rng.Range(520, 900) * (1.0 - 0.05 * (size - 3)) *
                              (1.0 + 0.06 * variant));
        }
        double length = 0.12 + 0.02 * size;
        RenderMono(sound, length + 0.1,
                   [&](double t)
                   {
                       double v = 0;
                       for (int i = 0; i < size; ++i)
                           v += PopVoice(t - starts[i], pitches[i], length);
                       return v;
                   });
        Normalize(sound, 0.7);
    }
    else if (recipe == "chimepop")
    {
        // Pop with a bright metallic ring: treasure tokens.
        int size = std::clamp(o.Integer("size", 3), 1, 8);
        // Each variant step moves the bells up a whole tone.
        double base = Midi(84 + variant * 2) * pitch;
        RenderMono(sound, 0.6 + 0.05 * size,
                   [&](double t)
                   {
                       double v = PopVoice(t, 700 * pitch, 0.12) * 0.6;
                       // The offsets run 0, 4, 8, 0, 4 semitones, wrapping within the octave.
                       // Beyond five bells, a larger size just lengthens the sound.
                       for (int i = 0; i < std::min(size, 5); ++i)
                           v += Bell(t - i * 0.045, base * std::pow(2.0, (i * 4 % 12) / 12.0), 0.25) * 0.4;
                       return v;
                   });
        Normalize(sound, 0.7);
    }
    else if (recipe == "click" || recipe == "tick")
    {
        double freq = (recipe == "click" ? 1800 : 3200) * pitch;
        RenderMono(sound, 0.06,
                   [&](double t)
                   {
                       // The noise dies with a 2.5 ms time constant, the tone with 11 ms, so the
                       // noise marks only the initial strike.
                       double n = Noise(rng) * std::exp(-t * 400);
                       return std::sin(kTwoPi * freq * t) * std::exp(-t * 90) * 0.7 + n * 0.3;
                   });
        Normalize(sound, recipe == "click" ? 0.6 : 0.35);
    }
    else if (recipe == "swap" || recipe == "whoosh")
    {
        double seconds = o.Number("seconds", 0.28);
        BandPass bp;
        RenderMono(sound, seconds,
                   [&](double t)
                   {
                       // Progress from 0 to 1 drives both the centre, rising from 400 to 3000 Hz
                       // before pitch, and a half-sine level that is silent at both ends.
                       double x = t / seconds;
                       double centre = (400 + 2600 * x) * pitch;
                       double env = std::sin(3.14159265 * x);
                       return bp.Run(Noise(rng), centre, 3.0, sound.rate) * env;
                   });
        Normalize(sound, 0.6);
    }
    else if (recipe == "falsemove")
    {
        RenderMono(sound, 0.42,
                   [&](double t)
                   {
                       double f = (t < 0.16 ? 330 : 247) * pitch;
                       // Restarting the local time gives the second, lower note its own attack and
                       // phase; otherwise it would come in at the already decayed level of the
                       // first.
                       double local = t < 0.16 ? t : t - 0.16;
                       double env = Envelope(local, 0.005, 0.09);
                       double ph = kTwoPi * f * local;
                       return (std::sin(ph) + 0.4 * std::sin(3 * ph) * std::exp(-local * 20)) * env;
                   });
        Normalize(sound, 0.6);
    }
    else if (recipe == "splash")
    {
        double seconds = o.Number("seconds", 0.9);
        LowPass lp;
        std::vector<double> blipStart, blipFreq;
        for (int i = 0; i < 10; ++i)
        {
            // Blips begin within the first 70% of the sound, after the splash has started.
            blipStart.push_back(rng.Range(0.05f, static_cast<float>(seconds * 0.7)));
            blipFreq.push_back(rng.Range(400, 1200) * pitch);
        }
        RenderMono(sound, seconds,
                   [&](double t)
                   {
                       // The cutoff falls from 2800 toward 300 Hz, so the burst grows duller as it
                       // dies.
                       double burst = lp.Run(Noise(rng), 2500 * std::exp(-t * 3) + 300, sound.rate) *
                                      Envelope(t, 0.01, 0.18);
                       double b = 0;
                       for (size_t i = 0; i < blipStart.size(); ++i)
                           b += Blip(t - blipStart[i], blipFreq[i], 0.08) * 0.25;
                       return burst * 1.5 + b;
                   });
        Normalize(sound, 0.7);
    }
    else if (recipe == "bubbles")
    {
        double seconds = o.Number("seconds", 1.0);
        int count = o.Integer("count", 8);
        std::vector<double> starts, freqs;
        for (int i = 0; i < count; ++i)
        {
            // Starting at least 0.12 s before the end leaves room for a whole 0.08 s blip.
            starts.push_back(rng.Range(0, static_cast<float>(seconds - 0.12)));
            freqs.push_back(rng.Range(350, 1100) * pitch);
        }
        RenderMono(sound, seconds,
                   [&](double t)
                   {
                       double v = 0;
                       for (int i = 0; i < count; ++i)
                           v += Blip(t - starts[i], freqs[i], 0.08);
                       return v;
                   });
        Normalize(sound, 0.6);
    }
    else if (recipe == "chime")
    {
        // Arpeggiated bells: notes as MIDI numbers, spaced by "gap" seconds.
        std::vector<double> notes = ParseNotes(o.Text("notes", "72,76,79,84"));
        double gap = o.Number("gap", 0.09), decay = o.Number("decay", 0.8);
        if (notes.empty())
        {
            error = "chime needs notes";
            return false;
        }
        // Leaves the last bell time to ring: the defaults give 4 * 0.09 + 0.8 * 2.5 = 2.36 s.
        RenderMono(sound, gap * notes.size() + decay * 2.5,
                   [&](double t)
                   {
                       double v = 0;
                       for (size_t i = 0; i < notes.size(); ++i)
                           v += Bell(t - i * gap, Midi(notes[i]) * pitch, decay);
                       return v;
                   });
        Normalize(sound, 0.65);
    }
    else if (recipe == "tone")
    {
        // A soft sine sweep: alerts, warnings and the level start swell.
        double from = o.Number("from", 440) * pitch, to = o.Number("to", 440) * pitch;
        double seconds = o.Number("seconds", 0.4);
        double tremolo = o.Number("tremolo", 0);
        // The frequency changes with every sample, so the phase is accumulated rather than
        // computed from t, which would distort the sweep.
        double phase = 0;
        RenderMono(sound, seconds,
                   [&](double t)
                   {
                       double x = t / seconds;
                       // Sweeps by equal ratios, heard as an even glide: from 440 to 880 the
                       // midpoint is 622 Hz, not 660. Both ends must be above zero.
                       double f = from * std::pow(to / from, x);
                       phase += kTwoPi * f / sound.rate;
                       // A looped tone keeps a constant level, as a swell to silence would leave a
                       // gap at every repeat.
                       double env = loop ? 1.0 : std::sin(3.14159265 * std::min(1.0, x * 1.0));
                       double trem = tremolo > 0 ? 0.75 + 0.25 * std::sin(kTwoPi * tremolo * t) : 1.0;
                       return (std::sin(phase) + 0.2 * std::sin(2 * phase)) * env * trem;
                   });
        Normalize(sound, 0.35);
    }
    else if (recipe == "surf" || recipe == "rumble" || recipe == "hiss")
    {
        // Filtered noise beds: ocean surf, engine rumble, escaping air.
        double seconds = o.Number("seconds", 4.0);
        LowPass lp, lp2;
        BandPass bp;
        double rate = sound.rate;
        // The extra half second gives FoldLoop material past the requested length to blend over
        // the head.
        RenderMono(sound, seconds + (loop ? 0.5 : 0.0),
                   [&](double t)
                   {
                       double n = Noise(rng);
                       if (recipe == "surf")
                       {
                           // Two waves per requested length, between 0.1 and 1. The swell drives
                           // loudness and cutoff together, so the crest is brighter (1400 Hz) than
                           // the trough (590 Hz).
                           double swell = 0.55 + 0.45 * std::sin(kTwoPi * t / seconds * 2 - 1.2);
                           return lp.Run(n, 500 + 900 * swell, rate) * swell;
                       }
                       if (recipe == "rumble")
                       {
                           double chug = 0.7 + 0.3 * std::sin(kTwoPi * 9 * pitch * t);
                           // Two one-pole filters in series cut the highs twice as steeply as one;
                           // the factor 4 makes up for the level they take away.
                           return (lp2.Run(lp.Run(n, 180 * pitch, rate), 180 * pitch, rate) * 4 +
                                   std::sin(kTwoPi * 55 * pitch * t) * 0.3) *
                                  chug;
                       }
                       return bp.Run(n, 4200 * pitch, 1.2, rate) * (0.8 + 0.2 * std::sin(kTwoPi * 3 * t));
                   });
        Normalize(sound, recipe == "hiss" ? 0.4 : 0.55);
    }
    else if (recipe == "shimmer")
    {
        // Rising glassy shimmer: charging and rotation loops.
        double seconds = o.Number("seconds", 1.5);
        double base = o.Number("from", 600) * pitch;
        RenderMono(sound, seconds + (loop ? 0.4 : 0.0),
                   [&](double t)
                   {
                       double v = 0;
                       // Five partials weakening as 1/i, each with its phase swayed by up to 2
                       // radians at its own speed, 4 to 8 Hz, so they never move in step.
                       for (int i = 1; i <= 5; ++i)
                           v += std::sin(kTwoPi * base * i * 1.01 * t + std::sin(kTwoPi * (3 + i) * t) * 2) /
                                i;
                       return v * (0.7 + 0.3 * std::sin(kTwoPi * 4 * t));
                   });
        Normalize(sound, 0.4);
    }
    else if (recipe == "scratch")
    {
        // Pen scratch (hidden-object ticks): band-passed noise strokes.
        BandPass bp;
        RenderMono(sound, 0.25,
                   [&](double t)
                   {
                       // Keeping only the positive half waves leaves separate strokes with equal
                       // gaps, 14 per second plus 3 for each variant.
                       double strokes = std::max(0.0, std::sin(kTwoPi * (14 + variant * 3) * t));
                       return bp.Run(Noise(rng), 3000 * pitch, 2.0, sound.rate) * strokes *
                              Envelope(t, 0.01, 0.12);
                   });
        Normalize(sound, 0.35);
    }
    else if (recipe == "thud")
    {
        RenderMono(sound, 0.35,
                   [&](double t)
                   {
                       // The pitch drops quickly from 180 toward 90 Hz, which gives the impact its
                       // punch.
                       double f = 90 * pitch * (1 + std::exp(-t * 30));
                       return std::sin(kTwoPi * f * t) * Envelope(t, 0.003, 0.08) +
                              Noise(rng) * std::exp(-t * 60) * 0.3;
                   });
        Normalize(sound, 0.7);
    }
    else
    {
        error = "unknown recipe '" + recipe + "'";
        return false;
    }

    // The quarter limit protects short sounds from losing much of their length. A looped shimmer
    // with default options renders 1.9 s, folds 0.4 s and ends at 1.5 s. Loops skip Fade, since
    // its silent edges would be heard at each repeat.
    if (loop)
        FoldLoop(sound, std::min(0.4, sound.samples.size() / static_cast<double>(sound.rate) / 4));
    else
        Fade(sound, 0.002, 0.01);
    // The loop crossfade can add up above the recipe's level: keep clear of clipping.
    float peak = 0;
    for (float v : sound.samples)
        peak = std::max(peak, std::fabs(v));
    // Where head and tail agree, the crossfade gains sum to as much as 1.41, so a 0.7 peak can
    // reach 0.99. Quieter results keep the level their recipe chose.
    if (peak > 0.9f)
        Normalize(sound, 0.9);
    return true;
}

} // namespace qvtool
