/*
 * Hands out a style's icons, bitmaps, fonts, cursors and metrics, and computes the borders and
 * client areas of controls. Icons and cursors are unpacked from built-in compressed tables on
 * first request and then kept in member arrays; callers receive pointers into these arrays. The
 * geometry rests on the caption heights and border sizes a derived style supplies, with GetFrame
 * substituting the window metrics for native windows. The scope classes at the end set and clear
 * one forced cursor shared by the whole GUI.
 */
#include "mwindows/styles/MBaseStyle.h"

#include "kernel/MCompressStream.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileIterator.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProcess.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MStringList.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

//==============================================================================
// Resources, metrics and the generic client-area geometry of the base style. Colours,
// configuration and the package have files of their own.
//==============================================================================

namespace
{
using Path = MPathFormat<0>;

/** The folder that holds the program's bundle: the text before "/Contents/MacOS", else the executable's folder, one level up. */
MStringT<60> GetBundleFolder()
{
    MStringT<60> executable = MGetExecutablePath();
    const int marker = executable.SearchT(MStringT<60>("/Contents/MacOS"), 0);
    // For /Apps/Host.app/Contents/MacOS/Host the cut leaves /Apps/Host.app, and the last
    // ExtractPath then yields the folder around the bundle.
    if (marker >= 0)
        executable.Delete(marker, executable.GetLength() - marker);
    else
        executable = Path::ExtractPath(executable);
    return Path::ExtractPath(executable);
}

// Guards the arrays that have one entry per control kind; callers answer zero for a kind outside
// them.
bool IsKind(int type) noexcept
{
    return type >= 0 && type < MControlType::Count;
}

/** A top-level window with a native window of its own. */
bool IsNativeWindow(const MControl& control) noexcept
{
    return control.Flags.HasSystemWindow && control.IsTopLevel();
}

void WriteToStandardError(const MStringT<60>& message)
{
    // The string needs a name of its own so that the pointer from c_str stays valid during the
    // fprintf call.
    const std::string text = message.GetSTDString();
    std::fprintf(stderr, "The built-in style package could not be loaded: %s\n", text.c_str());
}
} // namespace

void (*MBaseStyle::PackageErrorHook)(const MStringT<60>& message) = &WriteToStandardError;

MBaseStyle::MBaseStyle()
{
    // Both sets start as opaque white, so a colour read before a package is loaded has a defined
    // value.
    for (auto& set : StandardColors)
        for (MColor& color : set)
            color = MColor(255, 255, 255, 255);
}

// Defined here and not in the header, where MResourceLibrary is only declared: the unique_ptr
// member needs the complete type to delete it.
MBaseStyle::~MBaseStyle() = default;

void MBaseStyle::ContentRenderParams::Load(MXmlItem& element)
{
    // GetAttribute takes no name and reads the attribute HasAttribute has just found, so the two
    // calls belong together. The cast keeps the low 8 bits: 300 becomes 44.
    TextShadowAlpha = static_cast<unsigned char>(element.HasAttribute("textshadowalpha") ? element.GetAttribute().GetInt32() : 0);
}

//==============================================================================
// Style files

MStringT<60> MBaseStyle::GetResourcePath()
{
    // A path that was set is returned without checking that it exists, and so is the bundle folder
    // at the end; only the two data folders are tested.
    if (!ResourcePath.IsEmpty())
        return ResourcePath;
    const MStringT<60> subName("MTexturedStyles");
    MStringT<60> folder = MModule::GetDataPath_Global(subName);
    if (MFile::IsDirectory(folder))
        return folder;
    folder = MModule::GetDataPath_User(subName, 1);
    if (MFile::IsDirectory(folder))
        return folder;
    return GetBundleFolder();
}

// Appends to the list without clearing it. Sorting is done on the local list, so entries the
// caller already had keep their places.
void MBaseStyle::GetResourceList(MStringList& list)
{
    MFileFilter filter(MStringT<60>(), MStringT<60>::FromStaticText(MResourceLibrary::StyleFileExt));
    MStringList found;
    MFile::GetFileList(0, 1, MStringT<60>(), GetResourcePath(), 0, found, &filter, nullptr);
    found.MergeSort();
    for (int i = 0; i < found.Count; ++i)
        list.Add(Path::ExtractFileNameNoExt(found[i]));
}

