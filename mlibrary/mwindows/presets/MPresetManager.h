#pragma once

#include "kernel/MEvent.h"
#include "kernel/MKernelForward.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "kernel/MXmlItem.h"
#include "mwindows/MWindowsForward.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/core/MPresetBase.h"
#include "mwindows/styles/MBaseStylePresetManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
// MPresetManager: the presets of one product, kept in a tree of folders ("Directory") and
// presets ("preset") that mirrors the product's presets file in the per-user data root. The
// manager re-reads the file whenever another process changed it, and writes the whole tree back
// after every change: into a temporary file beside it that replaces the file in one rename, while
// a lock file beside it keeps other processes from changing the file in between.
//
// The store and the file are in MPresetManagerStore.cpp, identity and names in
// MPresetIdentity.cpp, merging in MPresetMerge.cpp, installation in MPresetInstall.cpp, the
// operations in MPresetOperations.cpp, the randomizer in MPresetRandomizer.cpp, backup and restore
// in MPresetBackup.cpp, export and import in MPresetTransfer.cpp; MPresetDialogs.cpp asks for
// their files in the standard dialogs.
//==============================================================================

/** The current preset's identity, stored by owners with their settings ("CurrentPresetID"). Plain value type. */
struct MPresetManagerState
{
    /** The current preset's name, shown on the "Presets" button; empty when none is current. */
    MStringT<60> PresetName;
    /** The current preset's ID (folder names and the preset's name joined by "~"); empty when none is current. */
    MStringT<60> PresetID;

    /**
     * Writing: "CurrentPresetID" when the ID is not empty. Reading: the ID from "CurrentPresetID"
     * (empty when absent), the name from "CurrentPresetName", else the ID's text after its last "~".
     */
    void Store(MXmlStore& store);
};

/** The answers to the question about a user presets file that cannot be read, asked by Install. */
enum class MPresetInstallAnswer
{
    /** Rewrite the file with the delivered one. */
    Yes,
    /** Stop the installation. */
    No,
    /** Leave the file as it is and go on. */
    Ignore,
};

/**
 * Asks the user, over owner's window (owner may be null), the markup question given and returns
 * the answer. Install calls it on the thread it runs on; a question asked for the download thread
 * must travel to the GUI thread and back (the controller's dialog bridge, see
 * MPresetManager::MakeDialogQuestion).
 */
using MPresetInstallQuestion = std::function<MPresetInstallAnswer(MControl* owner, const MStringT<60>& question)>;

/** Runs a job on the GUI thread and returns once it has run (an application's dialog bridge). */
using MRunOnGUIThread = std::function<void(const std::function<void()>& job)>;

/** Puts a text on the clipboard and reads it back; the system clipboard unless tests register another. */
class MPresetClipboard
{
public:
    virtual ~MPresetClipboard() = default;
    /** Replaces the clipboard's text; throws MException when it cannot. */
    virtual void SetText(const MStringT<60>& text) = 0;
    /** The clipboard's text (empty when it holds none); throws MException when it cannot be read. */
    virtual MStringT<60> GetText() = 0;

    /** The clipboard the preset operations use (the system one while none is registered). */
    static MPresetClipboard& Get();
    /** Registers a clipboard (null: the system one again); returns the previous registration. */
    static MPresetClipboard* Set(MPresetClipboard* clipboard) noexcept;
};

/**
 * The preset manager of one product. Owned by the object whose settings it keeps; bound to a
 * product by Initialize. Every operation runs on the GUI thread except the class functions, which
 * work on any tree and any thread (Install on the installing thread). Not copyable.
 */
class MPresetManager : public MEventTarget, public MPresetStore
{
public:
    class Lister;
    class MPresetManagerCaptionButton;
    class MPresetWindow;
    class MPresetTree;
    class MPresetTreeControl;
    class PresetListBox;

