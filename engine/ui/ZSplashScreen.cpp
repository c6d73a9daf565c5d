/*
 * Runs a queue of pictures through a timed state machine. Update adds the frame time to
 * m_phaseTime, divides it by the phase's duration and acts on the result: fade-in leads to show,
 * show to fade-out, and fade-out to NextImage, which takes the next picture or, with the queue
 * empty, starts the final fade or finishes. Pictures must be added before Init, because LoadLayout
 * requests the textures of those queued by then. m_images shrinks as pictures are taken while
 * m_imageCount keeps the total, so an empty queue means that the last picture is up.
 */
#include "engine/ui/ZSplashScreen.h"

#include <cstdlib>
#include <filesystem>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGame.h"
#include "engine/audio/IAudio.h"
#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZEasing.h"
#include "engine/fs/ZMountTable.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/ZView.h"
#include "engine/render/resources/IRender.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZLayer2D.h"
#include "engine/ui/ZMousePointer.h"
#include "engine/ui/ZSprite2D.h"

namespace
{
// Null while there is no engine, so callers test the result before use.
IRender* Render()
{
    return g_engine ? g_engine->GetRender() : nullptr;
}
ZView* View0()
{
    IRender* render = Render();
    return render ? render->GetView(0) : nullptr;
}
// A sprite takes the alpha itself; a plain group hands it to its children, so a layout may use
// either for its loading parts. Null is ignored.
void SetNodeAlpha(ZNode* node, float alpha)
{
    if (ZSprite* sprite = ZEntityCast<ZSprite>(node))
        sprite->SetAlpha(alpha);
    else if (node)
        SetChildrenAlpha(node, alpha);
}
} // namespace

ZSplashScreen::ZSplashScreen()
{
    // Without a root nothing below is made and the pointers stay null, which is why the other
    // methods test them.
    ZGroup* root = GetRoot();
    if (!root)
        return;
    root->SetName("splashscreen");

    // A plain white backdrop behind the images, sized past the logical screen.
    auto* pixels = static_cast<uint8_t*>(std::malloc(4 * 4 * 4));
    for (int i = 0; i < 4 * 4 * 4; ++i)
        pixels[i] = 0xff;
    m_backgroundTexture = ZTexture::CreateEmpty(pixels, 4, 4, 0);
    m_backgroundTexture->SetName("splash_bg_texture");
    // The splash's own reference, given back when it goes; the backdrop's material holds another.
    m_backgroundTexture->AddRef();
    m_background = ZSprite2D::Create();
    // Stretched over its own size: when the texture's loaded event comes (on an atlas page) the
    // backdrop must not take the 4 x 4 size of the texture.
    m_background->SetSizeModelActual(false);
    m_background->SetTexture(m_backgroundTexture, true);
    m_background->SetSize(810.0f, 610.0f);
    m_background->SetPositionXYZ(0.0f, 0.0f, 50.0f);
    m_image = ZSprite2D::Create();
    root->AddChild(m_background);
    root->AddChild(m_image);
    // OnShow reveals the root. The backdrop has its own flag, which Update clears once its texture
    // has a render id.
    root->SetHidden(true);
    m_background->SetHidden(true);

    SetViewClear(V4{1.0f, 1.0f, 1.0f, 1.0f});
    m_splashCamera = ZCamera::Create("splashcamera", root, false, true);
    if (m_splashCamera)
    {
        m_splashCamera->SetPositionXYZ(0.0f, 0.0f, 0.0f);
        m_splashCamera->SetHidden(true);
        m_splashCamera->SetPriority(2500.0f);
        if (ZView* view = View0())
        {
            view->AddCamera(m_splashCamera);
            view->SortCameras();
        }
    }
    if (ZInput* input = g_engine ? g_engine->GetInput() : nullptr)
    {
        input->AddMouseListener(this);
        // Remembered so that the listener is removed once, by OnLeave or, if that never ran, by
        // the destructor.
        m_listeningToInput = true;
    }
}

ZSplashScreen::~ZSplashScreen()
{
    if (m_listeningToInput)
        if (ZInput* input = g_engine ? g_engine->GetInput() : nullptr)
            input->RemoveMouseListener(this);
    if (m_splashCamera)
    {
        // Taken out of the view before the delete, which would otherwise leave the view with a
        // dangling pointer.
        if (ZView* view = View0())
            view->RemoveCamera(m_splashCamera);
        delete m_splashCamera;
    }
    // Gives back the reference added in the constructor.
    if (m_backgroundTexture)
        m_backgroundTexture->Release();
}

