/*
 * Turns a numbered set of values into a menu plan and, for the grouped kind, into captioned
 * columns. Make collects the entries, gives each a key from its first word and picks the kind of
 * menu; GroupedColumns later walks the entries in order and starts a column where the key changes.
 * A text containing " # " switches to table mode, where the part before the marker is the group
 * and the part after it the item. Grouping compares neighbours only, so equal keys that lie apart
 * form separate groups.
 */
#include "mwindows/core/MValueSetMenu.h"

#include <cmath>

namespace
{
/** The text up to its first blank; the whole text when it has none or begins with one. */
MStringT<60> KeyOf(const MStringT<60>& text)
{
    const int blank = text.SearchCST(MStringT<60>(" "), 0);
    return blank <= 0 ? text : text.GetSubString(0, blank);
}

MStringT<60> Trimmed(MStringT<60> text)
{
    text.CutOffFromBeginningT<CutOffClassificators::Whitespace>();
    text.CutOffFromEndT<CutOffClassificators::Whitespace>();
    return text;
}

bool IsCapitalOrDigit(MChar c)
{
    return (c.Code >= u'A' && c.Code <= u'Z') || (c.Code >= u'0' && c.Code <= u'9');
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
        // The run restarts at 1 on a new or empty key: A A B B B gives 1 2 1 2 3, which satisfies
        // a run of 3.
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
    // The ratio runs over the steps between values: five values at 0.5 give index 2. Below two
    // values there is no step, so the index is 0.
    plan.Current = count >= 2 ? static_cast<int>(std::lround((count - 1) * ratio)) : 0;
    plan.Columns = optimalColumns;
    for (int i = 0; i < count; ++i)
    {
        MValueSetMenuEntry entry{contentOf(i), i, MStringT<60>()};
        if (!entry.Content.ShowsSomething())
            continue;
        const MStringT<60> text = entry.Content.GetText();
        // Looked for only when no column count was given, so a button grid keeps its texts whole.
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
        // Entries gathered before the marker turned up are dropped and all values are taken again,
        // including those that show nothing. Keys stay empty and the current value unmarked here;
        // GroupedColumns works out both.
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
        // Whole division, so a second column starts at 64 entries: 40 give 1, 100 give 3.
        plan.ListColumns = entries > 32 ? entries / 32 : 1;
    }
    return plan;
}

std::vector<MValueSetMenuColumn> MValueSetMenuPlan::GroupedColumns() const
{
    static const MStringT<60> marker(" # ");
    std::vector<MValueSetMenuColumn> columns;
    MStringT<60> previousKey;
    // Entries after the first of the current group.
    int groupLength = 0;
    const int count = static_cast<int>(Entries.size());
    for (int p = 0; p < count; ++p)
    {
        MValueSetMenuEntry entry = Entries[p];
        MStringT<60> key;
        if (TableMode)
        {
            const MStringT<60> text = entry.Content.GetText();
            if (text.IsEmpty())
                continue;
            const int at = text.SearchCST(marker, 0);
            if (at >= 0)
            {
                // The marker is three characters long: in "Red # 5" it lies at 3, so the item is
                // the text from 6, "5", and the key is "Red".
                entry.Content.SetTextValue(Trimmed(text.GetSubString(at + 3, text.GetLength() - at - 3)));
                key = Trimmed(text.GetSubString(0, at));
            }
        }
        else
            key = entry.Key;
        // Empty in table mode, where Make sets no keys; the tests below then decide without it.
        const MStringT<60> nextKey = p + 1 < count ? Entries[p + 1].Key : MStringT<60>();

        bool newGroup = columns.empty();
        if (!newGroup)
        {
            // Keys A A B C C give a column A with two items, an uncaptioned one with B, and a
            // column C with two. Single entries in a row share one uncaptioned column: their key
            // is blanked, so the next single neither matches it nor ends the group.
            if (key == previousKey && (TableMode || !key.IsEmpty()))
                ++groupLength;
            else if (groupLength > 0 || TableMode)
                newGroup = true;
            else if (!key.IsEmpty() && key == nextKey)
                newGroup = true;
            else
                key = MStringT<60>();
        }
        if (newGroup)
        {
            MValueSetMenuColumn column;
            column.GapBefore = !columns.empty();
            column.Caption = TableMode || key == nextKey ? key : MStringT<60>();
            columns.push_back(std::move(column));
            groupLength = 0;
        }
        previousKey = key;

        if (!TableMode && !key.IsEmpty() &&
            (entry.Content.Data().Flags & (MContentData::HasImage | MContentData::HasSTML | MContentData::HasCustom)) == 0)
        {
            const MStringT<60> text = entry.Content.GetText();
            // Skips the key and the blank after it: "Arial Bold" becomes "Bold", while "Arial
            // narrow" stays whole because the rest begins with a small letter. The length test
            // keeps the index inside the text.
            const int rest = key.GetLength() + 1;
            if (text.GetLength() > rest && IsCapitalOrDigit(text[rest]))
                entry.Content.Change().Set(text.GetSubString(rest, text.GetLength() - rest));
        }
        // Compares the value's own number, not p, since Make may have left out entries before it.
        // In table mode this is the only place the current value is marked.
        if (entry.Index == Current)
            MarkCurrent(entry);
        columns.back().Items.push_back(std::move(entry));
    }
    return columns;
}
