/*
 * Exercises MXmlItem trees through lookups, attributes, binary values, copying, merging,
 * iteration, node allocation and name storage. Helper functions turn a tree or an exception into
 * plain text, so that a whole result can be compared with one string. The tests build small trees
 * in memory, while the allocation test also sends generated trees through XML and MBX streams. Two
 * pieces of process-wide state matter here: the random generator, which the merge test sets before
 * each merge, and the table of shared names, which is looked at in a separate process because
 * earlier tests may have filled it.
 */
#include "kernel/MXmlItem.h"

#include "kernel/MException.h"
#include "kernel/MKeywordFilter.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MRand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// Joins the names of the direct children in sibling order; grandchildren don't appear, so a test
// that cares about them has to descend itself.
std::string Names(const MXmlItem& item)
{
    std::string names;
    for (MXmlItem* c = item.GetFirstChild(); c; c = c->GetNext())
        names += (names.empty() ? "" : ",") + c->GetName().GetSTDString();
    return names;
}

// Turns the outcome of a call into a string to compare. A call that returns normally gives a
// marker text, so an exception that fails to come shows up as a mismatch. Exceptions of types
// other than MException pass through to the test framework.
std::string ItemMessageOf(auto action)
{
    try
    {
        action();
    }
    catch (MException& e)
    {
        return e.GetMessage().GetSTDString();
    }
    return "<no exception>";
}
} // namespace

