#pragma once
// Finds where a stretch of captured output lies in the music tracks: the least-squares fit of a
// stretch at one track position, and the search of every position of every track for the best
// fits, through the FFT's cross-correlation of the stretch with each track at a quarter of the
// rate, each place it finds then fitted at the full rate.
#include <cstdint>
#include <vector>

#include "tools/musiccheck/MusicTrack.h"

namespace qvtool
{

// How a captured stretch fits a track at a position: the captured stretch is `gain` times the
// track's there, give or take what `correlation` (1 for an exact fit) leaves out.
struct TrackFit
{
    int track = -1;
    size_t position = 0; // frames into the track
    double correlation = 0.0;
    double gain = 0.0;
};

struct TrackCandidate
{
    int track = -1;
    size_t position = 0;
    double score = 0.0; // the fit's correlation there
};

class TrackSearch
{
public:
    // The tracks stay the caller's and must outlive the search; `longest` is the most frames any
    // stretch given later holds.
    TrackSearch(const std::vector<MusicTrack>& tracks, size_t longest);

    // Fits `frames` interleaved stereo frames to `track` from `position` on; the track is read
    // round past its end into its start, as the looping music plays it.
    TrackFit Fit(const int16_t* stretch, size_t frames, int track, size_t position) const;

    // At most `count` positions over every track, best first: the places of the `count` best
    // local peaks of the coarse correlation, each fitted at the frames round it. A stretch
    // silent at a quarter of the rate has none.
    std::vector<TrackCandidate> Search(const int16_t* stretch, size_t frames, size_t count) const;

private:
    struct Sums
    {
        // The sums of the two channels, each over four frames in a row (kCoarse), from the
        // track's start on and on past its end into its start again (`longest` frames), so that
        // a stretch across the loop is found like any other.
        std::vector<float> values;
        // energy[i]: the sum of the squares of values[0..i).
        std::vector<int64_t> energy;
    };

    const std::vector<MusicTrack>& m_tracks;
    size_t m_longest;
    std::vector<Sums> m_sums;
};

} // namespace qvtool
