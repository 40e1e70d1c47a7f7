/*
 * Carries out the preset window's commands that change presets, and builds the author report. The
 * handlers edit the manager's preset elements in place, taking the target from the tree's selected
 * folder or the list's current row, and store the presets file afterwards. Adding and replacing
 * then make the preset current and end the dialog, while the other edits refresh the window so
 * that its rows match the elements again. An MException during an edit goes to Discard, which
 * drops the unsaved changes, so a handler need not undo an edit that an exception cut short.
 */
#include "mwindows/presets/MPresetWindow.h"
#include "mwindows/presets/MPresetSupport_p.h"

#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItemTreeAccess.h"
#include "mwindows/core/MControlServices.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

using MPresetSupport::SameText;

namespace
{
MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name));
}

/** The question about the selected preset: its name as plain text, escaped for the markup. */
MStringT<60> GetPresetQuestion(const char* verb, bool named, MXmlItem& preset)
{
    // Unnamed presets have no name worth showing, so the question stays general.
    if (!named)
        return MStringT<60>::Format("Are you sure you want to {0} the selected preset?").arg(MStringT<60>(verb));
    // CutOffHTMLTags also decodes entities, so its result can contain "<" again: a stored
    // "&lt;b&gt;" comes back as "<b>". That is why the name is escaped once more before it goes
    // into the question's markup.
    const MStringT<60> name = MPresetManager::MPresetWindow::CutOffHTMLTags(
        preset.GetAttribute(Key(MPresetManager::PresetName), MStringT<60>()));
    return MStringT<60>::Format("Are you sure you want to {0} the selected preset <cred>{1}</cred> ?")
        .arg(MStringT<60>(verb))
        .arg(MEscapeConvertor::ConvertToXML(name));
}

std::vector<MChar> Characters(const MStringT<60>& text)
{
    std::vector<MChar> characters(static_cast<size_t>(text.GetLength()));
    for (int i = 0; i < text.GetLength(); ++i)
        characters[static_cast<size_t>(i)] = text.GetAt(i);
    return characters;
}

MStringT<60> FromCharacters(const std::vector<MChar>& characters)
{
    // An empty vector may return a null data pointer, so the empty string is made without it.
    return characters.empty() ? MStringT<60>() : MStringT<60>(characters.data(), static_cast<int>(characters.size()));
}
} // namespace

//==============================================================================
// Plain text of markup

MStringT<60> MPresetManager::MPresetWindow::CutOffHTMLTags(const MStringT<60>& source)
{
    // Line breaks are turned into line feeds first, because the tag loop below would remove them
    // like any other tag and join the two lines.
    MStringT<60> text = source;
    for (const char* lineBreak : {"<br />", "<br/>", "<br>"})
        text.ReplaceAllT(MStringT<60>(lineBreak), MStringT<60>("\n"), 0);
    std::vector<MChar> characters = Characters(text);
    for (size_t start = 0;;)
    {
        // The search resumes where the last tag was cut out, since the text behind it has moved
        // there. In "a<b>c" the tag spans positions 1 to 3; after the cut the text is "ac" and the
        // search goes on from 1. A "<" without a later ">" ends the loop and stays in the text.
        const auto open = std::find(characters.begin() + static_cast<std::ptrdiff_t>(start), characters.end(), MChar(u'<'));
        if (open == characters.end())
            break;
        const auto close = std::find(open, characters.end(), MChar(u'>'));
        if (close == characters.end())
            break;
        start = static_cast<size_t>(open - characters.begin());
        characters.erase(open, close + 1);
    }
    // A ">" that closed no tag is dropped as well, so "1 > 0" loses its sign.
    std::erase(characters, MChar(u'>'));
    static const MEscapeConvertor convertor;
    // Entities are decoded after the tags are gone. In the other order an escaped "&lt;b&gt;"
    // would turn into a tag and be removed instead of showing as text.
    text = convertor.ConvertEscapeSequencies(FromCharacters(characters));
    text.ReplaceAllT(MStringT<60>("&nbsp;"), MStringT<60>(" "), 0);
    return text;
}

//==============================================================================
// Adding