    /** Element and attribute names of the presets tree. */
    static constexpr char FolderElement[] = "Directory";
    static constexpr char FolderName[] = "Name";
    static constexpr char PresetElement[] = "preset";
    static constexpr char PresetName[] = "name";
    static constexpr char PresetInfo[] = "info";
    static constexpr char Favourite[] = "Favourite";
    static constexpr char ExchangeIndex[] = "ExchangeIndex";
    static constexpr char Compressed[] = "compressed";
    /** The folder of the online exchange, kept flat. */
    static constexpr char OnlineExchangeFolder[] = "ONLINE EXCHANGE";
    static constexpr char RandomizerFolder[] = "Randomizer";
    static constexpr char RandomizerMultiFolder[] = "Randomizer Multi";
    /** Install's answer for a delivered file written as it is. */
    static constexpr int InstallWrittenAsDelivered = 2147483647;
    /**
     * The largest settings a packed preset may unpack to: packed buffers come with imported,
     * pasted and restored files, so their size is bounded before anything is decompressed.
     */
    static constexpr std::int64_t MaxUnpackedPresetSize = MXmlItem::MaxDocumentSize;

    //==========================================================================
    // Life cycle and binding (MPresetManagerStore.cpp)

    /** An unbound manager with an empty tree. */
    MPresetManager();
    MPresetManager(const MPresetManager&) = delete;
    MPresetManager& operator=(const MPresetManager&) = delete;
    /** Closes and deletes the open preset window; the file is not written. */
    ~MPresetManager() override;

    /**
     * Binds the manager: the preset object and the owner control are always replaced; when the
     * product name or the path differs from the present one (without regard to case and
     * diacritics), the tree is cleared and an open preset window is closed.
     */
    void Initialize(MPresetBase& presetObject, const MStringT<60>& productName, MControl* ownerControl,
                    const MStringT<60>& explicitFilePath) override;
    /** True when the manager has a product name or an explicit file path. */
    bool IsBound() const noexcept { return !ProductName.IsEmpty() || !ExplicitFilePath.IsEmpty(); }

    /** The file-name part of the explicit path, else the product name followed by ".presets". */
    MStringT<60> GetPresetFileName() const;
    /** The product name followed by "presets.xml" (the older name of the file). */
    MStringT<60> GetPresetFileNamePrev() const;
    /** The explicit path, else the presets file in the per-user data root (global: the computer-wide data root). */
    MStringT<60> GetPresetFilePath(bool global) const;
    /** Empty with an explicit path, else the older file in the per-user data root. */
    MStringT<60> GetPresetFilePathPrev() const;

    //==========================================================================
    // The presets file (MPresetManagerStore.cpp)

    /**
     * Brings the tree up to date with the file: nothing when the tree holds something and the
     * file's size, nanosecond modification time and inode are those of the last load or store
     * (one query of the file); else the
     * file is read (when missing: the older file, then the computer-wide one), packed, and written
     * back when packing changed it. A file that exists but cannot be read leaves the tree empty and
     * refuses every store until a later load succeeds or RewriteUnreadableFile is called.
     */
    void LoadXML() override;
    /** LoadXML without the unchanged test and without the fallbacks. */
    void LoadXMLForced();
    /** Remembers the size and modification time of the current file (-1 when it cannot be read). */
    void UpdateXMLTime();
    /**
     * Stores the tree: preset mark, Compress, binary XML into a temporary file beside the presets
     * file that then replaces it, remembered size and time. Nothing for an unbound manager. Throws
     * MException when the write fails (the file stays as it was) and, naming the file, while the
     * last load of an existing file failed.
     */
    void StorePresetFile();
    /** The user agrees that the unreadable presets file, as it is now, be replaced by the next store. */
    void RewriteUnreadableFile() noexcept;
    /** The presets file whose last load failed (stores are refused), or empty. */
    const MStringT<60>& GetUnreadableFile() const noexcept { return UnreadableFile; }