//==============================================================================
// Standard resources

MAlphaMask* MBaseStyle::GetIcon(MStdIcon::Enum icon, MControl*, MControlState::Set)
{
    if (icon < 0 || icon >= MStdIcon::Count)
        icon = MStdIcon::Left;
    MAlphaMask& mask = Icons[icon];
    // An empty mask means not decoded yet. If decoding fails and leaves it empty, the next request
    // tries again; without an icon set the empty mask is returned as it is.
    if ((mask.GetWidth() == 0 || mask.GetHeight() == 0) && IconSet != nullptr)
    {
        try
        {
            const IconBuffer& entry = IconSet[icon];
            // Declared before the zlib stream that reads from it, so that it is destroyed after
            // that stream.
            MMemoryStream compressed;
            compressed.Attach(entry.Data, entry.Length);
            MZLibStream stream;
            stream.Reset(&compressed, 0, 100);
            mask.Load(stream);
            // The tables hold masks at screen size already.
            mask.Flags &= static_cast<unsigned char>(~MBaseBitmap::ScaleWithDPI);
            mask.ChangeSize(IconSize, 2);
        }
        catch (MException&)
        {
            // An icon that cannot be decoded stays as the failed load left it.
        }
    }
    return &mask;
}

MBitmap* MBaseStyle::GetBitmap(MStdBitmap::Enum bitmap, MControl*, MControlState::Set)
{
    // Unlike icons and cursors, bitmaps are not loaded on demand here; an unknown value gives the
    // Yes bitmap.
    return &Bitmaps[bitmap >= 0 && bitmap < MStdBitmap::Count ? bitmap : MStdBitmap::Yes];
}

MFont* MBaseStyle::GetFont(MStdFont::Enum font, MControl* control, MControlState::Set)
{
    MFont& result = Fonts[font >= 0 && font < MStdFont::Count ? font : MStdFont::Normal];
    // The style's switch has the last word: when it is off, no control gets upper case. As the
    // flag is written to the shared font, it holds only until the next request for the same font.
    const bool upper = EnableUpperCase && (control == nullptr || control->Flags.UpperCase);
    result.UpperCase = upper ? 1 : 0;
    return &result;
}

MCursor* MBaseStyle::GetCursor(MStdCursor::Enum cursor, MControl*, MControlState::Set)
{
    if (cursor < 0 || cursor >= MStdCursor::Count)
        cursor = MStdCursor::Arrow;
    MCursor& result = Cursors[cursor];
    // The missing image marks a cursor that is not built yet, so a failed attempt is repeated on
    // the next request.
    if (result.GetImage() == nullptr)
    {
        try
        {
            const CursorBuffer& entry = CursorBuffers[cursor];
            MMemoryStream compressed;
            compressed.Attach(entry.Data, entry.Length);
            MZLibStream stream;
            stream.Reset(&compressed, 0, 100);
            auto image = std::make_unique<MBitmap>();
            image->LoadTGA(stream, 1);
            // The cursor images are drawn at twice the screen resolution.
            image->PixelScale = 2;
            // Reached only when the image has loaded completely; an exception before this leaves
            // the cursor as it was.
            result.Clear();
            result.SetImage(std::move(image), static_cast<std::int16_t>(entry.HotSpotX),
                            static_cast<std::int16_t>(entry.HotSpotY));
        }
        catch (MException&)
        {
            // A cursor that cannot be decoded stays without image.
        }
    }
    return &result;
}

int MBaseStyle::GetMetrics(MStyleMetrics::Enum metric)
{
    return metric >= 0 && metric < MStyleMetrics::Count ? Metrics[metric] : 0;
}

int MBaseStyle::GetTextShadowAlpha(MControl& control)
{
    return IsKind(control.ControlType) ? ContentRendering[control.ControlType].TextShadowAlpha : 0;
}

//==============================================================================
// Geometry

MVector2DT<int> MBaseStyle::GetFrame(MControl& control, bool inner)
{
    // Native windows have a single frame, so the choice between inner and outer is ignored for
    // them.
    if (IsNativeWindow(control))
        return MVector2DT<int>(Metrics[MStyleMetrics::WindowBorderSizeX], Metrics[MStyleMetrics::WindowBorderSizeY]);
    return GetBorderSize(control.ControlType, inner);
}

