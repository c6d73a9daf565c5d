/*
 * Treats one texture as a grid of equal cells and builds the texture matrix that moves the unit
 * square onto a chosen cell. Cell sizes come from Load, SetFrameSize or properties, while the
 * sheet's size comes from the base texture and may not be known yet. A negative frame count means
 * unknown, and GetFrameCount replaces it once both sizes are positive.
 */
#include "engine/render/resources/ZAnimTexture.h"

#include "engine/core/ZNameId.h"
#include "engine/core/ZUtil.h"

namespace
{
ZSerializerRTTI<ZAnimTexture> s_animTextureSerializer;
} // namespace

ZAnimTexture::ZAnimTexture()
{
    SetFlags(kResourceAsync);
}

ZAnimTexture* ZAnimTexture::Load(const char* path, int frameWidth, int frameHeight, int frames, int mode)
{
    if (!path || frameWidth < 1 || frameHeight < 1)
        return nullptr;
    ZAnimTexture* texture = new ZAnimTexture();
    texture->SetPath(path);
    texture->SetName(path);
    texture->SetFrameSize(frameWidth, frameHeight);
    texture->m_frameCount = frames;
    // Comes last, so whatever the load sets off finds the path, cell size and count in place.
    LoadByMode(texture, mode);
    return texture;
}

bool ZAnimTexture::SetFrameSize(int width, int height)
{
    if (width < 1 || height < 1)
        return false;
    m_frameWidth = width;
    m_frameHeight = height;
    return true;
}

int ZAnimTexture::GetFrameCount()
{
    // Worked out only from a handed-back image: a count taken from the sizes of nothing yet (0)
    // would stick.
    const int width = GetImageWidth();
    const int height = GetImageHeight();
    // Whole cells only: a 256 x 128 sheet of 64 x 64 cells gives 2 * 4 = 8, and a partial cell at
    // an edge is dropped.
    if (m_frameCount < 0 && m_frameWidth > 0 && m_frameHeight > 0 && width > 0 && height > 0)
        m_frameCount = (height / m_frameHeight) * (width / m_frameWidth);
    return m_frameCount;
}

_M44 ZAnimTexture::GetFrameMatrix(int frame) const
{
    _M44 matrix;
    // Identity while the loader holds the sheet: the getters answer 0 for its sizes then.
    const int width = GetImageWidth();
    const int height = GetImageHeight();
    if (width <= 0 || height <= 0 || m_frameWidth <= 0 || m_frameHeight <= 0)
        return matrix;
    const int columns = width / m_frameWidth;
    const int rows = height / m_frameHeight;
    // A cell larger than the sheet gives 0 columns or rows, which the divisions below cannot take.
    if (columns == 0 || rows == 0 || frame < 0)
        return matrix;
    matrix.m[0][0] = 1.0f / float(columns);
    matrix.m[1][1] = 1.0f / float(rows);
    // Row 2 holds the offset. With that sheet, frame 5 is column 1, row 1: offset 0.25, 0.5.
    matrix.m[2][0] = float(m_frameWidth * (frame % columns)) / float(width);
    matrix.m[2][1] = float(m_frameHeight * (frame / columns)) / float(height);
    return matrix;
}

void ZAnimTexture::OnDeviceTextureMade()
{
    if (m_frameCount < 0 && m_frameWidth > 0 && m_frameHeight > 0)
        GetFrameCount();
}

bool ZAnimTexture::SetProperty(uint32_t id, const char* name, const char* value)
{
    int number = 0;
    if (id == ZNameId("framewidth").Value())
    {
        // A refused value keeps the old size, yet the property still counts as handled.
        if (ParseNumber(value, number) && number >= 1)
            m_frameWidth = number;
        return true;
    }
    if (id == ZNameId("frameheight").Value())
    {
        if (ParseNumber(value, number) && number >= 1)
            m_frameHeight = number;
        return true;
    }
    if (id == ZNameId("frames").Value())
    {
        // No lower bound here: a negative count asks for it to be worked out again.
        if (ParseNumber(value, number))
            m_frameCount = number;
        return true;
    }
    return ZTexture::SetProperty(id, name, value);
}
