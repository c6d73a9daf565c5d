// The processor time a frame of presenting the game's 800 x 600 picture full screen costs the
// OpenGL driver, without the game: a window made at the display's size (as the engine makes its
// full-screen window where no window manager resizes it), and each frame an 800 x 600 off-screen
// target cleared, then presented as the renderer does by default (stretched over the whole window
// with glBlitFramebuffer, so there are no bars to clear), and the swap. The modes leave out or
// change one step:
//
//   cc -O2 scripts/gl_present_cost.c -o /tmp/gl_present_cost $(sdl2-config --cflags --libs) -lGL
//   xvfb-run -a -s "-screen 0 1280x1024x24" /tmp/gl_present_cost [mode] [frames]
//
// mode: "linear" (the default, smooth scaling), "nearest", "copy" (a target of the present area's
// size copied one to one), "none" (no present: the target's clear and the swap alone),
// "wholeclear" (the whole window cleared before the picture, as the renderer did). The figure is
// the whole process's processor time (every driver thread) per frame, after 50 frames of warm-up.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double ProcessSeconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "linear";
    const int frames = argc > 2 ? atoi(argv[2]) : 400;
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("present cost", 0, 0, desktop.w, desktop.h,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!window || !SDL_GL_CreateContext(window))
        return 1;
    SDL_GL_SetSwapInterval(0);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    // The present area: the whole window, as the picture is stretched unless the widescreen
    // setting asks for bars.
    const int aw = dw, ah = dh, ax = 0, ay = 0;
    const int copy = strcmp(mode, "copy") == 0;
    const int tw = copy ? aw : 800, th = copy ? ah : 600;
    GLuint target = 0, color = 0;
    glGenFramebuffers(1, &target);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, tw, th);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return 1;
    double start = 0.0;
    for (int i = 0; i < frames + 50; ++i)
    {
        if (i == 50)
            start = ProcessSeconds();
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glViewport(0, 0, tw, th);
        glClearColor((float)(i % 7) / 7.0f, 0.3f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, dw, dh);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        if (strcmp(mode, "wholeclear") == 0)
            glClear(GL_COLOR_BUFFER_BIT);
        else
        {
            // The bars only: above and below, left and right of the present area.
            const int bars[4][4] = {{0, 0, dw, ay},
                                    {0, ay + ah, dw, dh - ay - ah},
                                    {0, 0, ax, dh},
                                    {ax + aw, 0, dw - ax - aw, dh}};
            glEnable(GL_SCISSOR_TEST);
            for (int b = 0; b < 4; ++b)
                if (bars[b][2] > 0 && bars[b][3] > 0)
                {
                    glScissor(bars[b][0], bars[b][1], bars[b][2], bars[b][3]);
                    glClear(GL_COLOR_BUFFER_BIT);
                }
            glDisable(GL_SCISSOR_TEST);
        }
        if (strcmp(mode, "none") != 0)
        {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
            glBlitFramebuffer(0, 0, tw, th, ax, ay, ax + aw, ay + ah, GL_COLOR_BUFFER_BIT,
                              strcmp(mode, "nearest") == 0 || copy ? GL_NEAREST : GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        SDL_GL_SwapWindow(window);
    }
    glFinish();
    const double seconds = ProcessSeconds() - start;
    printf("%s: %d x %d window, %d x %d present area: %.2f ms of processor a frame (%s)\n", mode, dw, dh, aw,
           ah, seconds * 1000.0 / frames, (const char*)glGetString(GL_RENDERER));
    SDL_Quit();
    return 0;
}
