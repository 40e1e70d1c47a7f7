#include "mwindows/core/MControlXmlLoader.h"

#include "kernel/MAlgorithms.h"
#include "kernel/MException.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MButtonVariants.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MColorEditor.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditVariants.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MFileSelector.h"
#include "mwindows/controls/MKnob.h"
#include "mwindows/controls/MListBoxContent.h"
#include "mwindows/controls/MMenuBar.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MSwitcher.h"
#include "mwindows/controls/MValueButton.h"
#include "mwindows/controls/MZoomer.h"
#include "mwindows/core/MControlContainers.h"
#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/controls/MSelector.h"
#include "mwindows/controls/MSplitter.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/controls/MTracker.h"
#include "mwindows/controls/MTreeControl.h"
#include "mwindows/layouts/MLayout.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <climits>
#include <cstring>

//==============================================================================
// Layouts whose constructors take more than the owner

template <>
MLayoutGrid* MakeLayout<MLayoutGrid>(MControl& owner)
{
    return new MLayoutGrid(owner, 1);
}

template <>
MLayoutOccupyBorder* MakeLayout<MLayoutOccupyBorder>(MControl& owner)
{
    return new MLayoutOccupyBorder(owner, 0, 0, 0, 0);
}

/** A progress bar from a definition runs from 0 to 100. */
template <>
MProgressBar* MakeControl<MProgressBar>(MControl& parent)
{
    return new MProgressBar(parent, MStringT<60>(), 0, 100);
}

/** Knobs and rotators from a definition start without name and value. */
template <>
MKnob* MakeControl<MKnob>(MControl& parent)
{
    return new MKnob(parent, MStringT<60>(), MStringT<60>());
}

template <>
MRotator* MakeControl<MRotator>(MControl& parent)
{
    return new MRotator(parent, MStringT<60>(), MStringT<60>());
}

/** A folder tree from a definition shows the whole file system, with folder icons. */
template <>
MDirectoryTreeControl* MakeControl<MDirectoryTreeControl>(MControl& parent)
{
    return new MDirectoryTreeControl(parent, MStringT<60>(), MStringT<60>("/"), 0, 1);
}

/** A file list from a definition shows files only, with icons. */
template <>
MFileListBox* MakeControl<MFileListBox>(MControl& parent)
{
    return new MFileListBox(parent, MStringT<60>(), 0, 1);
}

/** A file selector from a definition shows the whole file system, without filter, with buttons and icons. */
template <>
MFileSelector* MakeControl<MFileSelector>(MControl& parent)
{
    return new MFileSelector(parent, MStringT<60>(), MStringT<60>("/"), nullptr, MSet<short>(0x3E));
}

//==============================================================================
// Controls whose definitions start from a content of their own

template <>
MRepeaterButton* MakeControl<MRepeaterButton>(MControl& parent)
{
    return new MRepeaterButton(parent, MStringT<60>(), MContent("", MSet<char>(0x18)));
}

/** Colour editors and colour select buttons from a definition edit a colour of their own. */
template <>
MColorEditor* MakeControl<MColorEditor>(MControl& parent)
{
    return new MColorEditor(parent, MStringT<60>(), MColorEditor::ColorStorage());
}

template <>
MColorSelectButton* MakeControl<MColorSelectButton>(MControl& parent)
{
    return new MColorSelectButton(parent, MStringT<60>(), MColorEditor::ColorStorage());
}

template <>
MCheckBox* MakeControl<MCheckBox>(MControl& parent)
{
    return new MCheckBox(parent, MStringT<60>(), MContent("", MSet<char>(0x18)));
}

/** An edit from a definition has the keyboard button. */
template <>
MEdit* MakeControl<MEdit>(MControl& parent)
{
    return new MEdit(parent, MStringT<60>(), MStringT<60>(), 1);
}

template <>
MEditMultiLine* MakeControl<MEditMultiLine>(MControl& parent)
{
    return new MEditMultiLine(parent, MStringT<60>(), MStringT<60>(), 1);
}

template <>
MComboEdit* MakeControl<MComboEdit>(MControl& parent)
{
    return new MComboEdit(parent, MStringT<60>(), MStringT<60>());
}

namespace
{
/** Compares the name of a bucket's creator with a name (case-insensitive, whole texts). */
struct NameComparator
{
    const MList<MControlXmlLoader::Creator>& Bucket;

    int Compare(int index, const MStringT<60>& name) const
    {
        return CompareStrings(Bucket[index]->Name, 0, name, 0, INT_MAX);
    }
    int Compare(int index, MControlXmlLoader::Creator* const& creator) const { return Compare(index, creator->Name); }
};

/** The creator of a control class that is not part of the library yet. */
class PendingCreator final : public MControlXmlLoader::Creator
{
public:
    using Creator::Creator;