TEST(MXmlItemTest, LookupsCreateAndFind)
{
    MXmlItem root(MStringT<60>("root"));
    // A lookup by name through GetSubItem adds the child when none matches, which is why the count
    // below is 1 without any explicit add.
    MXmlItem* settings = root.GetSubItem(MStringT<60>("Settings"));
    EXPECT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(root.GetSubItem(MStringT<60>("SETTINGS")), settings);
    // Matching folds diacritics as well as case: the accented spelling finds the child stored as
    // "Settings".
    EXPECT_EQ(root.GetExistingSubItem(MStringT<60>(u"s\u00e9ttings")), settings);
    EXPECT_FALSE(root.HasSubItem(MStringT<60>("other")));
    // GetSubItem without arguments returns what the last successful search remembered. The
    // HasSubItem call just above found nothing, so there is nothing to return and it throws.
    EXPECT_EQ(ItemMessageOf([&] { root.GetSubItem(); }), "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
    EXPECT_TRUE(root.HasSubItem(MStringT<60>("settings")));
    EXPECT_EQ(root.GetSubItem(), settings);
    EXPECT_EQ(ItemMessageOf([&] { root.GetExistingSubItemOrException(MStringT<60>("x")); }), "Could not find required subitem (x).");

    MXmlItem* deep = settings->GetSubItem(MStringT<60>("a"))->GetSubItem(MStringT<60>("target"));
    EXPECT_TRUE(root.HasSubItemRecursive(MStringT<60>("target")));
    // The recursive search fills the same cache as the direct one, so the argumentless call now
    // yields the element two levels below "Settings" rather than a child of the root.
    EXPECT_EQ(root.GetSubItem(), deep);

    MXmlItem* byAttribute = root.GetSubItem(MStringT<60>("plugin"), "id", MVariant(int32_t(7)));
    // The stored id is the integer 7 and the one asked for is the text "7". They count as equal,
    // so the existing element comes back and no second "plugin" is added.
    EXPECT_EQ(root.GetSubItem(MStringT<60>("plugin"), "id", MVariant("7")), byAttribute);
    // The "Existing" form of the lookup returns null on a miss and adds nothing, unlike GetSubItem
    // with the same kind of arguments.
    EXPECT_EQ(root.GetExistingSubItem(MStringT<60>("plugin"), "id", MVariant(8)), nullptr);
    byAttribute->SetValue(MVariant("v"));
    EXPECT_EQ(root.GetExistingSubItemWithValue(MStringT<60>("plugin"), MStringT<60>("v")), byAttribute);
}

TEST(MXmlItemTest, AttributesKeepTheirPlace)
{
    MXmlItem item;
    item.SetAttribute("a", MVariant(1));
    item.SetAttribute("b", MVariant(2));
    // Attribute names match without regard to case, so this overwrites the value of "a" where it
    // stands. The count therefore stays 2 and the first attribute reads 3.
    item.SetAttribute("A", MVariant(3));
    EXPECT_EQ(item.GetAttributeCount(), 2);
    EXPECT_EQ(item.GetFirstAttribute()->Value.GetInt32(), 3);
    EXPECT_EQ(item.GetAttribute("missing", MStringT<60>("dflt")), "dflt");
    // As with subitems, the argumentless form depends on an earlier successful HasAttribute;
    // setting attributes has not supplied one.
    EXPECT_EQ(ItemMessageOf([&] { item.GetAttribute(); }), "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
    EXPECT_TRUE(item.HasAttribute("b"));
    EXPECT_EQ(item.GetAttribute().GetInt32(), 2);
    EXPECT_EQ(ItemMessageOf([&] { item.GetExistingAttribute("zz"); }), "Could not find required attribute (zz).");
    item.DeleteAttribute("a");
    EXPECT_EQ(item.GetAttributeCount(), 1);
    EXPECT_EQ(item.GetFirstAttribute()->GetName().GetString(), "b");
}

TEST(MXmlItemTest, DeleteSortAndCount)
{
    MXmlItem root;
    for (const char* n : {"a", "b", "a", "c"})
        root.AddSubItem(MStringT<60>(n));
    // Removes both children named "a", not just the first match, and leaves the rest in their
    // order.
    root.DeleteSubItems(MStringT<60>("a"));
    EXPECT_EQ(Names(root), "b,c");
    root.GetFirstChild()->Delete();
    EXPECT_EQ(root.GetChildCount(), 1);
    // Deleting the head of the list through the child itself must also repair the parent's count
    // and the back link of the new head, "c".
    EXPECT_EQ(root.GetFirstChild()->GetPrevious(), nullptr);

    MXmlItem list;
    // The null entry makes a child without the attribute, and "A" and "a" form a pair that differs
    // only in case.
    const char* keys[] = {"b", "A", nullptr, "a"};
    for (int i = 0; i < 4; ++i)
    {
        MXmlItem* c = list.AddSubItem(MStringT<60>(std::to_string(i).c_str()));
        if (keys[i])
            c->SetAttribute("k", MVariant(keys[i]));
    }
    list.SortByAttribute("k");
    // Child 2 has no "k" and comes first. Children 1 ("A") and 3 ("a") compare equal and keep
    // their original order, and child 0 ("b") ends up last.
    EXPECT_EQ(Names(list), "2,1,3,0");
    // The sort has to update the parent's last-child link too; walking forward through Names would
    // not reveal a stale one.
    EXPECT_EQ(list.GetLastChild()->GetName(), "0");

    MXmlItem tree;
    tree.AddSubItem(MStringT<60>("x"))->AddSubItem(MStringT<60>("x"))->SetAttribute("name", MVariant("Reverb Pro"));
    tree.AddSubItem(MStringT<60>("y"))->AddSubItem(MStringT<60>("x"))->SetAttribute("name", MVariant("Delay"));
    // The count covers all levels, including an "x" nested inside another "x": two in the first
    // branch and one under "y" make 3.
    EXPECT_EQ(tree.GetSubItemCountRecursive(MStringT<60>("x")), 3);
    MKeywordFilter filter;
    filter.Initialize(MStringT<60>("reverb"));
    // Only the inner element named "Reverb Pro" passes the filter. The outer "x" has no
    // attributes, the other inner one is "Delay", and no element carries "maker".
    EXPECT_EQ(tree.GetSubItemCountRecursiveSearch(MStringT<60>("x"), "name", "maker", filter), 1);
    MPointerList<MXmlItem, 0> found;
    tree.GetListOfSubItemsAnyLevel(MStringT<60>("x"), found);
    EXPECT_EQ(found.Count, 3);
}

TEST(MXmlItemTest, ValueModes)
{
    MXmlItem item;
    item.SetValue("abcd", 4, false);
    unsigned char buffer[8];
    memset(buffer, 0x55, sizeof(buffer));
    // With 0 as the last argument a value shorter than the buffer is refused: 4 bytes cannot fill
    // 8.
    EXPECT_EQ(ItemMessageOf([&] { item.GetValue(buffer, 8, false, 0); }), "Value doesn't have correct format.");
    // The buffer is filled again because the refused call may have written to it; the check of
    // byte 4 below needs a known pattern.
    memset(buffer, 0x55, sizeof(buffer));
    EXPECT_EQ(item.GetValue(buffer, 8, false, 1), 4);
    // Mode 1 copies the 4 bytes and leaves the remainder of the buffer as it was, whereas mode 2
    // below clears the byte after them. Both return the number of bytes copied.
    EXPECT_EQ(buffer[4], 0x55);
    EXPECT_EQ(item.GetValue(buffer, 8, false, 2), 4);
    EXPECT_EQ(buffer[4], 0);
    // A buffer smaller than the value is no error even in mode 0: it takes the first 2 of the 4
    // bytes.
    EXPECT_EQ(item.GetValue(buffer, 2, false, 0), 2);
    item.SetValue("x", 0, false);
    EXPECT_TRUE(item.GetValue().IsEmpty());
    item.SetValue("compressed bytes", 16, true);
    MMemoryStream stream;
    item.GetValue(stream, true);
    // The stream comes back positioned at its start, so a caller can read the unpacked bytes
    // without seeking first.
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), 16), "compressed bytes");

    // A text value that announces a Zstandard frame that neither decoder reads: no bytes.
    item.SetValue(MVariant("28B52FFD00000000"));
    EXPECT_EQ(ItemMessageOf([&] { item.GetValue(buffer, 8, true, 0); }), "Value doesn't have correct format.");
    for (int fill : {1, 2})
    {
        memset(buffer, 0x55, sizeof(buffer));
        EXPECT_EQ(item.GetValue(buffer, 8, true, fill), 0) << fill;
        // The buffer held 0x55 before the call, so a zero here was written by it. This holds for
        // mode 1 as well, which leaves unused bytes alone when a shorter value is read
        // successfully.
        EXPECT_EQ(buffer[0], 0) << fill;
    }
}

