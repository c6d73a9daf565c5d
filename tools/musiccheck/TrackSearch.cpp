// The music check's fit and search (see TrackSearch.h). The search correlates the sums of the two
// channels over four frames, which places a stretch to within a few frames at a sixteenth of the
// work of both channels at the full rate; the frames round each place are then fitted exactly.
#include "tools/musiccheck/TrackSearch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <thread>

#include "tools/musiccheck/Fft.h"

namespace qvtool
{
namespace
{
// Frames summed into one value of the coarse search. Four keep everything below about 5 kHz,
// where music has nearly all of its energy.
constexpr size_t kCoarse = 4;

struct Peak
{
    int track = -1;
    size_t at = 0; // in coarse steps
    float score = 0.0f;
};

// The best peaks seen so far, worst first so that a better one replaces it.
class Best
{
public:
    explicit Best(size_t count) : m_count(count) {}

    void Offer(const Peak& peak)
    {
        if (m_heap.size() == m_count && peak.score <= m_heap.front().score)
            return;
        if (m_heap.size() == m_count)
        {
            std::pop_heap(m_heap.begin(), m_heap.end(), Worse);
            m_heap.pop_back();
        }
        m_heap.push_back(peak);
        std::push_heap(m_heap.begin(), m_heap.end(), Worse);
    }

    const std::vector<Peak>& All() const { return m_heap; }

private:
    static bool Worse(const Peak& a, const Peak& b) { return a.score > b.score; }

    size_t m_count;
    std::vector<Peak> m_heap;
};

size_t TransformSize(size_t values)
{
    // Eight times the stretch: each transform then yields seven eighths of its length in
    // positions, and a larger one would only cost more per position.
    size_t size = 1024;
    while (size < 8 * values)
        size *= 2;
    return size;
}
} // namespace

TrackSearch::TrackSearch(const std::vector<MusicTrack>& tracks, size_t longest)
    : m_tracks(tracks), m_longest(longest), m_sums(tracks.size())
{
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const MusicTrack& track = tracks[t];
        Sums& sums = m_sums[t];
        const size_t count = (track.frames + longest + kCoarse - 1) / kCoarse;
        sums.values.resize(count);
        sums.energy.resize(count + 1);
        sums.energy[0] = 0;
        for (size_t j = 0; j < count; ++j)
        {
            int64_t value = 0;
            for (size_t i = j * kCoarse; i < (j + 1) * kCoarse; ++i)
            {
                const size_t at = i % track.frames;
                value += int64_t(track.samples[2 * at]) + int64_t(track.samples[2 * at + 1]);
            }
            sums.values[j] = float(value);
            sums.energy[j + 1] = sums.energy[j] + value * value;
        }
    }
}

TrackFit TrackSearch::Fit(const int16_t* stretch, size_t frames, int track, size_t position) const
{
    const MusicTrack& t = m_tracks[size_t(track)];
    // Whole numbers: an exact fit then gives a correlation of exactly 1.
    int64_t xx = 0, tt = 0, xt = 0;
    size_t at = position % t.frames;
    for (size_t i = 0; i < frames; ++i)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            const int64_t x = stretch[2 * i + c];
            const int64_t v = t.samples[2 * at + c];
            xx += x * x;
            tt += v * v;
            xt += x * v;
        }
        if (++at == t.frames)
            at = 0;
    }
    TrackFit fit;
    fit.track = track;
    fit.position = position % t.frames;
    if (xx > 0 && tt > 0)
    {
        fit.correlation = double(xt) / std::sqrt(double(xx) * double(tt));
        fit.gain = double(xt) / double(tt);
    }
    return fit;
}