    void Create(MControl&, MXmlItem&, char) override
    {
        throw MException(MStringT<60>(), MStringT<60>::Format("Control \"{0}\" is not available yet.").arg(Name), 0);
    }
};

/** Nesting depth of the definition being built on this thread. */
thread_local int CreationDepth = 0;

/** Counts one level of nesting for a scope. */
class DepthGuard
{
public:
    DepthGuard()
    {
        if (CreationDepth >= MControlXmlLoader::MaximalDepth)
            throw MException(MStringT<60>(), "The control definition is nested more than 256 levels deep.", 0);
        ++CreationDepth;
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    ~DepthGuard() { --CreationDepth; }
};
} // namespace

//==============================================================================
// MControlXmlLoader

MControlXmlLoader::MControlXmlLoader()
{
    RegisterLayout<MLayoutGrid>("grid");
    RegisterLayout<MLayoutTop>("top");
    RegisterLayout<MLayoutLeft>("left");
    RegisterLayout<MLayoutRight>("right");
    RegisterLayout<MLayoutBottom>("bottom");
    RegisterLayout<MLayoutCorner>("corner");
    RegisterLayout<MLayoutVertical>("vertical");
    RegisterLayout<MLayoutHorizontal>("horizontal");
    RegisterLayout<MLayoutSwitch>("overlay");
    RegisterLayout<MLayoutOccupyBorder>("occupyborder");

    RegisterControl<MControlContainer>("control");
    RegisterControl<MPanel>("panel");
    RegisterControl<MDisplayContainer>("display");
    RegisterControl<MEditorContainer>("editor");
    RegisterControl<MValueButton>("valuebutton");
    RegisterControl<MKnob>("knob");
    RegisterControl<MRotator>("rotator");
    RegisterControl<MProgressBar>("progressbar");
    RegisterControl<MScrollBar>("scrollbar");
    RegisterControl<MTabSet>("tabset");
    RegisterControl<MButton>("button");
    RegisterControl<MRepeaterButton>("repeaterbutton");
    RegisterControl<MCheckBox>("checkbox");
    RegisterControl<MContainer>("container");
    RegisterControl<MStatic>("static");
    RegisterControl<MLabel>("label");
    RegisterControl<MStaticMultiLine>("multilinestatic");
    RegisterControl<MTracker>("tracker");
    RegisterControl<MVTracker>("vtracker");
    RegisterControl<MListBoxContent>("listbox");
    RegisterControl<MMenuBar>("menubar");
    RegisterControl<MZoomer>("zoomer");
    RegisterControl<MSelector>("selector");
    RegisterControl<MSwitcher>("switcher");
    RegisterControl<MEdit>("edit");
    RegisterControl<MEditMultiLine>("multilineedit");
    RegisterControl<MComboEdit>("comboedit");
    RegisterControl<MSplitter>("splitter");
    RegisterControl<MTreeControl>("treecontrol");
    RegisterControl<MDirectoryTreeControl>("directorytree");
    RegisterControl<MFileListBox>("filelistbox");
    RegisterControl<MFileSelector>("fileselector");
    RegisterControl<MColorEditor>("coloreditor");
    RegisterControl<MColorSelectButton>("colorselectbutton");
    // The editors below live in the instrument library, which sits above this one: its start-up
    // (MInstruments::Initialize) replaces each pending creator with the real one as the editor
    // exists; until then a definition naming one is refused as not available yet.
    for (const char* name : {"grapheditor", "signalgeneratoreditor", "vector2deditor"})
        RegisterPending(MStringT<60>(name, static_cast<int>(std::strlen(name))));

    RegisterStandardValueTypes();
}

MControlXmlLoader::~MControlXmlLoader() = default;

MControlXmlLoader& MControlXmlLoader::Instance()
{
    static MControlXmlLoader loader;
    return loader;
}

int MControlXmlLoader::GetCreatorBucket(const MStringT<60>& name) noexcept
{
    return static_cast<int>(MGetStringHash(name) & 31);
}

void MControlXmlLoader::RegisterPending(const MStringT<60>& name)
{
    Register(std::make_unique<PendingCreator>(name));
}

void MControlXmlLoader::Register(std::unique_ptr<Creator> creator)
{
    MList<Creator>& bucket = CreatorBuckets[GetCreatorBucket(creator->Name)];
    // The bucket owns the creator from here on, also when growing it fails.
    Creator* const owned = creator.release();
    bucket.InsertSorted(owned, NameComparator{bucket});
    ++CreatorCount;
}

bool MControlXmlLoader::ReplacePending(std::unique_ptr<Creator> creator)
{
    MList<Creator>& bucket = CreatorBuckets[GetCreatorBucket(creator->Name)];
    const int index = MAlgorithms::BinarySearch<1>(0, bucket.Count - 1, NameComparator{bucket}, creator->Name);
    if (index < 0 || dynamic_cast<PendingCreator*>(bucket[index]) == nullptr)
        return false;
    delete bucket[index];
    bucket[index] = creator.release();
    return true;
}

MControlXmlLoader::Creator* MControlXmlLoader::FindCreator(const MStringT<60>& name) const
{
    const MList<Creator>& bucket = CreatorBuckets[GetCreatorBucket(name)];
    const int index = MAlgorithms::BinarySearch<1>(0, bucket.Count - 1, NameComparator{bucket}, name);
    return index < 0 ? nullptr : bucket[index];
}

MControlXmlLoader::Creator* MControlXmlLoader::GetCreator(const MXmlItem& element) const
{
    return FindCreator(element.GetName());
}

void MControlXmlLoader::CreateChildren(MControl& parent, MXmlItem& element, char inLayout)
{
    DepthGuard depth;
    const MControlXmlLoader& loader = Instance();
    for (MXmlItem* child = element.GetFirstChild(); child != nullptr; child = child->GetNext())
        if (Creator* creator = loader.GetCreator(*child))
            creator->Create(parent, *child, inLayout);
}

void MControlXmlLoader::JoinLayout(MControl& parent, MControl& control, MXmlItem& element, char inLayout)
{
    if (inLayout == 0 || parent.ClientLayoutControl == &control || parent.Layouts.Count == 0)
        return;
    MLayout* layout = parent.Layouts[parent.Layouts.Count - 1];
    layout->Add(control);
    layout->LoadControlDefinition(control, element);
}
