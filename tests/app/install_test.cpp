// The program installed like a desktop program: the layout cmake --install
// makes in a staging prefix, the menu entry desktop-file-validate accepts,
// and the Debian package with the Debian packages it needs.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/test_support.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

// Checks the build's install rules and package from outside, by running real commands and looking
// at the files and text they leave. Shell returns a command's exit code with its output, and the
// tests quote that output when a check fails. The first test installs into a temporary prefix and
// then takes one workspace through successive launches: absent, filled with sample data, settings
// file renamed, settings file removed. The second builds a Debian package in a temporary directory
// and queries it with dpkg-deb.
struct Output {
  int status;
  std::string text;
};

// Runs the command through the shell and gathers its output. The redirection is added at the end,
// so in "cd X && cpack ..." it covers only cpack. A status of -1 means that the pipe could not be
// opened or the command did not exit normally, for example because a signal ended it.
Output Shell(const std::string& command) {
  Output out{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  // Reads until the end of the output before pclose waits for the command; a command with more
  // output than the pipe holds would otherwise never finish normally.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
    out.text.append(buffer.data(), n);
  const int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(Install, StagingLayoutAndMenuEntry) {
  TempDir dir;
  const fs::path prefix = dir.path() / "usr";
  const Output install = Shell("cmake --install '" + BinaryDir() + "' --prefix '" + prefix.string() + "'");
  ASSERT_EQ(install.status, 0) << install.text;

  const fs::path program = prefix / "lib/orvex/orvex";
  EXPECT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(fs::is_regular_file(prefix / "lib/orvex/DATA/About/Index.htm"))
      << "the about page beside the program";
  ASSERT_TRUE(fs::is_symlink(prefix / "bin/orvex"));
  // Both sides are resolved to real paths, so the link may be relative or absolute.
  EXPECT_EQ(fs::canonical(prefix / "bin/orvex"), fs::canonical(program));
  for (const char* tool : {"orvex-launch", "orvex-mkdata", "orvex-dbf"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / tool)) << tool;
  }
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/orvex.svg"));
  for (const char* list : {"kbk.csv", "osn106.csv", "status101.csv", "tip110.csv"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/orvex/data" / list)) << list;
  }

  const fs::path entry = prefix / "share/applications/orvex.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry));
  const std::string text = ReadFile(entry.string());
  EXPECT_NE(text.find("Categories=Office;Finance;"), std::string::npos);
  EXPECT_NE(text.find("Exec=orvex-launch"), std::string::npos);
  const Output valid = Shell("desktop-file-validate '" + entry.string() + "'");
  EXPECT_EQ(valid.status, 0) << valid.text;
  EXPECT_EQ(valid.text, "") << "no warnings either";

  // The launcher lays out a workspace and starts the program there; an
  // unknown Qt platform makes the program stop at once, after the workspace.
  const fs::path workspace = dir.path() / "ws";
  // The launch's exit status is not checked, since the program is meant to stop on the unknown
  // platform; only the files laid out before that count.
  const Output launch = Shell("ORVEX_WORKSPACE='" + workspace.string() + "' QT_QPA_PLATFORM=none '" +
                              (prefix / "bin/orvex-launch").string() + "'");
  EXPECT_TRUE(fs::is_regular_file(workspace / "SET.DBF")) << launch.text;
  EXPECT_TRUE(fs::is_regular_file(workspace / "DATA/kbk1.dbf"));

  // A workspace that holds a register is never laid out anew: not when its
  // settings file is named in another letter case, and not when it lacks one.
  const Output sample =
      Shell("'" + (prefix / "bin/orvex-mkdata").string() + "' --sample --force '" + workspace.string() + "'");
  ASSERT_EQ(sample.status, 0) << sample.text;
  // The register's bytes serve as the reference: after each relaunch the file must still be
  // identical, which a newly laid out workspace would not give.
  const std::string orders = ReadFile((workspace / "DATA/plat.dbf").string());
  // Relies on a file system that distinguishes letter case, where set.dbf and SET.DBF are
  // different names.
  fs::rename(workspace / "SET.DBF", workspace / "set.dbf");
  const std::string relaunch = "ORVEX_WORKSPACE='" + workspace.string() + "' QT_QPA_PLATFORM=none '" +
                               (prefix / "bin/orvex-launch").string() + "'";
  Shell(relaunch);
  EXPECT_EQ(ReadFile((workspace / "DATA/plat.dbf").string()), orders) << "set.dbf is the settings file";
  EXPECT_TRUE(fs::is_regular_file(workspace / "set.dbf"));
  fs::remove(workspace / "set.dbf");
  // With neither spelling present the launcher itself has to refuse, so here the exit status and
  // the message are both checked.
  const Output refused = Shell(relaunch);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.text.find("no SET.DBF"), std::string::npos) << refused.text;
  EXPECT_EQ(ReadFile((workspace / "DATA/plat.dbf").string()), orders);
  // The refusal must not leave a new settings file behind, or the next launch would take the
  // workspace for a complete one.
  EXPECT_FALSE(fs::exists(workspace / "SET.DBF"));
}

TEST(Install, DebianPackageNamesItsDependencies) {
  // command -v fails when the tool is not on the path; the test is then skipped, not failed.
  if (Shell("command -v dpkg-shlibdeps").status != 0) GTEST_SKIP() << "dpkg-dev is not installed";
  TempDir dir;
  // Both the working directory and -B point into the temporary directory, which keeps the package
  // and cpack's working files out of the build tree.
  const Output pack = Shell("cd '" + dir.path().string() + "' && cpack -G DEB --config '" + BinaryDir() +
                            "/CPackConfig.cmake' -B '" + dir.path().string() + "'");
  ASSERT_EQ(pack.status, 0) << pack.text;
  std::string deb;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // The package's file name is not assumed; the extension alone identifies it.
    if (e.path().extension() == ".deb") deb = e.path().string();
  }
  ASSERT_FALSE(deb.empty()) << pack.text;
  const Output depends = Shell("dpkg-deb -f '" + deb + "' Depends");
  ASSERT_EQ(depends.status, 0);
  // Names are looked up as substrings of the Depends field, so a version condition or a longer
  // name also matches: "libqt6core6t64 (>= 6.4)" satisfies "libqt6core6".
  for (const char* package : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libc6", "fonts-liberation2",
                              "qt6-translations-l10n"}) {
    EXPECT_NE(depends.text.find(package), std::string::npos) << package << " in " << depends.text;
  }
  const Output description = Shell("dpkg-deb -f '" + deb + "' Description");
  EXPECT_NE(description.text.find("ordinances; keeps the register, the client directory and the bank"),
            std::string::npos)
      << "one sentence, not a list joined by semicolons: " << description.text;
  const Output files = Shell("dpkg-deb -c '" + deb + "'");
  // The archive listing gives paths relative to the root with a leading "./", hence the form of
  // these names.
  EXPECT_NE(files.text.find("./usr/lib/orvex/DATA/About/Index.htm"), std::string::npos);
  EXPECT_NE(files.text.find("./usr/share/applications/orvex.desktop"), std::string::npos);
}

}  // namespace
}  // namespace orvex::test