    /**
     * Flattens the "ONLINE EXCHANGE" folder and packs every unpacked preset of the tree; returns
     * the number of changes (0: nothing to write). A "preset" without "name" but with content stops
     * the packing with 0; an empty one is deleted.
     */
    static int Compress(MXmlItem& tree);
    /** Packs one named preset element in place (its settings into a Zstandard buffer value). */
    static void PackPreset(MXmlItem& preset);
    /**
     * settings becomes the unpacked copy of a packed preset, or a deep copy of an unpacked one.
     * Throws MException for packed settings beyond MaxUnpackedPresetSize or that hold no XML.
     */
    static void LoadPresetXML(MXmlItem& preset, MXmlItem& settings);
    /** Copies "SharedAttribute0", "SharedAttribute1" … of the preset, or of its folder, onto settings, up to the first missing index. */
    static void CopySharedAttributes(MXmlItem& preset, MXmlItem& settings);

    //==========================================================================
    // Identity and names (MPresetIdentity.cpp); none needs a bound manager

    /** Appends the presets of folder, then those of its sub-folders in "Name" order (without the randomizer folders when asked). */
    static void GetPresetList(MXmlItem& folder, MPointerList<MXmlItem>& list, bool skipRandomizer);
    /** The preset ID: the folder names above the preset and its name joined by "~", or "~" and its index in list. */
    static MStringT<60> GetPresetID(MXmlItem& preset, MPointerList<MXmlItem>& list);
    /** The named form of the preset ID. */
    static MStringT<60> GetPresetIDBase(MXmlItem& preset, MChar separator);
    /**
     * The index in list of the preset that id names, -1 for none. An ID whose names hold "~" and
     * cannot be split back is found by comparing it with the ID of every listed preset.
     */
    static int GetPresetIndexByID(MXmlItem& root, MPointerList<MXmlItem>& list, MStringT<60> id);
    /**
     * The identity key: every attribute but "ExchangeIndex" as "name=value;" in the element's
     * order. A packed preset gives the key of its unpacked form, or, when that has child
     * elements, a digest of its binary XML without the exchange index: the same settings give one
     * key however they were compressed. Throws "Cannot merge presets without names." for an
     * element with child elements.
     */
    static MStringT<60> GetPresetIDFromAttributes(MXmlItem& preset);
    /** The preset's "name", else its identity key. */
    static MStringT<60> GetPresetName(MXmlItem& preset);
    /** Trims and collapses the white space of the "name" of every preset at any depth. */
    static void FixPresetNames(MXmlItem& tree);
    /** Removes white space at both ends, then keeps only the last of every run of characters of code 32 or less. */
    static void CutOffPlusDoubleSpaces(MStringT<60>& text);
    /**
     * A trimmed copy in sentence case: a first letter a-z in capitals; the A-Z after it in lower
     * case, unless the first letter or digit after the first character is a lower-case letter.
     */
    static MStringT<60> GetSentence(const MStringT<60>& text);

    //==========================================================================
    // Merging (MPresetMerge.cpp); callers load and save the trees

    /**
     * Merges the presets and folders of source into target and returns how many presets it added
     * or replaced at every depth. stamp >= 0 stamps them with "ExchangeIndex"; mode 0 adds only
     * missing presets, 1 also replaces matching ones, 2 adds every one; categorize renames source
     * folders to category names first; byIdentity matches the top-level presets by identity key
     * instead of name key. Throws what the keys throw; the target keeps what was done before.
     */
    static int Merge(MXmlItem& target, MXmlItem& source, int stamp, int mode, bool categorize, bool byIdentity);
    /** Removes top-level presets whose name starts with prefix and that also lie in a folder named folderName. */
    static bool RemoveDuplicatePresetsFromRoot(MXmlItem& root, const MStringT<60>& prefix, const MStringT<60>& folderName);
    /** Removes the top-level folders whose "Name" equals one of names exactly. */
    static bool RemoveFoldersFromRoot(MXmlItem& root, const MStringList& names);
    /** Stamps the presets below folder (and its folders) with "ExchangeIndex" = value; returns how many. */
    static int SetExchangeIndex(MXmlItem& folder, bool overwrite, const MStringT<60>& value);
    /** The category folder name for a folder name (the name itself when no fragment occurs). */
    static MStringT<60> GetCategoryName(const MStringT<60>& folderName);

    //==========================================================================
    // Installation of delivered preset files (MPresetInstall.cpp)