void MBaseStyle::FinishClientRectangle(MControl& control, MRectT<int>& rect)
{
    // The caption height replaces the top instead of adding to it: a top of 4 from the border
    // becomes 22 under a 22 pixel caption. The other three sides keep their values.
    if (control.CaptionType != MCaptionType::None)
        rect.Top = GetCaptionHeight(control.ControlType, control.CaptionType, IsNativeWindow(control));
}

int MBaseStyle::GetSizeFromClientSize(MControl& control, bool vertical, int clientSize)
{
    const MVector2DT<int> border = GetFrame(control, false);
    // Counts the border on both sides: a client size of 100 with a border of 5 gives 110. A
    // caption is not included; ClientAreaSizeToSize accounts for that.
    return clientSize + 2 * (vertical ? border.Y : border.X);
}

int MBaseStyle::GetClientSizeFromSize(MControl& control, bool vertical, int size)
{
    const MVector2DT<int> border = GetFrame(control, false);
    // Inverse of GetSizeFromClientSize, so 110 with a border of 5 gives 100. A size below twice
    // the border gives a negative result.
    return size - 2 * (vertical ? border.Y : border.X);
}

void MBaseStyle::SetupControlClientArea(MControl& control, MRectT<int>& outer, MRectT<int>& inner)
{
    const MVector2DT<int> size = control.GetCurrentSize();
    const MVector2DT<int> border = GetFrame(control, false);
    // Right and bottom are the last pixels inside: a width of 100 with a border of 3 runs from 3
    // to 96, which is 94 pixels, the same as GetClientSizeFromSize gives.
    outer = MRectT<int>(border.X, border.Y, size.X - 1 - border.X, size.Y - 1 - border.Y);
    if (IsNativeWindow(control))
        inner = outer;
    else
    {
        const MVector2DT<int> innerBorder = GetBorderSize(control.ControlType, true);
        inner = MRectT<int>(innerBorder.X, innerBorder.Y, size.X - 1 - innerBorder.X, size.Y - 1 - innerBorder.Y);
    }
    // Applied after both rectangles are set, because it overwrites the top that the border has
    // just given them.
    FinishClientRectangle(control, outer);
    FinishClientRectangle(control, inner);
}

// Looks at the vertical position only. Without a caption, the strip of the inner top border counts
// as the caption.
bool MBaseStyle::IsInsideControlCaption(MControl& control, const MVector2DT<int>& point)
{
    if (control.CaptionType != MCaptionType::None)
        return point.Y < GetCaptionHeight(control.ControlType, control.CaptionType, false);
    return point.Y < GetBorderSize(control.ControlType, true).Y;
}

MVector2DT<int> MBaseStyle::GetMinimalClientSize(MControl& control)
{
    // Depends on the numeric order of the control kinds: those after MenuBar have no minimal size,
    // so reordering the enumeration changes the result.
    if (control.ControlType > MControlType::MenuBar)
        return MVector2DT<int>(0, 0);
    // Only borders that overlap the client area impose a minimal size.
    const MVector2DT<int> border = GetFrame(control, false);
    // A border of -3 demands 6 pixels, while a border of 4 gives -8 and therefore 0.
    return MVector2DT<int>(std::max(0, -2 * border.X), std::max(0, -2 * border.Y));
}

MVector2DT<int> MBaseStyle::GetDefaultLayoutBorder(MControl& control)
{
    return IsKind(control.ControlType) ? DefaultLayoutBorders[control.ControlType] : MVector2DT<int>(0, 0);
}

MVector2DT<int> MBaseStyle::GetCollapsedControlSize(MControl& control)
{
    // The width of 0 makes no demand. Without a caption, the top and bottom borders remain: a
    // border of 4 gives a height of 8.
    if (control.CaptionType != MCaptionType::None)
        return MVector2DT<int>(0, GetCaptionHeight(control.ControlType, control.CaptionType, IsNativeWindow(control)));
    return MVector2DT<int>(0, 2 * GetBorderSize(control.ControlType, true).Y);
}