TEST(MXmlItemTest, CopyMergeAndIterate)
{
    MXmlItem source(MStringT<60>("s"));
    source.SetAttribute("a", MVariant(1));
    source.AddSubItem(MStringT<60>("c1"))->AddSubItem(MStringT<60>("g"));
    source.AddSubItem(MStringT<60>("c2"));
    // Sets the flags on the whole tree, as the check on the first child shows. Assignment copies
    // names, attributes and children but not these flags, so the copy reports 0.
    source.SetTreeFlags(3);

    MXmlItem copy;
    copy = source;
    EXPECT_EQ(copy.GetName(), "s");
    EXPECT_EQ(Names(copy), "c1,c2");
    EXPECT_EQ(copy.GetFirstChild()->GetFirstChild()->GetName(), "g");
    EXPECT_EQ(copy.GetTreeFlags(), 0);
    EXPECT_EQ(source.GetFirstChild()->GetTreeFlags(), 3);

    MXmlItem target(MStringT<60>("t"));
    target.SetAttribute("a", MVariant(9));
    target.AddSubItem(MStringT<60>("own"));
    // Merging keeps the target's own name and children and appends the source's children after
    // them. An attribute present on both sides takes the source's value, so "a" goes from 9 to 1
    // without a second entry.
    target += source;
    EXPECT_EQ(target.GetAttributeCount(), 1);
    EXPECT_EQ(target.GetFirstAttribute()->Value.GetInt32(), 1);
    EXPECT_EQ(Names(target), "own,c1,c2");

    std::string order;
    MXmlItem::IteratorRecursive it;
    it.Reset(&target);
    // Reset only sets the starting point: the first increment lands on the root itself, and the
    // walk then goes parent before children. Reading the iterator before an increment would be
    // wrong.
    while (++it)
        order += it->GetName().GetSTDString() + " ";
    EXPECT_EQ(order, "t own c1 g c2 ");
    MXmlItem lonely;
    it.Reset(&lonely);
    // A tree of one element still gives one step before the walk ends, and the same iterator can
    // be reset for another tree.
    EXPECT_TRUE(++it);
    EXPECT_FALSE(++it);

    MXmlItem::IteratorPrefix prefix;
    prefix.Reset(&target, MStringT<60>("C"));
    int count = 0;
    while (++prefix)
        ++count;
    // The prefix "C" matches "c1" and "c2" regardless of case; "own" is skipped.
    EXPECT_EQ(count, 2);

    MXmlItem merged;
    merged = source;
    MXmlItem other;
    other = source;
    merged.RandomMerge(other, true);
    EXPECT_EQ(merged.GetName(), "s");
    // Whatever the generator decides about "c1", the matched child leaves the other tree, so this
    // check needs no fixed seed.
    EXPECT_EQ(other.GetExistingSubItem(MStringT<60>("c1")), nullptr);

    MXmlItem dup;
    dup.DuplicateHierarchy(source, nullptr);
    EXPECT_EQ(Names(dup), "c1,c2");
}

