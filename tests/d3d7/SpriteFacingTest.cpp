// A sprite faces the camera turned by its own rotation only, on both back ends: its parent's turn
// carries its place round (as the surface light's arms carry their beams) but does not turn it.
#include "D3D7SceneSupport.h"

namespace d3d7test
{
namespace
{
class SpriteFacing : public SceneTest, public ::testing::WithParamInterface<bool>
{
public:
    bool UsesOpenGL() const override { return GetParam(); }
};

TEST_P(SpriteFacing, AParentsTurnMovesTheSpriteButDoesNotTurnIt)
{
    constexpr float kQuarter = 1.5707964f;
    // An arm turned a quarter anticlockwise holding a wide red bar 150 along it, and a narrow green
    // bar turned a quarter by itself at the centre.
    ZGroup* arm = ZGroup::Create();
    arm->SetFlags(kNode2D);
    root->AddChild(arm);
    arm->SetRotationZ(kQuarter);
    ZSprite* held = ZSprite::Create(160.0f, 20.0f, PIVOT_CENTER,
                                    Material("sprite", Texture(2, 2, [](int, int) { return 0xFFFF0000u; })));
    held->SetFlags(kNode2D);
    held->SetPositionXYZ(150.0f, 0.0f, 5.0f);
    arm->AddChild(held);
    ZSprite* own = Sprite(Material("sprite", Texture(2, 2, [](int, int) { return 0xFF00FF00u; })), 0.0f, 0.0f,
                          5.0f, 120.0f, 16.0f);
    own->SetRotationZ(kQuarter);

    const std::vector<uint32_t> frame = Frame();
    const int cx = width / 2, cy = height / 2;
    // The held bar lies 150 above the centre, still wide.
    EXPECT_EQ(PixelAt(frame, cx - 60, cy - 150), 0xFF0000u) << "the held bar's left end";
    EXPECT_EQ(PixelAt(frame, cx + 60, cy - 150), 0xFF0000u) << "the held bar's right end";
    EXPECT_NE(PixelAt(frame, cx, cy - 210), 0xFF0000u) << "the held bar turned with its arm";
    // The bar turned by itself stands upright.
    EXPECT_EQ(PixelAt(frame, cx, cy - 50), 0x00FF00u) << "the turned bar's top";
    EXPECT_NE(PixelAt(frame, cx + 50, cy), 0x00FF00u) << "the turned bar lies flat";
}

std::string BackEnd(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "OpenGL" : "Direct3D7";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, SpriteFacing, ::testing::Values(false, true), BackEnd);
} // namespace
} // namespace d3d7test
