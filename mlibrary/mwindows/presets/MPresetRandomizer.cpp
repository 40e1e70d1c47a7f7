/*
 * Assembles a random preset from the preset tree and makes up random two-word names. A starting
 * folder is chosen first, then possibly a weighted subfolder; one preset found there becomes the
 * base, others are merged into it, and the result goes to PresetObject. Names come from two word
 * lists, with the current date and time as the fallback. The random choices made directly here
 * draw on the shared MRand::Global generator, so adding or reordering a draw changes the later
 * ones.
 */
#include "mwindows/presets/MPresetManager.h"

#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MFileStream.h"
#include "kernel/MModule.h"
#include "kernel/MRand.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/presets/MPresetSupport_p.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace MPresetSupport;

namespace
{
/** The largest word list read. */
constexpr long long MaxWordListSize = 16 << 20;

/** A coin flip: bit 16 of the generator's new state. */
bool FlipCoin() noexcept
{
    return ((MRand::Global.Step() >> 16) & 1) != 0;
}

/**
 * The candidate a draw picks by weight (a missing weight counts 100): r, a draw modulo the sum
 * (the sum itself when it is not positive), loses each weight in turn; the candidate that brings
 * it to 0 or below is the one. Null when none does (negative weights only).
 */
MXmlItem* PickByWeight(const std::vector<MXmlItem*>& candidates, const MStringAndHashT<24>& key)
{
    // With weights 100 and 50 the sum is 150; a draw of 120 becomes 20 after the first weight and
    // -30 after the second, so the second candidate is picked.
    std::vector<long long> weights;
    long long sum = 0;
    for (MXmlItem* candidate : candidates)
    {
        // GetAttribute() takes no key and relies on the HasAttribute() call just before it, so no
        // other lookup on the candidate may come between them.
        weights.push_back(candidate->HasAttribute(key) ? candidate->GetAttribute().GetInt32() : 100);
        sum += weights.back();
    }
    // A sum of zero or less skips the draw, which also avoids a modulo by zero.
    long long r = sum > 0 ? static_cast<long long>(MRand::Global.Draw() % static_cast<unsigned long long>(sum)) : sum;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        r -= weights[i];
        if (r <= 0)
            return candidates[i];
    }
    return nullptr;
}

} // namespace

//==============================================================================
// Randomize

int MPresetManager::Randomize()
{
    // Checked before anything else because PresetObject is used further down even when no preset
    // gets loaded.
    if (!PresetObject)
        throw MException::General("The randomizer has no preset object to give its settings to.");
    LoadXML();
    MXmlItem* single = FindFolder(PresetTree, MStringT<60>(RandomizerFolder));
    MXmlItem* multi = FindFolder(PresetTree, MStringT<60>(RandomizerMultiFolder));
    MXmlItem* randomizer = nullptr;
    bool multiMode = false;
    // With both folders present the flip decides between them. If only one exists it is used
    // whatever the flip says, and with neither the pointer stays null.
    if (single && !FlipCoin())
        randomizer = single;
    else if (multi)
    {
        randomizer = multi;
        multiMode = true;
    }
    else
        randomizer = single;

    // Without a randomizer folder the whole tree supplies the presets, and the subfolder choice
    // below is skipped.
    MXmlItem* chosen = randomizer ? randomizer : &PresetTree;
    bool postProcessing = true;
    if (randomizer)
    {
        std::vector<MXmlItem*> folders;
        for (MXmlItem* child = randomizer->GetFirstChild(); child; child = child->GetNext())
            if (IsNamed(*child, FolderElement))
                folders.push_back(child);
        if (!folders.empty())
        {
            MStringT<60> weight("Probability");
            weight << RandomizerKeySuffix;
            // If nothing is picked, the randomizer folder itself stays chosen and post-processing
            // stays on.
            if (MXmlItem* picked = PickByWeight(folders, MStringAndHashT<24>(weight)))
            {
                chosen = picked;
                postProcessing = GetInt(*picked, "AllowPostProcessing", 1) != 0;
            }
        }
    }

    MPointerList<MXmlItem> list;
    GetPresetList(*chosen, list, false);
    bool loaded = false;
    // Fewer than two presets load nothing and give a return value of 0, yet the name reset, the
    // post-processing step and the notification below still run.
    if (list.Count >= 2)
    {
        MStringT<60> weightKey("Probability");
        weightKey << RandomizerKeySuffix;
        const MStringAndHashT<24> weight(weightKey);
        int baseIndex = 0;
        // Only the first preset is asked whether weights apply. If it has one, the others without
        // a weight count 100; if not, the draw is uniform.
        if (list[0]->HasAttribute(weight))
        {
            std::vector<MXmlItem*> candidates(list.begin(), list.end());
            MXmlItem* picked = PickByWeight(candidates, weight);
            baseIndex = picked ? static_cast<int>(std::find(candidates.begin(), candidates.end(), picked) - candidates.begin()) : 0;
        }
        else
            baseIndex = static_cast<int>(MRand::Global.Draw() % static_cast<unsigned int>(list.Count));
        MXmlItem result;
        LoadPresetXML(*list[baseIndex], result);
        // Taking the base out of the list keeps the merge loop from drawing it again.
        list.DeleteIndex(baseIndex);

        if (GetInt(*chosen, "Merge", 1) != 0)
        {
            const int remaining = list.Count;
            int iterations;
            // An explicit Iterations value wins. Otherwise multi mode merges half of the remaining
            // presets, at most 8, but no fewer than 3 or all that remain: 4 remaining give 3, 10
            // give 5, 40 give 8.
            if (chosen->HasAttribute("Iterations"))
                iterations = chosen->GetAttribute().GetInt32();
            else if (!multiMode)
            {
                // The count grows slowly: 5 remaining give 1 merge, 10 give 2, and 200 would give
                // 8 but are capped at 7.
                iterations = std::min(static_cast<int>(std::pow(static_cast<double>(remaining), 0.4)), 7);
                if (iterations < 2)
                    iterations = 1;
            }
            else
                iterations = std::max(std::min(remaining / 2, 8), std::min(remaining, 3));
            // Each pass removes the preset it drew, so none is merged twice, and the list check
            // ends the loop when Iterations asks for more than there are.
            for (int i = 0; i < iterations && list.Count > 0; ++i)
            {
                const int index = static_cast<int>(MRand::Global.Draw() % static_cast<unsigned int>(list.Count));
                MXmlItem scratch;
                LoadPresetXML(*list[index], scratch);
                list.DeleteIndex(index);
                result.RandomMerge(scratch, true);
                CopySharedAttributes(scratch, result);
            }
        }
        CopySharedAttributes(*chosen, result);
        result.GetSubItem(MStringT<60>("ActivePreset"))->SetAttribute("Edit", MVariant(static_cast<std::int8_t>(1)));
        // An exception of the preset object reaches the caller: it loaded nothing it could report.
        MPresetMark mark(result);
        // The mark declared above lives until the end of this block, so it spans the whole call.
        loaded = PresetObject->LoadPreset(result, OwnerControl);
    }

    // The old name and ID are cleared before UpdatePresetName() runs, whether or not a preset was
    // loaded.
    CurrentPresetRef->PresetName.Clear();
    CurrentPresetRef->PresetID.Clear();
    UpdatePresetName();
    if (postProcessing)
        PresetObject->RandomizeUsingPresets();
    MOnNotifyParams params;
    params.Sender = this;
    Randomized.ExecuteImmediately(params);
    // Runs last, after the Randomized handlers have been called.
    if (loaded)
        ApplyLoaded();
    return loaded ? 1 : 0;
}