namespace
{
/** The tree as "name=value(key=value,…)[child,…]" (empty parts left out). */
std::string TreeText(const MXmlItem& item)
{
    std::string text = item.GetName().GetSTDString();
    if (!item.GetValue().IsEmpty())
        text += "=" + item.GetValue().GetString().GetSTDString();
    std::string attributes;
    for (const MAttribute* a = item.GetFirstAttribute(); a; a = a->Next)
        attributes += (attributes.empty() ? "" : ",") + a->GetName().GetString().GetSTDString() + "=" + a->Value.GetString().GetSTDString();
    if (!attributes.empty())
        text += "(" + attributes + ")";
    // Descends by recursion, which suits the small trees compared here but not one as deep as in
    // the test of deep trees.
    std::string children;
    for (const MXmlItem* c = item.GetFirstChild(); c; c = c->GetNext())
        children += (children.empty() ? "" : ",") + TreeText(*c);
    if (!children.empty())
        text += "[" + children + "]";
    return text;
}

// Returns the new child so that calls can be nested to build a branch in one expression. A null
// value leaves the element without one, and TreeText then prints its name alone.
MXmlItem* Child(MXmlItem& parent, const char* name, const char* value)
{
    MXmlItem* child = parent.AddSubItem(MStringT<60>(name));
    if (value)
        child->SetValue(MVariant(MStringT<60>(value)));
    return child;
}

/** The process-wide generator's decisions as RandomMerge takes them: bits 16 to 47 of each new state. */
struct Decisions
{
    uint64_t State;
    uint32_t Next()
    {
        // The product may overflow 64 bits, which is harmless: unsigned arithmetic wraps modulo
        // 2^64 and only the low 48 bits are kept. From state 1 the new state is 25214903928, and
        // shifting it right by 16 gives 384748, an even number, so seed 1 keeps the value "mine".
        State = (State * 25214903917ULL + 11) & ((uint64_t(1) << 48) - 1);
        return static_cast<uint32_t>(State >> 16);
    }
};
} // namespace