void ZSplashScreen::Init()
{
    ZGameState::Init();
    LoadLayout();
}

void ZSplashScreen::AddImage(const char* name)
{
    if (!name || !*name)
        return;
    std::string resolved;
    ResolveMountPath(nullptr, resolved, name);
    // Archive members ("#" in the path) are taken on trust; loose files must be there.
    if (resolved.find('#') == std::string::npos)
    {
        // The overload with an error code reports a failed lookup as false instead of throwing, so
        // an unreadable path is skipped like a missing file.
        std::error_code error;
        if (resolved.empty() || !std::filesystem::is_regular_file(resolved, error))
            return;
    }
    // The name is stored as given, not as resolved; LoadLayout passes it to the texture lookup.
    m_images.push_back(ZSplashImage{name, nullptr, 1.0});
    // Holds the total only while no picture has been taken from the queue, so additions belong
    // before the first one is shown.
    m_imageCount = int32_t(m_images.size());
}

void ZSplashScreen::LoadLayout()
{
    ZGroup* root = GetRoot();
    if (!root)
        return;
    ImportSceneFile(ZResourcePath("resources:splashscreen.xml"), root);
    m_progress = root->FindNode("progress");
    m_loading = root->FindNode("loading");
    m_loadingFrame = root->FindNode("loading_frame");
    if (m_progress)
    {
        m_progress->ClearFlags(kNodeSnapToPixels);
        // The bar needs a sprite to work on, and the second test keeps a repeated LoadLayout from
        // making another.
        if (ZSprite* bar = ZEntityCast<ZSprite>(m_progress); bar && !m_progressBar)
        {
            m_progressBar = ZProgressBar::Create(bar);
            if (m_progressBar)
                m_progressBar->SetValue(m_loaderProgress);
        }
    }
    for (ZSplashImage& image : m_images)
    {
        // Made without loading, then queued: the splash is the first thing on screen, and its
        // animation and bar go on while a slow picture decodes; the picture shows when it comes.
        ZTexture* texture = ZTexture::FindOrLoad(image.fileName.c_str(), 0, kTextureLoadLater);
        if (texture && !texture->IsLoaded() && !texture->TestFlags(kResourceQueued))
            texture->LoadForScreen();
        // A picture that is neither loaded nor queued keeps a null texture. NextImage then leaves
        // the sprite's picture alone but still runs the phases for that entry.
        if (texture && (texture->IsLoaded() || texture->TestFlags(kResourceQueued)))
            image.texture = texture;
    }
    SetImageAlpha(0.0f);
    if (m_images.empty())
    {
        SetNodeAlpha(m_progress, 0.0f);
        SetNodeAlpha(m_loading, 0.0f);
        SetNodeAlpha(m_loadingFrame, 0.0f);
    }
}

void ZSplashScreen::OnShow()
{
    // Update starts the first picture when this counter reaches 1, so resetting it makes a splash
    // that is shown again begin anew.
    m_frames = 0;
    m_step = 0;
    if (ZGroup* root = GetRoot())
        root->SetHidden(false);
    if (ZLayer2DManager* layers = ZLayer2DManager::GetInstance())
        if (ZView* view = layers->GetScreenView())
        {
            // OnLeave puts this colour back, and does so only if the flag below says that one was
            // saved.
            m_savedClear = view->GetClearColor();
            view->SetClearColor(m_splashClear);
            m_clearSaved = true;
        }
    if (IRender* render = Render())
        render->SetScreenSpriteShown(true);
    m_totalTime = 0.0;
}

void ZSplashScreen::OnEnter()
{
    // The pointer stays locked until OnLeave.
    ZMousePointer::GetInstance()->LockInput(true);
    // The loading parts start invisible; SetImageAlpha brings them up with the picture they belong
    // to.
    SetNodeAlpha(m_progress, 0.0f);
    SetNodeAlpha(m_loading, 0.0f);
    SetNodeAlpha(m_loadingFrame, 0.0f);
}

void ZSplashScreen::OnLeave()
{
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance(); pointer && pointer->IsLocked())
        pointer->LockInput(false);
    if (m_splashCamera)
        m_splashCamera->SetHidden(true);
    if (ZResourceManager* resources = ZResourceManager::PeekInstance())
        resources->SetLoadMode(3);
    if (m_listeningToInput)
        if (ZInput* input = g_engine ? g_engine->GetInput() : nullptr)
            input->RemoveMouseListener(this);
    m_listeningToInput = false;
    if (ZGroup* root = GetRoot())
        root->SetHidden(true);
    // The screens after the splash get the 2D view's own clear colour back.
    if (m_clearSaved)
        if (ZLayer2DManager* layers = ZLayer2DManager::GetInstance())
            if (ZView* view = layers->GetScreenView())
                view->SetClearColor(m_savedClear);
    m_clearSaved = false;
}

