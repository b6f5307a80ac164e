#include "platform/named_event.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/runtime_folder.h"
#include "platform/win32_errors.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

using platform::FileDescriptor;
using platform::NamedEvent;
using platform::win32::kErrorAlreadyExists;
using platform::win32::kErrorSuccess;
using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr const char* kName = "Discovery Dialog";

std::set<std::string> EntriesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
    return names;
}

// Events live in a runtime folder of the test's own, inside `root_`, so that
// a file that left the folder would show in `root_`.
class NamedEvents : public ::testing::Test {
protected:
    NamedEvents() { EXPECT_EQ(::mkdir(runtime_.c_str(), 0700), 0); }

    TempDir root_;
    const std::string runtime_ = root_.File("run");
    ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_};
};

// Another process that creates the event `name` and keeps its handle until it
// is killed, as a dialog of another program would.
class Holder {
public:
    explicit Holder(const std::string& name) {
        int ends[2];
        if (::pipe(ends) != 0) return;
        FileDescriptor readEnd(ends[0]);
        FileDescriptor writeEnd(ends[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            readEnd.Reset();
            const NamedEvent event = NamedEvent::Create(name);
            const char outcome = !event.valid() ? 'x' : event.alreadyExisted() ? 'e' : 'n';
            if (::write(writeEnd.get(), &outcome, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        writeEnd.Reset();
        // Returns once the child has its handle, or at its end.
        while (::read(readEnd.get(), &outcome_, 1) < 0 && errno == EINTR) {
        }
    }
    ~Holder() { Kill(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // 'n' created, 'e' already existed, 'x' no handle, '?' the child never said.
    char outcome() const { return outcome_; }

    // Ends the child as a crash would: no code of its own runs.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    char outcome_ = '?';
};

TEST_F(NamedEvents, TheEventLastsWhileAnyHandleInThisProcessIsOpen) {
    NamedEvent first = NamedEvent::Create(kName);
    EXPECT_TRUE(first.valid());
    EXPECT_FALSE(first.alreadyExisted());
    EXPECT_EQ(first.error(), kErrorSuccess);

    NamedEvent second = NamedEvent::Create(kName);
    EXPECT_TRUE(second.valid()) << "an existing event is opened, as on Windows";
    EXPECT_TRUE(second.alreadyExisted());
    EXPECT_EQ(second.error(), kErrorAlreadyExists);

    first.Close();
    EXPECT_FALSE(first.valid());
    EXPECT_TRUE(NamedEvent::Create(kName).alreadyExisted()) << "the opened handle keeps it";
    second.Close();
    const NamedEvent again = NamedEvent::Create(kName);
    EXPECT_TRUE(again.valid());
    EXPECT_FALSE(again.alreadyExisted()) << "the last handle closed ends it";
}

TEST_F(NamedEvents, AMoveHandsTheHandleOver) {
    NamedEvent held = NamedEvent::Create(kName);
    NamedEvent moved = std::move(held);
    EXPECT_FALSE(held.valid());
    EXPECT_TRUE(moved.valid());
    EXPECT_TRUE(NamedEvent::Create(kName).alreadyExisted());

    held.Close();  // closing what was moved from leaves the event alone
    EXPECT_TRUE(NamedEvent::Create(kName).alreadyExisted());

    moved = NamedEvent::Create("other");  // the handle it held is closed
    EXPECT_FALSE(NamedEvent::Create(kName).alreadyExisted());
    EXPECT_TRUE(NamedEvent::Create("other").alreadyExisted());
}

TEST_F(NamedEvents, AnotherProcessHoldsTheEventUntilItDies) {
    Holder creator(kName);
    ASSERT_EQ(creator.outcome(), 'n');
    EXPECT_TRUE(NamedEvent::Create(kName).alreadyExisted());
    creator.Kill();
    EXPECT_FALSE(NamedEvent::Create(kName).alreadyExisted()) << "a crashed holder never blocks the next";

    // A process that only opened the event keeps it too.
    NamedEvent mine = NamedEvent::Create(kName);
    ASSERT_FALSE(mine.alreadyExisted());
    Holder opener(kName);
    ASSERT_EQ(opener.outcome(), 'e');
    mine.Close();
    EXPECT_TRUE(NamedEvent::Create(kName).alreadyExisted());
    opener.Kill();
    EXPECT_FALSE(NamedEvent::Create(kName).alreadyExisted());
}

// Names are compared as written, and whatever they contain, each becomes one
// plain file directly in the runtime folder.
TEST_F(NamedEvents, EveryNameIsItsOwnEventInsideTheFolder) {
    const std::vector<std::string> names = {"Dialog",      "dialog",       "DIALOG",
                                            " Dialog",     "Dialog.event", "a/b",
                                            "a%2Fb",       "a\\b",         "Global\\Dialog",
                                            ".",           "..",           "../escape",
                                            "/tmp/escape", ".hidden",      "tab\tname",
                                            "line\nbreak", "caf\xC3\xA9",  std::string("nul\0byte", 8)};
    std::vector<NamedEvent> held;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        held.push_back(NamedEvent::Create(name));
        EXPECT_TRUE(held.back().valid());
        EXPECT_FALSE(held.back().alreadyExisted()) << "it matched an event of another name";
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(NamedEvent::Create(name).alreadyExisted());
    }

    EXPECT_EQ(EntriesIn(root_.path()), std::set<std::string>{"run"}) << "a file left the runtime folder";
    const std::set<std::string> files = EntriesIn(runtime_);
    EXPECT_EQ(files.size(), names.size());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_NE(file[0], '.');
        for (const char c : file) EXPECT_GT(static_cast<unsigned char>(c), ' ');
        struct stat info {};
        ASSERT_EQ(::lstat((runtime_ + "/" + file).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
}

// Something else in the event file's place gives no handle and is left as
// it is; a link is not followed, not even to create the file it names.
TEST_F(NamedEvents, AnEntryThatIsNoPlainFileIsRefused) {
    const std::string place = runtime_ + "/" + platform::EventFileName(kName);
    const std::string target = root_.File("target");
    const struct {
        const char* what;
        bool targetExists;
        int (*make)(const std::string& place, const std::string& target);
    } kCases[] = {
        {"a link", true,
         [](const std::string& p, const std::string& t) { return ::symlink(t.c_str(), p.c_str()); }},
        {"a dangling link", false,
         [](const std::string& p, const std::string& t) { return ::symlink(t.c_str(), p.c_str()); }},
        {"a pipe", false, [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0600); }},
        {"a folder", false,
         [](const std::string& p, const std::string&) { return ::mkdir(p.c_str(), 0700); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        if (c.targetExists) testing_support::WriteFile(target, "kept");
        ASSERT_EQ(c.make(place, target), 0);
        const NamedEvent event = NamedEvent::Create(kName);
        EXPECT_FALSE(event.valid());
        EXPECT_EQ(event.error(), platform::win32::kErrorAccessDenied);
        EXPECT_EQ(std::filesystem::exists(target), c.targetExists);
        std::filesystem::remove(place);
        std::filesystem::remove(target);
    }
}

TEST_F(NamedEvents, ANameLongerThanAFileNameAllowsIsRefused) {
    // A file name has at most 255 bytes, ".event" included; '/' takes three.
    const struct {
        std::string name;
        bool fits;
    } kCases[] = {
        {std::string(249, 'a'), true},
        {std::string(250, 'a'), false},
        {std::string(83, '/'), true},
        {std::string(84, '/'), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const NamedEvent event = NamedEvent::Create(c.name);
        EXPECT_EQ(event.valid(), c.fits);
        EXPECT_EQ(event.error(), c.fits ? kErrorSuccess : platform::win32::kErrorFilenameExcedRange);
    }
    EXPECT_EQ(EntriesIn(runtime_).size(), 2u);
}

TEST_F(NamedEvents, UnnamedEventsNeverCollide) {
    const NamedEvent first = NamedEvent::Create("");
    const NamedEvent second = NamedEvent::Create("");
    for (const NamedEvent* event : {&first, &second}) {
        EXPECT_TRUE(event->valid());
        EXPECT_FALSE(event->alreadyExisted());
    }
    EXPECT_TRUE(EntriesIn(runtime_).empty());
}

// Without the variable the event lives in the folder the system gives the
// user, private, whatever the environment.
TEST(NamedEventFallback, WithoutXdgRuntimeDirTheFileIsPrivateInTheUsersFolder) {
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    FileDescriptor opened;
    std::string why;
    ASSERT_EQ(platform::OpenRuntimeFolder(opened, why), kErrorSuccess) << why;
    const std::string folder = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(opened.get()));
    const std::string name = "named event test " + std::to_string(::getpid());
    const std::string file = folder + "/" + platform::EventFileName(name);
    struct Removed {
        const std::string& path;
        ~Removed() { ::unlink(path.c_str()); }
    } removed{file};  // also when an assertion ends the test early

    const NamedEvent event = NamedEvent::Create(name);
    EXPECT_TRUE(event.valid()) << event.why();
    EXPECT_FALSE(event.alreadyExisted());
    EXPECT_TRUE(NamedEvent::Create(name).alreadyExisted());
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
