/*
 * Turns an expression into groups of prepared searches and tests a text against them group by
 * group, leaving a group at its first missing word and succeeding at the first complete group.
 */
#include "kernel/MKeywordFilter.h"

#include "kernel/MStringList.h"

void MKeywordFilter::Initialize(const MStringT<60>& expression)
{
    Groups.Clear();
    MStringList alternatives;
    MSplit(expression, MChar(u'|'), alternatives);
    for (const MStringT<60>& alternative : alternatives)
    {
        MStringList words;
        MSplit(alternative, MChar(u'&'), words);
        // An alternative without words adds no group, because an empty group would match every
        // text: the loop in Is would leave all at true.
        if (words.Count == 0)
            continue;
        auto* group = new MList<MStringSearch>();
        Groups.Add(group);
        for (const MStringT<60>& word : words)
        {
            auto* search = new MStringSearch();
            group->Add(search);
            search->Initialize(word, 0);
        }
    }
}

bool MKeywordFilter::Is(const MStringT<60>& text) const
{
    if (Groups.Count == 0)
        return true;
    for (const MList<MStringSearch>* group : Groups)
    {
        bool all = true;
        for (const MStringSearch* word : *group)
        {
            if (word->Search(text, 0) < 0)
            {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}
