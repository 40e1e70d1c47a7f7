/*
 * Builds a library by appending the contents of each file item in an XML definition to a stream,
 * followed by a tail that holds the definition itself. Each item's element receives its start and
 * uncompressed size on the way, so the tail can be saved only after the last item. Compressed
 * items normally go to a thread pool in batches, compress into memory side by side and take turns
 * at the output under one shared lock. Sequential or uncompressed builds write straight to the
 * output.
 */
#include "kernel/MLargeResourceLibrary.h"

#include "kernel/MDigestStream.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MLock.h"
#include "kernel/MPathFormat.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringList.h"

#include <climits>
#include <memory>
#include <vector>

namespace
{
constexpr long long Piece = 65536;
constexpr int ParallelLevel = 20;
/** More waiting tasks than this start a batch. */
constexpr int BatchThreshold = 16;

MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name));
}

/** Copies `input` to its end into `output` in pieces of 65,536 bytes; returns the bytes copied. */
long long CopyAll(MStream& input, MStream& output, uint8_t* piece)
{
    long long total = 0;
    for (;;)
    {
        // A read shorter than a full piece counts as the end, so an input of exactly 131,072 bytes
        // takes three reads: two full ones and one that returns 0.
        const long long count = input.Read(piece, Piece);
        if (count > 0)
            output.Write(piece, count);
        total += count;
        if (count < Piece)
            return total;
    }
}

/** Compresses `input` to its end into `output` as one Zstandard frame; returns the input's size. */
long long CompressAll(MStream& input, MStream& output, int level, bool scramble, uint8_t* piece)
{
    MZSTDStream filter;
    filter.SetScramble(scramble ? 1 : 0);
    filter.Reset(&output, 1, level);
    const long long total = CopyAll(input, filter, piece);
    // The frame has to be ended before a caller rewinds `output` or takes its position for the
    // next item.
    filter.Finalize();
    return total;
}

// `start` counts from the library's first byte, not the stream's, and `size` is the length before
// compression.
void SetItemPlace(MXmlItem& element, long long start, long long size)
{
    element.SetAttribute(Key(MLargeResourceLibrary::AttributeFileStart), MVariant(static_cast<int64_t>(start)));
    element.SetAttribute(Key(MLargeResourceLibrary::AttributeFileSize), MVariant(static_cast<int64_t>(size)));
}

using TaskList = std::vector<MLargeResourceLibraryCompileTask*>;

/** Deletes the tasks of a compilation, however it ends (every batch has been waited for). */
struct TaskListOwner
{
    TaskList Tasks;
    ~TaskListOwner()
    {
        for (MLargeResourceLibraryCompileTask* task : Tasks)
            delete task;
    }
};
} // namespace

//==================================================================================================
// Definitions

MStream* MLargeResourceLibrary::MItemResolver::IsFile(const MStringT<60>& base, MXmlItem& element)
{
    // Null makes the compile loops skip the element.
    if (!element.GetParent() || !(element.GetName() == FileItemName))
        return nullptr;
    const MStringAndHashT<24> sourcePath = Key(AttributeSourcePath);
    // HasAttribute makes the attribute it finds the current one, which GetAttribute without
    // arguments then returns. The source path wins over the library path, so a file can be stored
    // under another name than it has on disk.
    const MStringT<60> relative = element.HasAttribute(sourcePath) ? element.GetAttribute().GetString()
                                                                     : element.GetExistingAttribute(Key(AttributePath)).GetString();
    return new MFileStream(MPathFormat<0>::AppendPath(base, relative), MFileStream::FlagRead);
}

void MLargeResourceLibrary::AddToDefinition(MStringT<60> path, MXmlItem& definition)
{
    MXmlItem* item = definition.AddSubItem(MStringT<60>(MFile::IsDirectory(path) ? DirItemName : FileItemName));
    item->SetValue(MVariant(MStringT<60>()));
    item->SetAttribute(Key(AttributePath), MVariant(path));
}

void MLargeResourceLibrary::CreateDefinitionFromPath(const MStringList& paths, MXmlItem& definition)
{
    for (int i = 0; i < paths.Count; ++i)
        AddToDefinition(paths[i], definition);
}

//==================================================================================================
// Compilation

MLargeResourceLibraryCompileTask::~MLargeResourceLibraryCompileTask()
{
    delete Input;
}

void MLargeResourceLibraryCompileTask::ProcessTask()
{
    std::unique_ptr<uint8_t[]> piece(new uint8_t[Piece]);
    long long size;
    if (Flags & MLargeResourceLibrary::FlagDataCompressed)
        size = CompressAll(*Input, Compressed, ParallelLevel, (Flags & MLargeResourceLibrary::FlagScrambled) != 0, piece.get());
    else
        size = CopyAll(*Input, Compressed, piece.get());
    {
        // Taking the position, writing and recording the place form one locked step: another task
        // appending in between would make the recorded start wrong. If the library starts at 1,000
        // and the output stands at 1,500, the item's start is 500.
        MLockerT<1> lock(*Lock);
        const long long position = Output->GetPosition();
        Compressed.Seek(0, MStream::SeekFromStart);
        CopyAll(Compressed, *Output, piece.get());
        SetItemPlace(*Element, position - Start, size);
    }
    // The task itself lives until the compilation ends, so its input and buffer are given up now.
    // The null keeps the destructor from deleting the stream a second time.
    delete Input;
    Input = nullptr;
    Compressed.Clear();
}

