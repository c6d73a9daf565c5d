// qv_musiccheck <capture.raw> <track.ogg>... [key=value ...]
// Tells whether the game's output ever plays a stretch of music again that it had already played.
// The capture is what the game sent to its audio device (SDL's disk driver: 44100 Hz, 16-bit
// little-endian stereo); the tracks are the music files it may have played. The capture is walked
// block by block: a block is silent, or found in a track at some position (a least-squares fit,
// so any music volume matches), or unmatched (other sounds over the music, or something that is
// no music at all). A block found earlier in the same track than where the music had got to is a
// repeat, unless it is the track's start (the track begun again, or a loop that lost a few frames)
// or the track running on round its end (a loop). Besides the seconds of each kind it prints
// every silence after the music began (a refill that came late) and every change of place, with
// its time in the capture and its position in the track: a track's start, a track entered
// part-way, a skip forward, a repeat. Exits 1 when there is a repeat, 2 when the input cannot be
// read.
//
// Options:
//   block=2048        frames a block holds; a block that fits nowhere whole is halved down to
//                     256 frames, so a block across a change still finds both its parts
//   threshold=0.98    the correlation a fit needs
//   silence=0         the largest sample value that still counts as silence
//   slack=2           frames a position may be off and still follow on
//   replay=AT:LENGTH  self-check: before the walk, the LENGTH seconds before AT are copied in at
//                     AT, as if the output had played them twice; the walk must find the repeat
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/common/ToolOptions.h"
#include "tools/musiccheck/MusicTrack.h"
#include "tools/musiccheck/TrackSearch.h"

namespace
{
constexpr double kRate = 44100.0;
constexpr size_t kSmallestPiece = 256;
// Candidates the search of a block keeps: a block across a change of position fits each of its
// parts' positions only partly, so the list must be long enough to hold them beside the places
// that merely sound alike.
constexpr size_t kCandidates = 32;
// Fits within this much of the best one are taken as equal: music that repeats a bar note for
// note fits both bars alike, and the one that follows on is the one played.
constexpr double kEqualFit = 1.0e-4;

double Seconds(size_t frames)
{
    return double(frames) / kRate;
}

struct Settings
{
    size_t block = 2048;
    double threshold = 0.98;
    int silence = 0;
    size_t slack = 2;
};

enum class EventKind
{
    Start,  // a track from its beginning
    Join,   // a track entered part-way, coming from another track or from nothing
    Skip,   // the same track, later than where it had got to
    Repeat, // the same track, earlier than where it had got to
};

struct Event
{
    EventKind kind;
    size_t capture = 0; // frames into the capture
    int track = 0;
    size_t position = 0; // frames into the track
    size_t reached = 0;  // where the track had got to (its position modulo its length)
};

struct Stretch
{
    size_t start = 0;
    size_t frames = 0;
};

class CaptureCheck
{
public:
    CaptureCheck(const std::vector<qvtool::MusicTrack>& tracks, const std::vector<int16_t>& capture,
                 const Settings& settings)
        : m_tracks(tracks), m_capture(capture), m_settings(settings), m_search(tracks, settings.block),
          m_matched(tracks.size(), 0), m_loops(tracks.size(), 0)
    {
    }

    void Run()
    {
        const size_t frames = m_capture.size() / 2;
        for (size_t start = 0; start < frames; start += m_settings.block)
        {
            m_blockStart = start;
            m_searched = false;
            CheckPiece(start, std::min(m_settings.block, frames - start));
        }
    }

    // Prints the summary and every event; the exit code.
    int Report() const;

private:
    const int16_t* At(size_t frame) const { return m_capture.data() + 2 * frame; }

    bool IsSilent(size_t start, size_t frames) const
    {
        const int16_t* p = At(start);
        return std::all_of(p, p + 2 * frames,
                           [this](int16_t v) { return std::abs(int(v)) <= m_settings.silence; });
    }