void MBaseStyle::SetMinimalSizeAfterCollapse(MControl& control)
{
    // Height and minimal height are cleared together; the widths stay as they are.
    control.Size.Y = 0;
    control.MinimalSize.Y = 0;
}

MVector2DT<int> MBaseStyle::ClientAreaSizeToSize(MControl& control, MVector2DT<int> clientSize, int borderSelector)
{
    // The selector chooses between inner and outer border for ordinary controls only; a native
    // window takes its window border either way.
    const MVector2DT<int> border = IsNativeWindow(control)
                                       ? GetFrame(control, false)
                                       : GetBorderSize(control.ControlType, borderSelector != 0);
    // The caption stands in for the top border, so the vertical border counts once. A client area
    // of 200 x 100 with a border of 4 and a caption of 22 becomes 208 x 126; without the caption
    // it is 208 x 108.
    if (control.CaptionType != MCaptionType::None)
        return MVector2DT<int>(clientSize.X + 2 * border.X,
                               clientSize.Y + border.Y +
                                   GetCaptionHeight(control.ControlType, control.CaptionType, IsNativeWindow(control)));
    return MVector2DT<int>(clientSize.X + 2 * border.X, clientSize.Y + 2 * border.Y);
}

void MBaseStyle::InitControl(MControl&) {}

void MBaseStyle::DestroyControl(MControl&) {}

bool MBaseStyle::Event(MControl&, const MSystemEventParams&)
{
    return false;
}

//==============================================================================
// Scale and the rest

MControl* MBaseStyle::ShowConfiguration(MControl&)
{
    return nullptr;
}

MControl* MBaseStyle::GetCaptionButtonControl(MControl&, MCaptionButton&)
{
    return nullptr;
}

int MBaseStyle::ConvertStandardX(int value)
{
    // Factors this close to 1 count as unscaled, so at 1.005 a length of 1000 stays 1000 instead
    // of becoming 1005.
    if (std::fabs(ResizeFactor - 1.0) < 0.01)
        return value;
    // nearbyint rounds halfway cases to even in the default rounding mode. Lengths come from
    // style packages, which are outside input: a result beyond int saturates.
    const double scaled = std::nearbyint(value * ResizeFactor);
    // With a factor of 1.5, 5 gives 7.5 and then 8, while 3 gives 4.5 and then 4. The limit is
    // applied to the double, since converting a value outside the range of int is undefined.
    return static_cast<int>(std::clamp(scaled, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

int MBaseStyle::ConvertStandardY(int value)
{
    return ConvertStandardX(value);
}

double MBaseStyle::GetResizeFactor()
{
    return ResizeFactor;
}

//==============================================================================
// Cursor scopes

namespace
{
/** The forced cursor of the GUI; without a GUI there is no cursor to force. */
MStdCursor::Enum GetForcedCursor()
{
    return MWindows::Instance != nullptr ? MWindows::Instance->GetCursor() : MStdCursor::NoOpinion;
}

void SetForcedCursor(MStdCursor::Enum cursor)
{
    if (MWindows::Instance == nullptr)
        return;
    // Stored before the window system is looked at, so the choice holds even when no active window
    // can show it yet.
    MWindows::Instance->ForcedCursor = cursor;
    if (MWindows::Instance->GetWindowSystem() == nullptr)
        return;
    if (MControl* active = MWindows::Instance->GetWindowSystem()->GetActiveWindow())
        active->UpdateCursor();
}
} // namespace

MWaitCursor::MWaitCursor()
{
    SetWait();
}

// Scopes are not counted: when an inner one ends, the forced cursor is cleared for an outer one
// too.
MWaitCursor::~MWaitCursor()
{
    SetNormal();
}

void MWaitCursor::SetWait()
{
    SetForcedCursor(MStdCursor::Wait);
}

void MWaitCursor::SetNormal()
{
    SetForcedCursor(MStdCursor::NoOpinion);
}

// The forced cursor is read in the initializer list, before the body clears it; read afterwards,
// there would be nothing left to restore.
MNormalCursor::MNormalCursor(MControl&) : Saved(GetForcedCursor())
{
    SetForcedCursor(MStdCursor::NoOpinion);
}

MNormalCursor::~MNormalCursor()
{
    // Puts back whatever was in force at construction, be it the wait cursor or none.
    SetForcedCursor(Saved);
}