void ZSplashScreen::OnRemoved()
{
    // The fade belongs to the renderer, not to this screen, so a splash removed halfway through
    // its final fade must reset it.
    SetScreenFade(1.0f);
}

void ZSplashScreen::OnLoseFocus()
{
    if (m_background)
        m_background->SetAlpha(0.0f);
    // Only noted here; OnGainFocus does the finishing when the focus comes back.
    m_finishRequested = 1;
}

void ZSplashScreen::OnGainFocus()
{
    if (!m_finishRequested)
        return;
    // Cleared before Finish, so that one loss of focus leads to one finish.
    m_finishRequested = 0;
    Finish();
}

double ZSplashScreen::FadeDuration() const
{
    if (g_developer.GetValue())
        return 0.1;
    // A lone picture, or none, gets the slow fade; two or more fade in half that time each.
    return m_imageCount < 2 ? 1.0 : 0.5;
}

void ZSplashScreen::StartFadeIn()
{
    m_phase = kFadeIn;
    m_phaseTime = 0.0;
    m_phaseDuration = FadeDuration();
}

void ZSplashScreen::StartFadeOut()
{
    m_phase = kFadeOut;
    m_phaseTime = 0.0;
    m_phaseDuration = FadeDuration();
    SetViewClear(V4{0.0f, 0.0f, 0.0f, 1.0f});
}

void ZSplashScreen::NextImage()
{
    if (!m_images.empty())
    {
        // Copied before the pop destroys the queue's entry; the copy holds the texture's reference
        // until the sprite has taken it.
        ZSplashImage image = m_images.front();
        m_images.pop_front();
        if (m_image && image.texture)
        {
            m_image->SetTexture(image.texture);
            m_image->AttachTexture(image.texture);
        }
        // Kept aside until the fade-in ends, when Update makes it the length of the show phase.
        m_showTime = image.showTime;
        StartFadeIn();
        return;
    }
    // With nothing to reveal there is no final fade, and the splash ends at once.
    if (!m_nextState)
    {
        Finish();
        return;
    }
    // The next screen is put in place and activated before the final fade starts, so that it is
    // already there behind the splash.
    if (ZGame* game = ZGame::PeekInstance())
        game->PushStateBehind(m_nextState, true);
    m_nextState->SetActive(true, this);
    m_phaseTime = 0.0;
    m_phase = kFinalFade;
    m_phaseDuration = 2.0;
    SetScreenFade(0.0f);
}

void ZSplashScreen::Finish()
{
    // The pop is requested before the listeners are told, and the fade is reset last, whatever a
    // listener did to it.
    if (ZGame* game = ZGame::PeekInstance())
        game->PopState();
    Tell(&ZSplashScreenListener::OnSplashFinished);
    SetScreenFade(1.0f);
}

void ZSplashScreen::Tell(void (ZSplashScreenListener::*op)(ZSplashScreen*))
{
    // A muted producer's cursor delivers to nobody.
    Cursor cursor(*this);
    for (ZSplashScreenListener* l = cursor.Next(); l; l = cursor.Next())
        (l->*op)(this);
}

float ZSplashScreen::GetImageAlpha() const
{
    return m_image ? m_image->GetAlpha() : 0.0f;
}

void ZSplashScreen::SetImageAlpha(float alpha)
{
    // NextImage pops a picture before it fades in, so the queue is already empty while the last
    // one fades, and the loading parts follow its alpha.
    if (m_image)
        m_image->SetAlpha(alpha);
    // The loading parts fade with the last image.
    if (m_images.empty() || (m_phase == kFadeIn && size_t(m_step) == m_images.size()))
    {
        SetNodeAlpha(m_progress, alpha);
        SetNodeAlpha(m_loading, alpha);
        SetNodeAlpha(m_loadingFrame, alpha);
    }
}

void ZSplashScreen::SetScreenFade(float fade)
{
    m_screenFade = fade;
    if (IRender* render = Render())
        render->SetScreenFade(fade);
}

void ZSplashScreen::SetViewClear(const V4& colour)
{
    if (ZView* view = View0())
        view->SetClearColor(colour);
}