std::vector<TrackCandidate> TrackSearch::Search(const int16_t* stretch, size_t frames, size_t count) const
{
    frames = std::min(frames, m_longest);
    const size_t values = frames / kCoarse;
    if (values == 0 || count == 0)
        return {};
    const Fft fft(TransformSize(values));
    const size_t size = fft.Size();
    const size_t step = size - values + 1;

    std::vector<std::complex<double>> pattern(size);
    double patternEnergy = 0.0;
    for (size_t j = 0; j < values; ++j)
    {
        double value = 0.0;
        for (size_t i = j * kCoarse; i < (j + 1) * kCoarse; ++i)
            value += double(int32_t(stretch[2 * i]) + int32_t(stretch[2 * i + 1]));
        pattern[j] = value;
        patternEnergy += value * value;
    }
    if (patternEnergy <= 0.0)
        return {};
    fft.Forward(pattern);
    for (auto& value : pattern)
        value = std::conj(value);

    // One job is two windows of one track: the first in the real part, the second in the
    // imaginary part of one transform, since the correlation of each with the (real) stretch is
    // real and the two come back apart.
    struct Job
    {
        size_t track;
        size_t start; // in coarse steps
    };
    std::vector<Job> jobs;
    for (size_t t = 0; t < m_tracks.size(); ++t)
    {
        const size_t positions = (m_tracks[t].frames + kCoarse - 1) / kCoarse;
        for (size_t start = 0; start < positions; start += 2 * step)
            jobs.push_back({t, start});
    }

    const unsigned workers = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    std::vector<Best> found(workers, Best(count));
    std::atomic<size_t> next{0};
    auto work = [&](unsigned worker)
    {
        std::vector<std::complex<double>> data(size);
        std::vector<float> scores(step);
        const double scale = 1.0 / double(size);
        for (size_t j = next++; j < jobs.size(); j = next++)
        {
            const Job& job = jobs[j];
            const Sums& sums = m_sums[job.track];
            const size_t length = sums.values.size();
            for (size_t i = 0; i < size; ++i)
            {
                const size_t a = job.start + i, b = job.start + step + i;
                data[i] = std::complex<double>(a < length ? double(sums.values[a]) : 0.0,
                                               b < length ? double(sums.values[b]) : 0.0);
            }
            fft.Forward(data);
            for (size_t i = 0; i < size; ++i)
            {
                const std::complex<double> x = data[i], p = pattern[i];
                data[i] = std::complex<double>(x.real() * p.real() - x.imag() * p.imag(),
                                               x.real() * p.imag() + x.imag() * p.real());
            }
            fft.Inverse(data);
            const size_t trackPositions = (m_tracks[job.track].frames + kCoarse - 1) / kCoarse;
            for (size_t half = 0; half < 2; ++half)
            {
                const size_t first = job.start + half * step;
                if (first >= trackPositions)
                    break;
                const size_t positions = std::min(step, trackPositions - first);
                for (size_t k = 0; k < positions; ++k)
                {
                    const double correlation = (half == 0 ? data[k].real() : data[k].imag()) * scale;
                    const int64_t energy = sums.energy[first + k + values] - sums.energy[first + k];
                    scores[k] =
                        energy > 0 ? float(correlation / std::sqrt(patternEnergy * double(energy))) : 0.0f;
                }
                for (size_t k = 0; k < positions; ++k)
                {
                    // Local peaks only: the positions beside a good fit fit nearly as well and
                    // would fill the list with one place.
                    const float s = scores[k];
                    if (s <= 0.0f || (k > 0 && scores[k - 1] > s) ||
                        (k + 1 < positions && scores[k + 1] >= s))
                        continue;
                    found[worker].Offer({int(job.track), first + k, s});
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w)
        threads.emplace_back(work, w);
    work(0);
    for (auto& thread : threads)
        thread.join();

    Best all(count);
    for (const Best& best : found)
    {
        for (const Peak& peak : best.All())
            all.Offer(peak);
    }
    // A coarse step stands for the frames on either side of it: the stretch may start anywhere
    // between two steps, and a peak may lean a step towards either.
    std::vector<TrackCandidate> result;
    for (const Peak& peak : all.All())
    {
        const size_t trackFrames = m_tracks[size_t(peak.track)].frames;
        TrackFit best;
        for (size_t d = 0; d <= 2 * kCoarse; ++d)
        {
            const size_t position = (peak.at * kCoarse + trackFrames + d - kCoarse) % trackFrames;
            const TrackFit fit = Fit(stretch, frames, peak.track, position);
            if (best.track < 0 || fit.correlation > best.correlation)
                best = fit;
        }
        const bool known = std::any_of(result.begin(), result.end(),
                                       [&](const TrackCandidate& c)
                                       { return c.track == best.track && c.position == best.position; });
        if (!known)
            result.push_back({best.track, best.position, best.correlation});
    }
    std::sort(result.begin(), result.end(),
              [](const TrackCandidate& a, const TrackCandidate& b) { return a.score > b.score; });
    return result;
}

} // namespace qvtool