void MPresetManager::OnRandomizeHandler(MOnNotifyParams&)
{
    Randomize();
}

//==============================================================================
// Random names

MStringT<60> MPresetManager::ReadWordFromWordList(int list)
{
    const MStringT<60> path = MModule::GetDataPath_File_User_RootLevel(MStringT<60>::Format("WORDLIST{0}.txt").arg(MStringT<60>(list)), 0);
    MFileStream file(path, MFileStream::FlagRead);
    // The size is tested before any line is read, which bounds the memory the word vector can
    // take.
    if (file.GetSize() > MaxWordListSize)
        throw MException::General(MStringT<60>::Format("The word list \"{0}\" is too large.").arg(path));
    // The first line is never a word (it may name the list); every other line that holds one is
    // equally likely.
    std::vector<MStringT<60>> words;
    MStringT<60> line;
    for (bool first = true; file.ReadLine(line, 1); first = false)
    {
        line.CutOffFromBeginningT(CutOffClassificators::Whitespace());
        line.CutOffFromEndT(CutOffClassificators::Whitespace());
        if (!first && !line.IsEmpty())
            words.push_back(line);
    }
    // An empty vector must stop here, since the modulo below would divide by zero.
    if (words.empty())
        throw MException::General(MStringT<60>::Format("The word list \"{0}\" holds no words.").arg(path));
    return words[MRand::Global.Draw() % words.size()];
}

MStringT<60> MPresetManager::GenerateRandomName()
{
    MStringT<60> name;
    // Both words are needed: an MException from either list discards a half-built name and returns
    // the date and time.
    try
    {
        name = ReadWordFromWordList(1);
        name << " ";
        name << ReadWordFromWordList(2);
    }
    catch (MException&)
    {
        return MDateTime::GetCurrent().GetString();
    }
    std::vector<char16_t> characters;
    // Only ASCII letters change case: "RED Fox" becomes "red fox" here and "Red fox" after the
    // step below.
    for (int i = 0; i < name.GetLength(); ++i)
    {
        char16_t c = name[i].GetCode();
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        characters.push_back(c);
    }
    if (!characters.empty() && characters[0] >= u'a' && characters[0] <= u'z')
        characters[0] = static_cast<char16_t>(characters[0] - 32);
    // The vector has no terminating zero, so the length is passed along.
    return MStringT<60>(characters.data(), static_cast<int>(characters.size()));
}
