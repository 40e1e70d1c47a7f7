/*
 * Builds on MButton by overriding a few of its operations. A press on the repeater button clicks
 * and starts a timer, each tick clicks and restarts that timer with a shorter gap, and the release
 * overrides stop it without calling MButton's, which would click. The information button composes
 * its content once, in its constructor. The colour button passes colours from its definition and
 * saved state through SetColor, which writes into the storage that Paint reads.
 */
#include "mwindows/controls/MButtonVariants.h"

#include "kernel/MEscapeConvertor.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <memory>

//==============================================================================
// MRepeaterButton

MRepeaterButton::MRepeaterButton(MControl& parent, const MStringT<60>& name, const MContent& content,
                                 const ClickHandler& handler)
    : MButton(parent, name, content, handler)
{
}

MRepeaterButton::~MRepeaterButton() = default;

void MRepeaterButton::InitializeControl()
{
    MButton::InitializeControl();
    // MButton re-initialises on a Return press before it pushes, so a repetition still running
    // ends here before PushKey begins a new one.
    Stop();
}

void MRepeaterButton::StartRepeating(const MVector2DT<int>& position)
{
    // The click comes before the timer starts, so the first gap counts from the end of that click.
    // Resetting the interval lets a new press begin slowly again, however short the last gaps had
    // become.
    Click(position);
    CurrentInterval = InitialInterval;
    Start(CurrentInterval);
}

bool MRepeaterButton::Push(const MVector2DT<int>& position)
{
    StartRepeating(position);
    return true;
}

void MRepeaterButton::Unpush(const MVector2DT<int>&)
{
    Stop();
}

void MRepeaterButton::PushKey(const MVector2DT<int>& position)
{
    StartRepeating(position);
}

void MRepeaterButton::UnpushKey(const MVector2DT<int>&)
{
    Stop();
}

void MRepeaterButton::OnTimer()
{
    MVector2DT<int> position(0, 0);
    MWindowSystem* windowSystem = MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
    if (windowSystem != nullptr && Window->Flags.HasSystemWindow)
        position = windowSystem->GetWindowMouseCursorPos(*Window);
    // The repetition clicks wherever the pointer went meanwhile: only the release stops it.
    Click(position);
    // The cast drops the fraction: 405 gives 364.5 and so 364. At 40 the product is 36, which the
    // minimum lifts back to 40, so the gap stays there.
    CurrentInterval = std::max(MinimumInterval, static_cast<int>(CurrentInterval * 0.9));
    Start(CurrentInterval);
}

//==============================================================================
// MButtonWithInfo

MButtonWithInfo::MButtonWithInfo(MControl& parent, const MStringT<60>& name, const MStringT<60>& title,
                                 const MStringT<60>& info)
    : MButton(parent, name)
{
    // Titles and information lines come from catalogues: as markup they could bring tags
    // (images, links) of their own, so they are shown as text.
    auto document = std::make_unique<MSTML>();
    document->Load(MStringT<60>::Format("<p><b>{0}</b><p>{1}")
                       .arg(MEscapeConvertor::ConvertToXML(title))
                       .arg(MEscapeConvertor::ConvertToXML(info)));
    SetContentUnsafe(MContent(document.release()));
    // The alignment belongs to the content itself, so it is set on the one just stored.
    Content.Change().Alignment = MAlignment::LeftCenter;
    Flags.UpperCase = false;
}

MButtonWithInfo::~MButtonWithInfo() = default;

//==============================================================================
// MColorButton

MColorButton::MColorButton(MControl& parent, const MStringT<60>& name, const MTypeStorage<MColor, const MColor&>& color)
    : MButton(parent, name, MContent("", MSet<char>(0x18))), Color(MColor(255, 255, 255, 255))
{
    Color.Adopt(color, MColor(255, 255, 255, 255));
}

MColorButton::~MColorButton() = default;

void MColorButton::LoadDefinition(MXmlItem& item)
{
    MButton::LoadDefinition(item);
    if (item.HasAttribute("color"))
    {
        // GetAttribute without a name reads the attribute that HasAttribute just found, so no
        // other lookup may come between them. For a bound button, SetColor overwrites the caller's
        // colour with the one from the definition.
        MColor color;
        color.ParseString(item.GetAttribute().GetString());
        SetColor(color);
    }
}

void MColorButton::GetMinimalClientAreaSize(int& width, int& height)
{
    MStyle& style = RequireStyle();
    width = style.ConvertStandardX(32);
    height = style.ConvertStandardY(16);
}

void MColorButton::Paint(MDrawer& drawer)
{
    const MColor shape = GetColor(MStdColor::Shape);
    // With a client rectangle of 0, 0, 40, 20 the outline runs along 4, 4, 36, 16 and the fill
    // covers 5, 5, 35, 15, just within it.
    drawer.Rectangle(MRectT<int>(ClientRect.Left + 4, ClientRect.Top + 4, ClientRect.Right - 4, ClientRect.Bottom - 4),
                     shape, MColorOp::AlphaBlend);
    const MColor& color = Color.Get();
    drawer.FillRectangle(
        MRectT<int>(ClientRect.Left + 5, ClientRect.Top + 5, ClientRect.Right - 5, ClientRect.Bottom - 5),
        MColor(color.R, color.G, color.B, shape.A), MColorOp::AlphaBlend);
}

bool MColorButton::SaveState(MXmlItem& item)
{
    // Calls MControl directly, passing over the levels between; LoadState does the same, so the
    // two stay matched.
    MControl::SaveState(item);
    item.SetAttribute("color", MVariant(Color.Get().GetString()));
    return true;
}

void MColorButton::LoadState(MXmlItem& item)
{
    MControl::LoadState(item);
    MColor color;
    // The current colour's own string is the fallback, so a missing attribute parses back to the
    // same colour and causes no repaint.
    color.ParseString(item.GetAttribute("color", Color.Get().GetString()));
    SetColor(color);
}

void MColorButton::SetColor(const MColor& color)
{
    // Compared before Set overwrites the old value. Set runs even for an equal colour, because it
    // also marks the storage as set.
    const bool changed = Color.Get() != color;
    Color.Set(color);
    if (changed)
        Invalidate();
}

//==============================================================================
// MButtonAcceptFiles

MButtonAcceptFiles::~MButtonAcceptFiles() = default;
