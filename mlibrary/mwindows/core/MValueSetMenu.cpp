#include "mwindows/core/MValueSetMenu.h"

#include <cmath>

namespace
{
bool ShowsSomething(const MContent& content)
{
    const MContentData& data = content.Data();
    if ((data.Flags & (MContentData::HasImage | MContentData::HasSTML | MContentData::HasCustom)) != 0)
        return true;
    return (data.Flags & MContentData::HasText) != 0 && !content.GetText().IsEmpty();
}

/** The text up to its first blank; the whole text when it has none or begins with one. */
MStringT<60> KeyOf(const MStringT<60>& text)
{
    const int blank = text.SearchCST(MStringT<60>(" "), 0);
    return blank <= 0 ? text : text.GetSubString(0, blank);
}

void MarkCurrent(MValueSetMenuEntry& entry)
{
    MContentData& data = entry.Content.Change();
    data.Font = MStdFont::Bold;
    data.TextColor = MStdColor::Red;
}

/** At least `run` consecutive entries share one non-empty key. */
bool HasRunOfKeys(const std::vector<MValueSetMenuEntry>& entries, int run)
{
    int length = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        length = i > 0 && !entries[i].Key.IsEmpty() && entries[i].Key == entries[i - 1].Key ? length + 1 : 1;
        if (!entries[i].Key.IsEmpty() && length >= run)
            return true;
    }
    return false;
}
} // namespace

MValueSetMenuPlan MValueSetMenuPlan::Make(int count, double ratio, int optimalColumns, bool groupedMenu,
                                          const std::function<MContent(int)>& contentOf)
{
    MValueSetMenuPlan plan;
    plan.Current = count >= 2 ? static_cast<int>(std::lround((count - 1) * ratio)) : 0;
    plan.Columns = optimalColumns;
    for (int i = 0; i < count; ++i)
    {
        MValueSetMenuEntry entry{contentOf(i), i, MStringT<60>()};
        if (!ShowsSomething(entry.Content))
            continue;
        const MStringT<60> text = entry.Content.GetText();
        if (plan.Columns == 0 && text.SearchCST(MStringT<60>(" # "), 0) >= 0)
        {
            plan.TableMode = true;
            break;
        }
        entry.Key = KeyOf(text);
        if (i == plan.Current)
            MarkCurrent(entry);
        plan.Entries.push_back(std::move(entry));
    }
    if (plan.TableMode)
    {
        plan.Entries.clear();
        for (int i = 0; i < count; ++i)
            plan.Entries.push_back(MValueSetMenuEntry{contentOf(i), i, MStringT<60>()});
    }

    const int entries = static_cast<int>(plan.Entries.size());
    if (plan.Columns != 0)
        plan.Kind = ButtonGrid;
    else if (plan.TableMode || (entries >= 20 && groupedMenu && HasRunOfKeys(plan.Entries, 5)))
        plan.Kind = GroupedWindow;
    else
    {
        plan.Kind = SimpleMenu;
        plan.ListColumns = entries > 32 ? entries / 32 : 1;
    }
    return plan;
}
