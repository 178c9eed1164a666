#include "Platform/Linux/ResidentPages.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct Resident {
    // Pages read from the file into mappings that cannot be written: code, constant data.
    long fromFileKb = 0;
    // Pages of the file's mappings this process wrote (its relocations, its own state), in
    // any mapping: read-only ones too, where the loader relocated before protecting.
    long writtenKb = 0;
};

// What this process has resident of the mappings of files whose path contains `name`.
Resident residentOf(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    Resident r;
    if (!maps.open(QIODevice::ReadOnly)) return {-1, -1};
    bool counting = false;
    bool writable = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !line.endsWith(':')) {
            // A mapping's header: "start-end perms offset dev inode [path]".
            counting = fields.size() >= 6 && fields[5].contains(name);
            writable = fields[1].contains('w');
        } else if (counting && line.startsWith("Rss:")) {
            if (!writable) r.fromFileKb += fields.value(1).toLong();
        } else if (counting && line.startsWith("Anonymous:")) {
            if (!writable) r.fromFileKb -= fields.value(1).toLong();
            r.writtenKb += fields.value(1).toLong();
        }
    }
    return r;
}

using Crc32 = unsigned long (*)(unsigned long, const unsigned char*, unsigned);
} // namespace

TEST(ResidentPagesTest, aLibrarysCodeLeavesThisProcessEvenWhereAnotherMapsItAndStillRuns)
{
    // zlib is loaded with Qt; a copy of it is a library no other process maps.
    const std::set<std::string> zlib = ResidentPages::loadedStartingWith({"libz.so"});
    ASSERT_EQ(zlib.size(), 1u);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("libkwresident.so.1"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(*zlib.begin()), copy));
    void* handle = ::dlopen(copy.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto crc32 = reinterpret_cast<Crc32>(::dlsym(handle, "crc32"));
    ASSERT_NE(crc32, nullptr);
    const QByteArray data(256 * 1024, 'k');
    const auto sum = [&] {
        return crc32(0, reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    };
    const unsigned long expected = sum();
    const std::set<std::string> found = ResidentPages::loadedStartingWith({"libkwresident"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(QString::fromStdString(*found.begin()), copy);
    const Resident before = residentOf("libkwresident");
    ASSERT_GT(before.fromFileKb, 0);

    // A child that ran the same code maps the same pages: handing pages out of memory alone
    // would leave them all here.
    int gate[2], ready[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // (The fork copies no page table entry of a file's mapping: the child reads its own.)
        ::close(gate[1]);
        ::close(ready[0]);
        char c = sum() == expected ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(gate[0], &c, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    ::close(ready[1]);
    char ran = 0;
    ASSERT_EQ(::read(ready[0], &ran, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ran, 'y');

    EXPECT_GT(ResidentPages::release(found), 0u);
    const Resident after = residentOf("libkwresident");
    EXPECT_EQ(after.fromFileKb, 0) << "before " << before.fromFileKb << " KiB";
    // What the process wrote is never dropped: it would come back as the file has it.
    EXPECT_EQ(after.writtenKb, before.writtenKb);
    // The code comes back from the file at its next use.
    EXPECT_EQ(sum(), expected);
    EXPECT_GT(residentOf("libkwresident").fromFileKb, 0);

    ::close(gate[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::dlclose(handle);
}

TEST(ResidentPagesTest, onlyLoadedObjectsAreChosenAndNothingElseIsReleased)
{
    EXPECT_TRUE(ResidentPages::loadedStartingWith({"libkwneverloaded"}).empty());
    EXPECT_TRUE(ResidentPages::loadedStartingWith({}).empty());
    EXPECT_EQ(ResidentPages::release({"/nonexistent/libkwneverloaded.so"}), 0u);
    EXPECT_EQ(ResidentPages::release({}), 0u);
}

namespace {
// A file of `size` bytes mapped read-only, every page read once.
struct MappedFile {
    MappedFile(const QString& path, std::size_t size, bool writeOnce) : size(size)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray(qsizetype(size), 'f')) != qsizetype(size))
            return;
        file.close();
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
        if (fd < 0) return;
        // A page written once and then protected, as a loader does with relocations.
        const int prot = writeOnce ? PROT_READ | PROT_WRITE : PROT_READ;
        void* at = ::mmap(nullptr, size, prot, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (at == MAP_FAILED) return;
        bytes = static_cast<char*>(at);
        if (writeOnce) {
            bytes[0] = 'w';
            ::mprotect(at, size, PROT_READ);
        }
        for (std::size_t i = 0; i < size; i += 4096)
            sum += bytes[i];
    }
    ~MappedFile()
    {
        if (bytes) ::munmap(bytes, size);
    }
    long readAgain() const
    {
        long again = 0;
        for (std::size_t i = 0; i < size; i += 4096)
            again += bytes[i];
        return again;
    }

    std::size_t size;
    char* bytes = nullptr;
    long sum = 0;
};
} // namespace

TEST(ResidentPagesTest, mappedFilesOfTheEndingsGoButWrittenPagesAndOtherFilesStay)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MappedFile font(folder.filePath(QStringLiteral("kwpagesfont.ttf")), 64 * 1024, false);
    MappedFile written(folder.filePath(QStringLiteral("kwpageswritten.ttf")), 64 * 1024, true);
    MappedFile other(folder.filePath(QStringLiteral("kwpagesother.bin")), 64 * 1024, false);
    ASSERT_TRUE(font.bytes && written.bytes && other.bytes);
    const Resident fontBefore = residentOf("kwpagesfont");
    const Resident writtenBefore = residentOf("kwpageswritten");
    const Resident otherBefore = residentOf("kwpagesother");
    ASSERT_EQ(fontBefore.fromFileKb, 64);
    ASSERT_GT(writtenBefore.writtenKb, 0);

    EXPECT_EQ(ResidentPages::releaseMappedFiles({".ttf"}) % 4096, 0u);
    EXPECT_EQ(residentOf("kwpagesfont").fromFileKb, 0);
    // A mapping with a page the process wrote is left whole, the written page with it.
    EXPECT_EQ(residentOf("kwpageswritten").fromFileKb, writtenBefore.fromFileKb);
    EXPECT_EQ(residentOf("kwpageswritten").writtenKb, writtenBefore.writtenKb);
    EXPECT_EQ(written.bytes[0], 'w');
    EXPECT_EQ(residentOf("kwpagesother").fromFileKb, otherBefore.fromFileKb);
    // The pages come back from the file.
    EXPECT_EQ(font.readAgain(), font.sum);
    EXPECT_EQ(residentOf("kwpagesfont").fromFileKb, 64);
}

TEST(ResidentPagesTest, theProgramsOwnCodeLeavesThisProcessAndStillRuns)
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QByteArray name = exe.section(u'/', -1).toLocal8Bit();
    const Resident before = residentOf(name.constData());
    ASSERT_GT(before.fromFileKb, 0);

    EXPECT_GT(ResidentPages::releaseProgram(), 0u);
    const Resident after = residentOf(name.constData());
    // What runs from here on (this test, the check itself) comes back; the rest stays out.
    EXPECT_LT(after.fromFileKb, before.fromFileKb)
        << after.fromFileKb << " of " << before.fromFileKb << " KiB";
    EXPECT_EQ(after.writtenKb, before.writtenKb) << "relocated pages are never dropped";
    // The code comes back from the file at its next use.
    EXPECT_EQ(residentOf(name.constData()).writtenKb, before.writtenKb);
    EXPECT_GT(residentOf(name.constData()).fromFileKb, 0);
}
