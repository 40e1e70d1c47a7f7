#include "mwindows/core/MControl.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MGlobals.h"
#include "kernel/MPathFormat.h"
#include "kernel/MXmlItem.h"
#include "graphics/MBitmap.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MDocumentation.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
// The documentation generator: a live window's controls as one HTML page with pictures cut from
// the window's screenshot. Texts from captions, identifiers and catalogues are escaped; help
// texts keep only the toolkit's own help tags, list items and bold and italic text as markup.
//==============================================================================

namespace
{
using namespace MDocumentation;

MWindowSystem* GetWindowSystem()
{
    return MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
}

bool IsContainerType(MControlType::Enum type)
{
    return type == MControlType::Window || type == MControlType::Panel || type == MControlType::Control ||
           type == MControlType::Menu;
}

std::string LowerASCII(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

/** The tag of the help markup beginning at text[at] that the page keeps (a help tag or an inline icon); 0 when none. */
std::size_t KeptTagLength(const std::string& text, std::size_t at)
{
    static const char* const Tags[] = {"name",   "shortcut", "shortcutnop", "control", "value",  "range",
                                       "reference", "symbol", "example",   "cred",    "cblue",  "cgreen",
                                       "module", "p",        "l1",          "l2",      "l3",     "header1",
                                       "header2"};
    const std::size_t close = text.find('>', at);
    if (close == std::string::npos)
        return 0;
    std::string inner = LowerASCII(text.substr(at + 1, close - at - 1));
    if (inner.rfind("img icon", 0) == 0 && inner.find('<') == std::string::npos)
        return close - at + 1;
    if (!inner.empty() && inner[0] == '/')
        inner.erase(0, 1);
    for (const char* tag : Tags)
        if (inner == tag)
            return close - at + 1;
    return 0;
}

/**
 * A tag of the help markup at text[at] that means in a page what it means in the help window:
 * "<li>", "<b>" or "<i>" or its end tag, without attributes, letters in any case. Its name
 * (lower case) goes to name and whether it is an end tag to end; the tag's length, 0 for any
 * other text.
 */
std::size_t PassedTagLength(const std::string& text, std::size_t at, std::string& name, bool& end)
{
    for (const char* tag : {"li", "b", "i"})
        for (const bool closing : {false, true})
        {
            const std::string form = std::string(closing ? "</" : "<") + tag + ">";
            if (LowerASCII(text.substr(at, form.size())) == form)
            {
                name = tag;
                end = closing;
                return form.size();
            }
        }
    return 0;
}

/**
 * Help markup made safe for the page: the help tags and inline icons stay for the conversion,
 * list items and bold and italic text stay HTML, every other "<", ">", '"' and "&" becomes a
 * character reference. The elements it lets through are balanced, as the help window tolerates
 * what a page must not: a run of list items becomes one list, an end tag closes the innermost
 * bold or italic text whichever it names (as the help window's end of a font does), and what
 * is still open when the text, or a list item, ends is closed there.
 */
std::string SanitizeHelp(const std::string& text)
{
    std::string result;
    std::vector<std::string> inlineOpen;
    bool listOpen = false;
    bool itemOpen = false;
    // White space after a list item: inside the list when another item follows, after it otherwise.
    std::string pendingSpace;
    const auto closeInline = [&] {
        for (; !inlineOpen.empty(); inlineOpen.pop_back())
            result += "</" + inlineOpen.back() + ">";
    };
    const auto closeItem = [&] {
        closeInline();
        if (itemOpen)
            result += "</li>";
        itemOpen = false;
    };
    // What follows a list item outside any item ends the list.
    const auto leaveList = [&] {
        if (listOpen && !itemOpen)
        {
            result += "</ul>";
            listOpen = false;
        }
        result += pendingSpace;
        pendingSpace.clear();
    };
    for (std::size_t i = 0; i < text.size();)
    {
        if (text[i] == '<')
        {
            if (const std::size_t length = KeptTagLength(text, i); length > 0)
            {
                leaveList();
                result.append(text, i, length);
                i += length;
                continue;
            }
            std::string name;
            bool end = false;
            if (const std::size_t length = PassedTagLength(text, i, name, end); length > 0)
            {
                i += length;
                if (name == "li")
                {
                    closeItem();
                    if (end)
                        continue;
                    if (!listOpen)
                        result += "<ul>";
                    result += pendingSpace + "<li>";
                    pendingSpace.clear();
                    listOpen = true;
                    itemOpen = true;
                }
                else if (!end)
                {
                    leaveList();
                    result += "<" + name + ">";
                    inlineOpen.push_back(name);
                }
                else if (!inlineOpen.empty())
                {
                    result += "</" + inlineOpen.back() + ">";
                    inlineOpen.pop_back();
                }
                continue;
            }
        }
        if (listOpen && !itemOpen && static_cast<unsigned char>(text[i]) <= 32)
            pendingSpace += text[i];
        else
        {
            leaveList();
            result += EscapeHTML(std::string(1, text[i]));
        }
        ++i;
    }
    closeItem();
    leaveList();
    return result;
}

/** The text between the first "<name>" and the first "</name>" (case ignored); empty when there is none. */
std::string NamePart(const std::string& text)
{
    const std::string lower = LowerASCII(text);
    const std::size_t open = lower.find("<name>");
    const std::size_t close = lower.find("</name>");
    if (open == std::string::npos || close == std::string::npos || close < open + 6)
        return std::string();
    return text.substr(open + 6, close - open - 6);
}

/** Percent-encodes what a file name may hold that a relative address would read otherwise. */
std::string EncodeAddress(const std::string& name)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string result;
    for (char c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~')
            result += c;
        else
        {
            result += '%';
            result += Hex[byte >> 4];
            result += Hex[byte & 15];
        }
    }
    return result;
}

/** Replaces every "<img icon …>" in the title with a picture (attributes from picture, asked once per icon). */
template <class Picture>
bool ReplaceTitleIcons(std::string& title, Picture picture)
{
    bool replaced = false;
    for (std::size_t at = FindNoCase(title, "<img icon", 0); at != std::string::npos; at = FindNoCase(title, "<img icon", 0))
    {
        const std::size_t close = title.find('>', at);
        // An icon without ">" ends the title.
        title.erase(at, close == std::string::npos ? std::string::npos : close - at + 1);
        title.insert(at, "<img" + picture() + "/>");
        replaced = true;
    }
    return replaced;
}

std::string Level(const MDocumentationContext& context)
{
    return std::to_string(std::min(context.HeadingLevel, 5));
}

std::string FrameOpening(const MDocumentationContext& context)
{
    return "\n\n\n<div class=\"container" + Level(context) + "\">";
}

std::string ContainerHeading(const MDocumentationContext& context, const std::string& title)
{
    return "\n<h" + Level(context) + ">" + title + "</h" + Level(context) + ">\n";
}

std::string MainPicture(const std::string& attributes)
{
    return "<div align=\"center\"><img class=\"mainscreenshot\" " + attributes + "/></div>\n";
}

std::string Paragraph(const std::string& help)
{
    return "\n<p>\n" + help + "\n</p>";
}

/** Takes the window's picture into bitmap (left empty without a window system or picture). */
void TakeScreenshot(MControl& window, MBitmap& bitmap)
{
    if (MWindowSystem* system = GetWindowSystem(); system != nullptr)
        system->GetScreenshot(window, bitmap);
}

MRectT<int> WindowRectOf(const MControl& control)
{
    const MVector2DT<int> size = control.GetCurrentSize();
    return MRectT<int>(control.WindowPosition.X, control.WindowPosition.Y, control.WindowPosition.X + size.X - 1,
                       control.WindowPosition.Y + size.Y - 1);
}

bool Contains(const MRectT<int>& rect, int x, int y)
{
    return x >= rect.Left && x <= rect.Right && y >= rect.Top && y <= rect.Bottom;
}

/**
 * The rectangle a control's picture shows, window coordinates: its own; with its label, the
 * smallest one enclosing both (the label's alone when the control has no size); for an "empty"
 * control with children, its own cut to what its children cover.
 */
MRectT<int> PictureRect(const MControl& control)
{
    const auto enclose = [](MRectT<int>& into, const MRectT<int>& rect) {
        into = MRectT<int>(std::min(into.Left, rect.Left), std::min(into.Top, rect.Top), std::max(into.Right, rect.Right),
                           std::max(into.Bottom, rect.Bottom));
    };
    MRectT<int> rect = WindowRectOf(control);
    const MVector2DT<int> size = control.GetCurrentSize();
    if (control.LabelControl != nullptr)
    {
        const MVector2DT<int> labelSize = control.LabelControl->GetCurrentSize();
        if (size.X < 1 || size.Y < 1)
            rect = WindowRectOf(*control.LabelControl);
        else if (labelSize.X > 0 && labelSize.Y > 0)
            enclose(rect, WindowRectOf(*control.LabelControl));
    }
    else if (control.ControlType == MControlType::Empty && control.SubControls.Count > 0)
    {
        MRectT<int> children = WindowRectOf(*control.SubControls[0]);
        for (int i = 1; i < control.SubControls.Count; ++i)
        {
            const MVector2DT<int> childSize = control.SubControls[i]->GetCurrentSize();
            if (children.IsEmpty())
                children = WindowRectOf(*control.SubControls[i]);
            else if (childSize.X > 0 && childSize.Y > 0)
                enclose(children, WindowRectOf(*control.SubControls[i]));
        }
        rect = MRectT<int>(std::max(rect.Left, children.Left), std::max(rect.Top, children.Top),
                           std::min(rect.Right, children.Right), std::min(rect.Bottom, children.Bottom));
    }
    return rect;
}

/**
 * Where the control's parent shows its children, window coordinates (the whole plane for a
 * window): the parent's visible part, cut to its layout area unless the control lies over it.
 */
MRectT<int> ShownArea(const MControl& control)
{
    const MControl* parent = control.Parent;
    if (parent == nullptr || control.IsTopLevel())
        return MRectT<int>(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    MRectT<int> area = parent->VisibleRect;
    if (!control.Flags.OverlayControl)
    {
        const MRectT<int>& layout = control.Flags.InLayout ? parent->FullLayoutRect : parent->LayoutRect;
        area = MRectT<int>(std::max(area.Left, layout.Left), std::max(area.Top, layout.Top),
                           std::min(area.Right, layout.Right), std::min(area.Bottom, layout.Bottom));
    }
    const MVector2DT<int> at = parent->WindowPosition;
    return MRectT<int>(area.Left + at.X, area.Top + at.Y, area.Right + at.X, area.Bottom + at.Y);
}

/**
 * Brings a control scrolled out of sight into view for its picture: every scrolling control
 * around it, innermost first, shows as much of it as fits, until the scope ends and the views
 * move back, also when the picture fails.
 */
class ScrolledIntoView
{
public:
    explicit ScrolledIntoView(MControl& control)
    {
        if (control.IsTopLevel())
            return;
        for (MControl* ancestor = control.Parent; ancestor != nullptr; ancestor = ancestor->Parent)
        {
            const MRectT<int> rect = PictureRect(control);
            if (rect.IsEmpty())
                break;
            if (const MVector2DT<int> by = ancestor->ScrollToShow(rect); by.X != 0 || by.Y != 0)
                Views.emplace_back(ancestor, by);
            if (ancestor == control.Window)
                break;
        }
    }
    ScrolledIntoView(const ScrolledIntoView&) = delete;
    ScrolledIntoView& operator=(const ScrolledIntoView&) = delete;
    ~ScrolledIntoView()
    {
        for (; !Views.empty(); Views.pop_back())
            Views.back().first->ScrollViewBy(MVector2DT<int>(-Views.back().second.X, -Views.back().second.Y));
    }

    bool Moved() const noexcept { return !Views.empty(); }

private:
    std::vector<std::pair<MControl*, MVector2DT<int>>> Views;
};

/** Hands the context's picture back to the enclosing section when a window section ends. */
class ScreenshotScope
{
public:
    ScreenshotScope(MDocumentationContext& context, MBitmap& bitmap) : Context(context), Previous(context.Screenshot)
    {
        context.Screenshot = &bitmap;
    }
    ScreenshotScope(const ScreenshotScope&) = delete;
    ScreenshotScope& operator=(const ScreenshotScope&) = delete;
    ~ScreenshotScope() { Context.Screenshot = Previous; }

private:
    MDocumentationContext& Context;
    MBitmap* Previous;
};

/** Ends the run when the control's section is being written already: writing it again would never end. */
void RefuseRepeated(const MDocumentationContext& context, const MControl& control)
{
    if (std::find(context.Documenting.begin(), context.Documenting.end(), &control) == context.Documenting.end())
        return;
    MStringT<60> message("The documentation of \"");
    message << control.GetCompoundID(56) << "\" was asked for again while it was being written.";
    throw MException::General(message);
}

/** Lists a control as being documented for the length of its section. */
class DocumentingScope
{
public:
    DocumentingScope(MDocumentationContext& context, const MControl& control) : Context(context)
    {
        RefuseRepeated(context, control);
        context.Documenting.push_back(&control);
    }
    DocumentingScope(const DocumentingScope&) = delete;
    DocumentingScope& operator=(const DocumentingScope&) = delete;
    ~DocumentingScope() { Context.Documenting.pop_back(); }

private:
    MDocumentationContext& Context;
};

/** Writes the named documentation texts, one line each (an application's texts; none here). */
void GenerateDocWriteFile(const MStringList& names, MDocumentationContext& context)
{
    for (const MStringT<60>& name : names)
        context.WriteLine(MGlobalsInstance.LoadDocumentation(name).GetSTDString());
}

/** Deletes a file, folder or link without following links; nothing when there is none. */
void DeleteIfPresent(const MStringT<60>& path)
{
    try
    {
        MFile::Delete(path);
    }
    catch (MException&)
    {
        // Nothing there, or nothing that could be removed: creating it again reports what matters.
    }
}

std::string LoadText(const char* name)
{
    return MGlobalsInstance.LoadDocumentation(MStringT<60>::FromStaticText(name)).GetSTDString();
}
} // namespace

//==============================================================================
// The page

MStringT<60> MControl::GenerateDoc(char)
{
    const MStringT<60> base = GetBaseFolder();
    PreparePrivateFolder(base);
    const MStringT<60> pageName = SafePageName(IsTopLevel() || CaptionText.IsEmpty() ? ID : CaptionText);
    const MStringT<60> pageFolder = MPathFormat<0>::AppendPath(base, pageName);
    // The name is one path component, so the folder lies directly below the base; a link planted
    // in its place is refused.
    PreparePrivateFolder(pageFolder);
    const MStringT<60> result = MPathFormat<0>::AppendPath(pageFolder, MStringT<60>("index.htm"));

    MDocumentationContext context;
    context.ImagesFolder = MPathFormat<0>::AppendPath(pageFolder, MStringT<60>("images"));
    // Pictures of an earlier run go; the deletion never follows a link.
    DeleteIfPresent(context.ImagesFolder);
    try
    {
        MFile::CreatePath(context.ImagesFolder);
    }
    catch (MException&)
    {
    }

    const int mode = MWindows::EnableDocumentation;
    const std::string title = EscapeHTML(pageName.GetSTDString());
    context.WriteLine("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
    context.WriteLine("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">");
    context.WriteLine("<head>");
    context.WriteLine("<title>" + title + "</title>");
    context.WriteLine(LoadText("DTAGS"));
    context.WriteLine("</head>");
    context.WriteLine("<body>");
    if (mode != 0)
    {
        context.WriteLine(LoadText("DBEGIN"));
        if (mode == 1 && DocFlags.MainWindow)
            context.WriteLine(LoadText("DBEGINMAIN"));
    }
    GenerateDocWriteFile(DocumentationFilesPre, context);
    GenerateDoc(context, MStringT<60>(), -1, 0);
    GenerateDocWriteFile(DocumentationFiles, context);
    if (mode != 2 && Window->OwnerWindow == nullptr)
    {
        context.WriteLine("\n\n\n");
        context.WriteLine("<div class=\"container1\"><h2>Used controls</h2>");
        context.WriteLine("");
        context.WriteLine(
            "<p>Here we discuss the general properties of all application controls. As a most important rule you "
            "should note, that you can always use any question mark button or F1 (or Ctrl+F1 or Ctrl+H) key with the "
            "mouse cursor over a specified control to get detailed information about what it does and how to use "
            "it.</p>");
        for (const auto& [name, html] : context.ControlTypes)
        {
            context.WriteLine(html);
            context.WriteLine("\n");
        }
        context.WriteLine("</div>");
    }
    GenerateDocWriteFile(DocumentationFilesPost, context);
    if (DocFlags.MainWindow)
    {
        if (mode == 0)
            context.WriteLine(LoadText("DBEGINMAIN"));
        if (mode != 2)
        {
            context.WriteLine(LoadText("DENDMAIN"));
            context.WriteLine(LoadText("DEND"));
        }
    }
    context.WriteLine("</body>");
    // The page declares ISO 8859-1, so it is written so; other characters as references. In one
    // step: the old page stays until the new one is whole, and a link in its place is replaced,
    // never followed.
    const std::string bytes = EncodeLatin1(context.Page);
    MFile::WriteInOneStep(result, bytes.data(), static_cast<long long>(bytes.size()));
    return result;
}

//==============================================================================
// One window

void MControl::GenerateDoc(MDocumentationContext& context, MStringT<60> windowID, int mode, char pictureAlways)
{
    RefuseRepeated(context, *this);
    if (!(windowID == MStringT<60>("#")))
    {
        if (windowID.IsEmpty())
            windowID = ID;
        if (context.AddWindowID(windowID) != 0)
            return;
    }
    if (MWindows::EnableDocumentation != 0)
    {
        PrepareGenerateDoc();
        Window->Flags.SizeDetected = false;
        Window->DetectMinimalSize();
        if (Window->Flags.Initialized)
            Window->FirstInitialize();
        PrepareGenerateDoc();
        if (Window->Flags.Initialized)
        {
            Window->Invalidate();
            if (Window->Flags.HasSystemWindow)
            {
                Window->PerformInvalidate();
                if (MWindowSystem* system = GetWindowSystem(); system != nullptr)
                    system->Update(*Window);
            }
        }
    }
    MBitmap picture;
    ScreenshotScope scope(context, picture);
    if (!IsVisible())
        throw MException::General(MStringT<60>("Window has been unexpectedly closed."));
    TakeScreenshot(*Window, picture);

    if (mode == 0 || (mode < 0 && context.Depth <= 0))
    {
        GenerateDoc_(context, windowID, pictureAlways);
        return;
    }
    if (IsTopLevel())
    {
        const bool raise = ControlType != MControlType::Window;
        if (raise)
            ++context.HeadingLevel;
        context.WriteLine("<div class=\"subwindow\">");
        context.InSubWindow = true;
        GenerateDoc_(context, MStringT<60>(), pictureAlways);
        context.InSubWindow = false;
        context.WriteLine("</div>");
        if (raise)
            --context.HeadingLevel;
        return;
    }
    ++context.HeadingLevel;
    GenerateDoc_(context, MStringT<60>(), pictureAlways);
    --context.HeadingLevel;
}

void MControl::GenerateDocWindow(MDocumentationContext& context, const MStringT<60>& windowID, int mode)
{
    WindowFlags.CloseModalWindowsOnDeactivation = false;
    WindowFlags.AutoSaveState = false;
    Show();
    GenerateDoc(context, windowID, mode, 0);
    Close();
}

//==============================================================================
// One control

bool MControl::IsSubControlHelpMessage() const
{
    for (const MControl* child : SubControls)
        if (!child->HelpText.IsEmpty() || child->IsSubControlHelpMessage())
            return true;
    return false;
}

void MControl::GenerateDoc_(MDocumentationContext& context, const MStringT<60>& titleHint, char pictureAlways)
{
    const DocumentingScope documenting(context, *this);
    ++context.Depth;
    const int levelAtEntry = context.HeadingLevel;
    MXmlItem help;
    GetHelpInfo(help);
    std::string rawHelp;
    if (help.HasAttribute(MStringT<60>(HelpInfoInstanceAttribute)))
        rawHelp = help.GetAttribute().GetString().GetSTDString();
    std::string helpText = SanitizeHelp(rawHelp);
    const MVector2DT<int> size = GetCurrentSize();
    const bool largeEnough = std::max(size.X, size.Y) >= 8;
    const bool container = IsContainerType(ControlType);
    bool openedFrame = false;

    std::string title;
    const std::string hint = titleHint.GetSTDString();
    if (!hint.empty() && hint[0] >= 'A' && hint[0] <= 'Z')
        title = EscapeHTML(hint);
    else if (DocFlags.MainWindow && Module != nullptr)
        title = EscapeHTML(Module->ModuleName.GetSTDString());
    // The name is made safe on its own, so that what it lets through is balanced within the heading.
    else if (title = SanitizeHelp(NamePart(rawHelp)); title.empty())
        title = EscapeHTML((CaptionText.IsEmpty() ? ID : CaptionText).GetSTDString());

    const bool eligible = !helpText.empty() || (container && IsSubControlHelpMessage());
    bool pictureOnly = !eligible;
    bool writeNothing = false;
    if (eligible)
    {
        if (title.empty() && helpText.empty())
            writeNothing = true;
        else if (FromUTF8(helpText) == FromUTF8("<name>" + title + "</name>"))
            pictureOnly = true;
    }
    // A title taken from the help keeps its help tags: they become HTML like the text's.
    title = ProcessDocumentationString(title);
    const auto ownPicture = [&] { return GenerateDocScreenshot(context, MStringT<60>()).GetSTDString(); };
    if (eligible && !pictureOnly && !writeNothing)
    {
        helpText = ProcessDocumentationString(helpText);
        const bool titleIcon = ReplaceTitleIcons(title, ownPicture);
        ReplaceImgWithThis(helpText);
        std::string text;
        if ((container || DocFlags.SectionAlways) && largeEnough)
        {
            if (!context.InSubWindow)
            {
                text += FrameOpening(context);
                openedFrame = true;
            }
            text += ContainerHeading(context, title);
            text += MainPicture(ownPicture());
            // The children's sections nest one level deeper.
            ++context.HeadingLevel;
        }
        else if (!titleIcon)
            text += "\n\n<h6><img" + ownPicture() + "/>\n" + title + "</h6>";
        else
            text += "\n\n<h6>" + title + "</h6>";
        if (!helpText.empty())
            text += Paragraph(helpText);
        context.WriteText(text);
    }
    else if (pictureOnly && pictureAlways != 0 && largeEnough)
    {
        std::string text = "<p></p>";
        if (!context.InSubWindow)
        {
            text += FrameOpening(context);
            openedFrame = true;
        }
        ReplaceTitleIcons(title, ownPicture);
        if (!title.empty())
            text += ContainerHeading(context, title);
        text += MainPicture(ownPicture());
        context.WriteText(text);
    }
    context.InSubWindow = false;

    if (CaptionType != MCaptionType::None && DocFlags.ChildrenDocumented)
        for (MCaptionButton* button : UserCaptionButtons)
        {
            constexpr std::uint16_t documented = MCaptionButtonFlags::Visible | MCaptionButtonFlags::IncludeInParentHelp;
            if ((button->ButtonFlags & documented) != documented || button->HelpText.IsEmpty())
                continue;
            const std::string rawButtonHelp = button->HelpText.GetSTDString();
            std::string buttonHelp = SanitizeHelp(rawButtonHelp);
            std::string buttonTitle = SanitizeHelp(NamePart(rawButtonHelp));
            // A button without a name of its own has no heading to show, so it gets no section.
            if (buttonTitle.empty())
                continue;
            buttonHelp = ProcessDocumentationString(buttonHelp);
            buttonTitle = ProcessDocumentationString(buttonTitle);
            const bool titleIcon = ReplaceTitleIcons(
                buttonTitle, [&] { return GenerateDocScreenshot(*button, context, MStringT<60>()).GetSTDString(); });
            ReplaceImgWithThis(buttonHelp);
            buttonHelp = ProcessDocumentationString(buttonHelp);
            std::string text;
            if (!titleIcon)
                text = "\n\n<h6><img" + GenerateDocScreenshot(*button, context, MStringT<60>()).GetSTDString() + "/>\n" +
                       buttonTitle + "</h6>";
            else
                text = "\n<h6>" + buttonTitle + "</h6>\n";
            text += Paragraph(buttonHelp);
            context.WriteText(text);
        }

    if (Window->OwnerWindow == nullptr && help.HasAttribute(MStringT<60>(HelpInfoControlName)))
    {
        const std::string typeName = EscapeHTML(help.GetAttribute().GetString().GetSTDString());
        if (!typeName.empty() && !context.HasControlType(typeName))
        {
            std::string description;
            if (help.HasAttribute(MStringT<60>(HelpInfoControlAttribute)))
                description = SanitizeHelp(help.GetAttribute().GetString().GetSTDString());
            ReplaceImgWithThis(description);
            std::string entry = "<h3>" + typeName + "</h3>\n\n<div align=\"center\"><img" +
                                GenerateDocScreenshot(context, MStringT<60>("CONTROLS_")).GetSTDString() +
                                "/></div>\n\n<div class=\"controltypeinfo\">" + description + "</div>\n\n<ul>";
            for (MXmlItem* child = help.GetFirstChild(); child != nullptr; child = child->GetNext())
                if (child->GetName() == MStringT<60>(HelpInfoControlItemElement))
                {
                    std::string item = SanitizeHelp(child->GetValue().GetString().GetSTDString());
                    ReplaceImgWithThis(item);
                    entry += "<li>" + item + "</li>\n";
                }
            entry += "</ul>";
            context.AddControlType(typeName, ProcessDocumentationString(entry));
        }
    }

    if (DocFlags.ChildrenDocumented)
        for (int i = 0; i < SubControls.Count; ++i)
        {
            MControl* child = SubControls[i];
            if (const MVector2DT<int> area = child->GetCurrentSize();
                child->DocFlags.Skipped || area.X <= 0 || area.Y <= 0 || !child->IsVisible())
                continue;
            if (child->DocFlags.Included)
                child->GenerateDoc_(context, MStringT<60>(), 0);
            else if (MWindows::EnableDocumentation != 0)
                child->ForwardGenerateDoc(context);
            // What the child's documentation showed or changed is gone from the picture again.
            const MVector2DT<int> childSize = child->GetCurrentSize();
            if (context.Screenshot != nullptr &&
                (context.Screenshot->GetWidth() != childSize.X || context.Screenshot->GetHeight() != childSize.Y))
                TakeScreenshot(*Window, *context.Screenshot);
        }

    if (openedFrame)
        context.WriteText("</div>");
    context.HeadingLevel = levelAtEntry;
    --context.Depth;
    if (MWindows::EnableDocumentation != 0)
        ForwardGenerateDoc(context);
}

//==============================================================================
// Pictures

MStringT<60> MControl::GenerateDocScreenshot(MDocumentationContext& context, const MStringT<60>& namePrefix)
{
    const MBitmap* screenshot = context.Screenshot;
    if (screenshot == nullptr || screenshot->GetWidth() == 0 || screenshot->GetHeight() == 0)
        return MStringT<60>();
    MBitmap inView;
    ScrolledIntoView scrolled(*this);
    if (scrolled.Moved())
    {
        TakeScreenshot(*Window, inView);
        if (inView.GetWidth() > 0 && inView.GetHeight() > 0)
            screenshot = &inView;
    }
    const MRectT<int> rect = PictureRect(*this);
    const MRectT<int> shown = ShownArea(*this);
    const MRectT<int> labelShown = LabelControl != nullptr ? ShownArea(*LabelControl) : MRectT<int>(0, 0, -1, -1);
    const int width = std::max(0, rect.Right - rect.Left + 1);
    const int height = std::max(0, rect.Bottom - rect.Top + 1);
    // Nothing to show: no picture, as without a window picture.
    if (width == 0 || height == 0)
        return MStringT<60>();
    MBitmap picture(MVector2DT<int>(width, height));
    // What the control's ancestors clip away is not the control's: those pixels keep the
    // picture's initial ones rather than showing what lies there.
    for (int y = std::max(0, rect.Top); y <= std::min(rect.Bottom, screenshot->GetHeight() - 1); ++y)
        for (int x = std::max(0, rect.Left); x <= std::min(rect.Right, screenshot->GetWidth() - 1); ++x)
            if (Contains(shown, x, y) || Contains(labelShown, x, y))
                picture.Pixel(x - rect.Left, y - rect.Top) = screenshot->Pixel(x, y);

    MStringT<60> name = namePrefix;
    name << GetCompoundID(56);
    name = PictureName(name, context.ImagesFolder.GetLength());
    const MStringT<60> file = FreePictureFile(context.ImagesFolder, name);
    picture.SavePNG(file);
    return FromUTF8(" src=\"images/" + EncodeAddress(MFileSystemRoot::ToNative(MPathFormat<0>::ExtractFileName(file))) +
                    "\" width=\"" + std::to_string(DisplayedWidth(width)) + "\" ");
}

MStringT<60> MControl::GenerateDocScreenshot(MCaptionButton& button, MDocumentationContext& context,
                                             const MStringT<60>&)
{
    if (context.Screenshot == nullptr || context.Screenshot->GetWidth() == 0 || context.Screenshot->GetHeight() == 0)
        return MStringT<60>();
    // The style shows the button through a control of its own; that control's picture is the button's.
    MStyle* style = GetStyle();
    MControl* shown = style != nullptr ? style->GetCaptionButtonControl(*this, button) : nullptr;
    if (shown == nullptr)
        return MStringT<60>();
    return shown->GenerateDocScreenshot(context, MStringT<60>());
}
