#pragma once

// What the menu of a value's selectable values shows and in which form: the decision half of the
// value-set menu of value controls, apart from the menu windows that present it.

#include "kernel/MString.h"
#include "mwindows/core/MContent.h"

#include <functional>
#include <vector>

/** One selectable value of the menu. */
struct MValueSetMenuEntry
{
    MContent Content;
    /** The value's index among its available values. */
    int Index = 0;
    /** The group key: the text up to its first blank (list mode), empty in table mode. */
    MStringT<60> Key;
};

/** One column of the grouped window: a group of entries under its caption. */
struct MValueSetMenuColumn
{
    /** A gap separates this column from the one before it. */
    bool GapBefore = false;
    /** The group's caption (may be empty). */
    MStringT<60> Caption;
    std::vector<MValueSetMenuEntry> Items;
};

/**
 * The plan of a value-set menu. A value with an optimal column count gets a grid of buttons; a
 * value whose texts carry the group marker " # " (table mode), or one with at least 20 entries
 * of which five in a row share their first word when grouped menus are allowed, gets the grouped
 * window; every other value gets a simple menu, in entries / 32 list columns from 64 entries on.
 */
struct MValueSetMenuPlan
{
    enum Form
    {
        ButtonGrid,
        SimpleMenu,
        GroupedWindow,
    };

    /**
     * The plan for count values (contentOf gives value i's content) whose current ratio is ratio;
     * the current value's entry is shown bold and red. Entries without image, document, custom
     * content or text are left out (in table mode every value is listed).
     */
    static MValueSetMenuPlan Make(int count, double ratio, int optimalColumns, bool groupedMenu,
                                  const std::function<MContent(int)>& contentOf);

    /**
     * The columns of the grouped window. Table mode: each text "key # item" shows item under the
     * caption key, a new column per key. List mode: runs of entries sharing their first word form
     * captioned columns, from which the shared word is dropped when a capital or digit follows
     * it; single entries join the column before them. The current value is shown bold and red.
     */
    std::vector<MValueSetMenuColumn> GroupedColumns() const;

    Form Kind = SimpleMenu;
    /** The value texts carry the group marker: all values are listed and grouped by it. */
    bool TableMode = false;
    /** Buttons per row of the button grid. */
    int Columns = 0;
    /** List columns of the simple menu (1 up to 63 entries). */
    int ListColumns = 1;
    /** The index of the current value. */
    int Current = 0;
    std::vector<MValueSetMenuEntry> Entries;
};
