#pragma once

// What the SDL window system tests share: a stand-in control (the window system treats controls
// as opaque, so a test may define the class), a client that records what the window system tells
// the control core, and helpers for environment variables and outside programs.

#include "GLTestCanvas.h"

#include "../common/MDisplayCommands.h"
#include "../common/MScopedEnvironment.h"
#include "graphics/MCursor.h"
#include "kernel/MStringList.h"
#include "platform/MTimer.h"
#include "platform/MWindowSystemSDL.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>
#include <link.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/** The control as these tests see it: a window's data that the client reports. */
class MControl
{
public:
    MTagSet<16> Tags;
    MVector2DT<int> Size{200, 100};
    double DPIFactor = 0;
    MVector2DT<int> WindowPosition{0, 0};
    MStringT<60> Caption{"Kestowe test window"};
    MModalValue::Enum ModalResult = MModalValue::None;
    bool Modal = false;
    bool AcceptFiles = false;
    /** The first window of the open popup chain the window belongs to (itself for a popup alone); null when none. */
    MControl* PopupChainRoot = nullptr;
    /** The client counts the window as active: until it takes a deactivation, and again once activated. */
    bool CountsActive = true;
    MControl* Owner = nullptr;
    bool HasSystemWindow = false;
    /** The colour the window paints itself with. */
    MColor Fill{40, 90, 160, 255};
    /** A picture painted at (20, 20) when set (on OpenGL it becomes a texture). */
    MBitmap* Picture = nullptr;
    /** Paints more over the rest when set. */
    std::function<void(MDrawer&)> Content;
};

inline MColor Pixel(const MBitmap& bitmap, int x, int y)
{
    return bitmap.GetPixels()[y * bitmap.GetWidth() + x];
}

inline bool SameColor(MColor a, MColor b)
{
    return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A;
}

/** One event as the client received it. */
struct RecordedEvent
{
    MControl* Window;
    MSystemEventParams Params;
};

/** The control core as the window system sees it, recording every event and paint. */
class TestClient : public MEventTarget, public MWindowSystemClient
{
public:
    MWindowSystem* System = nullptr;
    int FramesPerSecond = 40;
    bool HDPI = true;
    bool GPU = false;
    bool Flush = true;
    int IntegerScale = 1;
    int FrameTicks = 0;
    int Paints = 0;
    int WholeInvalidations = 0;
    /** InitializeOpenGL calls, and the drawer of the last. */
    int OpenGLInitializations = 0;
    MDrawer* OpenGLDrawer = nullptr;
    std::vector<RecordedEvent> Events;
    std::vector<std::vector<std::string>> Drops;
    std::vector<MControl*> CloseRequests;
    /** Runs on every frame tick (after counting it). */
    std::function<void()> OnFrame;
    /** Answers DispatchEvent for an event (default: used). */
    std::function<int(MControl&, const MSystemEventParams&)> Answer;
    /** The windows whose native window another client destroyed, as the window system told. */
    std::vector<MControl*> Destroyed;
    /** Runs on every close request (after recording it). */
    std::function<void(MControl&)> OnCloseRequest;
    /** The modal children: window → the modal window open over it. */
    std::vector<std::pair<MControl*, MControl*>> ModalChildren;

    int GetFramesPerSecond() const override { return FramesPerSecond; }
    bool IsHDPIEnabled() const override { return HDPI; }
    bool IsGPUEnabled() const override { return GPU; }
    bool IsFlushMessagesEnabled() const override { return Flush; }
    void SetIntegerScale(int scale) override { IntegerScale = scale; }
    void OnFrameTimer() override
    {
        ++FrameTicks;
        // A copy: the handler may replace itself.
        if (std::function<void()> handler = OnFrame)
            handler();
    }
    /** A modal loop's frame timer ticks as OnFrameTimer. */
    void AttachFrameTimer(MTimer& timer) override { timer.NotifyEvent.Add(this, &TestClient::OnFrameTick); }
    void OnFrameTick(MOnNotifyParams&) { OnFrameTimer(); }

    MTagSet<16>& GetTags(MControl& control) override { return control.Tags; }
    MVector2DT<int> GetClientSize(MControl& control) override { return control.Size; }
    double GetDPIFactor(MControl& control) override { return control.DPIFactor; }
    void SetDPIFactor(MControl& control, double factor) override { control.DPIFactor = factor; }
    void SetHasSystemWindow(MControl& control, bool hasWindow) override { control.HasSystemWindow = hasWindow; }
    void StoreWindowPosition(MControl& control, MVector2DT<int> position) override { control.WindowPosition = position; }
    MControl* GetWindowControl(MControl& control) override { return &control; }
    MControl* GetOwnerWindow(MControl& control) override { return control.Owner; }
    MStringT<60> GetCaptionText(MControl& control) override { return control.Caption; }
    MModalValue::Enum GetModalResult(MControl& control) override { return control.ModalResult; }
    void SetModalResult(MControl& control, MModalValue::Enum value) override { control.ModalResult = value; }
    bool IsShownModally(MControl& control) override { return control.Modal; }
    bool AcceptsFiles(MControl& control) override { return control.AcceptFiles; }
    MControl* GetPopupChainRoot(MControl& control) override { return control.PopupChainRoot; }
    bool CountsAsActive(MControl& window) override { return window.CountsActive; }
    bool RepaintsWholeWindow(MControl&) override { return false; }
    MStyleQueries* GetWindowStyle(MControl&) override { return nullptr; }