void ZSplashScreen::Update(double dt)
{
    m_phaseTime += dt;
    m_totalTime += dt;
    if (m_background && m_background->IsHidden() && m_backgroundTexture &&
        m_backgroundTexture->GetRenderTextureId() != -1)
        m_background->SetHidden(false);

    // True on the second Update after OnShow; the first one only counts. Restarting the total time
    // keeps those first frames out of the hold below.
    if (m_frames++ == 1)
    {
        m_totalTime = 0.0;
        // Told before the first image, so that with no image at all the listeners still hear
        // "started" before "finished".
        Tell(&ZSplashScreenListener::OnSplashStarted);
        NextImage();
    }
    // Outside developer mode the phase clock stands at 0 until 0.3 has passed, so the first
    // picture stays invisible that long.
    if (!g_developer.GetValue() && m_totalTime < 0.3)
        m_phaseTime = 0.0;

    // The hold above delays the music too, since the phase time can't pass 0.1 before it ends.
    if (m_phaseTime > 0.1)
        if (IAudio* audio = g_engine ? g_engine->GetAudio() : nullptr; audio && !audio->IsMusicOn())
            audio->PlayMusic("audio:music_main.ogg");

    ZResourceManager* resources = ZResourceManager::PeekInstance();
    // While loads are queued the bar follows them directly; otherwise it takes the value noted at
    // the end of the last fade-in.
    float progress = m_loaderProgress;
    const bool queued = resources && resources->HasQueuedLoads();
    if (queued)
        progress = resources->GetLoadProgress();
    // Moves only once the last picture has faded in, or when there was none.
    if (m_progressBar && m_phase != kFadeIn && m_images.empty())
        m_progressBar->SetValue(progress);

    // The fade-out ends 0.1 early: one of 0.5 is complete at 0.4. In developer mode the whole 0.1
    // is used up, d is 0, and the test below ends the phase at once.
    double d = m_phaseDuration;
    if (m_phase == kFadeOut)
        d -= 0.1;
    // Before the first picture the duration is 0; t then stays 0, so the initial fade-in phase
    // can't end before NextImage has run.
    double t = d > 0.0 ? m_phaseTime / d : 0.0;
    // A phase whose duration is used up (the fade-out less its margin) has ended.
    if (m_phaseDuration > 0.0 && d <= 0.0)
        t = 1.0;

    switch (m_phase)
    {
    case kFadeIn:
        if (t >= 1.0)
        {
            SetViewClear(V4{0.0f, 0.0f, 0.0f, 1.0f});
            m_phaseTime = 0.0;
            m_phaseDuration = m_showTime;
            m_phase = kShow;
            // A long frame can carry t past 1; the alpha must end at exactly 1.
            t = 1.0;
            Tell(&ZSplashScreenListener::OnSplashImageShown);
            m_loaderProgress = resources && resources->HasQueuedLoads() ? resources->GetLoadProgress() : 1.0f;
        }
        SetImageAlpha(float(t));
        break;
    case kShow:
    {
        // t is not capped here and grows while the screen waits: one picture at t = 2.5 gives n =
        // 2.
        const int32_t n = int32_t(t * m_imageCount);
        const bool loading = g_engine && g_engine->IsLoading();
        // While pictures remain, the show ends when its time is up. With the queue empty it also
        // waits for the engine to stop loading.
        if (t >= 1.0 && (m_step != n || n >= m_imageCount || m_images.empty()) &&
            (!m_images.empty() || !loading))
            StartFadeOut();
        // Rises by at most one per Update, even if a long frame moves n further.
        if (n > m_step)
            ++m_step;
        break;
    }
    case kFadeOut:
        if (t >= 1.0)
        {
            // This may change the phase and the sprite's picture, so the alpha set below already
            // applies to the new picture. With t capped at 1, the easing gets 0 and not a negative
            // number.
            NextImage();
            t = 1.0;
        }
        SetImageAlpha(EaseOutCubicQuartic(float(1.0 - t)));
        break;
    case kFinalFade:
        if (t >= 1.0)
        {
            t = 1.0;
            Finish();
        }
        // The backdrop fades along with the phase, so that it does not go on covering the next
        // screen.
        if (m_background)
            m_background->SetAlpha(EaseOutCubicQuartic(float(1.0 - t)));
        // Once finished the screen stays unfaded: the next screen is fully revealed.
        SetScreenFade(t >= 1.0 ? 1.0f : float(1.0 - t));
        break;
    default:
        break;
    }
}