void MPresetManager::MPresetWindow::OnAdd(MOnNotifyParams&)
{
    MPresetTree* folder = Tree->Selected;
    if (!folder || !folder->Element || !Manager.PresetObject)
        return;
    try
    {
        // The selected preset's name is handed to SavePreset; without a selected row it is empty.
        MXmlItem* selected = List->GetPreset(List->GetCurrent());
        const MStringT<60> name = selected ? selected->GetAttribute(Key(PresetName), MStringT<60>()) : MStringT<60>();
        MXmlItem* element = folder->Element->AddSubItem(MStringT<60>(PresetElement));
        if (!Manager.PresetObject->SavePreset(*element, List->GetCount(), *this, false, name))
        {
            // The element was put into the folder before SavePreset filled it, so a refusal has to
            // take it out again. Nothing has been stored at this point.
            element->Delete();
            return;
        }
        StorePresets();
        // Marking comes after storing: if storing throws, Discard reloads the file and the new
        // element must not have become the current preset.
        MarkSelectedPreset(*element);
        EndModal(MModalValue::Cancel);
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

void MPresetManager::MPresetWindow::OnAddRandomName(MOnNotifyParams&)
{
    MPresetTree* folder = Tree->Selected;
    if (!folder || !folder->Element || !Manager.PresetObject)
        return;
    try
    {
        MXmlItem* element = folder->Element->AddSubItem(MStringT<60>(PresetElement));
        if (!Manager.PresetObject->SavePreset(*element, List->GetCount(), *this, true, MStringT<60>()))
        {
            element->Delete();
            return;
        }
        // Set after SavePreset, so the random name replaces whatever name the save may have
        // written.
        element->SetAttribute(Key(PresetName), MVariant(GenerateRandomName()));
        StorePresets();
        MarkSelectedPreset(*element);
        EndModal(MModalValue::Cancel);
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

//==============================================================================
// Renaming and information

/** Refreshes and keeps the selection on preset, wherever the sorted rows put it. */
static void RefreshFollowing(MPresetManager::MPresetWindow& window, MXmlItem& preset)
{
    // Actualise restores the selection by row number. When a new name moves the preset in the
    // sorted rows, that number belongs to another preset, so the row is looked up again by the
    // element's address. If a filter now hides the preset, no row matches and the selection stays
    // as Actualise left it.
    window.Actualise();
    for (int row = 0; row < window.List->GetCount(); ++row)
        if (window.List->GetPreset(row) == &preset)
        {
            window.List->SetSelected(MTypeStorage<int, int>(row), 0);
            // Actualise showed the information of the row it had selected, which may be a
            // different preset.
            window.ActualiseInfo();
            break;
        }
}

void MPresetManager::MPresetWindow::OnRandomRename(MOnNotifyParams&)
{
    // The row's element is the one in the presets tree, not a copy, so setting its attribute is
    // the whole edit.
    MXmlItem* preset = List->GetPreset(List->GetCurrent());
    if (!preset)
        return;
    try
    {
        preset->SetAttribute(Key(PresetName), MVariant(GenerateRandomName()));
        StorePresets();
        RefreshFollowing(*this, *preset);
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

void MPresetManager::MPresetWindow::OnRename(MOnNotifyParams&)
{
    MXmlItem* preset = List->GetPreset(List->GetCurrent());
    MControlServices* services = MControlServices::Get();
    if (!preset || !services)
        return;
    try
    {
        // The dialog works on these copies, so cancelling leaves the preset untouched and writes
        // no file.
        MStringT<60> name = preset->GetAttribute(Key(PresetName), MStringT<60>());
        MStringT<60> info = preset->GetAttribute(Key(PresetInfo), MStringT<60>());
        if (!services->ShowEditTextAndInfo(*this, "Rename preset", name, "Information", info))
            return;
        preset->SetAttribute(Key(PresetName), MVariant(name));
        if (!info.IsEmpty())
            preset->SetAttribute(Key(PresetInfo), MVariant(info));
        StorePresets();
        RefreshFollowing(*this, *preset);
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

void MPresetManager::MPresetWindow::OnEditInfo(MOnNotifyParams&)
{
    MXmlItem* preset = List->GetPreset(List->GetCurrent());
    MControlServices* services = MControlServices::Get();
    if (!preset || !services)
        return;
    try
    {
        MStringT<60> info = preset->GetAttribute(Key(PresetInfo), MStringT<60>());
        if (!services->AskTextMultiLine(*this, "Edit preset information", info))
            return;
        // Stored even when empty, which is how the information is cleared here.
        preset->SetAttribute(Key(PresetInfo), MVariant(info));
        StorePresets();
        Actualise();
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

//==============================================================================
// Replacing, deleting, sorting

void MPresetManager::MPresetWindow::OnReplace(MOnNotifyParams&)
{
    MXmlItem* preset = List->GetPreset(List->GetCurrent());
    MControlServices* services = MControlServices::Get();
    if (!preset || !services || !Manager.PresetObject)
        return;
    try
    {
        if (!services->AskYesNo(*this, GetPresetQuestion("replace", NamedPresets, *preset), true))
            return;
        // Only the settings are replaced: name, information, favourite mark, exchange index and
        // every other attribute stay. A packed preset keeps the real ones in its packed form and
        // the name, information and favourite mark outside, where the window edits them.
        MXmlItem kept(preset->GetName());
        // The attributes that a packed preset carries outside its packed form.
        const auto isOuter = [](const MStringT<60>& name) {
            return SameText(name, PresetName) || SameText(name, PresetInfo) || SameText(name, Favourite);
        };
        // Copies into kept the attributes of source that take accepts. The packed data itself is
        // skipped in every case, because putting it back would bring the old settings along.
        const auto keep = [&kept](MXmlItem& source, const auto& take) {
            for (MAttribute* attribute = source.GetFirstAttribute(); attribute; attribute = attribute->Next)
                if (!SameText(attribute->GetName().GetString(), Compressed) && take(attribute->GetName().GetString()))
                    kept.SetAttribute(attribute->GetName(), attribute->Value);
        };
        if (preset->HasAttribute(Key(Compressed)))
        {
            // Unpacked into a temporary element. Settings and other inner attributes come from
            // there, while the outer three come from the preset itself, so an old copy of the name
            // inside the packed form cannot win over an edited one.
            MXmlItem unpacked;
            LoadPresetXML(*preset, unpacked);
            keep(unpacked, [&isOuter](const MStringT<60>& name) { return !isOuter(name); });
            keep(*preset, isOuter);
        }
        else
            keep(*preset, [](const MStringT<60>&) { return true; });
        // From here on the old attributes exist in kept alone, so it has to be complete before
        // this call.
        preset->Clear();
        Manager.PresetObject->SavePreset(*preset, List->GetCount(), *this, true, MStringT<60>());
        for (MAttribute* attribute = kept.GetFirstAttribute(); attribute; attribute = attribute->Next)
        {
            const MStringT<60> name = attribute->GetName().GetString();
            // These four are put back over anything the save wrote. Any other old attribute
            // returns just where the save wrote none: a kept name "Warm pad" replaces a newly
            // written name, but a setting present in both keeps its new value.
            const bool own = SameText(name, PresetName) || SameText(name, PresetInfo) || SameText(name, Favourite) ||
                             SameText(name, ExchangeIndex);
            if (own || !preset->HasAttribute(attribute->GetName()))
                preset->SetAttribute(attribute->GetName(), attribute->Value);
        }
        StorePresets();
        MarkSelectedPreset(*preset);
        EndModal(MModalValue::Cancel);
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

void MPresetManager::MPresetWindow::OnDelete(MOnNotifyParams&)
{
    MPresetTree* folder = Tree->Selected;
    MControlServices* services = MControlServices::Get();
    // The row number is kept because the row has to be removed by index once its element is gone.
    const int row = List->GetCurrent();
    MXmlItem* preset = List->GetPreset(row);
    if (!folder || !preset || !services)
        return;
    try
    {
        if (!services->AskYesNo(*this, GetPresetQuestion("delete", NamedPresets, *preset), true))
            return;
        preset->Delete();
        StorePresets();
        // The row still points to the deleted element, so it is removed before the refresh and
        // before anything can ask the list for its preset.
        List->GetList().DeleteIndex(row, 0, 1);
        Actualise();
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

void MPresetManager::MPresetWindow::OnSortPresets(MOnNotifyParams&)
{
    MPresetTree* folder = Tree->Selected;
    if (!folder || !folder->Element)
        return;
    try
    {
        // This reorders the elements in the presets tree and therefore the stored file. The
        // window's Sort switch, by contrast, orders the displayed rows and leaves the tree alone.
        folder->Element->SortByAttribute(Key(PresetName));
        StorePresets();
        Actualise();
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

//==============================================================================
// The author report

MStringT<60> MPresetManager::MPresetWindow::GetAuthorReport(MXmlItem& folder)
{
    struct Author
    {
        MStringT<60> Text;
        int Count = 0;
    };
    // Authors are kept in the order they are first met and found by a linear search. Names that
    // CompareStrings treats as equal share one entry, which shows the first spelling.
    std::vector<Author> authors;
    int total = 0;
    int undefined = 0;
    const MStringT<60> marker("Author: ");
    MXmlItem::IteratorRecursive it;
    it.Reset(&folder);
    while (++it)
    {
        if (!SameText(it->GetName(), PresetElement))
            continue;
        ++total;
        const MStringT<60> info = it->GetAttribute(Key(PresetInfo), MStringT<60>());
        // A preset counts once, by the first marker in its information. Without a marker it goes
        // to the undefined ones; a marker followed by nothing counts as an author with an empty
        // name.
        const int at = info.SearchT(marker, 0);
        if (at < 0)
        {
            ++undefined;
            continue;
        }
        // The author runs from behind the marker to the end of that line or of the text. In "Warm
        // pad\nAuthor: Ann\nSoft" the marker is at 9 and 8 characters long, so start is 17, end is
        // 20 and the author is "Ann".
        const int start = at + marker.GetLength();
        int end = start;
        while (end < info.GetLength() && info.GetAt(end) != u'\n')
            ++end;
        const MStringT<60> author = info.GetSubString(start, end - start);
        auto known = std::find_if(authors.begin(), authors.end(), [&author](const Author& a) {
            return CompareStrings(a.Text, 0, author, 0, INT_MAX) == 0;
        });
        if (known == authors.end())
            authors.push_back(Author{author, 1});
        else
            ++known->Count;
    }
    std::vector<MStringT<60>> lines;
    for (const Author& author : authors)
    {
        MStringT<60> line = author.Text;
        line << ": " << MStringT<60>(std::to_string(author.Count).c_str());
        lines.push_back(line);
    }
    // Whole lines are compared, so the report is in order of author name and not of count.
    std::stable_sort(lines.begin(), lines.end(), [](const MStringT<60>& a, const MStringT<60>& b) {
        return CompareStrings(a, 0, b, 0, INT_MAX) < 0;
    });
    // Three presets, two by Ann and one without an author, give "Total: 3", "Undefined: 1", an
    // empty line and "Ann: 2". The total is the sum of the undefined ones and the authors' counts.
    MStringT<60> report = MStringT<60>::Format("Total: {0}\nUndefined: {1}\n").arg(total).arg(undefined);
    report << "\n";
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i > 0)
            report << "\n";
        report << lines[i];
    }
    return report;
}

void MPresetManager::MPresetWindow::OnAuthorReport(MOnNotifyParams&)
{
    MPresetTree* folder = Tree->Selected;
    if (!folder || !folder->Element)
        return;
    try
    {
        const MStringT<60> report = GetAuthorReport(*folder->Element);
        // Copied before the services are asked for, so the report reaches the clipboard even when
        // no dialog can be shown.
        MPresetClipboard::Get().SetText(report);
        if (MControlServices* services = MControlServices::Get())
            services->ShowInfo(*this, MContent(report, MSet<char>(0)));
    }
    catch (MException& failure)
    {
        // The report changes no preset, so a failure is shown without the reload that Discard
        // would do.
        ShowError(failure.GetMessage());
    }
}