    int DispatchEvent(MControl& window, const MSystemEventParams& event) override
    {
        Events.push_back({&window, event});
        if (event.Type == MSystemEventType::Activate)
        {
            window.CountsActive = event.Active != 0;
        }
        return Answer ? Answer(window, event) : 1;
    }
    void DPIChanged(MControl&, double, double) override {}
    void UpdateWindowPositionAndSize(MControl&, bool) override {}
    void SetWindowPosition(MControl& window, MVector2DT<int> position) override { System->SetPosition(window, position); }
    void SetWindowPositionAndSize(MControl& window, const MRectT<int>& rect) override
    {
        System->SetPositionAndSize(window, rect);
        window.Size = {rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1};
    }
    void AcceptResize(MControl& window, MVector2DT<int> size) override { window.Size = size; }
    void CloseRequested(MControl& window) override
    {
        CloseRequests.push_back(&window);
        if (OnCloseRequest)
            OnCloseRequest(window);
    }
    void WindowDestroyed(MControl& window) override { Destroyed.push_back(&window); }
    MControl* GetTopLevelModalChild(MControl& window) override
    {
        for (const auto& [parent, child] : ModalChildren)
            if (parent == &window && child->ModalResult == MModalValue::None)
                return child;
        return nullptr;
    }
    MControl* GetModalChild(MControl& window) override { return GetTopLevelModalChild(window); }
    void EndModal(MControl& window, MModalValue::Enum value) override { System->EndModal(window, value); }
    void Activate(MControl& window) override { System->Activate(window); }
    void UpdateCursor(MControl&) override {}
    int PerformAcceptFiles(MControl&, MStringList& paths) override
    {
        std::vector<std::string> drop;
        for (const MStringT<60>& path : paths)
            drop.push_back(path.GetSTDString());
        Drops.push_back(drop);
        return 1;
    }
    void InvalidateControl(MControl& control) override
    {
        ++WholeInvalidations;
        System->Invalidate(control, {0, 0, control.Size.X - 1, control.Size.Y - 1});
    }
    void InvalidateControl(MControl& control, const MRectT<int>& rect) override { System->Invalidate(control, rect); }
    void Invalidate(MControl& control) override { InvalidateControl(control); }
    void Update(MControl& control) override { System->Update(control); }
    void PerformPaintDispatch(MControl& window) override
    {
        ++Paints;
        MDrawer* drawer = System->GetDrawer(window);
        drawer->FillRectangle({0, 0, window.Size.X - 1, window.Size.Y - 1}, window.Fill, MColorOp::Copy);
        // A mark in the top-left corner, so that images are not uniform.
        drawer->FillRectangle({0, 0, 9, 9}, MColor(250, 200, 20, 255), MColorOp::Copy);
        if (window.Picture)
            drawer->BitBlt({20, 20, 20 + window.Picture->GetWidth() - 1, 20 + window.Picture->GetHeight() - 1},
                           *window.Picture, {0, 0}, 255, MColorOp::Copy);
        if (window.Content)
            window.Content(*drawer);
    }
    void InitializeOpenGL(MControl&, MDrawer& drawer) override
    {
        ++OpenGLInitializations;
        OpenGLDrawer = &drawer;
    }

    /** The events of one type, in order. */
    std::vector<MSystemEventParams> OfType(int type) const
    {
        std::vector<MSystemEventParams> result;
        for (const RecordedEvent& event : Events)
            if (event.Params.Type == type)
                result.push_back(event.Params);
        return result;
    }
};

/** A started window system with its recording client. */
struct WindowSystemFixture
{
    explicit WindowSystemFixture(bool hdpi = true, MSDLVideo::Run run = MSDLVideo::Run::Windowed) : System(run)
    {
        Client.HDPI = hdpi;
        Client.System = &System;
        System.Initialize(Client);
    }

    /** Creates and returns the control's window (not shown). */
    void Create(MControl& control, MVector2DT<int> position, bool mainWindow = false)
    {
        System.CreateWindowControl(control, control.Caption, false, position, control.Size, false, mainWindow);
    }

    /** Runs the window system's event handling until the condition holds or ten seconds pass. */
    bool PumpUntil(MControl& any, const std::function<bool()>& condition)
    {
        // Generous: on a loaded machine another program (xclip, the window manager) may take
        // seconds to answer; only a failing test waits this long, and ctest's time-out is longer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            System.FlushMessages(any);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    /** The client's GPU switch draws through OpenGL on Mesa's llvmpipe, which stands in for a GPU here. */
    MScopedEnvironment SoftwareOpenGL{MWindowSystemSDL::SoftwareOpenGLVariable, "1"};
    MWindowSystemSDL System;
    TestClient Client;
};

/**
 * Keeps every library loaded so far (the OpenGL libraries SDL loaded among them) in the process
 * for good. The window system ends SDL's video, which unloads them; the allocations Mesa keeps
 * for the life of the process would then come from no known library, and the leak checker's
 * suppressions (LeakSuppressions.cpp) could not name them.
 */
inline void KeepLoadedLibraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

/**
 * Ends SDL's video that the OpenGL canvases (GLTestCanvas.h) keep running, so that a test starts
 * it under its own conditions: another display or OpenGL library. The shared OpenGL context and
 * its textures go first, and the libraries loaded so far stay loaded (KeepLoadedLibraries). The
 * canvases start the video again when they next need it.
 */
inline void StopSDLVideo()
{
    ASSERT_FALSE(MSDLVideo::IsStarted()) << "a window system of this test still runs";
    KeepLoadedLibraries();
    MDrawerOpenGL::ReleaseGlobals();
    GLTest::EndVideo();
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << "something else keeps SDL's video running";
}