// Every decision follows the process-wide generator. The merge of a fixed pair of trees is worked
// out here from the generator's sequence for many seeds, covering every kind of decision.
TEST(MXmlItemTest, RandomMergeFollowsTheGeneratorsDecisions)
{
    // Collects the kinds of decision met for the first "a", so that the end of the test can tell
    // whether the seeds reached all five.
    std::set<std::string> seen;
    for (uint64_t seed = 1; seed <= 400; ++seed)
    {
        // Both trees are rebuilt for each seed because the merge alters them both. The pairing
        // covers a name with a twin ("a"), one without ("b"), one only in this tree ("c") and one
        // only in the other ("x").
        MXmlItem mine(MStringT<60>("t"));
        mine.SetValue(MVariant(MStringT<60>("mine")));
        Child(mine, "a", "A1");
        Child(mine, "a", "A1b");
        Child(*Child(mine, "b", "B1"), "bb", nullptr);
        Child(mine, "c", nullptr);
        MXmlItem theirs(MStringT<60>("o"));
        theirs.SetValue(MVariant(MStringT<60>("theirs")));
        Child(*Child(theirs, "a", "A2"), "sa", "SA");
        Child(theirs, "b", "B2");
        MXmlItem* x = Child(theirs, "x", "X");
        x->SetAttribute("k", MVariant("v"));
        Child(*x, "xx", nullptr);
        theirs.SetAttribute("p", MVariant("1"));
        theirs.SetAttribute("q", MVariant("2"));

        // The expected result, decision by decision.
        Decisions draw{seed};
        // The draws below must stay in the order RandomMerge takes them: the element's value, the
        // matched children in turn, the leftover child, then the attributes. Moving one shifts the
        // meaning of all that follow.
        std::string value = (draw.Next() & 1) ? "theirs" : "mine";
        std::string first = "a=A1";
        std::string appended;
        // A draw of 10, for instance, gives 10 % 8 = 2 and so the twin case. The remainders 3 to 7
        // all merge, which makes merging the commonest outcome.
        switch (draw.Next() % 8)
        {
        case 0: seen.insert("keep"); break;
        case 1: first = "a=A2[sa=SA]"; seen.insert("replace"); break;
        case 2: // the first "a" has a twin
            if (draw.Next() & 1)
                first.clear(), seen.insert("destroy");
            else
                appended = ",a=A2[sa=SA]", seen.insert("append");
            break;
        default:
        {
            // Merging "a" takes two draws, one for the value and one for adopting "sa". They stand
            // in separate statements so that their order is fixed.
            const std::string merged = (draw.Next() & 1) ? "a=A2" : "a=A1";
            first = merged + ((draw.Next() & 1) ? "[sa=SA]" : "");
            seen.insert("merge");
        }
        }
        // The second "a" finds nothing left to merge with; "b" has no twin, so 2 merges too.
        std::string b = "b=B1[bb]";
        // Remainder 0 keeps "b" without a further draw, and 1 replaces it whole, losing "bb".
        // Otherwise one draw picks the value and "bb" stays; the other "b" has no children, so
        // there is no second draw.
        const uint32_t kb = draw.Next() % 8;
        if (kb == 1)
            b = "b=B2";
        else if (kb != 0)
            b = std::string((draw.Next() & 1) ? "b=B2" : "b=B1") + "[bb]";
        // One draw decides whether the unmatched "x" is copied. The copy has its attribute but not
        // its child "xx", and the original stays in the other tree either way.
        const std::string left = (draw.Next() & 1) ? ",x=X(k=v)" : "";
        std::string attributes;
        for (const char* attribute : {"p=1", "q=2"})
            if (draw.Next() % 3 == 0)
                attributes += (attributes.empty() ? "" : ",") + std::string(attribute);
        // An appended "a" goes behind "c", and a copied "x" behind that. When the first "a" was
        // destroyed its text is empty, and the comma after it has to go too.
        const std::string expected = "t=" + value + (attributes.empty() ? "" : "(" + attributes + ")") + "[" + first +
                                     (first.empty() ? "" : ",") + "a=A1b," + b + ",c" + appended + left + "]";

        // The merge reads the global generator, so its state is set right before the call; any
        // other use in between would put it out of step with the expected draws.
        MRand::Global.SetState(seed);
        mine.RandomMerge(theirs, true);
        ASSERT_EQ(TreeText(mine), expected) << "seed " << seed;
        // The matched children went; what was left stays with the other tree.
        ASSERT_EQ(TreeText(theirs), "o=theirs(p=1,q=2)[x=X(k=v)[xx]]") << "seed " << seed;
        // Equal end states show that the merge took as many draws as were worked out here, which
        // catches a surplus draw whose result happens not to alter the tree.
        ASSERT_EQ(MRand::Global.GetState(), draw.State) << "seed " << seed << ": the decisions taken";
    }
    EXPECT_EQ(seen, (std::set<std::string>{"append", "destroy", "keep", "merge", "replace"}));
}

