// Decodes a music track with libvorbisfile the way the game's decoder reads it (ov_read, 16-bit
// little-endian signed), so that a track at full volume matches the game's output sample for
// sample.
#include "tools/musiccheck/MusicTrack.h"

#include <vorbis/vorbisfile.h>

namespace qvtool
{

bool LoadMusicTrack(const std::string& path, MusicTrack& track, std::string& error)
{
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0)
    {
        error = "not an Ogg Vorbis file that opens";
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || info->rate != 44100 || info->channels < 1 || info->channels > 2)
    {
        error = "not 44100 Hz mono or stereo";
        ov_clear(&file);
        return false;
    }
    const int channels = info->channels;
    track.name = path.substr(path.find_last_of('/') + 1);
    track.samples.clear();
    char buffer[16384];
    int link = 0;
    for (;;)
    {
        const long got = ov_read(&file, buffer, sizeof(buffer), 0, 2, 1, &link);
        if (got == OV_HOLE)
            continue; // a gap in the stream: the game's decoder reads on past it too
        if (got < 0)
        {
            error = "the stream is damaged";
            ov_clear(&file);
            return false;
        }
        if (got == 0)
            break;
        const size_t values = size_t(got) / 2;
        for (size_t i = 0; i < values; ++i)
        {
            const auto lo = uint8_t(buffer[2 * i]);
            const auto hi = uint8_t(buffer[2 * i + 1]);
            const auto value = int16_t(uint16_t(lo | (hi << 8)));
            track.samples.push_back(value);
            if (channels == 1)
                track.samples.push_back(value);
        }
    }
    ov_clear(&file);
    track.frames = track.samples.size() / 2;
    if (track.frames == 0)
    {
        error = "no samples";
        return false;
    }
    return true;
}

} // namespace qvtool
