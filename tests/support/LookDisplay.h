#pragma once
// The game's engine on a real display for the look tests: the core objects, the OpenGL back end on
// an 800 x 600 window (or the software Direct3D 7 back end drawing 800 x 600 into memory), the game's
// shaders, text drawing, 2D layers, resources and strings, and the state stack. Settle runs frames with their
// pictures loaded; Shot draws the frame and writes it as a PNG for a person to look at. A fixture derives
// from LookDisplay, opens it in its test and closes the game's own objects in TearDown before calling
// CloseDisplay.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/ZGame.h"
#include "engine/app/ZGameEngine.h"
#include "engine/app/ZInput.h"
#include "engine/core/ZAllocBase.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/ZPlatformWindow.h"
#include "engine/render/ZRenderFont.h"
#include "engine/render/d3d7/ZRenderD3D7.h"
#include "engine/render/opengl/ZRenderOpenGL.h"
#include "engine/render/resources/ZShaderLibrary.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/resource/ZResourcePath.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZSceneTree.h"
#include "support/DisplayTestSupport.h"
#include "support/PngShot.h"
#include "support/SoftD3D7TestSupport.h"

extern bool g_engineStartingUp;

namespace qvtest
{
class LookDisplay : public ::testing::Test
{
protected:
    class LookEngine : public ZGameEngine
    {
    public:
        LookEngine() { SetNames("Quorvane", "quorvane"); }
        bool CheckSingleInstance() override { return true; }
    };

    enum class EBackEnd
    {
        kOpenGL,
        kDirect3D7,
    };

    // Brings the engine up on a real display with the game's data and an empty state stack. False
    // with the reason in `why` when no display can be had (the test skips), false with a failure
    // added and `why` empty when anything else does not come up.
    bool OpenDisplay(std::string& why, EBackEnd backEnd = EBackEnd::kOpenGL)
    {
        if (!OpenRealDisplay(why))
            return false;
        m_pause = std::make_unique<LeakCheckPause>();
        m_table.AddMount("resources", (std::string(QV_BINARY_DIR) + "/data/resources").c_str());
        m_table.AddMount("resources", (std::string(QV_SOURCE_DIR) + "/data").c_str());
        m_table.AddMount("localized", (std::string(QV_SOURCE_DIR) + "/data/localized/en").c_str());
        new ZFileSystem(&m_table);
        m_engine = new LookEngine();
        m_engine->CreateCoreObjects();
        g_engineStartingUp = false;
        m_backEnd = backEnd;
        if (backEnd == EBackEnd::kDirect3D7)
        {
            // The software device of a machine of its own: the picture is drawn into memory. Made
            // before the definitions are read, since it brings the shader codes they name.
            m_render = new ZRenderD3D7(softd3d7_test::VirtualMachine({{800, 600, 32, 60}}));
            m_render->SetResourceManager(ZResourceManager::GetInstance());
            if (m_render->Init(800, 600, true, nullptr) != 0)
                return Fail(why, "no Direct3D 7 renderer");
        }
        else
        {
            if (m_window.Create("Quorvane", 800, 600, true, ZPlatformWindow::kOpenGL) != 0)
                return Fail(why, "no window");
            m_render = new ZRenderOpenGL();
            m_render->SetResourceManager(ZResourceManager::GetInstance());
            if (m_render->Init(800, 600, true, &m_window) != 0)
                return Fail(why, "no OpenGL renderer");
        }
        m_engine->SetRender(m_render);
        std::ifstream defs(std::string(QV_SOURCE_DIR) + "/data/shaders.def");
        std::stringstream text;
        text << defs.rdbuf();
        ZShaderLibrary::GetInstance()->ParseDefinitions(text.str().c_str());
        // The text drawing takes its "font" shader, defined only now, when it starts again:
        // without this every text node draws nothing.
        if (ZRenderFont* fonts = m_render->GetTextRenderer())
            fonts->Init();
        m_engine->SetInput(new ZInputWindows());
        if (m_engine->CreateLayers() != 0)
            return Fail(why, "no 2D layers");
        if (IFile* file = ZFileSystem::GetInstance()->Open("localized:strings.xml", FILE_READ))
        {
            if (file->Open() == 0)
                ZStringTable::GetInstance()->LoadXml(file);
            delete file;
        }
        ImportSceneFile(ZResourcePath("resources:resources.xml"), ZSceneTree::GetInstance());
        g_frameTimer->now = 10.0;
        m_game = std::make_unique<ZGame>();
        return true;
    }

    // One frame of the game's loop, without drawing.
    void Frame(double dt)
    {
        g_frameTimer->now += dt;
        g_frameTimer->frameDelta = dt;
        ZResourceManager::GetInstance()->ProcessFinished();
        ZSceneTree::GetInstance()->Update();
        m_game->Update(dt);
    }

    // Frames of 20 ms, each followed by the pictures it asked for being decoded: a screen just
    // stacked asks for its pictures as it starts, and a backdrop not yet loaded would show black.
    void Settle(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            Frame(0.02);
            ZResourceManager::GetInstance()->WaitForPendingLoads();
        }
    }

    // Draws the current frame and writes it to the file. Pictures still on the loader thread are
    // waited for first, as the game's own frame would show them a moment later.
    void Shot(const char* file)
    {
        const SPicture picture = Picture();
        ASSERT_FALSE(picture.argb.empty());
        WritePng(file, picture.argb.data(), picture.width, picture.height);
    }

    // The current frame drawn and read back (top-down ARGB words); empty when it cannot be read.
    // Drawing changes nothing in the scene, so a test may draw one frame several ways.
    struct SPicture
    {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint32_t> argb;
    };
    SPicture Picture()
    {
        ZResourceManager::GetInstance()->WaitForPendingLoads();
        ZResourceManager::GetInstance()->ProcessFinished();
        m_render->FlushUploadQueue();
        // The software device keeps the frame it finished; OpenGL's back buffer holds it unswapped.
        if (m_backEnd == EBackEnd::kDirect3D7)
            m_render->RenderFrame();
        else
            m_render->RenderViews();
        SPicture picture;
        uint32_t* pixels = m_render->GrabScreen(picture.width, picture.height);
        if (!pixels)
            return picture;
        picture.argb.assign(pixels, pixels + size_t(picture.width) * picture.height);
        GetAllocHook()->Free(pixels);
        return picture;
    }

    bool IsOpen() const { return m_engine != nullptr; }
    bool HasGame() const { return m_game != nullptr; }
    // The state stack goes (after the states the test made, before the engine).
    void CloseGame() { m_game.reset(); }

    // Takes the engine and the window down; the test's own objects must be gone already.
    void CloseDisplay()
    {
        if (!m_engine)
            return;
        m_game.reset();
        delete m_engine;
        m_engine = nullptr;
        m_window.Destroy();
        plat::ClearMessages();
        plat::ShutdownVideo();
    }

private:
    static bool Fail(std::string& why, const std::string& reason)
    {
        why.clear();
        ADD_FAILURE() << reason;
        return false;
    }

    std::unique_ptr<LeakCheckPause> m_pause;
    ZMountTable m_table;
    LookEngine* m_engine = nullptr;
    ZPlatformWindow m_window;
    ZRenderBase* m_render = nullptr;
    EBackEnd m_backEnd = EBackEnd::kOpenGL;
    std::unique_ptr<ZGame> m_game;
};
} // namespace qvtest