TEST(MXmlItemTest, DeepTreesAreFreedAndCopiedWithoutRecursion)
{
    MXmlItem root(MStringT<60>("r"));
    MXmlItem* item = &root;
    // Each element becomes the parent of the next, giving a chain 50000 levels deep. One stack
    // frame per level in copying, counting or freeing could exhaust the stack.
    for (int i = 0; i < 50000; ++i)
        item = item->AddSubItem(MStringT<60>("d"));
    MXmlItem copy;
    copy = root;
    EXPECT_EQ(copy.GetSubItemCountRecursive(MStringT<60>("d")), 50000);
    root.Clear();
    EXPECT_EQ(root.GetChildCount(), 0);
}

namespace
{
/** A random tree below `root`: `count` elements in all, each with `fewest` to `most` attributes of text or numbers. */
void GrowRandomTree(MXmlItem& root, std::mt19937& random, int count, int fewest, int most)
{
    static const char* const names[] = {"plugin", "file", "folder", "item", "v"};
    // The root is the only candidate for the first element; after that any earlier element may
    // become a parent. Creation order therefore usually differs from document order.
    std::vector<MXmlItem*> parents{&root};
    for (int i = 0; i < count; ++i)
    {
        MXmlItem* parent = parents[random() % parents.size()];
        MXmlItem* child = parent->AddSubItem(MStringT<60>(names[random() % 5]));
        parents.push_back(child);
    }
    MXmlItem::IteratorRecursive walk;
    walk.Reset(&root);
    // The count is drawn from the inclusive range, e.g. 1 + random % 3 gives 1 to 3. `most` must
    // not be below `fewest`, or the divisor could become zero. The walk includes the root, so it
    // receives attributes as well.
    while (++walk)
        for (int a = fewest + static_cast<int>(random() % (most - fewest + 1)); a > 0; --a)
        {
            const std::string name = "a" + std::to_string(a);
            const std::string text = "a text longer than a variant holds inline, " + std::to_string(random() % 1000);
            walk->AppendAttribute(MStringAndHashT<24>(MStringT<60>(name.c_str())),
                                  random() % 2 ? MVariant(static_cast<int32_t>(random())) : MVariant(MStringT<60>(text.c_str())));
        }
}

/** The addresses of the elements below `root` and of every attribute, root's included, in document order. */
std::pair<std::vector<std::uintptr_t>, std::vector<std::uintptr_t>> SlotsInDocumentOrder(const MXmlItem& root)
{
    // Addresses are kept as integers because the caller compares them after the tree has been
    // destroyed, when they must not be followed as pointers.
    std::pair<std::vector<std::uintptr_t>, std::vector<std::uintptr_t>> slots;
    MXmlItem::IteratorRecursive walk;
    walk.Reset(const_cast<MXmlItem*>(&root));
    while (++walk)
    {
        if (walk.Get() != &root)
            slots.first.push_back(reinterpret_cast<std::uintptr_t>(walk.Get()));
        for (const MAttribute* a = walk->GetFirstAttribute(); a; a = a->Next)
            slots.second.push_back(reinterpret_cast<std::uintptr_t>(a));
    }
    return slots;
}
} // namespace