    /**
     * Puts a delivered presets file into place at path (which must lie below a data root):
     * nothing when unchanged, the delivered bytes when the user has no file, else the delivered
     * presets merged into the user's, the old file kept as path + "backup" and the result saved
     * with the package time. Appends its log lines to log; returns 0, InstallWrittenAsDelivered,
     * -1 (merge failed) or the number of presets added. The question about an unreadable user file
     * goes to ask. Throws MException when a file cannot be read or written, for a path outside the
     * data roots, and for the answer No. Any thread.
     */
    static int Install(MControl* owner, MStringT<60> path, MStream& delivered, const MDateTime& packageTime,
                       MStringT<60>& log, const MPresetInstallQuestion& ask);
    /** Install asking through the registered question (see SetInstallQuestion). */
    static int Install(MControl& owner, MStringT<60> path, MStream& delivered, const MDateTime& packageTime,
                       MStringT<60>& log);
    /**
     * Registers how Install asks when none is given (null: AskInDialog, which answers No away from
     * the GUI thread, so that an installation without a way to ask stops with the file
     * unchanged). Returns the previous one.
     */
    static MPresetInstallQuestion SetInstallQuestion(MPresetInstallQuestion question);
    /**
     * The question in the standard dialog: MShowYesNoIgnore over owner (null or of no started
     * module: the newest visible window) with its default caption and No as the default button.
     * On any other thread than the GUI thread, or without a window to ask over, it shows nothing
     * and answers No; a dialog that cannot be shown answers No.
     */
    static MPresetInstallAnswer AskInDialog(MControl* owner, const MStringT<60>& question);
    /**
     * A question for Install on any thread: on the GUI thread AskInDialog at once; on another
     * thread AskInDialog is handed to runOnGUIThread and its answer returned. A relay that throws
     * an MException or returns without having run it gives No; the job, run later, then asks
     * nothing.
     */
    static MPresetInstallQuestion MakeDialogQuestion(MRunOnGUIThread runOnGUIThread);
    /** The markup question about an unreadable user presets file. */
    static MStringT<60> GetCorruptFileQuestion(const MStringT<60>& path, const MStringT<60>& error);
    /** Registers (or with false unregisters) Install as the large resource library's preset installer. */
    static void RegisterWithResourceLibrary(bool enable) noexcept;

    //==========================================================================
    // Operations (MPresetOperations.cpp); false or nothing while unbound

    /** Applies one preset element (unpacked with shared attributes when packed); the preset object's answer. */
    bool LoadPreset(MXmlItem& preset, MControl* control);
    /** Applies the preset step places after the current one in the flat list (wrapping); false for an empty list. */
    bool LoadNextPreset(MControl* control, int step);
    /** Applies a random preset other than the current one; false for an empty list. */
    bool SelectRandomPreset(MControl* control);
    /** Writes the present settings into the current preset; throws "No preset is selected.". */
    bool ReplaceCurrentPreset(MControl* control, bool sentenceCase);
    /** Adds a top-level preset, asking for its name and information (name: the suggestion). */
    void AddPreset(MControl& control, const MStringT<60>& name);
    /**
     * Adds a preset without asking; withFolders reads name as a "/"-separated folder path ending
     * in the preset's name (throws "Cannot create a preset without any name." for none).
     */
    void AddNamedPreset(MControl& control, MStringT<60> name, bool withFolders, bool save);
    /** Copies the present settings to the clipboard (readable XML while Option is held). */
    bool ClipboardCopy(MControl& control);
    /** Applies settings from the clipboard (any XML form, at most MaxPastedText characters). */
    bool ClipboardPaste(MControl& control);
    /**
     * One exchange with the online preset exchange (MPresetExchange.cpp): submits preset (null:
     * downloads only) after the user agreed, adds the new presets of the reply to "ONLINE
     * EXCHANGE" and stores the file. Returns the number added; shows every failure over parent
     * and returns 0 then.
     */
    int PerformOnlineExchange(MXmlItem* preset, MControl& parent);
    /** Opens the preset window, or closes and deletes it when it is showing. */
    void ShowPresetWindow(MControl& control, bool modal);
    /** Adds the randomizer's "Random" button to control's caption; the control owns it. */
    MCaptionButton* CreateCaptionButtonRandom(MControl& control, bool withText, bool withHandler);
    /**
     * The preset caption buttons (see MPresetStore). Each acts for the control whose caption holds
     * it; "Presets" opens the preset window, or with Ctrl held loads a random preset, also when
     * simple is set, as the root menu is not offered yet.
     */
    MCaptionButton* CreateCaptionButton(MControl& control, int showName, bool simple, bool random,
                                        bool stepping) override;
    void CreateCaptionButtonsCopyPaste(MControl& control) override;
    MEvent<MOnNotifyParams>& GetLoadedEvent() override { return PresetLoaded; }
    MControl* GetPresetWindow() override;
    /** The most presets the root menu lists. */
    static constexpr int MaxRootMenuPresets = 100;
    /** The root menu's items: the first top-level presets (IDs from 0), "Add" 100000, "Presets" 100001, with withEdit "Edit" 100002. */
    std::vector<MPopupMenuItem> GetRootMenuItems(MControl& control, bool withEdit);
    /** Opens the root menu at the pointer for control (nothing while unbound); its choices go to OnRootMenuHandler. */
    void ShowRootMenu(MControl& control, bool withEdit);
    /** The "Presets" buttons show the current preset's name (the caption buttons build on it). */
    void UpdatePresetName();
    /** The settings of the n-th top-level preset (the colour-scheme store's access). */
    void GetItemExtracted(int index, MXmlItem& settings) override;

