/*
 * Checks the facts gathered about the machine and the parsing of os-release text; the product name
 * comes from a file made here, so it does not depend on the hardware.
 */
#include "Platform/Linux/LinuxSystemSnapshot.h"
#include "Platform/Linux/OsRelease.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

TEST(LinuxSystemSnapshot, readsTheProductNameAndMemory)
{
    QTemporaryDir dir;
    const std::filesystem::path product = std::filesystem::path(dir.path().toStdString()) / "product_name";
    // The temporary stream closes at the end of the statement, so the text is on file before
    // facts() reads it.
    std::ofstream(product) << "ThinkPad X1\n";
    const SystemFacts f = LinuxSystemSnapshot(product).facts();
    EXPECT_EQ(f.model, "ThinkPad X1");
    EXPECT_GT(f.memoryBytes, 0);
    EXPECT_FALSE(f.locale.isEmpty());
    EXPECT_EQ(LinuxSystemSnapshot(product.parent_path() / "missing").facts().model, "");
}

TEST(OsRelease, keepsThePrettyNameAndTheWholeVersion)
{
    const auto f =
        OsRelease::parse("NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\nPRETTY_NAME=\"Ubuntu 22.04.3 LTS\"\n");
    // The version stays whole as text, while `major` takes just the 22 of "22.04".
    EXPECT_EQ(f.versionId, "22.04");
    EXPECT_EQ(f.major, 22);
    EXPECT_EQ(f.prettyName, "Ubuntu 22.04.3 LTS");
}