    void CheckPiece(size_t start, size_t frames);
    bool FollowsOn(size_t start, size_t frames, qvtool::TrackFit& fit) const;
    bool FromSearch(size_t start, size_t frames, qvtool::TrackFit& fit);
    void AddSilence(size_t start, size_t frames);
    void AddMatch(size_t start, size_t frames, const qvtool::TrackFit& fit);

    const std::vector<qvtool::MusicTrack>& m_tracks;
    const std::vector<int16_t>& m_capture;
    Settings m_settings;
    qvtool::TrackSearch m_search;

    size_t m_blockStart = 0;
    bool m_searched = false;
    std::vector<qvtool::TrackCandidate> m_candidates; // the current block's, at its start

    // Where the music had got to: its track and the end of its last fit, which may run past
    // the track's end when that fit went round it.
    int m_lastTrack = -1;
    size_t m_lastEnd = 0;

    size_t m_silent = 0;
    size_t m_unmatched = 0;
    std::vector<size_t> m_matched;
    std::vector<size_t> m_loops;
    std::vector<Event> m_events;
    std::vector<Stretch> m_silences; // runs of silence after the music had begun
};

void CaptureCheck::CheckPiece(size_t start, size_t frames)
{
    if (IsSilent(start, frames))
    {
        AddSilence(start, frames);
        return;
    }
    qvtool::TrackFit fit;
    if (FollowsOn(start, frames, fit) || FromSearch(start, frames, fit))
    {
        AddMatch(start, frames, fit);
        return;
    }
    if (frames > kSmallestPiece)
    {
        const size_t half = frames / 2;
        CheckPiece(start, half);
        CheckPiece(start + half, frames - half);
        return;
    }
    m_unmatched += frames;
}

bool CaptureCheck::FollowsOn(size_t start, size_t frames, qvtool::TrackFit& fit) const
{
    if (m_lastTrack < 0)
        return false;
    const size_t length = m_tracks[size_t(m_lastTrack)].frames;
    const size_t expected = m_lastEnd % length;
    fit = m_search.Fit(At(start), frames, m_lastTrack, expected);
    if (fit.correlation < m_settings.threshold || fit.gain <= 0.0)
        return false;
    // A position a frame or two away that fits better means the music did not follow on exactly:
    // the search says where it went.
    for (size_t off = 1; off <= 2; ++off)
    {
        for (const size_t position : {expected + off, expected + length - off})
        {
            if (m_search.Fit(At(start), frames, m_lastTrack, position).correlation > fit.correlation)
                return false;
        }
    }
    return true;
}

bool CaptureCheck::FromSearch(size_t start, size_t frames, qvtool::TrackFit& fit)
{
    if (!m_searched)
    {
        const size_t blockFrames = std::min(m_settings.block, m_capture.size() / 2 - m_blockStart);
        m_candidates = m_search.Search(At(m_blockStart), blockFrames, kCandidates);
        m_searched = true;
    }
    // A part of the block fits where the whole block's candidate puts that part.
    const size_t offset = start - m_blockStart;
    std::vector<qvtool::TrackFit> fits;
    double best = 0.0;
    for (const qvtool::TrackCandidate& candidate : m_candidates)
    {
        const qvtool::TrackFit f =
            m_search.Fit(At(start), frames, candidate.track, candidate.position + offset);
        if (f.correlation >= m_settings.threshold && f.gain > 0.0)
        {
            fits.push_back(f);
            best = std::max(best, f.correlation);
        }
    }
    if (fits.empty())
        return false;
    // Of the fits as good as the best, the one nearest ahead of where the music had got to.
    const qvtool::TrackFit* chosen = nullptr;
    size_t chosenAhead = 0;
    for (const qvtool::TrackFit& f : fits)
    {
        if (f.correlation < best - kEqualFit)
            continue;
        size_t ahead = SIZE_MAX;
        if (f.track == m_lastTrack)
        {
            const size_t length = m_tracks[size_t(f.track)].frames;
            ahead = (f.position + length - m_lastEnd % length) % length;
        }
        if (!chosen || ahead < chosenAhead || (ahead == chosenAhead && f.correlation > chosen->correlation))
        {
            chosen = &f;
            chosenAhead = ahead;
        }
    }
    fit = *chosen;
    return true;
}

void CaptureCheck::AddSilence(size_t start, size_t frames)
{
    m_silent += frames;
    if (m_lastTrack < 0)
        return;
    // Halves of one block come one after the other: a run goes on over them.
    if (!m_silences.empty() && m_silences.back().start + m_silences.back().frames == start)
        m_silences.back().frames += frames;
    else
        m_silences.push_back({start, frames});
}

void CaptureCheck::AddMatch(size_t start, size_t frames, const qvtool::TrackFit& fit)
{
    const size_t length = m_tracks[size_t(fit.track)].frames;
    const size_t position = fit.position;
    const size_t slack = m_settings.slack;
    const size_t nearStart = m_settings.block;
    if (fit.track != m_lastTrack)
    {
        m_events.push_back(
            {position < nearStart ? EventKind::Start : EventKind::Join, start, fit.track, position, 0});
    }
    else
    {
        const size_t reached = m_lastEnd % length;
        const size_t ahead = (position + length - reached) % length;
        if (ahead <= slack || ahead >= length - slack)
        {
            // Following on; past the end it has gone round.
            if (m_lastEnd >= length)
                ++m_loops[size_t(fit.track)];
        }
        else if (position > reached)
        {
            m_events.push_back({EventKind::Skip, start, fit.track, position, reached});
        }
        else if (position < nearStart && length - reached <= nearStart)
        {
            // Round the end with a few frames lost on the way: a loop, and the loss is told.
            ++m_loops[size_t(fit.track)];
            m_events.push_back({EventKind::Skip, start, fit.track, position, reached});
        }
        else
        {
            m_events.push_back({position < nearStart ? EventKind::Start : EventKind::Repeat, start, fit.track,
                                position, reached});
        }
    }
    m_lastTrack = fit.track;
    m_lastEnd = position + frames;
    m_matched[size_t(fit.track)] += frames;
}

int CaptureCheck::Report() const
{
    const size_t total = m_capture.size() / 2;
    size_t matched = 0;
    for (size_t m : m_matched)
        matched += m;
    std::printf("capture:       %10.3f s\n", Seconds(total));
    std::printf("music matched: %10.3f s\n", Seconds(matched));
    std::printf("silent:        %10.3f s\n", Seconds(m_silent));
    std::printf("unmatched:     %10.3f s\n", Seconds(m_unmatched));
    for (size_t t = 0; t < m_tracks.size(); ++t)
    {
        if (m_matched[t] > 0)
            std::printf("  %s: %.3f s matched, %zu loop%s\n", m_tracks[t].name.c_str(), Seconds(m_matched[t]),
                        m_loops[t], m_loops[t] == 1 ? "" : "s");
    }
    std::printf("silences after the music began: %zu\n", m_silences.size());
    for (const Stretch& s : m_silences)
        std::printf("  silence at %.3f s for %.3f s\n", Seconds(s.start), Seconds(s.frames));
    size_t repeats = 0;
    for (const Event& e : m_events)
    {
        const char* name = m_tracks[size_t(e.track)].name.c_str();
        switch (e.kind)
        {
        case EventKind::Start:
            std::printf("start at %.3f s: %s from %.3f s\n", Seconds(e.capture), name, Seconds(e.position));
            break;
        case EventKind::Join:
            std::printf("join at %.3f s: %s from %.3f s\n", Seconds(e.capture), name, Seconds(e.position));
            break;
        case EventKind::Skip:
            std::printf("skip at %.3f s: %s from %.3f s, having reached %.3f s\n", Seconds(e.capture), name,
                        Seconds(e.position), Seconds(e.reached));
            break;
        case EventKind::Repeat:
            ++repeats;
            std::printf("REPEAT at %.3f s: %s from %.3f s, having reached %.3f s (%.3f s played again)\n",
                        Seconds(e.capture), name, Seconds(e.position), Seconds(e.reached),
                        Seconds(e.reached - e.position));
            break;
        }
    }
    std::printf("repeats: %zu\n", repeats);
    return repeats > 0 ? 1 : 0;
}

bool ReadCapture(const std::string& path, std::vector<int16_t>& samples)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Whole frames only: the game may have been stopped in the middle of one.
    const size_t frames = bytes.size() / 4;
    samples.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i)
        samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8)));
    return true;
}