    /** The largest clipboard text a paste reads. */
    static constexpr int MaxPastedText = 8 << 20;

    void OnLoadPreviousPreset(MOnNotifyParams& params);
    void OnLoadNextPreset(MOnNotifyParams& params);
    void OnSelectRandomPreset(MOnNotifyParams& params);
    void OnReplaceCurrentPreset(MOnNotifyParams& params);
    void OnCreatePreset(MOnNotifyParams& params);
    void OnClipboardCopy(MOnNotifyParams& params);
    void OnClipboardPaste(MOnNotifyParams& params);
    void OnPresetButtonDestroy(MOnNotifyParams& params);
    void OnRootMenuHandler(MOnNotifyParams& params);
    /** The click of a caption button made by CreateCaptionButton or CreateCaptionButtonsCopyPaste. */
    void OnCaptionButtonClick(MOnItemParams<MCaptionButton*>& params);

    //==========================================================================
    // Randomizer and names (MPresetRandomizer.cpp)

    /**
     * Mixes random settings from the presets (steered by the "Randomizer" folders) and lets the
     * preset object load them; forgets the current preset. Returns 1 when settings were loaded, 0
     * when nothing was. Throws MException for a manager without preset object; an MException of
     * the preset object's load passes on.
     */
    int Randomize();
    void OnRandomizeHandler(MOnNotifyParams& params);
    /** Two words of the word lists, lower case with a capital first letter; the date and time when a list fails. */
    static MStringT<60> GenerateRandomName();
    /**
     * One word of "WORDLIST{n}.txt" in the per-user data root: a non-empty line after the first,
     * each equally likely, trimmed. Throws MException when the list cannot be read or holds none.
     */
    static MStringT<60> ReadWordFromWordList(int list);

    //==========================================================================
    // Fields

