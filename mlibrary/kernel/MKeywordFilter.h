#pragma once

// Search expressions typed by the user: alternatives separated by '|', each a set of words
// joined by '&' that must all occur ("piano&soft|strings").

#include "kernel/MList.h"
#include "kernel/MString.h"
#include "kernel/MStringSearch.h"

/**
 * Decides whether a text matches a search expression. Words are found anywhere in the text,
 * ignoring diacritics and the case of A-Z. Copyable; after Initialize several threads may call Is
 * at once.
 */
class MKeywordFilter
{
public:
    /**
     * Replaces the filter's groups by those of `expression`: cut at '|', each part cut at '&';
     * every part that yields at least one word becomes a group of its words, in order.
     */
    void Initialize(const MStringT<60>& expression);

    /** True when the filter has no groups or when all words of some group occur in the text. */
    bool Is(const MStringT<60>& text) const;

    /** The number of groups (alternatives). */
    int GetGroupCount() const noexcept { return Groups.Count; }

private:
    MList<MList<MStringSearch>> Groups;
};
