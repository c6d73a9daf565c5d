// The texture loaders on the recording renderer, with the test's pictures in a folder of its own
// mounted as "tex:": the fixture of the tests of pictures decoded and refused.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZResourceManager.h"
#include "tests/support/RecordingRender.h"
#include "tests/support/TestFiles.h"

namespace qvtest
{
class TextureFolderTest : public ::testing::Test
{
protected:
    explicit TextureFolderTest(const char* folder) : m_temp(folder) {}

    void SetUp() override
    {
        ASSERT_FALSE(m_dir.empty());
        table.AddMount("tex", m_dir.c_str());
        fs = new ZFileSystem(&table);
        manager = ZResourceManager::GetInstance();
        render.SetResourceManager(manager);
        render.Init(800, 600, true, nullptr);
    }
    void TearDown() override
    {
        ZResourceManager::DestroyInstance();
        delete fs;
    }

    // The picture written as `name` and loaded at once; its log lines in `log`.
    ZTexture* LoadNow(const std::string& name, const std::string& bytes, std::string* log)
    {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << bytes;
        testing::internal::CaptureStderr();
        ZTexture* texture =
            ZTexture::FindOrLoad(("tex:" + name).c_str(), kTextureKeepPixels, kTextureLoadNow);
        manager->WaitForPendingLoads();
        manager->ProcessFinished();
        *log = testing::internal::GetCapturedStderr();
        return texture;
    }

    TempDir m_temp;
    std::string m_dir = m_temp.Path();
    ZMountTable table;
    ZFileSystem* fs = nullptr;
    ZResourceManager* manager = nullptr;
    test::RecordingRender render;
};
} // namespace qvtest