void MLargeResourceLibrary::Compile(const MStringT<60>& base, MXmlItem& definition, MStream& output, MItemResolver& resolver, MProgressWindowOrBar& progress,
                                    int flags, int quality)
{
    const long long start = output.GetPosition();
    const int tailFlags = flags | FlagZSTD;
    MXmlItem::IteratorRecursive walk;
    walk.Reset(&definition);

    if ((flags & FlagDataCompressed) && !(flags & FlagSequential))
    {
        MThreadPool::GetFirstPool().Start(0, -1);
        // Declared before the owner, so it is destroyed after the tasks that point to it.
        MLock lock;
        TaskListOwner owner;
        TaskList& tasks = owner.Tasks;
        int waiting = 0; // index of the first task no batch has taken yet
        while (++walk)
        {
            MXmlItem& element = *walk.Get();
            std::unique_ptr<MStream> input(resolver.IsFile(base, element));
            if (!input)
                continue;
            tasks.push_back(new MLargeResourceLibraryCompileTask(element, input.get(), tailFlags, quality, output, lock, start));
            // Released only once the task, whose destructor deletes the stream, exists; if
            // creating it throws, `input` still frees the stream.
            input.release();
            // The 17th waiting task starts a batch: tasks 0 to 16 run and `waiting` becomes 17.
            // This bounds the inputs open and the compressed results held at one time.
            if (static_cast<int>(tasks.size()) - waiting > BatchThreshold)
            {
                progress.ProcessTasks(tasks, 2, waiting, INT_MAX);
                waiting = static_cast<int>(tasks.size());
            }
        }
        progress.ProcessTasks(tasks, 2, waiting, INT_MAX);
        // A failed item has no place in the library: the compilation fails rather than write a
        // library that lists an item it does not hold.
        for (MLargeResourceLibraryCompileTask* task : tasks)
            if (!task->ErrorText.IsEmpty())
                throw MException::General(task->ErrorText);
    }
    else
    {
        std::unique_ptr<uint8_t[]> piece(new uint8_t[Piece]);
        while (++walk)
        {
            MXmlItem& element = *walk.Get();
            std::unique_ptr<MStream> input(resolver.IsFile(base, element));
            if (!input)
                continue;
            const long long position = output.GetPosition();
            long long size;
            // Integer division turns the quality into a level: 100 gives 20 and 99 gives 19.
            // Parallel tasks use ParallelLevel whatever the quality.
            if (flags & FlagDataCompressed)
                size = CompressAll(*input, output, quality / 5, (flags & FlagScrambled) != 0, piece.get());
            else
                size = CopyAll(*input, output, piece.get());
            SetItemPlace(element, position - start, size);
        }
    }
    WriteTail(definition, output, tailFlags, quality);
}

// The tail is the definition as stored, its hash, the stored size in 8 bytes and the flags in 4.
// The fixed-width numbers come last, so they can be located from the library's end.
void MLargeResourceLibrary::WriteTail(MXmlItem& definition, MStream& output, int flags, int quality)
{
    MMemoryStream mbx;
    definition.SaveMBX(mbx, true);
    MMemoryStream stored;
    const MMemoryStream* region = &mbx;
    if (flags & FlagDefinitionCompressed)
    {
        std::unique_ptr<uint8_t[]> piece(new uint8_t[Piece]);
        mbx.Seek(0, MStream::SeekFromStart);
        CompressAll(mbx, stored, quality / 5, (flags & FlagScrambled) != 0, piece.get());
        region = &stored;
    }
    // A definition beyond the readers' limit would give a library nobody can open.
    if (region->GetSize() > MaxDefinitionSize)
        throw MException::General(
            MStringT<60>::Format("Invalid large resource library format (incorrect definition size {0}).")
                .arg(static_cast<long long>(region->GetSize())));
    // The hash covers the definition before compression, even when the compressed form is what
    // gets written.
    MMD5Stream md5;
    md5.Write(mbx.GetData(), mbx.GetSize());
    md5.Finalize();
    output.Write(region->GetData(), region->GetSize());
    md5.WriteHash(output);
    const uint64_t size = static_cast<uint64_t>(region->GetSize());
    const uint32_t tailFlags = static_cast<uint32_t>(flags) | FlagZSTD;
    uint8_t numbers[12];
    // Lowest byte first, whatever the host's byte order: a size of 1,000 gives 232, 3 and six
    // zeros.
    for (int i = 0; i < 8; ++i)
        numbers[i] = static_cast<uint8_t>(size >> (8 * i));
    for (int i = 0; i < 4; ++i)
        numbers[8 + i] = static_cast<uint8_t>(tailFlags >> (8 * i));
    output.Write(numbers, sizeof numbers);
}
