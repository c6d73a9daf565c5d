/*
 * Checks how small textures are packed into shared atlas pages, how their pixels and borders are
 * copied, and how a page travels to its device texture and to a cache file and back. MakeTexture
 * builds a loaded texture whose pixels tell their own position, PlaceInAtlas puts it in a page of
 * its context, and the tests read the page through PixelAt or the recorded device textures. The
 * cache folder is a static setting shared by all pages, so the fixture sets it before a test and
 * resets it after. Textures are deleted inside the test bodies, while the render and its pages
 * still exist, because deleting one takes it out of its page.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/render/resources/ZTextureAtlas.h"
#include "tests/support/RecordingRender.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/TestFiles.h"

using test::RecordingRender;

namespace
{
// A texture of w x h RGBA pixels, each pixel's bytes (x, y, seed, 255).
ZTexture* MakeTexture(const char* name, int w, int h, uint8_t seed, uint32_t context = 65535)
{
    // Not freed here: the buffer is handed to StoreImage below.
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
            // The position is stored in a byte, so it repeats every 256 pixels: x = 300 is stored
            // as 44. The seed tells textures apart, and alpha 255 tells an image's pixels from
            // empty page texels, whose alpha is 0.
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = seed, p[3] = 255;
        }
    }
    auto* texture = new ZTexture();
    texture->SetName(name);
    texture->SetContextId(context);
    texture->StoreImage(pixels, kPixelRGBA, w, h, w, h, true);
    // No loader runs in these tests, so the texture is marked as loaded by hand.
    texture->SetFlags(kResourceLoaded);
    return texture;
}

// Rows are as long as the page is wide, not the image: (5, 61) on a 512 page is byte (61 * 512 +
// 5) * 4 = 124948. The page must hold its pixels and the point must lie inside it, as nothing is
// checked, and the pointer is of no use once the page has been swapped out or freed.
const uint8_t* PixelAt(const ZTextureAtlas& page, int x, int y)
{
    return page.GetPixels() + (size_t(y) * size_t(page.GetWidth()) + size_t(x)) * 4;
}

// The order of the members matters: m_dir is taken from m_temp, and render, declared last, is
// destroyed first, while the folder object still exists.
class AtlasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With an empty path the next line would name a folder at the root of the file system.
        ASSERT_FALSE(m_dir.empty());
        ZTextureAtlas::SetCacheFolder(m_dir + "/cache");
    }
    void TearDown() override { ZTextureAtlas::SetCacheFolder(""); }
    qvtest::TempDir m_temp{"qv_atlas"};
    std::string m_dir = m_temp.Path();
    RecordingRender render;
};
} // namespace

TEST_F(AtlasTest, PackerSplitsOffAStripAndLeavesAGutter)
{
    ZTextureAtlas page(&render, 65535, 0);
    ASSERT_EQ(page.Allocate(512, 512), 0);
    // Null stands for both the pixels and the last argument, so only the choice of the rectangle
    // is tested.
    const ZTextureAtlas::Node* node = page.InsertImage(nullptr, 100, 50, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->x0, 0.0f);
    EXPECT_EQ(node->y0, 0.0f);
    EXPECT_EQ(node->x1, 100.0f);
    EXPECT_EQ(node->y1, 50.0f);
    const ZTextureAtlas::Node* root = page.GetRoot();
    // The split is as high as the image: the strip takes rows 0 to 50, then come 4 texels of
    // gutter, and the rest is 512 - 54 = 458 high.
    ASSERT_TRUE(root->first && root->second);
    EXPECT_EQ(root->first->x1 - root->first->x0, 512.0f) << "the first child is the full-width strip";
    EXPECT_EQ(root->first->y1 - root->first->y0, 50.0f);
    EXPECT_EQ(root->second->y0, 54.0f) << "the rest starts 4 texels lower";
    EXPECT_EQ(root->second->y1 - root->second->y0, 458.0f);

    const ZTextureAtlas::Node* next = page.InsertImage(nullptr, 100, 50, nullptr);
    ASSERT_NE(next, nullptr);
    // As high as the strip, the second image fits beside the first, at 100 + 4 = 104.
    EXPECT_EQ(next->x0, 104.0f) << "beside the first, past the gutter";
}

TEST_F(AtlasTest, AFullPageImageTakesTheRootWithoutSplitting)
{
    ZTextureAtlas page(&render, 65535, 0);
    ASSERT_EQ(page.Allocate(512, 512), 0);
    // An exact fit returns the root itself, and with the root taken not even a single texel can be
    // placed.
    EXPECT_EQ(page.InsertImage(nullptr, 512, 512, nullptr), page.GetRoot());
    EXPECT_EQ(page.InsertImage(nullptr, 1, 1, nullptr), nullptr);
}

TEST_F(AtlasTest, BordersReplicateEdgeTexelsExceptAtThePageEdge)
{
    ZTextureAtlas page(&render, 65535, 0);
    ASSERT_EQ(page.Allocate(16, 16), 0);
    // The 36 bytes count from 1 to 36, so no two texels are alike and none has alpha 0. An alpha
    // of 0 on the page therefore means a texel that was never written.
    std::vector<uint8_t> image(3 * 3 * 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i + 1);
    // Built by hand to put the image at a chosen place without the packer. The right and bottom
    // ends are exclusive: 0 to 3 covers texels 0, 1 and 2.
    ZTextureAtlas::Node corner;
    corner.x0 = 0, corner.y0 = 0, corner.x1 = 3, corner.y1 = 3;
    page.CopyPixels(image.data(), 3, 3, corner);
    EXPECT_EQ(std::memcmp(PixelAt(page, 3, 0), PixelAt(page, 2, 0), 4), 0);
    EXPECT_EQ(std::memcmp(PixelAt(page, 4, 0), PixelAt(page, 2, 0), 4), 0);
    EXPECT_EQ(PixelAt(page, 5, 0)[3], 0) << "two border texels, no more";
    EXPECT_EQ(std::memcmp(PixelAt(page, 1, 4), PixelAt(page, 1, 2), 4), 0);
    EXPECT_EQ(std::memcmp(PixelAt(page, 4, 4), PixelAt(page, 2, 2), 4), 0)
        << "corners fill from the corner texel";

    // Ending one texel before the right edge: a right border of 1; left and top borders of 2.
    ZTextureAtlas::Node inner;
    // Columns 12 to 14 hold the image, so on a page 16 wide only column 15 is left for the right
    // border. On the left, columns 10 and 11 are border and column 9 stays empty.
    inner.x0 = 12, inner.y0 = 8, inner.x1 = 15, inner.y1 = 11;
    page.CopyPixels(image.data(), 3, 3, inner);
    EXPECT_EQ(std::memcmp(PixelAt(page, 15, 8), PixelAt(page, 14, 8), 4), 0);
    EXPECT_EQ(std::memcmp(PixelAt(page, 10, 8), PixelAt(page, 12, 8), 4), 0);
    EXPECT_EQ(std::memcmp(PixelAt(page, 12, 6), PixelAt(page, 12, 8), 4), 0);
    EXPECT_EQ(PixelAt(page, 9, 8)[3], 0);
    EXPECT_TRUE(page.IsDirty());
}

TEST_F(AtlasTest, PlacedTexturesShareThePageAndGetItsTransform)
{
    render.Init(800, 600, true, nullptr);
    ZTexture* a = MakeTexture("a", 100, 50, 1);
    ZTexture* b = MakeTexture("b", 64, 64, 2);
    ASSERT_EQ(render.PlaceInAtlas(a), 0);
    ASSERT_EQ(render.PlaceInAtlas(b), 0);
    ASSERT_EQ(render.GetPageCount(), 1u);
    ZTextureAtlas* page = render.GetPage(0);
    EXPECT_EQ(page->GetWidth(), 512);
    EXPECT_EQ(a->GetAtlasPage(), page);
    EXPECT_EQ(a->GetRenderTextureId(), page->GetRenderTextureId());
    EXPECT_EQ(b->GetRenderTextureId(), page->GetRenderTextureId());
    // The transform maps a texture's own 0 to 1 coordinates into the page: the diagonal holds its
    // size as a share of the page, and row 2 the offset of its corner.
    const _M44& transform = a->GetAtlasTransform();
    EXPECT_FLOAT_EQ(transform.m[0][0], 100.0f / 512.0f);
    EXPECT_FLOAT_EQ(transform.m[1][1], 50.0f / 512.0f);
    // Too tall for the rest of a's strip, b goes below it, past the gutter.
    EXPECT_FLOAT_EQ(b->GetAtlasTransform().m[2][0], 0.0f);
    // The strip is 50 high and b is 64, so b goes to the rest, which starts at 50 + 4 = 54.
    EXPECT_FLOAT_EQ(b->GetAtlasTransform().m[2][1], 54.0f / 512.0f);
    EXPECT_EQ(PixelAt(*page, 5, 54 + 7)[1], 7) << "b's pixels sit at its rectangle";
    EXPECT_EQ(PixelAt(*page, 5, 54 + 7)[2], 2);

    // Commit writes the page's copy to its device texture.
    EXPECT_EQ(render.GetDirtyPageCount(), 1u);
    render.CommitAtlasPages();
    EXPECT_EQ(render.GetDirtyPageCount(), 0u);
    const auto& device = render.textures.at(page->GetRenderTextureId());
    EXPECT_EQ(std::memcmp(device.pixels, page->GetPixels(), 512 * 512 * 4), 0);
    EXPECT_FALSE(page->IsDirty());
    delete a;
    delete b;
}

TEST_F(AtlasTest, LargeTexturesGetPagesOfTheirPowerOfTwo)
{
    ZTexture* big = MakeTexture("big", 600, 300, 3);
    ASSERT_EQ(render.PlaceInAtlas(big), 0);
    // Each side is rounded up to a power of two on its own: 600 to 1024 and 300 to 512.
    EXPECT_EQ(render.GetPage(0)->GetWidth(), 1024);
    EXPECT_EQ(render.GetPage(0)->GetHeight(), 512);
    ZTexture* other = MakeTexture("other", 600, 300, 4);
    // The first image leaves 1024 - 604 = 420 columns beside it and 512 - 304 = 208 rows below it,
    // both too few for another 600 x 300.
    ASSERT_EQ(render.PlaceInAtlas(other), 0);
    ASSERT_EQ(render.GetPageCount(), 2u) << "a second page is chained when the first is full";
    EXPECT_EQ(render.GetPage(0)->GetNext(), render.GetPage(1));
    delete big;
    delete other;
}

TEST_F(AtlasTest, ContextsKeepTheirOwnPages)
{
    // Two 8 x 8 textures would easily fit one page, so only the different contexts, 7 and 9, can
    // keep them apart.
    ZTexture* a = MakeTexture("a", 8, 8, 1, 7);
    ZTexture* b = MakeTexture("b", 8, 8, 1, 9);
    ASSERT_EQ(render.PlaceInAtlas(a), 0);
    ASSERT_EQ(render.PlaceInAtlas(b), 0);
    EXPECT_NE(a->GetAtlasPage(), b->GetAtlasPage());
    EXPECT_EQ(render.FindPage(7), a->GetAtlasPage());
    delete a;
    delete b;
}

TEST_F(AtlasTest, TheLastTextureLeavingFreesThePageWhichCanBeUsedAgain)
{
    ZTexture* a = MakeTexture("a", 32, 32, 1);
    ASSERT_EQ(render.PlaceInAtlas(a), 0);
    // The page object outlives its last texture: only its pixels and device texture go, so this
    // pointer stays valid and is compared again after b is placed.
    ZTextureAtlas* page = a->GetAtlasPage();
    ASSERT_EQ(render.textures.size(), 1u);
    delete a;
    EXPECT_FALSE(page->IsAllocated());
    EXPECT_FALSE(page->HasPixels());
    EXPECT_EQ(page->GetRenderTextureId(), -1);
    EXPECT_TRUE(render.textures.empty()) << "the page's device texture is gone";

    ZTexture* b = MakeTexture("b", 32, 32, 2);
    ASSERT_EQ(render.PlaceInAtlas(b), 0);
    EXPECT_EQ(b->GetAtlasPage(), page);
    EXPECT_GE(b->GetRenderTextureId(), 0) << "the freed page is made whole before it takes a texture";
    delete b;
}

TEST_F(AtlasTest, CachePageHoldsTheRawPixelsAndComesBack)
{
    ZTexture* a = MakeTexture("a", 20, 10, 9);
    ASSERT_EQ(render.PlaceInAtlas(a), 0);
    ZTextureAtlas* page = a->GetAtlasPage();
    // A copy rather than a pointer, because the swap below drops the page's own pixels.
    const std::vector<uint8_t> before(page->GetPixels(), page->GetPixels() + 512 * 512 * 4);

    ASSERT_TRUE(page->SwapOutNow());
    EXPECT_TRUE(page->IsSwappedOut());
    EXPECT_FALSE(page->HasPixels());
    // The name is made of the context id, 65535, and the page's index within it, 0.
    const std::string path = m_dir + "/cache/atlas_id65535_0.dat";
    EXPECT_EQ(page->GetCachePath(), path);
    struct stat info;
    ASSERT_EQ(::stat((m_dir + "/cache").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the cache folder is private";

    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 512u * 512u * 4u) << "no header, exactly the page";
    // Pixel (x, y) of the image at byte (y * width + x) * 4, as R, G, B, A.
    const size_t at = (size_t(3) * 512 + 5) * 4;
    // Pixel (5, 3) starts at byte (3 * 512 + 5) * 4 = 6164. The texture sits at the page's corner,
    // so its coordinates are the page's too.
    EXPECT_EQ(bytes[at + 0], 5);
    EXPECT_EQ(bytes[at + 1], 3);
    EXPECT_EQ(bytes[at + 2], 9);
    EXPECT_EQ(bytes[at + 3], 255);

    ASSERT_TRUE(page->SwapIn());
    EXPECT_FALSE(page->IsSwappedOut());
    EXPECT_EQ(std::vector<uint8_t>(page->GetPixels(), page->GetPixels() + before.size()), before);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the file is removed once read";
    delete a;
}

TEST_F(AtlasTest, AShortCacheFileRebuildsThePageFromItsTextures)
{
    ZTexture* a = MakeTexture("a", 20, 10, 9);
    // The texture has to keep its own pixels after it is placed, since they are the only source
    // left when the cache file cannot be used.
    a->AddTextureFlags(kTextureKeepPixels);
    ASSERT_EQ(render.PlaceInAtlas(a), 0);
    ZTextureAtlas* page = a->GetAtlasPage();
    ASSERT_TRUE(page->SwapOutNow());
    // A whole page is 512 * 512 * 4 = 1048576 bytes, so 100 cannot pass for one.
    ASSERT_EQ(::truncate(page->GetCachePath().c_str(), 100), 0);
    // False means that the file was not taken, not that the page is empty: by then it has been
    // rebuilt and holds pixels again.
    EXPECT_FALSE(page->SwapIn());
    ASSERT_TRUE(page->HasPixels());
    EXPECT_EQ(PixelAt(*page, 5, 3)[2], 9) << "the texture's pixels are copied back";
    // Far outside the 20 x 10 texture and its borders, so the rebuilt page must be empty here.
    EXPECT_EQ(PixelAt(*page, 300, 300)[3], 0) << "nothing of the short file survives";
    delete a;
}

TEST_F(AtlasTest, APlantedLinkIsNotFollowed)
{
    ZTexture* a = MakeTexture("a", 4, 4, 1);
    ASSERT_EQ(render.PlaceInAtlas(a), 0);
    ZTextureAtlas* page = a->GetAtlasPage();
    const std::string victim = m_dir + "/victim";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // link is made.
    std::ofstream(victim) << "keep";
    ASSERT_FALSE(ZTextureAtlas::GetCacheFolder().empty());
    // The link has to stand under the very name the page will be written to before the swap
    // starts. The swap must then still succeed, with the link's target left as it was.
    ASSERT_EQ(::symlink(victim.c_str(), page->MakeCachePath().c_str()), 0);
    ASSERT_TRUE(page->SwapOutNow());
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
    delete a;
}

TEST_F(AtlasTest, AFolderOthersCanReachIsNotUsed)
{
    ASSERT_EQ(::mkdir((m_dir + "/open").c_str(), 0755), 0);
    // mkdir's mode is reduced by the process's umask, so chmod sets the exact bits, which let
    // group and others read and enter the folder.
    ASSERT_EQ(::chmod((m_dir + "/open").c_str(), 0755), 0);
    ZTextureAtlas::SetCacheFolder(m_dir + "/open");
    ZTexture* a = MakeTexture("a", 4, 4, 1);
    ASSERT_EQ(render.PlaceInAtlas(a), 0);
    // The refusal costs no data: the swap reports false and the page goes on from memory.
    EXPECT_FALSE(a->GetAtlasPage()->SwapOutNow());
    EXPECT_TRUE(a->GetAtlasPage()->HasPixels()) << "the copy stays in memory";
    delete a;
}

TEST_F(AtlasTest, AtlasIndexSettingWrapsIntoThePages)
{
    render.Init(800, 600, true, nullptr);
    ZTexture* a = MakeTexture("a", 600, 300, 1);
    // Two images of this size do not fit one 1024 x 512 page, so the valid indices are 0 and 1.
    ZTexture* b = MakeTexture("b", 600, 300, 2);
    ASSERT_EQ(render.PlaceInAtlas(a), 0);
    ASSERT_EQ(render.PlaceInAtlas(b), 0);
    ScopedSetting atlasIndex(g_renderAtlasIndex, 5);
    // With two pages, 5 wraps to 5 % 2 = 1. An index already in range, as set next, is kept.
    EXPECT_EQ(g_renderAtlasIndex.GetValue(), 1);
    g_renderAtlasIndex.SetValue(1);
    EXPECT_EQ(g_renderAtlasIndex.GetValue(), 1);
    delete a;
    delete b;
}