// Copies the `length` seconds before `at` in at `at`. False when the words do not say a stretch
// inside the capture.
bool Replay(const std::string& words, std::vector<int16_t>& samples)
{
    const size_t colon = words.find(':');
    double at = 0.0, length = 0.0;
    if (colon == std::string::npos || !qvtool::ParseDouble(words.substr(0, colon), at) ||
        !qvtool::ParseDouble(words.substr(colon + 1), length) || length <= 0.0 || at < length)
        return false;
    const size_t atFrame = size_t(at * kRate), frames = size_t(length * kRate);
    if (atFrame > samples.size() / 2 || frames > atFrame)
        return false;
    const std::vector<int16_t> copy(samples.begin() + std::ptrdiff_t(2 * (atFrame - frames)),
                                    samples.begin() + std::ptrdiff_t(2 * atFrame));
    samples.insert(samples.begin() + std::ptrdiff_t(2 * atFrame), copy.begin(), copy.end());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    qvtool::ToolOptions options(argc, argv, 1, 1 << 16);
    if (options.PositionalCount() < 2)
    {
        std::fprintf(stderr,
                     "usage: qv_musiccheck <capture.raw> <track.ogg>... [block=2048] [threshold=0.98] "
                     "[silence=0] [slack=2] [replay=AT:LENGTH]\n");
        return 2;
    }
    Settings settings;
    settings.block = size_t(std::max(kSmallestPiece, size_t(std::max(0, options.Integer("block", 2048)))));
    settings.threshold = options.Number("threshold", settings.threshold);
    settings.silence = std::max(0, options.Integer("silence", settings.silence));
    settings.slack = size_t(std::max(0, options.Integer("slack", int(settings.slack))));
    const std::string replay = options.Text("replay", "");
    for (const std::string& key : options.Unused())
    {
        std::fprintf(stderr, "qv_musiccheck: unknown option '%s'\n", key.c_str());
        return 2;
    }

    std::vector<int16_t> capture;
    if (!ReadCapture(options.Positional(0), capture))
    {
        std::fprintf(stderr, "qv_musiccheck: cannot read %s\n", options.Positional(0).c_str());
        return 2;
    }
    std::vector<qvtool::MusicTrack> tracks;
    for (int i = 1; i < options.PositionalCount(); ++i)
    {
        qvtool::MusicTrack track;
        std::string error;
        if (!qvtool::LoadMusicTrack(options.Positional(i), track, error))
        {
            std::fprintf(stderr, "qv_musiccheck: %s: %s\n", options.Positional(i).c_str(), error.c_str());
            return 2;
        }
        tracks.push_back(std::move(track));
    }
    if (!replay.empty())
    {
        if (!Replay(replay, capture))
        {
            std::fprintf(stderr, "qv_musiccheck: replay=%s is no stretch inside the capture\n",
                         replay.c_str());
            return 2;
        }
        std::printf("self-check: the %s s before %s s copied in there\n",
                    replay.substr(replay.find(':') + 1).c_str(), replay.substr(0, replay.find(':')).c_str());
    }
    CaptureCheck check(tracks, capture, settings);
    check.Run();
    return check.Report();
}
