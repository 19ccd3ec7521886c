// Writes that cannot reach the disk (read-only folder, file-size limit, full
// file system) report false, leave the files as they were and are not taken
// as stored by the objects that made them. Each case runs in a child process,
// which may take away rights and limits for itself alone.
#include "ChildProcess.h"
#include "ConfigTestEnv.h"

#include <wx/fileconf.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

namespace
{

enum class Failure
{
    ReadOnlyFolder,
    FileSizeLimit,
    FullFileSystem
};

// A small file system of its own over the settings folder, visible to this
// process only; false when the system does not allow it.
bool MountSmallFileSystem(const std::filesystem::path& folder)
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
}

// Fills the file system holding folder until no byte is left.
bool FillFileSystem(const std::filesystem::path& folder)
{
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0)
    {
    }
    while (::write(fd, block.data(), 1) > 0)
    {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

int FilesIn(const std::filesystem::path& folder)
{
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        files += item.path().filename() != "filler";
    return files;
}

} // namespace

class WriteFailureTest : public ConfigTest, public ::testing::WithParamInterface<Failure>
{
protected:
    // The child's part: stores settings, brings about the failure, then
    // checks every kind of write. 0 when all held, kChildSkipped when the
    // failure cannot be made here.
    int Run()
    {
        const std::filesystem::path folder = configHome / "Halvorn";
        std::filesystem::create_directories(folder);
        if (GetParam() == Failure::FullFileSystem && !MountSmallFileSystem(folder))
            return amtest::kChildSkipped;
        std::string padding(200, 'p');
        if (!WriteSharedSettingString("Precious", "yes", true) ||
            !WriteSharedSettingString("Padding", padding, true) ||
            !WriteAppSettingString("Product", padding) || !WriteAppSettingString("Padding", padding))
            return amtest::ChildFails(1, "the settings could not be stored beforehand");
        const std::string shared = SharedFileText();
        const std::string product = ProductFileText();
        wxFileConfig* held = GetSharedConfig();
        if (!held)
            return amtest::ChildFails(1, "no shared object");

        switch (GetParam())
        {
        case Failure::ReadOnlyFolder:
            std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec);
            if (::geteuid() == 0 && !amtest::DropPermissionOverride())
                return amtest::kChildSkipped;
            break;
        case Failure::FileSizeLimit:
        {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100, 100};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return amtest::kChildSkipped;
            break;
        }
        case Failure::FullFileSystem:
            if (!FillFileSystem(folder))
                return amtest::kChildSkipped;
            break;
        }

        if (WriteSharedSettingString("New", "value", true) ||
            WriteSharedSettingString("Precious", "no", false))
            return amtest::ChildFails(2, "a shared write reported success");
        if (held->HasEntry("New") || held->Read("Precious", "") != "yes")
            return amtest::ChildFails(3, "the held object took a failed write as stored");
        wxString value;
        if (ReadSharedSettingString("New", value))
            return amtest::ChildFails(4, "a failed write can be read back");
        if (WriteAppSettingInt("Other", 1) || DeleteAppSettingEntry("Product") ||
            WriteSettingBool(kProductSettingsScope, "Flag", true, true))
            return amtest::ChildFails(5, "a product write reported success");
        ReleaseSharedConfig();
        if (SharedFileText() != shared || ProductFileText() != product)
            return amtest::ChildFails(6, "a file changed");
        if (FilesIn(folder) != 2)
            return amtest::ChildFails(7, "a temporary file was left behind");
        return 0;
    }
};

TEST_P(WriteFailureTest, WritesReportFalseAndChangeNothing)
{
    const int status = amtest::RunInChild([this] { return Run(); });
    std::error_code ec; // let the folder be removed again
    std::filesystem::permissions(configHome / "Halvorn", std::filesystem::perms::owner_all, ec);
    if (status == amtest::kChildSkipped)
        GTEST_SKIP() << "this failure cannot be brought about here";
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, WriteFailureTest,
                         ::testing::Values(Failure::ReadOnlyFolder, Failure::FileSizeLimit,
                                           Failure::FullFileSystem),
                         [](const ::testing::TestParamInfo<Failure>& info)
                         {
                             switch (info.param)
                             {
                             case Failure::ReadOnlyFolder:
                                 return "ReadOnlyFolder";
                             case Failure::FileSizeLimit:
                                 return "FileSizeLimit";
                             case Failure::FullFileSystem:
                                 return "FullFileSystem";
                             }
                             return "Unknown";
                         });
