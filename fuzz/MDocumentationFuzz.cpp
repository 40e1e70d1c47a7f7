// Fuzzes the documentation generator with the texts it takes from outside: the input holds a
// help text, a caption and an identifier, separated by NUL bytes (UTF-8). The help converters
// must end; the page a control with those texts writes may hold no "<" that does not open one of
// the generator's own elements, the lists and bold or italic text it lets through are balanced,
// and the folder named after the caption or identifier is one path component.
#include "FuzzSupport.h"

#include "kernel/MString.h"
#include "mwindows/core/MControl.h"
#include "mwindows/core/MDocumentation.h"

#include "../tests/mwindows/support/MTestGUI.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
/** True when every "<" of the page opens or closes an element the generator writes. */
bool OnlyOwnElements(const std::string& page)
{
    static const char* const Elements[] = {"span", "div", "h1", "h2", "h3", "h4", "h5", "h6", "p", "img", "br", "ul", "li", "b", "i"};
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1))
    {
        std::size_t name = at + 1 + (at + 1 < page.size() && page[at + 1] == '/' ? 1 : 0);
        bool known = false;
        for (const char* element : Elements)
        {
            const std::string tag = element;
            if (page.compare(name, tag.size(), tag) == 0 && name + tag.size() < page.size() &&
                (page[name + tag.size()] == '>' || page[name + tag.size()] == ' ' || page[name + tag.size()] == '/'))
                known = true;
        }
        if (!known)
            return false;
    }
    return true;
}

/** Occurrences of text in page. */
std::size_t Count(const std::string& page, const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1))
        ++count;
    return count;
}

/** True when the list and emphasis elements that help texts may carry are closed as often as opened. */
bool PassedElementsBalanced(const std::string& page)
{
    for (const char* element : {"ul", "li", "b", "i"})
        if (Count(page, std::string("<") + element + ">") != Count(page, std::string("</") + element + ">"))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzUseScratchFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
    const std::string help = input.substr(0, first);
    const std::string caption = first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
    const std::string id = second == std::string::npos ? std::string("control") : input.substr(second + 1);

    std::string converted = MDocumentation::ProcessDocumentationString(help);
    MDocumentation::ReplaceImgWithThis(converted);

    for (const std::string& name : {caption, id})
    {
        const std::string folder = MDocumentation::SafePageName(MDocumentation::FromUTF8(name)).GetSTDString();
        FuzzRequire(!folder.empty() && folder != "." && folder != ".." && folder.find('/') == std::string::npos &&
                        folder.find('\0') == std::string::npos,
                    "a page folder is one path component");
    }

    MTestGUI gui;
    gui.System->Logging = false;
    gui.Style.Logging = false;
    MControl& window = gui.MakeWindow("Main", MVector2DT<int>(100, 60));
    MControl& control = MTestGUI::Place(window, "a", {0, 0, 49, 29});
    control.ID = MDocumentation::FromUTF8(id);
    control.CaptionText = MDocumentation::FromUTF8(caption);
    control.HelpText = MDocumentation::FromUTF8(help);
    control.ControlType = (size & 1) != 0 ? MControlType::Panel : MControlType::Button;
    MDocumentationContext context;
    // Without a window picture nothing is written to disk: the page text is what is checked.
    control.GenerateDoc_(context, MStringT<60>(), 1);
    if (!OnlyOwnElements(context.Page))
        std::fprintf(stderr, "%s\n", context.Page.c_str());
    FuzzRequire(OnlyOwnElements(context.Page), "outside text opens no element of its own");
    FuzzRequire(PassedElementsBalanced(context.Page), "the elements a help text may carry are balanced");
    FuzzRequire(context.Depth == 0 && context.HeadingLevel == 1, "the walk restores its levels");
    return 0;
}