    MStringT<60> ProductName;
    /** Appended to the randomizer's "Probability" key. */
    MStringT<60> RandomizerKeySuffix;
    MStringT<60> ExplicitFilePath;
    /** Not owned. */
    MPresetBase* PresetObject = nullptr;
    /** Initialised again after settings were loaded; may be null; not owned. */
    MControl* OwnerControl = nullptr;
    /** The "Presets" caption button, or null; not owned. */
    MCaptionButton* PresetsButton = nullptr;
    /** The manager's caption buttons; not owned. */
    MPointerList<MCaptionButton, 8> CaptionButtons;
    bool ShowNameOnButton = true;
    /** Settings were loaded into the preset object (the owner control as sender). */
    MEvent<MOnNotifyParams> PresetLoaded;
    /** The randomizer produced settings (the manager as sender). */
    MEvent<MOnNotifyParams> Randomized;
    /** A random preset was loaded (the manager as sender). */
    MEvent<MOnNotifyParams> RandomPresetSelected;
    /** The root menu's "Edit" entry (queued). */
    MEvent<MOnNotifyParams> EditRequested;
    MPresetManagerState CurrentPreset;
    /** Every operation reaches the current preset through it; points at CurrentPreset. */
    MPresetManagerState* CurrentPresetRef = &CurrentPreset;
    MXmlItem PresetTree;
    /** The presets file of the last load. */
    MStringT<60> CurrentFile;
    /** Size of CurrentFile at the last load or store; -1 when it could not be read. */
    std::int64_t FileSize = 0;
    /** Its content-modification time then, in nanoseconds since 1970. */
    std::int64_t FileTime = 0;
    /** The open preset window; owned. */
    MPresetWindow* PresetWindow = nullptr;
    MStringT<60> WindowCaption = MStringT<60>("Presets");
    /** The "Presets" caption button opens the root menu rather than the preset window. */
    bool SimplePresetsButton = false;
    /** The control the root menu was last shown for. */
    MControl* MenuControl = nullptr;

private:
    /** Merge, with presets below the top level matched by identity key too when identityBelow is set. */
    static int MergeTrees(MXmlItem& target, MXmlItem& source, int stamp, int mode, bool categorize, bool byIdentity,
                          bool identityBelow);
    /** Resolves CurrentFile (and its native path) once per binding. */
    void ResolveCurrentFile();
    /** Reads CurrentFile (when missing and asked, the fallbacks), packs and writes it back when packing changed it. */
    void ReadFile(bool withFallbacks);
    /** Writes the tree to CurrentFile, replacing it whole. */
    void WriteTree();
    /**
     * Marks the file of the last load unreadable, unless the user agreed to replace it as it is;
     * the first refusal of a file is reported (MDamagedFile::Report) with the load's `reason`.
     */
    void RefuseStores(const MStringT<60>& reason);
    void MakeCurrent(MXmlItem& preset, MPointerList<MXmlItem>& list);
    void ClosePresetWindow();
    /** A caption button of the manager: listed, ordered, clicked through OnCaptionButtonClick and added to control. */
    MCaptionButton* AddCaptionButton(MControl& control, MCaptionButton* button, int order, const char* help);
    /** PresetLoaded, then the owner control's minimal size and initialisation. */
    void ApplyLoaded();

    /** The native path of CurrentFile. */
    std::string NativeFile;
    /** The inode of CurrentFile at the last load or store. */
    std::uint64_t FileInode = 0;
    /** The file whose last load failed although it exists; stores are refused while set. */
    MStringT<60> UnreadableFile;
    /** Size and time (-1: none) of the unreadable file the user agreed to replace. */
    std::int64_t AgreedSize = -1;
    std::int64_t AgreedTime = 0;
};

/** Indexed access to the top-level presets. */
class MPresetManager::Lister
{
public:
    /** Display contents of the top-level presets, at most max. */
    void GetContents(MControl& control, MStaticListC<MContent>& contents, int max);
    /** The n-th top-level preset; throws "Preset hasn't been found.". */
    MXmlItem* GetItemRaw(int n);
    /** The settings of the n-th top-level preset; throws "Preset hasn't been found.". */
    void GetItemExtracted(int n, MXmlItem& settings);

    /** Not owned. */
    MPresetManager* Manager = nullptr;
};

/** A caption button of a preset manager; Destroyed runs when it goes. */
class MPresetManager::MPresetManagerCaptionButton : public MCaptionButton
{
public:
    MPresetManagerCaptionButton(MPresetManager& manager, const MStringT<60>& key, const MContent& content);
    ~MPresetManagerCaptionButton() override;

    MPresetManager* Manager;
    MEvent<MOnNotifyParams> Destroyed;
};
