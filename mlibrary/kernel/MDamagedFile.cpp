#include "kernel/MDamagedFile.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MXmlItem.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace
{
constinit std::atomic<MDamagedFile::Reporter> RegisteredReporter{nullptr};
} // namespace

MStringT<60> MDamagedFile::KeepAside(const MStringT<60>& path)
{
    MStringT<60> kept;
    for (int number = 1; number <= MaximalCopies; ++number)
    {
        kept = MStringT<60>(path) << ".damaged";
        if (number > 1)
            kept << "." << MStringT<60>(static_cast<long long>(number));
        if (!MFile::Exists(kept))
            break;
    }
    try
    {
        MFile::Replace(path, kept);
    }
    catch (MException&)
    {
        return MStringT<60>();
    }
    return kept;
}

MStringT<60> MDamagedFile::Describe(const MStringT<60>& path, const char* kind, const MStringT<60>& reason, const MStringT<60>& kept,
                                    const char* consequence)
{
    if (kept.IsEmpty())
        return MStringT<60>::Format("The {0} \"{1}\" cannot be read ({2}) and cannot be kept aside; {3}.")
            .arg(kind)
            .arg(path)
            .arg(reason)
            .arg(consequence);
    return MStringT<60>::Format("The {0} \"{1}\" cannot be read ({2}); it is kept as \"{3}\", and {4}.")
        .arg(kind)
        .arg(path)
        .arg(reason)
        .arg(kept)
        .arg(consequence);
}

MStringT<60> MDamagedFile::Refuse(const MStringT<60>& path, const char* kind, const MStringT<60>& reason, const char* consequence)
{
    return MStringT<60>("Warning: ") << Describe(path, kind, reason, KeepAside(path), consequence);
}

MDamagedFile::Result MDamagedFile::Load(MXmlItem& tree, const MStringT<60>& path, const MStringT<60>& rootName, const char* kind,
                                        const char* consequence, MStringT<60>& warning)
{
    warning.Clear();
    tree.Clear();
    tree.SetName(MStringT<60>());
    MStringT<60> reason;
    try
    {
        if (!MFile::Exists(path))
            return Result::Missing;
        tree.Load(path);
        if (rootName.IsEmpty() || tree.GetName() == rootName)
            return Result::Loaded;
        reason = MStringT<60>::Format("The root element is <{0}>, not <{1}>.").arg(tree.GetName()).arg(rootName);
    }
    catch (MException& error)
    {
        reason = error.GetMessage();
    }
    tree.Clear();
    tree.SetName(MStringT<60>());
    warning = Refuse(path, kind, reason, consequence);
    return Result::Damaged;
}

void MDamagedFile::Report(const MStringT<60>& warning) noexcept
{
    try
    {
        if (const Reporter reporter = RegisteredReporter.load())
            return reporter(warning);
        const std::string bytes = warning.GetSTDString();
        std::fprintf(stderr, "%s\n", bytes.c_str());
        std::fflush(stderr);
    }
    catch (...)
    {
        // A warning that cannot be given must not stop the store that gives it.
    }
}

MDamagedFile::Reporter MDamagedFile::SetReporter(Reporter reporter) noexcept
{
    return RegisteredReporter.exchange(reporter);
}