TEST(MXmlItemTest, ATreeMadeAfterAnotherIsDestroyedTakesItsSlotsInItsDocumentOrder)
{
    // The pools hand out the slot returned last first. A destroyed tree returns its nodes so that
    // the next tree made in document order (a copy, a text or MBX load) takes the slots of the one
    // before in that one's document order: a tree laid out as it is walked stays so however many
    // trees come and go. Each generation here is smaller than the one before (in elements and in
    // attributes), so that all its slots are the last tree's, and is made by one of the makers
    // from a source made before the last tree went.
    std::mt19937 random(0x5107);
    for (int round = 0; round < 30; ++round)
    {
        std::vector<std::unique_ptr<MXmlItem>> sources;
        std::vector<std::string> texts, binaries;
        for (int generation = 0; generation < 4; ++generation)
        {
            auto source = std::make_unique<MXmlItem>(MStringT<60>("root"));
            // The ranges don't overlap: 141 to 160 elements, then 106 to 125, 71 to 90 and 36 to
            // 55. Attributes shrink as well: the first tree has at least one per element and the
            // root, the later ones exactly one.
            GrowRandomTree(*source, random, 160 - 35 * generation - static_cast<int>(random() % 20), 1, generation == 0 ? 3 : 1);
            MMemoryStream text, binary;
            source->SaveXML(text, false, false);
            source->SaveMBX(binary, false);
            texts.emplace_back(reinterpret_cast<const char*>(text.GetData()), static_cast<size_t>(text.GetSize()));
            binaries.emplace_back(reinterpret_cast<const char*>(binary.GetData()), static_cast<size_t>(binary.GetSize()));
            sources.push_back(std::move(source));
        }
        // The first tree is a copy rather than the source itself, since the source was grown in
        // random order and its slots would not follow the document.
        auto tree = std::make_unique<MXmlItem>();
        *tree = *sources[0];
        for (int generation = 1; generation < 4; ++generation)
        {
            const auto before = SlotsInDocumentOrder(*tree);
            // The old tree must be gone before the new one is made; assigning the new one straight
            // to the pointer would build it while the old slots were still taken.
            tree.reset();
            tree = std::make_unique<MXmlItem>();
            const int maker = static_cast<int>(random() % 3);
            MMemoryStream stream;
            if (maker == 0)
                *tree = *sources[generation];
            else
            {
                const std::string& bytes = maker == 1 ? texts[generation] : binaries[generation];
                stream.Attach(bytes.data(), static_cast<long long>(bytes.size()));
                maker == 1 ? tree->LoadXML(stream) : tree->LoadMBX(stream);
            }
            const auto after = SlotsInDocumentOrder(*tree);
            // These two checks end the test on failure because the comparisons below take no end
            // for the older list and would read past it if the new tree were larger.
            ASSERT_LE(after.first.size(), before.first.size());
            ASSERT_LE(after.second.size(), before.second.size());
            EXPECT_TRUE(std::equal(after.first.begin(), after.first.end(), before.first.begin()))
                << "elements, round " << round << ", generation " << generation << ", maker " << maker;
            EXPECT_TRUE(std::equal(after.second.begin(), after.second.end(), before.second.begin()))
                << "attributes, round " << round << ", generation " << generation << ", maker " << maker;
        }
    }
}

