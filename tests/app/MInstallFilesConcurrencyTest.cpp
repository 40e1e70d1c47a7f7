// The deletions of a removal shared out over worker threads answer as deleting the files one
// after the other answers, with the rights of the account the removal acts for.

#include "AppTestSupport.h"
#include "../common/MOtherAccount.h"

#include "app/MInstallFiles_p.h"
#include "kernel/MAccount.h"
#include "kernel/MThreadPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

TEST(InstallFilesConcurrency, DeletionsSharedOutOverThreadsAnswerAsOneAfterTheOther)
{
    const std::string home = std::getenv("HOME");
    const std::string folder = home + "/Deleting";
    fs::create_directories(folder);
    enum class MAt
    {
        File,
        Nothing,
        Folder,
    };
    std::vector<std::string> names;
    std::vector<MAt> kinds;
    for (int i = 0; i < 300; ++i)
    {
        const std::string name = "f" + std::to_string(i);
        const MAt kind = i % 17 == 3 ? MAt::Nothing : i % 23 == 5 ? MAt::Folder : MAt::File;
        if (kind == MAt::File)
            WriteFile(folder + "/" + name, name);
        else if (kind == MAt::Folder)
            fs::create_directory(folder + "/" + name);
        names.push_back(name);
        kinds.push_back(kind);
        // A name given twice: the second finds it gone, or the same folder.
        if (i % 41 == 7)
        {
            names.push_back(name);
            kinds.push_back(kind == MAt::File ? MAt::Nothing : kind);
        }
    }
    MInstallFiles::MSession session;
    int told = 0;
    session.BeforeChange = [&](const std::string& changed, MChangeExtent) {
        EXPECT_EQ(changed, folder);
        ++told;
    };
    std::vector<MInstallFiles::MPlace> places;
    for (const std::string& name : names)
        places.push_back(MInstallFiles::Resolve(Text(folder + "/" + name), {home}));

    const auto deletions = session.StartDeletions(places);
    const std::vector<MInstallFiles::MSession::MDeletion> answers = session.FinishDeletions(*deletions);
    ASSERT_EQ(answers.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(names[i] + " at " + std::to_string(i));
        EXPECT_EQ(answers[i].Present, kinds[i] == MAt::File);
        if (kinds[i] == MAt::Folder)
        {
            ASSERT_TRUE(answers[i].Failure);
            try
            {
                std::rethrow_exception(answers[i].Failure);
            }
            catch (MException& error)
            {
                EXPECT_EQ(Std(error.GetMessage()), "There is no file " + folder + "/" + names[i]);
            }
            EXPECT_TRUE(fs::is_directory(folder + "/" + names[i]));
        }
        else
        {
            EXPECT_FALSE(answers[i].Failure);
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/" + names[i])));
        }
    }
    EXPECT_EQ(told, 0) << "a deletion changes no owner or mode of what stays";
}

TEST(InstallFilesConcurrency, DeletionsOnWorkersCarryTheRightsOfTheAccountTheRemovalActsFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another account's rights needs root";
    // The workers exist before the removal acts for another account, so that they start with the
    // process's rights (root's): a deletion must still carry the removal's.
    MThreadPool& pool = MThreadPool::GetFirstPool();
    if (pool.GetThreadCount() == 0)
        pool.Start(0, 3);
    constexpr uid_t Other = 65534;
    const std::string home = std::getenv("HOME");
    // The way to the folders is open to everyone; "Theirs" is the other account's, "Roots" only
    // root may change.
    MOtherAccount::LetOthersReach(home);
    const std::string theirs = home + "/Theirs";
    const std::string roots = home + "/Roots";
    for (const std::string& folder : {theirs, roots})
    {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
    }
    ASSERT_EQ(::chown(theirs.c_str(), Other, Other), 0);
    // The home is the other account's: the session works below it with his rights, as a run as
    // root in his home does.
    ASSERT_EQ(::chown(home.c_str(), Other, Other), 0);
    {
        const MActingAs acting(MAccount::ForUser(Other, Other));
        const int folder = ::open(theirs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            GTEST_SKIP() << "the other account cannot reach the scratch folder here";
        ::close(folder);
    }
    // Batches of every size around the one from which the workers take them, each of files of
    // both folders in an order drawn at random, finished while the thread still acts for the
    // account or once it acts for root again (as a session's methods each take the rights anew).
    std::mt19937 random(0x1234);
    int made = 0;
    for (const bool finishedActing : {true, false})
        for (const size_t size : {1, 5, 15, 16, 17, 20, 64, 128, 300})
        {
            SCOPED_TRACE(std::to_string(size) + " files, finished " + (finishedActing ? "acting for the account" : "as root"));
            std::vector<std::string> paths;
            std::vector<bool> deletable;
            for (size_t i = 0; i < size; ++i)
            {
                const bool own = std::bernoulli_distribution(0.5)(random);
                paths.push_back((own ? theirs : roots) + "/f" + std::to_string(made++));
                deletable.push_back(own);
                WriteFile(paths.back(), "x");
            }
            std::vector<MInstallFiles::MPlace> places;
            for (const std::string& path : paths)
                places.push_back(MInstallFiles::Resolve(Text(path), {home}));
            MInstallFiles::MSession session;
            MInstallFiles::MSession::MDeletionsPtr deletions;
            std::vector<MInstallFiles::MSession::MDeletion> answers;
            {
                const MActingAs acting(MAccount::ForUser(Other, Other));
                deletions = session.StartDeletions(places);
                if (finishedActing)
                    answers = session.FinishDeletions(*deletions);
            }
            if (!finishedActing)
                answers = session.FinishDeletions(*deletions);
            ASSERT_EQ(answers.size(), paths.size());
            for (size_t i = 0; i < paths.size(); ++i)
            {
                SCOPED_TRACE(paths[i]);
                EXPECT_EQ(answers[i].Present, deletable[i]);
                EXPECT_EQ(static_cast<bool>(answers[i].Failure), !deletable[i]);
                EXPECT_EQ(fs::exists(paths[i]), !deletable[i]) << "only what the account may delete goes";
            }
        }
}
