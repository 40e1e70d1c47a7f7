// The deletions of a removal shared out over worker threads answer as deleting the files one
// after the other answers.

#include "AppTestSupport.h"

#include "app/MInstallFiles_p.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
    EXPECT_EQ(told, 1) << "the folder is told once, before its first change";
}