namespace
{
/** What NamesAreSharedByExactCharacters finds wrong with the names of a fresh process, a line each. */
std::string SharedNameFailures()
{
    // Findings are gathered as text instead of reported through test assertions, because this runs
    // in a child process whose result is its exit code and error output.
    std::string failures;
    const auto expect = [&failures](bool holds, const char* what) {
        if (!holds)
            failures += std::string(what) + "\n";
    };
    // Elements and attributes of the same name, made apart, hold one copy of it.
    MXmlItem first(MStringT<60>("package"));
    MXmlItem second(MStringT<60>("package"));
    // Compares addresses, not contents: equal texts held in two copies would fail here.
    expect(&first.GetName() == &second.GetName(), "two elements of one name hold two copies of it");
    first.SetAttribute("version", MVariant(MStringT<60>("1.0")));
    second.AppendAttribute(MStringAndHashT<24>(MStringT<60>("version")), MVariant(MStringT<60>("2.0")));
    expect(&first.GetFirstAttribute()->GetName() == &second.GetFirstAttribute()->GetName(), "two attributes of one name hold two copies of it");

    // The string type's comparison folds case and diacritics; names keep their own characters.
    MXmlItem root(MStringT<60>("root"));
    // These spellings collapse to two under the folding comparison. A table that looked names up
    // that way would hand a later element the spelling of an earlier one, such as "Item" for
    // "ITEM".
    for (const std::u16string name : {u"Item", u"item", u"ITEM", u"\u00e9t\u00e9", u"ete"})
    {
        const MStringT<60> text(name.data(), static_cast<int>(name.size()));
        root.AddSubItem(text)->AppendAttribute(MStringAndHashT<24>(text), MVariant(MStringT<60>("1")));
    }
    std::vector<std::string> names, keys;
    for (MXmlItem* c = root.GetFirstChild(); c; c = c->GetNext())
    {
        names.push_back(c->GetName().GetSTDString());
        keys.push_back(MStringT<60>(c->GetFirstAttribute()->GetName().GetString()).GetSTDString());
    }
    // The accented name is spelled out as UTF-8 bytes, two for each é, to match what GetSTDString
    // returns.
    const std::vector<std::string> expected = {"Item", "item", "ITEM", "\xc3\xa9t\xc3\xa9", "ete"};
    expect(names == expected, "the element names are not the characters they were made of");
    expect(keys == expected, "the attribute names are not the characters they were made of");
    return failures;
}
} // namespace

TEST(MXmlItemTest, NamesAreSharedByExactCharacters)
{
    // The shared names are the process's, and bounded: the tests before this one may have filled
    // the table with names of their own, after which new names are no longer shared. The names
    // are looked at in a process of their own, started afresh rather than forked from this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only when no failure was collected. The text goes to the error stream
    // first, so that the framework can show it if the exit code is wrong.
    EXPECT_EXIT(
        {
            const std::string failures = SharedNameFailures();
            std::fputs(failures.c_str(), stderr);
            std::exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MXmlItemTest, LongNamesAreOwnedByEachCopy)
{
    // Beyond the shared names' length each element and attribute owns its name: copies and the
    // original go their own ways.
    const MStringT<60> longName(std::string(MXmlName::MaxSharedLength + 1, 'n').c_str());
    // The source lives on the heap so that it can be destroyed while the trees made from it are
    // still in use.
    auto* source = new MXmlItem(MStringT<60>("root"));
    MXmlItem* child = source->AddSubItem(longName);
    child->SetAttribute(MStringAndHashT<24>(longName), MVariant(MStringT<60>("value")));
    MXmlItem copy;
    copy = *source;
    MXmlItem merged(MStringT<60>("merged"));
    merged += *source;
    source->SetName(longName);
    // The root now has the same long name as its child, yet the two addresses differ: names beyond
    // the limit are not pooled.
    EXPECT_NE(&source->GetName(), &child->GetName());
    // Deleting the source before the checks is the point of the test: a copy that still referred
    // to the source's name would then be reading freed memory.
    delete source;
    for (const MXmlItem* tree : {&copy, &merged})
    {
        // Both trees started without children, so the first child is the one that came from the
        // source, by assignment in one and by merging in the other.
        const MXmlItem* kept = tree->GetFirstChild();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->GetName().GetSTDString(), longName.GetSTDString());
        EXPECT_EQ(MStringT<60>(kept->GetFirstAttribute()->GetName().GetString()).GetSTDString(), longName.GetSTDString());
    }
}
