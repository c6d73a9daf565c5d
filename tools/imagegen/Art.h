#pragma once
// The image generator's painters, one family of pictures per source, reached through DrawArt:
//   Art.cpp           the dispatch from a generator name to the painter of its family
//   ArtTokens.cpp     the board's pieces: creature and treasure tokens, tiles with frames, medals
//   ArtScenery.cpp    the sea backdrops with their props, caustic light and light beams
//   ArtInterface.cpp  buttons, panels, pointers, particles, bars, icons, frame strips, medallions
//   ArtCrew.cpp       the crew's portraits
// The other families (ArtBoard, ArtDecor, ArtHiddenObject, ArtHud, ArtMap, ArtShop, ArtStory)
// have headers of their own.

#include <string>

#include "tools/common/Canvas.h"
#include "tools/common/ToolOptions.h"

namespace qvtool
{

// Draws the picture that the generator name asks for into the canvas. Returns false for
// an unknown generator or bad options (with a message in error).
bool DrawArt(const std::string& generator, const ToolOptions& options, Canvas& canvas, std::string& error);

} // namespace qvtool
