#pragma once
// A music track as the game's mixer would play it: the whole Ogg Vorbis file decoded with
// libvorbisfile into 16-bit stereo at 44100 Hz.
#include <cstdint>
#include <string>
#include <vector>

namespace qvtool
{

struct MusicTrack
{
    std::string name;             // the file's name without its folder
    std::vector<int16_t> samples; // interleaved left, right
    size_t frames = 0;
};

// Decodes `path` whole. A mono file is played on both sides, as the mixer plays it at the centre.
// False, with `error` saying why, for a file that does not open, is not 44100 Hz (the mixer would
// resample it, which the check does not reproduce) or holds no samples.
bool LoadMusicTrack(const std::string& path, MusicTrack& track, std::string& error);

} // namespace qvtool
