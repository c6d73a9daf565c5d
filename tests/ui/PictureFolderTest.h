// A UI test whose pictures lie in a folder of its own, mounted as "pics:" and decoded by the
// resource loader, as the game's are: the fixture of the tests of pictures still loading.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/resources/ZTextureLoader.h"
#include "engine/resource/ZResourceManager.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UiTestSupport.h"

namespace uitest
{
class PictureFolderTest : public UiTest
{
protected:
    explicit PictureFolderTest(const char* folder) : m_dir(folder) {}

    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        table.AddMount("pics", m_dir.Path().c_str());
        UiTest::SetUp();
        ASSERT_EQ(engine->CreateLayers(), 0);
        manager = ZResourceManager::GetInstance();
        render->SetResourceManager(manager);
        manager->SetDecoderOption(true);
    }

    // `pixels`, `width` x `height` of RGBA, saved as the PNG `name` in the folder.
    void SavePicture(const std::string& name, const std::vector<uint8_t>& pixels, int width, int height)
    {
        ZTextureLoaderDevil devil;
        ASSERT_EQ(devil.Init(), 0);
        ASSERT_TRUE(devil.Save((m_dir / name).c_str(), kPixelRGBA, pixels.data(), width, height));
    }

    qvtest::TempDir m_dir;
    ZResourceManager* manager = nullptr;
};
} // namespace uitest
